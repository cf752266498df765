// The byte decoders: ASCII, UTF-8 and UTF-16 into Unicode strings (strict and protected), and UTF-8
// and UTF-16 into code-point lists.
#include "base/base-hex.h"
#include "base/base-utf8.h"
#include "callmem/callmem.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A byte string's bytes where they lie (not ok for a bad handle).
class string_bytes {
 public:
  explicit string_bytes(mstring_handle string) {
    int32_t length = 0;
    ok_ = mstring_get_bytes(string, &bytes_, &length) == 1;
    size_ = ok_ ? static_cast<uint32_t>(length) : 0;
  }
  bool ok() const { return ok_; }
  uint32_t size() const { return size_; }
  const uint8_t* data() const { return bytes_; }

 private:
  bool ok_ = false;
  uint32_t size_ = 0;
  const uint8_t* bytes_ = nullptr;
};

// One decoded value and the number of bytes it took; length 0 when the bytes do not decode.
struct decoded {
  uint32_t value;
  uint32_t length;
};

decoded decode_utf8(const uint8_t* p, uint32_t left) {
  decoded d{0, 0};
  d.length = base_utf8_decode(p, left, base_utf8_rule::lenient, &d.value);
  return d;
}

uint32_t unit16(const uint8_t* p, bool big_endian) {
  return big_endian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

decoded decode_utf16(const uint8_t* p, uint32_t left, bool big_endian) {
  if (left < 2) return {0, 0};
  const uint32_t unit = unit16(p, big_endian);
  if (unit < 0xD800 || unit > 0xDBFF) return {unit, 2};  // a lone low surrogate included
  if (left < 4) return {0, 0};
  const uint32_t low = unit16(p + 2, big_endian);
  if (low < 0xDC00 || low > 0xDFFF) return {0, 0};
  return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4};
}

enum class scheme { ascii, utf8, utf16 };

// Where decoding starts after a byte order mark at offset 0, and the UTF-16 byte order it sets.
uint32_t skip_mark(scheme form, const uint8_t* p, uint32_t size, bool* big_endian) {
  *big_endian = false;
  if (form == scheme::ascii) return 0;
  if (form == scheme::utf8) {
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  }
  if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) return 2;
  if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    *big_endian = true;
    return 2;
  }
  return 0;
}

decoded decode_one(scheme form, const uint8_t* p, uint32_t left, bool big_endian) {
  switch (form) {
    case scheme::ascii:
      return p[0] < 0x80 ? decoded{p[0], 1} : decoded{0, 0};
    case scheme::utf8:
      return decode_utf8(p, left);
    case scheme::utf16:
      break;
  }
  return decode_utf16(p, left, big_endian);
}

// A heap array of code points, freed when it goes out of scope.
class code_point_array {
 public:
  explicit code_point_array(uint64_t capacity)
      : items_(capacity == 0 ? nullptr
                             : static_cast<uint32_t*>(callmem_allocate_func(
                                   static_cast<uint32_t>(capacity), sizeof(uint32_t), "UNKNOWN", 0))) {}
  ~code_point_array() { callmem_deallocate_func(items_, "UNKNOWN", nullptr); }
  code_point_array(const code_point_array&) = delete;
  code_point_array& operator=(const code_point_array&) = delete;
  uint32_t* get() { return items_; }

 private:
  uint32_t* items_;
};

// True when the eight bytes from p are all ASCII.
inline bool eight_ascii(const uint8_t* p) {
  uint32_t any = 0;
  for (int k = 0; k < 8; ++k) any |= p[k];
  return any < 0x80;
}

// 1 for a byte below U+0020 that is no valid character (all but TAB, LF and CR).
inline uint32_t bad_control(uint32_t b) {
  return static_cast<uint32_t>(b < 0x20) & static_cast<uint32_t>(b != 0x09) &
         static_cast<uint32_t>(b != 0x0A) & static_cast<uint32_t>(b != 0x0D);
}

// Widens sixteen bytes to code points at out (which has room for them); the bits of the bytes
// beyond ASCII, and in *controls whether any byte is a control character that is no valid one.
inline uint32_t widen_sixteen(const uint8_t* p, uint32_t* out, uint32_t* controls) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i spaces =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x09)),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0A))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0D)));
  *controls |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(spaces, control)));
  return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
  uint32_t beyond = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    out[k] = p[k];
    beyond |= static_cast<uint32_t>(p[k] >> 7) << k;
    *controls |= bad_control(p[k]);
  }
  return beyond;
#endif
}

// A value of a three-byte form that is no valid character: a surrogate, U+FDD0 to U+FDEF, U+FFFE
// or U+FFFF.
inline bool bad_three_byte_value(uint32_t value) {
  return value - 0xD800 < 0x800 || value - 0xFDD0 < 0x20 || value >= 0xFFFE;
}

