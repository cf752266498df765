// The controller: the manager object behind a controller handle. It owns the UI texts, the
// internal-error holder, the window models, the task manager and ten processors (each with its
// worker thread, ended when the manager is cleared or destroyed); it keeps the GUI information in
// its own numbering, runs the sync phases and controller states of the cycle, holds the three
// command queues of 64 entries and the ten timers, and carries the common course of every event.
// Every operation answers 1/0 and writes a code G EEE NNN: its own check codes from 001, then its
// base plus 201..299 for a local failure or plus an internal cause (mankprtinterr). The exported functions (core/kprt) translate those codes.
// Everything here runs on the library's main thread.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "mankprtinterr/mankprtinterr.h"
#include "processor/processor.h"
#include "taskmanager/taskmanager.h"
#include "vuifavorites/vuifavorites.h"
#include "vuiksite/vuiksite.h"
#include "vuirecents/vuirecents.h"

using mankprt = uint32_t;

constexpr uint32_t mankprt_max_objects = 1024;

// ---- Manager numbering ------------------------------------------------------------------------------

constexpr uint32_t mankprt_event_none = 1101000;
constexpr uint32_t mankprt_event_run = 1101001;
constexpr uint32_t mankprt_event_interactive_state_timeout = 1101002;
constexpr uint32_t mankprt_event_gui_information_change = 1101005;

constexpr uint32_t mankprt_command_none = 2201000;
constexpr uint32_t mankprt_command_shutdown = 2201001;
constexpr uint32_t mankprt_command_last = 2201063;

// Controller states and sync phases.
constexpr int32_t mankprt_state_started = 11;
constexpr int32_t mankprt_state_running = 12;
constexpr int32_t mankprt_state_shutting_down = 13;
constexpr int32_t mankprt_state_shut_down = 14;

constexpr int32_t mankprt_phase_never_cycled = 0;
constexpr int32_t mankprt_phase_between_cycles = 1;
constexpr int32_t mankprt_phase_cycle_open = 2;
constexpr int32_t mankprt_phase_event_reported = 3;
constexpr int32_t mankprt_phase_command_announced = 4;
constexpr int32_t mankprt_phase_command_taken = 5;
constexpr int32_t mankprt_phase_no_command_left = 6;

// Values of the kept GUI information, manager numbering.
constexpr int32_t mankprt_gui_mode_0 = 3001000;
constexpr int32_t mankprt_gui_mode_1 = 3001001;
constexpr int32_t mankprt_bitmap_tiff = 3003000;
constexpr int32_t mankprt_bitmap_png = 3003001;
constexpr int32_t mankprt_bitmap_raw_first = 3003003;
constexpr int32_t mankprt_bitmap_raw_last = 3003010;
constexpr int32_t mankprt_mask_0 = 3004000;
constexpr int32_t mankprt_mask_1 = 3004001;
constexpr int32_t mankprt_encoding_utf8 = 3005000;
constexpr int32_t mankprt_encoding_utf16le = 3005001;
constexpr int32_t mankprt_encoding_utf16be = 3005002;
constexpr int32_t mankprt_second_mode_0 = 3006000;
constexpr int32_t mankprt_second_mode_1 = 3006001;
constexpr int32_t mankprt_placement_first = 3007000;
constexpr int32_t mankprt_placement_last = 3007002;

constexpr uint32_t mankprt_max_screens = 10;
constexpr uint32_t mankprt_max_placement_modes = 3;

struct mankprt_screen {
  int32_t width;
  int32_t height;
  int32_t density_class;
  int32_t scale;
};

// The GUI information as the manager keeps it: every table copied in, counts as 32-bit values.
struct mankprt_gui_information {
  uint32_t event_id;
  int32_t gui_mode;
  int32_t virtual_desktop_count;
  uint32_t screen_count;
  mankprt_screen screens[mankprt_max_screens];
  int32_t picture_format;
  int32_t representation_format;
  int32_t mask_format;
  int32_t string_encoding;
  int32_t second_mode;
  uint32_t placement_mode_count;
  int32_t placement_modes[mankprt_max_placement_modes];
  int32_t default_placement_mode;
  int32_t last_value;
};

