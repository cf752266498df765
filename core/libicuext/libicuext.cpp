// Logical fonts and text strings: validation, copies and getters, and the font bridge that answers
// an external font instance's callbacks from a font record.
#include "libicuext/libicuext.h"

#include <cstdint>

#include "callout/callout.h"
#include "rootclass/rootclass.h"

namespace {

// Keeps logical fonts and text strings as records behind integer handles, checks the values put
// into them, and passes font questions from ICU's callbacks on to the font unit. A record's
// getters give its values once init, or a copy from a set record, has succeeded, which the set
// flag marks. A string owns its characters, its font list and the fonts in that list, so init and
// copy make new ones and clear or destroy removes them. Unit takeoff brings up the two class units
// in which the records live.
struct logical_font_record {
  int32_t set;
  libicuext_script_code script;
  libicuext_physical_font_id physical_font;
  libicuext_font_properties properties;
};

// The characters and fonts handles are made once at creation and kept until the string is
// destroyed. Clearing empties what they name but leaves the handles in place, so a string can be
// initialised again and again.
struct string_record {
  int32_t set;
  ustring characters;
  uint32_t fonts;  // handle list of logical fonts owned by the string
  int32_t join;
  int32_t align;
  int32_t line_spacing;
  int32_t vertical_style;
};

// With constinit the build fails unless both class units can be initialised at compile time, so
// neither depends on the order in which static initialisers run.
constinit rootclass_class_unit<logical_font_record> font_class;
constinit rootclass_class_unit<string_record> string_class;

// A failure of a copy or init, traced with the function and the source line.
void trace(const char* function, int32_t line) {
  // Enter and leave bracket the three parts of the message and must stay paired.
  callout_sequence_enter();
  callout_string(function, 0);
  callout_string(" - ERROR ", 0);
  callout_int32(line, 1);
  callout_sequence_leave();
}

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Compares for exact float equality, so a caller must pass the correctly rounded quotient. 96.0f /
// 72.0f gives the same float as 4.0f / 3.0f and passes, while a shortened 1.3333f is refused.
bool is_scale(float value) {
  static constexpr float scales[] = {4.0f / 3.0f, 5.0f / 3.0f, 2.0f,       8.0f / 3.0f,
                                     10.0f / 3.0f, 4.0f,      16.0f / 3.0f};
  for (float scale : scales) {
    if (value == scale) return true;
  }
  return false;
}

bool is_dpi(int32_t value) {
  static constexpr int32_t dpis[] = {96, 120, 144, 192, 240, 288, 384};
  for (int32_t dpi : dpis) {
    if (value == dpi) return true;
  }
  return false;
}

// Each field is judged alone: scale_x may differ from scale_y, and neither is compared with dpi,
// so a scale of 2.0 passes with a dpi of 96 as well as 144. A NaN size fails because both of its
// comparisons are false. Underline, strikeout and the three colour fields are not checked.
bool properties_valid(const libicuext_font_properties& p) {
  return p.size >= 8.0f && p.size <= 72.0f && is_scale(p.scale_x) && is_scale(p.scale_y) &&
         is_dpi(p.dpi) && in_range(p.spacing, -100, 100) && in_range(p.stretching, -100, 100) &&
         in_range(p.xbold, 0, 100) && in_range(p.xitalic, -100, 100) && in_range(p.opacity, 0, 100);
}

// Floats are compared exactly, without a tolerance. A field added to the properties must be added
// here too, or fonts that differ only in it will count as the same.
bool same_properties(const libicuext_font_properties& a, const libicuext_font_properties& b) {
  return a.size == b.size && a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.dpi == b.dpi &&
         a.spacing == b.spacing && a.stretching == b.stretching && a.xbold == b.xbold &&
         a.xitalic == b.xitalic && a.underline == b.underline && a.strikeout == b.strikeout &&
         a.opacity == b.opacity && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Lookup for readers that need real values: an existing but unset font gives null just as a
// missing one does. Code that fills or clears a record uses find directly, because the record may
// still be unset then.
const logical_font_record* set_font(uint32_t font) {
  const logical_font_record* r = font_class.find(font);
  return r != nullptr && r->set != 0 ? r : nullptr;
}

const string_record* set_string(uint32_t string) {
  const string_record* r = string_class.find(string);
  return r != nullptr && r->set != 0 ? r : nullptr;
}

// Destroys every logical font of the list and empties it.
void destroy_fonts(uint32_t list) {
  // The count is read once, which is enough because the loop destroys fonts without removing list
  // entries. The list is emptied only afterwards, since its handles are needed to reach the fonts.
  const int32_t count = blist_get_count(list);
  for (int32_t i = 0; i < count; ++i) {
    libicuext_logicalfont_object_destroy(blist_get_item(list, static_cast<uint32_t>(i)));
  }
  blist_clear(list);
}

// destination := new copies of the source list's logical fonts, in order. On failure every copy
// made is destroyed and the destination is left empty.
bool copy_font_list(uint32_t destination, uint32_t source) {
  // The destination is emptied before the source is read, so the two must be different lists. An
  // empty source is no failure: the loop does not run and the result is an empty destination and
  // true.
  destroy_fonts(destination);
  const int32_t count = blist_get_count(source);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t copy = libicuext_logicalfont_object_create();
    if (copy == 0 ||
        libicuext_logicalfont_copy_from(copy, blist_get_item(source, static_cast<uint32_t>(i))) == 0 ||
        blist_add(destination, copy) < 0) {
      // The newest copy is not in the destination list when any of the three steps fails, so
      // destroy_fonts would miss it and it has to be destroyed by itself.
      libicuext_logicalfont_object_destroy(copy);
      destroy_fonts(destination);
      trace("libicuext_logicalfont_list_copy", __LINE__);
      return false;
    }
  }
  return true;
}

void clear_string(string_record* r) {
  // An unset record has no fonts to destroy. The test also lets a half-made string through, whose
  // characters or fonts handle may still be 0, because set becomes 1 only at the end of init or
  // copy.
  if (r->set != 0) {
    ustring_clear(r->characters);
    destroy_fonts(r->fonts);
  }
  r->set = 0;
  r->join = 0;
  r->align = 0;
  r->line_spacing = 0;
  r->vertical_style = 0;
}

// ---- Font bridge answers --------------------------------------------------------------------------
uint32_t handle_of(void* context) {
  // The narrowing loses nothing, because libicuext_setup_external_call_back made the context by
  // widening a 32-bit handle.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
}

const void* answer_font_table_sized(void* context, uint32_t tag, int32_t* size) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // On failure both results are put back to null and 0, so a caller never sees a pointer or length
  // that a failed call may have left behind.
  if (libftext_get_font_table(handle_of(context), &data, &length, tag, nullptr) == 0) {
    data = nullptr;
    length = 0;
  }
  // The size is optional; answer_font_table relies on this and passes null.
  if (size != nullptr) *size = length;
  return data;
}

