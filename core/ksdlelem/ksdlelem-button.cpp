// The button: an area of the slide made of 1 to 16 layers and one action chosen by goto: another
// slide of the site (fileref, with the field named by entryref sent along), another Kestrin site
// (address) or a web or mail link that the desktop opens (uri). The uri is outside input handed to
// the desktop: only the strict http, https and mailto grammar of the URI check is accepted.
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem-structure.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_address = 122;
constexpr int32_t code_entry_needs_dynamic_file = 225;
constexpr int32_t code_working_list = 220050;
constexpr int32_t code_code_points = 220052;
constexpr int32_t code_uri_cause = 220053;
constexpr int32_t code_copy = 220051;
constexpr int32_t code_file_record = 220103;

// The limit is inclusive: 16 layers pass and the 17th makes the element fail. It is compared only
// after the whole child walk, so the report gives the full number of layers found.
constexpr int32_t most_layers = 16;

// Causes of the URI check: 510 empty and 511 too long, then 512..544 map onto 123..155.
constexpr int32_t cause_empty = 510;
constexpr int32_t cause_too_long = 511;
constexpr int32_t cause_first_mapped = 512;
constexpr int32_t cause_last = 544;
// Subtracted from a cause to get its code: 512 - 389 = 123 and 544 - 389 = 155. The two causes
// below the range must be handled by name, because 511 - 389 would give 122, the code of a bad
// address.
constexpr int32_t cause_to_code = 389;

constexpr ksdlelem_keyword goto_words[] = {{"slide", ksdlelem_goto_slide},
                                           {"kestrin-site", ksdlelem_goto_kestrin_site},
                                           {"way-out", ksdlelem_goto_way_out}};

// Sets the code without raising the error. The attribute walk that calls the readers adds the
// element name, the attribute and its position, then raises it once, so a reader must not raise by
// itself.
int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

// The header is the start of the record, so its address is also that of the whole button. Valid
// only after a successful begin and before ksdlelem_build_fail, which sets the header to null.
ksdlelem_button_element* button_of(ksdlelem_build* build) {
  return reinterpret_cast<ksdlelem_button_element*>(build->header);
}

// The identifier is registered in the button set and in the global one, so it is refused if either
// already holds it.
int32_t read_buttonid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_button);
}
// The code of the matched word lands in number[0], where presence_rules reads the action. The last
// argument must equal the number of entries in goto_words.
int32_t read_goto(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, goto_words, 3);
}
// An empty value is accepted and leaves the slot's string empty. Any other value must already be
// registered in the entry set, so the entry has to be declared before the button that names it.
int32_t read_entryref(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_optional_reference(build, slot, value, ksdlelem_ids_entry,
                                                ksdlelem_att_copy_resid);
}

// The address is parsed into the button's own address object; why the address checker refused it
// is not reported.
int32_t read_address(ksdlelem_build* build, ksdlelem_att_slot*, ustring value) {
  if (elemva_value_is_empty(value) != 0) return fail(build->error, code_empty);
  // The working list belongs to this function. Failures after this point are kept in code instead
  // of returning at once, so that the single destroy below is reached on every path.
  const uint32_t code_points = nlist_int32_object_create();
  if (code_points == 0) return fail(build->error, code_working_list);
  int32_t code = 0;
  int32_t reason = 0;
  if (stringconv_nlist_from_ustring(code_points, value) == 0) {
    code = code_code_points;
  } else if (manikap_kestrin_address_parse(button_of(build)->address, code_points, &reason) == 0) {
    code = code_address;
  }
  nlist_int32_object_destroy(code_points);
  return code == 0 ? 1 : fail(build->error, code);
}

// The cause of a refused URI gives the code, and the position where it was found the index.
int32_t read_uri(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  int32_t scheme = 0;
  int32_t cause = 0;
  int32_t pos = 0;
  if (elemva_value_is_uri(value, &scheme, &cause, &pos) == 0) {
    // For example, cause 520 lies in the mapped range and becomes 520 - 389 = 131, while a cause
    // outside 510..544 falls back to the general code 220053.
    const int32_t code = cause == cause_empty      ? code_empty
                         : cause == cause_too_long ? code_too_long
                         : cause >= cause_first_mapped && cause <= cause_last
                             ? cause - cause_to_code
                             : code_uri_cause;
    ksdlerr_set_error_index(build->error, pos);
    return fail(build->error, code);
  }
  const int32_t kind = scheme == elemva_scheme_http     ? ksdlelem_uri_http
                       : scheme == elemva_scheme_https  ? ksdlelem_uri_https
                       : scheme == elemva_scheme_mailto ? ksdlelem_uri_mailto
                                                        : 0;
  // A URI that passes the check with a scheme other than the three above is still refused here, so
  // uri_kind is never set to 0 by this reader.
  if (kind == 0) return fail(build->error, code_uri_cause);
  // The rule for uri keeps its text, so the walk has given the slot its own string before this
  // call. Keeping that string as the parsed value also tells the walk that the copy is already
  // made.
  if (ustring_full_copy(slot->value_text, value) == 0) return fail(build->error, code_copy);
  ksdlelem_build_keep_text(slot);
  button_of(build)->uri_kind = kind;
  return 1;
}

