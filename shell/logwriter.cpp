/*
 * Turns messages into time-stamped UTF-16 entries and appends them to a log file from a background
 * thread, so that a caller waits only for a short lock and not for the disk. LogLine and Append
 * add to a shared buffer and raise a flag; the thread in Run swaps the buffer out and writes it.
 * Open must succeed before lines are accepted, and Stop ends the thread after the buffered rest is
 * written. LogWrite goes through the application's writer if one is set, whereas Trace goes
 * straight to standard error.
 */
#include "logwriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

LocalTimeFunction local_time_seam = nullptr;
cLogWriter* application_log_writer = nullptr;

// vsnprintf into a string: measured first, then formatted; an error gives an empty string.
std::string FormatUtf8(const char* format, va_list arguments) {
  if (format == nullptr) return {};
  va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (std::vsnprintf(text.data(), text.size(), format, arguments) != length) return {};
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string ClockText(const cLocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
  return text;
}


// The UTF-8 form of UTF-16 units, for the console echo; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text) {
  // The reserved size is exact for ASCII only; other text makes the string grow.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // which leaves below as F0 9F 98 80. The extra step of i skips the low half just used.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A single write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated, and any other error gives up with the rest unwritten.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// ---- Time and texts ---------------------------------------------------------------------------

cLocalTime LocalTimeNow() {
  if (local_time_seam != nullptr) return local_time_seam();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The calendar fields change once a second: each thread converts a second only once.
  thread_local time_t cached_second = -1;
  // One cache per thread needs no lock. The milliseconds are not cached but taken from the clock
  // on each call.
  thread_local tm cached{};
  if (now.tv_sec != cached_second) {
    localtime_r(&now.tv_sec, &cached);
    cached_second = now.tv_sec;
  }
  // The C library counts years from 1900 and months from 0, hence the two additions.
  return cLocalTime{cached.tm_year + 1900, cached.tm_mon + 1, cached.tm_mday, cached.tm_hour,
                    cached.tm_min,         cached.tm_sec,      static_cast<int>(now.tv_nsec / 1000000)};
}

void SetLocalTimeSeam(LocalTimeFunction function) { local_time_seam = function; }

// Every tag is 22 units wide, so that messages of tagged kinds line up. The views point at
// literals and stay valid for the whole run. A section has no tag and shows only by its empty
// lines.
std::u16string_view LogTag(int kind) {
  switch (kind) {
    case kLogEvent:
      return u"    >>> EVENT <<<     ";
    case kLogCommand:
      return u"    <<<COMMAND>>>     ";
    case kLogError:
      return u"    !!! ERROR !!!     ";
    case kLogTodo:
      return u"    --> TODO <---     ";
    case kLogTime:
    case kLogTime2:
      return u"    --> TIME <---     ";
    case kLogTrace:
      return u"    --> TRACE <--     ";
    case kLogScale:
      return u"    >>> SCALE <<<     ";
    default:
      return u"";
  }
}

std::string LogFileName(const cLocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04d%02d%02d_%02d%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

namespace {

// The head of an entry: "\n" (three for a section), "hh:mm:ss.mmm" and five spaces; its length.
size_t EntryHead(int kind, const cLocalTime& t, char16_t* out) {
  size_t n = 0;
  out[n++] = u'\n';
  if (kind == kLogSection) {
    out[n++] = u'\n';
    out[n++] = u'\n';
  }
  // Digits are filled from the last to the first, which gives leading zeros: 7 in two digits
  // becomes "07". Adding 10 before the second remainder keeps a negative value within '0' to '9'.
  const auto put = [&](int value, int digits) {
    // Values outside the field's digits are cut to them, as the clock never gives them.
    for (int d = digits - 1; d >= 0; --d) {
      out[n + static_cast<size_t>(d)] = static_cast<char16_t>(u'0' + (value % 10 + 10) % 10);
      value /= 10;
    }
    n += static_cast<size_t>(digits);
  };
  put(t.hour, 2);
  out[n++] = u':';
  put(t.minute, 2);
  out[n++] = u':';
  put(t.second, 2);
  out[n++] = u'.';
  put(t.millisecond, 3);
  for (int i = 0; i < 5; ++i) out[n++] = u' ';
  return n;
}

constexpr size_t kEntryHeadMax = 24;

}  // namespace

std::u16string LogEntry(int kind, const cLocalTime& time, std::u16string_view message) {
  char16_t head[kEntryHeadMax];
  // EntryHead fills the array while the arguments are evaluated, so the text is there when the
  // string copies it.
  std::u16string entry(head, EntryHead(kind, time, head));
  entry += LogTag(kind);
  entry += message;
  return entry;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    uint32_t c = 0;
    size_t length = 0;
    if (byte < 0x80) {
      c = byte;
      // A length left at 0 marks a byte that cannot begin a sequence: a stray continuation byte,
      // C0 or C1, which could only start overlong forms, or F5 and above.
      length = 1;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      c = byte & 0x1F;
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      c = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      c = byte & 0x07;
      length = 4;
    }
    // The size test comes first, so that a sequence cut off at the end of the text is never read
    // past it.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    if (valid && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                  (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding picks up again at the next possible start. A text
      // ending in E2 82 gives two replacement characters.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // Reverses the pairing of Utf8FromUtf16: 0x1F600 less 0x10000 is 0xF600, which splits into
      // D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

std::u16string FormatLogText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatUtf8(format, arguments);
  va_end(arguments);
  return Utf16FromUtf8(text);
}

// ---- Writer -----------------------------------------------------------------------------------

cLogWriter::cLogWriter(std::string program_folder, bool console)
    : log_folder_(std::move(program_folder) + "/logs"), console_switch_(console) {}

cLogWriter::~cLogWriter() {
  Stop();
  console_allocated_ = false;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool cLogWriter::Open() {
  // The console is standard error, always there: only the mark is kept.
  if (console_switch_ && !console_allocated_) console_allocated_ = true;
  // The result of mkdir is not looked at; if the folder could not be made, opening the file fails
  // and Open returns false.
  if (!IsFolder(log_folder_)) mkdir(log_folder_.c_str(), 0755);
  file_path_ = log_folder_ + "/" + LogFileName(LocalTimeNow());
  if (fd_ < 0) {
    // Appending: a second writer opened in the same second continues the file.
    fd_ = open(file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    if (!running_.load()) {
      {
        std::lock_guard<std::mutex> lock(stop_lock_);
        // Stop leaves the flag set, and without this reset a restarted thread would leave its loop
        // at once.
        stop_ = false;
      }
      running_.store(true);
      thread_ = std::thread([this] { Run(); });
    }
  }
  return running_.load();
}

void cLogWriter::LogLine(int kind, std::u16string_view message) {
  if (!running_.load()) return;
  // The entry goes into the buffer in its pieces, without a text of its own.
  char16_t head[kEntryHeadMax];
  const size_t head_length = EntryHead(kind, LocalTimeNow(), head);
  const std::u16string_view tag = LogTag(kind);
  // One lock covers all three pieces, so entries of different threads cannot mix. The head is made
  // before it to keep the lock short.
  std::lock_guard<std::mutex> lock(buffer_lock_);
  buffer_.append(head, head_length);
  buffer_ += tag;
  buffer_ += message;
  Signal();
}

void cLogWriter::Append(std::u16string_view text) {
  if (!running_.load()) return;
  std::lock_guard<std::mutex> lock(buffer_lock_);
  buffer_ += text;
  Signal();
}

void cLogWriter::Signal() {
  // A wake-up still pending covers this text too: the thread takes the whole buffer.
  if (signalled_) return;
  // The flag remembers a wake-up sent while the thread is busy writing; a bare notification would
  // be lost then.
  signalled_ = true;
  wake_up_.notify_one();
}

void cLogWriter::Stop() {
  if (running_.load()) {
    {
      std::lock_guard<std::mutex> lock(stop_lock_);
      // The flag must be set before the wake-up: the thread checks it before each wait, so once
      // woken it meets it on the next round.
      stop_ = true;
    }
    {
      std::lock_guard<std::mutex> lock(buffer_lock_);
      Signal();
    }
    thread_.join();
    running_.store(false);
  }
  console_allocated_ = false;
}

void cLogWriter::WriteText(const std::u16string& text) const {
  // UTF-16 units in the machine's order, which is little-endian here: the file's own encoding.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the log file is UTF-16 LE");
  WriteAll(fd_, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

void cLogWriter::Run() {
  RemoveOldFiles();
  const bool echo = console_switch_;
  // Swapped with the buffer each time, so that the two keep their room.
  std::u16string text;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(stop_lock_);
      if (stop_) break;
    }
    text.clear();
    {
      std::unique_lock<std::mutex> lock(buffer_lock_);
      // The condition also guards against waking without a signal.
      wake_up_.wait(lock, [this] { return signalled_; });
      signalled_ = false;
      // The swap is all that happens under the lock. The slow writing comes after it, and the
      // buffer gets back the emptied string with its room.
      text.swap(buffer_);
    }
    if (text.empty()) continue;
    if (echo) {
      const std::string echoed = Utf8FromUtf16(text);
      std::fwrite(echoed.data(), 1, echoed.size(), stderr);
    }
    WriteText(text);
  }
  // Text may have arrived between the last swap and the stop check, so the buffer is emptied once
  // more.
  std::u16string rest;
  {
    std::lock_guard<std::mutex> lock(buffer_lock_);
    rest.swap(buffer_);
  }
  if (!rest.empty()) WriteText(rest);
  close(fd_);
  // The value -1 tells the destructor that nothing is left to close and lets a later Open choose a
  // new file.
  fd_ = -1;
}

void cLogWriter::RemoveOldFiles() const {
  DIR* folder = opendir(log_folder_.c_str());
  if (folder == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The cut-off is 86400 seconds, one day, before now, in nanoseconds so that fractions of a
  // second count as well.
  const int64_t cut_off_ns = (static_cast<int64_t>(now.tv_sec) - 86400) * 1000000000 + now.tv_nsec;
  std::vector<std::string> old;
  while (const dirent* entry = readdir(folder)) {
    const std::string path = log_folder_ + "/" + entry->d_name;
    struct stat info {};
    // Using lstat judges a symbolic link by its own age, not its target's. Names are not checked:
    // whatever is not a folder and is old enough goes.
    if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    const int64_t written_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (written_ns > cut_off_ns) continue;
    old.push_back(path);
  }
  closedir(folder);
  // Deleting waits until the listing is closed, so the folder does not change while it is being
  // read.
  for (const std::string& path : old) unlink(path.c_str());
}

// ---- Application writer and trace ---------------------------------------------------------------

cLogWriter* ApplicationLogWriter() { return application_log_writer; }

// Only the pointer is kept, so the caller still owns the writer and must set null here before
// destroying it.
void SetApplicationLogWriter(cLogWriter* writer) { application_log_writer = writer; }

void LogWrite(int kind, const char* format, ...) {
  cLogWriter* writer = application_log_writer;
  // Leaving before the formatting makes a call cost next to nothing when no writer is set.
  if (writer == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatUtf8(format, arguments);
  va_end(arguments);
  writer->LogLine(kind, Utf16FromUtf8(text));
}

// With the time, a line reads "09:05:07.042", four spaces, the text and a line break.
std::string TraceLine(bool with_time, const cLocalTime& time, std::string_view text) {
  std::string line;
  if (with_time) line = ClockText(time) + "    ";
  line += text;
  line += '\n';
  return line;
}

void Trace(bool with_time, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatUtf8(format, arguments);
  va_end(arguments);
  const std::string line = TraceLine(with_time, LocalTimeNow(), text);
  // The finished line goes out in one call, which keeps it whole when several threads trace.
  std::fwrite(line.data(), 1, line.size(), stderr);
}
