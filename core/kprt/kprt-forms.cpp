// The exports of the entry window, the source viewer and the external link: the frame of each
// report and pop, the conversion of the submitted value and of the texts going out, and the
// translation of the manager's codes.
#include "kprt/kprt-internal.h"

namespace {

using held_context = internal_kprt_held_context;

// Owns a text made by the export for one call; a text that may hold a concealed value is wiped
// before it goes.
class owned_text {
 public:
  // Creation can fail and leave 0 in text_, so each user of this class tests get() before passing
  // the handle on.
  owned_text() : text_(ustring_object_create()) {}
  // A failed creation leaves nothing to wipe or destroy. Otherwise the wipe has to come first,
  // because the handle can no longer be used once the object is destroyed.
  ~owned_text() {
    if (text_ != 0) {
      ustring_clear_secure(text_);
      ustring_object_destroy(text_);
    }
  }
  // A copy would hold the same handle, and the second destructor would then wipe and destroy a
  // text that is already gone.
  owned_text(const owned_text&) = delete;
  owned_text& operator=(const owned_text&) = delete;
  // Lends the handle without giving it up: it is valid until this object leaves its scope, and it
  // is 0 when the creation failed.
  ustring get() const { return text_; }

 private:
  ustring text_;
};

// Pairs the two group numbers of one window, since the API codes and the manager codes are built
// from different ones. Passing them together keeps a report from translating a manager code of one
// window into an API code of another.
struct window {
  int32_t api_group;       // GGG
  uint32_t manager_group;  // G
};
constexpr window entry_window{KPRT_GROUP_ENTRY, mankprt_group_entry};
constexpr window viewsource_window{KPRT_GROUP_VIEWSOURCE, mankprt_group_viewsource};
constexpr window extlink_action{KPRT_GROUP_EXTERNAL_LINK, mankprt_group_extlink};

// The NNN of a manager event code: its checks 001, 002, 003 (phase below 2: 006), 004 (an event
// was already reported: 007) and 005 (its own check: own_nnn); base + n gives n.
int32_t event_nnn(window w, uint32_t operation, uint32_t manager_code, int32_t own_nnn,
                  int32_t unknown_nnn) {
  // The code with NNN 0 serves as the origin of this operation's codes, so that prefix + 4 is the
  // manager's check 004, which the table turns into 7.
  const uint32_t prefix = mankprt_code_of(w.manager_group, operation, 0);
  const kprt_code_entry table[] = {
      {prefix + 1, 1}, {prefix + 2, 2}, {prefix + 3, 6}, {prefix + 4, 7}, {prefix + 5, own_nnn}};
  // Codes outside the table pass through when they lie 201 to 999 above the base: prefix +
  // mankprt_form_base_nnn + 205 gives 205. The rest are traced and become unknown_nnn.
  return internal_kprt_translate_code(manager_code, prefix + mankprt_form_base_nnn, table, 5,
                                      unknown_nnn);
}

// The NNN of a manager pop code: its checks 001, 002 (phase below 2: 005), 003 (phase 2: 006), 004
// (phase 3: 007) and 005 (not the announced command: 009); base + n gives n.
int32_t pop_nnn(window w, uint32_t operation, uint32_t manager_code, int32_t unknown_nnn) {
  // The same origin as in event_nnn, but the pop table differs: prefix + 2 gives 5 here, where an
  // event gives 2. The two functions must not be swapped.
  const uint32_t prefix = mankprt_code_of(w.manager_group, operation, 0);
  return internal_kprt_pop_code(manager_code, prefix, mankprt_form_base_nnn, unknown_nnn);
}

// An event report that carries nothing but its id: record 001, context 005, id 002, then the
// manager operation.
int32_t plain_report(kprt_controller_handle handle, const kprt_event_record* record,
                     kprt_result_code* code, int32_t expected_id, window w, int32_t index,
                     uint32_t operation, const char* internal_name,
                     int32_t (*call)(mankprt, const uint32_t*, uint32_t*)) {
  // The lambda holds just the part that differs between reports. It has to set *code on both of
  // its ways out, as its return value says no more than success or failure.
  return internal_kprt_event_frame(handle, record, expected_id, w.api_group, index, code,
                                   [&](mankprt manager) {
    // The manager numbers its events differently, so the id of the record is translated before the
    // call. For example, API id 1101012 goes to the manager as 1101013.
    const uint32_t id = internal_kprt_event_id_to_manager(record->event_id);
    // Given a start value so that the translation below never reads an uninitialised number if the
    // call fails without writing a code.
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (call(manager, &id, &manager_code) != 0) {
      *code = KPRT_RESULT_SUCCESS;
      return 1;
    }
    // The raw manager code is traced before it is translated, because the translation loses it:
    // every unknown code comes out as the same 101.
    internal_kprt_trace_failure(internal_name, manager_code);
    *code = internal_kprt_code(w.api_group, 1, index, event_nnn(w, operation, manager_code, 9, 101));
    return 0;
  });
}

// The result NNN of each step of a pop that hands out texts: the pool, the unknown manager code,
// and the items in record order.
struct pop_numbers {
  // Used when the pool itself cannot be provided; it has no effect for a pop without a pool.
  int32_t pool;
  // Used for a manager code that neither the table nor the pass-through range of the translation
  // covers.
  int32_t unknown;
};
// Pops with outputs use up 101 and 102 here, which is why the numbers of their items start at 103.
constexpr pop_numbers common_numbers{101, 102};

// A pop: the record zeroed and the pool id 0; record or pool pointer missing 001, context 004; the
// manager pop; then, for pops with outputs, the pool and the items converted into it (convert
// answers 0 or the NNN of the item that failed; the pool is destroyed on any failure); the
// command id in API numbering.
template <typename Call, typename Convert>
int32_t pop(kprt_controller_handle handle, void* record, uint32_t record_size,
            kprt_result_code* code, kprt_argument_pool* pool, bool has_pool, window w,
            int32_t index, uint32_t operation, const pop_numbers& numbers, Call call,
            Convert convert) {
  // Call and Convert share locals of the export by reference: call fills them, convert reads them,
  // so convert may run only after call has succeeded. The command id is written last, through a
  // cast of the record's start. Each record type passed in must therefore begin with its int32_t
  // command id, and a failed conversion leaves that id unwritten.
  return internal_kprt_pop_frame(handle, record, record_size, code, pool, has_pool, w.api_group, index,
                                 [&](mankprt manager) {
    uint32_t id = mankprt_command_none;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // A refusal by the manager ends the pop before a pool is made, so there are no converted items
    // to undo at this point.
    if (call(manager, &id, &manager_code) == 0) {
      *code = internal_kprt_code(w.api_group, 2, index,
                                 pop_nnn(w, operation, manager_code, numbers.unknown));
      return 0;
    }
    if (has_pool) {
      // The lambda receives the new pool as made and passes on convert's answer. A result other
      // than 0 is already a complete NNN and goes into the code below without translation.
      const int32_t failed = internal_kprt_pool_put(
          pool, numbers.pool, [&](ctxlib_mempool made) { return convert(manager, made); });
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

// A pop without outputs: an unknown manager code gives 101.
int32_t plain_pop(kprt_controller_handle handle, kprt_command_record* record,
                  kprt_result_code* code, window w, int32_t index, uint32_t operation,
                  int32_t (*call)(mankprt, uint32_t*, uint32_t*)) {
  // The pool number is a mere filler, since has_pool is false. With no pool and no items to
  // number, the unknown code can take 101 instead of 102.
  constexpr pop_numbers numbers{0, 101};
  // The null pool pointer is accepted because has_pool is false, and for the same reason the empty
  // lambda is never run; it is there to satisfy the template.
  return pop(handle, record, sizeof(*record), code, nullptr, false, w, index, operation, numbers,
             call, [](mankprt, ctxlib_mempool) { return 0; });
}

// Converts the texts into the pool in order: 0, or first_nnn plus the index of the first that
// fails.
int32_t texts_into_pool(mankprt manager, kprt_text_argument* targets, const ustring* texts,
                        uint32_t count, ctxlib_mempool pool, int32_t first_nnn) {
  // Both arrays must hold at least count elements. An empty text is no failure: its target keeps
  // size 0 and a null pointer, and the loop goes on.
  for (uint32_t i = 0; i < count; ++i) {
    if (internal_kprt_text_argument_from_ustring(manager, &targets[i], texts[i], pool) == 0) {
      // With first_nnn 103, a failure of the third text (i is 2) gives 105, so the code tells
      // which text could not be converted.
      return first_nnn + static_cast<int32_t>(i);
    }
  }
  return 0;
}

// The values of the one field that the library always sends.
constexpr int32_t field_notice_none = 408001000;
constexpr int32_t field_type_text = 408002001;

// The field of an update_entry record, built into the pool: 0, or the NNN of the failing step.
int32_t field_into_pool(mankprt manager, const mankprt_entry_field_out& out, ctxlib_mempool pool,
                        kprt_entry_field** field) {
  // The field structure lives in the same pool as its texts, so structure and texts share one
  // lifetime and the caller has nothing to free separately. The numbers start at 104 because the
  // title, converted before this call, uses 103.
  void* block = ctxlib_mempool_allocate(pool, sizeof(kprt_entry_field));
  if (block == nullptr) return 104;
  auto* f = static_cast<kprt_entry_field*>(block);
  *f = {};
  *field = f;
  // *field already points at the block here, although its texts are not ready. The caller must not
  // use it unless the function returns 0.
  if (internal_kprt_text_argument_from_ustring(manager, &f->key, out.key, pool) == 0) return 105;
  {
    // The caption is a single space and not an empty text. An empty text would go out as size 0
    // with a null pointer, while the space yields a real block in the pool.
    owned_text caption;
    if (caption.get() == 0) return 106;
    // Each step of the caption has its own number: 106 for the creation, 107 for the filling and
    // 108 for the conversion.
    if (ustring_from_string(caption.get(), " ", 0) == 0) return 107;
    if (internal_kprt_text_argument_from_ustring(manager, &f->caption, caption.get(), pool) == 0) {
      return 108;
    }
  }
  // Both notes are converted from texts that nothing is written to. They still pass through the
  // normal conversion, so a failure is reported like that of any other text.
  kprt_text_argument* notes[2] = {&f->note1, &f->note2};
  for (int32_t i = 0; i < 2; ++i) {
    owned_text note;
    // Two numbers per note: the first gives 109 for the creation and 110 for the conversion, the
    // second 111 and 112.
    if (note.get() == 0) return 109 + 2 * i;
    if (internal_kprt_text_argument_from_ustring(manager, notes[i], note.get(), pool) == 0) {
      return 110 + 2 * i;
    }
  }
  {
    // The preset may be a concealed value, so the working copy is held by owned_text, which wipes
    // it on each way out of this block.
    owned_text preset;
    if (preset.get() == 0) return 113;
    // A handle of 0 means that there is no preset: the copy is skipped and the new text is
    // converted as it is. A failed copy and a failed conversion share 114.
    if (out.preset != 0 && ustring_full_copy(preset.get(), out.preset) == 0) return 114;
    if (internal_kprt_text_argument_from_ustring(manager, &f->preset, preset.get(), pool) == 0) {
      return 114;
    }
  }
  f->notice = field_notice_none;
  f->read_only = 0;
  f->field_type = field_type_text;
  // Concealment and maximum length are taken from the manager, while the notice, the read-only
  // flag and the type above are fixed.
  f->concealed = out.concealed;
  f->maximum_length = out.maximum_length;
  return 0;
}

}  // namespace

// ---- Entry window ------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_entry_event_submit_report(kprt_controller_handle handle,
                                                   const kprt_event_entry_submit_record* record,
                                                   kprt_result_code* code) {
  // This index and entry_window build each code set below and have to match the operation
  // mankprt_op_entry_submit, whose codes event_nnn translates.
  constexpr int32_t index = 1;
  const window w = entry_window;
  return internal_kprt_event_frame(handle, record, KPRT_EVENT_ENTRY_SUBMIT, w.api_group, index,
                                   code, [&](mankprt manager) {
    // The shell sends exactly the one field that update_entry announced; nothing of the array is
    // read before its count and pointer are known good.
    if (record->count != 1 || record->values == nullptr) {
      *code = internal_kprt_code(w.api_group, 1, index, 11);
      return 0;
    }
    // Key and value belong to the lambda, so each early return below wipes and destroys whatever
    // has been created by then.
    owned_text key;
    if (key.get() == 0) {
      *code = internal_kprt_code(w.api_group, 1, index, 102);
      return 0;
    }
    owned_text value;
    if (value.get() == 0) {
      *code = internal_kprt_code(w.api_group, 1, index, 103);
      return 0;
    }
    // An argument with size 0 or a null pointer counts as an empty text, not as an error, so 104
    // and 105 stand for real conversion failures.
    if (internal_kprt_ustring_from_text_argument(manager, key.get(), &record->values[0].key) == 0) {
      *code = internal_kprt_code(w.api_group, 1, index, 104);
      return 0;
    }
    if (internal_kprt_ustring_from_text_argument(manager, value.get(), &record->values[0].value) ==
        0) {
      *code = internal_kprt_code(w.api_group, 1, index, 105);
      return 0;
    }
    // The event carries the handles of key and value without owning them. Both objects must stay
    // in scope until the manager call has returned.
    const mankprt_entry_submit_event event{internal_kprt_event_id_to_manager(record->event_id),
                                           static_cast<uint32_t>(record->site), key.get(),
                                           value.get()};
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (mankprt_ui_entry_event_submit_report(manager, &event, &manager_code) != 0) {
      *code = KPRT_RESULT_SUCCESS;
      return 1;
    }
    // The trace holds the manager code and none of the submitted texts, because the value may be
    // concealed. The manager's own check gives 10 here, not the 9 of the plain reports, and an
    // unknown code gives 106, the number after this export's own steps.
    internal_kprt_trace_failure("internal_kprt_ui_entry_event_submit_report", manager_code);
    *code = internal_kprt_code(w.api_group, 1, index,
                               event_nnn(w, mankprt_op_entry_submit, manager_code, 10, 106));
    return 0;
  });
}

KPRT_API int32_t kprt_ui_entry_event_cancel_report(kprt_controller_handle handle,
                                                   const kprt_event_record* record,
                                                   kprt_result_code* code) {
  // Index and operation must name the same event: the index shapes the API code going out, the
  // operation decides which manager codes are recognised.
  return plain_report(handle, record, code, KPRT_EVENT_ENTRY_CANCEL, entry_window, 2,
                      mankprt_op_entry_cancel, "internal_kprt_ui_entry_event_cancel_report",
                      mankprt_ui_entry_event_cancel_report);
}

KPRT_API int32_t kprt_ui_entry_command_update_language_pop(kprt_controller_handle handle,
                                                           kprt_entry_update_language_record* record,
                                                           kprt_result_code* code,
                                                           kprt_argument_pool* pool) {
  // Filled by the first lambda and read by the second. This export borrows the handles and
  // destroys none of them.
  ustring labels[vuientry_label_count] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, entry_window, 1,
      mankprt_op_entry_update_language, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_entry_command_update_language_pop(manager, id, labels, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // Label i that fails gives 103 + i. The order of the labels is also their order in
        // record->texts, so it is part of the interface.
        return texts_into_pool(manager, record->texts, labels, vuientry_label_count, made, 103);
      });
}

KPRT_API int32_t kprt_ui_entry_command_update_entry_pop(kprt_controller_handle handle,
                                                        kprt_entry_update_entry_record* record,
                                                        kprt_result_code* code,
                                                        kprt_argument_pool* pool) {
  // Outlives both lambdas: the manager call fills it, and the conversion reads it once the pool
  // exists.
  mankprt_entry_field_out out{};
  return pop(
      handle, record, sizeof(*record), code, pool, true, entry_window, 2,
      mankprt_op_entry_update_entry, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_entry_command_update_entry_pop(manager, id, &out, manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // A plain number that needs no pool, so it can be set before the first step that may fail.
        record->site = out.handle_site;
        if (internal_kprt_text_argument_from_ustring(manager, &record->title, out.title, made) ==
            0) {
          return 103;
        }
        // Kept in a local until the whole field is built, so the record never points at a
        // half-filled field.
        kprt_entry_field* field = nullptr;
        const int32_t failed = field_into_pool(manager, out, made, &field);
        if (failed != 0) {
          // The title was already converted and points into the pool, which is destroyed on
          // failure. It is emptied so that the record keeps no pointer to released memory.
          record->title = {0, nullptr};
          return failed;
        }
        // Count and pointer are set together as the last step, so a failed conversion announces no
        // field. The count of 1 is also what the submit report insists on when the value comes
        // back.
        record->count = 1;
        record->fields = field;
        return 0;
      });
}

KPRT_API int32_t kprt_ui_entry_command_reset_pop(kprt_controller_handle handle,
                                                 kprt_command_record* record,
                                                 kprt_result_code* code) {
  // Reset, show and hide carry nothing but a command id. They differ in index, operation and
  // manager call, and these three must be changed together.
  return plain_pop(handle, record, code, entry_window, 3, mankprt_op_entry_reset,
                   mankprt_ui_entry_command_reset_pop);
}

KPRT_API int32_t kprt_ui_entry_command_show_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  return plain_pop(handle, record, code, entry_window, 4, mankprt_op_entry_show,
                   mankprt_ui_entry_command_show_pop);
}

KPRT_API int32_t kprt_ui_entry_command_hide_pop(kprt_controller_handle handle,
                                                kprt_command_record* record,
                                                kprt_result_code* code) {
  return plain_pop(handle, record, code, entry_window, 5, mankprt_op_entry_hide,
                   mankprt_ui_entry_command_hide_pop);
}

// ---- Source viewer -----------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_viewsource_event_close_report(kprt_controller_handle handle,
                                                       const kprt_event_record* record,
                                                       kprt_result_code* code) {
  // Through plain_report, the manager's own check gives 9 and an unknown code 101.
  return plain_report(handle, record, code, KPRT_EVENT_VIEWSOURCE_CLOSE, viewsource_window, 1,
                      mankprt_op_viewsource_close, "internal_kprt_ui_viewsource_event_close_report",
                      mankprt_ui_viewsource_event_close_report);
}

