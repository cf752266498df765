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
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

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
  void OnPaint(QPainter&, const QRect&) override {}
  std::vector<std::string> turns;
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

// Hands the event to the native event filters of the event loop, as the server's events reach them.
void Deliver(const void* event) {
  qintptr result = 0;
  QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("xcb_generic_event_t"),
                                                          const_cast<void*>(event), &result);
}

// A client of the test's own, beside the player's connection.
class cClient {
 public:
  cClient() : connection(xcb_connect(nullptr, nullptr)) {}
  ~cClient() { xcb_disconnect(connection); }
  bool Usable() const { return xcb_connection_has_error(connection) == 0; }
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }
  // A child of the root, not mapped; the server has it when this returns.
  xcb_window_t Window(const QRect& rect) {
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, Root(), static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
  }

  xcb_connection_t* connection;
};

int g_stackings = 0;

TEST(DesktopStack, EveryRestackOfAChildIsReported) {
  // A site, a dialog and the pastille as children of the root, never mapped, restacked by another
  // client as a window manager restacks its frames.
  cClient client;
  ASSERT_TRUE(client.Usable());
  const xcb_window_t site = client.Window(QRect(-20, -20, 10, 10));
  const xcb_window_t dialog = client.Window(QRect(-20, -20, 10, 10));
  const xcb_window_t pastille = client.Window(QRect(-20, -20, 10, 10));
  ASSERT_TRUE(plat::WatchStacking([] { ++g_stackings; }));
  struct cRestack {
    const char* what;
    xcb_window_t window;
    xcb_window_t sibling;
  };
  // The layers answer a click on the site, and the site is raised again as before.
  const cRestack restacks[] = {{"site above dialog", site, dialog},
                               {"dialog above site", dialog, site},
                               {"pastille above site", pastille, site},
                               {"site above dialog again", site, dialog}};
  for (const cRestack& restack : restacks) {
    const int before = g_stackings;
    const uint32_t values[] = {restack.sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(client.connection, restack.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(client.connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_stackings > before; }, 2000)) << restack.what;
  }
  plat::WatchStacking([] {});
}

// Qt's own connection, on which the player's requests and events go.
xcb_connection_t* PlayerConnection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A property changed on the root through the player's connection comes back, after everything the
// player asked of the server before; the time of that change, once the event loop has passed it to
// the player's filters.
class cRoundTrip : public QAbstractNativeEventFilter {
 public:
  cRoundTrip() : atom_(AtomOf(PlayerConnection(), "_KP_TEST_ROUND_TRIP")) {
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
  }
  ~cRoundTrip() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }

  xcb_timestamp_t Run() {
    time_ = XCB_CURRENT_TIME;
    xcb_connection_t* connection = PlayerConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, root, atom_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
    // The events come in the server's order: once the change shows here, the player's filters have
    // handled every event before it.
    return QTest::qWaitFor([&] { return time_ != XCB_CURRENT_TIME; }, 5000) ? time_ : XCB_CURRENT_TIME;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (type != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->atom == atom_) time_ = property->time;
    return false;
  }

 private:
  xcb_atom_t atom_;
  xcb_timestamp_t time_ = XCB_CURRENT_TIME;
};

xcb_window_t FocusOf(xcb_connection_t* connection) {
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
  free(reply);
  return focus;
}

// A crossing as the server reports it: core, or of the input extension (as Qt selects them on its
// own windows, where they come after the core ones of the same move).
struct cCrossing {
  bool input_extension;
  uint8_t type;  // XCB_ENTER_NOTIFY or XCB_LEAVE_NOTIFY
  bool on_root;  // else on our window
  uint8_t detail;
};

