/*
 * Validates the text of ustring values: character classes, numbers and http, https or mailto URIs.
 * It can also append a string without its whitespace and turn a character index into a line and
 * column. Apart from the length check, the operations read the code points in place through a
 * small view and a scan stops at the first fault. Results are written only on success, fault
 * positions and causes only on a fault. The URI check first goes over the whole value, then splits
 * it by position and hands index ranges to functions that rely on those earlier passes.
 */
#include "elemva/elemva.h"

#include "base/base-hex.h"
#include "base/unit-flag.h"
#include "callmem/callmem.h"

namespace {

// Changed only through the takeoff and landing calls; none of the checks tests it.
int32_t unit_up = 0;

// A minus sign and the ten digits of 2147483647.
constexpr int32_t num_max_length = 11;
constexpr int32_t float_max_length = 25;
// Eight digits of four bits fill the uint32_t result exactly, so the shift in the conversion never
// pushes a digit out.
constexpr int32_t hexanum_max_length = 8;
constexpr int64_t largest_magnitude = 2147483647;

// The code points of a live string, read where the string holds them: valid while the string is
// unchanged, which it is for the whole of a check.
class code_points {
 public:
  explicit code_points(ustring value) {
    readable_ = ustring_get_characters(value, &data_, &size_) == 1;
    // An unreadable string gets size 0, so a loop over it runs zero times and the null data
    // pointer is not followed. Callers still have to test readable() to tell it from an empty
    // string.
    if (!readable_) size_ = 0;
  }

  bool readable() const { return readable_; }
  int32_t size() const { return size_; }
  // Unchecked: the caller keeps i within 0..size() - 1.
  uint32_t operator[](int32_t i) const { return data_[i]; }
  const uint32_t* data() const { return data_; }

 private:
  const uint32_t* data_ = nullptr;
  int32_t size_ = 0;
  bool readable_ = false;
};

bool is_xml_space(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
bool is_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(uint32_t c) { return base_hex_value(c) >= 0; }

// The first position whose character fails accept, or -1 when all pass.
template <typename Accept>
int32_t first_refused(const code_points& v, Accept accept) {
  for (int32_t i = 0; i < v.size(); ++i) {
    if (!accept(v[i])) return i;
  }
  return -1;
}

// Runs a character-class check: 1 when every character passes, else 0 with pos at the first that
// does not.
template <typename Accept>
int32_t class_check(ustring value, int32_t* pos, Accept accept) {
  // A 0 does not always come with a position: for a null pos or an unreadable string nothing is
  // written. An empty string has no character to refuse and passes.
  if (pos == nullptr) return 0;
  const code_points v(value);
  if (!v.readable()) return 0;
  const int32_t refused = first_refused(v, accept);
  if (refused < 0) return 1;
  *pos = refused;
  return 0;
}

// ---- URI character classes ----------------------------------------------------------------------

bool is_ucschar(uint32_t c) {
  // The gaps leave out the surrogates, the private use area from 0xE000 and the noncharacters
  // 0xFDD0..0xFDEF.
  if ((c >= 0xA0 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFEF)) {
    return true;
  }
  // The mask drops the last two code points of each plane, which are noncharacters: 0x1FFFE and
  // 0x1FFFF both give 0xFFFE and are refused.
  return c >= 0x10000 && c <= 0xEFFFD && (c & 0xFFFE) != 0xFFFE;
}

// Private use code points. Only the query of http and https accepts them; paths, fragments and
// mailto do not.
bool is_iprivate(uint32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
         (c >= 0x100000 && c <= 0x10FFFD);
}

// The set is a zero-terminated ASCII string; the loop stops at the terminator before comparing it,
// so code point 0 never matches.
bool is_one_of(uint32_t c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (c == static_cast<uint8_t>(*set)) return true;
  }
  return false;
}

bool is_label_char(uint32_t c) { return is_letter(c) || is_digit(c) || is_ucschar(c) || c == '-'; }

bool is_atom_char(uint32_t c) {
  return is_letter(c) || is_digit(c) || is_ucschar(c) || is_one_of(c, "!$'*+-^_`{|}~");
}

// A URI under check: its code points and the result fields to write on failure.
struct uri_check {
  // A reference, so the code_points object must outlive the check; elemva_value_is_uri holds both
  // in the same scope.
  const code_points& v;
  int32_t* cause;
  int32_t* pos;

