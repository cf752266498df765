// The error window over a scripted library behind the binding table: its layout, its place above
// the cursor and after a hide, what it keeps while shown, its close report and its link.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/error-window.h"
#include "uiobject.h"
#include "window_test_fixture.h"

namespace {

// What the scripted library hands out and what it was told.
struct cFakeLibrary {
  QString texts[4];  // title, information, link, close label of the language command
  QString information;
  QString link;
  // Pops and reports in the order they came, as "pop" or "report" with the command's or event's
  // number.
  std::vector<std::string> calls;
  int pools_made = 0;
  int pools_freed = 0;
  // 0 matches none of the commands the tests send, so nothing fails unless a test asks for it.
  int32_t fail_command = 0;
  int32_t fail_code = 0;
};
cFakeLibrary library;

using window_test::Argument;

// The pool is handed out before the failure is decided, so a failing pop leaves one to be freed as
// well; the last test relies on that. Pool numbers start at 101. Commands without a pool pass
// null, and the code is written only on failure.
bool Popped(int32_t command, kprt_result_code* code, kprt_argument_pool* pool) {
  library.calls.push_back("pop " + std::to_string(command));
  if (pool != nullptr) *pool = static_cast<kprt_argument_pool>(100 + ++library.pools_made);
  if (command == library.fail_command) {
    *code = library.fail_code;
    return false;
  }
  return true;
}

void FillTable() {
  window_test::FillCycleTable(&library.pools_freed, nullptr);
  kprt_table.kprt_ui_error_event_close_report = [](kprt_controller_handle, const kprt_event_record* record,
                                                   kprt_result_code*) -> int32_t {
    library.calls.push_back("report " + std::to_string(record->event_id));
    return 1;
  };
  kprt_table.kprt_ui_error_command_update_language_pop =
      [](kprt_controller_handle, kprt_error_update_language_record* record, kprt_result_code* code,
         kprt_argument_pool* pool) -> int32_t {
    // The command's number is read from the record, so the caller must have filled it in before
    // the pop. On failure the texts are left untouched.
    if (!Popped(record->command_id, code, pool)) return 0;
    for (int i = 0; i < 4; ++i) record->texts[i] = Argument(&library.texts[i]);
    return 1;
  };
  kprt_table.kprt_ui_error_command_raise_error_pop =
      [](kprt_controller_handle, kprt_error_raise_error_record* record, kprt_result_code* code,
         kprt_argument_pool* pool) -> int32_t {
    if (!Popped(record->command_id, code, pool)) return 0;
    record->information = Argument(&library.information);
    record->link = Argument(&library.link);
    return 1;
  };
  kprt_table.kprt_ui_error_command_show_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                 kprt_result_code* code) -> int32_t {
    return Popped(record->command_id, code, nullptr) ? 1 : 0;
  };
  kprt_table.kprt_ui_error_command_hide_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                 kprt_result_code* code) -> int32_t {
    return Popped(record->command_id, code, nullptr) ? 1 : 0;
  };
}

// Two screens side by side, meeting at x = 1000. The first keeps 30 pixels free at the top and at
// the bottom (30 + 740 = 770 of 800); the second is smaller and free to its edges, so a wrong
// choice of screen shows in the clamped place.
std::vector<cScreenDescription> Screens() {
  cScreenDescription first;
  first.monitor = cRect{0, 0, 1000, 800};
  first.work = cRect{0, 30, 1000, 740};
  first.primary = true;
  cScreenDescription second;
  second.monitor = cRect{1000, 0, 800, 600};
  second.work = second.monitor;
  return {first, second};
}

using window_test::Cursor;
using window_test::cursor;
std::vector<QUrl> opened;
// Takes the place of the system's opener: it notes the address and answers that opening worked, so
// no browser starts during the tests.
bool RecordOpen(const QUrl& url) {
  opened.push_back(url);
  return true;
}

