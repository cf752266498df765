// The run event's work (root folders, font pack, pictures, labels, the demo addresses, the lists and
// the pastille), the GUI information applied at a new scale, and the controller events that take an
// address or send the player into the background.
#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "nlist/nlist.h"
#include "packfile/packfile.h"
#include "platform/platform.h"
#include "srvrootpaths/srvrootpaths.h"

namespace {

using internal_mankprt_frame::local_failure;
using internal_mankprt_frame::raise_cause;
using internal_mankprt_frame::shutting_down;

constexpr uint32_t folder_capacity = 1024;

constexpr uint32_t label_fonts_missing = 507;
constexpr uint32_t label_fonts_corrupt = 508;
constexpr uint32_t label_fonts_technical = 509;

constexpr uint32_t cause_about_image = 315;
constexpr uint32_t cause_about_language = 318;
constexpr uint32_t cause_about_update_image = 319;
constexpr uint32_t cause_access_language = 321;
constexpr uint32_t cause_error_language = 336;
constexpr uint32_t cause_label_text = 337;
constexpr uint32_t cause_label_missing = 339;

uint32_t text_length(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The resource folder in slot 0, the output folder in slots 1 and 2, its "config" folder (made
// when missing, for its owner only: it holds the browsing history) in slots 3 and 4. 0, or the
// local code of the failing step.
uint32_t set_up_root_folders() {
  char resources[folder_capacity] = {};
  char output[folder_capacity] = {};
  char config[folder_capacity] = {};
  buffer_record resources_buffer{folder_capacity, resources};
  buffer_record output_buffer{folder_capacity, output};
  if (platform_helper_get_resdir(&resources_buffer) == 0) return mankprt_code_resdir;
  if (platform_helper_get_outdir(&output_buffer) == 0) return mankprt_code_outdir;
  srvrootpaths_paths first{};
  first.path[0] = resources;
  first.path[1] = output;
  first.path[2] = output;
  if (srvrootpaths_setup(&first) == 0) return mankprt_code_first_setup;
  const uint32_t length = text_length(output);
  const buffer_record folder{length, output};
  const callfile_path path = callfile_path_create_root_dir(&folder, 0);
  if (path == nullptr) return mankprt_code_outdir_unusable;
  const bool ready = callfile_path_is_dir(path, "config") == 1 ||
                     callfile_path_make_private_dir(path, "config") == 1;
  callfile_path_destroy(path);
  // The output folder already ends with the separator; the helper's values stay under 512
  // characters, so the joined text fits.
  constexpr char config_name[] = "config";
  if (!ready || length + sizeof(config_name) > folder_capacity) return mankprt_code_config_folder;
  callmem_copy(config, output, length);
  callmem_copy(config + length, config_name, sizeof(config_name));
  srvrootpaths_paths second{};
  second.path[3] = config;
  second.path[4] = config;
  if (srvrootpaths_setup(&second) == 0) return mankprt_code_second_setup;
  return 0;
}

// A pack that is missing, damaged or unreadable is shown as a shutdown error; the run goes on.
int32_t check_font_pack(mankprt manager) {
  int32_t result = 0;
  if (packfile_check_font_file_integrity(&result) == 1) return 1;
  const uint32_t label = result == packfile_check_no_resource_folder ||
                                 result == packfile_check_cannot_open
                             ? label_fonts_missing
                         : result == packfile_check_mismatch ? label_fonts_corrupt
                                                             : label_fonts_technical;
  const ustring text = ustring_object_create();
  const ustring pattern = ustring_object_create();
  const ustring number = ustring_object_create();
  int32_t ok = 1;
  if (text == 0 || pattern == 0 || number == 0) {
    ok = raise_cause(manager, cause_label_text);
  } else if (kpuit_get_label_text_value(mankprt_get_uit(manager), label, text) == 0) {
    ok = raise_cause(manager, cause_label_missing);
  } else if (label == label_fonts_technical &&
             (ustring_from_string(pattern, "{%code%}", 0) == 0 ||
              ustring_from_int32(number, result, 0) == 0 ||
              ustring_find_and_replace(text, pattern, number) == 0)) {
    ok = raise_cause(manager, cause_label_text);
  } else {
    ok = internal_mankprt_ui_error_raise_text(manager, text, 0, 1);
  }
  if (text != 0) ustring_object_destroy(text);
  if (pattern != 0) ustring_object_destroy(pattern);
  if (number != 0) ustring_object_destroy(number);
  return ok;
}

// The run's steps after the root folders and the font pack, in their order.
int32_t run_steps(mankprt manager, const mankprt_gui_information* gui) {
  if (internal_mankprt_gui_information_apply(manager, gui, 0) == 0) return 0;
  if (vuiabout_update_language(mankprt_get_about(manager)) == 0) {
    return raise_cause(manager, cause_about_language);
  }
  internal_mankprt_command_push(manager, mankprt_command_about_update_language, 0);
  internal_mankprt_command_push(manager, mankprt_command_about_update_image, 0);
  if (vuiaccess_update_language(mankprt_get_access(manager)) == 0) {
    return raise_cause(manager, cause_access_language);
  }
  internal_mankprt_command_push(manager, mankprt_command_access_update_language, 0);
  if (internal_mankprt_sites_run(manager) == 0) return 0;
  if (internal_mankprt_demo_read(manager) == 0) return 0;
  internal_mankprt_command_push(manager, mankprt_command_sites_update_language, 0);
  if (vuierror_update_language(mankprt_get_error(manager)) == 0) {
    return raise_cause(manager, cause_error_language);
  }
  internal_mankprt_command_push(manager, mankprt_command_error_update_language, 0);
  if (internal_mankprt_ui_pastille_relabel(manager) == 0) return 0;
  if (internal_mankprt_forms_run(manager) == 0) return 0;
  if (internal_mankprt_ui_lists_run(manager) == 0) return 0;
  return internal_mankprt_ui_pastille_open_at_run(manager);
}

}  // namespace

int32_t internal_mankprt_controller_run(mankprt manager, const mankprt_gui_information* gui,
                                        uint32_t* code) {
  if (code == nullptr || gui == nullptr) return 0;
  const uint32_t folders = set_up_root_folders();
  if (folders != 0) {
    *code = folders;
    return 0;
  }
  if (check_font_pack(manager) == 0 || run_steps(manager, gui) == 0) {
    internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), mankprt_base_run, code);
    return 0;
  }
  return 1;
}

