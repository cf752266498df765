// The shell's windows over the real runtime library, driven as a user drives them: the controller
// launches the built library with the two local-folder sites of the road, the pump's own timers
// run every cycle, and the checks look at the windows the commands made. Waits end on a condition
// (with a generous deadline), never on elapsed time.
#include <gtest/gtest.h>

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "support/road_sites.h"
#include "ui/about-window.h"
#include "ui/access-window.h"
#include "ui/entry-window.h"
#include "ui/error-window.h"
#include "ui/favorite-confirm.h"
#include "ui/list-windows.h"
#include "ui/pastille.h"
#include "ui/site-window.h"
#include "ui/viewsource-window.h"
#include "uiobject.h"

namespace {

using kprt_host::road_sites;

constexpr int kDeadlineMs = 30000;

std::vector<cScreenDescription> Screens() {
  cScreenDescription first;
  first.monitor = cRect{0, 0, 1000, 800};
  first.work = first.monitor;
  first.primary = true;
  cScreenDescription second;
  second.monitor = cRect{1000, 0, 1280, 1024};
  second.work = second.monitor;
  return {first, second};
}

QPoint cursor(100, 100);
QPoint Cursor() { return cursor; }
QStringList warnings;
void RecordWarning(const QString& caption, const QString& text) { warnings.append(caption + QLatin1Char('|') + text); }
std::vector<int> quits;
void RecordQuit(int code) { quits.push_back(code); }
QAction* NoChoice(QMenu*, const QPoint&) { return nullptr; }

// What the site container held each time the library handed the pump one of its commands, before
// the shell handled it: the command, how many site windows there were, whether any was visible,
// and the first one's anchor.
struct cSitesAtCommand {
  kprt_command_id command = 0;
  size_t windows = 0;
  bool visible = false;
  QPoint anchor;
};
std::vector<cSitesAtCommand> sites_at_command;
cController* watched_controller = nullptr;
kprt_controller_get_next_command_fn library_next_command = nullptr;

int32_t WatchingNextCommand(kprt_controller_handle handle, int32_t* waiting, kprt_command_id* command,
                            kprt_result_code* code) {
  const int32_t answer = library_next_command(handle, waiting, command, code);
  if (answer == 0 || *waiting != 1 || KP::UIKindOfCode(*command) != KP::kUIKindSiteContainer) return answer;
  cSitesAtCommand seen;
  seen.command = *command;
  if (cUIKcontainer* container = FindSiteContainer(watched_controller)) {
    seen.windows = container->sites.size();
    seen.visible = container->AnyVisible();
    if (!container->sites.empty()) {
      const cUIKsite& site = *container->sites.front();
      seen.anchor = QPoint(sprt::RoundToInt(site.anchor.x), sprt::RoundToInt(site.anchor.y));
    }
  }
  sites_at_command.push_back(seen);
  return answer;
}

class cRoad : public testing::Test {
 protected:
  void SetUp() override {
    wnd::cScintilla::SetModulePath(QStringLiteral(KP_SCINTILLA_MODULE));
    ASSERT_TRUE(output_.isValid());
    for (const auto& [name, bytes] : road_sites::files()) Write(name, bytes);
    old_out_ = qgetenv("KESTRIN_OUTDIR");
    old_res_ = qgetenv("KESTRIN_RESDIR");
    qputenv("KESTRIN_OUTDIR", output_.path().toUtf8());
    qputenv("KESTRIN_RESDIR", QByteArray(KP_LIBRARY_FOLDER));
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
    cursor = QPoint(100, 100);
    warnings.clear();
    quits.clear();
    plat::SetCursorSeam(&Cursor);
    plat::SetWarningSink(&RecordWarning);
    plat::SetQuitSeam(&RecordQuit);
    plat::SetTrackMenuSeam(&NoChoice);
    cScreenModel::SetSource(&Screens);
    cScreenModel::Instance().Rebuild();
    Launch();
  }

  void TearDown() override {
    Stop();
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
    plat::SetTrackMenuSeam(nullptr);
    plat::SetQuitSeam(nullptr);
    plat::SetWarningSink(nullptr);
    plat::SetCursorSeam(nullptr);
    qputenv("KESTRIN_OUTDIR", old_out_);
    qputenv("KESTRIN_RESDIR", old_res_);
  }

