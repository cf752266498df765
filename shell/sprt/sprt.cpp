// Sprite pictures, sprites, slide sprites, the layered canvas and the animation controller.
#include "sprt/sprt.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <limits>

#include "screens.h"
#include "sprt/sprt-ctrl.h"
#include "wnd/wnd-layers.h"

namespace sprt {

namespace {

// Keeps a sprite's picture, anchor and scale in step with its layered window. Setters record a
// requested anchor, a new scale or a new picture and mark what changed; Apply then either redraws
// the window or, if only the anchor moved, just moves it. The drawn picture is derived from the
// source picture at the current scale, and a slide sprite swaps its source between two renditions
// when the scale crosses the threshold. The animation controller drives the same setters from a
// timer, directly or through a drag controller that takes the curve as its pointer.
constexpr double kScaleEpsilon = 1e-12;

// Converting a double outside the int32_t range is undefined behaviour, so such values stop at the
// nearest limit and NaN becomes 0.
int32_t Saturated(double value) {
  if (!(value == value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

// The rectangle with each value rounded.
cRect Rounded(const cRectD& r) {
  // The size is rounded apart from the position, so moving a sprite by a fraction of a pixel
  // cannot change its window size. The right edge can therefore differ from the rounded sum: x 0.4
  // and width 10.4 end at 10, not 11.
  return cRect{RoundToInt(r.x), RoundToInt(r.y), RoundToInt(r.width), RoundToInt(r.height)};
}

QPoint RoundedPoint(const anim::cPoint& p) { return QPoint(RoundToInt(p.x), RoundToInt(p.y)); }

int32_t ScreenDepth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->depth() : 32;
}

// The reduction factor of a bitmap drawn at a height.
double ReductionFactor(int32_t bitmap_height, int32_t target_height) {
  // The product is formed in 64 bits because twice a large target height would overflow int32_t.
  return static_cast<int64_t>(bitmap_height) > 2 * static_cast<int64_t>(target_height) ? 0.5
                                                                                       : 0.64;
}

// The last term of height·f, height·f², … (each truncated) that is still above the target; the
// height itself when the first term is not; how many terms were taken in *steps.
int32_t LastTermAbove(int32_t height, int32_t target, double f, int* steps) {
  int32_t p = height;
  *steps = 0;
  for (;;) {
    const auto next = static_cast<int32_t>(p * f);
    // The second condition ends the loop if truncation or the factor makes no progress.
    if (next <= target || next >= p) return p;
    p = next;
    ++*steps;
  }
}

// The bitmap reduced in steps toward the height, or the bitmap itself when no step is due.
wnd::cBitmapPtr Reduced(const wnd::cBitmapPtr& bitmap, int32_t target_height) {
  const int32_t height = bitmap->Height();
  const double f = ReductionFactor(height, target_height);
  if (static_cast<int32_t>(height * f) <= target_height || target_height <= 0) return bitmap;
  int steps = 0;
  const int32_t p = LastTermAbove(height, target_height, f, &steps);
  // The first pass scales to a height from which whole steps of f lead to the target. For height
  // 1000 and target 200, f is 0.5 and the last term above is 250, so the ratio is 0.8 and the
  // first bitmap is 800 high. The second pass makes it 400, and the caller's final stretch halves
  // that to 200.
  const double ratio = static_cast<double>(target_height) / p;
  auto first = std::make_shared<wnd::cBitmap>();
  if (!first->ScaleFrom(*bitmap, static_cast<int32_t>(bitmap->Width() * ratio),
                        static_cast<int32_t>(height * ratio), 0.0)) {
    // A failed pass is not fatal: the caller stretches from the last good bitmap in one larger
    // step.
    return bitmap;
  }
  if (static_cast<int32_t>(first->Height() * f) <= target_height) return first;
  const int32_t h2 = LastTermAbove(first->Height(), target_height, f, &steps);
  double w2 = first->Width();
  // The width takes the same number of truncated steps as the height, which keeps the proportions
  // to within rounding.
  for (int i = 0; i < steps; ++i) w2 = static_cast<int32_t>(w2 * f);
  auto second = std::make_shared<wnd::cBitmap>();
  if (!second->ScaleFrom(*first, static_cast<int32_t>(w2), h2, f)) return first;
  return second;
}

}  // namespace

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double value) { return Saturated(std::round(value)); }
int32_t TruncateToInt(double value) { return Saturated(std::trunc(value)); }

void DrawPicture(const cSpritePicture& picture, QImage& canvas, bool high_quality) {
  if (!picture.HasBitmap() || canvas.isNull()) return;
  QPainter painter(&canvas);
  // Source mode replaces the canvas pixels together with their alpha instead of blending over
  // them, which a transparent window picture needs.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (!picture.stretch) {
    painter.drawImage(QPoint(0, 0), picture.bitmap->Image());
    return;
  }
  const int32_t width = TruncateToInt(picture.w);
  const int32_t height = TruncateToInt(picture.h);
  if (width <= 0 || height <= 0) return;
  const QRect target(0, 0, width, height);
  if (wnd::cSmoothRenderer::IsAvailable()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture.bitmap->Image());
    return;
  }
  // Without the smooth renderer only a high-quality draw takes the steps; the fast path stretches
  // once.
  const wnd::cBitmapPtr from = high_quality ? Reduced(picture.bitmap, height) : picture.bitmap;
  wnd::cBitmap last;
  if (!last.ScaleFrom(*from, width, height, 0.0)) return;
  painter.drawImage(QPoint(0, 0), last.Image());
}

}  // namespace sprt

