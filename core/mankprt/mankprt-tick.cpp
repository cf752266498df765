// The tick that ends every event report: the only place where the site tasks meet the window
// models. It freezes the task table, publishes progress, takes the results of ended steps into the
// site models (deep copies, before the task's removal destroys its generator), removes terminated
// tasks and frees their processors, hands free processors to waiting tasks and starts them, frees
// the slots of abandoned sites and runs the timers of the slides.

#include "callout/callout.h"
#include "genknsl/genknsl.h"
#include "genksdl/genksdl.h"
#include "manucsr/manucsr.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"

namespace {

using internal_mankprt_frame::raise_cause;

// Upper limit in milliseconds for the wait after a tick that still has tasks. Step 5 lowers the
// sites timer to it, so a timer that already stands at 25 stays at 25, while one at 500 or at -1
// (none) becomes 40.
constexpr int32_t sites_timer_bound = 40;
constexpr uint32_t fetch_concurrency = 64;
// The two labels are for steps that end as not achieved. A step that ends as failed brings its own
// message, and the label is not used then.
constexpr uint32_t label_lookup_internal = 503;
constexpr uint32_t label_slide_internal = 504;
constexpr int32_t nature_static = 401;
constexpr int32_t request_kind_open = 1;
constexpr int32_t request_kind_next = 3;
constexpr int32_t placement_default = 301;
constexpr int32_t placement_stored = 303;
constexpr int32_t user_size_default = 1000;
constexpr int32_t viewsource_status = 6;

// The raised causes are plain numbers and can't say which task was in hand, so the table index
// goes to the trace before the outer causes are raised.
void trace_index(const char* what, int32_t index) {
  callout_sequence_enter();
  callout_string("internal_mankprt_ui_ksites_tasks_check_advancement - ", 0);
  callout_string(what, 0);
  callout_string(" -index:", 0);
  callout_int32(index, 1);
  callout_sequence_leave();
}

// What the steps of one tick share, looked up once at its start. The sites pointer leads into the
// manager's own record and has been tested against null there, as has the task table, so the
// helpers use both without testing them again.
struct tick_context {
  mankprt manager;
  taskmanager tasks;
  mankprt_site_models* sites;
};

// Step 2: one task's progress.
int32_t take_progress(const tick_context& c, int32_t index) {
  // The answer is 1 also when there is nothing to show; 0 comes only after a cause has been
  // raised, and it ends the whole tick.
  uint32_t handle_site = 0;
  int32_t type = 0;
  int32_t step = 0;
  if (taskmanager_get_task_type_and_step(c.tasks, index, &handle_site, &type, &step) == 0) {
    return raise_cause(c.manager, 407);
  }
  // A task must have a site with a slot. Step 9 keeps a slot as long as a task names its site, so
  // a negative answer here is an error and not a site that has simply gone.
  const int32_t slot = internal_mankprt_site_slot_of(c.manager, handle_site);
  if (slot < 0) return raise_cause(c.manager, 408);
  int32_t progress = 0;
  if (taskmanager_get_animated_task_progression(c.tasks, index, &progress) == 0) {
    return raise_cause(c.manager, 409);
  }
  // An opening task has no window to show a number in: the open command is pushed only when its
  // first slide arrives. Its progress therefore only keeps the lookup animation alive. The hold is
  // dropped at the end of the cycle, so it has to be renewed in each tick.
  if (type == taskmanager_type_open || type == taskmanager_type_other_site) {
    internal_mankprt_lookup_animation_hold(c.manager);
    return 1;
  }
  // Relies on the numbering of the types: any value from button to next counts as a task on a site
  // that is already open.
  if (type < taskmanager_type_button || type > taskmanager_type_next) return raise_cause(c.manager, 411);
  const vuiksite site = c.sites->slots[slot].model;
  // Progress for a site that is no longer displayed, such as a closing one, is passed over without
  // an error.
  if (vuiksite_get_technical_state(site) != vuiksite_state_displayed) return 1;
  const int32_t current = vuiksite_get_progression(site);
  // -1 means that no progress stands in the model; take_slide_result puts it back when a slide
  // arrives. From -1 any value is stored and announced. After that only a change is: with 40
  // stored, another 40 pushes nothing and 55 does.
  if (current == -1 || current != progress) {
    if (vuiksite_set_progression(site, progress) == 0) return raise_cause(c.manager, 410);
    // Key 0, since the command concerns all sites together. The queue drops a repeated command
    // with the same key, so several tasks that advance in one tick lead to a single update.
    internal_mankprt_command_push(c.manager, mankprt_command_sites_update_progress, 0);
  }
  return 1;
}

// The error window for a failed step, from the generator's error record.
int32_t raise_step_error(const tick_context& c, int32_t index, uint32_t cause_record,
                         uint32_t cause_raise, gen_error_info* error) {
  // The caller supplies both cause numbers, so that the raised causes tell which step failed. The
  // error record is handed back filled, because the lookup step goes on to read the restore mark
  // and the address from it.
  if (taskmanager_get_ended_step_task_error(c.tasks, index, error) == 0) {
    return raise_cause(c.manager, cause_record);
  }
  if (internal_mankprt_ui_error_raise_text(c.manager, error->message, error->title, 0) == 0) {
    return raise_cause(c.manager, cause_raise);
  }
  return 1;
}

// A successful lookup: the site takes what the lookup found, its path is opened and the task moves
// on to its slide step on the same processor.
int32_t take_lookup_result(const tick_context& c, int32_t index, uint32_t slot) {
  // Runs in a fixed order: the plain values go into the site first, then its path is opened, then
  // the path texts and the network id are stored, and only then is the input of the slide step
  // built from what the site now holds.
  const vuiksite site = c.sites->slots[slot].model;
  genknsl_result result{};
  if (taskmanager_get_ended_step_task_result(c.tasks, index, &result) == 0) {
    return raise_cause(c.manager, 367);
  }
  if (vuiksite_set_kestrin_network_type(site, result.network_kind) == 0) {
    return raise_cause(c.manager, 368);
  }
  // One array holds both colours: the first begins at index 0, the second at index 3.
  if (vuiksite_set_address_colors(site, result.colours, result.colours + 3) == 0) {
    return raise_cause(c.manager, 369);
  }
  if (vuiksite_set_address_picture(site, result.address_picture) == 0) {
    return raise_cause(c.manager, 370);
  }
  if (vuiksite_set_address_pref_form(site, result.preferred_form) == 0) {
    return raise_cause(c.manager, 371);
  }
  // 301 is the one version accepted. Any other number becomes none and ends with cause 372, before
  // the path is opened.
  const int32_t version =
      result.ksdl_version == 301 ? vuiksite_ksdl_version_3_0 : vuiksite_ksdl_version_none;
  if (version == vuiksite_ksdl_version_none || vuiksite_set_ksdl_version(site, version) == 0) {
    return raise_cause(c.manager, 372);
  }
  // 401 gives UTF-8 and 402 gives UTF-16; anything else becomes none and ends with cause 373. This
  // 401 belongs to the encoding numbers and has nothing to do with nature_static, which happens to
  // have the same value.
  const int32_t encoding = result.ksdl_encoding == 401   ? vuiksite_encoding_utf8
                           : result.ksdl_encoding == 402 ? vuiksite_encoding_utf16
                                                         : vuiksite_encoding_none;
  if (encoding == vuiksite_encoding_none || vuiksite_set_ksdl_encoding(site, encoding) == 0) {
    return raise_cause(c.manager, 373);
  }
  const uint32_t fetcher = vuiksite_get_manucsr_ref(site);
  if (fetcher == 0) return raise_cause(c.manager, 374);
  // At least one directory is needed because the first is opened and validated below, and the
  // upper bound is the size of the paths array. Cause 375 is shared with a path that can't be
  // opened.
  if (result.root_directory_count == 0 || result.root_directory_count > vuiksite_path_count) {
    return raise_cause(c.manager, 375);
  }
  uint32_t code = 0;
  if (manucsr_path_open(fetcher, result.root_directories[0], fetch_concurrency, &code) == 0) {
    return raise_cause(c.manager, 375);
  }
  // The model copies all eight texts: the unused ones are empty texts of our own.
  ustring paths[vuiksite_path_count]{};
  // Receives the network id from the validation below. From here to the clean-up nothing returns
  // early: a failure is kept in ok or cause, so that the texts created here are destroyed on every
  // way out.
  ustring network_id = ustring_object_create();
  int32_t ok = network_id != 0 ? 1 : 0;
  for (uint32_t i = 0; i < vuiksite_path_count; ++i) {
    if (i < result.root_directory_count) {
      // Borrowed from the result and not to be destroyed here. With two directories, entries 0 and
      // 1 belong to the result, and entries 2 to 7 are created here and destroyed after use.
      paths[i] = result.root_directories[i];
    } else {
      paths[i] = ustring_object_create();
      if (paths[i] == 0) ok = 0;
    }
  }
  int32_t cause = 0;
  if (ok == 0 || vuiksite_set_ucsr_path(site, result.root_directory_count, paths) == 0) {
    cause = 376;
  } else {
    ucsr_block_error block_error{};
    // Only the first directory is validated, the same one that was opened. The validation fills
    // network_id, which then goes to the site.
    if (manucsr_validate_path_generic(result.root_directories[0], network_id, &block_error) == 0) {
      cause = 377;
    } else if (vuiksite_set_network_id(site, network_id) == 0) {
      cause = 378;
    }
  }
  // Starts behind the borrowed entries, so that the result's own texts are left alone. The test
  // against 0 covers a text that could not be created.
  for (uint32_t i = result.root_directory_count; i < vuiksite_path_count; ++i) {
    if (paths[i] != 0) ustring_object_destroy(paths[i]);
  }
  if (network_id != 0) ustring_object_destroy(network_id);
  if (cause != 0) return raise_cause(c.manager, static_cast<uint32_t>(cause));
  // No session exists before the first slide. take_slide_result puts the one that comes with the
  // slide in its place.
  if (vuiksite_set_actual_session(site, 0) == 0) return raise_cause(c.manager, 379);
  genksdl_input input{};
  input.path_manager = fetcher;
  input.ui_texts = mankprt_get_uit(c.manager);
  // Read back from the site: the local network_id has already been destroyed at this point.
  input.network_id = vuiksite_get_network_id(site);
  input.slide_file = result.home_slide_file;
  input.nature = nature_static;
  input.cache = 0;
  input.file_fields = 0;
  input.request_kind = request_kind_open;
  input.session_fields = 0;
  input.entry = 0;
  input.encoding = static_cast<uint32_t>(encoding);
  input.ksdl_version = static_cast<uint32_t>(version);
  input.address = vuiksite_get_pref_form_ka(site);
  input.network_name = vuiksite_get_pref_form_nn(site);
  input.site_name = vuiksite_get_pref_form_sn(site);
  input.address_script = internal_mankprt_lc_script(vuiksite_get_lc(site));
  if (taskmanager_task_update(c.tasks, index, &input) == 0) return raise_cause(c.manager, 380);
  return 1;
}

// Step 3 for a lookup step.
int32_t take_lookup_step(const tick_context& c, int32_t index, uint32_t slot, int32_t type) {
  // A step that failed counts as dealt with once its error window is raised and the site has been
  // told. The answer is then 1 and the walk over the other ended steps goes on; 0 means that
  // dealing with it went wrong.
  int32_t status = 0;
  if (taskmanager_get_ended_step_task_status(c.tasks, index, &status) == 0) {
    return raise_cause(c.manager, 359);
  }
  switch (status) {
    case taskmanager_status_failed: {
      gen_error_info error{};
      if (raise_step_error(c, index, 362, 363, &error) == 0) return 0;
      const vuiaccess access = mankprt_get_access(c.manager);
      // The typed address goes back into the input field only if the generator asks for it, the
      // task was a plain open and the access window is not already opened. The command then tells
      // the shell to show the restored value.
      if (error.restore == 1 && type == taskmanager_type_open && vuiaccess_is_opened(access) == 0) {
        if (vuiaccess_set_input_address_value(access, error.address) == 0) {
          raise_cause(c.manager, 322);
          return raise_cause(c.manager, 364);
        }
        internal_mankprt_command_push(c.manager, mankprt_command_access_reset_address, 0);
      }
      if (internal_mankprt_ksite_step_failed(c.manager, slot, index, type) == 0) {
        return raise_cause(c.manager, 365);
      }
      return 1;
    }
    // No error record is read in this case; a fixed label takes the place of the generator's
    // message.
    case taskmanager_status_not_achieved:
      if (internal_mankprt_ui_error_raise_label(c.manager, label_lookup_internal, 1) == 0) {
        return raise_cause(c.manager, 360);
      }
      if (internal_mankprt_ksite_step_failed(c.manager, slot, index, type) == 0) {
        return raise_cause(c.manager, 361);
      }
      return 1;
    case taskmanager_status_succeeded:
      return take_lookup_result(c, index, slot);
    default:
      return raise_cause(c.manager, 381);
  }
}

// The placement, the demo flags and the commands of a site's first slide.
int32_t first_slide(const tick_context& c, uint32_t slot) {
  // Reached only for the types that open a site. It settles where the window goes and how large it
  // is, and pushes the commands afterwards, so that the model is complete by the time they are
  // carried out.
  const vuiksite site = c.sites->slots[slot].model;
  const uint32_t handle_site = c.sites->slots[slot].handle_site;
  const vuifavorites favorites = mankprt_get_favorites(c.manager);
  // The same form of the address serves as the key for the favourites, the demo list and the
  // recently visited list.
  const ustring reference = vuiksite_get_address_ref_form(site);
  if (vuifavorites_site_is_favorite(favorites, reference) == 1) {
    int32_t left = 0;
    int32_t top = 0;
    int32_t screen = -1;
    int32_t size = 0;
    // The favourite mark is set before the saved place is read, and a failure of either raises
    // 463.
    if (vuiksite_set_favorite(site, 1) == 0 ||
        vuifavorites_get_pos_size(favorites, reference, &left, &top, &screen, &size) == 0) {
      return raise_cause(c.manager, 463);
    }
    mankprt_gui_information gui{};
    // Needed for the number of screens. With two screens, a favourite saved on screen 1 gets its
    // stored place back, and one saved on screen 2 is placed like a new window.
    mankprt_controller_get_gui_information(c.manager, &gui);
    // A favourite saved on a screen that is no longer there opens where a new window would.
    if (screen < 0 || static_cast<uint32_t>(screen) >= gui.screen_count) {
      if (vuiksite_set_window_pos_mode(site, placement_default) == 0) {
        return raise_cause(c.manager, 468);
      }
    } else {
      if (vuiksite_set_window_pos_mode(site, placement_stored) == 0) {
        return raise_cause(c.manager, 464);
      }
      const vuiksite_window_pos pos{left, top};
      if (vuiksite_set_window_pos(site, &pos) == 0) return raise_cause(c.manager, 465);
      if (vuiksite_set_screen_id(site, screen) == 0) return raise_cause(c.manager, 466);
      if (vuiksite_set_virtual_desktop_id(site, 0) == 0) return raise_cause(c.manager, 471);
    }
    // The saved size is used in both cases, also when the screen has gone and the saved position
    // is dropped.
    if (vuiksite_set_user_size(site, size) == 0) return raise_cause(c.manager, 467);
  } else {
    if (vuiksite_set_window_pos_mode(site, placement_default) == 0) {
      return raise_cause(c.manager, 468);
    }
    if (vuiksite_set_user_size(site, user_size_default) == 0) return raise_cause(c.manager, 470);
  }
  // A demo address marks the site and may hold its notification; a failed copy leaves the site
  // unmarked.
  internal_mankprt_demo_apply(c.manager, site, reference);
  // All three carry the site's handle as key, so that the same commands for two sites opened in
  // one tick stay separate entries.
  internal_mankprt_command_push(c.manager, mankprt_command_site_open, handle_site);
  internal_mankprt_command_push(c.manager, mankprt_command_site_update_slide, handle_site);
  internal_mankprt_command_push(c.manager, mankprt_command_site_update_properties, handle_site);
  // A site with a notification is opened but gets no show command here, and it isn't entered in
  // the recently visited list either. The hidden sites are dealt with on both ways out.
  if (ustring_is_empty(vuiksite_get_notification(site)) == 0) {
    return internal_mankprt_ksites_show_hidden(c.manager);
  }
  if (internal_mankprt_ui_recents_visited(c.manager, reference, vuiksite_get_pref_form_ka(site)) ==
      0) {
    return raise_cause(c.manager, 473);
  }
  internal_mankprt_command_push(c.manager, mankprt_command_site_show, handle_site);
  return internal_mankprt_ksites_show_hidden(c.manager);
}

// A successful slide step: the slide, its buttons, its reload data and its timer into the model.
int32_t take_slide_result(const tick_context& c, int32_t index, uint32_t slot, int32_t type) {
  // The order matters: the first part still needs the old error mark and the old reload data of
  // the site, which the lines after it overwrite.
  const vuiksite site = c.sites->slots[slot].model;
  genksdl_result result{};
  if (taskmanager_get_ended_step_task_result(c.tasks, index, &result) == 0) {
    return raise_cause(c.manager, 388);
  }
  // Only the step from an ordinary slide to an error slide saves the way back. With slide A
  // followed by two error slides, A is saved at the first; at the second the site is already
  // marked, so going back still leads to A.
  if (result.error_slide == 1 && vuiksite_is_error_slide(site) == 0) {
    if (vuiksite_set_reload_navigation(site, request_kind_open) == 0) {
      return raise_cause(c.manager, 389);
    }
    // Has to come before the reload data is replaced below, otherwise the error slide itself would
    // be saved as the place to go back to.
    if (vuiksite_save_reload_to_goback(site) == 0) return raise_cause(c.manager, 390);
    if (vuiksite_set_refresh_representation_error(site, 1) == 0) {
      return raise_cause(c.manager, 391);
    }
  }
  // The mark may have been set a few lines above or by an earlier step back. It is used up here,
  // so the next slide does not store its details again.
  if (vuiksite_get_refresh_representation_error(site) == 1) {
    // Going back from an error slide marks the details too, but an ordinary slide brings none:
    // there is nothing to store then, and the mark is cleared all the same.
    if (result.details != 0 && vuiksite_set_lead_representation_error(site, result.details) == 0) {
      return raise_cause(c.manager, 392);
    }
    if (vuiksite_set_refresh_representation_error(site, 0) == 0) {
      return raise_cause(c.manager, 393);
    }
  }
  // Set only now, because the test at the top compares the new slide with the old value.
  if (vuiksite_set_error_slide(site, static_cast<int32_t>(result.error_slide)) == 0) {
    return raise_cause(c.manager, 394);
  }
  if (vuiksite_set_reload_navigation(site, static_cast<int32_t>(result.request_kind)) == 0) {
    return raise_cause(c.manager, 395);
  }
  const vuiksite_slide_file file{result.slide_file, static_cast<int32_t>(result.nature),
                                 static_cast<int32_t>(result.cache), result.file_fields};
  if (vuiksite_set_reload_ksdl_file_info(site, &file) == 0) return raise_cause(c.manager, 396);
  // Reload keeps the session fields that this slide was requested with, so that a reload can
  // repeat the same request. The fields that came back with the slide become the actual session,
  // which the timed next slide uses.
  if (vuiksite_set_reload_session(site, result.session_fields) == 0) {
    return raise_cause(c.manager, 397);
  }
  if (vuiksite_set_actual_session(site, result.new_session_fields) == 0) {
    return raise_cause(c.manager, 398);
  }
  if (vuiksite_set_reload_entry(site, result.entry) == 0) return raise_cause(c.manager, 399);
  const vuiksite_viewsource source{result.document_text, viewsource_status, 0, 0, 0};
  if (vuiksite_set_viewsource(site, &source) == 0) return raise_cause(c.manager, 400);
  vuiksite_next next{};
  if (result.next_present != 0) {
    // The delay arrives in seconds and is kept in milliseconds: 5 becomes 5000. Step 10 of this
    // same tick finds the announced state and starts the count.
    next = {vuiksite_next_announced,
            static_cast<int32_t>(result.next_delay * 1000),
            result.next_file,
            static_cast<int32_t>(result.next_nature),
            static_cast<int32_t>(result.next_cache),
            result.next_file_fields};
  } else {
    next.state = vuiksite_next_none;
    next.nature = vuiksite_nature_none;
  }
  // Stored for every slide, also with state none, so that a count left over from the previous
  // slide can't fire on the new one.
  if (vuiksite_set_next(site, &next) == 0) return raise_cause(c.manager, 401);
  // The task is destroyed once its step is taken: the model takes the rendered pictures over.
  if (vuiksite_set_lead_representation_taking(site, result.lead) == 0) {
    return raise_cause(c.manager, 402);
  }
  if (vuiksite_set_vignette_representation_taking(site, result.vignette) == 0) {
    return raise_cause(c.manager, 403);
  }
  if (vuiksite_set_button_list(site, result.buttons) == 0) return raise_cause(c.manager, 404);
  // For an opening task this is the site's first slide and the window has yet to be opened. The
  // other types change a slide in an existing window.
  if (type == taskmanager_type_open || type == taskmanager_type_other_site) {
    if (first_slide(c, slot) == 0) {
      raise_cause(c.manager, 444);
      return raise_cause(c.manager, 405);
    }
    return 1;
  }
  if (type < taskmanager_type_button || type > taskmanager_type_next) {
    raise_cause(c.manager, 446);
    return raise_cause(c.manager, 405);
  }
  // Back to no progress, since the slide has arrived. The update command is needed too, or the
  // shell would go on showing the last value.
  if (vuiksite_set_progression(site, -1) == 0) {
    raise_cause(c.manager, 445);
    return raise_cause(c.manager, 405);
  }
  internal_mankprt_command_push(c.manager, mankprt_command_sites_update_progress, 0);
  internal_mankprt_command_push(c.manager, mankprt_command_site_update_slide,
                                c.sites->slots[slot].handle_site);
  return 1;
}

// Step 3 for a slide step.
int32_t take_slide_step(const tick_context& c, int32_t index, uint32_t slot, int32_t type) {
  // Follows the same course as the lookup step, with a fixed title for the error window and
  // without putting an address back.
  int32_t status = 0;
  if (taskmanager_get_ended_step_task_status(c.tasks, index, &status) == 0) {
    return raise_cause(c.manager, 382);
  }
  switch (status) {
    case taskmanager_status_failed: {
      gen_error_info error{};
      if (taskmanager_get_ended_step_task_error(c.tasks, index, &error) == 0) {
        return raise_cause(c.manager, 385);
      }
      if (internal_mankprt_ui_error_raise_text(c.manager, error.message, 1, 0) == 0) {
        return raise_cause(c.manager, 386);
      }
      if (internal_mankprt_ksite_step_failed(c.manager, slot, index, type) == 0) {
        return raise_cause(c.manager, 387);
      }
      return 1;
    }
    case taskmanager_status_not_achieved:
      if (internal_mankprt_ui_error_raise_label(c.manager, label_slide_internal, 1) == 0) {
        return raise_cause(c.manager, 383);
      }
      if (internal_mankprt_ksite_step_failed(c.manager, slot, index, type) == 0) {
        return raise_cause(c.manager, 384);
      }
      return 1;
    case taskmanager_status_succeeded:
      return take_slide_result(c, index, slot, type);
    default:
      return raise_cause(c.manager, 406);
  }
}

// Step 3: one ended step.
int32_t take_ended_step(const tick_context& c, int32_t index) {
  // Whatever a helper raises, this level adds its own cause: 414 for a lookup, 415 for a slide.
  uint32_t handle_site = 0;
  int32_t type = 0;
  int32_t step = 0;
  if (taskmanager_get_task_type_and_step(c.tasks, index, &handle_site, &type, &step) == 0) {
    return raise_cause(c.manager, 412);
  }
  const int32_t slot = internal_mankprt_site_slot_of(c.manager, handle_site);
  if (slot < 0) return raise_cause(c.manager, 413);
  // The type alone is not enough: an opening task ends first its lookup and later its slide, so
  // type and step together name the generator.
  const int32_t generator = taskmanager_get_task_step_generator_type(type, step);
  if (generator == 0) return raise_cause(c.manager, 416);
  if (generator == taskmanager_generator_lookup) {
    if (take_lookup_step(c, index, static_cast<uint32_t>(slot), type) == 0) {
      return raise_cause(c.manager, 414);
    }
    return 1;
  }
  if (generator == taskmanager_generator_slide) {
    if (take_slide_step(c, index, static_cast<uint32_t>(slot), type) == 0) {
      return raise_cause(c.manager, 415);
    }
    return 1;
  }
  return raise_cause(c.manager, 417);
}

// Step 9: abandoned sites whose tasks have ended are freed, closing ones are handed to the shell
// for closing. Failures are raised and the walk goes on.
void free_ended_sites(const tick_context& c) {
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    const mankprt_site_slot& s = c.sites->slots[slot];
    const int32_t state = vuiksite_get_technical_state(s.model);
    if (state != vuiksite_state_abandoned && state != vuiksite_state_closing) continue;
    // The slot must outlive the tasks. If it were freed earlier, the handle of a running task
    // would no longer lead to a slot, and steps 2 and 3 would raise an error and end the tick.
    if (taskmanager_is_task_for_site(c.tasks, s.handle_site) != 0) continue;
    if (state == vuiksite_state_closing) {
      // The state is left as it is, so a closing site is asked for again in later ticks until it
      // has been closed. Repeats within one cycle are dropped by the queue.
      internal_mankprt_command_push(c.manager, mankprt_command_site_close, s.handle_site);
      continue;
    }
    if (vuiksite_set_technical_state(s.model, vuiksite_state_free) == 0) {
      raise_cause(c.manager, 478);
    }
    // Called even if the state could not be set; the two numbers are the causes it is given for
    // its own failures.
    internal_mankprt_ksite_free(c.manager, slot, 479, 480);
  }
}

