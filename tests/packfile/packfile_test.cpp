/*
 * Checks how fonts are opened, read and verified in a pack file, using a 63-byte pack built in
 * memory. The fixture hands the pack's rows, size and digest to the packfile unit, then each test
 * writes that pack, or an altered copy, into a resource folder and points the root paths at it.
 * Fonts are reached by name through the stream calls, while check() compares the file on disk with
 * the registered figures. The fixture's tear-down withdraws the figures and folder again, so tests
 * share no state.
 */
#include "packfile/packfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hash/hash.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"

namespace {

namespace fs = std::filesystem;

// A small pack: "first" (20 bytes), a collection of four rows (16 bytes), an entry whose magic is
// broken, and rows that point past the file or past 2^31 - 1.
struct synthetic_pack {
  std::string bytes;
  std::vector<packfile_index_row> rows;
  uint8_t digest[hash_sha1_digest_size] = {};

  void add(const char* name, const std::string& font, int copies = 1, const char* magic = "KSDLFONT") {
    // Taken before the append, so the row points at the magic, while its length counts the font
    // bytes alone. "first" gets offset 0 and length 20, and its font starts at byte 8.
    const auto offset = static_cast<int32_t>(bytes.size());
    bytes += std::string(magic, 8) + font;
    for (int i = 0; i < copies; ++i) row(name, offset, static_cast<int32_t>(font.size()));
  }
  void row(const char* name, int32_t offset, int32_t length) {
    packfile_index_row r = {};
    // Copies at most size - 1 characters into a zeroed row, so the name stays terminated; a longer
    // name is cut.
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    r.offset = offset;
    r.length = length;
    rows.push_back(r);
  }
  // Call after the last add(), because the digest covers all the bytes. row() adds no bytes and
  // does not affect it. The check sits in a void function because ASSERT_EQ returns without a
  // value.
  void seal() {
    const buffer_record buffer = {static_cast<uint32_t>(bytes.size()), bytes.data()};
    ASSERT_EQ(hash_sha1_from_buffer(digest, &buffer), 1);
  }
};

// Layout: "first" at 0 to 27, the collection at 28 to 51, "broken" at 52 to 62. Tests rely on
// these positions when they cut the pack or flip a byte.
synthetic_pack make_pack() {
  synthetic_pack pack;
  pack.add("first", "0123456789abcdefghij");
  pack.add("105-1c-serif-r", "collection bytes", 4);
  pack.add("broken", "xyz", 1, "KSDLFONX");
  pack.row("beyond", 100000, 10);
  // The offset fits in int32_t, but adding the 8 magic bytes gives 2147483648, one above the
  // limit. "too-long" reaches the same sum as 8 + 8 + 2147483632.
  pack.row("past-the-limit", 2147483640, 0);
  pack.row("too-long", 8, 2147483632);
  pack.row("negative", -1, 4);
  pack.seal();
  return pack;
}

// Replaces an existing file. The stream closes on return, so the bytes are written out before the
// unit opens the pack.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Packfile : public UnitsUpTo<unit_index_packfile> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_packfile>::SetUp();
    pack_ = make_pack();
    // The rows and digest belong to the member pack_, so these pointers stay valid until TearDown
    // replaces them with null.
    packfile_set_pack_figures(pack_.rows.data(), static_cast<uint32_t>(pack_.rows.size()),
                              static_cast<uint32_t>(pack_.bytes.size()), pack_.digest);
  }
  void TearDown() override {
    packfile_set_pack_figures(nullptr, 0, 0, nullptr);
    srvrootpaths_clear();
    // The folder caches are the unit's own: give them back before the heap is counted.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_packfile>::TearDown();
  }
  // A resource folder under the test's folder, holding the given pack bytes.
  void use_folder(const std::string& name, const std::string* bytes) {
    // With null bytes the folder exists but holds no pack. Calling this again in a test switches
    // the root path to the new folder.
    const fs::path folder = root_.path() / name;
    fs::create_directories(folder);
    if (bytes != nullptr) write_file(folder / "ksdl-fonts.dat", *bytes);
    // Kept in a member so that the pointer passed to the setup call outlives this function.
    folder_text_ = folder.string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_text_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  // Returns the code, and also checks that the return value is 1 exactly when the code is 1.
  int32_t check() {
    int32_t code = 0;
    const int32_t valid = packfile_check_font_file_integrity(&code);
    EXPECT_EQ(valid, code == 1 ? 1 : 0);
    return code;
  }

  const temporary_folder root_{"packfile"};  // goes with the fixture, after the tear-down
  std::string folder_text_;
  synthetic_pack pack_;
};

