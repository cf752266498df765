// The site windows over a scripted library behind the binding table: the open and its glide, the
// mouse gestures (rollover, pointer image, click, drag, Shift), the wheel resize and the vignette,
// the context menu with the favourite confirmation and the close, the way out, and a screen change.
// The pictures a person looks at are written to the folder site-windows/.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "slide_records.h"
#include "ui/favorite-confirm.h"
#include "ui/site-window.h"
#include "uiobject.h"
#include "window_test_fixture.h"
#include "wnd/wnd-layers.h"

namespace {

constexpr kprt_handle_site kSite = 7;
const QRgb kRolloverColour = qRgba(250, 200, 30, 255);

// ---- The scripted library ----

struct cReport {
  int32_t event_id = 0;
  kprt_handle_site site = 0;
  int32_t value = 0;
  int32_t screen = 0;
  int32_t x = 0;
  int32_t y = 0;
};

struct cFakeSiteLibrary {
  std::deque<kprt_command_id> queue;
  std::vector<cReport> reports;
  // What the library does after each report (queues its answer).
  std::function<void(const cReport&)> on_report;
  kprt_ksites_site_open_record open{};
  QString address;
  std::vector<kprt_ksites_site_update_slide_record> slides;
  size_t next_slide = 0;
  kprt_handle_site site_command = kSite;
  kprt_ksites_site_update_properties_record properties{};
  QString language[16];
  std::vector<kprt_resource_image> images;
  QString way_out_uri;
  int32_t way_out_scheme = plat::kWayOutHttps;
  std::vector<kprt_site_progress> progress;
};
cFakeSiteLibrary* library = nullptr;

using window_test::Argument;

void Record(const cReport& report) {
  library->reports.push_back(report);
  if (library->on_report) library->on_report(report);
}
int32_t ReportSite(kprt_controller_handle, const kprt_event_site_record* r, kprt_result_code*) {
  Record({r->event_id, r->site, 0, 0, 0, 0});
  return 1;
}
int32_t ReportValue(kprt_controller_handle, const kprt_event_site_value_record* r, kprt_result_code*) {
  Record({r->event_id, r->site, r->value, 0, 0, 0});
  return 1;
}
int32_t ReportMoved(kprt_controller_handle, const kprt_event_site_moved_record* r, kprt_result_code*) {
  Record({r->event_id, r->site, 0, r->screen_id, r->x, r->y});
  return 1;
}

void FillTable() {
  window_test::FillCycleTable(nullptr, &library->queue);
  kprt_table.kprt_ui_ksites_event_activate_button_report = &ReportValue;
  kprt_table.kprt_ui_ksites_event_resized_report = &ReportValue;
  kprt_table.kprt_ui_ksites_event_moved_report = &ReportMoved;
  kprt_table.kprt_ui_ksites_event_select_favorite_add_report = &ReportSite;
  kprt_table.kprt_ui_ksites_event_select_favorite_remove_report = &ReportSite;
  kprt_table.kprt_ui_ksites_event_select_shortcut_report = &ReportSite;
  kprt_table.kprt_ui_ksites_event_select_close_report = &ReportSite;
  kprt_table.kprt_ui_ksites_command_update_language_pop = [](kprt_controller_handle,
                                                             kprt_ksites_update_language_record* record,
                                                             kprt_result_code*, kprt_argument_pool*) -> int32_t {
    for (int i = 0; i < 16; ++i) record->texts[i] = Argument(&library->language[i]);
    return 1;
  };
  kprt_table.kprt_ui_ksites_command_update_resource_images_pop =
      [](kprt_controller_handle, kprt_ksites_update_resource_images_record* record, kprt_result_code*,
         kprt_argument_pool*) -> int32_t {
    record->count = static_cast<uint32_t>(library->images.size());
    record->images = library->images.data();
    return 1;
  };
  kprt_table.kprt_ui_ksites_command_site_open_pop = [](kprt_controller_handle, kprt_ksites_site_open_record* record,
                                                       kprt_result_code*, kprt_argument_pool*) -> int32_t {
    *record = library->open;
    record->command_id = KPRT_COMMAND_KSITES_SITE_OPEN;
    record->address = Argument(&library->address);
    return 1;
  };
  auto site_pop = [](kprt_controller_handle, kprt_command_site_record* record, kprt_result_code*) -> int32_t {
    record->site = library->site_command;
    return 1;
  };
  kprt_table.kprt_ui_ksites_command_site_close_pop = site_pop;
  kprt_table.kprt_ui_ksites_command_site_show_pop = site_pop;
  kprt_table.kprt_ui_ksites_command_site_hide_pop = site_pop;
  kprt_table.kprt_ui_ksites_command_site_update_slide_pop =
      [](kprt_controller_handle, kprt_ksites_site_update_slide_record* record, kprt_result_code*,
         kprt_argument_pool*) -> int32_t {
    *record = library->slides[std::min(library->next_slide, library->slides.size() - 1)];
    ++library->next_slide;
    return 1;
  };
  kprt_table.kprt_ui_ksites_command_site_update_properties_pop =
      [](kprt_controller_handle, kprt_ksites_site_update_properties_record* record, kprt_result_code*,
         kprt_argument_pool*) -> int32_t {
    *record = library->properties;
    return 1;
  };
  kprt_table.kprt_ui_ksites_command_update_progress_pop = [](kprt_controller_handle,
                                                             kprt_ksites_update_progress_record* record,
                                                             kprt_result_code*, kprt_argument_pool*) -> int32_t {
    record->count = static_cast<uint32_t>(library->progress.size());
    record->entries = library->progress.data();
    return 1;
  };
  kprt_table.kprt_ac_extlink_command_launch_way_out_pop =
      [](kprt_controller_handle, kprt_extlink_launch_way_out_record* record, kprt_result_code*,
         kprt_argument_pool*) -> int32_t {
    record->uri = Argument(&library->way_out_uri);
    record->scheme = library->way_out_scheme;
    return 1;
  };
}

// ---- Screens, timers, clock, cursor and the other seams ----

std::vector<cScreenDescription> g_screens;
std::vector<cScreenDescription> Screens() { return g_screens; }
std::vector<cScreenDescription> TwoScreens(int32_t primary_dpi) {
  std::vector<cScreenDescription> screens(2);
  screens[0].monitor = screens[0].work = cRect{0, 0, 1000, 800};
  screens[0].primary = true;
  screens[0].dpi = primary_dpi;
  screens[1].monitor = screens[1].work = cRect{1000, 0, 1000, 800};
  screens[1].dpi = 144;
  return screens;
}

struct cTimer {
  int32_t ms = 0;
  plat::TimerProc proc = nullptr;
};
std::map<uint32_t, cTimer> g_timers;
uint32_t g_next_timer = 100;
int64_t g_now_ns = 0;
QPoint g_cursor(500, 400);
bool g_shift = false;
bool g_mailer = false;
std::vector<QString> g_opened;
int g_give_backs = 0;
int32_t g_cycle_delay = -1;  // the delay the library asks for at the end of each cycle
QMenu* g_tracked = nullptr;
int32_t g_choose = -1;
QImage g_menu_picture;
QStringList g_warnings;

QAction* Track(QMenu* menu, const QPoint&) {
  g_tracked = menu;
  menu->adjustSize();
  g_menu_picture = menu->grab().toImage();
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && action->data().toInt() == g_choose) return action;
  }
  return nullptr;
}

// Writes a picture for a person to look at.
void SavePicture(const QImage& picture, const char* name) {
  QDir().mkpath(QStringLiteral("site-windows"));
  EXPECT_TRUE(picture.save(QStringLiteral("site-windows/") + QLatin1String(name))) << name;
}

// A slide picture: a gradient, a title, and two button faces.
QImage SlidePicture(const QString& title, QColor top, QColor bottom) {
  QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, 480);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(36);
  painter.setFont(font);
  painter.drawText(QRect(0, 20, 640, 60), Qt::AlignCenter, title);
  font.setPixelSize(22);
  painter.setFont(font);
  painter.fillRect(QRect(100, 100, 200, 80), QColor(40, 40, 90));
  painter.drawText(QRect(100, 100, 200, 80), Qt::AlignCenter, QStringLiteral("Next site"));
  painter.fillRect(QRect(100, 300, 200, 80), QColor(40, 90, 40));
  painter.drawText(QRect(100, 300, 200, 80), Qt::AlignCenter, QStringLiteral("Way out"));
  return image;
}

