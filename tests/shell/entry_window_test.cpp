// The entry window over a scripted library behind the binding table: its place at the cursor, its
// growth with the wrapped text, what Enter, Escape, closing and a click on a site report, the
// concealed field's mask, the edit's limit, and a secret that never reaches stderr.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "screens.h"
#include "ui/entry-window.h"
#include "uiobject.h"
#include "window_test_fixture.h"

namespace {

struct cSubmitted {
  int32_t event_id = 0;
  int32_t site = 0;
  int32_t count = 0;
  uint32_t key_size = 0;
  QString key;
  int32_t field_type = 0;
  uint32_t value_size = 0;
  QString value;
};

// The defaults describe a visible, editable field of at most 32 units. The commands hand out
// addresses inside this object, so it has to outlive the dispatch, which a global does.
struct cFakeEntryLibrary {
  QString key = QStringLiteral("name");
  QString preset;
  int32_t concealed = 0;
  // In UTF-16 units; -1 and 0 both mean no limit.
  int32_t maximum_length = 32;
  int32_t read_only = 0;
  kprt_handle_site site = 0x2a05;
  // Kept here and not in the pop function, because the record carries only a pointer to it and is
  // read after that function has returned.
  kprt_entry_field field{};
  std::vector<cSubmitted> reports;
  // Also the source of the pool numbers: the first pop hands out 1, the next 2. Comparing it with
  // pools_freed shows whether a pool was kept.
  int pools_made = 0;
  int pools_freed = 0;
};
cFakeEntryLibrary library;

using window_test::Argument;

// The size is in bytes and a UTF-16 unit takes two, so 10 bytes become 5 units. A leading U+FEFF
// is kept, which is why the expected texts below begin with it. A size of 0 gives an empty string.
QString Units(const kprt_text_argument& text) {
  return QString(static_cast<const QChar*>(text.pointer), static_cast<qsizetype>(text.size / 2));
}

// The functions capture nothing and reach the script only through the global, so a change to the
// script takes effect at the next dispatch without filling the table again.
void FillTable() {
  // The address stays good when SetUp assigns a new script, since the assignment replaces the
  // contents of the global and not the object.
  window_test::FillCycleTable(&library.pools_freed, nullptr);
  kprt_table.kprt_ui_entry_command_update_language_pop =
      [](kprt_controller_handle, kprt_entry_update_language_record*, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = static_cast<kprt_argument_pool>(++library.pools_made);
    return 1;
  };
  kprt_table.kprt_ui_entry_command_update_entry_pop =
      [](kprt_controller_handle, kprt_entry_update_entry_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = static_cast<kprt_argument_pool>(++library.pools_made);
    // Starts from zeros at each update, so nothing of an earlier entry survives into the next one.
    library.field = kprt_entry_field{};
    library.field.key = Argument(&library.key);
    // An arbitrary value as far as these tests go: what matters is that the submit report brings
    // the same number back.
    library.field.field_type = 408002001;
    library.field.preset = Argument(&library.preset);
    library.field.concealed = library.concealed;
    library.field.maximum_length = library.maximum_length;
    library.field.read_only = library.read_only;
    record->site = library.site;
    record->count = 1;
    record->fields = &library.field;
    return 1;
  };
  // Reset, show and hide have no pool parameter, so they leave the pool counts alone.
  const auto plain = [](kprt_controller_handle, kprt_command_record*, kprt_result_code*) -> int32_t { return 1; };
  kprt_table.kprt_ui_entry_command_reset_pop = plain;
  kprt_table.kprt_ui_entry_command_show_pop = plain;
  kprt_table.kprt_ui_entry_command_hide_pop = plain;
  kprt_table.kprt_ui_entry_event_cancel_report = [](kprt_controller_handle, const kprt_event_record* record,
                                                    kprt_result_code*) -> int32_t {
    // Only the event id is copied; site, count, key and value keep their zero or empty defaults.
    cSubmitted cancelled;
    cancelled.event_id = record->event_id;
    library.reports.push_back(cancelled);
    return 1;
  };
  kprt_table.kprt_ui_entry_event_submit_report = [](kprt_controller_handle,
                                                    const kprt_event_entry_submit_record* record,
                                                    kprt_result_code*) -> int32_t {
    cSubmitted submitted;
    submitted.event_id = record->event_id;
    submitted.site = record->site;
    submitted.count = record->count;
    // Reads the values only for exactly one item with a pointer behind it. With any other count
    // the texts stay empty and the test fails on its expectations instead of reading past the
    // array.
    if (record->count == 1 && record->values != nullptr) {
      const kprt_entry_value& value = record->values[0];
      submitted.key_size = value.key.size;
      submitted.key = Units(value.key);
      submitted.field_type = value.field_type;
      submitted.value_size = value.value.size;
      submitted.value = Units(value.value);
    }
    library.reports.push_back(submitted);
    return 1;
  };
}


using window_test::Cursor;
using window_test::cursor;

class cEntryWindow : public testing::Test {
 protected:
  // The script is reset before the table is filled, and the controller comes last, so that it
  // starts with the table, cursor and screens already in place.
  void SetUp() override {
    library = cFakeEntryLibrary();
    FillTable();
    cursor = QPoint(500, 400);
    window_test::UseScriptedScreens(&window_test::OneScreen);
    controller = std::make_unique<cController>();
  }
  void TearDown() override {
    // The controller goes first, while the table is still filled, so that anything it calls on its
    // way down still finds its entry.
    controller.reset();
    kprt_table = cKprtTable();
    // Repeated here although the test that sets the margins also clears them: a failed assertion
    // leaves that test early, and the margins would otherwise reach the next one.
    plat::SetFrameMarginsSeam(nullptr);
    window_test::StopScriptedScreens();
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  // Looked up by the show code, but the same object also holds the fields set by the update
  // command. The cast is unchecked, so the code and the type have to stay paired.
  KP::cUIEntry* Entry() {
    return static_cast<KP::cUIEntry*>(controller->Registry().Find(KPRT_COMMAND_ENTRY_SHOW, false));
  }
  // Null after a hide, so Multi, Single and Frame may be used only between a show and the hide
  // that follows it.
  KP::cUIEntryWnd* Window() { return Entry()->window.get(); }
  // The window holds both editors at once; the concealed flag decides which of them is visible.
  QPlainTextEdit* Multi() { return static_cast<QPlainTextEdit*>(Window()->editor.multi.handle); }
  QLineEdit* Single() { return static_cast<QLineEdit*>(Window()->editor.single.handle); }
  // The library's order: update entry, then show.
  void Open() {
    // The ASSERT macros return without a value, so this helper has to be void. The two updates
    // take one pool each, which makes two for one Open.
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE));
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_UPDATE_ENTRY));
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_SHOW));
    ASSERT_NE(Window(), nullptr);
  }
  QRect Frame() { return plat::FrameRect(Window()->handle); }
  // Measures at 160, the width of the edit, with the edit's own font. The expected heights thus
  // follow the font of the machine instead of being fixed numbers. If measuring fails, the height
  // stays 0 and the expectation records it.
  int32_t Wrapped(const QString& text) {
    int32_t height = 0;
    EXPECT_TRUE(wnd::MeasureWrappedHeight(Window()->editor.multi, nullptr, text, 160, &height));
    return height;
  }

  std::unique_ptr<cController> controller;
};

