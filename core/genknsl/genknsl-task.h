// The lookup task's record and the steps that work on it: reading, validating and searching the
// test configuration file (steps 301 to 304) and drawing the address picture (steps 601 to 604).
// Each step runs once over the record and answers its outcome; the state machine that calls the
// steps, guards them and stores the result is the generator's.
#pragma once

#include <cstdint>

#include "libicuext/libicuext.h"
#include "ustring/ustring.h"

constexpr uint32_t genknsl_root_directory_slots = 8;

// Network kinds.
constexpr int32_t genknsl_network_unclassified = 300;
constexpr int32_t genknsl_network_lookup = 301;
constexpr int32_t genknsl_network_test = 304;

// KSDL version and encodings of a site.
constexpr int32_t genknsl_ksdl_version_3_0 = 301;
constexpr int32_t genknsl_ksdl_encoding_utf8 = 401;
constexpr int32_t genknsl_ksdl_encoding_utf16 = 402;

// One state's step record: the step numbers x00 mean none.
struct genknsl_step_record {
  uint32_t next_step;
  uint32_t current_step;
  uint32_t previous_step;
  uint32_t sub_progress;
};

// The lookup task. Handles are created with the task and owned by it (genknsl_task_create_parts).
struct genknsl_task {
  int32_t started;
  int32_t aborted;
  // Input.
  uint32_t address;  // manikap-ka
  uint32_t ui_texts;  // kpuit
  uint32_t spare_word;
  uint32_t zoom;
  uint32_t width_mode;  // 101 fixed width, 102 text width plus margins
  // State.
  uint32_t state;
  uint32_t base_progress;
  // Recorded error: the first one wins.
  ustring error_message;
  int32_t error_title;
  int32_t error_restore;
  int32_t error_set;
  uint32_t server_paths;  // blist of ustring
  // Lookup data.
  ustring preferred_form;
  int32_t ksdl_version;
  int32_t ksdl_encoding;
  ustring home_slide_file;
  uint32_t root_directory_count;
  ustring root_directories[genknsl_root_directory_slots];
  int32_t network_kind;
  uint32_t address_picture;  // bmp-rgba
  int32_t network_script;    // 1..10
  genknsl_step_record steps[6];
  // Test configuration.
  uint32_t configuration_tree;  // xmltree
  uint32_t chosen_site;         // xmlnode inside the tree, 0 none
  // Picture.
  uint8_t text_colour[3];
  uint8_t background_colour[3];
  libicuext_script_code font_script;
  libicuext_physical_font_id font_physical;
  libicuext_font_properties font_properties;
  uint32_t text_strings;  // blist of libicuextstring
  uint32_t cropped_text;  // bmp-rgba
  // The result's six colour bytes: background red, green, blue, then text red, green, blue.
  uint8_t result_colours[6];
};

// What a step did: the next step (0 when it left the state: see next_state), its sub-progress, and
// whether a failure was recorded. A recorded failure is a technical code (10000 and up), a label
// for the user (952 to 956) or a message built from the file (XML or validation message); the
// message itself is in the task's recorded error. unrecordable: the message could not be built,
// the zone call answers 0 and nothing changes.
struct genknsl_step_outcome {
  uint32_t next_step;
  uint32_t next_state;  // 0 stays in the state; 6, 7 or 9
  uint32_t sub_progress;
  int32_t failed;
  int32_t technical_code;  // 0 when the failure is not technical
  int32_t label;           // 952..956, 0 otherwise
  int32_t validation_code;  // 301..343 or 343 + XML code for a message from the validation
  int32_t unrecordable;
};

// Creates every handle the steps need and zeroes the rest (spare word 300, network kind 300); 0
// when something cannot be made, with whatever was made destroyed.
int32_t genknsl_task_create_parts(genknsl_task* task);
// Destroys every handle, the text strings in the string list included.
void genknsl_task_destroy_parts(genknsl_task* task);

// Records a technical failure (label 950) or a message for the user (label 952..968, restore flag
// as given) unless an error is already recorded; 0 when the message cannot be built.
int32_t genknsl_record_technical(genknsl_task* task, int32_t code);
int32_t genknsl_record_label(genknsl_task* task, uint32_t label, int32_t restore);
// Kinds of a technical failure: internal, or one of the services whose own code follows the
// message as " NAME:detail" (the requester, the KNSL answer manager, the address service).
constexpr int32_t genknsl_kind_internal = 11;
constexpr int32_t genknsl_kind_ucsr = 12;
constexpr int32_t genknsl_kind_knsl = 14;
constexpr int32_t genknsl_kind_ikap = 15;
// As genknsl_record_technical, with the failing service's name and detail for kinds 12, 14, 15.
int32_t genknsl_record_technical_detail(genknsl_task* task, int32_t code, int32_t kind,
                                        uint32_t detail);

// The test configuration file and its steps.
inline constexpr const char* genknsl_test_configuration_file = "configuration-for-testing.xml";
constexpr int32_t genknsl_test_configuration_max_bytes = 65536;
genknsl_step_outcome genknsl_testka_read(genknsl_task* task);        // 301
genknsl_step_outcome genknsl_testka_validate(genknsl_task* task);    // 302
genknsl_step_outcome genknsl_testka_find_site(genknsl_task* task);   // 303
genknsl_step_outcome genknsl_testka_take_data(genknsl_task* task);   // 304

// The address picture's steps.
genknsl_step_outcome genknsl_picture_font(genknsl_task* task);     // 601
genknsl_step_outcome genknsl_picture_text(genknsl_task* task);     // 602
genknsl_step_outcome genknsl_picture_crop(genknsl_task* task);     // 603
genknsl_step_outcome genknsl_picture_compose(genknsl_task* task);  // 604

// The sizes of the picture at a zoom (per mille; any other zoom counts as 1000), in 32-bit
// unsigned arithmetic rounding down: the bitmap the text is drawn into, the width of a fixed-width
// picture, the picture's height, the text's left margin and the extra width of a picture as wide
// as its text.
struct genknsl_picture_sizes {
  uint32_t text_width;
  uint32_t text_height;
  uint32_t fixed_width;
  uint32_t height;
  uint32_t margin_x;
  uint32_t extra_width;
};
genknsl_picture_sizes genknsl_picture_sizes_of(uint32_t zoom);

// The network-name table: the row's name (without its "*") and script number; rows 0..10.
constexpr uint32_t genknsl_network_row_count = 11;
const char* genknsl_network_row_name(uint32_t row);
int32_t genknsl_network_row_script(uint32_t row);
