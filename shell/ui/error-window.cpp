/*
 * Carries out the library's commands for its error message and sends the user's wish to close back
 * to it. A code reaches the object through Dispatch(), whose table picks a command handler or the
 * close report; each command handler first pops its record and changes nothing when that fails.
 * The texts live in the object, not in the dialog: Layout() measures them from there and puts them
 * into the controls. ShowDialog() makes the window and HideDialog() destroys it, so between two
 * dialogs only the object's texts and the saved corner remain.
 */
#include "ui/error-window.h"

#include <QIcon>
#include <QLabel>
#include <algorithm>

#include "application.h"
#include "arguments.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/dialog-place.h"
#include "ui/ui-calls.h"
#include "utils.h"
#include "wnd/wnd-layers.h"

namespace KP {

namespace {

// Each row fills one of its two handler places and leaves the other null: the first is for
// commands that come from the library, the second for the event reported to it.
constexpr UIHandlerRow<cUIError> kErrorRows[] = {
    {KPRT_EVENT_ERROR_CLOSE, nullptr, [](cUIError* o) { return o->ReportClose(); }},
    {KPRT_COMMAND_ERROR_UPDATE_LANGUAGE, [](cUIError* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_ERROR_RAISE_ERROR, [](cUIError* o) { return o->RaiseError(); }, nullptr},
    {KPRT_COMMAND_ERROR_SHOW, [](cUIError* o) { return o->ShowDialog(); }, nullptr},
    {KPRT_COMMAND_ERROR_HIDE, [](cUIError* o) { return o->HideDialog(); }, nullptr},
};

}  // namespace

// Works on sizes alone and touches no widget. A 200x30 message without a link, a 40x15 label and a
// frame of 10 give a 100x25 button at (85, 65) in a 260x100 client area, which leaves 10 below the
// button. A link 15 high goes in at y 45 and moves the button to y 85 and the client height to
// 120.
cErrorLayout LayOutError(const QSize& information, const QSize& link, const QSize& close_label,
                         int32_t frame_width) {
  cErrorLayout layout;
  layout.link_shown = !link.isEmpty();
  const int32_t button_width = std::max(100, close_label.width());
  const int32_t button_height = close_label.height() + 10;
  int32_t width = std::max({240, information.width() + 60, button_width + 60});
  if (layout.link_shown) width = std::max(width, link.width() + 60);
  // The cap matches the wrap width: a message wrapped at 260 plus its margins of 30 on both sides
  // makes exactly 320.
  layout.client_width = std::min(width, 320);

  layout.information = QRect(QPoint(30, 10), information);
  if (layout.link_shown) layout.link = QRect(QPoint(30, information.height() + 15), link);
  const int32_t button_y = layout.link_shown ? information.height() + link.height() + 40
                                             : information.height() + 35;
  // Centred on the window's width, frame included.
  const int32_t button_x = (layout.client_width + frame_width - button_width - 60) / 2 + 30;
  layout.button = QRect(button_x, button_y, button_width, button_height);
  layout.client_height = information.height() + 10 +
                         (layout.link_shown ? link.height() + 5 : 0) + button_height + 35;
  return layout;
}

// ---- cUIErrorWnd ------------------------------------------------------------------------------------

bool cUIErrorWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(0);
  information.Create(this, kErrorInformationId);
  link.Create(this, kErrorLinkId);
  button.Create(this, kErrorCloseId);
  // A long message wraps inside the width the layout gives it.
  if (information.handle != nullptr) static_cast<QLabel*>(information.handle)->setWordWrap(true);
  SetText(object_->title);
  handle->setWindowIcon(ApplicationIcon());
  if (wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) {
    if (information.handle != nullptr) information.handle->setFont(style->gui_font);
    link.SetFont(style->gui_font);
    if (button.handle != nullptr) button.handle->setFont(style->gui_font);
  }
  // Has to run before the placing below, which needs the window's final width and height, and
  // after the fonts are set, since it measures the texts through the controls.
  Layout();
  // Above the cursor: three quarters of the window's height over it.
  const QPoint corner = PlaceNearCursor(plat::CursorPos(), width, height,
                                        static_cast<int32_t>(0.75 * height));
  SetPosition(corner.x(), corner.y(), true);
  SetText(object_->title);
  return true;
}

// Reads all texts but the title from the object, so it serves both a new dialog and one whose
// texts have just changed. The controls' sizes and the window's size come from the same measures
// and must be updated together.
void cUIErrorWnd::Layout() {
  if (handle == nullptr) return;
  QSize information_size;
  if (wnd::MeasureText(information, nullptr, object_->information, &information_size) &&
      information_size.width() > kErrorWrapWidth) {
    // The text is measured again in a box of fixed width; the height starts at 0 and comes from
    // the wrapped lines. A message 500 wide on one line becomes 260 wide and several lines high.
    information_size = QSize(kErrorWrapWidth, 0);
    wnd::MeasureTextBox(information, nullptr, object_->information, &information_size);
  }
  // Without a link this stays a default QSize, which counts as empty, and LayOutError() then
  // leaves the link line out.
  QSize link_size;
  if (!object_->link.isEmpty()) wnd::MeasureText(link, nullptr, object_->link, &link_size);
  QSize label_size;
  wnd::MeasureText(button, nullptr, object_->close_label, &label_size);

  const QSize extra = FrameExtra(handle);
  const cErrorLayout layout = LayOutError(information_size, link_size, label_size, extra.width());
  const QRect& i = layout.information;
  information.SetRect(i.x(), i.y(), i.width(), i.height());
  if (layout.link_shown) {
    link.SetRect(layout.link.x(), layout.link.y(), layout.link.width(), layout.link.height());
    link.Show(wnd::kShow);
  } else {
    link.Hide();
  }
  button.SetRect(layout.button.x(), layout.button.y(), layout.button.width(), layout.button.height());
  // The layout gives client sizes while the window is sized with its frame: a 260x100 client area
  // with a frame extra of 10x30 makes a 270x130 window.
  SetRect(x, y, layout.client_width + extra.width(), layout.client_height + extra.height());
  information.SetText(object_->information);
  // The link's widget is a label: its text is the address it opens.
  if (link.handle != nullptr) static_cast<QLabel*>(link.handle)->setText(object_->link);
  button.SetText(object_->close_label);
  // Setting the button's text stores its measure: the layout's size is the one that counts.
  button.width = layout.button.width();
  button.height = layout.button.height();
}

bool cUIErrorWnd::OnCommand(int32_t id, intptr_t, intptr_t) {
  if (id == kErrorLinkId) {
    // Only a checked web or mail address opens, never through a shell; a failure is ignored.
    plat::OpenExternalUrl(object_->link);
  } else if (id == kErrorCloseId) {
    object_->Raise(KPRT_EVENT_ERROR_CLOSE);
  }
  return true;
}

bool cUIErrorWnd::OnClose() {
  object_->Raise(KPRT_EVENT_ERROR_CLOSE);
  return true;
}

// ---- cUIError ---------------------------------------------------------------------------------------

bool cUIError::Dispatch(int32_t code) { return DispatchRows<cUIError>(kErrorRows, this, code); }

bool cUIError::UpdateLanguage() {
  kprt_error_update_language_record record{};
  record.command_id = KPRT_COMMAND_ERROR_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_error_command_update_language_pop, &record, &holder)) {
    return false;
  }
  title = ReadTextArgument(record.texts[0]);
  information = ReadTextArgument(record.texts[1]);
  link = ReadTextArgument(record.texts[2]);
  close_label = ReadTextArgument(record.texts[3]);
  // An open dialog keeps its caption.
  if (window != nullptr) window->Layout();
  return true;
}

