/*
 * Holds the full state of each site window in one record per handle, and gives the rest of the
 * program checked setters and getters for it. Setters copy what they are given into objects the
 * record owns, and getters for objects hand out the record's own handles. Two tables of member
 * pointers drive the creation, clearing and destruction of those objects, so the three stay in
 * step. The slide to reload and the slide to go back to are kept as two parallel groups of fields
 * that can be copied onto each other. The end of the code decodes the built-in pictures and starts
 * and stops the site class together with the menu class.
 */
#include "vuiksite/vuiksite.h"

#include "blist/blist.h"
#include "decpng/decpng.h"
#include "entry/entry.h"
#include "manikap/manikap.h"
#include "manucsr/manucsr.h"
#include "rootclass/rootclass.h"
#include "mstream/mstream.h"
#include "setdata/setdata.h"
#include "vuiksite/vuiksite-pictures.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// Groups the same four values that the record keeps separately for its next, reload and go-back
// slides: a name, two plain numbers and a set handle.
struct file_fields {
  ustring name;
  int32_t nature;
  int32_t cache;
  uint32_t fields;  // setdata
};

// Plain values come first and are reset by initial_values; owned handles follow and are made once,
// then emptied but not replaced until the site is destroyed. A new owned handle must also be
// entered in one of the two tables below, or it is never created, cleared or freed. A new plain
// field needs a line in initial_values.
struct site_record {
  int32_t visible;
  int32_t error_slide;
  int32_t technical_state;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t position_mode;
  vuiksite_window_pos position;
  int32_t user_size;
  int32_t favorite;
  int32_t adult;
  int32_t secure;
  int32_t country;
  int32_t lc;
  uint8_t background[3];
  uint8_t foreground[3];
  int32_t network_type;
  int32_t progression;
  int32_t ksdl_version;
  int32_t ksdl_encoding;
  uint32_t path_count;
  int32_t next_state;
  int32_t next_delay;
  int32_t next_nature;
  int32_t next_cache;
  int32_t details_shown;
  int32_t refresh_details;
  int32_t source_status;
  int32_t source_line;
  int32_t source_column;
  int32_t reload_navigation;
  int32_t reload_nature;
  int32_t reload_cache;
  int32_t goback_navigation;
  int32_t goback_nature;
  int32_t goback_cache;
  // Owned objects, in the order the clear empties them.
  ustring notification;
  ustring description;
  uint32_t address;  // manikap Kestrin address
  ustring reference_form;
  ustring preferred_form;
  ustring network_name;
  ustring site_name;
  bmp_handle picture;
  uint32_t fetcher;  // manucsr
  ustring paths[vuiksite_path_count];
  ustring network_id;
  ustring next_file_name;
  uint32_t next_fields;
  uint32_t buttons;  // blist of xbutton
  uint32_t lead;
  uint32_t vignette;
  uint32_t details;
  ustring source_content;
  ustring source_message;
  ustring reload_file_name;
  uint32_t reload_fields;
  uint32_t reload_entry;
  uint32_t reload_session;
  uint32_t actual_session;
  ustring goback_file_name;
  uint32_t goback_fields;
  uint32_t goback_entry;
  uint32_t goback_session;
};

constinit rootclass_class_unit<site_record> own_class;

site_record* record_of(vuiksite site) { return own_class.find(site); }

enum class object_kind { text, address, bitmap, fetcher, set, blist, representation, entry };

// Names one owned handle of the record and the kind that selects its create, empty and destroy
// calls. The member pointer is to a uint32_t, so it fits only handle types that are that same
// type.
struct owned_object {
  uint32_t site_record::*field;
  object_kind kind;
};

// Every owned object but the eight paths, in the order of clearing (the paths follow the fetcher).
constexpr owned_object owned_before_paths[] = {
    {&site_record::notification, object_kind::text},
    {&site_record::description, object_kind::text},
    {&site_record::address, object_kind::address},
    {&site_record::reference_form, object_kind::text},
    {&site_record::preferred_form, object_kind::text},
    {&site_record::network_name, object_kind::text},
    {&site_record::site_name, object_kind::text},
    {&site_record::picture, object_kind::bitmap},
    {&site_record::fetcher, object_kind::fetcher},
};
// The paths are an array and so cannot be entries of these tables, which is why the tables are
// split around them and each walk has three loops.
constexpr owned_object owned_after_paths[] = {
    {&site_record::network_id, object_kind::text},
    {&site_record::next_file_name, object_kind::text},
    {&site_record::next_fields, object_kind::set},
    {&site_record::buttons, object_kind::blist},
    {&site_record::lead, object_kind::representation},
    {&site_record::vignette, object_kind::representation},
    {&site_record::details, object_kind::representation},
    {&site_record::source_content, object_kind::text},
    {&site_record::source_message, object_kind::text},
    {&site_record::reload_file_name, object_kind::text},
    {&site_record::reload_fields, object_kind::set},
    {&site_record::reload_entry, object_kind::entry},
    {&site_record::reload_session, object_kind::set},
    {&site_record::actual_session, object_kind::set},
    {&site_record::goback_file_name, object_kind::text},
    {&site_record::goback_fields, object_kind::set},
    {&site_record::goback_entry, object_kind::entry},
    {&site_record::goback_session, object_kind::set},
};