// The window's left edge lies 16 left of the cursor and its middle at the cursor's height. At (5,
// 32) that gives x = -11, which becomes 0, and a top above 30, which becomes 30. At (995, 765) x =
// 979 would end at 1141, so it becomes 1000 - 162 = 838.
TEST_F(cEntryWindow, APlainEntryOpensBesideTheCursorClampedIntoTheWorkArea) {
  const struct {
    QPoint cursor;
    bool clamp_left, clamp_top, clamp_right, clamp_bottom;
  } cases[] = {{{500, 400}, false, false, false, false},
               {{5, 32}, true, true, false, false},
               {{995, 765}, false, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor.x());
    cursor = c.cursor;
    Open();
    EXPECT_TRUE(Window()->handle->windowFlags().testFlag(Qt::FramelessWindowHint));
    // 204 of 255 is 0.8. Rounding to the nearest of 255 steps can be off by up to 0.00196, which
    // the tolerance just covers.
    EXPECT_NEAR(Window()->handle->windowOpacity(), 204 / 255.0, 0.002);
    EXPECT_TRUE(Window()->handle->windowTitle().isEmpty());
    // The edit's 160 plus a border of one pixel on either side.
    EXPECT_EQ(Frame().width(), 162);
    EXPECT_TRUE(Multi()->isVisible());
    EXPECT_FALSE(Single()->isVisible());
    EXPECT_EQ(Multi()->geometry(), QRect(1, 1, 160, Frame().height() - 2));
    // The measuring text sets the empty edit's height.
    EXPECT_EQ(Multi()->height(), Wrapped(QStringLiteral("Continue")) + 10);
    int32_t x = c.cursor.x() - 16;
    int32_t y = c.cursor.y() - Frame().height() / 2;
    if (c.clamp_left) x = 0;
    if (c.clamp_top) y = 30;
    if (c.clamp_right) x = 1000 - 162;
    if (c.clamp_bottom) y = 770 - Frame().height();
    EXPECT_EQ(Frame().topLeft(), QPoint(x, y));
    // Hide destroys the window and reset empties the fields, so the next case opens from nothing.
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_HIDE));
    EXPECT_EQ(Window(), nullptr);
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_RESET));
    EXPECT_TRUE(Entry()->fields.empty());
  }
}

