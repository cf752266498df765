// KestrinPlayer run as a program in a copied installation tree: start and the end signal, a
// library that cannot be bound or initialised, and the single-instance hand-over between two real
// processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "binding.h"
#include "kprt-build-id.h"
#include "plat/plat.h"

namespace {

struct cRun {
  int status = -1;
  QByteArray err;
};

// The player and its library in a folder of their own; library_source null: the built library.
class cTree {
 public:
  bool Make(const QString& library_source = LibraryPath(QStringLiteral(KP_LIBRARY_FOLDER))) {
    return folder_.isValid() && QDir().mkpath(folder_.filePath(QStringLiteral("binaries"))) &&
           QFile::copy(QStringLiteral(KP_PLAYER_PROGRAM), Player()) &&
           QFile::copy(library_source, LibraryPath(folder_.filePath(QStringLiteral("binaries"))));
  }
  QString Player() const { return folder_.filePath(QStringLiteral("KestrinPlayer")); }
  QString Library() const { return LibraryPath(folder_.filePath(QStringLiteral("binaries"))); }

 private:
  QTemporaryDir folder_;
};

QProcessEnvironment PlayerEnvironment(bool display) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KESTRIN_SHELL_NONINTERACTIVE"), QStringLiteral("1"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  if (display) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  } else {
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  }
  return environment;
}

// Waits for the process to end while this process's event loop turns (it may be the receiver).
cRun Finish(QProcess& process) {
  for (int i = 0; i < 6000 && process.state() != QProcess::NotRunning; ++i) {
    process.waitForFinished(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  cRun run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.err = process.readAllStandardError();
  return run;
}

cRun RunPlayer(const QString& player, const QStringList& arguments, bool display = true) {
  QProcess process;
  process.setProcessEnvironment(PlayerEnvironment(display));
  process.start(player, arguments);
  if (!process.waitForStarted()) return cRun();
  return Finish(process);
}

QString SocketPath() { return plat::HandOverSocketPath(plat::RuntimeFolder()); }

// Starts a first instance and waits until it listens for hand-overs.
bool StartFirst(QProcess& process, const QString& player) {
  process.setProcessEnvironment(PlayerEnvironment(true));
  process.start(player, {});
  if (!process.waitForStarted()) return false;
  for (int i = 0; i < 3000 && process.state() == QProcess::Running; ++i) {
    if (QFileInfo::exists(SocketPath())) return true;
    QThread::msleep(20);
  }
  return false;
}

// The process's memory map, read again until it holds the named file (or a minute has passed, or
// the process has ended).
QByteArray MappedOnceLoaded(const QProcess& process, const char* file) {
  QByteArray mapped;
  for (int i = 0; i < 3000 && process.state() == QProcess::Running; ++i) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    if (maps.open(QIODevice::ReadOnly)) mapped = maps.readAll();
    if (mapped.contains(file)) break;
    QThread::msleep(20);
  }
  return mapped;
}

TEST(Player, StartsAndEndsOnTheEndSignal) {
  cTree tree;
  ASSERT_TRUE(tree.Make());
  QProcess first;
  ASSERT_TRUE(StartFirst(first, tree.Player()));
  kill(static_cast<pid_t>(first.processId()), SIGTERM);
  const cRun run = Finish(first);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, QByteArray());
  EXPECT_FALSE(QFileInfo::exists(SocketPath()));
}

TEST(Player, StartsWithoutTheTextViewsLibrary) {
  cTree tree;
  ASSERT_TRUE(tree.Make());
  QProcess first;
  ASSERT_TRUE(StartFirst(first, tree.Player()));
  // The player listens for hand-overs before it loads the runtime library: the maps are read once
  // the library shows in them.
  const QByteArray mapped = MappedOnceLoaded(first, "libkprt.so");
  ASSERT_TRUE(mapped.contains("libkprt.so"));
  EXPECT_FALSE(mapped.contains("qscintilla"));
  kill(static_cast<pid_t>(first.processId()), SIGTERM);
  EXPECT_EQ(Finish(first).status, 0);
}

TEST(Player, ALibraryWithoutAnExportShowsTheLoadFailureAndEndsWithZero) {
  cTree tree;
  ASSERT_TRUE(tree.Make(QStringLiteral(KP_MISSING_LIBRARY)));
  const cRun run = RunPlayer(tree.Player(), {});
  EXPECT_EQ(run.status, 0);  // the stub aborts on any call: none was made
  EXPECT_TRUE(run.err.contains("encountered a fatal error when loading KPRT library")) << run.err.constData();
}

TEST(Player, ALibraryOfAnotherBuildIsNotStartedAndTheProgramEndsWithZero) {
  cTree tree;
  ASSERT_TRUE(tree.Make());
  QFile library(tree.Library());
  ASSERT_TRUE(library.open(QIODevice::ReadWrite));
  QByteArray bytes = library.readAll();
  const QByteArray own(KPRT_BUILD_IDENTIFIER);
  QByteArray other = own;
  other[0] = own[0] == 'X' ? 'Y' : 'X';
  ASSERT_TRUE(bytes.contains(own));
  bytes.replace(own, other);
  library.seek(0);
  ASSERT_EQ(library.write(bytes), bytes.size());
  library.close();
  const cRun run = RunPlayer(tree.Player(), {});
  EXPECT_EQ(run.status, 0);
}

TEST(Player, ASecondStartHandsItsLinkToTheFirstAndEnds) {
  cTree tree;
  ASSERT_TRUE(tree.Make());
  // This process is the first instance, with a receiver.
  const QString folder = plat::RuntimeFolder();
  plat::cInstanceLock lock;
  ASSERT_EQ(lock.Acquire(folder), plat::eInstance::kFirst);
  plat::cHandOverServer server;
  ASSERT_TRUE(server.Listen(folder, lock));
  QStringList received;
  server.SetReceiver([&received](const QString& text) {
    received.append(text);
    return true;
  });
  // The second start needs no display: it never makes a Qt application.
  cRun run = RunPlayer(tree.Player(), {QStringLiteral("leaptokestrin:%C3%A9")}, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, QByteArray());
  EXPECT_EQ(received, QStringList({QStringLiteral("é")}));

  // Too long a link for a frame: refused, and the second still ends with 0.
  run = RunPlayer(tree.Player(), {QStringLiteral("leaptokestrin:") + QString(257, QLatin1Char('a'))}, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(received.size(), 1);
  EXPECT_EQ(server.Refused(), 1);

  // No receiver: refused, the link dropped.
  server.SetReceiver(nullptr);
  run = RunPlayer(tree.Player(), {QStringLiteral("leaptokestrin:abc")}, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(server.Refused(), 2);
  // No link at all: the second ends at once.
  run = RunPlayer(tree.Player(), {}, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(server.Refused(), 2);
}

TEST(Player, ASecondPlayerEndsWhileTheFirstRunsAndAKilledFirstLeavesThePlaceFree) {
  cTree tree;
  ASSERT_TRUE(tree.Make());
  QProcess first;
  ASSERT_TRUE(StartFirst(first, tree.Player()));
  const cRun second = RunPlayer(tree.Player(), {QStringLiteral("leaptokestrin:abc")}, false);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished(60000);
  EXPECT_TRUE(QFileInfo::exists(SocketPath()));  // left behind
  plat::cInstanceLock lock;
  ASSERT_EQ(lock.Acquire(plat::RuntimeFolder()), plat::eInstance::kFirst);
  plat::cHandOverServer server;
  EXPECT_TRUE(server.Listen(plat::RuntimeFolder(), lock));
}

}  // namespace
