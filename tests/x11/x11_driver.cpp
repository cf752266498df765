#include "x11/x11_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QThread>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace x11 {

namespace {

const char* const kTools[] = {"xdotool", "wmctrl", "xprop", "import", "xcompmgr", "xsetroot", "xauth",
                              "xdg-open", "xdg-mime"};

QString ToolPath(const QString& program) { return QStandardPaths::findExecutable(program); }

// The path of a file in a folder of this run's own, made at first use and removed at exit: no run
// of another user, nor another run at the same time, can hold its name.
QString ScratchPath(const QString& name) {
  static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("kp-x11-run-XXXXXX")));
  return folder.filePath(name);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WritePicture(const QString& path, const QImage& picture) {
  QDir().mkpath(QFileInfo(path).path());
  return picture.save(path, "PNG");
}

QImage Filled(int width, int height, QRgb colour) {
  QImage picture(width, height, QImage::Format_ARGB32);
  picture.fill(colour);
  return picture;
}

QByteArray Document(const QByteArray& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n" + children +
         "</kestrin-ksdl>\n";
}

// A button shown as a picture that a drawn rectangle replaces while the pointer is over it.
QByteArray Button(const QByteArray& id, const QByteArray& target, QRect rect) {
  const QByteArray pos = QByteArray::number(rect.x()) + "," + QByteArray::number(rect.y());
  return "<button buttonid=\"" + id + "\" " + target + ">\n"
         "<layer layerid=\"l_" + id + "\" leapout=\"lead\" resref=\"mark\" pos=\"" + pos +
         "\" align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
         "<layer layerid=\"s_" + id + "\" leapout=\"lead\" resref=\"sel\" pos=\"" + pos +
         "\" align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n"
         "</button>\n";
}

QByteArray SiteEntry(const QByteArray& address, const QByteArray& folder) {
  return "  <test-kestrin-site address=\"" + address + "\">\n"
         "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./" + folder +
         "</folder></ucsr-path></kestrin-site-root-directory>\n"
         "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
         "    <home-slide-file>/home.ksdl</home-slide-file>\n"
         "  </test-kestrin-site>\n";
}

// A connection of the driver's own to the X server of the run, closed with the object.
struct cConnection {
  cConnection() : handle(xcb_connect(nullptr, nullptr)) {}
  ~cConnection() { xcb_disconnect(handle); }
  bool Usable() const { return xcb_connection_has_error(handle) == 0; }
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(handle)).data->root; }
  xcb_connection_t* handle;
};

// Frees an xcb reply.
struct cFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using cReply = std::unique_ptr<Reply, cFreeReply>;

}  // namespace

QStringList MissingTools() {
  QStringList missing;
  for (const char* tool : kTools) {
    if (ToolPath(QString::fromLatin1(tool)).isEmpty()) missing.append(QString::fromLatin1(tool));
  }
  return missing;
}

cToolRun RunTool(const QString& program, const QStringList& arguments, int deadline_ms,
                 const QProcessEnvironment& environment) {
  cToolRun run;
  const QString path = program.contains(QLatin1Char('/')) ? program : ToolPath(program);
  if (path.isEmpty()) return run;
  QProcess process;
  if (!environment.isEmpty()) process.setProcessEnvironment(environment);
  process.start(path, arguments);
  if (!process.waitForStarted()) return run;
  if (!process.waitForFinished(deadline_ms)) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    run.status = process.exitCode();
  }
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

bool Xdo(const QStringList& arguments) {
  return RunTool(QStringLiteral("xdotool"), arguments).status == 0;
}

bool WaitFor(const std::function<bool()>& probe, int deadline_ms) {
  QDeadlineTimer deadline(deadline_ms);
  for (;;) {
    if (probe()) return true;
    if (deadline.hasExpired()) return probe();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

QRect Geometry(const QString& id) {
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return QRect();
  const cReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection.handle, xcb_get_geometry(connection.handle, window), nullptr));
  // The window's own origin on the root: its place in a frame counts, the frame's border does not.
  const cReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection.handle, xcb_translate_coordinates(connection.handle, window, connection.Root(), 0, 0), nullptr));
  if (geometry == nullptr || origin == nullptr) return QRect();
  return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

