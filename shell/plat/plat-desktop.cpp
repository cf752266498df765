// The desktop's stacking, the keyboard (the user's acts and the hand-backs), the passive wheel grab,
// the arrow cursor's metrics and the changes of the desktop's settings: X11 through Qt's own
// connection to the server, nothing known elsewhere.
#include "plat/plat-desktop.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

// Last: Xlib's macros (None, Bool, Status...) would collide with Qt's names.
#include <X11/Xcursor/Xcursor.h>

namespace plat {

namespace {

TopLevelFunction g_top_level = nullptr;
StackFunction g_stacked = nullptr;
KeyboardFunction g_keyboard = nullptr;
const bool* g_presses_seen = nullptr;

QNativeInterface::QX11Application* X11() {
  if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

xcb_connection_t* Connection() {
  QNativeInterface::QX11Application* x11 = X11();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : 0;
}

// An atom by its name, interned once per connection: the names are few and fixed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  static xcb_connection_t* interned_on = nullptr;
  static std::map<std::string, xcb_atom_t> atoms;
  if (interned_on != connection) {
    atoms.clear();
    interned_on = connection;
  }
  const auto known = atoms.find(name);
  if (known != atoms.end()) return known->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  free(reply);
  if (atom != 0) atoms.emplace(name, atom);
  return atom;
}

// The wheel's buttons: turned, never pressed, by the user.
constexpr uint8_t kFirstWheelButton = 4;
constexpr uint8_t kLastWheelButton = 7;

// The windows of a property holding a list of windows or atoms; empty when it is missing.
std::vector<uint32_t> PropertyList(xcb_connection_t* connection, xcb_window_t window,
                                   xcb_atom_t property, xcb_atom_t type) {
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

// The parent of a window; 0 when it cannot be read.
xcb_window_t Parent(xcb_connection_t* connection, xcb_window_t window) {
  xcb_query_tree_reply_t* reply =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  const xcb_window_t parent = reply != nullptr ? reply->parent : 0;
  free(reply);
  return parent;
}

// Our top-level widget whose native window is the window; null when it is none of ours.
QWidget* OurTopLevel(xcb_window_t window) {
  if (window == 0) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->testAttribute(Qt::WA_WState_Created)) continue;
    if (static_cast<xcb_window_t>(widget->internalWinId()) == window) return widget;
  }
  return nullptr;
}

// Our top-level widget whose native window is the window or lies inside it (a window manager's
// frame); null when the window is none of ours.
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

// Sends a client message about the window to the window manager, as the desktop's own tools do.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, const uint32_t (&data)[4]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  for (int i = 0; i < 4; ++i) message.data.data32[i] = data[i];
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

// The window manager's check window, when it names itself as the root names it; 0 otherwise (none,
// or one left behind by a window manager that ended).
xcb_window_t LiveCheckWindow(xcb_connection_t* connection) {
  const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<uint32_t> named = PropertyList(connection, RootOf(connection), check, XCB_ATOM_WINDOW);
  if (named.empty() || named.front() == 0) return 0;
  const std::vector<uint32_t> itself = PropertyList(connection, named.front(), check, XCB_ATOM_WINDOW);
  return !itself.empty() && itself.front() == named.front() ? named.front() : 0;
}

// Whether a window manager runs on the first screen: it owns the WM_S0 selection, or (as fluxbox,
// which takes no selection) its check window names itself as the root's names it.
bool WindowManagerRuns(xcb_connection_t* connection) {
  const xcb_atom_t selection = Atom(connection, "WM_S0");
  if (selection == 0) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = reply != nullptr && reply->owner != 0;
  free(reply);
  return owned || LiveCheckWindow(connection) != 0;
}

// The desktop's windows bottom to top as the server stacks them: the root's children, which are
// the window manager's frames where one runs. A window manager's own list of the stacking order
// may lag behind its frames or differ from them, so it is never asked.
std::vector<uint32_t> DesktopStack(xcb_connection_t* connection, xcb_window_t root) {
  std::vector<uint32_t> stack;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (tree != nullptr) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    stack.assign(children, children + xcb_query_tree_children_length(tree));
  }
  free(tree);
  return stack;
}

