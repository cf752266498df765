// The X server's connection, atoms and properties for the platform layer's desktop files.
#include "plat/plat-x11.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Last: Xlib's macros (None, Bool, Status...) would collide with Qt's names.
#include <X11/Xlib.h>

namespace plat::x11 {

QNativeInterface::QX11Application* Application() {
  if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

xcb_connection_t* Connection() {
  QNativeInterface::QX11Application* x11 = Application();
  return x11 != nullptr ? x11->connection() : nullptr;
}

const char* DisplayName() {
  QNativeInterface::QX11Application* x11 = Application();
  return x11 != nullptr && x11->display() != nullptr ? XDisplayString(x11->display()) : nullptr;
}

int ScreenNumber() {
  // The screen's number ends the display's name (":1.1"); a name without it means the first.
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (xcb_parse_display(DisplayName(), &host, &display, &screen) == 0) screen = 0;
  free(host);
  return screen;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
  // A connection's screen never changes: its root is found once.
  static xcb_connection_t* found_for = nullptr;
  static xcb_window_t root = 0;
  if (connection == found_for) return root;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int number = ScreenNumber(); number > 0 && screens.rem > 0; --number) xcb_screen_next(&screens);
  root = screens.rem > 0 ? screens.data->root : 0;
  found_for = connection;
  return root;
}

namespace {

// The event loop that each filter was installed on.
std::map<QAbstractNativeEventFilter*, QAbstractEventDispatcher*>& InstalledFilters() {
  static std::map<QAbstractNativeEventFilter*, QAbstractEventDispatcher*> installed;
  return installed;
}

}  // namespace

bool Listens(QAbstractNativeEventFilter* filter) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  const auto found = InstalledFilters().find(filter);
  return dispatcher != nullptr && found != InstalledFilters().end() && found->second == dispatcher;
}

bool Listen(QAbstractNativeEventFilter* filter) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return false;
  if (Listens(filter)) return true;
  dispatcher->installNativeEventFilter(filter);
  InstalledFilters()[filter] = dispatcher;
  return true;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The names are few and fixed.
  static xcb_connection_t* interned_on = nullptr;
  static std::map<std::string, xcb_atom_t> atoms;
  if (interned_on != connection) {
    atoms.clear();
    interned_on = connection;
  }
  const auto known = atoms.find(name);
  if (known != atoms.end()) return known->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  free(reply);
  if (atom != 0) atoms.emplace(name, atom);
  return atom;
}

std::vector<uint32_t> PropertyList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                   xcb_atom_t type) {
  std::vector<uint32_t> values;
  if (property == 0) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    values.assign(data, data + count);
  }
  free(reply);
  return values;
}

xcb_window_t Parent(xcb_connection_t* connection, xcb_window_t window) {
  xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  const xcb_window_t parent = reply != nullptr ? reply->parent : 0;
  free(reply);
  return parent;
}

std::optional<QPoint> OriginOnRoot(xcb_connection_t* connection, xcb_window_t window) {
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, RootOf(connection), 0, 0), nullptr);
  if (origin == nullptr) return std::nullopt;
  const QPoint point(origin->dst_x, origin->dst_y);
  free(origin);
  return point;
}

uint32_t WmState(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
  const std::vector<uint32_t> state = PropertyList(connection, window, wm_state, wm_state);
  return state.empty() ? 0 : state.front();
}

bool Viewable(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  free(attributes);
  return viewable;
}

QWidget* OurTopLevel(xcb_window_t window) {
  if (window == 0) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->testAttribute(Qt::WA_WState_Created)) continue;
    if (static_cast<xcb_window_t>(widget->internalWinId()) == window) return widget;
  }
  return nullptr;
}

QWidget* OurWindowWithin(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
  if (window == 0) return nullptr;
  if (QWidget* widget = OurTopLevel(window)) return widget;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->testAttribute(Qt::WA_WState_Created) || !widget->isVisible()) continue;
    xcb_window_t ancestor = static_cast<xcb_window_t>(widget->internalWinId());
    for (int depth = 0; depth < 8 && ancestor != 0 && ancestor != root; ++depth) {
      ancestor = Parent(connection, ancestor);
      if (ancestor == window) return widget;
    }
  }
  return nullptr;
}

bool OnDesktopShown(xcb_connection_t* connection, xcb_window_t window) {
  const std::vector<uint32_t> shown =
      PropertyList(connection, RootOf(connection), Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
  if (shown.empty()) return true;
  const std::vector<uint32_t> desktop =
      PropertyList(connection, window, Atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
  constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
  return desktop.empty() || desktop.front() == kEveryDesktop || desktop.front() == shown.front();
}

void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         const uint32_t (&data)[5]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  for (int i = 0; i < 5; ++i) message.data.data32[i] = data[i];
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

void SetUserTime(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const std::vector<uint32_t> holder =
      PropertyList(connection, window, Atom(connection, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
  const xcb_window_t target = holder.empty() || holder.front() == XCB_NONE ? window : holder.front();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, Atom(connection, "_NET_WM_USER_TIME"),
                      XCB_ATOM_CARDINAL, 32, 1, &time);
}

void SelectEvents(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const uint32_t selected = attributes != nullptr ? attributes->your_event_mask : 0;
  free(attributes);
  if ((selected | mask) == selected) return;
  const uint32_t wanted = selected | mask;
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &wanted);
  xcb_flush(connection);
}

}  // namespace plat::x11
