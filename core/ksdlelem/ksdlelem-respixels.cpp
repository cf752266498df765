// The literal-pixel resource element: a grid of at most 16 by 16 pixels written in the document as
// "#" and hexadecimal digits in one of five pixel formats, separated by ";", with the size to
// which the renderer scales the grid.
#include "callmem/callmem.h"
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_too_short = 109;
constexpr int32_t code_character = 103;
constexpr int32_t code_not_hexadecimal = 106;
constexpr int32_t code_no_text = 200;
constexpr int32_t code_not_here = 202;
constexpr int32_t code_digits_missing = 210;
constexpr int32_t code_digit = 211;
constexpr int32_t code_too_few = 213;
constexpr int32_t code_too_many = 214;
constexpr int32_t code_pixel_array = 220091;
// Bounds both columns and rows, so a grid has from 1 to 256 pixels and their product cannot
// overflow.
constexpr int32_t most_pixels_per_side = 16;

// The count 5 in read_pix belongs to this table. A new format also needs a branch in the format
// choice of ksdlelem_respixels_validate, where whatever is not matched is treated as "ya".
constexpr ksdlelem_keyword pix_words[] = {{"rgba", ksdlelem_pix_rgba},
                                          {"rgb", ksdlelem_pix_rgb},
                                          {"a", ksdlelem_pix_a},
                                          {"y", ksdlelem_pix_y},
                                          {"ya", ksdlelem_pix_ya}};

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

bool is_blank(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_side(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_parse_integer(&slot->value.number[0], value, build->error, 1,
                                most_pixels_per_side);
}
int32_t read_pix(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, pix_words, 5);
}
int32_t read_color(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_color(&slot->value.color, value, build->error);
}
// "#" and two hexadecimal digits, read as one byte.
int32_t read_alpha(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // The length is settled first, which gives empty, long and short values their own codes and
  // guarantees that the text fits the three-element buffer.
  const int32_t length = ustring_length(value);
  if (length <= 0) return fail(build->error, code_empty);
  if (length > 3) return fail(build->error, code_too_long);
  if (length < 3) return fail(build->error, code_too_short);
  uint32_t points[3] = {};
  buffer_record buffer{3, points};
  uint32_t count = 0;
  if (ustring_save_to_buffer(value, &buffer, &count) != 1 || count != 3)
    return fail(build->error, code_not_hexadecimal);
  if (points[0] != '#') return fail(build->error, code_character);
  if (ustring_is_hexadecimal_char(points[1]) == 0 || ustring_is_hexadecimal_char(points[2]) == 0)
    return fail(build->error, code_not_hexadecimal);
  // The first digit is the high half of the byte: "#80" gives 8 * 16 + 0 = 128, and "#ff" gives
  // 255.
  slot->value.number[0] =
      ustring_hexadecimal_char_to_int(points[1]) * 16 + ustring_hexadecimal_char_to_int(points[2]);
  return 1;
}

// ksdlelem_respixels_validate passes the length of this table as the literal 7, so the two must
// change together.
constexpr ksdlelem_att_rule respixels_rules[] = {
    {"resid", ksdlelem_respixels_att_resid, read_resid, true},
    {"size", ksdlelem_respixels_att_size, read_size},
    {"columns", ksdlelem_respixels_att_columns, read_side},
    {"rows", ksdlelem_respixels_att_rows, read_side},
    {"pix", ksdlelem_respixels_att_pix, read_pix},
    {"color", ksdlelem_respixels_att_color, read_color},
    {"alpha", ksdlelem_respixels_att_alpha, read_alpha}};

// Runs after all the attributes have been read. Five are required, and pix then decides whether
// color and alpha may be given; the first rule broken decides the error.
int32_t presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_respixels_att_resid)) return ksdlelem_build_raise_missing(b, "resid");
  if (!present(ksdlelem_respixels_att_size)) return ksdlelem_build_raise_missing(b, "size");
  if (!present(ksdlelem_respixels_att_columns)) return ksdlelem_build_raise_missing(b, "columns");
  if (!present(ksdlelem_respixels_att_rows)) return ksdlelem_build_raise_missing(b, "rows");
  if (!present(ksdlelem_respixels_att_pix)) return ksdlelem_build_raise_missing(b, "pix");
  const int32_t pix = s[ksdlelem_respixels_att_pix].value.number[0];
  if (present(ksdlelem_respixels_att_color)) {
    // color is accepted only with "a", whose pixels carry alpha and no colour of their own. The
    // default below is stored for every format when color is left out, and marked present, so
    // presence no longer tells whether the document gave it.
    if (pix != ksdlelem_pix_a) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_respixels_att_color,
                                                 ksdlelem_respixels_att_pix, "pix", "");
    }
  } else {
    s[ksdlelem_respixels_att_color].value.color = ksdlelem_color{0, 0, 255, 0};
    s[ksdlelem_respixels_att_color].presence = ksdlelem_att_present;
  }
  if (present(ksdlelem_respixels_att_alpha)) {
    // alpha is accepted only with "rgb" and "y", the two formats whose pixels carry no alpha. When
    // left out it becomes 255, with the presence unchanged.
    if (pix != ksdlelem_pix_rgb && pix != ksdlelem_pix_y) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_respixels_att_alpha,
                                                 ksdlelem_respixels_att_pix, "pix", "");
    }
  } else {
    s[ksdlelem_respixels_att_alpha].value.number[0] = 255;
  }
  return 1;
}