QImage Face(QColor colour, const QString& text) {
  QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(22);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

class cSites : public testing::Test {
 protected:
  void SetUp() override {
    library = &fake;
    g_screens = TwoScreens(96);
    cScreenModel::SetSource(&Screens);
    cScreenModel::Instance().Rebuild();
    g_timers.clear();
    g_now_ns = 1'000'000'000;
    g_cursor = QPoint(500, 400);
    g_shift = false;
    g_mailer = false;
    g_opened.clear();
    g_tracked = nullptr;
    g_choose = -1;
    g_warnings.clear();
    static const plat::TimerSeam seam{[](uint32_t, int32_t ms, plat::TimerProc proc) {
                                        const uint32_t id = g_next_timer++;
                                        g_timers[id] = cTimer{ms, proc};
                                        return id;
                                      },
                                      [](uint32_t id) { return g_timers.erase(id) == 1; }};
    plat::SetTimerSeam(&seam);
    plat::SetClockSeam([] { return g_now_ns; });
    plat::SetCursorSeam([] { return g_cursor; });
    plat::SetTrackMenuSeam(&Track);
    plat::SetUrlOpener([](const QUrl& url) {
      g_opened.push_back(url.toString());
      return true;
    });
    plat::SetWarningSink([](const QString& caption, const QString& text) { g_warnings.append(caption + text); });
    plat::SetQuitSeam([](int) {});
    g_give_backs = 0;
    plat::SetGiveBackSeam([] { ++g_give_backs; });
    cUIKcontainer::SetShiftSeam([] { return g_shift; });
    cUIKcontainer::SetMailClientSeam([] { return g_mailer; });
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
    FillTable();
    BuildSlides();
    fake.address = QStringLiteral("test*local");
    fake.open.site = kSite;
    fake.open.user_size = 1000;
    fake.open.position_mode = KPRT_POSITION_DEFAULT;
    const int32_t colours[6] = {20, 40, 120, 250, 250, 250};
    std::copy(colours, colours + 6, fake.open.colors);
    const char* labels[16] = {"Reload", "", "", "", "Add to Favorites...", "Remove from Favorites", "", "", "",
                              "",       "", "", "", "", "",                   "Close"};
    for (int i = 0; i < 16; ++i) fake.language[i] = QString::fromLatin1(labels[i]);
    fake.properties.site = kSite;
    pointer_image = QImage(24, 24, QImage::Format_ARGB32_Premultiplied);
    pointer_image.fill(qRgba(0, 0, 255, 255));
    progress_image = QImage(40, 8, QImage::Format_ARGB32_Premultiplied);
    progress_image.fill(qRgba(0, 160, 0, 255));
    for (int32_t id : {kPointerGotoSite, kPointerGotoSite + 1, kPointerHttps, kPointerHttps + 1}) {
      fake.images.push_back({id, store.Picture(pointer_image)});
    }
    for (int32_t id = kProgressEmptyFirst; id <= kProgressEmptyLast + kProgressFullOffset; ++id) {
      fake.images.push_back({id, store.Picture(progress_image)});
    }
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    controller.reset();
    kprt_table = cKprtTable();
    cUIKcontainer::SetShiftSeam(nullptr);
    cUIKcontainer::SetMailClientSeam(nullptr);
    plat::SetGiveBackSeam(nullptr);
    plat::SetQuitSeam(nullptr);
    plat::SetWarningSink(nullptr);
    plat::SetUrlOpener(nullptr);
    plat::SetTrackMenuSeam(nullptr);
    plat::SetCursorSeam(nullptr);
    plat::SetClockSeam(nullptr);
    plat::SetTimerSeam(nullptr);
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
    library = nullptr;
  }

  // Two slides of 640 × 480 (the lead at 0.625 is 400 × 300): a goto-site button at
  // {100, 100, 200, 80} and an https way out at {100, 300, 200, 80}, each with a rollover face.
  void BuildSlides() {
    const char* titles[2] = {"Home of test*local", "Second slide"};
    const QColor tops[2] = {QColor(30, 90, 170), QColor(150, 40, 60)};
    for (int i = 0; i < 2; ++i) {
      const QImage picture = SlidePicture(QString::fromLatin1(titles[i]), tops[i], QColor(10, 10, 30));
      auto rows = [&] {
        return std::vector<kprt_rollover_row>{
            store.Row({100, 100, 200, 80},
                      {store.ImagePiece(kLayerRollover, 100, 100, Face(QColor(kRolloverColour), "Next site"))}),
            store.Row({100, 300, 200, 80},
                      {store.ImagePiece(kLayerRollover, 100, 300, Face(QColor(kRolloverColour), "Way out"))})};
      };
      kprt_ksites_site_update_slide_record record{};
      record.command_id = KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE;
      record.site = kSite;
      record.lead = store.Representation(picture, rows());
      // The vignette: the same places, a plainer look.
      QImage plain = picture;
      QPainter(&plain).fillRect(QRect(0, 0, 640, 90), QColor(90, 90, 90));
      record.vignette = store.Representation(plain, rows());
      record.button_count = 2;
      record.buttons = entries;
      fake.slides.push_back(record);
    }
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  // The library's road for a site: language, images, open, slide, properties, show.
  void OpenSite() {
    for (int32_t code : {KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES,
                         KPRT_COMMAND_KSITES_SITE_OPEN, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE,
                         KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, KPRT_COMMAND_KSITES_SITE_SHOW}) {
      ASSERT_TRUE(Command(code)) << code;
    }
  }
  cUIKcontainer* Container() { return FindSiteContainer(controller.get()); }
  cUIKsite* Site() { return Container() != nullptr ? Container()->FindSite(kSite, false) : nullptr; }
  std::vector<int32_t> Reported() const {
    std::vector<int32_t> ids;
    for (const cReport& r : fake.reports) ids.push_back(r.event_id);
    return ids;
  }
  // The desktop point of a pixel of the lead (at the window's present scale and anchor).
  QPoint AtPixel(int32_t px, int32_t py) {
    cUIKsite* site = Site();
    return QPoint(sprt::TruncateToInt(site->anchor.x + (px - site->source.hx) * site->scale),
                  sprt::TruncateToInt(site->anchor.y + (py - site->source.hy) * site->scale));
  }
  // A mouse message at a desktop point through the window procedure; the cursor goes there first.
  void Mouse(plat::MsgKind kind, const QPoint& desktop, int32_t keys) {
    g_cursor = desktop;
    cUIKsite* site = Site();
    ASSERT_NE(site, nullptr);
    window_test::SendMouse(site->handle, kind, desktop, keys);
  }
  void ContextMenu(const QPoint& desktop) { window_test::SendContextMenu(Site()->handle, desktop); }
  bool Wheel(const QPoint& desktop, int32_t delta, int32_t keys) {
    g_cursor = desktop;
    plat::Msg msg;
    msg.kind = plat::MsgKind::kMouseWheel;
    msg.x = desktop.x();
    msg.y = desktop.y();
    msg.delta = delta;
    msg.keys = keys;
    return wnd::WindowProc(Site()->handle, msg).handled;
  }
  // Moves the clock on and fires each running timer once (the animation's and the container's).
  void Advance(int ms) {
    g_now_ns += static_cast<int64_t>(ms) * 1'000'000;
    const std::map<uint32_t, cTimer> running = g_timers;
    for (const auto& [id, timer] : running) {
      if (g_timers.count(id) != 0 && timer.proc != nullptr) timer.proc(id);
    }
  }
  void FireTimer(uint32_t id) {
    ASSERT_EQ(g_timers.count(id), 1u);
    g_timers[id].proc(id);
  }
  QImage Grab() {
    return Site()->handle->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

  slide_test::cRecordStore store;
  cFakeSiteLibrary fake;
  QString targets[2] = {QStringLiteral("next*local"), QStringLiteral("https://example.org/")};
  const kprt_button_entry entries[2] = {{kButtonGotoSite, {0, nullptr}, kSchemeNone},
                                        {kButtonWayOut, {0, nullptr}, kSchemeHttps}};
  QImage pointer_image;
  QImage progress_image;
  std::unique_ptr<cController> controller;
};

// ---- Sizes ----

TEST(SiteUserSize, TheReportedSizeFollowsTheScale) {
  const struct {
    double scale;
    double maximum;
    int32_t size;
  } cases[] = {{0.75, 1.5, 500}, {0.1, 1.0, 250}, {2.0, 1.0, 1000}, {0.625, 0.625, 1000}, {0.3125, 0.625, 500}};
  for (const auto& c : cases) EXPECT_EQ(UserSizeOfScale(c.scale, c.maximum), c.size) << c.scale << "/" << c.maximum;
}

TEST_F(cSites, EveryUserSizeComesBackAsItWasSet) {
  OpenSite();
  cUIKsite* site = Site();
  for (const double maximum : {0.625, 0.75, 1.0}) {
    site->maximum_scale = maximum;
    site->minimum_scale = 0.25 * maximum;
    site->threshold_scale = 0.5 * maximum;
    int wrong = 0;
    for (int32_t u = 250; u <= 1000; ++u) {
      site->SetUserSize(u);
      if (site->UserSize() != u) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << maximum;
  }
}

// ---- Open ----

TEST_F(cSites, TheOpenedSiteShowsItsLeadAtTheCentreOfTheCursorScreen) {
  OpenSite();
  cUIKsite* site = Site();
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->IsVisible());
  EXPECT_EQ(site->maximum_scale, 0.625);
  EXPECT_EQ(site->handle->geometry(), QRect(300, 250, 400, 300));
  const QImage grabbed = Grab();
  ASSERT_EQ(grabbed.size(), QSize(400, 300));
  // The title band's colour at the top centre, the first button's face at its place.
  EXPECT_EQ(QColor(grabbed.pixel(200, 5)).blue() > 120, true);
  EXPECT_FALSE(site->OpeningGlidePrepared());
  // The pointer has not come over the window: nothing wakes for its hover.
  EXPECT_EQ(Container()->hover_timer, 0u);
  SavePicture(grabbed, "site-home.png");
}

TEST_F(cSites, APlacedOpenGlidesThreeHundredMillisecondsAfterTheShow) {
  const struct {
    int32_t x;
    int32_t y;
    bool glides;
  } cases[] = {{200, 200, true}, {500, 400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    fake.open.position_mode = KPRT_POSITION_GIVEN;
    fake.open.screen_id = 0;
    fake.open.x = c.x;
    fake.open.y = c.y;
    for (int32_t code : {KPRT_COMMAND_KSITES_SITE_OPEN, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE}) {
      ASSERT_TRUE(Command(code));
    }
    cUIKsite* site = Site();
    EXPECT_EQ(site->OpeningGlidePrepared(), c.glides);
    const size_t timers_before = g_timers.size();
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_SHOW));
    if (c.glides) {
      EXPECT_EQ(site->anim_ctrl->animation_id, kOpeningGlide);
      ASSERT_EQ(g_timers.size(), timers_before + 1);
      EXPECT_EQ(g_timers.rbegin()->second.ms, kOpeningGlideDelayMs);
      // The glide runs to its place and ends inside the screen.
      for (int i = 0; i < 40 && site->anim_ctrl->curve != nullptr; ++i) Advance(20);
      EXPECT_EQ(site->anchor.x, 200.0);
      EXPECT_EQ(site->anchor.y, 200.0);
      EXPECT_EQ(site->anim_ctrl->moving_ctrl, nullptr);
    } else {
      EXPECT_EQ(g_timers.size(), timers_before);
      EXPECT_EQ(site->anchor.x, 500.0);
    }
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  }
}

// A slide update composes the lead once and pushes one frame, on a new window and on one the
// pointer hovers away from the buttons.
TEST_F(cSites, ASlideUpdatePushesOneFrame) {
  for (int32_t code : {KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES, KPRT_COMMAND_KSITES_SITE_OPEN}) {
    ASSERT_TRUE(Command(code)) << code;
  }
  cUIKsite* site = Site();
  ASSERT_NE(site, nullptr);
  int32_t before = site->redraw_count;
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE));
  EXPECT_EQ(site->redraw_count, before + 1);
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_SHOW));
  Mouse(plat::MsgKind::kMouseMove, AtPixel(20, 240), 0);
  ASSERT_EQ(site->mouse->state, kSiteMouseHovering);
  before = site->redraw_count;
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE));
  EXPECT_EQ(site->redraw_count, before + 1);
  // The second slide's title band is on show.
  EXPECT_GT(QColor(Grab().pixel(200, 5)).red(), 100);
}

