// The exports of the site windows: the frame of every site report and pop (record and pool checks,
// the context lock, the id check, the checks only the export can make), the manager operation of the
// same name, the translation of its code and, for the pops that hand out texts, pictures and
// rendered slides, their conversion into the argument pool.
#include "blist/blist.h"
#include "bmpconv/bmpconv.h"
#include "callout/callout.h"
#include "kprt/kprt-internal.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

// ---- Rendered slides ----------------------------------------------------------------------------------

namespace {

// Maps the kinds of a rendered piece to API numbers. The order changes on the way, 102 becoming
// 2001 and 101 becoming 2002, so adding a constant would not do. An unknown kind becomes 2000 and
// is not an error.
int32_t piece_kind(int32_t kind) {
  switch (kind) {
    case 102: return 2001;
    case 101: return 2002;
    case 103: return 2003;
    default: return 2000;
  }
}

// One piece: its rectangle, kind, mask bits and, unless its kind is 103, its picture.
int32_t piece_into_pool(mankprt manager, kprt_piece* out, const xrepresentation_piece_data& data,
                        ctxlib_mempool pool) {
  // The caller has to zero out first, because members that do not apply, such as the picture of
  // kind 103 or an empty mask, are not written here.
  out->x = data.left;
  out->y = data.top;
  out->width = data.width;
  out->height = data.height;
  out->kind = piece_kind(data.kind);
  out->mask_width = data.width;
  out->mask_height = data.height;
  // The test looks at the source kind, since out->kind already holds the API number, 2003 for this
  // case.
  if (data.kind != 103 &&
      internal_kprt_bitmap_argument_from_bmp(manager, &out->picture, data.picture, 1, pool) == 0) {
    return 0;
  }
  uint32_t bytes = 0;
  // Only the byte count is requested in this call; the other two outputs are null. The count then
  // sizes the pool block.
  if (bmp_m_get_data(data.mask, nullptr, &bytes, nullptr) == 0) return 0;
  // A mask without bytes counts as success: the mask pointer stays null and mask_byte_count stays
  // 0.
  if (bytes == 0) return 1;
  void* block = ctxlib_mempool_allocate(pool, bytes);
  // target is built before block is tested, but the || in the next line stops at a null block, so
  // the conversion never gets one.
  const buffer_record target{bytes, block};
  if (block == nullptr || bmpconv_buffer_plane_m_from_bmp_m(&target, data.mask) == 0) {
    // The block is not yet recorded in out, so nobody else could return it. The size must be the
    // one it was allocated with.
    if (block != nullptr) ctxlib_mempool_deallocate(pool, block, bytes);
    return 0;
  }
  // Recorded once the bits are written, so that count and pointer describe a filled block.
  out->mask_byte_count = bytes;
  out->mask = block;
  return 1;
}

}  // namespace

