// Wiping a string that held a secret: its whole array is zero by the time it goes back to the heap.
#include <gtest/gtest.h>

#include "support/heap_hooks.h"
#include "ustring/ustring-record.h"
#include "ustring/ustring_fixture.h"

namespace {

TEST_F(Strings, ASecureClearWipesTheWholeArrayBeforeFreeingIt) {
  ASSERT_TRUE(heap_hooks::install());
  const struct {
    bool secure;
    bool wiped;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    // A long secret replaced by a short one: the array still holds the tail of the long one.
    const ustring s = make(std::u32string(100, U's'));
    load(s, U"pin");
    const ustring_internal::record* r = ustring_internal::find(s);
    ASSERT_NE(r->characters, nullptr);
    heap_hooks::watch(r->characters, static_cast<uint32_t>(r->capacity) * 4);
    EXPECT_EQ(c.secure ? ustring_clear_secure(s) : ustring_clear(s), 1);
    EXPECT_EQ(heap_hooks::seen_free, 1) << c.secure;
    EXPECT_EQ(heap_hooks::all_zero_at_free, c.wiped) << c.secure;
    EXPECT_EQ(ustring_length(s), 0);
  }
  EXPECT_EQ(ustring_clear_secure(0), 0);
}

// A short secret lives in the record's own array; once the string outgrows it, a secure clear still
// leaves nothing of the secret in the record.
TEST_F(Strings, ASecureClearWipesTheOutgrownShortArrayToo) {
  const ustring s = make(U"secret-pin");
  const ustring_internal::record* r = ustring_internal::find(s);
  const uint32_t* short_array = r->characters;
  ASSERT_EQ(short_array, r->local);
  load(s, std::u32string(100, U's'));
  ASSERT_NE(r->characters, short_array);
  EXPECT_EQ(ustring_clear_secure(s), 1);
  for (const uint32_t c : r->local) EXPECT_EQ(c, 0u);
}

}  // namespace
