// The X server as the desktop files of the platform layer reach it: Qt's own connection, the root
// window of its screen, atoms, window properties and the few requests they share. Included by the
// platform layer's own files only; every function answers the "nothing known" case (null, 0 or
// empty) when the platform is not X11.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

class QAbstractNativeEventFilter;

namespace plat::x11 {

// Qt's X11 application, and its connection to the server; null elsewhere.
QNativeInterface::QX11Application* Application();
xcb_connection_t* Connection();

// The display that Qt's connection reaches, for a connection of one's own; null (the environment's
// DISPLAY) when Qt does not tell.
const char* DisplayName();

// The number of the screen that Qt's connection uses: the one its display's name gives (0 when
// the name gives none).
int ScreenNumber();

// The root window of that screen, on a connection to the same display; 0 when the server names
// none.
xcb_window_t RootOf(xcb_connection_t* connection);
// Every lasting filter of the desktop's events goes on the event loop through these. Listens:
// whether the filter is installed on the current event loop. Listen: installs it there, once per
// loop (a filter of a loop that ended goes on the next); false when no loop runs.
bool Listens(QAbstractNativeEventFilter* filter);
bool Listen(QAbstractNativeEventFilter* filter);

// An atom by its name, interned once per connection; 0 when the server refuses it.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name);

// The values of a property that holds 32-bit items (windows, atoms, cardinals); empty when it is
// missing or of another format.
std::vector<uint32_t> PropertyList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                   xcb_atom_t type);

// The wheel's buttons: turned, never pressed, by the user.
inline constexpr uint8_t kFirstWheelButton = 4;
inline constexpr uint8_t kLastWheelButton = 7;

// The parent of a window; 0 when it cannot be read.
xcb_window_t Parent(xcb_connection_t* connection, xcb_window_t window);

// Where the server shows the window's top-left corner on the root; none when it cannot tell.
std::optional<QPoint> OriginOnRoot(xcb_connection_t* connection, xcb_window_t window);

// The state the window manager notes on the window (WM_STATE: 1 Normal, 3 Iconic, 0 Withdrawn);
// 0 too when it notes none.
inline constexpr uint32_t kIconicState = 3;
uint32_t WmState(xcb_connection_t* connection, xcb_window_t window);

// Whether the server shows the window mapped, with its ancestors (viewable).
bool Viewable(xcb_connection_t* connection, xcb_window_t window);

// Whether the window stands on the desktop shown: true where the window manager keeps no desktops
// (_NET_CURRENT_DESKTOP) or none for this window (_NET_WM_DESKTOP), and for one on every desktop.
// Both are asked together: one round trip.
bool OnDesktopShown(xcb_connection_t* connection, xcb_window_t window);
// The desktop shown, when the window stands on another one (OnDesktopShown); none otherwise. One
// round trip.
std::optional<uint32_t> DesktopShownIfAway(xcb_connection_t* connection, xcb_window_t window);

// What the server shows of a window: whether it is viewable (Viewable), the state the window
// manager notes (WmState), whether it stands on the desktop shown (OnDesktopShown), whether its
// _NET_WM_STATE holds _NET_WM_STATE_HIDDEN, where its top-left corner is on the root (OriginOnRoot)
// and the frame extents the window manager notes (_NET_FRAME_EXTENTS: left, right, top, bottom;
// empty when none).
struct cWindowView {
  bool viewable = false;
  uint32_t wm_state = 0;
  bool on_desktop_shown = true;
  bool hidden = false;
  std::optional<QPoint> origin;
  std::vector<uint32_t> frame_extents;
  // Viewable, not Iconic, on the desktop shown.
  bool Shown() const { return viewable && wm_state != kIconicState && on_desktop_shown; }
  // The window manager keeps the window minimised: Iconic on the desktop shown, or Iconic and
  // HIDDEN on another desktop. A window of another desktop that is not HIDDEN is only away there
  // (muffin marks such a window Iconic and keeps it mapped): it would show if its desktop were.
  bool Minimised() const { return wm_state == kIconicState && (on_desktop_shown || hidden); }
};
// The views of the windows, in their order, all asked together: one round trip.
std::vector<cWindowView> ViewsOf(xcb_connection_t* connection, const std::vector<xcb_window_t>& windows);

