// The dialogs' controls on the offscreen platform: the edit's keys, clicks, cue text, password
// character, limits and reading order; the flat button's fills and clipped text; the link, the
// list, the status bar, the text's fonts, the measures, the button's keys; the carets' rest; and the
// GUI style's fonts and colours.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleHints>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/plat-window.h"
#include "wnd/wnd-caret.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd.h"

// Qt's font database keeps fontconfig's pattern caches until the process ends; fontconfig's own
// blocks are not ours to free.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook itself and reads one suppression per line. Nothing here calls
  // it, so the used attribute keeps the linker from being handed an object without it.
  return "leak:libfontconfig.so\n";
}

namespace {

// A dialog that records the commands and keys it receives.
class cDialog : public wnd::cBaseWnd {
 public:
  cDialog() : cBaseWnd(nullptr, plat::WndKind::kDialog) {}
  // Records the id and the high 16 bits of wparam, so a wparam of 0x03000000 is recorded as 768.
  // The cast to 32 bits comes before the shift, so the upper half of a 64-bit value cannot leak
  // into the number.
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t) override {
    calls.push_back("Command " + std::to_string(id) + " " +
                    std::to_string(static_cast<uint32_t>(wparam) >> 16));
    return true;
  }
  void OnKeyDown(int32_t key) override { calls.push_back("Key " + std::to_string(key)); }
  std::vector<std::string> calls;
};

// Gives each test a fresh dialog, already created and shown, to act as the parent of its controls.
// The controls are locals of the test body, so they are destroyed before the dialog, which is a
// member of the fixture.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so the tests may use dialog.handle
    // without checking it.
    ASSERT_TRUE(dialog.Create());
    dialog.handle->resize(400, 300);
    dialog.Show(wnd::kShow);
  }
  // Runs even when an ASSERT has left the test early, so a fake clock set by one test cannot stay
  // for the next.
  void TearDown() override { plat::SetClockSeam(nullptr); }
  // Delivers what was posted and returns the calls since the last look.
  std::vector<std::string> Calls() {
    // The controls post their commands, so the queue has to be emptied before the list is taken.
    // Tests also call this just before an act and drop the result, which throws away what creating
    // or filling a control had reported.
    QCoreApplication::sendPostedEvents();
    std::vector<std::string> calls;
    // The swap leaves dialog.calls empty, so the next look starts from nothing.
    calls.swap(dialog.calls);
    return calls;
  }
  static QWidget* EditWidget(wnd::cEditCtrl& edit) { return edit.handle; }

  cDialog dialog;
};

TEST_F(ControlsTest, EditKeysAreForwardedOrDropped) {
  struct Case {
    bool multi_line;
    const char* text;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> none;
  // Return and Enter reach the dialog as 13, but only from an edit that holds text. Escape reaches
  // it as 27 even from an empty edit. With Ctrl held both are dropped, and the multi-line edit
  // follows the same rules as the single-line one.
  const std::vector<Case> cases = {
      {false, "abc", Qt::Key_Return, Qt::NoModifier, {"Key 13"}},
      {false, "abc", Qt::Key_Enter, Qt::NoModifier, {"Key 13"}},
      {false, "", Qt::Key_Return, Qt::NoModifier, none},
      {false, "abc", Qt::Key_Return, Qt::ControlModifier, none},
      {false, "abc", Qt::Key_Escape, Qt::NoModifier, {"Key 27"}},
      {false, "", Qt::Key_Escape, Qt::NoModifier, {"Key 27"}},
      {false, "abc", Qt::Key_Escape, Qt::ControlModifier, none},
      {true, "abc", Qt::Key_Return, Qt::NoModifier, {"Key 13"}},
      {true, "", Qt::Key_Return, Qt::NoModifier, none},
      {true, "abc", Qt::Key_Escape, Qt::NoModifier, {"Key 27"}},
  };
  for (const Case& c : cases) {
    wnd::cEditCtrl edit;
    ASSERT_TRUE(edit.Create(&dialog, 7, c.multi_line));
    edit.SetText(QString::fromUtf8(c.text));
    // Drops whatever creating and filling the edit reported, so that only the effect of the key is
    // compared.
    Calls();
    QTest::keyClick(edit.handle, c.key, c.modifiers);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls, c.calls) << c.text << " " << c.key << " " << c.multi_line;
    // The carriage return is never typed.
    if (c.key == Qt::Key_Return && !(c.modifiers & Qt::ControlModifier)) {
      EXPECT_EQ(edit.Text(), QString::fromUtf8(c.text));
    }
  }
}

