// The address-syntax rules over arrays of code points, the normalisation, and the list checks of
// the unit's interface, which read their list once and run the rules over the array.
#include <algorithm>
#include <iterator>

#include "callmem/callmem.h"
#include "manikap/manikap-rules.h"
#include "manikap/manikap-tables.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "unorm/unorm.h"

// ---- Code-point arrays ---------------------------------------------------------------------------

manikap_code_points::~manikap_code_points() {
  // The inline array is part of the object; only a block from the heap is given back.
  if (items_ != inline_items_) callmem_deallocate_func(items_, "UNKNOWN", nullptr);
}

// Grows at least twofold, so that repeated pushes seldom reallocate: the 65th push asks for
// max(65, 128) = 128 places, while a request for 300 from the inline 64 gets exactly 300. The old
// block is freed only after the copy, and a failed allocation leaves content and capacity as they
// were. Growth invalidates pointers taken from data().
bool manikap_code_points::reserve(uint32_t count) {
  if (count <= capacity_) return true;
  const uint32_t capacity = std::max(count, 2 * capacity_);
  auto* items = static_cast<int32_t*>(callmem_allocate_func(capacity, sizeof(int32_t), "UNKNOWN", 0));
  if (items == nullptr) return false;
  std::copy(items_, items_ + count_, items);
  if (items_ != inline_items_) callmem_deallocate_func(items_, "UNKNOWN", nullptr);
  items_ = items;
  capacity_ = capacity;
  return true;
}

bool manikap_code_points::push(int32_t value) {
  if (!reserve(count_ + 1)) return false;
  items_[count_++] = value;
  return true;
}

// The values must not lie in this same array: growing could free them before they are copied.
bool manikap_code_points::append(const int32_t* values, uint32_t count) {
  if (!reserve(count_ + count)) return false;
  std::copy(values, values + count, items_ + count_);
  count_ += count;
  return true;
}

// The count stays 0 until the last item has arrived, so a failed read leaves an empty array and
// never a partial one. It also means that growing here copies no old values. A negative count is
// taken as an unreadable list.
bool manikap_code_points::read(uint32_t list) {
  count_ = 0;
  const int32_t count = nlist_int32_get_count(list);
  if (count < 0 || !reserve(static_cast<uint32_t>(count))) return false;
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    if (nlist_int32_get_item(list, i, &items_[i]) != 1) return false;
  }
  count_ = static_cast<uint32_t>(count);
  return true;
}

// When an add fails, the list is emptied again so that the caller does not find half of the values
// in it.
bool manikap_code_points::write(uint32_t list) const {
  if (nlist_int32_clear(list) != 1) return false;
  for (uint32_t i = 0; i < count_; ++i) {
    if (nlist_int32_add(list, items_[i]) < 0) {
      nlist_int32_clear(list);
      return false;
    }
  }
  return true;
}

bool manikap_code_points::equals(const manikap_code_points& other) const {
  return count_ == other.count_ && std::equal(items_, items_ + count_, other.items_);
}

