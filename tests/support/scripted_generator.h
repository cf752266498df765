// A generator whose every answer is scripted, run through the twelve-operation interface in place
// of the lookup or slide generator. A test sets scripted_generator::next before a start; each object
// the interface creates takes that script and records what was asked of it. Objects live in a
// fixed table; the worker thread touches an object only between its start and its finish, and the
// test reads the records once the processor says it has finished.
#pragma once

#include <atomic>
#include <cstdint>

#include "callthrd/callthrd.h"
#include "gen/gen.h"

namespace scripted_generator {

struct script {
  int32_t start_answer = 1;
  int32_t zones = 3;             // zone calls until no work is left; -1: never done
  int32_t failing_zone = -1;     // the zone call (from 1) that answers 0
  int32_t progress_step = 10;    // progress after zone k: k * step, at most 100
  int32_t failing_progress = -1; // the zone call (from 1) after which get_progress answers 0
  int32_t succeeded = 1;
  int32_t result = 0;            // written as one int32 by get_result
  int32_t error = 0;             // written as one int32 by get_error
  uint32_t zone_sleep_ms = 0;    // each zone call sleeps this long
  int32_t ends_on_abort = 0;     // 1: the zone after an abort reports that no work is left
};

struct object {
  int32_t live;
  script s;
  void* input;
  int32_t zone_calls;
  int32_t abort_calls;
  int32_t zone_calls_before_abort;
  int32_t stop_calls;
  uint32_t zone_thread;  // the thread of the last zone call
};

constexpr uint32_t capacity = 64;
constexpr uint32_t handle_base = 0x5c000;

inline script next{};
inline object objects[capacity]{};
inline std::atomic<int32_t> created{0};
inline std::atomic<int32_t> destroyed{0};

inline object* find(uint32_t handle) {
  if (handle <= handle_base || handle > handle_base + capacity) return nullptr;
  object* o = &objects[handle - handle_base - 1];
  return o->live != 0 ? o : nullptr;
}

// The object made last (the highest handle in use), for tests that run one generator at a time.
inline uint32_t last_handle() {
  for (uint32_t i = capacity; i > 0; --i) {
    if (objects[i - 1].live != 0) return handle_base + i;
  }
  return 0;
}

// Back to an empty table and the default script.
inline void reset() {
  next = script{};
  for (object& o : objects) o = object{};
  created = 0;
  destroyed = 0;
}

inline uint32_t object_create() {
  for (uint32_t i = 0; i < capacity; ++i) {
    if (objects[i].live == 0) {
      objects[i] = object{};
      objects[i].live = 1;
      objects[i].s = next;
      ++created;
      return handle_base + i + 1;
    }
  }
  return 0;
}
inline int32_t object_destroy(uint32_t h) {
  object* o = find(h);
  if (o == nullptr) return 0;
  o->live = 0;
  ++destroyed;
  return 1;
}
inline int32_t object_is(uint32_t h) { return find(h) != nullptr ? 1 : 0; }
inline int32_t clear(uint32_t h) { return find(h) != nullptr ? 1 : 0; }
inline int32_t start(uint32_t h, void* input) {
  object* o = find(h);
  if (o == nullptr) return 0;
  o->input = input;
  return o->s.start_answer;
}
inline int32_t abort(uint32_t h) {
  object* o = find(h);
  if (o == nullptr) return 0;
  if (o->abort_calls++ == 0) o->zone_calls_before_abort = o->zone_calls;
  return 1;
}
inline int32_t zone(uint32_t h, int32_t* more) {
  object* o = find(h);
  if (o == nullptr) return 0;
  const int32_t call = ++o->zone_calls;
  o->zone_thread = callthrd_get_current_thread_id();
  if (o->s.zone_sleep_ms != 0) callthrd_sleep(o->s.zone_sleep_ms);
  if (call == o->s.failing_zone) return 0;
  *more = (o->s.zones < 0 || call < o->s.zones) ? 1 : 0;
  if (o->s.ends_on_abort != 0 && o->abort_calls != 0) *more = 0;
  return 1;
}
inline int32_t get_progress(uint32_t h, void* progress) {
  object* o = find(h);
  if (o == nullptr || o->zone_calls == o->s.failing_progress) return 0;
  const int32_t p = o->zone_calls * o->s.progress_step;
  *static_cast<int32_t*>(progress) = p > 100 ? 100 : p;
  return 1;
}
inline int32_t is_succeeded(uint32_t h) {
  object* o = find(h);
  return o != nullptr ? o->s.succeeded : 0;
}
inline int32_t get_error(uint32_t h, void* record) {
  object* o = find(h);
  if (o == nullptr || record == nullptr) return 0;
  *static_cast<int32_t*>(record) = o->s.error;
  return 1;
}
inline int32_t get_result(uint32_t h, void* record) {
  object* o = find(h);
  if (o == nullptr || record == nullptr) return 0;
  *static_cast<int32_t*>(record) = o->s.result;
  return 1;
}
inline int32_t stop(uint32_t h) {
  object* o = find(h);
  if (o == nullptr) return 0;
  ++o->stop_calls;
  return 1;
}

inline const gen_interface_functions functions{object_create, object_destroy, object_is,   clear,
                                               start,         abort,          zone,        get_progress,
                                               is_succeeded,  get_error,      get_result,  stop};

}  // namespace scripted_generator
