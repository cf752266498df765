// The lookup task through its operations: the test road from the test configuration file to the
// result, the start's refusals, an abort, a failure's error record, the interface record and the
// lookup file's path on a server. The lookup road over a network is tested in test_genknsl_netns.
#include <string>
#include <vector>

#include "genknsl/genknsl-kal.h"
#include "genknsl/genknsl_run_fixture.h"
#include "bmp/bmp.h"
#include "manucsr/manucsr.h"
#include "mstring/mstring.h"
#include "support/allocation_failure.h"

namespace {

using genknsl_test::LookupTaskTest;
using genknsl_test::never_goes_back;
using genknsl_test::passes;
using genknsl_test::utf8;

// Drives a lookup task by its handle: an address is set, a start takes the input record, zone
// calls move the work on until nothing more is left, and the progress, the result and the error
// record are read back. Most cases let the fixture's run() do this and judge the progress values
// it recorded; the interface case and the last one loop over the zone calls themselves. Order
// matters throughout: the configuration file is written before the run that reads it, and a
// started task must be stopped before it can start again.
const std::string fs_path = "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>";

// Holds exactly one site, so the address passed in decides whether a lookup finds it. The other
// parts are fixed, which is why the tests can expect 301, 401 and /home.ksdl. The address goes
// into the attribute unescaped and so must not hold a quote, an ampersand or a less-than sign.
std::string configuration(const std::string& address) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kestrin-player-configuration-for-testing>\n"
         "  <test-kestrin-site address=\"" + address + "\">\n"
         "    <kestrin-site-root-directory>" + fs_path + "</kestrin-site-root-directory>\n"
         "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
         "    <home-slide-file>/home.ksdl</home-slide-file>\n"
         "  </test-kestrin-site>\n"
         "</kestrin-player-configuration-for-testing>\n";
}

// Runs the path through the same kind of normalisation as the task's root directories, so the
// expected value does not depend on the quotes or line breaks of the input. The text is taken out
// before both strings are destroyed.
std::string canonical(const std::string& path) {
  const ustring in = ustring_object_create();
  const ustring out = ustring_object_create();
  ustring_from_string(in, path.c_str(), 0);
  EXPECT_EQ(manucsr_normalize_path_generic(in, out), 1);
  std::string text = utf8(out);
  ustring_object_destroy(in);
  ustring_object_destroy(out);
  return text;
}

TEST_F(LookupTaskTest, TestAddressesInAnyCaseGiveTheSiteOfTheConfigurationFile) {
  write_configuration(configuration("test*local"));
  // Both spellings must give the form written in the file: TEST*Local also ends with the preferred
  // form test*local. The second pass reuses the task that the first pass stopped.
  for (const std::string address : {"test*local", "TEST*Local"}) {
    SCOPED_TRACE(address);
    const genknsl_test::run_record r = run(address);
    EXPECT_FALSE(r.zone_failed);
    // The ends of the states passed are read between the calls, in order, and nothing goes back.
    EXPECT_TRUE(never_goes_back(r.progress));
    EXPECT_TRUE(passes(r.progress, {0, 30, 40, 90, 95, 100}));
    EXPECT_EQ(genknsl_is_succeeded(task_), 1) << message();
    const genknsl_result res = result();
    // 304 goes with the test network; the network tests expect 301 for a kestrin address, and 300
    // is what a run without a result shows.
    EXPECT_EQ(res.network_kind, 304);
    EXPECT_EQ(utf8(res.preferred_form), "test*local");
    EXPECT_EQ(res.ksdl_version, 301);
    EXPECT_EQ(res.ksdl_encoding, 401);
    EXPECT_EQ(utf8(res.home_slide_file), "/home.ksdl");
    EXPECT_EQ(res.root_directory_count, 1u);
    EXPECT_EQ(utf8(res.root_directories[0]), canonical(fs_path));
    // Entries past the count must read as empty, so a caller that walks all eight meets no
    // leftover path.
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(ustring_length(res.root_directories[i]), 0);
    EXPECT_EQ(res.network_script, 1);
    const uint8_t colours[6] = {0, 70, 153, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(res.colours, res.colours + 6),
              std::vector<uint8_t>(colours, colours + 6));
    bmp_size size{0, 0};
    uint32_t pixels = 0;
    uint8_t *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
    // Only the picture's existence and area are checked; its exact measurements and pixels are
    // left open.
    EXPECT_EQ(bmp_rgba_get_data(res.address_picture, &size, &pixels, &red, &green, &blue, &alpha),
              1);
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
    EXPECT_EQ(error().message, 0u);
    // A stopped task is back to not started and can run again.
    EXPECT_EQ(genknsl_stop(task_), 1);
    // The null pointer alone would not show why the call is refused; the second call passes a good
    // record, so there the reason can only be the task's state.
    EXPECT_EQ(genknsl_get_result(task_, nullptr), 0);
    genknsl_result after{};
    EXPECT_EQ(genknsl_get_result(task_, &after), 0);
  }
}

