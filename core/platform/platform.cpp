// The platform unit on Linux: life cycle, main thread, memory blocks, locks, virtual memory,
// system information, the non-local jump, strict UTF-8/UTF-16 conversion and environment folders.
#include "platform/platform.h"
#include "platform/platform-internal.h"

#include "base/base-utf8.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Guards the main-thread record. Statically initialised, so that two racing takeoffs can never use
// it before it exists.
pthread_mutex_t unit_lock = PTHREAD_MUTEX_INITIALIZER;
uint32_t main_thread_id = 0;
int32_t main_thread_recorded = 0;
int32_t unit_up = 0;

static_assert(sizeof(pthread_mutex_t) <= sizeof(platform_critical_section::storage));
static_assert(alignof(pthread_mutex_t) <= alignof(platform_critical_section));

pthread_mutex_t* native_mutex(platform_critical_section* section) {
  return reinterpret_cast<pthread_mutex_t*>(section->storage);
}

// Environment values longer than this many UTF-16 units are refused.
constexpr int32_t environment_value_limit = 512;

}  // namespace

// ---- Life cycle and main thread ----------------------------------------------------------------

int32_t platform_unit_takeoff() {
  pthread_mutex_lock(&unit_lock);
  if (main_thread_recorded != 0) {
    pthread_mutex_unlock(&unit_lock);
    return 0;
  }
  main_thread_id = platform_GetCurrentThreadId();
  main_thread_recorded = 1;
  pthread_mutex_unlock(&unit_lock);

  if (unit_up != 0) return 0;
  // Name resolution, adapter addresses and native system information are the system's own on
  // Linux, and the conversion mode is always strict: there is nothing to bind.
  unit_up = 1;
  return 1;
}

void platform_unit_landing() {
  if (unit_up == 0) return;
  pthread_mutex_lock(&unit_lock);
  main_thread_id = 0;
  main_thread_recorded = 0;
  pthread_mutex_unlock(&unit_lock);
  unit_up = 0;
}

int32_t platform_unit_is_cruising() { return unit_up; }

int32_t platform_unit_fct_is_main_thread() {
  pthread_mutex_lock(&unit_lock);
  const int32_t result =
      (main_thread_recorded != 0 && main_thread_id == platform_GetCurrentThreadId()) ? 1 : 0;
  pthread_mutex_unlock(&unit_lock);
  return result;
}

// ---- Memory blocks -------------------------------------------------------------------------------

void* platform_memset(void* pointer, int value, uint64_t count) {
  return std::memset(pointer, value & 0xFF, count);
}

void* platform_memcpy(void* destination, const void* source, uint64_t count) {
  return std::memcpy(destination, source, count);
}

void* platform_memmove(void* destination, const void* source, uint64_t count) {
  return std::memmove(destination, source, count);
}

int32_t platform_memcmp(const void* a, const void* b, uint64_t count) {
  const int result = std::memcmp(a, b, count);
  return result == 0 ? 0 : (result > 0 ? 1 : -1);
}

void platform_zero_secure(void* pointer, uint64_t count) { explicit_bzero(pointer, count); }

int32_t InterlockedIncrement(volatile int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// ---- Non-local jump ----------------------------------------------------------------------------

void platform_longjmp(platform_jmp_buf* buffer, int32_t value) {
  buffer->value = value;
  std::longjmp(buffer->context, 1);
}

// ---- System information and process -----------------------------------------------------------

int32_t platform_getnativesysteminfo_is_available() { return 1; }

void platform_GetSystemInfo(platform_system_info* information) {
  if (information == nullptr) return;
  std::memset(information, 0, sizeof(*information));
  const long page = sysconf(_SC_PAGESIZE);
  information->page_size = page > 0 ? static_cast<uint32_t>(page) : 4096;
  information->allocation_granularity = 65536;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  information->number_of_processors = processors > 0 ? static_cast<uint32_t>(processors) : 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int cpu = 0; cpu < 64; ++cpu) {
      if (CPU_ISSET(cpu, &set)) information->active_processor_mask |= uint64_t{1} << cpu;
    }
  }
  information->minimum_application_address = reinterpret_cast<void*>(uintptr_t{0x10000});
  information->maximum_application_address = reinterpret_cast<void*>(uintptr_t{0x7FFFFFFEFFFF});
}

void platform_ExitProcess(uint32_t code) { _exit(static_cast<int>(code)); }

