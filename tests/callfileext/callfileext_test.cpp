/*
 * Checks the transfer of whole files between a folder on disk and in-memory byte strings and
 * streams. The fixture hands out strings and streams by handle, while its base supplies the
 * folder, helpers to fill and inspect it, and the path objects. A path from root(true) refuses
 * writes and one from root(false) takes them; both can be read through. The tests place files,
 * call through a path, then look at the handle and the folder again. Refused calls matter as much
 * as successful ones: they return 0, and the tests confirm that the target kept its bytes or that
 * no file appeared.
 */
#include "callfileext/callfileext.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "callfile/callfile_fixture.h"
#include "support/file_modes.h"

namespace {

// Owns the handles the tests use, so a test can pass make_string("x") straight into a call without
// keeping or destroying the handle itself.
class WholeFiles : public Files {
 protected:
  void TearDown() override {
    // A destroy must return 1, so a handle that a test had already destroyed would show up here as
    // a failure. The base class is torn down last, after the handles are gone.
    for (mstring_handle s : strings_) EXPECT_EQ(mstring_object_destroy(s), 1);
    for (mstream_handle s : streams_) EXPECT_EQ(mstream_object_destroy(s), 1);
    Files::TearDown();
  }
  mstring_handle make_string(const std::string& content = "") {
    const mstring_handle s = mstring_object_create();
    EXPECT_NE(s, 0u);
    // Recorded before the content is loaded, so the handle is destroyed even when the load fails.
    strings_.push_back(s);
    // The record's pointer is not const because the same type also describes a destination, as in
    // text_of; here it is a source, which is why the cast is needed.
    const buffer_record bytes{static_cast<uint32_t>(content.size()),
                              const_cast<char*>(content.data())};
    EXPECT_EQ(mstring_load_from_buffer(s, &bytes), 1);
    return s;
  }
  mstream_handle make_stream(const std::string& content = "") {
    const mstream_handle s = mstream_object_create();
    EXPECT_NE(s, 0u);
    streams_.push_back(s);
    const buffer_record bytes{static_cast<uint32_t>(content.size()),
                              const_cast<char*>(content.data())};
    EXPECT_EQ(mstream_write_from_buffer(s, &bytes), 1);
    return s;
  }
  // Sizes the buffer from the string's length first, so the save has room for exactly the bytes
  // held, zero bytes included.
  static std::string text_of(mstring_handle s) {
    std::string bytes(static_cast<size_t>(mstring_length(s)), '\0');
    const buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstring_save_to_buffer(&buffer, s, &count), 1);
    return bytes;
  }
  // Reads the stream from its start whatever its position, then puts the position back. A test can
  // therefore check the content first and the position after it, as with "0123abc" and then 7.
  static std::string content_of(mstream_handle s) {
    const uint32_t position = mstream_get_position(s);
    std::string bytes(static_cast<size_t>(mstream_get_size(s)), '\0');
    mstream_set_position(s, 0);
    const buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstream_read_to_buffer(s, &buffer, &count), 1);
    mstream_set_position(s, position);
    return bytes;
  }

 private:
  // Filled by make_string and make_stream and emptied of meaning by TearDown; the tests only
  // borrow these handles.
  std::vector<mstring_handle> strings_;
  std::vector<mstream_handle> streams_;
};

TEST_F(WholeFiles, ReadIntoAByteStringUpToItsLimit) {
  // 4194304 bytes (4 MiB) is the largest file a string takes; over.bin is one byte longer and has
  // to be refused.
  const std::string limit = pattern_bytes(4194304);
  put("limit.bin", limit);
  put("over.bin", pattern_bytes(4194305, 3));
  const callfile_path path = root(true);
  const mstring_handle s = make_string("previous");
  // The reserve is set before any read so that the last check can show it survives both refused
  // reads and a full replacement.
  ASSERT_EQ(mstring_set_min_capacity(s, 300), 1);
  EXPECT_EQ(callfileext_read_mstring(s, path, "over.bin", 0), 0);
  EXPECT_EQ(text_of(s), "previous");
  const mstring_handle empty = make_string();
  ASSERT_EQ(callfileext_read_mstring(empty, path, "limit.bin", 0), 1);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 4 MiB.
  EXPECT_TRUE(text_of(empty) == limit);
  // Appending past the limit fails and leaves the string as it was.
  EXPECT_EQ(callfileext_read_mstring(s, path, "limit.bin", 1), 0);
  // 8 bytes held plus 4194304 from the file would make 4194312. The same file is accepted on the
  // next line, where it replaces the 8 bytes instead of following them.
  EXPECT_EQ(text_of(s), "previous");
  ASSERT_EQ(callfileext_read_mstring(s, path, "limit.bin", 0), 1);
  EXPECT_TRUE(text_of(s) == limit);
  // The 300 asked for reads back as 384, so the capacity is rounded up when it is set.
  EXPECT_EQ(mstring_get_min_capacity(s), 384) << "the caller's reserve is kept";
}

