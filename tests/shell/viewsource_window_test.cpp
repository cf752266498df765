// The source viewer over a scripted library behind the binding table: a site's source request
// makes the library queue the viewer's update and show; the viewer then holds the document
// read-only, shows the caret and the zoom in its status bar, never offers a context menu, only
// grows, and its close box reports the close, after which the library's hide removes it.
#include <gtest/gtest.h>

#include <Qsci/qsciscintillabase.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "ui/site-window.h"
#include "ui/viewsource-window.h"
#include "wnd/wnd-layers.h"
#include "uiobject.h"
#include "window_test_fixture.h"
#include "support/loaded_libraries.h"

namespace {

using Sci = QsciScintillaBase;

// What the scripted library hands out and what it was told.
struct cFakeLibrary {
  QString labels[6];  // title, address, file, line, column, close
  QString address;
  QString file_name;
  QString content;
  std::deque<int32_t> queue;  // the commands of the open cycle
  bool viewer_visible = false;
  std::vector<std::string> calls;
  int pools_made = 0;
  int pools_freed = 0;
  int32_t fail_command = 0;
  int32_t fail_code = 0;
};
// Global because the table's callbacks capture nothing and so can reach their state no other way;
// SetUp replaces the whole value before each test.
cFakeLibrary library;

using window_test::Argument;

// The common part of a pop: it logs the command, hands out a pool and fails on request. The pool
// is handed out before the failure check, so a failing pop too leaves one that has to be freed;
// the first handle is 101.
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
  // This has to run first, since it empties the table and would wipe out entries set before it. It
  // keeps the addresses of the pool count and the queue, so library must stay in place while the
  // table is in use.
  window_test::FillCycleTable(&library.pools_freed, &library.queue);
  // The site container stands in: its language pop makes it, its source request fills the viewer.
  kprt_table.kprt_ui_ksites_command_update_language_pop =
      [](kprt_controller_handle, kprt_ksites_update_language_record*, kprt_result_code*,
         kprt_argument_pool*) -> int32_t { return 1; };
  kprt_table.kprt_ui_ksites_event_select_source_report = [](kprt_controller_handle, const kprt_event_site_record*,
                                                            kprt_result_code*) -> int32_t {
    library.calls.push_back("report 1101021");
    // viewer_visible follows the show and hide pops, so a request while the viewer is up queues
    // three commands, hide, update and show, and otherwise only the last two.
    if (library.viewer_visible) library.queue.push_back(KPRT_COMMAND_VIEWSOURCE_HIDE);
    library.queue.push_back(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE);
    library.queue.push_back(KPRT_COMMAND_VIEWSOURCE_SHOW);
    return 1;
  };
  kprt_table.kprt_ui_viewsource_event_close_report = [](kprt_controller_handle, const kprt_event_record* record,
                                                        kprt_result_code*) -> int32_t {
    library.calls.push_back("report " + std::to_string(record->event_id));
    library.queue.push_back(KPRT_COMMAND_VIEWSOURCE_HIDE);
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_update_language_pop =
      [](kprt_controller_handle, kprt_viewsource_update_language_record* record, kprt_result_code* code,
         kprt_argument_pool* pool) -> int32_t {
    if (!Popped(record->command_id, code, pool)) return 0;
    // Argument puts a leading U+FEFF on the stored label itself and returns a pointer into it, so
    // the label must not change while the record is in use.
    for (int i = 0; i < 6; ++i) record->texts[i] = Argument(&library.labels[i]);
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_update_viewsource_pop =
      [](kprt_controller_handle, kprt_viewsource_update_viewsource_record* record, kprt_result_code* code,
         kprt_argument_pool* pool) -> int32_t {
    if (!Popped(record->command_id, code, pool)) return 0;
    record->address = Argument(&library.address);
    record->file_name = Argument(&library.file_name);
    record->content = Argument(&library.content);
    record->status = 106;
    record->line = 0;
    record->column = 0;
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_show_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                      kprt_result_code* code) -> int32_t {
    if (!Popped(record->command_id, code, nullptr)) return 0;
    library.viewer_visible = true;
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_hide_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                      kprt_result_code* code) -> int32_t {
    if (!Popped(record->command_id, code, nullptr)) return 0;
    library.viewer_visible = false;
    return 1;
  };
}

const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kestrin-ksdl version=\"3.0\">\n"
    "  <!-- the home slide -->\n"
    "  <slide width=\"400\" height=\"300\">\n"
    "    <text x=\"10\" y=\"20\">Welcome \xc3\xa9t\xc3\xa9</text>\n"
    "  </slide>\n"
    "</kestrin-ksdl>\n";

// Each test starts with a fresh scripted library and a controller that has already run the two
// language commands. The viewer object therefore exists from the start, but its window appears
// only after a source request.
class cViewSourceWindow : public testing::Test {
 protected:
  void SetUp() override {
    wnd::cScintilla::SetModulePath(QStringLiteral(KP_SCINTILLA_MODULE));
    library = cFakeLibrary();
    const char* labels[] = {"View source", "Kestrin address", "Source KSDL document", "Line", "Character", "Close"};
    for (int i = 0; i < 6; ++i) library.labels[i] = QString::fromLatin1(labels[i]);
    library.address = QStringLiteral("test*local");
    library.file_name = QStringLiteral("home.ksdl");
    library.content = QString::fromUtf8(kDocument);
    FillTable();
    controller = std::make_unique<cController>();
    // The run cycle's language commands: the site container and the viewer exist from then on.
    ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_KSITES_UPDATE_LANGUAGE));
    ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE));
    // A source request comes from a site window: the container reports it for its current site.
    cUIKcontainer* container = FindSiteContainer(controller.get());
    ASSERT_NE(container, nullptr);
    container->SetCurrentSite(container->FindSite(1, true));
  }
  void TearDown() override {
    // The controller goes first, while the table is still filled; otherwise a call made during its
    // destruction would find an empty entry.
    controller.reset();
    kprt_table = cKprtTable();
  }

  KP::cUIViewSource* Viewer() const {
    return static_cast<KP::cUIViewSource*>(controller->Registry().Find(KPRT_COMMAND_VIEWSOURCE_SHOW, false));
  }
  // Null while no window exists. A hide deletes the window, so a pointer kept across one dangles;
  // call this again instead.
  KP::cUIViewSourceWnd* Window() const { return Viewer()->window.get(); }
  // The menu's source request, as a test raises it (no menu of this build reports it).
  void RequestSource() {
    // The ASSERT macros return from this helper only, so a test that calls it goes on after a
    // failure here.
    ASSERT_TRUE(controller->Raise(KPRT_EVENT_KSITES_SELECT_SOURCE));
    ASSERT_NE(Window(), nullptr);
  }
  QAbstractScrollArea* Editor() const { return Window()->text_view.Editor(); }
  // A Scintilla message to the text view, through its module as the viewer sends them.
  intptr_t Send(unsigned int message, uintptr_t wparam = 0, intptr_t lparam = 0) const {
    return Window()->text_view.Send(message, wparam, lparam);
  }
  QString EditorText() const {
    // The length is in UTF-8 bytes, not characters, so each é of the document counts as two. The
    // buffer has one byte more for the terminating zero.
    const auto length = Send(Sci::SCI_GETTEXTLENGTH);
    QByteArray bytes(static_cast<int>(length) + 1, '\0');
    Send(Sci::SCI_GETTEXT, static_cast<uintptr_t>(bytes.size()), reinterpret_cast<intptr_t>(bytes.data()));
    return QString::fromUtf8(bytes.constData());
  }
  QString Status() const { return static_cast<QStatusBar*>(Window()->status_bar.handle)->currentMessage(); }
  QString Shown(const wnd::cTextCtrl& control) const { return static_cast<QLabel*>(control.handle)->text(); }

  std::unique_ptr<cController> controller;
};

