/*
 * Drives zlib through a unit that checks the library version at takeoff and takes stream memory
 * from the program's own heap. The fixture starts the string, memory and heap units first, and
 * each test takes libz off itself, because takeoff is what some of them examine. Data goes through
 * deflate and then inflate and must come back equal. The heap's count of blocks in use shows that
 * zlib's state was allocated there and released again.
 */
#include "libz/libz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "libmm/libmm.h"

namespace {

class Libz : public ::testing::Test {
 protected:
  void SetUp() override {
    // libz itself is left on the ground; its takeoff belongs to the tests.
    ASSERT_EQ(callstr_unit_takeoff(), 1);
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
  }
  void TearDown() override {
    // Null brings back the real version. An override is not part of the test object, so without
    // this it would reach the next test. The units then land in reverse order of takeoff.
    libz_set_reported_version(nullptr);
    libz_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
    callstr_unit_landing();
  }
};

TEST_F(Libz, TakeoffAcceptsTheVersionTheBuildWasCompiledWith) {
  EXPECT_STREQ(libz_built_version(), ZLIB_VERSION);
  EXPECT_STREQ(libz_reported_version(), zlibVersion());
  EXPECT_EQ(libz_unit_is_cruising(), 0);
  EXPECT_EQ(libz_unit_landing(), 0);
  EXPECT_EQ(libz_unit_takeoff(), 1);
  EXPECT_EQ(libz_unit_takeoff(), 0);
  EXPECT_EQ(libz_unit_is_cruising(), 1);
  EXPECT_EQ(libz_unit_landing(), 1);
  EXPECT_EQ(libz_unit_is_cruising(), 0);
}

TEST_F(Libz, TakeoffFailsOnAnotherVersion) {
  // The real version with a tail. A comparison of only the first character, as zlib's own init
  // does, or of the common prefix would let it pass.
  const std::string longer = std::string(ZLIB_VERSION) + ".1";
  for (const char* other : {"1.2.3", "", longer.c_str()}) {
    libz_set_reported_version(other);
    EXPECT_STREQ(libz_reported_version(), other);
    EXPECT_EQ(libz_unit_takeoff(), 0) << other;
    EXPECT_EQ(libz_unit_is_cruising(), 0) << other;
  }
  libz_set_reported_version(nullptr);
  EXPECT_EQ(libz_unit_takeoff(), 1);
}

TEST_F(Libz, ForwardersRoundTripThroughTheHeap) {
  ASSERT_EQ(libz_unit_takeoff(), 1);
  std::string input;
  // The number repeats every 37 lines, which makes the text easy to compress. It comes to 21458
  // bytes, well below the 65536 of packed, so one Z_FINISH call can complete the stream.
  for (int i = 0; i < 2000; ++i) input += "kestrin " + std::to_string(i % 37) + "\n";

  z_stream deflater{};
  deflater.zalloc = &libz_zalloc;
  deflater.zfree = &libz_zfree;
  ASSERT_EQ(libz_deflateInit_(&deflater, 9, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  callmem_usage usage{};
  ASSERT_EQ(callmem_get_usage(&usage), 1);
  EXPECT_GT(usage.blocks_in_use, 0u);  // zlib's state lives on the library's heap
  unsigned char packed[65536];
  deflater.next_in = reinterpret_cast<Bytef*>(input.data());
  deflater.avail_in = static_cast<uInt>(input.size());
  deflater.next_out = packed;
  deflater.avail_out = sizeof(packed);
  ASSERT_EQ(libz_deflate(&deflater, Z_FINISH), Z_STREAM_END);
  // Read before the reset, which sets total_out back to 0.
  const uLong packed_size = deflater.total_out;
  EXPECT_LT(packed_size, input.size());
  EXPECT_EQ(libz_deflateReset(&deflater), Z_OK);
  EXPECT_EQ(libz_deflateEnd(&deflater), Z_OK);

  z_stream inflater{};
  inflater.zalloc = &libz_zalloc;
  inflater.zfree = &libz_zfree;
  ASSERT_EQ(libz_inflateInit_(&inflater, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  // Exactly the input's size, so the stream has to end just as the output is full.
  std::string output(input.size(), '\0');
  inflater.next_in = packed;
  inflater.avail_in = static_cast<uInt>(packed_size);
  inflater.next_out = reinterpret_cast<Bytef*>(output.data());
  inflater.avail_out = static_cast<uInt>(output.size());
  ASSERT_EQ(libz_inflate(&inflater, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(output, input);
  EXPECT_EQ(libz_inflateReset(&inflater), Z_OK);
  EXPECT_EQ(libz_inflateEnd(&inflater), Z_OK);
  ASSERT_EQ(callmem_get_usage(&usage), 1);
  // Both End calls have run, so a block still in use would be a leak.
  EXPECT_EQ(usage.blocks_in_use, 0u);

  // Errors are zlib's own: a stream record of the wrong size is refused.
  z_stream wrong{};
  EXPECT_EQ(libz_inflateInit_(&wrong, ZLIB_VERSION, sizeof(z_stream) - 1), Z_VERSION_ERROR);
}

TEST_F(Libz, StreamsWithoutAllocationFunctionsUseTheHeap) {
  ASSERT_EQ(libz_unit_takeoff(), 1);
  callmem_usage usage{};
  // Neither function set, and only one of them set: the missing ones come from the heap hooks.
  z_stream deflater{};
  ASSERT_EQ(libz_deflateInit_(&deflater, 6, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  // Init writes the missing functions into the caller's record, where they can be compared.
  EXPECT_EQ(deflater.zalloc, &libz_zalloc);
  EXPECT_EQ(deflater.zfree, &libz_zfree);
  z_stream inflater{};
  inflater.zalloc = &libz_zalloc;
  ASSERT_EQ(libz_inflateInit_(&inflater, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  EXPECT_EQ(inflater.zfree, &libz_zfree);
  ASSERT_EQ(callmem_get_usage(&usage), 1);
  EXPECT_GE(usage.blocks_in_use, 2u);  // both states live on the library's heap

  unsigned char packed[256];
  const char text[] = "kestrin kestrin kestrin kestrin";
  deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
  // sizeof counts the terminating zero, so 32 bytes go in and the comparison below covers it too.
  // zlib only reads next_in; the cast satisfies its non-const type.
  deflater.avail_in = sizeof(text);
  deflater.next_out = packed;
  deflater.avail_out = sizeof(packed);
  ASSERT_EQ(libz_deflate(&deflater, Z_FINISH), Z_STREAM_END);
  char unpacked[sizeof(text)];
  inflater.next_in = packed;
  inflater.avail_in = static_cast<uInt>(deflater.total_out);
  inflater.next_out = reinterpret_cast<Bytef*>(unpacked);
  inflater.avail_out = sizeof(unpacked);
  ASSERT_EQ(libz_inflate(&inflater, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(std::memcmp(unpacked, text, sizeof(text)), 0);
  EXPECT_EQ(libz_deflateEnd(&deflater), Z_OK);
  EXPECT_EQ(libz_inflateEnd(&inflater), Z_OK);
  ASSERT_EQ(callmem_get_usage(&usage), 1);
  EXPECT_EQ(usage.blocks_in_use, 0u);
}

}  // namespace
