// The about window over a scripted library behind the binding table: its layout with and without
// the library's picture, the shell's own texts, what a language update changes while it is shown,
// its close report, and its links, which open only through the checked opener.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QUrl>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "ui/about-window.h"
#include "wnd/wnd-layers.h"
#include "uiobject.h"
#include "window_test_fixture.h"

namespace {

// The state behind the table's functions. Those are lambdas without captures, so they reach it as
// one global: a test sets the texts, the picture and the switch, and they fill records from it and
// log into calls in the order they run.
struct cFakeLibrary {
  QString texts[3];  // title, information, close label
  // One 32-bit value a pixel, row by row. The record gets a pointer to this storage, so the vector
  // must not change while a command is handled.
  std::vector<uint32_t> pixels;
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  std::vector<std::string> calls;
  // The commands of the open cycle; the close report queues the hide when asked to.
  std::deque<int32_t> queue;
  bool hide_on_close = false;
  int pools_made = 0;
  int pools_freed = 0;
};
cFakeLibrary library;

using window_test::Argument;

// Logs the pop and hands out a new pool number, 101 for the first, so that pools_made counts the
// pops with arguments. Commands without arguments pass null and count no pool.
void Popped(int32_t command, kprt_argument_pool* pool) {
  library.calls.push_back("pop " + std::to_string(command));
  if (pool != nullptr) *pool = static_cast<kprt_argument_pool>(100 + ++library.pools_made);
}

// The shared helper is given the addresses of the counter and the queue. SetUp assigns a fresh
// value to library in place, so those addresses stay good from one test to the next.
void FillTable() {
  window_test::FillCycleTable(&library.pools_freed, &library.queue);
  kprt_table.kprt_ui_about_event_close_report = [](kprt_controller_handle, const kprt_event_record* record,
                                                   kprt_result_code*) -> int32_t {
    library.calls.push_back("report " + std::to_string(record->event_id));
    if (library.hide_on_close) library.queue.push_back(KPRT_COMMAND_ABOUT_HIDE);
    return 1;
  };
  kprt_table.kprt_ui_about_command_update_language_pop =
      [](kprt_controller_handle, kprt_about_update_language_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    Popped(record->command_id, pool);
    for (int i = 0; i < 3; ++i) record->texts[i] = Argument(&library.texts[i]);
    return 1;
  };
  kprt_table.kprt_ui_about_command_update_image_pop =
      [](kprt_controller_handle, kprt_command_bitmap_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    Popped(record->command_id, pool);
    // The size is in bytes: a 64 by 64 picture has 4096 pixels and gives 16384. With no picture
    // set, it is 0.
    record->picture = kprt_bitmap_argument{library.picture_width, library.picture_height,
                                           static_cast<uint32_t>(library.pixels.size() * 4), library.pixels.data()};
    return 1;
  };
  kprt_table.kprt_ui_about_command_show_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                 kprt_result_code*) -> int32_t {
    Popped(record->command_id, nullptr);
    return 1;
  };
  kprt_table.kprt_ui_about_command_hide_pop = [](kprt_controller_handle, kprt_command_record* record,
                                                 kprt_result_code*) -> int32_t {
    Popped(record->command_id, nullptr);
    return 1;
  };
}

std::vector<QUrl> opened;
bool RecordOpen(const QUrl& url) {
  opened.push_back(url);
  return true;
}

// Left, top, right and bottom: 8 across and 28 down in all, the same sums as the frame in the
// layout test. The seam is given its address, so it has to outlive each test.
const QMargins kFrame(4, 24, 4, 4);

class cAboutWindow : public testing::Test {
 protected:
  // The controller is made last, when the table, the opener and the frame margins are in place.
  void SetUp() override {
    library = cFakeLibrary();
    library.texts[0] = QStringLiteral("About Kestrin Player for Developers");
    library.texts[1] = QStringLiteral("Kestrin Player\nVersion {%VERSION%}");
    library.texts[2] = QStringLiteral("Close");
    FillTable();
    opened.clear();
    plat::SetUrlOpener(&RecordOpen);
    plat::SetFrameMarginsSeam(&kFrame);
    controller = std::make_unique<cController>();
  }
  // The controller goes first, while the table is still filled, so that whatever it calls on its
  // way out finds the scripted functions.
  void TearDown() override {
    controller.reset();
    kprt_table = cKprtTable();
    plat::SetFrameMarginsSeam(nullptr);
    plat::SetUrlOpener(nullptr);
  }

  bool Command(int32_t code) { return controller->Registry().DispatchCommand(code); }
  KP::cUIAbout* About() const {
    return static_cast<KP::cUIAbout*>(controller->Registry().Find(KPRT_COMMAND_ABOUT_SHOW, false));
  }
  // Null after a hide, since that drops the window object. Fetch it anew after a command rather
  // than keep the pointer.
  KP::cUIAboutWnd* Window() const { return About()->window.get(); }
  // The texts must come before the show, because the caption is taken from them when the dialog is
  // made. A failed ASSERT leaves only this helper; the test that called it goes on.
  void Open() {
    ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE));
    ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_SHOW));
    ASSERT_NE(Window(), nullptr);
  }
  // A square picture of the side, opaque blue.
  void SetPicture(int side) {
    library.picture_width = side;
    library.picture_height = side;
    library.pixels.assign(static_cast<size_t>(side) * side, 0xff2040c0u);
  }

  std::unique_ptr<cController> controller;
};

