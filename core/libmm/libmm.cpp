#include "libmm/libmm.h"

#include "base/unit-flag.h"

#include <gnu/libc-version.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

int32_t unit_up = 0;
libmm_trace_func trace_observer = nullptr;

#define LIBMM_STRINGIFY_VALUE(x) #x
#define LIBMM_STRINGIFY(x) LIBMM_STRINGIFY_VALUE(x)
constexpr const char built_version[] = LIBMM_STRINGIFY(__GLIBC__) "." LIBMM_STRINGIFY(__GLIBC_MINOR__);

constexpr uint32_t live_magic = 0x4B6D6D31;   // a block in use
constexpr uint32_t freed_magic = 0x4B6D6D30;  // a block given back

// In front of every block; 16 bytes, so blocks keep the C library's 16-byte alignment. The block is
// reached from its space through the table of its shard, at place slot.
struct block_header {
  uint32_t size;
  uint32_t slot;
  uint32_t shard;
  uint32_t magic;
};
static_assert(sizeof(block_header) == 16);

// A locked space spreads its blocks over shards, each with its own lock, so that threads allocating
// at once do not wait for each other: a thread allocates in the shard it was given on its first
// allocation, and a block is freed in the shard that holds it. An unlocked space uses shard 0 only.
constexpr uint32_t shard_count = 32;

// A lock word that spins: the shards are held for a few instructions at a time.
class spin_lock {
 public:
  void lock() {
    int spins = 0;
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
      while (word_.load(std::memory_order_relaxed) != 0) {
        if (++spins < 128) {
          __builtin_ia32_pause();
        } else {
          platform_Sleep(0);
        }
      }
    }
  }
  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> word_{0};
};

struct alignas(64) shard_record {
  spin_lock lock;
  uint32_t count;      // blocks in the table
  uint32_t capacity;   // places in the table
  block_header** table;
  size_t bytes_in_use;
};

struct space_record {
  shard_record shards[shard_count];
  // The bytes held for blocks and their headers, now and at most: kept here, across the shards, so
  // that the peak is exact. Changed only under the lock of the shard that changes.
  alignas(64) std::atomic<size_t> footprint;
  // On a line of its own: read on every allocation, written only when the peak rises.
  alignas(64) std::atomic<size_t> max_footprint;
  int32_t track_large_chunks;
  int32_t locked;
};

// The largest block a space hands out: sizes are kept in 32 bits.
constexpr size_t block_limit = UINT32_MAX - sizeof(block_header);

// The shard of the calling thread, given out in turn on each thread's first allocation.
std::atomic<uint32_t> next_shard{0};
thread_local uint32_t thread_shard = shard_count;

uint32_t own_shard(const space_record* space) {
  if (space->locked == 0) return 0;
  if (thread_shard == shard_count) {
    thread_shard = next_shard.fetch_add(1, std::memory_order_relaxed) % shard_count;
  }
  return thread_shard;
}

// Holds a shard's lock for the life of the guard; no lock in an unlocked space.
class shard_guard {
 public:
  shard_guard(space_record* space, shard_record* shard)
      : shard_(space->locked != 0 ? shard : nullptr) {
    if (shard_ != nullptr) shard_->lock.lock();
  }
  ~shard_guard() {
    if (shard_ != nullptr) shard_->lock.unlock();
  }
  shard_guard(const shard_guard&) = delete;
  shard_guard& operator=(const shard_guard&) = delete;

 private:
  shard_record* shard_;
};

// Holds every shard's lock, in order, so that the figures read together are of one moment.
class all_shards_guard {
 public:
  explicit all_shards_guard(space_record* space) : space_(space) {
    if (space_->locked == 0) return;
    for (shard_record& shard : space_->shards) shard.lock.lock();
  }
  ~all_shards_guard() {
    if (space_->locked == 0) return;
    for (shard_record& shard : space_->shards) shard.lock.unlock();
  }
  all_shards_guard(const all_shards_guard&) = delete;
  all_shards_guard& operator=(const all_shards_guard&) = delete;

 private:
  space_record* space_;
};

// Adds a block to its shard's table; false when the table cannot grow. Under the shard's lock.
bool link_block(shard_record* shard, uint32_t shard_index, block_header* block) {
  if (shard->count == shard->capacity) {
    const uint32_t capacity = shard->capacity == 0 ? 64 : shard->capacity * 2;
    if (capacity <= shard->capacity) return false;
    auto* table = static_cast<block_header**>(
        std::realloc(shard->table, sizeof(block_header*) * size_t{capacity}));
    if (table == nullptr) return false;
    shard->table = table;
    shard->capacity = capacity;
  }
  block->shard = shard_index;
  block->slot = shard->count;
  shard->table[shard->count++] = block;
  return true;
}

// Takes a block out of its shard's table: the last block of the table moves into its place.
void unlink_block(shard_record* shard, block_header* block) {
  block_header* last = shard->table[--shard->count];
  shard->table[block->slot] = last;
  last->slot = block->slot;
}

