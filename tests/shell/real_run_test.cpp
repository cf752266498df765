// The pump, its UI objects and the first dialogs over the real runtime library of the build, with
// the host road's local-folder test sites (test*local, test*other) in an output folder of each
// test's own. The library is bound through the binding seam so that the commands it hands out and
// its unfreed-argument figures can be watched; every call still goes to the library.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QProcess>
#include <QPushButton>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "host/road_fixture.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/access-window.h"
#include "ui/error-window.h"
#include "ui/pastille.h"
#include "wnd/wnd-dialog.h"
#include "uiobject.h"

namespace {

const QString kLibraryFolder = QStringLiteral(KP_LIBRARY_FOLDER);

// What the library did, as the shell's calls saw it.
struct cWatch {
  std::vector<int32_t> commands;  // every command announced, in order
  int32_t unfreed_pools = -1;     // read just before the library is finalized
  std::vector<uint32_t> typed;    // the byte size of every input-text event of the access window
  int show_or_hide_all = 0;       // the pastille's show-all and hide-all events reported
  int exits = 0;                  // the pastille's exit events reported
  // Every reposed event of the pastille, with what the library answered (1 stored, 0 refused).
  std::vector<kprt_event_place_record> reposed;
  std::vector<int32_t> reposed_answers;
};
cWatch watch;
cKprtTable real_table;

int32_t WatchedNext(kprt_controller_handle handle, int32_t* has, kprt_command_id* id, kprt_result_code* code) {
  const int32_t ok = real_table.kprt_controller_get_next_command(handle, has, id, code);
  if (ok != 0 && *has == 1) watch.commands.push_back(*id);
  return ok;
}

int32_t WatchedTyping(kprt_controller_handle handle, const kprt_event_text_record* record, kprt_result_code* code) {
  watch.typed.push_back(record->text.size);
  return real_table.kprt_ui_access_event_input_text_report(handle, record, code);
}

int32_t WatchedShowAll(kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  ++watch.show_or_hide_all;
  return real_table.kprt_ui_pastille_event_select_show_all_report(handle, record, code);
}

int32_t WatchedHideAll(kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  ++watch.show_or_hide_all;
  return real_table.kprt_ui_pastille_event_select_hide_all_report(handle, record, code);
}

int32_t WatchedExit(kprt_controller_handle handle, const kprt_event_record* record, kprt_result_code* code) {
  ++watch.exits;
  return real_table.kprt_ui_pastille_event_select_exit_report(handle, record, code);
}

int32_t WatchedReposed(kprt_controller_handle handle, const kprt_event_place_record* record, kprt_result_code* code) {
  watch.reposed.push_back(*record);
  const int32_t ok = real_table.kprt_ui_pastille_event_reposed_report(handle, record, code);
  watch.reposed_answers.push_back(ok != 0 && *code == KPRT_RESULT_SUCCESS ? 1 : 0);
  return ok;
}

int32_t WatchedUnfreed(int32_t* bytes, int32_t* pools, int32_t* code) {
  const int32_t ok = real_table.kprt_library_get_unfreed_arguments(bytes, pools, code);
  watch.unfreed_pools = ok != 0 ? *pools : -1;
  return ok;
}

// The library is loaded once for the program; the seam hands its exports out on every Bind.
void RealTable(cKprtTable* table) {
  static void* module = plat::LoadModule(LibraryPath(kLibraryFolder));
  if (module == nullptr) return;
#define KP_WATCH_ENTRY(name) real_table.name = reinterpret_cast<name##_fn>(plat::Symbol(module, #name));
  KP_BINDING_ORDER(KP_WATCH_ENTRY)
#undef KP_WATCH_ENTRY
  *table = real_table;
  table->kprt_controller_get_next_command = &WatchedNext;
  table->kprt_library_get_unfreed_arguments = &WatchedUnfreed;
  table->kprt_ui_access_event_input_text_report = &WatchedTyping;
  table->kprt_ui_pastille_event_select_show_all_report = &WatchedShowAll;
  table->kprt_ui_pastille_event_select_hide_all_report = &WatchedHideAll;
  table->kprt_ui_pastille_event_select_exit_report = &WatchedExit;
  table->kprt_ui_pastille_event_reposed_report = &WatchedReposed;
}

std::vector<cScreenDescription> TwoScreens() {
  cScreenDescription first, second;
  first.monitor = first.work = cRect{0, 0, 1920, 1080};
  first.primary = true;
  second.monitor = second.work = cRect{1920, 0, 1280, 1024};
  return {first, second};
}

QStringList warnings;
void RecordWarning(const QString& caption, const QString& text) { warnings.append(caption + QLatin1Char('|') + text); }
std::vector<int> quits;
void RecordQuit(int code) { quits.push_back(code); }

// The pastille's menu as it was tracked: its items ("-" for a separator) and a picture of it.
QStringList menu_items;
QImage menu_picture;
int32_t menu_choice = -1;  // the item chosen, none when -1
QAction* TrackMenu(QMenu* menu, const QPoint&) {
  menu_items.clear();
  for (QAction* action : menu->actions()) {
    menu_items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  menu->adjustSize();
  menu_picture = menu->grab().toImage();
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && action->data().toInt() == menu_choice) return action;
  }
  return nullptr;
}

