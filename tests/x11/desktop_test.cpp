// The player on a real X server without a window manager, driven only from outside: opening a site
// from the pastille's menu and what the screen then shows, a drag after the site's menu was
// dismissed and after a side button's click, a click on a button reached while the site's menu was
// open, Shift over a button, the pastille's icon, its place below the access window and its drag
// through a storm of motions on a busy core, a visit kept by a killed player,
// a link handed over by a second start through the desktop's URL-scheme launcher, and the error
// window of a start without the font pack.
// Screenshots for a person to look at are written beside the program: x11-site.png,
// x11-rollover.png and x11-handover.png.
#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include <xcb/xcb.h>

#include "x11/x11_driver.h"

namespace {

// The driver's own Qt keeps fontconfig's and D-Bus's caches until the process ends.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

using x11::cWindow;

const QString kPastilleTitle = QStringLiteral("Kestrin Player");
const QString kAccessTitle = QStringLiteral("Open a Kestrin site");
const QString kErrorTitle = QStringLiteral("ERROR");

QString Picture(const char* name) {
  return QStringLiteral(KP_PICTURES_FOLDER "/") + QString::fromLatin1(name);
}

QPoint Centre(const QRect& rect) { return QPoint(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2); }

QStringList At(QPoint point) {
  return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// The part of the area that shows the colour of test*local's button; empty when none does.
QRect ButtonIn(const QImage& picture, const QRect& area) {
  QRect found;
  for (int y = std::max(area.top(), 0); y <= area.bottom() && y < picture.height(); ++y) {
    for (int x = std::max(area.left(), 0); x <= area.right() && x < picture.width(); ++x) {
      if (x11::Near(picture.pixel(x, y), x11::kLocalButton, 16)) found |= QRect(x, y, 1, 1);
    }
  }
  return found;
}

// The screen point of a pixel of test*local's home slide, from where its button shows.
QPoint SlidePoint(const QRect& button, int x, int y) {
  const double scale = button.width() / double(x11::kLocalButtonRect.width());
  return button.topLeft() + QPoint(qRound((x - x11::kLocalButtonRect.x()) * scale),
                                   qRound((y - x11::kLocalButtonRect.y()) * scale));
}

// A left drag from the point by the offset, in four steps.
void Drag(QPoint from, QPoint by) {
  ASSERT_TRUE(x11::Xdo(At(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int step = 1; step <= 4; ++step) ASSERT_TRUE(x11::Xdo(At(from + by * step / 4)));
  ASSERT_TRUE(x11::Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
}

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(x11::MissingTools(), QStringList()) << "the desktop suite needs every one of its tools";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the suite runs on an X server";
    ASSERT_TRUE(compositor_.Start());
  }
  void TearDown() override {
    if (player_.state() != QProcess::NotRunning) {
      player_.kill();
      player_.waitForFinished();
    }
    compositor_.Stop();
  }

  void Start(const QString& program) {
    player_.setProcessEnvironment(x11::PlayerEnvironment());
    player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    started_.start();
    player_.start(program, {});
    ASSERT_TRUE(player_.waitForStarted());
  }
  // The exit code of the player once it ends, -1 when it does not end normally in time.
  int Finish() {
    x11::WaitFor([this] { return player_.state() == QProcess::NotRunning || player_.waitForFinished(10); }, 60000);
    if (player_.state() != QProcess::NotRunning) return -1;
    return player_.exitStatus() == QProcess::NormalExit ? player_.exitCode() : -1;
  }

  cWindow WaitNamed(const QString& name) { return x11::WaitVisibleNamed(player_.processId(), name); }
  // The player's viewable windows that are none of its named ones: the site windows (and a menu
  // while one is open).
  std::vector<cWindow> Unnamed() {
    std::vector<cWindow> windows;
    for (const cWindow& window : x11::VisibleWindowsOf(player_.processId())) {
      if (window.name != kPastilleTitle && window.name != kAccessTitle && window.name != kErrorTitle) {
        windows.push_back(window);
      }
    }
    return windows;
  }
  // Waits for the count of site windows; the last of them when it is reached.
  cWindow WaitSites(size_t count) {
    std::vector<cWindow> sites;
    x11::WaitFor([&] {
      sites = Unnamed();
      return sites.size() == count;
    });
    return sites.size() == count && count > 0 ? sites.back() : cWindow();
  }

  // Opens the pastille's menu and chooses an item with the keys given (the menu has the keyboard
  // while it is shown).
  void ChooseFromMenu(const cWindow& pastille, const QStringList& keys) {
    x11::cMenu menu;
    ASSERT_NO_FATAL_FAILURE(PressInMenu(pastille, keys, &menu));
    // The menu closes (and after Exit the player may already be gone with every window).
    ASSERT_TRUE(menu.Closed()) << "the pastille's menu";
  }
  // The same up to the keys, for an item whose window maps as the menu unmaps; the menu in *menu.
  void PressInMenu(const cWindow& pastille, const QStringList& keys, x11::cMenu* menu) {
    *menu = x11::cMenu(player_.processId());
    ASSERT_TRUE(x11::Xdo(At(Centre(pastille.rect)) + QStringList{QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(menu->Ready()) << "the pastille's menu";
    ASSERT_TRUE(x11::Xdo(QStringList{QStringLiteral("key")} + keys));
  }

  // Opens the access window from the pastille's menu, types the address and presses Return.
  void EnterAddress(const cWindow& pastille, const QString& address) {
    ChooseFromMenu(pastille, {QStringLiteral("Down"), QStringLiteral("Return")});
    const cWindow access = WaitNamed(kAccessTitle);
    ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
    ASSERT_TRUE(x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), access.id,
                          QStringLiteral("type"), address}));
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Return")}));
  }

  // The text of a line edit that has the focus, through the clipboard: the keys go once the
  // keyboard is on the window (xdotool waits for the focus there).
  QString FocusedText(const cWindow& window) {
    QGuiApplication::clipboard()->clear();
    if (!x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id, QStringLiteral("key"),
                   QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")})) {
      return QString();
    }
    QString text;
    x11::WaitFor([&] {
      text = QGuiApplication::clipboard()->text();
      return !text.isEmpty();
    });
    return text;
  }

  // With a busy loop on the player's core, a left press at the point and 2,000 motions at 1 kHz
  // ending 37,3 pixels away: the window stands that far from where it stood, once the drag's
  // motions are taken and after the release. No motion but the last takes the window near there,
  // so a window seen there has taken them all and stays under the pointer: the right click that
  // opens the window's menu reaches it, after the release.
  void ExpectAStormFollowed(const QString& id, const QPoint& press) {
    x11::cBusyCore busy;
    ASSERT_TRUE(busy.Start(player_.processId()));
    const QPoint by(37, 3);
    const QPoint end = x11::Geometry(id).topLeft() + by;
    QRect now;
    const auto under_the_pointer = [&] {
      now = x11::Geometry(id);
      return (now.topLeft() - end).manhattanLength() <= 2;
    };
    const auto place = [&] { return QStringLiteral("%1,%2").arg(now.x()).arg(now.y()).toStdString(); };
    ASSERT_TRUE(x11::PressAndMoveLeft(press, by, 2000, 1000));
    EXPECT_TRUE(x11::WaitFor(under_the_pointer)) << "during the drag the window stands at " << place();
    ASSERT_TRUE(x11::ReleaseLeft());
    x11::cMenu menu(player_.processId());
    ASSERT_TRUE(x11::Xdo({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(menu.Ready()) << "the window's menu";
    EXPECT_TRUE(under_the_pointer()) << "after the release the window stands at " << place();
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(menu.Closed()) << "the window's menu";
  }

  // Starts the player and opens test*local from the access window; the site's window, where its
  // button shows, and a point of its slide's background away from the pastille.
  void OpenLocalSite(cWindow* site, QRect* button, QPoint* grip) {
    ASSERT_TRUE(folder_.Make());
    Start(folder_.Player());
    const cWindow pastille = WaitNamed(kPastilleTitle);
    ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
    ASSERT_NO_FATAL_FAILURE(EnterAddress(pastille, QStringLiteral("test*local")));
    *site = WaitSites(1);
    ASSERT_FALSE(site->id.isEmpty()) << "the site did not map";
    ASSERT_TRUE(x11::WaitFor([&] {
      *button = ButtonIn(x11::Screenshot(QString()), site->rect);
      return !button->isEmpty();
    })) << "the button's picture is not on the screen";
    // The slide's background, away from the pastille at the screen's centre.
    *grip = SlidePoint(*button, x11::kClearFrom - 120, x11::kLocalHeight - 80);
    ASSERT_FALSE(pastille.rect.contains(*grip));
  }

  // Opens the site's menu with a right click at the point (the menu opens on the press and takes
  // its release), moves the pointer to the other point while the menu is open, and dismisses the
  // menu with Escape once it has mapped (the pointer back on the site may show a pointer image).
  void DismissSiteMenu(QPoint at, QPoint moved_to) {
    x11::cMenu menu(player_.processId());
    ASSERT_TRUE(x11::Xdo(At(at) + QStringList{QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(menu.Ready()) << "the site menu";
    if (moved_to != at) {
      ASSERT_TRUE(x11::Xdo(At(moved_to)));
    }
    ASSERT_TRUE(x11::Xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(menu.Closed()) << "the site menu";
  }

  // A point of the screenshot outside every window of the player.
  QPoint RootPoint() {
    const QPoint corners[] = {{4, 4}, {1275, 4}, {4, 795}, {1275, 795}, {640, 4}, {4, 400}};
    const std::vector<cWindow> windows = x11::VisibleWindowsOf(player_.processId());
    for (const QPoint& corner : corners) {
      bool outside = true;
      for (const cWindow& window : windows) outside = outside && !window.rect.contains(corner);
      if (outside) return corner;
    }
    return QPoint(-1, -1);
  }

  x11::cCompositor compositor_;
  x11::cPlayerFolder folder_;
  QProcess player_;
  QElapsedTimer started_;
};

TEST_F(Desktop, ASiteOpenedFromTheMenuShowsMovesShrinksAndIsRememberedAtExit) {
  ASSERT_TRUE(folder_.Make());
  Start(folder_.Player());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  std::printf("start to pastille mapped: %lld ms\n", static_cast<long long>(started_.elapsed()));

  ASSERT_NO_FATAL_FAILURE(EnterAddress(pastille, QStringLiteral("test*local")));
  QElapsedTimer returned;
  returned.start();
  const cWindow site = WaitSites(1);
  ASSERT_FALSE(site.id.isEmpty()) << "the site did not map";
  std::printf("Return to site mapped: %lld ms\n", static_cast<long long>(returned.elapsed()));
  EXPECT_TRUE(x11::VisibleNamed(player_.processId(), kAccessTitle).id.isEmpty());

  // The player chooses the slide's scale: the button's picture found in the screenshot gives it,
  // and with it the slide's origin. The compositor draws the clear band once it runs, so the
  // checks wait for it with a deadline.
  const QPoint root_point = RootPoint();
  ASSERT_NE(root_point, QPoint(-1, -1));
  QImage shot;
  QRect found;
  QPoint content;
  QPoint clear;
  const auto place = [&](const QImage& picture) {
    found = ButtonIn(picture, site.rect);
    if (found.isEmpty()) return false;
    content = SlidePoint(found, x11::kClearFrom - 40, x11::kLocalHeight - 40);
    clear = SlidePoint(found, (x11::kClearFrom + x11::kLocalWidth) / 2, x11::kLocalHeight - 40);
    return true;
  };
  x11::WaitFor([&] {
    shot = x11::Screenshot(QString());
    return !shot.isNull() && place(shot) && x11::Near(shot.pixel(clear), shot.pixel(root_point), 16) &&
           x11::Near(shot.pixel(content), x11::kLocalBackground, 16);
  });
  shot = x11::Screenshot(Picture("x11-site.png"));
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(place(shot)) << "the button's picture is not on the screen";
  const QPoint button = found.center();
  const QPoint origin = found.topLeft() - x11::kLocalButtonRect.topLeft() * found.width() / x11::kLocalButtonRect.width();
  const QRgb root = shot.pixel(root_point);
  EXPECT_FALSE(x11::Near(shot.pixel(Centre(pastille.rect)), root, 0)) << "the pastille's centre shows the root";
  EXPECT_TRUE(x11::Near(shot.pixel(content), x11::kLocalBackground, 16)) << std::hex << shot.pixel(content);
  EXPECT_TRUE(site.rect.contains(clear));
  EXPECT_TRUE(x11::Near(shot.pixel(clear), root, 16)) << std::hex << shot.pixel(clear) << " root " << root;

  // Hover: the button's rectangle shows its rollover.
  ASSERT_TRUE(x11::Xdo(At(button)));
  EXPECT_TRUE(x11::WaitFor([&] {
    shot = x11::Screenshot(QString());
    return !shot.isNull() && !x11::Near(shot.pixel(button), x11::kLocalButton, 16);
  })) << "the button did not change under the pointer";
  x11::Screenshot(Picture("x11-rollover.png"));

  // A drag on the slide's background moves the window.
  const QRect before_drag = x11::Geometry(site.id);
  const QPoint grip = origin + (QPoint(x11::kClearFrom, x11::kLocalHeight) - QPoint(120, 80)) *
                                   found.width() / x11::kLocalButtonRect.width();
  ASSERT_NO_FATAL_FAILURE(Drag(grip, QPoint(80, 60)));
  // Where the drag's last motion takes it, once the player has followed every motion.
  QRect after_drag;
  EXPECT_TRUE(x11::WaitFor([&] {
    after_drag = x11::Geometry(site.id);
    return after_drag.topLeft() == before_drag.topLeft() + QPoint(80, 60);
  })) << "the drag did not take the site by 80,60 from " << before_drag.x() << "," << before_drag.y()
      << "; it stands at " << after_drag.x() << "," << after_drag.y();

  // Wheel down over the site shrinks it.
  ASSERT_TRUE(x11::Xdo(At(Centre(after_drag)) + QStringList{QStringLiteral("click"), QStringLiteral("5")}));
  EXPECT_TRUE(x11::WaitFor([&] {
    const QRect now = x11::Geometry(site.id);
    return !now.isEmpty() && now.width() < after_drag.width() && now.height() < after_drag.height();
  })) << "the wheel did not shrink the site";

  // Exit, the menu's last item.
  ChooseFromMenu(pastille, {QStringLiteral("Up"), QStringLiteral("Return")});
  EXPECT_EQ(Finish(), 0);
  QFile recents(folder_.Path(QStringLiteral("config/recents.xml")));
  ASSERT_TRUE(recents.open(QIODevice::ReadOnly));
  EXPECT_TRUE(recents.readAll().contains("test*local"));
}

TEST_F(Desktop, AfterTheSiteMenuIsDismissedTheNextLeftDragMovesTheSite) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));

  ASSERT_NO_FATAL_FAILURE(DismissSiteMenu(grip, grip));

  const QRect before = x11::Geometry(site.id);
  ASSERT_NO_FATAL_FAILURE(Drag(grip, QPoint(40, 0)));
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).topLeft() == before.topLeft() + QPoint(40, 0); }))
      << "the first drag after the menu did not move the site";
}

// The menu takes the pointer's moves: the left click on the button that the pointer reached while
// the menu was open activates it (the button opens test*other in a window of its own).
TEST_F(Desktop, AfterTheSiteMenuIsDismissedAClickOnTheButtonThePointerMovedToActivatesIt) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  ASSERT_NO_FATAL_FAILURE(DismissSiteMenu(grip, button.center()));

  ASSERT_TRUE(x11::Xdo({QStringLiteral("click"), QStringLiteral("1")}));
  // The pointer images under the cursor are unnamed windows too, but far smaller.
  EXPECT_TRUE(x11::WaitFor([&] {
    const std::vector<cWindow> windows = Unnamed();
    return std::any_of(windows.begin(), windows.end(),
                       [&](const cWindow& window) { return window.id != site.id && window.rect.width() > 100; });
  })) << "the first click after the menu did not activate the button";
}

// Shift pressed and released while the pointer rests on the button, with the keyboard elsewhere:
// its pointer image goes and comes back, as the server's keyboard events tell the player.
TEST_F(Desktop, ShiftOverAButtonTakesItsPointerImageAwayAndBack) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  // The pointer image is the one unnamed window far smaller than a site.
  const auto pointer_image_shown = [&] {
    const std::vector<cWindow> windows = Unnamed();
    return std::any_of(windows.begin(), windows.end(),
                       [](const cWindow& window) { return window.rect.width() <= 100; });
  };
  ASSERT_TRUE(x11::Xdo(At(button.center())));
  ASSERT_TRUE(x11::WaitFor(pointer_image_shown)) << "no pointer image over the button";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("keydown"), QStringLiteral("Shift_L")}));
  EXPECT_TRUE(x11::WaitFor([&] { return !pointer_image_shown(); })) << "Shift left the pointer image";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
  EXPECT_TRUE(x11::WaitFor(pointer_image_shown)) << "the pointer image did not come back after Shift";
}