TEST_F(cSites, CommandsForASiteWithoutWindowFailWithTheirStatus) {
  const struct {
    int32_t code;
    bool answer;
    int32_t status;
  } cases[] = {{KPRT_COMMAND_KSITES_SITE_SHOW, false, kStatusNoSiteForShow},
               {KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, false, kStatusNoSiteForProperties},
               {KPRT_COMMAND_KSITES_SITE_HIDE, true, KPRT_RESULT_SUCCESS},
               {KPRT_COMMAND_KSITES_SITE_CLOSE, false, KPRT_RESULT_SUCCESS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    controller->SetStatus(KPRT_RESULT_SUCCESS);
    EXPECT_EQ(Command(c.code), c.answer);
    EXPECT_EQ(controller->Status(), c.status);
    EXPECT_TRUE(Container()->sites.empty());
  }
}

// ---- Mouse ----

TEST_F(cSites, HoveringAButtonShowsItsRolloverAndPointerImage) {
  OpenSite();
  cUIKsite* site = Site();
  Mouse(plat::MsgKind::kMouseMove, AtPixel(20, 240), 0);
  EXPECT_EQ(site->mouse->state, kSiteMouseHovering);
  EXPECT_EQ(site->mouse->hovered, -1);
  EXPECT_EQ(Container()->current_site, site);
  EXPECT_FALSE(site->tool_tip->visible);

  Mouse(plat::MsgKind::kMouseMove, AtPixel(200, 140), 0);
  EXPECT_EQ(site->mouse->hovered, 0);
  EXPECT_EQ(site->mouse->image, kPointerGotoSite);
  EXPECT_TRUE(site->tool_tip->visible);
  EXPECT_FALSE(site->tool_tip_free);
  const QImage grabbed = Grab();
  EXPECT_EQ(grabbed.pixel(110 * 5 / 8 + 2, 130 * 5 / 8), kRolloverColour);
  SavePicture(grabbed, "site-rollover.png");

  // Shift pressed over the button removes its rollover and image as the change comes, and its
  // release brings them back.
  g_shift = true;
  cUIKcontainer::ShiftChanged();
  EXPECT_EQ(site->mouse->hovered, -1);
  EXPECT_FALSE(site->tool_tip->visible);
  g_shift = false;
  cUIKcontainer::ShiftChanged();
  EXPECT_EQ(site->mouse->hovered, 0);

  Mouse(plat::MsgKind::kMouseLeave, QPoint(0, 0), 0);
  EXPECT_EQ(site->mouse->state, kSiteMouseIdle);
  EXPECT_EQ(site->mouse->hovered, -1);
  EXPECT_EQ(Container()->current_site, nullptr);
  EXPECT_FALSE(site->tool_tip->visible);
  // Shift changed away from the window changes nothing on it.
  g_shift = true;
  cUIKcontainer::ShiftChanged();
  g_shift = false;
  cUIKcontainer::ShiftChanged();
  EXPECT_EQ(site->mouse->hovered, -1);
  EXPECT_EQ(site->mouse->state, kSiteMouseIdle);
}

TEST_F(cSites, APressOnAButtonActivatesWithinTheSlopAndDragsBeyondIt) {
  const struct {
    int32_t travel;
    int32_t keys;
    std::vector<int32_t> events;
  } cases[] = {{4, 0, {KPRT_EVENT_KSITES_ACTIVATE_BUTTON}},
               {6, 0, {KPRT_EVENT_KSITES_MOVED}},
               {0, plat::kMkShift, {KPRT_EVENT_KSITES_MOVED}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.travel);
    fake.reports.clear();
    fake.next_slide = 1;
    // The library answers an activation with the next slide.
    fake.on_report = [](const cReport& r) {
      if (r.event_id == KPRT_EVENT_KSITES_ACTIVATE_BUTTON) library->queue.push_back(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE);
    };
    fake.next_slide = 0;
    OpenSite();
    cUIKsite* site = Site();
    const QPoint button = AtPixel(200, 140);
    Mouse(plat::MsgKind::kMouseMove, button, 0);
    Mouse(plat::MsgKind::kButtonDown, button, plat::kMkLeft | c.keys);
    EXPECT_EQ(site->mouse->state, c.keys != 0 ? kSiteMouseDragging : kSiteMousePressed);
    EXPECT_EQ(site->mouse->image, c.keys != 0 ? kPointerGotoSite : kPointerGotoSite + 1);
    const QPoint moved = button + QPoint(c.travel, 0);
    Mouse(plat::MsgKind::kMouseMove, moved, plat::kMkLeft | c.keys);
    Mouse(plat::MsgKind::kButtonUp, moved, plat::kMkLeft);
    EXPECT_EQ(Reported(), c.events);
    EXPECT_EQ(site->mouse_down, 0);
    EXPECT_EQ(site->mouse->state, kSiteMouseHovering);
    if (c.events[0] == KPRT_EVENT_KSITES_ACTIVATE_BUTTON) {
      EXPECT_EQ(fake.reports[0].value, 0);
      EXPECT_EQ(fake.reports[0].site, kSite);
      // The next slide's picture is on show.
      const QImage grabbed = Grab();
      EXPECT_GT(QColor(grabbed.pixel(200, 5)).red(), 100);
    } else {
      EXPECT_EQ(fake.reports[0].x, sprt::TruncateToInt(site->anchor.x));
      EXPECT_EQ(fake.reports[0].screen, 0);
    }
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  }
}

TEST_F(cSites, AClickOfTheMouseOnAButtonReportsItsIndex) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint button = AtPixel(200, 340);
  g_cursor = button;
  const QPoint client = site->handle->mapFromGlobal(button);
  QTest::mouseMove(site->handle, client);
  QTest::mousePress(site->handle, Qt::LeftButton, Qt::NoModifier, client);
  EXPECT_EQ(site->mouse->state, kSiteMousePressed);
  EXPECT_EQ(site->mouse->image, kPointerHttps + 1);
  QTest::mouseRelease(site->handle, Qt::LeftButton, Qt::NoModifier, client);
  ASSERT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_ACTIVATE_BUTTON}));
  EXPECT_EQ(fake.reports[0].value, 1);
  EXPECT_EQ(site->mouse->state, kSiteMouseHovering);
}

