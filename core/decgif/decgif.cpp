// The GIF decoder: header and colour tables, the block loop up to the first image, the measured
// read of its LZW data, the decoding into the screen's part of the image, and the conversion to
// planes.
#include "decgif/decgif.h"

#include <algorithm>

#include "base/unit-flag.h"
#include "callmem/callmem.h"

namespace {

int32_t unit_up = 0;

constexpr uint32_t table_size = 4096;
constexpr uint16_t no_code = 4096;

// The rows of one image in decoding order: with interlacing, every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1.
struct row_order {
  bool interlaced = false;
  uint32_t height = 0;
  uint32_t pass_end[3] = {};  // decoding rows where passes 2, 3 and 4 begin

  void set(bool interlace, uint32_t h) {
    interlaced = interlace;
    height = h;
    const uint32_t p1 = (h + 7) / 8;
    const uint32_t p2 = h > 4 ? (h - 4 + 7) / 8 : 0;
    const uint32_t p3 = h > 2 ? (h - 2 + 3) / 4 : 0;
    pass_end[0] = p1;
    pass_end[1] = p1 + p2;
    pass_end[2] = p1 + p2 + p3;
  }
  // The image row of decoding row r.
  uint32_t image_row(uint32_t r) const {
    if (!interlaced) return r;
    if (r < pass_end[0]) return 8 * r;
    if (r < pass_end[1]) return 8 * (r - pass_end[0]) + 4;
    if (r < pass_end[2]) return 4 * (r - pass_end[1]) + 2;
    return 2 * (r - pass_end[2]) + 1;
  }
  // The decoding row of image row y.
  uint32_t decoding_row(uint32_t y) const {
    if (!interlaced) return y;
    if (y % 8 == 0) return y / 8;
    if (y % 8 == 4) return pass_end[0] + y / 8;
    if (y % 4 == 2) return pass_end[1] + y / 4;
    return pass_end[2] + y / 2;
  }
};

// Everything one decoding holds; its destructor frees what is left at any exit.
struct decoder {
  mstream_handle stream = 0;
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  uint32_t entries = 0;
  uint8_t table[256][3] = {};
  bool transparent = false;
  uint8_t transparent_index = 0;

  // The image: its rectangle, and the part of it that lies on the screen (clipped width and
  // height), whose indexes the index buffer holds row by row in image order.
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t clipped_width = 0;
  uint32_t clipped_height = 0;
  row_order order;
  uint32_t code_size = 0;

  uint8_t* data = nullptr;
  uint32_t data_size = 0;
  uint8_t* indexes = nullptr;
  uint8_t* tables = nullptr;

  // Where the decoded indexes stopped: complete decoding rows, and the column reached in the next.
  uint32_t rows_done = 0;
  uint32_t column = 0;

  ~decoder() {
    callmem_deallocate_func(data, "UNKNOWN", nullptr);
    callmem_deallocate_func(indexes, "UNKNOWN", nullptr);
    callmem_deallocate_func(tables, "UNKNOWN", nullptr);
  }
};

// Reads up to n bytes; 0 when the read fails, else 1 with the count.
int32_t read_some(decoder& d, void* bytes, uint32_t n, uint32_t* count) {
  const buffer_record buffer{n, bytes};
  *count = 0;
  return mstream_read_to_buffer(d.stream, &buffer, count);
}

// 1 when exactly n bytes were read.
int32_t read_all(decoder& d, void* bytes, uint32_t n) {
  uint32_t count = 0;
  return read_some(d, bytes, n, &count) != 0 && count == n ? 1 : 0;
}

uint32_t little_endian_16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }

// A colour table of 2^(bits + 1) entries replaces the current one.
int32_t read_table(decoder& d, uint32_t bits) {
  const uint32_t count = 1u << ((bits & 7) + 1);
  if (read_all(d, d.table, 3 * count) == 0) return decgif_status_short_table;
  d.entries = count;
  return 0;
}

int32_t read_header(decoder& d, bmp_handle bitmap, const bmp_size& maximum) {
  uint8_t header[13];
  uint32_t count = 0;
  if (read_some(d, header, 3, &count) == 0 || count != 3) return decgif_status_short_header;
  if ((header[0] & ~0x20) != 'G' || (header[1] & ~0x20) != 'I' || (header[2] & ~0x20) != 'F') {
    return decgif_status_bad_signature;
  }
  if (read_all(d, header + 3, 10) == 0) return decgif_status_short_header;
  d.screen_width = little_endian_16(header + 6);
  d.screen_height = little_endian_16(header + 8);
  if (d.screen_width == 0 || d.screen_height == 0) return decgif_status_empty_screen;
  const bool wide = d.screen_width > static_cast<uint32_t>(maximum.width);
  const bool high = d.screen_height > static_cast<uint32_t>(maximum.height);
  if (wide && high) return decgif_status_too_large;
  if (wide) return decgif_status_too_wide;
  if (high) return decgif_status_too_high;
  const bmp_size size{static_cast<int32_t>(d.screen_width), static_cast<int32_t>(d.screen_height)};
  if (bmp_rgba_init(bitmap, &size, 0, nullptr, 0) == 0) return decgif_status_bitmap;
  if ((header[10] & 0x80) != 0) return read_table(d, header[10]);
  return 0;
}

