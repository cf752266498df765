// The window base on the offscreen platform: Qt events reach the window's operations with their
// arguments, the procedure's routing and results, the outer size through the frame seam, the map
// entry's life and deletion inside a window's own operation, which dialogs map as the user's
// choice, and the rectangle operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <string>
#include <vector>

#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace {

// Joins a name and its integers with single spaces, so Text("ButtonDown", {10, 20, 1}) gives
// "ButtonDown 10 20 1". The expected strings in the tests are compared with this exact form.
std::string Text(const char* name, std::initializer_list<int> values = {}) {
  std::string text = name;
  for (int value : values) text += " " + std::to_string(value);
  return text;
}

// Records every operation it receives with its arguments.
class cRecordingWnd : public wnd::cBaseWnd {
 public:
  using cBaseWnd::cBaseWnd;

  bool OnCreate() override {
    calls.push_back("Create");
    return true;
  }
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override {
    calls.push_back(Text("ButtonDown", {x, y, keys}));
    // The callback comes last, after the call is recorded, because it may delete this window.
    // Nothing here may touch a member after it returns.
    if (on_button_down) on_button_down();
  }
  void OnButtonUp(int32_t x, int32_t y, int32_t button) override {
    calls.push_back(Text("ButtonUp", {x, y, button}));
  }
  void OnMouseMove(int32_t x, int32_t y, int32_t keys) override {
    calls.push_back(Text("MouseMove", {x, y, keys}));
  }
  void OnRightDoubleClick(int32_t x, int32_t y, int32_t keys) override {
    calls.push_back(Text("RightDoubleClick", {x, y, keys}));
  }
  void OnLeftDoubleClick(int32_t x, int32_t y, int32_t keys) override {
    calls.push_back(Text("LeftDoubleClick", {x, y, keys}));
  }
  bool OnMouseWheel(int32_t x, int32_t y, int32_t delta, int32_t keys) override {
    calls.push_back(Text("Wheel", {x, y, delta, keys}));
    // The answer decides the routing: true keeps the turn here, while false lets the procedure
    // pass it to another window under the cursor.
    return takes_wheel;
  }
  void OnKeyDown(int32_t key) override { calls.push_back(Text("KeyDown", {key})); }
  bool OnContextMenu(int32_t x, int32_t y) override {
    calls.push_back(Text("ContextMenu", {x, y}));
    return true;
  }
  void OnScreensChanged() override { calls.push_back("ScreensChanged"); }
  void OnAppActivated() override { calls.push_back("AppActivated"); }
  void OnSetFocus() override { calls.push_back("SetFocus"); }
  void OnKillFocus() override { calls.push_back("KillFocus"); }
  void OnShowWindow(int32_t shown) override { calls.push_back(Text("ShowWindow", {shown})); }
  bool OnClose() override {
    calls.push_back("Close");
    // True means that the close is dealt with and the window stays; false lets the close go on to
    // the window's destruction.
    return keep_on_close;
  }
  bool OnDestroy() override {
    calls.push_back("Destroy");
    return true;
  }

  std::vector<std::string> calls;
  bool takes_wheel = false;
  bool keep_on_close = true;
  std::function<void()> on_button_down;
};

// The turn goes into the angle delta, vertical only, with the pixel delta left empty. Callers give
// different local and global points, so the recorded text shows which of the two the window was
// told.
QWheelEvent Wheel(QPoint local, QPoint global, int delta, Qt::KeyboardModifiers modifiers) {
  return QWheelEvent(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                     Qt::NoScrollPhase, false);
}

class WndTest : public testing::Test {
 protected:
  // The seams hold for the whole process, and the frame seam is given the address of a test's
  // local variable. gtest runs this also after a failed ASSERT, so no later test starts with a
  // seam left set.
  void TearDown() override {
    plat::SetCursorSeam(nullptr);
    plat::SetFrameMarginsSeam(nullptr);
  }
};

