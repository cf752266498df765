// The loaded runtime library as the shell meets it, shared by the host tests: the interface's
// export table, binding by name through dlopen, the shell's GUI information, and cycles driven as
// the shell drives them, with every command popped through its own export. Each test gets a fresh
// output folder named by KESTRIN_OUTDIR and the build's binaries folder (the runtime library and
// its font pack) as KESTRIN_RESDIR. Nothing of the library is linked into the program.
#pragma once

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kprt-build-id.h"
#include "kprt/kprt.h"

namespace kprt_host {


// ---- The interface as the shell knows it ----------------------------------------------------------

// Every export with the GGG K II prefix of its result codes (K: 0 call, 1 event, 2 pop; the library
// exports write none and carry 0).
struct export_name {
  const char* name;
  int group;
  int kind;
  int index;
};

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
static_assert(sizeof(interface_exports) / sizeof(interface_exports[0]) == 107);

// The API event id of each report and the API command id of each pop, by name order above.
inline int32_t expected_id_of(const std::string& name);

inline int code_of(const export_name& e, int nnn) {
  return e.group * 1000000 + e.kind * 100000 + e.index * 1000 + nnn;
}

// ---- Calls through the bound pointers, whatever the record type ---------------------------------

template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, const R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  return fn(handle, static_cast<const R*>(record), code);
}
template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  return fn(handle, static_cast<R*>(record), code);
}
template <typename R>
inline int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*, kprt_argument_pool*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool* pool) {
  return fn(handle, static_cast<R*>(record), code, pool);
}

// Library exports and controller calls have shapes of their own; the table leaves them out.
template <typename F>
inline int32_t invoke(F, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*) {
  return -1;
}

// The bound interface.
struct api {
#define KPRT_HOST_MEMBER(name, parameters) name##_fn name = nullptr;
  KPRT_EXPORT_TABLE(KPRT_HOST_MEMBER)
#undef KPRT_HOST_MEMBER
};

// A report or pop called generically: the record is a zeroed block large enough for every record,
// its first int32 the id; a pool pointer is given to the pops that take one.
struct generic_export {
  const char* name;
  bool has_pool;
  int32_t (*call)(const api&, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*);
};

template <typename F>
constexpr bool takes_pool(int32_t (*)(kprt_controller_handle, F*, kprt_result_code*, kprt_argument_pool*)) {
  return true;
}
template <typename F>
constexpr bool takes_pool(F) {
  return false;
}

inline bool is_report_or_pop(const std::string& name) {
  return name.rfind("_report") == name.size() - 7 || name.rfind("_pop") == name.size() - 4;
}

inline std::vector<generic_export> generic_exports() {
  std::vector<generic_export> out;
#define KPRT_HOST_GENERIC(name, parameters)                                                       \
  if (is_report_or_pop(#name)) {                                                                  \
    out.push_back({#name, takes_pool(static_cast<name##_fn>(nullptr)),                           \
                   [](const api& a, kprt_controller_handle h, void* record, kprt_result_code* code, \
                      kprt_argument_pool* pool) { return invoke(a.name, h, record, code, pool); }}); \
  }
  KPRT_EXPORT_TABLE(KPRT_HOST_GENERIC)
#undef KPRT_HOST_GENERIC
  return out;
}

inline const export_name& find_export(const std::string& name) {
  for (const export_name& e : interface_exports) {
    if (name == e.name) return e;
  }
  static const export_name none{"", 0, 0, 0};
  ADD_FAILURE() << "not in the interface: " << name;
  return none;
}

inline int32_t expected_id_of(const std::string& name) {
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
  for (const auto& [n, id] : ids) {
    if (name == n) return id;
  }
  ADD_FAILURE() << "no id for " << name;
  return 0;
}

// ---- Outside libraries used before the library is loaded, as Qt does ----------------------------

inline void use_outside_libraries() {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF-8", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  ucnv_close(converter);
  EXPECT_EQ(u_charType(0x41), U_UPPERCASE_LETTER);
  const char text[] = "Kestrin Kestrin Kestrin";
  unsigned char packed[128];
  uLongf packed_size = sizeof(packed);
  ASSERT_EQ(compress(packed, &packed_size, reinterpret_cast<const Bytef*>(text), sizeof(text)), Z_OK);
  FT_Library freetype = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&freetype), 0);
  FT_Done_FreeType(freetype);
}

// ---- The loaded library ------------------------------------------------------------------------------

