// The cases both validation error units pass: the slide documents' (ksdlerr) and the lookup
// answers' (knslerr) units have the same functions over their own handles, so each unit's test
// program fills one `error_record_unit` with its functions, its "no error" code and sample texts of
// its own documents, and runs every case below over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/allocation_failure.h"
#include "support/units_fixture.h"
#include "ustring/ustring.h"

// Drives one record unit through a table of function pointers, so the same cases can check two
// units that share a shape but not their handles. A test program fills the table and calls the
// cases from a fixture derived from ErrorRecordCases. Each case makes its own records, changes
// them through the table and compares a text snapshot of all the fields with an expected line, so
// a field changed by mistake shows up as well as one that was not set. The snapshot also serves as
// the state that the allocation failure runs compare before and after a failed call.
struct error_record_unit {
  uint32_t (*object_create)();
  int32_t (*object_destroy)(uint32_t record);
  int32_t (*object_is)(uint32_t handle);
  int32_t (*clear)(uint32_t record);
  // The setters return 1 when the value is stored and 0 when it is refused. The cases expect a
  // refusal to leave all fields as they were.
  int32_t (*set_error_code)(uint32_t record, int32_t code);
  // The start is required, while a null end is accepted and leaves the end at 0,0. Both point to a
  // line followed by a column.
  int32_t (*set_error_pos)(uint32_t record, const int32_t* start, const int32_t* end);
  int32_t (*set_error_attribute)(uint32_t record, ustring name, ustring value);
  int32_t (*set_error_relative_attribute)(uint32_t record, ustring name, ustring value);
  int32_t (*set_error_elem_name)(uint32_t record, ustring name);
  // Takes plain ASCII instead of a string handle; null and bytes above 0x7F are expected to be
  // refused.
  int32_t (*set_error_elem_name_str)(uint32_t record, const char* name);
  int32_t (*set_error_relative_elem_name)(uint32_t record, ustring name);
  int32_t (*set_error_child_name_str)(uint32_t record, const char* name);
  int32_t (*set_error_child_count)(uint32_t record, int32_t count, int32_t limit);
  int32_t (*set_error_index)(uint32_t record, int32_t index);
  // Freezes the record: until clear, a second raise and further setters return 0, so the first
  // error is the one reported.
  int32_t (*raise_error)(uint32_t record);
  int32_t (*error_raised)(uint32_t record);
  // Copies the fields into the caller's variables and existing strings. A null pointer or a 0
  // handle skips that field and the call still returns 1; a 0 record returns 0.
  int32_t (*get_error_info)(uint32_t record, int32_t* raised, int32_t* code, int32_t* line_start,
                            int32_t* column_start, int32_t* line_end, int32_t* column_end,
                            ustring attribute_name, ustring attribute_value,
                            ustring relative_attribute_name, ustring relative_attribute_value,
                            ustring elem_name, ustring relative_elem_name, ustring child_name,
                            int32_t* child_count, int32_t* child_count_limit, int32_t* index);
  // The code a reset record holds.
  int32_t code_none;
  // Sample texts from the unit's own documents, in field order.
  const char* attribute_name;
  // The samples must be ASCII, because the snapshot narrows each code point to one char. Two equal
  // samples would hide a mix-up between their fields.
  const char* attribute_value;
  const char* relative_attribute_name;
  const char* relative_attribute_value;
  const char* elem_name;
  const char* relative_elem_name;
  const char* child_name;
};

inline std::string error_record_ascii_of(ustring s) {
  std::u32string text(static_cast<size_t>(ustring_length(s)), U'\0');
  buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
  uint32_t count = 0;
  // An empty string has nothing to copy, so the call is skipped and the result is empty.
  if (!text.empty()) ustring_save_to_buffer(s, &buffer, &count);
  return std::string(text.begin(), text.end());
}

