// The allocator space under the library's one heap. A space hands out blocks from the C library's
// allocator; every block carries a small header that places it in its space's tables, so that the
// space can report the bytes and blocks in use and their peak, detect a bad or foreign pointer passed
// to free, and give back whatever is left when it is destroyed. Large freed blocks (64 KiB and
// more) are kept by the space, within a bound, for its next allocations of about their size, instead
// of being handed back to the system at once; they count in none of the figures.
#pragma once

#include <cstddef>
#include <cstdint>

using mspace = void*;

int32_t libmm_unit_takeoff();
int32_t libmm_unit_landing();
int32_t libmm_unit_is_cruising();

// The allocator's version text and the one the library was built with; takeoff fails on a difference.
const char* libmm_allocator_version();
const char* libmm_built_allocator_version();
// 1 when the reported version text equals the built one.
int32_t libmm_version_matches(const char* reported);

// A new space; capacity is a hint and may be 0. With locked set, any thread may call the space at
// any time: its blocks are spread over shards with a lock each, so that threads allocating at once
// seldom wait for each other, and the figures are kept exact across them.
mspace libmm_create_mspace(size_t capacity, int32_t locked);
// Frees every block left in the space, the kept ones and the space itself; returns the bytes given
// back.
size_t libmm_destroy_mspace(mspace space);

void* libmm_mspace_malloc(mspace space, size_t bytes);
void libmm_mspace_free(mspace space, void* pointer);
// Resizes a block (contents kept up to the smaller size); null on failure, the old block intact.
void* libmm_mspace_realloc(mspace space, void* pointer, size_t bytes);
// Gives the kept blocks back and asks the C library to give free memory back to the system; 1 when
// some was given back.
int32_t libmm_mspace_trim(mspace space, size_t pad);
// Gives the kept blocks back to the C library only, which keeps them free for its next allocations
// until it is trimmed; returns their bytes.
size_t libmm_mspace_give_back_kept(mspace space);
// The kept blocks and their bytes (the C library's capacity of each); any out pointer may be null.
void libmm_mspace_kept(mspace space, size_t* blocks, size_t* bytes);
// Bytes held from the system for the space's blocks, now and at most.
size_t libmm_mspace_footprint(mspace space);
size_t libmm_mspace_max_footprint(mspace space);
// Records the setting and returns the previous one (the C library tracks large blocks itself).
int32_t libmm_mspace_track_large_chunks(mspace space, int32_t enable);
// Maximum footprint, footprint and bytes in use; nothing is written when any out pointer is null.
void libmm_mspace_malloc_stats_extra(mspace space, size_t* maximum_footprint, size_t* footprint,
                                     size_t* bytes_in_use);
// Number of blocks in use.
size_t libmm_mspace_blocks_in_use(mspace space);
// All four figures of one moment: the maximum footprint, the footprint, and the bytes and blocks in
// use; any out pointer may be null. A null space gives zeros.
void libmm_mspace_usage(mspace space, size_t* maximum_footprint, size_t* footprint,
                        size_t* bytes_in_use, size_t* blocks_in_use);

// The allocator's system hooks, forwarded to the platform's virtual memory. An installed trace
// observer is told (success, kind, bytes) after each: kind 1 after an allocation, 0 after a release
// (with the region's size) or a query (with 0 bytes).
using libmm_trace_func = void (*)(int32_t success, int32_t kind, uint64_t bytes);
void libmm_wrapper_set_trace_func(libmm_trace_func observer);
void* libmm_wrapper_VirtualAlloc(void* address, uint64_t size, uint32_t type, uint32_t protection);
int32_t libmm_wrapper_VirtualFree(void* address, uint64_t size, uint32_t type);
uint64_t libmm_wrapper_VirtualQuery(const void* address, void* information, uint64_t length);
uint32_t libmm_wrapper_GetTickCount();
int libmm_wrapper_fprintf(void* stream, const char* format, ...);

// Exit code of a process ended because the heap is corrupted or a bad pointer was freed.
constexpr uint32_t libmm_abort_exit_code = 70;
// Ends the process at once, reporting failure.
[[noreturn]] void libmm_wrapper_abort();
