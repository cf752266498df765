// One tick over a full task table: 16 sites opening, each with its address lookup held running on
// a scripted generator (10 of them on the 10 processors, 6 waiting), and 34 slide tasks of those
// sites just added, 50 tasks in all. What is timed is the time-out report and its tick (freeze with
// the collisions, progress, ended steps, terminated tasks, waiting tasks, launch, slots, timed
// slides); adding the tasks, the command drain and the cycle's ends are not. The target is a
// median under 100 us.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.h"
#include "genksdl/genksdl.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "support/run_environment.h"
#include "support/scripted_generator.h"
#include "units/units.h"

namespace {

// Every announced command taken, the cycle left.
bool drain_and_leave(mankprt manager) {
  uint32_t code = 0, id = 0;
  int32_t has = 0, timeout = 0;
  while (mankprt_controller_get_next_command(manager, &has, &id, &code) != 0 && has != 0) {
    internal_mankprt_command_take(manager, id);
  }
  return mankprt_controller_sync_leave(manager, &timeout, &code) != 0;
}

bool timeout_cycle(mankprt manager) {
  uint32_t code = 0;
  const uint32_t event = mankprt_event_interactive_state_timeout;
  return mankprt_controller_sync_enter(manager, 10, &code) != 0 &&
         mankprt_controller_event_interactive_state_timeout_report(manager, &event, &code) != 0 &&
         drain_and_leave(manager);
}

// The address object, reference and preferred forms of a typed address; false when it is not one.
struct typed_address {
  uint32_t address = manikap_kestrin_address_object_create();
  ustring preferred = ustring_object_create();
  ustring reference = ustring_object_create();
  ~typed_address() {
    ustring_object_destroy(reference);
    ustring_object_destroy(preferred);
    manikap_kestrin_address_object_destroy(address);
  }
  bool parse(const std::string& ascii) {
    const uint32_t list = nlist_int32_object_create();
    const buffer_record buffer{static_cast<uint32_t>(ascii.size()), const_cast<char*>(ascii.data())};
    int32_t label = 0;
    const bool ok =
        stringconv_nlist_from_buffer_utf8(list, &buffer) != 0 &&
        internal_mankprt_kestrin_address_is_valid(list, address, preferred, reference, &label) != 0;
    nlist_int32_object_destroy(list);
    return ok;
  }
};

void BM_TickWithSixteenSitesAndFiftyTasks(benchmark::State& state) {
  if (units_start_up(units_table(), units_up_to(unit_index_mankprt)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  scripted_generator::reset();
  scripted_generator::next.zones = -1;
  scripted_generator::next.ends_on_abort = 1;
  scripted_generator::next.zone_sleep_ms = 5;
  taskmanager_set_generator_functions(taskmanager_generator_lookup, &scripted_generator::functions);
  taskmanager_set_generator_functions(taskmanager_generator_slide, &scripted_generator::functions);
  const mankprt manager = mankprt_object_create();
  uint32_t code = 0;
  const mankprt_gui_information gui = bench_run_gui();
  if (manager == 0 || mankprt_init(manager) == 0 || mankprt_controller_start(manager, &code) == 0 ||
      mankprt_controller_sync_enter(manager, -1, &code) == 0 ||
      kprt_set_run_environment(kprt_build_binaries_folder()).empty() ||
      mankprt_controller_event_run_report(manager, &gui, &code) == 0 || !drain_and_leave(manager)) {
    state.SkipWithError("the controller did not start");
    // Landed here too, so that the next repetition can take the units off again.
    mankprt_object_destroy(manager);
    units_shut_down(units_table(), units_up_to(unit_index_mankprt));
    return;
  }
  bool ready = true;
  // 16 sites, one address each, opened in their own cycles as the access window would.
  for (char c = 'a'; ready && c < 'a' + 16; ++c) {
    typed_address typed;
    ready = typed.parse(std::string("bench*site") + c) && mankprt_controller_sync_enter(manager, 10, &code) != 0;
    const uint32_t event = mankprt_event_interactive_state_timeout;
    ready = ready &&
            internal_mankprt_kestrin_address_do_open(manager, typed.address, typed.reference,
                                                     typed.preferred, 2009005, &code) != 0 &&
            mankprt_controller_event_interactive_state_timeout_report(manager, &event, &code) != 0 &&
            drain_and_leave(manager);
  }
  // 34 slide tasks more, buttons, reloads and timed slides spread over the 16 sites, added in each
  // measured cycle before its report as events would add them. A site holds one task at a time:
  // the tick's freeze cancels the newcomers against the running lookups, and the unmeasured ticks
  // that follow remove them, so that every measured tick starts from the same table.
  const taskmanager tasks = mankprt_get_task_manager(manager);
  const ustring network = ustring_object_create();
  const ustring file = ustring_object_create();
  ustring_from_string(network, "FS", 0);
  ustring_from_string(file, "/next.ksdl", 0);
  const genksdl_input input{0,   mankprt_get_uit(manager), network, file, 401, 0, 0, 2, 0, 0,
                            101, 201,                      0,       0,    0,   9};
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  ready = ready && timeout_cycle(manager) && taskmanager_get_task_count(tasks) == 16;
  const uint32_t event = mankprt_event_interactive_state_timeout;
  int64_t most = 0;
  if (!ready) {
    state.SkipWithError("the sites were not set up");
  } else {
    for (auto _ : state) {
      state.PauseTiming();
      bool added = mankprt_controller_sync_enter(manager, 10, &code) != 0;
      for (uint32_t i = 0; added && i < 34; ++i) {
        added = taskmanager_task_add(tasks, sites->slots[i % 16].handle_site,
                                     taskmanager_type_button + static_cast<int32_t>(i % 3),
                                     &input) != 0;
      }
      if (!added || taskmanager_get_task_count(tasks) != 50) {
        state.SkipWithError("the table was not filled");
        break;
      }
      state.ResumeTiming();
      const int32_t ok =
          mankprt_controller_event_interactive_state_timeout_report(manager, &event, &code);
      state.PauseTiming();
      const int64_t left = taskmanager_get_task_count(tasks);
      most = left > most ? left : most;
      if (ok == 0 || !drain_and_leave(manager)) {
        uint32_t cause = 0;
        internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager), 0, &cause);
        state.SkipWithError(("a cycle failed, cause " + std::to_string(cause)).c_str());
        break;
      }
      // The cancelled newcomers leave the table in the following ticks.
      for (int i = 0; i < 10 && taskmanager_get_task_count(tasks) != 16; ++i) timeout_cycle(manager);
      state.ResumeTiming();
    }
    state.counters["tasks_left"] = static_cast<double>(most);
  }
  ustring_object_destroy(file);
  ustring_object_destroy(network);
  mankprt_object_destroy(manager);
  taskmanager_set_generator_functions(taskmanager_generator_lookup, nullptr);
  taskmanager_set_generator_functions(taskmanager_generator_slide, nullptr);
  units_shut_down(units_table(), units_up_to(unit_index_mankprt));
}
BENCHMARK(BM_TickWithSixteenSitesAndFiftyTasks)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
