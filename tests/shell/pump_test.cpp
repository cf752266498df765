// The controller pump and the UI object registry driven by a scripted controller behind the
// binding table: it logs every call, hands out and counts argument pools, and fails on request.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "application.h"
#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "uiobject.h"

namespace {

// The fake stop answers with this code when it is called before the shutdown command was popped,
// and the drain-limit test looks for it in the fatal text.
constexpr int32_t kRefusedStop = 201005007;

// Report fills waiting from the script, the next-command slot takes from its front, and the pops
// count the pools. A test steers this by setting script, leave_delay or the fail fields and then
// reads calls.
struct cFake {
  // Entries are a stage name, followed for enter, report and pop by a space and a number, such as
  // "enter 25" or "pop 2201026". Tests compare them literally, so a change of wording here breaks
  // them.
  std::vector<std::string> calls;
  // The commands queued by the report of each event.
  std::function<std::vector<int32_t>(int32_t event_id)> script;
  std::deque<int32_t> waiting;
  int32_t leave_delay = -1;
  // The stage to fail ("enter", "report", "next", "pop", "leave", "stop") at its n-th call.
  std::string fail_stage;
  // Counted from zero: 0 fails the first call of the stage, 1 the second.
  int fail_at = 0;
  int32_t fail_code = 0;
  // Counts calls of a stage whether or not it is the one to fail. A launch already uses up the
  // first calls, so a test that injects a failure after Launch clears this map first.
  std::map<std::string, int> stage_count;
  int pools_made = 0;
  int pools_freed = 0;
  QStringList texts;
  // Gate for the fake stop. It stays set until fake is replaced, so a loop that launches again
  // needs a fresh cFake to have the gate closed.
  bool shutdown_popped = false;
  // Runs inside the pop, while the controller is still in its cycle. Tests use it to raise events
  // from there or to look at state at that moment.
  std::function<void(int32_t command_id)> on_pop;
};
// Global because the binding table holds plain function pointers: the lambdas stored in it cannot
// capture, so they need state they can reach by name.
cFake fake;

// The count goes up before the comparison, so n is the number of earlier calls. With fail_stage
// "next" and fail_at 1, the first call gives n = 0 and passes, the second gives n = 1 and fails.
// An empty fail_stage matches no stage.
bool Fails(const std::string& stage, kprt_result_code* code) {
  const int n = fake.stage_count[stage]++;
  if (stage != fake.fail_stage || n != fake.fail_at) return false;
  *code = fake.fail_code;
  return true;
}

// Logs first, so a failing report still shows in calls, but it then returns before the script runs
// and queues no commands.
int32_t Report(int32_t event_id, const void* record, kprt_result_code* code) {
  fake.calls.push_back("report " + std::to_string(event_id));
  if (Fails("report", code)) return 0;
  if (event_id == KPRT_EVENT_CONTROLLER_OPEN_LTK || event_id == KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY) {
    // The cast holds just for these two events, whose record carries a text. The size is in bytes
    // and a QChar is two bytes wide, hence the division by 2.
    const auto* text = static_cast<const kprt_event_text_record*>(record);
    // Unit for unit: the mark stays.
    fake.texts.append(QString(static_cast<const QChar*>(text->text.pointer), text->text.size / 2));
  }
  if (fake.script) {
    // Appended behind whatever is still waiting, so commands come out in the order in which they
    // were queued.
    for (int32_t id : fake.script(event_id)) fake.waiting.push_back(id);
  }
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}

// A failing pop returns before a pool is counted, so pools_made covers just the pools a caller
// really received and must free. Pool numbers start at 101; a command whose pop has no pool
// parameter passes null and leaves the count alone.
int32_t Pop(int32_t command_id, kprt_result_code* code, kprt_argument_pool* pool) {
  fake.calls.push_back("pop " + std::to_string(command_id));
  if (Fails("pop", code)) return 0;
  if (pool != nullptr) *pool = static_cast<kprt_argument_pool>(100 + ++fake.pools_made);
  if (command_id == KPRT_COMMAND_CONTROLLER_SHUTDOWN) fake.shutdown_popped = true;
  if (fake.on_pop) fake.on_pop(command_id);
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}

// Every event report and command pop of the interface, by its shape.
template <typename F>
struct cGeneric {};
// Reports are told from pops by the const record. The next specialisation would match a const
// record too, with R deduced as const, but this one is more specialised and wins.
template <typename R>
struct cGeneric<int32_t (*)(kprt_controller_handle, const R*, kprt_result_code*)> {
  static int32_t Call(kprt_controller_handle, const R* record, kprt_result_code* code) {
    // The id is read from the first four bytes of the record, so a record type that passes through
    // here must begin with its int32_t event id. The pops below read their command id the same
    // way.
    return Report(*reinterpret_cast<const int32_t*>(record), record, code);
  }
};
template <typename R>
struct cGeneric<int32_t (*)(kprt_controller_handle, R*, kprt_result_code*)> {
  static int32_t Call(kprt_controller_handle, R* record, kprt_result_code* code) {
    return Pop(*reinterpret_cast<const int32_t*>(record), code, nullptr);
  }
};
// The pop of a command that allocates arguments: the extra parameter receives the pool that the
// caller has to free.
template <typename R>
struct cGeneric<int32_t (*)(kprt_controller_handle, R*, kprt_result_code*, kprt_argument_pool*)> {
  static int32_t Call(kprt_controller_handle, R* record, kprt_result_code* code, kprt_argument_pool* pool) {
    return Pop(*reinterpret_cast<const int32_t*>(record), code, pool);
  }
};
template <typename F>
void FillGeneric(F* slot) {
  // A slot whose signature fits none of the three shapes selects the empty primary template, which
  // has no Call, and is left untouched for FillTable to set by hand.
  if constexpr (requires { &cGeneric<F>::Call; }) *slot = &cGeneric<F>::Call;
}

void FillTable(cKprtTable* table) {
#define KP_FILL(name) FillGeneric(&table->name);
  // Must run before the assignments below. The sync_leave slot has the same shape as a pop without
  // a pool, so this pass fills it as one, and its own lambda then has to replace that.
  KP_BINDING_ORDER(KP_FILL)
#undef KP_FILL
  table->kprt_library_initialize = [](const kprt_text_argument*) -> int32_t {
    fake.calls.push_back("initialize");
    return 1;
  };
  table->kprt_library_finalize = []() -> int32_t {
    fake.calls.push_back("finalize");
    return 1;
  };
  table->kprt_library_get_state = [](int32_t*, int32_t*, int32_t*) -> int32_t { return 1; };
  table->kprt_library_free_allocated_arguments = [](kprt_argument_pool) -> int32_t {
    fake.calls.push_back("free");
    // Counts without looking at which pool came back; the tests compare the totals.
    ++fake.pools_freed;
    return 1;
  };
  table->kprt_library_get_unfreed_arguments = [](int32_t* bytes, int32_t* pools, int32_t*) -> int32_t {
    *bytes = 0;
    *pools = fake.pools_made - fake.pools_freed;
    return 1;
  };
  // Does not go through Fails, so a test that wants a failing start replaces this slot instead.
  table->kprt_controller_start = [](kprt_controller_handle* handle, kprt_result_code* code) -> int32_t {
    fake.calls.push_back("start");
    *handle = 7;
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  };
  table->kprt_controller_sync_enter = [](kprt_controller_handle, int32_t elapsed, kprt_result_code* code) -> int32_t {
    fake.calls.push_back("enter " + std::to_string(elapsed));
    return Fails("enter", code) ? 0 : 1;
  };
  table->kprt_controller_get_next_command = [](kprt_controller_handle, int32_t* has, kprt_command_id* id,
                                               kprt_result_code* code) -> int32_t {
    // Logged and counted even when nothing is waiting. A cycle with two commands therefore shows
    // "next" three times, the last one finding the queue empty.
    fake.calls.push_back("next");
    if (Fails("next", code)) return 0;
    *has = fake.waiting.empty() ? 0 : 1;
    // The id is written only when a command is there; otherwise the caller's value stays as it
    // was.
    if (*has == 1) {
      *id = fake.waiting.front();
      fake.waiting.pop_front();
    }
    return 1;
  };
  table->kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code* code) -> int32_t {
    fake.calls.push_back("leave");
    if (Fails("leave", code)) return 0;
    *delay = fake.leave_delay;
    return 1;
  };
  table->kprt_controller_stop = [](kprt_controller_handle, kprt_result_code* code) -> int32_t {
    fake.calls.push_back("stop");
    // The injected failure is tried before the shutdown gate, so a test can make the stop fail
    // with its own code even after the shutdown command was popped.
    if (Fails("stop", code)) return 0;
    // The library accepts the stop only after its shutdown command was popped.
    if (!fake.shutdown_popped) {
      *code = kRefusedStop;
      return 0;
    }
    return 1;
  };
}

