// The exports of the about, access and error windows in real cycles, in UTF-16 and in UTF-8: the
// texts and the emblem that the pops put into the argument pool, the refusals of a hidden window,
// and the frame's own numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctxlib/ctxlib.h"
#include "kprt-build-id.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"
#include "nlist/nlist.h"
#include "exports_fixture.h"
#include "support/run_folders.h"

namespace {

using namespace kprt_exports_test;

// The parameter is the string encoding named in the run event. Each test then works in whole
// cycles: enter, report an event, pop what is announced, leave. Tests that need a step in between
// write the cycle out themselves.
class DialogExports : public ::testing::TestWithParam<int32_t> {
 protected:
  run_folders folders_;
  void SetUp() override {
    folders_.set_up();
    // A failed assertion inside start_run returns from start_run alone, so SetUp has to ask for
    // the failure itself and stop before it uses a handle or manager that was not set.
    start_run(&handle_, gui_.in(GetParam()), &manager_);
    if (HasFatalFailure()) return;
    // start_run hands the context over still held. It is released here, before the exports are
    // called again.
    ctxlib_context_release(handle_);
    // The run's cycle is still entered and its queues were emptied. Draining leaves that cycle, so
    // that a test can enter its own.
    drain();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // Pools are kept until here and freed before the library that handed them out is finalized.
    for (kprt_argument_pool pool : pools_) EXPECT_EQ(kprt_library_free_allocated_arguments(pool), 1);
    // Finalizing ends the controller that was never shut down.
    EXPECT_EQ(kprt_library_finalize(), 1);
    folders_.release();
  }

  // Announces and pops every command through its export, keeping the texts of each; then leaves.
  commands drain() {
    return drain_commands(handle_, [this](kprt_command_id id) { return pop(id); });
  }

  // Sends a command id to the export that pops it and returns the texts as copied strings, in the
  // record's order. Every pop must answer 1 with code 200 and carry the announced id in its
  // record.
  std::vector<std::string> pop(kprt_command_id id) {
    kprt_result_code code = 0;
    kprt_argument_pool pool = 0;
    std::vector<std::string> texts;
    int32_t ok = 0;
    int32_t record_id = 0;
    switch (id) {
      case 2201002: {
        kprt_about_update_language_record r{};
        ok = kprt_ui_about_command_update_language_pop(handle_, &r, &code, &pool);
        for (const kprt_text_argument& t : r.texts) texts.push_back(bytes_of(t));
        record_id = r.command_id;
        break;
      }
      case 2201003: {
        kprt_command_bitmap_record r{};
        ok = kprt_ui_about_command_update_image_pop(handle_, &r, &code, &pool);
        // A picture is kept as a short text instead of its bytes: width, height and size, as in
        // "64x64:16384".
        texts.push_back(std::to_string(r.picture.width) + "x" + std::to_string(r.picture.height) +
                        ":" + std::to_string(r.picture.size));
        record_id = r.command_id;
        break;
      }
      case 2201006: {
        kprt_access_update_language_record r{};
        ok = kprt_ui_access_command_update_language_pop(handle_, &r, &code, &pool);
        for (const kprt_text_argument& t : r.texts) texts.push_back(bytes_of(t));
        record_id = r.command_id;
        break;
      }
      // These four commands share one record type with a single text, so only the export differs.
      case 2201007: case 2201008: case 2201009: case 2201012: {
        kprt_command_text_record r{};
        ok = id == 2201007   ? kprt_ui_access_command_raise_error_pop(handle_, &r, &code, &pool)
             : id == 2201008 ? kprt_ui_access_command_reset_error_pop(handle_, &r, &code, &pool)
             : id == 2201009 ? kprt_ui_access_command_reset_address_pop(handle_, &r, &code, &pool)
                             : kprt_ui_access_command_suggest_pop(handle_, &r, &code, &pool);
        texts.push_back(bytes_of(r.text));
        record_id = r.command_id;
        break;
      }
      case 2201022: {
        kprt_error_update_language_record r{};
        ok = kprt_ui_error_command_update_language_pop(handle_, &r, &code, &pool);
        for (const kprt_text_argument& t : r.texts) texts.push_back(bytes_of(t));
        record_id = r.command_id;
        break;
      }
      case 2201023: {
        kprt_error_raise_error_record r{};
        ok = kprt_ui_error_command_raise_error_pop(handle_, &r, &code, &pool);
        texts.push_back(bytes_of(r.information));
        texts.push_back(bytes_of(r.link));
        record_id = r.command_id;
        break;
      }
      // Commands that carry nothing but their id, and so have no pool. An id that is not listed
      // leaves ok at 0 and fails the checks below.
      default: {
        kprt_command_record r{};
        ok = id == 2201004   ? kprt_ui_about_command_show_pop(handle_, &r, &code)
             : id == 2201005 ? kprt_ui_about_command_hide_pop(handle_, &r, &code)
             : id == 2201010 ? kprt_ui_access_command_show_pop(handle_, &r, &code)
             : id == 2201011 ? kprt_ui_access_command_hide_pop(handle_, &r, &code)
             : id == 2201024 ? kprt_ui_error_command_show_pop(handle_, &r, &code)
             : id == 2201025 ? kprt_ui_error_command_hide_pop(handle_, &r, &code)
                             : 0;
        record_id = r.command_id;
      }
    }
    // These are EXPECTs because a function that returns a value cannot use the ASSERT macros,
    // which leave with a bare return.
    EXPECT_EQ(ok, 1) << id << " " << code;
    EXPECT_EQ(code, 200) << id;
    EXPECT_EQ(record_id, id);
    // Still 0 after a pop without a pool; anything else is owed to TearDown.
    if (pool != 0) pools_.push_back(pool);
    return texts;
  }

