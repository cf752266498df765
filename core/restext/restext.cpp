// The text resource: font sets, texts and their layout through the text layout unit.
#include "restext/restext.h"

#include "blist/blist.h"
#include "libicuext/libicuext.h"
#include "restext/restext-internal.h"
#include "rootclass/rootclass.h"

namespace {

// Stores font sets and texts in two classes of records and lays the texts out through libicuext. A
// font set counts as complete once its declared fonts are added, and a text is accepted with a
// complete set. Render takes the texts in order: it builds the logical fonts of the text's set,
// cleans the characters in a work string, makes a layout string from both and destroys the fonts
// again. One block layout then draws the collected strings into the target. A text keeps the
// handle of its font set, not a copy, so the set must still be complete at render.
struct font_entry {
  int32_t scripts[restext_max_scripts];
  int32_t script_count;
  int32_t physical_font;
  double height;
  int32_t spacing;
  int32_t stretching;
  int32_t xbold;
  int32_t xitalic;
  int32_t underline;
  int32_t strikeout;
  int32_t opacity;
  bmp_color color;
};

struct setfont_record {
  int32_t initialised;
  int32_t font_count;
  font_entry fonts[restext_max_fonts];
  int32_t fonts_added;
};

// The string belongs to the resource and lives as long as it does, emptied and reused across
// clears. The font set is a bare handle: destroying the resource leaves the set alone, and changes
// to the set show in the next render.
struct text_entry {
  ustring text;
  restext_setfont_handle font_set;
  int32_t talign;
  int32_t line_spacing;
  int32_t vstyle;
  int32_t join;
};

struct restext_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t orientation;
  int32_t text_count;
  text_entry texts[restext_max_texts];
  int32_t texts_added;
};

constinit rootclass_class_unit<setfont_record> setfont_class;
constinit rootclass_class_unit<restext_record> text_class;

// One below the first valid orientation, so restext_layout_orientation maps it to 0.
constexpr int32_t orientation_none = 100;
// The same value that the pack id 210101 maps to.
constexpr int32_t layout_physical_font_fallback = 1010001;
constexpr int32_t layout_dpi = 192;

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The pack's fonts as id ranges 21XXNN.
struct id_range {
  int32_t first;
  int32_t last;
};
// Numbers between the ranges are refused: 210205 is in the pack, 210206 is not.
constexpr id_range physical_fonts[] = {
    {210101, 210101}, {210201, 210205}, {210301, 210301}, {210401, 210402}, {210501, 210504},
    {210601, 210601}, {210701, 210701}, {210801, 210801}, {210901, 210902}, {211001, 211002},
    {211101, 211102}, {211201, 211214}, {211301, 211302}, {211401, 211401}, {211501, 211501},
    {211601, 211601}, {211701, 211701}, {211801, 211801}, {211901, 211901}, {212001, 212001},
    {212101, 212102}, {212201, 212233}, {212301, 212302}, {212401, 212401}, {212501, 212502},
    {212601, 212601}, {212701, 212701}, {212801, 212804}};

bool is_physical_font(int32_t id) {
  for (const id_range& r : physical_fonts) {
    if (in_range(id, r.first, r.last)) return true;
  }
  return false;
}

bool is_script(int32_t code) {
  if (code == restext_script_default || code == 109999) return true;
  // Accepts codes that have no layout script of their own, such as 100190; these are mapped to the
  // unknown script later.
  if (in_range(code, 100010, 100650) && code % 10 == 0) return true;
  return code == 100041 || code == 100042 || in_range(code, 100071, 100073) || in_range(code, 100361, 100364);
}

// The script codes of a font: accepted, none twice, none already used by an earlier font, and for
// the first font exactly the default script.
bool valid_scripts(const setfont_record& r, const int32_t* scripts, int32_t count) {
  if (scripts == nullptr || !in_range(count, 1, restext_max_scripts)) return false;
  // As no script may occur twice in a set, this also keeps the default script out of the later
  // fonts.
  if (r.fonts_added == 0 && (count != 1 || scripts[0] != restext_script_default)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!is_script(scripts[i])) return false;
    // Looking back at earlier entries is enough to compare each pair of the list once.
    for (int32_t j = 0; j < i; ++j) {
      if (scripts[j] == scripts[i]) return false;
    }
    for (int32_t f = 0; f < r.fonts_added; ++f) {
      const font_entry& e = r.fonts[f];
      for (int32_t k = 0; k < e.script_count; ++k) {
        if (e.scripts[k] == scripts[i]) return false;
      }
    }
  }
  return true;
}