// This switch and the two below must all know every kind. A kind missing here gives 0, which
// vuiksite_object_create takes as a failed creation.
uint32_t create_object(object_kind kind) {
  switch (kind) {
    case object_kind::text: return ustring_object_create();
    case object_kind::address: return manikap_kestrin_address_object_create();
    case object_kind::bitmap: return bmp_rgba_object_create();
    case object_kind::fetcher: return manucsr_object_create();
    case object_kind::set: return setdata_object_create();
    case object_kind::blist: return blist_object_create();
    case object_kind::representation: return xrepresentation_object_create();
    case object_kind::entry: return entry_object_create();
  }
  return 0;
}

// Handle 0 is passed over because a site whose creation stopped halfway has zeros in the fields
// that were never filled.
void destroy_object(object_kind kind, uint32_t handle) {
  if (handle == 0) return;
  switch (kind) {
    case object_kind::text: ustring_object_destroy(handle); break;
    case object_kind::address: manikap_kestrin_address_object_destroy(handle); break;
    case object_kind::bitmap: bmp_rgba_object_destroy(handle); break;
    case object_kind::fetcher: manucsr_object_destroy(handle); break;
    case object_kind::set: setdata_object_destroy(handle); break;
    case object_kind::blist: blist_object_destroy(handle); break;
    case object_kind::representation: xrepresentation_object_destroy(handle); break;
    case object_kind::entry: entry_object_destroy(handle); break;
  }
}

// Destroys every button the list holds, then empties it.
int32_t empty_buttons(uint32_t list) {
  const int32_t count = blist_get_count(list);
  if (count < 0) return 0;
  // Going from the end keeps the indexes of the remaining buttons valid while entries are deleted.
  // The list stores bare handles, so each button must be destroyed by hand before its entry goes.
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint32_t button = blist_get_item(list, static_cast<uint32_t>(i));
    if (button != 0) xbutton_object_destroy(button);
    if (blist_delete(list, static_cast<uint32_t>(i)) == 0) return 0;
  }
  return 1;
}

// Empties an object but keeps its handle, so handles that the getters gave out earlier still name
// the same objects after a clear. For the button list the buttons themselves are destroyed, so
// handles of single buttons do not survive.
int32_t empty_object(object_kind kind, uint32_t handle) {
  switch (kind) {
    case object_kind::text: return ustring_clear(handle);
    case object_kind::address: return manikap_kestrin_address_clear(handle);
    case object_kind::bitmap: return bmp_rgba_clear(handle);
    case object_kind::fetcher: return manucsr_clear(handle);
    case object_kind::set: return setdata_clear(handle);
    case object_kind::blist: return empty_buttons(handle);
    case object_kind::representation: return xrepresentation_clear(handle);
    case object_kind::entry: return entry_clear(handle);
  }
  return 0;
}

// Passed to own_class.destroy as the last step for a record. It accepts a record that is only
// partly filled, since zero handles are skipped.
void release(site_record* r) {
  for (const owned_object& o : owned_before_paths) destroy_object(o.kind, r->*o.field);
  for (ustring path : r->paths) destroy_object(object_kind::text, path);
  for (const owned_object& o : owned_after_paths) {
    // Destroying the list does not destroy the buttons its entries name, so they go first. The
    // test for 0 covers a site whose creation failed before the list was made.
    if (o.kind == object_kind::blist && r->buttons != 0) empty_buttons(r->buttons);
    destroy_object(o.kind, r->*o.field);
  }
  *r = {};
}

// Sets plain values only and never an owned handle, so it is fit both for a new record and for
// clearing a used one. Several fields start at a value other than 0, such as -1 for the screen,
// the virtual desktop and the progression, so zeroed memory would not do instead.
void initial_values(site_record* r) {
  r->visible = 0;
  r->error_slide = 0;
  r->technical_state = vuiksite_state_free;
  r->screen_id = -1;
  r->virtual_desktop_id = -1;
  r->position_mode = vuiksite_position_none;
  r->position = {0, 0};
  r->user_size = 0;
  r->favorite = 0;
  r->adult = 0;
  r->secure = 0;
  r->country = 0;
  r->lc = vuiksite_lc_none;
  for (int i = 0; i < 3; ++i) r->background[i] = r->foreground[i] = 0;
  r->network_type = vuiksite_network_none;
  r->progression = -1;
  r->ksdl_version = vuiksite_ksdl_version_none;
  r->ksdl_encoding = vuiksite_encoding_none;
  r->path_count = 0;
  r->next_state = vuiksite_next_none;
  r->next_delay = 0;
  r->next_nature = vuiksite_nature_none;
  r->next_cache = 0;
  r->details_shown = 0;
  r->refresh_details = 0;
  r->source_status = 0;
  r->source_line = 0;
  r->source_column = 0;
  r->reload_navigation = vuiksite_navigation_none;
  r->reload_nature = vuiksite_nature_none;
  r->reload_cache = 0;
  r->goback_navigation = vuiksite_navigation_none;
  r->goback_nature = vuiksite_nature_none;
  r->goback_cache = 0;
}

