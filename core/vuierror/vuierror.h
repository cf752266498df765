// The model of the error window: its title and close-button texts in the current UI language, the
// message and the link of the last raise, whether closing the window must shut the player down,
// and whether it is opened and shown. The manager owns the one instance; the getters hand out the
// model's own texts, which the caller never destroys. Main thread only.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuierror = uint32_t;

// One model for each manager, and the library allows as many managers as the manager class does
// (1024), each of which creates its own models.
constexpr uint32_t vuierror_max_objects = 1024;

constexpr uint32_t vuierror_label_title = 500;
constexpr uint32_t vuierror_label_link = 501;
constexpr uint32_t vuierror_label_close_button = 102;

int32_t vuierror_unit_takeoff();
int32_t vuierror_unit_landing();
int32_t vuierror_unit_is_cruising();

// A new model with four empty texts; 0 on failure.
vuierror vuierror_object_create();
// Clears, then frees the texts and the model.
int32_t vuierror_object_destroy(vuierror error);
int32_t vuierror_object_is(vuierror handle);
// The four texts emptied, every flag (initialised included) 0.
int32_t vuierror_clear(vuierror error);
// With live UI texts that have a current language: clears an initialised model, loads the title
// and the close-button texts, sets initialised.
int32_t vuierror_init(vuierror error, kpuit uit);
// Initialised only: labels 500 and 102 again (both emptied and 0 when either fails). The message
// and the link keep the language they were raised in.
int32_t vuierror_update_language(vuierror error);

int32_t vuierror_set_visibility(vuierror error, int32_t visible);
int32_t vuierror_is_visible(vuierror error);
int32_t vuierror_open(vuierror error);
int32_t vuierror_close(vuierror error);
int32_t vuierror_is_opened(vuierror error);

// The model's own texts; 0 when not initialised.
ustring vuierror_get_title_label(vuierror error);
ustring vuierror_get_text_information_label(vuierror error);
ustring vuierror_get_error_link_label(vuierror error);
ustring vuierror_get_close_button_label(vuierror error);

// Copies the text and the link (both live texts) into the model and takes the shutdown flag: the
// last raise wins.
int32_t vuierror_raise_error(vuierror error, ustring text, ustring link, int32_t shutdown_error);
// 1 when initialised and the message is not empty.
int32_t vuierror_error_raised(vuierror error);
int32_t vuierror_is_shutdown_error(vuierror error);
int32_t vuierror_set_shutdown_error(vuierror error, int32_t shutdown_error);
