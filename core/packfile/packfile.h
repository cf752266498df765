// The font pack: every font that text layout may use lies in one file, "ksdl-fonts.dat" in the
// resource folder, each entry the 8 bytes "KSDLFONT" and one font file, indexed by a built-in table
// of 91 rows. A named font opens as a read-only stream over its stretch of the pack, through the
// five calls of a buffered file layer, so that FreeType reads its faces from the pack. The
// integrity check compares the pack's size, and once per resource folder its SHA-1, with the
// figures the library was built with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "callfile/callfile.h"

// One row of the index: the pack name (at most 63 bytes, zero-padded), the offset of its entry's
// magic in the pack and the byte length of the font file behind the magic.
struct packfile_index_row {
  char name[64];
  int32_t offset;
  int32_t length;
};

constexpr uint32_t packfile_row_count = 91;
constexpr uint32_t packfile_magic_size = 8;

// An open font: a window on the pack, with its own file handle and position.
struct packfile_stream;

// What the integrity check found.
enum packfile_check_result : int32_t {
  packfile_check_valid = 1,
  packfile_check_no_resource_folder = 2,
  packfile_check_cannot_open = 3,
  packfile_check_mismatch = 4,
  packfile_check_no_size = 11,
  packfile_check_no_memory = 12,
  packfile_check_digest_start_failed = 13,
  packfile_check_read_failed = 14,
  packfile_check_digest_step_failed = 15,
  packfile_check_digest_stop_failed = 16,
};

// Takeoff (only when down) empties the folder caches; landing (only when up) frees them.
int32_t packfile_unit_takeoff();
int32_t packfile_unit_landing();
int32_t packfile_unit_is_cruising();

// A new stream on the first index row named exactly `name`, positioned at the font's first byte;
// null for a null or unknown name, a row outside the pack's 2^31 - 1 bytes, a pack that cannot be
// opened or whose entry does not begin with the magic. The mode is ignored.
packfile_stream* packfile_fopen(const char* name, const char* mode);
// 0 after closing the pack file, destroying its path object and freeing the stream; -1 for null, or
// when the file cannot be closed (the stream then stays open).
int32_t packfile_fclose(packfile_stream* stream);
// Moves within the font file: whence 0 from its start, 1 from the position, 2 from its end. 0, or
// -1 (position unchanged) for a position below 0 or past 2^31 - 1 in the pack. A position past
// the font's end is accepted; reads there deliver nothing.
int32_t packfile_fseek(packfile_stream* stream, int32_t offset, int32_t whence);
// The position within the font file, or -1 for null.
int32_t packfile_ftell(packfile_stream* stream);
// Reads whole elements up to the font's end and gives how many; 0 for a null argument, a size or
// count of 0, a byte count above 32 bits, nothing left, or a failed read.
size_t packfile_fread(void* buffer, size_t size, size_t count, packfile_stream* stream);

// Checks the pack in the resource folder and writes a packfile_check_result; 1 only when valid. The
// digest is computed once per resource folder: a folder whose pack was found valid is checked by
// its size alone afterwards. A null result gives 0 and checks nothing.
int32_t packfile_check_font_file_integrity(int32_t* result);

// A new read-only path object (callfile) on the resource folder (root folder slot 0), or null. Sets
// *changed to 1 when the folder differs from the one last seen, and leaves it alone otherwise.
callfile_path packfile_get_resource_folder(int32_t* changed);

// ---- Test seam -----------------------------------------------------------------------------------
// Puts another index, size and digest in place of the built-in ones (rows stays the caller's and
// must outlive its use); null rows restore the built-in figures. Also forgets the verified folder.
void packfile_set_pack_figures(const packfile_index_row* rows, uint32_t row_count, uint32_t size,
                               const uint8_t* digest);
// The built-in figures, for the tests that check the built pack.
const packfile_index_row* packfile_built_rows();
uint32_t packfile_built_pack_size();
const uint8_t* packfile_built_pack_digest();
