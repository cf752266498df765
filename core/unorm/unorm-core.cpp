// Decomposition, canonical ordering and canonical composition over code-point arrays. Table lookups
// bisect the tables, which are sorted by code point; composition finds a pair through the
// composition index, which is sorted by pair.
#include <algorithm>
#include <climits>
#include <iterator>

#include "callmem/callmem.h"
#include "unorm/unorm-core.h"

namespace {

constexpr int32_t largest_code_point = 0x10FFFF;
// Decomposition mappings nest a few levels deep; a deeper chain means a broken table.
constexpr int max_depth = 32;

template <typename Row, size_t N>
const Row* find_row(const Row (&table)[N], int32_t code_point) {
  if (code_point < table[0].code_point) return nullptr;  // most text: no bisection
  const Row* row = std::lower_bound(table, table + N, code_point,
                                    [](const Row& r, int32_t c) { return r.code_point < c; });
  return row != table + N && row->code_point == code_point ? row : nullptr;
}

// The smallest second value of a composable pair: nothing below it composes with a starter.
int32_t smallest_second() {
  static const int32_t smallest = [] {
    int32_t least = INT32_MAX;
    for (uint16_t index : unorm_composition_index) {
      least = std::min(least, unorm_canonical_table[index].second);
    }
    return least;
  }();
  return smallest;
}

// The code point whose canonical mapping is the pair and may be composed, or -1.
int32_t find_composite(int32_t first, int32_t second) {
  if (second < smallest_second()) return -1;
  const uint16_t* begin = unorm_composition_index;
  const uint16_t* end = begin + std::size(unorm_composition_index);
  const uint16_t* at = std::lower_bound(begin, end, 0, [&](uint16_t index, int) {
    const unorm_canonical_row& row = unorm_canonical_table[index];
    return row.first < first || (row.first == first && row.second < second);
  });
  if (at == end) return -1;
  const unorm_canonical_row& row = unorm_canonical_table[*at];
  return row.first == first && row.second == second ? row.code_point : -1;
}

bool append(unorm_result* result, int32_t value) {
  if (result->count == result->capacity) {
    if (result->capacity == unorm_max_values) return false;
    const uint32_t capacity =
        result->capacity == 0 ? 64 : std::min(result->capacity * 2, unorm_max_values);
    auto* items = static_cast<int32_t*>(
        callmem_reallocate_func(result->items, capacity, sizeof(int32_t), "UNKNOWN"));
    if (items == nullptr) return false;
    result->items = items;
    result->capacity = capacity;
  }
  result->items[result->count++] = value;
  return true;
}

// Appends the decomposition of one code point: a canonical mapping's first value decomposed again,
// its second value as it stands; with compatibility, a compatibility mapping's values each
// decomposed again.
bool decompose(int32_t code_point, bool compatibility, unorm_result* out, int depth) {
  if (depth > max_depth) return false;
  if (const unorm_canonical_row* row = find_row(unorm_canonical_table, code_point)) {
    if (!decompose(row->first, compatibility, out, depth + 1)) return false;
    return row->second == -1 || append(out, row->second);
  }
  if (compatibility) {
    if (const unorm_compatibility_row* row = find_row(unorm_compatibility_table, code_point)) {
      for (int32_t value : row->mapping) {
        if (value != -1 && !decompose(value, true, out, depth + 1)) return false;
      }
      return true;
    }
  }
  return append(out, code_point);
}

bool decompose_all(const int32_t* input, uint32_t count, bool compatibility, unorm_result* out) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!decompose(input[i], compatibility, out, 0)) return false;
  }
  return true;
}

// A copy of a list's code points with their combining classes, and a third column for the work:
// three 32-bit values per code point, freed by its destructor.
class classified {
 public:
  explicit classified(const unorm_result& list)
      : n_(list.count),
        columns_(static_cast<int32_t*>(callmem_allocate_func(n_, 3 * sizeof(int32_t), "UNKNOWN", 0))) {
    if (columns_ == nullptr) return;
    for (uint32_t i = 0; i < n_; ++i) {
      values()[i] = list.items[i];
      classes()[i] = unorm_combining_class_of(list.items[i]);
    }
  }
  ~classified() { callmem_deallocate_func(columns_, "UNKNOWN", nullptr); }
  classified(const classified&) = delete;
  classified& operator=(const classified&) = delete;
  bool ok() const { return columns_ != nullptr; }
  int32_t* values() { return columns_; }
  int32_t* classes() { return columns_ + n_; }
  int32_t* work() { return columns_ + 2 * n_; }

 private:
  uint32_t n_;
  int32_t* columns_;
};

