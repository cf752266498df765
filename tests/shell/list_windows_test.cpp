// The favourites and recently visited windows over a scripted library behind the binding table,
// one table of cases run against both: the list and its buttons, opening an address (reported as
// an address to open directly, then the cancel), the layout, the place after a hide and after an
// open, the pastille menu following the update-menu command, and Clear.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "screens.h"
#include "ui/entry-window.h"
#include "ui/list-windows.h"
#include "ui/pastille.h"
#include "uiobject.h"
#include "window_test_fixture.h"

namespace {

// One event as the fakes received it. Plain events such as a cancel or a clear leave the text
// empty.
struct cReported {
  int32_t event_id;
  QString text;  // the open-address text, unit for unit with its mark
};

// What the fake table functions answer and record. They are plain functions without a context
// argument, so they share one global, which each test that uses it replaces with a fresh value at
// its start.
struct cFakeListLibrary {
  std::vector<QString> addresses;  // an empty one goes out as {0, null}
  // The record of a list command points into this vector, and its elements point into the strings
  // of addresses, so both have to stay unchanged while the program reads the record.
  std::vector<kprt_text_argument> arguments;
  int32_t active = 0;
  std::vector<cReported> reports;
  // Also serves as the handle of the newest pool, so the handles run 1, 2, 3. The freed count
  // comes from the shared table functions; equal counts mean that no pool was left over.
  int pools_made = 0;
  int pools_freed = 0;
};
cFakeListLibrary library;

int32_t PopList(kprt_controller_handle, kprt_command_text_list_record* record, kprt_result_code*,
                kprt_argument_pool* pool) {
  *pool = static_cast<kprt_argument_pool>(++library.pools_made);
  library.arguments.clear();
  // By reference, because the mark is added to the stored string and the pointer given out has to
  // stay valid after this function returns. A local copy would be gone by then.
  for (QString& address : library.addresses) {
    if (address.isEmpty()) {
      library.arguments.push_back({0, nullptr});
      continue;
    }
    // The marked string stays in the library, so a second pop of the same list must not add
    // another mark.
    if (!address.startsWith(QChar(0xFEFF))) address.prepend(QChar(0xFEFF));
    // The size is in bytes and includes the mark: a*b is three units, four with the mark, so 8
    // bytes.
    library.arguments.push_back({static_cast<uint32_t>(address.size() * 2), address.utf16()});
  }
  record->count = static_cast<uint32_t>(library.arguments.size());
  // Taken after the loop, since push_back can move the vector's storage. An empty list goes out as
  // a null pointer with count 0.
  record->texts = library.arguments.empty() ? nullptr : library.arguments.data();
  return 1;
}

int32_t PopFlag(kprt_controller_handle, kprt_command_flag_record* record, kprt_result_code*) {
  record->active = library.active;
  return 1;
}

int32_t PopPlain(kprt_controller_handle, kprt_command_record*, kprt_result_code*) { return 1; }

int32_t ReportPlain(kprt_controller_handle, const kprt_event_record* record, kprt_result_code*) {
  library.reports.push_back({record->event_id, QString()});
  return 1;
}

// A template because the two lists have different language records. The record is left as the
// caller passed it, so no label comes from the library, and the title tests see the windows' own
// texts.
template <typename Record>
int32_t PopLanguage(kprt_controller_handle, Record*, kprt_result_code*, kprt_argument_pool* pool) {
  *pool = static_cast<kprt_argument_pool>(++library.pools_made);
  return 1;
}

// The shared fill goes first, so the entries set here stand whatever it put in their place. It
// gets the counter by address, which stays good when a test resets the library, as that assigns to
// the same object.
void FillTable() {
  window_test::FillCycleTable(&library.pools_freed, nullptr);
  kprt_table.kprt_controller_event_open_kestrin_address_directly_report =
      [](kprt_controller_handle, const kprt_event_text_record* record, kprt_result_code*) -> int32_t {
    library.reports.push_back(
        {record->event_id, QString(static_cast<const QChar*>(record->text.pointer), record->text.size / 2)});
    return 1;
  };
  kprt_table.kprt_ui_favorites_command_update_language_pop = &PopLanguage<kprt_favorites_update_language_record>;
  kprt_table.kprt_ui_favorites_command_update_list_pop = &PopList;
  kprt_table.kprt_ui_favorites_command_update_menu_pop = &PopFlag;
  kprt_table.kprt_ui_favorites_command_open_pop = &PopPlain;
  kprt_table.kprt_ui_favorites_command_close_pop = &PopPlain;
  kprt_table.kprt_ui_favorites_command_show_pop = &PopPlain;
  kprt_table.kprt_ui_favorites_command_hide_pop = &PopPlain;
  kprt_table.kprt_ui_favorites_event_cancel_report = &ReportPlain;
  kprt_table.kprt_ui_recents_command_update_language_pop = &PopLanguage<kprt_recents_update_language_record>;
  kprt_table.kprt_ui_recents_command_update_list_pop = &PopList;
  kprt_table.kprt_ui_recents_command_update_menu_pop = &PopFlag;
  kprt_table.kprt_ui_recents_command_open_pop = &PopPlain;
  kprt_table.kprt_ui_recents_command_close_pop = &PopPlain;
  kprt_table.kprt_ui_recents_command_show_pop = &PopPlain;
  kprt_table.kprt_ui_recents_command_hide_pop = &PopPlain;
  kprt_table.kprt_ui_recents_event_cancel_report = &ReportPlain;
  kprt_table.kprt_ui_recents_event_clear_report = &ReportPlain;
}


using window_test::Cursor;
using window_test::cursor;

// The codes and the window of one of the two list objects.
struct cListKind {
  // Becomes the last part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // The show code also identifies the kind: IsFavorites compares it, and Object looks the window
  // object up by it.
  int32_t language, list, menu, open, close, show, hide, cancel;
  int broadcast;
  int32_t pastille_item;
  // The file that the layout test saves its picture to. It differs between the kinds so that one
  // run does not overwrite the other's picture.
  const char* picture;
};

constexpr cListKind kFavorites{"favourites",
                               KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE,
                               KPRT_COMMAND_FAVORITES_UPDATE_LIST,
                               KPRT_COMMAND_FAVORITES_UPDATE_MENU,
                               KPRT_COMMAND_FAVORITES_OPEN,
                               KPRT_COMMAND_FAVORITES_CLOSE,
                               KPRT_COMMAND_FAVORITES_SHOW,
                               KPRT_COMMAND_FAVORITES_HIDE,
                               KPRT_EVENT_FAVORITES_CANCEL,
                               kBroadcastFavoritesMenuChanged,
                               KP::kPastilleItemFavorites,
                               "favourites.png"};
constexpr cListKind kRecents{"recents",
                             KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE,
                             KPRT_COMMAND_RECENTS_UPDATE_LIST,
                             KPRT_COMMAND_RECENTS_UPDATE_MENU,
                             KPRT_COMMAND_RECENTS_OPEN,
                             KPRT_COMMAND_RECENTS_CLOSE,
                             KPRT_COMMAND_RECENTS_SHOW,
                             KPRT_COMMAND_RECENTS_HIDE,
                             KPRT_EVENT_RECENTS_CANCEL,
                             kBroadcastRecentsMenuChanged,
                             KP::kPastilleItemRecents,
                             "recents.png"};

class cListWindows : public testing::TestWithParam<cListKind> {
 protected:
  // The controller comes last, so that anything it asks for while it is built already meets the
  // fresh library, the filled table and the scripted cursor and screens.
  void SetUp() override {
    library = cFakeListLibrary();
    FillTable();
    cursor = QPoint(500, 400);
    window_test::UseScriptedScreens(&window_test::OneScreen);
    controller = std::make_unique<cController>();
  }
  // The controller goes first, so its windows are destroyed while the table and the screens still
  // answer. The frame seam is cleared here too, because a failed ASSERT can leave a test before it
  // does so itself.
  void TearDown() override {
    controller.reset();
    kprt_table = cKprtTable();
    plat::SetFrameMarginsSeam(nullptr);
    window_test::StopScriptedScreens();
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  KP::cUIObject* Object() { return controller->Registry().Find(GetParam().show, false); }
  bool IsFavorites() const { return GetParam().show == KPRT_COMMAND_FAVORITES_SHOW; }
  // Reads the object without a null check, so a command has to have reached the list before this
  // is called. The result is null after a close, until a show builds the dialog again.
  wnd::cDialogWnd* Window() {
    if (IsFavorites()) return static_cast<KP::cUIFavorites*>(Object())->window.get();
    return static_cast<KP::cUIRecents*>(Object())->window.get();
  }
  // The cast goes by the test's kind and is not checked at run time. Like the button helpers
  // below, it needs an existing dialog.
  QListWidget* List() {
    if (IsFavorites()) return static_cast<QListWidget*>(static_cast<KP::cUIFavoritesWnd*>(Window())->list.handle);
    return static_cast<QListWidget*>(static_cast<KP::cUIRecentsWnd*>(Window())->list.handle);
  }
  QPushButton* OpenButton() {
    if (IsFavorites()) return static_cast<QPushButton*>(static_cast<KP::cUIFavoritesWnd*>(Window())->open.handle);
    return static_cast<QPushButton*>(static_cast<KP::cUIRecentsWnd*>(Window())->open.handle);
  }
  QPushButton* CancelButton() {
    if (IsFavorites()) {
      return static_cast<QPushButton*>(static_cast<KP::cUIFavoritesWnd*>(Window())->cancel.handle);
    }
    return static_cast<QPushButton*>(static_cast<KP::cUIRecentsWnd*>(Window())->cancel.handle);
  }
  // Null for the favourites, so callers have to test the result before they use it.
  QPushButton* ClearButton() {
    if (IsFavorites()) return nullptr;
    return static_cast<QPushButton*>(static_cast<KP::cUIRecentsWnd*>(Window())->clear.handle);
  }
  // Opened the way the library opens the window: open and update list, then show.
  void OpenWith(const std::vector<QString>& addresses) {
    // Has to be set before the list command, because PopList reads the addresses when that command
    // is dispatched.
    library.addresses = addresses;
    ASSERT_TRUE(Command(GetParam().language));
    ASSERT_TRUE(Command(GetParam().open));
    ASSERT_TRUE(Command(GetParam().list));
    ASSERT_TRUE(Command(GetParam().show));
    ASSERT_NE(Window(), nullptr);
  }
  QStringList Items() {
    QStringList items;
    for (int i = 0; i < List()->count(); ++i) items << List()->item(i)->text();
    return items;
  }
  QRect Frame() { return plat::FrameRect(Window()->handle); }

  std::unique_ptr<cController> controller;
};

TEST_P(cListWindows, AnEmptyListDisablesOpenAndClearAndEmptyTextsAreSkipped) {
  OpenWith({});
  EXPECT_EQ(List()->count(), 0);
  EXPECT_EQ(List()->currentRow(), -1);
  EXPECT_FALSE(OpenButton()->isEnabled());
  if (ClearButton() != nullptr) {
    EXPECT_FALSE(ClearButton()->isEnabled());
  }

  // A new list reaches the shown dialog: in order, without the empty text, the first selected.
  library.addresses = {QStringLiteral("test*local"), QString(), QStringLiteral("Net*ab")};
  ASSERT_TRUE(Command(GetParam().list));
  // PopList sent each text with U+FEFF in front, so this comparison also shows that the mark does
  // not end up in the item.
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("test*local"), QStringLiteral("Net*ab")}));
  EXPECT_EQ(List()->currentRow(), 0);
  EXPECT_TRUE(OpenButton()->isEnabled());
  if (ClearButton() != nullptr) {
    EXPECT_TRUE(ClearButton()->isEnabled());
  }
  // One language pop and two list pops took a pool each, so both counts should stand at three.
  EXPECT_EQ(library.pools_made, library.pools_freed);
}

