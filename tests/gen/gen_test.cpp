/*
 * Checks the unit's landing and take-off, and the two calls that fill and clear a record of twelve
 * function pointers. Small stubs stand in for a task type's operations, and full_record hands them
 * out as a complete source record. The tests copy that record, call through the copy, clear it and
 * copy again. They also check that a refused copy leaves the destination as it was.
 */
#include "gen/gen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t create() { return 7; }
int32_t handle_op(uint32_t) { return 1; }
int32_t pointer_op(uint32_t, void*) { return 1; }
int32_t zone(uint32_t, int32_t* more) {
  *more = 0;
  return 1;
}

uint32_t other_create() { return 9; }

gen_interface_functions full_record() {
  return {&create,     &handle_op, &handle_op,  &handle_op,  &pointer_op, &handle_op,
          &zone,       &pointer_op, &handle_op, &pointer_op, &pointer_op, &handle_op};
}

TEST(Gen, LifeCycle) {
  EXPECT_EQ(gen_unit_landing(), 0);
  EXPECT_EQ(gen_unit_takeoff(), 1);
  // A second take-off is refused and not counted: the single landing below is enough to end
  // cruising.
  EXPECT_EQ(gen_unit_takeoff(), 0);
  EXPECT_EQ(gen_unit_is_cruising(), 1);
  EXPECT_EQ(gen_unit_landing(), 1);
  EXPECT_EQ(gen_unit_is_cruising(), 0);
}

TEST(Gen, InitializeFinalizeAndInitializeAgain) {
  const gen_interface_functions source = full_record();
  gen_interface_functions record{};
  ASSERT_EQ(gen_initialize_interface(&record, &source), 1);
  EXPECT_EQ(std::memcmp(&record, &source, sizeof(record)), 0);
  EXPECT_EQ(record.object_create(), 7u);

  ASSERT_EQ(gen_finalize_interface(&record), 1);
  const gen_interface_functions empty{};
  EXPECT_EQ(std::memcmp(&record, &empty, sizeof(record)), 0);

  ASSERT_EQ(gen_initialize_interface(&record, &source), 1);
  // Starts at 1 so that the 0 read afterwards can only come from the stub reached through the
  // copied pointer.
  int32_t more = 1;
  EXPECT_EQ(record.zone(record.object_create(), &more), 1);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(record.stop(7), 1);
}

TEST(Gen, AMissingEntryLeavesTheDestinationUntouched) {
  // Each of the twelve entries in turn is missing from the source.
  constexpr size_t entries = sizeof(gen_interface_functions) / sizeof(void (*)());
  // The loop blanks entries by byte offset, which works only while the record is nothing but
  // pointers of one size. A new entry stops the build here.
  static_assert(entries == 12);
  for (size_t missing = 0; missing < entries; ++missing) {
    gen_interface_functions source = full_record();
    void (*blank)() = nullptr;
    std::memcpy(reinterpret_cast<unsigned char*>(&source) + missing * sizeof(blank), &blank,
                sizeof(blank));
    gen_interface_functions destination = full_record();
    // Makes the destination differ from the source, so even a copy that stopped after the first
    // entry would show in the comparison.
    destination.object_create = &other_create;
    const gen_interface_functions before = destination;
    EXPECT_EQ(gen_initialize_interface(&destination, &source), 0) << "entry " << missing;
    EXPECT_EQ(std::memcmp(&destination, &before, sizeof(before)), 0) << "entry " << missing;
  }
}

TEST(Gen, NullRecordsAreRefused) {
  const gen_interface_functions source = full_record();
  gen_interface_functions destination{};
  EXPECT_EQ(gen_initialize_interface(nullptr, &source), 0);
  EXPECT_EQ(gen_initialize_interface(&destination, nullptr), 0);
  EXPECT_EQ(destination.object_create, nullptr);
  EXPECT_EQ(gen_finalize_interface(nullptr), 0);
}

}  // namespace