// The client window that a child of the root shows: the window itself when it carries WM_STATE
// or holds no client, else the first descendant (a frame's) that carries it.
xcb_window_t ClientOf(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
  std::vector<xcb_window_t> level{window};
  for (int depth = 0; depth < 4 && !level.empty() && wm_state != 0; ++depth) {
    std::vector<xcb_window_t> next;
    for (xcb_window_t candidate : level) {
      xcb_get_property_reply_t* state = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, candidate, wm_state, XCB_ATOM_ANY, 0, 0), nullptr);
      const bool client = state != nullptr && state->type != XCB_NONE;
      free(state);
      if (client) return candidate;
      xcb_query_tree_reply_t* tree =
          xcb_query_tree_reply(connection, xcb_query_tree(connection, candidate), nullptr);
      if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
      }
      free(tree);
    }
    level = std::move(next);
  }
  return window;
}

// Whether another program's window asked to stay above the others: always on top, or full screen.
bool StaysOnTop(xcb_connection_t* connection, xcb_window_t frame) {
  const xcb_window_t client = ClientOf(connection, frame);
  const xcb_atom_t above = Atom(connection, "_NET_WM_STATE_ABOVE");
  const xcb_atom_t fullscreen = Atom(connection, "_NET_WM_STATE_FULLSCREEN");
  for (uint32_t state :
       PropertyList(connection, client, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM)) {
    if (state != 0 && (state == above || state == fullscreen)) return true;
  }
  return false;
}

cTopLevel X11TopLevelAt(const QPoint& point) {
  cTopLevel found;
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return found;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return found;
  const std::vector<uint32_t> stack = DesktopStack(connection, root);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const xcb_window_t window = *it;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    free(attributes);
    if (!shown) continue;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    bool inside = false;
    if (geometry != nullptr && origin != nullptr) {
      const QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
      inside = rect.contains(point);
    }
    free(geometry);
    free(origin);
    if (!inside) continue;
    if (QWidget* ours = OurWindowWithin(connection, root, window)) {
      found.kind = eTopLevel::kOurs;
      found.window = ours;
      return found;
    }
    found.kind = eTopLevel::kOther;
    found.stays_on_top = StaysOnTop(connection, window);
    return found;
  }
  return found;
}

// Our visible top-level windows by their own native window and by the child of the root that
// holds them (a window manager's frame).
std::map<xcb_window_t, QWidget*> OurStackEntries(xcb_connection_t* connection, xcb_window_t root) {
  std::map<xcb_window_t, QWidget*> entries;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->testAttribute(Qt::WA_WState_Created) || !widget->isVisible()) continue;
    xcb_window_t window = static_cast<xcb_window_t>(widget->internalWinId());
    for (int depth = 0; depth < 8 && window != 0 && window != root; ++depth) {
      entries.emplace(window, widget);
      window = Parent(connection, window);
    }
  }
  return entries;
}

bool X11StackedWindows(std::vector<Handle>* order) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return false;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return false;
  const std::map<xcb_window_t, QWidget*> ours = OurStackEntries(connection, root);
  order->clear();
  for (uint32_t window : DesktopStack(connection, root)) {
    const auto it = ours.find(window);
    if (it == ours.end()) continue;
    if (std::find(order->begin(), order->end(), it->second) == order->end()) order->push_back(it->second);
  }
  return true;
}

// ---- The user's acts and the keyboard's hand-backs ----------------------------------------------

// The requests that programs send to the root for the window manager: a pager's, a task bar's, our
// own. They reach the player because it watches the root's children, and none is for it: Qt would
// take an activation request for a focus given, and log each of the others as unhandled.
constexpr const char* kRootRequests[] = {"_NET_RESTACK_WINDOW",    "_NET_CLOSE_WINDOW",  "_NET_ACTIVE_WINDOW",
                                         "_NET_WM_STATE",          "_NET_MOVERESIZE_WINDOW", "_NET_WM_MOVERESIZE",
                                         "WM_CHANGE_STATE"};
// The source that an activation request names: an application's own (Qt's, the player's included).
// Old tools give 0, pagers and task bars 2: those are the user's.
constexpr uint32_t kApplicationSource = 1;

