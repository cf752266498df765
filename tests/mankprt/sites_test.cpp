// Site tasks and the tick, in-process on scripted generators: opening an address, the lookup's
// failures, a lookup on a real local folder followed by the first slide, closing sites, the timed
// next slide on a driven clock, the closing sequence, and the list files written as each list
// changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "entry/entry.h"
#include "genknsl/genknsl.h"
#include "genksdl/genksdl.h"
#include "manucsr/manucsr.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt.h"
#include "mankprtinterr/mankprtinterr.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/scripted_generator.h"
#include "support/units_fixture.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the scripted lookup and slide steps hand to the tick.
genknsl_result lookup_result{};
// The scripted getters copy these records member by member, so the handles in them are shared, not
// duplicated. The texts and objects behind them belong to the fixture's texts_ and objects_ and
// must outlive the tasks that read the record.
genksdl_result slide_result{};
gen_error_info error_record{};

// The handle only decides whether there is an answer: an unknown one gives 0 and leaves the record
// untouched, while a live one gets the record as it stands at the time of the call. A test can
// therefore change the next result by assigning lookup_result, without reaching into the generator
// itself.
int32_t get_lookup_result(uint32_t h, void* record) {
  if (scripted_generator::find(h) == nullptr) return 0;
  *static_cast<genknsl_result*>(record) = lookup_result;
  return 1;
}
// Works as get_lookup_result does, on slide_result. The slides of one test share this record, so a
// test that needs another slide must fill it before the next task can finish.
int32_t get_slide_result(uint32_t h, void* record) {
  if (scripted_generator::find(h) == nullptr) return 0;
  *static_cast<genksdl_result*>(record) = slide_result;
  return 1;
}
// Installed for lookups and slides alike, so one error_record serves whichever step fails. It has
// to be filled before the failing task is started.
int32_t get_error(uint32_t h, void* record) {
  if (scripted_generator::find(h) == nullptr) return 0;
  *static_cast<gen_error_info*>(record) = error_record;
  return 1;
}

// Starts from a copy of the scripted functions and replaces two entries, so progress, abort and
// the other steps stay scripted. The result getter differs between the two kinds because each
// casts the untyped record to its own structure.
gen_interface_functions functions_with(int32_t (*result)(uint32_t, void*)) {
  gen_interface_functions f = scripted_generator::functions;
  f.get_result = result;
  f.get_error = get_error;
  return f;
}

// The GUI that the manager is told about in SetUp. The tests on screens and desktops rest on it:
// it has one of each, so index 0 is the one that is accepted.
mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf8); }

using command = std::pair<uint32_t, uint32_t>;  // id, key

// Short names for the commands that recur in the expected lists. The three are queued with key 0,
// since they do not name a site.
constexpr uint32_t error_raise = mankprt_command_error_raise_error;
constexpr uint32_t error_show = mankprt_command_error_show;
constexpr uint32_t progress = mankprt_command_sites_update_progress;

// Runs a started manager one cycle at a time on the test's own thread, while the tasks run on
// workers. SetUp leaves the cycle closed, cycle() opens one, reports an event and closes it again,
// and cycle_until() repeats that until the workers' results have been taken in. Tests act as the
// shell where the shell would set a site's state.
class Sites : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    // The base goes first here and last in TearDown, so the units are up for as long as the
    // fixture holds handles of them. The run folders and the generator functions are in place
    // before the manager is created and started.
    UnitsUpTo::SetUp();
    folders_.set_up();
    scripted_generator::reset();
    const gen_interface_functions lookup = functions_with(get_lookup_result);
    const gen_interface_functions slide = functions_with(get_slide_result);
    ASSERT_EQ(taskmanager_set_generator_functions(taskmanager_generator_lookup, &lookup), 1);
    ASSERT_EQ(taskmanager_set_generator_functions(taskmanager_generator_slide, &slide), 1);
    // The records are globals and survive a test, and the handles that the test before left in
    // them were destroyed by its TearDown. Clearing them keeps such a handle from reaching the
    // manager of this test.
    lookup_result = {};
    slide_result = {};
    error_record = {};
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1) << code;
    // The start is followed by a cycle of its own whose event is the run report. close_cycle()
    // then drops what that event queued, so the first list a test sees holds only its own
    // commands.
    ASSERT_EQ(mankprt_controller_sync_enter(manager_, -1, &code), 1) << code;
    const mankprt_gui_information g = good_gui();
    ASSERT_EQ(mankprt_controller_event_run_report(manager_, &g, &code), 1) << code;
    close_cycle();
  }
  void TearDown() override {
    // The manager goes first, while the generator functions, texts and objects that its tasks and
    // sites refer to still exist. Taking any of them away earlier would leave a running task with
    // dead handles.
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    taskmanager_set_generator_functions(taskmanager_generator_lookup, nullptr);
    taskmanager_set_generator_functions(taskmanager_generator_slide, nullptr);
    for (ustring s : texts_) ustring_object_destroy(s);
    // The list does not record of which kind a handle is, so each type is asked in turn and
    // destroys only what it recognises. A handle that a test has already destroyed is passed over
    // in the same way.
    for (uint32_t h : objects_) {
      if (bmp_rgba_object_is(h) != 0) bmp_rgba_object_destroy(h);
      if (xrepresentation_object_is(h) != 0) xrepresentation_object_destroy(h);
      if (blist_object_is(h) != 0) blist_object_destroy(h);
      if (setdata_object_is(h) != 0) setdata_object_destroy(h);
      if (entry_object_is(h) != 0) entry_object_destroy(h);
      if (xbutton_object_is(h) != 0) xbutton_object_destroy(h);
    }
    // Runs only after lookup_succeeds() has made a folder; with an empty name there is nothing to
    // remove. The path comes from a fixed template with letters and digits filled in, so the
    // single quotes around it are enough.
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // Makes a new string on each call and keeps it until TearDown, so the caller must not destroy
  // it. Two calls with the same text give two handles, which is why the tests compare with
  // ustring_same_value and not by handle.
  ustring text(const std::string& ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii.c_str(), 0);
    texts_.push_back(s);
    return s;
  }
  // Hands the object over to TearDown and passes the handle through, so that it can wrap a create
  // call inside an assignment. A zero handle fails the test but does not stop it.
  uint32_t keep(uint32_t handle) {
    EXPECT_NE(handle, 0u);
    objects_.push_back(handle);
    return handle;
  }

  // Everything queued so far, queue by queue; then the queues are emptied and the cycle closed.
  std::vector<command> close_cycle() {
    std::vector<command> out;
    // Reading an entry does not remove it, so each queue is walked by index until there is none
    // left. The list is therefore ordered by queue first and by time only within a queue, and the
    // expected lists in the tests follow that order.
    for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
      uint32_t id = 0, key = 0;
      for (uint32_t i = 0; internal_mankprt_command_queue_entry(manager_, q, i, &id, &key) == 1; ++i) {
        out.emplace_back(id, key);
      }
    }
    internal_mankprt_command_queues_empty(manager_);
    uint32_t code = 0, id = 0;
    // Starts at 1 so that the check for 0 below proves that the call has written it.
    int32_t has = 1, delay = 0;
    // The queues have just been emptied, so asking for the next command must answer that there is
    // none. Only after that is the cycle left; the delay it hands back is not used by these tests.
    EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1) << code;
    EXPECT_EQ(has, 0);
    EXPECT_EQ(mankprt_controller_sync_leave(manager_, &delay, &code), 1) << code;
    return out;
  }

  // One time-out cycle with before() as the event's own work; a non-zero ms drives the clock so
  // that that many milliseconds passed between the last two cycle entries.
  // Another event's report may stand in for the time-out.
  std::vector<command> cycle(const std::function<void()>& before = {}, uint32_t ms = 0,
                             const std::function<int32_t(uint32_t*)>& report = {}) {
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1) << code;
    // Must come after entering, which records its own time, and before the report, whose tick
    // works out the difference. With ms at 1500 the two entries read 1000 and 2500, so a slide due
    // in 2000 ms has 500 left.
    if (ms != 0) internal_mankprt_set_cycle_ticks(manager_, 1000, 1000 + ms);
    // Runs inside the open cycle and ahead of the event, so what it queues and what the tick
    // queues come back in one list.
    if (before) before();
    const uint32_t id = mankprt_event_interactive_state_timeout;
    answer_ = report ? report(&code)
                     : mankprt_controller_event_interactive_state_timeout_report(manager_, &id, &code);
    EXPECT_EQ(answer_, 1) << code;
    // Read while the cycle is still open, so it is the timer that this cycle's tick has set.
    // report() and pop() do not refresh it.
    sites_timer_ = internal_mankprt_get_timer(manager_, mankprt_timer_sites);
    return close_cycle();
  }

  // Cycles until the predicate holds (the workers run the scripted steps meanwhile); every
  // command queued on the way.
  std::vector<command> cycle_until(const std::function<bool()>& done) {
    std::vector<command> all;
    // The predicate is tested before the first cycle: if it holds already, no cycle runs and the
    // list is empty. It is called several times per round and must not change anything. After 5000
    // rounds, with a pause of a millisecond in each, the wait gives up and the check below fails
    // the test.
    for (int i = 0; i < 5000 && !done(); ++i) {
      for (const command& c : cycle()) all.push_back(c);
      if (!done()) callthrd_sleep(1);
    }
    EXPECT_TRUE(done());
    return all;
  }

  // Opens an address as the access window does.
  int32_t open(const std::string& ascii, uint32_t* code) {
    const uint32_t list = nlist_int32_object_create();
    // The record wants a writable pointer, hence the cast; the string lives until the call
    // returns. The size excludes the terminating zero.
    const buffer_record buffer{static_cast<uint32_t>(ascii.size()), const_cast<char*>(ascii.data())};
    EXPECT_EQ(stringconv_nlist_from_buffer_utf8(list, &buffer), 1);
    const uint32_t address = manikap_kestrin_address_object_create();
    const ustring preferred = ustring_object_create();
    const ustring reference = ustring_object_create();
    int32_t label = 0;
    // Checks the typed address and fills the parsed address and the two texts from it. The order
    // of the texts matters: this call takes preferred before reference, while the opening call
    // below takes reference before preferred.
    EXPECT_EQ(internal_mankprt_kestrin_address_is_valid(list, address, preferred, reference, &label), 1);
    // The answer is kept and not checked here, so that the temporary objects are destroyed on
    // either outcome and the caller decides what it expects.
    const int32_t ok =
        internal_mankprt_kestrin_address_do_open(manager_, address, reference, preferred, 2009005, code);
    ustring_object_destroy(reference);
    ustring_object_destroy(preferred);
    manikap_kestrin_address_object_destroy(address);
    nlist_int32_object_destroy(list);
    return ok;
  }
  std::vector<command> open_cycle(const std::string& ascii) {
    // The address is opened as the cycle's own work, so the tick of the same cycle already sees
    // the new site. An answer of 1 means that the request was handled, not that a slot was taken:
    // the seventeenth address gives 1 as well.
    return cycle([&] {
      uint32_t code = 0;
      EXPECT_EQ(open(ascii, &code), 1) << code;
    });
  }

  int32_t state(uint32_t slot) { return vuiksite_get_technical_state(mankprt_get_site_model(manager_, slot)); }
  // Read from the slot at the time of the call. Tests that compare commands after a site may have
  // closed copy the key first, since the slot may hold something else by then.
  uint32_t key(uint32_t slot) { return internal_mankprt_sites_of(manager_)->slots[slot].handle_site; }
  uint32_t open_count() { return internal_mankprt_sites_of(manager_)->open_count; }
  taskmanager tasks() { return mankprt_get_task_manager(manager_); }

  // A local folder as the site's root, and a lookup result that names it.
  void lookup_succeeds() {
    // mkdtemp writes the chosen name back into its argument, so this has to be an array and not a
    // literal. A failed assertion returns from this helper only; the calling test goes on.
    char tmpl[] = "/tmp/kp-sites-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the site's root is opened.
    std::ofstream(folder_ + "/index.ksdl") << "x";
    lookup_result.preferred_form = text("ab*cd");
    lookup_result.ksdl_version = 301;
    lookup_result.ksdl_encoding = 401;
    lookup_result.home_slide_file = text("/index.ksdl");
    lookup_result.root_directory_count = 1;
    // The root is given as a path on the local file system, so the manager opens a real folder
    // after the lookup and no network is needed.
    lookup_result.root_directories[0] =
        text("<ucsr-path network='FS'><folder>" + folder_ + "</folder></ucsr-path>");
    lookup_result.network_kind = vuiksite_network_test;
    const bmp_handle picture = keep(bmp_rgba_object_create());
    const bmp_size size{4, 2};
    const bmp_color grey{128, 128, 128};
    // The picture is 4 by 2, which a later test finds again in the open command as 4 * 2 * 4 = 32
    // bytes.
    ASSERT_EQ(bmp_rgba_init(picture, &size, 1, &grey, 255), 1);
    lookup_result.address_picture = picture;
  }
  // An ordinary slide, with a timed next slide after the given seconds (0: none).
  void slide_succeeds(uint32_t next_seconds) {
    // Request kind 1 is an opening. The error fields of the record are not touched here, so a test
    // that has set error_slide finds it still set after a second call. Each call makes new
    // objects, and those handed out earlier stay alive until TearDown.
    slide_result.request_kind = 1;
    slide_result.slide_file = text("/index.ksdl");
    slide_result.nature = 401;
    slide_result.file_fields = keep(setdata_object_create());
    slide_result.entry = keep(entry_object_create());
    slide_result.session_fields = keep(setdata_object_create());
    slide_result.new_session_fields = keep(setdata_object_create());
    slide_result.document_text = text("<ksdl/>");
    // The argument drives four fields together. With 2 there is a next slide, after 2 seconds,
    // named /next.ksdl and of nature 401; with 0 there is none, the delay is 0, the name is empty
    // and the nature is 400.
    slide_result.next_present = next_seconds != 0 ? 1 : 0;
    slide_result.next_delay = next_seconds;
    slide_result.next_file = text(next_seconds != 0 ? "/next.ksdl" : "");
    slide_result.next_nature = next_seconds != 0 ? 401 : 400;
    slide_result.next_file_fields = keep(setdata_object_create());
    slide_result.buttons = keep(blist_object_create());
    slide_result.lead = keep(xrepresentation_object_create());
    slide_result.vignette = keep(xrepresentation_object_create());
  }
  // What the tick queues when a site's first slide comes in and no visit was recorded before.
  static std::vector<command> first_slide_commands(uint32_t k) {
    // The order is that of the queues, as close_cycle() reads them. The menu of recent sites
    // belongs to no single site, so its key is 0 while the others carry the site's key.
    return {{mankprt_command_site_open, k},
            {mankprt_command_site_update_slide, k},
            {mankprt_command_site_update_properties, k},
            {mankprt_command_recents_update_menu, 0},
            {mankprt_command_site_show, k}};
  }
  // Opens "ab*cd" through a successful lookup and first slide; the commands of the tick that
  // took the slide.
  std::vector<command> open_displayed(uint32_t next_seconds) {
    // Both records must be filled before the address is opened, because the workers may finish at
    // once. The commands of the opening cycle itself are dropped.
    lookup_succeeds();
    slide_succeeds(next_seconds);
    open_cycle("ab*cd");
    // Waiting for a task count of 0 covers lookup and slide together because the tick that takes
    // the lookup also adds the slide's task. The site is still in the opening state afterwards, so
    // tests that need it displayed set that themselves.
    return cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
  }

  mankprt manager_ = 0;
  // The last cycle's answer from its event report. It is a member so that a test can look at it
  // after cycle() has returned the commands.
  int32_t answer_ = 0;
  int32_t sites_timer_ = -1;
  // Empty until lookup_succeeds() has run. TearDown uses that to know whether there is a folder to
  // remove, and the favourites test to know whether the records are already filled.
  std::string folder_;
  std::vector<ustring> texts_;
  std::vector<uint32_t> objects_;
};

