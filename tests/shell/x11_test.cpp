// The parts that only a real X server shows, run under Xvfb: the desktop's window at a point, the
// re-assertion of the layers over another program's window, and the passive wheel grab that sends
// turns over another program's window (xlogo) to the window holding the wheel capture.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "plat/plat-settings.h"
#include "plat/plat-stack.h"
#include "plat/plat-wheelgrab.h"
#include "plat/plat-wm.h"
#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace {

// Qt's font database keeps fontconfig's pattern caches, and its desktop services their D-Bus
// connection, until the process ends; those blocks are not ours to free.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

class cSiteWnd : public wnd::cBaseWnd {
 public:
  cSiteWnd() : cBaseWnd(nullptr, plat::WndKind::kLayered) {}
  bool OnMouseWheel(int32_t x, int32_t y, int32_t delta, int32_t) override {
    turns.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(delta));
    return true;
  }
  void OnButtonDown(int32_t, int32_t, int32_t) override { ++presses; }
  void OnPaint(QPainter&, const QRect&) override {}
  std::vector<std::string> turns;
  int presses = 0;
};

// Runs a program of the X tools to its end; fails the test when it is missing.
void RunTool(const QString& program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  ASSERT_FALSE(path.isEmpty()) << program.toStdString() << " is missing";
  EXPECT_EQ(QProcess::execute(path, arguments), 0) << program.toStdString();
}

class X11Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    wnd::cZOrderManager::Instance().Clear();
    const QString xlogo = QStandardPaths::findExecutable(QStringLiteral("xlogo"));
    ASSERT_FALSE(xlogo.isEmpty()) << "xlogo is missing";
    // Another program's window right of our site window.
    other_.start(xlogo, {QStringLiteral("-geometry"), QStringLiteral("200x200+300+0")});
    ASSERT_TRUE(other_.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return plat::TopLevelAt(QPoint(400, 100)).kind == plat::eTopLevel::kOther; }, 10000));
    ASSERT_TRUE(site_.Create());
    site_.handle->setGeometry(0, 0, 290, 200);
    site_.Show(wnd::kShowNA);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(site_.handle));
  }
  void TearDown() override {
    wnd::cWheelCapture::Instance().End();
    other_.kill();
    other_.waitForFinished();
    wnd::cZOrderManager::Instance().Clear();
  }

  QProcess other_;
  cSiteWnd site_;
};

TEST_F(X11Test, TopLevelAtNamesOursOthersAndNothing) {
  const plat::cTopLevel ours = plat::TopLevelAt(QPoint(100, 100));
  EXPECT_EQ(ours.kind, plat::eTopLevel::kOurs);
  EXPECT_EQ(ours.window, site_.handle);
  const plat::cTopLevel other = plat::TopLevelAt(QPoint(400, 100));
  EXPECT_EQ(other.kind, plat::eTopLevel::kOther);
  EXPECT_FALSE(other.stays_on_top);
  EXPECT_NE(plat::TopLevelAt(QPoint(700, 700)).kind, plat::eTopLevel::kOurs);
}

TEST_F(X11Test, ReassertRaisesThePastilleOverAnotherProgram) {
  wnd::cBaseWnd pastille(nullptr, plat::WndKind::kLayered);
  ASSERT_TRUE(pastille.Create());
  pastille.handle->setGeometry(350, 50, 60, 60);
  ASSERT_TRUE(pastille.JoinLayer(wnd::kLayerPastille));
  pastille.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pastille.handle));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return plat::TopLevelAt(QPoint(380, 80)).kind == plat::eTopLevel::kOurs; }, 5000));
  // The other program comes above the pastille (no window manager keeps ours on top here).
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                  QStringLiteral("--class"), QStringLiteral("xlogo"),
                                  QStringLiteral("windowraise")});
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return plat::TopLevelAt(QPoint(380, 80)).kind == plat::eTopLevel::kOther; }, 5000));
  wnd::cZOrderManager::Instance().Reassert();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return plat::TopLevelAt(QPoint(380, 80)).window == pastille.handle; }, 5000));
}

TEST_F(X11Test, TurnsOverAnotherProgramFollowTheCaptureUntilItEnds) {
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  // A handled turn over our window starts the capture and the grab.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("280"),
                                  QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("4")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return capture.IsActive(); }, 5000));
  EXPECT_EQ(capture.Window(), &site_);
  EXPECT_TRUE(capture.IsGrabInstalled());
  ASSERT_EQ(site_.turns.size(), 1u);
  EXPECT_EQ(site_.turns[0], "280 100 120");

  // 0.5 s later, a turn over xlogo, 25 pixels away, goes to our window.
  QTest::qWait(500);
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("305"),
                                  QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("5")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return site_.turns.size() == 2; }, 5000));
  EXPECT_EQ(site_.turns[1], "305 100 -120");
  EXPECT_TRUE(capture.IsActive());

  // 1.2 s after the last handled turn the capture ended and released the grab: the next turn
  // over xlogo stays there.
  QTest::qWait(1200);
  EXPECT_FALSE(capture.IsActive());
  EXPECT_FALSE(capture.IsGrabInstalled());
  EXPECT_FALSE(plat::IsWheelGrabInstalled());
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("4")});
  QTest::qWait(300);
  EXPECT_EQ(site_.turns.size(), 2u);
}