TEST_F(WndTest, QtEventsReachTheirOperations) {
  cRecordingWnd window;
  ASSERT_TRUE(window.Create());
  QWidget* widget = window.handle;
  // Creation is itself recorded as "Create", so the log is emptied before any event is sent.
  window.calls.clear();

  struct Case {
    std::function<void()> send;
    std::string expected;
  };
  const QPoint p(10, 20);
  // The last number of a ButtonDown is a mask of what is held: left 1, right 2, Shift 4, Control
  // 8, middle 16. Right with Shift gives 2 + 4 = 6, and middle with Control gives 16 + 8 = 24. A
  // ButtonUp carries the released button alone, without modifiers, so the matching releases give 2
  // and 16.
  const std::vector<Case> cases = {
      {[&] { QTest::mousePress(widget, Qt::LeftButton, {}, p); }, "ButtonDown 10 20 1"},
      {[&] { QTest::mouseRelease(widget, Qt::LeftButton, {}, p); }, "ButtonUp 10 20 1"},
      {[&] { QTest::mousePress(widget, Qt::RightButton, Qt::ShiftModifier, p); },
       "ButtonDown 10 20 6"},
      {[&] { QTest::mouseRelease(widget, Qt::RightButton, Qt::ShiftModifier, p); },
       "ButtonUp 10 20 2"},
      {[&] { QTest::mousePress(widget, Qt::MiddleButton, Qt::ControlModifier, p); },
       "ButtonDown 10 20 24"},
      {[&] { QTest::mouseRelease(widget, Qt::MiddleButton, Qt::ControlModifier, p); },
       "ButtonUp 10 20 16"},
      {[&] {
         QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(3, 4), widget->mapToGlobal(QPointF(3, 4)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(widget, &e);
       },
       "LeftDoubleClick 3 4 1"},
      {[&] {
         QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(3, 4), widget->mapToGlobal(QPointF(3, 4)),
                       Qt::RightButton, Qt::RightButton, Qt::NoModifier);
         QApplication::sendEvent(widget, &e);
       },
       "RightDoubleClick 3 4 2"},
      {[&] {
         // No button caused this move, but the left one is held with Shift, so the mask is 1 + 4 =
         // 5: it comes from the held buttons and not from the event's own button.
         QMouseEvent e(QEvent::MouseMove, QPointF(5, 6), widget->mapToGlobal(QPointF(5, 6)),
                       Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
         QApplication::sendEvent(widget, &e);
       },
       "MouseMove 5 6 5"},
      {[&] {
         // The wheel is reported in screen coordinates, 100 200 and not the local 1 1, and its
         // delta arrives undivided: two notches of 120 stay 240.
         QWheelEvent e = Wheel(QPoint(1, 1), QPoint(100, 200), 240, Qt::ControlModifier);
         QApplication::sendEvent(widget, &e);
       },
       "Wheel 100 200 240 8"},
      {[&] {
         QWheelEvent e = Wheel(QPoint(1, 1), QPoint(100, 200), -120, Qt::NoModifier);
         QApplication::sendEvent(widget, &e);
       },
       "Wheel 100 200 -120 0"},
      {[&] { QTest::keyClick(widget, Qt::Key_Return); }, "KeyDown 13"},
      {[&] { QTest::keyClick(widget, Qt::Key_Enter); }, "KeyDown 13"},
      {[&] { QTest::keyClick(widget, Qt::Key_Escape); }, "KeyDown 27"},
      {[&] { QTest::keyClick(widget, Qt::Key_A); }, "KeyDown 65"},
      {[&] {
         // Like the wheel, the context menu is reported at its global point, 40 50, unlike the
         // button and move cases, which report the local one.
         QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 3), QPoint(40, 50));
         QApplication::sendEvent(widget, &e);
       },
       "ContextMenu 40 50"},
      {[&] {
         // This custom event type stands for a change of the screens; the number has to stay equal
         // to the one that the window answers with OnScreensChanged.
         QEvent e(static_cast<QEvent::Type>(QEvent::User + 1));
         QApplication::sendEvent(widget, &e);
       },
       "ScreensChanged"},
      {[&] {
         QFocusEvent e(QEvent::FocusIn);
         QApplication::sendEvent(widget, &e);
       },
       "SetFocus"},
      {[&] {
         QFocusEvent e(QEvent::FocusOut);
         QApplication::sendEvent(widget, &e);
       },
       "KillFocus"},
  };
  for (const Case& c : cases) {
    window.calls.clear();
    c.send();
    // An ASSERT and not an EXPECT, since front() on an empty vector is undefined.
    ASSERT_FALSE(window.calls.empty()) << c.expected;
    EXPECT_EQ(window.calls.front(), c.expected);
    // Exactly one operation per case: keyClick, for example, sends a press and a release, and the
    // release must add nothing to the log.
    EXPECT_EQ(window.calls.size(), 1u) << c.expected;
  }
}

