// Threads, events and waits on pthreads.
//
// Every thread and event is a record in one fixed table of waitable objects, guarded by one lock.
// A waiting thread links itself, with a condition variable of its own, into the waiter list of each
// object it waits for. A change of an object decides at once, under the lock, which of the threads
// linked to it are released: an auto-reset event set while threads wait for it goes to exactly one of
// them (the longest waiting one that it satisfies), a manual-reset event set releases every thread it
// satisfies at that moment, and each released thread gets its result before it runs, so a reset or a
// second set that follows cannot take the release back. A handle carries the record's index and a
// generation that changes each time the record is reused, so that a closed handle is refused even
// after its record was reused.
// A record lives while it is referenced: by its open handle, by each wait in progress on it and, for
// a thread, by the running thread itself.
#include "platform/platform.h"
#include "platform/platform-internal.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

enum class object_kind : uint8_t { unused, event, thread };

struct waiter_link;
class waiter_registration;

struct waitable_object {
  object_kind kind;
  uint8_t manual_reset;  // events only: a thread stays signalled once it has ended
  uint8_t signalled;
  uint8_t open;       // the handle has not been closed yet
  uint8_t suspended;  // threads: the entry must not run before platform_ResumeThread
  uint32_t generation;
  uint32_t references;
  uint32_t thread_id;  // threads: given by the creator (platform_first_created_thread_id and up)
  platform_thread_start_routine entry;
  void* argument;
  waiter_link* waiters;  // the threads waiting for a change of this object
};

// One thread's place in the waiter list of one object.
struct waiter_link {
  waiter_registration* owner;
  waiter_link* next;
};

// Room for the library's 128 worker threads with their wake events and many more events.
constexpr uint32_t object_capacity = 4096;

pthread_mutex_t objects_lock = PTHREAD_MUTEX_INITIALIZER;
waitable_object objects[object_capacity];
uint32_t next_free_search = 0;
uint32_t next_created_thread_id = platform_first_created_thread_id;  // under objects_lock

class objects_guard {
 public:
  objects_guard() { pthread_mutex_lock(&objects_lock); }
  ~objects_guard() { pthread_mutex_unlock(&objects_lock); }
  objects_guard(const objects_guard&) = delete;
  objects_guard& operator=(const objects_guard&) = delete;
};

// The functions and classes below run under objects_lock.

// A successful wait clears an auto-reset event.
void consume_signal(waitable_object* object) {
  if (object->kind == object_kind::event && object->manual_reset == 0) object->signalled = 0;
}

