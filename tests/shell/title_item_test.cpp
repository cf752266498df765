// The site menu's title item: its icons in the site's colours, the set-up rules, the measure and
// the layout of the cells, and a drawn item for a person to look at.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "ui/title-item.h"

namespace {

// The first three colour values are the red, green and blue of the background, the last three
// those of the text. The handle decides whether SetUp sees the same site or another one.
cTitleSite Site(int32_t handle, bool secure, bool adult, bool favourite) {
  cTitleSite site;
  site.site = handle;
  const int32_t colours[6] = {0x1f0, 0xf0, 0xe0, 0x20, 0x30, 0x90};  // only the low bytes count
  std::copy(colours, colours + 6, site.colors);
  site.address = QStringLiteral("kestrin.example/home");
  site.secure = secure;
  site.adult = adult;
  site.favourite = favourite;
  return site;
}

TEST(TitleItemTest, IconsTakeTheTextAndBackgroundColours) {
  const struct {
    int32_t id, width, height;
  } sizes[] = {{117, 16, 19}, {122, 16, 17}, {125, 16, 16}};
  for (const auto& s : sizes) {
    cTitleIcon icon(s.id);
    ASSERT_FALSE(icon.mono.isNull()) << s.id;
    EXPECT_EQ(icon.width, s.width);
    EXPECT_EQ(icon.height, s.height);
    icon.SetColours(qRgb(200, 0, 0), qRgb(250, 250, 200));
    // A reference into the icon, so the pixels have to be compared before the colours are changed
    // below.
    const QImage& coloured = icon.Coloured();
    int foreground = 0;
    int background = 0;
    for (int y = 0; y < icon.height; ++y) {
      for (int x = 0; x < icon.width; ++x) {
        // Dark pixels of the one-bit picture take the first colour given to SetColours, light ones
        // the second.
        const bool black = qGray(icon.mono.pixel(x, y)) < 128;
        const QRgb pixel = coloured.pixel(x, y);
        EXPECT_EQ(pixel, black ? qRgb(200, 0, 0) : qRgb(250, 250, 200)) << s.id << " " << x << "," << y;
        (black ? foreground : background) += 1;
      }
    }
    // Without these counts a blank or solid icon would also pass the pixel comparison.
    EXPECT_GT(foreground, 20) << s.id;
    EXPECT_GT(background, 20) << s.id;
    // A change of colour makes the figure again.
    icon.SetColours(qRgb(0, 0, 255), qRgb(250, 250, 200));
    EXPECT_FALSE(icon.coloured_valid);
  }
  cTitleIcon heart(kFavouriteIconResource);
  heart.SetColours(qRgb(1, 2, 3), qRgb(4, 5, 6));
  EXPECT_EQ(heart.Coloured().pixel(8, 5), qRgb(1, 2, 3));
  EXPECT_EQ(heart.Coloured().pixel(0, 0), qRgb(4, 5, 6));
}

// The icons read as the toolkit's own reader reads them; other pictures and damaged ones.
TEST(TitleItemTest, PbmPictures) {
  // Each icon is checked pixel by pixel against Qt's own PBM reader. pixel() returns colours and
  // not palette indices, so the order of the two palette entries does not matter.
  for (int32_t id : {117, 122, 125}) {
    cTitleIcon icon(id);
    QFile file(QStringLiteral(":/title-icons/%1").arg(id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
    const QImage reference =
        QImage::fromData(file.readAll(), "PBM").convertToFormat(QImage::Format_Mono);
    ASSERT_FALSE(reference.isNull()) << id;
    ASSERT_EQ(icon.mono.size(), reference.size()) << id;
    for (int y = 0; y < reference.height(); ++y) {
      for (int x = 0; x < reference.width(); ++x) {
        EXPECT_EQ(icon.mono.pixel(x, y), reference.pixel(x, y)) << id << " " << x << "," << y;
      }
    }
  }
  const struct {
    // Binary data that ends in a zero byte needs an explicit length, since a QByteArray made from
    // a plain literal stops at the first zero. In P4 pictures every row fills whole bytes: 9 or 10
    // pixels take two.
    QByteArray bytes;
    const char* rows;  // "#" black, "." white; empty: refused
  } cases[] = {
      {"P1\n# two by two\n2 2\n1 0\n01", "#.|.#"},
      {"P1 3 1 101", "#.#"},
      {QByteArray("P4\n10 2\n\xC0\x40\x01\x80", 12), "##.......#|.......##."},
      {QByteArray("P4 9 1 \x80\x00", 9), "#........"},
      {"P4 9 2 \x80\x00", ""},   // too few bytes
      {"P1 2 2 1 0 1", ""},        // too few pixels
      {"P1 2 1 1 2", ""},          // not a pixel
      {"P2 1 1 1", ""},            // another kind of picture
      {"P1 0 1", ""},
      {"P1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const QImage picture = ReadPbmPicture(c.bytes);
    // A refused picture has no height, so the loops add nothing and rows stays empty, matching the
    // empty string in the table.
    QString rows;
    for (int y = 0; y < picture.height(); ++y) {
      if (y > 0) rows += QLatin1Char('|');
      for (int x = 0; x < picture.width(); ++x) {
        rows += QLatin1Char(qGray(picture.pixel(x, y)) < 128 ? '#' : '.');
      }
    }
    EXPECT_EQ(rows.toStdString(), c.rows) << c.bytes.toStdString();
  }
}

TEST(TitleItemTest, SetUpTakesSiteFlagsOnlyForAnotherSite) {
  cSiteTitleItem item;
  EXPECT_EQ(item.title_font.pixelSize(), TitleFontPixelSize(96.0));
  EXPECT_EQ(TitleFontPixelSize(96.0), 15);
  EXPECT_EQ(TitleFontPixelSize(144.0), 22);
  // A new item holds no site yet, so this first call takes all the flags.
  item.SetUp(Site(7, true, false, false));
  // The red value was given as 0x1f0 and must arrive as 0xf0, without spilling into the other
  // channels.
  EXPECT_EQ(item.background_colour, qRgb(0xf0, 0xf0, 0xe0));
  EXPECT_EQ(item.text_colour, qRgb(0x20, 0x30, 0x90));
  EXPECT_EQ(item.favourite_icon.foreground, item.text_colour);
  EXPECT_TRUE(item.secure_icon.visible);
  EXPECT_GT(item.text_width, 0);
  // The same site again: the adult and secure icons stay, the favourite follows.
  item.SetUp(Site(7, false, true, true));
  EXPECT_TRUE(item.secure_icon.visible);
  EXPECT_FALSE(item.adult_icon.visible);
  EXPECT_TRUE(item.favourite_icon.visible);
  // Another handle, so this time all three flags are taken, including those ignored in the call
  // before.
  item.SetUp(Site(8, false, true, false));
  EXPECT_FALSE(item.secure_icon.visible);
  EXPECT_TRUE(item.adult_icon.visible);
  EXPECT_FALSE(item.favourite_icon.visible);
}

TEST(TitleItemTest, MeasureAndLayout) {
  struct Case {
    bool secure, adult, favourite;
    int32_t extra_width;   // width beyond the text's
    int32_t icon_height;   // the tallest visible icon
    int32_t text_left;     // from the item's left
  };
  // The fixed 18 are margins of 4 on both sides and the gap of 10 between left icons and text; the
  // gap is counted even without such icons. A left icon adds 16, a second one 2 more for the space
  // between them, and the favourite 16 plus its own gap of 10. With all three, 48 pixels lie left
  // of the text and 30 right of it, together the 78 of the last case.
  const Case cases[] = {
      {false, false, false, 18, 0, 4},
      {false, false, true, 18 + 26, 16, 4},
      {true, false, false, 18 + 16, 17, 4 + 16 + 10},
      {false, true, false, 18 + 16, 19, 4 + 16 + 10},
      {true, true, true, 18 + 16 + 16 + 2 + 26, 19, 4 + 16 + 2 + 16 + 10},
  };
  const QRect rect(100, 50, 400, 30);
  for (const Case& c : cases) {
    cSiteTitleItem item;
    item.SetUp(Site(3, c.secure, c.adult, c.favourite));
    wnd::cMeasureItem measure;
    ASSERT_TRUE(item.Measure(&measure));
    EXPECT_EQ(measure.item_width, item.text_width + c.extra_width) << c.extra_width;
    // The 8 are the margins of 4 above and below; the taller of icon and text decides the rest.
    EXPECT_EQ(measure.item_height, 8 + std::max(c.icon_height, item.text_height));
    item.Layout(rect);
    EXPECT_EQ(item.text_cell.left, 100 + c.text_left) << c.text_left;
    // The item spans 50 to 80 vertically, so margins of 4 leave 54 to 76 for the text.
    EXPECT_EQ(item.text_cell.top, 54);
    EXPECT_EQ(item.text_cell.bottom, 76);
    if (c.adult) {
      // The adult icon comes first from the left, so its place is the same with or without the
      // secure icon.
      EXPECT_EQ(item.adult_icon.cell.left, 104);
    }
    if (c.secure) {
      // The secure icon's cell sits 2 pixels lower than the text's, at both top and bottom.
      EXPECT_EQ(item.secure_icon.cell.top, 56);
      EXPECT_EQ(item.secure_icon.cell.bottom, 78);
    }
    if (c.favourite) {
      // The favourite is placed from the item's right edge at 500, not after the text, so spare
      // width falls between the two.
      EXPECT_EQ(item.favourite_icon.cell.left, 500 - 4 - 16);
      EXPECT_EQ(item.favourite_icon.cell.right, 496);
    }
  }
  // Before SetUp there is no text, and both measures must be zero.
  cSiteTitleItem empty;
  EXPECT_EQ(empty.text_width, 0);
  EXPECT_EQ(empty.text_height, 0);
}

// Text then heart; person, padlock then text: drawn for a person to look at.
TEST(TitleItemTest, DrawsTheItems) {
  QImage sheet(360, 80, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(qRgb(255, 255, 255));
  QPainter painter(&sheet);
  const cTitleSite sites[] = {Site(1, false, false, true), Site(2, true, true, false)};
  int top = 4;
  for (const cTitleSite& site : sites) {
    cSiteTitleItem item;
    item.SetUp(site);
    wnd::cMeasureItem measure;
    // Measured before drawing, because the height sets both this item's rectangle and the top of
    // the next one.
    item.Measure(&measure);
    wnd::cDrawItem draw;
    draw.painter = &painter;
    draw.rect = QRect(4, top, std::max(measure.item_width, 300), measure.item_height);
    ASSERT_TRUE(item.Draw(draw));
    // One pixel in from the corner lies within the margin of 4, where neither text nor icon can
    // cover the background.
    EXPECT_EQ(sheet.pixel(5, top + 1), item.background_colour);
    top += measure.item_height + 6;
  }
  painter.end();
  EXPECT_TRUE(sheet.save("site-title-item.png"));
}

}  // namespace