// A click of a side button reaches no window handler, so it holds no press that would swallow the
// next left one.
TEST_F(Desktop, AfterASideButtonClickTheNextLeftDragMovesTheSite) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  // Button 8 is the pointer's Back button.
  ASSERT_TRUE(x11::Xdo(At(grip) + QStringList{QStringLiteral("click"), QStringLiteral("8")}));

  const QRect before = x11::Geometry(site.id);
  ASSERT_NO_FATAL_FAILURE(Drag(grip, QPoint(40, 0)));
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).topLeft() == before.topLeft() + QPoint(40, 0); }))
      << "the first drag after the side click did not move the site";
}

// A turn that sets the player's wheel grab off just before the capture ends, while the player is
// late to read it, leaves no pointer frozen once the player goes on.
TEST_F(Desktop, ATurnTheCaptureEndOvertakesLeavesThePointerFree) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  const QRect before = x11::Geometry(site.id);
  ASSERT_TRUE(x11::Xdo(At(grip) + QStringList{QStringLiteral("click"), QStringLiteral("5")}));
  ASSERT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).width() < before.width(); }))
      << "the first turn did not start a capture";
  QElapsedTimer since_turn;
  since_turn.start();

  // Held, the player reads the second turn only after its capture is due to end.
  const auto pid = static_cast<pid_t>(player_.processId());
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const bool turned = x11::Xdo({QStringLiteral("click"), QStringLiteral("5")});
  while (since_turn.elapsed() < 1500) QThread::msleep(50);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(turned);
  EXPECT_TRUE(x11::WaitFor(x11::PointerGrabbable)) << "the pointer stays frozen";
}