namespace {

xcb_atom_t AtomOf(const cConnection& connection, const char* name) {
  const auto length = static_cast<uint16_t>(std::strlen(name));
  const cReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(connection.handle, xcb_intern_atom(connection.handle, 1, length, name), nullptr));
  return atom != nullptr ? atom->atom : XCB_NONE;
}

QString AtomName(const cConnection& connection, xcb_atom_t atom) {
  const cReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection.handle, xcb_get_atom_name(connection.handle, atom), nullptr));
  if (reply == nullptr) return QString();
  return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// The children of a window, bottom first; empty when it has none or is gone.
std::vector<xcb_window_t> Children(const cConnection& connection, xcb_window_t window) {
  const cReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection.handle, xcb_query_tree(connection.handle, window), nullptr));
  if (tree == nullptr) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

bool Carries(const cConnection& connection, xcb_window_t window, xcb_atom_t property) {
  const cReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection.handle,
      xcb_get_property(connection.handle, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  // A missing property answers with no type.
  return reply != nullptr && reply->type != XCB_NONE;
}

// The client window that a child of the root holds: the first window, breadth first, that carries
// WM_STATE; the child itself when none does (no window manager, or a window it does not manage).
xcb_window_t ClientOf(const cConnection& connection, xcb_window_t top, xcb_atom_t wm_state) {
  std::vector<xcb_window_t> level{top};
  // Frames nest the client a few levels deep (kwin: frame, wrapper, client).
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<xcb_window_t> next;
    for (const xcb_window_t window : level) {
      if (Carries(connection, window, wm_state)) return window;
      const std::vector<xcb_window_t> children = Children(connection, window);
      next.insert(next.end(), children.begin(), children.end());
    }
    level = std::move(next);
  }
  return top;
}

// The child of the root that holds the window (the window itself for a child of the root).
xcb_window_t TopOf(const cConnection& connection, xcb_window_t window) {
  for (;;) {
    const cReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.handle, xcb_query_tree(connection.handle, window), nullptr));
    if (tree == nullptr) return XCB_NONE;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) return window;
    window = tree->parent;
  }
}

}  // namespace

std::vector<QString> StackingOrder() {
  std::vector<QString> order;
  const cConnection connection;
  if (!connection.Usable()) return order;
  // The server lists the children bottom first.
  for (const xcb_window_t child : Children(connection, connection.Root())) order.push_back(QString::number(child));
  return order;
}

std::vector<QString> ClientsInServerOrder() {
  std::vector<QString> order;
  const cConnection connection;
  if (!connection.Usable()) return order;
  const xcb_atom_t wm_state = AtomOf(connection, "WM_STATE");
  for (const xcb_window_t top : Children(connection, connection.Root())) {
    order.push_back(QString::number(wm_state != XCB_NONE ? ClientOf(connection, top, wm_state) : top));
  }
  return order;
}

bool Above(const QString& upper, const QString& lower) {
  const std::vector<QString> order = ClientsInServerOrder();
  const auto upper_at = std::find(order.begin(), order.end(), upper);
  const auto lower_at = std::find(order.begin(), order.end(), lower);
  return upper_at != order.end() && lower_at != order.end() && upper_at > lower_at;
}

QString KeyboardClient() {
  const cConnection connection;
  if (!connection.Usable()) return QString();
  const cReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection.handle, xcb_get_input_focus(connection.handle), nullptr));
  if (focus == nullptr || focus->focus == XCB_NONE) return QString();
  xcb_window_t top = XCB_NONE;
  // The keys go to the window under the pointer while the focus is the root or follows the pointer.
  if (focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == connection.Root()) {
    const cReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection.handle, xcb_query_pointer(connection.handle, connection.Root()), nullptr));
    if (pointer != nullptr) top = pointer->child;
  } else {
    top = TopOf(connection, focus->focus);
  }
  if (top == XCB_NONE) return QString();
  const xcb_atom_t wm_state = AtomOf(connection, "WM_STATE");
  return QString::number(wm_state != XCB_NONE ? ClientOf(connection, top, wm_state) : top);
}

