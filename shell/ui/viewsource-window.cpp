/*
 * Shows a site's document in a window that the library controls through command codes. A code
 * enters at Dispatch, whose table picks a handler; the handler pops the command's record, and an
 * update copies its texts into cUIViewSource and has an existing window run Layout. The window
 * reads those strings through a plain pointer to the viewer that owns it, so updates received
 * before a show are kept and appear once the window is made. Notifications from the text view feed
 * the zoom percent and the status bar. Closing raises a report, while the hide command destroys
 * the window.
 */
#include "ui/viewsource-window.h"

#include <Qsci/qsciscintillabase.h>

#include <QIcon>
#include <QStatusBar>
#include <QStringEncoder>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "application.h"
#include "arguments.h"
#include "plat/plat-dialogsize.h"
#include "plat/plat.h"
#include "ui/dialog-place.h"
#include "ui/ui-calls.h"
#include "utils.h"
#include "wnd/wnd-layers.h"

namespace KP {

namespace {

using Sci = QsciScintillaBase;

// A new command needs a row here and a handler that returns bool. The lambdas capture nothing, so
// they convert to plain function pointers and the table can be constexpr.
constexpr UIHandlerRow<cUIViewSource> kViewSourceRows[] = {
    {KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, [](cUIViewSource* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE, [](cUIViewSource* o) { return o->UpdateViewSource(); }, nullptr},
    {KPRT_COMMAND_VIEWSOURCE_SHOW, [](cUIViewSource* o) { return o->ShowViewer(); }, nullptr},
    {KPRT_COMMAND_VIEWSOURCE_HIDE, [](cUIViewSource* o) { return o->HideViewer(); }, nullptr},
    // The close report sits in the command column; it dispatches the same way.
    {KPRT_EVENT_VIEWSOURCE_CLOSE, [](cUIViewSource* o) { return o->ReportClose(); }, nullptr},
};

// The document's text into the string, reusing the string's room: a document can be megabytes
// long and comes again with every slide.
void ReadDocument(const kprt_text_argument& argument, QString* text) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  const auto* bytes = static_cast<const uint8_t*>(argument.pointer);
  // The size is in bytes and the text in UTF-16, so an odd last byte is dropped; a null pointer
  // gives an empty text.
  qsizetype units = bytes != nullptr ? static_cast<qsizetype>(argument.size / 2) : 0;
  qsizetype first = 0;
  // A leading byte order mark is left out: the bytes FF FE 41 00 are two units, the first is
  // skipped and the string becomes "A".
  if (units > 0 && (bytes[0] | (bytes[1] << 8)) == 0xFEFF) first = 1;
  text->resize(units - first);
  if (units > first) std::memcpy(text->data(), bytes + 2 * first, 2 * static_cast<size_t>(units - first));
#else
  *text = ReadTextArgument(argument);
#endif
}

// Scintilla's colours are 0xBBGGRR.
constexpr intptr_t Colour(int red, int green, int blue) { return red | (green << 8) | (blue << 16); }

// Keeps the larger width and the larger height of the text's measure and the size.
void Widen(const wnd::cWndObject& control, const QFont* font, const QString& text, QSize* size) {
  // An empty text or a failed measure leaves the size as it was, so a row without texts takes no
  // room.
  if (text.isEmpty()) return;
  QSize measured;
  if (!wnd::MeasureText(control, font, text, &measured)) return;
  *size = size->expandedTo(measured);
}

// A row's control: its text and place, only for a text that is not empty.
void PlaceRow(wnd::cTextCtrl* control, const QString& text, int32_t x, int32_t y, const QSize& size) {
  if (text.isEmpty()) return;
  control->SetText(text);
  control->SetRect(x, y, size.width(), size.height());
}

}  // namespace

int32_t ZoomPercent(int32_t zoom, int32_t default_size, int32_t last_percent) {
  // A style without a size gives no percent: the last one stays.
  if (default_size == 0) return last_percent;
  // The zoom is a number of points added to the font size, so zoom 1 on a size of 8 gives 1.125 *
  // 100 = 112.5, cut to 112 and then lowered to 110 below.
  const double value = std::trunc((static_cast<double>(zoom) / default_size + 1.0) * 100.0);
  // A strong zoom out keeps the percent shown before: zoom -10 on a size of 10 gives 0. The
  // smallest value let through, 21, becomes 20.
  if (!(value > 20.0)) return last_percent;
  const auto percent = static_cast<int32_t>(value);
  return percent - percent % 5;
}

// With 100, "Line", 12, "Column" and 5 the text starts with two spaces and "100%", followed by
// "Line: 12" and "Column: 5". The padding keeps the labels from shifting sideways in a fixed-width
// font when the percent gains a digit.
QString ViewSourceStatusText(int32_t percent, const QString& line_label, int32_t line,
                             const QString& column_label, int32_t column) {
  // One pass over the pattern: a "%" in a label is never read as a place holder.
  return QStringLiteral("%1%         %2: %3    %4: %5")
      .arg(QString::number(percent).rightJustified(5, QLatin1Char(' ')), line_label,
           QString::number(line), column_label, QString::number(column));
}

// An empty label stays empty, because a lone ":" would make Widen and PlaceRow treat the row as
// present.
QString WithColon(const QString& label) {
  if (label.isEmpty() || label.endsWith(QLatin1Char(':'))) return label;
  return label + QLatin1Char(':');
}

// ---- cUIViewSourceWnd -------------------------------------------------------------------------------

bool cUIViewSourceWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  // The viewer can be resized and maximised: its layout sets no fixed size.
  plat::KeepClientSize(handle, false);
  handle->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // Membership in this layer is what OnNonClientLeftDown relies on when it brings the window to
  // the front.
  JoinLayer(wnd::kLayerSites);
  address_label.Create(this, kViewSourceAddressLabelId);
  address.Create(this, kViewSourceAddressId);
  file_label.Create(this, kViewSourceFileLabelId);
  file_name.Create(this, kViewSourceFileNameId);
  text_view.Create(this);
  status_bar.Create(this);
  // The fonts have to be in place before Layout runs below: it measures the labels in their
  // controls' own font and the values in this GUI font.
  if (wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) {
    for (wnd::cTextCtrl* control : {&address_label, &address, &file_label, &file_name}) {
      if (control->handle != nullptr) control->handle->setFont(style->gui_font);
    }
  }
  // Comes after the loop, which puts the plain GUI font on the labels.
  address_label.SetBold();
  file_label.SetBold();

