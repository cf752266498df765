// zlib's allocation hooks on the library's heap.
#include "callmem/callmem.h"
#include "libz/libz.h"

void* libz_zalloc(void* /*opaque*/, unsigned int items, unsigned int size) {
  return callmem_allocate_func(items, size, "UNKNOWN", 0);
}

void libz_zfree(void* /*opaque*/, void* address) {
  callmem_deallocate_func(address, "UNKNOWN", nullptr);
}

void* libz_wrapper_malloc(int32_t bytes) {
  if (bytes <= 0) return nullptr;
  return callmem_allocate_func(static_cast<uint32_t>(bytes), 1, "UNKNOWN", 0);
}

void* libz_wrapper_calloc(int32_t count, int32_t size) {
  if (count <= 0 || size <= 0) return nullptr;
  void* block = callmem_allocate_func(static_cast<uint32_t>(count), static_cast<uint32_t>(size),
                                      "UNKNOWN", 0);
  if (block == nullptr) return nullptr;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * static_cast<uint32_t>(size);
  // The heap refuses products above 2147483646, so the byte count fits 32 bits here.
  callmem_set(block, 0, static_cast<uint32_t>(bytes));
  return block;
}

void libz_wrapper_free(void* pointer) { callmem_deallocate_func(pointer, "UNKNOWN", nullptr); }
