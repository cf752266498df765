#include "mstring/mstring.h"

#include <algorithm>

#include "base/base-hex.h"
#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "base/unit-search.h"

namespace {

constexpr int32_t capacity_step = 128;

struct string_record {
  int32_t length;
  int32_t capacity;      // bytes allocated; 0 exactly when bytes is null
  int32_t min_capacity;  // the caller's reserve, a multiple of 128
  uint8_t* bytes;
};

constinit rootclass_class_unit<string_record> own_class;

string_record* record_of(mstring_handle handle) { return own_class.find(handle); }

int32_t rounded_up(int64_t n) {
  return static_cast<int32_t>((n + capacity_step - 1) / capacity_step * capacity_step);
}

// The capacity that a content of the given length calls for under the string's reserve.
int32_t fitting_capacity(const string_record* r, int64_t length) {
  return std::max(rounded_up(length), r->min_capacity);
}

bool fits_limit(int64_t length) { return length <= mstring_max_length; }

// Reallocates the array to exactly capacity bytes, freeing it for 0. The heap keeps the bytes up to
// the smaller of the two sizes. False, with the record as it was, when the heap refuses.
bool reshape(string_record* r, int32_t capacity) {
  if (capacity == r->capacity) return true;
  if (capacity == 0) {
    callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr);
    r->bytes = nullptr;
    r->capacity = 0;
    return true;
  }
  void* bytes = callmem_reallocate_func(r->bytes, static_cast<uint32_t>(capacity), 1, "UNKNOWN");
  if (bytes == nullptr) return false;
  r->bytes = static_cast<uint8_t*>(bytes);
  r->capacity = capacity;
  return true;
}

// Brings the array down to what the length and reserve call for. The content is already in place,
// so a refused shrink only leaves spare room.
void shrink_to_fit(string_record* r) {
  const int32_t target = fitting_capacity(r, r->length);
  if (target < r->capacity) reshape(r, target);
}

// Room for a content that grows to length bytes. Growth takes at least half the capacity again, so
// that a string built by many appends is moved a logarithmic number of times, not once per step.
bool make_room(string_record* r, int64_t length) {
  if (length <= r->capacity) return true;
  const int64_t grown =
      std::min<int64_t>(rounded_up(int64_t{r->capacity} + r->capacity / 2), mstring_max_length);
  return reshape(r, static_cast<int32_t>(std::max<int64_t>(fitting_capacity(r, length), grown)));
}

// Content := length bytes from source, which may lie inside the string's own array (then it is not
// longer than the content, so the array is not moved before the bytes are).
bool replace_content(string_record* r, const uint8_t* source, int32_t length) {
  if (fitting_capacity(r, length) > r->capacity && !reshape(r, fitting_capacity(r, length))) {
    return false;
  }
  callmem_move(r->bytes, source, static_cast<uint32_t>(length));
  r->length = length;
  shrink_to_fit(r);
  return true;
}

void empty_content(string_record* r) {
  r->length = 0;
  shrink_to_fit(r);
}

// Appends count bytes of source from the 0-based offset; source may be the destination itself,
// whose array is read only after it has been given room.
bool append_slice(string_record* r, const string_record* source, int32_t offset, int32_t count) {
  const int64_t length = int64_t{r->length} + count;
  if (!fits_limit(length) || !make_room(r, length)) return false;
  callmem_move(r->bytes + r->length, source->bytes + offset, static_cast<uint32_t>(count));
  r->length = static_cast<int32_t>(length);
  return true;
}

// The index in the string's array of the byte at bytes, or -1 when it lies outside the array.
int64_t offset_in_array(const string_record* r, const uint8_t* bytes) {
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  const auto begin = reinterpret_cast<uintptr_t>(r->bytes);
  if (r->bytes == nullptr || at < begin || at >= begin + static_cast<uintptr_t>(r->capacity)) {
    return -1;
  }
  return static_cast<int64_t>(at - begin);
}