TEST_F(ControlsTest, CtrlASelectsEverything) {
  for (bool multi_line : {false, true}) {
    wnd::cEditCtrl edit;
    ASSERT_TRUE(edit.Create(&dialog, 7, multi_line));
    edit.SetText(QStringLiteral("abc def"));
    QTest::keyClick(edit.handle, Qt::Key_A, Qt::ControlModifier);
    // The casts are unchecked and rest on the widget behind the handle: a QPlainTextEdit when
    // multi_line is true, a QLineEdit otherwise. The other tests here rely on the same pairing.
    const QString selected =
        multi_line ? static_cast<QPlainTextEdit*>(edit.handle)->textCursor().selectedText()
                   : static_cast<QLineEdit*>(edit.handle)->selectedText();
    EXPECT_EQ(selected, QStringLiteral("abc def"));
  }
}

// A global, because the lambda given to SetClockSeam captures nothing and has to read the time
// from somewhere.
int64_t g_now_ns = 0;

TEST_F(ControlsTest, TripleClickWithinTheDoubleClickTimeSelectsEverything) {
  g_now_ns = 1'000'000'000;
  plat::SetClockSeam([] { return g_now_ns; });
  const QString text = QStringLiteral("abc def\nghi");
  // The two pauses sit on either side of the limit, which is exclusive. With an interval of 400
  // ms, a click after 399 ms selects everything and one after 400 ms does not.
  for (int pause : {QApplication::doubleClickInterval() - 1, QApplication::doubleClickInterval()}) {
    wnd::cEditCtrl edit;
    ASSERT_TRUE(edit.Create(&dialog, 7, true));
    edit.handle->resize(300, 100);
    edit.SetText(text);
    auto* widget = static_cast<QPlainTextEdit*>(edit.handle);
    // The viewport of a QPlainTextEdit is what receives the mouse, and cursorRect answers in the
    // viewport's coordinates, so the point needs no mapping.
    QWidget* viewport = widget->viewport();
    QTextCursor start(widget->document());
    // Position 1 lies inside "abc". The double click therefore selects a word, and selecting all
    // of the text needs the third click.
    start.setPosition(1);
    const QPoint point = widget->cursorRect(start).center();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    // Turns milliseconds into nanoseconds. The cast comes first because from 2148 ms up the
    // product would no longer fit in a 32-bit int.
    g_now_ns += static_cast<int64_t>(pause) * 1000000;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
    // Sizes are compared, not strings, because selectedText gives a paragraph separator where the
    // text has a newline. Everything is 11 units here, while the first line alone would be 7.
    const bool all = widget->textCursor().selectedText().size() == text.size();
    EXPECT_EQ(all, pause < QApplication::doubleClickInterval()) << pause;
  }
}

TEST_F(ControlsTest, CueTextPasswordAndLimits) {
  wnd::cEditCtrl single;
  ASSERT_TRUE(single.Create(&dialog, 7, false));
  EXPECT_TRUE(single.SetCueBanner(QStringLiteral("Address")));
  auto* line = static_cast<QLineEdit*>(single.handle);
  EXPECT_EQ(line->placeholderText(), QStringLiteral("Address"));
  single.SetPassword(true);
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  // The masking character is a hint of the style, so the edit's own style is asked, with the edit
  // passed along in case the answer depends on the widget.
  EXPECT_EQ(line->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, line), '*');
  single.SetPassword(false);
  EXPECT_EQ(line->echoMode(), QLineEdit::Normal);

  struct Case {
    bool multi_line;
    int limit;
    const char* typed;
    const char* kept;
  };
  // Both -1 and 0 mean no limit. A limit of 5 keeps the first five letters typed and refuses the
  // sixth to the eighth one by one, for both kinds of edit.
  const Case cases[] = {
      {false, -1, "abcdefgh", "abcdefgh"}, {false, 0, "abcdefgh", "abcdefgh"},
      {false, 5, "abcdefgh", "abcde"},     {true, -1, "abcdefgh", "abcdefgh"},
      {true, 0, "abcdefgh", "abcdefgh"},   {true, 5, "abcdefgh", "abcde"},
  };
  for (const Case& c : cases) {
    wnd::cEditCtrl edit;
    ASSERT_TRUE(edit.Create(&dialog, 7, c.multi_line));
    edit.SetLimit(c.limit);
    QTest::keyClicks(edit.handle, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit.Text(), QString::fromUtf8(c.kept)) << c.limit << " " << c.multi_line;
  }

  // A pair that does not fit whole at the multi-line limit is dropped whole.
  wnd::cEditCtrl multi;
  ASSERT_TRUE(multi.Create(&dialog, 9, true));
  // The limit counts UTF-16 units, and U+10800 takes two of them. After "abcd" the total would be
  // 6, so the whole pair goes; after "abc" it is exactly 5, so the pair stays.
  multi.SetLimit(5);
  multi.SetText(QStringLiteral("abcd"));
  // Empties the record, so the calls looked at below come from the changes made after this point.
  Calls();
  auto* plain = static_cast<QPlainTextEdit*>(multi.handle);
  // Inserted through a text cursor and not typed, so the limit has to hold for changes that never
  // pass through the key handling.
  plain->textCursor().insertText(QString::fromUcs4(U"\U00010800"));
  EXPECT_EQ(multi.Text(), QStringLiteral("abcd"));
  const QString pair = QString::fromUcs4(U"\U00010800");
  multi.SetText(QStringLiteral("abc"));
  plain->textCursor().insertText(pair);
  EXPECT_EQ(multi.Text(), QStringLiteral("abc") + pair);
  // Every change the edit keeps is reported once.
  const std::vector<std::string> calls = Calls();
  EXPECT_FALSE(calls.empty());
  // 768 is 0x0300, the high word the edit sends with its change command; 9 is the id it was
  // created with.
  for (const std::string& call : calls) EXPECT_EQ(call, "Command 9 768");
}

