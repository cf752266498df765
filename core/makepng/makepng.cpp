#include "makepng/makepng.h"

#include "base/unit-flag.h"
#include "hash/hash.h"
#include "libzext/libzext.h"

namespace {

int32_t unit_up = 0;

// Rows are gathered in blocks of this size before they go into the raw stream, and the compressed
// data is read back in pieces of this size for its CRC.
constexpr uint32_t block_size = 8192;

constexpr uint8_t png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t ihdr_type[4] = {'I', 'H', 'D', 'R'};
constexpr uint8_t idat_type[4] = {'I', 'D', 'A', 'T'};
constexpr uint8_t iend_type[4] = {'I', 'E', 'N', 'D'};
constexpr uint8_t colour_type_rgb = 2;
constexpr uint8_t colour_type_rgba = 6;

void put_be32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

bool write_bytes(mstream_handle stream, const uint8_t* bytes, uint32_t count) {
  const buffer_record buffer{count, const_cast<uint8_t*>(bytes)};
  return mstream_write_from_buffer(stream, &buffer) == 1;
}

// CRC-32 of bytes held in memory (a chunk's type followed by its data).
bool crc_of(const uint8_t* bytes, uint32_t count, uint32_t* crc) {
  const buffer_record buffer{count, const_cast<uint8_t*>(bytes)};
  return hash_crc32_from_buffer(crc, &buffer) == 1;
}

// CRC-32 of a chunk's type followed by the whole content of the data stream, read from its start in
// pieces; the stream's position is restored afterwards.
bool makepng_chunk_crc(const uint8_t* type, mstream_handle data, uint32_t* crc) {
  const uint32_t position = mstream_get_position(data);
  const buffer_record type_bytes{4, const_cast<uint8_t*>(type)};
  bool ok = hash_crc32_from_buffer_start(crc) == 1 &&
            hash_crc32_from_buffer_step(crc, &type_bytes) == 1 &&
            mstream_set_position(data, 0) == 1;
  uint8_t piece[block_size];
  const buffer_record buffer{block_size, piece};
  uint32_t count = 0;
  while (ok && (ok = mstream_read_to_buffer(data, &buffer, &count) == 1) && count > 0) {
    const buffer_record read{count, piece};
    ok = hash_crc32_from_buffer_step(crc, &read) == 1;
  }
  ok = ok && hash_crc32_from_buffer_stop(crc) == 1;
  mstream_set_position(data, position);
  return ok;
}

// Bytes gathered in a block and written to a stream whenever the block fills.
class block_writer {
 public:
  explicit block_writer(mstream_handle stream) : stream_(stream) {}
  // Room for at least count more bytes; false when a write failed.
  bool reserve(uint32_t count) {
    if (used_ + count <= block_size) return true;
    return flush();
  }
  void put(uint8_t byte) { block_[used_++] = byte; }
  bool flush() {
    const bool ok = used_ == 0 || write_bytes(stream_, block_, used_);
    used_ = 0;
    return ok;
  }

 private:
  mstream_handle stream_;
  uint32_t used_ = 0;
  uint8_t block_[block_size];
};

// The raw image data: each row from the top as filter type 0 and its pixels R, G, B or R, G, B, A;
// the alpha bytes come from the A plane or are 255.
bool write_raw_rows(mstream_handle raw, const bmp_size& size, const uint8_t* r, const uint8_t* g,
                    const uint8_t* b, const uint8_t* a, bool with_alpha) {
  block_writer out(raw);
  const uint32_t width = static_cast<uint32_t>(size.width);
  uint32_t i = 0;
  for (int32_t y = 0; y < size.height; ++y) {
    if (!out.reserve(1)) return false;
    out.put(0);
    for (uint32_t x = 0; x < width; ++x, ++i) {
      if (!out.reserve(4)) return false;
      out.put(r[i]);
      out.put(g[i]);
      out.put(b[i]);
      if (with_alpha) out.put(a != nullptr ? a[i] : 255);
    }
  }
  return out.flush();
}

// Writes the PNG file of the planes into the stream. With an A plane or a non-zero alpha flag the
// file has colour type 6, else 2. The compressed data is written in one IDAT chunk.
int32_t makepng_mstream_from_planes(mstream_handle stream, const bmp_size& size,
                                    uint32_t pixel_count, const uint8_t* r, const uint8_t* g,
                                    const uint8_t* b, const uint8_t* a, int32_t alpha_flag) {
  const bool with_alpha = a != nullptr || alpha_flag != 0;
  if (mstream_clear(stream) != 1) return 0;

  // Signature and IHDR: length, type, 13 data bytes, CRC over type and data.
  uint8_t head[33] = {};
  for (int k = 0; k < 8; ++k) head[k] = png_signature[k];
  put_be32(head + 8, 13);
  for (int k = 0; k < 4; ++k) head[12 + k] = ihdr_type[k];
  put_be32(head + 16, static_cast<uint32_t>(size.width));
  put_be32(head + 20, static_cast<uint32_t>(size.height));
  head[24] = 8;
  head[25] = with_alpha ? colour_type_rgba : colour_type_rgb;
  uint32_t crc = 0;
  if (!crc_of(head + 12, 17, &crc)) return 0;
  put_be32(head + 29, crc);
  if (!write_bytes(stream, head, sizeof head)) return 0;

  const uint64_t raw_size =
      uint64_t{static_cast<uint32_t>(size.height)} + uint64_t{with_alpha ? 4u : 3u} * pixel_count;
  const mstream_handle raw = mstream_object_create();
  const mstream_handle compressed = mstream_object_create();
  bool ok = raw != 0 && compressed != 0 && raw_size <= mstream_max_size &&
            mstream_set_size(raw, static_cast<uint32_t>(raw_size)) == 1 &&
            write_raw_rows(raw, size, r, g, b, a, with_alpha) &&
            libzext_compress_mstream(compressed, raw, libzext_level_best) == 1 &&
            mstream_clear(raw) == 1;
  if (ok) {
    const int32_t data_size = mstream_get_size(compressed);
    uint8_t chunk_head[8];
    put_be32(chunk_head, static_cast<uint32_t>(data_size));
    for (int k = 0; k < 4; ++k) chunk_head[4 + k] = idat_type[k];
    uint8_t tail[4];
    ok = data_size > 0 && write_bytes(stream, chunk_head, 8) &&
         mstream_set_position(compressed, 0) == 1 && mstream_extend(stream, compressed) == 1 &&
         makepng_chunk_crc(idat_type, compressed, &crc);
    if (ok) {
      put_be32(tail, crc);
      ok = write_bytes(stream, tail, 4);
    }
  }
  if (ok) {
    uint8_t end[12] = {};
    for (int k = 0; k < 4; ++k) end[4 + k] = iend_type[k];
    ok = crc_of(end + 4, 4, &crc);
    put_be32(end + 8, crc);
    ok = ok && write_bytes(stream, end, sizeof end);
  }
  if (raw != 0) mstream_object_destroy(raw);
  if (compressed != 0) mstream_object_destroy(compressed);
  return ok ? 1 : 0;
}

}  // namespace

