// The window base and the window procedure.
#include "wnd/wnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plat/plat-dialogsize.h"
#include "plat/plat-keyboard.h"
#include "plat/plat-restore.h"
#include "plat/plat-stack.h"
#include "plat/plat-wm.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

namespace wnd {

namespace {

// The object whose window is being made; only read while a window is created.
cBaseWnd* g_creating = nullptr;

// One dispatch in progress: the object it runs for, and whether that object was deleted during
// it. The frames form a stack through the nested dispatches, so a window deleted inside one of
// its own operations is never touched again by the procedure.
struct DispatchFrame {
  cBaseWnd* object;
  bool deleted;
  DispatchFrame* outer;
};
DispatchFrame* g_frames = nullptr;

void MarkDeleted(cBaseWnd* object) {
  for (DispatchFrame* frame = g_frames; frame != nullptr; frame = frame->outer) {
    if (frame->object == object) frame->deleted = true;
  }
}

class cDispatch {
 public:
  explicit cDispatch(cBaseWnd* object) : frame_{object, false, g_frames} { g_frames = &frame_; }
  ~cDispatch() { g_frames = frame_.outer; }
  cDispatch(const cDispatch&) = delete;
  cDispatch& operator=(const cDispatch&) = delete;
  bool Deleted() const { return frame_.deleted; }

 private:
  DispatchFrame frame_;
};

}  // namespace

std::map<plat::Handle, cBaseWnd*>& WindowMap() {
  static std::map<plat::Handle, cBaseWnd*> map;
  return map;
}

cBaseWnd* FindWindow(plat::Handle handle) {
  if (handle == nullptr) return nullptr;
  auto& map = WindowMap();
  const auto it = map.find(handle);
  return it == map.end() ? nullptr : it->second;
}

// ---- User input ---------------------------------------------------------------------------------

namespace {

bool g_user_input = false;

// Whether the user's latest press or key went to one of the player's windows (a menu of its own
// included) since another program took the keyboard or handed a link over.
class cUserPresence : public QObject {
 public:
  static cUserPresence& Instance() {
    static cUserPresence* presence = [] {
      auto* created = new cUserPresence;
      QCoreApplication::instance()->installEventFilter(created);
      QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, created, [created](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) created->in_player = false;
      });
      return created;
    }();
    return *presence;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
      in_player = true;
      // A key chooses no window (Alt+Tab comes as the window manager's grab): it leaves the notes of
      // expected answers be. A press that the desktop reports was an act already, when it happened:
      // a window manager that takes the focus on a click hands the press on to the window only after
      // its activation.
      if (type == QEvent::MouseButtonPress && !plat::SeesUserPresses()) {
        cZOrderManager::Instance().OnUserAct(plat::eUserAct::kInput, nullptr);
      }
    }
    return false;
  }

  bool in_player = false;
};

}  // namespace

cUserInputScope::cUserInputScope(bool user_input) : previous_(g_user_input) { g_user_input = user_input; }

cUserInputScope::~cUserInputScope() { g_user_input = previous_; }

bool HandlingUserInput() { return g_user_input; }

void WatchUserPresence() {
  if (QCoreApplication::instance() != nullptr) cUserPresence::Instance();
}

bool UserInPlayer() { return QCoreApplication::instance() != nullptr && cUserPresence::Instance().in_player; }

void ForgetUserPresence() {
  if (QCoreApplication::instance() != nullptr) cUserPresence::Instance().in_player = false;
}

// ---- cWndObject ---------------------------------------------------------------------------------

