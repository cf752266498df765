// The shell's diagnostics, dormant in every run: a log writer that appends time-stamped lines to a
// file in the "logs" folder beside the program from a thread of its own, a console echo of those
// lines, and a trace of formatted lines. Nothing in the shell creates a writer or writes a line;
// they exist to be switched on during development. Free of Qt, so that they can be tested alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The local time of a log line or a log file's name.
struct cLocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The local time now; a seam for tests replaces the clock (null restores it).
cLocalTime LocalTimeNow();
using LocalTimeFunction = cLocalTime (*)();
void SetLocalTimeSeam(LocalTimeFunction function);

// Kinds of log line that carry a tag after the time.
inline constexpr int kLogEvent = 2;
inline constexpr int kLogCommand = 3;
// A line of this kind is set off by two empty lines.
inline constexpr int kLogSection = 4;
inline constexpr int kLogError = 6;
inline constexpr int kLogTodo = 7;
inline constexpr int kLogTime = 8;
inline constexpr int kLogTrace = 9;
inline constexpr int kLogScale = 10;
inline constexpr int kLogTime2 = 11;

// The tag written after the time for a kind; empty for kinds without one.
std::u16string_view LogTag(int kind);
// "YYYYMMDD_hhmmss.log".
std::string LogFileName(const cLocalTime& time);
// One entry: "\n" (three for kLogSection), the time "hh:mm:ss.mmm", five spaces, the tag and the
// message.
std::u16string LogEntry(int kind, const cLocalTime& time, std::u16string_view message);
// UTF-8 to UTF-16; each byte of a malformed sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
// printf-style formatting into UTF-16 (UTF-8 format and arguments); a formatting error gives an
// empty text.
std::u16string FormatLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));

class cLogWriter {
 public:
  // The writer of the program folder (UTF-8 path); with console set, lines are echoed to the
  // console (standard error) as they are written.
  explicit cLogWriter(std::string program_folder, bool console = false);
  // Stops the writer; the rest of the buffer is written and the file closed.
  ~cLogWriter();
  cLogWriter(const cLogWriter&) = delete;
  cLogWriter& operator=(const cLogWriter&) = delete;

  // Makes the logs folder when missing, opens the file named by the local time for appending
  // (a file of the same second is continued, never overwritten) and starts the writer thread
  // unless one runs. True when the writer runs.
  bool Open();
  // Appends one entry of the kind with the message, stamped with the local time now.
  void LogLine(int kind, std::u16string_view message);
  // Appends text for the writer thread; dropped while no thread runs. Any thread.
  void Append(std::u16string_view text);
  // Sets the stop flag, wakes the thread and waits for it: what is still buffered is written,
  // then the file is closed. Nothing happens when no thread runs.
  void Stop();

  bool IsRunning() const { return running_.load(); }
  bool ConsoleAllocated() const { return console_allocated_; }
  const std::string& LogFolder() const { return log_folder_; }
  // The path of the file the last Open chose; empty before.
  const std::string& FilePath() const { return file_path_; }

 private:
  void Run();
  // Sets the wake-up event; the buffer lock is held.
  void Signal();
  // Deletes the files of the logs folder last written more than one day ago; folders stay.
  void RemoveOldFiles() const;
  void WriteText(const std::u16string& text) const;

  std::string log_folder_;
  std::string file_path_;
  bool console_switch_ = false;
  bool console_allocated_ = false;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false};

  std::mutex buffer_lock_;
  std::condition_variable wake_up_;
  bool signalled_ = false;  // the wake-up event, auto-reset by the thread
  std::u16string buffer_;

  std::mutex stop_lock_;
  bool stop_ = false;
};

// The application's writer: null in every run of the shell.
cLogWriter* ApplicationLogWriter();
void SetApplicationLogWriter(cLogWriter* writer);
// Formats the text and writes a log line of the kind, when the application has a writer.
void LogWrite(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats a line and writes it to standard error, after the local time and four spaces when asked.
void Trace(bool with_time, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line Trace writes, without writing it.
std::string TraceLine(bool with_time, const cLocalTime& time, std::string_view text);
