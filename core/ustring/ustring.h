// The text type of the runtime library: a string of Unicode code points, one 32-bit value per
// character, reached by an object handle of the class "ustring". Positions count from 1. A string
// holds only characters of the valid set (see ustring_is_unicode_char) and at most 1048576 code
// points. Every operation that brings in a new character tests it (except
// ustring_char_find_and_replace); operations that copy from other strings trust them.
//
// Results: 1 success, 0 failure; positions 1-based with 0 for none and -1 for a bad handle or
// argument; counts -1 for a bad handle. A failed call leaves its target as it was. Where a function
// takes a destination and a source, the destination comes first and may be the same handle.
// No locks of its own: one string is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"
#include "rootclass/rootclass.h"

using ustring = uint32_t;

constexpr int32_t ustring_max_length = 1048576;
constexpr uint32_t ustring_max_objects = 524288;
// The size that the log-form measure gives for a bad handle.
constexpr uint32_t ustring_bad_size = 4294967295u;

int32_t ustring_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while strings are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t ustring_unit_landing();
int32_t ustring_unit_is_cruising();

// ---- Life cycle and capacity --------------------------------------------------------------------

// A new empty string, or 0.
ustring ustring_object_create();
int32_t ustring_object_destroy(ustring s);
int32_t ustring_object_is(ustring handle);
// count new empty strings into strings at the cost of one registry lock: 1, or 0 with none made
// (every handle then 0).
int32_t ustring_object_create_many(ustring* strings, uint32_t count);
// Destroys every live string that strings names, at the cost of one registry lock; other handles
// (0 among them) are skipped. The number destroyed.
int32_t ustring_object_destroy_many(const ustring* strings, uint32_t count);
// A hint for a caller about to write a string: the string's record starts coming into the
// processor's cache, so that the writes of several strings wait for memory together instead of one
// after the other. Nothing changes; a bad handle is ignored. Inline (defined below, over the
// registry state), as is the form for a batch of strings (ustring_prefetch_batch).
inline void ustring_prefetch_for_writing(ustring s);
// Length 0, minimum capacity 0, characters freed.
int32_t ustring_clear(ustring s);
// As ustring_clear, after overwriting the whole allocated array with zeros that optimisation cannot
// remove; for passwords and other secrets.
int32_t ustring_clear_secure(ustring s);
// Length 0; the array is kept at the minimum capacity.
int32_t ustring_clear_keep_min_capacity(ustring s);
// A reserve of n code points (0 to 1048576), stored rounded up to a multiple of 32; the array is
// resized at once to the larger of it and the length rounded up to 32. Failure keeps the old one.
int32_t ustring_set_min_capacity(ustring s, uint32_t n);
// The stored (rounded) reserve, or -1.
int32_t ustring_get_min_capacity(ustring s);
// 1 when n >= 0 and n more code points would fit.
int32_t ustring_can_extend(ustring s, int32_t n);
// 1 for a live empty string; 0 otherwise, also for a bad handle.
int32_t ustring_is_empty(ustring s);
int32_t ustring_length(ustring s);

// ---- Copy, compare and concatenate --------------------------------------------------------------

int32_t ustring_full_copy(ustring destination, ustring source);
// Appends the source; the same handle twice doubles the string.
int32_t ustring_concat(ustring destination, ustring source);
// destination := count code points of the source from the position (>= 1), clipped to its end. A
// count <= 0, an empty source or a position past its end empties the destination and succeeds.
int32_t ustring_copy(ustring destination, ustring source, int32_t position, int32_t count);
// Appends that slice; a count <= 0, an empty source or a position past its end changes nothing.
int32_t ustring_concat_copy(ustring destination, ustring source, int32_t position, int32_t count);
int32_t ustring_same_value(ustring a, ustring b);
// The same with A-Z equal to a-z; no other case folding.
int32_t ustring_same_value_lcase(ustring a, ustring b);
// destination := source with A-Z mapped to a-z (lcase) or a-z to A-Z (ucase); nothing else changes.
int32_t ustring_lcase(ustring destination, ustring source);
int32_t ustring_ucase(ustring destination, ustring source);

