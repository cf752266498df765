// The PNG decoder: chunk reading with CRC and order checks over the stream's bytes in place,
// inflation by blocks of rows, the row filters (decpng-rows), Adam7 and the conversion of every
// colour type and depth to planar 8-bit RGBA.
#include "decpng/decpng.h"

#include <algorithm>

#include "base/base-planes.h"
#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "decpng/decpng-rows.h"
#include "hash/hash.h"
#include "libma/libma.h"
#include "libz/libz.h"

namespace {

int32_t unit_up = 0;

constexpr uint8_t png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint32_t inflate_block = 65536;
// The rows inflated at once fill about this many bytes (at least two rows): zlib then copies far
// less of its output into its window than with one row per call.
constexpr uint32_t row_block = 131072;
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
  // The file: the stream's bytes, read in place.
  const uint8_t* file = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;  // the next byte to read; the stream's position afterwards

  // The image data, the IDAT chunks' data one after the other: the chunks stand together from
  // the first one (the chunk order makes sure), so only the next chunk's offset is kept.
  uint32_t next_idat = 0;  // offset of the next chunk; 0 before the first IDAT was seen
  uint32_t idat_at = 0;    // offset of the unread data of the current chunk
  uint32_t idat_left = 0;  // bytes left of it
  uint32_t idat_total = 0;  // bytes of image data in all

  uint8_t* block = nullptr;    // the previous row, then rows inflated at once
  uint8_t* scratch = nullptr;  // an Adam7 row's four planes, then its samples narrowed to 8 bits
  uint8_t* input = nullptr;
  uint32_t input_size = 0;   // bytes that input can hold
  uint32_t input_count = 0;  // bytes in input
  uint8_t tail[4] = {};      // the last four bytes of image data before input's
  z_stream z{};
  bool inflating = false;
  // The Adler-32 check of the zlib data made here in vectors rather than by zlib: zlib then still
  // reads the check value at the end of the data, exactly when it would compare it.
  bool own_check = false;
  uint32_t adler = 1;
  base_vectors vectors = base_vectors::none;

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
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    callmem_deallocate_func(scratch, "UNKNOWN", nullptr);
    if (inflating) libz_inflateEnd(&z);
    callmem_deallocate_func(input, "UNKNOWN", nullptr);
  }
  decoder(const decoder&) = delete;
  decoder& operator=(const decoder&) = delete;

  uint32_t left() const { return size - position; }
  // Whether the row filters and the narrowing run in vectors.
  bool vector() const { return vectors != base_vectors::none; }

  // Exactly n bytes of the file, or false; a short read still takes what is there.
  bool read(void* bytes, uint32_t n) {
    const uint32_t count = std::min(n, left());
    callmem_copy(bytes, file + position, count);
    position += count;
    return count == n;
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

// Gamma table for a file gamma g (gamma x 100,000) and a display gamma of 2.2; true when the
// table is the identity (gamma 45455 gives one), which the conversion can then skip.
bool fill_gamma(uint8_t table[256], uint32_t g) {
  g = std::clamp<uint32_t>(g, 10000, 1000000);
  const double exponent = 1.0 / ((g / 100000.0) * 2.2);
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    const double v = libma_pow(i / 255.0, exponent) * 255.0;
    table[i] = static_cast<uint8_t>(libma_floor(v + 0.5));  // v >= 0: half away from zero
    identity = identity && table[i] == i;
  }
  return identity;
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
      d.plain_gamma = fill_gamma(d.gamma, big_endian_32(data));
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
    case k_idat:
      if (!d.seen[k_idat]) d.next_idat = static_cast<uint32_t>(data - d.file) - 8;
      d.idat_total += length;  // the file's size bounds the sum
      break;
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
    if (d.left() == 0) return {decpng_status_no_end};
    uint8_t head[8];
    if (!d.read(head, 8)) return {decpng_status_chunk_short};
    const uint32_t length = big_endian_32(head);
    // A length the file cannot hold could never be read in full.
    if (length > longest_chunk || length > d.left()) return {decpng_status_chunk_short};
    const uint8_t* data = d.file + d.position;
    d.position += length;
    uint8_t crc[4];
    if (!d.read(crc, 4)) return {decpng_status_chunk_short};
    if (!crc_matches(head + 4, data, length, crc)) return {decpng_status_chunk_crc};
    const chunk_kind kind = kind_of(head + 4);
    const outcome o = act_on(d, kind, data, length);
    if (o.status != 0) return o;
    if (kind == k_iend) return go_on;
  }
}