// ---- cSpritePicture -----------------------------------------------------------------------------

cSpritePicture::cSpritePicture(wnd::cBitmapPtr picture_bitmap, double hotspot_x, double hotspot_y)
    : bitmap(std::move(picture_bitmap)), hx(hotspot_x), hy(hotspot_y) {
  // Without a bitmap the sizes keep their member defaults. The content rectangle takes the size of
  // the whole picture.
  if (bitmap != nullptr) {
    w = bitmap->Width();
    h = bitmap->Height();
  }
  rw = w;
  rh = h;
}

cSpritePicture::cSpritePicture(wnd::cBitmapPtr picture_bitmap, int32_t width, int32_t height,
                               const cRect& content, int32_t hotspot_x, int32_t hotspot_y)
    : bitmap(std::move(picture_bitmap)),
      hx(hotspot_x),
      hy(hotspot_y),
      w(width),
      h(height),
      rx(content.x),
      ry(content.y),
      rw(content.width),
      rh(content.height) {
  const int32_t own_width = bitmap != nullptr ? bitmap->Width() : 0;
  const int32_t own_height = bitmap != nullptr ? bitmap->Height() : 0;
  // The stated size may differ from the bitmap's own; DrawPicture then has to scale instead of
  // copying pixels.
  stretch = width != own_width || height != own_height;
}

// Only the measurements are scaled; the copy shares the bitmap, and the pixels are resized when
// drawn. Sizes become whole numbers, while hotspot and content offset keep their fractions: at
// factor 0.5 a width of 101 becomes 51 and a hotspot of 25 becomes 12.5.
cSpritePicture cSpritePicture::Scaled(double factor) const {
  cSpritePicture copy;
  copy.bitmap = bitmap;
  copy.hx = factor * hx;
  copy.hy = factor * hy;
  copy.rx = factor * rx;
  copy.ry = factor * ry;
  copy.w = std::round(factor * w);
  copy.h = std::round(factor * h);
  copy.rw = std::round(factor * rw);
  copy.rh = std::round(factor * rh);
  const double own_width = bitmap != nullptr ? bitmap->Width() : 0.0;
  const double own_height = bitmap != nullptr ? bitmap->Height() : 0.0;
  copy.stretch = copy.w != own_width || copy.h != own_height;
  return copy;
}

// ---- cLayeredCanvas -----------------------------------------------------------------------------

cLayeredCanvas::cLayeredCanvas(plat::Handle window, const cRect& where)
    : window_(window), rect_(where), image_(CreateDib32(where.width, where.height)) {}

// Picture and position go to the window in one call, so a redraw at a new place needs no separate
// move.
bool cLayeredCanvas::Commit() {
  if (window_ == nullptr || image_.isNull()) return false;
  return plat::SetLayeredImage(window_, image_, QPoint(rect_.x, rect_.y));
}

