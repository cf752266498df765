// The controller calls, the controller events and the shutdown command: the export checks what only
// it can see (pointers, the library, the context), converts the records between the two numberings
// and the caller's encodings, calls the manager and translates its code.
#include "callout/callout.h"
#include "kprt/kprt-internal.h"
#include "nlist/nlist.h"
#include "platform/platform.h"

namespace {

// Passed to internal_kprt_code for each result code built here, so the calls, the events and the
// pop differ in their kind, index and NNN but not in their group.
constexpr int32_t group = KPRT_GROUP_CONTROLLER;

// The code of a controller call (kind 0), event (1) or pop (2).
constexpr int32_t call_code(int32_t index, int32_t nnn) { return internal_kprt_code(group, 0, index, nnn); }
// Kind 1 keeps the events apart from the calls: index 1 names both the start call and the run
// event, and the kind is what tells their codes apart.
constexpr int32_t event_code(int32_t index, int32_t nnn) { return internal_kprt_code(group, 1, index, nnn); }

using held_context = internal_kprt_held_context;

// The first checks of every controller event: record 001, context 005, id 002, manager 101.
// Gives the manager, or 0 with the code written.
mankprt event_manager(const held_context& context, kprt_controller_handle handle, const void* record,
                      int32_t expected_id, int32_t index, kprt_result_code* code) {
  // The null test comes first because the id is read through this pointer further down. A null
  // record is therefore reported as 001 even when the context could not be held either.
  if (record == nullptr) {
    *code = event_code(index, 1);
    return 0;
  }
  if (!context.held()) {
    *code = event_code(index, 5);
    return 0;
  }
  // The record arrives untyped, so its id is read as the int32 at its very start. A record type
  // passed to this function must keep its event id as first member, or the comparison reads some
  // other field.
  if (*static_cast<const int32_t*>(record) != expected_id) {
    *code = event_code(index, 2);
    return 0;
  }
  // The manager is looked up after the hold succeeded, and the caller's held_context outlives this
  // function, so the manager returned is used under the same hold.
  const mankprt manager = internal_kprt_context_manager(handle);
  if (manager == 0) *code = event_code(index, 101);
  return manager;
}

// ---- GUI information ----------------------------------------------------------------------------

// The export's checks of a GUI-information record, as NNN offsets from the event's first GUI code
// (run 011, change 010): mode +0, screens and scales +3, picture format +4, representation +5,
// string encoding +7, second mode +8, placement count +9, a placement mode +10, more than three
// modes +11, default placement +12. The counts are read in their low 32 bits. A screen count above
// 10 or a table that is missing for a non-zero count is refused with the screen-count code (+2), a
// missing placement table with the placement-mode code, before anything is read from them.
int32_t failed_gui_offset(const kprt_gui_information* g) {
  // Here 0 is a failure, the offset of the mode check, and not the usual "no". A record that
  // passes gives -1, which is why gui_event tests for failed >= 0.
  if (g->gui_mode != KPRT_GUI_MODE_0 && g->gui_mode != KPRT_GUI_MODE_1) return 0;
  // A count of -1 becomes 4294967295 here and fails the upper limit, so no separate test for
  // negatives is needed. manager_gui_information makes the same cast; the two must stay alike, or
  // the count that was checked would not be the count that is copied.
  const auto screens = static_cast<uint32_t>(g->screen_count);
  // No screens at all is accepted, and then the table may be null because the loop below does not
  // run.
  if (screens > KPRT_MAX_SCREENS || (screens > 0 && g->screens == nullptr)) return 2;
  for (uint32_t i = 0; i < screens; ++i) {
    // Of a screen's fields the scale alone is checked, against a fixed list: 1250 passes, 1100
    // gives offset 3. Width, height and density class go to the manager as the caller gave them.
    switch (g->screens[i].scale) {
      case 500: case 625: case 750: case 1000: case 1250: case 1500: case 2000:
        break;
      default:
        return 3;
    }
  }
  // A range test, so it depends on TIFF having the lowest and BGRA_PREMULTIPLIED the highest
  // number of the picture formats. A format added outside these ends would be refused.
  const auto is_format = [](int32_t f) {
    return f >= KPRT_BITMAP_FORMAT_TIFF && f <= KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED;
  };
  if (!is_format(g->bitmap_format)) return 4;
  if (!is_format(g->representation_bitmap_format)) return 5;
  if (g->string_encoding < KPRT_STRING_ENCODING_UTF8 ||
      g->string_encoding > KPRT_STRING_ENCODING_UTF16BE) {
    return 7;
  }
  if (g->second_mode != KPRT_SECOND_MODE_0 && g->second_mode != KPRT_SECOND_MODE_1) return 8;
  const auto modes = static_cast<uint32_t>(g->placement_mode_count);
  // Unlike the screens, at least one placement mode is required. The count is judged before the
  // table: a null table with count 0 gives 9, with a count above the limit 11, and with a count in
  // range 10.
  if (modes < 1) return 9;
  if (modes > KPRT_MAX_PLACEMENT_MODES) return 11;
  if (g->placement_modes == nullptr) return 10;
  for (uint32_t i = 0; i < modes; ++i) {
    if (g->placement_modes[i] < KPRT_PLACEMENT_DEFAULT ||
        g->placement_modes[i] > KPRT_PLACEMENT_POSITION) {
      return 10;
    }
  }
  // The default is tested for its range and is not looked up in the table of placement modes.
  if (g->default_placement_mode < KPRT_PLACEMENT_DEFAULT ||
      g->default_placement_mode > KPRT_PLACEMENT_POSITION) {
    return 12;
  }
  return -1;
}

// The mask format has no check in failed_gui_offset: a value other than the two known ones reaches
// the manager as 0 instead of being refused here.
int32_t manager_mask_format(int32_t api) {
  if (api == KPRT_MASK_FORMAT_1) return mankprt_mask_0;
  if (api == KPRT_MASK_FORMAT_2) return mankprt_mask_1;
  return 0;
}

// TIFF and PNG are renumbered; the other formats that passed the range test keep the number the
// caller used.
int32_t manager_picture_format(int32_t api) {
  if (api == KPRT_BITMAP_FORMAT_TIFF) return mankprt_bitmap_tiff;
  if (api == KPRT_BITMAP_FORMAT_PNG) return mankprt_bitmap_png;
  return api;
}

// The record in manager numbering, its tables copied in (the checks above bound them).
mankprt_gui_information manager_gui_information(const kprt_gui_information* g) {
  // Starts zeroed, so the screen and placement entries beyond the two counts are zero and not
  // leftover stack contents.
  mankprt_gui_information m{};
  m.event_id = internal_kprt_event_id_to_manager(g->event_id);
  m.gui_mode = g->gui_mode;
  m.virtual_desktop_count = g->virtual_desktop_count;
  m.screen_count = static_cast<uint32_t>(g->screen_count);
  // The loop has no limit of its own. It relies on failed_gui_offset having refused larger counts
  // and missing tables, so this conversion must not be called on an unchecked record.
  for (uint32_t i = 0; i < m.screen_count; ++i) {
    const kprt_screen& s = g->screens[i];
    m.screens[i] = {s.width, s.height, s.density_class, s.scale};
  }
  m.picture_format = manager_picture_format(g->bitmap_format);
  m.representation_format = manager_picture_format(g->representation_bitmap_format);
  m.mask_format = manager_mask_format(g->mask_format);
  // The encoding, the second mode and the placement modes are moved by the distance between the
  // two first values: an encoding two above the API's UTF8 becomes two above
  // mankprt_encoding_utf8. This needs both numberings to list the values in the same order without
  // gaps.
  m.string_encoding = g->string_encoding - KPRT_STRING_ENCODING_UTF8 + mankprt_encoding_utf8;
  m.second_mode = g->second_mode - KPRT_SECOND_MODE_0 + mankprt_second_mode_0;
  m.placement_mode_count = static_cast<uint32_t>(g->placement_mode_count);
  for (uint32_t i = 0; i < m.placement_mode_count; ++i) {
    m.placement_modes[i] = g->placement_modes[i] - KPRT_PLACEMENT_DEFAULT + mankprt_placement_first;
  }
  m.default_placement_mode =
      g->default_placement_mode - KPRT_PLACEMENT_DEFAULT + mankprt_placement_first;
  m.last_value = g->last_value;
  return m;
}

// Run (index 01, first GUI code 011) and change (05, 010). The manager's checks 001 and 002 keep
// their number, its phase checks 003 and 004 become 006 and 007, and each later check k up to
// check_count (run: the elapsed value, then the GUI information; change: the GUI information)
// becomes NNN k + 5.
int32_t gui_event(kprt_controller_handle handle, const kprt_gui_information* record,
                  kprt_result_code* code, int32_t index, int32_t expected_id, int32_t first_gui_nnn,
                  uint32_t prefix, uint32_t check_count, uint32_t base,
                  int32_t (*operation)(mankprt, const mankprt_gui_information*, uint32_t*),
                  const char* internal_name) {
  // Without a place for the code no failure could be told, so the call ends before anything is
  // held or read.
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  // Declared in this scope and not in event_manager, so that the hold covers the conversion and
  // the manager operation as well as the first checks.
  held_context context(handle);
  const mankprt manager = event_manager(context, handle, record, expected_id, index, code);
  if (manager == 0) return 0;
  // Has to stand before the conversion, which trusts the counts and table pointers of the record.
  const int32_t failed = failed_gui_offset(record);
  // The offset is added to the event's own first GUI code: a bad picture format, offset 4, becomes
  // 015 for run (11 + 4) and 014 for change (10 + 4).
  if (failed >= 0) {
    *code = event_code(index, first_gui_nnn + failed);
    return 0;
  }
  const mankprt_gui_information converted = manager_gui_information(record);
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  if (operation(manager, &converted, &manager_code) != 0) {
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  }
  // The manager's own number is traced before translation, since the caller receives the
  // translated code alone.
  internal_kprt_trace_failure(internal_name, manager_code);
  // Check k lands in slot k - 1, so check_count may not exceed 24. Run fills 19 slots and change
  // 18.
  kprt_code_entry table[24];
  uint32_t entries = 0;
  table[entries++] = {prefix + 1, 1};
  table[entries++] = {prefix + 2, 2};
  table[entries++] = {prefix + 3, 6};
  table[entries++] = {prefix + 4, 7};
  // The manager's GUI checks land on the numbers the export uses for the same record. For run,
  // check 5 gives 010, check 6 gives 011, the first GUI code, and check 19 gives 024; for change,
  // check 5 gives 010, already its first GUI code, and check 18 gives 023.
  for (uint32_t k = 5; k <= check_count; ++k) table[entries++] = {prefix + k, static_cast<int32_t>(k + 5)};
  *code = event_code(index, internal_kprt_translate_code(manager_code, base, table, entries, 102));
  return 0;
}

// The events that take an address: the frame's checks, the text converted into a code-point list
// owned by the export for the call (an empty text gives an empty list), then the manager operation;
// its own checks are 001 record, 002 id, 003 and 004 the phase.
int32_t address_event(kprt_controller_handle handle, const kprt_event_text_record* record,
                      kprt_result_code* code, int32_t index, int32_t expected_id, uint32_t prefix,
                      uint32_t base,
                      int32_t (*operation)(mankprt, const mankprt_address_event*, uint32_t*),
                      const char* internal_name) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  held_context context(handle);
  const mankprt manager = event_manager(context, handle, record, expected_id, index, code);
  if (manager == 0) return 0;
  // Created after the first checks, so the returns above have no list to release. From here on
  // each path out must destroy it.
  const uint32_t list = nlist_int32_object_create();
  if (list == 0) {
    callout_string("UI_ACCESS_EVENT_OK - USTRING_ADDRESS_OBJECT_CREATE ERROR", 1);
    *code = event_code(index, 103);
    return 0;
  }
  // A text of size 0 skips the conversion, so its data pointer is not looked at here and the new
  // list stays empty. An empty address is thus no failure at this level; the manager operation
  // decides about it.
  if (record->text.size != 0 && internal_kprt_nlist_from_text_argument(manager, list, &record->text) == 0) {
    callout_string("UI_ACCESS_EVENT_OK - CONVERT_ADDRESS_TO_NLIST ERROR", 1);
    nlist_int32_object_destroy(list);
    *code = event_code(index, 104);
    return 0;
  }
  // The event carries the list's handle and not a copy of its contents. The handle is valid for
  // the operation alone, so the manager has to take what it needs before it returns.
  const mankprt_address_event event{internal_kprt_event_id_to_manager(record->event_id), list};
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  const int32_t ok = operation(manager, &event, &manager_code);
  // Released before the outcome is looked at, so success and failure share one release.
  nlist_int32_object_destroy(list);
  if (ok != 0) {
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  }
  internal_kprt_trace_failure(internal_name, manager_code);
  // With prefix 2008000, manager code 2008003 becomes NNN 006 and 2008004 becomes 007. Numbers 003
  // and 004 are left out of the targets because the phase checks have their own places after the
  // context check, 005.
  const kprt_code_entry table[] = {{prefix + 1, 1}, {prefix + 2, 2}, {prefix + 3, 6}, {prefix + 4, 7}};
  *code = event_code(index, internal_kprt_translate_code(manager_code, base, table, 4, 102));
  return 0;
}