// Fills a slide argument in three layers: the canvas with its base picture, one row per rollover,
// and the pieces of each row. Gives 1 on success and 0 on failure. After a failure out may hold
// sizes and a picture but no rollover rows, so a caller should drop it together with the pool.
int32_t internal_kprt_representation_from_xrepresentation(mankprt manager,
                                                          kprt_representation_argument* out,
                                                          uint32_t representation,
                                                          ctxlib_mempool pool) {
  if (out == nullptr) return 0;
  *out = {};
  xrepresentation_raw_data raw{};
  if (xrepresentation_get_raw_data(representation, &raw) == 0) return 0;
  out->canvas_width = raw.canvas_width;
  out->canvas_height = raw.canvas_height;
  out->left = raw.content_left;
  out->top = raw.content_top;
  out->width = raw.content_width;
  out->height = raw.content_height;
  out->center_x = raw.centre_x;
  out->center_y = raw.centre_y;
  if (internal_kprt_bitmap_argument_from_bmp(manager, &out->picture, raw.picture, 1, pool) == 0) {
    return 0;
  }
  const int32_t rows = xrepresentation_get_rollover_count(representation);
  // A negative count is an error, while 0 is a complete result: the picture alone, with
  // rollover_count 0 and a null row pointer from the reset at the top.
  if (rows < 0) return 0;
  if (rows == 0) return 1;
  const uint32_t row_bytes = static_cast<uint32_t>(rows) * sizeof(kprt_rollover_row);
  auto* rollovers = static_cast<kprt_rollover_row*>(ctxlib_mempool_allocate(pool, row_bytes));
  if (rollovers == nullptr) return 0;
  for (int32_t r = 0; r < rows; ++r) {
    kprt_rollover_row& row = rollovers[r];
    // Rows are reset one at a time before use, so nothing here depends on what the pool memory
    // held before.
    row = {};
    xrepresentation_rollover_data data{};
    const int32_t pieces = xrepresentation_get_piece_count(representation, r);
    // From here on ok carries a failure through the remaining steps to one cleanup below, instead
    // of a return from each of them.
    bool ok = xrepresentation_get_rollover_data(representation, r, &data) != 0 && pieces >= 0;
    kprt_piece* made = nullptr;
    // A negative piece count gives 0 bytes here rather than being cast to a huge unsigned size.
    const uint32_t piece_bytes = ok ? static_cast<uint32_t>(pieces) * sizeof(kprt_piece) : 0;
    // A row without pieces is allowed: no block is allocated, ok stays true, and the row ends with
    // count 0 and a null pointer.
    if (ok && pieces > 0) {
      made = static_cast<kprt_piece*>(ctxlib_mempool_allocate(pool, piece_bytes));
      ok = made != nullptr;
    }
    // With ok in the condition the loop stops at the first piece that fails, and does not start
    // when the row data or the block could not be had.
    for (int32_t p = 0; ok && p < pieces; ++p) {
      made[p] = {};
      xrepresentation_piece_data piece{};
      ok = xrepresentation_get_piece_data(representation, r, p, &piece) != 0 &&
           piece_into_pool(manager, &made[p], piece, pool) != 0;
    }
    if (!ok) {
      // Just this row's piece array and the row array are given back. Piece arrays of earlier
      // rows, pictures and masks stay in the pool until it is destroyed.
      if (made != nullptr) ctxlib_mempool_deallocate(pool, made, piece_bytes);
      ctxlib_mempool_deallocate(pool, rollovers, row_bytes);
      return 0;
    }
    // The four words are the rectangle of the row, in the order left, top, width, height.
    row.words[0] = data.left;
    row.words[1] = data.top;
    row.words[2] = data.width;
    row.words[3] = data.height;
    row.piece_count = static_cast<uint32_t>(pieces);
    row.pieces = made;
  }
  // out gets the rows only when all of them are complete, so the row array released after a
  // failure cannot be reached through it.
  out->rollover_count = static_cast<uint32_t>(rows);
  out->rollovers = rollovers;
  return 1;
}

// ---- The frame of the site exports ------------------------------------------------------------------

