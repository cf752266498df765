// The player's texts. A UI-text object parses the built-in label file (an XML document of numbered
// `label` elements under the root `kpuit`, with the entity "&brk;" for a line feed) into a tree of
// its own once, then hands out the text of a label by its number and builds the messages of the
// error families: it chooses the label that belongs to an error (from the error code, or the label
// number the caller chose within the family's range) and fills the label's placeholders, names
// between "{%" and "%}", from the error's record. Objects are reached by handles of the class
// "kpuit".
//
// Filling: the label is read once from left to right and every placeholder of the builder's family
// is replaced by its value where it stands; text that a value brings in is never searched again, so
// a value that looks like a placeholder stays as it is. Numbers are written as unsigned decimal.
// Names (element, attribute and child names, the Kestrin address of a lookup message) have every
// "_" written as "-", so the root element recorded as "kestrin_ksdl" reads "kestrin-ksdl".
// Shortened values of more than 16 characters are written as their first 14 characters followed by
// "...". Placeholders of other families, and those that the users of a label fill themselves, stay
// as written.
//
// Results: 1 success, 0 failure. Every builder fails when the object is not live or not
// initialised, the record is missing or out is not a live string, the label number lies outside
// the family's range, the label is not found, or a string operation fails (out may then hold a
// partly filled text).
//
// Concurrency: an object is initialised on one thread and then only read; any number of threads may
// look labels up and build messages from it at once, as long as nothing clears, re-initialises or
// destroys it meanwhile.
#pragma once

#include <cstdint>

#include "ksdlerr/ksdlerr.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"

using kpuit = uint32_t;

constexpr uint32_t kpuit_max_objects = 1024;

// Languages an object may be set to. The one built-in label file (language "en") serves both.
constexpr uint32_t kpuit_language_first = 1;
constexpr uint32_t kpuit_language_last = 2;

// ---- Records that the message builders read -----------------------------------------------------

// A failed slide task. A nature or file handle of 0 reads as empty text.
struct kpuit_genksdl_error_info {
  int32_t code;
  ustring nature;
  ustring file;
};

// A failed lookup; the address is written by the name rule.
struct kpuit_genknsl_error_info {
  int32_t code;
  ustring address;
};

// A fault found while validating a lookup answer or a requester path; the names are written by the
// name rule, the attribute value shortened.
struct kpuit_knsl_error_info {
  int32_t child_rank;
  int32_t line_start;
  int32_t column_start;
  ustring elem_name;
  ustring child_name;
  ustring att_name;
  ustring att_value;
};

struct kpuit_memory_usage_rules_info {
  uint32_t total_resource_cost;
  uint32_t total_merge_cost;
  uint32_t total_out_layers_cost;
  uint32_t total_not_in_button_cost;
  uint32_t max_not_in_button_cost;
  uint32_t total_in_button_cost;
  uint32_t max_in_button_cost;
};

// The image name is shortened.
struct kpuit_pre_authored_images_info {
  uint32_t dimension_pre_authored_image_max;
  uint32_t total_surface;
  uint32_t surface_threshold_max;
  ustring name_invalid_pre_authored_image;
};

// The button id is shortened.
struct kpuit_on_screen_usability_rules_info {
  uint32_t lead_total_pixel_visible;
  uint32_t lead_pixel_visible_threshold_min;
  uint32_t vignette_total_pixel_visible;
  uint32_t vignette_pixel_visible_threshold_min;
  uint32_t lead_rollover_collective_power_threshold_min;
  uint32_t lead_move_area_edge_size_threshold_min;
  uint32_t vignette_move_area_edge_size_threshold_min;
  uint32_t lead_rollover_area_edge_size_threshold_min;
  uint32_t lead_first_invalid_rollover_index;
  uint32_t lead_first_invalid_rollover_collective_power;
  ustring lead_first_invalid_buttonid;
};

// ---- Unit and objects ---------------------------------------------------------------------------

