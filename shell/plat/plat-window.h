// The window half of the shell's platform layer: top-level windows as QWidget proxies whose
// events become messages for the shell's window procedure, thread timers handed out by id, the
// cursor position and a monotonic clock. The proxies own nothing: the window objects of the
// toolkit (wnd) own their windows and receive every event through wnd::WindowProc.
#pragma once

#include <QImage>
#include <QMargins>
#include <QRegion>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

class QMenu;
class QAction;
class QPainter;

namespace plat {

// The window handle of the toolkit: the proxy widget, or null for none.
using Handle = QWidget*;

// The kinds of top-level windows; each gives the window's flags.
enum class WndKind {
  kOverlapped,  // a framed window that stays on top (the default of a new shell window)
  kDialog,      // a framed dialog window that stays on top
  kLayered,     // frameless, translucent, stay-on-top window without a task-bar entry
  kToolTip,     // frameless tool tip window
  kPastille,    // frameless, translucent, stay-on-top window with a task-bar entry
};

// The messages the proxies deliver, one per kind of event.
enum class MsgKind {
  kCreate,
  kDestroy,
  kPaint,
  kMove,
  kSize,
  kButtonDown,
  kButtonUp,
  kMouseMove,
  kMouseLeave,
  kRightDoubleClick,
  kLeftDoubleClick,
  kMouseWheel,
  kKeyDown,
  kSysKeyDown,
  kContextMenu,
  kClose,
  kShowWindow,
  kAppActivated,
  kSetFocus,
  kKillFocus,
  kScreensChanged,
  // Messages that later parts of the toolkit send through the procedure with wparam, lparam and
  // data as their arguments.
  kEraseBackground,
  kCommand,
  kNotify,
  kNonClientLeftDown,
  kMeasureItem,
  kDrawItem,
  kCopyData,
};

// Mouse key bits carried with button, move and wheel messages; also the button of a release.
inline constexpr int32_t kMkLeft = 1;
inline constexpr int32_t kMkRight = 2;
inline constexpr int32_t kMkShift = 4;
inline constexpr int32_t kMkControl = 8;
inline constexpr int32_t kMkMiddle = 16;
// The bits of the three mouse buttons.
inline constexpr int32_t kMkButtons = kMkLeft | kMkRight | kMkMiddle;
// One notch of the wheel.
inline constexpr int32_t kWheelDelta = 120;
// Key codes of the keys the shell tests for.
inline constexpr int32_t kKeyReturn = 13;
inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeyF4 = 115;

// The event that tells every visible window that the screens changed.
inline constexpr int kScreensChangedEvent = 1000 + 1;  // QEvent::User + 1

// One message for the window procedure. Unused fields stay 0.
struct Msg {
  MsgKind kind = MsgKind::kCreate;
  int32_t x = 0;       // client x; screen x for the wheel and the context menu
  int32_t y = 0;       // client y; screen y for the wheel and the context menu
  QPoint screen;       // button and move messages: the pointer on the screen, as the event gave it
  int32_t keys = 0;    // mouse key bits, the released button, the key code, 1 shown / 0 hidden
  int32_t delta = 0;   // the wheel's turn, 120 a notch, positive away from the user
  int32_t width = 0;   // the client size of a size message
  int32_t height = 0;
  bool spontaneous = false;  // moves and sizes made by the system rather than by the shell
  bool forwarded = false;    // a wheel turn handed on from another window
  QPainter* painter = nullptr;  // paint messages: the painter on the window
  QRect rect;                   // paint messages: the rectangle to paint
  intptr_t wparam = 0;          // the two arguments of the other messages
  intptr_t lparam = 0;
  const void* data = nullptr;   // the record of measure, draw and copy-data messages
};

// What the window procedure did with a message: handled means the default behaviour is skipped
// (a close is refused, a context menu event is taken, an item was measured or drawn).
struct MsgResult {
  bool handled = false;
};

// The proxy of one top-level window. Events are translated into messages for wnd::WindowProc;
// a detached proxy delivers nothing more.
class cQtWnd : public QWidget {
 public:
  explicit cQtWnd(WndKind kind);
  ~cQtWnd() override;
  cQtWnd(const cQtWnd&) = delete;
  cQtWnd& operator=(const cQtWnd&) = delete;

