// The pastille over a scripted library behind the binding table: its opening place and glides,
// its picture, menu, close request, hand-over, drag end (no menu during a drag) and colour-depth
// check.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-stack.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/pastille.h"
#include "ui/site-window.h"
#include "uiobject.h"
#include "window_test_fixture.h"

namespace {

// The state behind the binding table. The command entries read open, texts and picture from it,
// the report entries append to reports. Texts and pixels are handed out by address, so they must
// stay unchanged while a command is being handled.
struct cFakePastilleLibrary {
  kprt_pastille_open_record open{};
  QString texts[9];
  QImage picture;
  std::vector<kprt_event_place_record> reports;  // every report; x, y and screen for the places
};
// Global because the table holds plain function pointers, which cannot carry a pointer to the
// test.
cFakePastilleLibrary library;

using window_test::Argument;

// Events without a place are stored in the same record type with zeros, so one list keeps the
// order of all reports.
int32_t ReportPlain(kprt_controller_handle, const kprt_event_record* record, kprt_result_code*) {
  library.reports.push_back({record->event_id, 0, 0, 0, 0});
  return 1;
}
int32_t ReportPlace(kprt_controller_handle, const kprt_event_place_record* record, kprt_result_code*) {
  library.reports.push_back(*record);
  return 1;
}

// Begins with the table shared by the window tests and then replaces the entries the pastille
// needs. SetUp calls it before the controller is made.
void FillTable() {
  window_test::FillCycleTable(nullptr, nullptr);
  // Only the event id is kept. The tests see that an address was reported and when, not which one.
  kprt_table.kprt_controller_event_open_ltk_report = [](kprt_controller_handle, const kprt_event_text_record* record,
                                                        kprt_result_code*) -> int32_t {
    library.reports.push_back({record->event_id, 0, 0, 0, 0});
    return 1;
  };
  kprt_table.kprt_ui_pastille_event_reposed_report = &ReportPlace;
  kprt_table.kprt_ui_pastille_event_select_open_kestrin_site_report = &ReportPlain;
  kprt_table.kprt_ui_pastille_event_select_exit_report = &ReportPlain;
  kprt_table.kprt_ui_pastille_event_select_show_all_report = &ReportPlain;
  kprt_table.kprt_ui_pastille_event_select_hide_all_report = &ReportPlain;
  // Hands the whole record over by copy, so a test chooses the opening place by changing
  // library.open before the open command.
  kprt_table.kprt_ui_pastille_command_open_pop = [](kprt_controller_handle, kprt_pastille_open_record* record,
                                                    kprt_result_code*) -> int32_t {
    *record = library.open;
    return 1;
  };
  kprt_table.kprt_ui_pastille_command_update_language_pop =
      [](kprt_controller_handle, kprt_pastille_update_language_record* record, kprt_result_code*,
         kprt_argument_pool*) -> int32_t {
    // The order of the nine texts is that of the labels in SetUp; the menu takes its captions by
    // this position.
    for (int i = 0; i < 9; ++i) record->texts[i] = Argument(&library.texts[i]);
    return 1;
  };
  kprt_table.kprt_ui_pastille_command_update_image_pop = [](kprt_controller_handle, kprt_command_bitmap_record* record,
                                                            kprt_result_code*, kprt_argument_pool*) -> int32_t {
    // The pixels are lent, not copied: the pointer leads into library.picture. For the 40 by 30
    // picture at four bytes a pixel the size is 4800.
    record->picture = kprt_bitmap_argument{library.picture.width(), library.picture.height(),
                                           static_cast<uint32_t>(library.picture.sizeInBytes()),
                                           library.picture.constBits()};
    return 1;
  };
  kprt_table.kprt_ui_pastille_command_show_pop = [](kprt_controller_handle, kprt_command_record*,
                                                    kprt_result_code*) -> int32_t { return 1; };
  kprt_table.kprt_ui_pastille_command_close_pop = [](kprt_controller_handle, kprt_command_record*,
                                                     kprt_result_code*) -> int32_t { return 1; };
}

// The screen source: how often the model asked, and whether the second screen was removed.
int screen_reads = 0;
// Set by a test to make the next reading of the screens return the first one only; SetUp puts it
// back.
bool second_removed = false;

// Two screens side by side. The first is 1000 by 800 with the lowest 40 pixels outside its work
// area; the second starts at x = 1000, so a point 10, 20 on it is 1010, 20 on the desktop. The
// counter is not reset between tests, so only differences of it mean anything.
std::vector<cScreenDescription> Screens() {
  ++screen_reads;
  cScreenDescription first;
  first.monitor = cRect{0, 0, 1000, 800};
  first.work = cRect{0, 0, 1000, 760};
  first.primary = true;
  cScreenDescription second;
  second.monitor = cRect{1000, 0, 800, 600};
  second.work = second.monitor;
  if (second_removed) return {first};
  return {first, second};
}

using window_test::Cursor;
using window_test::cursor;
QStringList warnings;
// Caption and text are joined by a bar so that one comparison checks both.
void RecordWarning(const QString& caption, const QString& text) { warnings.append(caption + QLatin1Char('|') + text); }
std::vector<int> quits;
void RecordQuit(int code) { quits.push_back(code); }
QMenu* tracked = nullptr;
int32_t choose = -1;
// Takes the place of the menu on screen: it remembers the menu for the test to look at and answers
// with the item whose number is in choose, or with null as if the user had dismissed it.
// Separators are skipped because an action without data reads as 0 and could be taken for an item.
QAction* Track(QMenu* menu, const QPoint&) {
  tracked = menu;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && action->data().toInt() == choose) return action;
  }
  return nullptr;
}

