// The frame that every export shares: the context lock, the code and id translations and the
// conversions of texts and pictures.
#include "bmpconv/bmpconv.h"
#include "callout/callout.h"
#include "kprt/kprt-internal.h"
#include "makepng/makepng.h"
#include "maketiff/maketiff.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/platform.h"
#include "stringconv/stringconv.h"

// ---- Context lock ----------------------------------------------------------------------------------

int32_t internal_kprt_context_acquire(kprt_controller_handle handle) {
  // The manager has no lock of its own: a call from any other thread than the main one is refused
  // as a call on a context in use.
  if (platform_unit_fct_is_main_thread() != 1) return 0;
  // Tried after the thread check, so a call refused for its thread holds no lock. A release
  // belongs to a successful acquire alone.
  return ctxlib_context_acquire(handle);
}

void internal_kprt_context_release(kprt_controller_handle handle) { ctxlib_context_release(handle); }

// The context stores a plain number, so it is checked to be a live manager before it is handed
// out. Callers get 0 if it is not, and have to test for that.
mankprt internal_kprt_context_manager(kprt_controller_handle handle) {
  const uint32_t manager = ctxlib_context_get_object_ref(handle);
  return mankprt_object_is(manager) != 0 ? manager : 0;
}

// ---- Result codes ----------------------------------------------------------------------------------

void internal_kprt_trace_unexpected_code(uint32_t manager_code) {
  // Enter and leave bracket the callouts that form one message; each enter needs its leave.
  callout_sequence_enter();
  callout_string("SHOULD NEVER OCCUR !! Unexpected failure code: ", 0);
  callout_uint32(manager_code, 1);
  callout_sequence_leave();
}

// Prepares the outputs of a pop before anything can fail. code is written without a test, so the
// caller must have made sure that it is not null.
int32_t internal_kprt_pop_start(void* record, uint32_t record_size, kprt_result_code* code,
                                kprt_argument_pool* pool, bool has_pool, int32_t group,
                                int32_t index) {
  *code = KPRT_RESULT_NOT_SET;
  // Zeroed byte by byte because the record type is not known here; record_size must be the size of
  // the real record, or memory behind it is overwritten.
  if (record != nullptr) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (uint32_t i = 0; i < record_size; ++i) bytes[i] = 0;
  }
  // Cleared before the check below, so a pop that fails for a missing record still leaves no old
  // pool id with the caller.
  if (pool != nullptr) *pool = 0;
  // A missing pool pointer is an error just for pops that hand out texts. The 2 in the code marks
  // a pop, where event reports use 1.
  if (record == nullptr || (has_pool && pool == nullptr)) {
    *code = internal_kprt_code(group, 2, index, 1);
    return 0;
  }
  return 1;
}

// Writes the name and the raw manager code as one message, which keeps the number that the API
// code may no longer show.
void internal_kprt_trace_failure(const char* internal_name, uint32_t manager_code) {
  callout_sequence_enter();
  callout_string(internal_name, 0);
  callout_string(" - mankprt_failure_code: ", 0);
  callout_uint32(manager_code, 1);
  callout_sequence_leave();
}

// Like the trace above, but for a failure in the export's own steps, where there is an NNN and no
// manager code.
void internal_kprt_trace_item(const char* export_name, int32_t nnn) {
  callout_sequence_enter();
  callout_string(export_name, 0);
  callout_string(" - ERROR ", 0);
  callout_uint32(static_cast<uint32_t>(nnn), 1);
  callout_sequence_leave();
}

// Supplies the table shared by the pops. prefix is the operation's code with NNN 0, so prefix + 3
// gives 6 and prefix + 5 gives 9; base_nnn then moves the start of the pass-through range.
int32_t internal_kprt_pop_code(uint32_t manager_code, uint32_t prefix, uint32_t base_nnn,
                               int32_t unknown_nnn) {
  const kprt_code_entry table[] = {
      {prefix + 1, 1}, {prefix + 2, 5}, {prefix + 3, 6}, {prefix + 4, 7}, {prefix + 5, 9}};
  // The entry count is computed from the table, so a row can be added without touching this call.
  return internal_kprt_translate_code(manager_code, prefix + base_nnn, table,
                                      sizeof table / sizeof table[0], unknown_nnn);
}