  // Returns false so that a caller can record the fault and leave in one statement. Each caller
  // stops at once on false, so the first fault found is the one reported.
  bool fail(int32_t code, int32_t at) const {
    *cause = code;
    *pos = at;
    return false;
  }
};

// Checks the characters of v[begin, end): a pct-encoded triple passes when pct is allowed, any other
// character through accept; the first that fails gives code at its position. Every "%" of the value
// was found followed by two hexadecimal digits before any part is checked, and no part ends inside
// such a triple.
template <typename Accept>
bool check_chars(const uri_check& u, int32_t begin, int32_t end, bool pct, int32_t code,
                 Accept accept) {
  for (int32_t i = begin; i < end;) {
    // With "a%20b" the index goes 0, 1, 4, 5: the triple is skipped as a whole. The accept
    // functions in use refuse "%" itself, so without this step every encoded character would be a
    // fault.
    if (pct && u.v[i] == '%' && i + 2 < end) {
      i += 3;
      continue;
    }
    if (!accept(u.v[i])) return u.fail(code, i);
    ++i;
  }
  return true;
}

bool is_ipchar_other(uint32_t c) {
  return is_letter(c) || is_digit(c) || is_ucschar(c) || is_one_of(c, "!$&'()*+,-.:;=@_~");
}

// A host: labels of label characters separated by single "."; no label empty or beginning or ending
// with "-"; the last label not beginning with a digit. A fault gives code at the character at fault
// (where an empty label should start).
bool check_host(const uri_check& u, int32_t begin, int32_t end, int32_t code) {
  int32_t label = begin;
  // Each round handles one label. After a trailing "." the next label starts at end and is empty,
  // so "a." fails at the position just after the point and the index never runs past end.
  for (;;) {
    int32_t label_end = label;
    while (label_end < end && u.v[label_end] != '.') ++label_end;
    const bool last = label_end == end;
    if (label_end == label) return u.fail(code, label);
    for (int32_t i = label; i < label_end; ++i) {
      const uint32_t c = u.v[i];
      const bool edge = i == label || i == label_end - 1;
      if (!is_label_char(c) || (edge && c == '-') || (last && i == label && is_digit(c))) {
        return u.fail(code, i);
      }
    }
    if (last) return true;
    label = label_end + 1;
  }
}

// The hier-part of http and https, v[begin, end); colon is the position of the scheme's ":".
bool check_hier_part(const uri_check& u, int32_t colon, int32_t begin, int32_t end) {
  if (begin == end) return u.fail(519, colon + 1);
  if (u.v[begin] != '/') return u.fail(520, colon + 1);
  if (begin + 1 >= end || u.v[begin + 1] != '/') return u.fail(520, colon + 2);
  const int32_t authority = begin + 2;
  // The authority runs to the first "/" or to the end of the hier-part. User information has no
  // place in it, since "@" is not a label character and fails in the host check.
  int32_t authority_end = authority;
  while (authority_end < end && u.v[authority_end] != '/') ++authority_end;
  if (authority_end == authority) return u.fail(521, authority);

  int32_t host_end = authority;
  while (host_end < authority_end && u.v[host_end] != ':') ++host_end;
  if (host_end == authority) return u.fail(522, authority);
  if (!check_host(u, authority, host_end, 523)) return false;
  if (host_end < authority_end) {
    const int32_t port = host_end + 1;
    // A colon with nothing after it is reported at the colon; the other port faults are reported
    // at the first character of the port.
    if (port == authority_end) return u.fail(524, host_end);
    int64_t number = 0;
    for (int32_t i = port; i < authority_end; ++i) {
      if (!is_digit(u.v[i])) return u.fail(525, port);
      // Stops accumulating once the number is above 65535, so a long run of digits cannot overflow
      // while the loop still checks every character. For 99999999 it stays at 99999, which is
      // enough for the range test below.
      if (number <= 65535) number = number * 10 + (u.v[i] - '0');
    }
    // Tested before the zero test: "00" and "080" are refused for the leading zero with 525, and
    // only a single "0" reaches 526.
    if (u.v[port] == '0' && authority_end - port > 1) return u.fail(525, port);
    if (number == 0) return u.fail(526, port);
    if (number > 65535) return u.fail(527, port);
  }

  // The path: segments separated by "/", empty ones allowed, none made only of ".".
  for (int32_t segment = authority_end; segment < end;) {
    const int32_t first = segment + 1;  // after the "/"
    int32_t segment_end = first;
    while (segment_end < end && u.v[segment_end] != '/') ++segment_end;
    if (!check_chars(u, first, segment_end, true, 528, is_ipchar_other)) return false;
    // Starts false for an empty segment, so "//" and a final "/" pass, while "/./", "/../" and
    // "/.../" are refused at their first dot.
    bool only_dots = segment_end > first;
    for (int32_t i = first; i < segment_end && only_dots; ++i) only_dots = u.v[i] == '.';
    if (only_dots) return u.fail(528, first);
    segment = segment_end;
  }
  return true;
}

bool check_http(const uri_check& u, int32_t colon) {
  const int32_t n = u.v.size();
  int32_t question = -1;
  int32_t hash = -1;
  for (int32_t i = colon + 1; i < n; ++i) {
    // Only the first "?" and the first "#" split the value. A later "?" is an ordinary character
    // of the query or fragment; a second "#" lands in the fragment, whose character test refuses
    // it.
    if (question < 0 && u.v[i] == '?') question = i;
    if (hash < 0 && u.v[i] == '#') hash = i;
  }
  if (hash >= 0 && question > hash) question = -1;  // a "?" inside the fragment starts no query
  const int32_t hier_end = question >= 0 ? question : (hash >= 0 ? hash : n);
  if (!check_hier_part(u, colon, colon + 1, hier_end)) return false;
  if (question >= 0) {
    const int32_t query_end = hash >= 0 ? hash : n;
    const auto query_char = [](uint32_t c) {
      return is_ipchar_other(c) || is_iprivate(c) || c == '/' || c == '?';
    };
    if (!check_chars(u, question + 1, query_end, true, 529, query_char)) return false;
  }
  if (hash >= 0) {
    const auto fragment_char = [](uint32_t c) { return is_ipchar_other(c) || c == '/' || c == '?'; };
    if (!check_chars(u, hash + 1, n, true, 530, fragment_char)) return false;
  }
  return true;
}

// True only when range and text end together, so "http" does not match "https" nor the reverse.
// The comparison is case-sensitive: a scheme written "HTTP" is refused with 518.
bool same_ascii(const code_points& v, int32_t begin, int32_t end, const char* text) {
  int32_t i = begin;
  for (; i < end && *text != '\0'; ++i, ++text) {
    if (v[i] != static_cast<uint8_t>(*text)) return false;
  }
  return i == end && *text == '\0';
}

bool check_mailto(const uri_check& u, int32_t colon) {
  const int32_t n = u.v.size();
  const int32_t address = colon + 1;
  int32_t at = -1;
  for (int32_t i = address; i < n && at < 0; ++i) {
    if (u.v[i] == '@') at = i;
  }
  int32_t address_end = n;
  int32_t question = -1;
  // The "?" is looked for only after the "@". One before it stays in the local part, where the
  // atom test refuses it. Without an "@" the address is all the rest, and its length is judged
  // before the missing "@" is reported.
  if (at >= 0) {
    for (int32_t i = at + 1; i < n && question < 0; ++i) {
      if (u.v[i] == '?') question = i;
    }
    if (question >= 0) address_end = question;
  }
  const int32_t length = address_end - address;
  if (length == 0) return u.fail(531, colon);
  if (length < 6) return u.fail(532, address);
  if (length > 128) return u.fail(533, address);
  if (at < 0) return u.fail(534, address);
  if (at == address) return u.fail(535, address);

  // The local part: atoms separated by single ".".
  for (int32_t i = address; i < at; ++i) {
    const uint32_t c = u.v[i];
    if (c == '.') {
      // The test for the first position comes first, so v[i - 1] is read only inside the address.
      // Of two adjacent points the second is reported.
      if (i == address || u.v[i - 1] == '.' || i == at - 1) return u.fail(536, i);
    } else if (!is_atom_char(c)) {
      return u.fail(536, i);
    }
  }
  if (address_end == at + 1) return u.fail(537, at);
  if (!check_host(u, at + 1, address_end, 538)) return false;

  if (question < 0) return true;
  const int32_t query = question + 1;
  if (query == n) return u.fail(539, question);
  int32_t equals = -1;
  for (int32_t i = query; i < n && equals < 0; ++i) {
    if (u.v[i] == '=') equals = i;
  }
  if (equals < 0) return u.fail(540, question);
  // The query is a single subject field. Its value cannot hold "&" or "=", so no second field can
  // follow.
  if (!same_ascii(u.v, query, equals, "subject")) return u.fail(541, query);
  const int32_t subject = equals + 1;
  if (subject == n) return u.fail(542, equals);
  // Counts characters as written, so an encoded "%20" takes three of the 78.
  if (n - subject > 78) return u.fail(543, subject);
  const auto subject_char = [](uint32_t c) {
    return is_letter(c) || is_digit(c) || is_ucschar(c) || is_one_of(c, "!$'()*+,-.:;@_~");
  };
  return check_chars(u, subject, n, true, 544, subject_char);
}

// The order of the tests decides which cause is reported when several apply: " x" gives 516 for
// the space, not 512 for the missing colon. The scheme is written only after all parts have
// passed.
bool check_uri(const uri_check& u, int32_t* scheme) {
  const int32_t n = u.v.size();
  if (n > elemva_uri_max_length) return u.fail(511, 0);
  for (int32_t i = 0; i < n; ++i) {
    if (u.v[i] == 0x20) return u.fail(516, i);
  }
  for (int32_t i = 0; i < n; ++i) {
    // The bounds test comes first, so the two characters after "%" are read only where they exist.
    // check_chars depends on this pass when it skips three characters without looking at them.
    if (u.v[i] == '%' && (i + 2 >= n || !is_hex_digit(u.v[i + 1]) || !is_hex_digit(u.v[i + 2]))) {
      return u.fail(517, i);
    }
  }
  if (n == 0) return u.fail(510, 0);
  int32_t colon = -1;
  for (int32_t i = 0; i < n && colon < 0; ++i) {
    if (u.v[i] == ':') colon = i;
  }
  if (colon < 0) return u.fail(512, 0);
  if (colon == 0) return u.fail(513, 0);
  if (colon == n - 1) return u.fail(515, colon);
  if (colon > 24) return u.fail(518, 0);
  if (!is_letter(u.v[0])) return u.fail(514, 0);
  for (int32_t i = 1; i < colon; ++i) {
    const uint32_t c = u.v[i];
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return u.fail(514, i);
  }
  if (same_ascii(u.v, 0, colon, "mailto")) {
    if (!check_mailto(u, colon)) return false;
    *scheme = elemva_scheme_mailto;
    return true;
  }
  const bool http = same_ascii(u.v, 0, colon, "http");
  if (!http && !same_ascii(u.v, 0, colon, "https")) return u.fail(518, 0);
  if (!check_http(u, colon)) return false;
  *scheme = http ? elemva_scheme_http : elemva_scheme_https;
  return true;
}

}  // namespace

