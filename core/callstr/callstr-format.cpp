// Formatting of numbers, pointers and truth values into caller-supplied buffers.
#include <bit>

#include "base/base-hex.h"
#include "callstr/callstr.h"
#include "libma/libma.h"

namespace {

// A text of at most 31 characters, built before it is copied to the caller's buffer.
class text_builder {
 public:
  // Renders numbers, pointers and truth values as short ASCII texts. The public functions hand
  // format a minimum size and a lambda; format checks the caller's buffer, lets the lambda fill a
  // text_builder on the stack and copies the finished text out. Floating-point values are first
  // split into ieee_fields, put_special deals with the unusual ones, and put_exact or
  // put_scientific writes the rest. Since put appends without a limit check, any new form must
  // stay within 31 characters.
  void put(char c) { text_[length_++] = c; }
  void put_text(const char* text) {
    while (*text != 0) put(*text++);
  }
  void put_unsigned(uint64_t value) {
    // The largest 64-bit value has 20 decimal digits. They are produced lowest first and then put
    // in reverse; the do loop makes 0 come out as "0".
    char digits[20];
    uint32_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) put(digits[--count]);
  }
  // "-" before negative values; the magnitude is taken in 64 bits, so the lowest value is exact.
  void put_signed(int64_t value) {
    if (value < 0) put('-');
    put_unsigned(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  }
  // Writes exactly the given number of digits, highest first, with leading zeros. For 0x1F and 2
  // digits, the shift by 4 yields 1 and the shift by 0 yields F.
  void put_hex(uint64_t value, uint32_t digits) {
    while (digits-- > 0) put(base_hex_digits[(value >> (4 * digits)) & 0xF]);
  }
  // Copies the text and a zero byte to a buffer that has room for both.
  char* emit(char* buffer, uint32_t* length) const {
    for (uint32_t i = 0; i < length_; ++i) buffer[i] = text_[i];
    buffer[length_] = 0;
    // The reported length leaves out the zero byte; callers that don't need it pass null.
    if (length != nullptr) *length = length_;
    return buffer;
  }

 private:
  char text_[32];
  uint32_t length_ = 0;
};

// The fields of an IEEE 754 value.
struct ieee_fields {
  bool negative;
  uint32_t biased_exponent;
  uint32_t all_ones_exponent;
  uint64_t fraction;
  uint32_t fraction_bits;
  int32_t exponent_bias;  // the power of two of the last significand bit is biased_exponent - this
};

// The bias 150 is the format's 127 plus the 23 fraction bits, because the significand is written
// as a whole number. 1.0f has the biased exponent 127, which gives 2^23 * 2^(127 - 150) = 1.
ieee_fields fields_of(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return {(bits >> 31) != 0, (bits >> 23) & 0xFF, 0xFF, bits & 0x7FFFFF, 23, 150};
}

// As for float, with 1023 + 52 = 1075.
ieee_fields fields_of(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  return {(bits >> 63) != 0, static_cast<uint32_t>((bits >> 52) & 0x7FF), 0x7FF,
          bits & 0xFFFFFFFFFFFFFull, 52, 1075};
}

// Writes the forms shared by the exact and the scientific form (subnormal, infinite, NaN) and
// returns 1; 0 for zero and normal values, which each form writes its own way.
int32_t put_special(text_builder& text, const ieee_fields& f) {
  // A zero exponent with a zero fraction is plain zero and falls through to the caller, which must
  // handle it before treating the value as normal.
  if (f.biased_exponent == 0 && f.fraction != 0) {
    text.put_text("[IEEE 754 unnormalized]");
    return 1;
  }
  if (f.biased_exponent == f.all_ones_exponent) {
    text.put_text(f.fraction != 0 ? "NaN" : (f.negative ? "-Inf" : "+Inf"));
    return 1;
  }
  return 0;
}

// significand*2^power, exact.
void put_exact(text_builder& text, const ieee_fields& f) {
  if (put_special(text, f) != 0) return;
  if (f.biased_exponent == 0) {
    text.put_text(f.negative ? "-0" : "+0");
    return;
  }
  if (f.negative) text.put('-');
  // Adds the leading 1 bit that normal values leave out of the stored fraction. Trailing zeros are
  // not reduced: 1.0 as a double becomes 4503599627370496*2^-52.
  text.put_unsigned(f.fraction + (uint64_t{1} << f.fraction_bits));
  text.put_text("*2^");
  // Widened to a signed type before the subtraction; in unsigned arithmetic a negative power would
  // wrap to a huge number.
  text.put_signed(static_cast<int64_t>(f.biased_exponent) - f.exponent_bias);
}

double power_of_ten(int32_t e) { return libma_pow(10.0, e); }

void put_scientific(text_builder& text, double value) {
  const ieee_fields f = fields_of(value);
  if (put_special(text, f) != 0) return;
  if (f.biased_exponent == 0) {
    text.put_text(f.negative ? "-0.00000000e+00" : "+0.00000000e+00");
    return;
  }
  const double magnitude = libma_fabs(value);
  // The floor keeps the leading digit non-zero for values below 1 as well: 0.05 has the logarithm
  // -1.3, so e is -2 and m is 5.
  int32_t e = static_cast<int32_t>(libma_floor(libma_log10(magnitude)));
  // Below 10^-307 the power itself would lose precision: divide in two steps.
  double m = e < -307 ? magnitude / power_of_ten(e + 307) * power_of_ten(307)
                      : magnitude / power_of_ten(e);
  // Half a unit of the eighth decimal, so that the digit loop, which only cuts off, gives a
  // rounded result: 1.999999996 becomes 2.000000001 and is written as 2.00000000. It must be added
  // before the test for 10, since it can push m over that limit.
  m += 0.5e-8;
  // A value just below a power of ten rounds up to it: it is written as 1.00000000 times it.
  if (m >= 10.0) {
    m = 1.0;
    e += 1;
  }
  text.put(f.negative ? '-' : '+');
  double whole = libma_floor(m);
  text.put(static_cast<char>('0' + static_cast<int32_t>(whole)));
  text.put('.');
  double rest = m - whole;
  for (int32_t i = 0; i < 8; ++i) {
    rest *= 10.0;
    whole = libma_floor(rest);
    // Keeps the character a decimal digit should rounding in the multiplication carry the product
    // up to 10.
    const int32_t digit = whole > 9.0 ? 9 : static_cast<int32_t>(whole);
    text.put(static_cast<char>('0' + digit));
    rest -= whole;
  }
  text.put('e');
  text.put(e < 0 ? '-' : '+');
  const int32_t magnitude_e = e < 0 ? -e : e;
  // The exponent has at least two digits: 5 is written as 05, while 308 keeps its three.
  if (magnitude_e < 10) text.put('0');
  text.put_unsigned(static_cast<uint64_t>(magnitude_e));
}

template <typename Put>
char* format(char* buffer, uint64_t size, uint64_t minimum, uint32_t* length, Put put) {
  // The test uses the fixed minimum of the form, not the length of this value's text, so whether a
  // buffer is accepted never depends on the value. On refusal neither buffer nor length is
  // written.
  if (buffer == nullptr || size < minimum) return nullptr;
  text_builder text;
  put(text);
  return text.emit(buffer, length);
}

}  // namespace

