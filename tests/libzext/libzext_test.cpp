// Compression of byte strings, byte streams and buffers: round trips at every level kind, in place
// and between objects, the zlib framing, zlib's own reader and writer on the other side, and the
// failures with what they leave behind.
#include "libzext/libzext.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "support/allocation_failure.h"
#include "support/units_fixture.h"

namespace {

// Adds nothing to the base; the template argument decides which units are up while a test runs.
class Compression : public UnitsUpTo<unit_index_libzext> {};

// Text-like bytes that compress but not to nothing, over several 8192-byte blocks.
std::string sample(size_t size) {
  std::string bytes;
  bytes.reserve(size);
  // A fixed seed makes the bytes the same in every run, and unsigned arithmetic wraps by
  // definition. Tests can therefore compare compressed sizes and contents between calls.
  uint32_t x = 12345;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    // The bits from 16 up choose a number from 0 to 96, and three lower bits turn about one space
    // in eight into a newline.
    bytes += "word" + std::to_string((x >> 16) % 97) + (((x >> 8) & 7) == 0 ? "\n" : " ");
  }
  // The last word usually runs past the size; the cut makes the length exact.
  bytes.resize(size);
  return bytes;
}

// The record points into the string's own memory and copies nothing, so the string must outlive
// it. The const_cast is only there for the field's type: use these records as sources, not as
// targets.
buffer_record record_of(const std::string& bytes) {
  return {static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
}

// The new handle belongs to the caller, who has to destroy it.
mstring_handle string_of(const std::string& bytes) {
  const mstring_handle h = mstring_object_create();
  const buffer_record buffer = record_of(bytes);
  EXPECT_EQ(mstring_load_from_buffer(h, &buffer), 1);
  return h;
}

std::string bytes_of_string(mstring_handle h) {
  // Sized from the object first, so the record below offers exactly the room the content needs.
  std::string bytes(static_cast<size_t>(mstring_length(h)), '\0');
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  EXPECT_EQ(mstring_save_to_buffer(&buffer, h, &count), 1);
  return bytes;
}

mstream_handle stream_of(const std::string& bytes) {
  const mstream_handle h = mstream_object_create();
  const buffer_record buffer = record_of(bytes);
  EXPECT_EQ(mstream_write_from_buffer(h, &buffer), 1);
  return h;
}

// The whole content, whatever the position, which is kept.
std::string bytes_of_stream(mstream_handle h) {
  std::string bytes(static_cast<size_t>(mstream_get_size(h)), '\0');
  // Reading starts at the position and moves it. It is set to 0 to get all the bytes and put back
  // at the end, so tests can check the position after calling this.
  const uint32_t position = mstream_get_position(h);
  mstream_set_position(h, 0);
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  // An empty stream has nothing to read, so the call is skipped and the empty string is returned.
  if (!bytes.empty()) {
    EXPECT_EQ(mstream_read_to_buffer(h, &buffer, &count), 1);
  }
  mstream_set_position(h, position);
  return bytes;
}

// zlib's own one-call forms.
std::string zlib_compress(const std::string& bytes, int level = Z_DEFAULT_COMPRESSION) {
  // compressBound gives the worst case, enough for any input of this length. compress2 then puts
  // the real length into size, and the rest is cut off.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// Reports failure as false instead of through an expectation, which leaves the caller to assert on
// it.
bool zlib_uncompress(const std::string& compressed, size_t expected, std::string* out) {
  // One byte more than expected, so a stream that unpacks to 40001 bytes instead of 40000 shows up
  // as a longer result and not just as a full buffer.
  uLongf size = expected + 1;
  out->assign(size, '\0');
  const int result =
      uncompress(reinterpret_cast<Bytef*>(out->data()), &size,
                 reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
  out->resize(size);
  return result == Z_OK;
}

// A zlib header for deflate with a 32 KiB window, no dictionary, and a valid check.
void expect_zlib_header(const std::string& bytes) {
  // ASSERT leaves only this function, not the calling test; it keeps the two index reads below in
  // bounds.
  ASSERT_GE(bytes.size(), 2u);
  const auto cmf = static_cast<uint8_t>(bytes[0]);
  const auto flg = static_cast<uint8_t>(bytes[1]);
  // The low half, 8, is the deflate method; the high half, 7, is the window's base-2 logarithm
  // less 8, so 2^15 = 32768 bytes.
  EXPECT_EQ(cmf, 0x78);
  // Bit 5 announces a preset dictionary, which a reader would have to be given separately.
  EXPECT_EQ((flg & 0x20), 0);
  // The two bytes read as one big-endian number must be a multiple of 31. For 0x78 0x9C that is
  // 120 * 256 + 156 = 30876 = 31 * 996.
  EXPECT_EQ((cmf * 256 + flg) % 31, 0);
}

// ---- Round trips ------------------------------------------------------------------------------

TEST_F(Compression, StringsRoundTripAtEveryKindInPlaceAndBetweenObjects) {
  const std::string original = sample(70000);
  for (uint32_t kind : {libzext_level_best, libzext_level_fastest, libzext_level_default}) {
    SCOPED_TRACE(kind);
    const mstring_handle source = string_of(original);
    // The target starts with content, so bytes that were kept or appended to would spoil the
    // header check or the round trip.
    const mstring_handle packed = string_of("old target bytes");
    const mstring_handle unpacked = mstring_object_create();
    ASSERT_EQ(libzext_compress_mstring(packed, source, kind), 1);
    // Kept as the reference for the in-place call, which must produce the same stream from the
    // same bytes and kind.
    const std::string compressed = bytes_of_string(packed);
    expect_zlib_header(compressed);
    EXPECT_LT(compressed.size(), original.size() / 2);
    // Between two objects the source is only read.
    EXPECT_EQ(bytes_of_string(source), original);
    ASSERT_EQ(libzext_uncompress_mstring(unpacked, packed), 1);
    EXPECT_EQ(bytes_of_string(unpacked), original);

    // In place: the object holds the stream, then its bytes again.
    ASSERT_EQ(libzext_compress_mstring(source, source, kind), 1);
    EXPECT_EQ(bytes_of_string(source), compressed);
    ASSERT_EQ(libzext_uncompress_mstring(source, source), 1);
    EXPECT_EQ(bytes_of_string(source), original);

    for (mstring_handle h : {source, packed, unpacked}) mstring_object_destroy(h);
  }
}

TEST_F(Compression, StreamsRoundTripAtEveryKindWhateverThePosition) {
  const std::string original = sample(50000);
  for (uint32_t kind : {libzext_level_best, libzext_level_fastest, libzext_level_default}) {
    SCOPED_TRACE(kind);
    const mstream_handle source = stream_of(original);
    // A position in the middle must not matter: the round trip has to return all 50000 bytes, not
    // just those from 1234 on.
    mstream_set_position(source, 1234);
    const mstream_handle packed = stream_of("old target bytes");
    const mstream_handle unpacked = mstream_object_create();
    ASSERT_EQ(libzext_compress_mstream(packed, source, kind), 1);
    // The source was read through to its end and is left there.
    EXPECT_EQ(mstream_get_position(source), original.size());
    const std::string compressed = bytes_of_stream(packed);
    expect_zlib_header(compressed);
    // The packed stream is left at its end as well, yet the next call unpacks it without a rewind,
    // so uncompressing also starts at byte 0.
    EXPECT_EQ(mstream_get_position(packed), compressed.size());
    ASSERT_EQ(libzext_uncompress_mstream(unpacked, packed), 1);
    EXPECT_EQ(bytes_of_stream(unpacked), original);
    EXPECT_EQ(mstream_get_position(unpacked), original.size());

    ASSERT_EQ(libzext_compress_mstream(source, source, kind), 1);
    EXPECT_EQ(bytes_of_stream(source), compressed);
    // This still sees the position left by the compression, since bytes_of_stream puts it back
    // after reading.
    EXPECT_EQ(mstream_get_position(source), compressed.size());
    ASSERT_EQ(libzext_uncompress_mstream(source, source), 1);
    EXPECT_EQ(bytes_of_stream(source), original);

    for (mstream_handle h : {source, packed, unpacked}) mstream_object_destroy(h);
  }
}

TEST_F(Compression, BuffersRoundTripBetweenAndWithinOneBlock) {
  const std::string original = sample(30000);
  for (uint32_t kind : {libzext_level_best, libzext_level_fastest, libzext_level_default}) {
    SCOPED_TRACE(kind);
    // The sample shrinks, so 100 spare bytes are ample. The filler is cut away below, where the
    // string is resized to the bytes written.
    std::string packed(original.size() + 100, '\xEE');
    // A nonzero start shows that the call sets the count itself.
    uint64_t written = 99;
    ASSERT_EQ(libzext_compress_buffer(packed.size(), packed.data(), original.size(),
                                      original.data(), kind, &written),
              1);
    ASSERT_GT(written, 2u);
    packed.resize(written);
    expect_zlib_header(packed);
    // Exactly the unpacked size: a target that is just large enough has to be accepted.
    std::string unpacked(original.size(), '\0');
    ASSERT_EQ(libzext_uncompress_buffer(unpacked.size(), unpacked.data(), packed.size(),
                                        packed.data(), &written),
              1);
    EXPECT_EQ(written, original.size());
    EXPECT_EQ(unpacked, original);

    // The same memory on both sides.
    std::string block = original;
    // The block is longer than the source, so the source length is passed separately as 30000 and
    // the extra 100 bytes count only as room for the target.
    block.resize(original.size() + 100);
    ASSERT_EQ(libzext_compress_buffer(block.size(), block.data(), original.size(), block.data(),
                                      kind, &written),
              1);
    // Reading and writing the same memory must give the stream that separate buffers gave.
    EXPECT_EQ(block.substr(0, written), packed);
    std::string back = block.substr(0, written);
    // Grown to the unpacked size, since the same memory has to take the 30000 bytes that come out.
    // The compressed bytes stay at its front.
    back.resize(original.size());
    // written is passed by value as the source size and by pointer for the result. The value is
    // taken before the call starts, so overwriting it does no harm.
    ASSERT_EQ(libzext_uncompress_buffer(back.size(), back.data(), written, back.data(), &written),
              1);
    EXPECT_EQ(back, original);
  }
}

// ---- zlib on the other side -------------------------------------------------------------------

TEST_F(Compression, ZlibReadsOurStreamsAndWeReadItsOwn) {
  const std::string original = sample(40000);
  for (uint32_t kind : {libzext_level_best, libzext_level_fastest, libzext_level_default}) {
    SCOPED_TRACE(kind);
    const mstring_handle source = string_of(original);
    const mstring_handle packed = mstring_object_create();
    ASSERT_EQ(libzext_compress_mstring(packed, source, kind), 1);
    std::string unpacked;
    // This pairs our writer with zlib's reader. A round trip through our own functions alone would
    // miss an error that both directions share.
    ASSERT_TRUE(zlib_uncompress(bytes_of_string(packed), original.size(), &unpacked));
    EXPECT_EQ(unpacked, original);
    mstring_object_destroy(source);
    mstring_object_destroy(packed);
  }
  // Level 0 stores the bytes uncompressed, so its stream is longer than the original; a reader
  // that expects the source to be the smaller side would fail on it.
  for (int level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    const std::string theirs = zlib_compress(original, level);
    const mstring_handle packed = string_of(theirs);
    const mstring_handle unpacked = mstring_object_create();
    ASSERT_EQ(libzext_uncompress_mstring(unpacked, packed), 1);
    EXPECT_EQ(bytes_of_string(unpacked), original);
    const mstream_handle stream = stream_of(theirs);
    // In place, the object has to grow from the compressed to the full size.
    ASSERT_EQ(libzext_uncompress_mstream(stream, stream), 1);
    EXPECT_EQ(bytes_of_stream(stream), original);
    std::string out(original.size(), '\0');
    uint64_t written = 0;
    ASSERT_EQ(
        libzext_uncompress_buffer(out.size(), out.data(), theirs.size(), theirs.data(), &written),
        1);
    EXPECT_EQ(out, original);
    mstring_object_destroy(packed);
    mstring_object_destroy(unpacked);
    mstream_object_destroy(stream);
  }
}

// ---- Failures -----------------------------------------------------------------------------------

TEST_F(Compression, RefusedSourcesAndKindsEmptyADistinctTarget) {
  const std::string original = sample(20000);
  const std::string stream_bytes = zlib_compress(original);
  // A complete, valid stream followed by one byte. It is refused as a whole rather than unpacked
  // up to its end.
  const std::string trailing = stream_bytes + "x";
  const std::string half = stream_bytes.substr(0, stream_bytes.size() / 2);
  const std::string not_zlib = "plain text, not a zlib stream";
  // One refusal, run against strings, streams and buffers alike. compress chooses the direction;
  // kind is used only when compressing, so the other rows just carry 0.
  struct failing {
    const char* name;
    bool compress;
    std::string source;
    uint32_t kind;
  };
  const failing cases[] = {
      {"empty source", true, "", libzext_level_best},
      {"empty compressed source", false, "", 0},
      {"kind 0", true, original, 0},
      {"kind 4", true, original, 4},
      {"one trailing byte", false, trailing, 0},
      {"first half", false, half, 0},
      {"not zlib", false, not_zlib, 0},
  };
  for (const failing& c : cases) {
    SCOPED_TRACE(c.name);
    const mstring_handle source = string_of(c.source);
    // Filled beforehand, so a length of 0 afterwards proves that the failure emptied it.
    const mstring_handle target = string_of("target bytes");
    EXPECT_EQ(c.compress ? libzext_compress_mstring(target, source, c.kind)
                         : libzext_uncompress_mstring(target, source),
              0);
    EXPECT_EQ(mstring_length(target), 0);
    // The emptying touches the target alone; the source keeps its bytes.
    EXPECT_EQ(bytes_of_string(source), c.source);
    mstring_object_destroy(source);
    mstring_object_destroy(target);

    const mstream_handle in = stream_of(c.source);
    const mstream_handle out = stream_of("target bytes");
    EXPECT_EQ(c.compress ? libzext_compress_mstream(out, in, c.kind)
                         : libzext_uncompress_mstream(out, in),
              0);
    EXPECT_EQ(mstream_get_size(out), 0);
    mstream_object_destroy(in);
    mstream_object_destroy(out);

    // Large enough for every row, so the refusal cannot come from lack of room.
    std::string buffer(original.size() + 100, '\0');
    uint64_t written = 77;
    EXPECT_EQ(c.compress ? libzext_compress_buffer(buffer.size(), buffer.data(), c.source.size(),
                                                   c.source.data(), c.kind, &written)
                         : libzext_uncompress_buffer(buffer.size(), buffer.data(), c.source.size(),
                                                     c.source.data(), &written),
              0);
    // A buffer cannot be emptied as an object can. The count of 0, in place of the 77, tells the
    // caller that nothing in it is valid.
    EXPECT_EQ(written, 0u);
  }
  // Handle 0 on both sides is also the in-place form, and it has to be refused like a bad source.
  EXPECT_EQ(libzext_compress_mstring(0, 0, libzext_level_best), 0);
  EXPECT_EQ(libzext_uncompress_mstream(0, 0), 0);
}

TEST_F(Compression, BufferTargetOneByteTooSmallFailsWithNothingWritten) {
  const std::string original = sample(10000);
  std::string packed(original.size() + 100, '\0');
  uint64_t written = 0;
  ASSERT_EQ(libzext_compress_buffer(packed.size(), packed.data(), original.size(), original.data(),
                                    libzext_level_best, &written),
            1);
  // The first call has ample room and only finds out the stream's length. The same input then has
  // to fit a target of exactly that length and fail with one byte less.
  const uint64_t exact = written;
  ASSERT_EQ(libzext_compress_buffer(exact, packed.data(), original.size(), original.data(),
                                    libzext_level_best, &written),
            1);
  EXPECT_EQ(written, exact);
  // Set to a nonzero value again, so the 0 below must have been written by the failing call.
  written = 5;
  EXPECT_EQ(libzext_compress_buffer(exact - 1, packed.data(), original.size(), original.data(),
                                    libzext_level_best, &written),
            0);
  EXPECT_EQ(written, 0u);

  const std::string theirs = zlib_compress(original);
  std::string out(original.size(), '\0');
  written = 5;
  // The target holds 9999 bytes for a stream of 10000, so the failure comes with the very last
  // byte.
  EXPECT_EQ(
      libzext_uncompress_buffer(out.size() - 1, out.data(), theirs.size(), theirs.data(), &written),
      0);
  EXPECT_EQ(written, 0u);
  // Missing arguments.
  EXPECT_EQ(libzext_uncompress_buffer(0, out.data(), theirs.size(), theirs.data(), &written), 0);
  // One argument is left out at a time and the others stay valid, so each check is tested by
  // itself. With a null count pointer the call can report failure only through its result.
  EXPECT_EQ(libzext_uncompress_buffer(out.size(), nullptr, theirs.size(), theirs.data(), &written),
            0);
  EXPECT_EQ(libzext_uncompress_buffer(out.size(), out.data(), 0, theirs.data(), &written), 0);
  EXPECT_EQ(libzext_uncompress_buffer(out.size(), out.data(), theirs.size(), nullptr, &written), 0);
  EXPECT_EQ(
      libzext_uncompress_buffer(out.size(), out.data(), theirs.size(), theirs.data(), nullptr), 0);
}

// zlib counts in 32 bits: a larger size is refused rather than cut to its low 32 bits (which would
// compress only part of the source, or write past a target shorter than the one claimed).
TEST_F(Compression, BufferSizesAbove32BitsAreRefused) {
  const std::string original = sample(1000);
  std::string out(2000, '\0');
  // Taking the limit as 2^32 - 1, this is 2^32, whose low 32 bits are zero. Adding the real size
  // and cutting to 32 bits would then give 1000 again, a size that looks right.
  constexpr uint64_t too_large = libzext_max_buffer_size + 1;
  uint64_t written = 9;
  EXPECT_EQ(libzext_compress_buffer(out.size(), out.data(), too_large + original.size(),
                                    original.data(), libzext_level_best, &written),
            0);
  EXPECT_EQ(written, 0u);
  written = 9;
  // out has only 2000 bytes behind it, so the claimed size must be refused before any memory is
  // used on the strength of it.
  EXPECT_EQ(libzext_compress_buffer(too_large + out.size(), out.data(), original.size(),
                                    original.data(), libzext_level_best, &written),
            0);
  EXPECT_EQ(written, 0u);
  const std::string theirs = zlib_compress(original);
  written = 9;
  EXPECT_EQ(libzext_uncompress_buffer(out.size(), out.data(), too_large + theirs.size(),
                                      theirs.data(), &written),
            0);
  EXPECT_EQ(written, 0u);
}

// A failure in place leaves the object's bytes (and a stream's position) as they were, instead of
// the partial output.
TEST_F(Compression, FailureInPlaceKeepsTheObject) {
  const std::string original = sample(30000);
  // The first part of a valid stream, so bytes are already being produced when the input runs out.
  // That partial output is what must not reach the object.
  const std::string half = zlib_compress(original).substr(0, 5000);
  const mstring_handle string = string_of(half);
  EXPECT_EQ(libzext_uncompress_mstring(string, string), 0);
  EXPECT_EQ(bytes_of_string(string), half);
  const mstream_handle stream = stream_of(half);
  // A position other than the start or the end, so either of those in the check below would show
  // that it had been moved.
  mstream_set_position(stream, 17);
  EXPECT_EQ(libzext_uncompress_mstream(stream, stream), 0);
  EXPECT_EQ(bytes_of_stream(stream), half);
  EXPECT_EQ(mstream_get_position(stream), 17u);
  // The same memory: the source's bytes are put back.
  std::string block = half;
  // The compressed bytes stay at the front and the block gains room for the full output, so the
  // output overlaps its own source while unpacking.
  block.resize(original.size());
  uint64_t written = 3;
  EXPECT_EQ(
      libzext_uncompress_buffer(block.size(), block.data(), half.size(), block.data(), &written),
      0);
  EXPECT_EQ(written, 0u);
  // Only the source's 5000 bytes are compared; the rest of the block is not promised after a
  // failure.
  EXPECT_EQ(block.substr(0, half.size()), half);
  mstring_object_destroy(string);
  mstream_object_destroy(stream);
}

// 5 MiB of zeros compress to a few KiB; a byte string stops at its 4 MiB limit, a stream (16 MiB)
// takes them.
TEST_F(Compression, ByteStringLimitStopsADecompressionBomb) {
  // 5 << 20 is 5242880 bytes, above the byte string's 4194304 and below the stream's 16777216.
  const std::string zeros(5u << 20, '\0');
  const std::string bomb = zlib_compress(zeros, Z_BEST_COMPRESSION);
  // Shows that loading the compressed bytes is no problem for a byte string, so the failure below
  // is due to the unpacked size.
  ASSERT_LT(bomb.size(), 10000u);
  const mstring_handle source = string_of(bomb);
  const mstring_handle target = mstring_object_create();
  // The limit is met in the middle of unpacking, and the distinct target ends up empty, not
  // holding the first 4 MiB.
  EXPECT_EQ(libzext_uncompress_mstring(target, source), 0);
  EXPECT_EQ(mstring_length(target), 0);
  // In place the other rule holds: the compressed bytes survive the failure.
  EXPECT_EQ(libzext_uncompress_mstring(source, source), 0);
  EXPECT_EQ(bytes_of_string(source), bomb);
  const mstream_handle in = stream_of(bomb);
  const mstream_handle out = mstream_object_create();
  EXPECT_EQ(libzext_uncompress_mstream(out, in), 1);
  EXPECT_EQ(mstream_get_size(out), static_cast<int32_t>(zeros.size()));
  mstring_object_destroy(source);
  mstring_object_destroy(target);
  mstream_object_destroy(in);
  mstream_object_destroy(out);
}

TEST_F(Compression, FailedAllocationsLeaveTargetsAsTheRuleSays) {
  const std::string original = sample(20000);
  const std::string packed = zlib_compress(original);
  // Sources for the cases with two objects. Creating a case sets one and destroying it releases
  // it; they are declared out here because the lambdas capture them by reference.
  mstring_handle string_source = 0;
  mstream_handle stream_source = 0;
  // The state functions turn an object into one string, so content can be compared before and
  // after a failure in a single step.
  const auto string_state = [](uint32_t h) { return bytes_of_string(h); };
  const auto stream_state = [](uint32_t h) {
    // Adds the position after the content, so a moved position counts as a change. An empty stream
    // at its start reads "@0".
    return bytes_of_stream(h) + "@" + std::to_string(mstream_get_position(h));
  };
  // The in-place rows leave out the last field. The rows with a distinct target fill it with the
  // state of an emptied object, the empty string or "@0", matching the rule that a failure empties
  // a separate target.
  const allocation_failure_case cases[] = {
      {"string compress in place", [&] { return string_of(original); },
       [](uint32_t h) { return libzext_compress_mstring(h, h, libzext_level_best) == 1; },
       string_state, [](uint32_t h) { mstring_object_destroy(h); }},
      {"string uncompress in place", [&] { return string_of(packed); },
       [](uint32_t h) { return libzext_uncompress_mstring(h, h) == 1; }, string_state,
       [](uint32_t h) { mstring_object_destroy(h); }},
      {"string uncompress",
       [&] {
         // Source and target are created together here and destroyed together below, so each run
         // starts with a fresh pair.
         string_source = string_of(packed);
         return string_of("target");
       },
       [&](uint32_t h) { return libzext_uncompress_mstring(h, string_source) == 1; }, string_state,
       [&](uint32_t h) {
         mstring_object_destroy(h);
         mstring_object_destroy(string_source);
       },
       std::string()},
      {"stream compress in place", [&] { return stream_of(original); },
       [](uint32_t h) { return libzext_compress_mstream(h, h, libzext_level_default) == 1; },
       stream_state, [](uint32_t h) { mstream_object_destroy(h); }},
      {"stream compress",
       [&] {
         stream_source = stream_of(original);
         return stream_of("target");
       },
       [&](uint32_t h) { return libzext_compress_mstream(h, stream_source, 2) == 1; }, stream_state,
       [&](uint32_t h) {
         mstream_object_destroy(h);
         mstream_object_destroy(stream_source);
       },
       std::string("@0")},
  };
  for (const allocation_failure_case& c : cases) {
    // A case that never allocates would prove nothing about failed allocations, so a count of 0 is
    // itself an error.
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
}

}  // namespace