// Whether the input focus is on one of our windows (or a frame that holds one).
bool FocusOnOurs(xcb_connection_t* connection, xcb_window_t root) {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
  free(reply);
  return focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
         OurWindowWithin(connection, root, focus) != nullptr;
}

// Gives the window the input focus at the time, while it is viewable (a window the window manager
// unmapped cannot take it) and the focus is still on one of ours (another program that took it
// keeps it); true when the server took the request. A time older than the last change of focus
// leaves the focus where it is.
bool FocusAt(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_timestamp_t time) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  free(attributes);
  if (!viewable || !FocusOnOurs(connection, root)) return false;
  const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, time);
  // A focus the server refuses (the window went meanwhile) changes nothing.
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  free(error);
  return error == nullptr;
}

// Watches, on the desktop filter's behalf, what tells the user's acts apart from the window
// manager's answers: the raw button presses of XInput 2 on the root (they take nothing from other
// programs), the root requests, the keyboard grabs that take the focus from our windows, the focus
// given to them, and the window manager's announcements of the active window, whose times the
// hand-backs carry.
class cUserActs {
 public:
  void Start(xcb_connection_t* connection, xcb_window_t root) {
    connection_ = connection;
    root_ = root;
    active_ = Atom(connection, "_NET_ACTIVE_WINDOW");
    for (const char* name : kRootRequests) requests_.push_back(Atom(connection, name));
    SelectRawPresses();
  }

