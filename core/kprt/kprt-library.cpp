// The library's life cycle: the version handshake, the takeoff of the 112 units in layering order
// and their landing in reverse, the library state and its two codes, and the argument pools that
// the shell frees.
#include "callmem/callmem.h"
#include "kprt-build-id.h"
#include "kprt/kprt-internal.h"
#include "platform/platform.h"
#include "units/units.h"

namespace {

// A failed initialize leaves this at INITIALIZING, which does not block another attempt, and
// neither does FINALIZED. INITIALIZED and FINALIZING do.
int32_t library_state = KPRT_LIBRARY_STATE_LOADED;
// Belongs to the latest attempt that got past the state check; a call refused by that check leaves
// it as it was.
int32_t initialize_code = KPRT_INITIALIZE_CODE_SUCCESS;
int32_t finalize_code = KPRT_FINALIZE_CODE_SUCCESS;
int32_t initialized_flag = 0;
// Goes up before the other units take off, while initialized_flag goes up after the last of them.
int32_t platform_flag = 0;

// The contexts of the controllers started and not stopped yet.
ctxlib_context live_controllers[mankprt_max_objects];
// The entries in use are the first live_controller_count ones. Their order carries no meaning,
// because forgetting one moves the last entry into its place.
uint32_t live_controller_count = 0;

constexpr char own_identifier[] = KPRT_BUILD_IDENTIFIER;
// sizeof counts the closing NUL of the literal, hence the + 1. The comparison loop relies on this
// length to stay inside the array.
static_assert(sizeof(own_identifier) == KPRT_BUILD_IDENTIFIER_LENGTH + 1);

bool identifier_matches(const kprt_text_argument* identifier) {
  // The size has to match exactly before a byte is read, so the caller's text needs no closing NUL
  // and a shorter one is not read past its end.
  if (identifier == nullptr || identifier->pointer == nullptr ||
      identifier->size != KPRT_BUILD_IDENTIFIER_LENGTH) {
    return false;
  }
  const auto* bytes = static_cast<const char*>(identifier->pointer);
  for (uint32_t i = 0; i < KPRT_BUILD_IDENTIFIER_LENGTH; ++i) {
    if (bytes[i] != own_identifier[i]) return false;
  }
  return true;
}

// Ends every controller that the shell did not stop: its manager first (which ends its workers),
// then its context, so that no unit lands with live objects and no worker outlives the library.
void end_live_controllers() {
  while (live_controller_count > 0) {
    // The count drops before the context is touched, so the loop still ends when a context cannot
    // be acquired and is passed over.
    const ctxlib_context context = live_controllers[--live_controller_count];
    if (ctxlib_context_acquire(context) == 0) continue;
    const uint32_t manager = ctxlib_context_get_object_ref(context);
    // The manager is destroyed only when the reference passes this check; the context is destroyed
    // either way.
    if (mankprt_object_is(manager) != 0) mankprt_object_destroy(manager);
    ctxlib_context_destroy(context);
  }
}

}  // namespace

int32_t internal_kprt_library_is_initialized() { return initialized_flag; }

void internal_kprt_library_land_units() {
  // The flags fall before the units land, so an export that tests initialized_flag refuses while
  // the landing is under way.
  initialized_flag = 0;
  platform_flag = 0;
  units_shut_down(units_table(), units_table_size);
}

int32_t internal_kprt_controller_register(ctxlib_context context) {
  if (live_controller_count >= mankprt_max_objects) return 0;
  live_controllers[live_controller_count++] = context;
  return 1;
}

void internal_kprt_controller_forget(ctxlib_context context) {
  for (uint32_t i = 0; i < live_controller_count; ++i) {
    if (live_controllers[i] == context) {
      // The last entry fills the gap: forgetting the first of three moves the third to place 0 and
      // leaves a count of 2. A context that is not in the table changes nothing.
      live_controllers[i] = live_controllers[--live_controller_count];
      return;
    }
  }
}

