// Byte strings: growable strings of bytes reached by an object handle, the raw form of texts
// before decoding and after encoding, file contents, digests, base64 and URL-encoded forms.
// Positions count from 1; position results are 0 for none and -1 for a bad handle or argument.
// A string holds at most 4194304 bytes; an operation that would exceed that fails and leaves the
// string unchanged, as does every other failed call unless said otherwise. Where a destination and
// a source are taken, both may be the same handle. One thread uses a string at a time.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

using mstring_handle = uint32_t;

constexpr int32_t mstring_max_length = 4194304;
constexpr uint32_t mstring_max_objects = 196608;
// The size that the log-form measure gives for a bad handle.
constexpr uint32_t mstring_bad_size = 0xFFFFFFFFu;

int32_t mstring_unit_takeoff();
// 0 when down; otherwise the unregistration's result (0 while strings are alive), down either way.
int32_t mstring_unit_landing();
int32_t mstring_unit_is_cruising();

// ---- Life cycle, capacity and comparison --------------------------------------------------------

mstring_handle mstring_object_create();
// Frees the bytes (without wiping) and the object.
int32_t mstring_object_destroy(mstring_handle string);
int32_t mstring_object_is(mstring_handle handle);
// Length 0, reserve 0, bytes freed.
int32_t mstring_clear(mstring_handle string);
// As mstring_clear, after overwriting the whole allocated array with zeros that optimisation cannot
// remove; for keys, digests and other secrets.
int32_t mstring_clear_secure(mstring_handle string);
// Length 0; the array shrinks to the reserve.
int32_t mstring_clear_keep_min_capacity(mstring_handle string);
// A reserve of n bytes (0..4194304), stored rounded up to a multiple of 128: the array never
// shrinks below it, so a string built within it is never moved.
int32_t mstring_set_min_capacity(mstring_handle string, uint32_t n);
// The stored reserve; -1 for a bad handle.
int32_t mstring_get_min_capacity(mstring_handle string);
// 1 when n >= 0 and length + n <= 4194304.
int32_t mstring_can_extend(mstring_handle string, int32_t n);
int32_t mstring_is_empty(mstring_handle string);
// Length; -1 for a bad handle.
int32_t mstring_length(mstring_handle string);
int32_t mstring_same_value(mstring_handle a, mstring_handle b);
int32_t mstring_full_copy(mstring_handle destination, mstring_handle source);
int32_t mstring_concat(mstring_handle destination, mstring_handle source);
// destination := count bytes of the source from position, clipped to its end. Position <= 0 fails;
// count <= 0, an empty source or a position past the end empties the destination and succeeds.
int32_t mstring_copy(mstring_handle destination, mstring_handle source, int32_t position,
                     int32_t count);
// Appends that slice; position <= 0 fails; nothing to append succeeds without change.
int32_t mstring_concat_copy(mstring_handle destination, mstring_handle source, int32_t position,
                            int32_t count);

// ---- Search and bytes ---------------------------------------------------------------------------

// Position of the first (last) occurrence of the needle; 0 when either is empty or there is none;
// 1 for the same handle twice.
int32_t mstring_pos(mstring_handle needle, mstring_handle haystack);
int32_t mstring_pos_last(mstring_handle needle, mstring_handle haystack);
// Replaces every occurrence of the pattern, left to right without overlap; bytes coming from the
// replacement are not searched again. No occurrence (or an empty string or pattern) succeeds
// without change; a result above the limit fails without change.
int32_t mstring_find_and_replace(mstring_handle string, mstring_handle pattern,
                                 mstring_handle replacement);
