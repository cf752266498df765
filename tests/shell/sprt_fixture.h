// The setting of the sprite tests: two side-by-side screens (96 and 144 DPI) in the screen model,
// a fake clock and fake thread timers that the tests fire by hand, and solid pictures.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "plat/plat-window.h"
#include "screens.h"
#include "wnd/wnd-bitmap.h"

namespace sprt_test {

inline int64_t g_now_ns = 0;
inline std::map<uint32_t, int32_t>* g_timers = nullptr;
inline uint32_t g_next_id = 1;

inline std::vector<cScreenDescription> TwoScreens() {
  std::vector<cScreenDescription> screens(2);
  screens[0].monitor = screens[0].work = cRect{0, 0, 1000, 800};
  screens[0].primary = true;
  screens[0].dpi = 96;
  screens[1].monitor = screens[1].work = cRect{1000, 0, 1000, 800};
  screens[1].dpi = 144;
  return screens;
}

// A premultiplied picture of one colour.
inline wnd::cBitmapPtr Solid(int width, int height, QRgb colour = qRgba(200, 40, 40, 255)) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(qPremultiply(colour));
  auto bitmap = std::make_shared<wnd::cBitmap>();
  bitmap->Assign(image);
  return bitmap;
}

class SpriteWorld : public testing::Test {
 protected:
  void SetUp() override {
    cScreenModel::SetSource(&TwoScreens);
    cScreenModel::Instance().Rebuild();
    g_now_ns = 1'000'000'000;
    g_timers = &timers;
    plat::SetClockSeam([] { return g_now_ns; });
    static const plat::TimerSeam seam{
        [](uint32_t, int32_t ms, plat::TimerProc) {
          const uint32_t id = g_next_id++;
          (*g_timers)[id] = ms;
          return id;
        },
        [](uint32_t id) { return g_timers->erase(id) == 1; }};
    plat::SetTimerSeam(&seam);
  }
  void TearDown() override {
    plat::SetTimerSeam(nullptr);
    plat::SetClockSeam(nullptr);
    g_timers = nullptr;
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
    wnd::cSmoothRenderer::SetAvailable(true);
  }
  // Moves the clock on and fires every running timer once.
  void Advance(int ms) {
    g_now_ns += static_cast<int64_t>(ms) * 1'000'000;
    const std::map<uint32_t, int32_t> running = timers;
    for (const auto& [id, period] : running) {
      if (timers.count(id) != 0) anim::TimerProc(id);
    }
  }

  std::map<uint32_t, int32_t> timers;
};

}  // namespace sprt_test
