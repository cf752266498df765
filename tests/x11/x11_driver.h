// Driving the player from outside on a real X server: the X tools run as programs (xdotool for
// windows, pointer and keys; wmctrl and xprop for the window manager's requests and the active
// window; import for screenshots; xcompmgr for true alpha; xdg-open for links),
// the stacking order and window properties read from the server, the player in a copied program
// folder with its test sites, and waits that end at a deadline.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

namespace x11 {

// Every program the suite needs; the ones missing (an empty list when all are there).
QStringList MissingTools();

struct cToolRun {
  int status = -1;  // the exit code, -1 when the program did not end normally in time
  QByteArray out;
  QByteArray err;
};

// Runs a program to its end (at most deadline_ms) with the environment given (the driver's own
// when empty).
cToolRun RunTool(const QString& program, const QStringList& arguments, int deadline_ms = 60000,
                 const QProcessEnvironment& environment = QProcessEnvironment());

// xdotool with the arguments; true when it ended with 0.
bool Xdo(const QStringList& arguments);

// Calls probe until it answers true or the deadline passes; the answer of the last call.
bool WaitFor(const std::function<bool()>& probe, int deadline_ms = 30000);

// A top-level window of the X server.
struct cWindow {
  QString id;
  QString name;
  QRect rect;
};

// The viewable windows that carry the process id.
std::vector<cWindow> VisibleWindowsOf(qint64 pid);
// The first viewable window of the process with exactly this name; an empty id when none.
cWindow VisibleNamed(qint64 pid, const QString& name);
// VisibleNamed once the window maps, within 30 seconds; an empty id when it does not.
cWindow WaitVisibleNamed(qint64 pid, const QString& name);
// The window's own rectangle on the root (a framed window's client area, without the frame); an
// empty one when it cannot be read.
QRect Geometry(const QString& id);
// The root's child windows in the server's stacking order, bottom first (ids as xdotool writes
// them); empty when the server cannot be asked.
std::vector<QString> StackingOrder();
// The same order with each child given as the client window it holds: the child itself, or the
// first of its descendants that carries WM_STATE (a window manager's frame holds its client).
std::vector<QString> ClientsInServerOrder();
// True when the first window lies above the second in the server's real stacking order, frames
// mapped to their clients.
bool Above(const QString& upper, const QString& lower);
// The client window that holds the keyboard: the input focus mapped through the frame that holds
// it, or while the focus follows the pointer, the window under the pointer; empty when none.
QString KeyboardClient();
// Lets the keyboard follow the pointer and removes the root's _NET_ properties that an ended
// window manager left (Qt, seeing them, asks for activation instead of setting the focus), so the
// server is as freshly started.
bool ForgetWindowManager();
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool AskToClose(const QString& id);
// The root window's id.
QString Root();
// True when the window carries the property of that name.
bool HasProperty(const QString& id, const char* name);
// The 32-bit values of the window's property: numbers, or the names of atoms for a property of
// atoms; empty when it is missing.
QStringList PropertyValues(const QString& id, const char* name);
// The managed windows bottom first as the window manager lists them (_NET_CLIENT_LIST_STACKING)
// while one runs; the root's children without a window manager, also when an ended one left its
// last list behind.
std::vector<QString> ClientStacking();
// True when a client owns the selection of that name.
bool SelectionOwned(const char* name);
// True when a window manager runs: one owns WM_S0, or (fluxbox takes no selection) the root names a
// live window that names itself as the window manager's check window (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRuns();
// Waits until the window manager has handled every request that reached the server before the
// call: it notes a window of the driver's own as managed (WM_STATE) once it handled the window's map
// request, which the server passed on after those. The window never takes the keyboard, and goes
// at the return. False when no window manager noted it within the deadline.
bool WindowManagerCaughtUp(int deadline_ms = 30000);
// True when a client of the driver's own can grab the pointer: no other client holds it, nor
// keeps it frozen.
bool PointerGrabbable();
// True when another client holds a passive grab of the wheel's button 4 on the root.
bool WheelGrabHeld();
// True when another client holds the keyboard grabbed (as an open popup menu does), and the same for
// the pointer. Asked without ever taking a grab, so that the probe cannot make another client's
// grab fail: the request names a time after the server's, which the server refuses as too late
// unless another client's grab answers first.
bool KeyboardGrabbed();
bool PointerGrabbed();

// A popup menu of the process that an act opens (a right click): the process's windows shown
// before the act are noted at the construction. Qt grabs the keyboard and the pointer for the menu
// (on the menu's window) only once the menu has mapped; a key sent before goes to the window with
// the focus, which may be another program's.
class cMenu {
 public:
  cMenu() = default;
  explicit cMenu(qint64 pid);
  // Waits until the menu is ready for keys: a popup of the process (a window that no window manager
  // handles) that did not show before shows, wider than a pointer image, and another client holds
  // the keyboard grabbed.
  testing::AssertionResult Ready(int deadline_ms = 30000);
  // Waits until the menu is gone: unmapped, and the keyboard and the pointer free again.
  testing::AssertionResult Closed(int deadline_ms = 30000);