TEST_F(WndTest, AltF4AndSpontaneousShowsReachNothing) {
  cRecordingWnd window;
  ASSERT_TRUE(window.Create());
  window.calls.clear();
  QTest::keyClick(window.handle, Qt::Key_F4, Qt::AltModifier);
  QShowEvent show;
  // A spontaneous show is one that comes from the window system and not from the program's own
  // request, so it must not be recorded as a ShowWindow.
  QSpontaneKeyEvent::setSpontaneous(&show);
  qApp->notify(window.handle, &show);  // sendEvent would make it non-spontaneous
  EXPECT_TRUE(window.calls.empty());

  plat::Msg alt_f4;
  alt_f4.kind = plat::MsgKind::kSysKeyDown;
  alt_f4.keys = plat::kKeyF4;
  // Given straight to the procedure, Alt+F4 is reported as handled although no operation ran: it
  // is swallowed there.
  EXPECT_TRUE(wnd::WindowProc(window.handle, alt_f4).handled);
}

TEST_F(WndTest, OnlyTheApplicationBecomingActiveIsReported) {
  cRecordingWnd window;
  ASSERT_TRUE(window.Create());
  window.calls.clear();
  // The signal is emitted by hand, so the test does not depend on the platform really activating
  // the application.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(window.calls.empty());
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"AppActivated"}));
}

TEST_F(WndTest, ShowAndHideAskedByTheShellAreReported) {
  cRecordingWnd window;
  ASSERT_TRUE(window.Create());
  window.calls.clear();
  EXPECT_TRUE(window.Show(wnd::kShowNA));
  EXPECT_TRUE(window.IsVisible());
  EXPECT_TRUE(window.Hide());
  // The whole log is compared, so each request must be reported once and a show without activation
  // must bring no SetFocus.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"ShowWindow 1", "ShowWindow 0"}));
}

TEST_F(WndTest, OnlyADialogThatTakesTheKeyboardMapsAsTheUsersChoice) {
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.JoinLayer(wnd::kLayerDialogs));
  // Qt maps a window that carries this property with a user time of 0, which asks the window
  // manager not to focus it.
  const auto maps_without_user_time = [&] {
    return dialog.handle->windowHandle()->property("_q_showWithoutActivating").toBool();
  };
  wnd::ForgetUserPresence();
  // A precondition: if one of our windows already held the focus, the first show would no longer
  // stand for one made while the user is elsewhere.
  ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
  // Shown while the user is in another program (a link handed over): no choice of the user's.
  dialog.Show(wnd::kShowNormal);
  EXPECT_TRUE(maps_without_user_time());
  EXPECT_NE(wnd::cZOrderManager::Instance().KeyboardWindow(), dialog.handle);
  dialog.Hide();
  // Shown for the user's own input: it maps as the user's choice and takes the keyboard.
  {
    // The scope counts as the user's input only while it lives, so the show has to happen inside
    // the same block.
    const wnd::cUserInputScope input(true);
    dialog.Show(wnd::kShowNormal);
  }
  EXPECT_FALSE(maps_without_user_time());
  EXPECT_EQ(wnd::cZOrderManager::Instance().KeyboardWindow(), dialog.handle);
}

TEST_F(WndTest, CloseIsKeptOrClosedByTheAnswer) {
  cRecordingWnd kept;
  ASSERT_TRUE(kept.Create());
  kept.Show(wnd::kShow);
  // QWidget::close answers whether the widget was closed, so a window that keeps itself makes it
  // answer false.
  EXPECT_FALSE(kept.handle->close());
  EXPECT_TRUE(kept.IsVisible());
  ASSERT_NE(kept.handle, nullptr);
  EXPECT_EQ(kept.calls.back(), "Close");

  cRecordingWnd closed;
  closed.keep_on_close = false;
  ASSERT_TRUE(closed.Create());
  closed.Show(wnd::kShow);
  // Kept before the close, because the window's own handle is null afterwards and the map still
  // has to be asked about this widget.
  QWidget* widget = closed.handle;
  EXPECT_TRUE(widget->close());
  EXPECT_EQ(closed.handle, nullptr);
  EXPECT_EQ(wnd::FindWindow(widget), nullptr);
  EXPECT_EQ(closed.calls.back(), "Destroy");
  // Carries out the widget's deferred deletion here, after the last use of its pointer, so that
  // nothing is left over for the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WndTest, ContextMenuAndCloseResultsFollowTheOperations) {
  wnd::cBaseWnd plain;
  ASSERT_TRUE(plain.Create());
  using plat::MsgKind;
  // The defaults: only the close is handled (the window stays).
  const std::pair<MsgKind, bool> defaults[] = {
      {MsgKind::kClose, true},         {MsgKind::kContextMenu, false},
      {MsgKind::kMouseWheel, false},   {MsgKind::kEraseBackground, false},
      {MsgKind::kMeasureItem, false},  {MsgKind::kDrawItem, false},
      {MsgKind::kCopyData, false},     {MsgKind::kCommand, false},
      {MsgKind::kKeyDown, false},
  };
  for (const auto& [kind, handled] : defaults) {
    plat::Msg msg;
    msg.kind = kind;
    // Only the wheel case needs a delta; it is set for every kind to keep the loop plain.
    msg.delta = 120;
    EXPECT_EQ(wnd::WindowProc(plain.handle, msg).handled, handled) << static_cast<int>(kind);
  }
  EXPECT_NE(plain.handle, nullptr);

  // A handle outside the map goes nowhere.
  QWidget stranger;
  plat::Msg close;
  close.kind = MsgKind::kClose;
  EXPECT_FALSE(wnd::WindowProc(&stranger, close).handled);
}

