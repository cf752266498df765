#include "libmm/libmm.h"

#include "base/unit-flag.h"

#include <gnu/libc-version.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

int32_t unit_up = 0;
libmm_trace_func trace_observer = nullptr;

#define LIBMM_STRINGIFY_VALUE(x) #x
#define LIBMM_STRINGIFY(x) LIBMM_STRINGIFY_VALUE(x)
constexpr const char built_version[] = LIBMM_STRINGIFY(__GLIBC__) "." LIBMM_STRINGIFY(__GLIBC_MINOR__);

constexpr uint32_t live_magic = 0x4B6D6D31;   // a block in use
constexpr uint32_t freed_magic = 0x4B6D6D30;  // a block given back

struct space_record;

// In front of every block; 32 bytes, so blocks keep the C library's 16-byte alignment.
struct block_header {
  block_header* previous;
  block_header* next;
  space_record* space;
  uint32_t size;
  uint32_t magic;
};
static_assert(sizeof(block_header) == 32);

struct space_record {
  block_header* first;
  size_t bytes_in_use;
  size_t blocks_in_use;
  size_t footprint;
  size_t max_footprint;
  int32_t track_large_chunks;
  int32_t locked;
  platform_critical_section lock;
};

// The largest block a space hands out: sizes are kept in 32 bits.
constexpr size_t block_limit = UINT32_MAX - sizeof(block_header);

class space_guard {
 public:
  explicit space_guard(space_record* space) : space_(space) {
    if (space_->locked) platform_EnterCriticalSection(&space_->lock);
  }
  ~space_guard() {
    if (space_->locked) platform_LeaveCriticalSection(&space_->lock);
  }
  space_guard(const space_guard&) = delete;
  space_guard& operator=(const space_guard&) = delete;

 private:
  space_record* space_;
};

void link_block(space_record* space, block_header* block) {
  block->previous = nullptr;
  block->next = space->first;
  if (space->first != nullptr) space->first->previous = block;
  space->first = block;
}

void unlink_block(space_record* space, block_header* block) {
  if (block->previous != nullptr) block->previous->next = block->next;
  else space->first = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
}

void count_in(space_record* space, size_t bytes) {
  space->bytes_in_use += bytes;
  space->blocks_in_use += 1;
  space->footprint += bytes + sizeof(block_header);
  if (space->footprint > space->max_footprint) space->max_footprint = space->footprint;
}

void count_out(space_record* space, size_t bytes) {
  space->bytes_in_use -= bytes;
  space->blocks_in_use -= 1;
  space->footprint -= bytes + sizeof(block_header);
}

// The header of a block handed out by this space; a pointer that is not one ends the process,
// because freeing or resizing it would corrupt the heap.
block_header* checked_header(space_record* space, void* pointer) {
  block_header* block = reinterpret_cast<block_header*>(static_cast<unsigned char*>(pointer) -
                                                        sizeof(block_header));
  // Checked in this order so that no link is followed before the block is known to be one of ours.
  if (block->magic != live_magic || block->space != space) libmm_wrapper_abort();
  const bool linked_in = block->previous == nullptr ? space->first == block
                                                    : block->previous->next == block;
  if (!linked_in || (block->next != nullptr && block->next->previous != block)) {
    libmm_wrapper_abort();
  }
  return block;
}

}  // namespace

int32_t libmm_unit_takeoff() {
  if (unit_up != 0) return 0;
  if (libmm_version_matches(libmm_allocator_version()) == 0) return 0;
  unit_up = 1;
  return 1;
}

int32_t libmm_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t libmm_unit_is_cruising() { return unit_up; }

const char* libmm_allocator_version() { return gnu_get_libc_version(); }

const char* libmm_built_allocator_version() { return built_version; }

int32_t libmm_version_matches(const char* reported) {
  return reported != nullptr && std::strcmp(reported, built_version) == 0 ? 1 : 0;
}

mspace libmm_create_mspace(size_t /*capacity*/, int32_t locked) {
  auto* space = static_cast<space_record*>(std::calloc(1, sizeof(space_record)));
  if (space == nullptr) return nullptr;
  space->locked = locked != 0 ? 1 : 0;
  if (space->locked) platform_InitializeCriticalSection(&space->lock);
  return space;
}

size_t libmm_destroy_mspace(mspace handle) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  const size_t released = space->footprint;
  block_header* block = space->first;
  while (block != nullptr) {
    block_header* next = block->next;
    block->magic = freed_magic;
    std::free(block);
    block = next;
  }
  if (space->locked) platform_DeleteCriticalSection(&space->lock);
  std::free(space);
  return released;
}