class cPastille : public testing::Test {
 protected:
  void SetUp() override {
    // Assigning a new object also drops the reports and any open mode left by the test before.
    library = cFakePastilleLibrary();
    library.open.position_mode = KPRT_POSITION_DEFAULT;
    const char* labels[9] = {"Open a Kestrin site...", "Recently visited...", "Favorites...", "Show all",
                             "Hide all", "Close all", "Settings...", "About Kestrin Player...", "Exit"};
    for (int i = 0; i < 9; ++i) library.texts[i] = QString::fromLatin1(labels[i]);
    // The picture is opaque and in a premultiplied format, so it can be compared pixel by pixel
    // with what the window shows.
    library.picture = QImage(40, 30, QImage::Format_ARGB32_Premultiplied);
    library.picture.fill(qRgba(200, 40, 60, 255));
    FillTable();
    cursor = QPoint(100, 100);
    warnings.clear();
    quits.clear();
    tracked = nullptr;
    choose = -1;
    second_removed = false;
    plat::SetWarningSink(&RecordWarning);
    plat::SetQuitSeam(&RecordQuit);
    plat::SetTrackMenuSeam(&Track);
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
    window_test::UseScriptedScreens(&Screens);
    // Made last: the table, the seams and the scripted screens are then in place for whatever the
    // controller and its windows ask for.
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    // The controller goes first, while the table and the seams can still be called. Emptying the
    // table before this would leave its windows calling null entries if they report anything while
    // closing.
    controller.reset();
    kprt_table = cKprtTable();
    window_test::StopScriptedScreens();
    plat::SetTrackMenuSeam(nullptr);
    plat::SetQuitSeam(nullptr);
    plat::SetWarningSink(nullptr);
  }

  // Plays the library announcing a command. The registry finds the object for the code, which then
  // fetches the command's data through the table; false means the command was not carried out.
  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  // The library's run: picture, language, open, show.
  void Run() {
    // Picture and texts come before the open, so the window has its size and captions when it is
    // placed and shown. A refused command ends this helper at once, though not the test that
    // called it.
    for (int32_t code : {KPRT_COMMAND_PASTILLE_UPDATE_IMAGE, KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE,
                         KPRT_COMMAND_PASTILLE_OPEN, KPRT_COMMAND_PASTILLE_SHOW}) {
      ASSERT_TRUE(Command(code)) << code;
    }
  }
  // Valid only after the open command has run, since neither the object nor its window is checked
  // for null. The cast relies on the registry keeping a cUIPastille there. The pointer is borrowed
  // and ends with the controller.
  KP::cUIPastilleWnd* Window() {
    return static_cast<KP::cUIPastille*>(controller->Registry().Pastille())->window.get();
  }
  // Points are given on the desktop, so a test can describe a drag without following the window as
  // it moves.
  void Mouse(plat::MsgKind kind, const QPoint& desktop, int32_t keys) {
    window_test::SendMouse(Window()->handle, kind, desktop, keys);
  }
  void ContextMenu(const QPoint& desktop) { window_test::SendContextMenu(Window()->handle, desktop); }
  // Ids in the order of arrival, so a comparison checks the number and the sequence of the events
  // as well as their kind.
  std::vector<int32_t> Reported() const {
    std::vector<int32_t> ids;
    for (const auto& r : library.reports) ids.push_back(r.event_id);
    return ids;
  }