  void Detach() { attached_ = false; }
  bool IsAttached() const { return attached_; }
  WndKind Kind() const { return kind_; }
  // The window it was tied to (TieToOwner); null when none, or gone.
  QWidget* Owner() const { return owner_; }
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // The per-pixel-alpha picture the window shows before anything else it paints; null: none.
  void SetLayeredPicture(const QImage& picture) { layered_picture_ = picture; }
  const QImage& LayeredPicture() const { return layered_picture_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  MsgResult Deliver(const Msg& msg);

  WndKind kind_;
  bool attached_ = true;
  QPointer<QWidget> owner_;
  QImage layered_picture_;
};

// Makes a top-level window of the kind, tied to the owner, when given, as TieToOwner has it (no
// widget parent between top-levels). Then the window procedure gets the create message
// synchronously, so the creating object is entered in the window map before this returns.
Handle CreateTopLevel(Handle owner, WndKind kind);
// Makes the owner's window the window's transient parent, which window managers keep the window
// above; none unless the window manager leaves the owner in place whatever the user does with its
// transient (WindowManagerKeepsOwnerInPlace): elsewhere a dialog is an ordinary window that names
// no owner (WM_TRANSIENT_FOR), and the window manager ties it to none of our windows.
void TieToOwner(Handle window, Handle owner);
// Gives every dialog made so far the type and the owner that the window manager running now gets
// (FlagsOf, TieToOwner), in place: a shown dialog stays mapped where it stands. Then the dialogs
// that the change moved go back to their place (PutBackAfterChange).
void TieDialogsAnew();
// Detaches the proxy (no more messages), hides it and deletes it from the event loop.
void DestroyLater(Handle handle);
// Moves the window's outer top-left corner without any message reaching the window procedure.
void MoveQuietly(Handle handle, int32_t x, int32_t y);
// The outer rectangle (frame included) and the client rectangle, in screen coordinates, as Qt
// holds them: the place last asked for, or reported by the server. A window's own bookkeeping of
// its place and size reads these: after a move of its own, Qt reports no second move when the
// server follows.
QRect FrameRect(Handle handle);
QRect ClientRect(Handle handle);
// Moves the window so that its outer rectangle (FrameRect) starts at the corner; the size stays.
void MoveFrame(Handle handle, const QPoint& corner);
// The outer rectangle where the server shows the window, for the decisions that depend on where it
// really stands (which window a point falls on). X11: Qt keeps the place it asked for when a window
// manager moves a window without telling it (icewm, at the map), so the client area's place is
// asked of the server, and the frame is the one the window manager notes on the window
// (_NET_FRAME_EXTENTS) where it does. Elsewhere FrameRect.
QRect FrameOnScreen(Handle handle);
void Raise(Handle handle);
void Activate(Handle handle);

// Headless platforms (offscreen, minimal) have no stacking and no window shapes: Qt answers each
// raise and mask with a notice on stderr. While a guard lives on such a platform those notices are
// dropped; every other message goes on to the handler that was installed before.
class cQuietPlatformNotices {
 public:
  cQuietPlatformNotices();
  ~cQuietPlatformNotices();
  cQuietPlatformNotices(const cQuietPlatformNotices&) = delete;
  cQuietPlatformNotices& operator=(const cQuietPlatformNotices&) = delete;

 private:
  bool installed_ = false;
};
void SetOpacity(Handle handle, double opacity);

// A seam for tests: when set, every window's frame is these margins around its client area.
void SetFrameMarginsSeam(const QMargins* margins);

// ---- Layered windows and menus -----------------------------------------------------------------

// The region of the pixels whose alpha is not 0, as rectangles of equal rows merged into bands.
QRegion RegionFromAlpha(const QImage& picture);
// Shows a premultiplied picture as the window's whole look: the window moves to the top-left
// corner and takes the picture's size, its mask becomes the picture's non-transparent pixels (the
// others let the mouse through) and it repaints with the picture's pixels as they are. A wholly
// transparent picture hides the window (an empty mask would mean no mask at all). False for no
// window, a window that is not ours, or a null picture.
bool SetLayeredImage(Handle handle, const QImage& picture, const QPoint& top_left);

// Runs the popup menu at the screen point until it closes (a nested event loop) and answers the
// chosen action; null when none was chosen.
QAction* TrackMenu(QMenu* menu, const QPoint& point);
using TrackMenuFunction = QAction* (*)(QMenu* menu, const QPoint& point);
// A seam for tests: null restores the real menu loop.
void SetTrackMenuSeam(TrackMenuFunction function);

// ---- Thread timers ------------------------------------------------------------------------------

// The procedure a timer calls with its id, on the GUI thread.
using TimerProc = void (*)(uint32_t id);
// Ids from here up are handed out by SetTimer and never granted to a request.
inline constexpr uint32_t kFirstHandedOutTimerId = 0x80000000u;
// Starts a repeating timer. A requested id below kFirstHandedOutTimerId is granted while no timer
// holds it; a timer that the same id and procedure set before is restarted with the new period.
// Otherwise (0, an id of the handed-out range, or an id another caller holds) a new id is handed
// out. Answers the id that counts, 0 on failure (a period below 0 or no procedure).
uint32_t SetTimer(uint32_t requested_id, int32_t ms, TimerProc proc);
// Stops the timer; false when the id names none.
bool KillTimer(uint32_t id);
// The number of running timers.
int TimerCount();
// Whether a timer of that id runs (the real timers, never the seam).
bool TimerRunning(uint32_t id);

// A seam for tests: when set, SetTimer and KillTimer go to these functions instead.
struct TimerSeam {
  uint32_t (*set_timer)(uint32_t requested_id, int32_t ms, TimerProc proc);
  bool (*kill_timer)(uint32_t id);
};
void SetTimerSeam(const TimerSeam* seam);

// ---- Cursor and clock ---------------------------------------------------------------------------

// The cursor position in screen coordinates.
QPoint CursorPos();
using CursorFunction = QPoint (*)();
// A seam for tests: null restores the real cursor.
void SetCursorSeam(CursorFunction function);

// A monotonic clock in nanoseconds (std::chrono::steady_clock).
int64_t ClockNs();
using ClockFunction = int64_t (*)();
// A seam for tests: null restores the real clock.
void SetClockSeam(ClockFunction function);

// The top-level window of ours under the screen point; null when none.
Handle WindowAt(const QPoint& point);

}  // namespace plat
