#include "ustring/ustring.h"

#include <algorithm>

#include "base/base-hex.h"
#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "base/unit-search.h"
#include "ustring/ustring-record.h"

using ustring_internal::record;
using ustring_internal::round_up32;

namespace {

constexpr uint32_t bytes_per_char = sizeof(uint32_t);

// The capacity that the length and the reserve call for.
int32_t required_capacity(const record* r, int32_t length) {
  return std::max(round_up32(length), r->min_capacity);
}

void copy_chars(uint32_t* destination, const uint32_t* source, int32_t count);

// Resizes the array to exactly capacity code points (freed at 0), keeping the content that fits.
// A string without a heap array is served by the record's own array up to local_capacity; a heap
// array is resized in place until it is freed, so that whatever it held goes back to the heap only
// through the frees and wipes that ask for it.
bool resize_array(record* r, int32_t capacity) {
  if (capacity == r->capacity) return true;
  const int32_t kept = std::min(r->length, capacity);
  if (capacity == 0) {
    ustring_internal::release_array(r);
    r->capacity = 0;
    return true;
  }
  const bool on_heap = r->characters != nullptr && r->characters != r->local;
  if (!on_heap && capacity <= ustring_internal::local_capacity) {
    r->characters = r->local;
    r->capacity = capacity;
    return true;
  }
  if (!on_heap) {
    uint32_t* grown = ustring_internal::allocate_array(capacity);
    if (grown == nullptr) return false;
    if (r->characters != nullptr) copy_chars(grown, r->characters, kept);
    r->characters = grown;
    r->capacity = capacity;
    return true;
  }
  void* grown = callmem_reallocate_func(r->characters, static_cast<uint32_t>(capacity),
                                        bytes_per_char, "UNKNOWN");
  if (grown == nullptr) return false;
  r->characters = static_cast<uint32_t*>(grown);
  r->capacity = capacity;
  return true;
}

// Copies count code points. The ranges may overlap where the destination does not lie after the
// source, as when a string takes code points of its own array from an offset: every code point is
// read before a write could reach it.
void copy_chars(uint32_t* destination, const uint32_t* source, int32_t count) {
  // Short texts (names, attribute values, most words) are copied in place, four code points at a
  // time, instead of through the heap unit's block copy.
  if (count <= 32) {
    if (count < 4) {
      for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
      return;
    }
    // Groups of four from the front, and a last group that overlaps the one before it where the
    // count is not a multiple of four: read first, since the groups before it may write over its
    // source.
    uint32_t last[4];
    __builtin_memcpy(last, source + count - 4, sizeof(last));
    uint32_t group[4];
    for (int32_t i = 0; i + 4 < count; i += 4) {
      __builtin_memcpy(group, source + i, sizeof(group));
      __builtin_memcpy(destination + i, group, sizeof(group));
    }
    __builtin_memcpy(destination + count - 4, last, sizeof(last));
    return;
  }
  callmem_move(destination, source, static_cast<uint32_t>(count) * bytes_per_char);
}

// 1 for a code point outside the valid set of ustring_is_unicode_char, else 0; without branches, so
// that the loop below runs on vectors.
inline uint32_t invalid_char(uint32_t c) {
  const uint32_t common = c - 0x20 < 0xD800 - 0x20;
  const uint32_t control = (c == 0x09) | (c == 0x0A) | (c == 0x0D);
  const uint32_t bmp_high = (c - 0xE000 < 0xFFFE - 0xE000) & (c - 0xFDD0 >= 0x20);
  const uint32_t supplementary = (c - 0x10000 < 0x100000) & ((c & 0xFFFEu) != 0xFFFEu);
  return 1 ^ (common | control | bmp_high | supplementary);
}

// True when every one of count code points is valid. Nearly every text holds only code points from
// U+0020 to U+D7FF and line feeds, carriage returns and tabs, which a first, lighter pass tells; the
// full test runs over the text only when something else is in it.
bool all_valid(const uint32_t* characters, int32_t count) {
  uint32_t other = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = characters[i];
    other |= static_cast<uint32_t>(c - 0x20 >= 0xD800 - 0x20) & static_cast<uint32_t>(c != 0x0A) &
             static_cast<uint32_t>(c != 0x0D) & static_cast<uint32_t>(c != 0x09);
  }
  if (other == 0) return true;
  uint32_t invalid = 0;
  for (int32_t i = 0; i < count; ++i) invalid |= invalid_char(characters[i]);
  return invalid == 0;
}

