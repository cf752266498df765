// The controller's own events on the loaded library, along the road fixture: the run's first
// cycle, its failures and the demo address file, opening addresses, the GUI information changing,
// going into the background and quitting.
#include "road_fixture.h"

namespace {

using kprt_host::Road;
namespace fs = std::filesystem;

// The first cycle of a run without errors, in the order the shell gets the commands.
const std::vector<int32_t> first_cycle = {
    2201013, 2201022, 2201028, 2201026, 2201029,  // first queue
    2201003, 2201014, 2201002, 2201006, 2201032, 2201054, 2201060, 2201062, 2201041, 2201043,
    2201030};

// The pastille's picture moves on its own timer after a lookup: its updates may come in any cycle.
std::vector<int32_t> without_animation(std::vector<int32_t> ids) {
  // The list is taken by value, so the caller's copy keeps the animation's entries.
  std::erase(ids, KPRT_COMMAND_PASTILLE_UPDATE_IMAGE);
  return ids;
}

TEST_F(Road, TheFixtureWritesBothSites) {
  // read() gives an empty string for a file it cannot open, so this catches a missing file as well
  // as an empty one.
  EXPECT_FALSE(read("configuration-for-testing.xml").empty());
  EXPECT_FALSE(read("local/home.ksdl").empty());
  EXPECT_FALSE(read("other/home.ksdl").empty());
}

TEST_F(Road, TheFirstCycleInEachEncoding) {
  for (const int32_t encoding : {KPRT_STRING_ENCODING_UTF8, KPRT_STRING_ENCODING_UTF16LE}) {
    SCOPED_TRACE(encoding);
    encoding_ = encoding;
    // The checks below use fixed positions in popped_, so the commands of the previous pass must
    // be gone before the run.
    popped_.clear();
    kprt_pastille_open_record open{};
    kprt_bitmap_argument pastille{};
    std::vector<int32_t> images;
    std::vector<int32_t> menus;
    // The hook runs as each command is popped and captures this pass's locals. The next pass
    // installs its own before it pops anything.
    on_pop_ = [&](int32_t id, const void* record) {
      if (id == KPRT_COMMAND_PASTILLE_OPEN) open = *static_cast<const kprt_pastille_open_record*>(record);
      if (id == KPRT_COMMAND_PASTILLE_UPDATE_IMAGE) {
        pastille = static_cast<const kprt_command_bitmap_record*>(record)->picture;
      }
      if (id == KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES) {
        const auto* r = static_cast<const kprt_ksites_update_resource_images_record*>(record);
        for (uint32_t i = 0; i < r->count; ++i) {
          images.push_back(r->images[i].picture_id);
          const kprt_bitmap_argument& p = r->images[i].picture;
          EXPECT_GT(p.width, 0) << r->images[i].picture_id;
          // Four bytes a pixel with no padding between rows, so a 64 x 64 picture takes 16384
          // bytes.
          EXPECT_EQ(p.size, static_cast<uint32_t>(p.width * p.height * 4)) << r->images[i].picture_id;
        }
      }
      // Both menu commands go into one list, which tells them apart by order: recents first, then
      // favourites.
      if (id == KPRT_COMMAND_RECENTS_UPDATE_MENU || id == KPRT_COMMAND_FAVORITES_UPDATE_MENU) {
        menus.push_back(static_cast<const kprt_command_flag_record*>(record)->active);
      }
    };
    const kprt_controller_handle handle = start_road();
    EXPECT_EQ(delay_, -1);
    EXPECT_EQ(ids_since(0), first_cycle);
    EXPECT_EQ(open.position_mode, 3007000);
    EXPECT_EQ(open.screen_id, -1);
    EXPECT_EQ(open.virtual_desktop_id, -1);
    EXPECT_EQ(open.x, 0);
    EXPECT_EQ(open.y, 0);
    EXPECT_EQ(pastille.width, 64);
    EXPECT_EQ(pastille.height, 64);
    // Eighteen pictures in the order they are sent, which is not the order of their numbers. A
    // change of order fails as much as a missing picture.
    EXPECT_EQ(images, (std::vector<int32_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1019,
                                            1020, 1013, 1014, 1015, 1016, 1017, 1018, 1011, 1012}));
    // Neither list has an entry on a first run, so both menu entries are inactive.
    EXPECT_EQ(menus, (std::vector<int32_t>{0, 0}));
    // The texts as the shell reads them, in the encoding it gave.
    ASSERT_EQ(popped_[1].texts.size(), 4u);
    // Positions in popped_ follow first_cycle: 1 is command 2201022, 7 is 2201002 and 5 is
    // 2201003, the first command of the second queue.
    EXPECT_EQ(popped_[1].texts[3], "Close");
    ASSERT_EQ(popped_[7].texts.size(), 3u);
    EXPECT_EQ(popped_[7].texts[0], "About Kestrin Player for Developers");
    ASSERT_EQ(popped_[5].texts.size(), 1u);
    EXPECT_EQ(popped_[5].texts[0], "64x64:16384");
    EXPECT_TRUE(fs::is_directory(fs::path(output_) / "config"));
    (void)handle;
    // Finalize ends the controller, which is still between cycles and could not be stopped, and
    // makes room for the initialize in the next pass.
    EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  }
}

