// The player's main thread while the pastille is dragged through a storm of pointer motions on the
// X server of DISPLAY (under Xvfb, without a window manager): the player shares one core with a busy
// loop, and each drag is 5,000 motions at 1 kHz as the device's own input, ending 37,3 pixels from
// the press. Each row reports per drag the main thread's CPU time and its context switches, from
// the press until the pastille has followed the drag to its end and the release is handled. The
// drags go back and forth from the pastille's opening place. The peer row runs an earlier player of
// this project, built by tools/build-peer-player.sh, whose program KP_PEER_PLAYER_PROGRAM names.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "x11/x11_driver.h"

namespace {

constexpr int kMotions = 5000;
constexpr int kPerSecond = 1000;
const QPoint kTravel(37, 3);

// The player's process, ended with the object.
class cPlayer : public QProcess {
 public:
  ~cPlayer() override {
    kill();
    waitForFinished();
  }
};

void RunDrags(benchmark::State& state, const QString& program) {
  if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("no DISPLAY");
  int argc = 1;
  char name[] = "bench_pastille_storm";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  x11::cPlayerFolder folder;
  if (!folder.Make(true, program)) return state.SkipWithError("the player's folder was not made");
  cPlayer player;
  player.setProcessEnvironment(x11::PlayerEnvironment());
  player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  player.start(folder.Player(), {});
  const x11::cWindow pastille = x11::WaitVisibleNamed(player.processId(), QStringLiteral("Kestrin Player"));
  if (pastille.id.isEmpty()) return state.SkipWithError("the pastille did not map");
  x11::cBusyCore busy;
  if (!busy.Start(player.processId())) return state.SkipWithError("the player and the busy loop were not pinned");
  const QPoint grip_offset(pastille.rect.width() / 2, pastille.rect.height() / 2);
  QPoint corner = pastille.rect.topLeft();
  double cpu_ms = 0;
  double switches = 0;
  int drags = 0;
  for (auto _ : state) {
    // Back and forth, so that the pastille stays where it opened.
    const QPoint by = drags % 2 == 0 ? kTravel : -kTravel;
    const x11::cThreadCost before = x11::MainThreadCost(player.processId());
    if (!x11::PressAndMoveLeft(corner + grip_offset, by, kMotions, kPerSecond) || !x11::ReleaseLeft()) {
      return state.SkipWithError("the pointer was not driven");
    }
    const QPoint end = corner + by;
    // A player that maps the release through a stale place of its window may stop a zigzag step
    // (20 pixels) away from the end: the figures count all the same, the gap is told.
    QRect now;
    if (!x11::WaitFor([&] {
          now = x11::Geometry(pastille.id);
          return (now.topLeft() - end).manhattanLength() <= 2;
        }, 20000) &&
        (now.topLeft() - end).manhattanLength() > 24) {
      return state.SkipWithError("the pastille did not follow the drag");
    }
    if (now.topLeft() != end) {
      std::fprintf(stderr, "the pastille stands at %d,%d, the drag ended at %d,%d\n", now.x(), now.y(), end.x(), end.y());
    }
    corner = now.topLeft();
    // The release and the place check after it.
    QThread::msleep(300);
    const x11::cThreadCost after = x11::MainThreadCost(player.processId());
    cpu_ms += after.cpu_ms - before.cpu_ms;
    switches += static_cast<double>(after.switches - before.switches);
    ++drags;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu_ms / drags);
  state.counters["switches"] = benchmark::Counter(switches / drags);
}

void BM_PastilleStorm_Ours(benchmark::State& state) { RunDrags(state, QStringLiteral(KP_PLAYER_PROGRAM)); }
BENCHMARK(BM_PastilleStorm_Ours)->Unit(benchmark::kSecond)->Iterations(4);

void BM_PastilleStorm_Peer(benchmark::State& state) {
  const char* peer = std::getenv("KP_PEER_PLAYER_PROGRAM");
  if (peer == nullptr || *peer == '\0') {
    return state.SkipWithError("KP_PEER_PLAYER_PROGRAM unset: tools/build-peer-player.sh COMMIT prints the path");
  }
  RunDrags(state, QString::fromLocal8Bit(peer));
}
BENCHMARK(BM_PastilleStorm_Peer)->Unit(benchmark::kSecond)->Iterations(4);

}  // namespace
