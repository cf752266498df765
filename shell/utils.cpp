/*
 * Implements the shell's shared helpers, which are mostly independent free functions. The picture
 * functions build on one another: IsPictureSize guards creation, copying and region building, so
 * later size arithmetic works on bounded sides. cByteBuffer routes all growth through GrowTo, and
 * cMutex keeps an owner and a depth beside a plain mutex to allow repeated locking. The INI
 * readers fall back to the caller's default, and ReadBool rests on ReadInt.
 */
#include "utils.h"

#include <QFile>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>
#include <QVector>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "plat/plat.h"

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the shell's pictures are B G R A in memory only on a little-endian machine");

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

// The 54 bytes of headers in front of a BMP file's pixels.
constexpr int kBmpFileHeaderSize = 14;
constexpr int kBmpInfoHeaderSize = 40;

// Appends the low bytes of the value, lowest first, whatever the host's order: 54 in 4 bytes
// becomes 36 00 00 00 in hex. At most 4 bytes may be asked for, since a shift by 32 is undefined
// for a 32-bit value.
void PutLe(QByteArray* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

QString FormatWString(const char* format, ...) {
  if (format == nullptr) return QString();
  va_list arguments;
  va_start(arguments, format);
  // A formatting pass uses up its argument list, so the measuring pass works on a copy and the
  // original stays fresh for the second pass.
  va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  QByteArray bytes;
  if (length > 0) {
    bytes.resize(length);
    // The extra byte is for the terminating zero, which lands in the byte QByteArray keeps behind
    // its data. A second length that differs from the first counts as a failure.
    if (std::vsnprintf(bytes.data(), static_cast<size_t>(length) + 1, format, arguments) != length) {
      bytes.clear();
    }
  }
  va_end(arguments);
  return QString::fromUtf8(bytes);
}

QString ReadTextUnits(uint32_t size, const void* pointer) {
  if (pointer == nullptr || size == 0) return QString();
  const auto* bytes = static_cast<const uint8_t*>(pointer);
  // An odd last byte is ignored: 7 bytes give 3 units.
  uint32_t units = size / 2;
  // Builds a unit from single bytes, so the pointer need not be aligned for 16-bit reads.
  auto unit_at = [bytes](uint32_t i) {
    return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  uint32_t first = 0;
  if (units > 0 && unit_at(0) == kByteOrderMark) first = 1;
  QString text;
  // A text that holds nothing but the mark ends up with length 0.
  text.resize(static_cast<qsizetype>(units - first));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // The units are already in the host's order: one copy (a document can be megabytes long).
  std::memcpy(text.data(), bytes + 2 * first, 2 * static_cast<size_t>(units - first));
#else
  for (uint32_t i = first; i < units; ++i) text[static_cast<qsizetype>(i - first)] = QChar(unit_at(i));
#endif
  return text;
}

// Calling this twice still leaves one mark, and ReadTextUnits drops it again on the way back.
void AddByteOrderMark(QString& text) {
  if (!text.isEmpty() && text.front() != QChar(kByteOrderMark)) text.prepend(QChar(kByteOrderMark));
}

QString PointText(const QPoint& point) { return FormatWString("(%d, %d)", point.x(), point.y()); }

QString RectText(const QRect& rect) {
  return FormatWString("(%d, %d, %d, %d)", rect.x(), rect.y(), rect.width(), rect.height());
}

QString RectText(const cRect& rect) {
  return FormatWString("(%d, %d, %d, %d)", rect.x, rect.y, rect.width, rect.height);
}

bool OpenDocument(const QString& target) { return plat::OpenExternalUrl(target); }

bool OpenDocument(QWidget* /*owner*/, const QString& target) { return plat::OpenExternalUrl(target); }

QString MailUrl(const QString& address, const QString& subject) {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(address);
  if (!subject.isEmpty()) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
  }
  // Full encoding makes the link plain ASCII; a space in the subject, for example, becomes %20.
  return url.toString(QUrl::FullyEncoded);
}

bool OpenMail(QWidget* owner, const QString& address, const QString& subject) {
  return OpenDocument(owner, MailUrl(address, subject));
}

// With both sides at the limit, a 32-bit picture takes 16384 × 16384 × 4 = 1,073,741,824 bytes,
// which still fits a signed 32-bit integer.
bool IsPictureSize(int width, int height) {
  return InRange(width, 1, kMaxPictureSide) && InRange(height, 1, kMaxPictureSide);
}

QImage CreateDib32(int width, int height) {
  if (!IsPictureSize(width, height)) return QImage();
  QImage picture(width, height, kPictureFormat);
  // A new QImage has undefined pixels; zero makes them fully transparent.
  if (!picture.isNull()) picture.fill(0);
  return picture;
}

QImage DibFromBitmapBytes(int32_t width, int32_t height, uint32_t size, const void* pointer) {
  if (pointer == nullptr || !IsPictureSize(width, height)) return QImage();
  // Compared in 64 bits so the product cannot wrap. A 2 × 3 picture must come with exactly 24
  // bytes.
  if (static_cast<uint64_t>(size) != static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) {
    return QImage();
  }
  QImage picture(width, height, kPictureFormat);
  if (picture.isNull()) return QImage();
  const auto* source = static_cast<const uint8_t*>(pointer);
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // The source rows are packed without padding, while scanLine gives the start of each target
    // row.
    std::memcpy(picture.scanLine(y), source + row_bytes * static_cast<size_t>(y), row_bytes);
  }
  return picture;
}

