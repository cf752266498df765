// Attribute-value parsers (switches, keywords, identifiers and references, integers, pairs,
// colours) and the two checks that are not per attribute: an element without content, and the
// scripts of the fonts of one setfont. Parsers only set the error code; the validator that called
// them completes the error record and raises it.
#include "blist/blist.h"
#include "callout/callout.h"
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

// Codes from 101 to 116 describe a bad attribute value, while those starting with 2200 or 2201
// report a failed string, child or record operation, or a full script table. The distinction
// matters when adding one: a value the user can correct belongs in the first range.
constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_character = 103;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_empty_reference = 109;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;
constexpr int32_t code_text_content = 204;
constexpr int32_t code_first_not_default = 226;
constexpr int32_t code_script_repeated = 227;
constexpr int32_t code_element_child = 9983;
constexpr int32_t code_other_child = 9984;
constexpr int32_t code_working_string = 220050;
constexpr int32_t code_copy = 220051;
constexpr int32_t code_children_count = 220072;
constexpr int32_t code_children_string_1 = 220073;
constexpr int32_t code_children_string_2 = 220074;
constexpr int32_t code_child = 220075;
constexpr int32_t code_child_text = 220082;
constexpr int32_t code_font_child = 220102;
constexpr int32_t code_font_record = 220103;
constexpr int32_t code_too_many_scripts = 220105;

// A 24-character identifier passes and a 25-character one gets code_too_long.
constexpr int32_t identifier_max_length = 24;
// Sizes the seen array in ksdlelem_att_check_font_scripts and is also the bound tested before each
// write to it.
constexpr int32_t most_scripts_seen = 63;

// Returns 0 so that a parser can set the code and report failure in a single return statement.
// Nothing is raised here.
int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

using keyword = ksdlelem_keyword;

// N is deduced from the table, so the count passed on cannot drift from the number of words when
// an entry is added or removed.
template <uint32_t N>
int32_t parse_keyword(int32_t* output, ustring value, ksdlerr error, const keyword (&words)[N]) {
  // A null output gives 0 with no error code set, unlike a bad value.
  if (output == nullptr) return 0;
  return ksdlelem_build_parse_keyword(output, value, error, words, N);
}

constexpr keyword onoff_words[] = {{"on", ksdlelem_on}, {"off", ksdlelem_off}};
constexpr keyword talign_words[] = {{"begin", ksdlelem_talign_begin},
                                    {"end", ksdlelem_talign_end},
                                    {"center", ksdlelem_talign_center},
                                    {"justify", ksdlelem_talign_justify}};
constexpr keyword vstyle_words[] = {{"natural", ksdlelem_vstyle_natural},
                                    {"opposite", ksdlelem_vstyle_opposite},
                                    {"upright", ksdlelem_vstyle_upright}};
constexpr keyword flip_words[] = {{"none", ksdlelem_flip_none},
                                  {"xdir", ksdlelem_flip_xdir},
                                  {"ydir", ksdlelem_flip_ydir},
                                  {"xydir", ksdlelem_flip_xydir}};
// The horizontal part comes first in each word, so the table holds "left-top" but no "top-left".
constexpr keyword align_words[] = {{"left-top", ksdlelem_align_left_top},
                                   {"left-middle", ksdlelem_align_left_middle},
                                   {"left-bottom", ksdlelem_align_left_bottom},
                                   {"center-top", ksdlelem_align_center_top},
                                   {"center-middle", ksdlelem_align_center_middle},
                                   {"center-bottom", ksdlelem_align_center_bottom},
                                   {"right-top", ksdlelem_align_right_top},
                                   {"right-middle", ksdlelem_align_right_middle},
                                   {"right-bottom", ksdlelem_align_right_bottom}};
constexpr keyword combine_words[] = {{"add", ksdlelem_combine_add},
                                     {"clip", ksdlelem_combine_clip},
                                     {"cutout", ksdlelem_combine_cutout},
                                     {"inter", ksdlelem_combine_inter}};

