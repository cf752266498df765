// A dialog's place across a change of window manager. A window manager that ends may leave a
// window where its frame stood (mutter), and the next one, or none, keeps it there (a dialog has
// static gravity, as every Qt window): the dialog would stand one caption higher at each such end.
// X11 through Qt's own connection; nothing elsewhere.
#pragma once

#include "plat/plat-window.h"

namespace plat {

// How long a dialog that the window manager let go waits for the next one to take it, or for the
// news of the change (the root's check window), before it is put back all the same or left alone.
inline constexpr int kPlaceAnswerBoundMs = 5000;

// Follows where the server shows the dialog's client area on the root, as the window manager
// reports it while it holds the window (the configure notes it sends, in root coordinates) or as
// the server does while none holds it.
void FollowPlace(Handle dialog);

// Called once the window manager changed: each followed dialog that a window manager let go of
// while it stayed mapped, elsewhere than it held it (mutter: where its frame stood), is put back
// where its client area stood while it was held: once the next window manager took it (reparented
// it into its frame), at once where none runs now, or when kPlaceAnswerBoundMs passed. A let-go
// where the window stood (the other window managers, and the server's as a window manager's
// connection closes) asks nothing, and a let-go with no change within the bound moves nothing. A
// change heard before the let-go counts the same. A dialog hidden meanwhile stays where it is.
void PutBackAfterChange();

}  // namespace plat