// A held lookup: it runs until it is aborted.
void hold_lookups() {
  // Changes three settings and leaves the others as they are. They hold for generators started
  // from now on, lookups and slides alike, until the test assigns them again or the next SetUp
  // resets them.
  scripted_generator::next.zones = -1;
  scripted_generator::next.ends_on_abort = 1;
  scripted_generator::next.zone_sleep_ms = 1;
}

// A large block freed into the heap, which keeps it for reuse as it keeps a frame's pictures.
void free_a_large_block() {
  // The block is allocated and freed in one expression, so afterwards it counts only as a kept
  // block. A test calls this while a site is open, to have something that the freeing of the last
  // site must give back.
  callmem_deallocate_func(callmem_allocate_func(1, 200000, "UNKNOWN", 0), "UNKNOWN", nullptr);
}

// Counts the blocks that the heap holds for reuse at this moment. Tests ask for at least 1 while a
// site is left, since other freed blocks may be kept too, and for exactly 0 after the last one.
uint64_t kept_blocks() {
  callmem_usage figures{};
  EXPECT_EQ(callmem_get_usage(&figures), 1);
  return figures.kept_blocks;
}

TEST_F(Sites, OpeningTakesTheFirstSlotWithANonZeroKeyAndStartsTheLookup) {
  hold_lookups();
  // The lookup is held, so the site stays in its opening state for the checks below and the task
  // count cannot drop by itself.
  open_cycle("ab*cd");
  EXPECT_EQ(state(0), vuiksite_state_opening);
  EXPECT_NE(key(0), 0u);
  EXPECT_EQ(internal_mankprt_site_slot_of(manager_, key(0)), 0);
  EXPECT_EQ(open_count(), 1u);
  // While a task runs the tick asks to be called again soon: the timer is set, at 40 at the most,
  // and not left at -1.
  EXPECT_GE(sites_timer_, 0);
  EXPECT_LE(sites_timer_, 40);
  ASSERT_EQ(taskmanager_get_task_count(tasks()), 1);
  EXPECT_EQ(taskmanager_get_task_state(tasks(), 0), taskmanager_state_running);
  // The same address again, while it is still opening: nothing new.
  EXPECT_EQ(open_cycle("ab*cd"), std::vector<command>{});
  EXPECT_EQ(open_count(), 1u);
  // Every key made for a slot names that slot and is never 0.
  const uint32_t site_key = internal_mankprt_get_site_key(manager_);
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    // A key has the slot, XORed with the manager's site key, in its low byte and a non-zero part
    // above it. With a site key of 0x5A, slot 3 gives the low byte 0x59, and 0x59 ^ 0x5A is 3
    // again. Since the upper part is made anew, 64 keys per slot are tried, to give a zero the
    // chance to appear.
    for (int i = 0; i < 64; ++i) {
      const uint32_t k = internal_mankprt_site_handle_make(site_key, slot);
      EXPECT_NE(k >> 8, 0u);
      EXPECT_EQ((k & 0xFFu) ^ site_key, slot);
    }
  }
}

TEST_F(Sites, TheSeventeenthAddressShowsTooManySitesAndStartsNoTask) {
  hold_lookups();
  // The addresses run from ab*ca to ab*cp. They have to differ, because an address that is already
  // opening takes no second slot, and the held lookups keep the sixteen slots occupied.
  for (int i = 0; i < 16; ++i) open_cycle("ab*c" + std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(open_count(), 16u);
  // Opening still answers 1 here: a full table is reported to the user through the error window
  // and not to the caller. The task count of 16 shows that no lookup was started for it.
  const std::vector<command> out = open_cycle("zz*top");
  EXPECT_EQ(out, (std::vector<command>{{error_raise, 0}, {error_show, 0}}));
  EXPECT_EQ(taskmanager_get_task_count(tasks()), 16);
}

TEST_F(Sites, AFailedLookupShowsItsErrorAndFreesTheSlot) {
  // One way for a lookup to end badly. The expected list differs only in whether the address field
  // is reset, which needs three things at once: the lookup was not achieved, its error asks for
  // the restore, and the access window is closed.
  struct failure_case {
    int32_t fails_in_zone;  // not achieved
    int32_t restore;
    bool access_open;
    std::vector<command> expected;
  };
  const failure_case cases[] = {
      {-1, 1, false, {{error_raise, 0}, {error_show, 0}, {mankprt_command_access_reset_address, 0}}},
      {-1, 1, true, {{error_raise, 0}, {error_show, 0}}},
      {-1, 0, false, {{error_raise, 0}, {error_show, 0}}},
      {1, 1, false, {{error_raise, 0}, {error_show, 0}}},
  };
  for (const failure_case& c : cases) {
    // Starts from the defaults, so that the zone of the case before does not carry over. With
    // succeeded at 0, a zone of -1 lets the steps run through and end without success, while 1
    // makes that zone fail.
    scripted_generator::next = {};
    scripted_generator::next.succeeded = 0;
    scripted_generator::next.failing_zone = c.fails_in_zone;
    const uint32_t typed = nlist_int32_object_create();
    nlist_int32_add(typed, 'q');
    // The typed address travels as a list of characters inside the error record, so the list must
    // live until the tasks have ended. That is why it is destroyed at the very end of the round.
    error_record = {text("Nope"), 1, c.restore, typed};
    const vuiaccess access = mankprt_get_access(manager_);
    if (c.access_open) {
      ASSERT_EQ(vuiaccess_open(access), 1);
    }
    open_cycle("ab*cd");
    // The commands of the opening cycle are not part of the list: it starts with the cycles that
    // follow and ends with the tick that freed the slot.
    const std::vector<command> out = cycle_until([&] { return state(0) == vuiksite_state_free; });
    EXPECT_EQ(out, c.expected) << c.fails_in_zone << " " << c.restore << " " << c.access_open;
    EXPECT_EQ(open_count(), 0u);
    // The window is closed again so that the next case starts from a closed one. The remaining
    // tasks are waited for before typed goes away, because the error record still names it.
    if (c.access_open) vuiaccess_close(access);
    cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
    nlist_int32_object_destroy(typed);
  }
}

TEST_F(Sites, ALookupOnALocalFolderLeadsToTheFirstSlideAndShowsTheSite) {
  const std::vector<command> out = open_displayed(0);
  const uint32_t k = key(0);
  EXPECT_EQ(out, first_slide_commands(k));
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  EXPECT_EQ(state(0), vuiksite_state_opening);  // displayed once the shell has its window
  // The numbers 301 and 401 of the lookup record come out of the site model as version 3.0 and
  // UTF-8, so the values were carried over and not left at a default of the slot.
  EXPECT_EQ(vuiksite_get_ksdl_version(site), vuiksite_ksdl_version_3_0);
  EXPECT_EQ(vuiksite_get_ksdl_encoding(site), vuiksite_encoding_utf8);
  EXPECT_EQ(vuiksite_get_window_pos_mode(site), 301);
  EXPECT_EQ(vuiksite_get_user_size(site), 1000);
  // Shows that the root folder from the lookup was really opened and stays open with the site,
  // since later slides are read from it.
  EXPECT_EQ(manucsr_path_is_open(vuiksite_get_manucsr_ref(site)), 1);
  EXPECT_EQ(ustring_is_empty(vuiksite_get_network_id(site)), 0);
  // Both steps ran on one processor, which is free again.
  EXPECT_EQ(scripted_generator::created.load(), 2);
  EXPECT_NE(internal_mankprt_processor_take_free(manager_), 0u);
}

TEST_F(Sites, ClosingAnOpeningSiteFreesItsSlotOnceItsTaskHasEnded) {
  hold_lookups();
  open_cycle("ab*cd");
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_close(manager_, 0), 1); });
  // A held lookup ends only when it is aborted, so reaching the free state proves that the close
  // aborted it. The slot is kept until then, because the task still works for the site.
  cycle_until([&] { return state(0) == vuiksite_state_free; });
  EXPECT_EQ(open_count(), 0u);
  EXPECT_EQ(taskmanager_get_task_count(tasks()), 0);
  // Closing the only site does not end the player; that takes the quit event or the closing
  // sequence.
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_running);
}

