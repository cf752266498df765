#include "xmlmarkup/xmlmarkup-runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xmlpa_fixture.h"
#include "xmlsource/xmlsource.h"

namespace {

namespace runs = xmlmarkup_runs;

constexpr uint16_t scanned_kinds[] = {runs::text, runs::text_collapsed, runs::comment,
                                      runs::comment_collapsed};

// Every code point a run takes is appended as it stands: valid, suitable for markup, and none of
// what ends or changes the place (markup outside comments, quotes, hyphens in comments, white space
// as the place treats it).
TEST(MarkupRuns, TakeOnlyPlainCharacters) {
  const uint16_t all_kinds[] = {runs::name,
                                runs::text,
                                runs::text_collapsed,
                                runs::comment,
                                runs::comment_collapsed,
                                runs::value_apostrophe,
                                runs::value_quote,
                                runs::value_apostrophe_collapsed,
                                runs::value_quote_collapsed};
  for (uint32_t c = 0; c < 0x110000; ++c) {
    for (const uint16_t kind : all_kinds) {
      if (!runs::in_run(c, kind)) continue;
      ASSERT_EQ(ustring_is_unicode_char(c), 1) << c;
      ASSERT_EQ(xmlsource_is_xml_nonsuitable_char(c), 0) << c;
      const bool line_end = c == 0x0A || c == 0x0D;
      const bool space = line_end || c == 0x09 || c == 0x20;
      if (kind == runs::name) {
        ASSERT_EQ(xmlsource_is_xml_name_char(c), 1) << c;
      }
      if (kind == runs::text || kind == runs::comment) continue;
      ASSERT_FALSE(line_end) << kind << " " << c;
      if (kind != runs::value_apostrophe && kind != runs::value_quote) {
        ASSERT_FALSE(space) << c;
      }
    }
    for (const uint16_t kind : all_kinds) {
      if (kind != runs::comment && kind != runs::comment_collapsed && runs::in_run(c, kind)) {
        ASSERT_NE(c, uint32_t{'&'}) << kind;
        ASSERT_NE(c, uint32_t{'<'}) << kind;
      }
    }
    if (runs::in_run(c, runs::comment) || runs::in_run(c, runs::comment_collapsed)) {
      ASSERT_NE(c, uint32_t{'-'});
    }
    if (runs::in_run(c, runs::value_quote)) {
      ASSERT_NE(c, uint32_t{'"'});
    }
    if (runs::in_run(c, runs::value_apostrophe)) {
      ASSERT_NE(c, uint32_t{'\''});
    }
  }
}

// Line ends, markup, quotes, the edges of the name characters and code points beyond ASCII.
constexpr uint32_t alphabet[] = {
    'a',    ' ',    0x09,   0x0A,   0x0D,   '<',    '&',    '-',     0x1F,    0x7F,       0x80,
    0x9F,   0xA0,   0xE9,   0x33F,  0x340,  0x341,  0x17A3, 0x17D3,  0x2014,  0x2028,     0x202E,
    0x202F, 0x206A, 0x206F, 0x2070, 0x7FFE, 0x7FFF, 0x8000, 0xD7FF,  0xE000,  0xFEFF,     0xFFFD,
    0x10000, 0x10FFFD, 0x80000000u, 0xFFFFFFFFu, '"', '\'', '=', '.', '/', '0', '9', ':', ';', '@',
    'A',    'Z',    '[',    '_',    '`',    'z',    '{',    0x2C};

// Mostly plain letters, so that long runs meet the rare others at every alignment.
std::vector<uint32_t> random_document(std::mt19937& random) {
  std::vector<uint32_t> doc(1 + random() % 40, 'a');
  for (uint32_t& c : doc) {
    if (random() % 4 == 0) c = alphabet[random() % std::size(alphabet)];
  }
  return doc;
}

// The vector scan gives the extents of the portable one: line ends, markup and code points beyond
// ASCII at every place in and around the blocks of eight, from every start.
TEST(MarkupRuns, VectorScanMatchesPortable) {
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<uint32_t> doc = random_document(random);
    const auto count = static_cast<uint32_t>(doc.size());
    for (const uint16_t kind : scanned_kinds) {
      for (uint32_t start = 0; start <= count; ++start) {
        const runs::extent portable = runs::scan(doc.data(), start, count, kind, false);
        const runs::extent vector = runs::scan(doc.data(), start, count, kind, true);
        ASSERT_EQ(vector.end, portable.end) << round << " " << kind << " " << start;
        ASSERT_EQ(vector.line_feeds, portable.line_feeds) << round << " " << start;
        ASSERT_EQ(vector.carriage_returns, portable.carriage_returns) << round << " " << start;
        for (uint32_t i = start; i < portable.end; ++i) ASSERT_TRUE(runs::in_run(doc[i], kind));
        if (portable.end < count) {
          ASSERT_FALSE(runs::in_run(doc[portable.end], kind));
        }
      }
    }
  }
}

// The vector scans of names and attribute values end where the portable ones do, from every start.
TEST(MarkupRuns, VectorPlainRunsMatchPortable) {
  const uint16_t plain_kinds[] = {runs::name, runs::value_apostrophe, runs::value_quote,
                                  runs::value_apostrophe_collapsed, runs::value_quote_collapsed};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<uint32_t> doc = random_document(random);
    const auto count = static_cast<uint32_t>(doc.size());
    for (uint32_t start = 0; start <= count; ++start) {
      for (const uint16_t kind : plain_kinds) {
        const uint32_t portable = runs::plain_end(doc.data(), start, count, kind, false);
        ASSERT_EQ(runs::plain_end(doc.data(), start, count, kind, true), portable)
            << round << " " << kind << " " << start;
        for (uint32_t i = start; i < portable; ++i) ASSERT_TRUE(runs::in_run(doc[i], kind));
        if (portable < count) {
          ASSERT_FALSE(runs::in_run(doc[portable], kind));
        }
      }
    }
  }
}