// A set copied in: a live set is copied in full, none (0) empties the target.
int32_t copy_set(uint32_t target, uint32_t source) {
  if (source == 0) return setdata_clear(target);
  if (setdata_object_is(source) == 0) return 0;
  return setdata_full_copy(target, source);
}

// A set carried between the reload and the go-back slides: an initialised set is copied, any
// other empties the target.
int32_t carry_set(uint32_t target, uint32_t source) {
  if (setdata_is_initialized(source) == 0) return setdata_clear(target);
  return setdata_full_copy(target, source);
}

// The liveness test comes first, so the emptiness test runs only on a live text.
bool live_text(ustring text) { return ustring_object_is(text) != 0 && ustring_is_empty(text) == 0; }

// The base of the plain setters: it finds the record, stores the value through the member pointer
// and gives 1, or gives 0 for a bad handle. No check of the value is made here.
template <typename Value>
int32_t set_field(vuiksite site, Value site_record::*field, Value value) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  r->*field = value;
  return 1;
}

// For a bad handle the caller's own "none" value is returned. Value is deduced from both the
// member and that argument, so the two types must match exactly, which is why callers write forms
// such as uint32_t{0}.
template <typename Value>
Value get_field(vuiksite site, Value site_record::*field, Value none) {
  const site_record* r = record_of(site);
  return r != nullptr ? r->*field : none;
}

// Both ends are allowed. A value outside them gives 0 and the field keeps its old value: it is
// refused, not clamped, so a progression of 101 leaves the earlier figure standing.
int32_t set_in_range(vuiksite site, int32_t site_record::*field, int32_t value, int32_t low,
                     int32_t high) {
  if (value < low || value > high) return 0;
  return set_field(site, field, value);
}

// Any value other than 0 is stored as 1, so 5 reads back as 1 and getters can be compared with 1.
int32_t set_flag(vuiksite site, int32_t site_record::*field, int32_t flag) {
  return set_field(site, field, flag != 0 ? 1 : 0);
}

// Copies the text, so the caller keeps and destroys its own. With non_empty set, an empty text is
// refused and the old one stays; without it, an empty text is the way to blank the field.
int32_t copy_text(vuiksite site, ustring site_record::*field, ustring text, bool non_empty) {
  site_record* r = record_of(site);
  if (r == nullptr || ustring_object_is(text) == 0 || (non_empty && ustring_is_empty(text) != 0)) {
    return 0;
  }
  return ustring_full_copy(r->*field, text);
}

// With taking set the content is moved out of the source instead of being copied, so the caller
// must not count on the source's content afterwards. In both cases the site's own handle stays the
// same and the caller still owns the source handle.
int32_t copy_representation(vuiksite site, uint32_t site_record::*field, uint32_t source,
                            bool taking = false) {
  site_record* r = record_of(site);
  if (r == nullptr || xrepresentation_object_is(source) == 0) return 0;
  return taking ? xrepresentation_move(r->*field, source) : xrepresentation_full_copy(r->*field, source);
}

int32_t set_session(vuiksite site, uint32_t site_record::*field, uint32_t session) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  return copy_set(r->*field, session);
}

}  // namespace

// ---- Object --------------------------------------------------------------------------------------------

vuiksite vuiksite_object_create() {
  const vuiksite site = own_class.create();
  if (site == 0) return 0;
  site_record* r = record_of(site);
  initial_values(r);
  bool made = true;
  // Once one creation fails, made turns false and every later field is set to 0 instead of being
  // created. The record is thus fully defined when release walks over it.
  for (const owned_object& o : owned_before_paths) {
    r->*o.field = made ? create_object(o.kind) : 0;
    made = made && r->*o.field != 0;
  }
  // Taken by reference because the new handle must be stored in the record. The loops that only
  // empty or destroy the paths work on copies of the handles.
  for (ustring& path : r->paths) {
    path = made ? ustring_object_create() : 0;
    made = made && path != 0;
  }
  for (const owned_object& o : owned_after_paths) {
    r->*o.field = made ? create_object(o.kind) : 0;
    made = made && r->*o.field != 0;
  }
  if (!made) {
    // Goes straight to the class and not through vuiksite_object_destroy, whose clear would be run
    // on the zero handles of the unfinished record.
    own_class.destroy(site, release);
    return 0;
  }
  return site;
}

int32_t vuiksite_object_destroy(vuiksite site) {
  // The clear also serves as the handle check. If any owned object cannot be emptied, the call
  // gives 0 and the site stays in existence with its handle still in use.
  if (vuiksite_clear(site) == 0) return 0;
  return own_class.destroy(site, release);
}

int32_t vuiksite_object_is(vuiksite handle) { return own_class.is(handle); }