bool AskToClose(const QString& id) {
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return false;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = AtomOf(connection, "WM_PROTOCOLS");
  message.data.data32[0] = AtomOf(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  const cReply<xcb_generic_error_t> error(xcb_request_check(
      connection.handle, xcb_send_event_checked(connection.handle, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                reinterpret_cast<const char*>(&message))));
  return error == nullptr;
}

bool ForgetWindowManager() {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const cReply<xcb_list_properties_reply_t> listed(xcb_list_properties_reply(
      connection.handle, xcb_list_properties(connection.handle, connection.Root()), nullptr));
  if (listed == nullptr) return false;
  const xcb_atom_t* atoms = xcb_list_properties_atoms(listed.get());
  for (int i = 0; i < xcb_list_properties_atoms_length(listed.get()); ++i) {
    if (AtomName(connection, atoms[i]).startsWith(QLatin1String("_NET_"))) {
      xcb_delete_property(connection.handle, connection.Root(), atoms[i]);
    }
  }
  const cReply<xcb_generic_error_t> error(xcb_request_check(
      connection.handle, xcb_set_input_focus_checked(connection.handle, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                     XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME)));
  return error == nullptr;
}

QString Root() {
  const cConnection connection;
  return connection.Usable() ? QString::number(connection.Root()) : QString();
}

bool HasProperty(const QString& id, const char* name) {
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return false;
  const xcb_atom_t atom = AtomOf(connection, name);
  return atom != XCB_NONE && Carries(connection, window, atom);
}

QStringList PropertyValues(const QString& id, const char* name) {
  QStringList values;
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return values;
  const xcb_atom_t property_atom = AtomOf(connection, name);
  if (property_atom == XCB_NONE) return values;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection.handle, 0, window, property_atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  const cReply<xcb_get_property_reply_t> property(xcb_get_property_reply(connection.handle, cookie, nullptr));
  if (property == nullptr || property->format != 32) return values;
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  const int count = xcb_get_property_value_length(property.get()) / 4;
  for (int i = 0; i < count; ++i) {
    values.append(property->type == XCB_ATOM_ATOM ? AtomName(connection, data[i]) : QString::number(data[i]));
  }
  return values;
}

std::vector<QString> ClientStacking() {
  const cConnection connection;
  if (!connection.Usable()) return {};
  // A window manager that ended leaves its last list on the root.
  const QStringList listed = WindowManagerRuns()
                                 ? PropertyValues(QString::number(connection.Root()), "_NET_CLIENT_LIST_STACKING")
                                 : QStringList();
  if (listed.isEmpty()) return StackingOrder();
  return std::vector<QString>(listed.begin(), listed.end());
}

bool SelectionOwned(const char* name) {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const xcb_atom_t selection = AtomOf(connection, name);
  if (selection == XCB_NONE) return false;
  const cReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.handle, xcb_get_selection_owner(connection.handle, selection), nullptr));
  return owner != nullptr && owner->owner != XCB_NONE;
}

bool WindowManagerRuns() {
  if (SelectionOwned("WM_S0")) return true;
  // A check window that an ended window manager left named on the root is gone.
  const QStringList check = PropertyValues(Root(), "_NET_SUPPORTING_WM_CHECK");
  return !check.isEmpty() && PropertyValues(check.front(), "_NET_SUPPORTING_WM_CHECK") == check;
}

