// The runtime library as the shell meets it: loaded by path with dlopen, its 107 functions bound by
// name through the interface header's types, driven in cycles from one thread. Nothing of the
// library is linked into this program.
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kprt-build-id.h"
#include "kprt/kprt.h"

namespace {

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
int32_t expected_id_of(const std::string& name);

int code_of(const export_name& e, int nnn) {
  return e.group * 1000000 + e.kind * 100000 + e.index * 1000 + nnn;
}

// ---- Calls through the bound pointers, whatever the record type ---------------------------------

template <typename R>
int32_t invoke(int32_t (*fn)(kprt_controller_handle, const R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  return fn(handle, static_cast<const R*>(record), code);
}
template <typename R>
int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool*) {
  return fn(handle, static_cast<R*>(record), code);
}
template <typename R>
int32_t invoke(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*, kprt_argument_pool*),
               kprt_controller_handle handle, void* record, kprt_result_code* code,
               kprt_argument_pool* pool) {
  return fn(handle, static_cast<R*>(record), code, pool);
}

// Library exports and controller calls have shapes of their own; the table leaves them out.
template <typename F>
int32_t invoke(F, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*) {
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

bool is_report_or_pop(const std::string& name) {
  return name.rfind("_report") == name.size() - 7 || name.rfind("_pop") == name.size() - 4;
}

std::vector<generic_export> generic_exports() {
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

const export_name& find_export(const std::string& name) {
  for (const export_name& e : interface_exports) {
    if (name == e.name) return e;
  }
  static const export_name none{"", 0, 0, 0};
  ADD_FAILURE() << "not in the interface: " << name;
  return none;
}

int32_t expected_id_of(const std::string& name) {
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

void use_outside_libraries() {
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

  void SetUp() override { ASSERT_TRUE(load()); }

  void TearDown() override {
    int32_t state = 0, init_code = 0, fin_code = 0;
    if (lib_.kprt_library_get_state != nullptr &&
        lib_.kprt_library_get_state(&state, &init_code, &fin_code) == 1 &&
        state == KPRT_LIBRARY_STATE_INITIALIZED) {
      EXPECT_EQ(lib_.kprt_library_finalize(), 1);
    }
    unload();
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
      case KPRT_COMMAND_PASTILLE_OPEN: {
        kprt_pastille_open_record r{};
        *ok = lib_.kprt_ui_pastille_command_open_pop(handle, &r, code) == 1;
        p.texts.push_back(std::to_string(r.position_mode) + " " + std::to_string(r.screen_id) + " " +
                          std::to_string(r.virtual_desktop_id) + " " + std::to_string(r.x) + " " +
                          std::to_string(r.y));
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE: {
        kprt_pastille_update_language_record r{};
        *ok = lib_.kprt_ui_pastille_command_update_language_pop(handle, &r, code, &pool) == 1;
        texts(r.texts, 9);
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_PASTILLE_UPDATE_IMAGE: {
        kprt_command_bitmap_record r{};
        *ok = lib_.kprt_ui_pastille_command_update_image_pop(handle, &r, code, &pool) == 1;
        p.texts.push_back(std::to_string(r.picture.width) + "x" + std::to_string(r.picture.height) +
                          ":" + std::to_string(r.picture.size));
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
                           : id == KPRT_COMMAND_PASTILLE_CLOSE ? lib_.kprt_ui_pastille_command_close_pop
                           : id == KPRT_COMMAND_PASTILLE_SHOW  ? lib_.kprt_ui_pastille_command_show_pop
                           : id == KPRT_COMMAND_PASTILLE_HIDE  ? lib_.kprt_ui_pastille_command_hide_pop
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
  // id or a failed pop). The table knows the shutdown command and the about, access, error and
  // pastille windows; what the windows' pops hand out goes to popped_.
  bool pop_announced(kprt_controller_handle handle, int32_t id, bool* shutdown) {
    kprt_result_code code = 0;
    if (id == KPRT_COMMAND_CONTROLLER_SHUTDOWN) {
      kprt_command_record record{};
      if (lib_.kprt_controller_command_shutdown_pop(handle, &record, &code) != 1) return false;
      *shutdown = true;
      return code == 200 && record.command_id == id;
    }
    bool ok = false;
    if (pop_window(handle, id, &code, &ok)) return ok;
    ADD_FAILURE() << "the shell knows no command " << id;
    return false;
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
};

// ---- Exports ------------------------------------------------------------------------------------------

TEST(HostSymbols, TheLibraryDefinesExactlyTheInterface) {
  const std::string command = std::string("nm -D --defined-only ") + KPRT_LIBRARY_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) defined.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected;
  for (const export_name& e : interface_exports) expected.insert(e.name);
  EXPECT_EQ(defined, expected);
}

// ---- Life cycle -----------------------------------------------------------------------------------

TEST_F(Host, AWrongIdentifierIsRefused) {
  std::string good = KPRT_BUILD_IDENTIFIER;
  std::string last = good;
  last[8] = static_cast<char>(last[8] ^ 1);
  const std::string ten = good + "0";
  const kprt_text_argument wrong[] = {
      identifier(good.c_str(), 8), identifier(ten.c_str(), 10), identifier(last.c_str(), 9),
      identifier(nullptr, 9)};
  for (const kprt_text_argument& id : wrong) {
    EXPECT_EQ(lib_.kprt_library_initialize(&id), 0);
    expect_state(KPRT_LIBRARY_STATE_INITIALIZING, KPRT_INITIALIZE_CODE_BAD_IDENTIFIER,
                 KPRT_FINALIZE_CODE_SUCCESS);
    EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  }
  EXPECT_EQ(lib_.kprt_library_initialize(nullptr), 0);
  initialize();
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
}

TEST_F(Host, LifeCycleTwiceAndAcrossReloading) {
  EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 0);
  initialize();
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  const kprt_text_argument id = identifier(KPRT_BUILD_IDENTIFIER, KPRT_BUILD_IDENTIFIER_LENGTH);
  EXPECT_EQ(lib_.kprt_library_initialize(&id), 0);
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 1);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0x12345678), 0);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  expect_state(KPRT_LIBRARY_STATE_FINALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 0);
  initialize();
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  unload();
  ASSERT_TRUE(load());
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 1);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
}

TEST_F(Host, StateAndUnfreedFiguresFollowTheirPointerRules) {
  int32_t a = 7, b = 7, c = 7;
  EXPECT_EQ(lib_.kprt_library_get_state(nullptr, &b, &c), 0);
  EXPECT_EQ(lib_.kprt_library_get_state(&a, nullptr, &c), 0);
  EXPECT_EQ(a, KPRT_LIBRARY_STATE_UNKNOWN);
  a = 7;
  EXPECT_EQ(lib_.kprt_library_get_state(&a, &b, nullptr), 0);
  EXPECT_EQ(a, KPRT_LIBRARY_STATE_UNKNOWN);
  EXPECT_EQ(b, KPRT_INITIALIZE_CODE_UNKNOWN);

  int32_t bytes = 7, pools = 7, code = 7;
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, nullptr), 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(pools, 0);
  bytes = 7;
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, nullptr, &code), 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(code, KPRT_UNFREED_CODE_NO_OUTPUT);
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, &code), 0);
  EXPECT_EQ(code, KPRT_UNFREED_CODE_NOT_INITIALIZED);
  initialize();
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, &code), 1);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(pools, 0);
}

