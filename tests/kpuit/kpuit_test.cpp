/*
 * Checks that a kpuit object turns label numbers and error records into the texts of an XML label
 * file. The first tests read that file from the source tree and compare it with the embedded bytes
 * and its fixed layout. The others go through a fixture that creates an object, initialises it
 * from the built-in file or from a substitute set beforehand, and compares the texts it writes
 * into a string handle. A substitute has to be set before the object is initialised, because that
 * is when the labels are parsed. The last tests repeat lookups with failing allocations and from
 * eight threads at once.
 */
#include "kpuit/kpuit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kpuit/kpuit-labels.h"
#include "support/allocation_failure.h"

namespace {

// Copies the string out as UTF-32 and narrows it to ASCII for comparison. A code point from 0x80
// up becomes one '?', so the result also shows how many code points were stored, whatever their
// length in UTF-8.
std::string text_of(ustring s) {
  const int32_t length = ustring_length(s);
  // Leaving here for zero or a negative length also keeps a negative value from turning into a
  // huge size in the cast below.
  if (length <= 0) return {};
  std::u32string text(static_cast<size_t>(length), U'\0');
  buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
  uint32_t count = 0;
  ustring_save_to_buffer(s, &buffer, &count);
  std::string out;
  for (char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string label_file_text() {
  // Binary mode hands over the bytes as they stand, which the size comparison and the search for
  // '\r' depend on. A file that cannot be opened gives an empty string.
  std::ifstream in(KPRT_SOURCE_DIR "/core/kpuit/kpuit-labels.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct file_label {
  uint32_t ref;
  std::string written;  // the text as the file writes it, entity references included
  // Counted from 0, so the last label's group plus 1 is the number of groups.
  size_t group;
};

// The labels of the file in file order, with the group each stands in (groups are separated by
// empty lines). Lines that are not labels are reported as failures.
std::vector<file_label> labels_of(const std::string& file) {
  std::vector<file_label> labels;
  std::istringstream lines(file);
  std::string line;
  size_t group = 0;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Skips the declaration and the root's start tag, which are the first two lines, and the
    // root's end tag.
    if (number <= 2 || line == "</kpuit>") continue;
    if (line.empty()) {
      // The empty line before the root's end tag also raises the number, but no label follows it,
      // so the last label still carries the last group.
      ++group;
      continue;
    }
    const std::string head = "  <label ref='";
    // A line shorter than head makes find start past the end, which gives npos and so counts as
    // "not a label" below.
    const size_t quote = line.find("'>", head.size());
    const std::string tail = "</label>";
    // The size test has to come before the comparison with the tail: on a shorter line the
    // subtraction would wrap around.
    if (line.rfind(head, 0) != 0 || quote == std::string::npos || line.size() < tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
      ADD_FAILURE() << "line " << number << " is not a label: " << line;
      continue;
    }
    const std::string ref = line.substr(head.size(), quote - head.size());
    // For "  <label ref='100'>OK</label>" head is 14 long and quote is 17. The text starts at 17 +
    // 2 = 19 and its length is 29 - 8 - 17 - 2 = 2, which gives "OK".
    labels.push_back(file_label{static_cast<uint32_t>(std::stoul(ref)),
                                line.substr(quote + 2, line.size() - tail.size() - quote - 2),
                                group});
  }
  return labels;
}

// What a lookup gives for a text as the file writes it: runs of written white space as one space,
// then the references replaced.
std::string as_read(const std::string& written) {
  // Collapsing comes before the references are replaced, so it sees only the spaces that the file
  // itself writes. Two spaces in a row become one, while a space at either end stays.
  std::string collapsed;
  for (char c : written) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += c;
  }
  std::string out;
  for (size_t i = 0; i < collapsed.size();) {
    // Near the end compare looks only at the characters that are left, so a cut-off reference does
    // not match and is copied. Only &lt; and &brk; are replaced; any other reference would come
    // out as written.
    if (collapsed.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 4;
    } else if (collapsed.compare(i, 5, "&brk;") == 0) {
      out += '\n';
      i += 5;
    } else {
      out += collapsed[i++];
    }
  }
  return out;
}

// Owns the handles its helpers make, so a test can pass text() straight into a call and leave the
// destruction to TearDown. A handle that a test creates directly is not in these lists, and the
// test has to destroy it itself.
class UiTexts : public UnitsUpTo<unit_index_kpuit> {
 protected:
  // Null ends the substitution, so the next test starts from the built-in file again. The base
  // class's TearDown comes last, after the handles of this test are gone.
  void TearDown() override {
    kpuit_label_file_substitute(nullptr, 0);
    for (ustring s : strings_) ustring_object_destroy(s);
    for (kpuit u : objects_) kpuit_object_destroy(u);
    for (ksdlerr r : records_) ksdlerr_object_destroy(r);
    for (xmlerr e : xml_records_) xmlerr_object_destroy(e);
    UnitsUpTo<unit_index_kpuit>::TearDown();
  }
  ustring text(const std::string& ascii = "") {
    const ustring s = ustring_object_create();
    if (!ascii.empty()) {
      EXPECT_EQ(ustring_from_string(s, ascii.c_str(), 0), 1);
    }
    strings_.push_back(s);
    return s;
  }
  // A new object initialised with language 1 from the label file in force.
  kpuit initialised(int32_t expected_parse = 1) {
    const kpuit uit = kpuit_object_create();
    EXPECT_NE(uit, 0u);
    EXPECT_EQ(kpuit_init(uit, 1), expected_parse);
    objects_.push_back(uit);
    return uit;
  }
  std::string label(kpuit uit, uint32_t ref) {
    // The text set beforehand shows up as "unchanged" if a lookup reports success without writing
    // anything.
    const ustring out = text("unchanged");
    return kpuit_get_label_text_value(uit, ref, out) == 1 ? text_of(out) : "<none>";
  }
  // Leaves the record unraised so that the caller can still add attributes and an element name.
  // Until ksdlerr_raise_error is called on it, the message builder refuses it. The start position
  // is given as line, then column, with no end position.
  ksdlerr ksdl_error(int32_t code, int32_t line, int32_t column) {
    const ksdlerr record = ksdlerr_object_create();
    records_.push_back(record);
    const int32_t start[2] = {line, column};
    EXPECT_EQ(ksdlerr_set_error_code(record, code), 1);
    EXPECT_EQ(ksdlerr_set_error_pos(record, start, nullptr), 1);
    return record;
  }
  std::string ksdl_message(kpuit uit, ksdlerr record) {
    const ustring out = text();
    return kpuit_get_ksdlerr_message_value(uit, record, out) == 1 ? text_of(out) : "<none>";
  }
  std::string xml_message(kpuit uit, uint32_t code, int32_t line, int32_t column) {
    const xmlerr err = xmlerr_object_create();
    xml_records_.push_back(err);
    EXPECT_EQ(xmlerr_raise_error(err, code, line, column), 1);
    const ustring out = text();
    return kpuit_get_xmlerr_message_value(uit, err, out) == 1 ? text_of(out) : "<none>";
  }
  void substitute(const std::string& file) {
    // The member keeps the bytes in place after the caller's string has gone. Assigning to it may
    // move or overwrite the earlier bytes, so the new address is handed over directly afterwards.
    substitute_ = file;
    kpuit_label_file_substitute(reinterpret_cast<const uint8_t*>(substitute_.data()),
                                static_cast<uint32_t>(substitute_.size()));
  }

 private:
  std::vector<ustring> strings_;
  std::vector<kpuit> objects_;
  std::vector<ksdlerr> records_;
  std::vector<xmlerr> xml_records_;
  std::string substitute_;
};

// ---- The label file -----------------------------------------------------------------------------

TEST(LabelFile, IsEmbeddedByteForByteInItsLayout) {
  const std::string file = label_file_text();
  ASSERT_FALSE(file.empty());
  // Stops here if the sizes differ, before the contents are compared.
  ASSERT_EQ(file.size(), kpuit_label_file_size);
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(kpuit_label_file_bytes),
                              kpuit_label_file_size));
  EXPECT_EQ(
      file.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<kpuit language='en'>\n  <label", 0), 0u);
  // A carriage return would stay at the end of each line that getline delivers and make labels_of
  // report the line as no label.
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(file.find("<!--"), std::string::npos);
  // At most one empty line in a row is what lets labels_of count empty lines as group borders.
  EXPECT_EQ(file.find("\n\n\n"), std::string::npos);
  // The 19 characters are 8 for the label's end tag, 2 line feeds, 8 for the root's end tag and 1
  // last line feed.
  EXPECT_EQ(file.substr(file.size() - 19), "</label>\n\n</kpuit>\n");
}

TEST(LabelFile, Holds383UniqueLabelsIn19GroupsInOrder) {
  const std::vector<file_label> labels = labels_of(label_file_text());
  ASSERT_EQ(labels.size(), 383u);
  EXPECT_EQ(labels.back().group + 1, 19u);
  std::set<uint32_t> refs;
  // insert gives false in second for a number already seen. A repeated number would leave its
  // later label out of reach, as a lookup returns the first match.
  for (const file_label& l : labels) EXPECT_TRUE(refs.insert(l.ref).second) << l.ref << " twice";
  // Ascending within each group, but for the three labels that stand after an earlier one.
  const std::set<std::pair<uint32_t, uint32_t>> out_of_order = {{308, 319}, {319, 310}, {318, 329},
                                                                {329, 320}, {328, 339}, {339, 330}};
  // Compares each label with the one before it. Across a group border the number only has to grow,
  // so gaps are allowed there; inside a group it has to grow by exactly 1 unless the pair is
  // listed above. Each misplaced label needs two pairs, one into it and one out of it, such as 308
  // to 319 and 319 to 310.
  for (size_t i = 1; i < labels.size(); ++i) {
    const std::pair<uint32_t, uint32_t> pair{labels[i - 1].ref, labels[i].ref};
    if (labels[i].group != labels[i - 1].group) {
      EXPECT_LT(pair.first, pair.second) << "groups out of order at " << pair.second;
    } else if (out_of_order.count(pair) == 0) {
      EXPECT_EQ(pair.first + 1, pair.second) << "after " << pair.first;
    }
  }
  // Also requires that each listed exception really occurs, so a reordering of the file cannot
  // leave a stale entry in the list.
  for (const auto& [before, after] : out_of_order) {
    bool found = false;
    for (size_t i = 1; i < labels.size(); ++i) {
      found = found || (labels[i - 1].ref == before && labels[i].ref == after);
    }
    EXPECT_TRUE(found) << after << " after " << before;
  }
}

TEST_F(UiTexts, EveryLabelOfTheFileReadsAsWritten) {
  const kpuit uit = initialised();
  for (const file_label& l : labels_of(label_file_text())) {
    EXPECT_EQ(label(uit, l.ref), as_read(l.written)) << "label " << l.ref;
  }
}

TEST_F(UiTexts, RightsNoticeLabelHasItsLineFeeds) {
  const kpuit uit = initialised();
  // The four line feeds come from &brk; references. The {%VERSION%} placeholder stays as it is,
  // because a plain lookup fills nothing in.
  EXPECT_EQ(label(uit, 201),
            "Kestrin Player (Alpha)\nVersion: {%VERSION%}\n\nCopyright (C) The Kestrin Player "
            "authors\nAll rights reserved.");
  // The "<" of the element name is written as &lt; in the file and has to come back as the
  // character.
  EXPECT_EQ(label(uit, 1111),
            "Line {%line%}, character {%col%}: The name of the root element is not "
            "<kestrin-ksdl>.");
}

TEST_F(UiTexts, MissingLabelsAndDeadStringsFail) {
  const kpuit uit = initialised();
  const ustring out = text("kept");
  EXPECT_EQ(kpuit_get_label_text_value(uit, 9999, out), 0);
  EXPECT_EQ(kpuit_get_label_text_value(uit, 0, out), 0);
  // A failed lookup leaves the caller's string as it was.
  EXPECT_EQ(text_of(out), "kept");
  // Creating and then destroying a string gives a handle that was once valid, which is a different
  // case from 0.
  const ustring dead = ustring_object_create();
  ustring_object_destroy(dead);
  EXPECT_EQ(kpuit_get_label_text_value(uit, 100, dead), 0);
  EXPECT_EQ(kpuit_get_label_text_value(0, 100, out), 0);
  // A live handle of the wrong type is refused as well: a string stands here in the object's
  // place.
  EXPECT_EQ(kpuit_get_label_text_value(out, 100, out), 0);
}

// ---- Life cycle and language --------------------------------------------------------------------

TEST_F(UiTexts, LanguageIsKeptAndOnlyOneOrTwo) {
  const kpuit uit = kpuit_object_create();
  ASSERT_NE(uit, 0u);
  EXPECT_EQ(kpuit_object_is(uit), 1);
  // -1 means that no language is set; it is also the answer for an object already destroyed, as
  // the end of this test shows.
  EXPECT_EQ(kpuit_get_current_language(uit), -1);
  EXPECT_EQ(label(uit, 100), "<none>");
  // A refused language leaves the object uninitialised, unlike a file that fails to parse, which
  // leaves the language set.
  EXPECT_EQ(kpuit_init(uit, 3), 0);
  EXPECT_EQ(kpuit_init(uit, 0), 0);
  EXPECT_EQ(kpuit_get_current_language(uit), -1);
  EXPECT_EQ(kpuit_update_language(uit, 1), 0);  // not initialised
  EXPECT_EQ(kpuit_get_current_language(uit), -1);

  EXPECT_EQ(kpuit_init(uit, 2), 1);
  EXPECT_EQ(kpuit_get_current_language(uit), 2);
  // On an initialised object a refused language changes nothing: language 2 stays in force and
  // label 100 can still be read.
  EXPECT_EQ(kpuit_init(uit, 3), 0);
  EXPECT_EQ(kpuit_get_current_language(uit), 2);
  EXPECT_EQ(label(uit, 100), "OK");
  EXPECT_EQ(kpuit_update_language(uit, 3), 0);
  EXPECT_EQ(kpuit_update_language(uit, 1), 1);
  EXPECT_EQ(kpuit_get_current_language(uit), 1);
  EXPECT_EQ(label(uit, 101), "Cancel");

  // Clear takes the object back to its state before init, with no language and no labels, but the
  // handle stays live until destroy.
  EXPECT_EQ(kpuit_clear(uit), 1);
  EXPECT_EQ(kpuit_get_current_language(uit), -1);
  EXPECT_EQ(label(uit, 100), "<none>");
  EXPECT_EQ(kpuit_object_destroy(uit), 1);
  EXPECT_EQ(kpuit_object_is(uit), 0);
  EXPECT_EQ(kpuit_object_destroy(uit), 0);
  EXPECT_EQ(kpuit_get_current_language(uit), -1);
  EXPECT_EQ(kpuit_clear(uit), 0);
}

TEST_F(UiTexts, FileThatDoesNotParseLeavesAnInitialisedObjectWhoseLookupsFail) {
  // In the second file 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue one. In the
  // third, &nbsp; is neither predefined in XML nor declared by the file.
  const std::string bad_files[] = {
      "<kpuit language='en'>\n  <label ref='100'>OK</label>\n</kpuit>\n",  // no declaration
      "<?xml version='1.0' encoding='UTF-8'?>\n<kpuit><label ref='100'>\xC3(</label></kpuit>",
      "<?xml version='1.0' encoding='UTF-8'?>\n<kpuit><label ref='100'>&nbsp;</label></kpuit>",
      "",
  };
  for (const std::string& file : bad_files) {
    substitute(file);
    const kpuit uit = initialised(0);
    // The language is set although init returned 0. Only the labels are missing, so the lookup and
    // the message builder both fail.
    EXPECT_EQ(kpuit_get_current_language(uit), 1) << file;
    EXPECT_EQ(label(uit, 100), "<none>") << file;
    const kpuit_genksdl_error_info info{1, 0, 0};
    EXPECT_EQ(kpuit_get_genksdl_message_value(uit, &info, 900, text()), 0) << file;
    EXPECT_EQ(ksdl_message(uit, ksdl_error(9999, 1, 1)), "<none>");
  }
}

// Plain ASCII files and files with other UTF-8 characters read alike.
TEST_F(UiTexts, LabelFilesAreReadAsUtf8) {
  // The CR LF line ends and the tab show that white space between the elements does not disturb
  // the search.
  const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\r\n<kpuit>\r\n\t<label ref='5'>";
  const struct {
    std::string file;
    std::string label;
  } cases[] = {
      {head + "a&brk;b</label>\r\n</kpuit>\r\n", "a\nb"},
      // One code point each (read back here as "?"), not one per byte.
      {head + "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</label></kpuit>", "caf? ? ?"},
      {"\xEF\xBB\xBF" + head + "marked</label></kpuit>", "marked"},
  };
  // In the second case the three characters take 2, 3 and 4 bytes; reading byte by byte would give
  // nine marks instead of three. The last case puts a byte order mark before the declaration,
  // which has to be accepted.
  for (const auto& c : cases) {
    substitute(c.file);
    const kpuit uit = initialised();
    EXPECT_EQ(label(uit, 5), c.label) << c.file;
  }
}

TEST_F(UiTexts, SearchFollowsTheRefAttributesInDocumentOrder) {
  substitute(
      "<?xml version='1.0' encoding='UTF-8'?>\n<kpuit language='en'>\n"
      "  <other ref='7'>any element name</other>\n"
      "  <label ref='8'>first</label>\n"
      "  <label ref='8'>second</label>\n"
      "  <label note='x' ref='0009'>second attribute</label>\n"
      "  <label ref='10'>two <b>children</b></label>\n"
      "  <label ref='11'></label>\n"
      "  <label ref='x12'>not a number</label>\n"
      "  <label ref='13'>after the bad number</label>\n"
      "</kpuit>\n");
  const kpuit uit = initialised();
  // The element's name plays no part; only the ref attribute is compared.
  EXPECT_EQ(label(uit, 7), "any element name");
  // Two labels carry the number 8, and the first in document order wins.
  EXPECT_EQ(label(uit, 8), "first");
  // The ref is compared as a number, so '0009' matches 9, and it need not be the first attribute.
  EXPECT_EQ(label(uit, 9), "second attribute");
  // Text mixed with a child element is not a usable label, and neither is the empty element asked
  // for next.
  EXPECT_EQ(label(uit, 10), "<none>");
  EXPECT_EQ(label(uit, 11), "<none>");
  // The search ends in failure at 'x12', which is no number, and never reaches 13. Labels 7 to 9
  // are found because they stand before it.
  EXPECT_EQ(label(uit, 13), "<none>");
}

// ---- Message builders ---------------------------------------------------------------------------

TEST_F(UiTexts, XmlParseMessages) {
  const kpuit uit = initialised();
  EXPECT_EQ(xml_message(uit, 103005, 3, 17),
            "Line 3, character 17: The attribute is not authorized or is not in the correct "
            "position in the XML declaration.");
  // A code without a text of its own gets the general message, which names the code and not the
  // position.
  EXPECT_EQ(xml_message(uit, 101003, 1, 1),
            "An unexpected XML-parsing error has occurred (code 101003).");
  EXPECT_EQ(xml_message(uit, 101004, 0, 0), "The XML declaration was not found.");
  // A live record with nothing raised gives no message; after its destruction the same handle
  // fails too.
  const xmlerr quiet = xmlerr_object_create();
  EXPECT_EQ(kpuit_get_xmlerr_message_value(uit, quiet, text()), 0);  // nothing raised
  xmlerr_object_destroy(quiet);
  EXPECT_EQ(kpuit_get_xmlerr_message_value(uit, quiet, text()), 0);
}

TEST_F(UiTexts, KsdlValidationMessages) {
  const kpuit uit = initialised();
  const ksdlerr root = ksdl_error(9999, 2, 9);
  ASSERT_EQ(ksdlerr_set_error_elem_name_str(root, "kestrin_ksdl"), 1);
  EXPECT_EQ(ksdl_message(uit, root), "<none>");  // not raised yet
  ASSERT_EQ(ksdlerr_raise_error(root), 1);
  EXPECT_EQ(ksdl_message(uit, root),
            "Line 2, character 9: The name of the root element does not match the name defined in "
            "the document type declaration.");

  // The value has 20 characters and appears as its first 14 followed by "...". Underscores in
  // attribute and element names are shown as hyphens: fill_mode becomes fill-mode.
  const ksdlerr value = ksdl_error(104, 4, 12);
  ASSERT_EQ(ksdlerr_set_error_attribute(value, text("fill_mode"), text("abcdefghijklmnopqrst")), 1);
  ASSERT_EQ(ksdlerr_set_error_elem_name_str(value, "kestrin_ksdl"), 1);
  ASSERT_EQ(ksdlerr_raise_error(value), 1);
  EXPECT_EQ(ksdl_message(uit, value),
            "Line 4, character 12: The value 'abcdefghijklmn...' of the \"fill-mode\" attribute is "
            "not allowed in the <kestrin-ksdl> element.");

  // "sixteen_chars_ok" has exactly 16 characters and is printed whole, which marks the longest
  // value seen here without shortening. Its underscores stay, because only names are rewritten
  // with hyphens, not attribute values.
  const ksdlerr related = ksdl_error(30018, 5, 1);
  ASSERT_EQ(ksdlerr_set_error_attribute(related, text("a_b"), text("v")), 1);
  ASSERT_EQ(
      ksdlerr_set_error_relative_attribute(related, text("rel_att"), text("sixteen_chars_ok")), 1);
  ASSERT_EQ(ksdlerr_set_error_elem_name_str(related, "res_image"), 1);
  ASSERT_EQ(ksdlerr_raise_error(related), 1);
  EXPECT_EQ(ksdl_message(uit, related),
            "Line 5, character 1: The \"a-b\" attribute is applicable and required in the "
            "<res-image> element since the value of the \"rel-att\" attribute is set to "
            "'sixteen_chars_ok'.");

  const ksdlerr unknown = ksdl_error(5, 1, 1);
  ASSERT_EQ(ksdlerr_raise_error(unknown), 1);
  EXPECT_EQ(ksdl_message(uit, unknown), "An unexpected KSDL validation error occurred (5).");
}

// A value that holds a placeholder of a later field is written as it is: the label is filled in
// one pass, and nothing a value brings in is searched again.
TEST_F(UiTexts, PlaceholderTextInsideAValueStaysLiteral) {
  const kpuit uit = initialised();
  const ksdlerr record = ksdl_error(104, 1, 2);
  // The value is 13 characters long, so it is not shortened. If the filled text were searched
  // again, the element name would appear in its place.
  ASSERT_EQ(ksdlerr_set_error_attribute(record, text("src"), text("{%elem_name%}")), 1);
  ASSERT_EQ(ksdlerr_set_error_elem_name_str(record, "kestrin_ksdl"), 1);
  ASSERT_EQ(ksdlerr_raise_error(record), 1);
  EXPECT_EQ(ksdl_message(uit, record),
            "Line 1, character 2: The value '{%elem_name%}' of the \"src\" attribute is not "
            "allowed in the <kestrin-ksdl> element.");

  // Here the address holds the placeholder of the code; a second search would turn it into 7.
  const kpuit_genknsl_error_info lookup{7, text("{%code%}")};
  const ustring out = text();
  ASSERT_EQ(kpuit_get_genknsl_message_value(uit, &lookup, 958, out), 1);
  EXPECT_EQ(text_of(out),
            "The requested Kestrin address \"{%code%}\" is not registered or is not live in the "
            "Kestrin Core Registry (KCR).");
}

TEST_F(UiTexts, SlideTaskAndLookupMessages) {
  const kpuit uit = initialised();
  const ustring out = text();
  const kpuit_genksdl_error_info slide{42, 0, text("ignored")};
  ASSERT_EQ(kpuit_get_genksdl_message_value(uit, &slide, 900, out), 1);
  EXPECT_EQ(text_of(out),
            "Error: A technical error occurred. Please report the following error code to "
            "kestrin-support@example.org: 'GENKSDL-42'");
  EXPECT_EQ(slide.nature, 0u);
  // 900 is the lowest number accepted, so 899 lies just below the range, and 915 lies above it.
  EXPECT_EQ(kpuit_get_genksdl_message_value(uit, &slide, 899, out), 0);
  EXPECT_EQ(kpuit_get_genksdl_message_value(uit, &slide, 915, out), 0);
  EXPECT_EQ(kpuit_get_genksdl_message_value(uit, nullptr, 900, out), 0);

  const kpuit_genknsl_error_info lookup{3, text("test*my_site")};
  ASSERT_EQ(kpuit_get_genknsl_message_value(uit, &lookup, 956, out), 1);
  EXPECT_EQ(text_of(out),
            "Error: The site name of the Kestrin address entered test*my-site was not found in "
            "configuration-for-testing.xml.");
  // The message shows the address with a hyphen, but the caller's string keeps its underscore, so
  // the rewriting must not touch the input.
  EXPECT_EQ(text_of(lookup.address), "test*my_site");
  EXPECT_EQ(kpuit_get_genknsl_message_value(uit, &lookup, 949, out), 0);
  EXPECT_EQ(kpuit_get_genknsl_message_value(uit, &lookup, 969, out), 0);
  ASSERT_EQ(kpuit_get_genknsl_message_value(uit, &lookup, 950, out), 1);
  EXPECT_EQ(text_of(out),
            "Error: A technical error occurred. Please report the following error code to "
            "kestrin-support@example.org: 'GENKNSL-3'");
}

TEST_F(UiTexts, AnswerAndPathValidationMessages) {
  const kpuit uit = initialised();
  const ustring out = text();
  // The three numbers are the child element, the line and the column; all differ, so a mix-up
  // would show in the text. The value has 22 characters and is shortened in the last message.
  const kpuit_knsl_error_info info{
      3, 4, 5, text("ucsr_path"), text("child_x"), text("net_id"), text("a_value_longer_than_16")};
  ASSERT_EQ(kpuit_get_knsl_message_value(uit, &info, 1368, out), 1);
  EXPECT_EQ(text_of(out),
            "Line 4, character 5: The value represented by the text characters is unknown in child "
            "element 3 of the <ucsr-path> element. For further information, see the guidelines in "
            "the detailed comments provided in the configuration-for-testing.xml file.");
  ASSERT_EQ(kpuit_get_knsl_message_value(uit, &info, 1203, out), 1);
  EXPECT_EQ(text_of(out),
            "Line 4, character 5: The \"net-id\" attribute is not allowed in the <ucsr-path> "
            "element.");
  ASSERT_EQ(kpuit_get_knsl_message_value(uit, &info, 1406, out), 1);
  EXPECT_EQ(text_of(out),
            "Line 4, character 5: The value 'a_value_longer...' is not one of the possible values "
            "of the \"combine\" attribute when the \"visible\" attribute does not equal 'always'.");
  // These numbers lie outside the ranges this builder accepts. 1400 is refused here although the
  // KSDL codes without a label of their own use that label, so the range decides and not whether
  // the label exists.
  for (uint32_t outside : {1199u, 1303u, 1349u, 1379u, 1400u, 1415u}) {
    EXPECT_EQ(kpuit_get_knsl_message_value(uit, &info, outside, out), 0) << outside;
  }
}

TEST_F(UiTexts, RenderingRuleMessages) {
  const kpuit uit = initialised();
  const ustring out = text();
  // Seven different numbers show which field fills which placeholder: the message has to print the
  // fourth and the fifth.
  const kpuit_memory_usage_rules_info memory{1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(kpuit_get_memory_usage_rules_message_value(uit, &memory, 1500, out), 1);
  EXPECT_EQ(text_of(out),
            "[Memory usage rule] The memory required to render all the prepared resources, all the "
            "parts of all merge resources, and all the layers not used to assemble buttons (4) "
            "exceeds the limit (5).");
  EXPECT_EQ(kpuit_get_memory_usage_rules_message_value(uit, &memory, 1502, out), 0);

  // 4294967295 is the largest 32-bit unsigned number; a builder that treated it as signed would
  // print -1.
  const kpuit_pre_authored_images_info images{2048, 10, 4294967295u, text("image_file_number_one")};
  ASSERT_EQ(kpuit_get_pre_authored_images_message_value(uit, &images, 1700, out), 1);
  EXPECT_EQ(text_of(out),
            "[Memory usage rule] The width or height of the pre-authored image in the image file "
            "whose \"fileid\" attribute is \"image_file_num...\" is too large (max. allowed width "
            "or height of a pre-authored image = 2048).");
  ASSERT_EQ(kpuit_get_pre_authored_images_message_value(uit, &images, 1702, out), 1);
  EXPECT_NE(text_of(out).find("must not exceed 4294967295 pixels."), std::string::npos);
  EXPECT_EQ(kpuit_get_pre_authored_images_message_value(uit, &images, 1699, out), 0);

  // The numbers again equal their positions, so the text proves that the score comes from the
  // tenth field and the minimum from the fifth.
  const kpuit_on_screen_usability_rules_info usability{
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, text("go_next")};
  ASSERT_EQ(kpuit_get_on_screen_usability_rules_message_value(uit, &usability, 1602, out), 1);
  EXPECT_EQ(text_of(out),
            "[Provisional Message: Usability rule] The selection effect of the button \"go_next\" "
            "is not visible enough. Try increasing the number of pixels that change. Current "
            "selection effect score = 10, minimum selection effect score = 5.");
  EXPECT_EQ(kpuit_get_on_screen_usability_rules_message_value(uit, &usability, 1606, out), 0);
}

TEST_F(UiTexts, BuildersNeedALiveInitialisedObjectAndALiveOut) {
  const kpuit fresh = kpuit_object_create();
  const kpuit_memory_usage_rules_info memory{};
  EXPECT_EQ(kpuit_get_memory_usage_rules_message_value(fresh, &memory, 1500, text()), 0);
  const kpuit uit = initialised();
  const ustring dead = ustring_object_create();
  ustring_object_destroy(dead);
  EXPECT_EQ(kpuit_get_memory_usage_rules_message_value(uit, &memory, 1500, dead), 0);
  EXPECT_EQ(kpuit_get_memory_usage_rules_message_value(uit, nullptr, 1500, text()), 0);
  // The fourth field, the element name, is 0 and names no string. The builder has to fail rather
  // than write a message with a gap.
  const kpuit_knsl_error_info missing_name{0, 0, 0, 0, text(), text(), text()};
  EXPECT_EQ(kpuit_get_knsl_message_value(uit, &missing_name, 1200, text()), 0);
  kpuit_object_destroy(fresh);
}

// Each code of the two tables gives its own label; a file whose labels are their own numbers shows
// which one was chosen.
TEST_F(UiTexts, CodesChooseTheirLabels) {
  std::string file = "<?xml version='1.0' encoding='UTF-8'?>\n<kpuit language='en'>\n";
  // The labels run from 1100 to 1414, the lowest and highest numbers expected in the tables below.
  // Each text is its own number followed by the code, so KSDL code 104 has to give "1207 104".
  for (uint32_t ref = 1100; ref <= 1414; ++ref) {
    file +=
        "  <label ref='" + std::to_string(ref) + "'>" + std::to_string(ref) + " {%code%}</label>\n";
  }
  file += "</kpuit>\n";
  substitute(file);
  const kpuit uit = initialised();
  // Mostly the first and last code of a family. Where both ends are listed, they move together:
  // 103001 to 103013 and 1117 to 1129 are both 12 apart. 101003 and the unknown 123456 fall back
  // to 1100.
  const std::pair<uint32_t, uint32_t> xml_cases[] = {
      {101003, 1100}, {101004, 1104}, {101015, 1115}, {102001, 1116}, {103001, 1117},
      {103013, 1129}, {104002, 1131}, {105001, 1132}, {105004, 1135}, {106001, 1136},
      {107001, 1137}, {107006, 1142}, {108001, 1143}, {108010, 1152}, {109001, 1153},
      {109011, 1163}, {110002, 1165}, {111001, 1166}, {111003, 1168}, {112001, 1169},
      {112008, 1176}, {123456, 1100}};
  for (const auto& [code, expected] : xml_cases) {
    EXPECT_EQ(xml_message(uit, code, 1, 1), std::to_string(expected) + " " + std::to_string(code));
  }
  // These numbers follow no single offset: 103 gives 1230, but 104 gives 1207. The codes paired
  // with 1400, such as 105 and 220001, get the general message.
  const std::pair<int32_t, uint32_t> ksdl_cases[] = {
      {101, 1228},   {102, 1229},   {103, 1230},   {104, 1207},   {105, 1400},  {106, 1234},
      {108, 1231},   {109, 1232},   {115, 1241},   {116, 1242},   {117, 1208},  {118, 1209},
      {119, 1246},   {120, 1253},   {121, 1245},   {122, 1256},   {123, 1257},  {140, 1274},
      {155, 1289},   {156, 1400},   {200, 1290},   {201, 1291},   {202, 1298},  {203, 1297},
      {204, 1292},   {207, 1293},   {210, 1300},   {211, 1301},   {212, 1299},  {213, 1302},
      {214, 1294},   {217, 1225},   {218, 1217},   {219, 1403},   {230, 1414},  {231, 1400},
      {9983, 1219},  {9984, 1218},  {9985, 1206},  {9986, 1205},  {9987, 1400}, {9988, 1215},
      {9989, 1214},  {9990, 1227},  {9991, 1226},  {9992, 1224},  {9993, 1223}, {9994, 1222},
      {9995, 1221},  {9996, 1203},  {9997, 1200},  {9998, 1201},  {9999, 1202}, {30014, 1204},
      {30017, 1210}, {30018, 1211}, {30019, 1212}, {220001, 1400}};
  for (const auto& [code, expected] : ksdl_cases) {
    const ksdlerr record = ksdl_error(code, 1, 1);
    ASSERT_EQ(ksdlerr_raise_error(record), 1);
    EXPECT_EQ(ksdl_message(uit, record), std::to_string(expected) + " " + std::to_string(code));
  }
}

// Every label a code can choose exists in the built-in file.
TEST_F(UiTexts, EveryCodeHasAMessageInTheBuiltInFile) {
  const kpuit uit = initialised();
  // Both ends of each pair are included in the loop.
  const std::pair<uint32_t, uint32_t> xml_families[] = {
      {101001, 101015}, {102001, 102001}, {103001, 103013}, {104001, 104002},
      {105001, 105004}, {106001, 106001}, {107001, 107006}, {108001, 108010},
      {109001, 109011}, {110001, 110002}, {111001, 111003}, {112001, 112008}};
  for (const auto& [first, last] : xml_families) {
    for (uint32_t code = first; code <= last; ++code) {
      EXPECT_NE(xml_message(uit, code, 1, 1), "<none>") << code;
    }
  }
  // The ranges reach past the codes that have their own label, for instance 100, 9982 and 30020,
  // so the fallback is tested too. They make 132 + 19 + 8 = 159 records, which live until
  // TearDown.
  const std::pair<int32_t, int32_t> ksdl_families[] = {{100, 231}, {9982, 10000}, {30013, 30020}};
  for (const auto& [first, last] : ksdl_families) {
    for (int32_t code = first; code <= last; ++code) {
      const ksdlerr record = ksdl_error(code, 1, 1);
      ASSERT_EQ(ksdlerr_raise_error(record), 1);
      EXPECT_NE(ksdl_message(uit, record), "<none>") << code;
      ksdlerr_clear(record);
    }
  }
}

// ---- Failing allocations ------------------------------------------------------------------------

TEST_F(UiTexts, FailedAllocationsLeakNothing) {
  // Holds the labels that the cases below need: 201 for the lookups and 1202, which is what KSDL
  // code 9999 chooses.
  substitute(
      "<?xml version='1.0' encoding='UTF-8'?>\n<kpuit language='en'>\n"
      "  <label ref='100'>OK</label>\n  <label ref='201'>a&brk;b</label>\n"
      "  <label ref='1202'>&lt;{%elem_name%}> at {%line_start%}</label>\n</kpuit>\n");
  auto state = [](uint32_t uit) {
    const ustring out = ustring_object_create();
    const int32_t found = kpuit_get_label_text_value(uit, 201, out);
    const std::string s = std::to_string(kpuit_get_current_language(uit)) + ":" +
                          (found == 1 ? text_of(out) : "<none>");
    ustring_object_destroy(out);
    return s;
  };
  auto fresh = [] { return kpuit_object_create(); };
  // Starts with language 2 so that the update to 1 below is visible in the state.
  auto ready = [] {
    const kpuit uit = kpuit_object_create();
    kpuit_init(uit, 2);
    return uit;
  };
  auto destroy = [](uint32_t uit) { kpuit_object_destroy(uit); };
  ustring out = 0;
  ksdlerr record = 0;
  const allocation_failure_case cases[] = {
      {"object_create", [] { return 0u; },
       [](uint32_t) {
         // There is no object to prepare, so the step creates and destroys one itself. After the
         // destruction uit is only compared with 0 and not used as a handle.
         const kpuit uit = kpuit_object_create();
         kpuit_object_destroy(uit);
         return uit != 0;
       },
       [](uint32_t) { return std::string(); }, [](uint32_t) {}},
      // A failed parse leaves the object initialised with no labels.
      {"init", fresh, [](uint32_t uit) { return kpuit_init(uit, 1) == 1; }, state, destroy,
       std::string("1:<none>")},
      {"update_language", ready, [](uint32_t uit) { return kpuit_update_language(uit, 1) == 1; },
       state, destroy, std::string("1:<none>")},
      {"label lookup", ready,
       [&](uint32_t uit) {
         // The string is made and destroyed inside the step, whether or not the lookup succeeds,
         // so that the step itself leaves no allocation behind.
         out = ustring_object_create();
         const bool ok = kpuit_get_label_text_value(uit, 201, out) == 1;
         ustring_object_destroy(out);
         return ok;
       },
       state, destroy},
      {"ksdlerr message", ready,
       [&](uint32_t uit) {
         out = ustring_object_create();
         record = ksdlerr_object_create();
         const int32_t start[2] = {1, 1};
         ksdlerr_set_error_code(record, 9999);
         ksdlerr_set_error_pos(record, start, nullptr);
         ksdlerr_set_error_elem_name_str(record, "a_b");
         ksdlerr_raise_error(record);
         // The results of the setters are not tested; the message alone decides whether the step
         // succeeded. Both handles are destroyed before the return in either case.
         const bool ok = kpuit_get_ksdlerr_message_value(uit, record, out) == 1;
         ustring_object_destroy(out);
         ksdlerr_object_destroy(record);
         return ok;
       },
       [](uint32_t) { return std::string(); }, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    // A count of 0 would mean that no allocation was made to fail and that the case had tested
    // nothing.
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
}

// ---- Threads ------------------------------------------------------------------------------------

// One object read by eight threads at once: each looks labels up and builds messages from records
// of its own, and every result equals the one the main thread got alone.
TEST_F(UiTexts, EightThreadsReadOneObjectAtOnce) {
  // The object is initialised before the threads start, and they only read it.
  const kpuit uit = initialised();
  // Creates its strings directly instead of through text(), because that helper appends to a list
  // of the fixture that has no lock. Everything is appended to the caller's string, so one
  // comparison covers the five labels and both messages.
  auto work = [uit](std::string* result) {
    const ustring out = ustring_object_create();
    const ksdlerr record = ksdlerr_object_create();
    const ustring name = ustring_object_create();
    const ustring value = ustring_object_create();
    ustring_from_string(name, "fill_mode", 0);
    ustring_from_string(value, "abcdefghijklmnopqrst", 0);
    const int32_t start[2] = {4, 12};
    ksdlerr_set_error_code(record, 104);
    ksdlerr_set_error_pos(record, start, nullptr);
    ksdlerr_set_error_attribute(record, name, value);
    ksdlerr_set_error_elem_name_str(record, "kestrin_ksdl");
    ksdlerr_raise_error(record);
    const kpuit_knsl_error_info info{3, 4, 5, name, name, name, value};
    for (uint32_t ref : {100u, 201u, 339u, 1176u, 1824u}) {
      *result += kpuit_get_label_text_value(uit, ref, out) == 1 ? text_of(out) : "<none>";
    }
    *result += kpuit_get_ksdlerr_message_value(uit, record, out) == 1 ? text_of(out) : "<none>";
    *result += kpuit_get_knsl_message_value(uit, &info, 1368, out) == 1 ? text_of(out) : "<none>";
    ustring_object_destroy(out);
    ustring_object_destroy(name);
    ustring_object_destroy(value);
    ksdlerr_object_destroy(record);
  };
  std::string expected;
  work(&expected);
  // Without this, lookups that failed alike in the main thread and in the others would compare as
  // equal and pass.
  EXPECT_EQ(expected.find("<none>"), std::string::npos);
  constexpr int thread_count = 8;
  constexpr int rounds = 10;
  // All 80 slots exist before the first thread starts, so the vector never moves them. Each round
  // writes to a slot of its own: thread 2 in round 5 uses 2 * 10 + 5 = 25.
  std::vector<std::string> results(thread_count * rounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) work(&results[static_cast<size_t>(t * rounds + r)]);
    });
  }
  // The results may be read only after the joins, which also keep the object alive until no thread
  // uses it.
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
