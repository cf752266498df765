// NFC throughput of the normalisation unit against ICU's normaliser in the same run, over texts of
// about 8000 code points: ASCII, decomposed Latin, precomposed Hangul, dense marks (a letter and
// four marks of mixed classes, out of order), one long run of marks and a mix of scripts in
// decomposed form (Latin with accents, Greek, Vietnamese, Hangul jamo). Compare the items-per-second figures (code points of
// input) of each pair.
#include <benchmark/benchmark.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "unorm/unorm.h"

namespace {

// A lower limit, not an exact length: texts grow by whole pieces and may end slightly above it.
constexpr size_t text_size = 8000;

// Appends all pieces in turn and checks the length only after a full round, so no piece is cut.
// The 13 code points of the Hangul text take 616 rounds and give 8008. At least one piece must be
// non-empty, or the loop never ends.
std::vector<int32_t> repeated(const std::vector<std::vector<int32_t>>& pieces) {
  std::vector<int32_t> text;
  while (text.size() < text_size) {
    for (const auto& piece : pieces) text.insert(text.end(), piece.begin(), piece.end());
  }
  return text;
}

// NFC leaves ASCII as it is, so this measures the cost of text that needs no change.
std::vector<int32_t> ascii_text() {
  return repeated({{'T', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', ' ', 'b', 'r', 'o', 'w', 'n', ' ',
                    'f', 'o', 'x', ',', ' ', '4', '2', '.', '\n'}});
}

// Nearly every word has something to compose: U+0061 U+0300 becomes U+00E0, and U+0073 U+0323
// U+0307 becomes the single U+1E69.
std::vector<int32_t> decomposed_latin_text() {
  return repeated({{0x0043, 0x0061, 0x0300, 0x0020, 0x0065, 0x0301, 0x0074, 0x0065, 0x0301, 0x0020},
                   {0x0073, 0x0323, 0x0307, 0x0061, 0x0308, 0x006F, 0x0020, 0x0041, 0x030A, 0x0020},
                   {0x006E, 0x0303, 0x0061, 0x0020, 0x0063, 0x0327, 0x0075, 0x0302, 0x0020}});
}

// These syllables are already composed, so the output equals the input.
std::vector<int32_t> hangul_text() {
  return repeated({{0xD55C, 0xAD6D, 0xC5B4, 0x0020, 0xB300, 0xD55C, 0xBBFC, 0xAD6D, 0x0020, 0xC11C,
                    0xC6B8, 0x002E, 0x0020}});
}

// The marks must be sorted by combining class before composing. In the first piece 0301 0316 0308
// 0323 0327 becomes 0327 0316 0323 0301 0308; marks of equal class keep their order.
std::vector<int32_t> dense_marks_text() {
  return repeated({{0x0061, 0x0301, 0x0316, 0x0308, 0x0323, 0x0327},
                   {0x006F, 0x0308, 0x0327, 0x0301, 0x0316},
                   {0x0065, 0x0323, 0x0302, 0x0331, 0x0300}});
}

// One letter and a run of about 8000 marks of two classes, alternating: ours sorts a run in
// n log n.
std::vector<int32_t> long_mark_run_text() {
  std::vector<int32_t> text = {0x0061};
  while (text.size() < text_size) {
    // U+0301 has class 230 and U+0316 class 220, so every second mark has to move ahead of all the
    // U+0301 before it. The text ends at 8001 code points, one letter and 4000 pairs.
    text.push_back(0x0301);
    text.push_back(0x0316);
  }
  return text;
}

// Each piece composes by a different route: the jamo 1112 1161 11AB become the syllable U+D55C by
// arithmetic, while U+0065 U+0323 U+0302 goes through pairs to U+1EC7.
std::vector<int32_t> mixed_text() {
  return repeated({{0x0043, 0x0061, 0x0300, 0x0020, 0x0065, 0x0301, 0x0074, 0x0065, 0x0301, 0x0020},
                   {0x03B1, 0x0313, 0x0301, 0x03BB, 0x03B7, 0x0342, 0x0020},
                   {0x0056, 0x0069, 0x0065, 0x0323, 0x0302, 0x0074, 0x0020, 0x004E, 0x0061, 0x006D, 0x0020},
                   {0x1112, 0x1161, 0x11AB, 0x1100, 0x1173, 0x11AF, 0x0020},
                   {0x0073, 0x0323, 0x0307, 0x0061, 0x0308, 0x006F, 0x0020, 0x0041, 0x030A, 0x0020}});
}

// The units take off before the first list is created and land in reverse order after both lists
// are destroyed. Making the text and filling the input stay outside the timing.
void kprt_nfc(benchmark::State& state, std::vector<int32_t> (*make)()) {
  libmm_unit_takeoff();
  callmem_unit_takeoff();
  rootclass_unit_takeoff();
  nlist_unit_takeoff();
  unorm_unit_takeoff();
  const std::vector<int32_t> text = make();
  const uint32_t input = nlist_int32_object_create();
  const uint32_t output = nlist_int32_object_create();
  for (int32_t c : text) nlist_int32_add(input, c);
  for (auto _ : state) {
    // The output list is reused from pass to pass, and emptying it is part of the measured time.
    nlist_int32_clear(output);
    if (unorm_normalize_nfc(output, input) != 1) state.SkipWithError("normalisation failed");
  }
  // Counts code points of input, as the ICU side does, although that side works on UTF-16 units;
  // this keeps the two rates comparable.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  nlist_int32_object_destroy(input);
  nlist_int32_object_destroy(output);
  unorm_unit_landing();
  nlist_unit_landing();
  rootclass_unit_landing();
  callmem_unit_landing();
  libmm_unit_landing();
}

// The conversion to UTF-16 is done before the loop, so ICU is timed on its native form.
void icu_nfc(benchmark::State& state, std::vector<int32_t> (*make)()) {
  const std::vector<int32_t> text = make();
  std::vector<UChar> utf16;
  for (int32_t c : text) {
    UChar units[2];
    int32_t length = 0;
    // Writes one or two units and moves length on by as many, without checking the code point; the
    // texts here need one unit each.
    U16_APPEND_UNSAFE(units, length, c);
    utf16.insert(utf16.end(), units, units + length);
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  // NFC grows UTF-16 text at most threefold, so the buffer always suffices and no pass has to
  // allocate.
  std::vector<UChar> out(utf16.size() * 3);
  for (auto _ : state) {
    // ICU functions return at once when status already holds a failure, so each pass starts with a
    // fresh one.
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(unorm2_normalize(nfc, utf16.data(), static_cast<int32_t>(utf16.size()),
                                              out.data(), static_cast<int32_t>(out.size()), &status));
  }
  if (U_FAILURE(status)) state.SkipWithError("ICU normalisation failed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Each text is registered twice, with the same maker and a name that differs only in its last
// part, so that the pairs stand together in the results. A new text needs both lines.
BENCHMARK_CAPTURE(kprt_nfc, ascii, ascii_text)->Name("Nfc/ascii/kprt");
BENCHMARK_CAPTURE(icu_nfc, ascii, ascii_text)->Name("Nfc/ascii/icu");
BENCHMARK_CAPTURE(kprt_nfc, decomposed_latin, decomposed_latin_text)->Name("Nfc/decomposed_latin/kprt");
BENCHMARK_CAPTURE(icu_nfc, decomposed_latin, decomposed_latin_text)->Name("Nfc/decomposed_latin/icu");
BENCHMARK_CAPTURE(kprt_nfc, hangul, hangul_text)->Name("Nfc/hangul/kprt");
BENCHMARK_CAPTURE(icu_nfc, hangul, hangul_text)->Name("Nfc/hangul/icu");
BENCHMARK_CAPTURE(kprt_nfc, dense_marks, dense_marks_text)->Name("Nfc/dense_marks/kprt");
BENCHMARK_CAPTURE(icu_nfc, dense_marks, dense_marks_text)->Name("Nfc/dense_marks/icu");
BENCHMARK_CAPTURE(kprt_nfc, long_mark_run, long_mark_run_text)->Name("Nfc/long_mark_run/kprt");
BENCHMARK_CAPTURE(icu_nfc, long_mark_run, long_mark_run_text)->Name("Nfc/long_mark_run/icu");
BENCHMARK_CAPTURE(kprt_nfc, mixed, mixed_text)->Name("Nfc/mixed/kprt");
BENCHMARK_CAPTURE(icu_nfc, mixed, mixed_text)->Name("Nfc/mixed/icu");

}  // namespace