int32_t internal_kprt_translate_code(uint32_t manager_code, uint32_t base,
                                     const kprt_code_entry* table, uint32_t entries,
                                     int32_t unknown_nnn) {
  // The table is searched before the range below, so an entry also wins for a code that lies in
  // that range. If a code is listed twice, the first row counts.
  for (uint32_t i = 0; i < entries; ++i) {
    if (table[i].manager_code == manager_code) return table[i].nnn;
  }
  // Codes 201 to 999 above the base keep their distance as NNN: base + 201 gives 201, while base +
  // 200 falls through to the unknown number. A base of 0 turns this range off.
  if (base != 0 && manager_code >= base + 201 && manager_code <= base + 999) {
    return static_cast<int32_t>(manager_code - base);
  }
  // The caller gets the same number for all unknown codes, so the trace is the place where the
  // real one can still be found.
  internal_kprt_trace_unexpected_code(manager_code);
  return unknown_nnn;
}

// ---- Ids -------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t event_first = 1101001;
constexpr uint32_t event_last = 1101044;
constexpr uint32_t command_first = 2201001;
// Upper end of the API numbering. The manager's numbering has its own end, mankprt_command_last,
// and each direction must test its input against the end of its own side.
constexpr uint32_t command_last_api = 2201065;

// Manager command ids whose API number differs, and the manager ids that have none.
struct command_pair {
  uint32_t manager;
  uint32_t api;
};
// Each manager id occurs once on the left and each API id once on the right, so the table can be
// searched in both directions. A new row has to keep this, or the way back would give a different
// id.
constexpr command_pair moved_commands[] = {
    {2201013, 2201022}, {2201014, 2201023}, {2201015, 2201024}, {2201016, 2201025},
    {2201017, 2201013}, {2201018, 2201014}, {2201019, 2201020}, {2201020, 2201015},
    {2201021, 2201016}, {2201022, 2201017}, {2201023, 2201018}, {2201024, 2201019},
    {2201025, 2201021}, {2201048, 2201054}, {2201049, 2201055}, {2201050, 2201056},
    {2201051, 2201057}, {2201052, 2201058}, {2201057, 2201059}, {2201058, 2201060},
    {2201059, 2201061}, {2201060, 2201062}, {2201061, 2201064}, {2201062, 2201065},
};

// Both ranges include their ends. The test concerns manager numbering: 2201054 has no API id here,
// although the API uses that same number for manager id 2201048.
bool manager_command_has_no_api_id(uint32_t id) {
  return (id >= 2201037 && id <= 2201040) || (id >= 2201053 && id <= 2201056);
}

}  // namespace

// Must remain the exact inverse of internal_kprt_event_id_to_api: a change to one of them needs
// the matching change in the other.
uint32_t internal_kprt_event_id_to_manager(int32_t api_id) {
  // A negative id becomes a very large unsigned number and is refused by the upper bound.
  const auto id = static_cast<uint32_t>(api_id);
  if (id < event_first || id > event_last || id == 1101039 || id == 1101040) return mankprt_event_none;
  // The manager has at 1101012 the event that the API has at 1101025, so the thirteen ids between
  // move up by one: 1101012 gives 1101013 and 1101024 gives 1101025.
  if (id >= 1101012 && id <= 1101024) return id + 1;
  if (id == 1101025) return 1101012;
  if (id == 1101041) return 1101042;
  // 1101039 is free on the API side but in use by the manager, and API id 1101042 leads there.
  if (id == 1101042) return 1101039;
  return id;
}

int32_t internal_kprt_event_id_to_api(uint32_t manager_id) {
  // The gaps differ from those of the other direction: here 1101040 and 1101041 have no
  // counterpart, there 1101039 and 1101040.
  if (manager_id < event_first || manager_id > event_last || manager_id == 1101040 ||
      manager_id == 1101041) {
    return KPRT_EVENT_NONE;
  }
  // Undoes the shift by one: 1101013 gives 1101012, and 1101025 gives 1101024.
  if (manager_id >= 1101013 && manager_id <= 1101025) return static_cast<int32_t>(manager_id - 1);
  if (manager_id == 1101012) return 1101025;
  if (manager_id == 1101042) return 1101041;
  if (manager_id == 1101039) return 1101042;
  return static_cast<int32_t>(manager_id);
}

