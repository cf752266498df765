// A site window's frames against plain Qt doing the same work: a hover frame (the pointer moves
// from one button to another: the lead is composed with the new rollover, drawn at the scale, shaped
// and pushed to the window) and a wheel-step frame (the scale moves one step: drawn, shaped and
// pushed), at 0.625 and 1.0, against QPainter composing the same images, QImage::scaled (smooth),
// the region of createAlphaMask and an update of a plain translucent widget.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "screens.h"
#include "ui/site-window.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_site_window";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: windows of the toolkit may outlive the benchmarks, and the process ends.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A 640 × 480 slide with two buttons of 200 × 80, each with one rollover picture and a full mask.
struct cSlide {
  cSlide() {
    base = Picture(640, 480, qRgba(30, 90, 160, 255));
    for (int i = 0; i < 2; ++i) {
      faces[i] = Picture(200, 80, qRgba(250, 200 - 60 * i, 30, 255));
      masks[i].assign((200 * 80 + 7) / 8, 0xff);
      kprt_piece& piece = pieces[i];
      piece.x = 100;
      piece.y = 100 + 200 * i;
      piece.width = 200;
      piece.height = 80;
      piece.kind = kLayerRollover;
      piece.mask_width = 200;
      piece.mask_height = 80;
      piece.mask_byte_count = static_cast<uint32_t>(masks[i].size());
      piece.mask = masks[i].data();
      piece.picture = Argument(faces[i]);
      rows[i] = kprt_rollover_row{{100, 100 + 200 * i, 200, 80}, 1, &pieces[i]};
    }
    kprt_representation_argument& r = record.lead;
    r.canvas_width = 640;
    r.canvas_height = 480;
    r.picture = Argument(base);
    r.width = 640;
    r.height = 480;
    r.center_x = 320;
    r.center_y = 240;
    r.rollover_count = 2;
    r.rollovers = rows;
    record.vignette = r;
    record.command_id = KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE;
    record.site = 1;
    record.button_count = 2;
    record.buttons = entries;
  }
  static QImage Picture(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
  }
  static kprt_bitmap_argument Argument(const QImage& image) {
    return kprt_bitmap_argument{image.width(), image.height(), static_cast<uint32_t>(image.sizeInBytes()),
                                image.constBits()};
  }

  QImage base;
  QImage faces[2];
  std::vector<uint8_t> masks[2];
  kprt_piece pieces[2] = {};
  kprt_rollover_row rows[2] = {};
  kprt_button_entry entries[2] = {{kButtonGotoSite, {0, nullptr}, kSchemeNone},
                                  {kButtonGotoSite, {0, nullptr}, kSchemeNone}};
  kprt_ksites_site_update_slide_record record{};
};

// A library that takes every event and sends no command.
void FillTable() {
  kprt_table.kprt_controller_sync_enter = [](kprt_controller_handle, int32_t, kprt_result_code*) -> int32_t {
    return 1;
  };
  kprt_table.kprt_controller_get_next_command = [](kprt_controller_handle, int32_t* has, kprt_command_id*,
                                                   kprt_result_code*) -> int32_t {
    *has = 0;
    return 1;
  };
  kprt_table.kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code*) -> int32_t {
    *delay = -1;
    return 1;
  };
  auto value = [](kprt_controller_handle, const kprt_event_site_value_record*, kprt_result_code*) -> int32_t {
    return 1;
  };
  kprt_table.kprt_ui_ksites_event_resized_report = value;
  kprt_table.kprt_ui_ksites_event_activate_button_report = value;
  kprt_table.kprt_ui_ksites_event_moved_report = [](kprt_controller_handle, const kprt_event_site_moved_record*,
                                                    kprt_result_code*) -> int32_t { return 1; };
}