// Every field of a record as text, the seven strings read through get_error_info.
inline std::string error_record_fields_of(const error_record_unit& unit, uint32_t record) {
  int32_t numbers[9] = {};
  // These strings must be destroyed again below: run_allocation_failure_case takes snapshots
  // between its two counts of heap blocks, and a string left over would count as a leak.
  ustring strings[7];
  for (ustring& s : strings) s = ustring_object_create();
  const int32_t got = unit.get_error_info(
      record, &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4], &numbers[5],
      strings[0], strings[1], strings[2], strings[3], strings[4], strings[5], strings[6],
      &numbers[6], &numbers[7], &numbers[8]);
  std::string out = std::to_string(got) + ":";
  // The numbers come out as raised, code, start, end, child count, limit and index, ahead of the
  // strings, although get_error_info takes the last three after the strings.
  for (int32_t n : numbers) out += std::to_string(n) + ",";
  for (ustring s : strings) {
    out += error_record_ascii_of(s) + ",";
    ustring_object_destroy(s);
  }
  return out;
}

// Starts the table up to the unit (Top) and holds the strings a case makes until tear-down.
template <unit_index Top>
class ErrorRecordCases : public UnitsUpTo<Top> {
 protected:
  void TearDown() override {
    // The strings go before the base tear-down, while the units that own them are still started.
    for (ustring s : strings_) ustring_object_destroy(s);
    UnitsUpTo<Top>::TearDown();
  }
  // The fixture keeps ownership of the returned handle, so a case can pass text(...) straight into
  // a call and must not destroy it.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    if (*ascii != '\0') ustring_from_string(s, ascii, 0);
    strings_.push_back(s);
    return s;
  }

  // A reset record's fields with the given start position.
  static std::string reset_fields(const error_record_unit& u, const char* start = "0,0") {
    // The leading 1 is get_error_info's result and the 0 after it the raised flag. After the start
    // come five zeros (end line and column, child count, limit, index) and then seven empty
    // strings, each leaving just its comma.
    return "1:0," + std::to_string(u.code_none) + "," + start + ",0,0,0,0,0,,,,,,,,";
  }

  void a_new_record_is_reset(const error_record_unit& u) {
    const uint32_t record = u.object_create();
    ASSERT_NE(record, 0u);
    EXPECT_EQ(error_record_fields_of(u, record), reset_fields(u));
    EXPECT_EQ(u.error_raised(record), 0);
    EXPECT_EQ(u.object_destroy(record), 1);
    // The destroyed handle must no longer be recognised as a record.
    EXPECT_EQ(u.object_is(record), 0);
  }

  void the_first_raised_error_wins(const error_record_unit& u) {
    const uint32_t record = u.object_create();
    const int32_t start[2] = {3, 7};
    const int32_t end[2] = {3, 12};
    ASSERT_EQ(u.set_error_code(record, 117), 1);
    ASSERT_EQ(u.set_error_pos(record, start, end), 1);
    ASSERT_EQ(u.set_error_attribute(record, text(u.attribute_name), text(u.attribute_value)), 1);
    ASSERT_EQ(u.set_error_relative_attribute(record, text(u.relative_attribute_name),
                                             text(u.relative_attribute_value)),
              1);
    ASSERT_EQ(u.set_error_elem_name_str(record, u.elem_name), 1);
    ASSERT_EQ(u.set_error_relative_elem_name(record, text(u.relative_elem_name)), 1);
    ASSERT_EQ(u.set_error_child_name_str(record, u.child_name), 1);
    ASSERT_EQ(u.set_error_child_count(record, 4, 3), 1);
    ASSERT_EQ(u.set_error_index(record, 2), 1);
    ASSERT_EQ(u.raise_error(record), 1);
    // Reads as result 1, raised 1, code 117, start 3,7, end 3,12, child count 4 over limit 3, and
    // index 2.
    const std::string raised = std::string("1:1,117,3,7,3,12,4,3,2,") + u.attribute_name + "," +
                               u.attribute_value + "," + u.relative_attribute_name + "," +
                               u.relative_attribute_value + "," + u.elem_name + "," +
                               u.relative_elem_name + "," + u.child_name + ",";
    EXPECT_EQ(error_record_fields_of(u, record), raised);

    // A second raise and every setter are refused and change nothing.
    EXPECT_EQ(u.raise_error(record), 0);
    EXPECT_EQ(u.set_error_code(record, 101), 0);
    // A null end is valid on an open record, so this refusal comes from the raised state alone.
    EXPECT_EQ(u.set_error_pos(record, end, nullptr), 0);
    EXPECT_EQ(u.set_error_attribute(record, text("x"), text("y")), 0);
    EXPECT_EQ(u.set_error_elem_name(record, text("x")), 0);
    EXPECT_EQ(u.set_error_child_name_str(record, "x"), 0);
    EXPECT_EQ(u.set_error_index(record, 9), 0);
    EXPECT_EQ(error_record_fields_of(u, record), raised);

    // Cleared, the record takes setters again.
    EXPECT_EQ(u.clear(record), 1);
    EXPECT_EQ(error_record_fields_of(u, record), reset_fields(u));
    // The same code was refused while the record was raised, so success here shows that clear
    // lifted the freeze.
    EXPECT_EQ(u.set_error_code(record, 101), 1);
    u.object_destroy(record);
  }

  void refused_arguments_change_nothing(const error_record_unit& u) {
    const uint32_t record = u.object_create();
    const int32_t start[2] = {5, 6};
    EXPECT_EQ(u.set_error_pos(record, nullptr, start), 0);
    EXPECT_EQ(u.set_error_pos(record, start, nullptr), 1);  // the end stays 0
    // The name is valid but the value handle is 0; the snapshot below shows that the name was not
    // stored on its own.
    EXPECT_EQ(u.set_error_attribute(record, text("a"), 0), 0);
    EXPECT_EQ(u.set_error_elem_name(record, 12345), 0);
    EXPECT_EQ(u.set_error_elem_name_str(record, nullptr), 0);
    EXPECT_EQ(u.set_error_elem_name_str(record, "caf\xc3\xa9"), 0);  // bytes above 0x7F
    EXPECT_EQ(u.set_error_code(0, 1), 0);
    // Only the accepted start position may differ from a reset record.
    EXPECT_EQ(error_record_fields_of(u, record), reset_fields(u, "5,6"));
    // Every out-pointer null and every handle 0: nothing is copied, and that succeeds.
    EXPECT_EQ(u.get_error_info(record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                               0, 0, 0, 0, 0, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(u.get_error_info(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                               0, 0, 0, 0, nullptr, nullptr, nullptr),
              0);
    u.object_destroy(record);
  }

  void failed_allocations_leave_the_record_as_it_was(const error_record_unit& u) {
    // Both strings are made before any run starts, so the armed failures hit only the setter's
    // allocations and the strings stay out of the block counts.
    const ustring name =
        text("an attribute name long enough to need its own array of code points");
    const ustring value = text("value");
    const auto make = [&u] { return u.object_create(); };
    const auto destroy = [&u](uint32_t record) { u.object_destroy(record); };
    const auto fields_of = [&u](uint32_t record) { return error_record_fields_of(u, record); };
    const allocation_failure_case cases[] = {
        {"object_create", [] { return 0u; },
         [&u](uint32_t) {
           // Creation has no target to prepare, so the operation makes and destroys its own
           // record, and the state is a constant empty text.
           const uint32_t record = u.object_create();
           u.object_destroy(record);
           return record != 0;
         },
         [](uint32_t) { return std::string(); }, [](uint32_t) {}},
        {"set_error_attribute", make,
         [&](uint32_t record) { return u.set_error_attribute(record, name, value) == 1; },
         fields_of, destroy},
        {"set_error_child_name_str", make,
         [&u](uint32_t record) { return u.set_error_child_name_str(record, "child") == 1; },
         fields_of, destroy},
    };
    for (const allocation_failure_case& c : cases) {
      // A count of 0 would mean that no failure was ever exercised. An operation with two
      // allocations runs three times, failing the first, then the second, then none, and returns
      // 2.
      EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
    }
  }

 private:
  std::vector<ustring> strings_;
};
