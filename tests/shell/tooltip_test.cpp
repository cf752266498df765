// The tool tip on the offscreen platform: its window, its place below the cursor with the cursor
// height the GUI style measured, the same picture twice, and hiding without a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "plat/plat-window.h"
#include "tooltip.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

namespace {

// The cursor position the tool tip is given; tests set it before calling Show. Cursor is a plain
// function so that it can be installed as the platform's cursor source.
QPoint g_cursor;
QPoint Cursor() { return g_cursor; }

wnd::cBitmap Picture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // fill stores the value as it is, so the translucent colour has to be premultiplied first to
  // suit the image's format.
  image.fill(qPremultiply(qRgba(10, 20, 30, 200)));
  wnd::cBitmap bitmap;
  bitmap.Assign(image);
  return bitmap;
}

class ToolTipTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::SetCursorSeam(&Cursor);
    // A fixed height in place of the measured one, so that the expected positions do not depend on
    // the platform's cursor.
    style.cursor_height = 19;
  }
  void TearDown() override { plat::SetCursorSeam(nullptr); }
  wnd::cGuiStyle style;
};

// The constructor creates the window but does not show it; both the window's own state and the
// visible flag must say so.
TEST_F(ToolTipTest, WindowExistsFromConstruction) {
  cUIToolTip tip(nullptr);
  ASSERT_NE(tip.handle, nullptr);
  EXPECT_FALSE(tip.IsVisible());
  EXPECT_FALSE(tip.visible);
  const Qt::WindowFlags flags = tip.handle->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::ToolTip));
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  for (Qt::WidgetAttribute attribute : {Qt::WA_TranslucentBackground, Qt::WA_ShowWithoutActivating,
                                        Qt::WA_TransparentForMouseEvents}) {
    EXPECT_TRUE(tip.handle->testAttribute(attribute)) << attribute;
  }
  EXPECT_EQ(wnd::cZOrderManager::Instance().LayerOf(tip.handle), wnd::kLayerDialogs);
}

TEST_F(ToolTipTest, ShownBelowTheCursorAndMovedWithTheSamePicture) {
  cUIToolTip tip(nullptr);
  const wnd::cBitmap picture = Picture(60, 20);
  g_cursor = QPoint(500, 300);
  tip.Show(&picture, true);
  EXPECT_TRUE(tip.visible);
  EXPECT_TRUE(tip.IsVisible());
  // The top is the cursor's 300 plus its height of 19 and a gap of 8, which makes 327.
  EXPECT_EQ(tip.handle->geometry(), QRect(500, 327, 60, 20));
  EXPECT_EQ(tip.handle->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            picture.Image());

  g_cursor = QPoint(40, 50);
  tip.Show(&picture, true);
  EXPECT_EQ(tip.handle->geometry(), QRect(40, 77, 60, 20));

  // Follow takes the point it is given and not g_cursor, and applies the same offset of 27.
  tip.Follow(QPoint(100, 100));
  EXPECT_EQ(tip.handle->geometry(), QRect(100, 127, 60, 20));

  // Another picture resizes.
  const wnd::cBitmap larger = Picture(80, 30);
  tip.Show(&larger, true);
  EXPECT_EQ(tip.handle->size(), QSize(80, 30));
}

TEST_F(ToolTipTest, HiddenWithoutAPictureOrWhenNotVisible) {
  cUIToolTip tip(nullptr);
  const wnd::cBitmap picture = Picture(10, 10);
  g_cursor = QPoint(5, 5);
  tip.Show(&picture, true);
  ASSERT_TRUE(tip.IsVisible());
  tip.Show(&picture, false);
  EXPECT_FALSE(tip.IsVisible());
  EXPECT_FALSE(tip.visible);

  // Shown again so that the null picture, too, has a visible window to hide, even though the
  // second argument asks for showing.
  tip.Show(&picture, true);
  ASSERT_TRUE(tip.IsVisible());
  tip.Show(nullptr, true);
  EXPECT_FALSE(tip.IsVisible());
  EXPECT_FALSE(tip.visible);
}

}  // namespace