// ZoomPercent takes (size + zoom) / size as a percentage and rounds down to a multiple of 5: with
// size 9 and zoom -2, 7 / 9 is 77.7 %, shown as 75. Where the zoomed size falls to 2 or 0 the last
// percent stays, as -8 on size 10 keeps 115, and so it does for a style size of 0.
TEST(ViewSourceTexts, ZoomPercentAndStatusText) {
  const struct {
    int32_t zoom, size, last, percent;
  } cases[] = {
      {0, 10, 100, 100},  {1, 10, 100, 110}, {1, 9, 100, 110},  {3, 9, 100, 130},
      {-2, 9, 100, 75},   {-7, 10, 100, 30}, {-8, 10, 115, 115}, {-10, 10, 45, 45},
      {20, 10, 100, 300}, {5, 0, 85, 85},    {-1, 7, 100, 85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << "/" << c.size);
    EXPECT_EQ(KP::ZoomPercent(c.zoom, c.size, c.last), c.percent);
  }
  EXPECT_EQ(KP::ViewSourceStatusText(100, QStringLiteral("Line"), 3, QStringLiteral("Character"), 12),
            QStringLiteral("  100%         Line: 3    Character: 12"));
  // A label's "%" is shown as it is.
  EXPECT_EQ(KP::ViewSourceStatusText(5, QStringLiteral("%2"), 1, QStringLiteral("C"), 1),
            QStringLiteral("    5%         %2: 1    C: 1"));

  const struct {
    const char* label;
    const char* shown;
  } labels[] = {{"Kestrin address", "Kestrin address:"}, {"File:", "File:"}, {"A : b", "A : b:"}, {"", ""}};
  for (const auto& c : labels) {
    EXPECT_EQ(KP::WithColon(QString::fromLatin1(c.label)), QString::fromLatin1(c.shown));
  }
}