  // Launches the library and waits for the pastille to show.
  void Launch() {
    controller_ = std::make_unique<cController>();
    ASSERT_TRUE(controller_->Launch(QStringLiteral(KP_LIBRARY_FOLDER))) << controller_->Status();
    ASSERT_TRUE(WaitFor([&] {
      auto* pastille = static_cast<KP::cUIPastille*>(controller_->Registry().Pastille());
      return pastille != nullptr && pastille->window != nullptr && pastille->window->IsVisible();
    })) << "no pastille";
  }
  // Quits as the player does and unloads the library.
  void Stop() {
    if (controller_ == nullptr) return;
    EXPECT_EQ(controller_->Status(), KPRT_RESULT_SUCCESS);
    EXPECT_TRUE(controller_->Shutdown()) << controller_->Status();
    controller_.reset();
  }

  void Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(output_.path().toStdString()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(output_.path().toStdString()) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the event loop (and with it the pump's timers) until done holds or the pump failed.
  bool WaitFor(const std::function<bool()>& done) {
    const bool reached = QTest::qWaitFor([&] { return done() || controller_->Status() != KPRT_RESULT_SUCCESS; },
                                         kDeadlineMs);
    return reached && controller_->Status() == KPRT_RESULT_SUCCESS && done();
  }

  template <typename Object>
  Object* Find(int32_t code) {
    return static_cast<Object*>(controller_->Registry().Find(code, false));
  }
  cUIKcontainer* Container() { return FindSiteContainer(controller_.get()); }
  std::vector<cUIKsite*> VisibleSites() {
    std::vector<cUIKsite*> out;
    if (Container() == nullptr) return out;
    for (const auto& site : Container()->sites) {
      if (site->IsVisible()) out.push_back(site.get());
    }
    return out;
  }
  // The one visible site window showing the address, or null.
  cUIKsite* Site(const QString& address) {
    for (cUIKsite* site : VisibleSites()) {
      if (site->address == address && site->lead.width > 0) return site;
    }
    return nullptr;
  }
  cUIKsite* Open(const QString& address) {
    controller_->OpenAddress(address);
    cUIKsite* site = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (site = Site(address)) != nullptr; })) << address.toStdString();
    return site;
  }
  bool ErrorShown() {
    auto* error = Find<KP::cUIError>(KPRT_COMMAND_ERROR_SHOW);
    return error != nullptr && error->window != nullptr && error->window->IsVisible();
  }
  // Reports a site event for the window, as its menu does.
  void SiteEvent(cUIKsite* site, int32_t event_id) {
    Container()->SetCurrentSite(site);
    Container()->Raise(event_id);
  }
  // What is on the desktop, for a failure's message.
  std::string Describe() {
    std::string out = "status " + std::to_string(controller_->Status());
    if (Container() != nullptr) {
      for (const auto& site : Container()->sites) {
        out += " site[" + site->address.toStdString() + " visible " + std::to_string(site->IsVisible()) +
               " lead " + std::to_string(site->lead.width) + "x" + std::to_string(site->lead.height) + " anim " +
               std::to_string(site->anim_ctrl->animation_id) + " at " + std::to_string(site->anchor.x) + "," +
               std::to_string(site->anchor.y) + "]";
      }
    }
    out += ErrorShown() ? " error shown" : " no error";
    auto* access = Find<KP::cUIAccess>(KPRT_COMMAND_ACCESS_SHOW);
    if (access != nullptr) out += " access object";
    return out;
  }
  void PastilleEvent(int32_t event_id) { controller_->Registry().Pastille()->Raise(event_id); }

  QTemporaryDir output_;
  QByteArray old_out_, old_res_;
  std::unique_ptr<cController> controller_;
};

