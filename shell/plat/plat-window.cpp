// Top-level window proxies, thread timers, the cursor and the clock.
#include "plat/plat-window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QObject>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#include "plat/plat-place.h"
#include "plat/plat-stack.h"
#include "plat/plat-wm.h"
#include "plat/plat-x11.h"
#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace plat {

namespace {

const QMargins* g_frame_margins = nullptr;

// The key bits of the mouse buttons held and of Shift and Ctrl.
int32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  int32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= kMkLeft;
  if (buttons & Qt::RightButton) keys |= kMkRight;
  if (buttons & Qt::MiddleButton) keys |= kMkMiddle;
  if (modifiers & Qt::ShiftModifier) keys |= kMkShift;
  if (modifiers & Qt::ControlModifier) keys |= kMkControl;
  return keys;
}

// A button or move message at the event's point in the window and on the screen.
Msg PointerMsg(MsgKind kind, const QSinglePointEvent& event, int32_t keys) {
  Msg msg;
  msg.kind = kind;
  const QPoint point = event.position().toPoint();
  msg.x = point.x();
  msg.y = point.y();
  msg.screen = event.globalPosition().toPoint();
  msg.keys = keys;
  return msg;
}

int32_t ButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return kMkLeft;
    case Qt::RightButton:
      return kMkRight;
    case Qt::MiddleButton:
      return kMkMiddle;
    default:
      return 0;
  }
}

// A press of a button other than the left, right and middle ones (a side button) reaches no
// window handler; like any button going down on one of our windows, it still ends a running wheel
// capture.
void OtherButtonDown(cQtWnd* window) {
  if (!window->IsAttached() || wnd::FindWindow(window) == nullptr) return;
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  if (capture.IsActive()) capture.End();
}

// The key code of a Qt key: letters as upper-case letters, digits as digits, and the usual codes
// of the control, navigation and function keys; 0 for the others.
int32_t KeyCode(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kKeyReturn;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Escape:
      return kKeyEscape;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

// A dialog's type: where the window manager may take the owner along, an ordinary window, as Qt
// names a dialog without an owner transient for its group leader, a window no window manager
// manages, and mutter keeps such a dialog on the task bar.
Qt::WindowType DialogType() { return WindowManagerKeepsOwnerInPlace() ? Qt::Dialog : Qt::Window; }

Qt::WindowFlags FlagsOf(WndKind kind) {
  switch (kind) {
    case WndKind::kOverlapped:
      return Qt::Window | Qt::WindowStaysOnTopHint;
    case WndKind::kDialog:
      return DialogType() | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
             Qt::WindowStaysOnTopHint;
    case WndKind::kLayered:
      // An ordinary top-level window, neither a tool nor a utility window: window managers keep
      // those above the program's other windows, the pastille among them. It stays off the task
      // bar by asking for it when it maps (KeepOffTaskBar).
      return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::NoDropShadowWindowHint;
    case WndKind::kToolTip:
      return Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    case WndKind::kPastille:
      return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::NoDropShadowWindowHint;
  }
  return Qt::Window;
}

// A quiet move in progress: the proxy swallows the move event that reports it.
struct QuietMove {
  QWidget* widget = nullptr;
  QPoint position;
};
QuietMove g_quiet_move;

}  // namespace

// ---- cQtWnd -------------------------------------------------------------------------------------

cQtWnd::cQtWnd(WndKind kind) : QWidget(nullptr, FlagsOf(kind)), kind_(kind) {
  setMouseTracking(true);
  // A dialog's own window is no stop of the focus: its controls take the keyboard, and a click on
  // its empty part leaves the focus where it was. The other windows take the keys themselves.
  const bool holds_controls = kind == WndKind::kDialog || kind == WndKind::kOverlapped;
  setFocusPolicy(holds_controls ? Qt::NoFocus : Qt::StrongFocus);
  if (kind == WndKind::kLayered || kind == WndKind::kToolTip || kind == WndKind::kPastille) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
  if (kind == WndKind::kToolTip) setAttribute(Qt::WA_TransparentForMouseEvents);
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                   [this](Qt::ApplicationState state) {
                     if (state != Qt::ApplicationActive) return;
                     Msg msg;
                     msg.kind = MsgKind::kAppActivated;
                     Deliver(msg);
                   });
}