// Timers that fire only when a test says so, and a clock that moves only when a test moves it.
std::map<uint32_t, int32_t> timers;
std::map<uint32_t, plat::TimerProc> timer_procs;
// Starts at 1 and is not reset between tests, so an id is not handed out twice and 0 is never a
// live timer.
uint32_t next_timer_id = 1;
int64_t now_ns = 1'000'000'000;

// The first parameter is ignored and each call adds an entry. Arming again without killing the
// earlier timer leaves two entries, which the size checks in the tests catch.
uint32_t SetFakeTimer(uint32_t, int32_t ms, plat::TimerProc proc) {
  const uint32_t id = next_timer_id++;
  timers[id] = ms;
  timer_procs[id] = proc;
  return id;
}
// True only if the timer was still pending.
bool KillFakeTimer(uint32_t id) {
  timer_procs.erase(id);
  return timers.erase(id) == 1;
}
const plat::TimerSeam kTimerSeam{&SetFakeTimer, &KillFakeTimer};
int64_t FakeClock() { return now_ns; }
// Serves the tests directly and is also the controller's wait seam, so a wait in the shutdown
// moves the clock without real time passing. The product is taken in 64 bits: 3000 ms is
// 3,000,000,000 ns, which does not fit in an int32_t.
void Advance(int32_t ms) { now_ns += int64_t{ms} * 1'000'000; }