// Brings a site back to the state it has right after creation while keeping its handle and its
// objects. The plain values are reset first, then the objects in table order; the first one that
// fails ends the call with 0, leaving those after it unemptied.
int32_t vuiksite_clear(vuiksite site) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  initial_values(r);
  for (const owned_object& o : owned_before_paths) {
    if (empty_object(o.kind, r->*o.field) == 0) return 0;
  }
  for (ustring path : r->paths) {
    if (ustring_clear(path) == 0) return 0;
  }
  for (const owned_object& o : owned_after_paths) {
    if (empty_object(o.kind, r->*o.field) == 0) return 0;
  }
  return 1;
}

// ---- Plain fields ------------------------------------------------------------------------------------

int32_t vuiksite_set_visibility(vuiksite site, int32_t visible) {
  return set_flag(site, &site_record::visible, visible);
}
int32_t vuiksite_is_visible(vuiksite site) { return get_field(site, &site_record::visible, 0); }

int32_t vuiksite_set_technical_state(vuiksite site, int32_t state) {
  return set_in_range(site, &site_record::technical_state, state, vuiksite_state_free,
                      vuiksite_state_closing);
}
int32_t vuiksite_get_technical_state(vuiksite site) {
  return get_field(site, &site_record::technical_state, vuiksite_state_unknown);
}

// Any id is taken, negative ones too. Since -1 is also what the getter gives for a bad handle,
// that answer alone does not tell a site without a screen from a site that does not exist.
int32_t vuiksite_set_screen_id(vuiksite site, int32_t id) {
  return set_field(site, &site_record::screen_id, id);
}
int32_t vuiksite_get_screen_id(vuiksite site) { return get_field(site, &site_record::screen_id, -1); }

int32_t vuiksite_set_virtual_desktop_id(vuiksite site, int32_t id) {
  return set_field(site, &site_record::virtual_desktop_id, id);
}
int32_t vuiksite_get_virtual_desktop_id(vuiksite site) {
  return get_field(site, &site_record::virtual_desktop_id, -1);
}

int32_t vuiksite_set_user_size(vuiksite site, int32_t size) {
  return set_field(site, &site_record::user_size, size);
}
int32_t vuiksite_get_user_size(vuiksite site) { return get_field(site, &site_record::user_size, 0); }

int32_t vuiksite_set_window_pos_mode(vuiksite site, int32_t mode) {
  return set_in_range(site, &site_record::position_mode, mode, vuiksite_position_default,
                      vuiksite_position_stored);
}
int32_t vuiksite_get_window_pos_mode(vuiksite site) {
  return get_field(site, &site_record::position_mode, vuiksite_position_none);
}

// The struct is copied into the record, so the caller's may be a temporary. Neither coordinate is
// checked, and the position mode is a separate field that this does not touch.
int32_t vuiksite_set_window_pos(vuiksite site, const vuiksite_window_pos* pos) {
  if (pos == nullptr) return 0;
  return set_field(site, &site_record::position, *pos);
}
int32_t vuiksite_get_window_pos(vuiksite site, vuiksite_window_pos* out) {
  const site_record* r = record_of(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = r->position;
  return 1;
}

int32_t vuiksite_set_favorite(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::favorite, flag);
}
int32_t vuiksite_is_favorite(vuiksite site) { return get_field(site, &site_record::favorite, 0); }
int32_t vuiksite_set_adult(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::adult, flag);
}
int32_t vuiksite_is_adult(vuiksite site) { return get_field(site, &site_record::adult, 0); }
int32_t vuiksite_set_secure(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::secure, flag);
}
int32_t vuiksite_is_secure(vuiksite site) { return get_field(site, &site_record::secure, 0); }
int32_t vuiksite_set_country(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::country, flag);
}
int32_t vuiksite_is_country(vuiksite site) { return get_field(site, &site_record::country, 0); }

int32_t vuiksite_set_notification(vuiksite site, ustring text) {
  return copy_text(site, &site_record::notification, text, false);
}
ustring vuiksite_get_notification(vuiksite site) {
  return get_field(site, &site_record::notification, ustring{0});
}
int32_t vuiksite_set_description(vuiksite site, ustring text) {
  return copy_text(site, &site_record::description, text, false);
}
ustring vuiksite_get_description(vuiksite site) {
  return get_field(site, &site_record::description, ustring{0});
}

int32_t vuiksite_set_lc(vuiksite site, int32_t lc) {
  return set_in_range(site, &site_record::lc, lc, vuiksite_lc_first, vuiksite_lc_last);
}
int32_t vuiksite_get_lc(vuiksite site) { return get_field(site, &site_record::lc, vuiksite_lc_none); }

// ---- Address -------------------------------------------------------------------------------------------

int32_t vuiksite_set_manikap_kestrin_address(vuiksite site, uint32_t address) {
  site_record* r = record_of(site);
  if (r == nullptr || manikap_kestrin_address_object_is(address) == 0) return 0;
  if (manikap_kestrin_address_full_copy(r->address, address) == 0) return 0;
  if (ustring_is_empty(r->network_name) == 0 || ustring_is_empty(r->site_name) == 0) return 0;
  if (manikap_get_network_name(r->network_name, r->address) == 0) return 0;
  return manikap_get_site_name(r->site_name, r->address);
}
uint32_t vuiksite_get_manikap_kestrin_address(vuiksite site) {
  return get_field(site, &site_record::address, uint32_t{0});
}