int32_t internal_mankprt_gui_information_apply(mankprt manager, const mankprt_gui_information* gui,
                                               int32_t previous_scale) {
  if (internal_mankprt_gui_information_store(manager, gui) == 0) return 0;
  const int32_t scale = gui->screens[0].scale;
  if (scale == previous_scale) return 1;
  if (internal_mankprt_ui_pastille_apply_scale(manager, scale) == 0) return 0;
  if (vuiabout_update_image(mankprt_get_about(manager), scale) == 0) {
    raise_cause(manager, cause_about_update_image);
    return raise_cause(manager, cause_about_image);
  }
  internal_mankprt_command_push(manager, mankprt_command_about_update_image, 0);
  internal_mankprt_command_push(manager, mankprt_command_sites_update_resource_images, 0);
  return 1;
}

// ---- Addresses handed in by the shell ------------------------------------------------------------------

int32_t mankprt_controller_event_open_ltk_report(mankprt manager,
                                                 const mankprt_address_event* record,
                                                 uint32_t* code) {
  if (internal_mankprt_event_check(manager, record, record != nullptr ? record->event_id : 0,
                                   mankprt_event_open_ltk, 2008000, code) == 0) {
    return 0;
  }
  internal_mankprt_set_current_event(manager, mankprt_event_open_ltk);
  constexpr uint32_t base = mankprt_base_open_ltk;
  if (!shutting_down(manager)) {
    // The address is not opened: it is typed into the access window for the user to confirm.
    const vuiaccess access = mankprt_get_access(manager);
    if (vuiaccess_is_visible(access) == 0) {
      internal_mankprt_command_push(manager, mankprt_command_access_show, 0);
    }
    if (nlist_int32_object_is(record->code_points) == 0) return local_failure(base, 201, code);
    // The handed-in address replaces what a refused OK left: its error goes too, before the address
    // arrives, so that the window is laid out again without the error line.
    if (vuiaccess_get_error_label(access) != 0) {
      if (vuiaccess_reset_input_address_value(access) == 0) return local_failure(base, 203, code);
      internal_mankprt_command_push(manager, mankprt_command_access_reset_error, 0);
    }
    if (vuiaccess_set_input_address_value(access, record->code_points) == 0) {
      return local_failure(base, 202, code);
    }
    internal_mankprt_command_push(manager, mankprt_command_access_reset_address, 0);
  }
  return internal_mankprt_event_finish(manager, base, code);
}