TEST_F(Sites, ClosingADisplayedSiteHidesItAndHandsItToTheShellForClosing) {
  open_displayed(0);
  const uint32_t k = key(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  // The test does what the shell's taking of the open and show commands would do. Without these
  // two lines the close would find a site that is still opening, which is freed by the tick and
  // never handed to the shell.
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  ASSERT_EQ(vuiksite_set_visibility(site, 1), 1);
  const std::vector<command> out =
      cycle([&] { EXPECT_EQ(internal_mankprt_ksite_close(manager_, 0), 1); });
  // The entry form is reset whichever site it belongs to; the closing site goes to the shell for
  // closing in the same tick since it has no task left.
  EXPECT_EQ(out, (std::vector<command>{{mankprt_command_entry_reset, 0},
                                       {progress, 0},
                                       {mankprt_command_site_hide, k},
                                       {mankprt_command_site_close, k}}));
  // The slot stays taken in the closing state until the shell has popped the close command; only
  // an opening site is freed by the tick alone. A progression of -1 means that there is none to
  // show.
  EXPECT_EQ(state(0), vuiksite_state_closing);
  EXPECT_EQ(vuiksite_get_progression(site), -1);
}

TEST_F(Sites, TheHeapKeepsItsLargeBlocksUntilTheLastSiteIsFreed) {
  hold_lookups();
  open_cycle("ab*cd");
  open_cycle("ab*ce");
  // Done while both sites are open, so the block is there to be kept when the first site goes and
  // to be given back when the second one does.
  free_a_large_block();
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_close(manager_, 0), 1); });
  cycle_until([&] { return state(0) == vuiksite_state_free; });
  // Slot 1 is still in use, so freeing slot 0 must leave the kept blocks alone; they would only
  // have to be allocated again for the next slide.
  EXPECT_GE(kept_blocks(), 1u);
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_close(manager_, 1), 1); });
  cycle_until([&] { return state(1) == vuiksite_state_free; });
  EXPECT_EQ(open_count(), 0u);
  EXPECT_EQ(kept_blocks(), 0u);
}

TEST_F(Sites, ATimedNextSlideCountsDownPausesAndBecomesATask) {
  open_displayed(2);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  // The first slide leaves the site in the opening state, so the test marks it displayed before it
  // drives the clock.
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  vuiksite_next next{};
  ASSERT_EQ(vuiksite_get_next(site, &next), 1);
  EXPECT_EQ(next.state, vuiksite_next_counting);  // armed by the tick that took the slide
  // The slide gives its delay in seconds, the site model counts in milliseconds: 2 becomes 2000.
  EXPECT_EQ(next.delay, 2000);
  // The tasks added from here on must stay alive until they are looked at, the reload below as
  // well as the next task at the end.
  hold_lookups();
  cycle({}, 1500);
  ASSERT_EQ(vuiksite_get_next(site, &next), 1);
  EXPECT_EQ(next.delay, 500);
  // The tick sets the timer to what is left, 2000 - 1500 = 500, so that the shell comes back when
  // the slide is due and not earlier.
  EXPECT_EQ(sites_timer_, 500);
  // A reload task of the site stops the clock.
  const vuiksite_slide_file file{text("/other.ksdl"), 401, 0, 0};
  // The task is added before the tick of the same cycle, so the 1000 ms of this cycle are already
  // not counted. They are more than the 500 left: without the pause the slide would have come due
  // here.
  cycle([&] {
    EXPECT_EQ(internal_mankprt_ksite_slide_task_add(manager_, 0, taskmanager_type_reload, 1, 0, 0,
                                                    &file), 1);
  }, 1000);
  ASSERT_EQ(vuiksite_get_next(site, &next), 1);
  EXPECT_EQ(next.delay, 500);
  cycle([&] {
    // Index 0 is the reload, the only task there is. The count goes on once it has ended, so the
    // test waits for that before it drives the clock again.
    EXPECT_EQ(internal_mankprt_ksite_task_cancel(manager_, 0, 0), 1);
  });
  cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
  // Due: a timed next task of the site.
  cycle({}, 600);
  ASSERT_EQ(vuiksite_get_next(site, &next), 1);
  // The 600 ms are more than what was left. The next slide is cleared from the model in the same
  // tick that makes the task, so one arming leads to one task.
  EXPECT_EQ(next.state, vuiksite_next_none);
  EXPECT_GE(taskmanager_get_task_from_site_and_type(tasks(), key(0), taskmanager_type_next), 0);
}

TEST_F(Sites, TheClosingSequenceClosesEverySiteAndEntersShutdown) {
  hold_lookups();
  open_cycle("ab*cd");
  open_cycle("ab*ce");
  uint32_t code = 0;
  // The sequence does not wait for the sites: the state changes within this cycle, while both
  // lookups are still running. The slots are freed in later cycles, as the aborted lookups end.
  cycle([&] { EXPECT_EQ(internal_mankprt_closing_sequence(manager_, 2012005, &code), 1) << code; });
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_shutting_down);
  cycle_until([&] { return state(0) == vuiksite_state_free && state(1) == vuiksite_state_free; });
  EXPECT_EQ(open_count(), 0u);
}

}  // namespace

namespace {

TEST_F(Sites, AFavouriteOpensAtItsSavedPlaceOnlyOnAScreenThatExists) {
  // A saved screen and what the site should make of it. The desktop is compared only where the
  // saved place is used, so it has no effect in the cases with mode 301.
  struct placement_case {
    int32_t screen;  // the GUI information has one screen
    int32_t mode;
    int32_t desktop;
  };
  // With one screen, 0 is the only valid index: -1 lies below the range, 1 is the first past its
  // end and 7 is far outside. A place on a screen that is gone falls back to mode 301, but the
  // saved size of 1250 applies in each case.
  const placement_case cases[] = {{0, 303, 0}, {-1, 301, -1}, {1, 301, -1}, {7, 301, -1}};
  for (const placement_case& c : cases) {
    const vuifavorites favorites = mankprt_get_favorites(manager_);
    const vuifavorites_site favourite{text("ab*cd"), text("ab*cd"), 40, 60, c.screen, 1250};
    ASSERT_EQ(vuifavorites_add_favorite(favorites, &favourite), 1);
    // The first case makes the folder and fills the records; the later ones open the address again
    // on the same ones. A second call of lookup_succeeds() would replace folder_, and TearDown
    // would then remove only the newer folder.
    if (folder_.empty()) {
      open_displayed(0);
    } else {
      open_cycle("ab*cd");
      cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
    }
    const vuiksite site = mankprt_get_site_model(manager_, 0);
    EXPECT_EQ(vuiksite_is_favorite(site), 1) << c.screen;
    EXPECT_EQ(vuiksite_get_window_pos_mode(site), c.mode) << c.screen;
    EXPECT_EQ(vuiksite_get_user_size(site), 1250) << c.screen;
    vuiksite_window_pos pos{};
    ASSERT_EQ(vuiksite_get_window_pos(site, &pos), 1);
    // Where the saved place is refused, the position has no expected value and is left out of the
    // check.
    if (c.mode == 303) {
      EXPECT_EQ(pos.x, 40);
      EXPECT_EQ(pos.y, 60);
      EXPECT_EQ(vuiksite_get_screen_id(site), c.screen);
      EXPECT_EQ(vuiksite_get_virtual_desktop_id(site), c.desktop);
    }
    // Freed again for the next case, as the shell's site_close would.
    ASSERT_EQ(internal_mankprt_ksite_free(manager_, 0, 479, 480), 1);
    // The favourite has to go as well, or the next case would open the address with the old screen
    // still in the list.
    ASSERT_EQ(vuifavorites_remove_favorite(favorites, favourite.key), 1);
  }
}

}  // namespace