bool SaveBitmapFile(const QImage& picture, const QString& path) {
  if (picture.isNull() || path.isEmpty()) return false;
  const QImage pixels =
      picture.format() == kPictureFormat ? picture : picture.convertToFormat(kPictureFormat);
  const int width = pixels.width();
  const int height = pixels.height();
  const uint64_t pixel_bytes = static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height);
  const uint64_t file_size = pixel_bytes + kBmpFileHeaderSize + kBmpInfoHeaderSize;
  // The size field of a BMP header has only 32 bits. A 2 × 2 picture has 16 pixel bytes and makes
  // a file of 70.
  if (file_size > UINT32_MAX) return false;

  QByteArray headers;
  headers.append("BM", 2);
  PutLe(&headers, static_cast<uint32_t>(file_size), 4);
  // The field order from here on is fixed by the BMP format, and the widths must add up to the 54
  // bytes that the pixel offset below announces.
  PutLe(&headers, 0, 2);
  PutLe(&headers, 0, 2);
  PutLe(&headers, kBmpFileHeaderSize + kBmpInfoHeaderSize, 4);
  PutLe(&headers, kBmpInfoHeaderSize, 4);
  PutLe(&headers, static_cast<uint32_t>(width), 4);
  PutLe(&headers, static_cast<uint32_t>(height), 4);  // positive: rows bottom-up
  PutLe(&headers, 1, 2);                                // planes
  PutLe(&headers, 32, 2);                               // bits per pixel
  PutLe(&headers, 0, 4);                                // BI_RGB
  PutLe(&headers, static_cast<uint32_t>(pixel_bytes), 4);
  PutLe(&headers, 0, 4);
  PutLe(&headers, 0, 4);
  PutLe(&headers, 0, 4);
  PutLe(&headers, 0, 4);

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  bool written = file.write(headers) == headers.size();
  const qint64 row_bytes = static_cast<qint64>(width) * 4;
  // The last picture row goes first, to match the positive height in the header. The first short
  // write ends the loop.
  for (int y = height - 1; written && y >= 0; --y) {
    written = file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), row_bytes) == row_bytes;
  }
  file.close();
  // Buffered data may reach the disk only on close, so the error state is read after it.
  return written && file.error() == QFileDevice::NoError;
}

QRegion RegionFromAlpha(int x, int y, const QImage& picture) {
  if (picture.isNull() || !IsPictureSize(picture.width(), picture.height())) return QRegion();
  // Both formats keep alpha in the top byte of a 32-bit pixel, so either can be read without
  // converting.
  const QImage pixels = picture.format() == kPictureFormat || picture.format() == QImage::Format_ARGB32
                            ? picture
                            : picture.convertToFormat(kPictureFormat);
  // The runs of visible pixels, row by row, are the region; setRects takes them in this order.
  QVector<QRect> runs;
  // Alphas 0, 9, 9, 0, 5 in a row give two runs: 2 pixels wide at x + 1 and 1 pixel wide at x + 4.
  // A fully transparent row adds none.
  for (int row = 0; row < pixels.height(); ++row) {
    const auto* line = reinterpret_cast<const uint32_t*>(pixels.constScanLine(row));
    int column = 0;
    while (column < pixels.width()) {
      while (column < pixels.width() && qAlpha(line[column]) == 0) ++column;
      const int start = column;
      while (column < pixels.width() && qAlpha(line[column]) != 0) ++column;
      if (column > start) runs.append(QRect(x + start, y + row, column - start, 1));
    }
  }
  QRegion region;
  region.setRects(runs.constData(), static_cast<int>(runs.size()));
  return region;
}

// Only forgets the block, without freeing it, so Free releases the memory first. The minimum
// allocation is kept.
void cByteBuffer::Init() {
  capacity_ = 0;
  data_ = nullptr;
  length_ = 0;
}

bool cByteBuffer::GrowTo(int64_t n) {
  // With a minimum of 16, a request for 5 bytes allocates 16. The sum arrives in 64 bits, so a
  // length past INT32_MAX is refused here and does not wrap.
  const int64_t wanted = std::max<int64_t>(n, minimum_);
  if (wanted > INT32_MAX || wanted <= 0) return false;
  void* block = std::realloc(data_, static_cast<size_t>(wanted));
  // When realloc fails, the old block stays valid, and data_ and capacity_ still describe it.
  if (block == nullptr) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<int32_t>(wanted);
  return true;
}

