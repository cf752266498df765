// Validating slide documents of 16 KB and 64 KB (the slide limit) into an element tree, against
// parsing the same text into an XML tree with xmlpa_parse: no outside library knows the vocabulary,
// so the parse that always comes before the validation is the yardstick. The documents hold the
// kinds that have validators: static and embedded files, image resources with all their
// attributes, comments and indentation. Throughput counts UTF-8 input bytes.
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

struct fixture {
  units_up units;
  xmlpa parser = xmlpa_object_create();
  xmltree xml = xmltree_object_create();
  xmlerr xml_error = xmlerr_object_create();
  ustring text = ustring_object_create();
  uint32_t tree = ksdlelem_tree_object_create();
  ksdlerr error = ksdlerr_object_create();
  std::string bytes;

  explicit fixture(size_t target) : bytes(slide_document(target)) {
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
  fixture f(static_cast<size_t>(state.range(0)));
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
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(parse)->Name("xmlpa_parse")->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(validate)
    ->Name("ksdlelem_tree_validate")
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);
