#include "processor/processor.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "platform/platform.h"
#include "rootclass/rootclass.h"

namespace {

struct processor_record {
  uint32_t reserved;  // always 0
  callthrd_thread thread;
  // Everything below is shared with the worker and read or written only under the thread's lock.
  gen_interface_functions functions;
  uint32_t generator;
  uint32_t progress_size;
  void* progress;
  uint32_t started;
  uint32_t abort_requested;
  uint32_t achieved;
  uint32_t finished;
};

constinit rootclass_class_unit<processor_record> own_class;

// Threads belong to the main thread: from any other thread every operation refuses, rather than
// acting on a worker whose thread calls would be ignored.
processor_record* record_of(processor handle) {
  return platform_unit_fct_is_main_thread() != 0 ? own_class.find(handle) : nullptr;
}

// Holds the worker's lock for the lifetime of a scope.
class worker_lock {
 public:
  explicit worker_lock(callthrd_thread thread) : thread_(thread) { callthrd_thread_sync_enter(thread_); }
  ~worker_lock() { callthrd_thread_sync_leave(thread_); }
  worker_lock(const worker_lock&) = delete;
  worker_lock& operator=(const worker_lock&) = delete;

 private:
  callthrd_thread thread_;
};

bool has_every_function(const gen_interface_functions* f) {
  return f->object_create != nullptr && f->object_destroy != nullptr && f->object_is != nullptr &&
         f->clear != nullptr && f->start != nullptr && f->abort != nullptr && f->zone != nullptr &&
         f->get_progress != nullptr && f->is_succeeded != nullptr && f->get_error != nullptr &&
         f->get_result != nullptr && f->stop != nullptr;
}

// The shared state back to idle; the caller holds the lock and has disposed of what it held.
void zero_shared_state(processor_record* r) {
  r->functions = {};
  r->generator = 0;
  r->progress_size = 0;
  r->progress = nullptr;
  r->started = 0;
  r->abort_requested = 0;
  r->achieved = 0;
  r->finished = 0;
}

void free_progress(processor_record* r) {
  callmem_deallocate_func(r->progress, "processor", nullptr);
  r->progress = nullptr;
}

// Runs one installed generator until it has no work left, fails, or the thread is told to end
// (false: the thread ends at once).
bool run_generator(callthrd_thread thread, processor_record* r, uint32_t generator) {
  gen_interface_functions f{};
  {
    worker_lock lock(thread);
    f.zone = r->functions.zone;
    f.get_progress = r->functions.get_progress;
    f.abort = r->functions.abort;
  }
  bool abort_handed_on = false;
  int32_t more = 1;
  while (more != 0) {
    if (callthrd_thread_is_terminated(thread) != 0) return false;
    if (!abort_handed_on) {
      uint32_t requested = 0;
      {
        worker_lock lock(thread);
        requested = r->abort_requested;
      }
      if (requested != 0) {
        f.abort(generator);
        abort_handed_on = true;
      }
    }
    more = 0;
    if (f.zone(generator, &more) == 0) break;
    worker_lock lock(thread);
    callmem_set(r->progress, 0, r->progress_size);
    if (f.get_progress(generator, r->progress) == 0) break;
    if (more == 0) r->achieved = 1;
  }
  worker_lock lock(thread);
  r->finished = 1;
  return true;
}

// The generator the worker should run next, once one is installed and not finished yet; 0 when the
// thread is told to end first. Sleeps on the thread's lock until a start or the stop request.
uint32_t wait_for_generator(callthrd_thread thread, processor_record* r) {
  worker_lock lock(thread);
  while (callthrd_thread_is_terminated(thread) == 0) {
    if (r->started != 0 && r->finished == 0) return r->generator;
    callthrd_thread_sync_wait(thread);
  }
  return 0;
}

// The worker: runs each installed generator in turn until it is told to end.
int32_t worker_loop(callthrd_thread thread, void* data) {
  auto* r = static_cast<processor_record*>(data);
  for (uint32_t generator; (generator = wait_for_generator(thread, r)) != 0;) {
    if (!run_generator(thread, r, generator)) break;
  }
  return 1;
}

bool worker_is_running(callthrd_thread thread) {
  return callthrd_thread_is_started(thread) != 0 && callthrd_thread_is_finished(thread) == 0;
}

// A worker that a clear ended cannot start again: it is replaced by a new idle one.
bool worker_ready(processor_record* r) {
  if (r->thread != nullptr && callthrd_thread_is_finished(r->thread) == 0) return true;
  if (r->thread != nullptr) callthrd_thread_destroy(r->thread);
  r->thread = callthrd_thread_create(worker_loop, r);
  return r->thread != nullptr;
}

// The shared flags read together under the lock.
struct flags {
  uint32_t started;
  uint32_t abort_requested;
  uint32_t achieved;
  uint32_t finished;
};

bool read_flags(processor handle, processor_record** out, flags* f) {
  processor_record* r = record_of(handle);
  if (r == nullptr || r->thread == nullptr) return false;
  worker_lock lock(r->thread);
  *f = {r->started, r->abort_requested, r->achieved, r->finished};
  *out = r;
  return true;
}

// The generator may be asked for its verdict, error or result: started, achieved, not aborted.
processor_record* verdict_ready(processor handle) {
  processor_record* r = nullptr;
  flags f{};
  if (!read_flags(handle, &r, &f)) return nullptr;
  if (f.started == 0 || f.achieved == 0 || f.abort_requested != 0) return nullptr;
  return r;
}

}  // namespace

int32_t processor_unit_takeoff() { return own_class.takeoff("processor", processor_max_objects); }
int32_t processor_unit_landing() { return own_class.landing(); }
int32_t processor_unit_is_cruising() { return own_class.is_cruising(); }

