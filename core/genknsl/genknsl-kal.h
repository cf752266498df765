// The lookup part of the lookup task: the list of lookup-server paths, the lookup file's name and
// target path, and the steps of the fetch from a server through the parse of its answer.
#pragma once

#include <cstdint>

#include "calltime/calltime.h"
#include "genknsl/genknsl-task.h"
#include "genknsl/genknsl.h"
#include "manknsl/manknsl.h"
#include "manucsr/manucsr.h"
#include "mstring/mstring.h"
#include "ucsranswer/ucsranswer.h"
#include "ucsrswitch/ucsr-fetch.h"

constexpr uint32_t genknsl_server_slots = 8;

// What the lookup keeps between its steps. Handles are created with the task and owned by it.
struct genknsl_lookup {
  uint32_t byte_fraction;  // 0..60
  ucsr_fetch_progress progress;
  ustring target_path;
  mstring_handle content;
  uint32_t servers[genknsl_server_slots];  // taken from the task's server list, not owned
  uint32_t server_count;
  uint32_t server_index;
  int32_t server_tried;
  uint32_t fetch_id;
  calltime_tick start_tick;
  manknsl answers;
  manucsr paths;
  ucsranswer answer_builder;
  ustring question;
  ustring answer;
};

int32_t genknsl_lookup_create_parts(genknsl_lookup* lookup);
void genknsl_lookup_destroy_parts(genknsl_lookup* lookup);
// Closes whatever is open, empties every owned object and zeroes the rest; 0 when a clear fails.
int32_t genknsl_lookup_clear(genknsl_lookup* lookup);

// The built-in lookup-server names: seven, of which the list's end marker leaves only the first.
const char* genknsl_lookup_server_name(uint32_t index);  // null at the end marker
// A server path: the requester path of the lookup server of that domain name.
int32_t genknsl_lookup_server_path(ustring out, const char* domain_name);

// out := the target path on a lookup server of a lookup file's name (bytes): "/", the first three
// bytes of the name's SHA-1 digest as lower-case hexadecimal pairs each followed by "/", then the
// name. 1 done, 0 the digest or a piece failed, 2 the name could not be appended.
int32_t genknsl_lookup_target_path(ustring out, mstring_handle file_name);

// Step 102: one server path per name of the built-in list into the task's server list.
genknsl_step_outcome genknsl_kal_build_server_list(genknsl_task* task);
// Steps 501 to 513 (any other step records 10083).
genknsl_step_outcome genknsl_kal_step(genknsl_task* task, genknsl_lookup* lookup, uint32_t step);
// ((60 - s) x received x 64 / T) >> 6 in unsigned 32-bit arithmetic, 0 while nothing arrived.
uint32_t genknsl_lookup_byte_fraction(const ucsr_fetch_progress* progress, uint32_t sub_progress);
