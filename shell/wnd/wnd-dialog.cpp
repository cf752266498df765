// Dialogs, irregular windows, owner-drawn menus and the layered picture.
#include "wnd/wnd-dialog.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "plat/plat-dialogsize.h"
#include "screens.h"
#include "utils.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

namespace wnd {

namespace {

// A popup menu is drawn and measured through its own style. Qt asks the style about an item, the
// style offers the request as a message to the window that tracks the menu, and the menu's own
// code answers when that window leaves it unhandled. Tracking runs a nested loop and then sends
// the chosen id to the owner as a command. Dialogs take the window held here at construction and
// move when a screen change leaves their frame outside. The layered picture is filled from a cut
// of a bitmap first and pushed to a window afterwards.
cBaseWnd* g_pastille = nullptr;

// The menu font of the GUI style; the application's font without a style.
QFont MenuFontOf() {
  if (cGuiStyle* style = cGuiStyle::Current()) return style->MenuFont();
  return QApplication::font("QMenu");
}

}  // namespace

cBaseWnd* PastilleWindow() { return g_pastille; }
// Keeps a plain pointer without owning it. A dialog reads it in its constructor, so a change
// affects only dialogs made later.
void SetPastilleWindow(cBaseWnd* window) { g_pastille = window; }

// ---- cDialogWnd ---------------------------------------------------------------------------------

cDialogWnd::cDialogWnd() : cBaseWnd(PastilleWindow(), plat::WndKind::kDialog) {}

bool cDialogWnd::OnCreate() {
  plat::KeepClientSize(handle, true);
  return true;
}

void cDialogWnd::OnScreensChanged() {
  if (!IsVisible()) return;
  const QRect frame = plat::FrameRect(handle);
  cRect rect{frame.x(), frame.y(), frame.width(), frame.height()};
  const cScreenModel& model = cScreenModel::Instance();
  const int32_t screen = model.ScreenAt(frame.topLeft(), model.HintScreen());
  if (model.Screen(screen) == nullptr) return;
  // A false answer moves the dialog to the x and y the rectangle then holds; its width and height
  // are not applied.
  if (!model.KeepInside(screen, &rect)) SetPosition(rect.x, rect.y, true);
}

// The position is stored even without a handle or with apply false, so it can be set before there
// is a window to move.
void cDialogWnd::SetPosition(int32_t new_x, int32_t new_y, bool apply) {
  x = new_x;
  y = new_y;
  if (handle == nullptr || !apply) return;
  plat::MoveFrame(handle, QPoint(x, y));
  // Reads the size back after the move, so width and height hold the frame's size, not the client
  // area's.
  const QRect frame = plat::FrameRect(handle);
  width = frame.width();
  height = frame.height();
  // A placement chooses no window for the keyboard: the user may type in another program.
  AfterRaise(handle, kPosNoActivate);
}

// ---- cMenuStyle ---------------------------------------------------------------------------------

namespace {

// The action of the menu whose item lies at the rectangle; null when none.
QAction* ActionAt(const QWidget* widget, const QRect& rect) {
  const auto* menu = qobject_cast<const QMenu*>(widget);
  return menu != nullptr ? menu->actionAt(rect.center()) : nullptr;
}

}  // namespace

void cMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  const auto* item_option = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // Separators and all elements other than menu items keep the base style's drawing.
  if (element != CE_MenuItem || item_option == nullptr ||
      item_option->menuItemType == QStyleOptionMenuItem::Separator) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  cDrawItem item;
  item.painter = painter;
  item.rect = option->rect;
  item.background = option->palette.color(QPalette::Window);
  if (option->state & State_Selected) item.state |= kOdsSelected;
  if (!(option->state & State_Enabled)) item.state |= kOdsGrayed | kOdsDisabled;
  QString text = item_option->text;
  // The item carries a pointer to the string, not a copy. An action whose stored pointer is null
  // leaves item_data null, so DrawMenuItem declines and the base style draws the item.
  if (QAction* action = ActionAt(widget, option->rect)) {
    item.item_id = action->data().toInt();
    item.item_data = menu_->ItemText(item.item_id);
  } else if (!text.isEmpty()) {
    item.item_data = &text;
  }
  // The owner draws the item; without one that takes it, the menu does.
  if (plat::Handle owner = menu_->TrackingOwner()) {
    plat::Msg msg;
    msg.kind = plat::MsgKind::kDrawItem;
    msg.data = &item;
    if (WindowProc(owner, msg).handled) return;
  }
  if (!menu_->DrawMenuItem(item)) QProxyStyle::drawControl(element, option, painter, widget);
}

