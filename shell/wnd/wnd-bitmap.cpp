// The clock, the shared bitmap, the smooth renderer, SHA-1 and the sprites' line drawing.
#include "wnd/wnd-bitmap.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <cstring>

#include "plat/plat-window.h"

// ---- cTimeStamp -----------------------------------------------------------------------------------

void cTimeStamp::Start(cTimeStamp& time_stamp) { time_stamp.stamp = plat::ClockNs(); }

int32_t cTimeStamp::ElapsedMs(const cTimeStamp& time_stamp) {
  // Nanoseconds to whole milliseconds, rounded down: 2,999,999 ns count as 2 ms.
  return static_cast<int32_t>((plat::ClockNs() - time_stamp.stamp) / 1000000);
}

namespace wnd {

namespace {

// Chooses the back-end in DrawScaledCopy: false selects the nearest-pixel stretch.
bool g_smooth_available = true;
ScaleDrawHook g_scale_draw_hook = nullptr;

// Rounds half away from zero into a side length; -1 when out of range.
int32_t ScaledSide(int32_t side, double factor) {
  // 5 × 0.5 = 2.5 becomes 3.
  const double scaled = std::round(static_cast<double>(side) * factor);
  // The negated comparison also catches NaN, which fails every comparison and must not reach the
  // integer cast.
  if (!(scaled >= 0.0) || scaled > static_cast<double>(kMaxPictureSide)) return -1;
  return static_cast<int32_t>(scaled);
}

// Draws the whole source onto a new picture of the size with the first back-end available: the
// smooth renderer, else the nearest-pixel stretch.
QImage DrawScaledCopy(const QImage& source, int32_t width, int32_t height) {
  if (!IsPictureSize(width, height)) return QImage();
  // Called ahead of each draw, so a ScaleFrom in several steps reports every step's sizes.
  if (g_scale_draw_hook != nullptr) g_scale_draw_hook(source.size(), QSize(width, height));
  QImage target = cSmoothRenderer::IsAvailable()
                      ? cSmoothRenderer::DrawScaled(source, width, height)
                      : source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // A scaler may return another pixel format; the shell's pictures keep to one.
  if (!target.isNull() && target.format() != kPictureFormat) {
    target = target.convertToFormat(kPictureFormat);
  }
  return target;
}

}  // namespace

// ---- cBitmap ------------------------------------------------------------------------------------

void cBitmap::Clear() {
  // The stored sizes are reset along with the picture, because other methods compare them
  // directly.
  image_ = QImage();
  width_ = 0;
  height_ = 0;
}

// Width and height are always taken from the stored picture, so the three fields agree; a null
// picture gives 0 × 0.
void cBitmap::Assign(const QImage& image) {
  image_ = image.isNull() || image.format() == kPictureFormat
               ? image
               : image.convertToFormat(kPictureFormat);
  width_ = image_.isNull() ? 0 : image_.width();
  height_ = image_.isNull() ? 0 : image_.height();
}

bool cBitmap::FromBitmapArgument(const kprt_bitmap_argument& argument) {
  Clear();
  // An argument without data is valid and leaves the bitmap empty. False is kept for data whose
  // size does not fit its dimensions or that cannot be stored.
  if (argument.size == 0 || argument.pointer == nullptr) return true;
  Assign(DibFromBitmapBytes(argument.width, argument.height, argument.size, argument.pointer));
  return !image_.isNull();
}

bool cBitmap::ScaleBy(const cBitmap& source, double factor) {
  // The source may be this bitmap: keep its picture (shared, not copied) before clearing.
  const QImage from = source.image_;
  Clear();
  if (from.isNull()) return false;
  const int32_t new_width = ScaledSide(from.width(), factor);
  const int32_t new_height = ScaledSide(from.height(), factor);
  // Rejects the -1 of ScaledSide and also a side that rounded down to 0; the bitmap is then left
  // empty.
  if (!IsPictureSize(new_width, new_height)) return false;
  if (std::fabs(factor - 1.0) < 1e-12) {
    // A factor of 1 needs no resampling. The deep copy gives this bitmap pixels of its own.
    Assign(from.copy());
  } else {
    Assign(from.scaled(new_width, new_height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  return !image_.isNull();
}

bool cBitmap::EnsureSize(int32_t new_width, int32_t new_height) {
  // A picture that already fits is kept with its pixels; only a newly made one starts zeroed.
  if (!image_.isNull() && width_ == new_width && height_ == new_height) return true;
  Clear();
  Assign(CreateDib32(new_width, new_height));
  return !image_.isNull();
}

bool cBitmap::FromMask(const cMaskBits* mask, const cRect& r, QRgb off, QRgb on) {
  Clear();
  // An empty rectangle succeeds with an empty bitmap, while a negative side fails in CreateDib32.
  if (r.width == 0 || r.height == 0) return true;
  QImage picture = CreateDib32(r.width, r.height);
  if (picture.isNull()) return false;
  // Pixels outside the mask, or all of them when the mask is unusable, keep this colour.
  picture.fill(off);
  // A mask with fewer bytes than its rows need counts as no mask.
  bool usable = mask != nullptr && mask->bits != nullptr && mask->width > 0 && mask->height > 0;
  if (usable) {
    const uint64_t bit_count = static_cast<uint64_t>(mask->width) * static_cast<uint64_t>(mask->height);
    // Rounds up to whole bytes: a 10 × 3 mask has 30 bits and needs 4 bytes.
    usable = static_cast<uint64_t>(mask->byte_count) >= (bit_count + 7) / 8;
  }
  if (usable) {
    for (int32_t row = 0; row < r.height; ++row) {
      // Mask coordinates are 64-bit, so an offset near the 32-bit limit cannot overflow when the
      // row or column is added.
      const int64_t my = static_cast<int64_t>(r.y) + row;
      if (my < 0 || my >= mask->height) continue;
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
      for (int32_t column = 0; column < r.width; ++column) {
        const int64_t mx = static_cast<int64_t>(r.x) + column;
        if (mx < 0 || mx >= mask->width) continue;
        // Mask rows follow each other without padding, so a row may start in the middle of a byte.
        // In a mask 10 wide, column 3 of row 2 is bit 23.
        const uint64_t bit = static_cast<uint64_t>(my) * static_cast<uint64_t>(mask->width) +
                             static_cast<uint64_t>(mx);
        // The highest bit of a byte is the leftmost pixel: bit 23 is in byte 2, shifted by 7 - 7 =
        // 0.
        if ((mask->bits[bit >> 3] >> (7 - (bit & 7))) & 1) line[column] = on;
      }
    }
  }
  Assign(picture);
  return true;
}

bool cBitmap::ResizeCanvas(int32_t new_width, int32_t new_height, const QPoint& offset) {
  if (width_ == new_width && height_ == new_height && offset.isNull()) return true;
  // Shares the pixels, which keeps them alive past Clear.
  const QImage old = image_;
  Clear();
  QImage canvas = CreateDib32(new_width, new_height);
  if (canvas.isNull()) return false;
  if (!old.isNull()) {
    QPainter painter(&canvas);
    // Source mode copies colour and alpha as they are and does not blend them. Parts of the old
    // picture beyond the canvas are cut off, and uncovered canvas stays transparent. The painter
    // ends with this block, before the canvas is shared.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset, old);
  }
  Assign(canvas);
  return true;
}

bool cBitmap::ScaleFrom(const cBitmap& source, int32_t new_width, int32_t new_height,
                        double step) {
  // Taken before Clear, because the source may be this bitmap.
  QImage current = source.image_;
  Clear();
  if (current.isNull()) return false;
  // Only a step strictly between 0 and 1 shrinks; any other would never end the loop.
  if (!(step > 0.0 && step < 1.0)) step = 0.0;
  // Shrinks in stages while the next height would still exceed the target. From 1000 to 200 with a
  // step of 0.5, the stages are 500 and 250; the next would be 125, so the final draw goes from
  // 250 to 200. Only the height steers the loop, and a width that reaches 0 makes the call fail.
  while (static_cast<int64_t>(current.height() * step) > new_height) {
    const auto w = static_cast<int32_t>(current.width() * step);
    const auto h = static_cast<int32_t>(current.height() * step);
    QImage smaller = DrawScaledCopy(current, w, h);
    if (smaller.isNull()) return false;
    current = smaller;
  }
  Assign(DrawScaledCopy(current, new_width, new_height));
  return !image_.isNull();
}

// ---- cSmoothRenderer ----------------------------------------------------------------------------

bool cSmoothRenderer::IsAvailable() { return g_smooth_available; }

void cSmoothRenderer::SetAvailable(bool available) { g_smooth_available = available; }

QImage cSmoothRenderer::DrawScaled(const QImage& source, int width, int height) {
  // The aspect ratio is ignored, so the result has exactly the requested size.
  return source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Null removes the hook.
void SetScaleDrawHook(ScaleDrawHook hook) { g_scale_draw_hook = hook; }

// ---- SHA-1 --------------------------------------------------------------------------------------

bool ComputeSha1(uint8_t** buffer, const void* bytes, size_t length) {
  if (buffer == nullptr) return false;
  // A buffer passed in must hold at least 20 bytes. One made here comes from new[] and belongs to
  // the caller, to be released with FreeDigestBuffer.
  if (*buffer == nullptr) *buffer = new uint8_t[20];
  // Zeroed before the remaining checks, so a failure leaves zeros and not an earlier digest.
  std::memset(*buffer, 0, 20);
  // A null pointer is accepted with length 0, which gives the digest of an empty message.
  if (bytes == nullptr && length != 0) return false;
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (length != 0) {
    hash.addData(QByteArrayView(static_cast<const char*>(bytes), static_cast<qsizetype>(length)));
  }
  const QByteArray digest = hash.result();
  if (digest.size() != 20) return false;
  std::memcpy(*buffer, digest.constData(), 20);
  return true;
}

void FreeDigestBuffer(uint8_t** buffer) {
  if (buffer == nullptr) return;
  delete[] *buffer;
  *buffer = nullptr;
}

// ---- Lines and rectangles -----------------------------------------------------------------------

namespace {

QPen PenOf(QRgb argb, float pen_width) {
  // fromRgba keeps the alpha, which the plain QColor constructor for a QRgb would ignore.
  QPen pen(QColor::fromRgba(argb));
  pen.setWidthF(pen_width);
  return pen;
}

}  // namespace

bool DrawLine(QPainter& painter, QRgb argb, float pen_width, float x1, float y1, float x2,
              float y2) {
  if (!painter.isActive()) return false;
  // Saved and restored so that the caller's pen is unchanged afterwards.
  painter.save();
  painter.setPen(PenOf(argb, pen_width));
  painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
  painter.restore();
  return true;
}

bool DrawRectangle(QPainter& painter, QRgb argb, float pen_width, float x, float y, float width,
                   float height) {
  if (!painter.isActive()) return false;
  painter.save();
  painter.setPen(PenOf(argb, pen_width));
  painter.setBrush(Qt::NoBrush);
  // Qt's outline with a 1-pixel pen reaches one pixel past the given width and height. Taking 1
  // off keeps a 10-wide rectangle at x = 0 within columns 0 to 9.
  painter.drawRect(QRectF(x, y, width - 1.0f, height - 1.0f));
  painter.restore();
  return true;
}

}  // namespace wnd