// Step 10 for one slot: the timed next slide.
int32_t run_next_slide(const tick_context& c, uint32_t slot) {
  // Works on a copy of the next-slide record and writes it back at the end. The early returns
  // leave the model unchanged.
  const mankprt_site_slot& s = c.sites->slots[slot];
  vuiksite_next next{};
  if (vuiksite_get_next(s.model, &next) == 0) return raise_cause(c.manager, 354);
  switch (next.state) {
    case vuiksite_next_none:
      return 1;
    case vuiksite_next_announced:
      // The tick that starts the count subtracts nothing, because the time since the last cycle
      // passed before the slide was there. A delay of 0 sets no timer and is due at the next tick
      // that isn't paused.
      next.state = vuiksite_next_counting;
      if (next.delay > 0) internal_mankprt_lower_timer(c.manager, mankprt_timer_sites, next.delay);
      break;
    case vuiksite_next_counting: {
      // The count stands still while the user has an entry open on this site, or while a button or
      // reload task is in hand for it, so that the slide is not replaced under them.
      const int32_t paused =
          mankprt_get_entry_site(c.manager) == s.handle_site ||
          taskmanager_get_task_from_site_and_type(c.tasks, s.handle_site,
                                                  taskmanager_type_button) >= 0 ||
          taskmanager_get_task_from_site_and_type(c.tasks, s.handle_site,
                                                  taskmanager_type_reload) >= 0;
      const uint32_t elapsed = static_cast<uint32_t>(internal_mankprt_cycle_interval(c.manager));
      // Due is tested before anything is subtracted: with 30 left and 40 elapsed the slide is due,
      // and the delay does not go below 0. The test for a negative delay comes before the cast,
      // which would turn it into a huge number.
      if (paused == 0 && next.delay >= 0 && elapsed >= static_cast<uint32_t>(next.delay)) {
        // A closing site gets no new task, but its count is ended all the same.
        if (vuiksite_get_technical_state(s.model) != vuiksite_state_closing) {
          const vuiksite_slide_file file{next.file_name, next.nature, next.cache, next.fields};
          const uint32_t session = vuiksite_get_actual_session(s.model);
          if (session == 0) {
            raise_cause(c.manager, 427);
            return raise_cause(c.manager, 355);
          }
          // Steps 7 and 8 have already run in this tick, so the new task waits for a later one to
          // be given its processor.
          if (internal_mankprt_ksite_slide_task_add(c.manager, slot, taskmanager_type_next,
                                                    request_kind_next, session, 0, &file) == 0) {
            raise_cause(c.manager, 428);
            return raise_cause(c.manager, 355);
          }
        }
        // Makes the slide fire once; a further one has to be announced by the slide that the task
        // brings.
        next.state = vuiksite_next_none;
        break;
      }
      // With 5000 left and 40 elapsed, 4960 remain. During a pause the remainder is kept, and the
      // timer below is still set from it.
      if (paused == 0) next.delay -= static_cast<int32_t>(elapsed);
      if (next.delay > 0) internal_mankprt_lower_timer(c.manager, mankprt_timer_sites, next.delay);
      break;
    }
    default:
      return raise_cause(c.manager, 356);
  }
  if (vuiksite_set_next(s.model, &next) == 0) return raise_cause(c.manager, 358);
  return 1;
}

}  // namespace

