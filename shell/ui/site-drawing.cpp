// Renditions, buttons, hit masks, the composition of the lead picture and the resource images.
#include "ui/site-drawing.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "sprt/sprt.h"

namespace {

// Bits a mask of the size needs, in bytes.
uint64_t NeededBytes(int32_t width, int32_t height) {
  // The sides are multiplied in 64 bits, since two 32-bit sides can overflow an int32_t. Adding 7
  // rounds up to whole bytes: 10 × 3 is 30 bits, and (30 + 7) / 8 gives 4 bytes.
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 7) / 8;
}

// Bits run from the high end of each byte: index 10 is byte 1, mask 0x80 >> 2 = 0x20. There is no
// bounds check here, so a caller must have tested the index against the buffer first, as Bit and
// Or do.
bool GetBit(const uint8_t* bytes, uint64_t index) {
  return (bytes[index >> 3] & (0x80u >> (index & 7))) != 0;
}

void SetBit(uint8_t* bytes, uint64_t index) {
  bytes[index >> 3] = static_cast<uint8_t>(bytes[index >> 3] | (0x80u >> (index & 7)));
}

// A kind that is none of the three named ones becomes kLayerOther, which neither a button's Hit
// nor ComposeLead picks up, so an unknown piece is stored but has no effect there.
int32_t LayerKind(int32_t kind) {
  return kind == kLayerRollover || kind == kLayerKeepHover || kind == kLayerArea ? kind
                                                                                 : kLayerOther;
}

// Copies the whole picture at the point, replacing the pixels under it, alpha included.
void CopyAt(QPainter& painter, const wnd::cBitmap& picture, int32_t x, int32_t y) {
  // The replacing comes from the painter's mode, which the caller must have set to
  // CompositionMode_Source; in QPainter's default mode the picture would be blended by its alpha
  // instead.
  if (picture.IsEmpty()) return;
  painter.drawImage(QPoint(x, y), picture.Image());
}

}  // namespace

// ---- cHitMask -----------------------------------------------------------------------------------

bool cHitMask::Allocate(int32_t mask_width, int32_t mask_height) {
  // Cleared before the size is judged, so a refused size leaves an empty mask and not the previous
  // one.
  Clear();
  if (mask_width <= 0 || mask_height <= 0 || mask_width > kMaxPictureSide ||
      mask_height > kMaxPictureSide) {
    return false;
  }
  // Whole bytes plus one, which is at least what NeededBytes asks for: 30 bits give 3 + 1 = 4
  // bytes, 64 bits give 8 + 1 = 9, one more than needed.
  const uint64_t count =
      ((static_cast<uint64_t>(mask_width) * static_cast<uint64_t>(mask_height)) >> 3) + 1;
  bytes.assign(static_cast<size_t>(count), 0);
  width = mask_width;
  height = mask_height;
  return true;
}

void cHitMask::Assign(int32_t mask_width, int32_t mask_height, const void* mask_bytes,
                      uint32_t count) {
  Clear();
  // The size is stored without a check and the bytes may be too few for it. IsUsable judges that
  // at each use, so a bad mask from a record reads as clear rather than failing the build.
  width = mask_width;
  height = mask_height;
  if (mask_bytes != nullptr && count != 0) {
    const auto* first = static_cast<const uint8_t*>(mask_bytes);
    bytes.assign(first, first + count);
  }
}

void cHitMask::Clear() {
  width = 0;
  height = 0;
  bytes.clear();
}

bool cHitMask::IsUsable() const {
  // The sides are tested before NeededBytes, whose casts to unsigned would turn a negative side
  // into a huge one.
  return width > 0 && height > 0 && !bytes.empty() && bytes.size() >= NeededBytes(width, height);
}

bool cHitMask::Bit(int64_t x, int64_t y) const {
  // Testing the column against the width matters as much as the buffer size: x = width would
  // otherwise read the first bit of the next row.
  if (x < 0 || y < 0 || x >= width || y >= height || !IsUsable()) return false;
  return GetBit(bytes.data(), static_cast<uint64_t>(y) * static_cast<uint64_t>(width) +
                                  static_cast<uint64_t>(x));
}