TEST_F(cSites, AClickOutsideTheButtonsEndsAStillDragAndReportsThePlace) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint empty = AtPixel(500, 240);
  Mouse(plat::MsgKind::kButtonDown, empty, plat::kMkLeft);
  EXPECT_EQ(site->mouse->state, kSiteMouseDragging);
  EXPECT_TRUE(site->click_pending);
  Mouse(plat::MsgKind::kButtonUp, empty + QPoint(1, 1), plat::kMkLeft);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
  EXPECT_EQ(fake.reports[0].x, 500);
  EXPECT_EQ(fake.reports[0].y, 400);
}

TEST_F(cSites, ADragMovesTheWindowAndShrinksItAgainstTheScreenEdge) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint grab = AtPixel(500, 240);
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  Mouse(plat::MsgKind::kMouseMove, grab + QPoint(-100, 0), plat::kMkLeft);
  EXPECT_EQ(site->state, sprt::kStateMoving);
  EXPECT_EQ(site->anchor.x, 400.0);
  // Far to the left: the picture meets the screen's left edge and shrinks against it.
  Mouse(plat::MsgKind::kMouseMove, QPoint(grab.x() - 450, grab.y()), plat::kMkLeft);
  EXPECT_LT(site->scale, 0.625);
  SavePicture(Grab(), "site-shrunk-edge.png");
  Mouse(plat::MsgKind::kButtonUp, QPoint(grab.x() - 450, grab.y()), plat::kMkLeft);
  EXPECT_EQ(site->state, sprt::kStateIdle);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
}

// Qt's idea of a window's place can lag behind the server's (seen for a window just opened): the
// press, the moves and the release take the pointer from their events, and the window follows the
// pointer by exactly its travel.
TEST_F(cSites, ADragWhileQtHoldsAStalePlaceMovesTheWindowByThePointersTravel) {
  OpenSite();
  cUIKsite* site = Site();
  // Each message as the server sends it, relative to where the window stands and on the screen,
  // while Qt believes the window stands at the screen's origin.
  const auto stale_mouse = [&](plat::MsgKind kind, const QPoint& desktop, int32_t keys) {
    const QPoint place = site->handle->pos();
    plat::MoveQuietly(site->handle, 0, 0);
    g_cursor = desktop;
    plat::Msg msg;
    msg.kind = kind;
    msg.x = desktop.x() - place.x();
    msg.y = desktop.y() - place.y();
    msg.screen = desktop;
    msg.keys = keys;
    wnd::WindowProc(site->handle, msg);
    if (site->handle->pos() == QPoint(0, 0)) plat::MoveQuietly(site->handle, place.x(), place.y());
  };
  const QPoint before = site->handle->pos();
  const anim::cPoint anchor = site->anchor;
  const QPoint grab = AtPixel(500, 240);
  const QPoint travel(-60, -30);
  stale_mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  for (int step = 1; step <= 3; ++step) stale_mouse(plat::MsgKind::kMouseMove, grab + travel * step / 3, plat::kMkLeft);
  stale_mouse(plat::MsgKind::kButtonUp, grab + travel, plat::kMkLeft);

  EXPECT_EQ(site->anchor.x, anchor.x + travel.x());
  EXPECT_EQ(site->anchor.y, anchor.y + travel.y());
  EXPECT_EQ(site->handle->pos(), before + travel);
  EXPECT_EQ(site->last_cursor, grab + travel);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
}

// Motions that waited in the queue while the drag moved the window were reported against its place
// at the press, while the pointer already rests at the end: the window follows each motion's own
// screen point, not the pointer's place now.
TEST_F(cSites, ADragOfQueuedMotionsFollowsThePointersPath) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint origin = site->handle->mapToGlobal(QPoint(0, 0));
  const anim::cPoint anchor = site->anchor;
  const QPoint grab = AtPixel(500, 240);
  const QPoint travel(-60, -30);
  g_cursor = grab + travel;
  const auto queued = [&](plat::MsgKind kind, const QPoint& desktop) {
    window_test::SendMouseFrom(site->handle, origin, kind, desktop, plat::kMkLeft);
  };
  queued(plat::MsgKind::kButtonDown, grab);
  for (int step = 1; step <= 3; ++step) {
    const QPoint moved = travel * step / 3;
    queued(plat::MsgKind::kMouseMove, grab + moved);
    EXPECT_EQ(site->anchor.x, anchor.x + moved.x()) << step;
    EXPECT_EQ(site->anchor.y, anchor.y + moved.y()) << step;
  }
  queued(plat::MsgKind::kButtonUp, grab + travel);
  EXPECT_EQ(site->handle->mapToGlobal(QPoint(0, 0)), origin + travel);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
}

