/*
 * Exercises a bounded decimal parser and a fixed-capacity set of key and value strings. The parser
 * is driven from a table; the set is taken through create, fill, clear and destroy. The last test
 * repeats creation while allocations fail, so that a null result must coincide with a failure.
 */
#include "ucsrtoolbox/ucsrtoolbox.h"

#include "ucsrva/ucsr_fixture.h"

namespace {

using Toolbox = UcsrTest<unit_index_ucsrtoolbox>;

TEST_F(Toolbox, IsNumericTable) {
  struct row {
    const char* text;
    uint32_t min;
    uint32_t max;
    int32_t signed_flag;
    int32_t ok;
    int32_t value;
  };
  // The text's length must lie within min and max: "655350" has 6 characters against 5. A maximum
  // of 10 is accepted, while 11 is refused even for "12".
  const row rows[] = {
      {"65535", 1, 5, 0, 1, 65535},      {"655350", 1, 5, 0, 0, 0},
      {"065535", 1, 6, 0, 0, 0},         {"007", 1, 5, 0, 0, 0},
      {"0", 1, 5, 0, 1, 0},              {"0", 2, 5, 0, 0, 0},
      {"-0", 1, 5, 1, 1, 0},             {"-12", 1, 5, 1, 1, -12},
      {"-12", 1, 5, 0, 0, 0},            {"2147483647", 1, 10, 0, 1, 2147483647},
      {"2147483648", 1, 10, 0, 0, 0},    {"-2147483648", 1, 10, 1, 0, 0},
      {"", 0, 5, 0, 1, 0},               {"", 1, 5, 0, 0, 0},
      {"12a", 1, 5, 0, 0, 0},            {" 12", 1, 5, 0, 0, 0},
      {"12", 3, 5, 0, 0, 0},             {"12", 1, 11, 0, 0, 0},
      {"12", 3, 2, 0, 0, 0},             {"-", 0, 5, 1, 0, 0},
  };
  for (const row& r : rows) {
    // 77 marks the output, so a refused text must leave it unchanged.
    int32_t value = 77;
    EXPECT_EQ(ucsrtoolbox_is_numeric(make(r.text), r.min, r.max, r.signed_flag, &value), r.ok)
        << r.text << " " << r.min << ".." << r.max;
    EXPECT_EQ(value, r.ok == 1 ? r.value : 77) << r.text;
  }
  EXPECT_EQ(ucsrtoolbox_is_numeric(make("1"), 1, 5, 0, nullptr), 0);
  int32_t value = 0;
  EXPECT_EQ(ucsrtoolbox_is_numeric(0, 0, 5, 0, &value), 0);
}

TEST_F(Toolbox, FieldSetLifeCycle) {
  EXPECT_EQ(ucsrtoolbox_fieldset_create(17), nullptr);
  // Capacity 0 gives a real set, which must still be destroyed; 16 is accepted and 17 refused.
  ucsrtoolbox_fieldset* empty = ucsrtoolbox_fieldset_create(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->capacity, 0u);
  ucsrtoolbox_fieldset_destroy(empty);
  ucsrtoolbox_fieldset* set = ucsrtoolbox_fieldset_create(16);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->capacity, 16u);
  EXPECT_EQ(set->filled, 0u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(ustring_is_empty(set->items[i].key), 1);
    EXPECT_EQ(ustring_is_empty(set->items[i].value), 1);
  }
  set->filled = 1;
  UcsrTest::set(set->items[0].key, "folder");
  EXPECT_EQ(ucsrtoolbox_fieldset_clear(set), 1);
  EXPECT_EQ(set->filled, 0u);
  EXPECT_EQ(ustring_is_empty(set->items[0].key), 1);
  ucsrtoolbox_fieldset_destroy(set);
  ucsrtoolbox_fieldset_destroy(nullptr);
}

TEST_F(Toolbox, FieldSetCreationGivesBackEverythingWhenMemoryRunsOut) {
  for (uint32_t n = 0; n < 40; ++n) {
    callmem_fail_allocations(n, 0);
    ucsrtoolbox_fieldset* set = ucsrtoolbox_fieldset_create(16);
    const bool failed = callmem_failed_allocations() != 0;
    // The failure count is read first, then failures are disarmed so that the checks and the
    // destroy run normally.
    callmem_fail_allocations_disarm();
    EXPECT_EQ(set == nullptr, failed) << n;
    ucsrtoolbox_fieldset_destroy(set);
    if (!failed) break;
  }
}

}  // namespace
