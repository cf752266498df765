// The lookup task: turns one Kestrin address into what the slide task needs to open the site (the
// preferred form, the root directories, the KSDL version and encoding, the home slide file, the
// kind of network and the address picture). Addresses of the test network are read from the test
// configuration file; any other address is looked up: its lookup file is fetched from a lookup
// server and parsed as a KNSL answer. A failure ends the task with a message for the error window.
//
// The task runs through the twelve generator operations: create, start with a genknsl_input, call
// genknsl_zone until it writes more = 0 (each call runs one step and returns at once), read the
// progress between calls, maybe abort, then read the result or the error, stop and destroy. One
// task is used by one thread at a time; the task takes no lock of its own.
#pragma once

#include <cstdint>

#include "gen/gen.h"

using genknsl = uint32_t;

constexpr uint32_t genknsl_max_objects = 1024;

// Written by the caller, read once by genknsl_start.
struct genknsl_input {
  uint32_t address;     // manikap-ka, parsed and compliant; the task keeps its own copy
  uint32_t ui_texts;    // kpuit with a current language of 0 or more
  uint32_t spare_word;  // stored, not used
  uint32_t zoom;        // per mille: 500, 625, 750, 1000, 1250, 1500 or 2000
  uint32_t width_mode;  // 101 fixed width, 102 as wide as the text plus margins
};

// Picture width modes.
constexpr uint32_t genknsl_width_fixed = 101;
constexpr uint32_t genknsl_width_text = 102;

// Copied out by genknsl_get_result. The handles stay owned by the task until it is cleared,
// stopped or destroyed.
struct genknsl_result {
  uint32_t preferred_form;        // ustring
  int32_t ksdl_version;           // 301: "3.0"
  int32_t ksdl_encoding;          // 401 UTF-8, 402 UTF-16
  uint32_t home_slide_file;       // ustring, a path beginning with "/"
  uint32_t root_directory_count;  // 1..8
  uint32_t root_directories[8];   // ustring: the canonical text of one ucsr-path block each
  int32_t network_kind;           // 300 not classified, 301 lookup network, 304 test network
  uint8_t colours[6];             // background red, green, blue, then text red, green, blue
  uint32_t address_picture;       // bmp-rgba
  int32_t network_script;         // 1..10
};

// Lookup-task states.
enum genknsl_state : uint32_t {
  genknsl_state_server_list = 1,
  genknsl_state_classification = 2,
  genknsl_state_test_configuration = 3,
  genknsl_state_lookup_preparation = 4,
  genknsl_state_lookup = 5,
  genknsl_state_address_picture = 6,
  genknsl_state_done = 7,
  genknsl_state_aborted = 8,
  genknsl_state_failed = 9,
};

// Most content bytes of a lookup answer, and the time a lookup server has to end the fetch.
constexpr uint32_t genknsl_lookup_max_bytes = 262144;
constexpr uint32_t genknsl_lookup_timeout_ms = 20000;

int32_t genknsl_unit_takeoff();
int32_t genknsl_unit_landing();
int32_t genknsl_unit_is_cruising();

// A new task, or 0.
genknsl genknsl_object_create();
// Clears and destroys the task; 0 for a bad handle or when the clear fails.
int32_t genknsl_object_destroy(genknsl handle);
int32_t genknsl_object_is(genknsl handle);
// Back to the state after creation, keeping the owned objects; 0 when a clear fails.
int32_t genknsl_clear(genknsl handle);
// 0, changing nothing, for a bad handle, a null input, a started task or an input that breaks a
// rule of genknsl_input.
int32_t genknsl_start(genknsl handle, const genknsl_input* input);
// Asks the task to end early; honoured between steps. 1 for any live handle.
int32_t genknsl_abort(genknsl handle);
// Runs one step; more := 1, then 0 once the task has ended (done, aborted or failed). 0 for a bad
// handle, a null more, a task not started or a failure whose message cannot be built.
int32_t genknsl_zone(genknsl handle, int32_t* more);
// percent := 0..100, never going back during a task; 0 for a task not started.
int32_t genknsl_get_progress(genknsl handle, uint32_t* percent);
// For a started task: 1 unless it failed (an aborted task answers 1); 0 when not started.
int32_t genknsl_is_succeeded(genknsl handle);
// The stored error (all zero, address list empty, until the task has failed); 1 when started.
int32_t genknsl_get_error(genknsl handle, gen_error_info* error);
// The stored result (zero, network kind 300, until the task is done); 1 when started.
int32_t genknsl_get_result(genknsl handle, genknsl_result* result);
// Clears a started task; 0 when not started.
int32_t genknsl_stop(genknsl handle);

// The twelve operations as a generator interface (filled at takeoff); 0 for null.
int32_t genknsl_get_interface_functions(gen_interface_functions* record);
