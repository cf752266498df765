// Sprites: borderless per-pixel-alpha windows whose whole look is one picture drawn at the sprite's
// scale around its hotspot, placed so that the hotspot lies on the sprite's anchor. A slide sprite
// holds two renditions of its picture and switches between them at a threshold scale. The
// animation controller glides and scales a sprite on the animation timer. GUI thread only.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

#include "anim/anim.h"
#include "utils.h"
#include "wnd/wnd-bitmap.h"
#include "wnd/wnd-dialog.h"

namespace sprt {

// A rectangle of desktop or picture pixels in doubles.
struct cRectD {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Rounds half away from zero into an int32 (saturated).
int32_t RoundToInt(double value);
// Drops the fraction (toward zero) into an int32 (saturated).
int32_t TruncateToInt(double value);

}  // namespace sprt

// One picture of a sprite: a shared bitmap, the size it is drawn at, its content rectangle and
// its hotspot. A value type.
class cSpritePicture {
 public:
  cSpritePicture() = default;
  // The bitmap's own size, the whole picture as content, no stretch.
  cSpritePicture(wnd::cBitmapPtr picture_bitmap, double hotspot_x, double hotspot_y);
  // As given; stretched when the size differs from the bitmap's.
  cSpritePicture(wnd::cBitmapPtr picture_bitmap, int32_t w, int32_t h, const cRect& content,
                 int32_t hotspot_x, int32_t hotspot_y);

  // The same bitmap drawn at the factor: hotspot and content origin scaled, the sizes scaled and
  // rounded.
  cSpritePicture Scaled(double factor) const;
  // A bitmap with pixels is held.
  bool HasBitmap() const { return bitmap != nullptr && !bitmap->IsEmpty(); }
  // The picture and its content placed with the hotspot on the anchor.
  sprt::cRectD PictureRect(double ax, double ay) const { return {ax - hx, ay - hy, w, h}; }
  sprt::cRectD ContentRect(double ax, double ay) const {
    return {ax + rx - hx, ay + ry - hy, rw, rh};
  }

  wnd::cBitmapPtr bitmap;
  double hx = 0.0;
  double hy = 0.0;
  double w = 0.0;
  double h = 0.0;
  double rx = 0.0;
  double ry = 0.0;
  double rw = 0.0;
  double rh = 0.0;
  bool stretch = false;
};

// The picture a sprite pushes to its window: a transparent premultiplied image of the window's
// rectangle, shown with the window's shape taken from its alpha.
class cLayeredCanvas {
 public:
  cLayeredCanvas(plat::Handle window, const cRect& where);

  // The image was made (a side of 0 or one too long makes none).
  bool IsValid() const { return !image_.isNull(); }
  QImage& Image() { return image_; }
  // Shows the image in the window at the rectangle's top-left corner (a wholly transparent image
  // hides the window); false without a window or image.
  bool Commit();

 private:
  plat::Handle window_;
  cRect rect_;
  QImage image_;
};

namespace sprt {

class cMovingCtrl;

// Sprite states.
inline constexpr int32_t kStateIdle = 0;
inline constexpr int32_t kStateScaling = 1;
inline constexpr int32_t kStateMoving = 2;
inline constexpr int32_t kStateFreeScaling = 3;

// Draws the picture at its size (truncated) into the top-left corner of the canvas image. A
// stretched picture is drawn smoothly when the smooth renderer is available; without it, a high
// quality draw first reduces a large bitmap in steps of 0.5 (or 0.64) and every draw ends with
// a nearest-pixel stretch.
void DrawPicture(const cSpritePicture& picture, QImage& canvas, bool high_quality);

class cSprite : public wnd::cIrregularWnd {
 public:
  cSprite() = default;
  // A sprite in a window of another kind (the pastille's, which has a task-bar entry).
  explicit cSprite(plat::WndKind window_kind) : wnd::cIrregularWnd(window_kind) {}
  ~cSprite() override;

  bool OnCreate() override;
  void OnMove(int32_t client_x, int32_t client_y) override;
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override;
  void OnButtonUp(int32_t x, int32_t y, int32_t button) override;
  // wparam: the screen's new bits per pixel.
  void OnDisplayChange(intptr_t wparam, intptr_t lparam) override;
  void OnScreensChanged() override;

  virtual void MoveStart(int32_t x, int32_t y);
  virtual void MoveStep(int32_t x, int32_t y);
  virtual void MoveEnd(int32_t x, int32_t y);
  // Kept in its place among the operations; nothing calls it.
  virtual void ReservedOperation() {}
  virtual void ScaleStart();
  virtual void ScaleStep(int32_t wheel_delta);
  virtual void ScaleEnd();
  // The scale a request becomes; the plain sprite takes it as it is.
  virtual double ClampScale(double old_scale, double requested);
  // After the drawn picture was rebuilt for a replaced source picture.
  virtual void OnPictureRescaled() {}
  virtual void OnAnimEvent(int32_t animation_id) { (void)animation_id; }
  virtual void BeginFreeScale() { state = kStateFreeScaling; }
  virtual void EndFreeScale() { state = kStateIdle; }

