// The about window: the dialog that presents the player with the picture the library renders for
// it, the player's name and version, two links to the player's web pages, the rights notice and a
// close button. Closing it only tells the library, whose hide command removes it.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

#include "uiobject.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

namespace KP {

// The controls' ids (the picture's is the image control's own, 1).
inline constexpr int32_t kAboutVersionId = 2;
inline constexpr int32_t kAboutReleaseLinkId = 3;
inline constexpr int32_t kAboutLegalLinkId = 4;
inline constexpr int32_t kAboutRightsId = 5;
inline constexpr int32_t kAboutCloseId = 6;

// The shell's own texts of the dialog.
QString AboutVersionText();
QString AboutRightsText();
QString AboutReleaseLinkText();
QString AboutLegalLinkText();
QString AboutReleaseAddress();
QString AboutLegalAddress();

// The measured sizes the layout works from (an empty picture: none).
struct cAboutMeasures {
  QSize picture;
  QSize version;
  QSize release_link;
  QSize legal_link;
  QSize rights;
  QSize close_label;
};

// Where the dialog's controls go, in client coordinates, and its window size.
struct cAboutLayout {
  int32_t layout_width = 0;
  QRect picture;
  QRect version;
  QRect release_link;
  QRect legal_link;
  QRect rights;
  QRect button;
  int32_t window_width = 0;
  int32_t window_height = 0;
};

// The layout for the measures; frame is the window's size less its client size.
cAboutLayout LayOutAbout(const cAboutMeasures& measures, const QSize& frame);

class cUIAbout;

class cUIAboutWnd : public wnd::cDialogWnd {
 public:
  explicit cUIAboutWnd(cUIAbout* object);

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  // The close box reports the close; the dialog stays until the library hides it.
  bool OnClose() override;

  // Measures the texts, places the controls, sizes the dialog at its stored place and sets the
  // controls' texts (not the caption).
  void Layout();

  wnd::cImageCtrl picture;
  wnd::cTextCtrl version;
  wnd::cLinkCtrl release_link;
  wnd::cLinkCtrl legal_link;
  wnd::cTextCtrl rights;
  wnd::cButton button;
  QString release_address;
  QString legal_address;

 private:
  cUIAbout* object_;
};

class cUIAbout : public cUIObject {
 public:
  explicit cUIAbout(cController* controller) : cUIObject(controller, kUIKindAbout) {}
  bool Dispatch(int32_t code) override;

  // The command handlers and the close report.
  bool UpdateLanguage();
  bool UpdateImage();
  bool ShowDialog();
  bool HideDialog();
  bool ReportClose();

  QString title;
  // Kept, not shown: the dialog shows the shell's own version text.
  QString information;
  QString close_label;
  // Premultiplied; null for none.
  QImage image;
  // Present only between a show and the next hide.
  std::unique_ptr<cUIAboutWnd> window;
};

}  // namespace KP
