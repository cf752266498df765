// The pastille in the manager: its model's start, the animation that the tick drives, its hiding at
// the shutdown, and its eleven events and six pops.
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"

namespace {

using internal_mankprt_frame::local_failure;
using internal_mankprt_frame::raise_cause;
using internal_mankprt_frame::shutting_down;

// The cycle interval while the pastille moves.
constexpr int32_t animation_interval = 20;

// The result has NNN at 0, and the shared checks add their small numbers to it. Opening is
// operation 12, so its prefix is 7012000 and a command that is not the announced one answers
// 7012005.
constexpr uint32_t prefix_of(uint32_t operation) {
  return mankprt_code_of(mankprt_group_pastille, operation, 0);
}

// The base lies 8 above the prefix, which keeps the check codes 001 to 007 apart from the failures
// of the work itself. For reposed, operation 1, the base is 7001008 and local failure 201 answers
// 7001209.
constexpr uint32_t base_of(uint32_t operation) {
  return mankprt_code_of(mankprt_group_pastille, operation, mankprt_pastille_base_nnn);
}

// Opened covers the hidden state too: a hidden pastille still takes a new picture, while a closed
// one does not.
bool is_opened(int32_t state) {
  return state == vuipastille_state_hidden || state == vuipastille_state_shown;
}

// The common course of a pastille event: the checks, the event recorded as the cycle's, and unless
// the controller is shutting down the pastille must be shown (005) and the own work must succeed
// (a failure of either empties the three queues); then the tick and, while shutting down, the
// all-closed check.
template <typename Work>
int32_t pastille_event(mankprt manager, const void* record, uint32_t event_id, uint32_t expected_id,
                       Work work, uint32_t* code) {
  // The operation comes from the expected id, not from the one the caller sent, so a wrong id is
  // still reported under the called event. Favorites, 1101029, gives operation 4.
  const uint32_t operation = mankprt_op_pastille_event(expected_id);
  const uint32_t prefix = prefix_of(operation);
  // This check has to stay ahead of the work: the works read the record without testing it for
  // null.
  if (internal_mankprt_event_check(manager, record, event_id, expected_id, prefix, code) == 0) {
    return 0;
  }
  // The event is recorded before the shutdown test, so it counts as the cycle's event during the
  // shutdown as well, and also when the work below refuses it.
  internal_mankprt_set_current_event(manager, expected_id);
  const uint32_t base = base_of(operation);
  // During the shutdown both the state test and the work are skipped. The pastille may be hidden
  // by then, and a late event must still reach the finish below instead of answering 005.
  if (!shutting_down(manager)) {
    if (vuipastille_get_technical_state(mankprt_get_pastille(manager)) != vuipastille_state_shown) {
      internal_mankprt_command_queues_empty(manager);
      *code = prefix + mankprt_pastille_check_not_shown;
      return 0;
    }
    // A work that returns 0 must have written its own code, as nothing is added here. Emptying the
    // queues also drops the commands it pushed before it failed.
    if (work(prefix, base) == 0) {
      internal_mankprt_command_queues_empty(manager);
      return 0;
    }
  }
  // The finish gets the base, not the prefix, so its failures are numbered like those of the work.
  // Its answer is the answer of the whole event.
  return internal_mankprt_event_finish(manager, base, code);
}

// An event that only queues commands.
template <typename Queue>
int32_t queuing_event(mankprt manager, const uint32_t* event_id, uint32_t expected_id, Queue queue,
                      uint32_t* code) {
  // The id is read only through a non-null pointer. A null one goes on as both a null record and
  // id 0, and it is left to the common check to refuse it.
  return pastille_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, expected_id,
      [&](uint32_t, uint32_t) {
        // The pushes report nothing back, so this kind of work counts as done; an event whose work
        // can fail must call pastille_event directly.
        queue();
        return 1;
      },
      code);
}

