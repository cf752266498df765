// What the window manager and the X server decide, behind the platform layer: the stacking seam
// of plat::Raise, the top-level window at a point of the desktop, the keyboard's hand-backs and the
// user's acts, a passive grab of the wheel buttons while a wheel capture runs, the arrow cursor's
// metrics and the screen saver's state.
// On X11 these reach the server through Qt's connection; on other platforms (offscreen, Wayland)
// they answer the "nothing known" case.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

#include "plat/plat-window.h"

namespace plat {

// A seam for tests: when set, plat::Raise calls it instead of raising the window.
using RaiseFunction = void (*)(Handle handle);
void SetRaiseSeam(RaiseFunction function);

// The window that shows at a point of the desktop.
enum class eTopLevel {
  kNone,   // nothing known (or the bare desktop)
  kOurs,   // one of our top-level windows: window names it
  kOther,  // another program's window
};
struct cTopLevel {
  eTopLevel kind = eTopLevel::kNone;
  Handle window = nullptr;
  bool stays_on_top = false;  // another program's window asked to stay above the others
};
// X11: the top-most mapped child of the root (a window manager's frame, or a window of its own
// without one) whose geometry holds the point; another program's stays on top when its client
// carries _NET_WM_STATE_ABOVE or _NET_WM_STATE_FULLSCREEN. Elsewhere: nothing known.
cTopLevel TopLevelAt(const QPoint& point);
using TopLevelFunction = cTopLevel (*)(const QPoint& point);
// A seam for tests: null restores the real query.
void SetTopLevelSeam(TopLevelFunction function);

// Our visible top-level windows in the stacking order of the server, bottom first. X11: the
// root's children; a window managed in a frame stands where its frame stands. False when nothing
// is known (not X11).
bool StackedWindows(std::vector<Handle>* order);
using StackFunction = bool (*)(std::vector<Handle>* order);
// A seam for tests: null restores the real query.
void SetStackSeam(StackFunction function);

// X11: calls the procedure, from the event loop, after a child of the root was mapped or stacked
// anew (a window manager's frame, or a window without one); changes that come together give one
// call. False, and nothing installed, elsewhere.
using StackingProc = void (*)();
bool WatchStacking(StackingProc proc);

// Gives the window the keyboard back, without raising it, in answer to the window manager's
// activation of another of our windows (answered). X11: the input focus alone (a window manager may
// answer an activation request with a raise), only while the window is mapped and the focus is
// still on one of our windows, at the time of the window manager's change of the active window
// that announced the activation answered (so that any later change of focus wins); when that
// announcement has not come yet, the focus is given when it comes. Without a window manager that
// announces the active window, at the time of the latest event seen. Elsewhere an activation. True
// when the focus was set or will be.
bool GiveKeyboard(Handle handle, Handle answered);
using KeyboardFunction = void (*)(Handle handle);
// A seam for tests: null restores the real call.
void SetKeyboardSeam(KeyboardFunction function);

// The user's acts: the player's own input, and what the desktop reports.
enum class eUserAct {
  kInput,      // a press or a key in one of our windows (the shell sees it itself)
  kPress,      // a button pressed anywhere on the screen (not a wheel turn)
  kPick,       // a task bar, a pager or a tool asked for one of our windows to be activated
  kGrab,       // the keyboard grabbed away from our focused window (a window manager's Alt+Tab)
  kFocusAway,  // the window manager made another program's window the active one
};
// X11: calls acts for each act that the desktop reports (all but kInput; with the picked window for
// kPick, null otherwise), and focus_in each time the server gives one of our windows the focus
// (grab_ended: back to it as a keyboard grab ends), in the order of the events and before the
// activation that follows reaches the window. Presses are seen through XInput 2 (raw presses of the
// master devices: buttons 1 to 3 and the side buttons). False, and nothing installed, elsewhere.
using UserActProc = void (*)(eUserAct act, Handle picked);
using FocusInProc = void (*)(Handle window, bool grab_ended);
bool WatchUserActs(UserActProc acts, FocusInProc focus_in);
// Whether the user's presses anywhere on the screen reach the player (X11 with XInput 2).
bool SeesUserPresses();
// A seam for tests: the answer SeesUserPresses gives; null restores the real one.
void SetUserPressesSeam(const bool* seen);

// X11, on a window not yet mapped: asks the window manager to leave it off the task bar and the
// pager (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). Nothing elsewhere.
void KeepOffTaskBar(Handle handle);

// The window's outer rectangle (frame included) where the server shows it. X11: Qt keeps the place
// it asked for when a window manager moves a window without telling it (icewm, at the map), so
// the client area's place is asked of the server, and the frame is the one the window manager
// notes on the window (_NET_FRAME_EXTENTS) where it does. Elsewhere plat::FrameRect.
QRect FrameOnScreen(Handle handle);

// X11, on a window about to be mapped: it maps with its input hint off (WM_HINTS), so that a window
// manager that focuses every new window whatever its user time (fluxbox) cannot give it the
// keyboard; the hint is back on once the window is mapped, for the clicks on it. Nothing elsewhere.
void MapWithoutFocus(Handle handle);

// A wheel turn over another program's window, in screen coordinates, 120 a notch.
using WheelGrabProc = void (*)(int32_t screen_x, int32_t screen_y, int32_t delta);
// X11 only: a passive grab of buttons 4 to 7 on the root window. Turns over our own windows, and
// sideways turns, are replayed to the window under the pointer; turns over another program's
// window go to the procedure and that window never sees them. False when the platform is not X11
// or the server refused the grab (another client holds it); nothing is installed then.
bool InstallWheelGrab(WheelGrabProc proc);
// Releases the grab; nothing when none is installed.
void RemoveWheelGrab();
bool IsWheelGrabInstalled();

// The arrow cursor of the theme: its width, the number of rows between the first and the last
// that hold a visible pixel, and its hot spot. X11 (libXcursor, "left_ptr"); false elsewhere.
bool ArrowCursorMetrics(int32_t* width, int32_t* height, int32_t* hot_x, int32_t* hot_y);

// X11: calls the procedure, from the event filter, each time the desktop's settings change: the
// resources on the root window (RESOURCE_MANAGER, which holds Xcursor.theme and Xcursor.size), the
// XSETTINGS manager's settings, or a new manager of a selection (MANAGER on the root). False, and
// nothing installed, elsewhere.
using SettingsProc = void (*)();
bool WatchDesktopSettings(SettingsProc proc);

// Whether a screen saver runs; the desktops the shell runs on give no such state: false.
bool ScreenSaverRunning();

// X11 with a window manager that takes restack requests (_NET_RESTACK_WINDOW): asks it for the
// window on top, as a pager does; true when asked. False elsewhere: the caller raises the window.
bool RaiseThroughWindowManager(Handle handle);

// X11: whether the window manager follows a program's raise only for the window that has the
// focus (fluxbox, which names itself so on its check window): the layers then keep their order by
// putting the windows that must lie lower below the higher ones. False elsewhere.
bool WindowManagerRaisesOnlyFocused();
// X11 with a window manager that takes restack requests: asks it to stack the window right below
// the sibling, as a pager does; true when asked. False elsewhere.
bool StackBelow(Handle handle, Handle sibling);

// True on an X server where no window manager runs (nobody owns WM_S0); false under a window
// manager and on other platforms.
bool BareServer();

}  // namespace plat