namespace sprt {

// ---- cSprite ------------------------------------------------------------------------------------

cSprite::~cSprite() {
  source.bitmap.reset();
  drawn.bitmap.reset();
}

bool cSprite::OnCreate() {
  wnd::cIrregularWnd::OnCreate();
  colour_depth = ScreenDepth();
  return true;
}

void cSprite::OnMove(int32_t client_x, int32_t client_y) {
  wnd::cIrregularWnd::OnMove(client_x, client_y);
  // During a drag or a scaling the anchor comes from the setters; reading it back from the window
  // is left to the idle state.
  if (IsVisible() && state == kStateIdle) SyncFromWindow();
}

// Qt keeps the pointer's events on the window while a button is held (its implicit grab), which
// is the capture a press takes.
void cSprite::OnButtonDown(int32_t, int32_t, int32_t) {}
void cSprite::OnButtonUp(int32_t, int32_t, int32_t) {}

void cSprite::OnDisplayChange(intptr_t wparam, intptr_t) {
  const auto depth = static_cast<int32_t>(wparam);
  if (depth == colour_depth) return;
  colour_depth = depth;
  Redraw();
}

void cSprite::OnScreensChanged() { Replace(); }

void cSprite::MoveStart(int32_t, int32_t) { state = kStateMoving; }
void cSprite::MoveStep(int32_t, int32_t) {}
void cSprite::MoveEnd(int32_t, int32_t) {
  // The state must be idle before Redraw, which derives the quality from it. This replaces the
  // fast picture of the drag with a high-quality one.
  state = kStateIdle;
  if (!high_quality) Redraw();
}
void cSprite::ScaleStart() { state = kStateScaling; }
void cSprite::ScaleStep(int32_t) {}
void cSprite::ScaleEnd() {
  state = kStateIdle;
  if (!high_quality) Redraw();
}
// The base class sets no limits; cSlideSprite overrides this to enforce its range and swap
// renditions.
double cSprite::ClampScale(double, double requested) { return requested; }

void cSprite::SetAnchor(const anim::cPoint& point, bool apply) {
  // Only the request is stored here. The anchor itself changes in Apply, so several changes can be
  // gathered into one update.
  if (point.x != requested_anchor.x || point.y != requested_anchor.y) {
    requested_anchor = point;
    anchor_moved = true;
  }
  if (apply) Apply();
}

void cSprite::SetScale(double s, bool apply) {
  if (std::fabs(scale - s) < kScaleEpsilon) {
    // Even an unchanged scale has to apply, since an anchor or picture set earlier may still be
    // pending.
    if (apply) Apply();
    return;
  }
  if (!source.HasBitmap()) {
    // With no picture yet, the scale is just remembered, unclamped, for the first one that is set.
    scale = s;
    return;
  }
  // Free scaling bypasses ClampScale, and with it the limits and any change of rendition.
  if (state == kStateFreeScaling) {
    scale = s;
    picture_dirty = true;
  } else {
    // The scale must still hold the old value during this call: ClampScale may swap the picture,
    // and SetPicture uses the scale to shift the anchor.
    const double r = ClampScale(scale, s);
    if (std::fabs(scale - r) > kScaleEpsilon) {
      scale = r;
      picture_dirty = true;
    }
  }
  if (apply) Apply();
}

void cSprite::UpdateDrawnPicture() {
  if (picture_replaced) {
    // Content narrower or lower than one pixel is not taken over. The last drawn picture stays,
    // and picture_replaced remains set for the next attempt.
    if (TruncateToInt(source.rw) == 0 || TruncateToInt(source.rh) == 0) return;
    drawn = source.Scaled(scale);
    picture_replaced = false;
    OnPictureRescaled();
    return;
  }
  // A scale change too small to alter the rounded content size reuses the drawn picture: content
  // of 100 by 50 is 50 by 25 at both 0.5 and 0.503.
  if (drawn.HasBitmap() && TruncateToInt(drawn.rw) == RoundToInt(scale * source.rw) &&
      TruncateToInt(drawn.rh) == RoundToInt(scale * source.rh)) {
    return;
  }
  if (TruncateToInt(source.rw) == 0 || TruncateToInt(source.rh) == 0) return;
  drawn = source.Scaled(scale);
  picture_replaced = false;
}

void cSprite::Apply() {
  if (!picture_dirty && !anchor_moved) return;
  screen_index = cScreenModel::Instance().ScreenAt(RoundedPoint(requested_anchor), screen_index);
  // The drawn picture has to be current before the window rectangle is computed from it, in Redraw
  // as well as below.
  if (picture_dirty) UpdateDrawnPicture();
  anchor = requested_anchor;
  if (picture_dirty) {
    Redraw();
  } else {
    const cRect r = Rounded(drawn.PictureRect(anchor.x, anchor.y));
    // The window sits on whole pixels, so the offset keeps the fraction that rounding removed.
    // SyncFromWindow needs it to recover the exact anchor.
    anchor_offset = {anchor.x - r.x, anchor.y - r.y};
    MoveQuietly(r.x, r.y);
  }
  picture_dirty = false;
  anchor_moved = false;
}

void cSprite::Redraw() {
  if (!drawn.HasBitmap()) return;
  const cRect r = Rounded(drawn.PictureRect(requested_anchor.x, requested_anchor.y));
  anchor_offset = {requested_anchor.x - r.x, requested_anchor.y - r.y};
  cLayeredCanvas canvas(handle, r);
  if (!wnd::cSmoothRenderer::IsAvailable()) {
    // With the smooth renderer the quality flag is left alone. Without it, drawing during a drag
    // or scaling is fast, and MoveEnd or ScaleEnd redraws afterwards.
    high_quality = state != kStateScaling && state != kStateMoving;
  }
  ++redraw_count;
  // Without a window there is nothing to show; a canvas that cannot be made leaves the window
  // with its last picture.
  if (handle == nullptr || !canvas.IsValid()) return;
  DrawPicture(drawn, canvas.Image(), high_quality);
  canvas.Commit();
}

bool cSprite::SetPicture(const cSpritePicture& picture, bool apply) {
  if (!picture.HasBitmap()) return false;
  if (source.HasBitmap()) {
    // The anchor follows the hotspot so that the picture itself stays in place. If the hotspot
    // moves from 40 to 50 at scale 0.5, an anchor at 200 moves to 205.
    const anim::cPoint moved{anchor.x + scale * (picture.hx - source.hx),
                             anchor.y + scale * (picture.hy - source.hy)};
    if (moved.x != requested_anchor.x || moved.y != requested_anchor.y) {
      requested_anchor = moved;
      anchor_moved = true;
    }
  }
  source = picture;
  picture_dirty = true;
  picture_replaced = true;
  if (apply) Apply();
  return true;
}

bool cSprite::SetPictureBitmap(const wnd::cBitmapPtr& picture_bitmap, int32_t hotspot_x,
                               int32_t hotspot_y) {
  if (picture_bitmap == nullptr) return false;
  // Unlike SetPicture, this leaves the anchor alone, so a different hotspot shifts the picture on
  // the screen.
  source = cSpritePicture(picture_bitmap, hotspot_x, hotspot_y);
  picture_dirty = true;
  picture_replaced = true;
  Apply();
  return true;
}

// Puts the window back where the requested anchor places it, without repainting; used when the
// screens change.
void cSprite::Replace() {
  const cRect r = Rounded(drawn.PictureRect(requested_anchor.x, requested_anchor.y));
  MoveQuietly(r.x, r.y);
  anchor_moved = false;
}

void cSprite::SyncFromWindow() {
  if (handle == nullptr) return;
  const QRect rect = plat::FrameRect(handle);
  // Reverses the rounding done when the window was placed: with an offset of 50.4, a frame now at
  // 120 gives an anchor of 170.4.
  const anim::cPoint seen{rect.x() + anchor_offset.x, rect.y() + anchor_offset.y};
  if (seen.x != anchor.x || seen.y != anchor.y) anchor = seen;
}

int32_t cSprite::UpdateScreen() {
  // Looks up the screen from the applied anchor, whereas Apply uses the requested one.
  const int32_t index = cScreenModel::Instance().ScreenAt(RoundedPoint(anchor), screen_index);
  if (index != screen_index) screen_index = index;
  return screen_index;
}

bool cSprite::IsInsideScreen() const {
  const cScreenModel& model = cScreenModel::Instance();
  const int32_t index =
      model.ScreenAt(QPoint(TruncateToInt(anchor.x), TruncateToInt(anchor.y)), screen_index);
  // KeepInside gets a local copy, so the test cannot move the sprite.
  cRect content = Rounded(drawn.ContentRect(anchor.x, anchor.y));
  return model.KeepInside(index, &content);
}

anim::cPoint cSprite::ToPicture(double px, double py) const {
  // Maps a screen point to source-picture pixels, so the scale must not be 0. With the anchor at
  // 200, hotspot 40 and scale 0.5, the screen x 210 is picture x 60.
  return {(px - anchor.x) / scale + source.hx, source.hy - (anchor.y - py) / scale};
}

// ---- cSlideSprite -------------------------------------------------------------------------------

bool cSlideSprite::OnCreate() {
  cSprite::OnCreate();
  JoinLayer(wnd::kLayerSites);
  return true;
}

void cSlideSprite::OnButtonDown(int32_t x, int32_t y, int32_t keys) {
  if (!hover_tracked) OnHover(x, y, keys);
  cSprite::OnButtonDown(x, y, keys);
  // A right press opens the menu, whose grab a restack's changes of focus would break: the window
  // goes to the front of its layer, and the layers restack when the menu closes.
  if ((keys & plat::kMkButtons) == plat::kMkRight) {
    wnd::cZOrderManager::Instance().RaiseInBottomLayer(handle);
    return;
  }
  BringToFrontOfLayer();
}

void cSlideSprite::OnMouseMove(int32_t x, int32_t y, int32_t keys) {
  if (!hover_tracked) OnHover(x, y, keys);
}

// Clearing the flag lets the next move or press count as a new hover; until then OnHover runs once
// per visit.
void cSlideSprite::OnMouseLeave() { hover_tracked = false; }

void cSlideSprite::OnWheelCaptureStart() { BringToFrontOfLayer(); }

// The window hears when the pointer leaves it without asking for it.
void cSlideSprite::OnHover(int32_t, int32_t, int32_t) { hover_tracked = true; }

double cSlideSprite::ClampScale(double old_scale, double requested) {
  const double r = requested < minimum_scale ? minimum_scale : std::min(maximum_scale, requested);
  // Only a crossing of the threshold swaps the picture; a scale exactly at the threshold belongs
  // to the normal one. The swap is not applied here, because SetScale has yet to store the new
  // scale.
  if (old_scale >= threshold_scale && r < threshold_scale) {
    SetPicture(reduced_picture, false);
  } else if (old_scale < threshold_scale && r >= threshold_scale) {
    SetPicture(normal_picture, false);
  }
  return r;
}

void cSlideSprite::SetRenditions(const cSpritePicture& normal, const cSpritePicture& reduced) {
  normal_picture = normal;
  reduced_picture = reduced;
  SetPicture(threshold_scale > scale ? reduced_picture : normal_picture, true);
  OnPictureChanged();
}

// ---- cSpriteAnimCtrl ----------------------------------------------------------------------------

cSpriteAnimCtrl::cSpriteAnimCtrl(cSprite* animated_sprite, int32_t kind_of_curve)
    : sprite(animated_sprite), curve_kind(kind_of_curve) {}

cSpriteAnimCtrl::~cSpriteAnimCtrl() {
  // Set first, so that a request to start an animation during the teardown returns at once. The
  // timer goes before the animations that its callbacks use.
  destroying_ = true;
  timer.reset();
  curve.reset();
  scale_animation.reset();
}

void cSpriteAnimCtrl::EnsureTimer() {
  if (timer == nullptr) timer = std::make_unique<anim::cAnimTimer>(this);
}

void cSpriteAnimCtrl::MoveTo(int32_t id, const anim::cPoint& from, const anim::cPoint& to,
                             int32_t duration_ms) {
  if (destroying_) return;
  // A move and a scaling exclude each other: each setup drops the other's animation. This one only
  // prepares the curve and the duration; AnimateMove or Restart sets the timer going.
  scale_animation.reset();
  animation_id = id;
  EnsureTimer();
  if (curve == nullptr) {
    switch (curve_kind) {
      case kCurveLinear:
        curve = std::make_unique<anim::cCurveLinear>();
        break;
      case kCurveEaseIn:
        curve = std::make_unique<anim::cCurveEaseIn>();
        break;
      case kCurveEaseInOut:
        curve = std::make_unique<anim::cCurveEaseInOut>();
        break;
      default:
        curve = std::make_unique<anim::cCurveEaseOut>();
        break;
    }
  }
  curve->Setup(from, to, duration_ms);
  timer->SetDuration(duration_ms);
}

void cSpriteAnimCtrl::ScaleTo(int32_t id, double target) {
  if (destroying_) return;
  curve.reset();
  animation_id = id;
  EnsureTimer();
  if (scale_animation == nullptr) scale_animation = std::make_unique<anim::cAnimScale>();
  scale_animation->Setup(sprite->scale, target, kSpriteAnimMs);
  timer->SetDuration(kSpriteAnimMs);
}

void cSpriteAnimCtrl::AnimateMove(int32_t id, const anim::cPoint& to, int32_t delay_ms) {
  if (destroying_) return;
  MoveTo(id, sprite->anchor, to, kSpriteAnimMs);
  if (delay_ms <= 0) {
    timer->Begin();
  } else {
    timer->Start(delay_ms);
  }
}

void cSpriteAnimCtrl::AnimateScale(int32_t id, double target) {
  if (destroying_) return;
  const double b =
      target < sprite->minimum_scale ? sprite->minimum_scale : std::min(sprite->maximum_scale, target);
  // Too small a change to animate. The event is raised before this call returns, so callers must
  // be ready for it at once.
  if (std::fabs(b - sprite->scale) < 0.005) {
    sprite->SetScale(b, true);
    sprite->OnAnimEvent(id);
    return;
  }
  ScaleTo(id, b);
  animation_id = id;
  timer->Begin();
}

void cSpriteAnimCtrl::Restart(int32_t id, int32_t delay_ms) {
  if (destroying_) return;
  // Runs whatever animation is already set up. After a finished run none is left, so the timer
  // then only applies pending changes and raises the event.
  animation_id = id;
  EnsureTimer();
  if (delay_ms <= 0) {
    timer->Begin();
  } else {
    timer->Start(delay_ms);
  }
}

void cSpriteAnimCtrl::TakeFromMovingCtrl() {
  // Neither setter applies, because OnStep and OnEnd call Apply once after a scale animation has
  // also had its turn.
  sprite->SetAnchor(moving_ctrl->target_anchor, false);
  sprite->SetScale(moving_ctrl->drag_scale, false);
}

void cSpriteAnimCtrl::OnStart() {
  if (moving_ctrl != nullptr && curve != nullptr) {
    // With a drag controller the curve describes a pointer path rather than anchors, so the drag
    // is armed at the curve's current point.
    moving_ctrl->Start(TruncateToInt(curve->current.x), TruncateToInt(curve->current.y));
  }
}

void cSpriteAnimCtrl::OnStep(int32_t, int32_t delta_ms) {
  const double d = delta_ms;
  if (curve != nullptr) {
    curve->Step(d);
    if (moving_ctrl != nullptr) {
      moving_ctrl->Step(TruncateToInt(curve->current.x), TruncateToInt(curve->current.y));
      TakeFromMovingCtrl();
    } else {
      sprite->SetAnchor(curve->current, false);
    }
  }
  if (scale_animation != nullptr) {
    scale_animation->Step(d);
    sprite->SetScale(scale_animation->current, false);
  }
  sprite->Apply();
}

void cSpriteAnimCtrl::OnEnd() {
  if (curve != nullptr) {
    curve->Finish();
    if (moving_ctrl != nullptr) {
      // The last step goes to the exact end of the curve, whatever the timing of the earlier
      // steps, and must come before End disarms the drag.
      moving_ctrl->Step(TruncateToInt(curve->end.x), TruncateToInt(curve->end.y));
      TakeFromMovingCtrl();
      moving_ctrl->End();
    } else {
      sprite->SetAnchor(curve->end, false);
    }
  }
  if (scale_animation != nullptr) {
    scale_animation->Finish();
    sprite->SetScale(scale_animation->end, false);
  }
  sprite->Apply();
  // The finished animations are dropped before the event, so a handler can start the next one
  // without it being cleared afterwards.
  curve.reset();
  scale_animation.reset();
  sprite->OnAnimEvent(animation_id);
}

}  // namespace sprt