int32_t elemva_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t elemva_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t elemva_unit_is_cruising() { return unit_up; }

int32_t elemva_value_check_length(ustring value, uint32_t min, uint32_t max) {
  const int32_t length = ustring_length(value);
  // A negative length means failure; it must be caught before the cast, which would turn it into a
  // very large unsigned number. Both limits are inclusive.
  if (length < 0) return 0;
  return static_cast<uint32_t>(length) >= min && static_cast<uint32_t>(length) <= max ? 1 : 0;
}

int32_t elemva_value_is_empty(ustring value) {
  const code_points v(value);
  if (!v.readable()) return 0;
  // A string of nothing but XML whitespace counts as empty. The 0 for an unreadable string looks
  // the same as the 0 for one with content.
  return first_refused(v, is_xml_space) < 0 ? 1 : 0;
}

int32_t elemva_value_is_ascii(ustring value, int32_t* pos) {
  return class_check(value, pos, [](uint32_t c) { return c < 0x80; });
}

int32_t elemva_value_is_alpha(ustring value, int32_t* pos) {
  return class_check(value, pos, is_letter);
}

int32_t elemva_value_is_alpha_num(ustring value, int32_t* pos) {
  return class_check(value, pos, [](uint32_t c) { return is_letter(c) || is_digit(c); });
}

