// The model of the entry window: the form through which a slide asks the user for one value before
// a button leads on. It holds the window's nine label texts in the current UI language, whether the
// window is shown, and, while the form is bound to a site's button (the manager keeps which), the
// title (the site's address), a copy of the button's entry that later receives the submitted value,
// and the file information of the slide the button leads to. The getters hand out the model's own
// objects, which the caller never destroys. A concealed value stays inside the entry object, which
// wipes it when it lets go of it. Main thread only.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuientry = uint32_t;

// One model for each manager (the manager class allows 1024).
constexpr uint32_t vuientry_max_objects = 1024;

// File natures.
constexpr int32_t vuientry_nature_none = 400;
constexpr int32_t vuientry_nature_static = 401;
constexpr int32_t vuientry_nature_dynamic = 402;
constexpr int32_t vuientry_nature_embedded = 403;

// The nine labels, in the order of the update-language command.
constexpr uint32_t vuientry_label_count = 9;
constexpr uint32_t vuientry_labels[vuientry_label_count] = {700, 701, 702, 703, 704,
                                                            101, 705, 706, 707};

// The file information of the bound button: the file name and the data set are objects of the
// caller on the way in and the model's own objects on the way out.
struct vuientry_file_info {
  ustring file_name;
  int32_t nature;
  int32_t cache;
  uint32_t data_set;
};

int32_t vuientry_unit_takeoff();
int32_t vuientry_unit_landing();
int32_t vuientry_unit_is_cruising();

// A new model with its nine label texts, title, entry, file name and data set, all empty; 0 on
// failure (what was made is destroyed).
vuientry vuientry_object_create();
// Clears, then destroys the texts, the entry and the data set, then the model.
int32_t vuientry_object_destroy(vuientry model);
int32_t vuientry_object_is(vuientry handle);
// Initialised, UI texts and visible 0; every text emptied, the entry and the data set cleared,
// nature 400, cache 0. The objects are kept.
int32_t vuientry_clear(vuientry model);
// With live UI texts that have a current language: clears an initialised model, keeps the UI
// texts, loads the nine labels, sets initialised.
int32_t vuientry_init(vuientry model, kpuit uit);
// Initialised only: the nine labels again. A label that cannot be read empties all nine.
int32_t vuientry_update_language(vuientry model);

// While not initialised every operation below fails or gives its default (0).
int32_t vuientry_set_visibility(vuientry model, int32_t visible);
int32_t vuientry_is_visible(vuientry model);

ustring vuientry_get_previous_label(vuientry model);
ustring vuientry_get_next_label(vuientry model);
ustring vuientry_get_reset_label(vuientry model);
ustring vuientry_get_continue_label(vuientry model);
ustring vuientry_get_submit_button_label(vuientry model);
ustring vuientry_get_cancel_button_label(vuientry model);
ustring vuientry_get_notice_mandatory_label(vuientry model);
ustring vuientry_get_notice_optional_label(vuientry model);
ustring vuientry_get_notice_none_label(vuientry model);

// A live, non-empty text copied into the title.
int32_t vuientry_set_title(vuientry model, ustring title);
ustring vuientry_get_title(vuientry model);
// Both give the model's one entry object: writers (binding, submit) use the first, readers (the
// update_entry pop) the second.
uint32_t vuientry_get_entry_read_write(vuientry model);
uint32_t vuientry_get_entry_read_only(vuientry model);
// The file name must be a live, non-empty text and the data set a live setdata: the name copied,
// nature and cache stored as given, the data set copied in full.
int32_t vuientry_set_file_info(vuientry model, const vuientry_file_info* info);
// The model's own file name and data set, the nature and the cache.
int32_t vuientry_get_file_info(vuientry model, vuientry_file_info* out);
// Unbinds the form's content: title and file name emptied, entry and data set cleared, nature 400,
// cache 0.
int32_t vuientry_reset_entry_value(vuientry model);
