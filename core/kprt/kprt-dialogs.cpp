// The exports of the about, access and error windows: the frame of each report and pop, the
// conversion of the texts and the emblem into the argument pool, and the translation of the
// manager's codes.
#include "kprt/kprt-internal.h"
#include "nlist/nlist.h"

namespace {

using held_context = internal_kprt_held_context;

// The NNN of a manager event code: its checks 001, 002, 003 (phase below 2: 006), 004 (an event
// was already reported: 007) and 005 (the window is not shown: 009); base + n gives n.
int32_t event_nnn(uint32_t group, uint32_t operation, uint32_t manager_code, int32_t unknown_nnn) {
  // With n left at 0 this is the common start of the operation's codes, so the manager's check n
  // is simply prefix + n.
  const uint32_t prefix = mankprt_code_of(group, operation, 0);
  // The left side counts the manager's checks, the right side is the API's NNN. They agree for 1
  // and 2 and then part: a manager code of prefix + 3 comes out as 006, prefix + 4 as 007 and
  // prefix + 5 as 009.
  const kprt_code_entry table[] = {
      {prefix + 1, 1}, {prefix + 2, 2}, {prefix + 3, 6}, {prefix + 4, 7}, {prefix + 5, 9}};
  // The row count is written by hand, so a row added to the table needs the 5 raised with it.
  // unknown_nnn comes from the caller because the first free number depends on whether the report
  // carries a text.
  return internal_kprt_translate_code(manager_code, prefix + mankprt_dialog_base_nnn, table, 5,
                                      unknown_nnn);
}

// The NNN of a manager pop code: its checks 001, 002 (phase below 2: 005), 003 (phase 2: 006), 004
// (phase 3: 007) and 005 (not the announced command: 009); base + n gives n.
int32_t pop_nnn(uint32_t group, uint32_t operation, uint32_t manager_code, int32_t unknown_nnn) {
  // Unlike event_nnn, the prefix and the base go on as two separate arguments and the table lies
  // in the shared helper, so a change of the pop numbers does not belong here.
  const uint32_t prefix = mankprt_code_of(group, operation, 0);
  return internal_kprt_pop_code(manager_code, prefix, mankprt_dialog_base_nnn, unknown_nnn);
}

// Keeps the two group numberings of one window together. api_group goes into the codes given to
// the caller, manager_group serves only to recognise the manager's codes; exchanging them would
// make the translation miss.
struct window {
  int32_t api_group;      // GGG
  uint32_t manager_group;  // G
};
constexpr window about_window{KPRT_GROUP_ABOUT, mankprt_group_about};
constexpr window access_window{KPRT_GROUP_ACCESS, mankprt_group_access};
constexpr window error_window{KPRT_GROUP_ERROR, mankprt_group_error};

// An event report: record 001, context 005, id 002; then the text of the record, when it carries
// one, into a code-point list (101 making it, 102 decoding it); then the manager operation, whose
// codes translate as above with the unknown code after the converted items.
template <typename Call>
int32_t report(kprt_controller_handle handle, const void* record, kprt_result_code* code,
               int32_t expected_id, window w, int32_t index, uint32_t operation,
               const kprt_text_argument* text, const char* internal_name, Call call) {
  // The body captures this function's parameters by reference, so it has to finish before the
  // frame returns. It returns 1 with success in code, or 0 after writing the code of the step that
  // failed.
  return internal_kprt_event_frame(handle, record, expected_id, w.api_group, index, code,
                                   [&](mankprt manager) {
    // 0 stands for no list. Reports without a text hand this 0 on to call, whose lambdas then
    // ignore the parameter.
    uint32_t list = 0;
    if (text != nullptr) {
      list = nlist_int32_object_create();
      if (list == 0) {
        *code = internal_kprt_code(w.api_group, 1, index, 101);
        return 0;
      }
      // The early return skips the common destroy further down, so the list has to be released
      // here.
      if (internal_kprt_nlist_from_text_argument(manager, list, text) == 0) {
        nlist_int32_object_destroy(list);
        *code = internal_kprt_code(w.api_group, 1, index, 102);
        return 0;
      }
    }
    // Set beforehand so that the trace and the translation read a defined value even if the call
    // fails without writing a code.
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // The id is derived from expected_id and not read from the record again.
    const int32_t ok = call(manager, internal_kprt_event_id_to_manager(expected_id), list, &manager_code);
    // Released before the result is looked at, so that one line serves success and failure alike.
    // The manager call can use the list only while it runs.
    if (list != 0) nlist_int32_object_destroy(list);
    if (ok != 0) {
      *code = KPRT_RESULT_SUCCESS;
      return 1;
    }
    // The trace gets the raw manager code, since the translation folds unknown codes into one
    // number. That number is 103 for a report with a text, where 101 and 102 belong to the list,
    // and 101 for a report without one.
    internal_kprt_trace_failure(internal_name, manager_code);
    *code = internal_kprt_code(w.api_group, 1, index,
                               event_nnn(w.manager_group, operation, manager_code,
                                         text != nullptr ? 103 : 101));
    return 0;
  });
}

// The result NNN of each step of a pop that hands out texts or a picture: the pool, the unknown
// manager code, and the items in record order.
struct pop_numbers {
  // Reported when the pool itself can't be made, as opposed to an item that fails to go into it.
  int32_t pool;
  int32_t unknown;
  // Indexed by the value convert returns. Entries left out of an initialiser are 0, and 0 means
  // success to the pool step, so each index a convert can return needs a number here, and no pop
  // can have more than six items.
  int32_t items[6];
};
// For pops that number the pool first, then the unknown code, then the items: a failure of the
// third item, index 2, is reported as 105.
constexpr pop_numbers common_numbers{101, 102, {103, 104, 105, 106, 107, 108}};

// A pop: the record zeroed and the pool id 0; record or pool pointer missing 001, context 004; the
// manager pop; then, for pops with outputs, the pool and each item converted into it (the pool is
// destroyed on any failure); the command id in API numbering.
// prepare runs once the context is held, before the manager pop: 0, or the NNN of its failure.
template <typename Call, typename Convert, typename Prepare>
int32_t pop(kprt_controller_handle handle, void* record, uint32_t record_size,
            kprt_result_code* code, kprt_argument_pool* pool, bool has_pool, window w,
            int32_t index, uint32_t operation, const pop_numbers& numbers, Call call,
            Convert convert, Prepare prepare) {
  // The record arrives untyped because the pops use different record types. The body writes the
  // command id through an int32_t pointer to its start, so each record type must begin with that
  // id. has_pool is passed separately because a null pool is an error for a pop with outputs but
  // normal for a plain one.
  return internal_kprt_pop_frame(handle, record, record_size, code, pool, has_pool, w.api_group, index,
                                 [&](mankprt manager) {
    // A failure here leaves the manager untouched. Whatever prepare has made is for the caller of
    // pop to release, since this function knows nothing of it.
    if (const int32_t failed = prepare(); failed != 0) {
      *code = internal_kprt_code(w.api_group, 2, index, failed);
      return 0;
    }
    // Both are given defined values before the call; id is used only after the call has reported
    // success.
    uint32_t id = mankprt_command_none;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // On failure no pool is made and convert is not run, so convert may rely on the outputs that
    // call fills in.
    if (call(manager, &id, &manager_code) == 0) {
      *code = internal_kprt_code(w.api_group, 2, index,
                                 pop_nnn(w.manager_group, operation, manager_code, numbers.unknown));
      return 0;
    }
    if (has_pool) {
      // Two conventions meet here: convert returns the index of the failed item or -1, while the
      // pool step expects an NNN or 0. With common_numbers an index of 1 becomes 104, and -1
      // becomes 0.
      const int32_t failed = internal_kprt_pool_put(pool, numbers.pool, [&](ctxlib_mempool made) {
        const int32_t failed_item = convert(manager, made);
        return failed_item >= 0 ? numbers.items[failed_item] : 0;
      });
      // Leaves before the command id is written, so a record whose conversion failed keeps the
      // zero id it started with.
      if (failed != 0) {
        *code = internal_kprt_code(w.api_group, 2, index, failed);
        return 0;
      }
    }
    *static_cast<int32_t*>(record) = internal_kprt_command_id_to_api(id);
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

// The form for pops that need nothing made beforehand. It forwards to the overload above, which is
// chosen by the one extra argument, with a prepare that always succeeds.
template <typename Call, typename Convert>
int32_t pop(kprt_controller_handle handle, void* record, uint32_t record_size,
            kprt_result_code* code, kprt_argument_pool* pool, bool has_pool, window w,
            int32_t index, uint32_t operation, const pop_numbers& numbers, Call call,
            Convert convert) {
  return pop(handle, record, record_size, code, pool, has_pool, w, index, operation, numbers, call,
             convert, [] { return 0; });
}

// Converts the texts into the pool in order; the index of the first that fails, or -1.
int32_t texts_into_pool(mankprt manager, kprt_text_argument* targets, const ustring* texts,
                        uint32_t count, ctxlib_mempool pool) {
  // The order of the texts decides the error number, because the returned index selects the entry
  // in pop_numbers::items. Targets after the first failure are not touched.
  for (uint32_t i = 0; i < count; ++i) {
    if (internal_kprt_text_argument_from_ustring(manager, &targets[i], texts[i], pool) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  // Success can't be 0 here, as 0 is the index of the first text.
  return -1;
}

// A pop without outputs.
template <typename Call>
int32_t plain_pop(kprt_controller_handle handle, kprt_command_record* record,
                  kprt_result_code* code, window w, int32_t index, uint32_t operation, Call call) {
  // The pool number is never used, as has_pool is false. With no pool to number, the unknown
  // manager code takes 101.
  constexpr pop_numbers numbers{0, 101, {}};
  // The last lambda only satisfies the template; without a pool it is not called.
  return pop(handle, record, sizeof(kprt_command_record), code, nullptr, false, w, index, operation,
             numbers, call, [](mankprt, ctxlib_mempool) { return -1; });
}

// A pop that hands out one text of the model into a kprt_command_text_record.
template <typename Call>
int32_t one_text_pop(kprt_controller_handle handle, kprt_command_text_record* record,
                     kprt_result_code* code, kprt_argument_pool* pool, window w, int32_t index,
                     uint32_t operation, const pop_numbers& numbers, Call call) {
  // Shared by the two lambdas below: the manager pop fills it and the conversion reads it
  // afterwards. The handle stays the model's and is not destroyed here.
  ustring text = 0;
  return pop(
      handle, record, sizeof(kprt_command_text_record), code, pool, true, w, index, operation,
      numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        // Puts the address of the text between the id and the code, the argument order of the
        // manager's pops with a single text.
        return call(manager, id, &text, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // A single text is treated as an array of one, so the only failing index is 0 and numbers
        // needs just one item.
        return texts_into_pool(manager, &record->text, &text, 1, made);
      });
}

}  // namespace

// ---- About window ------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_about_event_close_report(kprt_controller_handle handle,
                                                  const kprt_event_record* record,
                                                  kprt_result_code* code) {
  // Reports and pops are numbered separately: report puts a 1 and pop a 2 into the code next to
  // the index, so index 1 here does not clash with index 1 of the language pop below.
  return report(handle, record, code, KPRT_EVENT_ABOUT_CLOSE, about_window, 1,
                mankprt_op_about_close, nullptr, "internal_kprt_ui_about_event_close_report",
                [](mankprt manager, uint32_t id, uint32_t, uint32_t* manager_code) {
                  // The manager takes the id by address; this is the address of the lambda's own
                  // copy, valid only during the call.
                  return mankprt_ui_about_event_close_report(manager, &id, manager_code);
                });
}

KPRT_API int32_t kprt_ui_about_command_update_language_pop(kprt_controller_handle handle,
                                                           kprt_about_update_language_record* record,
                                                           kprt_result_code* code,
                                                           kprt_argument_pool* pool) {
  // The slots follow the order of record->texts, so a text that can't be converted is reported as
  // 103, 104 or 105 by its position.
  ustring texts[3] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, about_window, 1,
      mankprt_op_about_update_language, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        // This operation takes its three texts as separate pointers, where the language pops of
        // the other windows take the whole array.
        return mankprt_ui_about_command_update_language_pop(manager, id, &texts[0], &texts[1],
                                                            &texts[2], manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        return texts_into_pool(manager, record->texts, texts, 3, made);
      });
}

KPRT_API int32_t kprt_ui_about_command_update_image_pop(kprt_controller_handle handle,
                                                        kprt_command_bitmap_record* record,
                                                        kprt_result_code* code,
                                                        kprt_argument_pool* pool) {
  // Filled by the manager pop and read by the conversion. As with the texts, the handle is not
  // released here.
  bmp_handle emblem = 0;
  return pop(
      handle, record, sizeof(*record), code, pool, true, about_window, 2,
      mankprt_op_about_update_image, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_about_command_update_image_pop(manager, id, &emblem, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // The converter answers nonzero for success, so its result is turned into the convention
        // of pop: -1 for success, or item 0, which common_numbers reports as 103.
        return internal_kprt_bitmap_argument_from_bmp(manager, &record->picture, emblem, 0, made) != 0
                   ? -1
                   : 0;
      });
}

KPRT_API int32_t kprt_ui_about_command_show_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  // The manager function already has the arguments plain_pop passes, so it needs no lambda around
  // it.
  return plain_pop(handle, record, code, about_window, 3, mankprt_op_about_show,
                   mankprt_ui_about_command_show_pop);
}

KPRT_API int32_t kprt_ui_about_command_hide_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  return plain_pop(handle, record, code, about_window, 4, mankprt_op_about_hide,
                   mankprt_ui_about_command_hide_pop);
}

// ---- Access window -----------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_access_event_ok_report(kprt_controller_handle handle,
                                                const kprt_event_text_record* record,
                                                kprt_result_code* code) {
  // This argument is evaluated before the frame checks the record, so a null record must not be
  // dereferenced here. It gives a null text instead, and the frame then reports 001.
  return report(handle, record, code, KPRT_EVENT_ACCESS_OK, access_window, 1, mankprt_op_access_ok,
                record != nullptr ? &record->text : nullptr,
                "internal_kprt_ui_access_event_ok_report",
                [](mankprt manager, uint32_t id, uint32_t list, uint32_t* manager_code) {
                  // The event only carries the list's handle; report made the list and destroys it
                  // after this call.
                  const mankprt_access_text_event event{id, list};
                  return mankprt_ui_access_event_ok_report(manager, &event, manager_code);
                });
}

