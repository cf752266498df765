/*
 * Runs the dialog in which the user enters an address, on commands from the library, and reports
 * OK, Cancel and edits back to it. Command handlers store the popped texts in cUIAccess, and an
 * open dialog is then laid out from those fields. There are two layouts: the full one chooses the
 * width anew, while the one for a raised error keeps the present width and makes room for the
 * message. The typed text lives in the edit while the dialog is open and is copied to the input
 * field for reports and on hiding, so that the next dialog can start with it.
 */
#include "ui/access-window.h"

#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <algorithm>

#include "application.h"
#include "arguments.h"
#include "plat/plat-stack.h"
#include "plat/plat.h"
#include "ui/dialog-place.h"
#include "ui/ui-calls.h"
#include "utils.h"
#include "wnd/wnd-layers.h"

namespace KP {

namespace {

// The system's border width.
constexpr int32_t kBorderWidth = 1;

constexpr UIHandlerRow<cUIAccess> kAccessRows[] = {
    {KPRT_EVENT_ACCESS_OK, nullptr, [](cUIAccess* o) { return o->ReportOk(); }},
    {KPRT_EVENT_ACCESS_CANCEL, nullptr, [](cUIAccess* o) { return o->ReportCancel(); }},
    {KPRT_EVENT_ACCESS_INPUT_TEXT, nullptr, [](cUIAccess* o) { return o->ReportInputText(); }},
    {KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE, [](cUIAccess* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_ACCESS_RAISE_ERROR, [](cUIAccess* o) { return o->RaiseError(); }, nullptr},
    {KPRT_COMMAND_ACCESS_RESET_ERROR, [](cUIAccess* o) { return o->ResetError(); }, nullptr},
    {KPRT_COMMAND_ACCESS_RESET_ADDRESS, [](cUIAccess* o) { return o->ResetAddress(); }, nullptr},
    {KPRT_COMMAND_ACCESS_SHOW, [](cUIAccess* o) { return o->ShowDialog(); }, nullptr},
    {KPRT_COMMAND_ACCESS_HIDE, [](cUIAccess* o) { return o->HideDialog(); }, nullptr},
    {KPRT_COMMAND_ACCESS_SUGGEST, [](cUIAccess* o) { return o->Suggest(); }, nullptr},
};

// A failed measurement counts as 0 by 0, since a default QSize holds -1 in both directions and
// would shift the layout.
QSize Measured(const wnd::cWndObject& control, const QString& text) {
  QSize size;
  if (!wnd::MeasureText(control, nullptr, text, &size)) return QSize(0, 0);
  return size;
}

// A failure gives 0, which LayOutAccess takes to mean that there is no error to show.
int32_t WrappedHeight(const wnd::cWndObject& control, const QString& text, int32_t width) {
  int32_t height = 0;
  if (!wnd::MeasureWrappedHeight(control, nullptr, text, width, &height)) return 0;
  return height;
}

// The two buttons centred on one row.
void PlaceButtons(cAccessLayout* layout, int32_t width, int32_t y, const QSize& button) {
  // For a width of 320 and buttons 100 wide, OK starts at (320 - 220) / 2 = 50 and Cancel at 170,
  // which leaves 50 on the right as well.
  const int32_t ok_x = (width - (2 * button.width() + 20)) / 2;
  layout->ok = QRect(QPoint(ok_x, y), button);
  layout->cancel = QRect(QPoint(ok_x + button.width() + 20, y), button);
}

}  // namespace

// The third candidate is at least 320 whatever the border, because the border cancels out in 2 *
// border + 20 + 300 - 2 * border. The lower clamp therefore agrees with it, and the upper one does
// the limiting. With a border of 1, a placeholder 200 wide gives 320 and one 400 wide gives 422.
int32_t AccessLayoutWidth(const QSize& information, int32_t placeholder_width, int32_t button_width,
                          int32_t border) {
  const int32_t width = std::max({2 * button_width + 40, information.width() + 20,
                                  2 * border + 20 + std::max(placeholder_width, 300 - 2 * border)});
  return std::clamp(width, 320, 640);
}

// With width 320, information 30 high, placeholder 15 high, buttons 25 high and no error, the edit
// covers y 44 to 69, the buttons 89 to 114, and the client height is 124. An error 30 high goes in
// at 89, moves the buttons down by 50 to 139 and makes the height 174.
cAccessLayout LayOutAccess(int32_t width, const QSize& information, int32_t placeholder_height,
                           int32_t error_height, const QSize& button) {
  cAccessLayout layout;
  layout.information = QRect(QPoint(10, 10), information);
  layout.edit = QRect(10, information.height() + 14, width - 20, placeholder_height + 10);
  int32_t bottom = layout.edit.y() + layout.edit.height();
  layout.error_shown = error_height > 0;
  if (layout.error_shown) {
    // The width has to stay the one for which the caller measured the wrapped height, or the
    // message may need more lines than it has room for.
    layout.error = QRect(10, bottom + 20, width - 40, error_height);
    bottom = layout.error.y() + error_height;
  }
  PlaceButtons(&layout, width, bottom + 20, button);
  // 44 is the 14 added to the information's height above the edit, the 20 before the buttons and
  // the 10 below them; a shown error adds its height and one more gap of 20.
  layout.client_height = information.height() + layout.edit.height() + button.height() + 44 +
                         (layout.error_shown ? error_height + 20 : 0);
  return layout;
}

// Differs from LayOutAccess in its gaps of 25 around the error and in reserving the error row
// whatever its height. With the same information, placeholder and buttons, an error 30 high covers
// y 94 to 124, the buttons start at 149, and the client height is 184.
cAccessLayout LayOutAccessError(int32_t client_width, const QSize& information, int32_t placeholder_height,
                                int32_t error_height, const QSize& button) {
  cAccessLayout layout;
  layout.information = QRect(QPoint(10, 10), information);
  layout.edit = QRect(10, information.height() + 14, client_width - 20, placeholder_height + 10);
  layout.error_shown = true;
  layout.error = QRect(20, layout.edit.y() + layout.edit.height() + 25, client_width - 40, error_height);
  PlaceButtons(&layout, client_width, layout.error.y() + error_height + 25, button);
  layout.client_height = information.height() + layout.edit.height() + error_height + button.height() + 74;
  return layout;
}

// ---- cUIAccessWnd -----------------------------------------------------------------------------------

bool cUIAccessWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(0);
  information.Create(this, kAccessInformationId);
  edit.Create(this, kAccessEditId, false);
  error.Create(this, kAccessErrorId);
  ok.Create(this, kAccessOkId);
  cancel.Create(this, kAccessCancelId);
  if (error.handle != nullptr) {
    auto* label = static_cast<QLabel*>(error.handle);
    // The error's height is measured as wrapped text, so the label has to wrap too.
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // Changes the text colour in a copy of the label's palette, which keeps its other colours.
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(palette);
  }
  if (wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) {
    for (wnd::cWndObject* control : {static_cast<wnd::cWndObject*>(&information), static_cast<wnd::cWndObject*>(&edit),
                                     static_cast<wnd::cWndObject*>(&error), static_cast<wnd::cWndObject*>(&ok),
                                     static_cast<wnd::cWndObject*>(&cancel)}) {
      if (control->handle != nullptr) control->handle->setFont(style->gui_font);
    }
  }
  SetText(object_->title);
  handle->setWindowIcon(ApplicationIcon());
  // Has to come before FullLayout, which works from the common button size stored here.
  MeasureButtons();
  FullLayout();
  // Fills the edit with the address stored while no dialog was open or kept from the last one,
  // without reporting it as typed.
  PutText(object_->input);
  return true;
}

// Both buttons get one size, taken from the larger label. Labels of 40x15 and 55x15 give max(80,
// 40, 55) + 20 = 100 by 25, so a button is never narrower than 100.
void cUIAccessWnd::MeasureButtons() {
  const QSize ok_size = Measured(ok, object_->ok_label);
  const QSize cancel_size = Measured(cancel, object_->cancel_label);
  button_width = std::max({80, ok_size.width(), cancel_size.width()}) + 20;
  button_height = std::max(ok_size.height(), cancel_size.height()) + 10;
}

// The sizes given are those of the client area. The frame is added for the window itself, whose
// corner stays at the stored x and y.
void cUIAccessWnd::Place(const cAccessLayout& layout, int32_t client_width, int32_t client_height) {
  auto put = [](wnd::cWndObject& control, const QRect& r) { control.SetRect(r.x(), r.y(), r.width(), r.height()); };
  put(information, layout.information);
  put(edit, layout.edit);
  if (layout.error_shown) {
    put(error, layout.error);
    error.Show(wnd::kShow);
  } else {
    error.Hide();
  }
  put(ok, layout.ok);
  put(cancel, layout.cancel);
  const QSize extra = FrameExtra(handle);
  SetRect(x, y, client_width + extra.width(), client_height + extra.height());
}

// The width is settled first, because the height of the wrapped error depends on it. The text in
// the edit is left alone; only its placeholder is set again.
void cUIAccessWnd::FullLayout() {
  if (handle == nullptr) return;
  const QSize information_size = Measured(information, object_->information);
  const QSize placeholder_size = Measured(edit, object_->placeholder);
  const int32_t width =
      AccessLayoutWidth(information_size, placeholder_size.width(), button_width, kBorderWidth);
  const int32_t error_height =
      object_->error.isEmpty() ? 0 : WrappedHeight(error, object_->error, width - 40);
  const QSize button(button_width, button_height);
  const cAccessLayout layout =
      LayOutAccess(width, information_size, placeholder_size.height(), error_height, button);
  Place(layout, width, layout.client_height);
  edit.SetCueBanner(object_->placeholder);
  information.SetText(object_->information);
  error.SetText(object_->error);
  ok.SetText(object_->ok_label);
  cancel.SetText(object_->cancel_label);
  // Setting a button's text stores its measure: the common size is the one that counts.
  ok.width = cancel.width = button_width;
  ok.height = cancel.height = button_height;
  edit.SetFocus();
}

// Works from the client width the window has now, so a raised error changes the height but not the
// width. An empty error leaves the dialog as it is.
void cUIAccessWnd::ErrorLayout() {
  if (handle == nullptr || object_->error.isEmpty()) return;
  const int32_t client_width = plat::ClientRect(handle).width();
  const QSize information_size = Measured(information, object_->information);
  const QSize placeholder_size = Measured(edit, object_->placeholder);
  const int32_t error_height = WrappedHeight(error, object_->error, client_width - 40);
  const cAccessLayout layout = LayOutAccessError(client_width, information_size, placeholder_size.height(),
                                                 error_height, QSize(button_width, button_height));
  error.SetText(object_->error);
  Place(layout, client_width, layout.client_height);
  ok.width = cancel.width = button_width;
  ok.height = cancel.height = button_height;
  edit.SetFocus();
}

// The flag is up while the text is set, so that OnCommand does not report the library's own text
// back to it as typed input. It has to be lowered again, or later typing would go unreported.
void cUIAccessWnd::PutText(const QString& text) {
  setting_text = true;
  edit.SetText(text);
  edit.SetFocus();
  setting_text = false;
}

bool cUIAccessWnd::OnCommand(int32_t id, intptr_t wparam, intptr_t) {
  // The notification code is in bits 16 to 31 of wparam: 0x03000003 gives 0x0300.
  const int32_t code = static_cast<int32_t>((static_cast<uintptr_t>(wparam) >> 16) & 0xffff);
  // HideDialog destroys this dialog, so nothing of it should be touched after a Raise.
  if (id == kAccessOkId && code == wnd::kBnClicked) {
    object_->Raise(KPRT_EVENT_ACCESS_OK);
  } else if (id == kAccessCancelId && code == wnd::kBnClicked) {
    object_->Raise(KPRT_EVENT_ACCESS_CANCEL);
  } else if (id == kAccessEditId && code == wnd::kEnChange && !setting_text) {
    object_->Raise(KPRT_EVENT_ACCESS_INPUT_TEXT);
  }
  return true;
}

// Enter raises the same event as a click on OK, without going through OnCommand.
void cUIAccessWnd::OnKeyDown(int32_t key) {
  // The edit passes Enter on only while it holds text; Escape does nothing here.
  if (key == plat::kKeyReturn) object_->Raise(KPRT_EVENT_ACCESS_OK);
}

// The close box counts as Cancel. The dialog is not hidden here; that is left to the hide command.
bool cUIAccessWnd::OnClose() {
  object_->Raise(KPRT_EVENT_ACCESS_CANCEL);
  return true;
}

// ---- cUIAccess --------------------------------------------------------------------------------------

bool cUIAccess::Dispatch(int32_t code) { return DispatchRows<cUIAccess>(kAccessRows, this, code); }

bool cUIAccess::UpdateLanguage() {
  kprt_access_update_language_record record{};
  record.command_id = KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_update_language_pop, &record, &holder)) {
    return false;
  }
  title = ReadTextArgument(record.texts[0]);
  information = ReadTextArgument(record.texts[1]);
  // Clears the stored address only. An open dialog keeps what its edit holds, and EventText reads
  // it from there again.
  input.clear();
  placeholder = ReadTextArgument(record.texts[2]);
  error = ReadTextArgument(record.texts[3]);
  ok_label = ReadTextArgument(record.texts[4]);
  cancel_label = ReadTextArgument(record.texts[5]);
  if (window != nullptr) {
    // New labels can change the common button size, so it is measured again before the layout uses
    // it.
    window->MeasureButtons();
    window->FullLayout();
  }
  return true;
}