int32_t vuiksite_set_address_ref_form(vuiksite site, ustring text) {
  return copy_text(site, &site_record::reference_form, text, true);
}
ustring vuiksite_get_address_ref_form(vuiksite site) {
  return get_field(site, &site_record::reference_form, ustring{0});
}
int32_t vuiksite_set_address_pref_form(vuiksite site, ustring text) {
  return copy_text(site, &site_record::preferred_form, text, true);
}
ustring vuiksite_get_pref_form_ka(vuiksite site) {
  return get_field(site, &site_record::preferred_form, ustring{0});
}
ustring vuiksite_get_pref_form_nn(vuiksite site) {
  return get_field(site, &site_record::network_name, ustring{0});
}
ustring vuiksite_get_pref_form_sn(vuiksite site) {
  return get_field(site, &site_record::site_name, ustring{0});
}

// Each colour is read as three bytes, so both pointers must lead to at least three. Both are
// required: there is no way to set only one of the two.
int32_t vuiksite_set_address_colors(vuiksite site, const uint8_t* background,
                                    const uint8_t* foreground) {
  site_record* r = record_of(site);
  if (r == nullptr || background == nullptr || foreground == nullptr) return 0;
  for (int i = 0; i < 3; ++i) {
    r->background[i] = background[i];
    r->foreground[i] = foreground[i];
  }
  return 1;
}
// The pointer leads into the live record, so a later colour change or a clear shows through it. It
// must not be used after the site is destroyed.
const uint8_t* vuiksite_get_address_background(vuiksite site) {
  const site_record* r = record_of(site);
  return r != nullptr ? r->background : nullptr;
}
const uint8_t* vuiksite_get_address_foreground(vuiksite site) {
  const site_record* r = record_of(site);
  return r != nullptr ? r->foreground : nullptr;
}

// The picture is copied into the site's own bitmap, so the caller still owns the one it passed.
int32_t vuiksite_set_address_picture(vuiksite site, bmp_handle picture) {
  site_record* r = record_of(site);
  if (r == nullptr || bmp_rgba_object_is(picture) == 0) return 0;
  return bmp_rgba_full_copy(r->picture, picture);
}
bmp_handle vuiksite_get_address_picture(vuiksite site) {
  return get_field(site, &site_record::picture, bmp_handle{0});
}

int32_t vuiksite_set_kestrin_network_type(vuiksite site, int32_t type) {
  return set_in_range(site, &site_record::network_type, type, vuiksite_network_lookup,
                      vuiksite_network_test);
}
int32_t vuiksite_get_kestrin_network_type(vuiksite site) {
  return get_field(site, &site_record::network_type, vuiksite_network_none);
}

// The range is 0 to 100, with -1 for no progression to show, which is also the value after a
// clear.
int32_t vuiksite_set_progression(vuiksite site, int32_t progression) {
  return set_in_range(site, &site_record::progression, progression, -1, 100);
}
int32_t vuiksite_get_progression(vuiksite site) {
  return get_field(site, &site_record::progression, -1);
}

// Hands out the site's own fetcher for the caller to work with directly; there is no setter for
// it. It lives as long as the site and is emptied by each clear, so the caller must not destroy
// it.
uint32_t vuiksite_get_manucsr_ref(vuiksite site) {
  return get_field(site, &site_record::fetcher, uint32_t{0});
}

// The low and the high end are the same constant, so exactly one version is accepted. Supporting a
// further one means widening this range.
int32_t vuiksite_set_ksdl_version(vuiksite site, int32_t version) {
  return set_in_range(site, &site_record::ksdl_version, version, vuiksite_ksdl_version_3_0,
                      vuiksite_ksdl_version_3_0);
}
int32_t vuiksite_get_ksdl_version(vuiksite site) {
  return get_field(site, &site_record::ksdl_version, vuiksite_ksdl_version_none);
}
int32_t vuiksite_set_ksdl_encoding(vuiksite site, int32_t encoding) {
  return set_in_range(site, &site_record::ksdl_encoding, encoding, vuiksite_encoding_utf8,
                      vuiksite_encoding_utf16);
}
int32_t vuiksite_get_ksdl_encoding(vuiksite site) {
  return get_field(site, &site_record::ksdl_encoding, vuiksite_encoding_none);
}

