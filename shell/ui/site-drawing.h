// The shell's model of a site's slide: the two renditions (lead and vignette) with their
// pictures, content rectangle, centre, buttons, button layers and 1-bit hit masks, built from an
// update-slide record; the hit tests; the composition of the lead picture with the rollover
// layers of the hovered button; and the site resource images (pointer images and the animated
// progress image). GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "kprt/kprt.h"
#include "utils.h"
#include "wnd/wnd-bitmap.h"

namespace sprt {
class cSlideSprite;
}

// Kinds of button layers (from the pieces).
inline constexpr int32_t kLayerOther = 2000;
inline constexpr int32_t kLayerRollover = 2001;
inline constexpr int32_t kLayerKeepHover = 2002;
inline constexpr int32_t kLayerArea = 2003;

// Kinds of buttons and way-out schemes (from the button entries).
inline constexpr int32_t kButtonGotoSlide = 3001;
inline constexpr int32_t kButtonGotoSite = 3002;
inline constexpr int32_t kButtonWayOut = 3003;
inline constexpr int32_t kSchemeNone = 4000;
inline constexpr int32_t kSchemeHttp = 4001;
inline constexpr int32_t kSchemeHttps = 4002;
inline constexpr int32_t kSchemeMailto = 4003;

// Site resource image ids.
inline constexpr int32_t kSiteImageNone = 1000;
inline constexpr int32_t kProgressEmptyFirst = 1001;
inline constexpr int32_t kProgressEmptyLast = 1004;
inline constexpr int32_t kProgressFullOffset = 4;
inline constexpr int32_t kPointerGotoSite = 1013;
inline constexpr int32_t kPointerHttp = 1015;
inline constexpr int32_t kPointerHttps = 1017;
inline constexpr int32_t kPointerMailto = 1019;

// Rendition kinds.
inline constexpr int32_t kSlideLead = 1;
inline constexpr int32_t kSlideVignette = 2;

// A 1-bit mask: the bit of pixel (x, y) is bit 0x80 >> (i & 7) of byte i >> 3, i = x + y × width.
class cHitMask {
 public:
  // width × height bits, all clear, in ((width × height) >> 3) + 1 bytes; false for a size that is
  // not positive or too large (the mask is then empty).
  bool Allocate(int32_t mask_width, int32_t mask_height);
  // A copy of the bytes with the size; a count of 0 or no bytes gives a mask of the size without
  // bytes.
  void Assign(int32_t mask_width, int32_t mask_height, const void* mask_bytes, uint32_t count);
  void Clear();
  // The bit of the pixel; clear outside the size, and everywhere in a mask whose bytes are fewer
  // than its bits need.
  bool Bit(int64_t x, int64_t y) const;
  // Enough bytes for every bit of the size, and a size that is not empty.
  bool IsUsable() const;
  // ORs the whole of the other mask in with its top-left corner at (x, y); bits that fall outside
  // this mask are dropped. Nothing for an unusable mask.
  void Or(const cHitMask& other, int32_t x, int32_t y);

  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
};

// One piece of a button: a rollover picture with its area (2001, 2002), an area only (2003), or
// neither (2000).
class cButtonLayer {
 public:
  // Fills the layer from the piece; false when its picture cannot be made.
  bool Build(const kprt_piece& piece);
  // The point lies in the rectangle and the mask bit under it is set.
  bool Hits(int32_t px, int32_t py) const;

  int32_t kind = kLayerOther;
  cRect rect;
  cHitMask mask;
  wnd::cBitmapPtr picture = std::make_shared<wnd::cBitmap>();
};

class cSiteButton {
 public:
  // Fills the button from the rollover row and its entry (none: no kind, no scheme); false when
  // a layer cannot be built.
  bool Build(const kprt_rollover_row& row, const kprt_button_entry* entry);
  // Inside the rectangle, the layers from the last to the first: 2001 and 2003 always count,
  // 2002 only with_keep_hover, 2000 never.
  bool Hit(int32_t px, int32_t py, bool with_keep_hover) const;
  // The pointer image of the button, pressed or not; kSiteImageNone when it has none.
  int32_t PointerImage(bool pressed) const;

  int32_t index = 0;
  cRect rect;
  std::vector<std::unique_ptr<cButtonLayer>> layers;
  int32_t button_kind = 0;
  int32_t scheme = kSchemeNone;
  QString text;
};

class cSiteSlide {
 public:
  explicit cSiteSlide(int32_t slide_kind = kSlideLead) : kind(slide_kind) {}

  // Rebuilds the rendition from the representation and the button entries (one per rollover
  // row, in order); false at the first part that cannot be made.
  bool Build(const kprt_representation_argument& representation, const kprt_button_entry* entries,
             uint32_t entry_count);
  // The point lies in the content rectangle over a set bit of the union of the button areas.
  bool Contains(int32_t px, int32_t py) const;
  // The index of the button under the point; the hovered button (an index, -1 none) keeps the
  // pointer over its 2002 areas. -1 for none.
  int32_t ButtonAt(int32_t px, int32_t py, int32_t hovered) const;
  // The button of an index; null outside.
  const cSiteButton* Button(int32_t button_index) const;

  int32_t kind;
  int32_t width = 0;
  int32_t height = 0;
  cRect content;
  int32_t centre_x = 0;
  int32_t centre_y = 0;
  cHitMask hit_mask;
  // Shared with the pictures of the sprite; refilled by each build.
  wnd::cBitmapPtr base_picture = std::make_shared<wnd::cBitmap>();
  std::vector<std::unique_ptr<cSiteButton>> buttons;

 private:
  bool BuildHitMask(const kprt_representation_argument& representation);
};

// Builds the lead from the record and, when that succeeded, the vignette; both take the record's
// button entries.
bool BuildRenditions(const kprt_ksites_site_update_slide_record& record, cSiteSlide* lead,
                     cSiteSlide* vignette);

// The lead's base picture with the rollover layers of the hovered button (its 2001 layers, then
// its 2002 layers, each replacing the pixels under it) in the composed bitmap, sized to the lead.
void ComposeLead(wnd::cBitmap& composed, const cSiteSlide& lead, int32_t hovered);

// The site window's composition: the lead's base picture with the rollover layers of the hovered
// button (its 2001 layers, then its 2002 layers) copied over it into the composed bitmap, then the
// composed lead and the plain vignette become the sprite's renditions. Nothing while the sprite
// has no window.
void ComposeSite(sprt::cSlideSprite& sprite, const wnd::cBitmapPtr& composed,
                 const cSiteSlide& lead, const cSiteSlide& vignette, int32_t hovered);

// The site resource images of the last resource-images command.
class cResourceImages {
 public:
  struct cEntry {
    int32_t id = 0;
    wnd::cBitmapPtr bitmap;
  };

  // Replaces every entry; false when a count comes without entries (none are left then).
  bool Load(const kprt_ksites_update_resource_images_record& record);
  // The bitmap of the first entry with the id; null for kSiteImageNone, an unknown id or an entry
  // whose bitmap could not be made.
  wnd::cBitmapPtr Find(int32_t id) const;
  // The next of the four progress frames showing percent of the bar; null when a frame is missing.
  wnd::cBitmapPtr ProgressImage(int32_t percent);

  std::vector<cEntry> entries;
  int32_t frame_counter = 0;
  wnd::cBitmapPtr scratch = std::make_shared<wnd::cBitmap>();
};
