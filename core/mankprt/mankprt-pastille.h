// The pastille in the manager: its model, its eleven events and six pops, the animation that the
// tick drives while a site is looked up, and its hiding when the player shuts down. Included by
// mankprt.h.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "vuipastille/vuipastille.h"

using mankprt = uint32_t;

// Its events and commands, manager numbering.
constexpr uint32_t mankprt_event_pastille_reposed = 1101026;
constexpr uint32_t mankprt_event_pastille_open_site = 1101027;
constexpr uint32_t mankprt_event_pastille_recents = 1101028;
constexpr uint32_t mankprt_event_pastille_favorites = 1101029;
constexpr uint32_t mankprt_event_pastille_show_all = 1101030;
constexpr uint32_t mankprt_event_pastille_hide_all = 1101031;
constexpr uint32_t mankprt_event_pastille_close_all = 1101032;
constexpr uint32_t mankprt_event_pastille_options = 1101033;
constexpr uint32_t mankprt_event_pastille_help = 1101034;
constexpr uint32_t mankprt_event_pastille_exit = 1101035;
constexpr uint32_t mankprt_event_pastille_moved = 1101036;
constexpr uint32_t mankprt_command_pastille_open = 2201026;
constexpr uint32_t mankprt_command_pastille_close = 2201027;
constexpr uint32_t mankprt_command_pastille_update_language = 2201028;
constexpr uint32_t mankprt_command_pastille_update_image = 2201029;
constexpr uint32_t mankprt_command_pastille_show = 2201030;
constexpr uint32_t mankprt_command_pastille_hide = 2201031;

// Internal causes of the pastille.
constexpr uint32_t mankprt_cause_pastille_init = 508;
constexpr uint32_t mankprt_cause_pastille_scale = 510;
constexpr uint32_t mankprt_cause_pastille_animation = 511;
constexpr uint32_t mankprt_cause_pastille_pos_mode = 512;
constexpr uint32_t mankprt_cause_tick_pastille = 452;
constexpr uint32_t mankprt_cause_gui_apply_pastille = 314;

// Codes G EEE NNN (G 7; EEE the operation: the events 1..11 in the order of their ids, then the
// pops 12..17 open, close, update_language, update_image, show, hide). Events: 001 record, 002 id,
// 003 phase below 2, 004 phase above 2, 005 the pastille not shown, 006 screen id out of range,
// 007 virtual desktop id out of range; pops: 001 record, 002 phase below 2, 003 phase 2, 004 phase
// 3, 005 the command is not the announced one. Each operation's base is its 008; a local failure n
// answers base + n, an internal cause base + cause.
constexpr uint32_t mankprt_group_pastille = 7;
constexpr uint32_t mankprt_pastille_check_not_shown = 5;
constexpr uint32_t mankprt_pastille_check_screen = 6;
constexpr uint32_t mankprt_pastille_check_desktop = 7;
constexpr uint32_t mankprt_pastille_base_nnn = 8;
// The operation index of an event (manager numbering) and of a command.
constexpr uint32_t mankprt_op_pastille_event(uint32_t event_id) {
  return event_id - mankprt_event_pastille_reposed + 1;
}
constexpr uint32_t mankprt_op_pastille_command(uint32_t command_id) {
  return command_id - mankprt_command_pastille_open + 12;
}

// The model (0 for a bad handle).
vuipastille mankprt_get_pastille(mankprt manager);
// The controller start's share: the model initialised with the UI texts (cause 508).
int32_t internal_mankprt_ui_pastille_start(mankprt manager);

// The tick's animation step: runs when a lookup holds the animation or the pastille is still
// moving, in state 3 or 4 only; advances the picture by the time between the last two cycle
// starts at the first screen's scale (finishing the cycle when no lookup holds it), queues
// update_image when the picture changed and lowers the pastille's timer to 20 ms. A failed update
// raises 511 then 452 and answers 0.
int32_t internal_mankprt_ui_pastille_animate(mankprt manager);
// The lookup animation held for this cycle (the tick calls it for each running lookup task); it is
// released when the cycle ends.
int32_t internal_mankprt_lookup_animation_hold(mankprt manager);
int32_t internal_mankprt_lookup_animation_is_held(mankprt manager);
// The milliseconds between the starts of the previous cycle and this one (0 before a second cycle).
int32_t internal_mankprt_cycle_interval(mankprt manager);
// Lowers one of the ten timers to the milliseconds when it is higher (an unset timer counts as the
// largest value).
int32_t internal_mankprt_lower_timer(mankprt manager, mankprt_timer timer, int32_t milliseconds);