  std::unique_ptr<cController> controller;
};

TEST(PastilleOpen, TheGlideLastsByTheLongerDistance) {
  // The longer of the two distances counts at 0.8 ms a pixel, whatever its sign: 1000 gives 800
  // and 500 gives 400. A distance of 100 would give 80 and is raised to the least time of 300,
  // which 375 reaches exactly. No distance takes no time.
  const struct {
    QPoint target;
    int32_t ms;
  } cases[] = {{{0, 0}, 0}, {{1000, 200}, 800}, {{-200, 1000}, 800}, {{100, 0}, 300}, {{0, 375}, 300}, {{0, 500}, 400}};
  for (const auto& c : cases) EXPECT_EQ(KP::PastilleGlideMs(QPoint(0, 0), c.target), c.ms) << c.target.x();
}

TEST_F(cPastille, TheOpenModesChooseTheTarget) {
  const QPoint start(500, 400);
  kprt_pastille_open_record record{};
  record.position_mode = KPRT_POSITION_DEFAULT;
  EXPECT_EQ(KP::PastilleOpenTarget(record, start), start);
  record.position_mode = KPRT_POSITION_GIVEN;
  record.x = 10;
  record.y = 20;
  record.screen_id = 5;
  // There is no screen with id 5, and the point is taken on the second, last screen: 1000 + 10. An
  // id of -1 takes it on the first.
  EXPECT_EQ(KP::PastilleOpenTarget(record, start), QPoint(1010, 20));
  record.screen_id = -1;
  EXPECT_EQ(KP::PastilleOpenTarget(record, start), QPoint(10, 20));
  // The place and screen id left in the record from the cases above must have no effect in this
  // mode.
  record.position_mode = KPRT_POSITION_POINTER;
  cursor = QPoint(1234, 56);
  EXPECT_EQ(KP::PastilleOpenTarget(record, start), QPoint(1234, 56));
}

TEST_F(cPastille, TheRunShowsThePictureAtTheCentreOfTheCursorScreen) {
  cursor = QPoint(1100, 100);  // on the second screen
  // Set before the pastille exists, so the address has to wait; the report checked at the end
  // comes from the show.
  controller->SetPendingAddress(QStringLiteral("test*local"));
  Run();
  KP::cUIPastilleWnd* window = Window();
  EXPECT_EQ(window->handle->windowTitle(), QStringLiteral("Kestrin Player"));
  EXPECT_FALSE(window->handle->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(wnd::PastilleWindow(), window);
  EXPECT_TRUE(window->IsVisible());
  // The second screen's centre is 1000 + 400, 0 + 300. Half the picture, 20 by 15, is taken off to
  // get the top-left corner.
  EXPECT_EQ(window->handle->geometry(), QRect(1400 - 20, 300 - 15, 40, 30));
  EXPECT_EQ(window->anim_ctrl.animation_id, 0);  // no glide
  // Images of different formats never compare equal, so the grab is brought to the format of the
  // picture first.
  const QImage grabbed = window->handle->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(grabbed, library.picture);
  // The show tells the pump the pastille is up: the waiting address goes.
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_CONTROLLER_OPEN_LTK}));
}

