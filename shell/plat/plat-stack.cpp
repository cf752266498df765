// The desktop's stack: X11 through Qt's own connection to the server, nothing known elsewhere.
#include "plat/plat-stack.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "plat/plat-x11.h"

namespace plat {

namespace {

using x11::Atom;
using x11::Connection;
using x11::OurWindowWithin;
using x11::PropertyList;
using x11::RootOf;
using x11::SendToWindowManager;

TopLevelFunction g_top_level = nullptr;
StackFunction g_stacked = nullptr;
ShownFunction g_shown = nullptr;
DesktopChangesFunction g_desktop_changes = nullptr;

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

// The desktop's stack, read with the first parents of our windows that went out before it: one
// round trip for both. Their lines of ancestors end at the root's children then (a window
// manager's frames, or our windows themselves without one).
std::vector<uint32_t> DesktopStackWith(xcb_connection_t* connection, xcb_window_t root,
                                       x11::cOurShownWindows& ours) {
  std::vector<uint32_t> stack = DesktopStack(connection, root);
  ours.EndAt(stack);
  return stack;
}

// The client window that a child of the root shows: the window itself when it carries WM_STATE
// or holds no client, else the first descendant (a frame's) that carries it, level by level. Each
// level's windows are asked together, for their WM_STATE and their children: one round trip a level.
xcb_window_t ClientOf(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
  std::vector<xcb_window_t> level{window};
  for (int depth = 0; depth < 4 && !level.empty() && wm_state != 0; ++depth) {
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_query_tree_cookie_t>> asked;
    asked.reserve(level.size());
    for (const xcb_window_t candidate : level) {
      asked.emplace_back(xcb_get_property(connection, 0, candidate, wm_state, XCB_ATOM_ANY, 0, 0),
                         xcb_query_tree(connection, candidate));
    }
    xcb_window_t client = 0;
    std::vector<xcb_window_t> next;
    for (size_t i = 0; i < level.size(); ++i) {
      if (client != 0) {
        xcb_discard_reply(connection, asked[i].first.sequence);
        xcb_discard_reply(connection, asked[i].second.sequence);
        continue;
      }
      xcb_get_property_reply_t* state = xcb_get_property_reply(connection, asked[i].first, nullptr);
      if (state != nullptr && state->type != XCB_NONE) client = level[i];
      free(state);
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, asked[i].second, nullptr);
      if (tree != nullptr && client == 0) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
      }
      free(tree);
    }
    if (client != 0) return client;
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

// The top-most child of the root that the server shows (viewable, and drawn: no input-only
// window) with the point inside; 0 when none. Every child's attributes, geometry and place on the
// root are asked together: one round trip.
xcb_window_t ShownChildAt(xcb_connection_t* connection, xcb_window_t root, const std::vector<uint32_t>& stack,
                          const QPoint& point) {
  struct cAsked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
  };
  std::vector<cAsked> asked;
  asked.reserve(stack.size());
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    asked.push_back({*it, xcb_get_window_attributes(connection, *it), xcb_get_geometry(connection, *it),
                     xcb_translate_coordinates(connection, *it, root, 0, 0)});
  }
  xcb_window_t found = 0;
  for (const cAsked& child : asked) {
    if (found != 0) {
      // The replies below the one found are not needed.
      xcb_discard_reply(connection, child.attributes.sequence);
      xcb_discard_reply(connection, child.geometry.sequence);
      xcb_discard_reply(connection, child.origin.sequence);
      continue;
    }
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, child.attributes, nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    free(attributes);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, child.geometry, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(connection, child.origin, nullptr);
    if (shown && geometry != nullptr && origin != nullptr &&
        QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height).contains(point)) {
      found = child.window;
    }
    free(geometry);
    free(origin);
  }
  return found;
}

cTopLevel X11TopLevelAt(const QPoint& point) {
  cTopLevel found;
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return found;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return found;
  x11::cOurShownWindows ours(connection, root);
  const std::vector<uint32_t> stack = DesktopStackWith(connection, root, ours);
  const xcb_window_t window = ShownChildAt(connection, root, stack, point);
  if (window == 0) return found;
  QWidget* widget = x11::OurTopLevel(window);
  if (widget == nullptr) widget = ours.Within(window);
  if (widget != nullptr) {
    found.kind = eTopLevel::kOurs;
    found.window = widget;
    return found;
  }
  found.kind = eTopLevel::kOther;
  found.stays_on_top = StaysOnTop(connection, window);
  return found;
}

