// The runtime library as the shell meets it: loaded by path with dlopen, its 107 functions bound by
// name through the interface header's types, driven in cycles from one thread. Nothing of the
// library is linked into this program.
#include "host_fixture.h"

namespace {

using namespace kprt_host;

// ---- Exports ------------------------------------------------------------------------------------------

TEST(HostSymbols, TheLibraryDefinesExactlyTheInterface) {
  // The -D option reads the dynamic symbol table, which is what dlsym searches, and --defined-only
  // drops the symbols the library merely imports from others.
  const std::string command = std::string("nm -D --defined-only ") + KPRT_LIBRARY_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    // Each width is one below its buffer (63 of 64, 7 of 8, 399 of 400) to leave room for the
    // terminating zero. A line that does not split into address, type and name is skipped.
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) defined.insert(name);
  }
  // pclose gives the exit status of the command, so an nm that could not read the library stops
  // the test here instead of showing up below as a long set difference.
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected;
  for (const export_name& e : interface_exports) expected.insert(e.name);
  // Comparing whole sets fails in both directions: for an interface function that is missing and
  // for an internal symbol that has become visible.
  EXPECT_EQ(defined, expected);
}

// ---- Life cycle -----------------------------------------------------------------------------------

TEST_F(Host, AWrongIdentifierIsRefused) {
  std::string good = KPRT_BUILD_IDENTIFIER;
  std::string last = good;
  // Index 8 is the ninth and last character. Flipping its lowest bit turns a '4' into a '5', for
  // instance, and leaves the first eight intact, so a comparison that stopped early would accept
  // it.
  last[8] = static_cast<char>(last[8] ^ 1);
  const std::string ten = good + "0";
  // One case each for a length one too short, one too long, the right length with a different last
  // character, and the right length with no data behind it.
  const kprt_text_argument wrong[] = {
      identifier(good.c_str(), 8), identifier(ten.c_str(), 10), identifier(last.c_str(), 9),
      identifier(nullptr, 9)};
  for (const kprt_text_argument& id : wrong) {
    EXPECT_EQ(lib_.kprt_library_initialize(&id), 0);
    // A refused identifier leaves the library in the initializing state, not back at unknown and
    // not initialized, which is why the finalize that follows is refused too.
    expect_state(KPRT_LIBRARY_STATE_INITIALIZING, KPRT_INITIALIZE_CODE_BAD_IDENTIFIER,
                 KPRT_FINALIZE_CODE_SUCCESS);
    EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  }
  EXPECT_EQ(lib_.kprt_library_initialize(nullptr), 0);
  // The refusals are not lasting: after five of them the right identifier is still accepted by the
  // same loaded library, and it replaces the bad-identifier code with success.
  initialize();
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
}

TEST_F(Host, LifeCycleTwiceAndAcrossReloading) {
  // Before the first initialize both finalize and the freeing of pool 0 answer 0. The same two
  // calls are repeated after finalize below and must answer 0 again.
  EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 0);
  initialize();
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  const kprt_text_argument id = identifier(KPRT_BUILD_IDENTIFIER, KPRT_BUILD_IDENTIFIER_LENGTH);
  // A second initialize is refused even with the right identifier. The state and code read
  // afterwards still show the first call's success, so this refusal records nothing, unlike that
  // of a wrong identifier.
  EXPECT_EQ(lib_.kprt_library_initialize(&id), 0);
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  // While the library is initialized, freeing pool 0 counts as a success, but an id that no pop
  // handed out is refused.
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 1);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0x12345678), 0);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  expect_state(KPRT_LIBRARY_STATE_FINALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  EXPECT_EQ(lib_.kprt_library_finalize(), 0);
  EXPECT_EQ(lib_.kprt_library_free_allocated_arguments(0), 0);
  // A finalized library can be initialized again without being unloaded.
  initialize();
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  unload();
  // Everything after this goes through the reloaded library's functions, so a failed load has to
  // end the test here.
  ASSERT_TRUE(load());
  initialize();
  // Starting and stopping a controller shows that the reloaded library does real work and does not
  // merely answer its state calls.
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 1);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
}

