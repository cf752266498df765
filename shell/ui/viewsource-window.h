// The source viewer: the window that shows the slide document of a site as read-only, coloured
// XML, with the site's address and the document's file name above it and the caret's place and
// the zoom in a status bar below. The library decides what it shows; its close box only tells the
// library, whose hide command removes the window.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

#include "uiobject.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"
#include "wnd/wnd-scintilla.h"

namespace KP {

// The controls' ids.
inline constexpr int32_t kViewSourceAddressLabelId = 1;
inline constexpr int32_t kViewSourceAddressId = 2;
inline constexpr int32_t kViewSourceFileLabelId = 3;
inline constexpr int32_t kViewSourceFileNameId = 4;
// The smallest size the window is laid out at.
inline constexpr int32_t kViewSourceMinWidth = 640;
inline constexpr int32_t kViewSourceMinHeight = 480;

// The zoom percent after a zoom notification: trunc((zoom / default size + 1) × 100) rounded down
// to a multiple of 5 when above 20; otherwise, and when the default size is 0, the last percent.
int32_t ZoomPercent(int32_t zoom, int32_t default_size, int32_t last_percent);
// The status bar's text: the percent right-aligned in 5 places, then the two labels with the
// caret's line and column.
QString ViewSourceStatusText(int32_t percent, const QString& line_label, int32_t line,
                             const QString& column_label, int32_t column);
// A label as the viewer shows it: with ":" appended unless it already ends with one.
QString WithColon(const QString& label);

class cUIViewSource;

class cUIViewSourceWnd : public wnd::cDialogWnd {
 public:
  explicit cUIViewSourceWnd(cUIViewSource* viewer) : viewer_(viewer) {}

  bool OnCreate() override;
  void OnSize(int32_t client_width, int32_t client_height) override;
  void OnNotify(intptr_t lparam) override;
  // The close box reports the close; the window stays until the library hides it.
  bool OnClose() override;
  void OnNonClientLeftDown(int32_t screen_x, int32_t screen_y, int32_t hit_test) override;

  // Fills the controls from the viewer, sizes the window (it never shrinks) and replaces the text
  // view's content.
  void Layout();
  // Rewrites the status bar from the zoom percent and the caret.
  void UpdateStatus();

  int32_t ZoomPercentShown() const { return zoom_percent_; }

  wnd::cTextCtrl address_label;
  wnd::cTextCtrl address;
  wnd::cTextCtrl file_label;
  wnd::cTextCtrl file_name;
  wnd::cScintilla text_view;
  wnd::cStatusbar status_bar;

 private:
  // The text view between the rows and the status bar, for a client area of the size.
  void PlaceTextView(int32_t client_width, int32_t client_height);

  cUIViewSource* viewer_;
  QSize label_size_;
  QSize value_size_;
  int32_t zoom_percent_ = 100;
  // The document as UTF-8, kept for the next update.
  QByteArray utf8_;
};

class cUIViewSource : public cUIObject {
 public:
  explicit cUIViewSource(cController* controller) : cUIObject(controller, kUIKindViewSource) {}
  bool Dispatch(int32_t code) override;

  // The command handlers and the close report.
  bool UpdateLanguage();
  bool UpdateViewSource();
  bool ShowViewer();
  bool HideViewer();
  bool ReportClose();

  QString title;
  QString address_label;
  QString address;
  QString file_label;
  QString file_name;
  QString line_label;
  QString column_label;
  QString close_label;
  QString content;
  int32_t status_code = 0;
  QString status_message;
  int32_t line = 0;
  int32_t column = 0;
  // Present only between a show and the next hide.
  std::unique_ptr<cUIViewSourceWnd> window;
};

}  // namespace KP
