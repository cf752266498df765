// Dialogs, layered windows and owner-drawn menus on the offscreen platform: the layered picture
// and its mask, the dialog's flags, owner and return onto its screen, and the menus' drawing,
// measure and tracking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "plat/plat-window.h"
#include "screens.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"
#include "wnd/wnd-layers.h"

namespace {

// A 40 × 30 picture: an opaque-ish ring with a transparent hole and transparent corners.
QImage RingPicture() {
  // The colours and the alpha change with x and y, so a picture that was shifted or cropped
  // wrongly could not compare equal. Alpha in the ring runs from 131 to 164, so it does not reach
  // 0 there.
  QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  for (int y = 2; y < 28; ++y) {
    for (int x = 3; x < 37; ++x) {
      const bool hole = x >= 12 && x < 28 && y >= 10 && y < 20;
      if (!hole) picture.setPixel(x, y, qPremultiply(qRgba(200, 30 + y, 60 + x, 128 + x)));
    }
  }
  return picture;
}

TEST(LayeredWindowTest, PictureMaskAndGeometry) {
  wnd::cIrregularWnd window;
  ASSERT_TRUE(window.Create());
  const Qt::WindowFlags flags = window.handle->windowFlags();
  // A window of its own, not a tool window that a window manager keeps above the pastille.
  EXPECT_EQ(window.handle->windowType(), Qt::Window);
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
  EXPECT_TRUE(window.handle->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(window.handle->testAttribute(Qt::WA_ShowWithoutActivating));

  const QImage picture = RingPicture();
  ASSERT_TRUE(plat::SetLayeredImage(window.handle, picture, QPoint(100, 50)));
  window.handle->show();
  EXPECT_EQ(window.handle->geometry(), QRect(100, 50, 40, 30));

  // Builds the mask the slow way, one pixel at a time, as an independent answer to compare with.
  // Any alpha above 0 belongs to the window.
  QRegion expected;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qAlpha(picture.pixel(x, y)) != 0) expected += QRect(x, y, 1, 1);
    }
  }
  // The same pixels, whatever rectangles each region is made of.
  EXPECT_TRUE((window.handle->mask() ^ expected).isEmpty());
  EXPECT_TRUE((plat::RegionFromAlpha(picture) ^ expected).isEmpty());
  // The ring falls into three bands: rows 2 to 9 at full width, rows 10 to 19 split by the hole,
  // and rows 20 to 27 at full width. That is 1 + 2 + 1 rectangles, so equal rows must have been
  // merged.
  EXPECT_EQ(window.handle->mask().rectCount(), 4);

  // Converted because images in different formats do not hold the same pixel data to compare.
  const QImage grabbed =
      window.handle->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(grabbed, picture);

  // Another size resizes; a wholly transparent picture hides the window.
  ASSERT_TRUE(plat::SetLayeredImage(window.handle, picture.copy(0, 0, 20, 10), QPoint(7, 8)));
  EXPECT_EQ(window.handle->geometry(), QRect(7, 8, 20, 10));
  EXPECT_TRUE(window.handle->isVisible());
  QImage clear(20, 10, QImage::Format_ARGB32_Premultiplied);
  clear.fill(Qt::transparent);
  ASSERT_TRUE(plat::SetLayeredImage(window.handle, clear, QPoint(7, 8)));
  EXPECT_FALSE(window.handle->isVisible());
  EXPECT_FALSE(plat::SetLayeredImage(nullptr, picture, QPoint()));
}

TEST(LayeredWindowTest, LayeredImageFillsAndPushes) {
  wnd::cBitmap bitmap;
  bitmap.Assign(RingPicture());
  wnd::cLayeredImage image;
  // The rectangle is x, y, width and height, the same four numbers as in QImage::copy.
  ASSERT_TRUE(image.FillFromBitmap(bitmap, cRect{10, 5, 20, 12}));
  EXPECT_EQ(image.Image(), RingPicture().copy(10, 5, 20, 12));
  ASSERT_TRUE(image.FillFromBitmap(bitmap, cRect{0, 0, 40, 30}));
  EXPECT_EQ(image.Width(), 40);
  // An empty area fails and also clears the picture held before, so an old picture cannot be
  // pushed by mistake. The push below fails for that reason.
  EXPECT_FALSE(image.FillFromBitmap(bitmap, cRect{0, 0, 0, 30}));
  EXPECT_TRUE(image.Image().isNull());

  wnd::cIrregularWnd window;
  ASSERT_TRUE(window.Create());
  EXPECT_FALSE(image.Push(window));
  ASSERT_TRUE(image.FillFromBitmap(bitmap, cRect{0, 0, 40, 30}));
  // The place on the screen comes from the window's x and y, and the size from the picture.
  window.x = 30;
  window.y = 40;
  ASSERT_TRUE(image.Push(window));
  EXPECT_EQ(window.handle->geometry(), QRect(30, 40, 40, 30));
}