void* libmm_mspace_malloc(mspace handle, size_t bytes) {
  if (handle == nullptr || bytes > block_limit) return nullptr;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  auto* block = static_cast<block_header*>(std::malloc(sizeof(block_header) + bytes));
  if (block == nullptr) return nullptr;
  block->space = space;
  block->size = static_cast<uint32_t>(bytes);
  block->magic = live_magic;
  link_block(space, block);
  count_in(space, bytes);
  return block + 1;
}

void libmm_mspace_free(mspace handle, void* pointer) {
  if (handle == nullptr || pointer == nullptr) return;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  block_header* block = checked_header(space, pointer);
  unlink_block(space, block);
  count_out(space, block->size);
  block->magic = freed_magic;
  std::free(block);
}

void* libmm_mspace_realloc(mspace handle, void* pointer, size_t bytes) {
  if (handle == nullptr) return nullptr;
  if (pointer == nullptr) return libmm_mspace_malloc(handle, bytes);
  if (bytes == 0) {
    libmm_mspace_free(handle, pointer);
    return nullptr;
  }
  if (bytes > block_limit) return nullptr;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  block_header* block = checked_header(space, pointer);
  const size_t old_size = block->size;
  // Unlink first: the block may move, and a failed resize leaves it where it was.
  unlink_block(space, block);
  auto* moved = static_cast<block_header*>(std::realloc(block, sizeof(block_header) + bytes));
  if (moved == nullptr) {
    link_block(space, block);
    return nullptr;
  }
  moved->size = static_cast<uint32_t>(bytes);
  link_block(space, moved);
  count_out(space, old_size);
  count_in(space, bytes);
  return moved + 1;
}

int32_t libmm_mspace_trim(mspace handle, size_t pad) {
  if (handle == nullptr) return 0;
  return malloc_trim(pad) != 0 ? 1 : 0;
}

size_t libmm_mspace_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  return space->footprint;
}

size_t libmm_mspace_max_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  return space->max_footprint;
}

int32_t libmm_mspace_track_large_chunks(mspace handle, int32_t enable) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  const int32_t previous = space->track_large_chunks;
  space->track_large_chunks = enable != 0 ? 1 : 0;
  return previous;
}

void libmm_mspace_malloc_stats_extra(mspace handle, size_t* maximum_footprint, size_t* footprint,
                                     size_t* bytes_in_use) {
  if (maximum_footprint == nullptr || footprint == nullptr || bytes_in_use == nullptr) return;
  *maximum_footprint = 0;
  *footprint = 0;
  *bytes_in_use = 0;
  if (handle == nullptr) return;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  *maximum_footprint = space->max_footprint;
  *footprint = space->footprint;
  *bytes_in_use = space->bytes_in_use;
}

size_t libmm_mspace_blocks_in_use(mspace handle) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  space_guard guard(space);
  return space->blocks_in_use;
}

// ---- System hooks ------------------------------------------------------------------------------

void libmm_wrapper_set_trace_func(libmm_trace_func observer) { trace_observer = observer; }

void* libmm_wrapper_VirtualAlloc(void* address, uint64_t size, uint32_t type, uint32_t protection) {
  void* region = platform_VirtualAlloc(address, size, type, protection);
  if (trace_observer != nullptr) trace_observer(region != nullptr ? 1 : 0, 1, size);
  return region;
}

int32_t libmm_wrapper_VirtualFree(void* address, uint64_t size, uint32_t type) {
  uint64_t region_size = 0;
  if (trace_observer != nullptr) {
    platform_memory_basic_information information{};
    if (platform_VirtualQuery(address, &information, sizeof(information)) != 0) {
      region_size = information.region_size;
    }
  }
  const int32_t result = platform_VirtualFree(address, size, type);
  if (trace_observer != nullptr) trace_observer(result, 0, region_size);
  return result;
}

uint64_t libmm_wrapper_VirtualQuery(const void* address, void* information, uint64_t length) {
  const uint64_t result = platform_VirtualQuery(
      address, static_cast<platform_memory_basic_information*>(information), length);
  if (trace_observer != nullptr) trace_observer(result != 0 ? 1 : 0, 0, 0);
  return result;
}

uint32_t libmm_wrapper_GetTickCount() { return 0; }

int libmm_wrapper_fprintf(void* /*stream*/, const char* /*format*/, ...) { return -1; }

void libmm_wrapper_abort() { platform_ExitProcess(libmm_abort_exit_code); }
