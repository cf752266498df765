// Clear and destroy of every element kind, driven by the kind's layout.
#include <cstddef>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"

namespace {

// The handles a record owns, in record order, with how to empty and destroy each.
enum class owned_kind { string, list, stream, address };
struct owned_handle {
  uint32_t* where;
  owned_kind kind;
};

// The room for the element name, two strings per slot (at most 32 slots a kind), the content, the
// list, stream and address.
constexpr uint32_t most_owned = 1 + 2 * 32 + 4;

uint32_t collect_owned(void* record, const ksdlelem_kind_layout* kind, owned_handle* out) {
  uint32_t n = 0;
  auto* header = static_cast<ksdlelem_record_header*>(record);
  out[n++] = {&header->element_name, owned_kind::string};
  ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
  for (uint32_t i = 0; i < kind->slot_count; ++i) {
    // A borrowed value text is the XML node's: the clear forgets it, and nothing else touches it.
    if (slots[i].value_text_borrowed == 0) out[n++] = {&slots[i].value_text, owned_kind::string};
    // A parsed string is normally the value text itself; only a distinct one is owned apart.
    if (slots[i].value.text != slots[i].value_text)
      out[n++] = {&slots[i].value.text, owned_kind::string};
  }
  if (auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    out[n++] = {&text->content, owned_kind::string};
  }
  if (auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list))
    out[n++] = {list, owned_kind::list};
  if (auto* stream = ksdlelem_field_at<uint32_t>(record, kind->stream))
    out[n++] = {stream, owned_kind::stream};
  if (auto* address = ksdlelem_field_at<uint32_t>(record, kind->address)) {
    out[n++] = {address, owned_kind::address};
  }
  return n;
}

// The fields of a zero-filled record that a clear leaves other than 0; the slots' value texts
// become texts[i] when texts is not null.
void set_initial(void* record, const ksdlelem_kind_layout* kind, const ustring* texts = nullptr) {
  static_cast<ksdlelem_record_header*>(record)->state = ksdlelem_state_empty;
  ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
  for (uint32_t i = 0; i < kind->slot_count; ++i) {
    slots[i].presence = ksdlelem_att_absent;
    if (texts != nullptr) slots[i].value_text = texts[i];
  }
  if (auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    text->state = ksdlelem_content_none;
  }
  if (auto* uri_kind = ksdlelem_field_at<int32_t>(record, kind->uri_kind))
    *uri_kind = ksdlelem_uri_none;
}

// The record as a validator starts from: flags, positions, counts and slot fields 0, every slot
// absent, the content not collected, the URI kind none (texts: as set_initial).
void reset(void* record, const ksdlelem_kind_layout* kind, const ustring* texts = nullptr) {
  callmem_set(record, 0, kind->record_size);
  set_initial(record, kind, texts);
}

int32_t empty(const owned_handle& h) {
  switch (h.kind) {
    case owned_kind::string:
      // Emptied, keeping the storage its validator reserved for the record's next element.
      return ustring_clear_keep_min_capacity(*h.where);
    case owned_kind::list:
      return blist_clear(*h.where);
    case owned_kind::stream:
      return mstream_clear(*h.where);
    case owned_kind::address:
      return manikap_kestrin_address_clear(*h.where);
  }
  return 0;
}

bool alive(const owned_handle& h) {
  switch (h.kind) {
    case owned_kind::string:
      return ustring_object_is(*h.where) == 1;
    case owned_kind::list:
      return blist_object_is(*h.where) == 1;
    case owned_kind::stream:
      return mstream_object_is(*h.where) == 1;
    case owned_kind::address:
      return manikap_kestrin_address_object_is(*h.where) == 1;
  }
  return false;
}

void destroy_owned(const owned_handle& h) {
  switch (h.kind) {
    case owned_kind::string:
      ustring_object_destroy(*h.where);
      break;
    case owned_kind::list:
      blist_object_destroy(*h.where);
      break;
    case owned_kind::stream:
      mstream_object_destroy(*h.where);
      break;
    case owned_kind::address:
      manikap_kestrin_address_object_destroy(*h.where);
      break;
  }
}

// Gives back the record's own heap blocks (the content's segments and the kind's heap array).
void free_heap_blocks(void* record, const ksdlelem_kind_layout* kind) {
  if (auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    callmem_deallocate_func(text->segments, "UNKNOWN", nullptr);
    text->segments = nullptr;
  }
  if (auto* array = ksdlelem_field_at<void*>(record, kind->heap_array)) {
    callmem_deallocate_func(*array, "UNKNOWN", nullptr);
    *array = nullptr;
  }
}

