// PNG writing: a bitmap of any kind becomes a complete PNG file in a byte stream: the signature, an
// IHDR chunk for 8-bit truecolour (colour type 2) or truecolour with alpha (colour type 6), one
// IDAT chunk holding the zlib stream of the unfiltered rows at the best compression, and IEND.
//
// Every writer empties the stream first; on success the stream holds exactly the file and stands at
// its end. The bitmap must be live, of the named kind and initialised. A failing step fails the
// call and leaves in the stream what was written before it. A stream holds at most 16777216 bytes,
// and so does the raw row data before compression (H + 4 W H bytes with alpha, H + 3 W H without):
// a 2048 x 2048 picture can be written without alpha but not with it. No state is kept between
// calls; calls on different streams and bitmaps may run on several threads at once.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

int32_t makepng_unit_takeoff();
int32_t makepng_unit_landing();
int32_t makepng_unit_is_cruising();

// Grey pictures: R = G = B = 255 for a set bit and 0 for a clear one (mask), or the alpha value
// (alpha bitmap); then the colours of an RGB bitmap. A zero alpha flag writes colour type 2; a
// non-zero one colour type 6 with every alpha 255.
int32_t makepng_mstream_from_bmp_m(mstream_handle stream, bmp_handle m, int32_t alpha_flag);
int32_t makepng_mstream_from_bmp_a(mstream_handle stream, bmp_handle a, int32_t alpha_flag);
int32_t makepng_mstream_from_bmp_rgb(mstream_handle stream, bmp_handle rgb, int32_t alpha_flag);

// A null pattern writes colour type 6 with the bitmap's own alpha (the flag is ignored). With a
// pattern the bitmap is blended onto the pattern's background (an invalid pattern fails), and
// written as colour type 2 when the opaque flag is non-zero, else as colour type 6 with every alpha
// 255.
int32_t makepng_mstream_from_bmp_rgba(mstream_handle stream, bmp_handle rgba,
                                      const bmp_rgb_pattern* pattern, int32_t opaque);
