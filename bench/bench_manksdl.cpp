// Parsing a slide document of about 64 KB into the slide manager (decode, XML tree, validation,
// tables, use counts and memory-usage rules) against libxml2 reading the same bytes into its tree.
// The document holds 112 drawn resources, 16 merge resources of 16 shadowed merges each, 96 slide
// layers and 32 buttons of one layer, padded with a comment. The whole program runs under the
// player's heap settings, which the player makes at the start of its main.
// BM_ManksdlAgainstLibxml2 compares the two in one run: nine rounds, each timing a batch of
// libxml2's parses, of first parses (a fresh manager each) and of later parses (one manager kept),
// one batch after the other; each side's best round gives its time, and the ratios are libxml2's
// time over the manager's (above 1 when the manager is faster).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "manksdl/manksdl.h"
#include "mstring/mstring.h"
#include "plat/plat.h"
#include "units/units.h"

namespace {

[[maybe_unused]] const bool player_heap = (plat::SetProgramHeap(), true);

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

// The document, its bytes for the manager, and the units the manager needs.
struct slide_input {
  units_up up;
  std::string document = slide_document();
  mstring_handle bytes = mstring_object_create();
  slide_input() { mstring_from_string(bytes, document.c_str(), 0); }
  ~slide_input() { mstring_object_destroy(bytes); }
  slide_input(const slide_input&) = delete;
  slide_input& operator=(const slide_input&) = delete;
};

bool libxml2_parse(const std::string& document) {
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "slide.xml",
                                nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

bool manager_parse(uint32_t manager, mstring_handle bytes) {
  int32_t code = 0;
  return manksdl_parse_perform(manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, bytes,
                               &code) == 1;
}

// A manager's first parse, as each slide load of the player makes it: a new manager per document,
// destroyed after it (libxml2's parse likewise frees its document each time).
bool first_parse(mstring_handle bytes) {
  const uint32_t manager = manksdl_object_create();
  const bool parsed = manager_parse(manager, bytes);
  manksdl_object_destroy(manager);
  return parsed;
}

// A later parse: the manager is cleared and keeps its XML nodes and element records.
bool later_parse(uint32_t manager, mstring_handle bytes) {
  manksdl_clear(manager);
  return manager_parse(manager, bytes);
}

void BM_ManksdlParse(benchmark::State& state) {
  slide_input in;
  const uint32_t manager = manksdl_object_create();
  for (auto _ : state) {
    if (!later_parse(manager, in.bytes)) {
      state.SkipWithError("the parse failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
  manksdl_object_destroy(manager);
}
BENCHMARK(BM_ManksdlParse);

void BM_ManksdlFirstParse(benchmark::State& state) {
  slide_input in;
  for (auto _ : state) {
    if (!first_parse(in.bytes)) {
      state.SkipWithError("the parse failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
}
BENCHMARK(BM_ManksdlFirstParse);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  const std::string document = slide_document();
  for (auto _ : state) {
    if (!libxml2_parse(document)) {
      state.SkipWithError("libxml2 refused the document");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_Libxml2ReadMemory);

// The time of one parse in a batch, in microseconds, or a negative value when a parse failed.
template <typename Parse>
double batch_time(int count, Parse parse) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!parse()) return -1;
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

void BM_ManksdlAgainstLibxml2(benchmark::State& state) {
  slide_input in;
  const std::string& document = in.document;
  const mstring_handle bytes = in.bytes;
  const uint32_t kept = manksdl_object_create();
  constexpr int rounds = 9;
  constexpr int batch = 16;
  double best[3] = {1e300, 1e300, 1e300};  // libxml2, first parse, later parse
  bool parsed = true;
  for (auto _ : state) {
    // Warm: each side once before the rounds.
    parsed = libxml2_parse(document) && first_parse(bytes) && later_parse(kept, bytes);
    for (int round = 0; parsed && round < rounds; ++round) {
      const double times[3] = {batch_time(batch, [&] { return libxml2_parse(document); }),
                               batch_time(batch, [&] { return first_parse(bytes); }),
                               batch_time(batch, [&] { return later_parse(kept, bytes); })};
      for (int k = 0; k < 3; ++k) {
        parsed = parsed && times[k] >= 0;
        best[k] = std::min(best[k], times[k]);
      }
    }
  }
  if (parsed) {
    state.counters["libxml2_us"] = best[0];
    state.counters["first_us"] = best[1];
    state.counters["later_us"] = best[2];
    state.counters["first_ratio"] = best[0] / best[1];
    state.counters["later_ratio"] = best[0] / best[2];
  } else {
    state.SkipWithError("a parse failed");
  }
  manksdl_object_destroy(kept);
}
BENCHMARK(BM_ManksdlAgainstLibxml2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