namespace {

// Opens the address when it is valid, else shows why in the error window.
int32_t open_directly(mankprt manager, uint32_t code_points, uint32_t* code) {
  constexpr uint32_t base = mankprt_base_open_directly;
  if (nlist_int32_object_is(code_points) == 0) return local_failure(base, 201, code);
  const uint32_t address = manikap_kestrin_address_object_create();
  if (address == 0) return local_failure(base, 202, code);
  const ustring preferred = ustring_object_create();
  const ustring reference = preferred != 0 ? ustring_object_create() : 0;
  int32_t ok = 1;
  if (preferred == 0) {
    ok = local_failure(base, 203, code);
  } else if (reference == 0) {
    ok = local_failure(base, 204, code);
  } else {
    int32_t label = 0;
    if (internal_mankprt_kestrin_address_is_valid(code_points, address, preferred, reference,
                                                  &label) == 1) {
      ok = internal_mankprt_kestrin_address_do_open(manager, address, reference, preferred, base,
                                                    code);
    } else if (internal_mankprt_ui_error_raise_label(
                   manager, internal_mankprt_refusal_label(label), 0) == 0) {
      ok = local_failure(base, 205, code);
    }
  }
  if (reference != 0) ustring_object_destroy(reference);
  if (preferred != 0) ustring_object_destroy(preferred);
  manikap_kestrin_address_object_destroy(address);
  return ok;
}

}  // namespace

int32_t mankprt_controller_event_open_kestrin_address_directly_report(
    mankprt manager, const mankprt_address_event* record, uint32_t* code) {
  if (internal_mankprt_event_check(manager, record, record != nullptr ? record->event_id : 0,
                                   mankprt_event_open_directly, 2009000, code) == 0) {
    return 0;
  }
  internal_mankprt_set_current_event(manager, mankprt_event_open_directly);
  if (!shutting_down(manager) && open_directly(manager, record->code_points, code) == 0) return 0;
  return internal_mankprt_event_finish(manager, mankprt_base_open_directly, code);
}

// ---- Going into the background ---------------------------------------------------------------------------

int32_t mankprt_controller_event_enter_background_report(mankprt manager, const uint32_t* event_id,
                                                         uint32_t* code) {
  if (internal_mankprt_event_check(manager, event_id, event_id != nullptr ? *event_id : 0,
                                   mankprt_event_enter_background, 2011000, code) == 0) {
    return 0;
  }
  internal_mankprt_set_current_event(manager, mankprt_event_enter_background);
  constexpr uint32_t base = mankprt_base_enter_background;
  if (!shutting_down(manager)) {
    // The lists are saved now: a player sent to the background may be ended without a quit.
    if (vuirecents_data_save(mankprt_get_recents(manager)) == 0) {
      raise_cause(manager, mankprt_cause_recents_save);
      return local_failure(base, 201, code);
    }
    if (vuifavorites_data_save(mankprt_get_favorites(manager)) == 0) {
      raise_cause(manager, mankprt_cause_favorites_save);
      return local_failure(base, 202, code);
    }
  }
  return internal_mankprt_event_finish(manager, base, code);
}
