// The recently visited and favourites lists: visits, additions, their files byte for byte, loading
// what others wrote, and saves that never lose the previous file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "callfileext/callfileext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"
#include "ustring/ustring.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

namespace fs = std::filesystem;

// The exact bytes that a saved file starts with, spaces around the equals signs included. It
// serves both as expected output and as the start of the files written for loading.
const std::string declaration = "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n";

// Each test works in a new folder of its own, so files left by one test cannot be loaded by
// another. The tests make their own models and destroy them.
class Lists : public UnitsUpTo<unit_index_vuifavorites> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_vuifavorites>::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/kprt-lists-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    srvrootpaths_paths paths{};
    // Entries 3 and 4 both name the folder that read, write and exists work in.
    paths.path[3] = folder_.c_str();
    paths.path[4] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  void TearDown() override {
    // Switched off first, because a test that stopped between on and off would otherwise leave
    // later saves interrupted.
    callfileext_test_set_safe_save_interrupted(0);
    srvrootpaths_clear();
    fs::remove_all(folder_);
    UnitsUpTo<unit_index_vuifavorites>::TearDown();
  }

  // A missing file reads as an empty string, so tests that care whether a file is there ask
  // exists.
  std::string read(const char* name) const {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Replaces the whole file. The stream closes at the end of the statement, so a load that follows
  // sees all the bytes.
  void write(const char* name, const std::string& bytes) const {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  bool exists(const char* name) const { return fs::exists(folder_ + "/" + name); }

  // A live text holding the ASCII text; destroyed with the fixture's texts.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }
  // A test that made texts calls this at its end, while the units are still up. Emptying the
  // vector keeps a second call from destroying a handle twice.
  void drop_texts() {
    for (ustring s : texts_) ustring_object_destroy(s);
    texts_.clear();
  }

  static std::string ascii(ustring s) {
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
  // Keeps the order of the list, so comparing the result checks the order as well as the contents.
  // Items count from 0, characters from 1.
  static std::vector<std::string> display_texts(uint32_t list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < blist_get_count(list); ++i) {
      out.push_back(ascii(blist_get_item(list, static_cast<uint32_t>(i))));
    }
    return out;
  }

  // The caller destroys the model. EXPECT is used because a gtest ASSERT cannot stand in a
  // function that returns a value.
  vuirecents new_recents() {
    const vuirecents model = vuirecents_object_create();
    EXPECT_EQ(vuirecents_init(model), 1);
    return model;
  }
  vuifavorites new_favorites() {
    const vuifavorites model = vuifavorites_object_create();
    EXPECT_EQ(vuifavorites_init(model), 1);
    return model;
  }
  int32_t add(vuifavorites model, const char* address, int32_t screen = -1, int32_t left = 0,
              int32_t top = 0, int32_t size = 1000) {
    // The struct takes left and top before the screen, while this helper takes the screen first.
    // The address also serves as the display text.
    const vuifavorites_site site{text(address), text(address), left, top, screen, size};
    return vuifavorites_add_favorite(model, &site);
  }

  std::string folder_;
  std::vector<ustring> texts_;
};

// The third visit is to "a*b" again with the text "a*B". The entry moves to the head but keeps its
// first text, so the list reads "A*b", "c*d".
TEST_F(Lists, VisitsMoveToTheHeadKeepTheFirstTextAndDropTheOldestPastTheCap) {
  const vuirecents model = new_recents();
  EXPECT_EQ(vuirecents_is_active(model), 0);
  ASSERT_EQ(vuirecents_ka_visited(model, text("a*b"), text("A*b")), 1);
  ASSERT_EQ(vuirecents_ka_visited(model, text("c*d"), text("c*d")), 1);
  ASSERT_EQ(vuirecents_ka_visited(model, text("a*b"), text("a*B")), 1);
  EXPECT_EQ(display_texts(vuirecents_get_data(model)), (std::vector<std::string>{"A*b", "c*d"}));
  // Saving resets the changed mark, so the next check shows what the repeated visit alone does.
  ASSERT_EQ(vuirecents_data_save(model), 1);
  EXPECT_EQ(vuirecents_is_changed(model), 0);
  // The head visited again changes nothing.
  ASSERT_EQ(vuirecents_ka_visited(model, text("a*b"), text("x*y")), 1);
  EXPECT_EQ(vuirecents_is_changed(model), 0);
  // A thousand new addresses come on top of the two entries. The list stops at its cap of 1000, so
  // "a*b" and "c*d" fall off the end and "n*s0" becomes the oldest.
  for (uint32_t i = 0; i < vuirecents_max_entries; ++i) {
    const std::string address = "n*s" + std::to_string(i);
    ASSERT_EQ(vuirecents_ka_visited(model, text(address.c_str()), text(address.c_str())), 1);
  }
  const auto list = display_texts(vuirecents_get_data(model));
  ASSERT_EQ(list.size(), vuirecents_max_entries);
  EXPECT_EQ(list.front(), "n*s999");
  EXPECT_EQ(list.back(), "n*s0");
  vuirecents_object_destroy(model);
  drop_texts();
}

TEST_F(Lists, RecentsFilesByteForByte) {
  const vuirecents model = new_recents();
  // Clearing counts as a change even with nothing in the list, so the save that follows writes a
  // file. An unchanged list would not be written.
  vuirecents_clear_data(model);
  ASSERT_EQ(vuirecents_data_save(model), 1);
  EXPECT_EQ(read("recents.xml"), declaration + "<recents/>\n");
  vuirecents_ka_visited(model, text("c*d"), text("c*d"));
  // The file keeps the display text, not the address, newest first. The characters &, < and > are
  // written as entities.
  vuirecents_ka_visited(model, text("a*b"), text("A*b&<>"));
  ASSERT_EQ(vuirecents_data_save(model), 1);
  EXPECT_EQ(read("recents.xml"), declaration +
                                     "<recents>\n\t<ka>\n\t\tA*b&amp;&lt;>\n\t</ka>\n"
                                     "\t<ka>\n\t\tc*d\n\t</ka>\n</recents>\n");
  // The save goes through a second file with this name, which must be gone once the save has
  // succeeded.
  EXPECT_FALSE(exists("recents.xml.saving"));
  vuirecents_object_destroy(model);
  drop_texts();
}

// Each case writes a file, loads it into a new model and compares the list. An empty expectation
// stands for a file refused as a whole, which must also be set aside under another name.
TEST_F(Lists, RecentsLoadTable) {
  struct load_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> loaded;
  };
  const std::string ka = "<ka>a*b</ka>";
  // A wrong root, a missing declaration or another encoding refuses the file, while a byte-order
  // mark does not. An invalid entry, or one with a child element, drops out alone. Attributes are
  // ignored and duplicates stay. The last file is refused for its length: its one entry is valid.
  const std::vector<load_case> cases = {
      {"written layout, trimmed", declaration + "<recents>\n\t<ka>\n\t\ta*b\n\t</ka>\n</recents>\n",
       {"a*b"}},
      {"another root", declaration + "<favorites>" + ka + "</favorites>", {}},
      {"no declaration", "<recents>" + ka + "</recents>", {}},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><recents>" + ka + "</recents>",
       {}},
      {"byte-order mark", "\xEF\xBB\xBF" + declaration + "<recents>" + ka + "</recents>", {"a*b"}},
      {"invalid between valid",
       declaration + "<recents><ka>a*b</ka><ka>not valid</ka><ka>c*d</ka></recents>",
       {"a*b", "c*d"}},
      {"two children, attributes",
       declaration + "<recents><ka>a*b<x/></ka><ka n=\"1\">c*d</ka></recents>", {"c*d"}},
      {"duplicates", declaration + "<recents><ka>a*b</ka><ka>c*d</ka><ka>a*b</ka></recents>",
       {"a*b", "c*d", "a*b"}},
      {"too long", declaration + "<recents>" + ka + std::string(262145, ' ') + "</recents>", {}},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    write("recents.xml", c.bytes);
    const vuirecents model = new_recents();
    // The load gives 1 even for a refused file, so a caller cannot tell from the result whether
    // entries were read.
    ASSERT_EQ(vuirecents_data_load(model), 1);
    EXPECT_EQ(display_texts(vuirecents_get_data(model)), c.loaded);
    EXPECT_EQ(vuirecents_is_changed(model), 0);
    // A file that did not load is kept aside, whole.
    EXPECT_EQ(exists("recents.xml.unreadable"), c.loaded.empty());
    if (c.loaded.empty()) {
      EXPECT_EQ(read("recents.xml.unreadable"), c.bytes);
    }
    vuirecents_object_destroy(model);
    // Removed so that the next case does not find this one's file. Removing a file that is not
    // there does no harm.
    fs::remove(folder_ + "/recents.xml.unreadable");
  }
  // A later visit of a duplicate moves its first entry.
  write("recents.xml", cases[7].bytes);
  const vuirecents model = new_recents();
  vuirecents_data_load(model);
  // The first "a*b" is already at the head, so nothing moves. The visit to "c*d" then takes it
  // from the middle to the head and leaves both copies of "a*b" behind it.
  vuirecents_ka_visited(model, text("a*b"), text("a*b"));
  EXPECT_EQ(display_texts(vuirecents_get_data(model)),
            (std::vector<std::string>{"a*b", "c*d", "a*b"}));
  vuirecents_ka_visited(model, text("c*d"), text("c*d"));
  EXPECT_EQ(display_texts(vuirecents_get_data(model)),
            (std::vector<std::string>{"c*d", "a*b", "a*b"}));
  vuirecents_object_destroy(model);
  drop_texts();
}

