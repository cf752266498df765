// The unit's life cycle, the encoders from Unicode strings to bytes, the conversions between texts
// and code-point lists, base 36 and base64. The byte decoders are in stringconv-decode.cpp.
#include "stringconv/stringconv.h"

#include "base/unit-flag.h"

#include "callmem/callmem.h"
#include "nlist/nlist.h"

namespace {

// Only the three life-cycle functions use this flag; the conversions below do not consult it.
int32_t unit_up = 0;

constexpr uint32_t largest_code_point = 0x10FFFF;

// A heap array, freed when it goes out of scope.
template <typename T>
class heap_array {
 public:
  explicit heap_array(uint32_t count)
      : items_(count == 0 ? nullptr
                          : static_cast<T*>(callmem_allocate_func(count, sizeof(T), "UNKNOWN", 0))),
        count_(count) {}
  ~heap_array() { callmem_deallocate_func(items_, "UNKNOWN", nullptr); }
  // Two copies would free the same block, so copying is ruled out.
  heap_array(const heap_array&) = delete;
  heap_array& operator=(const heap_array&) = delete;
  // A count of 0 allocates nothing, so a null pointer means failure only when the count is not 0.
  bool ok() const { return count_ == 0 || items_ != nullptr; }
  T* get() { return items_; }
  T& operator[](uint32_t i) { return items_[i]; }

 private:
  T* items_;
  uint32_t count_;
};

// The code points of a live text; false when the text is dead or the copy cannot be made.
class text_code_points {
 public:
  explicit text_code_points(ustring text)
      : length_(ustring_length(text)), array_(length_ > 0 ? static_cast<uint32_t>(length_) : 0) {
    if (length_ <= 0 || !array_.ok()) return;
    buffer_record buffer{static_cast<uint32_t>(length_), array_.get()};
    uint32_t count = 0;
    // A failed copy is recorded as a negative length, the same state as a dead text, so ok() turns
    // false and size() gives 0.
    if (ustring_save_to_buffer(text, &buffer, &count) != 1) length_ = -1;
  }
  bool ok() const { return length_ >= 0 && array_.ok(); }
  uint32_t size() const { return length_ > 0 ? static_cast<uint32_t>(length_) : 0; }
  uint32_t operator[](uint32_t i) { return array_[i]; }

 private:
  // Must stay declared before array_, whose size is computed from it during construction.
  int32_t length_;
  heap_array<uint32_t> array_;
};

// Collects bytes in a small block and appends them to a byte string a block at a time.
class byte_appender {
 public:
  explicit byte_appender(mstring_handle string) : string_(string) {}
  bool put(uint8_t byte) {
    // The block is sent only when another byte needs room: the 4097th put appends the first 4096
    // bytes.
    if (used_ == sizeof(block_) && !flush()) return false;
    block_[used_++] = byte;
    return true;
  }
  // Nothing sends the last partial block on destruction, so whoever uses the appender must call
  // this after the final put and check its result. The block counts as used up even if the append
  // fails.
  bool flush() {
    const buffer_record buffer{used_, block_};
    used_ = 0;
    return mstring_concat_buffer(string_, &buffer) == 1;
  }