// ---- Image data ---------------------------------------------------------------------------------

// Copies the next bytes of the image data, up to n, to out; the count (0 once the data is used up).
uint32_t take_image_data(decoder& d, uint8_t* out, uint32_t n) {
  uint32_t count = 0;
  while (count < n) {
    if (d.idat_left == 0) {
      // Every chunk up to IEND was read whole, so the next chunk's head lies within the file.
      const uint8_t* head = d.file + d.next_idat;
      if (d.next_idat == 0 || kind_of(head + 4) != k_idat) break;
      d.idat_left = big_endian_32(head);
      d.idat_at = d.next_idat + 8;
      d.next_idat += 12 + d.idat_left;
      continue;
    }
    const uint32_t step = std::min(n - count, d.idat_left);
    callmem_copy(out + count, d.file + d.idat_at, step);
    d.idat_at += step;
    d.idat_left -= step;
    count += step;
  }
  return count;
}

// Shifts count bytes into a window of the last four.
void shift_in(uint8_t window[4], const uint8_t* bytes, uint32_t count) {
  if (count >= 4) {
    callmem_copy(window, bytes + count - 4, 4);
  } else {
    callmem_move(window, window + count, 4 - count);
    callmem_copy(window + 4 - count, bytes, count);
  }
}

// The check value that zlib has just read: the last four bytes it took.
uint32_t check_value_read(const decoder& d) {
  uint8_t last[4];
  callmem_copy(last, d.tail, 4);
  shift_in(last, d.input, static_cast<uint32_t>(d.z.next_in - d.input));
  return big_endian_32(last);
}

// Inflates exactly n bytes into out; 4007 when zlib fails, ends early or cannot move on, or when
// the Adler-32 check fails. The input goes to zlib in blocks of 64 KiB of the image data, so that
// how far zlib reads past the last row (into the check) does not depend on how the data is split
// into chunks.
outcome inflate_into(decoder& d, uint8_t* out, uint32_t n) {
  d.z.next_out = out;
  d.z.avail_out = n;
  while (d.z.avail_out > 0) {
    if (d.z.avail_in == 0) {
      shift_in(d.tail, d.input, d.input_count);
      d.input_count = take_image_data(d, d.input, d.input_size);
      d.z.next_in = d.input;
      d.z.avail_in = d.input_count;
    }
    uint8_t* const before = d.z.next_out;
    const int result = libz_inflate(&d.z, Z_SYNC_FLUSH);
    if (d.own_check) {
      d.adler = decpng_rows::adler32_vector(d.adler, before, static_cast<uint32_t>(d.z.next_out - before));
      if (result == Z_STREAM_END && check_value_read(d) != d.adler) return {decpng_status_image_data};
    }
    // Z_BUF_ERROR: no progress was possible, so the data has run out.
    if (result == Z_STREAM_END && d.z.avail_out > 0) return {decpng_status_image_data};
    if (result != Z_OK && result != Z_STREAM_END) return {decpng_status_image_data};
  }
  return go_on;
}

// Writes pixel i of the planes.
inline void put(uint8_t* const out[4], uint32_t i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) r = g = b = 0;
  out[0][i] = r;
  out[1][i] = g;
  out[2][i] = b;
  out[3][i] = a;
}

