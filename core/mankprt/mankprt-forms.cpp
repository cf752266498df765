// The entry window, the source viewer and the external link in the manager: models, bookkeeping,
// events, pops, and the operations the site events and the closing sequence call.
#include "entry/entry.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "setdata/setdata.h"
#include "xbutton/xbutton.h"

namespace {

using internal_mankprt_frame::event_frame;
using internal_mankprt_frame::hand_out;
using internal_mankprt_frame::local_failure;
using internal_mankprt_frame::pop_frame;
using internal_mankprt_frame::raise_cause;

// The group lands in the millions and the operation in the thousands, so mankprt_code_of(3, 1, 6)
// gives 3001006. The number of a local failure is counted on from such a base, which keeps
// failures apart from the check codes below it.
constexpr uint32_t base_of(uint32_t group, uint32_t operation) {
  return mankprt_code_of(group, operation, mankprt_form_base_nnn);
}

// The common course of the three events: the checks, the event recorded as the cycle's, the own
// work unless the controller is shutting down (its failure, its own check included, empties the
// three queues), then the tick and, while shutting down, the all-closed check.
template <typename Work>
int32_t form_event(mankprt manager, const void* record, uint32_t event_id, uint32_t expected_id,
                   uint32_t group, uint32_t operation, Work work, uint32_t* code) {
  // The work receives two starting points: the code with NNN 0, to which it adds the number of its
  // own check, and the base, from which its local failures are counted.
  return event_frame(manager, record, event_id, expected_id, mankprt_code_of(group, operation, 0),
                     base_of(group, operation), work, code);
}

// The common course of a pop: the checks; the pop's own work, which may fail with a local code and
// then leaves the command in its queue; the command taken and its id written.
template <typename Work>
int32_t form_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t group,
                 uint32_t operation, Work work, uint32_t* code) {
  // The work of a pop receives just the base, since a pop has no check of its own beyond those of
  // the frame.
  return pop_frame(manager, record, command, mankprt_code_of(group, operation, 0),
                   base_of(group, operation), false, work, code);
}

// The button and the entry window number the natures separately, so the value has to be translated
// and not passed through. A value without a counterpart becomes none and does not stop the bind.
int32_t nature_of_button(int32_t nature) {
  switch (nature) {
    case xbutton_nature_static: return vuientry_nature_static;
    case xbutton_nature_dynamic: return vuientry_nature_dynamic;
    case xbutton_nature_embedded: return vuientry_nature_embedded;
    default: return vuientry_nature_none;
  }
}

// Translates the model's scheme into the number that the launch pop hands out. Any scheme other
// than the three named gives 4000, so an unfamiliar scheme does not make the pop fail.
int32_t api_scheme(int32_t scheme) {
  switch (scheme) {
    case vacextlink_scheme_http: return 4001;
    case vacextlink_scheme_https: return 4002;
    case vacextlink_scheme_mailto: return 4003;
    default: return 4000;
  }
}

}  // namespace

// ---- Models in the manager's life ------------------------------------------------------------------

int32_t internal_mankprt_forms_create(mankprt_form_models* models) {
  *models = {0, 0, -1, 0, 0, 0};
  // Each model is created only when the one before it exists, so the last handle alone tells
  // whether all three were made. If the viewer fails, the link is not attempted, extlink stays 0,
  // and the destroy below releases just the entry window.
  models->entry = vuientry_object_create();
  models->viewsource = models->entry != 0 ? vuiviewsource_object_create() : 0;
  models->extlink = models->viewsource != 0 ? vacextlink_object_create() : 0;
  if (models->extlink == 0) {
    internal_mankprt_forms_destroy(models);
    return 0;
  }
  return 1;
}

// Also cleans up after a creation that stopped halfway, hence the test of each handle. The record
// goes back to its initial state with zero handles, so a second call finds nothing to destroy.
void internal_mankprt_forms_destroy(mankprt_form_models* models) {
  if (models->entry != 0) vuientry_object_destroy(models->entry);
  if (models->viewsource != 0) vuiviewsource_object_destroy(models->viewsource);
  if (models->extlink != 0) vacextlink_object_destroy(models->extlink);
  *models = {0, 0, -1, 0, 0, 0};
}

