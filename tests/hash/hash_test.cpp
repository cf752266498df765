/*
 * Checks MD4, MD5, SHA-1, SHA-256, SHA-512 and CRC-32 against known values, and checks that a
 * message fed in pieces gives the same result as one call. The five digests differ in function
 * names and context types, so a macro wraps them into a table of function pointers that the shared
 * checks loop over. There a message starts as a std::string, is lent to the hash calls as a buffer
 * record and comes back as lowercase hex, with "" standing for a failed call. Other tests write
 * straight into a context to reach the bit count limits, or narrow the processor features and
 * compare again.
 */
#include "hash/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// A buffer record over the text's bytes; it lives until the end of the full expression.
struct bytes_of {
  // Borrows the text's bytes without copying them, so the string must outlive the record. With a
  // temporary such as message.substr(...) that holds only inside the one call expression; a named
  // bytes_of over a temporary would point at freed memory. The const_cast is there because the
  // record's data pointer is not const.
  explicit bytes_of(const std::string& text)
      : record{static_cast<uint32_t>(text.size()), const_cast<char*>(text.data())} {}
  operator const buffer_record*() const { return &record; }
  buffer_record record;
};

// Gives the address of a temporary record, which stays valid until the end of the full expression,
// so use it only directly as a call argument. Unlike bytes_of it can build records no string would
// give, such as size 1 with null data.
const buffer_record* record_of(buffer_record&& r) { return &r; }