namespace {

TEST_F(Sites, AnEntrySubmittedRequestsTheButtonsSlideWithTheTypedValue) {
  open_displayed(0);
  const uint32_t k = key(0);
  ASSERT_EQ(vuiksite_set_technical_state(mankprt_get_site_model(manager_, 0), vuiksite_state_displayed), 1);
  const uint32_t entry = keep(entry_object_create());
  // The form starts with an empty value, so the text found in the generator's input later can only
  // have come from the submit event.
  ASSERT_EQ(entry_init_text(entry, text("name"), 10, text("")), 1);
  const uint32_t button = keep(xbutton_object_create());
  const xbutton_data data{xbutton_kind_slide, text("/next.ksdl"), xbutton_nature_dynamic, 7, 0, entry,
                          0, 0, xbutton_scheme_none};
  ASSERT_EQ(xbutton_set_data(button, &data), 1);
  // The entry window must be bound to the site's button before the submit: the event carries a
  // site key, a name and a value, but neither the slide nor the form. The binding is done in a
  // cycle of its own.
  cycle([&] { EXPECT_EQ(internal_mankprt_ui_entry_bind(manager_, k, 0, text("ab*cd"), button), 1); });
  // Set after the first slide and before the submit, so that the button's slide stays on its
  // worker while its input is read.
  hold_lookups();
  const mankprt_entry_submit_event e{mankprt_event_entry_submit, k, text("name"), text("typed")};
  cycle({}, 0, [&](uint32_t* code) { return mankprt_ui_entry_event_submit_report(manager_, &e, code); });
  ASSERT_EQ(taskmanager_get_task_from_site_and_type(tasks(), k, taskmanager_type_button), 0);
  // The task exists at once, but its generator gets its input later on the worker. Reading the
  // input without this wait could meet a null pointer.
  cycle_until([&] {
    const scripted_generator::object* o = scripted_generator::find(scripted_generator::last_handle());
    return o != nullptr && o->input != nullptr;
  });
  const auto* input = static_cast<const genksdl_input*>(
      scripted_generator::find(scripted_generator::last_handle())->input);
  // Kind 2 is a request by a button, as against 1 for an opening, and the button's dynamic nature
  // arrives as 402.
  EXPECT_EQ(input->request_kind, 2u);
  EXPECT_EQ(input->nature, 402u);
  EXPECT_EQ(input->address_script, 9u);  // lc 201
  const ustring typed = text("typed");
  // Compares the texts, since the value in the input and the local string are different handles.
  EXPECT_EQ(ustring_same_value(entry_get_text_data_value_ref(input->entry), typed), 1);
}

}  // namespace

namespace {

TEST_F(Sites, QuitWhileALookupRunsAsksForTheShutdownOnlyOnceTheSlotIsFree) {
  hold_lookups();
  open_cycle("ab*cd");
  // The icon counts as shown, so the quit has to hide it first and close it later. The two
  // commands come in different cycles.
  ASSERT_EQ(vuipastille_set_technical_state(mankprt_get_pastille(manager_), vuipastille_state_shown), 1);
  const uint32_t id = mankprt_event_quit;
  const std::vector<command> first =
      cycle({}, 0, [&](uint32_t* code) { return mankprt_controller_event_quit_report(manager_, &id, code); });
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_shutting_down);
  // The lookup has been told to stop but may still be running, so the site is abandoned and its
  // slot not yet free. That is why this first list has no shutdown command.
  EXPECT_EQ(state(0), vuiksite_state_abandoned);
  EXPECT_EQ(first, (std::vector<command>{{mankprt_command_pastille_hide, 0}}));
  std::vector<command> later;
  // Written out instead of using cycle_until(), because the list of the first cycle that queues
  // anything is wanted by itself. The bound of 5000 rounds keeps a lost shutdown from hanging the
  // test.
  for (int i = 0; i < 5000 && later.empty(); ++i) {
    later = cycle();
    if (later.empty()) callthrd_sleep(1);
  }
  // The slot is free in the very cycle that asks for the shutdown, so the shell is not told to end
  // while a task still works for a site.
  EXPECT_EQ(state(0), vuiksite_state_free);
  EXPECT_EQ(later, (std::vector<command>{{mankprt_command_pastille_close, 0},
                                         {mankprt_command_shutdown, 0}}));
  // A second quit runs only the tick and the check.
  EXPECT_EQ(cycle({}, 0, [&](uint32_t* code) { return mankprt_controller_event_quit_report(manager_, &id, code); }),
            later);
}

}  // namespace

namespace {

TEST_F(Sites, ASlideTaskThatFailsShowsTheErrorAndClearsTheProgressOnly) {
  open_displayed(0);
  const uint32_t k = key(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  // The slide types are given by number here and each gets one way of failing: -1 for a step that
  // ends without success, 1 for a zone that fails.
  struct slide_case {
    int32_t type;
    int32_t fails_in_zone;  // not achieved; else failed
  };
  for (const slide_case c : {slide_case{3, -1}, slide_case{4, 1}, slide_case{5, -1}}) {
    scripted_generator::next = {};
    scripted_generator::next.succeeded = 0;
    scripted_generator::next.failing_zone = c.fails_in_zone;
    error_record = {text("Broken"), 0, 0, 0};
    const vuiksite_slide_file file{text("/b.ksdl"), 401, 0, 0};
    cycle([&] {
      // The file is only named, not opened: the scripted generator fails whatever it is given.
      EXPECT_EQ(internal_mankprt_ksite_slide_task_add(manager_, 0, c.type, 2, 0, 0, &file), 1);
    });
    // The failure is taken by the tick that also removes the task, so its commands are the last
    // ones in the list.
    const std::vector<command> out = cycle_until([&] {
      return taskmanager_get_task_count(tasks()) == 0;
    });
    // Whatever progress was published while the task ran, then the tick that took the failure.
    ASSERT_GE(out.size(), 3u);
    // Only the last three commands are compared, because the number of progress commands before
    // them depends on how the worker's timing falls. The size check above keeps end() - 3 inside
    // the list.
    EXPECT_EQ(std::vector<command>(out.end() - 3, out.end()),
              (std::vector<command>{{error_raise, 0}, {progress, 0}, {error_show, 0}}))
        << c.type;
    // Unlike a failed lookup, a failed slide leaves the site as it was: displayed, in the same
    // slot, under the same key. Only its progress goes back to -1.
    EXPECT_EQ(state(0), vuiksite_state_displayed);
    EXPECT_EQ(vuiksite_get_progression(site), -1);
    EXPECT_EQ(open_count(), 1u);
    EXPECT_EQ(key(0), k);
  }
}

}  // namespace

namespace {

// A slide task held on its worker with a progress that stays 0.
void hold_slides() {
  // A step of 0 makes the progress value constant, so a second progress command could only come
  // from publishing an unchanged value.
  hold_lookups();
  scripted_generator::next.progress_step = 0;
}

// The input the last started generator was given, once it has one.
const genksdl_input* held_input() {
  // Gives null both before the generator exists and before it has its input, so a test waits on it
  // with cycle_until(). The input belongs to the generator, so it has to be read before the task
  // is cancelled.
  const scripted_generator::object* o = scripted_generator::find(scripted_generator::last_handle());
  return o != nullptr ? static_cast<const genksdl_input*>(o->input) : nullptr;
}

TEST_F(Sites, AReloadAndAButtonRequestTheirSlideOnTheirOwnAndNotForAClosingSite) {
  open_displayed(0);
  const uint32_t k = key(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  // The saved reload data differs from the first slide's so that the reload shows where it read.
  const vuiksite_slide_file saved{text("/saved.ksdl"), 402, 5, 0};
  // Name, nature and navigation all differ from those of the first slide. A reload that used the
  // slide on display would ask for /index.ksdl with kind 1 and not for /saved.ksdl with kind 3.
  ASSERT_EQ(vuiksite_set_reload_ksdl_file_info(site, &saved), 1);
  ASSERT_EQ(vuiksite_set_reload_navigation(site, 3), 1);
  const vuiksite_slide_file pressed{text("/button.ksdl"), 401, 0, 0};
  // One way of adding a slide task and the request it should lead to. The functions capture the
  // fixture and the local records by reference, so the table may not outlive this test.
  struct task_case {
    const char* what;
    std::function<int32_t()> add;
    int32_t type;
    uint32_t request_kind;
    const char* file;
    uint32_t nature;
  };
  const task_case cases[] = {
      {"reload", [&] { return internal_mankprt_ksite_reload(manager_, 0); },
       taskmanager_type_reload, 3, "/saved.ksdl", 402},
      {"button", [&] { return internal_mankprt_ksite_button_slide_task_add(manager_, 0, &pressed, 0); },
       taskmanager_type_button, 2, "/button.ksdl", 401},
  };
  for (const task_case& c : cases) {
    hold_slides();
    cycle([&] { EXPECT_EQ(c.add(), 1) << c.what; });
    EXPECT_LE(sites_timer_, 40) << c.what;
    // The index is looked up by site and type and used again for the cancel. That holds only
    // because no other task is added or removed in between.
    const int32_t index = taskmanager_get_task_from_site_and_type(tasks(), k, c.type);
    ASSERT_GE(index, 0) << c.what;
    EXPECT_EQ(taskmanager_get_task_count(tasks()), 1) << c.what;
    cycle_until([&] { return held_input() != nullptr; });
    const genksdl_input* input = held_input();
    EXPECT_EQ(input->request_kind, c.request_kind) << c.what;
    EXPECT_EQ(input->nature, c.nature) << c.what;
    EXPECT_EQ(ustring_same_value(input->slide_file, text(c.file)), 1) << c.what;
    // Each case cancels its held task and waits until it is gone, so that the next one starts from
    // a task count of 0.
    cycle([&] { EXPECT_EQ(internal_mankprt_ksite_task_cancel(manager_, 0, index), 1); });
    cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
  }
  // A closing site takes neither.
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_closing), 1);
  for (const task_case& c : cases) {
    // The call still answers 1 for a closing site; the request is dropped without an error. The
    // held setting is still in force, so a task that had been started would still be there to be
    // counted.
    cycle([&] { EXPECT_EQ(c.add(), 1) << c.what; });
    EXPECT_EQ(taskmanager_get_task_count(tasks()), 0) << c.what;
  }
}

TEST_F(Sites, ARunningSlideTaskPublishesItsProgressOnceThenClearsIt) {
  open_displayed(0);
  const uint32_t k = key(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  const vuiksite_slide_file file{text("/p.ksdl"), 401, 0, 0};
  // The three kinds of slide task share one way of publishing progress, so each has to give the
  // same lists.
  for (const int32_t type :
       {taskmanager_type_button, taskmanager_type_reload, taskmanager_type_next}) {
    hold_slides();
    cycle([&] {
      EXPECT_EQ(internal_mankprt_ksite_slide_task_add(manager_, 0, type, 2, 0, 0, &file), 1);
    });
    // The progress goes out once when it first differs from the site's.
    const std::vector<command> running =
        cycle_until([&] { return vuiksite_get_progression(site) == 0; });
    // The site goes from -1, no progress, to the 0 that the held generator reports: one change,
    // one command. The command has key 0 because it covers the sites together.
    EXPECT_EQ(running, (std::vector<command>{{progress, 0}})) << type;
    // The value stays at 0, so further ticks must queue nothing. Two are run, so that a tick
    // publishing only every other time would show.
    EXPECT_EQ(cycle(), std::vector<command>{}) << type;
    EXPECT_EQ(cycle(), std::vector<command>{}) << type;
    const int32_t index = taskmanager_get_task_from_site_and_type(tasks(), k, type);
    ASSERT_GE(index, 0) << type;
    // The progress is cleared in the cycle of the cancel itself, without waiting for the worker to
    // stop; the task is gone only after the wait below.
    EXPECT_EQ(cycle([&] { EXPECT_EQ(internal_mankprt_ksite_task_cancel(manager_, 0, index), 1); }),
              (std::vector<command>{{progress, 0}}))
        << type;
    EXPECT_EQ(vuiksite_get_progression(site), -1) << type;
    cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
  }
  // A task that ends with its slide: the new slide (first queue) and the progress cleared.
  scripted_generator::next = {};
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_reload(manager_, 0), 1); });
  const std::vector<command> out = cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
  ASSERT_GE(out.size(), 2u);
  // The task's end queues the slide and the clearing of its progress in one tick. Progress
  // published earlier may precede them, so only the last two commands are compared.
  EXPECT_EQ(std::vector<command>(out.end() - 2, out.end()),
            (std::vector<command>{{mankprt_command_site_update_slide, k}, {progress, 0}}));
  EXPECT_EQ(vuiksite_get_progression(site), -1);
}