bool cUIAccess::RaiseError() {
  kprt_command_text_record record{};
  record.command_id = KPRT_COMMAND_ACCESS_RAISE_ERROR;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_raise_error_pop, &record, &holder)) return false;
  error = ReadTextArgument(record.text);
  if (window != nullptr) window->ErrorLayout();
  ForgetPosition();
  return true;
}

// This command brings a text as well. When it is empty, the full layout drops the error row and
// the dialog shrinks to fit; otherwise the new text is shown.
bool cUIAccess::ResetError() {
  kprt_command_text_record record{};
  record.command_id = KPRT_COMMAND_ACCESS_RESET_ERROR;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_reset_error_pop, &record, &holder)) return false;
  error = ReadTextArgument(record.text);
  if (window != nullptr) window->FullLayout();
  ForgetPosition();
  return true;
}

bool cUIAccess::ResetAddress() {
  kprt_command_text_record record{};
  record.command_id = KPRT_COMMAND_ACCESS_RESET_ADDRESS;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_reset_address_pop, &record, &holder)) return false;
  // Stored even with no dialog open, so that OnCreate can put it into the next one.
  input = ReadTextArgument(record.text);
  if (window != nullptr) {
    window->PutText(input);
    // An address handed over to the dialog while the user does not see it (the window manager
    // minimised it or took it to another desktop) brings it back to the desktop shown, for the user
    // to see the address arrive; the keyboard stays where it is.
    if (window->handle != nullptr && window->handle->isVisible() && !plat::ShownByServer(window->handle)) {
      window->Show(wnd::kShowNoActivate);
    }
  }
  ForgetPosition();
  return true;
}