// All vuiksite_path_count entries of the array must be live texts, even when count is smaller,
// because the loop copies every slot. With a count of 3 the remaining slots are still read, so
// callers pass empty texts there and not zeros.
int32_t vuiksite_set_ucsr_path(vuiksite site, uint32_t count, const ustring* paths) {
  site_record* r = record_of(site);
  if (r == nullptr || paths == nullptr || count > vuiksite_path_count) return 0;
  r->path_count = count;
  for (uint32_t i = 0; i < vuiksite_path_count; ++i) {
    if (ustring_object_is(paths[i]) == 0 || ustring_full_copy(r->paths[i], paths[i]) == 0) return 0;
  }
  return 1;
}
// The array must have room for vuiksite_path_count handles, whatever the count turns out to be.
// The handles are the site's own and follow later changes.
int32_t vuiksite_get_ucsr_path(vuiksite site, uint32_t* count, ustring* paths) {
  const site_record* r = record_of(site);
  if (r == nullptr || count == nullptr || paths == nullptr) return 0;
  *count = r->path_count;
  for (uint32_t i = 0; i < vuiksite_path_count; ++i) paths[i] = r->paths[i];
  return 1;
}

int32_t vuiksite_set_network_id(vuiksite site, ustring text) {
  return copy_text(site, &site_record::network_id, text, true);
}
ustring vuiksite_get_network_id(vuiksite site) {
  return get_field(site, &site_record::network_id, ustring{0});
}

// ---- Next slide, buttons, representations ------------------------------------------------------------

int32_t vuiksite_set_next(vuiksite site, const vuiksite_next* next) {
  site_record* r = record_of(site);
  if (r == nullptr || next == nullptr) return 0;
  switch (next->state) {
    case vuiksite_next_announced:
      // The delay, the name and the set are checked before the first field is written, so a
      // refused announcement leaves the earlier next slide as it was. A set of 0 is allowed and
      // means that the slide has no fields.
      if (next->delay == 0 || !live_text(next->file_name)) return 0;
      if (next->fields != 0 && setdata_object_is(next->fields) == 0) return 0;
      r->next_state = vuiksite_next_announced;
      r->next_delay = next->delay;
      r->next_nature = next->nature;
      r->next_cache = next->cache;
      if (ustring_full_copy(r->next_file_name, next->file_name) == 0) return 0;
      return copy_set(r->next_fields, next->fields);
    case vuiksite_next_none:
      r->next_state = vuiksite_next_none;
      r->next_delay = 0;
      r->next_nature = vuiksite_nature_none;
      r->next_cache = 0;
      if (ustring_clear(r->next_file_name) == 0) return 0;
      return setdata_clear(r->next_fields);
    case vuiksite_next_counting:
      if (next->delay == 0) return 0;
      // Announced with a delay of 10 and then given counting with 9, the slide is in the counting
      // state with 9 left, and its name, nature, cache and fields are kept. Later calls only lower
      // the number; a state other than announced is not altered.
      if (r->next_state == vuiksite_next_announced) r->next_state = vuiksite_next_counting;
      r->next_delay = next->delay;
      return 1;
    default:
      return 0;
  }
}

int32_t vuiksite_get_next(vuiksite site, vuiksite_next* out) {
  const site_record* r = record_of(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->next_state, r->next_delay, r->next_file_name, r->next_nature, r->next_cache,
          r->next_fields};
  return 1;
}

// Makes the site's list as long as the given one and then copies button by button, so the site
// never shares a button with the caller. Buttons that exist on both sides are reused: their
// handles stay the same and only their content changes.
int32_t vuiksite_set_button_list(vuiksite site, uint32_t list) {
  site_record* r = record_of(site);
  if (r == nullptr || blist_object_is(list) == 0) return 0;
  const int32_t held = blist_get_count(r->buttons);
  const int32_t given = blist_get_count(list);
  if (held < 0 || given < 0) return 0;
  if (held < given) {
    // With 2 held and 5 given, this creates the buttons 2, 3 and 4. If one fails, those already
    // added by this call are removed again, so the site is back to its 2 buttons with their
    // content untouched.
    for (int32_t i = held; i < given; ++i) {
      const uint32_t button = xbutton_object_create();
      if (button == 0 || blist_add(r->buttons, button) < 0) {
        if (button != 0) xbutton_object_destroy(button);
        // Take back what this call appended, from the last one.
        for (int32_t j = blist_get_count(r->buttons) - 1; j >= held; --j) {
          xbutton_object_destroy(blist_get_item(r->buttons, static_cast<uint32_t>(j)));
          blist_delete(r->buttons, static_cast<uint32_t>(j));
        }
        return 0;
      }
    }
  } else {
    // With 5 held and 2 given, the buttons 4, 3 and 2 are destroyed, last first, so that the lower
    // indexes keep their meaning.
    for (int32_t i = held - 1; i >= given; --i) {
      xbutton_object_destroy(blist_get_item(r->buttons, static_cast<uint32_t>(i)));
      if (blist_delete(r->buttons, static_cast<uint32_t>(i)) == 0) return 0;
    }
  }
  // By now both lists have the same length, so index i names a button on each side. A given entry
  // that is not a live button ends the call with 0.
  for (int32_t i = 0; i < given; ++i) {
    const uint32_t source = blist_get_item(list, static_cast<uint32_t>(i));
    if (xbutton_object_is(source) == 0) return 0;
    if (xbutton_full_copy(blist_get_item(r->buttons, static_cast<uint32_t>(i)), source) == 0) {
      return 0;
    }
  }
  return 1;
}

