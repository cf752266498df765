// The arrow cursor's metrics and the changes of the desktop's settings, through Qt's own
// connection to the X server; nothing known elsewhere.
#include "plat/plat-settings.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <cstddef>

#include "plat/plat-x11.h"

// Last: Xlib's macros (None, Bool, Status...) would collide with Qt's names.
#include <X11/Xcursor/Xcursor.h>

namespace plat {

bool ArrowCursorMetrics(int32_t* width, int32_t* height, int32_t* hot_x, int32_t* hot_y) {
  QNativeInterface::QX11Application* application = x11::Application();
  if (application == nullptr || application->display() == nullptr) return false;
  Display* display = application->display();
  XcursorImage* image =
      XcursorLibraryLoadImage("left_ptr", XcursorGetTheme(display), XcursorGetDefaultSize(display));
  if (image == nullptr) return false;
  int first = -1;
  int last = -1;
  for (int row = 0; row < static_cast<int>(image->height); ++row) {
    const XcursorPixel* line = image->pixels + static_cast<size_t>(row) * image->width;
    for (int column = 0; column < static_cast<int>(image->width); ++column) {
      if ((line[column] >> 24) != 0) {
        if (first < 0) first = row;
        last = row;
        break;
      }
    }
  }
  *width = static_cast<int32_t>(image->width);
  *height = first < 0 ? 1 : last - first + 1;
  *hot_x = static_cast<int32_t>(image->xhot);
  *hot_y = static_cast<int32_t>(image->yhot);
  XcursorImageDestroy(image);
  return true;
}

namespace {

// Qt selects property and structure changes on the root (for the work area, its settings and the
// tray's MANAGER) and property changes on the XSETTINGS manager's window, whose settings it reads;
// this filter only looks at what comes.
class cSettingsFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (proc == nullptr || type != "xcb_generic_event_t") return false;
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
      if ((property->window == root && property->atom == XCB_ATOM_RESOURCE_MANAGER) ||
          (xsettings != 0 && property->atom == xsettings)) {
        proc();
      }
    } else if (kind == XCB_CLIENT_MESSAGE) {
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      if (client->window != root || client->type != manager) return false;
      // A settings manager that starts late makes its settings' atom then.
      if (xsettings == 0) xsettings = x11::Atom(connection, "_XSETTINGS_SETTINGS");
      proc();
    }
    return false;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t xsettings = 0;
  xcb_atom_t manager = 0;
  SettingsProc proc = nullptr;
};

cSettingsFilter* g_settings = nullptr;

}  // namespace

bool WatchDesktopSettings(SettingsProc proc) {
  xcb_connection_t* connection = x11::Connection();
  if (proc == nullptr || connection == nullptr || QAbstractEventDispatcher::instance() == nullptr) return false;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return false;
  if (g_settings == nullptr) g_settings = new cSettingsFilter;
  g_settings->proc = proc;
  if (x11::Listens(g_settings)) return true;
  g_settings->connection = connection;
  g_settings->root = root;
  g_settings->xsettings = x11::Atom(connection, "_XSETTINGS_SETTINGS");
  g_settings->manager = x11::Atom(connection, "MANAGER");
  return x11::Listen(g_settings);
}

bool ScreenSaverRunning() { return false; }

}  // namespace plat