  // The coloured, numbered, wrapped, read-only XML view.
  text_view.Send(Sci::SCI_SETLEXER, Sci::SCLEX_XML);
  // The small style numbers are the ones the XML lexer gives to the parts of a document, so they
  // go with the SCI_SETLEXER call above and would need new values with another lexer.
  text_view.Send(Sci::SCI_STYLESETFORE, 0, Colour(0, 0, 0));
  // Turns off Scintilla's built-in context menu.
  text_view.Send(Sci::SCI_USEPOPUP, 0);
  text_view.Send(Sci::SCI_STYLESETFORE, 1, Colour(0, 0, 120));
  text_view.Send(Sci::SCI_STYLESETFORE, 3, Colour(0, 0, 128));
  text_view.Send(Sci::SCI_STYLESETFORE, 5, Colour(255, 0, 0));
  text_view.Send(Sci::SCI_STYLESETBACK, 5, Colour(255, 238, 238));
  text_view.Send(Sci::SCI_STYLESETFORE, 9, Colour(4, 76, 4));
  text_view.Send(Sci::SCI_STYLESETFORE, 7, Colour(128, 0, 0));
  text_view.Send(Sci::SCI_STYLESETFORE, 6, Colour(128, 0, 0));
  text_view.Send(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
  text_view.Send(Sci::SCI_SETMARGINWIDTHN, 0, 35);
  text_view.Send(Sci::SCI_STYLESETBACK, Sci::STYLE_LINENUMBER, Colour(212, 212, 212));
  text_view.Send(Sci::SCI_STYLESETFORE, Sci::STYLE_LINENUMBER, Colour(0, 0, 0));
  // Must agree with Layout, which hands the document over as UTF-8; with another code page,
  // characters beyond ASCII would show wrongly.
  text_view.Send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
  text_view.Send(Sci::SCI_SETWRAPMODE, Sci::SC_WRAP_WORD);

  Layout();
  SetText(viewer_->title);
  handle->setWindowIcon(ApplicationIcon());
  return true;
}

// Runs on creation and after both update commands. The order matters: the label and value sizes
// decide the window's size and the rows' places, and the label height also decides where the text
// view starts. Each run sends the whole document again, even when just the labels changed.
void cUIViewSourceWnd::Layout() {
  if (handle == nullptr) return;
  // The labels in their own (bold) font, the values in the GUI font.
  label_size_ = QSize(0, 0);
  Widen(address_label, nullptr, viewer_->address_label, &label_size_);
  Widen(file_label, nullptr, viewer_->file_label, &label_size_);
  const wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  const QFont* value_font = style != nullptr ? &style->gui_font : nullptr;
  value_size_ = QSize(0, 0);
  Widen(address, value_font, viewer_->address, &value_size_);
  Widen(file_name, value_font, viewer_->file_name, &value_size_);

  // The window only grows: the stored size, the least size, what the rows need, and what the
  // user made of a visible window.
  int32_t new_width = std::max({width, kViewSourceMinWidth,
                                label_size_.width() + value_size_.width() + 13});
  // Two rows of labels 16 high need 2 * 16 + 10 = 42, so the least height normally decides.
  int32_t new_height = std::max({height, kViewSourceMinHeight, 2 * label_size_.height() + 10});
  if (IsVisible()) {
    const QRect frame = plat::FrameRect(handle);
    new_width = std::max(new_width, frame.width());
    new_height = std::max(new_height, frame.height());
  }
  SetRect(x, y, new_width, new_height);

  // With labels 70 wide the values start at 79, 5 pixels after a label that runs from 4 to 74.
  // Values 700 wide then end at 779, within the 70 + 700 + 13 = 783 requested above.
  const int32_t value_x = label_size_.width() + 9;
  PlaceRow(&address_label, viewer_->address_label, 4, 5, label_size_);
  PlaceRow(&address, viewer_->address, value_x, 5, value_size_);
  PlaceRow(&file_label, viewer_->file_label, 4, label_size_.height() + 5, label_size_);
  PlaceRow(&file_name, viewer_->file_name, value_x, label_size_.height() + 5, value_size_);

  // Width and height are the window's outer size; taking off the frame's share leaves the client
  // area. The view is placed here as well as in OnSize because a new label height moves its top
  // even if the window's size stays the same.
  const QSize extra = FrameExtra(handle);
  PlaceTextView(width - extra.width(), height - extra.height());

  // The document as UTF-8 with its terminator, in a buffer kept from the last time, written past
  // the read-only guard.
  utf8_.resize(3 * viewer_->content.size() + 1);
  // Three bytes for each UTF-16 unit always suffice: a euro sign is one unit and three bytes, a
  // surrogate pair two units and four bytes. The encoder does not check the room itself, so the
  // resize above must keep this factor.
  QStringEncoder encoder(QStringEncoder::Utf8);
  // The text usually ends before the buffer does. The terminator written at this point marks where
  // SCI_SETTEXT stops, and what lies after it is not part of the document.
  char* end = encoder.appendToBuffer(utf8_.data(), viewer_->content);
  *end = '\0';
  text_view.Send(Sci::SCI_SETREADONLY, 0);
  // Scintilla copies the text into its own document, so the buffer is free for the next update.
  text_view.Send(Sci::SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(utf8_.constData()));
  text_view.Send(Sci::SCI_SETREADONLY, 1);
}

void cUIViewSourceWnd::PlaceTextView(int32_t client_width, int32_t client_height) {
  // Labels 16 high put the second row at 21 to 37 and the view at 2 * 16 + 7 = 39. With a client
  // height of 450 and a bar of 22, the view gets 450 - 39 - 22 = 389.
  const int32_t top = 2 * label_size_.height() + 7;
  const int32_t bar_height = status_bar.Height();
  // A client area smaller than the rows and the bar gives a size of 0 instead of a negative one.
  text_view.SetRect(0, top, std::max(0, client_width), std::max(0, client_height - top - bar_height));
}

void cUIViewSourceWnd::OnSize(int32_t client_width, int32_t client_height) {
  cDialogWnd::OnSize(client_width, client_height);
  // The rows hang from the top left corner, so a resize moves nothing but the view; the label
  // height comes from the last Layout.
  PlaceTextView(client_width, client_height);
}

void cUIViewSourceWnd::OnNotify(intptr_t lparam) {
  const auto* header = reinterpret_cast<const wnd::cNotifyHeader*>(lparam);
  // Notifications of the other controls arrive here too, and the id keeps them out.
  if (header == nullptr || header->id != wnd::cScintilla::kId) return;
  if (header->code == wnd::kScnZoom) {
    // The percent is renewed before UpdateStatus below, so the bar shows the new zoom at once. The
    // old percent goes in as the value to keep when the new one is not usable.
    zoom_percent_ = ZoomPercent(static_cast<int32_t>(text_view.Send(Sci::SCI_GETZOOM)),
                                static_cast<int32_t>(text_view.Send(Sci::SCI_STYLEGETSIZE, Sci::STYLE_DEFAULT)),
                                zoom_percent_);
  }
  if (header->code == wnd::kScnZoom || header->code == wnd::kScnUpdateUi) UpdateStatus();
}

void cUIViewSourceWnd::UpdateStatus() {
  if (status_bar.handle == nullptr) return;
  // The labels and the caret are read afresh on each call; the percent is the one kept by
  // OnNotify. The cast relies on the status bar's handle being a QStatusBar.
  static_cast<QStatusBar*>(status_bar.handle)
      ->showMessage(ViewSourceStatusText(zoom_percent_, viewer_->line_label, text_view.CaretLine(),
                                         viewer_->column_label, text_view.CaretColumn()));
}

bool cUIViewSourceWnd::OnClose() {
  // The cycle of the report may hide and delete this window: nothing of it is touched after.
  if (viewer_ != nullptr) viewer_->Raise(KPRT_EVENT_VIEWSOURCE_CLOSE);
  return true;
}

void cUIViewSourceWnd::OnNonClientLeftDown(int32_t, int32_t, int32_t) { BringToFrontOfLayer(); }

// ---- cUIViewSource ----------------------------------------------------------------------------------

bool cUIViewSource::Dispatch(int32_t code) {
  return DispatchRows<cUIViewSource>(kViewSourceRows, this, code);
}

bool cUIViewSource::UpdateLanguage() {
  kprt_viewsource_update_language_record record{};
  record.command_id = KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE;
  // The record's texts lie in the argument pool that this holder keeps, so it must live until the
  // last of them is read.
  cArgumentsHolder holder;
  // A refused pop has already set the object's status; returning here leaves the earlier texts
  // untouched.
  if (!PopCommand(this, kprt_table.kprt_ui_viewsource_command_update_language_pop, &record, &holder)) {
    return false;
  }
  title = ReadTextArgument(record.texts[0]);
  address_label = WithColon(ReadTextArgument(record.texts[1]));
  file_label = WithColon(ReadTextArgument(record.texts[2]));
  // The line and column labels get no colon here, because ViewSourceStatusText puts one after
  // each.
  line_label = ReadTextArgument(record.texts[3]);
  column_label = ReadTextArgument(record.texts[4]);
  close_label = ReadTextArgument(record.texts[5]);
  // Without a window the texts wait in this object until OnCreate lays them out.
  if (window != nullptr) window->Layout();
  return true;
}

bool cUIViewSource::UpdateViewSource() {
  kprt_viewsource_update_viewsource_record record{};
  record.command_id = KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_viewsource_command_update_viewsource_pop, &record, &holder)) {
    return false;
  }
  address = ReadTextArgument(record.address);
  file_name = ReadTextArgument(record.file_name);
  // Goes into the existing string rather than a new one, so its room serves again for the next
  // document.
  ReadDocument(record.content, &content);
  status_code = record.status;
  status_message = ReadTextArgument(record.status_message);
  line = record.line;
  column = record.column;
  if (window != nullptr) window->Layout();
  return true;
}