TEST_F(cViewSourceWindow, QScintillaLoadsWithTheFirstTextView) {
  // Holds only while nothing earlier in the process has made a text view, so this test has to run
  // before the others of its fixture.
  EXPECT_FALSE(IsLibraryLoaded("libqscintilla2"));
  RequestSource();
  ASSERT_NE(Editor(), nullptr);
  EXPECT_TRUE(IsLibraryLoaded("libqscintilla2"));
  EXPECT_EQ(EditorText(), QString::fromUtf8(kDocument));
}

TEST_F(cViewSourceWindow, ASourceRequestShowsTheDocumentReadOnlyUnderTheLabels) {
  // This label brings its own colon, and the window must not add a second. The dispatch that
  // follows accounts for the second "pop 2201054" in the expected calls.
  library.labels[2] = QStringLiteral("Source KSDL document:");
  ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE));
  RequestSource();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"pop 2201054", "pop 2201054", "report 1101021",
                                                     "pop 2201055", "pop 2201056"}));
  EXPECT_EQ(library.pools_made, library.pools_freed);
  EXPECT_TRUE(Window()->IsVisible());
  EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("View source"));
  // Among the site windows, resizable with a maximise box: its layout fixes no size.
  EXPECT_EQ(wnd::cZOrderManager::Instance().LayerOf(Window()->handle), wnd::kLayerSites);
  EXPECT_TRUE(Window()->handle->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(Window()->handle->minimumSize(), QSize(0, 0));
  EXPECT_EQ(Window()->handle->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_EQ(Shown(Window()->address_label), QStringLiteral("Kestrin address:"));
  EXPECT_EQ(Shown(Window()->file_label), QStringLiteral("Source KSDL document:"));
  EXPECT_EQ(Shown(Window()->address), QStringLiteral("test*local"));
  EXPECT_EQ(Shown(Window()->file_name), QStringLiteral("home.ksdl"));
  EXPECT_TRUE(Window()->address_label.handle->font().bold());
  EXPECT_FALSE(Window()->address.handle->font().bold());
  // The values start right of the wider label, the file row one label height lower.
  EXPECT_EQ(Window()->file_name.handle->x(), Window()->address.handle->x());
  // With labels 16 pixels high, for example, the file row starts at 16 + 5 = 21 and the text view
  // at 2 × 16 + 7 = 39.
  EXPECT_EQ(Window()->file_name.handle->y(), Window()->address_label.handle->height() + 5);

  EXPECT_EQ(EditorText(), QString::fromUtf8(kDocument));
  EXPECT_EQ(Send(Sci::SCI_GETREADONLY), 1);
  EXPECT_EQ(Send(Sci::SCI_GETLEXER), Sci::SCLEX_XML);
  EXPECT_EQ(Send(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_WORD);
  EXPECT_EQ(Send(Sci::SCI_GETCODEPAGE), Sci::SC_CP_UTF8);
  EXPECT_EQ(Send(Sci::SCI_GETMARGINWIDTHN, 0ul), 35);
  // Scintilla colours keep red in the low byte and blue in the third, so this value is a dark
  // blue: red 0, green 0, blue 120.
  EXPECT_EQ(Send(Sci::SCI_STYLEGETFORE, 1ul), 120 << 16);

  // Typing changes nothing.
  Editor()->setFocus();
  QTest::keyClicks(Editor()->viewport(), QStringLiteral("xyz"));
  QTest::keyClick(Editor()->viewport(), Qt::Key_Delete);
  EXPECT_EQ(EditorText(), QString::fromUtf8(kDocument));

  // The text view lies under the two rows and above the status bar.
  const QRect view = Editor()->geometry();
  EXPECT_EQ(view.y(), 2 * Window()->address_label.handle->height() + 7);
  EXPECT_EQ(view.bottom() + 1, Window()->status_bar.handle->y());
  EXPECT_EQ(view.width(), Window()->handle->width());
}

TEST_F(cViewSourceWindow, TheStatusBarCountsTheCaretFromOne) {
  RequestSource();
  const struct {
    int position;
    int line, column;
  } cases[] = {{0, 1, 1}, {39, 2, 1}, {43, 2, 5}, {static_cast<int>(sizeof(kDocument)) - 2, 7, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(c.position));
    // The status bar is written on an update that painting raises, so the grab forces a paint;
    // without it the bar could still show the previous caret.
    Window()->handle->grab();
    QApplication::processEvents();
    EXPECT_EQ(Status(), KP::ViewSourceStatusText(100, QStringLiteral("Line"), c.line, QStringLiteral("Character"),
                                                 c.column));
  }
}

TEST_F(cViewSourceWindow, TheZoomShowsMultiplesOfFiveAndKeepsTheLastAtTheSmallEnd) {
  RequestSource();
  const int size = static_cast<int>(Send(Sci::SCI_STYLEGETSIZE, static_cast<unsigned long>(Sci::STYLE_DEFAULT)));
  ASSERT_GT(size, 0);
  int expected = 100;
  // The order matters, because each expected percent is the "last" of the next call. With a
  // default size of 10 the run is 110, 130, 80, 50, then 50 again since -10 leaves no size, then
  // 140 and 100.
  for (int zoom : {1, 3, -2, -5, -10, 4, 0}) {
    SCOPED_TRACE(zoom);
    Send(Sci::SCI_SETZOOM, static_cast<unsigned long>(zoom));
    expected = KP::ZoomPercent(zoom, size, expected);
    EXPECT_EQ(Window()->ZoomPercentShown(), expected);
    EXPECT_EQ(expected % 5, 0);
    EXPECT_TRUE(Status().startsWith(QString::number(expected).rightJustified(5) + QLatin1Char('%')));
  }
  // A default style without a size keeps the last percent.
  Send(Sci::SCI_SETZOOM, 2ul);
  const int shown = Window()->ZoomPercentShown();
  // With a size of 0 there is nothing to divide by, so the percent from zoom 2 has to stay
  // although the zoom moves to 5.
  Send(Sci::SCI_STYLESETSIZE, static_cast<unsigned long>(Sci::STYLE_DEFAULT), 0l);
  Send(Sci::SCI_SETZOOM, 5ul);
  EXPECT_EQ(Window()->ZoomPercentShown(), shown);
}

TEST_F(cViewSourceWindow, RightClickingTheTextViewShowsNoMenu) {
  RequestSource();
  QWidget* popup = nullptr;
  // A menu that runs its own event loop would block the sendEvent below. This timer fires inside
  // such a loop, notes the popup and closes it, so the test fails instead of hanging.
  QTimer::singleShot(0, [&popup] {
    popup = QApplication::activePopupWidget();
    if (popup != nullptr) popup->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), Editor()->viewport()->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(Editor()->viewport(), &event);
  QApplication::processEvents();
  EXPECT_EQ(popup, nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(cViewSourceWindow, ALongFileNameWidensTheWindowAndAShortOneNeverShrinksIt) {
  RequestSource();
  EXPECT_EQ(plat::FrameRect(Window()->handle).width(), KP::kViewSourceMinWidth);
  EXPECT_EQ(plat::FrameRect(Window()->handle).height(), KP::kViewSourceMinHeight);
  library.file_name = QStringLiteral("a-very-long-folder-name/").repeated(8) + QStringLiteral("home.ksdl");
  // Dispatching the update alone keeps the same window. A new source request would replace it, and
  // its width would then tell nothing about growing only.
  ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE));
  const int wide = plat::FrameRect(Window()->handle).width();
  EXPECT_GT(wide, KP::kViewSourceMinWidth);
  EXPECT_GE(wide, Window()->file_name.handle->geometry().right());
  library.file_name = QStringLiteral("b.ksdl");
  ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE));
  EXPECT_EQ(plat::FrameRect(Window()->handle).width(), wide);
  EXPECT_EQ(Shown(Window()->file_name), QStringLiteral("b.ksdl"));
}

TEST_F(cViewSourceWindow, TheCloseBoxReportsAndTheLibrarysHideRemovesTheWindow) {
  RequestSource();
  library.calls.clear();
  // The hide of the report's own cycle deletes the window while its close is being handled.
  Window()->handle->close();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"report 1101042", "pop 2201057"}));
  EXPECT_EQ(Viewer()->window, nullptr);
  EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);

  // The next request gets a new window at 100 % with the last texts.
  library.content = QStringLiteral("<kestrin-ksdl/>");
  RequestSource();
  EXPECT_EQ(Window()->ZoomPercentShown(), 100);
  EXPECT_EQ(EditorText(), QStringLiteral("<kestrin-ksdl/>"));
}