TEST_P(cListWindows, OpeningAnAddressReportsItThenCancels) {
  const struct {
    const char* how;
    QString address;
    std::vector<int32_t> events;
  } cases[] = {
      {"double click", QStringLiteral("test*local"),
       {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, GetParam().cancel}},
      {"double click", QStringLiteral("a*b"), {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, GetParam().cancel}},
      {"double click", QStringLiteral("ab"), {GetParam().cancel}},  // too short to open
      {"enter", QStringLiteral("test*local"), {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, GetParam().cancel}},
      {"open button", QStringLiteral("test*local"),
       {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, GetParam().cancel}},
  };
  OpenWith({QStringLiteral("first*site")});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.address.toStdString());
    // The address under test is the second row. A handler that ignored the selection and opened
    // the first row would report first*site and fail the text check below.
    library.addresses = {QStringLiteral("first*site"), c.address};
    ASSERT_TRUE(Command(GetParam().list));
    // Cleared after the list command, so that only events caused by the gesture are compared.
    library.reports.clear();
    List()->setCurrentRow(1);
    if (std::string(c.how) == "double click") {
      // Item views put their layout off until later. After the refill it has to be forced, or the
      // rectangle asked for next could be out of date.
      List()->doItemsLayout();
      const QRect item = List()->visualItemRect(List()->item(1));
      // Sent to the viewport, which is the widget that receives an item view's mouse events and
      // whose coordinates visualItemRect uses.
      QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, item.center());
      QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, item.center());
    } else if (std::string(c.how) == "enter") {
      QTest::keyClick(List(), Qt::Key_Return);
    } else {
      OpenButton()->click();
    }
    // Runs whatever the gesture queued, so that a late event is counted for this case and not for
    // the next one.
    QCoreApplication::processEvents();
    std::vector<int32_t> events;
    for (const cReported& report : library.reports) events.push_back(report.event_id);
    ASSERT_EQ(events, c.events);
    if (c.events.size() == 2) {
      // The item text carries no mark, so the window has to put U+FEFF back in front of the
      // address when it reports it.
      EXPECT_EQ(library.reports[0].text, QChar(0xFEFF) + c.address);
    }
  }
  // No selection, nothing happens; the close box cancels and the dialog stays.
  library.reports.clear();
  List()->setCurrentRow(-1);
  OpenButton()->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(library.reports.empty());
  // Closing by the window manager is only a request: the window reports its cancel and stays
  // visible until the library sends a hide or close command.
  Window()->handle->close();
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].event_id, GetParam().cancel);
  EXPECT_TRUE(Window()->IsVisible());
}