// The last argument picks the mode: 1 appends to what the string holds, 0 replaces it. An empty
// file is a success in both, leaving the string alone when appended and clearing it when it
// replaces.
TEST_F(WholeFiles, ReadIntoAByteStringReplacesOrAppends) {
  put("data.txt", "file bytes");
  put("empty.txt", "");
  put("Upper.txt", "upper");
  const callfile_path path = root(false);
  const mstring_handle s = make_string("head:");
  ASSERT_EQ(callfileext_read_mstring(s, path, "data.txt", 1), 1);
  EXPECT_EQ(text_of(s), "head:file bytes");
  ASSERT_EQ(callfileext_read_mstring(s, path, "empty.txt", 1), 1);
  EXPECT_EQ(text_of(s), "head:file bytes");
  ASSERT_EQ(callfileext_read_mstring(s, path, "data.txt", 0), 1);
  EXPECT_EQ(text_of(s), "file bytes");
  ASSERT_EQ(callfileext_read_mstring(s, path, "empty.txt", 0), 1);
  EXPECT_EQ(text_of(s), "");
  // Missing, spelt otherwise, invalid names, a bad handle: nothing changes, nothing is created.
  const mstring_handle kept = make_string("kept");
  // Upper.txt does exist, so the failure for "upper.txt" shows that names match by exact case.
  for (const char* name : {"missing.txt", "upper.txt", "..", ".data", "a/b"}) {
    EXPECT_EQ(callfileext_read_mstring(kept, path, name, 0), 0) << name;
  }
  EXPECT_EQ(text_of(kept), "kept");
  EXPECT_FALSE(exists("missing.txt"));
  EXPECT_EQ(callfileext_read_mstring(0, path, "data.txt", 0), 0);
  EXPECT_EQ(callfileext_read_mstring(kept, nullptr, "data.txt", 0), 0);
}

// A read overwrites from the stream's position and cuts off what lay beyond the new bytes: "abc"
// at 4 in "0123456789" gives "0123abc", with 7 bytes and the position at the end. Bytes before the
// position stay.
TEST_F(WholeFiles, ReadIntoAByteStreamAtItsPosition) {
  put("data.txt", "abc");
  put("empty.txt", "");
  const callfile_path path = root(true);
  const mstream_handle s = make_stream("0123456789");
  ASSERT_EQ(mstream_set_position(s, 4), 1);
  ASSERT_EQ(callfileext_read_mstream(s, path, "data.txt"), 1);
  EXPECT_EQ(content_of(s), "0123abc");
  EXPECT_EQ(mstream_get_position(s), 7u);
  // An empty file ends the stream at its position.
  ASSERT_EQ(mstream_set_position(s, 5), 1);
  ASSERT_EQ(callfileext_read_mstream(s, path, "empty.txt"), 1);
  EXPECT_EQ(content_of(s), "0123a");
  EXPECT_EQ(callfileext_read_mstream(s, path, "missing.txt"), 0);
  EXPECT_EQ(callfileext_read_mstream(s, path, "Data.txt"), 0);
  EXPECT_EQ(content_of(s), "0123a");

  // Within the stream's limit only.
  put("big.bin", pattern_bytes(4194304));
  // The file ends one byte past the limit from the first position: (max - 4194303) + 4194304 = max
  // + 1. Starting one byte earlier, it ends exactly at the limit and fits.
  const mstream_handle full = make_stream();
  ASSERT_EQ(mstream_set_size(full, mstream_max_size - 4194303), 1);
  ASSERT_EQ(mstream_set_position(full, mstream_max_size - 4194303), 1);
  EXPECT_EQ(callfileext_read_mstream(full, path, "big.bin"), 0);
  // The refusal comes without a partial read, so the size is still the one set above.
  EXPECT_EQ(mstream_get_size(full), static_cast<int32_t>(mstream_max_size - 4194303));
  ASSERT_EQ(mstream_set_position(full, mstream_max_size - 4194304), 1);
  ASSERT_EQ(callfileext_read_mstream(full, path, "big.bin"), 1);
  EXPECT_EQ(mstream_get_size(full), static_cast<int32_t>(mstream_max_size));
}

