#include "xmlnode/xmlnode.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

struct record {
  // The state that setting a node aside writes, together at the start of the record, so that a
  // tree setting aside the nodes of a large document touches one line of each.
  uint32_t initialised;
  uint32_t kind;
  uint32_t explorable;
  uint32_t filling;
  uint32_t child_count;
  uint32_t attribute_count;
  // Each string is made when a fill first hands it out (0 until then, read as empty), so that a
  // node holds only the strings its kinds use: an element no value, a text no name.
  xml_name_record name;   // element name, processing-instruction target, document type name
  xml_name_record value;  // comment, text, CDATA, processing-instruction content, external id
  // Null without attributes. The records up to attribute_room hold live strings: a reused node keeps
  // more than it uses.
  xml_attribute_record* attributes;
  uint32_t attribute_room;
  // Which strings hold a reserve of their own (set when a reused node empties them), so that the
  // next reuse empties them without setting it again: bit 0 the name, bit 1 the value, and one bit
  // per attribute record for its name and for its value.
  uint32_t reserved;
  uint64_t reserved_names;
  uint64_t reserved_values;
  // Which strings a caller may have written since they were last emptied: those handed out by the
  // fill_ref operations (bit 0 the name, bit 1 the value; one bit per attribute record for both its
  // strings). A reused node empties only these, and never touches the strings its last kind left
  // unused, such as an element's value or a text's name.
  uint32_t written;
  uint64_t written_attributes;
  // The children in order: a private array that grows geometrically, so that an element with
  // thousands of children is built in linear time.
  xmlnode* children;
  uint32_t child_room;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
};

constinit rootclass_class_unit<record> own_class;

// The strings of a node's attributes are made and destroyed a batch at a time, each batch under one
// taking of the registry lock.
constexpr uint32_t string_batch = 2 * xmlnode_max_element_attributes;

// Destroys the name and value strings of attributes [0, count), with the extra strings given.
void destroy_attribute_strings(const xml_attribute_record* attributes, uint32_t count,
                               const ustring* extra, uint32_t extra_count) {
  ustring batch[string_batch + 2];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    batch[n++] = attributes[i].name;
    batch[n++] = attributes[i].value;
    if (n == string_batch) {
      ustring_object_destroy_many(batch, n);
      n = 0;
    }
  }
  for (uint32_t i = 0; i < extra_count; ++i) batch[n++] = extra[i];
  if (n != 0) ustring_object_destroy_many(batch, n);
}

// Makes the name and value strings of attributes [from, to); false, with none of them made, when
// memory is refused.
bool make_attribute_strings(xml_attribute_record* attributes, uint32_t from, uint32_t to) {
  ustring batch[string_batch];
  while (from < to) {
    const uint32_t count = to - from < string_batch / 2 ? to - from : string_batch / 2;
    if (ustring_object_create_many(batch, 2 * count) == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
      attributes[from + i].name = batch[2 * i];
      attributes[from + i].value = batch[2 * i + 1];
    }
    from += count;
  }
  return true;
}

void free_attributes(record* r) {
  if (r->attributes != nullptr) {
    destroy_attribute_strings(r->attributes, r->attribute_room, nullptr, 0);
    callmem_deallocate_func(r->attributes, "UNKNOWN", nullptr);
  }
  r->attributes = nullptr;
  r->attribute_count = 0;
  r->attribute_room = 0;
  r->reserved_names = 0;
  r->reserved_values = 0;
  r->written_attributes = 0;
}

// A reused string keeps an array of the larger of its content and the least, up to the most.
constexpr int32_t kept_capacity_least = 32;
constexpr int32_t kept_capacity_most = 256;