bool cUIError::RaiseError() {
  kprt_error_raise_error_record record{};
  record.command_id = KPRT_COMMAND_ERROR_RAISE_ERROR;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_error_command_raise_error_pop, &record, &holder)) {
    return false;
  }
  // An open dialog keeps what it shows: the new texts appear in the next one.
  information = ReadTextArgument(record.information);
  link = ReadTextArgument(record.link);
  // With no saved corner the next dialog stays near the cursor, where OnCreate() puts it, unless
  // hiding a dialog that is still open saves a corner first.
  saved_x = INT_MAX;
  saved_y = INT_MAX;
  return true;
}

bool cUIError::ShowDialog() {
  kprt_command_record record{KPRT_COMMAND_ERROR_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_error_command_show_pop, &record)) return false;
  MadeDialog<cUIErrorWnd>(this);
  PutBackAtSavedPlace(window.get(), saved_x, saved_y);
  window->Show(wnd::kShowNormal);
  return true;
}

bool cUIError::HideDialog() {
  kprt_command_record record{KPRT_COMMAND_ERROR_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_error_command_hide_pop, &record)) return false;
  if (window != nullptr) {
    if (window->handle != nullptr) {
      // The corner must be read while the window still exists; the reset below destroys it, and
      // the next show builds a new dialog from the current texts.
      KeepCorner(window.get(), &saved_x, &saved_y);
      window->Hide();
    }
    window.reset();
  }
  return true;
}

bool cUIError::ReportClose() {
  const kprt_event_record record{KPRT_EVENT_ERROR_CLOSE};
  return ReportEvent(this, kprt_table.kprt_ui_error_event_close_report, record);
}

}  // namespace KP