int32_t mstring_byte_find_and_replace(mstring_handle string, uint8_t old_byte, uint8_t new_byte);
// The byte at the position; 0 when out of range or for a bad handle.
int32_t mstring_byte(mstring_handle string, int32_t position);
int32_t mstring_byte_pos(uint8_t byte, mstring_handle string);
int32_t mstring_byte_pos_last(uint8_t byte, mstring_handle string);
// Occurrences of the byte; -1 for a bad handle.
int32_t mstring_byte_count(uint8_t byte, mstring_handle string);
// Occurrences within positions from..to, to clipped to the length; -1 for a bad handle, from <= 0
// or to <= 0; 0 for an empty string or from beyond the clipped end.
int32_t mstring_byte_count_range(uint8_t byte, mstring_handle string, int32_t from, int32_t to);
int32_t mstring_byte_extend(mstring_handle string, uint8_t byte);
int32_t mstring_multi_byte_extend2(mstring_handle string, uint8_t b1, uint8_t b2);
int32_t mstring_multi_byte_extend3(mstring_handle string, uint8_t b1, uint8_t b2, uint8_t b3);
// 1 when every byte is below 0x80 (the empty string included).
int32_t mstring_is_ascii(mstring_handle string);
// 1 when the length is even and every byte is 0-9, A-F or a-f (the empty string included).
int32_t mstring_is_hex_str(mstring_handle string);

// ---- Buffers (size in bytes) and zero-terminated texts ------------------------------------------
// The save functions take the buffer first. A null buffer record fails. The buffer may lie anywhere,
// in the string's own array too (that of mstring_get_bytes): the bytes written are those that a
// separate buffer would get.

// Replaces the content; a null pointer or size 0 empties the string.
int32_t mstring_load_from_buffer(mstring_handle string, const buffer_record* buffer);
// Appends; a null pointer or size 0 succeeds without change. Both take bytes from anywhere, the
// string's own array (those of mstring_get_bytes) included: the result is the same as from a copy.
int32_t mstring_concat_buffer(mstring_handle string, const buffer_record* buffer);
// Copies all bytes when the buffer holds at least the length and writes the count; fails for a
// null pointer, a null count or a buffer too small. An empty string writes 0, also into a buffer of
// size 0.
int32_t mstring_save_to_buffer(const buffer_record* buffer, mstring_handle string, uint32_t* count);
// The string's bytes where they lie, for reading only, and their count (a null pointer when empty):
// valid until the string changes or is destroyed. Both pointers are required.
int32_t mstring_get_bytes(mstring_handle string, const uint8_t** bytes, int32_t* length);
// Copies min(size, length - offset) bytes from the 0-based offset and writes that count (0, and
// success, for size 0, an empty string or an offset at or past the end).
int32_t mstring_save_to_buffer_part(const buffer_record* buffer, mstring_handle string,
                                    uint32_t offset, int32_t* count);
// Replaces (append 0) or extends the content with the text's bytes; every byte must be below 0x80.
int32_t mstring_from_string(mstring_handle string, const char* text, int32_t append);

// ---- Encodings and log forms --------------------------------------------------------------------

// destination := base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the source. When the
// heap refuses an allocation, the call fails and empties the destination, unless the destination is
// the source: that string keeps its bytes. The same holds for the decoding below. An encoding past
// the length limit fails without change, as the opening rule says, and so does the URL encoding
// below when the heap refuses.
int32_t mstring_base64_from_mstring(mstring_handle destination, mstring_handle source);
// destination := the bytes of the base64 text in the source. Strict: length a multiple of 4, "="
// only at the end of the last group, unused bits zero, no white space. A refused text leaves the
// destination empty.
int32_t mstring_from_mstring_base64(mstring_handle destination, mstring_handle source);
// destination := the source with 0-9, A-Z, a-z, "-", ".", "_", "~" kept, space as "+", and every
// other byte as "%" and two upper-case hexadecimal digits.
int32_t mstring_url_encoded_from_mstring(mstring_handle destination, mstring_handle source);
// Size of the log form: text form (text non-zero) 1 per TAB, LF or 0x20..0x7E and 6 per other byte
// ('0xHH' between apostrophes); hexadecimal form 2 per byte. mstring_bad_size for a bad handle.
uint32_t mstring_ascii_log_buffer_size(mstring_handle string, int32_t text);
// Writes the log form cut at the buffer's size (no terminating zero) and the count written; the
// buffer may lie anywhere, as for mstring_save_to_buffer.
int32_t mstring_ascii_log_save_to_buffer(const buffer_record* buffer, mstring_handle string,
                                         int32_t text, int32_t* written);
