// The normaliser against the Unicode 7.0.0 conformance file, and the committed tables against their
// generator. Both read the Unicode data in place from the shared data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shared_data.h"
#include "support/temporary_folder.h"
#include "unorm/lists_fixture.h"
#include "unorm/unorm-core.h"

namespace {

const std::string ucd_folder = std::string(KPRT_SHARED_DIR) + "/data/ucd-7.0.0";

class Conformance : public Lists {
 protected:
  // NFKD through the two steps: compatibility decomposition, then canonical ordering.
  sequence nfkd(const sequence& input) {
    // The inner run copies its output into a sequence before the outer run refills the same two
    // lists. A failed decomposition passes {-1} on to the ordering step, so it shows up as a wrong
    // result.
    return run(unorm_canonical_order, run(unorm_compatibility_decompose, input));
  }
};

// Reads hexadecimal code points separated by spaces: "0041 030A" becomes {0x41, 0x30A}, and a
// blank column becomes an empty sequence.
sequence parse_column(const std::string& column) {
  sequence out;
  std::istringstream words(column);
  std::string word;
  while (words >> word) out.push_back(static_cast<int32_t>(std::stoul(word, nullptr, 16)));
  return out;
}

std::string text(const sequence& s) {
  std::string out;
  // Room for the longest piece, a space and eight digits: the failure marker -1 prints as
  // FFFFFFFF.
  char buffer[16];
  for (int32_t v : s) {
    std::snprintf(buffer, sizeof(buffer), "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(v));
    out += buffer;
  }
  return out;
}

TEST_F(Conformance, EveryLineOfTheNormalizationTestFile) {
  KPRT_REQUIRE_SHARED_FILE(ucd_folder + "/NormalizationTest.txt");
  std::ifstream file(ucd_folder + "/NormalizationTest.txt");
  std::string line;
  std::string part;
  int lines = 0;
  int failures = 0;
  // Every line on both paths: with the quick check, and with every text through the full path.
  for (int32_t quick = 1; quick >= 0; --quick) {
    unorm_quick_check_enable(quick);
    // The first pass ends with the stream in a failed state, and without clearing it the seek
    // would fail and the second pass would read nothing.
    file.clear();
    file.seekg(0);
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '@') {
        part = line.substr(0, 6);
        continue;
      }
      std::vector<sequence> c;
      // Cutting the trailing comment keeps its text out of the fields; a line without "#" is kept
      // whole, as substr accepts npos.
      std::istringstream fields(line.substr(0, line.find('#')));
      std::string field;
      while (std::getline(fields, field, ';') && c.size() < 5) c.push_back(parse_column(field));
      // The code below reads all five columns, so a shorter line must stop the test here.
      ASSERT_EQ(c.size(), 5u) << line;
      ++lines;
      // Columns 1 to 3 share one NFC and one NFD, and columns 4 and 5 share another pair. The
      // compatibility forms are the same for all five, so they need no such arrays.
      const sequence expected_nfc[5] = {c[1], c[1], c[1], c[3], c[3]};
      const sequence expected_nfd[5] = {c[2], c[2], c[2], c[4], c[4]};
      for (int i = 0; i < 5; ++i) {
        const sequence got[4] = {run(unorm_normalize_nfc, c[i]), run(unorm_normalize_nfd, c[i]),
                                 run(unorm_normalize_nfkc, c[i]), nfkd(c[i])};
        const sequence want[4] = {expected_nfc[i], expected_nfd[i], c[3], c[4]};
        const char* names[4] = {"NFC", "NFD", "NFKC", "NFKD"};
        for (int k = 0; k < 4; ++k) {
          // Every mismatch is counted, but only the first 20 are printed; the increment runs only
          // when the values differ.
          if (got[k] != want[k] && ++failures <= 20) {
            ADD_FAILURE() << names[k] << " of column " << i + 1 << " [" << text(c[i]) << "] gives ["
                          << text(got[k]) << "], expected [" << text(want[k]) << "]: " << line
                          << (quick != 0 ? "" : " (full path)");
          }
        }
      }
    }
  }
  // The setting belongs to the unit and not to a list, so it would carry over into later tests.
  unorm_quick_check_enable(1);
  // Both passes add to the count, hence the factor 2. Without this check, a file that gave no
  // lines would pass with zero failures.
  EXPECT_GT(lines, 2 * 18000);
  EXPECT_EQ(failures, 0);
}

