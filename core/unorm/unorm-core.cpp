// Decomposition, canonical ordering and canonical composition over code-point arrays. Every code
// point is looked up in the two-stage table of unorm-tables.h: its combining class, its quick-check
// flags, its full decompositions and the composition pairs it starts. Hangul syllables are
// decomposed and composed arithmetically. A text that the quick check finds already in the
// requested form is copied as it stands.
#include <algorithm>

#include "callmem/callmem.h"
#include "unorm/unorm-core.h"

namespace {

constexpr int32_t largest_code_point = 0x10FFFF;

constexpr int32_t hangul_s = 0xAC00;
constexpr int32_t hangul_l = 0x1100;
constexpr int32_t hangul_v = 0x1161;
constexpr int32_t hangul_t = 0x11A7;  // one below the first trailing jamo
constexpr int32_t hangul_l_count = 19;
constexpr int32_t hangul_v_count = 21;
constexpr int32_t hangul_t_count = 28;
constexpr int32_t hangul_s_count = 11172;

// Runs of marks up to this length are ordered by insertion; longer ones by a sort of keys, so that
// a long run costs n log n.
constexpr uint32_t short_run = 16;

bool quick_check_on = true;

inline const unorm_property_row& properties(int32_t code_point) {
  const auto c = static_cast<uint32_t>(code_point);
  constexpr uint32_t block_mask = (1u << unorm_lookup_shift) - 1;
  const uint32_t block = unorm_lookup_stage1[c >> unorm_lookup_shift];
  return unorm_property_rows[unorm_lookup_stage2[(block << unorm_lookup_shift) | (c & block_mask)]];
}

inline uint8_t class_of(int32_t code_point) {
  return code_point < 0x300 ? 0 : properties(code_point).combining_class;
}

// 1 when the values are already in the form: every value in range, nothing to decompose, nothing
// that may compose with what precedes it (for the composed forms), and the marks of every run in
// order. ASCII and Hangul syllables, the bulk of most texts, are passed without a lookup.
bool already_normal(unorm_operation operation, const int32_t* input, uint32_t count) {
  uint8_t refused = unorm_flag_nfd_no;
  if (operation == unorm_operation::nfc) refused = unorm_flag_nfc_no | unorm_flag_maybe;
  if (operation == unorm_operation::nfkc) refused = unorm_flag_nfkc_no | unorm_flag_maybe;
  const bool syllables_pass = operation != unorm_operation::nfd;
  uint8_t last_class = 0;
  for (uint32_t i = 0; i < count;) {
    // Eight values at a time: all ASCII passes at once.
    const uint32_t end = count - i >= 8 ? i + 8 : count;
    if (end - i == 8) {
      uint32_t any = 0;
      for (uint32_t k = i; k < end; ++k) any |= static_cast<uint32_t>(input[k]);
      if (any < 0x80) {
        i = end;
        last_class = 0;
        continue;
      }
    }
    for (; i < end; ++i) {
      const int32_t c = input[i];
      if (static_cast<uint32_t>(c) < 0x80) {
        last_class = 0;
        continue;
      }
      if (c < 0 || c > largest_code_point) return false;
      if (c >= hangul_s && c < hangul_s + hangul_s_count) {
        if (!syllables_pass) return false;
        last_class = 0;
        continue;
      }
      const unorm_property_row& row = properties(c);
      if ((row.flags & refused) != 0) return false;
      if (row.combining_class != 0 && row.combining_class < last_class) return false;
      last_class = row.combining_class;
    }
  }
  return true;
}

bool quick_check(unorm_operation operation, const int32_t* input, uint32_t count) {
  const bool form = operation == unorm_operation::nfd || operation == unorm_operation::nfc ||
                    operation == unorm_operation::nfkc;
  return quick_check_on && form && count <= unorm_max_values && already_normal(operation, input, count);
}

// The values under work with their combining classes, in two heap arrays; the values array becomes
// the result.
class work_list {
 public:
  ~work_list() {
    callmem_deallocate_func(values_, "UNKNOWN", nullptr);
    callmem_deallocate_func(classes_, "UNKNOWN", nullptr);
  }
  bool reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    auto* values = static_cast<int32_t*>(
        callmem_reallocate_func(values_, capacity, sizeof(int32_t), "UNKNOWN"));
    if (values == nullptr) return false;
    values_ = values;
    auto* classes = static_cast<uint8_t*>(callmem_reallocate_func(classes_, capacity, 1, "UNKNOWN"));
    if (classes == nullptr) return false;
    classes_ = classes;
    capacity_ = capacity;
    return true;
  }
  // Room for n more values.
  bool room(uint32_t n) {
    if (count_ + n <= capacity_) return true;
    return reserve(std::max(count_ + n, capacity_ + capacity_ / 2 + 64));
  }
  void push(int32_t value, uint8_t combining_class) {
    values_[count_] = value;
    classes_[count_++] = combining_class;
  }
  int32_t* values() { return values_; }
  uint8_t* classes() { return classes_; }
  uint32_t count() const { return count_; }
  void set_count(uint32_t count) { count_ = count; }
  // Hands the values over as the result.
  void release_into(unorm_result* result) {
    *result = unorm_result{values_, count_, capacity_};
    values_ = nullptr;
  }