bool is_text_byte(unsigned char b) {
  return b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F);
}

// 0-based index of the first (last) occurrence of the needle at or after the start (anywhere), or
// -1; linear time.
template <typename Needle>
int32_t find_forward(const uint32_t* haystack, int32_t haystack_length, const Needle* needle,
                     int32_t needle_length, int32_t start) {
  return static_cast<int32_t>(unit_search::find_in(haystack, static_cast<size_t>(haystack_length),
                                                   needle, static_cast<size_t>(needle_length),
                                                   static_cast<size_t>(start)));
}

int32_t find_backward(const uint32_t* haystack, int32_t haystack_length, const uint32_t* needle,
                      int32_t needle_length) {
  return static_cast<int32_t>(unit_search::find_last_in(haystack,
                                                        static_cast<size_t>(haystack_length), needle,
                                                        static_cast<size_t>(needle_length)));
}

// Appends count code points of the source from offset; source and destination may be one record.
bool append_slice(record* destination, const record* source, int32_t offset, int32_t count) {
  const int32_t start = destination->length;
  if (!ustring_internal::reserve(destination, start + count)) return false;
  // Read the source only now: when it is the destination, its array may just have moved.
  copy_chars(destination->characters + start, source->characters + offset, count);
  ustring_internal::set_length(destination, start + count);
  return true;
}

// The index of the code point at p in an array of capacity code points, or -1 when p lies outside
// it (or the array is null).
int32_t index_in(const uint32_t* array, int32_t capacity, const uint32_t* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(array);
  if (array == nullptr || at < begin ||
      at >= begin + static_cast<uintptr_t>(capacity) * bytes_per_char) {
    return -1;
  }
  return static_cast<int32_t>((at - begin) / bytes_per_char);
}

// The content := count code points of the string's own array from offset, in a new array of the
// size the rule asks for; false, with the string as it was, when the heap refuses it.
bool overwrite_from_own_array(record* r, int32_t offset, int32_t count) {
  const int32_t capacity = required_capacity(r, count);
  uint32_t* characters = ustring_internal::allocate_array(capacity);
  if (characters == nullptr) return false;
  copy_chars(characters, r->characters + offset, count);
  ustring_internal::adopt(r, characters, capacity, count, r->min_capacity);
  return true;
}

// The content := count code points (count above 0) where the array must change size first:
// needed, the capacity the new content calls for, lies above the capacity (growth) or at most at
// half of it (the shrink that ustring_internal::set_length would make after the copy). Kept out of
// line so that the common overwrites, which fit the array as it is or give a new string its
// record's own array, stay short.
[[gnu::noinline]] bool overwrite_resizing(record* r, const uint32_t* characters, int32_t count,
                                          int32_t needed) {
  if (needed > r->capacity) {
    // More than the length: not code points of the string's own array, which the move would free.
    if (!ustring_internal::reserve(r, count)) return false;
  } else {
    // Code points of the string's own array that the shrink could cut off go into a new array of
    // that size first.
    const int32_t own = index_in(r->characters, r->capacity, characters);
    if (own >= 0 && own + count > needed) return overwrite_from_own_array(r, own, count);
    if (!resize_array(r, needed)) return false;
    if (own >= 0) characters = r->characters + own;
  }
  copy_chars(r->characters, characters, count);
  r->length = count;
  return true;
}

// Replaces (append 0) or extends the content with count code points from a caller's array.
bool put(record* r, const uint32_t* characters, int32_t count, int32_t append) {
  return append != 0 ? ustring_internal::append(r, characters, count)
                     : ustring_internal::assign(r, characters, count);
}

// Replaces or extends the content with the count bytes of a text that lies in the string's own
// array, widened into a copy first: growth may move the array, and the wider code points written
// in it would overtake the bytes still to be read.
bool put_widened_copy(record* r, const char* text, int32_t count, int32_t append) {
  uint32_t* widened = ustring_internal::allocate_array(count);
  if (widened == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) widened[i] = static_cast<unsigned char>(text[i]);
  const bool done = put(r, widened, count, append);
  ustring_internal::free_array(widened);
  return done;
}

bool same_chars(const record* a, const record* b, bool ignore_ascii_case) {
  if (a->length != b->length) return false;
  for (int32_t i = 0; i < a->length; ++i) {
    const uint32_t x = a->characters[i];
    const uint32_t y = b->characters[i];
    if (x != y && (!ignore_ascii_case ||
                   ustring_internal::ascii_lower(x) != ustring_internal::ascii_lower(y))) {
      return false;
    }
  }
  return true;
}

