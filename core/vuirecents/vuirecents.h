// The recently visited list: the addresses of the sites the user opened, most recent first, the
// state and texts of its window, and the file "recents.xml" in the output "config" folder that keeps
// the list across runs. Each entry is a key (the address in reference form, which identifies a site)
// and a display text (the address in preferred form). The list file helpers at the end are shared
// with the favourites list, whose file has the same shape.
// Everything here runs on the library's main thread.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"
#include "xmltree/xmltree.h"

using vuirecents = uint32_t;

// One model per manager.
constexpr uint32_t vuirecents_max_objects = 1024;
// The most entries the list holds: a visit into a full list drops the oldest, a load keeps the
// first ones. So every file the list writes stays within what the loader reads.
constexpr uint32_t vuirecents_max_entries = 1000;
constexpr uint32_t vuirecents_label_first = 100;
constexpr uint32_t vuirecents_label_count = 4;

// Window states.
constexpr int32_t vuirecents_state_not_initialised = 1;
constexpr int32_t vuirecents_state_closed = 2;
constexpr int32_t vuirecents_state_hidden = 3;
constexpr int32_t vuirecents_state_shown = 4;

int32_t vuirecents_unit_takeoff();
int32_t vuirecents_unit_landing();
int32_t vuirecents_unit_is_cruising();

// A new model: state 2, empty labels, empty lists; 0 on failure.
vuirecents vuirecents_object_create();
int32_t vuirecents_object_destroy(vuirecents model);
int32_t vuirecents_object_is(vuirecents handle);
// Every entry, the folder object and the labels dropped; back to the values of creation.
int32_t vuirecents_clear(vuirecents model);
// Clears an initialised model first, loads the labels, sets initialised.
int32_t vuirecents_init(vuirecents model);
// Initialised models only: the labels loaded again.
int32_t vuirecents_update_language(vuirecents model);
// Accepts 2, 3 or 4; get answers 1 while the model is not initialised (0 for a bad handle).
int32_t vuirecents_set_technical_state(vuirecents model, int32_t state);
int32_t vuirecents_get_technical_state(vuirecents model);
int32_t vuirecents_set_visibility(vuirecents model, int32_t visible);
int32_t vuirecents_is_visible(vuirecents model);
// 1 when initialised and holding at least one entry.
int32_t vuirecents_is_active(vuirecents model);
// The label of slot 100..103 (the model's own text), 0 for another slot or while not initialised.
ustring vuirecents_get_label(vuirecents model, uint32_t slot);
// Drops every entry and sets changed.
int32_t vuirecents_clear_data(vuirecents model);
// Reads "recents.xml" from the output "config" folder. Only a missing root folder or a folder object
// that cannot be made fails; a file that exists but cannot be loaded is moved aside to
// "recents.xml.unreadable" (so the next save cannot lose it) and the list stays as it is.
int32_t vuirecents_data_load(vuirecents model);
// Writes the file when the list changed since the last save; the previous file stays whole until
// the new one has taken its place. A failure keeps changed set.
int32_t vuirecents_data_save(vuirecents model);
// Records a visit: the key moves to the head (keeping its first display text) or is inserted there.
int32_t vuirecents_ka_visited(vuirecents model, ustring key, ustring display_text);
// The display texts, most recent first (a blist owned by the model), 0 for a bad handle.
uint32_t vuirecents_get_data(vuirecents model);
// The keys, in the same order (owned by the model).
uint32_t vuirecents_get_keys(vuirecents model);
// 1 while changed is set.
int32_t vuirecents_is_changed(vuirecents model);

// ---- List files (shared with the favourites list) -----------------------------------------------

// A read-write path object on the output "config" folder (root-folder slot 3), null on failure.
callfile_path vuirecents_list_file_folder();
// Reads, decodes and parses the list file into the tree (declaration required, UTF-8, 32768 nodes,
// depth 32, white-space flags 248) and checks its root name: 1 when the tree is ready. 0 when the
// file is missing (nothing else happens) or cannot be loaded (the file is then moved aside to its
// name followed by ".unreadable", replacing an older one, and a trace line says so).
int32_t vuirecents_list_file_read(callfile_path folder, const char* file_name,
                                  const char* unreadable_name, const char* root_name,
                                  xmltree tree);
// When the text is a valid Kestrin address, its normalised form into the live key: 1; else 0.
int32_t vuirecents_list_file_key_of(ustring text, ustring key);
// Appends the text with "&" written "&amp;" and then "<" written "&lt;".
int32_t vuirecents_list_file_append_escaped(ustring out, ustring text);
// Encodes the text as UTF-8 without a byte-order mark and saves it safely over the file through the
// temporary file.
int32_t vuirecents_list_file_write(callfile_path folder, const char* file_name,
                                   const char* temp_name, ustring text);
