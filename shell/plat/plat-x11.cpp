// The X server's connection, atoms and properties for the platform layer's desktop files.
#include "plat/plat-x11.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Last: Xlib's macros (None, Bool, Status...) would collide with Qt's names.
#include <X11/Xlib.h>

namespace plat::x11 {

// Reads and changes the X server's state over Qt's own xcb connection, with the connection, the
// screen's root, the atoms and the installed filters each kept or looked up in one place. Property
// and geometry readings are split into a request and a reply, so that ViewsOf and cAncestry can
// send many requests before they wait for the first answer. The single-window functions join the
// same halves. Requests to the window manager travel as client messages through the root. At the
// end a native event filter holds back events that Qt should not act on.
QNativeInterface::QX11Application* Application() {
  if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

xcb_connection_t* Connection() {
  QNativeInterface::QX11Application* x11 = Application();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The string belongs to Xlib's display, so callers must not free it.
const char* DisplayName() {
  QNativeInterface::QX11Application* x11 = Application();
  return x11 != nullptr && x11->display() != nullptr ? XDisplayString(x11->display()) : nullptr;
}

int ScreenNumber() {
  // The screen's number ends the display's name (":1.1"); a name without it means the first.
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  // A name that cannot be parsed falls back to the first screen. For ":1.1" the parse gives
  // display 1 and screen 1. Given a null name, xcb reads DISPLAY from the environment.
  if (xcb_parse_display(DisplayName(), &host, &display, &screen) == 0) screen = 0;
  free(host);
  return screen;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
  // A connection's screen never changes: its root is found once.
  static xcb_connection_t* found_for = nullptr;
  static xcb_window_t root = 0;
  // One connection is remembered at a time: a call with another one searches again and replaces
  // the entry.
  if (connection == found_for) return root;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // xcb offers no access by index, so the iterator steps once per screen number: for screen 1 it
  // advances once and stands on the second. A number past the last screen leaves rem at 0, and the
  // root becomes 0.
  for (int number = ScreenNumber(); number > 0 && screens.rem > 0; --number) xcb_screen_next(&screens);
  root = screens.rem > 0 ? screens.data->root : 0;
  found_for = connection;
  return root;
}

namespace {

// The event loop that each filter was installed on.
std::map<QAbstractNativeEventFilter*, QAbstractEventDispatcher*>& InstalledFilters() {
  // A static within the function is built at its first use, so a filter may be registered whatever
  // the order in which other statics are initialised.
  static std::map<QAbstractNativeEventFilter*, QAbstractEventDispatcher*> installed;
  return installed;
}

}  // namespace

bool Listens(QAbstractNativeEventFilter* filter) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  const auto found = InstalledFilters().find(filter);
  // A filter noted for an earlier loop does not count: its entry must name the dispatcher that
  // runs now.
  return dispatcher != nullptr && found != InstalledFilters().end() && found->second == dispatcher;
}

bool Listen(QAbstractNativeEventFilter* filter) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return false;
  if (Listens(filter)) return true;
  dispatcher->installNativeEventFilter(filter);
  // Overwrites the entry of an earlier loop, so that Listens answers for the new one and a
  // repeated call installs nothing twice.
  InstalledFilters()[filter] = dispatcher;
  return true;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The names are few and fixed.
  static xcb_connection_t* interned_on = nullptr;
  static std::map<std::string, xcb_atom_t> atoms;
  // Atom numbers are the server's own, so those learned on one connection are dropped before
  // another is used.
  if (interned_on != connection) {
    atoms.clear();
    interned_on = connection;
  }
  const auto known = atoms.find(name);
  if (known != atoms.end()) return known->second;
  // The 0 after the connection is only_if_exists: the server creates a name it lacks, so a 0
  // result means that the request failed.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  free(reply);
  // A failure is not remembered; the next call for the name asks the server again.
  if (atom != 0) atoms.emplace(name, atom);
  return atom;
}

namespace {

// Each reading below comes in two halves, so that the requests for several windows go out together
// and their replies come back with one round trip: the request's cookie, then the reading of its
// reply. Every cookie is read once.

// A property's request; none asked for a property the server does not know (0).
struct cPropertyAsked {
  xcb_get_property_cookie_t cookie{};
  bool asked = false;
};

cPropertyAsked AskPropertyList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                               xcb_atom_t type) {
  if (property == 0) return {};
  // The length counts 32-bit units, so at most 4096 values (16384 bytes) come back. The first 0
  // leaves the property in place after the read.
  return {xcb_get_property(connection, 0, window, property, type, 0, 4096), true};
}

std::vector<uint32_t> ReadPropertyList(xcb_connection_t* connection, const cPropertyAsked& asked) {
  std::vector<uint32_t> values;
  if (!asked.asked) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, asked.cookie, nullptr);
  // A window that is gone gives a null reply, and a missing property has format 0. A property of
  // another type comes with no value bytes, so its list ends up empty as well.
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes make 3 values.
    const int count = xcb_get_property_value_length(reply) / 4;
    values.assign(data, data + count);
  }
  free(reply);
  return values;
}

