// The controller's manager: the queue each command enters, dropped duplicates and overflow, the
// announced entry that a pop takes, the timers that sync_leave reads, the shutdown command, and the
// internal-error holder's first cause.
#include "mankprt/mankprt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mankprtinterr/mankprtinterr.h"
#include "nlist/nlist.h"
#include "support/file_modes.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/units_fixture.h"

namespace {

mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf16le); }

class Manager : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    UnitsUpTo::SetUp();
    folders_.set_up();
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1);
  }
  void TearDown() override {
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // Opens a cycle and reports an event: the run event in the first cycle, a time-out later.
  void open_cycle_with_event() {
    uint32_t code = 0;
    const bool first = mankprt_controller_get_state(manager_) == mankprt_state_started;
    ASSERT_EQ(mankprt_controller_sync_enter(manager_, first ? -1 : 10, &code), 1);
    if (first) {
      const mankprt_gui_information g = good_gui();
      ASSERT_EQ(mankprt_controller_event_run_report(manager_, &g, &code), 1) << code;
      // The run's own commands are the road tests' matter: set aside here.
      internal_mankprt_command_queues_empty(manager_);
    } else {
      const uint32_t id = mankprt_event_interactive_state_timeout;
      ASSERT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &id, &code), 1);
    }
  }

  uint32_t announce() {
    int32_t has = 0;
    uint32_t id = 0, code = 0;
    EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
    return id;
  }

  int32_t leave() {
    int32_t timeout = 0;
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_leave(manager_, &timeout, &code), 1) << code;
    return timeout;
  }

  uint32_t count_of(uint32_t queue) {
    uint32_t count = 0;
    internal_mankprt_command_queue_state(manager_, queue, &count, nullptr);
    return count;
  }

  mankprt manager_ = 0;
};

TEST(ManagerQueues, EveryCommandEntersItsQueue) {
  const std::set<uint32_t> third = {2201001, 2201005, 2201008, 2201009, 2201011,
                                    2201015, 2201021, 2201023, 2201027, 2201031};
  const std::set<uint32_t> first = {2201013, 2201017, 2201020, 2201024, 2201026, 2201028, 2201029};
  for (uint32_t id = 2201001; id <= 2201063; ++id) {
    const uint32_t expected = third.count(id) != 0 ? 2 : first.count(id) != 0 ? 0 : 1;
    EXPECT_EQ(internal_mankprt_command_queue_of(id), expected) << id;
  }
}

TEST_F(Manager, DuplicatesAndTheSixtyFifthCommandAreDropped) {
  open_cycle_with_event();
  internal_mankprt_command_push(manager_, 2201030, 0);
  internal_mankprt_command_push(manager_, 2201030, 0);
  internal_mankprt_command_push(manager_, 2201016, 5);
  internal_mankprt_command_push(manager_, 2201016, 6);
  EXPECT_EQ(count_of(1), 3u);
  // A duplicate of an entry that was already taken is dropped too.
  EXPECT_EQ(announce(), 2201030u);
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201030), 1);
  internal_mankprt_command_push(manager_, 2201030, 0);
  EXPECT_EQ(count_of(1), 3u);
  for (uint32_t key = 100; key < 200; ++key) internal_mankprt_command_push(manager_, 2201016, key);
  EXPECT_EQ(count_of(1), mankprt_queue_capacity);
  EXPECT_EQ(count_of(0), 0u);
}

TEST_F(Manager, APopTakesOnlyTheAnnouncedEntry) {
  open_cycle_with_event();
  internal_mankprt_command_push(manager_, 2201030, 0);  // second queue
  internal_mankprt_command_push(manager_, 2201026, 0);  // first queue
  // Nothing is announced yet.
  EXPECT_EQ(internal_mankprt_command_is_next(manager_, 2201026), 0);
  EXPECT_EQ(announce(), 2201026u);
  EXPECT_EQ(announce(), 2201026u);  // announcing again moves nothing
  // The head of the second queue is not the announced entry: refused, nothing moves.
  EXPECT_EQ(internal_mankprt_command_is_next(manager_, 2201030), 0);
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201030), 0);
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201026), 1);
  EXPECT_EQ(mankprt_controller_get_sync_phase(manager_), mankprt_phase_command_taken);
  // Taken once: a second pop of the same entry is refused.
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201026), 0);
  EXPECT_EQ(announce(), 2201030u);
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201030), 1);
  EXPECT_EQ(announce(), mankprt_command_none);
  EXPECT_EQ(mankprt_controller_get_sync_phase(manager_), mankprt_phase_no_command_left);
  EXPECT_EQ(leave(), -1);
  EXPECT_EQ(count_of(0) + count_of(1) + count_of(2), 0u);
}