// The common course of a pop: the checks, then the pop's own work, which may fail with a local
// code; the announced command is taken and its id written only when the work succeeded.
template <typename Work>
int32_t pastille_pop(mankprt manager, void* record, uint32_t* command_field, uint32_t command,
                     Work work, uint32_t* code) {
  // Commands are numbered after the eleven events: show, 2201030, gives 2201030 - 2201026 + 12 =
  // 16.
  const uint32_t operation = mankprt_op_pastille_command(command);
  if (internal_mankprt_pop_check(manager, record, command, prefix_of(operation), code) == 0) {
    return 0;
  }
  // The work gets the base alone and writes its own failure code. The command is taken after it,
  // so a failed work leaves the command in place and the caller's id field untouched.
  if (work(base_of(operation)) == 0) return 0;
  internal_mankprt_command_take(manager, command);
  *command_field = command;
  *code = 200;
  return 1;
}

// Reposed and moved: the screen and desktop ids must be in the GUI information's ranges, then the
// place is stored.
int32_t place_event(mankprt manager, const mankprt_pastille_place_record* record,
                    uint32_t expected_id, uint32_t* code) {
  // Both events differ in the expected id alone, which also selects their operation: 1 for reposed
  // and 11 for moved.
  return pastille_event(
      manager, record, record != nullptr ? record->event_id : 0, expected_id,
      [&](uint32_t prefix, uint32_t base) {
        mankprt_gui_information gui{};
        mankprt_controller_get_gui_information(manager, &gui);
        // Ids count from 0, so with two screens 0 and 1 pass, while 2 and -1 are refused. The sign
        // is tested first because the comparison with the count is unsigned.
        if (record->screen_id < 0 || static_cast<uint32_t>(record->screen_id) >= gui.screen_count) {
          *code = prefix + mankprt_pastille_check_screen;
          return 0;
        }
        // Both ids are checked before the first setter runs, so a record with an id out of range
        // leaves the stored place as it was.
        if (record->virtual_desktop_id < 0 ||
            record->virtual_desktop_id >= gui.virtual_desktop_count) {
          *code = prefix + mankprt_pastille_check_desktop;
          return 0;
        }
        const vuipastille pastille = mankprt_get_pastille(manager);
        const vuipastille_pos pos{record->x, record->y};
        // Each setter has its own local number, so the code tells which one refused. For moved,
        // with base 7011008, a refused screen id answers 7011210.
        if (vuipastille_set_pos(pastille, &pos) == 0) return local_failure(base, 201, code);
        if (vuipastille_set_screen_id(pastille, record->screen_id) == 0) {
          return local_failure(base, 202, code);
        }
        if (vuipastille_set_virtual_desktop_id(pastille, record->virtual_desktop_id) == 0) {
          return local_failure(base, 203, code);
        }
        return 1;
      },
      code);
}

// The key tells apart commands of the same kind. Here the site commands pass their site handle;
// the others leave it at 0.
void queue(mankprt manager, uint32_t command, uint32_t key = 0) {
  internal_mankprt_command_push(manager, command, key);
}

// Show all: every opened window that is hidden, in the menu's order; the pastille is left alone.
void show_all(mankprt manager) {
  const mankprt_dialog_models* dialogs = internal_mankprt_dialogs_of(manager);
  // Both tests are needed: a closed dialog is not visible either, and without the first one it
  // would get a show command although it was never opened.
  if (vuiabout_is_opened(dialogs->about) != 0 && vuiabout_is_visible(dialogs->about) == 0) {
    queue(manager, mankprt_command_about_show);
  }
  if (vuiaccess_is_opened(dialogs->access) != 0 && vuiaccess_is_visible(dialogs->access) == 0) {
    queue(manager, mankprt_command_access_show);
  }
  if (vuierror_is_opened(dialogs->error) != 0 && vuierror_is_visible(dialogs->error) == 0) {
    queue(manager, mankprt_command_error_show);
  }
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  // Sites that are not in the displayed state are passed over, so a site still on its way there
  // gets no show command.
  for (const mankprt_site_slot& slot : sites->slots) {
    if (vuiksite_get_technical_state(slot.model) == vuiksite_state_displayed &&
        vuiksite_is_visible(slot.model) == 0) {
      queue(manager, mankprt_command_site_show, slot.handle_site);
    }
  }
  const mankprt_form_models* forms = internal_mankprt_forms_of(manager);
  // An entry_site of 0 means that no site has the entry form, so its visibility is not asked for.
  if (forms->entry_site != 0 && vuientry_is_visible(forms->entry) == 0) {
    queue(manager, mankprt_command_entry_show);
  }
  const vuirecents recents = mankprt_get_recents(manager);
  // A closed list is left out here, unlike in the recents event below, which opens it first.
  if (vuirecents_get_technical_state(recents) == vuirecents_state_hidden &&
      vuirecents_is_visible(recents) == 0) {
    queue(manager, mankprt_command_recents_show);
  }
  const vuifavorites favorites = mankprt_get_favorites(manager);
  if (vuifavorites_get_technical_state(favorites) == vuifavorites_state_hidden &&
      vuifavorites_is_visible(favorites) == 0) {
    queue(manager, mankprt_command_favorites_show);
  }
}