TEST_F(Lists, ALoadKeepsTheFirstThousandEntries) {
  std::string bytes = declaration + "<recents>";
  // Runs one past the cap and writes 1001 entries, "n*s0" to "n*s1000". The load keeps them from
  // the start of the file, so "n*s1000" is the one left out.
  for (uint32_t i = 0; i <= vuirecents_max_entries; ++i) bytes += "<ka>n*s" + std::to_string(i) + "</ka>";
  write("recents.xml", bytes + "</recents>");
  const vuirecents model = new_recents();
  ASSERT_EQ(vuirecents_data_load(model), 1);
  const auto list = display_texts(vuirecents_get_data(model));
  ASSERT_EQ(list.size(), vuirecents_max_entries);
  EXPECT_EQ(list.back(), "n*s999");
  vuirecents_object_destroy(model);
}

// Checks a failed save, a save over a leftover temporary file, and a save with nothing to write.
TEST_F(Lists, SavesNeverLoseThePreviousFile) {
  const vuirecents first = new_recents();
  vuirecents_ka_visited(first, text("a*b"), text("a*b"));
  ASSERT_EQ(vuirecents_data_save(first), 1);
  const std::string saved = read("recents.xml");
  vuirecents_ka_visited(first, text("c*d"), text("c*d"));
  // With the switch on, the save fails and gives 0. The old file must keep its bytes and the list
  // must stay marked as changed, so that the next save tries again.
  callfileext_test_set_safe_save_interrupted(1);
  EXPECT_EQ(vuirecents_data_save(first), 0);
  callfileext_test_set_safe_save_interrupted(0);
  EXPECT_EQ(read("recents.xml"), saved);
  EXPECT_EQ(vuirecents_is_changed(first), 1);
  // A stale, longer temporary file leaves none of its bytes behind.
  write("recents.xml.saving", std::string(4096, 'x'));
  ASSERT_EQ(vuirecents_data_save(first), 1);
  const std::string expected =
      declaration + "<recents>\n\t<ka>\n\t\tc*d\n\t</ka>\n\t<ka>\n\t\ta*b\n\t</ka>\n</recents>\n";
  EXPECT_EQ(read("recents.xml"), expected);
  vuirecents_object_destroy(first);
  // A new model loads the same list, and writes nothing while nothing changed.
  const vuirecents second = new_recents();
  ASSERT_EQ(vuirecents_data_load(second), 1);
  EXPECT_EQ(display_texts(vuirecents_get_data(second)), (std::vector<std::string>{"c*d", "a*b"}));
  // With the file gone, a write would make it appear again. The save of an unchanged list gives 1
  // and yet creates no file.
  fs::remove(folder_ + "/recents.xml");
  ASSERT_EQ(vuirecents_data_save(second), 1);
  EXPECT_FALSE(exists("recents.xml"));
  vuirecents_object_destroy(second);
  drop_texts();
}