TEST_F(Manager, TheShutdownPopNeedsItsAnnouncement) {
  open_cycle_with_event();
  uint32_t record = 0, code = 0;
  EXPECT_EQ(mankprt_controller_command_shutdown_pop(manager_, &record, &code), 0);
  EXPECT_EQ(code, 2013004u);  // no announcement yet (phase 3)
  internal_mankprt_command_push(manager_, 2201005, 0);  // third queue, before the shutdown
  internal_mankprt_command_push(manager_, mankprt_command_shutdown, 0);
  EXPECT_EQ(announce(), 2201005u);
  EXPECT_EQ(mankprt_controller_command_shutdown_pop(manager_, &record, &code), 0);
  EXPECT_EQ(code, 2013005u);
  EXPECT_EQ(internal_mankprt_command_take(manager_, 2201005), 1);
  EXPECT_EQ(announce(), mankprt_command_shutdown);
  EXPECT_EQ(mankprt_controller_command_shutdown_pop(manager_, &record, &code), 1);
  EXPECT_EQ(record, mankprt_command_shutdown);
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_shut_down);
  EXPECT_EQ(mankprt_controller_command_shutdown_pop(manager_, &record, &code), 0);
  EXPECT_EQ(code, 2013005u);
  EXPECT_EQ(announce(), mankprt_command_none);
  EXPECT_EQ(leave(), -1);
  EXPECT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 0);
  EXPECT_EQ(code, 2002003u);
  EXPECT_EQ(mankprt_controller_stop(manager_, &code), 1);
}

TEST_F(Manager, SyncLeaveGivesTheSmallestTimerAsAnUnsignedNumber) {
  open_cycle_with_event();
  internal_mankprt_set_timer(manager_, mankprt_timer_about, 300);
  internal_mankprt_set_timer(manager_, mankprt_timer_sites, 40);
  internal_mankprt_set_timer(manager_, mankprt_timer_pastille, 20);
  internal_mankprt_set_timer(manager_, mankprt_timer_favorites, -1);
  EXPECT_EQ(announce(), mankprt_command_none);
  EXPECT_EQ(leave(), 20);
  // Each timer was set back to -1 as it was read.
  open_cycle_with_event();
  announce();
  EXPECT_EQ(leave(), -1);
  open_cycle_with_event();
  internal_mankprt_set_timer(manager_, mankprt_timer_sites, 0);
  announce();
  EXPECT_EQ(leave(), 0);
  // Shutting down: 10 whatever the timers hold.
  EXPECT_EQ(internal_mankprt_controller_begin_shutdown(manager_), 1);
  open_cycle_with_event();
  internal_mankprt_set_timer(manager_, mankprt_timer_pastille, 3);
  announce();
  EXPECT_EQ(leave(), 10);
}

TEST_F(Manager, StopOnlyBeforeAnyCycleOrAfterTheShutdown) {
  uint32_t code = 0;
  open_cycle_with_event();
  EXPECT_EQ(mankprt_controller_stop(manager_, &code), 0);
  EXPECT_EQ(code, 2005001u);
  announce();
  leave();
  EXPECT_EQ(mankprt_controller_stop(manager_, &code), 0);
  EXPECT_EQ(code, 2005002u);
}