// Hide all: every visible window, in the menu's order; nothing is closed and the pastille stays.
void hide_all(mankprt manager) {
  const mankprt_dialog_models* dialogs = internal_mankprt_dialogs_of(manager);
  // Visibility alone decides for the dialogs, as a visible window needs no further test before it
  // is hidden.
  if (vuiabout_is_visible(dialogs->about) != 0) queue(manager, mankprt_command_about_hide);
  if (vuiaccess_is_visible(dialogs->access) != 0) queue(manager, mankprt_command_access_hide);
  if (vuierror_is_visible(dialogs->error) != 0) queue(manager, mankprt_command_error_hide);
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  for (const mankprt_site_slot& slot : sites->slots) {
    // For the sites the displayed state is required as well, so this loop takes the visible ones
    // from the same set as show_all takes the hidden ones.
    if (vuiksite_get_technical_state(slot.model) == vuiksite_state_displayed &&
        vuiksite_is_visible(slot.model) != 0) {
      queue(manager, mankprt_command_site_hide, slot.handle_site);
    }
  }
  const mankprt_form_models* forms = internal_mankprt_forms_of(manager);
  if (forms->entry_site != 0 && vuientry_is_visible(forms->entry) != 0) {
    queue(manager, mankprt_command_entry_hide);
  }
  if (vuirecents_is_visible(mankprt_get_recents(manager)) != 0) {
    queue(manager, mankprt_command_recents_hide);
  }
  if (vuifavorites_is_visible(mankprt_get_favorites(manager)) != 0) {
    queue(manager, mankprt_command_favorites_hide);
  }
}

}  // namespace

// ---- Model in the manager's life --------------------------------------------------------------------

int32_t internal_mankprt_ui_pastille_start(mankprt manager) {
  // The model receives the manager's UI texts handle here, so that handle must be in place before
  // this step of the start.
  if (vuipastille_init(mankprt_get_pastille(manager), mankprt_get_uit(manager)) == 0) {
    return raise_cause(manager, mankprt_cause_pastille_init);
  }
  return 1;
}

// An answer of 1 also covers the cycles with nothing to do; 0 is kept for a failed update, so the
// tick can tell the two apart.
int32_t internal_mankprt_ui_pastille_animate(mankprt manager) {
  const vuipastille pastille = mankprt_get_pastille(manager);
  const int32_t held = internal_mankprt_lookup_animation_is_held(manager);
  // The second test lets the picture run on after the last lookup has released it, until the
  // motion has come to its end.
  if (held == 0 && vuipastille_is_update_image_in_motion(pastille) == 0) return 1;
  // A closed pastille is left alone: a queued picture would be refused by its pop with local
  // failure 201.
  if (!is_opened(vuipastille_get_technical_state(pastille))) return 1;
  mankprt_gui_information gui{};
  mankprt_controller_get_gui_information(manager, &gui);
  int32_t changed = 0;
  // The fourth argument asks the model to finish. With a lookup holding the animation it is 0 and
  // the motion goes on; without one it is 1 and the current round runs out.
  if (vuipastille_update_image(pastille, gui.screens[0].scale,
                               internal_mankprt_cycle_interval(manager), held == 0 ? 1 : 0,
                               &changed) == 0) {
    // The specific cause 511 is raised first and the tick's own 452 second; the answer is that of
    // the second call.
    raise_cause(manager, mankprt_cause_pastille_animation);
    return raise_cause(manager, mankprt_cause_tick_pastille);
  }
  if (changed != 0) queue(manager, mankprt_command_pastille_update_image);
  // The timer is lowered even when the picture did not change, because the next frame may need
  // several cycles. A timer already below 20 ms keeps its value.
  internal_mankprt_lower_timer(manager, mankprt_timer_pastille, animation_interval);
  return 1;
}

