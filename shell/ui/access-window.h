// The access window: the small dialog in which the user types a Kestrin address to open. The
// library decides its texts, when it shows, the error under the address and the address put back
// into it; the dialog reports what is typed and confirmed, and a hide remembers where it was.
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
inline constexpr int32_t kAccessInformationId = 1;
inline constexpr int32_t kAccessEditId = 2;
inline constexpr int32_t kAccessErrorId = 3;
inline constexpr int32_t kAccessOkId = 4;
inline constexpr int32_t kAccessCancelId = 5;

// The width the controls are laid out in, from the measured information text, placeholder and
// buttons and the system border width: between 320 and 640.
int32_t AccessLayoutWidth(const QSize& information, int32_t placeholder_width, int32_t button_width,
                          int32_t border);

// Where the controls go, in client coordinates, and the client height.
struct cAccessLayout {
  QRect information;
  QRect edit;
  QRect error;
  bool error_shown = false;
  QRect ok;
  QRect cancel;
  int32_t client_height = 0;
};

// The full layout within the width; an error height of 0 hides the error line.
cAccessLayout LayOutAccess(int32_t width, const QSize& information, int32_t placeholder_height,
                           int32_t error_height, const QSize& button);
// The layout after an error is raised, keeping the client width: the error line moves 5 pixels
// further from the edit and the buttons 5 pixels further from it.
cAccessLayout LayOutAccessError(int32_t client_width, const QSize& information, int32_t placeholder_height,
                                int32_t error_height, const QSize& button);

class cUIAccess;

class cUIAccessWnd : public wnd::cDialogWnd {
 public:
  explicit cUIAccessWnd(cUIAccess* object) : object_(object) {}

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  void OnKeyDown(int32_t key) override;
  // The close box cancels; the window stays until the library hides it.
  bool OnClose() override;

  // The buttons' common size from their labels.
  void MeasureButtons();
  // Every control placed and the window sized from the texts, keeping its position.
  void FullLayout();
  // The error line shown under the edit, keeping the window's width; nothing without an error.
  void ErrorLayout();
  // Puts the text into the edit without reporting it as typed.
  void PutText(const QString& text);

  wnd::cTextCtrl information;
  wnd::cEditCtrl edit;
  wnd::cTextCtrl error;
  wnd::cButton ok;
  wnd::cButton cancel;
  bool setting_text = false;
  int32_t button_width = 0;
  int32_t button_height = 0;

 private:
  void Place(const cAccessLayout& layout, int32_t client_width, int32_t client_height);
  cUIAccess* object_;
};

class cUIAccess : public cUIObject {
 public:
  explicit cUIAccess(cController* controller) : cUIObject(controller, kUIKindAccess) {}
  bool Dispatch(int32_t code) override;

  bool UpdateLanguage();
  bool RaiseError();
  bool ResetError();
  bool ResetAddress();
  bool ShowDialog();
  bool HideDialog();
  bool Suggest();
  bool ReportOk();
  bool ReportCancel();
  bool ReportInputText();

  // The input text as an event carries it: read from the edit when the dialog exists, with a
  // leading U+FEFF.
  QString EventText();
  void ForgetPosition() { saved_x = saved_y = INT_MAX; }

  QString title;
  QString information;
  QString error;
  QString ok_label;
  QString cancel_label;
  QString input;
  QString placeholder;
  // Present only while the dialog is shown.
  std::unique_ptr<cUIAccessWnd> window;
  // The dialog's top-left corner at its last hide; INT_MAX in both when none.
  int32_t saved_x = INT_MAX;
  int32_t saved_y = INT_MAX;
};

}  // namespace KP
