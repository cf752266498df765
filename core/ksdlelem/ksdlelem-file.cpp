// The file element: one file of the site that the slide uses, fetched plainly (static), fetched
// with data (dynamic), or carried in the document as base-64 text (embedded). Its name is a path
// below the site's root folder, and the rules on that path are what keeps a fetch inside the
// folder.
#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem.h"
#include "stringconv/stringconv.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_character = 103;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_too_short = 109;
constexpr int32_t code_base64 = 201;
constexpr int32_t code_copy = 220051;
constexpr int32_t code_default_string = 220061;
constexpr int32_t code_default_value = 220064;
constexpr int32_t code_content = 220083;  // the embedded content could not be decoded or read back

constexpr int32_t name_max_length = 128;

constexpr ksdlelem_keyword nature_words[] = {{"static", ksdlelem_nature_static},
                                             {"dynamic", ksdlelem_nature_dynamic},
                                             {"embedded", ksdlelem_nature_embedded}};

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

bool name_char(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' ||
         c == '_';
}

// The path rules, in their order: empty, one character, too long, not absolute, a character
// outside the set, a trailing separator or dot, then an empty, "." or ".." segment.
int32_t check_name(ustring value, ksdlerr error) {
  const int32_t n = ustring_length(value);
  if (n <= 0) return fail(error, code_empty);
  if (n == 1) return fail(error, code_too_short);
  if (n > name_max_length) return fail(error, code_too_long);
  uint32_t chars[name_max_length];
  buffer_record buffer{name_max_length, chars};
  uint32_t count = 0;
  if (ustring_save_to_buffer(value, &buffer, &count) == 0 || count != static_cast<uint32_t>(n))
    return fail(error, code_copy);
  if (chars[0] != '/') return fail(error, code_format);
  for (uint32_t i = 0; i < count; ++i) {
    if (!name_char(chars[i])) return fail(error, code_character);
  }
  const uint32_t last = chars[count - 1];
  if (last == '-' || last == '.' || last == '/' || last == '_') return fail(error, code_format);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t a = chars[i];
    const uint32_t b = chars[i + 1];
    if ((a == '.' || a == '/') && (b == '.' || b == '/')) return fail(error, code_format);
  }
  return 1;
}

int32_t read_fileid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_file);
}
int32_t read_nature(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, nature_words, 3);
}
int32_t read_name(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (check_name(value, build->error) == 0) return 0;
  if (ustring_full_copy(slot->value_text, value) == 0) return fail(build->error, code_copy);
  ksdlelem_build_keep_text(slot);
  return 1;
}
int32_t read_cache(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_onoff(&slot->value.number[0], value, build->error);
}
int32_t read_dataref(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_optional_reference(build, slot, value, ksdlelem_ids_data,
                                                ksdlelem_att_copy_dataref);
}

constexpr ksdlelem_att_rule file_rules[] = {
    {"fileid", ksdlelem_file_att_fileid, read_fileid, true},
    {"nature", ksdlelem_file_att_nature, read_nature},
    {"name", ksdlelem_file_att_name, read_name, true},
    {"cache", ksdlelem_file_att_cache, read_cache},
    {"dataref", ksdlelem_file_att_dataref, read_dataref, true}};

bool present(const ksdlelem_build& b, uint32_t slot) {
  return b.slots[slot].presence == ksdlelem_att_present;
}

int32_t presence_rules(ksdlelem_build* b) {
  if (!present(*b, ksdlelem_file_att_fileid)) return ksdlelem_build_raise_missing(b, "fileid");
  if (!present(*b, ksdlelem_file_att_nature)) return ksdlelem_build_raise_missing(b, "nature");
  const int32_t nature = b->slots[ksdlelem_file_att_nature].value.number[0];
  if (present(*b, ksdlelem_file_att_name)) {
    if (nature == ksdlelem_nature_embedded) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_file_att_name,
                                                 ksdlelem_file_att_nature, "nature", "");
    }
  } else if (nature != ksdlelem_nature_embedded) {
    return ksdlelem_build_raise_required_by(b, "name", ksdlelem_file_att_nature);
  }
  if (present(*b, ksdlelem_file_att_cache)) {
    if (nature != ksdlelem_nature_static) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_file_att_cache,
                                                 ksdlelem_file_att_nature, "nature", "");
    }
  } else {
    b->slots[ksdlelem_file_att_cache].value.number[0] = ksdlelem_off;
  }
  if (present(*b, ksdlelem_file_att_dataref)) {
    if (nature != ksdlelem_nature_dynamic) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_file_att_dataref,
                                                 ksdlelem_file_att_nature, "nature", "");
    }
  } else {
    ksdlelem_att_slot& dataref = b->slots[ksdlelem_file_att_dataref];
    if (dataref.value_text == 0 && (dataref.value_text = ustring_object_create()) == 0)
      return ksdlelem_build_raise(b, code_default_string);
    if (ustring_clear(dataref.value_text) == 0) return ksdlelem_build_raise(b, code_default_value);
    ksdlelem_build_keep_text(&dataref);
  }
  return 1;
}

