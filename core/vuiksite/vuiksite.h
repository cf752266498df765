// The model of a site window: where the window stands and how large it is, the address it shows
// and its colours, the site's properties, the rendered slide it shows with its buttons, the
// progress of the slide being fetched, and everything needed to fetch the next slide, reload the
// current one or go back from an error slide. The manager owns 16 site models, one per site slot,
// each with its own fetcher. Every text and object field is owned by the site for its whole life:
// a setter copies into the site's own object, a getter hands out that object, which the caller
// never destroys. The unit also holds the built-in decoration pictures of the site windows and, as
// a second class, the texts of the site's context menu. Main thread only.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "kpuit/kpuit.h"
#include "ustring/ustring.h"

using vuiksite = uint32_t;
using vuiksite_menu = uint32_t;

// Sixteen site models for each manager (the manager class allows 1024), one menu model each.
constexpr uint32_t vuiksite_max_objects = 16 * 1024;
constexpr uint32_t vuiksite_menu_max_objects = 1024;

// Technical states.
constexpr int32_t vuiksite_state_unknown = 100;
constexpr int32_t vuiksite_state_free = 101;
constexpr int32_t vuiksite_state_opening = 102;
constexpr int32_t vuiksite_state_abandoned = 103;
constexpr int32_t vuiksite_state_displayed = 104;
constexpr int32_t vuiksite_state_closing = 105;

// Position modes.
constexpr int32_t vuiksite_position_none = 300;
constexpr int32_t vuiksite_position_default = 301;
constexpr int32_t vuiksite_position_pointer = 302;
constexpr int32_t vuiksite_position_stored = 303;

// Script classes of the address, network types, slide document version and encoding.
constexpr int32_t vuiksite_lc_none = 200;
constexpr int32_t vuiksite_lc_first = 201;
constexpr int32_t vuiksite_lc_last = 210;
constexpr int32_t vuiksite_network_none = 300;
constexpr int32_t vuiksite_network_lookup = 301;
constexpr int32_t vuiksite_network_test = 304;
constexpr int32_t vuiksite_ksdl_version_none = 200;
constexpr int32_t vuiksite_ksdl_version_3_0 = 201;
constexpr int32_t vuiksite_encoding_none = 100;
constexpr int32_t vuiksite_encoding_utf8 = 101;
constexpr int32_t vuiksite_encoding_utf16 = 102;

// Slide file natures and request navigations.
constexpr int32_t vuiksite_nature_none = 400;
constexpr int32_t vuiksite_navigation_none = 0;
constexpr int32_t vuiksite_navigation_open = 1;
constexpr int32_t vuiksite_navigation_redirect = 4;

// The next-slide states.
constexpr int32_t vuiksite_next_none = 0;
constexpr int32_t vuiksite_next_announced = 1;
constexpr int32_t vuiksite_next_counting = 2;

constexpr uint32_t vuiksite_path_count = 8;

struct vuiksite_window_pos {
  int32_t x;
  int32_t y;
};

// The request of one slide document: the name and the fields (a setdata, or 0 for none) are the
// caller's objects on the way in and the site's own on the way out.
struct vuiksite_slide_file {
  ustring name;
  int32_t nature;
  int32_t cache;
  uint32_t fields;
};

// The timed next slide announced by the current slide.
struct vuiksite_next {
  int32_t state;
  int32_t delay;  // milliseconds left
  ustring file_name;
  int32_t nature;
  int32_t cache;
  uint32_t fields;
};

// The source of the current slide for the source viewer. The message is never taken by the site.
struct vuiksite_viewsource {
  ustring content;
  int32_t status;
  ustring message;
  int32_t line;
  int32_t column;
};

// A decoration picture: its code, written by vuiksite_get_resource_image.
struct vuiksite_resource_image {
  int32_t code;
  bmp_handle bitmap;
};

constexpr int32_t vuiksite_resource_image_count = 18;

int32_t vuiksite_unit_takeoff();
int32_t vuiksite_unit_landing();
int32_t vuiksite_unit_is_cruising();

// ---- Site model ---------------------------------------------------------------------------------------

// A new site with the initial values and every owned object (its fetcher included); 0 when a
// creation fails (what was made is destroyed).
vuiksite vuiksite_object_create();
// Clears the site (a failing clear destroys nothing), then destroys its objects and the model.
int32_t vuiksite_object_destroy(vuiksite site);
int32_t vuiksite_object_is(vuiksite handle);
// Every plain field back to its initial value, every owned object emptied (the buttons destroyed);
// the first object that cannot be emptied fails the clear.
int32_t vuiksite_clear(vuiksite site);

