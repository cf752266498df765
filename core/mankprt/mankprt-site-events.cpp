// The site events in the manager: a button of the slide activated (another site, another slide, a
// data-entry form, a way out, or the view switches of an error slide), the window moved or resized,
// and the entries of the site menu. Each finds its site by its handle_site, does its work unless the
// controller is shutting down, and ends in the tick.
#include "blist/blist.h"
#include "entry/entry.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "xbutton/xbutton.h"

namespace {

using internal_mankprt_frame::local_failure;
using internal_mankprt_frame::raise_cause;
using internal_mankprt_frame::shutting_down;

constexpr uint32_t label_too_many_sites = 103;

// What an event's work is given: the site's slot, model and key.
struct found_site {
  uint32_t slot;
  vuiksite site;
  uint32_t handle_site;
};

// The common course of every site event: the checks, the event recorded as the cycle's; unless the
// controller is shutting down, the site found (005), shown for the menu events (006), and the
// event's own work, whose failure empties the three queues; then the tick and, while shutting down,
// the all-closed check. The work writes a local code itself or raises a cause and answers 0.
template <typename Work>
int32_t site_event(mankprt manager, const void* record, uint32_t event_id, uint32_t expected_id,
                   uint32_t handle_site, bool menu, Work work, uint32_t* code) {
  // The wrappers pass 0 for the event id and the handle when record is null, so nothing is read
  // through it before the check. The works read record without testing it again, so they depend on
  // this check refusing a null one.
  const uint32_t operation = mankprt_op_ksites_event(expected_id);
  const uint32_t prefix = mankprt_code_of(mankprt_group_sites, operation, 0);
  if (internal_mankprt_event_check(manager, record, event_id, expected_id, prefix, code) == 0) {
    return 0;
  }
  // Set only after the check has passed, so a refused event doesn't become the current one.
  internal_mankprt_set_current_event(manager, expected_id);
  const uint32_t base = prefix + mankprt_site_event_base_nnn;
  // While shutting down the work is skipped, and the site isn't looked up either, so an event for
  // a site that is already gone is no error then.
  if (!shutting_down(manager)) {
    const int32_t slot = internal_mankprt_site_slot_of(manager, handle_site);
    // Without a slot the model stays 0. It isn't used in that case, because the branches below
    // test the slot first.
    const vuiksite site = slot >= 0 ? mankprt_get_site_model(manager, static_cast<uint32_t>(slot)) : 0;
    uint32_t failure = 0;
    if (slot < 0) {
      // The shared checks count from prefix and the work's own codes from base, so the two kinds
      // don't share numbers by accident; a work that reports a range error must use prefix too.
      failure = prefix + mankprt_site_check_no_site;
    } else if (menu && vuiksite_is_visible(site) != 1) {
      // Only menu events need a shown site. Moves, button activations and the notification's
      // confirmation pass menu as false.
      failure = prefix + mankprt_site_check_not_shown;
    } else if (work(found_site{static_cast<uint32_t>(slot), site, handle_site}, prefix, base,
                    &failure) == 0 &&
               failure == 0) {
      // Reached when the work answered 0 and left failure at 0, which means that it raised a
      // cause. A work that has already written its code skips this and goes straight to the common
      // handling below.
      internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, &failure);
    }
    if (failure != 0) {
      // Commands that the work pushed before it failed are dropped with the rest, so the shell
      // doesn't pop half of an event's effects. The tick is skipped as well.
      internal_mankprt_command_queues_empty(manager);
      *code = failure;
      return 0;
    }
  }
  return internal_mankprt_event_finish(manager, base, code);
}

// The favourite record of a site as the site model holds it now.
vuifavorites_site favourite_of(vuiksite site) {
  // Reads the model at the moment of the call, so setters must run before it. The two strings are
  // the handles the model gives out; nothing is created here and the caller has nothing to
  // destroy.
  vuiksite_window_pos pos{};
  vuiksite_get_window_pos(site, &pos);
  return vuifavorites_site{vuiksite_get_address_ref_form(site), vuiksite_get_pref_form_ka(site),
                           pos.x, pos.y, vuiksite_get_screen_id(site),
                           vuiksite_get_user_size(site)};
}