// The ten timers, in the order sync_leave reads them.
enum mankprt_timer : uint32_t {
  mankprt_timer_about,
  mankprt_timer_access,
  mankprt_timer_sites,
  mankprt_timer_error,
  mankprt_timer_pastille,
  mankprt_timer_entry,
  mankprt_timer_viewsource,
  mankprt_timer_extlink,
  mankprt_timer_recents,
  mankprt_timer_favorites,
  mankprt_timer_count
};

// The command queues.
constexpr uint32_t mankprt_queue_count = 3;
constexpr uint32_t mankprt_queue_capacity = 64;

// Bases of the controller operations: the first code past their own checks.
constexpr uint32_t mankprt_base_start = 2001001;
constexpr uint32_t mankprt_base_sync_enter = 2002005;
constexpr uint32_t mankprt_base_get_next_command = 2003004;
constexpr uint32_t mankprt_base_sync_leave = 2004005;
constexpr uint32_t mankprt_base_stop = 2005003;
constexpr uint32_t mankprt_base_run = 2006020;
constexpr uint32_t mankprt_base_interactive_state_timeout = 2007005;
constexpr uint32_t mankprt_base_gui_information_change = 2010019;
constexpr uint32_t mankprt_base_shutdown_pop = 2013006;

// The local code of a failed clock read when a cycle opens.
constexpr uint32_t mankprt_code_sync_enter_tick = 2002206;

int32_t mankprt_unit_takeoff();
int32_t mankprt_unit_landing();
int32_t mankprt_unit_is_cruising();

// ---- Object --------------------------------------------------------------------------------------

// A new manager with its UI-text object, task manager, error holder, models and ten idle processors,
// or 0 (what was made is destroyed).
mankprt mankprt_object_create();
// Clears, then destroys what the manager owns and the manager.
int32_t mankprt_object_destroy(mankprt manager);
int32_t mankprt_object_is(mankprt handle);
// The bookkeeping back to creation (state and phase 0, elapsed -1, queues empty, timers -1, GUI
// information zeroed, no processor busy), the UI texts, the task manager (every task's input freed)
// and the error holder cleared, every processor back to idle with its worker ended; the owned
// handles are kept.
int32_t mankprt_clear(mankprt manager);
// Clear, then the UI texts in language 1, the task manager initialized, the site key drawn, the
// initialized flag set.
int32_t mankprt_init(mankprt manager);

// ---- Controller calls ------------------------------------------------------------------------------

int32_t mankprt_controller_start(mankprt manager, uint32_t* code);
int32_t mankprt_controller_sync_enter(mankprt manager, int32_t elapsed, uint32_t* code);
// has_command 1 and the id (manager numbering) of the entry that the next pop must take, or 0 and
// 2201000 when every queue is drained.
int32_t mankprt_controller_get_next_command(mankprt manager, int32_t* has_command, uint32_t* id,
                                            uint32_t* code);
int32_t mankprt_controller_sync_leave(mankprt manager, int32_t* timeout, uint32_t* code);
int32_t mankprt_controller_stop(mankprt manager, uint32_t* code);

// ---- Controller events and the shutdown command ------------------------------------------------------

// Run and GUI-information change take the record in manager numbering, tables copied in.
int32_t mankprt_controller_event_run_report(mankprt manager, const mankprt_gui_information* record,
                                            uint32_t* code);
int32_t mankprt_controller_event_gui_information_change_report(
    mankprt manager, const mankprt_gui_information* record, uint32_t* code);
int32_t mankprt_controller_event_interactive_state_timeout_report(mankprt manager,
                                                                  const uint32_t* event_id,
                                                                  uint32_t* code);
// Writes the command id 2201001 into the record.
int32_t mankprt_controller_command_shutdown_pop(mankprt manager, uint32_t* record, uint32_t* code);

// ---- Getters -------------------------------------------------------------------------------------

