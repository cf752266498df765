// The built-in emblem of the About window: one PNG file per display scale, written by
// tools/gen_pictures.py into vuiabout-emblem.cpp.
#pragma once

#include <cstdint>

struct vuiabout_emblem_row {
  int32_t scale;  // per mille
  const uint8_t* png;
  uint32_t length;
  int32_t width;
  int32_t height;
};

constexpr uint32_t vuiabout_emblem_row_count = 7;

extern const vuiabout_emblem_row vuiabout_emblem_rows[vuiabout_emblem_row_count];