namespace {

// The calling thread's kernel id, asked of the kernel once per thread: every exported call checks
// the thread it comes from, and a system call each time would cost more than the call itself. A
// forked child runs as a new thread with an id of its own, so the child forgets the copied value.
thread_local uint32_t cached_thread_id = 0;
void forget_thread_id_in_child() { cached_thread_id = 0; }

}  // namespace

void platform_adopt_thread_id(uint32_t id) { cached_thread_id = id; }

uint32_t platform_GetCurrentThreadId() {
  if (cached_thread_id == 0) {
    static const int child_handler = pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);
    (void)child_handler;
    cached_thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  }
  return cached_thread_id;
}

// ---- Critical sections -------------------------------------------------------------------------

void platform_InitializeCriticalSection(platform_critical_section* section) {
  std::memset(section, 0, sizeof(*section));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(native_mutex(section), &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void platform_EnterCriticalSection(platform_critical_section* section) {
  pthread_mutex_lock(native_mutex(section));
}

void platform_LeaveCriticalSection(platform_critical_section* section) {
  pthread_mutex_unlock(native_mutex(section));
}

void platform_DeleteCriticalSection(platform_critical_section* section) {
  pthread_mutex_destroy(native_mutex(section));
}

// ---- Virtual memory ----------------------------------------------------------------------------
// Each region carries its size in one hidden page in front of it, so that it can be released and
// queried by its base address alone, as the allocator's hooks do.

namespace {

uint64_t region_prefix_size() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

}  // namespace

void* platform_VirtualAlloc(void* address, uint64_t size, uint32_t type, uint32_t protection) {
  const uint32_t reserve_commit = platform_MEM_RESERVE | platform_MEM_COMMIT;
  if (address != nullptr || size == 0 || (type & reserve_commit) != reserve_commit ||
      protection != platform_PAGE_READWRITE) {
    return nullptr;
  }
  const uint64_t prefix = region_prefix_size();
  if (size > UINT64_MAX - 2 * prefix) return nullptr;
  const uint64_t rounded = (size + prefix - 1) / prefix * prefix;
  void* base = mmap(nullptr, rounded + prefix, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
  if (base == MAP_FAILED) return nullptr;
  *static_cast<uint64_t*>(base) = rounded;
  return static_cast<unsigned char*>(base) + prefix;
}

int32_t platform_VirtualFree(void* address, uint64_t size, uint32_t type) {
  if (address == nullptr || size != 0 || type != platform_MEM_RELEASE) return 0;
  const uint64_t prefix = region_prefix_size();
  unsigned char* base = static_cast<unsigned char*>(address) - prefix;
  const uint64_t rounded = *reinterpret_cast<uint64_t*>(base);
  return munmap(base, rounded + prefix) == 0 ? 1 : 0;
}

uint64_t platform_VirtualQuery(const void* address, platform_memory_basic_information* information,
                               uint64_t length) {
  if (address == nullptr || information == nullptr || length < sizeof(*information)) return 0;
  const uint64_t prefix = region_prefix_size();
  const unsigned char* base = static_cast<const unsigned char*>(address) - prefix;
  information->base_address = const_cast<void*>(address);
  information->allocation_base = const_cast<void*>(address);
  information->region_size = *reinterpret_cast<const uint64_t*>(base);
  information->state = platform_MEM_COMMIT;
  return sizeof(*information);
}

// ---- UTF-8 and UTF-16 ------------------------------------------------------------------------------

namespace {

// Decodes one strict UTF-8 sequence at bytes[i]; returns its length and the code point, 0 when the
// bytes there are not a valid shortest-form sequence of a scalar value.
uint32_t decode_utf8(const unsigned char* bytes, uint32_t size, uint32_t i, uint32_t* code_point) {
  return base_utf8_decode(bytes + i, size - i, base_utf8_rule::strict, code_point);
}

// Converts UTF-8 to UTF-16; writes at most capacity units when units is not null. Returns the
// number of units the whole conversion needs, or -1 for invalid input or an output that overflows.
int64_t utf8_to_utf16(const unsigned char* bytes, uint32_t size, char16_t* units,
                      uint64_t capacity) {
  uint64_t written = 0;
  uint32_t i = 0;
  while (i < size) {
    uint32_t code_point = 0;
    const uint32_t length = decode_utf8(bytes, size, i, &code_point);
    if (length == 0) return -1;
    i += length;
    const uint64_t needed = code_point > 0xFFFF ? 2 : 1;
    if (units != nullptr) {
      if (written + needed > capacity) return -1;
      if (needed == 2) {
        units[written] = static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
        units[written + 1] = static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
      } else {
        units[written] = static_cast<char16_t>(code_point);
      }
    }
    written += needed;
    if (written > INT32_MAX) return -1;
  }
  return static_cast<int64_t>(written);
}

// Converts UTF-16 to shortest-form UTF-8; writes at most capacity bytes when bytes is not null.
// Returns the bytes the whole conversion needs, or -1 for invalid input or an overflowing output.
int64_t utf16_to_utf8(const char16_t* units, uint32_t count, unsigned char* bytes,
                      uint64_t capacity) {
  uint64_t written = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t code_point = units[i];
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return -1;  // lone low surrogate
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (i + 1 >= count) return -1;
      const uint32_t low = units[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return -1;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    unsigned char encoded[4];
    uint32_t length;
    if (code_point < 0x80) {
      encoded[0] = static_cast<unsigned char>(code_point);
      length = 1;
    } else if (code_point < 0x800) {
      encoded[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
      encoded[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      length = 2;
    } else if (code_point < 0x10000) {
      encoded[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
      encoded[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
      encoded[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      length = 3;
    } else {
      encoded[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
      encoded[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
      encoded[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
      encoded[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      length = 4;
    }
    if (bytes != nullptr) {
      if (written + length > capacity) return -1;
      std::memcpy(bytes + written, encoded, length);
    }
    written += length;
    if (written > INT32_MAX) return -1;
  }
  return static_cast<int64_t>(written);
}

}  // namespace

int32_t platform_helper_get_wstr_buffer_size_from_utf8_buffer(const buffer_record* utf8) {
  if (utf8 == nullptr || utf8->pointer == nullptr || utf8->size == 0) return -1;
  return static_cast<int32_t>(
      utf8_to_utf16(static_cast<const unsigned char*>(utf8->pointer), utf8->size, nullptr, 0));
}

int32_t platform_helper_get_utf8_buffer_size_from_wstr_buffer(const char16_t* units,
                                                               int32_t count) {
  if (units == nullptr || count <= 0) return -1;
  return static_cast<int32_t>(utf16_to_utf8(units, static_cast<uint32_t>(count), nullptr, 0));
}

int32_t platform_helper_convert_utf8_to_wstr(char16_t* units, uint32_t capacity,
                                             const buffer_record* utf8) {
  if (units == nullptr || capacity == 0) return 0;
  std::memset(units, 0, sizeof(char16_t) * capacity);
  if (utf8 == nullptr || utf8->pointer == nullptr || utf8->size == 0) return 0;
  const int64_t written =
      utf8_to_utf16(static_cast<const unsigned char*>(utf8->pointer), utf8->size, units, capacity);
  if (written != static_cast<int64_t>(capacity)) {
    std::memset(units, 0, sizeof(char16_t) * capacity);
    return 0;
  }
  return 1;
}

int32_t platform_helper_convert_wstr_to_utf8(buffer_record* out, const char16_t* units,
                                             uint32_t count) {
  if (out == nullptr || out->pointer == nullptr || out->size == 0) return 0;
  std::memset(out->pointer, 0, out->size);
  if (units == nullptr || count == 0) return 0;
  const int64_t written =
      utf16_to_utf8(units, count, static_cast<unsigned char*>(out->pointer), out->size);
  if (written != static_cast<int64_t>(out->size)) {
    std::memset(out->pointer, 0, out->size);
    return 0;
  }
  return 1;
}

// ---- Environment folders -----------------------------------------------------------------------------

namespace {

int32_t read_folder_variable(const char* name, buffer_record* buffer) {
  if (buffer == nullptr || buffer->pointer == nullptr) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer->pointer);
  std::memset(out, 0, buffer->size);

  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return 0;
  const size_t length = std::strlen(value);
  if (length >= UINT32_MAX) return 0;
  const int64_t units = utf8_to_utf16(reinterpret_cast<const unsigned char*>(value),
                                      static_cast<uint32_t>(length), nullptr, 0);
  if (units < 0 || units >= environment_value_limit) return 0;

  const bool ends_with_separator = value[length - 1] == platform_folder_separator;
  const uint64_t needed = length + (ends_with_separator ? 1 : 2);
  if (needed > buffer->size) return 0;
  std::memcpy(out, value, length);
  if (!ends_with_separator) out[length] = static_cast<unsigned char>(platform_folder_separator);
  return 1;
}

}  // namespace

int32_t platform_helper_get_resdir(buffer_record* buffer) {
  return read_folder_variable("KESTRIN_RESDIR", buffer);
}

int32_t platform_helper_get_outdir(buffer_record* buffer) {
  return read_folder_variable("KESTRIN_OUTDIR", buffer);
}