// ---- Dialogs ------------------------------------------------------------------------------------

std::vector<cScreenDescription> fake_screens;
// Reads the global at each call, so a test changes the screens by editing the list and then
// calling Rebuild on the model.
std::vector<cScreenDescription> FakeScreens() { return fake_screens; }

cScreenDescription Described(int x, int y, int w, int h, bool primary) {
  cScreenDescription d;
  d.monitor = cRect{x, y, w, h};
  // The work area equals the whole monitor, so the positions below depend on the screen's edges
  // alone.
  d.work = d.monitor;
  d.primary = primary;
  return d;
}

// Serves as the owner in the dialog and menu tests, and keeps the ids of the commands it receives.
class cOwner : public wnd::cBaseWnd {
 public:
  cOwner() : cBaseWnd(nullptr, plat::WndKind::kLayered) {}
  bool OnCommand(int32_t id, intptr_t, intptr_t) override {
    commands.push_back(id);
    return true;
  }
  bool OnDrawItem(const void*) override {
    ++draws;
    return false;
  }
  std::vector<int32_t> commands;
  int draws = 0;
};

TEST(DialogTest, FlagsAndOwner) {
  cOwner pastille;
  ASSERT_TRUE(pastille.Create());
  wnd::SetPastilleWindow(&pastille);
  wnd::cDialogWnd dialog;
  // Withdrawn before Create, so the dialog must have taken its owner in the constructor.
  wnd::SetPastilleWindow(nullptr);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.owner, &pastille);
  const Qt::WindowFlags flags = dialog.handle->windowFlags();
  for (Qt::WindowType flag : {Qt::Dialog, Qt::WindowTitleHint, Qt::WindowCloseButtonHint,
                              Qt::CustomizeWindowHint, Qt::WindowStaysOnTopHint}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  // The owner is not the Qt parent. The tie exists between the native windows, as the transient
  // parent.
  EXPECT_EQ(dialog.handle->parentWidget(), nullptr);
  ASSERT_NE(dialog.handle->windowHandle(), nullptr);
  EXPECT_EQ(dialog.handle->windowHandle()->transientParent(), pastille.handle->windowHandle());
}