// 1-based position of the first (last) occurrence of the needle; see ustring_pos.
int32_t position_of(ustring needle, ustring haystack, bool last) {
  const record* n = ustring_internal::find(needle);
  const record* h = ustring_internal::find(haystack);
  if (n == nullptr || h == nullptr) return -1;
  if (n->length == 0 || h->length == 0) return 0;
  if (n == h) return 1;
  const int32_t at = last ? find_backward(h->characters, h->length, n->characters, n->length)
                          : find_forward(h->characters, h->length, n->characters, n->length, 0);
  return at + 1;
}

int32_t compare_values(ustring a, ustring b, bool ignore_ascii_case) {
  const record* x = ustring_internal::find(a);
  const record* y = ustring_internal::find(b);
  if (x == nullptr || y == nullptr) return 0;
  return x == y || same_chars(x, y, ignore_ascii_case) ? 1 : 0;
}

// destination := source with every code point passed through map.
template <typename Map>
int32_t map_copy(ustring destination, ustring source, Map map) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d != s && !ustring_internal::assign(d, s->characters, s->length)) return 0;
  for (int32_t i = 0; i < d->length; ++i) d->characters[i] = map(d->characters[i]);
  return 1;
}

int32_t extend_checked(ustring s, const uint32_t* characters, int32_t count) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || !all_valid(characters, count)) return 0;
  return ustring_internal::append(r, characters, count) ? 1 : 0;
}

bool same_text(ustring s, const char* text, bool ignore_ascii_case) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || text == nullptr) return false;
  int32_t i = 0;
  for (; text[i] != '\0'; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!is_text_byte(b) || i >= r->length) return false;
    uint32_t c = r->characters[i];
    uint32_t t = b;
    if (ignore_ascii_case) {
      c = ustring_internal::ascii_lower(c);
      t = ustring_internal::ascii_lower(t);
    }
    if (c != t) return false;
  }
  return i == r->length;
}

// Writes the decimal digits of value (and a minus sign when negative) and returns their count.
int32_t decimal_form(uint64_t magnitude, bool negative, uint32_t (&out)[21]) {
  uint32_t reversed[20];
  int32_t digits = 0;
  do {
    reversed[digits++] = static_cast<uint32_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int32_t n = 0;
  if (negative) out[n++] = '-';
  while (digits > 0) out[n++] = reversed[--digits];
  return n;
}

int32_t put_number(ustring s, uint64_t magnitude, bool negative, int32_t append) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  uint32_t form[21];
  const int32_t n = decimal_form(magnitude, negative, form);
  return put(r, form, n, append) ? 1 : 0;
}

}  // namespace

// ---- Storage helpers shared with the other source files of the unit -----------------------------

namespace {

constinit rootclass_class_unit<record> own_class;

}  // namespace

constinit const rootclass_unit_class& ustring_class_state = own_class.state();

namespace ustring_internal {

record* find(ustring handle) { return own_class.find(handle); }

uint32_t* allocate_array(int32_t count) {
  return static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(count), bytes_per_char, "UNKNOWN", 0));
}

void free_array(uint32_t* characters) { callmem_deallocate_func(characters, "UNKNOWN", nullptr); }

void release_array(record* r) {
  if (r->characters != r->local) free_array(r->characters);
  r->characters = nullptr;
}

bool reserve(record* r, int32_t length) {
  if (length < 0 || length > ustring_max_length) return false;
  const int32_t needed = required_capacity(r, length);
  if (needed <= r->capacity) return true;
  // Grow by half the current capacity at least, so that appending one code point at a time costs
  // amortised constant time; fall back to the bare need when that much is not available.
  const int32_t generous = std::min(round_up32(r->capacity + r->capacity / 2), ustring_max_length);
  if (generous > needed && resize_array(r, generous)) return true;
  return resize_array(r, needed);
}

void set_length(record* r, int32_t length) {
  r->length = length;
  // Give storage back when less than half of it is needed; a failed shrink keeps the larger array,
  // which holds the content all the same.
  const int32_t needed = required_capacity(r, length);
  if (needed == 0 || needed <= r->capacity / 2) resize_array(r, needed);
}