// The focused button has to win over any default button. If Return on Cancel went to Open instead,
// the address event would show up before the cancel.
TEST_P(cListWindows, ReturnOnAFocusedButtonClicksIt) {
  OpenWith({QStringLiteral("test*local")});
  const struct {
    const char* button;
    std::vector<int32_t> events;
  } cases[] = {{"cancel", {GetParam().cancel}},
               {"open", {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, GetParam().cancel}},
               {"clear", {KPRT_EVENT_RECENTS_CLEAR}}};
  // One dialog serves all the cases, since cancel and open only send reports and the scripted
  // library answers none of them with a hide.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    QPushButton* button = std::string(c.button) == "cancel" ? CancelButton()
                          : std::string(c.button) == "open" ? OpenButton()
                                                            : ClearButton();
    if (button == nullptr) continue;  // the favourites have no Clear
    button->setFocus();
    // Asks the dialog for its own focus widget, which holds even when the window system has not
    // made the dialog the active window.
    ASSERT_EQ(Window()->handle->focusWidget(), button);
    library.reports.clear();
    QTest::keyClick(button, Qt::Key_Return);
    QCoreApplication::processEvents();
    std::vector<int32_t> events;
    for (const cReported& report : library.reports) events.push_back(report.event_id);
    EXPECT_EQ(events, c.events);
  }
}