  // True for the events taken from Qt: the raw presses and the root requests.
  bool Filter(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_GE_GENERIC: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        if (input_opcode_ == 0 || raw->extension != input_opcode_ || raw->event_type != XCB_INPUT_RAW_BUTTON_PRESS) {
          return false;
        }
        if (raw->detail < kFirstWheelButton || raw->detail > kLastWheelButton) {
          Report(eUserAct::kPress, nullptr);
        }
        return true;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == 0 || std::find(requests_.begin(), requests_.end(), message->type) == requests_.end()) {
          return false;
        }
        if (message->type == active_ && message->format == 32 && message->data.data32[0] != kApplicationSource) {
          if (QWidget* picked = OurTopLevel(message->window)) Report(eUserAct::kPick, picked);
        }
        return true;
      }
      case XCB_FOCUS_IN: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // A focus reported only because the pointer lies in the window is none.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus_in == nullptr) return false;
        if (QWidget* window = OurTopLevel(focus->event)) focus_in(window, focus->mode == XCB_NOTIFY_MODE_UNGRAB);
        return false;
      }
      case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_out_event_t*>(event);
        if (focus->mode == XCB_NOTIFY_MODE_GRAB && focus->detail != XCB_NOTIFY_DETAIL_POINTER &&
            OurTopLevel(focus->event) != nullptr) {
          Report(eUserAct::kGrab, nullptr);
        }
        return false;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == root_ && property->atom == active_ && active_ != 0) Announced(property->time);
        return false;
      }
      default:
        return false;
    }
  }

  // Gives the window the focus in answer to the activation of answered, at the time of the
  // announcement of that activation; when it has not come yet, once it comes.
  bool HandBack(xcb_window_t window, xcb_window_t answered) {
    if (announced_ == answered) return FocusAt(connection_, root_, window, announced_time_);
    pending_ = {window, answered};
    return true;
  }

  bool SeesPresses() const { return input_opcode_ != 0; }

  UserActProc acts = nullptr;
  FocusInProc focus_in = nullptr;

 private:
  struct cPendingHandBack {
    xcb_window_t window = 0;
    xcb_window_t answered = 0;
  };

  // The master devices only: each slave device reports every press again.
  void SelectRawPresses() {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (input == nullptr || !input->present) return;
    struct {
      xcb_input_event_mask_t head;
      uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
    free(error);
    if (error == nullptr) input_opcode_ = input->major_opcode;
  }

  void Report(eUserAct act, QWidget* picked) {
    // The user acted: a hand-back still waiting answers an activation of before.
    pending_ = {};
    if (acts != nullptr) acts(act, picked);
  }

  void Announced(xcb_timestamp_t time) {
    const std::vector<uint32_t> active = PropertyList(connection_, root_, active_, XCB_ATOM_WINDOW);
    announced_ = active.empty() ? XCB_NONE : active.front();
    announced_time_ = time;
    if (announced_ == XCB_NONE) return;
    if (pending_.answered != 0) {
      const cPendingHandBack pending = pending_;
      pending_ = {};
      if (announced_ == pending.answered) FocusAt(connection_, root_, pending.window, time);
    }
    if (OurTopLevel(announced_) == nullptr) Report(eUserAct::kFocusAway, nullptr);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t active_ = 0;
  std::vector<xcb_atom_t> requests_;
  uint8_t input_opcode_ = 0;
  // The window that the window manager's latest change of _NET_ACTIVE_WINDOW named, and its time.
  xcb_window_t announced_ = XCB_NONE;
  xcb_timestamp_t announced_time_ = XCB_CURRENT_TIME;
  cPendingHandBack pending_;
};

// ---- What the server reports: stacking changes and the time of the user's input ---------------

// Watches the root's children: a child mapped, or stacked anew (a configure whose sibling below
// changed; a move or resize keeps it), calls the procedure once the event loop is free; changes
// that come together give one call. Also keeps the server time of the latest event seen, for the
// requests that must carry the time of what caused them.
class cDesktopFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (user_acts.Filter(event)) return true;
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE:
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE:
        latest_time = static_cast<const xcb_button_press_event_t*>(message)->time;
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        if (configure->event != root) break;
        auto [known, added] = below_.try_emplace(configure->window, configure->above_sibling);
        if (!added && known->second == configure->above_sibling) break;
        known->second = configure->above_sibling;
        Changed();
        break;
      }
      case XCB_MAP_NOTIFY:
        if (static_cast<const xcb_map_notify_event_t*>(message)->event == root) Changed();
        break;
      case XCB_CIRCULATE_NOTIFY:
        if (static_cast<const xcb_circulate_notify_event_t*>(message)->event == root) Changed();
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        // A window manager's focus change is followed by its note of the active window.
        latest_time = property->time;
        if (property->state == XCB_PROPERTY_NEW_VALUE) KeepFromAskingForAttention(property->window, property->atom);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (destroy->event == root) below_.erase(destroy->window);
        break;
      }
      default:
        break;
    }
    return false;
  }

  xcb_window_t root = 0;
  StackingProc proc = nullptr;
  bool pending = false;
  // The server time of the latest input or property event: never before the last focus change
  // that the window manager made and noted, which a later focus request must not precede.
  xcb_timestamp_t latest_time = XCB_CURRENT_TIME;
  QAbstractEventDispatcher* dispatcher = nullptr;
  cUserActs user_acts;

 private:
  void Changed() {
    if (proc == nullptr || pending) return;
    pending = true;
    QTimer::singleShot(0, qApp, [this] {
      pending = false;
      if (proc != nullptr) proc();
    });
  }

  // A window manager that holds back a window's focus or raise marks it as asking for attention;
  // the player's windows never ask for it (the pastille's task-bar entry would flash as long as
  // the player runs), so the state is taken off again as soon as it shows.
  void KeepFromAskingForAttention(xcb_window_t window, xcb_atom_t property) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || property != Atom(connection, "_NET_WM_STATE")) return;
    if (OurWindowWithin(connection, root, window) == nullptr) return;
    const xcb_atom_t attention = Atom(connection, "_NET_WM_STATE_DEMANDS_ATTENTION");
    const std::vector<uint32_t> states = PropertyList(connection, window, property, XCB_ATOM_ATOM);
    if (attention == 0 || std::find(states.begin(), states.end(), attention) == states.end()) return;
    // Remove (0) the state, asked as the desktop's own tools ask (source 2).
    SendToWindowManager(connection, root, window, property, {0, attention, 0, 2});
  }

  // Each child's sibling below it, as its last configure reported it.
  std::map<xcb_window_t, xcb_window_t> below_;
};

// ---- Without a window manager: the keyboard goes back to the pointer when it leaves the player -

