// Cleaned copies of a string (line ends, private-use code points and spaces removed or collapsed),
// truncation, wildcard matching and the plain-ASCII log form.
#include <algorithm>

#include "ustring/ustring-record.h"
#include "ustring/ustring.h"

using ustring_internal::record;

namespace {

constexpr uint32_t space = 0x20;

// A filter reads n code points and writes its result to out, or only counts it when out is null;
// it returns the result's length. The result is built in a new array, so that the destination may
// be the source and stays as it was when memory runs out.
template <typename Filter>
int32_t apply_filter(ustring destination, ustring source, Filter filter) {
  record* d = ustring_internal::find(destination);
  const record* s = ustring_internal::find(source);
  if (d == nullptr || s == nullptr) return 0;
  if (s->length == 0) {
    if (d != s) ustring_internal::set_length(d, 0);
    return 1;
  }
  const int32_t n = filter(s->characters, s->length, nullptr);
  const int32_t capacity = ustring_internal::round_up32(n);
  uint32_t* out = nullptr;
  if (capacity > 0) {
    out = ustring_internal::allocate_array(capacity);
    if (out == nullptr) return 0;
    filter(s->characters, s->length, out);
  }
  ustring_internal::adopt(d, out, capacity, n, 0);
  return 1;
}

// A filter that keeps the code points for which keep holds.
template <typename Keep>
auto keeping(Keep keep) {
  return [keep](const uint32_t* in, int32_t n, uint32_t* out) {
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (!keep(in[i])) continue;
      if (out != nullptr) out[written] = in[i];
      ++written;
    }
    return written;
  };
}

int32_t trim(const uint32_t* in, int32_t n, uint32_t* out) {
  int32_t first = 0;
  while (first < n && in[first] == space) ++first;
  int32_t end = n;
  while (end > first && in[end - 1] == space) --end;
  if (out != nullptr) std::copy(in + first, in + end, out);
  return end - first;
}

int32_t collapse(const uint32_t* in, int32_t n, uint32_t* out) {
  int32_t written = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (in[i] == space && i > 0 && in[i - 1] == space) continue;
    if (out != nullptr) out[written] = in[i];
    ++written;
  }
  return written;
}

uint32_t same(uint32_t c) { return c; }

// Whole-text match of a wildcard expression: "?" is any one code point, "*" any run. Each "*"
// first takes nothing; on a mismatch the latest "*" takes one more code point and matching resumes
// after it. Going back to the latest "*" only is enough: a later "*" can absorb whatever an earlier
// one would have, so this finds a match whenever there is one.
template <typename Fold>
bool wildcard_match(const uint32_t* e, int32_t en, const uint32_t* t, int32_t tn, Fold fold) {
  int32_t ei = 0;
  int32_t ti = 0;
  int32_t star = -1;     // expression index of the latest "*"
  int32_t star_end = 0;  // text index up to which that "*" reaches
  while (ti < tn) {
    if (ei < en && e[ei] == '*') {
      star = ei++;
      star_end = ti;
    } else if (ei < en && (e[ei] == '?' || fold(e[ei]) == fold(t[ti]))) {
      ++ei;
      ++ti;
    } else if (star >= 0) {
      ei = star + 1;
      ti = ++star_end;
    } else {
      return false;
    }
  }
  while (ei < en && e[ei] == '*') ++ei;
  return ei == en;
}

template <typename Fold>
int32_t match(ustring expression, ustring text, Fold fold) {
  const record* e = ustring_internal::find(expression);
  const record* t = ustring_internal::find(text);
  if (e == nullptr || t == nullptr || e->length == 0 || t->length == 0) return 0;
  return wildcard_match(e->characters, e->length, t->characters, t->length, fold) ? 1 : 0;
}

// Number of hexadecimal digits in the log form of a code point written as 'U+...'.
int32_t log_digits(uint32_t c) {
  if (c < 0x100) return 2;
  if (c < 0x10000) return 4;
  if (c < 0x1000000) return 6;
  return 8;  // only an unchecked value stored by ustring_char_find_and_replace gets here
}