xcb_window_t ReadParent(xcb_connection_t* connection, xcb_query_tree_cookie_t cookie) {
  xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, cookie, nullptr);
  // The root's own parent is 0 too, so 0 stands both for the top of the tree and for a failed
  // read.
  const xcb_window_t parent = reply != nullptr ? reply->parent : 0;
  free(reply);
  return parent;
}

std::optional<QPoint> ReadOrigin(xcb_connection_t* connection, xcb_translate_coordinates_cookie_t cookie) {
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(connection, cookie, nullptr);
  // No point at all, rather than (0, 0), which is a valid place on the root.
  if (origin == nullptr) return std::nullopt;
  const QPoint point(origin->dst_x, origin->dst_y);
  free(origin);
  return point;
}

bool ReadViewable(xcb_connection_t* connection, xcb_get_window_attributes_cookie_t cookie) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, cookie, nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  free(attributes);
  return viewable;
}

// The desktop shown (_NET_CURRENT_DESKTOP) and the window's (_NET_WM_DESKTOP), as read.
bool OnDesktop(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& desktop) {
  constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
  // Only two known and different desktops give false: shown 1 with the window on 0 does, while a
  // window marked 0xFFFFFFFF or without the property counts as here.
  return shown.empty() || desktop.empty() || desktop.front() == kEveryDesktop || desktop.front() == shown.front();
}

cPropertyAsked AskDesktopShown(xcb_connection_t* connection) {
  return AskPropertyList(connection, RootOf(connection), Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
}

cPropertyAsked AskDesktop(xcb_connection_t* connection, xcb_window_t window) {
  return AskPropertyList(connection, window, Atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
}

}  // namespace

std::vector<uint32_t> PropertyList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                   xcb_atom_t type) {
  return ReadPropertyList(connection, AskPropertyList(connection, window, property, type));
}

xcb_window_t Parent(xcb_connection_t* connection, xcb_window_t window) {
  return ReadParent(connection, xcb_query_tree(connection, window));
}

std::optional<QPoint> OriginOnRoot(xcb_connection_t* connection, xcb_window_t window) {
  return ReadOrigin(connection, xcb_translate_coordinates(connection, window, RootOf(connection), 0, 0));
}

uint32_t WmState(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
  // The property's type is the atom WM_STATE itself, hence the same atom twice. The state is its
  // first item.
  const std::vector<uint32_t> state = PropertyList(connection, window, wm_state, wm_state);
  return state.empty() ? 0 : state.front();
}

bool Viewable(xcb_connection_t* connection, xcb_window_t window) {
  return ReadViewable(connection, xcb_get_window_attributes(connection, window));
}

std::vector<cWindowView> ViewsOf(xcb_connection_t* connection, const std::vector<xcb_window_t>& windows) {
  struct cAsked {
    xcb_get_window_attributes_cookie_t attributes;
    cPropertyAsked state;
    cPropertyAsked desktop;
    cPropertyAsked net_state;
    xcb_translate_coordinates_cookie_t origin;
    cPropertyAsked extents;
  };
  // The atoms first: a name not interned yet costs a round trip of its own.
  const xcb_window_t root = RootOf(connection);
  const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  const xcb_atom_t net_state = Atom(connection, "_NET_WM_STATE");
  const xcb_atom_t hidden = Atom(connection, "_NET_WM_STATE_HIDDEN");
  const cPropertyAsked shown = AskDesktopShown(connection);
  std::vector<cAsked> asked;
  asked.reserve(windows.size());
  for (const xcb_window_t window : windows) {
    // Braces evaluate their items from left to right, so the requests go out in the order of
    // cAsked's members. Nothing in this loop may wait for a reply, or each window would cost a
    // round trip.
    asked.push_back({xcb_get_window_attributes(connection, window), AskPropertyList(connection, window, wm_state, wm_state),
                     AskDesktop(connection, window), AskPropertyList(connection, window, net_state, XCB_ATOM_ATOM),
                     xcb_translate_coordinates(connection, window, root, 0, 0),
                     AskPropertyList(connection, window, extents, XCB_ATOM_CARDINAL)});
  }
  const std::vector<uint32_t> desktop_shown = ReadPropertyList(connection, shown);
  std::vector<cWindowView> views;
  views.reserve(windows.size());
  // The replies are taken in the order of the requests. A window destroyed meanwhile still gets a
  // view: not viewable, state 0, without origin or extents, so the result keeps one entry per
  // window given.
  for (const cAsked& window : asked) {
    cWindowView view;
    view.viewable = ReadViewable(connection, window.attributes);
    const std::vector<uint32_t> state = ReadPropertyList(connection, window.state);
    view.wm_state = state.empty() ? 0 : state.front();
    view.on_desktop_shown = OnDesktop(desktop_shown, ReadPropertyList(connection, window.desktop));
    const std::vector<uint32_t> states = ReadPropertyList(connection, window.net_state);
    // A failed intern leaves hidden at 0, which must not match an item in the list.
    view.hidden = hidden != 0 && std::find(states.begin(), states.end(), hidden) != states.end();
    view.origin = ReadOrigin(connection, window.origin);
    view.frame_extents = ReadPropertyList(connection, window.extents);
    views.push_back(std::move(view));
  }
  return views;
}