namespace {

// ---- Table lookups (bisection over rows sorted by first code point) -------------------------------

template <typename Row, size_t N>
const Row* find_row(const Row (&table)[N], int32_t value) {
  // The search finds the first row that starts after the value, so the row before it is the only
  // candidate. With rows 10-20 and 30-40, the value 25 leads to 10-20 and fails on its last, while
  // 20 itself matches. This needs rows that are sorted and do not overlap. A negative value
  // becomes a huge unsigned one, beyond the Unicode range.
  const auto code_point = static_cast<uint32_t>(value);
  const Row* after = std::upper_bound(std::begin(table), std::end(table), code_point,
                                      [](uint32_t cp, const Row& row) { return cp < row.first; });
  if (after == std::begin(table)) return nullptr;
  const Row* row = after - 1;
  return code_point <= row->last ? row : nullptr;
}

bool in_character_set(int32_t cp) { return find_row(manikap_character_set_table, cp) != nullptr; }
bool is_combining_mark(int32_t cp) { return find_row(manikap_combining_marks_table, cp) != nullptr; }
bool is_decimal_digit(int32_t cp) { return find_row(manikap_decimal_digits_table, cp) != nullptr; }

// A code point without a row and one whose row holds another value than 1 are both refused.
bool is_eligible(int32_t cp) {
  const manikap_value_row* row = find_row(manikap_eligibility_table, cp);
  return row != nullptr && row->value == 1;
}

// A code point without a row counts as L, so a row lost from the table would turn its characters
// into left-to-right letters instead of causing an error.
uint32_t bidi_class(int32_t cp) {
  const manikap_value_row* row = find_row(manikap_bidi_classes_table, cp);
  return row != nullptr ? row->value : manikap_bidi_l;
}

// Without a row the type is U, non-joining, which ends the search for a zero-width non-joiner's
// neighbours and fails it.
uint32_t joining_type(int32_t cp) {
  const manikap_value_row* row = find_row(manikap_joining_types_table, cp);
  return row != nullptr ? row->value : manikap_joining_u;
}

// These rows stand for single code points, not ranges, so the search must land exactly on the
// value. Null means that the character folds to itself.
const manikap_folding_row* folding_row(int32_t cp) {
  const auto* end = std::end(manikap_case_folding_table);
  const auto* row = std::lower_bound(std::begin(manikap_case_folding_table), end, cp,
                                     [](const manikap_folding_row& r, int32_t v) { return r.code_point < v; });
  return row != end && row->code_point == cp ? row : nullptr;
}

// Zero-width non-joiner and zero-width joiner: invisible characters, accepted only where the text
// around them gives them an effect.
constexpr int32_t zwnj = 0x200C;
constexpr int32_t zwj = 0x200D;
// The canonical combining class that Unicode gives to viramas, the signs that suppress a
// consonant's vowel in Indic scripts.
constexpr int32_t virama_class = 9;
constexpr uint32_t max_successive_marks = 30;

// Hyphen-minus, middle dot, Tibetan tsheg and katakana middle dot.
bool is_connector(int32_t cp) { return cp == 0x002D || cp == 0x00B7 || cp == 0x0F0B || cp == 0x30FB; }

// Greek lower numeral sign, Hebrew geresh and gershayim, and the two Arabic signs for Sindhi.
bool is_refused_network_start(int32_t cp) {
  return cp == 0x0375 || cp == 0x05F3 || cp == 0x05F4 || cp == 0x06FD || cp == 0x06FE;
}

// Reads the position before i, so callers must rule out i == 0 first.
bool after_virama(const int32_t* values, uint32_t i) {
  return unorm_get_combining_class(static_cast<uint32_t>(values[i - 1])) == virama_class;
}

// The joining context of U+200C at i: a left-joining letter before it and a right-joining letter
// after it, transparent letters skipped on both sides.
bool zwnj_context_holds(const int32_t* values, uint32_t count, uint32_t i) {
  uint32_t left = i;
  uint32_t type = manikap_joining_t;
  // The index moves inside the condition, so type ends as that of the first letter that is not
  // transparent, or stays T when the start is reached, which the next test refuses. For the types
  // D T [U+200C] T R, the left scan stops at D and the right one at R, and the context holds.
  while (left > 0 && (type = joining_type(values[--left])) == manikap_joining_t) {
  }
  if (type != manikap_joining_l && type != manikap_joining_d) return false;
  uint32_t right = i;
  type = manikap_joining_t;
  // Testing right + 1 keeps the increment inside the array. With nothing but transparent letters
  // after the joiner, type stays T and the context fails.
  while (right + 1 < count && (type = joining_type(values[++right])) == manikap_joining_t) {
  }
  return type == manikap_joining_r || type == manikap_joining_d;
}

// The index 0 is only a filler here; it names a position only when the state is not a pass.
constexpr manikap_verdict pass{manikap_state_pass, 0};

manikap_verdict at(int32_t state, uint32_t index) { return {state, static_cast<int32_t>(index)}; }

// The end rule: from the last position down to 1, NSM passed over; the first other class decides.
template <typename Accept>
manikap_verdict end_rule(const int32_t* values, uint32_t count, int32_t state, Accept accept) {
  // The comparison uses i before the decrement: a count of 4 visits 3, 2 and 1, and a count of 0
  // or 1 visits nothing. Position 0 is left out, so a name whose later characters are all NSM
  // passes.
  for (uint32_t i = count; i-- > 1;) {
    const uint32_t value = bidi_class(values[i]);
    if (value == manikap_bidi_nsm) continue;
    return accept(value) ? pass : at(state, i);
  }
  return pass;
}

// One pass of normalisation: NFD, case folding, NFC. The two lists are scratch lists of the caller.
bool normalize_pass(manikap_code_points* output, const int32_t* values, uint32_t count,
                    uint32_t scratch_in, uint32_t scratch_out) {
  // The output is emptied before the values are read, so they must not come from the output
  // itself.
  output->clear();
  if (count == 0) return true;
  // ASCII is its own NFD and NFC: only the case folding applies, without the lists' round trips.
  if (std::all_of(values, values + count, [](int32_t cp) { return cp >= 0 && cp < 0x80; })) {
    for (uint32_t i = 0; i < count; ++i) {
      // Only the first code point of the folding is taken, which relies on an ASCII character
      // folding to exactly one.
      const manikap_folding_row* row = folding_row(values[i]);
      if (!output->push(row != nullptr ? row->first : values[i])) return false;
    }
    return true;
  }
  manikap_code_points step;
  // The step array first carries the input into the scratch list and then receives the NFD form.
  // The output list is cleared before each use because it may still hold the result of an earlier
  // step or pass.
  if (!step.append(values, count) || !step.write(scratch_in) || nlist_int32_clear(scratch_out) != 1 ||
      unorm_normalize_nfd(scratch_out, scratch_in) != 1 || !step.read(scratch_out)) {
    return false;
  }
  manikap_code_points folded;
  for (uint32_t i = 0; i < step.size(); ++i) {
    const int32_t cp = step.data()[i];
    const manikap_folding_row* row = folding_row(cp);
    bool stored = true;
    if (row == nullptr) {
      stored = folded.push(cp);
    } else {
      // In a folding row -1 marks an unused place. A row with both places unused removes the
      // character, whereas a missing row keeps it. An earlier failed push is carried through the
      // second one so that it is not lost.
      if (row->first != -1) stored = folded.push(row->first);
      if (row->second != -1) stored = stored && folded.push(row->second);
    }
    if (!stored) return false;
  }
  if (folded.size() == 0) return true;  // only joiners
  return folded.write(scratch_in) && nlist_int32_clear(scratch_out) == 1 &&
         unorm_normalize_nfc(scratch_out, scratch_in) == 1 && output->read(scratch_out);
}

// Two scratch lists for the duration of one normalisation.
class scratch_lists {
 public:
  // A handle of 0 means that the list could not be created, so ok() must be asked before either is
  // used. The destructor gives back whichever one exists, and copying is barred because two owners
  // would destroy the same lists.
  scratch_lists() : a_(nlist_int32_object_create()), b_(nlist_int32_object_create()) {}
  scratch_lists(const scratch_lists&) = delete;
  scratch_lists& operator=(const scratch_lists&) = delete;
  ~scratch_lists() {
    if (a_ != 0) nlist_int32_object_destroy(a_);
    if (b_ != 0) nlist_int32_object_destroy(b_);
  }
  bool ok() const { return a_ != 0 && b_ != 0; }
  uint32_t a() const { return a_; }
  uint32_t b() const { return b_; }

