/*
 * Checks the platform layer by calling its functions and comparing results, from take-off and
 * landing through memory, jumps, locks and virtual memory to text conversion and folder lookup.
 * The conversion tests first ask for a size, then convert through a buffer_record into a buffer of
 * exactly that size. The folder tests pass a value through environment variables and read it back
 * through such a record. Take-off state and environment variables belong to the whole process, so
 * two fixtures reset them around their tests.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Take-off state outlives a test, so landing in TearDown gives the next one a grounded unit, also
// after a failed ASSERT. The test below ends with the unit taken off by a finished thread, so this
// landing comes from a different thread.
class PlatformUnit : public ::testing::Test {
 protected:
  void TearDown() override { platform_unit_landing(); }
};

TEST_F(PlatformUnit, TakeoffRecordsTheCallingThreadAsMainThread) {
  EXPECT_EQ(platform_unit_is_cruising(), 0);
  // Before a take-off no thread counts as the main one, not even the thread that will take off
  // next.
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 0);
  ASSERT_EQ(platform_unit_takeoff(), 1);
  EXPECT_EQ(platform_unit_is_cruising(), 1);
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 1);

  // Starting at -1, which neither call is expected to return, shows whether the lambda really
  // stored its results.
  int32_t second_takeoff = -1;
  int32_t other_is_main = -1;
  std::thread other([&] {
    second_takeoff = platform_unit_takeoff();
    other_is_main = platform_unit_fct_is_main_thread();
  });
  other.join();
  // A take-off while cruising returns 0 and must leave the recorded main thread alone, which the
  // last check of this group confirms.
  EXPECT_EQ(second_takeoff, 0);
  EXPECT_EQ(other_is_main, 0);
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 1);

  platform_unit_landing();
  EXPECT_EQ(platform_unit_is_cruising(), 0);
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 0);
  // After a landing the unit can take off again, from any thread.
  int32_t takeoff_elsewhere = -1;
  std::thread again([&] { takeoff_elsewhere = platform_unit_takeoff(); });
  again.join();
  EXPECT_EQ(takeoff_elsewhere, 1);
  // The main thread is now the one that ran the lambda, so the test's own thread gets 0.
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 0);
}

TEST(PlatformMemory, CompareReturnsExactlyMinusOneZeroOne) {
  // As signed chars these would be -128 and 127 and compare the other way round; the expected 1
  // requires bytes to be compared as unsigned.
  const unsigned char high[] = {0x80};
  const unsigned char low[] = {0x7F};
  EXPECT_EQ(platform_memcmp("ab", "ac", 2), -1);
  EXPECT_EQ(platform_memcmp("ac", "ab", 2), 1);
  // With length 0 nothing is compared, so even different contents count as equal.
  EXPECT_EQ(platform_memcmp("zz", "aa", 0), 0);
  EXPECT_EQ(platform_memcmp("same", "same", 4), 0);
  EXPECT_EQ(platform_memcmp(high, low, 1), 1);
  EXPECT_EQ(platform_memcmp("\x01\xff", "\x01\x00", 2), 1);
}

TEST(PlatformMemory, MoveHandlesOverlapBothWays) {
  char up[] = "abcdef";
  // The destination starts one byte after the source. A plain forward copy would overwrite bytes
  // before reading them and give "aaaaaa".
  platform_memmove(up + 1, up, 5);
  EXPECT_STREQ(up, "aabcde");
  char down[] = "abcdef";
  // Here the destination lies below the source, so a copy from the end backwards would spread the
  // 'f' instead. The last byte is outside the destination and keeps its 'f'.
  platform_memmove(down, down + 1, 5);
  EXPECT_STREQ(down, "bcdeff");
  unsigned char filled[4] = {};
  // Only the low byte of the value is used: 0x1AB becomes 0xAB. The count of 3 must leave the
  // fourth byte at 0.
  platform_memset(filled, 0x1AB, 3);
  EXPECT_EQ(filled[0], 0xAB);
  EXPECT_EQ(filled[2], 0xAB);
  EXPECT_EQ(filled[3], 0);
}

TEST(PlatformMemory, SecureZeroAndAtomicIncrement) {
  unsigned char key[16];
  // A nonzero fill first, so that the zeros found below can only come from the call.
  std::memset(key, 0x5A, sizeof(key));
  platform_zero_secure(key, sizeof(key));
  for (unsigned char byte : key) EXPECT_EQ(byte, 0);

  volatile int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads add 10000 each. A single lost update would leave the counter below 40000.
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  // The return value is the one after the addition, 40001 here, not the one before.
  EXPECT_EQ(InterlockedIncrement(&counter), 40001);
}

// Kept free of objects with destructors: the jump crosses this frame.
int32_t jump_and_capture(int32_t value) {
  platform_jmp_buf buffer;
  // Both locals are volatile because a non-volatile local changed between the set and the jump has
  // no defined value after it.
  volatile int32_t jumped = 0;
  volatile int32_t captured = -1;
  // Execution passes here twice. For value 7, the first pass finds jumped at 0, sets it to 1 and
  // jumps; the second stores 7 in captured, skips the branch and returns 7.
  platform_setjmp(&buffer, captured);
  if (jumped == 0) {
    jumped = 1;
    platform_longjmp(&buffer, value);
  }
  return captured;
}

TEST(PlatformJump, ReturnsTheJumpedValueUnchanged) {
  EXPECT_EQ(jump_and_capture(7), 7);
  // The standard longjmp turns 0 into 1, so this case tells the platform version apart from it.
  EXPECT_EQ(jump_and_capture(0), 0);
  EXPECT_EQ(jump_and_capture(-3), -3);
}

TEST(PlatformCriticalSection, IsRecursive) {
  platform_critical_section section;
  platform_InitializeCriticalSection(&section);
  platform_EnterCriticalSection(&section);
  // The same thread enters again while holding the section; a lock that is not recursive would
  // block here forever.
  platform_EnterCriticalSection(&section);
  platform_LeaveCriticalSection(&section);
  platform_LeaveCriticalSection(&section);
  // Another thread can take it once the owner has left it twice.
  std::thread other([&] {
    platform_EnterCriticalSection(&section);
    platform_LeaveCriticalSection(&section);
  });
  // The join must come before the delete, since the section may not be destroyed while the other
  // thread can still use it.
  other.join();
  platform_DeleteCriticalSection(&section);
}

TEST(PlatformVirtualMemory, RegionsAreCommittedQueriedAndReleased) {
  const uint32_t type = platform_MEM_RESERVE | platform_MEM_COMMIT;
  void* region = platform_VirtualAlloc(nullptr, 100000, type, platform_PAGE_READWRITE);
  ASSERT_NE(region, nullptr);
  // Writing all 100000 bytes proves that the whole region is committed and writable, not merely
  // reserved.
  std::memset(region, 0xCD, 100000);
  platform_memory_basic_information information{};
  ASSERT_EQ(platform_VirtualQuery(region, &information, sizeof(information)), sizeof(information));
  // The size may be rounded up to whole pages, so only a lower bound is checked.
  EXPECT_GE(information.region_size, 100000u);
  EXPECT_EQ(information.state, platform_MEM_COMMIT);
  EXPECT_EQ(platform_VirtualFree(region, 0, platform_MEM_RELEASE), 1);
  // A size of 0 yields no region, and freeing null reports 0 instead of success.
  EXPECT_EQ(platform_VirtualAlloc(nullptr, 0, type, platform_PAGE_READWRITE), nullptr);
  EXPECT_EQ(platform_VirtualFree(nullptr, 0, platform_MEM_RELEASE), 0);
}

TEST(PlatformSystem, InformationIsSane) {
  platform_system_info information{};
  platform_GetSystemInfo(&information);
  EXPECT_GT(information.page_size, 0u);
  // A power of two shares no bit with its predecessor, as in 4096 & 4095 == 0. Zero would pass
  // too, hence the separate check above.
  EXPECT_EQ(information.page_size & (information.page_size - 1), 0u);
  EXPECT_GE(information.number_of_processors, 1u);
  EXPECT_NE(information.active_processor_mask, 0u);
  EXPECT_EQ(platform_getnativesysteminfo_is_available(), 1);
  EXPECT_NE(platform_GetCurrentThreadId(), 0u);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the child
// process clear of threads started by other tests. EXPECT_EXIT calls the function in that child,
// so the test program itself survives.
TEST(PlatformSystemDeathTest, ExitProcessEndsWithTheGivenCode) {
  EXPECT_EXIT(platform_ExitProcess(42), ::testing::ExitedWithCode(42), "");
}

// ---- UTF-8 and UTF-16 ----

int32_t utf16_size_of(const std::string& bytes) {
  // The length travels in the record, so zero bytes inside the text are counted. The cast is
  // needed because the record's pointer is not const.
  buffer_record record{static_cast<uint32_t>(bytes.size()),
                       const_cast<char*>(bytes.data())};
  return platform_helper_get_wstr_buffer_size_from_utf8_buffer(&record);
}

TEST(PlatformUtf8, StrictRefusals) {
  const std::vector<std::string> refused = {
      std::string("\xC0\x80", 2),          // overlong NUL
      "\xC1\xBF",                          // overlong
      "\xE0\x80\x80",                      // overlong three-byte
      "\xED\xA0\x80",                      // surrogate U+D800
      "\xED\xBF\xBF",                      // surrogate U+DFFF
      "\xF0\x80\x80\x80",                  // overlong four-byte
      "\xF4\x90\x80\x80",                  // above U+10FFFF
      "\xF5\x80\x80\x80",                  // lead byte out of range
      "\xE2\x82",                          // truncated
      "\x80",                              // lone continuation byte
      "a\xFF",                             // invalid byte after valid text
      "\xC3\x28",                          // continuation byte missing
  };
  for (const std::string& bytes : refused) {
    EXPECT_EQ(utf16_size_of(bytes), -1) << testing::PrintToString(bytes);
    // Filled with x so that the loop below can tell that a refused conversion zeroes all 8 units.
    std::vector<char16_t> units(8, u'x');
    buffer_record record{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    EXPECT_EQ(platform_helper_convert_utf8_to_wstr(units.data(), 8, &record), 0);
    for (char16_t unit : units) EXPECT_EQ(unit, 0);
  }
  // Empty input counts as a failure, giving -1 rather than a size of 0, even though the pointer is
  // valid.
  buffer_record empty{0, const_cast<char*>("a")};
  EXPECT_EQ(platform_helper_get_wstr_buffer_size_from_utf8_buffer(&empty), -1);
  EXPECT_EQ(platform_helper_get_wstr_buffer_size_from_utf8_buffer(nullptr), -1);
}

TEST(PlatformUtf8, AcceptsTheBoundaries) {
  // These are the accepted neighbours of sequences refused above: ED 9F BF comes just before ED A0
  // 80, and F4 8F BF BF just before F4 90 80 80.
  EXPECT_EQ(utf16_size_of("\xE0\xA0\x80"), 1);      // U+0800
  EXPECT_EQ(utf16_size_of("\xED\x9F\xBF"), 1);      // U+D7FF
  EXPECT_EQ(utf16_size_of("\xEF\xBB\xBF"), 1);      // U+FEFF is kept
  EXPECT_EQ(utf16_size_of("\xF0\x90\x80\x80"), 2);  // U+10000
  EXPECT_EQ(utf16_size_of("\xF4\x8F\xBF\xBF"), 2);  // U+10FFFF
  EXPECT_EQ(utf16_size_of(std::string("a\0b", 3)), 3);
}

TEST(PlatformUtf8, SupplementaryPlaneRoundTrip) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  // The four characters take 1 + 2 + 3 + 4 = 10 bytes but 1 + 1 + 1 + 2 = 5 units, as the last one
  // needs a surrogate pair. Neither size includes a terminating zero.
  const int32_t units_needed = utf16_size_of(text);
  ASSERT_EQ(units_needed, 5);
  std::vector<char16_t> units(units_needed);
  buffer_record in{static_cast<uint32_t>(text.size()), const_cast<char*>(text.data())};
  ASSERT_EQ(platform_helper_convert_utf8_to_wstr(units.data(), units_needed, &in), 1);
  // The pair comes from U+1F600: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D
  // and lower ten bits 0x200 give 0xDE00.
  const std::vector<char16_t> expected = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(units, expected);

  const int32_t bytes_needed =
      platform_helper_get_utf8_buffer_size_from_wstr_buffer(units.data(), units_needed);
  ASSERT_EQ(bytes_needed, static_cast<int32_t>(text.size()));
  std::string back(bytes_needed, '\0');
  buffer_record out{static_cast<uint32_t>(bytes_needed), back.data()};
  ASSERT_EQ(platform_helper_convert_wstr_to_utf8(&out, units.data(), units_needed), 1);
  EXPECT_EQ(back, text);
}

TEST(PlatformUtf8, OutputMustFitExactly) {
  const std::string text = "\xF0\x9F\x98\x80";
  buffer_record in{4, const_cast<char*>(text.data())};
  // The input needs exactly 2 units. A buffer of 1 is refused and cleared, and so are sizes 3 and
  // 0 refused: too much room is an error as well.
  char16_t one[1] = {u'x'};
  EXPECT_EQ(platform_helper_convert_utf8_to_wstr(one, 1, &in), 0);
  EXPECT_EQ(one[0], 0);
  char16_t three[3];
  EXPECT_EQ(platform_helper_convert_utf8_to_wstr(three, 3, &in), 0);
  EXPECT_EQ(platform_helper_convert_utf8_to_wstr(three, 0, &in), 0);

  const char16_t pair[] = {0xD83D, 0xDE00};
  char small[3] = {'x', 'x', 'x'};
  // The pair needs 4 bytes and the record offers 3, so nothing partial may remain in the output.
  buffer_record out{3, small};
  EXPECT_EQ(platform_helper_convert_wstr_to_utf8(&out, pair, 2), 0);
  EXPECT_EQ(small[0], 0);
}

TEST(PlatformUtf16, RefusesLoneSurrogates) {
  // Three ways to break a pair: a high surrogate at the end, a low one with no high before it, and
  // a high one followed by an ordinary letter.
  const char16_t lone_high[] = {u'a', 0xD800};
  const char16_t lone_low[] = {0xDC00, u'a'};
  const char16_t high_then_letter[] = {0xD800, u'a'};
  EXPECT_EQ(platform_helper_get_utf8_buffer_size_from_wstr_buffer(lone_high, 2), -1);
  EXPECT_EQ(platform_helper_get_utf8_buffer_size_from_wstr_buffer(lone_low, 2), -1);
  EXPECT_EQ(platform_helper_get_utf8_buffer_size_from_wstr_buffer(high_then_letter, 2), -1);
  EXPECT_EQ(platform_helper_get_utf8_buffer_size_from_wstr_buffer(nullptr, 2), -1);
  EXPECT_EQ(platform_helper_get_utf8_buffer_size_from_wstr_buffer(lone_high, 0), -1);
}

// ---- Environment folders ----

class EnvironmentFolders : public ::testing::Test {
 protected:
  // Variables set by a test, or inherited from the shell, would change the results of the next
  // one, so both are removed before and after.
  void SetUp() override {
    unsetenv("KESTRIN_OUTDIR");
    unsetenv("KESTRIN_RESDIR");
  }
  void TearDown() override { SetUp(); }

  // Reads the output folder into a buffer of the given capacity; "<failed>" on failure, and the
  // buffer must then be all zeros.
  static std::string outdir(uint32_t capacity) {
    // The extra last byte lies beyond the capacity given in the record and must keep its x.
    std::vector<char> buffer(capacity + 1, 'x');
    buffer_record record{capacity, buffer.data()};
    const int32_t result = platform_helper_get_outdir(&record);
    // The record's size stays the capacity and does not become the length written; the text is
    // found by its terminating zero.
    EXPECT_EQ(record.size, capacity);
    EXPECT_EQ(buffer[capacity], 'x');  // nothing written past the capacity
    if (result == 0) {
      for (uint32_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], 0);
      return "<failed>";
    }
    return std::string(buffer.data());
  }
};

TEST_F(EnvironmentFolders, CasesOfTheOutputFolder) {
  struct Case {
    const char* value;  // null: unset
    uint32_t capacity;
    // Null stands for long_value plus a slash, which is built at run time and so cannot be a
    // literal in the table.
    const char* expected;
  };
  // The limit is on the value itself: 511 units pass and 512 fail, although 512 bytes, a slash and
  // a zero would easily fit in 1024.
  const std::string long_value(511, 'a');
  const std::string too_long(512, 'a');
  const Case cases[] = {
      {nullptr, 1024, "<failed>"},
      {"", 1024, "<failed>"},
      {"/home/user/kestrin", 1024, "/home/user/kestrin/"},
      {"/home/user/kestrin/", 1024, "/home/user/kestrin/"},
      {"/k", 4, "/k/"},           // separator and zero just fit
      {"/k", 3, "<failed>"},      // no room for the terminating zero
      {"/k/", 4, "/k/"},
      {"/k/", 3, "<failed>"},
      {"\xFF", 1024, "<failed>"},  // not UTF-8
      {long_value.c_str(), 1024, nullptr},
      {too_long.c_str(), 1024, "<failed>"},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) unsetenv("KESTRIN_OUTDIR");
    else setenv("KESTRIN_OUTDIR", c.value, 1);
    const std::string expected = c.expected != nullptr ? c.expected : long_value + "/";
    EXPECT_EQ(outdir(c.capacity), expected) << (c.value ? c.value : "(unset)");
  }
  // 511 two-byte characters are 511 UTF-16 units: accepted; 512 are refused.
  std::string accented;
  // In UTF-8 this is 1022 bytes; with the slash and the zero it fills the capacity of 1024
  // exactly.
  for (int i = 0; i < 511; ++i) accented += "\xC3\xA9";
  setenv("KESTRIN_OUTDIR", accented.c_str(), 1);
  EXPECT_EQ(outdir(1024), accented + "/");
  setenv("KESTRIN_OUTDIR", (accented + "\xC3\xA9").c_str(), 1);
  // The larger capacity rules out lack of room, so the refusal comes from the 512 units.
  EXPECT_EQ(outdir(2048), "<failed>");
}

TEST_F(EnvironmentFolders, ResourceFolderAndNullGuards) {
  setenv("KESTRIN_RESDIR", "/opt/kestrin/binaries", 1);
  char buffer[1024];
  buffer_record record{sizeof(buffer), buffer};
  ASSERT_EQ(platform_helper_get_resdir(&record), 1);
  EXPECT_STREQ(buffer, "/opt/kestrin/binaries/");
  // A missing record and a record without a buffer both return 0 even though the variable is set.
  EXPECT_EQ(platform_helper_get_resdir(nullptr), 0);
  buffer_record no_pointer{1024, nullptr};
  EXPECT_EQ(platform_helper_get_resdir(&no_pointer), 0);
}

}  // namespace
