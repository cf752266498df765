// Processors: one worker thread each, running one generator at a time through the twelve-operation
// generator interface. The main thread installs and starts a generator, reads its progress, status,
// error and result and takes it down; the worker sleeps until a generator is installed or it is
// told to end, then calls the generator's zone until no work is left, handing on an abort request
// before every zone and copying the progress after it. The two meet only under the worker thread's
// own lock.
//
// A processor is idle (nothing started), running (started, not finished) or finished (started and
// finished, achieved when the zone reported that no work was left). Every operation runs on the
// library's main thread and answers 0 on a bad handle or outside the state it needs.
#pragma once

#include <cstdint>

#include "gen/gen.h"

using processor = uint32_t;

constexpr uint32_t processor_max_objects = 1024;
// How often processor_abort_and_wait looks whether the worker is done.
constexpr uint32_t processor_poll_milliseconds = 10;

int32_t processor_unit_takeoff();
int32_t processor_unit_landing();
int32_t processor_unit_is_cruising();

// An idle processor with its worker thread (created, not started), or 0.
processor processor_object_create();
// Clears, then destroys the worker thread and the processor.
int32_t processor_object_destroy(processor handle);
int32_t processor_object_is(processor handle);
// Back to idle from any state: a running worker is told to end and waited for, the generator is
// destroyed and the progress record freed. A later start gives the processor a new worker.
int32_t processor_clear(processor handle);

// Installs a generator of the given interface and starts it on input, with a zero-filled progress
// record of progress_size bytes. Refused when an operation is missing, input is null, the size is 0,
// the processor is not idle, or the generator cannot be created or started (the generator is then
// destroyed and the processor stays idle). Starts the worker at the first start.
int32_t processor_start(processor handle, const gen_interface_functions* functions,
                        uint32_t progress_size, void* input);
int32_t processor_is_started(processor handle);
// Asks the running generator to stop early; the worker hands the request on before its next zone.
int32_t processor_abort(processor handle);
int32_t processor_is_aborted(processor handle);
// Asks for the abort, then looks every 10 ms until the worker is done with the generator.
int32_t processor_abort_and_wait(processor handle);

// Copies the progress record (progress_size bytes) into destination; started only. A finished
// processor keeps the last progress.
int32_t processor_get_progress(processor handle, void* destination);
int32_t processor_is_finished(processor handle);
int32_t processor_is_achieved(processor handle);
// The generator's own verdict when it achieved its work without being asked to abort; else 0.
int32_t processor_is_succeeded(processor handle);
// The generator's error or result into the caller's record, under the same condition.
int32_t processor_get_error(processor handle, void* record);
int32_t processor_get_result(processor handle, void* record);
// Finished only: stops and destroys the generator and frees the progress record; the processor is
// idle again and its worker sleeps until the next start. 1 only when the generator's stop and
// destroy both did.
int32_t processor_stop(processor handle);

// Tells a running worker to end without waiting for it, so that an owner of several processors
// lets all of them wind down at once before clearing or destroying each; 0 when no worker runs.
int32_t processor_end_request(processor handle);
