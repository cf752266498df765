// The parts that only a real X server shows, run under Xvfb: the desktop's window at a point, the
// re-assertion of the layers over another program's window, the passive wheel grab that sends
// turns over another program's window (xlogo) to the window holding the wheel capture, and the
// keyboard given back, a key binding pressed in another program and the switch back to that program
// under a window manager that another client plays.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "controller.h"
#include "plat/plat-keyboard.h"
#include "plat/plat-modifiers.h"
#include "plat/plat-restore.h"
#include "plat/plat-settings.h"
#include "plat/plat-stack.h"
#include "plat/plat-wheelgrab.h"
#include "plat/plat-wm.h"
#include "plat/plat-x11.h"
#include "ui/site-window.h"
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

// Qt's own connection, on which the player's requests and events go.
xcb_connection_t* PlayerConnection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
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
    plat::SetClockSeam(nullptr);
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

int64_t g_capture_clock_ns = 0;

// The capture's time runs on a clock of the test's own: the turns come from the server, the
// capture's end from that clock, whatever the machine's speed.
TEST_F(X11Test, TurnsOverAnotherProgramFollowTheCaptureUntilItEnds) {
  g_capture_clock_ns = 5'000'000'000;
  plat::SetClockSeam([] { return g_capture_clock_ns; });
  const auto advance_ms = [](int64_t ms) { g_capture_clock_ns += ms * 1'000'000; };
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  // A handled turn over our window starts the capture and the grab.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("280"),
                                  QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("4")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return capture.IsActive(); }, 5000));
  EXPECT_EQ(capture.Window(), &site_);
  EXPECT_TRUE(capture.IsGrabInstalled());
  ASSERT_EQ(site_.turns.size(), 1u);
  EXPECT_EQ(site_.turns[0], "280 100 120");

  // 0.5 s later, a turn over xlogo, 25 pixels away, goes to our window and renews the capture.
  advance_ms(500);
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("305"),
                                  QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("5")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return site_.turns.size() == 2; }, 5000));
  EXPECT_EQ(site_.turns[1], "305 100 -120");
  EXPECT_TRUE(capture.IsActive());

  // A second after that turn the capture holds; past it, its timer check ends it and releases the
  // grab.
  advance_ms(wnd::kWheelCaptureTimeoutMs);
  capture.OnTimer();
  ASSERT_TRUE(capture.IsActive());
  advance_ms(wnd::kWheelCaptureCheckMs);
  capture.OnTimer();
  EXPECT_FALSE(capture.IsActive());
  EXPECT_FALSE(capture.IsGrabInstalled());
  EXPECT_FALSE(plat::IsWheelGrabInstalled());

  // The server has taken the release (a round trip) before the next turn over xlogo, which stays
  // there: a turn over our window after it comes alone.
  xcb_connection_t* connection = PlayerConnection();
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("4")});
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("280"),
                                  QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("5")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return site_.turns.size() >= 3; }, 5000));
  EXPECT_EQ(site_.turns, (std::vector<std::string>{"280 100 120", "305 100 -120", "280 100 -120"}));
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

// A round trip: the server carried out every request the connection sent before.
void Sync(xcb_connection_t* connection) {
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Whether the server shows the window mapped, with its ancestors.
bool Viewable(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  free(attributes);
  return viewable;
}

// Where the server shows the window's top-left corner on the root; -1, -1 when it cannot tell.
QPoint OriginOf(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_translate_coordinates_reply_t* origin =
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
  const QPoint point = origin != nullptr ? QPoint(origin->dst_x, origin->dst_y) : QPoint(-1, -1);
  free(origin);
  return point;
}

// A request to the window manager for a window's desktop, as another client hears it.
struct cDesktopRequest {
  xcb_window_t window;
  uint32_t desktop;
  uint32_t source;
  bool operator==(const cDesktopRequest&) const = default;
};

// The desktop requests that the client heard once the player's requests reached the server, in
// their order; the windows it heard unmapped, when asked; and, when asked, all it heard of maps,
// unmaps (the server's, and notes to the window manager) and desktop requests, in their order.
std::vector<cDesktopRequest> DesktopRequests(xcb_connection_t* client, xcb_atom_t desktop_atom,
                                             std::vector<xcb_window_t>* unmapped = nullptr,
                                             std::vector<std::string>* heard = nullptr) {
  // The player's requests have reached the server when its round trip ends; the client's events
  // hold them when the client's does.
  xcb_connection_t* player = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  free(xcb_get_input_focus_reply(player, xcb_get_input_focus(player), nullptr));
  free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
  std::vector<cDesktopRequest> requests;
  while (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE && message->type == desktop_atom) {
      requests.push_back({message->window, message->data.data32[0], message->data.data32[1]});
      if (heard != nullptr) heard->push_back("desktop");
    }
    if (kind == XCB_UNMAP_NOTIFY && unmapped != nullptr) {
      unmapped->push_back(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
    }
    if ((kind == XCB_UNMAP_NOTIFY || kind == XCB_MAP_NOTIFY) && heard != nullptr) {
      heard->push_back(kind == XCB_MAP_NOTIFY ? "map" : "unmap");
    }
    free(event);
  }
  return requests;
}

// Another client, which hears the requests to the window manager as one does; the root's desktop
// shown is taken off again at the end.
class Desktops : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(xcb_connection_has_error(client), 0);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(client, root, XCB_CW_EVENT_MASK, &mask);
    wnd::cZOrderManager::Instance().Clear();
  }
  void TearDown() override {
    plat::SetWindowManagerFactsSeam(nullptr);
    SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {});
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
    wnd::cZOrderManager::Instance().Clear();
    xcb_disconnect(client);
  }

  xcb_connection_t* const client = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
};

// A window on another desktop than the one shown is asked onto the shown one, as a pager asks; one
// on the shown desktop, on every desktop, or where no desktops are kept, is left alone.
TEST_F(Desktops, AWindowOnAnotherDesktopIsAskedOntoTheShownOne) {
  wnd::cBaseWnd window(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(window.Create());
  const auto ours = static_cast<xcb_window_t>(window.handle->winId());
  const xcb_atom_t desktop_atom = AtomOf(client, "_NET_WM_DESKTOP");
  struct cCase {
    const char* what;
    std::vector<uint32_t> shown;   // _NET_CURRENT_DESKTOP on the root; none: no desktops kept
    std::vector<uint32_t> window;  // _NET_WM_DESKTOP on the window
    bool asked;
  };
  const cCase cases[] = {
      {"on another desktop", {0}, {1}, true},
      {"on the desktop shown", {1}, {1}, false},
      {"on every desktop", {0}, {0xFFFFFFFF}, false},
      {"no desktops kept", {}, {1}, false},
  };
  for (const cCase& c : cases) {
    SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, c.shown);
    SetList(client, ours, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, c.window);
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
    plat::BringToCurrentDesktop(window.handle);
    const std::vector<cDesktopRequest> requests = DesktopRequests(client, desktop_atom);
    if (c.asked) {
      EXPECT_EQ(requests, (std::vector<cDesktopRequest>{{ours, 0, 2}})) << c.what;
    } else {
      EXPECT_TRUE(requests.empty()) << c.what;
    }
  }
}

// A dialog's show brings it to the desktop shown, after the pastille that owns it where the window
// manager took the pastille along (some move a dialog's whole transient group); a pastille on the
// desktop shown is left alone.
TEST_F(Desktops, ADialogsShowBringsThePastilleThatWentAlongBackFirst) {
  wnd::cBaseWnd pastille(nullptr, plat::WndKind::kLayered);
  wnd::cBaseWnd dialog(&pastille, plat::WndKind::kDialog);
  ASSERT_TRUE(pastille.Create() && dialog.Create());
  ASSERT_TRUE(pastille.JoinLayer(wnd::kLayerPastille) && dialog.JoinLayer(wnd::kLayerDialogs));
  pastille.Show(wnd::kShowNA);
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
  const auto pastille_window = static_cast<xcb_window_t>(pastille.handle->winId());
  const auto dialog_window = static_cast<xcb_window_t>(dialog.handle->winId());
  const xcb_atom_t desktop_atom = AtomOf(client, "_NET_WM_DESKTOP");
  SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  struct cCase {
    const char* what;
    uint32_t pastille_desktop;
    std::vector<cDesktopRequest> asked;
  };
  const cCase cases[] = {
      {"the pastille along", 1, {{pastille_window, 0, 2}, {dialog_window, 0, 2}}},
      {"the pastille left on the desktop shown", 0, {{dialog_window, 0, 2}}},
  };
  for (const cCase& c : cases) {
    SetList(client, pastille_window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {c.pastille_desktop});
    SetList(client, dialog_window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {1});
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
    dialog.Show(wnd::kShowNoActivate);
    EXPECT_EQ(DesktopRequests(client, desktop_atom), c.asked) << c.what;
  }
}

// A window manager may mark a window of another desktop Iconic and keep it mapped (muffin): a show
// brings it back by the desktop request alone, since a withdraw while the window manager moves it
// makes it abort. Iconic on the desktop shown, kept mapped, it is withdrawn; with no window manager
// to answer, it maps again once the bound has passed. Minimised on another desktop (HIDDEN), it is
// asked onto the desktop shown first and withdrawn only once the window manager notes it there.
TEST_F(Desktops, AWindowAwayOnAnotherDesktopComesBackByTheDesktopRequestAlone) {
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create() && dialog.JoinLayer(wnd::kLayerDialogs));
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
  const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
  const xcb_atom_t desktop_atom = AtomOf(client, "_NET_WM_DESKTOP");
  const xcb_atom_t wm_state = AtomOf(client, "WM_STATE");
  const xcb_atom_t hidden_state = AtomOf(client, "_NET_WM_STATE_HIDDEN");
  xcb_connection_t* player = PlayerConnection();
  struct cCase {
    const char* what;
    uint32_t desktop;
    bool hidden;  // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN
    std::vector<cDesktopRequest> asked;
    bool withdrawn;
  };
  const cCase cases[] = {
      {"Iconic on another desktop", 1, false, {{ours, 0, 2}}, false},
      {"Iconic on the desktop shown", 0, false, {}, true},
      {"minimised (HIDDEN) and on another desktop", 1, true, {{ours, 0, 2}}, true},
  };
  const std::vector<xcb_window_t> withdraw = {ours, ours};  // the unmap and the note to the window manager
  for (const cCase& c : cases) {
    SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
    SetList(client, ours, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {c.desktop});
    SetList(client, ours, "WM_STATE", wm_state, {3, 0});
    SetList(client, ours, "_NET_WM_STATE", XCB_ATOM_ATOM,
            c.hidden ? std::vector<uint32_t>{hidden_state} : std::vector<uint32_t>{});
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
    std::vector<xcb_window_t> unmapped;
    DesktopRequests(client, desktop_atom, &unmapped);
    unmapped.clear();
    dialog.Show(wnd::kShowNoActivate);
    EXPECT_EQ(DesktopRequests(client, desktop_atom, &unmapped), c.asked) << c.what;
    if (c.withdrawn && c.desktop != 0) {
      EXPECT_TRUE(unmapped.empty()) << c.what << ": withdrawn before the window manager noted it on the desktop shown";
      // The stand-in carries the desktop request out.
      SetList(client, ours, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {0});
      xcb_flush(client);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            DesktopRequests(client, desktop_atom, &unmapped);
            return unmapped.size() >= withdraw.size();
          },
          10 * plat::kWithdrawAnswerBoundMs))
          << c.what << ": not withdrawn once on the desktop shown";
    }
    EXPECT_EQ(unmapped, c.withdrawn ? withdraw : std::vector<xcb_window_t>{}) << c.what << ": the withdraw";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Viewable(player, ours); }, 10 * plat::kWithdrawAnswerBoundMs))
        << c.what << ": the window stays unmapped";
    SetList(client, ours, "WM_STATE", wm_state, {});
    SetList(client, ours, "_NET_WM_STATE", XCB_ATOM_ATOM, {});
  }
}

