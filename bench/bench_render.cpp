// A mode-1 slide render against cairo drawing the same content, both from the same inputs in the
// same run. The slide: a 600 x 440 rounded background, a centred title in DejaVu Sans 12 pt, a
// 2 x 2 pixel grid scaled to 64 x 64, a 320 x 240 PNG decoded and zoomed into 200 x 150, a filled
// star path with a shadow, and two buttons of two rounded rectangles each.
//   BM_RenderSlide  ours: manksdl_render_perform (mode 1) on a parsed slide, the PNG decoded
//                   again at each render as the slide task does, the usability rules included;
//   BM_CairoSlide   cairo on an ARGB32 640 x 480 surface: the PNG decoded from its bytes, the
//                   shapes, the scaled image and grid, the path with an offset translucent copy
//                   for its shadow, the text through a cairo FreeType face made afresh each time
//                   from the same font file, and each button's selected look in its own surface.
// Compare the two times.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "makepng/makepng.h"
#include "manksdl/manksdl.h"
#include "mstream/mstream.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

constexpr const char* font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr const char* slide = R"(<?xml version="1.0" encoding="UTF-8"?>
<kestrin-ksdl version="3.0">
  <file fileid="photo" nature="static" name="/photo.png"/>
  <resdraw resid="background" size="600,440" figure="roundrect" stroke="off" round="60,60" color="#f0f5f5"/>
  <setfont fontid="sans"><font scripts="default" pfont="112-2-sans-r" height="12"/></setfont>
  <restext resid="title" size="400,60" orientation="h-ttb-ltr" fontref="sans" talign="center"><text>Welcome</text></restext>
  <respixels resid="grid" size="64,64" columns="2" rows="2" pix="rgb" alpha="#ff">#ff0000;#00ff00;#0000ff;#ffffff</respixels>
  <resimage resid="picture" size="200,150" fileref="photo" aspect="zoom"/>
  <respath resid="star" size="120,120" crop="auto" stroke="off" spread="on" color="#c04000">Ju:60,0;Li:75,45;Li:120,45;Li:85,75;Li:100,120;Li:60,92;Li:20,120;Li:35,75;Li:0,45;Li:45,45</respath>
  <setshadow shadowid="soft"><shadow rpos="4,4" blur="4,4" opacity="50"/></setshadow>
  <resdraw resid="idle" size="150,45" figure="roundrect" stroke="off" round="20,20" color="#001C46"/>
  <resdraw resid="lit" size="150,45" figure="roundrect" stroke="off" round="20,20" color="#ffbf00"/>
  <layer layerid="back" leapout="all" resref="background" pos="320,240" align="center-middle" combine="add"/>
  <layer layerid="heading" leapout="all" resref="title" pos="320,80" align="center-middle" combine="add"/>
  <layer layerid="dots" leapout="lead" resref="grid" pos="60,60" align="left-top" combine="add"/>
  <layer layerid="photo_l" leapout="all" resref="picture" pos="120,160" align="left-top" combine="add"/>
  <layer layerid="star_l" leapout="all" resref="star" pos="420,160" align="left-top" combine="add" shadowref="soft"/>
  <button buttonid="go" goto="way-out" uri="mailto:go@example.org">
    <layer layerid="go_idle" leapout="lead" resref="idle" pos="460,415" combine="clip" visible="not-selected"/>
    <layer layerid="go_lit" leapout="lead" resref="lit" pos="460,415" combine="clip" visible="selected"/>
  </button>
  <button buttonid="back_b" goto="way-out" uri="mailto:back@example.org">
    <layer layerid="back_idle" leapout="lead" resref="idle" pos="180,415" combine="clip" visible="not-selected"/>
    <layer layerid="back_lit" leapout="lead" resref="lit" pos="180,415" combine="clip" visible="selected"/>
  </button>
</kestrin-ksdl>
)";

// A 320 x 240 PNG with a colour gradient, made by our encoder (the same bytes feed both sides).
std::string photo_png() {
  const bmp_handle b = bmp_rgba_object_create();
  const bmp_size size{320, 240};
  const bmp_color black{0, 0, 0};
  bmp_rgba_init(b, &size, 1, &black, 255);
  uint8_t* p[4] = {};
  bmp_size got{};
  bmp_rgba_get_data(b, &got, nullptr, &p[0], &p[1], &p[2], &p[3]);
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      const int32_t i = x + y * 320;
      p[0][i] = static_cast<uint8_t>(x * 255 / 319);
      p[1][i] = static_cast<uint8_t>(y * 255 / 239);
      p[2][i] = static_cast<uint8_t>((x + y) & 255);
    }
  }
  const mstream_handle s = mstream_object_create();
  makepng_mstream_from_bmp_rgba(s, b, nullptr, 0);
  std::string bytes(static_cast<size_t>(mstream_get_size(s)), '\0');
  mstream_set_position(s, 0);
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t read = 0;
  mstream_read_to_buffer(s, &buffer, &read);
  mstream_object_destroy(s);
  bmp_rgba_object_destroy(b);
  return bytes;
}