TEST_F(X11Test, RefusedGrabLeavesTheCaptureWorking) {
  // Another client holds a passive grab of the wheel on the root window.
  xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(holder), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(holder)).data->root;
  xcb_generic_error_t* error = xcb_request_check(
      holder, xcb_grab_button_checked(holder, 0, root, XCB_EVENT_MASK_BUTTON_PRESS,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                      XCB_NONE, 5, XCB_MOD_MASK_ANY));
  ASSERT_EQ(error, nullptr);

  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  EXPECT_TRUE(capture.Start(&site_, 100, 100));
  EXPECT_TRUE(capture.IsActive());
  EXPECT_FALSE(capture.IsGrabInstalled());
  EXPECT_FALSE(plat::IsWheelGrabInstalled());
  EXPECT_TRUE(capture.IsFilterInstalled());
  capture.End();
  // Once the other client let go (a round trip makes sure the server saw it), the grab is ours.
  xcb_ungrab_button(holder, 5, root, XCB_MOD_MASK_ANY);
  free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
  xcb_disconnect(holder);
  EXPECT_TRUE(capture.Start(&site_, 100, 100));
  EXPECT_TRUE(capture.IsGrabInstalled());
  capture.End();
  EXPECT_FALSE(plat::IsWheelGrabInstalled());
}

xcb_atom_t AtomOf(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

// Sets a property of 32-bit items, or deletes it when there are none.
void SetList(xcb_connection_t* connection, xcb_window_t window, const char* name, xcb_atom_t type,
             const std::vector<uint32_t>& values) {
  const xcb_atom_t property = AtomOf(connection, name);
  if (values.empty()) {
    xcb_delete_property(connection, window, property);
  } else {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<uint32_t>(values.size()), values.data());
  }
}

// A window manager hides a dialog without Qt's knowing: it unmaps it (minimised, or on another
// desktop), or keeps it mapped with WM_STATE Iconic. A press on a site where such a dialog stood is
// the site's, and the layers leave the dialog where it is.
TEST_F(X11Test, APressWhereAHiddenDialogStoodIsTheSites) {
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(site_.JoinLayer(wnd::kLayerSites) && dialog.JoinLayer(wnd::kLayerDialogs));
  dialog.handle->setGeometry(50, 50, 100, 100);
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
  // Another client stands in for the window manager.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const auto window = static_cast<xcb_window_t>(dialog.handle->winId());
  const auto map_state = [&] {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(manager, xcb_get_window_attributes(manager, window), nullptr);
    const uint8_t state = attributes != nullptr ? attributes->map_state : uint8_t{XCB_MAP_STATE_UNMAPPED};
    free(attributes);
    return state;
  };
  const auto press_reaches_site = [&] {
    const int before = site_.presses;
    plat::Msg msg;
    msg.kind = plat::MsgKind::kButtonDown;
    msg.screen = QPoint(100, 100);
    msg.x = msg.y = 100;
    msg.keys = plat::kMkLeft;
    wnd::WindowProc(site_.handle, msg);
    return site_.presses > before;
  };
  const xcb_atom_t wm_state = AtomOf(manager, "WM_STATE");
  const auto set_wm_state = [&](uint32_t state) {
    const uint32_t value[] = {state, XCB_NONE};
    xcb_change_property(manager, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, value);
    xcb_flush(manager);
  };
  constexpr uint32_t kNormal = 1, kIconic = 3;

  set_wm_state(kNormal);
  ASSERT_TRUE(QTest::qWaitFor([&] { return map_state() == XCB_MAP_STATE_VIEWABLE; }, 5000));
  EXPECT_FALSE(press_reaches_site()) << "shown";

  xcb_unmap_window(manager, window);
  xcb_flush(manager);
  ASSERT_TRUE(QTest::qWaitFor([&] { return map_state() == XCB_MAP_STATE_UNMAPPED; }, 5000));
  ASSERT_TRUE(dialog.handle->isVisible());
  EXPECT_TRUE(press_reaches_site()) << "not viewable";

  set_wm_state(kIconic);
  xcb_map_window(manager, window);
  xcb_flush(manager);
  ASSERT_TRUE(QTest::qWaitFor([&] { return map_state() == XCB_MAP_STATE_VIEWABLE; }, 5000));
  EXPECT_TRUE(press_reaches_site()) << "viewable, iconic";
  // Nor do the layers raise it: a window manager would bring it back.
  static std::vector<plat::Handle> raised;
  raised.clear();
  plat::SetRaiseSeam([](plat::Handle handle) { raised.push_back(handle); });
  wnd::cZOrderManager::Instance().Rebuild();
  plat::SetRaiseSeam(nullptr);
  EXPECT_EQ(raised, std::vector<plat::Handle>{site_.handle});
  xcb_disconnect(manager);
}