  // Asks for the anchor; applies when asked.
  void SetAnchor(const anim::cPoint& point, bool apply);
  void SetScale(double s, bool apply);
  // Brings the window up to the requested anchor and the scale: a redraw when the picture
  // changed, a plain move otherwise.
  void Apply();
  // Draws the drawn picture into the window at the requested anchor.
  void Redraw();
  // Replaces the source picture keeping the picture's top-left corner; false for no bitmap.
  bool SetPicture(const cSpritePicture& picture, bool apply);
  bool SetPictureBitmap(const wnd::cBitmapPtr& picture_bitmap, int32_t hotspot_x,
                        int32_t hotspot_y);
  // Moves the window back to the requested anchor without changing the anchor.
  void Replace();
  // Takes a move of the window made by the window manager into the anchor.
  void SyncFromWindow();
  // The screen of the anchor, stored.
  int32_t UpdateScreen();
  // The drawn content at the anchor lies inside the inner area of the anchor's screen.
  bool IsInsideScreen() const;
  // A desktop point in pixels of the source picture.
  anim::cPoint ToPicture(double px, double py) const;

  cSpritePicture source;
  cSpritePicture drawn;
  bool picture_dirty = false;
  bool picture_replaced = false;
  bool anchor_moved = false;
  int32_t colour_depth = 0;
  int32_t state = kStateIdle;
  bool high_quality = true;
  double maximum_scale = 1.0;
  double minimum_scale = 1.0;
  double threshold_scale = 1.0;
  double scale = 1.0;
  anim::cPoint anchor;
  anim::cPoint anchor_offset;
  anim::cPoint requested_anchor;
  int32_t screen_index = 0;
  // The number of redraws that reached the drawing (a count for tests and the benchmark).
  int32_t redraw_count = 0;

 private:
  // Brings the drawn picture up to date with the source and the scale.
  void UpdateDrawnPicture();
};

class cSlideSprite : public cSprite {
 public:
  bool OnCreate() override;
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override;
  void OnMouseMove(int32_t x, int32_t y, int32_t keys) override;
  void OnMouseLeave() override;
  void OnWheelCaptureStart() override;
  // Clamps to the limits and switches rendition when the threshold is crossed.
  double ClampScale(double old_scale, double requested) override;

  // The pointer entered or moves over the window for the first time since it left.
  virtual void OnHover(int32_t x, int32_t y, int32_t keys);
  virtual void OnPictureChanged() {}

  // Stores both renditions and shows the one of the present scale.
  void SetRenditions(const cSpritePicture& normal, const cSpritePicture& reduced);

  cSpritePicture normal_picture;
  cSpritePicture reduced_picture;
  bool hover_tracked = false;
};

// Curve kinds of the animation controller.
inline constexpr int32_t kCurveLinear = 0;
inline constexpr int32_t kCurveEaseIn = 1;
inline constexpr int32_t kCurveEaseOut = 2;
inline constexpr int32_t kCurveEaseInOut = 3;
// The length of a glide and of an animated scaling.
inline constexpr int32_t kSpriteAnimMs = 300;

class cSpriteAnimCtrl : public anim::cAnimListener {
 public:
  cSpriteAnimCtrl(cSprite* animated_sprite, int32_t kind_of_curve);
  // The timer goes first (a ticking one ends the animation through OnAbort); requests made while
  // the controller is destroyed are ignored, so nothing outlives it.
  ~cSpriteAnimCtrl() override;
  cSpriteAnimCtrl(const cSpriteAnimCtrl&) = delete;
  cSpriteAnimCtrl& operator=(const cSpriteAnimCtrl&) = delete;

  void MoveTo(int32_t id, const anim::cPoint& from, const anim::cPoint& to, int32_t duration_ms);
  void ScaleTo(int32_t id, double target);
  void AnimateMove(int32_t id, const anim::cPoint& to, int32_t delay_ms);
  void AnimateScale(int32_t id, double target);
  void Restart(int32_t id, int32_t delay_ms);

  void OnStart() override;
  void OnStep(int32_t elapsed_ms, int32_t delta_ms) override;
  void OnEnd() override;
  void OnAbort() override { OnEnd(); }

  int32_t animation_id = 0;
  cSprite* sprite = nullptr;
  cMovingCtrl* moving_ctrl = nullptr;
  int32_t curve_kind = kCurveEaseOut;
  std::unique_ptr<anim::cAnimTimer> timer;
  std::unique_ptr<anim::cCurve> curve;
  std::unique_ptr<anim::cAnimScale> scale_animation;

 private:
  void EnsureTimer();
  // The controller's target and scale become the sprite's requested ones.
  void TakeFromMovingCtrl();

  bool destroying_ = false;
};

}  // namespace sprt
