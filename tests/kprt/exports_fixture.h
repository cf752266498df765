// What the export tests share: the run event's screen description in a given string encoding, the
// bytes of a text argument, the bytes an ASCII text goes out as, and the start of a controller up
// to its first run cycle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ctxlib/ctxlib.h"
#include "kprt-build-id.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"

namespace kprt_exports_test {

// Each popped command's id with what its pop handed out.
using commands = std::vector<std::pair<int32_t, std::vector<std::string>>>;

// One 1920 x 1080 screen at scale 1000 with the default placement; the record points into the
// struct, so the struct stays where it is.
struct shell_gui {
  kprt_screen screens[1] = {{1920, 1080, 0, 1000}};
  int32_t placements[1] = {KPRT_PLACEMENT_DEFAULT};
  kprt_gui_information record{};

  const kprt_gui_information* in(int32_t encoding) {
    record = {KPRT_EVENT_CONTROLLER_RUN, KPRT_GUI_MODE_0, 1, screens, 1,
              KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
              KPRT_MASK_FORMAT_1, encoding, KPRT_SECOND_MODE_0, 1, placements,
              KPRT_PLACEMENT_DEFAULT, 1};
    return &record;
  }
};

inline std::string bytes_of(const kprt_text_argument& text) {
  if (text.size == 0) {
    EXPECT_EQ(text.pointer, nullptr);
    return "";
  }
  return std::string(static_cast<const char*>(text.pointer), text.size);
}

// The bytes a text goes out as: UTF-8 without a mark, or UTF-16 little-endian with the mark (ASCII
// texts only here).
inline std::string encoded(const std::string& ascii, int32_t encoding) {
  if (ascii.empty() || encoding == KPRT_STRING_ENCODING_UTF8) return ascii;
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Announces every command and pops it through pop, keeping what each hands out; then leaves the
// cycle.
template <typename Pop>
commands drain_commands(kprt_controller_handle handle, Pop pop) {
  commands out;
  kprt_result_code code = 0;
  for (int guard = 0; guard < 50; ++guard) {
    int32_t has = 0;
    kprt_command_id id = 0;
    EXPECT_EQ(kprt_controller_get_next_command(handle, &has, &id, &code), 1);
    if (has == 0) break;
    out.push_back({id, pop(id)});
  }
  int32_t delay = 0;
  EXPECT_EQ(kprt_controller_sync_leave(handle, &delay, &code), 1) << code;
  return out;
}

// Initializes the library, starts a controller and reports the run event in an entered cycle; the
// run's own commands are the road tests' matter and are set aside. Leaves the controller's context
// held, with its manager in *manager, for the caller to finish its set-up and release.
inline void start_run(kprt_controller_handle* handle, const kprt_gui_information* gui,
                      mankprt* manager) {
  const kprt_text_argument id{static_cast<uint32_t>(std::string(KPRT_BUILD_IDENTIFIER).size()),
                              KPRT_BUILD_IDENTIFIER};
  ASSERT_EQ(kprt_library_initialize(&id), 1);
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_start(handle, &code), 1);
  ASSERT_EQ(kprt_controller_sync_enter(*handle, -1, &code), 1);
  ASSERT_EQ(kprt_controller_event_run_report(*handle, gui, &code), 1) << code;
  ASSERT_EQ(ctxlib_context_acquire(*handle), 1);
  *manager = ctxlib_context_get_object_ref(*handle);
  internal_mankprt_command_queues_empty(*manager);
}

}  // namespace kprt_exports_test
