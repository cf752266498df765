// The desktop's settings as the shell's style needs them: the arrow cursor's metrics, the changes
// of the desktop's settings and the screen saver's state. On X11 these reach the server through
// Qt's connection; on other platforms (offscreen, Wayland) they answer the "nothing known" case.
#pragma once

#include <cstdint>

namespace plat {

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

}  // namespace plat