bool cUIAccess::ShowDialog() {
  kprt_command_record record{KPRT_COMMAND_ACCESS_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_show_pop, &record)) return false;
  // A dialog still open (the window manager may have minimised it, or taken it to another desktop)
  // comes back as it stood: placed again, it would take an outer size stored before the window
  // manager framed it.
  const bool open = window != nullptr;
  // Whether a dialog was open is noted before this call, because afterwards there is a window in
  // either case.
  MadeDialog<cUIAccessWnd>(this);
  if (!open && window->handle != nullptr) {
    // The saved corner is tried first; only when it cannot be used does the caption go to the
    // cursor.
    if (!PutBackAtSavedPlace(window.get(), saved_x, saved_y)) PlaceCaptionOnCursor(window.get());
  }
  window->Show(wnd::kShowNormal);
  return true;
}

bool cUIAccess::HideDialog() {
  kprt_command_record record{KPRT_COMMAND_ACCESS_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_access_command_hide_pop, &record)) return false;
  if (window != nullptr) {
    if (window->handle != nullptr) {
      // The corner and the typed text are read while the window still exists, since the reset
      // below destroys both with it.
      KeepCorner(window.get(), &saved_x, &saved_y);
      input = window->edit.Text();
      window->Hide();
    }
    window.reset();
  }
  return true;
}

