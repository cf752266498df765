// The slide task's record and the helpers its regions share. Only the task's own files include it.
#pragma once

#include <cstdint>

#include "calltime/calltime.h"
#include "errslide/errslide.h"
#include "genksdl/genksdl.h"
#include "manksdl/manksdl.h"
#include "ucsrswitch/ucsr-fetch.h"

// One region's steps: the step numbers x00 mean none.
struct genksdl_steps {
  uint32_t next;
  uint32_t current;
  uint32_t previous;
  uint32_t sub_progress;  // 0..100
};

// One image file of the slide while region 4 runs.
struct genksdl_file {
  uint32_t identifier;  // ustring owned by the slide manager
  uint32_t fetch_id;
  int32_t fetch_open;
  manksdl_file_info info;
  uint32_t content;  // mstream owned by the record
  ucsr_fetch_progress progress;
};

// A failure the task would have recorded had it not shown an error slide for it; kept so that the
// message of a failed error slide can name it.
struct genksdl_pending_failure {
  int32_t set;
  uint32_t code;
  uint32_t kind;
  uint32_t detail;
};

struct genksdl_task {
  int32_t started;
  int32_t aborted;
  // The input.
  uint32_t path_manager;  // manucsr, not owned
  uint32_t ui_texts;      // kpuit, not owned
  uint32_t network_id;    // ustring
  uint32_t request_kind;
  uint32_t in_file;       // ustring
  uint32_t in_nature;
  uint32_t in_cache;
  uint32_t in_file_fields;  // setdata
  uint32_t in_session;      // setdata
  uint32_t in_entry;        // entry
  uint32_t encoding;
  uint32_t address_script;
  uint32_t version;
  uint32_t address;       // ustring
  uint32_t network_name;  // ustring
  uint32_t site_name;     // ustring
  // The machine.
  uint32_t region;
  uint32_t base_progress;
  calltime_tick start_tick;
  uint32_t total_bytes;
  uint32_t manager;          // manksdl: the slide, or an error slide's message document
  uint32_t details_manager;  // manksdl: an error slide's details document
  uint32_t answer;           // ucsranswer
  uint32_t question_text;    // ustring
  uint32_t answer_text;      // ustring
  uint32_t detail_text;      // ustring: the message an error slide shows for a manager failure
  // The current request.
  uint32_t request_type;  // 1..4
  uint32_t target;        // ustring
  uint32_t target_nature;
  uint32_t target_cache;
  uint32_t target_file_fields;  // setdata
  uint32_t target_session;      // setdata
  uint32_t target_entry;        // entry
  manksdl_document_info info;
  uint32_t document;         // mstring
  uint32_t details_document;  // mstring
  uint32_t new_session;      // setdata
  uint32_t document_text;    // ustring
  // The next info.
  uint32_t next_present;
  uint32_t next_delay;
  uint32_t next_file;  // ustring
  uint32_t next_nature;
  uint32_t next_cache;
  uint32_t next_file_fields;  // setdata
  uint32_t buttons;           // blist of xbutton
  uint32_t lead;
  uint32_t vignette;
  uint32_t details;
  uint32_t error_slide;
  int32_t error_slide_prepared;
  uint32_t error_slide_code;  // the code of the last error slide written, 0 none
  genksdl_pending_failure pending;
  uint32_t message;  // ustring
  int32_t message_set;
  // Regions 1 to 5.
  genksdl_steps steps[5];
  // Region 2.
  uint32_t fetch_fraction;
  ucsr_fetch_progress fetch_progress;
  uint32_t fetch_id;
  int32_t fetch_open;
  // Region 3.
  int32_t redirect_seen;
  // Region 4.
  uint32_t file_fraction;
  uint32_t file_index;
  uint32_t file_count;
  genksdl_file* files;
  int32_t first_pass;
  // The outcome.
  genksdl_result result;
  int32_t error_flag;
};

// The task behind a handle, or null.
genksdl_task* genksdl_find(genksdl handle);