// Only ASCII letters, digits and the underscore pass; an accented letter is refused because the
// ranges compare code points. The hyphen passes only when the caller asks for it.
bool identifier_char(uint32_t c, bool hyphen) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (hyphen && c == '-');
}

// The line number comes from the caller's __LINE__, so it points at the failed copy and not at
// this function.
void trace_copy_failure(int32_t line) {
  callout_sequence_enter();
  callout_string("SHOULD NEVER OCCUR ustring_full_copy() failed from core/ksdlelem/ksdlelem-att:",
                 0);
  callout_int32(line, 1);
  callout_sequence_leave();
}

// The length test (with the code for an empty value), the character test on the value's code
// points read in place, then the copy (a dead string reads as empty).
int32_t copy_identifier(ustring destination, ustring value, ksdlerr error, int32_t empty_code,
                        bool hyphen) {
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  if (v.count <= 0) return fail(error, empty_code);
  // Length is tested before characters, so a 30-character value that also holds a space reports
  // code_too_long and not code_character.
  if (v.count > identifier_max_length) return fail(error, code_too_long);
  for (int32_t i = 0; i < v.count; ++i) {
    if (!identifier_char(v.chars[i], hyphen)) return fail(error, code_character);
  }
  // The copy comes last, so a value refused by the tests above never reaches the destination.
  if (ustring_full_copy(destination, value) == 0) {
    trace_copy_failure(__LINE__);
    return fail(error, code_copy);
  }
  return 1;
}

// The value of a hexadecimal digit, or -1.
int32_t hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  return -1;
}

// Working strings of one parse, destroyed on every path.
template <uint32_t N>
struct working_strings {
  // Starts as zeros so that the destructor can tell strings that were made from those that were
  // not.
  ustring s[N] = {};
  bool made = true;
  working_strings() {
    // Once one creation fails, the short circuit skips the rest, which stay 0. The object is still
    // fully constructed, so the destructor releases the strings made before the failure.
    for (ustring& w : s) made = made && (w = ustring_object_create()) != 0;
  }
  ~working_strings() {
    for (ustring w : s) {
      if (w != 0) ustring_object_destroy(w);
    }
  }
  // A copy would hold the same handles and destroy them a second time.
  working_strings(const working_strings&) = delete;
  working_strings& operator=(const working_strings&) = delete;
};

// One part of a pair: a non-empty decimal integer within its range.
int32_t pair_part(int32_t* out, ustring part, ksdlerr error, int32_t min, int32_t max) {
  int32_t pos = 0;
  // The length test comes first so that an empty part is a format error. The position filled in by
  // the call is not used.
  if (ustring_length(part) <= 0 || elemva_value_is_num(part, out, &pos) == 0)
    return fail(error, code_format);
  // Both bounds are inclusive. By now the number is already in *out, which is why parse_pair
  // passes locals and not the caller's outputs.
  if (*out < min) return fail(error, code_below);
  if (*out > max) return fail(error, code_above);
  return 1;
}

// The longest pair read in place; a longer value takes the path through working strings.
constexpr int32_t pair_local_length = 64;
int32_t local_pair_part(int32_t* out, const uint32_t* c, int32_t n, ksdlerr error, int32_t min,
                        int32_t max) {
  // An empty part, as after the comma in "12,", has n equal to 0 and is refused here as a format
  // error.
  if (!ksdlelem_integer_of(c, n, out)) return fail(error, code_format);
  if (*out < min) return fail(error, code_below);
  if (*out > max) return fail(error, code_above);
  return 1;
}

