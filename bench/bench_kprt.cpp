// The library as the shell meets it, loaded with dlopen: initialize and finalize of all 112 units,
// a controller's idle cycle (sync_enter, the time-out event, the final get_next, sync_leave), the
// first cycle with the run event and every pop; and,
// inside the library, a 640 x 480 picture into premultiplied BGRA for a pop's argument pool, the
// end of a controller whose ten workers are started and idle, and the wait from a task's launch to
// its generator's first zone. Each
// reports its median against the bound the controller is built to keep (ratio = ours / bound).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_gui.h"
#include "kprt-build-id.h"
#include "kprt/kprt-internal.h"
#include "genksdl/genksdl.h"
#include "host/host_exports.h"
#include "support/run_environment.h"
#include "support/scripted_generator.h"
#include "taskmanager/taskmanager.h"
#include "units/units.h"

namespace {

using bound_api = kprt_host::api;

// The library loaded once for the process, bound by name.
bound_api* library() {
  static bound_api api{};
  static bool loaded = false;
  if (!loaded) {
    void* handle = dlopen(KPRT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return nullptr;
    }
#define KPRT_BENCH_BIND(name, parameters) api.name = reinterpret_cast<name##_fn>(dlsym(handle, #name));
    KPRT_EXPORT_TABLE(KPRT_BENCH_BIND)
#undef KPRT_BENCH_BIND
    loaded = true;
  }
  return &api;
}

const kprt_text_argument identifier{KPRT_BUILD_IDENTIFIER_LENGTH, KPRT_BUILD_IDENTIFIER};

// The run event's folders, as the shell sets them: the library's own folder (with the font pack)
// and a fresh output folder for the process. False when the folder cannot be made.
bool set_run_folders() {
  static const std::string output = kprt_set_run_environment(
      std::filesystem::path(KPRT_LIBRARY_PATH).parent_path().string());
  return !output.empty();
}

// The rest of an open cycle as the shell runs it: every announced command popped through its
// export, then sync_leave. False when a pop or the leave is refused.
bool pop_all_and_leave(const bound_api& api, kprt_controller_handle handle) {
  kprt_result_code code = 0;
  int32_t has = 0, delay = 0;
  kprt_command_id id = 0;
  while (api.kprt_controller_get_next_command(handle, &has, &id, &code) == 1 && has != 0) {
    if (!kprt_host::pop_through_export(api, handle, id, [](const void*) {}, &code)) return false;
  }
  return api.kprt_controller_sync_leave(handle, &delay, &code) == 1;
}

void report_bound(benchmark::State& state, double bound_seconds) {
  state.counters["bound_s"] = bound_seconds;
}

void BM_LibraryInitialize(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    api->kprt_library_finalize();
  }
  report_bound(state, 10e-3);
}
BENCHMARK(BM_LibraryInitialize)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

