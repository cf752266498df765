// The manager operations of the recently visited and favourites windows. Both windows share one
// state machine (2 closed, 3 opened and hidden, 4 opened and shown) and the same commands, so each
// operation is written once over a table of the window's model operations.
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"

namespace {

using internal_mankprt_frame::shutting_down;

// One table row per window. The event and pop functions below take a row by reference and reach
// the window only through its pointers and command numbers. Both rows are filled by position, so a
// field added in the middle shifts every later value, and neighbouring uint32_t fields would swap
// without a compile error.
struct list_window {
  uint32_t prefix;
  // Gives the model handle that the other pointers take as their first argument. An operation asks
  // for it after its checks have passed.
  uint32_t (*model)(mankprt);
  int32_t (*get_state)(uint32_t);
  int32_t (*set_state)(uint32_t, int32_t);
  int32_t (*is_visible)(uint32_t);
  int32_t (*set_visibility)(uint32_t, int32_t);
  int32_t (*is_active)(uint32_t);
  ustring (*get_label)(uint32_t, uint32_t);
  uint32_t (*get_list)(uint32_t);
  // The number of labels the language pop writes, and so the smallest array its caller may pass.
  uint32_t label_count;
  uint32_t command_open;
  uint32_t command_close;
  uint32_t command_update_language;
  uint32_t command_update_list;
  uint32_t command_update_menu;
  uint32_t command_show;
  uint32_t command_hide;
};

// These two wrappers give both windows the same function signature, returning a plain uint32_t,
// which the model field needs.
uint32_t recents_model(mankprt manager) { return mankprt_get_recents(manager); }
uint32_t favorites_model(mankprt manager) { return mankprt_get_favorites(manager); }

constexpr list_window recents_window{
    mankprt_prefix_recents, recents_model, vuirecents_get_technical_state,
    vuirecents_set_technical_state, vuirecents_is_visible, vuirecents_set_visibility,
    vuirecents_is_active, vuirecents_get_label, vuirecents_get_data, vuirecents_label_count,
    mankprt_command_recents_open, mankprt_command_recents_close,
    mankprt_command_recents_update_language, mankprt_command_recents_update_list,
    mankprt_command_recents_update_menu, mankprt_command_recents_show,
    mankprt_command_recents_hide};

constexpr list_window favorites_window{
    mankprt_prefix_favorites, favorites_model, vuifavorites_get_technical_state,
    vuifavorites_set_technical_state, vuifavorites_is_visible, vuifavorites_set_visibility,
    vuifavorites_is_active, vuifavorites_get_label, vuifavorites_get_data,
    vuifavorites_label_count, mankprt_command_favorites_open, mankprt_command_favorites_close,
    mankprt_command_favorites_update_language, mankprt_command_favorites_update_list,
    mankprt_command_favorites_update_menu, mankprt_command_favorites_show,
    mankprt_command_favorites_hide};

// The operations' places: events first, then the commands.
enum operation : uint32_t {
  // Places are counted per window from 1. Both cancel events can be 1 because the window's own
  // prefix keeps their codes apart.
  op_recents_cancel = 1,
  op_recents_clear = 2,
  op_favorites_cancel = 1,
};
// The first place after the window's events: recents has two events, so its commands start at 3,
// while favourites has one and starts at 2. Adding an event means moving this number as well.
constexpr uint32_t recents_first_command = 3;
constexpr uint32_t favorites_first_command = 2;
// The value is added to the window's first command to form the operation's place, so the order
// here is part of the reported codes. For example, place_show is 5, which makes it operation 3 + 5
// = 8 for recents and 2 + 5 = 7 for favourites.
enum command_place : uint32_t {
  place_open,
  place_close,
  place_update_language,
  place_update_list,
  place_update_menu,
  place_show,
  place_hide
};

// A local failure after the checks: the queues are emptied and the code is base + n.
int32_t fail_local(mankprt manager, uint32_t prefix, uint32_t local, uint32_t* code) {
  internal_mankprt_command_queues_empty(manager);
  *code = prefix + mankprt_list_base + local;
  return 0;
}

// The cancel and clear events: the window must be shown (unless the controller shuts down); cancel
// queues hide then close, clear empties the list and queues update_list then update_menu.
int32_t list_event(mankprt manager, const list_window& window, const uint32_t* event_id,
                   uint32_t expected_id, uint32_t place, bool clear, uint32_t* code) {
  const uint32_t prefix = mankprt_list_operation_prefix(window.prefix, place);
  // The id is read only when the pointer is not null. The pointer is passed along with the value,
  // so the check can tell a null pointer from an id of 0.
  if (internal_mankprt_event_check(manager, event_id, event_id != nullptr ? *event_id : 0,
                                   expected_id, prefix, code) == 0) {
    return 0;
  }
  // During shutdown the state test and the whole action are skipped and control goes straight to
  // the finish step. A clear event that arrives then leaves the list as it is.
  if (!shutting_down(manager)) {
    const uint32_t model = window.model(manager);
    // The favourites state is compared with the recents constant too, so the two sets of state
    // values must stay equal.
    if (window.get_state(model) != vuirecents_state_shown) {
      *code = prefix + mankprt_list_code_not_shown;
      return 0;
    }
    if (clear) {
      // This call does not go through the table: it is the recents function whatever the window.
      // The clear flag may therefore be set only together with recents_window, as the one caller
      // that sets it does.
      if (vuirecents_clear_data(model) == 0) {
        return fail_local(manager, prefix, mankprt_list_local_state, code);
      }
      // The emptied list is saved before the commands that make the display follow it are queued.
      internal_mankprt_ui_lists_save_changed(manager);
      internal_mankprt_command_push(manager, window.command_update_list, 0);
      internal_mankprt_command_push(manager, window.command_update_menu, 0);
    } else {
      // The order matters because each pop checks the state: hide takes the window from 4 to 3,
      // and close accepts only 3. With close queued first, its pop would find state 4 and fail.
      internal_mankprt_command_push(manager, window.command_hide, 0);
      internal_mankprt_command_push(manager, window.command_close, 0);
    }
  }
  return internal_mankprt_event_finish(manager, prefix + mankprt_list_base, code);
}

// The common start of every pop: the checks, then the command taken.
bool pop_start(mankprt manager, const list_window& window, uint32_t first_command, uint32_t place,
               uint32_t command, uint32_t* record, uint32_t* code, uint32_t* prefix) {
  *prefix = mankprt_list_operation_prefix(window.prefix, first_command + place);
  // A failed check returns before the take, so this function has neither removed the command nor
  // written the record.
  if (internal_mankprt_pop_check(manager, record, command, *prefix, code) == 0) return false;
  // From here on the command is used up. A later failure goes through fail_pop, which reports a
  // code but does not queue the command again.
  internal_mankprt_command_take(manager, command);
  *record = command;
  return true;
}

// A pop that fails after taking its command: base + n.
int32_t fail_pop(uint32_t prefix, uint32_t local, uint32_t* code) {
  *code = prefix + mankprt_list_base + local;
  return 0;
}

// The success code is a bare 200 with no prefix, the same for every pop of both windows.
int32_t pop_done(uint32_t* code) {
  *code = 200;
  return 1;
}

// Open, close, show and hide: the transitions of the window's state.
int32_t list_state_pop(mankprt manager, const list_window& window, uint32_t first_command,
                       uint32_t place, uint32_t* record, uint32_t* code) {
  uint32_t command = 0;
  // Only the four state places belong here. Any other place falls into the default branch of this
  // switch and of the one below, and would be handled as hide.
  switch (place) {
    case place_open: command = window.command_open; break;
    case place_close: command = window.command_close; break;
    case place_show: command = window.command_show; break;
    default: command = window.command_hide; break;
  }
  uint32_t prefix = 0;
  if (!pop_start(manager, window, first_command, place, command, record, code, &prefix)) return 0;
  const uint32_t model = window.model(manager);
  const int32_t state = window.get_state(model);
  switch (place) {
    case place_open:
      // The state is tested first, so a window in the wrong state is never written to. Opening
      // goes from 2 to 3: the window exists but stays hidden until a show command is popped.
      if (state != vuirecents_state_closed ||
          window.set_state(model, vuirecents_state_hidden) == 0) {
        return fail_pop(prefix, mankprt_list_local_state, code);
      }
      break;
    case place_close:
      // Only a hidden window can close, from 3 to 2. A shown window (4) fails here and has to go
      // through hide first.
      if (state != vuirecents_state_hidden ||
          window.set_state(model, vuirecents_state_closed) == 0) {
        return fail_pop(prefix, mankprt_list_local_state, code);
      }
      break;
    // A visible window leaves the switch early and still ends with code 200, so showing twice is a
    // success and the second command is simply used up.
    case place_show:
      // Showing a visible window changes nothing.
      if (window.is_visible(model) != 0) break;
      // The state and the visibility are two steps with different local codes, so the caller can
      // tell a wrong or refused state from a refused visibility.
      if (state != vuirecents_state_hidden || window.set_state(model, vuirecents_state_shown) == 0) {
        return fail_pop(prefix, mankprt_list_local_state, code);
      }
      if (window.set_visibility(model, 1) == 0) {
        return fail_pop(prefix, mankprt_list_local_visibility, code);
      }
      break;
    default:
      // Hide has no early way out like the one in show: a window that is not in state 4 gets the
      // state failure, even if it is already hidden.
      if (state != vuirecents_state_shown || window.set_state(model, vuirecents_state_hidden) == 0) {
        return fail_pop(prefix, mankprt_list_local_state, code);
      }
      if (window.set_visibility(model, 0) == 0) {
        return fail_pop(prefix, mankprt_list_local_visibility, code);
      }
      break;
  }
  return pop_done(code);
}

// The labels array belongs to the caller and must have room for label_count entries. A null code
// pointer is refused silently, as there is nowhere to write the reason.
int32_t list_update_language_pop(mankprt manager, const list_window& window,
                                 uint32_t first_command, uint32_t* record, ustring* labels,
                                 uint32_t* code) {
  if (code == nullptr) return 0;
  // Tested before pop_start, so a call with a null array does not use up the command, and the
  // caller can pop it again with a proper array. The code is the operation's prefix plus 1.
  if (labels == nullptr) {
    *code = mankprt_list_operation_prefix(window.prefix, first_command + place_update_language) + 1;
    return 0;
  }
  uint32_t prefix = 0;
  if (!pop_start(manager, window, first_command, place_update_language,
                 window.command_update_language, record, code, &prefix)) {
    return 0;
  }
  const uint32_t model = window.model(manager);
  // Label ids run without gaps from vuirecents_label_first, for favourites as well, so entry i
  // gets id first + i: entry 0 the first id, entry 2 the first plus 2.
  for (uint32_t i = 0; i < window.label_count; ++i) {
    labels[i] = window.get_label(model, vuirecents_label_first + i);
    // A label of 0 ends the pop as a failure. Entries before it are already written and those
    // after it are untouched, so the array is usable only when the pop returns 1.
    if (labels[i] == 0) return fail_pop(prefix, mankprt_list_local_state, code);
  }
  return pop_done(code);
}

int32_t list_update_list_pop(mankprt manager, const list_window& window, uint32_t first_command,
                             uint32_t* record, uint32_t* list, uint32_t* code) {
  if (code == nullptr) return 0;
  // As with the labels, a null output pointer is refused while the command is still queued. After
  // this test the output is set to 0, so a failed check leaves 0 there and not an old value.
  if (list == nullptr) {
    *code = mankprt_list_operation_prefix(window.prefix, first_command + place_update_list) + 1;
    return 0;
  }
  *list = 0;
  uint32_t prefix = 0;
  if (!pop_start(manager, window, first_command, place_update_list, window.command_update_list,
                 record, code, &prefix)) {
    return 0;
  }
  *list = window.get_list(window.model(manager));
  // A list handle of 0 counts as a failure, although the command has already been taken by then.
  if (*list == 0) return fail_pop(prefix, mankprt_list_local_state, code);
  return pop_done(code);
}

// The answer is the window's active flag, where 0 is a proper value. It is therefore not tested as
// the list handle is, and a failed check leaves the output unwritten.
int32_t list_update_menu_pop(mankprt manager, const list_window& window, uint32_t first_command,
                             uint32_t* record, int32_t* active, uint32_t* code) {
  if (code == nullptr) return 0;
  if (active == nullptr) {
    *code = mankprt_list_operation_prefix(window.prefix, first_command + place_update_menu) + 1;
    return 0;
  }
  uint32_t prefix = 0;
  if (!pop_start(manager, window, first_command, place_update_menu, window.command_update_menu,
                 record, code, &prefix)) {
    return 0;
  }
  *active = window.is_active(window.model(manager));
  return pop_done(code);
}

}  // namespace