KPRT_API int32_t kprt_library_initialize(const kprt_text_argument* identifier) {
  if (library_state == KPRT_LIBRARY_STATE_INITIALIZED ||
      library_state == KPRT_LIBRARY_STATE_FINALIZING) {
    return 0;
  }
  library_state = KPRT_LIBRARY_STATE_INITIALIZING;
  if (!identifier_matches(identifier)) {
    initialize_code = KPRT_INITIALIZE_CODE_BAD_IDENTIFIER;
    return 0;
  }
  if (initialized_flag != 0) {
    initialize_code = KPRT_INITIALIZE_CODE_ALREADY_UP;
    return 0;
  }
  const unit_record* units = units_table();
  // The platform unit records this thread as the library's main thread.
  const int32_t platform_up = units[0].takeoff();
  if (platform_up == 0 || platform_unit_fct_is_main_thread() != 1) {
    // With the platform unit down there is nothing to land; when it is up but the thread check
    // fails, it has to come down again.
    if (platform_up != 0) internal_kprt_library_land_units();
    initialize_code = KPRT_INITIALIZE_CODE_TAKEOFF_FAILED;
    return 0;
  }
  platform_flag = 1;
  // Starts at 1 because unit 0, the platform unit, is already up.
  for (uint32_t i = 1; i < units_table_size; ++i) {
    if (units[i].takeoff() == 0) {
      internal_kprt_library_land_units();
      initialize_code = KPRT_INITIALIZE_CODE_TAKEOFF_FAILED;
      return 0;
    }
  }
  initialized_flag = 1;
  live_controller_count = 0;
  initialize_code = KPRT_INITIALIZE_CODE_SUCCESS;
  library_state = KPRT_LIBRARY_STATE_INITIALIZED;
  return 1;
}

KPRT_API int32_t kprt_library_finalize() {
  // A second finalize, or one after a failed initialize, ends here with 0 and leaves finalize_code
  // alone.
  if (library_state != KPRT_LIBRARY_STATE_INITIALIZED) return 0;
  // Only the thread that initialized the library may land it.
  if (platform_unit_fct_is_main_thread() != 1) return 0;
  library_state = KPRT_LIBRARY_STATE_FINALIZING;
  end_live_controllers();
  if (platform_flag != 0 || initialized_flag != 0) internal_kprt_library_land_units();
  finalize_code = KPRT_FINALIZE_CODE_SUCCESS;
  library_state = KPRT_LIBRARY_STATE_FINALIZED;
  return 1;
}

// Works in every library state. Outputs are checked one by one, so a missing fin_code leaves the
// first two at their UNKNOWN values; real values are written only when all three pointers are
// there.
KPRT_API int32_t kprt_library_get_state(int32_t* state, int32_t* init_code, int32_t* fin_code) {
  if (state == nullptr) return 0;
  *state = KPRT_LIBRARY_STATE_UNKNOWN;
  if (init_code == nullptr) return 0;
  *init_code = KPRT_INITIALIZE_CODE_UNKNOWN;
  if (fin_code == nullptr) return 0;
  *state = library_state;
  *init_code = initialize_code;
  *fin_code = finalize_code;
  return 1;
}

KPRT_API int32_t kprt_library_free_allocated_arguments(kprt_argument_pool pool) {
  if (initialized_flag == 0) return 0;
  // 0 is the pool id of a pop that made no pool, so there is nothing to free and the call
  // succeeds.
  if (pool == 0) return 1;
  return ctxlib_mempool_destroy(pool);
}

KPRT_API int32_t kprt_library_get_unfreed_arguments(int32_t* bytes, int32_t* pools, int32_t* code) {
  // The outputs that are present are cleared before the checks, so a refused call leaves no stale
  // counts behind.
  if (bytes != nullptr) *bytes = 0;
  if (pools != nullptr) *pools = 0;
  if (code != nullptr) *code = 0;
  if (code == nullptr) return 0;
  *code = KPRT_UNFREED_CODE_FAILED;
  if (bytes == nullptr || pools == nullptr) {
    *code = KPRT_UNFREED_CODE_NO_OUTPUT;
    return 0;
  }
  if (initialized_flag == 0) {
    *code = KPRT_UNFREED_CODE_NOT_INITIALIZED;
    return 0;
  }
  uint32_t pool_count = 0;
  uint32_t byte_count = 0;
  if (ctxlib_mempool_get_unfreed_info(&pool_count, &byte_count) == 0) {
    *code = KPRT_UNFREED_CODE_FAILED;
    return 0;
  }
  *pools = static_cast<int32_t>(pool_count);
  *bytes = static_cast<int32_t>(byte_count);
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}
