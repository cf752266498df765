// The thin wrapper over zlib. zlib's allocations go to the library's heap through these hooks.
#pragma once

#include <cstdint>

// zlib's allocation functions: bind z_stream's zalloc and zfree to these. The item count and item
// size are multiplied in 64 bits by the heap, so no product is truncated.
void* libz_zalloc(void* opaque, unsigned int items, unsigned int size);
void libz_zfree(void* opaque, void* address);

// Allocation hooks by byte count.
void* libz_wrapper_malloc(int32_t bytes);
// count × size bytes, zero-filled; null when the allocation fails.
void* libz_wrapper_calloc(int32_t count, int32_t size);
void libz_wrapper_free(void* pointer);
