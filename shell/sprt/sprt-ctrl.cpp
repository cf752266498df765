// The drag and wheel controllers of the sprites.
#include "sprt/sprt-ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "screens.h"

namespace sprt {

namespace {

// Turns pointer positions and wheel steps into sprite anchors and scales. Starting a drag only
// stores the press point and arms it; the first Step at a different point measures where the
// picture was grabbed, and later steps keep that grab point under the pointer. The slide drag also
// limits the scale by the inner area of the current screen, starts the step again if the new
// anchor lands on another screen, and only then changes the sprite. The wheel controller needs
// Start before Step, because Start measures the unit that converts its position into a scale.
constexpr double kScaleEpsilon = 1e-12;
// The scale a pixel of pointer movement adds while a shrunk sprite grows back.
constexpr double kGrowthPerPixel = 0.005;
// How far below the threshold a fitting scale of the reduced rendition stays.
constexpr double kBelowThreshold = 0.0001;
// How many times one drag step may start again because the pointer changed screen.
constexpr int32_t kMaxScreenRepeats = 2;

// 1 / distance; 1 for a distance of exactly 0.
double Factor(double distance) { return distance == 0.0 ? 1.0 : 1.0 / distance; }

}  // namespace

// ---- cMovingCtrl --------------------------------------------------------------------------------

void cMovingCtrl::Start(int32_t x, int32_t y) {
  last_x = start_x = x;
  last_y = start_y = y;
  armed = true;
}

void cMovingCtrl::End() {
  start_x = 0;
  start_y = 0;
  armed = false;
}

// ---- cSpriteMovingCtrl --------------------------------------------------------------------------

void cSpriteMovingCtrl::Step(int32_t x, int32_t y) {
  if (x == last_x && y == last_y) return;
  if (armed) {
    armed = false;
    last_x = start_x;
    last_y = start_y;
    const double s = sprite->scale;
    // The grab offset is stored unscaled, with y counted upward from the anchor. With the anchor
    // at (100, 100), a press at (120, 90) and scale 2 it is (10, 5); a step to (150, 90) then puts
    // the anchor at (130, 100).
    grab_x = (start_x - sprite->anchor.x) / s;
    grab_y = (sprite->anchor.y - start_y) / s;
    drag_scale = s;
  }
  last_x = x;
  last_y = y;
  target_anchor = {x - drag_scale * grab_x, y + drag_scale * grab_y};
  sprite->SetAnchor(target_anchor, true);
}

// ---- cSlideMovingCtrl ---------------------------------------------------------------------------

void cSlideMovingCtrl::MakeReference(cReferencePoint* point, double px, double py) const {
  const cSpritePicture& n = sprite->normal_picture;
  const cSpritePicture& v = sprite->reduced_picture;
  point->px = px;
  point->py = py;
  point->offset_x = (grab_x - px) * natural_scale;
  point->offset_y = (grab_y - py) * natural_scale;
  point->f[0] = Factor(px - n.rx);
  point->f[1] = Factor(py - n.ry);
  point->f[2] = Factor(n.rx + n.rw - px);
  point->f[3] = Factor(n.ry + n.rh - py);
  point->f[4] = Factor(px - v.rx);
  point->f[5] = Factor(py - v.ry);
  point->f[6] = Factor(v.rx + v.rw - px);
  point->f[7] = Factor(v.ry + v.rh - py);
}

void cSlideMovingCtrl::FirstStep() {
  armed = false;
  last_x = start_x;
  last_y = start_y;
  const double s = sprite->scale;
  grab_x = (start_x - sprite->anchor.x) / s + sprite->source.hx;
  grab_y = sprite->source.hy - (sprite->anchor.y - start_y) / s;
  drag_scale = s;
  // A drag that ended against an edge leaves at_edge set, so the ratio from before the shrinking
  // survives and this drag can grow the sprite back to it.
  if (!at_edge) natural_ratio = s / sprite->maximum_scale;
  minimum_scale = sprite->minimum_scale;
  natural_scale = natural_ratio * sprite->maximum_scale;
  shrunk = std::fabs(s - natural_scale) > kScaleEpsilon;
  const double m = natural_scale;
  // The box covers the whole picture at the natural scale, relative to the pointer, not just the
  // content rectangle that the factors measure.
  grab_box = cRect{-RoundToInt(m * grab_x), -RoundToInt(m * grab_y),
                   RoundToInt(m * sprite->source.w), RoundToInt(m * sprite->source.h)};
  target_anchor = sprite->anchor;
  screen_index = sprite->UpdateScreen();
  const cSpritePicture& n = sprite->normal_picture;
  MakeReference(&g, grab_x, grab_y);
  // The side pivots lie 30% or 70% into the content. EdgeLimit takes one instead of the grab point
  // when the grab is nearer to the crossed edge, which keeps the divisor from becoming tiny.
  MakeReference(&t, n.rx + 0.5 * n.rw, n.ry + 0.3 * n.rh);
  MakeReference(&l, n.rx + 0.3 * n.rw, n.ry + 0.5 * n.rh);
  MakeReference(&r, n.rx + 0.7 * n.rw, n.ry + 0.5 * n.rh);
  MakeReference(&b, n.rx + 0.5 * n.rw, n.ry + 0.7 * n.rh);
}

// Converts the room between pivot and edge into a scale: 60 pixels of room for 100 picture pixels
// give 0.6. Below the threshold the reduced picture is shown, so its own factor (edge + 4) counts.
// The cap keeps that result under the threshold; otherwise Step would pick the normal picture,
// which did not fit.
double cSlideMovingCtrl::Limit(double distance, const cReferencePoint& pivot, int edge) const {
  const double c = distance * pivot.f[edge];
  if (c < sprite->threshold_scale) {
    const double reduced = distance * pivot.f[edge + 4];
    return std::min(sprite->threshold_scale - kBelowThreshold, reduced);
  }
  return c;
}

double cSlideMovingCtrl::EdgeLimit(int32_t x, int32_t y, bool flags[4]) {
  const cRect area = cScreenModel::Instance().InnerArea(screen_index);
  const double ax = area.x;
  const double ay = area.y;
  const double aw = area.width;
  const double ah = area.height;
  double e = natural_scale;
  at_edge = false;
  for (int k = 0; k < 4; ++k) flags[k] = false;
  const double left = static_cast<double>(x) + grab_box.x;
  const double top = static_cast<double>(y) + grab_box.y;
  const double right = left + grab_box.width;
  const double bottom = top + grab_box.height;
  if (ax > left) {
    at_edge = true;
    flags[kEdgeLeft] = true;
    const cReferencePoint& p = l.px > grab_x ? l : g;
    const double d = (x - p.offset_x) - ax;
    e = std::min(e, Limit(d, p, kEdgeLeft));
  }
  if (ay > top) {
    at_edge = true;
    flags[kEdgeTop] = true;
    const cReferencePoint& p = t.py > grab_y ? t : g;
    const double d = (y - p.offset_y) - ay;
    e = std::min(e, Limit(d, p, kEdgeTop));
  }
  if (right > ax + aw) {
    at_edge = true;
    flags[kEdgeRight] = true;
    const cReferencePoint& p = r.px > grab_x ? g : r;
    const double d = (ax + aw) - (x - p.offset_x);
    e = std::min(e, Limit(d, p, kEdgeRight));
  }
  if (bottom > ay + ah) {
    at_edge = true;
    flags[kEdgeBottom] = true;
    const cReferencePoint& p = b.py > grab_y ? g : b;
    const double d = (ay + ah) - (y - p.offset_y);
    e = std::min(e, Limit(d, p, kEdgeBottom));
  }
  return e;
}

void cSlideMovingCtrl::Step(int32_t x, int32_t y) {
  if (x == last_x && y == last_y) return;
  if (armed) FirstStep();
  // A point on the border of two screens could make each screen send the step to the other: the
  // step starts again on a new screen at most twice.
  last_screen_repeats = 0;
  double n = drag_scale;
  anim::cPoint target;
  for (;;) {
    const double dx = static_cast<double>(x) - last_x;
    const double dy = static_cast<double>(y) - last_y;
    bool flags[4];
    double e = EdgeLimit(x, y, flags);
    const double s = sprite->scale;
    // Away from the edges the sprite regains its size gradually: at scale 0.5 a move of 10 pixels
    // gives 0.55.
    if (!at_edge && natural_scale > s) {
      e = s + kGrowthPerPixel * std::max(std::fabs(dx), std::fabs(dy));
    } else if (shrunk && at_edge) {
      // In the order of the edge constants, the movement that leads away from each edge. Only that
      // movement lets a sprite that began the drag shrunk grow while it still touches an edge.
      const double away[4] = {dx, dy, -dx, -dy};
      double grown = s;
      for (int k = 0; k < 4; ++k) {
        if (flags[k]) grown = std::max(grown, s + kGrowthPerPixel * std::max(away[k], 0.0));
      }
      e = std::min(grown, e);
    }
    n = e < minimum_scale ? minimum_scale : std::min(natural_scale, e);
    drag_scale = n;
    if (shrunk && std::fabs(n - natural_scale) < kScaleEpsilon) shrunk = false;
    const cSpritePicture& shown =
        sprite->threshold_scale > n ? sprite->reduced_picture : sprite->normal_picture;
    // The hotspot must come from the picture that belongs to the new scale, since SetScale may
    // swap the renditions and the anchor refers to the hotspot.
    target = {x - (grab_x - shown.hx) * n, y - (grab_y - shown.hy) * n};
    const int32_t i = cScreenModel::Instance().ScreenAt(
        QPoint(RoundToInt(target.x), RoundToInt(target.y)), screen_index);
    if (i == screen_index || last_screen_repeats >= kMaxScreenRepeats) break;
    screen_index = i;
    ++last_screen_repeats;
  }
  target_anchor = target;
  // The scale goes first: crossing the threshold swaps the picture, which shifts the requested
  // anchor by the hotspot difference. SetAnchor then overwrites that with the target, and Apply
  // shows both changes at once.
  sprite->SetScale(n, false);
  sprite->SetAnchor(target_anchor, false);
  sprite->Apply();
  last_x = x;
  last_y = y;
}

// ---- cSpriteScaleCtrl ---------------------------------------------------------------------------

void cSpriteScaleCtrl::Start() {
  const cRectD content = sprite->drawn.ContentRect(sprite->anchor.x, sprite->anchor.y);
  const int32_t h = RoundToInt(content.height);
  lower = 0.0;
  upper = 2147483647.0;
  // Content 200 pixels high at scale 0.5 gives position 100 and unit 0.005, so a step of 5 leads
  // to 105 and scale 0.525.
  position = h * 0.5;
  // A content too low to measure gives no unit: the steps then leave the scale alone.
  unit = position > 0.0 ? sprite->scale / position : 0.0;
}

void cSpriteScaleCtrl::Step(int32_t wheel_delta) {
  const int32_t c = std::clamp(wheel_delta, -5, 5);
  // A delta of 0 repeats the previous step once; a second 0 in a row finds last_delta already 0
  // and does nothing.
  const int32_t used = c != 0 ? c : last_delta;
  last_delta = c;
  if (used == 0 || unit == 0.0) return;
  position = std::min(upper, std::max(lower, position + used));
  double v = std::fabs(position) * unit;
  if (v < sprite->minimum_scale) {
    // The position may not go further past the limit than this, so turning the wheel back takes
    // effect without first undoing a long overrun.
    lower = position;
    v = sprite->minimum_scale;
  } else if (v > sprite->maximum_scale) {
    upper = position;
    v = sprite->maximum_scale;
  }
  const double s = sprite->scale;
  const double threshold = sprite->threshold_scale;
  // Crossing the threshold takes two steps. With a threshold of 0.5, a step from 0.52 to 0.48
  // stops at 0.5, and the next one down goes to 0.499. Upward the stop lies just under the
  // threshold, so the reduced picture stays until the following step.
  if (s >= threshold && v < threshold) {
    v = s - threshold > 0.001 ? threshold : threshold - 0.001;
  } else if (s < threshold && v >= threshold) {
    v = threshold - s > 0.001 ? threshold - kScaleEpsilon : threshold + 0.001;
  }
  sprite->SetScale(v, true);
}

}  // namespace sprt
