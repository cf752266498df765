// The XML parse from UTF-8 bytes to a tree against libxml2 and expat, in one run, on documents of
// 100 to 250 KB: prose (long runs of text with entities, non-ASCII letters, wrapped lines) and
// slide-like ones (short elements with several attributes each, indentation). Ours: the bytes
// decoded into a string (stringconv_ustring_from_mstring_utf8) and parsed into a tree that is
// reused from parse to parse (xmlpa_parse with flags 8, as slide documents are parsed); libxml2:
// xmlReadMemory and xmlFreeDoc (a tree too); expat: XML_Parse with no handlers (no tree).
//
// Every side is warmed up, then the three take turns: nine rounds, each timing a few parses of each
// side in a row, and the best round of each side counts (processor time of the thread). The counters give each side's time per
// parse and the ratios peer time / our time (above 1: ours is faster). The process runs under the
// player's heap settings (plat::SetProgramHeap), which the peers share.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_pair.h"
#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

// The player's heap settings, made before anything allocates: two arenas, blocks below 4 MiB from
// the heap, up to 16 MiB kept free at its top.
const bool player_heap = [] {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  return true;
}();

struct units_up {
  units_up() { ok = units_start_up(units_table(), units_up_to(unit_index_xmlpa)) == 1; }
  ~units_up() {
    if (ok) units_shut_down(units_table(), units_up_to(unit_index_xmlpa));
  }
  bool ok;
};

// Words of prose, a few with letters beyond ASCII.
const char* const words[] = {"the",  "slide",     "window", "caf\xC3\xA9", "of",      "and",
                             "r\xC3\xA9sum\xC3\xA9", "site",   "\xE2\x80\x94", "kestrin", "light",
                             "a",    "picture",   "over",   "na\xC3\xAFve", "river",   "to"};

// Prose of about target bytes: chapters of paragraphs whose text is wrapped at about 76 columns
// (line_end between lines), with an entity or an emphasis now and then.
std::string prose(size_t target, const char* line_end) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  s += line_end;
  s += "<book lang=\"en\">";
  s += line_end;
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int chapter = 0; s.size() + 2000 < target; ++chapter) {
    s += "<chapter n=\"" + std::to_string(chapter) + "\"><title>Chapter " +
         std::to_string(chapter) + "</title>";
    s += line_end;
    for (int p = 0; p < 6 && s.size() + 2000 < target; ++p) {
      s += "<p>";
      size_t column = 3;
      for (int w = 0; w < 110; ++w) {
        std::string word = words[next() % 17];
        const uint32_t pick = next() % 40;
        if (pick == 0) word = "&amp;";
        if (pick == 1) word = "<em>" + word + "</em>";
        if (pick == 2) word += ",";
        if (column + word.size() > 76) {
          s += line_end;
          column = 0;
        } else if (w > 0) {
          s += ' ';
          ++column;
        }
        s += word;
        column += word.size();
      }
      s += ".</p>";
      s += line_end;
    }
    s += "</chapter>";
    s += line_end;
  }
  s += "</book>";
  s += line_end;
  return s;
}

// A slide-like document of about target bytes: resources, merges, layers and buttons with their
// attributes, indented, with a comment now and then and short texts.
std::string slides(size_t target) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n";
  for (int i = 0; s.size() + 600 < target; ++i) {
    const std::string n = std::to_string(i);
    if (i % 8 == 0) s += "  <!-- group " + n + " -->\n";
    s += "  <resdraw resid=\"draw" + n +
         "\" size=\"24,16\" figure=\"roundrect\" stroke=\"on\" thick=\"64\" round=\"4,4\"/>\n";
    s += "  <resmerge resid=\"merge" + n + "\" size=\"64,64\">\n";
    s += "    <merge resref=\"draw" + n + "\" pos=\"3,4\" combine=\"add\" shadowref=\"s1\"/>\n";
    s += "  </resmerge>\n";
    s += "  <restext resid=\"txt" + n + "\" width=\"300\" height=\"40\" fontref=\"f1\">\n";
    s += "    <text fontref=\"f1\">Caf\xC3\xA9 number " + n + " &amp; its menu</text>\n";
    s += "  </restext>\n";
    s += "  <layer layerid=\"layer" + n + "\" leapout=\"all\" resref=\"merge" + n + "\" pos=\"" +
         std::to_string(i * 6) + ",100\" align=\"left-top\" combine=\"add\"/>\n";
  }
  s += "</kestrin-ksdl>\n";
  return s;
}

