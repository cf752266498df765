// Compression of whole byte strings, byte streams and caller buffers into and out of the zlib
// format (a two-byte header, a deflate stream and the Adler-32 checksum), with a 32 KiB window,
// memory level 8, the default strategy and no preset dictionary. Every call runs a zlib stream of
// its own through the zlib wrapper; nothing is shared between calls, which may run on any thread.
//
// Strings and streams: the source must be a live object holding at least one byte; its whole
// content is processed whatever a stream's position, and afterwards the source stream stands at its
// end. The target is emptied and then holds exactly the result, written from its start. Target and
// source may be the same object: the result is built in a temporary object of the class and
// replaces the object's content only on success, so a failure leaves the object as it was. With
// distinct objects a failure leaves the target empty. A byte-string target fails once the result
// would pass 4194304 bytes, a stream target once it would pass 16777216 bytes, so a small source
// cannot make the decompression run away.
//
// Buffers: all four sizes and pointers must be non-zero, and sizes above 4294967295 (what zlib can
// count) are refused. *written is set to 0 first and to the result's size on success. One call runs
// over the whole source into the whole target; a target too small, a truncated or corrupt source or
// bytes after the zlib stream fail, and the target may then hold partial output. Target and source
// may overlap: the source is first copied into a heap block, and its bytes are put back in place
// when the call fails.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"

// Level kinds: 1 the best compression (zlib level 9), 2 the fastest (level 1), 3 zlib's default.
constexpr uint32_t libzext_level_best = 1;
constexpr uint32_t libzext_level_fastest = 2;
constexpr uint32_t libzext_level_default = 3;

// The largest buffer size the buffer operations accept.
constexpr uint64_t libzext_max_buffer_size = 4294967295u;

int32_t libzext_unit_takeoff();
int32_t libzext_unit_landing();
int32_t libzext_unit_is_cruising();

int32_t libzext_compress_mstream(mstream_handle target, mstream_handle source, uint32_t level_kind);
int32_t libzext_uncompress_mstream(mstream_handle target, mstream_handle source);

int32_t libzext_compress_mstring(mstring_handle target, mstring_handle source, uint32_t level_kind);
int32_t libzext_uncompress_mstring(mstring_handle target, mstring_handle source);

int32_t libzext_compress_buffer(uint64_t target_capacity, void* target, uint64_t source_size,
                                const void* source, uint32_t level_kind, uint64_t* written);
int32_t libzext_uncompress_buffer(uint64_t target_capacity, void* target, uint64_t source_size,
                                  const void* source, uint64_t* written);