cQtWnd::~cQtWnd() {
  if (g_quiet_move.widget == this) g_quiet_move.widget = nullptr;
  // A proxy deleted while still attached (at exit, for one) takes its object's handle away and
  // sends the destroy message, so the map keeps no stale entry.
  if (!attached_) return;
  attached_ = false;
  if (wnd::cBaseWnd* object = wnd::FindWindow(this)) object->handle = nullptr;
  Msg msg;
  msg.kind = MsgKind::kDestroy;
  wnd::WindowProc(this, msg);
}

MsgResult cQtWnd::Deliver(const Msg& msg) {
  if (!attached_) return MsgResult{};
  return wnd::WindowProc(this, msg);
}

bool cQtWnd::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(kScreensChangedEvent)) {
    Msg msg;
    msg.kind = MsgKind::kScreensChanged;
    Deliver(msg);
    return true;
  }
  // An activated window may have been put above the others: the layers take their order back,
  // unless the activation answers one of their own raises.
  if (event->type() == QEvent::WindowActivate && attached_) wnd::AfterActivation(this);
  return QWidget::event(event);
}

void cQtWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!layered_picture_.isNull()) {
    // The picture's pixels replace what the window held, alpha included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(event->rect().topLeft(), layered_picture_, event->rect());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  Msg msg;
  msg.kind = MsgKind::kPaint;
  msg.painter = &painter;
  msg.rect = event->rect();
  Deliver(msg);
}

void cQtWnd::moveEvent(QMoveEvent* event) {
  if (g_quiet_move.widget == this && pos() == g_quiet_move.position) {
    g_quiet_move.widget = nullptr;
    return;
  }
  Msg msg;
  msg.kind = MsgKind::kMove;
  msg.x = geometry().x();
  msg.y = geometry().y();
  msg.spontaneous = event->spontaneous();
  Deliver(msg);
}

void cQtWnd::resizeEvent(QResizeEvent* event) {
  Msg msg;
  msg.kind = MsgKind::kSize;
  msg.width = event->size().width();
  msg.height = event->size().height();
  msg.spontaneous = event->spontaneous();
  Deliver(msg);
}

void cQtWnd::mousePressEvent(QMouseEvent* event) {
  if (ButtonCode(event->button()) == 0) {
    OtherButtonDown(this);
    return;
  }
  Deliver(PointerMsg(MsgKind::kButtonDown, *event, MouseKeys(event->buttons(), event->modifiers())));
}

void cQtWnd::mouseReleaseEvent(QMouseEvent* event) {
  const int32_t button = ButtonCode(event->button());
  if (button == 0) return;
  Deliver(PointerMsg(MsgKind::kButtonUp, *event, button));
}

void cQtWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  MsgKind kind = MsgKind::kButtonDown;
  switch (event->button()) {
    case Qt::LeftButton:
      kind = MsgKind::kLeftDoubleClick;
      break;
    case Qt::RightButton:
      kind = MsgKind::kRightDoubleClick;
      break;
    case Qt::MiddleButton:
      kind = MsgKind::kButtonDown;
      break;
    default:
      OtherButtonDown(this);
      return;
  }
  Deliver(PointerMsg(kind, *event, MouseKeys(event->buttons(), event->modifiers())));
}

void cQtWnd::mouseMoveEvent(QMouseEvent* event) {
  Deliver(PointerMsg(MsgKind::kMouseMove, *event, MouseKeys(event->buttons(), event->modifiers())));
}

// The pointer's arrival is a move: Qt sends no move for a pointer that comes back to the point
// where it last saw it, as after leaving over another program's window.
void cQtWnd::enterEvent(QEnterEvent* event) {
  Deliver(PointerMsg(MsgKind::kMouseMove, *event,
                     MouseKeys(QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers())));
}

void cQtWnd::leaveEvent(QEvent*) {
  Msg msg;
  msg.kind = MsgKind::kMouseLeave;
  Deliver(msg);
}

void cQtWnd::wheelEvent(QWheelEvent* event) {
  event->accept();
  Msg msg;
  msg.kind = MsgKind::kMouseWheel;
  const QPoint global = event->globalPosition().toPoint();
  msg.x = global.x();
  msg.y = global.y();
  msg.delta = event->angleDelta().y();
  msg.keys = MouseKeys(event->buttons(), event->modifiers());
  if (msg.delta == 0) return;
  Deliver(msg);
}

