// The exports of the recently visited and favourites windows: the frame of every report and pop
// (record and pool checks, the context lock, the id check), the manager operation of the same name,
// the translation of its code and, for the pops that carry texts, the argument pool.
#include "blist/blist.h"
#include "callout/callout.h"
#include "kprt/kprt-internal.h"

namespace {

using held_context = internal_kprt_held_context;

// Where the manager's codes of one operation start (G EEE 000).
uint32_t operation_prefix(int32_t group, uint32_t operation) {
  // Any group other than recents is taken as favourites.
  const uint32_t window = group == KPRT_GROUP_RECENTS ? mankprt_prefix_recents
                                                     : mankprt_prefix_favorites;
  return mankprt_list_operation_prefix(window, operation);
}

// The NNN of a failed manager operation: its checks through the table, base + n as n, else the
// unknown-code NNN after the trace.
int32_t translate(uint32_t manager_code, uint32_t prefix, bool event, int32_t unknown_nnn) {
  // Built on each call because the codes depend on the prefix of the operation. The second check
  // is the one that differs: it gives 002 for an event, the same NNN as the frame's id check, and
  // 005 for a pop.
  const kprt_code_entry table[] = {
      {prefix + 1, 1},
      {prefix + 2, event ? 2 : 5},
      {prefix + 3, 6},
      {prefix + 4, 7},
      {prefix + 5, 9},
  };
  // The entry count has to follow the rows of the table above. Codes outside the table are
  // measured from prefix + mankprt_list_base, so that base + 204 becomes NNN 204.
  return internal_kprt_translate_code(manager_code, prefix + mankprt_list_base, table, 5,
                                      unknown_nnn);
}

using event_operation = int32_t (*)(mankprt, const uint32_t*, uint32_t*);

// index serves twice: as the II of the result code and as the operation number that selects the
// manager's code prefix. That works because the events come first in a window's operations;
// commands need command_operation instead.
int32_t list_event(kprt_controller_handle handle, const kprt_event_record* record,
                   kprt_result_code* code, int32_t expected_id, int32_t group, int32_t index,
                   event_operation operation) {
  return internal_kprt_event_frame(handle, record, expected_id, group, index, code,
                                   [&](mankprt manager) {
    // The frame has already compared the id with expected_id, so the id translated here is the
    // expected one.
    const uint32_t manager_id = internal_kprt_event_id_to_manager(record->event_id);
    // Preset so that an operation that fails without writing a code still hands translate a
    // defined value.
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // A failed first check in the clear report of recents, index 2, gives group * 1000000 +
    // 102001; a code that translate does not know gives 102101 in the same place.
    if (operation(manager, &manager_id, &manager_code) == 0) {
      *code = internal_kprt_code(
          group, 1, index,
          translate(manager_code, operation_prefix(group, static_cast<uint32_t>(index)), true, 101));
      return 0;
    }
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

// The place of a command in its window's table, and that window's first command's place.
uint32_t command_operation(int32_t group, int32_t index) {
  // Commands are numbered after the window's events. Recents has two events, so its command 1 is
  // operation 3; favourites has one, so its command 1 is operation 2. Adding an event to a window
  // shifts this offset.
  return static_cast<uint32_t>(index) + (group == KPRT_GROUP_RECENTS ? 2u : 1u);
}

// The result code carries the command's own index, while the prefix uses the shifted operation
// number. For the favourites menu update, index 5, the prefix is that of operation 6 and an
// unknown code gives group * 1000000 + 205101. Returns 0 so that a pop can return the call
// directly.
int32_t pop_failed(kprt_result_code* code, int32_t group, int32_t index, uint32_t manager_code,
                   int32_t unknown_nnn) {
  *code = internal_kprt_code(
      group, 2, index,
      translate(manager_code, operation_prefix(group, command_operation(group, index)), false,
                unknown_nnn));
  return 0;
}

// Called as the last step of a pop, once its other outputs are in the record, so the command id
// and the success code appear only with a complete record.
int32_t pop_succeeded(kprt_result_code* code, kprt_command_id* command_id, uint32_t manager_id) {
  *command_id = internal_kprt_command_id_to_api(manager_id);
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}

using state_operation = int32_t (*)(mankprt, uint32_t*, uint32_t*);

// Serves the commands that carry nothing but their id: open, close, show and hide. They have no
// pool, so the frame gets a null pool and has_pool false, which keeps the missing pool from
// counting as an error.
int32_t state_pop(kprt_controller_handle handle, kprt_command_record* record,
                  kprt_result_code* code, int32_t group, int32_t index,
                  state_operation operation) {
  return internal_kprt_pop_frame(handle, record, sizeof *record, code, nullptr, false, group, index,
                                 [&](mankprt manager) {
    // The manager writes to locals, so a failed operation leaves the record zeroed as the frame's
    // start made it.
    uint32_t manager_id = 0;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (operation(manager, &manager_id, &manager_code) == 0) {
      return pop_failed(code, group, index, manager_code, 101);
    }
    return pop_succeeded(code, &record->command_id, manager_id);
  });
}

using menu_operation = int32_t (*)(mankprt, uint32_t*, int32_t*, uint32_t*);

int32_t menu_pop(kprt_controller_handle handle, kprt_command_flag_record* record,
                 kprt_result_code* code, int32_t group, menu_operation operation) {
  // The menu update has the same index in both windows, so it is fixed here and not passed in.
  constexpr int32_t index = 5;
  return internal_kprt_pop_frame(handle, record, sizeof *record, code, nullptr, false, group, index,
                                 [&](mankprt manager) {
    uint32_t manager_id = 0;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // Kept apart from the record until the operation has succeeded.
    int32_t active = 0;
    if (operation(manager, &manager_id, &active, &manager_code) == 0) {
      return pop_failed(code, group, index, manager_code, 101);
    }
    record->active = active;
    return pop_succeeded(code, &record->command_id, manager_id);
  });
}

// The number traced is the NNN alone, not the full result code: a failed first label ends the line
// with 103.
void trace_item(const char* export_name, uint32_t item) {
  callout_string(export_name, 0);
  callout_string(" - ERROR ", 0);
  callout_uint32(item, 1);
}

using language_operation = int32_t (*)(mankprt, uint32_t*, ustring*, uint32_t*);

// update_language: the labels into a new pool; NNN 101 pool, 102 unknown, 103.. label k.
int32_t language_pop(kprt_controller_handle handle, kprt_command_id* command_id,
                     kprt_text_argument* texts, uint32_t count, void* record,
                     uint32_t record_size, kprt_result_code* code, kprt_argument_pool* pool,
                     int32_t group, const char* export_name, language_operation operation) {
  // The language update is command 3 in both windows.
  constexpr int32_t index = 3;
  // The two windows have different record types, so the record comes in as plain memory with its
  // size for the zeroing, and its command id and texts come in as separate pointers.
  return internal_kprt_pop_frame(handle, record, record_size, code, pool, true, group, index,
                                 [&](mankprt manager) {
    uint32_t manager_id = 0;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // One array size serves both windows; only the first count labels are converted, 4 for recents
    // and 3 for favourites.
    ustring labels[vuirecents_label_count] = {};
    if (operation(manager, &manager_id, labels, &manager_code) == 0) {
      return pop_failed(code, group, index, manager_code, 102);
    }
    // The pool is made after the manager operation has succeeded, so a failure of the operation
    // leaves the pool id at 0 and nothing to free.
    const int32_t failed = internal_kprt_pool_put(pool, 101, [&](ctxlib_mempool made) {
      for (uint32_t i = 0; i < count; ++i) {
        if (internal_kprt_text_argument_from_ustring(manager, &texts[i], labels[i], made) == 0) {
          // Label numbers start at 0 here, so the third label, i = 2, is reported as 105.
          trace_item(export_name, 103 + i);
          // The labels converted so far point into the pool that internal_kprt_pool_put destroys
          // on this failure. Clearing the whole row keeps the caller from holding pointers into
          // freed memory.
          for (uint32_t k = 0; k < count; ++k) texts[k] = {0, nullptr};
          return static_cast<int32_t>(103 + i);
        }
      }
      return 0;
    });
    // Either 101, when no pool could be made, or the NNN of the label: a failed second label gives
    // group * 1000000 + 203104. The pool id is still 0 in both cases.
    if (failed != 0) {
      *code = internal_kprt_code(group, 2, index, failed);
      return 0;
    }
    return pop_succeeded(code, command_id, manager_id);
  });
}

using list_operation = int32_t (*)(mankprt, uint32_t*, uint32_t*, uint32_t*);

// update_list: the display texts into a new pool; NNN 101 unknown, 102 pool, 103 count, 104 the
// array, 105 a text. An empty list gives count 0 and a null pointer, and still a pool.
int32_t list_pop(kprt_controller_handle handle, kprt_command_text_list_record* record,
                 kprt_result_code* code, kprt_argument_pool* pool, int32_t group,
                 const char* export_name, list_operation operation) {
  // The list update is command 4 in both windows.
  constexpr int32_t index = 4;
  return internal_kprt_pop_frame(handle, record, sizeof *record, code, pool, true, group, index,
                                 [&](mankprt manager) {
    uint32_t manager_id = 0;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // The list is only read here; its texts are copied out into the pool and the list itself is
    // not released.
    uint32_t list = 0;
    if (operation(manager, &manager_id, &list, &manager_code) == 0) {
      return pop_failed(code, group, index, manager_code, 101);
    }
    // A negative count means failure, but it is judged inside the pool step. A pool that cannot be
    // made is therefore reported as 102 before a bad count as 103.
    const int32_t count = blist_get_count(list);
    // Declared outside the pool step so that the array's address outlives it. It stays null for an
    // empty list.
    kprt_text_argument* texts = nullptr;
    const int32_t failed = internal_kprt_pool_put(pool, 102, [&](ctxlib_mempool made) {
      int32_t nnn = 0;
      if (count < 0) {
        nnn = 103;
      } else if (count > 0) {
        const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(kprt_text_argument);
        // The array comes from the same pool as the texts it points to, so one
        // kprt_library_free_allocated_arguments call frees both.
        texts = static_cast<kprt_text_argument*>(ctxlib_mempool_allocate(made, bytes));
        if (texts == nullptr) nnn = 104;
        // The test of nnn ends the loop at the first text that fails, and skips it altogether when
        // the array could not be allocated.
        for (int32_t i = 0; nnn == 0 && i < count; ++i) {
          if (internal_kprt_text_argument_from_ustring(
                  manager, &texts[i], blist_get_item(list, static_cast<uint32_t>(i)), made) == 0) {
            nnn = 105;
          }
        }
      }
      // Covers 103 to 105. A pool that could not be made leaves no trace line, because this step
      // does not run then.
      if (nnn != 0) trace_item(export_name, static_cast<uint32_t>(nnn));
      return nnn;
    });
    // On failure texts may still point into the destroyed pool. The record is filled only below
    // this check, so it keeps its zeroed count and pointer.
    if (failed != 0) {
      *code = internal_kprt_code(group, 2, index, failed);
      return 0;
    }
    // The count is not negative here, since a negative one has already left with 103.
    record->count = static_cast<uint32_t>(count);
    record->texts = texts;
    return pop_succeeded(code, &record->command_id, manager_id);
  });
}

}  // namespace

// ---- Recently visited list ---------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_recents_event_cancel_report(kprt_controller_handle handle,
                                                     const kprt_event_record* record,
                                                     kprt_result_code* code) {
  // Event 1 of the window, so a missing record gives group * 1000000 + 101001.
  return list_event(handle, record, code, KPRT_EVENT_RECENTS_CANCEL, KPRT_GROUP_RECENTS, 1,
                    mankprt_ui_recents_event_cancel_report);
}

KPRT_API int32_t kprt_ui_recents_event_clear_report(kprt_controller_handle handle,
                                                    const kprt_event_record* record,
                                                    kprt_result_code* code) {
  // Event 2 of the window: a record with another event id gives group * 1000000 + 102002 and does
  // not reach the manager.
  return list_event(handle, record, code, KPRT_EVENT_RECENTS_CLEAR, KPRT_GROUP_RECENTS, 2,
                    mankprt_ui_recents_event_clear_report);
}

KPRT_API int32_t kprt_ui_recents_command_open_pop(kprt_controller_handle handle,
                                                  kprt_command_record* record,
                                                  kprt_result_code* code) {
  // Command 1 of recents, whose manager codes are those of operation 3, after the two events.
  return state_pop(handle, record, code, KPRT_GROUP_RECENTS, 1,
                   mankprt_ui_recents_command_open_pop);
}

KPRT_API int32_t kprt_ui_recents_command_close_pop(kprt_controller_handle handle,
                                                   kprt_command_record* record,
                                                   kprt_result_code* code) {
  return state_pop(handle, record, code, KPRT_GROUP_RECENTS, 2,
                   mankprt_ui_recents_command_close_pop);
}

KPRT_API int32_t kprt_ui_recents_command_update_language_pop(
    kprt_controller_handle handle, kprt_recents_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // The members are addressed only when there is a record. The null pointers passed otherwise are
  // not used, because the frame refuses a missing record before the pop's own code runs; sizeof
  // does not evaluate its operand. With 4 labels the item NNNs run from 103 to 106.
  return language_pop(handle, record != nullptr ? &record->command_id : nullptr,
                      record != nullptr ? record->texts : nullptr, 4, record, sizeof *record, code,
                      pool, KPRT_GROUP_RECENTS, "kprt_ui_recents_command_update_language_pop",
                      mankprt_ui_recents_command_update_language_pop);
}

KPRT_API int32_t kprt_ui_recents_command_update_list_pop(kprt_controller_handle handle,
                                                         kprt_command_text_list_record* record,
                                                         kprt_result_code* code,
                                                         kprt_argument_pool* pool) {
  // The export name is passed as text because list_pop needs it for the trace line of a failed
  // item.
  return list_pop(handle, record, code, pool, KPRT_GROUP_RECENTS,
                  "kprt_ui_recents_command_update_list_pop",
                  mankprt_ui_recents_command_update_list_pop);
}

KPRT_API int32_t kprt_ui_recents_command_update_menu_pop(kprt_controller_handle handle,
                                                         kprt_command_flag_record* record,
                                                         kprt_result_code* code) {
  // No index is passed, as menu_pop fixes it at 5; the manager codes are those of operation 7.
  return menu_pop(handle, record, code, KPRT_GROUP_RECENTS,
                  mankprt_ui_recents_command_update_menu_pop);
}

KPRT_API int32_t kprt_ui_recents_command_show_pop(kprt_controller_handle handle,
                                                  kprt_command_record* record,
                                                  kprt_result_code* code) {
  // Indexes 3 to 5 belong to the three updates, so show is 6 and its manager codes are those of
  // operation 8.
  return state_pop(handle, record, code, KPRT_GROUP_RECENTS, 6,
                   mankprt_ui_recents_command_show_pop);
}

KPRT_API int32_t kprt_ui_recents_command_hide_pop(kprt_controller_handle handle,
                                                  kprt_command_record* record,
                                                  kprt_result_code* code) {
  return state_pop(handle, record, code, KPRT_GROUP_RECENTS, 7,
                   mankprt_ui_recents_command_hide_pop);
}

// ---- Favourites ---------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_favorites_event_cancel_report(kprt_controller_handle handle,
                                                       const kprt_event_record* record,
                                                       kprt_result_code* code) {
  // The one event of this window, which is why its commands start at operation 2 and not 3.
  return list_event(handle, record, code, KPRT_EVENT_FAVORITES_CANCEL, KPRT_GROUP_FAVORITES, 1,
                    mankprt_ui_favorites_event_cancel_report);
}

KPRT_API int32_t kprt_ui_favorites_command_open_pop(kprt_controller_handle handle,
                                                    kprt_command_record* record,
                                                    kprt_result_code* code) {
  return state_pop(handle, record, code, KPRT_GROUP_FAVORITES, 1,
                   mankprt_ui_favorites_command_open_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_close_pop(kprt_controller_handle handle,
                                                     kprt_command_record* record,
                                                     kprt_result_code* code) {
  return state_pop(handle, record, code, KPRT_GROUP_FAVORITES, 2,
                   mankprt_ui_favorites_command_close_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_update_language_pop(
    kprt_controller_handle handle, kprt_favorites_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // This window has 3 labels, so the item NNNs run from 103 to 105. The count has to match the
  // texts array of the favourites record, since language_pop writes that many entries.
  return language_pop(handle, record != nullptr ? &record->command_id : nullptr,
                      record != nullptr ? record->texts : nullptr, 3, record, sizeof *record, code,
                      pool, KPRT_GROUP_FAVORITES, "kprt_ui_favorites_command_update_language_pop",
                      mankprt_ui_favorites_command_update_language_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_update_list_pop(kprt_controller_handle handle,
                                                           kprt_command_text_list_record* record,
                                                           kprt_result_code* code,
                                                           kprt_argument_pool* pool) {
  // Command 4, operation 5 here, while the same command of recents is operation 6.
  return list_pop(handle, record, code, pool, KPRT_GROUP_FAVORITES,
                  "kprt_ui_favorites_command_update_list_pop",
                  mankprt_ui_favorites_command_update_list_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_update_menu_pop(kprt_controller_handle handle,
                                                           kprt_command_flag_record* record,
                                                           kprt_result_code* code) {
  return menu_pop(handle, record, code, KPRT_GROUP_FAVORITES,
                  mankprt_ui_favorites_command_update_menu_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_show_pop(kprt_controller_handle handle,
                                                    kprt_command_record* record,
                                                    kprt_result_code* code) {
  // The result code uses index 6 as in recents, but the manager codes are those of operation 7.
  return state_pop(handle, record, code, KPRT_GROUP_FAVORITES, 6,
                   mankprt_ui_favorites_command_show_pop);
}

KPRT_API int32_t kprt_ui_favorites_command_hide_pop(kprt_controller_handle handle,
                                                    kprt_command_record* record,
                                                    kprt_result_code* code) {
  // Command 7 is operation 8 here and operation 9 in recents; a context that is not held gives
  // group * 1000000 + 207004.
  return state_pop(handle, record, code, KPRT_GROUP_FAVORITES, 7,
                   mankprt_ui_favorites_command_hide_pop);
}