bool assign(record* r, const uint32_t* characters, int32_t count) {
  // Code points of the string's own array are at most its length, which never calls for more room:
  // the array stays where it is until they are copied (to its start, which copy_chars allows).
  if (!reserve(r, count)) return false;
  copy_chars(r->characters, characters, count);
  set_length(r, count);
  return true;
}

bool append(record* r, const uint32_t* characters, int32_t count) {
  const uint32_t* array = r->characters;
  const int32_t capacity = r->capacity;
  const int32_t start = r->length;
  if (!reserve(r, start + count)) return false;
  // Code points of the string's own array are read where the array lies after it grew.
  if (r->characters != array) {
    const int32_t own = index_in(array, capacity, characters);
    if (own >= 0) characters = r->characters + own;
  }
  copy_chars(r->characters + start, characters, count);
  set_length(r, start + count);
  return true;
}

bool overlaps_array(const record* r, int32_t count, const void* p, uint64_t size) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(r->characters);
  const uintptr_t end = begin + static_cast<uintptr_t>(count) * bytes_per_char;
  return r->characters != nullptr && size > 0 && at < end && (at >= begin || begin - at < size);
}

void adopt(record* r, uint32_t* characters, int32_t capacity, int32_t length,
           int32_t min_capacity) {
  release_array(r);
  r->characters = characters;
  r->capacity = capacity;
  r->length = length;
  r->min_capacity = min_capacity;
}

bool fit_exactly(record* r, int32_t min_capacity) {
  if (!resize_array(r, std::max(round_up32(r->length), min_capacity))) return false;
  r->min_capacity = min_capacity;
  return true;
}

}  // namespace ustring_internal

// ---- Life cycle and capacity --------------------------------------------------------------------

int32_t ustring_unit_takeoff() {
  return own_class.takeoff("ustring", ustring_max_objects);
}

int32_t ustring_unit_landing() { return own_class.landing(); }

int32_t ustring_unit_is_cruising() { return own_class.is_cruising(); }

ustring ustring_object_create() {
  return own_class.create();
}

int32_t ustring_object_destroy(ustring s) {
  return own_class.destroy(s, [](record* r) { ustring_internal::release_array(r); });
}

int32_t ustring_object_create_many(ustring* strings, uint32_t count) {
  return own_class.create_many(count, strings);
}

int32_t ustring_object_destroy_many(const ustring* strings, uint32_t count) {
  // A handle named twice is released twice, which lets go of nothing the second time, and its
  // record is freed once.
  return own_class.destroy_many(strings, count,
                                [](record* r) { ustring_internal::release_array(r); });
}

int32_t ustring_object_is(ustring handle) {
  return own_class.is(handle);
}

int32_t ustring_clear(ustring s) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  r->length = 0;
  r->min_capacity = 0;
  resize_array(r, 0);
  return 1;
}

int32_t ustring_clear_secure(ustring s) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  // The whole array, not only the code points in use: a shorter secret may have replaced a longer.
  // The record's own array too, which may hold what the string held before it outgrew it.
  if (r->characters != nullptr)
    callmem_zero_secure(r->characters, static_cast<uint32_t>(r->capacity) * bytes_per_char);
  if (r->characters != r->local) callmem_zero_secure(r->local, sizeof(r->local));
  return ustring_clear(s);
}

int32_t ustring_clear_keep_min_capacity(ustring s) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  r->length = 0;
  // Shrinking to the reserve cannot lose content; should it fail, the larger array serves as well.
  ustring_internal::fit_exactly(r, r->min_capacity);
  return 1;
}

int32_t ustring_set_min_capacity(ustring s, uint32_t n) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || n > static_cast<uint32_t>(ustring_max_length)) return 0;
  return ustring_internal::fit_exactly(r, round_up32(static_cast<int32_t>(n))) ? 1 : 0;
}

int32_t ustring_get_min_capacity(ustring s) {
  const record* r = ustring_internal::find(s);
  return r != nullptr ? r->min_capacity : -1;
}

int32_t ustring_can_extend(ustring s, int32_t n) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || n < 0) return 0;
  return int64_t{r->length} + n <= ustring_max_length ? 1 : 0;
}

int32_t ustring_is_empty(ustring s) {
  const record* r = ustring_internal::find(s);
  return r != nullptr && r->length == 0 ? 1 : 0;
}

int32_t ustring_length(ustring s) {
  const record* r = ustring_internal::find(s);
  return r != nullptr ? r->length : -1;
}