// A size limit and the wheel buttons that turn towards it and back.
struct cSizeLimit {
  const char* name;
  const char* towards;
  const char* back;
};

void PrintTo(const cSizeLimit& limit, std::ostream* out) { *out << limit.name; }

class DesktopSizeLimit : public Desktop, public testing::WithParamInterface<cSizeLimit> {};

// At a size limit, turns on past it and a quick move off; the pointer then comes back to the very
// point it left, where Qt announces only its entry, and the first turn the other way resizes.
TEST_P(DesktopSizeLimit, AfterTurnsPastTheLimitAndAQuickMoveOffTheNextTurnResizes) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  // The centre stays on the content at every size.
  const QPoint on_site = Centre(x11::Geometry(site.id));
  const QPoint off_site = RootPoint();
  ASSERT_NE(off_site, QPoint(-1, -1));
  const QString towards = QString::fromLatin1(GetParam().towards);
  ASSERT_TRUE(x11::Xdo(At(on_site) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                 QStringLiteral("40"), QStringLiteral("--delay"),
                                                 QStringLiteral("20"), towards}));
  ASSERT_TRUE(x11::Xdo(QStringList{QStringLiteral("click"), towards, QStringLiteral("sleep"), QStringLiteral("0.05"),
                                   QStringLiteral("click"), towards, QStringLiteral("sleep"),
                                   QStringLiteral("0.05")} +
                       At(off_site)));
  ASSERT_TRUE(x11::WaitFor([] { return !x11::WheelGrabHeld(); })) << "the capture did not end";
  const QRect at_limit = x11::Geometry(site.id);
  ASSERT_TRUE(at_limit.contains(on_site));

  ASSERT_TRUE(x11::Xdo(At(on_site) + QStringList{QStringLiteral("click"), QString::fromLatin1(GetParam().back)}));
  EXPECT_TRUE(x11::WaitFor([&] { return x11::Geometry(site.id).size() != at_limit.size(); }))
      << "the turn back did not resize the site";
}