 private:
  int32_t* values_ = nullptr;
  uint8_t* classes_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Appends the full decomposition of every value: a canonical mapping's first value decomposed
// again and its second value as it stands; with compatibility, a compatibility mapping's values
// each decomposed again (the table holds the outcome for each code point).
bool decompose_all(const int32_t* input, uint32_t count, bool compatibility, work_list* out) {
  if (!out->reserve(count + count / 4 + 16)) return false;
  constexpr uint32_t widest = 255;  // the longest slice a property row can name
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t c = input[i];
    if (!out->room(widest)) return false;
    if (c < 0x80) {
      out->push(c, 0);
      continue;
    }
    const unorm_property_row& row = properties(c);
    if ((row.flags & unorm_flag_hangul) != 0) {
      const int32_t index = c - hangul_s;
      out->push(hangul_l + index / (hangul_v_count * hangul_t_count), 0);
      out->push(hangul_v + index % (hangul_v_count * hangul_t_count) / hangul_t_count, 0);
      if (index % hangul_t_count != 0) out->push(hangul_t + index % hangul_t_count, 0);
      continue;
    }
    uint32_t offset = row.canonical_offset;
    uint32_t length = row.canonical_length;
    if (compatibility && row.compatibility_length != 0) {
      offset = row.compatibility_offset;
      length = row.compatibility_length;
    }
    if (length == 0) {
      out->push(c, row.combining_class);
      continue;
    }
    for (uint32_t k = 0; k < length; ++k) {
      const int32_t value = unorm_expansions[offset + k];
      out->push(value, class_of(value));
    }
  }
  return true;
}

// Sorts one run of marks of the given length by class, keeping the order of equal classes, with a
// key per mark (class above the place in the run).
bool sort_long_run(int32_t* values, uint8_t* classes, uint32_t length) {
  auto* keys = static_cast<uint64_t*>(callmem_allocate_func(length, sizeof(uint64_t), "UNKNOWN", 0));
  auto* saved = static_cast<int32_t*>(callmem_allocate_func(length, sizeof(int32_t), "UNKNOWN", 0));
  const bool ok = keys != nullptr && saved != nullptr;
  if (ok) {
    for (uint32_t k = 0; k < length; ++k) {
      keys[k] = uint64_t{classes[k]} << 32 | k;
      saved[k] = values[k];
    }
    std::sort(keys, keys + length);
    for (uint32_t k = 0; k < length; ++k) {
      const auto from = static_cast<uint32_t>(keys[k]);
      values[k] = saved[from];
      classes[k] = static_cast<uint8_t>(keys[k] >> 32);
    }
  }
  callmem_deallocate_func(keys, "UNKNOWN", nullptr);
  callmem_deallocate_func(saved, "UNKNOWN", nullptr);
  return ok;
}

// Sorts every run of non-zero classes by class, keeping the order of equal classes: the result of
// exchanging adjacent marks until no smaller class stands right of a greater one.
bool canonical_order(work_list* list) {
  int32_t* values = list->values();
  uint8_t* classes = list->classes();
  const uint32_t n = list->count();
  for (uint32_t i = 0; i < n;) {
    if (classes[i] == 0) {
      ++i;
      continue;
    }
    const uint32_t start = i;
    bool ordered = true;
    for (++i; i < n && classes[i] != 0; ++i) ordered = ordered && classes[i - 1] <= classes[i];
    if (ordered) continue;
    const uint32_t length = i - start;
    if (length > short_run) {
      if (!sort_long_run(values + start, classes + start, length)) return false;
      continue;
    }
    for (uint32_t k = start + 1; k < i; ++k) {
      const int32_t value = values[k];
      const uint8_t value_class = classes[k];
      uint32_t j = k;
      for (; j > start && classes[j - 1] > value_class; --j) {
        values[j] = values[j - 1];
        classes[j] = classes[j - 1];
      }
      values[j] = value;
      classes[j] = value_class;
    }
  }
  return true;
}