TEST_F(Packfile, OpensEachNameAsAWindowOnItsEntry) {
  use_folder("res", &pack_.bytes);
  packfile_stream* first = packfile_fopen("first", "rb");
  ASSERT_NE(first, nullptr);
  char bytes[32] = {};
  // Asks for 32 bytes and gets 20: the window ends with the entry, although the file goes on with
  // the next one.
  EXPECT_EQ(packfile_fread(bytes, 1, sizeof(bytes), first), 20u);
  EXPECT_EQ(std::string(bytes, 20), "0123456789abcdefghij");
  EXPECT_EQ(packfile_ftell(first), 20);

  // The four rows of a collection give the same window.
  packfile_stream* collection = packfile_fopen("105-1c-serif-r", "rb");
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(packfile_fseek(collection, 0, 2), 0);
  EXPECT_EQ(packfile_ftell(collection), 16);
  EXPECT_EQ(packfile_fseek(collection, 11, 0), 0);
  EXPECT_EQ(packfile_fread(bytes, 5, 1, collection), 1u);
  EXPECT_EQ(std::string(bytes, 5), "bytes");
  EXPECT_EQ(packfile_fclose(collection), 0);
  EXPECT_EQ(packfile_fclose(first), 0);
  EXPECT_EQ(packfile_fclose(nullptr), -1);
  EXPECT_EQ(packfile_ftell(nullptr), -1);

  // "firs" and "first " show that a name must match in full, neither as a prefix nor with a
  // trailing space.
  for (const char* refused : {"unknown", "firs", "first ", "broken", "beyond", "past-the-limit",
                              "too-long", "negative"})
    EXPECT_EQ(packfile_fopen(refused, "rb"), nullptr) << refused;
  EXPECT_EQ(packfile_fopen(nullptr, "rb"), nullptr);
}

TEST_F(Packfile, NoPackOrNoFolderOpensNothing) {
  EXPECT_EQ(packfile_fopen("first", "rb"), nullptr);
  use_folder("empty", nullptr);
  EXPECT_EQ(packfile_fopen("first", "rb"), nullptr);
  // A pack shorter than an entry's offset.
  const std::string cut = pack_.bytes.substr(0, static_cast<size_t>(pack_.rows[1].offset) + 4);
  use_folder("cut", &cut);
  packfile_stream* whole = packfile_fopen("first", "rb");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(packfile_fclose(whole), 0);
  EXPECT_EQ(packfile_fopen("105-1c-serif-r", "rb"), nullptr);
}

TEST_F(Packfile, SeeksAndReadsStayInsideTheFont) {
  use_folder("res", &pack_.bytes);
  packfile_stream* stream = packfile_fopen("first", "rb");
  ASSERT_NE(stream, nullptr);
  char bytes[64] = {};
  // The end: tell gives the length, reading gives nothing.
  EXPECT_EQ(packfile_fseek(stream, 0, 2), 0);
  EXPECT_EQ(packfile_ftell(stream), 20);
  EXPECT_EQ(packfile_fread(bytes, 1, 1, stream), 0u);
  // Ten elements of 4 bytes with 7 left read one; with 3 left none.
  EXPECT_EQ(packfile_fseek(stream, -7, 2), 0);
  EXPECT_EQ(packfile_fread(bytes, 4, 10, stream), 1u);
  EXPECT_EQ(std::string(bytes, 4), "defg");
  EXPECT_EQ(packfile_ftell(stream), 17);
  EXPECT_EQ(packfile_fread(bytes, 4, 10, stream), 0u);
  EXPECT_EQ(packfile_ftell(stream), 17);
  // Relative seeks, and refused ones that keep the position.
  EXPECT_EQ(packfile_fseek(stream, -7, 1), 0);
  EXPECT_EQ(packfile_ftell(stream), 10);
  struct refused { int32_t offset, whence; };
  // From position 10 the first three land at -1, and the next two have an unknown whence. The last
  // three exceed 2^31 - 1 once the font's start at 8 is added, for example 10 + 2147483637 + 8.
  for (const refused r : {refused{-11, 1}, refused{-21, 2}, refused{-1, 0}, refused{0, 3},
                          refused{0, -1}, refused{2147483647, 0}, refused{2147483647 - 10, 1},
                          refused{2147483647 - 8, 2}}) {
    EXPECT_EQ(packfile_fseek(stream, r.offset, r.whence), -1) << r.offset << " " << r.whence;
    EXPECT_EQ(packfile_ftell(stream), 10);
  }
  // A position past the font's end is accepted, and reads there deliver nothing.
  EXPECT_EQ(packfile_fseek(stream, 25, 0), 0);
  EXPECT_EQ(packfile_ftell(stream), 25);
  EXPECT_EQ(packfile_fread(bytes, 1, 1, stream), 0u);
  // The furthest position the pack allows: 2^31 - 1 minus the font's start.
  EXPECT_EQ(packfile_fseek(stream, 2147483647 - 8, 0), 0);
  EXPECT_EQ(packfile_ftell(stream), 2147483647 - 8);
  EXPECT_EQ(packfile_fread(bytes, 1, 1, stream), 0u);
  // Null arguments, zero sizes and byte counts beyond 32 bits read nothing.
  EXPECT_EQ(packfile_fseek(stream, 0, 0), 0);
  EXPECT_EQ(packfile_fread(nullptr, 1, 1, stream), 0u);
  EXPECT_EQ(packfile_fread(bytes, 0, 1, stream), 0u);
  EXPECT_EQ(packfile_fread(bytes, 1, 0, stream), 0u);
  EXPECT_EQ(packfile_fread(bytes, 1, 1, nullptr), 0u);
  // The product is 4295098369, which would wrap to 131073 in 32 bits; the size on the next line
  // would wrap to 0.
  EXPECT_EQ(packfile_fread(bytes, 0x10001, 0x10001, stream), 0u);
  EXPECT_EQ(packfile_fread(bytes, size_t{1} << 32, 1, stream), 0u);
  EXPECT_EQ(packfile_ftell(stream), 0);
  EXPECT_EQ(packfile_fseek(nullptr, 0, 0), -1);
  EXPECT_EQ(packfile_fclose(stream), 0);
}