void cQtWnd::keyPressEvent(QKeyEvent* event) {
  Msg msg;
  msg.kind = (event->modifiers() & Qt::AltModifier) ? MsgKind::kSysKeyDown : MsgKind::kKeyDown;
  msg.keys = KeyCode(event->key());
  if (msg.keys == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  Deliver(msg);
}

void cQtWnd::contextMenuEvent(QContextMenuEvent* event) {
  Msg msg;
  msg.kind = MsgKind::kContextMenu;
  msg.x = event->globalPos().x();
  msg.y = event->globalPos().y();
  if (Deliver(msg).handled) {
    event->accept();
  } else {
    event->ignore();
  }
}

void cQtWnd::closeEvent(QCloseEvent* event) {
  Msg msg;
  msg.kind = MsgKind::kClose;
  if (!attached_ || Deliver(msg).handled) {
    event->ignore();
    return;
  }
  // A close the window did not refuse destroys it, as the default answer to a close request.
  event->accept();
  if (wnd::cBaseWnd* object = wnd::FindWindow(this)) object->DestroyHandle();
}

void cQtWnd::showEvent(QShowEvent* event) {
  if (event->spontaneous()) return;
  // Still unmapped: a window manager removes the window's states while it is withdrawn. The
  // pastille is the player's one task-bar entry: a dialog, minimised too, has none.
  if (kind_ == WndKind::kLayered || kind_ == WndKind::kDialog) KeepOffTaskBar(this);
  Msg msg;
  msg.kind = MsgKind::kShowWindow;
  msg.keys = 1;
  Deliver(msg);
}

void cQtWnd::hideEvent(QHideEvent* event) {
  if (event->spontaneous()) return;
  Msg msg;
  msg.kind = MsgKind::kShowWindow;
  msg.keys = 0;
  Deliver(msg);
}

void cQtWnd::focusInEvent(QFocusEvent*) {
  Msg msg;
  msg.kind = MsgKind::kSetFocus;
  Deliver(msg);
}

void cQtWnd::focusOutEvent(QFocusEvent*) {
  Msg msg;
  msg.kind = MsgKind::kKillFocus;
  Deliver(msg);
}

// ---- Window operations --------------------------------------------------------------------------

Handle CreateTopLevel(Handle owner, WndKind kind) {
  auto* window = new cQtWnd(kind);
  window->winId();
  TieToOwner(window, owner);
  if (kind == WndKind::kDialog) FollowPlace(window);
  Msg msg;
  msg.kind = MsgKind::kCreate;
  wnd::WindowProc(window, msg);
  return window;
}

void TieToOwner(Handle window, Handle owner) {
  if (auto* proxy = dynamic_cast<cQtWnd*>(window)) proxy->SetOwner(owner);
  if (window == nullptr || owner == nullptr) return;
  window->winId();
  owner->winId();
  QWindow* native = window->windowHandle();
  if (native == nullptr || owner->windowHandle() == nullptr) return;
  native->setTransientParent(WindowManagerKeepsOwnerInPlace() ? owner->windowHandle() : nullptr);
}

namespace {

// Gives a window new flags through its QWindow, which keeps its native window as it stands, mapped
// or not (QWidget::setWindowFlags makes a new one, which hides a shown window). Qt then writes the
// window type, and also the Motif hints and the input hint (WM_HINTS) from the flags: those stay as
// they were, since the platform layer may have changed them (LeaveOutFunctions, MapWithoutFocus).
void SetFlagsInPlace(QWidget* window, Qt::WindowFlags flags) {
  window->overrideWindowFlags(flags);
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) {
    window->windowHandle()->setFlags(flags);
    return;
  }
  const auto id = static_cast<xcb_window_t>(window->internalWinId());
  const xcb_atom_t motif = x11::Atom(connection, "_MOTIF_WM_HINTS");
  const std::pair<xcb_atom_t, xcb_atom_t> kept[] = {{motif, motif}, {XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS}};
  std::vector<std::vector<uint32_t>> values;
  for (const auto& [property, type] : kept) values.push_back(x11::PropertyList(connection, id, property, type));
  window->windowHandle()->setFlags(flags);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, kept[i].first, kept[i].second, 32,
                        static_cast<uint32_t>(values[i].size()), values[i].data());
  }
  xcb_flush(connection);
}