// A dialog keeps the inside size of each layout as its least and largest size, where it stands; a
// top-level window of another kind keeps any size.
TEST(DialogTest, EachLayoutFixesTheInsideSizeOfADialogOnly) {
  wnd::cDialogWnd dialog;
  wnd::cBaseWnd other;
  ASSERT_TRUE(dialog.Create() && other.Create());
  // Holds when the outer frame is where it was asked to be and the least and largest sizes both
  // equal the inside size, which leaves the user nothing to resize.
  const auto fixed_at = [](const wnd::cBaseWnd& window, const QRect& frame) {
    const QSize inside = plat::ClientRect(window.handle).size();
    return plat::FrameRect(window.handle) == frame && window.handle->minimumSize() == inside &&
           window.handle->maximumSize() == inside;
  };
  dialog.SetRect(100, 120, 200, 130);
  EXPECT_TRUE(fixed_at(dialog, QRect(100, 120, 200, 130)));
  dialog.Show(wnd::kShow);
  // Grows a dialog that is already shown. The size fixed by the first layout must give way, or its
  // maximum would hold the dialog at the old size.
  dialog.SetRect(dialog.x, dialog.y, 300, 180);
  EXPECT_TRUE(fixed_at(dialog, QRect(100, 120, 300, 180)));
  other.SetRect(100, 120, 200, 130);
  EXPECT_EQ(plat::FrameRect(other.handle), QRect(100, 120, 200, 130));
  // These are Qt's defaults, which shows that no limits were set on the other kind of window.
  EXPECT_EQ(other.handle->minimumSize(), QSize(0, 0));
  EXPECT_EQ(other.handle->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST(DialogTest, ScreenChangeMovesTheDialogBackInside) {
  // The second screen spans x from 800 to 1800, and the dialog placed at 1500 with a width of 200
  // ends at 1700, well inside it.
  fake_screens = {Described(0, 0, 800, 600, true), Described(800, 0, 1000, 700, false)};
  cScreenModel::SetSource(&FakeScreens);
  cScreenModel& model = cScreenModel::Instance();
  model.Rebuild();

  wnd::cDialogWnd dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.SetRect(1500, 100, 200, 150);
  dialog.Show(wnd::kShow);
  ASSERT_EQ(plat::FrameRect(dialog.handle), QRect(1500, 100, 200, 150));

  // The second screen shrinks: its inner area now ends at 1670, 30 pixels left of the dialog's
  // right edge.
  fake_screens[1] = Described(800, 0, 880, 700, false);
  model.Rebuild();
  QEvent changed(static_cast<QEvent::Type>(plat::kScreensChangedEvent));
  QCoreApplication::sendEvent(dialog.handle, &changed);
  EXPECT_EQ(plat::FrameRect(dialog.handle), QRect(1470, 100, 200, 150));

  // The window manager framed it after its show: the frame as it stands moves inside, 30 pixels
  // left again, and the client keeps its size.
  static const QMargins kFrame(5, 29, 5, 5);
  plat::SetFrameMarginsSeam(&kFrame);
  const QRect client = plat::ClientRect(dialog.handle);
  const QRect frame = plat::FrameRect(dialog.handle);
  // With the frame's right edge at R, the screen is made to end at R - 20. The inner area stops 10
  // pixels earlier, at R - 30, so the frame has to move left by 30.
  fake_screens[1] = Described(800, 0, frame.x() + frame.width() - 30 + 10 - 800, 700, false);
  model.Rebuild();
  QCoreApplication::sendEvent(dialog.handle, &changed);
  EXPECT_EQ(plat::FrameRect(dialog.handle), frame.translated(-30, 0));
  EXPECT_EQ(plat::ClientRect(dialog.handle), client.translated(-30, 0));
  plat::SetFrameMarginsSeam(nullptr);

  // Hidden, it stays where it is.
  dialog.Hide();
  const int32_t hidden_at = dialog.x;
  fake_screens[1] = Described(800, 0, 850, 700, false);
  model.Rebuild();
  dialog.OnScreensChanged();
  EXPECT_EQ(dialog.x, hidden_at);

  // The screen model is shared by the whole process, so the real source is put back and read again
  // for the tests that follow.
  cScreenModel::SetSource(nullptr);
  model.Rebuild();
}

// ---- Menus --------------------------------------------------------------------------------------

class cTestMenu : public wnd::cMenu {
 public:
  // The popup is made here, so Handle can be used at once. A plain cMenu has none until
  // CreatePopupMenu is called.
  cTestMenu() { CreatePopupMenu(); }
};

// Draws one item of the menu into a picture through the menu's style.
QImage DrawItem(cTestMenu& menu, const QString& text, QStyle::State state) {
  QImage picture(200, 30, QImage::Format_ARGB32_Premultiplied);
  // White is neither the fill nor the highlight the tests expect, so a part of the item that the
  // style left unpainted would show up in the comparison.
  picture.fill(Qt::white);
  QStyleOptionMenuItem option;
  option.rect = QRect(0, 0, 200, 30);
  option.text = text;
  option.state = state;
  option.menuItemType = QStyleOptionMenuItem::Normal;
  // An unusual green proves that the background is taken from the option's palette and not from
  // the application's.
  option.palette.setColor(QPalette::Window, QColor(0, 255, 0));
  QPainter painter(&picture);
  menu.Handle()->style()->drawControl(QStyle::CE_MenuItem, &option, &painter, nullptr);
  return picture;
}

// The picture of the texts drawn as the menu draws them: left at 10, right-aligned 10 from 200.
QImage Expected(const QString& left, const QString& right, QColor fill, QColor pen) {
  QImage picture(200, 30, QImage::Format_ARGB32_Premultiplied);
  picture.fill(fill);
  QPainter painter(&picture);
  // Uses the current style without a check, so the calling test must keep a cGuiStyle alive.
  const QFont font = wnd::cGuiStyle::Current()->MenuFont();
  painter.setFont(font);
  painter.setPen(pen);
  const QFontMetrics metrics(font);
  // drawText places the baseline, not the top, so the ascent is added to the 4 pixels of space
  // above the text.
  const int baseline = 4 + metrics.ascent();
  painter.drawText(QPoint(10, baseline), left);
  if (!right.isEmpty()) {
    // Starts so far left that the text ends at 190: one that is 50 wide starts at 140.
    painter.drawText(QPoint(190 - metrics.horizontalAdvance(right), baseline), right);
  }
  return picture;
}

TEST(MenuTest, ItemsAreDrawnAndMeasured) {
  wnd::cGuiStyle style;
  cTestMenu menu;
  const QColor menu_background(0, 255, 0);
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  const QStyle::State enabled = QStyle::State_Enabled;
  struct Case {
    QString text;
    QStyle::State state;
    QString left;
    QString right;
    QColor fill;
    // The last backslash separates the label from the shortcut, so "A\B\Ctrl+B" keeps "A\B" on the
    // left. A selected item takes the highlight colours, and one without State_Enabled takes the
    // grey pen on the normal background.
    QColor pen;
  } cases[] = {
      {"Open", enabled, "Open", "", menu_background, text},
      {"Close\\Ctrl+W", enabled, "Close", "Ctrl+W", menu_background, text},
      {"A\\B\\Ctrl+B", enabled, "A\\B", "Ctrl+B", menu_background, text},
      {"Open", enabled | QStyle::State_Selected, "Open", "", style.highlight_colour,
       style.highlight_text_colour},
      {"Open", QStyle::State_None, "Open", "", menu_background, style.grey_text_colour},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawItem(menu, c.text, c.state), Expected(c.left, c.right, c.fill, c.pen))
        << c.text.toStdString();
  }

  const QFontMetrics metrics(style.MenuFont());
  QStyleOptionMenuItem option;
  option.text = "Close\\Ctrl+W";
  option.menuItemType = QStyleOptionMenuItem::Normal;
  // The width is that of the whole string, backslash included, plus 10 pixels on either side. The
  // height is one line plus 4 above and 4 below.
  EXPECT_EQ(menu.Handle()->style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(), nullptr),
            QSize(metrics.horizontalAdvance("Close\\Ctrl+W") + 20, metrics.height() + 8));
  wnd::cMeasureItem empty;
  EXPECT_FALSE(menu.MeasureMenuItem(&empty));
  wnd::cDrawItem no_text;
  EXPECT_FALSE(menu.DrawMenuItem(no_text));
}

