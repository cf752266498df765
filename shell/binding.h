// The binding of the runtime library: it is loaded at run time from the "binaries" folder beside the
// program and reached through nothing but its 107 exported functions, each looked up by name into
// one process-wide table. Also the shell's calls of the library-level and controller-level exports
// at start-up and shutdown.
#pragma once

#include <QString>
#include <cstdint>

#include "kprt/kprt.h"

// Every export, in the order the shell binds them.
#define KP_BINDING_ORDER(X) \
  X(kprt_library_initialize) \
  X(kprt_library_finalize) \
  X(kprt_library_get_state) \
  X(kprt_library_free_allocated_arguments) \
  X(kprt_library_get_unfreed_arguments) \
  X(kprt_controller_start) \
  X(kprt_controller_sync_enter) \
  X(kprt_controller_get_next_command) \
  X(kprt_controller_sync_leave) \
  X(kprt_controller_stop) \
  X(kprt_controller_event_run_report) \
  X(kprt_controller_event_interactive_state_timeout_report) \
  X(kprt_controller_event_open_ltk_report) \
  X(kprt_controller_event_open_kestrin_address_directly_report) \
  X(kprt_controller_event_gui_information_change_report) \
  X(kprt_controller_event_enter_background_report) \
  X(kprt_controller_event_quit_report) \
  X(kprt_controller_command_shutdown_pop) \
  X(kprt_ui_about_event_close_report) \
  X(kprt_ui_about_command_update_language_pop) \
  X(kprt_ui_about_command_update_image_pop) \
  X(kprt_ui_about_command_show_pop) \
  X(kprt_ui_about_command_hide_pop) \
  X(kprt_ui_access_event_ok_report) \
  X(kprt_ui_access_event_cancel_report) \
  X(kprt_ui_access_event_input_text_report) \
  X(kprt_ui_access_command_update_language_pop) \
  X(kprt_ui_access_command_raise_error_pop) \
  X(kprt_ui_access_command_reset_error_pop) \
  X(kprt_ui_access_command_reset_address_pop) \
  X(kprt_ui_access_command_show_pop) \
  X(kprt_ui_access_command_hide_pop) \
  X(kprt_ui_access_command_suggest_pop) \
  X(kprt_ui_ksites_event_activate_button_report) \
  X(kprt_ui_ksites_event_moved_report) \
  X(kprt_ui_ksites_event_resized_report) \
  X(kprt_ui_ksites_event_select_reload_report) \
  X(kprt_ui_ksites_event_select_favorite_add_report) \
  X(kprt_ui_ksites_event_select_favorite_remove_report) \
  X(kprt_ui_ksites_event_select_shortcut_report) \
  X(kprt_ui_ksites_event_select_copy_address_report) \
  X(kprt_ui_ksites_event_select_copy_slide_report) \
  X(kprt_ui_ksites_event_select_source_report) \
  X(kprt_ui_ksites_event_select_info_report) \
  X(kprt_ui_ksites_event_select_close_report) \
  X(kprt_ui_ksites_event_notification_confirmation_report) \
  X(kprt_ui_ksites_command_update_language_pop) \
  X(kprt_ui_ksites_command_update_resource_images_pop) \
  X(kprt_ui_ksites_command_update_progress_pop) \
  X(kprt_ui_ksites_command_site_open_pop) \
  X(kprt_ui_ksites_command_site_close_pop) \
  X(kprt_ui_ksites_command_site_show_pop) \
  X(kprt_ui_ksites_command_site_hide_pop) \
  X(kprt_ui_ksites_command_site_update_slide_pop) \
  X(kprt_ui_ksites_command_site_update_properties_pop) \
  X(kprt_ui_error_event_close_report) \
  X(kprt_ui_error_command_update_language_pop) \
  X(kprt_ui_error_command_raise_error_pop) \
  X(kprt_ui_error_command_show_pop) \
  X(kprt_ui_error_command_hide_pop) \
  X(kprt_ui_pastille_event_reposed_report) \
  X(kprt_ui_pastille_event_select_open_kestrin_site_report) \
  X(kprt_ui_pastille_event_select_recently_visited_report) \
  X(kprt_ui_pastille_event_select_favorites_report) \
  X(kprt_ui_pastille_event_select_show_all_report) \
  X(kprt_ui_pastille_event_select_hide_all_report) \
  X(kprt_ui_pastille_event_select_close_all_report) \
  X(kprt_ui_pastille_event_select_options_report) \
  X(kprt_ui_pastille_event_select_help_report) \
  X(kprt_ui_pastille_event_select_exit_report) \
  X(kprt_ui_pastille_event_moved_report) \
  X(kprt_ui_pastille_command_open_pop) \
  X(kprt_ui_pastille_command_close_pop) \
  X(kprt_ui_pastille_command_update_language_pop) \
  X(kprt_ui_pastille_command_update_image_pop) \
  X(kprt_ui_pastille_command_show_pop) \
  X(kprt_ui_pastille_command_hide_pop) \
  X(kprt_ui_entry_event_submit_report) \
  X(kprt_ui_entry_event_cancel_report) \
  X(kprt_ui_entry_command_update_language_pop) \
  X(kprt_ui_entry_command_update_entry_pop) \
  X(kprt_ui_entry_command_reset_pop) \
  X(kprt_ui_entry_command_show_pop) \
  X(kprt_ui_entry_command_hide_pop) \
  X(kprt_ui_viewsource_event_close_report) \
  X(kprt_ui_viewsource_command_update_language_pop) \
  X(kprt_ui_viewsource_command_update_viewsource_pop) \
  X(kprt_ui_viewsource_command_show_pop) \
  X(kprt_ui_viewsource_command_hide_pop) \
  X(kprt_ac_extlink_command_launch_way_out_pop) \
  X(kprt_ui_recents_event_cancel_report) \
  X(kprt_ui_recents_event_clear_report) \
  X(kprt_ui_recents_command_open_pop) \
  X(kprt_ui_recents_command_close_pop) \
  X(kprt_ui_recents_command_update_language_pop) \
  X(kprt_ui_recents_command_update_list_pop) \
  X(kprt_ui_recents_command_update_menu_pop) \
  X(kprt_ui_recents_command_show_pop) \
  X(kprt_ui_recents_command_hide_pop) \
  X(kprt_ui_favorites_event_cancel_report) \
  X(kprt_ui_favorites_command_open_pop) \
  X(kprt_ui_favorites_command_close_pop) \
  X(kprt_ui_favorites_command_update_language_pop) \
  X(kprt_ui_favorites_command_update_list_pop) \
  X(kprt_ui_favorites_command_update_menu_pop) \
  X(kprt_ui_favorites_command_show_pop) \
  X(kprt_ui_favorites_command_hide_pop)

