// The keyboard's modifiers: X11 through Qt's own connection to the server, Qt's answer elsewhere.
#include "plat/plat-modifiers.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <cstdint>
#include <cstdlib>

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include "plat/plat-x11.h"

namespace plat {

namespace {

// The XKB extension, named for libxcb: the one request and the one event used here are laid out
// below, so its protocol library is not needed.
xcb_extension_t g_xkb = {"XKEYBOARD", 0};

// XkbSelectEvents (minor opcode 1) for the core keyboard: which kinds of events to change
// (affect_which), and which of those to select with all their details (select_all).
struct cXkbSelectEvents {
  uint8_t major_opcode;
  uint8_t minor_opcode;
  uint16_t length;
  uint16_t device;
  uint16_t affect_which;
  uint16_t clear;
  uint16_t select_all;
  uint16_t affect_map;
  uint16_t map;
};
constexpr uint8_t kXkbSelectEventsOpcode = 1;
constexpr uint16_t kXkbUseCoreKeyboard = 0x100;
constexpr uint16_t kXkbStateNotifyMask = 1 << 2;
// The StateNotify event: its XKB type in the second byte, the effective modifiers in the tenth.
constexpr uint8_t kXkbStateNotify = 2;
constexpr size_t kStateNotifyModifiers = 9;

bool QtShiftDown() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; }

// Follows the core keyboard's modifiers through XKB's state notifications, in the order of the
// server's events; tells the procedure when Shift went down or up, once the event loop is free (the
// changes that come together give one call, with the state the last of them left).
class cShiftFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    if ((bytes[0] & 0x7f) != first_event || bytes[1] != kXkbStateNotify) return false;
    Note((bytes[kStateNotifyModifiers] & XCB_MOD_MASK_SHIFT) != 0);
    return false;
  }

  void Note(bool now) {
    if (now == down) return;
    down = now;
    if (proc == nullptr || call_pending) return;
    call_pending = true;
    QTimer::singleShot(0, qApp, [this] {
      call_pending = false;
      if (proc == nullptr || down == told) return;
      told = down;
      proc(told);
    });
  }

  uint8_t first_event = 0;
  bool down = false;
  ShiftProc proc = nullptr;
  // The state the procedure was told last.
  bool told = false;
  bool call_pending = false;
};

cShiftFilter* g_filter = nullptr;

// Selects the core keyboard's state notifications on the connection, keeping the other XKB events
// it selects (Qt's), and reads Shift's state once, after the selection: no change falls between.
bool SelectStateNotify(xcb_connection_t* connection, cShiftFilter* filter) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &g_xkb);
  if (xkb == nullptr || !xkb->present) return false;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0) return false;
  cXkbSelectEvents request{};
  request.device = kXkbUseCoreKeyboard;
  request.affect_which = kXkbStateNotifyMask;
  request.select_all = kXkbStateNotifyMask;
  // libxcb writes the opcodes and the length into the request, and uses the two parts before it.
  struct iovec parts[3] = {};
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(request);
  xcb_protocol_request_t protocol = {1, &g_xkb, kXkbSelectEventsOpcode, 1};
  xcb_send_request(connection, 0, parts + 2, &protocol);
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
  filter->first_event = xkb->first_event;
  filter->down = pointer != nullptr && (pointer->mask & XCB_MOD_MASK_SHIFT) != 0;
  filter->told = filter->down;
  free(pointer);
  return true;
}

}  // namespace

bool ShiftDown() {
  if (g_filter != nullptr && x11::Listens(g_filter)) return g_filter->down;
  return QtShiftDown();
}

bool WatchShift(ShiftProc proc) {
  if (proc == nullptr) return false;
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) return false;
  if (g_filter == nullptr) g_filter = new cShiftFilter;
  if (!x11::Listens(g_filter)) {
    if (!SelectStateNotify(connection, g_filter) || !x11::Listen(g_filter)) return false;
  }
  g_filter->proc = proc;
  return true;
}

}  // namespace plat
