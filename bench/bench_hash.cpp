// SHA-1 and SHA-256 throughput of the hash unit against OpenSSL's EVP digests in the same run,
// over 64 KiB messages hashed at once. Compare the bytes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "hash/hash.h"

namespace {

constexpr size_t message_size = 65536;

std::vector<uint8_t> make_message() {
  std::vector<uint8_t> message(message_size);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  return message;
}

template <int32_t (*OneShot)(uint8_t*, const buffer_record*)>
void BM_Kprt(benchmark::State& state) {
  std::vector<uint8_t> message = make_message();
  uint8_t digest[64];
  const buffer_record buffer{static_cast<uint32_t>(message.size()), message.data()};
  for (auto _ : state) {
    OneShot(digest, &buffer);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}

void BM_OpenSsl(benchmark::State& state, const EVP_MD* md) {
  std::vector<uint8_t> message = make_message();
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(message.data(), message.size(), digest, &size, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}

BENCHMARK(BM_Kprt<hash_sha1_from_buffer>)->Name("Sha1/kprt");
BENCHMARK_CAPTURE(BM_OpenSsl, sha1, EVP_sha1())->Name("Sha1/openssl");
BENCHMARK(BM_Kprt<hash_sha256_from_buffer>)->Name("Sha256/kprt");
BENCHMARK_CAPTURE(BM_OpenSsl, sha256, EVP_sha256())->Name("Sha256/openssl");

}  // namespace
