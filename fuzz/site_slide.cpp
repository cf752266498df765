// Fuzz target of the shell's site drawing: the bytes become a slide representation (canvas size,
// picture, rollover rows with pieces whose positions, sizes, kinds, mask sizes and mask byte counts
// are taken as they come, and button entries), which is built into a rendition, hit-tested at
// points the bytes name, and composed with a hovered button into a site window on the offscreen
// platform. Every input must end without a fault; a button index found must name a button.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "sprt/sprt.h"
#include "ui/site-drawing.h"

namespace {

// Reads the bytes in order; zeros once they run out.
class cReader {
 public:
  cReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Small(int32_t bound) { return static_cast<int32_t>(Byte()) % bound; }
  int32_t Signed(int32_t bound) { return Small(2 * bound + 1) - bound; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct cWorld {
  cWorld() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "site_slide";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    sprite = std::make_unique<sprt::cSlideSprite>();
    if (!sprite->Create()) std::abort();
    sprite->threshold_scale = 0.5;
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<sprt::cSlideSprite> sprite;
};

// A picture argument of the size; a byte count that does not match when wrong is set.
kprt_bitmap_argument Picture(std::deque<std::vector<uint32_t>>& store, int32_t width,
                             int32_t height, bool wrong, uint8_t shade) {
  if (width <= 0 || height <= 0) return kprt_bitmap_argument{width, height, 0, nullptr};
  store.emplace_back(static_cast<size_t>(width) * static_cast<size_t>(height),
                     0xff000000u | shade * 0x010101u);
  const auto bytes = static_cast<uint32_t>(store.back().size() * 4);
  return kprt_bitmap_argument{width, height, wrong ? bytes - 4 : bytes, store.back().data()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cWorld world;
  cReader in(data, size);
  std::deque<std::vector<uint32_t>> pixels;
  std::deque<std::vector<uint8_t>> masks;
  std::deque<std::vector<kprt_piece>> pieces;

  kprt_representation_argument r{};
  r.canvas_width = in.Signed(80);
  r.canvas_height = in.Signed(80);
  r.picture = Picture(pixels, r.canvas_width, r.canvas_height, in.Small(16) == 0, in.Byte());
  r.left = in.Signed(20);
  r.top = in.Signed(20);
  r.width = in.Small(100);
  r.height = in.Small(100);
  r.center_x = in.Signed(100);
  r.center_y = in.Signed(100);
  std::vector<kprt_rollover_row> rows(static_cast<size_t>(in.Small(5)));
  for (kprt_rollover_row& row : rows) {
    for (int32_t& word : row.words) word = in.Signed(100);
    pieces.emplace_back(static_cast<size_t>(in.Small(4)));
    for (kprt_piece& piece : pieces.back()) {
      piece.x = in.Signed(100);
      piece.y = in.Signed(100);
      piece.width = in.Small(60);
      piece.height = in.Small(60);
      piece.kind = 1999 + in.Small(6);
      piece.mask_width = in.Signed(60);
      piece.mask_height = in.Signed(60);
      // The count is what the buffer holds: exact, short, long or none.
      const int64_t needed =
          piece.mask_width > 0 && piece.mask_height > 0
              ? (static_cast<int64_t>(piece.mask_width) * piece.mask_height + 7) / 8
              : 0;
      const int64_t count = std::max<int64_t>(0, needed + in.Signed(8));
      masks.emplace_back(static_cast<size_t>(count));
      for (uint8_t& byte : masks.back()) byte = in.Byte();
      piece.mask_byte_count = static_cast<uint32_t>(count);
      piece.mask = count == 0 || in.Small(8) == 0 ? nullptr : masks.back().data();
      piece.picture = Picture(pixels, in.Small(40), in.Small(40), in.Small(8) == 0, in.Byte());
    }
    row.piece_count = static_cast<uint32_t>(pieces.back().size());
    row.pieces = pieces.back().empty() ? nullptr : pieces.back().data();
  }
  r.rollover_count = static_cast<uint32_t>(rows.size());
  r.rollovers = rows.empty() ? nullptr : rows.data();
  std::vector<kprt_button_entry> entries(static_cast<size_t>(in.Small(6)));
  for (kprt_button_entry& entry : entries) {
    entry.kind = 3000 + in.Small(5);
    entry.scheme = 4000 + in.Small(5);
  }

  cSiteSlide lead(kSlideLead);
  cSiteSlide vignette(kSlideVignette);
  lead.Build(r, entries.data(), static_cast<uint32_t>(entries.size()));
  vignette.Build(r, entries.data(), static_cast<uint32_t>(entries.size()));
  int32_t hovered = in.Signed(3);
  for (int i = 0; i < 8; ++i) {
    hovered = lead.ButtonAt(in.Signed(100), in.Signed(100), hovered);
    if (hovered != -1 && lead.Button(hovered) == nullptr) std::abort();
    if (const cSiteButton* button = lead.Button(hovered)) button->PointerImage(in.Small(2) == 0);
  }
  auto composed = std::make_shared<wnd::cBitmap>();
  ComposeSite(*world.sprite, composed, lead, vignette, hovered);
  return 0;
}