int Count(const std::vector<int32_t>& codes, int32_t code) {
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

class cRealRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(output_.isValid());
    old_out_ = qgetenv("KESTRIN_OUTDIR");
    old_res_ = qgetenv("KESTRIN_RESDIR");
    qputenv("KESTRIN_OUTDIR", QFile::encodeName(output_.path()));
    qputenv("KESTRIN_RESDIR", QFile::encodeName(kLibraryFolder));
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
    Write("configuration-for-testing.xml", kprt_host::road_sites::configuration());
    Write("local/home.ksdl", kprt_host::road_sites::local_home());
    Write("local/two.ksdl", kprt_host::road_sites::local_two());
    Write("local/bg.png", site_files::png(640, 480, 10, 20, 90));
    Write("local/hi.png", site_files::png(160, 120, 250, 240, 20));
    Write("other/home.ksdl", kprt_host::road_sites::other_home());
    Write("other/bg.png", site_files::png(320, 240, 90, 20, 10));
    watch = cWatch();
    warnings.clear();
    quits.clear();
    menu_choice = -1;
    SetBindingSeam(&RealTable);
    plat::SetWarningSink(&RecordWarning);
    plat::SetQuitSeam(&RecordQuit);
    plat::SetTrackMenuSeam(&TrackMenu);
    cScreenModel::SetSource(&TwoScreens);
    cScreenModel::Instance().Rebuild();
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    controller.reset();
    if (IsBound()) Unbind();
    SetBindingSeam(nullptr);
    cScreenModel::SetSource(nullptr);
    cScreenModel::Instance().Rebuild();
    plat::SetQuitSeam(nullptr);
    plat::SetTrackMenuSeam(nullptr);
    plat::SetWarningSink(nullptr);
    qputenv("KESTRIN_OUTDIR", old_out_);
    qputenv("KESTRIN_RESDIR", old_res_);
  }

  void Write(const char* name, const std::string& bytes) {
    const QString path = output_.filePath(QString::fromLatin1(name));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }
  QByteArray Read(const char* name) const {
    QFile file(output_.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::vector<int> Kinds() const {
    std::vector<int> kinds;
    for (const KP::cUIObject* object : controller->Registry().Objects()) kinds.push_back(object->Kind());
    return kinds;
  }
  // Turns the event loop (the pump's timer cycles) until the command has been announced.
  bool WaitForCommand(int32_t code) {
    return QTest::qWaitFor([&] { return Count(watch.commands, code) > 0 || controller->Status() != 200; }, 20000) &&
           Count(watch.commands, code) > 0;
  }
  // Opens the access window from the pastille's menu: its UI object once the dialog is shown, else null.
  KP::cUIAccess* OpenAccess() {
    if (!controller->Raise(KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE) || !WaitForCommand(KPRT_COMMAND_ACCESS_SHOW)) {
      return nullptr;
    }
    auto* access = static_cast<KP::cUIAccess*>(controller->Registry().Find(KPRT_COMMAND_ACCESS_SHOW, false));
    return access != nullptr && access->window != nullptr ? access : nullptr;
  }
  // Stops and finalizes: no box, the library ended with no pool left unfreed.
  void ExpectCleanEnd() {
    EXPECT_TRUE(controller->Shutdown());
    EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);
    EXPECT_FALSE(IsLibraryInitialized());
    EXPECT_EQ(watch.unfreed_pools, 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  }

  QTemporaryDir output_;
  QByteArray old_out_, old_res_;
  std::unique_ptr<cController> controller;
};

TEST_F(cRealRun, TheRunMakesTheObjectsInItsOrderAndClearDeletesThem) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  EXPECT_EQ(Kinds(), (std::vector<int>{KP::kUIKindSiteContainer, KP::kUIKindError, KP::kUIKindPastille,
                                       KP::kUIKindAbout, KP::kUIKindAccess, KP::kUIKindEntry,
                                       KP::kUIKindViewSource, KP::kUIKindRecents, KP::kUIKindFavorites}));
  // The pastille's commands came in the run: its picture is up.
  EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_PASTILLE_SHOW), 1);
  ASSERT_NE(wnd::PastilleWindow(), nullptr);
  EXPECT_TRUE(wnd::PastilleWindow()->IsVisible());
  // The window is the picture; with no list yet, the recents and favourites are greyed.
  auto* pastille = static_cast<KP::cUIPastille*>(controller->Registry().Pastille());
  KP::cUIPastilleWnd* window = pastille->window.get();
  const QImage picture = window->handle->grab().toImage();
  EXPECT_EQ(picture.size(), window->handle->size());
  EXPECT_EQ(window->anim_ctrl.animation_id, 0);  // no glide
  EXPECT_TRUE(picture.save(QStringLiteral("pastille.png")));
  window->OnContextMenu(10, 10);
  EXPECT_EQ(menu_items, (QStringList{"Open a Kestrin site...", "-", "Recently visited...", "Favorites...", "-",
                                     "Settings...", "-", "Exit"}));
  EXPECT_FALSE(window->menu.IsItemEnabled(KP::kPastilleItemRecents));
  EXPECT_FALSE(window->menu.IsItemEnabled(KP::kPastilleItemFavorites));
  EXPECT_TRUE(menu_picture.save(QStringLiteral("pastille-menu.png")));
  // Without a site window a double click shows or hides nothing.
  window->OnLeftDoubleClick(10, 10, plat::kMkLeft);
  EXPECT_EQ(watch.show_or_hide_all, 0);
  EXPECT_EQ(controller->QueuedEvents(), 0u);
  controller->Registry().Clear();
  EXPECT_TRUE(controller->Registry().Objects().empty());
  EXPECT_EQ(controller->Registry().Pastille(), nullptr);
  EXPECT_EQ(wnd::PastilleWindow(), nullptr);
  ExpectCleanEnd();
}

