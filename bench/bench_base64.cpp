// Base64 of the byte strings against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock in the same run,
// over 1 MiB of bytes (encode) and their 1,398,104 characters (decode). Compare the bytes-per-second
// figures of each pair; both count the bytes of the binary side.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"

namespace {

// Both library benchmarks bring the units up, load their input into a byte string once and time
// nothing but the conversion from one handle to another. The OpenSSL benchmarks make the matching
// call over plain vectors. Both decoders start from text that EVP_EncodeBlock produced, so the two
// sides read identical characters.
constexpr size_t message_size = 1 << 20;

// Lands the units in the reverse of their take-off order. A benchmark declares it before making
// handles and destroys those handles itself, so they are gone before the first landing.
struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    mstring_unit_takeoff();
  }
  ~units_up() {
    mstring_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

std::vector<uint8_t> make_message() {
  std::vector<uint8_t> message(message_size);
  // Since 131 is odd, the low byte runs through all 256 values before it repeats: 7, 138, 13 and
  // so on.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  return message;
}

std::vector<uint8_t> make_text() {
  std::vector<uint8_t> message = make_message();
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 1,048,576 bytes give 349,526 groups, so 1,398,105.
  std::vector<uint8_t> text((message.size() + 2) / 3 * 4 + 1);
  const int length = EVP_EncodeBlock(text.data(), message.data(), static_cast<int>(message.size()));
  // The returned length leaves out the NUL, so this cuts it off and the text stays a multiple of
  // four, as decoding needs.
  text.resize(static_cast<size_t>(length));
  return text;
}

mstring_handle string_of(const std::vector<uint8_t>& bytes) {
  const mstring_handle s = mstring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
  mstring_load_from_buffer(s, &buffer);
  return s;
}

void BM_KprtEncode(benchmark::State& state) {
  const units_up up;
  const mstring_handle source = string_of(make_message());
  const mstring_handle text = mstring_object_create();
  for (auto _ : state) {
    mstring_base64_from_mstring(text, source);
    benchmark::ClobberMemory();
  }
  mstring_object_destroy(text);
  mstring_object_destroy(source);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message_size));
}
BENCHMARK(BM_KprtEncode)->Name("Base64Encode/kprt");

void BM_OpenSslEncode(benchmark::State& state) {
  const std::vector<uint8_t> message = make_message();
  std::vector<uint8_t> text((message.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    EVP_EncodeBlock(text.data(), message.data(), static_cast<int>(message.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message_size));
}
BENCHMARK(BM_OpenSslEncode)->Name("Base64Encode/openssl");

void BM_KprtDecode(benchmark::State& state) {
  const units_up up;
  const mstring_handle text = string_of(make_text());
  const mstring_handle bytes = mstring_object_create();
  for (auto _ : state) {
    mstring_from_mstring_base64(bytes, text);
    benchmark::ClobberMemory();
  }
  mstring_object_destroy(bytes);
  mstring_object_destroy(text);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message_size));
}
BENCHMARK(BM_KprtDecode)->Name("Base64Decode/kprt");

void BM_OpenSslDecode(benchmark::State& state) {
  const std::vector<uint8_t> text = make_text();
  // EVP_DecodeBlock writes three bytes per four characters even for padding, so the room needed is
  // 1,048,578, two more than the message.
  std::vector<uint8_t> bytes(text.size() / 4 * 3);
  for (auto _ : state) {
    EVP_DecodeBlock(bytes.data(), text.data(), static_cast<int>(text.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message_size));
}
BENCHMARK(BM_OpenSslDecode)->Name("Base64Decode/openssl");

}  // namespace