// The code points that the character-by-character part of the file lists.
std::vector<bool> listed_code_points() {
  std::ifstream file(ucd_folder + "/NormalizationTest.txt");
  std::vector<bool> listed(0x110000, false);
  std::string line;
  bool in_part1 = false;
  while (std::getline(file, line)) {
    // Any other "@Part" header ends the section, so only lines under "@Part1" are collected.
    if (line.rfind("@Part", 0) == 0) in_part1 = line.rfind("@Part1", 0) == 0;
    if (in_part1 && !line.empty() && line[0] != '#' && line[0] != '@') {
      // stoul stops at the first character that is not a hexadecimal digit, so a line starting
      // "1E0A;" marks 0x1E0A.
      listed[std::stoul(line, nullptr, 16)] = true;
    }
  }
  return listed;
}

TEST_F(Conformance, EveryCodePointNotListedStaysAsItIs) {
  KPRT_REQUIRE_SHARED_FILE(ucd_folder + "/NormalizationTest.txt");
  const std::vector<bool> listed = listed_code_points();
  int unchanged_failures = 0;
  // Surrogates and unassigned values are included; whatever the file does not list must come back
  // unchanged from all three forms.
  for (int32_t x = 0; x <= 0x10FFFF; ++x) {
    if (listed[static_cast<size_t>(x)]) continue;
    const sequence alone = {x};
    for (list_operation operation : {unorm_normalize_nfc, unorm_normalize_nfd, unorm_normalize_nfkc}) {
      if (run(operation, alone) != alone && ++unchanged_failures <= 20) {
        ADD_FAILURE() << "code point " << text(alone) << " changes";
      }
    }
  }
  EXPECT_EQ(unchanged_failures, 0);
}

std::string file_text(const std::string& path) {
  // Binary mode keeps the bytes as they are for the comparison; a file that cannot be opened
  // yields an empty string.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the command that a committed table file names in its first line into a temporary folder and
// compares the fresh file with the committed one.
void expect_committed_file_matches_generator(const std::string& relative) {
  KPRT_REQUIRE_SHARED_FILE(ucd_folder + "/UnicodeData.txt");
  const std::string source = KPRT_SOURCE_DIR;
  const std::string committed = source + "/" + relative;
  // The command is the one the committed file names in its first line.
  const std::string first_line = file_text(committed).substr(0, file_text(committed).find('\n'));
  const std::string prefix = "// Generated by: ";
  ASSERT_EQ(first_line.rfind(prefix, 0), 0u) << first_line;
  const std::string command = first_line.substr(prefix.size());
  const temporary_folder out("unorm-regenerated");
  // The command runs from the source root, so relative paths in it resolve there, while the output
  // goes to the temporary folder and the committed file stays untouched.
  const std::string run = "cd '" + source + "' && " + command + " --ucd '" + ucd_folder +
                          "' --out '" + out.path().string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const std::string fresh = file_text(out.file(relative));
  // A generator that succeeds without writing this file gives an empty text, which is reported
  // here.
  EXPECT_FALSE(fresh.empty());
  // Comparing inside EXPECT_TRUE keeps both whole files out of the failure message.
  EXPECT_TRUE(fresh == file_text(committed)) << relative << " differs from: " << command;
}

TEST(Generator, CommittedTablesMatchTheGenerator) {
  expect_committed_file_matches_generator("core/unorm/unorm-tables.cpp");
}

TEST(Generator, CommittedAddressTablesMatchTheGenerator) {
  expect_committed_file_matches_generator("core/manikap/manikap-tables.cpp");
}

}  // namespace
