// A fixture for the tests of a unit whose objects are made by Create and given back by Destroy:
// it starts the table up to Top, makes the unit's objects and the strings a test asks for, and
// destroys them all at tear-down, before the heap is checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/units_fixture.h"
#include "ustring/ustring.h"

template <unit_index Top, uint32_t (*Create)(), int32_t (*Destroy)(uint32_t)>
class UnitsWithObjects : public UnitsUpTo<Top> {
 protected:
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    for (uint32_t o : objects_) Destroy(o);
    UnitsUpTo<Top>::TearDown();
  }
  ustring text(const std::string& value) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, value.c_str(), 0);
    strings_.push_back(s);
    return s;
  }
  uint32_t make() {
    const uint32_t o = Create();
    EXPECT_NE(o, 0u);
    objects_.push_back(o);
    return o;
  }
  static std::string ascii(ustring s) {
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }

 private:
  std::vector<ustring> strings_;
  std::vector<uint32_t> objects_;
};
