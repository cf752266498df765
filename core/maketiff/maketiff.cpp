/*
 * Turns bitmap planes into a TIFF held in a memory stream. Each bitmap entry point checks its
 * arguments, obtains three 8-bit planes and hands them to one shared writer: grey pictures pass
 * one plane three times, and a bitmap with transparency is first flattened into a temporary RGB
 * bitmap. The writer sizes the stream, then writes the head and the pixel blocks one after another
 * without seeking again, so the order of its writes is the layout of the file.
 */
#include "maketiff/maketiff.h"

#include "base/unit-flag.h"

namespace {

int32_t unit_up = 0;

// Pixels are interleaved into blocks of this size (a whole number of pixels) before each write.
constexpr uint32_t block_size = 8190;

// TIFF's type codes for 16-bit and 32-bit unsigned values.
constexpr uint16_t field_short = 3;
constexpr uint16_t field_long = 4;
constexpr uint32_t directory_offset = 8;
constexpr uint32_t entry_count = 12;
// The directory at 8 takes 2 bytes for its count, 12 x 12 = 144 for the entries and 4 for the
// next-directory offset: 8 + 2 + 144 + 4 = 158. Three 2-byte values then end at 164, where the
// pixels start. One more entry would move both offsets by 12.
constexpr uint32_t bits_per_sample_offset = 158;

// Keeps the low 16 bits and drops the rest, which put_le32 relies on when it passes its value
// unshifted: 0x12345678 becomes 78 56 34 12.
void put_le16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t* out, uint32_t v) {
  put_le16(out, v);
  put_le16(out + 2, v >> 16);
}

bool write_bytes(mstream_handle stream, const uint8_t* bytes, uint32_t count) {
  const buffer_record buffer{count, const_cast<uint8_t*>(bytes)};
  return mstream_write_from_buffer(stream, &buffer) == 1;
}

// Writes the TIFF file of the planes into the stream: header, directory, bits per sample, then the
// pixels interleaved as R, G, B.
int32_t maketiff_mstream_from_planes(mstream_handle stream, const bmp_size& size,
                                     uint32_t pixel_count, const uint8_t* r, const uint8_t* g,
                                     const uint8_t* b) {
  // Computed in 64 bits so that the limit test sees the true size: 1431655766 pixels would wrap to
  // 2 bytes in 32 bits. The casts to 32 bits come after that test.
  const uint64_t pixel_bytes = uint64_t{3} * pixel_count;
  const uint64_t file_size = maketiff_pixels_offset + pixel_bytes;
  // The size test comes first, so a picture that is too large is refused before the stream is
  // touched.
  if (file_size > mstream_max_size || mstream_set_position(stream, 0) != 1 ||
      mstream_set_size(stream, static_cast<uint32_t>(file_size)) != 1) {
    return 0;
  }

  uint8_t head[maketiff_pixels_offset] = {};
  // "II" announces little-endian order, which every put_le call must then follow; 42 is TIFF's
  // fixed identifying number.
  head[0] = 'I';
  head[1] = 'I';
  put_le16(head + 2, 42);
  put_le32(head + 4, directory_offset);
  put_le16(head + directory_offset, entry_count);
  struct entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
  };
  // TIFF wants the entries in ascending tag order. A value field has 4 bytes, so the three
  // BitsPerSample shorts (6 bytes) are stored elsewhere and the entry holds their offset.
  // RowsPerStrip equals the height because all rows form one strip.
  const entry entries[entry_count] = {
      {254, field_long, 1, 0},                                    // NewSubfileType
      {256, field_short, 1, static_cast<uint32_t>(size.width)},   // ImageWidth
      {257, field_short, 1, static_cast<uint32_t>(size.height)},  // ImageLength
      {258, field_short, 3, bits_per_sample_offset},              // BitsPerSample
      {259, field_short, 1, 1},                                   // Compression: none
      {262, field_short, 1, 2},                                   // PhotometricInterpretation: RGB
      {273, field_long, 1, maketiff_pixels_offset},               // StripOffsets
      {277, field_short, 1, 3},                                   // SamplesPerPixel
      {278, field_long, 1, static_cast<uint32_t>(size.height)},   // RowsPerStrip
      {279, field_long, 1, static_cast<uint32_t>(pixel_bytes)},   // StripByteCounts
      {284, field_short, 1, 1},                                   // PlanarConfiguration: chunky
      {296, field_short, 1, 2},                                   // ResolutionUnit: inch
  };
  uint8_t* at = head + directory_offset + 2;
  for (const entry& e : entries) {
    put_le16(at, e.tag);
    put_le16(at + 2, e.type);
    put_le32(at + 4, e.count);
    // A SHORT value sits in the first two bytes of the field, the other two staying 0.
    if (e.type == field_short && e.count == 1) {
      put_le16(at + 8, e.value);
    } else {
      put_le32(at + 8, e.value);
    }
    at += 12;
  }
  put_le32(at, 0);  // no further directory
  for (uint32_t k = 0; k < 3; ++k) put_le16(head + bits_per_sample_offset + 2 * k, 8);
  if (!write_bytes(stream, head, sizeof head)) return 0;

  uint8_t block[block_size];
  uint32_t used = 0;
  for (uint32_t i = 0; i < pixel_count; ++i) {
    block[used] = r[i];
    block[used + 1] = g[i];
    block[used + 2] = b[i];
    used += 3;
    // Equality suffices because used grows by 3 and 8190 = 3 x 2730. A block size not divisible by
    // 3 would step over this test and past the end of the array.
    if (used == block_size) {
      if (!write_bytes(stream, block, used)) return 0;
      used = 0;
    }
  }
  // Writes the remainder: 5000 pixels make 15000 bytes, 8190 written in the loop and 6810 here.
  // When the last block came out full, or there are no pixels, no empty write is made.
  return used == 0 || write_bytes(stream, block, used) ? 1 : 0;
}

}  // namespace