// Empties a string of a reused node. A string of up to the most keeps its array, through a reserve
// of exactly the array's size, so that neither emptying it nor loading it again with as much
// shrinks the array (a shrink the heap refused would go unreported) and loading it again mostly
// allocates nothing; a longer one gives its array back. *reserved says whether the string holds
// such a reserve already, and is updated. False when the heap refused.
bool empty_keeping_array(ustring s, bool* reserved) {
  const int32_t length = ustring_length(s);
  if (length <= 0) return true;
  if (length > kept_capacity_most) {
    *reserved = false;
    return ustring_clear(s) == 1;
  }
  if (!*reserved || length > kept_capacity_least) {
    *reserved = false;
    const int32_t keep = length < kept_capacity_least ? kept_capacity_least : length;
    if (ustring_set_min_capacity(s, static_cast<uint32_t>(keep)) != 1) return false;
  }
  ustring_clear_keep_min_capacity(s);
  *reserved = true;
  return true;
}

void set_bit(uint64_t& bits, uint32_t index, bool on) {
  const uint64_t bit = uint64_t{1} << index;
  bits = on ? bits | bit : bits & ~bit;
}

void zero_positions(xml_name_record* name) {
  name->start_line = 0;
  name->start_column = 0;
  name->end_line = 0;
  name->end_column = 0;
}

// Uninitialised, keeping the storage.
void set_aside(record* r) {
  r->attribute_count = 0;
  r->child_count = 0;
  r->initialised = 0;
  r->kind = 0;
  r->explorable = 0;
  r->filling = 0;
}

// attribute_room for a count above the room the node has.
[[gnu::noinline]] bool grow_attribute_room(record* r, uint32_t count) {
  void* grown =
      callmem_reallocate_func(r->attributes, count, sizeof(xml_attribute_record), "UNKNOWN");
  if (grown == nullptr) return false;
  r->attributes = static_cast<xml_attribute_record*>(grown);
  for (uint32_t i = r->attribute_room; i < count; ++i) r->attributes[i] = xml_attribute_record{};
  if (!make_attribute_strings(r->attributes, r->attribute_room, count)) {
    // The batches made before the refused one are kept as room.
    uint32_t made = r->attribute_room;
    while (made < count && r->attributes[made].name != 0) ++made;
    r->attribute_room = made;
    return false;
  }
  r->attribute_room = count;
  return true;
}

// Room for count attribute records with live strings; false when memory is refused (the records
// made so far are kept). Most reused nodes have the room already: that test stays inline.
inline bool attribute_room(record* r, uint32_t count) {
  return count <= r->attribute_room || grow_attribute_room(r, count);
}

void reset_name(xml_name_record* name) {
  ustring_clear(name->text);
  name->start_line = 0;
  name->start_column = 0;
  name->end_line = 0;
  name->end_column = 0;
}

void clear_record(record* r) {
  free_attributes(r);
  reset_name(&r->name);
  reset_name(&r->value);
  r->reserved = 0;
  r->written = 0;
  r->child_count = 0;
  r->initialised = 0;
  r->kind = 0;
  r->start_line = 0;
  r->start_column = 0;
  r->end_line = 0;
  r->end_column = 0;
  r->explorable = 0;
  r->filling = 0;
}

// The attribute count a kind allows.
bool count_allowed(uint32_t kind, uint32_t count) {
  switch (kind) {
    case xml_node_xmldecl:
      return count >= 1 && count <= xmlnode_max_declaration_attributes;
    case xml_node_element:
      return count <= xmlnode_max_element_attributes;
    case xml_node_comment:
    case xml_node_text:
    case xml_node_pi:
    case xml_node_doctype:
    case xml_node_cdata:
      return count == 0;
    default:
      return false;
  }
}

// The record of a node being filled, of the kind.
record* filling(xmlnode node, uint32_t kind) {
  record* r = own_class.find(node);
  if (r == nullptr || r->initialised == 0 || r->filling == 0 || r->kind != kind) return nullptr;
  return r;
}

// Makes the string of a record that has none yet; false when it cannot be made.
bool has_string(xml_name_record* name) {
  if (name->text == 0) name->text = ustring_object_create();
  return name->text != 0;
}

int32_t fill_value(xmlnode node, uint32_t kind, xml_name_record** out) {
  record* r = filling(node, kind);
  if (r == nullptr || out == nullptr || !has_string(&r->value)) return 0;
  r->written |= 2;
  *out = &r->value;
  return 1;
}