QStringList warnings;
// Joins caption and text with a bar, the same form in which FatalText builds the expected box.
void RecordWarning(const QString& caption, const QString& text) { warnings.append(caption + QLatin1Char('|') + text); }
int quits = 0;
void RecordQuit(int code) {
  EXPECT_EQ(code, 0);
  ++quits;
}

QString FatalText(int32_t status) {
  return QStringLiteral("Kestrin Player for Developers|Oops!\nKestrin Player for Developers has encountered an "
                        "internal error: code %1.\nPlease report it on https://example.org/kestrin/questions"
                        "\n\nThe application will terminate.\n")
      .arg(status);
}

class cPump : public testing::Test {
 protected:
  // Installs the seams before a controller exists. The clock and next_timer_id keep their values
  // from test to test, so tests compare time differences rather than absolute times.
  void SetUp() override {
    fake = cFake();
    timers.clear();
    timer_procs.clear();
    warnings.clear();
    quits = 0;
    plat::SetWarningSink(&RecordWarning);
    plat::SetQuitSeam(&RecordQuit);
    plat::SetTimerSeam(&kTimerSeam);
    plat::SetClockSeam(&FakeClock);
    SetBindingSeam(&FillTable);
    cController::SetWaitSeam(&Advance);
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
  }
  void TearDown() override {
    // A controller still running is let go quietly: the library answers the quit at once.
    fake.script = [](int32_t event_id) {
      return event_id == KPRT_EVENT_CONTROLLER_QUIT ? std::vector<int32_t>{KPRT_COMMAND_CONTROLLER_SHUTDOWN}
                                                    : std::vector<int32_t>{};
    };
    // An injected failure left in place could strike during the reset below and turn a quiet end
    // into a fatal one.
    fake.fail_stage.clear();
    // Must come before the seams are taken away: the controller may still call the library, the
    // clock and the timers while it is being destroyed.
    controller.reset();
    // A completed shutdown already leaves nothing bound, as the tests of the shutdown check, so
    // the unbinding is needed just for the other endings.
    if (BoundCount() > 0) Unbind();
    SetBindingSeam(nullptr);
    cController::SetWaitSeam(nullptr);
    plat::SetClockSeam(nullptr);
    plat::SetTimerSeam(nullptr);
    plat::SetQuitSeam(nullptr);
    plat::SetWarningSink(nullptr);
  }

  // Launches with the first cycle's commands; the log starts afresh after the launch.
  void Launch(std::vector<int32_t> first_commands = {}, int32_t delay = -1) {
    // The script stays installed after the launch and answers events other than the run with no
    // commands, until the test sets its own.
    fake.script = [first_commands](int32_t event_id) {
      return event_id == KPRT_EVENT_CONTROLLER_RUN ? first_commands : std::vector<int32_t>{};
    };
    fake.leave_delay = delay;
    controller = std::make_unique<cController>();
    ASSERT_TRUE(controller->Launch(QStringLiteral("/fake/binaries")));
    fake.calls.clear();
  }

  // Runs the one armed timer after its delay.
  void FireTimer() {
    // A fatal assertion ends only this helper, not the test that called it.
    ASSERT_EQ(timers.size(), 1u);
    // Copied out of the map, because the timer procedure may kill its own timer and erase the
    // entry.
    const auto [id, ms] = *timers.begin();
    // The clock moves first, so that the cycle started by the timer sees the full delay as
    // elapsed: a 7 ms timer gives "enter 7".
    Advance(ms);
    timer_procs[id](id);
  }