 private:
  uint32_t a_;
  uint32_t b_;
};

}  // namespace

// ---- Rules over arrays ---------------------------------------------------------------------------

manikap_verdict manikap_rule_character_set(const int32_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!in_character_set(values[i])) return at(manikap_state_character_set, i);
  }
  return pass;
}

// The list and the array must hold the same values: the NFKC comparison uses the list, the later
// steps the array. The verdict starts as a pass, so after a return of false it means nothing and
// the return value must be looked at first.
bool manikap_rule_nfkc_marks_joiners(uint32_t list, const int32_t* values, uint32_t count,
                                     manikap_verdict* verdict, int32_t* reason) {
  *verdict = pass;
  if (count == 0) return true;
  // 1. NFKC form.
  const uint32_t nfkc = nlist_int32_object_create();
  if (nfkc == 0) {
    *reason = manikap_reason_memory;
    return false;
  }
  const int32_t normalized = unorm_normalize_nfkc(nfkc, list);
  int32_t difference = 0;
  // The comparison runs only on a form that was computed. The temporary list is destroyed before
  // the results are examined, so none of the returns below has to release it.
  const int32_t differs = normalized == 1 ? nlist_int32_get_first_difference(list, nfkc, &difference) : 0;
  nlist_int32_object_destroy(nfkc);
  if (normalized != 1) {
    *reason = manikap_reason_memory;
    return false;
  }
  if (differs == 1) {
    *verdict = {manikap_state_not_nfkc, difference};
    return true;
  }
  // 2. Runs of combining marks.
  uint32_t run = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Thirty marks in a row pass and the 31st is reported: with a letter at 0 and marks from 1 on,
    // the verdict names index 31. Any other character starts the count afresh.
    run = is_combining_mark(values[i]) ? run + 1 : 0;
    if (run > max_successive_marks) {
      *verdict = at(manikap_state_too_many_marks, i);
      return true;
    }
  }
  // 3. Joiners: the first one that fails its rule decides.
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i] == zwnj) {
      // The test for 0 must come first, since after_virama reads the position before. The
      // non-joiner has two ways to be accepted, the joining context or a virama before it; the
      // joiner below has only the virama.
      if (i == 0 || (!zwnj_context_holds(values, count, i) && !after_virama(values, i))) {
        *verdict = at(manikap_state_zwnj, i);
        return true;
      }
    } else if (values[i] == zwj) {
      if (i == 0 || !after_virama(values, i)) {
        *verdict = at(manikap_state_zwj, i);
        return true;
      }
    }
  }
  return true;
}