// A window manager that leaves a minimised window on another desktop gets the desktop request again
// once the bound has passed, after the map request that restores the window where it stands; the
// window is never withdrawn there.
TEST_F(Desktops, AMinimisedWindowLeftOnAnotherDesktopIsAskedAgainAfterTheBound) {
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(dialog.Create() && dialog.JoinLayer(wnd::kLayerDialogs));
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
  const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
  const xcb_atom_t desktop_atom = AtomOf(client, "_NET_WM_DESKTOP");
  const xcb_atom_t wm_state = AtomOf(client, "WM_STATE");
  SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  SetList(client, ours, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {1});
  SetList(client, ours, "WM_STATE", wm_state, {3, 0});
  SetList(client, ours, "_NET_WM_STATE", XCB_ATOM_ATOM, {AtomOf(client, "_NET_WM_STATE_HIDDEN")});
  free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
  std::vector<xcb_window_t> unmapped;
  DesktopRequests(client, desktop_atom, &unmapped);
  unmapped.clear();
  // The requests for this window, as the stand-in hears them.
  std::vector<cDesktopRequest> asked;
  const auto hear = [&] {
    for (const cDesktopRequest& request : DesktopRequests(client, desktop_atom, &unmapped)) {
      if (request.window == ours) asked.push_back(request);
    }
    return asked.size();
  };
  dialog.Show(wnd::kShowNoActivate);
  EXPECT_EQ(hear(), 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return hear() >= 2; }, 10 * plat::kWithdrawAnswerBoundMs))
      << "not asked again once the bound passed";
  EXPECT_EQ(asked, (std::vector<cDesktopRequest>{{ours, 0, 2}, {ours, 0, 2}}));
  EXPECT_TRUE(std::find(unmapped.begin(), unmapped.end(), ours) == unmapped.end())
      << "withdrawn while it stood on another desktop";
  SetList(client, ours, "WM_STATE", wm_state, {});
  SetList(client, ours, "_NET_WM_STATE", XCB_ATOM_ATOM, {});
}

// A window minimised on another desktop comes back in the order that the window manager keeps: asked
// onto the desktop shown, then restored once it stands there; or, under one that loses a window
// restored in that order (fluxbox), restored where it stands, then asked onto the desktop shown. On
// the desktop shown, a window minimised (HIDDEN) is mapped again by a map request; one that the
// window manager lost (Iconic, unmapped, not HIDDEN) is withdrawn, its note to the window manager
// sent twice, and mapped anew once the bound passed. The stand-in unmaps the window as a minimise does and carries each
// desktop request out; a new dialog each time, as Qt notes a minimise only once.
TEST_F(Desktops, AMinimisedWindowComesBackInTheOrderTheWindowManagerKeeps) {
  const xcb_atom_t desktop_atom = AtomOf(client, "_NET_WM_DESKTOP");
  const xcb_atom_t wm_state = AtomOf(client, "WM_STATE");
  const xcb_atom_t hidden_state = AtomOf(client, "_NET_WM_STATE_HIDDEN");
  struct cCase {
    const char* what;
    const char* manager;
    uint32_t desktop;
    bool hidden;
    std::vector<std::string> heard;
  };
  const cCase cases[] = {
      {"minimised on another desktop", "Openbox", 1, true, {"desktop", "map"}},
      {"minimised on another desktop, under fluxbox", "Fluxbox", 1, true, {"map", "desktop"}},
      {"minimised on the desktop shown", "Openbox", 0, true, {"map"}},
      {"minimised on the desktop shown, under fluxbox", "Fluxbox", 0, true, {"map"}},
      {"lost on the desktop shown", "Openbox", 0, false, {"unmap", "unmap", "map"}},
  };
  SetList(client, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  for (const cCase& c : cases) {
    plat::cWindowManagerFacts facts;
    facts.runs = true;
    facts.name = c.manager;
    facts.quirks = plat::QuirksOf(facts.name);
    plat::SetWindowManagerFactsSeam(&facts);
    wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
    ASSERT_TRUE(dialog.Create() && dialog.JoinLayer(wnd::kLayerDialogs));
    dialog.Show(wnd::kShowNA);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
    const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
    xcb_unmap_window(client, ours);
    SetList(client, ours, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {c.desktop});
    SetList(client, ours, "WM_STATE", wm_state, {3, 0});
    SetList(client, ours, "_NET_WM_STATE", XCB_ATOM_ATOM,
            c.hidden ? std::vector<uint32_t>{hidden_state} : std::vector<uint32_t>{});
    xcb_flush(client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.handle->isMinimized(); }, 5000)) << c.what;
    DesktopRequests(client, desktop_atom);
    std::vector<std::string> heard;
    dialog.Show(wnd::kShowNoActivate);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (const cDesktopRequest& request : DesktopRequests(client, desktop_atom, nullptr, &heard)) {
            SetList(client, request.window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {request.desktop});
          }
          xcb_flush(client);
          return heard.size() >= c.heard.size();
        },
        10 * plat::kWithdrawAnswerBoundMs))
        << c.what;
    EXPECT_EQ(heard, c.heard) << c.what;
  }
}