// Sample i of a row of samples below 8 bits.
inline uint32_t small_sample(const uint8_t* row, uint32_t i, uint32_t depth) {
  const uint32_t bit = i * depth;
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Grey and RGB pixels with a transparent key colour.
void convert_keyed(const decoder& d, const uint8_t* row, uint32_t count, uint8_t* const out[4]) {
  const uint8_t* g = d.gamma;
  const uint32_t depth = d.depth;
  for (uint32_t i = 0; i < count; ++i) {
    if (d.colour == 0) {
      const uint32_t sample = depth == 16 ? big_endian_16(row + 2 * i)
                              : depth == 8 ? row[i]
                                           : small_sample(row, i, depth);
      const uint8_t v = g[depth == 16 ? row[2 * i] : sample * (255 / ((1u << depth) - 1))];
      if (sample == d.key[0]) {
        put(out, i, 0, 0, 0, 0);
      } else {
        put(out, i, v, v, v, 255);
      }
    } else if (depth == 16) {
      const uint8_t* s = row + 6 * i;
      if (big_endian_16(s) == d.key[0] && big_endian_16(s + 2) == d.key[1] &&
          big_endian_16(s + 4) == d.key[2]) {
        put(out, i, 0, 0, 0, 0);
      } else {
        put(out, i, g[s[0]], g[s[2]], g[s[4]], 255);
      }
    } else {
      const uint8_t* s = row + 3 * i;
      if (s[0] == d.key[0] && s[1] == d.key[1] && s[2] == d.key[2]) {
        put(out, i, 0, 0, 0, 0);
      } else {
        put(out, i, g[s[0]], g[s[1]], g[s[2]], 255);
      }
    }
  }
}

// Converts the count pixels of an unfiltered row into the planes out, pixel i at out[k][i].
void convert_span(const decoder& d, const uint8_t* row, uint32_t count, uint8_t* const out[4]) {
  const uint32_t depth = d.depth;
  if (d.colour == 3) {
    // The palette already holds its gamma and black colour under alpha 0; indexes past its end
    // read entry 0.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t index = depth == 8 ? row[i] : small_sample(row, i, depth);
      const uint8_t* e = d.palette[index];
      for (int k = 0; k < 4; ++k) out[k][i] = e[k];
    }
    return;
  }
  if (d.has_key) {
    convert_keyed(d, row, count, out);
    return;
  }
  if (d.colour == 0 && depth < 8) {
    const uint32_t scale = 255 / ((1u << depth) - 1);
    for (uint32_t i = 0; i < count; ++i) {
      const auto v = static_cast<uint8_t>(small_sample(row, i, depth) * scale);
      out[0][i] = out[1][i] = out[2][i] = v;
      out[3][i] = 255;
    }
  } else {
    static constexpr uint32_t channels_of[7] = {1, 0, 3, 0, 2, 0, 4};
    const uint32_t channels = channels_of[d.colour];
    const uint8_t* samples = row;
    if (depth == 16) {
      uint8_t* narrow = d.scratch + 4 * d.width;
      decpng_rows::high_bytes(row, channels * count, narrow, d.vector());
      samples = narrow;
    }
    base_planes_spread(samples, channels, count, out, d.vectors);
  }
  // The colour of a pixel of alpha 0 stays black: the table maps 0 to 0.
  if (!d.plain_gamma) {
    for (int k = 0; k < 3; ++k) {
      for (uint32_t i = 0; i < count; ++i) out[k][i] = d.gamma[out[k][i]];
    }
  }
}