TEST_F(cSites, ARightPressHoldsTheLeftPressUntilTheLeftRelease) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint button = AtPixel(200, 140);
  Mouse(plat::MsgKind::kMouseMove, button, 0);
  Mouse(plat::MsgKind::kButtonDown, button, plat::kMkRight);
  EXPECT_EQ(site->mouse_down, 1);
  EXPECT_EQ(site->mouse->state, kSiteMouseHovering);
  // The left press is ignored, its release ends nothing.
  Mouse(plat::MsgKind::kButtonDown, button, plat::kMkLeft | plat::kMkRight);
  EXPECT_EQ(site->mouse->state, kSiteMouseHovering);
  Mouse(plat::MsgKind::kButtonUp, button, plat::kMkLeft);
  EXPECT_TRUE(Reported().empty());
  EXPECT_EQ(site->mouse_down, 0);
  // The next left press works.
  Mouse(plat::MsgKind::kButtonDown, button, plat::kMkLeft);
  EXPECT_EQ(site->mouse->state, kSiteMousePressed);
  EXPECT_EQ(site->mouse->pressed, 0);
}

TEST_F(cSites, AfterARightOrMiddleClickOrTheMenuTheNextLeftClickActivatesTheButton) {
  const struct {
    int32_t button;
    bool menu;
  } cases[] = {{plat::kMkRight, false}, {plat::kMkMiddle, false}, {plat::kMkRight, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.button << (c.menu ? " menu" : ""));
    fake.reports.clear();
    fake.next_slide = 0;
    g_tracked = nullptr;
    OpenSite();
    const QPoint button = AtPixel(200, 140);
    Mouse(plat::MsgKind::kMouseMove, button, 0);
    Mouse(plat::MsgKind::kButtonDown, button, c.button);
    if (c.menu) {
      // The menu opens on the press and takes its release; the stand-in is dismissed.
      ContextMenu(button);
      EXPECT_NE(g_tracked, nullptr);
    } else {
      Mouse(plat::MsgKind::kButtonUp, button, c.button);
    }
    Mouse(plat::MsgKind::kButtonDown, button, plat::kMkLeft);
    Mouse(plat::MsgKind::kButtonUp, button, plat::kMkLeft);
    EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_ACTIVATE_BUTTON}));
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  }
}

TEST_F(cSites, ARightClickDuringADragOpensNoMenuAndLeavesTheDragToTheLeftRelease) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint grab = AtPixel(500, 240);
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  Mouse(plat::MsgKind::kMouseMove, grab + QPoint(-100, 0), plat::kMkLeft);
  Mouse(plat::MsgKind::kButtonDown, grab + QPoint(-100, 0), plat::kMkLeft | plat::kMkRight);
  ContextMenu(grab + QPoint(-100, 0));
  EXPECT_EQ(g_tracked, nullptr);
  Mouse(plat::MsgKind::kButtonUp, grab + QPoint(-100, 0), plat::kMkRight);
  Mouse(plat::MsgKind::kMouseMove, grab + QPoint(-120, 0), plat::kMkLeft);
  EXPECT_EQ(site->anchor.x, 380.0);
  Mouse(plat::MsgKind::kButtonUp, grab + QPoint(-120, 0), plat::kMkLeft);
  EXPECT_EQ(site->state, sprt::kStateIdle);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
}

// A side button reaches no window handler: no press is held for it and the window stays where it
// is in the stack, so the next left click on a button activates it.
TEST_F(cSites, ASideButtonIsHeldByNoWindowAndTheNextLeftClickActivatesTheButton) {
  const struct {
    const char* name;
    Qt::MouseButton button;
    bool twice;
  } cases[] = {{"back click", Qt::BackButton, false}, {"forward double click", Qt::ForwardButton, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reports.clear();
    fake.next_slide = 0;
    OpenSite();
    cUIKsite* site = Site();
    // Another window in front of the site in its layer.
    QWidget other;
    wnd::cZOrderManager& layers = wnd::cZOrderManager::Instance();
    ASSERT_TRUE(layers.Add(wnd::kLayerSites, &other));
    const QPoint button = AtPixel(200, 140);
    Mouse(plat::MsgKind::kMouseMove, button, 0);
    const QPoint client = site->handle->mapFromGlobal(button);
    QTest::mousePress(site->handle, c.button, Qt::NoModifier, client);
    QTest::mouseRelease(site->handle, c.button, Qt::NoModifier, client);
    if (c.twice) {
      QTest::mousePress(site->handle, c.button, Qt::NoModifier, client);
      QTest::mouseDClick(site->handle, c.button, Qt::NoModifier, client);
      QTest::mouseRelease(site->handle, c.button, Qt::NoModifier, client);
    }
    EXPECT_EQ(site->mouse_down, 0);
    EXPECT_EQ(layers.Layer(wnd::kLayerSites).back(), &other);
    layers.Remove(&other);
    QTest::mousePress(site->handle, Qt::LeftButton, Qt::NoModifier, client);
    QTest::mouseRelease(site->handle, Qt::LeftButton, Qt::NoModifier, client);
    EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_ACTIVATE_BUTTON}));
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  }
}

TEST_F(cSites, ASidePressEndsAWheelResize) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint inside = AtPixel(500, 240);
  Mouse(plat::MsgKind::kMouseMove, inside, 0);
  ASSERT_TRUE(Wheel(inside, -120, 0));
  ASSERT_TRUE(wnd::cWheelCapture::Instance().IsActive());
  const QPoint client = site->handle->mapFromGlobal(inside);
  QTest::mousePress(site->handle, Qt::BackButton, Qt::NoModifier, client);
  EXPECT_FALSE(wnd::cWheelCapture::Instance().IsActive());
  EXPECT_EQ(site->state, sprt::kStateIdle);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_RESIZED}));
  QTest::mouseRelease(site->handle, Qt::BackButton, Qt::NoModifier, client);
  EXPECT_EQ(site->mouse_down, 0);
}

// The site menu takes the pointer's moves: the window still names what was under the pointer when
// the menu opened. A left press goes by what lies under the press point.
TEST_F(cSites, AfterTheMenuALeftPressGoesByWhatLiesUnderIt) {
  const struct {
    QPoint menu;
    QPoint press;
    int32_t hovered;
    std::vector<int32_t> events;
  } cases[] = {{{500, 240}, {200, 140}, 0, {KPRT_EVENT_KSITES_ACTIVATE_BUTTON}},
               {{200, 140}, {500, 240}, -1, {KPRT_EVENT_KSITES_MOVED}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hovered);
    fake.reports.clear();
    fake.next_slide = 0;
    OpenSite();
    cUIKsite* site = Site();
    Mouse(plat::MsgKind::kMouseMove, AtPixel(c.menu.x(), c.menu.y()), 0);
    Mouse(plat::MsgKind::kButtonDown, AtPixel(c.menu.x(), c.menu.y()), plat::kMkRight);
    ContextMenu(AtPixel(c.menu.x(), c.menu.y()));
    ASSERT_NE(g_tracked, nullptr);
    const QPoint press = AtPixel(c.press.x(), c.press.y());
    Mouse(plat::MsgKind::kButtonDown, press, plat::kMkLeft);
    EXPECT_EQ(site->mouse->hovered, c.hovered);
    Mouse(plat::MsgKind::kButtonUp, press, plat::kMkLeft);
    EXPECT_EQ(Reported(), c.events);
    if (c.hovered >= 0) {
      EXPECT_EQ(fake.reports[0].value, c.hovered);
    }
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  }
}

// A left press that the pointer's leave ended holds no button: the menu asked for from the keyboard
// opens.
TEST_F(cSites, ALeaveEndsALeftPressAndTheKeyboardMenuOpens) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint empty = AtPixel(500, 240);
  Mouse(plat::MsgKind::kButtonDown, empty, plat::kMkLeft);
  Mouse(plat::MsgKind::kMouseLeave, QPoint(0, 0), 0);
  EXPECT_EQ(site->mouse_down, 0);
  EXPECT_EQ(site->buttons_held, 0);
  ContextMenu(QPoint(400, 300));
  EXPECT_NE(g_tracked, nullptr);
}

