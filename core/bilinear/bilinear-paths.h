// The portable path of bilinear scaling on its own, for tests that compare it with the vector path
// on the same pictures.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

// bilinear_resize_rgba mixing every pixel by the portable rule, whatever the processor has.
int32_t bilinear_resize_rgba_portable(bmp_handle target, bmp_handle source, const bmp_size* new_size,
                                      uint32_t direction);
