// Where the library's small dialogs appear: near the cursor, clamped into the work area of the
// cursor's screen, or back at a place a hide saved while that place still lies on a screen. A
// placement reads the window's frame as it stands (a window manager frames a window only once it
// is shown) and moves the window only: its size stays.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

#include "plat/plat-window.h"

namespace wnd {
class cDialogWnd;
}

namespace KP {

// The top-left corner for a window of the size whose point (width / 2, rise) lies on the cursor:
// each coordinate raised to the work area's near edge when smaller, otherwise lowered so that the
// window ends at the far edge when it would pass it. The work area is that of the screen whose
// monitor holds the cursor, or of the nearest screen; with no screen the corner is not clamped.
QPoint PlaceNearCursor(const QPoint& cursor, int32_t width, int32_t height, int32_t rise);

// True when the saved corner, or the point one window width to its right, lies in the work area
// of some screen.
bool SavedPlaceOnScreen(int32_t x, int32_t y, int32_t width);

// Moves the dialog so that the middle of its caption lies on the cursor, clamped as above; nothing
// for a dialog without a window.
void PlaceCaptionOnCursor(wnd::cDialogWnd* window);

// Moves the dialog back to the corner a hide saved (INT_MAX in both when none) while that corner
// still lies on a screen; false, and the dialog left where it is, otherwise.
bool PutBackAtSavedPlace(wnd::cDialogWnd* window, int32_t x, int32_t y);

// The dialog's top-left frame corner into *x and *y, for the next show; nothing without a window.
void KeepCorner(const wnd::cDialogWnd* window, int32_t* x, int32_t* y);

// The frame's share of a window's width and height.
QSize FrameExtra(plat::Handle handle);

}  // namespace KP