int32_t elemva_value_is_in_range(ustring value, uint32_t min, uint32_t max, int32_t* pos) {
  // With min above max every character is refused, and only an empty string passes.
  return class_check(value, pos, [min, max](uint32_t c) { return c >= min && c <= max; });
}

int32_t elemva_value_is_hexanum(ustring value, uint32_t* result, int32_t* pos) {
  if (result == nullptr || pos == nullptr) return 0;
  const code_points v(value);
  if (!v.readable()) return 0;
  if (v.size() > hexanum_max_length) {
    *pos = v.size() - 1;
    return 0;
  }
  uint32_t number = 0;
  for (int32_t i = 0; i < v.size(); ++i) {
    if (!is_hex_digit(v[i])) {
      *pos = i;
      return 0;
    }
    // Shifts the earlier digits up by four bits and adds the new one: "10" goes from 1 to 16.
    number = number << 4 | static_cast<uint32_t>(base_hex_value(v[i]));
  }
  *result = number;
  return 1;
}

int32_t elemva_value_is_num(ustring value, int32_t* result, int32_t* pos) {
  if (result == nullptr || pos == nullptr) return 0;
  const code_points v(value);
  if (!v.readable() || v.size() == 0) return 0;
  const int32_t n = v.size();
  const auto fail = [pos](int32_t at) {
    *pos = at;
    return 0;
  };
  if (n > num_max_length) return fail(n - 1);
  const bool negative = v[0] == '-';
  int64_t magnitude = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = v[i];
    if (c == '-') {
      if (i != 0 || n == 1) return fail(i);
      continue;
    }
    if (!is_digit(c)) return fail(i);
    // Zero is accepted only as the single character "0"; "007" fails at 0, and "-0" fails at 1
    // through the next test.
    if (c == '0' && i == 0 && n > 1) return fail(0);
    if (c == '0' && i == 1 && negative) return fail(1);
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value stays far from overflow and pos names the digit
    // that went too far: 9 for "2147483648". The limit is the same for both signs, so
    // "-2147483648" is refused too, at 10.
    if (magnitude > largest_magnitude) return fail(i);
  }
  *result = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 1;
}

