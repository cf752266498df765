// The player under the window managers of the common desktops, driven only from outside: xfwm4,
// openbox, metacity, fluxbox, icewm, mutter, kwin_x11, marco and muffin, each started on the run's
// X server with a home folder of its own (the composing ones under a session bus of their own), and
// the bare server. One player each, through one run of gestures: a site opened, a second site, a
// drag, a click, a wheel turn, an ordinary window over the pastille, the site menu dismissed and its
// "Share..." item, the pastille menu dismissed, and the dialogs of both menus opened and closed;
// "Recently Visited" offers no other size nor a minimise (but what the window manager offers on
// every dialog), keeps its inside size through a maximise request and a resize request and, moved,
// keeps it and its frame's place when the pastille menu shows it again while it is open and after a
// minimise.
// After each gesture the pastille lies above every site window in the server's real stacking order;
// each dialog lies above the pastille and holds the keyboard, also when clicked just after a site. A
// window picked as a task bar, a pager or Alt+Tab picks it keeps the keyboard; under xfwm4, also a
// clicked site picked again in rounds with the player's core busy. A site under a dialog
// that the desktop raises again goes back below the dialog and the pastille.
// The pastille keeps the player's one task-bar entry, the site windows none and no frame, and the
// player and the window manager idle while nothing happens. A dialog minimised over a site takes
// none of the site's presses, stays minimised after a click on a site, and the pastille menu
// brings it back with the keyboard, as large as it was, where it stood and with its states. One
// sent to another desktop (two asked for where the window manager keeps one) takes none either,
// and comes back with the pastille, where that went along, by a link handed over, without the
// keyboard, and by the pastille menu; one closed from the window manager takes none at its old
// place. A click on a site while the access window is minimised or on another desktop leaves the
// keyboard on the site. Three rounds of the access window sent to another desktop, brought back by
// a link as it was and closed leave the window manager running, and so does the access window
// minimised and then away on the second desktop (the user gone there, or the dialog sent there), which
// a link brings back (under fluxbox the dialog sent there stays shown after a switch away and back,
// and so does it brought back again, minimised, by a link and by the pastille menu's item; muffin
// switches desktops once as it starts, before any window maps, and leaves out the user gone there). "Recently Visited" sent to
// another desktop (under icewm also by its own key, which takes the user along), or minimised, leaves
// the pastille on the desktop shown, and a link handed over then leaves it away and the layers in
// order; mutter runs under the name GNOME's window
// manager gives itself. Last, an xterm
// takes the keyboard from a clicked site, and keeps it when a link is handed over, also when the link
// brings the minimised access window back (as it was), through three links to the access window
// on another desktop, and when a link brings back a site that the window manager minimised although
// it offers no minimise; under openbox and metacity, a global key pressed in the access window
// that took the keyboard from the pastille, then the dialog sent away, activates no xterm, Alt+Tab
// from the access window goes on to the other xterm shown when the one the user came from closed,
// and the pastille picked from the xterm gives the access window the keyboard, and Alt+Tab goes on
// to the xterm and back to the access window; under marco, a desktop switch away and back leaves
// the keyboard in the xterm;
// without a window manager, keys typed with the pointer on the bare desktop reach the dialog that
// holds the keyboard.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "x11/x11_driver.h"

namespace {

using x11::cWindow;

const QString kPastilleTitle = QStringLiteral("Kestrin Player");
const QString kAccessTitle = QStringLiteral("Open a Kestrin site");
const QString kConfirmTitle = QStringLiteral("Add to Favorites");
const QString kFavoritesTitle = QStringLiteral("Favorites");
const QString kRecentsTitle = QStringLiteral("Recently Visited");
const QStringList kTitles = {kPastilleTitle, kAccessTitle, kConfirmTitle, kFavoritesTitle, kRecentsTitle};
const QString kCoverTitle = QStringLiteral("kp-cover");

// A share of one core that a player or window manager waiting for input stays far below; a loop
// between the two used half a core each.
constexpr double kIdleCoreShare = 0.25;
// How long a stacking order, a window's place or the keyboard's place must hold unchanged to count as
// the outcome of a gesture, and how long it may take to come: a bound on a failure only, long enough
// for two loaded cores.
constexpr int kHoldMs = 300;
constexpr int kSettleMs = 20000;
// How long a window manager's silence after a request counts as its refusal (some minimise no window
// that offers no minimise, or bind no Alt+Tab): longer than its slowest answer on two loaded cores.
constexpr int kRefusalMs = 10000;
// How long a window manager may take to start. On a loaded machine the start, not the player, is
// slow: before it takes WM_S0, xfwm4 reads its settings through some 900 calls on the session bus
// and opens its theme's files some 2,000 times, each call a turn of the window manager, the bus
// and the settings service on busy cores. Beside one busy loop on each of its two cores that took
// 10 to 40 seconds, also when started by hand. The composing ones first set up Mesa's software
// renderer, which compiles its shaders on those cores: with the two cores shared further, muffin
// was still in that set-up (cogl_renderer_connect, running in swrast_dri.so) after 100 seconds.
constexpr int kManagerStartMs = 300000;

struct cManager {
  const char* name;     // the test's name for it, and the command name of the process to measure
  QStringList command;  // empty: the bare server
  // A file written under its home folder before it starts, with its text; none when null.
  const char* home_file = nullptr;
  const char* home_text = nullptr;
  // The name its check window is given before the player starts, as a desktop built on it names
  // itself; none when null.
  const char* check_name = nullptr;
};

// The test's name shows the window manager's name.
void PrintTo(const cManager& manager, std::ostream* out) { *out << manager.name; }

// A window manager that needs a session bus runs under one of its own.
cManager OnBus(const char* name, const QStringList& arguments) {
  return {name, QStringList{QStringLiteral("dbus-run-session"), QStringLiteral("--"), QString::fromLatin1(name)} +
                    arguments};
}

// The window manager under the name a desktop built on it gives its check window.
cManager Named(cManager manager, const char* check_name) {
  manager.check_name = check_name;
  return manager;
}

QStringList At(QPoint point) {
  return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}
QStringList ClickAt(QPoint point, int button) {
  return At(point) + QStringList{QStringLiteral("click"), QString::number(button)};
}

std::string Text(const QRect& rect) {
  return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).toStdString();
}

std::string Text(QPoint point) { return QStringLiteral("%1,%2").arg(point.x()).arg(point.y()).toStdString(); }

QPoint Centre(const QRect& rect) { return QPoint(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2); }

// True when the probe answers true on every call for kHoldMs, within settle_ms and that hold.
bool Settles(const std::function<bool()>& probe, int settle_ms = kSettleMs) {
  QElapsedTimer held;
  return x11::WaitFor(
      [&] {
        if (!probe()) {
          held.invalidate();
          return false;
        }
        if (!held.isValid()) held.start();
        return held.elapsed() >= kHoldMs;
      },
      settle_ms + kHoldMs);
}

// Waits until the window's rectangle is the same at each look for kHoldMs, and one that the test
// accepts; the last one seen in *seen.
bool StandsStill(const QString& id, QRect* seen,
                 const std::function<bool(const QRect&)>& accepted = [](const QRect&) { return true; }) {
  QRect last;
  const bool still = Settles([&] {
    const QRect now = x11::Geometry(id);
    const bool same = now == last && !now.isEmpty();
    last = now;
    return same && accepted(now);
  });
  *seen = last;
  return still;
}

// Waits until the window stands still where it was asked to go: its top-left within slack pixels of
// the place (a window manager's frame puts the inside lower and to the right of it). A loaded window
// manager may carry a move out late, or in steps.
testing::AssertionResult StandsAt(const QString& id, QPoint asked, int slack) {
  QRect seen;
  if (StandsStill(id, &seen, [&](const QRect& now) { return (now.topLeft() - asked).manhattanLength() <= slack; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "waited " << kSettleMs << " ms for window " << id.toStdString()
                                     << " to stand still at " << Text(asked) << " (within " << slack
                                     << " pixels); it stands at " << Text(seen);
}

// A connection of the test's own to the run's server, for what no tool does: a program's global key
// (as xbindkeys or a screenshot tool binds one) and a pager's view of the requests sent to the window
// manager.
class cOwnClient {
 public:
  cOwnClient() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~cOwnClient() { xcb_disconnect(connection_); }
  cOwnClient(const cOwnClient&) = delete;
  cOwnClient& operator=(const cOwnClient&) = delete;
  bool Usable() const { return xcb_connection_has_error(connection_) == 0; }

  // Grabs F12 on the root with any modifiers, as a global key; true once the server took the grab.
  bool BindGlobalKey() {
    constexpr xcb_keysym_t kF12 = 0xffc9;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (mapping == nullptr) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t key = 0;
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping) && key == 0; ++i) {
      if (syms[i] == kF12) key = static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
    }
    free(mapping);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_grab_key_checked(connection_, 1, Root(), XCB_MOD_MASK_ANY, key, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
    free(error);
    return key != 0 && error == nullptr;
  }
  // True once the bound key's press has reached this client through its grab, within the deadline.
  bool GlobalKeyPressed(int deadline_ms) {
    bool pressed = false;
    return x11::WaitFor(
        [&] {
          while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            pressed = pressed || (event->response_type & 0x7f) == XCB_KEY_PRESS;
            free(event);
          }
          return pressed;
        },
        deadline_ms);
  }

  // Hears from now on the requests sent to the window manager on the root.
  void ListenToRootRequests() {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, Root(), XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  // The windows whose activation was asked for (_NET_ACTIVE_WINDOW) since the listening began.
  std::vector<QString> ActivationsAsked() {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, 18, "_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t active = reply != nullptr ? reply->atom : 0;
    free(reply);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == active) {
        asked_.push_back(QString::number(message->window));
      }
      free(event);
    }
    return asked_;
  }

 private:
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  xcb_connection_t* connection_;
  std::vector<QString> asked_;
};

// The process of the given command name in the process group; 0 when none.
qint64 ProcessInGroup(qint64 group, const QString& name) {
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const QByteArray command = line.mid(line.indexOf('(') + 1, line.lastIndexOf(')') - line.indexOf('(') - 1);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 2 && fields[2].toLongLong() == group && command == name.toLatin1()) return pid;
  }
  return 0;
}

// What the desktop shows of a dialog: its inside size, its frame's place (the inside less the
// extents the window manager notes), and those of its states that the player asks for.
struct cDialogLook {
  QSize inside;
  QPoint frame;
  QStringList states;
  bool operator==(const cDialogLook&) const = default;
};

cDialogLook LookOf(const QString& id) {
  const QRect inside = x11::Geometry(id);
  const QStringList extents = x11::PropertyValues(id, "_NET_FRAME_EXTENTS");
  const QPoint frame = extents.size() == 4 ? QPoint(extents[0].toInt(), extents[2].toInt()) : QPoint();
  QStringList states;
  for (const QString& state : x11::PropertyValues(id, "_NET_WM_STATE")) {
    if (state.endsWith(QLatin1String("_ABOVE")) || state.contains(QLatin1String("_SKIP_"))) states.append(state);
  }
  states.sort();
  return {inside.size(), inside.topLeft() - frame, states};
}

std::string Text(const cDialogLook& look) {
  return QStringLiteral("inside %1x%2, frame at %3,%4, %5")
      .arg(look.inside.width())
      .arg(look.inside.height())
      .arg(look.frame.x())
      .arg(look.frame.y())
      .arg(look.states.join(QLatin1Char(' ')))
      .toStdString();
}

// Waits until the dialog's look stands still: a dialog just shown may still be placed (the player
// moves it by its frame once the window manager framed it), a dialog just moved may still move.
testing::AssertionResult LookSettles(const QString& id, cDialogLook* look) {
  cDialogLook seen;
  const bool still = Settles([&] {
    const cDialogLook now = LookOf(id);
    const bool same = now == seen;
    seen = now;
    return same;
  });
  *look = seen;
  if (still) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "waited " << kSettleMs << " ms for the look of window " << id.toStdString()
                                     << " to stand still; it was last " << Text(seen);
}

// The dialog back on screen looks as it did before the window manager hid it, once the player has
// put it back; the figures go to the row's output.
void ExpectLookKept(const char* manager, const QString& id, const cDialogLook& before, const char* when,
                    const char* dialog = "the access window") {
  cDialogLook after;
  const bool kept = x11::WaitFor(
      [&] {
        after = LookOf(id);
        return after == before;
      },
      kSettleMs);
  std::printf("%s: %s %s: before %s; after %s\n", manager, dialog, when, Text(before).c_str(), Text(after).c_str());
  EXPECT_TRUE(kept) << dialog << " " << when << ": before " << Text(before) << "; after " << Text(after);
}

// Busy loops on one core of a process's own, with every thread of the process held to that core
// while the load lasts: the process then gets a share of that core only. The process gets its
// cores back, and the loops end, with the load; the loops end with the test process too.
class cCoreLoad {
 public:
  cCoreLoad(pid_t process, int loops) : process_(process) {
    if (sched_getaffinity(process, sizeof(own_), &own_) != 0) return;
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &own_)) ++core;
    if (core == CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    held_ = HoldThreads(one);
    const pid_t test = getpid();
    for (int i = 0; i < loops && held_; ++i) {
      const pid_t loop = fork();
      if (loop == 0) {
        x11::EndWithTest(test);
        sched_setaffinity(0, sizeof(one), &one);
        volatile unsigned spin = 0;
        for (;;) spin = spin + 1;
      }
      if (loop > 0) loops_.push_back(loop);
    }
    held_ = held_ && static_cast<int>(loops_.size()) == loops;
  }
  ~cCoreLoad() {
    for (const pid_t loop : loops_) {
      kill(loop, SIGKILL);
      waitpid(loop, nullptr, 0);
    }
    HoldThreads(own_);
  }
  bool Runs() const { return held_; }

 private:
  // Every thread of the process to the cores; false when one refused.
  bool HoldThreads(const cpu_set_t& cores) {
    bool all = true;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process_);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      all = sched_setaffinity(thread.toInt(), sizeof(cores), &cores) == 0 && all;
    }
    return all;
  }

  pid_t process_;
  cpu_set_t own_;
  std::vector<pid_t> loops_;
  bool held_ = false;
};

