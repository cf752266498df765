// Opening a local-folder site until its first slide is ready for the shell, in fresh processes,
// against a floor that does the least such an open needs: read the same files, parse the document
// with libxml2, decode both pictures with libpng and compose the slide with pixman (the background,
// then the mark of each of the four buttons). Each side runs in a process of its own under the
// player's heap settings: its first open, then three more in the same process (the later opens).
//   ours:  the units of the runtime library started with the road's folders (not timed), then the
//          slide task on the home slide of test*local: the document and its pictures fetched from
//          the local folder, parsed, validated and rendered into the slide's representations that
//          the controller hands to the shell;
//   floor: the same files from disc to the composed picture.
// The ratios are floor / ours, from the best and from the median of the fresh processes.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <libxml/parser.h>
#include <time.h>
#include <pixman.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genksdl/genksdl.h"
#include "kpuit/kpuit.h"
#include "manucsr/manucsr.h"
#include "plat/plat.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/road_sites.h"
#include "units/units.h"
#include "ustring/ustring.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOpensPerProcess = 4;
const char* const kRoleVariable = "KP_BENCH_FIRST_OPEN_ROLE";

// The milliseconds of wall time and of the thread's processor time of one run, and its page faults.
struct cTimes {
  double wall = -1;
  double cpu = -1;
  double faults = -1;  // the pages faulted in
};

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

template <typename Run>
cTimes Measure(Run run) {
  const long faults = PageFaults();
  const Clock::time_point start = Clock::now();
  const double cpu = ThreadCpuMs();
  const bool ok = run();
  const cTimes times{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), ThreadCpuMs() - cpu,
                     double(PageFaults() - faults)};
  return ok ? times : cTimes{};
}

// ---- Ours: the slide task ---------------------------------------------------------------------------

// The runtime library's units as the player starts them, with the road's folders; then one slide
// task after another on the home slide of test*local.
struct cSlideTask {
  explicit cSlideTask(const std::string& folder) {
    const std::string library = KP_PLAYER_LIBRARY;
    resources = library.substr(0, library.rfind('/'));
    output = folder;
    ok = units_start_up(units_table(), units_up_to(unit_index_genksdl)) == 1;
    srvrootpaths_paths paths = {};
    paths.path[0] = resources.c_str();
    paths.path[1] = output.c_str();
    paths.path[2] = output.c_str();
    ok = ok && srvrootpaths_setup(&paths) == 1;
    uit = kpuit_object_create();
    ok = ok && kpuit_init(uit, 1) == 1;
    manager = manucsr_object_create();
    texts = {Text("<ucsr-path network='FS'><folder>./local</folder></ucsr-path>"), Text("FS"), Text("/home.ksdl"),
             Text("test*local"), Text("test"), Text("local")};
    uint32_t code = 0;
    ok = ok && manucsr_path_open(manager, texts[0], 8, &code) == 1;
    in.path_manager = manager;
    in.ui_texts = uit;
    in.network_id = texts[1];
    in.slide_file = texts[2];
    in.nature = 401;
    in.request_kind = 1;
    in.encoding = 101;
    in.ksdl_version = 201;
    in.address = texts[3];
    in.network_name = texts[4];
    in.site_name = texts[5];
    in.address_script = 9;
  }
  static ustring Text(const char* s) {
    const ustring u = ustring_object_create();
    ustring_from_string(u, s, 0);
    return u;
  }
  // One task from start to its result; false without a slide.
  bool Run() {
    const genksdl task = genksdl_object_create();
    genksdl_start(task, &in);
    int32_t more = 1;
    while (more != 0 && genksdl_zone(task, &more) == 1) {
    }
    genksdl_result result{};
    genksdl_get_result(task, &result);
    const bool slide = result.lead != 0 && result.error_slide == 0;
    genksdl_stop(task);
    genksdl_object_destroy(task);
    return slide;
  }
  std::string resources;
  std::string output;
  bool ok = false;
  kpuit uit = 0;
  manucsr manager = 0;
  std::vector<ustring> texts;
  genksdl_input in{};
};

// ---- The floor ------------------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// The picture as premultiplied BGRA for pixman, or null.
pixman_image_t* DecodePng(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return nullptr;
  image.format = PNG_FORMAT_BGRA;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, width * 4);
  if (picture == nullptr ||
      png_image_finish_read(&image, nullptr, pixman_image_get_data(picture), width * 4, nullptr) == 0) {
    if (picture != nullptr) pixman_image_unref(picture);
    return nullptr;
  }
  return picture;
}

bool FloorOneOpen(const std::string& folder) {
  const std::string document = ReadFile(folder + "/local/home.ksdl");
  const std::string background = ReadFile(folder + "/local/bg.png");
  const std::string mark = ReadFile(folder + "/local/hi.png");
  xmlDocPtr tree = xmlReadMemory(document.data(), static_cast<int>(document.size()), "home.ksdl", nullptr, 0);
  pixman_image_t* back = DecodePng(background);
  pixman_image_t* face = DecodePng(mark);
  pixman_image_t* slide = pixman_image_create_bits(PIXMAN_a8r8g8b8, 640, 480, nullptr, 640 * 4);
  const bool ok = tree != nullptr && back != nullptr && face != nullptr && slide != nullptr;
  if (ok) {
    pixman_image_composite32(PIXMAN_OP_OVER, back, nullptr, slide, 0, 0, 0, 0, 0, 0, 640, 480);
    for (const auto& [x, y] : {std::pair{40, 40}, {400, 40}, {40, 300}, {400, 300}}) {
      pixman_image_composite32(PIXMAN_OP_OVER, face, nullptr, slide, 0, 0, 0, 0, x, y, 160, 120);
    }
    benchmark::DoNotOptimize(pixman_image_get_data(slide)[640 * 240 + 320]);
  }
  for (pixman_image_t* image : {back, face, slide}) {
    if (image != nullptr) pixman_image_unref(image);
  }
  if (tree != nullptr) xmlFreeDoc(tree);
  return ok;
}

