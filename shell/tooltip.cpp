// The site window's tool tip.
#include "tooltip.h"

#include <QWidget>

#include "plat/plat-window.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

int32_t ToolTipCursorHeight() {
  if (const wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) return style->cursor_height;
  // Without a style, the size of the standard arrow cursor.
  return 32;
}

cUIToolTip::cUIToolTip(cUIKsite* site_window)
    : wnd::cIrregularWnd(plat::WndKind::kToolTip), site(site_window) {
  Create();
}

bool cUIToolTip::OnCreate() {
  wnd::cIrregularWnd::OnCreate();
  JoinLayer(wnd::kLayerDialogs);
  return true;
}


void cUIToolTip::Show(const wnd::cBitmap* picture, bool visible_flag) {
  visible = visible_flag;
  if (picture == nullptr) {
    visible = false;
    Hide();
    return;
  }
  // A picture that cannot be copied leaves the previous one.
  image.FillFromBitmap(*picture, cRect{0, 0, picture->Width(), picture->Height()});
  if (!visible) {
    Hide();
    return;
  }
  const QPoint cursor = plat::CursorPos();
  x = cursor.x();
  y = cursor.y() + ToolTipCursorHeight() + kToolTipCursorGap;
  if (handle == nullptr) return;
  // The picture gives the size (the same picture keeps it) and the window goes to the front of
  // its layer as it is pushed and shown.
  image.Push(*this);
  width = image.Width();
  height = image.Height();
  wnd::cWndObject::Show(wnd::kShowNA);
}

void cUIToolTip::Follow(const QPoint& point) {
  x = point.x();
  y = point.y() + ToolTipCursorHeight() + kToolTipCursorGap;
  if (handle != nullptr) plat::MoveQuietly(handle, x, y);
}