manikap_verdict manikap_rule_eligibility(const int32_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!is_eligible(values[i])) return at(manikap_state_not_eligible, i);
  }
  return pass;
}

// Right-to-left letters and Arabic numbers are refused wherever they stand, before the end is
// looked at, so such a character is reported even when the end is bad too.
manikap_verdict manikap_rule_ltr(const int32_t* values, uint32_t count, bool skip_end_rule) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = bidi_class(values[i]);
    if (value == manikap_bidi_r || value == manikap_bidi_al || value == manikap_bidi_an) {
      return at(manikap_state_ltr_has_rtl, i);
    }
  }
  if (skip_end_rule) return pass;
  // Classes L EN NSM pass, because the mark is skipped and EN is accepted; L ES is refused at
  // index 1.
  return end_rule(values, count, manikap_state_ltr_bad_end,
                  [](uint32_t value) { return value == manikap_bidi_l || value == manikap_bidi_en; });
}

manikap_verdict manikap_rule_rtl(const int32_t* values, uint32_t count, bool skip_end_rule) {
  for (uint32_t i = 0; i < count; ++i) {
    if (bidi_class(values[i]) == manikap_bidi_l) return at(manikap_state_rtl_has_ltr, i);
  }
  if (skip_end_rule) return pass;
  // Numbers may end the name as well as letters: AL EN NSM passes, while R CS is refused at index
  // 1.
  return end_rule(values, count, manikap_state_rtl_bad_end, [](uint32_t value) {
    return value == manikap_bidi_r || value == manikap_bidi_al || value == manikap_bidi_en ||
           value == manikap_bidi_an;
  });
}

manikap_verdict manikap_rule_direction(const int32_t* values, uint32_t count, bool skip_end_rule,
                                       int32_t* direction) {
  // The first character picks the rule set. An empty array gets class 0, the undefined one, and so
  // is refused at index 0 like a name that starts with a digit or a sign.
  const uint32_t first = count > 0 ? bidi_class(values[0]) : 0;
  manikap_verdict verdict;
  int32_t found;
  if (first == manikap_bidi_l) {
    verdict = manikap_rule_ltr(values, count, skip_end_rule);
    found = manikap_direction_ltr;
  } else if (first == manikap_bidi_r || first == manikap_bidi_al) {
    verdict = manikap_rule_rtl(values, count, skip_end_rule);
    found = manikap_direction_rtl;
  } else {
    return at(manikap_state_no_strong_first, 0);
  }
  // The direction is stored only on a pass; otherwise the caller's variable keeps its old value.
  if (verdict.state == manikap_state_pass) *direction = found;
  return verdict;
}