TEST_P(cListWindows, ShortLabelsGiveA320By240Layout) {
  OpenWith({QStringLiteral("test*local")});
  const QRect client = plat::ClientRect(Window()->handle);
  // The left and right borders together. With borders of 5 on each side it is 10, and the client
  // is expected to be 330 wide.
  const int32_t frame_width = Frame().width() - client.width();
  // The frame's width counts twice in the window's width, so once in the client's.
  EXPECT_EQ(client.width(), 320 + frame_width);
  const int32_t button_height = IsFavorites() ? static_cast<KP::cUIFavoritesWnd*>(Window())->button_height
                                              : static_cast<KP::cUIRecentsWnd*>(Window())->button_height;
  // The row of buttons can push the window past 240: a button height of 18 gives exactly 240, one
  // of 25 gives 247.
  EXPECT_EQ(client.height(), std::max(240, button_height + 222));
  EXPECT_EQ(List()->geometry().topLeft(), QPoint(2, 2));
  // 320 less 2 on each side. The list keeps to the layout's width and does not grow with the extra
  // frame width in the client.
  EXPECT_EQ(List()->width(), 316);
  EXPECT_TRUE(Window()->handle->grab().save(QString::fromLatin1(GetParam().picture)));
}

TEST_P(cListWindows, HiddenItComesBackToItsPlaceAfterAnOpenNearTheCursor) {
  OpenWith({QStringLiteral("test*local")});
  const int32_t caption = plat::ClientRect(Window()->handle).y() - Frame().y();
  // The window appears with the middle of its caption under the cursor. A frame 330 wide with a
  // caption of 24 would stand at (335, 388).
  EXPECT_EQ(Frame().topLeft(), QPoint(500 - Frame().width() / 2, 400 - caption / 2));

  Window()->SetPosition(120, 200, true);
  const wnd::cDialogWnd* kept = Window();
  ASSERT_TRUE(Command(GetParam().hide));
  EXPECT_EQ(Window(), kept);  // a hide keeps the dialog
  EXPECT_FALSE(Window()->IsVisible());
  // Moved away from the first place, so that a show which wrongly followed the cursor would give
  // another position than (120, 200).
  cursor = QPoint(700, 500);
  ASSERT_TRUE(Command(GetParam().show));
  EXPECT_EQ(Frame().topLeft(), QPoint(120, 200));

  // An open forgets the place: near the cursor, clamped into the work area.
  ASSERT_TRUE(Command(GetParam().hide));
  ASSERT_TRUE(Command(GetParam().open));
  cursor = QPoint(990, 10);
  ASSERT_TRUE(Command(GetParam().show));
  // The work area ends at 1000 on the right and begins at 30 on top. Centred on x = 990 the frame
  // would pass the right edge, and y = 10 lies above the top, so both coordinates are clamped.
  EXPECT_EQ(Frame().topLeft(), QPoint(1000 - Frame().width(), 30));

  // A close destroys it and forgets the place too.
  ASSERT_TRUE(Command(GetParam().hide));
  ASSERT_TRUE(Command(GetParam().close));
  EXPECT_EQ(Window(), nullptr);
  cursor = QPoint(500, 400);
  ASSERT_TRUE(Command(GetParam().show));
  EXPECT_EQ(Frame().topLeft(), QPoint(500 - Frame().width() / 2, 400 - caption / 2));
}

