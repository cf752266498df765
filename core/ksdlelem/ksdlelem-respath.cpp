// The path resource element: a figure described by a list of jump, line, conic and cubic segments
// written in the document, cropped, stroked or filled, spread over its size, in one colour.
#include "callmem/callmem.h"
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_below = 115;
constexpr int32_t code_no_text = 200;
constexpr int32_t code_not_here = 202;
constexpr int32_t code_bad_keyword = 203;
constexpr int32_t code_too_large = 212;
constexpr int32_t code_too_few = 213;
constexpr int32_t code_too_many = 214;
constexpr int32_t code_segment_array = 220091;
constexpr int32_t code_too_many_numbers = 220094;
constexpr int32_t default_thick = 8;
// The cap on each number in the path text. It keeps the running value far inside int32_t while
// digits are added, and lets the finished number fit both the uint16_t array it is read into and
// the int16_t fields of a segment.
constexpr int32_t largest_number = 2048;
constexpr uint32_t fewest_segments = 2;

// kind_none means that no keyword matched or that no segment has begun yet. A segment that
// parse_path stores carries one of the other four.
enum : int32_t { kind_none = 0, kind_jump = 1, kind_line = 2, kind_conic = 3, kind_cubic = 4 };

// The readers below pass the length of these word tables as a literal (3, 2 and 2), so a word
// added here needs the matching count changed there.
constexpr ksdlelem_keyword crop_words[] = {
    {"none", ksdlelem_crop_none}, {"auto", ksdlelem_crop_auto}, {"custom", ksdlelem_crop_custom}};
constexpr ksdlelem_keyword onoff_words[] = {{"on", ksdlelem_on}, {"off", ksdlelem_off}};
constexpr ksdlelem_keyword fill_words[] = {{"non-zero", ksdlelem_fill_non_zero},
                                           {"even-odd", ksdlelem_fill_even_odd}};

bool is_blank(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_crop(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, crop_words, 3);
}
// x1,y1,x2,y2: x1 and y1 0..2047, x2 and y2 1..2048, each corner after the first one beyond it.
int32_t read_corners(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ustring_length(value) <= 0) {
    ksdlerr_set_error_code(build->error, code_empty);
    return 0;
  }
  // The ranges differ by one because the second corner must lie beyond the first: x1 and y1 stop
  // at 2047 so that 2048 is still left for x2 and y2, and these start at 1 because 0 could not
  // exceed anything.
  ksdlelem_value_parts parts;
  int32_t v[4] = {};
  if (parts.split(value, 4, build->error) == 0 ||
      parts.number(0, &v[0], 0, 2047, build->error) == 0 ||
      parts.number(1, &v[1], 0, 2047, build->error) == 0 ||
      parts.number(2, &v[2], 1, 2048, build->error) == 0) {
    return 0;
  }
  // The x pair is compared before y2 is read, so "200,50,100,x" reports code_below for the x
  // values and not an error for the fourth part. Equal values are refused too, which keeps the
  // cropped area at least one unit wide.
  if (v[0] >= v[2]) {
    ksdlerr_set_error_code(build->error, code_below);
    return 0;
  }
  if (parts.number(3, &v[3], 1, 2048, build->error) == 0) return 0;
  if (v[1] >= v[3]) {
    ksdlerr_set_error_code(build->error, code_below);
    return 0;
  }
  // The slot is written only after all four numbers and both comparisons have passed, so a refused
  // value leaves it as it was.
  for (uint32_t i = 0; i < 4; ++i) slot->value.number[i] = v[i];
  return 1;
}
int32_t read_stroke(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_onoff(&slot->value.number[0], value, build->error);
}
int32_t read_thick(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_thick(&slot->value.number[0], value, build->error);
}
// Shared by close and spread. Both end up as ksdlelem_on or ksdlelem_off in number[0], which is
// what presence_rules compares against.
int32_t read_onoff(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, onoff_words, 2);
}
int32_t read_fill(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, fill_words, 2);
}
int32_t read_adjust(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_adjust(&slot->value.number[0], value, build->error);
}
int32_t read_color(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_color(&slot->value.color, value, build->error);
}