namespace {

using held_context = internal_kprt_held_context;

constexpr int32_t group = KPRT_GROUP_SITES;

// The manager code of a site operation with cause 0; the two translations below add the cause to
// it.
uint32_t prefix_of(uint32_t operation) { return mankprt_code_of(mankprt_group_sites, operation, 0); }

// The NNN of a manager event code: record 001, id 002, phase below 2 006, an event already reported
// 007, no such site 010, not shown 009, a value out of range 011, the virtual desktop 012; base + n
// gives n; anything else 101.
int32_t event_nnn(uint32_t operation, uint32_t manager_code) {
  const uint32_t prefix = prefix_of(operation);
  // Causes 1 to 4 become 1, 2, 6 and 7, leaving 5 to the frame's context failure, and the four
  // site checks share out 9 to 12.
  const kprt_code_entry table[] = {
      {prefix + 1, 1},
      {prefix + 2, 2},
      {prefix + 3, 6},
      {prefix + 4, 7},
      {prefix + mankprt_site_check_no_site, 10},
      {prefix + mankprt_site_check_not_shown, 9},
      {prefix + mankprt_site_check_range, 11},
      {prefix + mankprt_site_check_desktop, 12},
  };
  // The 8 is the number of rows in the table and is written by hand, so adding or removing a row
  // means changing it too.
  return internal_kprt_translate_code(manager_code, prefix + mankprt_site_event_base_nnn, table, 8,
                                      101);
}

// The NNN of a manager pop code: record 001, phase below 2 005, phase 2 006, phase 3 007, not the
// announced command 009; base + n gives n.
int32_t pop_nnn(uint32_t operation, uint32_t manager_code, int32_t unknown_nnn) {
  const uint32_t prefix = prefix_of(operation);
  // The fallback differs between the pops: update_language and update_resource_images pass 102,
  // because their pool failure is 101, and the other site pops pass 101.
  return internal_kprt_pop_code(manager_code, prefix, mankprt_site_pop_base_nnn, unknown_nnn);
}


// A site report: record 001, context 005, id 002; then the export's own checks of the record
// (check gives 0 or their NNN); then the manager operation with the id in manager numbering.
template <typename Check, typename Call>
int32_t report(kprt_controller_handle handle, const void* record, kprt_result_code* code,
               int32_t expected_id, int32_t index, const char* internal_name, Check check,
               Call call) {
  // record has no type here, so the frame can compare its id with expected_id only if the record
  // begins with it. A new event record has to keep the id as its first member.
  return internal_kprt_event_frame(handle, record, expected_id, group, index, code,
                                   [&](mankprt manager) {
    // The check reads the record, so it runs inside the frame, where null has already been
    // refused. A record it refuses does not reach the manager.
    if (const int32_t refused = check(); refused != 0) {
      *code = internal_kprt_code(group, 1, index, refused);
      return 0;
    }
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    // Derived from expected_id because the record is untyped here; after the id check of the frame
    // both mean the same event.
    const uint32_t id = internal_kprt_event_id_to_manager(expected_id);
    if (call(manager, id, &manager_code) != 0) {
      *code = KPRT_RESULT_SUCCESS;
      return 1;
    }
    // Traces the manager's full code, since the NNN below no longer tells one unknown code from
    // another.
    internal_kprt_trace_failure(internal_name, manager_code);
    *code = internal_kprt_code(group, 1, index,
                               event_nnn(mankprt_op_ksites_event(id), manager_code));
    return 0;
  });
}

// For reports whose record has no range that the export must test; 0 means nothing was refused.
constexpr auto no_check = [] { return 0; };

using site_operation = int32_t (*)(mankprt, const mankprt_site_event*, uint32_t*);

int32_t site_report(kprt_controller_handle handle, const kprt_event_site_record* record,
                    kprt_result_code* code, int32_t expected_id, int32_t index,
                    const char* internal_name, site_operation operation) {
  return report(handle, record, code, expected_id, index, internal_name, no_check,
                [&](mankprt manager, uint32_t id, uint32_t* manager_code) {
                  // The last member is the value, 0 because these events have none. The manager
                  // event type is shared with value_report, which fills it.
                  const mankprt_site_event event{id, record->site, 0};
                  return operation(manager, &event, manager_code);
                });
}

// Serves the events that carry a site and one number. With user_size set the number must lie from
// 250 to 1000: 249 and 1001 give 11, while 250 and 1000 pass. event_nnn also gives 11 for the
// manager's range cause, so a caller sees one number for both.
int32_t value_report(kprt_controller_handle handle, const kprt_event_site_value_record* record,
                     kprt_result_code* code, int32_t expected_id, int32_t index,
                     const char* internal_name, site_operation operation, bool user_size) {
  return report(
      handle, record, code, expected_id, index, internal_name,
      [&] { return user_size && (record->value < 250 || record->value > 1000) ? 11 : 0; },
      [&](mankprt manager, uint32_t id, uint32_t* manager_code) {
        // Without user_size the value arrives here untested and goes to the manager as the caller
        // gave it.
        const mankprt_site_event event{id, record->site, record->value};
        return operation(manager, &event, manager_code);
      });
}

// A pop: the record zeroed and the pool id 0; record or pool pointer missing 001, context 004;
// prepare (0, or the NNN of its failure); the manager pop (its codes as above, the unknown code
// given); for pops with outputs a pool (unless want_pool says none is needed), filled by convert
// (-1, or the NNN of the item that failed; the pool is then destroyed); the id in API numbering.
template <typename Prepare, typename Call, typename WantPool, typename Convert>
int32_t pop(kprt_controller_handle handle, void* record, uint32_t record_size,
            kprt_result_code* code, kprt_argument_pool* pool, int32_t index, uint32_t operation,
            int32_t unknown_nnn, int32_t pool_nnn, const char* export_name, Prepare prepare,
            Call call, WantPool want_pool, Convert convert) {
  // There is no separate flag for the pool: a pool_nnn of 0 means the pop has none, so a pop with
  // a pool must pass another number.
  const bool has_pool = pool_nnn != 0;
  // The lambda ends by storing the command id as the first int32_t of record, so each record type
  // used here must begin with it. Being the last write, it appears only when the manager pop and
  // the conversions have succeeded.
  return internal_kprt_pop_frame(handle, record, record_size, code, pool, has_pool, group, index,
                                 [&](mankprt manager) {
    // prepare comes before the manager pop, so a failure to get ready is reported while the
    // manager operation has not been called yet.
    if (const int32_t failed = prepare(); failed != 0) {
      *code = internal_kprt_code(group, 2, index, failed);
      return 0;
    }
    uint32_t id = mankprt_command_none;
    uint32_t manager_code = KPRT_RESULT_NOT_SET;
    if (call(manager, &id, &manager_code) == 0) {
      *code = internal_kprt_code(group, 2, index, pop_nnn(operation, manager_code, unknown_nnn));
      return 0;
    }
    // want_pool is asked after the manager pop because its answer may depend on what the pop
    // returned. A pop without a pool does not ask it at all.
    if (has_pool && want_pool()) {
      const int32_t failed = internal_kprt_pool_put(pool, pool_nnn, [&](ctxlib_mempool made) {
        const int32_t failed_item = convert(manager, made);
        // convert signals success with a negative number, where the pool step expects 0. Any other
        // answer is already the final NNN, such as 103, and not the index of an item.
        if (failed_item < 0) return 0;
        // The record held pointers into the pool that goes away.
        internal_kprt_trace_item(export_name, failed_item);
        auto* bytes = static_cast<unsigned char*>(record);
        // The whole record is wiped, plain values included, so a failed pop leaves nothing that
        // looks filled in. This is what lets convert write into record before it knows whether it
        // will succeed.
        for (uint32_t i = 0; i < record_size; ++i) bytes[i] = 0;
        return failed_item;
      });
      if (failed != 0) {
        *code = internal_kprt_code(group, 2, index, failed);
        return 0;
      }
    }
    *static_cast<int32_t*>(record) = internal_kprt_command_id_to_api(id);
    *code = KPRT_RESULT_SUCCESS;
    return 1;
  });
}

constexpr auto nothing_to_prepare = [] { return 0; };
// For pops that need their pool whatever the manager returned. In a pop without a pool it is a
// filler that is not called.
constexpr auto always = [] { return true; };

using site_pop_operation = int32_t (*)(mankprt, uint32_t*, uint32_t*, uint32_t*);

// close, show and hide: the site only, no pool.
int32_t site_only_pop(kprt_controller_handle handle, kprt_command_site_record* record,
                      kprt_result_code* code, int32_t index, uint32_t operation,
                      site_pop_operation call) {
  // The site is kept outside the record until the pop has succeeded, so a failure does not leave a
  // site in it.
  uint32_t site = 0;
  // The 101 is the answer for an unknown manager code, and the 0 after it says that there is no
  // pool, which also keeps the last two callables from running.
  const int32_t ok = pop(
      handle, record, sizeof(kprt_command_site_record), code, nullptr, index, operation, 101, 0,
      "", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return call(manager, id, &site, manager_code);
      },
      always, [](mankprt, ctxlib_mempool) { return -1; });
  // pop gives 0 for a null record, so this test also keeps the write from going through a null
  // pointer.
  if (ok != 0) record->site = site;
  return ok;
}