// Checks the layout as plain arithmetic, without a window or fonts. The layout width is the widest
// item plus 40 for the margins, held between 240 and 640: 180 gives 220 and is raised to 240, 400
// gives 440, 230 gives 270, and 900 is cut to 640.
TEST(AboutLayout, WidthButtonAndRowsFollowTheMeasures) {
  const struct {
    QSize picture, version, link, rights, label;
    int32_t layout_width, button_width;
  } cases[] = {
      // Narrow texts, no picture: the least width.
      {{}, {150, 30}, {100, 15}, {180, 30}, {40, 15}, 240, 150},
      // A 400-pixel picture sets the width.
      {{400, 400}, {150, 30}, {100, 15}, {180, 30}, {40, 15}, 440, 150},
      // A wide label makes a wider button, and the dialog follows it.
      {{}, {150, 30}, {100, 15}, {180, 30}, {230, 15}, 270, 230},
      // A very wide text stops at 640.
      {{}, {900, 30}, {100, 15}, {180, 30}, {40, 15}, 640, 150},
  };
  const QSize frame(8, 28);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout_width);
    KP::cAboutMeasures m;
    m.picture = c.picture;
    m.version = c.version;
    m.release_link = c.link;
    m.legal_link = c.link;
    m.rights = c.rights;
    m.close_label = c.label;
    const KP::cAboutLayout layout = KP::LayOutAbout(m, frame);
    EXPECT_EQ(layout.layout_width, c.layout_width);
    EXPECT_EQ(layout.window_width, c.layout_width + 2 * frame.width());
    EXPECT_EQ(layout.button.width(), c.button_width);
    EXPECT_EQ(layout.button.height(), c.label.height() + 10);
    // Centred in the window's width with 20 on either side: the first case gives (256 - 150 - 40)
    // / 2 + 20 = 53.
    EXPECT_EQ(layout.button.x(), (layout.window_width - c.button_width - 40) / 2 + 20);
    // A default QSize is -1 by -1, so the height of an absent picture has to be replaced by 0.
    const int32_t picture_height = c.picture.isEmpty() ? 0 : c.picture.height();
    EXPECT_EQ(layout.version.topLeft(), QPoint(20, picture_height + 25));
    // Each row hangs from the one above. In the first case the version is at 25, the links at 65
    // and 80, the rights at 105 and the button at 165; with its height of 25 and the 10 below, the
    // client is 200 tall and the window 228.
    EXPECT_EQ(layout.release_link.y(), layout.version.y() + c.version.height() + 10);
    EXPECT_EQ(layout.legal_link.y(), layout.release_link.y() + c.link.height());
    EXPECT_EQ(layout.rights.y(), layout.legal_link.y() + c.link.height() + 10);
    EXPECT_EQ(layout.button.y(), layout.rights.y() + c.rights.height() + 30);
    // Ten pixels stay under the button.
    EXPECT_EQ(layout.button.y() + layout.button.height() + 10, layout.window_height - frame.height());
    if (!c.picture.isEmpty()) {
      EXPECT_EQ(layout.picture, QRect(QPoint((layout.window_width - c.picture.width() - 40) / 2 + 20, 10), c.picture));
    }
  }
}

TEST(AboutTexts, VersionRightsAndLinks) {
  EXPECT_EQ(KP::AboutVersionText(),
            QStringLiteral("Kestrin Player for Developers [noinstall]\nVersion: alpha 1.5.8 - linux64"));
  EXPECT_EQ(KP::AboutRightsText(), QStringLiteral("Copyright (C) The Kestrin Player authors\nAll rights reserved."));
  EXPECT_EQ(KP::AboutReleaseAddress(),
            QStringLiteral("https://example.org/kestrin/download/en/linux/alpha1.5.8/access.html#release-info"));
  EXPECT_EQ(KP::AboutLegalAddress(),
            QStringLiteral("https://example.org/kestrin/download/en/linux/alpha1.5.8/access.html#legal"));
}

TEST_F(cAboutWindow, WithoutAPictureTheVersionStartsAt25AndTheDialogIsAtLeast240Wide) {
  Open();
  EXPECT_TRUE(Window()->IsVisible());
  EXPECT_EQ(wnd::cZOrderManager::Instance().LayerOf(Window()->handle), wnd::kLayerDialogs);
  EXPECT_FALSE(Window()->picture.IsVisible());
  EXPECT_EQ(Window()->version.handle->pos(), QPoint(20, 25));
  EXPECT_EQ(static_cast<QLabel*>(Window()->version.handle)->text(), KP::AboutVersionText());
  const QRect frame = plat::FrameRect(Window()->handle);
  // Only a lower bound, because the version text's width depends on the font and may push the
  // dialog past 240.
  EXPECT_GE(frame.width(), 240 + 2 * 8);
  // The caption is the title.
  EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("About Kestrin Player for Developers"));
  // The close button is at least 150 wide, ten pixels above the client's bottom.
  const QRect button = Window()->button.handle->geometry();
  EXPECT_EQ(button.width(), 150);
  // QRect::bottom() is the last row inside the rectangle, hence the 1 before the margin of 10.
  EXPECT_EQ(button.bottom() + 1 + 10, plat::ClientRect(Window()->handle).height());
}