int32_t internal_kprt_command_id_to_api(uint32_t manager_id) {
  if (manager_id < command_first || manager_id > mankprt_command_last ||
      manager_command_has_no_api_id(manager_id)) {
    return KPRT_COMMAND_NONE;
  }
  // The table comes before the fallback to the same number. Otherwise manager id 2201013 would go
  // out as 2201013, which is the API id of manager id 2201017, and not as 2201022.
  for (const command_pair& pair : moved_commands) {
    if (pair.manager == manager_id) return static_cast<int32_t>(pair.api);
  }
  return static_cast<int32_t>(manager_id);
}

uint32_t internal_kprt_command_id_to_manager(int32_t api_id) {
  const auto id = static_cast<uint32_t>(api_id);
  if (id < command_first || id > command_last_api) return mankprt_command_none;
  // Searched by the API column. This must come first, because an API id such as 2201054 is valid
  // although the manager id of that number has none.
  for (const command_pair& pair : moved_commands) {
    if (pair.api == id) return pair.manager;
  }
  // An API id that is no moved one names the manager id of the same number, when that one keeps it.
  if (id > mankprt_command_last || manager_command_has_no_api_id(id)) return mankprt_command_none;
  // A manager id that has moved cannot be reached under its old number: API id 2201048 gives none,
  // since manager id 2201048 is known to the API as 2201054.
  for (const command_pair& pair : moved_commands) {
    if (pair.manager == id) return mankprt_command_none;
  }
  return id;
}

// ---- Texts -------------------------------------------------------------------------------------------

namespace {

// Any encoding other than these two is handled as UTF-8 by the conversions below.
bool is_utf16(int32_t encoding) {
  return encoding == mankprt_encoding_utf16le || encoding == mankprt_encoding_utf16be;
}

// Describes the caller's memory without copying it, so the result is valid no longer than that
// memory. The const is cast away to fit the record's type; the buffer is meant as a source and
// must not be written through.
buffer_record buffer_of(const kprt_text_argument* text) {
  return buffer_record{text->size, const_cast<void*>(text->pointer)};
}

}  // namespace

// Converts through a temporary byte string and then copies into a pool block, so the result lives
// as long as the pool and not as long as the source text.
int32_t internal_kprt_text_argument_from_ustring(mankprt manager, kprt_text_argument* out,
                                                 ustring text, ctxlib_mempool pool) {
  if (out == nullptr) return 0;
  *out = {0, nullptr};
  // A handle that is no text is a failure, whereas an empty text is a success that leaves size 0
  // and a null pointer. Readers must therefore accept a null pointer.
  if (ustring_object_is(text) == 0) return 0;
  if (ustring_is_empty(text) != 0) return 1;
  const int32_t encoding = mankprt_controller_get_gui_string_encoding(manager);
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
  int32_t ok = 0;
  // The third argument of the UTF-16 conversion picks the byte order: 0 for little endian, 1 for
  // big endian.
  if (encoding == mankprt_encoding_utf16le) {
    ok = stringconv_mstring_utf16_from_ustring(bytes, text, 0, 1);
  } else if (encoding == mankprt_encoding_utf16be) {
    ok = stringconv_mstring_utf16_from_ustring(bytes, text, 1, 1);
  } else {
    ok = stringconv_mstring_utf8_from_ustring(bytes, text, 0);
  }
  // The -1 lets one test cover a failed conversion and a result without bytes. Both are errors
  // here, because empty texts have already returned above.
  const int32_t length = ok != 0 ? mstring_length(bytes) : -1;
  if (length > 0) {
    const auto size = static_cast<uint32_t>(length);
    void* block = ctxlib_mempool_allocate(pool, size);
    uint32_t copied = 0;
    const buffer_record target{size, block};
    // A copy that is shorter than size counts as a failure. out receives the block after a full
    // copy, so it never points at partly filled memory.
    if (block != nullptr && mstring_save_to_buffer(&target, bytes, &copied) != 0 && copied == size) {
      *out = {size, block};
    } else {
      // Given back with the same size that was allocated.
      if (block != nullptr) ctxlib_mempool_deallocate(pool, block, size);
      ok = 0;
    }
  } else {
    ok = 0;
  }
  mstring_object_destroy(bytes);
  return ok;
}