void BM_LibraryFinalize(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  for (auto _ : state) {
    if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
    const auto start = std::chrono::steady_clock::now();
    api->kprt_library_finalize();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  report_bound(state, 5e-3);
}
BENCHMARK(BM_LibraryFinalize)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

void BM_IdleCycle(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  api->kprt_controller_start(&handle, &code);
  kprt_screen screen{1920, 1080, 0, 1000};
  int32_t placement = KPRT_PLACEMENT_DEFAULT;
  const kprt_gui_information gui{KPRT_EVENT_CONTROLLER_RUN, KPRT_GUI_MODE_0, 1, &screen, 1,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_MASK_FORMAT_1,
                                 KPRT_STRING_ENCODING_UTF16LE, KPRT_SECOND_MODE_0, 1, &placement,
                                 KPRT_PLACEMENT_DEFAULT, 1};
  int32_t has = 0, delay = 0;
  kprt_command_id id = 0;
  api->kprt_controller_sync_enter(handle, -1, &code);
  if (!set_run_folders() || api->kprt_controller_event_run_report(handle, &gui, &code) != 1 ||
      !pop_all_and_leave(*api, handle)) {
    return state.SkipWithError("first cycle");
  }
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  for (auto _ : state) {
    api->kprt_controller_sync_enter(handle, 10, &code);
    api->kprt_controller_event_interactive_state_timeout_report(handle, &timeout, &code);
    api->kprt_controller_get_next_command(handle, &has, &id, &code);
    api->kprt_controller_sync_leave(handle, &delay, &code);
    if (code != KPRT_RESULT_SUCCESS) return state.SkipWithError("cycle refused");
  }
  api->kprt_library_finalize();
  report_bound(state, 5e-6);
}
BENCHMARK(BM_IdleCycle)->Repetitions(9)->ReportAggregatesOnly(true);

// The first cycle as the shell runs it: sync_enter, the run event (root folders, the font pack
// checked, every picture drawn, the windows relabelled, the lists loaded, the pastille opened),
// every command popped through its export, sync_leave. Cold: in a library just initialized, whose
// font pack check digests the whole pack (about 88 MB). Warm: a further controller of the same
// library, whose check finds the pack's folder already verified and reads its size only; each is
// quit and stopped after its first cycle.
const kprt_screen bench_screens[2] = {{1920, 1080, 0, 1000}, {1280, 1024, 0, 1000}};
const int32_t bench_placement = KPRT_PLACEMENT_DEFAULT;
const kprt_gui_information bench_gui{KPRT_EVENT_CONTROLLER_RUN, KPRT_GUI_MODE_0, 1,
                                     bench_screens, 2, KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
                                     KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_MASK_FORMAT_1,
                                     KPRT_STRING_ENCODING_UTF16LE, KPRT_SECOND_MODE_0, 1,
                                     &bench_placement, KPRT_PLACEMENT_DEFAULT, 1};

// Starts a controller and runs its first cycle; its duration in seconds, or -1 when refused.
double timed_first_cycle(const bound_api& api, kprt_controller_handle* handle) {
  kprt_result_code code = 0;
  api.kprt_controller_start(handle, &code);
  const auto start = std::chrono::steady_clock::now();
  api.kprt_controller_sync_enter(*handle, -1, &code);
  const bool ran = api.kprt_controller_event_run_report(*handle, &bench_gui, &code) == 1 &&
                   pop_all_and_leave(api, *handle);
  const auto end = std::chrono::steady_clock::now();
  return ran ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_FirstCycleCold(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  if (!set_run_folders()) return state.SkipWithError("folders");
  for (auto _ : state) {
    if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
    kprt_controller_handle handle = 0;
    const double seconds = timed_first_cycle(*api, &handle);
    api->kprt_library_finalize();
    if (seconds < 0) return state.SkipWithError("first cycle");
    state.SetIterationTime(seconds);
  }
  report_bound(state, 20e-3);
}
BENCHMARK(BM_FirstCycleCold)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FirstCycle(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  if (!set_run_folders()) return state.SkipWithError("folders");
  if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
  kprt_controller_handle handle = 0;
  // The first controller digests the pack.
  if (timed_first_cycle(*api, &handle) < 0) return state.SkipWithError("first cycle");
  const kprt_event_record quit{KPRT_EVENT_CONTROLLER_QUIT};
  const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  const auto end_controller = [&] {
    kprt_result_code code = 0;
    api->kprt_controller_sync_enter(handle, 10, &code);
    api->kprt_controller_event_quit_report(handle, &quit, &code);
    pop_all_and_leave(*api, handle);
    for (int i = 0; i < 1000 && api->kprt_controller_stop(handle, &code) != 1; ++i) {
      api->kprt_controller_sync_enter(handle, 10, &code);
      api->kprt_controller_event_interactive_state_timeout_report(handle, &timeout, &code);
      pop_all_and_leave(*api, handle);
    }
  };
  end_controller();
  for (auto _ : state) {
    const double seconds = timed_first_cycle(*api, &handle);
    if (seconds < 0) return state.SkipWithError("first cycle");
    state.SetIterationTime(seconds);
    end_controller();
  }
  api->kprt_library_finalize();
  report_bound(state, 20e-3);
}
BENCHMARK(BM_FirstCycle)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

// Inside the library: a 640 x 480 picture into a pool block in the shell's format.
void BM_PictureIntoBgraPremultiplied(benchmark::State& state) {
  if (units_start_up(units_table(), units_table_size) != 1) return state.SkipWithError("units");
  const mankprt manager = mankprt_object_create();
  uint32_t code = 0;
  mankprt_init(manager);
  mankprt_controller_start(manager, &code);
  mankprt_gui_information gui = bench_run_gui();
  mankprt_controller_sync_enter(manager, -1, &code);
  if (!set_run_folders() || mankprt_controller_event_run_report(manager, &gui, &code) != 1) {
    return state.SkipWithError("run");
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  const bmp_size size{640, 480};
  const bmp_color color{200, 100, 50};
  bmp_rgba_init(bitmap, &size, 1, &color, 128);
  for (auto _ : state) {
    ctxlib_mempool pool = 0;
    ctxlib_mempool_create(&pool);
    kprt_bitmap_argument out{};
    if (internal_kprt_bitmap_argument_from_bmp(manager, &out, bitmap, 0, pool) != 1) {
      return state.SkipWithError("conversion");
    }
    benchmark::DoNotOptimize(out.pointer);
    ctxlib_mempool_destroy(pool);
  }
  bmp_rgba_object_destroy(bitmap);
  mankprt_object_destroy(manager);
  units_shut_down(units_table(), units_table_size);
  report_bound(state, 1e-3);
}
BENCHMARK(BM_PictureIntoBgraPremultiplied)->Repetitions(9)->ReportAggregatesOnly(true);

// Inside the library: the controller's end (its manager destroyed, as the stop does) while its ten
// workers are started and idle, asleep until a start or their stop request. Each worker is told to
// end before the first is waited for, so the ten end together instead of one after another.
void BM_StopTenStartedIdleWorkers(benchmark::State& state) {
  if (units_start_up(units_table(), units_table_size) != 1) return state.SkipWithError("units");
  scripted_generator::reset();
  scripted_generator::next.zones = 1;
  int32_t input = 0;
  for (auto _ : state) {
    const mankprt manager = mankprt_object_create();
    if (manager == 0 || mankprt_init(manager) != 1) return state.SkipWithError("manager");
    for (uint32_t i = 0; i < 10; ++i) {
      const processor p = mankprt_get_processor(manager, i);
      if (processor_start(p, &scripted_generator::functions, 4, &input) != 1) {
        return state.SkipWithError("start");
      }
    }
    for (uint32_t i = 0; i < 10; ++i) {
      const processor p = mankprt_get_processor(manager, i);
      while (processor_is_finished(p) == 0) callthrd_sleep(1);
      processor_stop(p);
    }
    const auto start = std::chrono::steady_clock::now();
    mankprt_object_destroy(manager);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  units_shut_down(units_table(), units_table_size);
  report_bound(state, 30e-3);
}
BENCHMARK(BM_StopTenStartedIdleWorkers)->UseManualTime()->Iterations(5)->Repetitions(9)
    ->ReportAggregatesOnly(true);

std::atomic<int64_t> first_zone_at{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t timed_zone(uint32_t handle, int32_t* more) {
  int64_t none = 0;
  first_zone_at.compare_exchange_strong(none, now_ns());
  return scripted_generator::zone(handle, more);
}

// Inside the library: from a task's launch to its generator's first zone on a worker that is
// asleep on its thread's lock (the start's signal wakes it).
void BM_LaunchToFirstZone(benchmark::State& state) {
  if (units_start_up(units_table(), units_table_size) != 1) return state.SkipWithError("units");
  scripted_generator::reset();
  scripted_generator::next.zones = 1;
  gen_interface_functions functions = scripted_generator::functions;
  functions.zone = timed_zone;
  taskmanager_set_generator_functions(taskmanager_generator_slide, &functions);
  const taskmanager tm = taskmanager_object_create();
  taskmanager_init(tm);
  const processor worker = processor_object_create();
  genksdl_input input{};
  input.network_id = ustring_object_create();
  input.slide_file = ustring_object_create();
  // Drives every iteration of one tick to its end; waiting tasks take the one processor.
  auto tick = [&]() {
    taskmanager_freeze_task_status(tm);
    while (taskmanager_get_animated_task_next_index(tm) >= 0) {
    }
    for (int32_t i; (i = taskmanager_get_ended_step_task_next_index(tm)) >= 0;) {
      int32_t result = 0;
      taskmanager_get_ended_step_task_result(tm, i, &result);
    }
    for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm)) >= 0;) {
      int32_t error = 0;
      taskmanager_get_terminated_task_processor(tm, i, &error);
    }
    for (int32_t i; (i = taskmanager_get_wait_task_next_index(tm)) >= 0;) {
      taskmanager_set_wait_task_processor(tm, i, worker);
    }
  };
  for (auto _ : state) {
    if (taskmanager_task_add(tm, 1, taskmanager_type_next, &input) != 1) {
      return state.SkipWithError("add");
    }
    tick();
    first_zone_at = 0;
    const int64_t launched = now_ns();
    if (taskmanager_launch_task(tm) != 1) return state.SkipWithError("launch");
    while (first_zone_at.load() == 0) callthrd_sleep(0);
    state.SetIterationTime(static_cast<double>(first_zone_at.load() - launched) * 1e-9);
    while (processor_is_finished(worker) == 0) callthrd_sleep(1);
    tick();
    taskmanager_launch_task(tm);
  }
  taskmanager_object_destroy(tm);
  processor_object_destroy(worker);
  ustring_object_destroy(input.network_id);
  ustring_object_destroy(input.slide_file);
  taskmanager_set_generator_functions(taskmanager_generator_slide, nullptr);
  units_shut_down(units_table(), units_table_size);
  report_bound(state, 12e-3);
}
BENCHMARK(BM_LaunchToFirstZone)->UseManualTime()->Iterations(20)->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

// ---- Open directly to site_show ------------------------------------------------------------------
// A local-folder test site opened directly through the loaded library, cycle by cycle at the delays
// the library hands back, until its site_show command is popped; against the two generators that
// do the work (the lookup on the test configuration, then the home slide's fetch, parse and
// render) run bare in this process on the same files. The bound is the bare time plus 60 ms.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "genknsl/genknsl.h"
#include "kpuit/kpuit.h"
#include "manikap/manikap.h"
#include "manucsr/manucsr.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/site_files.h"

namespace {

namespace fs = std::filesystem;

// The site test*local in a fresh output folder: its test configuration, a home slide with a 640 x
// 480 background and one button, and the pictures.
struct road_folder {
  road_folder() {
    char pattern[] = "/tmp/bench-road-XXXXXX";
    output = mkdtemp(pattern);
    fs::create_directories(output + "/local");
    std::ofstream(output + "/configuration-for-testing.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kestrin-player-configuration-for-testing>\n"
           "  <test-kestrin-site address=\"test*local\">\n"
           "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./local</folder>"
           "</ucsr-path></kestrin-site-root-directory>\n"
           "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
           "    <home-slide-file>/home.ksdl</home-slide-file>\n"
           "  </test-kestrin-site>\n"
           "</kestrin-player-configuration-for-testing>\n";
    std::ofstream(output + "/local/home.ksdl", std::ios::binary) << site_files::document(
        "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
        "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
        "<file fileid=\"two\" nature=\"static\" name=\"/two.ksdl\"/>\n"
        "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
        "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
        "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
        "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
        "combine=\"add\"/>\n"
        "<button buttonid=\"first\" goto=\"slide\" fileref=\"two\">\n"
        "<layer layerid=\"l_first\" leapout=\"lead\" resref=\"mark\" pos=\"40,40\" "
        "align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
        "<layer layerid=\"s_first\" leapout=\"lead\" resref=\"sel\" pos=\"40,40\" "
        "align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n</button>\n");
    std::ofstream(output + "/local/bg.png", std::ios::binary) << site_files::png(640, 480, 10, 20, 90);
    std::ofstream(output + "/local/hi.png", std::ios::binary) << site_files::png(160, 120, 250, 240, 20);
    resources = fs::path(KPRT_LIBRARY_PATH).parent_path().string();
  }
  ~road_folder() { fs::remove_all(output); }
  std::string output;
  std::string resources;
};

ustring bench_text(const char* s) {
  const ustring u = ustring_object_create();
  ustring_from_string(u, s, 0);
  return u;
}

// The lookup and then the home slide, run bare through the generators' own operations; seconds,
// or a negative value when a step failed.
double bare_generators(const road_folder& folder) {
  const uint32_t top = units_up_to(unit_index_genksdl);
  if (units_start_up(units_table(), top) != 1) return -1;
  srvrootpaths_paths paths = {};
  paths.path[0] = folder.resources.c_str();
  paths.path[1] = folder.output.c_str();
  paths.path[2] = folder.output.c_str();
  const kpuit uit = kpuit_object_create();
  double seconds = -1;
  if (srvrootpaths_setup(&paths) == 1 && kpuit_init(uit, 1) == 1) {
    const uint32_t address = manikap_kestrin_address_object_create();
    const uint32_t list = nlist_int32_object_create();
    for (const char c : std::string("test*local")) nlist_int32_add(list, c);
    int32_t error = 0;
    manikap_kestrin_address_parse(address, list, &error);
    const genknsl lookup = genknsl_object_create();
    const genksdl slide = genksdl_object_create();
    const manucsr fetcher = manucsr_object_create();
    const ustring network = bench_text("FS");
    const auto start = std::chrono::steady_clock::now();
    const genknsl_input lookup_input{address, uit, 300, 1000, genknsl_width_fixed};
    int32_t more = 1;
    bool ok = genknsl_start(lookup, &lookup_input) == 1;
    while (ok && more != 0) ok = genknsl_zone(lookup, &more) == 1;
    genknsl_result found{};
    uint32_t code = 0;
    ok = ok && genknsl_get_result(lookup, &found) == 1 && found.root_directory_count >= 1 &&
         manucsr_path_open(fetcher, found.root_directories[0], 8, &code) == 1;
    genksdl_input in{};
    in.path_manager = fetcher;
    in.ui_texts = uit;
    in.network_id = network;
    in.slide_file = found.home_slide_file;
    in.nature = 401;
    in.request_kind = 1;
    in.encoding = 101;
    in.ksdl_version = 201;
    in.address = found.preferred_form;
    in.network_name = found.preferred_form;
    in.site_name = found.preferred_form;
    in.address_script = 9;
    more = 1;
    ok = ok && genksdl_start(slide, &in) == 1;
    while (ok && more != 0) ok = genksdl_zone(slide, &more) == 1;
    genksdl_result result{};
    ok = ok && genksdl_get_result(slide, &result) == 1 && result.lead != 0 &&
         result.error_slide == 0;
    const auto end = std::chrono::steady_clock::now();
    if (ok) seconds = std::chrono::duration<double>(end - start).count();
    genksdl_stop(slide);
    genknsl_stop(lookup);
    genksdl_object_destroy(slide);
    genknsl_object_destroy(lookup);
    manucsr_object_destroy(fetcher);
    ustring_object_destroy(network);
    nlist_int32_object_destroy(list);
    manikap_kestrin_address_object_destroy(address);
  }
  kpuit_object_destroy(uit);
  srvrootpaths_clear();
  units_shut_down(units_table(), top);
  return seconds;
}

// Pops the announced command through the pop export that takes it: the first that answers 200 for
// an id is kept for that id. A pool is freed at once.
template <typename R>
int32_t call_pop(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*),
                 kprt_controller_handle handle, void* record, kprt_result_code* code,
                 kprt_argument_pool*) {
  return fn(handle, static_cast<R*>(record), code);
}
template <typename R>
int32_t call_pop(int32_t (*fn)(kprt_controller_handle, R*, kprt_result_code*, kprt_argument_pool*),
                 kprt_controller_handle handle, void* record, kprt_result_code* code,
                 kprt_argument_pool* pool) {
  return fn(handle, static_cast<R*>(record), code, pool);
}

// The library exports, which take no controller handle, are never pops.
template <typename F>
int32_t call_pop(F, kprt_controller_handle, void*, kprt_result_code*, kprt_argument_pool*) {
  return 0;
}

using any_pop = int32_t (*)(const bound_api&, kprt_controller_handle, void*, kprt_result_code*,
                            kprt_argument_pool*);

bool pop_announced(const bound_api& api, kprt_controller_handle handle, int32_t id) {
  static std::vector<std::pair<std::string, any_pop>> pops = [] {
    std::vector<std::pair<std::string, any_pop>> out;
#define KPRT_BENCH_POP(name, parameters)                                                          \
  if (std::string(#name).ends_with("_pop")) {                                                     \
    out.emplace_back(#name, [](const bound_api& a, kprt_controller_handle h, void* r,             \
                               kprt_result_code* c, kprt_argument_pool* p) {                      \
      return call_pop(a.name, h, r, c, p);                                                        \
    });                                                                                           \
  }
    KPRT_EXPORT_TABLE(KPRT_BENCH_POP)
#undef KPRT_BENCH_POP
    return out;
  }();
  static std::map<int32_t, any_pop> by_id;
  alignas(16) unsigned char record[1024] = {};
  kprt_result_code code = 0;
  kprt_argument_pool pool = 0;
  const auto found = by_id.find(id);
  bool ok = false;
  if (found != by_id.end()) {
    ok = found->second(api, handle, record, &code, &pool) == 1;
  } else {
    for (const auto& [name, pop] : pops) {
      if (pop(api, handle, record, &code, &pool) == 1) {
        by_id[id] = pop;
        ok = true;
        break;
      }
    }
  }
  if (pool != 0) api.kprt_library_free_allocated_arguments(pool);
  return ok;
}

// One cycle: the report, every announced command popped; the delay, and whether site_show came.
template <typename Report>
int32_t road_cycle(const bound_api& api, kprt_controller_handle handle, int32_t elapsed,
                   Report report, int32_t watched, bool* seen) {
  kprt_result_code code = 0;
  if (api.kprt_controller_sync_enter(handle, elapsed, &code) != 1 || report() != 200) return -2;
  for (int guard = 0; guard < 200; ++guard) {
    int32_t has = 0;
    kprt_command_id id = 0;
    if (api.kprt_controller_get_next_command(handle, &has, &id, &code) != 1) return -2;
    if (has == 0) break;
    if (!pop_announced(api, handle, id)) return -2;
    if (id == watched) *seen = true;
  }
  int32_t delay = 0;
  if (api.kprt_controller_sync_leave(handle, &delay, &code) != 1) return -2;
  return delay;
}

void BM_OpenDirectlyToSiteShow(benchmark::State& state) {
  bound_api* api = library();
  if (api == nullptr) return state.SkipWithError("library not loaded");
  const road_folder folder;
  std::vector<double> bare;
  for (int i = 0; i < 5; ++i) bare.push_back(bare_generators(folder));
  std::sort(bare.begin(), bare.end());
  if (bare.front() < 0) return state.SkipWithError("bare generators failed");
  setenv("KESTRIN_OUTDIR", folder.output.c_str(), 1);
  setenv("KESTRIN_RESDIR", folder.resources.c_str(), 1);
  if (api->kprt_library_initialize(&identifier) != 1) return state.SkipWithError("initialize");
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  api->kprt_controller_start(&handle, &code);
  kprt_screen screen{1920, 1080, 0, 1000};
  int32_t placement = KPRT_PLACEMENT_DEFAULT;
  const kprt_gui_information gui{KPRT_EVENT_CONTROLLER_RUN, KPRT_GUI_MODE_0, 1, &screen, 1,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED,
                                 KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED, KPRT_MASK_FORMAT_1,
                                 KPRT_STRING_ENCODING_UTF8, KPRT_SECOND_MODE_0, 1, &placement,
                                 KPRT_PLACEMENT_DEFAULT, 1};
  bool seen = false;
  int32_t delay = road_cycle(*api, handle, -1, [&] {
    api->kprt_controller_event_run_report(handle, &gui, &code);
    return code;
  }, 0, &seen);
  auto left = std::chrono::steady_clock::now();
  const auto timeout_report = [&] {
    const kprt_event_record timeout{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
    api->kprt_controller_event_interactive_state_timeout_report(handle, &timeout, &code);
    return code;
  };
  // Cycles at the returned delays until the watched command is popped; false on a stall.
  const auto follow = [&](int32_t watched) {
    for (int i = 0; i < 3000 && !seen; ++i) {
      if (delay < 0) return false;
      std::this_thread::sleep_until(left + std::chrono::milliseconds(delay));
      const auto now = std::chrono::steady_clock::now();
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - left).count();
      delay = road_cycle(*api, handle, static_cast<int32_t>(elapsed), timeout_report, watched, &seen);
      left = std::chrono::steady_clock::now();
    }
    return seen;
  };
  const std::string address = "TEST*Local";
  const kprt_text_argument typed{static_cast<uint32_t>(address.size()), address.data()};
  for (auto _ : state) {
    seen = false;
    const auto start = std::chrono::steady_clock::now();
    delay = road_cycle(*api, handle, 10, [&] {
      const kprt_event_text_record r{KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, typed};
      api->kprt_controller_event_open_kestrin_address_directly_report(handle, &r, &code);
      return code;
    }, KPRT_COMMAND_KSITES_SITE_SHOW, &seen);
    left = std::chrono::steady_clock::now();
    if (!follow(KPRT_COMMAND_KSITES_SITE_SHOW)) return state.SkipWithError("no site_show");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Not timed: the pastille's close-all closes the site so that the next iteration opens it
    // anew.
    seen = false;
    delay = road_cycle(*api, handle, 10, [&] {
      const kprt_event_record r{KPRT_EVENT_PASTILLE_SELECT_CLOSE_ALL};
      api->kprt_ui_pastille_event_select_close_all_report(handle, &r, &code);
      return code;
    }, KPRT_COMMAND_KSITES_SITE_CLOSE, &seen);
    left = std::chrono::steady_clock::now();
    if (!follow(KPRT_COMMAND_KSITES_SITE_CLOSE)) return state.SkipWithError("no site_close");
  }
  api->kprt_library_finalize();
  state.counters["bare_ms"] = bare[bare.size() / 2] * 1000;
  report_bound(state, bare[bare.size() / 2] + 0.060);
}
BENCHMARK(BM_OpenDirectlyToSiteShow)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