TEST_F(ControlsTest, ReadingOrderFollowsTheFirstStrongCharacter) {
  // U+05D0 is a strong right-to-left letter. The pair below is U+10800, stored as 0xD802 then
  // 0xDC00 and right-to-left as well, and lone_low is the second half of that pair on its own.
  const QString alef = QString(QChar(0x05D0));
  const QString pair = QString::fromUcs4(U"\U00010800");
  const QString lone_low = QString(QChar(0xDC00));
  struct Case {
    const char* name;
    std::vector<QString> typed;  // each string is added, then the direction refreshed
    int direction;
  };
  // The first strong character decides and later ones do not turn it over: "a" settles
  // left-to-right before the alef arrives. Digits and spaces are neutral and leave the order open.
  // A pair typed in halves stays undecided at its first half and is settled by the second.
  const std::vector<Case> cases = {
      {"a, b, c then Hebrew", {"a", "b", "c", alef}, wnd::kDirectionLtr},
      {"Hebrew first", {alef, "a", "1"}, wnd::kDirectionRtl},
      {"digits and spaces", {"1", "2", " ", "3"}, wnd::kDirectionNone},
      {"a right-to-left pair", {pair}, wnd::kDirectionRtl},
      {"a pair typed in halves", {pair.left(1), pair.mid(1)}, wnd::kDirectionRtl},
      {"a lone low surrogate", {lone_low}, wnd::kDirectionNone},
  };
  for (bool multi_line : {false, true}) {
    for (const Case& c : cases) {
      wnd::cEditCtrl edit;
      ASSERT_TRUE(edit.Create(&dialog, 7, multi_line));
      QString text;
      for (const QString& piece : c.typed) {
        // The text grows piece by piece, "a", "ab", "abc" and so on, and is set on the Qt widget
        // itself, so each refresh judges the whole text so far and not just the newest piece.
        text += piece;
        if (multi_line) {
          static_cast<QPlainTextEdit*>(edit.handle)->setPlainText(text);
        } else {
          static_cast<QLineEdit*>(edit.handle)->setText(text);
        }
        edit.RefreshDirection();
      }
      EXPECT_EQ(edit.Direction(), c.direction) << c.name;
      // An undecided order has no layout of its own and is shown left-to-right.
      EXPECT_EQ(edit.handle->layoutDirection(),
                c.direction == wnd::kDirectionRtl ? Qt::RightToLeft : Qt::LeftToRight)
          << c.name;
      // Emptied, the edit forgets its order.
      edit.SetText(QString());
      EXPECT_EQ(edit.Direction(), wnd::kDirectionNone);
      EXPECT_EQ(edit.handle->layoutDirection(), Qt::LeftToRight);
    }
  }
  // Hebrew first stays right-to-left while text remains, and right-aligned.
  wnd::cEditCtrl edit;
  ASSERT_TRUE(edit.Create(&dialog, 7, false));
  edit.SetText(alef + QStringLiteral("abc"));
  EXPECT_TRUE(static_cast<QLineEdit*>(edit.handle)->alignment() & Qt::AlignRight);
  // The new text starts with a Latin letter, yet the order holds, because the edit did not become
  // empty in between. Only emptying it lets the next text decide afresh.
  edit.SetText(QStringLiteral("abc"));
  EXPECT_EQ(edit.Direction(), wnd::kDirectionRtl);
}

