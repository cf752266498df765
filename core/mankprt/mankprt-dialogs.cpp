// The about, access and error windows in the manager: models, events, pops, the raising of the
// error window, the address check and the closing operations.
#include "callout/callout.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"

namespace {

using internal_mankprt_frame::event_frame;
using internal_mankprt_frame::hand_out;
using internal_mankprt_frame::local_failure;
using internal_mankprt_frame::pop_frame;
using internal_mankprt_frame::raise_cause;

// ---- Frames -------------------------------------------------------------------------------------------

constexpr uint32_t base_of(uint32_t group, uint32_t operation) {
  // The window work passes this base to local_failure together with a local number such as 201,
  // while the checks made before the work use the code with 0 in its place.
  return mankprt_code_of(group, operation, mankprt_dialog_base_nnn);
}

// The common course of a window event: the checks, the event recorded as the cycle's, and unless
// the controller is shutting down the window must be shown (005) and the own work must succeed
// (a failure of either empties the three queues); then the tick and, while shutting down, the
// all-closed check.
template <typename Visible, typename Work>
int32_t window_event(mankprt manager, const void* record, uint32_t event_id, uint32_t expected_id,
                     uint32_t group, uint32_t operation, Visible visible, Work work,
                     uint32_t* code) {
  // Both codes are handed on: the prefix for the checks and the base for the own work. The callers
  // pass 0 as the event id when the record is null, so that nothing is read through it before the
  // checks.
  return event_frame(manager, record, event_id, expected_id, mankprt_code_of(group, operation, 0),
                     base_of(group, operation),
                     [&](uint32_t prefix, uint32_t base) {
                       // Visibility is asked here, when the event is handled, so a report from a
                       // window that is not shown is refused with the prefix plus the not-shown
                       // number and the work does not run.
                       if (visible() == 0) {
                         *code = prefix + mankprt_dialog_check_not_shown;
                         return 0;
                       }
                       return work(base);
                     },
                     code);
}

// The common course of a pop: the checks, the announced command taken and its id written; then the
// pop's own work, which may fail with a local code.
template <typename Work>
int32_t window_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t group,
                   uint32_t operation, Work work, uint32_t* code) {
  return pop_frame(manager, record, command, mankprt_code_of(group, operation, 0),
                   base_of(group, operation), true, work, code);
}

// The show pop of a window: its model made visible (201) and opened (202).
int32_t show_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t group,
                 uint32_t operation, uint32_t model, int32_t (*set_visibility)(uint32_t, int32_t),
                 int32_t (*open)(uint32_t), uint32_t* code) {
  // One body serves the three windows by taking the model's functions as pointers. The model is
  // made visible when the interface takes the show command, not when the command is queued.
  return window_pop(
      manager, record, command, group, operation,
      [&](uint32_t base) {
        // If opening then fails, visibility is not turned back here; the caller gets 202 and can
        // tell it from a failure of this step.
        if (set_visibility(model, 1) == 0) return local_failure(base, 201, code);
        if (open(model) == 0) return local_failure(base, 202, code);
        return 1;
      },
      code);
}

// The hide pop of a window: its model made invisible (201).
int32_t hide_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t group,
                 uint32_t operation, uint32_t model, int32_t (*set_visibility)(uint32_t, int32_t),
                 uint32_t* code) {
  // Only the visibility changes here. Closing the model is the job of the event or closing
  // operation that queued the hide command.
  return window_pop(
      manager, record, command, group, operation,
      [&](uint32_t base) {
        return set_visibility(model, 0) != 0 ? 1 : local_failure(base, 201, code);
      },
      code);
}

// The number tells which step of the function failed, since the text is the same for each. Enter
// and leave bracket the parts as one trace sequence.
void trace_should_never_occur(const char* function, uint32_t n) {
  callout_sequence_enter();
  callout_string(function, 0);
  callout_string(" - Should never occur ", 0);
  callout_uint32(n, 1);
  callout_sequence_leave();
}

}  // namespace

// ---- Models in the manager's life ---------------------------------------------------------------------

