// Substring search in linear time and constant space, shared by the byte strings, the byte streams
// and the Unicode strings: the two-way algorithm (critical factorisation of the needle, then a scan
// that never moves back by more than the needle's period). At most about 2n comparisons for a
// haystack of n items, whatever the needle; no allocation, so a search cannot fail.
//
// The sequences are any types with operator[](size_t) giving comparable values; the haystack's
// and the needle's values are compared with == and the needle's with < (for the factorisation).
// The views below read an array forwards or backwards, so that the last occurrence is the first one
// of the reversed needle in the reversed haystack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unit_search {

constexpr size_t none = static_cast<size_t>(-1);

template <typename T>
struct forward_view {
  const T* items;
  T operator[](size_t i) const { return items[i]; }
};

// Item i is the array's item count - 1 - i.
template <typename T>
struct backward_view {
  const T* items;
  size_t count;
  T operator[](size_t i) const { return items[count - 1 - i]; }
};

namespace detail {

// The start of the right half of a critical factorisation of the needle (m >= 1), and the period of
// that half in *period. Of the maximal suffixes under the order and its reverse, the later one.
// Indexes start at "none" (minus one) and rely on unsigned wrap-around, as in the classic form.
template <typename Needle>
size_t critical_factorization(const Needle& needle, size_t m, size_t* period) {
  size_t suffix = none;
  size_t j = 0;
  size_t k = 1;
  size_t p = 1;
  while (j + k < m) {
    const auto a = needle[j + k];
    const auto b = needle[suffix + k];
    if (a < b) {
      j += k;
      k = 1;
      p = j - suffix;
    } else if (a == b) {
      if (k != p) {
        ++k;
      } else {
        j += p;
        k = 1;
      }
    } else {
      suffix = j++;
      k = p = 1;
    }
  }
  *period = p;
  size_t reverse_suffix = none;
  j = 0;
  k = p = 1;
  while (j + k < m) {
    const auto a = needle[j + k];
    const auto b = needle[reverse_suffix + k];
    if (b < a) {
      j += k;
      k = 1;
      p = j - reverse_suffix;
    } else if (a == b) {
      if (k != p) {
        ++k;
      } else {
        j += p;
        k = 1;
      }
    } else {
      reverse_suffix = j++;
      k = p = 1;
    }
  }
  if (reverse_suffix + 1 < suffix + 1) return suffix + 1;
  *period = p;
  return reverse_suffix + 1;
}

}  // namespace detail

// 0-based index of the first occurrence of the needle (m items) in the haystack (n items), or none.
// An empty needle occurs at 0.
template <typename Haystack, typename Needle>
size_t find(const Haystack& haystack, size_t n, const Needle& needle, size_t m) {
  if (m == 0) return 0;
  if (m > n) return none;
  if (m == 1) {
    const auto first = needle[0];
    for (size_t j = 0; j < n; ++j) {
      if (haystack[j] == first) return j;
    }
    return none;
  }
  size_t period = 0;
  const size_t suffix = detail::critical_factorization(needle, m, &period);
  bool periodic = period + suffix <= m;
  for (size_t i = 0; periodic && i < suffix; ++i) periodic = needle[i] == needle[i + period];
  if (periodic) {
    // The needle repeats with its period: after a full match of the right half, the part of the
    // left half already known to match (memory) is not compared again.
    size_t memory = 0;
    for (size_t j = 0; j <= n - m;) {
      size_t i = suffix > memory ? suffix : memory;
      while (i < m && needle[i] == haystack[i + j]) ++i;
      if (i >= m) {
        i = suffix - 1;
        while (memory < i + 1 && needle[i] == haystack[i + j]) --i;
        if (i + 1 < memory + 1) return j;
        j += period;
        memory = m - period;
      } else {
        j += i - suffix + 1;
        memory = 0;
      }
    }
    return none;
  }
  // No useful period: after a mismatch in the left half the needle moves past the larger half.
  period = (suffix > m - suffix ? suffix : m - suffix) + 1;
  const auto pivot = needle[suffix];
  for (size_t j = 0; j <= n - m;) {
    // Most positions fail on the first item of the right half.
    if (!(haystack[suffix + j] == pivot)) {
      ++j;
      continue;
    }
    size_t i = suffix + 1;
    while (i < m && needle[i] == haystack[i + j]) ++i;
    if (i >= m) {
      i = suffix - 1;
      while (i != none && needle[i] == haystack[i + j]) --i;
      if (i == none) return j;
      j += period;
    } else {
      j += i - suffix + 1;
    }
  }
  return none;
}

// 0-based index of the first occurrence at or after start in an array, or -1.
template <typename T, typename U>
int64_t find_in(const T* haystack, size_t n, const U* needle, size_t m, size_t start) {
  if (start > n) return -1;
  const size_t at = find(forward_view<T>{haystack + start}, n - start, forward_view<U>{needle}, m);
  return at == none ? -1 : static_cast<int64_t>(start + at);
}

// 0-based index of the last occurrence in an array, or -1.
template <typename T, typename U>
int64_t find_last_in(const T* haystack, size_t n, const U* needle, size_t m) {
  const size_t at = find(backward_view<T>{haystack, n}, n, backward_view<U>{needle, m}, m);
  return at == none ? -1 : static_cast<int64_t>(n - m - at);
}

}  // namespace unit_search