// Every code of a window kind, from the lowest event to the highest command, makes the object of
// that kind, of the class built for it.
TEST(cRegistry, EveryRegistryCodeReachesARealObject) {
  cController controller;
  const struct {
    int kind;
    std::function<bool(KP::cUIObject*)> is;
  } kinds[] = {
      {KP::kUIKindAbout, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIAbout*>(o) != nullptr; }},
      {KP::kUIKindAccess, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIAccess*>(o) != nullptr; }},
      {KP::kUIKindFavorites, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIFavorites*>(o) != nullptr; }},
      {KP::kUIKindRecents, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIRecents*>(o) != nullptr; }},
      {KP::kUIKindEntry, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIEntry*>(o) != nullptr; }},
      {KP::kUIKindError, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIError*>(o) != nullptr; }},
      {KP::kUIKindViewSource, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIViewSource*>(o) != nullptr; }},
      {KP::kUIKindSiteContainer, [](KP::cUIObject* o) { return dynamic_cast<cUIKcontainer*>(o) != nullptr; }},
      {KP::kUIKindPastille, [](KP::cUIObject* o) { return dynamic_cast<KP::cUIPastille*>(o) != nullptr; }},
  };
  std::vector<int> seen;

  for (int32_t first : {1101001, 2201001}) {
    for (int32_t code = first; code < first + 100; ++code) {
      const int kind = KP::UIKindOfCode(code);
      if (kind == KP::kUIKindNone) continue;
      SCOPED_TRACE(code);
      KP::cUIObject* object = controller.Registry().Find(code, true);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->Kind(), kind);
      const auto row = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return k.kind == kind; });
      ASSERT_NE(row, std::end(kinds));
      EXPECT_TRUE(row->is(object));
      if (std::find(seen.begin(), seen.end(), kind) == seen.end()) seen.push_back(kind);
    }
  }
  EXPECT_EQ(seen.size(), std::size(kinds));
  EXPECT_EQ(controller.Registry().Objects().size(), std::size(kinds));
}

TEST_F(cRoad, OpenedDirectlyTheSiteShowsItsLeadAtTheCursorScreensCentre) {
  cursor = QPoint(1100, 100);  // on the second screen
  cUIKsite* site = Open(QStringLiteral("test*local"));
  ASSERT_NE(site, nullptr);
  const cScreenModel& model = cScreenModel::Instance();
  const QPoint centre = model.FromScreenPosition(model.CentreOfCursorScreen());
  EXPECT_EQ(centre, QPoint(1000 + 640, 512));
  ASSERT_TRUE(WaitFor([&] { return site->anim_ctrl->animation_id == 0; }));
  EXPECT_EQ(QPoint(sprt::RoundToInt(site->anchor.x), sprt::RoundToInt(site->anchor.y)), centre);
  // The lead at the display scale: 640 x 480 at 96 DPI is 400 x 300, the background's colour
  // between the buttons and a button's picture on it.
  const QImage grabbed = site->handle->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(grabbed.size(), QSize(400, 300));
  const struct {
    QPoint at;
    QRgb colour;
  } pixels[] = {{{200, 150}, qRgb(10, 20, 90)}, {{75, 60}, qRgb(250, 240, 20)}, {{300, 220}, qRgb(250, 240, 20)}};
  for (const auto& p : pixels) {
    const QRgb c = grabbed.pixel(p.at);
    EXPECT_LE(std::abs(qRed(c) - qRed(p.colour)) + std::abs(qGreen(c) - qGreen(p.colour)) +
                  std::abs(qBlue(c) - qBlue(p.colour)),
              12)
        << p.at.x() << "," << p.at.y() << " " << std::hex << c;
  }
  EXPECT_EQ(VisibleSites().size(), 1u);
  EXPECT_FALSE(ErrorShown());
}

