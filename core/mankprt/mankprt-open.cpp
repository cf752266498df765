// Site operations of the manager: the key of a slot, opening a site with its lookup task, the slide
// tasks that buttons, reloads and timers add, closing and cancelling, the clean-up after a failed
// step, and opening an address on behalf of the access window, a URL or the entry window.

#include "genknsl/genknsl.h"
#include "genksdl/genksdl.h"
#include "manucsr/manucsr.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "random/random.h"

namespace {

using internal_mankprt_frame::raise_cause;

// The bound handed to the sites timer whenever a task has been added, both for the lookup and for
// slides.
constexpr int32_t sites_timer_bound = 40;
constexpr int32_t request_kind_button = 2;
constexpr uint32_t label_too_many_sites = 103;
// Added to the caller's base where opening an address fails without a composed code. A base of
// 5000, for instance, would give 5299.
constexpr uint32_t local_do_open_error = 299;

// A result of 0 means there is no model, and the functions below test for it before they use the
// site.
vuiksite site_of(mankprt manager, uint32_t slot) { return mankprt_get_site_model(manager, slot); }

// Returns 0 when there is no table or the slot is out of range. No real handle is 0, because
// internal_mankprt_site_handle_make puts a non-zero part above the low byte.
uint32_t handle_of(mankprt manager, uint32_t slot) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  return sites != nullptr && slot < mankprt_site_slot_count ? sites->slots[slot].handle_site : 0;
}

// The zoom of the address picture: the first screen's scale when it is one of the known ones.
uint32_t lookup_zoom(mankprt manager) {
  mankprt_gui_information gui{};
  // The screen count is tested before screens[0] is read. With no information or no screen the
  // zoom is 1000.
  if (mankprt_controller_get_gui_information(manager, &gui) == 0 || gui.screen_count == 0) {
    return 1000;
  }
  // Only exact matches are passed on, with no rounding to the nearest: 1250 stays 1250, while 1300
  // becomes 1000.
  switch (gui.screens[0].scale) {
    case 500:
    case 625:
    case 750:
    case 1250:
    case 1500:
    case 2000:
      return static_cast<uint32_t>(gui.screens[0].scale);
    default:
      return 1000;
  }
}

}  // namespace

// The script group in which error slides show the address, from the site's lc code.
uint32_t internal_mankprt_lc_script(int32_t lc) {
  // Indexed by the distance from vuiksite_lc_first, so the order must follow the lc codes: the
  // first code gives 9 and the third gives 7. The range test must come before the lookup, and its
  // answer of 0 cannot be mistaken for a table entry, as those run from 1 to 10.
  constexpr uint32_t scripts[10] = {9, 2, 7, 8, 1, 3, 6, 4, 10, 5};
  if (lc < vuiksite_lc_first || lc > vuiksite_lc_last) return 0;
  return scripts[lc - vuiksite_lc_first];
}

// The low byte holds the slot XORed with the site key, and the part above it is random and at
// least 1. With slot 3, key 0x5A and r 0x21, the low byte is 0x59 and the handle is 0x2159.
uint32_t internal_mankprt_site_handle_make(uint32_t site_key, uint32_t slot) {
  const uint32_t r = 1 + random_uint32_max(254);
  return (r << 8) | ((slot ^ site_key) & 0xFFu);
}

int32_t internal_mankprt_site_slot_of(mankprt manager, uint32_t handle_site) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr || handle_site == 0) return -1;
  // Undoes the XOR: 0x59 with key 0x5A gives slot 3 again. The result is not masked here, so the
  // key has to fit in one byte.
  const uint32_t slot = (handle_site & 0xFFu) ^ internal_mankprt_get_site_key(manager);
  // The range is tested before the slot is indexed. The comparison with the stored handle then
  // turns away an old handle whose slot now holds another site with a different random part.
  if (slot >= mankprt_site_slot_count || sites->slots[slot].handle_site != handle_site) return -1;
  return static_cast<int32_t>(slot);
}