bool WindowManagerCaughtUp(int deadline_ms) {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const xcb_window_t window = xcb_generate_id(connection.handle);
  xcb_create_window(connection.handle, XCB_COPY_FROM_PARENT, window, connection.Root(), 0, 0, 8, 8, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Never given the keyboard (the input hint off).
  const uint32_t hints[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  xcb_change_property(connection.handle, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                      hints);
  xcb_map_window(connection.handle, window);
  xcb_flush(connection.handle);
  const xcb_atom_t wm_state = AtomOf(connection, "WM_STATE");
  const bool answered = WaitFor([&] { return Carries(connection, window, wm_state); }, deadline_ms);
  xcb_destroy_window(connection.handle, window);
  xcb_flush(connection.handle);
  return answered;
}

bool PointerGrabbable() {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const cReply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
      connection.handle,
      xcb_grab_pointer(connection.handle, 0, connection.Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  if (grab == nullptr || grab->status != XCB_GRAB_STATUS_SUCCESS) return false;
  xcb_ungrab_pointer(connection.handle, XCB_CURRENT_TIME);
  xcb_flush(connection.handle);
  return true;
}

bool WheelGrabHeld() {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const xcb_window_t root = connection.Root();
  xcb_generic_error_t* error = xcb_request_check(
      connection.handle, xcb_grab_button_checked(connection.handle, 0, root, XCB_EVENT_MASK_BUTTON_PRESS,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 4,
                                                 XCB_MOD_MASK_ANY));
  if (error != nullptr) {
    free(error);
    return true;
  }
  xcb_ungrab_button(connection.handle, 4, root, XCB_MOD_MASK_ANY);
  xcb_flush(connection.handle);
  return false;
}

namespace {

// The server's time now: the time the server gives its note of a property change on a window of
// the connection's own.
xcb_timestamp_t ServerTime(const cConnection& connection) {
  const xcb_window_t window = xcb_generate_id(connection.handle);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection.handle, XCB_COPY_FROM_PARENT, window, connection.Root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  // Appending nothing leaves the value as it is, and is noted all the same.
  xcb_change_property(connection.handle, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  xcb_flush(connection.handle);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (time == XCB_CURRENT_TIME) {
    const cReply<xcb_generic_event_t> event(xcb_wait_for_event(connection.handle));
    if (event == nullptr) break;
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      time = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
  }
  xcb_destroy_window(connection.handle, window);
  xcb_flush(connection.handle);
  return time;
}

// Whether another client holds the keyboard (or the pointer) grabbed. The grab is asked for an hour
// after the server's time: the server checks first for another client's grab (AlreadyGrabbed),
// then refuses a time still to come (InvalidTime), so the probe itself never holds the device.
bool GrabbedByAnother(bool keyboard) {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const xcb_timestamp_t now = ServerTime(connection);
  if (now == XCB_CURRENT_TIME) return false;
  const xcb_timestamp_t too_late = now + 3600 * 1000;
  uint8_t status = XCB_GRAB_STATUS_INVALID_TIME;
  if (keyboard) {
    const cReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        connection.handle,
        xcb_grab_keyboard(connection.handle, 0, connection.Root(), too_late, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (grab != nullptr) status = grab->status;
  } else {
    const cReply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
        connection.handle,
        xcb_grab_pointer(connection.handle, 0, connection.Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, too_late),
        nullptr));
    if (grab != nullptr) status = grab->status;
  }
  return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

}  // namespace

bool KeyboardGrabbed() { return GrabbedByAnother(true); }

bool PointerGrabbed() { return GrabbedByAnother(false); }

cMenu::cMenu(qint64 pid) : pid_(pid) {
  for (const cWindow& window : VisibleWindowsOf(pid)) before_.push_back(window.id);
}

namespace {

// Whether the window is one that no window manager handles, as a popup is.
bool OverrideRedirect(const QString& id) {
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return false;
  const cReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection.handle, xcb_get_window_attributes(connection.handle, window), nullptr));
  return attributes != nullptr && attributes->override_redirect != 0;
}

}  // namespace

QString cMenu::Shown() {
  for (const cWindow& window : VisibleWindowsOf(pid_)) {
    // A dialog that a window manager brings back as the menu opens shows anew too, but is managed;
    // the pointer images that show over a button are popups too, but far smaller.
    if (window.rect.width() > 100 && std::find(before_.begin(), before_.end(), window.id) == before_.end() &&
        OverrideRedirect(window.id)) {
      return window.id;
    }
  }
  return QString();
}

testing::AssertionResult cMenu::Ready(int deadline_ms) {
  const bool ready = WaitFor(
      [&] {
        if (id_.isEmpty()) id_ = Shown();
        return !id_.isEmpty() && KeyboardGrabbed();
      },
      deadline_ms);
  if (ready) return testing::AssertionSuccess();
  if (id_.isEmpty()) {
    return testing::AssertionFailure() << "waited " << deadline_ms << " ms for a menu to show: no new window of the "
                                          "player showed";
  }
  return testing::AssertionFailure() << "waited " << deadline_ms << " ms for the menu (window " << id_.toStdString()
                                     << ") to grab the keyboard: it is not grabbed, and the focus is on window "
                                     << KeyboardClient().toStdString();
}

testing::AssertionResult cMenu::Closed(int deadline_ms) {
  const auto shows = [&] {
    const std::vector<cWindow> windows = VisibleWindowsOf(pid_);
    return std::any_of(windows.begin(), windows.end(), [&](const cWindow& window) { return window.id == id_; });
  };
  if (WaitFor([&] { return !shows() && !KeyboardGrabbed() && !PointerGrabbed(); }, deadline_ms)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "waited " << deadline_ms << " ms for the menu (window " << id_.toStdString()
                                     << ") to close and let go: it " << (shows() ? "still shows" : "is gone")
                                     << ", the keyboard is " << (KeyboardGrabbed() ? "grabbed" : "free")
                                     << ", the pointer " << (PointerGrabbed() ? "grabbed" : "free");
}

namespace {

// The user and system ticks of a stat file of /proc (a process's or a thread's); -1 when unknown.
qint64 StatTicks(const QString& path) {
  QFile stat(path);
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  // The fields after the command's closing parenthesis: state is the first, utime the 12th.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();
}

// The sum of the named counts of a status file of /proc; -1 when one is missing.
qint64 StatusSum(const QString& path, const std::vector<QByteArray>& names) {
  QFile status(path);
  if (!status.open(QIODevice::ReadOnly)) return -1;
  qint64 sum = 0;
  size_t found = 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    for (const QByteArray& name : names) {
      if (!line.startsWith(name + ':')) continue;
      sum += line.mid(name.size() + 1).trimmed().toLongLong();
      ++found;
    }
  }
  return found == names.size() ? sum : -1;
}

// XTest's request that makes the server take an event as the input devices' own.
struct cFakeInputRequest {
  uint8_t major_opcode;
  uint8_t minor_opcode;
  uint16_t length;
  uint8_t type;
  uint8_t detail;
  uint8_t pad0[2];
  uint32_t time;
  xcb_window_t root;
  uint8_t pad1[8];
  int16_t root_x;
  int16_t root_y;
  uint8_t pad2[7];
  uint8_t device_id;
};
static_assert(sizeof(cFakeInputRequest) == 36);

xcb_extension_t g_xtest = {"XTEST", 0};

void FakeInput(const cConnection& connection, uint8_t type, uint8_t detail, QPoint at = QPoint()) {
  constexpr uint8_t kFakeInput = 2;
  static const xcb_protocol_request_t request = {1, &g_xtest, kFakeInput, 1};
  cFakeInputRequest body{};
  body.type = type;
  body.detail = detail;
  body.root = connection.Root();
  body.root_x = static_cast<int16_t>(at.x());
  body.root_y = static_cast<int16_t>(at.y());
  // xcb fills in the header and uses the two parts before the request as its own.
  iovec parts[3] = {};
  parts[2].iov_base = &body;
  parts[2].iov_len = sizeof body;
  xcb_send_request(connection.handle, 0, parts + 2, &request);
}

// True once the server has answered a request sent after every other one of the connection.
bool Taken(const cConnection& connection) {
  const cReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection.handle, xcb_get_input_focus(connection.handle), nullptr));
  return reply != nullptr && xcb_connection_has_error(connection.handle) == 0;
}

}  // namespace