// Without a window manager the focus stays where it was last set: on the window the user clicked,
// or the one a hand-back gave it to, so another program under the pointer would never get the
// keys. When the pointer leaves our windows for another program's window or the root, the focus
// goes back to the pointer (PointerRoot) if one of ours holds it. The server reports the crossing
// into the next window right after the crossing out of ours, so a mark made on the root at the
// leave comes back after the enter into one of ours, when there is one: no enter in between means
// the pointer went elsewhere. A focus set on one of ours meanwhile (a dialog the user opened)
// stays.
class cPointerFocusFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_LEAVE_NOTIFY: {
        const auto* leave = static_cast<const xcb_leave_notify_event_t*>(message);
        OnLeave(leave->mode, leave->detail, leave->time);
        break;
      }
      case XCB_ENTER_NOTIFY:
        leave_time_ = XCB_CURRENT_TIME;
        break;
      case XCB_FOCUS_IN:
        if (static_cast<const xcb_focus_in_event_t*>(message)->detail < XCB_NOTIFY_DETAIL_POINTER) {
          leave_time_ = XCB_CURRENT_TIME;
        }
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->window == root && property->atom == mark && leave_time_ != XCB_CURRENT_TIME) {
          const xcb_timestamp_t time = leave_time_;
          leave_time_ = XCB_CURRENT_TIME;
          FocusBackToPointer(time);
        }
        break;
      }
      case XCB_GE_GENERIC:
        OnInputExtension(static_cast<const xcb_ge_generic_event_t*>(message));
        break;
      default:
        break;
    }
    return false;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t mark = 0;
  // The major opcode of the input extension, whose crossings Qt selects in place of the core ones;
  // 0 without it.
  uint8_t input_extension = 0;

 private:
  void OnLeave(uint8_t mode, uint8_t detail, xcb_timestamp_t time) {
    // A move into a window inside ours is no leave; the crossings of grabs are no move.
    if (mode != XCB_NOTIFY_MODE_NORMAL || detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
    if (mark == 0 || WindowManagerRuns(connection)) return;
    leave_time_ = time;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, root, mark, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
  }

  void OnInputExtension(const xcb_ge_generic_event_t* event) {
    if (input_extension == 0 || event->extension != input_extension) return;
    const auto* crossing = reinterpret_cast<const xcb_input_enter_event_t*>(event);
    if (event->event_type == XCB_INPUT_LEAVE) {
      OnLeave(crossing->mode, crossing->detail, crossing->time);
    } else if (event->event_type == XCB_INPUT_ENTER) {
      leave_time_ = XCB_CURRENT_TIME;
    }
  }

  void FocusBackToPointer(xcb_timestamp_t time) {
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window = focus != nullptr ? focus->focus : XCB_NONE;
    free(focus);
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return;
    if (OurWindowWithin(connection, root, window) == nullptr) return;
    // At the time of the leave: a focus the user gave after it wins.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, time);
    xcb_flush(connection);
  }

  // The time of the leave whose mark is awaited; XCB_CURRENT_TIME when none is.
  xcb_timestamp_t leave_time_ = XCB_CURRENT_TIME;
};

// The filter, installed once for the connection.
void FollowPointerOutOfThePlayer(xcb_connection_t* connection, xcb_window_t root,
                                 QAbstractEventDispatcher* dispatcher) {
  static cPointerFocusFilter* filter = nullptr;
  if (filter != nullptr) return;
  filter = new cPointerFocusFilter;
  filter->connection = connection;
  filter->root = root;
  filter->mark = Atom(connection, "_KESTRIN_POINTER_LEFT");
  const char* name = "XInputExtension";
  xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
      connection, xcb_query_extension(connection, static_cast<uint16_t>(strlen(name)), name), nullptr);
  filter->input_extension = extension != nullptr && extension->present != 0 ? extension->major_opcode : 0;
  free(extension);
  dispatcher->installNativeEventFilter(filter);
}

cDesktopFilter* g_desktop = nullptr;