// A window manager hides a dialog without Qt's knowing: it unmaps it (minimised, or on another
// desktop), keeps it mapped with WM_STATE Iconic, or keeps it mapped and Normal on a desktop not
// shown. A press on a site where such a dialog stood is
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

  // Viewable with WM_STATE Normal, kept so on a desktop other than the one shown (kwin_x11): hidden
  // too, but on every desktop.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
  set_wm_state(kNormal);
  SetList(manager, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  const std::pair<uint32_t, bool> desktops[] = {{1, true}, {0xFFFFFFFF, false}, {0, false}};
  for (const auto& [desktop, to_site] : desktops) {
    SetList(manager, window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {desktop});
    free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    EXPECT_EQ(press_reaches_site(), to_site) << "viewable, normal, on desktop " << desktop;
  }
  SetList(manager, root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {});
  free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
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

// Each window manager is known by every name it gives its check window, icewm by the start of a name
// that goes on with its version; a name not known, or one that only starts with a known whole
// name, gives no quirk.
TEST(WindowManagerQuirks, FollowTheNameOnTheCheckWindow) {
  const struct {
    const char* name;
    bool raises_only_focused;
    bool keeps_owner_in_place;
    bool activates_raised;
    bool loses_window_restored_after_move;
  } cases[] = {{"Metacity", false, false, false, false},
               {"Metacity (Marco)", false, false, false, false},
               {"Mutter", false, false, false, false},
               {"Mutter (Muffin)", false, false, false, false},
               {"GNOME Shell", false, false, false, false},
               {"Mutter(Budgie)", false, false, false, false},
               {"Openbox", false, false, false, false},
               {"IceWM 3.3.1 (Linux/x86_64)", false, false, false, false},
               {"Fluxbox", true, true, false, true},
               {"Xfwm4", false, true, true, false},
               {"KWin", false, true, false, false},
               {"Xfwm4 (another)", false, false, false, false},
               {"Window Manager", false, false, false, false},
               {"", false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const plat::cWindowManagerQuirks quirks = plat::QuirksOf(c.name);
    EXPECT_EQ(quirks.raises_only_focused, c.raises_only_focused);
    EXPECT_EQ(quirks.keeps_owner_in_place, c.keeps_owner_in_place);
    EXPECT_EQ(quirks.activates_raised, c.activates_raised);
    EXPECT_EQ(quirks.loses_window_restored_after_move, c.loses_window_restored_after_move);
  }
}

// A dialog is transient for the pastille that owns it, which keeps it above the pastille, where no
// window manager runs and under one that leaves a transient's owner in place; under the others (to
// the desktop the user sends it to, or into its minimise, they take the owner along) and under one
// not known, the dialog names no owner, also once shown (a show writes the hint anew), and the
// pastille stays with the user.
TEST(DialogHint, ADialogIsTransientForThePastilleOnlyWhereTheWindowManagerKeepsTheOwnerInPlace) {
  const struct {
    const char* name;  // on the check window; empty: no window manager
    bool tied;
  } cases[] = {{"", true},          {"Fluxbox", true},          {"KWin", true},
               {"Metacity", false}, {"Metacity (Marco)", false}, {"Mutter", false},
               {"Mutter (Muffin)", false}, {"Openbox", false}, {"Window Manager", false}};
  xcb_connection_t* connection = PlayerConnection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::cWindowManagerFacts facts;
    facts.runs = c.name[0] != 0;
    facts.name = c.name;
    facts.quirks = plat::QuirksOf(facts.name);
    plat::SetWindowManagerFactsSeam(&facts);
    wnd::cBaseWnd pastille(nullptr, plat::WndKind::kPastille);
    wnd::cBaseWnd dialog(&pastille, plat::WndKind::kDialog);
    ASSERT_TRUE(pastille.Create() && dialog.Create());
    dialog.Show(wnd::kShowNA);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(dialog.handle->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    ASSERT_NE(reply, nullptr);
    const int length = xcb_get_property_value_length(reply);
    const bool names_pastille = length == 4 && *static_cast<const xcb_window_t*>(xcb_get_property_value(reply)) ==
                                                   static_cast<xcb_window_t>(pastille.handle->winId());
    free(reply);
    EXPECT_EQ(names_pastille, c.tied);
    if (!c.tied) {
      EXPECT_EQ(length, 0) << "an owner named";
    }
    EXPECT_EQ(plat::WindowManagerKeepsOwnerInPlace(), c.tied);
  }
  plat::SetWindowManagerFactsSeam(nullptr);
}

// Hands the event to the native event filters of the event loop, as the server's events reach them:
// xcb gives each event at least the size of xcb_generic_event_t, with the full sequence number.
template <typename tEvent>
void Deliver(const tEvent& event) {
  std::array<uint8_t, std::max(sizeof(tEvent), sizeof(xcb_generic_event_t))> received{};
  std::memcpy(received.data(), &event, sizeof(event));
  qintptr result = 0;
  QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("xcb_generic_event_t"), received.data(),
                                                          &result);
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
  // The same, mapped: another program's window that a window manager may give the focus.
  xcb_window_t MappedWindow(const QRect& rect) {
    const xcb_window_t window = Window(rect);
    xcb_map_window(connection, window);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
  }

  xcb_connection_t* connection;
};

int g_stackings = 0;
bool g_restacks_at_call = false;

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

// A window manager that puts a window in its frame and moves the frame tells the window nothing
// unless it sends a configure of its own (icewm, at the map): Qt keeps the place it asked for, the
// server's frame follows the window.
TEST(FrameOnScreen, FollowsAFrameMovedWithoutTellingTheWindow) {
  cClient client;
  ASSERT_TRUE(client.Usable());
  const xcb_window_t frame = client.Window(QRect(0, 0, 200, 200));
  wnd::cBaseWnd window(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(window.Create());
  window.handle->setGeometry(10, 10, 60, 60);
  const auto ours = static_cast<xcb_window_t>(window.handle->winId());
  xcb_reparent_window(client.connection, ours, frame, 5, 25);
  const uint32_t place[] = {300, 200};
  xcb_configure_window(client.connection, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
  free(xcb_get_input_focus_reply(client.connection, xcb_get_input_focus(client.connection), nullptr));
  EXPECT_EQ(plat::FrameOnScreen(window.handle), QRect(305, 225, 60, 60));
  EXPECT_EQ(plat::FrameRect(window.handle).topLeft(), QPoint(10, 10));
  // Back on the root before the frame goes with the client's connection.
  xcb_reparent_window(client.connection, ours, client.Root(), 10, 10);
  free(xcb_get_input_focus_reply(client.connection, xcb_get_input_focus(client.connection), nullptr));
}

// Windows read from the server together answer as each one read alone: shown or hidden as the
// window manager left it, and the frame where the server shows it, with the extents the window
// manager notes or with Qt's margins. Another client stands in for the window manager.
TEST(ViewsByServer, AnswerAsEachWindowReadAlone) {
  cClient manager;
  ASSERT_TRUE(manager.Usable());
  constexpr uint32_t kNormal = 1, kIconic = 3, kEveryDesktop = 0xFFFFFFFF;
  struct cCase {
    const char* what;
    bool mapped;                     // left mapped by the window manager
    uint32_t wm_state;
    std::vector<uint32_t> desktop;   // _NET_WM_DESKTOP; the desktop shown is 0
    std::vector<uint32_t> extents;   // _NET_FRAME_EXTENTS: left, right, top, bottom
    bool shown;
  };
  const cCase cases[] = {
      {"shown", true, kNormal, {0}, {}, true},
      {"shown, with frame extents", true, kNormal, {}, {1, 2, 3, 4}, true},
      {"unmapped", false, kNormal, {}, {}, false},
      {"iconic, kept mapped", true, kIconic, {}, {}, false},
      {"on another desktop", true, kNormal, {1}, {}, false},
      {"on every desktop", true, kNormal, {kEveryDesktop}, {}, true},
  };
  std::vector<std::unique_ptr<wnd::cBaseWnd>> windows;
  std::vector<plat::Handle> handles;
  for (size_t i = 0; i < std::size(cases); ++i) {
    windows.push_back(std::make_unique<wnd::cBaseWnd>(nullptr, plat::WndKind::kDialog));
    ASSERT_TRUE(windows.back()->Create());
    windows.back()->handle->setGeometry(20 + 110 * static_cast<int>(i), 20, 100, 80);
    windows.back()->Show(wnd::kShowNA);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.back()->handle));
    handles.push_back(windows.back()->handle);
  }
  // One that Qt never showed, and none at all.
  wnd::cBaseWnd unshown(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(unshown.Create());
  handles.push_back(unshown.handle);
  handles.push_back(nullptr);
  SetList(manager.connection, manager.Root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto window = static_cast<xcb_window_t>(handles[i]->winId());
    SetList(manager.connection, window, "WM_STATE", AtomOf(manager.connection, "WM_STATE"), {cases[i].wm_state, 0});
    SetList(manager.connection, window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, cases[i].desktop);
    SetList(manager.connection, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, cases[i].extents);
    if (!cases[i].mapped) xcb_unmap_window(manager.connection, window);
  }
  free(xcb_get_input_focus_reply(manager.connection, xcb_get_input_focus(manager.connection), nullptr));

  const std::vector<plat::cServerView> views = plat::ViewsByServer(handles);
  ASSERT_EQ(views.size(), handles.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(handles[i]->isVisible()) << cases[i].what;
    EXPECT_EQ(views[i].shown, cases[i].shown) << cases[i].what;
    EXPECT_EQ(views[i].shown, plat::ShownByServer(handles[i])) << cases[i].what;
    EXPECT_EQ(views[i].frame, plat::FrameOnScreen(handles[i])) << cases[i].what;
  }
  EXPECT_EQ(views[1].frame, QRect(130 - 1, 20 - 3, 100 + 1 + 2, 80 + 3 + 4));
  EXPECT_FALSE(views[std::size(cases)].shown);
  EXPECT_EQ(views[std::size(cases)].frame, plat::FrameRect(unshown.handle));
  EXPECT_FALSE(views.back().shown);
  EXPECT_EQ(views.back().frame, QRect());
  SetList(manager.connection, manager.Root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {});
  free(xcb_get_input_focus_reply(manager.connection, xcb_get_input_focus(manager.connection), nullptr));
}

// A site, a dialog and the pastille as children of the root, never mapped, restacked by another
// client as a window manager restacks its frames. Every change of their order calls, also a
// restack that names the same sibling below as the child's last configure did, and one undone
// within the same burst; a move alone does not. Qt compresses the configures waiting in its queue,
// as it ships: of those of the root's children it keeps only the last.
TEST(DesktopStack, EveryRestackOfAChildIsReported) {
  cClient client;
  ASSERT_TRUE(client.Usable());
  const xcb_window_t site = client.Window(QRect(-20, -20, 10, 10));
  const xcb_window_t dialog = client.Window(QRect(-20, -20, 10, 10));
  const xcb_window_t pastille = client.Window(QRect(-20, -20, 10, 10));
  g_restacks_at_call = false;
  ASSERT_TRUE(plat::WatchStacking([] {
    ++g_stackings;
    return g_restacks_at_call;
  }));
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
  cRoundTrip round_trip;
  const auto restack = [&](xcb_window_t window, xcb_window_t sibling) {
    const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(client.connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  };
  const auto move = [&](xcb_window_t window, int32_t x) {
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(-30)};
    xcb_configure_window(client.connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
  };
  struct cStep {
    const char* what;
    std::function<void()> send;
    bool calls;
    bool restacks_at_call = false;  // the procedure asks for a restack of its own
  };
  // The layers answer a click on the site, then the site is raised again as before, then moved.
  const cStep steps[] = {
      {"site above dialog", [&] { restack(site, dialog); }, true},
      {"dialog above site", [&] { restack(dialog, site); }, true},
      {"pastille above site", [&] { restack(pastille, site); }, true},
      {"site above dialog again", [&] { restack(site, dialog); }, true},
      {"site moved", [&] { move(site, -30); }, false},
      {"the layers' answer and the raise again at once", [&] {
         restack(dialog, site);
         restack(pastille, site);
         restack(site, dialog);
       }, true},
      {"the site raised once more", [&] { restack(site, pastille); }, true},
      {"the pastille dragged", [&] {
         for (int32_t x = -31; x > -40; --x) move(pastille, x);
       }, false},
      {"the site raised and the pastille moved at once", [&] {
         restack(site, dialog);
         move(pastille, -30);
       }, true},
      // The layers raise the dialog at the call; before the window manager carries that out, the
      // site is raised back to the order of the call, and a move comes last.
      {"the dialog raised, and the layers raise", [&] { restack(dialog, site); }, true, true},
      {"the order of the call again, then a move", [&] {
         restack(site, dialog);
         restack(dialog, site);
         move(pastille, -31);
       }, true},
  };
  for (const cStep& step : steps) {
    const int before = g_stackings;
    g_restacks_at_call = step.restacks_at_call;
    step.send();
    // The server has done the client's requests once their answer comes.
    free(xcb_get_input_focus_reply(client.connection, xcb_get_input_focus(client.connection), nullptr));
    // Every event of the step has reached the watch after the round trip; its call follows once
    // the event loop is free.
    ASSERT_NE(round_trip.Run(), XCB_CURRENT_TIME);
    QCoreApplication::processEvents();
    if (step.calls) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return g_stackings > before; }, 2000)) << step.what;
    } else {
      EXPECT_EQ(g_stackings, before) << step.what;
    }
  }
  plat::WatchStacking([] { return false; });
}

