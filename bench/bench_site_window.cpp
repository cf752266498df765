// Opening a site directly with the loaded library, until the shown window's first pushed frame,
// against a headless host that drives the same library on the same road until the show command is
// popped. A site window's frames against plain Qt doing the same work: a hover frame (the pointer moves
// from one button to another: the lead is composed with the new rollover, drawn at the scale, shaped
// and pushed to the window) and a wheel-step frame (the scale moves one step: drawn, shaped and
// pushed), at 0.625 and 1.0, against QPainter composing the same images, QImage::scaled (smooth),
// the region of createAlphaMask and an update of a plain translucent widget.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "binding.h"
#include "plat/plat.h"
#include "controller.h"
#include "screens.h"
#include "support/road_sites.h"
#include "ui/pastille.h"
#include "ui/site-window.h"

namespace {

// Times site windows in two settings. For the frames, a hand-made slide record goes to a real site
// window while stubs stand in the function table, and a plain Qt widget shows the same pictures;
// an iteration includes the events it raises. For opening, the road's files are written to a
// temporary folder and the loaded library runs once under the whole shell and once under a host
// that only pops commands. Both settings use the global kprt_table: FillTable writes the stubs
// into it, and the host calls through it after Bind.
QApplication& App() {
  // Static because QApplication refers to argc and argv for as long as it lives, which here is
  // until the process ends.
  static int argc = 1;
  static char name[] = "bench_site_window";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The player's heap settings, which its main makes before anything else.
  static const bool heap_set = (plat::SetProgramHeap(), true);
  (void)heap_set;
  // Never destroyed: windows of the toolkit may outlive the benchmarks, and the process ends.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A 640 × 480 slide with two buttons of 200 × 80, each with one rollover picture and a full mask.
struct cSlide {
  cSlide() {
    base = Picture(640, 480, qRgba(30, 90, 160, 255));
    for (int i = 0; i < 2; ++i) {
      // The two faces differ in green, 200 against 140, so moving from one button to the other
      // really changes the picture.
      faces[i] = Picture(200, 80, qRgba(250, 200 - 60 * i, 30, 255));
      // 16000 pixels take 2000 bytes. With all bits set the whole rectangle of the button reacts
      // to the pointer.
      masks[i].assign((200 * 80 + 7) / 8, 0xff);
      kprt_piece& piece = pieces[i];
      piece.x = 100;
      piece.y = 100 + 200 * i;
      piece.width = 200;
      piece.height = 80;
      piece.kind = kLayerRollover;
      piece.mask_width = 200;
      piece.mask_height = 80;
      piece.mask_byte_count = static_cast<uint32_t>(masks[i].size());
      piece.mask = masks[i].data();
      // Borrows the pixels of faces[i], so that image must be neither replaced nor painted on
      // afterwards.
      piece.picture = Argument(faces[i]);
      // The buttons lie at y = 100 and y = 300, and the row's rectangle matches its single piece.
      rows[i] = kprt_rollover_row{{100, 100 + 200 * i, 200, 80}, 1, &pieces[i]};
    }
    kprt_representation_argument& r = record.lead;
    r.canvas_width = 640;
    r.canvas_height = 480;
    r.picture = Argument(base);
    r.width = 640;
    r.height = 480;
    r.center_x = 320;
    r.center_y = 240;
    r.rollover_count = 2;
    r.rollovers = rows;
    // Copies the structure but not what it points to: lead and vignette share the same picture and
    // rollover rows.
    record.vignette = r;
    record.command_id = KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE;
    record.site = 1;
    record.button_count = 2;
    record.buttons = entries;
  }
  static QImage Picture(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
  }
  static kprt_bitmap_argument Argument(const QImage& image) {
    // With 4 bytes per pixel the rows have no padding, so the base gives 640 × 480 × 4 = 1228800
    // bytes.
    return kprt_bitmap_argument{image.width(), image.height(), static_cast<uint32_t>(image.sizeInBytes()),
                                image.constBits()};
  }

  QImage base;
  QImage faces[2];
  std::vector<uint8_t> masks[2];
  // pieces, rows and entries are referred to by address from within record, so a cSlide has to
  // stay where it was constructed and must not be copied.
  kprt_piece pieces[2] = {};
  kprt_rollover_row rows[2] = {};
  kprt_button_entry entries[2] = {{kButtonGotoSite, {0, nullptr}, kSchemeNone},
                                  {kButtonGotoSite, {0, nullptr}, kSchemeNone}};
  kprt_ksites_site_update_slide_record record{};
};

// A library that takes every event and sends no command.
void FillTable() {
  // A result of 1 stands for success in all these stubs; the headless host further down reads 0 as
  // failure.
  kprt_table.kprt_controller_sync_enter = [](kprt_controller_handle, int32_t, kprt_result_code*) -> int32_t {
    return 1;
  };
  kprt_table.kprt_controller_get_next_command = [](kprt_controller_handle, int32_t* has, kprt_command_id*,
                                                   kprt_result_code*) -> int32_t {
    *has = 0;
    // With has at 0 a caller that drains the queue stops at once.
    return 1;
  };
  kprt_table.kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code*) -> int32_t {
    *delay = -1;
    return 1;
  };
  // One lambda serves two entries because both take the same record type; the moved event has its
  // own type and needs its own stub.
  auto value = [](kprt_controller_handle, const kprt_event_site_value_record*, kprt_result_code*) -> int32_t {
    return 1;
  };
  kprt_table.kprt_ui_ksites_event_resized_report = value;
  kprt_table.kprt_ui_ksites_event_activate_button_report = value;
  kprt_table.kprt_ui_ksites_event_moved_report = [](kprt_controller_handle, const kprt_event_site_moved_record*,
                                                    kprt_result_code*) -> int32_t { return 1; };
}

// A site window showing the slide at the scale (the maximum 2.0, so the wheel can go both ways).
struct cSiteWorld {
  explicit cSiteWorld(double scale) {
    App();
    FillTable();
    setenv("KESTRIN_SHELL_NONINTERACTIVE", "1", 1);
    // The registry's container, so that the events the window raises reach the library.
    container = static_cast<cUIKcontainer*>(controller.Registry().Find(KPRT_COMMAND_KSITES_SITE_SHOW, true));
    // One large screen: the window never needs to glide back inside it.
    cScreenModel::SetSource([] {
      std::vector<cScreenDescription> screens(1);
      // At scale 1.0 the picture around the anchor (500, 400) covers x 180 to 820 and y 160 to
      // 640, well inside this screen.
      screens[0].monitor = screens[0].work = cRect{0, 0, 2000, 1500};
      screens[0].primary = true;
      return screens;
    });
    // Needed after a change of source, so that the model takes in the new screen before the site
    // is placed.
    cScreenModel::Instance().Rebuild();
    site = container->FindSite(1, true);
    site->maximum_scale = 2.0;
    site->threshold_scale = 0.25;
    site->minimum_scale = 0.125;
    site->SetScale(scale, false);
    site->UpdateSlide(slide.record);
    site->SetAnchor(anim::cPoint{500, 400}, true);
    site->Show(wnd::kShowNA);
    // Set by hand, since the hover benchmark calls HoverUpdate directly and no real pointer ever
    // enters the window.
    site->mouse->state = kSiteMouseHovering;
  }
  ~cSiteWorld() {
    // The site goes first, while the one-screen source is still in place; then the source is taken
    // out and the model rebuilt, so later benchmarks do not run on the made-up screen.
    container->CloseSite(1);
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
  }
  QPoint At(int px, int py) const {
    // Maps a slide pixel to the screen around the slide's centre (320, 240), which sits on the
    // anchor. At 0.625 the pixel (200, 140) gives 500 - 75 = 425 and 400 - 62.5 = 337.5, cut to
    // 337.
    return QPoint(sprt::TruncateToInt(site->anchor.x + (px - 320) * site->scale),
                  sprt::TruncateToInt(site->anchor.y + (py - 240) * site->scale));
  }

