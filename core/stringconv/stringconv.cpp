// The unit's life cycle, the encoders from Unicode strings to bytes, the conversions between texts
// and code-point lists, base 36 and base64. The byte decoders are in stringconv-decode.cpp.
#include "stringconv/stringconv.h"

#include "base/unit-flag.h"

#include "callmem/callmem.h"
#include "nlist/nlist.h"

namespace {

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
  heap_array(const heap_array&) = delete;
  heap_array& operator=(const heap_array&) = delete;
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
    if (ustring_save_to_buffer(text, &buffer, &count) != 1) length_ = -1;
  }
  bool ok() const { return length_ >= 0 && array_.ok(); }
  uint32_t size() const { return length_ > 0 ? static_cast<uint32_t>(length_) : 0; }
  uint32_t operator[](uint32_t i) { return array_[i]; }
  uint32_t* data() { return array_.get(); }

 private:
  int32_t length_;
  heap_array<uint32_t> array_;
};

// Collects bytes in a small block and appends them to a byte string a block at a time.
class byte_appender {
 public:
  explicit byte_appender(mstring_handle string) : string_(string) {}
  bool put(uint8_t byte) {
    if (used_ == sizeof(block_) && !flush()) return false;
    block_[used_++] = byte;
    return true;
  }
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

// The size of the code points in the encoding, or -1 when the encoding cannot take one (ASCII:
// 128 and above). Values above U+FFFF take 4 bytes in UTF-8 and UTF-16 alike.
int64_t encoded_size(const uint32_t* c, uint32_t n, encoding form) {
  int64_t size = 0;
  if (form == encoding::ascii) {
    uint32_t any = 0;
    for (uint32_t i = 0; i < n; ++i) any |= c[i];
    return any < 0x80 ? int64_t{n} : -1;
  }
  if (form == encoding::utf8) {
    for (uint32_t i = 0; i < n; ++i) {
      size += 1 + (c[i] >= 0x80 ? 1 : 0) + (c[i] >= 0x800 ? 1 : 0) + (c[i] >= 0x10000 ? 1 : 0);
    }
    return size;
  }
  for (uint32_t i = 0; i < n; ++i) size += c[i] >= 0x10000 ? 4 : 2;
  return size;
}

inline uint8_t* put_unit16(uint8_t* out, uint32_t unit, bool big_endian) {
  const auto high = static_cast<uint8_t>(unit >> 8);
  const auto low = static_cast<uint8_t>(unit);
  out[0] = big_endian ? high : low;
  out[1] = big_endian ? low : high;
  return out + 2;
}

inline uint8_t* put_utf8(uint8_t* out, uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<uint8_t>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
    *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
    *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<uint8_t>(0xF0 | (c >> 18));
    *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  }
  return out;
}

// Writes the code points (which the encoding takes) in the encoding, after the mark when asked, and
// gives the end of what it wrote. Runs of eight ASCII values go through without a branch each.
uint8_t* encode_into(uint8_t* out, const uint32_t* c, uint32_t n, encoding form, bool bom) {
  if (form == encoding::ascii) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(c[i]);
    return out + n;
  }
  if (form == encoding::utf8) {
    if (bom) out = put_utf8(out, 0xFEFF);
    for (uint32_t i = 0; i < n;) {
      const uint32_t end = n - i >= 8 ? i + 8 : n;
      if (end - i == 8) {
        uint32_t any = 0;
        for (uint32_t k = 0; k < 8; ++k) any |= c[i + k];
        if (any < 0x80) {
          for (uint32_t k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(c[i + k]);
          out += 8;
          i += 8;
          continue;
        }
      }
      for (; i < end; ++i) out = put_utf8(out, c[i]);
    }
    return out;
  }
  const bool big = form == encoding::utf16_big;
  if (bom) out = put_unit16(out, 0xFEFF, big);
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] < 0x10000) {
      out = put_unit16(out, c[i], big);
      continue;
    }
    const uint32_t v = c[i] - 0x10000;
    out = put_unit16(out, 0xD800 + (v >> 10), big);
    out = put_unit16(out, 0xDC00 + (v & 0x3FF), big);
  }
  return out;
}