// The count of the desktop's changes grows with each child of the root mapped, stacked anew, moved
// or unmapped, and stands still while only other things happen: what the layers' check reads
// changed only when it grew.
TEST(DesktopStack, TheChangesCountEveryMapRestackMoveAndUnmapOfAChild) {
  cClient client;
  ASSERT_TRUE(client.Usable());
  const xcb_window_t lower = client.MappedWindow(QRect(-20, -20, 10, 10));
  const xcb_window_t upper = client.Window(QRect(-20, -20, 10, 10));
  ASSERT_TRUE(plat::WatchStacking([] { return false; }));
  cRoundTrip round_trip;
  ASSERT_NE(round_trip.Run(), XCB_CURRENT_TIME);
  const xcb_atom_t name = AtomOf(client.connection, "_KP_TEST_NAME");
  const struct {
    const char* what;
    std::function<void()> send;
    bool counts;
  } steps[] = {
      {"nothing", [] {}, false},
      {"mapped", [&] { xcb_map_window(client.connection, upper); }, true},
      {"a property of a child changed",
       [&] {
         xcb_change_property(client.connection, XCB_PROP_MODE_REPLACE, lower, name, XCB_ATOM_INTEGER, 32, 0, nullptr);
       },
       false},
      {"stacked anew",
       [&] {
         const uint32_t values[] = {upper, XCB_STACK_MODE_ABOVE};
         xcb_configure_window(client.connection, lower, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                              values);
       },
       true},
      {"moved",
       [&] {
         const uint32_t place[] = {static_cast<uint32_t>(-25), static_cast<uint32_t>(-25)};
         xcb_configure_window(client.connection, upper, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
       },
       true},
      {"unmapped", [&] { xcb_unmap_window(client.connection, upper); }, true},
      {"nothing again", [] {}, false},
  };
  for (const auto& step : steps) {
    const std::optional<uint64_t> before = plat::DesktopChanges();
    ASSERT_TRUE(before.has_value()) << step.what;
    step.send();
    free(xcb_get_input_focus_reply(client.connection, xcb_get_input_focus(client.connection), nullptr));
    // Every event of the step has reached the filters after the round trip.
    ASSERT_NE(round_trip.Run(), XCB_CURRENT_TIME);
    EXPECT_EQ(plat::DesktopChanges() > before, step.counts) << step.what;
  }
}

std::vector<bool> g_shift_changes;

// Shift's state follows the server's keyboard events, also with no window of ours focused (the keys
// come from XTest): each change reaches the procedure, and the state is answered without asking the
// server.
TEST(Modifiers, ShiftFollowsTheServersEventsWithoutARequest) {
  g_shift_changes.clear();
  ASSERT_TRUE(plat::WatchShift([](bool down) { g_shift_changes.push_back(down); }));
  EXPECT_FALSE(plat::ShiftDown());
  const auto answers_unasked = [](bool down) {
    const plat::Sequence mark = plat::MarkRequests();
    const bool answer = plat::ShiftDown();
    // The request after the mark comes right after it: nothing went out between.
    return answer == down && plat::MarkRequests() == mark + 1;
  };
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Shift_L")});
  EXPECT_TRUE(QTest::qWaitFor([] { return g_shift_changes == std::vector<bool>{true}; }, 5000));
  EXPECT_TRUE(answers_unasked(true));
  // Another modifier, and a key, change nothing of Shift's.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl")});
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Shift_L")});
  EXPECT_TRUE(QTest::qWaitFor([] { return g_shift_changes.size() >= 2; }, 5000));
  EXPECT_EQ(g_shift_changes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(answers_unasked(false));
  plat::WatchShift([](bool) {});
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
    Deliver(event);
  } else {
    xcb_enter_notify_event_t event{};
    event.response_type = crossing.type;
    event.detail = crossing.detail;
    event.time = time;
    event.root = root;
    event.event = window;
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    Deliver(event);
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

// What every client that plays a window manager does: a connection of its own, and a check window
// named on the root with the hints it lists, whose property changes it hears. At its end the root
// holds none of its properties, and the player sees a bare server again.
class cStandInWindowManager {
 public:
  ~cStandInWindowManager() {
    if (connection_ == nullptr) return;
    Leave();
    EXPECT_TRUE(QTest::qWaitFor([] { return plat::BareServer(); }, 5000));
  }
  xcb_connection_t* Connection() const { return connection_; }
  QPoint Origin(xcb_window_t window) { return OriginOf(connection_, window); }

 protected:
  // Takes its check window and its properties on the root away, and its connection.
  void Leave() {
    if (check_ != XCB_NONE) xcb_destroy_window(connection_, check_);
    for (const char* name : {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_KP_TEST_MARK"}) {
      SetList(connection_, root_, name, XCB_ATOM_WINDOW, {});
    }
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  bool Connect() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
  }
  // Connects, and has the server pass on the requests for the root's children, as a window manager
  // does; false when another client has them already.
  bool ConnectRedirecting() {
    if (!Connect()) return false;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* refused = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    free(refused);
    return refused == nullptr;
  }
  // True once the player reads its facts.
  bool Advertise(const std::vector<const char*>& supported) {
    check_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    SetList(connection_, check_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
    std::vector<uint32_t> atoms;
    for (const char* name : supported) atoms.push_back(AtomOf(connection_, name));
    SetList(connection_, root_, "_NET_SUPPORTED", XCB_ATOM_ATOM, atoms);
    SetList(connection_, root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
    xcb_flush(connection_);
    return QTest::qWaitFor([&] { return plat::WindowManagerSupports(supported.front()); }, 5000);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t check_ = 0;
};

// The 32-bit items of a window's property, as the server holds it; empty when it has none.
std::vector<uint32_t> ListOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 64), nullptr);
  std::vector<uint32_t> values;
  if (reply != nullptr && reply->format == 32) {
    const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(items, items + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

// A client playing window managers that name themselves on their check windows, one after another:
// each new one names a new check window on the root, and the one before it ends.
class cNamedWindowManagers : public cStandInWindowManager {
 public:
  bool Become(const char* name) {
    if (connection_ == nullptr && !Connect()) return false;
    const xcb_window_t before = check_;
    check_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, check_, AtomOf(connection_, "_NET_WM_NAME"),
                        AtomOf(connection_, "UTF8_STRING"), 8, static_cast<uint32_t>(strlen(name)), name);
    SetList(connection_, check_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
    SetList(connection_, root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
    if (before != 0) xcb_destroy_window(connection_, before);
    xcb_flush(connection_);
    return true;
  }
};

// Counts the unmaps of a window that the player's connection delivers.
class cUnmapCount : public QAbstractNativeEventFilter {
 public:
  explicit cUnmapCount(xcb_window_t window) : window_(window) {
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
  }
  ~cUnmapCount() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
        static_cast<const xcb_unmap_notify_event_t*>(message)->window == window_) {
      ++count;
    }
    return false;
  }
  int count = 0;

 private:
  xcb_window_t window_;
};

// The dialogs' owner and type follow the window manager that runs now. A dialog shown on a bare
// server names the pastille; a window manager that starts after it, and each one that replaces
// another, has the dialog's WM_TRANSIENT_FOR and _NET_WM_WINDOW_TYPE rewritten on the server while
// it stays mapped; a later show writes the same.
TEST(DialogHint, FollowsTheWindowManagerThatRunsNow) {
  ASSERT_TRUE(plat::BareServer());
  xcb_connection_t* connection = PlayerConnection();
  wnd::cBaseWnd pastille(nullptr, plat::WndKind::kPastille);
  wnd::cBaseWnd dialog(&pastille, plat::WndKind::kDialog);
  ASSERT_TRUE(pastille.Create() && dialog.Create());
  dialog.Show(wnd::kShowNA);
  const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
  const auto owner = static_cast<xcb_window_t>(pastille.handle->winId());
  const xcb_atom_t type = AtomOf(connection, "_NET_WM_WINDOW_TYPE");
  const auto tied_as = [&](bool tied) {
    const std::vector<uint32_t> named = ListOf(connection, ours, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    const std::vector<uint32_t> types = ListOf(connection, ours, type, XCB_ATOM_ATOM);
    const char* wanted = tied ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL";
    return named == (tied ? std::vector<uint32_t>{owner} : std::vector<uint32_t>{}) && !types.empty() &&
           types.front() == AtomOf(connection, wanted);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return Viewable(connection, ours) && tied_as(true); }, 5000));
  const cUnmapCount unmaps(ours);
  cNamedWindowManagers managers;
  const struct {
    const char* name;
    bool tied;
  } steps[] = {{"Metacity", false}, {"Xfwm4", true}, {"GNOME Shell", false}, {"KWin", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(managers.Become(step.name));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tied_as(step.tied); }, 5000));
    EXPECT_TRUE(Viewable(connection, ours));
    EXPECT_EQ(unmaps.count, 0);
    EXPECT_EQ(dialog.handle->windowType(), step.tied ? Qt::Dialog : Qt::Window);
  }
  // A show after a change writes what the change wrote.
  ASSERT_TRUE(managers.Become("Openbox"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tied_as(false); }, 5000));
  dialog.handle->hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Viewable(connection, ours); }, 5000));
  dialog.Show(wnd::kShowNA);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Viewable(connection, ours); }, 5000));
  EXPECT_TRUE(tied_as(false));
}

// Another client plays window managers that put each window in a frame with a caption above it,
// its client area where it stood (static gravity, as Qt's windows ask), and tell the window its
// place in root coordinates; it takes move requests (configure requests and _NET_MOVERESIZE_WINDOW)
// and counts them. One may take WM_S0 first, as one started to replace the window manager that runs.
// One ends as mutter does, each window put on the root where its frame stood, or where the window
// stood; its check window goes before or after.
class cFramingWindowManager : public cStandInWindowManager {
 public:
  static constexpr int kCaption = 37;

  bool Claim() {
    if (connection_ == nullptr && !Connect()) return false;
    const xcb_window_t owner = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_, owner, AtomOf(connection_, "WM_S0"), XCB_CURRENT_TIME);
    Sync();
    return true;
  }
  // Redirects the root's children, frames every mapped one and names itself on the root; true once
  // the player reads its facts.
  bool Start() {
    if (connection_ == nullptr && !Connect()) return false;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* refused = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    free(refused);
    if (refused != nullptr) return false;
    for (const xcb_window_t window : MappedChildren()) Frame(window);
    return Advertise({"_NET_MOVERESIZE_WINDOW"});
  }
  void Serve() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Answer(event);
      free(event);
    }
    xcb_flush(connection_);
  }
  // Sees every request of its own done, and the events they brought queued.
  void Sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
  bool Frames(xcb_window_t window) const { return frames_.count(window) != 0; }
  int MovesOf(xcb_window_t window) const {
    const auto found = moves_.find(window);
    return found != moves_.end() ? found->second : 0;
  }
  void End(bool at_frame, bool check_first) {
    if (check_first) {
      xcb_destroy_window(connection_, check_);
      check_ = XCB_NONE;
    }
    for (const auto& [window, frame] : frames_) {
      const QPoint place = Origin(at_frame ? frame : window);
      xcb_reparent_window(connection_, window, root_, static_cast<int16_t>(place.x()), static_cast<int16_t>(place.y()));
      xcb_destroy_window(connection_, frame);
    }
    Sync();
    Leave();
  }

 private:
  std::vector<xcb_window_t> MappedChildren() {
    std::vector<xcb_window_t> mapped;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) return mapped;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
      if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect) {
        mapped.push_back(children[i]);
      }
      free(attributes);
    }
    free(tree);
    return mapped;
  }
  QSize SizeOf(xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    const QSize size = geometry != nullptr ? QSize(geometry->width, geometry->height) : QSize();
    free(geometry);
    return size;
  }
  void Frame(xcb_window_t window) {
    const QPoint inside = Origin(window);
    const QSize size = SizeOf(window);
    // The window's own configure requests come here too.
    const xcb_window_t frame = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frame, root_, static_cast<int16_t>(inside.x()),
                      static_cast<int16_t>(inside.y() - kCaption), static_cast<uint16_t>(size.width()),
                      static_cast<uint16_t>(size.height() + kCaption), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, window);
    xcb_reparent_window(connection_, window, frame, 0, kCaption);
    xcb_map_window(connection_, frame);
    frames_[window] = frame;
    Tell(window, inside, size);
  }
  // Moves the frame so that the client area stands at the place.
  void Place(xcb_window_t window, const QPoint& inside) {
    const auto found = frames_.find(window);
    if (found == frames_.end()) return;
    ++moves_[window];
    const int32_t corner[] = {inside.x(), inside.y() - kCaption};
    xcb_configure_window(connection_, found->second, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
    Tell(window, inside, SizeOf(window));
  }
  // The configure note a window manager sends: the client area's place on the root.
  void Tell(xcb_window_t window, const QPoint& inside, const QSize& size) {
    union {
      xcb_configure_notify_event_t event;
      char bytes[32];
    } note{};
    note.event.response_type = XCB_CONFIGURE_NOTIFY;
    note.event.event = window;
    note.event.window = window;
    note.event.x = static_cast<int16_t>(inside.x());
    note.event.y = static_cast<int16_t>(inside.y());
    note.event.width = static_cast<uint16_t>(size.width());
    note.event.height = static_cast<uint16_t>(size.height());
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, note.bytes);
  }
  void Answer(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_REQUEST: {
        const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(event);
        if ((request->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) != 0) {
          Place(request->window, QPoint(request->x, request->y));
        }
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        const uint32_t* data = message->data.data32;
        constexpr uint32_t kPlaceGiven = (1 << 8) | (1 << 9);
        if (message->type == AtomOf(connection_, "_NET_MOVERESIZE_WINDOW") && (data[0] & kPlaceGiven) == kPlaceGiven) {
          Place(message->window, QPoint(static_cast<int32_t>(data[1]), static_cast<int32_t>(data[2])));
        }
        break;
      }
      default:
        break;
    }
  }

  std::map<xcb_window_t, xcb_window_t> frames_;  // each window's frame
  std::map<xcb_window_t, int> moves_;
};

