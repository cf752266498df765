// Update-slide records for the site tests: the store owns every byte the records point into
// (pixels, masks, pieces, rollover rows), so a record stays valid while its store lives.
#pragma once

#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "kprt/kprt.h"
#include "ui/site-drawing.h"
#include "utils.h"

namespace slide_test {

// Owns the bytes that the records point into.
class cRecordStore {
 public:
  kprt_bitmap_argument Pixels(int32_t width, int32_t height, QRgb colour) {
    pixels_.emplace_back(static_cast<size_t>(width) * static_cast<size_t>(height),
                         qPremultiply(colour));
    return kprt_bitmap_argument{width, height, static_cast<uint32_t>(pixels_.back().size() * 4),
                                pixels_.back().data()};
  }
  // A piece whose mask covers its whole rectangle; byte_count -1: exactly the bytes needed.
  kprt_piece Piece(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, QRgb colour,
                   int64_t byte_count = -1) {
    const size_t needed = (static_cast<size_t>(w) * static_cast<size_t>(h) + 7) / 8;
    masks_.emplace_back(needed, 0xff);
    kprt_piece piece{};
    piece.x = x;
    piece.y = y;
    piece.width = w;
    piece.height = h;
    piece.kind = kind;
    piece.mask_width = w;
    piece.mask_height = h;
    piece.mask_byte_count = byte_count < 0 ? static_cast<uint32_t>(needed)
                                           : static_cast<uint32_t>(byte_count);
    piece.mask = needed == 0 ? nullptr : masks_.back().data();
    if (kind != kLayerArea) piece.picture = Pixels(w, h, colour);
    return piece;
  }
  kprt_rollover_row Row(cRect rect, std::vector<kprt_piece> pieces) {
    pieces_.push_back(std::move(pieces));
    return kprt_rollover_row{{rect.x, rect.y, rect.width, rect.height},
                             static_cast<uint32_t>(pieces_.back().size()),
                             pieces_.back().data()};
  }
  kprt_representation_argument Representation(int32_t width, int32_t height, QRgb colour,
                                               std::vector<kprt_rollover_row> rows) {
    rows_.push_back(std::move(rows));
    kprt_representation_argument r{};
    r.canvas_width = width;
    r.canvas_height = height;
    r.picture = Pixels(width, height, colour);
    r.width = width;
    r.height = height;
    r.center_x = width / 2;
    r.center_y = height / 2;
    r.rollover_count = static_cast<uint32_t>(rows_.back().size());
    r.rollovers = rows_.back().empty() ? nullptr : rows_.back().data();
    return r;
  }

  // The pixels of a picture (converted to the premultiplied format).
  kprt_bitmap_argument Picture(const QImage& image) {
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels_.emplace_back(static_cast<size_t>(converted.width()) * static_cast<size_t>(converted.height()));
    for (int y = 0; y < converted.height(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(converted.constScanLine(y));
      std::copy(row, row + converted.width(), pixels_.back().begin() + static_cast<ptrdiff_t>(y) * converted.width());
    }
    return kprt_bitmap_argument{converted.width(), converted.height(),
                                static_cast<uint32_t>(pixels_.back().size() * 4), pixels_.back().data()};
  }
  // A representation whose base picture is the image.
  kprt_representation_argument Representation(const QImage& image, std::vector<kprt_rollover_row> rows) {
    kprt_representation_argument r = Representation(image.width(), image.height(), qRgba(0, 0, 0, 255),
                                                     std::move(rows));
    r.picture = Picture(image);
    return r;
  }
  // A rollover piece that shows the image over its whole rectangle.
  kprt_piece ImagePiece(int32_t kind, int32_t x, int32_t y, const QImage& image) {
    kprt_piece piece = Piece(kind, x, y, image.width(), image.height(), qRgba(0, 0, 0, 255));
    piece.picture = Picture(image);
    return piece;
  }

 private:
  std::deque<std::vector<uint32_t>> pixels_;
  std::deque<std::vector<uint8_t>> masks_;
  std::deque<std::vector<kprt_piece>> pieces_;
  std::deque<std::vector<kprt_rollover_row>> rows_;
};

}  // namespace slide_test
