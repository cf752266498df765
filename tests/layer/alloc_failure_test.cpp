// Failed allocations in init, render and the copy into an xlayer: init leaves the layer not
// initialised, render leaves it initialised and not rendered, the copy leaves the xlayer cleared,
// and every heap block comes back.
#include <gtest/gtest.h>

#include <string>

#include "layer/layer.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "support/allocation_failure.h"
#include "xlayer/xlayer.h"

namespace {

// The fixture adds nothing to its base; it gives these tests a suite name of their own.
class LayerAllocationFailure : public UnitsUpTo<unit_index_layer> {};

// What make builds beside the layer: a source picture and one set of each kind.
struct inputs {
  // The four objects belong to the caller of make_inputs, who must hand them back through
  // destroy_inputs; the struct has no destructor to do it.
  bmp_handle source;
  setfilter_handle filter;
  setrelief_handle relief;
  setshadow_handle shadow;
};

inputs make_inputs() {
  inputs in{bmp_rgba_object_create(), setfilter_object_create(), setrelief_object_create(),
            setshadow_object_create()};
  const bmp_size size{24, 16};
  const bmp_color colour{200, 100, 50};
  bmp_rgba_init(in.source, &size, 1, &colour, 220);
  setfilter_add_hue(in.filter, 40);
  const bmp_position offset{2, 1};
  const bmp_blur_levels blur{1, 2};
  setrelief_add_relief(in.relief, &offset, &colour, &blur, 70);
  setshadow_add_shadow(in.shadow, &offset, &colour, &blur, 70);
  // With a second shadow, an allocation can also fail when one shadow has been handled and another
  // is still to come.
  setshadow_add_shadow(in.shadow, &offset, &colour, &blur, 30);
  return in;
}

void destroy_inputs(const inputs& in) {
  bmp_rgba_object_destroy(in.source);
  setfilter_object_destroy(in.filter);
  setrelief_object_destroy(in.relief);
  setshadow_object_destroy(in.shadow);
}

// Angle, both blurs and sharpness are nonzero and opacity is below 100, so init and render have
// work to do for each effect.
layer_data data_of(const inputs& in) {
  return layer_data{0, 10, 20, 5, layer_flip_xydir, in.filter, in.relief, 25, 2, 1, 3, 80, in.shadow, layer_combine_add, 0, 60};
}

// The callbacks below capture nothing and receive one handle, so the inputs reach them through
// this variable. Each make step overwrites it, so the destroy step has to run before the next
// make, or the former handles are lost.
inputs current;

std::string layer_state(uint32_t layer) {
  return "initialised " + std::to_string(layer_is_initialized(layer)) + " rendered " +
         std::to_string(layer_was_rendered(layer)) + " shadows " + std::to_string(layer_get_shadow_count(layer));
}

TEST_F(LayerAllocationFailure, InitRenderAndFill) {
  const allocation_failure_case init{
      "init",
      [] {
        current = make_inputs();
        return layer_object_create();
      },
      [](uint32_t layer) {
        const layer_data d = data_of(current);
        return layer_init(layer, current.source, &d) == 1;
      },
      layer_state,
      [](uint32_t layer) {
        layer_object_destroy(layer);
        destroy_inputs(current);
      },
      "initialised 0 rendered 0 shadows -1"};
  EXPECT_GT(run_allocation_failure_case(init), 0u);

  const allocation_failure_case render{
      "render",
      [] {
        // Init belongs to the make step here, so the operation under test is the render alone.
        current = make_inputs();
        const layer_handle layer = layer_object_create();
        const layer_data d = data_of(current);
        layer_init(layer, current.source, &d);
        return layer;
      },
      [](uint32_t layer) { return layer_render(layer) == 1; },
      layer_state,
      [](uint32_t layer) {
        layer_object_destroy(layer);
        destroy_inputs(current);
      }};
  EXPECT_GT(run_allocation_failure_case(render), 0u);

  // The handle passed to these callbacks is the xlayer's. The layer that feeds it needs a place of
  // its own, and static storage lets the lambdas use it without a capture.
  static layer_handle rendered_layer = 0;
  const allocation_failure_case fill{
      "fill xlayer",
      [] {
        current = make_inputs();
        rendered_layer = layer_object_create();
        const layer_data d = data_of(current);
        layer_init(rendered_layer, current.source, &d);
        // layer_fill_xlayer refuses a layer that was not rendered, so the render has to come
        // first.
        layer_render(rendered_layer);
        return xlayer_object_create();
      },
      [](uint32_t xlayer) { return layer_fill_xlayer(rendered_layer, xlayer) == 1; },
      [](uint32_t xlayer) {
        // Zeroed, so the width reads 0 if the call writes nothing. A cleared xlayer counts 0
        // shadows, where a layer that was not rendered counts -1.
        xlayer_raw_data raw{};
        xlayer_get_raw_data(xlayer, &raw);
        return "width " + std::to_string(raw.width) + " shadows " + std::to_string(xlayer_get_shadow_count(xlayer));
      },
      [](uint32_t xlayer) {
        xlayer_object_destroy(xlayer);
        layer_object_destroy(rendered_layer);
        destroy_inputs(current);
      },
      "width 0 shadows 0"};
  EXPECT_GT(run_allocation_failure_case(fill), 0u);
}

}  // namespace