int32_t base64_value(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base-64 text as the decoder takes it: groups of four characters of the standard alphabet, "="
// only at the last one or two places of the last group, and the bits that the padding leaves unused
// zero. Checked when the decoding fails, so that a failure on well-formed text is told apart as a
// resource failure, not blamed on the document.
bool base64_well_formed(const uint32_t* p, uint32_t n) {
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  const uint32_t pads = p[n - 1] == '=' ? (p[n - 2] == '=' ? 2 : 1) : 0;
  for (uint32_t i = 0; i < n - pads; ++i) {
    if (base64_value(p[i]) < 0) return false;
  }
  const int32_t last = base64_value(p[n - pads - 1]);
  if (pads == 2) return (last & 0x0F) == 0;
  if (pads == 1) return (last & 0x03) == 0;
  return true;
}

// Every text child is content, blank ones too, with every white-space character left out.
int32_t collect(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void*) {
  return ksdlelem_build_collect_text(build, child, text, 1);
}

// A content error about the text as a whole, placed at the first text piece.
int32_t raise_at_first_piece(ksdlelem_build* b, int32_t code, const ksdlelem_freetext& text,
                             bool related) {
  const ksdlelem_freetext_segment& first = text.segments[0];
  const int32_t start[2] = {first.start_line, first.start_column};
  const int32_t end[2] = {first.end_line, first.end_column};
  ksdlerr_set_error_code(b->error, code);
  ksdlerr_set_error_elem_name(b->error, b->header->element_name);
  if (related) {
    const ksdlelem_att_slot& nature = b->slots[ksdlelem_file_att_nature];
    ksdlelem_error_set_slot_attribute(b->error, nature, true);
  }
  ksdlerr_set_error_pos(b->error, start, end);
  ksdlerr_raise_error(b->error);
  return 0;
}

int32_t content_rules(ksdlelem_build* b) {
  auto* record = reinterpret_cast<ksdlelem_file_element*>(b->header);
  const ksdlelem_freetext& text = record->freetext;
  const ksdlelem_att_slot& nature = b->slots[ksdlelem_file_att_nature];
  const bool embedded = nature.value.number[0] == ksdlelem_nature_embedded;
  const bool has_text = text.segment_count > 0;
  if (has_text && !embedded)
    return raise_at_first_piece(b, ksdlelem_code_text_not_applicable, text, true);
  if (!has_text && embedded) {
    const int32_t start[2] = {b->header->start_line, b->header->start_column};
    const int32_t end[2] = {b->header->end_line, b->header->end_column};
    ksdlerr_set_error_code(b->error, ksdlelem_code_text_required);
    ksdlerr_set_error_elem_name(b->error, b->header->element_name);
    ksdlelem_error_set_slot_attribute(b->error, nature, true);
    ksdlerr_set_error_pos(b->error, start, end);
    ksdlerr_raise_error(b->error);
    return 0;
  }
  if (!has_text || stringconv_mstream_from_ustring_base64(record->stream, text.content) != 0)
    return 1;
  // The decoding failed: the text's form tells a document fault from a resource failure.
  const int32_t n = ustring_length(text.content);
  if (n <= 0) return ksdlelem_build_raise(b, code_content);
  auto* chars = static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(n), sizeof(uint32_t), "UNKNOWN", 0));
  if (chars == nullptr) return ksdlelem_build_raise(b, code_content);
  buffer_record buffer{static_cast<uint32_t>(n), chars};
  uint32_t count = 0;
  const bool read = ustring_save_to_buffer(text.content, &buffer, &count) != 0;
  const bool well_formed = read && base64_well_formed(chars, count);
  callmem_deallocate_func(chars, "UNKNOWN", nullptr);
  if (!read || well_formed) return ksdlelem_build_raise(b, code_content);
  return raise_at_first_piece(b, code_base64, text, false);
}

}  // namespace

int32_t ksdlelem_validate_file(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_file, "file") == 0)
    return 0;
  const ksdlelem_child_rules children{collect, nullptr, nullptr};
  if (ksdlelem_build_walk_attributes(&b, file_rules, 5) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, &children) == 0 || content_rules(&b) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl, ksdlelem_root_count_file,
                          ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