int32_t internal_mankprt_dialogs_create(mankprt_dialog_models* models) {
  // Each model is created only if the one before it exists, so a non-zero error model proves that
  // all three are there. If the access model fails, for example, the error model is set to 0 and
  // the about model is destroyed below.
  models->about = vuiabout_object_create();
  models->access = models->about != 0 ? vuiaccess_object_create() : 0;
  models->error = models->access != 0 ? vuierror_object_create() : 0;
  if (models->error != 0) return 1;
  internal_mankprt_dialogs_destroy(models);
  return 0;
}

// Handles of 0 are skipped, because a failed creation also comes through here. Zeroing the struct
// makes a second call do nothing.
void internal_mankprt_dialogs_destroy(mankprt_dialog_models* models) {
  if (models->about != 0) vuiabout_object_destroy(models->about);
  if (models->access != 0) vuiaccess_object_destroy(models->access);
  if (models->error != 0) vuierror_object_destroy(models->error);
  *models = {};
}

int32_t internal_mankprt_dialogs_clear(const mankprt_dialog_models* models) {
  // A failure is remembered but does not stop the others, so each of the three models gets its
  // clear.
  int32_t ok = 1;
  if (vuiabout_clear(models->about) == 0) ok = 0;
  if (vuiaccess_clear(models->access) == 0) ok = 0;
  if (vuierror_clear(models->error) == 0) ok = 0;
  return ok;
}

int32_t internal_mankprt_dialogs_start(mankprt manager) {
  const mankprt_dialog_models* models = internal_mankprt_dialogs_of(manager);
  if (models == nullptr) return 0;
  const kpuit uit = mankprt_get_uit(manager);
  // Each window has its own cause, so the raised cause tells which one failed to start. The first
  // failure ends the start, and the windows after it are not initialized.
  if (vuiabout_init(models->about, uit) == 0) return raise_cause(manager, mankprt_cause_about_init);
  if (vuiaccess_init(models->access, uit) == 0) {
    return raise_cause(manager, mankprt_cause_access_init);
  }
  // The site menu comes between the access and the error windows.
  if (internal_mankprt_sites_start(manager) == 0) return 0;
  if (vuierror_init(models->error, uit) == 0) return raise_cause(manager, mankprt_cause_error_init);
  return 1;
}

// This getter and the two after it give 0 when the manager has no models. The events and pops
// below pass the handle on without testing it themselves.
vuiabout mankprt_get_about(mankprt manager) {
  const mankprt_dialog_models* models = internal_mankprt_dialogs_of(manager);
  return models != nullptr ? models->about : 0;
}

vuiaccess mankprt_get_access(mankprt manager) {
  const mankprt_dialog_models* models = internal_mankprt_dialogs_of(manager);
  return models != nullptr ? models->access : 0;
}

vuierror mankprt_get_error(mankprt manager) {
  const mankprt_dialog_models* models = internal_mankprt_dialogs_of(manager);
  return models != nullptr ? models->error : 0;
}

// ---- About window -------------------------------------------------------------------------------------

int32_t mankprt_ui_about_event_close_report(mankprt manager, const uint32_t* event_id,
                                            uint32_t* code) {
  const vuiabout about = mankprt_get_about(manager);
  return window_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_about_close,
      mankprt_group_about, mankprt_op_about_close, [&] { return vuiabout_is_visible(about); },
      [&](uint32_t base) {
        // The model is closed first, so a failed close queues no hide. The result of the push is
        // the result of the event.
        if (vuiabout_close(about) == 0) return local_failure(base, 201, code);
        return internal_mankprt_command_push(manager, mankprt_command_about_hide, 0);
      },
      code);
}

int32_t mankprt_ui_about_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring* title, ustring* information,
                                                     ustring* close_button, uint32_t* code) {
  const vuiabout about = mankprt_get_about(manager);
  return window_pop(
      manager, record, mankprt_command_about_update_language, mankprt_group_about,
      mankprt_op_about_update_language,
      [&](uint32_t base) {
        const ustring sources[3] = {vuiabout_get_title_label(about),
                                    vuiabout_get_text_information_label(about),
                                    vuiabout_get_close_button_label(about)};
        // The numbers run in the same order as the labels above, and the two arrays have to be
        // changed together.
        static constexpr uint32_t locals[3] = {201, 202, 203};
        ustring out[3] = {};
        // The labels go into a local array first, so the caller's three variables are written only
        // when all of them were handed out.
        if (hand_out(sources, out, 3, locals, base, code) == 0) return 0;
        *title = out[0];
        *information = out[1];
        *close_button = out[2];
        return 1;
      },
      code);
}