// Appends count bytes, which may lie in the string's own array. A few bytes that fit the array are
// stored in place, without a call: byte-by-byte building is a hot path of the encoders and parsers.
bool append_bytes(string_record* r, const uint8_t* bytes, uint32_t count) {
  const int64_t length = int64_t{r->length} + count;
  if (count <= 4 && length <= r->capacity) {
    for (uint32_t k = 0; k < count; ++k) r->bytes[r->length + static_cast<int32_t>(k)] = bytes[k];
    r->length = static_cast<int32_t>(length);
    return true;
  }
  const int64_t own = offset_in_array(r, bytes);
  if (!fits_limit(length) || !make_room(r, length)) return false;
  // Bytes of the string's own array are read where the array lies now.
  if (own >= 0) bytes = r->bytes + own;
  callmem_move(r->bytes + r->length, bytes, count);
  r->length = static_cast<int32_t>(length);
  return true;
}

// Gives the destination an array for exactly length bytes of new content, dropping the old content;
// the caller writes the bytes. False, with the destination unchanged, when the heap refuses.
bool begin_new_content(string_record* r, int32_t length) {
  if (!reshape(r, fitting_capacity(r, length))) return false;
  r->length = length;
  return true;
}

// The bytes of a source that may be the destination itself: then a private copy, so that the
// destination can be rewritten while they are read.
class source_bytes {
 public:
  source_bytes(const string_record* source, bool is_destination) : length_(source->length) {
    if (!is_destination || length_ == 0) {
      data_ = source->bytes;
      return;
    }
    copy_ = static_cast<uint8_t*>(
        callmem_allocate_func(static_cast<uint32_t>(length_), 1, "UNKNOWN", 0));
    callmem_copy(copy_, source->bytes, static_cast<uint32_t>(length_));
    data_ = copy_;
  }
  ~source_bytes() { callmem_deallocate_func(copy_, "UNKNOWN", nullptr); }
  source_bytes(const source_bytes&) = delete;
  source_bytes& operator=(const source_bytes&) = delete;

  bool ready() const { return length_ == 0 || data_ != nullptr; }
  const uint8_t* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  const uint8_t* data_ = nullptr;
  uint8_t* copy_ = nullptr;
  int32_t length_;
};

// The failure of a base64 conversion whose allocation the heap refused: a destination that is not
// the source is emptied, as a refused text empties it; one that is the source keeps its bytes,
// which the refused private copy or array left untouched.
int32_t refused_allocation(string_record* destination, bool is_source) {
  if (!is_source) empty_content(destination);
  return 0;
}

// 0-based index of the first occurrence of the needle at or after from, or -1; linear time.
int32_t find_forward(const uint8_t* haystack, int32_t haystack_length, const uint8_t* needle,
                     int32_t needle_length, int32_t from) {
  return static_cast<int32_t>(unit_search::find_in(haystack, static_cast<size_t>(haystack_length),
                                                   needle, static_cast<size_t>(needle_length),
                                                   static_cast<size_t>(from)));
}

bool is_hex_digit(uint8_t b) { return base_hex_value(b) >= 0; }

// ---- Base64 -------------------------------------------------------------------------------------

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, the first in the low byte, so that three input bytes
// become four characters in two look-ups.
struct base64_pair_table {
  uint16_t pair[4096];
};

constexpr base64_pair_table make_base64_pairs() {
  base64_pair_table table{};
  for (int i = 0; i < 4096; ++i) {
    table.pair[i] = static_cast<uint16_t>(static_cast<uint8_t>(base64_alphabet[i >> 6]) |
                                          static_cast<uint8_t>(base64_alphabet[i & 63]) << 8);
  }
  return table;
}

constexpr base64_pair_table base64_pairs = make_base64_pairs();

// The value of every byte at each of the four places of a group, already shifted to its bits of
// the 24-bit group; a byte outside the alphabet has bad_group_bit set, at every place.
constexpr uint32_t bad_group_bit = 0x80000000u;

struct base64_place_tables {
  uint32_t place[4][256];
};

constexpr base64_place_tables make_base64_places() {
  base64_place_tables tables{};
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) tables.place[k][i] = bad_group_bit;
    for (uint32_t v = 0; v < 64; ++v) {
      tables.place[k][static_cast<uint8_t>(base64_alphabet[v])] = v << (18 - 6 * k);
    }
  }
  return tables;
}

constexpr base64_place_tables base64_places = make_base64_places();