// Skips data sub-blocks up to and including the empty one.
int32_t skip_sub_blocks(decoder& d) {
  for (;;) {
    uint8_t size = 0;
    if (read_all(d, &size, 1) == 0) return decgif_status_bad_block;
    if (size == 0) return 0;
    if (mstream_seek_from_current(d.stream, size) == 0) return decgif_status_bad_block;
  }
}

// Reads blocks up to the first image descriptor (0) or the trailer (6000).
int32_t read_blocks(decoder& d) {
  for (;;) {
    uint8_t introducer = 0;
    uint32_t count = 0;
    if (read_some(d, &introducer, 1, &count) == 0) return decgif_status_bad_block;
    if (count == 0) return decgif_status_short_table;
    if (introducer == 0x2C) return 0;
    if (introducer == 0x3B) return decgif_status_no_image;
    if (introducer != 0x21) continue;
    uint8_t label = 0;
    if (read_some(d, &label, 1, &count) == 0) return decgif_status_bad_block;
    if (count == 0) return decgif_status_short_table;
    if (label == 0xF9) {
      uint8_t control[6];  // size, packed, delay (2), transparent index, terminator
      if (read_all(d, control, 6) == 0) return decgif_status_bad_block;
      d.transparent = (control[1] & 1) != 0;
      d.transparent_index = control[4];
    } else if (label == 0x01 || label == 0xFE || label == 0xFF) {
      const int32_t skipped = skip_sub_blocks(d);
      if (skipped != 0) return skipped;
    }
  }
}

// The image descriptor, a local table, and the image's LZW data gathered into one buffer.
int32_t read_image(decoder& d) {
  uint8_t descriptor[9];
  if (read_all(d, descriptor, 9) == 0) return decgif_status_bad_block;
  d.left = little_endian_16(descriptor);
  d.top = little_endian_16(descriptor + 2);
  d.width = little_endian_16(descriptor + 4);
  d.height = little_endian_16(descriptor + 6);
  const uint8_t packed = descriptor[8];
  if ((packed & 0x80) != 0) {
    const int32_t read = read_table(d, packed);
    if (read != 0) return read;
  }
  d.order.set((packed & 0x40) != 0, d.height);
  uint8_t code_size = 0;
  if (read_all(d, &code_size, 1) == 0) return decgif_status_bad_block;
  d.code_size = code_size;

  const uint32_t start = mstream_get_position(d.stream);
  if (start == 0xFFFFFFFFu) return decgif_status_position;
  uint64_t total = 0;
  for (;;) {
    uint8_t size = 0;
    if (read_all(d, &size, 1) == 0) return decgif_status_bad_block;
    if (size == 0) break;
    if (mstream_seek_from_current(d.stream, size) == 0) return decgif_status_bad_block;
    total += size;
  }
  if (total == 0) return decgif_status_no_image_data;

  d.clipped_width = d.left < d.screen_width ? std::min(d.width, d.screen_width - d.left) : 0;
  d.clipped_height = d.top < d.screen_height ? std::min(d.height, d.screen_height - d.top) : 0;
  d.data = static_cast<uint8_t*>(
      callmem_allocate_func(static_cast<uint32_t>(total), 1, "UNKNOWN", 0));
  if (d.data == nullptr) return decgif_status_out_of_memory;
  d.data_size = static_cast<uint32_t>(total);
  const uint32_t visible = d.clipped_width * d.clipped_height;
  if (visible != 0) {
    d.indexes = static_cast<uint8_t*>(callmem_allocate_func(visible, 1, "UNKNOWN", 0));
    if (d.indexes == nullptr) return decgif_status_out_of_memory;
  }

  if (mstream_set_position(d.stream, start) == 0 || mstream_get_position(d.stream) != start) {
    return decgif_status_position;
  }
  uint32_t at = 0;
  for (;;) {
    uint8_t size = 0;
    if (read_all(d, &size, 1) == 0) return decgif_status_bad_block;
    if (size == 0) break;
    if (size > d.data_size - at || read_all(d, d.data + at, size) == 0) {
      return decgif_status_bad_block;
    }
    at += size;
  }
  if (d.code_size > decgif_max_code_size) return decgif_status_bad_code_size;
  return 0;
}