const void* answer_font_table(void* context, uint32_t tag) {
  return answer_font_table_sized(context, tag, nullptr);
}

void answer_glyph_advance(void* context, uint32_t glyph, libicu_le_point* advance) {
  libftext_advance a = {};
  // Glyph numbers above 0xFFFD get a zero advance without the font unit being asked. The struct is
  // reset after a failed measurement too, so partly written values do not reach the layout.
  if (glyph > 0xFFFD || libftext_measure_glyph_advance(handle_of(context), &a, glyph) == 0) a = {};
  advance->x = a.x;
  advance->y = a.y;
}

int32_t answer_glyph_point(void* context, uint32_t glyph, int32_t point, libicu_le_point* at) {
  float x = 0.0f;
  float y = 0.0f;
  // Uses the same glyph limit as the advance. The output point is written on both paths, as zeros
  // on failure, so the caller has to look at the return value to tell a missing point from one at
  // the origin.
  if (glyph > 0xFFFD || libftext_get_glyph_point(handle_of(context), &x, &y, glyph, point) == 0) {
    *at = libicu_le_point{};
    return 0;
  }
  *at = libicu_le_point{x, y};
  return 1;
}

int32_t answer_units_per_em(void* c) { return libftext_get_units_per_em(handle_of(c)); }
int32_t answer_ascent(void* c) { return libftext_get_ascent(handle_of(c)); }
int32_t answer_descent(void* c) { return libftext_get_descent(handle_of(c)); }
int32_t answer_leading(void* c) { return libftext_get_leading(handle_of(c)); }
float answer_x_pixels_per_em(void* c) { return libftext_get_xpixels_per_em(handle_of(c)); }
float answer_y_pixels_per_em(void* c) { return libftext_get_ypixels_per_em(handle_of(c)); }
float answer_scale_factor_x(void* c) { return libftext_get_scale_factor_x(handle_of(c)); }
float answer_scale_factor_y(void* c) { return libftext_get_scale_factor_y(handle_of(c)); }

}  // namespace

