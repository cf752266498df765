// Start-up of the player as a program: exec to the hand-over socket listening, against a bare Qt
// program that makes its application and one hidden widget; and a second start, exec to exit,
// against a program linked to the same Qt libraries that returns from main at once. Each iteration
// runs the program once in a private runtime folder; the time is measured by hand around it. The
// first-picture case adds the headless host's first cycle on the player's own library to its peer.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_exports.h"
#include "kprt-build-id.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

#ifdef KP_PLAYER_PROGRAM
const char* const kPlayer = KP_PLAYER_PROGRAM;
const char* const kPeerWidget = KP_PEER_WIDGET_PROGRAM;
const char* const kPeerEmpty = KP_PEER_EMPTY_PROGRAM;
const char* const kPeerTranslucent = KP_PEER_TRANSLUCENT_PROGRAM;
const char* const kPlayerLibrary = KP_PLAYER_LIBRARY;
#else
const char* const kPlayer = nullptr;
const char* const kPeerWidget = nullptr;
const char* const kPeerEmpty = nullptr;
const char* const kPeerTranslucent = nullptr;
const char* const kPlayerLibrary = nullptr;
#endif

// A private runtime folder and the environment the programs get.
struct cFolder {
  std::string path;
  std::vector<std::string> variables;
  std::vector<char*> environment;

  // platform: the Qt platform the programs run on.
  explicit cFolder(const char* platform = "offscreen") {
    char pattern[] = "/tmp/kp-bench-start-XXXXXX";
    path = mkdtemp(pattern);
    chmod(path.c_str(), 0700);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (variable.rfind("XDG_RUNTIME_DIR=", 0) == 0 || variable.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
          variable.rfind("KESTRIN_SHELL_NONINTERACTIVE=", 0) == 0) {
        continue;
      }
      variables.push_back(variable);
    }
    variables.push_back("XDG_RUNTIME_DIR=" + path);
    variables.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    variables.push_back("KESTRIN_SHELL_NONINTERACTIVE=1");
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
  }
  ~cFolder() {
    std::string command = "rm -rf '" + path + "'";
    [[maybe_unused]] int status = std::system(command.c_str());
  }
  std::string File(const char* name) const { return path + "/" + name; }
  // One more variable for the programs.
  void Add(const std::string& variable) {
    variables.push_back(variable);
    environment.clear();
    for (std::string& each : variables) environment.push_back(each.data());
    environment.push_back(nullptr);
  }
};

pid_t Spawn(const char* program, std::vector<const char*> arguments, cFolder& folder) {
  arguments.insert(arguments.begin(), program);
  arguments.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(arguments.data()),
                  folder.environment.data()) != 0) {
    return -1;
  }
  return pid;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Runs the program until the file appears; the seconds from spawn to then, or -1.