  // Declared first and so destroyed last: the pixels and masks that the record points to outlive
  // the controller.
  cSlide slide;
  cController controller;
  cUIKcontainer* container = nullptr;
  cUIKsite* site = nullptr;
};

// Benchmark arguments are whole numbers, so scales are passed in thousandths: 625 means 0.625.
double ScaleOf(const benchmark::State& state) { return state.range(0) / 1000.0; }

void SiteHoverFrame(benchmark::State& state) {
  cSiteWorld world(ScaleOf(state));
  int i = 0;
  for (auto _ : state) {
    // Aims at the centre of button i, y = 140 or 340, and i flips after each pass, so the hovered
    // button changes every time.
    world.site->HoverUpdate(world.At(200, 140 + 200 * i), 0);
    // Lets the events queued by the hover run inside the timed part; otherwise their cost would
    // fall outside the frame.
    QCoreApplication::processEvents();
    i ^= 1;
  }
  // The site's total so far, not a rate: set it against the iteration count to see whether each
  // hover led to a redraw.
  state.counters["redraws"] = world.site->redraw_count;

}
BENCHMARK(SiteHoverFrame)->Arg(625)->Arg(1000);

void SiteWheelStepFrame(benchmark::State& state) {
  cSiteWorld world(ScaleOf(state));
  world.site->ScaleStart();
  int i = 0;
  for (auto _ : state) {
    // 120 is one notch of a wheel in Qt's units. One notch up and one down alternate, so the scale
    // stays near its start and does not run into the limits.
    world.site->ScaleStep(i == 0 ? 120 : -120);
    QCoreApplication::processEvents();
    i ^= 1;
  }
  // Closes the scaling begun before the loop, so only the steps themselves are timed.
  world.site->ScaleEnd();
}
BENCHMARK(SiteWheelStepFrame)->Arg(625)->Arg(1000);

// The peer: a plain translucent widget that paints its picture.
class cPeerWidget : public QWidget {
 public:
  cPeerWidget() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
    setAttribute(Qt::WA_TranslucentBackground);
  }
  QImage picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Replaces the pixels together with their alpha, so transparent parts of the picture are
    // copied as they are instead of being blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
  }
};