  std::vector<std::string> Reports() const {
    std::vector<std::string> reports;
    for (const std::string& call : fake.calls) {
      if (call.rfind("report", 0) == 0) reports.push_back(call);
    }
    return reports;
  }

  std::unique_ptr<cController> controller;
};

using Calls = std::vector<std::string>;

TEST_F(cPump, TheRunCycleOpensReportsPopsEveryCommandAndLeaves) {
  fake.script = [](int32_t event_id) {
    return event_id == KPRT_EVENT_CONTROLLER_RUN
               ? std::vector<int32_t>{KPRT_COMMAND_PASTILLE_OPEN, KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE}
               : std::vector<int32_t>{};
  };
  controller = std::make_unique<cController>();
  ASSERT_TRUE(controller->Launch(QStringLiteral("/fake/binaries")));
  // The first cycle passes -1 as elapsed time, as there was no earlier one. Opening the pastille
  // takes no pool; the language update does, and its "free" comes before the next command is asked
  // for.
  EXPECT_EQ(fake.calls, (Calls{"initialize", "start", "enter -1", "report 1101001", "next", "pop 2201026", "next",
                               "pop 2201002", "free", "next", "leave"}));
  EXPECT_EQ(fake.pools_made, 1);
  EXPECT_EQ(fake.pools_freed, 1);
  EXPECT_FALSE(controller->IsInsideCycle());
  EXPECT_EQ(controller->Registry().Objects().size(), 2u);
  EXPECT_NE(controller->Registry().Pastille(), nullptr);
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(cPump, TheDelayOfTheLibraryArmsTheTimer) {
  const struct {
    int32_t delay;
    size_t timers;
  } cases[] = {{-1, 0}, {0, 0}, {7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    timers.clear();
    Launch({}, c.delay);
    EXPECT_EQ(timers.size(), c.timers);
    EXPECT_EQ(controller->Delay(), c.timers == 0 ? 0 : c.delay);
    if (c.timers == 1) {
      EXPECT_EQ(timers.begin()->second, 7);
      FireTimer();
      EXPECT_EQ(fake.calls, (Calls{"enter 7", "report 1101002", "next", "leave"}));
    }
    // Destroyed and unbound by hand so that the next case launches from an unbound table.
    controller.reset();
    Unbind();
  }
}

TEST_F(cPump, EventsRaisedInsideACycleFollowOnePerTimerCycleInOrder) {
  Launch({KPRT_COMMAND_PASTILLE_OPEN}, 50);
  // The three events are raised while the show command is being popped. They must be accepted but
  // wait, since a cycle cannot be entered from within itself.
  fake.on_pop = [this](int32_t) {
    EXPECT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_SELECT_FAVORITES));
    EXPECT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_REPOSED));
    EXPECT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_SELECT_EXIT));
    EXPECT_TRUE(timers.empty());  // nothing is armed inside the cycle
  };
  fake.script = [](int32_t event_id) {
    return event_id == KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED ? std::vector<int32_t>{KPRT_COMMAND_PASTILLE_SHOW}
                                                                   : std::vector<int32_t>{};
  };
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED));
  fake.on_pop = nullptr;
  EXPECT_EQ(controller->QueuedEvents(), 3u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(timers.size(), 1u);
    // While events are queued the timer is armed with 10 ms, not the library's 50. Three short
    // timers report the three events, then the fourth runs a plain timer cycle after 50 ms.
    EXPECT_EQ(timers.begin()->second, i < 3 ? 10 : 50);
    FireTimer();
  }
  EXPECT_EQ(Reports(), (Calls{"report 1101028", "report 1101029", "report 1101026", "report 1101035", "report 1101002"}));
  // A cycle without commands logs four entries (enter, report, next, leave), so the fourth from
  // the end is the enter of the last cycle.
  EXPECT_EQ(fake.calls[fake.calls.size() - 4], "enter 50");
}

TEST_F(cPump, AnEventRaisedWhileIdleIsReportedInsideTheRaise) {
  Launch({KPRT_COMMAND_PASTILLE_OPEN});
  // The elapsed time handed to the library is measured from the previous cycle, here 25 ms.
  Advance(25);
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_SELECT_OPTIONS));
  EXPECT_EQ(fake.calls, (Calls{"enter 25", "report 1101033", "next", "leave"}));
  EXPECT_TRUE(timers.empty());
}

TEST_F(cPump, AStaleTimerIsIgnored) {
  Launch({}, 30);
  ASSERT_EQ(timers.size(), 1u);
  const uint32_t id = timers.begin()->first;
  // An id not handed out yet and the id 0 must both be ignored; neither may start a cycle or use
  // up the armed timer.
  controller->OnTimer(id + 1);
  controller->OnTimer(0);
  EXPECT_TRUE(fake.calls.empty());
  controller->OnTimer(id);
  EXPECT_EQ(Reports(), (Calls{"report 1101002"}));
}

