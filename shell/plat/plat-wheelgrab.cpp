// The passive wheel grab on the root window, through Qt's own connection to the X server.
#include "plat/plat-wheelgrab.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "plat/plat-x11.h"

namespace plat {

namespace {

using x11::kFirstWheelButton;
using x11::kLastWheelButton;

class cWheelGrabFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (proc == nullptr || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_BUTTON_PRESS && kind != XCB_BUTTON_RELEASE) return false;
    const auto* button = static_cast<const xcb_button_press_event_t*>(message);
    if (button->event != root || button->detail < kFirstWheelButton ||
        button->detail > kLastWheelButton) {
      return false;
    }
    // The release of a turn the grab took belongs to nobody else.
    if (kind == XCB_BUTTON_RELEASE) return true;
    const bool vertical = button->detail <= 5;
    if (!vertical || x11::OurWindowWithin(connection, root, button->child) != nullptr) {
      // Our own windows, and sideways turns, see the turn as if nothing had grabbed it.
      xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, button->time);
      xcb_flush(connection);
      return true;
    }
    xcb_allow_events(connection, XCB_ALLOW_ASYNC_POINTER, button->time);
    xcb_flush(connection);
    const WheelGrabProc target = proc;
    target(button->root_x, button->root_y, button->detail == 4 ? 120 : -120);
    return true;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  WheelGrabProc proc = nullptr;
};

cWheelGrabFilter* g_grab = nullptr;

void UngrabButtons(xcb_connection_t* connection, xcb_window_t root, uint8_t last) {
  for (uint8_t b = kFirstWheelButton; b <= last; ++b) {
    xcb_ungrab_button(connection, b, root, XCB_MOD_MASK_ANY);
  }
  // A turn that set the grab off before the ungrab keeps the pointer frozen, and no filter is left
  // to answer its press: it goes on to its window as if nothing had grabbed it. The server runs
  // the requests in order, and the replay does nothing while no press of ours is frozen.
  xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

}  // namespace

bool InstallWheelGrab(WheelGrabProc proc) {
  if (proc == nullptr) return false;
  if (g_grab != nullptr) {
    g_grab->proc = proc;
    return true;
  }
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr || QAbstractEventDispatcher::instance() == nullptr) return false;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return false;
  for (uint8_t b = kFirstWheelButton; b <= kLastWheelButton; ++b) {
    const xcb_void_cookie_t cookie = xcb_grab_button_checked(
        connection, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
        XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, b, XCB_MOD_MASK_ANY);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      // Another client holds the grab (BadAccess): the capture goes on without it.
      free(error);
      if (b > kFirstWheelButton) UngrabButtons(connection, root, static_cast<uint8_t>(b - 1));
      return false;
    }
  }
  g_grab = new cWheelGrabFilter;
  g_grab->connection = connection;
  g_grab->root = root;
  g_grab->proc = proc;
  QAbstractEventDispatcher::instance()->installNativeEventFilter(g_grab);
  return true;
}

void RemoveWheelGrab() {
  if (g_grab == nullptr) return;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    dispatcher->removeNativeEventFilter(g_grab);
  }
  if (x11::Connection() == g_grab->connection) UngrabButtons(g_grab->connection, g_grab->root, kLastWheelButton);
  delete g_grab;
  g_grab = nullptr;
}

bool IsWheelGrabInstalled() { return g_grab != nullptr; }

}  // namespace plat