int32_t elemva_value_is_float(ustring value, uint32_t max_decimals, double* result, int32_t* pos) {
  if (result == nullptr || pos == nullptr) return 0;
  const code_points v(value);
  if (!v.readable()) return 0;
  const int32_t n = v.size();
  const auto fail = [pos](int32_t at) {
    *pos = at;
    return 0;
  };
  if (n > float_max_length) return fail(n - 1);
  const bool negative = n > 0 && v[0] == '-';
  int64_t digits = 0;
  int64_t divisor = 1;
  uint32_t decimals = 0;
  bool in_fraction = false;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = v[i];
    if (c == '-') {
      if (i != 0 || n == 1) return fail(i);
      continue;
    }
    if (c == '.') {
      if (i == 0) return fail(0);
      // A second point is refused: "1.2.3" is no number.
      if ((i == 1 && negative) || i == n - 1 || max_decimals == 0 || in_fraction) return fail(i);
      in_fraction = true;
      continue;
    }
    if (!is_digit(c)) return fail(i);
    if (c == '0' && i == 0 && n > 1) return fail(0);
    if (c == '0' && i == 1 && negative) return fail(1);
    // The digits before and after the point form one integer that is divided at the end: "-12.50"
    // gives 1250 and a divisor of 100, so -12.5. The magnitude limit therefore covers all digits
    // together and not just the whole part.
    digits = digits * 10 + (c - '0');
    if (digits > largest_magnitude) return fail(i);
    if (in_fraction) {
      if (++decimals > max_decimals) return fail(i);
      divisor *= 10;
    }
  }
  const double magnitude = static_cast<double>(digits) / static_cast<double>(divisor);
  *result = negative ? -magnitude : magnitude;
  return 1;
}