// Strict decoding of the bytes from start to size into out, which has room for a value per byte:
// the count, or -1 at the first bytes that do not decode. ASCII and UTF-8 are also tested for
// validity as they are decoded (a code point that is no valid character gives -1, and *tested is
// set); UTF-16 leaves that to the text, which tests every code point it takes.
// ASCII runs, two- and three-byte UTF-8 forms and UTF-16 units outside the surrogates take no
// general step.
int64_t decode_strict_bytes(scheme form, bool big_endian, const uint8_t* p, uint32_t start,
                            uint32_t size, uint32_t* out, bool* tested) {
  uint32_t i = start;
  uint32_t n = 0;
  *tested = false;
  if (form == scheme::utf16) {
    while (i + 1 < size) {
      if (size - i >= 8) {  // four units at a time while none is a surrogate
        uint32_t units[4];
        bool plain = true;
        for (uint32_t k = 0; k < 4; ++k) {
          units[k] = unit16(p + i + 2 * k, big_endian);
          plain &= units[k] - 0xD800 >= 0x800;
        }
        if (plain) {
          for (uint32_t k = 0; k < 4; ++k) out[n++] = units[k];
          i += 8;
          continue;
        }
      }
      const uint32_t unit = unit16(p + i, big_endian);
      if (unit < 0xD800 || unit > 0xDFFF) {
        out[n++] = unit;
        i += 2;
        continue;
      }
      const decoded d = decode_utf16(p + i, size - i, big_endian);
      if (d.length == 0) return -1;
      out[n++] = d.value;
      i += d.length;
    }
    if (i + 1 == size) return -1;  // a single last byte does not decode
    return n;
  }
  uint32_t controls = 0;  // any control byte that is no valid character
  while (i < size) {
    uint32_t ascii = 0;  // ASCII bytes just taken before a longer form
    if (size - i >= 16) {
      // Sixteen bytes at a time: all sixteen are widened (out never falls behind the bytes, so the
      // room is there), and those from the first one beyond ASCII on are then written again.
      const uint32_t beyond = widen_sixteen(p + i, out + n, &controls);
      if (beyond == 0) {
        n += 16;
        i += 16;
        continue;
      }
      ascii = static_cast<uint32_t>(__builtin_ctz(beyond));
      n += ascii;
      i += ascii;
    } else if (size - i >= 8 && eight_ascii(p + i)) {
      for (int k = 0; k < 8; ++k) {
        controls |= bad_control(p[i]);
        out[n++] = p[i++];
      }
      continue;
    }
    // Up to eight more bytes one form at a time before the next try at a run; two- and three-byte
    // forms inline, the rest through the general step. After ASCII that ended at a longer form,
    // the form alone.
    const uint32_t run_end = ascii != 0 ? i + 1 : size - i >= 8 ? i + 8 : size;
    while (i < run_end) {
      const uint32_t b0 = p[i];
      if (b0 < 0x80) {
        controls |= bad_control(b0);
        out[n++] = b0;
        ++i;
        continue;
      }
      if (form == scheme::ascii) return -1;
      if (b0 >= 0xC0 && b0 <= 0xDF && size - i >= 2 && (p[i + 1] & 0xC0) == 0x80) {
        const uint32_t value = (b0 & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu);
        if (value < 0x80) return -1;  // an overlong form
        out[n++] = value;             // U+0080 to U+07FF: all valid
        i += 2;
        continue;
      }
      if (b0 >= 0xE0 && b0 <= 0xEF && size - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
          (p[i + 2] & 0xC0) == 0x80) {
        const uint32_t value = (b0 & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
        if (value < 0x800) return -1;  // an overlong form
        if (bad_three_byte_value(value)) return -1;
        out[n++] = value;
        i += 3;
        continue;
      }
      const decoded d = decode_utf8(p + i, size - i);
      if (d.length == 0 || ustring_is_unicode_char(d.value) == 0) return -1;
      out[n++] = d.value;
      i += d.length;
    }
  }
  if (controls != 0) return -1;
  *tested = true;
  return n;
}

void put_escape(uint32_t* out, uint32_t* n, uint8_t byte) {
  out[(*n)++] = '%';
  out[(*n)++] = static_cast<uint8_t>(base_hex_digits[byte >> 4]);
  out[(*n)++] = static_cast<uint8_t>(base_hex_digits[byte & 0xF]);
}

// Protected decoding into out (room for three values per byte): what does not decode as a valid
// character is escaped, one byte in UTF-8, the unit's two bytes (or a single last byte) in UTF-16.
uint32_t decode_protected(scheme form, const uint8_t* p, uint32_t size, uint32_t* out) {
  bool big_endian = false;
  uint32_t i = skip_mark(form, p, size, &big_endian);
  uint32_t n = 0;
  while (i < size) {
    const decoded d = decode_one(form, p + i, size - i, big_endian);
    if (d.length != 0 && ustring_is_unicode_char(d.value) == 1) {
      out[n++] = d.value;
      i += d.length;
      continue;
    }
    const uint32_t escaped = form != scheme::utf16 || size - i == 1 ? 1 : 2;
    for (uint32_t k = 0; k < escaped; ++k) put_escape(out, &n, p[i + k]);
    i += escaped;
  }
  return n;
}

// text := the bytes decoded. An empty input leaves the text as it was (ASCII: empties it). An
// input too long for a text fails at once and changes nothing. Strict decoding writes straight into
// the text, with room for the byte count for ASCII and UTF-8 (half of it for UTF-16); protected
// decoding, whose escapes may triple the bytes, decodes into one array and loads it in one call.
// The text tests every code point it takes; any failure but a refused room empties it, and a success
// leaves it without a reserve.
int32_t decode_into_text(ustring text, mstring_handle string, scheme form, bool protect) {
  if (ustring_object_is(text) != 1) return 0;
  string_bytes bytes(string);
  if (!bytes.ok()) return 0;
  if (bytes.size() == 0) return form == scheme::ascii ? ustring_clear(text) : 1;
  const uint32_t reserve = form == scheme::utf16 ? bytes.size() / 2 : bytes.size();
  if (reserve > static_cast<uint32_t>(ustring_max_length)) return 0;
  if (!protect) {
    // Strict decoding goes straight into the text's storage, which has room for a value per byte
    // (per two bytes in UTF-16); room the heap refuses leaves the text as it was.
    uint32_t* out = ustring_begin_writing(text, static_cast<int32_t>(reserve));
    if (out == nullptr) return 0;
    bool big_endian = false;
    const uint32_t start = skip_mark(form, bytes.data(), bytes.size(), &big_endian);
    bool tested = false;
    const int64_t count =
        decode_strict_bytes(form, big_endian, bytes.data(), start, bytes.size(), out, &tested);
    const auto length = static_cast<int32_t>(count);
    if (count >= 0 &&
        (tested ? ustring_end_writing_tested(text, length) : ustring_end_writing(text, length)) ==
            1 &&
        (ustring_get_min_capacity(text) == 0 || ustring_set_min_capacity(text, 0) == 1)) {
      return 1;
    }
    ustring_clear(text);
    return 0;
  }
  code_point_array decoded(uint64_t{3} * bytes.size());
  if (decoded.get() == nullptr) return 0;
  const uint32_t count = decode_protected(form, bytes.data(), bytes.size(), decoded.get());
  if (count == 0) return ustring_clear(text);
  if (count <= static_cast<uint32_t>(ustring_max_length)) {
    const buffer_record buffer{count, decoded.get()};
    if (ustring_load_from_buffer(text, &buffer, 0) == 1 && ustring_set_min_capacity(text, 0) == 1) {
      return 1;
    }
  }
  ustring_clear(text);
  return 0;
}

// Appends every decoded value to the empty list; 0 at the first bytes that do not decode or when
// the list is full, keeping what was appended. The values are collected first and go into the
// list in one call.
int32_t decode_into_list(uint32_t list, const buffer_record* buffer, scheme form) {
  if (buffer == nullptr || buffer->pointer == nullptr || buffer->size == 0) return 0;
  if (nlist_int32_is_empty(list) != 1) return 0;
  constexpr uint32_t list_limit = 65536;
  const auto* p = static_cast<const uint8_t*>(buffer->pointer);
  code_point_array values(buffer->size < list_limit ? buffer->size : list_limit);
  if (values.get() == nullptr) return 0;
  uint32_t n = 0;
  bool complete = true;
  bool big_endian = false;
  for (uint32_t i = skip_mark(form, p, buffer->size, &big_endian); i < buffer->size;) {
    const decoded d = decode_one(form, p + i, buffer->size - i, big_endian);
    if (d.length == 0 || n == list_limit) {
      complete = false;
      break;
    }
    values.get()[n++] = d.value;
    i += d.length;
  }
  const buffer_record decoded{n, values.get()};
  if (n != 0 && nlist_int32_load_from_buffer(list, &decoded, 1) != 1) return 0;
  return complete ? 1 : 0;
}

}  // namespace

int32_t stringconv_ustring_from_mstring_ascii(ustring text, mstring_handle string) {
  return decode_into_text(text, string, scheme::ascii, false);
}

int32_t stringconv_ustring_from_mstring_utf8(ustring text, mstring_handle string) {
  return decode_into_text(text, string, scheme::utf8, false);
}

int32_t stringconv_ustring_from_mstring_utf8_protected(ustring text, mstring_handle string) {
  return decode_into_text(text, string, scheme::utf8, true);
}

int32_t stringconv_ustring_from_mstring_utf16(ustring text, mstring_handle string) {
  return decode_into_text(text, string, scheme::utf16, false);
}

int32_t stringconv_ustring_from_mstring_utf16_protected(ustring text, mstring_handle string) {
  return decode_into_text(text, string, scheme::utf16, true);
}

int32_t stringconv_nlist_from_buffer_utf8(uint32_t list, const buffer_record* buffer) {
  return decode_into_list(list, buffer, scheme::utf8);
}

int32_t stringconv_nlist_from_buffer_utf16(uint32_t list, const buffer_record* buffer) {
  return decode_into_list(list, buffer, scheme::utf16);
}