void base64_encode(const uint8_t* in, int32_t length, uint8_t* out) {
  int32_t i = 0;
  for (; i + 3 <= length; i += 3, out += 4) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    const uint32_t chars = uint32_t{base64_pairs.pair[group >> 12]} |
                           uint32_t{base64_pairs.pair[group & 0xFFF]} << 16;
    __builtin_memcpy(out, &chars, 4);
  }
  if (i == length) return;
  const bool two = length - i == 2;
  const uint32_t group = uint32_t{in[i]} << 16 | (two ? uint32_t{in[i + 1]} << 8 : 0);
  *out++ = base64_alphabet[group >> 18];
  *out++ = base64_alphabet[(group >> 12) & 63];
  *out++ = two ? base64_alphabet[(group >> 6) & 63] : '=';
  *out = '=';
}

// The 24-bit group of four characters, with bad_group_bit set when one is outside the alphabet.
inline uint32_t base64_group(const uint8_t* in) {
  return base64_places.place[0][in[0]] | base64_places.place[1][in[1]] |
         base64_places.place[2][in[2]] | base64_places.place[3][in[3]];
}

// The number of "=" that end a text whose length is a multiple of 4 (0, 1 or 2).
int32_t base64_padding(const uint8_t* in, int32_t length) {
  if (length == 0 || in[length - 1] != '=') return 0;
  return in[length - 2] == '=' ? 2 : 1;
}

// Decodes and checks the text in one pass into out, which has room for the length that the text
// and its padding give. False when the text is not strict base64: a byte outside the alphabet, "="
// anywhere but at the end of the last group, or non-zero bits left over in front of the padding.
bool base64_decode(const uint8_t* in, int32_t length, int32_t padding, uint8_t* out) {
  const int32_t groups = length / 4;
  const int32_t whole = padding != 0 ? groups - 1 : groups;
  uint32_t bad = 0;
  int32_t g = 0;
  // Four bytes are written per group, the fourth overwritten by the next group, while room lasts.
  for (; g + 1 < whole; ++g, in += 4, out += 3) {
    const uint32_t group = base64_group(in);
    bad |= group;
    const uint32_t bytes = __builtin_bswap32(group << 8);
    __builtin_memcpy(out, &bytes, 4);
  }
  for (; g < whole; ++g, in += 4, out += 3) {
    const uint32_t group = base64_group(in);
    bad |= group;
    out[0] = static_cast<uint8_t>(group >> 16);
    out[1] = static_cast<uint8_t>(group >> 8);
    out[2] = static_cast<uint8_t>(group);
  }
  if (padding != 0) {
    // The padded group: two or three characters, the rest "=".
    uint32_t group = base64_places.place[0][in[0]] | base64_places.place[1][in[1]];
    if (padding == 1) group |= base64_places.place[2][in[2]];
    const uint32_t left_over = padding == 2 ? 0xFFFFu : 0xFFu;
    if ((group & left_over) != 0) return false;
    bad |= group;
    out[0] = static_cast<uint8_t>(group >> 16);
    if (padding == 1) out[1] = static_cast<uint8_t>(group >> 8);
  }
  return (bad & bad_group_bit) == 0;
}

// ---- URL encoding and log forms -----------------------------------------------------------------

bool is_url_unreserved(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

bool is_log_text_byte(uint8_t b) { return b == '\t' || b == '\n' || (b >= 0x20 && b <= 0x7E); }

// The log form of one byte: itself, '0xHH' between apostrophes, or HH; returns its size.
uint32_t log_form(uint8_t b, bool text, uint8_t form[6]) {
  if (!text) {
    form[0] = static_cast<uint8_t>(base_hex_digits[b >> 4]);
    form[1] = static_cast<uint8_t>(base_hex_digits[b & 15]);
    return 2;
  }
  if (is_log_text_byte(b)) {
    form[0] = b;
    return 1;
  }
  form[0] = '\'';
  form[1] = '0';
  form[2] = 'x';
  form[3] = static_cast<uint8_t>(base_hex_digits[b >> 4]);
  form[4] = static_cast<uint8_t>(base_hex_digits[b & 15]);
  form[5] = '\'';
  return 6;
}

}  // namespace

// ---- Unit life cycle ----------------------------------------------------------------------------

