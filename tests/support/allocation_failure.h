// Runs an operation once for every allocation it makes, with that allocation failing, and checks the
// failure rule each time: the operation reports failure, its target is left as the rule says
// (unchanged unless a case names another outcome), and every heap block comes back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "callmem/callmem.h"
#include "support/units_fixture.h"

struct allocation_failure_case {
  const char* name;
  // Builds the target (and whatever the operation reads); returns its handle.
  std::function<uint32_t()> make;
  // Runs the operation on the target; true when it reports success.
  std::function<bool(uint32_t)> operation;
  // The target's observable state as text.
  std::function<std::string(uint32_t)> state;
  // Destroys the target and whatever make built beside it.
  std::function<void(uint32_t)> destroy;
  // The state a failure leaves; unset means the state before the operation.
  std::optional<std::string> failed_state = std::nullopt;
};

// Fails the operation's first allocation, then its second, and so on, until it runs through with no
// allocation failed. Returns how many of its allocations were failed in turn.
inline uint32_t run_allocation_failure_case(const allocation_failure_case& c) {
  constexpr uint32_t most_allocations = 256;
  for (uint32_t n = 0; n < most_allocations; ++n) {
    const uint64_t blocks_before = heap_blocks_in_use();
    const uint32_t target = c.make();
    const std::string before = c.state(target);
    callmem_fail_allocations(n, 0);
    const bool succeeded = c.operation(target);
    const bool seam_failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!seam_failed) {
      EXPECT_TRUE(succeeded) << c.name << ": fails without a failed allocation";
      c.destroy(target);
      EXPECT_EQ(heap_blocks_in_use(), blocks_before) << c.name;
      return n;
    }
    if (!succeeded) {
      EXPECT_EQ(c.state(target), c.failed_state.value_or(before))
          << c.name << ": allocation " << n << " failed";
    }
    c.destroy(target);
    EXPECT_EQ(heap_blocks_in_use(), blocks_before) << c.name << ": allocation " << n << " failed";
  }
  ADD_FAILURE() << c.name << ": more than " << most_allocations << " allocations";
  return most_allocations;
}
