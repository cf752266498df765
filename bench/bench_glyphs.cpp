// Loading and rendering the 95 printable ASCII glyphs of DejaVu Sans at 12 points and 192 dpi: through
// a font record into a bmp-a (pack stream, transform, coverage image scaled by the opacity, insertion
// into the target) against FreeType's own FT_Load_Glyph and FT_Render_Glyph with the same flags on
// the same face, read from the Debian package's file. Compare the times of the pair. A third run
// fetches a cached sfnt table, which allocates nothing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "libftext/libftext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

constexpr const char* dejavu_sans_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr FT_Int32 load_flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;

// The units up to the font unit and the resource folder on the build tree's binaries/, once.
bool start_units() {
  static const bool started = [] {
    if (units_start_up(units_table(), units_up_to(unit_index_libftext)) != 1) return false;
    static const std::string folder =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries")
            .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.c_str();
    return srvrootpaths_setup(&paths) == 1;
  }();
  return started;
}

// The same face through FreeType alone, with the glyph indexes of the 95 characters.
struct reference_face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_UInt glyphs[95] = {};
  bool open() {
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, dejavu_sans_file, 0, &face) != 0 ||
        FT_Set_Char_Size(face, 12 * 64, 12 * 64, 192, 192) != 0) {
      return false;
    }
    for (FT_ULong c = 32; c < 127; ++c) glyphs[c - 32] = FT_Get_Char_Index(face, c);
    return true;
  }
  ~reference_face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

libftext_font_properties dejavu_properties() {
  libftext_font_properties p = {};
  p.size = 12.0f;
  p.scale_x = 8.0f / 3.0f;
  p.scale_y = 8.0f / 3.0f;
  p.dpi = 192;
  p.opacity = 100;
  return p;
}

void BM_FontRecordGlyphs(benchmark::State& state) {
  reference_face reference;
  if (!start_units() || !reference.open()) {
    state.SkipWithError("the units or the face did not start");
    return;
  }
  const uint32_t context = libftext_context_object_create();
  const uint32_t font = libftext_object_create();
  const libftext_font_properties p = dejavu_properties();
  const bmp_handle target = bmp_a_object_create();
  const bmp_size size = {256, 128};
  if (libftext_context_init(context) != 1 || libftext_init(font, context, 1120002, &p, 0) != 1 ||
      bmp_a_init(target, &size, 1, 0) != 1) {
    state.SkipWithError("the font did not open");
  } else {
    const bmp_position pen = {64, 64};
    for (auto _ : state) {
      for (FT_UInt glyph : reference.glyphs) {
        if (libftext_rasterize_glyph_a(font, target, &pen, glyph) != 1) state.SkipWithError("glyph");
      }
    }
    state.SetItemsProcessed(state.iterations() * 95);
  }
  bmp_a_object_destroy(target);
  libftext_object_destroy(font);
  libftext_context_object_destroy(context);
}
BENCHMARK(BM_FontRecordGlyphs);

void BM_FreeTypeGlyphs(benchmark::State& state) {
  reference_face reference;
  if (!reference.open()) {
    state.SkipWithError("the face did not open");
    return;
  }
  for (auto _ : state) {
    for (FT_UInt glyph : reference.glyphs) {
      if (FT_Load_Glyph(reference.face, glyph, load_flags) != 0 ||
          FT_Render_Glyph(reference.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        state.SkipWithError("glyph");
      }
      benchmark::DoNotOptimize(reference.face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_FreeTypeGlyphs);

// A cached table: after the first fetch, no heap block is taken.
void BM_CachedTableFetch(benchmark::State& state) {
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  const uint32_t context = libftext_context_object_create();
  const uint32_t font = libftext_object_create();
  const libftext_font_properties p = dejavu_properties();
  const uint8_t* data = nullptr;
  int32_t size = 0;
  const uint32_t gsub = 0x47535542;  // "GSUB"
  if (libftext_context_init(context) != 1 || libftext_init(font, context, 1120002, &p, 0) != 1 ||
      libftext_get_font_table(font, &data, &size, gsub, nullptr) != 1) {
    state.SkipWithError("the font did not open");
  } else {
    callmem_usage before = {};
    callmem_get_usage(&before);
    for (auto _ : state) {
      libftext_get_font_table(font, &data, &size, gsub, nullptr);
      benchmark::DoNotOptimize(data);
    }
    callmem_usage after = {};
    callmem_get_usage(&after);
    if (after.blocks_in_use != before.blocks_in_use) state.SkipWithError("a fetch allocated");
  }
  libftext_object_destroy(font);
  libftext_context_object_destroy(context);
}
BENCHMARK(BM_CachedTableFetch);

}  // namespace
