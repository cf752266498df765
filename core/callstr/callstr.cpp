/*
 * Provides C-string copying, comparing, searching and integer parsing that accept null pointers,
 * plus character classes limited to ASCII. The four comparisons share compare_bytes and differ
 * only in their length limit and in whether letters are folded to lower case. The parser skips
 * blanks and reads digits with the same ASCII rules, so no result depends on a locale. Copying and
 * appending take no buffer size: the caller must provide enough room.
 */
#include "callstr/callstr.h"

#include "base/unit-flag.h"

namespace {

int32_t unit_up = 0;

// Bytes are read as unsigned, so that those from 0x80 up sort after ASCII even where char is
// signed.
constexpr unsigned char byte_at(const char* text, uint64_t index) {
  return static_cast<unsigned char>(text[index]);
}

constexpr int32_t order_of(unsigned char a, unsigned char b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares at most n bytes; bytes pass through fold before they are compared.
template <typename Fold>
int32_t compare_bytes(const char* a, const char* b, uint64_t n, Fold fold) {
  // -2 keeps a null argument apart from the ordering results -1, 0 and 1.
  if (a == nullptr || b == nullptr) return -2;
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char x = fold(byte_at(a, i));
    const unsigned char y = fold(byte_at(b, i));
    if (x != y) return order_of(x, y);
    // Both bytes are equal at this point, so one zero means that both texts end here.
    if (x == 0) return 0;
  }
  return 0;
}

unsigned char same_byte(unsigned char c) { return c; }
unsigned char lower_byte(unsigned char c) {
  return static_cast<unsigned char>(callstr_tolower(c));
}

// The value of c as a digit of bases up to 36, or 36 when it is none.
constexpr int32_t digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 36 is not below any base the parser accepts, so a character that is no digit ends its loop.
  return 36;
}

}  // namespace

int32_t callstr_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t callstr_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t callstr_unit_is_cruising() { return unit_up; }

// ---- Strings ----

char* callstr_cpy(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  uint64_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != 0);
  return destination;
}

