// The exports of the pastille in real cycles, in UTF-16 and in UTF-8: the open record, the menu
// texts and the picture that the pops put into the argument pool, each event through its export
// with the numbers the frame writes for the manager's refusals, the pops' own refusals, and the
// exit that ends in the close and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "ctxlib/ctxlib.h"
#include "kprt-build-id.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"
#include "exports_fixture.h"
#include "support/run_folders.h"
#include "vuipastille/vuipastille.h"

namespace {

using namespace kprt_exports_test;

class PastilleExports : public ::testing::TestWithParam<int32_t> {
 protected:
  run_folders folders_;
  void SetUp() override {
    folders_.set_up();
    start_run(&handle_, gui_.in(GetParam()), &manager_);
    if (HasFatalFailure()) return;
    // The pastille the run opened goes back to its state after the start, so that each test opens
    // it itself.
    ASSERT_EQ(vuipastille_clear(mankprt_get_pastille(manager_)), 1);
    ASSERT_EQ(internal_mankprt_ui_pastille_start(manager_), 1);
    ctxlib_context_release(handle_);
    drain();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    for (kprt_argument_pool pool : pools_) EXPECT_EQ(kprt_library_free_allocated_arguments(pool), 1);
    EXPECT_EQ(kprt_library_finalize(), 1);
    folders_.release();
  }

  // Announces and pops every command through its export, keeping what each hands out; then
  // leaves the cycle.
  commands drain() {
    return drain_commands(handle_, [this](kprt_command_id id) { return pop(id); });
  }

  // The pastille's pops hand out the open record as "mode screen desktop x y", the nine texts, or
  // the picture as "WxH:bytes"; the other windows' show and hide pops and the shutdown nothing.
  std::vector<std::string> pop(kprt_command_id id) {
    kprt_result_code code = 0;
    kprt_argument_pool pool = 0;
    std::vector<std::string> out;
    int32_t ok = 0;
    int32_t record_id = 0;
    switch (id) {
      case KPRT_COMMAND_PASTILLE_OPEN: {
        kprt_pastille_open_record r{};
        ok = kprt_ui_pastille_command_open_pop(handle_, &r, &code);
        out.push_back(std::to_string(r.position_mode) + " " + std::to_string(r.screen_id) + " " +
                      std::to_string(r.virtual_desktop_id) + " " + std::to_string(r.x) + " " +
                      std::to_string(r.y));
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE: {
        kprt_pastille_update_language_record r{};
        ok = kprt_ui_pastille_command_update_language_pop(handle_, &r, &code, &pool);
        for (const kprt_text_argument& t : r.texts) out.push_back(bytes_of(t));
        record_id = r.command_id;
        break;
      }
      case KPRT_COMMAND_PASTILLE_UPDATE_IMAGE: {
        kprt_command_bitmap_record r{};
        ok = kprt_ui_pastille_command_update_image_pop(handle_, &r, &code, &pool);
        out.push_back(std::to_string(r.picture.width) + "x" + std::to_string(r.picture.height) +
                      ":" + std::to_string(r.picture.size));
        record_id = r.command_id;
        break;
      }
      default: {
        using plain_pop = int32_t (*)(kprt_controller_handle, kprt_command_record*,
                                      kprt_result_code*);
        const std::pair<int32_t, plain_pop> plain[] = {
            {KPRT_COMMAND_PASTILLE_CLOSE, kprt_ui_pastille_command_close_pop},
            {KPRT_COMMAND_PASTILLE_SHOW, kprt_ui_pastille_command_show_pop},
            {KPRT_COMMAND_PASTILLE_HIDE, kprt_ui_pastille_command_hide_pop},
            {KPRT_COMMAND_CONTROLLER_SHUTDOWN, kprt_controller_command_shutdown_pop},
            {KPRT_COMMAND_ABOUT_SHOW, kprt_ui_about_command_show_pop},
            {KPRT_COMMAND_ABOUT_HIDE, kprt_ui_about_command_hide_pop},
            {KPRT_COMMAND_ACCESS_SHOW, kprt_ui_access_command_show_pop},
            {KPRT_COMMAND_ACCESS_HIDE, kprt_ui_access_command_hide_pop},
            {KPRT_COMMAND_RECENTS_CLOSE, kprt_ui_recents_command_close_pop},
            {KPRT_COMMAND_RECENTS_HIDE, kprt_ui_recents_command_hide_pop},
            {KPRT_COMMAND_FAVORITES_CLOSE, kprt_ui_favorites_command_close_pop},
            {KPRT_COMMAND_FAVORITES_HIDE, kprt_ui_favorites_command_hide_pop},
        };
        kprt_command_record r{};
        for (const auto& [command, call] : plain) {
          if (command == id) ok = call(handle_, &r, &code);
        }
        record_id = r.command_id;
      }
    }
    EXPECT_EQ(ok, 1) << id << " " << code;
    EXPECT_EQ(code, 200) << id;
    EXPECT_EQ(record_id, id);
    if (pool != 0) pools_.push_back(pool);
    return out;
  }

  // A cycle whose time-out report is followed by `step` and the commands queued in the manager.
  commands queue(std::vector<uint32_t> queued, const std::function<void()>& step = [] {}) {
    kprt_result_code code = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
    const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
    EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
    step();
    for (uint32_t command : queued) internal_mankprt_command_push(manager_, command, 0);
    return drain();
  }

  // A cycle with one report; a refused report is followed by a time-out so that the cycle ends.
  commands report(const std::function<int32_t(kprt_result_code*)>& call, kprt_result_code* code) {
    kprt_result_code c = 0;
    EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &c), 1);
    if (call(code) == 0) {
      const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
      EXPECT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &c), 1);
    }
    return drain();
  }

  // The run's shares of the pastille: the picture at the first screen's scale, the default place,
  // then open, the picture and show.
  void open_and_show() {
    const commands out = queue({}, [&] {
      ASSERT_EQ(internal_mankprt_ui_pastille_apply_scale(manager_, 1000), 1);
      ASSERT_EQ(internal_mankprt_ui_pastille_open_at_run(manager_), 1);
    });
    EXPECT_EQ(out, (commands{{KPRT_COMMAND_PASTILLE_OPEN, {"3007000 -1 -1 0 0"}},
                             {KPRT_COMMAND_PASTILLE_UPDATE_IMAGE, {"64x64:16384"}},
                             {KPRT_COMMAND_PASTILLE_SHOW, {}}}));
  }

  std::string text(const std::string& ascii) { return encoded(ascii, GetParam()); }

  kprt_controller_handle handle_ = 0;
  mankprt manager_ = 0;
  shell_gui gui_;
  std::vector<kprt_argument_pool> pools_;
};

