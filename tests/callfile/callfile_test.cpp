/*
 * Checks the callfile functions against real files in a temporary folder. Tests set up contents
 * with the fixture's plain helpers, act through path and file objects, then look at the folder
 * again with helpers that bypass the functions under test, so a wrong result cannot hide behind a
 * matching wrong read. Path objects from root() or keep() are destroyed in TearDown, which expects
 * success and an unchanged heap block count; a test must therefore close its files and must not
 * destroy such a path itself. Most functions answer 1 or 0, while sizes and positions use -1 for
 * failure and constructors return null.
 */
#include "callfile/callfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>

#include "callfile/callfile-compose.h"
#include "callfile_fixture.h"
#include "support/file_modes.h"

namespace {

// Makes a record that points into the string without copying it, so the string must outlive the
// record and must not be resized meanwhile. The parameter is a non-const reference because the
// record holds a writable pointer, which also keeps temporaries out.
buffer_record record_of(std::string& bytes) {
  return buffer_record{static_cast<uint32_t>(bytes.size()), bytes.data()};
}

// ---- Names and escapes ----------------------------------------------------------------------------

struct NameCase {
  std::string name;
  // Expected verdict of the file name check alone; no file of this name is made.
  bool file_valid;
  // Expected result of both making the folder and then finding it, so a name in the table may
  // appear only once: making an existing folder fails.
  bool folder_valid;
};

// File and folder names follow different rules, and two rows tell them apart: "a..b" is good for a
// file only, and 129 characters are too many for a file (the limit is 128) but not for a folder.
TEST_F(Files, NameRules) {
  const NameCase cases[] = {
      {"recents.xml", true, true},
      {"a", true, true},
      {"(x)", true, true},
      {"v1.0~", true, true},
      {"[a]^b,c", true, true},
      {"a_b-c.d", true, true},
      {"a..b", true, false},
      {"", false, false},
      {".hidden", false, false},
      {"a.", false, false},
      {"-a", false, false},
      {"a-", false, false},
      {"_a", false, false},
      {"a_", false, false},
      {"a b", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {"\xC3\xA9.xml", false, false},  // "é.xml"
      {"C:x", false, false},
      {"a*b", false, false},
      {"a?", false, false},
      {"..", false, false},
      {".", false, false},
      {"/etc/passwd", false, false},
      {"../x", false, false},
      {std::string(128, 'n'), true, true},
      {std::string(129, 'n'), false, true},
  };
  // The path must be read-write, or making a folder would fail for valid names too.
  const callfile_path path = root(false);
  for (const NameCase& c : cases) {
    EXPECT_EQ(callfile_validate_filename(c.name.c_str()), c.file_valid ? 1 : 0) << c.name;
    EXPECT_EQ(callfile_path_make_dir(path, c.name.c_str()), c.folder_valid ? 1 : 0) << c.name;
    // For "." and ".." this shows that the name itself is refused, since both do name existing
    // folders on disk.
    EXPECT_EQ(callfile_path_is_dir(path, c.name.c_str()), c.folder_valid ? 1 : 0) << c.name;
  }
  EXPECT_EQ(callfile_validate_filename(nullptr), 0);
  // A folder name of 513 characters breaks the rule before the system is asked.
  EXPECT_EQ(callfile_name_is_valid(std::string(512, 'n').c_str(), callfile_name_kind::folder), 1);
  // Only the name check is asked here, because the system's own limit of 255 bytes per name would
  // stop a folder this long from being made at all.
  EXPECT_EQ(callfile_name_is_valid(std::string(513, 'n').c_str(), callfile_name_kind::folder), 0);
}

TEST_F(Files, NamesThatWouldLeaveTheFolderAreRefused) {
  // With this file present, "./inside.txt" would resolve to something real, so its failure below
  // comes from the form of the name and not from a missing file.
  put("inside.txt", "inside");
  const callfile_path path = root(false);
  std::string bytes = "x";
  const buffer_record one = record_of(bytes);
  char room[64];
  const buffer_record buffer{sizeof room, room};
  uint32_t read = 0;
  for (const char* name : {"..", ".", "/etc/passwd", "../inside.txt", "./inside.txt",
                           "/tmp", "sub/../inside.txt"}) {
    EXPECT_EQ(callfile_get_size(path, name), -1) << name;
    EXPECT_EQ(callfile_read_buffer(&buffer, path, name, &read), 0) << name;
    EXPECT_EQ(callfile_write_buffer(path, name, &one, 0), 0) << name;
    EXPECT_EQ(callfile_remove(path, name), 0) << name;
    EXPECT_EQ(callfile_open(path, name), nullptr) << name;
    // The bad name is tried as the target and then as the source, because replacing takes two
    // names and both have to be checked.
    EXPECT_EQ(callfile_replace(path, "inside.txt", name), 0) << name;
    EXPECT_EQ(callfile_replace(path, name, "inside.txt"), 0) << name;
    EXPECT_EQ(callfile_path_is_dir(path, name), 0) << name;
    EXPECT_EQ(callfile_path_change_dir(path, name), 0) << name;
    EXPECT_EQ(callfile_path_make_dir(path, name), 0) << name;
  }
  EXPECT_EQ(get("inside.txt"), "inside");
  // One entry, inside.txt, is all that may remain: no refused write, open or folder creation left
  // anything in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Files, RootFolderTexts) {
  put("file.txt", "x");
  std::string text = root_text();
  // Takes the size apart from the text so that the two can disagree. The resulting path is not
  // registered for the end of the test, so a successful one has to be destroyed on the spot or its
  // heap blocks would be counted as left behind.
  const auto make = [](const std::string& bytes, uint32_t size) {
    const buffer_record folder_text{size, const_cast<char*>(bytes.data())};
    return callfile_path_create_root_dir(&folder_text, 1);
  };
  // Without the trailing separator, and the separator-ended form.
  EXPECT_EQ(callfile_path_destroy(make(folder_, static_cast<uint32_t>(folder_.size()))), 1);
  EXPECT_EQ(callfile_path_destroy(make(text, static_cast<uint32_t>(text.size()))), 1);
  // A zero byte inside the text would cut it short: "<folder>/\0/etc" is not "<folder>/".
  std::string with_zero = text + std::string("\0/etc", 5);
  // The explicit count of 5 keeps the zero byte and the four characters after it; a string built
  // from the literal alone would stop at the zero and be empty.
  EXPECT_EQ(make(with_zero, static_cast<uint32_t>(with_zero.size())), nullptr);
  // Counting the terminating zero is a zero inside the text as well.
  EXPECT_EQ(make(text, static_cast<uint32_t>(text.size() + 1)), nullptr);
  EXPECT_EQ(make(text, 0), nullptr);
  EXPECT_EQ(callfile_path_create_root_dir(nullptr, 1), nullptr);
  // A size that promises four bytes with no pointer behind it must be refused before the text is
  // read.
  const buffer_record null_text{4, nullptr};
  EXPECT_EQ(callfile_path_create_root_dir(&null_text, 1), nullptr);
  // A file, a missing folder, and a text of 512 bytes.
  EXPECT_EQ(make(text + "file.txt", static_cast<uint32_t>(text.size() + 8)), nullptr);
  EXPECT_EQ(make(text + "missing", static_cast<uint32_t>(text.size() + 7)), nullptr);
  // Padding with separators changes the length but not the folder named, as repeated slashes count
  // as one. The text is thus valid at 511 bytes, and one more slash makes it fail for its length
  // alone.
  std::string long_text = text + std::string(511 - text.size(), '/');
  EXPECT_EQ(callfile_path_destroy(make(long_text, 511)), 1);
  long_text += '/';
  EXPECT_EQ(make(long_text, 512), nullptr);
}

// ---- Modes ----------------------------------------------------------------------------------------

TEST_F(Files, AReadOnlyPathChangesNothing) {
  put("data.txt", "old content");
  ASSERT_EQ(std::filesystem::create_directory(in_folder("sub")), true);
  const callfile_path path = root(true);
  std::string bytes = "new";
  const buffer_record three = record_of(bytes);
  const buffer_record nothing{0, nullptr};
  EXPECT_EQ(callfile_write_buffer(path, "data.txt", &three, 0), 0);
  // Appending nothing would leave the content as it is, yet it is still refused: the mode of the
  // path decides, not the effect of the write.
  EXPECT_EQ(callfile_write_buffer(path, "data.txt", &nothing, 1), 0);
  EXPECT_EQ(callfile_write_buffer(path, "new.txt", &three, 0), 0);
  EXPECT_EQ(callfile_open(path, "new.txt"), nullptr);
  EXPECT_EQ(callfile_remove(path, "data.txt"), 0);
  EXPECT_EQ(callfile_path_make_dir(path, "made"), 0);
  // The temporary file is made by the fixture, around the read-only path, so that the replacement
  // has a real source and can fail only because of the mode.
  put("data.tmp", "temporary");
  EXPECT_EQ(callfile_replace(path, "data.tmp", "data.txt"), 0);
  // Entering a folder changes nothing on disk and is allowed. It is also needed here: with no
  // folder entered, removal would fail for that reason and say nothing about the mode.
  ASSERT_EQ(callfile_path_change_dir(path, "sub"), 1);
  EXPECT_EQ(callfile_path_remove_dir(path), 0);
  EXPECT_TRUE(std::filesystem::is_directory(in_folder("sub")));

  // Open for reading only: writes through the file fail too.
  const callfile_path top = root(true);
  // Opened through a second path object because the first now stands in "sub", where there is no
  // data.txt.
  const callfile_file file = callfile_open(top, "data.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(callfile_write(file, &three), 0);
  EXPECT_EQ(callfile_close(file), 1);

  EXPECT_EQ(get("data.txt"), "old content");
  EXPECT_EQ(get("data.tmp"), "temporary");
  EXPECT_FALSE(exists("new.txt"));
  EXPECT_FALSE(exists("made"));
}

TEST_F(Files, AReadWritePathCreatesFilesAndNeverTruncates) {
  const callfile_path path = root(false);
  std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  std::string ten = "0123456789";
  const buffer_record long_record = record_of(twenty);
  const buffer_record short_record = record_of(ten);
  ASSERT_EQ(callfile_write_buffer(path, "data.bin", &long_record, 0), 1);
  ASSERT_EQ(callfile_write_buffer(path, "data.bin", &short_record, 0), 1);
  // Ten bytes written over twenty replace only the first ten, so K to T stay. A caller that wants
  // shorter content to be the whole file cannot get it by writing over the old file.
  EXPECT_EQ(get("data.bin"), "0123456789KLMNOPQRST");
  ASSERT_EQ(callfile_write_buffer(path, "data.bin", &short_record, 1), 1);
  // With 1 as the last argument the ten bytes go to the end: 20 + 10 = 30.
  EXPECT_EQ(callfile_get_size(path, "data.bin"), 30);

  // {0, null} creates an empty file; a size without a pointer or a pointer without a size fails.
  const buffer_record nothing{0, nullptr};
  ASSERT_EQ(callfile_write_buffer(path, "empty.bin", &nothing, 0), 1);
  EXPECT_EQ(callfile_get_size(path, "empty.bin"), 0);
  const buffer_record no_pointer{3, nullptr};
  const buffer_record no_size{0, ten.data()};
  EXPECT_EQ(callfile_write_buffer(path, "other.bin", &no_pointer, 0), 0);
  EXPECT_EQ(callfile_write_buffer(path, "other.bin", &no_size, 0), 0);
  EXPECT_EQ(callfile_write_buffer(path, "other.bin", nullptr, 0), 0);
  // The three malformed records are refused without leaving an empty file behind.
  EXPECT_FALSE(exists("other.bin"));

  // A missing file has no size and is not created by asking for it.
  EXPECT_EQ(callfile_get_size(path, "missing.bin"), -1);
  EXPECT_FALSE(exists("missing.bin"));

  ASSERT_EQ(callfile_remove(path, "data.bin"), 1);
  EXPECT_FALSE(exists("data.bin"));
  // Removing what is not there is a failure here, whereas callfile_remove_entry counts it as
  // success.
  EXPECT_EQ(callfile_remove(path, "data.bin"), 0);
}

TEST_F(Files, WholeFileReads) {
  put("data.bin", "0123456789");
  put("empty.bin", "");
  const callfile_path path = root(true);
  char room[16];
  // Starts at a value no read here produces, so the 10 below must have been stored by the call.
  uint32_t read = 99;
  const buffer_record exact{10, room};
  ASSERT_EQ(callfile_read_buffer(&exact, path, "data.bin", &read), 1);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::string(room, read), "0123456789");
  // One byte too few for the ten in the file: the read fails as a whole instead of handing over
  // the first nine.
  const buffer_record small{9, room};
  EXPECT_EQ(callfile_read_buffer(&small, path, "data.bin", &read), 0);
  // An empty file counts as a failed read, so a caller cannot tell it from a missing one by this
  // result; callfile_get_size gives 0 for the one and -1 for the other.
  EXPECT_EQ(callfile_read_buffer(&exact, path, "empty.bin", &read), 0);
  EXPECT_EQ(callfile_read_buffer(&exact, path, "missing.bin", &read), 0);
  EXPECT_EQ(callfile_read_buffer(&exact, path, "data.bin", nullptr), 0);
  const buffer_record no_pointer{16, nullptr};
  EXPECT_EQ(callfile_read_buffer(&no_pointer, path, "data.bin", &read), 0);
  EXPECT_EQ(callfile_get_size(path, "data.bin"), 10);
  EXPECT_EQ(callfile_get_size(nullptr, "data.bin"), -1);
}

// ---- Open files -----------------------------------------------------------------------------------

TEST_F(Files, OpenFilesSeekTellReadAndWrite) {
  put("data.bin", "0123456789");
  const callfile_path path = root(false);
  const callfile_file file = callfile_open(path, "data.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(callfile_get_path(file), path);
  EXPECT_EQ(callfile_get_path(nullptr), nullptr);
  EXPECT_EQ(callfile_tell(file), 0);

  char room[8];
  const buffer_record buffer{sizeof room, room};
  uint32_t read = 0;
  // Leaves the position at 4. The two refused reads that follow do not move it, and the seek table
  // starts from there.
  ASSERT_EQ(callfile_read(&buffer, 4, file, &read), 1);
  EXPECT_EQ(std::string(room, read), "0123");
  EXPECT_EQ(callfile_read(&buffer, 0, file, &read), 0);
  EXPECT_EQ(callfile_read(&buffer, 9, file, &read), 0);  // more than the buffer holds

  struct SeekCase {
    int32_t offset;
    // 1 counts from the start, 2 from the current position and 3 from the end; 0 and 4 are
    // refused.
    uint32_t whence;
    // What the seek returns; when it is 0 the position must be the same as before the call.
    int32_t result;
    int32_t position;  // after the call
  };
  // The rows run in order on one file of ten bytes, each starting where the last one ended, so
  // they cannot be reordered freely. From 4 they go to 2, 2 + 3 = 5, 5 - 1 = 4, 10 - 3 = 7 and 10.
  // Then come refusals, such as 10 - 11 = -1, that stay at 10. Going past the end is refused when
  // counted from the end (1, 3) but accepted from the start (12, 1).
  const SeekCase seeks[] = {
      {2, 1, 1, 2},    {3, 2, 1, 5},   {-1, 2, 1, 4},  {-3, 3, 1, 7}, {0, 3, 1, 10},
      {1, 3, 0, 10},   {-11, 3, 0, 10}, {-1, 1, 0, 10}, {-11, 2, 0, 10}, {0, 0, 0, 10},
      {0, 4, 0, 10},   {12, 1, 1, 12},  {0, 1, 1, 0},
  };
  for (const SeekCase& s : seeks) {
    EXPECT_EQ(callfile_seek(file, s.offset, s.whence), s.result) << s.offset << " " << s.whence;
    EXPECT_EQ(callfile_tell(file), s.position) << s.offset << " " << s.whence;
  }

  // Reading at the end fails; a short read at the end succeeds with what is there.
  ASSERT_EQ(callfile_seek(file, -2, 3), 1);
  // The position is 10 - 2 = 8, so two of the eight bytes asked for are there, and the count is
  // how the caller learns it.
  ASSERT_EQ(callfile_read(&buffer, 8, file, &read), 1);
  EXPECT_EQ(std::string(room, read), "89");
  EXPECT_EQ(callfile_read(&buffer, 8, file, &read), 0);
  // The count is set to 0 on this failure, so the 2 of the read before does not linger.
  EXPECT_EQ(read, 0u);

  std::string bytes = "ab";
  const buffer_record two = record_of(bytes);
  ASSERT_EQ(callfile_seek(file, 1, 1), 1);
  ASSERT_EQ(callfile_write(file, &two), 1);
  // From position 1 the two bytes replace "1" and "2" and leave the position at 3, which gives the
  // "0ab3456789" checked after the close.
  EXPECT_EQ(callfile_tell(file), 3);
  const buffer_record nothing{0, nullptr};
  // An empty record is an error on an open file, although callfile_write_buffer takes the same
  // record to create an empty file.
  EXPECT_EQ(callfile_write(file, &nothing), 0);

  // The path cannot go while the file is open.
  EXPECT_EQ(callfile_path_destroy(path), 0);
  // The file has to be closed before the test ends, since TearDown expects to destroy the path and
  // an open file prevents that.
  ASSERT_EQ(callfile_close(file), 1);
  EXPECT_EQ(get("data.bin"), "0ab3456789");
  EXPECT_EQ(callfile_close(nullptr), 0);
  EXPECT_EQ(callfile_seek(nullptr, 0, 1), 0);
  EXPECT_EQ(callfile_tell(nullptr), -1);
}

TEST_F(Files, AnOpenFileTellsItsSizeAtTheOpenAndAsItIsNow) {
  put("data.bin", "01234");
  // Differs from "other.bin" in the loop below only by case, so the failed open there is about
  // spelling.
  put("Other.bin", "x");
  const callfile_path path = root(true);
  int32_t size = 99;
  const callfile_file file = callfile_open_sized(path, "data.bin", &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(size, 5);
  // The file grows after the open: its size now, and the position stays at the start.
  std::ofstream(in_folder("data.bin"), std::ios::binary | std::ios::app) << "5678";
  // The stream was a temporary, closed at the end of its statement, so its four bytes are already
  // in the file: 5 + 4 = 9.
  EXPECT_EQ(callfile_size(file), 9);
  char room[16];
  const buffer_record buffer{sizeof room, room};
  uint32_t read = 0;
  // Asks for 16 bytes and gets all 9, including those added after the open; the size at the open
  // does not limit reading.
  ASSERT_EQ(callfile_read(&buffer, sizeof room, file, &read), 1);
  EXPECT_EQ(std::string(room, read), "012345678");
  ASSERT_EQ(callfile_close(file), 1);
  // Missing, spelt otherwise, or no room for the size: no file, and -1 for a size.
  for (const char* name : {"missing.bin", "other.bin", "Data.bin"}) {
    size = 99;
    EXPECT_EQ(callfile_open_sized(path, name, &size), nullptr) << name;
    EXPECT_EQ(size, -1) << name;
  }
  // The file exists, so the missing place for the size is what makes this fail.
  EXPECT_EQ(callfile_open_sized(path, "data.bin", nullptr), nullptr);
  EXPECT_EQ(callfile_size(nullptr), -1);
}

TEST_F(Files, APathWithAnOpenFileCannotBeDestroyed) {
  put("data.bin", "x");
  // A copy is used because this test destroys the path itself. The path from root() is already
  // registered for TearDown, which would destroy it a second time.
  const callfile_path path = callfile_path_create_full_copy(root(true));
  ASSERT_NE(path, nullptr);
  const callfile_file first = callfile_open(path, "data.bin");
  // Two files are opened through one path to show that it waits for both: closing the first is not
  // enough to let the path go.
  const callfile_file second = callfile_open(path, "data.bin");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(callfile_path_destroy(path), 0);
  ASSERT_EQ(callfile_close(first), 1);
  EXPECT_EQ(callfile_path_destroy(path), 0);
  ASSERT_EQ(callfile_close(second), 1);
  EXPECT_EQ(callfile_path_destroy(path), 1);
  EXPECT_EQ(callfile_path_destroy(nullptr), 0);
}

// ---- Folders --------------------------------------------------------------------------------------

TEST_F(Files, FoldersAreMadeEnteredAndRemoved) {
  put("top.txt", "top");
  const callfile_path path = root(false);
  EXPECT_EQ(callfile_path_remove_dir(path), 0);  // no folder entered
  ASSERT_EQ(callfile_path_make_dir(path, "a"), 1);
  EXPECT_EQ(callfile_path_make_dir(path, "a"), 0);  // exists
  // A plain file already holds the name, which blocks the folder just as an existing folder does.
  EXPECT_EQ(callfile_path_make_dir(path, "top.txt"), 0);
  EXPECT_EQ(callfile_path_is_dir(path, "a"), 1);
  EXPECT_EQ(callfile_path_is_dir(path, "top.txt"), 0);
  EXPECT_EQ(callfile_path_is_dir(path, "missing"), 0);
  EXPECT_EQ(callfile_path_change_dir(path, "top.txt"), 0);

  ASSERT_EQ(callfile_path_change_dir(path, "a"), 1);
  // Names are looked up in the folder entered last, so a file of the parent is out of reach from
  // here.
  EXPECT_EQ(callfile_get_size(path, "top.txt"), -1);
  std::string bytes = "inner";
  const buffer_record inner = record_of(bytes);
  ASSERT_EQ(callfile_write_buffer(path, "inner.txt", &inner, 0), 1);
  EXPECT_EQ(get("a/inner.txt"), "inner");
  // A copy names the same folder but has entered none.
  const callfile_path copy = keep(callfile_path_create_full_copy(path));
  ASSERT_NE(copy, nullptr);
  // Finding the file shows that the copy stands in "a" and not in the root folder the path began
  // with.
  EXPECT_EQ(callfile_get_size(copy, "inner.txt"), 5);
  EXPECT_EQ(callfile_path_remove_dir(copy), 0);

  EXPECT_EQ(callfile_path_remove_dir(path), 0);  // not empty
  // A failed removal leaves the path where it was, still inside "a".
  EXPECT_EQ(callfile_get_size(path, "inner.txt"), 5);
  ASSERT_EQ(callfile_remove(path, "inner.txt"), 1);
  // Removal takes no name: it deletes the folder the path stands in and moves the path to the
  // parent. The folder must be empty, hence the file removal just before.
  ASSERT_EQ(callfile_path_remove_dir(path), 1);
  EXPECT_FALSE(exists("a"));
  // Back in the parent.
  EXPECT_EQ(callfile_get_size(path, "top.txt"), 3);
  // The path is back at its root, which it did not enter and so cannot remove.
  EXPECT_EQ(callfile_path_remove_dir(path), 0);

  // Two levels down and back up.
  ASSERT_EQ(callfile_path_make_dir(path, "b"), 1);
  ASSERT_EQ(callfile_path_change_dir(path, "b"), 1);
  ASSERT_EQ(callfile_path_make_dir(path, "c"), 1);
  ASSERT_EQ(callfile_path_change_dir(path, "c"), 1);
  ASSERT_EQ(callfile_path_remove_dir(path), 1);
  // Asked from "b", where the removal of "c" has put the path.
  EXPECT_EQ(callfile_path_is_dir(path, "c"), 0);
  ASSERT_EQ(callfile_path_remove_dir(path), 1);
  EXPECT_EQ(callfile_path_is_dir(path, "b"), 0);
  EXPECT_EQ(callfile_get_size(path, "top.txt"), 3);
}

// ---- Entries kept from other users and never reached through a link -----------------------------

TEST_F(Files, RemovingAnEntryNeverFollowsALink) {
  const callfile_path path = root(false);
  put("target.txt", "kept");
  put("plain.txt", "gone");
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("folder")));
  std::filesystem::create_symlink(in_folder("target.txt"), in_folder("link.txt"));
  std::filesystem::create_symlink(in_folder("missing.txt"), in_folder("dangling.txt"));
  // A link goes, what it names stays; a dangling link goes too; nothing there is no failure.
  for (const char* name : {"link.txt", "dangling.txt", "plain.txt", "absent.txt"}) {
    EXPECT_EQ(callfile_remove_entry(path, name), 1) << name;
    // The fixture looks at the entry itself and does not follow links, so a dangling link that was
    // left behind would still count as existing.
    EXPECT_FALSE(exists(name)) << name;
  }
  EXPECT_EQ(get("target.txt"), "kept");
  // The missing target of the dangling link was not brought into being by the removal.
  EXPECT_FALSE(exists("missing.txt"));
  // Not a folder, nor through a read-only path or with an invalid name.
  EXPECT_EQ(callfile_remove_entry(path, "folder"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(in_folder("folder")));
  EXPECT_EQ(callfile_remove_entry(root(true), "target.txt"), 0);
  EXPECT_EQ(callfile_remove_entry(path, ".target.txt"), 0);
  EXPECT_EQ(callfile_remove_entry(nullptr, "target.txt"), 0);
  EXPECT_TRUE(exists("target.txt"));
}

TEST_F(Files, APrivateFileIsNewOwnerOnlyAndNeverMadeThroughALink) {
  // With this mask a file made with the usual 0666 would end as 0644, readable by others. The 0600
  // checked below therefore has to come from the call and not from the environment of the test
  // run.
  const scoped_umask mask(022);
  const callfile_path path = root(false);
  const callfile_file file = callfile_create_private(path, "new.txt");
  ASSERT_NE(file, nullptr);
  std::string bytes = "private";
  const buffer_record record = record_of(bytes);
  EXPECT_EQ(callfile_write(file, &record), 1);
  // Seven bytes were written from position 0, so the new file was handed over open and writable at
  // its start.
  EXPECT_EQ(callfile_tell(file), 7);
  EXPECT_EQ(callfile_get_path(file), path);
  EXPECT_EQ(callfile_path_destroy(path), 0);  // the file is open through it
  ASSERT_EQ(callfile_close(file), 1);
  EXPECT_EQ(get("new.txt"), "private");
  EXPECT_EQ(permissions_of(in_folder("new.txt")), 0600);
  // Whatever stands at the name makes the call fail and stays as it was: a file, a link to a
  // file, a dangling link (whose target is not made), a folder.
  put("old.txt", "old");
  std::filesystem::create_symlink(in_folder("old.txt"), in_folder("link.txt"));
  std::filesystem::create_symlink(in_folder("made.txt"), in_folder("dangling.txt"));
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("folder")));
  for (const char* name : {"new.txt", "old.txt", "link.txt", "dangling.txt", "folder"}) {
    // Includes "new.txt" from the first half of the test: a file this function made itself is no
    // exception.
    EXPECT_EQ(callfile_create_private(path, name), nullptr) << name;
  }
  EXPECT_EQ(get("new.txt"), "private");
  EXPECT_EQ(get("old.txt"), "old");
  // Creating through the dangling link would have made this file, as the link names it.
  EXPECT_FALSE(exists("made.txt"));
  // Not when the heap refuses the record, nor through a read-only path or with an invalid name.
  callmem_fail_allocations(0, 0);
  EXPECT_EQ(callfile_create_private(path, "other.txt"), nullptr);
  // Proves that the null came from a refused allocation, and from a single one: the call gave up
  // at the first refusal.
  EXPECT_EQ(callmem_failed_allocations(), 1u);
  // Disarmed at once, so that no later call, starting with the new path object on the next line,
  // meets a refused allocation meant for this case.
  callmem_fail_allocations_disarm();
  EXPECT_EQ(callfile_create_private(root(true), "other.txt"), nullptr);
  EXPECT_EQ(callfile_create_private(path, "other.txt."), nullptr);
  // Checked after all three refusals, so it also covers the heap case, where the name and the path
  // were both good.
  EXPECT_FALSE(exists("other.txt"));
}

TEST_F(Files, APrivateFolderIsOwnerOnly) {
  const scoped_umask mask(022);
  const callfile_path path = root(false);
  ASSERT_EQ(callfile_path_make_private_dir(path, "config"), 1);
  EXPECT_EQ(permissions_of(in_folder("config")), 0700);
  EXPECT_EQ(callfile_path_is_dir(path, "config"), 1);
  EXPECT_EQ(callfile_path_make_private_dir(path, "config"), 0);  // exists
  EXPECT_EQ(callfile_path_make_private_dir(root(true), "other"), 0);
  // Private folders follow the folder name rule, under which two dots in a row are refused even
  // though a file may have them.
  EXPECT_EQ(callfile_path_make_private_dir(path, "a..b"), 0);
  EXPECT_FALSE(exists("other"));
  // The shared folder of the same call is the umask's.
  ASSERT_EQ(callfile_path_make_dir(path, "shared"), 1);
  // 0777 less the mask 022 gives 0755, in contrast to the 0700 of the private folder.
  EXPECT_EQ(permissions_of(in_folder("shared")), 0755);
}

// ---- Case-exact names -----------------------------------------------------------------------------

TEST_F(Files, NamesMatchInExactCaseOnly) {
  put("Config.xml", "original");
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("Sub")));
  const callfile_path path = root(false);
  char room[32];
  const buffer_record buffer{sizeof room, room};
  uint32_t read = 0;
  std::string bytes = "rewritten";
  const buffer_record rewritten = record_of(bytes);
  for (const char* name : {"config.xml", "config.XML", "CONFIG.XML"}) {
    EXPECT_EQ(callfile_get_size(path, name), -1) << name;
    EXPECT_EQ(callfile_read_buffer(&buffer, path, name, &read), 0) << name;
    EXPECT_EQ(callfile_remove(path, name), 0) << name;
    // Opened through a read-only path, which makes no files, so that the open can succeed only by
    // finding an existing file of that spelling.
    EXPECT_EQ(callfile_open(root(true), name), nullptr) << name;
  }
  // A write under another spelling makes a file of its own; the original is untouched.
  ASSERT_EQ(callfile_write_buffer(path, "config.xml", &rewritten, 0), 1);
  EXPECT_EQ(get("Config.xml"), "original");
  // "original" has 8 bytes and "rewritten" has 9, so the size alone tells which file was found.
  EXPECT_EQ(callfile_get_size(path, "Config.xml"), 8);
  EXPECT_EQ(callfile_path_is_dir(path, "sub"), 0);
  EXPECT_EQ(callfile_path_change_dir(path, "sub"), 0);
  EXPECT_EQ(callfile_path_is_dir(path, "Sub"), 1);
}

