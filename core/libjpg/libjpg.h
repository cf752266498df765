// The binding to libjpeg (the 6b interface, decompression only): an error manager whose error exit
// jumps back into the wrapper that made the call instead of ending the process, one guarded
// wrapper per libjpeg call that the decoder uses, allocation from a decompressor's own pool, and a
// start-up self-test. No other unit names libjpeg's functions.
//
// libjpeg allocates with the C library's heap: the shared library's memory routines cannot be
// replaced from outside, so libjpg_wrapper_malloc and libjpg_wrapper_free stand ready but libjpeg
// does not call them.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "platform/platform.h"

// One per decoding. libjpeg's own fields come first, so that the decompressor's error field points
// at the whole record.
struct libjpg_error_manager {
  jpeg_error_mgr base;
  int32_t in_call;  // 1 while a guarded wrapper is inside libjpeg
  platform_jmp_buf jump;
  int32_t raised;  // 1 once any error exit happened; never cleared
};

// The self-test creates and destroys one decompressor; takeoff fails when it fails.
int32_t libjpg_unit_takeoff();
int32_t libjpg_unit_landing();
int32_t libjpg_unit_is_cruising();

// A zero-filled error manager from the library heap with the routines below installed; null when
// the heap is short.
libjpg_error_manager* libjpg_error_manager_acquire();
// 0 for null, else frees it and gives 1.
int32_t libjpg_error_manager_release(libjpg_error_manager* manager);
// 1 when non-null and an error exit happened.
int32_t libjpg_error_manager_is_raised(const libjpg_error_manager* manager);

// The error manager's routines: the exit sets the raised flag and jumps back into the guarded
// wrapper in progress; the message routines do nothing; reset clears the message code and the
// warning count.
void libjpg_error_exit(j_common_ptr info);
void libjpg_emit_message(j_common_ptr info, int level);
void libjpg_output_message(j_common_ptr info);
void libjpg_format_message(j_common_ptr info, char* buffer);
void libjpg_reset_error_mgr(j_common_ptr info);

// size bytes from the decompressor's permanent pool, released with the decompressor; null when the
// decompressor, its memory manager or the size is 0, or when the pool reports exhaustion (the
// allocation is guarded like the wrappers, so the error exit comes back here).
void* libjpg_allocate_memory(j_decompress_ptr info, uint64_t size);

// Guarded calls: the error manager is taken from the decompressor's error field. After an error
// exit the raised flag is set and the result is 0; callers test libjpg_error_manager_is_raised.
void libjpg_jpeg_CreateDecompress(j_decompress_ptr info, int version, size_t structure_size);
int libjpg_jpeg_read_header(j_decompress_ptr info, boolean require_image);
boolean libjpg_jpeg_start_decompress(j_decompress_ptr info);
JDIMENSION libjpg_jpeg_read_scanlines(j_decompress_ptr info, JSAMPARRAY rows, JDIMENSION count);
boolean libjpg_jpeg_finish_decompress(j_decompress_ptr info);
void libjpg_jpeg_destroy_decompress(j_decompress_ptr info);
// Forwards to libjpeg's default resynchronisation (not guarded: libjpeg calls it from inside a
// guarded call).
boolean libjpg_jpeg_resync_to_restart(j_decompress_ptr info, int desired);

// Heap routines by byte count with the tag "UNKNOWN" (see the note at the top).
void* libjpg_wrapper_malloc(int32_t size);
void libjpg_wrapper_free(void* pointer);