// The kept string encoding, picture and representation formats, mask format (manager numbering);
// 0 for a bad handle.
int32_t mankprt_controller_get_gui_string_encoding(mankprt manager);
int32_t mankprt_controller_get_gui_bitmap_format(mankprt manager);
int32_t mankprt_controller_get_gui_representation_bitmap_format(mankprt manager);
int32_t mankprt_controller_get_gui_mask_format(mankprt manager);
// Copies the kept GUI information; 0 for a bad handle or a null output.
int32_t mankprt_controller_get_gui_information(mankprt manager, mankprt_gui_information* out);
// The controller state and the sync phase; -1 for a bad handle.
int32_t mankprt_controller_get_state(mankprt manager);
int32_t mankprt_controller_get_sync_phase(mankprt manager);
// The UI-text object and the error holder (0 for a bad handle).
kpuit mankprt_get_uit(mankprt manager);
mankprtinterr mankprt_get_error_holder(mankprt manager);
// The task manager and the processor at index 0..9 of the manager's table (0 for a bad handle or
// index).
taskmanager mankprt_get_task_manager(mankprt manager);
processor mankprt_get_processor(mankprt manager, uint32_t index);
// The first processor of the table that no task holds, now marked busy; 0 when all ten are busy.
processor internal_mankprt_processor_take_free(mankprt manager);
// The processor is no longer busy; 0 when it is not one of the manager's.
int32_t internal_mankprt_processor_release(mankprt manager, processor worker);

// ---- For the window operations ----------------------------------------------------------------------

// The queue (0 first, 1 second, 2 third) that a command in manager numbering enters.
uint32_t internal_mankprt_command_queue_of(uint32_t command);
// Appends {command, key} to its queue unless the queue is full or already holds the pair (read or
// not); always 1 for a live manager.
int32_t internal_mankprt_command_push(mankprt manager, uint32_t command, uint32_t key);
// 1 when the command is the entry that the last get_next_command announced and it is not taken yet.
int32_t internal_mankprt_command_is_next(mankprt manager, uint32_t command);
// Takes the announced entry when it holds the command (its queue's read position moves on, the
// phase becomes 5); 0 and nothing moves otherwise.
int32_t internal_mankprt_command_take(mankprt manager, uint32_t command);
// Empties the three queues (counts and read positions 0).
int32_t internal_mankprt_command_queues_empty(mankprt manager);
// The number of entries of a queue and its read position; 0 for a bad handle or queue.
int32_t internal_mankprt_command_queue_state(mankprt manager, uint32_t queue, uint32_t* count,
                                             uint32_t* read_position);
// Sets one of the ten timers (milliseconds, -1 none).
int32_t internal_mankprt_set_timer(mankprt manager, mankprt_timer timer, int32_t milliseconds);
// Records the event (manager numbering) as the cycle's current event.
int32_t internal_mankprt_set_current_event(mankprt manager, uint32_t event_id);
// Moves a running or started controller to shutting down (state 13).
int32_t internal_mankprt_controller_begin_shutdown(mankprt manager);

// The first checks of every event's manager operation, with the caller's check codes: a null record
// gives prefix + 1, an id other than expected prefix + 2, a phase below 2 prefix + 3, above 2
// prefix + 4. 1 when they pass.
int32_t internal_mankprt_event_check(mankprt manager, const void* record, uint32_t event_id,
                                     uint32_t expected_id, uint32_t prefix, uint32_t* code);
// The end of every event's common course: the current event recorded beforehand; the tick, the
// all-closed check while shutting down, phase 3. On a failure the code is base + cause.
int32_t internal_mankprt_event_finish(mankprt manager, uint32_t base, uint32_t* code);
// The first checks of every pop, with the caller's check codes: null record prefix + 1, phase below
// 2 prefix + 2, phase 2 prefix + 3, phase 3 prefix + 4, the command not the announced one
// prefix + 5. 1 when they pass.
int32_t internal_mankprt_pop_check(mankprt manager, const void* record, uint32_t command,
                                   uint32_t prefix, uint32_t* code);