bool logs_as_itself(uint32_t c) { return c == 0x09 || c == 0x0A || (c >= 0x20 && c <= 0x7E); }

// Writes the log form of one code point and returns its byte count (at most 12).
int32_t log_form(uint32_t c, char* out) {
  if (logs_as_itself(c)) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  const int32_t digits = log_digits(c);
  int32_t n = 0;
  out[n++] = '\'';
  out[n++] = 'U';
  out[n++] = '+';
  for (int32_t k = digits - 1; k >= 0; --k) {
    out[n++] = static_cast<char>(ustring_int_to_hexadecimal_char((c >> (4 * k)) & 0xF));
  }
  out[n++] = '\'';
  return n;
}

}  // namespace

int32_t ustring_remove_eol(ustring destination, ustring source) {
  return apply_filter(destination, source,
                      keeping([](uint32_t c) { return c != 0x0D && c != 0x0A; }));
}

int32_t ustring_remove_private_chars(ustring destination, ustring source) {
  return apply_filter(destination, source,
                      keeping([](uint32_t c) { return ustring_is_private_char(c) == 0; }));
}

int32_t ustring_trim_spaces(ustring destination, ustring source) {
  return apply_filter(destination, source, trim);
}

int32_t ustring_collapse_spaces(ustring destination, ustring source) {
  return apply_filter(destination, source, collapse);
}

int32_t ustring_trunc(ustring s, int32_t length, int32_t ellipsis) {
  record* r = ustring_internal::find(s);
  if (r == nullptr || length < 0) return 0;
  if (length >= r->length) return 1;
  if (ellipsis == 0) {
    ustring_internal::set_length(r, length);
    return 1;
  }
  if (!ustring_internal::reserve(r, length + 3)) return 0;
  std::fill(r->characters + length, r->characters + length + 3, uint32_t{'.'});
  ustring_internal::set_length(r, length + 3);
  return 1;
}

int32_t ustring_shell_expression_match(ustring expression, ustring text) {
  return match(expression, text, same);
}

int32_t ustring_shell_expression_match_lc(ustring expression, ustring text) {
  return match(expression, text, ustring_internal::ascii_lower);
}

uint32_t ustring_ascii_log_buffer_size(ustring s) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr) return ustring_bad_size;
  uint32_t size = 0;
  for (int32_t i = 0; i < r->length; ++i) {
    const uint32_t c = r->characters[i];
    size += logs_as_itself(c) ? 1 : static_cast<uint32_t>(log_digits(c)) + 4;
  }
  return size;
}

int32_t ustring_ascii_log_save_to_buffer(buffer_record* buffer, ustring s, int32_t* written) {
  const record* r = ustring_internal::find(s);
  if (r == nullptr || buffer == nullptr || buffer->pointer == nullptr || buffer->size == 0 ||
      written == nullptr) {
    return 0;
  }
  // A buffer over the string's own code points would overwrite some before they are read (a form
  // may be shorter or longer than the four bytes of its code point): they are read from a copy.
  const uint32_t* characters = r->characters;
  uint32_t* copy = nullptr;
  if (ustring_internal::overlaps_array(r, r->length, buffer->pointer, buffer->size)) {
    copy = ustring_internal::allocate_array(r->length);
    if (copy == nullptr) return 0;
    std::copy(r->characters, r->characters + r->length, copy);
    characters = copy;
  }
  char* out = static_cast<char*>(buffer->pointer);
  uint32_t used = 0;
  for (int32_t i = 0; i < r->length && used < buffer->size; ++i) {
    char form[12];
    const auto n = static_cast<uint32_t>(log_form(characters[i], form));
    const uint32_t take = std::min(n, buffer->size - used);
    std::copy(form, form + take, out + used);
    used += take;
  }
  ustring_internal::free_array(copy);
  *written = static_cast<int32_t>(used);
  return 1;
}