class cErrorWindow : public testing::Test {
 protected:
  // Script, table, opener and screens are in place before the controller is made. Texts 1 and 2 of
  // the language command stay empty.
  void SetUp() override {
    library = cFakeLibrary();
    library.texts[0] = QStringLiteral("ERROR");
    library.texts[3] = QStringLiteral("Close");
    library.information = QStringLiteral("The site cannot be found.");
    library.link = QStringLiteral("https://example.org/kestrin/questions");
    FillTable();
    cursor = QPoint(500, 400);
    opened.clear();
    plat::SetUrlOpener(&RecordOpen);
    window_test::UseScriptedScreens(&Screens);
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    // Destroyed while the table and the screens still stand, since its windows may need them on
    // the way down.
    controller.reset();
    kprt_table = cKprtTable();
    window_test::StopScriptedScreens();
    plat::SetUrlOpener(nullptr);
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  KP::cUIError* Error() {
    return static_cast<KP::cUIError*>(controller->Registry().Find(KPRT_COMMAND_ERROR_SHOW, false));
  }
  // Language, error and show, as the library sends them.
  void Open() {
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_UPDATE_LANGUAGE));
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_RAISE_ERROR));
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_SHOW));
    ASSERT_NE(Error()->window, nullptr);
  }
  QRect Frame() const { return plat::FrameRect(Window()->handle); }
  KP::cUIErrorWnd* Window() const {
    // Repeats the lookup because Error() is not const and cannot be called from here. The result
    // is null after a hide, so Frame and Shown need a dialog that is up.
    return static_cast<KP::cUIError*>(controller->Registry().Find(KPRT_COMMAND_ERROR_SHOW, false))->window.get();
  }
  // Reads the label itself and not the stored error, so it tells what the user sees at the moment.
  QString Shown() const { return static_cast<QLabel*>(Window()->information.handle)->text(); }

  std::unique_ptr<cController> controller;
};

// The text starts at (30, 10), and the button lies 35 below the text's height, or 35 plus the
// link's height and 5. In the first case that is 15 + 20 + 35 = 70, and 70 + 25 + 10 gives the
// height of 105. The button is its label plus 10 high, but at least 100 by 25, so a label of 210
// by 17 gives 210 by 27 and a width of 210 + 60 = 270.
TEST(ErrorLayout, WidthButtonAndHeightFollowTheMeasures) {
  const struct {
    QSize information, link, label;
    int32_t frame_width;
    int32_t client_width, client_height;
    QRect button;
  } cases[] = {
      // A short message: 240 wide; the button 100 wide under the link.
      {{120, 15}, {150, 15}, {40, 15}, 6, 240, 15 + 10 + 20 + 25 + 35, {(240 + 6 - 100 - 60) / 2 + 30, 70, 100, 25}},
      // No link: the button moves up by the link's height and 5.
      {{120, 15}, {}, {40, 15}, 6, 240, 15 + 10 + 25 + 35, {(240 + 6 - 100 - 60) / 2 + 30, 50, 100, 25}},
      // A wrapped message and a long link: at most 320.
      {{258, 45}, {400, 15}, {40, 15}, 0, 320, 45 + 10 + 20 + 25 + 35, {110, 100, 100, 25}},
      // A wide label widens the window and the button.
      {{120, 15}, {}, {210, 17}, 0, 270, 15 + 10 + 27 + 35, {30, 50, 210, 27}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client_width);
    const KP::cErrorLayout layout = KP::LayOutError(c.information, c.link, c.label, c.frame_width);
    EXPECT_EQ(layout.client_width, c.client_width);
    EXPECT_EQ(layout.client_height, c.client_height);
    EXPECT_EQ(layout.button, c.button);
    EXPECT_EQ(layout.information, QRect(QPoint(30, 10), c.information));
    // The cases without a link pass a default QSize, which counts as empty.
    EXPECT_EQ(layout.link_shown, !c.link.isEmpty());
    // Ten pixels stay under the button.
    EXPECT_EQ(layout.button.bottom() + 1 + 10, layout.client_height);
  }
}

TEST_F(cErrorWindow, OpensAboveTheCursorClampedIntoTheWorkArea) {
  const struct {
    QPoint cursor;
    bool clamp_left, clamp_top;
  } cases[] = {{{500, 400}, false, false}, {{5, 40}, true, true}, {{1790, 590}, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor.x());
    cursor = c.cursor;
    Open();
    const QRect frame = Frame();
    EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("ERROR"));
    int32_t x = c.cursor.x() - frame.width() / 2;
    // Three quarters of the frame lie above the cursor: a frame 120 high at y = 400 starts at 310.
    // The cast drops the fraction.
    int32_t y = c.cursor.y() - static_cast<int32_t>(0.75 * frame.height());
    const cRect work = c.cursor.x() < 1000 ? cRect{0, 30, 1000, 740} : cRect{1000, 0, 800, 600};
    if (c.clamp_left) x = work.x;
    if (c.clamp_top) y = work.y;
    // The right and bottom limits are applied to all three cases but matter for the last: the
    // second screen ends at x = 1800 and y = 600, so a dialog at (1790, 590) is pushed back
    // inside.
    x = std::min(x, work.x + work.width - frame.width());
    y = std::min(y, work.y + work.height - frame.height());
    EXPECT_EQ(frame.topLeft(), QPoint(x, y));
    EXPECT_TRUE(Window()->IsVisible());
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
    EXPECT_EQ(Error()->window, nullptr);
    // Forget the place for the next case.
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_RAISE_ERROR));
  }
}