struct sample {
  const char* name;
  std::string bytes;
};

const std::vector<sample>& samples() {
  static const std::vector<sample> all = {
      {"prose 120 KB", prose(120000, "\n")},
      {"prose 240 KB", prose(240000, "\n")},
      {"prose 180 KB CR LF", prose(180000, "\r\n")},
      {"slides 100 KB", slides(100000)},
      {"slides 250 KB", slides(250000)},
  };
  return all;
}

// Our side: the bytes in a byte string, and the text, parser, tree and record used parse after
// parse.
class ours {
 public:
  explicit ours(const std::string& bytes) {
    source_ = mstring_object_create();
    const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    mstring_load_from_buffer(source_, &buffer);
  }
  ~ours() {
    xmlerr_object_destroy(err_);
    xmltree_object_destroy(tree_);
    xmlpa_object_destroy(parser_);
    ustring_object_destroy(text_);
    mstring_object_destroy(source_);
  }
  ours(const ours&) = delete;
  ours& operator=(const ours&) = delete;

  bool parse() {
    return stringconv_ustring_from_mstring_utf8(text_, source_) == 1 &&
           xmlpa_init(parser_, 0) == 1 && xmltree_init(tree_, 32768, 32, 1) == 1 &&
           xmlerr_clear(err_) == 1 && xmlpa_parse(parser_, text_, 2, 8, tree_, err_) == 1;
  }

 private:
  mstring_handle source_ = 0;
  ustring text_ = ustring_object_create();
  xmlpa parser_ = xmlpa_object_create();
  xmltree tree_ = xmltree_object_create();
  xmlerr err_ = xmlerr_object_create();
};

bool libxml2_parse(const std::string& bytes) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "doc.xml", nullptr,
                                XML_PARSE_NONET);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

bool expat_parse(const std::string& bytes) {
  XML_Parser p = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

void BM_XmlParseRatios(benchmark::State& state) {
  (void)player_heap;
  const units_up units;
  const sample& doc = samples()[static_cast<size_t>(state.range(0))];
  ours own(doc.bytes);
  auto our_parse = [&own] { return own.parse(); };
  auto libxml2 = [&doc] { return libxml2_parse(doc.bytes); };
  auto expat = [&doc] { return expat_parse(doc.bytes); };
  if (!units.ok || !our_parse() || !libxml2() || !expat()) {
    state.SkipWithError("a side refused the document");
    return;
  }
  constexpr int rounds = 9;
  constexpr int parses_per_round = 10;
  for (auto _ : state) {
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
      best[0] = std::min(best[0], bench_pair::time_calls(our_parse, parses_per_round));
      best[1] = std::min(best[1], bench_pair::time_calls(libxml2, parses_per_round));
      best[2] = std::min(best[2], bench_pair::time_calls(expat, parses_per_round));
    }
    state.counters["ours_us"] = best[0] * 1e6;
    state.counters["libxml2_us"] = best[1] * 1e6;
    state.counters["expat_us"] = best[2] * 1e6;
    state.counters["libxml2/ours"] = best[1] / best[0];
    state.counters["expat/ours"] = best[2] / best[0];
  }
  state.SetLabel(doc.name + std::string(" (") + std::to_string(doc.bytes.size() / 1000) + " KB)");
}
BENCHMARK(BM_XmlParseRatios)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
