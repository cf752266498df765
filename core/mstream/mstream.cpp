/*
 * Keeps byte streams behind handles, with one heap array per stream that holds its content and
 * some spare room. The public functions turn a handle into its record through own_class, check the
 * arguments and then work on the record. Writes go through write_at_position, which gets space
 * from make_room; set_size, full copies and replacing loads use resize, which fits the array to
 * the new size. Both end in reshape, which may move the array, so a pointer into it lasts only
 * until the stream next changes.
 */
#include "mstream/mstream.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "base/unit-search.h"

namespace {

// The size limit is a multiple of this step (131072 * 128), so rounding up a permitted size never
// passes the limit.
constexpr uint32_t capacity_step = 128;

// Between calls position <= size <= capacity <= mstream_max_size holds, and the unsigned
// subtractions below rely on it. An all-zero record is a valid empty stream.
struct stream_record {
  uint32_t position;
  uint32_t size;
  uint32_t capacity;  // bytes allocated; 0 exactly when bytes is null
  uint8_t* bytes;
};

// Constant initialisation means the unit needs no constructor run at start-up.
constinit rootclass_class_unit<stream_record> own_class;

stream_record* record_of(mstream_handle handle) { return own_class.find(handle); }

// 0 stays 0, 1 and 128 give 128, 129 gives 256. The sum is 64-bit so that adding 127 cannot wrap.
uint32_t rounded_up(uint64_t n) {
  return static_cast<uint32_t>((n + capacity_step - 1) / capacity_step * capacity_step);
}

// Reallocates the array to exactly capacity bytes, freeing it for 0; the heap keeps the bytes up to
// the smaller size. False, with the record as it was, when the heap refuses.
bool reshape(stream_record* r, uint32_t capacity) {
  if (capacity == r->capacity) return true;
  if (capacity == 0) {
    callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr);
    r->bytes = nullptr;
    r->capacity = 0;
    return true;
  }
  void* bytes = callmem_reallocate_func(r->bytes, capacity, 1, "UNKNOWN");
  // The record's pointer is replaced only once the new one is known to be non-null; otherwise a
  // refusal would lose the old array.
  if (bytes == nullptr) return false;
  r->bytes = static_cast<uint8_t*>(bytes);
  r->capacity = capacity;
  return true;
}

// Size := n with the array at n rounded up to 128; a position beyond n moves back to n.
bool resize(stream_record* r, uint32_t n) {
  // The array comes first, so a refusal leaves size and position alone. Going from 300 to 100
  // bytes takes the capacity from 384 to 128.
  if (!reshape(r, rounded_up(n))) return false;
  r->size = n;
  r->position = std::min(r->position, n);
  return true;
}

// Room for a content that grows to end bytes by writing. Growth takes at least half the capacity
// again, so that a stream written piece by piece is moved a logarithmic number of times.
bool make_room(stream_record* r, uint64_t end) {
  if (end <= r->capacity) return true;
  // With capacity 1024 and end 1025, half again gives 1536 and beats the 1152 that the content
  // needs. Callers have already checked end against the limit.
  const uint64_t grown =
      std::min<uint64_t>(rounded_up(uint64_t{r->capacity} + r->capacity / 2), mstream_max_size);
  return reshape(r, static_cast<uint32_t>(std::max<uint64_t>(rounded_up(end), grown)));
}

// Writes count bytes at the position, growing the size where they pass the end, and moves the
// position past them. The bytes must not lie inside this stream's array.
bool write_at_position(stream_record* r, const uint8_t* bytes, uint32_t count) {
  // No limit check is needed here, because the capacity never exceeds mstream_max_size.
  if (count == 1 && r->position < r->capacity) {  // one byte in place: the byte-by-byte hot path
    r->bytes[r->position++] = bytes[0];
    r->size = std::max(r->size, r->position);
    return true;
  }
  // Summed in 64 bits, since a count near 4 GiB would wrap and pass the limit check.
  const uint64_t end = uint64_t{r->position} + count;
  if (end > mstream_max_size || !make_room(r, end)) return false;
  callmem_copy(r->bytes + r->position, bytes, count);
  r->position = static_cast<uint32_t>(end);
  r->size = std::max(r->size, r->position);
  return true;
}

// The first offset at or after start where the pattern occurs, counted from start; -1 for none;
// -2 for a bad stream or pattern.
int32_t find_pattern(mstream_handle stream, const buffer_record* pattern, uint32_t start) {
  const stream_record* r = record_of(stream);
  if (r == nullptr || pattern == nullptr || pattern->pointer == nullptr || pattern->size == 0) {
    return -2;
  }
  // The order matters: start is checked first so that the subtraction cannot wrap. An empty
  // stream, whose array may be null, also leaves here because the pattern has at least one byte.
  if (start > r->size || r->size - start < pattern->size) return -1;
  const int64_t at = unit_search::find_in(r->bytes, r->size, static_cast<const uint8_t*>(pattern->pointer),
                                         pattern->size, start);
  // A match at offset 14 with start 10 gives 4.
  return at < 0 ? -1 : static_cast<int32_t>(at - start);
}

}  // namespace