QRect FrameInView(QWidget* window, const QRect& qt_frame, const cWindowView& view) {
  if (!view.origin) return qt_frame;
  const QRect client(*view.origin, window->geometry().size());
  // The frame as the window manager notes it on the window, else as Qt found it.
  const std::vector<uint32_t>& extents = view.frame_extents;
  if (extents.size() == 4) {
    // The property's order is left, right, top, bottom, but QMargins takes left, top, right,
    // bottom, hence the indices 0, 2, 1, 3. With extents 4, 4, 30, 4, a client of 640x480 at (104,
    // 130) gives a frame of 648x514 at (100, 100).
    return client.marginsAdded(QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                                        static_cast<int>(extents[1]), static_cast<int>(extents[3])));
  }
  const QRect qt_client = window->geometry();
  // Only the widths of Qt's margins are used, not its position, which may lag behind the server's.
  // QRect's right and bottom are inclusive on both sides, so the differences need no correction by
  // one.
  return client.marginsAdded(QMargins(qt_client.left() - qt_frame.left(), qt_client.top() - qt_frame.top(),
                                      qt_frame.right() - qt_client.right(), qt_frame.bottom() - qt_client.bottom()));
}

// Sends nothing yet. The lines are sized from windows_, not from the parameter that was just moved
// out of, which relies on windows_ being declared before lines_.
cAncestry::cAncestry(xcb_connection_t* connection, xcb_window_t root, std::vector<xcb_window_t> windows, int count)
    : connection_(connection), root_(root), windows_(std::move(windows)), count_(count), lines_(windows_.size()) {}

cAncestry::~cAncestry() {
  // A reply that is neither read nor discarded would stay queued in the connection, which outlives
  // this object.
  for (const auto& asked : asked_) xcb_discard_reply(connection_, asked.second.sequence);
}

bool cAncestry::Ended(size_t line) const {
  const std::vector<xcb_window_t>& parents = lines_[line];
  // Before any parent is known the window itself is tested, so one that is 0, the root or among
  // the ends gets an empty line and no request.
  const xcb_window_t last = parents.empty() ? windows_[line] : parents.back();
  return static_cast<int>(parents.size()) >= count_ || last == 0 || last == root_ ||
         std::find(ends_.begin(), ends_.end(), last) != ends_.end();
}

bool cAncestry::AskNext() {
  // The replies must be in first: each line's next question is about the parent that the last
  // reply named.
  ReadAsked();
  for (size_t line = 0; line < lines_.size(); ++line) {
    if (Ended(line)) continue;
    const xcb_window_t last = lines_[line].empty() ? windows_[line] : lines_[line].back();
    asked_.emplace_back(line, xcb_query_tree(connection_, last));
  }
  return !asked_.empty();
}

void cAncestry::ReadAsked() {
  // A failed read appends 0, which Ended takes as the end of that line.
  for (const auto& [line, cookie] : asked_) lines_[line].push_back(ReadParent(connection_, cookie));
  asked_.clear();
}

const std::vector<std::vector<xcb_window_t>>& cAncestry::Lines() {
  // Each pass adds one parent to every line still open, so count bounds the passes. The last call
  // reads the final replies before it returns false, and nothing is left pending.
  while (AskNext()) {
  }
  return lines_;
}

namespace {

std::vector<QWidget*> OurShownWidgets() {
  std::vector<QWidget*> shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Only a created widget has a native window whose ancestors can be asked.
    if (widget->testAttribute(Qt::WA_WState_Created) && widget->isVisible()) shown.push_back(widget);
  }
  return shown;
}

std::vector<xcb_window_t> NativeWindows(const std::vector<QWidget*>& widgets) {
  std::vector<xcb_window_t> windows;
  // internalWinId reads the id without creating a native window, as winId would. The order matches
  // the widgets, so that an index serves both lists.
  for (QWidget* widget : widgets) windows.push_back(static_cast<xcb_window_t>(widget->internalWinId()));
  return windows;
}

}  // namespace