 private:
  mstring_handle string_;
  uint8_t block_[4096];
  uint32_t used_ = 0;
};

enum class encoding { ascii, utf8, utf16_little, utf16_big };

// The unit must be below 0x10000, as higher bits are dropped. The mark 0xFEFF comes out as FE FF
// in big-endian order and FF FE in little-endian order.
bool put_unit16(byte_appender& out, uint32_t unit, bool big_endian) {
  const auto high = static_cast<uint8_t>(unit >> 8);
  const auto low = static_cast<uint8_t>(unit);
  return big_endian ? out.put(high) && out.put(low) : out.put(low) && out.put(high);
}

bool put_code_point(byte_appender& out, uint32_t c, encoding form) {
  switch (form) {
    case encoding::ascii:
      // There is no substitute character: a code point from 0x80 on makes the whole encoding fail.
      return c < 0x80 && out.put(static_cast<uint8_t>(c));
    case encoding::utf8:
      if (c < 0x80) return out.put(static_cast<uint8_t>(c));
      if (c < 0x800) {
        return out.put(static_cast<uint8_t>(0xC0 | (c >> 6))) &&
               out.put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      }
      // U+20AC is split into 4, 6 and 6 bits (2, 0x02, 0x2C), which gives E2 82 AC.
      if (c < 0x10000) {
        return out.put(static_cast<uint8_t>(0xE0 | (c >> 12))) &&
               out.put(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F))) &&
               out.put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      }
      return out.put(static_cast<uint8_t>(0xF0 | (c >> 18))) &&
             out.put(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F))) &&
             out.put(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F))) &&
             out.put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    case encoding::utf16_little:
    case encoding::utf16_big: {
      const bool big = form == encoding::utf16_big;
      if (c < 0x10000) return put_unit16(out, c, big);
      // The offset leaves 20 bits, ten for each surrogate. U+1F600 gives v = 0xF600, so the units
      // are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const uint32_t v = c - 0x10000;
      return put_unit16(out, 0xD800 + (v >> 10), big) && put_unit16(out, 0xDC00 + (v & 0x3FF), big);
    }
  }
  return false;
}

// string := the text in the encoding, after the mark when asked. Room is reserved first: the text
// length for ASCII, 4 bytes per code point and 2 more for a mark (always for UTF-16) otherwise.
// On failure the string is emptied.
bool encode(mstring_handle string, ustring text, encoding form, bool bom) {
  text_code_points points(text);
  // This return comes before the string is touched, so an unreadable text leaves its content in
  // place; the later failures clear it.
  if (!points.ok()) return false;
  const bool utf16 = form == encoding::utf16_little || form == encoding::utf16_big;
  // Computed in 64 bits so that the product cannot wrap before it is compared with the limit.
  // Three code points in UTF-8 with a mark reserve 4 * 3 + 2 = 14 bytes.
  const uint64_t reserve = form == encoding::ascii
                               ? points.size()
                               : uint64_t{4} * points.size() + (bom || utf16 ? 2 : 0);
  bool done = reserve <= static_cast<uint64_t>(mstring_max_length) &&
              mstring_set_min_capacity(string, static_cast<uint32_t>(reserve)) == 1 &&
              mstring_clear_keep_min_capacity(string) == 1;
  if (done) {
    byte_appender out(string);
    if (bom) done = put_code_point(out, 0xFEFF, form);
    for (uint32_t i = 0; i < points.size() && done; ++i) done = put_code_point(out, points[i], form);
    // The flush must have succeeded before the reserve is given up, as the last bytes are still in
    // the appender until then.
    done = done && out.flush() && mstring_set_min_capacity(string, 0) == 1;
  }
  if (!done) mstring_clear(string);
  return done;
}

// The stream's content := the text's bytes, built in a temporary byte string.
int32_t encode_to_stream(mstream_handle stream, ustring text, encoding form, bool bom) {
  if (mstream_object_is(stream) != 1) return 0;
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
  // The stream is loaded only after the whole text has been encoded, so a code point that cannot
  // be encoded leaves the stream alone.
  const bool done = encode(bytes, text, form, bom) && mstream_load_from_mstring(stream, 0, bytes) == 1;
  mstring_object_destroy(bytes);
  return done ? 1 : 0;
}

encoding utf16_order(int32_t big_endian) {
  return big_endian != 0 ? encoding::utf16_big : encoding::utf16_little;
}

// The items of a live list; false when the list is dead or the copy cannot be made.
class list_items {
 public:
  explicit list_items(uint32_t list)
      : count_(nlist_int32_get_count(list)), array_(count_ > 0 ? static_cast<uint32_t>(count_) : 0) {
    // A dead list has a negative count, which asks for an empty array and passes this test; the
    // loop then does not run, and ok() reports the failure through count_.
    if (!array_.ok()) return;
    for (int32_t i = 0; i < count_; ++i) {
      nlist_int32_get_item(list, static_cast<uint32_t>(i), &array_[static_cast<uint32_t>(i)]);
    }
  }
  bool ok() const { return count_ >= 0 && array_.ok(); }
  uint32_t size() const { return count_ > 0 ? static_cast<uint32_t>(count_) : 0; }
  int32_t* data() { return array_.get(); }

