// The three kinds of top-level window beyond the base: dialogs with a caption that stay on their
// screen (cDialogWnd), borderless per-pixel-alpha windows (cIrregularWnd), and popup menus whose
// items the shell draws itself (cMenu, drawn through cMenuStyle). Also the layered picture a tool
// tip pushes to its window (cLayeredImage). GUI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>

#include "kprt/kprt.h"
#include "wnd/wnd-bitmap.h"
#include "wnd/wnd.h"

class QMenu;

namespace wnd {

// The window that owns the dialogs (the application's pastille); null until it exists.
cBaseWnd* PastilleWindow();
void SetPastilleWindow(cBaseWnd* window);

// ---- Dialogs ------------------------------------------------------------------------------------

// A window with a caption and a close box only, owned by the pastille (its transient where the
// window manager is told so: plat::TieToOwner; never its child); the window manager gives its
// system menu.
class cDialogWnd : public cBaseWnd {
 public:
  cDialogWnd();

  // A fixed frame: the window keeps the client size that its layout gives (plat::KeepClientSize),
  // and the window manager offers no other size and no minimise.
  bool OnCreate() override;
  // A visible dialog that no longer lies inside the inner area of the screen that holds its
  // top-left corner moves back inside it, keeping its size.
  void OnScreensChanged() override;
  // Stores the top-left corner; with a window and apply, moves the window's frame there and raises
  // it. The window keeps the size it stands at: an outer size stored before the window manager
  // framed the window would take the frame off its client area.
  void SetPosition(int32_t new_x, int32_t new_y, bool apply);
};

// ---- Irregular windows --------------------------------------------------------------------------

// A frameless, translucent, top-most tool window without a task-bar entry whose look is only the
// picture pushed to it (plat::SetLayeredImage); no owner.
class cIrregularWnd : public cBaseWnd {
 public:
  cIrregularWnd() : cBaseWnd(nullptr, plat::WndKind::kLayered) {}

  bool OnCreate() override { return true; }
  // The background is never erased: the picture is the whole look.
  bool OnEraseBackground(intptr_t) override { return true; }

 protected:
  explicit cIrregularWnd(plat::WndKind window_kind) : cBaseWnd(nullptr, window_kind) {}
};

// ---- Owner-drawn menus --------------------------------------------------------------------------

// The control type of a menu and the state bits of an item.
inline constexpr int32_t kOdtMenu = 1;
inline constexpr uint32_t kOdsSelected = 0x0001;
inline constexpr uint32_t kOdsGrayed = 0x0002;
inline constexpr uint32_t kOdsDisabled = 0x0004;

// The record of a draw-item message (its data) for one menu item.
struct cDrawItem {
  int32_t ctl_type = kOdtMenu;
  int32_t item_id = 0;
  uint32_t state = 0;
  QPainter* painter = nullptr;
  QRect rect;                         // the item's rectangle in the painter's coordinates
  const QString* item_data = nullptr;  // the item's text; null for none
  QColor background;                  // the menu's background, the painter's when not selected
};

// The record of a measure-item message (its data) for one menu item.
struct cMeasureItem {
  int32_t ctl_type = kOdtMenu;
  int32_t item_id = 0;
  const QString* item_data = nullptr;
  int32_t item_width = 0;
  int32_t item_height = 0;
};

class cMenu;

// The style of the shell's menus: each item is measured and drawn by the menu's owner (its
// measure- and draw-item operations), or by the menu itself when no owner takes the message.
class cMenuStyle : public QProxyStyle {
 public:
  explicit cMenuStyle(cMenu* menu) : menu_(menu) {}

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;

 private:
  cMenu* menu_;
};

class cMenu {
 public:
  cMenu();
  // Deletes the menu.
  virtual ~cMenu();
  cMenu(const cMenu&) = delete;
  cMenu& operator=(const cMenu&) = delete;

  // Appends an owner-drawn item; the text (null when empty) must outlive the menu. False without
  // a menu.
  bool AppendItem(int32_t id, const QString& text);
  // Reads the argument's text into the string and appends it; an argument without text appends
  // an item without one.
  bool AppendTextItem(int32_t id, const kprt_text_argument& argument, QString* text);
  // Runs the menu at the screen point for the owner: the owner is brought forward, the z-order
  // layers know a menu is open while it runs, and the chosen item reaches the owner as a command
  // when the owner still lives. Nothing without a menu.
  void Track(cBaseWnd* owner_window, int32_t screen_x, int32_t screen_y);

  // The item at the record's rectangle in the menu font: the text from 10 pixels in, its part after
  // the last backslash right-aligned 10 pixels from the right edge; the selected colours or the
  // grey text. False for another control type or no text.
  bool DrawMenuItem(const cDrawItem& item) const;
  // The whole text's size in the menu font, plus 20 wide and 8 high. False for no text.
  bool MeasureMenuItem(cMeasureItem* item) const;

  QMenu* Handle() const { return menu_; }
  // The owner while the menu is tracked; null otherwise.
  plat::Handle TrackingOwner() const { return tracking_owner_.data(); }
  // The text of the item with the id; null for none.
  const QString* ItemText(int32_t id) const;

 protected:
  // Makes the empty popup menu (the derived menus do this first). False when one exists.
  bool CreatePopupMenu();
  // Deletes the popup menu and its items; nothing without one.
  void DestroyPopupMenu();

 private:
  QMenu* menu_ = nullptr;
  std::unique_ptr<cMenuStyle> style_;
  QPointer<QWidget> tracking_owner_;
};

// ---- Layered picture ----------------------------------------------------------------------------

// The picture a tool tip pushes to its window.
class cLayeredImage {
 public:
  // A cut {r.x, r.y, r.width, r.height} of the bitmap; the picture is made anew when its size is
  // not r's. False when a picture of that size cannot be made (none is left then).
  bool FillFromBitmap(const cBitmap& bitmap, const cRect& r);
  // Shows the picture in the window at its stored top-left corner; false without a picture or
  // window.
  bool Push(const cWndObject& window) const;

  const QImage& Image() const { return image_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  QImage image_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace wnd