void count_in(space_record* space, shard_record* shard, size_t bytes) {
  shard->bytes_in_use += bytes;
  const size_t added = bytes + sizeof(block_header);
  const size_t now = space->footprint.fetch_add(added, std::memory_order_relaxed) + added;
  size_t peak = space->max_footprint.load(std::memory_order_relaxed);
  while (now > peak &&
         !space->max_footprint.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void count_out(space_record* space, shard_record* shard, size_t bytes) {
  shard->bytes_in_use -= bytes;
  space->footprint.fetch_sub(bytes + sizeof(block_header), std::memory_order_relaxed);
}

block_header* header_of(void* pointer) {
  return reinterpret_cast<block_header*>(static_cast<unsigned char*>(pointer) -
                                         sizeof(block_header));
}

// The shard that holds a block handed out by this space; a pointer that is not one ends the
// process, because freeing or resizing it would corrupt the heap.
shard_record* shard_of(space_record* space, const block_header* block) {
  if (block->magic != live_magic || block->shard >= shard_count) libmm_wrapper_abort();
  return &space->shards[block->shard];
}

// Under the shard's lock: the block must stand in its shard's table at its place.
void check_linked(const shard_record* shard, const block_header* block) {
  if (block->magic != live_magic || block->slot >= shard->count ||
      shard->table[block->slot] != block) {
    libmm_wrapper_abort();
  }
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
  void* memory = std::aligned_alloc(alignof(space_record), sizeof(space_record));
  if (memory == nullptr) return nullptr;
  auto* space = new (memory) space_record{};
  space->locked = locked != 0 ? 1 : 0;
  return space;
}

size_t libmm_destroy_mspace(mspace handle) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  const size_t released = space->footprint.load(std::memory_order_relaxed);
  for (shard_record& shard : space->shards) {
    for (uint32_t i = 0; i < shard.count; ++i) {
      shard.table[i]->magic = freed_magic;
      std::free(shard.table[i]);
    }
    std::free(shard.table);
  }
  space->~space_record();
  std::free(space);
  return released;
}

void* libmm_mspace_malloc(mspace handle, size_t bytes) {
  if (handle == nullptr || bytes > block_limit) return nullptr;
  auto* space = static_cast<space_record*>(handle);
  auto* block = static_cast<block_header*>(std::malloc(sizeof(block_header) + bytes));
  if (block == nullptr) return nullptr;
  block->size = static_cast<uint32_t>(bytes);
  block->magic = live_magic;
  const uint32_t index = own_shard(space);
  shard_record* shard = &space->shards[index];
  {
    shard_guard guard(space, shard);
    if (link_block(shard, index, block)) {
      count_in(space, shard, bytes);
      return block + 1;
    }
  }
  std::free(block);
  return nullptr;
}

void libmm_mspace_free(mspace handle, void* pointer) {
  if (handle == nullptr || pointer == nullptr) return;
  auto* space = static_cast<space_record*>(handle);
  block_header* block = header_of(pointer);
  shard_record* shard = shard_of(space, block);
  {
    shard_guard guard(space, shard);
    check_linked(shard, block);
    unlink_block(shard, block);
    count_out(space, shard, block->size);
    block->magic = freed_magic;
  }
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
  block_header* block = header_of(pointer);
  shard_record* shard = shard_of(space, block);
  shard_guard guard(space, shard);
  check_linked(shard, block);
  const size_t old_size = block->size;
  const uint32_t slot = block->slot;
  // The block may move; a failed resize leaves it where it was, still in the table.
  auto* moved = static_cast<block_header*>(std::realloc(block, sizeof(block_header) + bytes));
  if (moved == nullptr) return nullptr;
  moved->size = static_cast<uint32_t>(bytes);
  shard->table[slot] = moved;
  count_out(space, shard, old_size);
  count_in(space, shard, bytes);
  return moved + 1;
}

int32_t libmm_mspace_trim(mspace handle, size_t pad) {
  if (handle == nullptr) return 0;
  return malloc_trim(pad) != 0 ? 1 : 0;
}

size_t libmm_mspace_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  return static_cast<space_record*>(handle)->footprint.load(std::memory_order_relaxed);
}

size_t libmm_mspace_max_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  return static_cast<space_record*>(handle)->max_footprint.load(std::memory_order_relaxed);
}

int32_t libmm_mspace_track_large_chunks(mspace handle, int32_t enable) {
  if (handle == nullptr) return 0;
  auto* space = static_cast<space_record*>(handle);
  all_shards_guard guard(space);
  const int32_t previous = space->track_large_chunks;
  space->track_large_chunks = enable != 0 ? 1 : 0;
  return previous;
}

void libmm_mspace_usage(mspace handle, size_t* maximum_footprint, size_t* footprint,
                        size_t* bytes_in_use, size_t* blocks_in_use) {
  size_t figures[4] = {};
  if (handle != nullptr) {
    auto* space = static_cast<space_record*>(handle);
    all_shards_guard guard(space);
    figures[0] = space->max_footprint.load(std::memory_order_relaxed);
    figures[1] = space->footprint.load(std::memory_order_relaxed);
    for (const shard_record& shard : space->shards) {
      figures[2] += shard.bytes_in_use;
      figures[3] += shard.count;
    }
  }
  if (maximum_footprint != nullptr) *maximum_footprint = figures[0];
  if (footprint != nullptr) *footprint = figures[1];
  if (bytes_in_use != nullptr) *bytes_in_use = figures[2];
  if (blocks_in_use != nullptr) *blocks_in_use = figures[3];
}

void libmm_mspace_malloc_stats_extra(mspace handle, size_t* maximum_footprint, size_t* footprint,
                                     size_t* bytes_in_use) {
  if (maximum_footprint == nullptr || footprint == nullptr || bytes_in_use == nullptr) return;
  libmm_mspace_usage(handle, maximum_footprint, footprint, bytes_in_use, nullptr);
}

size_t libmm_mspace_blocks_in_use(mspace handle) {
  size_t blocks = 0;
  libmm_mspace_usage(handle, nullptr, nullptr, nullptr, &blocks);
  return blocks;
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
