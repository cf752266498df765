// The two list dialogs: the favourites window and the recently visited window. Each lists the
// addresses the library keeps, opens the one the user picks through the controller (as an address
// to open directly) and then cancels itself; the recently visited window can also ask the library
// to clear its list. A hide keeps the dialog and remembers its place; a close destroys it.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "kprt/kprt.h"
#include "uiobject.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

namespace KP {

// The controls' ids.
inline constexpr int32_t kFavoritesListId = 1;
inline constexpr int32_t kFavoritesOpenId = 2;
inline constexpr int32_t kFavoritesCancelId = 3;
inline constexpr int32_t kRecentsListId = 1;
inline constexpr int32_t kRecentsClearId = 2;
inline constexpr int32_t kRecentsOpenId = 3;
inline constexpr int32_t kRecentsCancelId = 4;

// Where a list dialog's controls go, in client coordinates: the common button size, the layout
// width and client height, the list and the buttons (clear stays empty in the favourites window).
struct cListLayout {
  int32_t button_width = 0;
  int32_t button_height = 0;
  int32_t width = 0;
  int32_t height = 0;
  QRect list;
  QRect clear;
  QRect open;
  QRect cancel;
};

// From the labels' measured sizes.
cListLayout LayOutFavorites(const QSize& open, const QSize& cancel);
cListLayout LayOutRecents(const QSize& open, const QSize& cancel, const QSize& clear);

class cUIFavorites;
class cUIRecents;

class cUIFavoritesWnd : public wnd::cDialogWnd {
 public:
  explicit cUIFavoritesWnd(cUIFavorites* object) : object_(object) {}

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  // The close box cancels; the dialog stays until the library closes it.
  bool OnClose() override;
  void OnSetFocus() override;

  // Empties the list and adds the object's addresses; Open only with an address, the first one
  // selected.
  void Fill();
  // Hands the selected address to the controller and cancels; nothing without a selection.
  void OpenSelected();

  wnd::cListCtrl list;
  wnd::cButton open;
  wnd::cButton cancel;
  int32_t button_width = 0;
  int32_t button_height = 0;

 private:
  cUIFavorites* object_;
};

class cUIFavorites : public cUIObject {
 public:
  explicit cUIFavorites(cController* controller) : cUIObject(controller, kUIKindFavorites) {}
  bool Dispatch(int32_t code) override;

  bool UpdateLanguage();
  bool UpdateList();
  bool UpdateMenu();
  bool OpenDialog();
  bool CloseDialog();
  bool ShowDialog();
  bool HideDialog();
  bool ReportCancel();

  void ForgetPosition() { saved_x = saved_y = INT_MAX; }

  QString title;
  QString open_label;
  QString cancel_label;
  std::vector<QString> addresses;
  bool menu_active = false;
  // Present from its first show until a close.
  std::unique_ptr<cUIFavoritesWnd> window;
  // True from a hide to the next show: the dialog exists but is not open.
  bool hidden = false;
  // The dialog's top-left corner at its last hide; INT_MAX in both when none.
  int32_t saved_x = INT_MAX;
  int32_t saved_y = INT_MAX;
};

class cUIRecentsWnd : public wnd::cDialogWnd {
 public:
  explicit cUIRecentsWnd(cUIRecents* object) : object_(object) {}

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  bool OnClose() override;
  void OnSetFocus() override;

  // Empties the list and adds the object's addresses; Clear and Open only with an address, the
  // first one selected.
  void Fill();
  void OpenSelected();

  wnd::cListCtrl list;
  wnd::cButton clear;
  wnd::cButton open;
  wnd::cButton cancel;
  int32_t button_width = 0;
  int32_t button_height = 0;

 private:
  cUIRecents* object_;
};

class cUIRecents : public cUIObject {
 public:
  explicit cUIRecents(cController* controller) : cUIObject(controller, kUIKindRecents) {}
  bool Dispatch(int32_t code) override;

  bool OpenDialog();
  bool UpdateLanguage();
  bool UpdateList();
  bool UpdateMenu();
  bool CloseDialog();
  bool ShowDialog();
  bool HideDialog();
  bool ReportCancel();
  bool ReportClear();

  void ForgetPosition() { saved_x = saved_y = INT_MAX; }

  QString title;
  QString clear_label;
  QString open_label;
  QString cancel_label;
  std::vector<QString> addresses;
  bool menu_active = false;
  std::unique_ptr<cUIRecentsWnd> window;
  bool hidden = false;
  int32_t saved_x = INT_MAX;
  int32_t saved_y = INT_MAX;
};

}  // namespace KP
