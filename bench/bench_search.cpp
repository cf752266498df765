// Substring searches in their worst case for a plain scan, the needle a^(m-1)b in the haystack
// a^n b (one match, at the very end), against glibc's memmem over the same bytes in the same run:
// byte strings and streams over 1 MiB with m = 1024, Unicode strings over 128K code points with
// m = 1024 code points (memmem then searches the same 32-bit values as bytes). Compare the
// bytes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

namespace {

// Each benchmark builds its haystack and needle before the timed loop and then repeats one search
// or replacement over them. The library benchmarks bring the units up for their own run and load
// the items into handles, while the memmem ones search the vectors directly. The position searches
// are checked once more after the loop, outside the timing, so a wrong answer is reported as an
// error. Throughput counts haystack bytes only, which makes the figures within one group
// comparable.
constexpr uint32_t byte_count = 1 << 20;
// At 4 bytes each these make 524288 bytes, half the size of the byte haystack.
constexpr uint32_t code_point_count = 1 << 17;
constexpr uint32_t needle_length = 1024;

// Takes the units up in order and lands them in reverse. It is the first local of each benchmark
// that uses handles, so the units are still up when the handles are destroyed. The library may
// call a benchmark function several times to settle the iteration count, and each call then goes
// through a full takeoff and landing.
struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    mstring_unit_takeoff();
    mstream_unit_takeoff();
    ustring_unit_takeoff();
  }
  ~units_up() {
    ustring_unit_landing();
    mstream_unit_landing();
    mstring_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

// Length 4 gives a, a, a, b. The length must be at least 1, since back() needs an element. With
// the sizes above, a plain scan compares 1024 items at each of 1047552 failing starts, about a
// billion comparisons, before it reaches the match.
template <typename T>
std::vector<T> worst_case(uint32_t length, T a, T b) {
  std::vector<T> items(length, a);
  items.back() = b;
  return items;
}

// The caller owns the handle and must destroy it while the units are still up. The const_cast is
// there because the record holds a pointer to non-const data.
mstring_handle make_mstring(const std::vector<uint8_t>& bytes) {
  const mstring_handle h = mstring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
  mstring_load_from_buffer(h, &buffer);
  return h;
}

// The size in the record counts code points here, not bytes: a needle of 1024 code points passes
// 1024, not 4096. The caller destroys the result.
ustring make_ustring(const std::vector<uint32_t>& text) {
  const ustring h = ustring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<uint32_t*>(text.data())};
  ustring_load_from_buffer(h, &buffer, 0);
  return h;
}

void BM_MstringPos(benchmark::State& state) {
  const units_up up;
  const mstring_handle haystack = make_mstring(worst_case<uint8_t>(byte_count, 'a', 'b'));
  const mstring_handle needle = make_mstring(worst_case<uint8_t>(needle_length, 'a', 'b'));
  for (auto _ : state) benchmark::DoNotOptimize(mstring_pos(needle, haystack));
  // Positions count from 1: the match starts at offset 1048576 - 1024 = 1047552, so the expected
  // answer is 1047553.
  if (mstring_pos(needle, haystack) != static_cast<int32_t>(byte_count - needle_length + 1)) {
    state.SkipWithError("wrong position");
  }
  mstring_object_destroy(needle);
  mstring_object_destroy(haystack);
  state.SetBytesProcessed(state.iterations() * byte_count);
}
BENCHMARK(BM_MstringPos)->Name("Search/bytes/mstring_pos");

// The needle sits only at the end of the haystack, so each call has one replacement to make, after
// passing over all the text before it.
void BM_MstringFindAndReplace(benchmark::State& state) {
  const units_up up;
  const mstring_handle haystack = make_mstring(worst_case<uint8_t>(byte_count, 'a', 'b'));
  const mstring_handle needle = make_mstring(worst_case<uint8_t>(needle_length, 'a', 'b'));
  // The needle replaced by itself: the string stays the same from one round to the next.
  for (auto _ : state) benchmark::DoNotOptimize(mstring_find_and_replace(haystack, needle, needle));
  mstring_object_destroy(needle);
  mstring_object_destroy(haystack);
  state.SetBytesProcessed(state.iterations() * byte_count);
}
BENCHMARK(BM_MstringFindAndReplace)->Name("Search/bytes/mstring_find_and_replace");