// ---- Failures of the run -------------------------------------------------------------------------

// Reports the run in a first cycle and gives its code; the cycle is left as it is.
int32_t run_once(Road* road, kprt_controller_handle handle, Road::gui* g, kprt_host::api* lib) {
  kprt_result_code code = 0;
  // The cycle is opened by hand and not through cycle(), because a refused run has no commands to
  // read and cannot be left.
  EXPECT_EQ(lib->kprt_controller_sync_enter(handle, -1, &code), 1);
  (void)road;
  // The answer is not looked at, since the code already tells a refusal from the 200 of a success.
  lib->kprt_controller_event_run_report(handle, &g->record, &code);
  return code;
}

TEST_F(Road, AnOutputFolderMissingOrTooLongFailsTheRun) {
  initialize();
  // One slash and 511 letters make a path of 512 characters, which is already too long.
  const std::string too_long = "/" + std::string(511, 'a');
  for (const char* value : {static_cast<const char*>(nullptr), too_long.c_str()}) {
    if (value == nullptr) {
      ASSERT_EQ(unsetenv("KESTRIN_OUTDIR"), 0);
    } else {
      ASSERT_EQ(setenv("KESTRIN_OUTDIR", value, 1), 0);
    }
    // A refused run leaves its controller with an open cycle, so each value gets a controller of
    // its own. The variable is changed after initialize and still takes effect, so the run is what
    // reads it.
    const kprt_controller_handle handle = start();
    gui g = road_gui(KPRT_EVENT_CONTROLLER_RUN);
    EXPECT_EQ(run_once(this, handle, &g, &lib_), 201101102) << (value != nullptr ? "512" : "unset");
  }
  // The output folder is put back first, so that the missing resource folder is the one fault
  // left. Both faults give the same code, 102.
  ASSERT_EQ(setenv("KESTRIN_OUTDIR", output_.c_str(), 1), 0);
  ASSERT_EQ(unsetenv("KESTRIN_RESDIR"), 0);
  const kprt_controller_handle handle = start();
  gui g = road_gui(KPRT_EVENT_CONTROLLER_RUN);
  EXPECT_EQ(run_once(this, handle, &g, &lib_), 201101102);
}