// ---- Copy, compare and concatenate --------------------------------------------------------------

int32_t ustring_full_copy(ustring destination, ustring source) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  return ustring_internal::assign(d, s->characters, s->length) ? 1 : 0;
}

int32_t ustring_concat(ustring destination, ustring source) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr) return 0;
  if (s->length == 0) return 1;
  return append_slice(d, s, 0, s->length) ? 1 : 0;
}

int32_t ustring_copy(ustring destination, ustring source, int32_t position, int32_t count) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr || position < 1) return 0;
  if (count <= 0 || s->length == 0 || position > s->length) {
    ustring_internal::set_length(d, 0);
    return 1;
  }
  const int32_t n = std::min(count, s->length - position + 1);
  if (d == s) {
    callmem_move(d->characters, d->characters + (position - 1),
                 static_cast<uint32_t>(n) * bytes_per_char);
    ustring_internal::set_length(d, n);
    return 1;
  }
  return ustring_internal::assign(d, s->characters + (position - 1), n) ? 1 : 0;
}

int32_t ustring_concat_copy(ustring destination, ustring source, int32_t position, int32_t count) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr || position < 1) return 0;
  if (count <= 0 || s->length == 0 || position > s->length) return 1;
  const int32_t n = std::min(count, s->length - position + 1);
  return append_slice(d, s, position - 1, n) ? 1 : 0;
}

int32_t ustring_same_value(ustring a, ustring b) { return compare_values(a, b, false); }

int32_t ustring_same_value_lcase(ustring a, ustring b) { return compare_values(a, b, true); }

int32_t ustring_lcase(ustring destination, ustring source) {
  return map_copy(destination, source, ustring_internal::ascii_lower);
}

int32_t ustring_ucase(ustring destination, ustring source) {
  return map_copy(destination, source,
                  [](uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
}

// ---- Search and replace -------------------------------------------------------------------------

int32_t ustring_pos(ustring needle, ustring haystack) {
  return position_of(needle, haystack, false);
}

int32_t ustring_pos_last(ustring needle, ustring haystack) {
  return position_of(needle, haystack, true);
}

int32_t ustring_find_and_replace(ustring s, ustring pattern, ustring replacement) {
  record* r = ustring_internal::find(s);
  const record* t = ustring_internal::find(pattern);
  if (r == nullptr || t == nullptr) return 0;
  if (r->length == 0 || t->length == 0) return 1;
  int32_t at = find_forward(r->characters, r->length, t->characters, t->length, 0);
  if (at < 0) return 1;
  const record* with = ustring_internal::find(replacement);
  if (with == nullptr) return 0;

  // Count the occurrences first, so that the limit is checked before anything is built.
  int64_t occurrences = 0;
  for (int32_t i = at; i >= 0;
       i = find_forward(r->characters, r->length, t->characters, t->length, i + t->length)) {
    ++occurrences;
  }
  const int64_t result_length = r->length + occurrences * (int64_t{with->length} - t->length);
  if (result_length > ustring_max_length) return 0;
  const auto n = static_cast<int32_t>(result_length);
  const int32_t capacity = required_capacity(r, n);
  uint32_t* out = nullptr;
  if (capacity > 0) {
    out = ustring_internal::allocate_array(capacity);
    if (out == nullptr) return 0;
  }
  int32_t written = 0;
  int32_t rest = 0;
  for (; at >= 0; at = find_forward(r->characters, r->length, t->characters, t->length, rest)) {
    copy_chars(out + written, r->characters + rest, at - rest);
    written += at - rest;
    copy_chars(out + written, with->characters, with->length);
    written += with->length;
    rest = at + t->length;
  }
  copy_chars(out + written, r->characters + rest, r->length - rest);
  ustring_internal::adopt(r, out, capacity, n, r->min_capacity);
  return 1;
}

int32_t ustring_char_find_and_replace(ustring s, uint32_t old_char, uint32_t new_char) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  std::replace(r->characters, r->characters + r->length, old_char, new_char);
  return 1;
}

uint32_t ustring_char(ustring s, int32_t position) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || position < 1 || position > r->length) return 0;
  return r->characters[position - 1];
}

int32_t ustring_char_pos(uint32_t code_point, ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return -1;
  return find_forward(r->characters, r->length, &code_point, 1, 0) + 1;
}

int32_t ustring_char_pos_last(uint32_t code_point, ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return -1;
  return find_backward(r->characters, r->length, &code_point, 1) + 1;
}