int32_t libicuext_unit_takeoff() {
  // Fonts come up first because strings create and destroy logical fonts. If the string class then
  // fails, the font class is landed again, so a failed takeoff leaves neither up.
  if (font_class.takeoff("icuextlogift", libicuext_logicalfont_max_objects) == 0) return 0;
  if (string_class.takeoff("libicuextstring", libicuext_string_max_objects) == 0) {
    font_class.landing();
    return 0;
  }
  return 1;
}

void libicuext_unit_landing() {
  // Reverse order of takeoff: destroying a string also destroys its fonts, which needs the font
  // class still up.
  string_class.landing();
  font_class.landing();
}

// Asking the string class is enough, as it is the last to take off and the first to land.
int32_t libicuext_unit_is_cruising() { return string_class.is_cruising(); }

int32_t libicuext_script_is_valid(libicuext_script_code code) {
  if (code == libicuext_script_default || code == libicuext_script_unknown) return 1;
  // Accepts whole hundreds only: 400 passes here, 401 is left to the switch below, and 450 and
  // 6600 are refused.
  if (code >= 100 && code <= 6500 && code % 100 == 0) return 1;
  switch (code) {
    case 401: case 402: case 701: case 702: case 703: case 3601: case 3602: case 3603: case 3604:
      return 1;
    default:
      return 0;
  }
}

const char* libicuext_script_locale(libicuext_script_code code) {
  // A variant has to be looked up by its own code, before libicuext_script_base reduces it: 401
  // gives mk_MK, but its base 400 falls to the default en_US.
  switch (code) {
    case 401: return "mk_MK";
    case 402: return "sr_RS";
    case 701: return "ku_IR";
    case 702: return "sd_PK";
    case 703: return "ur_PK";
    case 3600: case 3601: return "zh_CN";
    case 3602: return "zh_TW";
    case 3603: return "ja_JP";
    case 3604: return "ko_KR";
    default: return "en_US";
  }
}

libicuext_script_code libicuext_script_base(libicuext_script_code code) {
  if (code == 401 || code == 402) return 400;
  if (code >= 701 && code <= 703) return 700;
  if (code >= 3601 && code <= 3604) return 3600;
  return code;
}

// ---- Logical fonts ------------------------------------------------------------------------------------

uint32_t libicuext_logicalfont_object_create() { return font_class.create(); }

int32_t libicuext_logicalfont_object_destroy(uint32_t font) {
  // The callback is empty because a font record holds plain values and owns no other object.
  return font_class.destroy(font, [](logical_font_record*) {});
}

int32_t libicuext_logicalfont_object_is(uint32_t font) { return font_class.is(font); }

int32_t libicuext_logicalfont_clear(uint32_t font) {
  logical_font_record* r = font_class.find(font);
  if (r == nullptr) return 0;
  *r = logical_font_record{};
  return 1;
}

int32_t libicuext_logicalfont_init(uint32_t font, libicuext_script_code script,
                                   libicuext_physical_font_id physical_font,
                                   const libicuext_font_properties* properties) {
  logical_font_record* r = font_class.find(font);
  // Every check comes before the assignment, and the properties are tested for null before they
  // are dereferenced, so the order of these conditions matters.
  if (r == nullptr || libicuext_script_is_valid(script) == 0 ||
      libftext_is_physical_font(physical_font) == 0 || properties == nullptr ||
      !properties_valid(*properties)) {
    return 0;
  }
  *r = logical_font_record{1, script, physical_font, *properties};
  return 1;
}

int32_t libicuext_logicalfont_is_same(uint32_t a, uint32_t b) {
  // Uses find rather than set_font, so unset fonts can be compared and two cleared ones are the
  // same. A cleared font never matches a set one, because its dpi of 0 is a value init refuses.
  const logical_font_record* x = font_class.find(a);
  const logical_font_record* y = font_class.find(b);
  if (x == nullptr || y == nullptr) return 0;
  return x->script == y->script && x->physical_font == y->physical_font &&
                 same_properties(x->properties, y->properties)
             ? 1
             : 0;
}

int32_t libicuext_logicalfont_copy_from(uint32_t destination, uint32_t source) {
  logical_font_record* d = font_class.find(destination);
  // The source must be set, so a successful copy always leaves the destination set as well. A
  // failed one leaves the destination as it was.
  const logical_font_record* s = set_font(source);
  if (d == nullptr || s == nullptr) {
    trace("libicuext_logicalfont_copy_from", __LINE__);
    return 0;
  }
  *d = *s;
  return 1;
}