namespace {

// A dialog takes the keyboard when the user is in the player: it answers what the user did on
// the player's windows, one of them has the keyboard, or the user's latest press or key went to
// one of them. A dialog that follows a link handed over by another program takes it only where
// the window manager gives it.
bool TakesKeyboard(plat::Handle window) {
  if (cZOrderManager::Instance().LayerOf(window) != kLayerDialogs || window->windowType() == Qt::ToolTip) {
    return false;
  }
  return HandlingUserInput() || QGuiApplication::focusWindow() != nullptr || UserInPlayer();
}

// Qt gives a window it maps the time of the latest event it saw as its user time, which a window
// manager may take for an action of the user newer than the latest in another program, and focus
// the window. A window that is not to take the keyboard maps with a user time of 0 instead: "do
// not focus". (Qt reads Qt::WA_ShowWithoutActivating only when it makes the native window; the
// native window's own property counts at each map.)
void MapWithUserTime(plat::Handle window, bool with) {
  if (QWindow* native = window->windowHandle()) native->setProperty("_q_showWithoutActivating", !with);
}

// Brings a window of ours that the user does not see now back to the desktop shown: from another
// desktop by the desktop request, and out of the window manager's minimised state wherever it stands
// (minimised: read from the server before any request of the show, since a window manager may answer
// one at once and map the window before it notes it Normal); for a window both away and minimised,
// the restore asks for the desktop too, in the order the window manager keeps it in (Unminimize).
void BringBackToUser(plat::Handle window, bool with_keyboard, bool minimised) {
  if (minimised || (!window->isVisible() && window->isMinimized())) {
    plat::Unminimize(window, with_keyboard);
  } else {
    plat::BringToCurrentDesktop(window);
  }
}

}  // namespace

bool cWndObject::Show(int show_command) {
  if (handle == nullptr) return false;
  const bool asked_no_activate = show_command == kShowNoActivate || show_command == kShowNA;
  const bool takes_keyboard = !asked_no_activate && handle->isWindow() && TakesKeyboard(handle);
  // A dialog that is not to take the keyboard shows as one asked to show without activation, and
  // maps where no window manager can give it the keyboard.
  const bool withheld =
      !asked_no_activate && !takes_keyboard && cZOrderManager::Instance().LayerOf(handle) == kLayerDialogs;
  const bool no_activate = asked_no_activate || withheld;
  handle->setAttribute(Qt::WA_ShowWithoutActivating, no_activate);
  if (handle->isWindow()) MapWithUserTime(handle, takes_keyboard);
  if (withheld && !handle->isVisible()) plat::MapWithoutFocus(handle);
  // A normal show brings back a window that the window manager minimised or took to another
  // desktop (Qt's show leaves it there); a dialog's owner, the pastille, taken along with the
  // dialog, comes back first, without the keyboard.
  const bool restores = show_command == kShowNormal || show_command == kShowNoActivate;
  if (restores && handle->isWindow()) {
    // A window hidden with Qt's minimised state would map iconified.
    const bool brings_back = handle->isVisible() || handle->isMinimized();
    // The shown pastilles come back with a shown dialog.
    std::vector<plat::Handle> pastilles;
    if (handle->isVisible() && cZOrderManager::Instance().LayerOf(handle) == kLayerDialogs) {
      for (plat::Handle pastille : cZOrderManager::Instance().Layer(kLayerPastille)) {
        if (pastille->isVisible()) pastilles.push_back(pastille);
      }
    }
    // Read together, before the pastille's return, which may bring a dialog along with it.
    std::vector<plat::Handle> read = pastilles;
    if (brings_back) read.push_back(handle);
    const std::vector<bool> minimised = plat::MinimisedByServer(read);
    for (size_t i = 0; i < pastilles.size(); ++i) BringBackToUser(pastilles[i], false, minimised[i]);
    if (brings_back) BringBackToUser(handle, !no_activate, minimised.back());
  }
  handle->show();
  handle->update();
  if (!handle->isWindow()) return true;
  AfterRaise(handle, no_activate ? kPosNoActivate : 0);
  if (takes_keyboard) {
    cZOrderManager::Instance().AwaitActivation(handle);
    plat::Activate(handle);
  }
  return true;
}

bool cWndObject::Hide() {
  if (handle == nullptr) return false;
  handle->hide();
  return true;
}

