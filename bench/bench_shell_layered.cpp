// The layered window's outline and push against Qt's own way to a mask: the region of a 640 × 480
// site picture's non-transparent pixels against QRegion(QBitmap::fromImage(createAlphaMask())),
// and one whole push of the picture to an offscreen window (the pastille animates at 20 ms a
// frame).
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QRegion>
#include <cstdlib>

#include "plat/plat-window.h"

namespace {

// A site picture: a rounded shape with transparent corners, a soft edge and a transparent hole.
QImage SitePicture() {
  QImage picture(640, 480, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 480; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < 640; ++x) {
      const int dx = x < 40 ? 40 - x : (x > 599 ? x - 599 : 0);
      const int dy = y < 40 ? 40 - y : (y > 439 ? y - 439 : 0);
      const int distance = dx * dx + dy * dy;
      const bool hole = x >= 200 && x < 260 && y >= 300 && y < 330;
      int alpha = distance > 1600 || hole ? 0 : (distance > 1400 ? 100 : 255);
      line[x] = qPremultiply(qRgba(x & 255, y & 255, (x ^ y) & 255, alpha));
    }
  }
  return picture;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_shell_layered";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

void RegionFromAlpha(benchmark::State& state) {
  App();
  const QImage picture = SitePicture();
  for (auto _ : state) benchmark::DoNotOptimize(plat::RegionFromAlpha(picture).rectCount());
}
BENCHMARK(RegionFromAlpha);

void QtAlphaMaskRegion(benchmark::State& state) {
  App();
  const QImage picture = SitePicture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(QRegion(QBitmap::fromImage(picture.createAlphaMask())).rectCount());
  }
}
BENCHMARK(QtAlphaMaskRegion);

void SetLayeredImage(benchmark::State& state) {
  App();
  QImage pictures[2] = {SitePicture(), SitePicture()};
  pictures[1].setPixel(0, 240, 0);  // a second picture, so each push changes the window
  plat::cQtWnd window(plat::WndKind::kLayered);
  window.show();
  int which = 0;
  for (auto _ : state) {
    plat::SetLayeredImage(&window, pictures[which], QPoint(10, 10));
    window.repaint();
    which ^= 1;
  }
}
BENCHMARK(SetLayeredImage)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

#endif