// The tick that ends every event (launching tasks, collecting results, updating the models) and the
// all-closed check while shutting down; both do nothing until the task manager and the models are
// built. 1/0 with the raised cause.
int32_t internal_mankprt_tick(mankprt manager);
int32_t internal_mankprt_all_closed_check(mankprt manager);

// ---- Recently visited and favourites lists --------------------------------------------------------

// Their commands, manager numbering.
constexpr uint32_t mankprt_command_favorites_update_language = 2201041;
constexpr uint32_t mankprt_command_favorites_update_list = 2201042;
constexpr uint32_t mankprt_command_favorites_update_menu = 2201043;
constexpr uint32_t mankprt_command_favorites_open = 2201044;
constexpr uint32_t mankprt_command_favorites_close = 2201045;
constexpr uint32_t mankprt_command_favorites_show = 2201046;
constexpr uint32_t mankprt_command_favorites_hide = 2201047;
constexpr uint32_t mankprt_command_recents_open = 2201057;
constexpr uint32_t mankprt_command_recents_update_language = 2201058;
constexpr uint32_t mankprt_command_recents_update_list = 2201059;
constexpr uint32_t mankprt_command_recents_update_menu = 2201060;
constexpr uint32_t mankprt_command_recents_show = 2201061;
constexpr uint32_t mankprt_command_recents_hide = 2201062;
constexpr uint32_t mankprt_command_recents_close = 2201063;

// Internal causes of the two lists.
constexpr uint32_t mankprt_cause_recents_init = 521;
constexpr uint32_t mankprt_cause_recents_save = 525;
constexpr uint32_t mankprt_cause_recents_save_close = 529;
constexpr uint32_t mankprt_cause_favorites_init = 530;
constexpr uint32_t mankprt_cause_favorites_save = 534;
constexpr uint32_t mankprt_cause_favorites_save_close = 538;

// The two models the manager owns (0 for a bad handle).
vuirecents mankprt_get_recents(mankprt manager);
vuifavorites mankprt_get_favorites(mankprt manager);
// Controller start: the recents model initialised (cause 521), then the favourites model (530).
int32_t internal_mankprt_ui_lists_init(mankprt manager);
// The shutdown sequence's last two steps: the window's hide (when shown) and close (when open) are
// queued, then the list file is saved; a failed save raises 525 then 529 (recents), 534 then 538
// (favourites) and answers 0.
int32_t internal_mankprt_ui_recents_save_close(mankprt manager);
int32_t internal_mankprt_ui_favorites_save_close(mankprt manager);

// Their events (manager numbering) and the first codes of their operations: G 11 recents, 12
// favourites; EEE the operation's place in the window's table (events first, then the commands in
// the order open, close, update_language, update_list, update_menu, show, hide).
constexpr uint32_t mankprt_event_favorites_cancel = 1101042;
constexpr uint32_t mankprt_event_recents_cancel = 1101043;
constexpr uint32_t mankprt_event_recents_clear = 1101044;
constexpr uint32_t mankprt_prefix_recents = 11000000;
constexpr uint32_t mankprt_prefix_favorites = 12000000;
// Codes within an operation: events 001 record, 002 id, 003 phase below 2, 004 phase above 2, 005
// window not shown; pops 001 record, 002 phase below 2, 003 phase 2, 004 phase 3, 005 not the
// announced command; both then base 006 (+ 201 state refused, + 202 visible flag not stored, or +
// a cause).
constexpr uint32_t mankprt_list_code_not_shown = 5;
constexpr uint32_t mankprt_list_base = 6;
constexpr uint32_t mankprt_list_local_state = 201;
constexpr uint32_t mankprt_list_local_visibility = 202;

// The operation's prefix: G EEE 000.
constexpr uint32_t mankprt_list_operation_prefix(uint32_t window_prefix, uint32_t operation) {
  return window_prefix + operation * 1000;
}

