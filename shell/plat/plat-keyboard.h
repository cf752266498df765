// The keyboard behind the platform layer: the user's acts that the desktop reports, which tell a
// window the user picked from the window manager's answer to the player's own requests, and the
// keyboard given back to one of our windows. On X11 these reach the server through Qt's
// connection; on other platforms (offscreen, Wayland) they answer the "nothing known" case.
#pragma once

#include <cstdint>

#include "plat/plat-window.h"

namespace plat {

// Gives the window the keyboard back, without raising it, in answer to the window manager's
// activation of another of our windows (answered). X11: the input focus alone (a window manager may
// answer an activation request with a raise), only while the window is mapped and the focus is
// still on one of our windows, at the time of the window manager's change of the active window
// that announced the activation answered, made after the server gave answered the focus (so that
// any later change of focus wins); when that announcement has not come yet, the focus is given
// when it comes, unless one of our windows takes the focus or is activated first. Nothing when the
// focus left answered since. Without a window manager that announces the active window, at the
// time of the latest event seen. Elsewhere an activation. True when the window holds the focus
// after the request, or will be given it. A null handle stands for the other program's window that
// the window manager announced active last (the user typed there): it gets the keyboard back in the
// same way, X11 under a window manager that announces the active window only.
bool GiveKeyboard(Handle handle, Handle answered);
// The pass-on: the user switches from answered (the pastille, which the window manager's switch key
// reached from a dialog of ours) to another program on the desktop shown: the other program's window
// that the window manager announced active last when it is still shown there, else the top-most
// other program's window shown there that a window manager's switch lists (_NET_CLIENT_LIST_STACKING:
// no dock, no desktop window, none that skips the task bar). X11, under a window manager that
// announces the active window: a request for that window's activation as a pager makes it for the
// user (the window manager raises it, and none refuses it as it may refuse a focus given by another
// program), at a fresh server time (a mark of the player's own, which comes back in the order of the
// events), while answered still holds the focus. True when it is sent, or will be; false when no
// such window is shown, and elsewhere.
bool PassOnToOtherProgram(Handle answered);
// The keyboard back to the other program's window that held it on the desktop shown as the user
// left that desktop last (the focus only, at the time GiveKeyboard would give it), in answer to the
// window manager's focus of answered after the desktop shown changed. A window manager may focus ours
// before it maps the other windows of that desktop: a window that stands on the desktop shown but is
// not shown yet gets the keyboard back once it shows, unless the user acts or the focus moves first.
// False when the keyboard was in one of our windows or in none as the user left it, when that window
// no longer stands on the desktop shown, and elsewhere.
bool GiveKeyboardToProgramLeftHere(Handle answered);
using KeyboardFunction = bool (*)(Handle handle);
// A seam for tests (it answers whether the window took the keyboard; PassOnToOtherProgram calls it
// with a null handle): null restores the real call.
void SetKeyboardSeam(KeyboardFunction function);
using ProgramLeftFunction = bool (*)();
// A seam for tests: what GiveKeyboardToProgramLeftHere answers; null restores the real call.
void SetProgramLeftSeam(ProgramLeftFunction function);
// One of our windows was activated: a hand-back still waiting for its announcement answers an
// activation of before, and is dropped.
void DropWaitingHandBack();

// The order in which the server carried out the requests of the player's connection and made the
// events it sends: a request's sequence number. An event carries the number of the last request
// that the server had carried out when the event happened.
using Sequence = uint32_t;
// X11: queues a request that does nothing and gives its number; the requests sent after it come
// later. It goes out with the connection's next flush, which may come well after the requests before
// it reached the server. Elsewhere a number one higher at each call.
Sequence MarkRequests();
// Whether an event that carries happened came before the requests sent after the mark marked.
inline bool HappenedBefore(Sequence happened, Sequence marked) {
  // The numbers wrap around: the nearer way round between the two decides.
  return static_cast<int32_t>(marked - happened) >= 0;
}
// Whether the server had carried out every request sent before the mark when the event that carries
// happened happened, whether the mark itself had reached it or not: the request sent right before a
// mark has the number before the mark's.
inline bool CarriedOutBefore(Sequence marked, Sequence happened) {
  return static_cast<int32_t>(happened - (marked - 1)) >= 0;
}

// The user's acts: the player's own input, and what the desktop reports.
enum class eUserAct {
  kInput,      // a press in one of our windows (the shell sees it itself)
  kPress,      // a button pressed anywhere on the screen (not a wheel turn)
  kPick,       // a task bar, a pager or a tool asked for one of our windows to be activated
  kGrab,       // a keyboard grab that moved the focus, or a key binding's (a window manager's Alt+Tab)
  kKeyBinding, // a key binding's grab on the root while another program holds the focus (Alt+Tab from there)
  kKey,        // a key pressed while none of our windows holds the focus (typed in another program, a key binding)
  kFocusAway,  // the window manager made another program's window the active one
  kDesktop,    // the desktop shown changed
};
// X11: calls acts for each act that the desktop reports (all but kInput; with the picked window for
// kPick, null otherwise; with the sequence number that its event carries), and focus_in each time
// the server gives one of our windows the focus (grab_ended: back to the window that held it as a
// keyboard grab ends), in the order of the events and before the activation that follows reaches
// the window. Presses are seen through XInput 2 (raw presses of the master devices: buttons 1 to 3
// and the side buttons). A keyboard grab is an act when the focus moves while it lasts or as it
// ends, or when its window holds ours (a key binding on the root: some window managers end their
// Alt+Tab grab before they move the focus); any other grab that gives the focus back where it was
// (a popup's, a screen locker's) is none. A grab on the root while no window of ours holds the
// focus is a key binding pressed in another program (kKeyBinding). False, and nothing installed,
// elsewhere.
using UserActProc = void (*)(eUserAct act, Handle picked, Sequence happened);
using FocusInProc = void (*)(Handle window, bool grab_ended);
bool WatchUserActs(UserActProc acts, FocusInProc focus_in);
// Whether the user's presses anywhere on the screen reach the player (X11 with XInput 2).
bool SeesUserPresses();
// A seam for tests: the answer SeesUserPresses gives; null restores the real one.
void SetUserPressesSeam(const bool* seen);

// X11, on a window about to be mapped: it maps with its input hint off (WM_HINTS), so that a window
// manager that focuses every new window whatever its user time (fluxbox) cannot give it the
// keyboard; the hint is back on once the window is mapped, for the clicks on it. Nothing elsewhere.
void MapWithoutFocus(Handle handle);

}  // namespace plat