// ---- Search and replace (code-point searches: value first; position searches: needle first) ----

// First (last) occurrence of the needle; 0 when either is empty or there is none.
int32_t ustring_pos(ustring needle, ustring haystack);
int32_t ustring_pos_last(ustring needle, ustring haystack);
// Replaces every occurrence of the pattern, left to right and without overlap; text coming from the
// replacement is not searched again. 1 and no change when s or the pattern is empty or the pattern
// does not occur; 0 and no change when the result would exceed the limit.
int32_t ustring_find_and_replace(ustring s, ustring pattern, ustring replacement);
// Replaces every code point equal to old_char; new_char is stored without a validity test.
int32_t ustring_char_find_and_replace(ustring s, uint32_t old_char, uint32_t new_char);
// The code point at the position, or 0 for a bad handle or a position outside 1..length.
uint32_t ustring_char(ustring s, int32_t position);
int32_t ustring_char_pos(uint32_t code_point, ustring s);
int32_t ustring_char_pos_last(uint32_t code_point, ustring s);
int32_t ustring_char_count(uint32_t code_point, ustring s);
int32_t ustring_private_char_count(ustring s);
// 1 when every code point is below 128; otherwise writes the 0-based index of the first one that is
// not (when index is not null) and returns 0. 0 for a bad handle.
int32_t ustring_is_ascii(ustring s, int32_t* index);

// ---- Characters and buffers ---------------------------------------------------------------------

