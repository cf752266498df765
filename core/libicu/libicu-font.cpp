// External font instances: the font unit's font seen through a record of callbacks, with a HarfBuzz
// face over the font's tables and a HarfBuzz font whose advances and contour points come from the
// font unit (so that the shaper places glyphs exactly where the font unit draws them) and whose
// character map is the font's own Unicode cmap subtable.
#include <new>

#include "callmem/callmem.h"
#include "libicu/libicu-internal.h"
#include "libicu/libicu.h"

using libicu_internal::font_funcs;

namespace {

// One callback table serves every instance. It is null before font_funcs_takeoff and after
// font_funcs_landing, and an instance built in either state gets no shaping record and reports
// U_MEMORY_ALLOCATION_ERROR.
hb_font_funcs_t* shared_funcs = nullptr;

constexpr uint32_t tag_cmap = 0x636D6170;  // "cmap"
// Glyph indexes 0xFFFE and 0xFFFF get a zero advance and no outline points without the font unit
// being asked.
constexpr uint32_t highest_real_glyph = 0xFFFD;

constexpr uint32_t page_size = libicu_advance_page_size;
using shaping_font = libicu_shaping_font;

// Font tables are big-endian. Neither reader checks bounds, so the caller must have proved that
// the bytes exist.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Gives advances in 1/1024 pixel, so 7 pixels become 7168. Each is asked of the font unit once and
// then kept in a page made when a glyph of its range is first measured. The pages are filled
// without a lock, so one instance must not shape on two threads at once.
hb_position_t glyph_advance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
  auto* s = static_cast<shaping_font*>(data);
  if (glyph > highest_real_glyph) return 0;
  int32_t*& page = s->advance_pages[glyph / page_size];
  if (page == nullptr) {
    page = static_cast<int32_t*>(callmem_allocate_func(page_size, sizeof(int32_t), "UNKNOWN", 0));
    // Filling the bytes with 0xFF makes every entry -1, meaning not asked yet; a real advance of 0
    // can therefore be cached too.
    if (page != nullptr) callmem_set(page, 0xFF, page_size * sizeof(int32_t));
  }
  if (page != nullptr && page[glyph % page_size] >= 0) return page[glyph % page_size];
  libicu_le_point advance = {};
  s->instance->getGlyphAdvance(glyph, &advance);
  const auto units = static_cast<int32_t>(advance.x * static_cast<float>(libicu_units_per_pixel));
  // Without a page the result is still right, only asked for again next time. A negative value is
  // not stored because it would read as an empty entry.
  if (page != nullptr && units >= 0) page[glyph % page_size] = units;
  return units;
}

hb_bool_t glyph_contour_point(hb_font_t*, void* data, hb_codepoint_t glyph, unsigned point,
                              hb_position_t* x, hb_position_t* y, void*) {
  const auto* s = static_cast<const shaping_font*>(data);
  libicu_le_point at = {};
  // A point number above 0x7FFFFFFF would turn negative in the cast. On false, HarfBuzz places the
  // anchor by the coordinates written in the font instead.
  if (point > 0x7FFFFFFF || !s->instance->getGlyphPoint(glyph, static_cast<int32_t>(point), &at)) {
    return false;
  }
  *x = static_cast<hb_position_t>(at.x * static_cast<float>(libicu_units_per_pixel));
  *y = static_cast<hb_position_t>(at.y * static_cast<float>(libicu_units_per_pixel));
  return true;
}

// Also takes a half-built record, since its unused members are null. The record itself goes last
// because the sub-font's callbacks hold a pointer to it.
void destroy_shaping(shaping_font* s) {
  if (s == nullptr) return;
  if (s->font != nullptr) libicu_hb_font_destroy(s->font);
  if (s->parent != nullptr) libicu_hb_font_destroy(s->parent);
  if (s->face != nullptr) libicu_hb_face_destroy(s->face);
  for (int32_t* page : s->advance_pages) callmem_deallocate_func(page, "UNKNOWN", nullptr);
  callmem_deallocate_func(s, "UNKNOWN", nullptr);
}

}  // namespace

