// A shadow set: up to four entries, each an offset, a colour, a blur and an opacity. A shadow does
// not change the picture: for each entry it gives an alpha bitmap (the picture's alpha, blurred and
// scaled by the opacity) and a colour, which the caller places behind the picture at the picture's
// top-left plus the offset, less the blur margins. Functions return 1 or 0, without codes.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using setshadow_handle = uint32_t;

constexpr uint32_t setshadow_max_objects = 1024;
constexpr int32_t setshadow_max_entries = 4;

int32_t setshadow_unit_takeoff();
int32_t setshadow_unit_landing();
int32_t setshadow_unit_is_cruising();

// A set without entries, or 0.
setshadow_handle setshadow_object_create();
int32_t setshadow_object_destroy(setshadow_handle set);
int32_t setshadow_object_is(setshadow_handle set);
// No entries, all four zeroed.
int32_t setshadow_clear(setshadow_handle set);
// The target becomes an exact copy of the source (count and all four entries).
int32_t setshadow_full_copy(setshadow_handle target, setshadow_handle source);

// Appends an entry: offset in pixels (any sign), colour, blur levels 0..32 per axis, opacity
// 0..100. Fails for a full set, a value out of range or a missing record.
int32_t setshadow_add_shadow(setshadow_handle set, const bmp_position* offset, const bmp_color* color,
                             const bmp_blur_levels* blur, int32_t opacity);

// The number of entries, or -1 for a bad handle.
int32_t setshadow_get_count(setshadow_handle set);

// Shadow number index (0 .. count - 1) of the live, initialised RGBA picture: the alpha bitmap is
// re-initialised to the picture's size grown by the blur margins and receives the picture's alpha,
// box-blurred when a level is non-zero, times the opacity / 100 truncated. The entry's colour and
// offset are written out; the margins only when the entry blurs (callers preset them to 0). Fails
// for an index out of range, a dead handle or a missing output.
int32_t setshadow_render(setshadow_handle set, bmp_handle picture, int32_t index, bmp_handle alpha,
                         bmp_color* out_color, bmp_position* out_offset, int32_t* out_margin_x,
                         int32_t* out_margin_y);