// ksdlelem_respath_validate passes the length of this table as the literal 11, so the two must
// change together.
constexpr ksdlelem_att_rule respath_rules[] = {
    {"resid", ksdlelem_respath_att_resid, read_resid, true},
    {"size", ksdlelem_respath_att_size, read_size},
    {"crop", ksdlelem_respath_att_crop, read_crop},
    {"corners", ksdlelem_respath_att_corners, read_corners},
    {"stroke", ksdlelem_respath_att_stroke, read_stroke},
    {"thick", ksdlelem_respath_att_thick, read_thick},
    {"close", ksdlelem_respath_att_close, read_onoff},
    {"fill", ksdlelem_respath_att_fill, read_fill},
    {"spread", ksdlelem_respath_att_spread, read_onoff},
    {"adjust", ksdlelem_respath_att_adjust, read_adjust},
    {"color", ksdlelem_respath_att_color, read_color}};

// Checks the attributes against each other once all of them have been read, and fills in defaults
// for the optional ones. The checks run in a fixed order and the first that fails decides the
// error. An attribute that decides whether others apply (crop, stroke, spread) is itself required
// before its value is read.
int32_t presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  auto value = [s](uint32_t slot) { return s[slot].value.number[0]; };
  if (!present(ksdlelem_respath_att_resid)) return ksdlelem_build_raise_missing(b, "resid");
  if (!present(ksdlelem_respath_att_size)) return ksdlelem_build_raise_missing(b, "size");
  if (!present(ksdlelem_respath_att_crop)) return ksdlelem_build_raise_missing(b, "crop");
  // corners and crop="custom" come only as a pair: corners with "none" or "auto" is refused as not
  // applicable, and "custom" without corners as incomplete.
  const bool custom = value(ksdlelem_respath_att_crop) == ksdlelem_crop_custom;
  if (present(ksdlelem_respath_att_corners) && !custom) {
    return ksdlelem_build_raise_not_applicable(b, ksdlelem_respath_att_corners,
                                               ksdlelem_respath_att_crop, "crop", "");
  }
  if (!present(ksdlelem_respath_att_corners) && custom)
    return ksdlelem_build_raise_required_by(b, "corners", ksdlelem_respath_att_crop);
  if (!present(ksdlelem_respath_att_stroke)) return ksdlelem_build_raise_missing(b, "stroke");
  const bool stroke = value(ksdlelem_respath_att_stroke) == ksdlelem_on;
  auto excluded_by_stroke = [b](uint32_t slot) {
    return ksdlelem_build_raise_not_applicable(b, slot, ksdlelem_respath_att_stroke, "stroke", "");
  };
  // thick and close belong to a stroked figure and fill to a filled one. The defaults are still
  // written for the side that does not apply, so with stroke="off" thick holds 8 and close holds
  // ksdlelem_off. Their presence is left unchanged, so it still tells whether the document gave
  // the attribute.
  if (present(ksdlelem_respath_att_thick)) {
    if (!stroke) return excluded_by_stroke(ksdlelem_respath_att_thick);
  } else {
    s[ksdlelem_respath_att_thick].value.number[0] = default_thick;
  }
  if (present(ksdlelem_respath_att_close)) {
    if (!stroke) return excluded_by_stroke(ksdlelem_respath_att_close);
  } else {
    s[ksdlelem_respath_att_close].value.number[0] = ksdlelem_off;
  }
  if (present(ksdlelem_respath_att_fill)) {
    if (stroke) return excluded_by_stroke(ksdlelem_respath_att_fill);
  } else {
    s[ksdlelem_respath_att_fill].value.number[0] = ksdlelem_fill_non_zero;
  }
  if (!present(ksdlelem_respath_att_spread)) return ksdlelem_build_raise_missing(b, "spread");
  if (present(ksdlelem_respath_att_adjust)) {
    // adjust is refused only when spread is on. With spread off it is optional and becomes 0 when
    // left out.
    if (value(ksdlelem_respath_att_spread) == ksdlelem_on) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_respath_att_adjust,
                                                 ksdlelem_respath_att_spread, "spread", "");
    }
  } else {
    s[ksdlelem_respath_att_adjust].value.number[0] = 0;
  }
  if (!present(ksdlelem_respath_att_color)) {
    // Unlike the other defaults this one also marks the slot as present, so from here on a colour
    // from the document and the default cannot be told apart by presence. The colour sits in
    // value.color, not in number[0], so the value lambda above must not be used for it.
    s[ksdlelem_respath_att_color].value.color = ksdlelem_color{0, 0, 255, 0};
    s[ksdlelem_respath_att_color].presence = ksdlelem_att_present;
  }
  return 1;
}