qint64 CpuTicks(qint64 pid) { return StatTicks(QStringLiteral("/proc/%1/stat").arg(pid)); }

cThreadCost MainThreadCost(qint64 pid) {
  const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
  const qint64 ticks = StatTicks(task + QStringLiteral("stat"));
  cThreadCost cost;
  if (ticks >= 0) cost.cpu_ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  cost.switches = StatusSum(task + QStringLiteral("status"), {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"});
  return cost;
}

bool PressAndMoveLeft(QPoint from, QPoint by, int motions, int per_second) {
  const cConnection connection;
  if (!connection.Usable() || motions < 1 || per_second < 1) return false;
  FakeInput(connection, XCB_MOTION_NOTIFY, 0, from);
  FakeInput(connection, XCB_BUTTON_PRESS, 1);
  if (!Taken(connection)) return false;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / per_second);
  auto next = std::chrono::steady_clock::now();
  for (int motion = 1; motion <= motions; ++motion) {
    // Every motion but the last stands aside of the line, 20 and 10 pixels in turn, so that each
    // one moves the pointer and none but the last reaches the end: the rounded points of the line
    // reach it some motions early.
    const QPoint aside(0, motion == motions ? 0 : (motions - motion) % 2 == 1 ? 20 : 10);
    FakeInput(connection, XCB_MOTION_NOTIFY, 0, from + by * motion / motions + aside);
    xcb_flush(connection.handle);
    next += period;
    std::this_thread::sleep_until(next);
  }
  return Taken(connection);
}

bool ReleaseLeft() {
  const cConnection connection;
  if (!connection.Usable()) return false;
  FakeInput(connection, XCB_BUTTON_RELEASE, 1);
  return Taken(connection);
}

void EndWithTest(qint64 test) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The test process may have ended before the request took effect.
  if (getppid() != static_cast<pid_t>(test)) _exit(1);
}

