// Loading and saving a recently visited list of 1,000 entries and a favourites list of 1,000
// records, in a folder on tmpfs (/dev/shm) so that the flushes to the device cost next to nothing.
// The lists are written once by the library; each load reads, decodes, parses and checks every
// address; each save writes the whole file through its temporary file.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

// Gives each list benchmark its own temporary folder holding both saved lists, and removes it
// afterwards. The constructor starts the units, points the path service at the folder, fills both
// models and saves them, leaving the outcome in ok for the benchmark to check. The load benchmarks
// then read those files into new models, while the save benchmarks change the fixture's models and
// write them again. Teardown runs in the opposite direction, with the units shut down last.
struct fixture {
  fixture() {
    units_start_up(units_table(), units_up_to(unit_index_vuifavorites));
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/dev/shm/kprt-bench-lists-XXXXXX";
    folder = mkdtemp(pattern);
    srvrootpaths_paths paths{};
    // Points into the folder member, which stays unchanged until after srvrootpaths_clear has run
    // in the destructor.
    paths.path[3] = folder.c_str();
    srvrootpaths_setup(&paths);
    recents = vuirecents_object_create();
    favorites = vuifavorites_object_create();
    vuirecents_init(recents);
    vuifavorites_init(favorites);
    const ustring text = ustring_object_create();
    for (int i = 0; i < 1000; ++i) {
      const std::string address = "kestrin-network-" + std::to_string(i % 37) + "*site-name-" +
                                  std::to_string(i);
      ustring_from_string(text, address.c_str(), 0);
      vuirecents_ka_visited(recents, text, text);
      // Spreads the numbers over the records: the fifth value cycles through -1, 0 and 1, and the
      // last stays within 250 to 949. For i = 999 they are 999, -999, -1 and 549.
      const vuifavorites_site site{text, text, i, -i, i % 3 - 1, 250 + i % 700};
      vuifavorites_add_favorite(favorites, &site);
    }
    ustring_object_destroy(text);
    ok = vuirecents_data_save(recents) == 1 && vuifavorites_data_save(favorites) == 1;
  }
  ~fixture() {
    vuirecents_object_destroy(recents);
    vuifavorites_object_destroy(favorites);
    // The paths are cleared before the folder they name is deleted.
    srvrootpaths_clear();
    std::filesystem::remove_all(folder);
    units_shut_down(units_table(), units_up_to(unit_index_vuifavorites));
  }
  std::string folder;
  vuirecents recents = 0;
  vuifavorites favorites = 0;
  bool ok = false;
};

void BM_RecentsLoad(benchmark::State& state) {
  fixture f;
  // No return is needed: after SkipWithError the range-for over state runs no iterations.
  if (!f.ok) state.SkipWithError("lists not written");
  for (auto _ : state) {
    // Creating, initialising and destroying the model are timed with the load, so each iteration
    // starts from a new model.
    const vuirecents model = vuirecents_object_create();
    vuirecents_init(model);
    vuirecents_data_load(model);
    benchmark::DoNotOptimize(vuirecents_is_active(model));
    vuirecents_object_destroy(model);
  }
}

void BM_RecentsSave(benchmark::State& state) {
  fixture f;
  if (!f.ok) state.SkipWithError("lists not written");
  for (auto _ : state) {
    vuirecents_clear_data(f.recents);  // forces a write; a visit list of nothing then
    // Refilling the list is left out of the timing, so the measured part is the clear above and
    // the save below. The text handle is also created and released while the clock is stopped.
    state.PauseTiming();
    const ustring text = ustring_object_create();
    for (int i = 0; i < 1000; ++i) {
      // One network serves all entries here, so these addresses are a little shorter than the
      // fixture's.
      const std::string address = "kestrin-network*site-name-" + std::to_string(i);
      ustring_from_string(text, address.c_str(), 0);
      vuirecents_ka_visited(f.recents, text, text);
    }
    ustring_object_destroy(text);
    state.ResumeTiming();
    if (vuirecents_data_save(f.recents) != 1) state.SkipWithError("save failed");
  }
}

void BM_FavouritesLoad(benchmark::State& state) {
  fixture f;
  if (!f.ok) state.SkipWithError("lists not written");
  for (auto _ : state) {
    const vuifavorites model = vuifavorites_object_create();
    vuifavorites_init(model);
    vuifavorites_data_load(model);
    benchmark::DoNotOptimize(vuifavorites_get_count(model));
    vuifavorites_object_destroy(model);
  }
}

void BM_FavouritesSave(benchmark::State& state) {
  fixture f;
  if (!f.ok) state.SkipWithError("lists not written");
  const ustring text = ustring_object_create();
  // This is the address the fixture gave its record for i = 0, so the update names a favourite
  // that is already in the list.
  ustring_from_string(text, "kestrin-network-0*site-name-0", 0);
  const vuifavorites_site site{text, text, 1, 2, 0, 500};
  for (auto _ : state) {
    vuifavorites_update_favorite(f.favorites, &site);
    if (vuifavorites_data_save(f.favorites) != 1) state.SkipWithError("save failed");
  }
  // Released only after the loop, because site carries this handle into each update.
  ustring_object_destroy(text);
}

}  // namespace

// Runs each benchmark five times and prints only the summary figures, such as mean and median,
// which smooths out noise between runs.
BENCHMARK(BM_RecentsLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_RecentsSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FavouritesLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FavouritesSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