TEST_F(Sites, AnErrorSlideKeepsTheSlideBeforeItForGoingBack) {
  open_displayed(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  // The site shows "/index.ksdl", reached by opening. A button leads to an error slide, then a
  // second one: the go-back data is the slide before the first error, asked for as an opening.
  const uint32_t details = keep(xrepresentation_object_create());
  // Shared by both error slides, so it is made once outside the loop and kept until TearDown.
  struct error_case {
    const char* file;
    uint32_t request_kind;
  };
  // The second error follows the first without going back, which is the case that matters: going
  // back must then not lead to /broken.ksdl. The kinds 2 and 3 differ, so the reload navigation
  // shows which slide it was taken from.
  for (const error_case c : {error_case{"/broken.ksdl", 2}, error_case{"/worse.ksdl", 3}}) {
    // Refills the record with new objects first, then the lines below turn it into an error slide.
    // In the other order the file and the kind would be overwritten again.
    slide_succeeds(0);
    slide_result.slide_file = text(c.file);
    slide_result.request_kind = c.request_kind;
    slide_result.error_slide = 1;
    slide_result.details = details;
    const vuiksite_slide_file pressed{text(c.file), 401, 0, 0};
    cycle([&] {
      EXPECT_EQ(internal_mankprt_ksite_button_slide_task_add(manager_, 0, &pressed, 0), 1);
    });
    cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
    EXPECT_EQ(vuiksite_is_error_slide(site), 1) << c.file;
    EXPECT_EQ(vuiksite_get_refresh_representation_error(site), 0) << c.file;
    // Reloading now asks for the error slide's own file.
    vuiksite_slide_file reload{};
    // A reload repeats the slide that is shown, so after an error it tries the file that failed,
    // with the kind that asked for it.
    ASSERT_EQ(vuiksite_get_reload_ksdl_file_info(site, &reload), 1);
    EXPECT_EQ(ustring_same_value(reload.name, text(c.file)), 1) << c.file;
    EXPECT_EQ(vuiksite_get_reload_navigation(site), static_cast<int32_t>(c.request_kind));
  }
  // Going back restores the slide before the errors; a reload then requests it as an opening.
  ASSERT_EQ(vuiksite_load_goback_to_reload(site), 1);
  hold_slides();
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_reload(manager_, 0), 1); });
  cycle_until([&] { return held_input() != nullptr; });
  const genksdl_input* input = held_input();
  // After index, broken and worse, going back gives /index.ksdl with kind 1: the second error did
  // not replace what the first one had saved.
  EXPECT_EQ(ustring_same_value(input->slide_file, text("/index.ksdl")), 1);
  EXPECT_EQ(input->request_kind, 1u);
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_task_cancel(manager_, 0, 0), 1); });
  cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
}

}  // namespace

// ---- Site events and commands through their exports ------------------------------------------------

#include "ctxlib/ctxlib.h"
#include "kprt/kprt-internal.h"

namespace {

// A picture of the size, grey and opaque.
bmp_handle grey_picture(int32_t width, int32_t height) {
  // The caller owns the picture. It counts 4 bytes a pixel once it is handed out, so 4 by 2 gives
  // 32 bytes.
  const bmp_handle picture = bmp_rgba_object_create();
  const bmp_size size{width, height};
  const bmp_color grey{128, 128, 128};
  EXPECT_EQ(bmp_rgba_init(picture, &size, 1, &grey, 255), 1);
  return picture;
}

// A mask of the size with the given pixels set.
bmp_handle mask_with(int32_t width, int32_t height, const std::vector<std::pair<int, int>>& set) {
  const bmp_handle mask = bmp_m_object_create();
  const bmp_size size{width, height};
  EXPECT_EQ(bmp_m_init(mask, &size, 1, 0), 1);
  uint8_t* bits = nullptr;
  uint32_t bytes = 0;
  // Gives access to the mask's own bits, so writing through the pointer changes the mask itself.
  EXPECT_EQ(bmp_m_get_data(mask, nullptr, &bytes, &bits), 1);
  for (const auto& [x, y] : set) {
    // Rows follow each other without padding, and the first pixel of a byte is its highest bit. In
    // a mask 10 wide, pixel (9, 1) is bit 19: byte 19 / 8 = 2, and 0x80 >> 3 = 0x10 within it.
    const int index = x + y * width;
    bits[index / 8] = static_cast<uint8_t>(bits[index / 8] | (0x80 >> (index % 8)));
  }
  return mask;
}

// A rendered slide with a 4 by 2 picture and one rollover row per entry of rows, each with pieces
// of the given kinds (10 by 3, pixel (9, 1) set in each mask).
uint32_t rendered_slide(const std::vector<std::vector<int32_t>>& rows) {
  // The caller owns the result and usually passes it to keep(). The pictures and masks made on the
  // way are destroyed here, once the representation has taken them over.
  const uint32_t representation = xrepresentation_object_create();
  const bmp_handle picture = grey_picture(4, 2);
  const xrepresentation_raw_data raw{640, 480, picture, 10, 20, 300, 200, 160, 120};
  EXPECT_EQ(xrepresentation_set_raw_data(representation, &raw), 1);
  bmp_rgba_object_destroy(picture);
  // The number of rows has to be set before any row is filled. With no rows the call is left out,
  // and the representation stays without rollovers.
  if (!rows.empty()) {
    EXPECT_EQ(xrepresentation_set_rollover_extent(representation, static_cast<int32_t>(rows.size())), 1);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const xrepresentation_rollover_data data{static_cast<int32_t>(r), 2, 3, 4};
    EXPECT_EQ(xrepresentation_set_rollover_data(representation, &data), 1);
    // A row without pieces keeps its rollover data but gets no piece extent, which is how the test
    // makes an empty row.
    if (rows[r].empty()) continue;
    EXPECT_EQ(xrepresentation_set_piece_extent(representation, static_cast<int32_t>(r),
                                               static_cast<int32_t>(rows[r].size())), 1);
    for (const int32_t kind : rows[r]) {
      const bmp_handle mask = mask_with(10, 3, {{9, 1}});
      const bmp_handle piece_picture = grey_picture(10, 3);
      const xrepresentation_piece_data piece{kind, 5, 6, 10, 3, mask, piece_picture};
      EXPECT_EQ(xrepresentation_set_piece_data(representation, static_cast<int32_t>(r), &piece), 1);
      bmp_m_object_destroy(mask);
      bmp_rgba_object_destroy(piece_picture);
    }
  }
  return representation;
}

TEST_F(Sites, ARenderedSlideGoesOutAsRolloverRowsAndPieces) {
  // The converted rows, masks and pictures are made in this pool, so it is destroyed only after
  // the last check has read them.
  ctxlib_mempool pool = 0;
  ASSERT_EQ(ctxlib_mempool_create(&pool), 1);
  // No buttons: no rows at all.
  const uint32_t bare = keep(rendered_slide({}));
  kprt_representation_argument out{};
  ASSERT_EQ(internal_kprt_representation_from_xrepresentation(manager_, &out, bare, pool), 1);
  EXPECT_EQ(out.rollover_count, 0u);
  EXPECT_EQ(out.rollovers, nullptr);
  EXPECT_EQ(out.canvas_width, 640);
  EXPECT_EQ(out.center_y, 120);
  EXPECT_EQ(out.picture.width, 4);
  EXPECT_EQ(out.picture.size, 4u * 2 * 4);
  // Every kind of piece, and a row without pieces.
  const uint32_t slide = keep(rendered_slide({{100, 102, 101, 103}, {}}));
  ASSERT_EQ(internal_kprt_representation_from_xrepresentation(manager_, &out, slide, pool), 1);
  ASSERT_EQ(out.rollover_count, 2u);
  EXPECT_EQ(out.rollovers[1].piece_count, 0u);
  const kprt_rollover_row& row = out.rollovers[0];
  // The first word is the row's own number, the others are the three values that rendered_slide()
  // has set.
  EXPECT_EQ(std::vector<int32_t>(row.words, row.words + 4), (std::vector<int32_t>{0, 2, 3, 4}));
  ASSERT_EQ(row.piece_count, 4u);
  const int32_t kinds[] = {2000, 2001, 2002, 2003};
  for (uint32_t p = 0; p < 4; ++p) {
    const kprt_piece& piece = row.pieces[p];
    EXPECT_EQ(piece.kind, kinds[p]) << p;
    EXPECT_EQ(piece.x, 5);
    EXPECT_EQ(piece.y, 6);
    EXPECT_EQ(piece.mask_width, 10);
    EXPECT_EQ(piece.mask_height, 3);
    // 30 bits in 4 bytes; pixel (9, 1) is bit 19, the fifth bit of the third byte from the top.
    ASSERT_EQ(piece.mask_byte_count, 4u);
    const auto* bits = static_cast<const uint8_t*>(piece.mask);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + 4), (std::vector<uint8_t>{0, 0, 0x10, 0})) << p;
    // A piece of kind 103 goes out with its mask alone, although it was given a picture like the
    // others.
    if (kinds[p] == 2003) {
      EXPECT_EQ(piece.picture.width, 0);
      EXPECT_EQ(piece.picture.pointer, nullptr);
    } else {
      EXPECT_EQ(piece.picture.width, 10);
      EXPECT_EQ(piece.picture.size, 10u * 3 * 4);
    }
  }
  EXPECT_EQ(ctxlib_mempool_destroy(pool), 1);
}

// The site exports on a context of the fixture's manager, as the shell calls them.
class SiteExports : public Sites {
 protected:
  // The context is made on the manager, so the manager has to be running first; TearDown goes the
  // other way round.
  void SetUp() override {
    Sites::SetUp();
    ASSERT_EQ(ctxlib_context_create(manager_, buffer_record{0, nullptr}, &context_), 1);
  }
  void TearDown() override {
    // The context is acquired before it is destroyed, and destroyed while its manager still
    // exists. If it cannot be acquired, the rest of the TearDown still runs.
    if (ctxlib_context_acquire(context_) == 1) ctxlib_context_destroy(context_);
    Sites::TearDown();
  }