int32_t mstring_unit_takeoff() {
  return own_class.takeoff("mstring", mstring_max_objects);
}

int32_t mstring_unit_landing() { return own_class.landing(); }

int32_t mstring_unit_is_cruising() { return own_class.is_cruising(); }

// ---- Life cycle, capacity and comparison --------------------------------------------------------

mstring_handle mstring_object_create() {
  return own_class.create();
}

int32_t mstring_object_destroy(mstring_handle string) {
  return own_class.destroy(string, [](string_record* r) { callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr); });
}

int32_t mstring_object_is(mstring_handle handle) { return own_class.is(handle); }

int32_t mstring_clear(mstring_handle string) {
  string_record* r = record_of(string);
  if (r == nullptr) return 0;
  callmem_deallocate_func(r->bytes, "UNKNOWN", nullptr);
  *r = string_record{};
  return 1;
}

int32_t mstring_clear_secure(mstring_handle string) {
  string_record* r = record_of(string);
  if (r == nullptr) return 0;
  // Every allocated byte is wiped, with or without a reserve: a secret may have been built in a
  // string that never had one.
  callmem_zero_secure(r->bytes, static_cast<uint32_t>(r->capacity));
  return mstring_clear(string);
}

int32_t mstring_clear_keep_min_capacity(mstring_handle string) {
  string_record* r = record_of(string);
  if (r == nullptr) return 0;
  empty_content(r);
  return 1;
}

int32_t mstring_set_min_capacity(mstring_handle string, uint32_t n) {
  string_record* r = record_of(string);
  if (r == nullptr || n > static_cast<uint32_t>(mstring_max_length)) return 0;
  const int32_t reserve = rounded_up(n);
  if (!reshape(r, std::max(rounded_up(r->length), reserve))) return 0;
  r->min_capacity = reserve;
  return 1;
}

int32_t mstring_get_min_capacity(mstring_handle string) {
  const string_record* r = record_of(string);
  return r != nullptr ? r->min_capacity : -1;
}

int32_t mstring_can_extend(mstring_handle string, int32_t n) {
  const string_record* r = record_of(string);
  return r != nullptr && n >= 0 && fits_limit(int64_t{r->length} + n) ? 1 : 0;
}

int32_t mstring_is_empty(mstring_handle string) {
  const string_record* r = record_of(string);
  return r != nullptr && r->length == 0 ? 1 : 0;
}

int32_t mstring_length(mstring_handle string) {
  const string_record* r = record_of(string);
  return r != nullptr ? r->length : -1;
}

int32_t mstring_same_value(mstring_handle a, mstring_handle b) {
  const string_record* ra = record_of(a);
  const string_record* rb = record_of(b);
  if (ra == nullptr || rb == nullptr) return 0;
  if (ra == rb || (ra->length == 0 && rb->length == 0)) return 1;
  if (ra->length != rb->length) return 0;
  return callmem_compare(ra->bytes, rb->bytes, static_cast<uint32_t>(ra->length)) == 0 ? 1 : 0;
}

int32_t mstring_full_copy(mstring_handle destination, mstring_handle source) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  return replace_content(d, s->bytes, s->length) ? 1 : 0;
}

int32_t mstring_concat(mstring_handle destination, mstring_handle source) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  if (s->length == 0) return 1;
  return append_slice(d, s, 0, s->length) ? 1 : 0;
}

int32_t mstring_copy(mstring_handle destination, mstring_handle source, int32_t position,
                     int32_t count) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr || position <= 0) return 0;
  if (count <= 0 || position > s->length) {
    empty_content(d);
    return 1;
  }
  const int32_t slice = std::min(count, s->length - position + 1);
  return replace_content(d, s->bytes + position - 1, slice) ? 1 : 0;
}

int32_t mstring_concat_copy(mstring_handle destination, mstring_handle source, int32_t position,
                            int32_t count) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr || position <= 0) return 0;
  if (count <= 0 || position > s->length) return 1;
  const int32_t slice = std::min(count, s->length - position + 1);
  return append_slice(d, s, position - 1, slice) ? 1 : 0;
}

// ---- Search and bytes ---------------------------------------------------------------------------