// A favourite's entry takes the site's new place and size; other sites have nothing to update.
int32_t update_favourite(mankprt manager, vuiksite site) {
  // A site that isn't a favourite counts as success, so the callers' codes 204 and 202 arise only
  // when a real update fails.
  if (vuiksite_is_favorite(site) != 1) return 1;
  const vuifavorites_site favourite = favourite_of(site);
  if (vuifavorites_update_favorite(mankprt_get_favorites(manager), &favourite) == 0) return 0;
  // The save is asked for after the entry has changed, so that it covers the new values.
  internal_mankprt_ui_lists_save_changed(manager);
  return 1;
}

// Maps the button's nature to the number the slide file record uses: static 401, dynamic 402,
// embedded 403. Other natures become vuiksite_nature_none instead of an error.
int32_t slide_file_nature(int32_t nature) {
  switch (nature) {
    case xbutton_nature_static: return 401;
    case xbutton_nature_dynamic: return 402;
    case xbutton_nature_embedded: return 403;
    default: return vuiksite_nature_none;
  }
}

// A goto-site button: an address already open is not opened again (a displayed or closing site gets
// its slide again); otherwise a new site in the network of the button's site, or the error window
// when every slot is taken.
int32_t goto_site(mankprt manager, const found_site& s, uint32_t address) {
  // All four working objects are made before the first test. The chain below then names the first
  // one missing, from 482 to 485, and the cleanup at the end must therefore accept zeros.
  uint32_t entered_list = nlist_int32_object_create();
  uint32_t normalised_list = nlist_int32_object_create();
  ustring entered = ustring_object_create();
  ustring normalised = ustring_object_create();
  uint32_t cause = 0;
  if (entered_list == 0) {
    cause = 482;
  } else if (normalised_list == 0) {
    cause = 483;
  } else if (entered == 0) {
    cause = 484;
  } else if (normalised == 0) {
    cause = 485;
  } else {
    // The two lists are handed over as the places that receive the address as entered and its
    // normalised form. Each is then turned into a string; the normalised string is the one
    // compared with the open sites.
    manikap_kestrin_address_data data{};
    data.address = entered_list;
    data.normalized_address = normalised_list;
    int32_t error = 0;
    if (manikap_kestrin_address_get_data(address, &data, &error) == 0) {
      cause = 486;
    } else if (stringconv_ustring_from_nlist(entered, entered_list) == 0) {
      cause = 487;
    } else if (stringconv_ustring_from_nlist(normalised, normalised_list) == 0) {
      cause = 488;
    }
  }
  // The branches run in a fixed order: failed preparation, address already open, unknown network,
  // new site. The variables declared in the conditions stay in scope for the later branches, which
  // is how the last one can use network.
  int32_t ok = 1;
  if (cause != 0) {
    ok = raise_cause(manager, cause);
  } else if (const int32_t open = internal_mankprt_ksite_find_by_address(manager, normalised);
             open >= 0) {
    const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
    const mankprt_site_slot& slot = sites->slots[open];
    // A site whose state is vuiksite_state_abandoned or lower gets no command, and the event still
    // succeeds.
    if (vuiksite_get_technical_state(slot.model) > vuiksite_state_abandoned) {
      internal_mankprt_command_push(manager, mankprt_command_site_update_slide, slot.handle_site);
    }
  } else if (const int32_t network = vuiksite_get_kestrin_network_type(s.site);
             network == vuiksite_network_none) {
    ok = raise_cause(manager, 490);
  } else {
    // Starts at 1 so that full slots lead to the message without the open being tried. With 1 less
    // than mankprt_site_slot_count open, the call is made and has to set this to 0 on success, or
    // the message would appear beside the new site.
    int32_t too_many = 1;
    if (internal_mankprt_sites_of(manager)->open_count < mankprt_site_slot_count) {
      ok = internal_mankprt_ksite_open(manager, address, entered, normalised,
                                       taskmanager_type_other_site, network, &too_many);
    }
    // The message is shown only when nothing has failed; otherwise the raised cause decides the
    // event's result.
    if (ok != 0 && too_many != 0) {
      ok = internal_mankprt_ui_error_raise_label(manager, label_too_many_sites, 0);
    }
  }
  // Each path ends here to free the working objects, so new branches must set ok and fall through
  // rather than return early.
  if (normalised != 0) ustring_object_destroy(normalised);
  if (entered != 0) ustring_object_destroy(entered);
  if (normalised_list != 0) nlist_int32_object_destroy(normalised_list);
  if (entered_list != 0) nlist_int32_object_destroy(entered_list);
  return ok;
}

