// The Qt test main: every test runs with an application on the offscreen platform, inside private
// folders of its own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

namespace {

QString Env(const char* name) { return qEnvironmentVariable(name); }

TEST(QtTestMain, RunsAnOffscreenApplicationInPrivateFolders) {
  ASSERT_NE(QApplication::instance(), nullptr);
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));

  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const QString home = Env("HOME");
  EXPECT_NE(QDir(home).canonicalPath(), QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath());
  const QString root = QFileInfo(home).absolutePath();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
    const QString folder = Env(name);
    EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/'))) << name << " " << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << name;
  }
  struct stat status {};
  ASSERT_EQ(stat(Env("XDG_RUNTIME_DIR").toLocal8Bit().constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Two tests that share the home of whichever runs first: when the program runs whole, the second
// sees a different, empty home and the first one's folders gone.
void ExpectFreshHome() {
  static QString first;
  const QString home = Env("HOME");
  EXPECT_TRUE(QDir(home).isEmpty());
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/left-behind")));
  if (first.isEmpty()) {
    first = home;
    return;
  }
  EXPECT_NE(home, first);
  EXPECT_FALSE(QFileInfo::exists(first)) << "the folders of an ended test are removed";
}

TEST(QtTestMain, EachTestGetsAFreshHome) { ExpectFreshHome(); }
TEST(QtTestMain, EachTestGetsAFreshHomeAgain) { ExpectFreshHome(); }

}  // namespace
