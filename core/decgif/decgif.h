// The GIF decoder: the first image of a GIF87a or GIF89a file in a byte stream becomes a planar
// RGBA bitmap of the logical screen's size. The global and local colour tables and the
// transparency of a graphic control extension are honoured, other extensions skipped, the LZW data
// decoded and interlacing undone. The image is placed at its own position on the screen and
// clipped to it; screen pixels that it does not cover are (0, 0, 0, 0). Animation, the background
// colour and every image after the first are not used. No state is kept between calls.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

// Status codes of decgif_to_rgba.
constexpr int32_t decgif_status_decoded = 0;
constexpr int32_t decgif_status_bad_arguments = 1000;
constexpr int32_t decgif_status_short_header = 2000;
constexpr int32_t decgif_status_bad_signature = 2001;
constexpr int32_t decgif_status_short_table = 2002;  // also: the data ends where a block begins
constexpr int32_t decgif_status_empty_screen = 2003;
constexpr int32_t decgif_status_too_wide = 3000;
constexpr int32_t decgif_status_too_high = 3001;
constexpr int32_t decgif_status_too_large = 3002;
constexpr int32_t decgif_status_bad_block = 4000;
constexpr int32_t decgif_status_no_image_data = 4001;
constexpr int32_t decgif_status_bad_index = 4002;
constexpr int32_t decgif_status_bad_code_size = 4003;  // LZW minimum code size above 11
constexpr int32_t decgif_status_out_of_memory = 5000;  // also: the stream could not be rewound
constexpr int32_t decgif_status_no_image = 6000;       // the trailer came before any image
constexpr int32_t decgif_status_bitmap = 6001;
constexpr int32_t decgif_status_position = 6002;

// The largest LZW minimum code size accepted: with 12 the first free code would lie beyond the
// 4096-entry tables.
constexpr uint32_t decgif_max_code_size = 11;

int32_t decgif_unit_takeoff();
int32_t decgif_unit_landing();
int32_t decgif_unit_is_cruising();

// Decodes the first image of the GIF file that the stream holds from position 0 into the bitmap (a
// live bmp-rgba), which is re-initialised to the screen's size. maximum gives the largest screen
// width and height accepted, each 1..2048. Writes one of the status codes and returns 1 for 0,
// else 0; with a null status it returns 0 and writes nothing. From the size check on, a failure
// leaves the bitmap at the screen's size with undefined content.
//
// A pixel whose index is the transparent one is (0, 0, 0, 0), even when the colour table has fewer
// entries; any other index must lie below the table's entry count (4002). Pixels of the image that
// its data does not reach are (0, 0, 0, 0). The LZW table stops growing at 4096 entries until a
// clear code, and decoding stops once every row that lands on the screen is complete, so the work
// stays bounded by the data's size and the screen's.
int32_t decgif_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status);