// Sorting tells capitals from small letters and puts capitals first, so "net*b" ends last although
// it was added first. "Net*a" comes before the longer "Net*ab".
TEST_F(Lists, FavouritesSortRefuseDuplicatesUpdateInPlace) {
  const vuifavorites model = new_favorites();
  ASSERT_EQ(add(model, "net*b"), 1);
  ASSERT_EQ(add(model, "Net*a"), 1);
  ASSERT_EQ(add(model, "Net*ab"), 1);
  // An address already in the list is refused, and so is a size of 0. Neither call may change the
  // list compared below.
  EXPECT_EQ(add(model, "net*b"), 0);
  EXPECT_EQ(add(model, "x*y", -1, 0, 0, 0), 0);
  EXPECT_EQ(display_texts(vuifavorites_get_data(model)),
            (std::vector<std::string>{"Net*a", "Net*ab", "net*b"}));
  // The address finds the entry, and the other values replace what was kept. Left may be negative.
  const vuifavorites_site moved{text("Net*a"), text("Net*a"), -100, 40, 1, 500};
  ASSERT_EQ(vuifavorites_update_favorite(model, &moved), 1);
  int32_t left = 0, top = 0, screen = 0, size = 0;
  ASSERT_EQ(vuifavorites_get_pos_size(model, text("Net*a"), &left, &top, &screen, &size), 1);
  EXPECT_EQ((std::vector<int32_t>{left, top, screen, size}),
            (std::vector<int32_t>{-100, 40, 1, 500}));
  ASSERT_EQ(vuifavorites_remove_favorite(model, text("Net*ab")), 1);
  // Removing an address that is no longer in the list gives 0.
  EXPECT_EQ(vuifavorites_remove_favorite(model, text("Net*ab")), 0);
  EXPECT_EQ(display_texts(vuifavorites_get_data(model)),
            (std::vector<std::string>{"Net*a", "net*b"}));
  vuifavorites_object_destroy(model);
  drop_texts();
}