// A goto-slide button of an error slide: try again, go back, or switch between the two views.
int32_t error_slide_button(mankprt manager, const found_site& s, ustring file_name) {
  // On an error slide the file name isn't fetched but read as an order. A name other than the four
  // known ones raises 498.
  if (ustring_same_string(file_name, "/try_again") == 1) {
    // The mark is set before the reload is asked for, so that the reload finds it in the model.
    // The go-back branch keeps the same order.
    if (vuiksite_set_refresh_representation_error(s.site, 1) == 0) return raise_cause(manager, 493);
    return internal_mankprt_ksite_reload(manager, s.slot);
  }
  if (ustring_same_string(file_name, "/go_back") == 1) {
    if (vuiksite_set_refresh_representation_error(s.site, 1) == 0) return raise_cause(manager, 495);
    // A site on its way out is left alone: success, with no reload started. The try-again branch
    // has no such test of its own.
    if (vuiksite_get_technical_state(s.site) == vuiksite_state_closing) return 1;
    // Has to come before the reload, which is given only the slot and so takes what to load from
    // the site's model.
    if (vuiksite_load_goback_to_reload(s.site) == 0) return raise_cause(manager, 425);
    return internal_mankprt_ksite_reload(manager, s.slot);
  }
  // Both names do the same switch, so the name doesn't choose the view: each press goes to the
  // other one. Nothing is requested again; only the slide is handed to the shell once more.
  if (ustring_same_string(file_name, "/details") == 1 ||
      ustring_same_string(file_name, "/message") == 1) {
    if (vuiksite_switch_representations_error(s.site) == 0) return raise_cause(manager, 497);
    return internal_mankprt_command_push(manager, mankprt_command_site_update_slide, s.handle_site);
  }
  return raise_cause(manager, 498);
}

// A goto-slide button of an ordinary slide: its data-entry form, or its slide requested.
int32_t slide_button(mankprt manager, const found_site& s, int32_t index, uint32_t button,
                     const xbutton_data& data) {
  // Remembers a set made here. Only that one is destroyed at the end; fields that came with the
  // button's data are not this function's to free.
  uint32_t empty_set = 0;
  uint32_t fields = data.file_fields;
  // A button without fields still gets a set, an empty one, so the slide file record doesn't carry
  // a 0 for its fields.
  if (fields == 0) {
    empty_set = setdata_object_create();
    if (empty_set == 0) return raise_cause(manager, 499);
    fields = empty_set;
  }
  const vuiksite_slide_file file{data.file_name, slide_file_nature(data.nature), data.cache, fields};
  int32_t ok = 1;
  // An entry object that exists but isn't initialised counts as no form, and the slide is
  // requested directly.
  if (entry_object_is(data.entry) == 1 && entry_is_initialized(data.entry) == 1) {
    // The form replaces whatever slide of the site was still on its way.
    const taskmanager tasks = mankprt_get_task_manager(manager);
    const int32_t types[] = {taskmanager_type_button, taskmanager_type_reload,
                             taskmanager_type_next};
    for (const int32_t type : types) {
      const int32_t task = taskmanager_get_task_from_site_and_type(tasks, s.handle_site, type);
      // A negative task means that none of that type is running. After the first failed cancel ok
      // is 0, so the remaining types are not tried and the form isn't bound.
      if (ok != 0 && task >= 0) ok = internal_mankprt_ksite_task_cancel(manager, s.slot, task);
    }
    if (ok != 0) {
      ok = internal_mankprt_ui_entry_bind(manager, s.handle_site, index,
                                          vuiksite_get_pref_form_ka(s.site), button);
    }
  } else {
    // An open form is put away before the new slide is requested, since it would belong to the
    // slide being left.
    internal_mankprt_ui_entry_hide_and_reset(manager);
    ok = internal_mankprt_ksite_button_slide_task_add(manager, s.slot, &file, 0);
  }
  if (empty_set != 0) setdata_object_destroy(empty_set);
  return ok;
}

}  // namespace

// Gives the lowest slot whose site has this reference form, or -1. A slot counts as long as its
// state isn't free, so a site that is still opening or already closing is found too. Sites with a
// missing or empty reference form are passed over and can't match.
int32_t internal_mankprt_ksite_find_by_address(mankprt manager, ustring reference_form) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr || ustring_object_is(reference_form) == 0) return -1;
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    const vuiksite site = sites->slots[slot].model;
    const ustring reference = vuiksite_get_address_ref_form(site);
    if (vuiksite_get_technical_state(site) != vuiksite_state_free && reference != 0 &&
        ustring_is_empty(reference) == 0 && ustring_same_value(reference, reference_form) == 1) {
      return static_cast<int32_t>(slot);
    }
  }
  return -1;
}

