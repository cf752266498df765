// Main of the Qt test programs: makes the QApplication that every test shares, then runs the
// GoogleTest cases. Each test gets fresh private folders for HOME, XDG_RUNTIME_DIR (mode 0700) and
// every XDG_* base folder, removed after it, so no test reads or writes the user's own files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void SetDefault(const char* name, const char* value) {
  if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

// One set of private folders under a temporary root; the environment points at them while it lives.
class cPrivateFolders {
 public:
  bool Make() {
    if (!root_.isValid()) return false;
    const QString base = root_.path();
    struct Folder {
      const char* variable;
      const char* name;
    };
    static const Folder folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_CONFIG_DIRS", "etc/xdg"},
        {"XDG_DATA_DIRS", "usr/share"},
    };
    for (const Folder& folder : folders) {
      const QString path = base + QLatin1Char('/') + QLatin1String(folder.name);
      if (!QDir().mkpath(path)) return false;
      qputenv(folder.variable, QFile::encodeName(path));
    }
    return QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
  }

 private:
  QTemporaryDir root_{QDir::tempPath() + QStringLiteral("/kp-qt-test-XXXXXX")};
};

class cPrivateFoldersPerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    folders_ = std::make_unique<cPrivateFolders>();
    if (!folders_->Make()) {
      std::fputs("kp-qt-test: the private folders could not be made\n", stderr);
      std::abort();
    }
  }
  void OnTestEnd(const testing::TestInfo&) override { folders_.reset(); }

 private:
  std::unique_ptr<cPrivateFolders> folders_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery at build time) needs no application.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  SetDefault("QT_QPA_PLATFORM", "offscreen");
  SetDefault("QT_ENABLE_HIGHDPI_SCALING", "0");
  SetDefault("LANG", "C.UTF-8");
  // The application itself starts inside private folders too: Qt looks at XDG_RUNTIME_DIR early.
  cPrivateFolders application_folders;
  if (!application_folders.Make()) {
    std::fputs("kp-qt-test: the private folders could not be made\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new cPrivateFoldersPerTest);
  return RUN_ALL_TESTS();
}