// The events that carry only their id: the frame's checks, then the manager operation; its own
// checks are 001 record, 002 id, 003 and 004 the phase.
int32_t plain_event(kprt_controller_handle handle, const kprt_event_record* record,
                    kprt_result_code* code, int32_t index, int32_t expected_id, uint32_t prefix,
                    uint32_t base, int32_t (*operation)(mankprt, const uint32_t*, uint32_t*),
                    const char* internal_name) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  held_context context(handle);
  const mankprt manager = event_manager(context, handle, record, expected_id, index, code);
  if (manager == 0) return 0;
  // The manager takes a pointer to the bare id in its own numbering, so the converted value needs
  // a local that lives through the operation.
  const uint32_t id = internal_kprt_event_id_to_manager(record->event_id);
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  if (operation(manager, &id, &manager_code) != 0) {
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  }
  internal_kprt_trace_failure(internal_name, manager_code);
  const kprt_code_entry table[] = {{prefix + 1, 1}, {prefix + 2, 2}, {prefix + 3, 6}, {prefix + 4, 7}};
  *code = event_code(index, internal_kprt_translate_code(manager_code, base, table, 4, 102));
  return 0;
}

// The checks of the controller calls after their own arguments: the library initialised (003), the
// handle a context (004), the context held (005, while `run` runs), a manager on it (101); then
// run(manager, context) gives the call's answer. The code has been set to "not set" by the caller.
template <typename Run>
int32_t controller_call(kprt_controller_handle handle, int32_t index, kprt_result_code* code,
                        Run run) {
  // The order goes from the general to the particular: the library before any question about the
  // handle, the handle's type before the hold, and the hold before the manager is fetched. The
  // first check that fails sets the code.
  if (internal_kprt_library_is_initialized() == 0) {
    *code = call_code(index, 3);
    return 0;
  }
  if (ctxlib_context_is(handle) == 0) {
    *code = call_code(index, 4);
    return 0;
  }
  held_context context(handle);
  if (!context.held()) {
    *code = call_code(index, 5);
    return 0;
  }
  const mankprt manager = internal_kprt_context_manager(handle);
  if (manager == 0) {
    *code = call_code(index, 101);
    return 0;
  }
  // The guard is passed by reference and is still alive while run works. The stop call needs it,
  // because it destroys the context that the guard holds.
  return run(manager, context);
}

}  // namespace