// The library opens, fills and shows the window in one cycle; watching each command as it arrives
// shows the window made by the open, hidden through every later command until the show, and
// waiting at the centre of the cursor's screen.
TEST_F(cRoad, AnOpenedSiteStaysHiddenUntilTheShowCommand) {
  cursor = QPoint(1100, 100);  // on the second screen
  const QPoint centre(1000 + 640, 512);
  sites_at_command.clear();
  watched_controller = controller_.get();
  library_next_command = kprt_table.kprt_controller_get_next_command;
  kprt_table.kprt_controller_get_next_command = &WatchingNextCommand;
  cUIKsite* site = Open(QStringLiteral("test*local"));
  kprt_table.kprt_controller_get_next_command = library_next_command;
  ASSERT_NE(site, nullptr) << Describe();

  const auto command_at = [&](kprt_command_id command) {
    return std::find_if(sites_at_command.begin(), sites_at_command.end(),
                        [&](const cSitesAtCommand& seen) { return seen.command == command; });
  };
  const auto open = command_at(KPRT_COMMAND_KSITES_SITE_OPEN);
  const auto show = command_at(KPRT_COMMAND_KSITES_SITE_SHOW);
  ASSERT_NE(open, sites_at_command.end());
  ASSERT_NE(show, sites_at_command.end());
  ASSERT_LT(open, show);
  EXPECT_EQ(open->windows, 0u);
  // From the command after the open up to the show itself: one window, hidden, at the centre.
  ASSERT_GE(show - open, 2) << "the slide comes between the open and the show";
  for (auto seen = open + 1; seen <= show; ++seen) {
    SCOPED_TRACE(seen->command);
    EXPECT_EQ(seen->windows, 1u);
    EXPECT_FALSE(seen->visible);
    EXPECT_EQ(seen->anchor, centre);
  }
  EXPECT_TRUE(site->IsVisible());
  EXPECT_EQ(QPoint(sprt::RoundToInt(site->anchor.x), sprt::RoundToInt(site->anchor.y)), centre);
  // The lead at 96 DPI, 400 × 300, around the anchor.
  EXPECT_EQ(site->handle->geometry(), QRect(centre - QPoint(200, 150), QSize(400, 300))) << Describe();
}

TEST_F(cRoad, TheSourceViewerShowsTheHomeDocumentReadOnly) {
  cUIKsite* site = Open(QStringLiteral("test*local"));
  ASSERT_NE(site, nullptr);
  // No menu entry reports the source: the test raises it.
  SiteEvent(site, KPRT_EVENT_KSITES_SELECT_SOURCE);
  KP::cUIViewSource* viewer = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    viewer = Find<KP::cUIViewSource>(KPRT_COMMAND_VIEWSOURCE_SHOW);
    return viewer != nullptr && viewer->window != nullptr && viewer->window->IsVisible();
  }));
  EXPECT_EQ(viewer->content.toStdString(), road_sites::local_home());
  EXPECT_EQ(viewer->address, QStringLiteral("test*local"));
  EXPECT_TRUE(viewer->file_name.endsWith(QStringLiteral("home.ksdl"))) << viewer->file_name.toStdString();
  EXPECT_EQ(viewer->file_label.count(QLatin1Char(':')), 1);
  EXPECT_EQ(viewer->address_label.count(QLatin1Char(':')), 1);
  // The text view holds the document's bytes, read-only.
  const wnd::cScintilla& editor = viewer->window->text_view;
  ASSERT_NE(editor.Editor(), nullptr);
  EXPECT_EQ(editor.Send(QsciScintillaBase::SCI_GETLENGTH), intptr_t(road_sites::local_home().size()));
  EXPECT_EQ(editor.Send(QsciScintillaBase::SCI_GETREADONLY), 1);
  // The close box reports the close, and the library hides the viewer.
  viewer->window->OnClose();
  ASSERT_TRUE(WaitFor([&] { return viewer->window == nullptr || !viewer->window->IsVisible(); }));
  EXPECT_NE(Site(QStringLiteral("test*local")), nullptr);
}