namespace libicu_internal {

hb_font_funcs_t* font_funcs() { return shared_funcs; }

int32_t font_funcs_takeoff() {
  hb_font_funcs_t* funcs = libicu_hb_font_funcs_create();
  if (funcs == nullptr) return 0;
  libicu_hb_font_funcs_set_glyph_h_advance_func(funcs, &glyph_advance);
  libicu_hb_font_funcs_set_glyph_contour_point_func(funcs, &glyph_contour_point);
  // HarfBuzz ignores changes to an immutable table, so all fonts can share it.
  libicu_hb_font_funcs_make_immutable(funcs);
  shared_funcs = funcs;
  return 1;
}

void font_funcs_landing() {
  if (shared_funcs != nullptr) libicu_hb_font_funcs_destroy(shared_funcs);
  shared_funcs = nullptr;
}

// Tells whether the cmap has a platform 3 subtable, encoding 1 or 10, in format 4 or 12. The
// constructor refuses a font without one.
int32_t has_unicode_subtable(const uint8_t* cmap, int32_t size) {
  if (cmap == nullptr || size < 4) return 0;
  const uint32_t tables = read16(cmap + 2);
  // The header takes 4 bytes and each record 8, so three records need 28 bytes; past this check
  // the loop stays inside the table.
  if (4 + 8 * static_cast<int64_t>(tables) > size) return 0;
  uint32_t bmp = 0;
  uint32_t full = 0;
  for (uint32_t i = 0; i < tables; ++i) {
    const uint8_t* record = cmap + 4 + 8 * i;
    if (read16(record) != 3) continue;
    const uint16_t encoding = read16(record + 2);
    if (encoding == 1) bmp = read32(record + 4);
    if (encoding == 10) full = read32(record + 4);
  }
  // Encoding 10 wins because it can reach beyond U+FFFF. If its format is neither 4 nor 12 the
  // answer is 0, even when an encoding 1 subtable exists.
  const uint32_t offset = full != 0 ? full : bmp;
  // Offset 0 means that no record matched. The sum is made in 64 bits so that a huge offset cannot
  // wrap round and pass.
  if (offset == 0 || static_cast<int64_t>(offset) + 2 > size) return 0;
  const uint16_t format = read16(cmap + offset);
  return format == 4 || format == 12 ? 1 : 0;
}

}  // namespace libicu_internal