// Forgets which site and button the windows belong to, then clears the models. A failure is
// remembered but does not end the run, so the remaining models are still cleared. A button index
// of -1 means that no form is bound.
int32_t internal_mankprt_forms_clear(mankprt_form_models* models) {
  models->entry_site = 0;
  models->entry_button = -1;
  models->viewsource_site = 0;
  int32_t ok = 1;
  if (vuientry_clear(models->entry) == 0) ok = 0;
  if (vuiviewsource_clear(models->viewsource) == 0) ok = 0;
  if (vacextlink_clear(models->extlink) == 0) ok = 0;
  return ok;
}

// Gives the entry window and the viewer their UI texts; the external link takes none. The first
// failure ends the start with the cause of that window, so the viewer is not initialised when the
// entry window fails.
int32_t internal_mankprt_forms_start(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  const kpuit uit = mankprt_get_uit(manager);
  if (vuientry_init(models->entry, uit) == 0) return raise_cause(manager, mankprt_cause_entry_init);
  if (vuiviewsource_init(models->viewsource, uit) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_init);
  }
  return 1;
}

// Each model takes its new labels before its command is queued, because the update_language pop
// reads the labels from the model when it is taken. If the viewer fails, the entry window's
// command is already in the queue.
int32_t internal_mankprt_forms_run(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  if (vuientry_update_language(models->entry) == 0) {
    return raise_cause(manager, mankprt_cause_entry_language);
  }
  internal_mankprt_command_push(manager, mankprt_command_entry_update_language, 0);
  if (vuiviewsource_update_language(models->viewsource) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_language);
  }
  internal_mankprt_command_push(manager, mankprt_command_viewsource_update_language, 0);
  return 1;
}

// Answers 0 when the manager has no models. The pops call this before their frame has checked the
// manager, so a bad handle has to pass through here without being dereferenced.
vuientry mankprt_get_entry(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->entry : 0;
}

vuiviewsource mankprt_get_viewsource(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->viewsource : 0;
}

vacextlink mankprt_get_extlink(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->extlink : 0;
}

// The site whose form the entry window holds, 0 when none is bound. It remains set while the
// window is merely hidden and goes back to 0 when the reset command is taken.
uint32_t mankprt_get_entry_site(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->entry_site : 0;
}

// Answers -1 for a bad manager as well as for an unbound form, so a caller cannot tell the two
// apart from this value.
int32_t mankprt_get_entry_button(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->entry_button : -1;
}

// The site is set by a successful fill and zeroed by the close event. The hide pop leaves it
// alone, so a value other than 0 does not prove that the viewer is on screen.
uint32_t mankprt_get_viewsource_site(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  return models != nullptr ? models->viewsource_site : 0;
}

// ---- Entry window ------------------------------------------------------------------------------------

int32_t mankprt_ui_entry_event_submit_report(mankprt manager,
                                             const mankprt_entry_submit_event* record,
                                             uint32_t* code) {
  // A null record is passed on with event id 0, so nothing is dereferenced before the frame sees
  // the pointer. The work itself reads the record untested and therefore depends on the frame's
  // checks having run first.
  return form_event(
      manager, record, record != nullptr ? record->event_id : 0, mankprt_event_entry_submit,
      mankprt_group_entry, mankprt_op_entry_submit,
      [&](uint32_t prefix, uint32_t base) {
        const mankprt_form_models* models = internal_mankprt_forms_of(manager);
        // The submitted value must come from the site that the form is bound to at this moment. If
        // the window has since been bound to another site, the event is refused before the entry
        // is touched, and the newer form keeps its value.
        if (record->handle_site != models->entry_site) {
          *code = prefix + mankprt_form_check_own;
          return 0;
        }
        const uint32_t entry = vuientry_get_entry_read_write(models->entry);
        if (entry == 0) return local_failure(base, 201, code);
        // Text and concealed text alike; the maximum length is the shell's to keep.
        if (entry_set_text_value(entry, record->value) == 0) return local_failure(base, 203, code);
        // Reading the file information here makes the event fail with 205 before any slide is
        // requested, when the model cannot supply it.
        vuientry_file_info info{};
        if (vuientry_get_file_info(models->entry, &info) == 0) return local_failure(base, 205, code);
        // The typed value is already in the model when the slide is requested, and the reset is
        // queued only afterwards. A failed request leaves the window and the value as they are.
        // The callee gets base and code, so its answer is passed on without writing another code.
        if (internal_mankprt_ui_entry_request_slide(manager, record->handle_site, base, code) == 0) {
          return 0;
        }
        // The hide goes in before the reset, so the window disappears before its field is emptied.
        // The site and button stay bound until the reset command is taken, not just until it is
        // queued.
        internal_mankprt_command_push(manager, mankprt_command_entry_hide, 0);
        internal_mankprt_command_push(manager, mankprt_command_entry_reset, 0);
        return 1;
      },
      code);
}