// The player has handled every event before this, and what it posted on the way, and the server has
// done what it asked.
void Settle() {
  ASSERT_NE(cRoundTrip().Run(), XCB_CURRENT_TIME);
  QCoreApplication::processEvents();
  ASSERT_NE(cRoundTrip().Run(), XCB_CURRENT_TIME);
}

// A window manager that ends may leave each window where its frame stood (mutter): a dialog, of
// static gravity, would stand one caption higher under the next one, or under none. It goes back
// where its client area stood under the one that ended; where that one left it in place, the next
// one gets no request.
TEST(DialogPlace, StaysWhereItStoodWhenTheWindowManagerChanges) {
  ASSERT_TRUE(plat::BareServer());
  struct cCase {
    const char* what;
    bool at_frame;     // the one that ends leaves the window where its frame stood
    bool check_first;  // its check window goes before it lets the windows go
    bool next;         // another one takes WM_S0 before the end, then the window
  };
  const cCase cases[] = {
      {"mutter's end, another one after", true, false, true},
      {"mutter's end, its check window gone first, another one after", true, true, true},
      {"mutter's end, none after", true, false, false},
      {"an end that keeps the place, another one after", false, false, true},
  };
  const QPoint stood(300, 250);
  for (const cCase& c : cases) {
    SCOPED_TRACE(c.what);
    wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
    ASSERT_TRUE(dialog.Create());
    dialog.handle->setGeometry(QRect(stood, QSize(120, 80)));
    dialog.Show(wnd::kShowNA);
    const auto ours = static_cast<xcb_window_t>(dialog.handle->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Viewable(PlayerConnection(), ours); }, 5000));
    cFramingWindowManager ending;
    cFramingWindowManager next;
    ASSERT_TRUE(ending.Start());
    ASSERT_TRUE(ending.Frames(ours));
    ASSERT_EQ(ending.Origin(ours), stood);

    if (c.next) {
      ASSERT_TRUE(next.Claim());
    }
    ending.End(c.at_frame, c.check_first);
    // The player heard the end before the next one takes the window.
    Settle();
    if (c.next) {
      ASSERT_TRUE(next.Start());
    }
    const auto origin = [&] {
      if (c.next) next.Serve();
      return OriginOf(PlayerConnection(), ours);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return origin() == stood; }, 5000))
        << "at " << origin().x() << "," << origin().y();
    EXPECT_TRUE(Viewable(PlayerConnection(), ours));
    if (!c.at_frame) {
      Settle();
      next.Sync();
      next.Serve();
      EXPECT_EQ(next.MovesOf(ours), 0);
    }
  }
}

// Another client playing a window manager that lists _NET_ACTIVE_WINDOW: it gives windows the
// focus and announces the active window when told, each at a server time later than its previous
// change.
class cFakeWindowManager : public cStandInWindowManager {
 public:
  // True once the player reads its facts.
  bool Start() { return Connect() && Advertise({"_NET_ACTIVE_WINDOW"}); }
  void Focus(QWidget* window) { Focus(static_cast<xcb_window_t>(window->winId())); }
  void Focus(xcb_window_t window) {
    Later();
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    earlier_ = latest_;
    latest_ = Now();
  }
  // Gives the focus at the time of the change before the latest one, as one that takes the time of
  // the event it answers (a key pressed before it announced the window).
  void FocusAtAnEarlierTime(QWidget* window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()), earlier_);
    xcb_flush(connection_);
  }
  // Grabs the keyboard on the root, as for a key binding, or lets it go.
  void GrabKeyboard(bool grab) {
    if (grab) {
      free(xcb_grab_keyboard_reply(
          connection_,
          xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
          nullptr));
    } else {
      xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
      xcb_flush(connection_);
    }
  }
  // Null announces None.
  void Announce(QWidget* window) { Announce(window != nullptr ? static_cast<xcb_window_t>(window->winId()) : 0u); }
  void Announce(xcb_window_t window) {
    Later();
    SetList(connection_, root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
    earlier_ = latest_;
    latest_ = Now();
  }
  // A mark on the root after every change before it: once the player saw it, it saw them.
  void Mark() {
    SetList(connection_, root_, "_KP_TEST_MARK", XCB_ATOM_INTEGER, {++marks_});
    xcb_flush(connection_);
  }
  xcb_window_t InputFocus() {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
  }
  uint32_t Marks() const { return marks_; }

 private:
  // The server's time now: the time of a change of a property of the check window.
  xcb_timestamp_t Now() {
    const xcb_atom_t stamp = AtomOf(connection_, "_KP_TEST_STAMP");
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, check_, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(connection_);
      if (event == nullptr) return XCB_CURRENT_TIME;
      const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      const bool stamped = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && property->window == check_ &&
                           property->atom == stamp;
      const xcb_timestamp_t time = property->time;
      free(event);
      if (stamped) return time;
    }
  }
  // Waits until the server's time passed that of the latest change (each look a round trip).
  void Later() {
    while (latest_ != XCB_CURRENT_TIME && Now() <= latest_) continue;
  }

  xcb_timestamp_t latest_ = XCB_CURRENT_TIME;
  xcb_timestamp_t earlier_ = XCB_CURRENT_TIME;
  uint32_t marks_ = 0;
};

// The latest mark on the root that the player's connection delivered.
class cMarkWatch : public QAbstractNativeEventFilter {
 public:
  cMarkWatch() { QAbstractEventDispatcher::instance()->installNativeEventFilter(this); }
  ~cMarkWatch() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        static_cast<const xcb_property_notify_event_t*>(message)->atom == mark) {
      ++seen;
    }
    return false;
  }
  xcb_atom_t mark = 0;
  uint32_t seen = 0;
};

// The dialog and the site shown, the dialog with the focus, under a window manager played by another
// client, with the user's acts watched.
class HandBackTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(plat::BareServer());
    ASSERT_TRUE(wm_.Start());
    plat::WatchUserActs([](plat::eUserAct, plat::Handle, plat::Sequence) {}, [](plat::Handle, bool) {});
    for (QWidget* window : {&dialog_, &third_}) {
      window->setGeometry(window == &dialog_ ? 300 : 600, 250, 200, 150);
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    ASSERT_TRUE(FocusBy(&dialog_));
    watch_.mark = AtomOf(wm_.Connection(), "_KP_TEST_MARK");
  }
  // The window manager gives the window the focus; true once the player's window has it.
  bool FocusBy(QWidget* window) {
    wm_.Focus(window);
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000);
  }
  // True once the player handled every event that the server sent before now.
  bool Handled() {
    wm_.Mark();
    return QTest::qWaitFor([&] { return watch_.seen == wm_.Marks(); }, 5000);
  }
  void TearDown() override {
    plat::SetKeyboardSeam(nullptr);
    X11Test::TearDown();
  }
  xcb_window_t Id(QWidget* window) { return static_cast<xcb_window_t>(window->winId()); }
  // The user typed in the other program's window, which the window manager announced, then it gave
  // our site the focus; the other program's window, XCB_NONE when the site did not take the focus.
  xcb_window_t TypedInThenSiteFocused(cClient& other) {
    const xcb_window_t typed_in = other.MappedWindow(QRect(600, 500, 100, 80));
    wm_.Focus(typed_in);
    wm_.Announce(typed_in);
    return FocusBy(site_.handle) ? typed_in : XCB_NONE;
  }

  cFakeWindowManager wm_;
  cMarkWatch watch_;
  QWidget dialog_;
  QWidget third_;
};

// The window manager announces the site before it gives it the focus at a later time, and may not
// announce it again (icewm): the server refuses the announcement's time, and the hand-back takes a
// time of the player's own, without waiting for another announcement.
TEST_F(HandBackTest, AHandBackAfterAnAnnouncementBeforeTheFocusWaitsForNoOther) {
  wm_.Announce(site_.handle);
  ASSERT_TRUE(FocusBy(site_.handle));
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, site_.handle));
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == Id(&dialog_); }, 5000));
}

// A window manager that announces its focuses late, one after another (xfwm4): the announcement
// of an earlier focus leaves the hand-back waiting for the one of the window it answers.
TEST_F(HandBackTest, AHandBackWaitsPastTheLateAnnouncementsOfEarlierFocuses) {
  ASSERT_TRUE(FocusBy(site_.handle));
  ASSERT_TRUE(FocusBy(&third_));
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, &third_));
  wm_.Announce(nullptr);
  wm_.Announce(site_.handle);
  wm_.Announce(nullptr);
  ASSERT_TRUE(Handled());
  EXPECT_EQ(wm_.InputFocus(), Id(&third_));
  wm_.Announce(&third_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == Id(&dialog_); }, 5000));
}