TEST_F(Manager, KeepsTheGuiInformationOfTheRunEvent) {
  open_cycle_with_event();
  mankprt_gui_information kept{};
  ASSERT_EQ(mankprt_controller_get_gui_information(manager_, &kept), 1);
  EXPECT_EQ(kept.string_encoding, mankprt_encoding_utf16le);
  EXPECT_EQ(kept.screens[0].scale, 1000);
  EXPECT_EQ(mankprt_controller_get_gui_bitmap_format(manager_), mankprt_bitmap_raw_last);
  EXPECT_EQ(mankprt_controller_get_gui_mask_format(manager_), mankprt_mask_0);
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_running);
}

// ---- Internal error causes ----------------------------------------------------------------------

class Causes : public UnitsUpTo<unit_index_mankprtinterr> {};

TEST_F(Causes, TheFirstCauseWinsAndComposesTheCode) {
  const mankprtinterr holder = mankprtinterr_object_create();
  ASSERT_NE(holder, 0u);
  uint32_t code = 0;
  EXPECT_EQ(internal_mankprt_compose_failure_code(holder, 2006020, &code), 0);
  EXPECT_EQ(code, 2006020u + 301);
  EXPECT_EQ(mankprtinterr_raise_error(holder, 300), 0);
  EXPECT_EQ(mankprtinterr_raise_error(holder, 539), 0);
  EXPECT_EQ(mankprtinterr_error_raised(holder), 0);
  EXPECT_EQ(mankprtinterr_raise_error(holder, 420), 1);
  EXPECT_EQ(mankprtinterr_raise_error(holder, 430), 0);
  uint32_t raised = 0, cause = 0;
  ASSERT_EQ(mankprtinterr_get_error_info(holder, &raised, &cause), 1);
  EXPECT_EQ(raised, 1u);
  EXPECT_EQ(cause, 420u);
  EXPECT_EQ(internal_mankprt_compose_failure_code(holder, 2006020, &code), 1);
  EXPECT_EQ(code, 2006020u + 420);
  ASSERT_EQ(mankprtinterr_clear(holder), 1);
  EXPECT_EQ(mankprtinterr_raise_error(holder, 538), 1);
  EXPECT_EQ(mankprtinterr_object_destroy(holder), 1);
  EXPECT_EQ(internal_mankprt_compose_failure_code(holder, 2006020, &code), 0);
  EXPECT_EQ(code, 2006020u + 302);
}

// ---- The run's work, the demo address list, the address events, the background ----------------------

class RunWork : public Manager {
 protected:
  // Writes the demo address file into the config folder the run will use.
  void write_demo(const std::string& bytes) {
    std::filesystem::create_directories(folders_.output + "/config");
    std::ofstream(folders_.output + "/config/configuration-for-demo.xml", std::ios::binary) << bytes;
  }
  // The first cycle with the run event; the cycle stays open with the run's commands queued.
  uint32_t run() {
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, -1, &code), 1);
    const mankprt_gui_information g = good_gui();
    mankprt_controller_event_run_report(manager_, &g, &code);
    return code;
  }
  // Empties the queues and closes the cycle.
  void close_cycle() {
    internal_mankprt_command_queues_empty(manager_);
    announce();
    leave();
  }
  uint32_t event(uint32_t id,
                 int32_t (*report)(mankprt, const mankprt_address_event*, uint32_t*),
                 uint32_t list) {
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
    const mankprt_address_event record{id, list};
    report(manager_, &record, &code);
    return code;
  }
  std::vector<uint32_t> queued() {
    std::vector<uint32_t> out;
    for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
      uint32_t command = 0;
      for (uint32_t i = 0; internal_mankprt_command_queue_entry(manager_, q, i, &command, nullptr) == 1; ++i) {
        out.push_back(command);
      }
    }
    return out;
  }
  static std::string text_of(ustring s) {
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
  uint32_t code_points(const std::string& ascii) {
    const uint32_t list = nlist_int32_object_create();
    for (const char c : ascii) nlist_int32_add(list, c);
    lists_.push_back(list);
    return list;
  }
  void TearDown() override {
    for (const uint32_t list : lists_) nlist_int32_object_destroy(list);
    Manager::TearDown();
  }
  std::vector<uint32_t> lists_;
};

std::string demo(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-addresses>" + children +
         "</kestrin-addresses>\n";
}