// Only gathers the text while the children are walked. The path is parsed afterwards, when the
// content is complete.
int32_t collect_text(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void*) {
  return ksdlelem_build_collect_text(build, child, text, 0);
}

// Matches "Ju:", "Li:", "Co:" or "Cu:" at index i, with exactly this case. The length test comes
// first, so that p[i + 1] and p[i + 2] are read only when they exist.
int32_t keyword_kind(const ksdlelem_content_points& p, int32_t i) {
  if (p.size() - i < 3 || p[i + 2] != ':') return kind_none;
  const uint32_t a = p[i];
  const uint32_t b = p[i + 1];
  if (a == 'J' && b == 'u') return kind_jump;
  if (a == 'L' && b == 'i') return kind_line;
  if (a == 'C' && b == 'o') return kind_conic;
  if (a == 'C' && b == 'u') return kind_cubic;
  return kind_none;
}

int32_t number_count(int32_t kind) { return kind == kind_cubic ? 6 : kind == kind_conic ? 4 : 2; }

// The path text into the record's segments: 1 with the segment count stored, else 0 with the code
// and position set (not raised).
int32_t parse_path(ksdlelem_respath_element* record, ksdlerr error) {
  ksdlelem_content_points p;
  if (p.read(record->freetext.content, error) == 0) return 0;
  auto fail_at = [&](int32_t code, int32_t index) {
    return ksdlelem_content_set_error(error, code, &record->freetext, p, index);
  };
  const int32_t n = p.size();
  // These three flags are the parser's state. It starts by allowing blanks or a keyword; a keyword
  // switches to numbers only, with no blank between ":" and the first digit; a finished segment
  // switches back. In "Ju:10,20;Li:30,40" the numbers of the first segment begin at index 3 and
  // the next keyword is looked for at index 9.
  bool blank_allowed = true;
  bool keyword_allowed = true;
  bool numbers_expected = false;
  int32_t last_kind = kind_none;
  int32_t last_separator = -1;  // the ";" that ended the last segment, or -1
  uint32_t count = 0;
  int32_t i = 0;
  while (true) {
    if (i >= n) {
      // The end of the text is judged in this order: a jump with nothing drawn after it, a keyword
      // without its numbers, a ";" with no segment after it, then too few segments. A text of
      // blanks alone passes the first three and fails on the count.
      if (last_kind == kind_jump) return fail_at(code_bad_keyword, n);
      if (numbers_expected) return fail_at(code_not_here, n);
      if (last_separator >= 0) return fail_at(code_not_here, last_separator);
      if (count < fewest_segments) return fail_at(code_too_few, n);
      record->segment_count = count;
      return 1;
    }
    const uint32_t c = p[i];
    if (is_blank(c)) {
      if (!blank_allowed) return fail_at(code_not_here, i);
      ++i;
    } else if (keyword_allowed) {
      const int32_t kind = keyword_kind(p, i);
      // The first segment must be a jump, which gives the figure its starting point, and two jumps
      // may not follow each other, as the first would draw nothing.
      if (kind == kind_none || (count == 0 && kind != kind_jump) ||
          (kind == kind_jump && last_kind == kind_jump)) {
        return fail_at(code_bad_keyword, i);
      }
      last_kind = kind;
      i += 3;
      numbers_expected = true;
      blank_allowed = keyword_allowed = false;
    } else if (numbers_expected) {
      uint16_t numbers[6] = {};
      // ksdlelem_respath_parse_numbers counts positions from 1 while i counts from 0, hence the +
      // 1 here and the - 1 after the call. For "Ju:10,20;" it is given 4 and hands back 10, so i
      // becomes 9, just past the ";".
      int32_t position = i + 1;
      if (ksdlelem_respath_parse_numbers(record, p.data(), numbers, number_count(last_kind),
                                         &position, n, error) == 0) {
        return 0;
      }
      i = position - 1;
      // The capacity is tested after the numbers were read, so a faulty number in a surplus
      // segment is reported as such before the surplus is. The position given is the last
      // character consumed, often the ";".
      if (count >= record->segment_capacity) return fail_at(code_too_many, i - 1);
      ksdlelem_path_segment& segment = record->segments[count++];
      segment.kind = last_kind;
      // The kind chooses which array of the segment receives the numbers. The cast to int16_t
      // loses nothing, since no number exceeds 2048.
      int16_t* target = last_kind == kind_jump    ? segment.jump
                        : last_kind == kind_line  ? segment.line
                        : last_kind == kind_conic ? segment.conic
                                                  : segment.cubic;
      for (int32_t k = 0; k < number_count(last_kind); ++k)
        target[k] = static_cast<int16_t>(numbers[k]);
      // The number reader stops either just past a ";" or at the end of the text, so the character
      // before i tells which it was. The index is kept in case no further segment follows and the
      // ";" has to be reported.
      last_separator = p[i - 1] == ';' ? i - 1 : -1;
      numbers_expected = false;
      blank_allowed = keyword_allowed = true;
    } else {
      return fail_at(code_not_here, i);
    }
  }
}

}  // namespace

