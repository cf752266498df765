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

// Sites.
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_activate_button_report, kprt_event_site_value_record, KPRT_EVENT_KSITES_ACTIVATE_BUTTON, KPRT_GROUP_SITES, 1, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_moved_report, kprt_event_site_moved_record, KPRT_EVENT_KSITES_MOVED, KPRT_GROUP_SITES, 2, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_resized_report, kprt_event_site_value_record, KPRT_EVENT_KSITES_RESIZED, KPRT_GROUP_SITES, 3, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_reload_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_RELOAD, KPRT_GROUP_SITES, 4, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_favorite_add_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, KPRT_GROUP_SITES, 5, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_favorite_remove_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, KPRT_GROUP_SITES, 6, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_shortcut_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_SHORTCUT, KPRT_GROUP_SITES, 7, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_copy_address_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_COPY_ADDRESS, KPRT_GROUP_SITES, 8, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_copy_slide_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_COPY_SLIDE, KPRT_GROUP_SITES, 9, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_source_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_SOURCE, KPRT_GROUP_SITES, 10, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_info_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_INFO, KPRT_GROUP_SITES, 11, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_select_close_report, kprt_event_site_record, KPRT_EVENT_KSITES_SELECT_CLOSE, KPRT_GROUP_SITES, 12, 101)
KPRT_WINDOW_EVENT(kprt_ui_ksites_event_notification_confirmation_report, kprt_event_site_value_record, KPRT_EVENT_KSITES_NOTIFICATION_CONFIRMATION, KPRT_GROUP_SITES, 13, 101)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_update_language_pop, kprt_ksites_update_language_record, KPRT_GROUP_SITES, 1)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_update_resource_images_pop, kprt_ksites_update_resource_images_record, KPRT_GROUP_SITES, 2)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_site_open_pop, kprt_ksites_site_open_record, KPRT_GROUP_SITES, 3)
KPRT_WINDOW_POP(kprt_ui_ksites_command_site_close_pop, kprt_command_site_record, KPRT_GROUP_SITES, 4)
KPRT_WINDOW_POP(kprt_ui_ksites_command_site_show_pop, kprt_command_site_record, KPRT_GROUP_SITES, 5)
KPRT_WINDOW_POP(kprt_ui_ksites_command_site_hide_pop, kprt_command_site_record, KPRT_GROUP_SITES, 6)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_site_update_slide_pop, kprt_ksites_site_update_slide_record, KPRT_GROUP_SITES, 7)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_update_progress_pop, kprt_ksites_update_progress_record, KPRT_GROUP_SITES, 8)
KPRT_WINDOW_POP_POOL(kprt_ui_ksites_command_site_update_properties_pop, kprt_ksites_site_update_properties_record, KPRT_GROUP_SITES, 9)

// Error window: kprt-dialogs.cpp.

// Entry window, source viewer and external link: kprt-forms.cpp.

// The recently visited and favourites windows have their exports in kprt-lists.cpp.
