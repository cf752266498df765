// Byte strings and streams built one byte at a time against std::string: the cost of the handle
// lookup per call and of the array growth, for 1 MiB of appends.
#include <benchmark/benchmark.h>

#include <string>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"

namespace {

// Each iteration appends this many bytes, the low eight bits of a counter, through one call per
// byte. The two library benchmarks keep a single handle for the whole run and clear it after each
// round, while the std::string is built anew and grows from empty in each iteration.
constexpr int bytes_per_round = 1 << 20;

struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    mstring_unit_takeoff();
    mstream_unit_takeoff();
  }
  ~units_up() {
    mstream_unit_landing();
    mstring_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

void BM_MstringByteExtend(benchmark::State& state) {
  const units_up up;
  const mstring_handle s = mstring_object_create();
  for (auto _ : state) {
    for (int i = 0; i < bytes_per_round; ++i) mstring_byte_extend(s, static_cast<uint8_t>(i));
    // The clear is part of the timed work. Without it the string would gain 1 MiB per iteration
    // and reach mstring_max_length, 4 MiB, after four rounds.
    mstring_clear(s);
  }
  mstring_object_destroy(s);
  state.SetBytesProcessed(state.iterations() * bytes_per_round);
}
BENCHMARK(BM_MstringByteExtend);

void BM_MstreamExtendByte(benchmark::State& state) {
  const units_up up;
  const mstream_handle s = mstream_object_create();
  for (auto _ : state) {
    for (int i = 0; i < bytes_per_round; ++i) mstream_extend_byte(s, static_cast<uint8_t>(i));
    mstream_clear(s);
  }
  mstream_object_destroy(s);
  state.SetBytesProcessed(state.iterations() * bytes_per_round);
}
BENCHMARK(BM_MstreamExtendByte);

void BM_StdStringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < bytes_per_round; ++i) s.push_back(static_cast<char>(i));
    // Nothing reads the string, so this keeps the compiler from dropping the appends.
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes_per_round);
}
BENCHMARK(BM_StdStringPushBack);

}  // namespace
