// The unit table up to the slide document model, with strings and an error record per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdlelem/ksdlelem.h"
#include "support/units_fixture.h"

inline std::string ascii_of(ustring s) {
  const int32_t n = ustring_length(s);
  if (n <= 0) return {};
  std::u32string text(static_cast<size_t>(n), U'\0');
  buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
  uint32_t count = 0;
  ustring_save_to_buffer(s, &buffer, &count);
  return std::string(text.begin(), text.end());
}

class Elements : public UnitsUpTo<unit_index_ksdlelem> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_ksdlelem>::SetUp();
    error_ = ksdlerr_object_create();
    ASSERT_NE(error_, 0u);
  }
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    ksdlerr_object_destroy(error_);
    UnitsUpTo<unit_index_ksdlelem>::TearDown();
  }
  // A string the fixture destroys at the end of the test.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    if (*ascii != '\0') ustring_from_string(s, ascii, 0);
    strings_.push_back(s);
    return s;
  }
  int32_t error_code() {
    int32_t code = 0;
    ksdlerr_get_error_info(error_, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                           0, 0, 0, nullptr, nullptr, nullptr);
    return code;
  }
  int32_t error_raised() { return ksdlerr_error_raised(error_); }

  ksdlerr error_ = 0;

 private:
  std::vector<ustring> strings_;
};
