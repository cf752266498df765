// The built-in decoration pictures of the site windows: for each of the seven display scales, the
// 18 pictures as 8-bit RGBA PNG files with their codes. Written by tools/gen_pictures.py.
#pragma once

#include <cstdint>

constexpr uint32_t vuiksite_picture_row_count = 7;
constexpr uint32_t vuiksite_picture_count = 18;

struct vuiksite_picture {
  int32_t code;
  const uint8_t* png;
  uint32_t length;
  int32_t width;
  int32_t height;
};

struct vuiksite_picture_row {
  int32_t scale;
  vuiksite_picture pictures[vuiksite_picture_count];
};

extern const vuiksite_picture_row vuiksite_picture_rows[vuiksite_picture_row_count];
