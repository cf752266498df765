// The sfnt table cache shared by every font and thread.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "libftext_fixture.h"

namespace {

using namespace libftext_test;

// The table as FreeType reads it from the font file.
std::vector<uint8_t> direct_table(const char* file, uint32_t t) {
  // A file that cannot be opened and a table that the font lacks both come back as an empty
  // vector.
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;
  if (FT_New_Face(library, file, 0, &face) == 0) {
    FT_ULong length = 0;
    // With a null buffer and a length of 0 FreeType only reports the table's full length; the
    // second call reads that many bytes into the resized buffer.
    if (FT_Load_Sfnt_Table(face, t, 0, nullptr, &length) == 0) {
      bytes.resize(length);
      FT_Load_Sfnt_Table(face, t, 0, bytes.data(), &length);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return bytes;
}

// The two records differ in size, resolution and rotation but name the same physical font, so
// equal pointers show that none of the three separates cache entries.
TEST_F(FontFaces, ATableIsLoadedOnceAndSharedByEveryFontOfItsPhysicalFont) {
  const uint32_t a = open(dejavu_sans, properties(12.0f, 192));
  const uint32_t b = open(dejavu_sans, properties(30.0f, 96), 2);
  const std::vector<uint8_t> expected = direct_table(dejavu_sans_file, tag("GSUB"));
  ASSERT_FALSE(expected.empty());
  const uint8_t* first = nullptr;
  int32_t size = 0;
  // Starts at -1, so the 0 expected below must have been written by the call.
  int32_t owned = -1;
  ASSERT_EQ(libftext_get_font_table(a, &first, &size, tag("GSUB"), &owned), 1);
  EXPECT_EQ(owned, 0);
  ASSERT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::memcmp(first, expected.data(), expected.size()), 0);
  // Counted after the first fetch, which may allocate the entry; from here a fetch through the
  // other record must leave the count as it is.
  const uint64_t blocks = heap_blocks_in_use();
  const uint8_t* second = nullptr;
  ASSERT_EQ(libftext_get_font_table(b, &second, &size, tag("GSUB"), nullptr), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(heap_blocks_in_use(), blocks) << "a cached table allocates nothing";

  // Another physical font has its own entry.
  const uint32_t c = open(1220002, properties());
  const uint8_t* other = nullptr;
  ASSERT_EQ(libftext_get_font_table(c, &other, &size, tag("GSUB"), nullptr), 1);
  EXPECT_NE(other, first);
}

// Every table of the font, small ones read through the face's page cache and large ones straight
// from the pack, equals FreeType's reading of the font file.
TEST_F(FontFaces, EveryTableEqualsTheFontFilesOwn) {
  const uint32_t f = open(dejavu_sans, properties());
  const std::string file = read_file(dejavu_sans_file);
  // Reads a big-endian 16-bit field, the byte order of sfnt files; two of them make a 32-bit
  // field.
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(file[at])) << 8 | uint8_t(file[at + 1]); };
  const uint32_t count = u16(4);
  ASSERT_GT(count, 10u);
  for (uint32_t i = 0; i < count; ++i) {
    // The sfnt header takes 12 bytes and each directory record 16: tag at 0, checksum at 4, offset
    // at 8, length at 12. Record 2 thus starts at byte 44 and its offset field at 52.
    const size_t record = 12 + size_t{i} * 16;
    const uint32_t t = u16(record) << 16 | u16(record + 2);
    const uint32_t offset = u16(record + 8) << 16 | u16(record + 10);
    const uint32_t length = u16(record + 12) << 16 | u16(record + 14);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(libftext_get_font_table(f, &data, &size, t, nullptr), 1) << i;
    ASSERT_EQ(size, static_cast<int32_t>(length)) << i;
    EXPECT_EQ(std::memcmp(data, file.data() + offset, length), 0) << i;
  }
}

TEST_F(FontFaces, AMissingTableAnswersNullTwiceWithOneEntry) {
  const uint32_t f = open(dejavu_sans, properties());
  // A non-null pointer and a size of -1 go in, so null and 0 afterwards prove that a miss still
  // writes both outputs. The call itself returns 1: an absent table is an answer, not a failure.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  int32_t size = -1;
  const uint64_t before = heap_blocks_in_use();
  ASSERT_EQ(libftext_get_font_table(f, &data, &size, tag("zzzz"), nullptr), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  const uint64_t after_first = heap_blocks_in_use();
  EXPECT_GT(after_first, before) << "the miss is recorded";
  data = reinterpret_cast<const uint8_t*>(1);
  size = -1;
  ASSERT_EQ(libftext_get_font_table(f, &data, &size, tag("zzzz"), nullptr), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(heap_blocks_in_use(), after_first) << "one entry";

  // These are failures, unlike a miss: tag 0, either output pointer null, a record that was
  // created but never initialized, and record 0.
  EXPECT_EQ(libftext_get_font_table(f, &data, &size, 0, nullptr), 0);
  EXPECT_EQ(libftext_get_font_table(f, nullptr, &size, tag("head"), nullptr), 0);
  EXPECT_EQ(libftext_get_font_table(f, &data, nullptr, tag("head"), nullptr), 0);
  EXPECT_EQ(libftext_get_font_table(font(), &data, &size, tag("head"), nullptr), 0);
  EXPECT_EQ(libftext_get_font_table(0, &data, &size, tag("head"), nullptr), 0);
}

TEST_F(FontFaces, AFullCacheStillAnswersWithACopyOfTheCallersOwn) {
  const uint32_t f = open(dejavu_sans, properties());
  const uint8_t* head = nullptr;
  int32_t size = 0;
  ASSERT_EQ(libftext_get_font_table(f, &head, &size, tag("head"), nullptr), 1);
  // Fill every entry with tables the font lacks.
  const uint8_t* data = nullptr;
  // Each tag differs, and each miss takes an entry of its own: the head table and these max - 1
  // misses add up to libftext_table_max_objects.
  for (uint32_t i = 1; i < libftext_table_max_objects; ++i) {
    ASSERT_EQ(libftext_get_font_table(f, &data, &size, 0x7A000000u + i, nullptr), 1) << i;
  }
  // Cached tables still answer from the cache.
  const uint8_t* again = nullptr;
  ASSERT_EQ(libftext_get_font_table(f, &again, &size, tag("head"), nullptr), 1);
  // The same address as before the fill, so filling the cache neither evicted nor moved the entry.
  EXPECT_EQ(again, head);
  // A new table comes as the caller's own copy, or not at all for a caller that cannot own one.
  const std::vector<uint8_t> expected = direct_table(dejavu_sans_file, tag("hhea"));
  int32_t owned = 0;
  const uint8_t* copy = nullptr;
  ASSERT_EQ(libftext_get_font_table(f, &copy, &size, tag("hhea"), &owned), 1);
  EXPECT_EQ(owned, 1);
  ASSERT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::memcmp(copy, expected.data(), expected.size()), 0);
  // A table reported as owned must be released by the caller; tables with owned at 0 stay with the
  // cache and are not freed here.
  libftext_free_font_table(copy);
  // The same request without an owned pointer is refused, as the caller could not learn that it
  // has to free the copy.
  EXPECT_EQ(libftext_get_font_table(f, &copy, &size, tag("hhea"), nullptr), 0);
  // A missing table of a full cache: null, nothing owned.
  ASSERT_EQ(libftext_get_font_table(f, &copy, &size, tag("zzzz"), &owned), 1);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(owned, 0);
}

// Eight threads, each with its own context and fonts, ask for the same tables at once: every thread
// sees the same bytes at the same address.
TEST_F(FontFaces, EightThreadsFetchTablesAtOnce) {
  const uint32_t tags[] = {tag("head"), tag("hhea"), tag("GSUB"), tag("GPOS"), tag("cmap"),
                           tag("OS/2"), tag("kern"), tag("GDEF"), tag("zzzz"), tag("maxp")};
  const libftext_physical_font_id ids[] = {dejavu_sans, 1220002, 1120014};
  constexpr int thread_count = 8;
  // Sized before any thread starts; each thread then appends to its own element only, so the
  // vectors need no lock.
  std::vector<std::vector<const uint8_t*>> seen(thread_count);
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t context = libftext_context_object_create();
      std::vector<uint32_t> fonts;
      // A failure is counted and the thread goes on: returning here would skip the ready count
      // below and leave the other threads waiting forever.
      if (libftext_context_init(context) != 1) ++failures;
      const libftext_font_properties p = properties();
      for (libftext_physical_font_id id : ids) {
        const uint32_t f = libftext_object_create();
        if (libftext_init(f, context, id, &p, 0) != 1) ++failures;
        fonts.push_back(f);
      }
      // Contexts and fonts are finished before this count, so the wait below lets all eight
      // threads start fetching together.
      ++ready;
      while (ready.load() < thread_count) std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        for (size_t k = 0; k < std::size(ids); ++k) {
          for (size_t i = 0; i < std::size(tags); ++i) {
            const uint8_t* data = nullptr;
            int32_t size = 0;
            if (libftext_get_font_table(fonts[k], &data, &size, tags[i], nullptr) != 1) ++failures;
            std::vector<const uint8_t*>& mine = seen[static_cast<size_t>(t)];
            // The first round records 3 fonts times 10 tags, 30 addresses, in loop order; later
            // rounds find font k and tag i at k * 10 + i, so font 2 and tag 3 are at 23.
            if (round == 0) {
              mine.push_back(data);
            } else if (data != mine[k * std::size(tags) + i]) {
              ++failures;
            }
          }
        }
      }
      for (uint32_t f : fonts) libftext_object_destroy(f);
      libftext_context_object_destroy(context);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Read only after the joins. Equal vectors mean equal addresses across threads, including null
  // for a table that is absent.
  for (int t = 1; t < thread_count; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]);
}

}  // namespace
