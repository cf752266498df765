#include "libmm/libmm.h"

#include "base/unit-flag.h"

#include <gnu/libc-version.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform-poison.h"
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

// The figures of a space are kept per shard, under the shard's lock, and added up when they are
// read with every shard locked, so that allocation and free touch no line that other threads write.
// The peak of the footprint needs the footprint of the whole space, which no shard knows; each
// shard therefore holds headroom: bytes it may add to its footprint without passing the peak. The
// space keeps peak = footprint + the headroom of all shards at every moment, so a shard that stays
// within its headroom cannot make a new peak, and a free hands its bytes back to its shard's
// headroom. Only an allocation that would pass its shard's headroom takes the slow way: with every
// shard in use locked at once, it gathers headroom from the other shards and raises the peak by
// what is still missing, which is exactly the amount by which the whole space passes its old peak.
// 128 bytes apart: the processor fetches cache lines in pairs.
struct alignas(128) shard_record {
  spin_lock lock;
  uint32_t count;      // blocks in the table
  uint32_t capacity;   // places in the table
  block_header** table;
  size_t bytes_in_use;
  size_t footprint;    // the bytes of the shard's blocks and their headers
  size_t headroom;
};

// Freed blocks of at least this size (header included) are kept for reuse instead of being given
// back at once: the C library hands such blocks back to the system when they are freed, and a
// caller that frees and allocates blocks of that size in turn would otherwise pay for mapping and
// faulting in fresh pages on every allocation.
constexpr size_t cached_block_minimum = size_t{64} * 1024;
// At most this many blocks and bytes are kept; the oldest go back first, and a block above a quarter
// of the bytes goes back at once.
constexpr uint32_t cached_blocks_maximum = 16;
constexpr size_t cached_bytes_maximum = size_t{32} * 1024 * 1024;

// A kept block: its header and the bytes the C library holds for it behind the header.
struct cached_block {
  block_header* block;
  size_t capacity;
};

struct space_record {
  // Read by every call, written only when the space is made: on a line of its own.
  int32_t locked;
  shard_record shards[shard_count];
  // Taken before the shard locks by an allocation that may pass the peak; guards the mask.
  alignas(128) spin_lock peak_lock;
  uint32_t shards_in_use;   // one bit per shard that has ever taken a block or headroom
  // The peak of the footprint of the whole space; changed with every shard in use locked.
  size_t max_footprint;
  int32_t track_large_chunks;
  // The kept blocks, oldest first, under their own lock.
  alignas(128) spin_lock cache_lock;
  uint32_t cached_count;
  size_t cached_bytes;
  cached_block cached[cached_blocks_maximum];
};

// The largest block a space hands out: sizes are kept in 32 bits.
constexpr size_t block_limit = UINT32_MAX - sizeof(block_header);

// The shard of each thread: on its first allocation a thread takes the shard with the fewest
// living threads, and gives it back when it ends, so that up to shard_count threads at once each
// have a shard of their own however many threads came and went before.
std::atomic<uint32_t> threads_on_shard[shard_count];
thread_local uint32_t thread_shard = shard_count;

// Gives the thread's shard back when the thread ends.
struct shard_return {
  ~shard_return() {
    if (thread_shard < shard_count) {
      threads_on_shard[thread_shard].fetch_sub(1, std::memory_order_relaxed);
    }
  }
};
thread_local shard_return thread_shard_return;

uint32_t take_shard() {
  uint32_t best = 0;
  uint32_t fewest = UINT32_MAX;
  for (uint32_t i = 0; i < shard_count; ++i) {
    const uint32_t threads = threads_on_shard[i].load(std::memory_order_relaxed);
    if (threads < fewest) {
      fewest = threads;
      best = i;
    }
  }
  threads_on_shard[best].fetch_add(1, std::memory_order_relaxed);
  static_cast<void>(&thread_shard_return);  // registers the return at the thread's end
  return best;
}

uint32_t own_shard(const space_record* space) {
  if (space->locked == 0) return 0;
  if (thread_shard == shard_count) thread_shard = take_shard();
  return thread_shard;
}

// Holds a shard's lock for the life of the guard; no lock in an unlocked space.
class shard_guard {
 public:
  shard_guard(space_record* space, shard_record* shard)
      : shard_(space->locked != 0 ? shard : nullptr) {
    if (shard_ != nullptr) shard_->lock.lock();
  }
  ~shard_guard() { release(); }
  // Lets the lock go before the guard ends.
  void release() {
    if (shard_ != nullptr) shard_->lock.unlock();
    shard_ = nullptr;
  }
  shard_guard(const shard_guard&) = delete;
  shard_guard& operator=(const shard_guard&) = delete;