// The final true makes the walk provide an owned string before the reader runs. Without it, as for
// goto and address, the slot borrows the value string of the XML node. The number of rules is
// passed separately to the walk and must follow any change here.
constexpr ksdlelem_att_rule button_rules[] = {
    {"buttonid", ksdlelem_button_att_buttonid, read_buttonid, true},
    {"goto", ksdlelem_button_att_goto, read_goto},
    {"fileref", ksdlelem_button_att_fileref, ksdlelem_build_read_slide_fileref, true},
    {"entryref", ksdlelem_button_att_entryref, read_entryref, true},
    {"address", ksdlelem_button_att_address, read_address},
    {"uri", ksdlelem_button_att_uri, read_uri, true}};

// Each action takes exactly its own attributes, checked in a fixed order.
int32_t presence_rules(ksdlelem_build* b) {
  const ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  auto refuse = [b](uint32_t slot) {
    // Every use comes after goto was found present, so the report quotes its written value and the
    // default word passed last is not used.
    return ksdlelem_build_raise_not_applicable(b, slot, ksdlelem_button_att_goto, "goto", "");
  };
  auto require = [b](const char* name) {
    return ksdlelem_build_raise_required_by(b, name, ksdlelem_button_att_goto);
  };
  if (!present(ksdlelem_button_att_buttonid)) return ksdlelem_build_raise_missing(b, "buttonid");
  if (!present(ksdlelem_button_att_goto)) return ksdlelem_build_raise_missing(b, "goto");
  const int32_t action = s[ksdlelem_button_att_goto].value.number[0];
  const bool slide = action == ksdlelem_goto_slide;
  // Without a fileref, a stray entryref is the attribute reported. If both are written with
  // goto="way-out", this test is skipped and the fileref is refused instead. Past the next two
  // tests, an entryref can remain only beside a fileref and the slide action.
  if (!present(ksdlelem_button_att_fileref) && !slide && present(ksdlelem_button_att_entryref))
    return refuse(ksdlelem_button_att_entryref);
  if (!present(ksdlelem_button_att_fileref) && slide) return require("fileref");
  if (present(ksdlelem_button_att_fileref) && !slide) return refuse(ksdlelem_button_att_fileref);
  if (!present(ksdlelem_button_att_entryref) &&
      ksdlelem_build_default_empty_reference(b, ksdlelem_button_att_entryref) == 0) {
    return 0;
  }
  const bool site = action == ksdlelem_goto_kestrin_site;
  if (present(ksdlelem_button_att_address) && !site) return refuse(ksdlelem_button_att_address);
  if (!present(ksdlelem_button_att_address) && site) return require("address");
  const bool way_out = action == ksdlelem_goto_way_out;
  if (present(ksdlelem_button_att_uri) && !way_out) return refuse(ksdlelem_button_att_uri);
  if (!present(ksdlelem_button_att_uri) && way_out) return require("uri");
  return 1;
}

// A layer child is validated at once, with the button as its parent.
int32_t layer_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  if (!ksdlelem_is_word(tag->text, "layer")) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  // The layer receives this button's handle as its parent. Linking a child raises the parent's
  // children.count, which the button's validator reads after the walk.
  return ksdlelem_validate_layer(build->tree, build->element, child, build->error);
}

// A field can only be sent to a slide that the site makes for each request.
int32_t check_entry_file(ksdlelem_build* b) {
  const ksdlelem_att_slot& fileref = b->slots[ksdlelem_button_att_fileref];
  const ksdlelem_att_slot& entryref = b->slots[ksdlelem_button_att_entryref];
  // An absent or empty entryref sends no field, so the nature of the file does not matter.
  if (fileref.presence != ksdlelem_att_present || ustring_length(entryref.value_text) <= 0)
    return 1;
  // The text of fileref is turned back into the handle of the file element registered under it,
  // whose own nature attribute then decides.
  const uint32_t handle =
      idset_get_registered_object(b->tree->ids[ksdlelem_ids_file], fileref.value_text);
  const auto* file =
      static_cast<const ksdlelem_file_element*>(ksdlelem_element_find(handle, ksdlelem_type_file));
  if (file == nullptr) return ksdlelem_build_raise(b, code_file_record);
  if (file->att[ksdlelem_file_att_nature].value.number[0] != ksdlelem_nature_dynamic)
    return ksdlelem_build_raise(b, code_entry_needs_dynamic_file);
  return 1;
}

}  // namespace

// A failed begin has already reported its error and dealt with the record, so it returns directly.
// Each later step reports its own error and then needs ksdlelem_build_fail to give the record back
// or destroy it.
int32_t ksdlelem_validate_button(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                 ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_button, "button") == 0)
    return 0;
  // With no text rule, the walk ignores blank text between layers and refuses any other text.
  const ksdlelem_child_rules children{nullptr, layer_child, nullptr};
  // The order matters: presence_rules reads the slots that the attribute walk fills, and the
  // layers are validated only once the button's own attributes are accepted.
  if (ksdlelem_build_walk_attributes(&b, button_rules, 6) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, &children) == 0) {
    return ksdlelem_build_fail(&b);
  }
  const int32_t layers = button_of(&b)->children.count;
  if (layers < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, "layer", layers, 1);
    return ksdlelem_build_fail(&b);
  }
  if (layers > most_layers) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, "layer", layers,
                                     most_layers);
    return ksdlelem_build_fail(&b);
  }
  // The mask has a single bit, so only the root element is accepted as parent. The button raises
  // the root's own button count but not the document's resource or layer totals.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl, ksdlelem_root_count_button,
                          ksdlelem_counter_none) == 0 ||
      check_entry_file(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