int32_t kpuit_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while objects are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t kpuit_unit_landing();
int32_t kpuit_unit_is_cruising();

// A new object with an empty label tree, not initialised; or 0.
kpuit kpuit_object_create();
// Clears and destroys the tree and releases the handle; 0 (object kept) if the tree cannot be
// destroyed.
int32_t kpuit_object_destroy(kpuit uit);
int32_t kpuit_object_is(kpuit handle);
// Not initialised, language 0, tree cleared.
int32_t kpuit_clear(kpuit uit);
// For language 1 or 2 (anything else fails and changes nothing): clears the object, sets the
// language, marks it initialised and parses the label file into its tree. Returns the parse result:
// after a failed parse the object stays initialised with an empty tree, and every lookup and
// builder fails.
int32_t kpuit_init(kpuit uit, uint32_t language);
// Only on an initialised object and for language 1 or 2: sets the language and parses the label
// file again, with the same result as kpuit_init.
int32_t kpuit_update_language(kpuit uit, uint32_t language);
// The language, or -1 for a bad handle or an object that is not initialised.
int32_t kpuit_get_current_language(kpuit uit);

// ---- Labels and messages ------------------------------------------------------------------------

// out := the text of label ref, with "&brk;" read as a line feed. 0 (out unchanged) when out is not
// live or no label carries the number.
int32_t kpuit_get_label_text_value(kpuit uit, uint32_t ref, ustring out);
// The message of an XML parse error: the record must be raised; its code chooses the label (1100
// for codes without one of their own). Placeholders {%code%}, {%line%}, {%col%}.
int32_t kpuit_get_xmlerr_message_value(kpuit uit, xmlerr err, ustring out);
// Slide-task message, label 900 to 914: {%code%}, {%nature%}, {%file%}.
int32_t kpuit_get_genksdl_message_value(kpuit uit, const kpuit_genksdl_error_info* info,
                                        uint32_t label, ustring out);
// Lookup message, label 950 to 968: {%code%}, {%kestrin_address%}.
int32_t kpuit_get_genknsl_message_value(kpuit uit, const kpuit_genknsl_error_info* info,
                                        uint32_t label, ustring out);
// The message of a KSDL validation error: the record must be raised; its code chooses the label
// (1400 for codes without one of their own). Placeholders {%code%}, {%line_start%},
// {%col_start%}, {%line_end%}, {%col_end%}, {%att_name%}, {%att_value%} (shortened),
// {%rel_att_name%}, {%rel_att_value%} (shortened), {%elem_name%}, {%rel_elem_name%},
// {%child_name%}, {%child_count_min_or_max%}, {%child_count%}, {%index%}.
int32_t kpuit_get_ksdlerr_message_value(kpuit uit, ksdlerr record, ustring out);
// Lookup-answer or requester-path message, label 1200 to 1302, 1350 to 1378 or 1401 to 1414:
// {%child_rank%}, {%line_start%}, {%col_start%}, {%elem_name%}, {%child_name%}, {%att_name%},
// {%att_value%} (shortened).
int32_t kpuit_get_knsl_message_value(kpuit uit, const kpuit_knsl_error_info* info, uint32_t label,
                                     ustring out);
// Memory-rule message, label 1500 or 1501; one placeholder per field, named after it
// ({%total_res_cost%} for the resource cost).
int32_t kpuit_get_memory_usage_rules_message_value(kpuit uit,
                                                   const kpuit_memory_usage_rules_info* info,
                                                   uint32_t label, ustring out);
// Pre-authored image message, label 1700 to 1702; one placeholder per field, named after it.
int32_t kpuit_get_pre_authored_images_message_value(kpuit uit,
                                                    const kpuit_pre_authored_images_info* info,
                                                    uint32_t label, ustring out);
// Usability message, label 1600 to 1605; one placeholder per field, named after it.
int32_t kpuit_get_on_screen_usability_rules_message_value(
    kpuit uit, const kpuit_on_screen_usability_rules_info* info, uint32_t label, ustring out);
