// The screens: the DPI and density tables, the scaling-factor file, the model over a fake screen
// source (the offscreen platform's work area is always its geometry and its primary never
// changes), the lookups, the GUI-information record byte by byte, the display-change check with its
// report and window notice, and the merging of a burst of Qt's screen signals into one check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstddef>
#include <cstring>
#include <vector>

#include "application.h"
#include "plat/plat-window.h"
#include "screens.h"

namespace {

// The desktop the model sees. A test edits this list and then calls Rebuild or CheckDisplayChange;
// until then the model still holds the screens it read before. FakeScreens hands out a copy each
// time.
std::vector<cScreenDescription> fake_screens;
std::vector<cScreenDescription> FakeScreens() { return fake_screens; }

// The work area starts equal to the monitor; a test that wants a panel shortens work afterwards.
cScreenDescription Described(int x, int y, int w, int h, int dpi = 96, bool primary = false) {
  cScreenDescription d;
  d.monitor = cRect{x, y, w, h};
  d.work = d.monitor;
  d.dpi = dpi;
  d.primary = primary;
  return d;
}

// The screen source and the cursor seam are static, so they outlive each test's model. TearDown
// puts both back to null, or a later test would read this fixture's list or a fixed cursor.
class Screens : public testing::Test {
 protected:
  void SetUp() override {
    fake_screens.clear();
    cScreenModel::SetSource(&FakeScreens);
  }
  void TearDown() override {
    cScreenModel::SetSource(nullptr);
    plat::SetCursorSeam(nullptr);
  }
};

bool SameRect(const cRect& a, const cRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ScreenRules, DpiScalesAndDensityClasses) {
  // The rows sit on both sides of each step: 96 still gives 625 while 97 already gives 750. The
  // steps end at 72, 96, 120, 167 and 192, and 1500 is the ceiling however large the DPI.
  const struct {
    int32_t dpi, scale, density;
  } rows[] = {{0, 500, 72},     {72, 500, 72},    {73, 625, 96},    {96, 625, 96},      {97, 750, 144},
              {120, 750, 144},  {121, 1000, 192}, {144, 1000, 192}, {167, 1000, 192},   {168, 1250, 200},
              {192, 1250, 200}, {193, 1500, 200}, {240, 1500, 200}, {100000, 1500, 200}};
  for (const auto& row : rows) {
    EXPECT_EQ(ScaleFromDpi(row.dpi), row.scale) << row.dpi;
    EXPECT_EQ(DensityClassFromScale(row.scale), row.density) << row.dpi;
  }
  // ScaleFromDpi stops at 1500 in the rows above; 2000 comes from the scaling file. A scale
  // outside the table, such as 1, gets class 96 and not the lowest class, 72.
  EXPECT_EQ(DensityClassFromScale(2000), 200);
  EXPECT_EQ(DensityClassFromScale(1), 96);
  // The factor is looked up, not divided: the unknown scale 999 gives 1.0, not 0.999. These
  // factors are exact in binary, so comparing doubles with EXPECT_EQ holds.
  const double factors[][2] = {{500, 0.5}, {625, 0.625}, {750, 0.75}, {1000, 1.0},
                               {1250, 1.25}, {1500, 1.5}, {2000, 2.0}, {999, 1.0}};
  for (const auto& row : factors) EXPECT_EQ(FactorFromScale(static_cast<int32_t>(row[0])), row[1]);
}

TEST(ScreenRules, TheScalingFile) {
  QTemporaryDir folder;
  // The file's number picks a step: 0 gives 500, 2 gives 625, 3 gives 750, 4 gives 1000, 5 gives
  // 1250, 6 gives 1500 and 12 ends at 2000. A value that is no number reads as 0 and still
  // switches the override on; a line without the exact key or without "=" does not. Case and
  // blanks around the key do not matter.
  const struct {
    const char* text;
    bool override;
    int32_t scale;
  } rows[] = {
      {"//scaling_factor=7\n Scaling_Factor = 5 \n", true, 1250},
      {"scaling_factor=0\n", true, 500},
      {"scaling_factor=12\n", true, 2000},
      {"scaling_factor=x\n", true, 500},
      {"scaling_factor=123456789012345678901234567890\n", true, 2000},  // no overflow
      {"scaling_factor=-123456789012345678901234567890\n", true, 500},
      {"scaling_factor=3\nscaling_factor=6\n", true, 750},  // the first wins
      {"scaling_factor=2", true, 625},                      // no final line feed
      {"\n\n  \nfactor=4\nscaling_factor\nscaling=4\n", false, 0},
      {"scaling_factor=4\r\n", true, 1000},
  };
  for (const auto& row : rows) {
    const QString path = folder.filePath(QStringLiteral("scaling_factor.ini"));
    QFile file(path);
    // The rows share one path, so the old text has to go first; the tail of a longer row would
    // otherwise stay behind a shorter one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(row.text);
    // Closing flushes the text to disk before ReadScalingFile opens the same path.
    file.close();
    // Fresh settings for each row, so that an override set by one row cannot pass for the result
    // of the next.
    cScreenSettings settings;
    settings.ReadScalingFile(path);
    EXPECT_EQ(settings.scale_override, row.override) << row.text;
    EXPECT_EQ(settings.override_scale, row.scale) << row.text;
  }
  cScreenSettings settings;
  settings.ReadScalingFile(folder.filePath(QStringLiteral("missing.ini")));
  EXPECT_FALSE(settings.scale_override);
  // Parsing stops at the first character that is no digit, and no digits at all count as 0.
  EXPECT_EQ(ScalingNumber("42abc"), 42);
  EXPECT_EQ(ScalingNumber(""), 0);
}

TEST_F(Screens, TheScaleTableFollowsTheDpiOrTheOverride) {
  fake_screens = {Described(0, 0, 1920, 1080, 96, true), Described(1920, 0, 1280, 1024, 144),
                  Described(-800, 0, 800, 600, 192), Described(0, 1080, 3840, 2160, 240)};
  cScreenModel model;
  model.Rebuild();
  ASSERT_EQ(model.Count(), 4);
  ASSERT_EQ(model.ScaleTableCount(), 4u);
  EXPECT_EQ(model.VirtualDesktopCount(), 1);
  // Each row is width, height, density class and scale. The second screen's 144 DPI gives scale
  // 1000, and that scale gives class 192.
  const kprt_screen expected[] = {{1920, 1080, 96, 625}, {1280, 1024, 192, 1000}, {800, 600, 200, 1250},
                                  {3840, 2160, 200, 1500}};
  for (int i = 0; i < 4; ++i) {
    const kprt_screen& s = model.ScaleTable()[i];
    EXPECT_EQ(std::memcmp(&s, &expected[i], sizeof(s)), 0) << i;
  }
  EXPECT_EQ(model.DisplayScale(), 0.625);
  // The inner area is the work area less 10 pixels on each side: 1920 + 10 across, 1280 - 20 wide,
  // 1024 - 20 high.
  EXPECT_TRUE(SameRect(model.InnerArea(1), cRect{1930, 10, 1260, 1004}));

  cScreenSettings settings;
  settings.scale_override = true;
  settings.override_scale = 1250;
  model.UseSettings(&settings);
  model.Rebuild();
  // The override replaces the scale of every screen whatever its DPI, and the density class
  // follows the new scale: the 96 DPI screen goes from 625 and 96 to 1250 and 200.
  for (uint32_t i = 0; i < model.ScaleTableCount(); ++i) {
    EXPECT_EQ(model.ScaleTable()[i].scale, 1250);
    EXPECT_EQ(model.ScaleTable()[i].density_class, 200);
  }
  EXPECT_EQ(model.DisplayScale(), 1.25);

  // Being declared after the model, settings is destroyed before it, so the model is detached from
  // it first.
  model.UseSettings(nullptr);
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(model.ScaleTableCount(), 0u);
  EXPECT_EQ(model.VirtualDesktopCount(), 0);
  EXPECT_EQ(model.DisplayScale(), 0.75);  // no screen
}

TEST_F(Screens, ElevenScreensKeepThePrimaryAndTheFirstNineOthers) {
  // The primary comes last, at x 1000, beyond the limit of ten. It must still be kept, so the
  // screen at x 900 is the one dropped and the primary takes the last place.
  for (int i = 0; i < 11; ++i) fake_screens.push_back(Described(i * 100, 0, 100, 100, 96, i == 10));
  cScreenModel model;
  model.Rebuild();
  ASSERT_EQ(model.Count(), 10);
  EXPECT_EQ(model.ScaleTableCount(), 10u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(model.Screen(i)->monitor.x, i * 100);
  EXPECT_TRUE(model.Screen(9)->primary);
  EXPECT_EQ(model.Screen(9)->monitor.x, 1000);

  // With the primary now among the first ten nothing needs rescuing: the list is simply cut after
  // x 900.
  fake_screens[10].primary = false;
  fake_screens[0].primary = true;
  model.Rebuild();
  ASSERT_EQ(model.Count(), 10);
  EXPECT_EQ(model.Screen(9)->monitor.x, 900);
}

TEST_F(Screens, Lookups) {
  // Two screens side by side and a third below the second.
  fake_screens = {Described(0, 0, 1000, 800), Described(1000, 0, 1000, 800), Described(1000, 800, 1000, 800)};
  // The work area of screen 1 ends at y 760, 40 pixels above its monitor's edge, which separates
  // the lookups by monitor from those by work area.
  fake_screens[1].work = cRect{1000, 0, 1000, 760};
  cScreenModel model;
  model.Rebuild();
  // The second argument is only a hint: a screen that really holds the point wins over it.
  EXPECT_EQ(model.ScreenAt(QPoint(1500, 100), 0), 1);
  EXPECT_EQ(model.ScreenAt(QPoint(1500, 100), 1), 1);
  EXPECT_EQ(model.ScreenAt(QPoint(-50, 100), 2), 2);  // nobody holds it: the hint
  EXPECT_EQ(model.ScreenAt(QPoint(-50, 100), 7), 0);  // not a screen: the nearest
  // Left of every screen: the nearest; a point as far from two screens gives the first.
  EXPECT_EQ(model.NearestScreen(QPoint(-30, 1000)), 0);
  // The point is level with the shared edge at y 800 and equally far from both monitors. Screen 1
  // wins the tie although its work area ends at 760, so the monitors are what is measured.
  EXPECT_EQ(model.NearestScreen(QPoint(2100, 800)), 1);
  EXPECT_EQ(model.NearestScreen(QPoint(2100, 1500)), 2);

  int32_t index = -1;
  // A failed search leaves the index as the caller set it.
  EXPECT_FALSE(model.ScreenContaining(QPoint(1500, 790), 1, &index));  // below 1's work area
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(model.ScreenContaining(QPoint(1500, 900), 1, &index));
  EXPECT_EQ(index, 2);
  // A hint that names no screen is ignored and the search still runs.
  EXPECT_TRUE(model.ScreenContaining(QPoint(500, 100), -3, &index));
  EXPECT_EQ(index, 0);

  // Positions are relative to the screen's own corner: 1500 - 1000 across and 900 - 800 down.
  const cScreenPosition at = model.ToScreenPosition(QPoint(1500, 900));
  EXPECT_EQ(at.screen, 2);
  EXPECT_EQ(at.virtual_desktop, 0);
  EXPECT_EQ(at.x, 500);
  EXPECT_EQ(at.y, 100);
  EXPECT_EQ(model.ToScreenPosition(QPoint(-40, -5)).screen, 0);  // nobody holds it: screen 0
  // The virtual desktop number, 9 here, has no effect on the way back. A screen number out of
  // range is pulled to the nearest valid one: -4 to screen 0, 40 to screen 2.
  EXPECT_EQ(model.FromScreenPosition(cScreenPosition{2, 9, 5, 6}), QPoint(1005, 806));
  EXPECT_EQ(model.FromScreenPosition(cScreenPosition{-4, 0, 5, 6}), QPoint(5, 6));
  EXPECT_EQ(model.FromScreenPosition(cScreenPosition{40, 0, 5, 6}), QPoint(1005, 806));

  // The last pixel of screen 2, so an edge taken one pixel short would miss it.
  plat::SetCursorSeam([] { return QPoint(1999, 1599); });
  EXPECT_EQ(model.ScreenUnderCursor(), 2);
  const cScreenPosition centre = model.CentreOfCursorScreen();
  EXPECT_EQ(centre.screen, 2);
  EXPECT_EQ(centre.x, 500);
  EXPECT_EQ(centre.y, 400);
}

TEST_F(Screens, KeepInsideMovesWithoutResizing) {
  fake_screens = {Described(0, 0, 1000, 800)};
  cScreenModel model;
  model.Rebuild();  // inner area {10, 10, 980, 780}
  cRect inside{10, 10, 980, 780};
  // True means that the rectangle already fitted; false means that it was moved or that the screen
  // does not exist.
  EXPECT_TRUE(model.KeepInside(0, &inside));
  EXPECT_TRUE(SameRect(inside, cRect{10, 10, 980, 780}));
  cRect wide{100, 100, 1030, 100};  // 50 pixels wider than the inner area
  EXPECT_FALSE(model.KeepInside(0, &wide));
  // A rectangle too wide to fit is aligned on the right and overhangs on the left, here at x -40.
  EXPECT_TRUE(SameRect(wide, cRect{10 + 980 - 1030, 100, 1030, 100}));
  // The right edge is at 1020 against a limit of 990, so x drops by 30; the top rises from -20 to
  // 10.
  cRect out{960, -20, 60, 40};  // 30 pixels out on the right, 30 above
  EXPECT_FALSE(model.KeepInside(0, &out));
  EXPECT_TRUE(SameRect(out, cRect{930, 10, 60, 40}));
  cRect untouched{1, 2, 3, 4};
  EXPECT_FALSE(model.KeepInside(1, &untouched));
  EXPECT_TRUE(SameRect(untouched, cRect{1, 2, 3, 4}));
}

TEST_F(Screens, TheGuiInformationFieldByField) {
  fake_screens = {Described(0, 0, 1920, 1080, 96, true), Described(1920, 0, 1280, 1024, 144)};
  cScreenModel model;
  model.Rebuild();
  kprt_gui_information record;
  // The filler shows up any byte that FillGuiInformation leaves unwritten, since the expected
  // record starts from zeros, padding included.
  std::memset(static_cast<void*>(&record), 0xAB, sizeof(record));
  model.FillGuiInformation(&record, KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);

  unsigned char expected[sizeof(kprt_gui_information)] = {};
  const auto put32 = [&](size_t offset, int32_t value) { std::memcpy(expected + offset, &value, 4); };
  const auto put64 = [&](size_t offset, uint64_t value) { std::memcpy(expected + offset, &value, 8); };
  // Stores the pointer itself, not what it points to. The record refers to the model's own scale
  // table, so it must not be used after that table is gone.
  const auto putp = [&](size_t offset, const void* value) { std::memcpy(expected + offset, &value, sizeof(value)); };
  put32(offsetof(kprt_gui_information, event_id), 1101005);
  put32(offsetof(kprt_gui_information, gui_mode), 3001000);
  put64(offsetof(kprt_gui_information, screen_count), 2);
  putp(offsetof(kprt_gui_information, screens), model.ScaleTable());
  put32(offsetof(kprt_gui_information, virtual_desktop_count), 1);
  put32(offsetof(kprt_gui_information, bitmap_format), 3003010);
  put32(offsetof(kprt_gui_information, representation_bitmap_format), 3003010);
  put32(offsetof(kprt_gui_information, mask_format), 3004002);
  put32(offsetof(kprt_gui_information, string_encoding), 3002001);
  put32(offsetof(kprt_gui_information, second_mode), 3005000);
  put64(offsetof(kprt_gui_information, placement_mode_count), 2);
  putp(offsetof(kprt_gui_information, placement_modes), kPlacementModes);
  put32(offsetof(kprt_gui_information, default_placement_mode), 3006000);
  put32(offsetof(kprt_gui_information, last_value), 1);
  EXPECT_EQ(std::memcmp(&record, expected, sizeof(expected)), 0);
  EXPECT_EQ(record.placement_modes[0], 3006000);
  EXPECT_EQ(record.placement_modes[1], 3006001);
  EXPECT_EQ(record.screens[1].scale, 1000);
}

// Counts the notices of changed screens it receives.
class cNoticeCounter : public QWidget {
 public:
  int notices = 0;

 protected:
  bool event(QEvent* e) override {
    // The event is counted and still passed on, so the widget otherwise behaves as usual.
    if (e->type() == static_cast<QEvent::Type>(plat::kScreensChangedEvent)) ++notices;
    return QWidget::event(e);
  }
};

TEST_F(Screens, OnlyARealChangeIsReportedAndNoticed) {
  fake_screens = {Described(0, 0, 1000, 800, 96, true), Described(1000, 0, 1000, 800, 96, false)};
  cScreenModel model;
  model.Rebuild();
  std::vector<int32_t> raised;
  model.SetRaise([&raised](int32_t id) {
    raised.push_back(id);
    return true;
  });
  cNoticeCounter shown, hidden;
  shown.show();
  // Delivers the events of showing the window before any change is made. The second widget is
  // never shown and must receive no notice.
  QCoreApplication::processEvents();

  fake_screens[0].primary = false;  // only the primary moves
  fake_screens[1].primary = true;
  // A move of the primary alone is taken into the model but is not reported as a change.
  EXPECT_FALSE(model.CheckDisplayChange());
  EXPECT_TRUE(model.Screen(1)->primary);
  fake_screens[1].work = cRect{1000, 0, 1000, 760};  // a panel appears on the second screen
  EXPECT_TRUE(model.CheckDisplayChange());
  EXPECT_TRUE(SameRect(model.InnerArea(1), cRect{1010, 10, 980, 740}));
  fake_screens[0].dpi = 144;
  EXPECT_TRUE(model.CheckDisplayChange());
  EXPECT_EQ(model.ScaleTable()[0].scale, 1000);
  fake_screens.pop_back();
  EXPECT_TRUE(model.CheckDisplayChange());
  EXPECT_EQ(model.Count(), 1);
  // The check before has already stored the new state, so the same screens give no second report.
  EXPECT_FALSE(model.CheckDisplayChange());
  // Three checks returned true, for the work area, the DPI and the removed screen: one report
  // each, and below one notice each, not merged.
  EXPECT_EQ(raised, std::vector<int32_t>(3, KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.notices, 3);
  EXPECT_EQ(hidden.notices, 0);
}

TEST_F(Screens, ABurstOfScreenSignalsRunsOneCheck) {
  fake_screens = {Described(0, 0, 1000, 800, 96, true)};
  cScreenModel model;
  model.Rebuild();
  int reports = 0;
  model.SetRaise([&reports](int32_t) { return ++reports > 0; });
  model.Watch();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The change is made before the signals, so the one merged check has something to find. The
  // model reads it from the fake source; the values sent with the signals are the real screen's.
  fake_screens[0].work = cRect{0, 30, 1000, 770};
  emit screen->geometryChanged(screen->geometry());
  emit screen->availableGeometryChanged(screen->availableGeometry());
  emit screen->logicalDotsPerInchChanged(96);
  emit qApp->primaryScreenChanged(screen);
  EXPECT_EQ(model.ScheduledChecksRun(), 0);  // nothing runs inside the signals
  QCoreApplication::processEvents();
  EXPECT_EQ(model.ScheduledChecksRun(), 1);
  EXPECT_EQ(reports, 1);
  // A signal after the check has run schedules a new one, so merging does not block later changes.
  emit qApp->primaryScreenChanged(screen);
  QCoreApplication::processEvents();
  EXPECT_EQ(model.ScheduledChecksRun(), 2);
  EXPECT_EQ(reports, 1);  // nothing changed this time
}

TEST_F(Screens, TheModelOfTheOffscreenDesktop) {
  // Undoes SetUp: with a null source the model reads Qt's own screens.
  cScreenModel::SetSource(nullptr);
  cScreenModel model;
  model.Rebuild();
  ASSERT_EQ(model.Count(), QGuiApplication::screens().size());
  const QScreen* primary = QGuiApplication::primaryScreen();
  EXPECT_EQ(model.Screen(0)->monitor.width, primary->geometry().width());
  // The model's DPI is the mean of the horizontal and vertical values, cut to a whole number.
  EXPECT_EQ(model.Screen(0)->dpi,
            static_cast<int32_t>((primary->logicalDotsPerInchX() + primary->logicalDotsPerInchY()) / 2));
  EXPECT_TRUE(model.Screen(0)->primary);
}

TEST_F(Screens, StartUpReadsTheScalingFileAndBuildsTheModelOnIt) {
  QTemporaryDir folder;
  // Opening a file for writing does not create its folder, so config has to exist first.
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config")));
  QFile file(folder.path() + QLatin1String(kScalingFileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("scaling_factor=6\n");
  file.close();
  fake_screens = {Described(0, 0, 1000, 800, 96, true)};
  cScreenSettings settings;
  PrepareScreens(folder.path(), &settings);
  EXPECT_TRUE(settings.scale_override);
  // The shared instance outlives this test, while settings is local; it is detached at the end so
  // that it keeps no link to a dead object.
  cScreenModel& model = cScreenModel::Instance();
  ASSERT_EQ(model.Count(), 1);
  // 6 in the file gives 1500; without it the screen's 96 DPI would give 625.
  EXPECT_EQ(model.ScaleTable()[0].scale, 1500);
  model.UseSettings(nullptr);
}

}  // namespace