TEST_F(cAboutWindow, A400PixelPictureMakesTheDialog440Wide) {
  SetPicture(400);
  // Sent before there is a window, so the picture has to be kept for the later show.
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_UPDATE_IMAGE));
  Open();
  const int32_t window_width = plat::FrameRect(Window()->handle).width();
  EXPECT_EQ(window_width, 440 + 2 * 8);
  EXPECT_TRUE(Window()->picture.IsVisible());
  EXPECT_EQ(Window()->picture.handle->geometry(), QRect((window_width - 440) / 2 + 20, 10, 400, 400));
  EXPECT_EQ(Window()->version.handle->pos(), QPoint(20, 425));
  // The image and language pops took one pool each, and both must have been given back by now.
  EXPECT_EQ(library.pools_made, library.pools_freed);

  // A new picture while shown: laid out again at once.
  SetPicture(64);
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_UPDATE_IMAGE));
  EXPECT_EQ(Window()->version.handle->pos(), QPoint(20, 89));
  EXPECT_EQ(Window()->picture.Image().size(), QSize(64, 64));
}

TEST_F(cAboutWindow, ALanguageUpdateWhileShownChangesTheButtonNotTheCaption) {
  Open();
  library.texts[0] = QStringLiteral("\u00c0 propos");
  library.texts[2] = QStringLiteral("Fermer la fen\u00eatre");
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE));
  EXPECT_EQ(static_cast<QPushButton*>(Window()->button.handle)->text(), QStringLiteral("Fermer la fen\u00eatre"));
  EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("About Kestrin Player for Developers"));
  // The next dialog takes the new caption.
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_HIDE));
  EXPECT_EQ(About()->window, nullptr);
  // No language update is sent in between: the new dialog gets its caption from texts kept outside
  // the window.
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_SHOW));
  EXPECT_EQ(Window()->handle->windowTitle(), QStringLiteral("\u00c0 propos"));
}

TEST_F(cAboutWindow, CloseReportsAndTheDialogStaysUntilTheLibraryHidesIt) {
  Open();
  library.calls.clear();
  // The button and the close box each report once, and neither of them hides the dialog by itself.
  static_cast<QPushButton*>(Window()->button.handle)->click();
  Window()->handle->close();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"report 1101008", "report 1101008"}));
  ASSERT_NE(About()->window, nullptr);
  EXPECT_TRUE(Window()->IsVisible());
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_HIDE));
  EXPECT_EQ(About()->window, nullptr);
}

// The window object is destroyed while a click or a close on it is still on the call stack, so the
// code returning through it must not touch it any more. No events are processed here: the report
// and the hide are done when click() or close() returns.
TEST_F(cAboutWindow, AHideInTheCloseReportsOwnCycleRemovesTheDialog) {
  // The dialog goes while its own button or close box is being handled.
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button);
    // Each round needs a new dialog, as the one before was removed by its hide.
    Open();
    library.calls.clear();
    library.hide_on_close = true;
    if (by_button) {
      static_cast<QPushButton*>(Window()->button.handle)->click();
    } else {
      Window()->handle->close();
    }
    EXPECT_EQ(library.calls, (std::vector<std::string>{"report 1101008", "pop 2201005"}));
    EXPECT_EQ(About()->window, nullptr);
    EXPECT_EQ(controller->Status(), KPRT_RESULT_SUCCESS);
  }
}

TEST_F(cAboutWindow, EachLinkOpensItsAddressThroughTheCheckedOpenerAndReportsNothing) {
  Open();
  library.calls.clear();
  const struct {
    int32_t id;
    QString address;
  } cases[] = {{KP::kAboutReleaseLinkId, KP::AboutReleaseAddress()}, {KP::kAboutLegalLinkId, KP::AboutLegalAddress()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    opened.clear();
    Window()->OnCommand(c.id, 0, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(c.address));
  }
  EXPECT_TRUE(library.calls.empty());
}

TEST_F(cAboutWindow, Screenshot) {
  SetPicture(64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // A translucent disc on a transparent ground, premultiplied.
      const int dx = x - 32, dy = y - 32;
      // A disc of radius 30 around (32, 32). Premultiplied means that no colour part exceeds the
      // alpha: 0x18, 0x30 and 0xa0 stay below 0xc0.
      library.pixels[static_cast<size_t>(y) * 64 + x] = dx * dx + dy * dy < 900 ? 0xc01830a0u : 0u;
    }
  }
  ASSERT_TRUE(Command(KPRT_COMMAND_ABOUT_UPDATE_IMAGE));
  Open();
  const QImage shot = Window()->handle->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QStringLiteral("about.png")));
}

}  // namespace
