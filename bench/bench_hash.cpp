// Digests and CRC-32 of the hash unit against their peers in the same run, over a 1 MiB message
// hashed at once: MD5, SHA-1, SHA-256 and SHA-512 against OpenSSL's EVP digests, CRC-32 against
// zlib's crc32. SHA-1 and SHA-256 also run without the SHA extensions ("nosha" rows, the AVX2
// schedule allowed), and SHA-1, SHA-256 and SHA-512 on their portable rounds ("portable" rows, the
// SHA extensions and the AVX2 schedule turned off, BMI2 still allowed as OpenSSL's own rounds use
// it); to compare those of SHA-1 and SHA-256 with OpenSSL's rounds without the SHA extensions, run
// the program again with OPENSSL_ia32cap=":~0x20000000" in the environment and read the openssl
// rows of that run.
// Compare the bytes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <vector>

#include "hash/hash.h"

namespace {

constexpr size_t message_size = 1 << 20;
constexpr int32_t all_features = hash_cpu_sha | hash_cpu_bmi2 | hash_cpu_avx2;

std::vector<uint8_t> make_message() {
  std::vector<uint8_t> message(message_size);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  return message;
}

template <int32_t (*OneShot)(uint8_t*, const buffer_record*), int32_t Features>
void BM_Kprt(benchmark::State& state) {
  const int32_t former = hash_use_cpu_extensions(Features);
  std::vector<uint8_t> message = make_message();
  uint8_t digest[64];
  const buffer_record buffer{static_cast<uint32_t>(message.size()), message.data()};
  for (auto _ : state) {
    OneShot(digest, &buffer);
    benchmark::DoNotOptimize(digest);
  }
  hash_use_cpu_extensions(former);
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

void BM_KprtCrc32(benchmark::State& state) {
  std::vector<uint8_t> message = make_message();
  const buffer_record buffer{static_cast<uint32_t>(message.size()), message.data()};
  uint32_t crc = 0;
  for (auto _ : state) {
    hash_crc32_from_buffer(&crc, &buffer);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  std::vector<uint8_t> message = make_message();
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(0, message.data(), static_cast<uInt>(message.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}

BENCHMARK(BM_Kprt<hash_md5_from_buffer, all_features>)->Name("Md5/kprt");
BENCHMARK_CAPTURE(BM_OpenSsl, md5, EVP_md5())->Name("Md5/openssl");
BENCHMARK(BM_Kprt<hash_sha1_from_buffer, all_features>)->Name("Sha1/kprt");
BENCHMARK(BM_Kprt<hash_sha1_from_buffer, hash_cpu_bmi2 | hash_cpu_avx2>)->Name("Sha1/kprt-nosha");
BENCHMARK(BM_Kprt<hash_sha1_from_buffer, hash_cpu_bmi2>)->Name("Sha1/kprt-portable");
BENCHMARK_CAPTURE(BM_OpenSsl, sha1, EVP_sha1())->Name("Sha1/openssl");
BENCHMARK(BM_Kprt<hash_sha256_from_buffer, all_features>)->Name("Sha256/kprt");
BENCHMARK(BM_Kprt<hash_sha256_from_buffer, hash_cpu_bmi2 | hash_cpu_avx2>)->Name("Sha256/kprt-nosha");
BENCHMARK(BM_Kprt<hash_sha256_from_buffer, hash_cpu_bmi2>)->Name("Sha256/kprt-portable");
BENCHMARK_CAPTURE(BM_OpenSsl, sha256, EVP_sha256())->Name("Sha256/openssl");
BENCHMARK(BM_Kprt<hash_sha512_from_buffer, all_features>)->Name("Sha512/kprt");
BENCHMARK(BM_Kprt<hash_sha512_from_buffer, hash_cpu_bmi2>)->Name("Sha512/kprt-portable");
BENCHMARK_CAPTURE(BM_OpenSsl, sha512, EVP_sha512())->Name("Sha512/openssl");
BENCHMARK(BM_KprtCrc32)->Name("Crc32/kprt");
BENCHMARK(BM_ZlibCrc32)->Name("Crc32/zlib");

}  // namespace