const setfont_record* complete_set(restext_setfont_handle set) {
  const setfont_record* r = setfont_class.find(set);
  // The initialised test matters: a cleared set has 0 of 0 fonts and would otherwise pass as
  // complete.
  return r != nullptr && r->initialised != 0 && r->fonts_added == r->font_count ? r : nullptr;
}

libicuext_font_properties properties_of(const font_entry& e) {
  libicuext_font_properties p = {};
  p.size = static_cast<float>(e.height);
  // Points to pixels at layout_dpi, so both must change together: 12 points times 8/3 is 32
  // pixels.
  p.scale_x = p.scale_y = 8.0f / 3.0f;  // 192 / 72
  p.dpi = layout_dpi;
  p.spacing = e.spacing;
  p.stretching = e.stretching;
  p.xbold = e.xbold;
  p.xitalic = e.xitalic;
  p.underline = e.underline;
  p.strikeout = e.strikeout;
  p.opacity = e.opacity;
  p.red = e.color.r;
  p.green = e.color.g;
  p.blue = e.color.b;
  return p;
}

// Empties the strings and resets the rest; false when a string could not be emptied.
bool reset_text(restext_record* r) {
  bool emptied = true;
  ustring strings[restext_max_texts];
  for (int32_t i = 0; i < restext_max_texts; ++i) {
    // The handles are set aside because zeroing the record would lose them. A string that cannot
    // be emptied is still kept, and the reset runs to its end, so the record stays usable whatever
    // is returned.
    strings[i] = r->texts[i].text;
    if (ustring_clear(strings[i]) == 0) emptied = false;
  }
  *r = {};
  for (int32_t i = 0; i < restext_max_texts; ++i) r->texts[i].text = strings[i];
  r->orientation = orientation_none;
  return emptied;
}

// One text string for the entry, appended to the strings list.
bool add_string(const text_entry& t, uint32_t fonts, ustring work, uint32_t strings) {
  // A failed build has already destroyed the fonts it made, so nothing is left to free here.
  if (restext_setfont_build_logical_fonts(t.font_set, fonts) == 0) return false;
  // The public codes become layout codes counted from 1: join 200..202 gives 1..3, and below
  // talign 300..303 gives 1..4 and vstyle 400..402 gives 1..3.
  const int32_t join = t.join - restext_join_none + 1;
  bool done = restext_prepare_text(work, t.text, t.join) == 1;
  if (done) {
    const uint32_t string = libicuext_string_object_create();
    done = string != 0 && libicuext_string_init(string, work, fonts, join, t.talign - restext_talign_begin + 1,
                                                t.line_spacing, t.vstyle - restext_vstyle_natural + 1) == 1;
    // The list takes ownership once the add succeeds. Until then the string is known here alone
    // and has to be destroyed on failure.
    if (string != 0 && (!done || blist_add(strings, string) < 0)) {
      libicuext_string_object_destroy(string);
      done = false;
    }
  }
  restext_destroy_logical_fonts(fonts);
  return done;
}

bool render_texts(const restext_record& r, bmp_handle target, uint32_t strings, uint32_t fonts, ustring work) {
  const bmp_size size = {r.width, r.height};
  if (bmp_rgba_init(target, &size, 0, nullptr, 0) == 0) return false;
  for (int32_t i = 0; i < r.texts_added; ++i) {
    // Strings already in the list are left there on failure; restext_render destroys them.
    if (!add_string(r.texts[i], fonts, work, strings)) return false;
  }
  return libicuext_block_layout_rgba(target, strings, restext_layout_orientation(r.orientation)) == 1;
}

}  // namespace