// Writing with 0 starts at the beginning of the file and leaves the bytes past the new ones: ten
// digits over twenty letters keep K to T. Writing with 1 goes to the end. A caller who needs the
// file to hold only the new bytes must take another route, such as the temporary file used further
// down.
TEST_F(WholeFiles, WritingNeverTruncates) {
  put("data.bin", "ABCDEFGHIJKLMNOPQRST");
  const callfile_path path = root(false);
  ASSERT_EQ(callfileext_write_mstring(path, "data.bin", make_string("0123456789"), 0), 1);
  EXPECT_EQ(get("data.bin"), "0123456789KLMNOPQRST");
  ASSERT_EQ(callfileext_write_mstring(path, "data.bin", make_string("+"), 1), 1);
  EXPECT_EQ(get("data.bin"), "0123456789KLMNOPQRST+");
  // A new file, larger than one block.
  const std::string large = pattern_bytes(1 << 20);
  ASSERT_EQ(callfileext_write_mstring(path, "large.bin", make_string(large), 0), 1);
  EXPECT_TRUE(get("large.bin") == large);
  // An empty string, a zero handle and a name starting with a dash are all refused, and an empty
  // string does not even create an empty file.
  EXPECT_EQ(callfileext_write_mstring(path, "other.bin", make_string(), 0), 0);
  EXPECT_EQ(callfileext_write_mstring(path, "other.bin", 0, 0), 0);
  EXPECT_EQ(callfileext_write_mstring(path, "-other.bin", make_string("x"), 0), 0);
  EXPECT_FALSE(exists("other.bin"));
}

// The write consumes the stream: from position 3 it takes seven bytes and leaves the position at
// 10. With nothing left the next write returns 0, and after a move back to 8 the append adds "89"
// to "3456789".
TEST_F(WholeFiles, WritingFromAStreamTakesTheBytesAfterItsPosition) {
  const callfile_path path = root(false);
  const mstream_handle s = make_stream("0123456789");
  ASSERT_EQ(mstream_set_position(s, 3), 1);
  ASSERT_EQ(callfileext_write_mstream(path, "data.bin", s, 0), 1);
  EXPECT_EQ(get("data.bin"), "3456789");
  EXPECT_EQ(mstream_get_position(s), 10u);
  EXPECT_EQ(callfileext_write_mstream(path, "data.bin", s, 1), 0);  // nothing left
  ASSERT_EQ(mstream_set_position(s, 8), 1);
  ASSERT_EQ(callfileext_write_mstream(path, "data.bin", s, 1), 1);
  EXPECT_EQ(get("data.bin"), "345678989");
  const std::string large = pattern_bytes(300000);
  const mstream_handle big = make_stream(large);
  // Moved to the start so that all 300000 bytes are taken and the file can be compared with the
  // whole pattern.
  ASSERT_EQ(mstream_set_position(big, 0), 1);
  ASSERT_EQ(callfileext_write_mstream(path, "large.bin", big, 0), 1);
  EXPECT_TRUE(get("large.bin") == large);
}

TEST_F(WholeFiles, AReadOnlyPathRefusesWrites) {
  put("data.bin", "old");
  const callfile_path path = root(true);
  const mstream_handle s = make_stream("new");
  // A stream with nothing after its position is refused as well, so it is rewound here to leave
  // the path as the reason for the refusal.
  ASSERT_EQ(mstream_set_position(s, 0), 1);
  // Both modes are tried on a file that exists and on one that does not, since overwriting,
  // appending and creating must all be refused.
  for (uint32_t append : {0u, 1u}) {
    EXPECT_EQ(callfileext_write_mstring(path, "data.bin", make_string("new"), append), 0);
    EXPECT_EQ(callfileext_write_mstring(path, "new.bin", make_string("new"), append), 0);
    EXPECT_EQ(callfileext_write_mstream(path, "data.bin", s, append), 0);
    EXPECT_EQ(callfileext_write_mstream(path, "new.bin", s, append), 0);
  }
  EXPECT_EQ(get("data.bin"), "old");
  EXPECT_FALSE(exists("new.bin"));
}