TEST_F(cViewSourceWindow, ASecondRequestWhileShownHidesUpdatesAndShowsAgain) {
  RequestSource();
  library.calls.clear();
  library.address = QStringLiteral("other*local");
  ASSERT_TRUE(controller->Raise(KPRT_EVENT_KSITES_SELECT_SOURCE));
  EXPECT_EQ(library.calls, (std::vector<std::string>{"report 1101021", "pop 2201057", "pop 2201055", "pop 2201056"}));
  // The hide has deleted the first window, so this is a new one; a pointer taken before the
  // request must not be used.
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Shown(Window()->address), QStringLiteral("other*local"));
}

TEST_F(cViewSourceWindow, EachUpdateWhileShownReplacesTheWholeDocument) {
  RequestSource();
  // The long text comes first, so that leftovers of it would show behind "<a/>". The others cover
  // characters of two and four UTF-8 bytes, no text at all, which Argument passes as a null
  // pointer, and a text that already has its mark.
  const QString contents[] = {QString::fromUtf8(kDocument).repeated(50), QStringLiteral("<a/>"),
                              QStringLiteral("<b>\u00e9\U0001F600</b>"), QString(), QStringLiteral("\uFEFF<c/>")};
  for (const QString& content : contents) {
    SCOPED_TRACE(content.left(10).toStdString());
    library.content = content;
    ASSERT_TRUE(controller->Registry().DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE));
    // The library's leading U+FEFF is dropped.
    EXPECT_EQ(EditorText(), content.startsWith(QChar(0xFEFF)) ? content.mid(1) : content);
    // Scintilla refuses text changes while read-only, so each update has to lift the flag and set
    // it again; this checks the second half.
    EXPECT_EQ(Send(Sci::SCI_GETREADONLY), 1);
  }
}