// ---- Recently visited window -------------------------------------------------------------------------

int32_t mankprt_ui_recents_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                               uint32_t* code) {
  return list_event(manager, recents_window, event_id, mankprt_event_recents_cancel,
                    op_recents_cancel, false, code);
}

int32_t mankprt_ui_recents_event_clear_report(mankprt manager, const uint32_t* event_id,
                                              uint32_t* code) {
  // Passing true selects the branch that empties the list. This is the only call that does so, and
  // it needs the recents row.
  return list_event(manager, recents_window, event_id, mankprt_event_recents_clear,
                    op_recents_clear, true, code);
}

int32_t mankprt_ui_recents_command_open_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, recents_window, recents_first_command, place_open, record, code);
}

int32_t mankprt_ui_recents_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, recents_window, recents_first_command, place_close, record, code);
}

// The labels array must hold vuirecents_label_count entries, the count stored in the recents row.
int32_t mankprt_ui_recents_command_update_language_pop(mankprt manager, uint32_t* record,
                                                       ustring* labels, uint32_t* code) {
  return list_update_language_pop(manager, recents_window, recents_first_command, record, labels,
                                  code);
}

int32_t mankprt_ui_recents_command_update_list_pop(mankprt manager, uint32_t* record,
                                                   uint32_t* list, uint32_t* code) {
  return list_update_list_pop(manager, recents_window, recents_first_command, record, list, code);
}

