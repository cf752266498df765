// The interface as the shell binds it, without any test framework: the export table with the
// GGG K II prefix of each export's result codes, the bound pointers, the API id of each event and
// command, and every report and pop callable through one shape with a record block large enough for
// every record. Shared by the host tests and the library benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kprt/kprt.h"

namespace kprt_host {

// ---- The interface as the shell knows it ----------------------------------------------------------

// Every export with the GGG K II prefix of its result codes (K: 0 call, 1 event, 2 pop; the library
// exports write none and carry 0).
struct export_name {
  const char* name;
  int group;
  int kind;
  // Starts at 1 and counts separately for each kind within a group, so call 1, event 1 and pop 1
  // of group 201 are different exports.
  int index;
};

// Not sorted by group: 303 stands between 411 and 412. Group, kind and index are what code_of
// turns into a result code, so a wrong number here gives a wrong expected code, not a failed call.
constexpr export_name interface_exports[] = {
    {"kprt_library_initialize", 0, 0, 0},
    {"kprt_library_finalize", 0, 0, 0},
    {"kprt_library_get_state", 0, 0, 0},
    {"kprt_library_free_allocated_arguments", 0, 0, 0},
    {"kprt_library_get_unfreed_arguments", 0, 0, 0},
    {"kprt_controller_start", 201, 0, 1},
    {"kprt_controller_sync_enter", 201, 0, 2},
    {"kprt_controller_get_next_command", 201, 0, 3},
    {"kprt_controller_sync_leave", 201, 0, 4},
    {"kprt_controller_stop", 201, 0, 5},
    {"kprt_controller_event_run_report", 201, 1, 1},
    {"kprt_controller_event_interactive_state_timeout_report", 201, 1, 2},
    {"kprt_controller_event_open_ltk_report", 201, 1, 3},
    {"kprt_controller_event_open_kestrin_address_directly_report", 201, 1, 4},
    {"kprt_controller_event_gui_information_change_report", 201, 1, 5},
    {"kprt_controller_event_enter_background_report", 201, 1, 6},
    {"kprt_controller_event_quit_report", 201, 1, 7},
    {"kprt_controller_command_shutdown_pop", 201, 2, 1},
    {"kprt_ui_about_event_close_report", 402, 1, 1},
    {"kprt_ui_about_command_update_language_pop", 402, 2, 1},
    {"kprt_ui_about_command_update_image_pop", 402, 2, 2},
    {"kprt_ui_about_command_show_pop", 402, 2, 3},
    {"kprt_ui_about_command_hide_pop", 402, 2, 4},
    {"kprt_ui_access_event_ok_report", 403, 1, 1},
    {"kprt_ui_access_event_cancel_report", 403, 1, 2},
    {"kprt_ui_access_event_input_text_report", 403, 1, 3},
    {"kprt_ui_access_command_update_language_pop", 403, 2, 1},
    {"kprt_ui_access_command_raise_error_pop", 403, 2, 2},
    {"kprt_ui_access_command_reset_error_pop", 403, 2, 3},
    {"kprt_ui_access_command_reset_address_pop", 403, 2, 4},
    {"kprt_ui_access_command_show_pop", 403, 2, 5},
    {"kprt_ui_access_command_hide_pop", 403, 2, 6},
    {"kprt_ui_access_command_suggest_pop", 403, 2, 7},
    {"kprt_ui_ksites_event_activate_button_report", 404, 1, 1},
    {"kprt_ui_ksites_event_moved_report", 404, 1, 2},
    {"kprt_ui_ksites_event_resized_report", 404, 1, 3},
    {"kprt_ui_ksites_event_select_reload_report", 404, 1, 4},
    {"kprt_ui_ksites_event_select_favorite_add_report", 404, 1, 5},
    {"kprt_ui_ksites_event_select_favorite_remove_report", 404, 1, 6},
    {"kprt_ui_ksites_event_select_shortcut_report", 404, 1, 7},
    {"kprt_ui_ksites_event_select_copy_address_report", 404, 1, 8},
    {"kprt_ui_ksites_event_select_copy_slide_report", 404, 1, 9},
    {"kprt_ui_ksites_event_select_source_report", 404, 1, 10},
    {"kprt_ui_ksites_event_select_info_report", 404, 1, 11},
    {"kprt_ui_ksites_event_select_close_report", 404, 1, 12},
    {"kprt_ui_ksites_event_notification_confirmation_report", 404, 1, 13},
    {"kprt_ui_ksites_command_update_language_pop", 404, 2, 1},
    {"kprt_ui_ksites_command_update_resource_images_pop", 404, 2, 2},
    {"kprt_ui_ksites_command_site_open_pop", 404, 2, 3},
    {"kprt_ui_ksites_command_site_close_pop", 404, 2, 4},
    {"kprt_ui_ksites_command_site_show_pop", 404, 2, 5},
    {"kprt_ui_ksites_command_site_hide_pop", 404, 2, 6},
    {"kprt_ui_ksites_command_site_update_slide_pop", 404, 2, 7},
    {"kprt_ui_ksites_command_update_progress_pop", 404, 2, 8},
    {"kprt_ui_ksites_command_site_update_properties_pop", 404, 2, 9},
    {"kprt_ui_error_event_close_report", 406, 1, 1},
    {"kprt_ui_error_command_update_language_pop", 406, 2, 1},
    {"kprt_ui_error_command_raise_error_pop", 406, 2, 2},
    {"kprt_ui_error_command_show_pop", 406, 2, 3},
    {"kprt_ui_error_command_hide_pop", 406, 2, 4},
    {"kprt_ui_pastille_event_reposed_report", 407, 1, 1},
    {"kprt_ui_pastille_event_select_open_kestrin_site_report", 407, 1, 2},
    {"kprt_ui_pastille_event_select_recently_visited_report", 407, 1, 3},
    {"kprt_ui_pastille_event_select_favorites_report", 407, 1, 4},
    {"kprt_ui_pastille_event_select_show_all_report", 407, 1, 5},
    {"kprt_ui_pastille_event_select_hide_all_report", 407, 1, 6},
    {"kprt_ui_pastille_event_select_close_all_report", 407, 1, 7},
    {"kprt_ui_pastille_event_select_options_report", 407, 1, 8},
    {"kprt_ui_pastille_event_select_help_report", 407, 1, 9},
    {"kprt_ui_pastille_event_select_exit_report", 407, 1, 10},
    {"kprt_ui_pastille_event_moved_report", 407, 1, 11},
    {"kprt_ui_pastille_command_open_pop", 407, 2, 1},
    {"kprt_ui_pastille_command_close_pop", 407, 2, 2},
    {"kprt_ui_pastille_command_update_language_pop", 407, 2, 3},
    {"kprt_ui_pastille_command_update_image_pop", 407, 2, 4},
    {"kprt_ui_pastille_command_show_pop", 407, 2, 5},
    {"kprt_ui_pastille_command_hide_pop", 407, 2, 6},
    {"kprt_ui_entry_event_submit_report", 408, 1, 1},
    {"kprt_ui_entry_event_cancel_report", 408, 1, 2},
    {"kprt_ui_entry_command_update_language_pop", 408, 2, 1},
    {"kprt_ui_entry_command_update_entry_pop", 408, 2, 2},
    {"kprt_ui_entry_command_reset_pop", 408, 2, 3},
    {"kprt_ui_entry_command_show_pop", 408, 2, 4},
    {"kprt_ui_entry_command_hide_pop", 408, 2, 5},
    {"kprt_ui_viewsource_event_close_report", 411, 1, 1},
    {"kprt_ui_viewsource_command_update_language_pop", 411, 2, 1},
    {"kprt_ui_viewsource_command_update_viewsource_pop", 411, 2, 2},
    {"kprt_ui_viewsource_command_show_pop", 411, 2, 3},
    {"kprt_ui_viewsource_command_hide_pop", 411, 2, 4},
    {"kprt_ac_extlink_command_launch_way_out_pop", 303, 2, 1},
    {"kprt_ui_recents_event_cancel_report", 412, 1, 1},
    {"kprt_ui_recents_event_clear_report", 412, 1, 2},
    {"kprt_ui_recents_command_open_pop", 412, 2, 1},
    {"kprt_ui_recents_command_close_pop", 412, 2, 2},
    {"kprt_ui_recents_command_update_language_pop", 412, 2, 3},
    {"kprt_ui_recents_command_update_list_pop", 412, 2, 4},
    {"kprt_ui_recents_command_update_menu_pop", 412, 2, 5},
    {"kprt_ui_recents_command_show_pop", 412, 2, 6},
    {"kprt_ui_recents_command_hide_pop", 412, 2, 7},
    {"kprt_ui_favorites_event_cancel_report", 413, 1, 1},
    {"kprt_ui_favorites_command_open_pop", 413, 2, 1},
    {"kprt_ui_favorites_command_close_pop", 413, 2, 2},
    {"kprt_ui_favorites_command_update_language_pop", 413, 2, 3},
    {"kprt_ui_favorites_command_update_list_pop", 413, 2, 4},
    {"kprt_ui_favorites_command_update_menu_pop", 413, 2, 5},
    {"kprt_ui_favorites_command_show_pop", 413, 2, 6},
    {"kprt_ui_favorites_command_hide_pop", 413, 2, 7},
};
// Catches a row dropped or added by accident; change the count together with the table.
static_assert(sizeof(interface_exports) / sizeof(interface_exports[0]) == 107);

// The API event id of each report and the API command id of each pop, by name order above.

inline int code_of(const export_name& e, int nnn) {
  // Packs the parts into decimal fields. For kprt_ui_access_command_show_pop (403, 2, 5) and nnn
  // 200 this is 403000000 + 200000 + 5000 + 200 = 403205200. The fields stay apart only while nnn
  // is below 1000, the index below 100 and the kind below 10.
  return e.group * 1000000 + e.kind * 100000 + e.index * 1000 + nnn;
}

// ---- Calls through the bound pointers, whatever the record type ---------------------------------

template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, const R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  // Chosen for exports that take a const record, which they read but do not fill. The next
  // overload could match these too, with R deduced as a const type, but this one is more
  // specialised and wins. The pool argument is dropped.
  return fn(handle, static_cast<const R*>(record), code);
}
template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  // For exports that write into the record but take no pool; the caller's pool variable stays as
  // it was. The block behind record must be large enough and suitably aligned for R, which the
  // cast cannot check.
  return fn(handle, static_cast<R*>(record), code);
}
template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*, kprt_argument_pool*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool* pool) {
  // The form with a pool: the export gets the address of the caller's pool handle, and the caller
  // has to free what is stored there once it is done with the record.
  return fn(handle, static_cast<R*>(record), code, pool);
}