uint32_t vuiksite_get_button_list(vuiksite site) {
  return get_field(site, &site_record::buttons, uint32_t{0});
}

int32_t vuiksite_set_lead_representation(vuiksite site, uint32_t representation) {
  return copy_representation(site, &site_record::lead, representation);
}
int32_t vuiksite_set_vignette_representation(vuiksite site, uint32_t representation) {
  return copy_representation(site, &site_record::vignette, representation);
}
int32_t vuiksite_set_lead_representation_taking(vuiksite site, uint32_t representation) {
  return copy_representation(site, &site_record::lead, representation, true);
}
int32_t vuiksite_set_vignette_representation_taking(vuiksite site, uint32_t representation) {
  return copy_representation(site, &site_record::vignette, representation, true);
}
uint32_t vuiksite_get_vignette_representation(vuiksite site) {
  return get_field(site, &site_record::vignette, uint32_t{0});
}
// Fills the details representation, which vuiksite_get_lead_representation shows in place of the
// lead one only under the two conditions tested there.
int32_t vuiksite_set_lead_representation_error(vuiksite site, uint32_t representation) {
  return copy_representation(site, &site_record::details, representation);
}
uint32_t vuiksite_get_lead_representation(vuiksite site) {
  const site_record* r = record_of(site);
  if (r == nullptr) return 0;
  // Both flags are needed: the slide must be an error slide and the details must be switched on.
  // If the details flag is left on when a normal slide follows, the lead is still shown, because
  // error_slide is then 0.
  return r->error_slide != 0 && r->details_shown != 0 ? r->details : r->lead;
}
// Flips between the lead and the details of an error slide: 0 becomes 1 and 1 becomes 0. The flag
// is flipped on a normal slide too, though it has no visible effect there.
int32_t vuiksite_switch_representations_error(vuiksite site) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  r->details_shown = r->details_shown != 0 ? 0 : 1;
  return 1;
}
int32_t vuiksite_set_refresh_representation_error(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::refresh_details, flag);
}
int32_t vuiksite_get_refresh_representation_error(vuiksite site) {
  return get_field(site, &site_record::refresh_details, 0);
}
int32_t vuiksite_set_error_slide(vuiksite site, int32_t flag) {
  return set_flag(site, &site_record::error_slide, flag);
}
int32_t vuiksite_is_error_slide(vuiksite site) { return get_field(site, &site_record::error_slide, 0); }

// ---- Source, reload and go-back slides ------------------------------------------------------------------

int32_t vuiksite_set_viewsource(vuiksite site, const vuiksite_viewsource* source) {
  site_record* r = record_of(site);
  if (r == nullptr || source == nullptr || ustring_object_is(source->content) == 0) return 0;
  // The content is copied first, so when that fails the status, line and column still belong to
  // the content that is kept.
  if (ustring_full_copy(r->source_content, source->content) == 0) return 0;
  r->source_status = source->status;
  r->source_line = source->line;
  r->source_column = source->column;
  return 1;
}

int32_t vuiksite_get_viewsource_ref(vuiksite site, vuiksite_viewsource* out) {
  const site_record* r = record_of(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->source_content, r->source_status, r->source_message, r->source_line, r->source_column};
  return 1;
}

int32_t vuiksite_set_reload_navigation(vuiksite site, int32_t navigation) {
  return set_in_range(site, &site_record::reload_navigation, navigation, vuiksite_navigation_open,
                      vuiksite_navigation_redirect);
}
int32_t vuiksite_get_reload_navigation(vuiksite site) {
  return get_field(site, &site_record::reload_navigation, vuiksite_navigation_none);
}

// Checks the name and the set before it changes anything. The name is then copied ahead of the
// nature and cache, so a failed copy does not pair new numbers with the old name.
int32_t vuiksite_set_reload_ksdl_file_info(vuiksite site, const vuiksite_slide_file* file) {
  site_record* r = record_of(site);
  if (r == nullptr || file == nullptr || !live_text(file->name)) return 0;
  if (file->fields != 0 && setdata_object_is(file->fields) == 0) return 0;
  if (ustring_full_copy(r->reload_file_name, file->name) == 0) return 0;
  r->reload_nature = file->nature;
  r->reload_cache = file->cache;
  return copy_set(r->reload_fields, file->fields);
}

// The name and the fields given out are the site's own handles, not copies, so the caller reads
// them and does not destroy them.
int32_t vuiksite_get_reload_ksdl_file_info(vuiksite site, vuiksite_slide_file* out) {
  const site_record* r = record_of(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->reload_file_name, r->reload_nature, r->reload_cache, r->reload_fields};
  return 1;
}

int32_t vuiksite_set_reload_entry(vuiksite site, uint32_t entry) {
  site_record* r = record_of(site);
  if (r == nullptr || entry_object_is(entry) == 0) return 0;
  return entry_full_copy(r->reload_entry, entry);
}
uint32_t vuiksite_get_reload_entry(vuiksite site) {
  return get_field(site, &site_record::reload_entry, uint32_t{0});
}