// An unknown scheme becomes 4000 and not an error. button_into_pool gives the same 4000 to buttons
// that have no scheme, so the kind has to be read along with it.
int32_t api_scheme(int32_t scheme) {
  switch (scheme) {
    case xbutton_scheme_http: return 4001;
    case xbutton_scheme_https: return 4002;
    case xbutton_scheme_mailto: return 4003;
    default: return 4000;
  }
}

// The normalised form of a goto-site button's address, as a text argument.
int32_t address_into_pool(mankprt manager, kprt_text_argument* out, uint32_t address,
                          ctxlib_mempool pool) {
  // Both objects are created before either is tested, and the end of the function destroys
  // whichever exists, so a failure in any step still releases them.
  const uint32_t list = nlist_int32_object_create();
  const ustring text = ustring_object_create();
  int32_t ok = list != 0 && text != 0 ? 1 : 0;
  if (ok != 0) {
    manikap_kestrin_address_data data{};
    // The list is lent to the next call, which puts the normalised address into it; the step after
    // that turns the list into text.
    data.normalized_address = list;
    int32_t error = 0;
    // Each step needs the result of the one before, and && stops at the first that fails. The
    // slide pop reports the resulting 0 as 109.
    ok = manikap_kestrin_address_get_data(address, &data, &error) != 0 &&
         stringconv_ustring_from_nlist(text, list) != 0 &&
         internal_kprt_text_argument_from_ustring(manager, out, text, pool) != 0;
  }
  if (text != 0) ustring_object_destroy(text);
  if (list != 0) nlist_int32_object_destroy(list);
  return ok;
}