// Our visible top-level windows by their own native window and by the child of the root that
// holds them (a window manager's frame): each window and its ancestors below the root, eight at
// most.
std::map<xcb_window_t, QWidget*> OurStackEntries(x11::cOurShownWindows& ours, xcb_window_t root) {
  std::map<xcb_window_t, QWidget*> entries;
  const std::vector<std::vector<xcb_window_t>>& lines = ours.Lines();
  for (size_t i = 0; i < ours.Widgets().size(); ++i) {
    QWidget* widget = ours.Widgets()[i];
    std::vector<xcb_window_t> line{static_cast<xcb_window_t>(widget->internalWinId())};
    line.insert(line.end(), lines[i].begin(), lines[i].end());
    for (size_t depth = 0; depth < line.size() && depth < 8 && line[depth] != 0 && line[depth] != root; ++depth) {
      entries.emplace(line[depth], widget);
    }
  }
  return entries;
}

bool X11StackedWindows(std::vector<Handle>* order) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return false;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return false;
  x11::cOurShownWindows ours_asked(connection, root);
  const std::vector<uint32_t> stack = DesktopStackWith(connection, root, ours_asked);
  const std::map<xcb_window_t, QWidget*> ours = OurStackEntries(ours_asked, root);
  order->clear();
  for (uint32_t window : stack) {
    const auto it = ours.find(window);
    if (it == ours.end()) continue;
    if (std::find(order->begin(), order->end(), it->second) == order->end()) order->push_back(it->second);
  }
  return true;
}

// A child's place, size and border as a configure reports them: a configure that comes with the
// same geometry as the child's last one stacked it anew, or changed nothing, or moved it back where
// it stood after a move whose configure Qt dropped; it counts as a restack (a spare call at worst).
using cChildGeometry = std::array<int32_t, 5>;

// Watches the root's children and calls the procedure once the event loop is free after a child
// was mapped, circulated or stacked anew; changes that come together give one call. The events
// are Qt's, in the server's order with the keyboard's. Of the configures of the root's children
// waiting in its queue together, Qt hands on only the last (they all name the root as their event
// window), so the events alone cannot tell every restack: once the pass is over, the children are
// read again (one round trip), and an order that differs from the one read last calls too. A child
// moved or resized (a drag) keeps the order and calls nothing. Every change among the children
// counts in changes.
class cDesktopFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        if (configure->event != root) break;
        ++changes;
        const cChildGeometry geometry{configure->x, configure->y, configure->width, configure->height,
                                      configure->border_width};
        const auto known = geometries.find(configure->window);
        const bool moved = known != geometries.end() && known->second != geometry;
        geometries[configure->window] = geometry;
        Look(!moved);
        break;
      }
      case XCB_MAP_NOTIFY:
        if (static_cast<const xcb_map_notify_event_t*>(message)->event != root) break;
        ++changes;
        Look(true);
        break;
      case XCB_UNMAP_NOTIFY:
        if (static_cast<const xcb_unmap_notify_event_t*>(message)->event == root) ++changes;
        break;
      case XCB_CIRCULATE_NOTIFY:
        if (static_cast<const xcb_circulate_notify_event_t*>(message)->event != root) break;
        ++changes;
        Look(true);
        break;
      case XCB_CREATE_NOTIFY: {
        const auto* create = static_cast<const xcb_create_notify_event_t*>(message);
        if (create->parent == root) {
          geometries[create->window] = {create->x, create->y, create->width, create->height, create->border_width};
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        // A child reparented to the root comes without its size; one reparented away is no child.
        const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
        if (reparent->event != root) break;
        ++changes;
        geometries.erase(reparent->window);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (destroy->event != root) break;
        ++changes;
        geometries.erase(destroy->window);
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->state == XCB_PROPERTY_NEW_VALUE) KeepFromAskingForAttention(property->window, property->atom);
        break;
      }
      default:
        break;
    }
    return false;
  }

  // The children's order as the server has it now: the one the next look compares with.
  void ReadOrder(xcb_connection_t* connection) { order = DesktopStack(connection, root); }

  xcb_window_t root = 0;
  StackingProc proc = nullptr;
  uint64_t changes = 0;

 private:
  // A change among the root's children, a restack for sure or maybe; the look follows once the
  // event loop is free.
  void Look(bool restacked_for_sure) {
    restacked = restacked || restacked_for_sure;
    if (proc == nullptr || look_pending) return;
    look_pending = true;
    QTimer::singleShot(0, qApp, [this] { LookAtTheOrder(); });
  }

  void LookAtTheOrder() {
    look_pending = false;
    xcb_connection_t* connection = Connection();
    if (connection == nullptr) return;
    const std::vector<uint32_t> now = DesktopStack(connection, root);
    const bool call = restacked || now != order;
    restacked = false;
    order = now;
    if (!call || proc == nullptr) return;
    // Where the procedure restacked the children itself, a reparenting window manager carries that
    // out later: an order read now would be stale, and a change back to it unseen.
    if (proc()) order.clear();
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
    // Remove (0) the state, asked as the desktop's own tools ask.
    SendToWindowManager(connection, root, window, property, {0, attention, 0, x11::kPagerSource});
  }

  std::map<xcb_window_t, cChildGeometry> geometries;
  std::vector<uint32_t> order;
  bool restacked = false;
  bool look_pending = false;
};

