// Data-entry fields: what a button asks the user to type before its request goes out. An entry has
// a key (the name under which its text is sent), a kind (plain or concealed text), a maximum length
// and, for plain text, a preset; its value is what the user typed. A concealed value is a secret:
// its code points are wiped whenever the entry lets go of them. Functions return 1 or 0 unless
// said otherwise; bad handles, null or dead strings and values out of range give 0 and leave the
// entry unchanged, except that the init functions clear the entry before they build it.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

constexpr uint32_t entry_max_objects = 1024;

// Kinds.
constexpr int32_t entry_kind_none = 200;
constexpr int32_t entry_kind_text = 201;
constexpr int32_t entry_kind_concealed_text = 202;
// Bounds of the maximum length, in characters.
constexpr int32_t entry_shortest_max = 1;
constexpr int32_t entry_longest_max = 256;

int32_t entry_unit_takeoff();
int32_t entry_unit_landing();
int32_t entry_unit_is_cruising();

// A new uninitialised entry with its empty key, or 0.
uint32_t entry_object_create();
// Clears the entry, destroys its key and releases the handle.
int32_t entry_object_destroy(uint32_t entry);
int32_t entry_object_is(uint32_t handle);
// Back to uninitialised: the strings of the kind are destroyed (a concealed value wiped first),
// kind 200, the key emptied.
int32_t entry_clear(uint32_t entry);

// Clear, then the kind's strings: key and maximum copied, a plain entry's preset copied, the value
// empty.
int32_t entry_init_text(uint32_t entry, ustring key, int32_t maximum, ustring preset);
int32_t entry_init_concealed_text(uint32_t entry, ustring key, int32_t maximum);
int32_t entry_is_initialized(uint32_t entry);
// An uninitialised source clears the target; otherwise the target becomes a copy of the source
// (kind, key, maximum, preset and value). A failure leaves the target cleared.
int32_t entry_full_copy(uint32_t target, uint32_t source);

// Of an initialised entry: the key copied into key when that handle is live, the kind (201 or 202)
// when the pointer is not null.
int32_t entry_get_common_data(uint32_t entry, ustring key, int32_t* kind);
// The entry's own key string of an initialised entry, else 0.
ustring entry_get_common_data_key_ref(uint32_t entry);
// Of a plain entry: the maximum when the pointer is not null, preset and value copied into live
// handles.
int32_t entry_get_text_data(uint32_t entry, int32_t* maximum, ustring preset, ustring value);
// Of a concealed entry: the maximum and the value, as above.
int32_t entry_get_concealed_text_data(uint32_t entry, int32_t* maximum, ustring value);
// The entry's own preset of a plain entry, else 0.
ustring entry_get_text_data_preset_ref(uint32_t entry);
// The entry's own value of a plain or concealed entry, else 0.
ustring entry_get_text_data_value_ref(uint32_t entry);
// The value of an initialised entry, of either kind, becomes a copy of value. The maximum is not
// applied here: whoever takes the user's input keeps it within.
int32_t entry_set_text_value(uint32_t entry, ustring value);