int32_t internal_kprt_nlist_from_text_argument(mankprt manager, uint32_t list,
                                               const kprt_text_argument* text) {
  if (text == nullptr) return 0;
  // Nothing to add is a success, and the list stays as it was.
  if (text->size == 0 || text->pointer == nullptr) return 1;
  // The converter reads straight from the caller's memory; unlike the ustring conversion below, no
  // temporary byte string is needed.
  const buffer_record buffer = buffer_of(text);
  if (is_utf16(mankprt_controller_get_gui_string_encoding(manager))) {
    return stringconv_nlist_from_buffer_utf16(list, &buffer);
  }
  return stringconv_nlist_from_buffer_utf8(list, &buffer);
}

int32_t internal_kprt_ustring_from_text_argument(mankprt manager, ustring out,
                                                 const kprt_text_argument* text) {
  if (text == nullptr || ustring_object_is(out) == 0) return 0;
  // An empty argument succeeds without touching out, so a caller that expects an empty result must
  // pass a text that is still empty.
  if (text->size == 0 || text->pointer == nullptr) return 1;
  const mstring_handle bytes = mstring_object_create();
  if (bytes == 0) return 0;
  const buffer_record buffer = buffer_of(text);
  int32_t ok = mstring_load_from_buffer(bytes, &buffer);
  // Decoding is skipped if loading failed, but the code still runs on to the wipe, since part of
  // the text may have been loaded.
  if (ok != 0) {
    ok = is_utf16(mankprt_controller_get_gui_string_encoding(manager))
             ? stringconv_ustring_from_mstring_utf16(out, bytes)
             : stringconv_ustring_from_mstring_utf8(out, bytes);
  }
  // The text may be a concealed entry value: its bytes are wiped before the block goes back.
  mstring_clear_secure(bytes);
  // Destroyed on the one path that all outcomes share, after the wipe, which needs the handle to
  // be alive.
  mstring_object_destroy(bytes);
  return ok;
}

// ---- Pictures ----------------------------------------------------------------------------------------

namespace {

using raw_conversion = int32_t (*)(const buffer_record*, bmp_handle);

// The raw conversion of a format in API numbering 3003003..3003010.
raw_conversion raw_conversion_of(int32_t api_format) {
  switch (api_format) {
    case KPRT_BITMAP_FORMAT_RGBA: return bmpconv_buffer_rgba_from_bmp;
    case KPRT_BITMAP_FORMAT_ABGR: return bmpconv_buffer_abgr_from_bmp;
    case KPRT_BITMAP_FORMAT_ARGB: return bmpconv_buffer_argb_from_bmp;
    case KPRT_BITMAP_FORMAT_BGRA: return bmpconv_buffer_bgra_from_bmp;
    case KPRT_BITMAP_FORMAT_RGBA_PREMULTIPLIED: return bmpconv_buffer_rgba_premultiplied_from_bmp;
    case KPRT_BITMAP_FORMAT_ABGR_PREMULTIPLIED: return bmpconv_buffer_abgr_premultiplied_from_bmp;
    case KPRT_BITMAP_FORMAT_ARGB_PREMULTIPLIED: return bmpconv_buffer_argb_premultiplied_from_bmp;
    case KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED: return bmpconv_buffer_bgra_premultiplied_from_bmp;
    // TIFF and PNG end here too, as they are no raw formats; the caller has to deal with them
    // before it asks.
    default: return nullptr;
  }
}

// Raw formats have the same numbers on both sides and pass unchanged, while TIFF and PNG are
// mapped. The answer 0 stands for a format that is neither.
int32_t api_bitmap_format(int32_t manager_format) {
  if (manager_format == mankprt_bitmap_tiff) return KPRT_BITMAP_FORMAT_TIFF;
  if (manager_format == mankprt_bitmap_png) return KPRT_BITMAP_FORMAT_PNG;
  if (manager_format >= mankprt_bitmap_raw_first && manager_format <= mankprt_bitmap_raw_last) {
    return manager_format;
  }
  return 0;
}

// The encoded file of the picture, copied from the stream into a pool block.
int32_t encoded_into_pool(kprt_bitmap_argument* out, bmp_handle bitmap, int32_t api_format,
                          ctxlib_mempool pool) {
  const mstream_handle stream = mstream_object_create();
  if (stream == 0) return 0;
  int32_t ok = 0;
  if (api_format == KPRT_BITMAP_FORMAT_TIFF) {
    // The TIFF route hands a pattern of white and black to its encoder; the PNG route passes none.
    const bmp_rgb_pattern checkerboard{2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};
    ok = maketiff_mstream_from_bmp_rgba(stream, bitmap, &checkerboard);
  } else {
    ok = makepng_mstream_from_bmp_rgba(stream, bitmap, nullptr, 0);
  }
  const int32_t size = ok != 0 ? mstream_get_size(stream) : 0;
  // The file is read back from its first byte, so the position is set to 0 before the read. An
  // encoder that succeeds without writing any bytes counts as a failure.
  if (size > 0 && mstream_set_position(stream, 0) != 0) {
    const auto bytes = static_cast<uint32_t>(size);
    void* block = ctxlib_mempool_allocate(pool, bytes);
    uint32_t read = 0;
    const buffer_record target{bytes, block};
    // The block must be filled completely before out refers to it; a short read gives the block
    // back and fails.
    if (block != nullptr && mstream_read_to_buffer(stream, &target, &read) != 0 && read == bytes) {
      out->size = read;
      out->pointer = block;
    } else {
      if (block != nullptr) ctxlib_mempool_deallocate(pool, block, bytes);
      ok = 0;
    }
  } else {
    ok = 0;
  }
  mstream_object_destroy(stream);
  return ok;
}

}  // namespace