TEST_F(Host, StateAndUnfreedFiguresFollowTheirPointerRules) {
  // The 7s are marks that no expected answer uses: an output that still holds 7 was not written.
  int32_t a = 7, b = 7, c = 7;
  EXPECT_EQ(lib_.kprt_library_get_state(nullptr, &b, &c), 0);
  // The outputs are filled in order up to the first null pointer: here the state is written
  // although the call answers 0, and with only the last pointer null the first two are.
  EXPECT_EQ(lib_.kprt_library_get_state(&a, nullptr, &c), 0);
  EXPECT_EQ(a, KPRT_LIBRARY_STATE_UNKNOWN);
  a = 7;
  EXPECT_EQ(lib_.kprt_library_get_state(&a, &b, nullptr), 0);
  EXPECT_EQ(a, KPRT_LIBRARY_STATE_UNKNOWN);
  EXPECT_EQ(b, KPRT_INITIALIZE_CODE_UNKNOWN);

  int32_t bytes = 7, pools = 7, code = 7;
  // Without a code pointer the call can give no reason, but it still sets both figures to 0.
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, nullptr), 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(pools, 0);
  bytes = 7;
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, nullptr, &code), 0);
  EXPECT_EQ(bytes, 0);
  // A missing pointer is reported ahead of the library's state: nothing is initialized yet, and
  // still the code is the one for no output. With every pointer present, the next call gives the
  // not-initialized code.
  EXPECT_EQ(code, KPRT_UNFREED_CODE_NO_OUTPUT);
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, &code), 0);
  EXPECT_EQ(code, KPRT_UNFREED_CODE_NOT_INITIALIZED);
  initialize();
  EXPECT_EQ(lib_.kprt_library_get_unfreed_arguments(&bytes, &pools, &code), 1);
  // 200 is the success code, as in the controller calls.
  EXPECT_EQ(code, 200);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(pools, 0);
}

TEST_F(Host, FinalizeFromAnotherThreadIsRefusedAndALiveControllerIsEnded) {
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  // This opens a cycle and leaves it open, the state in which kprt_controller_stop answers
  // 201005006.
  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 1);
  int32_t answer = -1;
  // The join comes before answer is read, so the two threads never touch it at the same time.
  // Finalize belongs to the thread that initialized the library.
  std::thread([&] { answer = lib_.kprt_library_finalize(); }).join();
  EXPECT_EQ(answer, 0);
  // The refused finalize must leave no trace: the state is still initialized and the finalize code
  // still success.
  expect_state(KPRT_LIBRARY_STATE_INITIALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  // The cycle is open, so the controller cannot be stopped: finalize ends it.
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  expect_state(KPRT_LIBRARY_STATE_FINALIZED, KPRT_INITIALIZE_CODE_SUCCESS,
               KPRT_FINALIZE_CODE_SUCCESS);
  initialize();
  int32_t has = 0;
  kprt_command_id id = 0;
  // The handle from before the finalize names no controller in the newly initialized library, so
  // the code is the one for an unknown handle, not the one for a missing cycle.
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 0);
  EXPECT_EQ(code, 201003004);
}

// ---- One table over every report and pop ----------------------------------------------------------