int32_t mankprt_ui_ksites_event_activate_button_report(mankprt manager,
                                                       const mankprt_site_event* record,
                                                       uint32_t* code) {
  return site_event(
      manager, record, record != nullptr ? record->event_id : 0,
      mankprt_event_ksites_activate_button, record != nullptr ? record->handle_site : 0, false,
      [&](const found_site& s, uint32_t prefix, uint32_t base, uint32_t* failure) {
        const uint32_t list = vuiksite_get_button_list(s.site);
        const int32_t count = blist_get_count(list);
        if (list == 0 || count < 0) return local_failure(base, 201, failure);
        // The value is the button's place in the slide's list, counted from 0: with 3 buttons, 0
        // to 2 are accepted, while -1 and 3 give the range code.
        const int32_t index = record->value;
        if (index < 0 || index >= count) {
          *failure = prefix + mankprt_site_check_range;
          return 0;
        }
        const uint32_t button = blist_get_item(list, static_cast<uint32_t>(index));
        // Here and below a cause is raised and failure stays 0, so site_event composes the code.
        // The list and range errors above write theirs directly.
        if (xbutton_object_is(button) != 1) return raise_cause(manager, 502);
        xbutton_data data{};
        if (xbutton_get_data(button, &data) == 0) return raise_cause(manager, 503);
        switch (data.kind) {
          case xbutton_kind_way_out:
            return internal_mankprt_ac_extlink_set_way_out(manager, data.uri, data.scheme);
          case xbutton_kind_site:
            return goto_site(manager, s, data.address);
          case xbutton_kind_slide:
            // Only slide buttons change their meaning on an error slide. Ways out and links to
            // other sites are handled before this test and work there as on an ordinary slide.
            if (vuiksite_is_error_slide(s.site) == 1) {
              return error_slide_button(manager, s, data.file_name);
            }
            return slide_button(manager, s, index, button, data);
          default:
            return raise_cause(manager, 507);
        }
      },
      code);
}

int32_t mankprt_ui_ksites_event_moved_report(mankprt manager, const mankprt_site_moved_event* record,
                                             uint32_t* code) {
  return site_event(
      manager, record, record != nullptr ? record->event_id : 0, mankprt_event_ksites_moved,
      record != nullptr ? record->handle_site : 0, false,
      [&](const found_site& s, uint32_t prefix, uint32_t base, uint32_t* failure) {
        mankprt_gui_information gui{};
        mankprt_controller_get_gui_information(manager, &gui);
        // Screen ids are places in the stored GUI information: with 2 screens, 0 and 1 are valid.
        // The sign is tested first because the count is unsigned.
        if (record->screen_id < 0 || static_cast<uint32_t>(record->screen_id) >= gui.screen_count) {
          *failure = prefix + mankprt_site_check_range;
          return 0;
        }
        // Both range checks stand before the first setter, so an event refused for its screen or
        // desktop leaves the site and its favourite as they were.
        if (record->virtual_desktop_id < 0 ||
            record->virtual_desktop_id >= gui.virtual_desktop_count) {
          *failure = prefix + mankprt_site_check_desktop;
          return 0;
        }
        const vuiksite_window_pos pos{record->x, record->y};
        if (vuiksite_set_window_pos(s.site, &pos) == 0) return local_failure(base, 201, failure);
        if (vuiksite_set_screen_id(s.site, record->screen_id) == 0) {
          return local_failure(base, 202, failure);
        }
        if (vuiksite_set_virtual_desktop_id(s.site, record->virtual_desktop_id) == 0) {
          return local_failure(base, 203, failure);
        }
        // Last on purpose: the favourite is built from the model, so the new place and screen must
        // already be stored there. The desktop isn't part of a favourite's record.
        if (update_favourite(manager, s.site) == 0) return local_failure(base, 204, failure);
        return 1;
      },
      code);
}