// ---- Controller calls ----------------------------------------------------------------------------

KPRT_API int32_t kprt_controller_start(kprt_controller_handle* handle, kprt_result_code* code) {
  // A missing handle pointer can still be reported when code is given; with both null the call
  // just returns 0.
  if (handle == nullptr) {
    if (code != nullptr) *code = call_code(1, 1);
    return 0;
  }
  // From here on *handle is 0 until the manager has started, so a failed start leaves the caller
  // with no handle to use by mistake.
  if (code == nullptr) return 0;
  *handle = 0;
  *code = KPRT_RESULT_NOT_SET;
  // Threads and the manager are made only on the library's main thread.
  if (internal_kprt_library_is_initialized() == 0 || platform_unit_fct_is_main_thread() != 1) {
    *code = call_code(1, 3);
    return 0;
  }
  // The manager is made before the context because the context is created around it. The failure
  // paths directly below undo the steps in reverse.
  const mankprt manager = mankprt_object_create();
  if (manager == 0) {
    *code = call_code(1, 101);
    return 0;
  }
  ctxlib_context context = 0;
  // Without a context no later call could reach the manager: it goes at once.
  if (ctxlib_context_create(manager, buffer_record{0, nullptr}, &context) == 0) {
    mankprt_object_destroy(manager);
    *code = call_code(1, 102);
    return 0;
  }
  if (internal_kprt_controller_register(context) == 0) {
    // The context is destroyed only once it has been acquired, as in the stop call, where it is
    // held. The manager goes last, when the context no longer needs it.
    if (ctxlib_context_acquire(context) != 0) ctxlib_context_destroy(context);
    mankprt_object_destroy(manager);
    *code = call_code(1, 102);
    return 0;
  }
  if (mankprt_init(manager) == 0) {
    *code = call_code(1, 103);
    return 0;
  }
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  if (mankprt_controller_start(manager, &manager_code) == 0) {
    // Manager codes from base + 201 to base + 999 are handed on with their number, so base + 305
    // becomes NNN 305. A code outside that range is traced as unexpected and reported as 104.
    const bool cause = manager_code >= mankprt_base_start + 201 && manager_code <= mankprt_base_start + 999;
    if (!cause) internal_kprt_trace_unexpected_code(manager_code);
    *code = call_code(1, cause ? static_cast<int32_t>(manager_code - mankprt_base_start) : 104);
    return 0;
  }
  *handle = context;
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}