TEST_F(Host, FinalizeFromAnotherThreadIsRefusedAndALiveControllerIsEnded) {
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 1);
  int32_t answer = -1;
  std::thread([&] { answer = lib_.kprt_library_finalize(); }).join();
  EXPECT_EQ(answer, 0);
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  // The cycle is open, so the controller cannot be stopped: finalize ends it.
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  expect_state(KPRT_LIBRARY_STATE_FINALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  initialize();
  int32_t has = 0;
  kprt_command_id id = 0;
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 0);
  EXPECT_EQ(code, 201003004);
}

// ---- One table over every report and pop ----------------------------------------------------------

TEST_F(Host, EveryReportAndPopRefusesWhatOnlyTheFrameCanSee) {
  const std::vector<generic_export> exports = generic_exports();
  ASSERT_EQ(exports.size(), 97u);
  alignas(16) unsigned char record[1024];

  // kind: 1 report, 2 pop. nnn by case: null record, context refused.
  const auto check = [&](const char* situation, kprt_controller_handle handle, bool null_record,
                         bool second_thread) {
    for (const generic_export& g : exports) {
      const export_name& e = find_export(g.name);
      std::memset(record, 0x5a, sizeof(record));
      const int32_t id = expected_id_of(g.name);
      std::memcpy(record, &id, sizeof(id));
      kprt_result_code code = 0;
      kprt_argument_pool pool = 77;
      int32_t answer = -1;
      auto call = [&] {
        answer = g.call(lib_, handle, null_record ? nullptr : record, &code, &pool);
      };
      if (second_thread) {
        std::thread(call).join();
      } else {
        call();
      }
      const int nnn = null_record ? 1 : (e.kind == 1 ? 5 : 4);
      EXPECT_EQ(answer, 0) << situation << " " << g.name;
      EXPECT_EQ(code, code_of(e, nnn)) << situation << " " << g.name;
      if (e.kind == 2 && g.has_pool) {
        EXPECT_EQ(pool, 0u) << situation << " " << g.name;
      }
      // A null code pointer: 0 and nothing written.
      EXPECT_EQ(g.call(lib_, handle, record, nullptr, &pool), 0) << g.name;
    }
  };

  check("before initialize", 0x01000001, false, false);
  initialize();
  const kprt_controller_handle live = start();
  kprt_controller_handle stopped = start();
  kprt_result_code code = 0;
  ASSERT_EQ(lib_.kprt_controller_stop(stopped, &code), 1);
  check("null record", live, true, false);
  check("handle 0", 0, false, false);
  check("random handle", 0x7f3a9c11, false, false);
  check("stopped handle", stopped, false, false);
  check("second thread", live, false, true);

  // Nothing changed: the live controller runs its first cycle.
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  bool shutdown = false;
  EXPECT_EQ(cycle(live, -1, [&] { return run(live, &g.record); }, &shutdown), -1);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  check("after finalize", live, false, false);
}

