// Layered windows (a per-pixel-alpha picture with its outline as the window's mask) and the
// popup menus' loop.
#include <QFile>
#include <QMenu>
#include <QRect>
#include <vector>

#include "plat/plat-window.h"

namespace plat {

namespace {

TrackMenuFunction g_track_menu_seam = nullptr;

// The runs [first, last) of non-zero alpha of one row of a premultiplied picture, as pairs.
void RowRuns(const QImage& picture, int row, std::vector<int>* runs) {
  runs->clear();
  const auto* pixels = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
  const int width = picture.width();
  int column = 0;
  while (column < width) {
    while (column < width && qAlpha(pixels[column]) == 0) ++column;
    if (column == width) break;
    const int first = column;
    while (column < width && qAlpha(pixels[column]) != 0) ++column;
    runs->push_back(first);
    runs->push_back(column);
  }
}

}  // namespace

QRegion RegionFromAlpha(const QImage& picture) {
  if (picture.isNull()) return QRegion();
  const QImage* source = &picture;
  QImage converted;
  if (picture.format() != QImage::Format_ARGB32_Premultiplied &&
      picture.format() != QImage::Format_ARGB32) {
    converted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source = &converted;
  }
  // Rows with the same runs make one band of rectangles; the bands come top to bottom and each
  // band's rectangles left to right, which is the order a region is built from.
  std::vector<QRect> rects;
  std::vector<int> band;
  std::vector<int> runs;
  int band_top = 0;
  const auto close_band = [&](int bottom) {
    for (size_t i = 0; i < band.size(); i += 2) {
      rects.emplace_back(band[i], band_top, band[i + 1] - band[i], bottom - band_top);
    }
  };
  for (int row = 0; row < source->height(); ++row) {
    RowRuns(*source, row, &runs);
    if (row > 0 && runs == band) continue;
    close_band(row);
    band.swap(runs);
    band_top = row;
  }
  close_band(source->height());
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

namespace {

// The start-up benchmark's hook: the file that KESTRIN_SHELL_FIRST_PICTURE_MARK names is made when
// the process pushes its first picture to a layered window.
void MarkFirstPicture() {
  static bool marked = false;
  if (marked) return;
  marked = true;
  const QByteArray path = qgetenv("KESTRIN_SHELL_FIRST_PICTURE_MARK");
  if (path.isEmpty()) return;
  QFile mark(QFile::decodeName(path));
  [[maybe_unused]] const bool made = mark.open(QIODevice::WriteOnly);
}

}  // namespace

bool SetLayeredImage(Handle handle, const QImage& picture, const QPoint& top_left) {
  auto* window = dynamic_cast<cQtWnd*>(handle);
  if (window == nullptr || picture.isNull()) return false;
  const QRegion region = RegionFromAlpha(picture);
  window->SetLayeredPicture(picture.format() == QImage::Format_ARGB32_Premultiplied
                                ? picture
                                : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  window->setGeometry(QRect(top_left, picture.size()));
  if (region.isEmpty()) {
    // Nothing of the picture shows: an empty mask would show the whole window instead.
    window->hide();
    return true;
  }
  {
    const cQuietPlatformNotices quiet;
    window->setMask(region);
  }
  window->update();
  MarkFirstPicture();
  return true;
}

QAction* TrackMenu(QMenu* menu, const QPoint& point) {
  if (menu == nullptr) return nullptr;
  if (g_track_menu_seam != nullptr) return g_track_menu_seam(menu, point);
  return menu->exec(point);
}

void SetTrackMenuSeam(TrackMenuFunction function) { g_track_menu_seam = function; }

}  // namespace plat