int32_t mankprt_ui_recents_command_update_menu_pop(mankprt manager, uint32_t* record,
                                                   int32_t* active, uint32_t* code) {
  return list_update_menu_pop(manager, recents_window, recents_first_command, record, active,
                              code);
}

int32_t mankprt_ui_recents_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, recents_window, recents_first_command, place_show, record, code);
}

int32_t mankprt_ui_recents_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, recents_window, recents_first_command, place_hide, record, code);
}

// ---- Favourites window --------------------------------------------------------------------------------

int32_t mankprt_ui_favorites_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                                 uint32_t* code) {
  // Cancel is the only event of this window handled here, which is why its commands start one
  // place earlier than those of recents.
  return list_event(manager, favorites_window, event_id, mankprt_event_favorites_cancel,
                    op_favorites_cancel, false, code);
}

int32_t mankprt_ui_favorites_command_open_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, favorites_window, favorites_first_command, place_open, record,
                        code);
}

int32_t mankprt_ui_favorites_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, favorites_window, favorites_first_command, place_close, record,
                        code);
}

// The array size here follows vuifavorites_label_count, not the recents count, so a caller serving
// both windows must size for each.
int32_t mankprt_ui_favorites_command_update_language_pop(mankprt manager, uint32_t* record,
                                                         ustring* labels, uint32_t* code) {
  return list_update_language_pop(manager, favorites_window, favorites_first_command, record,
                                  labels, code);
}

