// The desktop's stack behind the platform layer: the stacking seam of plat::Raise, the top-level
// window at a point of the desktop, our windows in the server's stacking order and the changes of
// that order. On X11 these reach the server through Qt's connection; on other platforms
// (offscreen, Wayland) they answer the "nothing known" case.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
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

// X11: calls the procedure, from the event loop, after a child of the root was mapped, circulated
// or stacked anew (a window manager's frame, or a window without one); changes that come together
// give one call, a child only moved or resized gives none. The procedure answers whether it asked
// for a restack itself: until the window manager has carried that out, the order is not yet the
// one to compare the next changes with, so the next change calls in any case. False, and nothing
// installed, elsewhere.
using StackingProc = bool (*)();
bool WatchStacking(StackingProc proc);

// How many changes among the root's children the server has reported since WatchStacking began to
// watch them: a child mapped, unmapped, stacked anew, moved or resized, reparented or destroyed.
// The count grows with each; a reader that remembers it knows whether the desktop's stack or a
// window's place may differ from what it read last. None where nothing watches (not X11, or before
// WatchStacking): anything may have changed.
std::optional<uint64_t> DesktopChanges();
using DesktopChangesFunction = std::optional<uint64_t> (*)();
// A seam for tests: null restores the count of the server's reports.
void SetDesktopChangesSeam(DesktopChangesFunction function);

// Whether the user sees the window now. X11: it is viewable (mapped, and its ancestors too), the
// window manager has not iconified it (WM_STATE Iconic: some keep a minimised window mapped), and,
// where the window manager keeps desktops, it stands on the desktop shown or on every desktop (some
// keep a window of another desktop mapped, with WM_STATE Normal). Qt keeps a window visible that
// the window manager minimised or took to another desktop. Elsewhere: the window is visible and
// not minimised.
bool ShownByServer(Handle handle);
using ShownFunction = bool (*)(Handle handle);
// A seam for tests: null restores the server's answer.
void SetShownSeam(ShownFunction function);

// For each window, whether the user sees it now (ShownByServer) and its outer rectangle where the
// server shows it (FrameOnScreen; FrameRect for a window Qt hides), read for all the windows
// together: one round trip on X11.
struct cServerView {
  bool shown = false;
  QRect frame;
};
std::vector<cServerView> ViewsByServer(const std::vector<Handle>& handles);

// For each window, whether the window manager keeps it minimised, wherever it stands: WM_STATE
// Iconic, mapped or not, on the desktop shown, or Iconic on another desktop with _NET_WM_STATE_HIDDEN
// (it would not show if its desktop were shown). A window of another desktop without HIDDEN is only
// away there, whatever its WM_STATE (muffin marks it Iconic and keeps it mapped): the desktop request
// alone brings it back. All read together: one round trip on X11. Elsewhere: each window's
// minimised state.
std::vector<bool> MinimisedByServer(const std::vector<Handle>& handles);

}  // namespace plat
