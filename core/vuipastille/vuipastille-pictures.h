// The pastille's built-in pictures: 12 frames for each of 7 display scales, PNG files written by
// tools/gen_pictures.py into vuipastille-pictures.cpp. Frame 0 is the picture at rest.
#pragma once

#include <cstdint>

struct vuipastille_picture {
  const uint8_t* png;
  uint32_t length;
  int32_t width;
  int32_t height;
};

struct vuipastille_picture_row {
  int32_t scale;  // per mille
  vuipastille_picture frames[12];
};

constexpr uint32_t vuipastille_picture_row_count = 7;

extern const vuipastille_picture_row vuipastille_picture_rows[vuipastille_picture_row_count];
