// The site command pops in the manager: the menu texts, the decoration pictures, and per site the
// window's creation, its slide, its properties, its showing, hiding and closing, and the progress of
// every site that fetches a slide. A pop keyed by a site finds it from its queue entry's key.
#include "manucsr/manucsr.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"

namespace {

using internal_mankprt_frame::local_failure;

// The key of the entry that the last get_next_command announced for the command.
uint32_t announced_key(mankprt manager, uint32_t command) {
  // The read position of the command's queue is where the entry about to be popped sits. Its id is
  // compared with the command, so a key that belongs to another command at the same place is not
  // taken for this one. 0 is the answer when the queue state or the entry can't be read, or when
  // the ids differ; the caller doesn't tell these cases apart.
  const uint32_t queue = internal_mankprt_command_queue_of(command);
  uint32_t count = 0;
  uint32_t read = 0;
  uint32_t id = 0;
  uint32_t key = 0;
  if (internal_mankprt_command_queue_state(manager, queue, &count, &read) == 0 ||
      internal_mankprt_command_queue_entry(manager, queue, read, &id, &key) == 0 || id != command) {
    return 0;
  }
  return key;
}

// What a pop's work is given. For a keyed command handle_site is the key of the queue entry and
// slot the place of its model; for a command without a key all three fields stay 0, so such a work
// must not use them.
struct found_site {
  uint32_t slot;
  vuiksite site;
  uint32_t handle_site;
};

// The common course of a site pop: the checks; for a keyed command the site of the key (201); the
// pop's own work, which writes a local code or raises a cause and leaves the command at the head of
// its queue when it fails; the command taken and its id written.
template <typename Work>
int32_t site_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t operation,
                 bool keyed, Work work, uint32_t* code) {
  // The operation's code with a last part of 0. The pop check gets this prefix as it is, while the
  // work's local codes are counted from base, which adds mankprt_site_pop_base_nnn.
  const uint32_t prefix = mankprt_code_of(mankprt_group_sites, operation, 0);
  if (internal_mankprt_pop_check(manager, record, command, prefix, code) == 0) return 0;
  const uint32_t base = prefix + mankprt_site_pop_base_nnn;
  found_site s{0, 0, 0};
  if (keyed) {
    const uint32_t key = announced_key(manager, command);
    const int32_t slot = internal_mankprt_site_slot_of(manager, key);
    // The sign has to be tested before the casts below: a slot of -1 turned into an unsigned
    // number would be a huge index.
    if (slot < 0) return local_failure(base, 201, code);
    s = {static_cast<uint32_t>(slot), mankprt_get_site_model(manager, static_cast<uint32_t>(slot)),
         key};
  }
  // A failure still at 0 after the work answers 0 means that the work raised a cause instead of
  // writing a local code, and the code is then composed from the error holder. A work that used
  // local_failure has filled it, and its code is passed on unchanged.
  uint32_t failure = 0;
  if (work(s, base, &failure) == 0) {
    if (failure == 0) {
      internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), base, &failure);
    }
    *code = failure;
    return 0;
  }
  // The command leaves its queue only once the work has succeeded. A failing work may already have
  // written part of its output, so the outputs count only when the pop answers 1.
  internal_mankprt_command_take(manager, command);
  *record = command;
  *code = 200;
  return 1;
}

// Shared by the show and hide pops, which differ in the command, the operation and visible (1 or
// 0).
int32_t visibility_pop(mankprt manager, uint32_t* record, uint32_t command, uint32_t operation,
                       int32_t visible, uint32_t* handle_site, uint32_t* code) {
  return site_pop(
      manager, record, command, operation, true,
      [&](const found_site& s, uint32_t base, uint32_t* failure) {
        // The null test stands first, so without an output place the model's visibility isn't
        // touched. Both refusals give 202.
        if (handle_site == nullptr || vuiksite_set_visibility(s.site, visible) == 0) {
          return local_failure(base, 202, failure);
        }
        *handle_site = s.handle_site;
        return 1;
      },
      code);
}

