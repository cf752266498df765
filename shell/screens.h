// The screens as the shell knows them: the scaling-factor file that can force one scale, the model
// of the screens (monitor rectangle, work area, DPI, scale) with the scale table handed to the
// library, the lookups the windows need (screen at a point, screen-relative positions, keeping a
// rectangle inside a screen), the GUI-information record of the run and change events, and the
// check that rebuilds the model when the desktop's screens change. GUI thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "kprt/kprt.h"
#include "utils.h"

class QTimer;

// ---- Scale rules ------------------------------------------------------------------------------

// The scaling-factor file below the shell's folder.
inline constexpr char kScalingFileName[] = "/config/scaling_factor.ini";

// The scale per mille of a DPI: up to 72 → 500, 73..96 → 625, 97..120 → 750, 121..167 → 1000,
// 168..192 → 1250, 193 and more → 1500.
int32_t ScaleFromDpi(int32_t dpi);
// The density class of a scale: 500 → 72, 750 → 144, 1000 → 192, 1250, 1500 and 2000 → 200,
// any other → 96.
int32_t DensityClassFromScale(int32_t scale);
// The number of a "scaling_factor=" line: an optional sign and decimal digits as atoi reads them,
// saturated so that a long number cannot overflow; no number gives 0.
int32_t ScalingNumber(std::string_view text);
// The scale of a scaling number, clamped to 1..7: 1 → 500, 2 → 625, 3 → 750, 4 → 1000,
// 5 → 1250, 6 → 1500, 7 → 2000.
int32_t ScaleFromScalingNumber(int32_t number);
// The factor of a scale: 500 → 0.5, 625 → 0.625, 750 → 0.75, 1250 → 1.25, 1500 → 1.5,
// 2000 → 2.0, anything else 1.0.
double FactorFromScale(int32_t scale);

// ---- Settings ---------------------------------------------------------------------------------

class cScreenSettings {
 public:
  // Reads the file once: the first line "scaling_factor=N" (blanks removed, any case, lines that
  // begin with "//" skipped) sets the override. A file that cannot be opened changes nothing.
  void ReadScalingFile(const QString& path);

  bool scale_override = false;
  int32_t override_scale = 0;
  // The log writer's console echo; nothing in the shell sets it.
  bool console = false;
};

// ---- Screens ----------------------------------------------------------------------------------

// What the desktop tells of one screen.
struct cScreenDescription {
  cRect monitor;
  cRect work;
  bool primary = false;
  int32_t dpi = 96;
};

// One screen of the model.
struct cScreen {
  cRect monitor;
  bool primary = false;
  cRect work;
  // The work area inset by 10 pixels on every side.
  cRect inner;
  int32_t dpi = 96;
};

// A place relative to a screen's monitor rectangle, as the library's events and commands carry it.
struct cScreenPosition {
  int32_t screen = 0;
  int32_t virtual_desktop = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The most screens the library takes; the model keeps the primary and the first others up to it.
inline constexpr int kMaxScreens = KPRT_MAX_SCREENS;

class cScreenModel {
 public:
  // The screens of the desktop, in its order: Qt's screens by default; a seam for tests.
  using SourceFunction = std::vector<cScreenDescription> (*)();
  // The report of a change to the controller pump; false when the report failed.
  using RaiseFunction = std::function<bool(int32_t event_id)>;

  // The process-wide model, built on first use.
  static cScreenModel& Instance();

  cScreenModel() = default;
  ~cScreenModel();
  cScreenModel(const cScreenModel&) = delete;
  cScreenModel& operator=(const cScreenModel&) = delete;

  // The settings whose override the scales follow (the application's); null: none.
  void UseSettings(const cScreenSettings* settings) { settings_ = settings; }
  // Replaces the source of the screens; null restores Qt's.
  static void SetSource(SourceFunction source);
  void SetRaise(RaiseFunction raise) { raise_ = std::move(raise); }

  int32_t Count() const { return static_cast<int32_t>(screens_.size()); }
  // The screen at the index; null outside 0..count − 1.
  const cScreen* Screen(int32_t index) const;
  // The work area and the inner area of the screen at the index; empty outside.
  cRect WorkArea(int32_t index) const;
  cRect InnerArea(int32_t index) const;
  int32_t HintScreen() const { return hint_screen_; }
  int32_t VirtualDesktopCount() const { return virtual_desktop_count_; }
  uint32_t ScaleTableCount() const { return static_cast<uint32_t>(scale_table_.size()); }
  const kprt_screen* ScaleTable() const { return scale_table_.empty() ? nullptr : scale_table_.data(); }

  // Deletes every screen and the scale table; the counts and the hint become 0.
  void Clear();
  // Replaces the screens by those of the source and builds the scale table afresh.
  void Rebuild();
  // Rebuilds; when the screens changed (count, or a monitor rectangle, work area or DPI at the same
  // index; the primary flag does not count) raises the GUI-information change and tells every
  // visible top-level window of ours. Answers whether they changed.
  bool CheckDisplayChange();

  // Follows Qt's screen signals (once); a burst of them runs one check, from the event loop.
  void Watch();
  // Runs one check from the event loop soon, unless one is already due.
  void ScheduleCheck();
  // The checks run from the event loop so far.
  int ScheduledChecksRun() const { return scheduled_checks_run_; }

  // The hint when its monitor contains the point, else the first other screen that does, else the
  // hint; NearestScreen when the hint is not a screen.
  int32_t ScreenAt(const QPoint& point, int32_t hint) const;
  // The screen nearest the point; the first one on ties.
  int32_t NearestScreen(const QPoint& point) const;
  int32_t ScreenUnderCursor() const;
  // The preferred screen first when valid, then the others: the first whose work area holds the
  // point; false when none does.
  bool ScreenContaining(const QPoint& point, int32_t preferred, int32_t* index) const;
  cScreenPosition ToScreenPosition(const QPoint& point) const;
  QPoint FromScreenPosition(const cScreenPosition& position) const;
  cScreenPosition CentreOfCursorScreen() const;
  // True when the rectangle lies inside the screen's inner area; otherwise false and the rectangle
  // moved (never resized) to lie inside it as far as it can. False and unchanged for no screen.
  bool KeepInside(int32_t index, cRect* rect) const;
  // The factor of the override scale, or of the hint screen's DPI (750 without a screen).
  double DisplayScale() const;
  // The record of the run and change events: every byte zero, then the event id and the shell's
  // values, with the scale table of this model.
  void FillGuiInformation(kprt_gui_information* record, kprt_event_id event_id) const;

 private:
  int32_t ScaleOf(const cScreen& screen) const;
  void EnsureCheckTimer();

  std::vector<cScreen> screens_;
  std::vector<kprt_screen> scale_table_;
  int32_t hint_screen_ = 0;
  int32_t virtual_desktop_count_ = 0;
  const cScreenSettings* settings_ = nullptr;
  RaiseFunction raise_;
  QPointer<QTimer> check_timer_;
  int scheduled_checks_run_ = 0;
  bool watching_ = false;
};

// The screens of the desktop as Qt reports them.
std::vector<cScreenDescription> QtScreens();
// At most kMaxScreens of the descriptions, in their order: the primary and the first others.
std::vector<cScreenDescription> KeepScreens(const std::vector<cScreenDescription>& all);