TEST_F(Host, ControllerCallsRefuseWhatOnlyTheFrameCanSee) {
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  int32_t has = 0, delay = 0;
  kprt_command_id id = 0;
  // Before initialize.
  EXPECT_EQ(lib_.kprt_controller_start(&handle, &code), 0);
  EXPECT_EQ(code, 201001003);
  EXPECT_EQ(lib_.kprt_controller_sync_enter(1, -1, &code), 0);
  EXPECT_EQ(code, 201002001);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(1, &has, &id, &code), 0);
  EXPECT_EQ(code, 201003003);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(1, &delay, &code), 0);
  EXPECT_EQ(code, 201004003);
  EXPECT_EQ(lib_.kprt_controller_stop(1, &code), 0);
  EXPECT_EQ(code, 201005003);
  initialize();
  // Missing pointers.
  code = 0;
  EXPECT_EQ(lib_.kprt_controller_start(nullptr, &code), 0);
  EXPECT_EQ(code, 201001001);
  EXPECT_EQ(lib_.kprt_controller_start(&handle, nullptr), 0);
  const kprt_controller_handle live = start();
  EXPECT_EQ(lib_.kprt_controller_sync_enter(live, -1, nullptr), 0);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(live, nullptr, &id, &code), 0);
  EXPECT_EQ(code, 201003001);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(live, &has, nullptr, &code), 0);
  EXPECT_EQ(code, 201003001);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(live, nullptr, &code), 0);
  EXPECT_EQ(code, 201004001);
  EXPECT_EQ(lib_.kprt_controller_stop(live, nullptr), 0);
  // Handles that name no controller.
  for (const kprt_controller_handle bad : {0u, 0x7f3a9c11u}) {
    EXPECT_EQ(lib_.kprt_controller_sync_enter(bad, -1, &code), 0);
    EXPECT_EQ(code, 201002002);
    EXPECT_EQ(lib_.kprt_controller_get_next_command(bad, &has, &id, &code), 0);
    EXPECT_EQ(code, 201003004);
    EXPECT_EQ(lib_.kprt_controller_sync_leave(bad, &delay, &code), 0);
    EXPECT_EQ(code, 201004004);
    EXPECT_EQ(lib_.kprt_controller_stop(bad, &code), 0);
    EXPECT_EQ(code, 201005004);
  }
  // From a second thread: the context code; start, which has none, the library code.
  std::thread([&] {
    kprt_controller_handle other = 0;
    EXPECT_EQ(lib_.kprt_controller_start(&other, &code), 0);
    EXPECT_EQ(code, 201001003);
    EXPECT_EQ(lib_.kprt_controller_sync_enter(live, -1, &code), 0);
    EXPECT_EQ(code, 201002003);
    EXPECT_EQ(lib_.kprt_controller_get_next_command(live, &has, &id, &code), 0);
    EXPECT_EQ(code, 201003005);
    EXPECT_EQ(lib_.kprt_controller_sync_leave(live, &delay, &code), 0);
    EXPECT_EQ(code, 201004005);
    EXPECT_EQ(lib_.kprt_controller_stop(live, &code), 0);
    EXPECT_EQ(code, 201005005);
  }).join();
  // Nothing changed: the controller is still in phase 0 and stops.
  EXPECT_EQ(lib_.kprt_controller_stop(live, &code), 1);
  EXPECT_EQ(code, 200);
}

