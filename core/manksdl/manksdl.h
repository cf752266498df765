// The slide manager: one slide document from its bytes to its rendered pictures. This side decodes
// the document, parses it into an XML tree, validates it into a KSDL element tree, files every
// element the slide declares into the manager's tables, counts how often each resource and set is
// used, checks the memory-usage rules and keeps the fetched contents of the image files. Functions
// with an out code return 1 or 0 and write a six-digit code on failure; with a null code pointer
// they return 0 and do nothing. A manager is used by one thread at a time.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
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
// Clears, then destroys the three records, the XML tree kept since the first parse and the handle.
int32_t manksdl_object_destroy(uint32_t manager);
int32_t manksdl_object_is(uint32_t handle);
// Destroys every owned object, clears the three records and returns to state 100. What the next
// parse builds on stays until the manager is destroyed: the XML tree of the last parse with its
// nodes, and the element tree's records, set aside.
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

// ---- Rendering ------------------------------------------------------------------------------------
//
// A parsed ordinary slide becomes two representations (xrepresentation): the lead, made of the
// layers shown in the lead and of the buttons with their rollovers, and the vignette, made of the
// layers shown in the vignette. Resources and the filter, relief, shadow and font sets are prepared
// when a layer first needs them and released after their last counted use.

// Render modes: whether resource pictures are released after their last use (1, 2) or kept with a
// copy of every rendered layer (3, 4), and whether a broken on-screen usability rule fails the
// render (1, 3) or is only recorded (2, 4).
constexpr int32_t manksdl_render_release_enforce = 1;
constexpr int32_t manksdl_render_release_report = 2;
constexpr int32_t manksdl_render_keep_enforce = 3;
constexpr int32_t manksdl_render_keep_report = 4;

// The most bytes of document and auxiliary contents a slide may bring.
constexpr int32_t manksdl_render_byte_budget = 262144;

// Pre-authored images: the largest width or height of a decoded image and the most pixels that all
// decoded images of one render may cover.
constexpr uint32_t manksdl_pre_authored_max_dimension = 1024;
constexpr uint32_t manksdl_pre_authored_max_total_surface = 3072000;

// Pre-authored image faults.
constexpr uint32_t manksdl_image_fault_none = 0;
constexpr uint32_t manksdl_image_fault_too_large = 1;
constexpr uint32_t manksdl_image_fault_invalid_format = 2;
constexpr uint32_t manksdl_image_fault_total_surface = 3;

struct manksdl_pre_authored_images_info {
  uint32_t max_dimension;      // 1,024
  uint32_t total_surface;      // pixels of the images decoded in this render
  uint32_t max_total_surface;  // 3,072,000
  ustring image_name;          // the manager's: the file identifier or reference of the failing image
  uint32_t reserved;           // always 0
  uint32_t fault;              // 1 too large, 2 invalid format, 3 total surface too large
};

// A prepared resource picture (the manager's bitmap).
struct manksdl_prepared_resource {
  int32_t width;
  int32_t height;
  bmp_handle picture;  // bmp-rgba
};

// Render failure codes.
constexpr int32_t manksdl_render_bad_handle = 103001;
constexpr int32_t manksdl_render_bad_mode = 103002;
constexpr int32_t manksdl_render_state_empty = 103003;
constexpr int32_t manksdl_render_state_parse_failed = 103004;
constexpr int32_t manksdl_render_too_many_bytes = 103005;
constexpr int32_t manksdl_render_not_ordinary = 103006;
constexpr int32_t manksdl_render_images_rule_broken = 103007;
constexpr int32_t manksdl_render_usability_rules_broken = 103008;
constexpr int32_t manksdl_render_no_object = 103021;
constexpr int32_t manksdl_render_record_unreadable = 103024;
constexpr int32_t manksdl_render_layer_failed = 103026;
constexpr int32_t manksdl_render_image_failed = 103027;
constexpr int32_t manksdl_render_draw_failed = 103028;
constexpr int32_t manksdl_render_pixels_or_merge_failed = 103029;
constexpr int32_t manksdl_render_path_failed = 103030;
constexpr int32_t manksdl_render_release_failed = 103031;
constexpr int32_t manksdl_render_filter_failed = 103032;
constexpr int32_t manksdl_render_relief_failed = 103033;
constexpr int32_t manksdl_render_shadow_failed = 103034;
constexpr int32_t manksdl_render_text_failed = 103037;
constexpr int32_t manksdl_render_builder_failed = 103039;
constexpr int32_t manksdl_render_internal = 103050;

