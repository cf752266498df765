// Start-up of the player as a program: exec to the hand-over socket listening, against a bare Qt
// program that makes its application and one hidden widget; and a second start, exec to exit,
// against a program linked to the same Qt libraries that returns from main at once. Each iteration
// runs the program once in a private runtime folder; the time is measured by hand around it.
#include <benchmark/benchmark.h>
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

#ifdef KP_PLAYER_PROGRAM
const char* const kPlayer = KP_PLAYER_PROGRAM;
const char* const kPeerWidget = KP_PEER_WIDGET_PROGRAM;
const char* const kPeerEmpty = KP_PEER_EMPTY_PROGRAM;
const char* const kPeerTranslucent = KP_PEER_TRANSLUCENT_PROGRAM;
#else
const char* const kPlayer = nullptr;
const char* const kPeerWidget = nullptr;
const char* const kPeerEmpty = nullptr;
const char* const kPeerTranslucent = nullptr;
#endif

// A private runtime folder and the environment the programs get.
struct cFolder {
  std::string path;
  std::vector<std::string> variables;
  std::vector<char*> environment;

  cFolder() {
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
    variables.push_back("QT_QPA_PLATFORM=offscreen");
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

// The player's start to the pastille's first picture pushed (the shell's hook makes the mark file),
// against a bare Qt program's start to the first paint of one translucent frameless widget, run in
// turn. The headless host's first cycle on the same library, the other part of the budget, is
// bench_kprt's first-cycle case.
void BM_FirstPictureRatio(benchmark::State& state) {
  if (kPlayer == nullptr || kPeerTranslucent == nullptr) return state.SkipWithError("not built");
  cFolder folder;
  const std::string mark = folder.File("first-picture");
  folder.Add("KESTRIN_SHELL_FIRST_PICTURE_MARK=" + mark);
  std::vector<double> player, peer;
  for (auto _ : state) {
    player.push_back(TimeUntilFile(kPlayer, {}, folder, mark));
    peer.push_back(TimeUntilFile(kPeerTranslucent, {mark.c_str()}, folder, mark));
  }
  if (Median(player) < 0 || Median(peer) < 0) return state.SkipWithError("a program did not mark");
  state.counters["first_picture_ms"] = Median(player) * 1000;
  state.counters["peer_translucent_ms"] = Median(peer) * 1000;
  state.counters["first_picture_ratio"] = Median(player) / Median(peer);
}
BENCHMARK(BM_FirstPictureRatio)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
