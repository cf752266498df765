// The slide task's state machine: the steps of regions 1 to 8 and the helpers they share with the
// operations.
#pragma once

#include <cstdint>

#include "genksdl/genksdl-internal.h"

// Runs the current step of the task's region; 0 when a failure could not be recorded.
int32_t genksdl_run_step(genksdl_task* t);

// Records a failure unless one is recorded already (the first wins): the text of label 900 with the
// code, then for a kind other than internal " ", the kind's name, ":" and the detail. 0 when the
// message cannot be built.
int32_t genksdl_record(genksdl_task* t, uint32_t code, uint32_t kind, uint32_t detail);
// Records, then ends the task in region 7 (region 8 once an abort was asked for).
int32_t genksdl_fail(genksdl_task* t, uint32_t code, uint32_t kind, uint32_t detail);

// Enters a region: regions 1 to 5 start again at their first step with sub-progress 0; leaving
// region 4 frees its file records.
void genksdl_enter_region(genksdl_task* t, uint32_t region);
// 1 while the task has a fetch open on the path manager.
bool genksdl_fetch_is_open(const genksdl_task* t);

void genksdl_reset_document_info(genksdl_task* t);
// Destroys every xbutton of the button list and empties it; 0 when one could not be destroyed.
int32_t genksdl_destroy_buttons(genksdl_task* t);
// Ends the open fetches of region 4's records and frees the records.
void genksdl_free_files(genksdl_task* t);
