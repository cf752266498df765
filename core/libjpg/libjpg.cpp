// The libjpeg binding: the jumping error manager, the guarded wrappers and the self-test.
//
// Every wrapper marks its jump point in the error manager before it calls libjpeg; libjpeg's error
// exit comes back to that point with platform_longjmp, abandoning libjpeg's (C) frames. The
// wrappers therefore hold no objects with destructors, and every local that is written after the
// jump point is volatile.
#include "libjpg/libjpg.h"

#include <cstddef>

#include "base/unit-flag.h"
#include "callmem/callmem.h"

// Runs libjpeg's decompression calls so that a fatal error in the library comes back to the caller
// as a failed result. The caller acquires an error manager, puts its base into the decompress
// struct's err field, and then goes through the wrappers from create to destroy. A guarded wrapper
// marks a jump point and sets in_call; the error exit sets raised and jumps back while in_call is
// set. Takeoff succeeds only if a self-test can create and destroy a decompressor this way.
static_assert(offsetof(libjpg_error_manager, base) == 0,
              "libjpeg's fields must open the error manager");

namespace {

int32_t unit_up = 0;

// The cast is valid only because base sits at offset 0, so the address libjpeg holds in err is
// also the address of the whole manager.
libjpg_error_manager* manager_of(j_common_ptr info) {
  return reinterpret_cast<libjpg_error_manager*>(info->err);
}

libjpg_error_manager* manager_of(j_decompress_ptr info) {
  return reinterpret_cast<libjpg_error_manager*>(info->err);
}

// Ends a guarded call that came back through a jump.
void after_jump(libjpg_error_manager* manager) {
  // The jump skipped the line that normally clears in_call, so it is cleared here. Left set, a
  // later error outside a guarded call would jump into a wrapper that has already returned.
  manager->raised = 1;
  manager->in_call = 0;
}

int32_t self_test() {
  libjpg_error_manager* manager = libjpg_error_manager_acquire();
  if (manager == nullptr) return 0;
  jpeg_decompress_struct info;
  callmem_set(&info, 0, sizeof(info));
  // Must be set before the create call, because libjpeg reports a wrong version or structure size
  // through err. This is how the self-test notices headers that do not match the library.
  info.err = &manager->base;
  libjpg_jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
  // After a failed create the struct may be only partly built, so it is not handed to destroy. The
  // flag is read again below because the destroy call can raise an error too.
  if (libjpg_error_manager_is_raised(manager) == 0) libjpg_jpeg_destroy_decompress(&info);
  const int32_t passed = libjpg_error_manager_is_raised(manager) == 0 ? 1 : 0;
  libjpg_error_manager_release(manager);
  return passed;
}

}  // namespace

int32_t libjpg_unit_takeoff() {
  // A second takeoff fails at once, without repeating the self-test.
  if (unit_up != 0) return 0;
  if (self_test() == 0) return 0;
  return unit_flag_takeoff(&unit_up);
}
int32_t libjpg_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t libjpg_unit_is_cruising() { return unit_up; }

// ---- Error manager ------------------------------------------------------------------------------

libjpg_error_manager* libjpg_error_manager_acquire() {
  auto* manager = static_cast<libjpg_error_manager*>(
      callmem_allocate_func(1, sizeof(libjpg_error_manager), "UNKNOWN", 0));
  if (manager == nullptr) return nullptr;
  // Zeroing starts raised and in_call at 0 and leaves libjpeg's remaining fields, such as its
  // message tables, null. The handlers set below do not use those tables.
  callmem_set(manager, 0, sizeof(libjpg_error_manager));
  manager->base.error_exit = libjpg_error_exit;
  manager->base.emit_message = libjpg_emit_message;
  manager->base.output_message = libjpg_output_message;
  manager->base.format_message = libjpg_format_message;
  manager->base.reset_error_mgr = libjpg_reset_error_mgr;
  return manager;
}

int32_t libjpg_error_manager_release(libjpg_error_manager* manager) {
  if (manager == nullptr) return 0;
  callmem_deallocate_func(manager, "UNKNOWN", nullptr);
  return 1;
}

int32_t libjpg_error_manager_is_raised(const libjpg_error_manager* manager) {
  // The guarded calls set raised but do not clear it, so one check after several calls shows
  // whether any of them failed.
  return manager != nullptr && manager->raised != 0 ? 1 : 0;
}

void libjpg_error_exit(j_common_ptr info) {
  libjpg_error_manager* manager = manager_of(info);
  manager->raised = 1;
  // Every path into libjpeg goes through a guarded call, so a jump point is always marked here.
  if (manager->in_call != 0) platform_longjmp(&manager->jump, 1);
}

