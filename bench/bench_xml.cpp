// Parsing slide-like documents of about 4 KB, 64 KB and 256 KB (the length limit) and a
// lookup-answer-like one: xmlpa_parse building the whole tree with every check on, beside expat's
// XML_Parse with empty handlers and libxml2's xmlReadMemory (which builds a tree too) on the same
// bytes, in the same run. Throughput counts UTF-8 input bytes; our parser takes the document already
// decoded into a string, as its callers hand it over.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <string>

#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

struct units_up {
  units_up() { units_start_up(units_table(), units_up_to(unit_index_xmlpa)); }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_xmlpa)); }
};

// A slide document of about target bytes: resources, fonts and texts with attributes, comments and
// indentation, as slide documents are written.
std::string slide_document(size_t target) {
  std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<kestrin-ksdl version='1.0'>\n";
  for (int i = 0; s.size() + 400 < target; ++i) {
    const std::string n = std::to_string(i);
    s += "  <!-- resource " + n + " -->\n";
    s += "  <resimage resid='img" + n + "' fileref='file" + n + "' width='320' height='240'/>\n";
    s += "  <restext resid='txt" + n + "' width='300' height='40' fontref='f1' talign='left'>\n";
    s += "    <text fontref='f1'>Caf\xC3\xA9 number " + n + " &amp; its menu &lt;today&gt;</text>\n";
    s += "  </restext>\n";
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

std::string lookup_answer() {
  std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<knsl version='1.0'>\n";
  s += "  <network name='Example-Network'>\n";
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    s += "    <site name='Site-" + n + "' location='http://sites.example.org/site" + n +
         "/home.ksdl' ttl='3600'>\n      <title>Site number " + n + "</title>\n    </site>\n";
  }
  s += "  </network>\n</knsl>\n";
  return s;
}

// The document decoded into code points (UTF-8 to UTF-32), as the slide task hands it over.
std::u32string decoded(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += b;
      i += 1;
    } else if (b < 0xE0) {
      out += static_cast<char32_t>(((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
      i += 2;
    } else {
      out += static_cast<char32_t>(((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) |
                                   (utf8[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

const std::string& document(int which) {
  static const std::string documents[] = {slide_document(4096), slide_document(65536),
                                          slide_document(255000), lookup_answer()};
  return documents[which];
}

const char* names[] = {"slide 4 KB", "slide 64 KB", "slide 256 KB", "lookup answer"};
constexpr uint32_t flags_of[] = {8, 8, 8, 248};

void BM_Xmlpa(benchmark::State& state) {
  const units_up units;
  const std::string& bytes = document(static_cast<int>(state.range(0)));
  const std::u32string text = decoded(bytes);
  const ustring s = ustring_object_create();
  buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
  ustring_load_from_buffer(s, &buffer, 0);
  const xmlpa parser = xmlpa_object_create();
  const xmltree tree = xmltree_object_create();
  const xmlerr err = xmlerr_object_create();
  for (auto _ : state) {
    xmlpa_init(parser, 0);
    xmltree_init(tree, 32768, 32, 1);
    xmlerr_clear(err);
    if (xmlpa_parse(parser, s, 2, flags_of[state.range(0)], tree, err) != 1) {
      uint32_t code = 0;
      xmlerr_get_error_info(err, nullptr, &code, nullptr, nullptr);
      state.SkipWithError(("parse failed: " + std::to_string(code)).c_str());
      break;
    }
    benchmark::DoNotOptimize(xmltree_explore_root(tree));
  }
  xmlerr_object_destroy(err);
  xmltree_object_destroy(tree);
  xmlpa_object_destroy(parser);
  ustring_object_destroy(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Xmlpa)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_Expat(benchmark::State& state) {
  const std::string& bytes = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError("expat refused the document");
    }
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Expat)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  const std::string& bytes = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "doc.xml", nullptr,
                                  XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("libxml2 refused the document");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Libxml2ReadMemory)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