 private:
  // Must stay declared before array_, which takes its size from it.
  int32_t count_;
  heap_array<int32_t> array_;
};

// The position of a character is its digit value, so the order must not change.
constexpr char base36_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The value of a base64 character, or -1.
int32_t base64_value(uint32_t c) {
  // The three ranges give 0 to 25, 26 to 51 and 52 to 61. A pad gives -1 like any foreign
  // character, so decode_base64 has to recognise pads before it asks here.
  if (c >= 'A' && c <= 'Z') return static_cast<int32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes of a base64 text to the string; false at the first fault.
bool decode_base64(mstring_handle string, ustring text) {
  text_code_points points(text);
  // Every character counts towards the groups of four; spaces and line breaks are not skipped but
  // refused. Blocks already appended stay in the string after a fault, so the callers clear or
  // discard it.
  if (!points.ok() || points.size() % 4 != 0) return false;
  byte_appender out(string);
  for (uint32_t group = 0; group < points.size(); group += 4) {
    const bool last = group + 4 == points.size();
    int32_t values[4];
    uint32_t pads = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t c = points[group + k];
      // A pad is accepted only as the third or fourth character of the last group. In "Q===" the
      // pad at k = 1 falls through to base64_value and is refused.
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++pads;
        continue;
      }
      values[k] = base64_value(c);
      // In "QQ=A" the A is a good character, but pads is already 1, so the text is refused.
      if (values[k] < 0 || pads != 0) return false;  // no character after a pad
    }
    // Four 6-bit values make 24 bits, the first one highest. "TWE=" has the values 19, 22, 4 and
    // 0, which gives 0x4D6100; with one pad the bytes 4D and 61 are written.
    const uint32_t bits = static_cast<uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
    // The bits that the pads leave unused must be zero.
    if ((pads == 2 && (values[1] & 0xF) != 0) || (pads == 1 && (values[2] & 0x3) != 0)) return false;
    // "QQ==" gets here, as Q is 16 and its low four bits are zero, and yields the single byte
    // 0x41. "QR==" does not, because R is 17 and leaves a bit set.
    const uint32_t bytes = 3 - pads;
    for (uint32_t b = 0; b < bytes; ++b) {
      if (!out.put(static_cast<uint8_t>(bits >> (16 - 8 * b)))) return false;
    }
  }
  return out.flush();
}

}  // namespace

int32_t stringconv_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t stringconv_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t stringconv_unit_is_cruising() { return unit_up; }

// ---- Unicode string to bytes ----

int32_t stringconv_mstring_ascii_from_ustring(mstring_handle string, ustring text) {
  // Only the string is tested here; encode finds out about a dead text when it copies the code
  // points.
  if (mstring_object_is(string) != 1) return 0;
  return encode(string, text, encoding::ascii, false) ? 1 : 0;
}

int32_t stringconv_mstring_utf8_from_ustring(mstring_handle string, ustring text, int32_t bom) {
  if (mstring_object_is(string) != 1) return 0;
  return encode(string, text, encoding::utf8, bom != 0) ? 1 : 0;
}

int32_t stringconv_mstring_utf16_from_ustring(mstring_handle string, ustring text,
                                              int32_t big_endian, int32_t bom) {
  if (mstring_object_is(string) != 1) return 0;
  return encode(string, text, utf16_order(big_endian), bom != 0) ? 1 : 0;
}

int32_t stringconv_mstream_utf8_from_ustring(mstream_handle stream, ustring text, int32_t bom) {
  return encode_to_stream(stream, text, encoding::utf8, bom != 0);
}