// Renders the parsed slide (states 110, 120 and 121) in the given mode; state 120 on success, 121
// after any failure past the budget checks, with no representation and no layer copy left. A
// failure before that (bad handle, mode or state, too many bytes, a redirection slide) changes
// nothing.
int32_t manksdl_render_perform(uint32_t manager, int32_t mode, int32_t* code);
// The two representations (the manager's); state 120 of an ordinary slide.
int32_t manksdl_render_get_rendered_slide(uint32_t manager, uint32_t* lead, uint32_t* vignette,
                                          int32_t* code);
int32_t manksdl_render_get_lead_representation(uint32_t manager, uint32_t* out, int32_t* code);
int32_t manksdl_render_get_vignette_representation(uint32_t manager, uint32_t* out, int32_t* code);
// After a render in mode 3 or 4: the prepared picture of the resource with this identifier (the
// exact identifier first, then one that differs only in the case of ASCII letters).
int32_t manksdl_render_get_prepared_resource(uint32_t manager, ustring resource_id,
                                             manksdl_prepared_resource* out, int32_t* code);
// After a render in mode 3 or 4: the layer copy (xlayer, the manager's) of the layer with this
// identifier, found as above; an empty identifier finds nothing.
int32_t manksdl_render_get_layer(uint32_t manager, ustring layer_id, uint32_t* out, int32_t* code);
// After a render failed with 103007: the message of label 1700, 1701 or 1702 into message (when
// not 0) and the six fields into info (when not null).
int32_t manksdl_render_get_pre_authored_images_error_info(uint32_t manager, ustring message,
                                                          manksdl_pre_authored_images_info* info,
                                                          int32_t* code);
// After a render that a broken usability rule failed (state 121): the message of label 1600 to
// 1605 for the fault into message (when not 0) and the outcome into info (when not null).
int32_t manksdl_render_get_on_screen_usability_rules_error_info(
    uint32_t manager, ustring message, manksdl_on_screen_usability_error_info* info, int32_t* code);
// ---- Slide information and button list ----------------------------------------------------------
// What a parsed slide needs and where it leads, read from the manager's tables (states 110, 120
// and 121; states 100 and 111 are refused). Strings handed out are the element tree's own ustring
// objects, data sets and entries the manager's own, an address the button element's own: valid
// until the manager is cleared or destroyed; the caller copies what it keeps. The functions that
// need an ordinary slide refuse a redirection slide.

// File natures handed out by the information records (400 for any other).
constexpr int32_t manksdl_nature_none = 400;
constexpr int32_t manksdl_nature_static = 401;
constexpr int32_t manksdl_nature_dynamic = 402;
constexpr int32_t manksdl_nature_embedded = 403;
// Button kinds.
constexpr int32_t manksdl_button_none = 100;
constexpr int32_t manksdl_button_slide = 101;
constexpr int32_t manksdl_button_site = 102;
constexpr int32_t manksdl_button_way_out = 103;
// Way-out schemes.
constexpr int32_t manksdl_scheme_none = 500;
constexpr int32_t manksdl_scheme_http = 501;
constexpr int32_t manksdl_scheme_https = 502;
constexpr int32_t manksdl_scheme_mailto = 503;

// For a redirection slide only slide_kind and session_present are written.
struct manksdl_document_info {
  int32_t slide_kind;  // 301 ordinary, 302 redirection
  int32_t files_to_fetch;  // auxiliary files whose content the parse does not hold
  int32_t resource_count;
  int32_t layer_count;
  int32_t button_count;
  int32_t next_present;
  int32_t session_present;
};

