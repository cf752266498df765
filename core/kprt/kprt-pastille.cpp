// The exports of the pastille: its eleven event reports and six command pops. Each runs the common
// frame (record and pool checks, the context lock, the id check), the manager operation of the same
// name and the translation of its code; update_language hands out the nine menu texts and
// update_image the picture, both in an argument pool.
#include "callout/callout.h"
#include "kprt/kprt-internal.h"

namespace {

using held_context = internal_kprt_held_context;

// Gives the manager code of an operation with its last part 0, so that adding a small number n
// yields the code for cause n. Both translations below are built on that sum.
uint32_t prefix_of(uint32_t operation) {
  return mankprt_code_of(mankprt_group_pastille, operation, 0);
}

// The NNN of a manager event code: record 001, id 002, phase below 2 (006), an event already
// reported (007), the pastille not shown (009), screen id (010), desktop id (011); base + n gives
// n, so the local failures keep 201.. and the internal causes 301..; anything else 101.
int32_t event_nnn(uint32_t operation, uint32_t manager_code) {
  const uint32_t prefix = prefix_of(operation);
  // The right-hand numbers do not follow the left-hand ones: cause 3 becomes 6 and cause 4 becomes
  // 7, which leaves 5 to the context failure that the frame reports itself.
  const kprt_code_entry table[] = {
      {prefix + 1, 1},
      {prefix + 2, 2},
      {prefix + 3, 6},
      {prefix + 4, 7},
      {prefix + mankprt_pastille_check_not_shown, 9},
      {prefix + mankprt_pastille_check_screen, 10},
      {prefix + mankprt_pastille_check_desktop, 11},
  };
  // The row count is computed from the table, so a new row takes effect without a second edit. A
  // code that fits neither a row nor the base range ends as 101.
  return internal_kprt_translate_code(manager_code, prefix + mankprt_pastille_base_nnn, table,
                                      sizeof table / sizeof table[0], 101);
}

// The NNN of a manager pop code: record 001, phase below 2 (005), phase 2 (006), phase 3 (007),
// not the announced command (009); base + n gives n.
int32_t pop_nnn(uint32_t operation, uint32_t manager_code, int32_t unknown_nnn) {
  const uint32_t prefix = prefix_of(operation);
  // The fallback is a parameter here, unlike in event_nnn, because pops with a pool use 101 for a
  // pool that cannot be made and have to report an unknown manager code as 102.
  return internal_kprt_pop_code(manager_code, prefix, mankprt_pastille_base_nnn, unknown_nnn);
}

// An event report: record 001, context 005, id 002, then the manager operation with the event id
// in manager numbering. The export converts nothing, so an unknown manager code gives 101.
template <typename Call>
int32_t report(kprt_controller_handle handle, const kprt_event_id* record, kprt_result_code* code,
               int32_t expected_id, int32_t index, const char* internal_name, Call call) {
  // The lambda runs inside the frame, after the record, context and id checks. It reads *record
  // without a null test of its own, so that read must not be moved in front of the frame.
  return internal_kprt_event_frame(handle, record, expected_id, KPRT_GROUP_PASTILLE, index, code,
                                   [&](mankprt manager) {
    // Gives the translation a defined input even if the operation fails without storing a code.
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // The id handed over is converted from the record, while the failure branch names the
    // operation from expected_id. The id check of the frame has made the two equal by then.
    if (call(manager, internal_kprt_event_id_to_manager(*record), &manager_code) != 0) {
      *code = KPRT_RESULT_SUCCESS;
      // 1 stands for success and 0 for failure, and *code is set on either path before the return.
      return 1;
    }
    // The raw manager code is traced before it is reduced to an NNN, since different unknown codes
    // all end as the same 101.
    internal_kprt_trace_failure(internal_name, manager_code);
    *code = internal_kprt_code(KPRT_GROUP_PASTILLE, 1, index,
                               event_nnn(mankprt_op_pastille_event(
                                             internal_kprt_event_id_to_manager(expected_id)),
                                         manager_code));
    return 0;
  });
}

// An event that carries nothing but its id.
using plain_operation = int32_t (*)(mankprt, const uint32_t*, uint32_t*);

// Wraps an operation that takes a pointer to the id into the callable that report expects. The
// index goes into the result code and expected_id into the id check, so both must belong to the
// same event as the operation.
int32_t plain_report(kprt_controller_handle handle, const kprt_event_record* record,
                     kprt_result_code* code, int32_t expected_id, int32_t index,
                     const char* internal_name, plain_operation operation) {
  // The address of event_id is formed only for a record that is not null. A null record travels on
  // as a null pointer, which the frame answers with 001.
  return report(handle, record != nullptr ? &record->event_id : nullptr, code, expected_id, index,
                internal_name, [&](mankprt manager, uint32_t id, uint32_t* manager_code) {
                  // id is the lambda's own copy, so the pointer given to the operation is valid
                  // only for the length of this call.
                  return operation(manager, &id, manager_code);
                });
}

// Reposed and moved: the place goes to the manager as the shell reported it.
using place_operation = int32_t (*)(mankprt, const mankprt_pastille_place_record*, uint32_t*);

// Takes the same route as plain_report, with the place packed into a manager record. Nothing is
// range-checked here: a refused screen (010) or desktop (011) comes back as a manager code and is
// translated by event_nnn.
int32_t place_report(kprt_controller_handle handle, const kprt_event_place_record* record,
                     kprt_result_code* code, int32_t expected_id, int32_t index,
                     const char* internal_name, place_operation operation) {
  // report gets just the address of the id, and the lambda reads the other members through record
  // itself. That works because the id pointer is null exactly when record is, and the frame has
  // refused null by then.
  return report(handle, record != nullptr ? &record->event_id : nullptr, code, expected_id, index,
                internal_name, [&](mankprt manager, uint32_t id, uint32_t* manager_code) {
                  // The initialiser is positional, so its order has to follow the members of
                  // mankprt_pastille_place_record. Two swapped values of the same type would
                  // compile unnoticed.
                  const mankprt_pastille_place_record place{id, record->screen_id,
                                                            record->virtual_desktop_id, record->x,
                                                            record->y};
                  return operation(manager, &place, manager_code);
                });
}

// A pop: the record zeroed and the pool id 0; record or pool pointer missing 001, context 004; the
// manager pop; for pops with outputs the pool (101) and each item converted into it (103 for the
// first, and so on; the pool destroyed on any failure); then the command id in API numbering.
// convert answers the index of the item that failed, or -1.
template <typename Call, typename Convert>
int32_t pop(kprt_controller_handle handle, void* record, uint32_t record_size,
            kprt_result_code* code, kprt_argument_pool* pool, bool has_pool, int32_t index,
            Call call, Convert convert) {
  // The command id is stored at the very start of record, so a record type passed here must begin
  // with its id. That store comes last, after the manager pop and the conversions have succeeded.
  return internal_kprt_pop_frame(handle, record, record_size, code, pool, has_pool, KPRT_GROUP_PASTILLE, index,
                                 [&](mankprt manager) {
    uint32_t id = mankprt_command_none;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // On failure the operation is found by counting on from the open command: index 1 gives open
    // itself, index 3 gives open + 2. The indexes of the exports must therefore keep the order of
    // the manager's command ids. An unknown code becomes 102 with a pool and 101 without one.
    if (call(manager, &id, &manager_code) == 0) {
      *code = internal_kprt_code(
          KPRT_GROUP_PASTILLE, 2, index,
          pop_nnn(mankprt_op_pastille_command(mankprt_command_pastille_open + index - 1),
                  manager_code, has_pool ? 102 : 101));
      return 0;
    }
    // The pool comes after the manager pop, so a refused pop creates none.
    if (has_pool) {
      const int32_t failed = internal_kprt_pool_put(pool, 101, [&](ctxlib_mempool made) {
        const int32_t failed_item = convert(manager, made);
        // Two conventions meet here: convert answers -1 for success and an index from 0 for a
        // failure, while the pool step takes 0 as success. Index 0 thus becomes 103 and index 4
        // becomes 107.
        return failed_item >= 0 ? 103 + failed_item : 0;
      });
      // failed is already a complete NNN, 101 for the pool itself or 103 and up for an item, so it
      // enters the code unchanged.
      if (failed != 0) {
        *code = internal_kprt_code(KPRT_GROUP_PASTILLE, 2, index, failed);
        return 0;
      }
    }
    *static_cast<kprt_command_id*>(record) = internal_kprt_command_id_to_api(id);
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

// A pop that hands out nothing but its id.
using state_operation = int32_t (*)(mankprt, uint32_t*, uint32_t*);

// Passes false for has_pool, so the convert lambda is not run and is there just to complete the
// template's arguments. The record needs nothing but the id, which pop stores.
int32_t state_pop(kprt_controller_handle handle, kprt_command_record* record,
                  kprt_result_code* code, int32_t index, state_operation operation) {
  return pop(
      handle, record, sizeof(kprt_command_record), code, nullptr, false, index,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return operation(manager, id, manager_code);
      },
      [](mankprt, ctxlib_mempool) { return -1; });
}

}  // namespace

// ---- Events ------------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_pastille_event_reposed_report(kprt_controller_handle handle,
                                                       const kprt_event_place_record* record,
                                                       kprt_result_code* code) {
  // The events are numbered 1 to 11 in the order of their exports, and that number becomes the
  // index part of the result code. Reposed (1) and moved (11) carry a place and go through
  // place_report; 2 to 10 go through plain_report.
  return place_report(handle, record, code, KPRT_EVENT_PASTILLE_REPOSED, 1,
                      "internal_kprt_ui_pastille_event_reposed_report",
                      mankprt_ui_pastille_event_reposed_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_open_kestrin_site_report(
    kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  // The name with the internal_ prefix is what the trace shows when the manager operation fails.
  // The expected id makes the frame answer 002 if the record belongs to another event.
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE, 2,
                      "internal_kprt_ui_pastille_event_select_open_kestrin_site_report",
                      mankprt_ui_pastille_event_select_open_kestrin_site_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_recently_visited_report(
    kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED, 3,
                      "internal_kprt_ui_pastille_event_select_recently_visited_report",
                      mankprt_ui_pastille_event_select_recently_visited_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_favorites_report(kprt_controller_handle handle,
                                                                const kprt_event_record* record,
                                                                kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_FAVORITES, 4,
                      "internal_kprt_ui_pastille_event_select_favorites_report",
                      mankprt_ui_pastille_event_select_favorites_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_show_all_report(kprt_controller_handle handle,
                                                               const kprt_event_record* record,
                                                               kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL, 5,
                      "internal_kprt_ui_pastille_event_select_show_all_report",
                      mankprt_ui_pastille_event_select_show_all_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_hide_all_report(kprt_controller_handle handle,
                                                               const kprt_event_record* record,
                                                               kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL, 6,
                      "internal_kprt_ui_pastille_event_select_hide_all_report",
                      mankprt_ui_pastille_event_select_hide_all_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_close_all_report(kprt_controller_handle handle,
                                                                const kprt_event_record* record,
                                                                kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_CLOSE_ALL, 7,
                      "internal_kprt_ui_pastille_event_select_close_all_report",
                      mankprt_ui_pastille_event_select_close_all_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_options_report(kprt_controller_handle handle,
                                                              const kprt_event_record* record,
                                                              kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_OPTIONS, 8,
                      "internal_kprt_ui_pastille_event_select_options_report",
                      mankprt_ui_pastille_event_select_options_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_help_report(kprt_controller_handle handle,
                                                           const kprt_event_record* record,
                                                           kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_HELP, 9,
                      "internal_kprt_ui_pastille_event_select_help_report",
                      mankprt_ui_pastille_event_select_help_report);
}

KPRT_API int32_t kprt_ui_pastille_event_select_exit_report(kprt_controller_handle handle,
                                                           const kprt_event_record* record,
                                                           kprt_result_code* code) {
  return plain_report(handle, record, code, KPRT_EVENT_PASTILLE_SELECT_EXIT, 10,
                      "internal_kprt_ui_pastille_event_select_exit_report",
                      mankprt_ui_pastille_event_select_exit_report);
}

KPRT_API int32_t kprt_ui_pastille_event_moved_report(kprt_controller_handle handle,
                                                     const kprt_event_place_record* record,
                                                     kprt_result_code* code) {
  // Takes the same record type as reposed, so the compiler cannot tell a mix-up of the two; the id
  // inside the record does, and the frame answers 002.
  return place_report(handle, record, code, KPRT_EVENT_PASTILLE_MOVED, 11,
                      "internal_kprt_ui_pastille_event_moved_report",
                      mankprt_ui_pastille_event_moved_report);
}

// ---- Pops ---------------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_pastille_command_open_pop(kprt_controller_handle handle,
                                                   kprt_pastille_open_record* record,
                                                   kprt_result_code* code) {
  mankprt_pastille_open_record opened{};
  // The outputs are plain numbers that fit into the record, so the pop has no pool and the convert
  // lambda at the end is a filler.
  return pop(
      handle, record, sizeof(kprt_pastille_open_record), code, nullptr, false, 1,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        // A refusal returns before any member is copied, so the record stays as the frame zeroed
        // it. On success the command id comes inside opened, unlike in the other pops, and is
        // moved to *id for pop to convert.
        if (mankprt_ui_pastille_command_open_pop(manager, &opened, manager_code) == 0) return 0;
        *id = opened.command_id;
        // The members are copied in the call step because convert does not run for a pop without a
        // pool.
        record->position_mode = opened.position_mode;
        record->screen_id = opened.screen_id;
        record->virtual_desktop_id = opened.virtual_desktop_id;
        record->x = opened.x;
        record->y = opened.y;
        return 1;
      },
      [](mankprt, ctxlib_mempool) { return -1; });
}

KPRT_API int32_t kprt_ui_pastille_command_close_pop(kprt_controller_handle handle,
                                                    kprt_command_record* record,
                                                    kprt_result_code* code) {
  // Index 2 makes pop translate failures with the codes of the operation open + 1.
  return state_pop(handle, record, code, 2,
                   mankprt_ui_pastille_command_close_pop);
}

KPRT_API int32_t kprt_ui_pastille_command_update_language_pop(
    kprt_controller_handle handle, kprt_pastille_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // sizeof does not evaluate its operand, so record is not read here and may still be null; the
  // frame tests it later.
  constexpr uint32_t count = sizeof record->texts / sizeof record->texts[0];
  // The manager fills labels without being told its length. If the record's texts and the
  // manager's labels ever differ in number, this stops the build instead of letting one array be
  // overrun.
  static_assert(count == vuipastille_label_count);
  // The handles start at 0, are filled by the manager pop and read by the conversion. This export
  // does not destroy them.
  ustring labels[count] = {};
  return pop(
      handle, record, sizeof *record, code, pool, true, 3,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_pastille_command_update_language_pop(manager, id, labels, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // The first text that fails ends the loop. pop then gives up the pool as a whole, so the
        // texts converted before it need no release of their own.
        for (uint32_t i = 0; i < count; ++i) {
          if (internal_kprt_text_argument_from_ustring(manager, &record->texts[i], labels[i],
                                                       made) == 0) {
            // The traced number repeats the sum that pop makes from the returned index, so the two
            // must be changed together. For the third text i is 2 and both give 105.
            internal_kprt_trace_item("kprt_ui_pastille_command_update_language_pop",
                                     103 + static_cast<int32_t>(i));
            return static_cast<int32_t>(i);
          }
        }
        return -1;
      });
}

KPRT_API int32_t kprt_ui_pastille_command_update_image_pop(kprt_controller_handle handle,
                                                           kprt_command_bitmap_record* record,
                                                           kprt_result_code* code,
                                                           kprt_argument_pool* pool) {
  // Carries the picture handle from the manager pop, which sets it, to the conversion, which reads
  // it.
  bmp_handle picture = 0;
  return pop(
      handle, record, sizeof *record, code, pool, true, 4,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_pastille_command_update_image_pop(manager, id, &picture, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        if (internal_kprt_bitmap_argument_from_bmp(manager, &record->picture, picture, 0, made) != 0) {
          return -1;
        }
        internal_kprt_trace_item("kprt_ui_pastille_command_update_image_pop", 103);
        // This 0 is the index of the failed item and not a success: pop turns it into 103. Success
        // is the -1 above.
        return 0;
      });
}

KPRT_API int32_t kprt_ui_pastille_command_show_pop(kprt_controller_handle handle,
                                                   kprt_command_record* record,
                                                   kprt_result_code* code) {
  // Index 5 leads to the codes of the operation open + 4, and index 6 of the hide pop to those of
  // open + 5.
  return state_pop(handle, record, code, 5,
                   mankprt_ui_pastille_command_show_pop);
}

KPRT_API int32_t kprt_ui_pastille_command_hide_pop(kprt_controller_handle handle,
                                                   kprt_command_record* record,
                                                   kprt_result_code* code) {
  return state_pop(handle, record, code, 6,
                   mankprt_ui_pastille_command_hide_pop);
}