int32_t stringconv_mstream_utf16_from_ustring(mstream_handle stream, ustring text,
                                              int32_t big_endian, int32_t bom) {
  return encode_to_stream(stream, text, utf16_order(big_endian), bom != 0);
}

// ---- Code-point lists ----

int32_t stringconv_ustring_from_nlist(ustring text, uint32_t list) {
  // The text must start empty, so after a failed call it holds nothing but the valid prefix.
  if (ustring_is_empty(text) != 1) return 0;
  list_items items(list);
  if (!items.ok()) return 0;
  // The valid prefix goes in; an invalid item ends the call there.
  uint32_t valid = 0;
  // With the items 65, 0xD800 and 66 the loop stops at 1: the text becomes "A" and the call gives
  // 0. A negative item turns into a value far above U+10FFFF and stops it too.
  while (valid < items.size() && ustring_is_unicode_char(static_cast<uint32_t>(items.data()[valid])) == 1) {
    ++valid;
  }
  if (valid != 0) {
    const buffer_record buffer{valid, items.data()};
    if (ustring_load_from_buffer(text, &buffer, 1) != 1) return 0;
  }
  // An empty list gives 1, since zero items are valid out of zero.
  return valid == items.size() ? 1 : 0;
}

int32_t stringconv_nlist_from_ustring(uint32_t list, ustring text) {
  if (nlist_int32_is_empty(list) != 1) return 0;
  text_code_points points(text);
  if (!points.ok()) return 0;
  for (uint32_t i = 0; i < points.size(); ++i) {
    // Items added before a failure stay in the list; nothing is rolled back.
    if (nlist_int32_add(list, static_cast<int32_t>(points[i])) < 0) return 0;
  }
  return 1;
}

int32_t stringconv_mstring_base36_from_codepoints(mstring_handle string, uint32_t list) {
  if (mstring_object_is(string) != 1) return 0;
  list_items items(list);
  if (!items.ok()) return 0;
  // Four digits are enough for each code point: 36 to the fourth is 1679616, above 0x10FFFF =
  // 1114111, while 36 to the third is only 46656.
  heap_array<uint8_t> digits(4 * items.size());
  if (!digits.ok()) return 0;
  for (uint32_t i = 0; i < items.size(); ++i) {
    const int32_t value = items.data()[i];
    // The string is loaded only after the loop, so an item out of range leaves its old content
    // untouched.
    if (value < 0 || static_cast<uint32_t>(value) > largest_code_point) return 0;
    uint32_t v = static_cast<uint32_t>(value);
    // Filled from the last digit back, with leading zeros: 65 leaves remainder 29, "t", then 1,
    // then two zeros, giving "001t". The fixed width is what separates the items, as no delimiter
    // is written.
    for (int d = 3; d >= 0; --d, v /= 36) digits[4 * i + static_cast<uint32_t>(d)] = base36_digits[v % 36];
  }
  const buffer_record buffer{4 * items.size(), digits.get()};
  return mstring_load_from_buffer(string, &buffer);
}

// ---- Base64 ----

int32_t stringconv_mstring_from_ustring_base64(mstring_handle string, ustring text) {
  // Since the string must be empty on entry, the clear after a failed decoding removes nothing but
  // bytes that this call appended.
  if (mstring_is_empty(string) != 1 || ustring_object_is(text) != 1) return 0;
  if (decode_base64(string, text)) return 1;
  mstring_clear(string);
  return 0;
}

int32_t stringconv_mstream_from_ustring_base64(mstream_handle stream, ustring text) {
  if (mstream_object_is(stream) != 1 || ustring_object_is(text) != 1) return 0;
  // An empty text counts as success and leaves the stream as it was.
  if (ustring_is_empty(text) == 1) return 1;
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
  // Decoding into a temporary string keeps the bytes before a fault out of the stream.
  const bool done = decode_base64(bytes, text) && mstream_load_from_mstring(stream, 1, bytes) == 1;
  mstring_object_destroy(bytes);
  return done ? 1 : 0;
}