// The filter, installed on the current event loop with the root's structure changes selected;
// null when the platform is not X11.
cDesktopFilter* DesktopFilter() {
  xcb_connection_t* connection = Connection();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (connection == nullptr || dispatcher == nullptr) return nullptr;
  if (g_desktop == nullptr) g_desktop = new cDesktopFilter;
  if (g_desktop->dispatcher == dispatcher) return g_desktop;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return nullptr;
  g_desktop->root = root;
  // Qt asks for the root's property changes too (the work area, the settings): the mask keeps
  // what it holds and adds the structure changes of the root's children.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
  const uint32_t mask = (attributes != nullptr ? attributes->your_event_mask : 0) |
                        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  free(attributes);
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  g_desktop->user_acts.Start(connection, root);
  dispatcher->installNativeEventFilter(g_desktop);
  g_desktop->dispatcher = dispatcher;
  FollowPointerOutOfThePlayer(connection, root, dispatcher);
  return g_desktop;
}

// Whether the window manager lists the hint among those it supports.
bool WindowManagerSupports(xcb_connection_t* connection, xcb_window_t root, const char* hint) {
  const xcb_atom_t wanted = Atom(connection, hint);
  if (wanted == 0 || !WindowManagerRuns(connection)) return false;
  const std::vector<uint32_t> supported =
      PropertyList(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

bool X11GiveKeyboard(Handle handle, Handle answered) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) {
    handle->activateWindow();
    return true;
  }
  cDesktopFilter* filter = DesktopFilter();
  const xcb_window_t root = RootOf(connection);
  if (filter == nullptr || root == 0) return false;
  // The input focus alone: a window manager answers an activation request with a raise as well.
  const auto window = static_cast<xcb_window_t>(handle->winId());
  if (answered != nullptr && WindowManagerSupports(connection, root, "_NET_ACTIVE_WINDOW")) {
    return filter->user_acts.HandBack(window, static_cast<xcb_window_t>(answered->winId()));
  }
  return FocusAt(connection, root, window, filter->latest_time);
}

// Asks for the window on top. Where the window manager takes restack requests, as a pager's
// (source 2): such a request is the desktop's, so window managers that hold back a program's own
// raises for focus-stealing prevention (and mark the window as asking for attention instead)
// follow it. Elsewhere a plain raise of the window, which a window manager sees as a request.
bool X11Raise(Handle handle) {
  xcb_connection_t* connection = Connection();
  // Tool tips and popups are none of the window manager's.
  const Qt::WindowType type = handle->windowType();
  if (connection == nullptr || type == Qt::ToolTip || type == Qt::Popup) return false;
  const xcb_window_t root = RootOf(connection);
  if (root == 0 || !WindowManagerSupports(connection, root, "_NET_RESTACK_WINDOW")) return false;
  SendToWindowManager(connection, root, static_cast<xcb_window_t>(handle->winId()),
                      Atom(connection, "_NET_RESTACK_WINDOW"), {2, XCB_NONE, XCB_STACK_MODE_ABOVE, 0});
  return true;
}

// ---- The passive wheel grab ---------------------------------------------------------------------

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
    if (!vertical || OurWindowWithin(connection, root, button->child) != nullptr) {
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

cTopLevel TopLevelAt(const QPoint& point) {
  if (g_top_level != nullptr) return g_top_level(point);
  return X11TopLevelAt(point);
}

void SetTopLevelSeam(TopLevelFunction function) { g_top_level = function; }

bool StackedWindows(std::vector<Handle>* order) {
  if (g_stacked != nullptr) return g_stacked(order);
  return X11StackedWindows(order);
}

void SetStackSeam(StackFunction function) { g_stacked = function; }

bool GiveKeyboard(Handle handle, Handle answered) {
  if (handle == nullptr) return false;
  if (g_keyboard != nullptr) {
    g_keyboard(handle);
    return true;
  }
  return X11GiveKeyboard(handle, answered);
}

void SetKeyboardSeam(KeyboardFunction function) { g_keyboard = function; }

bool WatchStacking(StackingProc proc) {
  if (proc == nullptr) return false;
  cDesktopFilter* filter = DesktopFilter();
  if (filter == nullptr) return false;
  filter->proc = proc;
  return true;
}

bool WatchUserActs(UserActProc acts, FocusInProc focus_in) {
  if (acts == nullptr || focus_in == nullptr) return false;
  cDesktopFilter* filter = DesktopFilter();
  if (filter == nullptr) return false;
  filter->user_acts.acts = acts;
  filter->user_acts.focus_in = focus_in;
  return true;
}

bool SeesUserPresses() {
  if (g_presses_seen != nullptr) return *g_presses_seen;
  return g_desktop != nullptr && g_desktop->user_acts.SeesPresses();
}

void SetUserPressesSeam(const bool* seen) { g_presses_seen = seen; }

void KeepOffTaskBar(Handle handle) {
  xcb_connection_t* connection = Connection();
  if (handle == nullptr || connection == nullptr) return;
  const auto window = static_cast<xcb_window_t>(handle->winId());
  // Qt keeps the states it finds on an unmapped window and adds its own at the map.
  const xcb_atom_t state_property = Atom(connection, "_NET_WM_STATE");
  std::vector<uint32_t> states = PropertyList(connection, window, state_property, XCB_ATOM_ATOM);
  for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const xcb_atom_t state = Atom(connection, name);
    if (state != 0 && std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
  }
  if (state_property != 0) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state_property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  }
  xcb_flush(connection);
}