// Qt writes WM_TRANSIENT_FOR only when it maps a window: written here as the next map would write
// it. A dialog names its transient parent, else the group leader; an ordinary window names none.
void WriteTransientFor(QWidget* window) {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window->internalWinId());
  if (window->windowType() != Qt::Dialog) {
    xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
  } else {
    const QWindow* parent = window->windowHandle()->transientParent();
    const std::vector<uint32_t> leader =
        parent != nullptr ? std::vector<uint32_t>{static_cast<uint32_t>(parent->winId())}
                          : x11::PropertyList(connection, id, x11::Atom(connection, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW);
    if (!leader.empty()) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          leader.data());
    }
  }
  xcb_flush(connection);
}

}  // namespace

void TieDialogsAnew() {
  const bool named = WindowManagerKeepsOwnerInPlace();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<cQtWnd*>(widget);
    if (dialog == nullptr || dialog->Kind() != WndKind::kDialog || !dialog->testAttribute(Qt::WA_WState_Created)) {
      continue;
    }
    QWindow* native = dialog->windowHandle();
    const Qt::WindowFlags flags = (dialog->windowFlags() & ~Qt::WindowFlags(Qt::WindowType_Mask)) | DialogType();
    QWindow* owner = named && dialog->Owner() != nullptr ? dialog->Owner()->windowHandle() : nullptr;
    if (native == nullptr || (flags == dialog->windowFlags() && native->transientParent() == owner)) continue;
    SetFlagsInPlace(dialog, flags);
    native->setTransientParent(owner);
    WriteTransientFor(dialog);
  }
  PutBackAfterChange();
}

void DestroyLater(Handle handle) {
  if (handle == nullptr) return;
  if (auto* proxy = dynamic_cast<cQtWnd*>(handle)) proxy->Detach();
  handle->hide();
  handle->deleteLater();
}

void MoveQuietly(Handle handle, int32_t x, int32_t y) {
  if (handle == nullptr) return;
  const QPoint position(x, y);
  if (handle->pos() == position) return;
  g_quiet_move.widget = handle;
  g_quiet_move.position = position;
  handle->move(position);
}

QRect FrameRect(Handle handle) {
  if (handle == nullptr) return QRect();
  if (g_frame_margins != nullptr) return handle->geometry().marginsAdded(*g_frame_margins);
  return handle->frameGeometry();
}

QRect ClientRect(Handle handle) { return handle == nullptr ? QRect() : handle->geometry(); }

void MoveFrame(Handle handle, const QPoint& corner) {
  if (handle == nullptr) return;
  // Qt places a top-level window by the frame it knows of (none on a headless platform, where the
  // seam's frame lies around the window).
  handle->move(corner + handle->frameGeometry().topLeft() - FrameRect(handle).topLeft());
}

QRect FrameOnScreen(Handle handle) {
  const QRect frame = FrameRect(handle);
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return frame;
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  return x11::FrameInView(handle, frame, x11::ViewsOf(connection, {window}).front());
}

namespace {
RaiseFunction g_raise = nullptr;

QtMessageHandler previous_handler = nullptr;
bool quiet_installed = false;

void DropPluginNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (previous_handler != nullptr) {
    previous_handler(type, context, message);
  } else {
    // Back to the default output for everything else.
    const QtMessageHandler self = qInstallMessageHandler(nullptr);
    qt_message_output(type, context, message);
    qInstallMessageHandler(self);
  }
}

bool IsHeadlessPlatform() {
  if (qGuiApp == nullptr) return false;
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}
}  // namespace

cQuietPlatformNotices::cQuietPlatformNotices() {
  // Guards may nest: only the outermost installs the filter.
  if (quiet_installed || !IsHeadlessPlatform()) return;
  previous_handler = qInstallMessageHandler(&DropPluginNotices);
  quiet_installed = true;
  installed_ = true;
}

cQuietPlatformNotices::~cQuietPlatformNotices() {
  if (!installed_) return;
  qInstallMessageHandler(previous_handler);
  previous_handler = nullptr;
  quiet_installed = false;
}

void Raise(Handle handle) {
  if (handle == nullptr) return;
  if (g_raise != nullptr) {
    g_raise(handle);
    return;
  }
  if (RaiseThroughWindowManager(handle)) return;
  const cQuietPlatformNotices quiet;
  handle->raise();
}

void SetRaiseSeam(RaiseFunction function) { g_raise = function; }

void Activate(Handle handle) {
  if (handle != nullptr) handle->activateWindow();
}

void SetOpacity(Handle handle, double opacity) {
  if (handle != nullptr) handle->setWindowOpacity(opacity);
}

