// Reading an element's collected free text as code points, and naming a character of it by its
// document line and column, for the parsers of pixel and path text.
#pragma once

#include <cstdint>

#include "ksdlelem/ksdlelem.h"

// The content's code points read in bulk: a short text (an attribute value) in the object itself,
// a longer one in one heap block released on every path.
class ksdlelem_content_points {
 public:
  ksdlelem_content_points() = default;
  ~ksdlelem_content_points();
  ksdlelem_content_points(const ksdlelem_content_points&) = delete;
  ksdlelem_content_points& operator=(const ksdlelem_content_points&) = delete;
  // 1, or 0 with 220092 (no room) or 220093 (the text could not be read) set in the error record.
  int32_t read(ustring content, ksdlerr error);
  int32_t size() const { return size_; }
  uint32_t operator[](int32_t i) const { return data_[i]; }
  const uint32_t* data() const { return data_; }

 private:
  static constexpr int32_t local_most = 32;
  uint32_t* data_ = nullptr;
  int32_t size_ = 0;
  uint32_t local_[local_most];
};

// Sets code and position (the same line and column as start and end) of the content's character
// at index (from 0); an index equal to the length names the place just after the last character.
// Not raised. Always returns 0.
int32_t ksdlelem_content_set_error(ksdlerr error, int32_t code, const ksdlelem_freetext* text,
                                   const ksdlelem_content_points& points, int32_t index);

// An integer attribute: empty or only white space 101, not a decimal integer 102, below min 115,
// above max 116. Code only (not raised).
int32_t ksdlelem_parse_integer(int32_t* output, ustring value, ksdlerr error, int32_t min,
                               int32_t max);

// The comma-separated parts of an attribute value, read in place: the value must stay unchanged
// while the parts are read.
class ksdlelem_value_parts {
 public:
  static constexpr int32_t most = 4;
  // Exactly count - 1 commas (102 otherwise, a dead string too).
  int32_t split(ustring value, int32_t count, ksdlerr error);
  // Part i as a number: empty or not a decimal integer 102, below min 115, above max 116.
  int32_t number(int32_t i, int32_t* output, int32_t min, int32_t max, ksdlerr error) const;

 private:
  const uint32_t* chars_ = nullptr;
  int32_t count_ = 0;
  int32_t begin_[most] = {};
  int32_t end_[most] = {};
};

// The index of the value among the names (compared exactly), or -1; the value is read in bulk.
int32_t ksdlelem_match_name(ustring value, const char* const* names, int32_t name_count);
// The same for code points [begin, end) of a text already read.
int32_t ksdlelem_match_points(const uint32_t* points, int32_t begin, int32_t end,
                              const char* const* names, int32_t name_count);