// string := the text in the encoding, after the mark when asked; the string ends without a
// reserve. The text fits only when 4 bytes per code point and 2 more for a mark (always for UTF-16)
// would (ASCII: the text length). The bytes are counted first and reserved in the string, then
// written a part at a time into a block that stays in the cache, each block appended in one call.
// On every failure the string is emptied, a dead or zero text handle included.
bool encode(mstring_handle string, ustring text, encoding form, bool bom) {
  text_code_points points(text);
  bool done = points.ok();
  const bool utf16 = form == encoding::utf16_little || form == encoding::utf16_big;
  const uint64_t reserve = form == encoding::ascii
                               ? points.size()
                               : uint64_t{4} * points.size() + (bom || utf16 ? 2 : 0);
  done = done && reserve <= static_cast<uint64_t>(mstring_max_length);
  const int64_t size = done ? encoded_size(points.data(), points.size(), form) : -1;
  const uint32_t mark = !bom ? 0 : form == encoding::utf8 ? 3 : 2;
  done = size >= 0 &&
         mstring_set_min_capacity(string, static_cast<uint32_t>(size) + mark) == 1 &&
         mstring_clear_keep_min_capacity(string) == 1;
  constexpr uint32_t part = 4096;  // code points per block, 4 bytes each at most
  heap_array<uint8_t> block(done ? 4 * part + 4 : 0);
  done = done && block.ok();
  for (uint32_t i = 0; done && (i < points.size() || (i == 0 && mark != 0)); i += part) {
    const uint32_t count = points.size() - i < part ? points.size() - i : part;
    const uint8_t* end = encode_into(block.get(), points.data() + i, count, form, bom && i == 0);
    const buffer_record buffer{static_cast<uint32_t>(end - block.get()), block.get()};
    done = mstring_concat_buffer(string, &buffer) == 1;
  }
  done = done && mstring_set_min_capacity(string, 0) == 1;
  if (!done) mstring_clear(string);
  return done;
}

// The stream's content := the text's bytes, built in a temporary byte string.
int32_t encode_to_stream(mstream_handle stream, ustring text, encoding form, bool bom) {
  if (mstream_object_is(stream) != 1) return 0;
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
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
    if (count_ <= 0 || !array_.ok()) return;
    const buffer_record buffer{static_cast<uint32_t>(count_), array_.get()};
    uint32_t read = 0;
    if (nlist_int32_save_to_buffer(list, &buffer, &read) != 1) count_ = -1;
  }
  bool ok() const { return count_ >= 0 && array_.ok(); }
  uint32_t size() const { return count_ > 0 ? static_cast<uint32_t>(count_) : 0; }
  int32_t* data() { return array_.get(); }

 private:
  int32_t count_;
  heap_array<int32_t> array_;
};

constexpr char base36_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The value of a base64 character, or -1.
constexpr int32_t base64_value(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes of a base64 text to the string; false at the first fault, with nothing
// appended. The text is checked and decoded in one pass into one block, appended at once.
bool decode_base64(mstring_handle string, ustring text) {
  // The value of each ASCII character at each of the four places of a group, already shifted to its
  // bits of the 24-bit group; a character outside the alphabet has the top bit set.
  struct place_tables {
    uint32_t place[4][128];
  };
  static constexpr uint32_t bad = 0x80000000u;
  static constexpr place_tables places = [] {
    place_tables tables{};
    for (int k = 0; k < 4; ++k) {
      for (uint32_t c = 0; c < 128; ++c) {
        const int32_t v = base64_value(c);
        tables.place[k][c] = v < 0 ? bad : static_cast<uint32_t>(v) << (18 - 6 * k);
      }
    }
    return tables;
  }();
  const auto value_at = [](int k, uint32_t c) { return c < 128 ? places.place[k][c] : bad; };

  text_code_points points(text);
  if (!points.ok() || points.size() % 4 != 0) return false;
  const uint32_t size = points.size();
  heap_array<uint8_t> bytes(size / 4 * 3);
  if (!bytes.ok()) return false;
  uint8_t* out = bytes.get();
  uint32_t written = 0;
  uint32_t faults = 0;
  const uint32_t whole = size == 0 ? 0 : size - 4;  // every group but the last
  for (uint32_t group = 0; group < whole; group += 4) {
    const uint32_t bits = value_at(0, points[group]) | value_at(1, points[group + 1]) |
                          value_at(2, points[group + 2]) | value_at(3, points[group + 3]);
    faults |= bits;
    out[written] = static_cast<uint8_t>(bits >> 16);
    out[written + 1] = static_cast<uint8_t>(bits >> 8);
    out[written + 2] = static_cast<uint8_t>(bits);
    written += 3;
  }
  if ((faults & bad) != 0) return false;
  if (size != 0) {
    // The last group: "=" may stand at its last two places only, with no character after it.
    const uint32_t c2 = points[size - 2];
    const uint32_t c3 = points[size - 1];
    const uint32_t pads = c3 == '=' ? (c2 == '=' ? 2 : 1) : 0;
    uint32_t bits = value_at(0, points[size - 4]) | value_at(1, points[size - 3]);
    if (pads < 2) bits |= value_at(2, c2);
    if (pads < 1) bits |= value_at(3, c3);
    if ((bits & bad) != 0) return false;
    // The bits that the pads leave unused must be zero.
    if ((pads == 2 && (bits & 0xFFFF) != 0) || (pads == 1 && (bits & 0xFF) != 0)) return false;
    for (uint32_t b = 0; b < 3 - pads; ++b) out[written++] = static_cast<uint8_t>(bits >> (16 - 8 * b));
  }
  uint8_t none = 0;
  const buffer_record buffer{written, written != 0 ? out : &none};
  return mstring_concat_buffer(string, &buffer) == 1;
}

}  // namespace