int32_t ustring_char_count(uint32_t code_point, ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return -1;
  return static_cast<int32_t>(std::count(r->characters, r->characters + r->length, code_point));
}

int32_t ustring_private_char_count(ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return -1;
  return static_cast<int32_t>(
      std::count_if(r->characters, r->characters + r->length,
                    [](uint32_t c) { return ustring_is_private_char(c) != 0; }));
}

int32_t ustring_is_ascii(ustring s, int32_t* index) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->characters[i] >= 128) {
      if (index != nullptr) *index = i;
      return 0;
    }
  }
  return 1;
}

// ---- Characters and buffers ---------------------------------------------------------------------

int32_t ustring_char_extend(ustring s, uint32_t c) { return extend_checked(s, &c, 1); }

int32_t ustring_multi_char_extend2(ustring s, uint32_t c1, uint32_t c2) {
  const uint32_t characters[] = {c1, c2};
  return extend_checked(s, characters, 2);
}

int32_t ustring_multi_char_extend3(ustring s, uint32_t c1, uint32_t c2, uint32_t c3) {
  const uint32_t characters[] = {c1, c2, c3};
  return extend_checked(s, characters, 3);
}

int32_t ustring_load_from_buffer(ustring s, const buffer_record* buffer, int32_t append) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || buffer->size == 0)
    return 0;
  const int64_t base = append != 0 ? r->length : 0;
  if (base + buffer->size > ustring_max_length) return 0;
  const auto* characters = static_cast<const uint32_t*>(buffer->pointer);
  const auto count = static_cast<int32_t>(buffer->size);
  if (!all_valid(characters, count)) return 0;
  return put(r, characters, count, append) ? 1 : 0;
}

int32_t ustring_load_tested(ustring s, const uint32_t* characters, int32_t count) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || characters == nullptr || count < 1 || count > ustring_max_length) return 0;
  return ustring_internal::assign(r, characters, count) ? 1 : 0;
}

int32_t ustring_overwrite_tested(ustring s, const uint32_t* characters, int32_t count) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || count < 0 || count > ustring_max_length || (count > 0 && characters == nullptr)) {
    return 0;
  }
  const int32_t needed = required_capacity(r, count);
  if (count == 0) {
    // As ustring_clear_keep_min_capacity: the array fits the reserve exactly.
    if (!resize_array(r, needed)) return 0;
    r->length = 0;
    return 1;
  }
  if (needed > r->capacity) {
    if (r->capacity != 0 || needed > ustring_internal::local_capacity) {
      return overwrite_resizing(r, characters, count, needed) ? 1 : 0;
    }
    // A string without an array (a new one) that the record's own array serves: the growth that
    // ustring_internal::reserve makes for it.
    r->characters = r->local;
    r->capacity = needed;
  } else if (needed <= r->capacity / 2) {
    return overwrite_resizing(r, characters, count, needed) ? 1 : 0;
  }
  // The array keeps its size: the code points go to its start, which copy_chars allows even from
  // the array itself.
  r->length = count;
  copy_chars(r->characters, characters, count);
  return 1;
}

int32_t ustring_save_to_buffer(ustring s, buffer_record* buffer, uint32_t* count) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || count == nullptr) return 0;
  if (buffer->size == 0 || buffer->size < static_cast<uint32_t>(r->length)) return 0;
  // The buffer may be anywhere, even in the string's own array.
  callmem_move(buffer->pointer, r->characters, static_cast<uint32_t>(r->length) * bytes_per_char);
  *count = static_cast<uint32_t>(r->length);
  return 1;
}

int32_t ustring_get_characters(ustring s, const uint32_t** characters, int32_t* length) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || characters == nullptr || length == nullptr) return 0;
  *characters = r->length > 0 ? r->characters : nullptr;
  *length = r->length;
  return 1;
}

uint32_t* ustring_begin_writing(ustring s, int32_t capacity) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || capacity < 0 || capacity > ustring_max_length) return nullptr;
  // The content goes, so an array that must grow is replaced rather than moved; the new one is
  // taken before the old goes back, so that a refusal leaves the string as it was.
  const int32_t needed = required_capacity(r, capacity);
  if (needed > r->capacity) {
    uint32_t* characters = ustring_internal::allocate_array(needed);
    if (characters == nullptr) return nullptr;
    ustring_internal::adopt(r, characters, needed, 0, r->min_capacity);
  }
  r->length = 0;
  return r->characters;
}