TEST_F(Host, EveryReportAndPopRefusesWhatOnlyTheFrameCanSee) {
  const std::vector<generic_export> exports = generic_exports();
  // The other ten of the 107 functions are the five library calls and the five controller calls
  // start, stop, sync_enter, sync_leave and get_next_command, which have their own tests. A new
  // report or pop changes this number.
  ASSERT_EQ(exports.size(), 97u);
  alignas(16) unsigned char record[1024];

  // kind: 1 report, 2 pop. nnn by case: null record, context refused.
  const auto check = [&](const char* situation, kprt_controller_handle handle, bool null_record,
                         bool second_thread) {
    for (const generic_export& g : exports) {
      const export_name& e = find_export(g.name);
      // The record gets the right event or command id and junk in every other byte. The expected
      // code therefore has to be decided before the rest of the record is used.
      std::memset(record, 0x5a, sizeof(record));
      const int32_t id = expected_id_of(g.name);
      std::memcpy(record, &id, sizeof(id));
      kprt_result_code code = 0;
      // The pool starts at a non-zero value so that the check for 0 further down proves that the
      // refused pop wrote it.
      kprt_argument_pool pool = 77;
      int32_t answer = -1;
      auto call = [&] {
        answer = g.call(lib_, handle, null_record ? nullptr : record, &code, &pool);
      };
      if (second_thread) {
        // Joining at once keeps the calls one after another and makes answer, code and pool
        // readable here.
        std::thread(call).join();
      } else {
        call();
      }
      // Reports and pops number the refused context differently: for the run report the code is
      // 201101005, for the shutdown pop 201201004. A null record is 001 for both.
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

  // No controller can exist yet, so whatever number is passed as the handle must be refused.
  check("before initialize", 0x01000001, false, false);
  initialize();
  const kprt_controller_handle live = start();
  kprt_controller_handle stopped = start();
  kprt_result_code code = 0;
  // The stop must succeed, or the handle would still name a live controller and the stopped-handle
  // case would test nothing.
  ASSERT_EQ(lib_.kprt_controller_stop(stopped, &code), 1);
  // The null-record case needs a live handle on the right thread. With a bad one the context could
  // be what is refused, and the code would not show which check answered.
  check("null record", live, true, false);
  check("handle 0", 0, false, false);
  check("random handle", 0x7f3a9c11, false, false);
  check("stopped handle", stopped, false, false);
  // The handle is good here, so the thread alone is the reason for the refusal.
  check("second thread", live, false, true);

  // Nothing changed: the live controller runs its first cycle.
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  bool shutdown = false;
  // The first cycle goes through and asks for no further one (-1). Had one of the refused calls
  // opened a cycle or taken the event, the run would be refused now.
  EXPECT_EQ(cycle(live, -1, [&] { return run(live, &g.record); }, &shutdown), -1);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  // Finalize has ended the live controller, so its handle now gets the same context code as one
  // that never existed.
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
  // sync_enter has no output besides the code to check, and its numbering starts with this refusal
  // at 001. The other four controller calls have it at 003.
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
  // With no place for a code, the answer 0 is the only sign of the refusal, and the null pointer
  // must not be written through.
  EXPECT_EQ(lib_.kprt_controller_start(&handle, nullptr), 0);
  const kprt_controller_handle live = start();
  EXPECT_EQ(lib_.kprt_controller_sync_enter(live, -1, nullptr), 0);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(live, nullptr, &id, &code), 0);
  EXPECT_EQ(code, 201003001);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(live, &has, nullptr, &code), 0);
  EXPECT_EQ(code, 201003001);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(live, nullptr, &code), 0);
  EXPECT_EQ(code, 201004001);
  // This call must not stop the controller: the checks below go on using the handle, and the last
  // one stops it with success.
  EXPECT_EQ(lib_.kprt_controller_stop(live, nullptr), 0);
  // Handles that name no controller.
  for (const kprt_controller_handle bad : {0u, 0x7f3a9c11u}) {
    // An unknown handle is 002 for sync_enter and 004 for the other three calls, one below the
    // code each gives for the wrong thread.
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
  // A controller that has run no cycle can be stopped at once. After its first cycle that is no
  // longer so, as the end of this test shows.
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
  // The value -1 marks the first cycle and is the lowest one allowed. The refusal opens nothing,
  // so the sync_enter that follows with -1 succeeds.
  EXPECT_EQ(lib_.kprt_controller_sync_enter(handle, -2, &code), 0);
  EXPECT_EQ(code, 201002004);

  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 1);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 0);
  // The cycle is open but no event has been reported, so there are no commands to read and no way
  // to leave, and an open cycle also bars the stop.
  EXPECT_EQ(code, 201003007);
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 0);
  EXPECT_EQ(code, 201004007);
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 0);
  EXPECT_EQ(code, 201005006);
  // A record of another event.
  gui foreign = shell_gui(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  // A record whose event id does not match the function is refused with 002, and the cycle stays
  // open for the right one.
  EXPECT_EQ(run(handle, &foreign.record), 201101002);
  EXPECT_EQ(run(handle, &g.record), 200);
  // A cycle takes one event. The second report is refused although its record is the one just
  // accepted.
  EXPECT_EQ(run(handle, &g.record), 201101007);
  // Leaving before the final none.
  EXPECT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 0);
  EXPECT_EQ(code, 201004008);
  // The run's commands, then none.
  EXPECT_GT(drain(handle), 0);
  EXPECT_EQ(lib_.kprt_controller_get_next_command(handle, &has, &id, &code), 1);
  // An empty queue is a success with has at 0 and the id for none, not a refusal.
  EXPECT_EQ(has, 0);
  EXPECT_EQ(id, KPRT_COMMAND_NONE);
  kprt_command_record shutdown_record{};
  // get_next_command has just answered none, so there is no command for a pop to fetch, and the
  // refusal leaves sync_leave possible.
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
  // No cycle is open, yet the stop is refused with a code of its own: this controller has begun
  // its run and has not given the shutdown command.
  EXPECT_EQ(lib_.kprt_controller_stop(handle, &code), 0);
  EXPECT_EQ(code, 201005007);
}

TEST_F(Host, AFirstCycleWithoutTheRunEventLocksTheController) {
  initialize();
  const kprt_controller_handle handle = start();
  kprt_result_code code = 0;
  gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  // The cycle is entered with 0 where a first cycle takes -1. sync_enter accepts that, but the run
  // event is then refused with 010, and a further sync_enter with the proper -1 answers 005, so
  // the handle can no longer be brought into a run.
  ASSERT_EQ(lib_.kprt_controller_sync_enter(handle, 0, &code), 1);
  EXPECT_EQ(run(handle, &g.record), 201101010);
  EXPECT_EQ(lib_.kprt_controller_sync_enter(handle, -1, &code), 0);
  EXPECT_EQ(code, 201002005);
}