int32_t mankprt_ui_favorites_command_update_list_pop(mankprt manager, uint32_t* record,
                                                     uint32_t* list, uint32_t* code) {
  return list_update_list_pop(manager, favorites_window, favorites_first_command, record, list,
                              code);
}

int32_t mankprt_ui_favorites_command_update_menu_pop(mankprt manager, uint32_t* record,
                                                     int32_t* active, uint32_t* code) {
  return list_update_menu_pop(manager, favorites_window, favorites_first_command, record, active,
                              code);
}

int32_t mankprt_ui_favorites_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, favorites_window, favorites_first_command, place_show, record,
                        code);
}

// Hide is place 6, so this is operation 2 + 6 = 8, the same number as show in the recents window.
// Only the window prefix separates the two codes.
int32_t mankprt_ui_favorites_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return list_state_pop(manager, favorites_window, favorites_first_command, place_hide, record,
                        code);
}

// ---- Paths of the manager that change the lists ----------------------------------------------------

int32_t internal_mankprt_ui_lists_run(mankprt manager) {
  const mankprtinterr errors = mankprt_get_error_holder(manager);
  const vuirecents recents = mankprt_get_recents(manager);
  const vuifavorites favorites = mankprt_get_favorites(manager);
  // Without an error holder no failure below could be reported, so nothing is loaded and no
  // command is queued.
  if (errors == 0) return 0;
  if (vuirecents_update_language(recents) == 0) {
    mankprtinterr_raise_error(errors, 522);
    return 0;
  }
  // Each command is queued right after its own step succeeds. If a later step fails, the function
  // returns 0 and the commands queued so far stay in the queue.
  internal_mankprt_command_push(manager, mankprt_command_recents_update_language, 0);
  if (vuirecents_data_load(recents) == 0) {
    // A failed load raises two errors, 524 and then 523. The favourites load below does the same
    // with 533 and 532.
    mankprtinterr_raise_error(errors, 524);
    mankprtinterr_raise_error(errors, 523);
    return 0;
  }
  // The menu command comes after the load because its pop reads the active flag from the model,
  // which has to reflect the loaded data by then.
  internal_mankprt_command_push(manager, mankprt_command_recents_update_menu, 0);
  if (vuifavorites_update_language(favorites) == 0) {
    mankprtinterr_raise_error(errors, 531);
    return 0;
  }
  internal_mankprt_command_push(manager, mankprt_command_favorites_update_language, 0);
  if (vuifavorites_data_load(favorites) == 0) {
    mankprtinterr_raise_error(errors, 533);
    mankprtinterr_raise_error(errors, 532);
    return 0;
  }
  internal_mankprt_command_push(manager, mankprt_command_favorites_update_menu, 0);
  return 1;
}