KPRT_API int32_t kprt_ui_access_event_cancel_report(kprt_controller_handle handle,
                                                    const kprt_event_record* record,
                                                    kprt_result_code* code) {
  return report(handle, record, code, KPRT_EVENT_ACCESS_CANCEL, access_window, 2,
                mankprt_op_access_cancel, nullptr, "internal_kprt_ui_access_event_cancel_report",
                [](mankprt manager, uint32_t id, uint32_t, uint32_t* manager_code) {
                  return mankprt_ui_access_event_cancel_report(manager, &id, manager_code);
                });
}

KPRT_API int32_t kprt_ui_access_event_input_text_report(kprt_controller_handle handle,
                                                        const kprt_event_text_record* record,
                                                        kprt_result_code* code) {
  // Guards against a null record in the same way as the ok report. The event id and the operation
  // have to be changed together, since one is checked against the record and the other selects the
  // manager codes to translate.
  return report(handle, record, code, KPRT_EVENT_ACCESS_INPUT_TEXT, access_window, 3,
                mankprt_op_access_input_text, record != nullptr ? &record->text : nullptr,
                "internal_kprt_ui_access_event_input_text_report",
                [](mankprt manager, uint32_t id, uint32_t list, uint32_t* manager_code) {
                  const mankprt_access_text_event event{id, list};
                  return mankprt_ui_access_event_input_text_report(manager, &event, manager_code);
                });
}