// A session of 0 is accepted and empties the stored one. The reload session and the actual session
// are separate sets, and setting one leaves the other alone.
int32_t vuiksite_set_reload_session(vuiksite site, uint32_t session) {
  return set_session(site, &site_record::reload_session, session);
}
uint32_t vuiksite_get_reload_session(vuiksite site) {
  return get_field(site, &site_record::reload_session, uint32_t{0});
}
int32_t vuiksite_set_actual_session(vuiksite site, uint32_t session) {
  return set_session(site, &site_record::actual_session, session);
}
uint32_t vuiksite_get_actual_session(vuiksite site) {
  return get_field(site, &site_record::actual_session, uint32_t{0});
}

// Copies the whole reload group, namely navigation, nature, cache, name, fields, entry and
// session, over the go-back group, and leaves the reload group as it was. Call it before the
// reload fields are set for a new slide, or the slide to go back to is lost. The actual session
// takes no part.
int32_t vuiksite_save_reload_to_goback(vuiksite site) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  r->goback_navigation = r->reload_navigation;
  r->goback_nature = r->reload_nature;
  r->goback_cache = r->reload_cache;
  if (ustring_full_copy(r->goback_file_name, r->reload_file_name) == 0) return 0;
  if (carry_set(r->goback_fields, r->reload_fields) == 0) return 0;
  if (entry_full_copy(r->goback_entry, r->reload_entry) == 0) return 0;
  return carry_set(r->goback_session, r->reload_session);
}

// The mirror of vuiksite_save_reload_to_goback: a field added to one must be added to the other,
// or going back would mix two slides. The go-back group is kept, so the same slide can be loaded
// again.
int32_t vuiksite_load_goback_to_reload(vuiksite site) {
  site_record* r = record_of(site);
  if (r == nullptr) return 0;
  r->reload_navigation = r->goback_navigation;
  r->reload_nature = r->goback_nature;
  r->reload_cache = r->goback_cache;
  if (ustring_full_copy(r->reload_file_name, r->goback_file_name) == 0) return 0;
  if (carry_set(r->reload_fields, r->goback_fields) == 0) return 0;
  if (entry_full_copy(r->reload_entry, r->goback_entry) == 0) return 0;
  return carry_set(r->reload_session, r->goback_session);
}

// ---- Decoration pictures ----------------------------------------------------------------------------------

int32_t vuiksite_get_resource_image(int32_t index, int32_t scale, bmp_handle bitmap,
                                    vuiksite_resource_image* out) {
  if (index < 0 || index >= vuiksite_resource_image_count || out == nullptr ||
      bmp_rgba_object_is(bitmap) == 0) {
    return 0;
  }
  const vuiksite_picture_row* row = nullptr;
  // The scale must equal that of a row exactly. There is no nearest match, so an unknown scale
  // gives 0.
  for (const vuiksite_picture_row& candidate : vuiksite_picture_rows) {
    if (candidate.scale == scale) row = &candidate;
  }
  if (row == nullptr) return 0;
  const vuiksite_picture& picture = row->pictures[index];
  const mstream_handle stream = mstream_object_create();
  if (stream == 0) return 0;
  // The cast is there because buffer_record takes a pointer to writable bytes. The buffer is only
  // the source of the write into the stream, so the constant picture data is not altered.
  const buffer_record bytes{picture.length, const_cast<uint8_t*>(picture.png)};
  const bmp_size largest{2048, 2048};
  int32_t status = 0;
  // The steps are chained, so a failure skips the rest. After the write the position must go back
  // to 0, or the decoder would start reading behind the picture. The stream is destroyed either
  // way before the result is looked at.
  const int32_t decoded = mstream_write_from_buffer(stream, &bytes) != 0 &&
                          mstream_set_position(stream, 0) != 0 &&
                          decpng_to_rgba(bitmap, stream, &largest, &status) != 0;
  mstream_object_destroy(stream);
  if (decoded == 0) return 0;
  out->code = picture.code;
  out->bitmap = bitmap;
  return 1;
}

// ---- Site menu ---------------------------------------------------------------------------------------------

#include "vuiksite/vuiksite-menu.inc"

// ---- Unit ----------------------------------------------------------------------------------------------------

int32_t vuiksite_unit_takeoff() {
  if (own_class.takeoff("vuiksite", vuiksite_max_objects) == 0) return 0;
  if (menu_class.takeoff("vuiksite-menu", vuiksite_menu_max_objects) == 0) {
    own_class.landing();
    return 0;
  }
  return 1;
}

// Both landings are run before their results are joined, so a failure of the menu class does not
// keep the site class from landing. They go in the reverse order of the takeoff.
int32_t vuiksite_unit_landing() {
  const int32_t menu = menu_class.landing();
  const int32_t sites = own_class.landing();
  return menu != 0 && sites != 0 ? 1 : 0;
}

int32_t vuiksite_unit_is_cruising() {
  return own_class.is_cruising() != 0 && menu_class.is_cruising() != 0 ? 1 : 0;
}
