// TIFF writing: a bitmap of any kind becomes an uncompressed little-endian TIFF file with 8-bit RGB
// samples in one strip: the 8-byte header, one directory of 12 entries at offset 8, the three
// bits-per-sample values at 158 and the pixels, rows from the top, each R, G, B, at 164.
//
// Every writer sets the stream's position to 0 and its size to 164 + 3 W H first (a longer stream
// is cut to the file), then writes the file; on success the stream holds exactly the file and
// stands at its end. The bitmap must be live, of the named kind and initialised. A failing step
// fails the call and leaves in the stream what was written before it. A 2048 x 2048 picture
// (12583076 bytes) fits a stream. No state is kept between calls.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

// The offset of the pixels, which is also the size of everything before them.
constexpr uint32_t maketiff_pixels_offset = 164;

int32_t maketiff_unit_takeoff();
int32_t maketiff_unit_landing();
int32_t maketiff_unit_is_cruising();

// Grey pictures as for PNG: R = G = B = 255 for a set bit, 0 for a clear one, or the alpha value.
int32_t maketiff_mstream_from_bmp_m(mstream_handle stream, bmp_handle m);
int32_t maketiff_mstream_from_bmp_a(mstream_handle stream, bmp_handle a);
int32_t maketiff_mstream_from_bmp_rgb(mstream_handle stream, bmp_handle rgb);
// The bitmap blended onto the pattern's background; the pattern is required and must be valid.
int32_t maketiff_mstream_from_bmp_rgba(mstream_handle stream, bmp_handle rgba,
                                       const bmp_rgb_pattern* pattern);