 private:
  shard_record* shard_;
};

// Holds the locks of the shards in a mask, in order, so that the figures read together are of one
// moment.
class all_shards_guard {
 public:
  all_shards_guard(space_record* space, uint32_t mask) : space_(space), mask_(mask) {
    if (space_->locked == 0) return;
    for (uint32_t i = 0; i < shard_count; ++i) {
      if ((mask_ >> i & 1) != 0) space_->shards[i].lock.lock();
    }
  }
  explicit all_shards_guard(space_record* space) : all_shards_guard(space, UINT32_MAX) {}
  ~all_shards_guard() {
    if (space_->locked == 0) return;
    for (uint32_t i = 0; i < shard_count; ++i) {
      if ((mask_ >> i & 1) != 0) space_->shards[i].lock.unlock();
    }
  }
  all_shards_guard(const all_shards_guard&) = delete;
  all_shards_guard& operator=(const all_shards_guard&) = delete;

 private:
  space_record* space_;
  uint32_t mask_;
};

// Holds a lock of the space (the peak's or the cache's) for the life of the guard; none in an
// unlocked space.
class space_lock_guard {
 public:
  space_lock_guard(const space_record* space, spin_lock* lock)
      : lock_(space->locked != 0 ? lock : nullptr) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~space_lock_guard() {
    if (lock_ != nullptr) lock_->unlock();
  }
  space_lock_guard(const space_lock_guard&) = delete;
  space_lock_guard& operator=(const space_lock_guard&) = delete;