// Each bad input shows the library's error (its error window for an address it cannot resolve, its
// error slide in the site's window for a site it cannot read), makes no window of its own and
// leaves the other site as it was.
TEST_F(cRoad, BadInputShowsTheLibrarysErrorAndLeavesTheOtherSite) {
  enum Bad { kUnknownAddress, kTruncatedHome, kFolderRemovedBeforeReload };
  const struct {
    Bad bad;
    bool error_window;
    size_t local_windows;
  } cases[] = {{kUnknownAddress, true, 0}, {kTruncatedHome, false, 1}, {kFolderRemovedBeforeReload, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    Stop();
    for (const auto& [name, bytes] : road_sites::files()) Write(name, bytes);
    Launch();
    cUIKsite* other = Open(QStringLiteral("test*other"));
    ASSERT_NE(other, nullptr);
    const QRect other_place = other->handle->geometry();
    const QImage other_picture = other->handle->grab().toImage();
    if (c.bad == kUnknownAddress) {
      controller_->OpenAddress(QStringLiteral("test*nowhere"));
    } else if (c.bad == kTruncatedHome) {
      const std::string home = road_sites::local_home();
      Write("local/home.ksdl", home.substr(0, home.size() / 2));
      controller_->OpenAddress(QStringLiteral("test*local"));
    } else {
      cUIKsite* local = Open(QStringLiteral("test*local"));
      ASSERT_NE(local, nullptr);
      std::filesystem::remove_all(std::filesystem::path(output_.path().toStdString()) / "local");
      SiteEvent(local, KPRT_EVENT_KSITES_SELECT_RELOAD);
    }
    if (c.error_window) {
      ASSERT_TRUE(WaitFor([&] { return ErrorShown(); })) << Describe();
    } else {
      // The error slide is a light panel where the home slide shows its dark background.
      ASSERT_TRUE(WaitFor([&] {
        cUIKsite* local = Site(QStringLiteral("test*local"));
        if (local == nullptr) return false;
        const QRgb c = local->handle->grab().toImage().pixel(370, 230);
        return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
      })) << Describe();
      EXPECT_FALSE(ErrorShown());
    }
    EXPECT_EQ(controller_->Status(), KPRT_RESULT_SUCCESS);
    ASSERT_EQ(Container()->sites.size(), 1 + c.local_windows) << Describe();
    EXPECT_EQ(VisibleSites().size(), 1 + c.local_windows);
    EXPECT_EQ(Site(QStringLiteral("test*other")), other);
    EXPECT_EQ(other->handle->geometry(), other_place);
    EXPECT_EQ(other->handle->grab().toImage(), other_picture);
  }
}

// Sixteen sites are open at most (and the test configuration holds at most sixteen): a seventeenth
// address shows the library's error window saying so, and the sixteen windows stay.
TEST_F(cRoad, ASeventeenthSiteShowsTheErrorAndTheSixteenStay) {
  Stop();
  std::string configuration = road_sites::configuration();
  std::string more;
  for (int i = 1; i <= 14; ++i) more += road_sites::site_entry("test*more" + std::to_string(i), "other");
  configuration.insert(configuration.rfind("</kestrin-player-configuration-for-testing>"), more);
  Write("configuration-for-testing.xml", configuration);
  Launch();
  std::vector<QString> addresses{QStringLiteral("test*local"), QStringLiteral("test*other")};
  for (int i = 1; i <= 14; ++i) addresses.push_back(QStringLiteral("test*more%1").arg(i));
  addresses.push_back(QStringLiteral("test*seventeenth"));
  for (size_t i = 0; i < 16; ++i) ASSERT_NE(Open(addresses[i]), nullptr) << i << " " << Describe();
  std::vector<QRect> places;
  for (cUIKsite* site : VisibleSites()) places.push_back(site->handle->geometry());
  ASSERT_EQ(places.size(), 16u);
  EXPECT_FALSE(ErrorShown());

  controller_->OpenAddress(addresses[16]);
  ASSERT_TRUE(WaitFor([&] { return ErrorShown(); })) << Describe();
  EXPECT_EQ(Find<KP::cUIError>(KPRT_COMMAND_ERROR_SHOW)->information,
            QStringLiteral("Error: Too many Kestrin sites are open."));
  EXPECT_EQ(Container()->sites.size(), 16u);
  std::vector<QRect> after;
  for (cUIKsite* site : VisibleSites()) after.push_back(site->handle->geometry());
  EXPECT_EQ(after, places);
  EXPECT_EQ(Site(addresses[16]), nullptr);
}

// A closed site comes back through the recently visited list, and a favourite through the
// favourites at the place it was moved to; both lists survive a restart in the same folder.
TEST_F(cRoad, RecentsAndFavouritesOpenTheSiteAgainAndSurviveARestart) {
  const QString address = QStringLiteral("test*local");
  cUIKsite* site = Open(address);
  ASSERT_NE(site, nullptr);
  SiteEvent(site, KPRT_EVENT_KSITES_SELECT_CLOSE);
  ASSERT_TRUE(WaitFor([&] { return Container()->sites.empty(); }));

  PastilleEvent(KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED);
  KP::cUIRecents* recents = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    recents = Find<KP::cUIRecents>(KPRT_COMMAND_RECENTS_SHOW);
    return recents != nullptr && recents->window != nullptr && recents->window->IsVisible();
  }));
  ASSERT_EQ(recents->addresses, std::vector<QString>{address});
  recents->window->OpenSelected();
  ASSERT_TRUE(WaitFor([&] { return (site = Site(address)) != nullptr; }));

  // Favourite through the site's confirmation, then moved and closed.
  Container()->OpenFavouriteConfirm(site);
  ASSERT_NE(Container()->confirmation, nullptr);
  QTest::mouseClick(Container()->confirmation->confirm.handle, Qt::LeftButton);
  EXPECT_EQ(Container()->confirmation, nullptr);
  ASSERT_TRUE(WaitFor([&] { return site->favourite; }));
  const QPoint moved(300, 250);
  site->SetAnchor(anim::cPoint{double(moved.x()), double(moved.y())}, true);
  SiteEvent(site, KPRT_EVENT_KSITES_MOVED);
  site->SetUserSize(800);
  ASSERT_EQ(site->UserSize(), 800);
  SiteEvent(site, KPRT_EVENT_KSITES_RESIZED);
  SiteEvent(site, KPRT_EVENT_KSITES_SELECT_CLOSE);
  ASSERT_TRUE(WaitFor([&] { return Container()->sites.empty(); }));

  PastilleEvent(KPRT_EVENT_PASTILLE_SELECT_FAVORITES);
  KP::cUIFavorites* favourites = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    favourites = Find<KP::cUIFavorites>(KPRT_COMMAND_FAVORITES_SHOW);
    return favourites != nullptr && favourites->window != nullptr && favourites->window->IsVisible();
  }));
  ASSERT_EQ(favourites->addresses, std::vector<QString>{address});
  favourites->window->OpenSelected();
  // It opens at the centre and glides to the saved place, at the saved size.
  ASSERT_TRUE(WaitFor([&] {
    return (site = Site(address)) != nullptr &&
           QPoint(sprt::RoundToInt(site->anchor.x), sprt::RoundToInt(site->anchor.y)) == moved;
  })) << Describe();
  EXPECT_EQ(site->UserSize(), 800);

  // A restart in the same folder: both lists come back from the library's files.
  Stop();
  Launch();
  PastilleEvent(KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED);
  ASSERT_TRUE(WaitFor([&] {
    recents = Find<KP::cUIRecents>(KPRT_COMMAND_RECENTS_SHOW);
    return recents != nullptr && recents->window != nullptr && recents->window->IsVisible();
  }));
  EXPECT_EQ(recents->addresses, std::vector<QString>{address});
  PastilleEvent(KPRT_EVENT_PASTILLE_SELECT_FAVORITES);
  ASSERT_TRUE(WaitFor([&] {
    favourites = Find<KP::cUIFavorites>(KPRT_COMMAND_FAVORITES_SHOW);
    return favourites != nullptr && favourites->window != nullptr && favourites->window->IsVisible();
  }));
  EXPECT_EQ(favourites->addresses, std::vector<QString>{address});
}