class Host : public ::testing::Test {
 public:
  // The shell's GUI information: one screen at scale 1000, UTF-16 little-endian texts, premultiplied
  // BGRA pictures, all three placements.
  struct gui {
    kprt_screen screens[11];
    int32_t placements[4];
    kprt_gui_information record;
  };

 protected:
  static void SetUpTestSuite() { use_outside_libraries(); }

  void SetUp() override {
    make_folders();
    ASSERT_TRUE(load());
  }

  void TearDown() override {
    int32_t state = 0, init_code = 0, fin_code = 0;
    if (lib_.kprt_library_get_state != nullptr &&
        lib_.kprt_library_get_state(&state, &init_code, &fin_code) == 1 &&
        state == KPRT_LIBRARY_STATE_INITIALIZED) {
      EXPECT_EQ(lib_.kprt_library_finalize(), 1);
    }
    unload();
    std::error_code ignored;
    if (!output_.empty()) std::filesystem::remove_all(output_, ignored);
  }

  // The shell's two folders: the runtime library's own folder, which holds the font pack, as the
  // resource folder, and a fresh temporary folder as the output folder.
  void make_folders() {
    char pattern[] = "/tmp/kprt-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    output_ = pattern;
    resources_ = std::filesystem::path(KPRT_LIBRARY_PATH).parent_path().string();
    ASSERT_EQ(setenv("KESTRIN_RESDIR", resources_.c_str(), 1), 0);
    ASSERT_EQ(setenv("KESTRIN_OUTDIR", output_.c_str(), 1), 0);
  }

  bool load() {
    handle_ = dlopen(KPRT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return false;
    }
    bool all = true;
#define KPRT_HOST_BIND(name, parameters)                                  \
  lib_.name = reinterpret_cast<name##_fn>(dlsym(handle_, #name));          \
  if (lib_.name == nullptr) {                                              \
    ADD_FAILURE() << "not bound: " #name;                                  \
    all = false;                                                           \
  }
    KPRT_EXPORT_TABLE(KPRT_HOST_BIND)
#undef KPRT_HOST_BIND
    return all;
  }