void BM_MstreamBufferPos(benchmark::State& state) {
  const units_up up;
  const std::vector<uint8_t> bytes = worst_case<uint8_t>(byte_count, 'a', 'b');
  std::vector<uint8_t> pattern_bytes = worst_case<uint8_t>(needle_length, 'a', 'b');
  const mstream_handle stream = mstream_object_create();
  const buffer_record content{byte_count, const_cast<uint8_t*>(bytes.data())};
  // Nothing rewinds the stream between this write and the searches, so the benchmark counts on the
  // search covering the whole content.
  mstream_write_from_buffer(stream, &content);
  const buffer_record pattern{needle_length, pattern_bytes.data()};
  for (auto _ : state) benchmark::DoNotOptimize(mstream_buffer_pos(stream, &pattern));
  // Unlike the string searches, this one counts from 0, so the expected answer is 1047552 with
  // nothing added.
  if (mstream_buffer_pos(stream, &pattern) != static_cast<int32_t>(byte_count - needle_length)) {
    state.SkipWithError("wrong position");
  }
  mstream_object_destroy(stream);
  state.SetBytesProcessed(state.iterations() * byte_count);
}
BENCHMARK(BM_MstreamBufferPos)->Name("Search/bytes/mstream_buffer_pos");

void BM_MemmemBytes(benchmark::State& state) {
  const std::vector<uint8_t> haystack = worst_case<uint8_t>(byte_count, 'a', 'b');
  const std::vector<uint8_t> needle = worst_case<uint8_t>(needle_length, 'a', 'b');
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(haystack.data(), haystack.size(), needle.data(), needle.size()));
  }
  state.SetBytesProcessed(state.iterations() * byte_count);
}
BENCHMARK(BM_MemmemBytes)->Name("Search/bytes/memmem");

void BM_UstringPos(benchmark::State& state) {
  const units_up up;
  const ustring haystack = make_ustring(worst_case<uint32_t>(code_point_count, 'a', 'b'));
  const ustring needle = make_ustring(worst_case<uint32_t>(needle_length, 'a', 'b'));
  for (auto _ : state) benchmark::DoNotOptimize(ustring_pos(needle, haystack));
  // Counted in code points from 1: 131072 - 1024 + 1 = 130049.
  if (ustring_pos(needle, haystack) != static_cast<int32_t>(code_point_count - needle_length + 1)) {
    state.SkipWithError("wrong position");
  }
  ustring_object_destroy(needle);
  ustring_object_destroy(haystack);
  // Four bytes per code point, to match what memmem reads in the peer benchmark.
  state.SetBytesProcessed(state.iterations() * code_point_count * 4);
}
BENCHMARK(BM_UstringPos)->Name("Search/code_points/ustring_pos");

void BM_UstringFindAndReplace(benchmark::State& state) {
  const units_up up;
  const ustring haystack = make_ustring(worst_case<uint32_t>(code_point_count, 'a', 'b'));
  const ustring needle = make_ustring(worst_case<uint32_t>(needle_length, 'a', 'b'));
  for (auto _ : state) benchmark::DoNotOptimize(ustring_find_and_replace(haystack, needle, needle));
  ustring_object_destroy(needle);
  ustring_object_destroy(haystack);
  state.SetBytesProcessed(state.iterations() * code_point_count * 4);
}
BENCHMARK(BM_UstringFindAndReplace)->Name("Search/code_points/ustring_find_and_replace");

// memmem knows nothing of code point borders and could in general match across them. Here the byte
// of 'b' occurs once in the haystack, inside its last code point, so the only match is the aligned
// one at the end.
void BM_MemmemCodePoints(benchmark::State& state) {
  const std::vector<uint32_t> haystack = worst_case<uint32_t>(code_point_count, 'a', 'b');
  const std::vector<uint32_t> needle = worst_case<uint32_t>(needle_length, 'a', 'b');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memmem(haystack.data(), haystack.size() * 4, needle.data(), needle.size() * 4));
  }
  state.SetBytesProcessed(state.iterations() * code_point_count * 4);
}
BENCHMARK(BM_MemmemCodePoints)->Name("Search/code_points/memmem");

}  // namespace
