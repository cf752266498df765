// The shell's bitmaps and timers against the bare Qt calls beneath them: a scaled copy against
// one QImage::scaled call, a library picture's copy against memcpy of the same bytes, and one
// thread-timer dispatch against a bare QTimer.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <cstring>
#include <vector>

#include "plat/plat-window.h"
#include "wnd/wnd-bitmap.h"

namespace {

// Builds a test picture whose colours change with position. The format stores premultiplied
// colour, so no channel may exceed its pixel's alpha of 200. At x = 255, y = 0 the plain colour is
// red 255, green 0, blue 255, and qPremultiply turns it into 200, 0, 200.
QImage Picture(int width, int height) {
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qPremultiply(qRgba(x & 255, y & 255, (x ^ y) & 255, 200));
  }
  return picture;
}

// The source is filled once, outside the timed loop. The target lives through all iterations, so
// each scaling after the first meets a bitmap that already holds a result.
void ScaleFrom(benchmark::State& state, int width, int height, int to_width, int to_height) {
  wnd::cBitmap source;
  source.Assign(Picture(width, height));
  wnd::cBitmap target;
  for (auto _ : state) {
    target.ScaleFrom(source, to_width, to_height, 0.0);
    benchmark::DoNotOptimize(target.Image().constBits());
  }
}

// The peer makes and frees its result within each iteration, so both costs are part of its time.
void QtScaled(benchmark::State& state, int width, int height, int to_width, int to_height) {
  const QImage source = Picture(width, height);
  for (auto _ : state) {
    QImage target = source.scaled(to_width, to_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_ScaleFrom_1280x960_to_640x480(benchmark::State& state) { ScaleFrom(state, 1280, 960, 640, 480); }
void BM_QtScaled_1280x960_to_640x480(benchmark::State& state) { QtScaled(state, 1280, 960, 640, 480); }
// Both sides shrink to 0.15 of their length, against one half in the pair above.
void BM_ScaleFrom_1500x2000_to_225x300(benchmark::State& state) { ScaleFrom(state, 1500, 2000, 225, 300); }
void BM_QtScaled_1500x2000_to_225x300(benchmark::State& state) { QtScaled(state, 1500, 2000, 225, 300); }
BENCHMARK(BM_ScaleFrom_1280x960_to_640x480);
BENCHMARK(BM_QtScaled_1280x960_to_640x480);
BENCHMARK(BM_ScaleFrom_1500x2000_to_225x300);
BENCHMARK(BM_QtScaled_1500x2000_to_225x300);

void BM_FromBitmapArgument_640x480(benchmark::State& state) {
  const std::vector<uint8_t> bytes(640 * 480 * 4, 0x5a);
  // The argument points into the vector's 640 * 480 * 4 = 1,228,800 bytes, so the vector has to
  // outlive the loop.
  const kprt_bitmap_argument argument{640, 480, static_cast<uint32_t>(bytes.size()), bytes.data()};
  wnd::cBitmap bitmap;
  for (auto _ : state) {
    bitmap.FromBitmapArgument(argument);
    benchmark::DoNotOptimize(bitmap.Image().constBits());
  }
}
// Besides the memcpy, the time covers the vector's allocation, its zero fill and its release.
void BM_Memcpy_640x480(benchmark::State& state) {
  const std::vector<uint8_t> bytes(640 * 480 * 4, 0x5a);
  for (auto _ : state) {
    // A fresh block each time, as the bitmap makes a fresh picture.
    std::vector<uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_FromBitmapArgument_640x480);
BENCHMARK(BM_Memcpy_640x480);

// Qt keeps a reference to argc and uses argv for as long as the application lives, so these are
// static too. The first call constructs the application and later calls return the same one.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "bench_shell_bitmaps";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Shared by both timer benchmarks and not reset between them, since each wait looks only for a
// change from the value it read.
int g_fired = 0;

// Each iteration waits for one dispatch of a 0-ms timer.
void BM_PlatTimerDispatch(benchmark::State& state) {
  App();
  const uint32_t id = plat::SetTimer(0, 0, [](uint32_t) { ++g_fired; });
  for (auto _ : state) {
    const int before = g_fired;
    while (g_fired == before) QCoreApplication::processEvents();
  }
  // A timer left running would go on raising g_fired and could end the waits of the next
  // benchmark.
  plat::KillTimer(id);
}
void BM_QTimerDispatch(benchmark::State& state) {
  App();
  QTimer timer;
  // A QTimer is coarse unless told otherwise.
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [] { ++g_fired; });
  timer.start();
  for (auto _ : state) {
    const int before = g_fired;
    while (g_fired == before) QCoreApplication::processEvents();
  }
  timer.stop();
}
BENCHMARK(BM_PlatTimerDispatch);
BENCHMARK(BM_QTimerDispatch);

}  // namespace

#endif
