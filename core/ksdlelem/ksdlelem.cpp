/*
 * Describes the record layout of every element kind in a compile-time table and registers one
 * class for the tree and one for each kind with rootclass. Takeoff fills the class ids, the
 * registry states and a map from class bits to kind; the create and find functions then depend on
 * these and give 0 or null while the unit is down. A handle leads to its kind through its top
 * bits, and the kind leads to the class state in which the record is found. Two index rules run
 * through the code: a type is at type - 2 in the layout table and at type - 1 in the class arrays,
 * whose index 0 is the tree.
 */
#include "ksdlelem/ksdlelem.h"

#include <cstddef>

#include "ksdlelem/ksdlelem-kinds.h"
#include "rootclass/rootclass.h"

namespace {

// Marks a part that a record does not have. It is negative because 0 would be a valid offset; the
// tree code tests these fields with < 0.
constexpr int32_t none = -1;

// Takes size, slot offset and slot count from the record type itself, so a changed struct needs no
// edit here. The six trailing fields start as none, and the helpers below overwrite those that
// their kind has.
template <typename Record>
constexpr ksdlelem_kind_layout plain(const char* name, uint32_t maximum) {
  return {name,
          maximum,
          sizeof(Record),
          offsetof(Record, att),
          sizeof(Record::att) / sizeof(ksdlelem_att_slot),
          none,
          none,
          none,
          none,
          none,
          none};
}
// The list handle sits inside a nested struct, so its offset is the sum of two: with children at
// 400 and list at 8 within it, child_list is 408.
template <typename Record>
constexpr ksdlelem_kind_layout with_children(const char* name, uint32_t maximum) {
  ksdlelem_kind_layout k = plain<Record>(name, maximum);
  k.child_list = offsetof(Record, children) + offsetof(ksdlelem_children, list);
  return k;
}
template <typename Record>
constexpr ksdlelem_kind_layout with_freetext(const char* name, uint32_t maximum) {
  ksdlelem_kind_layout k = plain<Record>(name, maximum);
  k.freetext = offsetof(Record, freetext);
  return k;
}

// The root keeps its child list directly in the record, not in a ksdlelem_children, so
// with_children does not fit it.
constexpr ksdlelem_kind_layout root_kind() {
  ksdlelem_kind_layout k = plain<ksdlelem_kestrin_ksdl_element>("ksdlelem-kestrin-ksdl",
                                                                ksdlelem_kestrin_ksdl_max_objects);
  k.child_list = offsetof(ksdlelem_kestrin_ksdl_element, child_list);
  return k;
}
// An offset set for heap_array, child_list, stream or address also makes the tree hand the element
// to ksdlelem_element_set_aside when it is emptied. A kind without any of them is skipped there,
// so a new record that owns such a part must say so in its layout.
constexpr ksdlelem_kind_layout respixels_kind() {
  ksdlelem_kind_layout k = with_freetext<ksdlelem_respixels_element>(
      "ksdlelem-respixels", ksdlelem_respixels_max_objects);
  k.heap_array = offsetof(ksdlelem_respixels_element, pixels);
  return k;
}
constexpr ksdlelem_kind_layout respath_kind() {
  ksdlelem_kind_layout k =
      with_freetext<ksdlelem_respath_element>("ksdlelem-respath", ksdlelem_respath_max_objects);
  k.heap_array = offsetof(ksdlelem_respath_element, segments);
  return k;
}
constexpr ksdlelem_kind_layout file_kind() {
  ksdlelem_kind_layout k =
      with_freetext<ksdlelem_file_element>("ksdlelem-file", ksdlelem_file_max_objects);
  k.stream = offsetof(ksdlelem_file_element, stream);
  return k;
}
// Besides its children a button has an address and, next to it, the field telling the kind of that
// address; both offsets are recorded.
constexpr ksdlelem_kind_layout button_kind() {
  ksdlelem_kind_layout k =
      with_children<ksdlelem_button_element>("ksdlelem-button", ksdlelem_button_max_objects);
  k.address = offsetof(ksdlelem_button_element, address);
  k.uri_kind = offsetof(ksdlelem_button_element, uri_kind);
  return k;
}

// Indexed by type - 2, in the order of registration.
constexpr ksdlelem_kind_layout kinds[] = {
    root_kind(),
    plain<ksdlelem_resimage_element>("ksdlelem-resimage", ksdlelem_resimage_max_objects),
    respixels_kind(),
    plain<ksdlelem_resdraw_element>("ksdlelem-resdraw", ksdlelem_resdraw_max_objects),
    respath_kind(),
    with_children<ksdlelem_set_element>("ksdlelem-setfont", ksdlelem_setfont_max_objects),
    plain<ksdlelem_font_element>("ksdlelem-font", ksdlelem_font_max_objects),
    with_children<ksdlelem_restext_element>("ksdlelem-restext", ksdlelem_restext_max_objects),
    with_freetext<ksdlelem_text_element>("ksdlelem-text", ksdlelem_text_max_objects),
    with_children<ksdlelem_set_element>("ksdlelem-setfilter", ksdlelem_setfilter_max_objects),
    plain<ksdlelem_filter_element>("ksdlelem-filter", ksdlelem_filter_max_objects),
    with_children<ksdlelem_set_element>("ksdlelem-setrelief", ksdlelem_setrelief_max_objects),
    plain<ksdlelem_effect_element>("ksdlelem-relief", ksdlelem_relief_max_objects),
    with_children<ksdlelem_set_element>("ksdlelem-setshadow", ksdlelem_setshadow_max_objects),
    plain<ksdlelem_effect_element>("ksdlelem-shadow", ksdlelem_shadow_max_objects),
    with_children<ksdlelem_resmerge_element>("ksdlelem-resmerge", ksdlelem_resmerge_max_objects),
    plain<ksdlelem_merge_element>("ksdlelem-merge", ksdlelem_merge_max_objects),
    plain<ksdlelem_layer_element>("ksdlelem-layer", ksdlelem_layer_max_objects),
    file_kind(),
    button_kind(),
    plain<ksdlelem_pair_element>("ksdlelem-next", ksdlelem_next_max_objects),
    plain<ksdlelem_redirect_element>("ksdlelem-redirect", ksdlelem_redirect_max_objects),
    with_children<ksdlelem_set_element>("ksdlelem-setdata", ksdlelem_setdata_max_objects),
    with_freetext<ksdlelem_data_element>("ksdlelem-data", ksdlelem_data_max_objects),
    plain<ksdlelem_pair_element>("ksdlelem-session", ksdlelem_session_max_objects),
    plain<ksdlelem_entry_element>("ksdlelem-entry", ksdlelem_entry_max_objects),
};
constexpr int32_t kind_count = sizeof(kinds) / sizeof(kinds[0]);
// Catches a row missing from the table or one too many, but not two rows swapped: lookups go by
// position, so the order must follow the type enum.
static_assert(kind_count == ksdlelem_last_type - ksdlelem_first_type + 1);
// Evaluated at compile time, so a record that outgrows the registry's limit, or a kind with 33
// slots, stops the build. The tree's record is tested apart because it has no row in the table.
constexpr bool every_record_fits() {
  for (const ksdlelem_kind_layout& k : kinds) {
    // A slot mask of 32 bits covers every kind's slots.
    if (k.record_size > rootclass_max_record_size || k.slot_count > 32) return false;
  }
  return sizeof(ksdlelem_tree_record) <= rootclass_max_record_size;
}
static_assert(every_record_fits(), "a record is larger than the registry allows");

// Class ids: index 0 the tree class, index type - 1 the kind's. Kept after a release.
constinit rootclass_classid class_ids[kind_count + 1] = {};
// The registry state of each class, by the same index, so that a record is found inline; a class
// is down once its release went through.
constinit rootclass_unit_class class_states[kind_count + 1] = {};
// Set to 1 only when every class is registered. The create and find functions test it before they
// touch the arrays.
constinit int32_t unit_up = 0;
// The kind of each class by the top 10 bits of its handles (the class bits), 0 for classes that
// are no kind of element: a handle's kind is found without comparing it with every kind's class.
constexpr uint32_t class_bit_shift = 22;
// 32 - 22 leaves 10 bits, hence 1024 entries, one for each possible class. An entry is one byte,
// which is why the assertion below keeps the types under 256.
constinit uint8_t type_by_class[uint32_t{1} << (32 - class_bit_shift)] = {};
static_assert(ksdlelem_last_type < 256);

// Returns 0 for a class that never got an id. The state goes down only if the registry agreed, so
// a refused release leaves the records of that class to be found as before.
int32_t release(uint32_t index) {
  if (class_ids[index] == 0) return 0;
  const int32_t released = rootclass_classid_unregister(class_ids[index]);
  if (released != 0) class_states[index].up = 0;
  return released;
}

// Registers the class of index, keeping its id and its registry state; 0 when refused.
rootclass_classid register_class(uint32_t index, const char* name, uint32_t maximum,
                                 uint32_t record_size) {
  if (rootclass_unit_class_takeoff(&class_states[index], name, maximum, record_size) == 0)
    return 0;
  class_ids[index] = class_states[index].id;
  return class_ids[index];
}

}  // namespace