// One button entry: 3001 goto slide, 3002 goto site with the normalised address, 3003 way out with
// its URI and scheme.
int32_t button_into_pool(mankprt manager, kprt_button_entry* out, uint32_t button,
                         ctxlib_mempool pool) {
  xbutton_data data{};
  if (xbutton_get_data(button, &data) == 0) return 0;
  // Preset for the slide and site kinds, which have no scheme; the way-out branch overwrites it.
  // For a slide button the target is not written either and stays as the caller zeroed it.
  out->scheme = 4000;
  switch (data.kind) {
    case xbutton_kind_slide:
      out->kind = 3001;
      return 1;
    case xbutton_kind_site:
      out->kind = 3002;
      return address_into_pool(manager, &out->target, data.address, pool);
    case xbutton_kind_way_out:
      out->kind = 3003;
      out->scheme = api_scheme(data.scheme);
      return internal_kprt_text_argument_from_ustring(manager, &out->target, data.uri, pool);
    default:
      // An unknown kind fails the button, unlike an unknown scheme, because there is no API kind
      // to stand for it.
      return 0;
  }
}

}  // namespace

// ---- Site events -------------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_ksites_event_activate_button_report(
    kprt_controller_handle handle, const kprt_event_site_value_record* record,
    kprt_result_code* code) {
  // The false at the end leaves the value untested by the export, so a refusal of it can come only
  // from the manager operation.
  return value_report(handle, record, code, KPRT_EVENT_KSITES_ACTIVATE_BUTTON, 1,
                      "internal_kprt_ui_ksites_event_activate_button_report",
                      mankprt_ui_ksites_event_activate_button_report, false);
}

KPRT_API int32_t kprt_ui_ksites_event_moved_report(kprt_controller_handle handle,
                                                   const kprt_event_site_moved_record* record,
                                                   kprt_result_code* code) {
  return report(
      handle, record, code, KPRT_EVENT_KSITES_MOVED, 2, "internal_kprt_ui_ksites_event_moved_report",
      [&] {
        // The screen is tested before the desktop, so a record with -1 in both gives 11. Zero
        // passes for both. The numbers are those that event_nnn gives for the manager's range and
        // desktop causes.
        if (record->screen_id < 0) return 11;
        return record->virtual_desktop_id < 0 ? 12 : 0;
      },
      [&](mankprt manager, uint32_t id, uint32_t* manager_code) {
        // x and y are passed on untested, negative values included. The initialiser is positional
        // and has to follow the member order of mankprt_site_moved_event.
        const mankprt_site_moved_event event{id, record->site, record->screen_id,
                                             record->virtual_desktop_id, record->x, record->y};
        return mankprt_ui_ksites_event_moved_report(manager, &event, manager_code);
      });
}

KPRT_API int32_t kprt_ui_ksites_event_resized_report(kprt_controller_handle handle,
                                                     const kprt_event_site_value_record* record,
                                                     kprt_result_code* code) {
  // The true switches on the 250 to 1000 test, so a size of 200 is answered with 11 and the
  // manager is not called.
  return value_report(handle, record, code, KPRT_EVENT_KSITES_RESIZED, 3,
                      "internal_kprt_ui_ksites_event_resized_report",
                      mankprt_ui_ksites_event_resized_report, true);
}

