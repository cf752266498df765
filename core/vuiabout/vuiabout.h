// The model of the About window: whether it is opened and shown, its three texts (title,
// information, close button) in the current UI language and the emblem at the current display
// scale. The manager owns the one instance; the getters hand out the model's own objects, which the
// caller never destroys. Main thread only.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "kpuit/kpuit.h"
#include "ustring/ustring.h"
#include "vuiabout/vuiabout-emblem.h"

using vuiabout = uint32_t;

// One model for each manager, and the library allows as many managers as the manager class does
// (1024), each of which creates its own models.
constexpr uint32_t vuiabout_max_objects = 1024;

// Labels of the three texts.
constexpr uint32_t vuiabout_label_title = 200;
constexpr uint32_t vuiabout_label_information = 201;
constexpr uint32_t vuiabout_label_close_button = 102;

// The scale the emblem is decoded at by init.
constexpr int32_t vuiabout_initial_scale = 500;

int32_t vuiabout_unit_takeoff();
int32_t vuiabout_unit_landing();
int32_t vuiabout_unit_is_cruising();

// A new model with three empty texts and an empty bitmap, every flag 0; 0 on failure.
vuiabout vuiabout_object_create();
// Clears (a failing clear fails the destroy), then frees the texts, the bitmap and the model.
int32_t vuiabout_object_destroy(vuiabout about);
int32_t vuiabout_object_is(vuiabout handle);
// Every flag 0, no UI texts, the texts and the emblem emptied (their handles kept).
int32_t vuiabout_clear(vuiabout about);
// With live UI texts that have a current language: clears an initialised model, keeps the UI
// texts, loads the three texts and decodes the emblem at scale 500.
int32_t vuiabout_init(vuiabout about, kpuit uit);
// Initialised only: loads labels 200, 201 and 102 again; when one cannot be read all three are
// emptied and it fails.
int32_t vuiabout_update_language(vuiabout about);
// Initialised only: decodes the emblem of that scale; a scale without a picture, or a picture that
// does not decode, fails and leaves the emblem as it was.
int32_t vuiabout_update_image(vuiabout about, int32_t scale);

int32_t vuiabout_set_visibility(vuiabout about, int32_t visible);
int32_t vuiabout_is_visible(vuiabout about);
int32_t vuiabout_open(vuiabout about);
int32_t vuiabout_close(vuiabout about);
int32_t vuiabout_is_opened(vuiabout about);

// The model's own objects; 0 when not initialised.
ustring vuiabout_get_title_label(vuiabout about);
ustring vuiabout_get_text_information_label(vuiabout about);
ustring vuiabout_get_close_button_label(vuiabout about);
bmp_handle vuiabout_get_image_information(vuiabout about);

// The emblem row of a scale, or null.
const vuiabout_emblem_row* vuiabout_emblem_row_of(int32_t scale);