// Turns the model's position mode into the number handed to the shell. The default covers each
// mode other than pointer and stored; the open pop refuses vuiksite_position_none with 208 before
// it calls this, so from there 3007000 doesn't stand for a missing mode.
int32_t api_position_mode(int32_t mode) {
  switch (mode) {
    case vuiksite_position_pointer: return 3007001;
    case vuiksite_position_stored: return 3007002;
    default: return 3007000;
  }
}

}  // namespace

int32_t mankprt_ui_ksites_command_update_language_pop(mankprt manager, uint32_t* record,
                                                      ustring texts[vuiksite_menu_text_count],
                                                      uint32_t* code) {
  // Not keyed: the menu is the manager's one site menu, so no site is looked up and the work
  // ignores its first argument.
  return site_pop(
      manager, record, mankprt_command_sites_update_language, mankprt_op_ksites_update_language,
      false,
      [&](const found_site&, uint32_t base, uint32_t* failure) {
        const vuiksite_menu menu = mankprt_get_site_menu(manager);
        for (uint32_t i = 0; i < vuiksite_menu_text_count; ++i) {
          const ustring label =
              vuiksite_menu_get_label(menu, vuiksite_menu_first_slot + static_cast<int32_t>(i));
          // The local code names the missing text: with i = 2 it is 203. The handles written to
          // texts are the ones the menu gives out; none is created here.
          if (label == 0) return local_failure(base, 201 + i, failure);
          texts[i] = label;
        }
        return 1;
      },
      code);
}

int32_t mankprt_ui_ksites_command_update_resource_images_pop(
    mankprt manager, uint32_t* record, const bmp_handle bitmaps[vuiksite_resource_image_count],
    int32_t codes[vuiksite_resource_image_count], uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_sites_update_resource_images,
      mankprt_op_ksites_update_resource_images, false,
      [&](const found_site&, uint32_t base, uint32_t* failure) {
        mankprt_gui_information gui{};
        mankprt_controller_get_gui_information(manager, &gui);
        // The pictures follow the scale of the first screen; 1000 is used as long as no screen is
        // known.
        const int32_t scale = gui.screen_count > 0 ? gui.screens[0].scale : 1000;
        for (int32_t i = 0; i < vuiksite_resource_image_count; ++i) {
          // Each bitmap is checked just before its own picture is made, so when the third is
          // refused, the first two have already been drawn and codes[0] and codes[1] are written.
          if (bmp_rgba_object_is(bitmaps[i]) != 1) return local_failure(base, 201, failure);
          vuiksite_resource_image image{0, bitmaps[i]};
          if (vuiksite_get_resource_image(i, scale, bitmaps[i], &image) == 0) {
            return local_failure(base, 202, failure);
          }
          codes[i] = image.code;
        }
        return 1;
      },
      code);
}