TEST(DirectionTableTest, SortedDisjointAndClassified) {
  const wnd::cDirectionRange* table = wnd::DirectionTable();
  for (int i = 0; i < wnd::kDirectionRangeCount; ++i) {
    // Both ends of a range belong to it, so a range of one code point has first equal to last.
    // Neighbouring ranges must differ strictly, or one code point would lie in two of them.
    EXPECT_LE(table[i].first, table[i].last) << i;
    if (i > 0) {
      EXPECT_LT(table[i - 1].last, table[i].first) << i;
    }
    // Class 1 is not stored in the table, so the 1 that 'a' gets below cannot come from a range.
    // It is the answer for strong left-to-right characters, while 0 is neutral and 2 is
    // right-to-left.
    EXPECT_TRUE(table[i].klass == 0 || table[i].klass == 2) << i;
  }
  EXPECT_EQ(table[wnd::kDirectionRangeCount - 1].last, 0x1EFFFu);
  // Several points lie right at a change of class: 0x00D7 is neutral and 0x00D8 beside it is not,
  // and 0x1EFFF is the end of the last range while 0x1F000 is already outside it.
  const std::pair<char32_t, int> points[] = {
      {U'a', 1},      {U'1', 0},     {U' ', 0},      {0x05D0, 2},   {0x0627, 2},  {0x00D7, 0},
      {0x00D8, 1},    {0x2000, 0},   {0xFB1D, 2},    {0xFE70, 2},   {0x10800, 2}, {0x11001, 0},
      {0x1EFFF, 2},   {0x1F000, 1},  {0x10FFFF, 1},
  };
  for (const auto& [point, klass] : points) {
    EXPECT_EQ(wnd::DirectionOfCodePoint(point), klass) << std::hex << static_cast<uint32_t>(point);
  }
  // The second argument is the unit before, or -1 when there is none. A high half alone is
  // neutral. A low half counts only together with a high half before it: 0xD802 and 0xDC00 make
  // U+10800, class 2, while after 'a' or after nothing the answer is 0.
  EXPECT_EQ(wnd::DirectionOfUnit(0xD802, -1), 0);
  EXPECT_EQ(wnd::DirectionOfUnit(0xDC00, 0xD802), 2);
  EXPECT_EQ(wnd::DirectionOfUnit(0xDC00, 'a'), 0);
  EXPECT_EQ(wnd::DirectionOfUnit(0xDC00, -1), 0);
}