// Both lists are offered for saving whichever one changed. The results are dropped, so a failed
// write neither undoes the change nor stops the caller from queueing its commands.
void internal_mankprt_ui_lists_save_changed(mankprt manager) {
  // Each save writes nothing for a list that did not change, and keeps a list that it could not
  // write marked changed.
  vuirecents_data_save(mankprt_get_recents(manager));
  vuifavorites_data_save(mankprt_get_favorites(manager));
}

int32_t internal_mankprt_ui_recents_visited(mankprt manager, ustring reference_form,
                                            ustring preferred_form) {
  const mankprtinterr errors = mankprt_get_error_holder(manager);
  const vuirecents recents = mankprt_get_recents(manager);
  if (errors == 0) return 0;
  // Both forms are checked before the model is touched, each with its own error, so a bad string
  // leaves the list unchanged.
  if (ustring_object_is(reference_form) != 1) {
    mankprtinterr_raise_error(errors, 526);
    return 0;
  }
  if (ustring_object_is(preferred_form) != 1) {
    mankprtinterr_raise_error(errors, 527);
    return 0;
  }
  // Read before the visit, since adding an address can make the list active. The menu command at
  // the end is queued only when the flag was 0 here; if it was already set, the menu has nothing
  // new to show.
  const int32_t was_active = vuirecents_is_active(recents);
  if (vuirecents_ka_visited(recents, reference_form, preferred_form) == 0) {
    mankprtinterr_raise_error(errors, 528);
    return 0;
  }
  internal_mankprt_ui_lists_save_changed(manager);
  // A closed window has no list on display to refresh. A hidden one still gets the command, so it
  // is up to date when shown.
  if (vuirecents_get_technical_state(recents) != vuirecents_state_closed) {
    internal_mankprt_command_push(manager, mankprt_command_recents_update_list, 0);
  }
  if (was_active == 0) internal_mankprt_command_push(manager, mankprt_command_recents_update_menu, 0);
  return 1;
}

int32_t internal_mankprt_ui_favorites_add(mankprt manager, const vuifavorites_site* site,
                                          uint32_t handle_site) {
  const vuifavorites favorites = mankprt_get_favorites(manager);
  // Taken before the add for the same reason as in the recents visit: afterwards the flag could no
  // longer tell whether the menu has to change.
  const int32_t was_active = vuifavorites_is_active(favorites);
  // A refused add returns at once with nothing saved or queued, and no error is raised here;
  // reporting it is left to the caller.
  if (vuifavorites_add_favorite(favorites, site) == 0) return 0;
  internal_mankprt_ui_lists_save_changed(manager);
  if (was_active == 0) {
    internal_mankprt_command_push(manager, mankprt_command_favorites_update_menu, 0);
  }
  if (vuifavorites_get_technical_state(favorites) != vuifavorites_state_closed) {
    // The site's handle travels with the command, unlike the list updates for recents, which carry
    // 0.
    internal_mankprt_command_push(manager, mankprt_command_favorites_update_list, handle_site);
  }
  return 1;
}

int32_t internal_mankprt_ui_favorites_remove(mankprt manager, ustring key, uint32_t handle_site) {
  const vuifavorites favorites = mankprt_get_favorites(manager);
  if (vuifavorites_remove_favorite(favorites, key) == 0) return 0;
  internal_mankprt_ui_lists_save_changed(manager);
  // Here the flag is read after the change, the reverse of the add: a removal matters to the menu
  // only when it leaves the list inactive. A list that is still active gets no menu command.
  if (vuifavorites_is_active(favorites) == 0) {
    internal_mankprt_command_push(manager, mankprt_command_favorites_update_menu, 0);
  }
  if (vuifavorites_get_technical_state(favorites) != vuifavorites_state_closed) {
    internal_mankprt_command_push(manager, mankprt_command_favorites_update_list, handle_site);
  }
  return 1;
}