// Gathers what the shell needs to create a site's window. Each required value has its own local
// code from 203 on, so the code tells which part of the model wasn't ready.
int32_t mankprt_ui_ksites_command_site_open_pop(mankprt manager, uint32_t* record,
                                                mankprt_site_open_out* out, uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_site_open, mankprt_op_ksites_site_open, true,
      [&](const found_site& s, uint32_t base, uint32_t* failure) {
        // Only a site still opening gets its window: an abandoned one must never become displayed.
        if (out == nullptr || vuiksite_get_technical_state(s.site) != vuiksite_state_opening ||
            vuiksite_set_technical_state(s.site, vuiksite_state_displayed) == 0) {
          return local_failure(base, 202, failure);
        }
        *out = {};
        out->handle_site = s.handle_site;
        const uint8_t* background = vuiksite_get_address_background(s.site);
        const uint8_t* foreground = vuiksite_get_address_foreground(s.site);
        if (background == nullptr) return local_failure(base, 203, failure);
        if (foreground == nullptr) return local_failure(base, 204, failure);
        // The six colour places are the background's three components at 0 to 2, then the
        // foreground's at 3 to 5.
        for (int i = 0; i < 3; ++i) {
          out->colors[i] = background[i];
          out->colors[3 + i] = foreground[i];
        }
        out->address_picture = vuiksite_get_address_picture(s.site);
        if (bmp_rgba_is_initialized(out->address_picture) != 1) {
          return local_failure(base, 205, failure);
        }
        out->preferred_form = vuiksite_get_pref_form_ka(s.site);
        // The form must be a string object and also hold text; an empty one is refused with the
        // same 206.
        if (ustring_object_is(out->preferred_form) != 1 ||
            ustring_is_empty(out->preferred_form) != 0) {
          return local_failure(base, 206, failure);
        }
        out->user_size = vuiksite_get_user_size(s.site);
        if (out->user_size == 0) return local_failure(base, 207, failure);
        const int32_t mode = vuiksite_get_window_pos_mode(s.site);
        if (mode == vuiksite_position_none) return local_failure(base, 208, failure);
        out->position_mode = api_position_mode(mode);
        // Place, screen and desktop are filled only for a stored position. For other modes they
        // stay as the clearing of *out left them, so the reader must look at position_mode first.
        // For both ids -1 means not set.
        if (mode == vuiksite_position_stored) {
          vuiksite_window_pos pos{};
          if (vuiksite_get_window_pos(s.site, &pos) == 0) return local_failure(base, 209, failure);
          out->x = pos.x;
          out->y = pos.y;
          out->screen_id = vuiksite_get_screen_id(s.site);
          if (out->screen_id == -1) return local_failure(base, 210, failure);
          out->virtual_desktop_id = vuiksite_get_virtual_desktop_id(s.site);
          if (out->virtual_desktop_id == -1) return local_failure(base, 211, failure);
        }
        if (vuiksite_set_lc(s.site, vuiksite_lc_first) == 0) return local_failure(base, 212, failure);
        return 1;
      },
      code);
}

// The last step of a site's life: its state becomes free, its fetch path is closed, its model
// cleared and its slot released.
int32_t mankprt_ui_ksites_command_site_close_pop(mankprt manager, uint32_t* record,
                                                 uint32_t* handle_site, uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_site_close, mankprt_op_ksites_site_close, true,
      [&](const found_site& s, uint32_t base, uint32_t* failure) {
        // Only a site in the closing state may be freed; a site in another state is refused with
        // 202.
        if (handle_site == nullptr ||
            vuiksite_get_technical_state(s.site) != vuiksite_state_closing ||
            vuiksite_set_technical_state(s.site, vuiksite_state_free) == 0) {
          return local_failure(base, 202, failure);
        }
        const uint32_t fetcher = vuiksite_get_manucsr_ref(s.site);
        if (fetcher == 0) return local_failure(base, 203, failure);
        // The path is closed while the model still holds the fetcher, so this has to come before
        // the clearing. A path that isn't open is no error.
        if (manucsr_path_is_open(fetcher) != 0) {
          uint32_t path_code = 0;
          if (manucsr_path_close(fetcher, &path_code) == 0) return local_failure(base, 204, failure);
        }
        // The model is cleared before its slot is released, so a slot given back doesn't carry the
        // old site's data. The handle reported afterwards comes from s, a copy that the clearing
        // can't change.
        if (vuiksite_clear(s.site) == 0) return local_failure(base, 205, failure);
        internal_mankprt_sites_release_slot(internal_mankprt_sites_of(manager), s.slot);
        *handle_site = s.handle_site;
        return 1;
      },
      code);
}

int32_t mankprt_ui_ksites_command_site_show_pop(mankprt manager, uint32_t* record,
                                                uint32_t* handle_site, uint32_t* code) {
  return visibility_pop(manager, record, mankprt_command_site_show, mankprt_op_ksites_site_show, 1,
                        handle_site, code);
}