// The first type, 2, gives the first row. Null for a type outside the range also serves the
// functions below as their test of a type before they index with it.
const ksdlelem_kind_layout* ksdlelem_kind_of(int32_t type) {
  if (type < ksdlelem_first_type || type > ksdlelem_last_type) return nullptr;
  return &kinds[type - ksdlelem_first_type];
}

// Type 0 stands for the tree class here, and type 1 belongs to nothing and gives 0. It does not
// ask whether the unit is up, so after a landing it still returns the last ids.
uint32_t ksdlelem_kind_classid(int32_t type) {
  if (type == 0) return class_ids[0];
  if (type < ksdlelem_first_type || type > ksdlelem_last_type) return 0;
  return class_ids[type - 1];
}

uint32_t ksdlelem_get_classid(int32_t type) { return ksdlelem_kind_classid(type); }

// A second call while the unit is up returns 0 and changes nothing. Otherwise the old state is
// wiped, the tree class is registered first and the kinds follow in table order.
int32_t ksdlelem_unit_takeoff() {
  if (unit_up != 0) return 0;
  // Ids of an earlier run may since name other units' classes: forget them.
  for (rootclass_classid& id : class_ids) id = 0;
  for (rootclass_unit_class& state : class_states) state = rootclass_unit_class{};
  const rootclass_classid tree = register_class(0, "ksdlelem-tree", ksdlelem_tree_max_objects,
                                                sizeof(ksdlelem_tree_record));
  if (tree == 0) return 0;
  // The tree class gets no entry afterwards, so ksdlelem_get_type answers none for a tree handle.
  for (uint8_t& type : type_by_class) type = 0;
  for (int32_t i = 0; i < kind_count; ++i) {
    const rootclass_classid id = register_class(static_cast<uint32_t>(i + 1), kinds[i].class_name,
                                                kinds[i].maximum, kinds[i].record_size);
    if (id == 0) {
      // Kind i has class index i + 1, so when it is refused the indexes 0 to i are registered.
      // They are released from last to first: a refusal at i = 2 releases 2, 1 and then 0, the
      // tree.
      for (int32_t j = i; j >= 0; --j) release(static_cast<uint32_t>(j));
      return 0;
    }
    // An id carries its class in the same top bits as the handles of that class, so the same shift
    // serves here and in ksdlelem_get_type. For i = 0 the entry becomes 2, the root's type.
    type_by_class[id >> class_bit_shift] = static_cast<uint8_t>(i + ksdlelem_first_type);
  }
  unit_up = 1;
  return 1;
}