int32_t fill_both(xmlnode node, uint32_t kind, xml_name_record** name_out,
                  xml_name_record** value_out) {
  record* r = filling(node, kind);
  if (r == nullptr || name_out == nullptr || value_out == nullptr || !has_string(&r->name) ||
      !has_string(&r->value)) {
    return 0;
  }
  r->written |= 3;
  *name_out = &r->name;
  *value_out = &r->value;
  return 1;
}

// The record of an explorable node; read only.
const record* explorable(xmlnode node) {
  const record* r = own_class.find(node);
  if (r == nullptr || r->initialised == 0 || r->explorable == 0) return nullptr;
  return r;
}

bool copy_name(xml_name_record* to, const xml_name_record& from) {
  const int32_t copied =
      from.text != 0 ? ustring_full_copy(to->text, from.text) : ustring_clear(to->text);
  if (copied != 1) return false;
  to->start_line = from.start_line;
  to->start_column = from.start_column;
  to->end_line = from.end_line;
  to->end_column = from.end_column;
  return true;
}

int32_t explore_value(xmlnode node, uint32_t kind, xml_name_record* out) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != kind || out == nullptr) return 0;
  return copy_name(out, r->value) ? 1 : 0;
}

int32_t explore_both(xmlnode node, uint32_t kind, xml_name_record* name, xml_name_record* value) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != kind || name == nullptr || value == nullptr) return 0;
  return copy_name(name, r->name) && copy_name(value, r->value) ? 1 : 0;
}

}  // namespace

int32_t xmlnode_unit_takeoff() { return own_class.takeoff("xmlnode", xmlnode_max_objects); }
int32_t xmlnode_unit_landing() { return own_class.landing(); }
int32_t xmlnode_unit_is_cruising() { return own_class.is_cruising(); }

xmlnode xmlnode_object_create() {
  return own_class.create();
}

int32_t xmlnode_object_destroy(xmlnode node) {
  return own_class.destroy(node, [](record* r) {
    const ustring own[2] = {r->name.text, r->value.text};
    destroy_attribute_strings(r->attributes, r->attributes != nullptr ? r->attribute_room : 0, own, 2);
    callmem_deallocate_func(r->attributes, "UNKNOWN", nullptr);
    callmem_deallocate_func(r->children, "UNKNOWN", nullptr);
  });
}

int32_t xmlnode_object_is(xmlnode handle) { return own_class.is(handle); }

