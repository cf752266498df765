// The player under a window manager, driven only from outside: xfwm4 (under a session bus of its
// own, compositing itself) and openbox, each started on the run's X server, and the bare server
// for comparison. One player each: the CPU time of the player and of the window manager while the
// access window waits for an address (which has the keyboard), the address typed and Return
// opening the site, the pastille above the site window after the site opens, after a drag, a
// click, a wheel turn and the site's menu, the keyboard on a clicked site, and the site window's
// task-bar state, type and frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "x11/x11_driver.h"

namespace {

using x11::cWindow;

const QString kPastilleTitle = QStringLiteral("Kestrin Player");
const QString kAccessTitle = QStringLiteral("Open a Kestrin site");

// A share of one core that a player or window manager waiting for input stays far below; a loop
// between the two used half a core each.
constexpr double kIdleCoreShare = 0.25;

struct cManager {
  const char* name;     // the test's name for it, and the process to measure
  QStringList command;  // empty: the bare server
};

// The test's name shows the window manager's name.
void PrintTo(const cManager& manager, std::ostream* out) { *out << manager.name; }

QStringList At(QPoint point) {
  return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

QPoint Centre(const QRect& rect) { return QPoint(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2); }

bool ClientAbove(const QString& upper, const QString& lower) {
  const std::vector<QString> order = x11::ClientStacking();
  const auto upper_at = std::find(order.begin(), order.end(), upper);
  const auto lower_at = std::find(order.begin(), order.end(), lower);
  return upper_at != order.end() && lower_at != order.end() && upper_at > lower_at;
}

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

class WindowManager : public testing::TestWithParam<cManager> {
 protected:
  void SetUp() override {
    ASSERT_EQ(x11::MissingTools(), QStringList()) << "the desktop suite needs every one of its tools";
    if (GetParam().command.isEmpty()) return;
    for (const char* program : {"dbus-run-session", "xfwm4", "openbox"}) {
      ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
          << program << " is missing";
    }
    ASSERT_FALSE(x11::SelectionOwned("WM_S0")) << "a window manager runs already";
    // A process group of its own: the window manager, its bus and what the bus started end together.
    manager_.setChildProcessModifier([] { setsid(); });
    manager_.setProcessChannelMode(QProcess::ForwardedChannels);
    // Debian's own configuration and themes, in place of the test's private folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    manager_.setProcessEnvironment(environment);
    manager_.start(GetParam().command.front(), GetParam().command.mid(1));
    ASSERT_TRUE(manager_.waitForStarted());
    ASSERT_TRUE(x11::WaitFor([] { return x11::SelectionOwned("WM_S0"); }))
        << "the window manager did not start";
    manager_pid_ = ProcessInGroup(manager_.processId(), QString::fromLatin1(GetParam().name));
    ASSERT_NE(manager_pid_, 0);
  }
  void TearDown() override {
    if (player_.state() != QProcess::NotRunning) {
      player_.kill();
      player_.waitForFinished();
    }
    if (manager_.state() == QProcess::NotRunning) return;
    const pid_t group = static_cast<pid_t>(manager_.processId());
    kill(-group, SIGTERM);
    if (!manager_.waitForFinished(10000)) kill(-group, SIGKILL);
    manager_.waitForFinished();
    // The bus's other clients may outlive the bus by a moment.
    x11::WaitFor([group] { return kill(-group, 0) != 0; }, 5000);
    kill(-group, SIGKILL);
    x11::WaitFor([] { return !x11::SelectionOwned("WM_S0"); }, 10000);
  }

  cWindow WaitNamed(const QString& name) { return x11::WaitVisibleNamed(player_.processId(), name); }
  std::vector<cWindow> Unnamed() {
    std::vector<cWindow> windows;
    for (const cWindow& window : x11::VisibleWindowsOf(player_.processId())) {
      if (window.name != kPastilleTitle && window.name != kAccessTitle) windows.push_back(window);
    }
    return windows;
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

  // Of ten samples over a second, how many found the keyboard on the window.
  static int KeyboardOn(const QString& id) {
    int on = 0;
    for (int sample = 0; sample < 10; ++sample) {
      const x11::cToolRun focus = x11::RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
      if (QString::fromLatin1(focus.out).trimmed() == id) ++on;
      QThread::msleep(100);
    }
    return on;
  }

  QProcess manager_;
  qint64 manager_pid_ = 0;
  x11::cPlayerFolder folder_;
  QProcess player_;
};

TEST_P(WindowManager, TheLayersKeepTheirOrderAndTheKeyboardStaysWithTheUser) {
  ASSERT_TRUE(folder_.Make());
  player_.setProcessEnvironment(x11::PlayerEnvironment());
  player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  player_.start(folder_.Player(), {});
  ASSERT_TRUE(player_.waitForStarted());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";

  // The access window from the pastille's menu; the player then idles.
  const size_t before_menu = Unnamed().size();
  ASSERT_TRUE(
      x11::Xdo(At(Centre(pastille.rect)) + QStringList{QStringLiteral("click"), QStringLiteral("3")}));
  ASSERT_TRUE(x11::WaitFor([&] { return Unnamed().size() > before_menu; })) << "the menu did not map";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
  const cWindow access = WaitNamed(kAccessTitle);
  ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
  QThread::msleep(500);
  // A window manager gives a new window the keyboard; the bare server leaves it where it was.
  if (!GetParam().command.isEmpty()) {
    EXPECT_EQ(KeyboardOn(access.id), 10) << "samples with the keyboard on the access window";
  }
  ExpectIdle("the access window open");

  // The address typed, Return, and the site opens at the first try.
  ASSERT_TRUE(x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), access.id,
                        QStringLiteral("type"), QStringLiteral("test*local")}));
  ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}));
  std::vector<cWindow> sites;
  ASSERT_TRUE(x11::WaitFor(
      [&] {
        sites = Unnamed();
        return sites.size() == 1;
      },
      20000))
      << "Return did not open the site";
  const cWindow site = sites.front();
  EXPECT_TRUE(x11::WaitFor([&] { return ClientAbove(pastille.id, site.id); }, 5000))
      << "the site window opened above the pastille";

  // A site window under a window manager: off the task bar and the pager, an ordinary window, no
  // frame.
  const auto expect_site_properties = [&](const char* when) {
    if (GetParam().command.isEmpty()) return;
    const QStringList states = x11::PropertyValues(site.id, "_NET_WM_STATE");
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << when << ": " << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << when;
    // An ordinary window: window managers keep utility windows above the program's others.
    const QStringList types = x11::PropertyValues(site.id, "_NET_WM_WINDOW_TYPE");
    EXPECT_TRUE(types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")))
        << when << ": " << types.join(' ').toStdString();
    EXPECT_FALSE(types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"))) << when;
    QStringList extents;
    x11::WaitFor(
        [&] {
          extents = x11::PropertyValues(site.id, "_NET_FRAME_EXTENTS");
          return !extents.isEmpty();
        },
        5000);
    EXPECT_EQ(extents.join(',').toStdString(), "0,0,0,0") << when;
  };
  expect_site_properties("opened");

  // A left drag on the slide's background, in its lower left corner away from the pastille.
  const QRect opened = x11::Geometry(site.id);
  const QPoint grip = opened.topLeft() + QPoint(opened.width() * 30 / x11::kLocalWidth,
                                                opened.height() * 450 / x11::kLocalHeight);
  ASSERT_FALSE(pastille.rect.contains(grip));
  ASSERT_TRUE(x11::Xdo(At(grip) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int step = 1; step <= 4; ++step) ASSERT_TRUE(x11::Xdo(At(grip + QPoint(10 * step, 0))));
  ASSERT_TRUE(x11::Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).topLeft() != opened.topLeft(); }, 5000))
      << "the drag did not move the site";
  QThread::msleep(500);
  EXPECT_TRUE(ClientAbove(pastille.id, site.id)) << "the drag put the site above the pastille";
  expect_site_properties("dragged");

  // A left click on the site: the keyboard is on it, ten samples over a second.
  const QPoint click = x11::Geometry(site.id).topLeft() + (grip - opened.topLeft());
  ASSERT_TRUE(x11::Xdo(At(click) + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
  QThread::msleep(500);
  EXPECT_EQ(KeyboardOn(site.id), 10) << "samples with the keyboard on the clicked site";
  EXPECT_TRUE(ClientAbove(pastille.id, site.id)) << "the click put the site above the pastille";
  ExpectIdle("after a click on the site");

  // A wheel turn shrinks the site, and its menu opens and closes: the pastille stays above it.
  const QRect before_wheel = x11::Geometry(site.id);
  ASSERT_TRUE(x11::Xdo(At(click) + QStringList{QStringLiteral("click"), QStringLiteral("5")}));
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).width() < before_wheel.width(); }, 5000))
      << "the wheel did not shrink the site";
  QThread::msleep(500);
  EXPECT_TRUE(ClientAbove(pastille.id, site.id)) << "the wheel put the site above the pastille";
  const QPoint on_site = Centre(x11::Geometry(site.id)) + QPoint(0, x11::Geometry(site.id).height() / 4);
  const size_t before_site_menu = Unnamed().size();
  ASSERT_TRUE(x11::Xdo(At(on_site) + QStringList{QStringLiteral("click"), QStringLiteral("3")}));
  ASSERT_TRUE(x11::WaitFor([&] { return Unnamed().size() > before_site_menu; }))
      << "the site menu did not map";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
  ASSERT_TRUE(x11::WaitFor([&] { return Unnamed().size() <= before_site_menu; })) << "the site menu stayed";
  QThread::msleep(500);
  EXPECT_TRUE(ClientAbove(pastille.id, site.id)) << "the site menu put the site above the pastille";

  kill(static_cast<pid_t>(player_.processId()), SIGTERM);
  EXPECT_TRUE(player_.waitForFinished(60000));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowManager,
    testing::Values(cManager{"xfwm4",
                             {QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                              QStringLiteral("xfwm4"), QStringLiteral("--compositor=on")}},
                    cManager{"openbox", {QStringLiteral("openbox")}}, cManager{"bare", {}}),
    [](const testing::TestParamInfo<cManager>& info) { return std::string(info.param.name); });

}  // namespace