manikap_verdict manikap_rule_first_character(const int32_t* values, uint32_t count,
                                             bool is_network_name) {
  // An empty name passes here, as refusing it is left to the length rule. The mark test holds for
  // every name, the other two only for network names.
  if (count == 0) return pass;
  if (is_combining_mark(values[0])) return at(manikap_state_first_mark, 0);
  if (is_network_name && is_decimal_digit(values[0])) return at(manikap_state_first_digit, 0);
  if (is_network_name && is_refused_network_start(values[0])) return at(manikap_state_first_refused, 0);
  return pass;
}

// The ends are tested before the pairs, which decides what is reported: "a--" fails as a connector
// at the end, at index 2, while "a--b" fails as a doubled one, also at index 2, the second of the
// pair.
manikap_verdict manikap_rule_connectors(const int32_t* values, uint32_t count) {
  if (count == 0) return pass;
  if (is_connector(values[0])) return at(manikap_state_connector_first, 0);
  if (is_connector(values[count - 1])) return at(manikap_state_connector_last, count - 1);
  for (uint32_t i = 1; i < count; ++i) {
    if (!is_connector(values[i - 1])) continue;
    if (is_connector(values[i])) return at(manikap_state_connector_doubled, i);
    if (is_combining_mark(values[i])) return at(manikap_state_connector_then_mark, i);
  }
  return pass;
}

int32_t manikap_rule_length(uint32_t count) {
  return count == 0 || count > static_cast<uint32_t>(manikap_max_name_length) ? manikap_state_length
                                                                                : manikap_state_pass;
}

bool manikap_normalize_values(manikap_code_points* output, const int32_t* values, uint32_t count,
                              int32_t* reason) {
  output->clear();
  scratch_lists scratch;
  manikap_code_points again;
  // The second pass takes the first one's result as its input. If it changes anything, the form is
  // not stable and is refused, because normalising an accepted name again must give the same name.
  // Every failure leaves the output empty.
  if (!scratch.ok() || !normalize_pass(output, values, count, scratch.a(), scratch.b()) ||
      !normalize_pass(&again, output->data(), output->size(), scratch.a(), scratch.b())) {
    output->clear();
    *reason = manikap_reason_memory;
    return false;
  }
  if (!again.equals(*output)) {
    output->clear();
    *reason = manikap_reason_unstable;
    return false;
  }
  return true;
}

// ---- The list checks of the interface ------------------------------------------------------------

namespace {

// Reads the list and runs a rule that needs nothing else; 0 when the list cannot be read.
template <typename Rule>
int32_t check_list(uint32_t list, int32_t* state, int32_t* index, Rule rule) {
  // A return of 1 says that the rule ran, not that the name passed; that is in the state. On 0
  // neither state nor index has been written.
  if (state == nullptr || index == nullptr) return 0;
  manikap_code_points values;
  if (!values.read(list)) return 0;
  const manikap_verdict verdict = rule(values.data(), values.size());
  *state = verdict.state;
  *index = verdict.index;
  return 1;
}

}  // namespace

int32_t manikap_check_character_set(uint32_t list, int32_t* state, int32_t* index) {
  return check_list(list, state, index, manikap_rule_character_set);
}

int32_t manikap_check_nfkc_marks_joiners(uint32_t list, int32_t* state, int32_t* index,
                                         int32_t* reason) {
  // Does not go through check_list because its rule also needs the list itself and can fail with a
  // reason of its own.
  if (state == nullptr || index == nullptr || reason == nullptr) return 0;
  manikap_code_points values;
  if (!values.read(list)) {
    *reason = manikap_reason_list;
    return 0;
  }
  manikap_verdict verdict;
  if (!manikap_rule_nfkc_marks_joiners(list, values.data(), values.size(), &verdict, reason)) return 0;
  *state = verdict.state;
  *index = verdict.index;
  return 1;
}