int32_t mankprt_ui_about_command_update_image_pop(mankprt manager, uint32_t* record,
                                                  bmp_handle* emblem, uint32_t* code) {
  const vuiabout about = mankprt_get_about(manager);
  return window_pop(
      manager, record, mankprt_command_about_update_image, mankprt_group_about,
      mankprt_op_about_update_image,
      [&](uint32_t base) {
        *emblem = vuiabout_get_image_information(about);
        // The caller's variable is already written at this point, so after a failure it holds 0.
        return *emblem != 0 ? 1 : local_failure(base, 201, code);
      },
      code);
}

int32_t mankprt_ui_about_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return show_pop(manager, record, mankprt_command_about_show, mankprt_group_about,
                  mankprt_op_about_show, mankprt_get_about(manager), vuiabout_set_visibility,
                  vuiabout_open, code);
}

int32_t mankprt_ui_about_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return hide_pop(manager, record, mankprt_command_about_hide, mankprt_group_about,
                  mankprt_op_about_hide, mankprt_get_about(manager), vuiabout_set_visibility, code);
}

// ---- Access window ------------------------------------------------------------------------------------

namespace {

// Closes the window, resets the value and the error, and queues hide, reset error and reset
// address; closing fails with close_local, resetting with close_local + 1.
int32_t close_and_reset_access(mankprt manager, uint32_t base, uint32_t close_local,
                               uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  // OK passes 206 as close_local and Cancel 201, so a failed close gives 206 or 201 and a failed
  // reset 207 or 202. OK needs the higher numbers because 201 to 205 belong to its own steps.
  if (vuiaccess_close(access) == 0) return local_failure(base, close_local, code);
  internal_mankprt_command_push(manager, mankprt_command_access_hide, 0);
  // The reset comes before the reset address command is queued, because the pop of that command
  // reads the value from the model. If it fails, the hide command queued above is removed when the
  // frame empties the queues.
  if (vuiaccess_reset_input_address_value(access) == 0) {
    return local_failure(base, close_local + 1, code);
  }
  internal_mankprt_command_push(manager, mankprt_command_access_reset_error, 0);
  internal_mankprt_command_push(manager, mankprt_command_access_reset_address, 0);
  return 1;
}

// The own work of OK: the typed address kept, checked, then refused into the window or opened.
int32_t access_ok_work(mankprt manager, uint32_t code_points, uint32_t base, uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  // Tests that the handle is a number list before it is stored or parsed.
  if (nlist_int32_object_is(code_points) == 0) return local_failure(base, 201, code);
  // Stored before the check, so a refused address stays in the model. A non-empty value there is
  // also how the next text change knows that it has an error to clear.
  if (vuiaccess_set_input_address_value(access, code_points) == 0) {
    return local_failure(base, 202, code);
  }
  const uint32_t address = manikap_kestrin_address_object_create();
  if (address == 0) return local_failure(base, 203, code);
  const ustring preferred = ustring_object_create();
  // Tried only when the first string exists, so that the failures below can be told apart as 204
  // and 205.
  const ustring reference = preferred != 0 ? ustring_object_create() : 0;
  int32_t ok = 1;
  if (preferred == 0) {
    ok = local_failure(base, 204, code);
  } else if (reference == 0) {
    ok = local_failure(base, 205, code);
  } else {
    int32_t label = 0;
    // Refusing an address is a normal outcome: the result stays 1 and the queues are kept, so the
    // error command queued below reaches the window. An internal failure of the check comes the
    // same way with label 0, which internal_mankprt_refusal_label turns into 303.
    if (internal_mankprt_kestrin_address_is_valid(code_points, address, preferred, reference,
                                                  &label) == 0) {
      // The window stays opened and shown with the typed address; the error command goes out even
      // when the label's text cannot be read (the error then stays as it was).
      vuiaccess_raise_error(access, internal_mankprt_refusal_label(label));
      internal_mankprt_command_push(manager, mankprt_command_access_raise_error, 0);
    } else if (internal_mankprt_kestrin_address_do_open(manager, address, reference, preferred,
                                                        base, code) == 0) {
      ok = 0;
    } else {
      // The window is closed only after the site was opened, so a failed opening leaves the typed
      // address in the model.
      ok = close_and_reset_access(manager, base, 206, code);
    }
  }
  // All paths after the creations meet here, so the three objects are released whatever the
  // outcome.
  if (reference != 0) ustring_object_destroy(reference);
  if (preferred != 0) ustring_object_destroy(preferred);
  manikap_kestrin_address_object_destroy(address);
  return ok;
}

int32_t access_input_text_work(mankprt manager, uint32_t code_points, uint32_t base,
                               uint32_t* code) {
  // The typed text is only tested and is not stored in the model; OK is the event that stores it.
  const vuiaccess access = mankprt_get_access(manager);
  if (nlist_int32_object_is(code_points) == 0) return local_failure(base, 201, code);
  // The first change after a refused OK (or a handed-in address) clears the error under the field.
  if (nlist_int32_get_count(vuiaccess_get_input_address_value(access)) > 0) {
    if (vuiaccess_reset_input_address_value(access) == 0) return local_failure(base, 202, code);
    internal_mankprt_command_push(manager, mankprt_command_access_reset_error, 0);
  }
  const ustring suggestion = ustring_object_create();
  if (suggestion == 0) return local_failure(base, 203, code);
  // The pop of the suggest command reads the suggestion from the model, so it has to be stored
  // before the command is queued. A failed store queues nothing.
  const int32_t stored = vuiaccess_set_address_suggestion(access, suggestion);
  ustring_object_destroy(suggestion);
  if (stored == 0) return local_failure(base, 204, code);
  return internal_mankprt_command_push(manager, mankprt_command_access_suggest, 0);
}

}  // namespace