bool cByteBuffer::Reserve(int32_t n) {
  if (n < capacity_) return true;
  return GrowTo(n);
}

bool cByteBuffer::AppendByte(uint8_t byte) {
  // Growth goes just to the length needed, so a long run of single bytes is cheaper after a
  // Reserve.
  if (length_ >= capacity_ && !GrowTo(static_cast<int64_t>(length_) + 1)) return false;
  data_[length_++] = byte;
  return true;
}

bool cByteBuffer::AppendZeros(int32_t n) {
  if (n < 0) return false;
  // Leaves before the memset, because an empty buffer may have no block at all.
  if (n == 0) return true;
  const int64_t end = static_cast<int64_t>(length_) + n;
  if (end > capacity_ && !GrowTo(end)) return false;
  std::memset(data_ + length_, 0, static_cast<size_t>(n));
  length_ = static_cast<int32_t>(end);
  return true;
}

bool cByteBuffer::Assign(uint32_t size, const void* pointer) {
  // Set first, so a failed growth leaves the buffer empty and not holding old contents. The block
  // and its capacity stay for reuse.
  length_ = 0;
  if (size == 0 || pointer == nullptr) return true;
  if (static_cast<int64_t>(size) > capacity_ && !GrowTo(size)) return false;
  std::memcpy(data_, pointer, size);
  length_ = static_cast<int32_t>(size);
  return true;
}

void cByteBuffer::Free() {
  std::free(data_);
  Init();
}

bool ReplaceHeapText(char16_t** copy, const QString& text) {
  // The old copy goes first and the pointer becomes null, so it stays null if the allocation below
  // fails. On entry it must be null or come from malloc.
  FreeHeapText(copy);
  const size_t units = static_cast<size_t>(text.size());
  auto* block = static_cast<char16_t*>(std::malloc(units * 2 + 2));
  if (block == nullptr) return false;
  std::memcpy(block, text.utf16(), units * 2);
  block[units] = 0;
  *copy = block;
  return true;
}

void FreeHeapText(char16_t** copy) {
  std::free(*copy);
  *copy = nullptr;
}

bool cMutex::Wait() {
  const std::thread::id self = std::this_thread::get_id();
  {
    // state_ protects owner_ and depth_ and is held only briefly. A thread that already owns the
    // mutex just counts up: two Waits need two Releases.
    std::lock_guard<std::mutex> guard(state_);
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return true;
    }
  }
  // Taken without holding state_; otherwise a waiting thread would block the owner's Release, and
  // neither could go on.
  mutex_.lock();
  std::lock_guard<std::mutex> guard(state_);
  owner_ = self;
  depth_ = 1;
  return true;
}

bool cMutex::Release() {
  std::lock_guard<std::mutex> guard(state_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  // Only the outermost Release frees the mutex. The owner is cleared before the unlock, and the
  // next owner cannot record itself until state_ is free.
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    mutex_.unlock();
  }
  return true;
}

bool WriteInt(const QString& path, const QString& section, const QString& key, int value) {
  if (path.isEmpty()) return false;
  QSettings file(path, QSettings::IniFormat);
  file.setValue(section + QLatin1Char('/') + key, QString::number(value, 10));
  // Writes the value out now, so that the status below covers the file access too.
  file.sync();
  return file.status() == QSettings::NoError;
}

int ReadInt(const QString& path, const QString& section, const QString& key, int fallback) {
  if (path.isEmpty()) return fallback;
  const QSettings file(path, QSettings::IniFormat);
  bool ok = false;
  // A missing key reads as empty text, which is no number, so the fallback is returned. " 12 "
  // gives 12, while "12px" gives the fallback.
  const int value = file.value(section + QLatin1Char('/') + key).toString().trimmed().toInt(&ok, 10);
  return ok ? value : fallback;
}

bool ReadBool(const QString& path, const QString& section, const QString& key, bool fallback) {
  // Any number but 0 is true. The word "true" is not a number and gives the fallback.
  return ReadInt(path, section, key, fallback ? 1 : 0) != 0;
}

int LastSeparator(const QString& path) { return static_cast<int>(path.lastIndexOf(QLatin1Char('/'))); }

bool Touch(const cRect& a, const cRect& b) {
  // The far edges are summed in 64 bits, so large coordinates cannot overflow. With a from 0 to
  // 10, a b starting at 10 touches and one starting at 11 does not.
  const int64_t a_right = static_cast<int64_t>(a.x) + a.width;
  const int64_t a_bottom = static_cast<int64_t>(a.y) + a.height;
  const int64_t b_right = static_cast<int64_t>(b.x) + b.width;
  const int64_t b_bottom = static_cast<int64_t>(b.y) + b.height;
  return !(a.x > b_right || b.x > a_right || a.y > b_bottom || b.y > a_bottom);
}
