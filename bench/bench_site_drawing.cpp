// The site drawing and the sprites against plain Qt doing the same work: the lead of a 640 × 480
// slide composed with a hovered button of four rollover layers against QPainter drawing the same
// five images; the button under the pointer among 32 buttons against QRegion::contains on the same
// masks; a redraw at 0.625 with the window's shape against QImage::scaled (smooth) and the region
// of createAlphaMask; and a drag step that only moves the window against a bare QWidget::move.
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

#include "sprt/sprt-ctrl.h"
#include "sprt/sprt.h"
#include "ui/site-drawing.h"

namespace {

// Puts each drawing task next to a plain Qt version of it. One synthetic slide and the lead built
// from it are made on first use and kept for the whole run; the composing and hit-testing
// benchmarks on both sides read that same lead, so they see the same pictures and masks. The
// redraw benchmarks share a rounded picture instead, and the last pair measures window moves. Each
// benchmark calls App() first, because a QApplication has to exist before widgets are made.
QApplication& App() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "bench_site_drawing";
  static char* argv[] = {name, nullptr};
  // The final 0 keeps a platform already set in the environment. The call must come before the
  // constructor, which is where Qt reads the variable.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

// Owns the pixels and masks of a synthetic slide: a 640 × 480 picture and 32 buttons in a grid of
// 8 × 4 cells of 80 × 120, each with a round mask; button 5 has four rollover layers.
struct cSlide {
  cSlide() {
    rows.resize(32);
    pieces.resize(32);
    for (int i = 0; i < 32; ++i) {
      const int x = (i % 8) * 80;
      const int y = (i / 8) * 120;
      const int layers = i == 5 ? 4 : 1;
      // The layers of button 5 step 4 pixels right and down: its cell starts at (400, 0), so they
      // lie at x = 400, 404, 408 and 412.
      for (int l = 0; l < layers; ++l) {
        kprt_piece piece{};
        piece.x = x + l * 4;
        piece.y = y + l * 4;
        piece.width = 70;
        piece.height = 100;
        piece.kind = l == 3 ? kLayerKeepHover : kLayerRollover;
        piece.mask_width = 70;
        piece.mask_height = 100;
        // One bit per pixel with no padding at row ends: 7000 bits, so (7000 + 7) / 8 = 875 bytes,
        // all clear at first.
        masks.emplace_back((70 * 100 + 7) / 8, 0);
        for (int py = 0; py < 100; ++py) {
          for (int px = 0; px < 70; ++px) {
            const int dx = px - 35;
            const int dy = py - 50;
            // An ellipse around (35, 50), reaching 34 pixels sideways and 49 up and down; the
            // corners of the 70 × 100 box stay off the button.
            if (dx * dx * 4 + dy * dy * 2 < 4900) {
              // The highest bit of a byte is the leftmost pixel. For px = 35, py = 50 the bit is
              // 3535: byte 441, and 3535 & 7 = 7 gives the value 0x01.
              const int bit = py * 70 + px;
              masks.back()[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
            }
          }
        }
        piece.mask_byte_count = static_cast<uint32_t>(masks.back().size());
        // The address stays good while later masks are added, since a deque does not move its
        // elements when it grows at the end.
        piece.mask = masks.back().data();
        piece.picture = Pixels(70, 100, qRgba(200, 40 * l, 90, 255));
        pieces[i].push_back(piece);
      }
      // Taken only after the last layer is in: push_back may move the vector's storage, and an
      // earlier data() would then dangle.
      rows[i] = kprt_rollover_row{{x, y, 80, 120}, static_cast<uint32_t>(pieces[i].size()),
                                  pieces[i].data()};
    }
    representation.canvas_width = 640;
    representation.canvas_height = 480;
    representation.picture = Pixels(640, 480, qRgba(30, 90, 160, 255));
    representation.width = 640;
    representation.height = 480;
    representation.center_x = 320;
    representation.center_y = 240;
    representation.rollover_count = 32;
    // From here on rows must not be resized, because the representation holds its bare address.
    representation.rollovers = rows.data();
    entries.assign(32, kprt_button_entry{kButtonGotoSite, {0, nullptr}, kSchemeNone});
  }
  kprt_bitmap_argument Pixels(int w, int h, QRgb colour) {
    pixels.emplace_back(static_cast<size_t>(w) * static_cast<size_t>(h), colour);
    return kprt_bitmap_argument{w, h, static_cast<uint32_t>(w * h * 4), pixels.back().data()};
  }

  // These containers own what the bare pointers in pieces, rows and representation refer to. A
  // copied cSlide would still point into the first one, so use it through Slide().
  std::deque<std::vector<uint32_t>> pixels;
  std::deque<std::vector<uint8_t>> masks;
  std::vector<std::vector<kprt_piece>> pieces;
  std::vector<kprt_rollover_row> rows;
  std::vector<kprt_button_entry> entries;
  kprt_representation_argument representation{};
};

cSlide& Slide() {
  static cSlide slide;
  return slide;
}

const cSiteSlide& Lead() {
  static cSiteSlide lead = [] {
    cSiteSlide built(kSlideLead);
    // Without a built lead none of the four benchmarks that read it has anything to measure, so
    // the process stops.
    if (!built.Build(Slide().representation, Slide().entries.data(), 32)) std::abort();
    return built;
  }();
  return lead;
}

void ComposeRollover(benchmark::State& state) {
  App();
  wnd::cBitmap composed;
  for (auto _ : state) {
    ComposeLead(composed, Lead(), 5);
    benchmark::DoNotOptimize(composed.Image().constBits());
  }
}
BENCHMARK(ComposeRollover);

void QtDrawFiveImages(benchmark::State& state) {
  App();
  const QImage base = Lead().base_picture->Image();
  std::vector<QImage> layers;
  std::vector<QPoint> places;
  for (const auto& layer : Lead().buttons[5]->layers) {
    layers.push_back(layer->picture->Image());
    places.emplace_back(layer->rect.x, layer->rect.y);
  }
  QImage target(640, 480, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    // Source mode overwrites instead of blending, so drawing the base wipes out the layers left by
    // the previous pass.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, base);
    for (size_t i = 0; i < layers.size(); ++i) painter.drawImage(places[i], layers[i]);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(QtDrawFiveImages);

// Points across the picture, on and off the buttons.
std::vector<QPoint> Points() {
  std::vector<QPoint> points;
  // 29 rows of 49 points, 1421 in all.
  for (int y = 3; y < 480; y += 17) {
    for (int x = 5; x < 640; x += 13) points.emplace_back(x, y);
  }
  return points;
}

void ButtonAt32(benchmark::State& state) {
  App();
  const std::vector<QPoint> points = Points();
  for (auto _ : state) {
    int found = 0;
    for (const QPoint& p : points) found += Lead().ButtonAt(p.x(), p.y(), -1) >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  // Reports the rate per point tested, not per sweep over the picture.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(ButtonAt32);

void QtRegionContains32(benchmark::State& state) {
  App();
  std::vector<QRegion> regions;
  for (const auto& button : Lead().buttons) {
    QRegion region;
    for (const auto& layer : button->layers) {
      // Button 5 therefore adds three of its four layers to the region.
      if (layer->kind == kLayerKeepHover) continue;
      // Rows of the piece masks follow each other without gaps: repack them into padded rows.
      QImage padded(layer->mask.width, layer->mask.height, QImage::Format_Mono);
      // Index 1 is black, which QBitmap takes as a set pixel, so the one bits of the mask form the
      // region.
      padded.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
      for (int y = 0; y < layer->mask.height; ++y) {
        for (int x = 0; x < layer->mask.width; ++x) padded.setPixel(x, y, layer->mask.Bit(x, y) ? 1 : 0);
      }
      region += QRegion(QBitmap::fromImage(padded)).translated(layer->rect.x, layer->rect.y);
    }
    regions.push_back(region);
  }
  const std::vector<QPoint> points = Points();
  for (auto _ : state) {
    int found = 0;
    for (const QPoint& p : points) {
      // Goes from the last button to the first and stops at the first hit, so a point is counted
      // at most once.
      for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        if (it->contains(p)) {
          ++found;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(QtRegionContains32);

// A site picture with transparent corners, drawn at 0.625.
wnd::cBitmapPtr RoundPicture() {
  QImage picture(640, 480, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; the corners outside the rounded rectangle are transparent
  // only because of this fill.
  picture.fill(0);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 120, 200));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(0, 0, 640, 480), 60, 60);
  // The painter must let go of the picture before it is handed on.
  painter.end();
  auto bitmap = std::make_shared<wnd::cBitmap>();
  bitmap->Assign(picture);
  return bitmap;
}

void SpriteRedraw0625(benchmark::State& state) {
  App();
  sprt::cSprite sprite;
  sprite.Create();
  sprite.SetAnchor({400.0, 300.0}, false);
  sprite.SetPictureBitmap(RoundPicture(), 320, 240);
  sprite.SetScale(0.625, true);
  for (auto _ : state) sprite.Redraw();
}
BENCHMARK(SpriteRedraw0625);

void QtScaledWithMask0625(benchmark::State& state) {
  App();
  const QImage picture = RoundPicture()->Image();
  for (auto _ : state) {
    // 640 × 0.625 = 400 and 480 × 0.625 = 300, the size of the sprite's picture at that scale.
    const QImage scaled = picture.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(QRegion(QBitmap::fromImage(scaled.createAlphaMask())).rectCount());
  }
}
BENCHMARK(QtScaledWithMask0625);

void SpriteDragStep(benchmark::State& state) {
  App();
  sprt::cSprite sprite;
  sprite.Create();
  sprite.SetAnchor({400.0, 300.0}, false);
  sprite.SetPictureBitmap(RoundPicture(), 320, 240);
  sprite.Show(wnd::kShowNA);
  sprt::cSpriteMovingCtrl ctrl(&sprite);
  ctrl.Start(400, 300);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Alternates between x = 401 and 400, so the pointer position differs from the one before in
    // each step.
    ctrl.Step(400 + (step & 1), 300);
  }
}
BENCHMARK(SpriteDragStep);

void QtWidgetMove(benchmark::State& state) {
  App();
  QWidget widget(nullptr, Qt::FramelessWindowHint | Qt::Tool);
  widget.resize(640, 480);
  widget.show();
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Alternates between 81 and 80, since a move to the current position would give Qt nothing to
    // do.
    widget.move(80 + (step & 1), 60);
  }
}
BENCHMARK(QtWidgetMove);

}  // namespace

#endif  // KP_SHELL_BENCH