int32_t xmlnode_clear(xmlnode node) {
  record* r = own_class.find(node);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t xmlnode_init(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                     const int32_t end[2]) {
  record* r = own_class.find(node);
  if (r == nullptr || start == nullptr || end == nullptr || !count_allowed(kind, attribute_count)) {
    return 0;
  }
  clear_record(r);
  if (attribute_count > 0) {
    auto* attributes = static_cast<xml_attribute_record*>(
        callmem_allocate_func(attribute_count, sizeof(xml_attribute_record), "UNKNOWN", 0));
    if (attributes == nullptr) return 0;
    callmem_set(attributes, 0, attribute_count * static_cast<uint32_t>(sizeof(xml_attribute_record)));
    r->attributes = attributes;
    r->attribute_count = attribute_count;
    r->attribute_room = attribute_count;
    if (!make_attribute_strings(attributes, 0, attribute_count)) {
      free_attributes(r);  // strings not made are 0 handles, which the destroy skips
      return 0;
    }
  }
  r->kind = kind;
  r->start_line = start[0];
  r->start_column = start[1];
  r->end_line = end[0];
  r->end_column = end[1];
  r->initialised = 1;
  return 1;
}

int32_t xmlnode_set_aside(xmlnode node) {
  record* r = own_class.find(node);
  if (r == nullptr) return 0;
  set_aside(r);
  return 1;
}

namespace {

// The strings that the fill_ref operations hand out for a kind: bit 0 the name, bit 1 the value.
uint32_t strings_of(uint32_t kind) {
  switch (kind) {
    case xml_node_element: return 1;
    case xml_node_comment:
    case xml_node_text:
    case xml_node_cdata: return 2;
    case xml_node_pi:
    case xml_node_doctype: return 3;
    default: return 0;
  }
}

// Whether s (not 0) is one of the strings a reinit with the attribute count keeps or empties: the
// name, the value, and those of the attribute records up to the count that the node holds.
bool holds_string(const record* r, ustring s, uint32_t attribute_count) {
  if (r->name.text == s || r->value.text == s) return true;
  const uint32_t held = attribute_count < r->attribute_room ? attribute_count : r->attribute_room;
  for (uint32_t i = 0; i < held; ++i) {
    if (r->attributes[i].name == s || r->attributes[i].value == s) return true;
  }
  return false;
}

// xmlnode_reinit of the node's record (null for a bad handle); with overwrite, the strings of the
// kind and the attribute records up to the count keep their content for the caller to overwrite,
// and a node that holds left_alone (0 for none) among them (holds_string) is refused unchanged.
// Inlined into each of its two callers, so that each runs only its own steps.
[[gnu::always_inline]] inline int32_t reinit(record* r, uint32_t kind, uint32_t attribute_count,
                                             const int32_t start[2], const int32_t end[2],
                                             bool overwrite, ustring left_alone) {
  if (r == nullptr || start == nullptr || end == nullptr || !count_allowed(kind, attribute_count)) {
    return 0;
  }
  const uint32_t kept = overwrite ? strings_of(kind) : 0;
  if (overwrite) {
    // The strings the caller is about to overwrite, lying all over the heap, are fetched together,
    // and compared with the one to leave alone on the way: without a branch per string, since the
    // fetches change nothing and the node is refused after them.
    uint32_t holds = static_cast<uint32_t>(r->name.text == left_alone) |
                     static_cast<uint32_t>(r->value.text == left_alone);
    const ustring_prefetch_batch batch = ustring_prefetch_begin();
    if ((kept & 1) != 0) ustring_prefetch_in_batch(batch, r->name.text);
    if ((kept & 2) != 0) ustring_prefetch_in_batch(batch, r->value.text);
    const uint32_t ready = attribute_count < r->attribute_room ? attribute_count : r->attribute_room;
    for (uint32_t i = 0; i < ready; ++i) {
      const ustring name = r->attributes[i].name;
      const ustring value = r->attributes[i].value;
      holds |= static_cast<uint32_t>(name == left_alone) |
               static_cast<uint32_t>(value == left_alone);
      ustring_prefetch_in_batch(batch, name);
      ustring_prefetch_in_batch(batch, value);
    }
    if (left_alone != 0 && holds != 0) return 0;
  }
  set_aside(r);
  bool name_reserved = (r->reserved & 1) != 0;
  bool value_reserved = (r->reserved & 2) != 0;
  const bool name_emptied = (r->written & 1) == 0 || (kept & 1) != 0 ||
                            empty_keeping_array(r->name.text, &name_reserved);
  if (name_emptied) r->written &= ~(uint32_t{1} & ~kept);
  const bool emptied = name_emptied && ((r->written & 2) == 0 || (kept & 2) != 0 ||
                                        empty_keeping_array(r->value.text, &value_reserved));
  if (emptied) r->written &= kept;
  r->reserved = (name_reserved ? 1 : 0) | (value_reserved ? 2 : 0);
  if (!emptied) return 0;
  zero_positions(&r->name);
  zero_positions(&r->value);
  if (!attribute_room(r, attribute_count)) return 0;
  for (uint32_t i = 0; i < attribute_count; ++i) {
    xml_attribute_record& a = r->attributes[i];
    if (!overwrite && ((r->written_attributes >> i) & 1) != 0) {
      bool a_name = ((r->reserved_names >> i) & 1) != 0;
      bool a_value = ((r->reserved_values >> i) & 1) != 0;
      const bool ok =
          empty_keeping_array(a.name, &a_name) && empty_keeping_array(a.value, &a_value);
      set_bit(r->reserved_names, i, a_name);
      set_bit(r->reserved_values, i, a_value);
      if (!ok) return 0;
      set_bit(r->written_attributes, i, false);
    }
    a.name_line = a.name_column = 0;
    a.value_start_line = a.value_start_column = a.value_end_line = a.value_end_column = 0;
  }
  r->attribute_count = attribute_count;
  r->kind = kind;
  r->start_line = start[0];
  r->start_column = start[1];
  r->end_line = end[0];
  r->end_column = end[1];
  r->initialised = 1;
  return 1;
}

}  // namespace

int32_t xmlnode_reinit(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                       const int32_t end[2]) {
  return reinit(own_class.find(node), kind, attribute_count, start, end, false, 0);
}

int32_t xmlnode_reinit_to_overwrite(xmlnode node, uint32_t kind, uint32_t attribute_count,
                                    const int32_t start[2], const int32_t end[2], ustring kept) {
  return reinit(own_class.find(node), kind, attribute_count, start, end, true, kept);
}

int32_t xmlnode_holds_string(xmlnode node, ustring s, uint32_t attribute_count) {
  const record* r = own_class.find(node);
  return r != nullptr && s != 0 && holds_string(r, s, attribute_count) ? 1 : 0;
}

int32_t xmlnode_link_child(xmlnode parent, xmlnode child) {
  record* r = own_class.find(parent);
  if (r == nullptr || r->initialised == 0 || r->kind != xml_node_element ||
      own_class.is(child) == 0 || r->child_count == xmlnode_max_objects) {
    return 0;
  }
  if (r->child_count == r->child_room) {
    // Most elements hold a child or two (a text): the first room is small.
    const uint32_t room = r->child_room < 4 ? 4 : r->child_room * 2;
    void* grown = callmem_reallocate_func(r->children, room, sizeof(xmlnode), "UNKNOWN");
    if (grown == nullptr) return 0;
    r->children = static_cast<xmlnode*>(grown);
    r->child_room = room;
  }
  r->children[r->child_count++] = child;
  return 1;
}

int32_t xmlnode_compare_tagname(xmlnode node, ustring text) {
  const record* r = explorable(node);
  if (r == nullptr ||
      (r->kind != xml_node_element && r->kind != xml_node_pi && r->kind != xml_node_doctype)) {
    return 0;
  }
  if (r->name.text == 0) return ustring_length(text) == 0 ? 1 : 0;
  return ustring_same_value(r->name.text, text) == 1 ? 1 : 0;
}

int32_t xmlnode_fill_start(xmlnode node) {
  record* r = own_class.find(node);
  if (r == nullptr || r->initialised == 0 || r->filling != 0) return 0;
  r->filling = 1;
  r->explorable = 0;
  return 1;
}

int32_t xmlnode_fill_ref_tag(xmlnode node, xml_name_record** out) {
  record* r = filling(node, xml_node_element);
  if (r == nullptr || out == nullptr || !has_string(&r->name)) return 0;
  r->written |= 1;
  *out = &r->name;
  return 1;
}

int32_t xmlnode_fill_ref_comment(xmlnode node, xml_name_record** out) {
  return fill_value(node, xml_node_comment, out);
}

int32_t xmlnode_fill_ref_text(xmlnode node, xml_name_record** out) {
  return fill_value(node, xml_node_text, out);
}

int32_t xmlnode_fill_ref_cdata(xmlnode node, xml_name_record** out) {
  return fill_value(node, xml_node_cdata, out);
}

int32_t xmlnode_fill_ref_pi(xmlnode node, xml_name_record** name_out, xml_name_record** value_out) {
  return fill_both(node, xml_node_pi, name_out, value_out);
}

int32_t xmlnode_fill_ref_doctype(xmlnode node, xml_name_record** name_out,
                                 xml_name_record** value_out) {
  return fill_both(node, xml_node_doctype, name_out, value_out);
}

int32_t xmlnode_fill_ref_attribute(xmlnode node, uint32_t index, xml_attribute_record** out) {
  record* r = own_class.find(node);
  if (r == nullptr || r->initialised == 0 || r->filling == 0 || index >= r->attribute_count ||
      out == nullptr) {
    return 0;
  }
  set_bit(r->written_attributes, index, true);
  *out = &r->attributes[index];
  return 1;
}

int32_t xmlnode_fill_tag_pos_end(xmlnode node, const int32_t end[2]) {
  record* r = filling(node, xml_node_element);
  if (r == nullptr || end == nullptr) return 0;
  r->end_line = end[0];
  r->end_column = end[1];
  return 1;
}

int32_t xmlnode_fill_stop(xmlnode node) {
  record* r = own_class.find(node);
  if (r == nullptr || r->initialised == 0 || r->filling == 0) return 0;
  r->filling = 0;
  r->explorable = 1;
  return 1;
}

uint32_t xmlnode_explore_get_type(xmlnode node) {
  const record* r = explorable(node);
  return r != nullptr ? r->kind : xml_node_none;
}

int32_t xmlnode_explore_get_pos(xmlnode node, int32_t start[2], int32_t end[2]) {
  const record* r = explorable(node);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  start[0] = r->start_line;
  start[1] = r->start_column;
  end[0] = r->end_line;
  end[1] = r->end_column;
  return 1;
}

int32_t xmlnode_explore_get_tag(xmlnode node, xml_name_record* record_out) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != xml_node_element || record_out == nullptr) return 0;
  return copy_name(record_out, r->name) ? 1 : 0;
}