KPRT_API int32_t kprt_ui_viewsource_command_update_language_pop(
    kprt_controller_handle handle, kprt_viewsource_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // The size must agree with the length of record->texts, since the conversion below walks both
  // arrays with the same count.
  ustring labels[vuiviewsource_label_count] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, true, viewsource_window, 1,
      mankprt_op_viewsource_update_language, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_viewsource_command_update_language_pop(manager, id, labels,
                                                                 manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        return texts_into_pool(manager, record->texts, labels, vuiviewsource_label_count, made,
                               103);
      });
}

KPRT_API int32_t kprt_ui_viewsource_command_update_viewsource_pop(
    kprt_controller_handle handle, kprt_viewsource_update_viewsource_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // Holds the texts as handles next to the plain numbers until the pool exists.
  mankprt_viewsource_out out{};
  return pop(
      handle, record, sizeof(*record), code, pool, true, viewsource_window, 2,
      mankprt_op_viewsource_update_viewsource, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_viewsource_command_update_viewsource_pop(manager, id, &out,
                                                                   manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // Targets and texts are matched by position, so a change to the order of one list needs
        // the same change in the other.
        kprt_text_argument* targets[4] = {&record->address, &record->file_name, &record->content,
                                          &record->status_message};
        const ustring texts[4] = {out.address, out.file_name, out.content, out.status_message};
        for (uint32_t i = 0; i < 4; ++i) {
          if (internal_kprt_text_argument_from_ustring(manager, targets[i], texts[i], made) == 0) {
            // The texts before the failing one already point into the pool that is about to be
            // destroyed, so all four targets are emptied. The four share 103, unlike the labels,
            // which have a number each.
            for (kprt_text_argument* target : targets) *target = {0, nullptr};
            return 103;
          }
        }
        // Copied once all texts have succeeded, so a failed conversion leaves these numbers
        // unwritten.
        record->status = out.status;
        record->line = out.line;
        record->column = out.column;
        return 0;
      });
}

