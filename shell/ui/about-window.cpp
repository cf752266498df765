/*
 * Runs the about dialog on commands from the library and reports its closing back. Dispatch finds
 * the handler of a code in the row table; a command handler pops its record, copies the contents
 * into the fields of cUIAbout and lays an open dialog out again. The dialog keeps no copy of the
 * title, label or picture: it reads them from its cUIAbout, so updates that come before the show
 * take effect when the dialog is made. Layout measures the texts, LayOutAbout turns the measures
 * into rectangles by plain arithmetic, and Layout applies them. The close button and the close box
 * raise one event, and the hide command destroys the dialog.
 */
#include "ui/about-window.h"

#include <QIcon>
#include <QLabel>
#include <algorithm>

#include "application.h"
#include "arguments.h"
#include "plat/plat.h"
#include "ui/dialog-place.h"
#include "ui/ui-calls.h"
#include "utils.h"
#include "wnd/wnd-layers.h"

namespace KP {

namespace {

// A row fills either the second column, for a command from the library, or the third, for an event
// going to it, and leaves the other null.
constexpr UIHandlerRow<cUIAbout> kAboutRows[] = {
    {KPRT_EVENT_ABOUT_CLOSE, nullptr, [](cUIAbout* o) { return o->ReportClose(); }},
    {KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE, [](cUIAbout* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_ABOUT_UPDATE_IMAGE, [](cUIAbout* o) { return o->UpdateImage(); }, nullptr},
    {KPRT_COMMAND_ABOUT_SHOW, [](cUIAbout* o) { return o->ShowDialog(); }, nullptr},
    {KPRT_COMMAND_ABOUT_HIDE, [](cUIAbout* o) { return o->HideDialog(); }, nullptr},
};

// The player's download site and the path of its pages for this platform.
constexpr char kDownloadSite[] = "https://example.org/kestrin/download";
// The slashes at both ends let the addresses be joined from their parts with no separator added.
constexpr char kDownloadPath[] = "/en/linux/";

// A default QSize is -1 by -1, so a failed measurement becomes 0 by 0 to keep negative sizes out
// of the layout's sums.
QSize Measure(const wnd::cWndObject& control, const QFont* font, const QString& text) {
  QSize size;
  if (!wnd::MeasureText(control, font, text, &size)) return QSize(0, 0);
  return size;
}

// The first row below the rectangle, so a gap can be added directly; QRect::bottom() would give
// one less.
int32_t Bottom(const QRect& rect) { return rect.y() + rect.height(); }

}  // namespace

QString AboutVersionText() {
  return QStringLiteral("Kestrin Player for Developers [noinstall]\n") + VersionText();
}

QString AboutRightsText() {
  return QStringLiteral("Copyright (C) The Kestrin Player authors\nAll rights reserved.");
}

QString AboutReleaseLinkText() { return QStringLiteral("Release information"); }
QString AboutLegalLinkText() { return QStringLiteral("Legal information / Credits"); }

// The fixed word and the formatted numbers join without a separator, so the folder in the address
// reads alpha1.5.8.
QString AboutReleaseAddress() {
  return QString::fromLatin1(kDownloadSite) + QString::fromLatin1(kDownloadPath) +
         QStringLiteral("alpha") + FormatWString("%d.%d.%d/access.html#release-info", 1, 5, 8);
}

QString AboutLegalAddress() {
  return QString::fromLatin1(kDownloadSite) + QString::fromLatin1(kDownloadPath) +
         QStringLiteral("alpha") + FormatWString("%d.%d.%d/access.html#legal", 1, 5, 8);
}

// With a picture of 300x100, version 200x30, links 120x15 and 150x15, rights 220x30, close label
// 40x15 and a frame of 2x30, the button is 150x25 and the layout width 340, from the picture plus
// 40. The version then starts at y 125, the links at 165 and 180, the rights at 205 and the button
// at 265. The button ends at 290 in a client height of 300, and the window becomes 344x330.
cAboutLayout LayOutAbout(const cAboutMeasures& m, const QSize& frame) {
  cAboutLayout layout;
  const int32_t button_width = std::max(150, m.close_label.width());
  const int32_t button_height = m.close_label.height() + 10;
  int32_t width = std::max({240, m.version.width() + 40, m.release_link.width() + 40,
                            m.legal_link.width() + 40, m.rights.width() + 40, button_width + 40});
  if (!m.picture.isEmpty()) width = std::max(width, m.picture.width() + 40);
  // The cap of 640 limits the window alone: the rectangles below keep their measured sizes.
  layout.layout_width = std::min(width, 640);
  // The window is the layout width and twice the frame: the client area is the layout width and
  // the frame once.
  layout.window_width = layout.layout_width + 2 * frame.width();
  const int32_t picture_height = m.picture.isEmpty() ? 0 : m.picture.height();
  if (!m.picture.isEmpty()) {
    // Centred on the window width with 20 kept on both sides: (344 - 300 - 40) / 2 + 20 = 22 for a
    // picture 300 wide in a window of 344.
    layout.picture = QRect(QPoint((layout.window_width - m.picture.width() - 40) / 2 + 20, 10), m.picture);
  }
  layout.version = QRect(QPoint(20, picture_height + 25), m.version);
  layout.release_link = QRect(QPoint(20, Bottom(layout.version) + 10), m.release_link);
  layout.legal_link = QRect(QPoint(20, Bottom(layout.release_link)), m.legal_link);
  layout.rights = QRect(QPoint(20, Bottom(layout.legal_link) + 10), m.rights);
  layout.button = QRect((layout.window_width - button_width - 40) / 2 + 20, Bottom(layout.rights) + 30,
                        button_width, button_height);
  // 85 is the sum of the vertical gaps: 25 above the version, 10 before the links, 10 before the
  // rights, 30 before the button and 10 under it. A gap changed above has to be changed here too.
  const int32_t client_height = picture_height + m.version.height() + m.release_link.height() +
                                m.legal_link.height() + m.rights.height() + button_height + 85;
  layout.window_height = client_height + frame.height();
  return layout;
}

// ---- cUIAboutWnd ------------------------------------------------------------------------------------

cUIAboutWnd::cUIAboutWnd(cUIAbout* object)
    : release_address(AboutReleaseAddress()), legal_address(AboutLegalAddress()), object_(object) {}

// The controls are created before Layout, which measures and fills them. The caption is set here
// and not in Layout, so it is taken from the title once for each dialog made.
bool cUIAboutWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(wnd::kLayerDialogs);
  picture.Create(this);
  version.Create(this, kAboutVersionId);
  release_link.Create(this, kAboutReleaseLinkId);
  legal_link.Create(this, kAboutLegalLinkId);
  rights.Create(this, kAboutRightsId);
  button.Create(this, kAboutCloseId);
  handle->setWindowIcon(ApplicationIcon());
  if (wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) {
    for (wnd::cWndObject* control : {static_cast<wnd::cWndObject*>(&version),
                                     static_cast<wnd::cWndObject*>(&rights),
                                     static_cast<wnd::cWndObject*>(&button)}) {
      if (control->handle != nullptr) control->handle->setFont(style->gui_font);
    }
    release_link.SetFont(style->gui_font);
    legal_link.SetFont(style->gui_font);
  }
  Layout();
  SetText(object_->title);
  return true;
}

// Can be called again whenever a field of object_ has changed, as long as the field is stored
// first. Without a window it does nothing.
void cUIAboutWnd::Layout() {
  if (handle == nullptr) return;
  const wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  const QFont* font = style != nullptr ? &style->gui_font : nullptr;
  cAboutMeasures measures;
  // With no image the picture's measure stays at the invalid default size, which isEmpty() reports
  // as empty, so LayOutAbout reserves no room for it.
  if (!object_->image.isNull()) measures.picture = object_->image.size();
  measures.version = Measure(version, font, AboutVersionText());
  measures.release_link = Measure(release_link, font, AboutReleaseLinkText());
  measures.legal_link = Measure(legal_link, font, AboutLegalLinkText());
  measures.rights = Measure(rights, font, AboutRightsText());
  measures.close_label = Measure(button, font, object_->close_label);
  const cAboutLayout layout = LayOutAbout(measures, FrameExtra(handle));

  // The control is hidden rather than destroyed, so an image that arrives later can show it again.
  if (object_->image.isNull()) {
    picture.Hide();
  } else {
    picture.SetImage(object_->image);
    picture.SetRect(layout.picture.x(), layout.picture.y(), layout.picture.width(), layout.picture.height());
    picture.Show(wnd::kShow);
  }
  const auto place = [](wnd::cWndObject* control, const QRect& r) {
    control->SetRect(r.x(), r.y(), r.width(), r.height());
  };
  place(&version, layout.version);
  place(&release_link, layout.release_link);
  place(&legal_link, layout.legal_link);
  place(&rights, layout.rights);
  place(&button, layout.button);
  // The dialog keeps its stored place (a new one's is the desktop's origin).
  SetRect(x, y, layout.window_width, layout.window_height);

  version.SetText(AboutVersionText());
  // A link's widget is a label.
  if (release_link.handle != nullptr) static_cast<QLabel*>(release_link.handle)->setText(AboutReleaseLinkText());
  if (legal_link.handle != nullptr) static_cast<QLabel*>(legal_link.handle)->setText(AboutLegalLinkText());
  rights.SetText(AboutRightsText());
  button.SetText(object_->close_label);
  // Setting the button's text stores its measure: the layout's size is the one that counts.
  button.width = layout.button.width();
  button.height = layout.button.height();
}

// Goes by the control's id alone; ids other than these three are accepted and ignored.
bool cUIAboutWnd::OnCommand(int32_t id, intptr_t, intptr_t) {
  if (id == kAboutReleaseLinkId) {
    // Only through the checked opener, never a shell; a failure is ignored.
    plat::OpenExternalUrl(release_address);
  } else if (id == kAboutLegalLinkId) {
    plat::OpenExternalUrl(legal_address);
  } else if (id == kAboutCloseId) {
    // The cycle of the report may hide and delete this dialog: nothing of it is touched after.
    object_->Raise(KPRT_EVENT_ABOUT_CLOSE);
  }
  return true;
}

// Raises the same event as the close button, so the library cannot tell the two apart.
bool cUIAboutWnd::OnClose() {
  object_->Raise(KPRT_EVENT_ABOUT_CLOSE);
  return true;
}

// ---- cUIAbout ---------------------------------------------------------------------------------------

bool cUIAbout::Dispatch(int32_t code) { return DispatchRows<cUIAbout>(kAboutRows, this, code); }

bool cUIAbout::UpdateLanguage() {
  kprt_about_update_language_record record{};
  record.command_id = KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  // A failed pop returns before any field changes, so the dialog keeps its former texts.
  if (!PopCommand(this, kprt_table.kprt_ui_about_command_update_language_pop, &record, &holder)) {
    return false;
  }
  title = ReadTextArgument(record.texts[0]);
  information = ReadTextArgument(record.texts[1]);
  close_label = ReadTextArgument(record.texts[2]);
  // An open dialog keeps its caption; its button takes the new label.
  if (window != nullptr) window->Layout();
  return true;
}

bool cUIAbout::UpdateImage() {
  kprt_command_bitmap_record record{};
  record.command_id = KPRT_COMMAND_ABOUT_UPDATE_IMAGE;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_about_command_update_image_pop, &record, &holder)) {
    return false;
  }
  image = DibFromBitmapBytes(record.picture.width, record.picture.height, record.picture.size,
                             record.picture.pointer);
  // The picture's size enters the layout, so a new image can change the size of an open dialog as
  // well as its contents.
  if (window != nullptr) window->Layout();
  return true;
}

bool cUIAbout::ShowDialog() {
  kprt_command_record record{KPRT_COMMAND_ABOUT_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_about_command_show_pop, &record)) return false;
  // The window is used straight after this call, which therefore has to leave one in place.
  MadeDialog<cUIAboutWnd>(this);
  window->Show(wnd::kShowNormal);
  return true;
}

bool cUIAbout::HideDialog() {
  kprt_command_record record{KPRT_COMMAND_ABOUT_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_about_command_hide_pop, &record)) return false;
  // Hiding with no dialog open still succeeds. The texts and the image stay in this object, so the
  // next show builds a new dialog from them.
  if (window != nullptr) {
    window->Hide();
    window.reset();
  }
  return true;
}

bool cUIAbout::ReportClose() {
  const kprt_event_record record{KPRT_EVENT_ABOUT_CLOSE};
  return ReportEvent(this, kprt_table.kprt_ui_about_event_close_report, record);
}

}  // namespace KP