// Library exports and controller calls have shapes of their own; the table leaves them out.
template <typename F>
inline int32_t invoke(F, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*) {
  // Needed for compilation as well: generic_exports expands its lambda for every row of the export
  // table and tests the name only at run time, so a call for an export of another shape must still
  // compile. The more specialised overloads above win wherever they match.
  return -1;
}

// The bound interface.
struct api {
// Declares one pointer per export, named like the export and of its name##_fn type. They start as
// null and must be bound before invoke calls through them. The parameters argument of the table is
// not used here.
#define KPRT_HOST_MEMBER(name, parameters) name##_fn name = nullptr;
  // The members come from the table, so a new row there adds its pointer here without an edit.
  KPRT_EXPORT_TABLE(KPRT_HOST_MEMBER)
#undef KPRT_HOST_MEMBER
};

// A report or pop called generically: the record is a zeroed block large enough for every record,
// its first int32 the id; a pool pointer is given to the pops that take one.
struct generic_export {
  // Points at a string literal made from the export's name, so it stays valid for the whole
  // program and copies of this struct can share it.
  const char* name;
  bool has_pool;
  // A plain function pointer, since the lambda behind it captures nothing. The bound interface is
  // passed in on each call, so the entry is not tied to one loaded library.
  int32_t (*call)(const api&, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*);
};