int32_t restext_layout_script(int32_t script) {
  if (script == restext_script_default) return libicuext_script_default;
  // The variants sit between the multiples of ten and need their own arithmetic: 100041 gives 401,
  // 100072 gives 702 and 100363 gives 3603.
  if (script == 100041 || script == 100042) return script - 100000 + 360;  // 401, 402
  if (in_range(script, 100071, 100073)) return script - 100071 + 701;
  if (in_range(script, 100361, 100364)) return script - 100361 + 3601;
  if (script % 10 == 0) {
    const int32_t n = (script - 100000) / 10;  // 1..65
    // 100170 gives n = 17 and so 1700, while 100190 gives n = 19, which is left out and ends as
    // unknown.
    if (in_range(n, 1, 18) || in_range(n, 20, 35)) return n * 100;
    switch (n) {
      // Above 35 these are the tens with a layout code. 100360 is not among them, although its
      // variants 100361..100364 are mapped above.
      case 37: case 43: case 45: case 52: case 53: case 54: case 57: case 64: case 65:
        return n * 100;
      default:
        break;
    }
  }
  return libicuext_script_unknown;
}

int32_t restext_layout_physical_font(int32_t physical_font) {
  if (!is_physical_font(physical_font)) return layout_physical_font_fallback;
  // The middle two digits are the family, the last two the font in it: 212233 splits into 22 and
  // 33 and becomes 1220033.
  const int32_t family = (physical_font / 100) % 100;
  return 1000000 + family * 10000 + physical_font % 100;
}

int32_t restext_layout_orientation(int32_t orientation) {
  return in_range(orientation, restext_orientation_first, restext_orientation_last)
             ? orientation - restext_orientation_first + libicuext_orientation_h_ttb_ltr
             : 0;
}

int32_t restext_prepare_text(ustring work, ustring text, int32_t join) {
  // Control characters become spaces before the collapse, so that a mixed run counts as one: a
  // carriage return, line feed and tab between two words leave a single space. The chain stops at
  // the first failure, with the work string part changed.
  if (ustring_full_copy(work, text) == 0 || ustring_char_find_and_replace(work, 9, 32) == 0 ||
      ustring_char_find_and_replace(work, 13, 32) == 0 || ustring_char_find_and_replace(work, 10, 32) == 0 ||
      ustring_collapse_spaces(work, work) == 0 || ustring_trim_spaces(work, work) == 0) {
    return 0;
  }
  // With the other joins an empty result stays empty and still counts as success.
  if (join == restext_join_none && ustring_length(work) == 0) {
    const uint32_t space = 32;
    const buffer_record one = {1, const_cast<uint32_t*>(&space)};
    return ustring_load_from_buffer(work, &one, 0);
  }
  return 1;
}

int32_t restext_setfont_build_logical_fonts(restext_setfont_handle set, uint32_t list) {
  const setfont_record* r = complete_set(set);
  // Completeness is tested again because the set may have been cleared, refilled or destroyed
  // since the text was added.
  if (r == nullptr || blist_object_is(list) == 0) return 0;
  for (int32_t f = 0; f < r->fonts_added; ++f) {
    const font_entry& e = r->fonts[f];
    const libicuext_font_properties p = properties_of(e);
    const int32_t physical = restext_layout_physical_font(e.physical_font);
    // Logical fonts of one entry differ in script alone and share the properties and the physical
    // font. Entries with 1 and 3 scripts give 4 logical fonts, in that order.
    for (int32_t k = 0; k < e.script_count; ++k) {
      const uint32_t font = libicuext_logicalfont_object_create();
      if (font == 0 || libicuext_logicalfont_init(font, restext_layout_script(e.scripts[k]), physical, &p) == 0 ||
          blist_add(list, font) < 0) {
        // A font that failed its init or its append is not in the list, so the clean-up of the
        // list would miss it.
        if (font != 0) libicuext_logicalfont_object_destroy(font);
        restext_destroy_logical_fonts(list);
        return 0;
      }
    }
  }
  return 1;
}