int32_t mankprt_ui_entry_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                             uint32_t* code) {
  return form_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_entry_cancel,
      mankprt_group_entry, mankprt_op_entry_cancel,
      [&](uint32_t prefix, uint32_t) {
        // The model's visibility changes when a show or hide command is taken, not when it is
        // queued. A cancel that arrives while the first show is still waiting is therefore
        // refused.
        if (vuientry_is_visible(mankprt_get_entry(manager)) == 0) {
          *code = prefix + mankprt_form_check_own;
          return 0;
        }
        // Nothing is copied from the window on a cancel, and the reset drops whatever value the
        // model's entry holds.
        internal_mankprt_command_push(manager, mankprt_command_entry_hide, 0);
        internal_mankprt_command_push(manager, mankprt_command_entry_reset, 0);
        return 1;
      },
      code);
}

int32_t mankprt_ui_entry_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring labels[vuientry_label_count],
                                                     uint32_t* code) {
  const vuientry entry = mankprt_get_entry(manager);
  return form_pop(
      manager, record, mankprt_command_entry_update_language, mankprt_group_entry,
      mankprt_op_entry_update_language,
      [&](uint32_t base) {
        // The caller tells the labels apart by position alone, so the order here is part of the
        // contract with the window. The 201 passed to hand_out is the first number for its local
        // failures.
        const ustring sources[vuientry_label_count] = {
            vuientry_get_previous_label(entry),        vuientry_get_next_label(entry),
            vuientry_get_reset_label(entry),           vuientry_get_continue_label(entry),
            vuientry_get_submit_button_label(entry),   vuientry_get_cancel_button_label(entry),
            vuientry_get_notice_mandatory_label(entry), vuientry_get_notice_optional_label(entry),
            vuientry_get_notice_none_label(entry)};
        return hand_out(sources, labels, vuientry_label_count, 201, base, code);
      },
      code);
}

int32_t mankprt_ui_entry_command_update_entry_pop(mankprt manager, uint32_t* record,
                                                  mankprt_entry_field_out* out, uint32_t* code) {
  const vuientry model = mankprt_get_entry(manager);
  return form_pop(
      manager, record, mankprt_command_entry_update_entry, mankprt_group_entry,
      mankprt_op_entry_update_entry,
      [&](uint32_t base) {
        // A missing output record and a missing title share failure 201. The output is emptied
        // first and filled in one step at the end, so a failed pop leaves no half-filled record
        // behind.
        if (out == nullptr) return local_failure(base, 201, code);
        *out = {};
        const ustring title = vuientry_get_title(model);
        if (title == 0) return local_failure(base, 201, code);
        const uint32_t entry = vuientry_get_entry_read_only(model);
        if (entry == 0) return local_failure(base, 202, code);
        const ustring key = entry_get_common_data_key_ref(entry);
        if (key == 0) return local_failure(base, 203, code);
        // The kind decides which parts of the field exist. With a maximum of 20, a text field
        // gives its preset, concealed 0 and maximum 20; a concealed one gives preset 0, concealed
        // 1 and maximum 20. Neither branch accepts another kind, which ends in failure 208.
        int32_t kind = 0;
        if (entry_get_common_data(entry, 0, &kind) == 0) return local_failure(base, 204, code);
        int32_t maximum = 0;
        ustring preset = 0;
        int32_t concealed = 0;
        if (kind == entry_kind_text) {
          if (entry_get_text_data(entry, &maximum, 0, 0) == 0) return local_failure(base, 205, code);
          preset = entry_get_text_data_preset_ref(entry);
          // A text field without a preset object is refused, so a preset of 0 in the output marks
          // a concealed field and not a missing preset.
          if (preset == 0) return local_failure(base, 206, code);
        } else if (kind == entry_kind_concealed_text) {
          if (entry_get_concealed_text_data(entry, &maximum, 0) == 0) {
            return local_failure(base, 207, code);
          }
          concealed = 1;
        } else {
          return local_failure(base, 208, code);
        }
        *out = {mankprt_get_entry_site(manager), title, key, preset, concealed, maximum};
        return 1;
      },
      code);
}