 private:
  spin_lock* lock_;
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

// Under the shard's lock, with headroom for the block and its header: the block is counted in.
void count_in(shard_record* shard, size_t bytes) {
  const size_t added = bytes + sizeof(block_header);
  shard->headroom -= added;
  shard->footprint += added;
  shard->bytes_in_use += bytes;
}

// Under the shard's lock: the block is counted out and its bytes go to the shard's headroom.
void count_out(shard_record* shard, size_t bytes) {
  const size_t removed = bytes + sizeof(block_header);
  shard->headroom += removed;
  shard->footprint -= removed;
  shard->bytes_in_use -= bytes;
}

// With the peak lock and every shard in use locked: gives the shard at least the headroom wanted,
// first from the headroom of the other shards, then by raising the peak by what is still missing.
void reserve_headroom(space_record* space, uint32_t shard_index, size_t wanted) {
  shard_record* shard = &space->shards[shard_index];
  for (uint32_t i = 0; i < shard_count && shard->headroom < wanted; ++i) {
    shard_record* other = &space->shards[i];
    if (i == shard_index || other->headroom == 0) continue;
    const size_t moved = wanted - shard->headroom < other->headroom ? wanted - shard->headroom
                                                                     : other->headroom;
    other->headroom -= moved;
    shard->headroom += moved;
  }
  if (shard->headroom < wanted) {
    space->max_footprint += wanted - shard->headroom;
    shard->headroom = wanted;
  }
}

// The slow way of an allocation or a growth that the shard's headroom does not cover: with the peak
// lock held, headroom is moved from the other shards in use, one at a time, until the shard has
// the headroom wanted; the action then runs under the shard's lock. Only when the other shards have
// too little is every shard in use locked at once, so that the peak is raised (in the action, once
// it has succeeded) by exactly what the whole space passes it by.
template <typename Action>
void* take_slow_way(space_record* space, uint32_t index, size_t wanted, Action action) {
  shard_record* shard = &space->shards[index];
  space_lock_guard peak(space, &space->peak_lock);
  space->shards_in_use |= uint32_t{1} << index;
  const uint32_t mask = space->shards_in_use;
  for (uint32_t i = 0; i < shard_count; ++i) {
    if (i == index || (mask >> i & 1) == 0) continue;
    size_t missing = 0;
    {
      shard_guard guard(space, shard);
      if (shard->headroom >= wanted) return action();
      missing = wanted - shard->headroom;
    }
    shard_record* other = &space->shards[i];
    size_t moved = 0;
    {
      shard_guard guard(space, other);
      // Half of what the other shard holds when that is more than is missing: shards that allocate
      // in turn then pass headroom to each other in a few large steps rather than block by block,
      // each step taking the slow way.
      moved = other->headroom <= missing       ? other->headroom
              : other->headroom / 2 > missing ? other->headroom / 2
                                               : missing;
      other->headroom -= moved;
    }
    if (moved != 0) {
      shard_guard guard(space, shard);
      shard->headroom += moved;
      if (shard->headroom >= wanted) return action();
    }
  }
  all_shards_guard guard(space, mask);
  return action();
}

block_header* header_of(void* pointer) {
  return reinterpret_cast<block_header*>(static_cast<unsigned char*>(pointer) -
                                         sizeof(block_header));
}

// Whether the space keeps the block; asked only when the address sanitizer holds its header off
// limits.
bool is_cached(space_record* space, const block_header* block) {
  space_lock_guard guard(space, &space->cache_lock);
  for (uint32_t i = 0; i < space->cached_count; ++i) {
    if (space->cached[i].block == block) return true;
  }
  return false;
}

// The shard that holds a block handed out by this space; a pointer that is not one ends the
// process, because freeing or resizing it would corrupt the heap. A kept block's header is off
// limits to the address sanitizer: such a block is refused here before its header is read.
shard_record* shard_of(space_record* space, const block_header* block) {
  if (platform_memory_is_poisoned(block, sizeof(block_header)) != 0 && is_cached(space, block)) {
    libmm_wrapper_abort();
  }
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

// A kept block that holds at least the bytes asked for and not twice as many, the closest fit;
// null when there is none.
block_header* take_cached(space_record* space, size_t bytes) {
  const size_t wanted = bytes + sizeof(block_header);
  if (wanted < cached_block_minimum) return nullptr;
  space_lock_guard guard(space, &space->cache_lock);
  uint32_t best = space->cached_count;
  for (uint32_t i = 0; i < space->cached_count; ++i) {
    const size_t capacity = space->cached[i].capacity;
    if (capacity >= wanted && capacity / 2 < wanted &&
        (best == space->cached_count || capacity < space->cached[best].capacity)) {
      best = i;
    }
  }
  if (best == space->cached_count) return nullptr;
  block_header* block = space->cached[best].block;
  space->cached_bytes -= space->cached[best].capacity;
  --space->cached_count;
  for (uint32_t i = best; i < space->cached_count; ++i) space->cached[i] = space->cached[i + 1];
  // Only the header and the bytes handed out come back into use; the rest of the capacity stays off
  // limits.
  platform_unpoison_memory(block, wanted);
  return block;
}

// Gives a freed block back: a large one is kept as the newest, and the oldest kept blocks beyond
// the bounds go back to the C library, outside the cache's lock.
void release_block(space_record* space, block_header* block) {
  // The C library adds at most a few words to a block's size: a block this far below the kept size
  // goes back at once, without asking the C library for its capacity.
  if (size_t{block->size} + sizeof(block_header) + 64 < cached_block_minimum) {
    std::free(block);
    return;
  }
  const size_t capacity = malloc_usable_size(block);
  if (capacity < cached_block_minimum || capacity > cached_bytes_maximum / 4) {
    std::free(block);
    return;
  }
  // A kept block, header included, is off limits until it is handed out again, so that a use after
  // its release still shows under the address sanitizer.
  platform_poison_memory(block, capacity);
  block_header* evicted[cached_blocks_maximum];
  uint32_t evicted_count = 0;
  {
    space_lock_guard guard(space, &space->cache_lock);
    while (space->cached_count > 0 && (space->cached_count == cached_blocks_maximum ||
                                       space->cached_bytes + capacity > cached_bytes_maximum)) {
      evicted[evicted_count++] = space->cached[0].block;
      space->cached_bytes -= space->cached[0].capacity;
      --space->cached_count;
      for (uint32_t i = 0; i < space->cached_count; ++i) space->cached[i] = space->cached[i + 1];
    }
    space->cached[space->cached_count++] = cached_block{block, capacity};
    space->cached_bytes += capacity;
  }
  for (uint32_t i = 0; i < evicted_count; ++i) std::free(evicted[i]);
}

// Gives every kept block back to the C library; returns their bytes.
size_t drop_cached(space_record* space) {
  block_header* dropped[cached_blocks_maximum];
  uint32_t dropped_count = 0;
  size_t bytes = 0;
  {
    space_lock_guard guard(space, &space->cache_lock);
    for (uint32_t i = 0; i < space->cached_count; ++i) dropped[dropped_count++] = space->cached[i].block;
    bytes = space->cached_bytes;
    space->cached_count = 0;
    space->cached_bytes = 0;
  }
  for (uint32_t i = 0; i < dropped_count; ++i) std::free(dropped[i]);
  return bytes;
}

// The four figures of one moment, with every shard locked.
struct space_figures {
  size_t max_footprint;
  size_t footprint;
  size_t bytes_in_use;
  size_t blocks_in_use;
};

space_figures read_figures(space_record* space) {
  all_shards_guard guard(space);
  space_figures figures{space->max_footprint, 0, 0, 0};
  for (const shard_record& shard : space->shards) {
    figures.footprint += shard.footprint;
    figures.bytes_in_use += shard.bytes_in_use;
    figures.blocks_in_use += shard.count;
  }
  return figures;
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
  size_t released = drop_cached(space);
  for (shard_record& shard : space->shards) {
    released += shard.footprint;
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
  block_header* block = take_cached(space, bytes);
  if (block == nullptr) {
    block = static_cast<block_header*>(std::malloc(sizeof(block_header) + bytes));
    if (block == nullptr) return nullptr;
  }
  block->size = static_cast<uint32_t>(bytes);
  block->magic = live_magic;
  const uint32_t index = own_shard(space);
  shard_record* shard = &space->shards[index];
  const size_t added = bytes + sizeof(block_header);
  {
    shard_guard guard(space, shard);
    if (shard->headroom >= added) {
      if (link_block(shard, index, block)) {
        count_in(shard, bytes);
        return block + 1;
      }
      guard.release();
      release_block(space, block);
      return nullptr;
    }
  }
  // The block may pass the peak.
  void* linked = take_slow_way(space, index, added, [&]() -> void* {
    if (!link_block(shard, index, block)) return nullptr;
    if (shard->headroom < added) reserve_headroom(space, index, added);
    count_in(shard, bytes);
    return block + 1;
  });
  if (linked == nullptr) release_block(space, block);
  return linked;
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
    count_out(shard, block->size);
    block->magic = freed_magic;
  }
  release_block(space, block);
}

namespace {

// Under the lock of the block's shard: resizes the block in the C library and in the figures; null
// when the C library refuses, the block left as it was. A growth beyond the shard's headroom is
// made only on the slow way, with every shard in use held.
void* resize_linked(space_record* space, uint32_t index, block_header* block, size_t bytes) {
  shard_record* shard = &space->shards[index];
  const size_t old_size = block->size;
  const uint32_t slot = block->slot;
  // The block may move; a failed resize leaves it where it was, still in the table.
  auto* moved = static_cast<block_header*>(std::realloc(block, sizeof(block_header) + bytes));
  if (moved == nullptr) return nullptr;
  moved->size = static_cast<uint32_t>(bytes);
  shard->table[slot] = moved;
  count_out(shard, old_size);
  if (shard->headroom < bytes + sizeof(block_header)) {
    reserve_headroom(space, index, bytes + sizeof(block_header));
  }
  count_in(shard, bytes);
  return moved + 1;
}

}  // namespace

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
  const uint32_t index = block->shard;
  {
    shard_guard guard(space, shard);
    check_linked(shard, block);
    if (bytes <= block->size || shard->headroom >= bytes - block->size) {
      return resize_linked(space, index, block, bytes);
    }
  }
  // The growth may pass the peak.
  return take_slow_way(space, index, bytes - block->size, [&]() -> void* {
    check_linked(shard, block);
    return resize_linked(space, index, block, bytes);
  });
}

int32_t libmm_mspace_trim(mspace handle, size_t pad) {
  if (handle == nullptr) return 0;
  const size_t dropped = drop_cached(static_cast<space_record*>(handle));
  return malloc_trim(pad) != 0 || dropped != 0 ? 1 : 0;
}

size_t libmm_mspace_give_back_kept(mspace handle) {
  if (handle == nullptr) return 0;
  return drop_cached(static_cast<space_record*>(handle));
}

void libmm_mspace_kept(mspace handle, size_t* blocks, size_t* bytes) {
  size_t count = 0;
  size_t held = 0;
  if (handle != nullptr) {
    auto* space = static_cast<space_record*>(handle);
    space_lock_guard guard(space, &space->cache_lock);
    count = space->cached_count;
    held = space->cached_bytes;
  }
  if (blocks != nullptr) *blocks = count;
  if (bytes != nullptr) *bytes = held;
}

size_t libmm_mspace_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  return read_figures(static_cast<space_record*>(handle)).footprint;
}

size_t libmm_mspace_max_footprint(mspace handle) {
  if (handle == nullptr) return 0;
  return read_figures(static_cast<space_record*>(handle)).max_footprint;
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
  space_figures figures{};
  if (handle != nullptr) figures = read_figures(static_cast<space_record*>(handle));
  if (maximum_footprint != nullptr) *maximum_footprint = figures.max_footprint;
  if (footprint != nullptr) *footprint = figures.footprint;
  if (bytes_in_use != nullptr) *bytes_in_use = figures.bytes_in_use;
  if (blocks_in_use != nullptr) *blocks_in_use = figures.blocks_in_use;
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
