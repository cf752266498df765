// The slide manager: one slide document from its bytes to its rendered pictures. This side decodes
// the document, parses it into an XML tree, validates it into a KSDL element tree, files every
// element the slide declares into the manager's tables, counts how often each resource and set is
// used, checks the memory-usage rules and keeps the fetched contents of the image files. Functions
// with an out code return 1 or 0 and write a six-digit code on failure; with a null code pointer
// they return 0 and do nothing. A manager is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"

constexpr uint32_t manksdl_max_objects = 1024;

// States.
constexpr int32_t manksdl_state_empty = 100;
constexpr int32_t manksdl_state_parsed = 110;
constexpr int32_t manksdl_state_parse_failed = 111;
constexpr int32_t manksdl_state_rendered = 120;
constexpr int32_t manksdl_state_render_failed = 121;

// Slide kinds.
constexpr int32_t manksdl_slide_unknown = 300;
constexpr int32_t manksdl_slide_ordinary = 301;
constexpr int32_t manksdl_slide_redirection = 302;

// Parse arguments: the encoding of the bytes, the one document version the player asks for, and
// the parse kind (1: the memory-usage rules refuse a slide that breaks them; 2: they are only
// computed).
constexpr int32_t manksdl_encoding_utf8 = 101;
constexpr int32_t manksdl_encoding_utf16 = 102;
constexpr int32_t manksdl_version_3_0 = 201;
constexpr int32_t manksdl_kind_enforce_rules = 1;
constexpr int32_t manksdl_kind_report_rules = 2;
constexpr int32_t manksdl_longest_document = 65536;

// Memory-usage verdicts.
constexpr int32_t manksdl_rules_not_broken = 400;
constexpr int32_t manksdl_rules_total_too_large = 401;
constexpr int32_t manksdl_rules_button_layers_too_large = 402;
constexpr uint32_t manksdl_max_not_in_button = 18432000;  // 15 pictures of 640 x 480 x 4
constexpr uint32_t manksdl_max_in_button = 6144000;       // 5 of them

// Costs in bytes; a cost above 4,294,967,295 reads 4,294,967,295 (the rules compare the exact
// sums).
struct manksdl_memory_usage_rules_info {
  uint32_t resource_cost;
  uint32_t merge_cost;
  uint32_t layer_cost;
  uint32_t total_not_in_button;
  uint32_t max_not_in_button;
  uint32_t button_layer_cost;
  uint32_t max_in_button;
  uint32_t respected;
  uint32_t verdict;
};

// Parse failure codes.
constexpr int32_t manksdl_parse_bad_handle = 101001;
constexpr int32_t manksdl_parse_bad_encoding = 101002;
constexpr int32_t manksdl_parse_bad_version = 101003;
constexpr int32_t manksdl_parse_bad_kind = 101004;
constexpr int32_t manksdl_parse_empty_document = 101005;
constexpr int32_t manksdl_parse_document_too_long = 101006;
constexpr int32_t manksdl_parse_not_empty = 101007;
constexpr int32_t manksdl_parse_bad_utf8 = 101008;
constexpr int32_t manksdl_parse_bad_utf16 = 101009;
constexpr int32_t manksdl_parse_xml_error = 101010;
constexpr int32_t manksdl_parse_validation_error = 101011;
constexpr int32_t manksdl_parse_memory_rules_broken = 101012;
constexpr int32_t manksdl_parse_no_object = 101021;
constexpr int32_t manksdl_parse_no_parser = 101022;
constexpr int32_t manksdl_parse_no_xml_tree = 101023;
constexpr int32_t manksdl_parse_no_root = 101024;
constexpr int32_t manksdl_parse_data_set_failed = 101035;
constexpr int32_t manksdl_parse_internal = 101050;
constexpr int32_t manksdl_parse_rules_internal = 103041;

// The outcome of the on-screen usability rules: visible pixels of the lead and of the vignette
// (alpha at least 64) with their minimum, the minimum selection power of a button, the edges of
// the squares that the lead and vignette move areas and each button's area must hold, and the
// number of rollovers (one per button, at most manksdl_max_rollover_results).
struct manksdl_on_screen_usability_rules_info {
  uint32_t lead_visible_pixels;
  uint32_t lead_minimum;
  uint32_t vignette_visible_pixels;
  uint32_t vignette_minimum;
  uint32_t minimum_rollover_power;
  uint32_t lead_move_area_edge;
  uint32_t vignette_move_area_edge;
  uint32_t rollover_area_edge;
  uint32_t rollover_count;
};

constexpr int32_t manksdl_max_rollover_results = 32;

struct manksdl_rollover_result {
  int32_t power;
  int32_t passed;
};

// What the usability getter copies out. results is the caller's array with room for the rollover
// count's entries; first_failing_button stays owned by the manager.
struct manksdl_on_screen_usability_error_info {
  manksdl_on_screen_usability_rules_info rules;
  manksdl_rollover_result* results;
  int32_t first_failing_rollover;
  ustring first_failing_button;
  int32_t respected;
  int32_t fault;
};

int32_t manksdl_unit_takeoff();
int32_t manksdl_unit_landing();
int32_t manksdl_unit_is_cruising();

// An empty manager with its XML error record, KSDL error record and element tree, or 0.
uint32_t manksdl_object_create();
// Clears, then destroys the three records and the handle.
int32_t manksdl_object_destroy(uint32_t manager);
int32_t manksdl_object_is(uint32_t handle);
// Destroys every owned object, clears the three records and returns to state 100.
int32_t manksdl_clear(uint32_t manager);

// Parses a document of 1 to 65,536 bytes into the manager (state 100 only); state 110 on success,
// 111 on any failure after the argument checks, which leave the manager untouched.
int32_t manksdl_parse_perform(uint32_t manager, int32_t encoding, int32_t version, int32_t kind,
                              mstring_handle document, int32_t* code);
// With *message 0: 1 when an XML error was raised; otherwise its message written into *message.
int32_t manksdl_parse_get_xml_error_info(uint32_t manager, ustring* message, int32_t* code);
// The same for the KSDL validation error.
int32_t manksdl_parse_get_validation_error_info(uint32_t manager, ustring* message, int32_t* code);
// When the rules were broken: the message of label 1500 or 1501 into message (when not 0) and the
// nine fields into info (when not null).
int32_t manksdl_parse_get_memory_usage_rules_error_info(uint32_t manager, ustring message,
                                                        manksdl_memory_usage_rules_info* info,
                                                        int32_t* code);
// Copies the fetched bytes of the file with this identifier into its image-file entry; a file that
// no image resource uses succeeds and stores nothing. The content-held flag is left as it is.
int32_t manksdl_hold_auxiliary_file_content(uint32_t manager, ustring file_id,
                                            mstream_handle content, int32_t* code);
// After a render that a broken usability rule failed (state 121): the message of label 1600 to
// 1605 for the fault into message (when not 0) and the outcome into info (when not null).
int32_t manksdl_render_get_on_screen_usability_rules_error_info(
    uint32_t manager, ustring message, manksdl_on_screen_usability_error_info* info, int32_t* code);
