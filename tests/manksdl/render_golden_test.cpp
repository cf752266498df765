// The fixture slide's pictures against SHA-256 digests that a person set after looking at them.
// The test writes the pictures as PNG and its own digests into build/<preset>/tests/output/manksdl;
// tools/set_golden_hashes.py copies the digests into tests/manksdl/golden/fixture.txt once the
// pictures were found right. The digests hold for the FreeType and HarfBuzz versions written with
// them: on other versions the test fails and asks for a new review.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hash/hash.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// Feeds the four planes one after another into a single digest, n bytes from each, as
// bmp_rgba_get_data reports. Width and height do not enter the digest, only the plane bytes do. A
// picture whose data cannot be read gives the word none in place of 64 hex digits.
std::string sha256_of_planes(bmp_handle picture) {
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(picture, &size, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return "none";
  hash_sha256_context context{};
  uint8_t digest[hash_sha256_digest_size] = {};
  hash_sha256_from_buffer_start(&context);
  for (uint8_t* plane : p) {
    const buffer_record buffer{n, plane};
    hash_sha256_from_buffer_step(&context, &buffer);
  }
  hash_sha256_from_buffer_stop(&context, digest);
  std::string hex;
  constexpr char digits[] = "0123456789abcdef";
  for (uint8_t b : digest) {
    // High half first: the byte 0x3f gives 3, then f.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

void write_png(const fs::path& file, bmp_handle picture) {
  const mstream_handle stream = mstream_object_create();
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream, picture, nullptr, 0), 1) << file;
  // The size is signed. A negative one becomes an empty string here, where the cast alone would
  // turn it into a huge length.
  std::string bytes(static_cast<size_t>(std::max(mstream_get_size(stream), 0)), '\0');
  // Set back to the first byte, so that the read below takes the whole PNG.
  mstream_set_position(stream, 0);
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t read = 0;
  EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &read), 1);
  std::ofstream(file, std::ios::binary) << bytes;
  mstream_object_destroy(stream);
}

TEST_F(Render, FixturePicturesMatchTheirReviewedDigests) {
  ASSERT_EQ(parse(document(fixture_slide_children)), 0);
  ASSERT_EQ(render(), 0);
  // The folder lies beside the test binary, found through Linux's /proc, so the working directory
  // does not matter.
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "output" / "manksdl";
  fs::create_directories(folder);
  std::ostringstream actual;
  actual << "freetype " << FREETYPE_MAJOR << "." << FREETYPE_MINOR << "." << FREETYPE_PATCH << "\n"
         << "harfbuzz " << hb_version_string() << "\n";
  std::vector<std::pair<std::string, bmp_handle>> pictures = {{"lead", raw(lead()).picture},
                                                              {"vignette", raw(vignette()).picture}};
  // Pieces are filed under their kind: the fixture's 102 and 101 become piece-102 and piece-101.
  // Two pieces of one kind would share a file name.
  for (int32_t i = 0; i < xrepresentation_get_piece_count(lead(), 0); ++i) {
    xrepresentation_piece_data piece{};
    ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, i, &piece), 1);
    pictures.emplace_back("piece-" + std::to_string(piece.kind), piece.picture);
  }
  for (const auto& [name, picture] : pictures) {
    write_png(folder / (name + ".png"), picture);
    actual << name << " " << sha256_of_planes(picture) << "\n";
  }
  // Written before the golden file is opened, so a missing or differing one still leaves this
  // run's digests on disk.
  std::ofstream(folder / "fixture.txt") << actual.str();

  const fs::path golden = fs::path(KPRT_SOURCE_DIR) / "tests" / "manksdl" / "golden" / "fixture.txt";
  std::ifstream in(golden);
  ASSERT_TRUE(in.good()) << "no reviewed digests: look at the pictures in " << folder
                         << ", then run tools/set_golden_hashes.py";
  std::stringstream expected;
  expected << in.rdbuf();
  std::string expected_versions, actual_versions;
  std::istringstream e(expected.str()), a(actual.str());
  // The first two lines hold the versions, in the order written above. Comparing them apart lets a
  // library change stop the test with its own message before any digest is compared. A golden file
  // that is too short gives empty strings, which differ.
  for (int32_t line = 0; line < 2; ++line) {
    std::string x, y;
    std::getline(e, x);
    std::getline(a, y);
    expected_versions += x + "\n";
    actual_versions += y + "\n";
  }
  ASSERT_EQ(actual_versions, expected_versions)
      << "the digests were set with other FreeType or HarfBuzz versions: look at the pictures in "
      << folder << " again, then run tools/set_golden_hashes.py";
  EXPECT_EQ(actual.str(), expected.str()) << "pictures in " << folder;
}

}  // namespace