// ---- Cycles -------------------------------------------------------------------------------------------

TEST_F(Host, CyclesAsTheShellDrivesThem) {
  initialize();
  kprt_result_code code = 0;
  // Start and stop without a cycle.
  kprt_controller_handle handle = start();
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 1);

  handle = start();
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  // Before sync_enter: the report, get_next and sync_leave are refused.
  EXPECT_EQ(run(handle, &g.record), 201101006);
  int32_t has = 0, delay = 0;
  kprt_command_id id = 0;
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 0);
  EXPECT_EQ(code, 201003006);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 0);
  EXPECT_EQ(code, 201004006);
  EXPECT_EQ(lib_.kprt_controller_sync_enter(handle, -2, &code), 0);
  EXPECT_EQ(code, 201002004);

  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 1);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 0);
  EXPECT_EQ(code, 201003007);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 0);
  EXPECT_EQ(code, 201004007);
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 0);
  EXPECT_EQ(code, 201005006);
  // A record of another event.
  gui foreign = shell_gui(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  EXPECT_EQ(run(handle, &foreign.record), 201101002);
  EXPECT_EQ(run(handle, &g.record), 200);
  EXPECT_EQ(run(handle, &g.record), 201101007);
  // Leaving before the final none.
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 0);
  EXPECT_EQ(code, 201004008);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 1);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(id, KPRT_COMMAND_NONE);
  kprt_command_record shutdown_record{};
  EXPECT_EQ(lib_.kprt_controller_command_shutdown_pop(handle, &shutdown_record, &code), 0);
  EXPECT_EQ(code, 201201008);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 1);
  EXPECT_EQ(delay, -1);

  // Time-out cycles until none is left; the controller is between cycles.
  bool shutdown = false;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cycle(handle, 10, [&] { return timeout(handle); }, &shutdown), -1);
  }
  EXPECT_FALSE(shutdown);
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 0);
  EXPECT_EQ(code, 201005007);
}

TEST_F(Host, AFirstCycleWithoutTheRunEventLocksTheController) {
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, 0, &code), 1);
  EXPECT_EQ(run(handle, &g.record), 201101010);
  EXPECT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 0);
  EXPECT_EQ(code, 201002005);
}

// ---- GUI information ------------------------------------------------------------------------------

struct gui_case {
  const char* what;
  void (*damage)(Host::gui*);
  int run_nnn;
  int change_nnn;
};

