// The exports of the windows: the pops and reports of the about, access, sites, error, pastille,
// entry, source viewer, external link, recently visited and favourites windows. Each runs the frame
// of its family (the record and pool checks, the context lock, the id check) and then the manager
// operation of the same name; an operation whose window model is not built yet answers the export's
// unknown-code NNN.
#include "kprt/kprt-internal.h"

namespace {

using held_context = internal_kprt_held_context;

// An event report: record 001, context 005, id 002, then the manager operation. unknown_nnn is the
// number after the items the export converts (101 when it converts none).
int32_t window_event(kprt_controller_handle handle, const void* record, kprt_result_code* code,
                     int32_t expected_id, int32_t group, int32_t index, int32_t unknown_nnn) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  if (record == nullptr) {
    *code = internal_kprt_code(group, 1, index, 1);
    return 0;
  }
  held_context context(handle);
  if (!context.held()) {
    *code = internal_kprt_code(group, 1, index, 5);
    return 0;
  }
  if (*static_cast<const int32_t*>(record) != expected_id) {
    *code = internal_kprt_code(group, 1, index, 2);
    return 0;
  }
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  mankprt_operation_not_built(internal_kprt_context_manager(handle), &manager_code);
  *code = internal_kprt_code(group, 1, index,
                             internal_kprt_translate_code(manager_code, 0, nullptr, 0, unknown_nnn));
  return 0;
}

// A command pop: the record zeroed and the pool id 0 first; record or pool pointer missing 001,
// context 004, then the manager operation.
int32_t window_pop(kprt_controller_handle handle, void* record, uint32_t record_size,
                   kprt_result_code* code, kprt_argument_pool* pool, bool has_pool, int32_t group,
                   int32_t index) {
  if (code == nullptr) return 0;
  if (internal_kprt_pop_start(record, record_size, code, pool, has_pool, group, index) == 0) {
    return 0;
  }
  held_context context(handle);
  if (!context.held()) {
    *code = internal_kprt_code(group, 2, index, 4);
    return 0;
  }
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  mankprt_operation_not_built(internal_kprt_context_manager(handle), &manager_code);
  *code = internal_kprt_code(group, 2, index, internal_kprt_translate_code(
                                                  manager_code, 0, nullptr, 0, has_pool ? 102 : 101));
  return 0;
}

}  // namespace

#define KPRT_WINDOW_EVENT(name, record_type, id, group, index, unknown_nnn)                      \
  KPRT_API int32_t name(kprt_controller_handle handle, const record_type* record,               \
                        kprt_result_code* code) {                                                \
    return window_event(handle, record, code, id, group, index, unknown_nnn);                    \
  }
#define KPRT_WINDOW_POP(name, record_type, group, index)                                         \
  KPRT_API int32_t name(kprt_controller_handle handle, record_type* record,                     \
                        kprt_result_code* code) {                                                \
    return window_pop(handle, record, sizeof(record_type), code, nullptr, false, group, index);  \
  }
#define KPRT_WINDOW_POP_POOL(name, record_type, group, index)                                    \
  KPRT_API int32_t name(kprt_controller_handle handle, record_type* record,                     \
                        kprt_result_code* code, kprt_argument_pool* pool) {                      \
    return window_pop(handle, record, sizeof(record_type), code, pool, true, group, index);      \
  }

// About and access windows: kprt-dialogs.cpp.

// Error window: kprt-dialogs.cpp.

// Entry window, source viewer and external link: kprt-forms.cpp.

// The recently visited and favourites windows have their exports in kprt-lists.cpp.
