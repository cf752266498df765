// A window brought back from the window manager's minimised state. On X11 this reaches the server
// through Qt's connection; on other platforms (offscreen, Wayland) only the window's state changes.
#pragma once

#include "plat/plat-window.h"

namespace plat {

// How long a window withdrawn to be mapped anew waits for the window manager's note that it let the
// window go (WM_STATE Withdrawn) before it maps all the same.
inline constexpr int kWithdrawAnswerBoundMs = 1000;

// Brings back on screen a window that the window manager minimised (a window away only on another
// desktop comes back by the desktop request alone: BringToCurrentDesktop). One that stands on another
// desktop is asked onto the desktop shown and restored once the window manager notes it there (its
// _NET_WM_DESKTOP, or the desktop shown, changes), or after kWithdrawAnswerBoundMs without that note;
// under a window manager that loses a window restored in that order (its quirks), it is restored
// where it stands and then asked onto the desktop shown; there, a window minimised on the desktop
// shown that the window manager leaves unmapped kWithdrawAnswerBoundMs after the map request is
// withdrawn and mapped anew. It is never withdrawn while it stands elsewhere. One that the window
// manager lost (unmapped and Iconic on the desktop shown, not HIDDEN) is withdrawn and mapped anew,
// with the keyboard or without.
// With the keyboard: Qt maps it again (a window manager that keeps a minimised window mapped
// restores it on the activation that follows). Without: X11, it maps as MapWithoutFocus does and
// with a user time of 0; a window that the window manager keeps mapped while minimised is withdrawn
// and mapped anew, since a map request of a mapped window asks nothing and nothing else restores
// it without an activation. It maps once the window manager let it go (read right after the
// withdraw, then at each change of WM_STATE), or after kWithdrawAnswerBoundMs without an answer,
// with the states it asked for; once mapped it is put back where its frame stood, with those states
// asked for again (AskForStatesAgain, PutFrameAt). A window hidden or destroyed meanwhile stays
// unmapped. Qt hears of neither: for it the window stays shown. Elsewhere the window's state alone.
void Unminimize(Handle handle, bool with_keyboard);

}  // namespace plat