// Frame does the work of a hover: it composes the hovered face on the base, then calls Push. Push
// scales, places, shapes and repaints, and is all a wheel step needs, since the slide itself stays
// the same.
struct cPeerWorld {
  cPeerWorld() { widget.show(); }
  void Frame(double scale, int hovered) {
    // A deep copy, so the face drawn below does not stay in the base for the next frame.
    QImage composed = slide.base.copy();
    {
      // The inner block ends the painter before Push reads the image.
      QPainter painter(&composed);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(100, 100 + 200 * hovered, slide.faces[hovered]);
    }
    Push(composed, scale);
  }
  void Push(const QImage& composed, double scale) {
    const QSize size(qRound(640 * scale), qRound(480 * scale));
    widget.picture = composed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Centres the widget on (500, 400), the anchor of the site window. At 0.625 the size is 400 ×
    // 300 and the corner lies at (300, 250).
    widget.setGeometry(QRect(QPoint(500 - size.width() / 2, 400 - size.height() / 2), size));
    // Turns the alpha into a one-bit mask and then a region, the peer's counterpart of shaping the
    // site window.
    widget.setMask(QRegion(QBitmap::fromImage(widget.picture.createAlphaMask())));
    widget.update();
    // Runs the paint that update() has only queued, so it counts towards this frame.
    QCoreApplication::processEvents();
  }
  // Must stay the first member: members are initialized in order, and the widget below cannot be
  // constructed before the application exists.
  QApplication& app = App();
  cSlide slide;
  cPeerWidget widget;
};

void QtHoverFrame(benchmark::State& state) {
  cPeerWorld world;
  int i = 0;
  for (auto _ : state) {
    world.Frame(ScaleOf(state), i);
    i ^= 1;
  }
}
BENCHMARK(QtHoverFrame)->Arg(625)->Arg(1000);