TEST_F(cRoad, TheEntryOfTheHomeSlidesButtonSubmitsToTheLibrarysSlide) {
  cUIKsite* site = Open(QStringLiteral("test*local"));
  ASSERT_NE(site, nullptr);
  const QImage before = site->handle->grab().toImage();
  // The button that submits the entry field sits at (400, 300) of the lead.
  const auto send = std::find_if(site->lead.buttons.begin(), site->lead.buttons.end(),
                                 [](const auto& b) { return b->rect.x == 400 && b->rect.y == 300; });
  ASSERT_NE(send, site->lead.buttons.end());
  site->activated_index = (*send)->index;
  SiteEvent(site, KPRT_EVENT_KSITES_ACTIVATE_BUTTON);
  KP::cUIEntry* entry = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    entry = Find<KP::cUIEntry>(KPRT_COMMAND_ENTRY_SHOW);
    return entry != nullptr && entry->window != nullptr && entry->window->IsVisible();
  }));
  ASSERT_FALSE(entry->fields.empty());
  QWidget* edit = entry->window->editor.Active().handle;
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->clear();
  if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) text->clear();
  QTest::keyClicks(edit, QStringLiteral("ab"));
  EXPECT_EQ(entry->fields[0].value, QStringLiteral("ab"));
  QTest::keyClick(edit, Qt::Key_Return);
  // The library answers with a slide of its own (the local folder serves no dynamic file).
  ASSERT_TRUE(WaitFor([&] { return entry->window == nullptr || !entry->window->IsVisible(); }));
  ASSERT_TRUE(WaitFor([&] { return site->handle->grab().toImage() != before; }));
  EXPECT_EQ(Site(QStringLiteral("test*local")), site);
  EXPECT_FALSE(ErrorShown());
}