// Converts the count pixels of an unfiltered row into the bitmap, the first at pixel index p and
// each next one step pixels further.
void convert_row(const decoder& d, const uint8_t* row, uint32_t count, uint32_t p, uint32_t step) {
  if (step == 1) {
    uint8_t* const out[4] = {d.planes[0] + p, d.planes[1] + p, d.planes[2] + p, d.planes[3] + p};
    convert_span(d, row, count, out);
    return;
  }
  // An Adam7 pass: the row's planes first, then spread out.
  uint8_t* const out[4] = {d.scratch, d.scratch + d.width, d.scratch + 2 * d.width,
                           d.scratch + 3 * d.width};
  convert_span(d, row, count, out);
  const uint32_t room = d.width * d.height - p;
  for (int k = 0; k < 4; ++k) {
    uint8_t* plane = d.planes[k] + p;
    if (step == 2) {
      decpng_rows::every_other(out[k], count, plane, room, d.vector());
    } else {
      for (uint32_t i = 0; i < count; ++i) plane[i * step] = out[k][i];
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

// The palette as the conversion reads it: all 256 indexes, those past the end reading entry 0, and
// black colour under alpha 0.
void complete_palette(decoder& d) {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t from = i < d.entries ? i : 0;
    for (int k = 0; k < 4; ++k) d.palette[i][k] = d.palette[from][k];
  }
  for (uint8_t* e : d.palette) {
    if (e[3] == 0) e[0] = e[1] = e[2] = 0;
  }
}

// Inflates, unfilters and converts the rows of one pass, a block of rows at a time. The block
// holds the previous row first, then the rows of the block.
outcome decode_pass(decoder& d, const pass& q, uint32_t capacity) {
  const uint32_t unit = filter_unit(d);
  const uint32_t pixels = (d.width - q.column + q.column_step - 1) / q.column_step;
  const uint32_t length = row_length(d, pixels);
  const uint32_t stride = length + 1;
  const uint32_t per_block = capacity / stride - 1;
  callmem_set(d.block, 0, stride);
  uint32_t rows_left = (d.height - q.row + q.row_step - 1) / q.row_step;
  uint32_t y = q.row;
  while (rows_left > 0) {
    const uint32_t n = std::min(per_block, rows_left);
    const outcome o = inflate_into(d, d.block + stride, n * stride);
    if (o.status != 0) return o;
    for (uint32_t k = 1; k <= n; ++k, y += q.row_step) {
      uint8_t* row = d.block + k * stride;
      if (row[0] > 4) return {decpng_status_image_data};
      if (row[0] != 0) decpng_rows::unfilter(row[0], row + 1, row + 1 - stride, length, unit, d.vector());
      convert_row(d, row + 1, pixels, y * d.width + q.column, q.column_step);
    }
    callmem_copy(d.block, d.block + n * stride, stride);
    rows_left -= n;
  }
  return go_on;
}

outcome decode_image(decoder& d) {
  if (d.colour == 3 && !d.seen[k_plte]) return {decpng_status_palette};
  if (!d.seen[k_idat]) return {decpng_status_no_image_data};
  if (d.colour == 3) complete_palette(d);
  const uint32_t full = row_length(d, d.width) + 1;
  // A small picture takes a block of its size (the passes of an interlaced one fit in it too).
  const uint32_t capacity = std::max(std::min(row_block, full * (d.height + 1)), 2 * full);
  d.block = static_cast<uint8_t*>(callmem_allocate_func(capacity + decpng_rows::slack, 1, "UNKNOWN", 0));
  d.scratch = static_cast<uint8_t*>(callmem_allocate_func(8 * d.width, 1, "UNKNOWN", 0));
  if (d.block == nullptr || d.scratch == nullptr) return {decpng_status_out_of_memory};
  callmem_set(d.block + capacity, 0, decpng_rows::slack);

  // The input never holds more than the image data.
  d.input_size = std::clamp<uint32_t>(d.idat_total, 1, inflate_block);
  d.input = static_cast<uint8_t*>(callmem_allocate_func(d.input_size, 1, "UNKNOWN", 0));
  if (d.input == nullptr) return {decpng_status_inflater};
  if (libz_inflateInit_(&d.z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return {decpng_status_inflater};
  }
  d.inflating = true;
  d.vectors = decpng_rows::vectors_allowed();
  if (d.vector()) {
    if (libz_inflateValidate(&d.z, 0) != Z_OK) return {decpng_status_inflater};
    d.own_check = true;
  }

  const pass* passes = d.interlace == 1 ? adam7 : &whole_image;
  const int pass_count = d.interlace == 1 ? 7 : 1;
  for (int k = 0; k < pass_count; ++k) {
    const pass& q = passes[k];
    if (q.row >= d.height || q.column >= d.width) continue;
    const outcome o = decode_pass(d, q, capacity);
    if (o.status != 0) return o;
  }
  return go_on;
}

// Decodes the file that the stream's bytes hold, in place.
struct decoding {
  decoder* d;
  bmp_handle bitmap;
  const bmp_size* maximum;
  outcome result;
};

int32_t decode_file(const uint8_t* bytes, uint32_t count, void* context) {
  auto* job = static_cast<decoding*>(context);
  decoder& d = *job->d;
  d.file = bytes;
  d.size = count;
  outcome o = read_header(d, job->bitmap, *job->maximum);
  if (o.status == 0) o = read_chunks(d);
  if (o.status == 0) o = decode_image(d);
  job->result = o;
  return 1;
}

}  // namespace

int32_t decpng_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t decpng_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t decpng_unit_is_cruising() { return unit_up; }

int32_t decpng_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status) {
  if (status == nullptr) return 0;
  const int32_t size = mstream_get_size(stream);
  if (bitmap == 0 || bmp_rgba_object_is(bitmap) == 0 || stream == 0 || size <= 0 ||
      maximum == nullptr || maximum->width < 1 || maximum->width > bmp_max_side ||
      maximum->height < 1 || maximum->height > bmp_max_side) {
    *status = decpng_status_bad_arguments;
    return 0;
  }
  if (mstream_set_position(stream, 0) == 0) {
    *status = decpng_status_rewind;
    return 0;
  }
  *status = decpng_status_internal;
  decoder d;
  decoding job{&d, bitmap, maximum, {decpng_status_internal}};
  if (mstream_visit_range(stream, 0, static_cast<uint32_t>(size), decode_file, &job) != 1 ||
      mstream_set_position(stream, d.position) == 0) {
    return 0;
  }
  *status = job.result.status == 0 ? decpng_status_decoded : job.result.status;
  return job.result.status == 0 ? 1 : 0;
}