// Getters of a handle that is not a live site give: 100 for the technical state; -1 for screen,
// virtual desktop and progression; 300 for position mode and network type; 200 for lc and slide
// document version; 100 for the encoding; 0 (none) for everything else.
int32_t vuiksite_set_visibility(vuiksite site, int32_t visible);
int32_t vuiksite_is_visible(vuiksite site);
// 101 to 105 only.
int32_t vuiksite_set_technical_state(vuiksite site, int32_t state);
int32_t vuiksite_get_technical_state(vuiksite site);
int32_t vuiksite_set_screen_id(vuiksite site, int32_t id);
int32_t vuiksite_get_screen_id(vuiksite site);
int32_t vuiksite_set_virtual_desktop_id(vuiksite site, int32_t id);
int32_t vuiksite_get_virtual_desktop_id(vuiksite site);
int32_t vuiksite_set_user_size(vuiksite site, int32_t size);
int32_t vuiksite_get_user_size(vuiksite site);
// 301 to 303 only.
int32_t vuiksite_set_window_pos_mode(vuiksite site, int32_t mode);
int32_t vuiksite_get_window_pos_mode(vuiksite site);
int32_t vuiksite_set_window_pos(vuiksite site, const vuiksite_window_pos* pos);
int32_t vuiksite_get_window_pos(vuiksite site, vuiksite_window_pos* out);
int32_t vuiksite_set_favorite(vuiksite site, int32_t flag);
int32_t vuiksite_is_favorite(vuiksite site);
int32_t vuiksite_set_adult(vuiksite site, int32_t flag);
int32_t vuiksite_is_adult(vuiksite site);
int32_t vuiksite_set_secure(vuiksite site, int32_t flag);
int32_t vuiksite_is_secure(vuiksite site);
int32_t vuiksite_set_country(vuiksite site, int32_t flag);
int32_t vuiksite_is_country(vuiksite site);
int32_t vuiksite_set_notification(vuiksite site, ustring text);
ustring vuiksite_get_notification(vuiksite site);
int32_t vuiksite_set_description(vuiksite site, ustring text);
ustring vuiksite_get_description(vuiksite site);
// 201 to 210 only.
int32_t vuiksite_set_lc(vuiksite site, int32_t lc);
int32_t vuiksite_get_lc(vuiksite site);
// Copies the address, then writes its network name and site name as entered into the site's two
// texts, which must be empty (as on a free site).
int32_t vuiksite_set_manikap_kestrin_address(vuiksite site, uint32_t address);
uint32_t vuiksite_get_manikap_kestrin_address(vuiksite site);
// Non-empty texts only.
int32_t vuiksite_set_address_ref_form(vuiksite site, ustring text);
ustring vuiksite_get_address_ref_form(vuiksite site);
int32_t vuiksite_set_address_pref_form(vuiksite site, ustring text);
ustring vuiksite_get_pref_form_ka(vuiksite site);
ustring vuiksite_get_pref_form_nn(vuiksite site);
ustring vuiksite_get_pref_form_sn(vuiksite site);
// Background red, green, blue and foreground red, green, blue of the address band.
int32_t vuiksite_set_address_colors(vuiksite site, const uint8_t* background, const uint8_t* foreground);
// The site's three bytes; null for a bad handle.
const uint8_t* vuiksite_get_address_background(vuiksite site);
const uint8_t* vuiksite_get_address_foreground(vuiksite site);
int32_t vuiksite_set_address_picture(vuiksite site, bmp_handle picture);
bmp_handle vuiksite_get_address_picture(vuiksite site);
// 301 to 304 only.
int32_t vuiksite_set_kestrin_network_type(vuiksite site, int32_t type);
int32_t vuiksite_get_kestrin_network_type(vuiksite site);
// -1 to 100 only.
int32_t vuiksite_set_progression(vuiksite site, int32_t progression);
int32_t vuiksite_get_progression(vuiksite site);
// The site's fetcher (a manucsr).
uint32_t vuiksite_get_manucsr_ref(vuiksite site);
// 201 only; 101 or 102 only.
int32_t vuiksite_set_ksdl_version(vuiksite site, int32_t version);
int32_t vuiksite_get_ksdl_version(vuiksite site);
int32_t vuiksite_set_ksdl_encoding(vuiksite site, int32_t encoding);
int32_t vuiksite_get_ksdl_encoding(vuiksite site);
// The count must be 8 or less; it is stored, then all 8 given texts are copied whatever the count
// (a failing copy fails the call, the paths before it copied): callers pass 8 live texts.
int32_t vuiksite_set_ucsr_path(vuiksite site, uint32_t count, const ustring* paths);
// Copies out the count and the site's 8 path texts.
int32_t vuiksite_get_ucsr_path(vuiksite site, uint32_t* count, ustring* paths);
// Non-empty texts only.
int32_t vuiksite_set_network_id(vuiksite site, ustring text);
ustring vuiksite_get_network_id(vuiksite site);
// By the record's state: 1 announces (delay not 0, a live non-empty file name; the fields copied,
// none empties them), 0 cancels, 2 counts down (delay not 0; a stored 1 becomes 2, a stored 0 or
// 2 stays), anything else fails.
int32_t vuiksite_set_next(vuiksite site, const vuiksite_next* next);
int32_t vuiksite_get_next(vuiksite site, vuiksite_next* out);
// The site's buttons become deep copies of the list's xbutton objects (a live blist): the site's
// own buttons are created or destroyed to match the count, then each is copied.
int32_t vuiksite_set_button_list(vuiksite site, uint32_t list);
uint32_t vuiksite_get_button_list(vuiksite site);
// Deep copies of rendered slides (xrepresentation).
int32_t vuiksite_set_lead_representation(vuiksite site, uint32_t representation);
int32_t vuiksite_set_vignette_representation(vuiksite site, uint32_t representation);
// The same, except that the model takes the given representation's contents instead of copying
// them: the given representation is left cleared. For results whose owner is destroyed next.
int32_t vuiksite_set_lead_representation_taking(vuiksite site, uint32_t representation);
int32_t vuiksite_set_vignette_representation_taking(vuiksite site, uint32_t representation);
uint32_t vuiksite_get_vignette_representation(vuiksite site);
// The details picture of an error slide.
int32_t vuiksite_set_lead_representation_error(vuiksite site, uint32_t representation);
// The details picture while both the error-slide and the details-shown flags are set, else the
// lead picture.
uint32_t vuiksite_get_lead_representation(vuiksite site);
int32_t vuiksite_switch_representations_error(vuiksite site);
int32_t vuiksite_set_refresh_representation_error(vuiksite site, int32_t flag);
int32_t vuiksite_get_refresh_representation_error(vuiksite site);
int32_t vuiksite_set_error_slide(vuiksite site, int32_t flag);
int32_t vuiksite_is_error_slide(vuiksite site);
// The content (a live text), status, line and column are taken; the message is not.
int32_t vuiksite_set_viewsource(vuiksite site, const vuiksite_viewsource* source);
int32_t vuiksite_get_viewsource_ref(vuiksite site, vuiksite_viewsource* out);
// 1 to 4 only.
int32_t vuiksite_set_reload_navigation(vuiksite site, int32_t navigation);
int32_t vuiksite_get_reload_navigation(vuiksite site);
// The name must be a live non-empty text and the fields none or a live setdata (none empties the
// site's fields).
int32_t vuiksite_set_reload_ksdl_file_info(vuiksite site, const vuiksite_slide_file* file);
int32_t vuiksite_get_reload_ksdl_file_info(vuiksite site, vuiksite_slide_file* out);
int32_t vuiksite_set_reload_entry(vuiksite site, uint32_t entry);
uint32_t vuiksite_get_reload_entry(vuiksite site);
// A live setdata is copied; none empties the site's set.
int32_t vuiksite_set_reload_session(vuiksite site, uint32_t session);
uint32_t vuiksite_get_reload_session(vuiksite site);
int32_t vuiksite_set_actual_session(vuiksite site, uint32_t session);
uint32_t vuiksite_get_actual_session(vuiksite site);
// The reload slide copied into the go-back slide (the reload session into the go-back session),
// and the reverse. An uninitialised set empties its copy.
int32_t vuiksite_save_reload_to_goback(vuiksite site);
int32_t vuiksite_load_goback_to_reload(vuiksite site);