int32_t clear_record(void* record, const ksdlelem_kind_layout* kind) {
  owned_handle owned[most_owned];
  const uint32_t n = collect_owned(record, kind, owned);
  uint32_t values[most_owned];
  for (uint32_t i = 0; i < n; ++i) values[i] = *owned[i].where;
  // The heap blocks go first, then the record is reset.
  free_heap_blocks(record, kind);
  reset(record, kind);
  // Every handle goes back before any is emptied, so that a failing one still leaves the record
  // holding all of them for its destroy.
  for (uint32_t i = 0; i < n; ++i) *owned[i].where = values[i];
  for (uint32_t i = 0; i < n; ++i) {
    if (values[i] != 0 && empty(owned[i]) == 0) return 0;
  }
  return 1;
}

}  // namespace

int32_t ksdlelem_element_clear_taken(void* record, int32_t type, uint32_t* text_slots) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  if (record == nullptr || kind == nullptr || text_slots == nullptr) return 0;
  // The clear_record of a taken record, with the strings left as they are kept apart in plain
  // arrays: only the other owned handles go through the general list.
  auto* header = static_cast<ksdlelem_record_header*>(record);
  ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
  const uint32_t slot_count = kind->slot_count;
  // The value texts that the slots own stay; those that may still hold text are the slots present
  // and those whose value text a default made the parsed string (at most 32 slots a kind).
  ustring texts[32];
  uint32_t with_text = 0;
  owned_handle owned[most_owned];
  uint32_t values[most_owned];
  uint32_t n = 0;
  for (uint32_t i = 0; i < slot_count; ++i) {
    const ksdlelem_att_slot& s = slots[i];
    texts[i] = s.value_text_borrowed == 0 ? s.value_text : 0;
    if (texts[i] != 0 && (s.presence == ksdlelem_att_present || s.value.text != 0))
      with_text |= uint32_t{1} << i;
    if (s.value.text != 0 && s.value.text != s.value_text) {
      owned[n] = {&slots[i].value.text, owned_kind::string};
      values[n++] = s.value.text;
    }
  }
  *text_slots = with_text;
  auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext);
  if (text != nullptr) {
    owned[n] = {&text->content, owned_kind::string};
    values[n++] = text->content;
  }
  if (auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list)) {
    owned[n] = {list, owned_kind::list};
    values[n++] = *list;
  }
  if (auto* stream = ksdlelem_field_at<uint32_t>(record, kind->stream)) {
    owned[n] = {stream, owned_kind::stream};
    values[n++] = *stream;
  }
  if (auto* address = ksdlelem_field_at<uint32_t>(record, kind->address)) {
    owned[n] = {address, owned_kind::address};
    values[n++] = *address;
  }
  const ustring element_name = header->element_name;
  ksdlelem_freetext_segment* const segments = text != nullptr ? text->segments : nullptr;
  const uint32_t segment_capacity = text != nullptr ? text->segment_capacity : 0;
  if (auto* array = ksdlelem_field_at<void*>(record, kind->heap_array)) {
    callmem_deallocate_func(*array, "UNKNOWN", nullptr);
  }
  reset(record, kind, texts);
  header->element_name = element_name;
  for (uint32_t i = 0; i < n; ++i) *owned[i].where = values[i];
  if (text != nullptr) {
    text->segments = segments;
    text->segment_capacity = segment_capacity;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (values[i] != 0 && empty(owned[i]) == 0) return 0;
  }
  return 1;
}

int32_t ksdlelem_element_set_aside(uint32_t element, int32_t type) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  void* record = ksdlelem_element_find(element, type);
  if (record == nullptr || kind == nullptr) return 0;
  if (auto* array = ksdlelem_field_at<void*>(record, kind->heap_array)) {
    callmem_deallocate_func(*array, "UNKNOWN", nullptr);
    *array = nullptr;
  }
  const int32_t fields[] = {kind->child_list, kind->stream, kind->address};
  const owned_kind kinds[] = {owned_kind::list, owned_kind::stream, owned_kind::address};
  for (uint32_t i = 0; i < 3; ++i) {
    auto* handle = ksdlelem_field_at<uint32_t>(record, fields[i]);
    if (handle != nullptr && *handle != 0 && empty(owned_handle{handle, kinds[i]}) == 0) return 0;
  }
  return 1;
}

int32_t ksdlelem_element_prepare_new(void* record, int32_t type) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  if (record == nullptr || kind == nullptr) return 0;
  set_initial(record, kind);
  return 1;
}

int32_t ksdlelem_element_clear(void* record, int32_t type) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  if (record == nullptr || kind == nullptr) return 0;
  return clear_record(record, kind);
}

namespace {

// Gives back what a live element owns, its strings excepted, which go to strings (room for
// most_owned more); the record itself is left as it is, since its destroy follows. False, with
// nothing freed, when the element is not live or one of its handles names no live object: its
// destroy is refused, as a failing clear refuses it.
bool release_owned(uint32_t element, int32_t type, ustring* strings, uint32_t* string_count) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  void* record = ksdlelem_element_find(element, type);
  if (record == nullptr || kind == nullptr) return false;
  // The owned objects are destroyed as they stand, without emptying them first.
  owned_handle owned[most_owned];
  const uint32_t n = collect_owned(record, kind, owned);
  for (uint32_t i = 0; i < n; ++i) {
    if (*owned[i].where != 0 && !alive(owned[i])) return false;
  }
  free_heap_blocks(record, kind);
  for (uint32_t i = 0; i < n; ++i) {
    if (*owned[i].where == 0) continue;
    if (owned[i].kind == owned_kind::string) {
      strings[(*string_count)++] = *owned[i].where;
    } else {
      destroy_owned(owned[i]);
    }
  }
  return true;
}

}  // namespace

