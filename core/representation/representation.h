// The slide representation builder: composes the rendered layers of one slide, in document order,
// into the slide's 640 x 480 RGBA picture, and builds for every button the rollover pieces that the
// shell shows over that picture while the button is selected, each with its own hit mask. Plain
// layers and the layers of buttons arrive one by one; when the last layer is in, the builder finds
// the content bounds of the picture, crops every piece to them and fixes each button's rollover
// rectangle. representation_fill_xrepresentation then copies the result into an xrepresentation.
// Every function returns 1 for success and 0 for failure.
//
// Life cycle: create, init (layer and button counts), then layers and buttons in document order with
// at most one button open at a time (begin, its layers, end), buttons begun in index order 0, 1, 2...;
// the finishing pass runs when the layers added reach the layer count; then fill one or more
// xrepresentation objects; clear or init again for the next slide.
#pragma once

#include <cstdint>

#include "layer/layer.h"

using representation_handle = uint32_t;

constexpr uint32_t representation_max_objects = 1024;

// The canvas of a slide.
constexpr int32_t representation_width = 640;
constexpr int32_t representation_height = 480;

// Limits of one slide.
constexpr int32_t representation_max_layers = 128;
constexpr int32_t representation_max_buttons = 32;
constexpr int32_t representation_max_layers_per_button = 16;

int32_t representation_unit_takeoff();
int32_t representation_unit_landing();
int32_t representation_unit_is_cruising();

// A builder with its slide picture, or 0 (nothing left behind).
representation_handle representation_object_create();
// Clears the builder, destroys its slide picture and the object.
int32_t representation_object_destroy(representation_handle representation);
int32_t representation_object_is(representation_handle representation);
// Destroys every piece's bitmaps, the button records and the snapshot, zeroes every field and
// empties the slide picture.
int32_t representation_clear(representation_handle representation);

// layers 0..128, buttons 0..32. Clears, makes the slide picture transparent black 640 x 480 and
// gets ready for that many layers (plain and of buttons) and buttons.
int32_t representation_init(representation_handle representation, int32_t layers, int32_t buttons);

// Adds a rendered plain layer. Runs the finishing pass, and gives its result, when it is the last.
int32_t representation_add_layer(representation_handle representation, layer_handle layer);
// The same for a layer whose picture is not read afterwards: when the layer is the first that
// writes every pixel of the slide, a picture of exactly the canvas at (0, 0) gives its pixels to the
// slide picture instead of a copy, and the layer's picture is left empty.
int32_t representation_add_layer_taking(representation_handle representation, layer_handle layer);

// Begins button number `button` (the next in index order, below the button count) with n layers
// (1..16). Refused while another button is open, when the button is not free, or when its layers
// would exceed the layer count.
int32_t representation_begin_button(representation_handle representation, int32_t button, int32_t n);
// Adds a rendered layer inside a button to the open button, which must have room for it.
int32_t representation_add_layer_of_button(representation_handle representation, int32_t button,
                                           layer_handle layer);
// Ends the open button once all its layers are in. Runs the finishing pass, and gives its result,
// when the button's layers were the last.
int32_t representation_end_button(representation_handle representation, int32_t button);

// Refused unless every layer is in and every button ended. Clears the xrepresentation and fills
// it: canvas 640 x 480, a copy of the slide picture, the content bounds and their centre, and per
// button its rollover rectangle and its visible pieces. A failure leaves it cleared.
int32_t representation_fill_xrepresentation(representation_handle representation,
                                            uint32_t xrepresentation);
// The same, except that the xrepresentation takes the pixels of the slide picture and of the
// pieces' pictures instead of copies of them; the builder is then no longer initialised.
int32_t representation_fill_xrepresentation_taking(representation_handle representation,
                                                   uint32_t xrepresentation);