bool cUIViewSource::ShowViewer() {
  kprt_command_record record{KPRT_COMMAND_VIEWSOURCE_SHOW};
  // The pop comes first, so a refused show makes no window. A repeated show finds the window
  // present and shows it again without rebuilding it.
  if (!PopCommand(this, kprt_table.kprt_ui_viewsource_command_show_pop, &record)) return false;
  if (window == nullptr) {
    window = std::make_unique<cUIViewSourceWnd>(this);
    window->Create();
  }
  window->Show(wnd::kShowNormal);
  return true;
}

bool cUIViewSource::HideViewer() {
  kprt_command_record record{KPRT_COMMAND_VIEWSOURCE_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_viewsource_command_hide_pop, &record)) return false;
  if (window != nullptr) {
    window->Hide();
    // Destroying the window also drops its zoom percent and size, so the next show starts at 100
    // percent. The texts belong to this object and survive, ready to fill a new window.
    window.reset();
  }
  return true;
}

bool cUIViewSource::ReportClose() {
  const kprt_event_record record{KPRT_EVENT_VIEWSOURCE_CLOSE};
  // Leaves the window alone; removing it is up to HideViewer. A refused report ends in the
  // object's status, like a refused pop.
  return ReportEvent(this, kprt_table.kprt_ui_viewsource_event_close_report, record);
}

}  // namespace KP