INSTANTIATE_TEST_SUITE_P(Limits, DesktopSizeLimit,
                         testing::Values(cSizeLimit{"Largest", "4", "5"}, cSizeLimit{"Smallest", "5", "4"}),
                         [](const testing::TestParamInfo<cSizeLimit>& info) { return info.param.name; });

TEST_F(Desktop, ThePastilleCarriesTheProgramIcon) {
  ASSERT_TRUE(folder_.Make());
  Start(folder_.Player());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  // The icon of its task-bar entry.
  EXPECT_TRUE(x11::HasProperty(pastille.id, "_NET_WM_ICON"));
  EXPECT_TRUE(x11::HasProperty(pastille.id, "WM_NAME"));
}

TEST_F(Desktop, APressOnThePastilleLeavesTheAccessWindowAboveIt) {
  ASSERT_TRUE(folder_.Make());
  Start(folder_.Player());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  ChooseFromMenu(pastille, {QStringLiteral("Down"), QStringLiteral("Return")});
  const cWindow access = WaitNamed(kAccessTitle);
  ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
  ASSERT_TRUE(x11::WaitFor([&] { return x11::Above(access.id, pastille.id); })) << "the dialog mapped below";

  // Both open at the centre of the screen: the dialog covers the pastille's lower part, so the
  // press goes to the picture halfway between the pastille's top and the dialog's.
  ASSERT_GT(access.rect.top(), pastille.rect.top());
  const QPoint grip(Centre(pastille.rect).x(),
                    (pastille.rect.top() + std::min(access.rect.top(), pastille.rect.bottom())) / 2);
  ASSERT_TRUE(x11::Xdo(At(grip) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
  // The drag that follows moves the pastille, so by then the press has been handled.
  ASSERT_TRUE(x11::Xdo(At(grip + QPoint(8, 0))));
  const bool moved = x11::WaitFor([&] { return x11::Geometry(pastille.id).topLeft() != pastille.rect.topLeft(); });
  EXPECT_TRUE(x11::Above(access.id, pastille.id)) << "the pastille came above the dialog";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
  EXPECT_TRUE(moved) << "the press did not start a drag";
  EXPECT_TRUE(x11::Above(access.id, pastille.id)) << "the pastille came above the dialog";
}

// Motions that come faster than a player on a busy core takes them pile up in its queue: a dragged
// window takes each one's own point, so it ends with the offset from the pointer it had at the
// press, during the drag and after the release. The pastille, then a site window.
TEST_F(Desktop, ThePastilleFollowsAStormOfMotionsOnABusyCore) {
  ASSERT_TRUE(folder_.Make());
  Start(folder_.Player());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  ExpectAStormFollowed(pastille.id, Centre(pastille.rect));
}

TEST_F(Desktop, ASiteFollowsAStormOfMotionsOnABusyCore) {
  cWindow site;
  QRect button;
  QPoint grip;
  ASSERT_NO_FATAL_FAILURE(OpenLocalSite(&site, &button, &grip));
  ExpectAStormFollowed(site.id, grip);
}

// A player killed outright, with neither a quit nor a trip to the background, keeps the visit: the
// file holds it at once, and the next start lists it (its recently visited window opens from the
// menu, whose entry stays disabled while the list is empty).
TEST_F(Desktop, AVisitOutlivesAKilledPlayer) {
  ASSERT_TRUE(folder_.Make());
  Start(folder_.Player());
  cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";
  ASSERT_NO_FATAL_FAILURE(EnterAddress(pastille, QStringLiteral("test*local")));
  ASSERT_FALSE(WaitSites(1).id.isEmpty()) << "the site did not map";
  kill(static_cast<pid_t>(player_.processId()), SIGKILL);
  ASSERT_TRUE(player_.waitForFinished(60000));
  QFile recents(folder_.Path(QStringLiteral("config/recents.xml")));
  ASSERT_TRUE(recents.open(QIODevice::ReadOnly));
  EXPECT_TRUE(recents.readAll().contains("test*local"));

  Start(folder_.Player());
  pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map again";
  x11::cMenu menu;
  ASSERT_NO_FATAL_FAILURE(
      PressInMenu(pastille, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}, &menu));
  EXPECT_FALSE(WaitNamed(QStringLiteral("Recently Visited")).id.isEmpty())
      << "the recently visited window did not open";
  kill(static_cast<pid_t>(player_.processId()), SIGTERM);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(Desktop, ALinkOpenedByTheDesktopIsHandedToTheRunningPlayer) {
  // xdg-open 1.1.3 splits the entry's command and its list of data folders at white space, so it
  // cannot start a player copied below a temporary folder whose path holds a space.
  const QString temporary = QDir::tempPath();
  if (temporary.contains(QLatin1Char(' ')) || temporary.contains(QLatin1Char('\t'))) {
    GTEST_SKIP() << "xdg-open cannot start a program below " << temporary.toStdString();
  }
  ASSERT_TRUE(folder_.Make());
  // The scheme's launcher starts the copied player.
  QProcessEnvironment setup_environment = x11::PlayerEnvironment();
  setup_environment.insert(QStringLiteral("KESTRIN_SETUP_BATCH"), QStringLiteral("1"));
  const x11::cToolRun setup = x11::RunTool(QStringLiteral(KP_SETUP_PROGRAM),
                                           {QStringLiteral("install"), folder_.Player()}, 60000, setup_environment);
  ASSERT_EQ(setup.status, 0) << setup.out.constData() << setup.err.constData();

  Start(folder_.Player());
  const cWindow pastille = WaitNamed(kPastilleTitle);
  ASSERT_FALSE(pastille.id.isEmpty()) << "the pastille did not map";

  const auto open_link = [](const QString& link) {
    return x11::RunTool(QStringLiteral("xdg-open"), {link}, 60000, x11::PlayerEnvironment());
  };
  const x11::cToolRun second = open_link(QStringLiteral("leaptokestrin:test%2Aother"));
  EXPECT_EQ(second.status, 0) << second.err.constData();
  cWindow access = WaitNamed(kAccessTitle);
  ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
  EXPECT_EQ(FocusedText(access), QStringLiteral("test*other"));
  x11::Screenshot(Picture("x11-handover.png"));
  ASSERT_TRUE(x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), access.id,
                        QStringLiteral("key"), QStringLiteral("Return")}));
  const cWindow site = WaitSites(1);
  ASSERT_FALSE(site.id.isEmpty()) << "the site did not map";
  ASSERT_TRUE(x11::WaitFor([&] { return x11::VisibleNamed(player_.processId(), kAccessTitle).id.isEmpty(); }));

  // Too long a link is refused by the second start: nothing new maps. The next link's access
  // window comes after it, so by then it would have shown.
  EXPECT_EQ(open_link(QStringLiteral("leaptokestrin:") + QString(600, QLatin1Char('a'))).status, 0);
  EXPECT_EQ(open_link(QStringLiteral("leaptokestrin:ab%FF")).status, 0);
  access = WaitNamed(kAccessTitle);
  ASSERT_FALSE(access.id.isEmpty()) << "the access window did not map";
  EXPECT_EQ(FocusedText(access), QStringLiteral("ab") + QChar(0xFFFD));
  EXPECT_EQ(Unnamed().size(), 1u) << "a site opened";

  // The access window may cover the pastille: the end signal ends this run.
  kill(static_cast<pid_t>(player_.processId()), SIGTERM);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(Desktop, WithoutTheFontPackTheErrorWindowShowsAndItsCloseEndsThePlayer) {
  ASSERT_TRUE(folder_.Make(false));
  Start(folder_.Player());
  const cWindow error = WaitNamed(kErrorTitle);
  ASSERT_FALSE(error.id.isEmpty()) << "the error window did not map";
  ASSERT_EQ(player_.state(), QProcess::Running) << "the player ended before the close";
  ASSERT_TRUE(x11::Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), error.id,
                        QStringLiteral("key"), QStringLiteral("space")}));
  EXPECT_EQ(Finish(), 0);
}