void SetFrameMarginsSeam(const QMargins* margins) { g_frame_margins = margins; }

Handle WindowAt(const QPoint& point) { return QApplication::topLevelAt(point); }

// ---- Thread timers ------------------------------------------------------------------------------

namespace {

// The one object behind every thread timer: our ids map to Qt's timer ids and back. A request
// for a small id gets that id while it is free, and restarts the timer that holds it only when
// that timer was set by the same request with the same procedure; any other caller gets an id
// handed out from a range that no caller asks for, so one owner never stops another's timer.
class cTimerHost : public QObject {
 public:
  uint32_t Set(uint32_t requested_id, int32_t ms, TimerProc proc) {
    if (ms < 0 || proc == nullptr) return 0;
    uint32_t id = requested_id;
    const bool askable = id != 0 && id < kFirstHandedOutTimerId;
    auto existing = askable ? timers_.find(id) : timers_.end();
    if (askable && existing != timers_.end() && existing->second.proc == proc) {
      killTimer(existing->second.qt_id);
      qt_ids_.remove(existing->second.qt_id);
      timers_.erase(existing);
    } else if (!askable || existing != timers_.end()) {
      id = HandOut();
      if (id == 0) return 0;
    }
    const int qt_id = startTimer(ms, Qt::PreciseTimer);
    if (qt_id == 0) return 0;
    timers_[id] = Entry{qt_id, proc};
    qt_ids_.insert(qt_id, id);
    return id;
  }

  bool Kill(uint32_t id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    killTimer(it->second.qt_id);
    qt_ids_.remove(it->second.qt_id);
    timers_.erase(it);
    return true;
  }

  int Count() const { return static_cast<int>(timers_.size()); }
  bool Running(uint32_t id) const { return timers_.count(id) != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override {
    const auto found = qt_ids_.constFind(event->timerId());
    if (found == qt_ids_.constEnd()) return;
    const uint32_t id = found.value();
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    const TimerProc proc = it->second.proc;
    proc(id);
    // Qt sends its queued requests to the X server only as it handles the server's events: a raise
    // or a move that a timer asked for on a quiet desktop would wait for the next event, seconds
    // later. They go out now.
    if (xcb_connection_t* connection = x11::Connection()) xcb_flush(connection);
  }

 private:
  // The next free id of the handed-out range, which wraps within itself; 0 when all are taken.
  uint32_t HandOut() {
    for (uint32_t tries = 0; tries <= UINT32_MAX - kFirstHandedOutTimerId; ++tries) {
      last_handed_out_ = last_handed_out_ < kFirstHandedOutTimerId || last_handed_out_ == UINT32_MAX
                             ? kFirstHandedOutTimerId
                             : last_handed_out_ + 1;
      if (timers_.count(last_handed_out_) == 0) return last_handed_out_;
    }
    return 0;
  }

  struct Entry {
    int qt_id;
    TimerProc proc;
  };
  std::map<uint32_t, Entry> timers_;
  QHash<int, uint32_t> qt_ids_;
  uint32_t last_handed_out_ = 0;
};

cTimerHost& TimerHost() {
  static cTimerHost host;
  return host;
}

const TimerSeam* g_timer_seam = nullptr;
CursorFunction g_cursor = nullptr;
ClockFunction g_clock = nullptr;

}  // namespace

uint32_t SetTimer(uint32_t requested_id, int32_t ms, TimerProc proc) {
  if (g_timer_seam != nullptr) return g_timer_seam->set_timer(requested_id, ms, proc);
  return TimerHost().Set(requested_id, ms, proc);
}

bool KillTimer(uint32_t id) {
  if (g_timer_seam != nullptr) return g_timer_seam->kill_timer(id);
  return TimerHost().Kill(id);
}

int TimerCount() { return TimerHost().Count(); }

bool TimerRunning(uint32_t id) { return TimerHost().Running(id); }

void SetTimerSeam(const TimerSeam* seam) { g_timer_seam = seam; }

// ---- Cursor and clock ---------------------------------------------------------------------------

QPoint CursorPos() { return g_cursor != nullptr ? g_cursor() : QCursor::pos(); }

void SetCursorSeam(CursorFunction function) { g_cursor = function; }

int64_t ClockNs() {
  if (g_clock != nullptr) return g_clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetClockSeam(ClockFunction function) { g_clock = function; }

}  // namespace plat