// Each event through its export: a record that carries nothing but the id, or a place.
struct event_export {
  const char* name;
  int32_t id;
  int32_t (*plain)(kprt_controller_handle, const kprt_event_record*, kprt_result_code*);
  int32_t (*place)(kprt_controller_handle, const kprt_event_place_record*, kprt_result_code*);
  int32_t index;  // II of its result codes
};

const event_export pastille_events[] = {
    {"reposed", KPRT_EVENT_PASTILLE_REPOSED, nullptr, kprt_ui_pastille_event_reposed_report, 1},
    {"open site", KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE,
     kprt_ui_pastille_event_select_open_kestrin_site_report, nullptr, 2},
    {"recents", KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED,
     kprt_ui_pastille_event_select_recently_visited_report, nullptr, 3},
    {"favourites", KPRT_EVENT_PASTILLE_SELECT_FAVORITES,
     kprt_ui_pastille_event_select_favorites_report, nullptr, 4},
    {"show all", KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL, kprt_ui_pastille_event_select_show_all_report,
     nullptr, 5},
    {"hide all", KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL, kprt_ui_pastille_event_select_hide_all_report,
     nullptr, 6},
    {"close all", KPRT_EVENT_PASTILLE_SELECT_CLOSE_ALL,
     kprt_ui_pastille_event_select_close_all_report, nullptr, 7},
    {"options", KPRT_EVENT_PASTILLE_SELECT_OPTIONS, kprt_ui_pastille_event_select_options_report,
     nullptr, 8},
    {"help", KPRT_EVENT_PASTILLE_SELECT_HELP, kprt_ui_pastille_event_select_help_report, nullptr,
     9},
    {"exit", KPRT_EVENT_PASTILLE_SELECT_EXIT, kprt_ui_pastille_event_select_exit_report, nullptr,
     10},
    {"moved", KPRT_EVENT_PASTILLE_MOVED, nullptr, kprt_ui_pastille_event_moved_report, 11},
};