KPRT_API int32_t kprt_ui_viewsource_command_show_pop(kprt_controller_handle handle,
                                                     kprt_command_record* record,
                                                     kprt_result_code* code) {
  // Show and hide have the indices 3 and 4 here, but 4 and 5 in the entry window, which has a
  // reset before them.
  return plain_pop(handle, record, code, viewsource_window, 3, mankprt_op_viewsource_show,
                   mankprt_ui_viewsource_command_show_pop);
}

KPRT_API int32_t kprt_ui_viewsource_command_hide_pop(kprt_controller_handle handle,
                                                     kprt_command_record* record,
                                                     kprt_result_code* code) {
  return plain_pop(handle, record, code, viewsource_window, 4, mankprt_op_viewsource_hide,
                   mankprt_ui_viewsource_command_hide_pop);
}

// ---- External link -----------------------------------------------------------------------------------

KPRT_API int32_t kprt_ac_extlink_command_launch_way_out_pop(
    kprt_controller_handle handle, kprt_extlink_launch_way_out_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  ustring uri = 0;
  // The value that goes out if the manager call succeeds without setting a scheme.
  int32_t scheme = 4000;
  return pop(
      handle, record, sizeof(*record), code, pool, true, extlink_action, 1,
      mankprt_op_extlink_launch_way_out, common_numbers,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ac_extlink_command_launch_way_out_pop(manager, id, &uri, &scheme,
                                                             manager_code);
      },
      [&](mankprt manager, ctxlib_mempool made) {
        // The conversion empties its target before it does anything else, so a failure leaves no
        // pointer in the record and needs no clearing here.
        if (internal_kprt_text_argument_from_ustring(manager, &record->uri, uri, made) == 0) {
          return 103;
        }
        // Set after the text, so that a failed pop does not carry a scheme without its link.
        record->scheme = scheme;
        return 0;
      });
}