// A pair of a short value, read in place: the same checks in the same order as the path through
// working strings, with no string made.
int32_t parse_local_pair(int32_t* x_out, int32_t* y_out, const uint32_t* chars, int32_t n,
                         ksdlerr error, int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max) {
  // A zero-based index, unlike the position used in parse_pair. For "10,-5", n is 5 and comma is
  // 2: the first part is the 2 characters from index 0, the second the 5 - 2 - 1 = 2 characters
  // from index 3.
  int32_t comma = 0;
  while (comma < n && chars[comma] != ',') ++comma;
  // Covers both a value without a comma and one that starts with it.
  if (comma == n || comma == 0) return fail(error, code_format);
  // A second comma is refused before either number is read, so "999,1,2" is a format error
  // whatever the ranges are.
  for (int32_t i = comma + 1; i < n; ++i) {
    if (chars[i] == ',') return fail(error, code_format);
  }
  // Locals keep the caller's outputs unchanged unless both parts pass; a valid x with a bad y
  // writes neither.
  int32_t x = 0;
  int32_t y = 0;
  // The first part is judged completely before the second, so when both are out of range the code
  // is the one for x.
  if (local_pair_part(&x, chars, comma, error, x_min, x_max) == 0) return 0;
  if (local_pair_part(&y, chars + comma + 1, n - comma - 1, error, y_min, y_max) == 0) return 0;
  *x_out = x;
  *y_out = y;
  return 1;
}

// Ranges are inclusive and given per part. On failure neither output is written; with a null
// output no error code is set either.
int32_t parse_pair(int32_t* x_out, int32_t* y_out, ustring value, ksdlerr error, int32_t x_min,
                   int32_t x_max, int32_t y_min, int32_t y_max) {
  if (x_out == nullptr || y_out == nullptr) return 0;
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  // A count of 0 is not taken here, because parse_local_pair would call it a format error; the
  // length test further down gives it code_empty.
  if (v.count > 0 && v.count <= pair_local_length) {
    return parse_local_pair(x_out, y_out, v.chars, v.count, error, x_min, x_max, y_min, y_max);
  }
  working_strings<3> w;
  // If any of the three strings is missing, the others are released when w goes out of scope.
  if (!w.made) return fail(error, code_working_string);
  const int32_t n = ustring_length(value);
  if (n <= 0) return fail(error, code_empty);
  if (ustring_full_copy(w.s[0], value) == 0) return fail(error, code_copy);
  // Positions count from 1 here, so the one test refuses both a missing comma and a leading one.
  const int32_t comma = ustring_char_pos(',', w.s[0]);
  if (comma <= 1) return fail(error, code_format);
  // For a value of length n with the comma at position c, the first part is c - 1 characters from
  // position 1 and the second n - c characters from c + 1. With "10,20" that is 2 characters from
  // 1 and 2 from 4.
  if (ustring_copy(w.s[1], w.s[0], 1, comma - 1) == 0 ||
      ustring_copy(w.s[2], w.s[0], comma + 1, n - comma) == 0) {
    return fail(error, code_copy);
  }
  // Any further comma must lie in the second part, since the split was made at the first one.
  if (ustring_char_pos(',', w.s[2]) > 0) return fail(error, code_format);
  int32_t x = 0;
  int32_t y = 0;
  if (pair_part(&x, w.s[1], error, x_min, x_max) == 0) return 0;
  if (pair_part(&y, w.s[2], error, y_min, y_max) == 0) return 0;
  *x_out = x;
  *y_out = y;
  return 1;
}

// Raises the error itself, unlike the attribute parsers. The position is the child's while the
// element name is the parent record's. A non-null child_word wins over child_name, so callers with
// a fixed word pass 0 as the name.
void set_child_error(ksdlerr error, int32_t code, const ksdlelem_record_header* record,
                     xmlnode child, ustring child_name, const char* child_word) {
  int32_t start[2] = {};
  int32_t end[2] = {};
  xmlnode_explore_get_pos(child, start, end);
  ksdlerr_set_error_code(error, code);
  ksdlerr_set_error_elem_name(error, record->element_name);
  if (child_word != nullptr) {
    ksdlerr_set_error_child_name_str(error, child_word);
  } else {
    ksdlerr_set_error_child_name(error, child_name);
  }
  ksdlerr_set_error_pos(error, start, end);
  ksdlerr_raise_error(error);
}