// The two steps done by hand: write the new bytes under a second name, then replace the old file
// with it. "new" is shorter than "old favourites", and none of the old tail remains because the
// old file is never written to.
TEST_F(WholeFiles, SafeSavingThroughATemporaryFile) {
  put("favorites.xml", "old favourites");
  const callfile_path path = root(false);
  ASSERT_EQ(callfileext_write_mstring(path, "favorites.tmp", make_string("new"), 0), 1);
  ASSERT_EQ(callfile_replace(path, "favorites.tmp", "favorites.xml"), 1);
  const mstring_handle s = make_string();
  ASSERT_EQ(callfileext_read_mstring(s, path, "favorites.xml", 0), 1);
  EXPECT_EQ(text_of(s), "new");
  EXPECT_FALSE(exists("favorites.tmp"));
}

// Whatever stands at the temporary name goes unopened: the list becomes a regular file of the new
// bytes, owner-only, and nothing is written through a link.
TEST_F(WholeFiles, ASafeSaveMakesItsTemporaryFileAnewNeverThroughALink) {
  // Under this mask a file created with ordinary permissions would be readable by others, so the
  // 0600 expected below has to come from the save itself.
  const scoped_umask mask(022);
  // Creating the link throws if the name is taken, so the save of the round before must have
  // cleared the temporary name.
  const auto link_elsewhere = [&] {
    std::filesystem::create_symlink(in_folder("elsewhere.xml"), in_folder("recents.xml.saving"));
  };
  // One state of the temporary name before the save; make sets it up after the old list has been
  // written.
  struct leftover_case {
    const char* what;
    std::function<void()> make;
    bool elsewhere_exists;  // what the link names is a file, which keeps its bytes
  };
  const leftover_case cases[] = {
      {"nothing", [] {}, false},
      {"a longer file", [&] { put("recents.xml.saving", std::string(4096, 'x')); }, false},
      {"a dangling link", link_elsewhere, false},
      {"a link to a file", [&] { put("elsewhere.xml", "other"); link_elsewhere(); }, true},
  };
  const callfile_path path = root(false);
  for (const leftover_case& c : cases) {
    SCOPED_TRACE(c.what);
    put("recents.xml", "old list");
    c.make();
    ASSERT_EQ(callfileext_save_mstring_safely(path, "recents.xml", "recents.xml.saving",
                                              make_string("new list")),
              1);
    // symlink_status looks at the entry itself. A plain status call would follow a link moved into
    // place and report its target as a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(in_folder("recents.xml"))));
    EXPECT_EQ(get("recents.xml"), "new list");
    EXPECT_EQ(permissions_of(in_folder("recents.xml")), 0600);
    EXPECT_FALSE(exists("recents.xml.saving"));
    // In the dangling case, a write through the link would have created this file.
    EXPECT_EQ(exists("elsewhere.xml"), c.elsewhere_exists);
    if (c.elsewhere_exists) {
      EXPECT_EQ(get("elsewhere.xml"), "other");
    }
    // Clears the link's target for the next round; removing a name that is not there is no error.
    std::filesystem::remove(in_folder("elsewhere.xml"));
  }
  // A folder at the temporary name fails the save and leaves the list as it was.
  ASSERT_TRUE(std::filesystem::create_directory(in_folder("recents.xml.saving")));
  EXPECT_EQ(callfileext_save_mstring_safely(path, "recents.xml", "recents.xml.saving",
                                            make_string("newer list")),
            0);
  EXPECT_EQ(get("recents.xml"), "new list");
}

// 3 GiB is 3221225472, which a signed 32-bit size would hold as -1073741824 and so slip under a
// check against an upper limit alone. Both readers must refuse it and keep their content.
TEST_F(WholeFiles, AFileOf3GiBIsNotRead) {
  const std::string full = in_folder("big.bin");
  const int descriptor = open(full.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(descriptor, 0);
  // The 64-bit operand is needed because 3 << 30 does not fit in an int.
  ASSERT_EQ(ftruncate(descriptor, int64_t{3} << 30), 0);  // sparse: no blocks written
  close(descriptor);
  const callfile_path path = root(true);
  const mstring_handle s = make_string("kept");
  const mstream_handle stream = make_stream("kept");
  EXPECT_EQ(callfileext_read_mstring(s, path, "big.bin", 0), 0);
  EXPECT_EQ(callfileext_read_mstream(stream, path, "big.bin"), 0);
  EXPECT_EQ(text_of(s), "kept");
  EXPECT_EQ(content_of(stream), "kept");
  ASSERT_EQ(unlink(full.c_str()), 0);
}

}  // namespace
