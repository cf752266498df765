// Pixel buffer conversions: byte permutations, premultiplication and plane copies between planar
// bitmaps and the caller's buffers, and the PNG import.
#include "bmpconv/bmpconv.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"

namespace {

// Handed by address to the takeoff and landing functions and returned by is_cruising. No
// conversion below reads it, so they run the same whatever it holds.
int32_t unit_up = 0;

// Where R, G, B and A go within a pixel's 4 bytes.
struct byte_order {
  // Each field is the byte index of its channel, not the channel found at that index: order_argb
  // {1, 2, 3, 0} puts red in byte 1 and alpha in byte 0. The four values must be a permutation of
  // 0..3, or two channels would be merged into one byte. The members must stay public for the type
  // to serve as a template argument.
  uint8_t r, g, b, a;
};
constexpr byte_order order_rgba{0, 1, 2, 3};
constexpr byte_order order_abgr{3, 2, 1, 0};
constexpr byte_order order_argb{1, 2, 3, 0};
constexpr byte_order order_bgra{2, 1, 0, 3};

// round255(c x a) = (v + (v >> 8)) >> 8 with v = c x a + 128, in 16-bit arithmetic (v + (v >> 8)
// stays below 65536), so that the loops over pixels vectorise.
uint16_t premultiplied(uint16_t c, uint16_t a) {
  // The largest product gives 255 x 255 + 128 = 65153, so the cast loses nothing. For c = 200 and
  // a = 128, v is 25728 and the result is (25728 + 100) >> 8 = 100.
  const auto v = static_cast<uint16_t>(c * a + 128);
  return static_cast<uint16_t>(static_cast<uint16_t>(v + (v >> 8)) >> 8);
}

// Borrowed pointers to the R, G, B and A planes of a bitmap, in that order, with count pixels of
// one byte in each. The bitmap keeps ownership, so nothing here is freed.
struct rgba_planes {
  uint32_t count = 0;
  uint8_t* p[4] = {};
};

// Tells only that there is some memory to use; whether it is large enough is compared separately,
// once the bitmap's pixel or byte count is known.
bool buffer_usable(const buffer_record* buffer) {
  return buffer != nullptr && buffer->pointer != nullptr && buffer->size != 0;
}

// The planes of an initialised bmp-rgba, when the buffer holds at least bytes_per_pixel per pixel.
bool source_planes(const buffer_record* buffer, bmp_handle rgba, uint32_t bytes_per_pixel,
                   rgba_planes* planes) {
  if (!buffer_usable(buffer) || bmp_rgba_object_is(rgba) == 0) return false;
  if (bmp_rgba_get_data(rgba, nullptr, &planes->count, &planes->p[0], &planes->p[1],
                        &planes->p[2], &planes->p[3]) == 0) {
    return false;
  }
  // Widened to 64 bits so that the product cannot wrap and let a short buffer through. A 640 x 480
  // bitmap at 4 bytes per pixel needs 1228800 bytes; a larger buffer is accepted and its tail is
  // left alone.
  return uint64_t{buffer->size} >= uint64_t{planes->count} * bytes_per_pixel;
}

// The byte order and the premultiplication are fixed at compile time and the planes cannot alias
// the buffer, so that the loop runs without reloads and vectorises: a 640 x 480 picture is converted
// for every picture that goes out to the shell.
template <byte_order O, bool Premultiplied>
int32_t to_interleaved(const buffer_record* buffer, bmp_handle rgba) {
  rgba_planes s;
  if (!source_planes(buffer, rgba, 4, &s)) return 0;
  // __restrict is a promise to the compiler: a buffer that overlaps the bitmap's planes would make
  // the behaviour undefined.
  uint8_t* __restrict out = static_cast<uint8_t*>(buffer->pointer);
  const uint8_t* __restrict r = s.p[0];
  const uint8_t* __restrict g = s.p[1];
  const uint8_t* __restrict b = s.p[2];
  const uint8_t* __restrict alpha = s.p[3];
  const uint32_t count = s.count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = alpha[i];
    // Widened to unsigned 32 bits so that a channel can be shifted by 24 into the top byte without
    // signed overflow.
    uint32_t cr = r[i], cg = g[i], cb = b[i];
    if constexpr (Premultiplied) {
      cr = premultiplied(static_cast<uint16_t>(cr), static_cast<uint16_t>(a));
      cg = premultiplied(static_cast<uint16_t>(cg), static_cast<uint16_t>(a));
      cb = premultiplied(static_cast<uint16_t>(cb), static_cast<uint16_t>(a));
    }
    // Little-endian: byte k of the pixel is bits 8k..8k+7 of the word.
    const uint32_t word = (cr << (8 * O.r)) | (cg << (8 * O.g)) | (cb << (8 * O.b)) | (a << (8 * O.a));
    // Copied bytewise because the caller's buffer need not be aligned to 4. With order_bgra, the
    // pixel (10, 20, 30, 255) makes the word 0xFF0A141E, stored as 1E 14 0A FF.
    __builtin_memcpy(out + uint64_t{i} * 4, &word, 4);
  }
  return 1;
}

