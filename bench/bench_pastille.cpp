// One cycle of the pastille's animation at scale 1000 while a lookup runs: the cycle opened 56 ms
// after the last (so that every cycle reaches a new frame), the animation step decoding the 64x64
// frame and queueing the picture, the picture popped, the cycle closed. The target is a median
// under 1 ms.
#include <benchmark/benchmark.h>

#include "bench_gui.h"
#include "calltime/calltime.h"
#include "mankprt/mankprt.h"
#include "support/run_environment.h"
#include "units/units.h"

namespace {

// A made-up clock in milliseconds, so that no pass has to wait for real time.
int64_t clock_ms = 1000;
int32_t stepping_counter(int64_t* counter, int64_t* frequency) {
  // The step is taken per reading, not per cycle: the first reading gives 1056, the next 1112. The
  // frequency of 1000 makes one tick a millisecond.
  clock_ms += 56;
  *counter = clock_ms;
  *frequency = 1000;
  return 1;
}

void BM_PastilleAnimationCycle(benchmark::State& state) {
  if (units_start_up(units_table(), units_up_to(unit_index_mankprt)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  // Installed before the manager is created, so its life runs on the stepping clock.
  calltime_set_counter_reader(stepping_counter);
  const mankprt manager = mankprt_object_create();
  uint32_t code = 0;
  mankprt_gui_information gui = bench_run_gui();
  int32_t has = 0, timeout = 0;
  uint32_t id = 0;
  // The order matters and `||` stops at the first failure: the run report is made after the
  // controller has started and its sync section is entered.
  if (manager == 0 || mankprt_init(manager) == 0 || mankprt_controller_start(manager, &code) == 0 ||
      mankprt_controller_sync_enter(manager, -1, &code) == 0 ||
      kprt_set_run_environment(kprt_build_binaries_folder()).empty() ||
      mankprt_controller_event_run_report(manager, &gui, &code) == 0) {
    state.SkipWithError("the controller did not start");
    return;
  }
  // Takes out what the run report queued, so that the first timed cycle does not pay for it.
  while (mankprt_controller_get_next_command(manager, &has, &id, &code) != 0 && has != 0) {
    internal_mankprt_command_take(manager, id);
  }
  mankprt_controller_sync_leave(manager, &timeout, &code);
  const vuipastille pastille = mankprt_get_pastille(manager);
  vuipastille_set_technical_state(pastille, vuipastille_state_shown);
  const uint32_t timeout_event = mankprt_event_interactive_state_timeout;
  for (auto _ : state) {
    mankprt_controller_sync_enter(manager, 56, &code);
    mankprt_controller_event_interactive_state_timeout_report(manager, &timeout_event, &code);
    internal_mankprt_lookup_animation_hold(manager);
    if (internal_mankprt_ui_pastille_animate(manager) == 0) {
      state.SkipWithError("the animation failed");
      break;
    }
    // Emptied in each cycle so that commands do not pile up. The picture command has its own pop,
    // which hands out the record and picture; others are simply taken.
    while (mankprt_controller_get_next_command(manager, &has, &id, &code) != 0 && has != 0) {
      uint32_t record = 0;
      bmp_handle picture = 0;
      if (id == mankprt_command_pastille_update_image) {
        mankprt_ui_pastille_command_update_image_pop(manager, &record, &picture, &code);
        benchmark::DoNotOptimize(picture);
      } else {
        internal_mankprt_command_take(manager, id);
      }
    }
    mankprt_controller_sync_leave(manager, &timeout, &code);
  }
  // The manager goes first, while the stepping clock and the units are still in place.
  mankprt_object_destroy(manager);
  calltime_set_counter_reader(nullptr);
  units_shut_down(units_table(), units_up_to(unit_index_mankprt));
}
// The aggregates of the five repetitions include the median, which the target refers to.
BENCHMARK(BM_PastilleAnimationCycle)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