// A full table is not a failure: the function returns 1 and sets too_many, so the caller has to
// look at both. A return of 0 means that a step failed or that the table or the too_many pointer
// was null.
int32_t internal_mankprt_ksite_open(mankprt manager, uint32_t address, ustring preferred,
                                   ustring reference, int32_t task_type, int32_t network_type,
                                   int32_t* too_many) {
  mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr || too_many == nullptr) return 0;
  *too_many = 0;
  uint32_t slot = 0;
  // Takes the lowest free slot. Abandoned and closing sites still count as taken until their slot
  // is released.
  while (slot < mankprt_site_slot_count &&
         vuiksite_get_technical_state(sites->slots[slot].model) != vuiksite_state_free) {
    ++slot;
  }
  if (slot == mankprt_site_slot_count) {
    *too_many = 1;
    return 1;
  }
  // Each opening makes a new handle, stored before the task is added because the task is
  // registered under it.
  const uint32_t handle_site =
      internal_mankprt_site_handle_make(internal_mankprt_get_site_key(manager), slot);
  sites->slots[slot].handle_site = handle_site;
  const vuiksite site = sites->slots[slot].model;
  if (vuiksite_set_technical_state(site, vuiksite_state_opening) == 0) return raise_cause(manager, 457);
  if (vuiksite_set_manikap_kestrin_address(site, address) == 0) return raise_cause(manager, 458);
  if (vuiksite_set_address_ref_form(site, reference) == 0) return raise_cause(manager, 459);
  if (vuiksite_set_address_pref_form(site, preferred) == 0) return raise_cause(manager, 460);
  if (vuiksite_set_lc(site, vuiksite_lc_first) == 0) return raise_cause(manager, 461);
  (void)network_type;  // the lookup step's input has no field for it yet: it is not used
  genknsl_input input{};
  // The address is read back from the model just filled, and a 0 there stops the opening with its
  // own cause before any task exists.
  input.address = vuiksite_get_manikap_kestrin_address(site);
  if (input.address == 0) return raise_cause(manager, 418);
  input.ui_texts = mankprt_get_uit(manager);
  input.zoom = lookup_zoom(manager);
  mankprt_gui_information gui{};
  mankprt_controller_get_gui_information(manager, &gui);
  // Only GUI mode 1 asks for the text width. Any other mode gets the fixed width.
  input.width_mode = gui.gui_mode == mankprt_gui_mode_1 ? genknsl_width_text : genknsl_width_fixed;
  if (taskmanager_task_add(mankprt_get_task_manager(manager), handle_site, task_type, &input) == 0) {
    return raise_cause(manager, 419);
  }
  // The site is counted only after the task manager has accepted its task.
  // internal_mankprt_kestrin_address_do_open compares this count with the number of slots before
  // it tries to open another.
  ++sites->open_count;
  internal_mankprt_lower_timer(manager, mankprt_timer_sites, sites_timer_bound);
  return 1;
}

// Builds the complete input of a slide task from the site model, the file description and the
// caller's session and entry. The site must already have its version, encoding, network id and
// path, and each one missing raises its own cause (431, 432, 434, 435).
int32_t internal_mankprt_ksite_slide_task_add(mankprt manager, uint32_t slot, int32_t task_type,
                                             int32_t request_kind, uint32_t session, uint32_t entry,
                                             const vuiksite_slide_file* file) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0 || file == nullptr) return 0;
  genksdl_input input{};
  const int32_t version = vuiksite_get_ksdl_version(site);
  // The "none" values are ruled out while these are still signed; further down they are cast to
  // unsigned for the input.
  if (version == vuiksite_ksdl_version_none) return raise_cause(manager, 431);
  const int32_t encoding = vuiksite_get_ksdl_encoding(site);
  if (encoding == vuiksite_encoding_none) return raise_cause(manager, 432);
  input.network_id = vuiksite_get_network_id(site);
  if (input.network_id == 0) return raise_cause(manager, 434);
  input.path_manager = vuiksite_get_manucsr_ref(site);
  if (input.path_manager == 0) return raise_cause(manager, 435);
  input.ui_texts = mankprt_get_uit(manager);
  input.slide_file = file->name;
  input.nature = static_cast<uint32_t>(file->nature);
  input.cache = static_cast<uint32_t>(file->cache);
  input.file_fields = file->fields;
  input.request_kind = static_cast<uint32_t>(request_kind);
  input.session_fields = session;
  input.entry = entry;
  input.encoding = static_cast<uint32_t>(encoding);
  input.ksdl_version = static_cast<uint32_t>(version);
  input.address = vuiksite_get_pref_form_ka(site);
  input.network_name = vuiksite_get_pref_form_nn(site);
  input.site_name = vuiksite_get_pref_form_sn(site);
  // An lc code out of range gives script 0 here and does not stop the task.
  input.address_script = internal_mankprt_lc_script(vuiksite_get_lc(site));
  if (taskmanager_task_add(mankprt_get_task_manager(manager), handle_of(manager, slot), task_type,
                           &input) == 0) {
    return raise_cause(manager, 436);
  }
  internal_mankprt_lower_timer(manager, mankprt_timer_sites, sites_timer_bound);
  return 1;
}

