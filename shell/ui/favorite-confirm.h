// The dialog that asks before a site joins the favourites: a note, "Confirm" and "Cancel". The
// site container owns it; Confirm reports the favourite for its site, Cancel and the close box
// only remove it. GUI thread only.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

class cUIKcontainer;
class cUIKsite;

inline constexpr int32_t kConfirmNoteId = 1;
inline constexpr int32_t kConfirmButtonId = 2;
inline constexpr int32_t kConfirmCancelId = 3;
inline constexpr char kConfirmTitle[] = "Add to Favorites";
inline constexpr char kConfirmNote[] =
    "Note: By adding a Kestrin site to your\nFavorites, you authorize the Kestrin site\nto recognize "
    "you when you return.";
inline constexpr char kConfirmLabel[] = "Confirm";
inline constexpr char kCancelLabel[] = "Cancel";

// The client layout of the dialog from the measured note and button labels.
struct cConfirmLayout {
  QRect note;
  QRect confirm;
  QRect cancel;
  int32_t client_width = 0;
  int32_t client_height = 0;
};
cConfirmLayout LayOutConfirm(const QSize& note, const QSize& confirm_label, const QSize& cancel_label);

class cUIFavoriteConfirmWnd : public wnd::cDialogWnd {
 public:
  explicit cUIFavoriteConfirmWnd(cUIKcontainer* owner) : container(owner) {}

  bool OnCreate() override;
  // Confirm and Cancel hand the answer to the container, which deletes this dialog.
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  bool OnClose() override;
  // Near the cursor: three quarters of the window's height above it, inside the work area.
  void Place();

  cUIKcontainer* container;
  cUIKsite* site = nullptr;
  wnd::cTextCtrl note;
  wnd::cButton confirm;
  wnd::cButton cancel;
};