int32_t mstring_pos(mstring_handle needle, mstring_handle haystack) {
  const string_record* n = record_of(needle);
  const string_record* h = record_of(haystack);
  if (n == nullptr || h == nullptr) return -1;
  if (n->length == 0 || h->length == 0) return 0;
  if (n == h) return 1;
  return find_forward(h->bytes, h->length, n->bytes, n->length, 0) + 1;
}

int32_t mstring_pos_last(mstring_handle needle, mstring_handle haystack) {
  const string_record* n = record_of(needle);
  const string_record* h = record_of(haystack);
  if (n == nullptr || h == nullptr) return -1;
  if (n->length == 0 || h->length == 0) return 0;
  if (n == h) return 1;
  return static_cast<int32_t>(unit_search::find_last_in(h->bytes, static_cast<size_t>(h->length),
                                                        n->bytes, static_cast<size_t>(n->length))) +
         1;
}

int32_t mstring_find_and_replace(mstring_handle string, mstring_handle pattern,
                                 mstring_handle replacement) {
  string_record* s = record_of(string);
  const string_record* t = record_of(pattern);
  if (s == nullptr || t == nullptr) return 0;
  if (s->length == 0 || t->length == 0) return 1;
  const int32_t first = find_forward(s->bytes, s->length, t->bytes, t->length, 0);
  if (first < 0) return 1;
  const string_record* r = record_of(replacement);
  if (r == nullptr) return 0;

  int64_t occurrences = 0;
  for (int32_t at = first; at >= 0;
       at = find_forward(s->bytes, s->length, t->bytes, t->length, at + t->length)) {
    ++occurrences;
  }
  const int64_t length = s->length + occurrences * (int64_t{r->length} - t->length);
  if (!fits_limit(length)) return 0;

  // The result is built in a new array: the pattern and the replacement may be the string itself.
  const int32_t capacity = fitting_capacity(s, length);
  uint8_t* out = nullptr;
  if (capacity > 0) {
    out = static_cast<uint8_t*>(
        callmem_allocate_func(static_cast<uint32_t>(capacity), 1, "UNKNOWN", 0));
    if (out == nullptr) return 0;
  }
  int32_t written = 0;
  int32_t rest = 0;
  for (int32_t at = first; at >= 0;
       at = find_forward(s->bytes, s->length, t->bytes, t->length, rest)) {
    callmem_copy(out + written, s->bytes + rest, static_cast<uint32_t>(at - rest));
    written += at - rest;
    callmem_copy(out + written, r->bytes, static_cast<uint32_t>(r->length));
    written += r->length;
    rest = at + t->length;
  }
  callmem_copy(out + written, s->bytes + rest, static_cast<uint32_t>(s->length - rest));
  callmem_deallocate_func(s->bytes, "UNKNOWN", nullptr);
  s->bytes = out;
  s->capacity = capacity;
  s->length = static_cast<int32_t>(length);
  return 1;
}

int32_t mstring_byte_find_and_replace(mstring_handle string, uint8_t old_byte, uint8_t new_byte) {
  string_record* r = record_of(string);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->bytes[i] == old_byte) r->bytes[i] = new_byte;
  }
  return 1;
}

int32_t mstring_byte(mstring_handle string, int32_t position) {
  const string_record* r = record_of(string);
  if (r == nullptr || position < 1 || position > r->length) return 0;
  return r->bytes[position - 1];
}

int32_t mstring_byte_pos(uint8_t byte, mstring_handle string) {
  const string_record* r = record_of(string);
  if (r == nullptr) return -1;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->bytes[i] == byte) return i + 1;
  }
  return 0;
}

int32_t mstring_byte_pos_last(uint8_t byte, mstring_handle string) {
  const string_record* r = record_of(string);
  if (r == nullptr) return -1;
  for (int32_t i = r->length; i > 0; --i) {
    if (r->bytes[i - 1] == byte) return i;
  }
  return 0;
}

int32_t mstring_byte_count(uint8_t byte, mstring_handle string) {
  const string_record* r = record_of(string);
  if (r == nullptr) return -1;
  return static_cast<int32_t>(std::count(r->bytes, r->bytes + r->length, byte));
}

