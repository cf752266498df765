// A dialog's fixed size: the size each layout gives is the only one the window manager is offered
// (its least and largest size, and no function that sizes it), and a window that a window manager
// sizes all the same asks for that size back.
#pragma once

#include <QSize>
#include <cstdint>

#include "plat/plat-window.h"

namespace plat {

// Marks the window as one whose client size its layout alone sets (a dialog laid out for its
// contents), or takes the mark off. X11: a window so marked that the server shows at another size
// asks for its own back, six times at most until the server shows it at its own size again (a
// window manager may answer each request with another size of its own).
void KeepClientSize(Handle handle, bool keep);
// Gives the window's client area the size. A window that KeepClientSize marked takes the size as
// its least and largest size too, set before the resize (each new layout still resizes it), and
// leaves out resize, maximise and minimise (LeaveOutFunctions): window managers offer no other
// size (nor full screen, where they read the size hints for it), and a window manager that gives
// it another all the same sees it ask for its size back.
void SizeClient(Handle handle, const QSize& size);
// The functions that a window manager offers on a window unless the window leaves them out
// (LeaveOutFunctions); the values are those of the Motif hints.
enum eWindowFunction : uint32_t {
  kResizeFunction = 1 << 1,
  kMinimiseFunction = 1 << 3,
  kMaximiseFunction = 1 << 4,
};
// X11: tells the window manager that the window has none of the functions (eWindowFunction bits):
// the functions of its Motif hints (_MOTIF_WM_HINTS) leave them out, and so do its decorations
// (the resize handle, the minimise and maximise buttons); the rest of the hints stays as Qt wrote
// it (a frameless window's decorations among them), and nothing is written when the hints leave
// them out already. Window managers turn the hints into the actions they offer
// (_NET_WM_ALLOWED_ACTIONS). Qt writes the hints again only when the window's flags change.
// Nothing elsewhere.
void LeaveOutFunctions(Handle handle, uint32_t functions);

// X11 under a window manager: asks it to take the window out of the maximised and full-screen
// states that the window holds (_NET_WM_STATE), as the window's own request; true when it held one.
// False elsewhere.
bool AskOutOfSizeStates(Handle handle);

}  // namespace plat