int32_t internal_mankprt_ksite_button_slide_task_add(mankprt manager, uint32_t slot,
                                                    const vuiksite_slide_file* file,
                                                    uint32_t entry) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0) return 0;
  // A site that is closing takes no new slides. The request is dropped and reported as done, so
  // the caller sees no error.
  if (vuiksite_get_technical_state(site) == vuiksite_state_closing) return 1;
  const uint32_t session = vuiksite_get_actual_session(site);
  if (session == 0) return raise_cause(manager, 429);
  if (internal_mankprt_ksite_slide_task_add(manager, slot, taskmanager_type_button,
                                            request_kind_button, session, entry,
                                            file) == 0) {
    // Raised on top of the inner cause: when the task manager refuses the task, 436 is followed by
    // 430.
    return raise_cause(manager, 430);
  }
  return 1;
}

// Works like the button version, but the file, the kind of request, the session and the entry all
// come from the reload values kept in the site, each with its own cause if absent.
int32_t internal_mankprt_ksite_reload(mankprt manager, uint32_t slot) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0) return 0;
  if (vuiksite_get_technical_state(site) == vuiksite_state_closing) return 1;
  vuiksite_slide_file file{};
  if (vuiksite_get_reload_ksdl_file_info(site, &file) == 0) return raise_cause(manager, 420);
  const int32_t kind = vuiksite_get_reload_navigation(site);
  if (kind == vuiksite_navigation_none) return raise_cause(manager, 421);
  const uint32_t session = vuiksite_get_reload_session(site);
  if (session == 0) return raise_cause(manager, 422);
  const uint32_t entry = vuiksite_get_reload_entry(site);
  // Entry 0 is refused for a reload, whereas the button version passes its entry on untested.
  if (entry == 0) return raise_cause(manager, 423);
  if (internal_mankprt_ksite_slide_task_add(manager, slot, taskmanager_type_reload, kind, session,
                                            entry, &file) == 0) {
    return raise_cause(manager, 424);
  }
  return 1;
}

// Starts the closing but does not free the slot. An opening site becomes abandoned and a displayed
// one closing, and then all its tasks are cancelled.
int32_t internal_mankprt_ksite_close(mankprt manager, uint32_t slot) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0) return 0;
  const uint32_t handle_site = handle_of(manager, slot);
  const taskmanager tasks = mankprt_get_task_manager(manager);
  switch (vuiksite_get_technical_state(site)) {
    case vuiksite_state_opening:
      if (vuiksite_set_technical_state(site, vuiksite_state_abandoned) == 0) {
        return raise_cause(manager, 476);
      }
      break;
    case vuiksite_state_displayed:
      // The hide command is queued only for a visible site, since one already hidden needs no
      // change on screen.
      if (vuiksite_is_visible(site) != 0) {
        internal_mankprt_command_push(manager, mankprt_command_site_hide, handle_site);
      }
      // The entry and view-source windows are dealt with before the state changes to closing.
      internal_mankprt_ui_entry_hide_and_reset(manager);
      internal_mankprt_ui_viewsource_site_closing(manager, handle_site);
      if (vuiksite_set_technical_state(site, vuiksite_state_closing) == 0) {
        return raise_cause(manager, 474);
      }
      // A progression of -1 is set wherever the running work is dropped, and the update command
      // queued after it makes the display follow.
      if (vuiksite_set_progression(site, -1) == 0) return raise_cause(manager, 475);
      internal_mankprt_command_push(manager, mankprt_command_sites_update_progress, 0);
      break;
    // Closing is repeatable: a free, abandoned or closing site returns success without cancelling
    // its tasks again. A state outside the list returns 0 and raises no cause.
    case vuiksite_state_free:
    case vuiksite_state_abandoned:
    case vuiksite_state_closing:
      return 1;
    default:
      return 0;
  }
  if (taskmanager_site_cancel_all_task(tasks, handle_site) == 0) return raise_cause(manager, 477);
  return 1;
}

int32_t internal_mankprt_ksite_task_cancel(mankprt manager, uint32_t slot, int32_t task_index) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0) return 0;
  // The task is chosen by its index alone; the slot only says whose progression is reset. The
  // reset comes after the cancel, so a refused cancel leaves the progress as it was.
  if (taskmanager_site_cancel_task(mankprt_get_task_manager(manager), task_index) == 0) {
    return raise_cause(manager, 437);
  }
  if (vuiksite_set_progression(site, -1) == 0) return raise_cause(manager, 438);
  internal_mankprt_command_push(manager, mankprt_command_sites_update_progress, 0);
  return 1;
}