TEST_F(Packfile, IntegrityCodes) {
  int32_t code = 0;
  EXPECT_EQ(packfile_check_font_file_integrity(nullptr), 0);
  EXPECT_EQ(check(), 2);  // no resource folder
  use_folder("empty", nullptr);
  EXPECT_EQ(check(), 3);
  std::string changed = pack_.bytes;
  // Flips one bit and keeps the size at 63, so only the digest can tell the difference.
  changed[5] ^= 1;
  use_folder("changed", &changed);
  srvrootpaths_clear();
  use_folder("changed", &changed);
  EXPECT_EQ(check(), 4);
  EXPECT_EQ(check(), 4) << "a pack that failed its digest never passes by its size";
  const std::string shorter = pack_.bytes.substr(1);
  use_folder("shorter", &shorter);
  EXPECT_EQ(check(), 4);
  use_folder("good", &pack_.bytes);
  EXPECT_EQ(check(), 1);
  // Unchanged folder: the size alone is checked again.
  write_file(root_.path() / "good" / "ksdl-fonts.dat", changed);
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(packfile_check_font_file_integrity(&code), 1);
  EXPECT_EQ(code, 1);
}

TEST_F(Packfile, AFolderWhosePathExtendsTheVerifiedOneIsDigested) {
  use_folder("b", &pack_.bytes);
  EXPECT_EQ(check(), 1);
  std::string changed = pack_.bytes;
  changed[20] ^= 0x40;
  srvrootpaths_clear();
  // "b" is a prefix of "bc" and both packs have the same size, so neither a prefix comparison nor
  // a size check would notice the new folder.
  use_folder("bc", &changed);
  EXPECT_EQ(check(), 4);
}

TEST_F(Packfile, AFontOpenedBeforeTheFirstCheckLeavesTheDigestToIt) {
  std::string changed = pack_.bytes;
  // The last byte belongs to "broken", so "first" still opens; the later check must nevertheless
  // digest the whole file.
  changed[pack_.bytes.size() - 1] ^= 1;
  use_folder("res", &changed);
  packfile_stream* stream = packfile_fopen("first", "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(packfile_fclose(stream), 0);
  EXPECT_EQ(check(), 4);
}

TEST_F(Packfile, ResourceFolderReportsAChangeOnlyWhenItsPathChanges) {
  EXPECT_EQ(packfile_get_resource_folder(nullptr), nullptr);
  use_folder("one", nullptr);
  int32_t changed = 0;
  callfile_path path = packfile_get_resource_folder(&changed);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(callfile_path_destroy(path), 1);
  // The marker 7 shows that the flag is left untouched, not set to 0, when the path is unchanged.
  changed = 7;
  path = packfile_get_resource_folder(&changed);
  EXPECT_EQ(changed, 7);
  EXPECT_EQ(callfile_path_destroy(path), 1);
  srvrootpaths_clear();
  use_folder("one-more", nullptr);
  path = packfile_get_resource_folder(&changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(callfile_path_destroy(path), 1);
}

TEST_F(Packfile, FailedAllocationsLeaveNothingBehind) {
  use_folder("res", &pack_.bytes);
  // Moves the failure point one allocation further each round. The stream may or may not open, but
  // the check must store a nonzero code either way.
  for (uint32_t after = 0; after < 12; ++after) {
    callmem_fail_allocations(after, 0);
    packfile_stream* stream = packfile_fopen("first", "rb");
    int32_t code = 0;
    packfile_check_font_file_integrity(&code);
    // Disarmed before the expectations and the close, so that the injected failure hits only the
    // two calls above.
    callmem_fail_allocations_disarm();
    if (stream != nullptr) {
      EXPECT_EQ(packfile_fclose(stream), 0);
    }
    EXPECT_NE(code, 0);
  }
}

}  // namespace
