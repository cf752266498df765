// Small helpers that the shell's parts share: formatted strings, the library's text arguments,
// opening links, 32-bit pictures and regions, a growable byte buffer, mutex wrappers, INI values,
// and a few geometry and debugging functions. Each reports failure only through its result.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class QWidget;

// The one pixel layout of the shell's pictures: 32 bits, premultiplied alpha, B G R A in memory on
// a little-endian machine, which the library calls its premultiplied BGRA format.
inline constexpr QImage::Format kPictureFormat = QImage::Format_ARGB32_Premultiplied;
inline constexpr int kPictureFormatCode = 3003010;
// The longest side of a picture the shell accepts.
inline constexpr int kMaxPictureSide = 16384;

// ---- Strings ------------------------------------------------------------------------------------

// printf-style formatting (UTF-8 format and %s arguments). The length is measured first, the string
// sized to it and formatted into it; a formatting error gives an empty string.
QString FormatWString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of a library text argument {size in bytes, UTF-16 LE units}: empty for a null pointer or
// a size of 0; a leading U+FEFF is dropped; size / 2 units are read.
QString ReadTextUnits(uint32_t size, const void* pointer);
// Puts U+FEFF in front of a text that is not empty and does not start with it.
void AddByteOrderMark(QString& text);

// "(x, y)" and "(x, y, width, height)" for debugging.
QString PointText(const QPoint& point);
QString RectText(const QRect& rect);

// ---- Links --------------------------------------------------------------------------------------

// Opens a web or mail link with the desktop; only http, https and mailto links are opened. The
// owner window, when given, plays no part on this desktop.
bool OpenDocument(const QString& target);
bool OpenDocument(QWidget* owner, const QString& target);
// "mailto:" and the address, with the subject as the query's "subject" item when not empty.
bool OpenMail(QWidget* owner, const QString& address, const QString& subject);
// The link OpenMail opens.
QString MailUrl(const QString& address, const QString& subject);

// ---- Pictures and regions -----------------------------------------------------------------------

// True when a picture of that size may be made: both sides 1..16384.
bool IsPictureSize(int width, int height);
// A zeroed picture of the shell's format; a null image for a bad size or when memory is short.
QImage CreateDib32(int width, int height);
// A picture of the shell's format holding a copy of the bytes {width, height, byte size, pointer}:
// a null image unless both sides are 1..16384, the pointer is set and the byte size is exactly
// width × height × 4.
QImage DibFromBitmapBytes(int32_t width, int32_t height, uint32_t size, const void* pointer);
// Writes the picture as a 32-bit BI_RGB BMP file (bottom-up rows, 54-byte headers); false for a
// null picture or when the file cannot be written.
bool SaveBitmapFile(const QImage& picture, const QString& path);
// The region at (x, y) of the picture's pixels whose alpha is not 0.
QRegion RegionFromAlpha(int x, int y, const QImage& picture);

// ---- Byte buffer --------------------------------------------------------------------------------

// A growable heap buffer of the picture code.
class cByteBuffer {
 public:
  explicit cByteBuffer(int32_t minimum_allocation = 0) : minimum_(minimum_allocation) {}
  ~cByteBuffer() { Free(); }
  cByteBuffer(const cByteBuffer&) = delete;
  cByteBuffer& operator=(const cByteBuffer&) = delete;

  // Empty, without a block.
  void Init();
  // Reallocates to max(n, minimum allocation) unless n is below the capacity.
  bool Reserve(int32_t n);
  bool AppendByte(uint8_t byte);
  bool AppendZeros(int32_t n);
  // Replaces the contents by the bytes; a size of 0 or a null pointer leaves it empty.
  bool Assign(uint32_t size, const void* pointer);
  void Free();

  int32_t Capacity() const { return capacity_; }
  int32_t Length() const { return length_; }
  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }

 private:
  bool GrowTo(int64_t n);

  int32_t capacity_ = 0;
  int32_t minimum_ = 0;
  uint8_t* data_ = nullptr;
  int32_t length_ = 0;
};

// A zero-terminated UTF-16 copy of a text on the heap: the old copy is freed and replaced.
bool ReplaceHeapText(char16_t** copy, const QString& text);
void FreeHeapText(char16_t** copy);

// ---- Synchronisation ----------------------------------------------------------------------------

// A mutex that its owner may take again; Release by a thread that does not own it fails.
class cMutex {
 public:
  bool Wait();
  bool Release();

 private:
  std::mutex mutex_;
  std::mutex state_;
  std::thread::id owner_;
  int depth_ = 0;
};

// Takes the mutex for its lifetime.
class cMutexLock {
 public:
  explicit cMutexLock(cMutex* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->Wait();
  }
  ~cMutexLock() {
    if (mutex_ != nullptr) mutex_->Release();
  }
  cMutexLock(const cMutexLock&) = delete;
  cMutexLock& operator=(const cMutexLock&) = delete;

 private:
  cMutex* mutex_;
};

// ---- INI values ---------------------------------------------------------------------------------

// The INI file at the path; an empty path reads the default and writes nothing.
bool WriteInt(const QString& path, const QString& section, const QString& key, int value);
int ReadInt(const QString& path, const QString& section, const QString& key, int fallback);
bool ReadBool(const QString& path, const QString& section, const QString& key, bool fallback);

// ---- Small functions ----------------------------------------------------------------------------

// The index of the last folder separator of a path; -1 when none.
int LastSeparator(const QString& path);
inline bool InRange(int value, int low, int high) { return low <= value && value <= high; }

struct cRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
QString RectText(const cRect& rect);
// True unless one rectangle lies wholly beyond the other's far edge on either axis: rectangles
// that only share an edge touch.
bool Touch(const cRect& a, const cRect& b);