int32_t mankprt_ui_ksites_event_resized_report(mankprt manager, const mankprt_site_event* record,
                                               uint32_t* code) {
  return site_event(
      manager, record, record != nullptr ? record->event_id : 0, mankprt_event_ksites_resized,
      record != nullptr ? record->handle_site : 0, false,
      [&](const found_site& s, uint32_t prefix, uint32_t base, uint32_t* failure) {
        // Both ends are allowed: 250 and 1000 pass, 249 and 1001 give the range code. The test
        // comes before the setter, so a refused size changes nothing.
        if (record->value < 250 || record->value > 1000) {
          *failure = prefix + mankprt_site_check_range;
          return 0;
        }
        if (vuiksite_set_user_size(s.site, record->value) == 0) {
          return local_failure(base, 201, failure);
        }
        // Needs the size set above, since the favourite's record is read back from the model.
        if (update_favourite(manager, s.site) == 0) return local_failure(base, 202, failure);
        return 1;
      },
      code);
}

namespace {

// A menu event: the site must be shown; work is the entry's own.
template <typename Work>
int32_t menu_event(mankprt manager, const mankprt_site_event* record, uint32_t expected_id,
                   Work work, uint32_t* code) {
  // The true asks site_event for a shown site; a menu event for a hidden one ends in
  // mankprt_site_check_not_shown before work runs.
  return site_event(manager, record, record != nullptr ? record->event_id : 0, expected_id,
                    record != nullptr ? record->handle_site : 0, true, work, code);
}

// The entries whose meaning is the shell's alone.
int32_t nothing_to_do(const found_site&, uint32_t, uint32_t, uint32_t*) { return 1; }

}  // namespace

int32_t mankprt_ui_ksites_event_select_reload_report(mankprt manager,
                                                     const mankprt_site_event* record,
                                                     uint32_t* code) {
  return menu_event(
      manager, record, mankprt_event_ksites_select_reload,
      [&](const found_site& s, uint32_t, uint32_t, uint32_t*) {
        // The form is put away first, as it belongs to the slide that the reload replaces.
        internal_mankprt_ui_entry_hide_and_reset(manager);
        return internal_mankprt_ksite_reload(manager, s.slot);
      },
      code);
}

int32_t mankprt_ui_ksites_event_select_favorite_add_report(mankprt manager,
                                                           const mankprt_site_event* record,
                                                           uint32_t* code) {
  return menu_event(
      manager, record, mankprt_event_ksites_select_favorite_add,
      [&](const found_site& s, uint32_t, uint32_t base, uint32_t* failure) {
        // Adding a favourite twice is refused before anything changes, so the list isn't given the
        // same site again from here.
        if (vuiksite_is_favorite(s.site) == 1) return local_failure(base, 201, failure);
        if (vuiksite_set_favorite(s.site, 1) == 0) return local_failure(base, 203, failure);
        const vuifavorites_site favourite = favourite_of(s.site);
        if (internal_mankprt_ui_favorites_add(manager, &favourite, s.handle_site) == 0) {
          return local_failure(base, 204, failure);
        }
        // The shell learns of the new favourite state only through this command, whose pop reads
        // the flag from the model.
        return internal_mankprt_command_push(manager, mankprt_command_site_update_properties,
                                             s.handle_site);
      },
      code);
}

int32_t mankprt_ui_ksites_event_select_favorite_remove_report(mankprt manager,
                                                              const mankprt_site_event* record,
                                                              uint32_t* code) {
  return menu_event(
      manager, record, mankprt_event_ksites_select_favorite_remove,
      [&](const found_site& s, uint32_t, uint32_t base, uint32_t* failure) {
        if (vuiksite_is_favorite(s.site) != 1) return local_failure(base, 201, failure);
        // The window's position goes back to the default mode, so the site is no longer marked as
        // having a stored place.
        if (vuiksite_set_window_pos_mode(s.site, vuiksite_position_default) == 0) {
          return local_failure(base, 202, failure);
        }
        if (vuiksite_set_favorite(s.site, 0) == 0) return local_failure(base, 203, failure);
        // The entry is found by the site's reference address, not by its slot, so the model must
        // still hold that address at this point.
        if (internal_mankprt_ui_favorites_remove(manager, vuiksite_get_address_ref_form(s.site),
                                                 s.handle_site) == 0) {
          return local_failure(base, 204, failure);
        }
        return internal_mankprt_command_push(manager, mankprt_command_site_update_properties,
                                             s.handle_site);
      },
      code);
}