// The model does not change here: it stays shown until the hide pop is taken. The answer says
// whether the manager is still a valid object.
int32_t internal_mankprt_ui_pastille_hide(mankprt manager) {
  if (vuipastille_get_technical_state(mankprt_get_pastille(manager)) == vuipastille_state_shown) {
    queue(manager, mankprt_command_pastille_hide);
  }
  return mankprt_object_is(manager);
}

int32_t internal_mankprt_ui_pastille_relabel(mankprt manager) {
  // The model's texts must be renewed before the command is queued, since the pop reads the labels
  // from the model when it runs.
  if (vuipastille_update_language(mankprt_get_pastille(manager)) == 0) {
    return raise_cause(manager, mankprt_cause_pastille_language);
  }
  queue(manager, mankprt_command_pastille_update_language);
  return 1;
}

int32_t internal_mankprt_ui_pastille_open_at_run(mankprt manager) {
  // The open pop refuses an unset position mode with local failure 202, so the mode is set before
  // open is queued.
  if (vuipastille_set_pos_mode(mankprt_get_pastille(manager), vuipastille_pos_default) == 0) {
    return raise_cause(manager, mankprt_cause_pastille_pos_mode);
  }
  // The order matters: the open pop takes the pastille from closed to hidden, the picture pop
  // needs it opened, and the show pop accepts the hidden state alone.
  queue(manager, mankprt_command_pastille_open);
  queue(manager, mankprt_command_pastille_update_image);
  queue(manager, mankprt_command_pastille_show);
  return 1;
}

int32_t internal_mankprt_ui_pastille_apply_scale(mankprt manager, int32_t scale) {
  const vuipastille pastille = mankprt_get_pastille(manager);
  int32_t changed = 0;
  // Zero elapsed time and no finish keep the motion where it is, so the call asks for the new
  // scale and nothing more.
  if (vuipastille_update_image(pastille, scale, 0, 0, &changed) == 0) {
    raise_cause(manager, mankprt_cause_pastille_scale);
    return raise_cause(manager, mankprt_cause_gui_apply_pastille);
  }
  // The model takes the new scale in any state, but a closed pastille gets no command. Its picture
  // is queued after open when the run event opens it.
  if (changed != 0 && is_opened(vuipastille_get_technical_state(pastille))) {
    queue(manager, mankprt_command_pastille_update_image);
  }
  return 1;
}

// ---- Events --------------------------------------------------------------------------------------------

int32_t mankprt_ui_pastille_event_reposed_report(mankprt manager,
                                                 const mankprt_pastille_place_record* record,
                                                 uint32_t* code) {
  return place_event(manager, record, mankprt_event_pastille_reposed, code);
}

int32_t mankprt_ui_pastille_event_moved_report(mankprt manager,
                                               const mankprt_pastille_place_record* record,
                                               uint32_t* code) {
  return place_event(manager, record, mankprt_event_pastille_moved, code);
}

int32_t mankprt_ui_pastille_event_select_open_kestrin_site_report(mankprt manager,
                                                                  const uint32_t* event_id,
                                                                  uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_open_site,
      [&] { queue(manager, mankprt_command_access_show); }, code);
}

int32_t mankprt_ui_pastille_event_select_recently_visited_report(mankprt manager,
                                                                 const uint32_t* event_id,
                                                                 uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_recents,
      [&] {
        // A closed list must be opened and filled before it is shown. In any other state show
        // alone is queued, which also covers a list that is hidden or already shown.
        if (vuirecents_get_technical_state(mankprt_get_recents(manager)) ==
            vuirecents_state_closed) {
          queue(manager, mankprt_command_recents_open);
          queue(manager, mankprt_command_recents_update_list);
        }
        queue(manager, mankprt_command_recents_show);
      },
      code);
}

