// The exports of the entry window, the source viewer and the external link in real cycles: the
// submit's refusals before anything is read, the update_entry record, a concealed value that never
// reaches the trace, the viewer's record, and the launch of a way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callout/callout.h"
#include "ctxlib/ctxlib.h"
#include "entry/entry.h"
#include "kprt-build-id.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"
#include "xbutton/xbutton.h"
#include "exports_fixture.h"
#include "support/run_folders.h"

namespace {

using namespace kprt_exports_test;

// Appends each traced piece to the string behind context. The string has to outlive the capture,
// as its bare address is what the callout keeps.
void capture(const char* text, int32_t, void* context) {
  *static_cast<std::string*>(context) += text;
}

// Runs in UTF-8 alone, so expected texts can be plain literals. The popped records stay in
// members, so a test can look into them after the cycle has been left.
class FormExports : public ::testing::Test {
 protected:
  run_folders folders_;
  void SetUp() override {
    folders_.set_up();
    start_run(&handle_, gui_.in(KPRT_STRING_ENCODING_UTF8), &manager_);
    // start_run's assertions end start_run, not SetUp, so a failure is checked for here before the
    // handle and manager are used.
    if (HasFatalFailure()) return;
    ctxlib_context_release(handle_);
    // Leaves the cycle that start_run entered; without this the first test cycle could not be
    // entered afresh.
    drain();
  }
  void TearDown() override {
    // The popped records point into these pools, so entry_, viewer_ and launch_ can be read up to
    // this line and no further.
    for (kprt_argument_pool pool : pools_) EXPECT_EQ(kprt_library_free_allocated_arguments(pool), 1);
    // Texts and buttons are destroyed last of the test's own objects but before the library is
    // finalized.
    for (ustring s : texts_) ustring_object_destroy(s);
    for (uint32_t b : buttons_) xbutton_object_destroy(b);
    EXPECT_EQ(kprt_library_finalize(), 1);
    folders_.release();
  }

  // The fixture owns the returned text and destroys it in TearDown, so callers pass it on without
  // destroying it.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }

  // Every announced command's id; update_entry, update_viewsource and launch are popped through
  // their exports into the fixture's records, the others through theirs.
  std::vector<int32_t> drain() {
    std::vector<int32_t> out;
    kprt_result_code code = 0;
    // The bound keeps a queue that does not run empty from hanging the test; a normal drain ends
    // by has being 0.
    for (int guard = 0; guard < 50; ++guard) {
      int32_t has = 0;
      kprt_command_id id = 0;
      EXPECT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
      if (has == 0) break;
      out.push_back(id);
      kprt_argument_pool pool = 0;
      kprt_command_record plain{};
      int32_t ok = 0;
      switch (id) {
        case KPRT_COMMAND_ENTRY_UPDATE_ENTRY:
          // Each pop overwrites the member record, so a test sees the last one popped.
          ok = kprt_ui_entry_command_update_entry_pop(handle_, &entry_, &code, &pool);
          break;
        case KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE:
          ok = kprt_ui_viewsource_command_update_viewsource_pop(handle_, &viewer_, &code, &pool);
          break;
        case KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT:
          ok = kprt_ac_extlink_command_launch_way_out_pop(handle_, &launch_, &code, &pool);
          break;
        case KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE: {
          kprt_entry_update_language_record r{};
          ok = kprt_ui_entry_command_update_language_pop(handle_, &r, &code, &pool);
          // Both language commands fill the same member, so after a cycle that pops both, the
          // later one's labels remain.
          labels_.clear();
          for (const kprt_text_argument& t : r.texts) labels_.push_back(bytes_of(t));
          break;
        }
        case KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE: {
          kprt_viewsource_update_language_record r{};
          ok = kprt_ui_viewsource_command_update_language_pop(handle_, &r, &code, &pool);
          labels_.clear();
          for (const kprt_text_argument& t : r.texts) labels_.push_back(bytes_of(t));
          break;
        }
        case KPRT_COMMAND_ENTRY_SHOW: ok = kprt_ui_entry_command_show_pop(handle_, &plain, &code); break;
        case KPRT_COMMAND_ENTRY_HIDE: ok = kprt_ui_entry_command_hide_pop(handle_, &plain, &code); break;
        case KPRT_COMMAND_ENTRY_RESET: ok = kprt_ui_entry_command_reset_pop(handle_, &plain, &code); break;
        case KPRT_COMMAND_VIEWSOURCE_SHOW: ok = kprt_ui_viewsource_command_show_pop(handle_, &plain, &code); break;
        case KPRT_COMMAND_VIEWSOURCE_HIDE: ok = kprt_ui_viewsource_command_hide_pop(handle_, &plain, &code); break;
        // A command without a case here fails the test by name, and ok, still 0, fails the check
        // below as well.
        default: ADD_FAILURE() << "no pop for " << id; break;
      }
      EXPECT_EQ(ok, 1) << id << " " << code;
      // Kept even when the pop was into a member record, because that record's texts live in the
      // pool.
      if (pool != 0) pools_.push_back(pool);
    }
    int32_t delay = 0;
    EXPECT_EQ(kprt_controller_sync_leave(handle_, &delay, &code), 1) << code;
    return out;
  }