// A slot whose site never opened, or was abandoned, becomes free: its path closed, its model
// cleared, the open-site count one less.
int32_t internal_mankprt_ksite_free(mankprt manager, uint32_t slot, uint32_t cause_fetcher,
                                    uint32_t cause_clear) {
  mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  const vuiksite site = site_of(manager, slot);
  if (sites == nullptr || site == 0) return 0;
  // The path reference has to be read before the model is cleared. The two causes come from the
  // caller, so the same clean-up reports different numbers depending on where it was needed.
  const uint32_t fetcher = vuiksite_get_manucsr_ref(site);
  if (fetcher == 0) return raise_cause(manager, cause_fetcher);
  // A path that was never opened has nothing to close.
  if (manucsr_path_is_open(fetcher) != 0) {
    uint32_t code = 0;
    // The close result is dropped, so a path that does not close properly does not keep the slot
    // occupied.
    manucsr_path_close(fetcher, &code);
  }
  if (vuiksite_clear(site) == 0) return raise_cause(manager, cause_clear);
  // Released last: if clearing the model fails, the slot is not handed out again.
  internal_mankprt_sites_release_slot(sites, slot);
  return 1;
}

int32_t internal_mankprt_ksite_step_failed(mankprt manager, uint32_t slot, int32_t task_index,
                                           int32_t task_type) {
  const vuiksite site = site_of(manager, slot);
  if (site == 0) return 0;
  // A failed opening leaves no site to go back to, so the whole slot is freed. The free raises its
  // own cause, 439 or 440, and nothing is added here.
  if (task_type == taskmanager_type_open || task_type == taskmanager_type_other_site) {
    if (internal_mankprt_ksite_free(manager, slot, 439, 440) == 0) return 0;
  } else if (task_type >= taskmanager_type_button && task_type <= taskmanager_type_next) {
    // For slide tasks the site stays open and only the progress is reset. The test relies on the
    // task types from button to next having consecutive values, so a new slide type belongs
    // between them.
    if (vuiksite_set_progression(site, -1) == 0) return raise_cause(manager, 441);
    internal_mankprt_command_push(manager, mankprt_command_sites_update_progress, 0);
  } else {
    return raise_cause(manager, 442);
  }
  // The task goes by its index and not by the site's handle, so this still works after the branch
  // above has released the slot.
  if (taskmanager_site_cancel_task(mankprt_get_task_manager(manager), task_index) == 0) {
    return raise_cause(manager, 443);
  }
  return 1;
}

int32_t internal_mankprt_ksites_show_hidden(mankprt manager) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr) return 0;
  for (const mankprt_site_slot& slot : sites->slots) {
    // Only displayed sites that the library itself holds as hidden get a show command. Opening and
    // closing sites are passed over.
    if (vuiksite_get_technical_state(slot.model) == vuiksite_state_displayed &&
        vuiksite_is_visible(slot.model) == 0) {
      internal_mankprt_command_push(manager, mankprt_command_site_show, slot.handle_site);
    }
  }
  return 1;
}

int32_t internal_mankprt_ksites_close_all(mankprt manager) {
  int32_t all = 1;
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    // The loop goes on after a failure so that one site cannot keep the others open. Each failing
    // slot raises 481, and a single failure makes the final answer 0; free slots count as success.
    if (internal_mankprt_ksite_close(manager, slot) == 0) {
      raise_cause(manager, 481);
      all = 0;
    }
  }
  return all;
}

int32_t internal_mankprt_ui_entry_request_slide(mankprt manager, uint32_t handle_site,
                                                uint32_t base, uint32_t* code) {
  const int32_t slot = internal_mankprt_site_slot_of(manager, handle_site);
  const vuientry model = mankprt_get_entry(manager);
  vuientry_file_info info{};
  // The file information is asked for only when the handle led to a slot, so ok also proves that
  // the slot is not negative before the cast below.
  int32_t ok = slot >= 0 && vuientry_get_file_info(model, &info) != 0 ? 1 : 0;
  if (ok != 0) {
    const vuiksite_slide_file file{info.file_name, info.nature, info.cache, info.data_set};
    ok = internal_mankprt_ksite_button_slide_task_add(manager, static_cast<uint32_t>(slot), &file,
                                                      vuientry_get_entry_read_write(model));
  }
  // A stale handle, missing file information and a refused task all end in this one composed code.
  if (ok == 0) {
    internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, code);
    return 0;
  }
  return 1;
}

// ---- Opening an address and closing everything ------------------------------------------------------

