// The site windows in the manager: the 16 site slots, each with the handle_site it was last given
// and its site model (with its own fetcher), the open-site count, and the site menu's model. The
// slots are created with the manager and cleared with it; the site events, the tick and the site
// tasks fill them. Included by mankprt.h.
#pragma once

#include <cstdint>

#include "vuiksite/vuiksite.h"

using mankprt = uint32_t;

constexpr uint32_t mankprt_site_slot_count = 16;

// Internal causes of the site menu.
constexpr uint32_t mankprt_cause_site_menu_init = 348;
constexpr uint32_t mankprt_cause_site_menu_language = 352;

struct mankprt_site_slot {
  uint32_t handle_site;  // the key the slot was last given, 0 before its first use
  vuiksite model;
};

struct mankprt_site_models {
  uint32_t open_count;
  mankprt_site_slot slots[mankprt_site_slot_count];
  vuiksite_menu menu;
};

// Create the 16 site models, one per slot, then the menu model (0 when one fails; what was made is
// destroyed); destroy them; clear them (every slot unused, the count 0, every model cleared).
int32_t internal_mankprt_sites_create(mankprt_site_models* sites);
void internal_mankprt_sites_destroy(mankprt_site_models* sites);
int32_t internal_mankprt_sites_clear(mankprt_site_models* sites);
// A closed slot's key forgotten (a later event with it is refused) and the open-site count one
// less. Once no site is left, the heap hands the large blocks it keeps for the sites' pictures
// back to the C library, so that the shell's trim after its last site window can return them to
// the system; while a site stays open they are kept for its next frames.
void internal_mankprt_sites_release_slot(mankprt_site_models* sites, uint32_t slot);
// The controller start's share: the menu initialised with the UI texts (cause 348).
int32_t internal_mankprt_sites_start(mankprt manager);
// The run event's share: the menu's texts again (cause 352); nothing is queued.
int32_t internal_mankprt_sites_run(mankprt manager);

// The site models of a live manager (null for a bad handle).
mankprt_site_models* internal_mankprt_sites_of(mankprt manager);
// The site model of a slot 0..15 and the menu model; 0 for a bad handle or slot.
vuiksite mankprt_get_site_model(mankprt manager, uint32_t slot);
vuiksite_menu mankprt_get_site_menu(mankprt manager);

// ---- Site tasks, the tick, opening and closing sites ----------------------------------------------

// Site commands (manager numbering); each is keyed by the site's handle_site except
// update_progress (key 0).
constexpr uint32_t mankprt_command_sites_update_progress = 2201019;
constexpr uint32_t mankprt_command_site_open = 2201020;
constexpr uint32_t mankprt_command_site_close = 2201021;
constexpr uint32_t mankprt_command_site_show = 2201022;
constexpr uint32_t mankprt_command_site_hide = 2201023;
constexpr uint32_t mankprt_command_site_update_slide = 2201024;
constexpr uint32_t mankprt_command_site_update_properties = 2201025;

// The slot 0..15 that a handle_site names when it is the slot's live key, else -1.
int32_t internal_mankprt_site_slot_of(mankprt manager, uint32_t handle_site);
// The key of a slot: (r << 8) | (slot XOR site key), r drawn from 1..255 so that no key is 0.
uint32_t internal_mankprt_site_handle_make(uint32_t site_key, uint32_t slot);

// Takes the first free slot for the address and adds its lookup task (type 1 or 2); too_many 1 and
// nothing changed when every slot is taken. 0 with a raised cause on failure.
int32_t internal_mankprt_ksite_open(mankprt manager, uint32_t address, ustring preferred,
                                   ustring reference, int32_t task_type, int32_t network_type,
                                   int32_t* too_many);
// A slide task (type 3..5) for the site of a slot with the request kind, session (setdata or 0),
// entry (or 0) and slide file.
int32_t internal_mankprt_ksite_slide_task_add(mankprt manager, uint32_t slot, int32_t task_type,
                                             int32_t request_kind, uint32_t session, uint32_t entry,
                                             const vuiksite_slide_file* file);
// A button's slide (type 3, kind 2, the actual session) and a reload (type 4 from the reload
// data); both do nothing for a closing site.
int32_t internal_mankprt_ksite_button_slide_task_add(mankprt manager, uint32_t slot,
                                                    const vuiksite_slide_file* file,
                                                    uint32_t entry);
