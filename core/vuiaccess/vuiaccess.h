// The model of the access window, where the user types a Kestrin address: its texts in the current
// UI language, the address last confirmed or handed in (code points), the error of the last refused
// confirmation (its label and text), an address suggestion, and whether the window is opened and
// shown. The manager owns the one instance; the getters hand out the model's own objects, which
// the caller never destroys. Main thread only.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuiaccess = uint32_t;

// One model for each manager, and the library allows as many managers as the manager class does
// (1024), each of which creates its own models.
constexpr uint32_t vuiaccess_max_objects = 1024;

constexpr uint32_t vuiaccess_label_title = 300;
constexpr uint32_t vuiaccess_label_text_information = 301;
constexpr uint32_t vuiaccess_label_placeholder = 302;
constexpr uint32_t vuiaccess_label_ok_button = 100;
constexpr uint32_t vuiaccess_label_cancel_button = 101;

int32_t vuiaccess_unit_takeoff();
int32_t vuiaccess_unit_landing();
int32_t vuiaccess_unit_is_cruising();

// 1 for the labels the model accepts as its error: 103, 303..308, 310..335 and 339.
int32_t vuiaccess_is_error_label(uint32_t label);

// A new model with seven empty texts and an empty code-point list; 0 on failure.
vuiaccess vuiaccess_object_create();
// Clears, then frees the texts, the list and the model.
int32_t vuiaccess_object_destroy(vuiaccess access);
int32_t vuiaccess_object_is(vuiaccess handle);
// Every text and the list emptied, error label 0, every flag (initialised included) 0.
int32_t vuiaccess_clear(vuiaccess access);
// With live UI texts that have a current language: clears an initialised model, visible 0, error
// label 0, loads the texts, sets initialised.
int32_t vuiaccess_init(vuiaccess access, kpuit uit);
// Initialised only: labels 300, 301, 302, the error label's text when there is an error, 100 and
// 101 again; when one cannot be read all of them are emptied and it fails.
int32_t vuiaccess_update_language(vuiaccess access);

int32_t vuiaccess_set_visibility(vuiaccess access, int32_t visible);
int32_t vuiaccess_is_visible(vuiaccess access);
int32_t vuiaccess_open(vuiaccess access);
int32_t vuiaccess_close(vuiaccess access);
int32_t vuiaccess_is_opened(vuiaccess access);

// The model's own objects; 0 when not initialised.
ustring vuiaccess_get_title_label(vuiaccess access);
ustring vuiaccess_get_text_information_label(vuiaccess access);
ustring vuiaccess_get_input_address_placeholder(vuiaccess access);
ustring vuiaccess_get_error_information_label(vuiaccess access);
ustring vuiaccess_get_ok_button_label(vuiaccess access);
ustring vuiaccess_get_cancel_button_label(vuiaccess access);
uint32_t vuiaccess_get_input_address_value(vuiaccess access);  // code-point list
ustring vuiaccess_get_address_suggestion(vuiaccess access);
// The current error label, 0 for none (and when not initialised).
uint32_t vuiaccess_get_error_label(vuiaccess access);

// The value becomes a copy of the code-point list; the suggestion a copy of the text.
int32_t vuiaccess_set_input_address_value(vuiaccess access, uint32_t code_points);
int32_t vuiaccess_set_address_suggestion(vuiaccess access, ustring text);
// An accepted label whose text can be read becomes the error (label and text); otherwise 0 and the
// error stays as it was.
int32_t vuiaccess_raise_error(vuiaccess access, uint32_t label);
// Empties the value and the error text; error label 0.
int32_t vuiaccess_reset_input_address_value(vuiaccess access);
