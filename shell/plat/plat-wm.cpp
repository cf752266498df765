// The window manager's facts and quirks, read through Qt's own connection to the X server.
#include "plat/plat-wm.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plat/plat-x11.h"

namespace plat {

namespace {

using x11::Atom;
using x11::kApplicationSource;
using x11::kPagerSource;
using x11::PropertyList;

// How window managers differ, and where the platform layer meets each difference. Those met the
// same way under every window manager:
// - One that holds back a program's own raises (focus-stealing prevention) and marks the window as
//   asking for attention: raises go as a pager's restack where it takes one
//   (RaiseThroughWindowManager), and the mark is taken off as soon as it shows (plat-stack).
// - One that takes no restack request (xfwm4) gets plain raises, and may activate each window so
//   raised: the layers count those activations as answers to their own requests (plat-keyboard).
// - One whose own list of the stacking order lags behind its frames (icewm): the stack is read from
//   the root's children (plat-stack).
// - One that moves a window at its map without Qt hearing of it (icewm): the frame's place is asked
//   of the server (FrameOnScreen, plat-window).
// - One that focuses every new window whatever its user time (fluxbox): a window not meant to take
//   the keyboard maps with its input hint off (MapWithoutFocus, plat-keyboard).
// - One that takes no WM_S<n> selection (fluxbox): its check window tells that it runs (below).
// - One that keeps a minimised window mapped (muffin: viewable, WM_STATE Iconic): whether a window
//   shows is read from both (ShownByServer, plat-stack), and a window brought back without the
//   keyboard is withdrawn and mapped anew, as a map of a mapped window asks nothing (Unminimize,
//   plat-restore); the map waits for its answer within a bound.
// - One that marks a window of another desktop Iconic and keeps it mapped (muffin): such a window
//   counts as minimised there only when its _NET_WM_STATE holds HIDDEN (MinimisedByServer,
//   plat-stack), so the desktop request alone brings back one that is only away; one minimised
//   there too is restored once the window manager notes it on the desktop shown (Unminimize,
//   plat-restore): a withdraw while it moves the window between desktops would make it abort.
// - One that lost a window at a workspace switch (fluxbox, below) holds it unmapped and Iconic on the
//   desktop shown, not HIDDEN, and takes no map request or activation for it: a window brought back
//   so is withdrawn and mapped anew (Unminimize, plat-restore), its note of the withdraw sent twice,
//   since fluxbox takes the first for an unmap of its own that it still awaits.
// - One that keeps a window of another desktop mapped with WM_STATE Normal (kwin_x11), or unmaps it
//   with WM_STATE Normal (xfwm4, icewm): whether a window shows reads its desktop too
//   (ShownByServer, plat-stack), and a show asks it onto the desktop shown (BringToCurrentDesktop).
// - One that brings a window of ours back from where the user does not see it only when asked: a
//   dialog's show brings the pastille back first (cWndObject::Show, wnd), and so does a link handed
//   over (cUIPastilleWnd::OnCopyData, pastille).
// - One that maps a window's minimised transients when it raises the window (xfwm4): while a dialog
//   is not shown, the layers never raise the pastille, its owner, and put the site windows below it
//   instead (Restack, wnd-layers); one that takes no restack request gets the configure request of
//   a reparented window for that (StackBelow).
// - One that focuses a window it de-iconifies at a map request (openbox): a window brought back
//   without the keyboard maps as MapWithoutFocus has it (Unminimize, plat-restore).
// - One that clears a withdrawn window's states only when it handles the withdraw, after a quick
//   map's states were written (muffin, mutter), and takes SKIP_PAGER at the map alone (muffin): a
//   window withdrawn to be mapped anew maps once WM_STATE tells it let the window go, with its
//   states on the property, and asks for them again once mapped (Unminimize, AskForStatesAgain).
// - One that places a window mapped anew one caption higher than it stood (muffin, mutter), or on
//   the desktop of the window it is transient for (mutter): once mapped, its frame is put back
//   where the server showed it (PutFrameAt), and it is asked onto the desktop shown (Unminimize).
// - One that leaves every window where its frame stood as it ends (mutter, replaced or ended): the
//   next one, or none, keeps a window of static gravity there, one caption higher; each dialog let
//   go so goes back to where its client area stood (PutBackAfterChange, plat-place).
// - One that minimises a window that offers no minimise (LeaveOutFunctions: the site windows) all
//   the same, at a client's request (xfwm4, openbox, metacity, kwin_x11, marco, fluxbox) or at its
//   own key (fluxbox): opening the site's address again shows it, which brings it back without the
//   keyboard (cWndObject::Show); where the window manager activates a window it raises (xfwm4), the
//   site back above the pastille goes below it instead while the user types in another program
//   (Restack, wnd-layers), and any answer to a raise of the player's gives the keyboard back to
//   that program (OnActivated, wnd-layers).
// - One that sizes a window against its size hints at a client's request (fluxbox maximises it,
//   icewm takes another client's resize request): a window that keeps its client size asks to leave
//   a maximised or full-screen state, or else for its size back (TakeSizeBack, plat-dialogsize).
//   One that offers a resize for the resize handle of the Motif decorations (icewm): the handle goes
//   with the resize function (LeaveOutFunctions, plat-dialogsize).
// - One that offers full screen or minimise on every ordinary window and dialog whatever its hints
//   ask (openbox both, its full screen at the largest size the hints give; xfwm4 and icewm full
//   screen; kwin_x11 minimise): a dialog sized all the same takes its size back (above), and one
//   minimised all the same comes back at its next show (cWndObject::Show).
// Those that need the layers or the dialogs' hints to work another way are known by the names on
// their check windows, each name whole or, ending in '*', by its start (a name that goes on with the
// version):
struct cKnownWindowManager {
  std::array<const char*, 3> names;
  cWindowManagerQuirks quirks;
};
constexpr cKnownWindowManager kKnownWindowManagers[] = {
    // fluxbox raises, and restacks above, only the focused window; a restack below a sibling it
    // does follow, and it stacks the window directly below that sibling. fluxbox 1.3 loses a window
    // that it de-iconifies on the desktop shown after it moved it there minimised (the frame shown
    // again at the next switch back, the window in it left unmapped), and keeps one de-iconified
    // while it still stands on another desktop and then moved, though it may then leave that
    // window's later map requests unanswered.
    {{"Fluxbox"},
     {.raises_only_focused = true, .keeps_owner_in_place = true, .loses_window_restored_after_move = true}},
    {{"KWin"}, {.keeps_owner_in_place = true}},
    // xfwm4 activates a window it raises at a program's request, and so would take the keyboard from
    // the program the user types in whenever the layers raise the pastille over a site that came
    // back (opened again, or shown by a link).
    {{"Xfwm4"}, {.keeps_owner_in_place = true, .activates_raised = true}},
    // These take a dialog's owner, the pastille, along with the dialog to the desktop the user
    // sends it to (the pastille then Iconic there), icewm at its own key for the next workspace,
    // and openbox minimises the owner with a dialog the user minimises: the desktop the user stays
    // on would have no pastille. Their dialogs are ordinary windows that name no owner (FlagsOf,
    // TieToOwner: plat-window), as under a window manager not known; the layers keep them above the
    // pastille by their raises. GNOME's and Budgie's window managers are mutter under other names.
    {{"IceWM *"}, {}},
    {{"Metacity"}, {}},
    {{"Metacity (Marco)"}, {}},
    {{"Mutter", "GNOME Shell", "Mutter(Budgie)"}, {}},
    {{"Mutter (Muffin)"}, {}},
    {{"Openbox"}, {}},
};

// The check window, when it names itself as the root names it; 0 otherwise (none, or one left
// behind by a window manager that ended).
xcb_window_t LiveCheckWindow(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<uint32_t> named = PropertyList(connection, root, check, XCB_ATOM_WINDOW);
  if (named.empty() || named.front() == 0) return 0;
  const std::vector<uint32_t> itself = PropertyList(connection, named.front(), check, XCB_ATOM_WINDOW);
  return !itself.empty() && itself.front() == named.front() ? named.front() : 0;
}

// Whether a window manager owns the selection of the screen, WM_S<n>.
bool OwnsWmSelection(xcb_connection_t* connection) {
  const std::string name = "WM_S" + std::to_string(x11::ScreenNumber());
  const xcb_atom_t selection = Atom(connection, name.c_str());
  if (selection == 0) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = reply != nullptr && reply->owner != 0;
  free(reply);
  return owned;
}

QByteArray NameOf(xcb_connection_t* connection, xcb_window_t window) {
  QByteArray text;
  if (window == 0) return text;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, Atom(connection, "_NET_WM_NAME"), XCB_ATOM_ANY, 0, 64),
      nullptr);
  if (reply != nullptr && reply->format == 8) {
    text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  }
  free(reply);
  return text;
}

