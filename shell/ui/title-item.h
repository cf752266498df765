// The first item of a site's context menu: the site's address in the site's colours, with the
// adult and secure icons before it and the favourite icon at the right edge. The icons are 1-bit
// figures (black on white) drawn in the item's text and background colours. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>

#include "wnd/wnd-dialog.h"

// Bitmap resources of the icons.
inline constexpr int32_t kAdultIconResource = 117;
inline constexpr int32_t kSecureIconResource = 122;
inline constexpr int32_t kFavouriteIconResource = 125;

// A cell {left, top, right, bottom}, right and bottom excluded.
struct cCell {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What the item shows of a site window.
struct cTitleSite {
  int32_t site = 0;
  // Background red, green, blue, foreground red, green, blue; the low byte of each counts.
  int32_t colors[6] = {};
  QString address;
  bool secure = false;
  bool adult = false;
  bool favourite = false;
};

// A PBM picture (plain "P1" or raw "P4", 1 for black) as a one-bit picture whose colour 0 is white
// and 1 black; null when the bytes are not one.
QImage ReadPbmPicture(const QByteArray& bytes);

class cTitleIcon {
 public:
  // Loads the figure of the resource; an unknown id leaves it without one.
  explicit cTitleIcon(int32_t resource);

  // The coloured figure is made again at the next draw when a colour changed.
  void SetColours(QRgb foreground_colour, QRgb background_colour);
  // The figure's black pixels in the foreground colour, its white ones in the background colour;
  // null without a figure.
  const QImage& Coloured();
  // The coloured figure centred in the cell.
  void Draw(QPainter& painter);

  int32_t resource_id;
  QImage mono;
  int32_t width = 0;
  int32_t height = 0;
  QRgb foreground = qRgb(0, 0, 0);
  QRgb background = qRgb(255, 255, 255);
  QImage coloured;
  bool coloured_valid = false;
  cCell cell;
  bool visible = false;
};

class cSiteTitleItem {
 public:
  cSiteTitleItem();

  // Takes the colours, the address and the adult and secure flags when the site is another one
  // than last time; the favourite flag every time.
  void SetUp(const cTitleSite& site_window);
  bool Measure(wnd::cMeasureItem* item) const;
  bool Draw(const wnd::cDrawItem& item);
  // Places the cells within the item's rectangle.
  void Layout(const QRect& item);
  // Sets the text and measures it with the present font.
  void SetText(const QString& address);

  int32_t site = 0;
  QRgb background_colour = qRgb(255, 255, 255);
  cTitleIcon secure_icon{kSecureIconResource};
  cTitleIcon adult_icon{kAdultIconResource};
  QString text;
  QRgb text_colour = qRgb(0, 0, 0);
  QFont font;
  int32_t text_width = 0;
  int32_t text_height = 0;
  cCell text_cell;
  bool text_visible = true;
  cTitleIcon favourite_icon{kFavouriteIconResource};
  QFont title_font;
};

// The title font's pixel size at a logical DPI: 11 points.
int32_t TitleFontPixelSize(double logical_dpi);