int32_t mankprt_ui_access_event_ok_report(mankprt manager, const mankprt_access_text_event* record,
                                          uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_event(
      manager, record, record != nullptr ? record->event_id : 0, mankprt_event_access_ok,
      mankprt_group_access, mankprt_op_access_ok, [&] { return vuiaccess_is_visible(access); },
      [&](uint32_t base) { return access_ok_work(manager, record->code_points, base, code); },
      code);
}

int32_t mankprt_ui_access_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                              uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_access_cancel,
      mankprt_group_access, mankprt_op_access_cancel, [&] { return vuiaccess_is_visible(access); },
      [&](uint32_t base) { return close_and_reset_access(manager, base, 201, code); }, code);
}

int32_t mankprt_ui_access_event_input_text_report(mankprt manager,
                                                  const mankprt_access_text_event* record,
                                                  uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_event(
      manager, record, record != nullptr ? record->event_id : 0, mankprt_event_access_input_text,
      mankprt_group_access, mankprt_op_access_input_text,
      [&] { return vuiaccess_is_visible(access); },
      [&](uint32_t base) { return access_input_text_work(manager, record->code_points, base, code); },
      code);
}

int32_t mankprt_ui_access_command_update_language_pop(mankprt manager, uint32_t* record,
                                                      ustring texts[6], uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_pop(
      manager, record, mankprt_command_access_update_language, mankprt_group_access,
      mankprt_op_access_update_language,
      [&](uint32_t base) {
        const ustring sources[6] = {vuiaccess_get_title_label(access),
                                    vuiaccess_get_text_information_label(access),
                                    vuiaccess_get_input_address_placeholder(access),
                                    vuiaccess_get_error_information_label(access),
                                    vuiaccess_get_ok_button_label(access),
                                    vuiaccess_get_cancel_button_label(access)};
        // The numbers are not consecutive: the placeholder, at index 2, has 204. A number must
        // therefore be taken from this table and not computed as 201 plus the index.
        static constexpr uint32_t locals[6] = {201, 202, 204, 205, 206, 207};
        // The caller's array is filled directly, without a local copy in between, so after a
        // failure its contents should not be relied on.
        return hand_out(sources, texts, 6, locals, base, code);
      },
      code);
}

