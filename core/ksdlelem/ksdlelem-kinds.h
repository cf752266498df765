// The layout of each element kind as the unit's own routines walk it: one descriptor per kind, so
// that clear, destroy and the class operations are written once for all 26 kinds.
#pragma once

#include <cstdint>

#include "ksdlelem/ksdlelem.h"

struct ksdlelem_kind_layout {
  const char* class_name;
  uint32_t maximum;
  uint32_t record_size;
  uint32_t att_offset;
  uint32_t slot_count;
  // Offsets of the kind's extras, -1 where the kind has none.
  int32_t freetext;    // ksdlelem_freetext
  int32_t child_list;  // owned blist handle
  int32_t heap_array;  // owned heap pointer (pixels, path segments)
  int32_t stream;      // owned mstream
  int32_t address;     // owned address object
  int32_t uri_kind;    // int32 reset to 400
};

// Clears a record that a validation finished (state validated, as the tree's spares are) for the
// next element of its kind, like ksdlelem_element_clear but leaving the element name and the slots'
// value texts as they are: a validator writes the element name whole, and the attribute walk
// writes the value texts of the slots it fills and empties those of the slots in *text_slots
// (those that may hold text: present, or with a parsed string) that it does not fill. Every other
// value text of such a record is empty already. The content keeps its segment array, with no
// segment in it, for the next content. 1 or 0.
int32_t ksdlelem_element_clear_taken(void* record, int32_t type, uint32_t* text_slots);

// Sets up a record just created (zero-filled, holding nothing) as a clear leaves a record. 1 or 0.
int32_t ksdlelem_element_prepare_new(void* record, int32_t type);

// Destroys the elements as ksdlelem_element_object_destroy destroys each (an element whose destroy
// is refused stays alive), their strings and the records of each run of one kind at the cost of one
// registry lock a batch. The same element may not appear twice.
void ksdlelem_elements_object_destroy(const uint32_t* elements, uint32_t count);

// Gives back what an element set aside as a spare holds only for its last document and its next
// validator would free anyway: its heap array, the array of its child list, its stream's bytes and
// its address. Its strings, content segments and state stay, so that it is still taken as a
// finished record; what it keeps from one document to the next is then the same whether or not the
// validation that takes it completes. 1 or 0.
int32_t ksdlelem_element_set_aside(uint32_t element, int32_t type);

// The layout of a kind 2..27, or null.
const ksdlelem_kind_layout* ksdlelem_kind_of(int32_t type);
// The class id of a kind 2..27 (0 for the tree class), as kept at the last takeoff.
uint32_t ksdlelem_kind_classid(int32_t type);

inline ksdlelem_att_slot* ksdlelem_slots_of(void* record, const ksdlelem_kind_layout* kind) {
  return reinterpret_cast<ksdlelem_att_slot*>(static_cast<uint8_t*>(record) + kind->att_offset);
}
template <typename T>
inline T* ksdlelem_field_at(void* record, int32_t offset) {
  return offset < 0 ? nullptr : reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
}

// The code points of a string, read where the string holds them and never copied: count -1 for a
// dead string (chars then null). Valid while the string is unchanged.
struct ksdlelem_chars {
  const uint32_t* chars = nullptr;
  int32_t count = -1;
};
inline ksdlelem_chars ksdlelem_chars_of(ustring s) {
  ksdlelem_chars c;
  if (ustring_read_characters(s, &c.chars, &c.count) != 1) {
    c.chars = nullptr;
    c.count = -1;
  }
  return c;
}

// Whether the code points are all XML white space (none at all included).
inline bool ksdlelem_all_blank(const uint32_t* chars, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = chars[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Whether a live string holds only XML white space (an empty one included); a dead one is not.
inline bool ksdlelem_is_blank(ustring s) {
  const ksdlelem_chars c = ksdlelem_chars_of(s);
  return c.count >= 0 && ksdlelem_all_blank(c.chars, c.count);
}

// Whether the count code points are exactly the ASCII word.
inline bool ksdlelem_same_word(const uint32_t* chars, uint32_t count, const char* word) {
  uint32_t i = 0;
  while (i < count && word[i] != '\0' && chars[i] == static_cast<unsigned char>(word[i])) ++i;
  return i == count && word[i] == '\0';
}

// Whether the string is exactly the ASCII word, read in place (a dead string is no word).
inline bool ksdlelem_is_word(ustring s, const char* word) {
  const ksdlelem_chars c = ksdlelem_chars_of(s);
  return c.count >= 0 && ksdlelem_same_word(c.chars, static_cast<uint32_t>(c.count), word);
}

// A decimal integer of count code points as elemva_value_is_num reads one (an optional leading "-",
// digits, no leading zero, at most 11 characters, within int32); false for none.
bool ksdlelem_integer_of(const uint32_t* chars, int32_t count, int32_t* out);
