// The process half of the shell's platform layer: the program's own path, run-time loading of a
// shared library, the quit request, the warning box, the single-instance lock with the hand-over
// socket beside it, and the opening of web and mail links. Everything the shell asks of the
// operating system outside Qt goes through here.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace plat {

// ---- Program and modules ---------------------------------------------------------------------

// The full path of the running program file (no length limit); empty when it cannot be read.
QString ProgramPath();

// Loads a shared library by absolute path (dlopen RTLD_NOW | RTLD_LOCAL); a relative path is
// refused, so no search path is ever used. Null on failure.
void* LoadModule(const QString& absolute_path);
// The address of an exported name; null when the module is null or the name is not exported.
void* Symbol(void* module, const char* name);
// Unloads; false when the module is null or dlclose fails.
bool FreeModule(void* module);

// Sets the program's C library heap for the player's work, once at the start of main before any
// thread: two arenas, and pictures of a few megabytes kept for reuse instead of handed back to the
// system and faulted in again at the next frame.
void SetProgramHeap();
// Gives the heap's free memory back to the system (every arena, and free pages inside the heap as
// well as at its top), for a moment when no picture is about to be made again: the kept blocks
// that SetProgramHeap asks for would otherwise stay resident while nothing needs them.
void GiveBackFreeHeap();
// A seam for tests: every give-back goes to the function instead; null restores malloc_trim.
using GiveBackFunction = void (*)();
void SetGiveBackSeam(GiveBackFunction function);

// ---- Quit and warnings -------------------------------------------------------------------------

// Asks the event loop to end with the code. The request is queued, so one made before the loop
// runs ends the loop as soon as it starts.
void PostQuit(int code);
// A seam for tests: every quit request goes to the function instead; null restores the queue.
using QuitFunction = void (*)(int code);
void SetQuitSeam(QuitFunction function);
// X11: keeps Qt from reading the server in vain, so that its end ends the program as Qt ends it at
// a loss (status 1, "The X11 connection broke"), whatever the program was doing: once the
// connection has broken, no event read before reaches a handler, and Qt's reading of every screen
// (RandR monitors, EDID) is left to the root's own configure events, not those of its children
// that the player's selection on the root brings. Nothing elsewhere.
void EndAtServerLoss();

// A warning box that stays on top, and returns when closed. With KESTRIN_SHELL_NONINTERACTIVE=1
// the caption and text go to stderr instead (and to the sink when one is set) and it returns.
void SystemWarning(const QString& caption, const QString& text);
// A sink for tests: every warning is handed to it as well; null removes it.
using WarningSink = void (*)(const QString& caption, const QString& text);
void SetWarningSink(WarningSink sink);

// ---- Single instance ---------------------------------------------------------------------------

// The name of the lock file and socket, and of the shell's window class.
inline constexpr char kInstanceName[] = "KestrinPlayerWndClass";
// The first field of a hand-over frame.
inline constexpr uint32_t kHandOverData = 12061291;
// The most bytes of UTF-16 text a hand-over frame may carry.
inline constexpr uint32_t kHandOverMaxBytes = 512;
// The time the receiver gives one connection to deliver its frame.
inline constexpr int kHandOverReadLimitMs = 1000;

// The folder of the lock and socket: $XDG_RUNTIME_DIR when it is an absolute folder of ours that
// only we can enter, else /tmp/KestrinPlayer-<uid>, made with mode 0700 when missing and checked
// the same way. Empty when neither is usable.
QString RuntimeFolder();
QString InstanceLockPath(const QString& folder);
QString HandOverSocketPath(const QString& folder);

enum class eInstance { kFirst, kSecond, kUnknown };

// The lock of the first instance: flock(LOCK_EX | LOCK_NB) on the lock file, held while the
// object lives (and released by the kernel when the process dies).
class cInstanceLock {
 public:
  cInstanceLock() = default;
  ~cInstanceLock();
  cInstanceLock(const cInstanceLock&) = delete;
  cInstanceLock& operator=(const cInstanceLock&) = delete;

  // kFirst when the lock was taken; kSecond when another process holds it; kUnknown when the
  // folder or file cannot be used (the caller then runs as a first instance without hand-over).
  eInstance Acquire(const QString& folder);
  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Sends the text to the first instance and waits for its answer. True only when the first
// instance acknowledged that its receiver took the text. Plain POSIX: usable before any Qt
// application exists.
bool SendHandOver(const QString& folder, const QString& text);

// The frame of a hand-over: {uint32 kHandOverData, uint32 byte count, UTF-16 LE units}.
QByteArray HandOverFrame(const QString& text);

// The credential check of the receiver: the user id of the peer of a connected socket; false when
// it cannot be read. Replaceable for tests.
using PeerUidFunction = bool (*)(int socket_fd, uid_t* uid);
bool ReadPeerUid(int socket_fd, uid_t* uid);

// The receiving end: a listening Unix socket beside the lock, served on the GUI thread. Each
// connection carries one frame from a process of our own user; the frame's text goes to the
// receiver, and the answer byte is 1 when the receiver took it, 0 when it was refused (no
// receiver, a foreign user, a bad or oversized frame, or too slow a sender).
class cHandOverServer : public QObject {
 public:
  using Receiver = std::function<bool(const QString& text)>;

  cHandOverServer() = default;
  ~cHandOverServer() override;

  // Listens on the socket; the caller must hold the instance lock, under which a stale socket of
  // a dead instance is removed first.
  bool Listen(const QString& folder, const cInstanceLock& lock);
  void Close();
  bool IsListening() const { return fd_ >= 0; }

  void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void SetPeerUidFunction(PeerUidFunction function) { peer_uid_ = function; }

  // The number of frames handed to the receiver and of connections refused.
  int Delivered() const { return delivered_; }
  int Refused() const { return refused_; }

 private:
  void Serve();
  // Reads one frame from the connection; the text or false.
  bool ReadFrame(int connection, QString* text);

  int fd_ = -1;
  QString path_;
  QSocketNotifier* notifier_ = nullptr;
  Receiver receiver_;
  PeerUidFunction peer_uid_ = &ReadPeerUid;
  int delivered_ = 0;
  int refused_ = 0;
};

// ---- Links --------------------------------------------------------------------------------------

// Way-out schemes that a link may declare.
inline constexpr int kWayOutNone = 4000;
inline constexpr int kWayOutHttp = 4001;
inline constexpr int kWayOutHttps = 4002;
inline constexpr int kWayOutMailto = 4003;

// True when the text is a link the shell may open: a valid URL in strict parsing, scheme http,
// https or mailto, no control character, and the declared scheme's own when one of 4001 to 4003
// is declared.
bool IsAllowedExternalUrl(const QString& text, int declared_scheme);
// Opens an allowed link with QDesktopServices::openUrl; false for a refused link (never opened)
// or a failed launch.
bool OpenExternalUrl(const QString& text, int declared_scheme = kWayOutNone);
// A seam for tests: every allowed link goes to the opener instead; null restores the desktop's.
using UrlOpener = bool (*)(const QUrl& url);
void SetUrlOpener(UrlOpener opener);

// True when a mail program is known: the x-scheme-handler/mailto default names an existing
// desktop file, or a desktop file of the applications folders lists that type.
bool HasMailClient();

}  // namespace plat