// Answers from the type alone: it is handed a null pointer cast to the export's function type,
// which is never called. It matches exports whose last parameter is a pool pointer after a handle,
// a record and a result code.
template <typename F>
constexpr bool takes_pool(int32_t (*)(kprt_controller_handle, F*, kprt_result_code*, kprt_argument_pool*)) {
  return true;
}
// Takes every other function type, including library and controller calls, whose expansion in
// generic_exports has to compile even though their names are filtered out.
template <typename F>
constexpr bool takes_pool(F) {
  return false;
}

inline bool is_report_or_pop(const std::string& name) {
  // Compares where the last match begins with where a suffix would have to begin.
  // "kprt_controller_event_quit_report" has 33 characters and its "_report" starts at 26, which is
  // 33 - 7. A name with the word in the middle does not count.
  return name.rfind("_report") == name.size() - 7 || name.rfind("_pop") == name.size() - 4;
}

// Builds a new list on each call, in the order of the export table and with reports and pops
// mixed. Callers that look up often should keep the result, as pop_export_of does.
inline std::vector<generic_export> generic_exports() {
  std::vector<generic_export> out;
// Expands to one if block per table row. The name is tested at run time as a string, while the
// function type and the member a.name are fixed at compile time, so each entry's lambda calls
// exactly one export.
#define KPRT_HOST_GENERIC(name, parameters)                                                       \
  if (is_report_or_pop(#name)) {                                                                  \
    out.push_back({#name, takes_pool(static_cast<name##_fn>(nullptr)),                           \
                   [](const api& a, kprt_controller_handle h, void* record, kprt_result_code* code, \
                      kprt_argument_pool* pool) { return invoke(a.name, h, record, code, pool); }}); \
  }
  // Runs the blocks one after another, so the order of the rows becomes the order of the list.
  KPRT_EXPORT_TABLE(KPRT_HOST_GENERIC)
#undef KPRT_HOST_GENERIC
  return out;
}

// The API id of an export's event or command, 0 for a name that is neither.
inline int32_t interface_id_of(const std::string& name) {
  // Events take their ids in interface order from 1101001 (1101039 and 1101040 unused, the
  // favourites' cancel 1101041, the viewer's close 1101042); commands as listed in the interface.
  static const std::pair<const char*, int32_t> ids[] = {
      {"kprt_controller_event_run_report", 1101001},
      {"kprt_controller_event_interactive_state_timeout_report", 1101002},
      {"kprt_controller_event_open_ltk_report", 1101003},
      {"kprt_controller_event_open_kestrin_address_directly_report", 1101004},
      {"kprt_controller_event_gui_information_change_report", 1101005},
      {"kprt_controller_event_enter_background_report", 1101006},
      {"kprt_controller_event_quit_report", 1101007},
      {"kprt_controller_command_shutdown_pop", 2201001},
      {"kprt_ui_about_event_close_report", 1101008},
      {"kprt_ui_about_command_update_language_pop", 2201002},
      {"kprt_ui_about_command_update_image_pop", 2201003},
      {"kprt_ui_about_command_show_pop", 2201004},
      {"kprt_ui_about_command_hide_pop", 2201005},
      {"kprt_ui_access_event_ok_report", 1101009},
      {"kprt_ui_access_event_cancel_report", 1101010},
      {"kprt_ui_access_event_input_text_report", 1101011},
      {"kprt_ui_access_command_update_language_pop", 2201006},
      {"kprt_ui_access_command_raise_error_pop", 2201007},
      {"kprt_ui_access_command_reset_error_pop", 2201008},
      {"kprt_ui_access_command_reset_address_pop", 2201009},
      {"kprt_ui_access_command_show_pop", 2201010},
      {"kprt_ui_access_command_hide_pop", 2201011},
      {"kprt_ui_access_command_suggest_pop", 2201012},
      {"kprt_ui_ksites_event_activate_button_report", 1101012},
      {"kprt_ui_ksites_event_moved_report", 1101013},
      {"kprt_ui_ksites_event_resized_report", 1101014},
      {"kprt_ui_ksites_event_select_reload_report", 1101015},
      {"kprt_ui_ksites_event_select_favorite_add_report", 1101016},
      {"kprt_ui_ksites_event_select_favorite_remove_report", 1101017},
      {"kprt_ui_ksites_event_select_shortcut_report", 1101018},
      {"kprt_ui_ksites_event_select_copy_address_report", 1101019},
      {"kprt_ui_ksites_event_select_copy_slide_report", 1101020},
      {"kprt_ui_ksites_event_select_source_report", 1101021},
      {"kprt_ui_ksites_event_select_info_report", 1101022},
      {"kprt_ui_ksites_event_select_close_report", 1101023},
      {"kprt_ui_ksites_event_notification_confirmation_report", 1101024},
      {"kprt_ui_ksites_command_update_language_pop", 2201013},
      {"kprt_ui_ksites_command_update_resource_images_pop", 2201014},
      {"kprt_ui_ksites_command_site_open_pop", 2201015},
      {"kprt_ui_ksites_command_site_close_pop", 2201016},
      {"kprt_ui_ksites_command_site_show_pop", 2201017},
      {"kprt_ui_ksites_command_site_hide_pop", 2201018},
      {"kprt_ui_ksites_command_site_update_slide_pop", 2201019},
      {"kprt_ui_ksites_command_update_progress_pop", 2201020},
      {"kprt_ui_ksites_command_site_update_properties_pop", 2201021},
      {"kprt_ui_error_event_close_report", 1101025},
      {"kprt_ui_error_command_update_language_pop", 2201022},
      {"kprt_ui_error_command_raise_error_pop", 2201023},
      {"kprt_ui_error_command_show_pop", 2201024},
      {"kprt_ui_error_command_hide_pop", 2201025},
      {"kprt_ui_pastille_event_reposed_report", 1101026},
      {"kprt_ui_pastille_event_select_open_kestrin_site_report", 1101027},
      {"kprt_ui_pastille_event_select_recently_visited_report", 1101028},
      {"kprt_ui_pastille_event_select_favorites_report", 1101029},
      {"kprt_ui_pastille_event_select_show_all_report", 1101030},
      {"kprt_ui_pastille_event_select_hide_all_report", 1101031},
      {"kprt_ui_pastille_event_select_close_all_report", 1101032},
      {"kprt_ui_pastille_event_select_options_report", 1101033},
      {"kprt_ui_pastille_event_select_help_report", 1101034},
      {"kprt_ui_pastille_event_select_exit_report", 1101035},
      {"kprt_ui_pastille_event_moved_report", 1101036},
      {"kprt_ui_pastille_command_open_pop", 2201026},
      {"kprt_ui_pastille_command_close_pop", 2201027},
      {"kprt_ui_pastille_command_update_language_pop", 2201028},
      {"kprt_ui_pastille_command_update_image_pop", 2201029},
      {"kprt_ui_pastille_command_show_pop", 2201030},
      {"kprt_ui_pastille_command_hide_pop", 2201031},
      {"kprt_ui_entry_event_submit_report", 1101037},
      {"kprt_ui_entry_event_cancel_report", 1101038},
      {"kprt_ui_entry_command_update_language_pop", 2201032},
      {"kprt_ui_entry_command_update_entry_pop", 2201033},
      {"kprt_ui_entry_command_reset_pop", 2201034},
      {"kprt_ui_entry_command_show_pop", 2201035},
      {"kprt_ui_entry_command_hide_pop", 2201036},
      {"kprt_ui_viewsource_event_close_report", 1101042},
      {"kprt_ui_viewsource_command_update_language_pop", 2201054},
      {"kprt_ui_viewsource_command_update_viewsource_pop", 2201055},
      {"kprt_ui_viewsource_command_show_pop", 2201056},
      {"kprt_ui_viewsource_command_hide_pop", 2201057},
      {"kprt_ac_extlink_command_launch_way_out_pop", 2201058},
      {"kprt_ui_recents_event_cancel_report", 1101043},
      {"kprt_ui_recents_event_clear_report", 1101044},
      {"kprt_ui_recents_command_open_pop", 2201059},
      {"kprt_ui_recents_command_close_pop", 2201063},
      {"kprt_ui_recents_command_update_language_pop", 2201060},
      {"kprt_ui_recents_command_update_list_pop", 2201061},
      {"kprt_ui_recents_command_update_menu_pop", 2201062},
      {"kprt_ui_recents_command_show_pop", 2201064},
      {"kprt_ui_recents_command_hide_pop", 2201065},
      {"kprt_ui_favorites_event_cancel_report", 1101041},
      {"kprt_ui_favorites_command_open_pop", 2201044},
      {"kprt_ui_favorites_command_close_pop", 2201045},
      {"kprt_ui_favorites_command_update_language_pop", 2201041},
      {"kprt_ui_favorites_command_update_list_pop", 2201042},
      {"kprt_ui_favorites_command_update_menu_pop", 2201043},
      {"kprt_ui_favorites_command_show_pop", 2201046},
      {"kprt_ui_favorites_command_hide_pop", 2201047},
  };
  // A linear search by text. The ids have to be looked up because they do not follow the order of
  // the exports throughout: in the recents group, open is 2201059 but the close after it is
  // 2201063, and the three updates lie between.
  for (const auto& [n, id] : ids) {
    if (name == n) return id;
  }
  // The ids in the table begin at 1101001, so 0 cannot be mistaken for one of them.
  return 0;
}

// The pop export of a command id, or null.
inline const generic_export* pop_export_of(int32_t id) {
  // Built on the first call and kept for the rest of the program. The map is not changed after
  // that, so the pointers handed out below stay valid, and C++ guarantees that concurrent first
  // calls build it only once.
  static const std::map<int32_t, generic_export> by_id = [] {
    std::map<int32_t, generic_export> table;
    for (const generic_export& g : generic_exports()) {
      const std::string name = g.name;
      // Leaves out the reports. The length check comes first because size() - 4 is unsigned and
      // would wrap for a shorter name.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, "_pop") == 0) {
        // A pop without a row in interface_id_of would be filed under 0, and emplace keeps the
        // first entry when a key repeats. A new pop therefore needs its id row there before it can
        // be found by id.
        table.emplace(interface_id_of(name), g);
      }
    }
    return table;
  }();
  const auto found = by_id.find(id);
  // Null also for an event's id, since reports were not put into the map.
  return found != by_id.end() ? &found->second : nullptr;
}

