#include "knslerr/knslerr.h"

#include <gtest/gtest.h>

#include <string>

#include "support/allocation_failure.h"

namespace {

class ErrorRecords : public UnitsUpTo<unit_index_knslerr> {
 protected:
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    UnitsUpTo<unit_index_knslerr>::TearDown();
  }
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    if (*ascii != '\0') ustring_from_string(s, ascii, 0);
    strings_.push_back(s);
    return s;
  }

 private:
  std::vector<ustring> strings_;
};

std::string ascii_of(ustring s) {
  std::u32string text(static_cast<size_t>(ustring_length(s)), U'\0');
  buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
  uint32_t count = 0;
  if (!text.empty()) ustring_save_to_buffer(s, &buffer, &count);
  return std::string(text.begin(), text.end());
}

// Every field of a record as text, the seven strings read through get_error_info.
std::string fields_of(knslerr record) {
  int32_t numbers[9] = {};
  ustring strings[7];
  for (ustring& s : strings) s = ustring_object_create();
  const int32_t got = knslerr_get_error_info(
      record, &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4], &numbers[5],
      strings[0], strings[1], strings[2], strings[3], strings[4], strings[5], strings[6],
      &numbers[6], &numbers[7], &numbers[8]);
  std::string out = std::to_string(got) + ":";
  for (int32_t n : numbers) out += std::to_string(n) + ",";
  for (ustring s : strings) {
    out += ascii_of(s) + ",";
    ustring_object_destroy(s);
  }
  return out;
}

TEST_F(ErrorRecords, ANewRecordIsReset) {
  const knslerr record = knslerr_object_create();
  ASSERT_NE(record, 0u);
  EXPECT_EQ(fields_of(record), "1:0,300000,0,0,0,0,0,0,0,,,,,,,,");
  EXPECT_EQ(knslerr_error_raised(record), 0);
  EXPECT_EQ(knslerr_object_destroy(record), 1);
  EXPECT_EQ(knslerr_object_is(record), 0);
}

TEST_F(ErrorRecords, TheFirstRaisedErrorWins) {
  const knslerr record = knslerr_object_create();
  const int32_t start[2] = {3, 7};
  const int32_t end[2] = {3, 12};
  ASSERT_EQ(knslerr_set_error_code(record, 117), 1);
  ASSERT_EQ(knslerr_set_error_pos(record, start, end), 1);
  ASSERT_EQ(knslerr_set_error_attribute(record, text("online"), text("maybe")), 1);
  ASSERT_EQ(knslerr_set_error_relative_attribute(record, text("countries"), text("9")), 1);
  ASSERT_EQ(knslerr_set_error_elem_name_str(record, "kestrin-knsl"), 1);
  ASSERT_EQ(knslerr_set_error_relative_elem_name(record, text("record")), 1);
  ASSERT_EQ(knslerr_set_error_child_name_str(record, "age\tx"), 1);
  ASSERT_EQ(knslerr_set_error_child_count(record, 4, 3), 1);
  ASSERT_EQ(knslerr_set_error_index(record, 2), 1);
  ASSERT_EQ(knslerr_raise_error(record), 1);
  const std::string raised =
      "1:1,117,3,7,3,12,4,3,2,online,maybe,countries,9,kestrin-knsl,record,age\tx,";
  EXPECT_EQ(fields_of(record), raised);

  // A second raise and every setter are refused and change nothing.
  EXPECT_EQ(knslerr_raise_error(record), 0);
  EXPECT_EQ(knslerr_set_error_code(record, 101), 0);
  EXPECT_EQ(knslerr_set_error_pos(record, end, nullptr), 0);
  EXPECT_EQ(knslerr_set_error_attribute(record, text("x"), text("y")), 0);
  EXPECT_EQ(knslerr_set_error_elem_name(record, text("x")), 0);
  EXPECT_EQ(knslerr_set_error_child_name_str(record, "x"), 0);
  EXPECT_EQ(knslerr_set_error_index(record, 9), 0);
  EXPECT_EQ(fields_of(record), raised);

  // Cleared, the record takes setters again.
  EXPECT_EQ(knslerr_clear(record), 1);
  EXPECT_EQ(fields_of(record), "1:0,300000,0,0,0,0,0,0,0,,,,,,,,");
  EXPECT_EQ(knslerr_set_error_code(record, 101), 1);
  knslerr_object_destroy(record);
}

TEST_F(ErrorRecords, RefusedArgumentsChangeNothing) {
  const knslerr record = knslerr_object_create();
  const int32_t start[2] = {5, 6};
  EXPECT_EQ(knslerr_set_error_pos(record, nullptr, start), 0);
  EXPECT_EQ(knslerr_set_error_pos(record, start, nullptr), 1);  // the end stays 0
  EXPECT_EQ(knslerr_set_error_attribute(record, text("a"), 0), 0);
  EXPECT_EQ(knslerr_set_error_elem_name(record, 12345), 0);
  EXPECT_EQ(knslerr_set_error_elem_name_str(record, nullptr), 0);
  EXPECT_EQ(knslerr_set_error_elem_name_str(record, "caf\xc3\xa9"), 0);  // bytes above 0x7F
  EXPECT_EQ(knslerr_set_error_code(0, 1), 0);
  EXPECT_EQ(fields_of(record), "1:0,300000,5,6,0,0,0,0,0,,,,,,,,");
  // Every out-pointer null and every handle 0: nothing is copied, and that succeeds.
  EXPECT_EQ(knslerr_get_error_info(record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                   0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(knslerr_get_error_info(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                                   0, 0, 0, 0, nullptr, nullptr, nullptr),
            0);
  knslerr_object_destroy(record);
}

TEST_F(ErrorRecords, FailedAllocationsLeaveTheRecordAsItWas) {
  const ustring name = text("an attribute name long enough to need its own array of code points");
  const ustring value = text("value");
  const auto make = [] { return knslerr_object_create(); };
  const auto destroy = [](uint32_t record) { knslerr_object_destroy(record); };
  const allocation_failure_case cases[] = {
      {"object_create", [] { return 0u; },
       [](uint32_t) {
         const knslerr record = knslerr_object_create();
         knslerr_object_destroy(record);
         return record != 0;
       },
       [](uint32_t) { return std::string(); }, [](uint32_t) {}},
      {"set_error_attribute", make,
       [&](uint32_t record) { return knslerr_set_error_attribute(record, name, value) == 1; },
       fields_of, destroy},
      {"set_error_child_name_str", make,
       [](uint32_t record) { return knslerr_set_error_child_name_str(record, "child") == 1; },
       fields_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
}

}  // namespace
