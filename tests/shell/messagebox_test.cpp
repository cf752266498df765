// The message box on the offscreen platform: its size from the text's measures, the wrap at 580
// pixels, its place at the cursor, and OK destroying the window while the object stays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "messagebox.h"
#include "plat/plat-window.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

namespace {

// The cursor seam is given a plain function, so the point it returns lives in a global. Each test
// sets it before Open, which places the box.
QPoint g_cursor;
QPoint Cursor() { return g_cursor; }

// The box's own measures are compared with these, so the flags decide the expected sizes: an
// ampersand marks a mnemonic and is not measured as a character, and tabs are expanded.
constexpr int kMeasure = Qt::TextShowMnemonic | Qt::TextExpandTabs;

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { plat::SetCursorSeam(&Cursor); }
  void TearDown() override { plat::SetCursorSeam(nullptr); }
  wnd::cGuiStyle style;
};

TEST_F(MessageBoxTest, NoMailerTextGivesACentredButton) {
  g_cursor = QPoint(500, 400);
  cMessageBox box;
  const QString text = "No mailer available for this device.";
  ASSERT_TRUE(box.Open(text));
  const QFontMetrics metrics(style.gui_font);
  const QSize measured = metrics.boundingRect(QRect(), kMeasure, text).size();
  const QSize ok = metrics.boundingRect(QRect(), kMeasure, "OK").size();
  // Thirty pixels on each side of the text, but never under 240: a text 100 wide gives 240, one
  // 300 wide gives 360.
  const int client_width = std::max(240, measured.width() + 60);
  // The text starts at 10 and the button at the text's height plus 35, which leaves 25 pixels
  // between them. The button is 10 higher than its label, with 10 more below it.
  const int client_height = measured.height() + 35 + ok.height() + 10 + 10;
  EXPECT_EQ(plat::ClientRect(box.handle).size(), QSize(client_width, client_height));
  EXPECT_EQ(box.handle->windowTitle(), "Kestrin Player");
  EXPECT_EQ(box.TextCtrl().handle->geometry(), QRect(30, 10, measured.width(), measured.height()));
  // Centred by the window's outer width.
  const QRect frame = plat::FrameRect(box.handle);
  // The 160 is the 100 of the button plus 30 on each side, so the button ends up centred: a frame
  // 240 wide puts it at 70.
  EXPECT_EQ(box.Button().handle->geometry(),
            QRect((frame.width() - 160) / 2 + 30, measured.height() + 35, 100, ok.height() + 10));
  EXPECT_EQ(qobject_cast<QPushButton*>(box.Button().handle)->text(), "OK");
  EXPECT_EQ(qobject_cast<QLabel*>(box.TextCtrl().handle)->text(), text);
  EXPECT_EQ(box.TextCtrl().handle->font(), style.gui_font);
  EXPECT_EQ(wnd::cZOrderManager::Instance().LayerOf(box.handle), wnd::kLayerDialogs);
  EXPECT_TRUE(box.IsVisible());
  // At the cursor: half the width to its left, three quarters of the height above it.
  EXPECT_EQ(frame.size() - plat::ClientRect(box.handle).size() + QSize(client_width, client_height),
            frame.size());
  // A frame of 300 by 100 would land at 350, 325.
  EXPECT_EQ(plat::FrameRect(box.handle).topLeft(),
            QPoint(500 - frame.width() / 2, 400 - static_cast<int>(frame.height() * 0.75)));
}

TEST_F(MessageBoxTest, LongTextWrapsAt580) {
  g_cursor = QPoint(0, 0);
  QString text;
  for (int i = 0; i < 40; ++i) text += "wrapping words ";
  cMessageBox box;
  ASSERT_TRUE(box.Open(text));
  const QFontMetrics metrics(style.gui_font);
  // The height of 0 does not limit the result: only the width makes the text wrap, and the
  // rectangle grows downwards as needed.
  const QSize wrapped =
      metrics.boundingRect(QRect(0, 0, 580, 0), kMeasure | Qt::TextWordWrap, text).size();
  ASSERT_LE(wrapped.width(), 580);
  EXPECT_GT(wrapped.height(), metrics.height());
  EXPECT_EQ(box.TextCtrl().handle->size(), wrapped);
  // The text is at most 580 wide, so the client area ends at 580 + 60 = 640.
  EXPECT_EQ(plat::ClientRect(box.handle).width(), std::min(640, std::max(240, wrapped.width() + 60)));
  // Near the top-left corner the box goes to 0, 0.
  EXPECT_EQ(plat::FrameRect(box.handle).topLeft(), QPoint(0, 0));
}

TEST_F(MessageBoxTest, OkDestroysTheWindowAndTheObjectStays) {
  g_cursor = QPoint(300, 300);
  cMessageBox box;
  ASSERT_TRUE(box.Open("Text"));
  // A QPointer turns null when its widget is destroyed, which shows that the window is really gone
  // and not merely hidden.
  QPointer<QWidget> window = box.handle;
  // This command is answered with false and leaves the window in place; the click below still
  // needs its button.
  EXPECT_FALSE(box.OnCommand(1, 1, 0));
  QTest::mouseClick(box.Button().handle, Qt::LeftButton);
  QCoreApplication::sendPostedEvents();
  // No event loop is running here, so a deferred delete is carried out only when it is asked for
  // by its type.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(box.handle, nullptr);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(box.Text(), "Text");
  EXPECT_EQ(wnd::FindWindow(window.data()), nullptr);
}

}  // namespace