  // One cycle whose event is the report (before runs first, inside the cycle): its result code;
  // what stood queued after it goes to queued.
  int32_t report(const std::function<int32_t(kprt_result_code*)>& call,
                 const std::function<void()>& before = {}, std::vector<command>* queued = nullptr) {
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1) << code;
    if (before) before();
    // Starts at 0, which no test expects, so an export that leaves the code unwritten is noticed.
    kprt_result_code result = 0;
    call(&result);
    if (queued != nullptr) {
      queued->clear();
      uint32_t id = 0, k = 0;
      for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
        for (uint32_t i = 0; internal_mankprt_command_queue_entry(manager_, q, i, &id, &k) == 1; ++i) {
          queued->emplace_back(id, k);
        }
      }
    }
    // A refused event leaves the cycle open for an event: the time-out stands in to close it.
    if (result != KPRT_RESULT_SUCCESS) {
      const uint32_t timeout = mankprt_event_interactive_state_timeout;
      EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout, &code), 1);
    }
    close_cycle();
    return result;
  }
  // A cycle in which the command alone stands queued and is popped through its export.
  // before runs after the event's tick.
  int32_t pop(uint32_t command, uint32_t key, const std::function<int32_t(kprt_result_code*)>& call,
              const std::function<void()>& before = {}) {
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1) << code;
    const uint32_t id = mankprt_event_interactive_state_timeout;
    EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &id, &code), 1);
    // Changes made here are not seen by the tick, which has already run. A test can so bring about
    // a state that the next tick would clear up, and pop the command against it.
    if (before) before();
    // Whatever the tick has queued is dropped first, so the pushed command is the next one
    // whichever queue it belongs to.
    internal_mankprt_command_queues_empty(manager_);
    internal_mankprt_command_push(manager_, command, key);
    int32_t has = 0;
    uint32_t next = 0;
    EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &next, &code), 1) << code;
    EXPECT_EQ(next, command);
    kprt_result_code result = 0;
    // The command has to be taken out through its own export before the cycle can be closed:
    // close_cycle() expects that none is left.
    call(&result);
    close_cycle();
    return result;
  }

  // Chooses the export by the event id, and the same id goes into the record. An id that is not
  // listed ends up at the close export, so a new event needs a branch here first.
  int32_t site_event(int32_t id, uint32_t site, const std::function<void()>& before = {},
                     std::vector<command>* queued = nullptr) {
    return report([&](kprt_result_code* code) {
      const kprt_event_site_record r{id, site};
      if (id == KPRT_EVENT_KSITES_SELECT_RELOAD) {
        return kprt_ui_ksites_event_select_reload_report(context_, &r, code);
      }
      if (id == KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD) {
        return kprt_ui_ksites_event_select_favorite_add_report(context_, &r, code);
      }
      if (id == KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE) {
        return kprt_ui_ksites_event_select_favorite_remove_report(context_, &r, code);
      }
      if (id == KPRT_EVENT_KSITES_SELECT_INFO) {
        return kprt_ui_ksites_event_select_info_report(context_, &r, code);
      }
      return kprt_ui_ksites_event_select_close_report(context_, &r, code);
    }, before, queued);
  }
  // Sends the resized event to its own export and anything else to the button export; the value is
  // a size for the one and a button's index for the other.
  int32_t value_event(int32_t id, uint32_t site, int32_t value) {
    return report([&](kprt_result_code* code) {
      const kprt_event_site_value_record r{id, site, value};
      if (id == KPRT_EVENT_KSITES_RESIZED) return kprt_ui_ksites_event_resized_report(context_, &r, code);
      return kprt_ui_ksites_event_activate_button_report(context_, &r, code);
    });
  }
  // The default place has a negative x, which is a valid position; a test that wants a real move
  // away from it gives its own.
  int32_t moved(uint32_t site, int32_t screen, int32_t desktop, int32_t x = -100, int32_t y = 40) {
    return report([&](kprt_result_code* code) {
      const kprt_event_site_moved_record r{KPRT_EVENT_KSITES_MOVED, site, screen, desktop, x, y};
      return kprt_ui_ksites_event_moved_report(context_, &r, code);
    });
  }

  // A site opened through a first slide and displayed, hidden or shown.
  vuiksite displayed(int32_t visible) {
    // Sets the displayed state directly, without popping the open command, so the open command
    // itself has to be tested elsewhere.
    open_displayed(0);
    const vuiksite site = mankprt_get_site_model(manager_, 0);
    EXPECT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
    EXPECT_EQ(vuiksite_set_visibility(site, visible), 1);
    return site;
  }

  ctxlib_context context_ = 0;
};

TEST_F(SiteExports, EventsRefuseWhatTheirSiteAndValuesDoNotAllow) {
  displayed(0);
  const uint32_t k = key(0);
  const uint32_t site_key = internal_mankprt_get_site_key(manager_);
  // The low byte decodes to slot 16, one past the last, and the upper part is 1. Only the slot is
  // wrong in this key, so the refusal cannot come from an empty upper part.
  const uint32_t slot_sixteen = (1u << 8) | (16u ^ site_key);
  // Same slot, other upper part. The formula cannot give back the value it started from, nor 0: an
  // upper part of 7 becomes 8, 255 becomes 1, and larger ones fall into the range 1 to 255.
  const uint32_t stale = (((k >> 8) % 255 + 1) << 8) | (k & 0xFFu);
  ASSERT_NE(stale, k);
  // A menu event on a hidden site empties what the cycle had queued before it.
  std::vector<command> queued;
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_RELOAD, k,
                       [&] { internal_mankprt_command_push(manager_, mankprt_command_entry_reset, 0); },
                       &queued),
            404104009);
  EXPECT_EQ(queued, std::vector<command>{});
  struct code_case {
    const char* what;
    std::function<int32_t()> event;
    int32_t expected;
  };
  // The limits are tried from both sides: with one screen and one desktop only index 0 passes,
  // sizes pass from 250 to 1000, and a slide without buttons has no valid button index, not even
  // 0.
  const code_case cases[] = {
      {"slot 16", [&] { return site_event(KPRT_EVENT_KSITES_SELECT_INFO, slot_sixteen); }, 404111010},
      {"stale key", [&] { return site_event(KPRT_EVENT_KSITES_SELECT_INFO, stale); }, 404111010},
      {"no key", [&] { return value_event(KPRT_EVENT_KSITES_RESIZED, 0, 500); }, 404103010},
      {"screen = count", [&] { return moved(k, 1, 0); }, 404102011},
      {"negative screen", [&] { return moved(k, -1, 0); }, 404102011},
      {"desktop = count", [&] { return moved(k, 0, 1); }, 404102012},
      {"negative desktop", [&] { return moved(k, 0, -1); }, 404102012},
      {"moved", [&] { return moved(k, 0, 0); }, 200},
      {"size 249", [&] { return value_event(KPRT_EVENT_KSITES_RESIZED, k, 249); }, 404103011},
      {"size 1001", [&] { return value_event(KPRT_EVENT_KSITES_RESIZED, k, 1001); }, 404103011},
      {"size 250", [&] { return value_event(KPRT_EVENT_KSITES_RESIZED, k, 250); }, 200},
      {"size 1000", [&] { return value_event(KPRT_EVENT_KSITES_RESIZED, k, 1000); }, 200},
      {"button = count", [&] { return value_event(KPRT_EVENT_KSITES_ACTIVATE_BUTTON, k, 0); }, 404101011},
      {"button -1", [&] { return value_event(KPRT_EVENT_KSITES_ACTIVATE_BUTTON, k, -1); }, 404101011},
  };
  for (const code_case& c : cases) EXPECT_EQ(c.event(), c.expected) << c.what;
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  vuiksite_window_pos pos{};
  ASSERT_EQ(vuiksite_get_window_pos(site, &pos), 1);
  // The place comes from the one move that was accepted; the refused ones left no trace.
  EXPECT_EQ(pos.x, -100);
  EXPECT_EQ(pos.y, 40);
  // The accepted sizes were 250 and then 1000, so the last one stands and the refused 1001 did not
  // replace it.
  EXPECT_EQ(vuiksite_get_user_size(site), 1000);
  // Favourite add on a shown site, then again.
  ASSERT_EQ(vuiksite_set_visibility(site, 1), 1);
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k, {}, &queued), 200);
  EXPECT_EQ(queued, (std::vector<command>{{mankprt_command_favorites_update_menu, 0},
                                          {mankprt_command_site_update_properties, k}}));
  // The second add is refused, and the count below shows that it has not made a second entry for
  // the same address.
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k), 404105201);
  EXPECT_EQ(vuifavorites_get_count(mankprt_get_favorites(manager_)), 1);
}

// A parsed Kestrin address.
uint32_t kestrin_address(const std::string& ascii) {
  // Takes the address through the parser alone, without opening it. The caller owns the result and
  // has to destroy it.
  const uint32_t list = nlist_int32_object_create();
  const buffer_record buffer{static_cast<uint32_t>(ascii.size()), const_cast<char*>(ascii.data())};
  EXPECT_EQ(stringconv_nlist_from_buffer_utf8(list, &buffer), 1);
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  EXPECT_EQ(manikap_kestrin_address_parse(address, list, &error), 1) << error;
  nlist_int32_object_destroy(list);
  return address;
}