void QtWheelStepFrame(benchmark::State& state) {
  cPeerWorld world;
  const QImage composed = world.slide.base;
  // One wheel step moves the content height by about five pixels.
  const double step = 5.0 / 480.0;
  int i = 0;
  for (auto _ : state) {
    // At 0.625 the larger size is 407 × 305 and the other 400 × 300, so the widget changes its
    // size on every pass.
    world.Push(composed, ScaleOf(state) + (i == 0 ? step : 0.0));
    i ^= 1;
  }
}
BENCHMARK(QtWheelStepFrame)->Arg(625)->Arg(1000);

// ---- Open directly, on the road's local-folder sites ------------------------------------------

// The road's sites in a fresh output folder, with the build's library and font pack.
struct cRoadFolder {
  cRoadFolder() {
    // A writable array, because mkdtemp puts the chosen name over the X characters in place.
    char pattern[] = "/tmp/kp-bench-road-XXXXXX";
    path = mkdtemp(pattern);
    for (const auto& [name, bytes] : kprt_host::road_sites::files()) {
      const std::filesystem::path file = std::filesystem::path(path) / name;
      std::filesystem::create_directories(file.parent_path());
      // The temporary stream is closed at the end of the statement, so the bytes are in the file
      // before the library looks for it.
      std::ofstream(file, std::ios::binary) << bytes;
    }
    // The environment has to be ready before the library is loaded, so both opening benchmarks
    // make this folder ahead of their loop.
    setenv("KESTRIN_OUTDIR", path.c_str(), 1);
    setenv("KESTRIN_RESDIR", KP_LIBRARY_FOLDER, 1);
    setenv("KESTRIN_SHELL_NONINTERACTIVE", "1", 1);
  }
  ~cRoadFolder() {
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Runs the event loop until done holds; false after 30 s.
template <typename Done>
bool Spin(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Wakes the wait now and then, so a stalled library still meets the deadline.
  QTimer heartbeat;
  heartbeat.start(100);
  // The condition is tested before any wait, so one that already holds returns without handling an
  // event.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Blocks until the next event (the pump's timer among them), as the player's loop does.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Launches a new controller for each iteration, waits untimed until the pastille is visible, then
// times from OpenAddress until a site is visible and has been redrawn at least once. Shutdown is
// untimed too, so one open does not find the windows of the one before.
void SiteOpenDirectlyFirstFrame(benchmark::State& state) {
  App();
  cRoadFolder folder;
  cScreenModel::Instance().Rebuild();
  double made_total = 0, visible_total = 0, first_ms = -1;
  for (auto _ : state) {
    state.PauseTiming();
    // -1 means the moment has not been reached yet, so only its first sighting is recorded.
    double made_ms = -1, visible_ms = -1;
    auto controller = std::make_unique<cController>();
    // If Launch fails, the || skips the wait, which would otherwise run for its full 30 seconds.
    if (!controller->Launch(QStringLiteral(KP_LIBRARY_FOLDER)) || !Spin([&] {
          auto* pastille = static_cast<KP::cUIPastille*>(controller->Registry().Pastille());
          return pastille != nullptr && pastille->window != nullptr && pastille->window->IsVisible();
        })) {
      state.SkipWithError("no pastille");
      break;
    }
    state.ResumeTiming();
    // A clock of its own beside the benchmark's, for the two moments on the way to the first
    // frame.
    const auto start = std::chrono::steady_clock::now();
    controller->OpenAddress(QStringLiteral("test*local"));
    const bool shown = Spin([&] {
      cUIKcontainer* container = FindSiteContainer(controller.get());
      // The container may not be there during the first checks; false just keeps the loop
      // spinning.
      if (container == nullptr) return false;
      for (const auto& site : container->sites) {
        if (made_ms < 0) made_ms = MsSince(start);
        if (site->IsVisible() && visible_ms < 0) visible_ms = MsSince(start);
        if (site->IsVisible() && site->redraw_count > 0) return true;
      }
      return false;
    });
    state.PauseTiming();
    controller->Shutdown();
    controller.reset();
    state.ResumeTiming();
    // Tested before the sums are touched, so a -1 from a failed open does not get into the
    // averages.
    if (!shown) {
      state.SkipWithError("no site window");
      break;
    }
    made_total += made_ms;
    visible_total += visible_ms;
    if (first_ms < 0) first_ms = visible_ms;
  }
  // Where the time goes: the window made (its open popped), then shown.
  state.counters["made_ms"] = made_total / double(state.iterations());
  state.counters["shown_ms"] = visible_total / double(state.iterations());
  // The run's first open; in the first repetition it is the process's first site window, which
  // pays for memory and code the later ones find ready.
  state.counters["first_ms"] = first_ms;
}
// The count is fixed because an iteration costs far more than its timed part: a whole launch and
// shutdown come with it.
BENCHMARK(SiteOpenDirectlyFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

// The headless host pops every command through its export into a zeroed record.
constexpr size_t kAnyRecord = 512;
// Aligned to 16 bytes so that the buffer can stand in for record types with strict alignment.
struct alignas(16) cAnyRecord {
  unsigned char bytes[kAnyRecord];
};
// Filled by HostPop and emptied by Cycle, which frees a cycle's pools together once the queue is
// drained.
std::vector<kprt_argument_pool> host_pools;

// The two overloads are told apart by the signature of the pop function, so the command list below
// need not say which commands carry a pool. The popped record is local and its contents are
// dropped.
template <typename Record>
int32_t HostPop(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*), kprt_controller_handle handle,
                kprt_result_code* code) {
  // Stops the build if a record outgrows the shared buffer; kAnyRecord then has to be raised.
  static_assert(sizeof(Record) <= kAnyRecord);
  cAnyRecord record{};
  return pop(handle, reinterpret_cast<Record*>(record.bytes), code);
}
template <typename Record>
int32_t HostPop(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*, kprt_argument_pool*),
                kprt_controller_handle handle, kprt_result_code* code) {
  static_assert(sizeof(Record) <= kAnyRecord);
  cAnyRecord record{};
  kprt_argument_pool pool = 0;
  const int32_t ok = pop(handle, reinterpret_cast<Record*>(record.bytes), code, &pool);
  // A pool still at 0 after the call means there is nothing to free.
  if (pool != 0) host_pools.push_back(pool);
  return ok;
}

int32_t HostPopCommand(kprt_controller_handle handle, kprt_command_id id, kprt_result_code* code) {
  switch (id) {
// Makes one case from a command and the table entry that pops it. A newly added command needs its
// line here.
#define KP_HOST_POP(command, name) \
  case command:                    \
    return HostPop(kprt_table.name, handle, code);
    KP_HOST_POP(KPRT_COMMAND_CONTROLLER_SHUTDOWN, kprt_controller_command_shutdown_pop)
    KP_HOST_POP(KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE, kprt_ui_about_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_ABOUT_UPDATE_IMAGE, kprt_ui_about_command_update_image_pop)
    KP_HOST_POP(KPRT_COMMAND_ABOUT_SHOW, kprt_ui_about_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_ABOUT_HIDE, kprt_ui_about_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE, kprt_ui_access_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_RAISE_ERROR, kprt_ui_access_command_raise_error_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_RESET_ERROR, kprt_ui_access_command_reset_error_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_RESET_ADDRESS, kprt_ui_access_command_reset_address_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_SHOW, kprt_ui_access_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_HIDE, kprt_ui_access_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_ACCESS_SUGGEST, kprt_ui_access_command_suggest_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, kprt_ui_ksites_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES, kprt_ui_ksites_command_update_resource_images_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_OPEN, kprt_ui_ksites_command_site_open_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_CLOSE, kprt_ui_ksites_command_site_close_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_SHOW, kprt_ui_ksites_command_site_show_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_HIDE, kprt_ui_ksites_command_site_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, kprt_ui_ksites_command_site_update_slide_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_UPDATE_PROGRESS, kprt_ui_ksites_command_update_progress_pop)
    KP_HOST_POP(KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, kprt_ui_ksites_command_site_update_properties_pop)
    KP_HOST_POP(KPRT_COMMAND_ERROR_UPDATE_LANGUAGE, kprt_ui_error_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_ERROR_RAISE_ERROR, kprt_ui_error_command_raise_error_pop)
    KP_HOST_POP(KPRT_COMMAND_ERROR_SHOW, kprt_ui_error_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_ERROR_HIDE, kprt_ui_error_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_OPEN, kprt_ui_pastille_command_open_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_CLOSE, kprt_ui_pastille_command_close_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE, kprt_ui_pastille_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_UPDATE_IMAGE, kprt_ui_pastille_command_update_image_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_SHOW, kprt_ui_pastille_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_PASTILLE_HIDE, kprt_ui_pastille_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, kprt_ui_entry_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_ENTRY_UPDATE_ENTRY, kprt_ui_entry_command_update_entry_pop)
    KP_HOST_POP(KPRT_COMMAND_ENTRY_RESET, kprt_ui_entry_command_reset_pop)
    KP_HOST_POP(KPRT_COMMAND_ENTRY_SHOW, kprt_ui_entry_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_ENTRY_HIDE, kprt_ui_entry_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, kprt_ui_favorites_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_UPDATE_LIST, kprt_ui_favorites_command_update_list_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_UPDATE_MENU, kprt_ui_favorites_command_update_menu_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_OPEN, kprt_ui_favorites_command_open_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_CLOSE, kprt_ui_favorites_command_close_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_SHOW, kprt_ui_favorites_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_FAVORITES_HIDE, kprt_ui_favorites_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, kprt_ui_viewsource_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE, kprt_ui_viewsource_command_update_viewsource_pop)
    KP_HOST_POP(KPRT_COMMAND_VIEWSOURCE_SHOW, kprt_ui_viewsource_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_VIEWSOURCE_HIDE, kprt_ui_viewsource_command_hide_pop)
    KP_HOST_POP(KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT, kprt_ac_extlink_command_launch_way_out_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_OPEN, kprt_ui_recents_command_open_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE, kprt_ui_recents_command_update_language_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_UPDATE_LIST, kprt_ui_recents_command_update_list_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_UPDATE_MENU, kprt_ui_recents_command_update_menu_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_CLOSE, kprt_ui_recents_command_close_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_SHOW, kprt_ui_recents_command_show_pop)
    KP_HOST_POP(KPRT_COMMAND_RECENTS_HIDE, kprt_ui_recents_command_hide_pop)
#undef KP_HOST_POP
    default:
      // An id not listed counts as a failed pop, which makes Cycle set failed and the benchmark
      // report an error.
      return 0;
  }
}

// A headless host: cycles that report one event each, pop every command and wait the delay the
// library asks for.
struct cHeadlessHost {
  // One cycle; true when the command was among those popped.
  bool Cycle(const std::function<int32_t(kprt_result_code*)>& report, kprt_command_id wanted) {
    // The order is fixed: enter, report one event, drain the commands, free their pools, leave.
    // The wanted command does not cut the draining short; it is only noted.
    kprt_result_code code = 0;
    const auto now = std::chrono::steady_clock::now();
    // The milliseconds since the last leave, or -1 in the first cycle, when there is no earlier
    // leave to count from.
    const int32_t elapsed = first ? -1 : int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - left).count());
    first = false;
    // A refused enter returns at once, with no matching leave.
    if (kprt_table.kprt_controller_sync_enter(handle, elapsed, &code) == 0) {
      failed = true;
      return false;
    }
    // A failed report is only noted: the cycle still drains and leaves, so the enter is not left
    // open.
    if (report(&code) == 0) failed = true;
    bool seen = false;
    for (;;) {
      int32_t has = 0;
      kprt_command_id id = 0;
      if (kprt_table.kprt_controller_get_next_command(handle, &has, &id, &code) == 0 || has != 1) break;
      seen = seen || id == wanted;
      if (HostPopCommand(handle, id, &code) == 0) failed = true;
    }
    for (kprt_argument_pool pool : host_pools) kprt_table.kprt_library_free_allocated_arguments(pool);
    host_pools.clear();
    // Leave also writes the delay until the next cycle, which FollowUntil waits for.
    if (kprt_table.kprt_controller_sync_leave(handle, &delay, &code) == 0) failed = true;
    left = std::chrono::steady_clock::now();
    return seen;
  }
  // Time-out cycles at the library's delays until the command is popped.
  bool FollowUntil(kprt_command_id wanted) {
    // Bounded twice, by 5000 cycles and by the first failure, so a library that never sends the
    // command cannot hold the run forever.
    for (int i = 0; i < 5000 && !failed; ++i) {
      // The library asks for no further cycle, so without a new event the command cannot come.
      if (delay < 0) return false;
      // Counted from the moment of the last leave, so time already spent since then is not waited
      // a second time.
      std::this_thread::sleep_until(left + std::chrono::milliseconds(delay));
      if (Cycle([&](kprt_result_code* code) {
            const kprt_event_record record{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
            return kprt_table.kprt_controller_event_interactive_state_timeout_report(handle, &record, code);
          }, wanted)) {
        return true;
      }
    }
    return false;
  }

  kprt_controller_handle handle = 0;
  int32_t delay = -1;
  bool first = true;
  bool failed = false;
  std::chrono::steady_clock::time_point left{};
};

// The peer of the shell's open: it brings the library to the pastille's show command untimed, then
// times from the address event until the show command of the site is popped. No window is made, so
// what the shell takes beyond this is its own share.
void HostOpenDirectlyToShow(benchmark::State& state) {
  App();
  cRoadFolder folder;
  cScreenModel::Instance().Rebuild();
  // The address as the shell hands it: UTF-16 with its mark.
  const QString address = QChar(0xFEFF) + QStringLiteral("test*local");
  for (auto _ : state) {
    state.PauseTiming();
    cHeadlessHost host;
    int32_t status = 0;
    // The steps build on each other, binding the table, initializing the library and starting a
    // controller, and the || stops at the first that fails.
    if (!Bind(QStringLiteral(KP_LIBRARY_FOLDER)) || !InitializeLibrary(&status) ||
        !StartController(&host.handle, &status)) {
      state.SkipWithError("no library");
      break;
    }
    kprt_gui_information gui;
    cScreenModel::Instance().FillGuiInformation(&gui, KPRT_EVENT_CONTROLLER_RUN);
    // The run event starts the library's work. The result is ignored, as this cycle waits for no
    // particular command.
    host.Cycle([&](kprt_result_code* code) { return kprt_table.kprt_controller_event_run_report(host.handle, &gui, code); },
               0);
    host.FollowUntil(KPRT_COMMAND_PASTILLE_SHOW);
    state.ResumeTiming();
    const kprt_event_text_record record{KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY,
                                        {static_cast<uint32_t>(address.size() * 2), address.utf16()}};
    // The show command may come in the very cycle that reports the address; only if it does not
    // are time-out cycles run.
    const bool shown =
        host.Cycle([&](kprt_result_code* code) {
          return kprt_table.kprt_controller_event_open_kestrin_address_directly_report(host.handle, &record, code);
        }, KPRT_COMMAND_KSITES_SITE_SHOW) ||
        host.FollowUntil(KPRT_COMMAND_KSITES_SITE_SHOW);
    state.PauseTiming();
    // The library is finalized while its functions are still bound, and Unbind follows.
    FinalizeLibrary(&status);
    Unbind();
    state.ResumeTiming();
    // A show command reached after any failed call does not count as a result either.
    if (!shown || host.failed) {
      state.SkipWithError("no show");
      break;
    }
  }
}
BENCHMARK(HostOpenDirectlyToShow)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

#else

// Without the shell (no runtime interface), nothing is measured.
static void NoShell(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(0);
}
// Keeps one benchmark registered, so the program still has something to run in such a build.
BENCHMARK(NoShell);

#endif
