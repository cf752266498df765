// Address parsing against libidn2's IDNA2008 lookup in the same run, over 100,000 typical addresses
// in Latin, Cyrillic, Arabic and Han script (about a third with upper-case letters to fold). Each
// address "network*site" is handed to libidn2 as the domain "network.site". Compare the
// items-per-second figures (addresses) of the pair.
#include <benchmark/benchmark.h>
#include <idn2.h>

#include <string>
#include <vector>

#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "units/units.h"

namespace {

// Builds one repeatable set of mixed-script addresses and times two parsers over it. Both
// benchmarks call the same generator, then convert its output to their parser's input form before
// the clock starts: lists of code points for one, UTF-8 domains for the other. Each iteration goes
// through the whole set, and a refusal anywhere marks the run as an error, so a reported figure
// stands for accepted addresses only.
constexpr size_t address_count = 100000;

// Words of one script that make valid names on their own and joined.
const std::vector<std::u32string> words[] = {
    {U"kestrin", U"music", U"Ecole", U"stra\u00DFe", U"caf\u00E9", U"Player", U"news", U"Garten"},
    {U"\u043F\u0440\u0438\u043C\u0435\u0440", U"\u041C\u043E\u0441\u043A\u0432\u0430",
     U"\u043A\u043D\u0438\u0433\u0430", U"\u0414\u043E\u043C"},
    {U"\u0645\u062B\u0627\u0644", U"\u0643\u062A\u0627\u0628", U"\u0645\u0648\u0642\u0639",
     U"\u0634\u0628\u0643\u0629"},
    {U"\u4F8B\u5B50", U"\u97F3\u4E50", U"\u65B0\u95FB", U"\u4E66\u5E97"},
};

std::vector<std::u32string> make_addresses() {
  std::vector<std::u32string> addresses;
  // The fixed seed makes each call return the same sequence, which is what lets the two benchmarks
  // be compared.
  uint32_t seed = 2026;
  const auto next = [&seed](size_t bound) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the seed because the low bits of such a generator repeat quickly.
    // The first draw turns 2026 into 2338904795, whose upper half is 35688, and 35688 % 4 = 0
    // picks the Latin words.
    return static_cast<size_t>((seed >> 16) % bound);
  };
  while (addresses.size() < address_count) {
    // One script is drawn per address, and both the network and the site take their words from it,
    // so no address mixes scripts. About half the networks join two words.
    const auto& script = words[next(std::size(words))];
    std::u32string network = script[next(script.size())];
    if (next(2) == 0) network += script[next(script.size())];
    addresses.push_back(network + U"*" + script[next(script.size())]);
  }
  return addresses;
}

// Encodes code points below 0x10000 in one to three bytes, which covers all the words above; a
// word beyond that range would need a four-byte branch. U+00E9 becomes C3 A9, and U+4F8B becomes
// E4 BE 8B.
std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void BM_KprtParse(benchmark::State& state) {
  if (units_start_up(units_table(), units_up_to(unit_index_manikap)) != 1) {
    state.SkipWithError("units did not start");
    return;
  }
  const std::vector<std::u32string> addresses = make_addresses();
  std::vector<uint32_t> lists;
  for (const std::u32string& address : addresses) {
    const uint32_t list = nlist_int32_object_create();
    for (char32_t c : address) nlist_int32_add(list, static_cast<int32_t>(c));
    lists.push_back(list);
  }
  const uint32_t object = manikap_kestrin_address_object_create();
  int64_t compliant = 0;
  for (auto _ : state) {
    for (uint32_t list : lists) {
      int32_t error = 0;
      // One address object is reused for all parses, so its creation is not part of the figure.
      compliant += manikap_kestrin_address_parse(object, list, &error);
    }
  }
  // Each accepted address adds 1, so the sum must equal iterations times 100000; a single refusal
  // makes it fall short.
  if (compliant != static_cast<int64_t>(state.iterations() * address_count)) {
    state.SkipWithError("an address was refused");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(address_count));
  // The object and the lists go before the units that serve them are shut down.
  manikap_kestrin_address_object_destroy(object);
  for (uint32_t list : lists) nlist_int32_object_destroy(list);
  units_shut_down(units_table(), units_up_to(unit_index_manikap));
}
BENCHMARK(BM_KprtParse)->Name("Parse/kprt")->Unit(benchmark::kMillisecond);

void BM_Idn2Lookup(benchmark::State& state) {
  std::vector<std::string> domains;
  for (std::u32string address : make_addresses()) {
    // The loop variable is a copy, so it can be edited. The generator puts exactly one asterisk in
    // each address, so find always succeeds: kestrin*news becomes kestrin.news.
    address[address.find(U'*')] = U'.';
    domains.push_back(utf8(address));
  }
  int64_t failures = 0;
  for (auto _ : state) {
    for (const std::string& domain : domains) {
      // Reset for each call, so a failed lookup leaves no pointer from the previous domain to be
      // freed twice.
      uint8_t* lookup = nullptr;
      failures += idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()), &lookup, 0) != IDN2_OK;
      idn2_free(lookup);
    }
  }
  if (failures != 0) state.SkipWithError("a domain was refused");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(address_count));
}
BENCHMARK(BM_Idn2Lookup)->Name("Parse/idn2")->Unit(benchmark::kMillisecond);

}  // namespace