void cHitMask::Or(const cHitMask& other, int32_t x, int32_t y) {
  if (!other.IsUsable() || !IsUsable()) return;
  // Each row of the piece is clipped to the mask, so no bit wraps into another row or lands
  // outside the buffer.
  const int64_t first_column = std::max<int64_t>(0, -static_cast<int64_t>(x));
  // The columns are those of the piece that land inside this mask. With x = -3, a piece 10 wide
  // and a mask 5 wide, they run from 3 up to but not including min(10, 5 + 3) = 8, and land on
  // mask columns 0 to 4.
  const int64_t last_column =
      std::min<int64_t>(other.width, static_cast<int64_t>(width) - static_cast<int64_t>(x));
  // A piece lying wholly to the left or right of the mask has no columns left.
  if (first_column >= last_column) return;
  for (int64_t r = 0; r < other.height; ++r) {
    const int64_t row = static_cast<int64_t>(y) + r;
    if (row < 0 || row >= height) continue;
    const int64_t from = r * other.width;
    // With a negative x this lies before the start of the row; adding c, which starts at -x,
    // brings the index back into it. Row 0 with x = -3 gives -3, and the first column 3 lands on
    // bit 0.
    const int64_t to = row * width + x;
    for (int64_t c = first_column; c < last_column; ++c) {
      // Clear bits of the piece are skipped rather than written, so pieces that overlap add up to
      // their union.
      if (GetBit(other.bytes.data(), static_cast<uint64_t>(from + c))) {
        SetBit(bytes.data(), static_cast<uint64_t>(to + c));
      }
    }
  }
}

// ---- cButtonLayer -------------------------------------------------------------------------------

bool cButtonLayer::Build(const kprt_piece& piece) {
  kind = LayerKind(piece.kind);
  rect = cRect{piece.x, piece.y, piece.width, piece.height};
  mask.Assign(piece.mask_width, piece.mask_height, piece.mask, piece.mask_byte_count);
  // Just the picture decides the result. An unusable mask does not fail the layer; its Hits then
  // answers false for each point.
  return picture->FromBitmapArgument(piece.picture);
}

bool cButtonLayer::Hits(int32_t px, int32_t py) const {
  if (!wnd::ContainsPoint(rect, px, py)) return false;
  // The mask is indexed from the layer's own corner: for a layer at (20, 10) the point (25, 12)
  // asks for bit (5, 2). Widening before the subtraction keeps it from overflowing.
  return mask.Bit(static_cast<int64_t>(px) - rect.x, static_cast<int64_t>(py) - rect.y);
}

// ---- cSiteButton --------------------------------------------------------------------------------

bool cSiteButton::Build(const kprt_rollover_row& row, const kprt_button_entry* entry) {
  layers.clear();
  // The rectangle is reset here and filled in after the last layer is built, so a build that fails
  // half way leaves the default rectangle beside the layers made so far.
  rect = cRect{};
  if (row.piece_count != 0 && row.pieces == nullptr) return false;
  for (uint32_t i = 0; i < row.piece_count; ++i) {
    layers.push_back(std::make_unique<cButtonLayer>());
    if (!layers.back()->Build(row.pieces[i])) return false;
  }
  rect = cRect{row.words[0], row.words[1], row.words[2], row.words[3]};
  // Without an entry the kind is 0, which matches none of the kButton constants, so PointerImage
  // answers kSiteImageNone.
  button_kind = entry != nullptr ? entry->kind : 0;
  scheme = entry != nullptr ? entry->scheme : kSchemeNone;
  text = entry != nullptr ? ReadTextUnits(entry->target.size, entry->target.pointer) : QString();
  return true;
}

bool cSiteButton::Hit(int32_t px, int32_t py, bool with_keep_hover) const {
  // The button's rectangle bounds its layers: a set mask bit that lies outside it does not count.
  if (!wnd::ContainsPoint(rect, px, py)) return false;
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const cButtonLayer& layer = **it;
    const bool counts = layer.kind == kLayerRollover || layer.kind == kLayerArea ||
                        (layer.kind == kLayerKeepHover && with_keep_hover);
    if (counts && layer.Hits(px, py)) return true;
  }
  return false;
}

int32_t cSiteButton::PointerImage(bool pressed) const {
  // The pressed image has the id after the plain one: kPointerHttp 1015 becomes 1016 while
  // pressed.
  const int32_t step = pressed ? 1 : 0;
  if (button_kind == kButtonGotoSite) return kPointerGotoSite + step;
  if (button_kind == kButtonWayOut) {
    switch (scheme) {
      case kSchemeHttp:
        return kPointerHttp + step;
      case kSchemeHttps:
        return kPointerHttps + step;
      case kSchemeMailto:
        return kPointerMailto + step;
      default:
        break;
    }
  }
  return kSiteImageNone;
}

// ---- cSiteSlide ---------------------------------------------------------------------------------