// The LZW decoder writing into the visible part of the image.
struct lzw {
  decoder& d;
  uint16_t* prefix;
  uint16_t* length;
  uint8_t* suffix;
  uint8_t* first;
  uint8_t* stack;

  uint32_t rows_needed = 0;  // decoding rows up to the last one that lands on the screen
  uint32_t row = 0;          // current decoding row
  uint32_t column = 0;
  uint8_t* row_pixels = nullptr;  // its visible part, or null
  bool done = false;

  void enter_row() {
    const uint32_t y = d.order.image_row(row);
    row_pixels = y < d.clipped_height ? d.indexes + static_cast<uint64_t>(y) * d.clipped_width
                                      : nullptr;
  }

  void next_row() {
    column = 0;
    ++row;
    if (row >= rows_needed) {
      done = true;
      return;
    }
    enter_row();
  }

  // Puts the string of code at the current place, as far as it lands on the screen.
  void output(uint32_t code) {
    uint32_t n = length[code];
    const uint32_t visible_end = row_pixels != nullptr ? d.clipped_width : 0;
    if (column + n <= visible_end) {
      // The whole string lies in the visible part of this row: write it backwards in place.
      uint8_t* __restrict out = row_pixels + column + n;
      const uint16_t* __restrict links = prefix;
      const uint8_t* __restrict ends = suffix;
      for (uint32_t k = 0; k < n; ++k) {
        *--out = ends[code];
        code = links[code];
      }
      column += n;
      if (column == d.width) next_row();
      return;
    }
    if (column >= visible_end && n <= d.width - column) {
      // Wholly off the screen within this row: only the place moves.
      column += n;
      if (column == d.width) next_row();
      return;
    }
    for (uint32_t k = n; k-- > 0;) {
      stack[k] = suffix[code];
      code = prefix[code];
    }
    const uint8_t* s = stack;
    while (n > 0 && !done) {
      const uint32_t part = std::min(n, d.width - column);
      const uint32_t end = row_pixels != nullptr ? d.clipped_width : 0;
      if (column < end) callmem_copy(row_pixels + column, s, std::min(part, end - column));
      s += part;
      n -= part;
      column += part;
      if (column == d.width) next_row();
    }
  }

  void run() {
    const uint32_t clear = 1u << d.code_size;
    const uint32_t end = clear + 1;
    for (uint32_t i = 0; i <= table_size; ++i) {
      prefix[i] = no_code;
      length[i] = 1;
      suffix[i] = static_cast<uint8_t>(i < clear ? i : 0);
      first[i] = suffix[i];
    }
    uint32_t next = clear + 2;
    uint32_t size = d.code_size + 1;
    uint32_t mask = (1u << size) - 1;
    uint32_t previous = no_code;
    uint32_t bits = 0;
    uint32_t held = 0;
    for (uint32_t at = 0; at < d.data_size && !done; ++at) {
      bits |= uint32_t{d.data[at]} << held;
      held += 8;
      while (held >= size && !done) {
        const uint32_t code = bits & mask;
        bits >>= size;
        held -= size;
        if (code == clear) {
          next = clear + 2;
          size = d.code_size + 1;
          mask = (1u << size) - 1;
          previous = no_code;
          continue;
        }
        if (code == end || code > next) {
          // The rest of this byte's codes are dropped; decoding goes on with the next byte.
          bits = 0;
          held = 0;
          break;
        }
        if (previous == no_code) {
          // The first code after a clear is one index; an entry code in its place counts as the
          // index it ends with, so that no entry can be made to name itself.
          const uint32_t literal = suffix[code];
          output(literal);
          previous = literal;
          continue;
        }
        if (next < table_size) {
          // The new entry: the previous string and the first index of this one (of the previous
          // one when the code is the entry being made). Once the table is full it no longer grows.
          prefix[next] = static_cast<uint16_t>(previous);
          suffix[next] = code == next ? first[previous] : first[code];
          first[next] = first[previous];
          length[next] = static_cast<uint16_t>(length[previous] + 1);
          if (next == mask && size < 12) {
            ++size;
            mask = (1u << size) - 1;
          }
          ++next;
        }
        output(code);
        previous = code;
      }
    }
    d.rows_done = row;
    d.column = column;
  }
};