int32_t collect_text(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void*) {
  return ksdlelem_build_collect_text(build, child, text, 0);
}

}  // namespace

// The store functions unpack a value whose first written digits are its highest bits; each cast
// keeps the low 8 bits of the shifted value. "#11223344" gives red 0x11, green 0x22, blue 0x33 and
// alpha 0x44.
void ksdlelem_pixel_store_rgba(ksdlelem_pixel* pixel, uint32_t value) {
  pixel->red = static_cast<uint8_t>(value >> 24);
  pixel->green = static_cast<uint8_t>(value >> 16);
  pixel->blue = static_cast<uint8_t>(value >> 8);
  pixel->alpha = static_cast<uint8_t>(value);
}
// Leaves alpha untouched, so it keeps the zero written when the array was prepared. The alpha for
// the whole element stays in its attribute slot and is not copied into the pixels.
void ksdlelem_pixel_store_rgb(ksdlelem_pixel* pixel, uint32_t value) {
  pixel->red = static_cast<uint8_t>(value >> 16);
  pixel->green = static_cast<uint8_t>(value >> 8);
  pixel->blue = static_cast<uint8_t>(value);
}
void ksdlelem_pixel_store_a(ksdlelem_pixel* pixel, uint32_t value) {
  pixel->alpha = static_cast<uint8_t>(value);
}
void ksdlelem_pixel_store_y(ksdlelem_pixel* pixel, uint32_t value) {
  pixel->grey = static_cast<uint8_t>(value);
}
void ksdlelem_pixel_store_ya(ksdlelem_pixel* pixel, uint32_t value) {
  pixel->grey = static_cast<uint8_t>(value >> 8);
  pixel->alpha = static_cast<uint8_t>(value);
}

// Reads "#" and exactly digits hexadecimal digits for each pixel, and hands each value to store.
// The record must already have its pixel array and capacity. Success needs exactly pixel_capacity
// pixels, and only then is pixel_count set. The limit of 8 digits keeps a value within 32 bits;
// bad arguments return 0 without an error code.
int32_t ksdlelem_respixels_parse_pixels(ksdlelem_respixels_element* record, ustring content,
                                        int32_t digits, ksdlelem_pixel_store store, ksdlerr error) {
  if (record == nullptr || store == nullptr || digits < 1 || digits > 8) return 0;
  ksdlelem_content_points p;
  if (p.read(content, error) == 0) return 0;
  const ksdlelem_freetext* text = &record->freetext;
  auto fail_at = [&](int32_t code, int32_t index) {
    return ksdlelem_content_set_error(error, code, text, p, index);
  };
  // The flags name what may come next. At the start that is a blank or "#"; after "#" only digits;
  // after a pixel a blank or ";"; after ";" a blank or "#". So "#FF #00" fails at the second "#",
  // and ";;" at the second ";".
  bool blank_allowed = true;
  bool hash_allowed = true;
  bool digits_expected = false;
  bool separator_allowed = false;
  int32_t last_separator = -1;  // the last ";" read, while nothing but blanks followed it
  uint32_t count = 0;
  const int32_t n = p.size();
  int32_t i = 0;
  while (i < n) {
    const uint32_t c = p[i];
    if (is_blank(c)) {
      if (!blank_allowed) return fail_at(code_not_here, i);
      ++i;
    } else if (c == '#') {
      if (!hash_allowed) return fail_at(code_not_here, i);
      hash_allowed = blank_allowed = separator_allowed = false;
      digits_expected = true;
      ++i;
    } else if (c == ';') {
      if (!separator_allowed) return fail_at(code_not_here, i);
      last_separator = i;
      blank_allowed = hash_allowed = true;
      digits_expected = separator_allowed = false;
      ++i;
    } else if (digits_expected) {
      // Tested before the loop so that p[k] stays inside the text. It catches only a text that
      // ends too early: with 4 digits expected, "#FF;#00" has enough characters left and fails in
      // the loop instead, at the ";".
      if (n - i < digits) return fail_at(code_digits_missing, i);
      uint32_t value = 0;
      for (int32_t k = i; k < i + digits; ++k) {
        if (ustring_is_hexadecimal_char(p[k]) == 0) return fail_at(code_digit, k);
        // Each digit moves the earlier ones up by four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
        value = value * 16 + static_cast<uint32_t>(ustring_hexadecimal_char_to_int(p[k]));
      }
      // Protects the array, which holds exactly pixel_capacity entries. As the digits were read
      // first, a bad digit in a surplus pixel is reported before the surplus.
      if (count >= record->pixel_capacity) return fail_at(code_too_many, i);
      store(&record->pixels[count++], value);
      i += digits;
      // A pixel has followed the last ";", so that separator is no longer a trailing one. Surplus
      // digits are caught on the next turn: with 2 expected, "#FFF" fails at its third F.
      last_separator = -1;
      blank_allowed = separator_allowed = true;
      hash_allowed = digits_expected = false;
    } else {
      return fail_at(code_not_here, i);
    }
  }
  // Too few pixels takes precedence over a trailing ";". With room for two, "#FF;" is reported as
  // too few at the end of the text; with room for one, as a misplaced ";" at index 3.
  if (count < record->pixel_capacity) return fail_at(code_too_few, n);
  // This also catches a full grid followed by ";#", because "#" alone does not clear
  // last_separator.
  if (last_separator >= 0) return fail_at(code_not_here, last_separator);
  record->pixel_count = count;
  return 1;
}