KPRT_API int32_t kprt_ui_access_command_update_language_pop(
    kprt_controller_handle handle, kprt_access_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // 105 is not used: the placeholder is 106 and the later texts follow it.
  constexpr pop_numbers numbers{101, 102, {103, 104, 106, 107, 108, 109}};
  // Six texts use up all the entries of pop_numbers::items. Because of the gap in the numbers,
  // index 1 is reported as 104 but index 2 as 106, and the last, index 5, as 109.
  ustring texts[6] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, access_window, 1,
      mankprt_op_access_update_language, numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_access_command_update_language_pop(manager, id, texts, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        return texts_into_pool(manager, record->texts, texts, 6, made);
      });
}

KPRT_API int32_t kprt_ui_access_command_raise_error_pop(kprt_controller_handle handle,
                                                        kprt_command_text_record* record,
                                                        kprt_result_code* code,
                                                        kprt_argument_pool* pool) {
  // Uses the usual order: pool 101, unknown manager code 102, the text 103.
  return one_text_pop(handle, record, code, pool, access_window, 2, mankprt_op_access_raise_error,
                      common_numbers, mankprt_ui_access_command_raise_error_pop);
}

KPRT_API int32_t kprt_ui_access_command_reset_error_pop(kprt_controller_handle handle,
                                                        kprt_command_text_record* record,
                                                        kprt_result_code* code,
                                                        kprt_argument_pool* pool) {
  // Each number is one higher than in common_numbers: pool 102, unknown manager code 103, the text
  // 104.
  constexpr pop_numbers numbers{102, 103, {104}};
  return one_text_pop(handle, record, code, pool, access_window, 3, mankprt_op_access_reset_error,
                      numbers, mankprt_ui_access_command_reset_error_pop);
}