// This is where a form really ends: taking the command empties the value and releases the site and
// button. A later bind of the same button then copies its data afresh instead of bringing the old
// window back.
int32_t mankprt_ui_entry_command_reset_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return form_pop(
      manager, record, mankprt_command_entry_reset, mankprt_group_entry, mankprt_op_entry_reset,
      [&](uint32_t base) {
        mankprt_form_models* models = internal_mankprt_forms_of(manager);
        // The value is emptied before the binding is released, so a failure keeps the binding and
        // agrees with the command that stays in its queue.
        if (vuientry_reset_entry_value(models->entry) == 0) return local_failure(base, 201, code);
        models->entry_site = 0;
        models->entry_button = -1;
        return 1;
      },
      code);
}

namespace {

// Show and hide differ only in the command, the operation index and the flag. Setting the flag
// inside the work ties the model's visibility to the moment the window takes the command.
int32_t entry_visibility_pop(mankprt manager, uint32_t* record, uint32_t command,
                             uint32_t operation, int32_t visible, uint32_t* code) {
  return form_pop(
      manager, record, command, mankprt_group_entry, operation,
      [&](uint32_t base) {
        return vuientry_set_visibility(mankprt_get_entry(manager), visible) != 0
                   ? 1
                   : local_failure(base, 201, code);
      },
      code);
}

}  // namespace

int32_t mankprt_ui_entry_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return entry_visibility_pop(manager, record, mankprt_command_entry_show, mankprt_op_entry_show, 1,
                              code);
}

int32_t mankprt_ui_entry_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return entry_visibility_pop(manager, record, mankprt_command_entry_hide, mankprt_op_entry_hide, 0,
                              code);
}

// Prepares the entry window for a button of a site: the binding is noted, the title, entry and
// file information are copied into the model, and the window is told to refresh and appear. The
// button is read only when the form is a different one.
int32_t internal_mankprt_ui_entry_bind(mankprt manager, uint32_t handle_site, int32_t button_index,
                                       ustring preferred_form, uint32_t button) {
  mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  // Site 0 is excluded because it equals the unbound state. With site 7 and button 2 bound, a call
  // for 7 and 2 queues just a show, while a call for 7 and 3 goes on and replaces the contents.
  if (handle_site != 0 && models->entry_site == handle_site &&
      models->entry_button == button_index) {
    // The same form again: the window comes back with what the user typed so far.
    return internal_mankprt_command_push(manager, mankprt_command_entry_show, 0);
  }
  models->entry_site = handle_site;
  models->entry_button = button_index;
  // The chain below stops at the first step that fails and keeps its cause. All outcomes then meet
  // at one place, where the temporary set is destroyed before anything is returned.
  uint32_t cause = 0;
  xbutton_data data{};
  uint32_t empty_set = 0;
  if (ustring_object_is(preferred_form) == 0) {
    cause = mankprt_cause_entry_no_address;
  } else if (vuientry_set_title(models->entry, preferred_form) == 0) {
    cause = mankprt_cause_entry_title;
  } else if (xbutton_get_data(button, &data) == 0 || entry_object_is(data.entry) == 0) {
    cause = mankprt_cause_entry_no_entry;
  } else if (entry_full_copy(vuientry_get_entry_read_write(models->entry), data.entry) == 0) {
    cause = mankprt_cause_entry_copy;
  } else {
    uint32_t fields = data.file_fields;
    // A button without file fields gets an empty set, since the model is to receive a set in
    // either case. The set belongs to this function and is destroyed below whatever happens, so it
    // must not be relied on after the call.
    if (fields == 0) {
      empty_set = setdata_object_create();
      fields = empty_set;
    }
    const vuientry_file_info info{data.file_name, nature_of_button(data.nature), data.cache, fields};
    // If the empty set could not be created, fields is still 0, and this reports the same cause as
    // a refusal by the model.
    if (fields == 0 || vuientry_set_file_info(models->entry, &info) == 0) {
      cause = mankprt_cause_entry_file_info;
    }
  }
  if (empty_set != 0) setdata_object_destroy(empty_set);
  // Two causes are raised in order: first the step that failed, then the general one for the bind,
  // whose answer goes to the caller.
  if (cause != 0) {
    raise_cause(manager, cause);
    return raise_cause(manager, mankprt_cause_entry_bind);
  }
  // The refresh is queued ahead of the show, so the window has the new field before it appears.
  internal_mankprt_command_push(manager, mankprt_command_entry_update_entry, 0);
  internal_mankprt_command_push(manager, mankprt_command_entry_show, 0);
  return 1;
}