TEST_F(SiteExports, EachKindOfButtonDoesItsOwnThing) {
  const vuiksite site = displayed(1);
  const uint32_t k = key(0);
  // The site's buttons: way out, this very site, another site, a plain slide, a form, "/details"
  // and another name (used on an error slide).
  const uint32_t same = kestrin_address("ab*cd");
  const uint32_t other = kestrin_address("zz*top");
  const uint32_t form = keep(entry_object_create());
  ASSERT_EQ(entry_init_text(form, text("name"), 10, text("")), 1);
  // The position in this table is the index that the event carries, since the buttons are added to
  // the list in this order. The cases below refer to them by number.
  const xbutton_data buttons_data[] = {
      {xbutton_kind_way_out, 0, xbutton_nature_none, 0, 0, 0, 0, text("https://example.org/"),
       xbutton_scheme_https},
      {xbutton_kind_site, 0, xbutton_nature_none, 0, 0, 0, same, 0, xbutton_scheme_none},
      {xbutton_kind_site, 0, xbutton_nature_none, 0, 0, 0, other, 0, xbutton_scheme_none},
      {xbutton_kind_slide, text("/two.ksdl"), xbutton_nature_static, 0, 0, 0, 0, 0,
       xbutton_scheme_none},
      {xbutton_kind_slide, text("/order.ksdl"), xbutton_nature_dynamic, 0, 0, form, 0, 0,
       xbutton_scheme_none},
      {xbutton_kind_slide, text("/details"), xbutton_nature_static, 0, 0, 0, 0, 0,
       xbutton_scheme_none},
      {xbutton_kind_slide, text("/elsewhere"), xbutton_nature_static, 0, 0, 0, 0, 0,
       xbutton_scheme_none},
  };
  const uint32_t list = keep(blist_object_create());
  for (const xbutton_data& data : buttons_data) {
    const uint32_t button = keep(xbutton_object_create());
    ASSERT_EQ(xbutton_set_data(button, &data), 1);
    ASSERT_GE(blist_add(list, button), 0);
  }
  ASSERT_EQ(vuiksite_set_button_list(site, list), 1);
  // The slide buttons below start tasks. Held, these cannot bring a new slide, which would replace
  // the site's button list in the middle of the test.
  hold_lookups();
  // The button's result code; what it queued, less the progress that the site's slide tasks
  // publish on the way.
  const auto activate = [&](int32_t index, std::vector<command>* queued) {
    const int32_t code = report([&](kprt_result_code* c) {
      const kprt_event_site_value_record r{KPRT_EVENT_KSITES_ACTIVATE_BUTTON, k, index};
      return kprt_ui_ksites_event_activate_button_report(context_, &r, c);
    }, {}, queued);
    // A running slide task publishes its progress at a moment that depends on the worker, so these
    // commands are taken out before the comparison.
    std::erase_if(*queued, [](const command& q) { return q.first == progress; });
    return code;
  };
  struct button_case {
    const char* what;
    int32_t index;
    int32_t expected_code;
    std::vector<command> expected;
  };
  const button_case cases[] = {
      {"way out", 0, 200, {{mankprt_command_extlink_launch_way_out, 0}}},
      {"a site already open", 1, 200, {{mankprt_command_site_update_slide, k}}},
      {"a plain slide", 3, 200, {{mankprt_command_entry_reset, 0}}},
      {"a form", 4, 200, {{mankprt_command_entry_update_entry, 0}, {mankprt_command_entry_show, 0}}},
      {"the form again", 4, 200, {{mankprt_command_entry_show, 0}}},
      {"/details on an ordinary slide", 5, 200, {{mankprt_command_entry_reset, 0}}},
  };
  // The order of the cases matters: the form sends its content only the first time, and the second
  // press merely shows the window again because the same form is still bound to it.
  for (const button_case& c : cases) {
    std::vector<command> queued;
    EXPECT_EQ(activate(c.index, &queued), c.expected_code) << c.what;
    EXPECT_EQ(queued, c.expected) << c.what;
  }
  EXPECT_GE(taskmanager_get_task_from_site_and_type(tasks(), k, taskmanager_type_button), 0);
  // Another site: a new slot whose lookup is a goto-site task.
  std::vector<command> queued;
  // The address is not open yet, so this press takes slot 1, while the button with the site's own
  // address took none.
  EXPECT_EQ(activate(2, &queued), 200);
  EXPECT_EQ(state(1), vuiksite_state_opening);
  EXPECT_EQ(open_count(), 2u);
  EXPECT_GE(taskmanager_get_task_from_site_and_type(tasks(), key(1), taskmanager_type_other_site), 0);
  // No slot left: the error window, and the event still succeeds.
  internal_mankprt_sites_of(manager_)->open_count = mankprt_site_slot_count;
  const ustring other_reference = text("zz*top");
  // The site found in slot 1 is closed again, because a press on an address that is already open
  // would only redraw that site and not ask for a slot.
  ASSERT_EQ(internal_mankprt_ksite_find_by_address(manager_, other_reference), 1);
  ASSERT_EQ(internal_mankprt_ksite_close(manager_, 1), 1);
  cycle_until([&] { return state(1) == vuiksite_state_free; });
  // Freeing the slot has changed the count, so it is set to the limit once more. Slot 1 is in fact
  // free here: the refusal comes from the count alone.
  internal_mankprt_sites_of(manager_)->open_count = mankprt_site_slot_count;
  EXPECT_EQ(activate(2, &queued), 200);
  EXPECT_EQ(queued, (std::vector<command>{{error_raise, 0}, {error_show, 0}}));
  // Back to the true number, slot 0 only, so that later cycles and the TearDown work with a count
  // that matches the slots.
  internal_mankprt_sites_of(manager_)->open_count = 1;
  // On an error slide "/details" switches the view and back; any other name is refused.
  const uint32_t lead = vuiksite_get_lead_representation(site);
  const uint32_t details = keep(rendered_slide({}));
  // The error view is set up by hand: a second representation and the error flag, with the
  // ordinary lead still in place.
  ASSERT_EQ(vuiksite_set_lead_representation_error(site, details), 1);
  ASSERT_EQ(vuiksite_set_error_slide(site, 1), 1);
  EXPECT_EQ(activate(5, &queued), 200);
  EXPECT_EQ(queued, (std::vector<command>{{mankprt_command_site_update_slide, k}}));
  // The first press makes the site hand out the other representation, the second press the first
  // one again. Nothing is requested from a generator for this.
  EXPECT_NE(vuiksite_get_lead_representation(site), lead);
  EXPECT_EQ(activate(5, &queued), 200);
  EXPECT_EQ(vuiksite_get_lead_representation(site), lead);
  // On an error slide the button's name decides, and only /details is known. The refusal also
  // leaves the queues empty.
  EXPECT_EQ(activate(6, &queued), 404101498);
  EXPECT_EQ(queued, std::vector<command>{});
  manikap_kestrin_address_object_destroy(same);
  manikap_kestrin_address_object_destroy(other);
}

// Opening the address of a displayed site again shows the site as well as redrawing it, so that
// the shell brings back a window that the desktop minimised; a slide that a button or the timed
// next slide brings only redraws it.
TEST_F(SiteExports, OpeningADisplayedSitesAddressAgainShowsItAndANewSlideOnlyRedrawsIt) {
  displayed(1);
  const uint32_t k = key(0);
  // A slide whose site is already displayed is not looked up again: the slot and its key stay, and
  // the address leads only to these two commands.
  EXPECT_EQ(open_cycle("ab*cd"),
            (std::vector<command>{{mankprt_command_site_update_slide, k}, {mankprt_command_site_show, k}}));
  EXPECT_EQ(open_count(), 1u);
  const vuiksite_slide_file file{text("/p.ksdl"), 401, 0, 0};
  for (const int32_t type : {taskmanager_type_button, taskmanager_type_next}) {
    scripted_generator::next = {};
    cycle([&] { EXPECT_EQ(internal_mankprt_ksite_slide_task_add(manager_, 0, type, 2, 0, 0, &file), 1); });
    const std::vector<command> out = cycle_until([&] { return taskmanager_get_task_count(tasks()) == 0; });
    // Counted instead of compared as a list, because progress commands of the running task may
    // stand between them.
    EXPECT_EQ(std::count(out.begin(), out.end(), command{mankprt_command_site_update_slide, k}), 1) << type;
    EXPECT_EQ(std::count(out.begin(), out.end(), command{mankprt_command_site_show, k}), 0) << type;
  }
}

TEST_F(SiteExports, TheNotificationIsConfirmedOrRefusedAndAFavouriteRemoved) {
  const vuiksite site = displayed(0);
  const uint32_t k = key(0);
  // Answer 1 accepts and 0 refuses. The answer matters only while the site is hidden, as the cases
  // below show.
  const auto confirm = [&](int32_t answer, std::vector<command>* queued) {
    return report([&](kprt_result_code* code) {
      const kprt_event_site_value_record r{KPRT_EVENT_KSITES_NOTIFICATION_CONFIRMATION, k, answer};
      return kprt_ui_ksites_event_notification_confirmation_report(context_, &r, code);
    }, {}, queued);
  };
  // Accepted on a hidden site: the visit is recorded (the list is active already since the first
  // slide) and the site shown.
  std::vector<command> queued;
  EXPECT_EQ(confirm(1, &queued), 200);
  EXPECT_EQ(queued, (std::vector<command>{{mankprt_command_site_show, k}}));
  EXPECT_EQ(vuirecents_is_active(mankprt_get_recents(manager_)), 1);
  // On a shown site it does nothing.
  ASSERT_EQ(vuiksite_set_visibility(site, 1), 1);
  EXPECT_EQ(confirm(0, &queued), 200);
  EXPECT_EQ(queued, std::vector<command>{});
  // Remove on a site that is no favourite, then add and remove.
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, k), 404106201);
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k), 200);
  // The mode is set to the stored place first; otherwise the return to the default after the
  // remove could not be told from no change at all.
  ASSERT_EQ(vuiksite_set_window_pos_mode(site, vuiksite_position_stored), 1);
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, k, {}, &queued), 200);
  EXPECT_EQ(queued, (std::vector<command>{{mankprt_command_favorites_update_menu, 0},
                                          {mankprt_command_site_update_properties, k}}));
  EXPECT_EQ(vuiksite_is_favorite(site), 0);
  EXPECT_EQ(vuiksite_get_window_pos_mode(site), vuiksite_position_default);
  EXPECT_EQ(vuifavorites_get_count(mankprt_get_favorites(manager_)), 0);
  // Refused on a hidden site: the site closes.
  ASSERT_EQ(vuiksite_set_visibility(site, 0), 1);
  EXPECT_EQ(confirm(0, &queued), 200);
  // The event itself succeeds; the refusal of the notification has the same effect as closing the
  // site.
  EXPECT_EQ(state(0), vuiksite_state_closing);
}

TEST_F(SiteExports, WhileShuttingDownAnyEventIsAcceptedEvenForADeadSite) {
  uint32_t code = 0;
  cycle([&] { EXPECT_EQ(internal_mankprt_closing_sequence(manager_, 2012005, &code), 1) << code; });
  // No site has been opened, so 0x1234 names none, and the same key would be refused while the
  // player runs. Late events of windows that are already going away so cause no error.
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_CLOSE, 0x1234), 200);
  EXPECT_EQ(moved(0x1234, 0, 0), 200);
}