int32_t ksdlelem_element_object_destroy(uint32_t element, int32_t type) {
  // The strings go together, at the cost of one registry lock.
  ustring strings[most_owned];
  uint32_t string_count = 0;
  if (!release_owned(element, type, strings, &string_count)) return 0;
  ustring_object_destroy_many(strings, string_count);
  return rootclass_object_destroy(ksdlelem_kind_classid(type), element);
}

void ksdlelem_elements_object_destroy(const uint32_t* elements, uint32_t count) {
  // Strings are gathered across elements, and the records of a run of elements of one kind, so
  // that each batch costs one registry lock.
  constexpr uint32_t batch_most = 128;
  ustring strings[batch_most + most_owned];
  uint32_t string_count = 0;
  uint32_t records[batch_most];
  uint32_t record_count = 0;
  int32_t record_type = ksdlelem_type_none;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t type = ksdlelem_get_type(elements[i]);
    if (record_count != 0 && (type != record_type || record_count == batch_most)) {
      rootclass_object_destroy_many(ksdlelem_kind_classid(record_type), records, record_count);
      record_count = 0;
    }
    if (!release_owned(elements[i], type, strings, &string_count)) continue;
    records[record_count++] = elements[i];
    record_type = type;
    if (string_count >= batch_most) {
      ustring_object_destroy_many(strings, string_count);
      string_count = 0;
    }
  }
  if (record_count != 0)
    rootclass_object_destroy_many(ksdlelem_kind_classid(record_type), records, record_count);
  ustring_object_destroy_many(strings, string_count);
}

#define KSDLELEM_CLEAR_DESTROY(kind, record_type)                          \
  int32_t ksdlelem_##kind##_clear(record_type* record) {                   \
    return ksdlelem_element_clear(record, ksdlelem_type_##kind);           \
  }                                                                        \
  int32_t ksdlelem_##kind##_object_destroy(uint32_t element) {             \
    return ksdlelem_element_object_destroy(element, ksdlelem_type_##kind); \
  }
KSDLELEM_CLEAR_DESTROY(kestrin_ksdl, ksdlelem_kestrin_ksdl_element)
KSDLELEM_CLEAR_DESTROY(resimage, ksdlelem_resimage_element)
KSDLELEM_CLEAR_DESTROY(respixels, ksdlelem_respixels_element)
KSDLELEM_CLEAR_DESTROY(resdraw, ksdlelem_resdraw_element)
KSDLELEM_CLEAR_DESTROY(respath, ksdlelem_respath_element)
KSDLELEM_CLEAR_DESTROY(setfont, ksdlelem_set_element)
KSDLELEM_CLEAR_DESTROY(font, ksdlelem_font_element)
KSDLELEM_CLEAR_DESTROY(restext, ksdlelem_restext_element)
KSDLELEM_CLEAR_DESTROY(text, ksdlelem_text_element)
KSDLELEM_CLEAR_DESTROY(setfilter, ksdlelem_set_element)
KSDLELEM_CLEAR_DESTROY(filter, ksdlelem_filter_element)
KSDLELEM_CLEAR_DESTROY(setrelief, ksdlelem_set_element)
KSDLELEM_CLEAR_DESTROY(relief, ksdlelem_effect_element)
KSDLELEM_CLEAR_DESTROY(setshadow, ksdlelem_set_element)
KSDLELEM_CLEAR_DESTROY(shadow, ksdlelem_effect_element)
KSDLELEM_CLEAR_DESTROY(resmerge, ksdlelem_resmerge_element)
KSDLELEM_CLEAR_DESTROY(merge, ksdlelem_merge_element)
KSDLELEM_CLEAR_DESTROY(layer, ksdlelem_layer_element)
KSDLELEM_CLEAR_DESTROY(file, ksdlelem_file_element)
KSDLELEM_CLEAR_DESTROY(button, ksdlelem_button_element)
KSDLELEM_CLEAR_DESTROY(next, ksdlelem_pair_element)
KSDLELEM_CLEAR_DESTROY(redirect, ksdlelem_redirect_element)
KSDLELEM_CLEAR_DESTROY(setdata, ksdlelem_set_element)
KSDLELEM_CLEAR_DESTROY(data, ksdlelem_data_element)
KSDLELEM_CLEAR_DESTROY(session, ksdlelem_pair_element)
KSDLELEM_CLEAR_DESTROY(entry, ksdlelem_entry_element)
#undef KSDLELEM_CLEAR_DESTROY