class WindowManager : public testing::TestWithParam<cManager> {
 protected:
  void SetUp() override {
    ASSERT_EQ(x11::MissingTools(), QStringList()) << "the desktop suite needs every one of its tools";
    for (const QString& program : {QStringLiteral("xlogo"), QStringLiteral("xterm")}) {
      ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program.toStdString() << " is missing";
    }
    // What the previous row's window manager left on the server decides nothing here.
    ASSERT_FALSE(x11::WindowManagerRuns()) << "a window manager runs already";
    ASSERT_TRUE(x11::ForgetWindowManager());
    if (Bare()) return;
    for (const QString& program : {GetParam().command.front(), QString::fromLatin1(GetParam().name)}) {
      ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program.toStdString() << " is missing";
    }
    ASSERT_TRUE(home_.isValid());
    if (GetParam().home_file != nullptr) {
      const QString path = home_.filePath(QString::fromLatin1(GetParam().home_file));
      QDir().mkpath(QFileInfo(path).path());
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(GetParam().home_text) > 0) << path.toStdString();
    }
    // A process group of its own: the window manager, its bus and what the bus started end together.
    manager_.setChildProcessModifier([] { setsid(); });
    manager_.setProcessChannelMode(QProcess::ForwardedChannels);
    // Debian's own configuration and themes, and a home folder of the test's own for what the
    // window manager writes there. The server has no graphics card: the composing ones draw with
    // Mesa's software renderer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    // A runtime folder of its own, not the test's: its bus keeps its service files there.
    const QString runtime = home_.filePath(QStringLiteral(".runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime) &&
                QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Only the bus that dbus-run-session starts for it, and no session of the caller's.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER"}) {
      environment.remove(QString::fromLatin1(name));
    }
    // No accessibility bus. A GTK window manager otherwise has its bus start one (a launcher, a
    // second bus and a registry) while it starts, and waits on it without a bound: at its first
    // connection to that bus (before it takes WM_S0) xfwm4 hung whenever that bus did not answer,
    // as kwin_x11 did on the bus address that the launcher names on the root window. mutter turns
    // the bridge off for itself the same way.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    ASSERT_EQ(x11::RunTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                                     QStringLiteral("AT_SPI_BUS")})
                  .status,
              0);
    manager_.setProcessEnvironment(environment);
    manager_.start(GetParam().command.front(), GetParam().command.mid(1));
    ASSERT_TRUE(manager_.waitForStarted());
    manager_group_ = static_cast<pid_t>(manager_.processId());
    ASSERT_TRUE(x11::WaitFor([] { return x11::WindowManagerRuns(); }, kManagerStartMs))
        << "the window manager did not start within " << kManagerStartMs << " ms; its process "
        << (manager_.state() == QProcess::Running ? "runs" : "ended");
    manager_pid_ = ProcessInGroup(manager_.processId(), QString::fromLatin1(GetParam().name));
    ASSERT_NE(manager_pid_, 0);
    if (GetParam().check_name != nullptr) {
      QStringList check;
      x11::WaitFor(
          [&] {
            check = x11::PropertyValues(x11::Root(), "_NET_SUPPORTING_WM_CHECK");
            return !check.isEmpty();
          },
          kSettleMs);
      ASSERT_FALSE(check.isEmpty()) << "the window manager names no check window";
      const QString name = QString::fromUtf8(GetParam().check_name);
      ASSERT_EQ(x11::RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), check.front(), QStringLiteral("-f"),
                                                      QStringLiteral("_NET_WM_NAME"), QStringLiteral("8u"),
                                                      QStringLiteral("-set"), QStringLiteral("_NET_WM_NAME"), name})
                    .status,
                0);
      // The player, started next, reads the name from the server.
      x11::cToolRun named;
      ASSERT_TRUE(x11::WaitFor(
          [&] {
            named = x11::RunTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), check.front(), QStringLiteral("_NET_WM_NAME")});
            return named.out.contains("\"" + name.toUtf8() + "\"");
          },
          kSettleMs))
          << "the check window's name did not become " << name.toStdString() << ": " << named.out.constData();
    }
    // muffin (its example plugin) cuts short the minimise or map animation of an ordinary window
    // that its first desktop switch since it started begins in, and ends at the next switch once that
    // window was withdrawn, closed or its program ended: a restore of a minimised dialog is such an
    // end. After its first switch it animates no window, so that switch comes before any window
    // maps.
    if (std::string(GetParam().name) == "muffin") {
      // Its desktops are known once it notes the one shown.
      x11::WaitFor([] { return !x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").isEmpty(); }, kManagerStartMs);
      ASSERT_TRUE(TwoDesktops() && SwitchAwayAndBack()) << "muffin did not switch desktops";
    }
  }
  void TearDown() override {
    for (QProcess* process : {&cover_, &terminal_, &player_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->kill();
      process->waitForFinished();
    }
    // The whole group ends with the row, also when dbus-run-session ended first: what its bus
    // started is reparented to init and would outlive the test.
    const pid_t group = manager_group_;
    if (group == 0) return;
    kill(-group, SIGTERM);
    if (manager_.state() != QProcess::NotRunning && !manager_.waitForFinished(10000)) kill(-group, SIGKILL);
    manager_.waitForFinished();
    // The bus's other clients may outlive the bus by a moment.
    x11::WaitFor([group] { return kill(-group, 0) != 0; }, 5000);
    kill(-group, SIGKILL);
    x11::WaitFor([] { return !x11::WindowManagerRuns(); }, kSettleMs);
  }

  static bool Bare() { return GetParam().command.isEmpty(); }

  cWindow WaitNamed(const QString& name) {
    const cWindow window = x11::WaitVisibleNamed(player_.processId(), name);
    if (!window.id.isEmpty()) names_[window.id] = name;
    return window;
  }
  bool Gone(const QString& name) {
    return x11::WaitFor([&] { return x11::VisibleNamed(player_.processId(), name).id.isEmpty(); }, kSettleMs);
  }
  // The player's viewable windows but the pastille and the dialogs: the site windows, and a menu
  // while one is open.
  std::vector<cWindow> Unnamed() {
    std::vector<cWindow> windows;
    for (const cWindow& window : x11::VisibleWindowsOf(player_.processId())) {
      if (!kTitles.contains(window.name)) windows.push_back(window);
    }
    return windows;
  }
  // Waits for a site window that is none of those known, and adds it to them.
  cWindow WaitNewSite() {
    cWindow found;
    x11::WaitFor(
        [&] {
          for (const cWindow& window : Unnamed()) {
            // The pointer images under the cursor are unnamed windows too, but far smaller.
            if (window.rect.width() > 100 && std::find(sites_.begin(), sites_.end(), window.id) == sites_.end()) {
              found = window;
              return true;
            }
          }
          return false;
        },
        20000);
    if (!found.id.isEmpty()) {
      sites_.push_back(found.id);
      names_[found.id] = QStringLiteral("site %1").arg(sites_.size());
      // Where the window manager keeps it, for the points on it that the next steps press.
      if (!StandsStill(found.id, &found.rect)) {
        ADD_FAILURE() << "site " << sites_.size() << " did not stand still after it mapped; last at "
                      << Text(found.rect);
      }
    }
    return found;
  }

  // The player's windows and the covering window in the server's real order, top first, for the
  // messages; and the window manager's own list where it differs.
  std::string Stack() {
    const auto named = [&](const std::vector<QString>& order) {
      QStringList shown;
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto name = names_.find(*it);
        if (name != names_.end()) shown.append(name->second);
      }
      return shown.join(QStringLiteral(", "));
    };
    const QString real = named(x11::ClientsInServerOrder());
    const QString listed = named(x11::ClientStacking());
    return "server's order, top first: " + real.toStdString() +
           (listed != real ? "; window manager's list: " + listed.toStdString() : std::string());
  }
  bool PastilleOverSites() {
    return std::all_of(sites_.begin(), sites_.end(), [&](const QString& site) { return x11::Above(pastille_, site); });
  }
  void ExpectPastilleOverSites(const char* gesture) {
    EXPECT_TRUE(Settles([&] { return PastilleOverSites(); }))
        << "after " << gesture << ", a site window lies above the pastille; " << Stack();
  }
  // A dialog of the player: above the pastille, and with the keyboard.
  void ExpectDialogAboveWithKeyboard(const cWindow& dialog, const char* how) {
    const auto above = [&] { return x11::Above(dialog.id, pastille_); };
    const auto keyboard = [&] { return x11::KeyboardClient() == dialog.id; };
    if (Settles([&] { return above() && keyboard(); })) return;
    EXPECT_TRUE(above()) << dialog.name.toStdString() << " (" << how << ") lies below the pastille; " << Stack();
    EXPECT_TRUE(keyboard()) << dialog.name.toStdString() << " (" << how
                            << ") is without the keyboard, which is on " << KeyboardName();
  }
  std::string NameOf(const QString& id) {
    const auto name = names_.find(id);
    return (name != names_.end() ? name->second : QStringLiteral("window ") + id).toStdString();
  }
  std::string KeyboardName() {
    const QString focus = x11::KeyboardClient();
    return focus.isEmpty() ? "no window" : NameOf(focus);
  }
  // Waits until the keyboard has come to the window and stays there for kHoldMs, as a step that
  // types into it or acts on its focus needs; the failure names where it is instead.
  testing::AssertionResult KeyboardSettlesOn(const QString& id, int settle_ms = kSettleMs) {
    if (Settles([&] { return x11::KeyboardClient() == id; }, settle_ms)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << settle_ms << " ms for the keyboard to settle on " << NameOf(id)
                                       << "; it is on " << KeyboardName();
  }

  // The pastille is the player's one task-bar entry: listed by the window manager without the
  // skip state; and no window of the player asks for attention.
  void ExpectOneTaskBarEntry(const char* when) {
    if (Bare()) return;
    // A window manager lists a window some time after it maps.
    QStringList listed;
    EXPECT_TRUE(x11::WaitFor(
        [&] {
          listed = x11::PropertyValues(x11::Root(), "_NET_CLIENT_LIST");
          return listed.contains(pastille_);
        },
        kSettleMs))
        << when << ": the pastille is not in the window manager's list";
    for (const QString& id : listed) {
      const QStringList pid = x11::PropertyValues(id, "_NET_WM_PID");
      if (pid.isEmpty() || pid.front().toLongLong() != player_.processId()) continue;
      const QStringList states = x11::PropertyValues(id, "_NET_WM_STATE");
      const std::string name = names_.count(id) != 0 ? names_[id].toStdString() : id.toStdString();
      EXPECT_EQ(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), id != pastille_)
          << when << ": " << name << " " << states.join(' ').toStdString();
      // A window manager may set the state for a moment; the player takes it off at once.
      EXPECT_TRUE(Settles([&] {
        return !x11::PropertyValues(id, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION"));
      })) << when << ": " << name << " asks for attention";
    }
  }
  // A site window under a window manager: off the task bar and the pager, an ordinary window, no
  // frame.
  void ExpectSiteProperties(const QString& site, const char* when) {
    if (Bare()) return;
    const QStringList states = x11::PropertyValues(site, "_NET_WM_STATE");
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << when << ": " << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << when;
    // An ordinary window: window managers keep utility windows above the program's others.
    const QStringList types = x11::PropertyValues(site, "_NET_WM_WINDOW_TYPE");
    EXPECT_TRUE(types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")))
        << when << ": " << types.join(' ').toStdString();
    EXPECT_FALSE(types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"))) << when;
    // Read once the stacking has settled; some window managers leave it off an unframed window.
    const QStringList extents = x11::PropertyValues(site, "_NET_FRAME_EXTENTS");
    if (!extents.isEmpty()) {
      EXPECT_EQ(extents.join(',').toStdString(), "0,0,0,0") << when;
    }
  }

  // Whether the window manager keeps the window iconified (WM_STATE Iconic), mapped or not.
  static bool Minimised(const QString& id) {
    const QStringList state = x11::PropertyValues(id, "WM_STATE");
    return !state.isEmpty() && state.front() == QStringLiteral("3");
  }
  // Whether the window stands on the desktop shown, on every desktop, or where none are kept.
  static bool OnDesktopShown(const QString& id) {
    const QStringList shown = x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP");
    const QStringList desktop = x11::PropertyValues(id, "_NET_WM_DESKTOP");
    return shown.isEmpty() || desktop.isEmpty() || desktop.front() == shown.front() ||
           desktop.front() == QStringLiteral("4294967295");
  }
  // Whether the user sees the window: viewable, not iconified, on the desktop shown.
  bool OnScreen(const QString& id) {
    const std::vector<cWindow> shown = x11::VisibleWindowsOf(player_.processId());
    return !Minimised(id) && OnDesktopShown(id) &&
           std::any_of(shown.begin(), shown.end(), [&](const cWindow& window) { return window.id == id; });
  }
  // Asks the window manager to minimise the window; false when it keeps it on screen.
  bool Minimise(const QString& id) {
    return x11::Xdo({QStringLiteral("windowminimize"), id}) && x11::WaitFor([&] { return Minimised(id); }, kRefusalMs);
  }
  // A point of the first site's slide background clear of the pastille and the other sites; (-1, -1)
  // when there is none.
  QPoint UncoveredOnSite() {
    // Off test*local's button and left of its clear band, from the middle out.
    for (const int y : {300, 380, 220, 440, 100, 20}) {
      for (const int x : {280, 400, 160, 500, 20}) {
        if (x11::kLocalButtonRect.adjusted(-10, -10, 10, 10).contains(x, y)) continue;
        const QPoint point = OnSite(x, y);
        bool covered = pastille_rect_.adjusted(-40, -40, 40, 40).contains(point);
        for (size_t i = 1; i < sites_.size(); ++i) covered = covered || x11::Geometry(sites_[i]).contains(point);
        if (!covered) return point;
      }
    }
    std::printf("first site %s, second %s, pastille %s\n", Text(x11::Geometry(sites_.front())).c_str(),
                sites_.size() > 1 ? Text(x11::Geometry(sites_[1])).c_str() : "none", Text(pastille_rect_).c_str());
    return QPoint(-1, -1);
  }
  // A left drag from the point by 40 pixels to the right, in four steps; true once the first site
  // stands still where the drag took it.
  testing::AssertionResult DragFirstSiteFrom(QPoint grip) {
    const QPoint before = x11::Geometry(sites_.front()).topLeft();
    bool dragged = x11::Xdo(At(grip) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) dragged = x11::Xdo(At(grip + QPoint(10 * step, 0))) && dragged;
    dragged = x11::Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}) && dragged;
    if (!dragged) return testing::AssertionFailure() << "xdotool did not drag from " << Text(grip);
    return StandsAt(sites_.front(), before + QPoint(40, 0), 0);
  }

  // Opens a menu with a right click at the point once one of the windows given stands there (a
  // window manager may raise another over it, until the layers are put back); true once the menu is
  // ready for keys.
  testing::AssertionResult OpenMenu(QPoint at, const std::vector<QString>& on) {
    QString there;
    if (!Settles([&] {
          there = ClientAt(at);
          return std::find(on.begin(), on.end(), there) != on.end();
        })) {
      return testing::AssertionFailure() << "waited " << kSettleMs << " ms for "
                                         << (on.size() > 1 ? "a site" : NameOf(on.front())) << " at " << Text(at)
                                         << "; " << NameOf(there) << " stands there; " << Stack();
    }
    menu_ = x11::cMenu(player_.processId());
    if (!x11::Xdo(ClickAt(at, 3))) return testing::AssertionFailure() << "xdotool did not click at " << Text(at);
    const testing::AssertionResult ready = menu_.Ready();
    if (ready) return ready;
    return testing::AssertionFailure() << ready.message() << "; the right click at " << Text(at) << " fell on "
                                       << NameOf(ClientAt(at)) << "; " << Stack();
  }
  // Presses the keys in the open menu; true once it has closed and let the keyboard and the pointer go.
  testing::AssertionResult InMenu(const QStringList& keys) {
    if (!x11::Xdo(QStringList{QStringLiteral("key")} + keys)) {
      return testing::AssertionFailure() << "xdotool did not press " << keys.join(QLatin1Char(' ')).toStdString();
    }
    return menu_.Closed();
  }
  testing::AssertionResult FromPastilleMenu(const QStringList& keys) {
    const testing::AssertionResult opened = OpenMenu(Centre(pastille_rect_), {pastille_});
    return opened ? InMenu(keys) : opened;
  }
  // A point of the first site's slide background, in slide pixels, on the screen.
  QPoint OnSite(int x, int y) {
    const QRect rect = x11::Geometry(sites_.front());
    return rect.topLeft() + QPoint(x * rect.width() / x11::kLocalWidth, y * rect.height() / x11::kLocalHeight);
  }
  // A point of the first site's slide background that neither the pastille nor the dialog's frame
  // covers; (-1, -1) when there is none. The points miss test*local's button and its clear band
  // (the second site's picture leaves parts of its window clear, where a click reaches no window).
  QPoint FreeOnSite(const QRect& dialog) {
    const QRect around = dialog.adjusted(-40, -60, 40, 40);
    const QRect rect = x11::Geometry(sites_.front());
    for (const QPointF& share : {QPointF(0.05, 0.94), QPointF(0.5, 0.94), QPointF(0.8, 0.94), QPointF(0.05, 0.5),
                                 QPointF(0.8, 0.5), QPointF(0.5, 0.5), QPointF(0.5, 0.08), QPointF(0.8, 0.08)}) {
      const QPoint point = rect.topLeft() + QPoint(qRound(share.x() * rect.width()), qRound(share.y() * rect.height()));
      if (!pastille_rect_.contains(point) && !around.contains(point)) return point;
    }
    return QPoint(-1, -1);
  }
  // Where the first site, the dialog and the pastille stand, for a message.
  std::string Places(const QRect& dialog) {
    return "the first site at " + Text(x11::Geometry(sites_.front())) + ", the dialog at " + Text(dialog) +
           ", the pastille at " + Text(pastille_rect_);
  }

  // A corner of the screen off the player's windows and their frames, as a task bar's place; (-1, -1)
  // when there is none.
  QPoint AwayFromPlayer() {
    const std::vector<cWindow> ours = x11::VisibleWindowsOf(player_.processId());
    for (const QPoint corner : {QPoint(4, 796), QPoint(1276, 796), QPoint(1276, 4), QPoint(4, 4)}) {
      if (std::none_of(ours.begin(), ours.end(),
                       [&](const cWindow& window) { return window.rect.adjusted(-40, -60, 40, 40).contains(corner); })) {
        return corner;
      }
    }
    return QPoint(-1, -1);
  }
  bool KeyboardOnASite() {
    return std::find(sites_.begin(), sites_.end(), x11::KeyboardClient()) != sites_.end();
  }
  // A left click on a point of a site that the dialog leaves free, then the pointer to a corner off
  // the player's windows; true once the clicked site holds the keyboard and, the click being no
  // drag, the site stands still where it stood, as large; its id in *site.
  testing::AssertionResult ClickSiteAndLeave(const QRect& dialog, QString* site) {
    const QPoint on_site = FreeOnSite(dialog);
    if (on_site == QPoint(-1, -1)) {
      return testing::AssertionFailure() << "no point of the site lies free of the dialog: " << Places(dialog);
    }
    const QPoint away = AwayFromPlayer();
    if (away == QPoint(-1, -1)) return testing::AssertionFailure() << "no corner lies off the player's windows";
    const QRect stood = x11::Geometry(sites_.front());
    if (!x11::Xdo(ClickAt(on_site, 1) + At(away))) return testing::AssertionFailure() << "xdotool did not click";
    if (!Settles([&] { return KeyboardOnASite(); })) {
      return testing::AssertionFailure() << "waited " << kSettleMs << " ms for the keyboard on the site clicked at "
                                         << Text(on_site) << "; it is on " << KeyboardName();
    }
    QRect now;
    if (!StandsStill(sites_.front(), &now, [&](const QRect& seen) { return seen == stood; })) {
      return testing::AssertionFailure() << "the click at " << Text(on_site) << ", the pointer then moved to "
                                         << Text(away) << ", left the site at " << Text(now) << "; it stood at "
                                         << Text(stood);
    }
    *site = x11::KeyboardClient();
    return testing::AssertionSuccess();
  }

  // Picks of each target without the pointer on it, each after a click on a site with the pointer
  // moved away: by a pager's request (xdotool, source 2), by an old tool's (wmctrl, source 0), and
  // by Alt+Tab, which goes back to the window picked before the click where the window manager binds
  // it (the window it activates is read from its announcements). The picked window keeps the
  // keyboard.
  void ExpectPicksKept(const std::vector<QString>& targets, const QRect& dialog) {
    x11::cActiveWindowLog log;
    ASSERT_TRUE(log.Start());
    const char* const ways[] = {"xdotool windowactivate", "wmctrl -i -a", "Alt+Tab"};
    std::map<std::string, std::pair<int, int>> kept;  // by way: kept, tried
    for (const QString& target : targets) {
      for (const std::string way : ways) {
        QString site;
        ASSERT_TRUE(ClickSiteAndLeave(dialog, &site));
        QString picked = target;
        const qsizetype seen = log.Values().size();
        if (way == ways[0]) {
          ASSERT_TRUE(x11::Xdo({QStringLiteral("windowactivate"), target}));
        } else if (way == ways[1]) {
          ASSERT_EQ(x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), target}).status, 0);
        } else {
          ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("alt+Tab")}));
          picked.clear();
          x11::WaitFor(
              [&] {
                const QStringList values = log.Values();
                for (qsizetype i = seen; i < values.size() && picked.isEmpty(); ++i) {
                  if (values[i] != site && values[i] != QStringLiteral("0")) picked = values[i];
                }
                return !picked.isEmpty();
              },
              kRefusalMs);
          // Not bound: the window manager activated nothing.
          if (picked.isEmpty()) continue;
        }
        ++kept[way].second;
        const std::string name = names_.count(picked) != 0 ? names_[picked].toStdString() : picked.toStdString();
        if (Settles([&] { return x11::KeyboardClient() == picked; })) {
          ++kept[way].first;
        } else {
          ADD_FAILURE() << name << " picked by " << way << " after a click on a site lost the keyboard to "
                        << KeyboardName();
        }
      }
    }
    for (const std::string way : ways) {
      std::printf("%s: picks kept by %s: %d of %d\n", GetParam().name, way.c_str(), kept[way].first,
                  kept[way].second);
    }
  }

  // One click on a site with a dialog open: the keyboard ends on the site, and each activation that
  // the window manager makes of another window is answered (the site active again) at most once.
  void ExpectAClickOnASiteAnsweredOnce(const QRect& dialog) {
    x11::cActiveWindowLog log;
    ASSERT_TRUE(log.Start());
    ASSERT_TRUE(x11::WaitFor([&] { return !log.Values().isEmpty(); }, kSettleMs)) << "xprop reported no active window";
    const qsizetype before = log.Values().size();
    const QPoint on_site = FreeOnSite(dialog);
    ASSERT_NE(on_site, QPoint(-1, -1)) << "no point of the site lies free of the dialog: " << Places(dialog);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(x11::Xdo(ClickAt(on_site, 1)));
    x11::WaitFor([&] { return KeyboardOnASite(); }, kSettleMs);
    const qint64 reached = clock.elapsed();
    EXPECT_TRUE(Settles([&] { return KeyboardOnASite(); })) << "the clicked site is without the keyboard, which is on "
                                                            << KeyboardName();
    const QString site = x11::KeyboardClient();
    const QStringList values = log.Values().mid(before);
    int others = 0;
    int answers = 0;
    QStringList shown;
    // A window announced again with no other window between (xfwm4 writes the property again for
    // one focus, and announces None between focuses) is no new activation.
    QString previous;
    for (const QString& value : values) {
      if (value != QStringLiteral("0") && value != previous) {
        if (value != site) ++others;
        if (value == site && others > 0) ++answers;
        previous = value;
      }
      shown.append(names_.count(value) != 0 ? names_[value] : value == QStringLiteral("0") ? QStringLiteral("none") : value);
    }
    const qsizetype distinct = QSet<QString>(values.begin(), values.end()).size();
    std::printf("%s: a click on a site with a dialog open: keyboard on the site after %lld ms; the active window "
                "took %lld values, %lld distinct: %s\n",
                GetParam().name, static_cast<long long>(reached), static_cast<long long>(values.size()),
                static_cast<long long>(distinct), shown.join(QStringLiteral(", ")).toStdString().c_str());
    EXPECT_LE(answers, others) << "an activation was answered more than once: " << shown.join(QStringLiteral(", ")).toStdString();
  }

  // A site clicked, then picked again, ten rounds for each way of picking (a pager's request, an
  // old tool's, a plain raise), with two busy loops on the player's core: the window manager's
  // activations of the dialog and the pastille that the layers raise again over the picked site
  // leave the keyboard on the site each time.
  void ExpectSitePicksKeptUnderLoad(const QString& dialog) {
    const std::pair<const char*, QStringList> ways[] = {
        {"xdotool", {QStringLiteral("windowactivate")}},
        {"wmctrl", {QStringLiteral("-i"), QStringLiteral("-a")}},
        {"xdotool", {QStringLiteral("windowraise")}}};
    constexpr int kRounds = 10;
    cCoreLoad load(static_cast<pid_t>(player_.processId()), 2);
    ASSERT_TRUE(load.Runs()) << "the player and the busy loops could not be held to one core";
    for (const auto& [tool, arguments] : ways) {
      const std::string way = tool + (" " + arguments.join(QLatin1Char(' ')).toStdString());
      int kept = 0;
      for (int round = 0; round < kRounds; ++round) {
        QString site;
        ASSERT_TRUE(ClickSiteAndLeave(x11::Geometry(dialog), &site));
        ASSERT_EQ(x11::RunTool(QString::fromLatin1(tool), arguments + QStringList{site}).status, 0) << way;
        const bool settled = Settles([&] {
          return x11::KeyboardClient() == site && x11::Above(dialog, site) && x11::Above(pastille_, site);
        });
        if (settled) ++kept;
        EXPECT_TRUE(settled) << "the site picked again by " << way << " in round " << round
                             << " with the player's core busy left the keyboard on " << KeyboardName() << "; "
                             << Stack();
      }
      std::printf("%s: a clicked site picked again by %s, the player's core busy: kept %d of %d\n", GetParam().name,
                  way.c_str(), kept, kRounds);
    }
  }

  // A site raised again by the desktop without a click on it: with the site moved clear of the
  // pastille and the dialog moved over it, each round puts the site under the dialog by a gesture
  // on it (a press of each button, side buttons too, or its menu, a popup that takes the pointer),
  // then raises it: a pager's pick, an old tool's pick, a plain raise (the only one without a
  // window manager). Within 2 s the dialog and the pastille stand above the site again, and a pick
  // leaves the keyboard on the site.
  void ExpectLayersBackOverARaisedSite(const QString& dialog) {
    const QString site = sites_.front();
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowmove"), site, QStringLiteral("60"), QStringLiteral("100")}));
    ASSERT_TRUE(StandsAt(site, QPoint(60, 100), 0)) << "the site did not move to 60,100";
    const QRect rect = x11::Geometry(site);
    ASSERT_FALSE(rect.contains(Centre(pastille_rect_))) << "the site covers the pastille's centre";
    const QPoint over = rect.topLeft() + QPoint(rect.width() / 3, rect.height() / 4);
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowmove"), dialog, QString::number(over.x()), QString::number(over.y())}));
    // A dialog that still stands where it stood may already cross the site.
    ASSERT_TRUE(StandsAt(dialog, over, 60)) << "the dialog did not move over the site";
    ASSERT_TRUE(StandsAt(site, QPoint(60, 100), 0)) << "the site left 60,100 as the dialog moved";
    const auto layered = [&] { return x11::Above(dialog, site) && x11::Above(pastille_, site); };
    const QPoint on_site = FreeOnSite(x11::Geometry(dialog));
    ASSERT_NE(on_site, QPoint(-1, -1)) << "no point of the site lies free of the dialog: "
                                       << Places(x11::Geometry(dialog));
    enum class eRaise { kPagerPick, kToolPick, kPlain };
    struct cRound {
      int button;  // 3: the site menu, opened and dismissed with Escape
      eRaise raise;
    };
    const std::vector<cRound> rounds =
        Bare() ? std::vector<cRound>{{1, eRaise::kPlain}, {2, eRaise::kPlain}, {3, eRaise::kPlain},
                                     {8, eRaise::kPlain}, {9, eRaise::kPlain}}
               : std::vector<cRound>{{1, eRaise::kPagerPick}, {2, eRaise::kToolPick}, {3, eRaise::kPagerPick},
                                     {8, eRaise::kPlain},     {9, eRaise::kToolPick}};
    for (const cRound& round : rounds) {
      if (round.button == 3) {
        ASSERT_TRUE(OpenMenu(on_site, sites_)) << "the site menu did not map";
        ASSERT_TRUE(InMenu({QStringLiteral("Escape")})) << "the site menu stayed";
      } else {
        ASSERT_TRUE(x11::Xdo(ClickAt(on_site, round.button)));
      }
      ASSERT_TRUE(Settles(layered)) << "after button " << round.button << " on the site; " << Stack();
      const char* what = round.raise == eRaise::kPagerPick ? "a pager's pick"
                         : round.raise == eRaise::kToolPick ? "an old tool's pick"
                                                            : "a plain raise";
      const std::pair<QString, QStringList> tool =
          round.raise == eRaise::kPagerPick ? std::pair{QStringLiteral("xdotool"), QStringList{QStringLiteral("windowactivate"), site}}
          : round.raise == eRaise::kToolPick
              ? std::pair{QStringLiteral("wmctrl"), QStringList{QStringLiteral("-i"), QStringLiteral("-a"), site}}
              : std::pair{QStringLiteral("xdotool"), QStringList{QStringLiteral("windowraise"), site}};
      QElapsedTimer clock;
      clock.start();
      ASSERT_EQ(x11::RunTool(tool.first, tool.second).status, 0) << what;
      const bool back = Settles(layered, 2000);
      const std::string outcome =
          back ? "the dialog and the pastille above it again after " + std::to_string(clock.elapsed() - kHoldMs) + " ms"
               : "the site stays above them; " + Stack();
      std::printf("%s: a site raised by %s after button %d: %s\n", GetParam().name, what, round.button,
                  outcome.c_str());
      EXPECT_TRUE(back) << "a site raised by " << what << " after button " << round.button
                        << " stays above the dialog or the pastille; " << Stack();
      if (round.raise != eRaise::kPlain) {
        EXPECT_TRUE(Settles([&] { return x11::KeyboardClient() == site; }))
            << "the site picked by " << what << " after button " << round.button << " left the keyboard on "
            << KeyboardName();
      }
    }
    // A click on the site, a user's act, leaves their order right for the steps that follow.
    ASSERT_TRUE(x11::Xdo(ClickAt(on_site, 1)));
    ASSERT_TRUE(Settles(layered)) << "after a click on the site; " << Stack();
  }

  // The window manager's desktops; two asked for where it keeps one. False where it keeps fewer.
  static bool TwoDesktops() {
    const auto desktops = [] {
      const QStringList number = x11::PropertyValues(x11::Root(), "_NET_NUMBER_OF_DESKTOPS");
      return number.isEmpty() ? 0 : number.front().toInt();
    };
    if (desktops() == 1) {
      x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-n"), QStringLiteral("2")});
      x11::WaitFor([&] { return desktops() >= 2; }, kRefusalMs);
    }
    return desktops() >= 2;
  }
  // Asks the window manager to move the window to the second desktop; true once the user no longer
  // sees it.
  bool SendAway(const QString& id) {
    return x11::RunTool(QStringLiteral("wmctrl"),
                        {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"), QStringLiteral("1")})
                   .status == 0 &&
           x11::WaitFor([&] { return !OnScreen(id); }, kRefusalMs);
  }
  // Waits until the first desktop is shown with the windows on screen there, after requests that
  // take the user and the windows there; the failure tells where they stand.
  testing::AssertionResult FirstDesktopShows(const std::vector<QString>& ids) {
    const auto shown = [] { return x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").join(QLatin1Char(' ')); };
    if (Settles([&] {
          return shown() == QStringLiteral("0") &&
                 std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return OnScreen(id); });
        })) {
      return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "waited " << kSettleMs << " ms for the first desktop with the windows on screen there: desktop "
            << shown().toStdString() << " is shown";
    for (const QString& id : ids) {
      failure << "; " << NameOf(id) << (OnScreen(id) ? " on screen" : " off screen") << " on desktop "
              << x11::PropertyValues(id, "_NET_WM_DESKTOP").join(QLatin1Char(' ')).toStdString() << ", WM_STATE "
              << x11::PropertyValues(id, "WM_STATE").join(QLatin1Char(' ')).toStdString();
    }
    return failure;
  }
  // Hands a link over to the running player, as a browser does.
  void HandLinkOver() {
    const x11::cToolRun start =
        x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Atour")}, 60000, environment_);
    EXPECT_EQ(start.status, 0) << start.err.constData();
  }
  // The window manager started for the row still runs.
  void ExpectManagerRuns(const char* when) {
    EXPECT_TRUE(manager_.state() == QProcess::Running && x11::WindowManagerRuns())
        << "the window manager ended " << when;
  }

  // Three rounds of: the access window from the pastille menu, sent to another desktop (the
  // pastille goes along under some window managers), a link handed over, the dialog closed from the
  // window manager. The window manager keeps running; each link brings the dialog and the pastille
  // back as they were.
  void ExpectDialogsBackFromAnotherDesktopRounds() {
    if (!TwoDesktops()) return;
    for (int round = 1; round <= 3; ++round) {
      ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
      const cWindow dialog = WaitNamed(kAccessTitle);
      ASSERT_FALSE(dialog.id.isEmpty()) << "the access window did not map, round " << round;
      ASSERT_TRUE(Settles([&] { return OnScreen(dialog.id); })) << "the access window is not on screen";
      // Shown once it holds the keyboard: an activation still on its way would bring it back.
      ASSERT_TRUE(KeyboardSettlesOn(dialog.id)) << "the access window from the pastille menu, round " << round;
      cDialogLook before;
      ASSERT_TRUE(LookSettles(dialog.id, &before)) << "the access window, round " << round;
      ASSERT_TRUE(SendAway(dialog.id)) << "the access window stayed on the desktop shown, round " << round;
      ExpectManagerRuns("after a dialog went to another desktop");
      HandLinkOver();
      const bool back = x11::WaitFor([&] { return OnScreen(dialog.id) && OnScreen(pastille_); }, kSettleMs);
      ExpectManagerRuns("after a link brought a dialog back from another desktop");
      std::printf("%s: round %d, a link to the access window on another desktop: %s\n", GetParam().name, round,
                  back ? "back with the pastille" : "away");
      EXPECT_TRUE(back) << "the access window or the pastille stayed away after a link, round " << round;
      if (back) ExpectLookKept(GetParam().name, dialog.id, before, "back from another desktop by a link");
      ASSERT_EQ(x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), dialog.id}).status, 0);
      ASSERT_TRUE(Gone(kAccessTitle)) << "the access window stayed, round " << round;
      ExpectManagerRuns("after a dialog was closed");
      // Where the window manager did not bring the pastille back, the next round has no menu.
      if (!OnScreen(pastille_)) {
        x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
        x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), pastille_,
                                                QStringLiteral("-t"), QStringLiteral("0")});
        ASSERT_TRUE(FirstDesktopShows({pastille_})) << "the pastille stayed away";
      }
    }
  }

  // Asks the window manager to move the window to the second desktop; true once it notes it there.
  static bool ToSecondDesktop(const QString& id) {
    const QStringList second = {QStringLiteral("1")};
    return x11::RunTool(QStringLiteral("wmctrl"),
                        {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"), second.front()})
                   .status == 0 &&
           x11::WaitFor([&] { return x11::PropertyValues(id, "_NET_WM_DESKTOP") == second; }, kSettleMs);
  }
  // Shows the second desktop, then the first again; true once the first is shown.
  static bool SwitchAwayAndBack() {
    for (const char* desktop : {"1", "0"}) {
      const QStringList shown = {QString::fromLatin1(desktop)};
      if (x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), shown.front()}).status != 0 ||
          !x11::WaitFor([&] { return x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP") == shown; }, kSettleMs)) {
        return false;
      }
    }
    return true;
  }

  // fluxbox: the dialog, back by a link from a minimise on the second desktop, stays shown after a
  // switch away and back; so does it when, minimised again, a link brings it back, and when,
  // minimised and sent to the second desktop again, the pastille menu's item does (fluxbox leaves
  // later map requests of a window restored so unanswered).
  void ExpectRestoredDialogKeptAtSwitches(const QString& dialog) {
    const auto state = [&] {
      return "WM_STATE " + x11::PropertyValues(dialog, "WM_STATE").join(' ').toStdString() + ", _NET_WM_STATE " +
             x11::PropertyValues(dialog, "_NET_WM_STATE").join(' ').toStdString() + ", its desktop " +
             x11::PropertyValues(dialog, "_NET_WM_DESKTOP").join(' ').toStdString();
    };
    struct cRound {
      const char* how;
      bool again;  // minimised again first
      bool sent;   // and sent to the second desktop
      bool by_menu;
    };
    const cRound rounds[] = {{"a link, from a minimise on the second desktop", false, true, false},
                             {"a link, minimised again", true, false, false},
                             {"the pastille menu's item, minimised again on the second desktop", true, true, true}};
    for (const cRound& round : rounds) {
      if (round.again) {
        ASSERT_TRUE(Minimise(dialog) && (!round.sent || ToSecondDesktop(dialog))) << "the access window stayed";
        if (round.by_menu) {
          ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
        } else {
          HandLinkOver();
        }
        ASSERT_TRUE(x11::WaitFor([&] { return OnScreen(dialog); }, kSettleMs))
            << round.how << " left the access window hidden; " << state();
      }
      ASSERT_TRUE(SwitchAwayAndBack()) << "fluxbox did not switch desktops";
      const bool stays = x11::WaitFor([&] { return OnScreen(dialog); }, kSettleMs);
      std::printf("%s: the access window back by %s, then a switch away and back: %s\n", GetParam().name, round.how,
                  stays ? "shown" : "lost");
      EXPECT_TRUE(stays) << "the access window back by " << round.how << " is hidden after a switch; " << state();
    }
  }

  // The access window from the pastille menu, minimised, then away from the desktop shown in either
  // order: the user goes to the second desktop, or the dialog is sent there. A link handed over brings
  // it back on screen as it was, with the pastille, and the window manager keeps running. Under
  // fluxbox, the dialog sent there and brought back stays shown after a switch away and back.
  void ExpectMinimisedDialogsBackFromAnotherDesktop() {
    if (!minimises_dialogs_ || !TwoDesktops()) return;
    const std::string manager = GetParam().name;
    for (const bool user_goes : {false, true}) {
      // muffin, after a switch away and back that focuses a window on arrival, gives a click on that
      // window no focus once another program's window mapped since, until another window held the
      // keyboard (two xlogos and an xterm do the same without the player): the row's later click on a
      // site would find the keyboard in the xterm.
      if (user_goes && manager == "muffin") continue;
      const char* how = user_goes ? "the user went to the second desktop" : "the dialog was sent to the second desktop";
      ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
      const cWindow dialog = WaitNamed(kAccessTitle);
      ASSERT_FALSE(dialog.id.isEmpty()) << "the access window did not map";
      ASSERT_TRUE(Settles([&] { return OnScreen(dialog.id); })) << "the access window is not on screen";
      // Shown once it holds the keyboard: an activation still on its way would bring it back.
      ASSERT_TRUE(KeyboardSettlesOn(dialog.id)) << "the access window from the pastille menu";
      cDialogLook before;
      ASSERT_TRUE(LookSettles(dialog.id, &before)) << "the access window";
      if (!Minimise(dialog.id)) {
        std::printf("%s: the access window was not minimised\n", GetParam().name);
        return;
      }
      if (user_goes) {
        const QStringList second = {QStringLiteral("1")};
        x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
        ASSERT_TRUE(x11::WaitFor([&] { return x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP") == second; },
                                 kSettleMs))
            << "the second desktop is not shown";
      } else {
        ASSERT_TRUE(ToSecondDesktop(dialog.id)) << "the minimised access window stayed on the first desktop";
      }
      ExpectManagerRuns("after a minimised dialog went away from the desktop shown");
      HandLinkOver();
      const bool back = x11::WaitFor([&] { return OnScreen(dialog.id) && OnScreen(pastille_); }, kSettleMs);
      ExpectManagerRuns("after a link to a minimised dialog away from the desktop shown");
      std::printf("%s: the access window minimised, then %s: a link brought it %s\n", GetParam().name, how,
                  back ? "back" : "nowhere");
      EXPECT_TRUE(back) << "a link left the minimised access window hidden after " << how << "; WM_STATE "
                        << x11::PropertyValues(dialog.id, "WM_STATE").join(' ').toStdString() << ", _NET_WM_STATE "
                        << x11::PropertyValues(dialog.id, "_NET_WM_STATE").join(' ').toStdString() << ", its desktop "
                        << x11::PropertyValues(dialog.id, "_NET_WM_DESKTOP").join(' ').toStdString()
                        << ", the one shown "
                        << x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").join(' ').toStdString();
      if (back) ExpectLookKept(GetParam().name, dialog.id, before, "back from a minimise on another desktop by a link");
      if (back && !user_goes && manager == "fluxbox") ExpectRestoredDialogKeptAtSwitches(dialog.id);
      // Both go back to the first desktop for the steps that follow, and the dialog closes there once
      // the window manager's note of the desktop switched (openbox shows one at the screen's centre
      // for a moment) leaves the pastille free for the next press.
      x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
      for (const QString& id : {dialog.id, pastille_}) {
        x11::RunTool(QStringLiteral("wmctrl"),
                     {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"), QStringLiteral("0")});
      }
      ASSERT_TRUE(FirstDesktopShows({dialog.id, pastille_}))
          << "the access window or the pastille stayed off the first desktop";
      ASSERT_EQ(
          x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), dialog.id}).status, 0);
      ASSERT_TRUE(Gone(kAccessTitle)) << "the access window stayed";
      ExpectManagerRuns("after a dialog back from a minimise on another desktop was closed");
      ASSERT_TRUE(Settles([&] { return ClientAt(Centre(pastille_rect_)) == pastille_; }))
          << "the pastille's centre stays covered by window " << ClientAt(Centre(pastille_rect_)).toStdString();
    }
  }

  // The client window of the root's child that the pointer finds at the point (it moves there): the
  // child itself, or the client a window manager's frame holds.
  static QString ClientAt(QPoint point) {
    const x11::cToolRun run = x11::RunTool(
        QStringLiteral("xdotool"), At(point) + QStringList{QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    QString child;
    for (const QByteArray& line : run.out.split('\n')) {
      if (line.startsWith("WINDOW=")) child = QString::fromLatin1(line.mid(7));
    }
    const std::vector<QString> children = x11::StackingOrder();
    const std::vector<QString> clients = x11::ClientsInServerOrder();
    const auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end() || children.size() != clients.size()) return child;
    return clients[static_cast<size_t>(found - children.begin())];
  }

  // Moves the dialog beside the terminal, clear of it, so that a click on the terminal is the
  // terminal's; true once it stands there.
  testing::AssertionResult MoveBeside(const QString& dialog, const QString& terminal) {
    const QRect typing = x11::Geometry(terminal);
    const QPoint beside(typing.x() >= 400 ? typing.x() - 380 : typing.right() + 60, typing.y());
    const QStringList move = {QStringLiteral("windowmove"), dialog, QString::number(beside.x()),
                              QString::number(beside.y())};
    if (!x11::Xdo(move)) return testing::AssertionFailure() << "xdotool did not move the dialog";
    const testing::AssertionResult moved = StandsAt(dialog, beside, 60);
    if (!moved || !x11::Geometry(dialog).intersects(typing)) return moved;
    return testing::AssertionFailure() << "the dialog at " << Text(x11::Geometry(dialog)) << " crosses the terminal at "
                                       << Text(typing);
  }

  // The pastille stands for the player: with the access window open beside the terminal and the
  // terminal clicked, a pick of the pastille (an old tool's, wmctrl) gives the access window the
  // keyboard, and Alt+Tab then goes on to the terminal, where a line typed arrives; Alt+Tab again
  // goes back to the access window, where the address typed arrives and Return opens it. No window
  // of the player asks for attention.
  void ExpectThePastillePickedIntoTheDialog(const QString& dialog, const QString& terminal, const QString& typed_file,
                                            QByteArray* typed) {
    ASSERT_TRUE(x11::WaitFor([&] { return OnScreen(dialog) && OnScreen(pastille_); }, kSettleMs))
        << "the access window or the pastille is off the desktop shown";
    ASSERT_TRUE(MoveBeside(dialog, terminal)) << "the access window stays over the terminal";
    ASSERT_TRUE(x11::Xdo(ClickAt(Centre(x11::Geometry(terminal)), 1)));
    ASSERT_TRUE(TypeLine(terminal, QStringLiteral("before-the-pastille-is-picked"), typed_file, typed))
        << "the clicked terminal";
    const QStringList pick = {QStringLiteral("-i"), QStringLiteral("-a"), pastille_};
    ASSERT_EQ(x11::RunTool(QStringLiteral("wmctrl"), pick).status, 0);
    const testing::AssertionResult picked = KeyboardSettlesOn(dialog);
    EXPECT_TRUE(picked) << "the pastille picked from the terminal";
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("alt+Tab")}));
    const testing::AssertionResult on =
        TypeLine(terminal, QStringLiteral("after-alt-tab-from-the-dialog"), typed_file, typed);
    EXPECT_TRUE(on) << "a line typed after Alt+Tab from the access window";
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("alt+Tab")}));
    const testing::AssertionResult back = KeyboardSettlesOn(dialog);
    EXPECT_TRUE(back) << "Alt+Tab from the terminal";
    // Keys sent while the keyboard is elsewhere would reach another window.
    const bool typed_in = back && x11::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
                          x11::Xdo({QStringLiteral("type"), QStringLiteral("test*local")}) &&
                          x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}) && Gone(kAccessTitle);
    EXPECT_TRUE(typed_in) << "the address typed after Alt+Tab back to the player did not reach the access window; "
                             "keyboard on "
                          << KeyboardName();
    std::printf("%s: the pastille picked from the terminal: the keyboard %s the access window; Alt+Tab: the "
                "terminal %s; Alt+Tab again: the address %s the access window\n",
                GetParam().name, picked ? "in" : "off", on ? "typed in" : "without it", typed_in ? "typed in" : "off");
    ExpectOneTaskBarEntry("the pastille picked into the access window");
  }

  // The keyboard in the terminal, the pastille picked from it into the access window; true once the
  // access window holds the keyboard.
  testing::AssertionResult TypedThenPastillePicked(const QString& dialog, const QString& terminal,
                                                   const QString& typed_file, QByteArray* typed) {
    const testing::AssertionResult moved = MoveBeside(dialog, terminal);
    if (!moved) return moved;
    if (!x11::Xdo(ClickAt(Centre(x11::Geometry(terminal)), 1))) {
      return testing::AssertionFailure() << "xdotool did not click the terminal";
    }
    const testing::AssertionResult typed_in =
        TypeLine(terminal, QStringLiteral("typed-before-the-pick"), typed_file, typed);
    if (!typed_in) return typed_in;
    const QStringList pick = {QStringLiteral("-i"), QStringLiteral("-a"), pastille_};
    if (x11::RunTool(QStringLiteral("wmctrl"), pick).status != 0) {
      return testing::AssertionFailure() << "wmctrl did not pick the pastille";
    }
    return KeyboardSettlesOn(dialog);
  }

  // A program's global key pressed in the access window that took the keyboard from the pastille,
  // then the dialog sent to another desktop: the window manager falls back to the pastille, and the
  // player asks for no other program's activation. A link brings the dialog back.
  void ExpectNoPassOnAfterAGlobalKey(const QString& dialog, const QString& terminal, const QString& typed_file,
                                     QByteArray* typed) {
    if (!TwoDesktops()) return;
    ASSERT_TRUE(TypedThenPastillePicked(dialog, terminal, typed_file, typed))
        << "the pastille picked from the terminal";
    cOwnClient binder;
    cOwnClient pager;
    ASSERT_TRUE(binder.Usable() && pager.Usable() && binder.BindGlobalKey());
    pager.ListenToRootRequests();
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("F12")}));
    ASSERT_TRUE(binder.GlobalKeyPressed(kSettleMs)) << "waited " << kSettleMs << " ms for F12 to reach its binding";
    ASSERT_TRUE(SendAway(dialog)) << "the access window stayed on the desktop shown";
    // The window manager's fallback, and whatever the player answers it with.
    Settles([&] { return !x11::KeyboardClient().isEmpty(); });
    const std::vector<QString> asked = pager.ActivationsAsked();
    const bool none = std::find(asked.begin(), asked.end(), terminal) == asked.end();
    std::printf("%s: a global key in the access window, then the dialog sent away: the terminal %s, the keyboard "
                "on %s\n",
                GetParam().name, none ? "not activated" : "activated", KeyboardName().c_str());
    EXPECT_TRUE(none) << "the player activated the terminal after a global key and the dialog sent away";
    HandLinkOver();
    ASSERT_TRUE(x11::WaitFor([&] { return OnScreen(dialog); }, kSettleMs)) << "a link left the access window away";
  }

  // The terminal the user came from to the access window closed, then Alt+Tab in the access window:
  // the keyboard goes on to the other terminal shown.
  void ExpectAltTabToTheOtherTerminalWhenTheOneLeftCloses(const QString& dialog, const QString& terminal,
                                                          const QString& typed_file, QByteArray* typed) {
    const QRect corner = FreeCorner(QSize(260, 120), x11::Geometry(terminal).adjusted(-20, -20, 20, 20));
    ASSERT_FALSE(corner.isEmpty()) << "no corner of the screen lies free for a second terminal";
    QProcess second;
    const QString left_file = scratch_.filePath(QStringLiteral("typed-left"));
    const QString left = Mapped(second, QStringLiteral("xterm"),
                                {QStringLiteral("-geometry"),
                                 QStringLiteral("40x6+%1+%2").arg(corner.x()).arg(corner.y()), QStringLiteral("-e"),
                                 QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 QStringLiteral("exec cat > \"$0\""), left_file},
                                QStringLiteral("kp-typing-left"), corner);
    ASSERT_FALSE(left.isEmpty()) << "the second xterm did not map";
    QByteArray typed_left;
    ASSERT_TRUE(TypedThenPastillePicked(dialog, left, left_file, &typed_left))
        << "the pastille picked from the second terminal";
    second.kill();
    second.waitForFinished();
    // Gone from the server and from the window manager's list, where the player looks for it.
    ASSERT_TRUE(x11::WaitFor(
        [&] {
          return x11::Geometry(left).isEmpty() &&
                 !x11::PropertyValues(x11::Root(), "_NET_CLIENT_LIST").contains(left);
        },
        kSettleMs))
        << "the second terminal stayed";
    ASSERT_TRUE(KeyboardSettlesOn(dialog)) << "the access window as the second terminal closed";
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("alt+Tab")}));
    const testing::AssertionResult on =
        TypeLine(terminal, QStringLiteral("after-alt-tab-the-one-left-closed"), typed_file, typed);
    std::printf("%s: Alt+Tab from the access window, the terminal left closed: the other terminal %s\n",
                GetParam().name, on ? "typed in" : "without the keyboard");
    EXPECT_TRUE(on) << "a line typed after Alt+Tab";
  }

  // The keyboard in the terminal, the access window open beside it: the desktop switched away and
  // back, by the window manager's keys and by wmctrl, leaves the keyboard in the terminal.
  void ExpectTheTerminalKeptAcrossDesktopSwitches(const QString& dialog, const QString& terminal,
                                                  const QString& typed_file, QByteArray* typed) {
    if (!TwoDesktops()) return;
    ASSERT_TRUE(MoveBeside(dialog, terminal)) << "the access window stays over the terminal";
    ASSERT_TRUE(x11::Xdo(ClickAt(Centre(x11::Geometry(terminal)), 1)));
    ASSERT_TRUE(TypeLine(terminal, QStringLiteral("before-the-switches"), typed_file, typed)) << "the clicked terminal";
    const auto shown_is = [](const char* desktop) {
      return x11::WaitFor(
          [&] { return x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP") == QStringList{QLatin1String(desktop)}; },
          kSettleMs);
    };
    const struct {
      const char* how;
      QStringList away;
      QStringList back;
      bool by_keys;
    } ways[] = {
        {"by the window manager's keys", {QStringLiteral("key"), QStringLiteral("ctrl+alt+Right")},
         {QStringLiteral("key"), QStringLiteral("ctrl+alt+Left")}, true},
        {"by wmctrl", {QStringLiteral("-s"), QStringLiteral("1")}, {QStringLiteral("-s"), QStringLiteral("0")}, false},
    };
    for (const auto& way : ways) {
      const auto run = [&](const QStringList& arguments) {
        return way.by_keys ? x11::Xdo(arguments) : x11::RunTool(QStringLiteral("wmctrl"), arguments).status == 0;
      };
      ASSERT_TRUE(run(way.away) && shown_is("1")) << "the desktop did not switch away " << way.how;
      ASSERT_TRUE(run(way.back) && shown_is("0")) << "the desktop did not switch back " << way.how;
      const testing::AssertionResult kept = TypeLine(terminal, QStringLiteral("after-the-switch"), typed_file, typed);
      std::printf("%s: a desktop switch away and back %s: the terminal %s the keyboard\n", GetParam().name, way.how,
                  kept ? "kept" : "lost");
      EXPECT_TRUE(kept) << "a line typed after a desktop switch away and back " << way.how;
    }
  }

  // With the access window sent to another desktop, the user types in the terminal while links are
  // handed over, three rounds: every line reaches the terminal, and each link brings the dialog back.
  void ExpectTypingKeptThroughLinksToADialogAway(const QString& dialog, const QString& terminal,
                                                 const QString& typed_file, QByteArray* typed) {
    if (!TwoDesktops()) return;
    ASSERT_TRUE(MoveBeside(dialog, terminal)) << "the access window stays over the terminal";
    for (int round = 1; round <= 3; ++round) {
      ASSERT_TRUE(SendAway(dialog)) << "the access window stayed on the desktop shown, round " << round;
      ASSERT_TRUE(x11::Xdo(ClickAt(Centre(x11::Geometry(terminal)), 1)));
      ASSERT_TRUE(TypeLine(terminal, QStringLiteral("before-link-%1").arg(round), typed_file, typed))
          << "a line typed in the clicked terminal, round " << round;
      HandLinkOver();
      const bool back = x11::WaitFor([&] { return OnScreen(dialog); }, kSettleMs);
      const testing::AssertionResult kept =
          TypeLine(terminal, QStringLiteral("after-link-%1").arg(round), typed_file, typed);
      std::printf("%s: round %d, a link to the access window on another desktop while the terminal is typed in: "
                  "the dialog %s, the terminal %s the keyboard\n",
                  GetParam().name, round, back ? "back" : "away", kept ? "kept" : "lost");
      EXPECT_TRUE(back) << "a link left the access window on another desktop, round " << round;
      EXPECT_TRUE(kept) << "a line typed after a link to the access window on another desktop, round " << round;
    }
  }

  // A dialog's frame is fixed: where the window manager lists the actions it offers on the dialog,
  // none changes its size or minimises it, but those it offers on every ordinary window and dialog
  // whatever the hints ask (full screen: openbox, xfwm4, icewm; minimise: openbox, kwin_x11). A
  // maximise request and a resize request to 600x500 follow; once the window manager handled them,
  // the dialog is back at its size and out of the maximised state (fluxbox maximises it, icewm
  // resizes it, and the dialog asks back), so a move that comes next comes after the take-back:
  // fluxbox moves no maximised window, and puts the frame back where it stood before the maximise.
  void ExpectSizeFixed(const QString& dialog) {
    if (Bare()) return;
    const QSize kept = x11::Geometry(dialog).size();
    const std::string name = GetParam().name;
    const bool full_screen_anyway = name == "openbox" || name == "xfwm4" || name == "icewm";
    const bool minimise_anyway = name == "openbox" || name == "kwin_x11";
    const QStringList actions = x11::PropertyValues(dialog, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action : {"RESIZE", "MAXIMIZE_VERT", "MAXIMIZE_HORZ", "FULLSCREEN", "MINIMIZE"}) {
      if ((full_screen_anyway && std::string(action) == "FULLSCREEN") ||
          (minimise_anyway && std::string(action) == "MINIMIZE")) {
        continue;
      }
      EXPECT_FALSE(actions.contains(QStringLiteral("_NET_WM_ACTION_") + QLatin1String(action)))
          << "a dialog offers " << action << ": " << actions.join(' ').toStdString();
    }
    std::printf("%s: a dialog's allowed actions: %s\n", GetParam().name,
                actions.isEmpty() ? "none published" : actions.join(' ').toStdString().c_str());
    ASSERT_EQ(x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), dialog, QStringLiteral("-b"),
                                                      QStringLiteral("add,maximized_vert,maximized_horz")})
                  .status,
              0);
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowsize"), dialog, QStringLiteral("600"), QStringLiteral("500")}));
    EXPECT_TRUE(x11::WindowManagerCaughtUp()) << "the window manager did not manage a window of the test's";
    const auto sized = [&] {
      for (const QString& state : x11::PropertyValues(dialog, "_NET_WM_STATE")) {
        if (state.contains(QLatin1String("_MAXIMIZED_")) || state.endsWith(QLatin1String("_FULLSCREEN"))) return true;
      }
      return x11::Geometry(dialog).size() != kept;
    };
    EXPECT_TRUE(Settles([&] { return !sized(); }, 3 * kSettleMs))
        << "the dialog did not take its size back and keep it: " << Text(LookOf(dialog)) << " "
        << x11::PropertyValues(dialog, "_NET_WM_STATE").join(' ').toStdString();
  }

  // "Recently Visited" from the pastille menu, moved to 300,300, then the menu's item again while
  // it is open, and, where the window manager minimises a dialog and leaves the pastille on screen,
  // after a minimise: each time it keeps the inside size it mapped with, the buttons' row inside
  // it, and its frame's place. Closed at the end as its close button does.
  void ExpectRecentsKeptWhenShownAgain() {
    const QStringList item = QStringList(2, QStringLiteral("Down")) << QStringLiteral("Return");
    ASSERT_TRUE(FromPastilleMenu(item)) << "the pastille menu";
    const cWindow recents = WaitNamed(kRecentsTitle);
    ASSERT_FALSE(recents.id.isEmpty()) << "Recently Visited did not map";
    cDialogLook shown;
    ASSERT_TRUE(LookSettles(recents.id, &shown)) << "Recently Visited as it mapped";
    const QSize mapped = shown.inside;
    ExpectSizeFixed(recents.id);
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowmove"), recents.id, QStringLiteral("300"), QStringLiteral("300")}));
    // Its frame at the place asked for, and still.
    cDialogLook before;
    ASSERT_TRUE(Settles([&] {
      const cDialogLook now = LookOf(recents.id);
      const bool same = now == before;
      before = now;
      return same && (now.frame - QPoint(300, 300)).manhattanLength() <= 60;
    })) << "Recently Visited did not stand still at 300,300: " << Text(before);
    std::printf("%s: Recently Visited mapped with the inside %dx%d\n", GetParam().name, mapped.width(),
                mapped.height());
    EXPECT_EQ(before.inside, mapped) << "a maximise request, a resize request or the move changed the inside size";
    before.inside = mapped;
    ASSERT_TRUE(FromPastilleMenu(item)) << "the pastille menu";
    ExpectLookKept(GetParam().name, recents.id, before, "shown again while open", "Recently Visited");
    if (!Bare() && Minimise(recents.id)) {
      if (OnScreen(pastille_)) {
        ASSERT_TRUE(FromPastilleMenu(item)) << "the pastille menu";
        EXPECT_TRUE(x11::WaitFor([&] { return OnScreen(recents.id); }, kSettleMs))
            << "the minimised Recently Visited stayed hidden after the pastille menu's item";
        ExpectLookKept(GetParam().name, recents.id, before, "shown again after a minimise", "Recently Visited");
      } else {
        std::printf("%s: the pastille was minimised with Recently Visited\n", GetParam().name);
        ASSERT_TRUE(x11::Xdo({QStringLiteral("windowactivate"), pastille_}));
        ASSERT_TRUE(x11::WaitFor([&] { return OnScreen(pastille_); }, kSettleMs)) << "the pastille stayed minimised";
      }
    }
    ASSERT_TRUE(x11::AskToClose(recents.id));
    ASSERT_TRUE(Gone(kRecentsTitle)) << "Recently Visited stayed";
    ExpectPastilleOverSites("Recently Visited shown again and closed");
  }

  // With the access window moved aside on the desktop shown, "Recently Visited" from the pastille
  // menu sent to another desktop, under icewm also taken there by its own key, then minimised where
  // the window manager minimises a dialog: the pastille stays on screen on the desktop shown. A link
  // handed over then (it only puts its address into the open access window) leaves the dialog away,
  // the pastille on screen, and the access window above the pastille above the sites.
  void ExpectPastilleStaysWithTheUser(const QString& access) {
    if (Bare() || !OnScreen(access) || !OnScreen(pastille_)) return;
    const QRect aside = FreeCorner(x11::Geometry(access).size() + QSize(40, 60));
    if (!aside.isEmpty()) {
      ASSERT_TRUE(x11::Xdo({QStringLiteral("windowmove"), access, QString::number(aside.x() + 20),
                            QString::number(aside.y() + 40)}));
      QRect moved;
      ASSERT_TRUE(StandsStill(access, &moved, [&](const QRect& now) { return aside.contains(now); }))
          << "the access window did not stand still inside " << Text(aside) << "; it stands at " << Text(moved);
    }
    const bool desktops = TwoDesktops();
    enum class eAway { kSent, kOwnKey, kMinimised };
    for (const eAway way : {eAway::kSent, eAway::kOwnKey, eAway::kMinimised}) {
      const bool to_desktop = way != eAway::kMinimised;
      if (to_desktop && !desktops) continue;
      if (way == eAway::kOwnKey && std::string(GetParam().name) != "icewm") continue;
      ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}))
          << "the pastille menu";
      const cWindow recents = WaitNamed(kRecentsTitle);
      ASSERT_FALSE(recents.id.isEmpty()) << "Recently Visited did not map";
      // Shown once it holds the keyboard: an activation still on its way would bring it back.
      ASSERT_TRUE(KeyboardSettlesOn(recents.id)) << "Recently Visited from the pastille menu";
      const char* how = way == eAway::kSent     ? "sent to another desktop"
                        : way == eAway::kOwnKey ? "taken to the next workspace by icewm's key"
                                                : "minimised";
      const auto away = [&] {
        return to_desktop ? !OnScreen(recents.id) && x11::PropertyValues(recents.id, "_NET_WM_DESKTOP") ==
                                                         QStringList{QStringLiteral("1")}
                          : Minimised(recents.id);
      };
      const bool sent =
          way == eAway::kSent ? x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"),
                                                                        recents.id, QStringLiteral("-t"), QStringLiteral("1")})
                                        .status == 0 &&
                                    x11::WaitFor(away, kRefusalMs)
          : way == eAway::kOwnKey ? TakenToTheNextWorkspace(recents.id, away)
                                  : Minimise(recents.id);
      if (way == eAway::kOwnKey) {
        EXPECT_TRUE(sent) << "icewm's key left Recently Visited on the first workspace";
      }
      if (sent) {
        // The link comes once the dialog stays away, so that what brings it back is the link.
        const bool stays = Settles([&] { return OnScreen(pastille_) && away(); });
        EXPECT_TRUE(stays) << "Recently Visited " << how << " took the pastille off the desktop shown, or came "
                           << "back before a link: the dialog " << (away() ? "away" : "back")
                           << "; the pastille's desktop "
                           << x11::PropertyValues(pastille_, "_NET_WM_DESKTOP").join(' ').toStdString() << ", WM_STATE "
                           << x11::PropertyValues(pastille_, "WM_STATE").join(' ').toStdString();
        const x11::cToolRun link =
            x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Atour")}, 60000, environment_);
        EXPECT_EQ(link.status, 0) << link.err.constData();
        const bool pastille_shown = Settles([&] { return OnScreen(pastille_); });
        ExpectManagerRuns("after a link with Recently Visited away");
        const bool dialog_away = away();
        const bool ordered = Settles([&] { return x11::Above(access, pastille_) && PastilleOverSites(); });
        std::printf("%s: Recently Visited %s: the pastille %s; after a link the pastille %s, the dialog %s, the order "
                    "%s\n",
                    GetParam().name, how, stays ? "stays" : "went along", pastille_shown ? "on screen" : "away",
                    dialog_away ? "still away" : "back", ordered ? "right" : Stack().c_str());
        EXPECT_TRUE(pastille_shown) << "a link handed over left the pastille off the desktop shown";
        EXPECT_TRUE(dialog_away) << "a link handed over brought back Recently Visited " << how;
        EXPECT_TRUE(ordered) << "after a link with Recently Visited " << how << "; " << Stack();
      } else {
        std::printf("%s: Recently Visited %s: not done by the window manager\n", GetParam().name, how);
      }
      ASSERT_TRUE(x11::AskToClose(recents.id));
      ASSERT_TRUE(x11::WaitFor([&] { return !OnScreen(recents.id) && !Minimised(recents.id); }, kSettleMs))
          << "Recently Visited stayed";
      x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
      ASSERT_TRUE(FirstDesktopShows({access, pastille_}))
          << "the access window or the pastille stayed off the first desktop";
    }
  }

  // icewm's own key that takes the window holding the keyboard, the dialog, to the next workspace,
  // where the user goes with it; then the user goes back to the first. True once the dialog is away.
  bool TakenToTheNextWorkspace(const QString& id, const std::function<bool()>& away) {
    return Settles([&] { return x11::KeyboardClient() == id; }) &&
           x11::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+Right")}) &&
           x11::WaitFor([&] { return x11::PropertyValues(id, "_NET_WM_DESKTOP") == QStringList{QStringLiteral("1")}; },
                        kSettleMs) &&
           x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")}).status == 0 &&
           x11::WaitFor(away, kSettleMs);
  }

  // A rectangle of the size in a corner of the screen that no window of the player covers; an
  // empty one when every corner is covered.
  QRect FreeCorner(QSize size, const QRect& avoided = QRect()) {
    const QRect screen = x11::Geometry(x11::Root()).adjusted(40, 40, -40, -40);
    for (const QPoint corner : {screen.topLeft(), screen.topRight() - QPoint(size.width(), 0),
                                screen.bottomLeft() - QPoint(0, size.height()),
                                screen.bottomRight() - QPoint(size.width(), size.height())}) {
      const QRect rect(corner, size);
      const std::vector<cWindow> windows = x11::VisibleWindowsOf(player_.processId());
      if (!rect.intersects(avoided) &&
          std::none_of(windows.begin(), windows.end(), [&](const cWindow& w) { return w.rect.intersects(rect); })) {
        return rect;
      }
    }
    return QRect();
  }
  // Maps a small xterm at the rectangle's corner whose shell copies the lines typed into it to the file;
  // its window's id, empty when it did not map.
  QString Terminal(const QRect& rect, const QString& file) {
    return Mapped(terminal_, QStringLiteral("xterm"),
                  {QStringLiteral("-geometry"), QStringLiteral("40x6+%1+%2").arg(rect.x()).arg(rect.y()), QStringLiteral("-e"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec cat > \"$0\""), file},
                  QStringLiteral("kp-typing"), rect);
  }
  // Types the line and Return into the terminal once the keyboard has settled there (keys sent
  // before would go to the window that holds it, and a line cut in two would stay in the terminal's
  // file); true once the file holds everything typed so far.
  testing::AssertionResult TypeLine(const QString& terminal, const QString& line, const QString& file,
                                    QByteArray* typed) {
    const testing::AssertionResult arrived = KeyboardSettlesOn(terminal);
    if (!arrived) {
      return testing::AssertionFailure() << "\"" << line.toStdString() << "\" not typed: " << arrived.message();
    }
    *typed += line.toLatin1() + '\n';
    if (!x11::Xdo({QStringLiteral("type"), line}) || !x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")})) {
      return testing::AssertionFailure() << "xdotool did not type \"" << line.toStdString() << "\"";
    }
    QByteArray written;
    const bool reached = x11::WaitFor(
        [&] {
          QFile output(file);
          written = output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
          return written == *typed;
        },
        kSettleMs);
    if (reached) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << kSettleMs << " ms for \"" << line.toStdString() << "\" to reach "
                                       << NameOf(terminal) << "'s file, which holds \""
                                       << written.right(200).constData() << "\"; the keyboard is on " << KeyboardName();
  }

  // Maps xlogo, titled kCoverTitle, over the rectangle; its window's id, empty when it did not map.
  QString Cover(const QRect& rect) {
    return Mapped(cover_, QStringLiteral("xlogo"),
                  {QStringLiteral("-geometry"),
                   QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y())},
                  kCoverTitle, rect);
  }
  // Starts the program with its window titled so, and waits for the window to map at the
  // rectangle's corner; its id, empty when it did not map.
  QString Mapped(QProcess& process, const QString& program, const QStringList& arguments, const QString& title,
                 const QRect& rect) {
    process.start(QStandardPaths::findExecutable(program), QStringList{QStringLiteral("-title"), title} + arguments);
    if (!process.waitForStarted()) return QString();
    QString id;
    x11::WaitFor([&] {
      const x11::cToolRun search = x11::RunTool(
          QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                      QLatin1Char('^') + title + QLatin1Char('$')});
      id = QString::fromLatin1(search.out).trimmed().section(QLatin1Char('\n'), 0, 0);
      return !id.isEmpty();
    }, kSettleMs);
    if (id.isEmpty()) return id;
    names_[id] = program;
    // A window manager may place it elsewhere, once it framed it (and xdotool's wait for a move
    // counts the frame, so the move is waited for here, its frame's place given slack).
    QRect placed;
    if (!StandsStill(id, &placed)) {
      ADD_FAILURE() << program.toStdString() << " did not stand still after it mapped; last at " << Text(placed);
      return QString();
    }
    if (placed.topLeft() != rect.topLeft()) {
      x11::Xdo({QStringLiteral("windowmove"), id, QString::number(rect.x()), QString::number(rect.y())});
      const testing::AssertionResult moved = StandsAt(id, rect.topLeft(), 60);
      if (!moved) {
        ADD_FAILURE() << program.toStdString() << " did not move to its place: " << moved.message();
        return QString();
      }
    }
    return id;
  }
  void Uncover() {
    cover_.kill();
    cover_.waitForFinished();
  }

  // The share of one core that the process used over the next three seconds.
  static double CoreShare(qint64 pid) {
    const qint64 before = x11::CpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(3000);
    const qint64 after = x11::CpuTicks(pid);
    if (before < 0 || after < 0) return -1;
    return (after - before) / double(sysconf(_SC_CLK_TCK)) / (clock.elapsed() / 1000.0);
  }
  void ExpectIdle(const char* what) {
    const qint64 player = player_.processId();
    const qint64 manager = manager_pid_;
    // The two are measured over the same seconds, one on a thread of its own.
    double manager_share = 0;
    QThread* other = QThread::create([&] { manager_share = manager != 0 ? CoreShare(manager) : 0; });
    other->start();
    const double player_share = CoreShare(player);
    other->wait();
    delete other;
    std::printf("%s, %s: player %.1f%%, window manager %.1f%% of a core\n", GetParam().name, what,
                player_share * 100, manager_share * 100);
    EXPECT_GE(player_share, 0);
    EXPECT_LT(player_share, kIdleCoreShare) << what;
    EXPECT_LT(manager_share, kIdleCoreShare) << what;
  }

  // The first site, minimised by the window manager's key (Alt+F9, after a click on the site) and by
  // a client's request (xdotool) where the window manager does so although the site offers no
  // minimise, comes back on the desktop shown when its address is opened again: a link handed over
  // puts it in the access window, and a Return sent to that window opens it. The terminal, clicked
  // before the link, keeps the keyboard throughout.
  void ExpectAMinimisedSiteBackByItsAddress(const QString& terminal, const QString& typed_file, QByteArray* typed) {
    if (Bare()) return;
    const QString site = sites_.front();
    const cWindow open_access = x11::VisibleNamed(player_.processId(), kAccessTitle);
    if (!open_access.id.isEmpty()) {
      ASSERT_TRUE(x11::AskToClose(open_access.id));
      ASSERT_TRUE(Gone(kAccessTitle)) << "the access window stayed";
    }
    for (const bool by_key : {true, false}) {
      const char* how = by_key ? "the window manager's key" : "a client's request";
      bool minimised = false;
      if (by_key) {
        const QPoint on_site = UncoveredOnSite();
        ASSERT_NE(on_site, QPoint(-1, -1)) << "no point of the site lies free of the pastille and the other site";
        ASSERT_TRUE(x11::Xdo(ClickAt(on_site, 1)));
        if (!KeyboardSettlesOn(site, kRefusalMs)) {
          std::printf("%s: the clicked site did not take the keyboard; its key is not tried\n", GetParam().name);
          continue;
        }
        minimised = x11::Xdo({QStringLiteral("key"), QStringLiteral("alt+F9")}) &&
                    x11::WaitFor([&] { return Minimised(site); }, kRefusalMs);
      } else {
        minimised = Minimise(site);
      }
      std::printf("%s: a site without minimise, by %s: %s\n", GetParam().name, how,
                  minimised ? "minimised all the same" : "stays on screen");
      if (!minimised) {
        EXPECT_TRUE(OnScreen(site)) << "the site went from the screen by " << how;
        continue;
      }
      // A window manager that keeps a minimised window mapped (muffin) has the site withdrawn and
      // mapped anew; it then leaves the layers' raises after that map undone (an open fault).
      const std::vector<cWindow> viewable = x11::VisibleWindowsOf(player_.processId());
      const bool kept_mapped = std::any_of(viewable.begin(), viewable.end(),
                                           [&](const cWindow& window) { return window.id == site; });
      ASSERT_TRUE(x11::Xdo(ClickAt(Centre(x11::Geometry(terminal)), 1)));
      ASSERT_TRUE(TypeLine(terminal, QStringLiteral("before-the-site-is-opened-again"), typed_file, typed))
          << "the clicked terminal";
      const x11::cToolRun start =
          x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Alocal")}, 60000, environment_);
      EXPECT_EQ(start.status, 0) << start.err.constData();
      const cWindow access = WaitNamed(kAccessTitle);
      ASSERT_FALSE(access.id.isEmpty()) << "the link handed over did not show";
      ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("--window"), access.id, QStringLiteral("Return")}));
      EXPECT_TRUE(Gone(kAccessTitle)) << "the Return sent to the access window did not open the address";
      const bool back = x11::WaitFor([&] { return OnScreen(site); }, kSettleMs);
      EXPECT_TRUE(back) << "the site minimised by " << how << " stayed hidden when its address was opened again; "
                        << "WM_STATE " << x11::PropertyValues(site, "WM_STATE").join(QLatin1Char(' ')).toStdString();
      const testing::AssertionResult kept =
          TypeLine(terminal, QStringLiteral("after-the-site-came-back"), typed_file, typed);
      EXPECT_TRUE(kept) << "the site back by its address took the keyboard from the terminal";
      std::printf("%s: the site minimised by %s, its address opened again: %s, the terminal %s the keyboard\n",
                  GetParam().name, how, back ? "back on screen" : "hidden", kept ? "kept" : "lost");
      if (back && !kept_mapped) ExpectPastilleOverSites("a minimised site back by its address");
      if (back && kept_mapped) {
        std::printf("%s: the site kept mapped while minimised, back by its address: the pastille %s it\n",
                    GetParam().name, Settles([&] { return PastilleOverSites(); }) ? "above" : "below");
      }
    }
  }

  QTemporaryDir home_{QDir::temp().filePath(QStringLiteral("kp-wm-home-XXXXXX"))};
  QProcess manager_;
  qint64 manager_pid_ = 0;
  pid_t manager_group_ = 0;  // the window manager's process group, from its start on
  x11::cPlayerFolder folder_;
  QProcess player_;
  QProcess cover_;
  QProcess terminal_;
  // The player's runtime folder (its hand-over socket), and the file the terminal writes.
  QTemporaryDir scratch_{QDir::temp().filePath(QStringLiteral("kp-wm-run-XXXXXX"))};
  QProcessEnvironment environment_;
  QString pastille_;
  QRect pastille_rect_;
  std::vector<QString> sites_;
  std::map<QString, QString> names_;
  x11::cMenu menu_;  // the menu opened last
  bool minimises_dialogs_ = false;  // the window manager minimised the access window when asked
};