// ---- Decoration pictures ------------------------------------------------------------------------------

// Picture index 0..17 at a scale of 500, 625, 750, 1000, 1250, 1500 or 2000 per mille, decoded into
// the live bmp-rgba bitmap; its code (101..120) written into out.
int32_t vuiksite_get_resource_image(int32_t index, int32_t scale, bmp_handle bitmap,
                                    vuiksite_resource_image* out);

// ---- Site menu ------------------------------------------------------------------------------------------

constexpr uint32_t vuiksite_menu_text_count = 16;
constexpr int32_t vuiksite_menu_first_slot = 100;
constexpr int32_t vuiksite_menu_last_slot = 115;

// A new menu model: not initialised, count 0, 16 empty texts; 0 on failure.
vuiksite_menu vuiksite_menu_object_create();
int32_t vuiksite_menu_object_destroy(vuiksite_menu menu);
int32_t vuiksite_menu_object_is(vuiksite_menu handle);
// Initialised 0, no UI texts, count 0, the texts emptied.
int32_t vuiksite_menu_clear(vuiksite_menu menu);
// With live UI texts that have a current language: clears an initialised model, keeps the UI texts,
// loads the 16 texts, sets initialised.
int32_t vuiksite_menu_init(vuiksite_menu menu, kpuit uit);
// Initialised only: the texts again in the current language.
int32_t vuiksite_menu_update_language(vuiksite_menu menu);
// The number of texts the last load read (0 to 16).
uint32_t vuiksite_menu_get_label_count(vuiksite_menu menu);
// The model's own text of slot 100..115; 0 for another slot or a model not initialised.
ustring vuiksite_menu_get_label(vuiksite_menu menu, int32_t slot);
