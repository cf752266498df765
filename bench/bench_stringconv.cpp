// Conversions between code points (Unicode strings) and UTF-8 or UTF-16 bytes (byte strings),
// 256K code points, against ICU's converters in the same run, over ASCII text and over
// multilingual text (Latin with accents, Cyrillic, CJK, emoji): "icu" converts between the form and
// UTF-32 (code points, as ours), "icu_utf16" between the form and ICU's own UTF-16 strings, its
// fastest path. Compare the items-per-second figures (code points) of each row with its peers.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"

namespace {

constexpr size_t text_size = 262144;

// Repeats a piece of 22 code points and cuts the result to exactly text_size. 11,916 copies make
// 262,152 code points, so the last copy loses 8. Both pieces have the same length, so the two
// texts have equal item counts and differ only in how many bytes a code point takes.
std::vector<uint32_t> make_text(bool multilingual) {
  const std::vector<uint32_t> ascii = {'P', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', ',', ' ',
                                       'n', 'o', ' ', 'm', 'a', 'r', 'k', 's', '.', '\n'};
  // This piece mixes UTF-8 lengths of one to four bytes: its 22 code points take 38 bytes. In
  // UTF-16 they take 23 units, because only 0x1F600 needs a surrogate pair.
  const std::vector<uint32_t> mixed = {'C', 0xE0, ' ', 0xE9, 't', 0xE9, ' ', 0x041F, 0x0440, 0x0438,
                                       0x0432, 0x0435, 0x0442, ' ', 0x4E16, 0x754C, ' ', 0x1F600,
                                       ' ', 'o', 'k', '\n'};
  const std::vector<uint32_t>& piece = multilingual ? mixed : ascii;
  std::vector<uint32_t> text;
  while (text.size() < text_size) text.insert(text.end(), piece.begin(), piece.end());
  // Cutting between whole code points can't split a character, so the text stays valid for every
  // converter.
  text.resize(text_size);
  return text;
}

// Scope guard that starts the units in order and lands them in reverse. Declare it before any
// string handle, and destroy the handles before it leaves scope.
struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    mstring_unit_takeoff();
    mstream_unit_takeoff();
    ustring_unit_takeoff();
    stringconv_unit_takeoff();
  }
  ~units_up() {
    stringconv_unit_landing();
    ustring_unit_landing();
    mstream_unit_landing();
    mstring_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

// The byte form on the encoded side; the other side is code points, or ICU's UTF-16 in icu_native.
enum class form { utf8, utf16 };

// The text's bytes in the form, made by ICU (little-endian UTF-16, no mark).
std::vector<char> icu_bytes(const std::vector<uint32_t>& text, form f) {
  UErrorCode status = U_ZERO_ERROR;
  // Neither form needs more than four bytes for a code point, so the output always fits, with a
  // little room for a terminator.
  std::vector<char> out(text.size() * 4 + 16);
  // The code points are read as raw memory labelled UTF-32LE, which holds on a little-endian
  // machine. Sizes are in bytes, hence the factor of four.
  const int32_t length = ucnv_convert(f == form::utf8 ? "UTF-8" : "UTF-16LE", "UTF-32LE", out.data(),
                                      static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const char*>(text.data()),
                                      static_cast<int32_t>(text.size() * 4), &status);
  // A failed conversion gives an empty vector. The length checks in kprt_encode and kprt_decode
  // then report it, as the text itself is never empty.
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

void kprt_encode(benchmark::State& state, form f, bool multilingual) {
  const units_up up;
  const std::vector<uint32_t> text = make_text(multilingual);
  const ustring s = ustring_object_create();
  // For a ustring the buffer size counts code points, not bytes; the byte string buffer in
  // kprt_decode counts bytes.
  const buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<uint32_t*>(text.data())};
  ustring_load_from_buffer(s, &buffer, 0);
  const mstring_handle bytes = mstring_object_create();
  for (auto _ : state) {
    // Every pass encodes into the same byte string, so its length after the loop is that of one
    // conversion.
    const int32_t done = f == form::utf8 ? stringconv_mstring_utf8_from_ustring(bytes, s, 0)
                                         : stringconv_mstring_utf16_from_ustring(bytes, s, 0, 0);
    if (done != 1) state.SkipWithError("encoding failed");
  }
  // Checked once, after the timing. Only lengths are compared: ASCII text must give 262,144 bytes
  // in UTF-8 and 524,288 in UTF-16. An added byte order mark would show up here too.
  if (static_cast<size_t>(mstring_length(bytes)) != icu_bytes(text, f).size()) {
    state.SkipWithError("length differs from ICU's");
  }
  // The handles go first, because the guard lands their units when the function returns.
  mstring_object_destroy(bytes);
  ustring_object_destroy(s);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void kprt_decode(benchmark::State& state, form f, bool multilingual) {
  const units_up up;
  const std::vector<uint32_t> text = make_text(multilingual);
  // The input comes from ICU, so decoding is measured and checked independently of this library's
  // own encoder.
  std::vector<char> encoded = icu_bytes(text, f);
  const mstring_handle bytes = mstring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(encoded.size()), encoded.data()};
  mstring_load_from_buffer(bytes, &buffer);
  const ustring s = ustring_object_create();
  for (auto _ : state) {
    const int32_t done = f == form::utf8 ? stringconv_ustring_from_mstring_utf8(s, bytes)
                                         : stringconv_ustring_from_mstring_utf16(s, bytes);
    if (done != 1) state.SkipWithError("decoding failed");
  }
  // The length is counted in code points, so an emoji that took four bytes or two UTF-16 units
  // must count as one again.
  if (static_cast<size_t>(ustring_length(s)) != text.size()) state.SkipWithError("wrong length");
  ustring_object_destroy(s);
  mstring_object_destroy(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ICU: UTF-32LE to and from the form through two open converters, as a converter user would.
void icu_convert(benchmark::State& state, form f, bool multilingual, bool encode) {
  const std::vector<uint32_t> text = make_text(multilingual);
  const std::vector<char> encoded = icu_bytes(text, f);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* utf32 = ucnv_open("UTF-32LE", &status);
  UConverter* other = ucnv_open(f == form::utf8 ? "UTF-8" : "UTF-16LE", &status);
  // One pair of converters serves both directions; encode only decides which of them reads and
  // which writes.
  UConverter* from = encode ? utf32 : other;
  UConverter* to = encode ? other : utf32;
  const char* source = encode ? reinterpret_cast<const char*>(text.data()) : encoded.data();
  // ICU takes byte counts here, so the code points are multiplied by four.
  const size_t source_size = encode ? text.size() * 4 : encoded.size();
  // Four bytes per code point is exact for UTF-32 output and an upper bound for the other two
  // forms.
  std::vector<char> out(text.size() * 4 + 16);
  // ucnv_convertEx goes through UTF-16 in this buffer, refilling it piece by piece, so it can be
  // far smaller than the text.
  UChar pivot[1024];
  for (auto _ : state) {
    // The call advances all four of these pointers, so each pass has to set them back to the
    // start.
    char* target = out.data();
    const char* in = source;
    UChar* pivot_source = pivot;
    UChar* pivot_target = pivot;
    // ICU functions do nothing when handed a failure status, so it is cleared before each pass.
    status = U_ZERO_ERROR;
    // The two true arguments reset the converters at the start and mark the input as complete,
    // which makes each pass a whole, independent conversion.
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &in, source + source_size, pivot,
                   &pivot_source, &pivot_target, pivot + 1024, true, true, &status);
    benchmark::DoNotOptimize(target);
  }
  // The status is cleared on every pass, so this reflects the last one. All passes convert the
  // same input.
  if (U_FAILURE(status)) state.SkipWithError("ICU conversion failed");
  ucnv_close(utf32);
  ucnv_close(other);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ICU's converters between the form and its own UTF-16 strings (ucnv_toUChars, ucnv_fromUChars):
// its fastest path, with no UTF-32 on the way; the stricter peer.
void icu_native(benchmark::State& state, form f, bool multilingual, bool encode) {
  const std::vector<uint32_t> text = make_text(multilingual);
  const std::vector<char> encoded = icu_bytes(text, f);
  UErrorCode status = U_ZERO_ERROR;
  // A code point takes at most two UTF-16 units, which sets the size of this buffer and of out16.
  std::vector<UChar> utf16(text.size() * 2 + 16);
  // The UTF-16 source for encoding is prepared outside the timing. ucnv_convert returns bytes,
  // while ucnv_fromUChars wants units, hence the division by two: 524,288 bytes of ASCII text
  // become 262,144 units.
  const int32_t utf16_length = ucnv_convert("UTF-16LE", "UTF-32LE", reinterpret_cast<char*>(utf16.data()),
                                            static_cast<int32_t>(utf16.size() * 2),
                                            reinterpret_cast<const char*>(text.data()),
                                            static_cast<int32_t>(text.size() * 4), &status) / 2;
  UConverter* converter = ucnv_open(f == form::utf8 ? "UTF-8" : "UTF-16LE", &status);
  // Only one of the two output buffers is used in a run: bytes when encoding, UTF-16 units when
  // decoding.
  std::vector<char> out(text.size() * 4 + 16);
  std::vector<UChar> out16(text.size() * 2 + 16);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    if (encode) {
      // Capacities follow the element type: bytes for out, UTF-16 units for out16 in the other
      // branch.
      benchmark::DoNotOptimize(ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                               utf16.data(), utf16_length, &status));
    } else {
      benchmark::DoNotOptimize(ucnv_toUChars(converter, out16.data(), static_cast<int32_t>(out16.size()),
                                             encoded.data(), static_cast<int32_t>(encoded.size()), &status));
    }
  }
  if (U_FAILURE(status)) state.SkipWithError("ICU conversion failed");
  ucnv_close(converter);
  // Items are code points, not UTF-16 units, so the figure is comparable with the other rows even
  // for text with surrogate pairs.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Names follow Conv/direction/text/converter, so a filter such as Conv/to_utf8/ascii selects one
// group of three peers. The values after the capture name are passed to the function in order.
BENCHMARK_CAPTURE(kprt_encode, utf8_ascii, form::utf8, false)->Name("Conv/to_utf8/ascii/kprt");
// For the two ICU functions the last argument is encode: true goes from code points or UTF-16 to
// bytes.
BENCHMARK_CAPTURE(icu_convert, utf8_ascii, form::utf8, false, true)->Name("Conv/to_utf8/ascii/icu");
BENCHMARK_CAPTURE(icu_native, utf8_ascii, form::utf8, false, true)->Name("Conv/to_utf8/ascii/icu_utf16");
BENCHMARK_CAPTURE(kprt_encode, utf8_mixed, form::utf8, true)->Name("Conv/to_utf8/multilingual/kprt");
BENCHMARK_CAPTURE(icu_convert, utf8_mixed, form::utf8, true, true)->Name("Conv/to_utf8/multilingual/icu");
BENCHMARK_CAPTURE(icu_native, utf8_mixed, form::utf8, true, true)->Name("Conv/to_utf8/multilingual/icu_utf16");
BENCHMARK_CAPTURE(kprt_decode, utf8_ascii, form::utf8, false)->Name("Conv/from_utf8/ascii/kprt");
// The from_ prefix keeps this capture name distinct from the encoding row, which runs the same
// function with the same form and text.
BENCHMARK_CAPTURE(icu_convert, from_utf8_ascii, form::utf8, false, false)->Name("Conv/from_utf8/ascii/icu");
BENCHMARK_CAPTURE(icu_native, from_utf8_ascii, form::utf8, false, false)->Name("Conv/from_utf8/ascii/icu_utf16");
BENCHMARK_CAPTURE(kprt_decode, utf8_mixed, form::utf8, true)->Name("Conv/from_utf8/multilingual/kprt");
BENCHMARK_CAPTURE(icu_convert, from_utf8_mixed, form::utf8, true, false)->Name("Conv/from_utf8/multilingual/icu");
BENCHMARK_CAPTURE(icu_native, from_utf8_mixed, form::utf8, true, false)->Name("Conv/from_utf8/multilingual/icu_utf16");
// The same twelve combinations follow for UTF-16. A new row should keep the form and text
// arguments in step with its name, since nothing checks that they agree.
BENCHMARK_CAPTURE(kprt_encode, utf16_ascii, form::utf16, false)->Name("Conv/to_utf16/ascii/kprt");
BENCHMARK_CAPTURE(icu_convert, utf16_ascii, form::utf16, false, true)->Name("Conv/to_utf16/ascii/icu");
BENCHMARK_CAPTURE(icu_native, utf16_ascii, form::utf16, false, true)->Name("Conv/to_utf16/ascii/icu_utf16");
BENCHMARK_CAPTURE(kprt_encode, utf16_mixed, form::utf16, true)->Name("Conv/to_utf16/multilingual/kprt");
BENCHMARK_CAPTURE(icu_convert, utf16_mixed, form::utf16, true, true)->Name("Conv/to_utf16/multilingual/icu");
BENCHMARK_CAPTURE(icu_native, utf16_mixed, form::utf16, true, true)->Name("Conv/to_utf16/multilingual/icu_utf16");
BENCHMARK_CAPTURE(kprt_decode, utf16_ascii, form::utf16, false)->Name("Conv/from_utf16/ascii/kprt");
BENCHMARK_CAPTURE(icu_convert, from_utf16_ascii, form::utf16, false, false)->Name("Conv/from_utf16/ascii/icu");
BENCHMARK_CAPTURE(icu_native, from_utf16_ascii, form::utf16, false, false)->Name("Conv/from_utf16/ascii/icu_utf16");
BENCHMARK_CAPTURE(kprt_decode, utf16_mixed, form::utf16, true)->Name("Conv/from_utf16/multilingual/kprt");
BENCHMARK_CAPTURE(icu_convert, from_utf16_mixed, form::utf16, true, false)->Name("Conv/from_utf16/multilingual/icu");
BENCHMARK_CAPTURE(icu_native, from_utf16_mixed, form::utf16, true, false)->Name("Conv/from_utf16/multilingual/icu_utf16");

}  // namespace