// Pops the announced command through its own export into a zeroed record block and frees the
// pool; true when the pop answered 200 with the command's id in the record. seen, when given,
// gets the record before the pool is freed.
template <typename Seen>
bool pop_through_export(const api& lib, kprt_controller_handle handle, int32_t id, Seen seen,
                        kprt_result_code* code) {
  const generic_export* g = pop_export_of(id);
  // Returns before anything is called: code keeps its old value and seen does not run, so the
  // caller should not read code after a false result without having set it first.
  if (g == nullptr) return false;
  // The records are written into this raw block through typed pointers, hence the alignment and
  // the generous size; a record type beyond 1024 bytes would need a larger block. Zeroing it means
  // an id that was never written reads as 0.
  alignas(16) unsigned char record[1024] = {};
  // 0 stands for no pool. Pops of the form without a pool leave it so, and the free below is then
  // skipped.
  kprt_argument_pool pool = 0;
  // The code is compared only after the call has returned 1. It is the plain 200 here, not a value
  // with the prefix that code_of builds. The code pointer must not be null.
  const bool ok = g->call(lib, handle, record, code, &pool) == 1 && *code == 200;
  int32_t record_id = 0;
  // Copies the leading int32 out of the byte block instead of reading it through a cast pointer,
  // which would depend on the record's type.
  std::memcpy(&record_id, record, sizeof(record_id));
  // Runs before the id is compared, so seen may get a record although the function then returns
  // false. It must copy what it wants to keep: the block is a local variable, and the pool is
  // freed on the next line.
  if (ok) seen(static_cast<const void*>(record));
  // Done even when the pop failed, so that a pool handed out along with an error is not left
  // behind. Having no pool counts as freed.
  const bool freed = pool == 0 || lib.kprt_library_free_allocated_arguments(pool) == 1;
  // Three separate conditions: a successful pop whose pool could not be freed, or whose record
  // carries another id, is still reported as false.
  return ok && freed && record_id == id;
}

}  // namespace kprt_host