int32_t ustring_end_writing(ustring s, int32_t length) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  if (length < 0 || length > r->capacity || !all_valid(r->characters, length)) {
    ustring_internal::set_length(r, 0);
    return 0;
  }
  ustring_internal::set_length(r, length);
  return 1;
}

int32_t ustring_end_writing_tested(ustring s, int32_t length) {
  record* r = ustring_internal::find(s);
  if (r == nullptr) return 0;
  if (length < 0 || length > r->capacity) {
    ustring_internal::set_length(r, 0);
    return 0;
  }
  ustring_internal::set_length(r, length);
  return 1;
}

int32_t ustring_is_unicode_char(uint32_t c) { return invalid_char(c) == 0 ? 1 : 0; }

int32_t ustring_is_private_char(uint32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
                 (c >= 0x100000 && c <= 0x10FFFD)
             ? 1
             : 0;
}

int32_t ustring_is_line_feed_char(uint32_t c) { return c == 0x0A ? 1 : 0; }

int32_t ustring_is_decimal_char(uint32_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

int32_t ustring_is_hexadecimal_char(uint32_t c) {
  return ustring_is_decimal_char(c) != 0 || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ? 1
                                                                                             : 0;
}

int32_t ustring_is_alpha_char(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0;
}

int32_t ustring_decimal_char_to_int(uint32_t c) {
  return ustring_is_decimal_char(c) != 0 ? static_cast<int32_t>(c - '0') : 0;
}

int32_t ustring_hexadecimal_char_to_int(uint32_t c) {
  const int32_t value = base_hex_value(c);
  return value >= 0 ? value : 0;
}

uint32_t ustring_int_to_decimal_char(uint32_t value) { return value <= 9 ? '0' + value : '0'; }

uint32_t ustring_int_to_hexadecimal_char(uint32_t value) {
  return value <= 15 ? static_cast<uint8_t>(base_hex_digits[value]) : '0';
}

// ---- Zero-terminated texts and numbers ----------------------------------------------------------

int32_t ustring_from_string(ustring s, const char* text, int32_t append) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || text == nullptr) return 0;
  int64_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (!is_text_byte(static_cast<unsigned char>(text[n]))) return 0;
  }
  const int32_t base = append != 0 ? r->length : 0;
  if (base + n > ustring_max_length) return 0;
  if (ustring_internal::overlaps_array(r, r->capacity, text, static_cast<uint64_t>(n))) {
    return put_widened_copy(r, text, static_cast<int32_t>(n), append) ? 1 : 0;
  }
  if (!ustring_internal::reserve(r, base + static_cast<int32_t>(n))) return 0;
  for (int32_t i = 0; i < n; ++i) r->characters[base + i] = static_cast<unsigned char>(text[i]);
  ustring_internal::set_length(r, base + static_cast<int32_t>(n));
  return 1;
}

int32_t ustring_same_string(ustring s, const char* text) {
  return same_text(s, text, false) ? 1 : 0;
}

int32_t ustring_same_string_lcase(ustring s, const char* text) {
  return same_text(s, text, true) ? 1 : 0;
}

int32_t ustring_pos_string(const char* needle, ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || needle == nullptr) return -1;
  int64_t n = 0;
  for (; needle[n] != '\0'; ++n) {
    if (!is_text_byte(static_cast<unsigned char>(needle[n]))) return -1;
  }
  if (n == 0 || r->length == 0 || n > r->length) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(needle);
  return find_forward(r->characters, r->length, bytes, static_cast<int32_t>(n), 0) + 1;
}

int32_t ustring_from_int32(ustring s, int32_t value, int32_t append) {
  const bool negative = value < 0;
  const auto magnitude = static_cast<uint64_t>(negative ? -int64_t{value} : int64_t{value});
  return put_number(s, magnitude, negative, append);
}

int32_t ustring_from_uint32(ustring s, uint32_t value, int32_t append) {
  return put_number(s, value, false, append);
}

int32_t ustring_to_uint32(ustring s, uint32_t* out) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || out == nullptr) return 0;
  uint64_t value = 0;
  for (int32_t i = 0; i < r->length; ++i) {
    const uint32_t c = r->characters[i];
    if (ustring_is_decimal_char(c) == 0) return 0;
    value = value * 10 + (c - '0');
    if (value > 4294967295u) return 0;
  }
  *out = static_cast<uint32_t>(value);
  return 1;
}
