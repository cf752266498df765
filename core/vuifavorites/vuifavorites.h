// The favourites list: the sites the user marked, each with the place and size of its window, kept
// in display-text order, the state and texts of its window, and the file "favorites.xml" in the
// output "config" folder that keeps the list across runs.
// Everything here runs on the library's main thread.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using vuifavorites = uint32_t;

// One model per manager.
constexpr uint32_t vuifavorites_max_objects = 1024;
constexpr uint32_t vuifavorites_label_first = 100;
constexpr uint32_t vuifavorites_label_count = 3;

constexpr int32_t vuifavorites_state_not_initialised = 1;
constexpr int32_t vuifavorites_state_closed = 2;
constexpr int32_t vuifavorites_state_hidden = 3;
constexpr int32_t vuifavorites_state_shown = 4;

// User sizes in per mille of the window's maximum scale.
constexpr int32_t vuifavorites_user_size_min = 250;
constexpr int32_t vuifavorites_user_size_max = 1000;

// A site as the list sees it: its address in reference form (the key) and in preferred form (the
// display text), the place of its window {left, top} on a screen (-1 none) and its user size.
struct vuifavorites_site {
  ustring key;
  ustring display_text;
  int32_t left;
  int32_t top;
  int32_t screen_id;
  int32_t user_size;
};

int32_t vuifavorites_unit_takeoff();
int32_t vuifavorites_unit_landing();
int32_t vuifavorites_unit_is_cruising();

vuifavorites vuifavorites_object_create();
int32_t vuifavorites_object_destroy(vuifavorites model);
int32_t vuifavorites_object_is(vuifavorites handle);
int32_t vuifavorites_clear(vuifavorites model);
int32_t vuifavorites_init(vuifavorites model);
int32_t vuifavorites_update_language(vuifavorites model);
int32_t vuifavorites_set_technical_state(vuifavorites model, int32_t state);
int32_t vuifavorites_get_technical_state(vuifavorites model);
int32_t vuifavorites_set_visibility(vuifavorites model, int32_t visible);
int32_t vuifavorites_is_visible(vuifavorites model);
int32_t vuifavorites_is_active(vuifavorites model);
// The label of slot 100..102, 0 for another slot or while not initialised.
ustring vuifavorites_get_label(vuifavorites model, uint32_t slot);
// Reads "favorites.xml"; as vuirecents_data_load (a file that cannot be loaded is moved aside to
// "favorites.xml.unreadable"). A user size read as 0 or missing becomes 1000, one below 250 becomes
// 250 and one above 1000 becomes 1000, so that every loaded favourite can be placed and updated.
int32_t vuifavorites_data_load(vuifavorites model);
// Writes the file when changed, safely as the recents file.
int32_t vuifavorites_data_save(vuifavorites model);
// Appends the site (its key not yet listed, user size not 0) and sorts the list by display text.
int32_t vuifavorites_add_favorite(vuifavorites model, const vuifavorites_site* site);
int32_t vuifavorites_remove_favorite(vuifavorites model, ustring key);
// The record of the site's key takes the site's texts and user size, and its place when the
// site's screen id is not -1; the order is kept. The list is marked changed only when the record
// took something new.
int32_t vuifavorites_update_favorite(vuifavorites model, const vuifavorites_site* site);
int32_t vuifavorites_site_is_favorite(vuifavorites model, ustring key);
// The place, screen and user size of the record with the key.
int32_t vuifavorites_get_pos_size(vuifavorites model, ustring key, int32_t* left, int32_t* top,
                                  int32_t* screen_id, int32_t* user_size);
// Rebuilds the display list (the records' own texts, owned by none) and gives its handle; 0 on
// failure.
uint32_t vuifavorites_get_data(vuifavorites model);
// The number of records, -1 for a bad handle.
int32_t vuifavorites_get_count(vuifavorites model);
int32_t vuifavorites_is_changed(vuifavorites model);