// The code point whose canonical mapping is the pair and may be composed, or -1.
int32_t find_composite(int32_t first, int32_t second) {
  if (first >= hangul_l && first < hangul_l + hangul_l_count && second >= hangul_v &&
      second < hangul_v + hangul_v_count) {
    return hangul_s + ((first - hangul_l) * hangul_v_count + (second - hangul_v)) * hangul_t_count;
  }
  if (first >= hangul_s && first < hangul_s + hangul_s_count && (first - hangul_s) % hangul_t_count == 0 &&
      second > hangul_t && second < hangul_t + hangul_t_count) {
    return first + (second - hangul_t);
  }
  const unorm_property_row& row = properties(first);
  const unorm_composition_pair* pair = unorm_composition_pairs + row.composition_start;
  for (uint32_t k = 0; k < row.composition_count; ++k, ++pair) {
    if (pair->second == second) return pair->composite;
    if (pair->second > second) break;
  }
  return -1;
}

// Composes each code point with the current starter when a composable mapping pairs them and no
// code point between them blocks: the last class seen must be 0 (nothing stands between) or smaller
// than the candidate's class. A composed code point leaves the last class as it was. The kept
// values close up in place.
void canonical_compose(work_list* list) {
  const uint32_t n = list->count();
  if (n < 2) return;
  int32_t* values = list->values();
  uint8_t* classes = list->classes();
  uint32_t starter = 0;
  uint32_t kept = 1;
  uint8_t last_class = classes[0];
  bool enabled = classes[0] == 0;
  for (uint32_t i = 1; i < n; ++i) {
    const int32_t value = values[i];
    const uint8_t t = classes[i];
    if (enabled && (last_class == 0 || last_class < t) && value >= 0x300 &&
        (properties(value).flags & unorm_flag_maybe) != 0) {
      const int32_t composite = find_composite(values[starter], value);
      if (composite != -1) {
        values[starter] = composite;
        classes[starter] = class_of(composite);
        enabled = classes[starter] == 0;
        continue;
      }
    }
    last_class = t;
    if (t == 0) {
      starter = kept;
      enabled = true;
    }
    values[kept] = value;
    classes[kept++] = t;
  }
  list->set_count(kept);
}

bool same_values(work_list& list, const int32_t* input, uint32_t count) {
  return list.count() == count && std::equal(input, input + count, list.values());
}

bool run(unorm_operation operation, const int32_t* input, uint32_t count, unorm_result* result) {
  for (uint32_t i = 0; i < count; ++i) {
    if (input[i] < 0 || input[i] > largest_code_point) return false;
  }
  if (quick_check(operation, input, count)) {
    auto* items = static_cast<int32_t*>(
        callmem_allocate_func(count == 0 ? 1 : count, sizeof(int32_t), "UNKNOWN", 0));
    if (items == nullptr) return false;
    std::copy(input, input + count, items);
    *result = unorm_result{items, count, count};
    return true;
  }
  const bool compatibility = operation == unorm_operation::nfkc ||
                             operation == unorm_operation::compatibility_decompose;
  work_list list;
  if (!decompose_all(input, count, compatibility, &list)) return false;
  bool done = true;
  switch (operation) {
    case unorm_operation::canonical_decompose:
    case unorm_operation::compatibility_decompose:
      break;
    case unorm_operation::canonical_order:
      done = same_values(list, input, count) && canonical_order(&list);
      break;
    case unorm_operation::nfd:
      done = canonical_order(&list);
      break;
    case unorm_operation::canonical_compose:
      done = canonical_order(&list) && same_values(list, input, count);
      if (done) canonical_compose(&list);
      break;
    case unorm_operation::nfc:
    case unorm_operation::nfkc:
      done = canonical_order(&list);
      if (done) canonical_compose(&list);
      break;
  }
  // The limit applies to the result, not to the decomposition on the way to it.
  if (!done || list.count() > unorm_max_values) return false;
  list.release_into(result);
  return true;
}

}  // namespace

int32_t unorm_combining_class_of(int32_t code_point) {
  if (code_point < 0 || code_point > largest_code_point) return 0;
  return properties(code_point).combining_class;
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

int32_t unorm_is_normal(unorm_operation operation, const int32_t* input, uint32_t count) {
  return input != nullptr && quick_check(operation, input, count) ? 1 : 0;
}

void unorm_quick_check_enable(int32_t on) { quick_check_on = on != 0; }