int32_t call_event(kprt_controller_handle handle, const event_export& e, int32_t record_id,
                   kprt_result_code* code, int32_t screen = 0, int32_t desktop = 0) {
  if (e.plain != nullptr) {
    const kprt_event_record record{record_id};
    return e.plain(handle, &record, code);
  }
  const kprt_event_place_record record{record_id, screen, desktop, 10, 20};
  return e.place(handle, &record, code);
}

const event_export& event_named(const char* name) {
  for (const event_export& e : pastille_events) {
    if (std::string(e.name) == name) return e;
  }
  ADD_FAILURE() << name;
  return pastille_events[0];
}

TEST_P(PastilleExports, OpenPictureShowAndTheMenuTexts) {
  // Before it is opened the picture cannot go out: the pop fails with the manager's 201 and makes
  // no pool.
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  ASSERT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
  internal_mankprt_command_push(manager_, mankprt_command_pastille_update_image, 0);
  int32_t has = 0;
  kprt_command_id id = 0;
  ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  ASSERT_EQ(id, KPRT_COMMAND_PASTILLE_UPDATE_IMAGE);
  kprt_command_bitmap_record picture{};
  kprt_argument_pool pool = 9;
  EXPECT_EQ(kprt_ui_pastille_command_update_image_pop(handle_, &picture, &code, &pool), 0);
  EXPECT_EQ(code, 407204201);
  EXPECT_EQ(pool, 0u);
  EXPECT_EQ(picture.command_id, 0);
  // The command stays announced: the language pop is not the one at the head of a queue.
  kprt_pastille_update_language_record texts{};
  EXPECT_EQ(kprt_ui_pastille_command_update_language_pop(handle_, &texts, &code, &pool), 0);
  EXPECT_EQ(code, 407203009);
  EXPECT_EQ(pool, 0u);
  internal_mankprt_command_queues_empty(manager_);
  ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  ASSERT_EQ(has, 0);
  int32_t delay = 0;
  ASSERT_EQ(kprt_controller_sync_leave(handle_, &delay, &code), 1);

  open_and_show();
  EXPECT_EQ(queue({mankprt_command_pastille_update_language}),
            (commands{{KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE,
                       {text("Open a Kestrin site..."), text("Recently visited..."),
                        text("Favorites..."), text("Show all"), text("Hide all"),
                        text("Close all"), text("Settings..."), text("About Kestrin Player..."),
                        text("Exit")}}}));
}

TEST_P(PastilleExports, EachEventThroughItsExport) {
  open_and_show();
  struct event_case {
    const char* event;
    int32_t screen;
    int32_t desktop;
    int32_t code;
    commands queued;
  };
  const event_case cases[] = {
      {"reposed", 0, 0, 200, {}},
      {"moved", 1, 0, 407111010, {}},
      {"reposed", 0, 1, 407101011, {}},
      {"moved", 0, -1, 407111011, {}},
      {"reposed", -1, 0, 407101010, {}},
      {"open site", 0, 0, 200, {{KPRT_COMMAND_ACCESS_SHOW, {}}}},
      {"help", 0, 0, 200, {{KPRT_COMMAND_ABOUT_SHOW, {}}}},
      {"options", 0, 0, 200, {}},
      {"hide all", 0, 0, 200, {{KPRT_COMMAND_ABOUT_HIDE, {}}, {KPRT_COMMAND_ACCESS_HIDE, {}}}},
      {"show all", 0, 0, 200, {{KPRT_COMMAND_ABOUT_SHOW, {}}, {KPRT_COMMAND_ACCESS_SHOW, {}}}},
      {"close all", 0, 0, 200, {}},
  };
  for (const event_case& c : cases) {
    const event_export& e = event_named(c.event);
    kprt_result_code code = 0;
    const commands out = report(
        [&](kprt_result_code* r) {
          return call_event(handle_, e, e.id, r, c.screen, c.desktop);
        },
        &code);
    EXPECT_EQ(code, c.code) << c.event << " " << c.screen << " " << c.desktop;
    EXPECT_EQ(out, c.queued) << c.event;
  }
  // The accepted place was stored as reported.
  vuipastille_pos pos{};
  ASSERT_EQ(vuipastille_get_pos(mankprt_get_pastille(manager_), &pos), 1);
  EXPECT_EQ(pos.x, 10);
  EXPECT_EQ(pos.y, 20);

  // Every event refuses the record of another event (002); hidden, every one is refused with 009.
  for (const event_export& e : pastille_events) {
    kprt_result_code code = 0;
    const int32_t other = e.id == KPRT_EVENT_PASTILLE_MOVED ? KPRT_EVENT_PASTILLE_REPOSED
                                                            : KPRT_EVENT_PASTILLE_MOVED;
    report([&](kprt_result_code* r) { return call_event(handle_, e, other, r); }, &code);
    EXPECT_EQ(code, 407100000 + e.index * 1000 + 2) << e.name;
  }
  EXPECT_EQ(queue({mankprt_command_pastille_hide}), (commands{{KPRT_COMMAND_PASTILLE_HIDE, {}}}));
  for (const event_export& e : pastille_events) {
    kprt_result_code code = 0;
    const commands out =
        report([&](kprt_result_code* r) { return call_event(handle_, e, e.id, r); }, &code);
    EXPECT_EQ(code, 407100000 + e.index * 1000 + 9) << e.name;
    EXPECT_TRUE(out.empty()) << e.name;
  }
}

