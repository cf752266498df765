// Every allocating operation of byte streams, run with each of its allocations failing in turn: it
// reports failure and leaves the stream (or the byte string it writes) as it was, and no heap block
// is left behind.
#include <gtest/gtest.h>

#include <string>

#include "mstream/mstream.h"
#include "support/allocation_failure.h"

namespace {

class StreamsOutOfMemory : public UnitsUpTo<unit_index_mstream> {};

// Leaves the position at 2, away from both ends, so that an operation which moves it before
// failing is noticed. For "existing" the state is "2|existing".
mstream_handle made(const std::string& bytes) {
  const mstream_handle stream = mstream_object_create();
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
  mstream_write_from_buffer(stream, &buffer);
  mstream_set_position(stream, 2);
  return stream;
}

// Position and bytes.
std::string state_of(mstream_handle stream) {
  // Reading the bytes moves the position, so it is saved first and put back last; taking the state
  // must not change it.
  const uint32_t position = mstream_get_position(stream);
  std::string bytes(static_cast<size_t>(mstream_get_size(stream)), '\0');
  mstream_set_position(stream, 0);
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  mstream_read_to_buffer(stream, &buffer, &count);
  mstream_set_position(stream, position);
  return std::to_string(position) + "|" + bytes;
}

// The counterpart of state_of for the case whose target is a byte string, which has no position to
// record.
std::string string_state_of(mstring_handle string) {
  std::string bytes(static_cast<size_t>(mstring_length(string)), '\0');
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  mstring_save_to_buffer(&buffer, string, &count);
  return bytes;
}

TEST_F(StreamsOutOfMemory, FailedOperationsLeaveTheStreamAsItWas) {
  // Much longer than "existing", so that the operations need more room than a small stream has.
  const std::string long_bytes(3000, 'z');
  const mstream_handle source = made(long_bytes);
  const mstring_handle string = mstring_object_create();
  buffer_record buffer{static_cast<uint32_t>(long_bytes.size()), const_cast<char*>(long_bytes.data())};
  mstring_load_from_buffer(string, &buffer);

  const auto make = [] { return made("existing"); };
  const auto destroy = [](uint32_t stream) { mstream_object_destroy(stream); };
  const allocation_failure_case cases[] = {
      {"set_size", make, [](uint32_t s) { return mstream_set_size(s, 5000) == 1; }, state_of, destroy},
      {"write_from_buffer", make, [&](uint32_t s) { return mstream_write_from_buffer(s, &buffer) == 1; },
       state_of, destroy},
      {"extend_byte",
       [&] {
         // The stream is filled with 1024 bytes so that one more needs a larger array. The
         // position must go to the end, since made leaves it at 2, where the byte would just
         // overwrite another.
         const mstream_handle stream = made(long_bytes.substr(0, 1024));
         mstream_set_position(stream, 1024);
         return stream;
       },
       [](uint32_t s) { return mstream_extend_byte(s, 'x') == 1; }, state_of, destroy},
      {"extend", make,
       [&](uint32_t s) {
         // mstream_extend takes the unread bytes and moves the source to its end. Without the
         // rewind, a run after a successful one would find nothing to append and allocate nothing.
         mstream_set_position(source, 0);
         return mstream_extend(s, source) == 1;
       },
       state_of, destroy},
      {"extend_range", make,
       [&](uint32_t s) { return mstream_extend_range(s, source, 1, 2500) == 1; }, state_of, destroy},
      {"full_copy", make, [&](uint32_t s) { return mstream_full_copy(s, source) == 1; }, state_of,
       destroy},
      {"load_from_mstring append", make,
       [&](uint32_t s) { return mstream_load_from_mstring(s, 1, string) == 1; }, state_of, destroy},
      {"save_to_mstring append",
       [] {
         // The handle here is a byte string, so this case brings its own state and destroy
         // functions.
         const mstring_handle target = mstring_object_create();
         mstring_from_string(target, "existing", 0);
         return target;
       },
       [&](uint32_t target) { return mstream_save_to_mstring(target, 1, source) == 1; },
       string_state_of, [](uint32_t target) { mstring_object_destroy(target); }},
  };
  for (const allocation_failure_case& c : cases) {
    // A result of 0 would mean that no allocation was made to fail, and the case would have proved
    // nothing.
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  // The cases use source and string by reference, so both must outlive the loop.
  mstream_object_destroy(source);
  mstring_object_destroy(string);
}

}  // namespace
