// Image decoding dispatch: the bytes of one image file become a planar RGBA bitmap, whatever its
// format. The PNG, JPEG and GIF decoders are tried one after another, in an order chosen from the
// file name's extension, until one decodes the data or fails for a reason other than a format it
// does not recognise. No state is kept between calls.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "ustring/ustring.h"

// Which decoder succeeded.
using decimage_format = uint32_t;
constexpr decimage_format decimage_format_none = 200;
constexpr decimage_format decimage_format_jpeg = 201;
constexpr decimage_format decimage_format_gif = 202;
constexpr decimage_format decimage_format_png = 203;

using decimage_status = int32_t;
constexpr decimage_status decimage_status_decoded = 0;
constexpr decimage_status decimage_status_working = 100;  // never left on return
constexpr decimage_status decimage_status_bad_arguments = 101;
constexpr decimage_status decimage_status_too_large = 103;
constexpr decimage_status decimage_status_unknown_format = 104;
constexpr decimage_status decimage_status_out_of_memory = 105;
constexpr decimage_status decimage_status_failed = 106;

int32_t decimage_unit_takeoff();
int32_t decimage_unit_landing();
int32_t decimage_unit_is_cruising();

// Decodes the image file that the stream holds (its size at least 1 byte) into the bitmap (a live
// bmp-rgba). extension is the file name's extension with its dot (".png"), or 0 when unknown; it is
// compared in ASCII lower case: ".png" tries PNG, JPEG, GIF; ".jpg" and ".jpeg" JPEG, PNG, GIF;
// ".gif" GIF, JPEG, PNG; anything else JPEG, PNG, GIF. maximum holds the largest width and height
// accepted (each 1..2048; each decoder checks them). Returns 1 with status 0 and the decoder's
// format, else 0 with format 200 and status:
//   101 a missing bitmap, stream, maximum or format, a bitmap that is not a live bmp-rgba, or an
//       empty stream;
//   103 the image is larger than the maximum (the remaining decoders are not tried);
//   104 every decoder said the data is not in its format;
//   105 a decoder ran out of memory;
//   106 any other failure.
// With a null status it returns 0 and writes nothing. After a failure the bitmap's size and content
// are unspecified; the stream's position after the call is unspecified.
int32_t decimage_decode_image_from_stream(bmp_handle bitmap, mstream_handle stream,
                                          ustring extension, const bmp_size* maximum,
                                          decimage_format* format, decimage_status* status);
