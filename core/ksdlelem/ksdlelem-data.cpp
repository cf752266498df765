// The data a slide sends back to its site: a setdata is a named set of 1 to 16 key and text pairs
// (its data children, whose text is kept exactly as written), and an entry declares one field that
// the user types into before a button's request goes out.
#include "blist/blist.h"
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem-structure.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;
constexpr int32_t code_no_text = 200;
constexpr int32_t code_text_empty = 205;
constexpr int32_t code_text_too_long = 207;
constexpr int32_t code_preset_too_long = 229;
constexpr int32_t code_duplicate_key = 230;
constexpr int32_t code_child_record = 220102;
constexpr int32_t code_copy = 220051;

constexpr int32_t most_data = 16;
constexpr int32_t longest_text = 256;  // characters, for a data text, an entry's max and preset

// One bit per element type. The setdata and entry validators hand this mask to
// ksdlelem_build_link, while data passes the bit of setdata instead.
constexpr uint32_t root_mask = uint32_t{1} << ksdlelem_type_kestrin_ksdl;

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

// An error about an attribute that names another one beside it: the code, the element, the
// attribute (name and value) as the related attribute, and the positions of its value.
int32_t raise_at_value(ksdlerr error, int32_t code, ustring element_name,
                       const ksdlelem_att_slot& slot) {
  const int32_t start[2] = {slot.value_start_line, slot.value_start_column};
  const int32_t end[2] = {slot.value_end_line, slot.value_end_column};
  ksdlerr_set_error_code(error, code);
  ksdlerr_set_error_elem_name(error, element_name);
  ksdlelem_error_set_slot_attribute(error, slot, true);
  ksdlerr_set_error_pos(error, start, end);
  // Raising comes last, once code, element, attribute and positions are all in the record.
  ksdlerr_raise_error(error);
  return 0;
}

// The text is marked as kept only after the copy into the slot has succeeded; on failure the
// copy's own error stands.
int32_t read_key(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ksdlelem_att_copy_key(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return 1;
}

// ---- setdata and data

int32_t read_dataid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_data);
}
constexpr ksdlelem_att_rule setdata_rules[] = {{"dataid", ksdlelem_set_att_id, read_dataid, true}};
constexpr ksdlelem_att_rule data_rules[] = {{"key", ksdlelem_data_att_key, read_key, true}};

// Every text child, blank included, is part of the value as written.
int32_t data_text(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void*) {
  return ksdlelem_build_collect_text(build, child, text, 0);
}

// A failure of ksdlelem_build_begin returns at once, but every later failure must leave through
// ksdlelem_build_fail and success through ksdlelem_build_finish. The element is linked to its set
// only after its key and text have passed.
int32_t validate_data(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_data, "data") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, data_rules, 1) == 0) return ksdlelem_build_fail(&b);
  // The rule table has no mark for a required attribute, so a missing key is noticed only here,
  // after the walk.
  if (b.slots[ksdlelem_data_att_key].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "key");
    return ksdlelem_build_fail(&b);
  }
  const ksdlelem_child_rules children{data_text, nullptr, nullptr};
  if (ksdlelem_build_walk_children(&b, &children) == 0) return ksdlelem_build_fail(&b);
  const ksdlelem_freetext& content = reinterpret_cast<ksdlelem_data_element*>(b.header)->freetext;
  const int32_t length = ustring_length(content.content);
  // The order of the tests picks the code: no collected text gives 200, collected but empty text
  // 205, and 257 characters 207, while 256 pass. The state is looked at first so that absent text
  // is not reported as empty.
  const int32_t code = content.state != ksdlelem_content_collected ? code_no_text
                       : length <= 0                                ? code_text_empty
                       : length > longest_text                      ? code_text_too_long
                                                                    : 0;
  if (code != 0) {
    ksdlelem_build_raise(&b, code);
    return ksdlelem_build_fail(&b);
  }
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_setdata, 0, ksdlelem_counter_none) ==
      0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

// Refuses any element but data. The set being built is passed on as the parent, so the child's
// validator can link itself to it.
int32_t data_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  if (!ksdlelem_is_word(tag->text, "data")) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  return validate_data(build->tree, build->element, child, build->error);
}

