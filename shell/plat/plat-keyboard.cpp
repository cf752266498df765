// The user's acts as the X server reports them, and the keyboard given back to one of our windows:
// X11 through Qt's own connection to the server, nothing known elsewhere.
#include "plat/plat-keyboard.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xinput.h>

#include "plat/plat-wm.h"
#include "plat/plat-x11.h"

namespace plat {

namespace {

using x11::Atom;
using x11::kFirstWheelButton;
using x11::kLastWheelButton;
using x11::OurTopLevel;
using x11::OurWindowWithin;
using x11::PropertyList;
using x11::Viewable;
using x11::ViewsOf;

KeyboardFunction g_keyboard = nullptr;
ProgramLeftFunction g_program_left = nullptr;
const bool* g_presses_seen = nullptr;

// The requests that programs send to the root for the window manager: a pager's, a task bar's, our
// own. They reach the player because it watches the root's children, and none is for it: Qt would
// take an activation request for a focus given, and log each of the others as unhandled.
constexpr const char* kRootRequests[] = {
    "_NET_RESTACK_WINDOW", "_NET_CLOSE_WINDOW", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE",        "_NET_MOVERESIZE_WINDOW",
    "_NET_WM_MOVERESIZE",  "_NET_WM_DESKTOP",   "WM_CHANGE_STATE",    "_KDE_WM_CHANGE_STATE"};
// An activation request that names another source than an application's own (Qt's, the player's
// included) is the user's: an old tool's or a pager's (x11::kApplicationSource).
using x11::kApplicationSource;
using x11::kPagerSource;

// The window that holds the input focus; XCB_NONE when the server answers nothing.
xcb_window_t InputFocus(xcb_connection_t* connection) {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
  free(reply);
  return focus;
}

// Whether the input focus is on one of our windows (or a frame that holds one).
bool FocusOnOurs(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_window_t focus = InputFocus(connection);
  return focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
         OurWindowWithin(connection, root, focus) != nullptr;
}

// Gives the window the input focus at the time, while it is viewable (a window the window manager
// unmapped cannot take it) and the focus is still on one of ours (another program that took it
// keeps it); true when the window holds the focus after the request.
bool FocusAt(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_timestamp_t time) {
  if (!Viewable(connection, window) || !FocusOnOurs(connection, root)) return false;
  const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, time);
  // The server ignores a time older than the last change of focus without an error, and refuses a
  // window that went meanwhile: the focus read back tells whether the request took.
  const bool took = InputFocus(connection) == window;
  free(xcb_request_check(connection, cookie));
  return took;
}

// A window of our own that is never mapped and selects its property changes; the server destroys it
// with the connection.
xcb_window_t MarkWindow(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_window_t window = xcb_generate_id(connection);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  return window;
}

// Watches, on the desktop filter's behalf, what tells the user's acts apart from the window
// manager's answers: the raw button presses of XInput 2 on the root (they take nothing from other
// programs), the root requests, the keyboard grabs that move the focus of our windows or bind a key
// on the root, the focus given to our windows, and the window manager's announcements of the active
// window, whose times the hand-backs carry.
class cUserActs {
 public:
  void Start(xcb_connection_t* connection, xcb_window_t root) {
    connection_ = connection;
    root_ = root;
    active_ = Atom(connection, "_NET_ACTIVE_WINDOW");
    current_desktop_atom_ = Atom(connection, "_NET_CURRENT_DESKTOP");
    stamp_ = Atom(connection, "_KESTRIN_HAND_BACK_TIME");
    for (const char* name : kRootRequests) requests_.push_back(Atom(connection, name));
    current_desktop_ = DesktopShown();
    SelectRawPresses();
  }