class units_up {
 public:
  units_up() {
    ok_ = units_start_up(units_table(), units_up_to(unit_index_manksdl)) == 1;
    folder_ = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
               "binaries")
                  .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ok_ = ok_ && srvrootpaths_setup(&paths) == 1;
  }
  ~units_up() {
    srvrootpaths_clear();
    units_shut_down(units_table(), units_up_to(unit_index_manksdl));
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
  std::string folder_;
};

void BM_RenderSlide(benchmark::State& state) {
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const uint32_t manager = manksdl_object_create();
  const mstring_handle bytes = mstring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(std::strlen(slide)), const_cast<char*>(slide)};
  int32_t code = 0;
  const std::string png = photo_png();
  const mstream_handle content = mstream_object_create();
  const buffer_record png_buffer{static_cast<uint32_t>(png.size()), const_cast<char*>(png.data())};
  const ustring photo = ustring_object_create();
  ustring_from_string(photo, "photo", 0);
  if (mstring_load_from_buffer(bytes, &buffer) == 0 ||
      manksdl_parse_perform(manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, bytes,
                            &code) == 0 ||
      mstream_write_from_buffer(content, &png_buffer) == 0 ||
      manksdl_hold_auxiliary_file_content(manager, photo, content, &code) == 0) {
    state.SkipWithError(("the slide did not parse: " + std::to_string(code)).c_str());
  } else {
    for (auto _ : state) {
      if (manksdl_render_perform(manager, manksdl_render_release_enforce, &code) == 0) {
        state.SkipWithError(("the render failed: " + std::to_string(code)).c_str());
        break;
      }
    }
  }
  ustring_object_destroy(photo);
  mstream_object_destroy(content);
  mstring_object_destroy(bytes);
  manksdl_object_destroy(manager);
}
BENCHMARK(BM_RenderSlide)->Unit(benchmark::kMillisecond);

struct png_reader {
  const std::string* bytes;
  size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<png_reader*>(closure);
  if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void star(cairo_t* cr, double x, double y) {
  const double points[][2] = {{60, 0},   {75, 45},  {120, 45}, {85, 75}, {100, 120},
                              {60, 92},  {20, 120}, {35, 75},  {0, 45},  {45, 45}};
  cairo_move_to(cr, x + points[0][0], y + points[0][1]);
  for (const auto& p : points) cairo_line_to(cr, x + p[0], y + p[1]);
  cairo_close_path(cr);
}

void BM_CairoSlide(benchmark::State& state) {
  units_up units;  // for the PNG encoder that makes the photo's bytes
  const std::string png = photo_png();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    state.SkipWithError("FreeType did not start");
    return;
  }
  const unsigned char grid[4][4] = {
      {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};  // BGRA
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cairo_t* cr = cairo_create(surface);
    // Background.
    cairo_set_source_rgb(cr, 240 / 255.0, 245 / 255.0, 245 / 255.0);
    rounded(cr, 20, 20, 600, 440, 30);
    cairo_fill(cr);
    // Title through a face made afresh from the font file.
    FT_Face face = nullptr;
    FT_New_Face(library, font_file, 0, &face);
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, 12 * 192 / 72.0);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, "Welcome", &extents);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_move_to(cr, 320 - extents.width / 2 - extents.x_bearing, 80 + extents.height / 2);
    cairo_show_text(cr, "Welcome");
    // The 2 x 2 grid scaled bilinearly to 64 x 64.
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(&grid[0][0]), CAIRO_FORMAT_ARGB32, 2, 2, 8);
    cairo_save(cr);
    cairo_translate(cr, 60, 60);
    cairo_scale(cr, 32, 32);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    cairo_restore(cr);
    // The photo decoded and zoomed into 200 x 150.
    png_reader reader{&png};
    cairo_surface_t* photo = cairo_image_surface_create_from_png_stream(read_png, &reader);
    cairo_save(cr);
    cairo_rectangle(cr, 120, 160, 200, 150);
    cairo_clip(cr);
    cairo_translate(cr, 120, 160);
    cairo_scale(cr, 200.0 / 320, 150.0 / 240);
    cairo_set_source_surface(cr, photo, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    // The star with its shadow.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    star(cr, 424, 164);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.75, 0.25, 0);
    star(cr, 420, 160);
    cairo_fill(cr);
    // Buttons: the idle look on the slide, the selected look in a surface of its own.
    for (const double x : {385.0, 105.0}) {
      cairo_set_source_rgb(cr, 0, 28 / 255.0, 70 / 255.0);
      rounded(cr, x, 393, 150, 45, 10);
      cairo_fill(cr);
      cairo_surface_t* look = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 150, 45);
      cairo_t* lc = cairo_create(look);
      cairo_set_source_rgb(lc, 1, 191 / 255.0, 0);
      rounded(lc, 0, 0, 150, 45, 10);
      cairo_fill(lc);
      cairo_destroy(lc);
      cairo_surface_flush(look);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(look));
      cairo_surface_destroy(look);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(photo);
    cairo_surface_destroy(pixels);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    cairo_surface_destroy(surface);
  }
  FT_Done_FreeType(library);
}
BENCHMARK(BM_CairoSlide)->Unit(benchmark::kMillisecond);

}  // namespace
