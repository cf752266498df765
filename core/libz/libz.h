// The thin wrapper over zlib: no other unit names zlib's functions. The forwarders pass their
// arguments and results unchanged; zlib's allocations go to the library's heap through the hooks.
// The two initialisations bind a stream's missing zalloc or zfree to libz_zalloc and libz_zfree,
// so that zlib's default allocation never uses the C library's heap.
#pragma once

#include <zlib.h>

#include <cstdint>

// Takeoff fails when zlib reports a version text other than the one the build was compiled with.
int32_t libz_unit_takeoff();
int32_t libz_unit_landing();
int32_t libz_unit_is_cruising();

// The version text the build was compiled with, and the one the takeoff compares with it: zlib's
// own, unless a test put another in its place with libz_set_reported_version (null restores
// zlib's).
const char* libz_built_version();
const char* libz_reported_version();
void libz_set_reported_version(const char* text);

int libz_deflateInit_(z_streamp stream, int level, const char* version, int stream_size);
int libz_deflate(z_streamp stream, int flush);
int libz_deflateEnd(z_streamp stream);
int libz_deflateReset(z_streamp stream);
int libz_inflateInit_(z_streamp stream, const char* version, int stream_size);
int libz_inflate(z_streamp stream, int flush);
int libz_inflateEnd(z_streamp stream);
int libz_inflateReset(z_streamp stream);
int libz_inflateValidate(z_streamp stream, int check);
// zlib's crc32: the CRC-32 of the bytes continued from crc (0 to begin), conditioned as zlib does.
uLong libz_crc32(uLong crc, const Bytef* bytes, uInt size);

// zlib's allocation functions: bind z_stream's zalloc and zfree to these. The item count and item
// size are multiplied in 64 bits by the heap, so no product is truncated.
void* libz_zalloc(void* opaque, unsigned int items, unsigned int size);
void libz_zfree(void* opaque, void* address);

// Allocation hooks by byte count.
void* libz_wrapper_malloc(int32_t bytes);
// count × size bytes, zero-filled; null when the allocation fails.
void* libz_wrapper_calloc(int32_t count, int32_t size);
void libz_wrapper_free(void* pointer);