cWindowManagerFacts ReadFacts(xcb_connection_t* connection, xcb_window_t root) {
  cWindowManagerFacts facts;
  facts.check_window = LiveCheckWindow(connection, root);
  facts.runs = OwnsWmSelection(connection) || facts.check_window != 0;
  if (!facts.runs) return facts;
  facts.name = NameOf(connection, facts.check_window);
  facts.supported = PropertyList(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  facts.quirks = QuirksOf(facts.name);
  return facts;
}

// Keeps the facts until the window manager changes: the root's check window or supported list
// is set anew, or the check window is destroyed (its window manager ended). Then the dialogs are
// tied anew, once the events on their way have been handled.
class cFactsFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!known || type != "xcb_generic_event_t") return false;
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
      if (property->window == root && (property->atom == check_atom || property->atom == supported_atom)) {
        Changed();
      }
    } else if (kind == XCB_DESTROY_NOTIFY) {
      if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == facts.check_window) Changed();
    }
    return false;
  }

  void Changed() {
    known = false;
    if (tie_asked) return;
    tie_asked = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
          tie_asked = false;
          TieDialogsAnew();
        },
        Qt::QueuedConnection);
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t check_atom = 0;
  xcb_atom_t supported_atom = 0;
  bool known = false;
  bool tie_asked = false;
  cWindowManagerFacts facts;
};