// A key's length and a digest of its code points, read once: two keys whose digests differ differ,
// and only keys with equal digests are compared. A key that cannot be read into the local array
// is marked unknown and compared with every other.
struct key_digest {
  bool known;
  uint32_t length;
  // Different texts can share a hash, so equality here never proves a duplicate; it only calls for
  // the full comparison.
  uint32_t hash;
};
constexpr uint32_t key_read_length = 32;

key_digest digest_of(ustring key) {
  uint32_t chars[key_read_length];
  buffer_record buffer{key_read_length, chars};
  uint32_t count = 0;
  if (ustring_save_to_buffer(key, &buffer, &count) == 0) return key_digest{false, 0, 0};
  uint32_t h = 2166136261u;
  // The arithmetic is unsigned, so the product wraps modulo 2 to the 32nd, which the language
  // defines. The loop stops at count because the rest of the array is unset.
  for (uint32_t i = 0; i < count; ++i) h = (h ^ chars[i]) * 16777619u;
  return key_digest{true, count, h};
}

// False is certain, true only means that the texts must be compared. An unknown digest on either
// side gives true, so an unread key cannot hide a duplicate.
bool may_be_same(const key_digest& a, const key_digest& b) {
  return !a.known || !b.known || (a.length == b.length && a.hash == b.hash);
}

// The keys of a set differ, compared exactly: the first data whose key an earlier one has is
// named, at its key's value.
int32_t check_keys_differ(ksdlelem_build* b) {
  const ksdlelem_children& children = reinterpret_cast<ksdlelem_set_element*>(b->header)->children;
  const ksdlelem_data_element* data[most_data] = {};
  key_digest digests[most_data];
  // ksdlelem_validate_setdata has already refused more than 16 children; the bound keeps the two
  // local arrays from being overrun even if that check moves.
  const int32_t count = children.count < most_data ? children.count : most_data;
  for (int32_t i = 0; i < count; ++i) {
    data[i] = static_cast<const ksdlelem_data_element*>(ksdlelem_element_find(
        blist_get_item(children.list, static_cast<uint32_t>(i)), ksdlelem_type_data));
    // A list item that is not a data element ends the check with an internal code, before its null
    // pointer is used for the digest below.
    if (data[i] == nullptr) return ksdlelem_build_raise(b, code_child_record);
    digests[i] = digest_of(data[i]->att[ksdlelem_data_att_key].value_text);
  }
  // Each key is compared with those before it, at most 120 pairs for 16 keys. For the keys a, b,
  // b, a the third data is reported, since the outer loop reaches it before the fourth.
  for (int32_t later = 1; later < count; ++later) {
    const ksdlelem_att_slot& key = data[later]->att[ksdlelem_data_att_key];
    for (int32_t earlier = 0; earlier < later; ++earlier) {
      if (may_be_same(digests[earlier], digests[later]) &&
          ustring_same_value(data[earlier]->att[ksdlelem_data_att_key].value_text,
                             key.value_text) != 0) {
        // The build is that of the set, so the error names the setdata element while the attribute
        // and position are those of the later data's key.
        return raise_at_value(b->error, code_duplicate_key, b->header->element_name, key);
      }
    }
  }
  return 1;
}

// ---- entry

constexpr ksdlelem_keyword input_words[] = {{"text", ksdlelem_input_text},
                                            {"concealed-text", ksdlelem_input_concealed_text}};

int32_t read_entryid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_entry);
}
int32_t read_input(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // The final 2 is the number of entries in input_words and must change with that table.
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, input_words, 2);
}
// Accepts 1 to 256: "0" gives 115 and "257" gives 116. The slot is filled only after both range
// tests, and check_preset_fits later reads the limit from it.
int32_t read_max(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (elemva_value_is_empty(value) != 0) return fail(build->error, code_empty);
  int32_t max = 0;
  int32_t pos = 0;
  if (elemva_value_is_num(value, &max, &pos) == 0) return fail(build->error, code_format);
  if (max < 1) return fail(build->error, code_below);
  if (max > longest_text) return fail(build->error, code_above);
  slot->value.number[0] = max;
  return 1;
}
// Any text, empty included, of at most 256 characters.
int32_t read_preset(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // Only the fixed limit is tested here. XML attributes come in any order, so max may not have
  // been read yet; the comparison with it waits for check_preset_fits.
  if (ustring_length(value) > longest_text) return fail(build->error, code_too_long);
  if (ustring_full_copy(slot->value_text, value) == 0)
    return fail(build->error, code_copy);
  ksdlelem_build_keep_text(slot);
  return 1;
}