// One typed entry per export; all null until bound and again after unloading.
struct cKprtTable {
#define KP_TABLE_ENTRY(name) name##_fn name = nullptr;
  KP_BINDING_ORDER(KP_TABLE_ENTRY)
#undef KP_TABLE_ENTRY
};

#define KP_COUNT_ENTRY(name) +1
inline constexpr int kBindingCount = 0 KP_BINDING_ORDER(KP_COUNT_ENTRY);
#undef KP_COUNT_ENTRY
// Each entry names an export of the interface (its type comes from the header), none twice (the
// table's members would clash), and there are as many as the interface has: the binding order is
// a permutation of the interface.
static_assert(kBindingCount == kprt_export_count, "one entry per export");

// The table every caller of the library goes through.
extern cKprtTable kprt_table;

// The file name of the library in its folder.
inline constexpr char kLibraryFileName[] = "libkprt.so";

// The names of the entries in binding order (kBindingCount of them).
const char* const* BindingNames();
// The number of non-null entries of the table.
int BoundCount();

// The library's path in the folder: the folder, a '/' unless it ends with one, and the file name.
QString LibraryPath(const QString& folder);
// Loads the library of the folder and binds every export. True only when it is loaded and all 107
// entries are set; when some are missing the library stays loaded with those found.
bool Bind(const QString& folder);
// Unloads the library and clears the table; false (and the table unchanged) when unloading fails
// or nothing is loaded.
bool Unbind();
bool IsBound();
// A seam for tests: when set, Bind fills the table from this function instead of loading a file
// (false when it leaves an entry null), and Unbind only clears the table. Null restores loading.
using TableSource = void (*)(cKprtTable* table);
void SetBindingSeam(TableSource source);
// The note of the last failure of Bind or Unbind, for diagnostics; empty after a success.
QString BindingNote();

// The shell's calls of the library's life cycle. Each takes the status word of the controller and
// answers true on success.
//
// Initialise when not yet initialised; on failure the status is the initialise code that
// kprt_library_get_state reports (101000001 when that call fails too).
bool InitializeLibrary(int32_t* status);
// Start the controller; the status becomes 200, or the result code on failure with the handle 0.
bool StartController(kprt_controller_handle* handle, int32_t* status);
// Stop the controller; on success the handle becomes 0, on failure the status is the result code.
bool StopController(kprt_controller_handle* handle, int32_t* status);
// When initialised: read the unfreed-arguments figures (ignored), then finalize; on failure the
// status is the finalize code that kprt_library_get_state reports (102000001 when that fails too).
bool FinalizeLibrary(int32_t* status);
bool IsLibraryInitialized();