char* callstr_format_bool(int32_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_bool_size, length, [&](text_builder& text) {
    // Only 1 counts as true here; another non-zero value such as 7 gives "?".
    text.put_text(value == 1 ? "True" : (value == 0 ? "False" : "?"));
  });
}

char* callstr_format_char(uint8_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_char_size, length, [&](text_builder& text) {
    if (callstr_isprint(value) != 0) {
      text.put(static_cast<char>(value));
    } else {
      // Bytes outside 0x20 to 0x7E become a backslash and two hexadecimal digits, so 7 is written
      // as \07.
      text.put('\\');
      text.put_hex(value, 2);
    }
  });
}

char* callstr_format_byte(uint8_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_byte_size, length, [&](text_builder& text) { text.put_hex(value, 2); });
}

char* callstr_format_int16(int16_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_int16_size, length, [&](text_builder& text) { text.put_signed(value); });
}

char* callstr_format_uint16(uint16_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_uint16_size, length, [&](text_builder& text) { text.put_unsigned(value); });
}

char* callstr_format_int32(int32_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_int32_size, length, [&](text_builder& text) { text.put_signed(value); });
}

char* callstr_format_uint32(uint32_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_uint32_size, length, [&](text_builder& text) { text.put_unsigned(value); });
}

char* callstr_format_uint32_hex(uint32_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_uint32_hex_size, length, [&](text_builder& text) { text.put_hex(value, 8); });
}

char* callstr_format_int64(int64_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_int64_size, length, [&](text_builder& text) { text.put_signed(value); });
}

char* callstr_format_uint64(uint64_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_uint64_size, length, [&](text_builder& text) { text.put_unsigned(value); });
}

char* callstr_format_size(uint64_t value, char* buffer, uint64_t size, uint32_t* length) {
  return callstr_format_uint64(value, buffer, size, length);
}

char* callstr_format_uint64_hex(uint64_t value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_uint64_hex_size, length, [&](text_builder& text) { text.put_hex(value, 16); });
}

char* callstr_format_cpvoid(const void* value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_cpvoid_size, length, [&](text_builder& text) {
    if (value == nullptr) {
      text.put_text("NULL");
    } else {
      text.put_text("0x");
      // Always 16 digits, so a non-null pointer takes 18 characters with its prefix.
      text.put_hex(std::bit_cast<uintptr_t>(value), 16);
    }
  });
}

char* callstr_format_pvoid(void* value, char* buffer, uint64_t size, uint32_t* length) {
  return callstr_format_cpvoid(value, buffer, size, length);
}

char* callstr_format_float(float value, char* buffer, uint64_t size, uint32_t* length) {
  // The float is split as it is, not widened to double, so its own 24-bit significand is shown:
  // 0.5f gives 8388608*2^-24.
  return format(buffer, size, callstr_format_float_size, length,
                [&](text_builder& text) { put_exact(text, fields_of(value)); });
}

char* callstr_format_double(double value, char* buffer, uint64_t size, uint32_t* length) {
  return format(buffer, size, callstr_format_double_size, length,
                [&](text_builder& text) { put_exact(text, fields_of(value)); });
}

char* callstr_format_double_approx(double value, char* buffer, uint64_t size, uint32_t* length) {
  // Unlike the exact form this rounds to eight decimals: 1234.5 becomes +1.23450000e+03.
  return format(buffer, size, callstr_format_double_approx_size, length, [&](text_builder& text) { put_scientific(text, value); });
}
