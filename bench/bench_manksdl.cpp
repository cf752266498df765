// Parsing a slide document of about 64 KB into the slide manager (decode, XML tree, validation,
// tables, use counts and memory-usage rules) against libxml2 reading the same bytes into its tree.
// The document holds 112 drawn resources, 16 merge resources of 16 shadowed merges each, 96 slide
// layers and 32 buttons of one layer, padded with a comment.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "manksdl/manksdl.h"
#include "mstring/mstring.h"
#include "units/units.h"

namespace {

struct units_up {
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_manksdl)) == 1; }
  ~units_up() {
    if (ok_) units_shut_down(units_table(), units_up_to(unit_index_manksdl));
  }
  bool ok_;
};

std::string slide_document() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  s += "  <file fileid=\"next\" nature=\"static\" name=\"/next.ksdl\"/>\n";
  for (int i = 0; i < 4; ++i) {
    s += "  <setshadow shadowid=\"shadow" + std::to_string(i) +
         "\"><shadow rpos=\"2,2\" blur=\"4,4\" opacity=\"50\"/><shadow "
         "rpos=\"-1,3\"/></setshadow>\n";
  }
  for (int i = 0; i < 112; ++i) {
    s += "  <resdraw resid=\"draw" + std::to_string(i) +
         "\" size=\"24,16\" figure=\"roundrect\" stroke=\"on\" thick=\"64\" round=\"4,4\"/>\n";
  }
  for (int i = 0; i < 16; ++i) {
    s += "  <resmerge resid=\"merge" + std::to_string(i) + "\" size=\"64,64\">\n";
    for (int k = 0; k < 16; ++k) {
      s += "    <merge resref=\"draw" + std::to_string((i * 7 + k) % 112) + "\" pos=\"" +
           std::to_string(k * 3) + ",4\" combine=\"add\" shadowref=\"shadow" +
           std::to_string(k % 4) + "\"/>\n";
    }
    s += "  </resmerge>\n";
  }
  for (int i = 0; i < 96; ++i) {
    s += "  <layer layerid=\"layer" + std::to_string(i) + "\" leapout=\"all\" resref=\"" +
         (i % 2 == 0 ? "merge" + std::to_string(i % 16) : "draw" + std::to_string(i)) +
         "\" pos=\"" + std::to_string(i * 6) + ",100\" align=\"left-top\" combine=\"add\"/>\n";
  }
  for (int i = 0; i < 32; ++i) {
    s += "  <button buttonid=\"button" + std::to_string(i) +
         "\" goto=\"slide\" fileref=\"next\"><layer layerid=\"face" + std::to_string(i) +
         "\" leapout=\"lead\" resref=\"draw" + std::to_string(i) + "\" pos=\"" +
         std::to_string(i * 20) + ",400\" combine=\"add\" visible=\"always\"/></button>\n";
  }
  const std::string end = "</kestrin-ksdl>\n";
  if (s.size() + end.size() + 7 < 65536) {
    s += "<!--" + std::string(65536 - s.size() - end.size() - 7, 'x') + "-->";
  }
  return s + end;
}

void BM_ManksdlParse(benchmark::State& state) {
  units_up up;
  const std::string document = slide_document();
  const mstring_handle bytes = mstring_object_create();
  mstring_from_string(bytes, document.c_str(), 0);
  const uint32_t manager = manksdl_object_create();
  for (auto _ : state) {
    manksdl_clear(manager);
    int32_t code = 0;
    if (manksdl_parse_perform(manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, bytes,
                              &code) != 1) {
      state.SkipWithError(("parse failed: " + std::to_string(code)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
  manksdl_object_destroy(manager);
  mstring_object_destroy(bytes);
}
BENCHMARK(BM_ManksdlParse);

// A manager's first parse, as each slide load of the player makes it: a new manager per document,
// destroyed after it (libxml2's case likewise frees its document each time).
void BM_ManksdlFirstParse(benchmark::State& state) {
  units_up up;
  const std::string document = slide_document();
  const mstring_handle bytes = mstring_object_create();
  mstring_from_string(bytes, document.c_str(), 0);
  for (auto _ : state) {
    const uint32_t manager = manksdl_object_create();
    int32_t code = 0;
    const int32_t parsed =
        manksdl_parse_perform(manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, bytes, &code);
    manksdl_object_destroy(manager);
    if (parsed != 1) {
      state.SkipWithError(("parse failed: " + std::to_string(code)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
  mstring_object_destroy(bytes);
}
BENCHMARK(BM_ManksdlFirstParse);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  const std::string document = slide_document();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "slide.xml",
                                  nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
      state.SkipWithError("libxml2 refused the document");
      break;
    }
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_Libxml2ReadMemory);

}  // namespace