int32_t mstream_unit_takeoff() {
  return own_class.takeoff("mstream", mstream_max_objects);
}

int32_t mstream_unit_landing() { return own_class.landing(); }

int32_t mstream_unit_is_cruising() { return own_class.is_cruising(); }

mstream_handle mstream_object_create() {
  return own_class.create();
}

int32_t mstream_object_destroy(mstream_handle stream) {
  // The record owns its array, so the callback has to free it along with the object.
  return own_class.destroy(stream, [](stream_record* r) { callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr); });
}

int32_t mstream_object_is(mstream_handle handle) { return own_class.is(handle); }

int32_t mstream_clear(mstream_handle stream) {
  stream_record* r = record_of(stream);
  if (r == nullptr) return 0;
  // Freed before the record is zeroed, which drops the only pointer to the array.
  callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr);
  *r = stream_record{};
  return 1;
}

int32_t mstream_get_size(mstream_handle stream) {
  const stream_record* r = record_of(stream);
  return r != nullptr ? static_cast<int32_t>(r->size) : -1;
}

int32_t mstream_set_size(mstream_handle stream, uint32_t n) {
  stream_record* r = record_of(stream);
  if (r == nullptr || n > mstream_max_size) return 0;
  // An unchanged size keeps the spare room that earlier writes gained; any other size refits the
  // array and may give that room up.
  if (n == r->size) return 1;
  return resize(r, n) ? 1 : 0;
}

int32_t mstream_can_extend(mstream_handle stream, uint32_t n) {
  const stream_record* r = record_of(stream);
  return r != nullptr && uint64_t{r->size} + n <= mstream_max_size ? 1 : 0;
}

uint32_t mstream_get_position(mstream_handle stream) {
  const stream_record* r = record_of(stream);
  return r != nullptr ? r->position : mstream_bad_position;
}

int32_t mstream_set_position(mstream_handle stream, uint32_t p) {
  stream_record* r = record_of(stream);
  if (r == nullptr) return 0;
  r->position = std::min(p, r->size);
  return 1;
}

int32_t mstream_get_remaining_size(mstream_handle stream) {
  const stream_record* r = record_of(stream);
  return r != nullptr ? static_cast<int32_t>(r->size - r->position) : -1;
}

int32_t mstream_seek_from_current(mstream_handle stream, int32_t offset) {
  stream_record* r = record_of(stream);
  if (r == nullptr) return 0;
  // Signed 64-bit arithmetic makes position 10 with offset -11 come out as -1, which is refused,
  // instead of wrapping to a large value.
  const int64_t position = int64_t{r->position} + offset;
  if (position < 0 || position > r->size) return 0;
  r->position = static_cast<uint32_t>(position);
  return 1;
}

int32_t mstream_read_to_buffer(mstream_handle stream, const buffer_record* buffer,
                               uint32_t* count) {
  stream_record* r = record_of(stream);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || count == nullptr) return 0;
  const uint32_t part = std::min(buffer->size, r->size - r->position);
  // At the end of the stream nothing is copied, which also keeps a null array out of the copy.
  if (part > 0) callmem_copy(buffer->pointer, r->bytes + r->position, part);
  r->position += part;
  *count = part;
  return 1;
}

int32_t mstream_write_from_buffer(mstream_handle stream, const buffer_record* buffer) {
  stream_record* r = record_of(stream);
  if (r == nullptr || buffer == nullptr) return 0;
  if (buffer->pointer == nullptr || buffer->size == 0) return 1;
  return write_at_position(r, static_cast<const uint8_t*>(buffer->pointer), buffer->size) ? 1 : 0;
}

int32_t mstream_extend_byte(mstream_handle stream, uint8_t byte) {
  stream_record* r = record_of(stream);
  return r != nullptr && write_at_position(r, &byte, 1) ? 1 : 0;
}

int32_t mstream_extend(mstream_handle destination, mstream_handle source) {
  stream_record* d = record_of(destination);
  stream_record* s = record_of(source);
  // A stream cannot extend itself: make room could move the array while its old address is still
  // being read.
  if (d == nullptr || s == nullptr || d == s) return 0;
  const uint32_t unread = s->size - s->position;
  if (unread == 0) return 1;
  if (!write_at_position(d, s->bytes + s->position, unread)) return 0;
  // Moved only after the write succeeded, so a failed call can be repeated with the same unread
  // bytes.
  s->position = s->size;
  return 1;
}