KPRT_API int32_t kprt_ui_access_command_reset_address_pop(kprt_controller_handle handle,
                                                          kprt_command_text_record* record,
                                                          kprt_result_code* code,
                                                          kprt_argument_pool* pool) {
  constexpr int32_t index = 4;
  // Starts at 102 because prepare reports 101 when the text can't be made.
  constexpr pop_numbers numbers{102, 103, {104}};
  // The text the address is written into is made before the manager pop (101).
  ustring text = 0;
  // The result is kept instead of returned at once, because the text made in prepare still has to
  // be released.
  const int32_t ok = pop(
      handle, record, sizeof(*record), code, pool, true, access_window, index,
      mankprt_op_access_reset_address, numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        // The handle goes in by value: the manager writes into the text made here, whereas in
        // one_text_pop it hands out a handle of its own.
        return mankprt_ui_access_command_reset_address_pop(manager, id, text, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // Reads the text after the manager has filled it, which is why it has to live until pop
        // has returned.
        return texts_into_pool(manager, &record->text, &text, 1, made);
      },
      [&] {
        // Assigned to the outer variable so that the cleanup after pop can see it. Being made in
        // prepare, it does not exist when the frame turns the call down.
        text = ustring_object_create();
        return text != 0 ? 0 : 101;
      });
  // Reached on success and on each failure. The handle is still 0 if the frame refused the call or
  // the text could not be made, and then there is nothing to release.
  if (text != 0) ustring_object_destroy(text);
  return ok;
}