// A font pack that is missing or damaged is shown as a shutdown error after the pastille's picture
// and before everything else of the second queue; the run goes on, and closing the error ends it.
TEST_F(Road, AFontPackMissingOrDamagedIsAShutdownError) {
  struct font_case {
    const char* what;
    std::string pack;  // the file in the resource folder, none when empty
    const char* message;
  };
  const font_case cases[] = {
      {"missing", "", "File containing fonts not found."},
      {"truncated", "KSDLFONT", "File containing fonts is corrupt."},
  };
  for (const font_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case keeps the missing pack from being found in what another case wrote.
    const fs::path resources = fs::path(output_) / (std::string("resources-") + c.what);
    fs::create_directories(resources);
    // write() takes names relative to the output folder, hence the conversion. With an empty pack
    // the folder stays empty and the file is missing.
    if (!c.pack.empty()) write(fs::relative(resources / "ksdl-fonts.dat", output_).string(), c.pack);
    ASSERT_EQ(setenv("KESTRIN_RESDIR", resources.c_str(), 1), 0);
    popped_.clear();
    // The previous pass ended with shutdown_ true, and the wait at the end of this one must not be
    // satisfied by that old value.
    shutdown_ = false;
    const kprt_controller_handle handle = start_road();
    std::vector<int32_t> expected = first_cycle;
    // Position 5 is right after the five commands of the first queue. With the show command added
    // at the end, the 16 commands of a plain first cycle become 18.
    expected.insert(expected.begin() + 5, KPRT_COMMAND_ERROR_RAISE_ERROR);
    expected.push_back(KPRT_COMMAND_ERROR_SHOW);
    EXPECT_EQ(ids_since(0), expected);
    // The insertion puts the raised error at position 5. It carries two texts: the message and a
    // second one, which is empty here.
    ASSERT_EQ(popped_[5].texts.size(), 2u);
    EXPECT_EQ(popped_[5].texts[0], c.message);
    EXPECT_EQ(popped_[5].texts[1], "");
    // Closing a shutdown error ends the run.
    const size_t mark = popped_.size();
    const kprt_event_record close{KPRT_EVENT_ERROR_CLOSE};
    step(handle, [&] {
      kprt_result_code code = 0;
      lib_.kprt_ui_error_event_close_report(handle, &close, &code);
      return code;
    });
    // Both conditions count: the shutdown command has been given and the library asks for no
    // further cycle. A delay of -1 without the shutdown makes follow() report a stall.
    EXPECT_TRUE(follow(handle, [&] { return shutdown_ && delay_ == -1; }));
    EXPECT_TRUE(popped_since(mark, KPRT_COMMAND_PASTILLE_CLOSE));
    // Nothing may come after the shutdown command, because the shell stops the controller on it.
    EXPECT_EQ(popped_.back().id, KPRT_COMMAND_CONTROLLER_SHUTDOWN);
    // The unfreed figures can be read only while the library is initialized, so this goes before
    // finalize.
    stop_and_check(handle);
    EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  }
}

// ---- The demo address file -----------------------------------------------------------------------

std::string demo(const std::string& children) {
  // Wraps the children in a well-formed document with the right root, so that a case using it
  // fails on its children alone.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-addresses>" + children +
         "</kestrin-addresses>\n";
}