int32_t internal_mankprt_ksite_reload(mankprt manager, uint32_t slot);
// Closing a site by its state: opening becomes abandoned, displayed becomes closing (hidden, its
// windows hidden, progress -1); both cancel every task of the site. Free, abandoned and closing
// sites are left alone.
int32_t internal_mankprt_ksite_close(mankprt manager, uint32_t slot);
int32_t internal_mankprt_ksite_task_cancel(mankprt manager, uint32_t slot, int32_t task_index);
// After a failed or not achieved step: a site that never opened (type 1, 2) is freed; a slide
// task's site gets progress -1; then the task is cancelled.
int32_t internal_mankprt_ksite_step_failed(mankprt manager, uint32_t slot, int32_t task_index,
                                           int32_t task_type);
// The slot becomes free: its path closed, its model cleared, the open-site count one less (the
// two causes: no fetcher, the clear failed).
int32_t internal_mankprt_ksite_free(mankprt manager, uint32_t slot, uint32_t cause_fetcher,
                                    uint32_t cause_clear);
// The script group 1..10 of an lc code 201..210 (0 for any other) for error slides.
uint32_t internal_mankprt_lc_script(int32_t lc);
// site_show for every displayed site that is hidden.
int32_t internal_mankprt_ksites_show_hidden(mankprt manager);
// Every slot closed in order (cause 481 when one fails, the walk goes on).
int32_t internal_mankprt_ksites_close_all(mankprt manager);
// The tick that ends every event: progress, ended steps into the models, terminated tasks and their
// processors, free processors to waiting tasks, launches, freeing abandoned sites and the timed
// next slides. 1, or 0 with a raised cause.
int32_t internal_mankprt_ui_ksites_tasks_check_advancement(mankprt manager);

// The user's request to quit: the closing sequence unless the player already shuts down, then the
// tick frees the sites as their tasks end and the all-closed check asks for the shutdown.
constexpr uint32_t mankprt_event_quit = 1101007;
constexpr uint32_t mankprt_base_quit = 2012005;
int32_t mankprt_controller_event_quit_report(mankprt manager, const uint32_t* event_id,
                                             uint32_t* code);

// ---- Site events and commands ----------------------------------------------------------------------

// Site events, manager numbering.
constexpr uint32_t mankprt_event_ksites_activate_button = 1101013;
constexpr uint32_t mankprt_event_ksites_moved = 1101014;
constexpr uint32_t mankprt_event_ksites_resized = 1101015;
constexpr uint32_t mankprt_event_ksites_select_reload = 1101016;
constexpr uint32_t mankprt_event_ksites_select_favorite_add = 1101017;
constexpr uint32_t mankprt_event_ksites_select_favorite_remove = 1101018;
constexpr uint32_t mankprt_event_ksites_select_shortcut = 1101019;
constexpr uint32_t mankprt_event_ksites_select_copy_address = 1101020;
constexpr uint32_t mankprt_event_ksites_select_copy_slide = 1101021;
constexpr uint32_t mankprt_event_ksites_select_source = 1101022;
constexpr uint32_t mankprt_event_ksites_select_info = 1101023;
constexpr uint32_t mankprt_event_ksites_select_close = 1101024;
constexpr uint32_t mankprt_event_ksites_notification_confirmation = 1101025;
// The two site commands that carry no site.
constexpr uint32_t mankprt_command_sites_update_language = 2201017;
constexpr uint32_t mankprt_command_sites_update_resource_images = 2201018;

// Codes G EEE NNN of the site operations: G 5; EEE 1..13 the events in the order of their ids, then
// 14..22 the commands in the order update_language, update_resource_images, site_open, site_close,
// site_show, site_hide, site_update_slide, update_progress, site_update_properties.
// Events check 001 record, 002 id, 003 phase below 2, 004 phase above 2, 005 the handle names no
// site, 006 the site is not shown (menu events), 007 a value out of range (button index, screen id,
// user size), 008 the virtual desktop id out of range; their base is 009. Pops check 001 record,
// 002 phase below 2, 003 phase 2, 004 phase 3, 005 not the announced command; their base is 006.
// base + n for a local failure n, base + cause for an internal cause.
constexpr uint32_t mankprt_group_sites = 5;
constexpr uint32_t mankprt_site_check_no_site = 5;
constexpr uint32_t mankprt_site_check_not_shown = 6;
constexpr uint32_t mankprt_site_check_range = 7;
constexpr uint32_t mankprt_site_check_desktop = 8;
constexpr uint32_t mankprt_site_event_base_nnn = 9;
constexpr uint32_t mankprt_site_pop_base_nnn = 6;
constexpr uint32_t mankprt_op_ksites_event(uint32_t event_id) {
  return event_id - mankprt_event_ksites_activate_button + 1;
}
constexpr uint32_t mankprt_op_ksites_update_language = 14;
constexpr uint32_t mankprt_op_ksites_update_resource_images = 15;
constexpr uint32_t mankprt_op_ksites_site_open = 16;
constexpr uint32_t mankprt_op_ksites_site_close = 17;
constexpr uint32_t mankprt_op_ksites_site_show = 18;
constexpr uint32_t mankprt_op_ksites_site_hide = 19;
constexpr uint32_t mankprt_op_ksites_site_update_slide = 20;
constexpr uint32_t mankprt_op_ksites_update_progress = 21;
constexpr uint32_t mankprt_op_ksites_site_update_properties = 22;

