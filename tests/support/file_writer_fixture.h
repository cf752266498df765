// What the tests of the file writers (PNG, TIFF) share: a fixture that owns the stream a file is
// written to, the stream's bytes, a call's allocations failed one after the other, and an outside
// tool run on the file written out to a temporary path.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "mstream/mstream.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"

// Starts the table up to Top and gives each test a fresh stream_.
template <unit_index Top>
class UnitsWithStream : public UnitsUpTo<Top> {
 protected:
  void SetUp() override {
    UnitsUpTo<Top>::SetUp();
    stream_ = mstream_object_create();
    ASSERT_NE(stream_, 0u);
  }
  void TearDown() override {
    mstream_object_destroy(stream_);
    UnitsUpTo<Top>::TearDown();
  }
  mstream_handle stream_ = 0;
};

// The whole content of the stream; its position is left where it was.
inline std::vector<uint8_t> stream_bytes(mstream_handle stream) {
  std::vector<uint8_t> out(static_cast<size_t>(mstream_get_size(stream)));
  const uint32_t position = mstream_get_position(stream);
  mstream_set_position(stream, 0);
  const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
  uint32_t count = 0;
  if (!out.empty()) {
    EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &count), 1);
  }
  mstream_set_position(stream, position);
  return out;
}

// Runs write (which writes into the stream and returns 1/0) with its first allocation failing,
// then its second, and so on, below limit: each failed run must fail and give back every heap
// block, and the first run with no allocation failed must succeed. Returns how many allocations
// were failed in turn (limit when the write still failed one at the limit).
inline uint32_t fail_each_allocation_of_write(mstream_handle stream, uint32_t limit,
                                              const std::function<int32_t()>& write) {
  uint32_t n = 0;
  for (; n < limit; ++n) {
    mstream_clear(stream);
    const uint64_t before = heap_blocks_in_use();
    callmem_fail_allocations(n, 0);
    const int32_t result = write();
    const bool failed_one = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    mstream_clear(stream);
    EXPECT_EQ(heap_blocks_in_use(), before) << "allocation " << n;
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0) << "allocation " << n;
  }
  return n;
}

struct tool_result {
  int status;
  std::string output;
};

// Runs a command and gives its exit status and its standard output (and error, with both).
inline tool_result run_tool(const std::string& command) {
  tool_result result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Writes the bytes to the file of that name in the folder; returns its path.
inline std::string write_file_in(const temporary_folder& folder, const std::string& name,
                                 const std::vector<uint8_t>& file) {
  const std::string path = folder.file(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}