// Ends the form whether or not it is on screen. The reset is queued even for a hidden window,
// because hiding alone leaves the typed value and the binding in place.
int32_t internal_mankprt_ui_entry_hide_and_reset(mankprt manager) {
  const vuientry entry = mankprt_get_entry(manager);
  if (entry == 0) return 0;
  if (vuientry_is_visible(entry) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_entry_hide, 0);
  }
  return internal_mankprt_command_push(manager, mankprt_command_entry_reset, 0);
}

// Brings back a form that is still bound but hidden. Without a bound site there is nothing to
// bring back, and the call succeeds without queuing anything.
int32_t internal_mankprt_ui_entry_show_all(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  if (models->entry_site != 0 && vuientry_is_visible(models->entry) == 0) {
    internal_mankprt_command_push(manager, mankprt_command_entry_show, 0);
  }
  return 1;
}

// The counterpart of show_all: it queues no reset, so the binding and the value survive and the
// same form can be shown again later.
int32_t internal_mankprt_ui_entry_hide_all(mankprt manager) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  if (models->entry_site != 0 && vuientry_is_visible(models->entry) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_entry_hide, 0);
  }
  return 1;
}


// ---- Source viewer -------------------------------------------------------------------------------------

int32_t mankprt_ui_viewsource_event_close_report(mankprt manager, const uint32_t* event_id,
                                                 uint32_t* code) {
  return form_event(
      manager, event_id, event_id != nullptr ? *event_id : 0, mankprt_event_viewsource_close,
      mankprt_group_viewsource, mankprt_op_viewsource_close,
      [&](uint32_t prefix, uint32_t) {
        mankprt_form_models* models = internal_mankprt_forms_of(manager);
        // Closing is accepted only while the model counts the viewer as visible, which starts when
        // its show command has been taken.
        if (vuiviewsource_is_visible(models->viewsource) == 0) {
          *code = prefix + mankprt_form_check_own;
          return 0;
        }
        // The site is released at once, without waiting for the hide to be taken. If that site
        // closes in the meantime, its closing step no longer matches and queues no second hide.
        models->viewsource_site = 0;
        return internal_mankprt_command_push(manager, mankprt_command_viewsource_hide, 0);
      },
      code);
}

int32_t mankprt_ui_viewsource_command_update_language_pop(
    mankprt manager, uint32_t* record, ustring labels[vuiviewsource_label_count], uint32_t* code) {
  const vuiviewsource viewer = mankprt_get_viewsource(manager);
  return form_pop(
      manager, record, mankprt_command_viewsource_update_language, mankprt_group_viewsource,
      mankprt_op_viewsource_update_language,
      [&](uint32_t base) {
        // As with the entry window, the position in the array is all that identifies a label.
        const ustring sources[vuiviewsource_label_count] = {
            vuiviewsource_get_title_label(viewer), vuiviewsource_get_kestrin_address_label(viewer),
            vuiviewsource_get_source_filename_label(viewer), vuiviewsource_get_line_label(viewer),
            vuiviewsource_get_column_label(viewer), vuiviewsource_get_close_button_label(viewer)};
        return hand_out(sources, labels, vuiviewsource_label_count, 201, base, code);
      },
      code);
}

