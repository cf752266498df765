/*
 * Tests the callout trace sinks by way of trace_capture, which records each text handed over along
 * with its end-of-line flag. A test calls sinks and then compares the joined text, where "|"
 * stands for a line end. The remaining tests cover the unit's takeoff and landing and the lock
 * that keeps messages from two threads apart.
 */
#include "callout/callout.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "callout/trace_capture.h"

namespace {

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(callout_unit_takeoff(), 1);
    capture_.start();
  }
  void TearDown() override {
    capture_.stop();
    callout_unit_landing();
  }
  std::string taken() { return capture_.taken(); }
  trace_capture capture_;
};

TEST_F(Trace, LifeCycle) {
  // The fixture has already taken the unit up, so a second takeoff returns 0. The test finishes
  // with a takeoff so that TearDown finds the unit up.
  EXPECT_EQ(callout_unit_takeoff(), 0);
  EXPECT_EQ(callout_unit_is_cruising(), 1);
  callout_unit_landing();
  EXPECT_EQ(callout_unit_is_cruising(), 0);
  callout_unit_landing();
  callout_sequence_enter();  // nothing to hold while down
  callout_sequence_leave();
  EXPECT_EQ(callout_unit_takeoff(), 1);
}

// Typed values are formatted completely in buffers of the sizes the sinks use.
TEST_F(Trace, TypedValuesAreFormattedInFull) {
  // The second argument ends the line when it is 1, so the calls pair up into lines.
  callout_int16(-32768, 0);
  callout_uint16(65535, 1);
  // Written as a subtraction because 2147483648 does not fit an int.
  callout_int32(-2147483647 - 1, 0);
  callout_uint32(4294967295u, 1);
  callout_int64(INT64_MIN, 0);
  callout_uint64(UINT64_MAX, 1);
  callout_size(123, 0);
  callout_bool(1, 0);
  callout_bool(0, 0);
  callout_bool(7, 1);
  EXPECT_EQ(taken(),
            "-3276865535|-21474836484294967295|-922337203685477580818446744073709551615|"
            "123TrueFalse?|");
  callout_pvoid(nullptr, 0);
  callout_cpvoid(reinterpret_cast<const void*>(uintptr_t{0x1234}), 1);
  EXPECT_EQ(taken(), "NULL0x0000000000001234|");
  callout_float(-3.0e38f, 0);
  callout_double(-1.7976931348623157e308, 1);
  const std::string numbers = taken();
  EXPECT_EQ(numbers.back(), '|');
  EXPECT_NE(numbers.find("e+308"), std::string::npos) << numbers;
}

TEST_F(Trace, EmptySinksHandOverNothing) {
  // These sinks hand over nothing, not even a line end, although the flag is set.
  callout_string_raw("raw", 1);
  callout_char('c', 1);
  callout_byte(0x41, 1);
  callout_quote(1);
  callout_space(1);
  callout_critical_error("critical", 1);
  EXPECT_TRUE(capture_.lines.empty());
  callout_string(nullptr, 1);
  EXPECT_TRUE(capture_.lines.empty());
  callout_string("text", 0);
  callout_eol();
  EXPECT_EQ(taken(), "text|");
}

TEST_F(Trace, SequenceLockKeepsAMessageTogether) {
  // Two threads write messages of three parts each; holding the lock around each message keeps its
  // parts together (and the capture's list safe).
  auto writer = [](const char* word) {
    for (int i = 0; i < 200; ++i) {
      callout_sequence_enter();
      callout_sequence_enter();  // it nests
      callout_string(word, 0);
      callout_int32(i, 0);
      callout_eol();
      callout_sequence_leave();
      callout_sequence_leave();
    }
  };
  std::thread first(writer, "a");
  std::thread second(writer, "b");
  first.join();
  second.join();
  // Two threads times 200 messages times three parts.
  ASSERT_EQ(capture_.lines.size(), 1200u);
  // The threads may alternate in any order, but each one's numbers have to rise by one from 0, so
  // each writer has its own counter.
  int next[2] = {0, 0};
  for (size_t k = 0; k < capture_.lines.size(); k += 3) {
    const int who = capture_.lines[k].text == "a" ? 0 : 1;
    EXPECT_EQ(capture_.lines[k].text, who == 0 ? "a" : "b");
    EXPECT_EQ(capture_.lines[k + 1].text, std::to_string(next[who]++));
    EXPECT_EQ(capture_.lines[k + 2].end_of_line, 1);
  }
}

}  // namespace