int32_t decode_indexes(decoder& d) {
  // prefix and length (uint16), suffix, first and the stack, each of 4097 entries: entry 4096
  // stands for "no code" so that no walk reads outside the tables.
  constexpr uint32_t entries = table_size + 1;
  d.tables = static_cast<uint8_t*>(callmem_allocate_func(entries, 7, "UNKNOWN", 0));
  if (d.tables == nullptr) return decgif_status_out_of_memory;
  lzw z{d,
        reinterpret_cast<uint16_t*>(d.tables),
        reinterpret_cast<uint16_t*>(d.tables + 2 * entries),
        d.tables + 4 * entries,
        d.tables + 5 * entries,
        d.tables + 6 * entries};
  if (d.clipped_width != 0 && d.clipped_height != 0) {
    uint32_t last = 0;
    for (uint32_t y = 0; y < d.clipped_height; ++y) last = std::max(last, d.order.decoding_row(y));
    z.rows_needed = last + 1;
  }
  if (z.rows_needed == 0) return 0;
  z.enter_row();
  z.run();
  return 0;
}

int32_t convert(decoder& d, bmp_handle bitmap) {
  uint8_t* planes[4] = {};
  if (bmp_rgba_get_data(bitmap, nullptr, nullptr, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    return decgif_status_bitmap;
  }
  // Every index as RGBA; an index with alpha 0 that is not the transparent one is refused.
  uint8_t colours[256][4] = {};
  bool valid[256] = {};
  for (uint32_t i = 0; i < d.entries; ++i) {
    colours[i][0] = d.table[i][0];
    colours[i][1] = d.table[i][1];
    colours[i][2] = d.table[i][2];
    colours[i][3] = 255;
    valid[i] = true;
  }
  if (d.transparent) {
    colours[d.transparent_index][0] = colours[d.transparent_index][1] = 0;
    colours[d.transparent_index][2] = colours[d.transparent_index][3] = 0;
    valid[d.transparent_index] = true;
  }
  const uint32_t w = d.screen_width;
  for (uint32_t y = 0; y < d.screen_height; ++y) {
    const uint64_t line = static_cast<uint64_t>(y) * w;
    uint32_t from = 0;
    uint32_t to = 0;  // the covered columns [from, to)
    const uint8_t* source = nullptr;
    if (d.clipped_width != 0 && y >= d.top && y - d.top < d.clipped_height) {
      const uint32_t fy = y - d.top;
      const uint32_t r = d.order.decoding_row(fy);
      const uint32_t covered =
          r < d.rows_done ? d.clipped_width
                          : (r == d.rows_done ? std::min(d.column, d.clipped_width) : 0);
      from = d.left;
      to = d.left + covered;
      source = d.indexes + static_cast<uint64_t>(fy) * d.clipped_width;
    }
    for (int p = 0; p < 4; ++p) {
      callmem_set(planes[p] + line, 0, from);
      callmem_set(planes[p] + line + to, 0, w - to);
    }
    uint8_t* __restrict r = planes[0] + line;
    uint8_t* __restrict g = planes[1] + line;
    uint8_t* __restrict b = planes[2] + line;
    uint8_t* __restrict a = planes[3] + line;
    const uint8_t* __restrict in = source;
    for (uint32_t x = from; x < to; ++x) {
      const uint8_t index = in[x - from];
      if (!valid[index]) return decgif_status_bad_index;
      r[x] = colours[index][0];
      g[x] = colours[index][1];
      b[x] = colours[index][2];
      a[x] = colours[index][3];
    }
  }
  return 0;
}

int32_t check_arguments(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum) {
  return bitmap != 0 && bmp_rgba_object_is(bitmap) != 0 && stream != 0 &&
                 mstream_get_size(stream) > 0 && maximum != nullptr && maximum->width >= 1 &&
                 maximum->width <= bmp_max_side && maximum->height >= 1 &&
                 maximum->height <= bmp_max_side
             ? 1
             : 0;
}

}  // namespace

int32_t decgif_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t decgif_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t decgif_unit_is_cruising() { return unit_up; }

int32_t decgif_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status) {
  if (status == nullptr) return 0;
  if (check_arguments(bitmap, stream, maximum) == 0) {
    *status = decgif_status_bad_arguments;
    return 0;
  }
  *status = decgif_status_no_image;
  if (mstream_set_position(stream, 0) == 0) {
    *status = decgif_status_out_of_memory;
    return 0;
  }
  decoder d;
  d.stream = stream;
  int32_t result = read_header(d, bitmap, *maximum);
  if (result == 0) result = read_blocks(d);
  if (result == 0) result = read_image(d);
  if (result == 0) result = decode_indexes(d);
  if (result == 0) result = convert(d, bitmap);
  *status = result;
  return result == 0 ? 1 : 0;
}