int32_t mankprt_ui_viewsource_command_update_viewsource_pop(mankprt manager, uint32_t* record,
                                                            mankprt_viewsource_out* out,
                                                            uint32_t* code) {
  const vuiviewsource viewer = mankprt_get_viewsource(manager);
  return form_pop(
      manager, record, mankprt_command_viewsource_update_viewsource, mankprt_group_viewsource,
      mankprt_op_viewsource_update_viewsource,
      [&](uint32_t base) {
        // The texts and the status must all be present, each with its own failure number, and the
        // output is filled only once they are. Line and column are passed on unchecked.
        if (out == nullptr) return local_failure(base, 201, code);
        *out = {};
        const ustring address = vuiviewsource_get_kestrin_address_value(viewer);
        if (address == 0) return local_failure(base, 201, code);
        const ustring file_name = vuiviewsource_get_source_filename_value(viewer);
        if (file_name == 0) return local_failure(base, 202, code);
        const ustring content = vuiviewsource_get_source_content(viewer);
        if (content == 0) return local_failure(base, 203, code);
        const int32_t status = vuiviewsource_get_status_code(viewer);
        // The status none is what the model reports when it has no usable status, so the pop fails
        // here instead of handing it to the window.
        if (status == vuiviewsource_status_none) return local_failure(base, 204, code);
        const ustring message = vuiviewsource_get_status_message(viewer);
        if (message == 0) return local_failure(base, 205, code);
        *out = {address,
                file_name,
                content,
                status,
                message,
                vuiviewsource_get_line_value(viewer),
                vuiviewsource_get_column_value(viewer)};
        return 1;
      },
      code);
}

namespace {

// Only the visibility changes here; after a hide, the contents and the recorded site stay in the
// model.
int32_t viewsource_visibility_pop(mankprt manager, uint32_t* record, uint32_t command,
                                  uint32_t operation, int32_t visible, uint32_t* code) {
  return form_pop(
      manager, record, command, mankprt_group_viewsource, operation,
      [&](uint32_t base) {
        return vuiviewsource_set_visibility(mankprt_get_viewsource(manager), visible) != 0
                   ? 1
                   : local_failure(base, 201, code);
      },
      code);
}

}  // namespace

int32_t mankprt_ui_viewsource_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return viewsource_visibility_pop(manager, record, mankprt_command_viewsource_show,
                                   mankprt_op_viewsource_show, 1, code);
}

int32_t mankprt_ui_viewsource_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  return viewsource_visibility_pop(manager, record, mankprt_command_viewsource_hide,
                                   mankprt_op_viewsource_hide, 0, code);
}

// Loads a site's source into the viewer and queues its display. The model is changed at once while
// the window follows through the queue, so the commands are queued only after the last value is
// accepted. The first value refused ends the fill with its own cause.
int32_t internal_mankprt_ui_viewsource_fill(mankprt manager, uint32_t handle_site,
                                            const mankprt_viewsource_source* source) {
  mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr || source == nullptr) return 0;
  const vuiviewsource viewer = models->viewsource;
  // A visible viewer is hidden first, so the queue reads hide, update, show and the window does
  // not change its contents in view. This hide is already queued if a later step fails.
  if (vuiviewsource_is_visible(viewer) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_viewsource_hide, handle_site);
  }
  if (vuiviewsource_set_kestrin_address_value(viewer, source->address) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_address);
  }
  if (vuiviewsource_set_source_filename_value(viewer, source->file_name) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_file_name);
  }
  if (vuiviewsource_set_line_col_values(viewer, source->line, source->column) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_position);
  }
  if (vuiviewsource_set_source_content(viewer, source->content) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_content);
  }
  // A site whose source has no valid status gives 100, which the model refuses.
  const int32_t status = source->status >= 1 && source->status <= 6 ? source->status + 100
                                                                    : vuiviewsource_status_none;
  // A status of 3 arrives here as 103, while 0 or 7 arrives as none. The refusal then ends the
  // fill before the site is recorded or the update and show are queued.
  if (vuiviewsource_set_status_code(viewer, status) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_status);
  }
  if (vuiviewsource_set_status_message(viewer, source->status_message) == 0) {
    return raise_cause(manager, mankprt_cause_viewsource_message);
  }
  // The viewer is assigned to the site only after all values are in the model; a failed fill
  // leaves the earlier site recorded.
  models->viewsource_site = handle_site;
  internal_mankprt_command_push(manager, mankprt_command_viewsource_update_viewsource, handle_site);
  internal_mankprt_command_push(manager, mankprt_command_viewsource_show, handle_site);
  return 1;
}