  // A cycle in which work() runs as a site event's own work would, then a time-out report.
  template <typename Work>
  std::vector<int32_t> after(Work work) {
    kprt_result_code code = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
    // The work comes after the enter and before the report, while the cycle is still open for
    // events. It has to return 1, so the lambdas given here pass on the result of the manager
    // call.
    EXPECT_EQ(work(), 1);
    const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
    EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
    return drain();
  }

  // A cycle with a submit report; a refused one is followed by a time-out.
  kprt_result_code submit(const kprt_event_entry_submit_record& record) {
    // Two codes: c takes those of the enter and the time-out, so code still holds the submit's own
    // answer when it is returned.
    kprt_result_code code = 0, c = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &c), 1);
    if (kprt_ui_entry_event_submit_report(handle_, &record, &code) == 0) {
      const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
      EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &c), 1);
    }
    // The ids are dropped, but the drain is needed: it leaves the cycle, so the next submit can
    // enter one.
    drain();
    return code;
  }

  // Builds a button that carries a one-field form and returns it; attaching it to a site is left
  // to the test. The concealed form has key "pin", room for 12 and no preset; the plain one has
  // key "name", room for 30 and preset "Ada".
  uint32_t bind(bool concealed) {
    const uint32_t entry = entry_object_create();
    if (concealed) {
      EXPECT_EQ(entry_init_concealed_text(entry, text("pin"), 12), 1);
    } else {
      EXPECT_EQ(entry_init_text(entry, text("name"), 30, text("Ada")), 1);
    }
    const uint32_t button = xbutton_object_create();
    // The sixth member is the form's handle, which makes this button open an entry form when it is
    // bound.
    const xbutton_data data{xbutton_kind_slide, text("p.ksdl"), xbutton_nature_static, 0, 0, entry,
                            0, 0, xbutton_scheme_none};
    EXPECT_EQ(xbutton_set_data(button, &data), 1);
    // The local handle is given up as soon as the button has taken the form; from here on the form
    // is reached through the button.
    entry_object_destroy(entry);
    buttons_.push_back(button);
    return button;
  }

  shell_gui gui_;
  kprt_controller_handle handle_ = 0;
  mankprt manager_ = 0;
  std::vector<kprt_argument_pool> pools_;
  std::vector<ustring> texts_;
  std::vector<uint32_t> buttons_;
  kprt_entry_update_entry_record entry_{};
  kprt_viewsource_update_viewsource_record viewer_{};
  kprt_extlink_launch_way_out_record launch_{};
  std::vector<std::string> labels_;
};

// A key that no test here opens a site under; binding a form to it works without an open site.
constexpr uint32_t site = 0x4411;

TEST_F(FormExports, SubmitRefusesABadCountOrArrayBeforeReadingIt) {
  // Sizes are written by hand beside each text and must match it, since the size and not a
  // terminator tells how long the text is.
  const kprt_entry_value one{{1, "k"}, 408002001, {1, "v"}};
  struct bad {
    int32_t count;
    const kprt_entry_value* values;
  };
  // One element is behind the pointer, so a count of 2 must be refused before the array is walked,
  // or the second read would go past the end. The count of 1 with a null array shows that the
  // pointer is checked as well.
  for (const bad& b : {bad{0, &one}, bad{2, &one}, bad{1, nullptr}, bad{-1, &one}}) {
    const kprt_event_entry_submit_record record{KPRT_EVENT_ENTRY_SUBMIT, static_cast<int32_t>(site),
                                                b.count, b.values};
    EXPECT_EQ(submit(record), 408101011) << b.count;
  }
  // With a good record and no bound form: site 0 is the bound site, and the value cannot be set.
  const kprt_event_entry_submit_record unbound{KPRT_EVENT_ENTRY_SUBMIT, 0, 1, &one};
  EXPECT_EQ(submit(unbound), 408101203);
  // The value is the same as above; only the site differs. With nothing bound the site in question
  // is 0, so 0x4411 stops at 010, before the value is tried.
  const kprt_event_entry_submit_record other{KPRT_EVENT_ENTRY_SUBMIT, static_cast<int32_t>(site), 1,
                                             &one};
  EXPECT_EQ(submit(other), 408101010);
}