int32_t ustring_char_extend(ustring s, uint32_t c);
// Appends two (three) characters, all tested before anything is appended.
int32_t ustring_multi_char_extend2(ustring s, uint32_t c1, uint32_t c2);
int32_t ustring_multi_char_extend3(ustring s, uint32_t c1, uint32_t c2, uint32_t c3);
// Replaces the content (append 0) or appends the buffer's code points (size counts code points).
// Fails for a null pointer, a size of 0, a result above the limit or any invalid code point.
// This function and the two after it take code points from anywhere, the string's own array
// (those of ustring_get_characters) included: the result is the same as from a copy of them.
int32_t ustring_load_from_buffer(ustring s, const buffer_record* buffer, int32_t append);
// As ustring_load_from_buffer with append 0, for code points the caller has already found valid
// (each one passes ustring_is_unicode_char), such as those a parser read out of another string:
// they are not tested again. Fails for a null pointer, a count below 1 or above the limit.
int32_t ustring_load_tested(ustring s, const uint32_t* characters, int32_t count);
// ustring_load_tested (count 1 and more) or ustring_clear_keep_min_capacity (count 0) with the same
// string afterwards, for a string that is written again and again (those of reused tree nodes):
// where the new content leaves most of the array unused, the array shrinks before anything is
// written, so that a shrink the heap refuses fails the call and leaves the string as it was instead
// of going unreported (code points of the string's own array that the shrink would cut off are
// copied into a new array of the smaller size instead, with the same outcome when it is refused).
// Fails for a bad handle, a null pointer with a count above 0, a count below 0 or above the limit.
int32_t ustring_overwrite_tested(ustring s, const uint32_t* characters, int32_t count);
// Copies all code points into the buffer (size counts code points) and writes their count; fails
// for a null pointer, a null count, a size of 0 or a size below the length. The buffer may lie
// anywhere, in the string's own array too: the code points written are those of the string.
int32_t ustring_save_to_buffer(ustring s, buffer_record* buffer, uint32_t* count);
// The string's code points where they lie, for reading only, and their count (a null pointer when
// empty): valid until the string changes or is destroyed. Both pointers are required.
int32_t ustring_get_characters(ustring s, const uint32_t** characters, int32_t* length);
// The first fields of a string's record, which ustring_read_characters reads in place.
struct ustring_record_head {
  int32_t length;        // code points in use
  int32_t capacity;      // code points allocated
  int32_t min_capacity;  // caller's reserve
  uint32_t* characters;  // null when capacity is 0
};
// The string class's registry state, as the unit's takeoff sets it up.
extern const rootclass_unit_class& ustring_class_state;
// As ustring_get_characters with both pointers given, inline, without a call into the unit: for
// the walks that read the code points of many short strings in place.
inline int32_t ustring_read_characters(ustring s, const uint32_t** characters, int32_t* length) {
  const auto* head =
      static_cast<const ustring_record_head*>(rootclass_unit_class_find(ustring_class_state, s));
  if (head == nullptr) return 0;
  *characters = head->length > 0 ? head->characters : nullptr;
  *length = head->length;
  return 1;
}
// The registry state that ustring_prefetch_in_batch reads, taken once for the strings of a batch
// (those of one tree node): the look-up of each string then reads its slot word alone.
struct ustring_prefetch_batch {
  uint32_t id;             // the class part of a handle of a string
  uint32_t fresh;          // slots from here on have never been used (0 while the unit is down)
  uintptr_t* slots;        // the class's slot words
};
inline ustring_prefetch_batch ustring_prefetch_begin() {
  const rootclass_unit_class& unit = ustring_class_state;
  if (unit.up == 0) return {0, 0, nullptr};
  // The mark only grows while the unit is up: the slots below this reading stay readable.
  return {unit.id, unit.fresh_mark->load(std::memory_order_acquire), unit.slots};
}
// ustring_prefetch_for_writing within a batch.
inline void ustring_prefetch_in_batch(const ustring_prefetch_batch& batch, ustring s) {
  const uint32_t slot = (s & rootclass_slot_mask) - 1;
  if ((s & ~rootclass_slot_mask) != batch.id || slot >= batch.fresh) return;
  // Only a hint: the record is fetched, never read, so the word needs no ordering of its own.
  const uintptr_t word =
      std::atomic_ref<uintptr_t>(batch.slots[slot]).load(std::memory_order_relaxed);
  if (!rootclass_is_live_word(word)) return;
  // The length and array pointer, and the start of the local array that short content goes into.
  __builtin_prefetch(reinterpret_cast<const char*>(word), 1);
  __builtin_prefetch(reinterpret_cast<const char*>(word) + 64, 1);
}
inline void ustring_prefetch_for_writing(ustring s) {
  ustring_prefetch_in_batch(ustring_prefetch_begin(), s);
}
// For a decoder that writes straight into the string's storage. ustring_begin_writing empties the
// string, makes room for capacity code points (0 to the limit) and gives the array to write them
// into (null, with the string as it was, when the room cannot be made). ustring_end_writing then takes
// the first length of them (length at most that capacity) once it has tested every one: any that
// is not valid, or a bad length, leaves the string empty and fails. Nothing else may use the string
// in between.
uint32_t* ustring_begin_writing(ustring s, int32_t capacity);
int32_t ustring_end_writing(ustring s, int32_t length);
// As ustring_end_writing, for a decoder that has found every code point it wrote valid (each one
// passes ustring_is_unicode_char): they are not tested again. A bad length leaves the string empty
// and fails.
int32_t ustring_end_writing_tested(ustring s, int32_t length);

// Valid set: U+0009, U+000A, U+000D, U+0020..U+D7FF, U+E000..U+FDCF, U+FDF0..U+FFFD,
// U+10000..U+10FFFD, less the code points whose low 16 bits are FFFE or FFFF.
int32_t ustring_is_unicode_char(uint32_t c);
// U+E000..U+F8FF, U+F0000..U+FFFFD, U+100000..U+10FFFD.
int32_t ustring_is_private_char(uint32_t c);
int32_t ustring_is_line_feed_char(uint32_t c);
int32_t ustring_is_decimal_char(uint32_t c);
int32_t ustring_is_hexadecimal_char(uint32_t c);
int32_t ustring_is_alpha_char(uint32_t c);
// 0-9 (0-15) for a digit, 0 for anything else.
int32_t ustring_decimal_char_to_int(uint32_t c);
int32_t ustring_hexadecimal_char_to_int(uint32_t c);
// The digit for 0..9 (0..15, upper-case letters); "0" for anything else.
uint32_t ustring_int_to_decimal_char(uint32_t value);
uint32_t ustring_int_to_hexadecimal_char(uint32_t value);

