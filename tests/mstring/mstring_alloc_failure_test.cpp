// Every allocating operation of byte strings, run with each of its allocations failing in turn:
// it reports failure and leaves its destination as the failure rule says, and no heap block is
// left behind.
#include <gtest/gtest.h>

#include <string>

#include "mstring/mstring.h"
#include "support/allocation_failure.h"

namespace {

class ByteStringsOutOfMemory : public UnitsUpTo<unit_index_mstring> {};

// Loads the bytes through a buffer_record, whose data pointer is not const, hence the const_cast.
// The caller owns the handle and must destroy it. A failed load is reported with EXPECT, since a
// function that returns a value cannot use ASSERT.
mstring_handle made(const std::string& bytes) {
  const mstring_handle h = mstring_object_create();
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
  EXPECT_EQ(mstring_load_from_buffer(h, &buffer), 1);
  return h;
}

// The reserve and the bytes.
std::string state_of(mstring_handle h) {
  // The handle must be live: a length of -1 would turn into a huge size_t here. A string without a
  // reserve that holds "existing" reads as "0|existing".
  std::string bytes(static_cast<size_t>(mstring_length(h)), '\0');
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  mstring_save_to_buffer(&buffer, h, &count);
  return std::to_string(mstring_get_min_capacity(h)) + "|" + bytes;
}

TEST_F(ByteStringsOutOfMemory, FailedOperationsLeaveTheStringAsTheRuleSays) {
  // 300 bytes are more than an array of 128 holds, so operations that take this text into a short
  // destination have to allocate.
  const std::string long_text(300, 'q');
  const mstring_handle source = made("source bytes " + long_text);
  // A valid text: 400 is a multiple of 4 and 'A' stands for six zero bits, so it decodes to 300
  // zero bytes.
  const mstring_handle base64 = made(std::string(400, 'A'));
  const mstring_handle pattern = made("q");
  const mstring_handle replacement = made("QQ");
  // Static storage lets the lambda of the append case use the text without a capture.
  static const char text[] = "appended text";
  buffer_record buffer{static_cast<uint32_t>(long_text.size()), const_cast<char*>(long_text.data())};

  const auto make = [] { return made("existing"); };
  const auto destroy = [](uint32_t h) { mstring_object_destroy(h); };
  // Each row gives a name, the maker of the destination, the operation, the state reader, the
  // destroyer and, where a failure changes the string, the state expected afterwards. Starting
  // lengths are picked to force growth past 128 bytes: 128 + 1 for byte_extend, 127 + 3 for
  // multi_byte_extend3, 120 + 13 for the from_string append. In place, 200 bytes become 268 base64
  // characters.
  const allocation_failure_case cases[] = {
      {"object_create", [] { return 0u; },
       [](uint32_t) {
         // Creation is itself the operation here, so the string is born and destroyed inside it
         // and the other slots are stubs.
         const mstring_handle h = mstring_object_create();
         mstring_object_destroy(h);
         return h != 0;
       },
       [](uint32_t) { return std::string(); }, [](uint32_t) {}},
      {"set_min_capacity", make, [](uint32_t h) { return mstring_set_min_capacity(h, 5000) == 1; },
       state_of, destroy},
      {"full_copy", make, [&](uint32_t h) { return mstring_full_copy(h, source) == 1; }, state_of,
       destroy},
      {"concat", make, [&](uint32_t h) { return mstring_concat(h, source) == 1; }, state_of, destroy},
      {"copy", make, [&](uint32_t h) { return mstring_copy(h, source, 2, 200) == 1; }, state_of,
       destroy},
      {"concat_copy", make, [&](uint32_t h) { return mstring_concat_copy(h, source, 2, 200) == 1; },
       state_of, destroy},
      {"find_and_replace", [&] { return made("a" + long_text); },
       [&](uint32_t h) { return mstring_find_and_replace(h, pattern, replacement) == 1; }, state_of,
       destroy},
      {"byte_extend", [&] { return made(long_text.substr(0, 128)); },
       [](uint32_t h) { return mstring_byte_extend(h, 'x') == 1; }, state_of, destroy},
      {"multi_byte_extend3", [&] { return made(long_text.substr(0, 127)); },
       [](uint32_t h) { return mstring_multi_byte_extend3(h, 'x', 'y', 'z') == 1; }, state_of,
       destroy},
      {"load_from_buffer", make, [&](uint32_t h) { return mstring_load_from_buffer(h, &buffer) == 1; },
       state_of, destroy},
      {"concat_buffer", [&] { return made(long_text.substr(0, 120)); },
       [&](uint32_t h) { return mstring_concat_buffer(h, &buffer) == 1; }, state_of, destroy},
      {"from_string append", [&] { return made(long_text.substr(0, 120)); },
       [](uint32_t h) { return mstring_from_string(h, text, 1) == 1; }, state_of, destroy},
      {"url_encoded_from_mstring", make,
       [&](uint32_t h) { return mstring_url_encoded_from_mstring(h, source) == 1; }, state_of,
       destroy},
      // Into another string, both base64 directions leave the destination empty on any failure.
      {"base64_from_mstring", make,
       [&](uint32_t h) { return mstring_base64_from_mstring(h, source) == 1; }, state_of, destroy,
       "0|"},
      {"from_mstring_base64", make,
       [&](uint32_t h) { return mstring_from_mstring_base64(h, base64) == 1; }, state_of, destroy,
       "0|"},
      // Converted in place, the string keeps its bytes.
      {"base64_from_mstring in place", [&] { return made(long_text.substr(0, 200)); },
       [](uint32_t h) { return mstring_base64_from_mstring(h, h) == 1; }, state_of, destroy},
      {"from_mstring_base64 in place", [] { return made(std::string(400, 'A')); },
       [](uint32_t h) { return mstring_from_mstring_base64(h, h) == 1; }, state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    // A case in which nothing allocates would pass without testing a failure, so a result of zero
    // counts as an error.
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  // The shared operands go last because the lambdas hold them by reference while the cases run.
  for (mstring_handle h : {source, base64, pattern, replacement}) mstring_object_destroy(h);
}

}  // namespace