// The vector copy of a run with carriage returns gives what the portable one gives: CR LF pairs
// (also split over the blocks of four and at the ends of the range), lone CRs and LF CR, over every
// range of the document.
TEST(MarkupRuns, VectorLineEndCopyMatchesPortable) {
  const uint32_t pieces[] = {'a', 'a', 0x0D, 0x0A, 0xE9};
  std::mt19937 random(9);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint32_t> doc = random_document(random);
    if (round % 2 == 0) {
      for (uint32_t& c : doc) c = pieces[random() % std::size(pieces)];
    }
    const auto count = static_cast<uint32_t>(doc.size());
    for (uint32_t start = 0; start <= count; ++start) {
      for (uint32_t end = start; end <= count; ++end) {
        std::vector<uint32_t> portable(end - start + 1, 7);
        std::vector<uint32_t> vector(end - start + 1, 7);
        uint32_t portable_lone = 0;
        uint32_t vector_lone = 0;
        const uint32_t written = runs::copy_with_line_feeds(doc.data(), start, end,
                                                            portable.data(), &portable_lone, false);
        ASSERT_EQ(runs::copy_with_line_feeds(doc.data(), start, end, vector.data(), &vector_lone,
                                             true),
                  written)
            << round << " " << start << " " << end;
        ASSERT_EQ(vector_lone, portable_lone) << round << " " << start << " " << end;
        portable.resize(written);
        vector.resize(written);
        ASSERT_EQ(vector, portable) << round << " " << start << " " << end;
        uint32_t pairs = 0;
        uint32_t lone = 0;
        for (uint32_t i = start; i < end; ++i) {
          if (doc[i] != 0x0D) continue;
          if (i + 1 < end && doc[i + 1] == 0x0A) {
            ++pairs;
          } else if (i + 1 < end) {
            ++lone;
          }
        }
        ASSERT_EQ(written, end - start - pairs);
        ASSERT_EQ(portable_lone, lone);
        for (const uint32_t c : portable) ASSERT_NE(c, 0x0Du);
      }
    }
  }
}

// Line ends inside text and comments (CR LF, lone CR, LF, also CR LF split over the blocks the
// scan reads) come out as line feeds, with the lines and columns that the source gives each code
// point.
TEST_F(Parser, LineEndsInsideRunsKeepTheSourcePositions) {
  const std::u32string pieces[] = {U"abc", U"\r\n", U"\r", U"\n",          U"\u00E9",  U"\u2014", U" ",
                                   U"\t",  U"&amp;", U"-",  U"\U0001F600", U"wwwwwww"};
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    std::u32string content;
    const int count = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < count; ++k) content += pieces[random() % std::size(pieces)];
    const bool in_comment = round % 2 == 1;
    if (in_comment && (content.find(U"&") != std::u32string::npos ||
                       content.find(U"-") != std::u32string::npos)) {
      continue;
    }
    const std::u32string document =
        in_comment ? U"<a>x<!--" + content + U"-->y</a>" : U"<a>x" + content + U"y</a>";
    const parse_result r = parse(document, 8, 0);
    ASSERT_EQ(r.ok, 1) << show(document) << " " << r.code;

    // The source's positions of each code point, and the content as the source hands it out.
    std::vector<std::pair<int32_t, int32_t>> at;
    std::u32string handed;
    const xmlsource source = xmlsource_object_create();
    ASSERT_EQ(xmlsource_init(source, make(document), 2), 1);
    for (;;) {
      uint32_t at_end = 0;
      uint32_t c = 0;
      int32_t line = 0;
      int32_t column = 0;
      ASSERT_EQ(xmlsource_pop_char(source, &at_end, &c, &line, &column), 1);
      if (at_end != 0) break;
      at.emplace_back(line, column);
      handed += static_cast<char32_t>(c);
    }
    xmlsource_object_destroy(source);

    const xmlnode root = xmltree_explore_root(tree_);
    const xmlnode item = xmlnode_explore_get_child(root, in_comment ? 1 : 0);
    xml_name_record value{make(), 0, 0, 0, 0};
    std::u32string expected;
    size_t first = 0;  // the first code point of the field in the handed-out text
    size_t last = 0;
    if (in_comment) {
      ASSERT_EQ(xmlnode_explore_get_comment(item, &value), 1);
      first = handed.find(U"<!--") + 4;
      last = handed.find(U"-->") - 1;
      expected = handed.substr(first, last - first + 1);
    } else {
      ASSERT_EQ(xmlnode_explore_get_text(item, &value), 1);
      first = 3;
      last = handed.rfind(U"</a>") - 1;
      for (size_t i = first; i <= last; ++i) {
        if (handed.compare(i, 5, U"&amp;") == 0) {
          expected += U'&';
          i += 4;
        } else {
          expected += handed[i];
        }
      }
    }
    EXPECT_EQ(text_of(value.text), expected) << show(document);
    EXPECT_EQ(value.start_line, at[first].first) << show(document);
    EXPECT_EQ(value.start_column, at[first].second) << show(document);
    EXPECT_EQ(value.end_line, at[last].first) << show(document);
    EXPECT_EQ(value.end_column, at[last].second) << show(document);
    int32_t start[2] = {};
    int32_t end[2] = {};
    ASSERT_EQ(xmlnode_explore_get_pos(root, start, end), 1);
    EXPECT_EQ(end[0], at.back().first) << show(document);
    EXPECT_EQ(end[1], at.back().second) << show(document);
  }
}

}  // namespace