bool cUIAccess::Suggest() {
  kprt_command_text_record record{};
  record.command_id = KPRT_COMMAND_ACCESS_SUGGEST;
  cArgumentsHolder holder;
  // The suggestion is not shown.
  return PopCommand(this, kprt_table.kprt_ui_access_command_suggest_pop, &record, &holder);
}

// Refreshes the stored input from an open dialog and returns it with a byte order mark in front,
// unless it already starts with one. The mark goes on the copy, so it does not build up in the
// input. "abc" comes back as four UTF-16 units, and an empty input as the mark alone.
QString cUIAccess::EventText() {
  if (window != nullptr && window->handle != nullptr) input = window->edit.Text();
  QString text = input;
  if (!text.startsWith(QChar(0xFEFF))) text.prepend(QChar(0xFEFF));
  return text;
}

bool cUIAccess::ReportOk() {
  // The record holds a pointer into this string, so the string has to live, unchanged, until the
  // report returns. The length is in bytes, two per UTF-16 unit: 8 for "abc" with its mark.
  const QString text = EventText();
  const kprt_event_text_record record{
      KPRT_EVENT_ACCESS_OK, {static_cast<uint32_t>(text.size() * 2), text.utf16()}};
  return ReportEvent(this, kprt_table.kprt_ui_access_event_ok_report, record);
}

// Carries no text and does not refresh the stored input.
bool cUIAccess::ReportCancel() {
  const kprt_event_record record{KPRT_EVENT_ACCESS_CANCEL};
  return ReportEvent(this, kprt_table.kprt_ui_access_event_cancel_report, record);
}

// Sends the whole text of the edit on each reported change, not just the part that changed.
bool cUIAccess::ReportInputText() {
  const QString text = EventText();
  const kprt_event_text_record record{
      KPRT_EVENT_ACCESS_INPUT_TEXT, {static_cast<uint32_t>(text.size() * 2), text.utf16()}};
  return ReportEvent(this, kprt_table.kprt_ui_access_event_input_text_report, record);
}

}  // namespace KP