// A show while the entry is up places it at the cursor again, by the frame it has now (a window
// manager may frame it after its first show); its client keeps its size.
TEST_F(cEntryWindow, AShowWhileUpPlacesItAtTheCursorAgainKeepingItsClientSize) {
  // Static because the seam is given its address, which must stay valid until the seam is cleared.
  static const QMargins kFrame(3, 3, 3, 3);
  Open();
  const QSize client = plat::ClientRect(Window()->handle).size();
  plat::SetFrameMarginsSeam(&kFrame);
  cursor = QPoint(300, 200);
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_SHOW));
  EXPECT_EQ(plat::ClientRect(Window()->handle).size(), client);
  // The frame's height is read again after the margins were set; the height from before them would
  // give the wrong middle.
  EXPECT_EQ(Frame().topLeft(), QPoint(300 - 16, 200 - Frame().height() / 2));
  plat::SetFrameMarginsSeam(nullptr);
}

TEST_F(cEntryWindow, TheEditGrowsWithItsTextTo90AndShowsItsScrollBarFrom70) {
  // The ten lines come to 4 + 9 * 5 = 49 units, which the default limit of 32 would cut short.
  library.maximum_length = -1;
  Open();
  Multi()->setFocus();
  QString text;
  // The two flags prove that the loop really passed both thresholds. With a very small font ten
  // lines might stay below them, and the checks inside the loop would still hold.
  bool reached_most = false;
  bool scroll_seen = false;
  for (int line = 1; line <= 10; ++line) {
    SCOPED_TRACE(line);
    const QString more = line == 1 ? QStringLiteral("line") : QStringLiteral("\nline");
    Multi()->moveCursor(QTextCursor::End);
    Multi()->insertPlainText(more);
    text += more;
    // The field follows the edit at each change, without waiting for a submit.
    ASSERT_EQ(Entry()->fields[0].value, text);
    const int32_t measured = Wrapped(text);
    EXPECT_EQ(Multi()->height(), std::min(measured + 10, 90));
    EXPECT_EQ(Frame().height(), Multi()->height() + 2);
    EXPECT_EQ(Frame().width(), 162);
    // The bar depends on the measured text, not on the edit's height: it appears at 70, when the
    // edit is 80 high and could still grow by 10.
    EXPECT_EQ(Window()->editor.multi.IsVScrollShown(), measured >= 70);
    reached_most = reached_most || Multi()->height() == 90;
    scroll_seen = scroll_seen || measured >= 70;
  }
  EXPECT_TRUE(reached_most);
  EXPECT_TRUE(scroll_seen);
  EXPECT_TRUE(Window()->handle->grab().save(QStringLiteral("entry-plain.png")));
}