// The states that keep a window off the task bar and the pager, and the mark of a window that asked
// for them (KeepOffTaskBar).
constexpr const char* kOffTaskBarStates[] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
constexpr char kKeptOffTaskBar[] = "kpKeptOffTaskBar";

cFactsFilter* g_facts = nullptr;
const cWindowManagerFacts* g_facts_seam = nullptr;
StackBelowFunction g_stack_below = nullptr;

}  // namespace

cWindowManagerQuirks QuirksOf(const QByteArray& name) {
  for (const cKnownWindowManager& known : kKnownWindowManagers) {
    for (const char* known_name : known.names) {
      if (known_name == nullptr) continue;
      const QByteArray text(known_name);
      if (text.endsWith('*') ? name.startsWith(text.chopped(1)) : name == text) return known.quirks;
    }
  }
  return {};
}

const cWindowManagerFacts& WindowManagerFacts() {
  static const cWindowManagerFacts none;
  if (g_facts_seam != nullptr) return *g_facts_seam;
  xcb_connection_t* connection = x11::Connection();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (connection == nullptr) return none;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return none;
  if (g_facts == nullptr) g_facts = new cFactsFilter;
  cFactsFilter& filter = *g_facts;
  // Without an event loop to report the changes, the facts are read at every call.
  if (dispatcher == nullptr || filter.connection != connection) filter.known = false;
  if (filter.known) return filter.facts;
  if (dispatcher != nullptr && !x11::Listens(&filter)) {
    x11::SelectEvents(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    x11::Listen(&filter);
  }
  filter.connection = connection;
  filter.root = root;
  filter.check_atom = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  filter.supported_atom = Atom(connection, "_NET_SUPPORTED");
  filter.facts = ReadFacts(connection, root);
  // The check window's destruction tells that its window manager ended.
  if (filter.facts.check_window != 0) {
    x11::SelectEvents(connection, filter.facts.check_window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  filter.known = dispatcher != nullptr;
  return filter.facts;
}

bool WindowManagerSupports(const char* hint) {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) return false;
  const cWindowManagerFacts& facts = WindowManagerFacts();
  const xcb_atom_t wanted = Atom(connection, hint);
  return facts.runs && wanted != 0 &&
         std::find(facts.supported.begin(), facts.supported.end(), wanted) != facts.supported.end();
}

void SetWindowManagerFactsSeam(const cWindowManagerFacts* facts) { g_facts_seam = facts; }

bool BareServer() { return x11::Connection() != nullptr && !WindowManagerFacts().runs; }

bool RaiseThroughWindowManager(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  // Tool tips and popups are none of the window manager's.
  if (handle == nullptr || connection == nullptr) return false;
  const Qt::WindowType type = handle->windowType();
  if (type == Qt::ToolTip || type == Qt::Popup) return false;
  const xcb_window_t root = x11::RootOf(connection);
  // Where the window manager takes restack requests, as a pager's: such a request is
  // the desktop's, so window managers that hold back a program's own raises for focus-stealing
  // prevention (and mark the window as asking for attention instead) follow it.
  if (root == 0 || !WindowManagerSupports("_NET_RESTACK_WINDOW")) return false;
  x11::SendToWindowManager(connection, root, static_cast<xcb_window_t>(handle->winId()),
                           Atom(connection, "_NET_RESTACK_WINDOW"), {kPagerSource, XCB_NONE, XCB_STACK_MODE_ABOVE, 0});
  return true;
}

bool WindowManagerRaisesOnlyFocused() { return WindowManagerFacts().quirks.raises_only_focused; }

bool WindowManagerKeepsOwnerInPlace() {
  const cWindowManagerFacts& facts = WindowManagerFacts();
  return !facts.runs || facts.quirks.keeps_owner_in_place;
}

bool WindowManagerActivatesRaised() { return WindowManagerFacts().quirks.activates_raised; }

bool StackBelow(Handle handle, Handle sibling) {
  if (g_stack_below != nullptr) return g_stack_below(handle, sibling);
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || sibling == nullptr || connection == nullptr) return false;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return false;
  const auto window = static_cast<xcb_window_t>(handle->winId());
  const auto below = static_cast<xcb_window_t>(sibling->winId());
  if (WindowManagerSupports("_NET_RESTACK_WINDOW")) {
    x11::SendToWindowManager(connection, root, window, Atom(connection, "_NET_RESTACK_WINDOW"),
                             {kPagerSource, below, XCB_STACK_MODE_BELOW, 0});
    return true;
  }
  constexpr uint16_t kMask = XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
  if (!WindowManagerFacts().runs) {
    // Both are children of the root.
    const uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, window, kMask, values);
  } else {
    // The window's frame and the sibling's are the root's children, not the windows: the request
    // goes to the window manager as the configure request it would redirect.
    xcb_configure_request_event_t request{};
    request.response_type = XCB_CONFIGURE_REQUEST;
    request.stack_mode = XCB_STACK_MODE_BELOW;
    request.parent = root;
    request.window = window;
    request.sibling = below;
    request.value_mask = kMask;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
  }
  xcb_flush(connection);
  return true;
}

