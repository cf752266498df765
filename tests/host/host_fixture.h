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
#include "host_exports.h"

namespace kprt_host {

inline const export_name& find_export(const std::string& name) {
  for (const export_name& e : interface_exports) {
    if (name == e.name) return e;
  }
  static const export_name none{"", 0, 0, 0};
  ADD_FAILURE() << "not in the interface: " << name;
  return none;
}

inline int32_t expected_id_of(const std::string& name) {
  const int32_t id = interface_id_of(name);
  if (id == 0) ADD_FAILURE() << "no id for " << name;
  return id;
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
    if (pop_export_of(id) == nullptr) {
      ADD_FAILURE() << "the shell knows no command " << id;
      return false;
    }
    kprt_result_code code = 0;
    const bool ok = pop_through_export(lib_, handle, id, [&](const void* record) {
      if (on_pop_) on_pop_(id, record);
    }, &code);
    popped_.push_back(popped{id, {}});
    EXPECT_TRUE(ok) << "pop of " << id << " answered " << code;
    return ok;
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