TEST_F(SiteExports, PopsFindTheirSiteAndHandOutItsSlide) {
  const vuiksite site = displayed(1);
  const uint32_t k = key(0);
  kprt_command_site_record plain{};
  // A key that no longer names the site.
  EXPECT_EQ(pop(mankprt_command_site_show, k ^ 0x100u,
                [&](kprt_result_code* c) { return kprt_ui_ksites_command_site_show_pop(context_, &plain, c); }),
            404205201);
  EXPECT_EQ(pop(mankprt_command_site_hide, k,
                [&](kprt_result_code* c) { return kprt_ui_ksites_command_site_hide_pop(context_, &plain, c); }),
            200);
  EXPECT_EQ(plain.command_id, 2201018);
  EXPECT_EQ(plain.site, k);
  // The visibility changes with the pop and not when the command was queued.
  EXPECT_EQ(vuiksite_is_visible(site), 0);
  // Nothing in progress: no pairs and no pool.
  kprt_ksites_update_progress_record progress{};
  // Starts at a value that is no result, so the 0 expected below must have been written by the
  // export.
  kprt_argument_pool pool = 99;
  EXPECT_EQ(pop(mankprt_command_sites_update_progress, 0, [&](kprt_result_code* c) {
              return kprt_ui_ksites_command_update_progress_pop(context_, &progress, c, &pool);
            }),
            200);
  EXPECT_EQ(progress.command_id, 2201020);
  EXPECT_EQ(progress.count, 0u);
  EXPECT_EQ(progress.entries, nullptr);
  EXPECT_EQ(pool, 0u);
  // A lead with one rollover row and a site with no button: refused.
  const uint32_t one_row = keep(rendered_slide({{102}}));
  ASSERT_EQ(vuiksite_set_lead_representation(site, one_row), 1);
  ASSERT_EQ(vuiksite_set_vignette_representation(site, keep(rendered_slide({}))), 1);
  kprt_ksites_site_update_slide_record slide{};
  EXPECT_EQ(pop(mankprt_command_site_update_slide, k, [&](kprt_result_code* c) {
              return kprt_ui_ksites_command_site_update_slide_pop(context_, &slide, c, &pool);
            }),
            404207106);
  EXPECT_EQ(pool, 0u);
  // With a way-out button to match, the slide goes out.
  const uint32_t buttons = keep(blist_object_create());
  const uint32_t button = keep(xbutton_object_create());
  const xbutton_data way_out{xbutton_kind_way_out, 0, xbutton_nature_none, 0, 0, 0, 0,
                             text("https://example.org/"), xbutton_scheme_https};
  ASSERT_EQ(xbutton_set_data(button, &way_out), 1);
  ASSERT_EQ(blist_add(buttons, button), 0);
  ASSERT_EQ(vuiksite_set_button_list(site, buttons), 1);
  EXPECT_EQ(pop(mankprt_command_site_update_slide, k, [&](kprt_result_code* c) {
              return kprt_ui_ksites_command_site_update_slide_pop(context_, &slide, c, &pool);
            }),
            200);
  EXPECT_EQ(slide.command_id, 2201019);
  EXPECT_EQ(slide.site, k);
  EXPECT_EQ(slide.lead.rollover_count, 1u);
  EXPECT_EQ(slide.vignette.rollover_count, 0u);
  // Stops the test if the count is wrong, because the lines below read the first button.
  ASSERT_EQ(slide.button_count, 1u);
  EXPECT_EQ(slide.buttons[0].kind, 3003);
  EXPECT_EQ(slide.buttons[0].scheme, 4002);
  // The text comes as a pointer and a size, so the string is built from both and does not count on
  // a terminating zero.
  EXPECT_EQ(std::string(static_cast<const char*>(slide.buttons[0].target.pointer),
                        slide.buttons[0].target.size),
            "https://example.org/");
  EXPECT_NE(pool, 0u);
  // After a successful pop the pool belongs to the caller. The lead, the vignette and the buttons
  // point into it, so it goes last.
  EXPECT_EQ(ctxlib_mempool_destroy(pool), 1);
}

TEST_F(SiteExports, TheShellsCloseOfTheLastSiteGivesTheHeapsKeptBlocksBack) {
  displayed(1);
  const uint32_t k = key(0);
  free_a_large_block();
  cycle([&] { EXPECT_EQ(internal_mankprt_ksite_close(manager_, 0), 1); });
  // The site is closing but its slot is still taken, so the blocks are still kept. This is the
  // difference from an opening site, which the tick frees by itself.
  EXPECT_GE(kept_blocks(), 1u);
  kprt_command_site_record record{};
  // Taking the close command frees the slot, and since it was the last one in use, the kept blocks
  // are given back in the same call.
  EXPECT_EQ(pop(mankprt_command_site_close, k, [&](kprt_result_code* c) {
              return kprt_ui_ksites_command_site_close_pop(context_, &record, c);
            }),
            200);
  EXPECT_EQ(record.site, k);
  EXPECT_EQ(state(0), vuiksite_state_free);
  EXPECT_EQ(kept_blocks(), 0u);
}

TEST_F(SiteExports, OnlyASiteStillOpeningGetsItsWindow) {
  open_displayed(0);
  const uint32_t k = key(0);
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  kprt_ksites_site_open_record open{};
  kprt_argument_pool pool = 0;
  // Used twice on the same record, once refused and once accepted, so the fields are checked only
  // after the second pop.
  const auto site_open = [&](kprt_result_code* c) {
    return kprt_ui_ksites_command_site_open_pop(context_, &open, c, &pool);
  };
  // Closed before its window opened (the tick would free it at the next event).
  EXPECT_EQ(pop(mankprt_command_site_open, k, site_open, [&] {
              EXPECT_EQ(vuiksite_set_technical_state(site, vuiksite_state_abandoned), 1);
            }),
            404203202);
  // The refused pop leaves the state alone: an abandoned site must not turn into a displayed one
  // because its open command was still queued.
  EXPECT_EQ(state(0), vuiksite_state_abandoned);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_opening), 1);
  EXPECT_EQ(pop(mankprt_command_site_open, k, site_open), 200);
  // This pop is what moves a site from opening to displayed, the step that other tests do by hand.
  EXPECT_EQ(state(0), vuiksite_state_displayed);
  EXPECT_EQ(open.command_id, 2201015);
  EXPECT_EQ(open.site, k);
  EXPECT_EQ(open.user_size, 1000);
  EXPECT_EQ(open.position_mode, 3007000);
  EXPECT_EQ(std::string(static_cast<const char*>(open.address.pointer), open.address.size), "ab*cd");
  EXPECT_EQ(open.address_picture.width, 4);
  EXPECT_EQ(open.address_picture.size, 4u * 2 * 4);
  EXPECT_EQ(ctxlib_mempool_destroy(pool), 1);
}

// ---- The list files, written as each list changes -----------------------------------------------

class ListFiles : public SiteExports {
 protected:
  // A file that does not exist gives an empty string, so a missing file fails the text checks
  // instead of ending the test. Read as binary, to compare the line breaks and tabs as they are.
  std::string read(const char* name) const {
    std::ifstream in(folders_.config() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool holds(const std::string& file, const std::string& part) {
    return file.find(part) != std::string::npos;
  }
};

// A player ended without a quit keeps every change: the visit of the first slide, the add, the
// window's move and resize and the remove are each in the files before any quit or background.
TEST_F(ListFiles, EachChangeIsInTheFilesAtOnce) {
  displayed(1);
  const uint32_t k = key(0);
  // The visit was recorded with the first slide, so the file holds the address before any event of
  // this test.
  EXPECT_TRUE(holds(read("recents.xml"), "\t<ka>\n\t\tab*cd\n\t</ka>")) << read("recents.xml");
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k), 200);
  EXPECT_TRUE(holds(read("favorites.xml"), ">\n\t\tab*cd\n\t</ka>")) << read("favorites.xml");
  // The position is written as an unsigned 32-bit number: -100 appears as 4294967296 - 100 =
  // 4294967196.
  EXPECT_EQ(moved(k, 0, 0), 200);
  EXPECT_TRUE(holds(read("favorites.xml"),
                    "screen_id = \"0\" pos_left = \"4294967196\" pos_top = \"40\""))
      << read("favorites.xml");
  EXPECT_EQ(value_event(KPRT_EVENT_KSITES_RESIZED, k, 500), 200);
  EXPECT_TRUE(holds(read("favorites.xml"), "user_size = \"500\"")) << read("favorites.xml");
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, k), 200);
  EXPECT_TRUE(holds(read("favorites.xml"), "<favorites/>")) << read("favorites.xml");
  // A flag of 0 means that the list in memory has nothing left to be written, after the last
  // change as well.
  EXPECT_EQ(vuirecents_is_changed(mankprt_get_recents(manager_)), 0);
  EXPECT_EQ(vuifavorites_is_changed(mankprt_get_favorites(manager_)), 0);
}

// A press and release on the window's background reports the place it already had, a wheel
// gesture may end at the size it began with: such reports leave the file as it is (not written
// again under the same name), while a real move is written at once.
TEST_F(ListFiles, ReportsThatChangeNothingLeaveTheFavouritesFileUntouched) {
  displayed(1);
  const uint32_t k = key(0);
  const vuifavorites favorites = mankprt_get_favorites(manager_);
  const std::string path = folders_.config() + "/favorites.xml";
  // A save puts a new file under the same name, so the inode number tells a rewrite from no write
  // even where the content is the same.
  const auto inode = [&] {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k), 200);
  // The add comes before any move, so this first report still changes the favourite's place. Only
  // after it is the file in the state that the repeated reports must leave alone.
  EXPECT_EQ(moved(k, 0, 0), 200);
  const std::string placed = read("favorites.xml");
  const ino_t first = inode();
  // Twice, as for a double click.
  EXPECT_EQ(moved(k, 0, 0), 200);
  EXPECT_EQ(moved(k, 0, 0), 200);
  // The site already has the size 1000 from its opening, so this is a resize without a change.
  EXPECT_EQ(value_event(KPRT_EVENT_KSITES_RESIZED, k, 1000), 200);
  EXPECT_EQ(vuifavorites_is_changed(favorites), 0);
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(read("favorites.xml"), placed);
  // Ten pixels to the right: -90 is written as 4294967206, and the file is a new one.
  EXPECT_EQ(moved(k, 0, 0, -90, 40), 200);
  EXPECT_NE(inode(), first);
  EXPECT_TRUE(holds(read("favorites.xml"), "pos_left = \"4294967206\" pos_top = \"40\""))
      << read("favorites.xml");
  EXPECT_EQ(vuifavorites_is_changed(favorites), 0);
}

// A save that fails ends nothing: the visit's tick and the add event go on as ever, both lists
// keep their entries in memory, marked changed, and the next change writes them.
TEST_F(ListFiles, ListsThatCannotBeWrittenStayInMemoryAndTheNextChangeWritesThem) {
  // Blocked before the site is opened, so that the save of the first visit fails as well as that
  // of the favourite.
  folders_.block_config();
  const std::vector<command> out = open_displayed(0);
  const uint32_t k = key(0);
  // The same list as with a working folder: the failed save neither drops a command nor adds one
  // for the error window.
  EXPECT_EQ(out, first_slide_commands(k));
  const vuiksite site = mankprt_get_site_model(manager_, 0);
  ASSERT_EQ(vuiksite_set_technical_state(site, vuiksite_state_displayed), 1);
  ASSERT_EQ(vuiksite_set_visibility(site, 1), 1);
  EXPECT_EQ(site_event(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, k), 200);
  EXPECT_EQ(mankprtinterr_error_raised(mankprt_get_error_holder(manager_)), 0);
  const vuirecents recents = mankprt_get_recents(manager_);
  const vuifavorites favorites = mankprt_get_favorites(manager_);
  EXPECT_EQ(blist_get_count(vuirecents_get_data(recents)), 1);
  EXPECT_EQ(vuifavorites_get_count(favorites), 1);
  // The flags stay set, which is what lets a later save know that these lists are still to be
  // written.
  EXPECT_EQ(vuirecents_is_changed(recents), 1);
  EXPECT_EQ(vuifavorites_is_changed(favorites), 1);
  folders_.unblock_config();
  // The resize changes only the favourite, yet the visit reaches its file too: a save writes each
  // list that is still marked as changed.
  EXPECT_EQ(value_event(KPRT_EVENT_KSITES_RESIZED, k, 500), 200);
  EXPECT_TRUE(holds(read("recents.xml"), "ab*cd")) << read("recents.xml");
  EXPECT_TRUE(holds(read("favorites.xml"), "user_size = \"500\">\n\t\tab*cd"))
      << read("favorites.xml");
  EXPECT_EQ(vuirecents_is_changed(recents), 0);
  EXPECT_EQ(vuifavorites_is_changed(favorites), 0);
}

}  // namespace
