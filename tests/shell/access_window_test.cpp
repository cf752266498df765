// The access window over a scripted library behind the binding table: its layouts, its place near
// the cursor and after a hide, and what typing, OK, Enter, Cancel and the library's resets report.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "screens.h"
#include "ui/access-window.h"
#include "uiobject.h"
#include "window_test_fixture.h"
#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace {

// A text event carries its size in bytes, two for each UTF-16 unit with the leading mark counted:
// "ab" is 3 units and 6 bytes. A cancel has no text and is kept with size 0.
struct cReported {
  int32_t event_id;
  uint32_t size;
  QString text;  // unit for unit, the mark included
};

// The state behind this table's functions, global because they capture nothing. Tests set the
// texts before a command and read the reports in the order they came.
struct cFakeAccessLibrary {
  QString texts[6];
  QString command_text;  // the text of the error and address commands
  std::vector<cReported> reports;
  int pools_made = 0;
  int pools_freed = 0;
};
cFakeAccessLibrary library;

using window_test::Argument;

// Serves both OK and typing, as both send a text record. The QString copies the units, so a report
// can be read after the caller's buffer is gone; the size is halved because it counts bytes.
int32_t Report(kprt_controller_handle, const kprt_event_text_record* record, kprt_result_code*) {
  library.reports.push_back({record->event_id, record->text.size,
                             QString(static_cast<const QChar*>(record->text.pointer), record->text.size / 2)});
  return 1;
}

int32_t PopText(kprt_controller_handle, kprt_command_text_record* record, kprt_result_code*, kprt_argument_pool* pool) {
  *pool = static_cast<kprt_argument_pool>(++library.pools_made);
  record->text = Argument(&library.command_text);
  return 1;
}

// No queue is passed: the commands in these tests are dispatched directly by their codes.
void FillTable() {
  window_test::FillCycleTable(&library.pools_freed, nullptr);
  kprt_table.kprt_ui_access_event_ok_report = &Report;
  kprt_table.kprt_ui_access_event_input_text_report = &Report;
  kprt_table.kprt_ui_access_event_cancel_report = [](kprt_controller_handle, const kprt_event_record* record,
                                                     kprt_result_code*) -> int32_t {
    library.reports.push_back({record->event_id, 0, QString()});
    return 1;
  };
  kprt_table.kprt_ui_access_command_update_language_pop =
      [](kprt_controller_handle, kprt_access_update_language_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = static_cast<kprt_argument_pool>(++library.pools_made);
    for (int i = 0; i < 6; ++i) record->texts[i] = Argument(&library.texts[i]);
    return 1;
  };
  kprt_table.kprt_ui_access_command_raise_error_pop = &PopText;
  kprt_table.kprt_ui_access_command_reset_error_pop = &PopText;
  kprt_table.kprt_ui_access_command_reset_address_pop = &PopText;
  kprt_table.kprt_ui_access_command_suggest_pop = &PopText;
  kprt_table.kprt_ui_access_command_show_pop = [](kprt_controller_handle, kprt_command_record*,
                                                  kprt_result_code*) -> int32_t { return 1; };
  kprt_table.kprt_ui_access_command_hide_pop = [](kprt_controller_handle, kprt_command_record*,
                                                  kprt_result_code*) -> int32_t { return 1; };
}


using window_test::Cursor;
using window_test::cursor;

// Runs a real controller against the scripted table, with a scripted cursor and one scripted
// screen, so that the dialog's expected place can be computed exactly.
class cAccessWindow : public testing::Test {
 protected:
  void SetUp() override {
    library = cFakeAccessLibrary();
    library.texts[0] = QStringLiteral("Open a Kestrin site");
    library.texts[1] = QStringLiteral("Enter a Kestrin address:");
    library.texts[2] = QStringLiteral("Network-Name*Site-Name");
    library.texts[4] = QStringLiteral("OK");
    library.texts[5] = QStringLiteral("Cancel");
    FillTable();
    cursor = QPoint(500, 400);
    window_test::UseScriptedScreens(&window_test::OneScreen);
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    // Only one test sets the margins, but clearing them here also covers the case where it stops
    // early at a failed ASSERT.
    plat::SetFrameMarginsSeam(nullptr);
    controller.reset();
    kprt_table = cKprtTable();
    window_test::StopScriptedScreens();
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  bool CommandWith(int32_t code, const QString& text) {
    library.command_text = text;
    return Command(code);
  }
  KP::cUIAccess* Access() {
    return static_cast<KP::cUIAccess*>(controller->Registry().Find(KPRT_COMMAND_ACCESS_SHOW, false));
  }
  KP::cUIAccessWnd* Window() { return Access()->window.get(); }
  QLineEdit* Edit() { return static_cast<QLineEdit*>(Window()->edit.handle); }
  // Sends the language update before the show, as the dialog takes its caption and button texts
  // from it. A failed ASSERT ends only this helper, not the calling test.
  void Open() {
    ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE));
    ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_SHOW));
    ASSERT_NE(Access()->window, nullptr);
  }
  QRect Frame() { return plat::FrameRect(Window()->handle); }

  std::unique_ptr<cController> controller;
};

