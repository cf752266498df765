// The slide task on a local-folder site (fetch of the document and its two pictures, parse, render)
// against the same bytes handed straight to the slide manager's parse and render. The task should
// add only the fetches and the copies.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "genksdl/genksdl.h"
#include "kpuit/kpuit.h"
#include "manksdl/manksdl.h"
#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/image_files.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

namespace fs = std::filesystem;

// An opaque picture with a gradient, as PNG bytes.
std::string png(uint32_t width, uint32_t height) {
  // Three bytes per pixel, row after row from the top, matching the 3 passed to png_of.
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Integer scaling starts at 0 and stays below 255: in a 640-wide picture the last column
      // gives 639 * 255 / 640 = 254. The third byte is constant.
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / width),
                             static_cast<uint8_t>(y * 255 / height), 90});
    }
  }
  return image_files::png_of(width, height, 3, rgb);
}

// The names /bg.png and /hi.png must match the files Site writes, and the ids bg and hi are the
// keys under which BM_ManagerDirect hands over the pictures. The sizes equal those of the
// generated pictures. "two" is only a link target, and Site creates no file for it.
const std::string slide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n"
    "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
    "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
    "<file fileid=\"two\" nature=\"static\" name=\"/two.ksdl\"/>\n"
    "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
    "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
    "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
    "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
    "combine=\"add\"/>\n"
    "<button buttonid=\"first\" goto=\"slide\" fileref=\"two\">\n"
    "<layer layerid=\"l_first\" leapout=\"lead\" resref=\"mark\" pos=\"40,40\" align=\"left-top\" "
    "combine=\"clip\" visible=\"not-selected\"/>\n"
    "<layer layerid=\"s_first\" leapout=\"lead\" resref=\"sel\" pos=\"40,40\" align=\"left-top\" "
    "combine=\"clip\" visible=\"selected\"/>\n</button>\n"
    "<next delay=\"30\" fileref=\"two\"/>\n</kestrin-ksdl>\n";

// Set-up and tear-down shared by both benchmarks. The constructor gathers success in ok, which
// callers must test before using anything else. The destructor undoes the steps in reverse:
// interface texts, root paths, temporary directory, units.
struct Site {
  Site() {
    ok = units_start_up(units_table(), units_up_to(unit_index_genksdl)) == 1;
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bench-slide-XXXXXX";
    output = mkdtemp(pattern);
    fs::create_directories(output + "/site");
    background = png(640, 480);
    mark = png(160, 120);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a benchmark reads them.
    std::ofstream(output + "/site/home.ksdl", std::ios::binary) << slide;
    std::ofstream(output + "/site/bg.png", std::ios::binary) << background;
    std::ofstream(output + "/site/hi.png", std::ios::binary) << mark;
    // The resources are found relative to the running program, in a sibling of its directory:
    // /w/out/bench gives /w/binaries.
    resources = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries").string();
    srvrootpaths_paths paths = {};
    // These pointers borrow from the members resources and output, which live as long as the Site.
    paths.path[0] = resources.c_str();
    paths.path[1] = output.c_str();
    paths.path[2] = output.c_str();
    // The && skips the call once an earlier step has failed.
    ok = ok && srvrootpaths_setup(&paths) == 1;
    uit = kpuit_object_create();
    ok = ok && kpuit_init(uit, 1) == 1;
  }
  ~Site() {
    kpuit_object_destroy(uit);
    srvrootpaths_clear();
    fs::remove_all(output);
    if (ok) units_shut_down(units_table(), units_up_to(unit_index_genksdl));
  }
  // Every call creates a new string that the caller must destroy, and it must do so while the Site
  // still exists, since the Site's destructor shuts the units down.
  ustring text(const char* s) {
    const ustring u = ustring_object_create();
    ustring_from_string(u, s, 0);
    return u;
  }
  bool ok = false;
  std::string output;
  std::string resources;
  std::string background;
  std::string mark;
  kpuit uit = 0;
};