KPRT_API int32_t kprt_ui_access_command_show_pop(kprt_controller_handle handle,
                                                 kprt_command_record* record,
                                                 kprt_result_code* code) {
  return plain_pop(handle, record, code, access_window, 5, mankprt_op_access_show,
                   mankprt_ui_access_command_show_pop);
}

KPRT_API int32_t kprt_ui_access_command_hide_pop(kprt_controller_handle handle,
                                                 kprt_command_record* record,
                                                 kprt_result_code* code) {
  return plain_pop(handle, record, code, access_window, 6, mankprt_op_access_hide,
                   mankprt_ui_access_command_hide_pop);
}

KPRT_API int32_t kprt_ui_access_command_suggest_pop(kprt_controller_handle handle,
                                                    kprt_command_text_record* record,
                                                    kprt_result_code* code,
                                                    kprt_argument_pool* pool) {
  // Putting the text 101, unknown manager code 102, the pool 103.
  constexpr pop_numbers numbers{103, 102, {101}};
  // The initialiser follows the field order pool, unknown, items, so the numbers stand in reverse
  // here; sorting them would change the reported codes.
  return one_text_pop(handle, record, code, pool, access_window, 7, mankprt_op_access_suggest,
                      numbers, mankprt_ui_access_command_suggest_pop);
}

