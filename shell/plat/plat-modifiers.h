// The keyboard's modifiers behind the platform layer: whether Shift is down, as the server's own
// reports of the keyboard's state tell, without asking the server each time. On X11 through Qt's
// connection; on other platforms (offscreen, Wayland) Qt's answer.
#pragma once

namespace plat {

// Whether Shift is down. X11, once watched (WatchShift): as the server's latest report of the
// keyboard's state left it, no round trip. Elsewhere, or before the watch: Qt's query.
bool ShiftDown();

// X11: calls the procedure from the event loop each time Shift goes down or up, wherever the
// keyboard's focus is (the XKB extension's state notifications, which the server sends every
// client that selects them, whatever window holds the focus). False, and nothing installed,
// elsewhere.
using ShiftProc = void (*)(bool down);
bool WatchShift(ShiftProc proc);

}  // namespace plat