  // A cycle whose time-out report is followed by commands queued in the manager.
  std::vector<std::pair<int32_t, std::vector<std::string>>> queue(std::vector<uint32_t> commands) {
    kprt_result_code code = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
    const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
    EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
    // Pushed after the report has been accepted and before the drain, so the commands are
    // announced in this same cycle.
    for (uint32_t command : commands) internal_mankprt_command_push(manager_, command, 0);
    return drain();
  }

  // A cycle with one report; a refused report is followed by a time-out so that the cycle ends.
  template <typename Report>
  std::vector<std::pair<int32_t, std::vector<std::string>>> report(Report call,
                                                                   kprt_result_code* code) {
    // The enter and the time-out write their codes here, so the caller's code keeps what the
    // tested report gave.
    kprt_result_code c = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &c), 1);
    // Zero means refused, and a refused report leaves the cycle waiting for an event; the time-out
    // supplies one so that the drain can follow.
    if (call(code) == 0) {
      const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
      EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &c), 1);
    }
    return drain();
  }

  // Expected texts go through the same encoding as the exports. "OK" is two bytes in UTF-8 and six
  // in UTF-16: the mark FF FE, then 4F 00 4B 00.
  std::string text(const std::string& ascii) { return encoded(ascii, GetParam()); }

  kprt_controller_handle handle_ = 0;
  mankprt manager_ = 0;
  shell_gui gui_;
  std::vector<kprt_argument_pool> pools_;
};

TEST_P(DialogExports, AccessRefusalResetAndLanguage) {
  // The inner parentheses keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(queue({mankprt_command_access_show}), (commands{{2201010, {}}}));
  // OK with an address without asterisk, typed in the shell's encoding.
  const std::string typed = text("abcde");
  // The record borrows the bytes of typed, so typed has to live as long as this record and the
  // later one that takes over its text.
  const kprt_event_text_record ok{KPRT_EVENT_ACCESS_OK,
                                  {static_cast<uint32_t>(typed.size()), typed.data()}};
  kprt_result_code code = 0;
  commands out = report([&](kprt_result_code* c) { return kprt_ui_access_event_ok_report(handle_, &ok, c); }, &code);
  // The report itself succeeds although the address is turned down: the refusal reaches the shell
  // as a raise-error command, not as a result code.
  EXPECT_EQ(code, 200);
  const std::string refusal = text("Error: The Kestrin address does not contain an asterisk character.");
  EXPECT_EQ(out, (commands{{2201007, {refusal}}}));
  out = queue({mankprt_command_access_update_language});
  // The standing refusal travels along with the labels as the fourth text, so a language update
  // does not lose it.
  EXPECT_EQ(out, (commands{{2201006,
                            {text("Open a Kestrin site"), text("Enter a Kestrin address:"),
                             text("Network-Name*Site-Name"), refusal, text("OK"), text("Cancel")}}}));
  // Cancel: hide, reset error, reset address with the typed address gone.
  const kprt_event_record cancel{KPRT_EVENT_ACCESS_CANCEL};
  out = report([&](kprt_result_code* c) { return kprt_ui_access_event_cancel_report(handle_, &cancel, c); }, &code);
  EXPECT_EQ(code, 200);
  // The comparison includes the order of the commands. Emptied texts are expected as "" in both
  // encodings, because an empty text goes out with size 0 and no mark.
  EXPECT_EQ(out, (commands{{2201011, {}}, {2201008, {""}}, {2201009, {""}}}));
  // Hidden now: every access event is refused with 009.
  out = report([&](kprt_result_code* c) { return kprt_ui_access_event_ok_report(handle_, &ok, c); }, &code);
  // Read as group 403, kind 1 (event), index 1, refusal 009.
  EXPECT_EQ(code, 403101009);
  out = report([&](kprt_result_code* c) { return kprt_ui_access_event_input_text_report(handle_, &ok, c); }, &code);
  EXPECT_EQ(code, 403103002);  // the record of another event
  const kprt_event_text_record input{KPRT_EVENT_ACCESS_INPUT_TEXT, ok.text};
  // With its own id in the record the same text now gets past 002 and stops at 009, so the id is
  // checked before the window's state.
  out = report([&](kprt_result_code* c) { return kprt_ui_access_event_input_text_report(handle_, &input, c); }, &code);
  EXPECT_EQ(code, 403103009);
}