int32_t internal_kprt_bitmap_argument_from_bmp(mankprt manager, kprt_bitmap_argument* out,
                                               bmp_handle bitmap, int32_t representation,
                                               ctxlib_mempool pool) {
  if (out == nullptr) return 0;
  bmp_size size{};
  uint32_t pixels = 0;
  // Asks for the dimensions and the pixel count alone and passes null for the other outputs. A
  // failing query ends the conversion here.
  if (bmp_rgba_get_data(bitmap, &size, &pixels, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
  out->size = 0;
  out->pointer = nullptr;
  // The manager keeps two format settings, one for representation pictures and one for the rest,
  // and the flag chooses between them.
  const int32_t api_format = api_bitmap_format(
      representation != 0 ? mankprt_controller_get_gui_representation_bitmap_format(manager)
                          : mankprt_controller_get_gui_bitmap_format(manager));
  // Starts as success: when the format is neither encoded nor raw, no block is made, and the
  // caller receives width and height with a null pointer.
  int32_t ok = 1;
  if (api_format == KPRT_BITMAP_FORMAT_TIFF || api_format == KPRT_BITMAP_FORMAT_PNG) {
    ok = encoded_into_pool(out, bitmap, api_format, pool);
  } else if (const raw_conversion convert = raw_conversion_of(api_format); convert != nullptr) {
    // Four bytes per pixel, multiplied in 64 bits because 32 bits could wrap: 1073741825 pixels
    // would come out as 4 bytes.
    const uint64_t bytes64 = static_cast<uint64_t>(pixels) * 4;
    const auto bytes = static_cast<uint32_t>(bytes64);
    // The limit keeps the size within a signed 32-bit number. 536870911 pixels need 2147483644
    // bytes and pass; one pixel more needs 2147483648 and gets no block, which ends as a failure
    // below.
    void* block = bytes64 <= 0x7ffffffe ? ctxlib_mempool_allocate(pool, bytes) : nullptr;
    const buffer_record target{bytes, block};
    if (block != nullptr && convert(&target, bitmap) != 0) {
      out->size = bytes;
      out->pointer = block;
    } else {
      if (block != nullptr) ctxlib_mempool_deallocate(pool, block, bytes);
      ok = 0;
    }
  }
  // Width and height are written after this test, so a failed conversion does not report
  // dimensions for a picture that is not there.
  if (ok == 0) return 0;
  out->width = size.width;
  out->height = size.height;
  return 1;
}