// The window manager frames a dialog only once it is shown: here the frame's margins appear after
// the first show, and the user then moves the dialog. A show while it is open (also after a
// minimise) leaves it where it stands; a show after a hide puts it back at its place, and one after
// an open or a close near the cursor, placed by the frame it has now. The client keeps its size.
TEST_P(cListWindows, AShowKeepsTheClientSizeAndPlacesByTheFrameAsItStands) {
  // Static because the seam is given its address and keeps using it after the call. The order is
  // left, top, right, bottom, so the frame adds 10 to the width and 34 to the height.
  static const QMargins kFrame(5, 29, 5, 5);
  struct cCase {
    const char* name;
    std::vector<int32_t> before_show;  // the commands between the move and the show
    bool minimised;                    // the window manager minimised the open dialog
    QPoint cursor;
    bool placed_at_cursor;  // else where the user moved it
  };
  const cCase cases[] = {
      {"shown again while open", {}, false, QPoint(700, 500), false},
      {"shown again while minimised", {}, true, QPoint(700, 500), false},
      {"hidden", {GetParam().hide}, false, QPoint(700, 500), false},
      {"hidden and opened", {GetParam().hide, GetParam().open}, false, QPoint(500, 400), true},
      {"hidden and opened, the cursor at the corner", {GetParam().hide, GetParam().open}, false, QPoint(990, 10), true},
      {"closed", {GetParam().hide, GetParam().close}, false, QPoint(500, 400), true},
  };
  for (const cCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts unframed, and the margins are switched on only after OpenWith has shown the
    // dialog. The size noted in between is the one that has to survive the second show.
    plat::SetFrameMarginsSeam(nullptr);
    OpenWith({QStringLiteral("test*local")});
    const QSize client = plat::ClientRect(Window()->handle).size();
    plat::SetFrameMarginsSeam(&kFrame);
    Window()->handle->move(300, 300);
    // Read back rather than assumed to be (300, 300), so the comparison below uses the same
    // measure of the frame on both sides.
    const QPoint moved = Frame().topLeft();
    for (int32_t code : c.before_show) ASSERT_TRUE(Command(code));
    // A new dialog is framed only after its show.
    if (Window() == nullptr) plat::SetFrameMarginsSeam(nullptr);
    if (c.minimised) Window()->handle->setWindowState(Qt::WindowMinimized);
    cursor = c.cursor;
    ASSERT_TRUE(Command(GetParam().show));
    EXPECT_EQ(plat::ClientRect(Window()->handle).size(), client);
    EXPECT_FALSE(Window()->handle->isMinimized());
    if (c.placed_at_cursor) {
      const int32_t caption = plat::ClientRect(Window()->handle).y() - Frame().y();
      // Only the right edge and the top need a clamp for the cursors used here. With a frame 330
      // wide and a caption of 29, the cursor (990, 10) gives min(825, 670) = 670 and max(-4, 30) =
      // 30, while (500, 400) gives (335, 386) with no clamp.
      const int32_t x = std::min(c.cursor.x() - Frame().width() / 2, 1000 - Frame().width());
      const int32_t y = std::max(c.cursor.y() - caption / 2, 30);
      EXPECT_EQ(Frame().topLeft(), QPoint(x, y));
    } else {
      EXPECT_EQ(Frame().topLeft(), moved);
    }
    // Hide and close destroy the dialog and forget its place, so that the next case builds a new
    // one.
    ASSERT_TRUE(Command(GetParam().hide));
    ASSERT_TRUE(Command(GetParam().close));
  }
}

