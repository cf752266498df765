// The pastille: the player's floating badge. A small per-pixel-alpha window with a task-bar entry
// that shows the picture the library animates for it, carries the player's menu, takes the address
// a second instance hands over, and stands for the whole application: closing it asks the library
// to exit, and the library's close command ends the message loop.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>

#include "application.h"
#include "screens.h"
#include "sprt/sprt-ctrl.h"
#include "sprt/sprt.h"
#include "uiobject.h"
#include "wnd/wnd-dialog.h"

namespace KP {

// The menu's item ids.
inline constexpr int32_t kPastilleItemOpen = 0;
inline constexpr int32_t kPastilleItemRecents = 1;
inline constexpr int32_t kPastilleItemFavorites = 2;
inline constexpr int32_t kPastilleItemSettings = 6;
inline constexpr int32_t kPastilleItemExit = 10;
inline constexpr int kPastilleTextCount = 11;

// The hand-over of an address by a second instance: its identifier and largest payload.
inline constexpr uint32_t kHandOverDataId = 12061291;
inline constexpr uint32_t kHandOverMaxBytes = 512;
// What a hand-over message carries: the identifier, the payload's size in bytes and the payload
// (UTF-16 units).
struct cCopyData {
  uint32_t id = 0;
  uint32_t size = 0;
  const void* data = nullptr;
};

// The length of the opening glide between two points: 0 when they are the same, otherwise the
// larger distance along an axis × 400 / 500 milliseconds, at least 300.
int32_t PastilleGlideMs(const QPoint& start, const QPoint& target);
// The desktop point an open command aims at: the cursor's place (3007001), the record's screen
// position (3007002), or the start for any other mode.
QPoint PastilleOpenTarget(const kprt_pastille_open_record& record, const QPoint& start);

class cUIPastille;

// The popup menu; told by the favourites and recently visited objects when their menus become
// active or not (the broadcast's argument points to a bool with the new state).
class cUIPastilleMenu : public wnd::cMenu, public cAppListener {
 public:
  cUIPastilleMenu();
  ~cUIPastilleMenu() override;

  // A new menu from the language record's nine texts.
  void Build(const kprt_pastille_update_language_record& record);
  // Greys or enables the two list items from their flags, then runs the menu for the owner.
  void Show(wnd::cBaseWnd* owner, int32_t screen_x, int32_t screen_y);
  // Whether the item exists and can be chosen.
  bool IsItemEnabled(int32_t id) const;

  void OnSiteWindowClicked(void*) override {}
  void OnFavoritesMenuChanged(void* argument) override;
  void OnRecentsMenuChanged(void* argument) override;

  QString texts[kPastilleTextCount];
  bool recents_active = false;
  bool favorites_active = false;

 private:
  void EnableItem(int32_t id, bool enable);
};

class cUIPastilleWnd : public sprt::cSprite {
 public:
  explicit cUIPastilleWnd(cUIPastille* object);
  ~cUIPastilleWnd() override;

  bool OnCreate() override;
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override;
  void OnMouseMove(int32_t x, int32_t y, int32_t keys) override;
  void OnButtonUp(int32_t x, int32_t y, int32_t button) override;
  void OnMouseLeave() override;
  void OnLeftDoubleClick(int32_t x, int32_t y, int32_t keys) override;
  bool OnContextMenu(int32_t screen_x, int32_t screen_y) override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  // The window manager's close (task bar, Alt+F4) asks the library to exit; the window stays.
  bool OnClose() override;
  void OnShowWindow(int32_t shown) override;
  bool OnCopyData(const void* data) override;
  void OnDisplayChange(intptr_t wparam, intptr_t lparam) override;
  void OnScreensChanged() override;

  // Command handlers' parts.
  void Open(const kprt_pastille_open_record& record);
  void SetPictureFromArgument(const kprt_bitmap_argument& argument);
  // Glides the pastille back into its screen's inner area when its picture leaves it.
  void HoldInsideScreen();
  // Starts the glide the open command prepared, if any, a glide's length after the first show.
  void StartOpeningGlide();
  // The anchor as the library's screen position.
  cScreenPosition AnchorPosition() const;

  cUIPastille* object;
  sprt::cSpriteMovingCtrl moving_ctrl;
  sprt::cSpriteAnimCtrl anim_ctrl;
  cUIPastilleMenu menu;
  // The open command prepared a glide that has not started yet.
  bool opening_glide_prepared = false;
  // The mouse buttons down (key bits) as the presses and releases on this window tell; a leave
  // forgets them, so that a release lost elsewhere refuses no later menu.
  int32_t buttons_held = 0;
};

class cUIPastille : public cUIObject {
 public:
  // Makes the window, hidden and without a picture.
  explicit cUIPastille(cController* controller);
  ~cUIPastille() override;
  bool Dispatch(int32_t code) override;

  std::unique_ptr<cUIPastilleWnd> window;
};

// Hands a second instance's address to the registry's pastille as a hand-over message; false when
// there is no pastille or it refused the address.
bool HandOverToPastille(cController* controller, const QString& address);

// The warning shown before the player ends on a display of too few colours.
QString ColourDepthWarning(int32_t depth);

}  // namespace KP