// Warnings are dropped and, unlike in libjpeg's default handler, not counted, so damaged data that
// libjpeg can work around does not show in num_warnings.
void libjpg_emit_message(j_common_ptr, int) {}
void libjpg_output_message(j_common_ptr) {}
void libjpg_format_message(j_common_ptr, char* buffer) {
  // Leaves an empty string, so a caller that asks for the text still gets a terminated buffer.
  if (buffer != nullptr) buffer[0] = '\0';
}
void libjpg_reset_error_mgr(j_common_ptr info) {
  // Resets libjpeg's own fields only; raised keeps its value.
  info->err->msg_code = 0;
  info->err->num_warnings = 0;
}

// ---- Guarded calls ------------------------------------------------------------------------------

void* libjpg_allocate_memory(j_decompress_ptr info, uint64_t size) {
  if (info == nullptr || info->mem == nullptr || size == 0 || info->err == nullptr) return nullptr;
  if (size > 1000000000u) return nullptr;  // libjpeg's largest single allocation
  libjpg_error_manager* const manager = manager_of(info);
  void* volatile result = nullptr;
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    return nullptr;
  }
  manager->in_call = 1;
  // The block comes from libjpeg's permanent pool, so it lives until the decompressor is destroyed
  // and must not be freed by itself.
  result = info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT,
                                  static_cast<size_t>(size));
  manager->in_call = 0;
  return result;
}

void libjpg_jpeg_CreateDecompress(j_decompress_ptr info, int version, size_t structure_size) {
  libjpg_error_manager* const manager = manager_of(info);
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    return;
  }
  // Set only after the jump point is marked, so the error exit can't jump through an unfilled
  // buffer.
  manager->in_call = 1;
  jpeg_CreateDecompress(info, version, structure_size);
  manager->in_call = 0;
}

int libjpg_jpeg_read_header(j_decompress_ptr info, boolean require_image) {
  libjpg_error_manager* const manager = manager_of(info);
  volatile int result = 0;
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    // A 0 is also libjpeg's answer when its data source suspends, so
    // libjpg_error_manager_is_raised is needed to tell an error from a wait for more data.
    return 0;
  }
  manager->in_call = 1;
  result = jpeg_read_header(info, require_image);
  manager->in_call = 0;
  return result;
}

boolean libjpg_jpeg_start_decompress(j_decompress_ptr info) {
  libjpg_error_manager* const manager = manager_of(info);
  volatile boolean result = FALSE;
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    return FALSE;
  }
  manager->in_call = 1;
  result = jpeg_start_decompress(info);
  manager->in_call = 0;
  return result;
}

JDIMENSION libjpg_jpeg_read_scanlines(j_decompress_ptr info, JSAMPARRAY rows, JDIMENSION count) {
  libjpg_error_manager* const manager = manager_of(info);
  volatile JDIMENSION result = 0;
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    // Reads as no rows delivered, which suspended input gives as well; a loop over the rows should
    // check the raised flag or it may never end.
    return 0;
  }
  manager->in_call = 1;
  result = jpeg_read_scanlines(info, rows, count);
  manager->in_call = 0;
  return result;
}

boolean libjpg_jpeg_finish_decompress(j_decompress_ptr info) {
  libjpg_error_manager* const manager = manager_of(info);
  volatile boolean result = FALSE;
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    return FALSE;
  }
  manager->in_call = 1;
  result = jpeg_finish_decompress(info);
  manager->in_call = 0;
  return result;
}

void libjpg_jpeg_destroy_decompress(j_decompress_ptr info) {
  libjpg_error_manager* const manager = manager_of(info);
  int32_t jumped;
  platform_setjmp(&manager->jump, jumped);
  if (jumped != 0) {
    after_jump(manager);
    return;
  }
  manager->in_call = 1;
  jpeg_destroy_decompress(info);
  manager->in_call = 0;
}

boolean libjpg_jpeg_resync_to_restart(j_decompress_ptr info, int desired) {
  // Marks no jump point of its own. When libjpeg calls it during a guarded call, an error returns
  // to that outer wrapper, whose point in the manager's single buffer would otherwise be
  // overwritten.
  return jpeg_resync_to_restart(info, desired);
}

// ---- Heap routines ------------------------------------------------------------------------------

void* libjpg_wrapper_malloc(int32_t size) {
  // Refusing negative sizes first keeps the cast below from turning -1 into 4294967295.
  if (size <= 0) return nullptr;
  return callmem_allocate_func(static_cast<uint32_t>(size), 1, "UNKNOWN", 0);
}

void libjpg_wrapper_free(void* pointer) { callmem_deallocate_func(pointer, "UNKNOWN", nullptr); }