TEST_P(cListWindows, TheUpdateMenuCommandEnablesThePastilleItem) {
  const char* argv[] = {"KestrinPlayer", nullptr};
  cApplication application(1, argv);
  KP::cUIPastilleMenu menu;
  kprt_pastille_update_language_record record{};
  // The record holds pointers into these strings, so they have to live in the test's scope until
  // Build has run.
  QString texts[9];
  for (int i = 0; i < 9; ++i) {
    texts[i] = QStringLiteral("item %1").arg(i);
    record.texts[i] = {static_cast<uint32_t>(texts[i].size() * 2), texts[i].utf16()};
  }
  menu.Build(record);
  ASSERT_FALSE(menu.IsItemEnabled(GetParam().pastille_item));
  // The item starts disabled, so the first 1 has to enable it, the 0 has to disable it, and the
  // last 1 shows that this can be undone.
  for (int32_t active : {1, 0, 1}) {
    library.active = active;
    ASSERT_TRUE(Command(GetParam().menu));
    EXPECT_EQ(menu.IsItemEnabled(GetParam().pastille_item), active == 1) << active;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, cListWindows, testing::Values(kFavorites, kRecents),
                         [](const testing::TestParamInfo<cListKind>& info) { return std::string(info.param.name); });

// The rows agree with a button 20 wider than its label but at least 80, and 10 higher than its
// label. A label of 200 by 15 gives a button of 220 by 25, one of 30 by 8 gives 80 by 18.
TEST(ListLayout, ButtonsFollowTheirLabels) {
  const struct {
    bool recents;
    QSize label;  // every label the same
    int32_t button_width, width, height;
  } cases[] = {
      {false, {30, 8}, 80, 320, 240},
      {true, {30, 8}, 80, 320, 240},
      {false, {30, 15}, 80, 320, 247},  // the buttons' row sets the height
      {true, {30, 15}, 80, 320, 247},
      {false, {200, 15}, 220, 490, 247},
      {true, {200, 15}, 220, 640, 247},  // three wide buttons reach the most
      {false, {30, 40}, 80, 320, 272},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.width());
    const KP::cListLayout layout = c.recents ? KP::LayOutRecents(c.label, c.label, c.label)
                                             : KP::LayOutFavorites(c.label, c.label);
    EXPECT_EQ(layout.button_width, c.button_width);
    // Three buttons of 220 already come to 660, so the recents window stops at 640, while two of
    // them need 490.
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
    // In each of these rows the list comes out 200 high, as in 240 - 18 - 22 and 272 - 50 - 22:
    // taller buttons make the window grow and do not shrink the list.
    EXPECT_EQ(layout.list, QRect(2, 2, c.width - 4, c.height - layout.button_height - 22));
  }
  const KP::cListLayout favorites = KP::LayOutFavorites({30, 8}, {40, 8});
  // Both labels fall under the least width of 80. Two buttons and a gap of 20 make 180, and
  // centring that in 320 leaves 70 on each side.
  EXPECT_EQ(favorites.open, QRect(70, 212, 80, 18));
  EXPECT_EQ(favorites.cancel, QRect(170, 212, 80, 18));
  EXPECT_TRUE(favorites.clear.isNull());
  // Clear at the left edge, Open and Cancel at the right.
  const KP::cListLayout recents = KP::LayOutRecents({30, 8}, {40, 8}, {35, 8});
  // Clear begins 10 from the left and Cancel ends at 310, 10 from the right. Open stands 20 before
  // Cancel, at 230 - 20 - 80 = 130.
  EXPECT_EQ(recents.clear, QRect(10, 212, 80, 18));
  EXPECT_EQ(recents.open, QRect(130, 212, 80, 18));
  EXPECT_EQ(recents.cancel, QRect(230, 212, 80, 18));
}