namespace {

// Raising and resetting differ only in the command and the operation code; both read the same
// label. The text is the one in the model when the command is popped, not the one it had when the
// command was queued.
int32_t access_error_text_pop(mankprt manager, uint32_t* record, uint32_t command,
                              uint32_t operation, ustring* text, uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_pop(
      manager, record, command, mankprt_group_access, operation,
      [&](uint32_t base) {
        *text = vuiaccess_get_error_information_label(access);
        return *text != 0 ? 1 : local_failure(base, 201, code);
      },
      code);
}

}  // namespace

int32_t mankprt_ui_access_command_raise_error_pop(mankprt manager, uint32_t* record, ustring* text,
                                                  uint32_t* code) {
  return access_error_text_pop(manager, record, mankprt_command_access_raise_error,
                               mankprt_op_access_raise_error, text, code);
}

int32_t mankprt_ui_access_command_reset_error_pop(mankprt manager, uint32_t* record, ustring* text,
                                                  uint32_t* code) {
  return access_error_text_pop(manager, record, mankprt_command_access_reset_error,
                               mankprt_op_access_reset_error, text, code);
}

int32_t mankprt_ui_access_command_reset_address_pop(mankprt manager, uint32_t* record, ustring out,
                                                    uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_pop(
      manager, record, mankprt_command_access_reset_address, mankprt_group_access,
      mankprt_op_access_reset_address,
      [&](uint32_t base) {
        // A value of 0 means that the model gave no number list, which is a failure. An empty list
        // is valid and is what a closed and reset window leaves.
        const uint32_t value = vuiaccess_get_input_address_value(access);
        if (value == 0) return local_failure(base, 201, code);
        // The string belongs to the caller and is filled in place, so what it held before is
        // cleared first.
        if (ustring_clear(out) == 0 || stringconv_ustring_from_nlist(out, value) == 0) {
          return local_failure(base, 202, code);
        }
        return 1;
      },
      code);
}

int32_t mankprt_ui_access_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return show_pop(manager, record, mankprt_command_access_show, mankprt_group_access,
                  mankprt_op_access_show, mankprt_get_access(manager), vuiaccess_set_visibility,
                  vuiaccess_open, code);
}

int32_t mankprt_ui_access_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return hide_pop(manager, record, mankprt_command_access_hide, mankprt_group_access,
                  mankprt_op_access_hide, mankprt_get_access(manager), vuiaccess_set_visibility, code);
}

int32_t mankprt_ui_access_command_suggest_pop(mankprt manager, uint32_t* record, ustring* text,
                                              uint32_t* code) {
  const vuiaccess access = mankprt_get_access(manager);
  return window_pop(
      manager, record, mankprt_command_access_suggest, mankprt_group_access,
      mankprt_op_access_suggest,
      [&](uint32_t base) {
        *text = vuiaccess_get_address_suggestion(access);
        // A handle of 0 is a failure; a suggestion without any text still counts as a success.
        return *text != 0 ? 1 : local_failure(base, 201, code);
      },
      code);
}

// ---- Error window -------------------------------------------------------------------------------------

int32_t mankprt_ui_error_event_close_report(mankprt manager, const uint32_t* event_id,
                                            uint32_t* code) {
  const vuierror error = mankprt_get_error(manager);
  return window_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_error_close,
      mankprt_group_error, mankprt_op_error_close, [&] { return vuierror_is_visible(error); },
      [&](uint32_t base) {
        // The hide command is queued only once the model is closed, so a failed close ends the
        // event with 201 and starts no closing sequence.
        if (vuierror_close(error) == 0) return local_failure(base, 201, code);
        internal_mankprt_command_push(manager, mankprt_command_error_hide, 0);
        // Without the shutdown flag the message stays in the model and nothing else happens.
        if (vuierror_is_shutdown_error(error) == 0) return 1;
        // The flag tested above is read after vuierror_close, so closing the model has to leave it
        // in place. The sequence reports its own failures through the same base and code.
        return internal_mankprt_closing_sequence(manager, base, code);
      },
      code);
}