TEST_F(cPastille, TheMenuGreysTheListsUntilTheyAreActive) {
  Run();
  library.reports.clear();
  // choose is still -1 here, so the menu is dismissed and nothing is reported; only the two
  // choices further down appear in the final list.
  Window()->OnContextMenu(10, 10);
  ASSERT_NE(tracked, nullptr);
  QStringList items;
  for (QAction* action : tracked->actions()) {
    items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  // Of the nine texts only five appear. Show all, Hide all, Close all and About have no item in
  // this menu.
  EXPECT_EQ(items, (QStringList{"Open a Kestrin site...", "-", "Recently visited...", "Favorites...", "-",
                                "Settings...", "-", "Exit"}));
  EXPECT_FALSE(Window()->menu.IsItemEnabled(KP::kPastilleItemRecents));
  EXPECT_FALSE(Window()->menu.IsItemEnabled(KP::kPastilleItemFavorites));
  EXPECT_TRUE(Window()->menu.IsItemEnabled(KP::kPastilleItemOpen));
  bool active = true;
  // The active flag is passed by address. Each list has its own notice and greys or enables only
  // its own item.
  Window()->menu.OnFavoritesMenuChanged(&active);
  Window()->menu.OnRecentsMenuChanged(&active);
  EXPECT_TRUE(Window()->menu.IsItemEnabled(KP::kPastilleItemRecents));
  EXPECT_TRUE(Window()->menu.IsItemEnabled(KP::kPastilleItemFavorites));

  choose = KP::kPastilleItemOpen;
  Window()->OnContextMenu(10, 10);
  choose = KP::kPastilleItemExit;
  Window()->OnContextMenu(10, 10);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE,
                                               KPRT_EVENT_PASTILLE_SELECT_EXIT}));
}

TEST_F(cPastille, ACloseRequestAsksToExitAndTheLibraryCloseEndsTheLoop) {
  Run();
  library.reports.clear();
  // Closing the widget does not close the pastille. It is turned into the same event as the Exit
  // item, and the window stays until the library answers with its close command.
  Window()->handle->close();
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_PASTILLE_SELECT_EXIT}));
  EXPECT_TRUE(Window()->IsVisible());
  ASSERT_TRUE(Command(KPRT_COMMAND_PASTILLE_CLOSE));
  // The quit seam records the code in place of leaving the program; 0 is the normal end.
  EXPECT_EQ(quits, (std::vector<int>{0}));
}

TEST_F(cPastille, ADoubleClickHidesEverySiteWhenOneIsVisibleAndShowsThemOtherwise) {
  Run();
  library.reports.clear();
  // No site container, then a container without a site window: nothing is raised.
  Window()->OnLeftDoubleClick(5, 5, plat::kMkLeft);
  // Passing true makes the container when there is none, so the double click above ran without one
  // and the next runs with an empty one.
  auto* container =
      static_cast<cUIKcontainer*>(controller->Registry().Find(KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, true));
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(FindSiteContainer(controller.get()), container);
  Window()->OnLeftDoubleClick(5, 5, plat::kMkLeft);
  EXPECT_TRUE(Reported().empty());

  cUIKsite* first = container->FindSite(1, true);
  cUIKsite* second = container->FindSite(2, true);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // One visible site is enough for hiding all; showing all is raised only when every site is
  // hidden. With no site at all neither event is raised.
  const struct {
    bool first_shown;
    bool second_shown;
    int32_t raised;
  } cases[] = {{false, false, KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL},
               {true, false, KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL},
               {false, true, KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL},
               {true, true, KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_shown << c.second_shown);
    // Visibility is set on the widgets themselves, so no command of the library takes part and the
    // reports hold just what the double click raised.
    first->handle->setVisible(c.first_shown);
    second->handle->setVisible(c.second_shown);
    library.reports.clear();
    Window()->OnLeftDoubleClick(5, 5, plat::kMkLeft);
    EXPECT_EQ(Reported(), (std::vector<int32_t>{c.raised}));
  }
  first->handle->hide();
  second->handle->hide();
}