// A site window showing the slide at the scale (the maximum 2.0, so the wheel can go both ways).
struct cSiteWorld {
  explicit cSiteWorld(double scale) {
    App();
    FillTable();
    setenv("KESTRIN_SHELL_NONINTERACTIVE", "1", 1);
    // The registry's container, so that the events the window raises reach the library.
    container = static_cast<cUIKcontainer*>(controller.Registry().Find(KPRT_COMMAND_KSITES_SITE_SHOW, true));
    // One large screen: the window never needs to glide back inside it.
    cScreenModel::SetSource([] {
      std::vector<cScreenDescription> screens(1);
      screens[0].monitor = screens[0].work = cRect{0, 0, 2000, 1500};
      screens[0].primary = true;
      return screens;
    });
    cScreenModel::Instance().Rebuild();
    site = container->FindSite(1, true);
    site->maximum_scale = 2.0;
    site->threshold_scale = 0.25;
    site->minimum_scale = 0.125;
    site->SetScale(scale, false);
    site->UpdateSlide(slide.record);
    site->SetAnchor(anim::cPoint{500, 400}, true);
    site->Show(wnd::kShowNA);
    site->mouse->state = kSiteMouseHovering;
  }
  ~cSiteWorld() {
    container->CloseSite(1);
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
  }
  QPoint At(int px, int py) const {
    return QPoint(sprt::TruncateToInt(site->anchor.x + (px - 320) * site->scale),
                  sprt::TruncateToInt(site->anchor.y + (py - 240) * site->scale));
  }

  cSlide slide;
  cController controller;
  cUIKcontainer* container = nullptr;
  cUIKsite* site = nullptr;
};

double ScaleOf(const benchmark::State& state) { return state.range(0) / 1000.0; }

void SiteHoverFrame(benchmark::State& state) {
  cSiteWorld world(ScaleOf(state));
  int i = 0;
  for (auto _ : state) {
    world.site->HoverUpdate(world.At(200, 140 + 200 * i), 0);
    QCoreApplication::processEvents();
    i ^= 1;
  }
  state.counters["redraws"] = world.site->redraw_count;

}
BENCHMARK(SiteHoverFrame)->Arg(625)->Arg(1000);

void SiteWheelStepFrame(benchmark::State& state) {
  cSiteWorld world(ScaleOf(state));
  world.site->ScaleStart();
  int i = 0;
  for (auto _ : state) {
    world.site->ScaleStep(i == 0 ? 120 : -120);
    QCoreApplication::processEvents();
    i ^= 1;
  }
  world.site->ScaleEnd();
}
BENCHMARK(SiteWheelStepFrame)->Arg(625)->Arg(1000);

// The peer: a plain translucent widget that paints its picture.
class cPeerWidget : public QWidget {
 public:
  cPeerWidget() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
    setAttribute(Qt::WA_TranslucentBackground);
  }
  QImage picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
  }
};

struct cPeerWorld {
  cPeerWorld() { widget.show(); }
  void Frame(double scale, int hovered) {
    QImage composed = slide.base.copy();
    {
      QPainter painter(&composed);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(100, 100 + 200 * hovered, slide.faces[hovered]);
    }
    Push(composed, scale);
  }
  void Push(const QImage& composed, double scale) {
    const QSize size(qRound(640 * scale), qRound(480 * scale));
    widget.picture = composed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    widget.setGeometry(QRect(QPoint(500 - size.width() / 2, 400 - size.height() / 2), size));
    widget.setMask(QRegion(QBitmap::fromImage(widget.picture.createAlphaMask())));
    widget.update();
    QCoreApplication::processEvents();
  }
  QApplication& app = App();
  cSlide slide;
  cPeerWidget widget;
};

void QtHoverFrame(benchmark::State& state) {
  cPeerWorld world;
  int i = 0;
  for (auto _ : state) {
    world.Frame(ScaleOf(state), i);
    i ^= 1;
  }
}
BENCHMARK(QtHoverFrame)->Arg(625)->Arg(1000);

void QtWheelStepFrame(benchmark::State& state) {
  cPeerWorld world;
  const QImage composed = world.slide.base;
  // One wheel step moves the content height by about five pixels.
  const double step = 5.0 / 480.0;
  int i = 0;
  for (auto _ : state) {
    world.Push(composed, ScaleOf(state) + (i == 0 ? step : 0.0));
    i ^= 1;
  }
}
BENCHMARK(QtWheelStepFrame)->Arg(625)->Arg(1000);

}  // namespace

#else

// Without the shell (no runtime interface), nothing is measured.
static void NoShell(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(0);
}
BENCHMARK(NoShell);

#endif