int32_t manikap_check_eligibility(uint32_t list, int32_t* state, int32_t* index) {
  return check_list(list, state, index, manikap_rule_eligibility);
}

int32_t manikap_check_direction(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                int32_t* index, manikap_name_direction* direction) {
  // Tested here because check_list knows nothing of this pointer, which the rule writes through on
  // a pass.
  if (direction == nullptr) return 0;
  return check_list(list, state, index, [&](const int32_t* values, uint32_t count) {
    return manikap_rule_direction(values, count, skip_end_rule != 0, direction);
  });
}

int32_t manikap_check_direction_ltr(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                    int32_t* index) {
  return check_list(list, state, index, [&](const int32_t* values, uint32_t count) {
    return manikap_rule_ltr(values, count, skip_end_rule != 0);
  });
}

int32_t manikap_check_direction_rtl(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                    int32_t* index) {
  return check_list(list, state, index, [&](const int32_t* values, uint32_t count) {
    return manikap_rule_rtl(values, count, skip_end_rule != 0);
  });
}

int32_t manikap_check_first_character(uint32_t list, int32_t is_network_name, int32_t* state,
                                      int32_t* index) {
  return check_list(list, state, index, [&](const int32_t* values, uint32_t count) {
    return manikap_rule_first_character(values, count, is_network_name != 0);
  });
}

int32_t manikap_check_connectors(uint32_t list, int32_t* state, int32_t* index) {
  return check_list(list, state, index, manikap_rule_connectors);
}

// The count alone decides the state, so the values are read only when a name is too long and the
// caller gave a list. That list is appended to, not cleared: a name of 30 adds its first 28 code
// points. The state is already stored when this copying fails and 0 is returned.
int32_t manikap_check_length(uint32_t list, int32_t* state, uint32_t offending) {
  if (state == nullptr) return 0;
  const int32_t count = nlist_int32_get_count(list);
  if (count < 0) return 0;
  *state = manikap_rule_length(static_cast<uint32_t>(count));
  if (count > manikap_max_name_length && offending != 0) {
    manikap_code_points values;
    if (!values.read(list)) return 0;
    for (int32_t i = 0; i < manikap_max_name_length; ++i) {
      if (nlist_int32_add(offending, values.data()[i]) < 0) return 0;
    }
  }
  return 1;
}

namespace {

// Runs a normalisation from list to list: the output must be live and empty.
template <typename Normalize>
int32_t normalize_list(uint32_t output, uint32_t input, int32_t* reason, Normalize normalize) {
  if (reason == nullptr) return 0;
  manikap_code_points values;
  // Requiring an empty output also keeps a non-empty list from being both input and output.
  if (nlist_int32_is_empty(output) != 1 || !values.read(input)) {
    *reason = manikap_reason_list;
    return 0;
  }
  manikap_code_points result;
  // The callback sets the reason itself when it fails. The result is built aside and written last,
  // so a failed normalisation leaves the output list empty.
  if (!normalize(&result, values)) return 0;
  if (!result.write(output)) {
    *reason = manikap_reason_memory;
    return 0;
  }
  return 1;
}

}  // namespace

// A single pass without the stability test, so it also returns a result that a further pass would
// change, where manikap_normalize refuses.
int32_t manikap_normalize_once(uint32_t output, uint32_t input, int32_t* reason) {
  return normalize_list(output, input, reason, [&](manikap_code_points* result, const manikap_code_points& values) {
    scratch_lists scratch;
    if (scratch.ok() && normalize_pass(result, values.data(), values.size(), scratch.a(), scratch.b())) {
      return true;
    }
    *reason = manikap_reason_memory;
    return false;
  });
}

int32_t manikap_normalize(uint32_t output, uint32_t input, int32_t* reason) {
  return normalize_list(output, input, reason, [&](manikap_code_points* result, const manikap_code_points& values) {
    // Both the memory and the unstable reason come from this call, through the caller's pointer.
    return manikap_normalize_values(result, values.data(), values.size(), reason);
  });
}
