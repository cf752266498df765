// What the exported functions share inside the library: the library state, the context lock of a
// controller handle, the translation of ids and manager codes between the two numberings, and the
// conversions of texts and pictures between the library's objects and the interface records.
// Window operations use the conversions to build their pops.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "ctxlib/ctxlib.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"
#include "ustring/ustring.h"

// ---- Library state ---------------------------------------------------------------------------------

// 1 while the units are up (between a successful initialize and finalize).
int32_t internal_kprt_library_is_initialized();
// Lands every unit that is up, from the top down, and clears the initialized and platform flags.
void internal_kprt_library_land_units();
// Keeps the context of a started controller so that finalize can end a controller that was never
// stopped; forgets it again at stop. 0 when the table is full.
int32_t internal_kprt_controller_register(ctxlib_context context);
void internal_kprt_controller_forget(ctxlib_context context);

// ---- Context lock ---------------------------------------------------------------------------------

// 1 when the call comes from the library's main thread and the handle's context was free and is
// now held by it.
int32_t internal_kprt_context_acquire(kprt_controller_handle handle);
void internal_kprt_context_release(kprt_controller_handle handle);
// The live manager behind a held context, or 0.
mankprt internal_kprt_context_manager(kprt_controller_handle handle);

// Holds the context of a handle for the length of one call and releases it on every path.
class internal_kprt_held_context {
 public:
  explicit internal_kprt_held_context(kprt_controller_handle handle)
      : handle_(handle), held_(internal_kprt_context_acquire(handle) != 0) {}
  ~internal_kprt_held_context() {
    if (held_) internal_kprt_context_release(handle_);
  }
  internal_kprt_held_context(const internal_kprt_held_context&) = delete;
  internal_kprt_held_context& operator=(const internal_kprt_held_context&) = delete;
  bool held() const { return held_; }
  // The context is destroyed by the caller; nothing is left to release.
  void forget() { held_ = false; }

 private:
  kprt_controller_handle handle_;
  bool held_;
};

// ---- Result codes ---------------------------------------------------------------------------------

// GGG K II NNN.
constexpr int32_t internal_kprt_code(int32_t group, int32_t kind, int32_t index, int32_t nnn) {
  return group * 1000000 + kind * 100000 + index * 1000 + nnn;
}

// A manager check code and the NNN that the export writes for it.
struct kprt_code_entry {
  uint32_t manager_code;
  int32_t nnn;
};

// The NNN of a manager failure code: the entry of the table, else code - base for codes from
// base + 201 to base + 999, else (after the trace "SHOULD NEVER OCCUR !! Unexpected failure code: "
// and the code) the unknown-code NNN.
int32_t internal_kprt_translate_code(uint32_t manager_code, uint32_t base,
                                     const kprt_code_entry* table, uint32_t entries,
                                     int32_t unknown_nnn);
void internal_kprt_trace_unexpected_code(uint32_t manager_code);
// The frame of every event report: the code not set; a missing record 001, the context held (005,
// for as long as run runs), the record's event id the expected one (002); then run(manager) gives
// the report's answer and writes its code.
template <typename Run>
int32_t internal_kprt_event_frame(kprt_controller_handle handle, const void* record,
                                  int32_t expected_id, int32_t group, int32_t index,
                                  kprt_result_code* code, Run run) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  if (record == nullptr) {
    *code = internal_kprt_code(group, 1, index, 1);
    return 0;
  }
  internal_kprt_held_context context(handle);
  if (!context.held()) {
    *code = internal_kprt_code(group, 1, index, 5);
    return 0;
  }
  if (*static_cast<const kprt_event_id*>(record) != expected_id) {
    *code = internal_kprt_code(group, 1, index, 2);
    return 0;
  }
  return run(internal_kprt_context_manager(handle));
}
// The common start of every pop: the code not set, the record zeroed and the pool id 0; a missing
// record, or a missing pool pointer for a pop that has one, gives NNN 001. 1 when the pop goes on.
int32_t internal_kprt_pop_start(void* record, uint32_t record_size, kprt_result_code* code,
                                kprt_argument_pool* pool, bool has_pool, int32_t group,
                                int32_t index);