int32_t mankprt_ui_error_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring texts[4], uint32_t* code) {
  const vuierror error = mankprt_get_error(manager);
  return window_pop(
      manager, record, mankprt_command_error_update_language, mankprt_group_error,
      mankprt_op_error_update_language,
      [&](uint32_t base) {
        const ustring sources[4] = {
            vuierror_get_title_label(error), vuierror_get_text_information_label(error),
            vuierror_get_error_link_label(error), vuierror_get_close_button_label(error)};
        static constexpr uint32_t locals[4] = {201, 202, 203, 204};
        // Fills the caller's array directly; the four numbers follow the order of the labels.
        return hand_out(sources, texts, 4, locals, base, code);
      },
      code);
}

int32_t mankprt_ui_error_command_raise_error_pop(mankprt manager, uint32_t* record,
                                                 ustring* information, ustring* link,
                                                 uint32_t* code) {
  const vuierror error = mankprt_get_error(manager);
  return window_pop(
      manager, record, mankprt_command_error_raise_error, mankprt_group_error,
      mankprt_op_error_raise_error,
      [&](uint32_t base) {
        const ustring sources[2] = {vuierror_get_text_information_label(error),
                                    vuierror_get_error_link_label(error)};
        static constexpr uint32_t locals[2] = {201, 202};
        ustring out[2] = {};
        // Both texts are fetched into a local array first, so the caller gets either both or
        // neither.
        if (hand_out(sources, out, 2, locals, base, code) == 0) return 0;
        *information = out[0];
        *link = out[1];
        return 1;
      },
      code);
}

int32_t mankprt_ui_error_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return show_pop(manager, record, mankprt_command_error_show, mankprt_group_error,
                  mankprt_op_error_show, mankprt_get_error(manager), vuierror_set_visibility,
                  vuierror_open, code);
}

int32_t mankprt_ui_error_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return hide_pop(manager, record, mankprt_command_error_hide, mankprt_group_error,
                  mankprt_op_error_hide, mankprt_get_error(manager), vuierror_set_visibility, code);
}

// ---- Raising the error window -----------------------------------------------------------------------------

int32_t internal_mankprt_ui_error_raise_text(mankprt manager, ustring text, int32_t link,
                                             int32_t shutdown_error) {
  // Created even when no link is wanted, because the model takes a link text in each case. Without
  // a link it is passed on as created.
  const ustring link_text = ustring_object_create();
  if (link_text == 0) return raise_cause(manager, 342);
  int32_t ok = 1;
  // The link label is looked up only on request, so cause 343 cannot occur when link is 0.
  if (link != 0 &&
      kpuit_get_label_text_value(mankprt_get_uit(manager), vuierror_label_link, link_text) == 0) {
    ok = raise_cause(manager, 343);
  } else if (vuierror_raise_error(mankprt_get_error(manager), text, link_text, shutdown_error) ==
             0) {
    ok = raise_cause(manager, 344);
  }
  ustring_object_destroy(link_text);
  // A failure has already raised its cause, and no command is queued for a message the model did
  // not take.
  if (ok == 0) return 0;
  // The text goes before the show command, so the interface has the message when the window
  // appears.
  internal_mankprt_command_push(manager, mankprt_command_error_raise_error, 0);
  internal_mankprt_command_push(manager, mankprt_command_error_show, 0);
  return 1;
}