cOwner* g_owner_to_delete = nullptr;
plat::Handle g_owner_seen = nullptr;
int g_choice = 0;

// Stands in for the menu's loop. It notes the owner known at that moment, deletes the owner if a
// test asked for it, and returns the action at g_choice, or null when there is none, as if the
// menu had been dismissed.
QAction* ChooseSecond(QMenu* menu, const QPoint&) {
  g_owner_seen = wnd::cZOrderManager::Instance().MenuOwner();
  if (g_owner_to_delete != nullptr) {
    delete g_owner_to_delete;
    g_owner_to_delete = nullptr;
  }
  return g_choice < menu->actions().size() ? menu->actions().at(g_choice) : nullptr;
}

TEST(MenuTest, TrackReachesTheOwnerWhileItLives) {
  plat::SetTrackMenuSeam(&ChooseSecond);
  // ItemText later returns the addresses of these very strings, so the menu keeps pointers to them
  // and they must outlive it. They are declared before the menu for that reason.
  const QString first = "First";
  const QString second = "Second\\Key";
  QString read;
  cTestMenu menu;
  ASSERT_TRUE(menu.AppendItem(5, first));
  ASSERT_TRUE(menu.AppendItem(7, second));
  const char16_t units[] = u"Third";
  // The first number is a length in bytes: 10 bytes are the five UTF-16 units of "Third". The text
  // is written to read, and the item points there.
  ASSERT_TRUE(menu.AppendTextItem(9, kprt_text_argument{10, units}, &read));
  // With no text the item is still appended, but it has none to give, and read keeps "Third" from
  // the call before.
  ASSERT_TRUE(menu.AppendTextItem(11, kprt_text_argument{0, nullptr}, &read));
  EXPECT_EQ(read, "Third");
  EXPECT_EQ(menu.ItemText(7), &second);
  EXPECT_EQ(menu.ItemText(9), &read);
  EXPECT_EQ(menu.ItemText(11), nullptr);

  cOwner owner;
  ASSERT_TRUE(owner.Create());
  g_choice = 1;
  menu.Track(&owner, 10, 10);
  EXPECT_EQ(g_owner_seen, owner.handle);
  // The owner is known to the manager only while the menu is being tracked.
  EXPECT_EQ(wnd::cZOrderManager::Instance().MenuOwner(), nullptr);
  EXPECT_EQ(owner.commands, std::vector<int32_t>{7});

  // An owner that goes during the loop hears nothing.
  auto* doomed = new cOwner();
  ASSERT_TRUE(doomed->Create());
  g_owner_to_delete = doomed;
  menu.Track(doomed, 10, 10);
  // Shows that the seam ran and deleted the owner, so the case was really met.
  EXPECT_EQ(g_owner_to_delete, nullptr);

  // Nothing chosen: no command.
  g_choice = 99;
  menu.Track(&owner, 10, 10);
  EXPECT_EQ(owner.commands, std::vector<int32_t>{7});
  plat::SetTrackMenuSeam(nullptr);

  cTestMenu empty;
  // No popup was created for this menu. Tracking it must do nothing, and appending to it reports
  // failure.
  wnd::cMenu none;
  none.Track(&owner, 0, 0);
  EXPECT_FALSE(none.AppendItem(1, first));
}

}  // namespace