bool cWndObject::SetText(const QString& text) {
  if (handle == nullptr) return false;
  handle->setWindowTitle(text);
  return true;
}

void cWndObject::SetRect(int32_t new_x, int32_t new_y, int32_t new_width, int32_t new_height) {
  x = new_x;
  y = new_y;
  width = new_width;
  height = new_height;
  ApplyRect(true);
}

void cWndObject::ApplyRect(bool apply) {
  if (handle == nullptr || !apply) return;
  if (handle->isWindow()) {
    // The stored size is the outer size: the client area is what remains inside the frame.
    const QRect frame = plat::FrameRect(handle);
    const QRect client = plat::ClientRect(handle);
    const int32_t frame_width = frame.width() - client.width();
    const int32_t frame_height = frame.height() - client.height();
    plat::SizeClient(handle, QSize(std::max(0, width - frame_width), std::max(0, height - frame_height)));
    handle->move(x, y);
    // A placement chooses no window for the keyboard: the user may type in another program.
    AfterRaise(handle, kPosNoActivate);
  } else {
    handle->setGeometry(x, y, width, height);
    const plat::cQuietPlatformNotices quiet;
    handle->raise();
  }
}

void cWndObject::MoveQuietly(int32_t new_x, int32_t new_y) {
  if (handle == nullptr) return;
  plat::MoveQuietly(handle, new_x, new_y);
}

bool cWndObject::IsVisible() const { return handle != nullptr && handle->isVisible(); }

void cWndObject::Enable(bool enable) {
  if (handle != nullptr) handle->setEnabled(enable);
}

void cWndObject::SetFocus() {
  if (handle != nullptr) handle->setFocus(Qt::OtherFocusReason);
}

void cWndObject::DestroyHandle() {
  if (handle == nullptr) return;
  const plat::Handle old = handle;
  handle = nullptr;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kDestroy;
  WindowProc(old, msg);
  plat::DestroyLater(old);
}

// ---- cBaseWnd -----------------------------------------------------------------------------------

cBaseWnd::cBaseWnd(cBaseWnd* owner_window, plat::WndKind window_kind)
    : owner(owner_window), kind(window_kind) {}

cBaseWnd::~cBaseWnd() {
  MarkDeleted(this);
  cWheelCapture::Instance().Forget(this);
  // A creating object that is gone must never be entered in the map by a later create message.
  if (g_creating == this) g_creating = nullptr;
  if (handle != nullptr) {
    DestroyHandle();
  } else {
    // A window whose handle was taken away without its destroy message still leaves the map.
    auto& map = WindowMap();
    for (auto it = map.begin(); it != map.end();) {
      it = it->second == this ? map.erase(it) : std::next(it);
    }
  }
}

bool cBaseWnd::Create() {
  if (handle != nullptr) return true;
  WatchUserPresence();
  g_creating = this;
  plat::CreateTopLevel(owner != nullptr ? owner->handle : nullptr, kind);
  return handle != nullptr;
}

bool cBaseWnd::JoinLayer(int layer) {
  return handle != nullptr && cZOrderManager::Instance().Add(layer, handle);
}

void cBaseWnd::BringToFrontOfLayer() {
  if (handle == nullptr) return;
  cZOrderManager& manager = cZOrderManager::Instance();
  const bool moved = manager.RaiseInBottomLayer(handle);
  if (!IsVisible()) return;
  if (moved) {
    AfterRaise(handle, kPosNoMove | kPosNoSize | kPosNoActivate);
  } else if (plat::BareServer()) {
    // Nothing else puts a clicked window over another program's: the window and the layers above.
    manager.RaiseFrom(handle);
  } else {
    // In front of its layer already: a window manager may still have raised it over the pastille.
    manager.Restack(cZOrderManager::eCause::kCheck);
  }
}

void cBaseWnd::OnPaint(QPainter&, const QRect&) {}