TEST_F(cErrorWindow, AHideKeepsThePlaceUntilAnErrorIsRaised) {
  Open();
  Window()->SetPosition(123, 234, true);
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  // The cursor moves well away, so a dialog that wrongly opened by the cursor could not land on
  // the old place.
  cursor = QPoint(700, 600);
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_SHOW));
  EXPECT_EQ(Frame().topLeft(), QPoint(123, 234));

  // A raise error forgets it: the next dialog opens above the cursor.
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_RAISE_ERROR));
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_SHOW));
  // At x = 700 the dialog fits on the first screen without clamping, so its middle lies exactly at
  // the cursor.
  EXPECT_EQ(Frame().x(), 700 - Frame().width() / 2);

  // A place on no screen any more falls back to the cursor too.
  Window()->SetPosition(5000, 5000, true);
  // The hide keeps 5000, 5000, which lies beyond both screens; they end at x = 1800 and y = 800.
  // The show has to notice that and drop the place.
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_SHOW));
  EXPECT_EQ(Frame().x(), 700 - Frame().width() / 2);
}

TEST_F(cErrorWindow, ARaiseWhileShownChangesNothingUntilTheNextDialog) {
  Open();
  const QRect before = Frame();
  EXPECT_EQ(Shown(), QStringLiteral("The site cannot be found."));
  library.information = QStringLiteral("Too many sites are open.");
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_RAISE_ERROR));
  EXPECT_EQ(Shown(), QStringLiteral("The site cannot be found."));
  EXPECT_EQ(Frame(), before);
  // No raise comes between this hide and the show, so the new text can only be the one kept from
  // the raise above.
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_SHOW));
  EXPECT_EQ(Shown(), QStringLiteral("Too many sites are open."));
}

TEST_F(cErrorWindow, ALongMessageWrapsAndNoLinkHidesTheLinkLine) {
  // Three sentences in one line are far wider than the wrap width, so the text must take more than
  // two lines.
  library.information = QString(QStringLiteral("The font pack of the player is damaged and cannot be read. ")).repeated(3);
  library.link.clear();
  Open();
  const QRect text = Window()->information.handle->geometry();
  EXPECT_LE(text.width(), KP::kErrorWrapWidth);
  EXPECT_GT(text.height(), 2 * Window()->information.handle->fontMetrics().height());
  EXPECT_LE(plat::ClientRect(Window()->handle).width(), 320);
  EXPECT_FALSE(Window()->link.IsVisible());
  // Without a link nothing is added for its line: the button sits 35 below the text's height, as
  // in the second layout case.
  EXPECT_EQ(Window()->button.handle->geometry().y(), text.height() + 35);
}

TEST_F(cErrorWindow, CloseReportsAndTheDialogStaysUntilTheLibraryHidesIt) {
  Open();
  // Drops the pops made by Open, so that the log holds only the reports.
  library.calls.clear();
  // The button and the window's close must send the same event, and neither may take the dialog
  // away.
  static_cast<QPushButton*>(Window()->button.handle)->click();
  Window()->handle->close();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"report 1101025", "report 1101025"}));
  ASSERT_NE(Error()->window, nullptr);
  EXPECT_TRUE(Window()->IsVisible());
  ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  EXPECT_EQ(Error()->window, nullptr);
}

TEST_F(cErrorWindow, TheLinkOpensOnlyACheckedWebAddress) {
  const struct {
    const char* link;
    bool opens;
  } cases[] = {{"https://example.org/kestrin/questions", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    opened.clear();
    library.link = QString::fromLatin1(c.link);
    Open();
    // Calls the command handler with the link's id directly, so the test does not depend on where
    // the link is drawn.
    Window()->OnCommand(KP::kErrorLinkId, 0, 0);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    // The dialog has to go before the next case, because a raise while it is up would not change
    // its link.
    ASSERT_TRUE(Command(KPRT_COMMAND_ERROR_HIDE));
  }
}

TEST_F(cErrorWindow, AFailingExportStopsWithItsCodeAndFreesThePool) {
  // Only the raise fails. Its pool was handed out before the failure, so one must be made and one
  // freed, while the scripted code ends up as the controller's status.
  library.fail_command = KPRT_COMMAND_ERROR_RAISE_ERROR;
  library.fail_code = 301234;
  EXPECT_FALSE(Command(KPRT_COMMAND_ERROR_RAISE_ERROR));
  EXPECT_EQ(controller->Status(), 301234);
  EXPECT_EQ(library.pools_made, 1);
  EXPECT_EQ(library.pools_freed, 1);
  // Puts the status back, so that the controller is not taken down with the scripted failure in
  // it.
  controller->SetStatus(KPRT_RESULT_SUCCESS);
}

}  // namespace
