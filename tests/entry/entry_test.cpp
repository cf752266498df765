// Data-entry field objects: the two kinds, their getters, copies, and the wiping of a concealed
// value.
#include "entry/entry.h"

#include <gtest/gtest.h>

#include <string>

#include "support/heap_hooks.h"
#include "support/objects_fixture.h"
#include "ustring/ustring-record.h"

namespace {

class Entry : public UnitsWithObjects<unit_index_entry, entry_object_create, entry_object_destroy> {};

// The preset is stored beside the value and never fills it: after initialising with "Ann" the
// value reads back empty.
TEST_F(Entry, TextEntryStartsEmptyWhateverItsPreset) {
  const uint32_t e = make();
  EXPECT_EQ(entry_is_initialized(e), 0);
  EXPECT_EQ(entry_get_common_data_key_ref(e), 0u);
  ASSERT_EQ(entry_init_text(e, text("name"), 8, text("Ann")), 1);
  EXPECT_EQ(entry_is_initialized(e), 1);
  int32_t kind = 0;
  int32_t maximum = 0;
  const ustring key = text("");
  const ustring preset = text("");
  // Starts as "x", so reading back empty proves that the getter overwrote it.
  const ustring value = text("x");
  ASSERT_EQ(entry_get_common_data(e, key, &kind), 1);
  EXPECT_EQ(ascii(key), "name");
  EXPECT_EQ(kind, entry_kind_text);
  ASSERT_EQ(entry_get_text_data(e, &maximum, preset, value), 1);
  EXPECT_EQ(maximum, 8);
  EXPECT_EQ(ascii(preset), "Ann");
  EXPECT_EQ(ascii(value), "");
  // The getter for concealed text refuses an entry of the plain text kind.
  EXPECT_EQ(entry_get_concealed_text_data(e, &maximum, value), 0);
  // The value takes what it is given, longer than the maximum too; the preset stays.
  ASSERT_EQ(entry_set_text_value(e, text("Bartholomew")), 1);
  EXPECT_EQ(ascii(entry_get_text_data_value_ref(e)), "Bartholomew");
  EXPECT_EQ(ascii(entry_get_text_data_preset_ref(e)), "Ann");
}

TEST_F(Entry, ArgumentsOutOfRangeAreRefused) {
  const uint32_t e = make();
  // A maximum of 0 and one of 257 are both refused, as are a key or preset handle of 0.
  EXPECT_EQ(entry_init_text(e, text("k"), 0, text("")), 0);
  EXPECT_EQ(entry_init_text(e, text("k"), 257, text("")), 0);
  EXPECT_EQ(entry_init_concealed_text(e, text("k"), 257), 0);
  EXPECT_EQ(entry_init_concealed_text(e, 0, 8), 0);
  EXPECT_EQ(entry_init_text(e, text("k"), 8, 0), 0);
  EXPECT_EQ(entry_set_text_value(e, text("v")), 0);  // not initialised
  // None of the refused calls above may leave the entry half initialised.
  EXPECT_EQ(entry_is_initialized(e), 0);
  EXPECT_EQ(entry_init_text(0, text("k"), 8, text("")), 0);
  EXPECT_EQ(entry_is_initialized(0), 0);
}

TEST_F(Entry, CopiesAreDeep) {
  const uint32_t source = make();
  const uint32_t target = make();
  ASSERT_EQ(entry_init_concealed_text(source, text("pin"), 4), 1);
  ASSERT_EQ(entry_set_text_value(source, text("1234")), 1);
  ASSERT_EQ(entry_full_copy(target, source), 1);
  // The copy owns a value string of its own, so setting the source to "9999" below must leave
  // "1234" in the target.
  EXPECT_NE(entry_get_text_data_value_ref(target), entry_get_text_data_value_ref(source));
  ASSERT_EQ(entry_set_text_value(source, text("9999")), 1);
  int32_t maximum = 0;
  const ustring value = text("");
  ASSERT_EQ(entry_get_concealed_text_data(target, &maximum, value), 1);
  EXPECT_EQ(maximum, 4);
  EXPECT_EQ(ascii(value), "1234");
  EXPECT_EQ(ascii(entry_get_common_data_key_ref(target)), "pin");
  // A concealed entry has no preset, so its reference is 0.
  EXPECT_EQ(entry_get_text_data_preset_ref(target), 0u);
  // An uninitialised source clears the target, key included.
  ASSERT_EQ(entry_full_copy(target, make()), 1);
  EXPECT_EQ(entry_is_initialized(target), 0);
  EXPECT_EQ(entry_get_common_data_key_ref(target), 0u);
  EXPECT_EQ(entry_get_text_data_value_ref(target), 0u);
}

// The concealed value's code points are zero by the time its array goes back to the heap, whether
// the entry is cleared, initialised again or destroyed.
TEST_F(Entry, ConcealedValuesAreWipedBeforeTheyAreFreed) {
  // The hooks must be in place before the watched array is released, or its free would go unseen.
  ASSERT_TRUE(heap_hooks::install());
  // Round 0 clears the entry, round 1 initialises it again as plain text and round 2 destroys it.
  for (int how = 0; how < 3; ++how) {
    // Created directly rather than with make(), because each round destroys its own entry.
    const uint32_t e = entry_object_create();
    ASSERT_EQ(entry_init_concealed_text(e, text("pin"), 16), 1);
    ASSERT_EQ(entry_set_text_value(e, text("correct horse")), 1);
    // The array's address has to be taken now, while the entry still holds the value.
    const ustring_internal::record* r = ustring_internal::find(entry_get_text_data_value_ref(e));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->characters, nullptr);
    // Watches the whole allocation in bytes, four for each code point of capacity, and not just
    // the 13 code points in use.
    heap_hooks::watch(r->characters, static_cast<uint32_t>(r->capacity) * 4);
    const int32_t done = how == 0   ? entry_clear(e)
                         : how == 1 ? entry_init_text(e, text("k"), 8, text(""))
                                    : entry_object_destroy(e);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(heap_hooks::seen_free, 1) << how;
    EXPECT_TRUE(heap_hooks::all_zero_at_free) << how;
    // Round 2 has already destroyed the entry.
    if (how != 2) entry_object_destroy(e);
  }
}

TEST_F(Entry, TheUnitTakesOffOnce) {
  // The fixture has already started the unit, so a second takeoff is refused with 0.
  EXPECT_EQ(entry_unit_is_cruising(), 1);
  EXPECT_EQ(entry_unit_takeoff(), 0);
}

}  // namespace
