// Fuzz target of the font pack and the FreeType binding: each input becomes a pack of one entry,
// "KSDLFONT" and the font bytes, followed by bytes that belong to no entry, in a resource folder of
// its own. The face is opened by its pack name through FreeType's I/O switch over the pack's
// streams, sized, and some glyphs are loaded (and rendered) from it. The first byte holds the
// options: bits 0-1 the face index, bit 2 hinting, bit 3 rendering, bits 4-7 the pixel size.
// A bad font must end in a FreeType error; every read must stay inside the entry and deliver its
// bytes; every stream must be closed and every heap block given back with the face.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/temporary_folder.h"
#include "units/units.h"

namespace {

constexpr char entry_name[] = "fuzz-entry";
constexpr char pack_name[] = "ksdl-fonts.dat";
// Bytes behind the entry that no read may deliver.
constexpr char trailer[] = "KSDLFONT-these-bytes-belong-to-no-entry";
constexpr uint32_t trailer_size = sizeof(trailer) - 1;
constexpr uint32_t most_glyphs = 24;

// The font bytes of the input being run, which every read is compared with.
const uint8_t* font_bytes = nullptr;
int32_t font_size = 0;
int32_t open_streams = 0;

void* pack_open(const char* name, const char* mode) {
  packfile_stream* stream = packfile_fopen(name, mode);
  if (stream != nullptr) ++open_streams;
  return stream;
}

int32_t pack_close(void* stream) {
  const int32_t closed = packfile_fclose(static_cast<packfile_stream*>(stream));
  if (closed == 0) --open_streams;
  return closed;
}

int32_t pack_seek(void* stream, int32_t offset, int32_t whence) {
  return packfile_fseek(static_cast<packfile_stream*>(stream), offset, whence);
}

int32_t pack_tell(void* stream) { return packfile_ftell(static_cast<packfile_stream*>(stream)); }

// The read delivers whole elements of the entry's own bytes, at the place the stream says, and
// nothing from beyond the entry's end.
size_t pack_read(void* buffer, size_t size, size_t count, void* stream) {
  auto* pack_stream = static_cast<packfile_stream*>(stream);
  const int32_t before = packfile_ftell(pack_stream);
  const size_t elements = packfile_fread(buffer, size, count, pack_stream);
  const int32_t after = packfile_ftell(pack_stream);
  if (elements > count) std::abort();
  const size_t bytes = elements * size;
  // A seek past the font's end is allowed; no read may deliver anything from there.
  if (after < before || static_cast<size_t>(after - before) != bytes) std::abort();
  if (bytes != 0 && after > font_size) std::abort();
  if (bytes != 0 && std::memcmp(buffer, font_bytes + before, bytes) != 0) std::abort();
  return elements;
}

uint64_t blocks_in_use() {
  callmem_usage usage{};
  callmem_get_usage(&usage);
  return usage.blocks_in_use;
}

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_packfile)) != 1) std::abort();
    pack_path = folder.file(pack_name);
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.path().c_str();
    if (srvrootpaths_setup(&paths) != 1) std::abort();
    if (libft_initialize_io(&pack_open, &pack_close, &pack_seek, &pack_tell, &pack_read) != 1) std::abort();
    if (libft_FT_Init_FreeType(&library) != FT_Err_Ok) std::abort();
  }
  ~objects() { libft_FT_Done_FreeType(library); }
  const temporary_folder folder{"font-entry"};
  std::string pack_path;
  FT_Library library = nullptr;
  packfile_index_row row = {};
  uint8_t digest[hash_sha1_digest_size] = {};
};

// The pack of one entry: the magic, the font, the trailer.
bool write_pack(const std::string& path, const uint8_t* font, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite("KSDLFONT", 1, packfile_magic_size, file) == packfile_magic_size &&
                       std::fwrite(font, 1, size, file) == size &&
                       std::fwrite(trailer, 1, trailer_size, file) == trailer_size;
  return std::fclose(file) == 0 && written;
}

// Sizes the face and loads (and renders) its first glyphs by index and by character.
void use_face(FT_Face face, uint8_t options) {
  const FT_UInt pixels = 8 + 4 * (options >> 4);
  if (libft_FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixels) * 64, 72, 72) != FT_Err_Ok) return;
  const FT_Int32 flags = (options & 4) != 0 ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING;
  const bool render = (options & 8) != 0;
  libft_FT_private_digttos2(face);
  const FT_Long glyphs = face->num_glyphs < FT_Long{most_glyphs} ? face->num_glyphs : FT_Long{most_glyphs};
  for (FT_Long glyph = 0; glyph < glyphs; ++glyph) {
    if (libft_FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), flags) == FT_Err_Ok && render) {
      libft_FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
  }
  FT_UInt glyph = 0;
  FT_ULong code = libft_FT_Get_First_Char(face, &glyph);
  for (uint32_t k = 0; k < most_glyphs && glyph != 0; ++k) {
    if (libft_FT_Load_Glyph(face, glyph, flags) == FT_Err_Ok && render) {
      libft_FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
    code = libft_FT_Get_Next_Char(face, code, &glyph);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size < 1 || size - 1 > 16u * 1024 * 1024) return 0;
  const uint8_t options = data[0];
  font_bytes = data + 1;
  font_size = static_cast<int32_t>(size - 1);
  if (!write_pack(o.pack_path, font_bytes, size - 1)) std::abort();
  std::strncpy(o.row.name, entry_name, sizeof(o.row.name) - 1);
  o.row.offset = 0;
  o.row.length = font_size;
  packfile_set_pack_figures(&o.row, 1, static_cast<uint32_t>(packfile_magic_size + size - 1 + trailer_size),
                            o.digest);

  // The first open of all caches the resource folder's path, which stays until the unit lands.
  static const bool cached = [] {
    packfile_stream* stream = packfile_fopen(entry_name, "rb");
    return stream != nullptr && packfile_fclose(stream) == 0;
  }();
  if (!cached) std::abort();

  const uint64_t blocks_before = blocks_in_use();
  FT_Face face = nullptr;
  const FT_Error error = libft_FT_New_Face(o.library, entry_name, options & 3, &face);
  if (error == FT_Err_Ok) {
    if (face == nullptr || open_streams != 1) std::abort();
    use_face(face, options);
    if (libft_FT_Done_Face(face) != FT_Err_Ok) std::abort();
  } else if (face != nullptr) {
    std::abort();
  }
  // The face's stream is closed with it, or by the failed open; FreeType's blocks are all back.
  if (open_streams != 0) std::abort();
  if (blocks_in_use() != blocks_before) std::abort();
  return 0;
}