// Used where a child could not be read, so the position comes from the element's own record and
// needs nothing from the child.
void raise_internal(ksdlerr error, int32_t code, const ksdlelem_record_header* record) {
  const int32_t start[2] = {record->start_line, record->start_column};
  const int32_t end[2] = {record->end_line, record->end_column};
  ksdlerr_set_error_code(error, code);
  ksdlerr_set_error_elem_name(error, record->element_name);
  ksdlerr_set_error_pos(error, start, end);
  ksdlerr_raise_error(error);
}

// The variant group of a script code (0 for none): Cyrillic, Arabic and Han each have variants that
// one setfont may name only once between them.
int32_t script_group(int32_t code) {
  if (code >= 5 && code <= 7) return 1;
  if (code >= 10 && code <= 13) return 2;
  if (code >= 41 && code <= 44) return 3;
  return 0;
}

// Sets the code, attribute and position but leaves raising to the caller. The same point serves as
// start and end, so the error marks where the scripts value begins.
int32_t script_error(ksdlerr error, int32_t code, const ksdlelem_font_element* font) {
  const ksdlelem_att_slot& slot = font->att[ksdlelem_font_att_scripts];
  const int32_t start[2] = {slot.value_start_line, slot.value_start_column};
  ksdlerr_set_error_code(error, code);
  ksdlelem_error_set_slot_attribute(error, slot, true);
  ksdlerr_set_error_pos(error, start, start);
  return 0;
}

}  // namespace

// The longest integer that elemva_value_is_num takes, and the largest magnitude.
constexpr int32_t integer_max_length = 11;
// The limit applies to the magnitude, so the range is symmetric and -2147483648 is refused
// although it would fit in int32_t.
constexpr int64_t integer_largest = 2147483647;

// Takes plain decimal integers such as "0", "120" and "-5". Refuses an empty value, "-", "+5",
// "007", "-0" and any space. *out is written only on success.
bool ksdlelem_integer_of(const uint32_t* c, int32_t n, int32_t* out) {
  if (n <= 0 || n > integer_max_length) return false;
  const bool negative = c[0] == '-';
  int64_t magnitude = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (c[i] == '-') {
      // A minus is valid only as the first character, and only with something after it.
      if (i != 0 || n == 1) return false;
      continue;
    }
    if (c[i] < '0' || c[i] > '9') return false;
    // Refuses leading zeros but lets a lone "0" through, because n is then 1.
    if (c[i] == '0' && i == 0 && n > 1) return false;
    // With a minus in front, a zero as first digit is refused outright, which rules out "-0" as
    // well as "-05".
    if (c[i] == '0' && i == 1 && negative) return false;
    magnitude = magnitude * 10 + (c[i] - '0');
    // Tested after each digit, so the 64-bit magnitude never grows past ten times the limit plus 9
    // and cannot overflow. It also stops eleven-digit values that pass the length test.
    if (magnitude > integer_largest) return false;
  }
  *out = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t ksdlelem_att_parse_onoff(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, onoff_words);
}
int32_t ksdlelem_att_parse_talign(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, talign_words);
}
int32_t ksdlelem_att_parse_vstyle(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, vstyle_words);
}
int32_t ksdlelem_att_parse_flip(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, flip_words);
}
int32_t ksdlelem_att_parse_align(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, align_words);
}
int32_t ksdlelem_att_parse_combine(int32_t* output, ustring value, ksdlerr error) {
  return parse_keyword(output, value, error, combine_words);
}

int32_t ksdlelem_att_copy_resid(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty, false);
}
int32_t ksdlelem_att_copy_fileref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty, false);
}
int32_t ksdlelem_att_copy_fontref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty, false);
}
int32_t ksdlelem_att_copy_resref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty, false);
}
// The filter, relief and data references differ from the ones above only in the code for an empty
// value, 109 in place of 101.
int32_t ksdlelem_att_copy_filterref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty_reference, false);
}
int32_t ksdlelem_att_copy_reliefref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty_reference, false);
}
int32_t ksdlelem_att_copy_dataref(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty_reference, false);
}
// Keys are the one kind of identifier here that may contain a hyphen, so "a-b" passes as a key but
// fails as a resid.
int32_t ksdlelem_att_copy_key(ustring destination, ustring value, ksdlerr error) {
  return copy_identifier(destination, value, error, code_empty, true);
}
int32_t ksdlelem_att_parse_shadowref(ustring destination, ustring value, ksdlerr error) {
  // Succeeds without touching the destination, so the caller sees whatever that string held
  // before.
  if (ksdlelem_is_blank(value)) return 1;  // no shadow set
  return copy_identifier(destination, value, error, code_empty, false);
}