TEST_F(cPastille, TheHandOverTakesAtMost512BytesOfItsOwnId) {
  Run();
  // 256 characters of two bytes make 512 bytes, exactly the limit.
  const QString address = QString(256, QChar(u'a'));
  // Each of the first three cases breaks one rule: the size, the id, the missing data. They come
  // first so that the pending address is still untouched when the accepted one arrives.
  const struct {
    uint32_t id;
    uint32_t size;
    bool data;
    bool accepted;
  } cases[] = {{KP::kHandOverDataId, 514, true, false},
               {KP::kHandOverDataId + 1, 20, true, false},
               {KP::kHandOverDataId, 20, false, false},
               {KP::kHandOverDataId, 512, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QString before = controller->PendingAddress();
    const KP::cCopyData copy{c.id, c.size, c.data ? address.utf16() : nullptr};
    EXPECT_EQ(Window()->OnCopyData(&copy), c.accepted);
    // The pump keeps the address with its mark.
    EXPECT_EQ(controller->PendingAddress(), c.accepted ? QChar(0xFEFF) + address : before);
  }
}

TEST_F(cPastille, ASecondInstanceAddressReachesThePastilleOnly) {
  // Without a pastille the address is refused and not kept for later; the caller learns it from
  // the result.
  EXPECT_FALSE(KP::HandOverToPastille(controller.get(), QStringLiteral("test*local")));
  EXPECT_TRUE(controller->PendingAddress().isEmpty());
  Run();
  // 257 characters are 514 bytes, one character over the limit.
  EXPECT_FALSE(KP::HandOverToPastille(controller.get(), QString(257, QChar(u'a'))));
  EXPECT_TRUE(controller->PendingAddress().isEmpty());
  library.reports.clear();
  EXPECT_TRUE(KP::HandOverToPastille(controller.get(), QStringLiteral("test*local")));
  // The pastille is up: the address is reported at once.
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_CONTROLLER_OPEN_LTK}));
}

// A link handed over comes from where the user is: a pastille the window manager minimised (with
// a dialog, for one) comes back before the address is reported; one on screen stays as it is.
TEST_F(cPastille, ALinkHandedOverBringsBackAPastilleTheUserDoesNotSee) {
  Run();
  // The first pass leaves the window restored, which is the starting state the second one needs.
  for (const bool minimised : {true, false}) {
    SCOPED_TRACE(minimised);
    if (minimised) Window()->handle->setWindowState(Qt::WindowMinimized);
    // Makes sure the minimising took effect; otherwise the check after the hand-over would pass
    // without anything having been brought back.
    ASSERT_EQ(plat::ShownByServer(Window()->handle), !minimised);
    library.reports.clear();
    EXPECT_TRUE(KP::HandOverToPastille(controller.get(), QStringLiteral("test*local")));
    EXPECT_TRUE(plat::ShownByServer(Window()->handle));
    EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_CONTROLLER_OPEN_LTK}));
  }
}

TEST_F(cPastille, ADragReleasedHalfOffTheScreenGlidesBackAndReportsItsPlace) {
  Run();
  library.reports.clear();
  KP::cUIPastilleWnd* window = Window();
  // The press falls on the anchor itself, so there is no offset between pointer and anchor and the
  // anchor must follow each move to the same point.
  const QPoint anchor(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y));
  Mouse(plat::MsgKind::kButtonDown, anchor, plat::kMkLeft);
  EXPECT_EQ(window->state, sprt::kStateMoving);
  // The anchor goes to 5 pixels from the left edge: half the picture lies off the screen.
  const QPoint to(5, 200);
  Mouse(plat::MsgKind::kMouseMove, to, plat::kMkLeft);
  EXPECT_EQ(window->anchor.x, 5.0);
  Mouse(plat::MsgKind::kButtonUp, to, plat::kMkLeft);
  EXPECT_EQ(window->state, sprt::kStateIdle);
  // The tests meet three values here: 0 without a glide, 1 for the opening glide and 2 for a glide
  // back onto a screen.
  EXPECT_EQ(window->anim_ctrl.animation_id, 2);
  // One report for the whole drag, made at the release; the move before it reports nothing.
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_PASTILLE_REPOSED);
  EXPECT_EQ(library.reports[0].screen_id, 0);
}