 private:
  // The window of the menu once it shows; empty before.
  QString Shown();

  qint64 pid_ = 0;
  std::vector<QString> before_;
  QString id_;
};

// The CPU time the process used so far (user and system), in clock ticks; -1 when unknown.
qint64 CpuTicks(qint64 pid);

// What the process's main thread cost so far: its CPU time (user and system) and its context
// switches (voluntary and not); -1 each when unknown.
struct cThreadCost {
  double cpu_ms = -1;
  qint64 switches = -1;
};
cThreadCost MainThreadCost(qint64 pid);

// A left drag as the pointing device's own input (XTest): the pointer to the start, the press, then
// the motions paced at the rate given, each to a place of its own on a zigzag towards the end, the
// last one at from + by and each one before at least 10 pixels from there. The button stays down;
// true once the server has taken every request.
bool PressAndMoveLeft(QPoint from, QPoint by, int motions, int per_second);
// The left button's release as the device's own input; true once the server has taken it.
bool ReleaseLeft();

// Called in a child of the test process before it runs: the child is killed when the test process
// ends, however it ends (killed, crashed), so a busy loop of an ended run never stays behind on a
// core that a later run shares. test is the test process's id, taken before the fork.
void EndWithTest(qint64 test);

// A busy loop on one CPU, with every thread of a process pinned to that CPU beside it, while the
// object lives: a player that shares its core with a busy program.
class cBusyCore {
 public:
  bool Start(qint64 pid);
  void Stop();
  ~cBusyCore() { Stop(); }

 private:
  QProcess loop_;
};

// The window manager's changes of the active window (_NET_ACTIVE_WINDOW on the root) in their order,
// as xprop reports them while it runs: each a window's id, "0" for none, the first the value at
// the start.
class cActiveWindowLog {
 public:
  bool Start();
  // The values reported so far.
  QStringList Values();
  void Stop();
  ~cActiveWindowLog() { Stop(); }

 private:
  QProcess process_;
  QByteArray unread_;
  QStringList values_;
};

// The whole root window as a picture, also kept at path when it is not empty.
QImage Screenshot(const QString& path);

// True when the two colours differ by at most tolerance in each channel.
bool Near(QRgb a, QRgb b, int tolerance);

// xcompmgr started by the suite and stopped by its process id.
class cCompositor {
 public:
  bool Start();
  void Stop();
  ~cCompositor() { Stop(); }

 private:
  QProcess process_;
};

// The player, its library and (unless left out) its font pack in a folder of their own, without
// spaces or special characters in its path, with the test configuration that maps test*local and
// test*other to local-folder sites written under it. The player is the one built with the suite,
// or the program given, with the library folder of its own build beside it.
class cPlayerFolder {
 public:
  bool Make(bool with_font_pack = true, const QString& program = QString());
  QString Player() const { return folder_.filePath(QStringLiteral("KestrinPlayer")); }
  QString Path(const QString& name) const { return folder_.filePath(name); }

 private:
  QTemporaryDir folder_{QStringLiteral("/tmp/kp-x11-XXXXXX")};
};

// The colours of the test sites' pictures.
inline constexpr QRgb kLocalBackground = 0xff0a145a;  // 10, 20, 90
inline constexpr QRgb kLocalButton = 0xfffaf014;      // 250, 240, 20
inline constexpr QRgb kOtherBackground = 0xff5a140a;  // 90, 20, 10
// The home slide of test*local: 640 x 480, its button at (40, 40) sized 160 x 120, and a clear
// band along its right edge from x = 560.
inline constexpr int kLocalWidth = 640;
inline constexpr int kLocalHeight = 480;
inline constexpr int kClearFrom = 560;
inline constexpr QRect kLocalButtonRect{40, 40, 160, 120};

// The player's run environment: the xcb platform on the run's display, the non-interactive
// start, and the leak suppressions of the libraries whose caches live until the process ends.
QProcessEnvironment PlayerEnvironment();
// Adds an option to a sanitizer's options variable (ASAN_OPTIONS, LSAN_OPTIONS), after those it holds.
void AddSanitizerOption(QProcessEnvironment* environment, const QString& variable, const QString& option);

}  // namespace x11