// A site that the desktop minimised stays so through the slides that a button and the timed next
// slide bring, and comes back, without the keyboard, when its address is opened again.
TEST_F(cRoad, OpeningAMinimisedSitesAddressAgainBringsItBack) {
  // The second slide leads home again after the shortest delay.
  Write("local/two.ksdl",
        site_files::document("<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
                             "<file fileid=\"home\" nature=\"static\" name=\"/home.ksdl\"/>\n"
                             "<resimage resid=\"back\" size=\"640,480\" fileref=\"hi\"/>\n"
                             "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" "
                             "align=\"left-top\" combine=\"add\"/>\n"
                             "<next delay=\"5\" fileref=\"home\"/>\n"));
  const QString address = QStringLiteral("test*local");
  cUIKsite* site = Open(address);
  ASSERT_NE(site, nullptr);
  site->handle->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(site->handle->isMinimized());
  sites_at_command.clear();
  watched_controller = controller_.get();
  library_next_command = kprt_table.kprt_controller_get_next_command;
  kprt_table.kprt_controller_get_next_command = &WatchingNextCommand;
  const auto slides = [] {
    return std::count_if(sites_at_command.begin(), sites_at_command.end(), [](const cSitesAtCommand& seen) {
      return seen.command == KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE;
    });
  };
  // The button to the second slide, which the timed next slide follows.
  const auto to_two = std::find_if(site->lead.buttons.begin(), site->lead.buttons.end(),
                                   [](const auto& b) { return b->rect.x == 40 && b->rect.y == 40; });
  ASSERT_NE(to_two, site->lead.buttons.end());
  site->activated_index = (*to_two)->index;
  SiteEvent(site, KPRT_EVENT_KSITES_ACTIVATE_BUTTON);
  const bool both = WaitFor([&] { return slides() >= 2; });
  kprt_table.kprt_controller_get_next_command = library_next_command;
  ASSERT_TRUE(both) << Describe();
  EXPECT_TRUE(site->handle->isMinimized()) << "a new slide brought the minimised site back";

  controller_->OpenAddress(address);
  EXPECT_TRUE(WaitFor([&] { return !site->handle->isMinimized(); })) << Describe();
  EXPECT_EQ(Site(address), site);
  EXPECT_NE(QGuiApplication::focusWindow(), site->handle->windowHandle());
}

// The pastille's double click hides every site while one shows, and shows them all again.
TEST_F(cRoad, ThePastillesDoubleClickHidesAndShowsEverySite) {
  ASSERT_NE(Open(QStringLiteral("test*local")), nullptr);
  ASSERT_NE(Open(QStringLiteral("test*other")), nullptr);
  auto* pastille = static_cast<KP::cUIPastille*>(controller_->Registry().Pastille());
  pastille->window->OnLeftDoubleClick(5, 5, plat::kMkLeft);
  ASSERT_TRUE(WaitFor([&] { return VisibleSites().empty(); })) << Describe();
  EXPECT_EQ(Container()->sites.size(), 2u);
  pastille->window->OnLeftDoubleClick(5, 5, plat::kMkLeft);
  ASSERT_TRUE(WaitFor([&] { return VisibleSites().size() == 2; })) << Describe();
}

TEST_F(cRoad, TheHelpEventShowsTheAboutWindow) {
  PastilleEvent(KPRT_EVENT_PASTILLE_SELECT_HELP);
  KP::cUIAbout* about = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    about = Find<KP::cUIAbout>(KPRT_COMMAND_ABOUT_SHOW);
    return about != nullptr && about->window != nullptr && about->window->IsVisible();
  }));
  about->Raise(KPRT_EVENT_ABOUT_CLOSE);
  ASSERT_TRUE(WaitFor([&] { return about->window == nullptr || !about->window->IsVisible(); }));
}

}  // namespace