// ---- Zero-terminated texts and numbers ----------------------------------------------------------
// Bytes of a zero-terminated text count one code point each and must be TAB, LF, CR or 0x20..0x7F.

// Replaces (append 0) or appends the text; an empty text empties the string (replace) or changes
// nothing (append). A text that lies in the string's own array is read from a copy of it, which
// the heap may refuse: the call then fails.
int32_t ustring_from_string(ustring s, const char* text, int32_t append);
// 1 when the string equals the text exactly (lcase: with A-Z equal to a-z on both sides).
int32_t ustring_same_string(ustring s, const char* text);
int32_t ustring_same_string_lcase(ustring s, const char* text);
// Position of the text in the string; 0 when either is empty or there is none; -1 for a bad handle,
// a null text or a byte outside the allowed set.
int32_t ustring_pos_string(const char* needle, ustring s);
// Replaces or appends the decimal form: "-" before negative values, no leading zeros.
int32_t ustring_from_int32(ustring s, int32_t value, int32_t append);
int32_t ustring_from_uint32(ustring s, uint32_t value, int32_t append);
// Parses decimal digits only (leading zeros allowed, no sign, no spaces) up to 4294967295; the
// empty string gives 0. Writes nothing on failure.
int32_t ustring_to_uint32(ustring s, uint32_t* out);

// ---- Filters, truncation, wildcard matching and log form ----------------------------------------
// The four filters accept the same handle as destination and source. An empty source empties the
// destination and succeeds; with a non-empty source the destination's minimum capacity ends at 0.

// destination := source without U+000D and U+000A.
int32_t ustring_remove_eol(ustring destination, ustring source);
// destination := source without private-use code points.
int32_t ustring_remove_private_chars(ustring destination, ustring source);
// destination := source without leading and trailing U+0020 (other white space stays).
int32_t ustring_trim_spaces(ustring destination, ustring source);
// destination := source with every run of U+0020 replaced by one U+0020 (also at both ends).
int32_t ustring_collapse_spaces(ustring destination, ustring source);
// Cuts the string to length code points; with ellipsis non-zero three full stops follow the kept
// code points. A length >= the current one changes nothing.
int32_t ustring_trunc(ustring s, int32_t length, int32_t ellipsis);
// 1 when the whole text matches the expression: "?" stands for any one code point, "*" for any run
// (also none), every other code point for itself. An empty expression or text matches nothing.
int32_t ustring_shell_expression_match(ustring expression, ustring text);
// The same with A-Z equal to a-z on both sides.
int32_t ustring_shell_expression_match_lc(ustring expression, ustring text);
// Bytes of the log form: TAB, LF and U+0020..U+007E as themselves, every other code point as
// 'U+XX', 'U+XXXX' or 'U+XXXXXX' between apostrophes (8 digits for a value above U+FFFFFF, which
// only ustring_char_find_and_replace can store). 0 for an empty string, ustring_bad_size for a bad
// handle.
uint32_t ustring_ascii_log_buffer_size(ustring s);
// Writes the first min(size, form length) bytes of the log form (no terminating zero) and their
// count; fails for a null pointer, a size of 0, a null count or a bad handle. The buffer may lie
// anywhere; where it overlaps the string's code points, the form is made from a copy of them, which
// the heap may refuse: the call then fails with nothing written.
int32_t ustring_ascii_log_save_to_buffer(buffer_record* buffer, ustring s, int32_t* written);