namespace {

// The table through the sized callback, as a blob that HarfBuzz reads in place: the font unit keeps
// its tables unchanged until it lands.
hb_blob_t* table_blob(hb_face_t*, hb_tag_t tag, void* data) {
  const auto* callbacks = static_cast<const ExternalCallBack*>(data);
  // HarfBuzz uses tag 0 to ask for the whole font file, which the callbacks cannot give. It treats
  // a null blob as an empty table.
  if (tag == 0 || callbacks->getFontTableSized == nullptr) return nullptr;
  int32_t size = 0;
  const void* table = callbacks->getFontTableSized(callbacks->context, tag, &size);
  if (table == nullptr || size <= 0) return nullptr;
  return libicu_hb_blob_create(static_cast<const char*>(table), static_cast<unsigned>(size),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
}

}  // namespace

// The callbacks are copied, so the caller's struct may go, but its context must outlive the
// instance. The shaping record and the HarfBuzz face point back into this object, so it must never
// be moved or copied bytewise. The status pointer must not be null.
ExternalFontInstance::ExternalFontInstance(const ExternalCallBack* callbacks, UErrorCode* status)
    : callbacks_{}, units_per_em_(0), ascent_(0), descent_(0), leading_(0), x_pixels_per_em_(0),
      y_pixels_per_em_(0), scale_factor_x_(0), scale_factor_y_(0), shaping_(nullptr) {
  if (callbacks == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  callbacks_ = *callbacks;
  void* c = callbacks_.context;
  if (callbacks_.getUnitsPerEM != nullptr) units_per_em_ = callbacks_.getUnitsPerEM(c);
  if (callbacks_.getAscent != nullptr) ascent_ = callbacks_.getAscent(c);
  if (callbacks_.getDescent != nullptr) descent_ = callbacks_.getDescent(c);
  if (callbacks_.getLeading != nullptr) leading_ = callbacks_.getLeading(c);
  if (callbacks_.getXPixelsPerEm != nullptr) x_pixels_per_em_ = callbacks_.getXPixelsPerEm(c);
  if (callbacks_.getYPixelsPerEm != nullptr) y_pixels_per_em_ = callbacks_.getYPixelsPerEm(c);
  if (callbacks_.getScaleFactorX != nullptr) scale_factor_x_ = callbacks_.getScaleFactorX(c);
  if (callbacks_.getScaleFactorY != nullptr) scale_factor_y_ = callbacks_.getScaleFactorY(c);

  UErrorCode outcome = U_MISSING_RESOURCE_ERROR;
  if (c != nullptr && callbacks_.getFontTableSized != nullptr) {
    int32_t size = 0;
    const void* cmap = callbacks_.getFontTableSized(c, tag_cmap, &size);
    if (libicu_internal::has_unicode_subtable(static_cast<const uint8_t*>(cmap), size) != 0) {
      // The font is usable from here on, so the only failure left is running out of memory or
      // having no callback table.
      outcome = U_MEMORY_ALLOCATION_ERROR;
      auto* s = static_cast<shaping_font*>(callmem_allocate_func(1, sizeof(shaping_font), "UNKNOWN", 0));
      // Zeroing leaves null handles and null advance pages, which destroy_shaping and
      // glyph_advance both rely on.
      if (s != nullptr) callmem_set(s, 0, sizeof(shaping_font));
      if (s != nullptr && font_funcs() != nullptr) {
        s->instance = this;
        s->face = libicu_hb_face_create_for_tables(&table_blob, &callbacks_, nullptr);
        // When no em size is set, HarfBuzz reads it from the font's head table.
        if (units_per_em_ > 0) libicu_hb_face_set_upem(s->face, static_cast<unsigned>(units_per_em_));
        // The parent keeps HarfBuzz's own functions over the tables. The sub-font made from it
        // overrides only advances and contour points and passes other questions, such as character
        // mapping, up to the parent.
        s->parent = libicu_hb_font_create(s->face);
        // The scale is the em in 1/1024 pixel; the pixels per em also let anchors that name an
        // outline point ask the font unit for it.
        const float x_pixels = x_pixels_per_em_ * scale_factor_x_;
        const float y_pixels = y_pixels_per_em_ * scale_factor_y_;
        const float unit = static_cast<float>(libicu_units_per_pixel);
        // Adding 0.5 rounds to nearest: 11 points at 96 dpi is 14.667 pixels, giving a scale of
        // 15019 and 15 pixels per em.
        libicu_hb_font_set_scale(s->parent, static_cast<int>(x_pixels * unit + 0.5f),
                                 static_cast<int>(y_pixels * unit + 0.5f));
        libicu_hb_font_set_ppem(s->parent, static_cast<unsigned>(x_pixels + 0.5f),
                                static_cast<unsigned>(y_pixels + 0.5f));
        // A sub-font copies the scale and pixels per em when it is created, so both must be set on
        // the parent before this.
        s->font = libicu_hb_font_create_sub_font(s->parent);
        libicu_hb_font_set_funcs(s->font, font_funcs(), s, nullptr);
        // HarfBuzz gives its inert empty objects when it cannot allocate; they are immutable.
        if (libicu_hb_font_is_immutable(s->font) == 0) {
          shaping_ = s;
          outcome = U_ZERO_ERROR;
        }
      }
      if (shaping_ == nullptr) destroy_shaping(s);
    }
  }
  *status = outcome;
  // A font refused for its tables forgets its callbacks and metrics, so later queries give
  // nothing. After a memory failure they stay, and only shaping and character mapping are
  // unavailable.
  if (outcome == U_MISSING_RESOURCE_ERROR) {
    callbacks_ = ExternalCallBack{};
    units_per_em_ = ascent_ = descent_ = leading_ = 0;
    x_pixels_per_em_ = y_pixels_per_em_ = scale_factor_x_ = scale_factor_y_ = 0.0f;
  }
}

ExternalFontInstance::~ExternalFontInstance() {
  destroy_shaping(shaping_);
}

const void* ExternalFontInstance::getFontTable(uint32_t tag) const {
  if (callbacks_.context == nullptr || callbacks_.getFontTable == nullptr) return nullptr;
  return callbacks_.getFontTable(callbacks_.context, tag);
}

// Asks the parent directly, as the sub-font does not override the character map. 0 stands for an
// unmapped or negative character and for an instance without a shaping record.
uint32_t ExternalFontInstance::mapCharToGlyph(UChar32 character) const {
  if (shaping_ == nullptr || character < 0) return 0;
  hb_codepoint_t glyph = 0;
  if (libicu_hb_font_get_nominal_glyph(shaping_->parent, static_cast<hb_codepoint_t>(character),
                                       &glyph) == 0) {
    return 0;
  }
  return glyph;
}

// The output is zeroed first, so it is defined even when the font unit is not asked. This path is
// uncached; glyph_advance keeps the results for the shaper.
void ExternalFontInstance::getGlyphAdvance(uint32_t glyph, libicu_le_point* advance) const {
  if (advance == nullptr) return;
  *advance = libicu_le_point{};
  if (callbacks_.context == nullptr || callbacks_.getGlyphAdvance == nullptr ||
      glyph > highest_real_glyph) {
    return;
  }
  callbacks_.getGlyphAdvance(callbacks_.context, glyph, advance);
}

bool ExternalFontInstance::getGlyphPoint(uint32_t glyph, int32_t point, libicu_le_point* at) const {
  if (at == nullptr) return false;
  *at = libicu_le_point{};
  if (callbacks_.context == nullptr || callbacks_.getGlyphPoint == nullptr ||
      glyph > highest_real_glyph) {
    return false;
  }
  return callbacks_.getGlyphPoint(callbacks_.context, glyph, point, at) != 0;
}

// Null comes back only when the block cannot be allocated. Other failures return an object with
// the error in status, so the caller must check status and still destroy the object.
ExternalFontInstance* le_extfontCreate(const ExternalCallBack* callbacks, UErrorCode* status) {
  UErrorCode ignored = U_ZERO_ERROR;
  if (status == nullptr) status = &ignored;
  void* block = callmem_allocate_func(1, sizeof(ExternalFontInstance), "UNKNOWN", 0);
  if (block == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  return new (block) ExternalFontInstance(callbacks, status);
}

void le_extfontDestroy(ExternalFontInstance* font) {
  if (font == nullptr) return;
  // The object was built by placement new in a callmem block, so it is destroyed by hand and its
  // block given back to callmem; plain delete would use the wrong heap.
  font->~ExternalFontInstance();
  callmem_deallocate_func(font, "UNKNOWN", nullptr);
}

ExternalFontInstance* libicu_le_extfontCreate(const ExternalCallBack* callbacks, UErrorCode* status) {
  return le_extfontCreate(callbacks, status);
}

void libicu_le_extfontDestroy(ExternalFontInstance* font) { le_extfontDestroy(font); }