QStringList* g_logged = nullptr;

// Notes when the root's property of that atom changes, as the events come in their order.
class cRootPropertySeen : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        static_cast<const xcb_property_notify_event_t*>(message)->atom == atom) {
      seen = true;
    }
    return false;
  }
  xcb_atom_t atom = 0;
  bool seen = false;
};

// The requests about our windows that programs send to the root for the window manager reach the
// player too; none is logged as a message the player left unhandled.
TEST_F(X11Test, RootRequestsAboutOurWindowsAreNotLogged) {
  ASSERT_TRUE(site_.JoinLayer(wnd::kLayerSites));  // the layers watch the desktop from here on
  xcb_connection_t* sender = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(sender), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(sender)).data->root;
  QStringList logged;
  g_logged = &logged;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    g_logged->append(text);
  });
  cRootPropertySeen after;
  after.atom = AtomOf(sender, "_KESTRIN_TEST_MARK");
  QAbstractEventDispatcher::instance()->installNativeEventFilter(&after);
  for (const char* name : {"_KDE_WM_CHANGE_STATE", "_NET_WM_DESKTOP", "WM_CHANGE_STATE", "_NET_WM_STATE"}) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(site_.handle->winId());
    message.type = AtomOf(sender, name);
    message.data.data32[0] = 3;
    xcb_send_event(sender, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
  }
  // A mark on the root after them: once it arrives, so did they.
  xcb_change_property(sender, XCB_PROP_MODE_APPEND, root, after.atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
  xcb_flush(sender);
  EXPECT_TRUE(QTest::qWaitFor([&] { return after.seen; }, 5000));
  QAbstractEventDispatcher::instance()->removeNativeEventFilter(&after);
  qInstallMessageHandler(previous);
  g_logged = nullptr;
  xcb_disconnect(sender);
  EXPECT_EQ(logged.filter(QStringLiteral("Unhandled")).join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(X11Test, TheWindowManagersFactsFollowItsCheckWindow) {
  ASSERT_TRUE(plat::BareServer());
  // Another client plays a window manager that names itself on its check window, as fluxbox does
  // without taking WM_S0, and then ends.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
  const xcb_window_t check = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, check, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const char name[] = "Fluxbox";
  xcb_change_property(manager, XCB_PROP_MODE_REPLACE, check, AtomOf(manager, "_NET_WM_NAME"),
                      AtomOf(manager, "UTF8_STRING"), 8, sizeof name - 1, name);
  SetList(manager, check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
  SetList(manager, screen->root, "_NET_SUPPORTED", XCB_ATOM_ATOM, {AtomOf(manager, "_NET_RESTACK_WINDOW")});
  SetList(manager, screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
  xcb_flush(manager);
  EXPECT_TRUE(QTest::qWaitFor([] { return !plat::BareServer(); }, 5000));
  EXPECT_EQ(plat::WindowManagerFacts().name, QByteArray(name));
  EXPECT_TRUE(plat::WindowManagerRaisesOnlyFocused());
  EXPECT_EQ(plat::WindowManagerFacts().supported.size(), 1u);

  xcb_destroy_window(manager, check);
  xcb_flush(manager);
  EXPECT_TRUE(QTest::qWaitFor([] { return plat::BareServer(); }, 5000));
  EXPECT_FALSE(plat::WindowManagerRaisesOnlyFocused());
  SetList(manager, screen->root, "_NET_SUPPORTED", XCB_ATOM_ATOM, {});
  SetList(manager, screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {});
  xcb_disconnect(manager);
}

TEST_F(X11Test, ArrowCursorMetricsAreConsistent) {
  int32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
  // A server without a cursor theme answers nothing; one with a theme answers sane values.
  if (plat::ArrowCursorMetrics(&width, &height, &hot_x, &hot_y)) {
    EXPECT_GT(width, 0);
    EXPECT_GE(height, 1);
    EXPECT_GE(hot_x, 0);
    EXPECT_LT(hot_x, width);
    EXPECT_GE(hot_y, 0);
  }
}

}  // namespace