// Reads exactly count numbers separated by "," from the one-based *position, up to a ";" or the
// end of the text, and then sets *position just past what it consumed. On failure *position is
// unchanged, though some of numbers may already be written. Bad arguments return 0 without an
// error code, except a count above 6, which has its own.
int32_t ksdlelem_respath_parse_numbers(const ksdlelem_respath_element* record,
                                       const uint32_t* points, uint16_t* numbers, int32_t count,
                                       int32_t* position, int32_t length, ksdlerr error) {
  if (count > 6) {
    ksdlerr_set_error_code(error, code_too_many_numbers);
    return 0;
  }
  if (record == nullptr || points == nullptr || numbers == nullptr || position == nullptr ||
      count < 1 || *position < 1) {
    return 0;
  }
  // Positions of errors through the record's content segments, from the code points given.
  auto fail_at = [&](int32_t code, int32_t index) {
    ksdlerr_set_error_code(error, code);
    int32_t pos[2] = {0, 0};
    // An index at or past the end has no character of its own, so the position of the last
    // character is looked up and moved on by one: to column 1 of the next line after a line feed,
    // else one column to the right. With an empty text the position stays 0, 0.
    if (index < length) {
      elemva_get_freetext_content_pos_from_index(
          record->freetext.content, record->freetext.segments, record->freetext.segment_count,
          static_cast<uint32_t>(index), pos);
    } else if (length > 0 &&
               elemva_get_freetext_content_pos_from_index(
                   record->freetext.content, record->freetext.segments,
                   record->freetext.segment_count, static_cast<uint32_t>(length - 1), pos) != 0) {
      if (points[length - 1] == 0x0A) {
        pos[0] += 1;
        pos[1] = 1;
      } else {
        pos[1] += 1;
      }
    }
    ksdlerr_set_error_pos(error, pos, pos);
    return 0;
  };
  int32_t k = 0;       // the number being read
  int32_t digits = 0;  // its digits so far
  int32_t value = 0;   // its value so far
  bool ended = false;  // a blank has ended the last number
  int32_t i = *position - 1;
  while (true) {
    const bool last = k == count - 1;
    if (i >= length) {
      // The end of the text may stand in for the final ";", but only once the last number has a
      // digit.
      if (last && digits > 0) break;
      return fail_at(code_not_here, length);
    }
    const uint32_t c = points[i];
    if (is_digit(c)) {
      // Refuses a digit after a blank, as in "10 5", and a second digit after a leading zero: "0"
      // is accepted, "07" fails at the 7.
      if (ended || (digits == 1 && value == 0)) return fail_at(code_not_here, i);
      value = value * 10 + static_cast<int32_t>(c - '0');
      // Tested after each digit, so value cannot pass 20489 (2048 followed by a 9) and cannot
      // overflow however long the digits run. "2049" fails at its 9.
      if (value > largest_number) return fail_at(code_too_large, i);
      ++digits;
      ++i;
    } else if (c == ',' && digits > 0 && !last) {
      numbers[k++] = static_cast<uint16_t>(value);
      digits = 0;
      value = 0;
      ++i;
    } else if (is_blank(c) && last && digits > 0) {
      ended = true;
      ++i;
    } else if (c == ';' && last && digits > 0) {
      ++i;
      break;
    } else {
      return fail_at(code_not_here, i);
    }
  }
  // The commas stored the numbers before this one; the last has no comma after it and is stored
  // here.
  numbers[k] = static_cast<uint16_t>(value);
  *position = i + 1;
  return 1;
}