KPRT_API int32_t kprt_ui_ksites_event_select_reload_report(kprt_controller_handle handle,
                                                           const kprt_event_site_record* record,
                                                           kprt_result_code* code) {
  // Index 4 opens the run of events that carry a site and nothing more, which ends with close at
  // 12. Nothing compares the index, expected id, traced name and operation of an export, so a
  // copied one needs all four changed.
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_RELOAD, 4,
                     "internal_kprt_ui_ksites_event_select_reload_report",
                     mankprt_ui_ksites_event_select_reload_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_favorite_add_report(
    kprt_controller_handle handle, const kprt_event_site_record* record, kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, 5,
                     "internal_kprt_ui_ksites_event_select_favorite_add_report",
                     mankprt_ui_ksites_event_select_favorite_add_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_favorite_remove_report(
    kprt_controller_handle handle, const kprt_event_site_record* record, kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, 6,
                     "internal_kprt_ui_ksites_event_select_favorite_remove_report",
                     mankprt_ui_ksites_event_select_favorite_remove_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_shortcut_report(kprt_controller_handle handle,
                                                             const kprt_event_site_record* record,
                                                             kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_SHORTCUT, 7,
                     "internal_kprt_ui_ksites_event_select_shortcut_report",
                     mankprt_ui_ksites_event_select_shortcut_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_copy_address_report(
    kprt_controller_handle handle, const kprt_event_site_record* record, kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_COPY_ADDRESS, 8,
                     "internal_kprt_ui_ksites_event_select_copy_address_report",
                     mankprt_ui_ksites_event_select_copy_address_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_copy_slide_report(
    kprt_controller_handle handle, const kprt_event_site_record* record, kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_COPY_SLIDE, 9,
                     "internal_kprt_ui_ksites_event_select_copy_slide_report",
                     mankprt_ui_ksites_event_select_copy_slide_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_source_report(kprt_controller_handle handle,
                                                           const kprt_event_site_record* record,
                                                           kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_SOURCE, 10,
                     "internal_kprt_ui_ksites_event_select_source_report",
                     mankprt_ui_ksites_event_select_source_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_info_report(kprt_controller_handle handle,
                                                         const kprt_event_site_record* record,
                                                         kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_INFO, 11,
                     "internal_kprt_ui_ksites_event_select_info_report",
                     mankprt_ui_ksites_event_select_info_report);
}

KPRT_API int32_t kprt_ui_ksites_event_select_close_report(kprt_controller_handle handle,
                                                          const kprt_event_site_record* record,
                                                          kprt_result_code* code) {
  return site_report(handle, record, code, KPRT_EVENT_KSITES_SELECT_CLOSE, 12,
                     "internal_kprt_ui_ksites_event_select_close_report",
                     mankprt_ui_ksites_event_select_close_report);
}

KPRT_API int32_t kprt_ui_ksites_event_notification_confirmation_report(
    kprt_controller_handle handle, const kprt_event_site_value_record* record,
    kprt_result_code* code) {
  // The value goes on as it is; the range test for sizes would refuse any small number such as 1.
  return value_report(handle, record, code, KPRT_EVENT_KSITES_NOTIFICATION_CONFIRMATION, 13,
                      "internal_kprt_ui_ksites_event_notification_confirmation_report",
                      mankprt_ui_ksites_event_notification_confirmation_report, false);
}

// ---- Site commands -----------------------------------------------------------------------------------

KPRT_API int32_t kprt_ui_ksites_command_update_language_pop(
    kprt_controller_handle handle, kprt_ksites_update_language_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // Shared by the two lambdas: the manager pop fills the handles and the conversion reads them.
  // This export does not destroy them.
  ustring texts[vuiksite_menu_text_count] = {};
  return pop(
      handle, record, sizeof(*record), code, pool, 1, mankprt_op_ksites_update_language, 102, 101,
      "kprt_ui_ksites_command_update_language_pop", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_update_language_pop(manager, id, texts, manager_code);
      },
      always,
      [&](mankprt manager, ctxlib_mempool made) {
        for (uint32_t i = 0; i < vuiksite_menu_text_count; ++i) {
          if (internal_kprt_text_argument_from_ustring(manager, &record->texts[i], texts[i],
                                                       made) == 0) {
            // The offset is added here because pop takes the number unchanged: text 0 gives 103
            // and text 5 gives 108.
            return static_cast<int32_t>(103 + i);
          }
        }
        return -1;
      });
}

KPRT_API int32_t kprt_ui_ksites_command_update_resource_images_pop(
    kprt_controller_handle handle, kprt_ksites_update_resource_images_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  // These bitmaps belong to the export: prepare creates them, the manager pop receives their
  // handles, and the loop after the pop destroys them. Starting at 0 lets that loop see which ones
  // exist.
  bmp_handle bitmaps[vuiksite_resource_image_count] = {};
  int32_t codes[vuiksite_resource_image_count] = {};
  // Declared outside the lambdas because the record receives the pointer after pop has returned.
  kprt_resource_image* images = nullptr;
  const int32_t ok = pop(
      handle, record, sizeof(*record), code, pool, 2, mankprt_op_ksites_update_resource_images,
      102, 101, "kprt_ui_ksites_command_update_resource_images_pop",
      [&] {
        // Creation stops at the first failure with 103, and the manager pop is then not called.
        // The bitmaps made before it are destroyed after the pop, and the handles behind it are
        // still 0.
        for (bmp_handle& bitmap : bitmaps) {
          bitmap = bmp_rgba_object_create();
          if (bitmap == 0) return 103;
        }
        return 0;
      },
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_update_resource_images_pop(manager, id, bitmaps, codes,
                                                                    manager_code);
      },
      always,
      [&](mankprt manager, ctxlib_mempool made) {
        const uint32_t bytes = vuiksite_resource_image_count * sizeof(kprt_resource_image);
        // The array lies in the same pool as the pictures it refers to, so both last equally long.
        images = static_cast<kprt_resource_image*>(ctxlib_mempool_allocate(made, bytes));
        if (images == nullptr) return 104;
        for (int32_t i = 0; i < vuiksite_resource_image_count; ++i) {
          images[i] = {};
          // Just the last two digits of the manager's code are kept: a code of 203 would give the
          // picture id 1003.
          images[i].picture_id = 1000 + codes[i] % 100;
          if (internal_kprt_bitmap_argument_from_bmp(manager, &images[i].picture, bitmaps[i], 0,
                                                     made) == 0) {
            // All pictures share this number, unlike the texts of update_language, so 105 does not
            // tell which one failed.
            return 105;
          }
        }
        return -1;
      });
  // Runs after success and failure alike. It has to follow the pop, because the conversion still
  // reads the bitmaps.
  for (bmp_handle bitmap : bitmaps) {
    if (bitmap != 0) bmp_rgba_object_destroy(bitmap);
  }
  // After a failed conversion images may point into a pool that is gone, so it is handed out only
  // on success.
  if (ok != 0) {
    record->count = vuiksite_resource_image_count;
    record->images = images;
  }
  return ok;
}

KPRT_API int32_t kprt_ui_ksites_command_site_open_pop(kprt_controller_handle handle,
                                                      kprt_ksites_site_open_record* record,
                                                      kprt_result_code* code,
                                                      kprt_argument_pool* pool) {
  mankprt_site_open_out out{};
  // An unknown manager code is 101 here and a pool failure 102, the other way round from the
  // language and image pops.
  return pop(
      handle, record, sizeof(*record), code, pool, 3, mankprt_op_ksites_site_open, 101, 102,
      "kprt_ui_ksites_command_site_open_pop", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_site_open_pop(manager, id, &out, manager_code);
      },
      always,
      [&](mankprt manager, ctxlib_mempool made) {
        // The plain values are written in the conversion step, so the wipe in pop clears them as
        // well if the picture or the text fails.
        record->site = out.handle_site;
        record->user_size = out.user_size;
        record->position_mode = out.position_mode;
        record->screen_id = out.screen_id;
        record->virtual_desktop_id = out.virtual_desktop_id;
        record->x = out.x;
        record->y = out.y;
        for (int i = 0; i < 6; ++i) record->colors[i] = out.colors[i];
        // Items are numbered from 103 in the order of conversion, so a failed picture hides
        // whether the address text would have failed with 104.
        if (internal_kprt_bitmap_argument_from_bmp(manager, &record->address_picture,
                                                   out.address_picture, 0, made) == 0) {
          return 103;
        }
        if (internal_kprt_text_argument_from_ustring(manager, &record->address, out.preferred_form,
                                                     made) == 0) {
          return 104;
        }
        return -1;
      });
}

KPRT_API int32_t kprt_ui_ksites_command_site_close_pop(kprt_controller_handle handle,
                                                       kprt_command_site_record* record,
                                                       kprt_result_code* code) {
  // Close, show and hide differ in index, operation code and manager call. The operation code has
  // to match the call, because it is used to translate the failure code of that call.
  return site_only_pop(handle, record, code, 4, mankprt_op_ksites_site_close,
                       mankprt_ui_ksites_command_site_close_pop);
}

KPRT_API int32_t kprt_ui_ksites_command_site_show_pop(kprt_controller_handle handle,
                                                      kprt_command_site_record* record,
                                                      kprt_result_code* code) {
  return site_only_pop(handle, record, code, 5, mankprt_op_ksites_site_show,
                       mankprt_ui_ksites_command_site_show_pop);
}

KPRT_API int32_t kprt_ui_ksites_command_site_hide_pop(kprt_controller_handle handle,
                                                      kprt_command_site_record* record,
                                                      kprt_result_code* code) {
  return site_only_pop(handle, record, code, 6, mankprt_op_ksites_site_hide,
                       mankprt_ui_ksites_command_site_hide_pop);
}

KPRT_API int32_t kprt_ui_ksites_command_site_update_slide_pop(
    kprt_controller_handle handle, kprt_ksites_site_update_slide_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  mankprt_site_slide_out out{};
  return pop(
      handle, record, sizeof(*record), code, pool, 7, mankprt_op_ksites_site_update_slide, 101, 102,
      "kprt_ui_ksites_command_site_update_slide_pop", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_site_update_slide_pop(manager, id, &out, manager_code);
      },
      always,
      [&](mankprt manager, ctxlib_mempool made) {
        record->site = out.handle_site;
        // The lead is converted first although it has the higher number, so 104 is what a caller
        // sees when both representations are bad.
        if (internal_kprt_representation_from_xrepresentation(manager, &record->lead, out.lead,
                                                              made) == 0) {
          return 104;
        }
        if (internal_kprt_representation_from_xrepresentation(manager, &record->vignette,
                                                              out.vignette, made) == 0) {
          return 103;
        }
        const int32_t count = blist_get_count(out.buttons);
        if (count < 0) return 105;
        // The lead must have as many rollover rows as there are buttons: 3 rows with 2 buttons
        // give 106. The lead has to be converted before this test, and the cast is exact because a
        // negative count was refused above.
        if (static_cast<uint32_t>(count) != record->lead.rollover_count) return 106;
        // A slide without buttons is complete at this point; button_count and buttons keep the
        // zeros the frame put there.
        if (count == 0) return -1;
        const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(kprt_button_entry);
        auto* buttons = static_cast<kprt_button_entry*>(ctxlib_mempool_allocate(made, bytes));
        if (buttons == nullptr) return 107;
        for (int32_t i = 0; i < count; ++i) {
          // Reset first, because button_into_pool leaves the target of a slide button unwritten.
          buttons[i] = {};
          const uint32_t button = blist_get_item(out.buttons, static_cast<uint32_t>(i));
          // The item is tested before its data are read, so 108 means an item that is no button
          // and 109 a button that could not be converted.
          if (xbutton_object_is(button) != 1) return 108;
          if (button_into_pool(manager, &buttons[i], button, made) == 0) return 109;
        }
        // Count and array enter the record together, once every entry is filled.
        record->button_count = static_cast<uint32_t>(count);
        record->buttons = buttons;
        return -1;
      });
}

KPRT_API int32_t kprt_ui_ksites_command_update_progress_pop(
    kprt_controller_handle handle, kprt_ksites_update_progress_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  mankprt_site_progress_out out{};
  // With no site in progress the pop still succeeds and stores its command id; count and entries
  // then keep the zeros from the frame.
  return pop(
      handle, record, sizeof(*record), code, pool, 8, mankprt_op_ksites_update_progress, 101, 102,
      "kprt_ui_ksites_command_update_progress_pop", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_update_progress_pop(manager, id, &out, manager_code);
      },
      // No site in progress: count 0, no pairs and no pool.
      [&] { return out.count != 0; },
      [&](mankprt, ctxlib_mempool made) {
        // out.count is not 0 here, because want_pool has already turned that case away.
        const uint32_t bytes = out.count * sizeof(kprt_site_progress);
        auto* pairs = static_cast<kprt_site_progress*>(ctxlib_mempool_allocate(made, bytes));
        if (pairs == nullptr) return 103;
        for (uint32_t i = 0; i < out.count; ++i) {
          // Two parallel arrays become one array of pairs: entry i joins site i with progress i.
          pairs[i] = {out.handle_sites[i], out.progress[i]};
        }
        record->count = out.count;
        record->entries = pairs;
        return -1;
      });
}

KPRT_API int32_t kprt_ui_ksites_command_site_update_properties_pop(
    kprt_controller_handle handle, kprt_ksites_site_update_properties_record* record,
    kprt_result_code* code, kprt_argument_pool* pool) {
  mankprt_site_properties_out out{};
  return pop(
      handle, record, sizeof(*record), code, pool, 9, mankprt_op_ksites_site_update_properties, 101,
      102, "kprt_ui_ksites_command_site_update_properties_pop", nothing_to_prepare,
      [&](mankprt manager, uint32_t* id, uint32_t* manager_code) {
        return mankprt_ui_ksites_command_site_update_properties_pop(manager, id, &out,
                                                                    manager_code);
      },
      always,
      [&](mankprt manager, ctxlib_mempool made) {
        // Written before the texts are known to convert. If the description fails with 104, pop
        // wipes these values and the notification already converted.
        record->site = out.handle_site;
        record->favorite = out.favorite;
        record->secure = out.secure;
        record->adult = out.adult;
        record->country = out.country;
        record->lc = out.lc;
        // There is no special case for a site without a notification: the handle goes to the
        // conversion as it is, and a 0 from there fails the whole pop with 103.
        if (internal_kprt_text_argument_from_ustring(manager, &record->notification,
                                                     out.notification, made) == 0) {
          return 103;
        }
        if (internal_kprt_text_argument_from_ustring(manager, &record->description,
                                                     out.description, made) == 0) {
          return 104;
        }
        return -1;
      });
}