int32_t mankprt_ui_pastille_event_select_favorites_report(mankprt manager,
                                                          const uint32_t* event_id,
                                                          uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_favorites,
      [&] {
        // The same steps as for recents: open, update_list, show for a closed list, and show alone
        // otherwise.
        if (vuifavorites_get_technical_state(mankprt_get_favorites(manager)) ==
            vuifavorites_state_closed) {
          queue(manager, mankprt_command_favorites_open);
          queue(manager, mankprt_command_favorites_update_list);
        }
        queue(manager, mankprt_command_favorites_show);
      },
      code);
}

int32_t mankprt_ui_pastille_event_select_show_all_report(mankprt manager,
                                                         const uint32_t* event_id,
                                                         uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_show_all, [&] { show_all(manager); }, code);
}

int32_t mankprt_ui_pastille_event_select_hide_all_report(mankprt manager,
                                                         const uint32_t* event_id,
                                                         uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_hide_all, [&] { hide_all(manager); }, code);
}

int32_t mankprt_ui_pastille_event_select_close_all_report(mankprt manager,
                                                          const uint32_t* event_id,
                                                          uint32_t* code) {
  // Closing the sites can fail, so this goes to pastille_event directly instead of through
  // queuing_event.
  return pastille_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_pastille_close_all,
      [&](uint32_t, uint32_t base) {
        if (internal_mankprt_ksites_close_all(manager) != 0) return 1;
        // The failure left its cause in the manager's error holder, and the code is built from
        // that cause and the base, which is 7007008 for this operation 7.
        internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, code);
        return 0;
      },
      code);
}

int32_t mankprt_ui_pastille_event_select_options_report(mankprt manager,
                                                        const uint32_t* event_id,
                                                        uint32_t* code) {
  // The work is empty and queues nothing, but the event still passes the checks, is recorded and
  // goes through the finish.
  return queuing_event(manager, event_id, mankprt_event_pastille_options, [] {}, code);
}

int32_t mankprt_ui_pastille_event_select_help_report(mankprt manager, const uint32_t* event_id,
                                                     uint32_t* code) {
  return queuing_event(
      manager, event_id, mankprt_event_pastille_help,
      [&] { queue(manager, mankprt_command_about_show); }, code);
}

int32_t mankprt_ui_pastille_event_select_exit_report(mankprt manager, const uint32_t* event_id,
                                                     uint32_t* code) {
  // The closing sequence writes its own failure code from the base. Once the controller is
  // shutting down, a further exit skips it and goes straight to the finish.
  return pastille_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_pastille_exit,
      [&](uint32_t, uint32_t base) { return internal_mankprt_closing_sequence(manager, base, code); },
      code);
}

// ---- Pops -------------------------------------------------------------------------------------------

int32_t mankprt_ui_pastille_command_open_pop(mankprt manager, mankprt_pastille_open_record* record,
                                             uint32_t* code) {
  // The address of command_id is formed for a non-null record only; a null record reaches the
  // check as null.
  return pastille_pop(
      manager, record, record != nullptr ? &record->command_id : nullptr,
      mankprt_command_pastille_open,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // The state is set only when the pastille was closed, as the second test does not run
        // otherwise. Both refusals share 201, so the answer is 7012209.
        if (vuipastille_get_technical_state(pastille) != vuipastille_state_closed ||
            vuipastille_set_technical_state(pastille, vuipastille_state_hidden) == 0) {
          return local_failure(base, 201, code);
        }
        const int32_t mode = vuipastille_get_pos_mode(pastille);
        if (mode == vuipastille_pos_unset) return local_failure(base, 202, code);
        vuipastille_pos pos{0, 0};
        // Coordinates are read for the stored mode alone; in the other modes x and y go out as 0.
        if (mode == vuipastille_pos_stored && vuipastille_get_pos(pastille, &pos) == 0) {
          return local_failure(base, 203, code);
        }
        // The model's mode is translated to the interface's numbering: default gives
        // mankprt_placement_first, pointer one more and stored two more.
        record->position_mode = mode == vuipastille_pos_pointer  ? mankprt_placement_first + 1
                                : mode == vuipastille_pos_stored ? mankprt_placement_first + 2
                                                                 : mankprt_placement_first;
        record->screen_id = vuipastille_get_screen_id(pastille);
        record->virtual_desktop_id = vuipastille_get_virtual_desktop_id(pastille);
        record->x = pos.x;
        record->y = pos.y;
        return 1;
      },
      code);
}

