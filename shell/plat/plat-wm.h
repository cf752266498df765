// The window manager on the X server, as the layers and the keyboard need to know it: whether one
// runs, its name, the hints it supports, and the few ways in which window managers differ that the
// player works around, each kept in one table with its reason. The facts are read once, and again
// when the window manager changes; requests that only a window manager answers go through here.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <cstdint>
#include <vector>

#include "plat/plat-window.h"

namespace plat {

// How a window manager departs from what the layers ask of the desktop.
struct cWindowManagerQuirks {
  // It follows a program's raise, and a pager's restack above, only for the window that has the
  // focus: the layers keep their order by putting the windows that must lie lower below the
  // higher ones instead.
  bool raises_only_focused = false;
  // It leaves a transient's owner where it stands, whatever the user does with the transient: the
  // dialogs are transient for the pastille (TieToOwner). The others take the owner along, or may:
  // to the desktop the user sends the transient to, or into its minimise. Their dialogs name no
  // owner, so that none takes the pastille away from the user.
  bool keeps_owner_in_place = false;
  // It activates a window it raises at a program's request: while the user types in another
  // program, the layers put the windows that must lie lower below the pastille instead of raising it.
  bool activates_raised = false;
  // It loses a minimised window of another desktop that is restored once it moved the window to the
  // desktop shown: at its next workspace switch it leaves the window unmapped and Iconic in a mapped
  // frame, for good. Restored where it stands first, then asked onto the desktop shown, the window
  // stays, though the window manager may leave its later map requests unanswered: one left unmapped
  // past the bound is withdrawn and mapped anew (Unminimize).
  bool loses_window_restored_after_move = false;
};

struct cWindowManagerFacts {
  // A window manager owns the screen's WM_S<n>, or (as one that takes no selection) its check
  // window names itself as the root names it.
  bool runs = false;
  uint32_t check_window = 0;        // its live check window (_NET_SUPPORTING_WM_CHECK); 0 none
  QByteArray name;                  // the name on its check window (_NET_WM_NAME)
  std::vector<uint32_t> supported;  // the atoms its _NET_SUPPORTED lists
  cWindowManagerQuirks quirks;      // by its name
};

// X11: the facts about the window manager of the screen that Qt's connection uses, read at the
// first call and again after that root's _NET_SUPPORTING_WM_CHECK or _NET_SUPPORTED changed or its
// check window went; then the dialogs are tied anew (TieDialogsAnew). Elsewhere: none runs.
const cWindowManagerFacts& WindowManagerFacts();
// A seam for tests: the facts to answer in place of the server's; null restores them.
void SetWindowManagerFactsSeam(const cWindowManagerFacts* facts);

// The quirks of a window manager by the name on its check window; none for a name not known.
cWindowManagerQuirks QuirksOf(const QByteArray& name);

// Whether a window manager runs and lists the hint (an atom's name) in its _NET_SUPPORTED.
bool WindowManagerSupports(const char* hint);

// True on an X server where no window manager runs; false under a window manager and on other
// platforms.
bool BareServer();

// X11 with a window manager that takes restack requests (_NET_RESTACK_WINDOW): asks it for the
// window on top, as a pager does; true when asked. False elsewhere: the caller raises the window.
bool RaiseThroughWindowManager(Handle handle);

// Whether the window manager follows a program's raise only for the window that has the focus
// (its quirks); false where none runs and on other platforms.
bool WindowManagerRaisesOnlyFocused();
// Whether the window manager activates a window it raises at a program's request (its quirks);
// false where none runs and on other platforms.
bool WindowManagerActivatesRaised();

// Whether the window manager leaves a transient's owner in place (its quirks); true where none runs
// and on other platforms, false under one not known.
bool WindowManagerKeepsOwnerInPlace();

// X11: asks for the window right below the sibling; true when asked. A window manager that takes
// restack requests is asked as a pager asks; one that takes none gets the configure request that
// a client sends for a window it may have reparented; without one the server restacks it. False
// elsewhere.
bool StackBelow(Handle handle, Handle sibling);
using StackBelowFunction = bool (*)(Handle handle, Handle sibling);
// A seam for tests: when set, StackBelow calls it instead; null restores the request.
void SetStackBelowSeam(StackBelowFunction function);

// X11, on a window not yet mapped: asks the window manager to leave it off the task bar and the
// pager (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). Nothing elsewhere.
void KeepOffTaskBar(Handle handle);

// X11: asks the window manager again for the states the window asked for when it first mapped:
// above the others where it stays on top, off the task bar and the pager where KeepOffTaskBar kept
// it. A window manager forgets them when a window is withdrawn. On an unmapped window they go on its
// property, for the next map; a mapped window's states change by requests alone (some window
// managers take SKIP_PAGER only at the map: muffin). Nothing elsewhere.
void AskForStatesAgain(Handle handle);

// X11: moves the window so that its frame, where the server shows it (FrameOnScreen), has its
// top-left corner at the point; through the window manager where it takes such a request
// (_NET_MOVERESIZE_WINDOW). Nothing when it stands there, or elsewhere.
void PutFrameAt(Handle handle, const QPoint& corner);
// X11: moves the window so that its client area, where the server shows it, has its top-left
// corner at the point on the root, as PutFrameAt asks. Nothing when it stands there, or elsewhere.
void PutClientAt(Handle handle, const QPoint& place);

// X11: asks the window manager to move the window to the desktop shown now, when it stands on
// another (_NET_WM_DESKTOP; a window manager unmaps such a window, and a program's show or
// activation leaves it there under some). Nothing for a window on every desktop, without desktops,
// or elsewhere.
void BringToCurrentDesktop(Handle handle);

}  // namespace plat
