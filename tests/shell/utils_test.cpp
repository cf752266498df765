// The shell's shared helpers: formatting, text arguments, BMP files, regions, the bitmap-argument
// checks, the byte buffer, the mutex, INI values and rectangles.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegion>
#include <QTemporaryDir>
#include <cstring>
#include <thread>
#include <vector>

#include "utils.h"

namespace {

TEST(ShellUtilities, PictureFormatIsTheLibrarysPremultipliedBgra) {
  static_assert(kPictureFormat == QImage::Format_ARGB32_Premultiplied);
  QImage picture = CreateDib32(1, 1);
  ASSERT_FALSE(picture.isNull());
  // Full alpha means premultiplying leaves the colours unchanged. The pixel word is 0xFF302010,
  // and a little-endian machine stores its low byte first, so the blue 0x10 is byte 0.
  picture.setPixel(0, 0, qRgba(0x30, 0x20, 0x10, 0xFF));
  const uint8_t* bytes = picture.constBits();
  EXPECT_EQ(bytes[0], 0x10);  // B G R A in memory
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[2], 0x30);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(kPictureFormatCode, 3003010);
}

TEST(ShellUtilities, EdgeCases) {
  EXPECT_EQ(FormatWString("%d.%d", 1, 5), QStringLiteral("1.5"));
  EXPECT_EQ(FormatWString("%s", ""), QString());
  EXPECT_EQ(FormatWString("%s-%d", "é", 7), QStringLiteral("é-7"));

  // The first argument of ReadTextUnits counts bytes, not units: these two units are 4 bytes. The
  // leading U+FEFF is dropped, which leaves only "A".
  const char16_t marked[] = {0xFEFF, u'A'};
  EXPECT_EQ(ReadTextUnits(4, marked), QStringLiteral("A"));
  EXPECT_EQ(ReadTextUnits(0, marked), QString());
  EXPECT_EQ(ReadTextUnits(4, nullptr), QString());
  const char16_t plain[] = {u'x', u'y', u'z'};
  EXPECT_EQ(ReadTextUnits(6, plain), QStringLiteral("xyz"));
  EXPECT_EQ(ReadTextUnits(5, plain), QStringLiteral("xy"));  // an odd byte is not a unit

  QString empty;
  AddByteOrderMark(empty);
  EXPECT_TRUE(empty.isEmpty());
  QString text = QStringLiteral("ab");
  AddByteOrderMark(text);
  AddByteOrderMark(text);
  EXPECT_EQ(text, QString(QChar(0xFEFF)) + QStringLiteral("ab"));

  EXPECT_EQ(MailUrl(QStringLiteral("a@example.org"), QString()), QStringLiteral("mailto:a@example.org"));
  // Reserved characters in the subject must be escaped: a bare "&" would start another field of
  // the link and a bare "#" a fragment. The é becomes the escapes of its two UTF-8 bytes, C3 and
  // A9.
  EXPECT_EQ(MailUrl(QStringLiteral("a@example.org"), QStringLiteral("x&y=z #é")),
            QStringLiteral("mailto:a@example.org?subject=x%26y%3Dz%20%23%C3%A9"));

  EXPECT_EQ(PointText(QPoint(3, -4)), QStringLiteral("(3, -4)"));
  EXPECT_EQ(RectText(QRect(1, 2, 30, 40)), QStringLiteral("(1, 2, 30, 40)"));
  EXPECT_EQ(RectText(cRect{5, 6, 7, 8}), QStringLiteral("(5, 6, 7, 8)"));

  EXPECT_TRUE(InRange(3, 3, 5));
  EXPECT_TRUE(InRange(5, 3, 5));
  EXPECT_FALSE(InRange(6, 3, 5));
  // The result is an index counted from 0: the slashes stand at 0, 2 and 4. Without a slash it is
  // -1, so a caller that cuts at index + 1 gets the whole name.
  EXPECT_EQ(LastSeparator(QStringLiteral("/p/q/KestrinPlayer")), 4);
  EXPECT_EQ(LastSeparator(QStringLiteral("KestrinPlayer")), -1);
}

TEST(ShellUtilities, RectanglesThatShareAnEdgeTouch) {
  struct cCase {
    cRect a, b;
    bool touch;
  };
  const cCase cases[] = {
      {{0, 0, 10, 10}, {10, 0, 5, 5}, true},   // shared vertical edge
      {{0, 0, 10, 10}, {0, 10, 5, 5}, true},   // shared horizontal edge
      {{0, 0, 10, 10}, {11, 0, 5, 5}, false},  // a gap of one
      {{0, 0, 10, 10}, {2, 2, 3, 3}, true},    // inside
      {{20, 20, 5, 5}, {0, 0, 10, 10}, false},
  };
  for (const cCase& c : cases) {
    // Touching must not depend on which rectangle comes first, so each pair is asked both ways;
    // the inside case thus also tests a rectangle that encloses the other.
    EXPECT_EQ(Touch(c.a, c.b), c.touch);
    EXPECT_EQ(Touch(c.b, c.a), c.touch);
  }
}