int32_t mstream_extend_range(mstream_handle destination, mstream_handle source, uint32_t offset,
                             uint32_t count) {
  stream_record* d = record_of(destination);
  const stream_record* s = record_of(source);
  // Comparing count with size - offset avoids a sum that could wrap. For size 100 and offset 90,
  // count 10 passes and 11 fails.
  if (d == nullptr || s == nullptr || d == s || offset > s->size || count > s->size - offset) {
    return 0;
  }
  if (count == 0) return 1;
  return write_at_position(d, s->bytes + offset, count) ? 1 : 0;
}

int32_t mstream_visit_range(mstream_handle stream, uint32_t offset, uint32_t count,
                            mstream_range_visitor visitor, void* context) {
  const stream_record* r = record_of(stream);
  if (r == nullptr || visitor == nullptr || offset > r->size || count > r->size - offset) return 0;
  // The visitor's result is passed on as it is, so a visitor that returns 0 looks the same to the
  // caller as a refused range.
  return visitor(count > 0 ? r->bytes + offset : nullptr, count, context);
}

int32_t mstream_fill_range(mstream_handle stream, uint32_t offset, uint32_t count,
                           mstream_range_filler filler, void* context) {
  stream_record* r = record_of(stream);
  if (r == nullptr || filler == nullptr || offset > r->size || count > r->size - offset) return 0;
  // Only bytes within the size can be filled, not spare capacity; to fill new bytes, grow the
  // stream with mstream_set_size first.
  return filler(count > 0 ? r->bytes + offset : nullptr, count, context);
}

int32_t mstream_full_copy(mstream_handle destination, mstream_handle source) {
  stream_record* d = record_of(destination);
  stream_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  // A refusal returns before either position has moved.
  if (!resize(d, s->size)) return 0;
  callmem_copy(d->bytes, s->bytes, s->size);
  d->position = d->size;
  s->position = s->size;
  return 1;
}

int32_t mstream_same_value(mstream_handle a, mstream_handle b) {
  const stream_record* ra = record_of(a);
  const stream_record* rb = record_of(b);
  if (ra == nullptr || rb == nullptr) return 0;
  // Two empty streams are equal without a comparison, whether or not they have arrays.
  if (ra == rb || (ra->size == 0 && rb->size == 0)) return 1;
  if (ra->size != rb->size) return 0;
  return callmem_compare(ra->bytes, rb->bytes, ra->size) == 0 ? 1 : 0;
}

int32_t mstream_save_to_mstring(mstring_handle string, int32_t append, mstream_handle stream) {
  const stream_record* r = record_of(stream);
  if (r == nullptr) return 0;
  // An empty stream gives size 0 here, which empties the string on replace and leaves it alone on
  // append.
  const buffer_record content{r->size, r->bytes};
  return append != 0 ? mstring_concat_buffer(string, &content)
                     : mstring_load_from_buffer(string, &content);
}

int32_t mstream_load_from_mstring(mstream_handle stream, int32_t append, mstring_handle string) {
  stream_record* r = record_of(stream);
  const int32_t length = mstring_length(string);
  if (r == nullptr || length < 0) return 0;
  if (length == 0) {
    // The result can be ignored, as resizing to 0 only frees the array and cannot be refused.
    if (append == 0) resize(r, 0);
    return 1;
  }
  const uint32_t at = append != 0 ? r->size : 0;
  const uint64_t end = uint64_t{at} + static_cast<uint32_t>(length);
  if (end > mstream_max_size) return 0;
  // Appending grows by at least half for the sake of repeated calls and leaves the size for later;
  // replacing fits the array to the new content.
  if (!(append != 0 ? make_room(r, end) : resize(r, static_cast<uint32_t>(end)))) return 0;
  // The capacity is at least end, so the string fits and the save below cannot fail for lack of
  // room. Appending 50 bytes to 100 in a 128-byte array grows it to 256 and leaves 156 free.
  const buffer_record free_space{r->capacity - at, r->bytes + at};
  uint32_t count = 0;
  mstring_save_to_buffer(&free_space, string, &count);
  r->size = static_cast<uint32_t>(end);
  r->position = r->size;
  return 1;
}

int32_t mstream_buffer_pos(mstream_handle stream, const buffer_record* pattern) {
  return find_pattern(stream, pattern, 0);
}

int32_t mstream_buffer_pos_from(mstream_handle stream, const buffer_record* pattern,
                                uint32_t start) {
  // The result is relative to start, so a caller adds start to get the offset in the stream.
  return find_pattern(stream, pattern, start);
}