int32_t mankprt_ui_ksites_event_select_shortcut_report(mankprt manager,
                                                       const mankprt_site_event* record,
                                                       uint32_t* code) {
  // Though there is no work, the event still goes through the common course: an unknown or hidden
  // site is refused, and an accepted event ends in the tick. The copy and info entries do the
  // same.
  return menu_event(manager, record, mankprt_event_ksites_select_shortcut, nothing_to_do, code);
}

int32_t mankprt_ui_ksites_event_select_copy_address_report(mankprt manager,
                                                           const mankprt_site_event* record,
                                                           uint32_t* code) {
  return menu_event(manager, record, mankprt_event_ksites_select_copy_address, nothing_to_do, code);
}

int32_t mankprt_ui_ksites_event_select_copy_slide_report(mankprt manager,
                                                         const mankprt_site_event* record,
                                                         uint32_t* code) {
  return menu_event(manager, record, mankprt_event_ksites_select_copy_slide, nothing_to_do, code);
}

int32_t mankprt_ui_ksites_event_select_source_report(mankprt manager,
                                                     const mankprt_site_event* record,
                                                     uint32_t* code) {
  return menu_event(
      manager, record, mankprt_event_ksites_select_source,
      [&](const found_site& s, uint32_t, uint32_t base, uint32_t* failure) {
        // Three things are gathered before the window is filled: the source view, the preferred
        // form and the file information, failing with 201, 202 and 203. Nothing is shown unless
        // all three are there.
        vuiksite_viewsource view{};
        if (vuiksite_get_viewsource_ref(s.site, &view) == 0) {
          return local_failure(base, 201, failure);
        }
        const ustring preferred = vuiksite_get_pref_form_ka(s.site);
        if (ustring_object_is(preferred) == 0) return local_failure(base, 202, failure);
        vuiksite_slide_file file{};
        // Only the file's name is used, to say which slide the source belongs to; no reload is
        // started.
        if (vuiksite_get_reload_ksdl_file_info(s.site, &file) == 0) {
          return local_failure(base, 203, failure);
        }
        // The values are given by position, so their order must follow the members of
        // mankprt_viewsource_source; a member inserted there shifts the ones after it.
        const mankprt_viewsource_source source{preferred,   file.name,    view.content,
                                               view.status, view.message, view.line,
                                               view.column};
        return internal_mankprt_ui_viewsource_fill(manager, s.handle_site, &source);
      },
      code);
}

int32_t mankprt_ui_ksites_event_select_info_report(mankprt manager,
                                                   const mankprt_site_event* record,
                                                   uint32_t* code) {
  return menu_event(manager, record, mankprt_event_ksites_select_info, nothing_to_do, code);
}

int32_t mankprt_ui_ksites_event_select_close_report(mankprt manager,
                                                    const mankprt_site_event* record,
                                                    uint32_t* code) {
  return menu_event(
      manager, record, mankprt_event_ksites_select_close,
      [&](const found_site& s, uint32_t, uint32_t, uint32_t*) {
        // Closing is asked for by slot. A failure leaves the local code at 0, so site_event takes
        // the code from the raised cause.
        return internal_mankprt_ksite_close(manager, s.slot);
      },
      code);
}

int32_t mankprt_ui_ksites_event_notification_confirmation_report(mankprt manager,
                                                                 const mankprt_site_event* record,
                                                                 uint32_t* code) {
  return site_event(
      manager, record, record != nullptr ? record->event_id : 0,
      mankprt_event_ksites_notification_confirmation, record != nullptr ? record->handle_site : 0,
      false,
      [&](const found_site& s, uint32_t, uint32_t base, uint32_t* failure) {
        // The site is still hidden while its notification waits for an answer, which is why this
        // isn't a menu event. A confirmation that arrives once the site is shown changes nothing
        // and succeeds.
        if (vuiksite_is_visible(s.site) == 1) return 1;
        // A value of 0 refuses the site and closes it; other values accept it.
        if (record->value == 0) return internal_mankprt_ksite_close(manager, s.slot);
        // The visit is noted only after acceptance, so a refused site doesn't enter the recent
        // list here. It also comes before the show command: when it fails, the event ends with 201
        // and the site isn't shown.
        if (internal_mankprt_ui_recents_visited(manager, vuiksite_get_address_ref_form(s.site),
                                                vuiksite_get_pref_form_ka(s.site)) == 0) {
          return local_failure(base, 201, failure);
        }
        return internal_mankprt_command_push(manager, mankprt_command_site_show, s.handle_site);
      },
      code);
}