TEST_F(WndTest, UnhandledWheelGoesOnceToAnotherWindowUnderTheCursor) {
  cRecordingWnd first;
  cRecordingWnd second;
  ASSERT_TRUE(first.Create());
  ASSERT_TRUE(second.Create());
  first.handle->setGeometry(100, 100, 50, 50);
  second.handle->setGeometry(300, 100, 50, 50);
  first.Show(wnd::kShow);
  second.Show(wnd::kShow);
  // A lambda without captures can read a static local, so assigning to it later moves the cursor
  // that the seam reports.
  static QPoint cursor;
  plat::SetCursorSeam([] { return cursor; });
  // Makes sure that the second window, which covers 300 to 349 across and 100 to 149 down, is
  // really found at this point; the forwarding checks below rest on it.
  ASSERT_EQ(plat::WindowAt(QPoint(320, 120)), second.handle);

  plat::Msg wheel;
  wheel.kind = plat::MsgKind::kMouseWheel;
  wheel.delta = 120;

  // Neither takes it: the turn reaches the window under the cursor once and stops there.
  first.calls.clear();
  second.calls.clear();
  cursor = QPoint(320, 120);
  // The first window records the turn and declines it, then the second does the same. A turn
  // handed on again would show as a second entry in one of the logs.
  wnd::WindowProc(first.handle, wheel);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 1u);

  // Over the same window nothing more happens.
  first.calls.clear();
  second.calls.clear();
  cursor = QPoint(120, 120);
  // The point now lies in the first window, which has already declined, so it must not be asked a
  // second time.
  wnd::WindowProc(first.handle, wheel);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(second.calls.empty());

  // A window that takes the turn keeps it.
  first.calls.clear();
  first.takes_wheel = true;
  cursor = QPoint(320, 120);
  EXPECT_TRUE(wnd::WindowProc(first.handle, wheel).handled);
  EXPECT_TRUE(second.calls.empty());

  // Nowhere under the cursor: nothing is forwarded.
  first.takes_wheel = false;
  cursor = QPoint(5000, 5000);
  EXPECT_FALSE(wnd::WindowProc(first.handle, wheel).handled);
  EXPECT_TRUE(second.calls.empty());
}

TEST_F(WndTest, OuterSizeAndPlaceCountTheFrame) {
  const QMargins frame(8, 31, 8, 8);  // 16 wide, 39 high
  plat::SetFrameMarginsSeam(&frame);
  wnd::cBaseWnd window;
  ASSERT_TRUE(window.Create());
  window.Show(wnd::kShow);
  window.handle->resize(300, 200);
  QCoreApplication::processEvents();
  // The client's 300 by 200 plus the frame: 300 + 8 + 8 = 316 and 200 + 31 + 8 = 239.
  EXPECT_EQ(window.width, 316);
  EXPECT_EQ(window.height, 239);
  // The stored place is the outer top-left corner: the client's less the frame.
  window.handle->move(40, 60);
  QCoreApplication::processEvents();
  // Read back from Qt and not assumed to be 40, 60. If the client does land there, the stored
  // place is 32, 29.
  const QPoint client = window.handle->geometry().topLeft();
  EXPECT_EQ(window.x, client.x() - 8);
  EXPECT_EQ(window.y, client.y() - 31);

  // A quiet move leaves the stored place alone.
  window.MoveQuietly(90, 95);
  QCoreApplication::processEvents();
  // Shows that the widget did move, so the unchanged place below means that the move was not
  // noted, and not that it never happened.
  EXPECT_NE(window.handle->geometry().topLeft(), client);
  EXPECT_EQ(window.x, client.x() - 8);
  EXPECT_EQ(window.y, client.y() - 31);
}