TEST_F(FormExports, TheLabelsGoOutInTableOrder) {
  // The run of the forms queues both language commands, and the entry's is announced before the
  // viewer's.
  EXPECT_EQ(after([&] { return internal_mankprt_forms_run(manager_); }),
            (std::vector<int32_t>{KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE,
                                  KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE}));
  // The last one popped is the viewer's.
  EXPECT_EQ(labels_, (std::vector<std::string>{"View source", "Kestrin address",
                                               "Source KSDL document", "Line", "Character", "Close"}));
  // A second cycle with the entry's labels alone, because in the first one the viewer's labels
  // overwrote them.
  after([&] { return internal_mankprt_command_push(manager_, mankprt_command_entry_update_language, 0); });
  EXPECT_EQ(labels_, (std::vector<std::string>{"Prev", "Next", "Reset", "Continue", "Submit", "Cancel",
                                               "Mandatory", "Optional", "None"}));
}

TEST_F(FormExports, CancelAndCloseOfAHiddenWindowAreRefusedWith009) {
  kprt_result_code code = 0, c = 0;
  const kprt_event_record cancel{KPRT_EVENT_ENTRY_CANCEL};
  ASSERT_EQ(kprt_controller_sync_enter(handle_, 10, &c), 1);
  // A refused report does not end the cycle, so all three refusals fit into one, and the time-out
  // at the end is what closes it.
  EXPECT_EQ(kprt_ui_entry_event_cancel_report(handle_, &cancel, &code), 0);
  EXPECT_EQ(code, 408102009);
  const kprt_event_record close{KPRT_EVENT_VIEWSOURCE_CLOSE};
  EXPECT_EQ(kprt_ui_viewsource_event_close_report(handle_, &close, &code), 0);
  EXPECT_EQ(code, 411101009);
  // Another event's id is refused before anything else.
  EXPECT_EQ(kprt_ui_viewsource_event_close_report(handle_, &cancel, &code), 0);
  // The viewer is still hidden here, yet the answer is 002 and not 009.
  EXPECT_EQ(code, 411101002);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &c), 1);
  drain();
}

TEST_F(FormExports, UpdateEntryCarriesTheFixedFieldValues) {
  const uint32_t button = bind(false);
  // Binding alone queues both the field record and the show, in that order, so the window is
  // filled before it appears.
  EXPECT_EQ(after([&] { return internal_mankprt_ui_entry_bind(manager_, site, 1, text("a*b"), button); }),
            (std::vector<int32_t>{KPRT_COMMAND_ENTRY_UPDATE_ENTRY, KPRT_COMMAND_ENTRY_SHOW}));
  EXPECT_EQ(entry_.command_id, KPRT_COMMAND_ENTRY_UPDATE_ENTRY);
  EXPECT_EQ(entry_.site, site);
  EXPECT_EQ(bytes_of(entry_.title), "a*b");
  // Stops the test if there is no field, since the next line refers to the first one.
  ASSERT_EQ(entry_.count, 1);
  const kprt_entry_field& f = entry_.fields[0];
  EXPECT_EQ(bytes_of(f.key), "name");
  // A field without a caption goes out with a single space, while its two notes go out empty.
  EXPECT_EQ(bytes_of(f.caption), " ");
  EXPECT_EQ(bytes_of(f.note1), "");
  EXPECT_EQ(bytes_of(f.note2), "");
  EXPECT_EQ(f.notice, 408001000);
  EXPECT_EQ(f.read_only, 0);
  EXPECT_EQ(f.field_type, 408002001);
  EXPECT_EQ(bytes_of(f.preset), "Ada");
  EXPECT_EQ(f.concealed, 0);
  // The length given to the form in bind(), 30 for the plain field and 12 for the concealed one
  // below.
  EXPECT_EQ(f.maximum_length, 30);

  const uint32_t secret = bind(true);
  // Binds a second form over the first one; the record popped in this cycle replaces the one
  // checked above.
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site, 2, text("a*b"), secret); });
  EXPECT_EQ(bytes_of(entry_.fields[0].preset), "");
  EXPECT_EQ(entry_.fields[0].concealed, 1);
  EXPECT_EQ(entry_.fields[0].maximum_length, 12);
}