// Releases the tree class first and then the kinds. The unit counts as down afterwards whatever
// the registry answered, which lets a new takeoff start.
int32_t ksdlelem_unit_landing() {
  if (unit_up == 0) return 0;
  int32_t result = 0;
  for (uint32_t i = 0; i <= static_cast<uint32_t>(kind_count); ++i) result = release(i);
  unit_up = 0;
  return result;
}

int32_t ksdlelem_unit_is_cruising() { return unit_up; }

// Reads only the class bits and does not look the object up, so a kind as answer does not prove
// that the element still exists; ksdlelem_element_find settles that.
int32_t ksdlelem_get_type(uint32_t handle) {
  if (handle == 0 || unit_up == 0) return ksdlelem_type_none;
  const int32_t type = type_by_class[handle >> class_bit_shift];
  return type != 0 ? type : ksdlelem_type_none;
}

// The type is tested before the index is formed: type 0 would otherwise read the entry before the
// array.
uint32_t ksdlelem_element_create(int32_t type) {
  if (unit_up == 0 || ksdlelem_kind_of(type) == nullptr) return 0;
  return rootclass_object_create(class_ids[type - 1]);
}

void* ksdlelem_element_find(uint32_t handle, int32_t type) {
  if (unit_up == 0 || ksdlelem_kind_of(type) == nullptr) return nullptr;
  return rootclass_unit_class_find(class_states[type - 1], handle);
}