// ---- GUI information ------------------------------------------------------------------------------

struct gui_case {
  const char* what;
  // Spoils one thing in an otherwise valid set of GUI information. The lambdas capture nothing,
  // which lets them convert to a plain function pointer in a constant table.
  void (*damage)(Host::gui*);
  int run_nnn;
  // One below run_nnn in every row, because the run event has the extra refusal 010 for a cycle
  // that was not entered with -1.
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
    // Each case starts from fresh information, so the damages do not add up and the code can be
    // tied to one of them.
    gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
    c.damage(&g);
    // For the case "no screen" this is 201101000 + 13 = 201101013. The change event further down
    // gives 201105012 for the same damage.
    EXPECT_EQ(run(handle, &g.record), 201101000 + c.run_nnn) << c.what;
  }
  gui wide = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
  // 2^32 + 1 is 4294967297, whose low 32 bits are 1. The run therefore sees one screen and one
  // placement, where the full number would fail as the 11 screens do.
  wide.record.screen_count = (1ull << 32) + 1;
  wide.record.placement_mode_count = (1ull << 32) + 1;
  EXPECT_EQ(run(handle, &wide.record), 200);
  int32_t delay = 0;
  // The accepted run has queued commands, which must be read to the end before sync_leave will
  // answer 1.
  EXPECT_GT(drain(handle), 0);
  ASSERT_EQ(lib_.kprt_controller_sync_leave(handle, &delay, &code), 1);

  // The change event needs a cycle after the first, entered with an elapsed time instead of -1.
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
  // The accepted report was this cycle's one event, so the same record is now refused with 007.
  EXPECT_EQ(change(handle, &two.record), 201105007);
}

}  // namespace

// ---- The about, access and error windows ---------------------------------------------------------------

TEST_F(Host, TheDialogEventsAreRefusedWhileTheirWindowIsHidden) {
  initialize();
  // The controller of the first pass is not stopped, so the second pass starts another beside it
  // in the same initialized library.
  for (const int32_t encoding : {KPRT_STRING_ENCODING_UTF16LE, KPRT_STRING_ENCODING_UTF8}) {
    encoding_ = encoding;
    const kprt_controller_handle handle = start();
    gui g = shell_gui(KPRT_EVENT_CONTROLLER_RUN);
    g.record.string_encoding = encoding;
    bool shutdown = false;
    popped_.clear();
    EXPECT_EQ(cycle(handle, -1, [&] { return run(handle, &g.record); }, &shutdown), -1);
    const size_t run_commands = popped_.size();
    const std::string utf8 = "ab*cd";
    // The UTF-16 text begins with its byte-order mark and its length is given in bytes: six units
    // make 12, against 5 for the UTF-8 text.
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
      // A std::function, because each lambda captures the handle and its own record. The records
      // are declared before the table and outlive the calls.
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
                        // The typed text is a valid address in the right encoding and the cycle is
                        // open, so the hidden window is the one thing left to refuse.
                        EXPECT_EQ(code, r.expected);
                        return timeout(handle);
                      },
                      &shutdown),
                -1);
    }
    // Nothing past the run's own commands.
    EXPECT_EQ(popped_.size(), run_commands);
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
    // rfind with position 0 finds the prefix at the very start of the name or not at all.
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
      // The record is all zeros apart from its id, which is enough here because each expected
      // refusal concerns the id, the cycle or the queue.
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
    // The exit report needs a different stranger, since the exit's own record would be the right
    // one for it.
    return name == "kprt_ui_pastille_event_select_exit_report" ? KPRT_EVENT_PASTILLE_SELECT_OPTIONS
                                                               : KPRT_EVENT_PASTILLE_SELECT_EXIT;
  };
  // With no cycle open, a report answers 006 and a pop 005, even though the id in the record is
  // right.
  refused("between cycles", 1, own_id, 6);
  refused("between cycles", 2, own_id, 5);
  cycle(handle, 10,
        [&] {
          // The order in this cycle matters. The cases before the time-out need a cycle without an
          // event, and those after it need one whose event is taken.
          refused("another event's record", 1, other_id, 2);
          refused("nothing reported yet", 2, own_id, 6);
          // The time-out's code is kept and handed back at the end, so that cycle() judges the
          // accepted event and not the refusals around it.
          const int32_t code = timeout(handle);
          refused("an event already reported", 1, own_id, 7);
          // The event has been reported, but get_next_command has not yet announced a command, so
          // there is nothing a pop could match.
          refused("nothing announced", 2, own_id, 7);
          return code;
        },
        &shutdown);
  EXPECT_FALSE(shutdown);
}