TEST_F(cPump, AFailureAtAnyStageShowsOneBoxAndStopsEverything) {
  // The position is zero-based within the cycle: "next" at 1 fails after the first command was
  // handled, and "pop" at 1 fails on the second command. The script below queues two commands to
  // make both reachable.
  const struct {
    const char* stage;
    int at;
  } cases[] = {{"enter", 0}, {"report", 0}, {"next", 1}, {"pop", 0}, {"pop", 1}, {"leave", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.at));
    Launch({}, 40);
    // Without this the launch's own calls would count: "enter" would already stand at 1 and a
    // failure at position 0 would not happen.
    fake.stage_count.clear();
    fake.fail_stage = c.stage;
    fake.fail_at = c.at;
    fake.fail_code = 404002123;
    fake.script = [](int32_t) { return std::vector<int32_t>{KPRT_COMMAND_ERROR_SHOW, KPRT_COMMAND_ERROR_HIDE}; };
    FireTimer();
    EXPECT_EQ(controller->Status(), 404002123);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], FatalText(404002123));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(timers.empty());
    // From here on the log must not grow: after a fatal error, raising, shutting down and
    // destroying the controller make no further library call.
    const size_t calls = fake.calls.size();
    EXPECT_FALSE(controller->Raise(KPRT_EVENT_ERROR_CLOSE));
    EXPECT_FALSE(controller->Raise(KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT));
    EXPECT_FALSE(controller->Shutdown());
    controller.reset();
    EXPECT_EQ(fake.calls.size(), calls);  // not even the stop
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(warnings.size(), 1);
    Unbind();
    warnings.clear();
    quits = 0;
    fake = cFake();
  }
}

TEST_F(cPump, ACommandThatNoOneKnowsIsFatalWithCode200) {
  Launch({}, -1);
  // The code lies in the gap between 2201047 and 2201054, which belongs to no kind, so no object
  // can take the command.
  fake.script = [](int32_t) { return std::vector<int32_t>{2201048}; };
  EXPECT_FALSE(controller->Raise(KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT));
  EXPECT_EQ(controller->Status(), 200);
  EXPECT_EQ(warnings, QStringList{FatalText(200)});
  EXPECT_EQ(quits, 1);
}

TEST_F(cPump, TheLaunchFailsFatallyWhenTheControllerDoesNotStart) {
  controller = std::make_unique<cController>();
  // Fills the table as usual and then replaces the start. The replacement does not log, which is
  // why "initialize" is the sole entry expected below.
  SetBindingSeam([](cKprtTable* table) {
    FillTable(table);
    table->kprt_controller_start = [](kprt_controller_handle*, kprt_result_code* code) -> int32_t {
      *code = 201001005;
      return 0;
    };
  });
  EXPECT_FALSE(controller->Launch(QStringLiteral("/fake/binaries")));
  EXPECT_EQ(warnings, QStringList{FatalText(201001005)});
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(fake.calls, (Calls{"initialize"}));
}

TEST_F(cPump, ThePendingAddressWaitsForThePastilleAndCarriesOneMark) {
  Launch({}, -1);
  controller->SetPendingAddress(QStringLiteral("leaptokestrin:test*local"));
  EXPECT_TRUE(fake.calls.empty());  // the pastille is not up yet
  controller->OnReady();
  controller->OnReady();  // shown again: reported again, with the one mark
  controller->SetPendingAddress(QStringLiteral("leaptokestrin:other"));
  // U+FEFF, the byte order mark. It is put in front once; reporting the same address again must
  // not add a second one.
  const QString mark(QChar(0xFEFF));
  EXPECT_EQ(fake.texts, (QStringList{mark + QStringLiteral("leaptokestrin:test*local"),
                                     mark + QStringLiteral("leaptokestrin:test*local"),
                                     mark + QStringLiteral("leaptokestrin:other")}));
  EXPECT_EQ(Reports(), (Calls{"report 1101003", "report 1101003", "report 1101003"}));
  EXPECT_EQ(controller->PendingAddress(), mark + QStringLiteral("leaptokestrin:other"));

  fake.calls.clear();
  // Two characters are too short to be reported, three are enough.
  controller->OpenAddress(QStringLiteral("ab"));
  EXPECT_TRUE(fake.calls.empty());
  controller->OpenAddress(QStringLiteral("abc"));
  EXPECT_EQ(Reports(), (Calls{"report 1101004"}));
  EXPECT_EQ(fake.texts.last(), mark + QStringLiteral("abc"));
}