  void unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    lib_ = {};
  }

  static kprt_text_argument identifier(const char* text, uint32_t size) { return {size, text}; }

  void initialize() {
    const kprt_text_argument id = identifier(KPRT_BUILD_IDENTIFIER, KPRT_BUILD_IDENTIFIER_LENGTH);
    ASSERT_EQ(lib_.kprt_library_initialize(&id), 1);
  }

  void expect_state(int32_t state, int32_t init_code, int32_t fin_code) {
    int32_t s = 0, i = 0, f = 0;
    ASSERT_EQ(lib_.kprt_library_get_state(&s, &i, &f), 1);
    EXPECT_EQ(s, state);
    EXPECT_EQ(i, init_code);
    EXPECT_EQ(f, fin_code);
  }

  kprt_controller_handle start() {
    kprt_controller_handle handle = 0;
    kprt_result_code code = 0;
    EXPECT_EQ(lib_.kprt_controller_start(&handle, &code), 1);
    EXPECT_EQ(code, 200);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  static gui shell_gui(int32_t event_id) {
    gui g{};
    g.screens[0] = {1920, 1080, 0, 1000};
    for (int i = 1; i < 11; ++i) g.screens[i] = {1280, 1024, 0, 1000};
    g.placements[0] = KPRT_PLACEMENT_DEFAULT;
    g.placements[1] = KPRT_PLACEMENT_POINTER;
    g.placements[2] = KPRT_PLACEMENT_POSITION;
    g.placements[3] = KPRT_PLACEMENT_DEFAULT;
    g.record = {event_id, KPRT_GUI_MODE_0, 1, g.screens, 1, KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
                KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_MASK_FORMAT_1,
                KPRT_STRING_ENCODING_UTF16LE, KPRT_SECOND_MODE_0, 3, g.placements,
                KPRT_PLACEMENT_DEFAULT, 1};
    return g;
  }

  // A text the library wrote, as UTF-8: UTF-16 texts carry their byte-order mark, which is dropped
  // as the shell drops it.
  std::string decoded(const kprt_text_argument& text) const {
    if (text.size == 0) {
      EXPECT_EQ(text.pointer, nullptr);
      return "";
    }
    const char* bytes = static_cast<const char*>(text.pointer);
    if (encoding_ == KPRT_STRING_ENCODING_UTF8) return std::string(bytes, text.size);
    EXPECT_TRUE(text.size >= 2 && ((encoding_ == KPRT_STRING_ENCODING_UTF16LE &&
                                    bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                   (encoding_ == KPRT_STRING_ENCODING_UTF16BE &&
                                    bytes[0] == '\xFE' && bytes[1] == '\xFF')));
    std::string out(text.size * 2 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("UTF-8", "UTF-16", out.data(), static_cast<int32_t>(out.size()),
                                        bytes, static_cast<int32_t>(text.size), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
  }

  // What a pop handed out: its texts decoded, a picture as "WxH:bytes".
  struct popped {
    int32_t id;
    std::vector<std::string> texts;
  };

  // Pops a command of a window with texts or pictures into popped_, frees its pool; false when the
  // table has no such command.
  bool pop_window(kprt_controller_handle handle, int32_t id, kprt_result_code* code, bool* ok) {
    kprt_argument_pool pool = 0;
    popped p{id, {}};
    int32_t record_id = 0;
    const auto texts = [&](const kprt_text_argument* t, int n) {
      for (int i = 0; i < n; ++i) p.texts.push_back(decoded(t[i]));
    };
    switch (id) {
      case KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE: {
        kprt_about_update_language_record r{};
        *ok = lib_.kprt_ui_about_command_update_language_pop(handle, &r, code, &pool) == 1;
        texts(r.texts, 3);
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_ABOUT_UPDATE_IMAGE: {
        kprt_command_bitmap_record r{};
        *ok = lib_.kprt_ui_about_command_update_image_pop(handle, &r, code, &pool) == 1;
        p.texts.push_back(std::to_string(r.picture.width) + "x" + std::to_string(r.picture.height) +
                          ":" + std::to_string(r.picture.size));
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE: {
        kprt_access_update_language_record r{};
        *ok = lib_.kprt_ui_access_command_update_language_pop(handle, &r, code, &pool) == 1;
        texts(r.texts, 6);
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_ACCESS_RAISE_ERROR:
      case KPRT_COMMAND_ACCESS_RESET_ERROR:
      case KPRT_COMMAND_ACCESS_RESET_ADDRESS:
      case KPRT_COMMAND_ACCESS_SUGGEST: {
        kprt_command_text_record r{};
        const auto pop = id == KPRT_COMMAND_ACCESS_RAISE_ERROR   ? lib_.kprt_ui_access_command_raise_error_pop
                         : id == KPRT_COMMAND_ACCESS_RESET_ERROR ? lib_.kprt_ui_access_command_reset_error_pop
                         : id == KPRT_COMMAND_ACCESS_RESET_ADDRESS
                             ? lib_.kprt_ui_access_command_reset_address_pop
                             : lib_.kprt_ui_access_command_suggest_pop;
        *ok = pop(handle, &r, code, &pool) == 1;
        texts(&r.text, 1);
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_ERROR_UPDATE_LANGUAGE: {
        kprt_error_update_language_record r{};
        *ok = lib_.kprt_ui_error_command_update_language_pop(handle, &r, code, &pool) == 1;
        texts(r.texts, 4);
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_ERROR_RAISE_ERROR: {
        kprt_error_raise_error_record r{};
        *ok = lib_.kprt_ui_error_command_raise_error_pop(handle, &r, code, &pool) == 1;
        texts(&r.information, 1);
        texts(&r.link, 1);
        record_id = r.command_id;
        break;
      }
      default: {
        const auto plain = id == KPRT_COMMAND_ABOUT_SHOW    ? lib_.kprt_ui_about_command_show_pop
                           : id == KPRT_COMMAND_ABOUT_HIDE  ? lib_.kprt_ui_about_command_hide_pop
                           : id == KPRT_COMMAND_ACCESS_SHOW ? lib_.kprt_ui_access_command_show_pop
                           : id == KPRT_COMMAND_ACCESS_HIDE ? lib_.kprt_ui_access_command_hide_pop
                           : id == KPRT_COMMAND_ERROR_SHOW  ? lib_.kprt_ui_error_command_show_pop
                           : id == KPRT_COMMAND_ERROR_HIDE  ? lib_.kprt_ui_error_command_hide_pop
                                                            : nullptr;
        if (plain == nullptr) return false;
        kprt_command_record r{};
        *ok = plain(handle, &r, code) == 1;
        record_id = r.command_id;
      }
    }
    *ok = *ok && *code == 200 && record_id == id;
    if (pool != 0) {
      EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(pool), 1);
    }
    popped_.push_back(p);
    return true;
  }

  // Pops the announced command as the shell does; false where the shell would refuse (an unknown
  // id or a failed pop). The table knows the shutdown command and the about, access and error
  // windows; what the windows' pops hand out goes to popped_.
  bool pop_announced(kprt_controller_handle handle, int32_t id, bool* shutdown) {
    kprt_result_code code = 0;
    if (id == KPRT_COMMAND_CONTROLLER_SHUTDOWN) {
      kprt_command_record record{};
      if (lib_.kprt_controller_command_shutdown_pop(handle, &record, &code) != 1) return false;
      *shutdown = true;
      popped_.push_back(popped{id, {}});
      return code == 200 && record.command_id == id;
    }
    bool ok = false;
    if (pop_window(handle, id, &code, &ok)) return ok;
    return pop_generic(handle, id);
  }

  // Pops any other command through its own export into a zeroed record large enough for every
  // record; on_pop_ sees the record before its pool is freed. False for an id the interface does
  // not know or a failed pop.
  bool pop_generic(kprt_controller_handle handle, int32_t id) {
    static const std::map<int32_t, generic_export> by_id = [] {
      std::map<int32_t, generic_export> table;
      for (const generic_export& g : generic_exports()) {
        if (std::string(g.name).rfind("_pop") == std::strlen(g.name) - 4) {
          table.emplace(expected_id_of(g.name), g);
        }
      }
      return table;
    }();
    const auto found = by_id.find(id);
    if (found == by_id.end()) {
      ADD_FAILURE() << "the shell knows no command " << id;
      return false;
    }
    alignas(16) unsigned char record[1024] = {};
    kprt_result_code code = 0;
    kprt_argument_pool pool = 0;
    const bool ok = found->second.call(lib_, handle, record, &code, &pool) == 1 && code == 200;
    int32_t record_id = 0;
    std::memcpy(&record_id, record, sizeof(record_id));
    if (ok && on_pop_) on_pop_(id, record);
    if (pool != 0) {
      EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(pool), 1);
    }
    popped_.push_back(popped{id, {}});
    EXPECT_TRUE(ok) << "pop of " << id << " answered " << code;
    return ok && record_id == id;
  }

  // One cycle as the shell drives it: sync_enter, one report, get_next and the announced pop until
  // none is left, sync_leave. Gives the delay before the next cycle.
  template <typename Report>
  int32_t cycle(kprt_controller_handle handle, int32_t elapsed, Report report, bool* shutdown) {
    kprt_result_code code = 0;
    EXPECT_EQ(lib_.kprt_controller_sync_enter(handle, elapsed, &code), 1);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(report(), 200);
    for (int guard = 0; guard < 200; ++guard) {
      int32_t has = -1;
      kprt_command_id id = 0;
      EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 1);
      EXPECT_EQ(code, 200);
      if (has == 0) {
        EXPECT_EQ(id, KPRT_COMMAND_NONE);
        break;
      }
      EXPECT_TRUE(pop_announced(handle, id, shutdown));
    }
    int32_t delay = 0;
    EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 1);
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(delay == -1 || delay >= 1) << delay;
    return delay;
  }

  // Pops every announced command of an open cycle whose event was reported; gives how many.
  int drain(kprt_controller_handle handle) {
    bool shutdown = false;
    int count = 0;
    for (int guard = 0; guard < 200; ++guard) {
      kprt_result_code code = 0;
      int32_t has = 0;
      kprt_command_id id = 0;
      if (lib_.kprt_controller_get_next_command(handle, &has, &id, &code) != 1 || has == 0) break;
      EXPECT_TRUE(pop_announced(handle, id, &shutdown));
      ++count;
    }
    return count;
  }

  int32_t run(kprt_controller_handle handle, const kprt_gui_information* record) {
    kprt_result_code code = 0;
    lib_.kprt_controller_event_run_report(handle, record, &code);
    return code;
  }
  int32_t change(kprt_controller_handle handle, const kprt_gui_information* record) {
    kprt_result_code code = 0;
    lib_.kprt_controller_event_gui_information_change_report(handle, record, &code);
    return code;
  }
  int32_t timeout(kprt_controller_handle handle) {
    kprt_result_code code = 0;
    const kprt_event_record record{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
    lib_.kprt_controller_event_interactive_state_timeout_report(handle, &record, &code);
    return code;
  }

  void* handle_ = nullptr;
  api lib_{};
  // The string encoding of the GUI information the test reported, and what the pops handed out.
  int32_t encoding_ = KPRT_STRING_ENCODING_UTF16LE;
  std::vector<popped> popped_;
  // Called with each command popped through pop_generic and its record, before the pool is freed.
  std::function<void(int32_t id, const void* record)> on_pop_;
  // The resource folder (the runtime library's folder) and the output folder of the test.
  std::string resources_;
  std::string output_;
};

}  // namespace kprt_host
