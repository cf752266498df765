// The passive grab of the wheel buttons on the root window that lets a wheel capture keep the
// turns over other programs' windows. X11 only; elsewhere nothing is installed.
#pragma once

#include <cstdint>

namespace plat {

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

}  // namespace plat