// Sorts every run of non-zero classes by class, keeping the order of equal classes: the result of
// exchanging adjacent marks until no smaller class stands right of a greater one. Each key holds the
// class above the place in the run, so a plain sort is stable.
bool canonical_order(unorm_result* list) {
  const uint32_t n = list->count;
  if (n < 2) return true;
  classified copy(*list);
  if (!copy.ok()) return false;
  const int32_t* values = copy.values();
  const int32_t* classes = copy.classes();
  int32_t* keys = copy.work();
  for (uint32_t i = 0; i < n;) {
    if (classes[i] == 0) {
      ++i;
      continue;
    }
    const uint32_t start = i;
    for (; i < n && classes[i] != 0; ++i) {
      keys[i] = static_cast<int32_t>((static_cast<uint32_t>(classes[i]) << 17) | (i - start));
    }
    if (i - start < 2) continue;
    std::sort(keys + start, keys + i);
    for (uint32_t j = start; j < i; ++j) list->items[j] = values[start + (keys[j] & 0x1FFFF)];
  }
  return true;
}

// Composes each code point with the current starter when a composable mapping pairs them and no
// code point between them blocks: the last class seen must be 0 (nothing stands between) or smaller
// than the candidate's class. A composed code point leaves the last class as it was.
bool canonical_compose(unorm_result* list) {
  const uint32_t n = list->count;
  if (n < 2) return true;
  classified copy(*list);
  if (!copy.ok()) return false;
  int32_t* values = copy.values();
  int32_t* classes = copy.classes();
  int32_t* keep = copy.work();
  for (uint32_t i = 0; i < n; ++i) keep[i] = 1;
  uint32_t starter = 0;
  int32_t last_class = classes[0];
  bool enabled = classes[0] == 0;
  for (uint32_t i = 1; i < n; ++i) {
    const int32_t t = classes[i];
    if (enabled && (last_class == 0 || last_class < t)) {
      const int32_t composite = find_composite(values[starter], values[i]);
      if (composite != -1) {
        values[starter] = composite;
        classes[starter] = unorm_combining_class_of(composite);
        enabled = classes[starter] == 0;
        keep[i] = 0;
        continue;
      }
    }
    last_class = t;
    if (t == 0) {
      starter = i;
      enabled = true;
    }
  }
  list->count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (keep[i] != 0) list->items[list->count++] = values[i];
  }
  return true;
}

bool same_values(const unorm_result& result, const int32_t* input, uint32_t count) {
  return result.count == count && std::equal(input, input + count, result.items);
}

bool run(unorm_operation operation, const int32_t* input, uint32_t count, unorm_result* result) {
  for (uint32_t i = 0; i < count; ++i) {
    if (input[i] < 0 || input[i] > largest_code_point) return false;
  }
  const bool compatibility = operation == unorm_operation::nfkc ||
                             operation == unorm_operation::compatibility_decompose;
  if (!decompose_all(input, count, compatibility, result)) return false;
  switch (operation) {
    case unorm_operation::canonical_decompose:
    case unorm_operation::compatibility_decompose:
      return true;
    case unorm_operation::canonical_order:
      return same_values(*result, input, count) && canonical_order(result);
    case unorm_operation::nfd:
      return canonical_order(result);
    case unorm_operation::canonical_compose:
      return canonical_order(result) && same_values(*result, input, count) &&
             canonical_compose(result);
    case unorm_operation::nfc:
    case unorm_operation::nfkc:
      return canonical_order(result) && canonical_compose(result);
  }
  return false;
}

}  // namespace

int32_t unorm_combining_class_of(int32_t code_point) {
  if (code_point < unorm_combining_class_table[0].first) return 0;  // most text: no bisection
  const unorm_combining_class_row* end =
      unorm_combining_class_table + std::size(unorm_combining_class_table);
  // The first range whose last code point is not below the code point.
  const unorm_combining_class_row* row = std::lower_bound(
      unorm_combining_class_table, end, code_point,
      [](const unorm_combining_class_row& r, int32_t c) { return r.last < c; });
  return row != end && row->first <= code_point ? row->combining_class : 0;
}

int32_t unorm_run(unorm_operation operation, const int32_t* input, uint32_t count,
                  unorm_result* result) {
  *result = unorm_result{nullptr, 0, 0};
  if (input == nullptr && count != 0) return 0;
  if (run(operation, input, count, result)) return 1;
  unorm_result_release(result);
  return 0;
}

void unorm_result_release(unorm_result* result) {
  callmem_deallocate_func(result->items, "UNKNOWN", nullptr);
  *result = unorm_result{nullptr, 0, 0};
}
