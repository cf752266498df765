// The model of the pastille, the player's floating badge: whether it is opened and shown, where the
// shell last placed it, the nine texts of its menu in the current UI language, and its animated
// picture, which loops while a site is being looked up. The manager owns the one instance; the
// getters hand out the model's own objects, which the caller never destroys. Main thread only.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuipastille = uint32_t;

// One model for each manager, and the library allows as many managers as the manager class does.
constexpr uint32_t vuipastille_max_objects = 1024;

// Technical states.
constexpr int32_t vuipastille_state_unset = 1;
constexpr int32_t vuipastille_state_closed = 2;
constexpr int32_t vuipastille_state_hidden = 3;
constexpr int32_t vuipastille_state_shown = 4;

// Position modes.
constexpr int32_t vuipastille_pos_unset = 300;
constexpr int32_t vuipastille_pos_default = 301;
constexpr int32_t vuipastille_pos_pointer = 302;
constexpr int32_t vuipastille_pos_stored = 303;

// The menu texts: labels 600..608, read back by slots 100..108.
constexpr uint32_t vuipastille_label_count = 9;
constexpr uint32_t vuipastille_first_label = 600;
constexpr uint32_t vuipastille_first_slot = 100;

// The animation counter runs in 64ths of a frame over 12 frames; 1152 units a second.
constexpr uint32_t vuipastille_frame_count = 12;
constexpr uint32_t vuipastille_units_per_frame = 64;
constexpr uint32_t vuipastille_cycle_units = 768;
constexpr uint32_t vuipastille_units_per_second = 1152;

// The scale the picture is decoded at by init.
constexpr int32_t vuipastille_initial_scale = 500;

struct vuipastille_pos {
  int32_t x;
  int32_t y;
};

int32_t vuipastille_unit_takeoff();
int32_t vuipastille_unit_landing();
int32_t vuipastille_unit_is_cruising();

// A new model: state 2, counter 0, position mode 0, position 0, 0, screen and desktop -1, an empty
// picture and nine empty texts; 0 on failure (what was made is destroyed).
vuipastille vuipastille_object_create();
// Clears, then frees the picture, the texts and the model.
int32_t vuipastille_object_destroy(vuipastille pastille);
int32_t vuipastille_object_is(vuipastille handle);
// Every field back to its creation value (not initialised), the picture and the texts emptied but
// kept.
int32_t vuipastille_clear(vuipastille pastille);
// With live UI texts that have a current language: clears an initialised model, keeps the UI
// texts, loads the menu texts and decodes frame 0 at scale 500.
int32_t vuipastille_init(vuipastille pastille, kpuit uit);
// Initialised only: loads the nine menu texts again; at the first that cannot be read the texts
// loaded before it are emptied, the label count becomes 0 and it fails.
int32_t vuipastille_update_language(vuipastille pastille);
// Initialised only: moves the animation counter by the elapsed milliseconds (wrapping within the
// cycle, or back to rest with the finish flag) and decodes the frame at that scale when the frame
// changed, is frame 0, or the finish flag is set; *changed tells whether the picture was decoded.
// A scale without pictures or a failed decode fails, the counter keeping its new value.
int32_t vuipastille_update_image(vuipastille pastille, int32_t scale, int32_t elapsed,
                                 int32_t finish, int32_t* changed);
// 1 when initialised and the counter is not at rest.
int32_t vuipastille_is_update_image_in_motion(vuipastille pastille);
// The counter (0 when not initialised), for the manager's checks.
uint32_t vuipastille_get_animation_counter(vuipastille pastille);

int32_t vuipastille_set_visibility(vuipastille pastille, int32_t visible);
int32_t vuipastille_is_visible(vuipastille pastille);
// Accepts 2, 3 or 4 only.
int32_t vuipastille_set_technical_state(vuipastille pastille, int32_t state);
// The state; 1 when not initialised or not live.
int32_t vuipastille_get_technical_state(vuipastille pastille);
// The picture; 0 when not initialised.
bmp_handle vuipastille_get_image(vuipastille pastille);
// Accepts 301, 302 or 303 only.
int32_t vuipastille_set_pos_mode(vuipastille pastille, int32_t mode);
// The mode; 300 when not initialised.
int32_t vuipastille_get_pos_mode(vuipastille pastille);
int32_t vuipastille_set_pos(vuipastille pastille, const vuipastille_pos* pos);
int32_t vuipastille_get_pos(vuipastille pastille, vuipastille_pos* pos);
int32_t vuipastille_set_screen_id(vuipastille pastille, int32_t screen_id);
// -1 when not initialised.
int32_t vuipastille_get_screen_id(vuipastille pastille);
int32_t vuipastille_set_virtual_desktop_id(vuipastille pastille, int32_t desktop_id);
// -1 when not initialised.
int32_t vuipastille_get_virtual_desktop_id(vuipastille pastille);
// The text of a slot 100..108; 0 for another slot or a model not initialised.
ustring vuipastille_get_label(vuipastille pastille, uint32_t slot);