  // True for the events taken from Qt: the raw presses and the root requests.
  bool Filter(const xcb_generic_event_t* event) {
    // xcb gives every event, a generic one too, the full sequence number after its 32 bytes.
    happened_ = event->full_sequence;
    switch (event->response_type & 0x7f) {
      case XCB_GE_GENERIC: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        if (input_opcode_ == 0 || raw->extension != input_opcode_) return false;
        if (raw->event_type == XCB_INPUT_RAW_KEY_PRESS) {
          // A key typed in our windows is theirs, no act; one pressed while none of ours holds the focus
          // is typed in another program, or starts a key binding there.
          before_our_focus_.reset();
          if (focused_ == XCB_NONE) Report(eUserAct::kKey, nullptr);
          return true;
        }
        if (raw->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return false;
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
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // A focus reported only because the pointer lies in the window is none.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
        if (focus->event == root_) {
          // A grab on the root while none of ours holds the focus: a key binding pressed in another
          // program (the window manager's Alt+Tab from there). While ours holds it, its own focus
          // events tell (OnFocusOut).
          const bool grabbed = (event->response_type & 0x7f) == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_GRAB;
          if (grabbed && focused_ == XCB_NONE) Report(eUserAct::kKeyBinding, nullptr);
          return false;
        }
        if (QWidget* window = OurTopLevel(focus->event)) {
          if ((event->response_type & 0x7f) == XCB_FOCUS_IN) {
            OnFocusIn(window, focus->event, focus->mode);
          } else {
            OnFocusOut(focus->event, focus->mode, focus->detail);
          }
        }
        return false;
      }
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->event == root_) OnShownMaybe();
        return false;
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == root_ && property->atom == active_ && active_ != 0) Announced(property->time);
        if (property->window == root_ && property->atom == current_desktop_atom_ && current_desktop_atom_ != 0) {
          DesktopChanged();
        }
        if (property->window == root_ && property->atom != current_desktop_atom_) OnShownMaybe();
        if (property->window == stamp_window_ && property->atom == stamp_ && pending_.stamped) {
          const cPendingHandBack pending = pending_;
          pending_ = {};
          GiveAt(pending, property->time);
        }
        return false;
      }
      default:
        return false;
    }
  }

  // Gives the window the focus in answer to the activation of answered, at the time of the
  // announcement of that activation; when it has not come yet, once it comes, unless one of our
  // windows takes the focus or is activated first. Nothing when the focus left answered since.
  // XCB_NONE stands for the other program's window that the window manager announced active last.
  // A window manager that announced answered just before its focus may not announce it again
  // (icewm): the time of that announcement serves where the server takes it (the window manager
  // gave the focus at an earlier time), else the time of a mark of the player's own; where it gave
  // the focus during its keyboard grab, the time of a mark made once the grab ended on answered (the
  // window manager may focus the window again as it ends its switch, and may drop a request made
  // before). Else the announcement after the focus is waited for.
  bool HandBack(xcb_window_t window, xcb_window_t answered) {
    pending_ = {};
    if (window == XCB_NONE) window = away_;
    if (focused_ != answered || window == XCB_NONE) return false;
    const cPendingHandBack hand_back{window, answered, false};
    if (announced_ == answered) return GiveAt(hand_back, announced_time_);
    pending_ = hand_back;
    if (announced_first_time_ == XCB_CURRENT_TIME) return true;
    if (focus_grab_ == eFocusGrab::kEnded) {
      StampTime();
    } else if (focus_grab_ == eFocusGrab::kNone) {
      // The window manager's focus came after its announcement: a time of the player's own, later
      // than that focus, where the server refuses the announcement's (a window manager that
      // announces first may never announce again).
      if (GiveAt(hand_back, announced_first_time_)) {
        pending_ = {};
      } else {
        StampTime();
      }
    }
    return true;
  }

  // Asks the window manager, as a pager asks for the user, to activate the other program's window
  // that the user switches to from answered (ProgramToSwitchTo), at the time of a mark of the
  // player's own: a fresh time, later than any focus the player gave, by which a window manager may
  // rank the focuses. It waits as a hand-back does. False when answered lost the focus or no other
  // program's window is shown.
  bool PassOn(xcb_window_t answered) {
    pending_ = {};
    if (focused_ != answered) return false;
    const xcb_window_t window = ProgramToSwitchTo();
    if (window == XCB_NONE) return false;
    pending_ = {window, answered, true};
    StampTime();
    return true;
  }

  // Gives the focus back to the other program's window that held it on the desktop shown as the user
  // left that desktop last, in answer to the window manager's focus of answered, as a hand-back
  // does, or once the window manager shows it. False when the keyboard was in one of ours or in none
  // then, or that window left the desktop shown.
  bool GiveToProgramLeftHere(xcb_window_t answered) {
    if (left_here_ == XCB_NONE || focused_ != answered) return false;
    const x11::cWindowView view = ViewsOf(connection_, {left_here_}).front();
    if (view.Shown()) return HandBack(left_here_, answered);
    // A window manager may focus ours before it maps the other windows of the desktop it switched
    // to (marco maps them once idle): the hand-back waits for that map, until the user acts or the
    // focus moves. A window minimised there never maps on its own, and the wait ends the same way.
    if (!view.on_desktop_shown) return false;
    left_awaited_ = {left_here_, answered};
    return true;
  }

  // A window that the window manager mapped, or a change it announced on the root: the window left
  // on the desktop shown takes the keyboard back once it shows.
  void OnShownMaybe() {
    if (left_awaited_.window == XCB_NONE) return;
    if (focused_ != left_awaited_.answered) {
      left_awaited_ = {};
      return;
    }
    if (!ShownHere(left_awaited_.window)) return;
    const cPendingHandBack awaited = std::exchange(left_awaited_, {});
    HandBack(awaited.window, awaited.answered);
  }

  // A hand-back still waiting answers an activation of before.
  void DropWaitingHandBack() {
    pending_ = {};
    left_awaited_ = {};
  }

  bool SeesPresses() const { return input_opcode_ != 0; }

  UserActProc acts = nullptr;
  FocusInProc focus_in = nullptr;

 private:
  struct cPendingHandBack {
    xcb_window_t window = 0;
    xcb_window_t answered = 0;
    bool switching = false;
    bool stamped = false;  // waits for the time of a mark of the player's own
  };
  // Whether the focus of our window came while a keyboard grab lasted, and whether it ended since.
  enum class eFocusGrab { kNone, kLasting, kEnded };

  // Changes a property of a window of the player's own: the waiting hand-back goes at the time of
  // that change, which comes back in the order of the events.
  void StampTime() {
    if (stamp_window_ == 0) stamp_window_ = MarkWindow(connection_, root_);
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, stamp_window_, stamp_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
    pending_.stamped = true;
  }

  // Gives the hand-back's window the keyboard at the time, while it is viewable and the focus is on
  // one of ours: the focus alone, or, switching, the window manager's activation asked for as a
  // pager asks for the user (it raises the window too, and no window manager refuses it).
  bool GiveAt(const cPendingHandBack& hand_back, xcb_timestamp_t time) {
    if (!hand_back.switching) return FocusAt(connection_, root_, hand_back.window, time);
    if (!Viewable(connection_, hand_back.window) || !FocusOnOurs(connection_, root_)) return false;
    x11::SendToWindowManager(connection_, root_, hand_back.window, active_, {kPagerSource, time, 0, 0, 0});
    return true;
  }

  // The master devices only: each slave device reports every press again. Raw events reach every
  // client that selects them on the root, also while another one grabs the device.
  void SelectRawPresses() {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (input == nullptr || !input->present) return;
    struct {
      xcb_input_event_mask_t head;
      uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
    free(error);
    if (error == nullptr) input_opcode_ = input->major_opcode;
  }

  // A keyboard grab is an act when the focus moves while it lasts, and when its window holds ours
  // (a key binding on the root: some window managers end their Alt+Tab grab before they move the
  // focus). The start and the end of a grab move no focus, nor does a move into the window.
  void OnFocusOut(xcb_window_t window, uint8_t mode, uint8_t detail) {
    const bool binding = mode == XCB_NOTIFY_MODE_GRAB &&
                         (detail == XCB_NOTIFY_DETAIL_ANCESTOR || detail == XCB_NOTIFY_DETAIL_VIRTUAL);
    if (binding || mode == XCB_NOTIFY_MODE_WHILE_GRABBED) Report(eUserAct::kGrab, nullptr);
    const bool moved = (mode == XCB_NOTIFY_MODE_NORMAL || mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
                       detail != XCB_NOTIFY_DETAIL_INFERIOR;
    if (moved && window == focused_) focused_ = XCB_NONE;
  }

  // A focus that comes while a grab lasts, or as it ends on another window, follows an act; one
  // back where it was as a grab ends changes nothing.
  void OnFocusIn(QWidget* window, xcb_window_t id, uint8_t mode) {
    // The grab window's own focus is no change of focus.
    if (mode == XCB_NOTIFY_MODE_GRAB) return;
    const bool back = mode == XCB_NOTIFY_MODE_UNGRAB && id == focused_;
    if (!back) {
      if (mode != XCB_NOTIFY_MODE_NORMAL) Report(eUserAct::kGrab, nullptr);
      // An announcement before this change of focus is older than it, and a hand-back still
      // waiting answers an activation of before. A window manager may announce the window before
      // it gives it the focus, and not again after (icewm).
      focused_ = id;
      before_our_focus_ = cHeld{current_desktop_, held_on_desktop_[current_desktop_]};
      held_on_desktop_[current_desktop_] = XCB_NONE;
      focus_grab_ = mode == XCB_NOTIFY_MODE_WHILE_GRABBED ? eFocusGrab::kLasting : eFocusGrab::kNone;
      announced_first_time_ = announced_ == id ? announced_time_ : XCB_CURRENT_TIME;
      announced_ = XCB_NONE;
      pending_ = {};
      left_awaited_ = {};
    } else if (focus_grab_ == eFocusGrab::kLasting) {
      // The window manager's grab ended: a hand-back that waited for it takes the time of a mark.
      focus_grab_ = eFocusGrab::kEnded;
      const bool announced = announced_first_time_ != XCB_CURRENT_TIME || announced_ == id;
      if (pending_.answered == id && announced) StampTime();
    }
    if (focus_in != nullptr) focus_in(window, back);
  }

  void Report(eUserAct act, QWidget* picked) {
    // The user acted: a hand-back still waiting answers an activation of before, and the latest
    // focus of ours is no longer the last thing that happened before a desktop switch.
    pending_ = {};
    left_awaited_ = {};
    if (act != eUserAct::kDesktop) before_our_focus_.reset();
    if (acts != nullptr) acts(act, picked, happened_);
  }

  void Announced(xcb_timestamp_t time) {
    const std::vector<uint32_t> active = PropertyList(connection_, root_, active_, XCB_ATOM_WINDOW);
    announced_ = active.empty() ? XCB_NONE : active.front();
    announced_time_ = time;
    if (announced_ == XCB_NONE) return;
    // A window manager may announce its focuses late, one after another (xfwm4): an announcement of
    // an earlier focus leaves the hand-back waiting for the one of the window it answers.
    // One that gave its focus during its keyboard grab waits for the grab's end.
    const bool grab_lasts = focus_grab_ == eFocusGrab::kLasting && focused_ == pending_.answered;
    if (pending_.answered != 0 && announced_ == pending_.answered && !pending_.switching && !grab_lasts) {
      const cPendingHandBack pending = pending_;
      pending_ = {};
      GiveAt(pending, time);
    }
    if (OurTopLevel(announced_) == nullptr) {
      away_ = announced_;
      held_on_desktop_[current_desktop_] = announced_;
      Report(eUserAct::kFocusAway, nullptr);
    }
  }

  // The desktop shown (_NET_CURRENT_DESKTOP); 0 where the window manager keeps none.
  uint32_t DesktopShown() const {
    const std::vector<uint32_t> shown = PropertyList(connection_, root_, current_desktop_atom_, XCB_ATOM_CARDINAL);
    return shown.empty() ? 0 : shown.front();
  }

  // Each change of the desktop shown is a switch, also one that reads the desktop left: the user may
  // have switched away and back before the player reads it.
  void DesktopChanged() {
    // A focus of ours that no act of the user's nor another program's focus followed before the
    // switch's note is the window manager's focus on the desktop it switched to: the keyboard stayed
    // where it was on the desktop left.
    if (before_our_focus_) held_on_desktop_[before_our_focus_->desktop] = before_our_focus_->window;
    before_our_focus_.reset();
    const uint32_t shown = DesktopShown();
    current_desktop_ = shown;
    const auto held = held_on_desktop_.find(shown);
    left_here_ = held != held_on_desktop_.end() ? held->second : XCB_NONE;
    Report(eUserAct::kDesktop, nullptr);
  }

  // Viewable, not Iconic, on the desktop shown.
  bool ShownHere(xcb_window_t window) const { return ViewsOf(connection_, {window}).front().Shown(); }

  // Whether a window manager's switch between windows (Alt+Tab) lists the window: it is no dock and
  // no desktop window, and it does not skip the task bar.
  bool ListedBySwitch(xcb_window_t window) const {
    const std::vector<uint32_t> types =
        PropertyList(connection_, window, Atom(connection_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    for (const char* unlisted : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP"}) {
      if (std::find(types.begin(), types.end(), Atom(connection_, unlisted)) != types.end()) return false;
    }
    const std::vector<uint32_t> states =
        PropertyList(connection_, window, Atom(connection_, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), Atom(connection_, "_NET_WM_STATE_SKIP_TASKBAR")) == states.end();
  }

  // The other program's window that the user switches to from the player: the one the window manager
  // announced active last, when it is still shown on the desktop shown; else the top-most other
  // program's window shown there that a switch lists, where the window manager's own switch would go
  // next. XCB_NONE when there is none.
  xcb_window_t ProgramToSwitchTo() const {
    if (away_ != XCB_NONE && ShownHere(away_)) return away_;
    const std::vector<uint32_t> stacking = PropertyList(
        connection_, root_, Atom(connection_, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
      if (*it != away_ && OurTopLevel(*it) == nullptr && ListedBySwitch(*it) && ShownHere(*it)) return *it;
    }
    return XCB_NONE;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t active_ = 0;
  xcb_atom_t current_desktop_atom_ = 0;
  uint32_t current_desktop_ = 0;
  // For each desktop the user was on, the window that held the keyboard there last: the other
  // program's window that the window manager announced active, or XCB_NONE once one of ours took the
  // focus.
  std::map<uint32_t, xcb_window_t> held_on_desktop_;
  // What held the keyboard on the desktop shown before the latest focus of ours, until an act of the
  // user's (a key typed in ours too) or another program's focus follows that focus.
  struct cHeld {
    uint32_t desktop;
    xcb_window_t window;
  };
  std::optional<cHeld> before_our_focus_;
  // The window that held the keyboard on the desktop shown as the user left it last; XCB_NONE when
  // one of ours or none did.
  xcb_window_t left_here_ = XCB_NONE;
  // The sequence number of the event being filtered.
  Sequence happened_ = 0;
  std::vector<xcb_atom_t> requests_;
  uint8_t input_opcode_ = 0;
  // Our window that the server gave the focus last, while it holds it.
  xcb_window_t focused_ = XCB_NONE;
  // The window that the window manager's latest change of _NET_ACTIVE_WINDOW since that focus
  // named, and its time.
  xcb_window_t announced_ = XCB_NONE;
  xcb_timestamp_t announced_time_ = XCB_CURRENT_TIME;
  // The time of the announcement of that window made just before its focus; XCB_CURRENT_TIME when
  // none was.
  xcb_timestamp_t announced_first_time_ = XCB_CURRENT_TIME;
  eFocusGrab focus_grab_ = eFocusGrab::kNone;
  // The window whose property changes give the hand-backs a time of the player's own (made at the
  // first), and its property.
  xcb_window_t stamp_window_ = 0;
  xcb_atom_t stamp_ = 0;
  // The other program's window that the window manager announced active last.
  xcb_window_t away_ = XCB_NONE;
  cPendingHandBack pending_;
  // The window left on the desktop shown that takes the keyboard back from answered once the window
  // manager shows it.
  cPendingHandBack left_awaited_;
};

// Without a window manager the focus stays where it was last set: on the window the user clicked,
// or the one a hand-back gave it to, so another program under the pointer would never get the
// keys. When the pointer enters another program's window, the focus goes back to the pointer
// (PointerRoot) if one of ours holds it; while the pointer rests on the bare desktop it stays, as
// there the keys would reach no window. The pointer enters another program's window on a leave of
// ours for a window beside it, or on the root's own leave for one of its children (detail
// Inferior, from the desktop); neither names the window entered. The server reports the crossing
// into it right after, so a mark made at the leave (a property change on a window of the player's
// own, which no other client watches) comes back after the enter into one of ours, when there is
// one: no enter in between means the pointer went into another program's window. A focus set on
// one of ours meanwhile (a dialog the user opened) stays.
class cPointerFocusFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_LEAVE_NOTIFY: {
        const auto* leave = static_cast<const xcb_leave_notify_event_t*>(message);
        OnLeave(leave->event, leave->mode, leave->detail, leave->time);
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
        if (property->window == mark_window_ && property->atom == mark && leave_time_ != XCB_CURRENT_TIME) {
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
  void OnLeave(xcb_window_t window, uint8_t mode, uint8_t detail, xcb_timestamp_t time) {
    // The crossings of grabs are no move.
    if (mode != XCB_NOTIFY_MODE_NORMAL || mark == 0 || WindowManagerFacts().runs) return;
    // Into a window from the bare desktop, or from ours into a window beside it. A move into a
    // window inside ours, or toward the root (the bare desktop, or a window of ours that holds this
    // one), keeps the focus.
    const bool into_another = window == root ? detail == XCB_NOTIFY_DETAIL_INFERIOR
                                             : detail == XCB_NOTIFY_DETAIL_NONLINEAR ||
                                                   detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
    if (!into_another) return;
    leave_time_ = time;
    if (mark_window_ == 0) mark_window_ = MarkWindow(connection, root);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, mark_window_, mark, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
  }

  void OnInputExtension(const xcb_ge_generic_event_t* event) {
    if (input_extension == 0 || event->extension != input_extension) return;
    const auto* crossing = reinterpret_cast<const xcb_input_enter_event_t*>(event);
    if (event->event_type == XCB_INPUT_LEAVE) {
      OnLeave(crossing->event, crossing->mode, crossing->detail, crossing->time);
    } else if (event->event_type == XCB_INPUT_ENTER) {
      leave_time_ = XCB_CURRENT_TIME;
    }
  }

  void FocusBackToPointer(xcb_timestamp_t time) {
    if (!FocusOnOurs(connection, root)) return;
    // At the time of the leave: a focus the user gave after it wins.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, time);
    xcb_flush(connection);
  }

  // The time of the leave whose mark is awaited; XCB_CURRENT_TIME when none is.
  xcb_timestamp_t leave_time_ = XCB_CURRENT_TIME;
  // The window whose property changes mark the leaves, made at the first; 0 until then.
  xcb_window_t mark_window_ = 0;
};

// The filter, installed on the current event loop.
void FollowPointerOutOfThePlayer(xcb_connection_t* connection, xcb_window_t root) {
  static cPointerFocusFilter* filter = nullptr;
  if (filter != nullptr && x11::Listens(filter)) return;
  if (filter == nullptr) filter = new cPointerFocusFilter;
  filter->connection = connection;
  filter->root = root;
  filter->mark = Atom(connection, "_KESTRIN_POINTER_LEFT");
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
  filter->input_extension = input != nullptr && input->present != 0 ? input->major_opcode : 0;
  // The root's own crossings tell when the pointer leaves the bare desktop; the selection keeps what
  // it holds (Qt asks for them too).
  x11::SelectEvents(connection, root, XCB_EVENT_MASK_LEAVE_WINDOW);
  x11::Listen(filter);
}

// Watches the user's acts (cUserActs), and keeps the server time of the latest input or property
// event for the focus requests that must carry the time of what caused them.
class cKeyboardFilter : public QAbstractNativeEventFilter {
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
      case XCB_PROPERTY_NOTIFY:
        // A window manager's focus change is followed by its note of the active window.
        latest_time = static_cast<const xcb_property_notify_event_t*>(message)->time;
        break;
      default:
        break;
    }
    return false;
  }

  // The server time of the latest input or property event: never before the last focus change
  // that the window manager made and noted, which a later focus request must not precede.
  xcb_timestamp_t latest_time = XCB_CURRENT_TIME;
  cUserActs user_acts;
};

cKeyboardFilter* g_filter = nullptr;

// The filter, installed on the current event loop with the root's property changes selected;
// null when the platform is not X11.
cKeyboardFilter* KeyboardFilter() {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr || QAbstractEventDispatcher::instance() == nullptr) return nullptr;
  if (g_filter == nullptr) g_filter = new cKeyboardFilter;
  if (x11::Listens(g_filter)) return g_filter;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return nullptr;
  // The root's property changes carry the window manager's notes of the active window; the root
  // requests come with its substructure's events, and the key bindings' grabs with its focus events.
  x11::SelectEvents(connection, root,
                    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE);
  g_filter->user_acts.Start(connection, root);
  x11::Listen(g_filter);
  FollowPointerOutOfThePlayer(connection, root);
  return g_filter;
}

bool X11GiveKeyboard(Handle handle, Handle answered) {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) {
    if (handle == nullptr) return false;
    handle->activateWindow();
    return true;
  }
  cKeyboardFilter* filter = KeyboardFilter();
  const xcb_window_t root = x11::RootOf(connection);
  if (filter == nullptr || root == 0) return false;
  // The input focus alone: a window manager answers an activation request with a raise as well.
  const auto window = handle != nullptr ? static_cast<xcb_window_t>(handle->winId()) : XCB_NONE;
  if (answered != nullptr && WindowManagerSupports("_NET_ACTIVE_WINDOW")) {
    return filter->user_acts.HandBack(window, static_cast<xcb_window_t>(answered->winId()));
  }
  return window != XCB_NONE && FocusAt(connection, root, window, filter->latest_time);
}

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

// At their map: puts the input hint back on for the windows mapped without it.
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

cMapFilter* MapFilter(xcb_connection_t* connection) {
  static cMapFilter* filter = nullptr;
  if (filter == nullptr) filter = new cMapFilter;
  filter->connection = connection;
  return x11::Listen(filter) ? filter : nullptr;
}

}  // namespace

bool GiveKeyboard(Handle handle, Handle answered) {
  if (handle == nullptr && answered == nullptr) return false;
  if (g_keyboard != nullptr) return g_keyboard(handle);
  return X11GiveKeyboard(handle, answered);
}

namespace {

// The filter of the user's acts for a request about answered's focus, under a window manager that
// announces the active window; null elsewhere.
cUserActs* UserActsAnnounced(Handle answered) {
  if (answered == nullptr) return nullptr;
  cKeyboardFilter* filter = KeyboardFilter();
  if (filter == nullptr || !WindowManagerSupports("_NET_ACTIVE_WINDOW")) return nullptr;
  return &filter->user_acts;
}

}  // namespace

bool PassOnToOtherProgram(Handle answered) {
  if (answered != nullptr && g_keyboard != nullptr) return g_keyboard(nullptr);
  cUserActs* acts = UserActsAnnounced(answered);
  return acts != nullptr && acts->PassOn(static_cast<xcb_window_t>(answered->winId()));
}

bool GiveKeyboardToProgramLeftHere(Handle answered) {
  if (answered != nullptr && g_program_left != nullptr) return g_program_left();
  cUserActs* acts = UserActsAnnounced(answered);
  return acts != nullptr && acts->GiveToProgramLeftHere(static_cast<xcb_window_t>(answered->winId()));
}

void SetKeyboardSeam(KeyboardFunction function) { g_keyboard = function; }

void SetProgramLeftSeam(ProgramLeftFunction function) { g_program_left = function; }

Sequence MarkRequests() {
  xcb_connection_t* connection = x11::Connection();
  if (connection != nullptr) return xcb_no_operation(connection).sequence;
  // No server: the marks themselves keep the order.
  static Sequence marks = 0;
  return ++marks;
}

void DropWaitingHandBack() {
  if (g_filter != nullptr) g_filter->user_acts.DropWaitingHandBack();
}

bool WatchUserActs(UserActProc acts, FocusInProc focus_in) {
  if (acts == nullptr || focus_in == nullptr) return false;
  cKeyboardFilter* filter = KeyboardFilter();
  if (filter == nullptr) return false;
  filter->user_acts.acts = acts;
  filter->user_acts.focus_in = focus_in;
  return true;
}

bool SeesUserPresses() {
  if (g_presses_seen != nullptr) return *g_presses_seen;
  return g_filter != nullptr && g_filter->user_acts.SeesPresses();
}

void SetUserPressesSeam(const bool* seen) { g_presses_seen = seen; }

void MapWithoutFocus(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr) return;
  cMapFilter* filter = MapFilter(connection);
  if (filter == nullptr) return;
  const auto window = static_cast<xcb_window_t>(handle->winId());
  if (std::find(filter->unfocused.begin(), filter->unfocused.end(), window) == filter->unfocused.end()) {
    filter->unfocused.push_back(window);
  }
  SetInputHint(connection, window, false);
}

}  // namespace plat