char* callstr_ncpy(char* destination, const char* source, uint64_t n) {
  if (destination == nullptr || source == nullptr) return destination;
  // Stops after the zero byte without padding the rest. If the source has n or more characters, no
  // zero is written: "abcd" with n = 3 leaves just a, b and c.
  for (uint64_t i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

char* callstr_cat(char* destination, const char* source) {
  return callstr_ncat(destination, source, UINT64_MAX);
}

char* callstr_ncat(char* destination, const char* source, uint64_t n) {
  if (destination == nullptr || source == nullptr) return destination;
  if (n == 0) return destination;
  // The source is measured before anything is written: it may be the destination's own text,
  // whose terminating zero the first byte appended overwrites.
  uint64_t count = 0;
  while (count < n && source[count] != 0) ++count;
  uint64_t end = 0;
  while (destination[end] != 0) ++end;
  for (uint64_t i = 0; i < count; ++i) destination[end + i] = source[i];
  // The zero is written last, at the position given by the measured count, so the destination
  // needs end + count + 1 bytes. Appending "ab" to itself has count 2 and end 2 and gives "abab".
  destination[end + count] = 0;
  return destination;
}

uint32_t callstr_len(const char* text) {
  if (text == nullptr) return callstr_bad_length;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int32_t callstr_cmp(const char* a, const char* b) {
  return compare_bytes(a, b, UINT64_MAX, same_byte);
}

int32_t callstr_ncmp(const char* a, const char* b, uint64_t n) {
  return compare_bytes(a, b, n, same_byte);
}

int32_t callstr_casecmp(const char* a, const char* b) {
  return compare_bytes(a, b, UINT64_MAX, lower_byte);
}

int32_t callstr_ncasecmp(const char* a, const char* b, uint64_t n) {
  return compare_bytes(a, b, n, lower_byte);
}

const char* callstr_chr(const char* text, int32_t c) {
  if (text == nullptr) return nullptr;
  const char wanted = static_cast<char>(c);
  for (;; ++text) {
    // Compared before the end test, so a search for 0 finds the terminating zero instead of
    // failing.
    if (*text == wanted) return text;
    if (*text == 0) return nullptr;
  }
}

const char* callstr_rchr(const char* text, int32_t c) {
  if (text == nullptr) return nullptr;
  const char wanted = static_cast<char>(c);
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == wanted) found = text;
    if (*text == 0) return found;
  }
}

const char* callstr_str(const char* haystack, const char* needle) {
  // An empty haystack yields null even for an empty needle, because this test precedes the one for
  // the needle.
  if (haystack == nullptr || needle == nullptr || haystack[0] == 0) return nullptr;
  if (needle[0] == 0) return haystack;
  for (; *haystack != 0; ++haystack) {
    uint64_t i = 0;
    while (needle[i] != 0 && haystack[i] == needle[i]) ++i;
    // The inner loop stops at the haystack's zero, which cannot equal a non-zero needle byte, so
    // it does not read past the end.
    if (needle[i] == 0) return haystack;
  }
  return nullptr;
}

int32_t callstr_tolong(const char* text, const char** end, int32_t base) {
  // Base 0 means that the prefix decides: 0x for 16, a leading 0 for 8, anything else 10.
  if (text == nullptr || (base <= 1 && base != 0) || base > 36) return 0;
  const char* at = text;
  while (callstr_isspace(static_cast<unsigned char>(*at)) != 0) ++at;
  bool negative = false;
  if (*at == '-' || *at == '+') negative = *at++ == '-';

  bool digit_read = false;
  // Tested before the octal case, which would otherwise take the 0 of "0x1F" as a whole number and
  // stop at the x.
  if ((base == 0 || base == 16) && at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    at += 2;
    base = 16;
  } else if (base == 0 && at[0] == '0') {
    // The leading 0 of an octal number is its first digit.
    ++at;
    base = 8;
    digit_read = true;
  } else if (base == 16 && at[0] == '0') {
    ++at;  // skipped, not counted as a digit
  } else if (base == 0) {
    base = 10;
  }

  int32_t value = 0;
  for (;; ++at) {
    const int32_t digit = digit_value(static_cast<unsigned char>(*at));
    if (digit >= base) break;
    // The value carries its sign at every step, so the limit test is exact on both sides.
    if (negative ? value < (INT32_MIN + digit) / base : value > (INT32_MAX - digit) / base) {
      // Out of range: the limit is returned and end points at the digit that did not fit. In base
      // 10, "2147483648" arrives here with value 214748364 and digit 8, as (INT32_MAX - 8) / 10 is
      // 214748363. With a minus sign the same digits pass and give exactly INT32_MIN.
      if (end != nullptr) *end = at;
      return negative ? INT32_MIN : INT32_MAX;
    }
    value = negative ? value * base - digit : value * base + digit;
    digit_read = true;
  }
  // Without a digit, end goes back to the very start, before any blanks and sign, so a caller can
  // tell "no number" from a parsed 0.
  if (end != nullptr) *end = digit_read ? at : text;
  return digit_read ? value : 0;
}

// ---- Character classes ----

int32_t callstr_isspace(int32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? 1 : 0; }
int32_t callstr_isdigit(int32_t c) { return c >= '0' && c <= '9' ? 1 : 0; }
int32_t callstr_isxdigit(int32_t c) {
  return callstr_isdigit(c) != 0 || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ? 1 : 0;
}
int32_t callstr_isupper(int32_t c) { return c >= 'A' && c <= 'Z' ? 1 : 0; }
int32_t callstr_isalpha(int32_t c) {
  return callstr_isupper(c) != 0 || (c >= 'a' && c <= 'z') ? 1 : 0;
}
int32_t callstr_isalnum(int32_t c) {
  return callstr_isalpha(c) != 0 || callstr_isdigit(c) != 0 ? 1 : 0;
}
int32_t callstr_isprint(int32_t c) { return c >= 0x20 && c <= 0x7E ? 1 : 0; }
// Only A to Z change; any other value, negative ones included, is returned as it came.
int32_t callstr_tolower(int32_t c) { return callstr_isupper(c) != 0 ? c + ('a' - 'A') : c; }
