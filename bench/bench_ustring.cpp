// Building a 262,144-code-point text one code point at a time: a ustring (handle look-up, validity
// test and amortised growth on every append) against std::u32string in the same run. With growth in
// fixed steps of 32 the ustring build-up would be quadratic; the ratio shows that it is not.
#include <benchmark/benchmark.h>

#include <string>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

namespace {

constexpr uint32_t text_length = 262144;

char32_t code_point_at(uint32_t i) { return static_cast<char32_t>(0x20 + i % 0x5F); }

struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    ustring_unit_takeoff();
  }
  ~units_up() {
    ustring_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

void BM_UstringCharExtend(benchmark::State& state) {
  const units_up units;
  for (auto _ : state) {
    const ustring s = ustring_object_create();
    for (uint32_t i = 0; i < text_length; ++i) ustring_char_extend(s, code_point_at(i));
    benchmark::DoNotOptimize(ustring_length(s));
    ustring_object_destroy(s);
  }
  state.SetItemsProcessed(state.iterations() * text_length);
}
BENCHMARK(BM_UstringCharExtend)->Unit(benchmark::kMillisecond);

// Appends of 16-code-point pieces through ustring_concat.
void BM_UstringConcatPieces(benchmark::State& state) {
  const units_up units;
  const ustring piece = ustring_object_create();
  for (uint32_t i = 0; i < 16; ++i) ustring_char_extend(piece, code_point_at(i));
  for (auto _ : state) {
    const ustring s = ustring_object_create();
    for (uint32_t i = 0; i < text_length / 16; ++i) ustring_concat(s, piece);
    benchmark::DoNotOptimize(ustring_length(s));
    ustring_object_destroy(s);
  }
  ustring_object_destroy(piece);
  state.SetItemsProcessed(state.iterations() * text_length);
}
BENCHMARK(BM_UstringConcatPieces)->Unit(benchmark::kMillisecond);

void BM_U32StringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::u32string s;
    for (uint32_t i = 0; i < text_length; ++i) s.push_back(code_point_at(i));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * text_length);
}
BENCHMARK(BM_U32StringPushBack)->Unit(benchmark::kMillisecond);

void BM_U32StringAppendPieces(benchmark::State& state) {
  std::u32string piece;
  for (uint32_t i = 0; i < 16; ++i) piece.push_back(code_point_at(i));
  for (auto _ : state) {
    std::u32string s;
    for (uint32_t i = 0; i < text_length / 16; ++i) s.append(piece);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * text_length);
}
BENCHMARK(BM_U32StringAppendPieces)->Unit(benchmark::kMillisecond);

}  // namespace