void DeliverCrossing(const cCrossing& crossing, xcb_window_t root, xcb_window_t ours, xcb_timestamp_t time,
                     uint8_t input_opcode) {
  const xcb_window_t window = crossing.on_root ? root : ours;
  if (crossing.input_extension) {
    xcb_input_enter_event_t event{};
    event.response_type = XCB_GE_GENERIC;
    event.extension = input_opcode;
    event.event_type = crossing.type == XCB_ENTER_NOTIFY ? XCB_INPUT_ENTER : XCB_INPUT_LEAVE;
    event.time = time;
    event.mode = XCB_INPUT_NOTIFY_MODE_NORMAL;
    event.detail = crossing.detail;
    event.root = root;
    event.event = window;
    Deliver(&event);
  } else {
    xcb_enter_notify_event_t event{};
    event.response_type = crossing.type;
    event.detail = crossing.detail;
    event.time = time;
    event.root = root;
    event.event = window;
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    Deliver(&event);
  }
}

TEST(PointerFocus, WithoutAWindowManagerTheFocusGoesBackOnlyForAnotherProgramsWindow) {
  ASSERT_TRUE(plat::BareServer());
  wnd::cZOrderManager::Instance().Clear();
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create());
  dialog.handle->setGeometry(800, 600, 120, 100);
  ASSERT_TRUE(dialog.JoinLayer(wnd::kLayerDialogs));
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
  xcb_connection_t* connection = PlayerConnection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
  xcb_query_extension_reply_t* input = xcb_query_extension_reply(
      connection, xcb_query_extension(connection, 15, "XInputExtension"), nullptr);
  ASSERT_NE(input, nullptr);
  const uint8_t input_opcode = input->major_opcode;
  free(input);

  constexpr bool kCore = false;
  constexpr bool kInput = true;
  constexpr bool kRoot = true;
  constexpr bool kOurs = false;
  struct cMove {
    const char* what;
    std::vector<cCrossing> crossings;
    bool kept;
  };
  const cMove moves[] = {
      {"from ours onto the bare desktop",
       {{kCore, XCB_LEAVE_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_ANCESTOR},
        {kCore, XCB_ENTER_NOTIFY, kRoot, XCB_NOTIFY_DETAIL_INFERIOR},
        {kInput, XCB_LEAVE_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_ANCESTOR}},
       true},
      {"from the bare desktop into another program's window",
       {{kCore, XCB_LEAVE_NOTIFY, kRoot, XCB_NOTIFY_DETAIL_INFERIOR}},
       false},
      {"from the bare desktop into ours",
       {{kCore, XCB_LEAVE_NOTIFY, kRoot, XCB_NOTIFY_DETAIL_INFERIOR},
        {kCore, XCB_ENTER_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_ANCESTOR},
        {kInput, XCB_ENTER_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_ANCESTOR}},
       true},
      {"from ours into another program's window",
       {{kCore, XCB_LEAVE_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_NONLINEAR},
        {kInput, XCB_LEAVE_NOTIFY, kOurs, XCB_NOTIFY_DETAIL_NONLINEAR}},
       false},
  };
  cRoundTrip round_trip;
  for (const cMove& move : moves) {
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, ours, XCB_CURRENT_TIME);
    // The moves happen at the server's time after the focus was given.
    const xcb_timestamp_t now = round_trip.Run();
    ASSERT_NE(now, XCB_CURRENT_TIME);
    ASSERT_EQ(FocusOf(connection), ours) << move.what;
    for (const cCrossing& crossing : move.crossings) DeliverCrossing(crossing, root, ours, now, input_opcode);
    // What the player asked of the server on the way has been done.
    ASSERT_NE(round_trip.Run(), XCB_CURRENT_TIME);
    EXPECT_EQ(FocusOf(connection), move.kept ? ours : xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT}) << move.what;
  }
  // The leaves left no mark on the root, where every client that watches it would see one.
  const xcb_atom_t mark_atom = AtomOf(connection, "_KESTRIN_POINTER_LEFT");
  xcb_get_property_reply_t* mark = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, mark_atom, XCB_ATOM_ANY, 0, 0), nullptr);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->type, xcb_atom_t{XCB_NONE});
  free(mark);
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  xcb_flush(connection);
  wnd::cZOrderManager::Instance().Clear();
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