// Hides the viewer when the site it belongs to goes away. The visibility has to be tested as well,
// because the site stays recorded after a plain hide. Another site, or handle 0, leaves the viewer
// untouched and still counts as success.
int32_t internal_mankprt_ui_viewsource_site_closing(mankprt manager, uint32_t handle_site) {
  const mankprt_form_models* models = internal_mankprt_forms_of(manager);
  if (models == nullptr) return 0;
  if (handle_site != 0 && models->viewsource_site == handle_site &&
      vuiviewsource_is_visible(models->viewsource) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_viewsource_hide, handle_site);
  }
  return 1;
}

// ---- External link -------------------------------------------------------------------------------------

int32_t mankprt_ac_extlink_command_launch_way_out_pop(mankprt manager, uint32_t* record,
                                                      ustring* uri, int32_t* scheme,
                                                      uint32_t* code) {
  const vacextlink model = mankprt_get_extlink(manager);
  return form_pop(
      manager, record, mankprt_command_extlink_launch_way_out, mankprt_group_extlink,
      mankprt_op_extlink_launch_way_out,
      [&](uint32_t base) {
        // Missing output pointers, no URI object and an empty URI all give failure 201. The
        // outputs are written only after these tests, and the URI handed out is the object the
        // model holds, not a copy made here.
        const ustring held = vacextlink_get_uri(model);
        if (uri == nullptr || scheme == nullptr || held == 0 || ustring_is_empty(held) != 0) {
          return local_failure(base, 201, code);
        }
        *uri = held;
        *scheme = api_scheme(vacextlink_get_uri_scheme(model));
        return 1;
      },
      code);
}

// The link is stored before its launch is queued, because the command carries no URI and the pop
// reads it from the model. The scheme is in the model's numbering here; it becomes a number from
// 4000 to 4003 only in the pop.
int32_t internal_mankprt_ac_extlink_set_way_out(mankprt manager, ustring uri, int32_t scheme) {
  if (vacextlink_set_way_out(mankprt_get_extlink(manager), uri, scheme) == 0) {
    return raise_cause(manager, mankprt_cause_extlink_way_out);
  }
  return internal_mankprt_command_push(manager, mankprt_command_extlink_launch_way_out, 0);
}

// ---- Closing operations --------------------------------------------------------------------------------

int32_t internal_mankprt_ui_entry_hide(mankprt manager) {
  const vuientry entry = mankprt_get_entry(manager);
  if (entry == 0) return 0;
  // Unlike hide_and_reset, this leaves the binding and the typed value alone, and unlike hide_all
  // it does not ask whether a site is bound. An already hidden window queues nothing.
  if (vuientry_is_visible(entry) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_entry_hide, 0);
  }
  return 1;
}

// Goes by visibility alone and queues the hide without a site handle. The recorded site is not
// released here, in contrast to the close event.
int32_t internal_mankprt_ui_viewsource_hide(mankprt manager) {
  const vuiviewsource viewer = mankprt_get_viewsource(manager);
  if (viewer == 0) return 0;
  if (vuiviewsource_is_visible(viewer) != 0) {
    internal_mankprt_command_push(manager, mankprt_command_viewsource_hide, 0);
  }
  return 1;
}