TEST_F(Road, EachFaultOfTheDemoFileIsShown) {
  struct demo_case {
    const char* what;
    std::string bytes;
    const char* message;  // null: nothing shown
  };
  const std::string prefix = "configuration-for-demo.xml";
  // The good file also shows what is tolerated: comments beside and inside the texts, and an empty
  // unknown element. The large one has 4194305 bytes, one more than 4 x 1024 x 1024. The yes/no
  // values are matched exactly: "YES" and the empty string are both refused.
  const demo_case cases[] = {
      {"good", demo("<!-- c --><kestrin-address secure=\"yes\" address=\"test*local\">"
                    "<notification>Hi <!-- c -->there</notification><description>D</description>"
                    "<empty/></kestrin-address>"),
       nullptr},
      {"too large", std::string(4194305, ' '), "Could not read configuration-for-demo.xml file."},
      {"not UTF-8", "<?xml version=\"1.0\"?>\xff", "configuration-for-demo.xml cannot be decoded as UTF-8."},
      {"not XML", "<?xml version=\"1.0\"?><kestrin-addresses>", "configuration-for-demo.xml is not XML file."},
      {"no declaration", "<kestrin-addresses/>", "configuration-for-demo.xml is not XML file."},
      {"root", "<?xml version=\"1.0\"?><addresses/>",
       "configuration-for-demo.xml does not have a 'kestrin-addresses' root element."},
      {"root text", demo("text"),
       "configuration-for-demo.xml: only TAG element are allowed in 'kestrin-addresses' element."},
      {"root element", demo("<other/>"),
       "configuration-for-demo.xml: only 'kestrin-address' element are allowed in "
       "'kestrin-addresses' element."},
      {"secure", demo("<kestrin-address secure=\"oui\"/>"),
       "configuration-for-demo.xml: unexpected attribute value for 'secure' (only 'yes' or 'no' are "
       "valid)."},
      {"adult", demo("<kestrin-address adult=\"YES\"/>"),
       "configuration-for-demo.xml: unexpected attribute value for 'adult' (only 'yes' or 'no' are "
       "valid)."},
      {"country", demo("<kestrin-address country=\"\"/>"),
       "configuration-for-demo.xml: unexpected attribute value for 'country' (only 'yes' or 'no' are "
       "valid)."},
      {"address", demo("<kestrin-address address=\"no-asterisk\"/>"),
       "configuration-for-demo.xml: a Kestrin Address is not IKAP compliant."},
      {"attribute", demo("<kestrin-address colour=\"red\"/>"),
       "configuration-for-demo.xml: unexpected attribute found for a 'kestrin-address' element."},
      {"child text", demo("<kestrin-address>text</kestrin-address>"),
       "configuration-for-demo.xml: TAG node child expected for 'kestrin-address' element."},
      {"notification element", demo("<kestrin-address><notification><b/></notification></kestrin-address>"),
       "configuration-for-demo.xml: TEXT node child expected for 'kestrin-address' sub-element."},
      {"unknown element", demo("<kestrin-address><remark>r</remark></kestrin-address>"),
       "configuration-for-demo.xml: unknown TAG node child expected for 'kestrin-address' element."},
  };
  for (const demo_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file has to be in place before the run, which reads it during the first cycle.
    write("config/configuration-for-demo.xml", c.bytes);
    popped_.clear();
    start_road();
    std::vector<std::string> shown;
    for (const popped& p : popped_) {
      // at(0) throws when the command came without a text, where an index would read past the end
      // of the list.
      if (p.id == KPRT_COMMAND_ERROR_RAISE_ERROR) shown.push_back(p.texts.at(0));
    }
    // The whole list is compared, so a faulty file must raise exactly one error and the good one
    // none.
    EXPECT_EQ(shown, c.message != nullptr ? std::vector<std::string>{c.message}
                                          : std::vector<std::string>{});
    EXPECT_EQ(lib_.kprt_library_finalize(), 1);
  }
  // Without the file nothing is shown.
  fs::remove(fs::path(output_) / "config" / "configuration-for-demo.xml");
  popped_.clear();
  start_road();
  // A missing file is no fault: the commands are those of a plain first cycle, with no error among
  // them.
  EXPECT_EQ(ids_since(0), first_cycle);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);
}

// ---- Addresses -----------------------------------------------------------------------------------

TEST_F(Road, OpenUrlTypesTheAddressIntoTheAccessWindow) {
  const kprt_controller_handle handle = start_road();
  const size_t mark = popped_.size();
  // The address is put into the window just as it was handed over, capitals included. It is not
  // opened, so no site command follows.
  step(handle, [&] { return open_url(handle, "TEST*Local"); });
  EXPECT_EQ(ids_since(mark), (std::vector<int32_t>{KPRT_COMMAND_ACCESS_SHOW,
                                                   KPRT_COMMAND_ACCESS_RESET_ADDRESS}));
  EXPECT_EQ(popped_.back().texts, std::vector<std::string>{"TEST*Local"});
  EXPECT_EQ(delay_, -1);  // nothing opened
}

TEST_F(Road, OpenDirectlyRefusesAnInvalidAddressAndOpensAValidOne) {
  const kprt_controller_handle handle = start_road();
  size_t mark = popped_.size();
  // The report itself goes through; the fault in the address comes back as commands that raise and
  // show an error.
  step(handle, [&] { return open_directly(handle, "no-asterisk"); });
  EXPECT_EQ(ids_since(mark), (std::vector<int32_t>{KPRT_COMMAND_ERROR_RAISE_ERROR,
                                                   KPRT_COMMAND_ERROR_SHOW}));
  EXPECT_EQ(popped_[mark].texts,
            (std::vector<std::string>{"Error: The Kestrin address does not contain an asterisk character.", ""}));
  // A new mark, so that the commands of the refused address are not searched along with those of
  // the valid one.
  mark = popped_.size();
  step(handle, [&] { return open_directly(handle, "TEST*Local"); });
  EXPECT_NE(delay_, -1);  // the lookup runs
  // Both searches start from the same mark, so it does not matter whether the slide and the show
  // command come in one cycle or in several.
  EXPECT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  EXPECT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_SHOW, mark));
}

// ---- GUI information ------------------------------------------------------------------------------