// Motions that waited in the queue while the drag moved the window were reported against its place
// at the press; their screen points are the pointer's path, and the pointer already rests at the
// end. The pastille follows each motion's own point and ends under the last one.
TEST_F(cPastille, ADragOfQueuedMotionsFollowsThePointersPath) {
  Run();
  library.reports.clear();
  KP::cUIPastilleWnd* window = Window();
  const QPoint grab(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y));
  // Taken once, before the press. Each queued event gets its local position relative to this old
  // place, so once the window has moved only the desktop point is still right.
  const QPoint origin = window->handle->mapToGlobal(QPoint(0, 0));
  const QPoint travel(-60, 37);
  // The pointer already rests at the end of the path. A drag that read the cursor instead of the
  // event would jump there on the first step and fail the check for step 1.
  cursor = grab + travel;
  const auto queued = [&](plat::MsgKind kind, const QPoint& desktop) {
    window_test::SendMouseFrom(window->handle, origin, kind, desktop, plat::kMkLeft);
  };
  queued(plat::MsgKind::kButtonDown, grab);
  for (int step = 1; step <= 4; ++step) {
    // A quarter of the way each time, rounded to whole pixels: -15, 9, then -30, 19, then -45, 28,
    // and -60, 37 at the end.
    const QPoint point = grab + travel * step / 4;
    queued(plat::MsgKind::kMouseMove, point);
    EXPECT_EQ(QPoint(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y)), point) << step;
  }
  queued(plat::MsgKind::kButtonUp, grab + travel);
  EXPECT_EQ(window->state, sprt::kStateIdle);
  // The window has moved by exactly the pointer's travel; no step lost or added a pixel through
  // rounding.
  EXPECT_EQ(window->handle->mapToGlobal(QPoint(0, 0)), origin + travel);
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_PASTILLE_REPOSED}));
}

TEST_F(cPastille, ARightClickDuringADragOpensNoMenuAndTheLeftReleaseEndsTheDrag) {
  Run();
  library.reports.clear();
  KP::cUIPastilleWnd* window = Window();
  const QPoint grab(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y));
  const QPoint moved = grab + QPoint(-100, 0);
  // An open menu would take the left release on its first item.
  choose = KP::kPastilleItemOpen;
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  Mouse(plat::MsgKind::kMouseMove, moved, plat::kMkLeft);
  // The right press comes with both buttons in its key state, which tells the window that the left
  // one is still held and the drag goes on.
  Mouse(plat::MsgKind::kButtonDown, moved, plat::kMkLeft | plat::kMkRight);
  ContextMenu(moved);
  EXPECT_EQ(tracked, nullptr);
  // Releasing the right button must not end the drag. The next move shows it: the anchor goes on
  // from 100 to 120 pixels left of where it was grabbed.
  Mouse(plat::MsgKind::kButtonUp, moved, plat::kMkRight);
  Mouse(plat::MsgKind::kMouseMove, moved + QPoint(-20, 0), plat::kMkLeft);
  EXPECT_EQ(window->anchor.x, grab.x() - 120.0);
  Mouse(plat::MsgKind::kButtonUp, moved + QPoint(-20, 0), plat::kMkLeft);
  EXPECT_EQ(window->state, sprt::kStateIdle);
  // A single report, from the end of the drag. If the menu had opened, the item in choose would
  // have added its own event.
  EXPECT_EQ(Reported(), (std::vector<int32_t>{KPRT_EVENT_PASTILLE_REPOSED}));

  // A left release that never came does not keep the menu away: a right press alone opens it.
  choose = -1;
  // This press gets no release, so the window still believes it is being dragged when the right
  // press arrives.
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  ASSERT_EQ(window->state, sprt::kStateMoving);
  // The key state names the right button alone. That shows the left one is no longer down, so the
  // menu may open although the state was still moving.
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkRight);
  ContextMenu(grab);
  EXPECT_NE(tracked, nullptr);
}

TEST_F(cPastille, AfterALostLeftReleaseALeaveLetsTheKeyboardsMenuOpen) {
  Run();
  KP::cUIPastilleWnd* window = Window();
  const QPoint grab(sprt::RoundToInt(window->anchor.x), sprt::RoundToInt(window->anchor.y));
  choose = -1;
  Mouse(plat::MsgKind::kButtonDown, grab, plat::kMkLeft);
  // The release went elsewhere; the menu asked for from the keyboard is refused while it is held.
  ContextMenu(grab);
  EXPECT_EQ(tracked, nullptr);
  // The pointer leaving the window clears the buttons remembered as held. No release message is
  // sent, so this is the only thing that lets the second request through.
  plat::Msg leave;
  leave.kind = plat::MsgKind::kMouseLeave;
  wnd::WindowProc(window->handle, leave);
  EXPECT_EQ(window->buttons_held, 0);
  ContextMenu(grab);
  EXPECT_NE(tracked, nullptr);
}

