// The error window: the small dialog in which the library reports a failure that has no slide to
// show it on. It holds the message, an optional link line that opens a web page, and a close
// button; closing it only tells the library, whose hide command removes it.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <climits>
#include <cstdint>
#include <memory>

#include "uiobject.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

namespace KP {

// The controls' ids.
inline constexpr int32_t kErrorLinkId = 1;
inline constexpr int32_t kErrorInformationId = 2;
inline constexpr int32_t kErrorCloseId = 3;
// A message wider than this wraps at this width.
inline constexpr int32_t kErrorWrapWidth = 260;

// Where the dialog's controls go, in client coordinates, and the client size.
struct cErrorLayout {
  QRect information;
  QRect link;
  bool link_shown = false;
  QRect button;
  int32_t client_width = 0;
  int32_t client_height = 0;
};

// The layout for the measured message (already wrapped when it had to be), link line (an empty
// size hides it) and close label; frame_width is the window's width less its client width.
cErrorLayout LayOutError(const QSize& information, const QSize& link, const QSize& close_label,
                         int32_t frame_width);

class cUIError;

class cUIErrorWnd : public wnd::cDialogWnd {
 public:
  explicit cUIErrorWnd(cUIError* object) : object_(object) {}

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  // The close box reports the close; the window stays until the library hides it.
  bool OnClose() override;

  // Measures the texts of the UI object, places the controls and sizes the window, keeping its
  // position.
  void Layout();

  wnd::cTextCtrl information;
  wnd::cLinkCtrl link;
  wnd::cButton button;

 private:
  cUIError* object_;
};

class cUIError : public cUIObject {
 public:
  explicit cUIError(cController* controller) : cUIObject(controller, kUIKindError) {}
  bool Dispatch(int32_t code) override;

  // The command handlers and the close report.
  bool UpdateLanguage();
  bool RaiseError();
  bool ShowDialog();
  bool HideDialog();
  bool ReportClose();

  QString title;
  QString information;
  QString link;
  QString close_label;
  // Present only while the dialog is shown.
  std::unique_ptr<cUIErrorWnd> window;
  // The dialog's top-left corner at its last hide; INT_MAX in both when none.
  int32_t saved_x = INT_MAX;
  int32_t saved_y = INT_MAX;
};

}  // namespace KP