TEST_F(Road, AChangedFirstScaleRedrawsThePicturesAndTheSecondDoesNot) {
  const kprt_controller_handle handle = start_road();
  kprt_bitmap_argument pastille{}, about{};
  on_pop_ = [&](int32_t id, const void* record) {
    if (id == KPRT_COMMAND_PASTILLE_UPDATE_IMAGE) {
      pastille = static_cast<const kprt_command_bitmap_record*>(record)->picture;
    }
  };
  size_t mark = popped_.size();
  gui g = road_gui(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  // The run was given 1000 for the second screen, so this is a real change, and yet it must bring
  // no command.
  g.screens[1].scale = 1500;
  step(handle, [&] { return change(handle, &g.record); });
  EXPECT_EQ(ids_since(mark), std::vector<int32_t>{});
  mark = popped_.size();
  // The second scale stays at the 1500 already reported, which leaves the first screen's scale as
  // the only difference from the last report.
  g.screens[0].scale = 1250;
  step(handle, [&] { return change(handle, &g.record); });
  EXPECT_EQ(ids_since(mark),
            (std::vector<int32_t>{KPRT_COMMAND_PASTILLE_UPDATE_IMAGE, KPRT_COMMAND_ABOUT_UPDATE_IMAGE,
                                  KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES}));
  // 64 pixels at scale 1250 are 64 x 1250 / 1000 = 80, and the text checked below counts 80 x 80 x
  // 4 = 25600 bytes.
  EXPECT_EQ(pastille.width, 80);
  EXPECT_EQ(pastille.height, 80);
  EXPECT_EQ(popped_[mark + 1].texts, std::vector<std::string>{"80x80:25600"});
  (void)about;
}

// ---- Background and quit ------------------------------------------------------------------------

TEST_F(Road, QuitClosesTheDisplayedSiteSavesBothListsAndASecondRunLoadsThem) {
  kprt_controller_handle handle = start_road();
  size_t mark = popped_.size();
  // The address is opened with capitals, but the recents file holds it in lower case.
  step(handle, [&] { return open_directly(handle, "TEST*Local"); });
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_SHOW, mark));
  // The visit is written as soon as it is recorded; going into the background then writes
  // nothing more.
  EXPECT_EQ(read("config/recents.xml"),
            "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<recents>\n\t<ka>\n\t\ttest*local\n\t</ka>\n</recents>\n");
  // With the file gone, a later save cannot go unnoticed: it would bring the file back.
  fs::remove(fs::path(output_) / "config" / "recents.xml");
  step(handle, [&] { return enter_background(handle); });
  EXPECT_FALSE(fs::exists(fs::path(output_) / "config" / "recents.xml"));
  mark = popped_.size();
  step(handle, [&] { return quit(handle); });
  // The picture updates are taken out because their timer may place one in this cycle or not. The
  // rest must match in order.
  const std::vector<int32_t> closing = without_animation(ids_since(mark));
  EXPECT_EQ(closing, (std::vector<int32_t>{KPRT_COMMAND_ENTRY_RESET, KPRT_COMMAND_KSITES_UPDATE_PROGRESS,
                                           KPRT_COMMAND_KSITES_SITE_HIDE, KPRT_COMMAND_PASTILLE_HIDE,
                                           KPRT_COMMAND_KSITES_SITE_CLOSE}));
  // Nothing changed since the visit: nothing is written again.
  EXPECT_FALSE(fs::exists(fs::path(output_) / "config" / "recents.xml"));
  // The next event, going into the background while shutting down, saves nothing; its cycle
  // finds every site closed and asks for the shutdown.
  mark = popped_.size();
  // Closing takes two cycles: the quit's own cycle closes the site, and the next event, whatever
  // it is, finds none left.
  step(handle, [&] { return enter_background(handle); });
  EXPECT_FALSE(fs::exists(fs::path(output_) / "config" / "recents.xml"));
  EXPECT_EQ(without_animation(ids_since(mark)),
            (std::vector<int32_t>{KPRT_COMMAND_PASTILLE_CLOSE, KPRT_COMMAND_CONTROLLER_SHUTDOWN}));
  // The shutdown flag and the delay of -1 together mean that the controller may now be stopped.
  EXPECT_TRUE(shutdown_);
  EXPECT_EQ(delay_, -1);
  stop_and_check(handle);
  EXPECT_EQ(lib_.kprt_library_finalize(), 1);

  // A second run: the visit is in the recents list again, whose menu entry is active.
  write("config/recents.xml",
        "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<recents>\n\t<ka>\n\t\ttest*local\n\t</ka>\n</recents>\n");
  std::vector<int32_t> menus;
  // The hook is set before start_road, since the menu commands come in the first cycle.
  on_pop_ = [&](int32_t id, const void* record) {
    if (id == KPRT_COMMAND_RECENTS_UPDATE_MENU || id == KPRT_COMMAND_FAVORITES_UPDATE_MENU) {
      menus.push_back(static_cast<const kprt_command_flag_record*>(record)->active);
    }
  };
  handle = start_road();
  // Recents is active because of its one entry; favourites has no saved file and stays inactive.
  EXPECT_EQ(menus, (std::vector<int32_t>{1, 0}));
}