TEST_F(cPump, ShowingThePastilleReportsTheAddressOfTheCommandLine) {
  // Built by hand rather than through Launch, which would make a new controller and lose the
  // pending address.
  controller = std::make_unique<cController>();
  controller->SetPendingAddress(QStringLiteral("leaptokestrin:test*local"));
  fake.script = [](int32_t event_id) {
    return event_id == KPRT_EVENT_CONTROLLER_RUN ? std::vector<int32_t>{KPRT_COMMAND_PASTILLE_SHOW}
                                                 : std::vector<int32_t>{};
  };
  ASSERT_TRUE(controller->Launch(QStringLiteral("/fake/binaries")));
  // Shown inside the run cycle: the report follows in the next timer cycle.
  EXPECT_EQ(controller->QueuedEvents(), 1u);
  FireTimer();
  EXPECT_EQ(Reports(), (Calls{"report 1101001", "report 1101003"}));
}

struct cListener : KP::cControllerErrorListener {
  std::vector<std::pair<int32_t, int32_t>> told;
  void OnControllerError(int32_t operation, int32_t status) override { told.emplace_back(operation, status); }
};

// The first listener is added twice but told once, a null listener is ignored, and removing one
// that is already gone does no harm.
TEST_F(cPump, ErrorListenersAreToldOnceEachBeforeTheBox) {
  Launch({}, -1);
  cListener first, second, third;
  controller->AddErrorListener(&first);
  controller->AddErrorListener(&second);
  controller->AddErrorListener(&first);
  controller->AddErrorListener(nullptr);
  controller->AddErrorListener(&third);
  controller->RemoveErrorListener(&second);
  controller->RemoveErrorListener(&second);
  fake.fail_stage = "enter";
  fake.fail_code = 201002001;
  fake.stage_count.clear();
  controller->Raise(KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT);
  using Told = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(first.told, (Told{{0, 201002001}}));
  EXPECT_TRUE(second.told.empty());
  EXPECT_EQ(third.told, (Told{{0, 201002001}}));
}

// The library's own exit: the pastille's close and the shutdown command in one cycle.
TEST_F(cPump, AnExitChosenInTheLibraryStopsWithoutTheQuitEvent) {
  Launch({KPRT_COMMAND_PASTILLE_OPEN});
  fake.script = [](int32_t event_id) {
    return event_id == KPRT_EVENT_PASTILLE_SELECT_EXIT
               ? std::vector<int32_t>{KPRT_COMMAND_PASTILLE_CLOSE, KPRT_COMMAND_CONTROLLER_SHUTDOWN}
               : std::vector<int32_t>{};
  };
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_PASTILLE_SELECT_EXIT));
  EXPECT_EQ(quits, 1);
  // The library has already sent its shutdown command, so no quit event is reported any more and
  // the shutdown goes straight to stop and finalize.
  EXPECT_FALSE(controller->ReportQuit());
  fake.calls.clear();
  EXPECT_TRUE(controller->Shutdown());
  EXPECT_EQ(fake.calls, (Calls{"stop", "finalize"}));
  EXPECT_TRUE(controller->Registry().Objects().empty());
  EXPECT_EQ(BoundCount(), 0);
  EXPECT_TRUE(warnings.isEmpty());
}

// The loop ended for a reason of the shell's (an end signal): the quit event goes from the shutdown
// and the library answers some cycles later; the shutdown cycles until then.
TEST_F(cPump, AShutdownWithTheLibraryStillRunningCyclesUntilItsShutdownCommand) {
  const struct {
    int32_t delay;  // of the library, between the quit report and its last commands
    int cycles;
  } cases[] = {{-1, 3}, {25, 2}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    Launch({KPRT_COMMAND_PASTILLE_OPEN});
    int countdown = -1;
    const int cycles = c.cycles;
    fake.script = [&countdown, cycles](int32_t event_id) {
      if (event_id == KPRT_EVENT_CONTROLLER_QUIT) countdown = cycles;
      // With cycles = 2 the quit report sees 2 and the first timer report 1, both giving nothing;
      // the second timer report sees 0 and gets the two commands. The count is then -1 and later
      // events get nothing.
      if (countdown < 0 || countdown-- > 0) return std::vector<int32_t>{};
      return std::vector<int32_t>{KPRT_COMMAND_PASTILLE_CLOSE, KPRT_COMMAND_CONTROLLER_SHUTDOWN};
    };
    fake.leave_delay = c.delay;
    const int64_t before = now_ns;
    EXPECT_TRUE(controller->Shutdown());
    std::vector<std::string> expected{"report 1101007"};
    for (int i = 0; i < c.cycles; ++i) expected.push_back("report 1101002");
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(fake.calls.back(), "finalize");
    // A delay of -1 or 0 makes the shutdown wait 10 ms per cycle: three cycles take 30 ms, two
    // cycles at 25 ms take 50 ms, and an answer within the quit cycle takes no time.
    EXPECT_EQ(now_ns - before, int64_t{c.cycles} * (c.delay > 0 ? c.delay : 10) * 1'000'000);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(BoundCount(), 0);
    controller.reset();
    // Drops the script, which refers to this round's countdown, and closes the gate of the fake
    // stop again for the next round.
    fake = cFake();
  }
}

