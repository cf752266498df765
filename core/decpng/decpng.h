// The PNG decoder: the bytes of one PNG file in a byte stream become a planar RGBA bitmap with
// straight alpha. Every chunk's CRC-32 is checked and the chunk order enforced; the image data is
// inflated a block of rows at a time, unfiltered, de-interlaced (Adam7) and converted from every
// colour type and bit depth to 8-bit RGBA. A gAMA chunk's gamma is applied for a display gamma of
// 2.2, a tRNS chunk's transparency is applied, and every pixel of alpha 0 is (0, 0, 0, 0). Other
// ancillary chunks are skipped. No state is kept between calls: calls on different bitmaps and
// streams may run on several threads at once.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

// Status codes of decpng_to_rgba.
constexpr int32_t decpng_status_decoded = 100;
constexpr int32_t decpng_status_bad_arguments = 1000;
// 2000..2010: not a PNG file (signature, first chunk, IHDR fields).
constexpr int32_t decpng_status_bad_signature = 2000;
constexpr int32_t decpng_status_first_chunk_not_ihdr = 2001;
constexpr int32_t decpng_status_header_short = 2002;
constexpr int32_t decpng_status_ihdr_length = 2003;
constexpr int32_t decpng_status_ihdr_crc = 2004;
constexpr int32_t decpng_status_bad_bit_depth = 2005;
constexpr int32_t decpng_status_bad_colour_type = 2006;
constexpr int32_t decpng_status_bad_filter_method = 2007;
constexpr int32_t decpng_status_bad_compression_method = 2008;
constexpr int32_t decpng_status_bad_interlace_method = 2009;
constexpr int32_t decpng_status_empty_image = 2010;
// 3000..3002: larger than the caller's maximum (width, height, both).
constexpr int32_t decpng_status_too_wide = 3000;
constexpr int32_t decpng_status_too_high = 3001;
constexpr int32_t decpng_status_too_large = 3002;
// 4000..4010: broken data after the header.
constexpr int32_t decpng_status_chunk_crc = 4000;
constexpr int32_t decpng_status_chunk_short = 4001;
constexpr int32_t decpng_status_chunk_order = 4002;
constexpr int32_t decpng_status_chunk_repeated = 4003;
constexpr int32_t decpng_status_chunk_length = 4004;
constexpr int32_t decpng_status_chunk_not_allowed = 4005;
constexpr int32_t decpng_status_palette = 4006;
constexpr int32_t decpng_status_image_data = 4007;
constexpr int32_t decpng_status_transparency_value = 4008;
constexpr int32_t decpng_status_no_image_data = 4009;
constexpr int32_t decpng_status_no_end = 4010;
constexpr int32_t decpng_status_out_of_memory = 5000;
// 6000..6004: internal failures.
constexpr int32_t decpng_status_internal = 6000;
constexpr int32_t decpng_status_rewind = 6001;
constexpr int32_t decpng_status_append = 6002;
constexpr int32_t decpng_status_bitmap = 6003;
constexpr int32_t decpng_status_inflater = 6004;

// The processor features that the decoder may use where the processor has them; every path gives
// the same pixels. decpng_cpu_sse41: the row filters, the narrowing of 16-bit samples and the
// spreading of samples into planes in SSSE3 and SSE4.1 vectors; decpng_cpu_avx2: with it, the
// spreading of RGB and RGBA in AVX2 vectors. Both allowed by default; tests and benchmarks narrow
// the set to reach the other paths. Returns the former set.
constexpr int32_t decpng_cpu_sse41 = 1;
constexpr int32_t decpng_cpu_avx2 = 2;
int32_t decpng_use_cpu_extensions(int32_t allowed);

int32_t decpng_unit_takeoff();
int32_t decpng_unit_landing();
int32_t decpng_unit_is_cruising();

// Decodes the PNG file that the stream holds from position 0 into the bitmap (a live bmp-rgba),
// which is re-initialised to the image's size. maximum gives the largest width and height accepted,
// each 1..2048. Writes one of the status codes and returns 1 for 100, else 0; with a null status it
// returns 0 and writes nothing. From the size check on, a failure leaves the bitmap at the image's
// size with undefined content. The stream is left after the last chunk read.
//
// Chunk lengths are checked against the bytes left in the stream before anything is allocated for
// them (4001), and the image data must keep the inflater moving (4007), so that no input makes the
// decoder allocate beyond what its bytes justify, or loop.
int32_t decpng_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status);
