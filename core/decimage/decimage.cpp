// The decoding dispatch: the order of trial from the extension, and the reading of each decoder's
// status as decoded, not mine, too large, out of memory or failed.
#include "decimage/decimage.h"

#include "base/unit-flag.h"
#include "decgif/decgif.h"
#include "decjpg/decjpg.h"
#include "decpng/decpng.h"

namespace {

// Only the three unit functions below use this flag; decoding does not check it.
int32_t unit_up = 0;

using decode_function = int32_t (*)(bmp_handle, mstream_handle, const bmp_size*, int32_t*);

// One signature lets the loop treat the decoders alike, while not_mine stays separate because the
// same code can differ in effect: 4001 passes the data on from JPEG but ends the search from GIF.
struct decoder_entry {
  decode_function decode;
  decimage_format format;
  // The status codes that pass the data on to the next decoder.
  bool (*not_mine)(int32_t status);
};

bool png_not_mine(int32_t s) { return (s >= 2000 && s <= 2010) || (s >= 4000 && s <= 4010); }
bool jpeg_not_mine(int32_t s) { return s == 2000 || s == 2001 || s == 4000 || s == 4001; }
// A short header, bad signature, short table, empty screen or bad block passes the data on. A
// later fault such as 4002, a bad colour index, ends the search as decimage_status_failed.
bool gif_not_mine(int32_t s) { return (s >= 2000 && s <= 2003) || s == 4000; }

constexpr decoder_entry png{decpng_to_rgba, decimage_format_png, png_not_mine};
constexpr decoder_entry jpeg{decjpg_to_rgba, decimage_format_jpeg, jpeg_not_mine};
constexpr decoder_entry gif{decgif_to_rgba, decimage_format_gif, gif_not_mine};

// Each order names all three decoders, so a wrong extension changes only the sequence of tries.
// The loop's bound of 3 must match these lengths, which the pointer order does not carry.
constexpr const decoder_entry* png_first[3] = {&png, &jpeg, &gif};
constexpr const decoder_entry* jpeg_first[3] = {&jpeg, &png, &gif};
constexpr const decoder_entry* gif_first[3] = {&gif, &jpeg, &png};

}  // namespace

int32_t decimage_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t decimage_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t decimage_unit_is_cruising() { return unit_up; }

int32_t decimage_decode_image_from_stream(bmp_handle bitmap, mstream_handle stream,
                                          ustring extension, const bmp_size* maximum,
                                          decimage_format* format, decimage_status* status) {
  // Tested first because every other failure is reported through status.
  if (status == nullptr) return 0;
  if (bitmap == 0 || stream == 0 || format == nullptr || maximum == nullptr ||
      bmp_rgba_object_is(bitmap) == 0 || mstream_get_size(stream) <= 0) {
    *status = decimage_status_bad_arguments;
    return 0;
  }
  *status = decimage_status_working;
  *format = decimage_format_none;

  const ustring work = ustring_object_create();
  if (work == 0) {
    *status = decimage_status_failed;
    return 0;
  }
  if (extension != 0) ustring_lcase(work, extension);
  const decoder_entry* const* order = jpeg_first;
  if (ustring_same_string(work, ".png") != 0) {
    order = png_first;
  } else if (ustring_same_string(work, ".gif") != 0) {
    order = gif_first;
  }
  // Released before the stream is touched, so no later return has to free it.
  ustring_object_destroy(work);
  if (mstream_set_position(stream, 0) == 0) {
    *status = decimage_status_failed;
    return 0;
  }

  for (int k = 0; k < 3; ++k) {
    const decoder_entry& d = *order[k];
    int32_t decoder_status = 0;
    if (d.decode(bitmap, stream, maximum, &decoder_status) != 0) {
      *format = d.format;
      *status = decimage_status_decoded;
      return 1;
    }
    // The status set here is provisional: a later decoder's success or other failure overwrites
    // it.
    if (d.not_mine(decoder_status)) {
      *status = decimage_status_unknown_format;
      continue;
    }
    if (decoder_status >= 3000 && decoder_status <= 3002) {
      *status = decimage_status_too_large;
    } else if (decoder_status == 5000) {
      *status = decimage_status_out_of_memory;
    } else {
      *status = decimage_status_failed;
    }
    return 0;
  }
  // Reached only when all three decoders passed the data on, so status is
  // decimage_status_unknown_format and format still decimage_format_none.
  return 0;
}