// Does its checks itself instead of using controller_call, because its numbers differ: library
// 001, context 002, hold 003, elapsed 004, where controller_call gives 003, 004 and 005 for the
// first three.
KPRT_API int32_t kprt_controller_sync_enter(kprt_controller_handle handle, int32_t elapsed,
                                            kprt_result_code* code) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  if (internal_kprt_library_is_initialized() == 0) {
    *code = call_code(2, 1);
    return 0;
  }
  if (ctxlib_context_is(handle) == 0) {
    *code = call_code(2, 2);
    return 0;
  }
  // -1 is the lowest value accepted and goes to the manager unchanged; -2 is refused. The test
  // precedes the hold, so a bad value gives 004 even if the context could not be held.
  if (elapsed < -1) {
    *code = call_code(2, 4);
    return 0;
  }
  held_context context(handle);
  if (!context.held()) {
    *code = call_code(2, 3);
    return 0;
  }
  const mankprt manager = internal_kprt_context_manager(handle);
  if (manager == 0) {
    *code = call_code(2, 101);
    return 0;
  }
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  if (mankprt_controller_sync_enter(manager, elapsed, &manager_code) != 0) {
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  }
  // The manager's first check maps to 101, the same code as a context without a manager. The
  // others skip 004, which is taken by the elapsed value.
  static constexpr kprt_code_entry table[] = {
      {2002001, 101}, {2002002, 5}, {2002003, 6}, {2002004, 7}};
  *code = call_code(2, internal_kprt_translate_code(manager_code, mankprt_base_sync_enter, table, 4, 102));
  return 0;
}

