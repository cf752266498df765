// Opening and sizing ten faces: through the font pack (packfile streams behind FreeType's I/O
// switch, in a library on the runtime heap) against FreeType's own FT_New_Face on the source files
// of the Debian packages, with FreeType's default library. Compare the times of the pair.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "libft/libft.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

struct font {
  const char* name;
  const char* path;
};

// Ten pack entries of different sizes and outline kinds, as the manifest maps them.
constexpr font fonts[] = {
    {"102-1-serif-r", "truetype/noto/NotoSerif-Regular.ttf"},
    {"105-1c-serif-r", "opentype/noto/NotoSerifCJK-Regular.ttc"},
    {"106-1-serif-r", "truetype/freefont/FreeSerif.ttf"},
    {"111-1-sans-r", "truetype/liberation2/LiberationSans-Regular.ttf"},
    {"112-2-sans-r", "truetype/dejavu/DejaVuSans.ttf"},
    {"112-8-serif-r", "truetype/dejavu/DejaVuSerif.ttf"},
    {"122-2-sans-r", "truetype/noto/NotoSans-Regular.ttf"},
    {"122-4-sans-r", "truetype/noto/NotoSansArabic-Regular.ttf"},
    {"122-14-sans-r", "truetype/noto/NotoSansThai-Regular.ttf"},
    {"128-4-serif-r", "truetype/liberation2/LiberationSerif-Regular.ttf"},
};

void* pack_open(const char* name, const char* mode) { return packfile_fopen(name, mode); }
int32_t pack_close(void* stream) { return packfile_fclose(static_cast<packfile_stream*>(stream)); }
int32_t pack_seek(void* stream, int32_t offset, int32_t whence) {
  return packfile_fseek(static_cast<packfile_stream*>(stream), offset, whence);
}
int32_t pack_tell(void* stream) { return packfile_ftell(static_cast<packfile_stream*>(stream)); }
size_t pack_read(void* buffer, size_t size, size_t count, void* stream) {
  return packfile_fread(buffer, size, count, static_cast<packfile_stream*>(stream));
}

// The units up to the pack, the resource folder on the build tree's binaries/ and the switch on the
// pack, once for the whole run.
bool start_pack() {
  static const bool started = [] {
    if (units_start_up(units_table(), units_up_to(unit_index_packfile)) != 1) return false;
    static const std::string folder =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries")
            .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.c_str();
    return srvrootpaths_setup(&paths) == 1 &&
           libft_initialize_io(&pack_open, &pack_close, &pack_seek, &pack_tell, &pack_read) == 1;
  }();
  return started;
}

bool open_and_size(FT_Library library, FT_Face face) {
  const bool sized = FT_Set_Char_Size(face, 0, 12 * 64, 96, 96) == FT_Err_Ok;
  FT_Done_Face(face);
  return sized && library != nullptr;
}

void BM_PackFaces(benchmark::State& state) {
  if (!start_pack()) {
    state.SkipWithError("the units or the pack did not start");
    return;
  }
  FT_Library library = nullptr;
  libft_FT_Init_FreeType(&library);
  for (auto _ : state) {
    for (const font& f : fonts) {
      FT_Face face = nullptr;
      if (libft_FT_New_Face(library, f.name, 0, &face) != FT_Err_Ok || !open_and_size(library, face)) {
        state.SkipWithError(f.name);
        break;
      }
    }
  }
  libft_FT_Done_FreeType(library);
}

void BM_FreeTypeFiles(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  for (auto _ : state) {
    for (const font& f : fonts) {
      FT_Face face = nullptr;
      const std::string path = std::string("/usr/share/fonts/") + f.path;
      if (FT_New_Face(library, path.c_str(), 0, &face) != FT_Err_Ok || !open_and_size(library, face)) {
        state.SkipWithError(f.path);
        break;
      }
    }
  }
  FT_Done_FreeType(library);
}

BENCHMARK(BM_PackFaces);
BENCHMARK(BM_FreeTypeFiles);

}  // namespace