TEST_F(RunWork, TheDemoEntriesKeepTheirFlagsAndJoinedTexts) {
  write_demo(demo("<kestrin-address secure=\"yes\" address=\"TEST*Local\">"
                  "<notification>Hi <!-- skipped -->there</notification><description>A</description>"
                  "<description>B</description></kestrin-address>"
                  "<!-- between --><kestrin-address adult=\"yes\" country=\"yes\" secure=\"no\"/>"));
  ASSERT_EQ(run(), 200u);
  EXPECT_EQ(vuierror_error_raised(mankprt_get_error(manager_)), 0);
  const mankprt_demo_list* list = internal_mankprt_demo_of(manager_);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(text_of(list->entries[0].address), "test*local");
  EXPECT_EQ(list->entries[0].secure, 1u);
  EXPECT_EQ(list->entries[0].adult, 0u);
  EXPECT_EQ(text_of(list->entries[0].notification), "Hi there");
  EXPECT_EQ(text_of(list->entries[0].description), "AB");
  EXPECT_EQ(text_of(list->entries[1].address), "");
  EXPECT_EQ(list->entries[1].adult, 1u);
  EXPECT_EQ(list->entries[1].country, 1u);
  EXPECT_EQ(list->entries[1].secure, 0u);
  // A site of the first address takes the entry; another keeps its flags.
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  const ustring reference = ustring_object_create();
  ustring_from_string(reference, "test*local", 0);
  EXPECT_EQ(internal_mankprt_demo_apply(manager_, site, reference), 1);
  EXPECT_EQ(vuiksite_is_secure(site), 1);
  EXPECT_EQ(text_of(vuiksite_get_notification(site)), "Hi there");
  EXPECT_EQ(text_of(vuiksite_get_description(site)), "AB");
  const vuiksite other = mankprt_get_site_model(manager_, 1);
  ustring_from_string(reference, "test*other", 0);
  EXPECT_EQ(internal_mankprt_demo_apply(manager_, other, reference), 1);
  EXPECT_EQ(vuiksite_is_secure(other), 0);
  ustring_object_destroy(reference);
  close_cycle();
}

// Any shutdown error at the end of the reading leaves no demo address: one from the file itself,
// or one from the font pack.
TEST_F(RunWork, AShutdownErrorEmptiesTheDemoList) {
  const std::string good = "<kestrin-address secure=\"yes\" address=\"test*local\"/>";
  struct demo_case {
    const char* what;
    std::string file;
    bool no_font_pack;
  };
  const demo_case cases[] = {
      {"a bad adult in the second entry", demo(good + "<kestrin-address adult=\"maybe\"/>"), false},
      {"no font pack", demo(good), true},
  };
  for (const demo_case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    write_demo(c.file);
    if (c.no_font_pack) {
      std::filesystem::create_directories(folders_.output + "/empty");
      ASSERT_EQ(setenv("KESTRIN_RESDIR", (folders_.output + "/empty").c_str(), 1), 0);
    }
    ASSERT_EQ(run(), 200u);
    EXPECT_EQ(vuierror_is_shutdown_error(mankprt_get_error(manager_)), 1);
    EXPECT_EQ(internal_mankprt_demo_of(manager_)->count, 0u);
    close_cycle();
  }
}

TEST_F(RunWork, TheAddressEventsWhileShuttingDownAndWithADeadList) {
  ASSERT_EQ(run(), 200u);
  close_cycle();
  // A list that is gone: the local failure 201 of each event; a refused event leaves the cycle
  // open for the next report.
  EXPECT_EQ(event(mankprt_event_open_ltk, mankprt_controller_event_open_ltk_report, 0x7f000001),
            mankprt_base_open_ltk + 201);
  uint32_t code = 0;
  const mankprt_address_event dead{mankprt_event_open_directly, 0x7f000001};
  EXPECT_EQ(mankprt_controller_event_open_kestrin_address_directly_report(manager_, &dead, &code), 0);
  EXPECT_EQ(code, mankprt_base_open_directly + 201);
  const uint32_t timeout = mankprt_event_interactive_state_timeout;
  ASSERT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout, &code), 1);
  close_cycle();
  // Shutting down: only the checks, the tick and the all-closed check (the pastille was never
  // opened by its pop here, so that check asks for nothing): nothing is queued, nothing opened.
  ASSERT_EQ(internal_mankprt_controller_begin_shutdown(manager_), 1);
  const std::vector<uint32_t> end;
  EXPECT_EQ(event(mankprt_event_open_ltk, mankprt_controller_event_open_ltk_report,
                  code_points("test*local")),
            200u);
  std::vector<uint32_t> commands = queued();
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, end);
  close_cycle();
  EXPECT_EQ(event(mankprt_event_open_directly,
                  mankprt_controller_event_open_kestrin_address_directly_report,
                  code_points("test*local")),
            200u);
  commands = queued();
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, end);
  EXPECT_EQ(internal_mankprt_sites_of(manager_)->open_count, 0u);
  close_cycle();
}