int32_t mankprt_ui_ksites_command_site_hide_pop(mankprt manager, uint32_t* record,
                                                uint32_t* handle_site, uint32_t* code) {
  return visibility_pop(manager, record, mankprt_command_site_hide, mankprt_op_ksites_site_hide, 0,
                        handle_site, code);
}

int32_t mankprt_ui_ksites_command_site_update_slide_pop(mankprt manager, uint32_t* record,
                                                        mankprt_site_slide_out* out,
                                                        uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_site_update_slide, mankprt_op_ksites_site_update_slide, true,
      [&](const found_site& s, uint32_t base, uint32_t* failure) {
        // This test relies on the order of the state constants: states from
        // vuiksite_state_displayed upwards pass, lower ones are refused. A new state must be
        // placed with this in mind.
        if (out == nullptr || vuiksite_get_technical_state(s.site) < vuiksite_state_displayed) {
          return local_failure(base, 202, failure);
        }
        *out = {s.handle_site, vuiksite_get_lead_representation(s.site),
                vuiksite_get_vignette_representation(s.site), vuiksite_get_button_list(s.site)};
        if (out->lead == 0) return local_failure(base, 203, failure);
        if (out->vignette == 0) return local_failure(base, 204, failure);
        if (out->buttons == 0) return local_failure(base, 205, failure);
        return 1;
      },
      code);
}

int32_t mankprt_ui_ksites_command_update_progress_pop(mankprt manager, uint32_t* record,
                                                      mankprt_site_progress_out* out,
                                                      uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_sites_update_progress, mankprt_op_ksites_update_progress,
      false,
      [&](const found_site&, uint32_t base, uint32_t* failure) {
        const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
        if (out == nullptr || sites == nullptr) return local_failure(base, 201, failure);
        *out = {};
        // The results are packed without gaps: when only slots 1 and 4 are fetching, they land at
        // places 0 and 1 and count is 2. A slot adds at most one entry, so the arrays in *out need
        // one place per slot. With no site fetching the pop still succeeds, with a count of 0.
        for (const mankprt_site_slot& slot : sites->slots) {
          // A progression of -1 means that there is nothing to report for the site.
          const int32_t progression = vuiksite_get_progression(slot.model);
          if (vuiksite_get_technical_state(slot.model) == vuiksite_state_displayed &&
              progression != -1) {
            out->handle_sites[out->count] = slot.handle_site;
            out->progress[out->count] = progression;
            ++out->count;
          }
        }
        return 1;
      },
      code);
}

int32_t mankprt_ui_ksites_command_site_update_properties_pop(mankprt manager, uint32_t* record,
                                                             mankprt_site_properties_out* out,
                                                             uint32_t* code) {
  return site_pop(
      manager, record, mankprt_command_site_update_properties,
      mankprt_op_ksites_site_update_properties, true,
      [&](const found_site& s, uint32_t base, uint32_t* failure) {
        if (out == nullptr || vuiksite_get_technical_state(s.site) < vuiksite_state_displayed) {
          return local_failure(base, 202, failure);
        }
        // Values in the known range are numbered from 4001: vuiksite_lc_first gives 4001 and the
        // one after it 4002. A value outside the range gives 4000 and isn't an error.
        const int32_t lc = vuiksite_get_lc(s.site);
        *out = {s.handle_site,
                vuiksite_is_favorite(s.site),
                vuiksite_is_secure(s.site),
                vuiksite_is_adult(s.site),
                vuiksite_is_country(s.site),
                lc >= vuiksite_lc_first && lc <= vuiksite_lc_last ? 4001 + (lc - vuiksite_lc_first)
                                                                  : 4000,
                vuiksite_get_notification(s.site),
                vuiksite_get_description(s.site)};
        // Both strings must exist as objects, but empty ones are accepted, unlike the preferred
        // form in the open pop.
        if (ustring_object_is(out->notification) != 1) return local_failure(base, 203, failure);
        if (ustring_object_is(out->description) != 1) return local_failure(base, 204, failure);
        return 1;
      },
      code);
}
