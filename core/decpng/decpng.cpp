// The PNG decoder: chunk reading with CRC and order checks, row-by-row inflation, the five row
// filters, Adam7 and the conversion of every colour type and depth to planar 8-bit RGBA.
#include "decpng/decpng.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "libma/libma.h"
#include "libz/libz.h"
#include "base/unit-flag.h"

namespace {

int32_t unit_up = 0;

constexpr uint8_t png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint32_t inflate_block = 65536;
constexpr uint32_t longest_chunk = 0x7FFFFFFF;

enum chunk_kind : int {
  k_ihdr, k_chrm, k_gama, k_sbit, k_plte, k_bkgd, k_hist, k_trns, k_phys, k_idat, k_iend, k_time,
  k_text, k_ztxt, k_ancillary, k_critical, kind_count
};

constexpr char chunk_names[k_ancillary][5] = {"IHDR", "cHRM", "gAMA", "sBIT", "PLTE", "bKGD", "hIST",
                                              "tRNS", "pHYs", "IDAT", "IEND", "tIME", "tEXt", "zTXt"};

chunk_kind kind_of(const uint8_t type[4]) {
  for (int k = 0; k < k_ancillary; ++k) {
    if (callmem_compare(type, chunk_names[k], 4) == 0) return static_cast<chunk_kind>(k);
  }
  return (type[0] & 0x20) != 0 ? k_ancillary : k_critical;
}

uint32_t big_endian_32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t big_endian_16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A failure with its status code, or go on.
struct outcome {
  int32_t status;  // 0: go on
};
constexpr outcome go_on{0};

// Everything one decoding holds; its destructor frees what is left at any exit.
struct decoder {
  mstream_handle stream = 0;
  mstream_handle work = 0;
  uint8_t* chunk = nullptr;
  uint8_t* rows[2] = {nullptr, nullptr};
  uint8_t* input = nullptr;
  z_stream z{};
  bool inflating = false;

  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t colour = 0;
  uint8_t interlace = 0;

  bool seen[kind_count] = {};
  chunk_kind previous = k_ihdr;
  uint8_t gamma[256] = {};
  bool plain_gamma = true;  // the table is the identity
  uint8_t palette[256][4] = {};
  uint32_t entries = 0;
  bool has_key = false;
  uint16_t key[3] = {};
  uint8_t* planes[4] = {};

  decoder() {
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<uint8_t>(i);
  }
  ~decoder() {
    free_chunk();
    callmem_deallocate_func(rows[0], "UNKNOWN", nullptr);
    callmem_deallocate_func(rows[1], "UNKNOWN", nullptr);
    if (inflating) libz_inflateEnd(&z);
    callmem_deallocate_func(input, "UNKNOWN", nullptr);
    if (work != 0) mstream_object_destroy(work);
  }
  decoder(const decoder&) = delete;
  decoder& operator=(const decoder&) = delete;

  void free_chunk() {
    callmem_deallocate_func(chunk, "UNKNOWN", nullptr);
    chunk = nullptr;
  }

