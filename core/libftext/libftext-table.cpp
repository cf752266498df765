// The sfnt table cache: one entry per physical font and tag, shared by every font record and thread
// for the life of the unit. Every look-up, load and recording happens under the cache mutex, so two
// threads that miss the same table make one entry, and an entry once handed out is never freed
// before landing.
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libftext/libftext-internal.h"
#include "libftext/libftext.h"
#include "rootclass/rootclass.h"

using libftext_internal::font_record;

namespace {

struct table_entry {
  libftext_physical_font_id physical_font;
  uint32_t tag;
  int32_t present;
  int32_t size;
  uint8_t* data;  // heap copy of the table, only when present
};

// The cache's index: the entries' keys beside their handles and records, so that a look-up walks
// one array without a handle call per entry.
struct cache_slot {
  libftext_physical_font_id physical_font;
  uint32_t tag;
  uint32_t handle;
  const table_entry* entry;
};

constinit rootclass_class_unit<table_entry> table_class;

callthrd_mutex cache_mutex = nullptr;
cache_slot* slots = nullptr;
uint32_t slot_count = 0;
uint32_t slot_capacity = 0;

const table_entry* find_entry(libftext_physical_font_id physical_font, uint32_t tag) {
  for (uint32_t i = 0; i < slot_count; ++i) {
    if (slots[i].tag == tag && slots[i].physical_font == physical_font) return slots[i].entry;
  }
  return nullptr;
}

void free_entry(table_entry* e) {
  callmem_deallocate_func(e->data, "UNKNOWN", nullptr);
  e->data = nullptr;
}

// The table's bytes from the face into a new heap block; *missing when the face has no such table
// (or FreeType cannot say its length). False when the table cannot be read.
bool load_table(FT_Face face, uint32_t tag, uint8_t** data, int32_t* size, bool* missing) {
  *data = nullptr;
  *size = 0;
  *missing = false;
  FT_ULong length = 0;
  if (libft_FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != FT_Err_Ok || length == 0) {
    *missing = true;
    return true;
  }
  if (length > 0x7FFFFFFFUL) return false;
  auto* bytes = static_cast<uint8_t*>(
      callmem_allocate_func(static_cast<uint32_t>(length), 1, "UNKNOWN", 0));
  if (bytes == nullptr) return false;
  FT_ULong read = length;
  if (libft_FT_Load_Sfnt_Table(face, tag, 0, bytes, &read) != FT_Err_Ok || read != length) {
    callmem_deallocate_func(bytes, "UNKNOWN", nullptr);
    return false;
  }
  *data = bytes;
  *size = static_cast<int32_t>(length);
  return true;
}

// Records a new entry that takes over data; null (data still the caller's) when the class or the
// index is full or the heap refuses.
const table_entry* record_entry(libftext_physical_font_id physical_font, uint32_t tag,
                                uint8_t* data, int32_t size) {
  if (slot_count == slot_capacity) {
    const uint32_t capacity = slot_capacity == 0 ? 64 : slot_capacity * 2;
    if (capacity > libftext_table_max_objects) return nullptr;
    void* grown = callmem_reallocate_func(slots, capacity, sizeof(cache_slot), "UNKNOWN");
    if (grown == nullptr) return nullptr;
    slots = static_cast<cache_slot*>(grown);
    slot_capacity = capacity;
  }
  const uint32_t handle = table_class.create();
  table_entry* e = table_class.find(handle);
  if (e == nullptr) return nullptr;
  *e = {physical_font, tag, data != nullptr ? 1 : 0, size, data};
  slots[slot_count++] = {physical_font, tag, handle, e};
  return e;
}

void answer(const table_entry* e, const uint8_t** data, int32_t* size) {
  *data = e->present != 0 ? e->data : nullptr;
  *size = e->present != 0 ? e->size : 0;
}

}  // namespace

namespace libftext_internal {

int32_t table_cache_takeoff() {
  if (table_class.takeoff("internaltable", libftext_table_max_objects) == 0) return 0;
  cache_mutex = callthrd_mutex_create();
  if (cache_mutex == nullptr) {
    table_class.landing();
    return 0;
  }
  callthrd_mutex_enter(cache_mutex);
  slots = nullptr;
  slot_count = 0;
  slot_capacity = 0;
  callthrd_mutex_leave(cache_mutex);
  return 1;
}

void table_cache_landing() {
  if (cache_mutex == nullptr) return;
  libftext_empty_table_cache();
  callthrd_mutex_destroy(cache_mutex);
  cache_mutex = nullptr;
  table_class.landing();
}

}  // namespace libftext_internal

int32_t libftext_get_font_table(uint32_t font, const uint8_t** data, int32_t* size, uint32_t tag,
                                int32_t* owned) {
  const font_record* r = libftext_internal::open_font(font);
  if (r == nullptr || data == nullptr || size == nullptr || tag == 0) return 0;
  if (owned != nullptr) *owned = 0;
  int32_t result = 0;
  callthrd_mutex_enter(cache_mutex);
  const table_entry* e = find_entry(r->physical_font, tag);
  if (e == nullptr) {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    bool missing = false;
    if (load_table(r->face, tag, &bytes, &length, &missing)) {
      e = record_entry(r->physical_font, tag, bytes, length);
      if (e == nullptr) {
        // A full cache: the caller may take the table as a copy of its own.
        if (owned != nullptr) {
          *data = bytes;
          *size = length;
          *owned = bytes != nullptr ? 1 : 0;
          result = 1;
        } else {
          callmem_deallocate_func(bytes, "UNKNOWN", nullptr);
        }
      }
    }
  }
  if (e != nullptr) {
    answer(e, data, size);
    result = 1;
  }
  callthrd_mutex_leave(cache_mutex);
  return result;
}

void libftext_free_font_table(const uint8_t* data) {
  callmem_deallocate_func(const_cast<uint8_t*>(data), "UNKNOWN", nullptr);
}

void libftext_empty_table_cache() {
  if (cache_mutex == nullptr) return;
  callthrd_mutex_enter(cache_mutex);
  for (uint32_t i = 0; i < slot_count; ++i) {
    table_class.destroy(slots[i].handle, [](table_entry* e) { free_entry(e); });
  }
  callmem_deallocate_func(slots, "UNKNOWN", nullptr);
  slots = nullptr;
  slot_count = 0;
  slot_capacity = 0;
  callthrd_mutex_leave(cache_mutex);
}