// The order of the steps carries the work: freezing gives all later steps one view of the table,
// ended steps are read before terminated tasks go, and processors released in step 4 can be handed
// out in step 7. A failure up to step 6 adds cause 349, in steps 7 and 8 cause 350, in step 10
// cause 351.
int32_t internal_mankprt_ui_ksites_tasks_check_advancement(mankprt manager) {
  const tick_context c{manager, mankprt_get_task_manager(manager), internal_mankprt_sites_of(manager)};
  // No cause is raised here, since a manager that can't be read has no error holder to take it.
  if (c.sites == nullptr || c.tasks == 0) return 0;
  // 1. Freeze.
  if (taskmanager_freeze_task_status(c.tasks) == 0) return raise_cause(manager, 447);
  // 2. Progress.
  for (int32_t i = taskmanager_get_animated_task_next_index(c.tasks); i >= 0;
       i = taskmanager_get_animated_task_next_index(c.tasks)) {
    // The table keeps the position of the walk itself: the same call without an index gives the
    // first entry and each following one, and a negative answer ends the walk.
    if (take_progress(c, i) == 0) {
      trace_index("internal_mankprt_ui_ksites_get_task_progression", i);
      raise_cause(manager, 448);
      return raise_cause(manager, 349);
    }
  }
  // 3. Ended steps.
  for (int32_t i = taskmanager_get_ended_step_task_next_index(c.tasks); i >= 0;
       i = taskmanager_get_ended_step_task_next_index(c.tasks)) {
    if (take_ended_step(c, i) == 0) {
      trace_index("internal_mankprt_ui_ksites_get_task_result", i);
      raise_cause(manager, 449);
      return raise_cause(manager, 349);
    }
  }
  // 4. Terminated tasks and their processors.
  for (int32_t i = taskmanager_get_terminated_task_next_index(c.tasks); i >= 0;
       i = taskmanager_get_terminated_task_next_index(c.tasks)) {
    // A separate error value is needed because 0 is a valid answer for the processor: a task can
    // end without having been given one.
    int32_t error = 0;
    const processor worker = taskmanager_get_terminated_task_processor(c.tasks, i, &error);
    if (error != 0) {
      callout_sequence_enter();
      callout_string("internal_mankprt_ui_ksites_tasks_check_advancement - "
                     "taskmanager_get_terminated_task_processor -index:", 0);
      callout_int32(i, 1);
      callout_sequence_leave();
      raise_cause(manager, 450);
      return raise_cause(manager, 349);
    }
    if (worker != 0 && internal_mankprt_processor_release(manager, worker) == 0) {
      raise_cause(manager, 316);
      raise_cause(manager, 451);
      return raise_cause(manager, 349);
    }
  }
  // 5. The sites timer while tasks exist.
  if (taskmanager_is_task_in_progress(c.tasks) != 0) {
    internal_mankprt_lower_timer(manager, mankprt_timer_sites, sites_timer_bound);
  }
  // 6. The pastille turns while a lookup runs, and until its picture comes to rest.
  if (internal_mankprt_ui_pastille_animate(manager) == 0) return raise_cause(manager, 349);
  // 7. Waiting tasks get the free processors, in table order.
  for (int32_t i = taskmanager_get_wait_task_next_index(c.tasks); i >= 0;
       i = taskmanager_get_wait_task_next_index(c.tasks)) {
    uint32_t handle_site = 0;
    int32_t type = 0;
    int32_t step = 0;
    if (taskmanager_get_task_type_and_step(c.tasks, i, &handle_site, &type, &step) == 0) {
      raise_cause(manager, 453);
      return raise_cause(manager, 350);
    }
    // Tested before a processor is taken, so that this failure leaves no processor marked busy.
    if (taskmanager_get_task_step_generator_type(type, step) == 0) {
      raise_cause(manager, 454);
      return raise_cause(manager, 350);
    }
    // Gives 0 when all processors are busy. The 0 is passed on to the table like a handle, and the
    // walk continues.
    const processor worker = internal_mankprt_processor_take_free(manager);
    if (taskmanager_set_wait_task_processor(c.tasks, i, worker) == 0) {
      // Without this the processor would stay marked busy with no task that could ever release it.
      if (worker != 0) internal_mankprt_processor_release(manager, worker);
      raise_cause(manager, 455);
      return raise_cause(manager, 350);
    }
  }
  // 8. Launch.
  if (taskmanager_launch_task(c.tasks) == 0) {
    raise_cause(manager, 456);
    return raise_cause(manager, 350);
  }
  // 9. Abandoned and closing sites whose tasks have ended, in every tick.
  free_ended_sites(c);
  const int32_t state = mankprt_controller_get_state(manager);
  // During shutdown no timed slide may add a new task. The freeing of sites above still runs,
  // because the end of the shutdown waits for all slots to be free.
  if (state == mankprt_state_shutting_down || state == mankprt_state_shut_down) return 1;
  // 10. Timed next slides.
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    if (run_next_slide(c, slot) == 0) return raise_cause(manager, 351);
  }
  return 1;
}

// Called by internal_mankprt_event_finish, and so once in a cycle that reports its event
// successfully.
int32_t internal_mankprt_tick(mankprt manager) {
  return internal_mankprt_ui_ksites_tasks_check_advancement(manager);
}

// Runs after the tick while the manager is shutting down. The answer 1 says only that the check
// worked: as long as something is still open it pushes nothing and is repeated with the next
// event. 0 means that the manager can't be read.
int32_t internal_mankprt_all_closed_check(mankprt manager) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr) return 0;
  const int32_t pastille = vuipastille_get_technical_state(mankprt_get_pastille(manager));
  // A pastille that is neither hidden nor shown has no window to close, so neither command is
  // pushed.
  if (pastille != vuipastille_state_hidden && pastille != vuipastille_state_shown) return 1;
  for (const mankprt_site_slot& slot : sites->slots) {
    if (vuiksite_get_technical_state(slot.model) != vuiksite_state_free) return 1;
  }
  // The shell closes the pastille before it shuts down: the shutdown command goes to queue 2,
  // which is read last, and the pastille command is pushed ahead of it.
  internal_mankprt_command_push(manager, mankprt_command_pastille_close, 0);
  internal_mankprt_command_push(manager, mankprt_command_shutdown, 0);
  return 1;
}