void SetStackBelowSeam(StackBelowFunction function) { g_stack_below = function; }

void KeepOffTaskBar(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr) return;
  handle->setProperty(kKeptOffTaskBar, true);
  const auto window = static_cast<xcb_window_t>(handle->winId());
  // Qt keeps the states it finds on an unmapped window and adds its own at the map.
  const xcb_atom_t state_property = Atom(connection, "_NET_WM_STATE");
  std::vector<uint32_t> states = PropertyList(connection, window, state_property, XCB_ATOM_ATOM);
  for (const char* name : kOffTaskBarStates) {
    const xcb_atom_t state = Atom(connection, name);
    if (state != 0 && std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
  }
  if (state_property != 0) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state_property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  }
  xcb_flush(connection);
}

void AskForStatesAgain(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return;
  std::vector<xcb_atom_t> asked;
  if (handle->windowFlags() & Qt::WindowStaysOnTopHint) asked.push_back(Atom(connection, "_NET_WM_STATE_ABOVE"));
  if (handle->property(kKeptOffTaskBar).toBool()) {
    for (const char* name : kOffTaskBarStates) asked.push_back(Atom(connection, name));
  }
  const xcb_window_t root = x11::RootOf(connection);
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  const xcb_atom_t state_property = Atom(connection, "_NET_WM_STATE");
  if (!x11::Viewable(connection, window)) {
    // Unmapped: the window manager reads the property at the next map.
    std::vector<uint32_t> states = PropertyList(connection, window, state_property, XCB_ATOM_ATOM);
    for (const xcb_atom_t state : asked) {
      if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state_property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    return;
  }
  constexpr uint32_t kAdd = 1;
  // Two states a message.
  for (size_t i = 0; i < asked.size(); i += 2) {
    const xcb_atom_t second = i + 1 < asked.size() ? asked[i + 1] : XCB_NONE;
    x11::SendToWindowManager(connection, root, window, state_property, {kAdd, asked[i], second, kApplicationSource});
  }
}

namespace {

// Asks for the window's own corner at the place on the root: with static gravity every window
// manager reads that place alike, whatever its frame.
void AskClientAt(xcb_connection_t* connection, xcb_window_t window, const QPoint& place) {
  const xcb_window_t root = x11::RootOf(connection);
  if (WindowManagerSupports("_NET_MOVERESIZE_WINDOW")) {
    constexpr uint32_t kStaticGravity = 10;
    constexpr uint32_t kPlaceGiven = (1 << 8) | (1 << 9);  // x and y, no size
    constexpr uint32_t kSourceBits = kPagerSource << 12;   // the source, in bits 12 to 15
    x11::SendToWindowManager(connection, root, window, Atom(connection, "_NET_MOVERESIZE_WINDOW"),
                             {kStaticGravity | kPlaceGiven | kSourceBits, static_cast<uint32_t>(place.x()),
                              static_cast<uint32_t>(place.y()), 0, 0});
    return;
  }
  const uint32_t values[] = {static_cast<uint32_t>(place.x()), static_cast<uint32_t>(place.y())};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(connection);
}

}  // namespace

void PutFrameAt(Handle handle, const QPoint& corner) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return;
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  const std::optional<QPoint> origin = x11::OriginOnRoot(connection, window);
  const QPoint shift = corner - FrameOnScreen(handle).topLeft();
  // The window's own corner, shifted as the frame must be.
  if (origin && !shift.isNull()) AskClientAt(connection, window, *origin + shift);
}

void PutClientAt(Handle handle, const QPoint& place) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return;
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  const std::optional<QPoint> origin = x11::OriginOnRoot(connection, window);
  if (origin && *origin != place) AskClientAt(connection, window, place);
}

void BringToCurrentDesktop(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return;
  const xcb_window_t root = x11::RootOf(connection);
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  if (root == 0) return;
  const std::optional<uint32_t> shown = x11::DesktopShownIfAway(connection, window);
  if (!shown) return;
  // Asked as the desktop's own tools ask: some window managers leave a program's own request for its
  // window unanswered.
  x11::SendToWindowManager(connection, root, window, Atom(connection, "_NET_WM_DESKTOP"), {*shown, kPagerSource, 0, 0});
}

}  // namespace plat
