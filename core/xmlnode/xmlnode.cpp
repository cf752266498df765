#include "xmlnode/xmlnode.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

struct record {
  uint32_t initialised;
  uint32_t kind;
  xml_name_record name;   // element name, processing-instruction target, document type name
  xml_name_record value;  // comment, text, CDATA, processing-instruction content, external id
  uint32_t attribute_count;
  xml_attribute_record* attributes;  // null without attributes
  // The children in order: a private array that grows geometrically, so that an element with
  // thousands of children is built in linear time.
  xmlnode* children;
  uint32_t child_count;
  uint32_t child_room;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
  uint32_t explorable;
  uint32_t filling;
};

constinit rootclass_class_unit<record> own_class;

// The array a string that serves through spares keeps when emptied: room for most names and values,
// so that loading it again needs no allocation.
constexpr uint32_t spare_capacity = 32;

// Without spares, a new string. With spares, a spare string emptied with its array kept, or a new
// one that keeps an array from now on.
ustring take_string(xmlnode_spare_strings* spares) {
  if (spares == nullptr) return ustring_object_create();
  if (spares->count > 0) {
    const ustring s = spares->strings[--spares->count];
    ustring_clear_keep_min_capacity(s);
    return s;
  }
  const ustring s = ustring_object_create();
  if (s != 0 && ustring_set_min_capacity(s, spare_capacity) != 1) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

// Room for one more spare string; false when the spares are full or cannot grow.
bool spare_room(xmlnode_spare_strings* spares) {
  if (spares->count < spares->room) return true;
  if (spares->room >= xmlnode_max_spare_strings) return false;
  uint32_t room = spares->room < 256 ? 256 : spares->room * 2;
  if (room > xmlnode_max_spare_strings) room = xmlnode_max_spare_strings;
  void* grown = callmem_reallocate_func(spares->strings, room, sizeof(ustring), "UNKNOWN");
  if (grown == nullptr) return false;
  spares->strings = static_cast<ustring*>(grown);
  spares->room = room;
  return true;
}

// Keeps the string among the spares (it is emptied when taken again); destroys it when there is no
// spares record or it cannot take the string.
void give_string(xmlnode_spare_strings* spares, ustring s) {
  if (spares != nullptr && s != 0 && spare_room(spares)) {
    spares->strings[spares->count++] = s;
    return;
  }
  ustring_object_destroy(s);
}

void free_attributes(record* r, xmlnode_spare_strings* spares) {
  if (r->attributes != nullptr) {
    for (uint32_t i = 0; i < r->attribute_count; ++i) {
      give_string(spares, r->attributes[i].name);
      give_string(spares, r->attributes[i].value);
    }
    callmem_deallocate_func(r->attributes, "UNKNOWN", nullptr);
  }
  r->attributes = nullptr;
  r->attribute_count = 0;
}

void reset_name(xml_name_record* name, bool keep_array) {
  if (keep_array) {
    ustring_clear_keep_min_capacity(name->text);
  } else {
    ustring_clear(name->text);
  }
  name->start_line = 0;
  name->start_column = 0;
  name->end_line = 0;
  name->end_column = 0;
}

// Frees the attributes (their strings go to the spares when given) and empties the rest; with
// spares the name and value strings keep their arrays for reuse.
void clear_record(record* r, xmlnode_spare_strings* spares) {
  free_attributes(r, spares);
  reset_name(&r->name, spares != nullptr);
  reset_name(&r->value, spares != nullptr);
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

int32_t fill_value(xmlnode node, uint32_t kind, xml_name_record** out) {
  record* r = filling(node, kind);
  if (r == nullptr || out == nullptr) return 0;
  *out = &r->value;
  return 1;
}

int32_t fill_both(xmlnode node, uint32_t kind, xml_name_record** name_out,
                  xml_name_record** value_out) {
  record* r = filling(node, kind);
  if (r == nullptr || name_out == nullptr || value_out == nullptr) return 0;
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
  if (ustring_full_copy(to->text, from.text) != 1) return false;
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

namespace {

xmlnode create_node(xmlnode_spare_strings* spares) {
  const xmlnode node = own_class.create();
  if (node == 0) return 0;
  record* r = own_class.find(node);
  r->name.text = take_string(spares);
  r->value.text = take_string(spares);
  if (r->name.text == 0 || r->value.text == 0) {
    give_string(spares, r->name.text);
    give_string(spares, r->value.text);
    own_class.destroy(node, [](record*) {});
    return 0;
  }
  return node;
}

int32_t destroy_node(xmlnode node, xmlnode_spare_strings* spares) {
  return own_class.destroy(node, [spares](record* r) {
    free_attributes(r, spares);
    give_string(spares, r->name.text);
    give_string(spares, r->value.text);
    callmem_deallocate_func(r->children, "UNKNOWN", nullptr);
  });
}

int32_t init_node(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                  const int32_t end[2], xmlnode_spare_strings* spares) {
  record* r = own_class.find(node);
  if (r == nullptr || start == nullptr || end == nullptr || !count_allowed(kind, attribute_count)) {
    return 0;
  }
  clear_record(r, spares);
  if (attribute_count > 0) {
    auto* attributes = static_cast<xml_attribute_record*>(
        callmem_allocate_func(attribute_count, sizeof(xml_attribute_record), "UNKNOWN", 0));
    if (attributes == nullptr) return 0;
    callmem_set(attributes, 0, attribute_count * static_cast<uint32_t>(sizeof(xml_attribute_record)));
    r->attributes = attributes;
    r->attribute_count = attribute_count;
    for (uint32_t i = 0; i < attribute_count; ++i) {
      attributes[i].name = take_string(spares);
      attributes[i].value = take_string(spares);
      if (attributes[i].name == 0 || attributes[i].value == 0) {
        free_attributes(r, spares);  // a 0 handle is refused harmlessly
        return 0;
      }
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

}  // namespace

xmlnode xmlnode_object_create() { return create_node(nullptr); }

int32_t xmlnode_object_destroy(xmlnode node) { return destroy_node(node, nullptr); }

xmlnode xmlnode_object_create_from_spares(xmlnode_spare_strings* spares) {
  return create_node(spares);
}

int32_t xmlnode_object_destroy_to_spares(xmlnode node, xmlnode_spare_strings* spares) {
  return destroy_node(node, spares);
}

int32_t xmlnode_init_from_spares(xmlnode node, uint32_t kind, uint32_t attribute_count,
                                 const int32_t start[2], const int32_t end[2],
                                 xmlnode_spare_strings* spares) {
  return init_node(node, kind, attribute_count, start, end, spares);
}

void xmlnode_spare_strings_release(xmlnode_spare_strings* spares) {
  if (spares == nullptr) return;
  for (uint32_t i = 0; i < spares->count; ++i) ustring_object_destroy(spares->strings[i]);
  callmem_deallocate_func(spares->strings, "UNKNOWN", nullptr);
  *spares = xmlnode_spare_strings{};
}

int32_t xmlnode_object_is(xmlnode handle) { return own_class.is(handle); }

int32_t xmlnode_clear(xmlnode node) {
  record* r = own_class.find(node);
  if (r == nullptr) return 0;
  clear_record(r, nullptr);
  return 1;
}

int32_t xmlnode_init(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                     const int32_t end[2]) {
  return init_node(node, kind, attribute_count, start, end, nullptr);
}

int32_t xmlnode_link_child(xmlnode parent, xmlnode child) {
  record* r = own_class.find(parent);
  if (r == nullptr || r->initialised == 0 || r->kind != xml_node_element ||
      own_class.is(child) == 0 || r->child_count == xmlnode_max_objects) {
    return 0;
  }
  if (r->child_count == r->child_room) {
    const uint32_t room = r->child_room < 32 ? 32 : r->child_room * 2;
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
  if (r == nullptr || out == nullptr) return 0;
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