TEST_P(PastilleExports, TheFrameRefusesReportsAndPopsOutsideTheirPhase) {
  open_and_show();
  const event_export& help = event_named("help");
  kprt_result_code code = 0;
  kprt_command_record plain{};
  kprt_command_bitmap_record picture{};
  kprt_argument_pool pool = 3;
  // Between cycles.
  EXPECT_EQ(call_event(handle_, help, help.id, &code), 0);
  EXPECT_EQ(code, 407109006);
  EXPECT_EQ(kprt_ui_pastille_command_show_pop(handle_, &plain, &code), 0);
  EXPECT_EQ(code, 407205005);
  // A cycle open, no report yet.
  ASSERT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
  EXPECT_EQ(kprt_ui_pastille_command_update_image_pop(handle_, &picture, &code, &pool), 0);
  EXPECT_EQ(code, 407204006);
  EXPECT_EQ(pool, 0u);
  // Reported: a second report and a pop before any announcement are refused.
  EXPECT_EQ(call_event(handle_, event_named("options"), KPRT_EVENT_PASTILLE_SELECT_OPTIONS, &code),
            1);
  EXPECT_EQ(call_event(handle_, help, help.id, &code), 0);
  EXPECT_EQ(code, 407109007);
  EXPECT_EQ(kprt_ui_pastille_command_hide_pop(handle_, &plain, &code), 0);
  EXPECT_EQ(code, 407206007);
  // A missing pool pointer is refused before the context is looked at.
  EXPECT_EQ(kprt_ui_pastille_command_update_image_pop(handle_, &picture, &code, nullptr), 0);
  EXPECT_EQ(code, 407204001);
  kprt_pastille_open_record open{};
  EXPECT_EQ(kprt_ui_pastille_command_open_pop(handle_, nullptr, &code), 0);
  EXPECT_EQ(code, 407201001);
  // Announced: the close of a shown pastille fails with the manager's 201 and stays at the head.
  internal_mankprt_command_push(manager_, mankprt_command_pastille_close, 0);
  int32_t has = 0;
  kprt_command_id id = 0;
  ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
  ASSERT_EQ(id, KPRT_COMMAND_PASTILLE_CLOSE);
  EXPECT_EQ(kprt_ui_pastille_command_open_pop(handle_, &open, &code), 0);
  EXPECT_EQ(code, 407201009);
  EXPECT_EQ(kprt_ui_pastille_command_close_pop(handle_, &plain, &code), 0);
  EXPECT_EQ(code, 407202201);
  EXPECT_EQ(plain.command_id, 0);
  EXPECT_EQ(vuipastille_get_technical_state(mankprt_get_pastille(manager_)),
            vuipastille_state_shown);
}

TEST_P(PastilleExports, ExitHidesClosesAndAsksForTheShutdown) {
  open_and_show();
  const event_export& exit = event_named("exit");
  kprt_result_code code = 0;
  const commands out =
      report([&](kprt_result_code* r) { return call_event(handle_, exit, exit.id, r); }, &code);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(out, (commands{{KPRT_COMMAND_PASTILLE_HIDE, {}},
                           {KPRT_COMMAND_PASTILLE_CLOSE, {}},
                           {KPRT_COMMAND_CONTROLLER_SHUTDOWN, {}}}));
  // The shutdown was popped: the controller takes no further cycle.
  EXPECT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 0);
}