// Checks the arguments, re-initialises the bitmap and gives its planes; false when the call fails.
bool target_planes(bmp_handle rgba, const bmp_size* size, const buffer_record* buffer,
                   rgba_planes* planes) {
  if (bmp_rgba_object_is(rgba) == 0 || !buffer_usable(buffer) || size == nullptr) return false;
  // The arguments are checked before this call because it gives up the bitmap's previous content.
  // The caller has to fill every plane afterwards, as the new pixels are undefined.
  if (bmp_rgba_init(rgba, size, 0, nullptr, 0) == 0) return false;
  if (bmp_rgba_get_data(rgba, nullptr, &planes->count, &planes->p[0], &planes->p[1],
                        &planes->p[2], &planes->p[3]) == 0) {
    return false;
  }
  // The count comes from the re-initialised bitmap, so this test follows the init, and a false
  // result does not mean that the bitmap is unchanged.
  return uint64_t{buffer->size} >= uint64_t{planes->count} * 4;
}

// P x 255 / A rounded to nearest, at most 255; 0 for alpha 0.
uint8_t unpremultiply(uint32_t p, uint32_t a) {
  if (a == 0) return 0;
  // Adding half the divisor rounds to nearest. For p = 100 and a = 128 this is 25564 / 128 = 199,
  // so a colour of 200 premultiplied to 100 comes back as 199: the round trip can lose precision.
  const uint32_t v = (p * 255 + a / 2) / a;
  // A colour byte above its alpha goes past the range: p = 200 with a = 100 gives 510, which would
  // wrap in a byte without the clamp.
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Here the order and the premultiplication are run-time arguments, so one loop serves all eight
// interleaved imports.
int32_t from_interleaved(bmp_handle rgba, const bmp_size* size, const buffer_record* buffer,
                         byte_order o, bool premultiplied) {
  rgba_planes t;
  if (!target_planes(rgba, size, buffer, &t)) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer->pointer);
  for (uint32_t i = 0; i < t.count; ++i, in += 4) {
    const uint8_t a = in[o.a];
    if (premultiplied) {
      t.p[0][i] = unpremultiply(in[o.r], a);
      t.p[1][i] = unpremultiply(in[o.g], a);
      t.p[2][i] = unpremultiply(in[o.b], a);
    } else {
      // Straight colours are copied whatever the alpha, so those of a fully transparent pixel
      // survive, unlike in the premultiplied branch.
      t.p[0][i] = in[o.r];
      t.p[1][i] = in[o.g];
      t.p[2][i] = in[o.b];
    }
    t.p[3][i] = a;
  }
  return 1;
}

}  // namespace

int32_t bmpconv_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t bmpconv_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t bmpconv_unit_is_cruising() { return unit_up; }