int32_t ksdlelem_att_parse_adjust(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, -100, 100);
}
int32_t ksdlelem_att_parse_thick(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, 1, 64);
}
int32_t ksdlelem_att_parse_opacity(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, 0, 100);
}
int32_t ksdlelem_att_parse_linespace(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, -100, 100);
}
int32_t ksdlelem_att_parse_angle(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, -180, 180);
}
int32_t ksdlelem_att_parse_sharpness(int32_t* output, ustring value, ksdlerr error) {
  return ksdlelem_parse_integer(output, value, error, 0, 8);
}

// "640,480" is the largest size accepted; "0,10" gives code_below and "641,10" gives code_above.
int32_t ksdlelem_att_parse_size(int32_t* width, int32_t* height, ustring value, ksdlerr error) {
  return parse_pair(width, height, value, error, 1, 640, 1, 480);
}
int32_t ksdlelem_att_parse_rpos(int32_t* x, int32_t* y, ustring value, ksdlerr error) {
  return parse_pair(x, y, value, error, -64, 64, -64, 64);
}
// Zero is allowed on either axis, but a negative blur gives code_below.
int32_t ksdlelem_att_parse_blur(int32_t* x, int32_t* y, ustring value, ksdlerr error) {
  return parse_pair(x, y, value, error, 0, 32, 0, 32);
}
// The range reaches one maximum size (640 by 480) before the origin and two after it, so positions
// outside that area are valid.
int32_t ksdlelem_att_parse_pos(int32_t* x, int32_t* y, ustring value, ksdlerr error) {
  return parse_pair(x, y, value, error, -640, 1280, -480, 960);
}

int32_t ksdlelem_att_parse_color(ksdlelem_color* output, ustring value, ksdlerr error) {
  if (output == nullptr) return 0;
  // "#" and three bytes of two hexadecimal digits each, read in place.
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  if (v.count <= 0) return fail(error, code_empty);
  // The length is fixed at 7, so a short form such as "#fff" is a format error. This test also
  // keeps the indexes used below within the value.
  if (v.count != 7) return fail(error, code_format);
  const uint32_t* chars = v.chars;
  if (chars[0] != '#') return fail(error, code_format);
  uint32_t bytes[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    // Pass i reads the characters at 1 + 2i and 2 + 2i, that is 1 and 2, 3 and 4, 5 and 6.
    // "#1A2b3C" gives 26, 43 and 60.
    const int32_t high = hex_digit(chars[1 + 2 * i]);
    const int32_t low = hex_digit(chars[2 + 2 * i]);
    // Must come before the bytes are combined, since a -1 would otherwise be mixed into the value.
    // A bad digit is a format error, not code_character.
    if (high < 0 || low < 0) return fail(error, code_format);
    bytes[i] = static_cast<uint32_t>(high * 16 + low);
  }
  *output = ksdlelem_color{static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                           static_cast<uint8_t>(bytes[2]), 0};
  return 1;
}