int32_t ksdlelem_respixels_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_respixels, "respixels") ==
      0) {
    return 0;
  }
  const ksdlelem_child_rules content{collect_text, nullptr, nullptr};
  if (ksdlelem_build_walk_attributes(&b, respixels_rules, 7) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, &content) == 0) {
    return ksdlelem_build_fail(&b);
  }
  auto* record = reinterpret_cast<ksdlelem_respixels_element*>(b.header);
  // Without any collected text there is nothing to parse, so this is reported with its own code
  // before the array is allocated.
  if (record->freetext.segment_count == 0) {
    ksdlelem_build_raise(&b, code_no_text);
    return ksdlelem_build_fail(&b);
  }
  const ksdlelem_att_slot* s = b.slots;
  // The grid's size fixes how many pixels the text must hold: 4 columns and 3 rows need exactly
  // 12. read_side has kept both factors between 1 and 16, so the capacity is at least 1.
  const uint32_t capacity =
      static_cast<uint32_t>(s[ksdlelem_respixels_att_columns].value.number[0] *
                            s[ksdlelem_respixels_att_rows].value.number[0]);
  record->pixels = static_cast<ksdlelem_pixel*>(
      callmem_allocate_func(capacity, sizeof(ksdlelem_pixel), "UNKNOWN", 0));
  if (record->pixels == nullptr) {
    ksdlelem_build_raise(&b, code_pixel_array);
    return ksdlelem_build_fail(&b);
  }
  // The bytes a format does not carry read as zero.
  for (uint32_t i = 0; i < capacity; ++i) record->pixels[i] = ksdlelem_pixel{0, 0, 0, 0, 0};
  // The parser reads pixel_capacity both as its limit and as the number of pixels required, so it
  // must be set before the call. pixel_count stays 0 unless the whole text is accepted.
  record->pixel_capacity = capacity;
  record->pixel_count = 0;
  struct format {
    int32_t digits;
    ksdlelem_pixel_store store;
  };
  const int32_t pix = s[ksdlelem_respixels_att_pix].value.number[0];
  // Pairs each format with its digits, two for each byte that its store function writes. The pairs
  // must agree, as a wrong digit count would shift the bytes that the store function picks out.
  const format f = pix == ksdlelem_pix_rgba  ? format{8, ksdlelem_pixel_store_rgba}
                   : pix == ksdlelem_pix_rgb ? format{6, ksdlelem_pixel_store_rgb}
                   : pix == ksdlelem_pix_a   ? format{2, ksdlelem_pixel_store_a}
                   : pix == ksdlelem_pix_y   ? format{2, ksdlelem_pixel_store_y}
                                             : format{4, ksdlelem_pixel_store_ya};
  if (ksdlelem_respixels_parse_pixels(record, record->freetext.content, f.digits, f.store, error) ==
      0) {
    // The parser sets only the code and the position. The element name is added before the error
    // is raised, so that the report is complete.
    ksdlerr_set_error_elem_name(error, b.header->element_name);
    ksdlerr_raise_error(error);
    return ksdlelem_build_fail(&b);
  }
  // Reached only with a complete grid, so an element whose pixels were refused is not linked into
  // the tree.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_respixels, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