TEST_F(LookupTaskTest, StartRefusesBadInputsAndChangesNothing) {
  ASSERT_EQ(set_address("test*local"), 1);
  struct row {
    const char* name;
    genknsl_input in;
  };
  const genknsl_input good = input();
  // A handle that was live once: it is a number other than 0, so a start that only compared the
  // handle with 0 would take it.
  const uint32_t dead_uit = kpuit_object_create();
  kpuit_object_destroy(dead_uit);
  // The rows made with input() vary the zoom or the width mode; the last two spell the record out
  // to spoil the address or the UI texts.
  const std::vector<row> rows = {
      {"zoom 800", input(800)},
      {"zoom 0", input(0)},
      {"width mode 100", input(1000, 100)},
      {"width mode 103", input(1000, 103)},
      {"no address", {0, uit_, 300, 1000, 101}},
      {"UI texts not live", {address_, dead_uit, 300, 1000, 101}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(genknsl_start(task_, &r.in), 0);
    uint32_t percent = 0;
    // A refused progress call is the sign that the task was not started by a start that returned
    // 0.
    EXPECT_EQ(genknsl_get_progress(task_, &percent), 0);
    EXPECT_EQ(genknsl_is_succeeded(task_), 0);
  }
  EXPECT_EQ(genknsl_start(task_, nullptr), 0);
  EXPECT_EQ(genknsl_start(0, &good), 0);
  // Every zoom of the list is taken; a started task refuses a second start.
  for (uint32_t zoom : {500u, 625u, 750u, 1000u, 1250u, 1500u, 2000u}) {
    const genknsl_input in = input(zoom, genknsl_width_text);
    EXPECT_EQ(genknsl_start(task_, &in), 1) << zoom;
    EXPECT_EQ(genknsl_start(task_, &good), 0);
    EXPECT_EQ(genknsl_stop(task_), 1);
  }
  // The loop's last stop left the task not started, and in that state a zone call and another stop
  // are both refused.
  int32_t more = 1;
  EXPECT_EQ(genknsl_zone(task_, &more), 0);
  EXPECT_EQ(genknsl_stop(task_), 0);
}

TEST_F(LookupTaskTest, AnAbortEndsTheTaskWithoutResultOrMessage) {
  write_configuration(configuration("test*local"));
  // Asked before the classification step, seen after it.
  const genknsl_test::run_record r = run("test*local", 3);
  // An abort takes effect at a zone call: with 3 given to run(), it is the fourth call that ends
  // the task and brings the progress to 100.
  EXPECT_EQ(r.zone_calls, 4u);
  EXPECT_EQ(r.progress.back(), 100u);
  // An aborted task counts as succeeded, so success alone does not promise a result. The network
  // kind of 300 and the preferred form of 0 tell the two apart.
  EXPECT_EQ(genknsl_is_succeeded(task_), 1);
  EXPECT_EQ(result().network_kind, 300);
  EXPECT_EQ(result().preferred_form, 0u);
  EXPECT_EQ(error().message, 0u);
  // The abort is taken for any live task, started or not.
  EXPECT_EQ(genknsl_stop(task_), 1);
  EXPECT_EQ(genknsl_abort(task_), 1);
  EXPECT_EQ(genknsl_abort(0), 0);
}

TEST_F(LookupTaskTest, AnAddressMissingFromTheFileFailsWithItsAddressToRestore) {
  write_configuration(configuration("test*local"));
  const genknsl_test::run_record r = run("test*other");
  EXPECT_FALSE(r.zone_failed);
  EXPECT_TRUE(never_goes_back(r.progress));
  EXPECT_EQ(genknsl_is_succeeded(task_), 0);
  const gen_error_info e = error();
  EXPECT_EQ(utf8(e.message),
            "Error: The site name of the Kestrin address entered test*other was not found in "
            "configuration-for-testing.xml.");
  EXPECT_EQ(e.title, 0);
  EXPECT_EQ(e.restore, 1);
  // The error record carries the address as a list of character codes. For ASCII text each char
  // widened to int32_t is its own code, so the expected list can be built straight from the
  // string.
  std::vector<int32_t> address;
  for (int32_t i = 0; i < nlist_int32_get_count(e.address); ++i) {
    int32_t c = 0;
    nlist_int32_get_item(e.address, static_cast<uint32_t>(i), &c);
    address.push_back(c);
  }
  std::vector<int32_t> expected;
  for (char c : std::string("test*other")) expected.push_back(c);
  EXPECT_EQ(address, expected);
  EXPECT_EQ(result().network_kind, 300);
}

TEST_F(LookupTaskTest, TheInterfaceRecordRunsTheTask) {
  gen_interface_functions f{};
  EXPECT_EQ(genknsl_get_interface_functions(nullptr), 0);
  ASSERT_EQ(genknsl_get_interface_functions(&f), 1);
  write_configuration(configuration("test*local"));
  ASSERT_EQ(set_address("test*local"), 1);
  const uint32_t h = f.object_create();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(f.object_is(h), 1);
  genknsl_input in = input();
  ASSERT_EQ(f.start(h, &in), 1);
  int32_t more = 1;
  // The cap of 100 calls turns a task that never finishes into a failed check of the percentage
  // instead of a hang.
  uint32_t calls = 0;
  while (more != 0 && calls++ < 100) ASSERT_EQ(f.zone(h, &more), 1);
  uint32_t percent = 0;
  EXPECT_EQ(f.get_progress(h, &percent), 1);
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(f.is_succeeded(h), 1);
  genknsl_result res{};
  EXPECT_EQ(f.get_result(h, &res), 1);
  EXPECT_EQ(res.network_kind, 304);
  gen_error_info e{};
  EXPECT_EQ(f.get_error(h, &e), 1);
  EXPECT_EQ(e.message, 0u);
  EXPECT_EQ(f.stop(h), 1);
  EXPECT_EQ(f.clear(h), 1);
  EXPECT_EQ(f.abort(h), 1);
  EXPECT_EQ(f.object_destroy(h), 1);
  EXPECT_EQ(f.object_is(h), 0);
}

TEST_F(LookupTaskTest, TheLookupFileLiesUnderThreeFoldersOfItsDigest) {
  struct row {
    const char* name;
    const char* path;
  };
  // The name's bytes: the base-36 forms of network and site name around ".lookup.".
  const std::vector<row> rows = {
      {"002z002t003700380036002x0032.lookup.002s002t00310033.knsl",
       "/d0/89/02/002z002t003700380036002x0032.lookup.002s002t00310033.knsl"},
      {"abc", "/a9/99/3e/abc"},
  };
  const mstring_handle name = mstring_object_create();
  const ustring path = ustring_object_create();
  for (const row& r : rows) {
    // Both rows share one name and one path object, so each call must replace the earlier text and
    // not add to it.
    ASSERT_EQ(mstring_from_string(name, r.name, 0), 1);
    EXPECT_EQ(genknsl_lookup_target_path(path, name), 1);
    EXPECT_EQ(utf8(path), r.path);
  }
  mstring_object_destroy(name);
  ustring_object_destroy(path);
  // One server: the first of the list.
  EXPECT_STREQ(genknsl_lookup_server_name(0), "kns1.kestrin.example");
  EXPECT_EQ(genknsl_lookup_server_name(1), nullptr);
}

TEST_F(LookupTaskTest, ACreationThatCannotAllocateGivesEverythingBack) {
  genknsl made = 0;
  // The handle lives outside the lambdas and is captured by reference, because one of them creates
  // the task and another destroys it.
  const uint32_t allocations = run_allocation_failure_case({
      "create",
      [] { return 0u; },
      [&made](uint32_t) { return (made = genknsl_object_create()) != 0; },
      [](uint32_t) { return std::string(); },
      [&made](uint32_t) {
        // After a failed creation there is nothing to destroy. Setting the handle back to 0 keeps
        // a later round from destroying the same one again.
        if (made != 0) {
          EXPECT_EQ(genknsl_object_destroy(made), 1);
        }
        made = 0;
      },
  });
  // A lower bound on the count, so that a case which hardly reached the creation's allocations
  // does not pass unnoticed.
  EXPECT_GT(allocations, 10u);
}

TEST_F(LookupTaskTest, AFailureWhoseMessageCannotBeBuiltChangesNothing) {
  write_configuration(configuration("test*local"));
  ASSERT_EQ(set_address("test*other"), 1);
  // The test needs UI texts of its own, since it destroys them while the task is running.
  const uint32_t texts = kpuit_object_create();
  ASSERT_EQ(kpuit_init(texts, 1), 1);
  const genknsl_input in{address_, texts, 300, 1000, 101};
  ASSERT_EQ(genknsl_start(task_, &in), 1);
  // Without its UI texts the task cannot word the missing site's message.
  kpuit_object_destroy(texts);
  int32_t more = 1;
  // The calls go on to the first refused one. A task that never refuses stops at 50 and fails the
  // assertion after the loop.
  uint32_t calls = 0;
  while (calls < 50 && genknsl_zone(task_, &more) == 1) ++calls;
  ASSERT_LT(calls, 50u);
  uint32_t before = 0;
  ASSERT_EQ(genknsl_get_progress(task_, &before), 1);
  EXPECT_EQ(more, 1);
  // A refused call can be repeated: it returns 0 each time and the progress stays where it was, so
  // no unfinished step is counted as done.
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(genknsl_zone(task_, &more), 0);
    uint32_t percent = 0;
    EXPECT_EQ(genknsl_get_progress(task_, &percent), 1);
    EXPECT_EQ(percent, before);
  }
  EXPECT_EQ(error().message, 0u);
  // With no error recorded the task does not count as failed, although its last zone call returned
  // 0. A caller has to look at the return value of the zone call itself.
  EXPECT_EQ(genknsl_is_succeeded(task_), 1);
}

}  // namespace
