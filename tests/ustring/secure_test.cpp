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

}  // namespace