// A window manager that announces the window before it gives it the focus and not again after
// (icewm): the hand-back takes the time of that announcement where the focus came at an earlier
// time; where the focus came during the window manager's keyboard grab (its Alt+Tab), it waits for
// the grab's end, and then takes the time of a mark of the player's own, also where the window
// manager announces the window during the grab.
TEST_F(HandBackTest, AHandBackUnderAWindowManagerThatAnnouncesFirst) {
  wm_.Announce(site_.handle);
  wm_.FocusAtAnEarlierTime(site_.handle);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == site_.handle->windowHandle(); }, 5000));
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, site_.handle));
  EXPECT_EQ(wm_.InputFocus(), Id(&dialog_));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == dialog_.windowHandle(); }, 5000));

  wm_.Announce(site_.handle);
  wm_.GrabKeyboard(true);
  ASSERT_TRUE(FocusBy(site_.handle));
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, site_.handle));
  ASSERT_TRUE(Handled());
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle)) << "handed back while the grab lasted";
  wm_.GrabKeyboard(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == Id(&dialog_); }, 5000));

  // One that announces the window after its focus, while its grab still lasts (marco's workspace
  // key): the hand-back waits for the grab's end all the same.
  ASSERT_TRUE(FocusBy(&dialog_));
  wm_.GrabKeyboard(true);
  ASSERT_TRUE(FocusBy(site_.handle));
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, site_.handle));
  wm_.Announce(site_.handle);
  ASSERT_TRUE(Handled());
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle)) << "handed back while the grab lasted";
  wm_.GrabKeyboard(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == Id(&dialog_); }, 5000));
}

// A window manager that announces None, or nothing: a waiting hand-back ends at the next focus of one
// of our windows, and a later announcement of the window it answered gives nothing.
TEST_F(HandBackTest, AWaitingHandBackEndsAtTheNextFocus) {
  ASSERT_TRUE(FocusBy(site_.handle));
  wm_.Announce(nullptr);
  EXPECT_TRUE(plat::GiveKeyboard(&dialog_, site_.handle));
  ASSERT_TRUE(FocusBy(&third_));
  ASSERT_TRUE(FocusBy(site_.handle));
  wm_.Announce(site_.handle);
  ASSERT_TRUE(Handled());
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle));
}

// A focus request that the server ignores, its time (the latest event's: the announcement) older
// than the window manager's last change of focus, is no focus given.
TEST_F(HandBackTest, ARequestTheServerIgnoresIsNoFocusGiven) {
  wm_.Announce(site_.handle);
  ASSERT_TRUE(FocusBy(site_.handle));
  EXPECT_FALSE(plat::GiveKeyboard(&dialog_, nullptr));
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle));
}

// The user types in another program's window, which the window manager announced; then it
// activates our site in answer to a request of ours: the keyboard goes back to the other program's
// window at the announcement of the site.
TEST_F(HandBackTest, AHandBackToTheOtherProgramGivesItsWindowTheFocus) {
  cClient other;
  ASSERT_TRUE(other.Usable());
  const xcb_window_t typed_in = TypedInThenSiteFocused(other);
  ASSERT_NE(typed_in, XCB_NONE);
  EXPECT_TRUE(plat::GiveKeyboard(nullptr, site_.handle));
  ASSERT_TRUE(Handled());
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle));
  wm_.Announce(site_.handle);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == typed_in; }, 5000));
}

std::vector<plat::Sequence> g_acts_happened;

// An act of the user carries the place of its event among the player's requests: an announcement
// of another program's window that the server made before a mark came before the requests sent
// after the mark, one made after the server carried out the mark came after them. The player's
// connection has sent more requests first than a 16-bit sequence number counts, as one that has run
// a while has.
TEST_F(HandBackTest, AnActComesInTheOrderOfTheServerAmongThePlayersRequests) {
  xcb_connection_t* player = PlayerConnection();
  for (int request = 0; request < 70000; ++request) xcb_no_operation(player);
  free(xcb_get_input_focus_reply(player, xcb_get_input_focus(player), nullptr));
  g_acts_happened.clear();
  plat::WatchUserActs(
      [](plat::eUserAct act, plat::Handle, plat::Sequence happened) {
        if (act == plat::eUserAct::kFocusAway) g_acts_happened.push_back(happened);
      },
      [](plat::Handle, bool) {});
  cClient other;
  ASSERT_TRUE(other.Usable());
  const xcb_window_t typed_in = other.Window(QRect(600, 500, 100, 80));
  wm_.Announce(typed_in);
  const plat::Sequence before_the_mark = plat::MarkRequests();
  ASSERT_TRUE(Handled());
  ASSERT_EQ(g_acts_happened.size(), 1u);
  EXPECT_TRUE(plat::HappenedBefore(g_acts_happened.back(), before_the_mark));

  const plat::Sequence carried_out = plat::MarkRequests();
  free(xcb_get_input_focus_reply(player, xcb_get_input_focus(player), nullptr));
  wm_.Announce(typed_in);
  ASSERT_TRUE(Handled());
  ASSERT_EQ(g_acts_happened.size(), 2u);
  EXPECT_FALSE(plat::HappenedBefore(g_acts_happened.back(), carried_out));
}

std::vector<plat::eUserAct> g_acts;

// A key binding pressed in another program (a keyboard grab on the root, as a window manager's
// Alt+Tab grabs while another program's window holds the focus) is an act of its own; one pressed
// while ours holds the focus is the grab that moves our focus, and no other.
TEST_F(HandBackTest, AKeyBindingPressedInAnotherProgramIsAnAct) {
  g_acts.clear();
  plat::WatchUserActs([](plat::eUserAct act, plat::Handle, plat::Sequence) { g_acts.push_back(act); },
                      [](plat::Handle, bool) {});
  cClient other;
  ASSERT_TRUE(other.Usable());
  const xcb_window_t typed_in = other.MappedWindow(QRect(600, 500, 100, 80));
  const auto bind_a_key = [&] {
    free(xcb_grab_keyboard_reply(other.connection,
                                 xcb_grab_keyboard(other.connection, 0, other.Root(), XCB_CURRENT_TIME,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                 nullptr));
    xcb_ungrab_keyboard(other.connection, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(other.connection, xcb_get_input_focus(other.connection), nullptr));
  };
  wm_.Focus(typed_in);
  bind_a_key();
  ASSERT_TRUE(Handled());
  EXPECT_EQ(g_acts, std::vector<plat::eUserAct>{plat::eUserAct::kKeyBinding});

  g_acts.clear();
  ASSERT_TRUE(FocusBy(&dialog_));
  bind_a_key();
  ASSERT_TRUE(Handled());
  EXPECT_EQ(g_acts, std::vector<plat::eUserAct>{plat::eUserAct::kGrab});
}

// The pass-on from our window asks, as a pager asks for the user, for the other program's window that
// the user came from while it is shown on the desktop shown, else for the top-most other program's
// window shown there that a switch lists (no dock), at a fresh server time (later than the window
// manager's latest announcement), without waiting for an announcement; with none shown, for none.
TEST_F(HandBackTest, APassOnAsksForAProgramShownOnTheDesktopShownAtAFreshTime) {
  cClient other;
  ASSERT_TRUE(other.Usable());
  SetList(other.connection, other.Root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
  const xcb_window_t next = other.MappedWindow(QRect(100, 500, 100, 80));
  const xcb_window_t dock = other.MappedWindow(QRect(0, 0, 1280, 30));
  SetList(other.connection, dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM,
          {AtomOf(other.connection, "_NET_WM_WINDOW_TYPE_DOCK")});
  const xcb_window_t typed_in = TypedInThenSiteFocused(other);
  ASSERT_NE(typed_in, XCB_NONE);
  SetList(other.connection, other.Root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {next, typed_in, dock});
  Sync(other.connection);
  // A pager's view of the root: the requests to the window manager and the announcements.
  cClient pager;
  ASSERT_TRUE(pager.Usable());
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(pager.connection, pager.Root(), XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(pager.connection, xcb_get_input_focus(pager.connection), nullptr));
  const xcb_atom_t active = AtomOf(pager.connection, "_NET_ACTIVE_WINDOW");
  std::vector<std::array<uint32_t, 3>> heard;  // {window, source, time} of each request
  xcb_timestamp_t announced = XCB_CURRENT_TIME;
  xcb_timestamp_t latest = XCB_CURRENT_TIME;
  const auto listen = [&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(pager.connection)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == active) {
        heard.push_back({message->window, message->data.data32[0], message->data.data32[1]});
      } else if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        if (property->atom == active) announced = property->time;
        latest = property->time;
      }
      free(event);
    }
  };
  wm_.Announce(site_.handle);
  // The server's time passes the announcement's before the pass-on.
  do {
    SetList(pager.connection, pager.Root(), "_KP_TEST_TICK", XCB_ATOM_INTEGER, {0});
    free(xcb_get_input_focus_reply(pager.connection, xcb_get_input_focus(pager.connection), nullptr));
    listen();
  } while (announced == XCB_CURRENT_TIME || latest <= announced);
  ASSERT_TRUE(Handled());
  const auto asked = [&]() -> std::array<uint32_t, 3> {
    heard.clear();
    if (!plat::PassOnToOtherProgram(site_.handle)) return {};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          listen();
          return !heard.empty();
        },
        5000));
    return heard.empty() ? std::array<uint32_t, 3>{} : heard.front();
  };
  // Later than the announcement of our window (a window manager may rank the focuses by it).
  const auto fresh = [&](uint32_t time) { return announced != XCB_CURRENT_TIME && time > announced; };

  std::array<uint32_t, 3> request = asked();
  EXPECT_EQ(request[0], typed_in);
  EXPECT_EQ(request[1], 2u);
  EXPECT_TRUE(fresh(request[2]));
  EXPECT_EQ(wm_.InputFocus(), Id(site_.handle)) << "the focus was given besides";

  // The window the user came from went to another desktop: the top-most one shown there, the dock
  // left out.
  SetList(other.connection, typed_in, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {1});
  Sync(other.connection);
  request = asked();
  EXPECT_EQ(request[0], next);
  EXPECT_EQ(request[1], 2u);
  // None shown: no request.
  SetList(other.connection, next, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {1});
  Sync(other.connection);
  EXPECT_FALSE(plat::PassOnToOtherProgram(site_.handle));
}