void BM_SlideTask(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the handles below have been given up.
  Site site;
  if (!site.ok) return state.SkipWithError("units or site");
  const manucsr manager = manucsr_object_create();
  const ustring path = site.text("<ucsr-path network='FS'><folder>./site</folder></ucsr-path>");
  uint32_t code = 0;
  if (manucsr_path_open(manager, path, 8, &code) == 0) return state.SkipWithError("path");
  // The braces zero every field that is not set below.
  genksdl_input in{};
  in.path_manager = manager;
  in.ui_texts = site.uit;
  in.network_id = site.text("FS");
  in.slide_file = site.text("/home.ksdl");
  in.nature = 401;
  in.request_kind = 1;
  // This encoding and the version below are the 101 and 201 that BM_ManagerDirect passes to its
  // parse, so both sides read the document alike.
  in.encoding = 101;
  in.ksdl_version = 201;
  in.address = site.text("Site*Example");
  in.network_name = site.text("Example");
  in.site_name = site.text("Site");
  in.address_script = 9;
  // One task object serves all iterations; each pass runs it from start to stop.
  const genksdl task = genksdl_object_create();
  for (auto _ : state) {
    genksdl_start(task, &in);
    int32_t more = 1;
    // The task advances one step per call until it clears more. A return other than 1 also ends
    // the loop, and the result check below then decides whether a slide came out.
    while (more != 0 && genksdl_zone(task, &more) == 1) {
    }
    genksdl_result result{};
    genksdl_get_result(task, &result);
    if (result.lead == 0 || result.error_slide != 0) return state.SkipWithError("no slide");
    benchmark::DoNotOptimize(result.lead);
    // Stopping comes after the result has been read and before the next pass starts the task
    // again.
    genksdl_stop(task);
  }
  // The task goes before the path manager and the strings that its input refers to.
  genksdl_object_destroy(task);
  manucsr_object_destroy(manager);
  for (ustring s : {path, in.network_id, in.slide_file, in.address, in.network_name, in.site_name}) {
    ustring_object_destroy(s);
  }
}
BENCHMARK(BM_SlideTask)->Unit(benchmark::kMillisecond);

// The peer: the same bytes parsed and rendered by a slide manager directly.
void BM_ManagerDirect(benchmark::State& state) {
  Site site;
  if (!site.ok) return state.SkipWithError("units or site");
  const uint32_t manager = manksdl_object_create();
  const mstring_handle document = mstring_object_create();
  // buffer_record takes a non-const pointer, hence the cast; the buffer is only a source here.
  // Loading document and pictures before the loop keeps those copies out of the timing.
  buffer_record bytes{static_cast<uint32_t>(slide.size()), const_cast<char*>(slide.data())};
  mstring_load_from_buffer(document, &bytes);
  const mstream_handle background = mstream_object_create();
  const mstream_handle mark = mstream_object_create();
  buffer_record b1{static_cast<uint32_t>(site.background.size()), site.background.data()};
  buffer_record b2{static_cast<uint32_t>(site.mark.size()), site.mark.data()};
  mstream_write_from_buffer(background, &b1);
  mstream_write_from_buffer(mark, &b2);
  // The two strings must equal the fileid values in the slide, since they tell the manager which
  // declared file each picture belongs to.
  const ustring bg = site.text("bg");
  const ustring hi = site.text("hi");
  for (auto _ : state) {
    int32_t code = 0;
    // Clearing first lets every pass parse from the same starting state instead of adding to the
    // slide before it.
    manksdl_clear(manager);
    // The order matters: the parse makes the file ids known, the pictures are then attached to
    // them, and the render needs both.
    manksdl_parse_perform(manager, 101, 201, 1, document, &code);
    manksdl_hold_auxiliary_file_content(manager, bg, background, &code);
    manksdl_hold_auxiliary_file_content(manager, hi, mark, &code);
    if (manksdl_render_perform(manager, 1, &code) == 0) return state.SkipWithError("render");
    uint32_t lead = 0;
    uint32_t vignette = 0;
    manksdl_render_get_rendered_slide(manager, &lead, &vignette, &code);
    benchmark::DoNotOptimize(lead);
  }
  manksdl_object_destroy(manager);
  mstring_object_destroy(document);
  mstream_object_destroy(background);
  mstream_object_destroy(mark);
  ustring_object_destroy(bg);
  ustring_object_destroy(hi);
}
BENCHMARK(BM_ManagerDirect)->Unit(benchmark::kMillisecond);

}  // namespace