// A site event in manager form: activate_button (value: the button index), resized (the user
// size), notification_confirmation (the answer); the menu events leave value 0.
struct mankprt_site_event {
  uint32_t event_id;
  uint32_t handle_site;
  int32_t value;
};
struct mankprt_site_moved_event {
  uint32_t event_id;
  uint32_t handle_site;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
};

int32_t mankprt_ui_ksites_event_activate_button_report(mankprt manager,
                                                       const mankprt_site_event* record,
                                                       uint32_t* code);
int32_t mankprt_ui_ksites_event_moved_report(mankprt manager, const mankprt_site_moved_event* record,
                                             uint32_t* code);
int32_t mankprt_ui_ksites_event_resized_report(mankprt manager, const mankprt_site_event* record,
                                               uint32_t* code);
// The nine menu events.
int32_t mankprt_ui_ksites_event_select_reload_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_favorite_add_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_favorite_remove_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_shortcut_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_copy_address_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_copy_slide_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_source_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_info_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_select_close_report(mankprt manager,
    const mankprt_site_event* record, uint32_t* code);
int32_t mankprt_ui_ksites_event_notification_confirmation_report(mankprt manager,
                                                                 const mankprt_site_event* record,
                                                                 uint32_t* code);

// The window that site_open creates: the model's own text and picture.
struct mankprt_site_open_out {
  uint32_t handle_site;
  int32_t user_size;
  int32_t position_mode;  // 3007000 default, 3007001 at the pointer, 3007002 at the place given
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
  ustring preferred_form;
  int32_t colors[6];
  bmp_handle address_picture;
};
// The slide that site_update_slide hands out: the model's own representations and button list.
struct mankprt_site_slide_out {
  uint32_t handle_site;
  uint32_t lead;
  uint32_t vignette;
  uint32_t buttons;
};
struct mankprt_site_progress_out {
  uint32_t count;
  uint32_t handle_sites[mankprt_site_slot_count];
  int32_t progress[mankprt_site_slot_count];
};
struct mankprt_site_properties_out {
  uint32_t handle_site;
  int32_t favorite;
  int32_t secure;
  int32_t adult;
  int32_t country;
  int32_t lc;  // 4001..4010, 4000 none
  ustring notification;
  ustring description;
};

// The pops write the command id (manager numbering) into record.
int32_t mankprt_ui_ksites_command_update_language_pop(mankprt manager, uint32_t* record,
                                                      ustring texts[vuiksite_menu_text_count],
                                                      uint32_t* code);
// Decodes the 18 pictures at the first screen's scale into the caller's live work bitmaps and
// writes their codes (101..120).
int32_t mankprt_ui_ksites_command_update_resource_images_pop(
    mankprt manager, uint32_t* record, const bmp_handle bitmaps[vuiksite_resource_image_count],
    int32_t codes[vuiksite_resource_image_count], uint32_t* code);
int32_t mankprt_ui_ksites_command_site_open_pop(mankprt manager, uint32_t* record,
                                                mankprt_site_open_out* out, uint32_t* code);
int32_t mankprt_ui_ksites_command_site_close_pop(mankprt manager, uint32_t* record,
                                                 uint32_t* handle_site, uint32_t* code);
int32_t mankprt_ui_ksites_command_site_show_pop(mankprt manager, uint32_t* record,
                                                uint32_t* handle_site, uint32_t* code);
int32_t mankprt_ui_ksites_command_site_hide_pop(mankprt manager, uint32_t* record,
                                                uint32_t* handle_site, uint32_t* code);
int32_t mankprt_ui_ksites_command_site_update_slide_pop(mankprt manager, uint32_t* record,
                                                        mankprt_site_slide_out* out,
                                                        uint32_t* code);
int32_t mankprt_ui_ksites_command_update_progress_pop(mankprt manager, uint32_t* record,
                                                      mankprt_site_progress_out* out,
                                                      uint32_t* code);
int32_t mankprt_ui_ksites_command_site_update_properties_pop(mankprt manager, uint32_t* record,
                                                             mankprt_site_properties_out* out,
                                                             uint32_t* code);

// The slot whose live site has the reference form, or -1.
int32_t internal_mankprt_ksite_find_by_address(mankprt manager, ustring reference_form);
