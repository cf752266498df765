// Conversions between texts (Unicode strings) and bytes (byte strings, byte streams, raw buffers),
// and between texts and code-point lists: the library's only UTF-8 and UTF-16 encoders and
// decoders, the ASCII conversions, base64 text decoding and the base-36 writing of code points.
// The unit registers no class and holds no state but its cruising flag.
//
// Decoding rules:
// - UTF-8: 1 to 4 bytes (first bytes 00-7F, C0-DF, E0-EF, F0-F7), every following byte 80-BF, no
//   overlong form; values from 3 and 4 bytes are not limited further (surrogates and values up to
//   0x1FFFFF decode), but the decoders into Unicode strings refuse whatever is no valid character.
// - UTF-16: little-endian unless a byte order mark says otherwise; a lone low surrogate unit decodes
//   as its own value, a high surrogate unit needs a low one after it, a single last byte does not
//   decode.
// - Byte order marks count only at offset 0: EF BB BF is skipped there (elsewhere it is U+FEFF);
//   FF FE is skipped, FE FF is skipped and switches the rest to big-endian.
// - Protected decoding writes each byte that cannot be taken as a character as "%" and two
//   upper-case hexadecimal digits (UTF-16: the two bytes of the unit; a single last byte alone).
//
// Results: 1 success, 0 failure; a bad handle fails. Every function works on the objects it is
// given only, which belong to the calling thread.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/platform-types.h"
#include "ustring/ustring.h"

int32_t stringconv_unit_takeoff();
// The former cruising flag; the unit is down afterwards.
int32_t stringconv_unit_landing();
int32_t stringconv_unit_is_cruising();

// ---- Unicode string to bytes --------------------------------------------------------------------
// On a failure (a code point the encoding cannot take, more than the byte string's 4194304 bytes
// reserved at 4 bytes per code point) the byte string is emptied.

// string := the code points as bytes; every one must be below 128. An empty text empties it.
int32_t stringconv_mstring_ascii_from_ustring(mstring_handle string, ustring text);
// string := the UTF-8 of the text, after EF BB BF when bom is non-zero.
int32_t stringconv_mstring_utf8_from_ustring(mstring_handle string, ustring text, int32_t bom);
// string := the UTF-16 of the text in the chosen order, after the mark (FE FF or FF FE) when bom is
// non-zero; code points above U+FFFF as surrogate pairs.
int32_t stringconv_mstring_utf16_from_ustring(mstring_handle string, ustring text,
                                              int32_t big_endian, int32_t bom);
// The stream's content is replaced by those bytes and its position ends at its size; on failure
// the stream is unchanged.
int32_t stringconv_mstream_utf8_from_ustring(mstream_handle stream, ustring text, int32_t bom);
int32_t stringconv_mstream_utf16_from_ustring(mstream_handle stream, ustring text,
                                              int32_t big_endian, int32_t bom);

// ---- Bytes to Unicode string --------------------------------------------------------------------
// An empty byte string succeeds and leaves the text as it was (the ASCII decoder empties it).
// Inputs that could not fit (more than 1048576 bytes of UTF-8, 2097153 of UTF-16) fail at once and
// leave the text unchanged; any other failure (a byte that does not decode in the strict decoders,
// a result above 1048576 code points) empties the text.

// text := the bytes as code points; each must be below 0x80 and a valid character (TAB, LF, CR or
// 0x20..0x7F).
int32_t stringconv_ustring_from_mstring_ascii(ustring text, mstring_handle string);
int32_t stringconv_ustring_from_mstring_utf8(ustring text, mstring_handle string);
int32_t stringconv_ustring_from_mstring_utf8_protected(ustring text, mstring_handle string);
int32_t stringconv_ustring_from_mstring_utf16(ustring text, mstring_handle string);
int32_t stringconv_ustring_from_mstring_utf16_protected(ustring text, mstring_handle string);

// ---- Code-point lists ---------------------------------------------------------------------------
// These append; on a failure the target keeps what was appended before the fault.

// Appends the values decoded from the bytes (a mark at offset 0 skipped), with no validity test;
// the list must be empty and the buffer not (null pointer or size 0). Stops with 0 at the first
// bytes that do not decode or when the list is full.
int32_t stringconv_nlist_from_buffer_utf8(uint32_t list, const buffer_record* buffer);
int32_t stringconv_nlist_from_buffer_utf16(uint32_t list, const buffer_record* buffer);
// Appends every item of the list to the text, which must be empty; an item that is no valid
// character fails.
int32_t stringconv_ustring_from_nlist(ustring text, uint32_t list);
// Appends every code point of the text to the list, which must be empty; a list holds 65536 at most.
int32_t stringconv_nlist_from_ustring(uint32_t list, ustring text);
// string := four base-36 digits ("0"-"9", "a"-"z", most significant first) per item; an item that
// is negative or above 0x10FFFF fails and leaves the string unchanged. An empty list empties it.
int32_t stringconv_mstring_base36_from_codepoints(mstring_handle string, uint32_t list);

// ---- Base64 text in a Unicode string (RFC 4648 alphabet, "=" only to end the last group) --------

// Decodes into the string, which must be empty; an empty text succeeds. On failure the string is
// emptied.
int32_t stringconv_mstring_from_ustring_base64(mstring_handle string, ustring text);
// Appends the decoded bytes after the stream's last byte; the position ends at the size. An empty
// text succeeds without change; on failure the stream is unchanged.
int32_t stringconv_mstream_from_ustring_base64(mstream_handle stream, ustring text);
