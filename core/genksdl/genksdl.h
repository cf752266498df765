// The slide task: the generator that turns one request for a slide of an open Kestrin site into a
// rendered slide. It fetches the slide document through the site's path manager (writing a request
// document for a dynamic file), has the slide manager parse it, fetches the image files the slide
// names, has the slide rendered and hands back its representations, buttons, next info and session
// data. A failure that concerns the site becomes an error slide, parsed and rendered like any other
// slide, and the step still succeeds; only a failure that no error slide can describe ends the step
// as failed, with a one-line message.
//
// The task runs through the twelve operations of gen_interface_functions: each zone call runs one
// step of the state machine and returns, so network waits never block. One task is used by one
// thread at a time; everything it calls runs on that thread.
#pragma once

#include <cstdint>

#include "gen/gen.h"

using genksdl = uint32_t;

constexpr uint32_t genksdl_max_objects = 1024;

// Natures of a file.
constexpr uint32_t genksdl_nature_none = 400;
constexpr uint32_t genksdl_nature_static = 401;
constexpr uint32_t genksdl_nature_dynamic = 402;
constexpr uint32_t genksdl_nature_embedded = 403;

// Request kinds of the input (1..3) and request types of a fetch (the same, plus 4).
constexpr uint32_t genksdl_request_open = 1;
constexpr uint32_t genksdl_request_button = 2;
constexpr uint32_t genksdl_request_next = 3;
constexpr uint32_t genksdl_request_redirect = 4;

// Encodings of the site's documents and the one document version.
constexpr uint32_t genksdl_encoding_utf8 = 101;
constexpr uint32_t genksdl_encoding_utf16 = 102;
constexpr uint32_t genksdl_version_3_0 = 201;

// Limits: the slide document arrives in one block of at most 64 KiB; the document and every image
// of one slide (and of the redirections before it) share 256 KiB; the whole step has 60 seconds.
constexpr uint32_t genksdl_document_limit = 65536;
constexpr uint32_t genksdl_byte_budget = 262144;
constexpr uint32_t genksdl_time_limit_ms = 60000;

// The network whose fetches read a local folder.
inline constexpr const char* genksdl_local_network = "FS";

// Labels of the UI texts: the failure message and the failure of an error slide itself.
constexpr uint32_t genksdl_label_failure = 900;
constexpr uint32_t genksdl_label_error_slide_failed = 901;

// What the caller hands to genksdl_start; every field 32 bits, in this order. The task copies every
// string, data set and entry; the caller keeps what it passed.
struct genksdl_input {
  uint32_t path_manager;    // manucsr of the site's open path
  uint32_t ui_texts;        // kpuit with a current language
  uint32_t network_id;      // ustring, not empty; "FS" is the local-folder network
  uint32_t slide_file;      // ustring, not empty: the slide document relative to the site root
  uint32_t nature;          // 401 static, 402 dynamic, 403 embedded
  uint32_t cache;           // carried into the result
  uint32_t file_fields;     // setdata or 0: the data set of the file that names the slide
  uint32_t request_kind;    // 1 open, 2 button, 3 next
  uint32_t session_fields;  // setdata or 0: the site's session data
  uint32_t entry;           // entry or 0: the data-entry field submitted with a button
  uint32_t encoding;        // 101 UTF-8, 102 UTF-16
  uint32_t ksdl_version;    // 201
  uint32_t address;         // ustring: preferred form of the site's address
  uint32_t network_name;    // ustring: preferred form of its network name
  uint32_t site_name;       // ustring: preferred form of its site name
  uint32_t address_script;  // 1..10: script group in which error slides show the address
};

// What genksdl_get_result copies out; every field 32 bits, in this order. The handles stay owned
// by the task until it is cleared, stopped or destroyed. All 0 until the task has succeeded.
struct genksdl_result {
  uint32_t request_kind;
  uint32_t slide_file;          // ustring
  uint32_t nature;
  uint32_t cache;
  uint32_t file_fields;         // setdata
  uint32_t entry;               // entry
  uint32_t session_fields;      // setdata
  uint32_t new_session_fields;  // setdata of the slide's session element, empty without one
  uint32_t document_text;       // ustring: the fetched document as text, empty when not fetched
  uint32_t next_present;
  uint32_t next_delay;
  uint32_t next_file;           // ustring, empty without a next element
  uint32_t next_nature;         // 400 without one
  uint32_t next_cache;
  uint32_t next_file_fields;    // setdata
  uint32_t buttons;             // blist of xbutton, in the slide's button order
  uint32_t lead;                // xrepresentation
  uint32_t vignette;            // xrepresentation
  uint32_t details;             // xrepresentation of an error slide's details, else 0
  uint32_t error_slide;         // 1 for an error slide
};

// Regions of the state machine.
constexpr uint32_t genksdl_region_none = 0;
constexpr uint32_t genksdl_region_error_slide = 1;
constexpr uint32_t genksdl_region_document = 2;
constexpr uint32_t genksdl_region_reading = 3;
constexpr uint32_t genksdl_region_files = 4;
constexpr uint32_t genksdl_region_render = 5;
constexpr uint32_t genksdl_region_done = 6;
constexpr uint32_t genksdl_region_failed = 7;
constexpr uint32_t genksdl_region_aborted = 8;

// Kinds of a recorded failure, and the names the message gives them.
constexpr uint32_t genksdl_kind_internal = 11;
constexpr uint32_t genksdl_kind_requester = 12;   // "UCSR"
constexpr uint32_t genksdl_kind_answer = 13;      // "UCSRANSWER"
constexpr uint32_t genksdl_kind_manager = 14;     // "KSDL"
constexpr uint32_t genksdl_kind_address = 15;     // "IKAP"

// Error-slide codes the task builds itself.
constexpr uint32_t genksdl_errslide_image_empty = 1001;
constexpr uint32_t genksdl_errslide_redirect_loop = 1003;
constexpr uint32_t genksdl_errslide_dynamic_image_local = 1004;
constexpr uint32_t genksdl_errslide_dynamic_document_local = 1005;
constexpr uint32_t genksdl_errslide_time_out = 1007;

int32_t genksdl_unit_takeoff();
int32_t genksdl_unit_landing();
int32_t genksdl_unit_is_cruising();

// The twelve operations, in the order of their slots in gen_interface_functions.
genksdl genksdl_object_create();
int32_t genksdl_object_destroy(genksdl handle);
int32_t genksdl_object_is(genksdl handle);
int32_t genksdl_clear(genksdl handle);
// 0 for a bad handle, a null input, a started task or an input that breaks a rule of the record.
int32_t genksdl_start(genksdl handle, const genksdl_input* input);
int32_t genksdl_abort(genksdl handle);
// Runs one step; *more_work is 1 while steps remain, 0 once the task has ended.
int32_t genksdl_zone(genksdl handle, int32_t* more_work);
// 0..100; 98 at most until the task has ended.
int32_t genksdl_get_progress(genksdl handle, uint32_t* percent);
int32_t genksdl_is_succeeded(genksdl handle);
// Writes only the message of the record (a ustring owned by the task; 0 while none).
int32_t genksdl_get_error(genksdl handle, gen_error_info* error);
int32_t genksdl_get_result(genksdl handle, genksdl_result* result);
int32_t genksdl_stop(genksdl handle);

// Copies the twelve operations, filled at takeoff, into the caller's record; 0 for null.
int32_t genksdl_get_interface_functions(gen_interface_functions* functions);