TEST_P(DialogExports, AHandedInAddressGoesBackOutAsTyped) {
  // An address handed in (as the open-URL event does) comes back by the reset-address pop.
  const std::string typed = text("Ab*CD");
  kprt_result_code code = 0;
  // The cycle is written out because the address has to be set on the manager before the command
  // is pushed, and queue() has no place for that.
  EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
  const uint32_t list = nlist_int32_object_create();
  // One code point per element, independent of the encoding under test; the encoding is applied on
  // the way out.
  const int32_t points[] = {'A', 'b', '*', 'C', 'D'};
  const buffer_record buffer{5, const_cast<int32_t*>(points)};
  ASSERT_EQ(nlist_int32_load_from_buffer(list, &buffer, 0), 1);
  ASSERT_EQ(vuiaccess_set_input_address_value(mankprt_get_access(manager_), list), 1);
  // The list is gone before the command is pushed, so the address must come back without it.
  nlist_int32_object_destroy(list);
  internal_mankprt_command_push(manager_, mankprt_command_access_reset_address, 0);
  // "Ab*CD" is expected as 5 bytes in UTF-8 and as 12 in UTF-16, the mark included.
  EXPECT_EQ(drain(), (commands{{2201009, {typed}}}));
}

TEST_P(DialogExports, ErrorAndAboutTexts) {
  kprt_result_code code = 0;
  EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
  ASSERT_EQ(internal_mankprt_ui_error_raise_label(manager_, 103, 1), 1);
  // Pushed after the raise and yet expected first below: the announcing order is not the order of
  // the pushes.
  internal_mankprt_command_push(manager_, mankprt_command_error_update_language, 0);
  const std::string message = text("Error: Too many Kestrin sites are open.");
  const std::string link = text("https://example.org/kestrin/questions");
  EXPECT_EQ(drain(), (commands{{2201022, {text("ERROR"), message, link, text("Close")}},
                               {2201023, {message, link}},
                               {2201024, {}}}));
  // Closed without the shutdown flag: hidden.
  const kprt_event_record close{KPRT_EVENT_ERROR_CLOSE};
  commands out = report([&](kprt_result_code* c) { return kprt_ui_error_event_close_report(handle_, &close, c); }, &code);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(out, (commands{{2201025, {}}}));
  // The same close a second time finds the window hidden and is refused, so closing is not
  // repeatable.
  out = report([&](kprt_result_code* c) { return kprt_ui_error_event_close_report(handle_, &close, c); }, &code);
  EXPECT_EQ(code, 406101009);

  out = queue({mankprt_command_about_update_language, mankprt_command_about_update_image});
  // Must stop the test on failure, as the next lines index into both entries.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].second[0], text("About Kestrin Player for Developers"));
  EXPECT_EQ(out[0].second[2], text("Close"));
  // 64 x 64 pixels at 4 bytes each make 16384 bytes, the same in both encodings.
  EXPECT_EQ(out[1].second[0], "64x64:16384");
  const kprt_event_record about_close{KPRT_EVENT_ABOUT_CLOSE};
  out = report([&](kprt_result_code* c) { return kprt_ui_about_event_close_report(handle_, &about_close, c); }, &code);
  // Updating the labels and the image does not show the about window, so its close is refused like
  // that of any hidden window.
  EXPECT_EQ(code, 402101009);
}

TEST_P(DialogExports, APopOfACommandThatIsNotAnnounced) {
  kprt_result_code code = 0;
  EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
  kprt_command_text_record r{};
  // Starts non-zero so that the check for 0 below proves that a refused pop clears the caller's
  // pool.
  kprt_argument_pool pool = 5;
  // Phase 3: no command announced yet.
  EXPECT_EQ(kprt_ui_access_command_suggest_pop(handle_, &r, &code, &pool), 0);
  // 007 is the answer while nothing is announced. Once another command is announced, the same pop
  // gives 009.
  EXPECT_EQ(code, 403207007);
  EXPECT_EQ(pool, 0u);
  internal_mankprt_command_push(manager_, mankprt_command_about_show, 0);
  int32_t has = 0;
  kprt_command_id id = 0;
  EXPECT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  EXPECT_EQ(id, 2201004);
  EXPECT_EQ(kprt_ui_access_command_suggest_pop(handle_, &r, &code, &pool), 0);
  EXPECT_EQ(code, 403207009);
  kprt_command_record plain{};
  EXPECT_EQ(kprt_ui_error_command_show_pop(handle_, &plain, &code), 0);
  EXPECT_EQ(code, 406203009);
  // The two refused pops must have left the announced command in place, since its own pop still
  // succeeds.
  EXPECT_EQ(pop(2201004), std::vector<std::string>{});
  // Asks once more before leaving, in the same order as drain_commands.
  EXPECT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  int32_t delay = 0;
  EXPECT_EQ(kprt_controller_sync_leave(handle_, &delay, &code), 1);
}

// Each test runs twice, once per encoding, so the expected texts must go through text() instead of
// being written as plain literals.
INSTANTIATE_TEST_SUITE_P(Encodings, DialogExports,
                         ::testing::Values(KPRT_STRING_ENCODING_UTF16LE, KPRT_STRING_ENCODING_UTF8));

}  // namespace
