// The road a user takes through the loaded library: two screens, an output folder whose test
// configuration maps the addresses test*local and test*other to local-folder sites written under
// it, and cycles that follow only the delays the library hands back. The home slide of test*local
// has one button of each kind the road needs: to a slide of the same site, a way out (https), to
// the site test*other, and one that submits an entry field to a dynamic file (which a local
// folder cannot serve, so it answers with an error slide).
#pragma once

#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>

#include "host_fixture.h"
#include "support/road_sites.h"

namespace kprt_host {

class Road : public Host {
 protected:
  void SetUp() override {
    Host::SetUp();
    for (const auto& [name, bytes] : road_sites::files()) write(name, bytes);
  }

  // Writes a file under the output folder, making its folders.
  void write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(output_) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(output_) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The shell's GUI information with a second screen (1280 x 1024 at scale 1000) and the test's
  // string encoding.
  gui road_gui(int32_t event_id) const {
    gui g = shell_gui(event_id);
    g.record.screen_count = 2;
    g.record.string_encoding = encoding_;
    return g;
  }

  // Initializes the library, starts a controller and runs its first cycle; the delay it gave is
  // in delay_.
  kprt_controller_handle start_road() {
    initialize();
    const kprt_controller_handle handle = start();
    gui g = road_gui(KPRT_EVENT_CONTROLLER_RUN);
    delay_ = cycle(handle, -1, [&] { return run(handle, &g.record); }, &shutdown_);
    left_ = std::chrono::steady_clock::now();
    return handle;
  }

  // One cycle reporting the event, after the time the library asked for has passed; the elapsed
  // value given is the time since the last cycle.
  template <typename Report>
  int32_t step(kprt_controller_handle handle, Report report) {
    const int32_t elapsed = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - left_)
                                                     .count());
    delay_ = cycle(handle, elapsed, report, &shutdown_);
    left_ = std::chrono::steady_clock::now();
    return delay_;
  }

  // Time-out cycles at the delays the library gives until done() holds. Fails when the library
  // asks for no further cycle (-1) before that, or after max_cycles.
  bool follow(kprt_controller_handle handle, const std::function<bool()>& done,
              int max_cycles = 3000) {
    for (int i = 0; i < max_cycles; ++i) {
      if (done()) return true;
      if (delay_ < 0) {
        ADD_FAILURE() << "stalled: the library asks for no further cycle";
        return false;
      }
      std::this_thread::sleep_until(left_ + std::chrono::milliseconds(delay_));
      step(handle, [&] { return timeout(handle); });
    }
    if (done()) return true;
    ADD_FAILURE() << "not done after " << max_cycles << " cycles";
    return false;
  }

  // Follows the delays until a command with the id has been popped since the mark.
  bool follow_until_popped(kprt_controller_handle handle, int32_t id, size_t mark = 0) {
    return follow(handle, [&] { return popped_since(mark, id); });
  }
  bool popped_since(size_t mark, int32_t id) const {
    for (size_t i = mark; i < popped_.size(); ++i) {
      if (popped_[i].id == id) return true;
    }
    return false;
  }
  // The ids popped since the mark, in order.
  std::vector<int32_t> ids_since(size_t mark) const {
    std::vector<int32_t> out;
    for (size_t i = mark; i < popped_.size(); ++i) out.push_back(popped_[i].id);
    return out;
  }

  // A text as the shell hands it in the test's encoding (UTF-16 with its byte-order mark); the
  // bytes stay in texts_ for the report.
  kprt_text_argument text(const std::string& utf8) {
    std::string bytes;
    if (encoding_ == KPRT_STRING_ENCODING_UTF8) {
      bytes = utf8;
    } else {
      const bool little = encoding_ == KPRT_STRING_ENCODING_UTF16LE;
      std::string out(utf8.size() * 4 + 4, '\0');
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = ucnv_convert(little ? "UTF-16LE" : "UTF-16BE", "UTF-8", out.data(),
                                          static_cast<int32_t>(out.size()), utf8.data(),
                                          static_cast<int32_t>(utf8.size()), &status);
      EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
      bytes = std::string(little ? "\xFF\xFE" : "\xFE\xFF") + out.substr(0, static_cast<size_t>(length));
    }
    texts_.push_back(bytes);
    const std::string& kept = texts_.back();
    return {static_cast<uint32_t>(kept.size()), kept.empty() ? nullptr : kept.data()};
  }

  int32_t open_directly(kprt_controller_handle handle, const std::string& address) {
    const kprt_event_text_record record{KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY,
                                        text(address)};
    kprt_result_code code = 0;
    lib_.kprt_controller_event_open_kestrin_address_directly_report(handle, &record, &code);
    return code;
  }
  int32_t open_url(kprt_controller_handle handle, const std::string& address) {
    const kprt_event_text_record record{KPRT_EVENT_CONTROLLER_OPEN_LTK, text(address)};
    kprt_result_code code = 0;
    lib_.kprt_controller_event_open_ltk_report(handle, &record, &code);
    return code;
  }
  int32_t plain_event(kprt_controller_handle handle, int32_t id,
                      int32_t (*report)(kprt_controller_handle, const kprt_event_record*,
                                        kprt_result_code*)) {
    const kprt_event_record record{id};
    kprt_result_code code = 0;
    report(handle, &record, &code);
    return code;
  }
  int32_t quit(kprt_controller_handle handle) {
    return plain_event(handle, KPRT_EVENT_CONTROLLER_QUIT, lib_.kprt_controller_event_quit_report);
  }
  int32_t enter_background(kprt_controller_handle handle) {
    return plain_event(handle, KPRT_EVENT_CONTROLLER_ENTER_BACKGROUND,
                       lib_.kprt_controller_event_enter_background_report);
  }

  // After the shutdown command, stops the controller and checks that every pool was freed.
  void stop_and_check(kprt_controller_handle handle) {
    kprt_result_code code = 0;
    EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 1) << code;
    int32_t bytes = -1, pools = -1;
    EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, &code), 1);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(pools, 0);
  }

  int32_t delay_ = -1;
  bool shutdown_ = false;
  std::chrono::steady_clock::time_point left_{};
  std::deque<std::string> texts_;
};

}  // namespace kprt_host