// For texts that the interface's label table holds. It passes 0 as the shutdown flag, so closing
// this window only hides it, while internal_mankprt_ui_error_raise_text leaves that choice to its
// caller.
int32_t internal_mankprt_ui_error_raise_label(mankprt manager, uint32_t label, int32_t link) {
  const ustring text = ustring_object_create();
  if (text == 0) return raise_cause(manager, 337);
  const ustring link_text = ustring_object_create();
  int32_t ok = 1;
  const kpuit uit = mankprt_get_uit(manager);
  // The chain stops at the first failure, and each step has its own cause from 338 to 341, so one
  // cause names the step that failed.
  if (link_text == 0) {
    ok = raise_cause(manager, 338);
  } else if (kpuit_get_label_text_value(uit, label, text) == 0) {
    ok = raise_cause(manager, 339);
  } else if (link != 0 && kpuit_get_label_text_value(uit, vuierror_label_link, link_text) == 0) {
    ok = raise_cause(manager, 340);
  } else if (vuierror_raise_error(mankprt_get_error(manager), text, link_text, 0) == 0) {
    ok = raise_cause(manager, 341);
  }
  // The link text may be 0 here after cause 338, whereas the text was tested at the start.
  if (link_text != 0) ustring_object_destroy(link_text);
  ustring_object_destroy(text);
  if (ok == 0) return 0;
  internal_mankprt_command_push(manager, mankprt_command_error_raise_error, 0);
  internal_mankprt_command_push(manager, mankprt_command_error_show, 0);
  return 1;
}

// For fixed messages of the program, such as the faults of the demo file. The error carries no
// link and has the shutdown flag set, so closing its window leads
// mankprt_ui_error_event_close_report into the closing sequence.
int32_t internal_mankprt_ui_error_raise_message(mankprt manager, const char* message) {
  const ustring text = ustring_object_create();
  if (text == 0) return raise_cause(manager, 345);
  int32_t ok = 1;
  if (message == nullptr || ustring_from_string(text, message, 0) == 0) {
    ok = raise_cause(manager, 346);
  } else if (internal_mankprt_ui_error_raise_text(manager, text, 0, 1) == 0) {
    // The inner call has raised its own cause by now, so two causes follow each other: a link text
    // that could not be created gives 342 and then 347.
    ok = raise_cause(manager, 347);
  }
  ustring_object_destroy(text);
  return ok;
}

// ---- Addresses ------------------------------------------------------------------------------------------

namespace {

// Pairs a compliance code with the id of the label that explains it. The table is searched by
// code, so the order of its rows does not matter.
struct compliance_row {
  int32_t code;
  uint32_t label;
};

// The label that explains each compliance code of the address syntax.
constexpr compliance_row compliance_labels[] = {
    {210001, 307}, {210010, 308}, {210011, 319}, {210012, 310}, {210013, 311}, {210020, 312},
    {210030, 313}, {210031, 314}, {210032, 315}, {210033, 316}, {210034, 317}, {210040, 318},
    {210041, 329}, {210042, 320}, {210043, 321}, {210050, 322}, {210051, 323}, {210052, 324},
    {210053, 325}, {210060, 326}, {210061, 327}, {210062, 328}, {210063, 339}, {210064, 330},
    {210065, 331}, {210066, 332}, {210067, 333}, {210070, 334}, {210071, 335},
};

// Empty and too long have a label of their own. The third code, not compliant, only says that a
// more exact code has to be asked from the address object.
constexpr int32_t parse_code_empty = 110102;
constexpr int32_t parse_code_too_long = 110103;
constexpr int32_t parse_code_not_compliant = 110104;

// Stands in when a refusal brings no label, which happens after an internal failure of the check.
constexpr uint32_t label_unexpected = 303;
// The fallback in two places: for a parse code other than the three above and for a compliance
// code without a row in the table.
constexpr uint32_t label_invalid = 304;
constexpr uint32_t label_empty = 305;
constexpr uint32_t label_too_long = 306;

}  // namespace

// Code 210001 gives label 307, while 210002, which has no row, gives the general label 304. The
// result is therefore never 0, and callers can keep 0 for internal failures.
uint32_t internal_mankprt_compliance_label(int32_t compliance_code) {
  for (const compliance_row& row : compliance_labels) {
    if (row.code == compliance_code) return row.label;
  }
  return label_invalid;
}

// A label of 305 stays 305, while 0 becomes 303, so the window has a text to show even when the
// check itself failed.
uint32_t internal_mankprt_refusal_label(int32_t label) {
  return label > 0 ? static_cast<uint32_t>(label) : label_unexpected;
}