bool cBusyCore::Start(qint64 pid) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int core = CPU_SETSIZE - 1;
  while (core >= 0 && !CPU_ISSET(core, &allowed)) --core;
  if (core < 0) return false;
  const qint64 test = getpid();
  loop_.setChildProcessModifier([test] { EndWithTest(test); });
  loop_.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
  if (!loop_.waitForStarted()) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  bool pinned = sched_setaffinity(static_cast<pid_t>(loop_.processId()), sizeof one, &one) == 0;
  // The threads started later inherit the core from the thread that starts them.
  for (const QString& thread : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    pinned = sched_setaffinity(static_cast<pid_t>(thread.toLongLong()), sizeof one, &one) == 0 && pinned;
  }
  return pinned;
}

void cBusyCore::Stop() {
  if (loop_.state() == QProcess::NotRunning) return;
  loop_.kill();
  loop_.waitForFinished();
}

namespace {

// The text of a window's property of 8-bit units; empty when it is missing.
QString TextProperty(const cConnection& connection, xcb_window_t window, xcb_atom_t property) {
  const cReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection.handle,
      xcb_get_property(connection.handle, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (reply == nullptr || reply->format != 8) return QString();
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
}

// Adds the viewable descendants of the window that carry the process id, in the order xdotool's
// search finds them: each child before its own children, bottom first. The requests for a row of
// siblings go out together.
void AddViewableOf(const cConnection& connection, xcb_window_t window, uint32_t pid, xcb_atom_t pid_atom,
                   std::vector<xcb_window_t>* found) {
  const std::vector<xcb_window_t> children = Children(connection, window);
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_property_cookie_t> pids;
  for (const xcb_window_t child : children) {
    attributes.push_back(xcb_get_window_attributes(connection.handle, child));
    pids.push_back(xcb_get_property(connection.handle, 0, child, pid_atom, XCB_ATOM_CARDINAL, 0, 1));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const cReply<xcb_get_window_attributes_reply_t> state(
        xcb_get_window_attributes_reply(connection.handle, attributes[i], nullptr));
    const cReply<xcb_get_property_reply_t> owner(xcb_get_property_reply(connection.handle, pids[i], nullptr));
    // The children of a window that is not viewable are not viewable either.
    if (state == nullptr || state->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (owner != nullptr && xcb_get_property_value_length(owner.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) == pid) {
      found->push_back(children[i]);
    }
    AddViewableOf(connection, children[i], pid, pid_atom, found);
  }
}

}  // namespace

std::vector<cWindow> VisibleWindowsOf(qint64 pid) {
  std::vector<cWindow> windows;
  const cConnection connection;
  if (!connection.Usable()) return windows;
  const xcb_atom_t pid_atom = AtomOf(connection, "_NET_WM_PID");
  if (pid_atom == XCB_NONE) return windows;
  std::vector<xcb_window_t> found;
  AddViewableOf(connection, connection.Root(), static_cast<uint32_t>(pid), pid_atom, &found);
  const xcb_atom_t net_name = AtomOf(connection, "_NET_WM_NAME");
  for (const xcb_window_t id : found) {
    cWindow window;
    window.id = QString::number(id);
    window.name = net_name != XCB_NONE ? TextProperty(connection, id, net_name) : QString();
    if (window.name.isEmpty()) window.name = TextProperty(connection, id, XCB_ATOM_WM_NAME);
    window.rect = Geometry(window.id);
    if (!window.rect.isEmpty()) windows.push_back(window);
  }
  return windows;
}

cWindow VisibleNamed(qint64 pid, const QString& name) {
  for (const cWindow& window : VisibleWindowsOf(pid)) {
    if (window.name == name) return window;
  }
  return cWindow();
}

cWindow WaitVisibleNamed(qint64 pid, const QString& name) {
  cWindow found;
  WaitFor([&] {
    found = VisibleNamed(pid, name);
    return !found.id.isEmpty();
  });
  return found;
}

bool cActiveWindowLog::Start() {
  values_.clear();
  unread_.clear();
  process_.start(ToolPath(QStringLiteral("xprop")),
                 {QStringLiteral("-spy"), QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
  return process_.waitForStarted();
}

QStringList cActiveWindowLog::Values() {
  unread_ += process_.readAllStandardOutput();
  for (qsizetype end = unread_.indexOf('\n'); end >= 0; end = unread_.indexOf('\n')) {
    const QByteArray line = unread_.left(end);
    unread_.remove(0, end + 1);
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00003" (some window managers add ", 0x0"), or
    // "... not found." when none is set.
    const qsizetype mark = line.indexOf("# 0x");
    const QByteArray hex = mark < 0 ? QByteArray() : line.mid(mark + 4).split(',').front().trimmed();
    values_.append(QString::number(hex.toUInt(nullptr, 16)));
  }
  return values_;
}

void cActiveWindowLog::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

namespace {

// Keeps a copy of the picture at path for whoever looks at the run afterwards. The copy replaces
// an earlier one whole (runs of the suite side by side share the build's folder), and a folder
// the run may not write to leaves the picture unkept: the checks read the shot itself.
void KeepPicture(const QString& shot, const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  const QString part = path + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
  QFile::remove(part);
  if (!QFile::copy(shot, part) || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(part);
    std::fprintf(stderr, "the picture could not be kept at %s\n", qPrintable(path));
  }
}

}  // namespace

QImage Screenshot(const QString& path) {
  const QString file = ScratchPath(QStringLiteral("shot.png"));
  if (RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}).status != 0) {
    return QImage();
  }
  const QImage picture(file);
  if (!path.isEmpty()) KeepPicture(file, path);
  QFile::remove(file);
  return picture.convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool cCompositor::Start() {
  const QString path = ToolPath(QStringLiteral("xcompmgr"));
  if (path.isEmpty()) return false;
  process_.start(path, {});
  // Compositing starts once it owns the selection; the pixel checks wait with their deadline
  // for what it shows, so nothing waits here.
  return process_.waitForStarted() && process_.state() == QProcess::Running;
}

void cCompositor::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();  // SIGTERM to its own process id
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool cPlayerFolder::Make(bool with_font_pack, const QString& program) {
  if (!folder_.isValid()) return false;
  const QString library_folder = program.isEmpty() ? QStringLiteral(KP_LIBRARY_FOLDER)
                                                   : QFileInfo(program).dir().filePath(QStringLiteral("binaries"));
  const QString binaries = folder_.filePath(QStringLiteral("binaries"));
  if (!QDir().mkpath(binaries) || !QFile::copy(program.isEmpty() ? QStringLiteral(KP_PLAYER_PROGRAM) : program, Player())) {
    return false;
  }
  // The runtime library and the source viewer's text-view module, as an installation holds them.
  for (const char* name : {"/libkprt.so", "/libkpscintilla.so"}) {
    if (!QFile::copy(library_folder + QLatin1String(name), binaries + QLatin1String(name))) return false;
  }
  if (with_font_pack &&
      !QFile::copy(library_folder + QStringLiteral("/ksdl-fonts.dat"), binaries + QStringLiteral("/ksdl-fonts.dat"))) {
    return false;
  }

  // test*local: a 640 x 480 background, opaque but for a clear band on its right, and one button.
  QImage back = Filled(kLocalWidth, kLocalHeight, kLocalBackground);
  {
    QPainter painter(&back);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(kClearFrom, 0, kLocalWidth - kClearFrom, kLocalHeight), Qt::transparent);
  }
  const QByteArray home = Document(
      "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
      "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
      "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
      "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
      "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
      "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
      "combine=\"add\"/>\n" +
      Button("site", "goto=\"kestrin-site\" address=\"test*other\"", kLocalButtonRect));
  const QByteArray other = Document(
      "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
      "<resimage resid=\"back\" size=\"320,240\" fileref=\"bg\"/>\n"
      "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
      "combine=\"add\"/>\n");
  const QByteArray configuration =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-player-configuration-for-testing>\n" +
      SiteEntry("test*local", "local") + SiteEntry("test*other", "other") +
      "</kestrin-player-configuration-for-testing>\n";
  return WriteFile(Path(QStringLiteral("configuration-for-testing.xml")), configuration) &&
         WriteFile(Path(QStringLiteral("local/home.ksdl")), home) &&
         WritePicture(Path(QStringLiteral("local/bg.png")), back) &&
         WritePicture(Path(QStringLiteral("local/hi.png")), Filled(160, 120, kLocalButton)) &&
         WriteFile(Path(QStringLiteral("other/home.ksdl")), other) &&
         WritePicture(Path(QStringLiteral("other/bg.png")), Filled(320, 240, kOtherBackground));
}

QProcessEnvironment PlayerEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
  environment.insert(QStringLiteral("KESTRIN_SHELL_NONINTERACTIVE"), QStringLiteral("1"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Qt's accessibility bridge asks for the session bus at the first window shown. The suite keeps
  // the player off the host's bus, and from starting dbus-launch for one: a bus that is not there
  // answers at once.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") +
                         QString::fromLatin1(ScratchPath(QStringLiteral("no-session-bus")).toUtf8().toPercentEncoding("/", "~")));
  environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
  // Qt's font database keeps fontconfig's pattern caches, and its desktop services their D-Bus
  // connection, until the process ends; those blocks are not the player's to free. Nor are those of
  // the accessibility bridge's D-Bus thread, which a player that ends a second or two after its
  // start now and then leaves behind (the thread's own record, from QDBusConnection::sessionBus).
  // Qt's libraries keep no frame pointers: only the full unwinding at each allocation shows that
  // bridge in a block's stack, so the player's own leaks are still told apart.
  const QString suppressions = ScratchPath(QStringLiteral("lsan.supp"));
  WriteFile(suppressions, "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSpiAccessibleBridge\n");
  // Quoted: the sanitizers' option parser ends a value at white space, and the path may hold some.
  AddSanitizerOption(&environment, QStringLiteral("LSAN_OPTIONS"),
                     QStringLiteral("suppressions=\"") + suppressions + QLatin1Char('"'));
  AddSanitizerOption(&environment, QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc=0"));
  return environment;
}

void AddSanitizerOption(QProcessEnvironment* environment, const QString& variable, const QString& option) {
  const QString options = environment->value(variable);
  environment->insert(variable, options.isEmpty() ? option : options + QLatin1Char(':') + option);
}

}  // namespace x11
