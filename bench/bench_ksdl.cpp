// Validating slide documents of 16 KB and 64 KB (the slide limit) into an element tree, against
// parsing the same text into an XML tree with xmlpa_parse: no outside library knows the vocabulary,
// so the parse that always comes before the validation is the yardstick. The documents hold the
// kinds that have validators: static and embedded files, image resources with all their
// attributes, comments and indentation; a third document holds 128 layers and merge resources of
// 16 merges each, and the second argument of the ratio picks instead a document of written-out
// resources (paths of 512 segments, 16 by 16 pixel grids, font sets and text resources). Throughput
// counts UTF-8 input bytes. A fourth document of about 64 KB holds data sets, entries, buttons with
// their layers and effect sets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "ksdlelem/ksdlelem.h"
#include "ksdlerr/ksdlerr.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

struct units_up {
  units_up() { units_start_up(units_table(), units_up_to(unit_index_ksdlelem)); }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_ksdlelem)); }
};

// A valid slide document of about target bytes: files first, then image resources naming them,
// then embedded files whose base-64 lines fill the rest.
std::string slide_document(size_t target) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  const int files = target >= 65536 ? 40 : 12;
  const int images = target >= 65536 ? 128 : 36;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    s += "  <file fileid=\"file" + n + "\" nature=\"static\" name=\"/images/picture-" + n +
         ".png\" cache=\"on\"/>\n";
  }
  for (int i = 0; i < images; ++i) {
    const std::string n = std::to_string(i);
    const std::string f = std::to_string(i % files);
    s += "  <!-- picture " + n + " -->\n";
    s += "  <resimage resid=\"img" + n + "\" size=\"320,240\" fileref=\"file" + f +
         "\" selection=\"extract\" bounds=\"10,20,330,260\" aspect=\"zoom\" adjust=\"-15\"/>\n";
  }
  const std::string line = "    " + std::string(72, 'Q') + "\n";
  for (int i = 0; s.size() + 200 < target && i < 16; ++i) {
    s += "  <file fileid=\"data" + std::to_string(i) + "\" nature=\"embedded\">\n";
    for (int k = 0; k < 40 && s.size() + line.size() + 100 < target; ++k) s += line;
    s += "  </file>\n";
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

// The argument that selects the layered document instead of a size.
constexpr int64_t layered = 0;

// A valid document at the layer limit: images, merge resources of 16 merges each, and 128 layers
// with their placement attributes.
std::string layered_document() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  s += "  <file fileid=\"file0\" nature=\"static\" name=\"/images/picture.png\"/>\n";
  for (int i = 0; i < 8; ++i) {
    s += "  <resimage resid=\"img" + std::to_string(i) +
         "\" size=\"64,64\" fileref=\"file0\" aspect=\"zoom\"/>\n";
  }
  for (int i = 0; i < 6; ++i) {
    s += "  <resmerge resid=\"merged" + std::to_string(i) + "\" size=\"640,480\">\n";
    for (int k = 0; k < 16; ++k) {
      s += "    <merge resref=\"img" + std::to_string(k % 8) + "\" pos=\"" +
           std::to_string(k * 40) + ",120\" align=\"left-top\" combine=\"add\" opacity=\"90\"/>\n";
    }
    s += "  </resmerge>\n";
  }
  for (int i = 0; i < 128; ++i) {
    const std::string n = std::to_string(i);
    s += "  <layer layerid=\"layer" + n + "\" leapout=\"all\" resref=\"merged" +
         std::to_string(i % 6) + "\" pos=\"" + std::to_string(i * 5) + "," + std::to_string(i * 3) +
         "\" combine=\"add\" flip=\"xdir\" angle=\"-30\" blur=\"2,2\" reactivity=\"#80\"/>\n";
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

// A valid slide document of about target bytes full of written-out resources: font sets, then in
// turn paths of 512 segments, 16 by 16 pixel grids and text resources of two texts.
std::string resource_document(size_t target) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  for (int i = 0; i < 4; ++i) {
    s += "  <setfont fontid=\"font" + std::to_string(i) +
         "\">\n    <font scripts=\"default\" pfont=\"101-1-serif-r\" height=\"12.5\"/>\n"
         "    <font scripts=\"Latin,Greek,Cyrillic\" pfont=\"122-10-sans-r\" height=\"20\"/>\n"
         "  </setfont>\n";
  }
  std::string path = "Ju:0,0";
  for (int k = 1; k < 512; ++k) {
    path += k % 8 == 0 ? ";\n    " : "; ";
    path += k % 3 == 0 ? "Cu:" + std::to_string(k) + ",20,300,400,2048,1"
                       : "Li:" + std::to_string(k * 3) + "," + std::to_string(2048 - k);
  }
  std::string grid;
  for (int k = 0; k < 256; ++k) {
    static const char* const hex = "0123456789abcdef";
    grid += k == 0 ? "    " : k % 16 == 0 ? ";\n    " : "; ";
    grid += std::string("#") + hex[k / 16] + hex[k % 16] + "80" + hex[k % 16] + "0";
  }
  const std::string words(300, 'w');
  for (int i = 0; s.size() + 200 < target && i < 128; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 == 0) {
      s += "  <respath resid=\"path" + n +
           "\" size=\"640,480\" crop=\"none\" stroke=\"on\" thick=\"2\" spread=\"on\">\n    " +
           path + "\n  </respath>\n";
    } else if (i % 3 == 1) {
      s += "  <respixels resid=\"grid" + n +
           "\" size=\"64,64\" columns=\"16\" rows=\"16\" pix=\"rgb\">\n" + grid +
           "\n  </respixels>\n";
    } else {
      s += "  <restext resid=\"text" + n +
           "\" size=\"320,240\" orientation=\"h-ttb-ltr\" fontref=\"font" + std::to_string(i % 4) +
           "\">\n    <text>" + words + "</text>\n    <text join=\"space\" talign=\"end\">" + words +
           "</text>\n  </restext>\n";
    }
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

// The argument that selects the interactive document.
constexpr int64_t interactive = 1;

// A valid slide of about 64 KB that uses the interactive kinds at their document limits: 32 data
// sets of 16 data, 16 entries, 32 buttons of 4 layers each, filter, relief and shadow sets named by
// the layers; embedded files fill the rest.
std::string interactive_document() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  for (int i = 0; i < 32; ++i) {
    s += "  <setdata dataid=\"data" + std::to_string(i) + "\">\n";
    for (int k = 0; k < 16; ++k) {
      s += "    <data key=\"field-" + std::to_string(k) + "\">value " + std::to_string(i * 16 + k) +
           "</data>\n";
    }
    s += "  </setdata>\n";
  }
  s += "  <file fileid=\"pic\" nature=\"static\" name=\"/images/picture.png\"/>\n";
  for (int i = 0; i < 32; ++i) {
    s += "  <file fileid=\"slide" + std::to_string(i) + "\" nature=\"dynamic\" name=\"/slide-" +
         std::to_string(i) + ".ksdl\" dataref=\"data" + std::to_string(i) + "\"/>\n";
  }
  s += "  <resimage resid=\"img\" size=\"64,64\" fileref=\"pic\"/>\n";
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    s += "  <setfilter filterid=\"filter" + n + "\">\n";
    s +=
        "    <filter effect=\"light\" level=\"10\"/>\n    <filter effect=\"hue\" angle=\"-15\"/>\n";
    s += "    <filter effect=\"mixcolor\" level=\"20\" color=\"#FF8800\"/>\n";
    s += "    <filter effect=\"lumakey\" tolerance=\"30\" color=\"#00ff00\"/>\n  </setfilter>\n";
    s += "  <setrelief reliefid=\"relief" + n + "\">\n    <relief rpos=\"2,2\"/>\n";
    s += "    <relief rpos=\"-2,-2\" color=\"#202020\" blur=\"3,3\" opacity=\"60\"/>\n  "
         "</setrelief>\n";
    s += "  <setshadow shadowid=\"shadow" + n + "\">\n";
    s += "    <shadow rpos=\"4,6\" blur=\"8,8\" opacity=\"50\"/>\n  </setshadow>\n";
  }
  for (int i = 0; i < 16; ++i) {
    s += "  <entry entryid=\"entry" + std::to_string(i) + "\" key=\"answer-" + std::to_string(i) +
         "\" input=\"text\" max=\"64\" preset=\"type here\"/>\n";
  }
  for (int i = 0; i < 32; ++i) {
    const std::string n = std::to_string(i);
    s += "  <button buttonid=\"button" + n + "\" goto=\"slide\" fileref=\"slide" + n +
         "\" entryref=\"entry" + std::to_string(i % 16) + "\">\n";
    for (int k = 0; k < 4; ++k) {
      const char* visible = k == 0 ? "always" : k == 1 ? "selected" : "not-selected";
      s += "    <layer layerid=\"b" + n + "l" + std::to_string(k) +
           "\" leapout=\"lead\" resref=\"img\" pos=\"" + std::to_string(i * 20) + "," +
           std::to_string(k * 20) + "\" combine=\"" + (k == 0 ? "add" : "clip") + "\" visible=\"" +
           visible + "\" filterref=\"filter" + std::to_string(i % 8) + "\" reliefref=\"relief" +
           std::to_string(k % 8) + "\" shadowref=\"shadow" + std::to_string(i % 8) + "\"/>\n";
    }
    s += "  </button>\n";
  }
  const std::string line = "    " + std::string(72, 'Q') + "\n";
  for (int i = 0; s.size() + 200 < 65536 && i < 16; ++i) {
    s += "  <file fileid=\"blob" + std::to_string(i) + "\" nature=\"embedded\">\n";
    for (int k = 0; k < 40 && s.size() + line.size() + 100 < 65536; ++k) s += line;
    s += "  </file>\n";
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

struct fixture {
  units_up units;
  xmlpa parser = xmlpa_object_create();
  xmltree xml = xmltree_object_create();
  xmlerr xml_error = xmlerr_object_create();
  ustring text = ustring_object_create();
  uint32_t tree = ksdlelem_tree_object_create();
  ksdlerr error = ksdlerr_object_create();
  std::string bytes;

  explicit fixture(size_t target, bool resources = false)
      : bytes(resources                                      ? resource_document(target)
              : target == static_cast<size_t>(layered)     ? layered_document()
              : target == static_cast<size_t>(interactive) ? interactive_document()
                                                             : slide_document(target)) {
    ustring_from_string(text, bytes.c_str(), 0);
  }
  ~fixture() {
    ksdlelem_tree_object_destroy(tree);
    ksdlerr_object_destroy(error);
    ustring_object_destroy(text);
    xmlpa_object_destroy(parser);
    xmltree_object_destroy(xml);
    xmlerr_object_destroy(xml_error);
  }
  bool parse() {
    xmlpa_init(parser, 0);
    xmltree_init(xml, 32768, 32, 1);
    xmlerr_clear(xml_error);
    return xmlpa_parse(parser, text, 2, 8, xml, xml_error) == 1;
  }
};

void parse(benchmark::State& state) {
  fixture f(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    if (!f.parse()) state.SkipWithError("the document does not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void validate(benchmark::State& state) {
  fixture f(static_cast<size_t>(state.range(0)));
  if (!f.parse()) state.SkipWithError("the document does not parse");
  for (auto _ : state) {
    ksdlerr_clear(f.error);
    if (ksdlelem_tree_validate(f.tree, f.xml, f.error) != 1)
      state.SkipWithError("the document does not validate");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// Parse and validation in turn on the same document, each timed, so that a busy machine slows both
// alike: the counter "ratio" is the validation time over the parse time.
void ratio(benchmark::State& state) {
  fixture f(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  std::chrono::steady_clock::duration parsing{};
  std::chrono::steady_clock::duration validating{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool parsed = f.parse();
    const auto t1 = std::chrono::steady_clock::now();
    ksdlerr_clear(f.error);
    const bool valid = parsed && ksdlelem_tree_validate(f.tree, f.xml, f.error) == 1;
    const auto t2 = std::chrono::steady_clock::now();
    if (!valid) state.SkipWithError("the document does not validate");
    parsing += t1 - t0;
    validating += t2 - t1;
  }
  state.counters["ratio"] = static_cast<double>(validating.count()) /
                            static_cast<double>(parsing.count() > 0 ? parsing.count() : 1);
}

}  // namespace

BENCHMARK(ratio)
    ->Name("validate_over_parse")
    ->Args({16384, 0})
    ->Args({65536, 0})
    ->Args({layered, 0})
    ->Args({interactive, 0})
    ->Args({65536, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(parse)
    ->Name("xmlpa_parse")
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(layered)
    ->Arg(interactive)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(validate)
    ->Name("ksdlelem_tree_validate")
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(layered)
    ->Arg(interactive)
    ->Unit(benchmark::kMicrosecond);
