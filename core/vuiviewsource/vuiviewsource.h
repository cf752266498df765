// The model of the source viewer: the window's six label texts in the current UI language, whether
// it is shown, and the source it shows: the site's address, the name of the slide's document file,
// the document text, a position (line and column) and a status with its message. The manager owns
// the one instance and remembers which site it shows. The setters copy; the getters hand out the
// model's own texts, which the caller never destroys. Main thread only.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuiviewsource = uint32_t;

// One model for each manager (the manager class allows 1024).
constexpr uint32_t vuiviewsource_max_objects = 1024;

// The six labels, in the order of the update-language command.
constexpr uint32_t vuiviewsource_label_count = 6;
constexpr uint32_t vuiviewsource_labels[vuiviewsource_label_count] = {800, 801, 802, 803, 804, 102};

// Status codes: 100 none, 101 to 106 a status of the shown source.
constexpr int32_t vuiviewsource_status_none = 100;
constexpr int32_t vuiviewsource_status_first = 101;
constexpr int32_t vuiviewsource_status_last = 106;

int32_t vuiviewsource_unit_takeoff();
int32_t vuiviewsource_unit_landing();
int32_t vuiviewsource_unit_is_cruising();

// A new model with its ten texts, all empty, status 100, line and column 0; 0 on failure (what was
// made is destroyed).
vuiviewsource vuiviewsource_object_create();
// Clears, then destroys the ten texts and the model.
int32_t vuiviewsource_object_destroy(vuiviewsource model);
int32_t vuiviewsource_object_is(vuiviewsource handle);
// Every field back to its creation value (initialised 0), every text emptied and kept.
int32_t vuiviewsource_clear(vuiviewsource model);
// With live UI texts that have a current language: clears an initialised model, keeps the UI
// texts, visible 0, loads the six labels, sets initialised.
int32_t vuiviewsource_init(vuiviewsource model, kpuit uit);
// Initialised only: the six labels again. A label that cannot be read empties all six.
int32_t vuiviewsource_update_language(vuiviewsource model);

// While not initialised every operation below fails or gives its default (0, or -1 for the line,
// the column and the status).
int32_t vuiviewsource_set_visibility(vuiviewsource model, int32_t visible);
int32_t vuiviewsource_is_visible(vuiviewsource model);

ustring vuiviewsource_get_title_label(vuiviewsource model);
ustring vuiviewsource_get_kestrin_address_label(vuiviewsource model);
ustring vuiviewsource_get_source_filename_label(vuiviewsource model);
ustring vuiviewsource_get_line_label(vuiviewsource model);
ustring vuiviewsource_get_column_label(vuiviewsource model);
ustring vuiviewsource_get_close_button_label(vuiviewsource model);

// Each copies a live text into the model, or gives the model's own text.
int32_t vuiviewsource_set_kestrin_address_value(vuiviewsource model, ustring text);
ustring vuiviewsource_get_kestrin_address_value(vuiviewsource model);
int32_t vuiviewsource_set_source_filename_value(vuiviewsource model, ustring text);
ustring vuiviewsource_get_source_filename_value(vuiviewsource model);
int32_t vuiviewsource_set_source_content(vuiviewsource model, ustring text);
ustring vuiviewsource_get_source_content(vuiviewsource model);
int32_t vuiviewsource_set_status_message(vuiviewsource model, ustring text);
ustring vuiviewsource_get_status_message(vuiviewsource model);

// Both values stored as given.
int32_t vuiviewsource_set_line_col_values(vuiviewsource model, int32_t line, int32_t column);
int32_t vuiviewsource_get_line_value(vuiviewsource model);
int32_t vuiviewsource_get_column_value(vuiviewsource model);
// Accepts 101 to 106 only.
int32_t vuiviewsource_set_status_code(vuiviewsource model, int32_t code);
int32_t vuiviewsource_get_status_code(vuiviewsource model);