// ---- The processes -------------------------------------------------------------------------------

// In a child, runs its side's opens, prints the wall and processor milliseconds of each and ends
// the process.
struct cChildRole {
  cChildRole() {
    const char* role = std::getenv(kRoleVariable);
    if (role == nullptr) return;
    plat::SetProgramHeap();
    const std::string folder = std::getenv("KESTRIN_OUTDIR") != nullptr ? std::getenv("KESTRIN_OUTDIR") : "";
    if (std::string(role) == "ours") {
      cSlideTask task(folder);
      for (int i = 0; i < kOpensPerProcess; ++i) {
        const cTimes t = task.ok ? Measure([&] { return task.Run(); }) : cTimes{};
        std::printf("%.4f %.4f %.0f\n", t.wall, t.cpu, t.faults);
      }
    } else {
      for (int i = 0; i < kOpensPerProcess; ++i) {
        const cTimes t = Measure([&] { return FloorOneOpen(folder); });
        std::printf("%.4f %.4f %.0f\n", t.wall, t.cpu, t.faults);
      }
    }
    std::fflush(stdout);
    _exit(0);
  }
} child_role;

// The road's sites in a fresh output folder, with the build's library and font pack.
struct cRoadFolder {
  cRoadFolder() {
    char pattern[] = "/tmp/kp-bench-first-open-XXXXXX";
    path = mkdtemp(pattern);
    for (const auto& [name, bytes] : kprt_host::road_sites::files()) {
      const std::filesystem::path file = std::filesystem::path(path) / name;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << bytes;
    }
  }
  ~cRoadFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Runs this program as one side in a fresh process; the times of each open (empty on failure).
std::vector<cTimes> RunSide(const char* role, const std::string& folder) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  variables.push_back(std::string(kRoleVariable) + "=" + role);
  variables.push_back("KESTRIN_OUTDIR=" + folder);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  char program[] = "/proc/self/exe";
  char* arguments[] = {program, nullptr};
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, environment.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  char buffer[256];
  ssize_t n = 0;
  while (spawned && (n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<cTimes> times;
  std::istringstream lines(output);
  for (cTimes t; lines >> t.wall >> t.cpu >> t.faults;) {
    if (t.wall < 0) return {};
    times.push_back(t);
  }
  return times.size() == kOpensPerProcess ? times : std::vector<cTimes>{};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}
double Best(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

// The series of one side: first opens and the best later open of each process, in wall and
// processor time.
struct cSeries {
  std::vector<double> first, later, first_cpu, later_cpu, first_faults;
  void Add(const std::vector<cTimes>& times) {
    first.push_back(times[0].wall);
    first_cpu.push_back(times[0].cpu);
    first_faults.push_back(times[0].faults);
    double wall = times[1].wall, cpu = times[1].cpu;
    for (size_t i = 2; i < times.size(); ++i) {
      wall = std::min(wall, times[i].wall);
      cpu = std::min(cpu, times[i].cpu);
    }
    later.push_back(wall);
    later_cpu.push_back(cpu);
  }
};

// Both sides in turn in each iteration, so that they meet the same load of the machine. The ratios
// are floor / ours, from the best wall times, the medians, and the best processor times (which a
// loaded machine disturbs least).
void BM_FirstOpenRatios(benchmark::State& state) {
  cRoadFolder folder;
  cSeries ours, floor;
  for (auto _ : state) {
    const std::vector<cTimes> o = RunSide("ours", folder.path);
    const std::vector<cTimes> f = RunSide("floor", folder.path);
    if (o.empty() || f.empty()) return state.SkipWithError("a side failed");
    ours.Add(o);
    floor.Add(f);
  }
  state.counters["ours_first_ms"] = Best(ours.first);
  state.counters["floor_first_ms"] = Best(floor.first);
  state.counters["first_ratio"] = Best(floor.first) / Best(ours.first);
  state.counters["first_median_ratio"] = Median(floor.first) / Median(ours.first);
  state.counters["first_cpu_ratio"] = Best(floor.first_cpu) / Best(ours.first_cpu);
  state.counters["ours_first_faults"] = Best(ours.first_faults);
  state.counters["floor_first_faults"] = Best(floor.first_faults);
  state.counters["ours_later_ms"] = Best(ours.later);
  state.counters["floor_later_ms"] = Best(floor.later);
  state.counters["later_ratio"] = Best(floor.later) / Best(ours.later);
  state.counters["later_median_ratio"] = Median(floor.later) / Median(ours.later);
  state.counters["later_cpu_ratio"] = Best(floor.later_cpu) / Best(ours.later_cpu);
}
BENCHMARK(BM_FirstOpenRatios)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

#else

// Without the shell (no program heap settings), nothing is measured.
static void NoShell(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(0);
}
BENCHMARK(NoShell);

#endif