  // Exactly n bytes from the file, or false.
  bool read(void* bytes, uint32_t n) {
    if (n == 0) return true;
    const buffer_record buffer{n, bytes};
    uint32_t count = 0;
    return mstream_read_to_buffer(stream, &buffer, &count) == 1 && count == n;
  }
};

bool crc_matches(const uint8_t type[4], const uint8_t* data, uint32_t length, const uint8_t stored[4]) {
  uint32_t crc = 0;
  hash_crc32_from_buffer_start(&crc);
  const buffer_record type_bytes{4, const_cast<uint8_t*>(type)};
  hash_crc32_from_buffer_step(&crc, &type_bytes);
  if (length != 0) {
    const buffer_record data_bytes{length, const_cast<uint8_t*>(data)};
    hash_crc32_from_buffer_step(&crc, &data_bytes);
  }
  hash_crc32_from_buffer_stop(&crc);
  return crc == big_endian_32(stored);
}

// Gamma table for a file gamma g (gamma x 100,000) and a display gamma of 2.2.
void fill_gamma(uint8_t table[256], uint32_t g) {
  g = std::clamp<uint32_t>(g, 10000, 1000000);
  const double exponent = 1.0 / ((g / 100000.0) * 2.2);
  for (int i = 0; i < 256; ++i) {
    const double v = libma_pow(i / 255.0, exponent) * 255.0;
    table[i] = static_cast<uint8_t>(libma_floor(v + 0.5));  // v >= 0: half away from zero
  }
}

// ---- Header -------------------------------------------------------------------------------------

outcome read_header(decoder& d, bmp_handle bitmap, const bmp_size& maximum) {
  uint8_t signature[8];
  if (!d.read(signature, 8)) return {decpng_status_header_short};
  if (callmem_compare(signature, png_signature, 8) != 0) return {decpng_status_bad_signature};
  uint8_t head[8];
  if (!d.read(head, 4)) return {decpng_status_header_short};
  const bool length_13 = big_endian_32(head) == 13;
  if (!length_13) return {decpng_status_ihdr_length};
  if (!d.read(head + 4, 4)) return {decpng_status_header_short};
  if (kind_of(head + 4) != k_ihdr) return {decpng_status_first_chunk_not_ihdr};
  uint8_t data[13];
  uint8_t crc[4];
  if (!d.read(data, 13) || !d.read(crc, 4)) return {decpng_status_header_short};
  if (!crc_matches(head + 4, data, 13, crc)) return {decpng_status_ihdr_crc};
  d.seen[k_ihdr] = true;

  d.width = big_endian_32(data);
  d.height = big_endian_32(data + 4);
  if (d.width == 0 || d.height == 0) return {decpng_status_empty_image};
  const bool wide = d.width > static_cast<uint32_t>(maximum.width);
  const bool high = d.height > static_cast<uint32_t>(maximum.height);
  if (wide) return {high ? decpng_status_too_large : decpng_status_too_wide};
  if (high) return {decpng_status_too_high};

  // The bitmap takes the image's size before the remaining fields are checked.
  const bmp_size size{static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  if (bmp_rgba_init(bitmap, &size, 0, nullptr, 0) == 0 ||
      bmp_rgba_get_data(bitmap, nullptr, nullptr, &d.planes[0], &d.planes[1], &d.planes[2],
                        &d.planes[3]) == 0) {
    return {decpng_status_bitmap};
  }

  d.depth = data[8];
  d.colour = data[9];
  const uint8_t depth = d.depth;
  bool depth_allowed = false;
  switch (d.colour) {
    case 0:
      depth_allowed = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 2:
    case 4:
    case 6:
      depth_allowed = depth == 8 || depth == 16;
      break;
    case 3:
      depth_allowed = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    default:
      return {decpng_status_bad_colour_type};
  }
  if (!depth_allowed) return {decpng_status_bad_bit_depth};
  if (data[11] != 0) return {decpng_status_bad_filter_method};
  if (data[10] != 0) return {decpng_status_bad_compression_method};
  if (data[12] > 1) return {decpng_status_bad_interlace_method};
  d.interlace = data[12];
  return go_on;
}

// ---- Chunks -------------------------------------------------------------------------------------

// Whether a chunk of the kind may stand here; 4002 when a kind it must precede (or follow) says no.
bool in_order(const decoder& d, chunk_kind kind) {
  const bool idat = d.seen[k_idat];
  switch (kind) {
    case k_chrm:
    case k_sbit:
    case k_gama:
      return !d.seen[k_plte] && !idat;
    case k_plte:
      return !d.seen[k_bkgd] && !idat && !d.seen[k_trns];
    case k_bkgd:
    case k_phys:
    case k_trns:
      return !idat;
    case k_hist:
      return d.seen[k_plte] && !idat;
    case k_idat:
      return !idat || d.previous == k_idat;
    default:
      return true;
  }
}

bool once_only(chunk_kind kind) {
  return kind != k_idat && kind != k_text && kind != k_ztxt && kind != k_ancillary && kind != k_critical;
}

outcome take_palette(decoder& d, const uint8_t* data, uint32_t length) {
  if (d.colour == 0 || d.colour == 4) return {decpng_status_chunk_not_allowed};
  if (length % 3 != 0 || length < 3 || length > 768) return {decpng_status_chunk_length};
  d.entries = length / 3;
  if (d.colour == 3 && d.entries > (1u << d.depth)) return {decpng_status_palette};
  for (uint32_t i = 0; i < d.entries; ++i) {
    for (int k = 0; k < 3; ++k) d.palette[i][k] = d.gamma[data[3 * i + k]];
    d.palette[i][3] = 255;
  }
  return go_on;
}

outcome take_transparency(decoder& d, const uint8_t* data, uint32_t length) {
  const uint32_t largest = (1u << d.depth) - 1;
  switch (d.colour) {
    case 4:
    case 6:
      return {decpng_status_chunk_not_allowed};
    case 0:
      if (length < 2) return {decpng_status_chunk_length};
      d.key[0] = big_endian_16(data);
      if (d.key[0] > largest) return {decpng_status_transparency_value};
      d.has_key = true;
      return go_on;
    case 2:
      if (length < 6) return {decpng_status_chunk_length};
      for (int k = 0; k < 3; ++k) {
        d.key[k] = big_endian_16(data + 2 * k);
        if (d.key[k] > largest) return {decpng_status_transparency_value};
      }
      d.has_key = true;
      return go_on;
    default:  // palette
      if (!d.seen[k_plte]) return {decpng_status_chunk_order};
      if (length > d.entries) return {decpng_status_chunk_length};
      for (uint32_t i = 0; i < length; ++i) d.palette[i][3] = data[i];
      return go_on;
  }
}

outcome act_on(decoder& d, chunk_kind kind, const uint8_t* data, uint32_t length) {
  if (kind == k_ihdr) return {decpng_status_chunk_repeated};
  if (kind == k_critical) return {decpng_status_chunk_not_allowed};
  if (!in_order(d, kind)) return {decpng_status_chunk_order};
  if (once_only(kind) && d.seen[kind]) return {decpng_status_chunk_repeated};
  switch (kind) {
    case k_gama:
      if (length < 4) return {decpng_status_chunk_length};
      fill_gamma(d.gamma, big_endian_32(data));
      d.plain_gamma = false;
      break;
    case k_plte: {
      const outcome o = take_palette(d, data, length);
      if (o.status != 0) return o;
      break;
    }
    case k_trns: {
      const outcome o = take_transparency(d, data, length);
      if (o.status != 0) return o;
      break;
    }
    case k_idat: {
      const buffer_record bytes{length, const_cast<uint8_t*>(data)};
      if (length != 0 && mstream_write_from_buffer(d.work, &bytes) == 0) return {decpng_status_append};
      break;
    }
    case k_iend:
      if (length != 0) return {decpng_status_chunk_length};
      break;
    default:  // content ignored
      break;
  }
  d.seen[kind] = true;
  d.previous = kind;
  return go_on;
}

// Reads chunks up to IEND; go_on once IEND was read.
outcome read_chunks(decoder& d) {
  for (;;) {
    if (mstream_get_remaining_size(d.stream) <= 0) return {decpng_status_no_end};
    uint8_t head[8];
    if (!d.read(head, 8)) return {decpng_status_chunk_short};
    const uint32_t length = big_endian_32(head);
    // A length the stream cannot hold could never be read in full: refused before any allocation.
    const auto left = static_cast<uint32_t>(mstream_get_remaining_size(d.stream));
    if (length > longest_chunk || length > left) return {decpng_status_chunk_short};
    if (length != 0) {
      d.chunk = static_cast<uint8_t*>(callmem_allocate_func(length, 1, "UNKNOWN", 0));
      if (d.chunk == nullptr) return {decpng_status_out_of_memory};
      if (!d.read(d.chunk, length)) return {decpng_status_chunk_short};
    }
    uint8_t crc[4];
    if (!d.read(crc, 4)) return {decpng_status_chunk_short};
    if (!crc_matches(head + 4, d.chunk, length, crc)) return {decpng_status_chunk_crc};
    const chunk_kind kind = kind_of(head + 4);
    const outcome o = act_on(d, kind, d.chunk, length);
    d.free_chunk();
    if (o.status != 0) return o;
    if (kind == k_iend) return go_on;
  }
}

// ---- Image data ---------------------------------------------------------------------------------

// Inflates exactly n bytes into out; 4007 when zlib fails, ends early or cannot move on.
outcome inflate_into(decoder& d, uint8_t* out, uint32_t n) {
  d.z.next_out = out;
  d.z.avail_out = n;
  while (d.z.avail_out > 0) {
    if (d.z.avail_in == 0) {
      const buffer_record block{inflate_block, d.input};
      uint32_t count = 0;
      if (mstream_read_to_buffer(d.work, &block, &count) == 0) return {decpng_status_image_data};
      d.z.next_in = d.input;
      d.z.avail_in = count;
    }
    const int result = libz_inflate(&d.z, Z_SYNC_FLUSH);
    // Z_BUF_ERROR: no progress was possible, so the data has run out.
    if (result == Z_STREAM_END && d.z.avail_out > 0) return {decpng_status_image_data};
    if (result != Z_OK && result != Z_STREAM_END) return {decpng_status_image_data};
  }
  return go_on;
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The filters that refer to the left neighbour, for a filter unit of U bytes. The left bytes are
// kept in locals, so that each byte waits for the one U bytes back without a trip through memory.
template <uint32_t U, uint8_t Type>
void unfilter_left(uint8_t* x, const uint8_t* up, uint32_t length) {
  uint8_t left[U] = {};
  uint8_t upper_left[U] = {};
  for (uint32_t i = 0; i + U <= length; i += U) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < U; ++k) {
      uint8_t v = x[i + k];
      if constexpr (Type == 1) {
        v = static_cast<uint8_t>(v + left[k]);
      } else if constexpr (Type == 3) {
        v = static_cast<uint8_t>(v + ((left[k] + up[i + k]) >> 1));
      } else {
        v = static_cast<uint8_t>(v + paeth(left[k], up[i + k], upper_left[k]));
        upper_left[k] = up[i + k];
      }
      x[i + k] = v;
      left[k] = v;
    }
  }
}

template <uint8_t Type>
bool unfilter_unit(uint8_t* x, const uint8_t* up, uint32_t length, uint32_t unit) {
  switch (unit) {
    case 1: unfilter_left<1, Type>(x, up, length); break;
    case 2: unfilter_left<2, Type>(x, up, length); break;
    case 3: unfilter_left<3, Type>(x, up, length); break;
    case 4: unfilter_left<4, Type>(x, up, length); break;
    case 6: unfilter_left<6, Type>(x, up, length); break;
    default: unfilter_left<8, Type>(x, up, length); break;
  }
  return true;
}

// Undoes the row's filter in place against the previous row; false for a filter type above 4.
// Rows of sub-byte pixels have a filter unit of 1 and a length that is a multiple of it.
bool unfilter(uint8_t* row, const uint8_t* previous, uint32_t length, uint32_t unit) {
  const uint8_t type = row[0];
  uint8_t* x = row + 1;
  const uint8_t* up = previous + 1;
  if (type == 0) return true;
  if (type == 2) {
    for (uint32_t i = 0; i < length; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
    return true;
  }
  if (type > 4) return false;
  if (type == 1) return unfilter_unit<1>(x, up, length, unit);
  if (type == 3) return unfilter_unit<3>(x, up, length, unit);
  return unfilter_unit<4>(x, up, length, unit);
}

// Writes pixel p of the bitmap.
inline void put(const decoder& d, uint32_t p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) r = g = b = 0;
  d.planes[0][p] = r;
  d.planes[1][p] = g;
  d.planes[2][p] = b;
  d.planes[3][p] = a;
}

// Converts the count pixels of an unfiltered row into the bitmap, the first at pixel index p and
// each next one step pixels further.
void convert_row(const decoder& d, const uint8_t* row, uint32_t count, uint32_t p, uint32_t step) {
  const uint8_t* g = d.gamma;
  const uint32_t depth = d.depth;
  switch (d.colour) {
    case 0:
      if (depth == 16) {
        for (uint32_t i = 0; i < count; ++i, p += step) {
          const uint8_t* s = row + 2 * i;
          if (d.has_key && big_endian_16(s) == d.key[0]) {
            put(d, p, 0, 0, 0, 0);
          } else {
            put(d, p, g[s[0]], g[s[0]], g[s[0]], 255);
          }
        }
      } else {
        const uint32_t largest = (1u << depth) - 1;
        const uint32_t scale = 255 / largest;
        for (uint32_t i = 0; i < count; ++i, p += step) {
          const uint32_t bit = i * depth;
          const uint32_t sample = (row[bit >> 3] >> (8 - depth - (bit & 7))) & largest;
          if (d.has_key && sample == d.key[0]) {
            put(d, p, 0, 0, 0, 0);
          } else {
            const uint8_t v = g[sample * scale];
            put(d, p, v, v, v, 255);
          }
        }
      }
      return;
    case 2:
      if (depth == 16) {
        for (uint32_t i = 0; i < count; ++i, p += step) {
          const uint8_t* s = row + 6 * i;
          if (d.has_key && big_endian_16(s) == d.key[0] && big_endian_16(s + 2) == d.key[1] &&
              big_endian_16(s + 4) == d.key[2]) {
            put(d, p, 0, 0, 0, 0);
          } else {
            put(d, p, g[s[0]], g[s[2]], g[s[4]], 255);
          }
        }
      } else if (d.has_key) {
        for (uint32_t i = 0; i < count; ++i, p += step) {
          const uint8_t* s = row + 3 * i;
          if (s[0] == d.key[0] && s[1] == d.key[1] && s[2] == d.key[2]) {
            put(d, p, 0, 0, 0, 0);
          } else {
            put(d, p, g[s[0]], g[s[1]], g[s[2]], 255);
          }
        }
      } else if (step == 1 && d.plain_gamma) {
        uint8_t* r = d.planes[0] + p;
        uint8_t* gr = d.planes[1] + p;
        uint8_t* b = d.planes[2] + p;
        for (uint32_t i = 0; i < count; ++i) {
          r[i] = row[3 * i];
          gr[i] = row[3 * i + 1];
          b[i] = row[3 * i + 2];
        }
        callmem_set(d.planes[3] + p, 255, count);
      } else {
        uint8_t* r = d.planes[0];
        uint8_t* gr = d.planes[1];
        uint8_t* b = d.planes[2];
        uint8_t* a = d.planes[3];
        for (uint32_t i = 0; i < count; ++i, p += step) {
          r[p] = g[row[3 * i]];
          gr[p] = g[row[3 * i + 1]];
          b[p] = g[row[3 * i + 2]];
          a[p] = 255;
        }
      }
      return;
    case 3:
      for (uint32_t i = 0; i < count; ++i, p += step) {
        const uint32_t bit = i * depth;
        uint32_t index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
        if (index >= d.entries) index = 0;
        const uint8_t* e = d.palette[index];
        put(d, p, e[0], e[1], e[2], e[3]);
      }
      return;
    case 4: {
      const uint32_t size = depth / 4;  // bytes per pixel
      const uint32_t alpha_at = depth / 8;
      for (uint32_t i = 0; i < count; ++i, p += step) {
        const uint8_t* s = row + size * i;
        const uint8_t v = g[s[0]];
        put(d, p, v, v, v, s[alpha_at]);
      }
      return;
    }
    default: {  // 6
      if (depth == 8 && step == 1 && d.plain_gamma) {
        uint8_t* const* out = d.planes;
        for (uint32_t i = 0; i < count; ++i, ++p) {
          const uint8_t* s = row + 4 * i;
          const uint8_t a = s[3];
          const uint8_t keep = a != 0 ? 0xFF : 0x00;  // colour under alpha 0 is black
          out[0][p] = s[0] & keep;
          out[1][p] = s[1] & keep;
          out[2][p] = s[2] & keep;
          out[3][p] = a;
        }
        return;
      }
      const uint32_t size = depth / 2;
      const uint32_t channel = depth / 8;
      for (uint32_t i = 0; i < count; ++i, p += step) {
        const uint8_t* s = row + size * i;
        put(d, p, g[s[0]], g[s[channel]], g[s[2 * channel]], s[3 * channel]);
      }
      return;
    }
  }
}

uint32_t filter_unit(const decoder& d) {
  switch (d.colour) {
    case 0:
      return (d.depth + 7u) / 8u;
    case 2:
      return 3u * d.depth / 8u;
    case 3:
      return 1;
    case 4:
      return d.depth / 4u;
    default:
      return d.depth / 2u;
  }
}

uint32_t row_length(const decoder& d, uint32_t pixels) {
  const uint32_t length = (d.depth * pixels + 7) / 8 * filter_unit(d);
  return d.depth == 16 ? length / 2 : length;
}

struct pass {
  uint32_t column;
  uint32_t column_step;
  uint32_t row;
  uint32_t row_step;
};
constexpr pass adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                           {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
constexpr pass whole_image{0, 1, 0, 1};

outcome decode_image(decoder& d) {
  if (d.colour == 3 && !d.seen[k_plte]) return {decpng_status_palette};
  if (!d.seen[k_idat]) return {decpng_status_no_image_data};
  const uint32_t unit = filter_unit(d);
  const uint32_t full = row_length(d, d.width);
  d.rows[0] = static_cast<uint8_t*>(callmem_allocate_func(full + 1, 1, "UNKNOWN", 0));
  d.rows[1] = static_cast<uint8_t*>(callmem_allocate_func(full + 1, 1, "UNKNOWN", 0));
  if (d.rows[0] == nullptr || d.rows[1] == nullptr) return {decpng_status_out_of_memory};
  callmem_set(d.rows[0], 0, full + 1);

  d.input = static_cast<uint8_t*>(callmem_allocate_func(inflate_block, 1, "UNKNOWN", 0));
  if (d.input == nullptr) return {decpng_status_inflater};
  if (libz_inflateInit_(&d.z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return {decpng_status_inflater};
  }
  d.inflating = true;
  if (mstream_set_position(d.work, 0) == 0) return {decpng_status_inflater};

  const pass* passes = d.interlace == 1 ? adam7 : &whole_image;
  const int pass_count = d.interlace == 1 ? 7 : 1;
  uint8_t* previous = d.rows[0];
  uint8_t* current = d.rows[1];
  for (int k = 0; k < pass_count; ++k) {
    const pass& q = passes[k];
    if (q.row >= d.height || q.column >= d.width) continue;
    const uint32_t pixels = (d.width - q.column + q.column_step - 1) / q.column_step;
    const uint32_t length = row_length(d, pixels);
    callmem_set(previous, 0, length + 1);
    for (uint32_t y = q.row; y < d.height; y += q.row_step) {
      const outcome o = inflate_into(d, current, length + 1);
      if (o.status != 0) return o;
      if (!unfilter(current, previous, length, unit)) return {decpng_status_image_data};
      convert_row(d, current + 1, pixels, y * d.width + q.column, q.column_step);
      std::swap(previous, current);
    }
  }
  return go_on;
}

}  // namespace

int32_t decpng_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t decpng_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t decpng_unit_is_cruising() { return unit_up; }

int32_t decpng_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status) {
  if (status == nullptr) return 0;
  if (bitmap == 0 || bmp_rgba_object_is(bitmap) == 0 || stream == 0 ||
      mstream_get_size(stream) <= 0 || maximum == nullptr || maximum->width < 1 ||
      maximum->width > bmp_max_side || maximum->height < 1 || maximum->height > bmp_max_side) {
    *status = decpng_status_bad_arguments;
    return 0;
  }
  if (mstream_set_position(stream, 0) == 0) {
    *status = decpng_status_rewind;
    return 0;
  }
  *status = decpng_status_internal;
  decoder d;
  d.stream = stream;
  d.work = mstream_object_create();
  if (d.work == 0) {
    *status = decpng_status_out_of_memory;
    return 0;
  }
  outcome o = read_header(d, bitmap, *maximum);
  if (o.status == 0) o = read_chunks(d);
  if (o.status == 0) o = decode_image(d);
  *status = o.status == 0 ? decpng_status_decoded : o.status;
  return o.status == 0 ? 1 : 0;
}