TEST_F(ControlsTest, FlatButtonFillsAndClipsItsText) {
  // A fixed palette, so the expected colours do not depend on the platform's theme.
  QPalette palette;
  palette.setColor(QPalette::Button, QColor(240, 240, 240));
  palette.setColor(QPalette::Window, QColor(255, 255, 255));
  palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  palette.setColor(QPalette::PlaceholderText, QColor(109, 109, 109));
  struct Case {
    const char* name;
    bool selected, disabled, pressed, hovered;
    QColor fill, text;
  };
  // The rows leave the weaker states switched on to prove the order: selected beats disabled,
  // disabled beats pressed, pressed beats hovered. The fills equal mixes with white: pressed is
  // 60% highlight, where green is 120 * 0.6 + 255 * 0.4 = 174; hovered is 40% highlight, where
  // green is 48 + 153 = 201; disabled is 40% of the button's 240 and 60% of 255, which gives 249.
  const Case cases[] = {
      {"selected", true, true, true, true, QColor(0, 120, 215), QColor(255, 255, 255)},
      {"disabled", false, true, true, true, QColor(249, 249, 249), QColor(109, 109, 109)},
      {"pressed", false, false, true, true, QColor(102, 174, 231), QColor(0, 0, 0)},
      {"hovered", false, false, false, true, QColor(153, 201, 239), QColor(0, 0, 0)},
      {"normal", false, false, false, false, QColor(240, 240, 240), QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    const wnd::cFlatButton::cColours colours =
        wnd::cFlatButton::Colours(palette, c.selected, c.disabled, c.pressed, c.hovered);
    EXPECT_EQ(colours.fill, c.fill) << c.name;
    EXPECT_EQ(colours.text, c.text) << c.name;
  }

  wnd::cFlatButton button;
  button.SetRect(10, 10, 120, 30);
  ASSERT_TRUE(button.Create(&dialog, 3));
  button.handle->setPalette(palette);
  button.handle->setEnabled(false);
  // The point (2, 2) lies near the corner, away from the text, so it shows the plain fill.
  EXPECT_EQ(button.handle->grab().toImage().pixelColor(2, 2), QColor(249, 249, 249));
  button.SetSelected(true);
  EXPECT_TRUE(button.IsSelected());
  // The button is still meant to show the selected fill although it was disabled just before, as
  // the colour table above demands.
  EXPECT_EQ(button.handle->grab().toImage().pixelColor(2, 2), QColor(0, 120, 215));
  button.SetSelected(false);
  // The button was disabled by hand earlier and is enabled by now, so a round of selecting and
  // deselecting does not preserve a disabled state.
  EXPECT_TRUE(button.handle->isEnabled());

  // At most 14 UTF-16 units are shown, here "a" to "n" out of 20 letters.
  EXPECT_EQ(wnd::cFlatButton::ShownText(QStringLiteral("abcdefghijklmnopqrst")),
            QStringLiteral("abcdefghijklmn"));
  EXPECT_EQ(wnd::cFlatButton::ShownText(QStringLiteral("short")), QStringLiteral("short"));
  // Thirteen letters and a pair make 15 units, and 16 with the "x". A cut after 14 would leave
  // half of the pair, so the whole pair is dropped and 13 letters remain.
  const QString with_pair = QStringLiteral("abcdefghijklm") + QString::fromUcs4(U"\U0001F600");
  EXPECT_EQ(wnd::cFlatButton::ShownText(with_pair + QStringLiteral("x")),
            QStringLiteral("abcdefghijklm"));

  button.SetSelected(false);
  button.handle->setEnabled(true);
  Calls();
  QTest::mouseClick(button.handle, Qt::LeftButton);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 3 0"}));
}

TEST_F(ControlsTest, LinkIsUnderlinedColouredAndClickable) {
  wnd::cLinkCtrl link;
  link.SetRect(5, 5, 100, 20);
  ASSERT_TRUE(link.Create(&dialog, 12));
  auto* label = static_cast<QLabel*>(link.handle);
  label->setText(QStringLiteral("example.org"));
  EXPECT_TRUE(label->font().underline());
  // The link adds the underline to a copy and keeps the font it started from unchanged.
  EXPECT_FALSE(link.OriginalFont().underline());
  EXPECT_EQ(label->foregroundRole(), QPalette::Link);
  EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
  QFont bigger = label->font();
  bigger.setUnderline(false);
  bigger.setPointSize(bigger.pointSize() + 4);
  // The font handed over has no underline. The link takes its size but puts the underline back, so
  // callers need not set it themselves.
  EXPECT_TRUE(link.SetFont(bigger));
  EXPECT_TRUE(label->font().underline());
  EXPECT_EQ(label->font().pointSize(), bigger.pointSize());
  Calls();
  // A QLabel has no click of its own; the command has to come from what the link adds to it.
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 12 0"}));
}

TEST_F(ControlsTest, ListPostsOneDoubleClickForEnterAndForADoubleClick) {
  wnd::cListCtrl list;
  list.SetRect(0, 0, 200, 150);
  ASSERT_TRUE(list.Create(&dialog));
  const QString a = QStringLiteral("a");
  const QString b = QStringLiteral("b");
  // The null pointer is skipped, so three entries give two rows. Filling the list selects nothing,
  // which GetCurSel reports as -1.
  list.SetItems({&a, nullptr, &b});
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_TRUE(list.SelectFirst());
  EXPECT_EQ(list.GetCurSel(), 0);
  EXPECT_FALSE(list.AddString(QString()));
  EXPECT_TRUE(list.AddString(QStringLiteral("c")));
  // The rows are a, b, c at this point, so index 2 removes "c" and leaves a and b for the clicks
  // below. Index 5 is past the end and is refused.
  EXPECT_TRUE(list.DeleteString(2));
  EXPECT_FALSE(list.DeleteString(5));
  Calls();
  QTest::keyClick(list.handle, Qt::Key_Return);
  EXPECT_TRUE(dialog.calls.empty());  // posted, not sent
  // Create was given no id, and the command arrives with id 1 and code 2. Enter and a double click
  // send the very same command, so the dialog needs one handler for both.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 1 2"}));
  auto* widget = static_cast<QListWidget*>(list.handle);
  // Forces the layout now, since the row's rectangle is needed before the event loop had a chance
  // to compute it.
  widget->doItemsLayout();
  const QPoint item = widget->visualItemRect(widget->item(1)).center();
  // A real double click starts with an ordinary click, so both are sent. The plain click must add
  // nothing, which leaves one command for the pair.
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, item);
  QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, item);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 1 2"}));
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(list.SelectFirst());

  // A list whose widget was not created answers like an empty one.
  wnd::cListCtrl unmade;
  EXPECT_EQ(unmade.GetCurSel(), -1);
  EXPECT_EQ(unmade.GetCount(), 0);
}