TEST_P(WindowManager, TheLayersKeepTheirOrderAndTheKeyboardStaysWithTheUser) {
  ASSERT_TRUE(folder_.Make());
  ASSERT_TRUE(scratch_.isValid());
  environment_ = x11::PlayerEnvironment();
  // A hand-over reaches this player only, whatever else runs.
  environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.path());
  player_.setProcessEnvironment(environment_);
  player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  player_.start(folder_.Player(), {});
  ASSERT_TRUE(player_.waitForStarted());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  pastille_ = pastille.id;
  // Where the window manager keeps it: the presses on it and the free points around it count on it.
  ASSERT_TRUE(StandsStill(pastille_, &pastille_rect_)) << "the pastille did not stand still; last at "
                                                       << Text(pastille_rect_);
  names_[pastille_] = QStringLiteral("pastille");
  ExpectOneTaskBarEntry("started");

  // The access window from the pastille's menu holds the keyboard: the address typed and Return
  // open the site at the first try. The player then idles.
  ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
  const cWindow access = WaitNamed(kAccessTitle);
  ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
  ExpectDialogAboveWithKeyboard(access, "from the pastille menu");
  ExpectIdle("the access window open");
  // Keys sent while the keyboard is elsewhere would reach another window.
  const testing::AssertionResult ready = KeyboardSettlesOn(access.id);
  const bool entered = ready && x11::Xdo({QStringLiteral("type"), QStringLiteral("test*local")}) &&
                       x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}) && Gone(kAccessTitle);
  if (!entered) {
    ADD_FAILURE() << "the address typed into the access window did not arrive; "
                  << (ready ? "keyboard on " + KeyboardName() : std::string(ready.message()));
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), access.id, QStringLiteral("key"),
                          QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"), QStringLiteral("type"),
                          QStringLiteral("test*local")}));
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}));
  }
  const cWindow site = WaitNewSite();
  ASSERT_FALSE(site.id.isEmpty()) << "Return did not open the site";
  ExpectPastilleOverSites("a site opened");
  ExpectSiteProperties(site.id, "opened");
  ExpectOneTaskBarEntry("a site opened");

  // Test*local's button opens test*other in a second site window.
  ASSERT_TRUE(x11::Xdo(ClickAt(OnSite(120, 100), 1)));
  const cWindow second = WaitNewSite();
  ASSERT_FALSE(second.id.isEmpty()) << "the button did not open the second site";
  ExpectPastilleOverSites("a second site opened");
  ExpectOneTaskBarEntry("a second site opened");

  // A left drag on the first site's background, in its lower left corner away from the pastille.
  const QPoint grip = OnSite(30, 450);
  ASSERT_FALSE(pastille_rect_.contains(grip));
  EXPECT_TRUE(DragFirstSiteFrom(grip)) << "the drag did not move the site";
  ExpectPastilleOverSites("a drag");
  ExpectSiteProperties(site.id, "dragged");

  // A left click on the site: the keyboard goes to it.
  const QPoint click = OnSite(30, 450);
  ASSERT_TRUE(x11::Xdo(ClickAt(click, 1)));
  EXPECT_TRUE(Settles([&] { return x11::KeyboardClient() == site.id; }))
      << "the clicked site is without the keyboard, which is on " << KeyboardName();
  ExpectPastilleOverSites("a click");
  ExpectIdle("after a click on the site");

  // A wheel turn shrinks the site.
  const QRect before_wheel = x11::Geometry(site.id);
  ASSERT_TRUE(x11::Xdo(ClickAt(click, 5)));
  QRect shrunk;
  EXPECT_TRUE(StandsStill(site.id, &shrunk, [&](const QRect& now) { return now.width() < before_wheel.width(); }))
      << "the wheel did not shrink the site, or it did not stand still: from " << Text(before_wheel) << " to "
      << Text(shrunk);
  ExpectPastilleOverSites("a wheel turn");

  // An ordinary window of another program mapped over the pastille's centre: the pastille comes
  // back above it within the 5-second check.
  const QString cover = Cover(QRect(Centre(pastille_rect_) - QPoint(60, 60), QSize(120, 120)));
  ASSERT_FALSE(cover.isEmpty()) << "xlogo did not map";
  EXPECT_TRUE(x11::Geometry(cover).contains(Centre(pastille_rect_))) << "xlogo stands off the pastille";
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Above(pastille_, cover); }, 6000))
      << "an ordinary window stays above the pastille; " << Stack();
  Uncover();
  ExpectPastilleOverSites("the ordinary window closed");

  // The site menu dismissed with Escape, then its "Share..." item, which opens no window.
  const QPoint on_site = OnSite(300, 400);
  ASSERT_TRUE(OpenMenu(on_site, sites_)) << "the site menu did not map";
  ASSERT_TRUE(InMenu({QStringLiteral("Escape")})) << "the site menu stayed";
  ExpectPastilleOverSites("the site menu");
  ASSERT_TRUE(OpenMenu(on_site, sites_)) << "the site menu did not map";
  ASSERT_TRUE(InMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}))
      << "the site menu stayed";
  ExpectPastilleOverSites("the site menu's Share...");

  // The pastille menu dismissed with Escape.
  ASSERT_TRUE(OpenMenu(Centre(pastille_rect_), {pastille_})) << "the pastille menu did not map";
  ASSERT_TRUE(InMenu({QStringLiteral("Escape")})) << "the pastille menu stayed";
  ExpectPastilleOverSites("the pastille menu");

  // The favourite confirmation from the site menu holds the keyboard: Return confirms.
  ASSERT_TRUE(OpenMenu(on_site, sites_)) << "the site menu did not map";
  ASSERT_TRUE(InMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}))
      << "the site menu stayed";
  const cWindow confirm = WaitNamed(kConfirmTitle);
  ASSERT_FALSE(confirm.id.isEmpty()) << "the favourite confirmation did not map";
  ExpectDialogAboveWithKeyboard(confirm, "from the site menu");
  const testing::AssertionResult confirm_ready = KeyboardSettlesOn(confirm.id);
  const bool confirmed =
      confirm_ready && x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}) && Gone(kConfirmTitle);
  if (!confirmed) {
    ADD_FAILURE() << "Return on the favourite confirmation did not confirm; "
                  << (confirm_ready ? "keyboard on " + KeyboardName() : std::string(confirm_ready.message()));
    // Its Confirm button: the left one of the two along the bottom, each at least 80 pixels wide.
    const QRect rect = x11::Geometry(confirm.id);
    ASSERT_TRUE(x11::Xdo(ClickAt(QPoint(rect.center().x() - 50, rect.bottom() - 24), 1)));
    ASSERT_TRUE(Gone(kConfirmTitle)) << "the favourite confirmation stayed";
  }
  ExpectPastilleOverSites("the favourite confirmation closed");

  // The favourites and the recently visited windows from the pastille menu, each closed as its
  // title bar's close button does.
  for (const auto& [title, downs] : {std::pair{kFavoritesTitle, 3}, std::pair{kRecentsTitle, 2}}) {
    ASSERT_TRUE(FromPastilleMenu(QStringList(downs, QStringLiteral("Down")) << QStringLiteral("Return")))
        << "the pastille menu";
    const cWindow list = WaitNamed(title);
    ASSERT_FALSE(list.id.isEmpty()) << title.toStdString() << " did not map";
    ExpectDialogAboveWithKeyboard(list, "from the pastille menu");
    ASSERT_TRUE(x11::AskToClose(list.id));
    ASSERT_TRUE(Gone(title)) << title.toStdString() << " stayed";
    ExpectPastilleOverSites("a dialog opened and closed");
  }
  ExpectRecentsKeptWhenShownAgain();

  // A click on the access window's address field, and on its title bar where the window manager
  // draws one, 200 ms after a click on a site: the keyboard is on the dialog, five times each.
  ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
  const cWindow again = WaitNamed(kAccessTitle);
  ASSERT_FALSE(again.id.isEmpty()) << "the access window did not map again";
  cDialogLook shown_again;
  ASSERT_TRUE(LookSettles(again.id, &shown_again)) << "the access window shown again";
  const QRect client = x11::Geometry(again.id);
  const QStringList extents = x11::PropertyValues(again.id, "_NET_FRAME_EXTENTS");
  const int title_height = extents.size() == 4 ? extents[2].toInt() : 0;
  // The field spans the dialog above the row of buttons (a line of text high, as they are).
  const std::pair<const char*, QPoint> targets[] = {
      {"address field", QPoint(client.center().x(), client.bottom() - 70)},
      {"title bar", QPoint(client.center().x(), client.top() - title_height / 2)}};
  for (const auto& [target, point] : targets) {
    if (std::string(target) == "title bar" && title_height < 8) continue;
    int kept = 0;
    for (int round = 0; round < 5; ++round) {
      const QPoint on_free_site = FreeOnSite(x11::Geometry(again.id));
      ASSERT_NE(on_free_site, QPoint(-1, -1)) << "no point of the site lies free of the dialog: "
                                              << Places(x11::Geometry(again.id));
      ASSERT_TRUE(x11::Xdo(ClickAt(on_free_site, 1)));
      QThread::msleep(200);
      ASSERT_TRUE(x11::Xdo(ClickAt(point, 1)));
      if (Settles([&] { return x11::KeyboardClient() == again.id; })) ++kept;
    }
    EXPECT_EQ(kept, 5) << "rounds with the keyboard on the access window after a click on its " << target
                       << " 200 ms after a click on a site; it ended on " << KeyboardName();
  }
  // The desktop's own ways of picking a window, which leave the pointer elsewhere.
  if (!Bare()) {
    ExpectPicksKept({pastille_, again.id, second.id}, x11::Geometry(again.id));
    ExpectAClickOnASiteAnsweredOnce(x11::Geometry(again.id));
    // xfwm4 activates every window it raises.
    if (std::string(GetParam().name) == "xfwm4") ExpectSitePicksKeptUnderLoad(again.id);
  }
  ExpectLayersBackOverARaisedSite(again.id);
  // Minimised over the first site, where the window manager minimises a dialog, the access window
  // takes none of the presses meant for the site: a drag from where it stood moves the site. The
  // pastille menu's item brings it back with the keyboard, each time.
  QPoint stood(-1, -1);
  cDialogLook before_minimise;
  if (!Bare()) {
    stood = UncoveredOnSite();
    ASSERT_NE(stood, QPoint(-1, -1)) << "no point of the first site lies clear of the pastille and the other site";
    const QRect rect = x11::Geometry(again.id);
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowmove"), again.id, QString::number(stood.x() - rect.width() / 2),
                          QString::number(stood.y() - rect.height() / 2)}));
    QRect moved;
    ASSERT_TRUE(StandsStill(again.id, &moved, [&](const QRect& now) { return now.contains(stood); }))
        << "the access window did not stand still over " << Text(stood) << "; it stands at " << Text(moved);
    ExpectOneTaskBarEntry("the access window open");
    ASSERT_TRUE(LookSettles(again.id, &before_minimise)) << "the access window moved over the site";
    minimises_dialogs_ = Minimise(again.id);
    std::printf("%s: minimises a dialog: %s\n", GetParam().name, minimises_dialogs_ ? "yes" : "no");
  }
  if (minimises_dialogs_) {
    // A click on a site away from where the minimised dialog stood leaves it minimised: the layers
    // answer the site raised over the pastille without a raise of the pastille, which brings back
    // its minimised transients (xfwm4).
    const QPoint away_from_dialog = FreeOnSite(QRect(stood, QSize(1, 1)).adjusted(-200, -80, 200, 80));
    if (away_from_dialog != QPoint(-1, -1)) {
      ASSERT_TRUE(x11::Xdo(ClickAt(away_from_dialog, 1)));
      ExpectPastilleOverSites("a click on a site with the access window minimised");
      EXPECT_TRUE(Settles([&] { return KeyboardOnASite(); }))
          << "a click on a site with the access window minimised left the keyboard on " << KeyboardName();
      const bool stays = Minimised(again.id) && !OnScreen(again.id);
      std::printf("%s: a click on a site with the access window minimised: the dialog %s\n", GetParam().name,
                  stays ? "stays minimised" : "came back");
      EXPECT_TRUE(stays) << "a click on a site brought the minimised access window back";
    }
    EXPECT_TRUE(DragFirstSiteFrom(stood)) << "a drag from where the minimised access window stood left the site";
    // A window manager may minimise the dialog's owner with it (openbox): no pastille menu then.
    for (int round = 1; round <= 2 && OnScreen(pastille_); ++round) {
      if (round == 1) ExpectPastilleOverSites("a drag where the minimised access window stood");
      if (round == 2 && !(Minimise(again.id) && OnScreen(pastille_))) break;
      if (OnScreen(again.id)) {
        std::printf("%s: the access window came back before the pastille menu's item, time %d\n", GetParam().name,
                    round);
        break;
      }
      ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
      const bool back = x11::WaitFor([&] { return OnScreen(again.id); }, kSettleMs);
      EXPECT_TRUE(back) << "the minimised access window stayed hidden after the pastille menu's item, time " << round;
      std::printf("%s: the pastille menu's item after minimise %d: %s\n", GetParam().name, round,
                  back ? "back on screen" : "hidden");
      if (back) {
        ExpectDialogAboveWithKeyboard(again, "back from a minimise by the pastille menu");
        ExpectOneTaskBarEntry("the access window back from a minimise");
        ExpectLookKept(GetParam().name, again.id, before_minimise, "back by the pastille menu's item");
      }
    }
    // Where the window manager minimised the pastille with the dialog (openbox), a link handed over
    // brings both back.
    if (!OnScreen(pastille_)) {
      const x11::cToolRun start =
          x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Atour")}, 60000, environment_);
      EXPECT_EQ(start.status, 0) << start.err.constData();
      const bool back = x11::WaitFor([&] { return OnScreen(again.id) && OnScreen(pastille_); }, kSettleMs);
      std::printf("%s: the pastille was minimised with the dialog; a link handed over brought %s\n", GetParam().name,
                  back ? "both back" : "them back only in part");
      EXPECT_TRUE(back) << "a link handed over left the access window or the pastille minimised with it hidden";
    }
  }
  // Sent to another desktop from over the first site, where the window manager keeps desktops (two
  // asked for where it starts with one), the access window takes none of the site's presses there,
  // and the player's next show brings it back with the pastille, where the window manager took the
  // dialog's owner along: first a link handed over, which leaves the keyboard where it was, then
  // the pastille menu's item.
  if (!Bare() && OnScreen(again.id) && OnScreen(pastille_) && stood != QPoint(-1, -1)) {
    const bool two_desktops = TwoDesktops();
    bool pastille_went_along = false;
    for (const bool by_link : {true, false}) {
      // The menu cannot be reached where the pastille goes along.
      if (!by_link && pastille_went_along) break;
      const bool elsewhere = two_desktops && SendAway(again.id);
      const bool pastille_along = elsewhere && !OnScreen(pastille_);
      pastille_went_along = pastille_along;
      std::printf("%s: sends a dialog to another desktop: %s%s\n", GetParam().name, elsewhere ? "yes" : "no",
                  pastille_along ? ", the pastille along" : "");
      if (!elsewhere) break;
      const QString shown_desktop = x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").join(QLatin1Char(' '));
      if (by_link) {
        const QRect rect = x11::Geometry(again.id);
        const QPoint grip = x11::Geometry(sites_.front()).contains(Centre(rect)) ? Centre(rect) : stood;
        EXPECT_TRUE(DragFirstSiteFrom(grip)) << "a drag from where the access window stood before it went to "
                                                "another desktop left the site";
        EXPECT_TRUE(Settles([&] { return x11::KeyboardClient() == sites_.front(); }))
            << "a press on a site with the access window on another desktop left the keyboard on " << KeyboardName();
        EXPECT_EQ(x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").join(QLatin1Char(' ')), shown_desktop)
            << "a drag where the access window stood before it went to another desktop switched the desktop";
        HandLinkOver();
      } else {
        ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
      }
      const char* how = by_link ? "a link handed over" : "the pastille menu's item";
      const bool back = x11::WaitFor([&] { return OnScreen(again.id) && OnScreen(pastille_); }, kSettleMs);
      EXPECT_TRUE(back) << "the access window on another desktop stayed away after " << how << "; its desktop "
                        << x11::PropertyValues(again.id, "_NET_WM_DESKTOP").join(QLatin1Char(' ')).toStdString()
                        << ", the pastille's "
                        << x11::PropertyValues(pastille_, "_NET_WM_DESKTOP").join(QLatin1Char(' ')).toStdString()
                        << ", the one shown "
                        << x11::PropertyValues(x11::Root(), "_NET_CURRENT_DESKTOP").join(QLatin1Char(' ')).toStdString()
                        << ", WM_STATE " << x11::PropertyValues(again.id, "WM_STATE").join(QLatin1Char(' ')).toStdString();
      const bool keyboard_kept = !by_link || Settles([&] { return x11::KeyboardClient() != again.id; });
      std::printf("%s: the access window back from another desktop by %s: %s, the pastille %s%s\n", GetParam().name,
                  how, OnScreen(again.id) ? "on screen" : "away", OnScreen(pastille_) ? "on screen" : "away",
                  by_link ? (keyboard_kept ? ", the keyboard left where it was" : ", with the keyboard") : "");
      EXPECT_TRUE(keyboard_kept) << "a link handed over gave the access window back from another desktop the keyboard";
      // Whatever the window manager did to show it (the desktop switched, or the window moved), both
      // go back to the first desktop for the steps that follow.
      x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
      for (const QString& id : {again.id, pastille_}) {
        x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"),
                                                QStringLiteral("0")});
      }
      ASSERT_TRUE(FirstDesktopShows({again.id, pastille_}))
          << "the access window or the pastille stayed off the first desktop";
    }
  }
  ExpectPastilleStaysWithTheUser(again.id);
  // Closed from the window manager where one runs (its close request), the access window takes none
  // of the presses at its old place; the link handed over below shows it again.
  const QRect last_place = x11::Geometry(again.id);
  if (Bare()) {
    ASSERT_TRUE(x11::AskToClose(again.id));
  } else {
    ASSERT_EQ(x11::RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), again.id}).status, 0);
  }
  ASSERT_TRUE(Gone(kAccessTitle)) << "the access window stayed";
  if (x11::Geometry(sites_.front()).contains(Centre(last_place))) {
    EXPECT_TRUE(DragFirstSiteFrom(Centre(last_place))) << "a drag from where the closed access window stood left the site";
  }
  ExpectPastilleOverSites("the access window closed");
  if (!Bare()) {
    ExpectDialogsBackFromAnotherDesktopRounds();
    ExpectMinimisedDialogsBackFromAnotherDesktop();
  }
  ExpectOneTaskBarEntry("after the gestures");
  ExpectIdle("after the gestures");

  // Without a window manager, a clicked site comes above another program's window that covers
  // part of it.
  if (Bare()) {
    const QRect rect = x11::Geometry(site.id);
    const QString over = Cover(QRect(rect.center(), rect.size() / 2));
    ASSERT_FALSE(over.isEmpty()) << "xlogo did not map";
    ASSERT_TRUE(x11::Above(over, site.id));
    ASSERT_TRUE(x11::Xdo(ClickAt(OnSite(30, 450), 1)));
    EXPECT_TRUE(Settles([&] { return x11::Above(site.id, over); }))
        << "the clicked site stays below the window that covers it; " << Stack();
    Uncover();
  }

  // Another program's ordinary window takes the keyboard from a clicked site: without a window
  // manager when the pointer moves over it, under one by a click on it. A link handed over then
  // leaves the keyboard there: every line typed reaches it.
  const QRect corner = FreeCorner(QSize(260, 120));
  ASSERT_FALSE(corner.isEmpty()) << "no corner of the screen lies free of the player's windows";
  const QString typed_file = scratch_.filePath(QStringLiteral("typed"));
  const QString terminal = Terminal(corner, typed_file);
  ASSERT_FALSE(terminal.isEmpty()) << "xterm did not map";
  ASSERT_TRUE(x11::Xdo(ClickAt(OnSite(30, 450), 1)));
  EXPECT_TRUE(Settles([&] { return x11::KeyboardClient() == site.id; }))
      << "the clicked site is without the keyboard, which is on " << KeyboardName();
  const QPoint on_terminal = Centre(x11::Geometry(terminal));
  ASSERT_TRUE(x11::Xdo(Bare() ? At(on_terminal) : ClickAt(on_terminal, 1)));
  QByteArray typed;
  EXPECT_TRUE(TypeLine(terminal, QStringLiteral("over-the-terminal"), typed_file, &typed))
      << "a line typed over the terminal";
  // (Without a window manager the keyboard follows the pointer, and the link's dialog shows with
  // its title bar under the pointer: it takes the keys as any window mapped there would.)
  if (!Bare()) {
    const x11::cToolRun second_start =
        x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Aother")}, 60000, environment_);
    EXPECT_EQ(second_start.status, 0) << second_start.err.constData();
    const cWindow linked = WaitNamed(kAccessTitle);
    EXPECT_FALSE(linked.id.isEmpty()) << "the link handed over did not show";
    EXPECT_TRUE(TypeLine(terminal, QStringLiteral("after-the-link"), typed_file, &typed))
        << "a line typed after a link handed over";
    // A link handed over to the access window while it is minimised brings it back on screen; the
    // terminal keeps the keyboard.
    if (minimises_dialogs_ && !linked.id.isEmpty()) {
      cDialogLook before_link;
      ASSERT_TRUE(LookSettles(linked.id, &before_link)) << "the access window shown by a link";
      ASSERT_TRUE(Minimise(linked.id)) << "the access window was not minimised";
      const x11::cToolRun third_start =
          x11::RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2Atour")}, 60000, environment_);
      EXPECT_EQ(third_start.status, 0) << third_start.err.constData();
      const bool back = x11::WaitFor([&] { return OnScreen(linked.id); }, kSettleMs);
      EXPECT_TRUE(back) << "a link handed over left the minimised access window hidden";
      const testing::AssertionResult kept =
          TypeLine(terminal, QStringLiteral("after-a-link-to-the-minimised-window"), typed_file, &typed);
      EXPECT_TRUE(kept) << "a line typed after a link handed over to the minimised access window";
      std::printf("%s: a link to the minimised access window: %s, the terminal %s the keyboard\n", GetParam().name,
                  back ? "back on screen" : "hidden", kept ? "kept" : "lost");
      if (back) ExpectLookKept(GetParam().name, linked.id, before_link, "back by a link");
    }
    if (!linked.id.isEmpty()) ExpectTypingKeptThroughLinksToADialogAway(linked.id, terminal, typed_file, &typed);
    const std::string name = GetParam().name;
    if (!linked.id.isEmpty() && name == "marco") {
      ExpectTheTerminalKeptAcrossDesktopSwitches(linked.id, terminal, typed_file, &typed);
    }
    if (!linked.id.isEmpty() && (name == "openbox" || name == "metacity")) {
      ExpectNoPassOnAfterAGlobalKey(linked.id, terminal, typed_file, &typed);
      ExpectAltTabToTheOtherTerminalWhenTheOneLeftCloses(linked.id, terminal, typed_file, &typed);
      ExpectThePastillePickedIntoTheDialog(linked.id, terminal, typed_file, &typed);
    }
  }
  ExpectAMinimisedSiteBackByItsAddress(terminal, typed_file, &typed);

  // Without a window manager a dialog keeps the keyboard while the pointer rests on the bare
  // desktop: the address typed there reaches its field. From the desktop, the pointer moved over
  // the terminal takes the keyboard there.
  if (Bare()) {
    ASSERT_TRUE(FromPastilleMenu({QStringLiteral("Down"), QStringLiteral("Return")})) << "the pastille menu";
    const cWindow dialog = WaitNamed(kAccessTitle);
    ASSERT_FALSE(dialog.id.isEmpty()) << "the access window did not map";
    QRect rect;
    ASSERT_TRUE(StandsStill(dialog.id, &rect)) << "the access window did not stand still; last at " << Text(rect);
    const QPoint desktop = AwayFromPlayer();
    ASSERT_NE(desktop, QPoint(-1, -1)) << "no corner of the screen lies off the player's windows";
    ASSERT_FALSE(x11::Geometry(terminal).adjusted(-40, -40, 40, 40).contains(desktop));
    ASSERT_TRUE(x11::Xdo(ClickAt(QPoint(rect.center().x(), rect.bottom() - 70), 1) + At(desktop)));
    ASSERT_TRUE(KeyboardSettlesOn(dialog.id)) << "the access window clicked, the pointer on the bare desktop";
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(x11::Xdo({QStringLiteral("type"), QStringLiteral("test*local")}));
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(Gone(kAccessTitle)) << "the address typed with the pointer on the bare desktop did not reach the "
                                       "access window; keyboard on "
                                    << KeyboardName();
    ASSERT_TRUE(x11::Xdo(At(on_terminal)));
    EXPECT_TRUE(TypeLine(terminal, QStringLiteral("from-the-desktop"), typed_file, &typed))
        << "a line typed over the terminal, reached from the bare desktop";
  }

  kill(static_cast<pid_t>(player_.processId()), SIGTERM);
  EXPECT_TRUE(player_.waitForFinished(60000));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowManager,
    testing::Values(OnBus("xfwm4", {QStringLiteral("--compositor=on")}), cManager{"openbox", {QStringLiteral("openbox")}},
                    OnBus("metacity", {QStringLiteral("--replace")}),
                    // Debian's style sets a wallpaper through fbsetbg, which fails on Xvfb and then
                    // opens an xmessage window at the screen's centre: the overlay leaves the root be.
                    cManager{"fluxbox", {QStringLiteral("fluxbox")}, ".fluxbox/overlay", "background: none\n"},
                    cManager{"icewm", {QStringLiteral("icewm")}},
                    // GNOME's window manager is mutter under this name.
                    Named(OnBus("mutter", {QStringLiteral("--x11"), QStringLiteral("--replace")}), "GNOME Shell"),
                    OnBus("kwin_x11", {QStringLiteral("--replace")}), OnBus("marco", {QStringLiteral("--replace")}),
                    OnBus("muffin", {QStringLiteral("--replace")}), cManager{"bare", {}}),
    [](const testing::TestParamInfo<cManager>& info) { return std::string(info.param.name); });

}  // namespace
