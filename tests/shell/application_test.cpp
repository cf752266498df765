// The application object's own parts: folder and environment, version text, listeners.
#include <gtest/gtest.h>

#include <QPixmap>
#include <vector>

#include "application.h"
#include "arguments.h"
#include "support/loaded_libraries.h"

namespace {

TEST(ShellApplication, FolderAndEnvironment) {
  EXPECT_EQ(FolderOfProgram(QStringLiteral("/p/KestrinPlayer")), QStringLiteral("/p"));
  // With no separator in the path there is no folder to cut off, and the text comes back
  // unchanged.
  EXPECT_EQ(FolderOfProgram(QStringLiteral("KestrinPlayer")), QStringLiteral("KestrinPlayer"));
  // The folder is one slash and 300 letters, hence 301 characters once the program name and its
  // separator are gone.
  const QString deep = QStringLiteral("/") + QString(300, QLatin1Char('d')) + QStringLiteral("/KestrinPlayer");
  EXPECT_EQ(FolderOfProgram(deep).size(), 301);  // no 260-character limit
  SetLibraryEnvironment(QStringLiteral("/p"));
  EXPECT_EQ(qgetenv("KESTRIN_OUTDIR"), QByteArray("/p"));
  // The resource folder is derived from the program's folder by adding /binaries, while the output
  // folder is the program's folder itself.
  EXPECT_EQ(qgetenv("KESTRIN_RESDIR"), QByteArray("/p/binaries"));
  EXPECT_EQ(VersionText(), QStringLiteral("Version: alpha 1.5.8 - linux64"));
}

TEST(ShellApplication, TheIconIsReadWithoutLoadingTheImagePlugins) {
  // A plugin loaded earlier in the process would make the last check meaningless, so the test
  // stops here in that case.
  ASSERT_FALSE(IsLibraryLoaded("/imageformats/"));
  const QIcon icon = ApplicationIcon();
  // Asking for a picture makes the icon deliver pixels, so the check on the plugins covers reading
  // the image and not just creating the icon object.
  EXPECT_EQ(icon.pixmap(QSize(64, 64)).toImage().size(), QSize(64, 64));
  EXPECT_FALSE(ApplicationIcon().isNull());
  EXPECT_FALSE(IsLibraryLoaded("/imageformats/"));
}

TEST(ShellApplication, EveryWindowGetsTheSameIconSoThePixmapCacheHoldsItOnce) {
  // Qt's pixmap cache files an icon's pictures under the icon's key: a new icon per window made
  // would add a picture to the cache for each one.
  EXPECT_EQ(ApplicationIcon().cacheKey(), ApplicationIcon().cacheKey());
}

TEST(ShellApplication, QtEnvironment) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray scaling = qgetenv("QT_ENABLE_HIGHDPI_SCALING");
  // The first call must see neither a platform, nor a scaling choice, nor a Wayland display. It
  // then leaves the platform to Qt and sets only the scaling.
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
  qunsetenv("WAYLAND_DISPLAY");
  PrepareQtEnvironment();
  EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"));
  // With a Wayland display present and no platform chosen, the call selects xcb. A platform that
  // is already set wins over that, as the third call shows.
  qputenv("WAYLAND_DISPLAY", "wayland-0");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
  PrepareQtEnvironment();
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
  EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("1"));  // a choice made stays
  qputenv("QT_QPA_PLATFORM", "wayland");
  PrepareQtEnvironment();
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("QT_QPA_PLATFORM", platform);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", scaling);
}

TEST(ShellApplication, LibraryArguments) {
  const char16_t units[] = {0xFEFF, u'A'};
  // The size is in bytes: 4 covers both 16-bit units. The leading byte order mark is dropped and
  // only the A remains; a size of 0 gives an empty string.
  EXPECT_EQ(ReadTextArgument(kprt_text_argument{4, units}), QStringLiteral("A"));
  EXPECT_EQ(ReadTextArgument(kprt_text_argument{0, units}), QString());
  const uint32_t pixels[2] = {0xFF102030u, 0x80000000u};
  // Two pixels of 4 bytes in one row need exactly 8 bytes. With 7 the argument is refused and the
  // image is null.
  EXPECT_EQ(DibFromBitmapArgument(kprt_bitmap_argument{2, 1, 8, pixels}).pixel(1, 0), 0x80000000u);
  EXPECT_TRUE(DibFromBitmapArgument(kprt_bitmap_argument{2, 1, 7, pixels}).isNull());
}

// Writes id × 10 + kind to a log shared by all recorders, so one number tells who was called and
// for what: 22 is listener 2 hearing of the recents menu. With remove_ set, it also takes a
// listener off the list in the middle of a broadcast.
class cRecorder : public KP::cAppListener {
 public:
  explicit cRecorder(std::vector<int>* log, int id) : log_(log), id_(id) {}
  void OnSiteWindowClicked(void*) override { log_->push_back(id_ * 10 + 0); }
  void OnFavoritesMenuChanged(void*) override { log_->push_back(id_ * 10 + 1); }
  void OnRecentsMenuChanged(void*) override {
    log_->push_back(id_ * 10 + 2);
    if (remove_ != nullptr) cApplication::Instance()->RemoveListener(remove_);
  }
  KP::cAppListener* remove_ = nullptr;

 private:
  std::vector<int>* log_;
  int id_;
};

TEST(ShellApplication, BroadcastsReachTheListenersPresentAtTheStart) {
  const char* argv[] = {"KestrinPlayer", nullptr};
  cApplication application(1, argv);
  // The recorder removes listeners through Instance(), so the test cannot go on if that is not
  // this object.
  ASSERT_EQ(cApplication::Instance(), &application);
  EXPECT_FALSE(application.IsSecondInstance());
  cApplication inert(1, argv);  // a second object stays inert
  EXPECT_EQ(cApplication::Instance(), &application);

  std::vector<int> log;
  cRecorder one(&log, 1), two(&log, 2);
  application.AddListener(&one);
  application.AddListener(&two);
  // A listener added twice is called twice, at both of its places: the order is one, two, one,
  // which gives 10, 20, 10 and then 11, 21, 11. Kind 7 is unknown and reaches nobody.
  application.AddListener(&one);
  application.Broadcast(kBroadcastSiteWindowClicked, nullptr);
  application.Broadcast(kBroadcastFavoritesMenuChanged, nullptr);
  application.Broadcast(7, nullptr);
  EXPECT_EQ(log, (std::vector<int>{10, 20, 10, 11, 21, 11}));
  log.clear();
  // The list is now two, one, which is why 22 comes before 12 in the next log.
  application.RemoveListener(&one);  // the first occurrence
  one.remove_ = &two;                // removed while the broadcast runs: still told this time
  application.Broadcast(kBroadcastRecentsMenuChanged, nullptr);
  EXPECT_EQ(log, (std::vector<int>{22, 12}));
  log.clear();
  // The removal made during the last broadcast has taken effect by now, so only listener 1
  // answers.
  application.Broadcast(kBroadcastSiteWindowClicked, nullptr);
  EXPECT_EQ(log, (std::vector<int>{10}));
}

TEST(ShellApplication, TheLinkOfTheFirstInstanceWaitsInTheController) {
  const char* argv[] = {"KestrinPlayer", "leaptokestrin:%C3%A9t%C3%A9", nullptr};
  cApplication application(2, argv);
  // The escapes are decoded as UTF-8: %C3%A9 is é, so the controller holds the readable text and
  // not the raw argument.
  EXPECT_EQ(application.Controller().PendingAddress(), QStringLiteral("été"));
}

}  // namespace
