// The site menu's title item and its icons.
#include "ui/title-item.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "wnd/wnd-controls.h"

// The icons live in the shell library; a static library needs its resources named once (from the
// global namespace, where the resource's functions are declared).
static void EnsureIconResources() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  Q_INIT_RESOURCE(title_icons);
}

namespace {

// Each entry is cut to its low byte, so 0x1FF counts as 255 and a negative value cannot spill into
// a neighbouring channel. qRgb makes the result opaque.
QRgb FromColours(const int32_t* colours) {
  return qRgb(colours[0] & 0xff, colours[1] & 0xff, colours[2] & 0xff);
}

// Without a primary screen the DPI is taken as 96, which gives a title font of 15 pixels.
double LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

// Checks the two-character mark, reads width and height, then takes the pixels in the form the
// mark announces. Bad or short input gives a null picture, never a partly filled one; bytes after
// the last pixel are ignored.
QImage ReadPbmPicture(const QByteArray& bytes) {
  const int size = static_cast<int>(bytes.size());
  int at = 0;
  // Skips white space and comments ("#" to the end of the line).
  const auto skip = [&] {
    while (at < size) {
      const char c = bytes[at];
      if (c == '#') {
        while (at < size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at;
      } else {
        return;
      }
    }
  };
  // A decimal number of up to five digits, or -1.
  const auto number = [&] {
    skip();
    int value = 0;
    int digits = 0;
    // The digit limit keeps a value at 99999 or less. With both sizes at that limit a raw picture
    // needs 12500 * 99999 bytes, which still fits an int in the length check below.
    while (at < size && bytes[at] >= '0' && bytes[at] <= '9' && digits < 5) {
      value = value * 10 + (bytes[at] - '0');
      ++at;
      ++digits;
    }
    return digits > 0 ? value : -1;
  };
  if (size < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4')) return QImage();
  const bool plain = bytes[1] == '1';
  at = 2;
  const int width = number();
  const int height = number();
  if (width <= 0 || height <= 0) return QImage();
  QImage picture(width, height, QImage::Format_Mono);
  if (picture.isNull()) return QImage();
  picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  if (plain) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // White space between plain pixels is optional: in "101" the skip moves nothing and three
        // pixels are read.
        skip();
        if (at == size || (bytes[at] != '0' && bytes[at] != '1')) return QImage();
        picture.setPixel(x, y, bytes[at++] == '1' ? 1 : 0);
      }
    }
    return picture;
  }
  // One white-space byte after the height, then the rows, eight pixels a byte, first pixel in the
  // high bit: the layout of a one-bit picture.
  const int row_bytes = (width + 7) / 8;
  if (at == size || size - (at + 1) < row_bytes * height) return QImage();
  ++at;
  for (int y = 0; y < height; ++y) {
    // Rows are copied one by one because QImage aligns its scan lines to four bytes: a row of 10
    // pixels takes 2 bytes in the file but 4 in the picture, so a single block copy would shift
    // the later rows.
    std::copy_n(bytes.constData() + at + y * row_bytes, row_bytes, picture.scanLine(y));
  }
  return picture;
}

// A point is 1/72 inch, so 96 DPI gives 11 * 96 / 72 = 14.67, rounded to 15, and 120 DPI gives
// 18.33, rounded to 18.
int32_t TitleFontPixelSize(double logical_dpi) {
  return static_cast<int32_t>(std::lround(11.0 * logical_dpi / 72.0));
}

// ---- cTitleIcon ---------------------------------------------------------------------------------

cTitleIcon::cTitleIcon(int32_t resource) : resource_id(resource) {
  EnsureIconResources();
  // The figures are PBM pictures, read here rather than through the toolkit's image readers, whose
  // first use looks through the image format plugins: the site menu's item is made while the
  // player builds its first picture.
  QFile file(QStringLiteral(":/title-icons/%1").arg(resource));
  // A resource that does not open and one that does not parse end alike: a null figure, with width
  // and height left at 0, so that Measure and Layout still work and Draw paints nothing.
  const QImage loaded = file.open(QIODevice::ReadOnly) ? ReadPbmPicture(file.readAll()) : QImage();
  if (!loaded.isNull()) {
    mono = loaded.convertToFormat(QImage::Format_Mono);
    width = mono.width();
    height = mono.height();
  }
}

void cTitleIcon::SetColours(QRgb foreground_colour, QRgb background_colour) {
  if (foreground_colour == foreground && background_colour == background) return;
  foreground = foreground_colour;
  background = background_colour;
  coloured_valid = false;
}

const QImage& cTitleIcon::Coloured() {
  // The result refers to the cached member, so its content changes when a later call remakes it
  // after SetColours.
  if (coloured_valid || mono.isNull()) return coloured;
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  // The valid flag stays false here, so the next draw tries again.
  if (picture.isNull()) {
    coloured = QImage();
    return coloured;
  }
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Tests the pixel's colour rather than its bit, so the result does not depend on which
      // colour table index is black.
      const bool black = qGray(mono.pixel(x, y)) < 128;
      // The alpha is forced to opaque, which also makes the value correct for a premultiplied
      // format.
      line[x] = (black ? foreground : background) | 0xff000000u;
    }
  }
  coloured = picture;
  coloured_valid = true;
  return coloured;
}

