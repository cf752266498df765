// A dialog's fixed size: its hints, and the size asked back from a window manager that gives
// another.
#include "plat/plat-dialogsize.h"

#include <QAbstractNativeEventFilter>
#include <algorithm>
#include <vector>

#include "plat/plat-wm.h"
#include "plat/plat-x11.h"

namespace plat {

namespace {

using x11::Atom;
using x11::PropertyList;

// The mark of a window whose client size its layout alone sets (KeepClientSize).
constexpr char kKeepsClientSize[] = "kpKeepsClientSize";

// The take-back's state on the window: the size the server reported last, and how many requests for
// its own size the window sent since the server last showed it at that size.
constexpr char kSizeReported[] = "kpSizeReported";
constexpr char kSizeRequests[] = "kpSizeRequests";
// A window manager that answers each request with a size of its own (a tiling layout that shifts by
// a gap) would be asked without end: after this many requests that did not bring the size back the
// window keeps the size it was given, until its own size shows again or a layout gives it a new one.
// One that carries out a change in steps (fluxbox leaves the maximised states one by one, and may
// put the window back at a size another client asked for meanwhile) shows a few sizes before the
// window's own.
constexpr int kRequestsBeforeGivingIn = 6;

// The Motif hints (_MOTIF_WM_HINTS: flags, functions, decorations, input mode, status): the flags
// that say the functions and the decorations are given, the functions' bits, with those a window
// may leave out (eWindowFunction), and the decorations that offer those (a resize handle, the
// minimise and maximise buttons). With the bit "all" set, the functions or decorations listed are
// those left out.
constexpr uint32_t kMotifFunctionsGiven = 1 << 0;
constexpr uint32_t kMotifDecorationsGiven = 1 << 1;
constexpr uint32_t kMotifAll = 1 << 0;
constexpr uint32_t kMotifMove = 1 << 2;
constexpr uint32_t kMotifClose = 1 << 5;
constexpr uint32_t kMotifFunctions =
    kResizeFunction | kMotifMove | kMinimiseFunction | kMaximiseFunction | kMotifClose;
constexpr uint32_t kMotifResizeHandle = 1 << 2;
constexpr uint32_t kMotifMinimiseButton = 1 << 5;
constexpr uint32_t kMotifMaximiseButton = 1 << 6;
constexpr size_t kMotifHintsLength = 5;

// Leaves the bits out of a list of the Motif hints whose bit "all" inverts it.
void LeaveOutOf(uint32_t* listed, uint32_t left_out) {
  if ((*listed & kMotifAll) != 0) {
    *listed |= left_out;
  } else {
    *listed &= ~left_out;
  }
}

bool KeepsItsSize(Handle handle) {
  return handle->property(kKeepsClientSize).toBool() && handle->minimumSize() == handle->maximumSize();
}

void ForgetTakeBack(Handle handle) {
  handle->setProperty(kSizeReported, QSize());
  handle->setProperty(kSizeRequests, 0);
}

// Asks for the window's size as its own configure request (a window manager redirects it).
void AskForSize(Handle handle, const QSize& size) {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) return;
  const uint32_t values[] = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
  xcb_configure_window(connection, static_cast<xcb_window_t>(handle->internalWinId()),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(connection);
}

// A window manager may size a window that keeps its client size against its hints (fluxbox
// maximises it at a client's request, icewm takes another client's resize request): the window
// asks to leave a maximised or full-screen state, out of which the window manager puts it back as
// it stood, and otherwise for its size. Each size the server reports that is neither the window's
// own nor the one reported last gets a request, decided on the states the window holds then.
void TakeSizeBack(Handle handle, const QSize& reported) {
  if (!KeepsItsSize(handle)) return;
  if (reported == handle->minimumSize()) {
    ForgetTakeBack(handle);
    return;
  }
  // The same size again (a window manager's synthetic copy of a report) is no change.
  if (handle->property(kSizeReported).toSize() == reported) return;
  handle->setProperty(kSizeReported, reported);
  const int requests = handle->property(kSizeRequests).toInt();
  if (requests >= kRequestsBeforeGivingIn) return;
  handle->setProperty(kSizeRequests, requests + 1);
  if (!AskOutOfSizeStates(handle)) AskForSize(handle, handle->minimumSize());
}

// The server's reports of the sizes of the player's windows, read before Qt hands them on: Qt's own
// resize event tells nothing when the server shows the size that Qt last asked for.
class cSizeReports : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_configure_notify_event_t*>(message);
    // The window's own report, not its parent's copy of it.
    if (notify->event != notify->window) return false;
    if (QWidget* handle = QWidget::find(notify->window)) TakeSizeBack(handle, QSize(notify->width, notify->height));
    return false;
  }
};

