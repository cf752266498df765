// The dormant log writer on its own (no Qt): the texts of a line and of a file name, the file in
// UTF-16 LE without a mark, appending to a file of the same second, the removal of old files, the
// last buffered text at stop, and lines from four threads arriving whole and in each thread's order.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logwriter.h"
#include "support/temporary_folder.h"

namespace {

// With this clock in place every file name and line prefix in the fixture's tests is known in
// advance: 20240305_070809.log and 07:08:09.042, the 42 milliseconds padded to three digits.
cLocalTime Fixed() { return cLocalTime{2024, 3, 5, 7, 8, 9, 42}; }

// Binary mode hands over the bytes as they lie on disk. A file that cannot be opened gives an
// empty string, so the caller's comparison fails rather than this helper.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low byte first: é, unit 0x00E9, becomes E9 00. A character outside the basic plane passes
// through as its two surrogate units, and no mark is put in front.
std::string Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The casts to unsigned char matter where char is signed: 0xE9 would widen to a negative number
// and fill the high byte with ones. A single byte left at the end is dropped.
std::u16string FromLe(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

// Sets access and modification time alike, counted back from the system clock and not from
// Fixed(). A failed ASSERT leaves only this helper; the calling test runs on.
void SetAge(const std::string& path, int64_t seconds_ago) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds_ago;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class LogWriter : public testing::Test {
 protected:
  void SetUp() override { SetLocalTimeSeam(&Fixed); }
  void TearDown() override {
    SetLocalTimeSeam(nullptr);
    // A test's writer is a local that is gone by the time this runs, so the pointer is cleared
    // before the next test could log through it.
    SetApplicationLogWriter(nullptr);
  }
  // Under $TMPDIR, else /tmp (also when TMPDIR is set but empty).
  temporary_folder temporary_{"kp-log"};
  // Must stay below temporary_: members are initialised in order of declaration, and this one
  // reads the folder's path.
  std::string folder_ = temporary_.path().string();
};

TEST(LogTexts, EntriesTagsAndFileNames) {
  const cLocalTime time{2024, 3, 5, 12, 34, 56, 789};
  EXPECT_EQ(LogFileName(Fixed()), "20240305_070809.log");
  // An entry is a newline, the time, five spaces, the tag and the text. The command tag opens with
  // four spaces of its own, hence the nine before <<<.
  EXPECT_EQ(LogEntry(kLogCommand, time, u"abc"), u"\n12:34:56.789         <<<COMMAND>>>     abc");
  EXPECT_EQ(LogEntry(kLogSection, time, u"x"), u"\n\n\n12:34:56.789     x");
  EXPECT_EQ(LogEntry(1, cLocalTime{2024, 1, 1, 1, 2, 3, 4}, u""), u"\n01:02:03.004     ");
  // Kinds 8 and 11 share one tag; kinds 5 and 0 have an empty one, so their text would follow the
  // time directly.
  const struct {
    int kind;
    std::u16string_view tag;
  } tags[] = {{2, u"    >>> EVENT <<<     "}, {3, u"    <<<COMMAND>>>     "}, {6, u"    !!! ERROR !!!     "},
              {7, u"    --> TODO <---     "}, {8, u"    --> TIME <---     "},  {11, u"    --> TIME <---     "},
              {9, u"    --> TRACE <--     "}, {10, u"    >>> SCALE <<<     "}, {5, u""}, {0, u""}};
  for (const auto& row : tags) EXPECT_EQ(LogTag(row.kind), row.tag) << row.kind;
  EXPECT_EQ(TraceLine(true, time, "t 1"), "12:34:56.789    t 1\n");
  EXPECT_EQ(TraceLine(false, time, "t 1"), "t 1\n");
  // The stray FF gives one replacement character, the cut-off E2 82 gives one for each byte. The
  // literal is split before the a because \xFFa would be read as a single escape.
  EXPECT_EQ(Utf16FromUtf8("\xC3\xA9\xF0\x9F\x98\x80\xFF" "a\xE2\x82"), u"é😀\uFFFDa\uFFFD\uFFFD");
  EXPECT_EQ(FormatLogText("%s=%d", "n", 7), u"n=7");
}

TEST_F(LogWriter, TheFileIsUtf16LeWithoutAMarkAndNamedByTheLocalTime) {
  cLogWriter writer(folder_);
  writer.Append(u"dropped: no thread yet");
  ASSERT_TRUE(writer.Open());
  EXPECT_EQ(writer.FilePath(), folder_ + "/logs/20240305_070809.log");
  writer.LogLine(kLogCommand, u"abc");
  writer.LogLine(kLogEvent, u"é");
  // Stop comes before the file is read, since lines may still be buffered until then. The path
  // stays available afterwards.
  writer.Stop();
  EXPECT_FALSE(writer.IsRunning());
  writer.Append(u"dropped: stopped");
  EXPECT_EQ(ReadFile(writer.FilePath()), Le(u"\n07:08:09.042         <<<COMMAND>>>     abc"
                                            u"\n07:08:09.042         >>> EVENT <<<     é"));
}

TEST_F(LogWriter, AFileOfTheSameSecondIsContinued) {
  ASSERT_EQ(mkdir((folder_ + "/logs").c_str(), 0755), 0);
  const std::string path = folder_ + "/logs/20240305_070809.log";
  // The temporary stream closes at the end of this statement, so its bytes are on disk before the
  // writer opens the same name.
  std::ofstream(path, std::ios::binary) << Le(u"\nfirst writer");
  cLogWriter writer(folder_);
  ASSERT_TRUE(writer.Open());
  writer.Append(u"\nsecond");
  writer.Stop();
  EXPECT_EQ(ReadFile(path), Le(u"\nfirst writer\nsecond"));
}

TEST_F(LogWriter, FilesOlderThanADayGoAndFoldersStay) {
  const std::string logs = folder_ + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((logs + "/old-folder").c_str(), 0755), 0);
  std::ofstream(logs + "/old.log") << "x";
  std::ofstream(logs + "/recent.log") << "x";
  // The limit is 86400 seconds. Sixty seconds on either side of it leave room for the test's own
  // running time.
  SetAge(logs + "/old.log", 86400 + 60);
  SetAge(logs + "/recent.log", 86400 - 60);
  SetAge(logs + "/old-folder", 3 * 86400);
  cLogWriter writer(folder_);
  ASSERT_TRUE(writer.Open());
  writer.Stop();
  EXPECT_NE(access((logs + "/old.log").c_str(), F_OK), 0);
  EXPECT_EQ(access((logs + "/recent.log").c_str(), F_OK), 0);
  EXPECT_EQ(access((logs + "/old-folder").c_str(), F_OK), 0);
  EXPECT_EQ(access(writer.FilePath().c_str(), F_OK), 0);  // the new file stays
}

TEST_F(LogWriter, LinesOfFourThreadsArriveWholeAndInOrder) {
  cLogWriter writer(folder_);
  ASSERT_TRUE(writer.Open());
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The writer can
    // be captured by reference, as all threads are joined before it goes away.
    threads.emplace_back([&writer, t] {
      for (int i = 0; i < kLines; ++i) {
        writer.LogLine(kLogTrace, FormatLogText("thread %d line %d of a text long enough to matter", t, i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  writer.Stop();  // whatever is still buffered is written before the file closes

  std::u16string text = FromLe(ReadFile(writer.FilePath()));
  std::vector<int> next(4, 0);
  int lines = 0;
  // Entries begin with a newline instead of ending with one, so the first line starts at index 1.
  // For "\nA\nB" the loop takes A from 1 to 2, then B from 3 to the end at 4, and stops with start
  // at 5.
  size_t start = 1;
  ASSERT_EQ(text.substr(0, 1), u"\n");
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string line = text.substr(start, end - start);
    const std::u16string prefix = u"07:08:09.042         --> TRACE <--     thread ";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    // One digit is enough for threads 0 to 3. If the line ended right after the prefix, the
    // terminator read here would give a negative number and fail the next check.
    const int t = line[prefix.size()] - u'0';
    ASSERT_TRUE(t >= 0 && t < 4);
    // next[t] is the line number expected from that thread, so a lost, repeated, swapped or torn
    // line shows up here, while lines of different threads may mix freely.
    EXPECT_EQ(line, u"07:08:09.042         --> TRACE <--     " +
                        FormatLogText("thread %d line %d of a text long enough to matter", t, next[t]));
    ++next[t];
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 4 * kLines);
  EXPECT_EQ(next, std::vector<int>(4, kLines));
}

TEST_F(LogWriter, WritesGoToTheApplicationsWriterOnlyWhenItHasOne) {
  LogWrite(kLogError, "nobody %d", 1);  // no writer: nothing happens
  cLogWriter writer(folder_);
  ASSERT_TRUE(writer.Open());
  SetApplicationLogWriter(&writer);
  LogWrite(kLogError, "code %d", 42);
  writer.Stop();
  EXPECT_EQ(ReadFile(writer.FilePath()), Le(u"\n07:08:09.042         !!! ERROR !!!     code 42"));
}

TEST_F(LogWriter, AFolderThatCannotBeMadeLeavesTheWriterClosed) {
  // Neither missing nor deeper exists. Open makes the logs folder inside an existing folder, as
  // the other tests show, but not this whole chain.
  cLogWriter writer(folder_ + "/missing/deeper");
  EXPECT_FALSE(writer.Open());
  EXPECT_FALSE(writer.IsRunning());
  writer.Append(u"dropped");
  writer.Stop();
}

TEST_F(LogWriter, TheConsoleSwitchMarksTheConsoleUntilStop) {
  // The switch adds the console only; the file must hold the same text as without it.
  cLogWriter writer(folder_, true);
  ASSERT_TRUE(writer.Open());
  EXPECT_TRUE(writer.ConsoleAllocated());
  writer.LogLine(1, u"echoed");
  writer.Stop();
  EXPECT_FALSE(writer.ConsoleAllocated());
  EXPECT_EQ(ReadFile(writer.FilePath()), Le(u"\n07:08:09.042     echoed"));
}

}  // namespace