TEST(ShellUtilities, SaveBitmapFileWritesA70ByteFileThatQtReadsBack) {
  QImage picture = CreateDib32(2, 2);
  ASSERT_FALSE(picture.isNull());
  picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
  picture.setPixel(1, 0, qRgba(0, 255, 0, 255));
  picture.setPixel(0, 1, qRgba(0, 0, 255, 255));
  picture.setPixel(1, 1, qRgba(10, 20, 30, 255));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("two.bmp"));
  ASSERT_TRUE(SaveBitmapFile(picture, path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // 14 bytes of file header, 40 of info header and 2 × 2 pixels of 4 bytes: 14 + 40 + 16 = 70. The
  // pixels therefore start at offset 54, the value checked at byte 10.
  ASSERT_EQ(bytes.size(), 70);
  EXPECT_EQ(bytes.left(2), QByteArray("BM"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 70);
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 54);
  // The first row in the file is the bottom row: blue, then (10, 20, 30), as B G R A.
  EXPECT_EQ(bytes.mid(54, 8), QByteArray("\xFF\x00\x00\xFF\x1E\x14\x0A\xFF", 8));

  const QImage back(path);
  ASSERT_FALSE(back.isNull());
  ASSERT_EQ(back.size(), QSize(2, 2));
  for (int y = 0; y < 2; ++y) {
    // Only the colours are compared, so the test holds whether or not the reader keeps the fourth
    // byte of a pixel as alpha.
    for (int x = 0; x < 2; ++x) EXPECT_EQ(qRgb(qRed(back.pixel(x, y)), qGreen(back.pixel(x, y)), qBlue(back.pixel(x, y))),
                                          qRgb(qRed(picture.pixel(x, y)), qGreen(picture.pixel(x, y)), qBlue(picture.pixel(x, y))))
        << x << "," << y;
  }
  EXPECT_FALSE(SaveBitmapFile(QImage(), folder.filePath(QStringLiteral("none.bmp"))));
  EXPECT_FALSE(SaveBitmapFile(picture, folder.filePath(QStringLiteral("no/such/folder.bmp"))));
}

TEST(ShellUtilities, RegionFromAlphaKeepsTheVisiblePixels) {
  QImage picture = CreateDib32(3, 1);
  picture.fill(qRgba(9, 9, 9, 255));
  // The middle pixel becomes fully transparent, so the row falls into two pieces: column 0 lands
  // at 10 + 0 = 10 and column 2 at 10 + 2 = 12, both in row 20.
  picture.setPixel(1, 0, 0);
  const QRegion region = RegionFromAlpha(10, 20, picture);
  EXPECT_EQ(region, QRegion(10, 20, 1, 1).united(QRegion(12, 20, 1, 1)));
  EXPECT_TRUE(RegionFromAlpha(0, 0, CreateDib32(4, 4)).isEmpty());  // all transparent
}

TEST(ShellUtilities, BadBitmapArgumentsGiveNoPicture) {
  std::vector<uint8_t> pixels(16, 0x7F);
  struct cCase {
    int32_t width, height;
    uint32_t size;
    const void* pointer;
    bool made;
  };
  // Width, height and byte count must agree exactly: 2 × 2 × 4 = 16. The 16385 row claims 65540
  // bytes while the buffer holds 16, so it has to be refused before any pixel is read.
  const cCase cases[] = {
      {2, 2, 16, pixels.data(), true},
      {0, 2, 0, pixels.data(), false},
      {2, -2, 16, pixels.data(), false},
      {2, 2, 15, pixels.data(), false},   // too few bytes
      {2, 2, 17, pixels.data(), false},   // more than the picture
      {2, 2, 16, nullptr, false},
      {16385, 1, 16385 * 4, pixels.data(), false},  // a side beyond the limit, never read
      {65536, 65536, 0, pixels.data(), false},       // w × h × 4 wraps to 0 in 32 bits
  };
  for (const cCase& c : cases) {
    const QImage picture = DibFromBitmapBytes(c.width, c.height, c.size, c.pointer);
    EXPECT_EQ(!picture.isNull(), c.made) << c.width << "x" << c.height << " " << c.size;
  }
  const QImage made = DibFromBitmapBytes(2, 2, 16, pixels.data());
  EXPECT_EQ(made.format(), kPictureFormat);
  EXPECT_EQ(std::memcmp(made.constBits(), pixels.data(), 16), 0);
  EXPECT_TRUE(CreateDib32(0, 5).isNull());
  EXPECT_TRUE(CreateDib32(5, 16385).isNull());
}

TEST(ShellUtilities, ByteBuffer) {
  cByteBuffer buffer(64);
  ASSERT_TRUE(buffer.Reserve(10));
  EXPECT_GE(buffer.Capacity(), 64);
  EXPECT_EQ(buffer.Length(), 0);
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(buffer.AppendByte(static_cast<uint8_t>(i)));
  EXPECT_EQ(buffer.Length(), 70);
  EXPECT_EQ(buffer.Data()[69], 69);
  ASSERT_TRUE(buffer.AppendZeros(5));
  EXPECT_EQ(buffer.Length(), 75);
  EXPECT_EQ(buffer.Data()[74], 0);
  const char text[] = "abc";
  // Assign starts over instead of appending: the 75 bytes give way to 3, and a count of 0 empties
  // the buffer even with a valid pointer.
  ASSERT_TRUE(buffer.Assign(3, text));
  EXPECT_EQ(buffer.Length(), 3);
  EXPECT_EQ(std::memcmp(buffer.Data(), "abc", 3), 0);
  ASSERT_TRUE(buffer.Assign(0, text));
  EXPECT_EQ(buffer.Length(), 0);
  buffer.Free();
  EXPECT_EQ(buffer.Capacity(), 0);
  EXPECT_EQ(buffer.Data(), nullptr);

  char16_t* copy = nullptr;
  ASSERT_TRUE(ReplaceHeapText(&copy, QStringLiteral("hé")));
  EXPECT_EQ(QString::fromUtf16(copy), QStringLiteral("hé"));
  ASSERT_TRUE(ReplaceHeapText(&copy, QString()));
  // An empty text still yields a string that holds just the terminator, not a null pointer; null
  // is what FreeHeapText leaves.
  EXPECT_EQ(copy[0], 0);
  FreeHeapText(&copy);
  EXPECT_EQ(copy, nullptr);
}

TEST(ShellUtilities, MutexIsTakenAgainByItsOwnerAndReleasedOnlyByIt) {
  cMutex mutex;
  EXPECT_FALSE(mutex.Release());
  ASSERT_TRUE(mutex.Wait());
  // A second wait by the same thread must not block. Each wait needs its own release, so after two
  // releases the next one fails.
  ASSERT_TRUE(mutex.Wait());
  // Starts as true so that the false checked below can come only from the other thread's failed
  // release; join makes that write visible before the check.
  bool released_elsewhere = true;
  std::thread([&] { released_elsewhere = mutex.Release(); }).join();
  EXPECT_FALSE(released_elsewhere);
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
  int counter = 0;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          cMutexLock lock(&mutex);
          // The counter is a plain int, so only the lock keeps the increments apart; lost ones
          // would leave the total below 4 × 1000.
          ++counter;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(counter, 4000);
}

TEST(ShellUtilities, IniValues) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("config/values.ini"));
  EXPECT_EQ(ReadInt(path, QStringLiteral("scale"), QStringLiteral("factor"), 7), 7);
  ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config"))));
  ASSERT_TRUE(WriteInt(path, QStringLiteral("scale"), QStringLiteral("factor"), -125));
  EXPECT_EQ(ReadInt(path, QStringLiteral("scale"), QStringLiteral("factor"), 7), -125);
  EXPECT_EQ(ReadInt(path, QStringLiteral("scale"), QStringLiteral("other"), 7), 7);
  EXPECT_EQ(ReadInt(path, QStringLiteral("other"), QStringLiteral("factor"), 7), 7);
  // The stored -125 reads as true although the default is false, so the answer comes from the file
  // and a negative number counts as set.
  EXPECT_TRUE(ReadBool(path, QStringLiteral("scale"), QStringLiteral("factor"), false));
  EXPECT_FALSE(ReadBool(path, QStringLiteral("scale"), QStringLiteral("missing"), false));
  EXPECT_TRUE(ReadBool(path, QStringLiteral("scale"), QStringLiteral("missing"), true));
  EXPECT_FALSE(WriteInt(QString(), QStringLiteral("s"), QStringLiteral("k"), 1));
  EXPECT_EQ(ReadInt(QString(), QStringLiteral("s"), QStringLiteral("k"), 3), 3);
}

}  // namespace