QRect FrameOnScreen(Handle handle) {
  const QRect frame = FrameRect(handle);
  xcb_connection_t* connection = Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return frame;
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, RootOf(connection), 0, 0), nullptr);
  if (origin == nullptr) return frame;
  const QRect client(QPoint(origin->dst_x, origin->dst_y), handle->geometry().size());
  free(origin);
  // The frame as the window manager notes it on the window, else as Qt found it.
  const std::vector<uint32_t> extents =
      PropertyList(connection, window, Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
  if (extents.size() == 4) {
    return client.marginsAdded(QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                                        static_cast<int>(extents[1]), static_cast<int>(extents[3])));
  }
  const QRect qt_client = handle->geometry();
  return client.marginsAdded(QMargins(qt_client.left() - frame.left(), qt_client.top() - frame.top(),
                                      frame.right() - qt_client.right(), frame.bottom() - qt_client.bottom()));
}

namespace {

// Sets the input field of the window's WM_HINTS, keeping the others.
void SetInputHint(xcb_connection_t* connection, xcb_window_t window, bool input) {
  constexpr uint32_t kInputFlag = 1;  // the hints' flag that makes the input field count
  constexpr size_t kHintsLength = 9;
  std::vector<uint32_t> hints = PropertyList(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
  hints.resize(std::max(hints.size(), kHintsLength), 0);
  hints[0] |= kInputFlag;
  hints[1] = input ? 1 : 0;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      static_cast<uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
}

// Puts the input hint back on for the windows mapped without it, at their map.
class cMapFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
    const xcb_window_t window = static_cast<const xcb_map_notify_event_t*>(message)->window;
    if (std::erase(unfocused, window) != 0) SetInputHint(connection, window, true);
    return false;
  }

  xcb_connection_t* connection = nullptr;
  std::vector<xcb_window_t> unfocused;
};

}  // namespace

void MapWithoutFocus(Handle handle) {
  static cMapFilter* filter = nullptr;
  xcb_connection_t* connection = Connection();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (handle == nullptr || connection == nullptr || dispatcher == nullptr) return;
  if (filter == nullptr) {
    filter = new cMapFilter;
    filter->connection = connection;
    dispatcher->installNativeEventFilter(filter);
  }
  const auto window = static_cast<xcb_window_t>(handle->winId());
  if (std::find(filter->unfocused.begin(), filter->unfocused.end(), window) == filter->unfocused.end()) {
    filter->unfocused.push_back(window);
  }
  SetInputHint(connection, window, false);
}

bool InstallWheelGrab(WheelGrabProc proc) {
  if (proc == nullptr) return false;
  if (g_grab != nullptr) {
    g_grab->proc = proc;
    return true;
  }
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || QAbstractEventDispatcher::instance() == nullptr) return false;
  const xcb_window_t root = RootOf(connection);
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
  if (Connection() == g_grab->connection) UngrabButtons(g_grab->connection, g_grab->root, kLastWheelButton);
  delete g_grab;
  g_grab = nullptr;
}

bool IsWheelGrabInstalled() { return g_grab != nullptr; }

