// Byte streams: growable byte buffers with one read and write position, reached by an object
// handle: image files before decoding and after encoding, compressed data, whole files, HTTP
// messages as they arrive. The position counts from 0 and always lies within 0..size; a stream
// holds at most 16777216 bytes. A failed call leaves the stream unchanged. One thread uses a stream
// at a time.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "platform/platform-types.h"

using mstream_handle = uint32_t;

constexpr uint32_t mstream_max_size = 16777216;
constexpr uint32_t mstream_max_objects = 32768;
// The position that mstream_get_position gives for a bad handle.
constexpr uint32_t mstream_bad_position = 0xFFFFFFFFu;

int32_t mstream_unit_takeoff();
// 0 when down; otherwise the unregistration's result (0 while streams are alive), down either way.
int32_t mstream_unit_landing();
int32_t mstream_unit_is_cruising();

mstream_handle mstream_object_create();
int32_t mstream_object_destroy(mstream_handle stream);
int32_t mstream_object_is(mstream_handle handle);
// Frees the bytes; position and size 0.
int32_t mstream_clear(mstream_handle stream);

// Size; -1 for a bad handle.
int32_t mstream_get_size(mstream_handle stream);
// Resizes to n bytes (0..16777216); bytes added are not initialised; a position beyond n moves back
// to n.
int32_t mstream_set_size(mstream_handle stream, uint32_t n);
// 1 when size + n <= 16777216.
int32_t mstream_can_extend(mstream_handle stream, uint32_t n);
// Position; mstream_bad_position for a bad handle.
uint32_t mstream_get_position(mstream_handle stream);
// Position := min(p, size).
int32_t mstream_set_position(mstream_handle stream, uint32_t p);
// Size - position; -1 for a bad handle.
int32_t mstream_get_remaining_size(mstream_handle stream);
// Moves the position by offset; fails without change when it would leave 0..size.
int32_t mstream_seek_from_current(mstream_handle stream, int32_t offset);

// Copies min(buffer size, size - position) bytes from the position, advances it and writes the
// count (0 at the end). Fails for a null record, pointer or count.
int32_t mstream_read_to_buffer(mstream_handle stream, const buffer_record* buffer, uint32_t* count);
// Writes the buffer's bytes at the position, overwriting and growing the size where the write
// passes the end; the position moves past them. A null pointer or size 0 succeeds without change;
// position + size above 16777216 fails.
int32_t mstream_write_from_buffer(mstream_handle stream, const buffer_record* buffer);
int32_t mstream_extend_byte(mstream_handle stream, uint8_t byte);
// Writes the unread part of the source at the destination's position, then moves the source's
// position to its end. The same stream on both sides fails.
int32_t mstream_extend(mstream_handle destination, mstream_handle source);
// Writes the source's bytes [offset, offset + count) at the destination's position, like
// mstream_write_from_buffer, in one copy; the source's position does not move. Fails without change
// when the range passes the source's size; the same stream on both sides fails. Count 0 succeeds
// without change.
int32_t mstream_extend_range(mstream_handle destination, mstream_handle source, uint32_t offset,
                             uint32_t count);
// Reads the bytes [offset, offset + count) in place: calls the visitor once with a pointer to them
// (null for count 0) and the context, and gives its result. The pointer is valid during the call only,
// and the visitor must not change this stream. 0 without a call for a bad handle, a null visitor or a
// range that passes the size.
using mstream_range_visitor = int32_t (*)(const uint8_t* bytes, uint32_t count, void* context);
int32_t mstream_visit_range(mstream_handle stream, uint32_t offset, uint32_t count,
                            mstream_range_visitor visitor, void* context);
// Writes the bytes [offset, offset + count) in place: calls the filler once with a pointer to them
// (null for count 0) and the context, and gives its result; what the filler wrote stays whatever it
// gives. Size and position do not change. The pointer is valid during the call only, and the filler
// must not use this stream otherwise. 0 without a call for a bad handle, a null filler or a range that
// passes the size.
using mstream_range_filler = int32_t (*)(uint8_t* bytes, uint32_t count, void* context);
int32_t mstream_fill_range(mstream_handle stream, uint32_t offset, uint32_t count,
                           mstream_range_filler filler, void* context);
// destination := all of the source's bytes; afterwards both stand at their end. The same stream on
// both sides succeeds without change: its position stays where it was.
int32_t mstream_full_copy(mstream_handle destination, mstream_handle source);
// 1 when both hold the same bytes; positions are ignored.
int32_t mstream_same_value(mstream_handle a, mstream_handle b);

// The byte string first: replaces (append 0) or extends it with the stream's whole content; the
// byte string's limit applies and the stream is unchanged.
int32_t mstream_save_to_mstring(mstring_handle string, int32_t append, mstream_handle stream);
// The stream first: replaces its content with the byte string's bytes (append 0) or appends them
// after its last byte; the position then equals the size. An empty byte string empties the stream
// (replace) or changes nothing (append).
int32_t mstream_load_from_mstring(mstream_handle stream, int32_t append, mstring_handle string);

// 0-based offset of the first occurrence of the pattern, searched from offset 0 whatever the
// position; -1 when there is none; -2 for a pattern of size 0, a null pointer or a bad handle.
int32_t mstream_buffer_pos(mstream_handle stream, const buffer_record* pattern);
// The same searched from the offset start, counted from start; -1 when start > size or fewer than
// the pattern's size bytes follow start.
int32_t mstream_buffer_pos_from(mstream_handle stream, const buffer_record* pattern,
                                uint32_t start);