int32_t elemva_value_is_uri(ustring value, int32_t* scheme, int32_t* cause, int32_t* pos) {
  if (scheme == nullptr || cause == nullptr || pos == nullptr) return 0;
  const code_points v(value);
  if (!v.readable()) return 0;
  const uri_check check{v, cause, pos};
  return check_uri(check, scheme) ? 1 : 0;
}

int32_t elemva_value_trim_concat(ustring target, ustring source) {
  // Source and target must differ because the source is read in place, and appending to the same
  // string could change the characters under the view.
  if (target == source || ustring_object_is(target) != 1) return 0;
  const code_points v(source);
  if (!v.readable()) return 0;
  // The kept characters are packed in place at the front of a copy, then appended in one call, so a
  // refused append leaves the target as it was.
  auto* kept = static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(v.size()) + 1, sizeof(uint32_t), "UNKNOWN", 0));
  if (kept == nullptr) return 0;
  uint32_t count = 0;
  for (int32_t i = 0; i < v.size(); ++i) {
    // Drops whitespace everywhere and not just at the ends: "a b " is appended as "ab".
    if (!is_xml_space(v[i])) kept[count++] = v[i];
  }
  int32_t result = 1;
  // With nothing to append the call succeeds and leaves the target alone. Both ways lead to the
  // single deallocation below.
  if (count > 0) {
    const buffer_record buffer{count, kept};
    result = ustring_load_from_buffer(target, &buffer, 1);
  }
  callmem_deallocate_func(kept, "UNKNOWN", nullptr);
  return result;
}

int32_t elemva_get_freetext_content_pos_from_index(ustring content,
                                                   const ksdlelem_freetext_segment* segments,
                                                   uint32_t segment_count, uint32_t index,
                                                   int32_t* out) {
  if (segments == nullptr || segment_count == 0 || out == nullptr) return 0;
  const code_points v(content);
  // An index below the size also keeps every read in the loop below inside the content.
  if (!v.readable() || index >= static_cast<uint32_t>(v.size())) return 0;
  uint32_t from = 0;
  for (uint32_t k = 1; k < segment_count; ++k) {
    // The last segment in the array that starts at or before the index wins, which is the nearest
    // one when the start indexes ascend. If none qualifies, the first is used.
    if (segments[k].start_index <= index) from = k;
  }
  const ksdlelem_freetext_segment& segment = segments[from];
  int32_t line = segment.start_line;
  int32_t column = segment.start_column;
  for (uint32_t i = segment.start_index; i < index; ++i) {  // none when the index comes first
    if (v[static_cast<int32_t>(i)] == 0x0A) {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  // The caller's array must have room for two values.
  out[0] = line;
  out[1] = column;
  return 1;
}