TEST_F(ControlsTest, StatusbarTextAndButtonMeasures) {
  wnd::cStatusbar bar;
  EXPECT_EQ(bar.Height(), 0);
  ASSERT_TRUE(bar.Create(&dialog));
  const int height = bar.Height();
  EXPECT_EQ(height, bar.handle->sizeHint().height());
  EXPECT_GT(height, 0);
  // QRect::bottom is the last row inside the rectangle, so a bar flush with the lower edge of a
  // 300-pixel dialog ends at 299.
  EXPECT_EQ(bar.handle->geometry().bottom(), dialog.handle->height() - 1);
  EXPECT_EQ(bar.handle->width(), dialog.handle->width());

  wnd::cTextCtrl text;
  ASSERT_TRUE(text.Create(&dialog, 4));
  int font_changes = 0;
  struct cCounter : QObject {
    int* count;
    explicit cCounter(int* c) : count(c) {}
    // Counts the font changes that reach the widget and returns false, so the widget still handles
    // the event.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::FontChange) ++*count;
      return false;
    }
  } counter(&font_changes);
  text.handle->installEventFilter(&counter);
  EXPECT_TRUE(text.SetBold());
  // Asking again succeeds but must not set the font a second time. One FontChange is expected for
  // the two bold calls and one more for the two italic ones.
  EXPECT_TRUE(text.SetBold());
  EXPECT_EQ(font_changes, 1);
  EXPECT_TRUE(text.handle->font().bold());
  EXPECT_TRUE(text.SetItalic());
  EXPECT_TRUE(text.SetItalic());
  EXPECT_EQ(font_changes, 2);
  text.handle->removeEventFilter(&counter);
  EXPECT_FALSE(wnd::cTextCtrl().SetBold());

  wnd::cButton button;
  ASSERT_TRUE(button.Create(&dialog, 2));
  EXPECT_FALSE(button.Create(&dialog, 2));  // once only
  ASSERT_TRUE(button.SetText(QStringLiteral("&Open site")));
  // The ampersand only marks the mnemonic and takes no room, so the button must measure like "Open
  // site". Its width and height become those of the bare text, with no margin added.
  const QSize expected = QFontMetrics(button.handle->font())
                             .boundingRect(QRect(), Qt::TextShowMnemonic, QStringLiteral("Open site"))
                             .size();
  EXPECT_EQ(button.width, expected.width());
  EXPECT_EQ(button.height, expected.height());
  EXPECT_FALSE(wnd::cButton().SetText(QStringLiteral("x")));

  const QFontMetrics metrics(dialog.handle->font());
  QSize size;
  // Passing no font means the window's own, which is why the metrics come from the dialog. Two
  // lines give twice the line height, and the wider line sets the width.
  ASSERT_TRUE(wnd::MeasureText(dialog, nullptr, QStringLiteral("one\ntwo lines"), &size));
  EXPECT_EQ(size.height(), 2 * metrics.height());
  EXPECT_EQ(size.width(), metrics.boundingRect(QRect(), 0, QStringLiteral("two lines")).width());
  EXPECT_FALSE(wnd::MeasureText(dialog, nullptr, QString(), &size));
  int32_t wrapped = 0;
  const QString words = QStringLiteral("many words that wrap at a narrow width");
  ASSERT_TRUE(wnd::MeasureWrappedHeight(dialog, nullptr, words, 60, &wrapped));
  EXPECT_GT(wrapped, metrics.height());
  // The width goes in as the limit for wrapping and the height comes out. A width of 0, as in the
  // second box, means no wrapping, so the same words stay on one line.
  QSize box(60, 0);
  ASSERT_TRUE(wnd::MeasureTextBox(dialog, nullptr, words, &box));
  EXPECT_EQ(box.height(), wrapped);
  QSize plain(0, 0);
  ASSERT_TRUE(wnd::MeasureTextBox(dialog, nullptr, words, &plain));
  EXPECT_EQ(plain.height(), metrics.height());
}

TEST_F(ControlsTest, ReturnEnterAndSpaceClickAFocusedButtonOnce) {
  wnd::cButton button;
  button.SetRect(5, 5, 80, 24);
  ASSERT_TRUE(button.Create(&dialog, 2));
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_Return, Qt::NoModifier},
              {Qt::Key_Enter, Qt::KeypadModifier},
              {Qt::Key_Space, Qt::NoModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    // Drops the calls left from before, so each key is judged alone.
    Calls();
    QTest::keyClick(button.handle, k.key, k.modifiers);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 2 0"}));
  }
  // A held Return clicks once: its repeats neither click nor reach the dialog.
  QTest::keyPress(button.handle, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) {
    // The repeat is built by hand to carry the auto-repeat flag that a held key sets. A repeat
    // that clicked would add another "Command 2 0", and one passed on would add "Key 13".
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(button.handle, &repeat);
  }
  QTest::keyRelease(button.handle, Qt::Key_Return);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Command 2 0"}));
}

// The caret's blink timer: a timer of the edit or of one of its objects at half the flash time.
struct cBlinkTimer {
  // A null object means that no blink timer was found.
  QObject* object = nullptr;
  int id = 0;
};
cBlinkTimer BlinkTimer(QWidget* edit, int flash_ms) {
  // The search is recursive and includes the edit itself, because the timer may belong to an inner
  // object of the widget and not to the widget.
  QList<QObject*> objects = edit->findChildren<QObject*>();
  objects.prepend(edit);
  for (QObject* object : objects) {
    for (const QAbstractEventDispatcher::TimerInfo& timer :
         QAbstractEventDispatcher::instance()->registeredTimers(object)) {
      // The flash time covers one showing and one hiding, so the caret's timer fires every half of
      // it: a flash time of 1000 ms means an interval of 500 ms.
      if (timer.interval == flash_ms / 2) return {object, timer.timerId};
    }
  }
  return {};
}

