// Every allocation of a whole slide build, from init to the filled xrepresentation, failed in turn:
// the builder reports the failure and, once destroyed, has given every heap block back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "representation/representation.h"
#include "setshadow/setshadow.h"
#include "support/allocation_failure.h"
#include "support/rgba_pictures.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// Builds one six-layer slide with a button and hands it to the allocation failure runner as a set
// of lambdas. The lambdas capture nothing, so the layers, pictures, shadow set and output record
// pass between them through the file-level state, while the builder handle arrives as an argument.
// The inputs must be created before the build step indexes them, and the clean-up step empties
// that state again.
class RepresentationAllocationFailure : public UnitsUpTo<unit_index_representation> {};

struct slide_inputs {
  std::vector<layer_handle> layers;
  rgba_pictures* pictures = nullptr;
  uint32_t shadows = 0;
  uint32_t out = 0;
};

slide_inputs current;

// Needs the current pictures to exist already. The handle is also appended to the current layers,
// so the order of calls fixes the index by which the build step finds each layer.
layer_handle make_layer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t combine, int32_t visible,
                        uint32_t shadows = 0) {
  const layer_handle l = layer_object_create();
  const layer_data d{visible != 0 ? 1 : 0, x, y, 1, layer_flip_none, 0, 0, 0, 0, 0, 0, 100,
                     shadows, combine, visible, 127};
  layer_init(l, current.pictures->fill(w, h, {200, 100, 50, 255}), &d);
  layer_render(l);
  current.layers.push_back(l);
  return l;
}

TEST_F(RepresentationAllocationFailure, WholeSlide) {
  const allocation_failure_case build{
      "slide",
      [] {
        current.pictures = new rgba_pictures();
        current.shadows = setshadow_object_create();
        const bmp_position offset{4, 4};
        const bmp_color c{1, 2, 3};
        const bmp_blur_levels blur{0, 0};
        setshadow_add_shadow(current.shadows, &offset, &c, &blur, 50);
        make_layer(100, 100, 200, 100, layer_combine_add, 0, current.shadows);
        make_layer(120, 120, 60, 40, layer_combine_clip, layer_visible_not_selected);
        make_layer(120, 120, 60, 40, layer_combine_clip, layer_visible_selected);
        make_layer(130, 130, 10, 10, layer_combine_cutout, layer_visible_always);
        make_layer(150, 110, 40, 40, layer_combine_add, layer_visible_always, current.shadows);
        // Covers x 160..199, y 110..149 and so overlaps the button's layer at (150, 110) in x
        // 160..189. Being added after the button ends, it also makes the builder cut the reactive
        // areas of earlier pieces.
        make_layer(160, 110, 40, 40, layer_combine_add, 0);
        current.out = xrepresentation_object_create();
        return representation_object_create();
      },
      [](uint32_t builder) {
        const auto& l = current.layers;
        // The counts must match the calls: one plain layer, four in the button and one plain layer
        // make 6, as filling is refused while layers are missing. The chain stops at the first
        // refusal, possibly with the button still open.
        return representation_init(builder, 6, 1) == 1 && representation_add_layer(builder, l[0]) == 1 &&
               representation_begin_button(builder, 0, 4) == 1 &&
               representation_add_layer_of_button(builder, 0, l[1]) == 1 &&
               representation_add_layer_of_button(builder, 0, l[2]) == 1 &&
               representation_add_layer_of_button(builder, 0, l[3]) == 1 &&
               representation_add_layer_of_button(builder, 0, l[4]) == 1 &&
               representation_end_button(builder, 0) == 1 && representation_add_layer(builder, l[5]) == 1 &&
               representation_fill_xrepresentation(builder, current.out) == 1;
      },
      [](uint32_t) { return std::string(); },
      [](uint32_t builder) {
        representation_object_destroy(builder);
        xrepresentation_object_destroy(current.out);
        for (const layer_handle l : current.layers) layer_object_destroy(l);
        current.layers.clear();
        setshadow_object_destroy(current.shadows);
        delete current.pictures;
        // Drops the deleted pictures' pointer and the destroyed handles, so that a later set-up
        // starts from empty state.
        current = slide_inputs{};
      }};
  EXPECT_GT(run_allocation_failure_case(build), 10u);
}

}  // namespace