TEST_F(cViewSourceWindow, AFailingPopStopsWithItsCodeAndFreesThePool) {
  const int32_t commands[] = {KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE,
                              KPRT_COMMAND_VIEWSOURCE_SHOW, KPRT_COMMAND_VIEWSOURCE_HIDE};
  for (int32_t command : commands) {
    SCOPED_TRACE(command);
    library.fail_command = command;
    // Each command gets a different code, such as 411200054 for the language update, so a status
    // left from the previous round cannot pass.
    library.fail_code = 411200000 + command % 100;
    EXPECT_FALSE(controller->Registry().DispatchCommand(command));
    EXPECT_EQ(controller->Status(), library.fail_code);
    EXPECT_EQ(library.pools_made, library.pools_freed);
    EXPECT_EQ(Viewer()->window, nullptr);
    // Puts the controller back to success so that the next round does not start with this failure.
    controller->SetStatus(KPRT_RESULT_SUCCESS);
  }
}

TEST_F(cViewSourceWindow, Screenshot) {
  RequestSource();
  Send(Sci::SCI_GOTOPOS, 43ul);
  // The first paint raises the update that writes the status bar; the second shows it.
  Window()->handle->grab();
  EXPECT_FALSE(Status().isEmpty());
  const QImage shot = Window()->handle->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // The picture goes to the working directory of the test run and replaces an earlier one.
  EXPECT_TRUE(shot.save(QStringLiteral("source-viewer.png")));
}

}  // namespace
