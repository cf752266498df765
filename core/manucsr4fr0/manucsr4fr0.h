// The local-folder network "FS": a path names a folder on the local disk (field `folder`), a fetch
// reads one file below it in a few bounded steps. A folder that begins with "." is relative: the
// first step of a fetch asks, through a folder-path question, which folder "." stands for. Folders
// are UTF-8 and names exact-case, with "/" as the separator.
//
// The 17 operations below fill the network's table, which the unit registers under "FS" at its
// takeoff; the path manager is their only caller. Codes are written only on failure; a null code
// pointer gives 0 without writing. Fetch ids are slot numbers from 1. Failures of the file system
// never fail an operation: they end the fetch in status 110 with class and issue
// ({6, 1, issue}: 1 folder not found, 2 target folder not found, 3 target file not found, 4 read
// error, 5 content larger than the maximum). Internal failures of a step write their code, and the
// next proceed fails with 215000.
//
// Concurrency: the object's lock guards its fetch slots and the reading of the path's folder; each
// fetch is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

constexpr uint32_t manucsr4fr0_max_objects = 1024;
// Longest folder of a path, in characters.
constexpr uint32_t manucsr4fr0_max_folder_length = 255;

enum manucsr4fr0_issue : uint32_t {
  manucsr4fr0_issue_folder_not_found = 1,
  manucsr4fr0_issue_target_folder_not_found = 2,
  manucsr4fr0_issue_target_name_not_found = 3,
  manucsr4fr0_issue_read_error = 4,
  manucsr4fr0_issue_content_size_exceeded = 5,
};

// Registers the class, then the table under "FS"; undoes both when either fails.
int32_t manucsr4fr0_unit_takeoff();
// Unregisters "FS", then the class.
int32_t manucsr4fr0_unit_landing();
int32_t manucsr4fr0_unit_is_cruising();

uint32_t manucsr4fr0_object_create();
int32_t manucsr4fr0_object_destroy(uint32_t object);
int32_t manucsr4fr0_object_is(uint32_t object);
// Frees every fetch and closes the path.
int32_t manucsr4fr0_clear(uint32_t object);
int32_t manucsr4fr0_validate_path(ustring path, ucsr_fields_error* error);
int32_t manucsr4fr0_path_open(uint32_t object, ustring path, uint32_t count, uint32_t* code);
int32_t manucsr4fr0_path_close(uint32_t object, uint32_t* code);
int32_t manucsr4fr0_fetch_begin(uint32_t object, ustring target, uint32_t kind,
                                const ucsr_fetch_limits* limits, uint32_t* fetch_id,
                                uint32_t* code);
int32_t manucsr4fr0_fetch_proceed(uint32_t object, uint32_t fetch_id, uint32_t* status,
                                  ucsr_fetch_progress* progress, uint32_t* code);
int32_t manucsr4fr0_fetch_set_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                    uint32_t* code);
int32_t manucsr4fr0_fetch_get_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                    uint32_t* code);
int32_t manucsr4fr0_fetch_get_question(uint32_t object, uint32_t fetch_id, ustring text,
                                       uint32_t* code);
int32_t manucsr4fr0_fetch_set_answer(uint32_t object, uint32_t fetch_id, ustring text,
                                     uint32_t* code);
int32_t manucsr4fr0_fetch_stop(uint32_t object, uint32_t fetch_id, uint32_t* code);
int32_t manucsr4fr0_fetch_cancel(uint32_t object, uint32_t fetch_id, uint32_t* code);
int32_t manucsr4fr0_fetch_get_error(uint32_t object, uint32_t fetch_id, uint32_t* failure_class,
                                    ucsr_fetch_error* error, uint32_t* code);
int32_t manucsr4fr0_fetch_end(uint32_t object, uint32_t fetch_id, uint32_t* code);