// A demo address and a saved favourite shape the first slide of their site: a favourite saved on a
// screen that is gone opens where a new window would, at the default size; the demo entry marks
// the site and holds it back until its notification is confirmed.
TEST_F(Road, TheDemoEntryAndTheFavouriteShapeTheFirstSlide) {
  write("config/configuration-for-demo.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-addresses>"
        "<kestrin-address secure=\"yes\" adult=\"yes\" address=\"test*local\">"
        "<notification>Confirm</notification><description>Demo</description></kestrin-address>"
        "</kestrin-addresses>\n");
  // The favourite names screen 5, while the GUI information describes two screens, so its saved
  // place cannot be used.
  write("config/favorites.xml",
        "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<favorites>\n\t<ka screen_id=\"5\" "
        "pos_left=\"0\" pos_top=\"0\" user_size=\"0\">\n\t\ttest*local\n\t</ka>\n</favorites>\n");
  kprt_ksites_site_open_record open{};
  kprt_ksites_site_update_properties_record properties{};
  std::string notification, description;
  on_pop_ = [&](int32_t id, const void* record) {
    if (id == KPRT_COMMAND_KSITES_SITE_OPEN) open = *static_cast<const kprt_ksites_site_open_record*>(record);
    if (id == KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES) {
      properties = *static_cast<const kprt_ksites_site_update_properties_record*>(record);
      // The texts are decoded while the pop is being handled. The copied record holds only
      // pointers to them, which must not be read once the pop's pool is freed.
      notification = decoded(properties.notification);
      description = decoded(properties.description);
    }
  };
  const kprt_controller_handle handle = start_road();
  const size_t mark = popped_.size();
  step(handle, [&] { return open_directly(handle, "TEST*Local"); });
  // Waiting for the properties is enough for the checks on the open command too, since the site
  // has to be opened before its properties are updated.
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, mark));
  EXPECT_EQ(open.position_mode, 3007000);
  // The file's user_size of 0 is dropped together with the place, and the default of 1000 is used.
  EXPECT_EQ(open.user_size, 1000);
  // Losing its place does not cost the site its mark as a favourite.
  EXPECT_EQ(properties.favorite, 1);
  EXPECT_EQ(properties.secure, 1);
  EXPECT_EQ(properties.adult, 1);
  // The demo entry has no country attribute, and an absent one counts as no.
  EXPECT_EQ(properties.country, 0);
  EXPECT_EQ(notification, "Confirm");
  EXPECT_EQ(description, "Demo");
  // The site is open but must not have been shown yet: the notification is still waiting for its
  // answer.
  EXPECT_FALSE(popped_since(mark, KPRT_COMMAND_KSITES_SITE_SHOW));
  const size_t confirmed = popped_.size();
  // The site number comes from the open command's record, because the event has to name the site
  // it answers for. The 1 confirms.
  const kprt_event_site_value_record yes{KPRT_EVENT_KSITES_NOTIFICATION_CONFIRMATION, open.site, 1};
  step(handle, [&] {
    kprt_result_code code = 0;
    lib_.kprt_ui_ksites_event_notification_confirmation_report(handle, &yes, &code);
    return code;
  });
  // There is no waiting here: the show command must come in the very cycle that reports the
  // confirmation.
  EXPECT_TRUE(popped_since(confirmed, KPRT_COMMAND_KSITES_SITE_SHOW));
}

}  // namespace