// The widest need wins, held between 320 and 640. The placeholder needs 22 more than its own
// width, 350 giving 372, and the two buttons need both widths and 40 more, 2 * 220 + 40 = 480. In
// the last case both needs, 2022 and 840, are past the limit, so the width is 640.
TEST(AccessLayout, TheWidthStaysBetween320And640) {
  const struct {
    QSize information;
    int32_t placeholder, button, width;
  } cases[] = {
      {{150, 15}, 140, 100, 320},  // everything small
      {{700, 15}, 140, 100, 640},  // a long information text
      {{150, 15}, 350, 100, 372},  // the placeholder with the borders and margins
      {{150, 15}, 140, 220, 480},  // two wide buttons
      {{150, 15}, 2000, 400, 640},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KP::AccessLayoutWidth(c.information, c.placeholder, c.button, 1), c.width) << c.placeholder;
  }
}

// Worked from the top: the information is 15 tall, the edit starts at 29 and, 10 taller than its
// text, ends at 55, and the buttons follow 20 below at 75. Two buttons of 100 with 20 between them
// take 220, so in a width of 400 they start at 90 and 210.
TEST(AccessLayout, TheErrorLineSitsBetweenTheEditAndTheButtons) {
  const QSize information(150, 15);
  const QSize button(100, 25);
  const KP::cAccessLayout plain = KP::LayOutAccess(400, information, 16, 0, button);
  EXPECT_EQ(plain.edit, QRect(10, 29, 380, 26));
  EXPECT_FALSE(plain.error_shown);
  EXPECT_EQ(plain.ok, QRect(90, 75, 100, 25));
  EXPECT_EQ(plain.cancel, QRect(210, 75, 100, 25));
  EXPECT_EQ(plain.client_height, 15 + 26 + 25 + 44);  // 10 under the buttons

  const KP::cAccessLayout full = KP::LayOutAccess(400, information, 16, 30, button);
  EXPECT_EQ(full.error, QRect(10, 75, 360, 30));
  EXPECT_EQ(full.ok.y(), 125);
  EXPECT_EQ(full.client_height, plain.client_height + 50);

  // This second function leaves wider gaps, 5 more above the line and 5 more below, so the buttons
  // are at 80 + 30 + 25 = 135 and the client is 170 tall, 10 more than in the layout before.
  const KP::cAccessLayout raised = KP::LayOutAccessError(400, information, 16, 30, button);
  EXPECT_EQ(raised.error, QRect(20, 80, 360, 30));
  EXPECT_EQ(raised.ok, QRect(90, 135, 100, 25));
  EXPECT_EQ(raised.client_height, 15 + 26 + 30 + 25 + 74);
}

TEST_F(cAccessWindow, TheDialogShowsTheLibraryTexts) {
  Open();
  EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("Open a Kestrin site"));
  EXPECT_EQ(Edit()->placeholderText(), QStringLiteral("Network-Name*Site-Name"));
  EXPECT_EQ(static_cast<QPushButton*>(Window()->ok.handle)->text(), QStringLiteral("OK"));
  EXPECT_FALSE(Window()->error.IsVisible());
  const int32_t width = plat::ClientRect(Window()->handle).width();
  EXPECT_GE(width, 320);
  EXPECT_LE(width, 640);
}

TEST_F(cAccessWindow, TypingOkEnterAndCancelReportTheirEvents) {
  Open();
  // Each key stroke reports the whole text so far, not just the new character: 2 bytes of mark and
  // 2 for "a" make 4, and "ab" makes 6.
  QTest::keyClicks(Edit(), QStringLiteral("ab"));
  ASSERT_EQ(library.reports.size(), 2u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_ACCESS_INPUT_TEXT);
  EXPECT_EQ(library.reports[0].size, 4u);
  EXPECT_EQ(library.reports[1].size, 6u);
  EXPECT_EQ(library.reports[1].text, QStringLiteral("\uFEFFab"));

  // Enter with text confirms (through the dialog, posted); in an empty edit it reports nothing.
  library.reports.clear();
  QTest::keyClick(Edit(), Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_ACCESS_OK);
  EXPECT_EQ(library.reports[0].text, QStringLiteral("\uFEFFab"));

  // A reset address changes the edit without an input-text event.
  library.reports.clear();
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RESET_ADDRESS, QString()));
  EXPECT_TRUE(Edit()->text().isEmpty());
  EXPECT_TRUE(library.reports.empty());
  QTest::keyClick(Edit(), Qt::Key_Return);
  // Runs the events here too, or the check would pass merely because a posted report had not
  // arrived yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(library.reports.empty());

  // OK on the empty edit sends the mark alone; Cancel and the close box cancel, the dialog stays.
  static_cast<QPushButton*>(Window()->ok.handle)->click();
  static_cast<QPushButton*>(Window()->cancel.handle)->click();
  Window()->handle->close();
  ASSERT_EQ(library.reports.size(), 3u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_ACCESS_OK);
  EXPECT_EQ(library.reports[0].size, 2u);
  EXPECT_EQ(library.reports[1].event_id, KPRT_EVENT_ACCESS_CANCEL);
  EXPECT_EQ(library.reports[2].event_id, KPRT_EVENT_ACCESS_CANCEL);
  EXPECT_TRUE(Window()->IsVisible());
}