bool cSiteSlide::BuildHitMask(const kprt_representation_argument& representation) {
  if (representation.canvas_width <= 0 || representation.canvas_height <= 0 ||
      representation.picture.width == 0 || representation.picture.size == 0 ||
      representation.picture.pointer == nullptr) {
    return false;
  }
  // The mask covers the whole canvas, so Contains can look a canvas point up in it without any
  // offset.
  if (!hit_mask.Allocate(representation.canvas_width, representation.canvas_height)) return false;
  for (uint32_t i = 0; i < representation.rollover_count; ++i) {
    const kprt_rollover_row& row = representation.rollovers[i];
    if (row.pieces == nullptr) continue;
    for (uint32_t j = 0; j < row.piece_count; ++j) {
      const kprt_piece& piece = row.pieces[j];
      // Keep-hover areas stay out of the union: they count for the button already hovered, which
      // ButtonAt asks before it looks at this mask. The other kinds go in, kLayerOther included,
      // because ButtonAt still asks the buttons themselves afterwards.
      if (piece.kind == kLayerKeepHover || piece.mask_width <= 0 || piece.mask_height <= 0 ||
          piece.mask_byte_count == 0 || piece.mask == nullptr) {
        continue;
      }
      cHitMask piece_mask;
      piece_mask.Assign(piece.mask_width, piece.mask_height, piece.mask, piece.mask_byte_count);
      hit_mask.Or(piece_mask, piece.x, piece.y);
    }
  }
  return true;
}

bool cSiteSlide::Build(const kprt_representation_argument& representation,
                       const kprt_button_entry* entries, uint32_t entry_count) {
  width = representation.canvas_width;
  height = representation.canvas_height;
  content = cRect{representation.left, representation.top, representation.width,
                  representation.height};
  centre_x = representation.center_x;
  centre_y = representation.center_y;
  buttons.clear();
  base_picture->Clear();
  hit_mask.Clear();
  if (representation.rollover_count != 0 && representation.rollovers == nullptr) return false;
  for (uint32_t i = 0; i < representation.rollover_count; ++i) {
    buttons.push_back(std::make_unique<cSiteButton>());
    cSiteButton& button = *buttons.back();
    // The index is the row number, so it is also the button's position in the list, which Button
    // relies on.
    button.index = static_cast<int32_t>(i);
    // A row without its entry (a list shorter than the rows) is a button of no kind.
    const kprt_button_entry* entry = entries != nullptr && i < entry_count ? &entries[i] : nullptr;
    if (!button.Build(representation.rollovers[i], entry)) return false;
  }
  // A slide without rollovers skips this step and keeps the cleared mask, in which each bit reads
  // as clear, so Contains is false everywhere.
  if (representation.rollover_count != 0 && !BuildHitMask(representation)) return false;
  return base_picture->FromBitmapArgument(representation.picture);
}

bool cSiteSlide::Contains(int32_t px, int32_t py) const {
  return wnd::ContainsPoint(content, px, py) && hit_mask.Bit(px, py);
}

int32_t cSiteSlide::ButtonAt(int32_t px, int32_t py, int32_t hovered) const {
  // The hovered button is asked first and before Contains, with its keep-hover areas. The pointer
  // can thus rest on a part of the rollover picture outside the union without losing the button.
  if (const cSiteButton* button = Button(hovered); button != nullptr && button->Hit(px, py, true)) {
    return hovered;
  }
  if (!Contains(px, py)) return -1;
  // Searched from the last row to the first, so where two buttons overlap the later one wins.
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    if ((*it)->Hit(px, py, false)) return (*it)->index;
  }
  return -1;
}

const cSiteButton* cSiteSlide::Button(int32_t button_index) const {
  // An index of -1, the mark for no button, gives null here, so callers can pass a hovered or
  // pressed index without testing it first.
  if (button_index < 0 || static_cast<size_t>(button_index) >= buttons.size()) return nullptr;
  return buttons[static_cast<size_t>(button_index)].get();
}

bool BuildRenditions(const kprt_ksites_site_update_slide_record& record, cSiteSlide* lead,
                     cSiteSlide* vignette) {
  if (!lead->Build(record.lead, record.buttons, record.button_count)) return false;
  return vignette->Build(record.vignette, record.buttons, record.button_count);
}

// ---- Composition --------------------------------------------------------------------------------

void ComposeLead(wnd::cBitmap& composed, const cSiteSlide& lead, int32_t hovered) {
  const wnd::cBitmap& base = *lead.base_picture;
  const cSiteButton* button = lead.Button(hovered);
  // QImage::isDetached is true when no other image shares the pixels, which tells a composition
  // drawn for a rollover from one that merely shares the base.
  const bool own_picture = !composed.IsEmpty() && composed.Image().isDetached();
  // Until the composition has a picture of its own (the first rollover makes it), a base picture
  // that covers the canvas is the composition without a rollover: it is shared, not copied. A
  // picture of its own is kept and drawn into from then on.
  if (button == nullptr && !own_picture && !base.IsEmpty() && base.Width() == lead.width &&
      base.Height() == lead.height) {
    composed.Assign(base.Image());
    return;
  }
  // A composition that shares the base gets a picture of its own, rather than a copy of the base
  // that would be drawn over at once.
  if (!own_picture) composed.Clear();
  composed.EnsureSize(lead.width, lead.height);
  if (composed.IsEmpty()) return;
  // Pixels the base picture does not cover are cleared rather than left from an earlier slide.
  if (base.Width() < composed.Width() || base.Height() < composed.Height()) {
    // With a base 200 wide in a composition 300 wide, columns 200 to 299 would otherwise keep the
    // pixels drawn there before.
    composed.Image().fill(0);
  }
  QPainter painter(&composed.Image());
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  CopyAt(painter, base, 0, 0);
  if (button != nullptr) {
    // Two passes put the 2002 layers above the 2001 layers whatever their order in the list: 2002,
    // 2001 is still drawn as 2001, then 2002.
    for (const int32_t kind : {kLayerRollover, kLayerKeepHover}) {
      for (const auto& layer : button->layers) {
        if (layer->kind == kind) CopyAt(painter, *layer->picture, layer->rect.x, layer->rect.y);
      }
    }
  }
}