// Builds the element in stages: attributes, rules between them, text, path, link. A failed begin
// returns 0 at once, while each later failure goes through ksdlelem_build_fail.
int32_t ksdlelem_respath_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_respath, "respath") == 0)
    return 0;
  const ksdlelem_child_rules content{collect_text, nullptr, nullptr};
  if (ksdlelem_build_walk_attributes(&b, respath_rules, 11) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, &content) == 0) {
    return ksdlelem_build_fail(&b);
  }
  // The cast relies on the header standing at the start of the element record.
  auto* record = reinterpret_cast<ksdlelem_respath_element*>(b.header);
  if (record->freetext.segment_count == 0) {
    ksdlelem_build_raise(&b, code_no_text);
    return ksdlelem_build_fail(&b);
  }
  record->segments = static_cast<ksdlelem_path_segment*>(callmem_allocate_func(
      ksdlelem_path_max_segments, sizeof(ksdlelem_path_segment), "UNKNOWN", 0));
  if (record->segments == nullptr) {
    ksdlelem_build_raise(&b, code_segment_array);
    return ksdlelem_build_fail(&b);
  }
  // The numbers a segment's kind does not carry read as zero.
  for (uint32_t i = 0; i < ksdlelem_path_max_segments; ++i)
    record->segments[i] = ksdlelem_path_segment{};
  // parse_path checks against this capacity and stores segment_count only on success, so after a
  // failed parse the count is still 0 even if some segments were filled.
  record->segment_capacity = ksdlelem_path_max_segments;
  record->segment_count = 0;
  if (parse_path(record, error) == 0) {
    // parse_path leaves code and position in error without raising it, so the element name is
    // added first and the error is raised once, complete.
    ksdlerr_set_error_elem_name(error, b.header->element_name);
    ksdlerr_raise_error(error);
    return ksdlelem_build_fail(&b);
  }
  // Linking waits until the path has parsed, so an element with a faulty path is not linked into
  // the tree.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_respath, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