TEST_F(cRealRun, AQuitClosesThePastilleThenTheLibraryAsksForItsShutdown) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  watch.commands.clear();
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_CONTROLLER_QUIT));
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_CONTROLLER_SHUTDOWN));
  const auto close = std::find(watch.commands.begin(), watch.commands.end(), KPRT_COMMAND_PASTILLE_CLOSE);
  const auto shutdown = std::find(watch.commands.begin(), watch.commands.end(), KPRT_COMMAND_CONTROLLER_SHUTDOWN);
  EXPECT_LT(close, shutdown);
  EXPECT_EQ(quits, (std::vector<int>{0}));  // the pastille's close ends the loop
  EXPECT_FALSE(controller->ReportQuit());
  ExpectCleanEnd();
  EXPECT_EQ(BoundCount(), 0);
}

TEST_F(cRealRun, ASiteOpenAtTheEndIsClosedByTheLastCyclesAndKeptInTheRecents) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  controller->OpenAddress(QStringLiteral("test*local"));
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_KSITES_SITE_SHOW));
  // The loop ended with the site displayed: the shutdown reports the quit and drains.
  EXPECT_TRUE(controller->ReportQuit());
  ExpectCleanEnd();
  EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_CONTROLLER_SHUTDOWN), 1);
  EXPECT_TRUE(Read("config/recents.xml").contains("test*local")) << Read("config/recents.xml").constData();
}