// The window manager's first focus of ours after the user came back to a desktop: the keyboard goes
// back to the other program's window that held it there as the user left, while it is shown, also
// where the window manager's focus came before its note of the switch; when one of ours held it,
// nothing.
TEST_F(HandBackTest, TheKeyboardGoesBackToTheProgramLeftOnTheDesktopComeBackTo) {
  cClient other;
  ASSERT_TRUE(other.Usable());
  const auto switch_to = [&](uint32_t desktop) {
    SetList(other.connection, other.Root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {desktop});
    Sync(other.connection);
  };
  switch_to(0);
  const xcb_window_t typed_in = other.MappedWindow(QRect(600, 500, 100, 80));
  wm_.Focus(typed_in);
  wm_.Announce(typed_in);
  switch_to(1);
  switch_to(0);
  ASSERT_TRUE(FocusBy(site_.handle));
  EXPECT_TRUE(plat::GiveKeyboardToProgramLeftHere(site_.handle));
  wm_.Announce(site_.handle);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == typed_in; }, 5000));

  // The window manager focuses ours on each desktop it switches to before it notes the switch.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == typed_in; }, 5000));
  wm_.Announce(typed_in);
  ASSERT_TRUE(FocusBy(site_.handle));
  switch_to(1);
  ASSERT_TRUE(FocusBy(&dialog_));
  switch_to(0);
  ASSERT_TRUE(Handled());
  EXPECT_TRUE(plat::GiveKeyboardToProgramLeftHere(&dialog_));
  wm_.Announce(&dialog_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == typed_in; }, 5000));

  // The keyboard in one of ours as the user left (a pager's pick after its focus): the window
  // manager's focus stands.
  ASSERT_TRUE(FocusBy(site_.handle));
  xcb_client_message_event_t pick{};
  pick.response_type = XCB_CLIENT_MESSAGE;
  pick.format = 32;
  pick.window = Id(site_.handle);
  pick.type = AtomOf(other.connection, "_NET_ACTIVE_WINDOW");
  pick.data.data32[0] = 2;
  xcb_send_event(other.connection, 0, other.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&pick));
  Sync(other.connection);
  switch_to(1);
  switch_to(0);
  ASSERT_TRUE(FocusBy(&dialog_));
  ASSERT_TRUE(Handled());
  EXPECT_FALSE(plat::GiveKeyboardToProgramLeftHere(&dialog_));
}

// The window manager focuses ours on the desktop it switched back to before it maps the other
// program's window there (marco maps a desktop's windows once idle): the keyboard goes back to that
// window once it shows, and not after an act of the user's (a pager's pick of ours).
TEST_F(HandBackTest, TheProgramLeftTakesTheKeyboardBackOnceTheWindowManagerShowsIt) {
  cClient other;
  ASSERT_TRUE(other.Usable());
  const auto switch_to = [&](uint32_t desktop) {
    SetList(other.connection, other.Root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {desktop});
    Sync(other.connection);
  };
  switch_to(0);
  const xcb_window_t typed_in = other.MappedWindow(QRect(600, 500, 100, 80));
  for (const bool user_acts : {false, true}) {
    SCOPED_TRACE(user_acts ? "a pick before the map" : "no act before the map");
    wm_.Focus(typed_in);
    wm_.Announce(typed_in);
    switch_to(1);
    xcb_unmap_window(other.connection, typed_in);
    switch_to(0);
    ASSERT_TRUE(FocusBy(site_.handle) && Handled());
    EXPECT_TRUE(plat::GiveKeyboardToProgramLeftHere(site_.handle));
    wm_.Announce(site_.handle);
    ASSERT_TRUE(Handled());
    EXPECT_EQ(wm_.InputFocus(), Id(site_.handle)) << "the focus went before the window showed";
    if (user_acts) {
      // A pager's pick of the site.
      xcb_client_message_event_t pick{};
      pick.response_type = XCB_CLIENT_MESSAGE;
      pick.format = 32;
      pick.window = Id(site_.handle);
      pick.type = AtomOf(other.connection, "_NET_ACTIVE_WINDOW");
      pick.data.data32[0] = 2;
      xcb_send_event(other.connection, 0, other.Root(),
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&pick));
      Sync(other.connection);
      ASSERT_TRUE(Handled());
    }
    xcb_map_window(other.connection, typed_in);
    Sync(other.connection);
    ASSERT_TRUE(Handled());
    const xcb_window_t wanted = user_acts ? Id(site_.handle) : typed_in;
    EXPECT_TRUE(QTest::qWaitFor([&] { return wm_.InputFocus() == wanted; }, 5000)) << "user acts: " << user_acts;
  }
}

std::vector<plat::Handle> g_handed_back;

// With the keyboard on the dialog and the site's activation expected, another program's popup grabs
// the keyboard and lets it go, which gives the focus back to the dialog; then the window manager
// activates the site: its answer still, and the keyboard goes back to the dialog, once.
TEST_F(HandBackTest, AnotherProgramsGrabThatGivesTheFocusBackIsNoPick) {
  ASSERT_TRUE(site_.JoinLayer(wnd::kLayerSites));
  g_handed_back.clear();
  plat::SetKeyboardSeam([](plat::Handle handle) {
    g_handed_back.push_back(handle);
    return true;
  });
  wnd::cZOrderManager& z = wnd::cZOrderManager::Instance();
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.SetKeyboardWindow(&dialog_);
  z.ExpectActivation(site_.handle);

  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_window_t popup = xcb_generate_id(other);
  const uint32_t override_redirect = 1;
  xcb_create_window(other, XCB_COPY_FROM_PARENT, popup, xcb_setup_roots_iterator(xcb_get_setup(other)).data->root,
                    0, 700, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    &override_redirect);
  xcb_map_window(other, popup);
  xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
      other, xcb_grab_keyboard(other, 0, popup, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
  free(grab);
  xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
  // A round trip: the server ended the grab before the window manager's answer.
  free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

  wm_.Focus(site_.handle);
  wm_.Announce(site_.handle);
  EXPECT_TRUE(QTest::qWaitFor([] { return !g_handed_back.empty(); }, 5000));
  ASSERT_TRUE(Handled());
  EXPECT_EQ(g_handed_back, (std::vector<plat::Handle>{&dialog_}));
  xcb_disconnect(other);
}

// Another client plays a window manager that keeps a minimised window mapped, as muffin does: it
// maps what asks to be mapped, notes its state on WM_STATE, takes _NET_WM_STATE requests but for
// SKIP_PAGER (which it reads at the map only) and _NET_MOVERESIZE_WINDOW requests, and forgets a
// withdrawn window's states when it hears of the withdraw. A window mapped anew stands one caption
// higher than it asked.
class cKeptMappedWindowManager : public cStandInWindowManager {
 public:
  static constexpr int kCaption = 37;

  // True once it redirects the root's children and the player reads its facts.
  bool Start() { return ConnectRedirecting() && Advertise({"_NET_MOVERESIZE_WINDOW", "_NET_WM_STATE"}); }
  // Answers every request that came; then, as a round trip of its own, sees the server done.
  void Serve() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Answer(event);
      free(event);
    }
    xcb_flush(connection_);
  }
  // Minimises the window and keeps it mapped.
  void Minimise(xcb_window_t window) { SetWmState(window, kIconic); }
  // The map requests of withdrawn windows so far.
  int Remaps() const { return remaps_; }
  std::vector<xcb_atom_t> States(xcb_window_t window) {
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, AtomOf(connection_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (reply != nullptr && reply->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return states;
  }

 private:
  static constexpr uint32_t kWithdrawn = 0, kNormal = 1, kIconic = 3;

  void Answer(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST: {
        const xcb_window_t window = reinterpret_cast<const xcb_map_request_event_t*>(event)->window;
        if (std::erase(withdrawn_, window) != 0) {
          ++remaps_;
          const QPoint asked = Origin(window);
          const int32_t place[] = {asked.x(), asked.y() - kCaption};
          xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        }
        SetWmState(window, kNormal);
        xcb_map_window(connection_, window);
        break;
      }
      case XCB_CONFIGURE_REQUEST: {
        const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(event);
        const int32_t values[] = {request->x, request->y, request->width, request->height};
        xcb_configure_window(connection_, request->window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        break;
      }
      case XCB_UNMAP_NOTIFY:
        // The synthetic one withdraws the window: its states are forgotten.
        if ((event->response_type & 0x80) != 0) {
          const xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
          xcb_delete_property(connection_, window, AtomOf(connection_, "_NET_WM_STATE"));
          SetWmState(window, kWithdrawn);
          withdrawn_.push_back(window);
        }
        break;
      case XCB_CLIENT_MESSAGE:
        Request(*reinterpret_cast<const xcb_client_message_event_t*>(event));
        break;
      default:
        break;
    }
  }
  void Request(const xcb_client_message_event_t& message) {
    const uint32_t* data = message.data.data32;
    if (message.type == AtomOf(connection_, "_NET_WM_STATE") && data[0] == 1) {
      std::vector<xcb_atom_t> states = States(message.window);
      const xcb_atom_t skip_pager = AtomOf(connection_, "_NET_WM_STATE_SKIP_PAGER");
      for (const xcb_atom_t state : {data[1], data[2]}) {
        if (state != XCB_NONE && state != skip_pager && std::find(states.begin(), states.end(), state) == states.end()) {
          states.push_back(state);
        }
      }
      SetList(connection_, message.window, "_NET_WM_STATE", XCB_ATOM_ATOM, states);
    } else if (message.type == AtomOf(connection_, "_NET_MOVERESIZE_WINDOW")) {
      // Without frames, every gravity names the window's own place.
      const int32_t place[] = {static_cast<int32_t>(data[1]), static_cast<int32_t>(data[2])};
      xcb_configure_window(connection_, message.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    }
  }
  void SetWmState(xcb_window_t window, uint32_t state) {
    const xcb_atom_t wm_state = AtomOf(connection_, "WM_STATE");
    const uint32_t value[] = {state, XCB_NONE};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, value);
  }

  std::vector<xcb_window_t> withdrawn_;
  int remaps_ = 0;
};

// A window that the window manager keeps mapped while minimised comes back without the keyboard by
// a withdraw and a new map. The window manager forgets its states and places it anew; once mapped,
// the window stands where it stood and has the states it asked for: above the others, and off the
// task bar and the pager where it asked (a dialog; not the pastille, the player's task-bar entry).
TEST(KeptMappedWhileMinimised, AWindowMappedAnewStandsWhereItStoodWithItsStates) {
  ASSERT_TRUE(plat::BareServer());
  cKeptMappedWindowManager manager;
  ASSERT_TRUE(manager.Start());
  xcb_connection_t* connection = manager.Connection();
  const xcb_atom_t above = AtomOf(connection, "_NET_WM_STATE_ABOVE");
  const xcb_atom_t skip_taskbar = AtomOf(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t skip_pager = AtomOf(connection, "_NET_WM_STATE_SKIP_PAGER");
  struct cCase {
    plat::WndKind kind;
    std::vector<xcb_atom_t> states;
  };
  const cCase cases[] = {{plat::WndKind::kDialog, {above, skip_taskbar, skip_pager}},
                         {plat::WndKind::kPastille, {above}}};
  for (const cCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    wnd::cBaseWnd window(nullptr, c.kind);
    ASSERT_TRUE(window.Create());
    window.handle->setGeometry(300, 250, 120, 80);
    window.Show(wnd::kShowNA);
    const auto id = static_cast<xcb_window_t>(window.handle->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), window.handle->windowHandle()->isExposed(); }, 5000));
    const QPoint stood = manager.Origin(id);
    manager.Minimise(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), window.handle->isMinimized(); }, 5000));

    const int remaps = manager.Remaps();
    plat::Unminimize(window.handle, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), manager.Remaps() == remaps + 1; }, 5000))
        << "the window was not mapped anew";
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), manager.Origin(id) == stood; }, 5000))
        << "stands at " << manager.Origin(id).y() << ", stood at " << stood.y();
    std::vector<xcb_atom_t> states;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          manager.Serve();
          states = manager.States(id);
          std::sort(states.begin(), states.end());
          std::vector<xcb_atom_t> wanted = c.states;
          std::sort(wanted.begin(), wanted.end());
          return states == wanted;
        },
        5000))
        << states.size() << " states";
  }
}