// The cases of the run event's codes 011 to 024 and the change event's 010 to 023, the refusals
// of tables that cannot be read, and counts whose high bits are ignored.
const gui_case gui_cases[] = {
    {"GUI mode", [](Host::gui* g) { g->record.gui_mode = 3001002; }, 11, 10},
    {"no virtual desktop", [](Host::gui* g) { g->record.virtual_desktop_count = 0; }, 12, 11},
    {"no screen", [](Host::gui* g) { g->record.screen_count = 0; }, 13, 12},
    {"11 screens", [](Host::gui* g) { g->record.screen_count = 11; }, 13, 12},
    {"no screen table", [](Host::gui* g) { g->record.screens = nullptr; }, 13, 12},
    {"a scale", [](Host::gui* g) { g->screens[0].scale = 900; }, 14, 13},
    {"picture format", [](Host::gui* g) { g->record.bitmap_format = 3003011; }, 15, 14},
    {"representation format", [](Host::gui* g) { g->record.representation_bitmap_format = 3003000; }, 16, 15},
    {"mask format", [](Host::gui* g) { g->record.mask_format = 3004003; }, 17, 16},
    {"string encoding", [](Host::gui* g) { g->record.string_encoding = 3002003; }, 18, 17},
    {"second mode", [](Host::gui* g) { g->record.second_mode = 3005002; }, 19, 18},
    {"no placement", [](Host::gui* g) { g->record.placement_mode_count = 0; }, 20, 19},
    {"a placement", [](Host::gui* g) { g->placements[1] = 3006003; }, 21, 20},
    {"no placement table", [](Host::gui* g) { g->record.placement_modes = nullptr; }, 21, 20},
    {"four placements", [](Host::gui* g) { g->record.placement_mode_count = 4; }, 22, 21},
    {"a repeated placement", [](Host::gui* g) { g->placements[2] = KPRT_PLACEMENT_DEFAULT; }, 22, 21},
    {"default placement", [](Host::gui* g) { g->record.default_placement_mode = 3007000; }, 23, 22},
    {"last value", [](Host::gui* g) { g->record.last_value = 0; }, 24, 23},
};

TEST_F(Host, EveryGuiCheckOfTheRunAndChangeEvents) {
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 1);
  // Refused reports leave the cycle open, so the cases share it.
  for (const gui_case& c : gui_cases) {
    gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
    c.damage(&g);
    EXPECT_EQ(run(handle, &g.record), 201101000 + c.run_nnn) << c.what;
  }
  gui wide = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  wide.record.screen_count = (1ull << 32) + 1;
  wide.record.placement_mode_count = (1ull << 32) + 1;
  EXPECT_EQ(run(handle, &wide.record), 200);
  int32_t has = 0, delay = 0;
  kprt_command_id id = 0;
  ASSERT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 1);
  ASSERT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 1);

  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, 10, &code), 1);
  for (const gui_case& c : gui_cases) {
    gui g = shell_gui(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
    c.damage(&g);
    EXPECT_EQ(change(handle, &g.record), 201105000 + c.change_nnn) << c.what;
  }
  gui two = shell_gui(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  two.record.screen_count = 2;
  two.screens[1].scale = 2000;
  EXPECT_EQ(change(handle, &two.record), 200);
  EXPECT_EQ(change(handle, &two.record), 201105007);
}

}  // namespace

// ---- The about, access and error windows ---------------------------------------------------------------