TEST(RecentsWindow, ClearIsReportedAndTheListWaitsForTheLibrary) {
  library = cFakeListLibrary();
  FillTable();
  // This test runs without the fixture, so it sets the cursor seam itself and has to undo it at
  // the end.
  plat::SetCursorSeam(&Cursor);
  {
    // The inner block ends the controller's life before the table is emptied, the same order as in
    // the fixture's TearDown.
    cController controller;
    library.addresses = {QStringLiteral("test*local"), QStringLiteral("net*b")};
    for (int32_t code : {KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE, KPRT_COMMAND_RECENTS_OPEN,
                         KPRT_COMMAND_RECENTS_UPDATE_LIST, KPRT_COMMAND_RECENTS_SHOW}) {
      ASSERT_TRUE(controller.Registry().DispatchCommand(code));
    }
    auto* recents = static_cast<KP::cUIRecents*>(controller.Registry().Find(KPRT_COMMAND_RECENTS_SHOW, false));
    ASSERT_NE(recents->window, nullptr);
    EXPECT_EQ(recents->window->handle->windowTitle(), QStringLiteral("Recently Visited"));
    static_cast<QPushButton*>(recents->window->clear.handle)->click();
    ASSERT_EQ(library.reports.size(), 1u);
    EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_RECENTS_CLEAR);
    // Clear only sends the report: both items stay until the library answers with a new list.
    EXPECT_EQ(recents->window->list.GetCount(), 2);
    // The library's empty list and menu state follow.
    library.addresses.clear();
    ASSERT_TRUE(controller.Registry().DispatchCommand(KPRT_COMMAND_RECENTS_UPDATE_LIST));
    EXPECT_EQ(recents->window->list.GetCount(), 0);
    EXPECT_FALSE(recents->window->clear.handle->isEnabled());
  }
  kprt_table = cKprtTable();
  plat::SetCursorSeam(nullptr);
}

