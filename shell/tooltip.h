// The tool tip of a site window: a borderless per-pixel-alpha window that shows the picture the
// slide gives for the button under the cursor, just below the cursor, in the top z-order layer.
// The site window decides when it shows, what and when it hides. GUI thread only.
#pragma once

#include <QPoint>
#include <cstdint>

#include "wnd/wnd-bitmap.h"
#include "wnd/wnd-dialog.h"

class cUIKsite;

// The gap between the drawn arrow cursor's last row and the tip.
inline constexpr int32_t kToolTipCursorGap = 8;

class cUIToolTip : public wnd::cIrregularWnd {
 public:
  // Makes the window at once (hidden): a frameless, translucent tool tip window that lets the
  // mouse through and never takes the activation.
  explicit cUIToolTip(cUIKsite* site_window);

  bool OnCreate() override;

  // Shows the picture just below the cursor and raises the tip in its layer; no picture, or
  // visible false, hides it (no picture also clears the visible flag).
  void Show(const wnd::cBitmap* picture, bool visible_flag);
  // Follows the cursor at the point, keeping its size and place in the stack.
  void Follow(const QPoint& point);

  cUIKsite* site = nullptr;
  // True while the tip is meant to be shown; the site window reads it and clears it.
  bool visible = false;
  wnd::cLayeredImage image;

 private:
  using wnd::cIrregularWnd::Show;
};

// The visible rows of the arrow cursor, as the GUI style measured them.
int32_t ToolTipCursorHeight();