// The index of the object that satisfies the wait, after consuming its signal (wait for all: 0 after
// consuming all of them), or -1 when the objects do not satisfy it now.
int32_t satisfy_wait(waitable_object* const* waited, uint32_t count, bool wait_all) {
  if (!wait_all) {
    for (uint32_t i = 0; i < count; ++i) {
      if (waited[i]->signalled != 0) {
        consume_signal(waited[i]);
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (waited[i]->signalled == 0) return -1;
  }
  for (uint32_t i = 0; i < count; ++i) consume_signal(waited[i]);
  return 0;
}

// The calling thread's membership in the waiter lists of the objects it waits for, appended at the
// end of each list so that the longest waiting thread is served first. The objects must stay
// referenced while it lasts. A registration for a wait (with_rule) is completed by the change that
// satisfies it; any other registration is only woken by each change and looks for itself.
class waiter_registration {
 public:
  waiter_registration(waitable_object* const* waited, uint32_t count, bool with_rule = false,
                      bool wait_all = false)
      : waited_(waited), count_(count), with_rule_(with_rule), wait_all_(wait_all) {
    // Time-outs are measured on the monotonic clock, so that a change of the wall clock neither
    // shortens nor stretches a wait.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&wake_, &attributes);
    pthread_condattr_destroy(&attributes);
    for (uint32_t i = 0; i < count_; ++i) {
      links_[i] = waiter_link{this, nullptr};
      waiter_link** place = &waited_[i]->waiters;
      while (*place != nullptr) place = &(*place)->next;
      *place = &links_[i];
    }
  }
  ~waiter_registration() {
    for (uint32_t i = 0; i < count_; ++i) {
      waiter_link** place = &waited_[i]->waiters;
      while (*place != &links_[i]) place = &(*place)->next;
      *place = links_[i].next;
    }
    pthread_cond_destroy(&wake_);
  }
  waiter_registration(const waiter_registration&) = delete;
  waiter_registration& operator=(const waiter_registration&) = delete;

  // Waits for a change of one of the objects, or (with a deadline) until the deadline; false once
  // the deadline has passed. May also return without a change.
  bool wait(const timespec* deadline) {
    if (deadline == nullptr) {
      pthread_cond_wait(&wake_, &objects_lock);
      return true;
    }
    return pthread_cond_timedwait(&wake_, &objects_lock, deadline) != ETIMEDOUT;
  }

  // The index that completed the wait, or -1 while it goes on.
  int32_t result() const { return result_; }

  // Called for a change of one of the objects: completes a pending wait that the objects now
  // satisfy (consuming the signals it takes), and wakes the thread.
  void on_change() {
    if (with_rule_) {
      if (result_ >= 0) return;
      result_ = satisfy_wait(waited_, count_, wait_all_);
      if (result_ < 0) return;
    }
    pthread_cond_signal(&wake_);
  }

 private:
  waitable_object* const* waited_;
  uint32_t count_;
  bool with_rule_;
  bool wait_all_;
  int32_t result_ = -1;
  pthread_cond_t wake_;
  waiter_link links_[platform_MAXIMUM_WAIT_OBJECTS];
};

// Hands a change of the object to the threads waiting for it, longest waiting first.
void announce_change(const waitable_object* object) {
  for (const waiter_link* link = object->waiters; link != nullptr; link = link->next) {
    link->owner->on_change();
  }
}

platform_handle handle_of(const waitable_object* object) {
  const uint64_t index = static_cast<uint64_t>(object - objects);
  return reinterpret_cast<platform_handle>((uint64_t{object->generation} << 32) | ((index + 1) << 1));
}

// The open object a handle names, or null.
waitable_object* object_of(platform_handle handle) {
  const uint64_t value = reinterpret_cast<uint64_t>(handle);
  if ((value & 1) != 0) return nullptr;  // a file or search handle
  const uint64_t slot = (value & 0xFFFFFFFFu) >> 1;
  if (slot == 0 || slot > object_capacity) return nullptr;
  waitable_object* object = &objects[slot - 1];
  if (object->kind == object_kind::unused || object->open == 0 ||
      object->generation != static_cast<uint32_t>(value >> 32)) {
    return nullptr;
  }
  return object;
}

waitable_object* object_of_kind(platform_handle handle, object_kind kind) {
  waitable_object* object = object_of(handle);
  return object != nullptr && object->kind == kind ? object : nullptr;
}

// Takes an unused record, open and referenced by its handle; null when the table is full.
waitable_object* take_object(object_kind kind) {
  for (uint32_t step = 0; step < object_capacity; ++step) {
    const uint32_t index = (next_free_search + step) % object_capacity;
    waitable_object* object = &objects[index];
    if (object->kind != object_kind::unused) continue;
    next_free_search = (index + 1) % object_capacity;
    const uint32_t generation = object->generation;
    *object = waitable_object{};
    object->kind = kind;
    object->generation = generation;
    object->open = 1;
    object->references = 1;
    return object;
  }
  return nullptr;
}

void release_object(waitable_object* object) {
  if (--object->references != 0) return;
  object->kind = object_kind::unused;
  ++object->generation;
}

timespec deadline_after(uint32_t milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

uint32_t wait_for_objects(uint32_t count, const platform_handle* handles, bool wait_all,
                          uint32_t milliseconds) {
  if (count == 0 || count > platform_MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    return platform_WAIT_FAILED;
  }
  const bool limited = milliseconds != platform_INFINITE;
  const timespec deadline = limited ? deadline_after(milliseconds) : timespec{};

  objects_guard guard;
  waitable_object* waited[platform_MAXIMUM_WAIT_OBJECTS];
  for (uint32_t i = 0; i < count; ++i) {
    waited[i] = object_of(handles[i]);
    if (waited[i] == nullptr) {
      for (uint32_t k = 0; k < i; ++k) release_object(waited[k]);
      return platform_WAIT_FAILED;
    }
    // The wait keeps the record alive even when another thread closes the handle meanwhile.
    ++waited[i]->references;
  }

  uint32_t result = platform_WAIT_TIMEOUT;
  const int32_t ready = satisfy_wait(waited, count, wait_all);
  if (ready >= 0) {
    result = platform_WAIT_OBJECT_0 + static_cast<uint32_t>(ready);
  } else if (!limited || milliseconds != 0) {
    // From here on the changes of the objects complete the wait; the thread only looks.
    waiter_registration registration(waited, count, true, wait_all);
    bool timed_out = false;
    while (registration.result() < 0 && !timed_out) {
      timed_out = !registration.wait(limited ? &deadline : nullptr);
    }
    if (registration.result() >= 0) {
      result = platform_WAIT_OBJECT_0 + static_cast<uint32_t>(registration.result());
    }
  }
  for (uint32_t i = 0; i < count; ++i) release_object(waited[i]);
  return result;
}

// Signals a thread's end when its entry returns or platform_ExitThread unwinds its frames.
class thread_end_signal {
 public:
  explicit thread_end_signal(waitable_object* object) : object_(object) {}
  ~thread_end_signal() {
    objects_guard guard;
    object_->signalled = 1;
    announce_change(object_);
    release_object(object_);
  }
  thread_end_signal(const thread_end_signal&) = delete;
  thread_end_signal& operator=(const thread_end_signal&) = delete;

 private:
  waitable_object* object_;
};

void* run_thread(void* parameter) {
  waitable_object* object = static_cast<waitable_object*>(parameter);
  platform_thread_start_routine entry;
  void* argument;
  {
    // The start gate: take the id the creator gave, then wait to be resumed.
    objects_guard guard;
    platform_adopt_thread_id(object->thread_id);
    waiter_registration registration(&object, 1);
    while (object->suspended != 0) registration.wait(nullptr);
    entry = object->entry;
    argument = object->argument;
  }
  thread_end_signal end_signal(object);
  entry(argument);
  return nullptr;
}

}  // namespace

// ---- Threads -------------------------------------------------------------------------------------

platform_handle platform_CreateThread(void* /*attributes*/, uint64_t stack_size,
                                      platform_thread_start_routine entry, void* argument,
                                      uint32_t creation_flags, uint32_t* thread_id) {
  if (entry == nullptr) return nullptr;
  waitable_object* object;
  {
    objects_guard guard;
    object = take_object(object_kind::thread);
    if (object == nullptr) return nullptr;
    object->references = 2;  // the handle and the running thread
    object->suspended = (creation_flags & platform_CREATE_SUSPENDED) != 0 ? 1 : 0;
    object->entry = entry;
    object->argument = argument;
    // Wraps after 2^31 threads, never reaching 0 or the kernel's ids.
    object->thread_id = next_created_thread_id;
    next_created_thread_id = next_created_thread_id == UINT32_MAX ? platform_first_created_thread_id
                                                                  : next_created_thread_id + 1;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int created = 0;
  if (stack_size != 0) {
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t granule = page > 0 ? static_cast<uint64_t>(page) : 4096;
    const uint64_t smallest = static_cast<uint64_t>(PTHREAD_STACK_MIN);
    uint64_t size = stack_size < smallest ? smallest : stack_size;
    size = (size + granule - 1) / granule * granule;
    created = pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  if (created == 0) created = pthread_create(&thread, &attributes, run_thread, object);
  pthread_attr_destroy(&attributes);

  objects_guard guard;
  if (created != 0) {
    object->open = 0;
    object->references = 1;
    release_object(object);
    return nullptr;
  }
  // The new thread needs not have run: its id is already known.
  if (thread_id != nullptr) *thread_id = object->thread_id;
  return handle_of(object);
}

int32_t platform_SetThreadPriority(platform_handle thread, int32_t /*priority*/) {
  objects_guard guard;
  return object_of_kind(thread, object_kind::thread) != nullptr ? 1 : 0;
}

uint32_t platform_ResumeThread(platform_handle thread) {
  objects_guard guard;
  waitable_object* object = object_of_kind(thread, object_kind::thread);
  if (object == nullptr) return platform_WAIT_FAILED;
  const uint32_t previous = object->suspended;
  object->suspended = 0;
  announce_change(object);
  return previous;
}

void platform_ExitThread(uint32_t /*code*/) {
  // The unwinding runs the end signal of a thread started by platform_CreateThread.
  pthread_exit(nullptr);
}

// ---- Handles and events --------------------------------------------------------------------------

int32_t platform_CloseHandle(platform_handle handle) {
  if ((reinterpret_cast<uintptr_t>(handle) & 1) != 0) return platform_close_file_handle(handle);
  objects_guard guard;
  waitable_object* object = object_of(handle);
  if (object == nullptr) return 0;
  object->open = 0;
  release_object(object);
  return 1;
}

platform_handle platform_CreateEventA(void* /*attributes*/, int32_t manual_reset,
                                      int32_t initially_set, const char* name) {
  if (name != nullptr) return nullptr;
  objects_guard guard;
  waitable_object* object = take_object(object_kind::event);
  if (object == nullptr) return nullptr;
  object->manual_reset = manual_reset != 0 ? 1 : 0;
  object->signalled = initially_set != 0 ? 1 : 0;
  return handle_of(object);
}

int32_t platform_SetEvent(platform_handle event) {
  objects_guard guard;
  waitable_object* object = object_of_kind(event, object_kind::event);
  if (object == nullptr) return 0;
  object->signalled = 1;
  announce_change(object);
  return 1;
}

int32_t platform_ResetEvent(platform_handle event) {
  objects_guard guard;
  waitable_object* object = object_of_kind(event, object_kind::event);
  if (object == nullptr) return 0;
  object->signalled = 0;
  return 1;
}

// ---- Waits ---------------------------------------------------------------------------------------

uint32_t platform_WaitForSingleObject(platform_handle handle, uint32_t milliseconds) {
  return wait_for_objects(1, &handle, false, milliseconds);
}

uint32_t platform_WaitForMultipleObjects(uint32_t count, const platform_handle* handles,
                                         int32_t wait_all, uint32_t milliseconds) {
  return wait_for_objects(count, handles, wait_all != 0, milliseconds);
}

void platform_Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  const timespec deadline = deadline_after(milliseconds);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