TEST_F(cRealRun, AMenuExitClosesThePastilleAndEndsTheLibrary) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  menu_choice = KP::kPastilleItemExit;
  static_cast<KP::cUIPastille*>(controller->Registry().Pastille())->window->OnContextMenu(10, 10);
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_CONTROLLER_SHUTDOWN));
  EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_PASTILLE_CLOSE), 1);
  EXPECT_EQ(quits, (std::vector<int>{0}));
  ExpectCleanEnd();
}

// The pastille follows the mouse through press, moves and release; let go half off the screen, it
// glides back into the screen's inner area and the library stores the place where it was let go.
TEST_F(cRealRun, ADraggedPastilleFollowsTheMouseAndItsPlaceReachesTheLibrary) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  auto* pastille = static_cast<KP::cUIPastille*>(controller->Registry().Pastille());
  ASSERT_NE(pastille, nullptr);
  KP::cUIPastilleWnd* window = pastille->window.get();
  ASSERT_TRUE(window->IsVisible());
  const auto anchor = [&] { return QPoint(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y)); };
  // Where the window lies from its anchor: the picture's centre.
  const QPoint offset = window->handle->pos() - anchor();
  const auto local = [&](const QPoint& global) { return window->handle->mapFromGlobal(global); };

  QTest::mousePress(window->handle, Qt::LeftButton, {}, local(anchor()));
  EXPECT_EQ(window->state, sprt::kStateMoving);
  // Each move takes the pastille along: its anchor under the cursor, its window with it.
  const QPoint moves[] = {{1000, 600}, {400, 300}, {5, 200}};
  for (const QPoint& to : moves) {
    SCOPED_TRACE(to.x());
    QTest::mouseMove(window->handle, local(to));
    EXPECT_EQ(anchor(), to);
    EXPECT_EQ(window->handle->pos(), to + offset);
  }
  EXPECT_TRUE(watch.reposed.empty());
  // Let go with half the picture off the left edge of the first screen.
  QTest::mouseRelease(window->handle, Qt::LeftButton, {}, local(moves[2]));
  EXPECT_EQ(window->state, sprt::kStateIdle);
  EXPECT_EQ(window->anim_ctrl.animation_id, 2);
  ASSERT_NE(window->anim_ctrl.timer, nullptr);
  EXPECT_EQ(window->anim_ctrl.timer->Duration(), sprt::kSpriteAnimMs);
  // The library was told where the pastille was let go, and took it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.reposed.empty(); }, 20000));
  ASSERT_EQ(watch.reposed.size(), 1u);
  EXPECT_EQ(watch.reposed[0].event_id, KPRT_EVENT_PASTILLE_REPOSED);
  EXPECT_EQ(watch.reposed[0].screen_id, 0);
  EXPECT_EQ(watch.reposed[0].virtual_desktop_id, 0);
  EXPECT_EQ(QPoint(watch.reposed[0].x, watch.reposed[0].y), moves[2]);
  EXPECT_EQ(watch.reposed_answers, (std::vector<int32_t>{1}));
  EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);
  // The glide ends with the whole picture in the inner area (the work area less 10 pixels).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->anim_ctrl.timer->IsRunning(); }, 20000));
  const QRect inner(10, 10, 1920 - 20, 1080 - 20);
  EXPECT_TRUE(inner.contains(window->handle->geometry())) << window->handle->x() << "," << window->handle->y();
  EXPECT_EQ(window->handle->x(), inner.left());
  EXPECT_EQ(window->handle->y(), moves[2].y() + offset.y());
  EXPECT_TRUE(window->IsVisible());
  ExpectCleanEnd();
}