TEST_F(cEntryWindow, EnterSubmitsEscapeAndCloseCancel) {
  Open();
  // Enter in the empty edit reports nothing.
  QTest::keyClick(Multi(), Qt::Key_Return);
  // Lets queued work run before the reports are counted. Without it a late report from the empty
  // edit would go unseen here and turn up in a later count.
  QCoreApplication::processEvents();
  EXPECT_TRUE(library.reports.empty());

  QTest::keyClicks(Multi(), QStringLiteral("ab"));
  QTest::keyClick(Multi(), Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(library.reports.size(), 1u);
  const cSubmitted& submitted = library.reports[0];
  EXPECT_EQ(submitted.event_id, KPRT_EVENT_ENTRY_SUBMIT);
  EXPECT_EQ(submitted.site, static_cast<int32_t>(library.site));
  EXPECT_EQ(submitted.count, 1);
  // The window puts U+FEFF before both texts and counts it in the sizes: (1 + 4) * 2 = 10 bytes
  // for the key and (1 + 2) * 2 = 6 for the value.
  EXPECT_EQ(submitted.key, QStringLiteral("\uFEFFname"));
  EXPECT_EQ(submitted.key_size, 10u);
  EXPECT_EQ(submitted.field_type, 408002001);
  EXPECT_EQ(submitted.value, QStringLiteral("\uFEFFab"));
  EXPECT_EQ(submitted.value_size, 6u);
  EXPECT_EQ(Multi()->toPlainText(), QStringLiteral("ab"));  // no line break typed

  // Escape and the close box cancel; the window waits for the library's hide.
  library.reports.clear();
  QTest::keyClick(Multi(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  // Qt delivers the close event inside this call, so the report is there without processing events
  // again.
  Window()->handle->close();
  ASSERT_EQ(library.reports.size(), 2u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_ENTRY_CANCEL);
  EXPECT_EQ(library.reports[1].event_id, KPRT_EVENT_ENTRY_CANCEL);
  EXPECT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->IsVisible());
  // The two pools come from the updates in Open; typing, submitting and cancelling take none.
  EXPECT_EQ(library.pools_made, library.pools_freed);
}

// The report still counts one item, but its type is 0 although the script gave one, and the typed
// text is left out along with the key.
TEST_F(cEntryWindow, AnEmptyKeyGivesAnItemOfZeros) {
  library.key.clear();
  Open();
  QTest::keyClicks(Multi(), QStringLiteral("x"));
  QTest::keyClick(Multi(), Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].count, 1);
  EXPECT_EQ(library.reports[0].key_size, 0u);
  EXPECT_EQ(library.reports[0].value_size, 0u);
  EXPECT_EQ(library.reports[0].field_type, 0);
}

TEST_F(cEntryWindow, AClickOnTheEntrysOwnSiteCancels) {
  const char* argv[] = {"KestrinPlayer", nullptr};
  // Made before Open so that the window can join its listeners.
  cApplication application(1, argv);
  Open();
  // A neighbouring handle shows that the window compares the site and does not cancel on just any
  // click. The broadcast takes the address of the handle, hence the local variables.
  kprt_handle_site other = library.site + 1;
  application.Broadcast(kBroadcastSiteWindowClicked, &other);
  EXPECT_TRUE(library.reports.empty());
  kprt_handle_site own = library.site;
  application.Broadcast(kBroadcastSiteWindowClicked, &own);
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].event_id, KPRT_EVENT_ENTRY_CANCEL);
  // The application is a local and ends with the test, before TearDown destroys the controller, so
  // the window must be gone by then.
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_HIDE));  // the window leaves the listeners
}

TEST_F(cEntryWindow, AConcealedValueIsMaskedAndNeverWrittenToStderr) {
  library.concealed = 1;
  // Capturing starts before Open and ends after the reset, so opening, typing, submitting, hiding
  // and resetting are all covered.
  testing::internal::CaptureStderr();
  Open();
  EXPECT_TRUE(Single()->isVisible());
  EXPECT_FALSE(Multi()->isVisible());
  EXPECT_EQ(Single()->echoMode(), QLineEdit::Password);
  QTest::keyClicks(Single(), QStringLiteral("s3cr3tW0rd"));
  // One asterisk for each of the ten typed characters. The mask concerns the display only: the
  // submit report carries the plain text.
  EXPECT_EQ(Single()->displayText(), QString(10, QChar('*')));
  EXPECT_EQ(Frame().width(), 162);
  EXPECT_TRUE(Window()->handle->grab().save(QStringLiteral("entry-concealed.png")));
  QTest::keyClick(Single(), Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_HIDE));
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_RESET));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("s3cr3tW0rd"), std::string::npos);
  ASSERT_EQ(library.reports.size(), 1u);
  EXPECT_EQ(library.reports[0].value, QStringLiteral("\uFEFFs3cr3tW0rd"));
}