// The shutdown's pastille step: hide queued when the pastille is shown.
int32_t internal_mankprt_ui_pastille_hide(mankprt manager);

// The run event's shares: the menu texts loaded again (cause 509) and update_language queued; then,
// once the lists are loaded, the default place set (cause 512) and open, update_image and show
// queued in this order.
constexpr uint32_t mankprt_cause_pastille_language = 509;
int32_t internal_mankprt_ui_pastille_relabel(mankprt manager);
int32_t internal_mankprt_ui_pastille_open_at_run(mankprt manager);
// A new scale of the first screen: the picture asked for at that scale with no elapsed time and no
// finish (causes 510 then 314); update_image queued when it changed and the pastille is open.
// While the animation shows a frame other than 0 the picture stays and the new scale comes with the
// next frame.
int32_t internal_mankprt_ui_pastille_apply_scale(mankprt manager, int32_t scale);

// Events: the record is the event id followed by, for reposed and moved, screen id, desktop id, x,
// y. Pops: the record receives the command id, then for open the interface mode, screen id,
// desktop id, x and y.
struct mankprt_pastille_place_record {
  uint32_t event_id;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
};
struct mankprt_pastille_open_record {
  uint32_t command_id;
  int32_t position_mode;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
};

int32_t mankprt_ui_pastille_event_reposed_report(mankprt manager,
                                                 const mankprt_pastille_place_record* record,
                                                 uint32_t* code);
int32_t mankprt_ui_pastille_event_moved_report(mankprt manager,
                                               const mankprt_pastille_place_record* record,
                                               uint32_t* code);
int32_t mankprt_ui_pastille_event_select_open_kestrin_site_report(mankprt manager,
                                                                  const uint32_t* event_id,
                                                                  uint32_t* code);
int32_t mankprt_ui_pastille_event_select_recently_visited_report(mankprt manager,
                                                                 const uint32_t* event_id,
                                                                 uint32_t* code);
int32_t mankprt_ui_pastille_event_select_favorites_report(mankprt manager,
                                                          const uint32_t* event_id,
                                                          uint32_t* code);
int32_t mankprt_ui_pastille_event_select_show_all_report(mankprt manager,
                                                         const uint32_t* event_id,
                                                         uint32_t* code);
int32_t mankprt_ui_pastille_event_select_hide_all_report(mankprt manager,
                                                         const uint32_t* event_id,
                                                         uint32_t* code);
int32_t mankprt_ui_pastille_event_select_close_all_report(mankprt manager,
                                                          const uint32_t* event_id,
                                                          uint32_t* code);
int32_t mankprt_ui_pastille_event_select_options_report(mankprt manager,
                                                        const uint32_t* event_id,
                                                        uint32_t* code);
int32_t mankprt_ui_pastille_event_select_help_report(mankprt manager, const uint32_t* event_id,
                                                     uint32_t* code);
int32_t mankprt_ui_pastille_event_select_exit_report(mankprt manager, const uint32_t* event_id,
                                                     uint32_t* code);

int32_t mankprt_ui_pastille_command_open_pop(mankprt manager, mankprt_pastille_open_record* record,
                                             uint32_t* code);
int32_t mankprt_ui_pastille_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code);
// The nine menu texts (the model's own), in slot order.
int32_t mankprt_ui_pastille_command_update_language_pop(mankprt manager, uint32_t* record,
                                                        ustring* labels, uint32_t* code);
// The picture (the model's own bitmap).
int32_t mankprt_ui_pastille_command_update_image_pop(mankprt manager, uint32_t* record,
                                                     bmp_handle* picture, uint32_t* code);
int32_t mankprt_ui_pastille_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_pastille_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);
