// Image files that tests build from their own pixels: PNG through zlib, GIF with a plain LZW
// encoder, and the bytes of files on disk; and a decoded bitmap read back as RGBA bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

namespace image_files {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces the stream's content with the bytes.
inline void load(mstream_handle stream, const std::string& bytes) {
  mstream_clear(stream);
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
  mstream_write_from_buffer(stream, &buffer);
}

// The bitmap's pixels as R, G, B, A bytes in pixel order (empty when it is not initialised).
inline std::vector<uint8_t> rgba_of(bmp_handle bitmap, bmp_size* size = nullptr) {
  bmp_size s{};
  uint32_t count = 0;
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(bitmap, &s, &count, &p[0], &p[1], &p[2], &p[3]) == 0) return {};
  if (size != nullptr) *size = s;
  std::vector<uint8_t> out(4 * size_t{count});
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = p[k][i];
  }
  return out;
}

inline void put_32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline void put_chunk(std::string& s, const char* type, const std::string& data) {
  put_32(s, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  s += body;
  put_32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                        static_cast<uInt>(body.size()))));
}

// An 8-bit PNG of the given pixels (channels bytes each, row after row): colour type 6 for 4
// channels (RGBA), 2 for 3 (RGB).
inline std::string png_of(uint32_t width, uint32_t height, uint32_t channels,
                          const std::vector<uint8_t>& pixels) {
  std::string raw;
  const size_t row = size_t{width} * channels;
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(pixels.data()) + size_t{y} * row, row);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_32(header, width);
  put_32(header, height);
  header += static_cast<char>(8);
  header += static_cast<char>(channels == 4 ? 6 : 2);
  header += std::string("\x00\x00\x00", 3);
  put_chunk(s, "IHDR", header);
  put_chunk(s, "IDAT", packed);
  put_chunk(s, "IEND", "");
  return s;
}

inline std::string png_rgba(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  return png_of(width, height, 4, rgba);
}

// An opaque RGB PNG of one colour.
inline std::string png_rgb_filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return png_of(width, height, 3, rgb);
}

// ---- GIF ----------------------------------------------------------------------------------------

inline void put_16le(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

// LZW data that sends every index as a code of its own, with the code size growing as a decoder's
// table grows (and never again once the table is full), opened by a clear code when asked.
inline std::string lzw_literals(const std::vector<uint8_t>& indexes, uint32_t min_code_size,
                                bool clear_first = true, bool end_code = true) {
  std::string out;
  uint64_t bits = 0;
  uint32_t held = 0;
  uint32_t size = min_code_size + 1;
  const uint32_t clear = 1u << min_code_size;
  auto put = [&](uint32_t code) {
    bits |= uint64_t{code} << held;
    held += size;
    while (held >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      held -= 8;
    }
  };
  uint32_t next = clear + 2;
  bool first = true;
  if (clear_first) put(clear);
  for (uint8_t index : indexes) {
    put(index);
    if (!first && next < 4096) {
      if (next == (1u << size) - 1 && size < 12) ++size;
      ++next;
    }
    first = false;
  }
  if (end_code) put(clear + 1);
  if (held > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

// The bytes as data sub-blocks and the empty one.
inline std::string sub_blocks(const std::string& data) {
  std::string s;
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    s += static_cast<char>(n);
    s += data.substr(at, n);
  }
  s += '\0';
  return s;
}

// Header and logical screen; a global table when colours (3 bytes each, a power of two) are given.
inline std::string gif_header(uint32_t width, uint32_t height, const std::string& colours,
                              const char* signature = "GIF89a") {
  std::string s(signature, 6);
  put_16le(s, width);
  put_16le(s, height);
  uint32_t bits = 0;
  while ((3u << (bits + 1)) < colours.size()) ++bits;
  s += static_cast<char>(colours.empty() ? 0 : 0x80 | bits);
  s += '\0';
  s += '\0';
  s += colours;
  return s;
}

inline std::string gif_transparency(uint32_t index) {
  std::string s("\x21\xF9\x04\x01\x00\x00", 6);
  s += static_cast<char>(index);
  s += '\0';
  return s;
}

// An image descriptor with its data (min code size, then the LZW bytes as sub-blocks).
inline std::string gif_image(uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                             bool interlaced, uint32_t min_code_size, const std::string& lzw) {
  std::string s("\x2C", 1);
  put_16le(s, left);
  put_16le(s, top);
  put_16le(s, width);
  put_16le(s, height);
  s += static_cast<char>(interlaced ? 0x40 : 0);
  s += static_cast<char>(min_code_size);
  s += sub_blocks(lzw);
  return s;
}

// The rows of an image (width indexes each) in interlaced order.
inline std::vector<uint8_t> interlace_rows(const std::vector<uint8_t>& indexes, uint32_t width,
                                           uint32_t height) {
  std::vector<uint8_t> out;
  const uint32_t starts[4] = {0, 4, 2, 1};
  const uint32_t steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (uint32_t y = starts[pass]; y < height; y += steps[pass]) {
      out.insert(out.end(), indexes.begin() + size_t{y} * width,
                 indexes.begin() + size_t{y + 1} * width);
    }
  }
  return out;
}

}  // namespace image_files