// ---- Sizes ----------------------------------------------------------------------------------------

TEST_F(Files, FilesOf2GiBOrMoreHaveNoSize) {
  struct SizeCase {
    // The length given to the file on disk.
    int64_t bytes;
    // The size the functions should report: the length itself while it fits a signed 32-bit
    // number, otherwise -1.
    int32_t size;
  };
  // The first two rows sit on either side of the largest signed 32-bit number. The last one
  // matters because its low 32 bits are just 5: a size cut to 32 bits would pass for a tiny file
  // that fits the 16-byte buffer below.
  const SizeCase cases[] = {
      {2147483647, 2147483647},
      {2147483648, -1},
      {int64_t{3} << 30, -1},
      {int64_t{4} << 30, -1},
      {(int64_t{4} << 30) + 5, -1},
  };
  const callfile_path path = root(false);
  for (const SizeCase& c : cases) {
    // A sparse file: the size without the blocks.
    const std::string full = in_folder("big.bin");
    const int descriptor = open(full.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    // Sets the length without writing data, which keeps files of several GiB cheap to make.
    ASSERT_EQ(ftruncate(descriptor, c.bytes), 0);
    close(descriptor);
    EXPECT_EQ(callfile_get_size(path, "big.bin"), c.size) << c.bytes;
    char room[16];
    const buffer_record buffer{sizeof room, room};
    uint32_t read = 0;
    EXPECT_EQ(callfile_read_buffer(&buffer, path, "big.bin", &read), 0) << c.bytes;
    int32_t opened_size = 0;
    const callfile_file sized = callfile_open_sized(path, "big.bin", &opened_size);
    // A file too large to have a size still opens; -1 beside a valid file is thus not an error of
    // the open.
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(opened_size, c.size) << c.bytes;
    EXPECT_EQ(callfile_size(sized), c.size) << c.bytes;
    ASSERT_EQ(callfile_close(sized), 1);
    const callfile_file file = callfile_open(path, "big.bin");
    ASSERT_NE(file, nullptr);
    // The end can be reached only if it fits a 31-bit position. For the larger files the seek is
    // refused and the position stays at 0.
    EXPECT_EQ(callfile_seek(file, 0, 3), c.size >= 0 ? 1 : 0) << c.bytes;
    EXPECT_EQ(callfile_tell(file), c.size >= 0 ? c.size : 0) << c.bytes;
    // The resulting position counts, not the file's size: one GiB back from 2147483648 is
    // 1073741824, which fits although that file has no size, while from 3 GiB it is 2147483648,
    // one too many.
    EXPECT_EQ(callfile_seek(file, -1073741824, 3), c.bytes < (int64_t{3} << 30) ? 1 : 0)
        << c.bytes;
    ASSERT_EQ(callfile_close(file), 1);
    // Appending would move past the 31-bit positions.
    std::string bytes = "x";
    const buffer_record one = record_of(bytes);
    // The largest file that has a size still takes one more byte, because the write starts at
    // 2147483647, the last position that fits.
    EXPECT_EQ(callfile_write_buffer(path, "big.bin", &one, 1), c.size >= 0 ? 1 : 0) << c.bytes;
    if (c.size < 0) {
      // The refused append must not have changed the length.
      EXPECT_EQ(std::filesystem::file_size(full), static_cast<uint64_t>(c.bytes));
    }
    ASSERT_TRUE(std::filesystem::remove(full));
  }
}

// ---- Composing paths ------------------------------------------------------------------------------

TEST_F(Files, ComposingFillsTheBlockExactlyAndNeverOverruns) {
  struct ComposeCase {
    // Size of the target block in bytes, including the terminating zero.
    uint32_t capacity;
    uint32_t folder_length;  // without the separator
    // When set, the last of the folder's characters is turned into the separator, so the length of
    // the folder text stays the same.
    bool folder_ends_with_separator;
    uint32_t name_length;
    // True when folder, added separator if needed, name and terminating zero fit the capacity
    // together.
    bool fits;
  };
  // Mostly pairs on both sides of a limit: 700 + 1 + 324 + 1 = 1026 just fits, and one more
  // character does not. A folder that already ends with the separator leaves room for one more
  // character of name, 700 + 325 + 1. An empty folder gets no separator at all, so 1025 + 1 fits
  // too.
  const ComposeCase cases[] = {
      {1026, 700, false, 324, true},  {1026, 700, false, 325, false},
      {1026, 700, true, 325, true},   {1026, 700, true, 326, false},
      {1282, 1152, false, 128, true}, {1282, 1152, false, 129, false},
      {1282, 1279, true, 1, true},    {1282, 1280, false, 1, false},
      {1026, 0, false, 1025, true},   {1026, 0, false, 1026, false},
  };
  for (const ComposeCase& c : cases) {
    std::string folder(c.folder_length, 'f');
    if (c.folder_ends_with_separator) folder.back() = '/';
    const std::string name(c.name_length, 'n');
    // A heap block of exactly the capacity, so that the sanitizer sees any byte written past it.
    std::unique_ptr<char[]> block(new char[c.capacity]);
    const std::string label = std::to_string(c.capacity) + " " + std::to_string(c.folder_length) +
                              "+" + std::to_string(c.name_length);
    ASSERT_EQ(callfile_compose(block.get(), c.capacity, folder.c_str(), name.c_str()), c.fits ? 1 : 0)
        << label;
    // After a refusal the content of the block is not looked at, so nothing here depends on what a
    // failed call leaves in it.
    if (!c.fits) continue;
    const std::string expected =
        folder + (folder.empty() || c.folder_ends_with_separator ? "" : "/") + name;
    EXPECT_EQ(std::string(block.get()), expected) << label;
  }
}

TEST_F(Files, FolderAndFileNamesUpToTheBlockLimits) {
  // Folder text and name of 1024 bytes together (with the separator and the zero: 1026) succeed;
  // 1025 fail. The system allows 255 bytes per name, so the folder text is built level by level.
  const callfile_path path = root(false);
  // Kept in step with the folder the path stands in, since the lengths below are worked out from
  // it.
  std::string text = root_text();
  // Makes one level and steps into it. A failed assertion leaves only this lambda, before the text
  // is extended, and not the whole test.
  const auto enter = [&](const std::string& name) {
    ASSERT_EQ(callfile_path_make_dir(path, name.c_str()), 1) << name.size();
    ASSERT_EQ(callfile_path_change_dir(path, name.c_str()), 1) << name.size();
    text += (text.back() == '/' ? "" : "/") + name;
  };
  enter(std::string(200, 'a'));
  while (1024 - text.size() > 250) enter(std::string(200, 'b'));
  // The loop stops with at most 250 characters left and takes 201 per round, so at least 50
  // remain. Even with one character added, the name stays under the system's 255 bytes, and the
  // failure of the longer name is due to the block alone.
  const size_t last = 1024 - text.size();
  const std::string fitting(last, 'c');
  const std::string too_long(last + 1, 'c');
  EXPECT_EQ(callfile_path_make_dir(path, too_long.c_str()), 0);
  EXPECT_EQ(callfile_path_is_dir(path, too_long.c_str()), 0);
  // Asks the file system directly, because the path's own functions refuse this name whether or
  // not the folder exists.
  EXPECT_FALSE(std::filesystem::exists(text + "/" + too_long));
  ASSERT_EQ(callfile_path_make_dir(path, fitting.c_str()), 1);
  ASSERT_EQ(callfile_path_change_dir(path, fitting.c_str()), 1);
  // Now the folder text fills the block (1025 bytes); a file name of 128 still fits the file block.
  std::string bytes = "deep";
  const buffer_record deep = record_of(bytes);
  const std::string file_name(128, 'd');
  ASSERT_EQ(callfile_write_buffer(path, file_name.c_str(), &deep, 0), 1);
  EXPECT_EQ(callfile_get_size(path, file_name.c_str()), 4);
  // Even one character is too much: 1025 + 1 + 1 and the terminating zero make 1028 bytes, against
  // a block of 1026.
  EXPECT_EQ(callfile_path_make_dir(path, "e"), 0);  // no room for any folder name
  // The deepest folder can be removed only when it is empty.
  ASSERT_EQ(callfile_remove(path, file_name.c_str()), 1);
  ASSERT_EQ(callfile_path_remove_dir(path), 1);
  EXPECT_EQ(callfile_path_is_dir(path, fitting.c_str()), 0);
}

// ---- Safe replacement -----------------------------------------------------------------------------

TEST_F(Files, ReplaceLeavesTheOldOrTheNewContentNeverNone) {
  put("recents.xml", "old list");
  put("recents.tmp", "new list");
  const callfile_path path = root(false);
  // A missing temporary file, or one spelt otherwise: the old content stays.
  EXPECT_EQ(callfile_replace(path, "missing.tmp", "recents.xml"), 0);
  EXPECT_EQ(callfile_replace(path, "Recents.tmp", "recents.xml"), 0);
  EXPECT_EQ(get("recents.xml"), "old list");
  // A read-only path: nothing moves.
  EXPECT_EQ(callfile_replace(root(true), "recents.tmp", "recents.xml"), 0);
  EXPECT_EQ(get("recents.xml"), "old list");
  EXPECT_EQ(get("recents.tmp"), "new list");
  // Over the existing file.
  ASSERT_EQ(callfile_replace(path, "recents.tmp", "recents.xml"), 1);
  EXPECT_EQ(get("recents.xml"), "new list");
  // The temporary name is gone after success: the file is moved, not copied.
  EXPECT_FALSE(exists("recents.tmp"));
  // Where no file stood yet.
  put("favorites.tmp", "favourites");
  ASSERT_EQ(callfile_replace(path, "favorites.tmp", "favorites.xml"), 1);
  EXPECT_EQ(get("favorites.xml"), "favourites");
  // Not over a folder, nor from one; not with invalid names.
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("folder")));
  put("x.tmp", "x");
  EXPECT_EQ(callfile_replace(path, "x.tmp", "folder"), 0);
  // The target does not exist here, so the refusal is about the source being a folder.
  EXPECT_EQ(callfile_replace(path, "folder", "x.xml"), 0);
  EXPECT_EQ(callfile_replace(path, "x.tmp", ".x"), 0);
  EXPECT_EQ(callfile_replace(path, nullptr, "x.xml"), 0);
  EXPECT_EQ(callfile_replace(nullptr, "x.tmp", "x.xml"), 0);
  // The refused calls left the source in place, so a caller can try again with it.
  EXPECT_EQ(get("x.tmp"), "x");
  EXPECT_TRUE(std::filesystem::is_directory(in_folder("folder")));
}