// Return must go to the control that has the focus. With a button focused it clicks that button
// and must not confirm as well; in the edit it confirms.
TEST_F(cAccessWindow, ReturnOnAFocusedButtonClicksItAndInTheEditConfirms) {
  Open();
  QTest::keyClicks(Edit(), QStringLiteral("ab"));
  const struct {
    int tabs;  // from the edit: OK, then Cancel
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int32_t event;
  } cases[] = {{2, Qt::Key_Return, Qt::NoModifier, KPRT_EVENT_ACCESS_CANCEL},
               {2, Qt::Key_Enter, Qt::KeypadModifier, KPRT_EVENT_ACCESS_CANCEL},
               {1, Qt::Key_Return, Qt::NoModifier, KPRT_EVENT_ACCESS_OK},
               {0, Qt::Key_Return, Qt::NoModifier, KPRT_EVENT_ACCESS_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tabs << " tabs, key " << c.key);
    // Starts each case from the edit, so that the number of tabs leads to the same control
    // whatever the case before left focused.
    Edit()->setFocus();
    for (int i = 0; i < c.tabs; ++i) QTest::keyClick(Window()->handle->focusWidget(), Qt::Key_Tab);
    QWidget* focused = Window()->handle->focusWidget();
    ASSERT_EQ(focused, c.tabs == 2 ? Window()->cancel.handle
                                   : (c.tabs == 1 ? Window()->ok.handle : Window()->edit.handle));
    library.reports.clear();
    QTest::keyClick(focused, c.key, c.modifiers);
    QCoreApplication::processEvents();
    // Exactly one report: a second would mean that the key had both clicked the button and
    // confirmed the dialog.
    ASSERT_EQ(library.reports.size(), 1u);
    EXPECT_EQ(library.reports[0].event_id, c.event);
  }
}

// The cursor is to be at the middle of the caption, unless that would take the dialog out of the
// usable area, whose left is 0, top 30 and right 1000. At cursor (10, 31) a frame of at least 320
// would start at -150 or less, so x becomes 0; at 995 its right half would pass 1000, so x becomes
// 1000 less the width.
TEST_F(cAccessWindow, PlacedWithItsCaptionOnTheCursorAndBackAfterAHide) {
  const struct {
    QPoint cursor;
    bool clamp_left, clamp_top, clamp_right;
  } cases[] = {{{500, 400}, false, false, false}, {{10, 31}, true, true, false}, {{995, 500}, false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor.x());
    cursor = c.cursor;
    Open();
    const QRect frame = Frame();
    const int32_t caption = plat::ClientRect(Window()->handle).y() - frame.y();
    int32_t x = c.cursor.x() - frame.width() / 2;
    int32_t y = c.cursor.y() - caption / 2;
    if (c.clamp_left) x = 0;
    if (c.clamp_top) y = 30;
    if (c.clamp_right) x = 1000 - frame.width();
    EXPECT_EQ(frame.topLeft(), QPoint(x, y));
    ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_HIDE));
    // Without this the next round would come back at the kept place and not follow its cursor.
    ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RESET_ADDRESS, QString()));  // forget the place
  }

  // Hidden and shown again without a reset: the same place and the same address.
  Open();
  Window()->SetPosition(200, 300, true);
  QTest::keyClicks(Edit(), QStringLiteral("test*local"));
  ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_HIDE));
  EXPECT_EQ(Access()->window, nullptr);
  EXPECT_EQ(Access()->input, QStringLiteral("test*local"));
  // The cursor moves away, so a dialog found at (200, 300) can only have come from the kept place.
  cursor = QPoint(700, 500);
  ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_SHOW));
  EXPECT_EQ(Frame().topLeft(), QPoint(200, 300));
  EXPECT_EQ(Edit()->text(), QStringLiteral("test*local"));
}