// An update marks the list changed only for what the file keeps: the text, the size, and the
// screen and place of a site on a screen (a site on no screen, -1, has no place to keep).
TEST_F(Lists, FavouriteUpdatesMarkTheListChangedOnlyForWhatTheFileKeeps) {
  struct update_case {
    const char* name;
    const char* address;
    const char* display_text;
    int32_t screen, left, top, size;
    int32_t changed;
  };
  // "b*c" is kept on screen 1 at {-100, 40}, size 500; "a*b" on no screen, size 750.
  const std::vector<update_case> cases = {
      {"same place and size", "b*c", "b*c", 1, -100, 40, 500, 0},
      {"no screen, other place", "b*c", "b*c", -1, 7, 8, 500, 0},
      {"no screen, kept on none", "a*b", "a*b", -1, 5, 5, 750, 0},
      {"left", "b*c", "b*c", 1, -99, 40, 500, 1},
      {"top", "b*c", "b*c", 1, -100, 41, 500, 1},
      {"screen", "b*c", "b*c", 0, -100, 40, 500, 1},
      {"size", "b*c", "b*c", 1, -100, 40, 501, 1},
      {"size, no screen", "a*b", "a*b", -1, 0, 0, 1000, 1},
      {"display text", "b*c", "B*c", 1, -100, 40, 500, 1},
      {"first screen at the kept zeros", "a*b", "a*b", 0, 0, 0, 750, 1},
  };
  for (const update_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new model with the same two entries, and the save clears the mark
    // that adding them set. The mark read afterwards comes from the one update.
    const vuifavorites model = new_favorites();
    ASSERT_EQ(add(model, "b*c", 1, -100, 40, 500), 1);
    ASSERT_EQ(add(model, "a*b", -1, 0, 0, 750), 1);
    ASSERT_EQ(vuifavorites_data_save(model), 1);
    const vuifavorites_site site{text(c.address), text(c.display_text), c.left, c.top, c.screen,
                                 c.size};
    ASSERT_EQ(vuifavorites_update_favorite(model, &site), 1);
    EXPECT_EQ(vuifavorites_is_changed(model), c.changed);
    vuifavorites_object_destroy(model);
  }
  drop_texts();
}

// Numbers are written as unsigned 32-bit values: left -100 becomes 4294967296 - 100 = 4294967196,
// and loading turns it back into -100. "a*b" is on no screen, so just its size is written, and it
// comes first because the list is sorted.
TEST_F(Lists, FavouritesFilesByteForByteAndBack) {
  const vuifavorites model = new_favorites();
  ASSERT_EQ(add(model, "b*c", 1, -100, 40, 500), 1);
  ASSERT_EQ(add(model, "a*b", -1, 0, 0, 750), 1);
  ASSERT_EQ(vuifavorites_data_save(model), 1);
  EXPECT_EQ(read("favorites.xml"),
            declaration +
                "<favorites>\n\t<ka user_size = \"750\">\n\t\ta*b\n\t</ka>\n"
                "\t<ka screen_id = \"1\" pos_left = \"4294967196\" pos_top = \"40\" user_size = "
                "\"500\">\n\t\tb*c\n\t</ka>\n</favorites>\n");
  vuifavorites_object_destroy(model);
  const vuifavorites again = new_favorites();
  ASSERT_EQ(vuifavorites_data_load(again), 1);
  int32_t left = 0, top = 0, screen = 0, size = 0;
  ASSERT_EQ(vuifavorites_get_pos_size(again, text("b*c"), &left, &top, &screen, &size), 1);
  EXPECT_EQ((std::vector<int32_t>{left, top, screen, size}),
            (std::vector<int32_t>{-100, 40, 1, 500}));
  ASSERT_EQ(vuifavorites_get_pos_size(again, text("a*b"), &left, &top, &screen, &size), 1);
  // A record without a screen attribute loads as being on no screen.
  EXPECT_EQ(screen, -1);
  vuifavorites_object_destroy(again);
  const vuifavorites empty = new_favorites();
  // Adding and then removing leaves the list empty but changed, so the save writes the bare root
  // element.
  add(empty, "a*b");
  vuifavorites_remove_favorite(empty, text("a*b"));
  ASSERT_EQ(vuifavorites_data_save(empty), 1);
  EXPECT_EQ(read("favorites.xml"), declaration + "<favorites/>\n");
  vuifavorites_object_destroy(empty);
  drop_texts();
}