int32_t internal_mankprt_kestrin_address_do_open(mankprt manager, uint32_t address,
                                                 ustring reference, ustring preferred,
                                                 uint32_t base, uint32_t* code) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr) {
    *code = base + local_do_open_error;
    return 0;
  }
  // The search uses the reference form, so an address written in another way still finds the site
  // that is already open.
  if (const int32_t open = internal_mankprt_ksite_find_by_address(manager, reference); open >= 0) {
    const mankprt_site_slot& slot = sites->slots[open];
    // Relies on the numeric order of the states. A site at or below abandoned gets no commands,
    // yet the function still returns 1, so asking twice for an address that is still opening does
    // not open it twice.
    if (vuiksite_get_technical_state(slot.model) > vuiksite_state_abandoned) {
      internal_mankprt_command_push(manager, mankprt_command_site_update_slide, slot.handle_site);
      // The site is shown as well: the shell brings it back where the desktop hid it (minimised),
      // which the library does not see.
      internal_mankprt_command_push(manager, mankprt_command_site_show, slot.handle_site);
      mankprt_gui_information gui{};
      mankprt_controller_get_gui_information(manager, &gui);
      // In GUI mode 0 the other hidden sites are shown along with the one asked for.
      if (gui.gui_mode == mankprt_gui_mode_0) internal_mankprt_ksites_show_hidden(manager);
    }
    return 1;
  }
  // Starts at 1 so that a full table, which skips the opening below, ends in the same message as
  // an opening that found no free slot.
  int32_t too_many = 1;
  if (sites->open_count < mankprt_site_slot_count) {
    if (internal_mankprt_ksite_open(manager, address, preferred, reference, taskmanager_type_open,
                                    vuiksite_network_none, &too_many) == 0) {
      internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, code);
      return 0;
    }
  }
  // Too many sites is shown to the user as a label and still returns 1. The call fails only if
  // that message could not be raised.
  if (too_many != 0 && internal_mankprt_ui_error_raise_label(manager, label_too_many_sites, 0) == 0) {
    *code = base + local_do_open_error;
    return 0;
  }
  return 1;
}

int32_t internal_mankprt_closing_sequence(mankprt manager, uint32_t base, uint32_t* code) {
  // The shutdown state is set before anything closes, and the quit event below tests it so that
  // this sequence is not run a second time.
  internal_mankprt_controller_begin_shutdown(manager);
  // The chain stops at the first failure: if the about window does not close, neither the access
  // window nor anything after it is attempted.
  int32_t ok = internal_mankprt_ui_about_close(manager) != 0 &&
               internal_mankprt_ui_access_close(manager) != 0;
  if (ok) {
    // The sites' answer is not looked at: each failure is raised and the others still close.
    internal_mankprt_ksites_close_all(manager);
    // Runs from left to right and stops at the first failure too, so the two list windows are
    // saved and closed only when all the steps before them have succeeded.
    ok = internal_mankprt_ui_error_close(manager) != 0 &&
         internal_mankprt_ui_pastille_hide(manager) != 0 &&
         internal_mankprt_ui_entry_hide(manager) != 0 &&
         internal_mankprt_ui_viewsource_hide(manager) != 0 &&
         internal_mankprt_ui_recents_save_close(manager) != 0 &&
         internal_mankprt_ui_favorites_save_close(manager) != 0;
  }
  if (!ok) {
    // The commands queued by the steps that did succeed are dropped with the rest, so the caller
    // gets the failure code and not half a closing sequence.
    internal_mankprt_command_queues_empty(manager);
    internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, code);
    return 0;
  }
  return 1;
}

// ---- Quit -----------------------------------------------------------------------------------------

int32_t mankprt_controller_event_quit_report(mankprt manager, const uint32_t* event_id,
                                             uint32_t* code) {
  // Failures of the check are numbered from 2012000, those of the closing and the finish from
  // mankprt_base_quit. A null id pointer is handled as in the list events.
  if (internal_mankprt_event_check(manager, event_id, event_id != nullptr ? *event_id : 0,
                                   mankprt_event_quit, 2012000, code) == 0) {
    return 0;
  }
  internal_mankprt_set_current_event(manager, mankprt_event_quit);
  // Once shutting down, a second quit only runs the tick and the all-closed check.
  if (mankprt_controller_get_state(manager) != mankprt_state_shutting_down &&
      internal_mankprt_closing_sequence(manager, mankprt_base_quit, code) == 0) {
    // The code has already been written by the closing sequence, so it is returned unchanged.
    return 0;
  }
  return internal_mankprt_event_finish(manager, mankprt_base_quit, code);
}