std::string hex(const uint8_t* bytes, size_t count) {
  std::string out;
  // Two hex digits and the terminating NUL that snprintf writes.
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

// One algorithm's functions, so that the same checks run over all five.
struct algorithm {
  const char* name;
  // In bytes. The hex form is twice as long, so 20 bytes for SHA-1 become 40 characters.
  uint32_t digest_size;
  // Digest by the running interface, fed in the given pieces (an empty list gives the empty
  // message); "" when a call fails.
  std::string (*stepwise)(const std::string& message, const std::vector<size_t>& cuts);
  int32_t (*one_shot)(uint8_t*, const buffer_record*);
};

// The three functions are template arguments rather than parameters, so each instantiation has the
// same plain signature and fits the stepwise pointer whatever its context type. The cuts are
// offsets into the message, not lengths: "abcdef" with cuts {2, 5} is fed as "ab", "cde", "f".
template <typename Context, int32_t (*Start)(Context*), int32_t (*Step)(Context*, const buffer_record*),
          int32_t (*Stop)(Context*, uint8_t*)>
std::string run_stepwise(const std::string& message, const std::vector<size_t>& cuts) {
  Context context{};
  if (Start(&context) != 1) return "";
  size_t from = 0;
  for (size_t cut : cuts) {
    // Cuts must ascend and stay within the message: a smaller cut would wrap the unsigned length,
    // and an offset past the end makes substr throw. Two equal cuts give an empty step, which is
    // expected to succeed.
    if (Step(&context, bytes_of(message.substr(from, cut - from))) != 1) return "";
    from = cut;
  }
  // The rest after the last cut is fed even when it is empty, as it is for the empty message or
  // for a cut at the very end.
  if (Step(&context, bytes_of(message.substr(from))) != 1) return "";
  // 64 bytes hold the longest digest here, SHA-512's. The whole buffer is returned as 128 hex
  // characters because this function does not know the digest size; stepwise_hex cuts it down.
  uint8_t digest[64] = {};
  if (Stop(&context, digest) != 1) return "";
  return hex(digest, sizeof(digest));
}

// Pastes the name into the context type and the four function names, so a new algorithm needs that
// naming pattern and its digest size in bytes.
#define ALGORITHM(name, size)                                                          \
  algorithm {                                                                          \
    #name, size,                                                                       \
        &run_stepwise<hash_##name##_context, hash_##name##_from_buffer_start,          \
                      hash_##name##_from_buffer_step, hash_##name##_from_buffer_stop>, \
        hash_##name##_from_buffer                                                      \
  }

const algorithm algorithms[] = {ALGORITHM(md4, 16), ALGORITHM(md5, 16), ALGORITHM(sha1, 20),
                                ALGORITHM(sha256, 32), ALGORITHM(sha512, 64)};

// An unknown name falls back to the first entry, MD4, so a misspelled name in a vector shows up as
// a digest mismatch.
const algorithm& find(const std::string& name) {
  for (const algorithm& a : algorithms) {
    if (name == a.name) return a;
  }
  return algorithms[0];
}

std::string one_shot_hex(const algorithm& a, const std::string& message) {
  uint8_t digest[64] = {};
  if (a.one_shot(digest, bytes_of(message)) != 1) return "";
  return hex(digest, a.digest_size);
}

std::string stepwise_hex(const algorithm& a, const std::string& message,
                         const std::vector<size_t>& cuts = {}) {
  const std::string full = a.stepwise(message, cuts);
  // A failed run gives "", and substr(0, n) of that is still "", so the failure stays visible to
  // the caller.
  return full.substr(0, 2 * a.digest_size);
}

struct vector_case {
  const char* algorithm;
  std::string message;
  // Must be lowercase hex, since it is compared as text with what hex() produces.
  const char* digest;
};

// These strings are built at start-up and copied into the published table below. Objects in one
// source file are initialised in the order of their definitions, so they have to stay above that
// table.
const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string alphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string eighty_digits = [] {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "1234567890";
  return s;
}();
// 56 bytes, or 448 bits. With the 0x80 byte and the 8-byte length that makes 65, one more than a
// 64-byte block, so the padding spills into a second block.
const std::string fips_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the same edge for SHA-512: 112 + 1 + 16 = 129 against a block of 128.
const std::string fips_896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";
const std::string million_a(1000000, 'a');

// RFC 1320 and RFC 1321 test suites, FIPS 180-4 examples.
const vector_case published[] = {
    {"md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"md4", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"md4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"md4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"md4", alphabet, "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"md4", alphanumeric, "043f8582f241db351ce627e153e7f0e4"},
    {"md4", eighty_digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", alphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", alphanumeric, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5", eighty_digits, "57edf4a22be3c955ac49da2e2107b67a"},
    {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", fips_448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", fips_448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
     "63b931bd47417a81a538327af927da3e"},
    {"sha512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", fips_896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"sha512", million_a,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
};

TEST(Hash, PublishedTestVectors) {
  for (const vector_case& c : published) {
    const algorithm& a = find(c.algorithm);
    // Cut to 20 characters so that a failure on the million-byte message does not flood the
    // output.
    const std::string label = std::string(c.algorithm) + " of " + c.message.substr(0, 20);
    // The empty message is only reachable through a context stopped without a step.
    if (!c.message.empty()) {
      EXPECT_EQ(one_shot_hex(a, c.message), c.digest) << label;
    }
    EXPECT_EQ(stepwise_hex(a, c.message), c.digest) << label;
  }
}

TEST(Hash, RandomSplitPointsGiveTheOneShotDigest) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // can be repeated.
  std::mt19937 random(20240607);
  std::string message(5000, '\0');
  for (char& c : message) c = static_cast<char>(random() & 0xFF);
  for (const algorithm& a : algorithms) {
    const std::string expected = one_shot_hex(a, message);
    // Without this check a one-shot call and a stepwise run that both failed would compare equal
    // as "" and pass.
    ASSERT_FALSE(expected.empty());
    for (int round = 0; round < 30; ++round) {
      std::vector<size_t> cuts;
      size_t at = 0;
      // Pieces of 0 to 300 bytes, so that empty steps, partial blocks and runs of whole blocks mix.
      while (true) {
        at += random() % 301;
        // A cut exactly at 5000 is kept, so the last piece may be empty.
        if (at > message.size()) break;
        cuts.push_back(at);
      }
      EXPECT_EQ(stepwise_hex(a, message, cuts), expected) << a.name << " round " << round;
    }
    // Byte by byte.
    std::vector<size_t> every_byte;
    // Cuts 1 to 699 split the 700 bytes into 700 pieces of one byte.
    for (size_t i = 1; i < 700; ++i) every_byte.push_back(i);
    EXPECT_EQ(stepwise_hex(a, message.substr(0, 700), every_byte),
              one_shot_hex(a, message.substr(0, 700)))
        << a.name;
  }
}

TEST(Hash, PaddingAroundTheBlockEdge) {
  // Lengths around the place where the count no longer fits after the 0x80 byte (the 56-byte
  // FIPS message above is one of them), checked against the same message fed in two pieces.
  for (const algorithm& a : algorithms) {
    // For 64-byte blocks 55 + 1 + 8 = 64 just fits and 56 does not; for SHA-512's 128-byte blocks
    // 111 + 1 + 16 = 128 fits and 112 does not. 119 is 64 + 55, the same edge one block later, and
    // the rest lie at or next to block ends.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 111u, 112u, 119u, 127u, 128u, 129u}) {
      const std::string message(length, 'x');
      EXPECT_EQ(stepwise_hex(a, message, {length / 2}), one_shot_hex(a, message))
          << a.name << " " << length;
    }
  }
}

TEST(Hash, Crc32) {
  uint32_t crc = 0;
  ASSERT_EQ(hash_crc32_from_buffer(&crc, bytes_of("123456789")), 1);
  EXPECT_EQ(crc, 0xCBF43926u);
  // Starts from a value other than the initial one, which shows that start overwrites it.
  uint32_t running = 7;
  ASSERT_EQ(hash_crc32_from_buffer_start(&running), 1);
  // Between start and stop the variable holds the raw register, which begins as all ones. Stop
  // turns it into the final CRC in place, so it must not be read as a result earlier.
  EXPECT_EQ(running, 0xFFFFFFFFu);
  ASSERT_EQ(hash_crc32_from_buffer_step(&running, bytes_of("1234")), 1);
  ASSERT_EQ(hash_crc32_from_buffer_step(&running, bytes_of("56789")), 1);
  ASSERT_EQ(hash_crc32_from_buffer_stop(&running), 1);
  EXPECT_EQ(running, 0xCBF43926u);
  // PNG's IEND chunk: the CRC over its type.
  ASSERT_EQ(hash_crc32_from_buffer(&crc, bytes_of("IEND")), 1);
  EXPECT_EQ(crc, 0xAE426082u);

  // A marker value: the failing one-shot calls below must leave the output as it was.
  crc = 5;
  EXPECT_EQ(hash_crc32_from_buffer(nullptr, bytes_of("1")), 0);
  EXPECT_EQ(hash_crc32_from_buffer(&crc, record_of(buffer_record{0, const_cast<char*>("1")})), 0);
  EXPECT_EQ(hash_crc32_from_buffer(&crc, record_of(buffer_record{1, nullptr})), 0);
  EXPECT_EQ(crc, 5u);
  EXPECT_EQ(hash_crc32_from_buffer_start(nullptr), 0);
  EXPECT_EQ(hash_crc32_from_buffer_step(nullptr, bytes_of("1")), 0);
  // The CRC step refuses an empty record, whereas the digest steps accept one and return 1.
  EXPECT_EQ(hash_crc32_from_buffer_step(&crc, record_of(buffer_record{0, nullptr})), 0);
  EXPECT_EQ(hash_crc32_from_buffer_stop(nullptr), 0);
  EXPECT_EQ(hash_crc32_from_buffer(&crc, nullptr), 0);
  EXPECT_EQ(hash_crc32_from_buffer_step(&crc, nullptr), 0);
}

template <typename Context>
bool all_zero(const Context& context) {
  // Looks at the raw bytes, padding included, so it holds only if the context was cleared as a
  // whole and not field by field.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&context);
  for (size_t i = 0; i < sizeof(context); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(Hash, ContextLifeCycle) {
  hash_sha1_context context{};
  uint8_t digest[20];
  ASSERT_EQ(hash_sha1_from_buffer_start(&context), 1);
  ASSERT_EQ(hash_sha1_from_buffer_step(&context, bytes_of("ab")), 1);
  // A second start fails and leaves the digest running.
  EXPECT_EQ(hash_sha1_from_buffer_start(&context), 0);
  EXPECT_EQ(context.started, 1u);
  EXPECT_EQ(context.buffered, 2u);
  EXPECT_EQ(context.bit_count, 16u);
  // An empty step changes nothing.
  EXPECT_EQ(hash_sha1_from_buffer_step(&context, record_of(buffer_record{0, nullptr})), 1);
  EXPECT_EQ(hash_sha1_from_buffer_step(&context, bytes_of("c")), 1);
  // Stop without a place for the digest fails and keeps the context running, so the stop below can
  // still finish "ab" + "c" as "abc".
  EXPECT_EQ(hash_sha1_from_buffer_stop(&context, nullptr), 0);
  EXPECT_EQ(context.started, 1u);
  ASSERT_EQ(hash_sha1_from_buffer_stop(&context, digest), 1);
  EXPECT_EQ(hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Stopped: wiped and unstarted, so step and stop fail and start succeeds again.
  EXPECT_TRUE(all_zero(context));
  EXPECT_EQ(hash_sha1_from_buffer_step(&context, bytes_of("a")), 0);
  EXPECT_EQ(hash_sha1_from_buffer_stop(&context, digest), 0);
  EXPECT_EQ(hash_sha1_from_buffer_start(&context), 1);
  EXPECT_EQ(hash_sha1_from_buffer_stop(&context, digest), 1);
  EXPECT_EQ(hex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  EXPECT_EQ(hash_sha1_from_buffer_start(nullptr), 0);
  EXPECT_EQ(hash_sha1_from_buffer_step(nullptr, bytes_of("a")), 0);
  EXPECT_EQ(hash_sha1_from_buffer_stop(nullptr, digest), 0);
  // The one-shot call refuses an empty record although a step takes it; the digest of the empty
  // message therefore comes from start and stop, as above.
  EXPECT_EQ(hash_sha1_from_buffer(digest, record_of(buffer_record{0, nullptr})), 0);
  EXPECT_EQ(hash_sha1_from_buffer(nullptr, bytes_of("a")), 0);
  EXPECT_EQ(hash_sha1_from_buffer(digest, nullptr), 0);
  ASSERT_EQ(hash_sha1_from_buffer_start(&context), 1);
  // A step refused for a null record does not end the digest, so stop still succeeds.
  EXPECT_EQ(hash_sha1_from_buffer_step(&context, nullptr), 0);
  EXPECT_EQ(hash_sha1_from_buffer_stop(&context, digest), 1);
}

TEST(Hash, EveryContextReadsZeroAfterStop) {
  // A long message leaves bytes in the buffer and a full chaining state before stop.
  const std::string message(1000, 'q');
  // Shared by the four algorithms and sized for SHA-512. The 1000-byte message leaves 40 bytes
  // over in 64-byte blocks (15 * 64 = 960) and 104 in 128-byte ones (7 * 128 = 896).
  uint8_t digest[64];
  hash_md4_context md4{};
  hash_md5_context md5{};
  hash_sha256_context sha256{};
  hash_sha512_context sha512{};
  ASSERT_EQ(hash_md4_from_buffer_start(&md4) & hash_md4_from_buffer_step(&md4, bytes_of(message)) &
                hash_md4_from_buffer_stop(&md4, digest),
            1);
  ASSERT_EQ(hash_md5_from_buffer_start(&md5) & hash_md5_from_buffer_step(&md5, bytes_of(message)) &
                hash_md5_from_buffer_stop(&md5, digest),
            1);
  ASSERT_EQ(hash_sha256_from_buffer_start(&sha256) &
                hash_sha256_from_buffer_step(&sha256, bytes_of(message)) &
                hash_sha256_from_buffer_stop(&sha256, digest),
            1);
  ASSERT_EQ(hash_sha512_from_buffer_start(&sha512) &
                hash_sha512_from_buffer_step(&sha512, bytes_of(message)) &
                hash_sha512_from_buffer_stop(&sha512, digest),
            1);
  EXPECT_TRUE(all_zero(md4));
  EXPECT_TRUE(all_zero(md5));
  EXPECT_TRUE(all_zero(sha256));
  EXPECT_TRUE(all_zero(sha512));
}

TEST(Hash, StepThatWouldOverflowTheBitCountFails) {
  hash_sha256_context context{};
  ASSERT_EQ(hash_sha256_from_buffer_start(&context), 1);
  context.bit_count = UINT64_MAX - 15;  // room for one more byte, not two
  // Two bytes add 16 bits and would wrap the count to 0. The step must fail before it changes
  // anything, which is why the count and the buffer are checked and a single byte is still
  // accepted afterwards.
  EXPECT_EQ(hash_sha256_from_buffer_step(&context, bytes_of("ab")), 0);
  EXPECT_EQ(context.bit_count, UINT64_MAX - 15);
  EXPECT_EQ(context.buffered, 0u);
  EXPECT_EQ(hash_sha256_from_buffer_step(&context, bytes_of("a")), 1);
  EXPECT_EQ(context.bit_count, UINT64_MAX - 7);

  // SHA-512 carries into the high half and fails only at the top of 128 bits.
  hash_sha512_context wide{};
  ASSERT_EQ(hash_sha512_from_buffer_start(&wide), 1);
  // Adding 16 bits to 2^64 - 8 gives 2^64 + 8, hence a high half of 1 and a low half of 8.
  wide.bit_count_low = UINT64_MAX - 7;
  EXPECT_EQ(hash_sha512_from_buffer_step(&wide, bytes_of("ab")), 1);
  EXPECT_EQ(wide.bit_count_high, 1u);
  EXPECT_EQ(wide.bit_count_low, 8u);
  wide.bit_count_high = UINT64_MAX;
  // One byte brings the 128-bit count to its maximum exactly, and the next has no room left.
  wide.bit_count_low = UINT64_MAX - 8;
  EXPECT_EQ(hash_sha512_from_buffer_step(&wide, bytes_of("a")), 1);
  EXPECT_EQ(hash_sha512_from_buffer_step(&wide, bytes_of("a")), 0);
  EXPECT_EQ(wide.bit_count_low, UINT64_MAX);
}

TEST(Hash, UnitLifeCycle) {
  // Expects the unit to be down at the start, so a test that takes off must also land.
  EXPECT_EQ(hash_unit_is_cruising(), 0);
  EXPECT_EQ(hash_unit_takeoff(), 1);
  EXPECT_EQ(hash_unit_takeoff(), 0);
  EXPECT_EQ(hash_unit_is_cruising(), 1);
  EXPECT_EQ(hash_unit_landing(), 1);  // the former flag
  EXPECT_EQ(hash_unit_is_cruising(), 0);
  EXPECT_EQ(hash_unit_landing(), 0);
}

}  // namespace

namespace {

// Sets whether SHA-1 and SHA-256 may use the processor's SHA extensions, and puts back the former
// setting when it goes out of scope.
struct extensions_setting {
  // Keep the object in a named variable: an unnamed temporary would restore the former setting at
  // the end of its own statement. The argument is a mask of hash_cpu_ bits, with 0 allowing none.
  explicit extensions_setting(int32_t allowed) : former(hash_use_cpu_extensions(allowed)) {}
  ~extensions_setting() { hash_use_cpu_extensions(former); }
  int32_t former;
};

}  // namespace

TEST(Hash, EveryPathGivesTheSameDigests) {
  // Every set of processor features, down to none: the published vectors, and messages of many
  // lengths against the digests of the default set.
  std::mt19937 random(7);
  std::string message(3000, '\0');
  for (char& c : message) c = static_cast<char>(random() & 0xFF);
  std::vector<std::string> expected;
  for (const algorithm& a : algorithms) {
    // Lengths 1, 62, 123 and so on. 61 shares no factor with the block sizes, so the bytes left
    // over after whole blocks keep changing.
    for (size_t length = 1; length <= message.size(); length += 61) {
      expected.push_back(one_shot_hex(a, message.substr(0, length)));
    }
  }
  for (int32_t features : {hash_cpu_sha | hash_cpu_bmi2 | hash_cpu_avx2, hash_cpu_sha | hash_cpu_bmi2,
                           hash_cpu_sha, hash_cpu_bmi2, hash_cpu_avx2, 0}) {
    const extensions_setting setting(features);
    for (const vector_case& c : published) {
      const algorithm& a = find(c.algorithm);
      if (!c.message.empty()) {
        EXPECT_EQ(one_shot_hex(a, c.message), c.digest) << c.algorithm << " features " << features;
      }
      // Cuts at a third, so "abc" is fed as "a" and "bc", and the empty message as two empty
      // steps.
      EXPECT_EQ(stepwise_hex(a, c.message, {c.message.size() / 3}), c.digest)
          << c.algorithm << " features " << features;
    }
    // Walks the expected list in the order it was filled, so both pairs of loops must keep the
    // same algorithms and lengths. It restarts for each feature set.
    size_t at = 0;
    for (const algorithm& a : algorithms) {
      for (size_t length = 1; length <= message.size(); length += 61) {
        EXPECT_EQ(one_shot_hex(a, message.substr(0, length)), expected[at++])
            << a.name << " " << length << " features " << features;
      }
    }
  }
}

TEST(Hash, Crc32OfLongMessagesInPiecesMatchesTheBitwiseDefinition) {
  std::mt19937 random(11);
  std::string message(10000, '\0');
  for (char& c : message) c = static_cast<char>(random() & 0xFF);
  uint32_t expected = 0xFFFFFFFFu;
  // Unsigned, because a negative char such as 0x80 would be sign-extended and disturb the upper 24
  // bits of the register.
  for (unsigned char byte : message) {
    expected ^= byte;
    // One round per bit, lowest bit first, which is why the polynomial appears in its reflected
    // form and the register shifts right.
    for (int k = 0; k < 8; ++k) expected = (expected & 1) != 0 ? 0xEDB88320u ^ (expected >> 1) : expected >> 1;
  }
  expected = ~expected;
  uint32_t crc = 0;
  ASSERT_EQ(hash_crc32_from_buffer(&crc, bytes_of(message)), 1);
  EXPECT_EQ(crc, expected);
  uint32_t running = 0;
  ASSERT_EQ(hash_crc32_from_buffer_start(&running), 1);
  // Twelve pieces of 777 bytes and a last one of 676. The odd size leaves a tail after any
  // word-sized or wider processing in a step.
  for (size_t from = 0; from < message.size(); from += 777) {
    ASSERT_EQ(hash_crc32_from_buffer_step(&running, bytes_of(message.substr(from, 777))), 1);
  }
  ASSERT_EQ(hash_crc32_from_buffer_stop(&running), 1);
  EXPECT_EQ(running, expected);
}