TEST_F(cSites, ASlideUpdateDuringADragForgetsTheOldButtons) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint button = AtPixel(200, 140);
  Mouse(plat::MsgKind::kMouseMove, button, 0);
  Mouse(plat::MsgKind::kButtonDown, button, plat::kMkLeft);
  Mouse(plat::MsgKind::kMouseMove, button + QPoint(20, 0), plat::kMkLeft);
  ASSERT_EQ(site->mouse->state, kSiteMouseDragging);
  ASSERT_EQ(site->mouse->pressed, 0);
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE));
  EXPECT_EQ(site->mouse->state, kSiteMouseDragging);
  EXPECT_EQ(site->mouse->pressed, -1);
  EXPECT_EQ(site->mouse->hovered, -1);
  Mouse(plat::MsgKind::kButtonUp, button + QPoint(20, 0), plat::kMkLeft);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
}

TEST_F(cSites, AKeepInsideGlideReportsThePlaceAtItsEnd) {
  OpenSite();
  cUIKsite* site = Site();
  // Half the picture off the left edge.
  site->SetAnchor(anim::cPoint{100, 400}, true);
  site->EnsureVisible(0);
  ASSERT_EQ(site->anim_ctrl->animation_id, kKeepInsideGlide);
  for (int i = 0; i < 40 && site->anim_ctrl->curve != nullptr; ++i) Advance(20);
  ASSERT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_MOVED}));
  // The content's left edge lies on the inner area's (10 pixels in).
  EXPECT_EQ(fake.reports[0].x, 210);
  EXPECT_TRUE(site->IsInsideScreen());
}

TEST_F(cSites, ClosingASiteInItsGlideStartsNothingAndReportsNothing) {
  fake.open.position_mode = KPRT_POSITION_GIVEN;
  fake.open.x = 200;
  fake.open.y = 200;
  OpenSite();
  Advance(300);
  Advance(20);
  ASSERT_NE(Site()->anim_ctrl->curve, nullptr);
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  EXPECT_TRUE(Container()->sites.empty());
  // Only the heap's one-shot after the last close is left.
  EXPECT_EQ(g_timers.size(), 1u);
  EXPECT_EQ(g_timers.count(Container()->heap_trim_timer), 1u);
  EXPECT_TRUE(Reported().empty());
}

TEST_F(cSites, AnEventWithoutACurrentSiteReportsNothing) {
  OpenSite();
  Container()->current_site = nullptr;
  for (int32_t code : {KPRT_EVENT_KSITES_MOVED, KPRT_EVENT_KSITES_RESIZED, KPRT_EVENT_KSITES_ACTIVATE_BUTTON,
                       KPRT_EVENT_KSITES_SELECT_CLOSE}) {
    EXPECT_TRUE(controller->Registry().DispatchEvent(code)) << code;
  }
  EXPECT_TRUE(Reported().empty());
}

// ---- Wheel ----

TEST_F(cSites, AWheelGestureReportsTheUserSizeAtItsEnd) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint inside = AtPixel(500, 240);
  // Without hovering, and with the left button down, the turn is not taken.
  EXPECT_FALSE(Wheel(inside, -120, 0));
  Mouse(plat::MsgKind::kMouseMove, inside, 0);
  EXPECT_FALSE(Wheel(inside, -120, plat::kMkLeft));
  EXPECT_EQ(site->state, sprt::kStateIdle);

  EXPECT_TRUE(Wheel(inside, -120, 0));
  EXPECT_EQ(site->state, sprt::kStateScaling);
  EXPECT_LT(site->scale, 0.625);
  wnd::cWheelCapture::Instance().End();
  EXPECT_EQ(site->state, sprt::kStateIdle);
  ASSERT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_RESIZED}));
  EXPECT_EQ(fake.reports[0].value, site->UserSize());
  EXPECT_LT(fake.reports[0].value, 1000);
  EXPECT_EQ(site->mouse->state, kSiteMouseHovering);

  // Further notches take it below the threshold: the vignette is on show.
  for (int i = 0; i < 60 && !site->VignetteShown(); ++i) Wheel(inside, -120, 0);
  wnd::cWheelCapture::Instance().End();
  EXPECT_TRUE(site->VignetteShown());
  EXPECT_EQ(site->source.bitmap, site->reduced_picture.bitmap);
  EXPECT_EQ(fake.reports.back().value, site->UserSize());
  EXPECT_GE(site->UserSize(), 250);
  SavePicture(Grab(), "site-vignette.png");
}

// The pointer leaving during a wheel resize is heard at the resize's end: no button stays lit.
TEST_F(cSites, LeavingDuringAWheelResizeLeavesNoButtonLit) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint button = AtPixel(200, 140);
  Mouse(plat::MsgKind::kMouseMove, button, 0);
  ASSERT_EQ(site->mouse->hovered, 0);
  ASSERT_TRUE(Wheel(button, -120, 0));
  Mouse(plat::MsgKind::kMouseLeave, QPoint(0, 0), 0);
  wnd::cWheelCapture::Instance().End();
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_RESIZED}));
  EXPECT_EQ(site->mouse->state, kSiteMouseIdle);
  EXPECT_EQ(site->mouse->hovered, -1);
  EXPECT_EQ(site->mouse->image, kSiteImageNone);
  EXPECT_FALSE(site->tool_tip->visible);
  EXPECT_EQ(Container()->current_site, nullptr);
  // Back over the button, it is lit again.
  Mouse(plat::MsgKind::kMouseMove, button, 0);
  EXPECT_EQ(site->mouse->hovered, 0);
}

// Qt sends no move for a pointer that comes back to the point where it left (over another
// program's window): its entry alone lets the next turn resize.
TEST_F(cSites, APointerBackWithOnlyItsEntryTakesTheNextTurn) {
  OpenSite();
  cUIKsite* site = Site();
  const QPoint inside = AtPixel(500, 240);
  Mouse(plat::MsgKind::kMouseMove, inside, 0);
  ASSERT_TRUE(Wheel(inside, 120, 0));
  Mouse(plat::MsgKind::kMouseLeave, QPoint(0, 0), 0);
  wnd::cWheelCapture::Instance().End();
  ASSERT_EQ(site->mouse->state, kSiteMouseIdle);

  const QPointF client = site->handle->mapFromGlobal(QPointF(inside));
  QEnterEvent entry(client, client, QPointF(inside));
  QCoreApplication::sendEvent(site->handle, &entry);
  const double before = site->scale;
  EXPECT_TRUE(Wheel(inside, -120, 0));
  EXPECT_LT(site->scale, before);
}

// ---- Menu and favourite confirmation ----

// Asked for again while it is open, the confirmation goes to the cursor again, placed by the frame
// it has now (a window manager frames it after its first show); its client keeps its size.
TEST_F(cSites, TheConfirmationAskedForAgainGoesToTheCursorKeepingItsClientSize) {
  OpenSite();
  g_choose = kSiteMenuFavoriteAdd;
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(Container()->confirmation, nullptr);
  const QSize client = plat::ClientRect(Container()->confirmation->handle).size();
  static const QMargins kFrame(5, 29, 5, 5);
  plat::SetFrameMarginsSeam(&kFrame);
  g_cursor = QPoint(600, 500);
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(Container()->confirmation, nullptr);
  const QRect frame = plat::FrameRect(Container()->confirmation->handle);
  plat::SetFrameMarginsSeam(nullptr);
  EXPECT_EQ(plat::ClientRect(Container()->confirmation->handle).size(), client);
  EXPECT_EQ(frame.topLeft(), QPoint(600 - frame.width() / 2, 500 - static_cast<int>(0.75 * frame.height())));
}