// Returns 1 when the children are only comments and text that counts as empty. The first other
// child raises an error and ends the check, so at most one error is raised per call.
int32_t ksdlelem_check_empty_content(xmlnode node, const ksdlelem_record_header* record,
                                     ksdlerr error) {
  // Without a record there is no element name or position to report, so this returns 0 with
  // nothing raised.
  if (record == nullptr) return 0;
  const int32_t count = xmlnode_explore_get_child_count(node);
  if (count < 0) {
    raise_internal(error, code_children_count, record);
    return 0;
  }
  xml_name_record text{};
  xml_name_record tag{};
  // Holds a pointer to the record and not the string itself, so a string created after the guard
  // is still released. The guards are declared after the records and so are destroyed before them.
  struct owner {
    xml_name_record* r;
    ~owner() {
      if (r->text != 0) ustring_object_destroy(r->text);
    }
  } own_text{&text}, own_tag{&tag};
  if ((text.text = ustring_object_create()) == 0) {
    raise_internal(error, code_children_string_1, record);
    return 0;
  }
  if ((tag.text = ustring_object_create()) == 0) {
    raise_internal(error, code_children_string_2, record);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(node, static_cast<uint32_t>(i));
    // A null child is mapped to xml_node_none, so it ends in the default branch as an internal
    // error and its type is never asked for.
    switch (child != 0 ? xmlnode_explore_get_type(child) : xml_node_none) {
      case xml_node_comment:
        break;
      case xml_node_text:
        if (xmlnode_explore_get_text(child, &text) == 0) {
          raise_internal(error, code_child_text, record);
          return 0;
        }
        // Zero means the text has real content, which is the error case.
        if (elemva_value_is_empty(text.text) == 0) {
          set_child_error(error, code_text_content, record, child, 0, "Text");
          return 0;
        }
        break;
      case xml_node_element:
        if (xmlnode_explore_get_tag(child, &tag) == 0) {
          raise_internal(error, code_child, record);
          return 0;
        }
        // The name must be used before returning, because the guard destroys tag.text on the way
        // out.
        set_child_error(error, code_element_child, record, child, tag.text, nullptr);
        return 0;
      case xml_node_cdata:
        set_child_error(error, code_other_child, record, child, 0, "CDATA section");
        return 0;
      case xml_node_pi:
        set_child_error(error, code_other_child, record, child, 0, "Processing instruction");
        return 0;
      case xml_node_doctype:
        set_child_error(error, code_other_child, record, child, 0, "Doctype declaration");
        return 0;
      case xml_node_xmldecl:
        set_child_error(error, code_other_child, record, child, 0, "XML declaration");
        return 0;
      default:
        raise_internal(error, code_child, record);
        return 0;
    }
  }
  return 1;
}

// Checks the fonts in list order and stops at the first problem, setting the error without raising
// it. A child count of 0 passes.
int32_t ksdlelem_att_check_font_scripts(uint32_t child_list, int32_t child_count, ksdlerr error) {
  // Filled across all fonts of the list and left uninitialised; only entries below seen_count may
  // be read.
  int32_t seen[most_scripts_seen];
  int32_t seen_count = 0;
  for (int32_t i = 0; i < child_count; ++i) {
    const uint32_t handle = blist_get_item(child_list, static_cast<uint32_t>(i));
    if (handle == 0) return fail(error, code_font_child);
    // The cast relies on the lookup being made with ksdlelem_type_font.
    const auto* font = static_cast<const ksdlelem_font_element*>(
        ksdlelem_element_find(handle, ksdlelem_type_font));
    if (font == nullptr) return fail(error, code_font_record);
    // Only the first script of the first font is tied to the default; later fonts are free to
    // start with another script.
    if (i == 0 && font->scripts[0] != ksdlelem_script_default) {
      return script_error(error, code_first_not_default, font);
    }
    for (int32_t code : font->scripts) {
      // A zero ends the list early; a completely filled array has none and the loop simply runs
      // out.
      if (code == 0) break;
      for (int32_t k = 0; k < seen_count; ++k) {
        // Example: a first font with code 5 and a second with code 7 conflict, as both are in
        // group 1. Group 0 must be left out of the comparison, or any two scripts without variants
        // would count as a repeat. The error points at the later font.
        if (seen[k] == code ||
            (script_group(code) != 0 && script_group(seen[k]) == script_group(code))) {
          return script_error(error, code_script_repeated, font);
        }
      }
      // Tested before the write, so 63 distinct scripts fit and the next one fails. A repeat is
      // found first and reported as such even when the table is full.
      if (seen_count == most_scripts_seen) return fail(error, code_too_many_scripts);
      seen[seen_count++] = code;
    }
  }
  return 1;
}