TEST_F(cPump, ALibraryThatNeverSendsItsShutdownCommandIsStoppedAfterTenSeconds) {
  Launch({KPRT_COMMAND_PASTILLE_OPEN});
  fake.leave_delay = 300;
  const int64_t before = now_ns;
  EXPECT_FALSE(controller->Shutdown());
  // The waits must add up to the limit exactly, so the last one has to be cut short when the limit
  // is not a multiple of 300 ms.
  EXPECT_EQ(now_ns - before, int64_t{kShutdownDrainLimitMs} * 1'000'000);
  // The stop is refused, and nothing follows it: the library is not finalized.
  EXPECT_EQ(fake.calls.back(), "stop");
  EXPECT_EQ(warnings, QStringList{FatalText(kRefusedStop)});
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(timers.empty());
}

// ---- The registry ----------------------------------------------------------------------------------

TEST(UIRegistry, EveryCodeBelongsToItsKindOrToNone) {
  std::map<int32_t, int> expected;
  const struct {
    int32_t first, last;
    int kind;
  } ranges[] = {{1101008, 1101008, 0},   {2201002, 2201005, 0},   {1101009, 1101011, 1},   {2201006, 2201012, 1},
                {1101041, 1101041, 2},   {2201041, 2201047, 2},   {1101043, 1101044, 3},   {2201059, 2201065, 3},
                {1101037, 1101038, 7},   {2201032, 2201036, 7},   {1101025, 1101025, 9},   {2201022, 2201025, 9},
                {1101042, 1101042, 10},  {2201054, 2201057, 10},  {1101012, 1101023, 11},  {2201013, 2201021, 11},
                {2201058, 2201058, 11},  {1101026, 1101036, 14},  {2201026, 2201031, 14}};
  // Spreads the ranges into single codes. The loops below also walk the gaps and both ends, so a
  // code such as 1101024, in no range, must give kUIKindNone.
  for (const auto& range : ranges) {
    for (int32_t code = range.first; code <= range.last; ++code) expected[code] = range.kind;
  }
  for (int32_t code = 1101000; code <= 1101045; ++code) {
    const auto found = expected.find(code);
    EXPECT_EQ(KP::UIKindOfCode(code), found == expected.end() ? KP::kUIKindNone : found->second) << code;
  }
  for (int32_t code = 2201000; code <= 2201066; ++code) {
    const auto found = expected.find(code);
    EXPECT_EQ(KP::UIKindOfCode(code), found == expected.end() ? KP::kUIKindNone : found->second) << code;
  }
}

TEST_F(cPump, CommandsMakeOneObjectPerKindInTheirOrderAndClearDeletesBackwards) {
  // Eleven commands for nine kinds: the pastille and the about window are each addressed twice and
  // must not get a second object.
  Launch({KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, KPRT_COMMAND_ERROR_UPDATE_LANGUAGE, KPRT_COMMAND_PASTILLE_OPEN,
          KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE, KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE, KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE,
          KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE,
          KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE, KPRT_COMMAND_ABOUT_SHOW});
  KP::cUIRegistry& registry = controller->Registry();
  std::vector<int> kinds;
  for (KP::cUIObject* object : registry.Objects()) kinds.push_back(object->Kind());
  EXPECT_EQ(kinds, (std::vector<int>{11, 9, 14, 0, 1, 7, 10, 3, 2}));
  EXPECT_EQ(registry.FindSiteContainer(), registry.Objects()[0]);
  EXPECT_EQ(registry.Find(KPRT_EVENT_PASTILLE_MOVED, false), registry.Pastille());
  // Nine language updates carry a pool each; the open and the show carry none.
  EXPECT_EQ(fake.pools_made, 9);
  EXPECT_EQ(fake.pools_freed, 9);

  // The source viewer's close event sits in the command column of its table.
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_VIEWSOURCE_CLOSE));
  EXPECT_EQ(Reports(), (Calls{"report 1101042"}));
  // Refused without making an object, as the unchanged size below shows.
  EXPECT_FALSE(registry.DispatchCommand(2201048));
  EXPECT_EQ(registry.Objects().size(), 9u);

  registry.Clear();
  EXPECT_TRUE(registry.Objects().empty());
  EXPECT_EQ(registry.Pastille(), nullptr);
  EXPECT_EQ(registry.FindSiteContainer(), nullptr);
}