// The window manager's close request asks the library to exit and leaves the window; only the
// library's answer hides the pastille, then closes it and ends the loop.
TEST_F(cRealRun, ACloseRequestAsksTheLibraryToExitAndKeepsTheWindow) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  auto* pastille = static_cast<KP::cUIPastille*>(controller->Registry().Pastille());
  ASSERT_NE(pastille, nullptr);
  KP::cUIPastilleWnd* window = pastille->window.get();
  plat::Handle handle = window->handle;
  watch.commands.clear();
  EXPECT_FALSE(handle->close());  // refused: the window stays
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_CONTROLLER_SHUTDOWN));
  EXPECT_EQ(watch.exits, 1);
  const auto hide = std::find(watch.commands.begin(), watch.commands.end(), KPRT_COMMAND_PASTILLE_HIDE);
  const auto close = std::find(watch.commands.begin(), watch.commands.end(), KPRT_COMMAND_PASTILLE_CLOSE);
  EXPECT_LT(hide, close);
  EXPECT_NE(close, watch.commands.end());
  EXPECT_EQ(quits, (std::vector<int>{0}));
  // The same window, hidden by the library, not destroyed by the request.
  EXPECT_EQ(controller->Registry().Pastille(), pastille);
  EXPECT_EQ(pastille->window->handle, handle);
  EXPECT_FALSE(window->IsVisible());
  ExpectCleanEnd();
}

// A font pack that is missing or cut short: the run still completes, the error window shows the
// library's message, and its close ends the player cleanly.
TEST_F(cRealRun, ABadFontPackShowsTheErrorWindowWhoseCloseEndsThePlayer) {
  const struct {
    const char* name;
    qint64 bytes;  // of the build's pack copied, -1 for no pack
  } cases[] = {{"error-fontpack.png", -1}, {nullptr, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    QTemporaryDir resources;
    if (c.bytes >= 0) {
      QFile pack(kLibraryFolder + QStringLiteral("/ksdl-fonts.dat"));
      ASSERT_TRUE(pack.open(QIODevice::ReadOnly));
      QFile cut(resources.filePath(QStringLiteral("ksdl-fonts.dat")));
      ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
      ASSERT_EQ(cut.write(pack.read(c.bytes)), c.bytes);
    }
    qputenv("KESTRIN_RESDIR", QFile::encodeName(resources.path()));
    watch = cWatch();
    quits.clear();
    controller = std::make_unique<cController>();
    ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
    EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);
    ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_ERROR_SHOW));
    auto* error = static_cast<KP::cUIError*>(controller->Registry().Find(KPRT_COMMAND_ERROR_SHOW, false));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->window, nullptr);
    EXPECT_TRUE(error->window->IsVisible());
    EXPECT_FALSE(error->information.isEmpty());
    if (c.name != nullptr) {
      EXPECT_TRUE(error->window->handle->grab().save(QString::fromLatin1(c.name)));
    }
    // The close button.
    ASSERT_TRUE(controller->Raise(KPRT_EVENT_ERROR_CLOSE));
    ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_CONTROLLER_SHUTDOWN));
    EXPECT_EQ(quits, (std::vector<int>{0}));
    ExpectCleanEnd();
    controller.reset();
  }
}

// A second player started with a link, in an environment of its own that needs no display: the
// instance lock and the hand-over socket of this process's runtime folder send it away at once.
struct cSecond {
  int status = -1;
  QByteArray err;
};
cSecond RunSecond(const QString& link) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(KP_PLAYER_PROGRAM), {link});
  cSecond second;
  if (!process.waitForStarted()) return second;
  // This process receives while the second runs: its event loop turns.
  if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) return second;
  second.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  second.err = process.readAllStandardError();
  return second;
}