TEST_F(cEntryWindow, TheLimitCountsUnitsAndNeverSplitsAPair) {
  // A pair the interface font draws itself (no fallback font is looked up).
  const QString face = QString::fromUcs4(U"\U00010300");
  // The character above is one code point but two UTF-16 units, so the text with it has 6. A limit
  // of 5 would fall between its halves, and the whole pair is dropped, leaving 4 units; a limit of
  // 6 keeps it.
  const struct {
    int32_t concealed;
    int32_t maximum_length;
    QString typed;
    QString kept;
  } cases[] = {
      {0, -1, QString(300, QChar('a')), QString(300, QChar('a'))},  // no limit
      {1, -1, QString(300, QChar('a')), QString(300, QChar('a'))},
      {0, 0, QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh")},
      {0, 5, QStringLiteral("abcdefgh"), QStringLiteral("abcde")},
      {1, 5, QStringLiteral("abcdefgh"), QStringLiteral("abcde")},
      {0, 5, QStringLiteral("abcd") + face, QStringLiteral("abcd")},
      {1, 5, QStringLiteral("abcd") + face, QStringLiteral("abcd")},
      {1, 6, QStringLiteral("abcd") + face, QStringLiteral("abcd") + face},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.concealed) + " " + std::to_string(c.maximum_length) + " " +
                 std::to_string(c.typed.size()));
    library.concealed = c.concealed;
    library.maximum_length = c.maximum_length;
    Open();
    // The text goes in as one insertion, as a paste would, so the limit has to cut inside it and
    // cannot simply refuse a further key.
    if (c.concealed == 1) {
      Single()->insert(c.typed);
      EXPECT_EQ(Single()->text(), c.kept);
    } else {
      Multi()->insertPlainText(c.typed);
      EXPECT_EQ(Multi()->toPlainText(), c.kept);
    }
    // The stored value must match what the editor kept, or a submit would send text that the user
    // does not see.
    EXPECT_EQ(Entry()->fields[0].value, c.kept);
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_HIDE));
    ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_RESET));
  }
}

TEST_F(cEntryWindow, ANewEntryWhileShownRebuildsTheWindow) {
  library.preset = QStringLiteral("preset text");
  Open();
  EXPECT_EQ(Multi()->toPlainText(), QStringLiteral("preset text"));
  // A field made from a record starts unvisited, as the last test shows, so opening the entry is
  // what sets this.
  EXPECT_TRUE(Entry()->fields[0].visited);
  library.read_only = 1;
  library.preset = QStringLiteral("other");
  // No show follows: the update alone has to bring up the new text. The helpers look the window
  // and its editor up afresh at each call, so hold no pointer to them across this command.
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_UPDATE_ENTRY));
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->IsVisible());
  EXPECT_EQ(Multi()->toPlainText(), QStringLiteral("other"));
  EXPECT_FALSE(Multi()->isEnabled());
  // A show while it exists places it at the cursor again.
  cursor = QPoint(300, 300);
  ASSERT_TRUE(Command(KPRT_COMMAND_ENTRY_SHOW));
  EXPECT_EQ(Frame().topLeft(), QPoint(284, 300 - Frame().height() / 2));
}

TEST(EntryField, TheRecordBecomesAField) {
  // The strings live outside the loop because the records only point at their units. Each is 2
  // units or 4 bytes long, and the leading U+FEFF is dropped on the way in.
  QString key = QStringLiteral("\uFEFFk");
  QString preset = QStringLiteral("\uFEFFp");
  const struct {
    int32_t maximum_length, limit;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {256, 256}};
  for (const auto& c : cases) {
    kprt_entry_field record{};
    record.key = {static_cast<uint32_t>(key.size() * 2), key.utf16()};
    record.preset = {static_cast<uint32_t>(preset.size() * 2), preset.utf16()};
    record.maximum_length = c.maximum_length;
    record.concealed = 1;
    record.read_only = 2;  // only 1 counts
    const KP::cEntryField field = KP::EntryFieldFrom(record);
    EXPECT_EQ(field.maximum_length, c.limit);
    EXPECT_EQ(field.key, QStringLiteral("k"));
    EXPECT_EQ(field.value, QStringLiteral("p"));
    EXPECT_TRUE(field.concealed);
    EXPECT_FALSE(field.read_only);
    EXPECT_FALSE(field.visited);
  }
  // The height is the measured text plus 10, at most 90. A text of 80 is the last that fits
  // without being capped.
  EXPECT_EQ(KP::EntryEditorHeight(15), 25);
  EXPECT_EQ(KP::EntryEditorHeight(80), 90);
  EXPECT_EQ(KP::EntryEditorHeight(300), 90);
}

}  // namespace