libicuext_script_code libicuext_logicalfont_get_uniscript(uint32_t font) {
  const logical_font_record* r = set_font(font);
  return r != nullptr ? r->script : 0;
}

libicuext_physical_font_id libicuext_logicalfont_get_physical_font(uint32_t font) {
  const logical_font_record* r = set_font(font);
  return r != nullptr ? r->physical_font : 0;
}

int32_t libicuext_logicalfont_get_font_properties(uint32_t font,
                                                  libicuext_font_properties* properties) {
  const logical_font_record* r = set_font(font);
  if (r == nullptr || properties == nullptr) return 0;
  *properties = r->properties;
  return 1;
}

int32_t libicuext_logicalfont_get_font_frame_height(uint32_t font,
                                                    const libicuext_font_properties* properties) {
  const logical_font_record* r = set_font(font);
  int32_t height = 0;
  // Both objects are made before anything is checked, so that one condition can cover every
  // failure and the clean-up below can run on all paths.
  const uint32_t context = libftext_context_object_create();
  const uint32_t face = libftext_object_create();
  if (r != nullptr && properties != nullptr && context != 0 && face != 0 &&
      libftext_context_init(context) != 0 &&
      libftext_init(face, context, r->physical_font, properties, libftext_rotation_none) != 0) {
    height = libftext_get_ascent(face) + libftext_get_descent(face);
  } else {
    trace("libicuext_logicalfont_get_font_frame_height", __LINE__);
  }
  // The face was opened in the context, so it is destroyed first. Each handle is tested because
  // either creation may have failed alone.
  if (face != 0) libftext_object_destroy(face);
  if (context != 0) libftext_context_object_destroy(context);
  return height;
}

// ---- Text strings ---------------------------------------------------------------------------------------

uint32_t libicuext_string_object_create() {
  const uint32_t string = string_class.create();
  string_record* r = string_class.find(string);
  if (r == nullptr) return 0;
  r->characters = ustring_object_create();
  r->fonts = blist_object_create();
  if (r->characters == 0 || r->fonts == 0) {
    // Destroying works on a half-made string: clear_string skips an unset record's contents, and
    // the destroy callback skips handles that are 0.
    libicuext_string_object_destroy(string);
    return 0;
  }
  return string;
}

int32_t libicuext_string_object_destroy(uint32_t string) {
  return string_class.destroy(string, [](string_record* r) {
    // Clearing comes first because it destroys the fonts named in the list; destroying the list
    // beforehand would lose their handles.
    clear_string(r);
    if (r->characters != 0) ustring_object_destroy(r->characters);
    if (r->fonts != 0) blist_object_destroy(r->fonts);
  });
}

int32_t libicuext_string_object_is(uint32_t string) { return string_class.is(string); }

int32_t libicuext_string_clear(uint32_t string) {
  string_record* r = string_class.find(string);
  if (r == nullptr) return 0;
  clear_string(r);
  return 1;
}

int32_t libicuext_string_init(uint32_t string, ustring characters, uint32_t logical_fonts,
                              int32_t join, int32_t align, int32_t line_spacing,
                              int32_t vertical_style) {
  string_record* r = string_class.find(string);
  if (r == nullptr || ustring_object_is(characters) == 0) {
    trace("libicuext_string_init", __LINE__);
    return 0;
  }
  if (blist_object_is(logical_fonts) == 0) {
    trace("libicuext_string_init", __LINE__);
    return 0;
  }
  // Last of the argument checks. Up to here the string is untouched, so a refused argument leaves
  // its old content in place; from clear_string on, the old content is gone.
  if (!in_range(join, 1, 3) || !in_range(align, 1, 4) || !in_range(line_spacing, -100, 100) ||
      !in_range(vertical_style, 1, 3)) {
    trace("libicuext_string_init", __LINE__);
    return 0;
  }
  clear_string(r);
  if (ustring_full_copy(r->characters, characters) == 0) {
    trace("libicuext_string_init", __LINE__);
    return 0;
  }
  // Fails if any font in the list is missing or unset, since each is copied with
  // libicuext_logicalfont_copy_from. The characters copied just before are then emptied again, so
  // the unset string keeps nothing.
  if (!copy_font_list(r->fonts, logical_fonts)) {
    ustring_clear(r->characters);
    trace("libicuext_string_init", __LINE__);
    return 0;
  }
  r->join = join;
  r->align = align;
  r->line_spacing = line_spacing;
  r->vertical_style = vertical_style;
  // Set last, so the getters never report a string whose copies or settings are incomplete.
  r->set = 1;
  return 1;
}