TEST_F(cAccessWindow, ARaisedErrorShowsUnderTheEditInRed) {
  Open();
  const QRect before = Frame();
  // An empty error changes nothing on the screen.
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RAISE_ERROR, QString()));
  EXPECT_EQ(Frame(), before);
  EXPECT_FALSE(Window()->error.IsVisible());

  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RAISE_ERROR, QStringLiteral("This address is not valid.")));
  auto* error = static_cast<QLabel*>(Window()->error.handle);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("This address is not valid."));
  EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(Frame().width(), before.width());
  EXPECT_GT(Frame().height(), before.height());
  EXPECT_GT(error->geometry().y(), Window()->edit.handle->geometry().bottom());
  EXPECT_GT(Window()->ok.handle->geometry().y(), error->geometry().bottom());

  // A suggestion changes nothing; a reset error lays the dialog out without the line.
  const QRect raised = Frame();
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_SUGGEST, QStringLiteral("test*local")));
  EXPECT_EQ(Frame(), raised);
  EXPECT_TRUE(Edit()->text().isEmpty());
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RESET_ERROR, QString()));
  EXPECT_FALSE(Window()->error.IsVisible());
  EXPECT_EQ(Frame().height(), before.height());
  EXPECT_EQ(library.pools_made, library.pools_freed);
}

// Each layout fixes the dialog's inside size, its least and largest size alike: the first, the one
// with the error line, and the one without it again.
TEST_F(cAccessWindow, EachLayoutFixesTheInsideSize) {
  // With both limits equal to the current size, the user cannot resize the window. Each new layout
  // has to move the limits too, or the old ones would stop the dialog from growing or shrinking.
  const auto fixed_at = [this] {
    const QWidget* window = Window()->handle;
    return window->minimumSize() == window->size() && window->maximumSize() == window->size();
  };
  Open();
  const QSize first = Window()->handle->size();
  EXPECT_TRUE(fixed_at()) << "after the first layout";
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RAISE_ERROR, QStringLiteral("This address is not valid.")));
  EXPECT_GT(Window()->handle->height(), first.height());
  EXPECT_TRUE(fixed_at()) << "with the error line";
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RESET_ERROR, QString()));
  EXPECT_EQ(Window()->handle->size(), first);
  EXPECT_TRUE(fixed_at()) << "without the error line again";
}

// The window manager minimised the dialog. The show that the user chose from the pastille's menu
// brings it back with the keyboard, each time, where it stood and as large as it was: the window
// manager framed it after its first show, and the user moved it. An address handed over by another
// program brings it back without the keyboard.
TEST_F(cAccessWindow, AMinimisedDialogComesBackFromTheMenuWithTheKeyboardAndFromALinkWithout) {
  wnd::cZOrderManager& layers = wnd::cZOrderManager::Instance();
  Open();
  // Static because the seam is given its address, which stays set when the test body ends, until
  // TearDown clears it. It is set after Open, so the frame appears around a dialog already shown.
  static const QMargins kFrame(5, 29, 5, 5);
  plat::SetFrameMarginsSeam(&kFrame);
  Window()->handle->move(Window()->handle->pos() + QPoint(-150, 120));
  const QRect client = plat::ClientRect(Window()->handle);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Window()->handle->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(Window()->handle->isMinimized());
    // Cleared first, so that the check below cannot pass on a keyboard window left from before.
    layers.SetKeyboardWindow(nullptr);
    {
      // The scope marks the show as the user's choice and ends with the block, so it does not
      // reach the commands after it.
      const wnd::cUserInputScope chosen(true);
      ASSERT_TRUE(Command(KPRT_COMMAND_ACCESS_SHOW));
    }
    EXPECT_FALSE(Window()->handle->isMinimized());
    EXPECT_EQ(layers.KeyboardWindow(), Window()->handle);
    EXPECT_EQ(plat::ClientRect(Window()->handle), client);
  }
  Window()->handle->setWindowState(Qt::WindowMinimized);
  layers.SetKeyboardWindow(nullptr);
  // Drops what is known of the user's presence, so that the address does not count as the user's
  // own act. The reset alone must bring the dialog back; no show is sent.
  wnd::ForgetUserPresence();
  ASSERT_TRUE(CommandWith(KPRT_COMMAND_ACCESS_RESET_ADDRESS, QStringLiteral("test*tour")));
  EXPECT_FALSE(Window()->handle->isMinimized());
  EXPECT_TRUE(Window()->IsVisible());
  EXPECT_EQ(Edit()->text(), QStringLiteral("test*tour"));
  EXPECT_NE(layers.KeyboardWindow(), Window()->handle);
  // Mapped again with a user time of 0: no window manager focuses it.
  EXPECT_TRUE(Window()->handle->windowHandle()->property("_q_showWithoutActivating").toBool());
  // Setting the address by a command is not typing, so it reports no input text.
  EXPECT_TRUE(library.reports.empty());
}

}  // namespace