// Whether a child of the root is viewable on the connection's server.
bool AChildShows(xcb_connection_t* connection, xcb_window_t root) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  bool shows = false;
  for (int i = 0; tree != nullptr && i < xcb_query_tree_children_length(tree) && !shows; ++i) {
    const xcb_window_t child = xcb_query_tree_children(tree)[i];
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, child), nullptr);
    shows = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
  }
  free(tree);
  return shows;
}

// While alive, leaves a write to a closed socket to fail with EPIPE instead of ending this
// program by SIGPIPE: the test kills the server while it sends it moves, and xcb finds the loss by
// its read only when the server has gone before the write.
class cBrokenPipesIgnored {
 public:
  cBrokenPipesIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before_);
  }
  ~cBrokenPipesIgnored() { sigaction(SIGPIPE, &before_, nullptr); }
  cBrokenPipesIgnored(const cBrokenPipesIgnored&) = delete;
  cBrokenPipesIgnored& operator=(const cBrokenPipesIgnored&) = delete;

 private:
  struct sigaction before_ = {};
};

// The X server's end ends the player as Qt ends it at a loss (status 1, "The X11 connection
// broke"), also while another program moves a window of its own without pause: Qt read every
// screen anew at each such move that the player's selection on the root brought, and a server that
// ended during that read left it with null replies (a crash in about one run of three). Each round
// on an X server of the test's own, killed in the middle of the moves.
TEST(ServerLoss, EndsThePlayerAsQtEndsItAtALossWhileAnotherProgramMovesAWindow) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing";
  x11::cPlayerFolder folder;
  ASSERT_TRUE(folder.Make());
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    QByteArray number;
    ASSERT_TRUE(x11::WaitFor([&] {
      server.waitForReadyRead(100);
      number += server.readAllStandardOutput();
      return number.endsWith('\n');
    })) << "Xvfb named no display";
    const QByteArray display = ":" + number.trimmed();
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    QProcessEnvironment environment = x11::PlayerEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // A fault ends the player by its signal, not by the sanitizer's report and status 1.
    x11::AddSanitizerOption(&environment, QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0"));
    QProcess player;
    player.setProcessEnvironment(environment);
    player.start(folder.Player(), {});
    ASSERT_TRUE(x11::WaitFor([&] { return AChildShows(connection, root); })) << "the pastille did not map";

    const cBrokenPipesIgnored broken_pipes_ignored;
    const xcb_window_t mover = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, mover, root, 0, 700, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(connection, mover);
    for (uint32_t move = 0; xcb_connection_has_error(connection) == 0 && move < 4000; ++move) {
      const uint32_t x[] = {move % 2 * 10};
      xcb_configure_window(connection, mover, XCB_CONFIG_WINDOW_X, x);
      xcb_flush(connection);
      if (move == 2000) server.kill();
      QThread::usleep(500);
    }
    xcb_disconnect(connection);
    server.waitForFinished();
    ASSERT_TRUE(player.waitForFinished(60000)) << "the player outlived its server";
    const QByteArray said = player.readAllStandardError();
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << said.right(3000).constData();
    EXPECT_EQ(player.exitCode(), 1);
    EXPECT_TRUE(said.contains("The X11 connection broke")) << said.right(3000).constData();
  }
}

}  // namespace