// ---- Root folders from the environment ------------------------------------------------------------

TEST_F(Files, RootFoldersFromTheEnvironmentAndTheStoredResourceFolder) {
  put("resource.dat", "res");
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("stored")));
  const std::string stored_text = root_text() + "stored/";
  const buffer_record stored{static_cast<uint32_t>(stored_text.size()),
                             const_cast<char*>(stored_text.data())};
  // Both variables name the same folder, so the two paths made from them can differ only in
  // whether they may write.
  ASSERT_EQ(setenv("KESTRIN_RESDIR", folder_.c_str(), 1), 0);
  ASSERT_EQ(setenv("KESTRIN_OUTDIR", folder_.c_str(), 1), 0);

  const callfile_path resources = keep(callfile_path_create_root_resdir());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(callfile_get_size(resources, "resource.dat"), 3);
  // Has to come before the output path makes the same folder, or the failure could mean that
  // "made" already exists.
  EXPECT_EQ(callfile_path_make_dir(resources, "made"), 0);  // read-only
  const callfile_path output = keep(callfile_path_create_root_outdir());
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(callfile_path_make_dir(output, "made"), 1);  // read-write

  ASSERT_EQ(callfile_path_setup_root_resdir(&stored), 1);
  // A second setup does not replace the first; the stored folder has to be reset before another
  // can be set.
  EXPECT_EQ(callfile_path_setup_root_resdir(&stored), 0);  // one is stored
  const callfile_path from_store = keep(callfile_path_create_root_resdir());
  ASSERT_NE(from_store, nullptr);
  // The stored folder has no resource.dat, while the one in the environment does: -1 shows that
  // the stored folder wins.
  EXPECT_EQ(callfile_get_size(from_store, "resource.dat"), -1);
  EXPECT_EQ(callfile_path_reset_root_resdir(), 1);
  const callfile_path again = keep(callfile_path_create_root_resdir());
  // After the reset the environment counts again, and the file of 3 bytes is found.
  EXPECT_EQ(callfile_get_size(again, "resource.dat"), 3);

  const std::string missing_text = root_text() + "missing";
  const buffer_record missing{static_cast<uint32_t>(missing_text.size()),
                              const_cast<char*>(missing_text.data())};
  // The folder is checked when it is stored, not at first use. Nothing is kept after this refusal,
  // as the null below with the variables unset confirms.
  EXPECT_EQ(callfile_path_setup_root_resdir(&missing), 0);

  // The variables belong to the whole process, so they are taken away here both for the checks
  // that follow and for tests that run later.
  ASSERT_EQ(unsetenv("KESTRIN_RESDIR"), 0);
  ASSERT_EQ(unsetenv("KESTRIN_OUTDIR"), 0);
  EXPECT_EQ(callfile_path_create_root_resdir(), nullptr);
  EXPECT_EQ(callfile_path_create_root_outdir(), nullptr);
  // The landing forgets a stored folder.
  ASSERT_EQ(callfile_path_setup_root_resdir(&stored), 1);
  EXPECT_EQ(callfile_unit_landing(), 1);
  // A second landing without a takeoff in between reports failure.
  EXPECT_EQ(callfile_unit_landing(), 0);
  // Brings the unit back up, so that this test ends with it running, as SetUp left it, before
  // TearDown destroys the paths and shuts the units down.
  ASSERT_EQ(callfile_unit_takeoff(), 1);
  // With the variables unset, only a folder that survived the landing could give a path here.
  EXPECT_EQ(callfile_path_create_root_resdir(), nullptr);
}

}  // namespace