TEST_F(WndTest, MapEntryLivesFromCreateToDestroy) {
  QWidget* widget = nullptr;
  {
    cRecordingWnd window;
    EXPECT_EQ(window.handle, nullptr);
    ASSERT_TRUE(window.Create());
    // Outlives the window on purpose: after the block it serves as a key for the map and as the
    // target of a late event.
    widget = window.handle;
    EXPECT_EQ(window.calls.front(), "Create");
    EXPECT_EQ(wnd::FindWindow(widget), &window);
  }
  EXPECT_EQ(wnd::FindWindow(widget), nullptr);
  // An event after destruction goes nowhere.
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(1, 1));
  plat::Msg msg;
  msg.kind = plat::MsgKind::kButtonDown;
  EXPECT_FALSE(wnd::WindowProc(widget, msg).handled);
  // The widget has to exist until here, since an event was sent to it after its window was gone;
  // its deferred deletion runs only now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WndTest, WindowDeletedInsideItsOwnButtonDownIsClean) {
  auto* window = new cRecordingWnd;
  ASSERT_TRUE(window->Create());
  QWidget* widget = window->handle;
  // The window goes away while its own press is still being handled. The widget stays until the
  // deferred deletion, so the release below reaches a widget that no longer has a window.
  window->on_button_down = [window] { delete window; };
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(wnd::FindWindow(widget), nullptr);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(2, 2));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WndTest, OwnerBecomesTransientParent) {
  wnd::cBaseWnd owner;
  ASSERT_TRUE(owner.Create());
  wnd::cBaseWnd dialog(&owner, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create());
  ASSERT_NE(dialog.handle->windowHandle(), nullptr);
  EXPECT_EQ(dialog.handle->windowHandle()->transientParent(), owner.handle->windowHandle());
  // The owner is linked only through the transient parent. As a widget child, the dialog would be
  // deleted by Qt together with its owner's widget.
  EXPECT_EQ(dialog.handle->parentWidget(), nullptr);
}

TEST(WndRectTest, Operations) {
  // The fields are x, y, width and height, and the far edges are exclusive: this one covers 10 to
  // 14 on both axes, so 14 is inside and 15 is not.
  const cRect r{10, 10, 5, 5};
  EXPECT_TRUE(wnd::ContainsPoint(r, 14, 14));
  EXPECT_FALSE(wnd::ContainsPoint(r, 15, 14));
  EXPECT_FALSE(wnd::ContainsPoint(r, 9, 10));

  struct Case {
    cRect rect;
    int px, py, distance;
  };
  // The distance is measured to the nearest covered pixel and is the larger of the two axis
  // distances: x 20 against 14 gives 6, and the point 0, 0 is 10 away on both axes and gives 10,
  // not 14 or 20.
  const Case cases[] = {
      {{10, 10, 5, 5}, 20, 12, 6},
      {{10, 10, 5, 5}, 12, 12, 0},
      {{10, 10, 5, 5}, 0, 0, 10},
      {{10, 10, 5, 5}, 12, 30, 16},
      // A point one pixel below a 1920-wide screen's middle lies 1 away, not 959.
      {{0, 0, 1920, 1080}, 960, 1080, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wnd::DistanceToPoint(c.rect, c.px, c.py), c.distance) << c.px << "," << c.py;
  }

  // Takes left, top, right and bottom, the last two exclusive: the width is 11 - 1 = 10 and the
  // height 22 - 2 = 20.
  const cRect from_edges = wnd::RectFromEdges(1, 2, 11, 22);
  EXPECT_EQ(from_edges.x, 1);
  EXPECT_EQ(from_edges.y, 2);
  EXPECT_EQ(from_edges.width, 10);
  EXPECT_EQ(from_edges.height, 20);

  const cRect screen{0, 0, 100, 100};
  EXPECT_TRUE(wnd::ContainsRect(screen, {10, 10, 20, 20}));
  // A rectangle contains one equal to itself, but overlap is not enough: the next one reaches 90 +
  // 20 = 110, past the edge at 100.
  EXPECT_TRUE(wnd::ContainsRect(screen, {0, 0, 100, 100}));
  EXPECT_FALSE(wnd::ContainsRect(screen, {90, 10, 20, 20}));
  EXPECT_FALSE(wnd::ContainsRect(screen, {-1, 0, 10, 10}));
  EXPECT_FALSE(wnd::ContainsRect(screen, {200, 200, 10, 10}));
}

}  // namespace