// The visits are made while the config folder cannot be written, so that each stays unsaved and
// marked changed until the event.
TEST_F(RunWork, EnterBackgroundSavesTheListsUnlessShuttingDown) {
  ASSERT_EQ(run(), 200u);
  close_cycle();
  const std::string recents = folders_.config() + "/recents.xml";
  const ustring reference = ustring_object_create();
  const auto visit_unsaved = [&](const char* address) {
    folders_.block_config();
    ustring_from_string(reference, address, 0);
    EXPECT_EQ(internal_mankprt_ui_recents_visited(manager_, reference, reference), 1);
    folders_.unblock_config();
    EXPECT_EQ(vuirecents_is_changed(mankprt_get_recents(manager_)), 1);
  };
  visit_unsaved("test*local");
  EXPECT_FALSE(std::filesystem::exists(recents));
  uint32_t code = 0;
  const uint32_t id = mankprt_event_enter_background;
  ASSERT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
  EXPECT_EQ(mankprt_controller_event_enter_background_report(manager_, &id, &code), 1) << code;
  EXPECT_TRUE(std::filesystem::exists(recents));
  close_cycle();
  std::filesystem::remove(recents);
  visit_unsaved("test*other");
  ASSERT_EQ(internal_mankprt_controller_begin_shutdown(manager_), 1);
  ASSERT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
  EXPECT_EQ(mankprt_controller_event_enter_background_report(manager_, &id, &code), 1) << code;
  EXPECT_FALSE(std::filesystem::exists(recents));
  ustring_object_destroy(reference);
}

// The browsing history is its owner's alone, under a umask that lets others read: the config
// folder that the run makes is 0700 and each list file is 0600 from its first save on. A config
// folder that exists keeps its mode, and a list file keeps its own until it is saved.
TEST_F(RunWork, TheConfigFolderAndTheListFilesAreTheOwnersAlone) {
  const scoped_umask mask(022);
  struct mode_case {
    const char* what;
    bool folder_exists;
    int folder_mode;
  };
  const mode_case cases[] = {{"a fresh output folder", false, 0700},
                             {"a config folder made by another", true, 0755}};
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string config = folders_.config();
    if (c.folder_exists) {
      ASSERT_TRUE(std::filesystem::create_directory(config));
      std::ofstream(config + "/recents.xml") << "<?xml version = \"1.0\"?><recents/>";
    }
    ASSERT_EQ(run(), 200u);
    close_cycle();
    EXPECT_EQ(permissions_of(config), c.folder_mode);
    EXPECT_EQ(permissions_of(config + "/recents.xml"), c.folder_exists ? 0644 : -1);
    const ustring reference = ustring_object_create();
    ustring_from_string(reference, "test*local", 0);
    ASSERT_EQ(internal_mankprt_ui_recents_visited(manager_, reference, reference), 1);
    const vuifavorites_site site{reference, reference, 0, 0, -1, 1000};
    ASSERT_EQ(internal_mankprt_ui_favorites_add(manager_, &site, 0), 1);
    ustring_object_destroy(reference);
    EXPECT_EQ(permissions_of(config + "/recents.xml"), 0600);
    EXPECT_EQ(permissions_of(config + "/favorites.xml"), 0600);
  }
}

}  // namespace
