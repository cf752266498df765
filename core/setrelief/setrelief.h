// A relief set: up to four entries, each an offset, a colour, a blur and an opacity, applied in
// place to a picture: the picture is tinted with the colour wherever the picture shifted by the
// offset (and blurred) does not cover it, an inner shadow or an embossed edge. The picture's alpha
// does not change; its transparent pixels end up black. Functions return 1 or 0, without codes.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using setrelief_handle = uint32_t;

constexpr uint32_t setrelief_max_objects = 1024;
constexpr int32_t setrelief_max_entries = 4;

int32_t setrelief_unit_takeoff();
int32_t setrelief_unit_landing();
int32_t setrelief_unit_is_cruising();

// A set without entries, or 0.
setrelief_handle setrelief_object_create();
int32_t setrelief_object_destroy(setrelief_handle set);
int32_t setrelief_object_is(setrelief_handle set);
// No entries, all four zeroed.
int32_t setrelief_clear(setrelief_handle set);
// The target becomes an exact copy of the source (count and all four entries).
int32_t setrelief_full_copy(setrelief_handle target, setrelief_handle source);

// Appends an entry: offset in pixels (any sign), colour, blur levels 0..32 per axis, opacity
// 0..100. Fails for a full set, a value out of range or a missing record.
int32_t setrelief_add_relief(setrelief_handle set, const bmp_position* offset, const bmp_color* color,
                             const bmp_blur_levels* blur, int32_t opacity);

// Applies every entry in order to the live, initialised RGBA picture; each works on the picture as
// the one before left it. Per entry, with D the picture's alpha (box-blurred by the entry's levels
// and grown by their margins mx, my, when any is non-zero) placed at (offset x - mx, offset y - my)
// on a ground of 0, e = (255 - D) opacity / 100 truncated, and each colour channel q of a visible
// pixel becomes round255(colour e + q (255 - e)). A set without entries succeeds without change. A
// failure leaves the picture as the entries done so far left it.
int32_t setrelief_render(setrelief_handle set, bmp_handle picture);