// Delivers the timer's tick now, as its time-out would.
void Tick(QObject* object, int id) {
  // The event is sent directly, so nothing has to wait for real time. The id must be that of a
  // running timer of the object, since a timer's owner compares it before acting.
  QTimerEvent tick(id);
  QCoreApplication::sendEvent(object, &tick);
}

TEST_F(ControlsTest, CaretsRestShownWithoutInputAndBlinkAgainAtTheNextAct) {
  const int flash_ms = QGuiApplication::styleHints()->cursorFlashTime();
  // Below 2 the half interval would be 0 and there would be no blink to look for.
  ASSERT_GE(flash_ms, 2) << "the platform's carets do not blink";
  // Only a widget in the active window can have the focus, and without the focus no caret is
  // drawn.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.handle));
  struct Act {
    const char* name;
    std::function<void(QWidget* edit)> act;
  };
  const Act acts[] = {
      {"a key", [](QWidget* edit) { QTest::keyClick(edit, Qt::Key_End); }},
      {"a click",
       [](QWidget* edit) {
         // A multi-line edit takes its clicks in the viewport, a single-line edit in the widget
         // itself.
         auto* plain = qobject_cast<QPlainTextEdit*>(edit);
         QTest::mouseClick(plain != nullptr ? plain->viewport() : edit, Qt::LeftButton);
       }},
      {"the focus entering",
       [](QWidget* edit) {
         // The edit already has the focus, and setting it again would send no event, so it is
         // taken away first.
         edit->clearFocus();
         edit->setFocus();
       }},
  };
  for (const bool multi_line : {false, true}) {
    wnd::cEditCtrl edit;
    edit.SetRect(5, 5, 200, 60);
    ASSERT_TRUE(edit.Create(&dialog, 7, multi_line));
    edit.SetText(QStringLiteral("abc"));
    // Declared after the edit and inside the loop, so it goes first at the end of each round and
    // the next round starts with a fresh one.
    wnd::cCaretRest rest;
    edit.handle->setFocus();
    ASSERT_TRUE(edit.handle->hasFocus());
    auto* timer = rest.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), wnd::kCaretBlinkMs);
    // The acts run one after another on the same edit. Each round ends with the caret blinking,
    // which is the state the next one checks first.
    for (const Act& act : acts) {
      SCOPED_TRACE(std::string(act.name) + (multi_line ? ", multi-line" : ", single line"));
      EXPECT_FALSE(rest.Resting());
      EXPECT_TRUE(timer->isActive());
      EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash_ms);
      // Looked up anew in each round, because the rest stops the blink and the act starts it
      // again, possibly with another id.
      const cBlinkTimer blink = BlinkTimer(edit.handle, flash_ms);
      ASSERT_NE(blink.object, nullptr) << "the caret does not blink";
      // The caret shown, then hidden by a tick of its blink.
      const QImage shown = edit.handle->grab().toImage();
      // Hides the caret on purpose just before the rest. The later comparison with the shown
      // picture can then hold only if the rest itself brings the caret back.
      Tick(blink.object, blink.id);
      const QImage hidden = edit.handle->grab().toImage();
      ASSERT_NE(shown, hidden) << "the tick did not hide the caret";

      // The rest's time-out: the caret stands still, shown, and no timer runs.
      Tick(timer, timer->timerId());
      EXPECT_TRUE(rest.Resting());
      EXPECT_FALSE(timer->isActive());
      // A flash time of 0 is Qt's way of saying that carets do not blink. It applies to the whole
      // application, not just to this edit.
      EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
      EXPECT_EQ(BlinkTimer(edit.handle, flash_ms).object, nullptr) << "the caret still blinks";
      EXPECT_EQ(edit.handle->grab().toImage(), shown) << "the caret rests hidden";

      // The act: the caret blinks again at once.
      act.act(edit.handle);
      EXPECT_FALSE(rest.Resting());
      EXPECT_TRUE(timer->isActive());
      EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash_ms);
      EXPECT_NE(BlinkTimer(edit.handle, flash_ms).object, nullptr) << "the caret does not blink again";
    }
    // Gone while the carets rest, the rest gives them back their blink.
    Tick(timer, timer->timerId());
    ASSERT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
  }
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash_ms);
}