// ---- Error window ------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_error_event_close_report(kprt_controller_handle handle,
                                                  const kprt_event_record* record,
                                                  kprt_result_code* code) {
  return report(handle, record, code, KPRT_EVENT_ERROR_CLOSE, error_window, 1,
                mankprt_op_error_close, nullptr, "internal_kprt_ui_error_event_close_report",
                [](mankprt manager, uint32_t id, uint32_t, uint32_t* manager_code) {
                  return mankprt_ui_error_event_close_report(manager, &id, manager_code);
                });
}

KPRT_API int32_t kprt_ui_error_command_update_language_pop(kprt_controller_handle handle,
                                                           kprt_error_update_language_record* record,
                                                           kprt_result_code* code,
                                                           kprt_argument_pool* pool) {
  // With four texts the failing positions are reported as 103 to 106. The array size, the count
  // given to texts_into_pool and record->texts have to stay in step.
  ustring texts[4] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, error_window, 1,
      mankprt_op_error_update_language, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_error_command_update_language_pop(manager, id, texts, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        return texts_into_pool(manager, record->texts, texts, 4, made);
      });
}

KPRT_API int32_t kprt_ui_error_command_raise_error_pop(kprt_controller_handle handle,
                                                       kprt_error_raise_error_record* record,
                                                       kprt_result_code* code,
                                                       kprt_argument_pool* pool) {
  // The record keeps these two texts in separate fields, not in an array, so they are converted
  // one at a time below.
  ustring texts[2] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, error_window, 2,
      mankprt_op_error_raise_error, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_error_command_raise_error_pop(manager, id, &texts[0], &texts[1],
                                                        manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // Converted first; if it fails, the link is not tried and item 0 is reported as 103.
        const int32_t failed = texts_into_pool(manager, &record->information, &texts[0], 1, made);
        if (failed >= 0) return 0;
        // texts_into_pool returns 0 here when its only text fails, but the link is the second item
        // of the record, so that 0 is turned into 1, which is reported as 104.
        return texts_into_pool(manager, &record->link, &texts[1], 1, made) >= 0 ? 1 : -1;
      });
}

KPRT_API int32_t kprt_ui_error_command_show_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  // The index counts the pops of this window, so show follows the language and raise-error pops as
  // 3.
  return plain_pop(handle, record, code, error_window, 3, mankprt_op_error_show,
                   mankprt_ui_error_command_show_pop);
}

KPRT_API int32_t kprt_ui_error_command_hide_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  return plain_pop(handle, record, code, error_window, 4, mankprt_op_error_hide,
                   mankprt_ui_error_command_hide_pop);
}
