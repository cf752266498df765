// Inside the address-syntax unit: the rules over arrays of code points, which the list checks and
// the object parses share, so that a parse reads each list once.
#pragma once

#include <cstdint>

// A growable array of code points on the library heap; small arrays live inside it.
class manikap_code_points {
 public:
  manikap_code_points() = default;
  manikap_code_points(const manikap_code_points&) = delete;
  manikap_code_points& operator=(const manikap_code_points&) = delete;
  ~manikap_code_points();

  const int32_t* data() const { return items_; }
  uint32_t size() const { return count_; }
  void clear() { count_ = 0; }
  bool push(int32_t value);
  // Appends count values.
  bool append(const int32_t* values, uint32_t count);
  // Replaces the content with the items of a live list; false when it cannot be read or stored.
  bool read(uint32_t list);
  // Empties a live list and appends every value; false when that fails.
  bool write(uint32_t list) const;
  bool equals(const manikap_code_points& other) const;

 private:
  bool reserve(uint32_t count);
  static constexpr uint32_t inline_capacity = 64;
  int32_t inline_items_[inline_capacity] = {};
  int32_t* items_ = inline_items_;
  uint32_t count_ = 0;
  uint32_t capacity_ = inline_capacity;
};

// A check's verdict: the state (1 passes) and the offending position.
struct manikap_verdict {
  int32_t state;
  int32_t index;
};

manikap_verdict manikap_rule_character_set(const int32_t* values, uint32_t count);
// The NFKC form is computed from the list that holds the values. Returns false (with the reason)
// when it cannot be computed.
bool manikap_rule_nfkc_marks_joiners(uint32_t list, const int32_t* values, uint32_t count,
                                     manikap_verdict* verdict, int32_t* reason);
manikap_verdict manikap_rule_eligibility(const int32_t* values, uint32_t count);
manikap_verdict manikap_rule_direction(const int32_t* values, uint32_t count, bool skip_end_rule,
                                       int32_t* direction);
manikap_verdict manikap_rule_ltr(const int32_t* values, uint32_t count, bool skip_end_rule);
manikap_verdict manikap_rule_rtl(const int32_t* values, uint32_t count, bool skip_end_rule);
manikap_verdict manikap_rule_first_character(const int32_t* values, uint32_t count,
                                             bool is_network_name);
manikap_verdict manikap_rule_connectors(const int32_t* values, uint32_t count);
// 1 passes, 70 refuses (empty or longer than 28).
int32_t manikap_rule_length(uint32_t count);
// The normalised form of the values (two passes that must agree); false with the reason 1 or 2.
bool manikap_normalize_values(manikap_code_points* output, const int32_t* values, uint32_t count,
                              int32_t* reason);

// The table self-check of the takeoff: true when every table of the set in force matches its digest.
bool manikap_tables_match();
