// Pixel buffer conversions: an RGBA bitmap to and from plain byte buffers owned by the caller, in
// one of four byte orders with straight or premultiplied alpha, or as four planes; a mask to its
// packed bit plane; and an RGBA bitmap from a PNG image held in a buffer. No state is kept.
//
// Interleaved buffers hold 4 bytes per pixel in bitmap order (x + y W) without gaps:
//   RGBA  R G B A     ABGR  A B G R     ARGB  A R G B     BGRA  B G R A
// Premultiplied buffers hold round255(colour x alpha) in each colour byte, where
// round255(v) = (v + 128 + ((v + 128) >> 8)) >> 8, and the alpha as it is. A plane buffer holds the
// R, G, B and A planes (W H bytes each) one after the other. A mask plane holds the mask's bits as
// the bitmap stores them: ceil(W H / 8) bytes, most significant bit first.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "platform/platform-types.h"

int32_t bmpconv_unit_takeoff();
int32_t bmpconv_unit_landing();
int32_t bmpconv_unit_is_cruising();

// ---- Bitmap to buffer: (buffer, bitmap) --------------------------------------------------------
// Each fails unless the buffer has a non-null pointer and a size of at least 4 W H bytes (the mask's
// byte count for the mask plane), and the bitmap is a live, initialised bmp-rgba (bmp-m for the mask
// plane). It writes exactly that many bytes at the start of the buffer, and nothing on failure.
int32_t bmpconv_buffer_rgba_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_abgr_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_argb_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_bgra_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_rgba_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_abgr_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_argb_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_bgra_premultiplied_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_planes_rgba_from_bmp(const buffer_record* buffer, bmp_handle rgba);
int32_t bmpconv_buffer_plane_m_from_bmp_m(const buffer_record* buffer, bmp_handle m);

// ---- Buffer to bitmap: (bitmap, size, buffer) ---------------------------------------------------
// Each fails unless the bitmap is a live bmp-rgba, the buffer has a non-null pointer and a non-zero
// size, and the size is 1..2048 per side. The bitmap is then re-initialised to the size; a buffer
// of fewer than 4 W H bytes fails and leaves it initialised with undefined pixels. Reading a
// premultiplied pixel: alpha 0 gives (0, 0, 0, 0); otherwise each colour is
// min(255, (P x 255 + A / 2) / A), rounded to nearest (exact for alpha 255).
int32_t bmpconv_bmp_from_buffer_rgba(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_abgr(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_argb(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_bgra(bmp_handle rgba, const bmp_size* size,
                                     const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_rgba_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_abgr_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_argb_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_bgra_premultiplied(bmp_handle rgba, const bmp_size* size,
                                                   const buffer_record* buffer);
int32_t bmpconv_bmp_from_buffer_planes_rgba(bmp_handle rgba, const bmp_size* size,
                                            const buffer_record* buffer);

// ---- PNG import ---------------------------------------------------------------------------------
// Decodes the PNG image held in the buffer (non-null pointer, non-zero size) into the bitmap (a live
// bmp-rgba) with a maximum of 2048 x 2048; 1 when the decoder succeeds, else 0.
int32_t bmpconv_bmp_from_buffer_png(bmp_handle rgba, const buffer_record* buffer);