int32_t makepng_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t makepng_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t makepng_unit_is_cruising() { return unit_up; }

int32_t makepng_mstream_from_bmp_m(mstream_handle stream, bmp_handle m, int32_t alpha_flag) {
  if (mstream_object_is(stream) == 0 || bmp_m_is_initialized(m) != 1) return 0;
  // The mask as an alpha bitmap: 255 for a set bit, 0 for a clear one.
  const bmp_handle grey = bmp_a_object_create();
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* plane = nullptr;
  const bool ok = grey != 0 && bmp_a_fill_from_m(grey, m) == 1 &&
                  bmp_a_get_data(grey, &size, &count, &plane) == 1 &&
                  makepng_mstream_from_planes(stream, size, count, plane, plane, plane, nullptr,
                                              alpha_flag) == 1;
  if (grey != 0) bmp_a_object_destroy(grey);
  return ok ? 1 : 0;
}

int32_t makepng_mstream_from_bmp_a(mstream_handle stream, bmp_handle a, int32_t alpha_flag) {
  if (mstream_object_is(stream) == 0) return 0;
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* plane = nullptr;
  if (bmp_a_get_data(a, &size, &count, &plane) != 1) return 0;
  return makepng_mstream_from_planes(stream, size, count, plane, plane, plane, nullptr, alpha_flag);
}

int32_t makepng_mstream_from_bmp_rgb(mstream_handle stream, bmp_handle rgb, int32_t alpha_flag) {
  if (mstream_object_is(stream) == 0) return 0;
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* p[3] = {};
  if (bmp_rgb_get_data(rgb, &size, &count, &p[0], &p[1], &p[2]) != 1) return 0;
  return makepng_mstream_from_planes(stream, size, count, p[0], p[1], p[2], nullptr, alpha_flag);
}

int32_t makepng_mstream_from_bmp_rgba(mstream_handle stream, bmp_handle rgba,
                                      const bmp_rgb_pattern* pattern, int32_t opaque) {
  if (mstream_object_is(stream) == 0) return 0;
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(rgba, &size, &count, &p[0], &p[1], &p[2], &p[3]) != 1) return 0;
  if (pattern == nullptr) {
    return makepng_mstream_from_planes(stream, size, count, p[0], p[1], p[2], p[3], 0);
  }
  // Flattened onto the background: an RGB bitmap of the same size filled with the pattern, the
  // bitmap blended onto it at its left-top corner.
  const bmp_handle flat = bmp_rgb_object_create();
  const bmp_position origin{0, 0};
  uint8_t* q[3] = {};
  const bool ok = flat != 0 && bmp_rgb_init(flat, &size, 0, nullptr) == 1 &&
                  bmp_rgb_fill_pattern(flat, pattern) == 1 &&
                  bmp_rgb_insert_rgba(flat, rgba, &origin, bmp_anchor_left_top) == 1 &&
                  bmp_rgb_get_data(flat, &size, &count, &q[0], &q[1], &q[2]) == 1 &&
                  makepng_mstream_from_planes(stream, size, count, q[0], q[1], q[2], nullptr,
                                              opaque != 0 ? 0 : 1) == 1;
  if (flat != 0) bmp_rgb_object_destroy(flat);
  return ok ? 1 : 0;
}