int32_t xmlnode_explore_get_comment(xmlnode node, xml_name_record* record_out) {
  return explore_value(node, xml_node_comment, record_out);
}

int32_t xmlnode_explore_get_text(xmlnode node, xml_name_record* record_out) {
  return explore_value(node, xml_node_text, record_out);
}

int32_t xmlnode_explore_get_cdata(xmlnode node, xml_name_record* record_out) {
  return explore_value(node, xml_node_cdata, record_out);
}

int32_t xmlnode_explore_get_pi(xmlnode node, xml_name_record* name, xml_name_record* value) {
  return explore_both(node, xml_node_pi, name, value);
}

int32_t xmlnode_explore_get_doctype(xmlnode node, xml_name_record* name, xml_name_record* value) {
  return explore_both(node, xml_node_doctype, name, value);
}

int32_t xmlnode_explore_get_attribute_count(xmlnode node) {
  const record* r = explorable(node);
  return r != nullptr ? static_cast<int32_t>(r->attribute_count) : -1;
}

int32_t xmlnode_explore_get_attribute(xmlnode node, uint32_t index, xml_attribute_record* out) {
  const record* r = explorable(node);
  if (r == nullptr || index >= r->attribute_count || out == nullptr) return 0;
  const xml_attribute_record& a = r->attributes[index];
  if (ustring_full_copy(out->name, a.name) != 1 || ustring_full_copy(out->value, a.value) != 1) {
    return 0;
  }
  out->name_line = a.name_line;
  out->name_column = a.name_column;
  out->value_start_line = a.value_start_line;
  out->value_start_column = a.value_start_column;
  out->value_end_line = a.value_end_line;
  out->value_end_column = a.value_end_column;
  return 1;
}

int32_t xmlnode_explore_get_child_count(xmlnode node) {
  const record* r = explorable(node);
  if (r == nullptr) return -1;
  if (r->kind != xml_node_element) return 0;
  return static_cast<int32_t>(r->child_count);
}

xmlnode xmlnode_explore_get_child(xmlnode node, uint32_t index) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != xml_node_element) return 0;
  return index < r->child_count ? r->children[index] : 0;
}

int32_t xmlnode_explore_ref_attribute(xmlnode node, uint32_t index,
                                      const xml_attribute_record** out) {
  const record* r = explorable(node);
  if (r == nullptr || index >= r->attribute_count || out == nullptr) return 0;
  *out = &r->attributes[index];
  return 1;
}

int32_t xmlnode_explore_ref_tag(xmlnode node, const xml_name_record** out) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != xml_node_element || out == nullptr) return 0;
  *out = &r->name;
  return 1;
}

int32_t xmlnode_explore_ref_text(xmlnode node, const xml_name_record** out) {
  const record* r = explorable(node);
  if (r == nullptr || r->kind != xml_node_text || out == nullptr) return 0;
  *out = &r->value;
  return 1;
}