// Recently visited window. Event records are the event id (manager numbering); pop records receive
// the command id (manager numbering).
int32_t mankprt_ui_recents_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                               uint32_t* code);
int32_t mankprt_ui_recents_event_clear_report(mankprt manager, const uint32_t* event_id,
                                              uint32_t* code);
int32_t mankprt_ui_recents_command_open_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_recents_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code);
// The four labels (the model's own texts), in slot order.
int32_t mankprt_ui_recents_command_update_language_pop(mankprt manager, uint32_t* record,
                                                       ustring* labels, uint32_t* code);
// The display texts, most recent first (a blist owned by the model).
int32_t mankprt_ui_recents_command_update_list_pop(mankprt manager, uint32_t* record,
                                                   uint32_t* list, uint32_t* code);
int32_t mankprt_ui_recents_command_update_menu_pop(mankprt manager, uint32_t* record,
                                                   int32_t* active, uint32_t* code);
int32_t mankprt_ui_recents_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_recents_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// Favourites window, likewise (three labels; the display list in list order).
int32_t mankprt_ui_favorites_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                                 uint32_t* code);
int32_t mankprt_ui_favorites_command_open_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_favorites_command_close_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_favorites_command_update_language_pop(mankprt manager, uint32_t* record,
                                                         ustring* labels, uint32_t* code);
int32_t mankprt_ui_favorites_command_update_list_pop(mankprt manager, uint32_t* record,
                                                     uint32_t* list, uint32_t* code);
int32_t mankprt_ui_favorites_command_update_menu_pop(mankprt manager, uint32_t* record,
                                                     int32_t* active, uint32_t* code);
int32_t mankprt_ui_favorites_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_favorites_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// The run event's part for the two lists: recents relabelled (522) and update_language queued, the
// file loaded (524, then 523) and update_menu queued; then the same for favourites (531; 533, then
// 532).
int32_t internal_mankprt_ui_lists_run(mankprt manager);
// A visit: the site's reference form as the key (missing: 526), its preferred form as the display
// text (missing: 527), recorded (528); update_list queued unless the window is closed, update_menu
// when the list was empty before.
int32_t internal_mankprt_ui_recents_visited(mankprt manager, ustring reference_form,
                                            ustring preferred_form);
// Writes each list file whose list changed, called as soon as a visit, a clear, an add, a remove or
// a favourite's move or resize changed a list, so that a player ended without a quit keeps it. A
// failed save fails nothing: its list stays in memory marked changed, and the next change or the
// shutdown sequence's save writes it again.
void internal_mankprt_ui_lists_save_changed(mankprt manager);
// The list side of the site events that add or remove a favourite: update_menu when the list was
// empty before (add) or became empty (remove), update_list keyed by the site's handle when the
// window is not closed. A refused add or remove answers 0 with nothing queued.
int32_t internal_mankprt_ui_favorites_add(mankprt manager, const vuifavorites_site* site,
                                          uint32_t handle_site);
int32_t internal_mankprt_ui_favorites_remove(mankprt manager, ustring key, uint32_t handle_site);

// The site tasks' share of the manager record: the site key that handle_site mixes in, a timer's
// value (-1 none or bad handle).
uint32_t internal_mankprt_get_site_key(mankprt manager);
int32_t internal_mankprt_get_timer(mankprt manager, mankprt_timer timer);
// Test seam: the clock readings of the last two cycle entries, so that timed slides can be driven
// without waiting.
int32_t internal_mankprt_set_cycle_ticks(mankprt manager, uint32_t previous, uint32_t now);
// The command and key of a queue's entry (read or not); 0 past the queue's count.
int32_t internal_mankprt_command_queue_entry(mankprt manager, uint32_t queue, uint32_t index,
                                             uint32_t* command, uint32_t* key);

// ---- The run's work, the address events, going into the background, the demo addresses -----------

constexpr uint32_t mankprt_event_open_ltk = 1101003;
constexpr uint32_t mankprt_event_open_directly = 1101004;
constexpr uint32_t mankprt_event_enter_background = 1101006;
constexpr uint32_t mankprt_base_open_ltk = 2008005;
constexpr uint32_t mankprt_base_open_directly = 2009005;
constexpr uint32_t mankprt_base_enter_background = 2011005;

