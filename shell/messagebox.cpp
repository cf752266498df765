// The modeless message box.
#include "messagebox.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "application.h"
#include "wnd/wnd-layers.h"

namespace {

// Texts wider than this wrap; the client area is never wider than 640 pixels.
constexpr int32_t kWrapWidth = 580;
constexpr int32_t kMaxClientWidth = 640;
constexpr int32_t kMinClientWidth = 240;
constexpr int32_t kMinButtonWidth = 100;

// The GUI style's font; null without a style.
const QFont* GuiFont() {
  wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  return style != nullptr ? &style->gui_font : nullptr;
}

}  // namespace

bool cMessageBox::Open(const QString& text) {
  text_ = text;
  if (!Create()) return false;
  return Show(wnd::kShow);
}

bool cMessageBox::OnCreate() {
  wnd::cDialogWnd::OnCreate();
  JoinLayer(wnd::kLayerDialogs);
  text_ctrl_.Create(this, kMessageBoxTextId);
  button_.Create(this, kMessageBoxButtonId);
  // A static text breaks its lines at words, as the layout measures it.
  if (auto* label = qobject_cast<QLabel*>(text_ctrl_.handle)) label->setWordWrap(true);
  SetText(QString::fromLatin1(kMessageBoxTitle));
  handle->setWindowIcon(ApplicationIcon());
  if (const QFont* font = GuiFont()) {
    if (text_ctrl_.handle != nullptr) text_ctrl_.handle->setFont(*font);
    if (button_.handle != nullptr) button_.handle->setFont(*font);
  }
  Layout();
  // At the cursor: centred across it, three quarters of the box above it, never off the top-left.
  const QPoint cursor = plat::CursorPos();
  int32_t box_x = cursor.x() - width / 2;
  int32_t box_y = cursor.y() - static_cast<int32_t>(height * 0.75);
  if (box_x < 0) box_x = 0;
  if (box_y <= 0) box_y = 0;
  SetPosition(box_x, box_y, true);
  return true;
}

void cMessageBox::Layout() {
  const QFont* font = GuiFont();
  QSize text_size(0, 0);
  wnd::MeasureText(text_ctrl_, font, text_, &text_size);
  if (text_size.width() > kWrapWidth) {
    text_size = QSize(kWrapWidth, 0);
    wnd::MeasureTextBox(text_ctrl_, font, text_, &text_size);
  }
  const int32_t tw = text_size.width();
  const int32_t th = text_size.height();
  QSize ok_size(0, 0);
  wnd::MeasureText(button_, font, QStringLiteral("OK"), &ok_size);
  const int32_t bw = std::max(ok_size.width(), kMinButtonWidth);
  const int32_t bh = ok_size.height() + 10;

  const int32_t client_width =
      std::min(kMaxClientWidth, std::max({kMinClientWidth, tw + 60, bw + 60}));
  const int32_t client_height = th + 35 + bh + 10;
  const QRect frame = plat::FrameRect(handle);
  const QRect client = plat::ClientRect(handle);
  width = client_width + frame.width() - client.width();
  height = client_height + frame.height() - client.height();
  ApplyRect(true);

  text_ctrl_.SetText(text_);
  text_ctrl_.SetRect(30, 10, tw, th);
  button_.SetText(QStringLiteral("OK"));
  button_.SetRect((width - bw - 60) / 2 + 30, th + 35, bw, bh);
}

bool cMessageBox::OnCommand(int32_t id, intptr_t, intptr_t) {
  if (id != kMessageBoxButtonId || handle == nullptr) return false;
  // Posted, so the button's own click finishes before its window goes.
  QPointer<QWidget> window = handle;
  QMetaObject::invokeMethod(
      handle, [window] { if (window != nullptr) window->close(); }, Qt::QueuedConnection);
  return true;
}