TEST_F(FormExports, AConcealedValueNeverReachesTheTrace) {
  const uint32_t secret = bind(true);
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site, 2, text("a*b"), secret); });
  const std::string value = "S3cr3t-Value";
  // The key must be the one the concealed field has, "pin", so that the value really is set in the
  // form before the submit fails.
  const kprt_entry_value one{{3, "pin"}, 408002001, {static_cast<uint32_t>(value.size()), value.data()}};
  const kprt_event_entry_submit_record record{KPRT_EVENT_ENTRY_SUBMIT, static_cast<int32_t>(site), 1,
                                              &one};
  std::string trace;
  // Capturing starts after the bind, so the trace holds what the submit's cycle writes.
  callout_set_capture(capture, &trace);
  // No site is open under that key, so the slide request that follows the value fails after the
  // value was set, with no cause raised (301), and the failure is traced.
  const kprt_result_code code = submit(record);
  // Switched off at once, as the callout would otherwise keep the address of a local string beyond
  // the test.
  callout_set_capture(nullptr, nullptr);
  EXPECT_EQ(code, 408101301);
  // Checked before the absence of the value: an empty trace would pass the next check without
  // proving anything.
  EXPECT_NE(trace.find("internal_kprt_ui_entry_event_submit_report"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(value), std::string::npos) << trace;
}

TEST_F(FormExports, ViewerRecordAndWayOutLaunch) {
  // The 6 after the content is expected back as status 106, that is 100 more than the manager's
  // own number.
  const mankprt_viewsource_source source{text("a*b"), text("home.ksdl"), text("<x/>"), 6, text(""),
                                         0, 0};
  EXPECT_EQ(after([&] { return internal_mankprt_ui_viewsource_fill(manager_, site, &source); }),
            (std::vector<int32_t>{KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE, KPRT_COMMAND_VIEWSOURCE_SHOW}));
  EXPECT_EQ(viewer_.command_id, KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE);
  EXPECT_EQ(bytes_of(viewer_.address), "a*b");
  EXPECT_EQ(bytes_of(viewer_.file_name), "home.ksdl");
  EXPECT_EQ(bytes_of(viewer_.content), "<x/>");
  EXPECT_EQ(viewer_.status, 106);
  EXPECT_EQ(viewer_.line, 0);
  EXPECT_EQ(viewer_.column, 0);

  struct way_out {
    const char* uri;
    int32_t scheme;
    int32_t api;
  };
  // The manager numbers the schemes 301 to 303 and the launch record 4001 to 4003, so the export
  // has to translate; 302 for https becomes 4002.
  for (const way_out& w : {way_out{"http://a.example/", 301, 4001}, way_out{"https://a.example/", 302, 4002},
                           way_out{"mailto:x@example.org", 303, 4003}}) {
    EXPECT_EQ(after([&] { return internal_mankprt_ac_extlink_set_way_out(manager_, text(w.uri), w.scheme); }),
              (std::vector<int32_t>{KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT}));
    EXPECT_EQ(launch_.command_id, KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT);
    EXPECT_EQ(bytes_of(launch_.uri), w.uri);
    EXPECT_EQ(launch_.scheme, w.api);
  }

  // A launch pop when no launch stands at the head of a queue.
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  ASSERT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
  // Puts another command at the head, so that the launch pop is refused for the wrong command and
  // not for want of any.
  internal_mankprt_command_push(manager_, mankprt_command_entry_reset, 0);
  int32_t has = 0;
  kprt_command_id id = 0;
  ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  kprt_argument_pool pool = 0;
  kprt_extlink_launch_way_out_record record{};
  EXPECT_EQ(kprt_ac_extlink_command_launch_way_out_pop(handle_, &record, &code, &pool), 0);
  // Group 303, kind 2 for a pop, index 1, refusal 009.
  EXPECT_EQ(code, 303201009);
  EXPECT_EQ(pool, 0u);
  kprt_command_record reset{};
  // The reset is still there after the refused pop. It has to be popped before the next command is
  // asked for and the cycle is left.
  EXPECT_EQ(kprt_ui_entry_command_reset_pop(handle_, &reset, &code), 1) << code;
  ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  int32_t delay = 0;
  EXPECT_EQ(kprt_controller_sync_leave(handle_, &delay, &code), 1);
}

}  // namespace