TEST_F(Host, TheDialogEventsAreRefusedWhileTheirWindowIsHidden) {
  initialize();
  for (const int32_t encoding : {KPRT_STRING_ENCODING_UTF16LE, KPRT_STRING_ENCODING_UTF8}) {
    encoding_ = encoding;
    const kprt_controller_handle handle = start();
    gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
    g.record.string_encoding = encoding;
    bool shutdown = false;
    EXPECT_EQ(cycle(handle, -1, [&] { return run(handle, &g.record); }, &shutdown), -1);
    const std::string utf8 = "ab*cd";
    const std::u16string utf16 = u"\uFEFFab*cd";
    const kprt_text_argument typed =
        encoding == KPRT_STRING_ENCODING_UTF8
            ? kprt_text_argument{static_cast<uint32_t>(utf8.size()), utf8.data()}
            : kprt_text_argument{static_cast<uint32_t>(utf16.size() * 2), utf16.data()};
    const kprt_event_record about_close{KPRT_EVENT_ABOUT_CLOSE};
    const kprt_event_text_record ok{KPRT_EVENT_ACCESS_OK, typed};
    const kprt_event_record cancel{KPRT_EVENT_ACCESS_CANCEL};
    const kprt_event_text_record input{KPRT_EVENT_ACCESS_INPUT_TEXT, typed};
    const kprt_event_record error_close{KPRT_EVENT_ERROR_CLOSE};
    struct refusal {
      std::function<int32_t(kprt_result_code*)> report;
      int32_t expected;
    };
    const refusal refusals[] = {
        {[&](kprt_result_code* c) { return lib_.kprt_ui_about_event_close_report(handle, &about_close, c); }, 402101009},
        {[&](kprt_result_code* c) { return lib_.kprt_ui_access_event_ok_report(handle, &ok, c); }, 403101009},
        {[&](kprt_result_code* c) { return lib_.kprt_ui_access_event_cancel_report(handle, &cancel, c); }, 403102009},
        {[&](kprt_result_code* c) { return lib_.kprt_ui_access_event_input_text_report(handle, &input, c); }, 403103009},
        {[&](kprt_result_code* c) { return lib_.kprt_ui_error_event_close_report(handle, &error_close, c); }, 406101009},
    };
    for (const refusal& r : refusals) {
      // The refused report leaves the cycle open: the time-out is reported in its place.
      EXPECT_EQ(cycle(handle, 10,
                      [&] {
                        kprt_result_code code = 0;
                        EXPECT_EQ(r.report(&code), 0);
                        EXPECT_EQ(code, r.expected);
                        return timeout(handle);
                      },
                      &shutdown),
                -1);
    }
    EXPECT_TRUE(popped_.empty());
  }
}

// ---- The pastille ----------------------------------------------------------------------------------------

TEST_F(Host, ThePastilleExportsRefuseWhatTheirFrameChecks) {
  initialize();
  const kprt_controller_handle handle = start();
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  bool shutdown = false;
  cycle(handle, -1, [&] { return run(handle, &g.record); }, &shutdown);
  std::vector<generic_export> pastille;
  for (const generic_export& x : generic_exports()) {
    if (std::string(x.name).rfind("kprt_ui_pastille_", 0) == 0) pastille.push_back(x);
  }
  ASSERT_EQ(pastille.size(), 17u);
  alignas(16) unsigned char record[512];
  // Calls every export of the kind with the record id given by `id_of`; each must be refused with
  // the NNN, a pop's pool id back at 0.
  const auto refused = [&](const char* situation, int kind, int32_t (*id_of)(const std::string&),
                           int nnn) {
    for (const generic_export& x : pastille) {
      const export_name& e = find_export(x.name);
      if (e.kind != kind) continue;
      std::memset(record, 0, sizeof(record));
      const int32_t id = id_of(x.name);
      std::memcpy(record, &id, sizeof(id));
      kprt_result_code code = 0;
      kprt_argument_pool pool = 77;
      EXPECT_EQ(x.call(lib_, handle, record, &code, &pool), 0) << situation << " " << x.name;
      EXPECT_EQ(code, code_of(e, nnn)) << situation << " " << x.name;
      if (x.has_pool) {
        EXPECT_EQ(pool, 0u) << situation << " " << x.name;
      }
    }
  };
  const auto own_id = [](const std::string& name) { return expected_id_of(name); };
  // The record of another event: the exit's for every event but the exit, the options' for it.
  const auto other_id = [](const std::string& name) {
    return name == "kprt_ui_pastille_event_select_exit_report" ? KPRT_EVENT_PASTILLE_SELECT_OPTIONS
                                                               : KPRT_EVENT_PASTILLE_SELECT_EXIT;
  };
  refused("between cycles", 1, own_id, 6);
  refused("between cycles", 2, own_id, 5);
  cycle(handle, 10,
        [&] {
          refused("another event's record", 1, other_id, 2);
          refused("nothing reported yet", 2, own_id, 6);
          const int32_t code = timeout(handle);
          refused("an event already reported", 1, own_id, 7);
          refused("nothing announced", 2, own_id, 7);
          return code;
        },
        &shutdown);
  EXPECT_FALSE(shutdown);
}