int32_t bmpconv_buffer_rgba_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_rgba, false>(buffer, rgba);
}
int32_t bmpconv_buffer_abgr_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_abgr, false>(buffer, rgba);
}
int32_t bmpconv_buffer_argb_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_argb, false>(buffer, rgba);
}
int32_t bmpconv_buffer_bgra_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_bgra, false>(buffer, rgba);
}
// Only the bytes written to the buffer are premultiplied; the bitmap's planes are read and stay
// straight.
int32_t bmpconv_buffer_rgba_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_rgba, true>(buffer, rgba);
}
int32_t bmpconv_buffer_abgr_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_abgr, true>(buffer, rgba);
}
int32_t bmpconv_buffer_argb_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_argb, true>(buffer, rgba);
}
int32_t bmpconv_buffer_bgra_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  return to_interleaved<order_bgra, true>(buffer, rgba);
}

int32_t bmpconv_buffer_planes_rgba_from_bmp(const buffer_record* buffer, bmp_handle rgba) {
  rgba_planes s;
  if (!source_planes(buffer, rgba, 4, &s)) return 0;
  auto* out = static_cast<uint8_t*>(buffer->pointer);
  // Plane k starts at k x count: for 640 x 480, alpha begins at byte 921600.
  for (uint32_t k = 0; k < 4; ++k) callmem_copy(out + uint64_t{k} * s.count, s.p[k], s.count);
  return 1;
}

int32_t bmpconv_buffer_plane_m_from_bmp_m(const buffer_record* buffer, bmp_handle m) {
  if (!buffer_usable(buffer) || bmp_m_object_is(m) == 0) return 0;
  uint32_t byte_count = 0;
  uint8_t* bits = nullptr;
  if (bmp_m_get_data(m, nullptr, &byte_count, &bits) == 0) return 0;
  // The bitmap's own byte count sets both the required size and the length copied, as a mask packs
  // its pixels into bits.
  if (buffer->size < byte_count) return 0;
  callmem_copy(buffer->pointer, bits, byte_count);
  return 1;
}

int32_t bmpconv_bmp_from_buffer_rgba(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_rgba, false);
}
int32_t bmpconv_bmp_from_buffer_abgr(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_abgr, false);
}
int32_t bmpconv_bmp_from_buffer_argb(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_argb, false);
}
int32_t bmpconv_bmp_from_buffer_bgra(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_bgra, false);
}
int32_t bmpconv_bmp_from_buffer_rgba_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_rgba, true);
}
int32_t bmpconv_bmp_from_buffer_abgr_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_abgr, true);
}
int32_t bmpconv_bmp_from_buffer_argb_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_argb, true);
}
int32_t bmpconv_bmp_from_buffer_bgra_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer) {
  return from_interleaved(rgba, size, buffer, order_bgra, true);
}

int32_t bmpconv_bmp_from_buffer_planes_rgba(bmp_handle rgba, const bmp_size* size,
                                            const buffer_record* buffer) {
  rgba_planes t;
  if (!target_planes(rgba, size, buffer, &t)) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer->pointer);
  // The inverse of the plane export: the offsets use the pixel count of the new size, so the
  // buffer must have been laid out for that same size.
  for (uint32_t k = 0; k < 4; ++k) callmem_copy(t.p[k], in + uint64_t{k} * t.count, t.count);
  return 1;
}

int32_t bmpconv_bmp_from_buffer_png(bmp_handle rgba, const buffer_record* buffer) {
  if (bmp_rgba_object_is(rgba) == 0 || !buffer_usable(buffer)) return 0;
  const mstream_handle stream = mstream_object_create();
  if (stream == 0) return 0;
  // Stays 0 when the stream cannot be filled, so that this case reports failure without calling
  // the decoder.
  int32_t decoded = 0;
  if (mstream_write_from_buffer(stream, buffer) != 0) {
    const bmp_size maximum{bmp_max_side, bmp_max_side};
    // Receives the decoder's status, which is dropped here: the caller learns only the return
    // value.
    int32_t status = 0;
    decoded = decpng_to_rgba(rgba, stream, &maximum, &status);
  }
  // Reached whether or not the write and the decoding succeed, so the stream is released on each
  // path after its creation.
  mstream_object_destroy(stream);
  return decoded;
}
