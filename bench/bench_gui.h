// The run event's screen description the benchmarks report: one 1920 x 1080 screen at scale 1000,
// raw pictures, UTF-16LE strings and the first placement mode.
#pragma once

#include "mankprt/mankprt.h"

inline mankprt_gui_information bench_run_gui() {
  mankprt_gui_information gui{};
  gui.event_id = mankprt_event_run;
  gui.gui_mode = mankprt_gui_mode_0;
  gui.virtual_desktop_count = 1;
  gui.screen_count = 1;
  gui.screens[0] = {1920, 1080, 0, 1000};
  gui.picture_format = mankprt_bitmap_raw_last;
  gui.representation_format = mankprt_bitmap_raw_last;
  gui.mask_format = mankprt_mask_0;
  gui.string_encoding = mankprt_encoding_utf16le;
  gui.second_mode = mankprt_second_mode_0;
  gui.placement_mode_count = 1;
  gui.placement_modes[0] = mankprt_placement_first;
  gui.default_placement_mode = mankprt_placement_first;
  gui.last_value = 1;
  return gui;
}
