// The pieces under the shell's drawing: a millisecond clock, the shared bitmap wnd::cBitmap with
// its conversions, cuts and scaled copies, the smooth renderer that scaled copies use first, the
// shell's SHA-1 routine and the sprites' line and rectangle drawing.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kprt/kprt.h"
#include "utils.h"

class QPainter;

// A stamp of the monotonic clock.
struct cTimeStamp {
  int64_t stamp = 0;

  // Takes the clock's present value.
  static void Start(cTimeStamp& time_stamp);
  // The whole milliseconds since the stamp was taken.
  static int32_t ElapsedMs(const cTimeStamp& time_stamp);
};

namespace wnd {

// A 1-bit mask: rows of width bits that follow each other without gaps, most significant bit
// first, in byte_count bytes.
struct cMaskBits {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* bits = nullptr;
  size_t byte_count = 0;
};

class cBitmap;
using cBitmapPtr = std::shared_ptr<cBitmap>;

// A picture of the shell's format (32-bit premultiplied BGRA, top row first). Held through
// cBitmapPtr wherever several holders share it. Each operation first drops the picture held and
// sets the size to 0, unless it says otherwise.
class cBitmap {
 public:
  cBitmap() = default;

  // An argument without bytes or pointer gives an empty bitmap and true; otherwise a copy of its
  // pixels, false when the argument's size does not fit.
  bool FromBitmapArgument(const kprt_bitmap_argument& argument);
  // The source scaled by the factor (each side rounded half away from zero); a factor of 1 copies
  // the pixels exactly, any other samples the nearest pixel. False for an empty source or an
  // empty result.
  bool ScaleBy(const cBitmap& source, double factor);
  // Nothing when the size is already the asked one (the pixels stay); otherwise a new picture of
  // that size, cleared.
  bool EnsureSize(int32_t new_width, int32_t new_height);
  // A picture of r's size whose pixels are on where the mask bit at (r.x + column, r.y + row) is
  // set and off elsewhere. Bits outside the mask, and every bit of a missing or short mask, are
  // off. The colours are premultiplied ARGB values. An empty r gives an empty bitmap and true.
  bool FromMask(const cMaskBits* mask, const cRect& r, QRgb off, QRgb on);
  // A transparent picture of the new size with the old one drawn at the offset; nothing when the
  // size is the asked one and the offset is (0, 0).
  bool ResizeCanvas(int32_t new_width, int32_t new_height, const QPoint& offset);
  // The source scaled to width × height. A step strictly between 0 and 1 shrinks a large source
  // through intermediate copies, each step times the previous, while they stay above the target
  // height; any other step scales in one draw.
  bool ScaleFrom(const cBitmap& source, int32_t new_width, int32_t new_height, double step);

  void Clear();
  bool IsEmpty() const { return image_.isNull(); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const QImage& Image() const { return image_; }
  QImage& Image() { return image_; }
  // Takes a picture, converted to the shell's format when needed.
  void Assign(const QImage& image);

 private:
  QImage image_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The smooth renderer: scaled drawing with filtering, the back-end that scaled copies try first.
class cSmoothRenderer {
 public:
  static bool IsAvailable();
  // A test switch: off makes scaled copies use the plain nearest-pixel drawing.
  static void SetAvailable(bool available);
  // The source scaled to the size with filtering.
  static QImage DrawScaled(const QImage& source, int width, int height);
};

// A seam for tests: called with the source and target size of every drawing of a scaled copy.
using ScaleDrawHook = void (*)(QSize from, QSize to);
void SetScaleDrawHook(ScaleDrawHook hook);

// The 20-byte SHA-1 of the bytes. When *buffer is null a 20-byte buffer is allocated for it (free
// it with FreeDigestBuffer); the buffer is zeroed first. False for a null buffer argument or null
// bytes with a length.
bool ComputeSha1(uint8_t** buffer, const void* bytes, size_t length);
void FreeDigestBuffer(uint8_t** buffer);

// The sprites' drawing: a line and a rectangle outline ((x, y) to (x + width − 1, y + height − 1))
// with a pen of the ARGB colour and width, in float coordinates. False when the painter is not
// active.
bool DrawLine(QPainter& painter, QRgb argb, float pen_width, float x1, float y1, float x2,
              float y2);
bool DrawRectangle(QPainter& painter, QRgb argb, float pen_width, float x, float y, float width,
                   float height);

}  // namespace wnd