void restext_destroy_logical_fonts(uint32_t list) {
  const int32_t count = blist_get_count(list);
  for (int32_t i = 0; i < count; ++i) {
    // The fonts go before the list is cleared, since the list holds the handles needed to destroy
    // them.
    libicuext_logicalfont_object_destroy(blist_get_item(list, static_cast<uint32_t>(i)));
  }
  blist_clear(list);
}

int32_t restext_unit_takeoff() {
  if (setfont_class.takeoff("restext-setfont", restext_setfont_max_objects) == 0) return 0;
  if (text_class.takeoff("restext", restext_max_objects) == 0) {
    // Takes the first class down again, so that a failed takeoff does not leave one class up
    // without the other.
    setfont_class.landing();
    return 0;
  }
  return 1;
}

int32_t restext_unit_landing() {
  // Both landings run before either result is tested, so a failure of one does not skip the other.
  const int32_t texts = text_class.landing();
  const int32_t sets = setfont_class.landing();
  return texts == 1 && sets == 1 ? 1 : 0;
}

int32_t restext_unit_is_cruising() { return setfont_class.is_cruising() != 0 && text_class.is_cruising() != 0 ? 1 : 0; }

// ---- Font sets ------------------------------------------------------------------------------------

restext_setfont_handle restext_setfont_object_create() { return setfont_class.create(); }

int32_t restext_setfont_object_destroy(restext_setfont_handle set) {
  // Nothing to free: the record holds its scripts and colours by value.
  return setfont_class.destroy(set, [](setfont_record*) {});
}

int32_t restext_setfont_object_is(restext_setfont_handle set) { return setfont_class.is(set); }

int32_t restext_setfont_clear(restext_setfont_handle set) {
  setfont_record* r = setfont_class.find(set);
  if (r == nullptr) return 0;
  *r = {};
  return 1;
}

int32_t restext_setfont_init(restext_setfont_handle set, int32_t font_count) {
  setfont_record* r = setfont_class.find(set);
  // Checked before the reset, so a bad count leaves the fonts of an earlier setup in place.
  if (r == nullptr || !in_range(font_count, 1, restext_max_fonts)) return 0;
  *r = {};
  r->font_count = font_count;
  r->initialised = 1;
  return 1;
}

int32_t restext_setfont_add(restext_setfont_handle set, const int32_t* scripts, int32_t script_count,
                            int32_t physical_font, double height, int32_t spacing, int32_t stretching,
                            int32_t xbold, int32_t xitalic, int32_t underline, int32_t strikeout,
                            int32_t opacity, const bmp_color* color) {
  setfont_record* r = setfont_class.find(set);
  if (r == nullptr || r->initialised == 0 || r->fonts_added >= r->font_count) return 0;
  if (!valid_scripts(*r, scripts, script_count) || !is_physical_font(physical_font)) return 0;
  // The height test is written as a negated range so that a NaN is refused too; `height < 8.0 ||
  // height > 72.0` would let it through.
  if (!(height >= 8.0 && height <= 72.0) || !in_range(spacing, -100, 100) || !in_range(stretching, -100, 100) ||
      !in_range(xbold, 0, 100) || !in_range(xitalic, -100, 100) || !in_range(opacity, 0, 100) || color == nullptr) {
    return 0;
  }
  font_entry& e = r->fonts[r->fonts_added];
  e = {};
  for (int32_t i = 0; i < script_count; ++i) e.scripts[i] = scripts[i];
  e.script_count = script_count;
  e.physical_font = physical_font;
  e.height = height;
  e.spacing = spacing;
  e.stretching = stretching;
  e.xbold = xbold;
  e.xitalic = xitalic;
  e.underline = underline;
  e.strikeout = strikeout;
  e.opacity = opacity;
  e.color = *color;
  // Counted last, after the checks and the copy, so a refused font leaves no trace in the set.
  ++r->fonts_added;
  return 1;
}

// ---- Text resources -------------------------------------------------------------------------------