int32_t mankprt_ui_pastille_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return pastille_pop(
      manager, record, record, mankprt_command_pastille_close,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // Closing starts from the hidden state, so a shown pastille has to go through the hide pop
        // first.
        if (vuipastille_get_technical_state(pastille) != vuipastille_state_hidden ||
            vuipastille_set_technical_state(pastille, vuipastille_state_closed) == 0) {
          return local_failure(base, 201, code);
        }
        return 1;
      },
      code);
}

int32_t mankprt_ui_pastille_command_update_language_pop(mankprt manager, uint32_t* record,
                                                        ustring* labels, uint32_t* code) {
  // Missing labels are passed on as a null record, so they are refused with the record's code,
  // 7014001, before the loop writes to them.
  return pastille_pop(
      manager, labels != nullptr ? record : nullptr, record,
      mankprt_command_pastille_update_language,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // The caller's array must have room for vuipastille_label_count entries. The failing slot
        // shows in the code: i = 3 gives local failure 204, so 7014212, with the three labels
        // before it already written.
        for (uint32_t i = 0; i < vuipastille_label_count; ++i) {
          const ustring label = vuipastille_get_label(pastille, vuipastille_first_slot + i);
          if (ustring_object_is(label) == 0) return local_failure(base, 201 + i, code);
          labels[i] = label;
        }
        return 1;
      },
      code);
}

int32_t mankprt_ui_pastille_command_update_image_pop(mankprt manager, uint32_t* record,
                                                     bmp_handle* picture, uint32_t* code) {
  // As with the labels, a null picture pointer is turned into a null record and is refused by the
  // common check.
  return pastille_pop(
      manager, picture != nullptr ? record : nullptr, record,
      mankprt_command_pastille_update_image,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // The state is tested again here, since the pastille may have been closed after the
        // command was queued.
        if (!is_opened(vuipastille_get_technical_state(pastille))) {
          return local_failure(base, 201, code);
        }
        const bmp_handle image = vuipastille_get_image(pastille);
        // A handle of 0 means that the model has no picture yet; picture is written only with a
        // real one.
        if (image == 0) return local_failure(base, 202, code);
        *picture = image;
        return 1;
      },
      code);
}

int32_t mankprt_ui_pastille_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return pastille_pop(
      manager, record, record, mankprt_command_pastille_show,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // The state moves to shown first and the visibility follows. From the shown state on, the
        // pastille's events are accepted instead of answering 005.
        if (vuipastille_get_technical_state(pastille) != vuipastille_state_hidden ||
            vuipastille_set_technical_state(pastille, vuipastille_state_shown) == 0) {
          return local_failure(base, 201, code);
        }
        if (vuipastille_set_visibility(pastille, 1) == 0) return local_failure(base, 202, code);
        return 1;
      },
      code);
}

int32_t mankprt_ui_pastille_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return pastille_pop(
      manager, record, record, mankprt_command_pastille_hide,
      [&](uint32_t base) {
        const vuipastille pastille = mankprt_get_pastille(manager);
        // This is the reverse of show and leaves the pastille in the hidden state, from which it
        // can be shown again or closed.
        if (vuipastille_get_technical_state(pastille) != vuipastille_state_shown ||
            vuipastille_set_technical_state(pastille, vuipastille_state_hidden) == 0) {
          return local_failure(base, 201, code);
        }
        if (vuipastille_set_visibility(pastille, 0) == 0) return local_failure(base, 202, code);
        return 1;
      },
      code);
}