bool ArrowCursorMetrics(int32_t* width, int32_t* height, int32_t* hot_x, int32_t* hot_y) {
  QNativeInterface::QX11Application* x11 = X11();
  if (x11 == nullptr || x11->display() == nullptr) return false;
  Display* display = x11->display();
  XcursorImage* image =
      XcursorLibraryLoadImage("left_ptr", XcursorGetTheme(display), XcursorGetDefaultSize(display));
  if (image == nullptr) return false;
  int first = -1;
  int last = -1;
  for (int row = 0; row < static_cast<int>(image->height); ++row) {
    const XcursorPixel* line = image->pixels + static_cast<size_t>(row) * image->width;
    for (int column = 0; column < static_cast<int>(image->width); ++column) {
      if ((line[column] >> 24) != 0) {
        if (first < 0) first = row;
        last = row;
        break;
      }
    }
  }
  *width = static_cast<int32_t>(image->width);
  *height = first < 0 ? 1 : last - first + 1;
  *hot_x = static_cast<int32_t>(image->xhot);
  *hot_y = static_cast<int32_t>(image->yhot);
  XcursorImageDestroy(image);
  return true;
}

namespace {

// Qt selects property and structure changes on the root (for the work area, its settings and the
// tray's MANAGER) and property changes on the XSETTINGS manager's window, whose settings it reads;
// this filter only looks at what comes.
class cSettingsFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (proc == nullptr || type != "xcb_generic_event_t") return false;
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
      if ((property->window == root && property->atom == XCB_ATOM_RESOURCE_MANAGER) ||
          (xsettings != 0 && property->atom == xsettings)) {
        proc();
      }
    } else if (kind == XCB_CLIENT_MESSAGE) {
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      if (client->window != root || client->type != manager) return false;
      // A settings manager that starts late makes its settings' atom then.
      if (xsettings == 0) xsettings = Atom(connection, "_XSETTINGS_SETTINGS");
      proc();
    }
    return false;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t xsettings = 0;
  xcb_atom_t manager = 0;
  SettingsProc proc = nullptr;
  QAbstractEventDispatcher* dispatcher = nullptr;
};

cSettingsFilter* g_settings = nullptr;

}  // namespace

bool WatchDesktopSettings(SettingsProc proc) {
  xcb_connection_t* connection = Connection();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (proc == nullptr || connection == nullptr || dispatcher == nullptr) return false;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return false;
  if (g_settings == nullptr) g_settings = new cSettingsFilter;
  g_settings->proc = proc;
  if (g_settings->dispatcher == dispatcher) return true;
  g_settings->connection = connection;
  g_settings->root = root;
  g_settings->xsettings = Atom(connection, "_XSETTINGS_SETTINGS");
  g_settings->manager = Atom(connection, "MANAGER");
  dispatcher->installNativeEventFilter(g_settings);
  g_settings->dispatcher = dispatcher;
  return true;
}

bool ScreenSaverRunning() { return false; }

bool RaiseThroughWindowManager(Handle handle) { return handle != nullptr && X11Raise(handle); }

bool WindowManagerRaisesOnlyFocused() {
  xcb_connection_t* connection = Connection();
  const xcb_window_t check = connection != nullptr ? LiveCheckWindow(connection) : 0;
  if (check == 0) return false;
  const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, check, name, XCB_ATOM_ANY, 0, 64), nullptr);
  QByteArray text;
  if (reply != nullptr && reply->format == 8) {
    text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  }
  free(reply);
  return text == "Fluxbox";
}

bool StackBelow(Handle handle, Handle sibling) {
  xcb_connection_t* connection = Connection();
  if (handle == nullptr || sibling == nullptr || connection == nullptr) return false;
  const xcb_window_t root = RootOf(connection);
  if (root == 0 || !WindowManagerSupports(connection, root, "_NET_RESTACK_WINDOW")) return false;
  SendToWindowManager(connection, root, static_cast<xcb_window_t>(handle->winId()),
                      Atom(connection, "_NET_RESTACK_WINDOW"),
                      {2, static_cast<xcb_window_t>(sibling->winId()), XCB_STACK_MODE_BELOW, 0});
  return true;
}

bool BareServer() {
  xcb_connection_t* connection = Connection();
  return connection != nullptr && !WindowManagerRuns(connection);
}

}  // namespace plat