TEST_F(Lists, FavouritesLoadTable) {
  struct load_case {
    const char* name;
    const char* attributes;
    bool loaded;
    int32_t user_size;
  };
  // Values must be plain digits that fit in 32 bits, so "-1" and 4294967296, which is 2 to the
  // 32nd, drop the record. That holds for unknown attributes too: "7" passes and "red" does not. A
  // missing or empty size becomes 1000, and sizes outside 250 to 1000 move to the nearer end: 1
  // gives 250.
  const std::vector<load_case> cases = {
      {"minus sign", " pos_left=\"-1\" user_size=\"500\"", false, 0},
      {"letter", " user_size=\"50x\"", false, 0},
      {"unknown number", " colour=\"7\" user_size=\"500\"", true, 500},
      {"unknown text", " colour=\"red\" user_size=\"500\"", false, 0},
      {"empty value", " user_size=\"\"", true, 1000},
      {"missing size", "", true, 1000},
      {"too large", " user_size=\"4294967296\"", false, 0},
      {"below the least", " user_size=\"1\"", true, 250},
      {"above the most", " user_size=\"1001\"", true, 1000},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    write("favorites.xml", declaration + "<favorites><ka" + c.attributes + ">a*b</ka></favorites>");
    const vuifavorites model = new_favorites();
    ASSERT_EQ(vuifavorites_data_load(model), 1);
    int32_t left = 0, top = 0, screen = 0, size = 0;
    // Looking the address up shows whether the record was taken, because the load itself gives 1
    // in either case.
    EXPECT_EQ(vuifavorites_get_pos_size(model, text("a*b"), &left, &top, &screen, &size),
              c.loaded ? 1 : 0);
    if (c.loaded) {
      EXPECT_EQ(size, c.user_size);
    }
    vuifavorites_object_destroy(model);
  }
  // Records out of order load as they are; the next addition sorts them.
  write("favorites.xml", declaration + "<favorites><ka>c*d</ka><ka>a*b</ka></favorites>");
  const vuifavorites model = new_favorites();
  ASSERT_EQ(vuifavorites_data_load(model), 1);
  EXPECT_EQ(display_texts(vuifavorites_get_data(model)), (std::vector<std::string>{"c*d", "a*b"}));
  // The addition puts the whole list in order, not just the new entry: "c*d", "a*b" plus "b*c"
  // becomes "a*b", "b*c", "c*d".
  ASSERT_EQ(add(model, "b*c"), 1);
  EXPECT_EQ(display_texts(vuifavorites_get_data(model)),
            (std::vector<std::string>{"a*b", "b*c", "c*d"}));
  vuifavorites_object_destroy(model);
  drop_texts();
}

TEST_F(Lists, WindowStatesAndLabels) {
  // Created directly and not through new_recents, because the state and the missing label before
  // init are checked first.
  const vuirecents model = vuirecents_object_create();
  EXPECT_EQ(vuirecents_get_technical_state(model), vuirecents_state_not_initialised);
  EXPECT_EQ(vuirecents_get_label(model, 100), 0u);
  ASSERT_EQ(vuirecents_init(model), 1);
  EXPECT_EQ(ascii(vuirecents_get_label(model, 100)), "Recents visited");
  EXPECT_EQ(ascii(vuirecents_get_label(model, 103)), "Clear");
  // 103 is the last label of the recents list, so 104 gives none. The favourites list already has
  // none at 103.
  EXPECT_EQ(vuirecents_get_label(model, 104), 0u);
  // Once initialised, the model refuses state 1 and accepts 3.
  EXPECT_EQ(vuirecents_set_technical_state(model, 1), 0);
  EXPECT_EQ(vuirecents_set_technical_state(model, 3), 1);
  EXPECT_EQ(vuirecents_get_technical_state(model), 3);
  vuirecents_object_destroy(model);
  const vuifavorites favorites = new_favorites();
  EXPECT_EQ(ascii(vuifavorites_get_label(favorites, 100)), "Favorites");
  EXPECT_EQ(vuifavorites_get_label(favorites, 103), 0u);
  vuifavorites_object_destroy(favorites);
}

}  // namespace