// The frame of every pop after internal_kprt_pop_start: the context held (NNN 004, for as long as
// run runs); then run(manager) gives the pop's answer and writes its code.
template <typename Run>
int32_t internal_kprt_pop_frame(kprt_controller_handle handle, void* record, uint32_t record_size,
                                kprt_result_code* code, kprt_argument_pool* pool, bool has_pool,
                                int32_t group, int32_t index, Run run) {
  if (code == nullptr) return 0;
  if (internal_kprt_pop_start(record, record_size, code, pool, has_pool, group, index) == 0) {
    return 0;
  }
  internal_kprt_held_context context(handle);
  if (!context.held()) {
    *code = internal_kprt_code(group, 2, index, 4);
    return 0;
  }
  return run(internal_kprt_context_manager(handle));
}
// Puts a pop's outputs into a new argument pool: put(pool) answers 0 when every item went in, else
// the NNN of the item that failed. 0 with the pool handed out in *pool; pool_nnn when the pool could
// not be made; put's NNN when an item failed, the pool then destroyed.
template <typename Put>
int32_t internal_kprt_pool_put(kprt_argument_pool* pool, int32_t pool_nnn, Put put) {
  ctxlib_mempool made = 0;
  if (ctxlib_mempool_create(&made) == 0) return pool_nnn;
  if (const int32_t failed = put(made); failed != 0) {
    ctxlib_mempool_destroy(made);
    return failed;
  }
  *pool = made;
  return 0;
}
// The trace line of a failed manager operation: its internal name and the manager's code.
void internal_kprt_trace_failure(const char* internal_name, uint32_t manager_code);
// The trace line of an item that could not be put into the argument pool: the export and the item's
// NNN.
void internal_kprt_trace_item(const char* export_name, int32_t nnn);
// The NNN of a failed manager pop whose check codes follow prefix: checks 1 to 5 give 001, 005,
// 006, 007 and 009, codes from prefix + base_nnn + 201 to + 999 their own NNN, else unknown_nnn.
int32_t internal_kprt_pop_code(uint32_t manager_code, uint32_t prefix, uint32_t base_nnn,
                               int32_t unknown_nnn);

// ---- Ids ----------------------------------------------------------------------------------------------

// Total functions: an id that the table does not hold gives 1101000 or 2201000.
uint32_t internal_kprt_event_id_to_manager(int32_t api_id);
int32_t internal_kprt_event_id_to_api(uint32_t manager_id);
int32_t internal_kprt_command_id_to_api(uint32_t manager_id);
uint32_t internal_kprt_command_id_to_manager(int32_t api_id);

// ---- Texts and pictures ---------------------------------------------------------------------------------

// A text going out, in the kept string encoding: UTF-8 without a mark, UTF-16 with the mark in the
// chosen order. An empty text is {0, null} and takes no pool block. 0 for a missing record or text,
// or when the encoding or the pool block fails (the record is then {0, null}).
int32_t internal_kprt_text_argument_from_ustring(mankprt manager, kprt_text_argument* out,
                                                 ustring text, ctxlib_mempool pool);
// A text coming in, decoded strictly by the kept string encoding (both UTF-16 encodings read
// little-endian unless a mark says otherwise) into an empty code-point list or text. A size or
// pointer of 0 is the empty text and is not decoded.
int32_t internal_kprt_nlist_from_text_argument(mankprt manager, uint32_t list,
                                               const kprt_text_argument* text);
int32_t internal_kprt_ustring_from_text_argument(mankprt manager, ustring out,
                                                 const kprt_text_argument* text);
// A picture going out in the kept picture format (or the representation format when the flag is
// set): a TIFF file over a 10 by 10 white and black checkerboard, a PNG file, or raw pixels in one
// of eight byte orders. Width and height are always written; a format outside the table gives no
// bytes.
int32_t internal_kprt_bitmap_argument_from_bmp(mankprt manager, kprt_bitmap_argument* out,
                                               bmp_handle bitmap, int32_t representation,
                                               ctxlib_mempool pool);
// A rendered slide going out: canvas, content bounds and centre, the picture in the representation
// format, and one rollover row per button with its pieces (kinds 102, 101, 103 as 2001, 2002, 2003,
// any other 2000; mask bits most significant first, pixel x + y * width; no picture for 2003). No
// buttons give count 0 and no rows.
int32_t internal_kprt_representation_from_xrepresentation(mankprt manager,
                                                          kprt_representation_argument* out,
                                                          uint32_t representation,
                                                          ctxlib_mempool pool);