TEST_F(cRealRun, ASecondPlayersLinkFillsTheAccessWindowOfTheFirstAndOpensNothing) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  const QString folder = plat::RuntimeFolder();
  plat::cInstanceLock lock;
  ASSERT_EQ(lock.Acquire(folder), plat::eInstance::kFirst);
  plat::cHandOverServer server;
  ASSERT_TRUE(server.Listen(folder, lock));
  server.SetReceiver([this](const QString& text) { return KP::HandOverToPastille(controller.get(), text); });

  const struct {
    QString link;
    bool shown;  // the access window shows the address
  } cases[] = {
      {QStringLiteral("https://example.org/test*local"), false},
      {QStringLiteral("leaptokestrin:") + QString(257, QLatin1Char('a')), false},
      {QStringLiteral("leaptokestrin:test%2Alocal"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.left(40).toStdString());
    watch.commands.clear();
    const cSecond second = RunSecond(c.link);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, QByteArray());
    if (c.shown) {
      ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_ACCESS_SHOW));
      auto* access = static_cast<KP::cUIAccess*>(controller->Registry().Find(KPRT_COMMAND_ACCESS_SHOW, false));
      ASSERT_NE(access, nullptr);
      ASSERT_NE(access->window, nullptr);
      EXPECT_EQ(access->window->edit.Text(), QStringLiteral("test*local"));
    } else {
      EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_ACCESS_SHOW), 0);
    }
    // A link never opens a site by itself.
    EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_KSITES_SITE_OPEN), 0);
  }
  server.Close();
  ExpectCleanEnd();
}

TEST_F(cRealRun, TheAccessWindowReportsTypingRefusesABadAddressAndOpensAGoodOne) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  KP::cUIAccess* access = OpenAccess();
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->title, QStringLiteral("Open a Kestrin site"));
  EXPECT_EQ(access->placeholder, QStringLiteral("Network-Name*Site-Name"));
  EXPECT_TRUE(access->window->handle->grab().save(QStringLiteral("access-empty.png")));

  // Each keystroke reports the text with its mark.
  QTest::keyClicks(access->window->edit.handle, QStringLiteral("ab"));
  EXPECT_EQ(watch.typed, (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);

  // A refused address: the library's label shows under the edit.
  access->window->PutText(QStringLiteral("a*"));
  watch.commands.clear();
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_ACCESS_OK));  // the OK button
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_ACCESS_RAISE_ERROR));
  EXPECT_FALSE(access->error.isEmpty());
  ASSERT_NE(access->window, nullptr);
  EXPECT_TRUE(access->window->handle->grab().save(QStringLiteral("access-error.png")));

  // A good one, in any case: the dialog goes and the site opens.
  access->window->PutText(QStringLiteral("TEST*Local"));
  watch.commands.clear();
  static_cast<QPushButton*>(access->window->ok.handle)->click();
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_KSITES_SITE_OPEN));
  EXPECT_EQ(Count(watch.commands, KPRT_COMMAND_ACCESS_HIDE), 1);
  EXPECT_EQ(access->window, nullptr);
  ExpectCleanEnd();
}

// A link handed over after a refused OK: the error line goes, and the dialog takes the size of a
// fresh one again, with the address in the edit.
TEST_F(cRealRun, ALinkTakesTheAccessWindowsErrorAwayAndItsSizeBack) {
  ASSERT_TRUE(controller->Launch(kLibraryFolder)) << controller->Status();
  KP::cUIAccess* access = OpenAccess();
  ASSERT_NE(access, nullptr);
  const QSize fresh = plat::FrameRect(access->window->handle).size();

  static_cast<QPushButton*>(access->window->ok.handle)->click();  // the field is empty
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_ACCESS_RAISE_ERROR));
  EXPECT_EQ(access->error, QStringLiteral("Error: The Kestrin Address is empty."));
  EXPECT_TRUE(access->window->error.IsVisible());
  EXPECT_GT(plat::FrameRect(access->window->handle).height(), fresh.height());

  watch.commands.clear();
  ASSERT_TRUE(KP::HandOverToPastille(controller.get(), QStringLiteral("test*local")));
  ASSERT_TRUE(WaitForCommand(KPRT_COMMAND_ACCESS_RESET_ADDRESS));
  ASSERT_NE(access->window, nullptr);
  EXPECT_EQ(access->window->edit.Text(), QStringLiteral("test*local"));
  EXPECT_TRUE(access->error.isEmpty());
  EXPECT_FALSE(access->window->error.IsVisible());
  EXPECT_EQ(plat::FrameRect(access->window->handle).size(), fresh);
  ExpectCleanEnd();
}

}  // namespace