int32_t stringconv_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t stringconv_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t stringconv_unit_is_cruising() { return unit_up; }

// ---- Unicode string to bytes ----

int32_t stringconv_mstring_ascii_from_ustring(mstring_handle string, ustring text) {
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
  if (ustring_is_empty(text) != 1) return 0;
  list_items items(list);
  if (!items.ok()) return 0;
  // The valid prefix goes in; an invalid item ends the call there.
  uint32_t valid = 0;
  while (valid < items.size() && ustring_is_unicode_char(static_cast<uint32_t>(items.data()[valid])) == 1) {
    ++valid;
  }
  if (valid != 0) {
    const buffer_record buffer{valid, items.data()};
    if (ustring_load_from_buffer(text, &buffer, 1) != 1) return 0;
  }
  return valid == items.size() ? 1 : 0;
}

int32_t stringconv_nlist_from_ustring(uint32_t list, ustring text) {
  if (nlist_int32_is_empty(list) != 1) return 0;
  text_code_points points(text);
  if (!points.ok()) return 0;
  // What fits goes in, in one call; a text longer than a list fails with the list full.
  constexpr uint32_t list_limit = 65536;
  const uint32_t fitting = points.size() < list_limit ? points.size() : list_limit;
  const buffer_record buffer{fitting, points.data()};
  if (fitting != 0 && nlist_int32_load_from_buffer(list, &buffer, 1) != 1) return 0;
  return fitting == points.size() ? 1 : 0;
}

int32_t stringconv_mstring_base36_from_codepoints(mstring_handle string, uint32_t list) {
  if (mstring_object_is(string) != 1) return 0;
  list_items items(list);
  if (!items.ok()) return 0;
  heap_array<uint8_t> digits(4 * items.size());
  if (!digits.ok()) return 0;
  for (uint32_t i = 0; i < items.size(); ++i) {
    const int32_t value = items.data()[i];
    if (value < 0 || static_cast<uint32_t>(value) > largest_code_point) return 0;
    uint32_t v = static_cast<uint32_t>(value);
    for (int d = 3; d >= 0; --d, v /= 36) digits[4 * i + static_cast<uint32_t>(d)] = base36_digits[v % 36];
  }
  const buffer_record buffer{4 * items.size(), digits.get()};
  return mstring_load_from_buffer(string, &buffer);
}

// ---- Base64 ----

int32_t stringconv_mstring_from_ustring_base64(mstring_handle string, ustring text) {
  if (mstring_is_empty(string) != 1 || ustring_object_is(text) != 1) return 0;
  if (decode_base64(string, text)) return 1;
  mstring_clear(string);
  return 0;
}

int32_t stringconv_mstream_from_ustring_base64(mstream_handle stream, ustring text) {
  if (mstream_object_is(stream) != 1 || ustring_object_is(text) != 1) return 0;
  if (ustring_is_empty(text) == 1) return 1;
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
  const bool done = decode_base64(bytes, text) && mstream_load_from_mstring(stream, 1, bytes) == 1;
  mstring_object_destroy(bytes);
  return done ? 1 : 0;
}