KPRT_API int32_t kprt_controller_get_next_command(kprt_controller_handle handle, int32_t* has_command,
                                                  kprt_command_id* command_id,
                                                  kprt_result_code* code) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  // Both outputs are needed, so either one missing gives 001. Once past this test they are reset,
  // and every later failure leaves "no command" in them.
  if (has_command == nullptr || command_id == nullptr) {
    *code = call_code(3, 1);
    return 0;
  }
  *has_command = 0;
  *command_id = KPRT_COMMAND_NONE;
  return controller_call(handle, 3, code, [&](mankprt manager, held_context&) {
    // The manager writes into locals, and the caller's variables are filled after it succeeded.
    // The caller's has_command follows from the converted id, so the two outputs cannot contradict
    // each other: an id that converts to none gives 0.
    int32_t has = 0;
    uint32_t id = mankprt_command_none;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (mankprt_controller_get_next_command(manager, &has, &id, &manager_code) == 0) {
      static constexpr kprt_code_entry table[] = {{2003001, 1}, {2003002, 6}, {2003003, 7}};
      *code = call_code(3, internal_kprt_translate_code(manager_code, mankprt_base_get_next_command,
                                                        table, 3, 102));
      return 0;
    }
    *command_id = internal_kprt_command_id_to_api(id);
    *has_command = *command_id != KPRT_COMMAND_NONE ? 1 : 0;
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

KPRT_API int32_t kprt_controller_sync_leave(kprt_controller_handle handle, int32_t* timeout,
                                            kprt_result_code* code) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  // The timeout is not reset here, so a failed call leaves the caller's variable as it was, unlike
  // the outputs of kprt_controller_get_next_command.
  if (timeout == nullptr) {
    *code = call_code(4, 1);
    return 0;
  }
  return controller_call(handle, 4, code, [&](mankprt manager, held_context&) {
    // Any negative answer is reduced to -1 for the caller: -7 becomes -1, while 0 and 250 pass
    // unchanged. The caller then has one negative value to test for.
    int32_t value = -1;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (mankprt_controller_sync_leave(manager, &value, &manager_code) == 0) {
      static constexpr kprt_code_entry table[] = {
          {2004001, 1}, {2004002, 6}, {2004003, 7}, {2004004, 8}};
      *code = call_code(
          4, internal_kprt_translate_code(manager_code, mankprt_base_sync_leave, table, 4, 102));
      return 0;
    }
    *timeout = value < 0 ? -1 : value;
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

KPRT_API int32_t kprt_controller_stop(kprt_controller_handle handle, kprt_result_code* code) {
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  return controller_call(handle, 5, code, [&](mankprt manager, held_context& context) {
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // When the manager refuses to stop, nothing has been destroyed yet: manager, context and
    // handle remain, and the caller may go on using them and try again.
    if (mankprt_controller_stop(manager, &manager_code) == 0) {
      static constexpr kprt_code_entry table[] = {{2005001, 6}, {2005002, 7}};
      *code = call_code(5,
                        internal_kprt_translate_code(manager_code, mankprt_base_stop, table, 2, 102));
      return 0;
    }
    // The order matters. The manager goes while its context is still held, the registration is
    // dropped while the handle is still valid, and the context is destroyed next. The guard in
    // controller_call outlives this lambda, so it must be told to forget the context, or it would
    // still refer to a destroyed one.
    mankprt_object_destroy(manager);
    internal_kprt_controller_forget(handle);
    ctxlib_context_destroy(handle);
    context.forget();
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

// ---- Controller events ---------------------------------------------------------------------------

KPRT_API int32_t kprt_controller_event_run_report(kprt_controller_handle handle,
                                                  const kprt_gui_information* record,
                                                  kprt_result_code* code) {
  // The index and the prefix go together: the manager's prefix is (2005 + index) * 1000, so run
  // with index 1 has 2006000 and quit with index 7 has 2012000. A wrong pairing would leave the
  // manager's codes without a match in the table.
  return gui_event(handle, record, code, 1, KPRT_EVENT_CONTROLLER_RUN, 11, 2006000, 19,
                   mankprt_base_run, mankprt_controller_event_run_report,
                   "internal_kprt_controller_event_run_report");
}

KPRT_API int32_t kprt_controller_event_gui_information_change_report(
    kprt_controller_handle handle, const kprt_gui_information* record, kprt_result_code* code) {
  // Its GUI codes start one lower than those of run, at 010, and it has one manager check fewer,
  // 18, as run has the elapsed value in front.
  return gui_event(handle, record, code, 5, KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE, 10,
                   2010000, 18, mankprt_base_gui_information_change,
                   mankprt_controller_event_gui_information_change_report,
                   "internal_kprt_controller_event_gui_information_change_report");
}

KPRT_API int32_t kprt_controller_event_interactive_state_timeout_report(
    kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  return plain_event(handle, record, code, 2, KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT,
                     2007000, mankprt_base_interactive_state_timeout,
                     mankprt_controller_event_interactive_state_timeout_report,
                     "internal_kprt_controller_event_interactive_state_timeout_report");
}

KPRT_API int32_t kprt_controller_event_open_ltk_report(kprt_controller_handle handle,
                                                       const kprt_event_text_record* record,
                                                       kprt_result_code* code) {
  // Shares address_event with the direct opening below; index, expected id, prefix, base and
  // operation are what set the two apart.
  return address_event(handle, record, code, 3, KPRT_EVENT_CONTROLLER_OPEN_LTK, 2008000,
                       mankprt_base_open_ltk, mankprt_controller_event_open_ltk_report,
                       "internal_kprt_controller_event_open_ltk_report");
}

KPRT_API int32_t kprt_controller_event_open_kestrin_address_directly_report(
    kprt_controller_handle handle, const kprt_event_text_record* record, kprt_result_code* code) {
  return address_event(handle, record, code, 4, KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY,
                       2009000, mankprt_base_open_directly,
                       mankprt_controller_event_open_kestrin_address_directly_report,
                       "internal_kprt_controller_event_open_kestrin_address_directly_report");
}

KPRT_API int32_t kprt_controller_event_enter_background_report(kprt_controller_handle handle,
                                                               const kprt_event_record* record,
                                                               kprt_result_code* code) {
  return plain_event(handle, record, code, 6, KPRT_EVENT_CONTROLLER_ENTER_BACKGROUND, 2011000,
                     mankprt_base_enter_background,
                     mankprt_controller_event_enter_background_report,
                     "internal_kprt_controller_event_enter_background_report");
}

KPRT_API int32_t kprt_controller_event_quit_report(kprt_controller_handle handle,
                                                   const kprt_event_record* record,
                                                   kprt_result_code* code) {
  return plain_event(handle, record, code, 7, KPRT_EVENT_CONTROLLER_QUIT, 2012000, mankprt_base_quit,
                     mankprt_controller_event_quit_report,
                     "internal_kprt_controller_event_quit_report");
}

KPRT_API int32_t kprt_controller_command_shutdown_pop(kprt_controller_handle handle,
                                                      kprt_command_record* record,
                                                      kprt_result_code* code) {
  // The pop uses kind 2 and numbers its checks 001 record, 004 hold and 101 manager. There is no
  // expected id to compare, since the record is filled here and not read.
  if (code == nullptr) return 0;
  *code = KPRT_RESULT_NOT_SET;
  if (record == nullptr) {
    *code = internal_kprt_code(group, 2, 1, 1);
    return 0;
  }
  *record = {};
  held_context context(handle);
  if (!context.held()) {
    *code = internal_kprt_code(group, 2, 1, 4);
    return 0;
  }
  const mankprt manager = internal_kprt_context_manager(handle);
  if (manager == 0) {
    *code = internal_kprt_code(group, 2, 1, 101);
    return 0;
  }
  // The answer is taken into a local and converted on success. After a failure past the record
  // check, the caller's record holds zeros and no old command.
  uint32_t answer = 0;
  uint32_t manager_code = KPRT_RESULT_NOT_SET;
  if (mankprt_controller_command_shutdown_pop(manager, &answer, &manager_code) == 0) {
    // Check 1 keeps its number and each later check k becomes k + 3: 2013002 gives 005 and 2013005
    // gives 008. This leaves 004 to the failed hold above.
    static constexpr kprt_code_entry table[] = {
        {2013001, 1}, {2013002, 5}, {2013003, 6}, {2013004, 7}, {2013005, 8}};
    *code = internal_kprt_code(group, 2, 1, internal_kprt_translate_code(
                                               manager_code, mankprt_base_shutdown_pop, table, 5, 102));
    return 0;
  }
  record->command_id = internal_kprt_command_id_to_api(answer);
  *code = KPRT_RESULT_SUCCESS;
  return 1;
}