// widgets_ must stay declared before ancestry_, whose windows are taken from it.
cOurShownWindows::cOurShownWindows(xcb_connection_t* connection, xcb_window_t root)
    : widgets_(OurShownWidgets()), ancestry_(connection, root, NativeWindows(widgets_), 8) {
  ancestry_.AskNext();
}

QWidget* cOurShownWindows::Within(xcb_window_t window) {
  const std::vector<std::vector<xcb_window_t>>& lines = ancestry_.Lines();
  for (size_t i = 0; i < widgets_.size(); ++i) {
    // A line holds ancestors only, not the widget's own window; OurWindowWithin tests that one
    // beforehand.
    if (std::find(lines[i].begin(), lines[i].end(), window) != lines[i].end()) return widgets_[i];
  }
  return nullptr;
}

QWidget* OurTopLevel(xcb_window_t window) {
  if (window == 0) return nullptr;
  // Hidden widgets count here too, as long as their native window exists.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->testAttribute(Qt::WA_WState_Created)) continue;
    if (static_cast<xcb_window_t>(widget->internalWinId()) == window) return widget;
  }
  return nullptr;
}

QWidget* OurWindowWithin(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
  if (window == 0) return nullptr;
  // Qt's own list answers first without the server; only a foreign window, such as a frame, costs
  // the walk up the tree.
  if (QWidget* widget = OurTopLevel(window)) return widget;
  return cOurShownWindows(connection, root).Within(window);
}

bool OnDesktopShown(xcb_connection_t* connection, xcb_window_t window) {
  return !DesktopShownIfAway(connection, window).has_value();
}

std::optional<uint32_t> DesktopShownIfAway(xcb_connection_t* connection, xcb_window_t window) {
  const cPropertyAsked shown_asked = AskDesktopShown(connection);
  const cPropertyAsked desktop_asked = AskDesktop(connection, window);
  const std::vector<uint32_t> shown = ReadPropertyList(connection, shown_asked);
  const std::vector<uint32_t> desktop = ReadPropertyList(connection, desktop_asked);
  if (OnDesktop(shown, desktop)) return std::nullopt;
  // The list has a first item here, since OnDesktop answers true for an empty one. With desktop 2
  // shown and the window on 0, the result is 2.
  return shown.front();
}

void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         const uint32_t (&data)[5]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  for (int i = 0; i < 5; ++i) message.data.data32[i] = data[i];
  // The event goes to the root, where a window manager selects these two masks; message.window
  // tells which window is meant. No reply follows, so the flush sends it at once.
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

void SetUserTime(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const std::vector<uint32_t> holder =
      PropertyList(connection, window, Atom(connection, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
  const xcb_window_t target = holder.empty() || holder.front() == XCB_NONE ? window : holder.front();
  // Not flushed here: the change waits in xcb's buffer until a later flush or a wait for a reply
  // sends it, still ahead of requests made after it.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, Atom(connection, "_NET_WM_USER_TIME"),
                      XCB_ATOM_CARDINAL, 32, 1, &time);
}

void SelectEvents(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const uint32_t selected = attributes != nullptr ? attributes->your_event_mask : 0;
  free(attributes);
  // Setting the mask replaces the whole of it, so the old bits are joined in. With 5 selected,
  // adding 4 changes nothing and sends nothing, while adding 2 sends 7.
  if ((selected | mask) == selected) return;
  const uint32_t wanted = selected | mask;
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &wanted);
  xcb_flush(connection);
}

}  // namespace plat::x11

namespace plat {

namespace {

// Keeps from Qt's handlers the events that would have them read the server in vain. Consulted after
// every other filter of the player's, as the first installed.
class cServerLossGuard : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    xcb_connection_t* connection = x11::Connection();
    // False lets the event go on to Qt; true below stops it.
    if (type != "xcb_generic_event_t" || connection == nullptr) return false;
    // Once the connection broke, each handler that asks the server something gets a null reply.
    if (xcb_connection_has_error(connection) != 0) return true;
    // Qt reads every screen anew (a dozen round trips) at each configure reported on the root,
    // which the player's own selection of the root's structure events brings for every child moved,
    // sized or restacked: only the root's own configure can change the screens. A server that ends
    // during such a read left Qt with null replies, and it crashed.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
    // A child's change reported on the root has event set to the root and window to the child, and
    // is stopped. The root's own has both equal and passes, as does a window's report on itself.
    return configure->event != configure->window && configure->event == x11::RootOf(connection);
  }
};

}  // namespace

void EndAtServerLoss() {
  // Static because the event loop keeps a pointer to it. To be consulted last it has to be
  // installed before the other filters; a repeated call on the same loop changes nothing.
  static cServerLossGuard guard;
  if (x11::Connection() != nullptr) x11::Listen(&guard);
}

}  // namespace plat