TEST_F(cPump, AnEventForAWindowThatDoesNotExistIsFatal) {
  Launch({}, -1);
  EXPECT_FALSE(controller->Raise(KPRT_EVENT_ERROR_CLOSE));
  EXPECT_TRUE(controller->Registry().Objects().empty());  // events never make objects
  EXPECT_EQ(warnings, QStringList{FatalText(200)});
}

// A handler of the usual shape that fails for a reason of its own after its pop.
struct cFailingObject : KP::cUIObject {
  using KP::cUIObject::cUIObject;
  // Both ways out leave the pool to the holder, whose destructor runs on return. The first passes
  // on the library's code, the second sets a status of its own after a successful pop.
  static bool PopAndFail(cFailingObject* object) {
    kprt_access_update_language_record record{};
    record.command_id = KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE;
    kprt_result_code code = KPRT_RESULT_SUCCESS;
    KP::cArgumentsHolder holder;
    if (kprt_table.kprt_ui_access_command_update_language_pop(object->Controller()->Handle(), &record, &code,
                                                              holder.Pool()) == 0) {
      object->SetStatus(code);
      return false;
    }
    object->SetStatus(kStatusNoSiteMade);
    return false;
  }
  // A code with a row but no handlers counts as handled and gives true; a code without a row gives
  // false.
  bool Dispatch(int32_t code) override {
    static constexpr KP::UIHandlerRow<cFailingObject> kRows[] = {
        {KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE, &PopAndFail, nullptr},
        {KPRT_COMMAND_ACCESS_SHOW, nullptr, nullptr},
    };
    return KP::DispatchRows<cFailingObject>(kRows, this, code);
  }
};

TEST_F(cPump, AHandlerFailingAfterItsPopStillFreesThePool) {
  Launch({}, -1);
  // Made directly and not through the registry, so its Dispatch can be called without a cycle; its
  // status still reaches the controller.
  cFailingObject object(controller.get(), KP::kUIKindAccess);
  EXPECT_TRUE(object.Dispatch(KPRT_COMMAND_ACCESS_SHOW));  // a row without handlers
  EXPECT_FALSE(object.Dispatch(KPRT_COMMAND_ACCESS_HIDE));  // no row
  EXPECT_FALSE(object.Dispatch(KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE));
  EXPECT_EQ(controller->Status(), kStatusNoSiteMade);
  EXPECT_EQ(fake.pools_made, 1);
  EXPECT_EQ(fake.pools_freed, 1);
}

// A second start hands its link over as soon as it sees the pastille, which the first cycle shows:
// the first instance listens by then, so the link is taken rather than dropped.
TEST_F(cPump, TheStartListensForLinksBeforeTheFirstCycleShowsThePastille) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray runtime_before = qgetenv("XDG_RUNTIME_DIR");
  const QString folder_before = QDir::currentPath();
  // Set before the application is made, so that its lock and socket go to the temporary folder and
  // do not meet a player that is really running.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

  fake.script = [](int32_t event_id) {
    using Commands = std::vector<int32_t>;
    if (event_id == KPRT_EVENT_CONTROLLER_RUN) return Commands{KPRT_COMMAND_PASTILLE_OPEN, KPRT_COMMAND_PASTILLE_SHOW};
    if (event_id == KPRT_EVENT_CONTROLLER_QUIT) return Commands{KPRT_COMMAND_CONTROLLER_SHUTDOWN};
    return Commands{};
  };
  int shows = 0;
  bool listening_at_show = false;
  {
    const char* argv[] = {"KestrinPlayer", nullptr};
    cApplication application(1, argv);
    ASSERT_FALSE(application.IsSecondInstance());
    // Looks at the server at the moment the show command is popped; a check after Start would also
    // pass if listening began too late.
    fake.on_pop = [&](int32_t command_id) {
      if (command_id != KPRT_COMMAND_PASTILLE_SHOW) return;
      ++shows;
      listening_at_show = application.HandOverServer().IsListening();
    };
    application.Start();
    // The hook refers to the application, so it is removed before the application is destroyed at
    // the end of this block.
    fake.on_pop = nullptr;
  }
  QDir::setCurrent(folder_before);
  qputenv("XDG_RUNTIME_DIR", runtime_before);
  // Proves that the hook ran, so that the flag below speaks about a real show.
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(listening_at_show);
}

}  // namespace