TEST_F(cSites, TheMenuOffersTheFavouriteThatFitsTheSite) {
  OpenSite();
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(g_tracked, nullptr);
  EXPECT_EQ(Container()->menu.ItemIds(), (std::vector<int32_t>{kSiteMenuTitle, -1, kSiteMenuFavoriteAdd,
                                                               kSiteMenuShare, -1, kSiteMenuClose}));
  QStringList texts;
  for (QAction* action : g_tracked->actions()) {
    if (!action->isSeparator() && action->data().toInt() != kSiteMenuTitle) texts.append(action->text());
  }
  EXPECT_EQ(texts, (QStringList{"Add to Favorites...", "Share...", "Close"}));

  // Add → the confirmation; Cancel removes it silently.
  g_choose = kSiteMenuFavoriteAdd;
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(Container()->confirmation, nullptr);
  EXPECT_TRUE(Container()->confirmation->IsVisible());
  EXPECT_EQ(Container()->confirmation->handle->windowTitle(), QStringLiteral("Add to Favorites"));
  // Its own window is no focus stop: activated, the keyboard is on a button, and Tab goes from
  // one button to the other and back.
  QWidget* dialog = Container()->confirmation->handle;
  EXPECT_EQ(dialog->focusPolicy(), Qt::NoFocus);
  // Chosen by the user (a press on it chooses it), so its activation is no answer to the layers.
  wnd::cZOrderManager::Instance().SetKeyboardWindow(dialog);
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  QWidget* const cancel = Container()->confirmation->cancel.handle;
  QWidget* const confirm = Container()->confirmation->confirm.handle;
  QWidget* const first = QApplication::focusWidget();
  ASSERT_TRUE(first == cancel || first == confirm);
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first == cancel ? confirm : cancel);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first);
  QTest::mouseClick(Container()->confirmation->cancel.handle, Qt::LeftButton);
  EXPECT_EQ(Container()->confirmation, nullptr);
  EXPECT_TRUE(Reported().empty());

  // Add → Confirm reports the favourite; the library answers with the site's new properties.
  fake.on_report = [](const cReport& r) {
    if (r.event_id == KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD) {
      library->properties.favorite = 1;
      library->queue.push_back(KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES);
    }
  };
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(Container()->confirmation, nullptr);
  QTest::mouseClick(Container()->confirmation->confirm.handle, Qt::LeftButton);
  EXPECT_EQ(Container()->confirmation, nullptr);
  ASSERT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD}));
  EXPECT_EQ(fake.reports[0].site, kSite);
  EXPECT_TRUE(Site()->favourite);

  g_choose = kSiteMenuFavoriteRemove;
  Site()->OnContextMenu(400, 300);
  EXPECT_EQ(Container()->menu.ItemIds(), (std::vector<int32_t>{kSiteMenuTitle, -1, kSiteMenuFavoriteRemove,
                                                               kSiteMenuShare, -1, kSiteMenuClose}));
  // The band in the site's colours, with the heart of a favourite.
  EXPECT_TRUE(Container()->menu.title.favourite_icon.visible);
  EXPECT_EQ(g_menu_picture.pixel(g_menu_picture.width() - 10, 4), qRgb(20, 40, 120));
  SavePicture(g_menu_picture, "site-menu.png");
  g_choose = kSiteMenuShare;
  Site()->OnContextMenu(400, 300);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD,
                                               KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE,
                                               KPRT_EVENT_KSITES_SELECT_SHORTCUT}));
}

TEST_F(cSites, CloseFromTheMenuDeletesTheWindowInItsOwnDispatch) {
  fake.on_report = [](const cReport& r) {
    if (r.event_id == KPRT_EVENT_KSITES_SELECT_CLOSE) library->queue.push_back(KPRT_COMMAND_KSITES_SITE_CLOSE);
  };
  OpenSite();
  Mouse(plat::MsgKind::kMouseMove, QPoint(400, 300), 0);
  fake.progress = {{kSite, 40}};
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  const uint32_t hover = Container()->hover_timer;
  ASSERT_EQ(g_timers.count(hover), 1u);
  g_choose = kSiteMenuClose;
  ContextMenu(QPoint(400, 300));
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_KSITES_SELECT_CLOSE}));
  EXPECT_TRUE(Container()->sites.empty());
  EXPECT_EQ(Container()->current_site, nullptr);
  // The hover timer stops with the window that had the pointer.
  EXPECT_EQ(Container()->hover_timer, 0u);
  EXPECT_EQ(g_timers.count(hover), 0u);
}

// The heap gives its free memory back once, after the last window's close: not while a window
// stays, nor when a window opened before the event loop came to it.
TEST_F(cSites, TheLastCloseGivesTheHeapBackOnceTheLoopIsFree) {
  const kprt_handle_site other = kSite + 1;
  const auto open = [this](kprt_handle_site site) {
    fake.open.site = site;
    fake.site_command = site;
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_OPEN));
  };
  const auto close = [this](kprt_handle_site site) {
    fake.site_command = site;
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  };
  open(kSite);
  open(other);
  close(kSite);
  EXPECT_EQ(Container()->heap_trim_timer, 0u);
  close(other);
  const uint32_t trim = Container()->heap_trim_timer;
  ASSERT_NE(trim, 0u);
  EXPECT_EQ(g_timers[trim].ms, kHeapTrimTimerMs);
  FireTimer(trim);
  EXPECT_EQ(g_timers.count(trim), 0u);
  EXPECT_EQ(Container()->heap_trim_timer, 0u);
  EXPECT_EQ(g_give_backs, 1);

  open(kSite);
  close(kSite);
  ASSERT_NE(Container()->heap_trim_timer, 0u);
  open(other);
  FireTimer(Container()->heap_trim_timer);
  EXPECT_EQ(Container()->heap_trim_timer, 0u);
  EXPECT_EQ(Container()->sites.size(), 1u);
  EXPECT_EQ(g_give_backs, 1);
}

// A site that the library is still opening when the last window closes keeps the library asking
// for cycles: the heap is given back after the cycle that leaves it at rest, and not at all when
// the site's window came first.
TEST_F(cSites, TheLastCloseGivesTheHeapBackOnlyOnceTheLibraryRests) {
  kprt_table.kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code*) -> int32_t {
    *delay = g_cycle_delay;
    return 1;
  };
  kprt_table.kprt_controller_event_interactive_state_timeout_report =
      [](kprt_controller_handle, const kprt_event_record*, kprt_result_code*) -> int32_t { return 1; };
  const auto open = [this] {
    fake.site_command = kSite;
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_OPEN));
  };
  const auto close = [this] {
    fake.site_command = kSite;
    ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  };
  // A site is being opened: every cycle ends with the library asking for the next.
  const auto opening = [this] {
    g_cycle_delay = 40;
    ASSERT_TRUE(controller->Raise(KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT));
    ASSERT_NE(controller->TimerId(), 0u);
  };
  const auto next_cycle = [this](int32_t delay) {
    g_cycle_delay = delay;
    FireTimer(controller->TimerId());
  };

  for (const bool window_comes : {false, true}) {
    SCOPED_TRACE(window_comes ? "the opened site's window comes" : "the opening fails");
    g_give_backs = 0;
    open();
    opening();
    close();
    FireTimer(Container()->heap_trim_timer);
    next_cycle(40);
    FireTimer(Container()->heap_trim_timer);
    EXPECT_EQ(g_give_backs, 0);
    if (window_comes) open();
    next_cycle(-1);
    EXPECT_EQ(controller->TimerId(), 0u);
    ASSERT_NE(Container()->heap_trim_timer, 0u);
    FireTimer(Container()->heap_trim_timer);
    EXPECT_EQ(Container()->heap_trim_timer, 0u);
    EXPECT_EQ(g_give_backs, window_comes ? 0 : 1);
  }
}