TEST_P(PastilleExports, WhileShuttingDownEveryEventIsAcceptedAndDoesNothingOfItsOwn) {
  // A closed pastille holds the shutdown back, so the controller stays in it.
  uint32_t manager_code = 0;
  EXPECT_EQ(queue({}, [&] {
              EXPECT_EQ(internal_mankprt_closing_sequence(manager_, 2012005, &manager_code), 1);
            }),
            commands{});
  ASSERT_EQ(mankprt_controller_get_state(manager_), mankprt_state_shutting_down);
  for (const event_export& e : pastille_events) {
    kprt_result_code code = 0;
    const commands after =
        report([&](kprt_result_code* r) { return call_event(handle_, e, e.id, r, 7, -1); }, &code);
    EXPECT_EQ(code, 200) << e.name;
    EXPECT_TRUE(after.empty()) << e.name;
  }
}

TEST_P(PastilleExports, AnItemThatCannotGoIntoThePoolFailsThePopWithItsNumber) {
  // The pop's allocations fail one after the other: first the pool (101), then the items in record
  // order (103 onwards); each failure hands out no pool, and the command is gone.
  open_and_show();
  struct pool_case {
    const char* what;
    uint32_t command;
    std::function<int32_t(kprt_result_code*, kprt_argument_pool*)> pop;
    int32_t index;
    std::vector<int32_t> numbers;
  };
  const pool_case cases[] = {
      {"menu texts", mankprt_command_pastille_update_language,
       [&](kprt_result_code* code, kprt_argument_pool* pool) {
         kprt_pastille_update_language_record r{};
         return kprt_ui_pastille_command_update_language_pop(handle_, &r, code, pool);
       },
       3, {101, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
      {"picture", mankprt_command_pastille_update_image,
       [&](kprt_result_code* code, kprt_argument_pool* pool) {
         kprt_command_bitmap_record r{};
         return kprt_ui_pastille_command_update_image_pop(handle_, &r, code, pool);
       },
       4, {101, 103}},
  };
  for (const pool_case& c : cases) {
    std::vector<int32_t> failed;
    bool succeeded = false;
    for (uint32_t n = 0; n < 300 && !succeeded; ++n) {
      kprt_result_code code = 0;
      ASSERT_EQ(kprt_controller_sync_enter(handle_, 10, &code), 1);
      const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
      ASSERT_EQ(kprt_controller_event_interactive_state_timeout_report(handle_, &timeout, &code), 1);
      internal_mankprt_command_push(manager_, c.command, 0);
      int32_t has = 0;
      kprt_command_id id = 0;
      ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
      ASSERT_EQ(id, static_cast<int32_t>(c.command));
      kprt_argument_pool pool = 9;
      callmem_fail_allocations(n, 0);
      const int32_t ok = c.pop(&code, &pool);
      const bool seam_failed = callmem_failed_allocations() != 0;
      callmem_fail_allocations_disarm();
      if (seam_failed) {
        EXPECT_EQ(ok, 0) << c.what << " " << n;
        EXPECT_EQ(pool, 0u) << c.what << " " << n;
        EXPECT_EQ(code / 1000, 407200 + c.index) << c.what << " " << n;
        failed.push_back(code % 1000);
      } else {
        EXPECT_EQ(ok, 1) << c.what << " " << n;
        EXPECT_EQ(code, 200) << c.what;
        pools_.push_back(pool);
        succeeded = true;
      }
      ASSERT_EQ(kprt_controller_get_next_command(handle_, &has, &id, &code), 1);
      EXPECT_EQ(has, 0) << c.what << " " << n;
      int32_t delay = 0;
      ASSERT_EQ(kprt_controller_sync_leave(handle_, &delay, &code), 1);
    }
    EXPECT_TRUE(succeeded) << c.what;
    EXPECT_TRUE(std::is_sorted(failed.begin(), failed.end())) << c.what;
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    EXPECT_EQ(failed, c.numbers) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, PastilleExports,
                         ::testing::Values(KPRT_STRING_ENCODING_UTF16LE, KPRT_STRING_ENCODING_UTF8));

}  // namespace