TEST_F(cPastille, TheOpeningGlidePreparedByTheOpenStartsAtTheFirstShow) {
  // A given place differs from the starting point and needs a glide; the default mode has no
  // distance to cover and would prepare none.
  library.open.position_mode = KPRT_POSITION_GIVEN;
  library.open.screen_id = 0;
  library.open.x = 10;
  library.open.y = 20;
  ASSERT_TRUE(Command(KPRT_COMMAND_PASTILLE_UPDATE_IMAGE));
  ASSERT_TRUE(Command(KPRT_COMMAND_PASTILLE_OPEN));
  // The open only sets up the glide and raises this flag. The first show starts the timer and
  // lowers the flag, which keeps later shows from starting it again.
  EXPECT_TRUE(Window()->opening_glide_prepared);
  EXPECT_FALSE(Window()->anim_ctrl.timer->IsRunning());  // prepared only
  ASSERT_TRUE(Command(KPRT_COMMAND_PASTILLE_SHOW));
  EXPECT_FALSE(Window()->opening_glide_prepared);
  EXPECT_EQ(Window()->anim_ctrl.animation_id, 1);
  EXPECT_TRUE(Window()->anim_ctrl.timer->IsRunning());
  // A later show starts nothing again.
  Window()->anim_ctrl.timer.reset();
  ASSERT_TRUE(Command(KPRT_COMMAND_PASTILLE_SHOW));
  EXPECT_EQ(Window()->anim_ctrl.timer, nullptr);
}

TEST_F(cPastille, AChangedWorkAreaOrDpiChecksTheScreens) {
  Run();
  // Connects the model to the signals of Qt's screens. The readings themselves still come from
  // Screens(), so the counter sees them.
  cScreenModel::Instance().Watch();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The signals are emitted by hand, as nothing really changes on the screen during the test.
  const struct {
    const char* change;
    void (*signal)(QScreen*);
  } cases[] = {
      {"work area", [](QScreen* s) { emit s->availableGeometryChanged(s->availableGeometry()); }},
      {"dpi", [](QScreen* s) { emit s->logicalDotsPerInchChanged(144); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Only the difference counts, because the run above has already read the screens. Each change
    // must lead to exactly one reading.
    const int before = screen_reads;
    c.signal(screen);
    QCoreApplication::processEvents();  // the check runs after the signal
    EXPECT_EQ(screen_reads - before, 1);
  }
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(cPastille, TheScreenUnderThePastilleRemovedGlidesItIntoTheRemainingScreen) {
  cursor = QPoint(1100, 100);  // the pastille opens on the second screen
  Run();
  // Confirms the start on the second screen; a pastille on the first one would have no reason to
  // move.
  EXPECT_GE(Window()->anchor.x, 1000.0);
  second_removed = true;
  // The check reads the scripted screens again and finds one fewer. The window hears of it through
  // a posted message, so nothing has moved until the events are processed.
  cScreenModel::Instance().CheckDisplayChange();
  QCoreApplication::processEvents();  // the screens-changed message reaches the window
  EXPECT_EQ(Window()->anim_ctrl.animation_id, 2);
  ASSERT_NE(Window()->anim_ctrl.timer, nullptr);
  EXPECT_TRUE(Window()->anim_ctrl.timer->IsRunning());
  EXPECT_TRUE(warnings.isEmpty());  // the screen's colour depth is enough
  EXPECT_TRUE(quits.empty());
}

TEST_F(cPastille, TooFewColoursWarnAndEndThePlayer) {
  Run();
  // Calls the handler directly with a depth of 8 bits, below the 16 that the warning names as the
  // least. The user is told first and the player then ends with the normal code 0.
  Window()->OnDisplayChange(8, 0);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], QStringLiteral("Kestrin Player|Kestrin Player does not support 8 bit color depth: it "
                                        "requires at least 16 bit colors.\n\nThe application will terminate.\n"));
  EXPECT_EQ(quits, (std::vector<int>{0}));
  EXPECT_EQ(Window()->colour_depth, 8);
}

}  // namespace
