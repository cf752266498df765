// The window toolkit's base: the object of every window (wnd::cWndObject), the top-level window
// base whose virtual operations receive the window procedure's messages (wnd::cBaseWnd), the map
// from window handle to object, and the toolkit's rectangle operations. Everything here runs on
// the GUI thread.
#pragma once

#include <QBrush>
#include <QString>
#include <cstdint>
#include <map>

#include "plat/plat-window.h"
#include "utils.h"

class QPainter;

namespace wnd {

// Show commands of Show.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowNoActivate = 4;
inline constexpr int kShow = 5;
inline constexpr int kShowNA = 8;

// Marks, while it lives, that the shell handles what the user did on its own windows (a click, a
// key, a menu's item): a dialog shown meanwhile is the user's and takes the keyboard.
class cUserInputScope {
 public:
  explicit cUserInputScope(bool user_input);
  ~cUserInputScope();
  cUserInputScope(const cUserInputScope&) = delete;
  cUserInputScope& operator=(const cUserInputScope&) = delete;

 private:
  bool previous_;
};
bool HandlingUserInput();
// From the first window on, follows where the user's presses and keys go (WatchUserPresence):
// UserInPlayer() while the latest went to one of the player's windows, until another program
// takes the keyboard or ForgetUserPresence() (a link handed over by another program).
void WatchUserPresence();
bool UserInPlayer();
void ForgetUserPresence();

class cWndObject {
 public:
  cWndObject() = default;
  virtual ~cWndObject() = default;
  cWndObject(const cWndObject&) = delete;
  cWndObject& operator=(const cWndObject&) = delete;

  // No handle → false; shows the window (without activating it for kShowNoActivate and kShowNA)
  // and repaints it; kShowNormal and kShowNoActivate bring a minimised window back; true.
  virtual bool Show(int show_command);
  // No handle → false; hides the window; true.
  virtual bool Hide();
  // True when the window exists and took the text as its title.
  virtual bool SetText(const QString& text);

  // Stores the rectangle; with a handle, places the window there and raises it.
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // With a handle and apply true: places the window at the stored rectangle and raises it. A
  // top-level window's client area is sized by plat::SizeClient: a dialog keeps that size.
  void ApplyRect(bool apply);
  // Moves the window's top-left corner without a message and without touching the stored values.
  void MoveQuietly(int32_t x, int32_t y);
  bool IsVisible() const;
  void Enable(bool enable);
  void SetFocus();
  // Destroys the window: a top-level window first receives its destroy message (it leaves the
  // window map), then the widget goes from the event loop. The object keeps no handle.
  void DestroyHandle();

  plat::Handle handle = nullptr;
  cWndObject* parent = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class cBaseWnd : public cWndObject {
 public:
  explicit cBaseWnd(cBaseWnd* owner_window = nullptr,
                    plat::WndKind window_kind = plat::WndKind::kOverlapped);
  // Destroys the window when there is one; its destroy message then runs the base behaviour only.
  ~cBaseWnd() override;

  // Makes the window (the creating object is this one while it is made) and answers whether the
  // object now holds a handle. The new window is tied to the owner's as plat::TieToOwner has it.
  bool Create();
  // Enters the window in a z-order layer (0 dialogs, 1 pastille, 2 site windows); false when it
  // has no handle or the layer refuses it.
  bool JoinLayer(int layer);
  // Makes the window the front-most of the bottom layer and, when it moved there and is visible,
  // restacks the layers.
  void BringToFrontOfLayer();

  // The operations the window procedure calls, one per message, with their defaults.
  virtual bool OnCreate() { return true; }
  virtual void OnPaint(QPainter& painter, const QRect& rect);
  // Client position; stores the outer top-left corner.
  virtual void OnMove(int32_t client_x, int32_t client_y);
  // Client size; stores the outer size.
  virtual void OnSize(int32_t client_width, int32_t client_height);
  // The brush of a static control's background; the default brush until the GUI style gives one.
  virtual QBrush OnCtlColorStatic(intptr_t wparam, int32_t control_id);
  virtual bool OnEraseBackground(intptr_t wparam);
  virtual bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam);
  virtual void OnNotify(intptr_t lparam);
  virtual void OnButtonDown(int32_t x, int32_t y, int32_t keys);
  // button: 1 left, 2 right, 16 middle.
  virtual void OnButtonUp(int32_t x, int32_t y, int32_t button);
  virtual void OnMouseMove(int32_t x, int32_t y, int32_t keys);
  virtual void OnMouseLeave();
  virtual void OnRightDoubleClick(int32_t x, int32_t y, int32_t keys);
  virtual void OnLeftDoubleClick(int32_t x, int32_t y, int32_t keys);
  virtual void OnNonClientLeftDown(int32_t screen_x, int32_t screen_y, int32_t hit_test);
  virtual void OnWheelCaptureStart();
  // Screen point, the turn (120 a notch) and the mouse key bits; true when the window took it.
  virtual bool OnMouseWheel(int32_t screen_x, int32_t screen_y, int32_t delta, int32_t keys);
  virtual void OnWheelCaptureEnd();
  virtual void OnKeyDown(int32_t key);
  // Kept in its place among the operations; nothing calls it.
  virtual bool Reserved();
  virtual bool OnContextMenu(int32_t screen_x, int32_t screen_y);
  virtual bool OnMeasureItem(const void* item);
  virtual bool OnDrawItem(const void* item);
  // The screens' colour depth in wparam (bits per pixel); called by the windows that follow the
  // screens, from OnScreensChanged.
  virtual void OnDisplayChange(intptr_t wparam, intptr_t lparam);
  virtual void OnScreensChanged();
  virtual void OnAppActivated();
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  // 1 shown, 0 hidden; only for shows and hides that the shell asked for.
  virtual void OnShowWindow(int32_t shown);
  virtual bool OnCopyData(const void* data);
  // True keeps the window: a close request from the window manager never closes it by default.
  virtual bool OnClose();
  virtual bool OnDestroy();

  cBaseWnd* owner = nullptr;
  plat::WndKind kind = plat::WndKind::kOverlapped;
  // The pointer on the screen at the last button or move message, as its event gave it: unlike
  // a client point mapped through the window's place, it holds while that place is not yet known.
  QPoint message_point;
};

// The window procedure: finds the object of the handle and turns the message into a call of one
// of its operations. Messages for a handle not in the map go nowhere.
plat::MsgResult WindowProc(plat::Handle handle, const plat::Msg& msg);

// The map from window handle to object; an entry lives from the create message to the destroy
// message.
std::map<plat::Handle, cBaseWnd*>& WindowMap();
// The object of a handle; null when none.
cBaseWnd* FindWindow(plat::Handle handle);

// ---- Rectangles ---------------------------------------------------------------------------------

// {left, top, right − left, bottom − top}.
cRect RectFromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom);
// x ≤ px ≤ x + width − 1 and likewise y.
bool ContainsPoint(const cRect& rect, int32_t px, int32_t py);
// 0 inside; otherwise the larger of the distances along each axis to the nearer edge, each 0
// when the point lies between the two edges of that axis.
int32_t DistanceToPoint(const cRect& rect, int32_t px, int32_t py);
// True when the intersection of the two rectangles is as wide and as high as inner.
bool ContainsRect(const cRect& outer, const cRect& inner);

}  // namespace wnd