TEST(FavoritesWindow, TheTitleIsSpelledRight) {
  library = cFakeListLibrary();
  FillTable();
  {
    // No list command is sent here, so the window also has to come up without ever having received
    // a list.
    cController controller;
    for (int32_t code : {KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, KPRT_COMMAND_FAVORITES_OPEN,
                         KPRT_COMMAND_FAVORITES_SHOW}) {
      ASSERT_TRUE(controller.Registry().DispatchCommand(code));
    }
    auto* favorites =
        static_cast<KP::cUIFavorites*>(controller.Registry().Find(KPRT_COMMAND_FAVORITES_SHOW, false));
    // PopLanguage delivers no texts, so this is the window's own title and not one from the
    // library.
    EXPECT_EQ(favorites->window->handle->windowTitle(), QStringLiteral("Favorites"));
    EXPECT_EQ(static_cast<QPushButton*>(favorites->window->open.handle)->text(), QStringLiteral("Open"));
  }
  kprt_table = cKprtTable();
}

}  // namespace

namespace {

// Codes are only looked up and never dispatched, so this test needs no scripted library and no
// filled table.
TEST(ListAndEntryRegistry, EveryCodeOfTheirKindsReachesTheWindowObject) {
  cController controller;
  KP::cUIRegistry& registry = controller.Registry();
  const struct {
    // Both ends belong to the range. The loop counts up by one, so the codes between them have to
    // be consecutive.
    int32_t first, last;
    int kind;
  } ranges[] = {
      {KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, KPRT_COMMAND_FAVORITES_HIDE, KP::kUIKindFavorites},
      {KPRT_EVENT_FAVORITES_CANCEL, KPRT_EVENT_FAVORITES_CANCEL, KP::kUIKindFavorites},
      {KPRT_COMMAND_RECENTS_OPEN, KPRT_COMMAND_RECENTS_HIDE, KP::kUIKindRecents},
      {KPRT_EVENT_RECENTS_CANCEL, KPRT_EVENT_RECENTS_CLEAR, KP::kUIKindRecents},
      {KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, KPRT_COMMAND_ENTRY_HIDE, KP::kUIKindEntry},
      {KPRT_EVENT_ENTRY_SUBMIT, KPRT_EVENT_ENTRY_CANCEL, KP::kUIKindEntry},
  };
  for (const auto& range : ranges) {
    for (int32_t code = range.first; code <= range.last; ++code) {
      KP::cUIObject* object = registry.Find(code, true);
      ASSERT_NE(object, nullptr) << code;
      EXPECT_EQ(object->Kind(), range.kind) << code;
      const bool real = range.kind == KP::kUIKindFavorites ? dynamic_cast<KP::cUIFavorites*>(object) != nullptr
                        : range.kind == KP::kUIKindRecents ? dynamic_cast<KP::cUIRecents*>(object) != nullptr
                                                           : dynamic_cast<KP::cUIEntry*>(object) != nullptr;
      EXPECT_TRUE(real) << code;
    }
  }
  // Six ranges but three kinds: the many lookups have to share one object for each kind, and
  // nothing else may have been created.
  EXPECT_EQ(registry.Objects().size(), 3u);
}

}  // namespace