int32_t mstring_byte_count_range(uint8_t byte, mstring_handle string, int32_t from, int32_t to) {
  const string_record* r = record_of(string);
  if (r == nullptr || from <= 0 || to <= 0) return -1;
  to = std::min(to, r->length);
  if (from > to) return 0;
  return static_cast<int32_t>(std::count(r->bytes + from - 1, r->bytes + to, byte));
}

int32_t mstring_byte_extend(mstring_handle string, uint8_t byte) {
  string_record* r = record_of(string);
  return r != nullptr && append_bytes(r, &byte, 1) ? 1 : 0;
}

int32_t mstring_multi_byte_extend2(mstring_handle string, uint8_t b1, uint8_t b2) {
  string_record* r = record_of(string);
  const uint8_t bytes[] = {b1, b2};
  return r != nullptr && append_bytes(r, bytes, 2) ? 1 : 0;
}

int32_t mstring_multi_byte_extend3(mstring_handle string, uint8_t b1, uint8_t b2, uint8_t b3) {
  string_record* r = record_of(string);
  const uint8_t bytes[] = {b1, b2, b3};
  return r != nullptr && append_bytes(r, bytes, 3) ? 1 : 0;
}

int32_t mstring_is_ascii(mstring_handle string) {
  const string_record* r = record_of(string);
  if (r == nullptr) return 0;
  return std::all_of(r->bytes, r->bytes + r->length, [](uint8_t b) { return b < 0x80; }) ? 1 : 0;
}

int32_t mstring_is_hex_str(mstring_handle string) {
  const string_record* r = record_of(string);
  if (r == nullptr || r->length % 2 != 0) return 0;
  return std::all_of(r->bytes, r->bytes + r->length, is_hex_digit) ? 1 : 0;
}

// ---- Buffers and zero-terminated texts ----------------------------------------------------------

int32_t mstring_load_from_buffer(mstring_handle string, const buffer_record* buffer) {
  string_record* r = record_of(string);
  if (r == nullptr || buffer == nullptr) return 0;
  if (buffer->pointer == nullptr || buffer->size == 0) {
    empty_content(r);
    return 1;
  }
  if (!fits_limit(buffer->size)) return 0;
  return replace_content(r, static_cast<const uint8_t*>(buffer->pointer),
                         static_cast<int32_t>(buffer->size))
             ? 1
             : 0;
}

int32_t mstring_concat_buffer(mstring_handle string, const buffer_record* buffer) {
  string_record* r = record_of(string);
  if (r == nullptr || buffer == nullptr) return 0;
  if (buffer->pointer == nullptr || buffer->size == 0) return 1;
  return append_bytes(r, static_cast<const uint8_t*>(buffer->pointer), buffer->size) ? 1 : 0;
}

int32_t mstring_save_to_buffer(const buffer_record* buffer, mstring_handle string,
                               uint32_t* count) {
  const string_record* r = record_of(string);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || count == nullptr) return 0;
  if (buffer->size < static_cast<uint32_t>(r->length)) return 0;
  callmem_move(buffer->pointer, r->bytes, static_cast<uint32_t>(r->length));
  *count = static_cast<uint32_t>(r->length);
  return 1;
}

int32_t mstring_get_bytes(mstring_handle string, const uint8_t** bytes, int32_t* length) {
  const string_record* r = record_of(string);
  if (r == nullptr || bytes == nullptr || length == nullptr) return 0;
  *bytes = r->length > 0 ? r->bytes : nullptr;
  *length = r->length;
  return 1;
}

int32_t mstring_save_to_buffer_part(const buffer_record* buffer, mstring_handle string,
                                    uint32_t offset, int32_t* count) {
  const string_record* r = record_of(string);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || count == nullptr) return 0;
  const uint32_t length = static_cast<uint32_t>(r->length);
  const uint32_t part = offset < length ? std::min(buffer->size, length - offset) : 0;
  if (part > 0) callmem_move(buffer->pointer, r->bytes + offset, part);
  *count = static_cast<int32_t>(part);
  return 1;
}