int32_t maketiff_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t maketiff_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t maketiff_unit_is_cruising() { return unit_up; }

int32_t maketiff_mstream_from_bmp_m(mstream_handle stream, bmp_handle m) {
  if (mstream_object_is(stream) == 0 || bmp_m_is_initialized(m) != 1) return 0;
  // The mask as an alpha bitmap: 255 for a set bit, 0 for a clear one.
  const bmp_handle grey = bmp_a_object_create();
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* plane = nullptr;
  // Each step runs only when those before it succeeded, so the stream stays untouched until the
  // mask has been converted.
  const bool ok = grey != 0 && bmp_a_fill_from_m(grey, m) == 1 &&
                  bmp_a_get_data(grey, &size, &count, &plane) == 1 &&
                  maketiff_mstream_from_planes(stream, size, count, plane, plane, plane) == 1;
  // Released on success and failure alike, and only after the writer is done with the plane
  // obtained from it.
  if (grey != 0) bmp_a_object_destroy(grey);
  return ok ? 1 : 0;
}

// Needs no temporary bitmap: the alpha plane itself serves as all three colours.
int32_t maketiff_mstream_from_bmp_a(mstream_handle stream, bmp_handle a) {
  if (mstream_object_is(stream) == 0) return 0;
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* plane = nullptr;
  if (bmp_a_get_data(a, &size, &count, &plane) != 1) return 0;
  return maketiff_mstream_from_planes(stream, size, count, plane, plane, plane);
}

int32_t maketiff_mstream_from_bmp_rgb(mstream_handle stream, bmp_handle rgb) {
  if (mstream_object_is(stream) == 0) return 0;
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* p[3] = {};
  if (bmp_rgb_get_data(rgb, &size, &count, &p[0], &p[1], &p[2]) != 1) return 0;
  return maketiff_mstream_from_planes(stream, size, count, p[0], p[1], p[2]);
}

int32_t maketiff_mstream_from_bmp_rgba(mstream_handle stream, bmp_handle rgba,
                                       const bmp_rgb_pattern* pattern) {
  if (mstream_object_is(stream) == 0 || pattern == nullptr) return 0;
  bmp_size size{};
  // Only the size is needed from the source here; it shapes the opaque bitmap below.
  if (bmp_rgba_get_data(rgba, &size, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) return 0;
  // Flattened onto the background: an RGB bitmap of the same size filled with the pattern, the
  // bitmap blended onto it at its left-top corner.
  const bmp_handle flat = bmp_rgb_object_create();
  const bmp_position origin{0, 0};
  uint32_t count = 0;
  uint8_t* q[3] = {};
  // The background must be filled before the blend, which mixes the source with what is already
  // there. The planes are fetched last, from the flattened bitmap and not from the source.
  const bool ok = flat != 0 && bmp_rgb_init(flat, &size, 0, nullptr) == 1 &&
                  bmp_rgb_fill_pattern(flat, pattern) == 1 &&
                  bmp_rgb_insert_rgba(flat, rgba, &origin, bmp_anchor_left_top) == 1 &&
                  bmp_rgb_get_data(flat, &size, &count, &q[0], &q[1], &q[2]) == 1 &&
                  maketiff_mstream_from_planes(stream, size, count, q[0], q[1], q[2]) == 1;
  if (flat != 0) bmp_rgb_object_destroy(flat);
  return ok ? 1 : 0;
}