// A window hidden while it waits to be mapped anew stays unmapped: neither the window manager's
// answer nor the bound maps it.
TEST(KeptMappedWhileMinimised, AWindowHiddenWhileItWaitsStaysUnmapped) {
  ASSERT_TRUE(plat::BareServer());
  cKeptMappedWindowManager manager;
  ASSERT_TRUE(manager.Start());
  wnd::cBaseWnd window(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(window.Create());
  window.handle->setGeometry(300, 250, 120, 80);
  window.Show(wnd::kShowNA);
  const auto id = static_cast<xcb_window_t>(window.handle->winId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), window.handle->windowHandle()->isExposed(); }, 5000));
  manager.Minimise(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), window.handle->isMinimized(); }, 5000));

  plat::Unminimize(window.handle, false);
  window.Hide();
  // Past the bound, with every request answered.
  QElapsedTimer waited;
  waited.start();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return manager.Serve(), waited.elapsed() > 2 * plat::kWithdrawAnswerBoundMs; }, 10000));
  manager.Serve();
  EXPECT_EQ(manager.Remaps(), 0);
  EXPECT_FALSE(Viewable(manager.Connection(), id));
}

// A site window tells the window manager that it has no minimise, and still asks for no frame: the
// functions of its Motif hints leave minimise out and its decorations stay none, from its creation
// and once it shows.
TEST(SiteWindow, OffersNoMinimiseAndNoFrame) {
  cController controller;
  cUIKcontainer container(&controller);
  cUIKsite* site = container.FindSite(1, true);
  ASSERT_NE(site, nullptr);
  xcb_connection_t* connection = PlayerConnection();
  const xcb_atom_t hints_atom = AtomOf(connection, "_MOTIF_WM_HINTS");
  const auto window = static_cast<xcb_window_t>(site->handle->winId());
  constexpr uint32_t kFunctionsGiven = 1, kDecorationsGiven = 2, kAllBut = 1, kMinimise = 8, kMove = 4;
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "created");
    if (shown) {
      site->handle->setGeometry(40, 40, 200, 150);
      site->Show(wnd::kShowNoActivate);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(site->handle));
    }
    std::vector<uint32_t> hints;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, hints_atom, hints_atom, 0, 5), nullptr);
    if (reply != nullptr && reply->format == 32) {
      const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      hints.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints[0] & (kFunctionsGiven | kDecorationsGiven), kFunctionsGiven | kDecorationsGiven);
    EXPECT_EQ(hints[1] & (kAllBut | kMinimise), 0u) << hints[1];
    EXPECT_NE(hints[1] & kMove, 0u) << hints[1];
    EXPECT_EQ(hints[2], 0u) << "decorations";
  }
}

// The window's size as the server shows it.
QSize ServerSize(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  const QSize size = geometry != nullptr ? QSize(geometry->width, geometry->height) : QSize();
  free(geometry);
  return size;
}

// A dialog tells the window manager the inside size of each layout as its least and largest size
// (WM_NORMAL_HINTS), and that it has no resize, maximise or minimise (the functions of its Motif
// hints, where move and close stay, and its decorations: no resize handle): at its first layout,
// and laid out anew once shown, where it keeps its place; also one whose flags changed after its
// creation (the entry window has no frame). Sized by another client all the same, it takes its
// size back.
TEST(DialogSize, EachLayoutIsTheOnlySizeTheWindowManagerIsOffered) {
  xcb_connection_t* connection = PlayerConnection();
  const xcb_atom_t motif_atom = AtomOf(connection, "_MOTIF_WM_HINTS");
  constexpr uint32_t kMinGiven = 1 << 4, kMaxGiven = 1 << 5;
  constexpr uint32_t kFunctionsGiven = 1, kAllBut = 1, kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16,
                     kClose = 32, kResizeHandle = 4;
  for (const bool frameless : {false, true}) {
    SCOPED_TRACE(frameless ? "frameless" : "framed");
    wnd::cDialogWnd dialog;
    ASSERT_TRUE(dialog.Create());
    if (frameless) dialog.handle->setWindowFlags(dialog.handle->windowFlags() | Qt::FramelessWindowHint);
    const auto window = static_cast<xcb_window_t>(dialog.handle->winId());
    std::optional<QPoint> shown_at;
    for (const QSize size : {QSize(320, 115), QSize(320, 162), QSize(300, 100)}) {
      SCOPED_TRACE(size.height());
      dialog.SetRect(200, 150, size.width(), size.height());
      if (!shown_at) {
        dialog.Show(wnd::kShowNA);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.handle));
        shown_at = plat::x11::OriginOnRoot(connection, window);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return ServerSize(connection, window) == size; }, 5000));
      EXPECT_EQ(plat::x11::OriginOnRoot(connection, window), shown_at);
      const std::vector<uint32_t> hints =
          plat::x11::PropertyList(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
      ASSERT_GE(hints.size(), 9u);
      EXPECT_EQ(hints[0] & (kMinGiven | kMaxGiven), kMinGiven | kMaxGiven);
      EXPECT_EQ(QSize(hints[5], hints[6]), size) << "least size";
      EXPECT_EQ(QSize(hints[7], hints[8]), size) << "largest size";
      const std::vector<uint32_t> motif = plat::x11::PropertyList(connection, window, motif_atom, motif_atom);
      ASSERT_EQ(motif.size(), 5u);
      EXPECT_NE(motif[0] & kFunctionsGiven, 0u);
      EXPECT_EQ(motif[1] & (kAllBut | kResize | kMinimise | kMaximise), 0u) << motif[1];
      EXPECT_EQ(motif[1] & (kMove | kClose), kMove | kClose) << motif[1];
      EXPECT_EQ(motif[2] & kResizeHandle, 0u) << motif[2];
    }
    // Twice: each time another client sizes it, the dialog asks for its size back.
    for (const QSize other_size : {QSize(600, 500), QSize(500, 400)}) {
      xcb_connection_t* other = xcb_connect(nullptr, nullptr);
      const uint32_t values[] = {static_cast<uint32_t>(other_size.width()), static_cast<uint32_t>(other_size.height())};
      xcb_configure_window(other, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
      EXPECT_EQ(ServerSize(other, window), other_size);
      xcb_disconnect(other);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ServerSize(connection, window) == QSize(300, 100); }, 5000))
          << "sized by another client to " << other_size.width() << "x" << other_size.height()
          << ", the dialog stays " << ServerSize(connection, window).width() << "x"
          << ServerSize(connection, window).height();
    }
  }
}

// A window manager that answers every size request with a size of its own, 400x300 and 410x310 in
// turn, as a tiling layout that shifts by a gap; it maps what asks and counts the size requests.
class cAlternatingWindowManager : public cStandInWindowManager {
 public:
  // True once it redirects the root's children and the player reads its facts.
  bool Start() { return ConnectRedirecting() && Advertise({"_NET_WM_STATE"}); }
  // Answers every request the server has passed on so far.
  void Serve() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const uint8_t kind = event->response_type & 0x7f;
      if (kind == XCB_MAP_REQUEST) {
        xcb_map_window(connection_, reinterpret_cast<const xcb_map_request_event_t*>(event)->window);
      } else if (kind == XCB_CONFIGURE_REQUEST) {
        const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(event);
        if ((request->value_mask & (XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT)) != 0) {
          const uint32_t size[] = {400u + 10u * (requests_ % 2), 300u + 10u * (requests_ % 2)};
          ++requests_;
          xcb_configure_window(connection_, request->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        }
      }
      free(event);
    }
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  // Answers until the player, having handled every size the server reported before a round trip of
  // its own, asks nothing more; false when it still asks after the limit of requests.
  bool ServeUntilQuiet(int limit) {
    cRoundTrip trip;
    for (;;) {
      Serve();
      const int before = requests_;
      if (trip.Run() == XCB_CURRENT_TIME) return false;
      Serve();
      if (requests_ == before) return true;
      if (requests_ > limit) return false;
    }
  }
  int Requests() const { return requests_; }

 private:
  int requests_ = 0;
};

// A window manager that answers each request of a dialog for its size with another size than the
// last does not draw it into an exchange without end: the dialog asks for its size a few times after
// the window manager's answer to its layout, then keeps the size it was given, also after another
// client's resize.
TEST(DialogSize, TheSizeIsAskedBackAFewTimesFromAWindowManagerThatAnswersAnother) {
  ASSERT_TRUE(plat::BareServer());
  cAlternatingWindowManager manager;
  ASSERT_TRUE(manager.Start());
  xcb_connection_t* connection = manager.Connection();
  wnd::cDialogWnd dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.SetRect(200, 150, 320, 115);
  dialog.Show(wnd::kShowNA);
  const auto window = static_cast<xcb_window_t>(dialog.handle->winId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Serve(), Viewable(connection, window); }, 5000));
  constexpr int kLimit = 40;
  ASSERT_TRUE(manager.ServeUntilQuiet(kLimit)) << "the dialog still asks after " << manager.Requests() << " requests";
  // Qt's request for the layout's size, then the dialog's own, a few.
  const int shown = manager.Requests();
  EXPECT_GE(shown, 2);
  EXPECT_LE(shown, 8);
  const uint32_t values[] = {600, 500};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  ASSERT_TRUE(manager.ServeUntilQuiet(shown + kLimit))
      << "the dialog still asks after " << manager.Requests() - shown << " requests";
  EXPECT_LE(manager.Requests() - shown, 1) << "only the other client's request";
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