ksdlelem_tree_record* ksdlelem_tree_find(uint32_t tree) {
  if (unit_up == 0) return nullptr;
  return static_cast<ksdlelem_tree_record*>(rootclass_unit_class_find(class_states[0], tree));
}

// The cast relies on the header being at the start of every element record. The type is written
// only when a record was found, so on null the caller's variable keeps its old value.
ksdlelem_record_header* ksdlelem_element_find_any(uint32_t handle, int32_t* type) {
  const int32_t kind = ksdlelem_get_type(handle);
  void* record = ksdlelem_element_find(handle, kind);
  if (record == nullptr) return nullptr;
  if (type != nullptr) *type = kind;
  return static_cast<ksdlelem_record_header*>(record);
}

int32_t ksdlelem_tree_classid_unregister() { return release(0); }
// Pastes the kind into both the function name and the type constant. KSDLELEM_RELEASE(setfont)
// defines ksdlelem_setfont_classid_unregister, which releases index 6, since setfont is type 7.
#define KSDLELEM_RELEASE(kind)                                       \
  int32_t ksdlelem_##kind##_classid_unregister() {                   \
    return release(static_cast<uint32_t>(ksdlelem_type_##kind - 1)); \
  }
// These functions take down one class each and leave unit_up as it is, so the other kinds go on
// working. The id is kept, so a later landing asks the registry about that class once more.
KSDLELEM_RELEASE(kestrin_ksdl)
KSDLELEM_RELEASE(resimage)
KSDLELEM_RELEASE(respixels)
KSDLELEM_RELEASE(resdraw)
KSDLELEM_RELEASE(respath)
KSDLELEM_RELEASE(setfont)
KSDLELEM_RELEASE(font)
KSDLELEM_RELEASE(restext)
KSDLELEM_RELEASE(text)
KSDLELEM_RELEASE(setfilter)
KSDLELEM_RELEASE(filter)
KSDLELEM_RELEASE(setrelief)
KSDLELEM_RELEASE(relief)
KSDLELEM_RELEASE(setshadow)
KSDLELEM_RELEASE(shadow)
KSDLELEM_RELEASE(resmerge)
KSDLELEM_RELEASE(merge)
KSDLELEM_RELEASE(layer)
KSDLELEM_RELEASE(file)
KSDLELEM_RELEASE(button)
KSDLELEM_RELEASE(next)
KSDLELEM_RELEASE(redirect)
KSDLELEM_RELEASE(setdata)
KSDLELEM_RELEASE(data)
KSDLELEM_RELEASE(session)
KSDLELEM_RELEASE(entry)
#undef KSDLELEM_RELEASE