void ListenToSizeReports() {
  static cSizeReports reports;
  if (x11::Connection() != nullptr) x11::Listen(&reports);
}

}  // namespace

void KeepClientSize(Handle handle, bool keep) {
  if (handle == nullptr) return;
  handle->setProperty(kKeepsClientSize, keep);
  if (keep) {
    ListenToSizeReports();
    return;
  }
  handle->setMinimumSize(0, 0);
  handle->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void SizeClient(Handle handle, const QSize& size) {
  if (handle == nullptr) return;
  if (!handle->property(kKeepsClientSize).toBool()) {
    handle->resize(size);
    return;
  }
  // The hints first: the functions, then the least and largest size in one write of the size
  // hints, then the resize (setFixedSize resizes nothing when the least and largest size stand
  // there already).
  LeaveOutFunctions(handle, kResizeFunction | kMaximiseFunction | kMinimiseFunction);
  ForgetTakeBack(handle);
  const cQuietPlatformNotices quiet;
  handle->setFixedSize(size);
  handle->resize(size);
}

void LeaveOutFunctions(Handle handle, uint32_t left_out) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr) return;
  const auto window = static_cast<xcb_window_t>(handle->winId());
  const xcb_atom_t hints_property = Atom(connection, "_MOTIF_WM_HINTS");
  if (hints_property == 0) return;
  // Qt's hints stay as they are (a frameless window asks for no decorations), but what offers the
  // functions left out.
  const std::vector<uint32_t> written = PropertyList(connection, window, hints_property, hints_property);
  std::vector<uint32_t> hints = written;
  hints.resize(kMotifHintsLength, 0);
  uint32_t& flags = hints[0];
  uint32_t& functions = hints[1];
  if ((flags & kMotifFunctionsGiven) == 0) {
    functions = kMotifFunctions & ~left_out;
  } else {
    LeaveOutOf(&functions, left_out);
  }
  flags |= kMotifFunctionsGiven;
  // Some window managers offer what a decoration offers, whatever the functions say (icewm a
  // resize with the resize handle).
  if ((flags & kMotifDecorationsGiven) != 0) {
    const uint32_t buttons = ((left_out & kResizeFunction) != 0 ? kMotifResizeHandle : 0) |
                             ((left_out & kMinimiseFunction) != 0 ? kMotifMinimiseButton : 0) |
                             ((left_out & kMaximiseFunction) != 0 ? kMotifMaximiseButton : 0);
    LeaveOutOf(&hints[2], buttons);
  }
  if (hints == written) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hints_property, hints_property, 32,
                      static_cast<uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
}

bool AskOutOfSizeStates(Handle handle) {
  xcb_connection_t* connection = x11::Connection();
  if (handle == nullptr || connection == nullptr || !handle->testAttribute(Qt::WA_WState_Created)) return false;
  const xcb_window_t root = x11::RootOf(connection);
  if (root == 0 || !WindowManagerFacts().runs) return false;
  const auto window = static_cast<xcb_window_t>(handle->internalWinId());
  const xcb_atom_t state_property = Atom(connection, "_NET_WM_STATE");
  const std::vector<uint32_t> states = PropertyList(connection, window, state_property, XCB_ATOM_ATOM);
  std::vector<xcb_atom_t> held;
  for (const char* name : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"}) {
    const xcb_atom_t state = Atom(connection, name);
    if (std::find(states.begin(), states.end(), state) != states.end()) held.push_back(state);
  }
  constexpr uint32_t kRemove = 0;
  // Two states a message.
  for (size_t i = 0; i < held.size(); i += 2) {
    const xcb_atom_t second = i + 1 < held.size() ? held[i + 1] : XCB_NONE;
    x11::SendToWindowManager(connection, root, window, state_property, {kRemove, held[i], second, x11::kApplicationSource});
  }
  return !held.empty();
}

}  // namespace plat