// A site whose slide has a timed change pending is closed from its menu: the closing cycle still
// counts the change down and asks for the cycle when it is due, up to a day away. No site is
// opening, so the heap is given back once that cycle has ended. A delay within the time the library
// keeps while it has a task makes the trim wait for the cycle after which it has none; a close while
// it waits keeps that one trim.
TEST_F(cSites, TheLastCloseGivesTheHeapBackWhileATimedSlideChangeIsPending) {
  kprt_table.kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code*) -> int32_t {
    *delay = g_cycle_delay;
    return 1;
  };
  kprt_table.kprt_controller_event_interactive_state_timeout_report =
      [](kprt_controller_handle, const kprt_event_record*, kprt_result_code*) -> int32_t { return 1; };
  fake.on_report = [](const cReport& r) {
    if (r.event_id == KPRT_EVENT_KSITES_SELECT_CLOSE) library->queue.push_back(KPRT_COMMAND_KSITES_SITE_CLOSE);
  };
  const auto close_from_menu = [this] {
    OpenSite();
    g_choose = kSiteMenuClose;
    ContextMenu(QPoint(400, 300));
    ASSERT_TRUE(Container()->sites.empty());
  };
  const struct {
    int32_t delay;
    bool busy;
  } cases[] = {{86'400'000, false}, {kLibraryBusyDelayMs + 1, false}, {-1, false}, {kLibraryBusyDelayMs, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    g_give_backs = 0;
    g_cycle_delay = c.delay;
    close_from_menu();
    const uint32_t trim = Container()->heap_trim_timer;
    ASSERT_NE(trim, 0u);
    FireTimer(trim);
    EXPECT_EQ(g_give_backs, c.busy ? 0 : 1);
    if (!c.busy) {
      EXPECT_EQ(Container()->heap_trim_timer, 0u);
      continue;
    }
    const uint32_t waiting = Container()->heap_trim_timer;
    ASSERT_NE(waiting, 0u);
    close_from_menu();
    EXPECT_EQ(Container()->heap_trim_timer, waiting);
    g_cycle_delay = -1;
    FireTimer(controller->TimerId());
    FireTimer(waiting);
    EXPECT_EQ(Container()->heap_trim_timer, 0u);
    EXPECT_EQ(g_give_backs, 1);
  }
}

TEST_F(cSites, ClosingTheSiteOfTheConfirmationRemovesIt) {
  OpenSite();
  g_choose = kSiteMenuFavoriteAdd;
  Site()->OnContextMenu(400, 300);
  ASSERT_NE(Container()->confirmation, nullptr);
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_HIDE));
  EXPECT_FALSE(Container()->confirmation->IsVisible());
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_SHOW));
  EXPECT_TRUE(Container()->confirmation->IsVisible());
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_CLOSE));
  EXPECT_EQ(Container()->confirmation, nullptr);
}

TEST(SiteConfirmLayout, ButtonsShareTheWidthUnderTheNote) {
  const cConfirmLayout layout = LayOutConfirm(QSize(240, 45), QSize(50, 15), QSize(45, 15));
  EXPECT_EQ(layout.client_width, 280);
  EXPECT_EQ(layout.client_height, 45 + 25 + 50);
  EXPECT_EQ(layout.note, QRect(20, 15, 240, 45));
  EXPECT_EQ(layout.confirm, QRect(50, 85, 80, 25));
  EXPECT_EQ(layout.cancel, QRect(150, 85, 80, 25));
  const cConfirmLayout narrow = LayOutConfirm(QSize(10, 15), QSize(20, 15), QSize(20, 15));
  EXPECT_EQ(narrow.client_width, 210);
  EXPECT_EQ(narrow.confirm.x(), 15);
}

// ---- Way out ----

TEST_F(cSites, TheWayOutLaunchesOnceTenMillisecondsLater) {
  OpenSite();
  const struct {
    const char* uri;
    int32_t scheme;
    bool mailer;
    std::vector<QString> opened;
    bool notice;
  } cases[] = {{"https://example.org/a", plat::kWayOutHttps, false, {"https://example.org/a"}, false},
               {"http://example.org/b", plat::kWayOutHttps, false, {}, false},
               {"mailto:me@example.org", plat::kWayOutMailto, true, {"mailto:me@example.org"}, false},
               {"mailto:me@example.org", plat::kWayOutMailto, false, {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    g_opened.clear();
    g_mailer = c.mailer;
    Container()->message_box.reset();
    fake.way_out_uri = QString::fromLatin1(c.uri);
    fake.way_out_scheme = c.scheme;
    ASSERT_TRUE(Command(KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT));
    const uint32_t timer = Container()->way_out_timer;
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(g_timers[timer].ms, kWayOutTimerMs);
    // A second one while the first waits is dropped.
    fake.way_out_uri = QStringLiteral("https://example.org/second");
    fake.way_out_scheme = plat::kWayOutHttps;
    ASSERT_TRUE(Command(KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT));
    EXPECT_EQ(Container()->way_out_timer, timer);
    FireTimer(timer);
    EXPECT_EQ(Container()->way_out_timer, 0u);
    EXPECT_EQ(g_timers.count(timer), 0u);
    EXPECT_EQ(g_opened, c.opened);
    EXPECT_EQ(Container()->message_box != nullptr, c.notice);
    EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);
  }
  ASSERT_NE(Container()->message_box, nullptr);
  EXPECT_EQ(Container()->message_box->Text(), QStringLiteral("No mailer available for this device."));
  // Hiding a site removes the notice.
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_SITE_HIDE));
  EXPECT_EQ(Container()->message_box, nullptr);
}

TEST_F(cSites, AWayOutOfNoSchemeIsFatal) {
  for (const int32_t scheme : {plat::kWayOutNone, 4004}) {
    controller->SetStatus(KPRT_RESULT_SUCCESS);
    fake.way_out_uri = QStringLiteral("https://example.org/");
    fake.way_out_scheme = scheme;
    EXPECT_FALSE(Command(KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT)) << scheme;
    EXPECT_EQ(controller->Status(), kStatusBadWayOut);
    EXPECT_EQ(Container()->way_out_timer, 0u);
  }
}

// ---- Progress ----

TEST_F(cSites, TheProgressImageShowsWhileNoPointerImageDoes) {
  OpenSite();
  cUIKsite* site = Site();
  Mouse(plat::MsgKind::kMouseMove, AtPixel(500, 240), 0);
  fake.progress = {{kSite, 40}, {kSite + 1, 70}};
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  EXPECT_EQ(site->progress, 40);
  EXPECT_TRUE(site->tool_tip->visible);
  fake.progress.clear();
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  EXPECT_EQ(site->progress, -1);
  EXPECT_FALSE(site->tool_tip->visible);
}

// The hover timer animates a load's progress under the cursor and runs only for it: a pointer
// resting on a loaded site, or a load away from the pointer, wakes nothing.
TEST_F(cSites, TheHoverTimerRunsOnlyWhileALoadProgressesUnderThePointer) {
  OpenSite();
  cUIKsite* site = Site();
  const auto timer_runs = [this] { return Container()->hover_timer != 0; };
  fake.progress = {{kSite, 40}};
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  EXPECT_FALSE(timer_runs()) << "a load away from the pointer";
  Mouse(plat::MsgKind::kMouseMove, AtPixel(500, 240), 0);
  ASSERT_TRUE(timer_runs()) << "the pointer came over a loading site";
  EXPECT_EQ(g_timers[Container()->hover_timer].ms, kHoverTimerMs);
  // Each tick shows the progress under the cursor.
  site->tool_tip->Show(nullptr, false);
  FireTimer(Container()->hover_timer);
  EXPECT_TRUE(site->tool_tip->visible);
  fake.progress.clear();
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  EXPECT_FALSE(timer_runs()) << "the load ended under the pointer";
  Mouse(plat::MsgKind::kMouseMove, AtPixel(20, 240), 0);
  EXPECT_FALSE(timer_runs()) << "the pointer rests on a loaded site";
  fake.progress = {{kSite, 10}};
  ASSERT_TRUE(Command(KPRT_COMMAND_KSITES_UPDATE_PROGRESS));
  EXPECT_TRUE(timer_runs()) << "a load began under the pointer";
  Mouse(plat::MsgKind::kMouseLeave, QPoint(0, 0), 0);
  EXPECT_FALSE(timer_runs()) << "the pointer left";
}

// ---- Screens ----

TEST_F(cSites, AScreenChangeTo144DpiKeepsTheUserSize) {
  fake.open.user_size = 800;
  OpenSite();
  cUIKsite* site = Site();
  EXPECT_EQ(site->UserSize(), 800);
  g_screens = TwoScreens(144);
  cScreenModel::Instance().Rebuild();
  site->OnScreensChanged();
  EXPECT_EQ(site->maximum_scale, 1.0);
  EXPECT_EQ(site->threshold_scale, 0.5);
  EXPECT_EQ(site->UserSize(), 800);
  EXPECT_DOUBLE_EQ(site->scale, 0.8);
}

}  // namespace