int32_t mstring_from_string(mstring_handle string, const char* text, int32_t append) {
  string_record* r = record_of(string);
  if (r == nullptr || text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int64_t length = 0;
  for (; bytes[length] != 0; ++length) {
    if (bytes[length] >= 0x80 || !fits_limit(length + 1)) return 0;
  }
  if (append != 0) return append_bytes(r, bytes, static_cast<uint32_t>(length)) ? 1 : 0;
  return replace_content(r, bytes, static_cast<int32_t>(length)) ? 1 : 0;
}

// ---- Encodings and log forms --------------------------------------------------------------------

int32_t mstring_base64_from_mstring(mstring_handle destination, mstring_handle source) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  if (s->length == 0) {
    empty_content(d);
    return 1;
  }
  const int64_t length = (int64_t{s->length} + 2) / 3 * 4;
  if (!fits_limit(length)) return 0;
  const source_bytes in(s, d == s);
  if (!in.ready() || !begin_new_content(d, static_cast<int32_t>(length))) {
    return refused_allocation(d, d == s);
  }
  base64_encode(in.data(), in.length(), d->bytes);
  return 1;
}

int32_t mstring_from_mstring_base64(mstring_handle destination, mstring_handle source) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  if (s->length % 4 != 0 || s->length == 0) {
    // Decided before the emptying, which empties the source too when it is the destination.
    const int32_t result = s->length == 0 ? 1 : 0;
    empty_content(d);
    return result;
  }
  const int32_t padding = base64_padding(s->bytes, s->length);
  const int32_t length = s->length / 4 * 3 - padding;
  const source_bytes in(s, d == s);
  if (!in.ready() || !begin_new_content(d, length)) return refused_allocation(d, d == s);
  if (!base64_decode(in.data(), in.length(), padding, d->bytes)) {
    empty_content(d);
    return 0;
  }
  return 1;
}

int32_t mstring_url_encoded_from_mstring(mstring_handle destination, mstring_handle source) {
  string_record* d = record_of(destination);
  const string_record* s = record_of(source);
  if (d == nullptr || s == nullptr) return 0;
  int64_t length = 0;
  for (int32_t i = 0; i < s->length; ++i) {
    length += is_url_unreserved(s->bytes[i]) || s->bytes[i] == ' ' ? 1 : 3;
  }
  if (!fits_limit(length)) return 0;
  const source_bytes in(s, d == s);
  if (!in.ready() || !begin_new_content(d, static_cast<int32_t>(length))) return 0;
  uint8_t* out = d->bytes;
  for (int32_t i = 0; i < in.length(); ++i) {
    const uint8_t b = in.data()[i];
    if (is_url_unreserved(b)) {
      *out++ = b;
    } else if (b == ' ') {
      *out++ = '+';
    } else {
      *out++ = '%';
      *out++ = static_cast<uint8_t>(base_hex_digits[b >> 4]);
      *out++ = static_cast<uint8_t>(base_hex_digits[b & 15]);
    }
  }
  return 1;
}

uint32_t mstring_ascii_log_buffer_size(mstring_handle string, int32_t text) {
  const string_record* r = record_of(string);
  if (r == nullptr) return mstring_bad_size;
  uint8_t form[6];
  uint32_t size = 0;
  for (int32_t i = 0; i < r->length; ++i) size += log_form(r->bytes[i], text != 0, form);
  return size;
}

int32_t mstring_ascii_log_save_to_buffer(const buffer_record* buffer, mstring_handle string,
                                         int32_t text, int32_t* written) {
  const string_record* r = record_of(string);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || written == nullptr)
    return 0;
  // The form is measured up to the buffer's size, then written from its last byte's form back to
  // the first. Every form is at least as long as its byte, so in a buffer that lies in the string's
  // own array each form lands at or after the byte it comes from, never on a byte still to be read.
  auto* out = static_cast<uint8_t*>(buffer->pointer);
  const bool as_text = text != 0;
  uint8_t form[6];
  int32_t taken = 0;
  uint32_t end = 0;
  while (taken < r->length && end < buffer->size) end += log_form(r->bytes[taken++], as_text, form);
  const uint32_t count = std::min(end, buffer->size);
  for (int32_t i = taken - 1; i >= 0; --i) {
    const uint32_t size = log_form(r->bytes[i], as_text, form);
    end -= size;
    callmem_copy(out + end, form, std::min(size, count - end));
  }
  *written = static_cast<int32_t>(count);
  return 1;
}