// The outer rectangle of our window where the view shows it: its client area at the view's origin
// with the frame extents the view holds, else with the margins of Qt's frame (qt_frame); qt_frame
// itself when the view has no origin.
QRect FrameInView(QWidget* window, const QRect& qt_frame, const cWindowView& view);

// The lines of ancestors of several windows, nearest first, walked a generation at a time: the
// parents of one generation are all asked together (one round trip a generation), and a generation
// asked waits for its replies while other requests go out. A line ends after count parents, at the
// root, at a parent that cannot be read (0), and at a window among the ends (the root's children,
// whose parent is the root) once they are known.
class cAncestry {
 public:
  cAncestry(xcb_connection_t* connection, xcb_window_t root, std::vector<xcb_window_t> windows, int count);
  ~cAncestry();
  cAncestry(const cAncestry&) = delete;
  cAncestry& operator=(const cAncestry&) = delete;
  void EndAt(std::vector<uint32_t> ends) { ends_ = std::move(ends); }
  // Asks the parents of the next generation; false, and nothing asked, when every line has ended.
  bool AskNext();
  // The lines, walked to their ends: the generation asked is read first.
  const std::vector<std::vector<xcb_window_t>>& Lines();

 private:
  bool Ended(size_t line) const;
  void ReadAsked();

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::vector<xcb_window_t> windows_;
  int count_;
  std::vector<uint32_t> ends_;
  std::vector<std::vector<xcb_window_t>> lines_;
  std::vector<std::pair<size_t, xcb_query_tree_cookie_t>> asked_;
};

// Our top-level widgets that Qt shows, with the lines of ancestors of their native windows (eight
// parents at most): the first generation is asked as this is made.
class cOurShownWindows {
 public:
  cOurShownWindows(xcb_connection_t* connection, xcb_window_t root);
  void EndAt(std::vector<uint32_t> ends) { ancestry_.EndAt(std::move(ends)); }
  const std::vector<QWidget*>& Widgets() const { return widgets_; }
  const std::vector<std::vector<xcb_window_t>>& Lines() { return ancestry_.Lines(); }
  // The first of them whose line holds the window; null when none.
  QWidget* Within(xcb_window_t window);

 private:
  std::vector<QWidget*> widgets_;
  cAncestry ancestry_;
};

// Our top-level widget whose native window is the window; null when it is none of ours.
QWidget* OurTopLevel(xcb_window_t window);

// Our top-level widget whose native window is the window or lies inside it (a window manager's
// frame); null when the window is none of ours.
QWidget* OurWindowWithin(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

// The source that a client message to the window manager names (_NET_ACTIVE_WINDOW, _NET_WM_STATE,
// _NET_WM_DESKTOP, _NET_RESTACK_WINDOW...): a program's own request, or one that a pager or a task
// bar sends for the user, which window managers follow where they may hold back a program's own.
// Old tools give 0.
inline constexpr uint32_t kApplicationSource = 1;
inline constexpr uint32_t kPagerSource = 2;

// Sends a client message about the window to the window manager, as the desktop's own tools do.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         const uint32_t (&data)[5]);

// Notes the user time on the window, or on the window that Qt keeps for it (_NET_WM_USER_TIME_WINDOW)
// where it keeps one; 0 asks the window manager not to focus the window at its map.
void SetUserTime(xcb_connection_t* connection, xcb_window_t window, uint32_t time);

// Adds the events to those this connection selects on the window, keeping the ones Qt asked for.
void SelectEvents(xcb_connection_t* connection, xcb_window_t window, uint32_t mask);

}  // namespace plat::x11