void cBaseWnd::OnMove(int32_t, int32_t) {
  if (handle == nullptr) return;
  const QRect frame = plat::FrameRect(handle);
  x = frame.x();
  y = frame.y();
}

void cBaseWnd::OnSize(int32_t client_width, int32_t client_height) {
  if (handle == nullptr) return;
  const QRect frame = plat::FrameRect(handle);
  const QRect client = plat::ClientRect(handle);
  width = client_width + (frame.width() - client.width());
  height = client_height + (frame.height() - client.height());
}

QBrush cBaseWnd::OnCtlColorStatic(intptr_t, int32_t) {
  cGuiStyle* style = cGuiStyle::Current();
  return style != nullptr ? style->CtlColorStatic() : QBrush();
}
bool cBaseWnd::OnEraseBackground(intptr_t) { return false; }
bool cBaseWnd::OnCommand(int32_t, intptr_t, intptr_t) { return true; }
void cBaseWnd::OnNotify(intptr_t) {}
void cBaseWnd::OnButtonDown(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnButtonUp(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnMouseMove(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnMouseLeave() {}
void cBaseWnd::OnRightDoubleClick(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnLeftDoubleClick(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnNonClientLeftDown(int32_t, int32_t, int32_t) {}
void cBaseWnd::OnWheelCaptureStart() {}
bool cBaseWnd::OnMouseWheel(int32_t, int32_t, int32_t, int32_t) { return false; }
void cBaseWnd::OnWheelCaptureEnd() {}
void cBaseWnd::OnKeyDown(int32_t) {}
bool cBaseWnd::Reserved() { return false; }
bool cBaseWnd::OnContextMenu(int32_t, int32_t) { return false; }
bool cBaseWnd::OnMeasureItem(const void*) { return false; }
bool cBaseWnd::OnDrawItem(const void*) { return false; }
void cBaseWnd::OnDisplayChange(intptr_t, intptr_t) {}
void cBaseWnd::OnScreensChanged() {}
void cBaseWnd::OnAppActivated() {}
void cBaseWnd::OnSetFocus() {}
void cBaseWnd::OnKillFocus() {}
void cBaseWnd::OnShowWindow(int32_t) {}
bool cBaseWnd::OnCopyData(const void*) { return false; }
bool cBaseWnd::OnClose() { return true; }
bool cBaseWnd::OnDestroy() { return true; }

// ---- The window procedure -----------------------------------------------------------------------

namespace {

// Calls the operation of the message; the answer of the operations that have one.
bool Dispatch(cBaseWnd* object, const plat::Msg& msg) {
  using plat::MsgKind;
  switch (msg.kind) {
    case MsgKind::kCreate:
      return false;
    case MsgKind::kDestroy:
      object->OnDestroy();
      return false;
    case MsgKind::kPaint:
      if (msg.painter != nullptr) object->OnPaint(*msg.painter, msg.rect);
      return false;
    case MsgKind::kMove:
      object->OnMove(msg.x, msg.y);
      return false;
    case MsgKind::kSize:
      object->OnSize(msg.width, msg.height);
      return false;
    case MsgKind::kButtonDown:
      object->OnButtonDown(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kButtonUp:
      object->OnButtonUp(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kMouseMove:
      object->OnMouseMove(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kMouseLeave:
      object->OnMouseLeave();
      return false;
    case MsgKind::kRightDoubleClick:
      object->OnRightDoubleClick(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kLeftDoubleClick:
      object->OnLeftDoubleClick(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kMouseWheel:
      return object->OnMouseWheel(msg.x, msg.y, msg.delta, msg.keys);
    case MsgKind::kKeyDown:
      object->OnKeyDown(msg.keys);
      return false;
    case MsgKind::kSysKeyDown:
      return false;
    case MsgKind::kContextMenu:
      return object->OnContextMenu(msg.x, msg.y);
    case MsgKind::kClose:
      return object->OnClose();
    case MsgKind::kShowWindow:
      object->OnShowWindow(msg.keys);
      return false;
    case MsgKind::kAppActivated:
      object->OnAppActivated();
      return false;
    case MsgKind::kSetFocus:
      object->OnSetFocus();
      return false;
    case MsgKind::kKillFocus:
      object->OnKillFocus();
      return false;
    case MsgKind::kScreensChanged:
      object->OnScreensChanged();
      return false;
    case MsgKind::kEraseBackground:
      return object->OnEraseBackground(msg.wparam);
    case MsgKind::kCommand:
      object->OnCommand(static_cast<int32_t>(msg.wparam & 0xffff), msg.wparam, msg.lparam);
      return false;
    case MsgKind::kNotify:
      object->OnNotify(msg.lparam);
      return false;
    case MsgKind::kNonClientLeftDown:
      object->OnNonClientLeftDown(msg.x, msg.y, msg.keys);
      return false;
    case MsgKind::kMeasureItem:
      return object->OnMeasureItem(msg.data);
    case MsgKind::kDrawItem:
      return object->OnDrawItem(msg.data);
    case MsgKind::kCopyData:
      return object->OnCopyData(msg.data);
  }
  return false;
}

// A window manager raises a clicked site window over every other window, the dialogs included,
// and the layers put their order back only when its report comes: a click meant for a dialog in
// that moment lands on the site. A press on a window of the bottom layer where a dialog stands that
// the server shows is the dialog's. The press's screen point is the event's own, whatever Qt
// believes of the window's place. Null for other messages and windows.
plat::Handle DialogOverPress(plat::Handle handle, const plat::Msg& msg) {
  QPoint point;
  switch (msg.kind) {
    case plat::MsgKind::kButtonDown:
    case plat::MsgKind::kLeftDoubleClick:
    case plat::MsgKind::kRightDoubleClick:
      point = msg.screen;
      break;
    case plat::MsgKind::kContextMenu:
      point = QPoint(msg.x, msg.y);
      break;
    default:
      return nullptr;
  }
  cZOrderManager& manager = cZOrderManager::Instance();
  if (!handle->isWindow() || manager.LayerOf(handle) != kLayerSites) return nullptr;
  return manager.DialogAt(point);
}

}  // namespace

plat::MsgResult WindowProc(plat::Handle handle, const plat::Msg& msg) {
  plat::MsgResult result;
  cBaseWnd* object = FindWindow(handle);

  if (msg.kind == plat::MsgKind::kCreate) {
    if (object == nullptr && g_creating != nullptr && handle != nullptr) {
      object = g_creating;
      WindowMap()[handle] = object;
    }
    if (object == nullptr) return result;
    object->handle = handle;
    cDispatch dispatch(object);
    object->OnCreate();
    return result;
  }
  // Alt+F4 never closes a shell window; other system keys have no operation.
  if (msg.kind == plat::MsgKind::kSysKeyDown) {
    result.handled = msg.keys == plat::kKeyF4;
    return result;
  }
  if (object == nullptr) return result;

  cWheelCapture& capture = cWheelCapture::Instance();
  if (const plat::Handle dialog = DialogOverPress(handle, msg)) {
    // Activated as a click on it would, and back above the sites; the window hears nothing.
    if (capture.IsActive()) capture.End();
    cZOrderManager& manager = cZOrderManager::Instance();
    manager.AwaitActivation(dialog);
    plat::Activate(dialog);
    manager.Restack();
    result.handled = msg.kind == plat::MsgKind::kContextMenu;
    return result;
  }
  switch (msg.kind) {
    case plat::MsgKind::kButtonDown:
    case plat::MsgKind::kButtonUp:
    case plat::MsgKind::kMouseMove:
    case plat::MsgKind::kLeftDoubleClick:
    case plat::MsgKind::kRightDoubleClick:
      object->message_point = msg.screen;
      break;
    default:
      break;
  }
  switch (msg.kind) {
    case plat::MsgKind::kDestroy:
      // Out of the layers, then out of the map; a capture of the window ends with it. (An object
      // being deleted left the capture already, in its destructor.)
      cZOrderManager::Instance().Remove(handle);
      WindowMap().erase(handle);
      if (capture.Window() == object) capture.End();
      break;
    case plat::MsgKind::kButtonDown:
      // A button going down ends a running wheel capture before the window hears of it.
      if (capture.IsActive()) capture.End();
      // The pressed window is the user's choice for the keyboard.
      if (handle->isWindow()) cZOrderManager::Instance().SetKeyboardWindow(handle);
      break;
    case plat::MsgKind::kMouseMove:
      capture.OnMouseMove(handle, msg.screen);
      break;
    default:
      break;
  }

  bool answer = false;
  {
    cDispatch dispatch(object);
    answer = Dispatch(object, msg);
    if (dispatch.Deleted()) return result;
  }

  switch (msg.kind) {
    case plat::MsgKind::kMouseWheel:
      if (answer) {
        // A handled turn starts or renews the wheel capture at its point.
        capture.Start(object, msg.x, msg.y);
        result.handled = true;
      } else if (!msg.forwarded) {
        // Handed once to another of our windows under the cursor; a handed-on turn stays there.
        const plat::Handle target = plat::WindowAt(plat::CursorPos());
        if (target != nullptr && target != handle && FindWindow(target) != nullptr) {
          plat::Msg forwarded = msg;
          forwarded.forwarded = true;
          WindowProc(target, forwarded);
        }
      }
      break;
    case plat::MsgKind::kContextMenu:
    case plat::MsgKind::kClose:
    case plat::MsgKind::kEraseBackground:
    case plat::MsgKind::kMeasureItem:
    case plat::MsgKind::kDrawItem:
    case plat::MsgKind::kCopyData:
      result.handled = answer;
      break;
    default:
      break;
  }
  return result;
}

// ---- Rectangles ---------------------------------------------------------------------------------

cRect RectFromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return cRect{left, top, right - left, bottom - top};
}

bool ContainsPoint(const cRect& rect, int32_t px, int32_t py) {
  const int64_t right = static_cast<int64_t>(rect.x) + rect.width - 1;
  const int64_t bottom = static_cast<int64_t>(rect.y) + rect.height - 1;
  return rect.x <= px && px <= right && rect.y <= py && py <= bottom;
}

namespace {

// The distance along one axis from p to the nearer of the edges first and last; 0 between them.
int64_t AxisDistance(int64_t first, int64_t last, int64_t p) {
  if (first <= p && p <= last) return 0;
  return std::min(std::llabs(first - p), std::llabs(last - p));
}

}  // namespace

int32_t DistanceToPoint(const cRect& rect, int32_t px, int32_t py) {
  if (ContainsPoint(rect, px, py)) return 0;
  const int64_t dx = AxisDistance(rect.x, static_cast<int64_t>(rect.x) + rect.width - 1, px);
  const int64_t dy = AxisDistance(rect.y, static_cast<int64_t>(rect.y) + rect.height - 1, py);
  return static_cast<int32_t>(std::min<int64_t>(std::max(dx, dy), INT32_MAX));
}

bool ContainsRect(const cRect& outer, const cRect& inner) {
  const int64_t w = std::min<int64_t>(static_cast<int64_t>(inner.x) + inner.width,
                                      static_cast<int64_t>(outer.x) + outer.width) -
                    std::max(inner.x, outer.x);
  const int64_t h = std::min<int64_t>(static_cast<int64_t>(inner.y) + inner.height,
                                      static_cast<int64_t>(outer.y) + outer.height) -
                    std::max(inner.y, outer.y);
  return std::max<int64_t>(w, 0) == inner.width && std::max<int64_t>(h, 0) == inner.height;
}

}  // namespace wnd