processor processor_object_create() {
  const processor handle = own_class.create();
  if (handle == 0) return 0;
  processor_record* r = record_of(handle);
  r->thread = callthrd_thread_create(worker_loop, r);
  if (r->thread == nullptr) {
    own_class.destroy(handle, [](processor_record*) {});
    return 0;
  }
  return handle;
}

int32_t processor_object_destroy(processor handle) {
  if (processor_clear(handle) == 0) return 0;
  return own_class.destroy(handle, [](processor_record* r) {
    callthrd_thread_destroy(r->thread);
    r->thread = nullptr;
  });
}

int32_t processor_object_is(processor handle) { return record_of(handle) != nullptr ? 1 : 0; }

int32_t processor_clear(processor handle) {
  processor_record* r = record_of(handle);
  if (r == nullptr) return 0;
  if (r->thread != nullptr && worker_is_running(r->thread)) {
    callthrd_thread_terminate(r->thread);
    callthrd_thread_wait_for(r->thread);
  }
  // The worker has ended or never ran: nothing else touches the shared state now.
  worker_lock lock(r->thread);
  if (r->generator != 0 && r->functions.object_destroy != nullptr) {
    r->functions.object_destroy(r->generator);
  }
  free_progress(r);
  zero_shared_state(r);
  r->reserved = 0;
  return 1;
}

int32_t processor_start(processor handle, const gen_interface_functions* functions,
                        uint32_t progress_size, void* input) {
  processor_record* r = record_of(handle);
  if (r == nullptr || functions == nullptr || !has_every_function(functions) || input == nullptr ||
      progress_size == 0) {
    return 0;
  }
  {
    worker_lock lock(r->thread);
    if (r->started != 0) return 0;
  }
  if (!worker_ready(r)) return 0;
  {
    worker_lock lock(r->thread);
    zero_shared_state(r);
    r->functions = *functions;
    r->generator = functions->object_create();
    if (r->generator == 0) {
      zero_shared_state(r);
      return 0;
    }
    r->progress = callmem_allocate_func(1, progress_size, "processor", 0);
    if (r->progress != nullptr) {
      callmem_set(r->progress, 0, progress_size);
      r->progress_size = progress_size;
    }
    if (r->progress == nullptr || functions->start(r->generator, input) == 0) {
      functions->object_destroy(r->generator);
      free_progress(r);
      zero_shared_state(r);
      return 0;
    }
    r->started = 1;
  }
  if (callthrd_thread_is_started(r->thread) == 0) {
    callthrd_thread_start(r->thread);
  } else {
    callthrd_thread_sync_signal(r->thread);
  }
  return 1;
}

int32_t processor_is_started(processor handle) {
  processor_record* r = nullptr;
  flags f{};
  return read_flags(handle, &r, &f) && f.started != 0 ? 1 : 0;
}

int32_t processor_abort(processor handle) {
  processor_record* r = record_of(handle);
  if (r == nullptr || r->thread == nullptr) return 0;
  worker_lock lock(r->thread);
  if (r->started == 0) return 0;
  r->abort_requested = 1;
  return 1;
}

int32_t processor_is_aborted(processor handle) {
  processor_record* r = nullptr;
  flags f{};
  return read_flags(handle, &r, &f) && f.started != 0 && f.abort_requested != 0 ? 1 : 0;
}

int32_t processor_abort_and_wait(processor handle) {
  if (processor_abort(handle) == 0) return 0;
  while (processor_is_finished(handle) == 0) {
    if (processor_is_started(handle) == 0) return 0;
    callthrd_sleep(processor_poll_milliseconds);
  }
  return 1;
}

int32_t processor_get_progress(processor handle, void* destination) {
  processor_record* r = record_of(handle);
  if (r == nullptr || r->thread == nullptr || destination == nullptr) return 0;
  worker_lock lock(r->thread);
  if (r->started == 0 || r->progress == nullptr) return 0;
  const auto* from = static_cast<const uint8_t*>(r->progress);
  auto* to = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < r->progress_size; ++i) to[i] = from[i];
  return 1;
}

int32_t processor_is_finished(processor handle) {
  processor_record* r = nullptr;
  flags f{};
  return read_flags(handle, &r, &f) && f.started != 0 && f.finished != 0 ? 1 : 0;
}

int32_t processor_is_achieved(processor handle) {
  processor_record* r = nullptr;
  flags f{};
  return read_flags(handle, &r, &f) && f.started != 0 && f.achieved != 0 ? 1 : 0;
}

int32_t processor_is_succeeded(processor handle) {
  processor_record* r = verdict_ready(handle);
  return r != nullptr ? r->functions.is_succeeded(r->generator) : 0;
}

int32_t processor_get_error(processor handle, void* record) {
  processor_record* r = verdict_ready(handle);
  return r != nullptr ? r->functions.get_error(r->generator, record) : 0;
}

int32_t processor_get_result(processor handle, void* record) {
  processor_record* r = verdict_ready(handle);
  return r != nullptr ? r->functions.get_result(r->generator, record) : 0;
}

int32_t processor_stop(processor handle) {
  processor_record* r = record_of(handle);
  if (r == nullptr || r->thread == nullptr) return 0;
  worker_lock lock(r->thread);
  if (r->started == 0 || r->finished == 0) return 0;
  const int32_t stopped = r->functions.stop(r->generator);
  free_progress(r);
  const int32_t destroyed = r->functions.object_destroy(r->generator);
  zero_shared_state(r);
  return stopped != 0 && destroyed != 0 ? 1 : 0;
}

int32_t processor_end_request(processor handle) {
  processor_record* r = record_of(handle);
  if (r == nullptr || r->thread == nullptr || !worker_is_running(r->thread)) return 0;
  callthrd_thread_terminate(r->thread);
  return 1;
}
