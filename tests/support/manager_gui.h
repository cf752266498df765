// The run event's screen description that the manager's tests report: one 1920 x 1080 screen at
// scale 1000, raw pictures, the first placement mode, and the strings' encoding and the count of
// virtual desktops that a test asks for.
#pragma once

#include <cstdint>

#include "mankprt/mankprt.h"

inline mankprt_gui_information manager_run_gui(int32_t string_encoding,
                                               int32_t virtual_desktop_count = 1) {
  mankprt_gui_information g{};
  g.event_id = mankprt_event_run;
  g.gui_mode = mankprt_gui_mode_0;
  g.virtual_desktop_count = virtual_desktop_count;
  g.screen_count = 1;
  g.screens[0] = {1920, 1080, 0, 1000};
  g.picture_format = mankprt_bitmap_raw_last;
  g.representation_format = mankprt_bitmap_raw_last;
  g.mask_format = mankprt_mask_0;
  g.string_encoding = string_encoding;
  g.second_mode = mankprt_second_mode_0;
  g.placement_mode_count = 1;
  g.placement_modes[0] = mankprt_placement_first;
  g.default_placement_mode = mankprt_placement_first;
  g.last_value = 1;
  return g;
}