double TimeUntilFile(const char* program, std::vector<const char*> arguments, cFolder& folder,
                     const std::string& file) {
  unlink(file.c_str());
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn(program, arguments, folder);
  if (pid < 0) return -1;
  double seconds = -1;
  for (;;) {
    if (Exists(file)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return Exists(file) ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
    usleep(100);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds;
}

// Runs the program to its end; the seconds it took, or -1.
double TimeToExit(const char* program, cFolder& folder) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn(program, {}, folder);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double seconds) {
  if (seconds < 0) {
    state.SkipWithError("the program did not run as expected");
    return;
  }
  state.SetIterationTime(seconds);
}

void BM_PlayerStartToListening(benchmark::State& state) {
  if (kPlayer == nullptr) return state.SkipWithError("the player is not built");
  cFolder folder;
  const std::string socket = folder.File("KestrinPlayerWndClass.sock");
  for (auto _ : state) Report(state, TimeUntilFile(kPlayer, {}, folder, socket));
}
BENCHMARK(BM_PlayerStartToListening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PeerWidgetStart(benchmark::State& state) {
  if (kPeerWidget == nullptr) return state.SkipWithError("the peer is not built");
  cFolder folder;
  const std::string ready = folder.File("ready");
  for (auto _ : state) Report(state, TimeUntilFile(kPeerWidget, {ready.c_str()}, folder, ready));
}
BENCHMARK(BM_PeerWidgetStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlayerSecondStart(benchmark::State& state) {
  if (kPlayer == nullptr) return state.SkipWithError("the player is not built");
  cFolder folder;
  // This process holds the first instance's lock.
  const int lock = open(folder.File("KestrinPlayerWndClass.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return state.SkipWithError("no lock");
  for (auto _ : state) Report(state, TimeToExit(kPlayer, folder));
  close(lock);
}
BENCHMARK(BM_PlayerSecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PeerEmptyStart(benchmark::State& state) {
  if (kPeerEmpty == nullptr) return state.SkipWithError("the peer is not built");
  cFolder folder;
  for (auto _ : state) Report(state, TimeToExit(kPeerEmpty, folder));
}
BENCHMARK(BM_PeerEmptyStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// The player and its peer run in turn, so that both meet the same load of the machine; the
// counters give the medians and their ratio. Each of the two budgets is a ratio to the peer.
void BM_StartRatios(benchmark::State& state) {
  if (kPlayer == nullptr) return state.SkipWithError("the player is not built");
  cFolder folder;
  const std::string socket = folder.File("KestrinPlayerWndClass.sock");
  const std::string ready = folder.File("ready");
  std::vector<double> player, peer, second, empty;
  for (auto _ : state) {
    player.push_back(TimeUntilFile(kPlayer, {}, folder, socket));
    peer.push_back(TimeUntilFile(kPeerWidget, {ready.c_str()}, folder, ready));
  }
  const int lock = open(folder.File("KestrinPlayerWndClass.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return state.SkipWithError("no lock");
  for (int64_t i = 0; i < state.iterations(); ++i) {
    second.push_back(TimeToExit(kPlayer, folder));
    empty.push_back(TimeToExit(kPeerEmpty, folder));
  }
  close(lock);
  const double start_ms = Median(player) * 1000, peer_ms = Median(peer) * 1000;
  const double second_ms = Median(second) * 1000, empty_ms = Median(empty) * 1000;
  state.counters["start_ms"] = start_ms;
  state.counters["peer_widget_ms"] = peer_ms;
  state.counters["start_ratio"] = start_ms / peer_ms;
  state.counters["start_budget_ms"] = 1.2 * peer_ms + 10;
  state.counters["second_ms"] = second_ms;
  state.counters["peer_empty_ms"] = empty_ms;
  state.counters["second_ratio"] = second_ms / empty_ms;
}
BENCHMARK(BM_StartRatios)->Unit(benchmark::kMillisecond)->Iterations(25);

// The headless host's first cycle, as the player runs it at its start: the library freshly loaded
// from the player's own folder and initialized, a controller started, then timed: sync_enter, the
// run event, every command popped through its export, sync_leave. The folders are the player's
// (its folder for the outputs, its "binaries" folder for the resources), so the cycle meets the
// resource folder as the player's start does: a library just loaded has verified no font pack yet,
// so its font check digests the whole pack, as every start of the player does. The seconds, or -1.
double HostFirstCycle() {
  const std::string library = kPlayerLibrary;
  const std::string binaries = library.substr(0, library.rfind('/'));
  const std::string folder = binaries.substr(0, binaries.rfind('/'));
  if (setenv("KESTRIN_RESDIR", binaries.c_str(), 1) != 0 || setenv("KESTRIN_OUTDIR", folder.c_str(), 1) != 0) {
    return -1;
  }
  void* module = dlopen(kPlayerLibrary, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return -1;
  kprt_host::api api{};
#define KP_BENCH_BIND(name, parameters) api.name = reinterpret_cast<name##_fn>(dlsym(module, #name));
  KPRT_EXPORT_TABLE(KP_BENCH_BIND)
#undef KP_BENCH_BIND
  // The screen of the offscreen platform the player runs on, and the player's placements.
  static const kprt_screen screen{800, 600, 0, 1000};
  static const int32_t placements[] = {KPRT_PLACEMENT_DEFAULT, KPRT_PLACEMENT_POINTER};
  const kprt_gui_information gui{KPRT_EVENT_CONTROLLER_RUN, KPRT_GUI_MODE_0, 1, &screen, 1,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_MASK_FORMAT_1,
                                 KPRT_STRING_ENCODING_UTF16LE, KPRT_SECOND_MODE_0, 2, placements,
                                 KPRT_PLACEMENT_DEFAULT, 1};
  const kprt_text_argument identifier{KPRT_BUILD_IDENTIFIER_LENGTH, KPRT_BUILD_IDENTIFIER};
  double seconds = -1;
  if (api.kprt_library_initialize(&identifier) == 1) {
    kprt_controller_handle handle = 0;
    kprt_result_code code = 0;
    int32_t has = 0, delay = 0;
    kprt_command_id id = 0;
    if (api.kprt_controller_start(&handle, &code) == 1) {
      const Clock::time_point start = Clock::now();
      bool ran = api.kprt_controller_sync_enter(handle, -1, &code) == 1 &&
                 api.kprt_controller_event_run_report(handle, &gui, &code) == 1;
      while (ran && api.kprt_controller_get_next_command(handle, &has, &id, &code) == 1 && has != 0) {
        ran = kprt_host::pop_through_export(api, handle, id, [](const void*) {}, &code);
      }
      ran = ran && api.kprt_controller_sync_leave(handle, &delay, &code) == 1;
      if (ran) seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    api.kprt_library_finalize();
  }
  dlclose(module);
  return seconds;
}

double Minimum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

// The player's start to the pastille's first picture pushed (the shell's hook makes the mark file),
// against the sum of a bare Qt program's start to the first paint of one translucent frameless
// widget and the headless host's first cycle on the player's library; the three run in turn in each
// iteration, so that they meet the same load of the machine. The ratios are taken from the medians
// and from the minima of the iterations.
void BM_FirstPictureRatio(benchmark::State& state) {
  if (kPlayer == nullptr || kPeerTranslucent == nullptr) return state.SkipWithError("not built");
  cFolder folder;
  const std::string mark = folder.File("first-picture");
  folder.Add("KESTRIN_SHELL_FIRST_PICTURE_MARK=" + mark);
  std::vector<double> player, peer, host;
  for (auto _ : state) {
    player.push_back(TimeUntilFile(kPlayer, {}, folder, mark));
    peer.push_back(TimeUntilFile(kPeerTranslucent, {mark.c_str()}, folder, mark));
    host.push_back(HostFirstCycle());
  }
  if (Minimum(player) < 0 || Minimum(peer) < 0) return state.SkipWithError("a program did not mark");
  if (Minimum(host) < 0) return state.SkipWithError("the host's first cycle failed");
  state.counters["first_picture_ms"] = Median(player) * 1000;
  state.counters["peer_translucent_ms"] = Median(peer) * 1000;
  state.counters["host_first_cycle_ms"] = Median(host) * 1000;
  state.counters["first_picture_ratio"] = Median(player) / (Median(peer) + Median(host));
  state.counters["first_picture_min_ratio"] = Minimum(player) / (Minimum(peer) + Minimum(host));
}
BENCHMARK(BM_FirstPictureRatio)->Unit(benchmark::kMillisecond)->Iterations(15);

// The same start on the X server of DISPLAY (under Xvfb): the player until the pastille's first
// picture, against the bare program until its tool window's first paint, the peer under the heap
// settings that the player's main makes (given to the C library through its tunables). The ratio
// is peer / player, from the minima and from the medians.
void BM_FirstWindowOnDisplay(benchmark::State& state) {
  if (kPlayer == nullptr || kPeerTranslucent == nullptr) return state.SkipWithError("not built");
  if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("no DISPLAY");
  cFolder folder("xcb");
  const std::string mark = folder.File("first-picture");
  folder.Add("KESTRIN_SHELL_FIRST_PICTURE_MARK=" + mark);
  cFolder peer_folder("xcb");
  peer_folder.Add("GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=4194304:"
                  "glibc.malloc.trim_threshold=16777216");
  std::vector<double> player, peer;
  for (auto _ : state) {
    player.push_back(TimeUntilFile(kPlayer, {}, folder, mark));
    peer.push_back(TimeUntilFile(kPeerTranslucent, {mark.c_str(), "tool"}, peer_folder, mark));
  }
  if (Minimum(player) < 0 || Minimum(peer) < 0) return state.SkipWithError("a program did not mark");
  state.counters["player_ms"] = Median(player) * 1000;
  state.counters["peer_ms"] = Median(peer) * 1000;
  state.counters["ratio"] = Median(peer) / Median(player);
  state.counters["min_ratio"] = Minimum(peer) / Minimum(player);
}
BENCHMARK(BM_FirstWindowOnDisplay)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