QSize cMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                   const QSize& size, const QWidget* widget) const {
  const auto* item_option = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || item_option == nullptr ||
      item_option->menuItemType == QStyleOptionMenuItem::Separator) {
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  // The option names no action: the item's text is what is measured.
  const QString text = item_option->text;
  // No id is set here, so an owner that measures items can tell them apart only by their text.
  cMeasureItem item;
  item.item_data = text.isEmpty() ? nullptr : &text;
  if (plat::Handle owner = menu_->TrackingOwner()) {
    plat::Msg msg;
    msg.kind = plat::MsgKind::kMeasureItem;
    msg.data = &item;
    if (WindowProc(owner, msg).handled) return QSize(item.item_width, item.item_height);
  }
  if (menu_->MeasureMenuItem(&item)) return QSize(item.item_width, item.item_height);
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// ---- cMenu --------------------------------------------------------------------------------------

cMenu::cMenu() = default;

cMenu::~cMenu() {
  // The menu goes before the style: setStyle takes no ownership, and style_ is destroyed only
  // after this body, so the menu never outlives the style it uses.
  delete menu_;
  menu_ = nullptr;
}

bool cMenu::CreatePopupMenu() {
  if (menu_ != nullptr) return false;
  style_ = std::make_unique<cMenuStyle>(this);
  menu_ = new QMenu();
  menu_->setStyle(style_.get());
  return true;
}

void cMenu::DestroyPopupMenu() {
  delete menu_;
  menu_ = nullptr;
  style_.reset();
}

bool cMenu::AppendItem(int32_t id, const QString& text) {
  if (menu_ == nullptr) return false;
  // The action's text is the item's, so that the style measures it; the style draws it.
  QAction* action = menu_->addAction(text);
  action->setData(id);
  // Stores the address of the caller's string. That string must stay alive and in place as long as
  // the item can be drawn. Changing it later changes the drawn text but not the measured width,
  // which comes from the action's own copy.
  action->setProperty("kpItemText",
                      QVariant::fromValue(reinterpret_cast<quintptr>(text.isEmpty() ? nullptr : &text)));
  return true;
}

// The item points at *text, which must therefore outlive the menu's use of it. When the size,
// pointer or destination is missing, the item is still added and the destination stays untouched.
bool cMenu::AppendTextItem(int32_t id, const kprt_text_argument& argument, QString* text) {
  if (argument.size != 0 && argument.pointer != nullptr && text != nullptr) {
    *text = ReadTextUnits(argument.size, argument.pointer);
    return AppendItem(id, *text);
  }
  static const QString kNoText;
  return AppendItem(id, kNoText);
}

// The first action with the id wins, so items that share an id are all drawn with the first one's
// text.
const QString* cMenu::ItemText(int32_t id) const {
  if (menu_ == nullptr) return nullptr;
  for (QAction* action : menu_->actions()) {
    if (action->data().toInt() == id) {
      return reinterpret_cast<const QString*>(action->property("kpItemText").value<quintptr>());
    }
  }
  return nullptr;
}

void cMenu::Track(cBaseWnd* owner_window, int32_t screen_x, int32_t screen_y) {
  if (menu_ == nullptr) return;
  // A QPointer, because it turns null if the owner's widget is destroyed during the nested loop
  // below.
  const QPointer<QWidget> owner = owner_window != nullptr ? owner_window->handle : nullptr;
  if (owner != nullptr && QGuiApplication::focusWindow() != owner->windowHandle()) {
    plat::Activate(owner);
    cZOrderManager::Instance().ExpectActivation(owner.data());
  }
  cZOrderManager::Instance().SetMenuOwner(owner.data());
  // Set only while the menu is open; it is what makes the style send its draw and measure messages
  // to the owner.
  tracking_owner_ = owner;
  // A nested loop: timers run and the owner may go while it lasts.
  QAction* chosen = plat::TrackMenu(menu_, QPoint(screen_x, screen_y));
  tracking_owner_ = nullptr;
  cZOrderManager::Instance().ClearMenuOwner();
  if (chosen == nullptr || owner == nullptr || FindWindow(owner.data()) == nullptr) return;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kCommand;
  // Only the low word carries the id, which leaves the notification code in the high word 0: an id
  // of 70000 would arrive as 4464.
  msg.wparam = chosen->data().toInt() & 0xffff;
  WindowProc(owner.data(), msg);
}

bool cMenu::DrawMenuItem(const cDrawItem& item) const {
  if (item.ctl_type != kOdtMenu || item.item_data == nullptr || item.painter == nullptr) {
    return false;
  }
  QPainter& painter = *item.painter;
  painter.save();
  // Fetched before the style's colours are read, since MenuFont() may refresh them.
  const QFont font = MenuFontOf();
  painter.setFont(font);
  cGuiStyle* style = cGuiStyle::Current();
  const QPalette palette = QApplication::palette();
  QColor text_colour = palette.color(QPalette::WindowText);
  QColor background = item.background.isValid() ? item.background : palette.color(QPalette::Window);
  // Selection is tested first, so a disabled item under the cursor takes the highlight colours,
  // not the grey.
  if (item.state & kOdsSelected) {
    text_colour = style != nullptr ? style->highlight_text_colour
                                   : palette.color(QPalette::HighlightedText);
    background = style != nullptr ? style->highlight_colour : palette.color(QPalette::Highlight);
  } else if (item.state & (kOdsGrayed | kOdsDisabled)) {
    text_colour = style != nullptr ? style->grey_text_colour
                                   : palette.color(QPalette::Disabled, QPalette::WindowText);
  }
  const QFontMetrics metrics(font);
  const QRect& r = item.rect;
  const int baseline = r.y() + 4 + metrics.ascent();
  const QString& text = *item.item_data;
  // The last backslash splits the text into a left part and a right-aligned one. With
  // "Save\Ctrl+S" the split is 4; in a rectangle at x 0 and 200 wide, a right part 40 wide starts
  // at 200 - 10 - 40 = 150.
  const qsizetype split = text.lastIndexOf(QLatin1Char('\\'));
  // The whole rectangle takes the background, then the text goes over it.
  painter.fillRect(r, background);
  painter.setPen(text_colour);
  painter.setClipRect(r);
  if (split >= 0) {
    painter.drawText(QPoint(r.x() + 10, baseline), text.left(split));
    const QString right = text.mid(split + 1);
    const int right_edge = r.x() + r.width() - 10;
    painter.drawText(QPoint(right_edge - metrics.horizontalAdvance(right), baseline), right);
  } else {
    painter.drawText(QPoint(r.x() + 10, baseline), text);
  }
  painter.restore();
  return true;
}

bool cMenu::MeasureMenuItem(cMeasureItem* item) const {
  if (item == nullptr || item->item_data == nullptr) return false;
  const QFontMetrics metrics(MenuFontOf());
  // The 20 is the 10 pixel margin on both sides, and the 8 below is 4 above and 4 under the text,
  // matching DrawMenuItem. The width includes the backslash, which is not drawn and so leaves a
  // gap between the two parts.
  item->item_width = metrics.horizontalAdvance(*item->item_data) + 20;
  item->item_height = metrics.height() + 8;
  return true;
}

// ---- cLayeredImage ------------------------------------------------------------------------------

bool cLayeredImage::FillFromBitmap(const cBitmap& bitmap, const cRect& r) {
  // A changed size drops the old picture first, so a failure below leaves none and Push answers
  // false. With the same size the image is reused.
  if (!image_.isNull() && (width_ != r.width || height_ != r.height)) {
    image_ = QImage();
    width_ = 0;
    height_ = 0;
  }
  if (image_.isNull()) {
    if (r.width <= 0 || r.height <= 0) return false;
    QImage made(r.width, r.height, QImage::Format_ARGB32_Premultiplied);
    if (made.isNull()) return false;
    image_ = made;
    width_ = r.width;
    height_ = r.height;
  }
  // A plain copy of the cut; what lies outside the bitmap is transparent.
  image_.fill(Qt::transparent);
  if (!bitmap.IsEmpty()) {
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode copies the pixels with their alpha instead of blending. For a bitmap 30 wide and
    // a cut at x 20 that is 20 wide, columns 0 to 9 are filled and 10 to 19 stay transparent.
    painter.drawImage(QPoint(0, 0), bitmap.Image(), QRect(r.x, r.y, r.width, r.height));
  }
  return true;
}

bool cLayeredImage::Push(const cWndObject& window) const {
  if (image_.isNull() || window.handle == nullptr) return false;
  // The picture goes out with the window object's stored x and y, so those must be current before
  // the call.
  return plat::SetLayeredImage(window.handle, image_, QPoint(window.x, window.y));
}

}  // namespace wnd