void cTitleIcon::Draw(QPainter& painter) {
  const QImage& picture = Coloured();
  if (picture.isNull()) return;
  // Centres on both axes: a figure 16 wide in a cell from 4 to 36 starts at (4 + 36 - 16) / 2 =
  // 12. Nothing is clipped, so a larger figure sticks out of the cell on both sides.
  painter.drawImage(QPoint((cell.left + cell.right - width) / 2, (cell.top + cell.bottom - height) / 2),
                    picture);
}

// ---- cSiteTitleItem -----------------------------------------------------------------------------

cSiteTitleItem::cSiteTitleItem() {
  const wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  font = style != nullptr ? style->menu_font : QFont(QString::fromLatin1(wnd::kFallbackFontFace));
  title_font = font;
  title_font.setPixelSize(TitleFontPixelSize(LogicalDpi()));
  // The menu font supplies the face and the title size replaces its own. This must come before
  // SetText, which measures with the font.
  font = title_font;
  SetText(text);
}

void cSiteTitleItem::SetText(const QString& address) {
  text = address;
  if (text.isEmpty()) {
    text_width = 0;
    text_height = 0;
    return;
  }
  const QSize size = QFontMetrics(font).size(Qt::TextSingleLine, text);
  text_width = size.width();
  text_height = size.height();
}

void cSiteTitleItem::SetUp(const cTitleSite& site_window) {
  if (site_window.site != site) {
    site = site_window.site;
    background_colour = FromColours(site_window.colors);
    text_colour = FromColours(site_window.colors + 3);
    // The icons take the same pair of colours as the text, and each drops its cached picture only
    // if the pair differs.
    for (cTitleIcon* icon : {&secure_icon, &adult_icon, &favourite_icon}) {
      icon->SetColours(text_colour, background_colour);
    }
    SetText(site_window.address);
    secure_icon.visible = site_window.secure;
    adult_icon.visible = site_window.adult;
  }
  favourite_icon.visible = site_window.favourite;
}

// The sums must match the steps in Layout. With three visible icons 16 wide and a text of 200, the
// width is 8 + 16 + 16 + 2 + 210 + 26 = 278; Layout then puts the text at 48 to 248 and the
// favourite icon at 258 to 274, leaving 4 at the right.
bool cSiteTitleItem::Measure(wnd::cMeasureItem* item) const {
  if (item == nullptr) return false;
  int32_t w = 8;
  if (adult_icon.visible) w += adult_icon.width;
  if (secure_icon.visible) w += secure_icon.width;
  if (adult_icon.visible && secure_icon.visible) w += 2;
  w += text_width + 10;
  if (favourite_icon.visible) w += favourite_icon.width + 10;
  int32_t h = text_height;
  for (const cTitleIcon* icon : {&adult_icon, &secure_icon, &favourite_icon}) {
    if (icon->visible) h = std::max(h, icon->height);
  }
  item->item_width = w;
  item->item_height = 8 + h;
  return true;
}

void cSiteTitleItem::Layout(const QRect& item) {
  const int32_t left = item.x();
  const int32_t top = item.y();
  // Calculated from the width because QRect::right() is one less than the excluded edge that cCell
  // holds.
  const int32_t right = item.x() + item.width();
  const int32_t bottom = item.y() + item.height();
  int32_t x = left + 4;
  bool placed = false;
  if (adult_icon.visible) {
    adult_icon.cell = {x, top + 4, x + adult_icon.width, bottom - 4};
    x += adult_icon.width;
    placed = true;
  }
  if (secure_icon.visible) {
    if (adult_icon.visible) x += 2;
    // Both edges lie 2 lower than those of the other cells, so this icon is centred 2 pixels below
    // them.
    secure_icon.cell = {x, top + 6, x + secure_icon.width, bottom - 2};
    x += secure_icon.width;
    placed = true;
  }
  if (placed) x += 10;
  text_cell = {x, top + 4, x + text_width, bottom - 4};
  if (favourite_icon.visible) {
    // Placed from the right edge, whatever the text's length; it stays clear of the text as long
    // as the item is at least as wide as Measure asked for.
    favourite_icon.cell = {right - 4 - favourite_icon.width, top + 4, right - 4, bottom - 4};
  }
}

bool cSiteTitleItem::Draw(const wnd::cDrawItem& item) {
  if (item.painter == nullptr) return false;
  QPainter& painter = *item.painter;
  // The cells follow the rectangle of this very draw, so they have to be set before an icon or the
  // text uses them.
  Layout(item.rect);
  painter.save();
  painter.fillRect(item.rect, QColor::fromRgb(background_colour));
  if (adult_icon.visible) adult_icon.Draw(painter);
  if (secure_icon.visible) secure_icon.Draw(painter);
  // Hiding the text leaves its room empty, since Measure and Layout do not look at this flag.
  if (text_visible && !text.isEmpty()) {
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(text_colour));
    painter.setBackgroundMode(Qt::TransparentMode);
    const int32_t y = (text_cell.top + text_cell.bottom - text_height) / 2;
    painter.drawText(QRect(text_cell.left, y, text_width, text_height),
                     Qt::TextSingleLine | Qt::TextDontClip, text);
  }
  if (favourite_icon.visible) favourite_icon.Draw(painter);
  painter.restore();
  return true;
}