restext_handle restext_object_create() {
  ustring strings[restext_max_texts] = {};
  bool made = true;
  for (ustring& s : strings) {
    s = ustring_object_create();
    if (s == 0) made = false;
  }
  const restext_handle text = made ? text_class.create() : 0;
  if (text == 0) {
    for (ustring s : strings) {
      if (s != 0) ustring_object_destroy(s);
    }
    return 0;
  }
  restext_record* r = text_class.find(text);
  for (int32_t i = 0; i < restext_max_texts; ++i) r->texts[i].text = strings[i];
  r->orientation = orientation_none;
  return text;
}

int32_t restext_object_destroy(restext_handle text) {
  // Frees all 16 strings, not just those of added texts, because create made them all.
  return text_class.destroy(text, [](restext_record* r) {
    for (text_entry& t : r->texts) ustring_object_destroy(t.text);
  });
}

int32_t restext_object_is(restext_handle text) { return text_class.is(text); }

int32_t restext_clear(restext_handle text) {
  restext_record* r = text_class.find(text);
  if (r == nullptr) return 0;
  return reset_text(r) ? 1 : 0;
}

int32_t restext_init(restext_handle text, const bmp_size* size, int32_t orientation, int32_t text_count) {
  restext_record* r = text_class.find(text);
  if (r == nullptr || size == nullptr || !in_range(size->width, 1, 640) || !in_range(size->height, 1, 480) ||
      !in_range(orientation, restext_orientation_first, restext_orientation_last) ||
      !in_range(text_count, 1, restext_max_texts)) {
    return 0;
  }
  // Bad arguments return above with the old contents intact; a failure from here on leaves the
  // resource reset and uninitialised.
  if (!reset_text(r)) return 0;
  r->width = size->width;
  r->height = size->height;
  r->orientation = orientation;
  r->text_count = text_count;
  r->initialised = 1;
  return 1;
}

int32_t restext_add(restext_handle text, ustring characters, restext_setfont_handle font_set,
                    int32_t talign, int32_t line_spacing, int32_t vstyle, int32_t join) {
  restext_record* r = text_class.find(text);
  if (r == nullptr || r->initialised == 0 || r->texts_added >= r->text_count) return 0;
  if (ustring_object_is(characters) == 0 || complete_set(font_set) == nullptr ||
      !in_range(talign, restext_talign_begin, restext_talign_justify) || !in_range(line_spacing, -100, 100) ||
      !in_range(vstyle, restext_vstyle_natural, restext_vstyle_upright) ||
      !in_range(join, restext_join_none, restext_join_nospace)) {
    return 0;
  }
  text_entry& t = r->texts[r->texts_added];
  if (ustring_full_copy(t.text, characters) == 0) {
    // The slot is emptied and not counted, so the next add uses it again.
    ustring_clear(t.text);
    return 0;
  }
  t.font_set = font_set;
  t.talign = talign;
  t.line_spacing = line_spacing;
  t.vstyle = vstyle;
  t.join = join;
  ++r->texts_added;
  return 1;
}

int32_t restext_render(restext_handle text, bmp_handle target) {
  const restext_record* r = text_class.find(text);
  if (r == nullptr || r->initialised == 0 || r->texts_added != r->text_count || bmp_rgba_object_is(target) == 0) {
    return 0;
  }
  const uint32_t strings = blist_object_create();
  const uint32_t fonts = blist_object_create();
  const ustring work = ustring_object_create();
  // The three helpers are created independently and any may be 0; rendering starts only with all
  // of them, and the clean-up below tests each handle by itself.
  const bool done = strings != 0 && fonts != 0 && work != 0 && render_texts(*r, target, strings, fonts, work);
  // Runs after success and failure alike, as the layout strings serve one render only.
  if (strings != 0) {
    const int32_t count = blist_get_count(strings);
    for (int32_t i = 0; i < count; ++i) {
      libicuext_string_object_destroy(blist_get_item(strings, static_cast<uint32_t>(i)));
    }
    blist_object_destroy(strings);
  }
  if (fonts != 0) {
    // add_string already leaves this list empty, so normally there is nothing to destroy here.
    restext_destroy_logical_fonts(fonts);
    blist_object_destroy(fonts);
  }
  if (work != 0) ustring_object_destroy(work);
  return done ? 1 : 0;
}