// The rows that end in true are those whose value is text; input and max store a number and leave
// it out. ksdlelem_validate_entry passes the row count as 5, which must follow any change here.
constexpr ksdlelem_att_rule entry_rules[] = {
    {"entryid", ksdlelem_entry_att_entryid, read_entryid, true},
    {"key", ksdlelem_entry_att_key, read_key, true},
    {"input", ksdlelem_entry_att_input, read_input},
    {"max", ksdlelem_entry_att_max, read_max},
    {"preset", ksdlelem_entry_att_preset, read_preset, true}};

// Runs after the attribute walk, when every slot has its final presence. The first missing
// attribute in the order entryid, key, input, max is the one reported.
int32_t entry_presence_rules(ksdlelem_build* b) {
  const ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_entry_att_entryid)) return ksdlelem_build_raise_missing(b, "entryid");
  if (!present(ksdlelem_entry_att_key)) return ksdlelem_build_raise_missing(b, "key");
  if (!present(ksdlelem_entry_att_input)) return ksdlelem_build_raise_missing(b, "input");
  if (!present(ksdlelem_entry_att_max))
    return ksdlelem_build_raise_required_by(b, "max", ksdlelem_entry_att_input);
  if (present(ksdlelem_entry_att_preset)) {
    // A preset is allowed only with input "text". Presence is what counts, so an empty preset
    // beside "concealed-text" is refused too.
    if (s[ksdlelem_entry_att_input].value.number[0] != ksdlelem_input_text) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_entry_att_preset,
                                                 ksdlelem_entry_att_input, "input", "");
    }
    return 1;
  }
  // A missing preset is not an error: the slot gets its default from the helper, whose result
  // becomes the result of these rules.
  return ksdlelem_build_default_empty_reference(b, ksdlelem_entry_att_preset);
}

// The preset is typed into the field as it opens: it must fit within max.
int32_t check_preset_fits(ksdlelem_build* b) {
  const ksdlelem_att_slot& preset = b->slots[ksdlelem_entry_att_preset];
  // The max slot can be read without a presence test because entry_presence_rules has run before
  // and demands it. An equal length fits: with max 4, "abcd" passes and "abcde" gives 229.
  if (preset.presence != ksdlelem_att_present ||
      ustring_length(preset.value_text) <= b->slots[ksdlelem_entry_att_max].value.number[0]) {
    return 1;
  }
  return raise_at_value(b->error, code_preset_too_long, b->header->element_name, preset);
}

}  // namespace

int32_t ksdlelem_validate_setdata(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_setdata, "setdata") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, setdata_rules, 1) == 0) return ksdlelem_build_fail(&b);
  if (b.slots[ksdlelem_set_att_id].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "dataid");
    return ksdlelem_build_fail(&b);
  }
  const ksdlelem_child_rules children{nullptr, data_child, nullptr};
  if (ksdlelem_build_walk_children(&b, &children) == 0) return ksdlelem_build_fail(&b);
  // The count is taken after the whole walk, so the error can give the real number of children,
  // such as 17 against the limit of 16.
  const int32_t count = reinterpret_cast<ksdlelem_set_element*>(b.header)->children.count;
  if (count < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, "data", count, 1);
    return ksdlelem_build_fail(&b);
  }
  if (count > most_data) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, "data", count,
                                     most_data);
    return ksdlelem_build_fail(&b);
  }
  // The keys are compared last, after the count is known to be 1 to 16 and the link has succeeded;
  // the || skips the comparison if linking fails.
  if (ksdlelem_build_link(&b, root_mask, ksdlelem_root_count_setdata, ksdlelem_counter_none) ==
          0 ||
      check_keys_differ(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

int32_t ksdlelem_validate_entry(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_entry, "entry") == 0)
    return 0;
  // The steps run left to right and stop at the first 0. The order matters: the walk fills the
  // slots, the presence rules make sure that max is there, and only then can check_preset_fits
  // rely on it.
  if (ksdlelem_build_walk_attributes(&b, entry_rules, 5) == 0 || entry_presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, root_mask, ksdlelem_root_count_entry, ksdlelem_counter_none) == 0 ||
      check_preset_fits(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