cDesktopFilter* g_desktop = nullptr;

// The filter, installed on the current event loop with the root's structure changes selected;
// null when the platform is not X11.
cDesktopFilter* DesktopFilter() {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || QAbstractEventDispatcher::instance() == nullptr) return nullptr;
  if (g_desktop == nullptr) g_desktop = new cDesktopFilter;
  if (x11::Listens(g_desktop)) return g_desktop;
  const xcb_window_t root = RootOf(connection);
  if (root == 0) return nullptr;
  g_desktop->root = root;
  // Qt asks for the root's property changes too (the work area, the settings): the selection keeps
  // what it holds and adds the structure changes of the root's children.
  x11::SelectEvents(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  // Read after the changes are selected, so that none falls between the reading and the first event.
  g_desktop->ReadOrder(connection);
  x11::Listen(g_desktop);
  return g_desktop;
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

bool ShownByServer(Handle handle) {
  if (handle == nullptr || !handle->isVisible()) return false;
  if (g_shown != nullptr) return g_shown(handle);
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return !handle->isMinimized();
  return x11::ViewsOf(connection, {static_cast<xcb_window_t>(handle->internalWinId())}).front().Shown();
}

void SetShownSeam(ShownFunction function) { g_shown = function; }

namespace {

// The server's views of the windows that asks_server picks, all asked together (one round trip); none
// for the others.
template <typename AsksServer>
std::vector<std::optional<x11::cWindowView>> ViewsOfThose(const std::vector<Handle>& handles,
                                                          AsksServer asks_server) {
  std::vector<xcb_window_t> asked;
  for (Handle handle : handles) {
    if (asks_server(handle)) asked.push_back(static_cast<xcb_window_t>(handle->internalWinId()));
  }
  const std::vector<x11::cWindowView> views =
      asked.empty() ? std::vector<x11::cWindowView>() : x11::ViewsOf(Connection(), asked);
  std::vector<std::optional<x11::cWindowView>> answers;
  answers.reserve(handles.size());
  auto view = views.begin();
  for (Handle handle : handles) {
    answers.push_back(asks_server(handle) ? std::optional<x11::cWindowView>(*view++) : std::nullopt);
  }
  return answers;
}

}  // namespace

std::vector<cServerView> ViewsByServer(const std::vector<Handle>& handles) {
  // The server is asked about the windows that Qt shows and the server holds; ShownByServer answers
  // for the others without it.
  xcb_connection_t* connection = Connection();
  const std::vector<std::optional<x11::cWindowView>> views = ViewsOfThose(handles, [connection](Handle handle) {
    return connection != nullptr && handle != nullptr && handle->isVisible() &&
           handle->testAttribute(Qt::WA_WState_Created);
  });
  std::vector<cServerView> answers;
  answers.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    const Handle handle = handles[i];
    if (!views[i]) {
      answers.push_back({ShownByServer(handle), FrameRect(handle)});
      continue;
    }
    answers.push_back({g_shown != nullptr ? g_shown(handle) : views[i]->Shown(),
                       x11::FrameInView(handle, FrameRect(handle), *views[i])});
  }
  return answers;
}

std::vector<bool> MinimisedByServer(const std::vector<Handle>& handles) {
  xcb_connection_t* connection = Connection();
  const std::vector<std::optional<x11::cWindowView>> views = ViewsOfThose(handles, [connection](Handle handle) {
    return connection != nullptr && handle != nullptr && handle->testAttribute(Qt::WA_WState_Created);
  });
  std::vector<bool> answers;
  answers.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    answers.push_back(views[i] ? views[i]->Minimised() : handles[i] != nullptr && handles[i]->isMinimized());
  }
  return answers;
}

std::optional<uint64_t> DesktopChanges() {
  if (g_desktop_changes != nullptr) return g_desktop_changes();
  if (g_desktop == nullptr || !x11::Listens(g_desktop)) return std::nullopt;
  return g_desktop->changes;
}

void SetDesktopChangesSeam(DesktopChangesFunction function) { g_desktop_changes = function; }

bool WatchStacking(StackingProc proc) {
  if (proc == nullptr) return false;
  cDesktopFilter* filter = DesktopFilter();
  if (filter == nullptr) return false;
  filter->proc = proc;
  return true;
}

}  // namespace plat