void ComposeSite(sprt::cSlideSprite& sprite, const wnd::cBitmapPtr& composed,
                 const cSiteSlide& lead, const cSiteSlide& vignette, int32_t hovered) {
  if (sprite.handle == nullptr || composed == nullptr) return;
  // The lead is composed before the sprite receives the bitmap, so the renditions set below
  // already show the rollover. The vignette goes in as its plain base picture, whatever button is
  // hovered.
  ComposeLead(*composed, lead, hovered);
  const cSpritePicture lead_picture(composed, lead.width, lead.height, lead.content, lead.centre_x,
                                    lead.centre_y);
  const cSpritePicture vignette_picture(vignette.base_picture, vignette.width, vignette.height,
                                        vignette.content, vignette.centre_x, vignette.centre_y);
  sprite.SetRenditions(lead_picture, vignette_picture);
}

// ---- cResourceImages ----------------------------------------------------------------------------

bool cResourceImages::Load(const kprt_ksites_update_resource_images_record& record) {
  entries.clear();
  if (record.count == 0) return true;
  if (record.images == nullptr) return false;
  entries.reserve(record.count);
  for (uint32_t i = 0; i < record.count; ++i) {
    cEntry entry;
    entry.id = record.images[i].picture_id;
    entry.bitmap = std::make_shared<wnd::cBitmap>();
    // A picture that cannot be made leaves its entry empty.
    entry.bitmap->FromBitmapArgument(record.images[i].picture);
    entries.push_back(std::move(entry));
  }
  return true;
}

wnd::cBitmapPtr cResourceImages::Find(int32_t id) const {
  if (id == kSiteImageNone) return nullptr;
  for (const cEntry& entry : entries) {
    // The first entry with the id decides. If its bitmap is empty the answer is null, even when a
    // later entry repeats the id with a good picture.
    if (entry.id != id) continue;
    return entry.bitmap != nullptr && !entry.bitmap->IsEmpty() ? entry.bitmap : nullptr;
  }
  return nullptr;
}

wnd::cBitmapPtr cResourceImages::ProgressImage(int32_t percent) {
  const int32_t n = frame_counter;
  frame_counter = (frame_counter + 1) & 0x7fffffff;
  // The frames run downwards: n = 0, 1, 2, 3 gives 1004, 1003, 1002, 1001, and n = 4 is back at
  // 1004. The matching full frame is 4 ids higher, 1008 for 1004.
  const int32_t empty_id = kProgressEmptyLast - n % 4;
  const wnd::cBitmapPtr empty = Find(empty_id);
  const wnd::cBitmapPtr full = Find(empty_id + kProgressFullOffset);
  if (empty == nullptr || full == nullptr) return nullptr;
  if (percent <= 0) return empty;
  if (percent >= 100) return full;
  // Rounded to the nearest column: 33 percent of a width of 50 is 16.5, plus 0.5 makes 17 columns.
  const auto columns = static_cast<int32_t>(full->Width() * percent / 100.0 + 0.5);
  // Rounding can reach either end before the percentage does: at a width of 40, 1 percent gives 0
  // columns and 99 percent gives all 40.
  if (columns == 0) return empty;
  if (columns == full->Width()) return full;
  // The scratch copy is made again when the frames changed size since it was made.
  if (scratch->IsEmpty() || scratch->Width() != empty->Width() ||
      scratch->Height() != empty->Height()) {
    if (!scratch->ScaleBy(*empty, 1.0)) return nullptr;
  } else {
    // Painting the whole empty frame wipes the full columns left by the previous call. This
    // painter ends with the block, before the next one opens on the same image, since an image
    // takes one active painter at a time.
    QPainter painter(&scratch->Image());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), empty->Image());
  }
  QPainter painter(&scratch->Image());
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), full->Image(), QRect(0, 0, columns, empty->Height()));
  // This is the same bitmap on each such call, and the next call draws over it, so a caller must
  // not keep it as a fixed picture.
  return scratch;
}