// Three outcomes: 1 means valid, with the entered form in preferred and the normalized form in
// reference; 0 with a label above 0 means refused for that reason; 0 with label 0 means an
// internal failure. Callers have to tell the last two apart by the label.
int32_t internal_mankprt_kestrin_address_is_valid(uint32_t code_points, uint32_t address,
                                                  ustring preferred, ustring reference,
                                                  int32_t* label) {
  constexpr const char* function = "internal_mankprt_kestrin_address_is_valid()";
  if (label == nullptr) return 0;
  *label = 0;
  // These two lists receive the address data as code points, which are then converted into the
  // caller's strings.
  const uint32_t entered = nlist_int32_object_create();
  if (entered == 0) {
    trace_should_never_occur(function, 1);
    return 0;
  }
  const uint32_t normalized = nlist_int32_object_create();
  if (normalized == 0) {
    trace_should_never_occur(function, 2);
    nlist_int32_object_destroy(entered);
    return 0;
  }
  int32_t valid = 0;
  int32_t parse_code = 0;
  // The parsed address stays in the caller's object. The data, or the compliance error after a
  // refusal, is read from that same object, so nothing else may be parsed into it in between.
  if (manikap_kestrin_address_parse(address, code_points, &parse_code) != 0) {
    manikap_kestrin_address_data data{};
    data.address = entered;
    data.normalized_address = normalized;
    int32_t data_code = 0;
    if (manikap_kestrin_address_get_data(address, &data, &data_code) == 0) {
      // The trace numbers mark places in the function and do not follow the order of its lines;
      // number 3 is in the branch for non-compliant addresses.
      trace_should_never_occur(function, 4);
    } else if (stringconv_ustring_from_nlist(preferred, entered) == 0) {
      // If the next conversion fails, preferred has already been written, so the caller may use
      // the two strings only when the result is 1.
      trace_should_never_occur(function, 5);
    } else if (stringconv_ustring_from_nlist(reference, normalized) == 0) {
      trace_should_never_occur(function, 6);
    } else {
      valid = 1;
    }
  } else if (parse_code == parse_code_not_compliant) {
    manikap_kestrin_address_compliance_error error{};
    int32_t error_code = 0;
    if (manikap_kestrin_address_get_compliance_error(address, &error, &error_code) == 0) {
      // The label stays 0 here although the address was refused, so the caller sees an internal
      // failure.
      trace_should_never_occur(function, 3);
    } else {
      *label = static_cast<int32_t>(internal_mankprt_compliance_label(error.code));
    }
  } else if (parse_code == parse_code_empty) {
    *label = static_cast<int32_t>(label_empty);
  } else if (parse_code == parse_code_too_long) {
    *label = static_cast<int32_t>(label_too_long);
  } else {
    *label = static_cast<int32_t>(label_invalid);
  }
  nlist_int32_object_destroy(normalized);
  nlist_int32_object_destroy(entered);
  return valid;
}

// ---- Closing operations ---------------------------------------------------------------------------------

int32_t internal_mankprt_ui_about_close(mankprt manager) {
  const vuiabout about = mankprt_get_about(manager);
  // Asked before the close below, so the hide command depends on the state the window had until
  // now. A window that is not visible is still closed but gets no command.
  if (vuiabout_is_visible(about) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_about_hide, 0);
  }
  // A failure is only returned, without a cause, so the caller has to deal with it. The error
  // window's operation raises one.
  return vuiabout_close(about);
}

int32_t internal_mankprt_ui_access_close(mankprt manager) {
  const vuiaccess access = mankprt_get_access(manager);
  // Unlike Cancel, this neither resets the typed address nor queues the commands that clear the
  // field and its error.
  if (vuiaccess_is_visible(access) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_access_hide, 0);
  }
  return vuiaccess_close(access);
}

int32_t internal_mankprt_ui_error_close(mankprt manager) {
  const vuierror error = mankprt_get_error(manager);
  if (vuierror_is_visible(error) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_error_hide, 0);
  }
  // The only one of the three closing operations here that raises a cause itself. The hide command
  // may already be queued when the close fails.
  if (vuierror_close(error) == 0) return raise_cause(manager, mankprt_cause_error_close);
  return 1;
}