int32_t libicuext_string_is_same(uint32_t a, uint32_t b) {
  // Unlike the comparison of logical fonts, both strings must be set here, so two cleared strings
  // are not the same.
  const string_record* x = set_string(a);
  const string_record* y = set_string(b);
  if (x == nullptr || y == nullptr) return 0;
  if (x->join != y->join || x->align != y->align || x->line_spacing != y->line_spacing ||
      x->vertical_style != y->vertical_style ||
      ustring_same_value(x->characters, y->characters) == 0) {
    return 0;
  }
  const int32_t count = blist_get_count(x->fonts);
  // The lists are compared position by position, so equal counts are needed first, and the same
  // fonts in another order make the strings different.
  if (count != blist_get_count(y->fonts)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto at = static_cast<uint32_t>(i);
    if (libicuext_logicalfont_is_same(blist_get_item(x->fonts, at), blist_get_item(y->fonts, at)) == 0) {
      return 0;
    }
  }
  return 1;
}

int32_t libicuext_string_copy_from(uint32_t destination, uint32_t source) {
  string_record* d = string_class.find(destination);
  const string_record* s = set_string(source);
  if (d == nullptr || s == nullptr) {
    trace("libicuext_string_copy_from", __LINE__);
    return 0;
  }
  // A string copied onto itself already holds what it would get; going on would destroy its fonts.
  if (d == s) return 1;
  clear_string(d);
  // The fonts are copied only if the characters were. In either failure the font list is empty, so
  // only the characters are left to clear.
  if (ustring_full_copy(d->characters, s->characters) == 0 || !copy_font_list(d->fonts, s->fonts)) {
    ustring_clear(d->characters);
    trace("libicuext_string_copy_from", __LINE__);
    return 0;
  }
  d->join = s->join;
  d->align = s->align;
  d->line_spacing = s->line_spacing;
  d->vertical_style = s->vertical_style;
  d->set = 1;
  return 1;
}

ustring libicuext_string_get_characters(uint32_t string) {
  // Gives the string's own handle, not a copy. The caller must not destroy it, and its content
  // changes when the string is cleared, initialised or copied onto.
  const string_record* r = set_string(string);
  return r != nullptr ? r->characters : 0;
}

uint32_t libicuext_string_get_logical_fonts(uint32_t string) {
  const string_record* r = set_string(string);
  return r != nullptr ? r->fonts : 0;
}

int32_t libicuext_string_get_join(uint32_t string) {
  const string_record* r = set_string(string);
  return r != nullptr ? r->join : -1;
}

int32_t libicuext_string_get_align(uint32_t string) {
  const string_record* r = set_string(string);
  return r != nullptr ? r->align : -1;
}

int32_t libicuext_string_get_line_spacing(uint32_t string) {
  const string_record* r = set_string(string);
  // Spacing may be anything from -100 to 100, so -1 is a real value here; -101 is the nearest
  // number below the range and can't be mistaken for one.
  return r != nullptr ? r->line_spacing : -101;
}

int32_t libicuext_string_get_vertical_style(uint32_t string) {
  const string_record* r = set_string(string);
  return r != nullptr ? r->vertical_style : -1;
}

// ---- Font bridge --------------------------------------------------------------------------------------

void libicuext_setup_external_call_back(ExternalCallBack* callbacks, uint32_t font) {
  if (callbacks == nullptr) return;
  // The context carries the handle itself, not a pointer to memory, and handle_of turns it back in
  // each answer. It is not checked here, so a bad handle shows only in the answers. The handle
  // must name a font record of the font unit, not a logical font.
  callbacks->context = reinterpret_cast<void*>(static_cast<uintptr_t>(font));
  callbacks->getFontTable = &answer_font_table;
  callbacks->getGlyphAdvance = &answer_glyph_advance;
  callbacks->getGlyphPoint = &answer_glyph_point;
  callbacks->getUnitsPerEM = &answer_units_per_em;
  callbacks->getAscent = &answer_ascent;
  callbacks->getDescent = &answer_descent;
  callbacks->getLeading = &answer_leading;
  callbacks->getXPixelsPerEm = &answer_x_pixels_per_em;
  callbacks->getYPixelsPerEm = &answer_y_pixels_per_em;
  callbacks->getScaleFactorX = &answer_scale_factor_x;
  callbacks->getScaleFactorY = &answer_scale_factor_y;
  callbacks->getFontTableSized = &answer_font_table_sized;
}
