// The JPEG decoder: the bytes of one JPEG file in a byte stream become a planar RGBA bitmap, through
// libjpeg (the libjpg binding). Grey, RGB (and YCbCr) and CMYK (and YCCK) files are read; every
// pixel is opaque. A file whose data ends early decodes: the data source supplies an end-of-image
// marker whenever its bytes run out, and libjpeg fills the missing part. No state is kept between
// calls: decodings on different bitmaps and streams may run on several threads at once.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

// Status codes of decjpg_to_rgba.
constexpr int32_t decjpg_status_decoded = 0;
constexpr int32_t decjpg_status_bad_arguments = 1000;
constexpr int32_t decjpg_status_bad_header = 2000;    // not a JPEG file, or a broken header
constexpr int32_t decjpg_status_empty_image = 2001;   // width or height 0
constexpr int32_t decjpg_status_too_wide = 3000;
constexpr int32_t decjpg_status_too_high = 3001;
constexpr int32_t decjpg_status_too_large = 3002;
constexpr int32_t decjpg_status_bad_data = 4000;      // a scanline or the end could not be read
constexpr int32_t decjpg_status_bad_colour_space = 4001;
constexpr int32_t decjpg_status_out_of_memory = 5000;  // also: no error manager or data source
constexpr int32_t decjpg_status_internal = 6000;      // also: the decompression could not start
constexpr int32_t decjpg_status_bitmap = 6001;
constexpr int32_t decjpg_status_create = 6002;
constexpr int32_t decjpg_status_rewind = 6003;

// A progressive file is decoded in at most this many scans; the next one ends the decoding (6000),
// so that one image cannot keep a worker busy without end.
constexpr int32_t decjpg_max_scans = 1000;

// The processor features that the decoder may use where the processor has them; every path gives
// the same pixels. Scanlines are split into planes in AVX2 vectors (decjpg_cpu_avx2), else in
// SSSE3 vectors (decjpg_cpu_ssse3), else by the portable path. Both allowed by default; tests and
// benchmarks narrow the set to reach the other paths. Returns the former set.
constexpr int32_t decjpg_cpu_ssse3 = 1;
constexpr int32_t decjpg_cpu_avx2 = 2;
int32_t decjpg_use_cpu_extensions(int32_t allowed);

int32_t decjpg_unit_takeoff();
int32_t decjpg_unit_landing();
int32_t decjpg_unit_is_cruising();

// Decodes the JPEG file that the stream holds from position 0 into the bitmap (a live bmp-rgba),
// which is re-initialised to the image's size. maximum gives the largest width and height accepted,
// each 1..2048. Writes one of the status codes and returns 1 for 0, else 0; with a null status it
// returns 0 and writes nothing. From the size check on, a failure leaves the bitmap at the image's
// size with undefined content.
//
// Grey samples give R = G = B; CMYK samples give R = C K / 255, G = M K / 255, B = Y K / 255
// (truncated).
int32_t decjpg_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status);