struct manksdl_file_info {
  ustring name;
  int32_t nature;  // 400..403
  int32_t cache;
  uint32_t data_set;  // setdata
};

// Fields that do not belong to the kind keep the caller's values.
struct manksdl_button_info {
  int32_t kind;  // 100..103
  ustring file_name;
  int32_t nature;  // 400..403
  int32_t cache;
  uint32_t data_set;  // setdata
  uint32_t entry;
  uint32_t address;  // manikap-ka
  ustring uri;
  int32_t scheme;  // 500..503
};

struct manksdl_next_info {
  int32_t present;
  int32_t delay;
  ustring file_name;
  int32_t nature;  // 400..403
  int32_t cache;
  uint32_t data_set;
};

struct manksdl_session_info {
  int32_t present;
  uint32_t data_set;  // the session's, else the default data set
  int32_t remember;
};

struct manksdl_redirect_info {
  ustring file_name;
  int32_t nature;  // 400..403
  int32_t cache;
  uint32_t data_set;
};

// Codes 104001 bad handle, 104002 null out, 104003 state 100, 104004 state 111.
int32_t manksdl_helper_get_document_info(uint32_t manager, manksdl_document_info* info,
                                         int32_t* code);
// The fileid of the index-th auxiliary file whose content the parse does not hold (from 0, in
// table order). 104101..104105 (bad handle, null out, state 100, state 111, redirection slide),
// 104106 index not below the number of auxiliary files, 104140 no such file.
int32_t manksdl_helper_get_auxiliary_file_identifier(uint32_t manager, int32_t index, ustring* out,
                                                     int32_t* code);
// The resid of the index-th resource: 104111..104116, 104150.
int32_t manksdl_helper_get_resource_identifier(uint32_t manager, int32_t index, ustring* out,
                                               int32_t* code);
// The layerid of the index-th layer: 104121..104126, 104160.
int32_t manksdl_helper_get_layer_identifier(uint32_t manager, int32_t index, ustring* out,
                                            int32_t* code);
// The buttonid of the index-th button: 104131..104136, 104170.
int32_t manksdl_helper_get_button_identifier(uint32_t manager, int32_t index, ustring* out,
                                             int32_t* code);
// The file element whose fileid equals the identifier exactly: 104211 bad handle or no identifier,
// 104212 null out, 104213 state 100, 104214 state 111, 104216 no such file, 104250 unreadable.
int32_t manksdl_helper_get_file_info(uint32_t manager, ustring file_id, manksdl_file_info* info,
                                     int32_t* code);
// The button whose buttonid equals the identifier exactly: 104221..104225, 104226 no such button,
// 104260 unreadable.
int32_t manksdl_helper_get_button_info(uint32_t manager, ustring button_id,
                                       manksdl_button_info* info, int32_t* code);
// present 0 and nothing else without a next element: 104231..104235, 104270 unreadable.
int32_t manksdl_helper_get_next_info(uint32_t manager, manksdl_next_info* info, int32_t* code);
// With a session element {1, its data set, remember}; without one {0, the default data set, 0}.
// 104251..104254, 104290 unreadable or no default data set.
int32_t manksdl_helper_get_session_info(uint32_t manager, manksdl_session_info* info,
                                        int32_t* code);
// A redirection slide's target: 104261..104264, 104265 not a redirection slide, 104300 unreadable.
int32_t manksdl_helper_get_redirect_info(uint32_t manager, manksdl_redirect_info* info,
                                         int32_t* code);
// Sets item i of a blist of xbutton handles to the data of button i (document order, which is the
// order of the lead picture's rollovers). 104301 bad handle or not a blist, 104302 state 100,
// 104303 state 111, 104304 redirection slide, 104305 the list count differs from the button count
// or an item is not an xbutton (no item set), 104340 a record unreadable or refused.
int32_t manksdl_helper_get_button_list(uint32_t manager, uint32_t button_list, int32_t* code);