TEST_F(ControlsTest, ImageTakesItsPictureSize) {
  wnd::cImageCtrl image;
  ASSERT_TRUE(image.Create(&dialog));
  EXPECT_FALSE(image.SetImage(QImage()));
  QImage picture(12, 7, QImage::Format_ARGB32_Premultiplied);
  // The pixel is given premultiplied, so 128 in blue with alpha 128 is full blue at about half
  // strength.
  picture.fill(qRgba(0, 0, 128, 128));
  ASSERT_TRUE(image.SetImage(picture));
  EXPECT_EQ(image.handle->size(), QSize(12, 7));
  QImage canvas(12, 7, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(qRgba(255, 255, 255, 255));
  QPainter painter(&canvas);
  image.Draw(painter);
  // The painter has to finish before the canvas is read.
  painter.end();
  // Over white, the part that shows through is 255 - 128 = 127 in each channel. Red and green
  // become 127, and blue becomes 128 + 127 = 255.
  EXPECT_EQ(canvas.pixel(3, 3), qRgba(127, 127, 255, 255));
}

// A global, because the functions of the timer seam capture nothing. It points to the map of the
// running test, from timer id to interval.
std::map<uint32_t, int32_t>* g_style_timers = nullptr;

TEST(GuiStyleTest, FontsColoursAndTheRefreshTimer) {
  std::map<uint32_t, int32_t> timers;
  g_style_timers = &timers;
  // Starting a timer notes its interval and hands back the requested id, and stopping one succeeds
  // only if the id is still noted. No real timer runs, so the refresh happens only when the test
  // calls it.
  static const plat::TimerSeam seam{
      [](uint32_t requested, int32_t ms, plat::TimerProc) {
        (*g_style_timers)[requested] = ms;
        return requested;
      },
      [](uint32_t id) { return g_style_timers->erase(id) == 1; }};
  plat::SetTimerSeam(&seam);
  {
    // The inner block ends the style's life before the checks below it, which look at what its
    // destructor leaves behind.
    wnd::cGuiStyle style;
    EXPECT_EQ(wnd::cGuiStyle::Current(), &style);
    EXPECT_EQ(timers.at(wnd::kGuiStyleTimerId), 5000);
    EXPECT_EQ(style.gui_font, QApplication::font());
    EXPECT_EQ(style.menu_font, QApplication::font("QMenu"));
    // A font set in points reports a pixel size of -1, so the test follows whichever unit is in
    // use. Both cut off the fraction: 9 points times 0.8 is 7.2, which gives 7.
    if (style.gui_font.pixelSize() > 0) {
      EXPECT_EQ(style.small_gui_font.pixelSize(), style.gui_font.pixelSize() * 8 / 10);
    } else {
      EXPECT_EQ(style.small_gui_font.pointSize(),
                static_cast<int>(style.gui_font.pointSizeF() * 0.8));
    }
    // Offscreen knows no cursor theme: the metrics stay at their defaults.
    EXPECT_EQ(style.cursor_width, 32);
    EXPECT_EQ(style.cursor_height, 32);

    const QPalette saved = QApplication::palette();
    EXPECT_EQ(style.CtlColorStatic().color(), saved.color(QPalette::Window));
    QPalette changed = saved;
    changed.setColor(QPalette::Window, QColor(10, 20, 30));
    changed.setColor(QPalette::WindowText, QColor(200, 100, 50));
    changed.setColor(QPalette::PlaceholderText, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    // The style has already read the old palette once, so this passes only if it notices the
    // change on use. The one call also brings the text and grey colours up to date.
    EXPECT_EQ(style.CtlColorStatic().color(), QColor(10, 20, 30));
    EXPECT_EQ(style.window_text_colour, QColor(200, 100, 50));
    EXPECT_EQ(style.grey_text_colour, QColor(1, 2, 3));
    QApplication::setPalette(saved);
    style.MenuFont();  // the grey text changed back: read again
    EXPECT_EQ(style.grey_text_colour, saved.color(QPalette::PlaceholderText));
    EXPECT_EQ(style.window_colour, saved.color(QPalette::Window));

    // The refresh reads the cursor's theme again only after the desktop told of a change of its
    // settings, once.
    style.cursor_width = 5;
    wnd::cGuiStyle::Refresh();
    EXPECT_EQ(style.cursor_width, 5);
    wnd::cGuiStyle::DesktopSettingsChanged();
    wnd::cGuiStyle::Refresh();
    EXPECT_EQ(style.cursor_width, 32);
    // Marks the width again to show that the notice was used up by the one refresh before.
    style.cursor_width = 5;
    wnd::cGuiStyle::Refresh();
    EXPECT_EQ(style.cursor_width, 5);
  }
  // The destructor has stopped the refresh timer and withdrawn the style as the current one.
  EXPECT_TRUE(timers.empty());
  EXPECT_EQ(wnd::cGuiStyle::Current(), nullptr);
  EXPECT_EQ(wnd::cGuiStyle::RefreshTimer(), 0u);
  // Taken away only after the style is gone, so its timer was stopped through the same seam that
  // started it.
  plat::SetTimerSeam(nullptr);
}

}  // namespace
