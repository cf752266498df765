/*
 * Starts a player with a configuration of five test addresses and drives it through xdotool and
 * second starts of the program, while separate functions read its threads and memory from /proc.
 * Start has to succeed first, since every later step looks for windows of that process and second
 * starts reuse its environment. OpenAll then repeats one hand-over per address, each waiting for
 * the window count to grow. Steps that depend on the player poll for a visible outcome, and the
 * peak memory is sampled inside those polls.
 */
#include "x11/site_rounds.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <algorithm>

namespace x11 {

namespace {

const QString kPastilleTitle = QStringLiteral("Kestrin Player");
const QString kAccessTitle = QStringLiteral("Open a Kestrin site");

// Sites count from 0 in the code and from 1 in the addresses: site 0 is test*s1, site 4 is
// test*s5. ShowAccess spells the same address in its link, so the two must change together.
QString Address(int site) { return QStringLiteral("test*s%1").arg(site + 1); }

// The test configuration with the five addresses, each on test*local's folder.
QByteArray FiveSiteConfiguration() {
  QByteArray entries;
  for (int site = 0; site < kRoundSites; ++site) {
    entries += "  <test-kestrin-site address=\"" + Address(site).toLatin1() +
               "\">\n"
               "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./local</folder>"
               "</ucsr-path></kestrin-site-root-directory>\n"
               "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
               "    <home-slide-file>/home.ksdl</home-slide-file>\n"
               "  </test-kestrin-site>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-player-configuration-for-testing>\n" + entries +
         "</kestrin-player-configuration-for-testing>\n";
}

// A point of a site window's slide background, away from its button and from the pastille at the
// screen's centre.
QPoint SlideBackgroundPoint(const QRect& site) {
  // Whole-number shares of the window, so the point follows a site of another size: a 640x480
  // window at 100,50 gives 164,434.
  return QPoint(site.x() + site.width() / 10, site.y() + site.height() * 8 / 10);
}

// An unreadable file gives an empty array, because a thread can end between the listing of its
// folder and this read.
QByteArray ReadProcFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

std::vector<cThreadRuns> ThreadRuns(qint64 pid) {
  std::vector<cThreadRuns> threads;
  const QString task = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QList<QByteArray> fields = ReadProcFile(task + QLatin1Char('/') + tid + QStringLiteral("/schedstat"))
                                         .simplified()
                                         .split(' ');
    // A thread that has ended leaves one empty field here, and is left out of the reading.
    if (fields.size() < 3) continue;
    const QString name =
        QString::fromUtf8(ReadProcFile(task + QLatin1Char('/') + tid + QStringLiteral("/comm")).trimmed());
    threads.push_back({tid.toLongLong(), name, fields[2].toLongLong()});
  }
  return threads;
}

// The main thread's id equals the process id, and its name is what tells workers from others. A
// thread that ended before the second reading is not counted at all, and seconds must be above 0.
cWakeUps WakeUpsBetween(qint64 pid, const std::vector<cThreadRuns>& before,
                        const std::vector<cThreadRuns>& after, double seconds) {
  cWakeUps wake_ups;
  QString program;
  for (const cThreadRuns& thread : after) {
    if (thread.tid == pid) program = thread.name;
  }
  for (const cThreadRuns& thread : after) {
    // A thread that started between the readings counts from 0.
    qint64 earlier = 0;
    for (const cThreadRuns& old : before) {
      if (old.tid == thread.tid) earlier = old.runs;
    }
    // For example, 120 runs before and 150 after over 6 seconds give 5.0 a second.
    const double rate = (thread.runs - earlier) / seconds;
    if (thread.runs > earlier) {
      wake_ups.each += QStringLiteral("%1%2 (%3): %4").arg(wake_ups.each.isEmpty() ? QString() : QStringLiteral(", "),
                                                          thread.name, QString::number(thread.tid),
                                                          QString::number(rate, 'f', 1));
    }
    // The id is compared before the name, since the main thread bears the program's name too and
    // would otherwise count as a worker.
    if (thread.tid == pid) {
      wake_ups.main += rate;
    } else if (thread.name == program) {
      wake_ups.workers += rate;
    } else {
      wake_ups.others += rate;
    }
  }
  return wake_ups;
}

qint64 ResidentKiB(qint64 pid) {
  for (const QByteArray& line : ReadProcFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
    // The label's six characters are cut off and the first word kept: "VmRSS:    52340 kB" gives
    // 52340.
    if (line.startsWith("VmRSS:")) return line.mid(6).simplified().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Ends a player still running before the members go, so that it is not using the runtime folder
// when that is removed.
cSiteRounds::~cSiteRounds() {
  if (player_.state() != QProcess::NotRunning) {
    player_.kill();
    player_.waitForFinished();
  }
}

bool cSiteRounds::Start() {
  if (!runtime_.isValid() || !folder_.Make()) return false;
  QFile configuration(folder_.Path(QStringLiteral("configuration-for-testing.xml")));
  const QByteArray text = FiveSiteConfiguration();
  // A short write counts as a failure too, so the player never starts on a cut-off configuration.
  if (!configuration.open(QIODevice::WriteOnly | QIODevice::Truncate) || configuration.write(text) != text.size()) {
    return false;
  }
  // Closing writes out what is still buffered; the player started below must find the whole file.
  configuration.close();
  // The hand-over's lock and socket in a runtime folder of this run only.
  QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  environment_ = PlayerEnvironment();
  environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  player_.setProcessEnvironment(environment_);
  player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  player_.start(folder_.Player(), {});
  return player_.waitForStarted() && !WaitVisibleNamed(Pid(), kPastilleTitle).id.isEmpty();
}

// Sites are told by exclusion: any visible window without one of the two known titles counts, an
// open menu included. Callers take the last entry as the top site.
std::vector<cWindow> cSiteRounds::SiteWindows() const {
  std::vector<cWindow> sites;
  for (const cWindow& window : VisibleWindowsOf(player_.processId())) {
    if (window.name != kPastilleTitle && window.name != kAccessTitle) sites.push_back(window);
  }
  return sites;
}

// A failed reading is -1 and never replaces the peak, which starts at 0.
void cSiteRounds::NotePeak() { peak_kib = std::max(peak_kib, ResidentKiB(Pid())); }

// In the link, %2A is the encoded asterisk. arg() fills only the lowest-numbered marker, %1, so
// site 0 gives test%2As1; a second arg() call would overwrite the %2.
bool cSiteRounds::ShowAccess(int site) {
  // A second start hands the link to the player, which shows it in its access window.
  const cToolRun second = RunTool(folder_.Player(), {QStringLiteral("leaptokestrin:test%2As%1").arg(site + 1)},
                                  60000, environment_);
  if (second.status != 0) return false;
  const cWindow access = WaitVisibleNamed(Pid(), kAccessTitle);
  return !access.id.isEmpty() && Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), access.id});
}

bool cSiteRounds::CloseAccess() {
  const cWindow access = VisibleNamed(Pid(), kAccessTitle);
  return !access.id.isEmpty() && AskToClose(access.id) &&
         WaitFor([&] { return VisibleNamed(Pid(), kAccessTitle).id.isEmpty(); });
}

bool cSiteRounds::HandOver(int site) {
  if (!ShowAccess(site) || !Xdo({QStringLiteral("key"), QStringLiteral("Return")})) return false;
  // The count must match exactly, so sites have to be handed over in order from 0 with none open
  // before: site 2 waits for three windows. The access window must also be gone, or the next
  // hand-over could find the old one.
  return WaitFor([&] {
    NotePeak();
    return SiteWindows().size() == static_cast<size_t>(site + 1) && VisibleNamed(Pid(), kAccessTitle).id.isEmpty();
  });
}

bool cSiteRounds::OpenAll() {
  // Each call measures its own peak.
  peak_kib = 0;
  for (int site = 0; site < kRoundSites; ++site) {
    if (!HandOver(site)) return false;
  }
  // The last site's first frame: the top site window shows its slide's background.
  return WaitFor([&] {
    NotePeak();
    const std::vector<cWindow> sites = SiteWindows();
    if (sites.empty()) return false;
    const QImage shot = Screenshot(QString());
    return !shot.isNull() && Near(shot.pixel(SlideBackgroundPoint(sites.back().rect)), kLocalBackground, 16);
  });
}

bool cSiteRounds::WaitPastilleStill() {
  // Three looks alike, each at least one frame of the animation after the one before, span less
  // than one turn of its picture only when it stands still.
  std::vector<QImage> looks;
  // Keeps the latest three pictures and drops the oldest, so an early moving frame only delays the
  // result. A failed look adds nothing.
  return WaitFor([&] {
    const QRect pastille = VisibleNamed(Pid(), kPastilleTitle).rect;
    const QImage shot = Screenshot(QString());
    if (pastille.isEmpty() || shot.isNull()) return false;
    looks.push_back(shot.copy(pastille));
    if (looks.size() > 3) looks.erase(looks.begin());
    return looks.size() == 3 && looks[0] == looks[1] && looks[1] == looks[2];
  });
}

testing::AssertionResult cSiteRounds::CloseAll() {
  // The count is taken once and each turn must remove exactly one window: with five open, the
  // first turn waits for four.
  for (size_t left = SiteWindows().size(); left > 0; --left) {
    // On the top site's slide background; Up then Return choose the menu's last item, Close, once
    // the menu is ready for keys.
    const QPoint at = SlideBackgroundPoint(SiteWindows().back().rect);
    cMenu menu(Pid());
    if (!Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
              QStringLiteral("3")})) {
      return testing::AssertionFailure() << "xdotool did not click a site";
    }
    const testing::AssertionResult ready = menu.Ready();
    if (!ready) return ready;
    if (!Xdo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")})) {
      return testing::AssertionFailure() << "xdotool did not press the keys";
    }
    // The menu has to be gone before the count below, since SiteWindows would take it for a site.
    const testing::AssertionResult closed = menu.Closed();
    if (!closed) return closed;
    if (!WaitFor([&] { return SiteWindows().size() == left - 1; })) {
      return testing::AssertionFailure() << "waited for " << left - 1 << " site windows; " << SiteWindows().size()
                                         << " show";
    }
  }
  return testing::AssertionSuccess();
}

// Only moves the pointer, without a click, so the site's state and the stacking are not changed by
// a press.
bool cSiteRounds::RestPointerOnTopSite() const {
  const std::vector<cWindow> sites = SiteWindows();
  if (sites.empty()) return false;
  const QPoint at = SlideBackgroundPoint(sites.back().rect);
  return Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool cSiteRounds::ParkPointer() {
  return Xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
}

}  // namespace x11