// The local codes of the root folders, outside the run's code range: the resource folder
// variable, the output folder variable, the first setup, the output folder not usable, its
// "config" folder not creatable, the second setup.
constexpr uint32_t mankprt_code_resdir = 42424242;
constexpr uint32_t mankprt_code_outdir = 42424243;
constexpr uint32_t mankprt_code_first_setup = 42424244;
constexpr uint32_t mankprt_code_outdir_unusable = 42424245;
constexpr uint32_t mankprt_code_config_folder = 42424246;
constexpr uint32_t mankprt_code_second_setup = 42424247;

// One entry of the demo address file: the address in reference form, three flags (0 or 1), the
// notification and the description (every text owned by the list).
struct mankprt_demo_entry {
  ustring address;
  uint32_t secure;
  uint32_t adult;
  uint32_t country;
  ustring notification;
  ustring description;
};
// The demo address list of a manager, in file order (a callmem block).
struct mankprt_demo_list {
  uint32_t count;
  uint32_t capacity;
  mankprt_demo_entry* entries;
};

// The run's work after its checks: the root folders from the environment (the local codes above
// on failure), the font pack checked (a failure shown as a shutdown error, the run goes on), the
// GUI information applied with every picture drawn, the windows relabelled and their commands
// queued, the demo address file read, the two lists loaded and the pastille opened. 0 with
// mankprt_base_run + cause on a failure of the later steps.
int32_t internal_mankprt_controller_run(mankprt manager, const mankprt_gui_information* gui,
                                        uint32_t* code);
// Keeps the GUI information; when the first screen's scale differs from previous_scale the
// pastille and about pictures are drawn again at the new scale (pastille update_image when it is
// open, about update_image and sites update_resource_images queued). 1, or 0 with a raised cause.
int32_t internal_mankprt_gui_information_apply(mankprt manager, const mankprt_gui_information* gui,
                                               int32_t previous_scale);
// Copies the GUI information into the manager.
int32_t internal_mankprt_gui_information_store(mankprt manager, const mankprt_gui_information* gui);

// Open URL and open address directly: the record is the event id and the address as code points
// (a list owned by the caller). Enter background: the event id.
struct mankprt_address_event {
  uint32_t event_id;
  uint32_t code_points;
};
int32_t mankprt_controller_event_open_ltk_report(mankprt manager,
                                                 const mankprt_address_event* record,
                                                 uint32_t* code);
int32_t mankprt_controller_event_open_kestrin_address_directly_report(
    mankprt manager, const mankprt_address_event* record, uint32_t* code);
int32_t mankprt_controller_event_enter_background_report(mankprt manager, const uint32_t* event_id,
                                                         uint32_t* code);

// The manager's demo address list (null for a bad handle).
mankprt_demo_list* internal_mankprt_demo_of(mankprt manager);
// Empties the list, destroying its texts; release also frees the block.
void internal_mankprt_demo_empty(mankprt_demo_list* list);
void internal_mankprt_demo_release(mankprt_demo_list* list);
// Reads "configuration-for-demo.xml" of the config folder into the list (a missing file leaves it
// as it is); each fault is shown in the error window as a shutdown error, and a shutdown error held
// by the error window at the end empties the list. 0 with cause 353 on an internal failure.
int32_t internal_mankprt_demo_read(mankprt manager);
// The first entry whose address equals the reference form gives the site its secure, adult and
// country flags, its notification and its description; a site without entry is left alone.
int32_t internal_mankprt_demo_apply(mankprt manager, vuiksite site, ustring reference);

// The about, access and error windows.
#include "mankprt/mankprt-dialogs.h"
// The site slots and the site menu.
#include "mankprt/mankprt-sites.h"
// The entry window, the source viewer and the external link.
#include "mankprt/mankprt-forms.h"
// The pastille.
#include "mankprt/mankprt-pastille.h"
