// The file element: its path rules, the natures with their presence rules, and embedded content.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"
#include "mstream/mstream.h"

namespace {

using FileElement = Validation;

// Checks the file element by validating small documents and comparing the error, or the stored
// values, with what the markup should give. static_file varies only the path, so the text before
// it keeps a fixed length and each path error starts in the same column. The other tests write
// their whole markup, because position, nature and content change from case to case. Valid
// documents are read back through the tree, either by copying all values into a data record or by
// asking for a single attribute or the decoded content.
std::string static_file(const std::string& name) {
  return "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"static\" name=\"" + name +
         "\"/></kestrin-ksdl>";
}

TEST_F(FileElement, NamesFollowThePathRulesInOrder) {
  // One separator and 127 letters make 128 characters, the longest path accepted; the row with one
  // letter more gives 108.
  const std::string long_name = "/" + std::string(127, 'a');
  // Rows with two faults fix the order of the checks: empty, then length, then the leading
  // separator, then the characters, then the segments. "A" is too short and upper case and gives
  // 109; "/../A" has a bad segment and a bad character and gives 103.
  const struct {
    std::string name;
    int32_t code;
  } cases[] = {
      {"/img/a.png", ksdlerr_code_none},
      {"/a", ksdlerr_code_none},
      {"/a-b_c.d/e0", ksdlerr_code_none},
      {long_name, ksdlerr_code_none},
      {long_name + "a", 108},  // 129 characters
      {"", 101},
      {"/", 109},
      {"a", 109},
      {"a.png", 102},     // not absolute
      {"/Img.png", 103},  // upper case
      {"/a b", 103},
      {"/a\\b", 103},
      {"//a", 102},
      {"/img/", 102},  // trailing separator
      {"/a_", 102},
      {"/a-", 102},
      {"/a.", 102},
      {"/a/./b", 102},
      {"/a/../b", 102},
      {"/a..b", 102},
      {"/.a", 102},
      {"/a//b", 102},
      {"A", 109},       // length before characters
      {"x/../a", 102},  // absolute before characters and segments
      {"/../A", 103},   // characters before segments
  };
  for (const auto& c : cases) {
    const outcome o = validate(static_file(c.name));
    EXPECT_EQ(o.code, c.code) << "'" << c.name << "'";
    if (c.code != ksdlerr_code_none) {
      EXPECT_EQ(o.attribute, "name");
      // The refused path comes back unchanged, also when it is empty.
      EXPECT_EQ(o.value, c.name);
      EXPECT_EQ(o.start_line, 1);
      // The root's start tag takes 28 columns and the file's markup up to name= another 38, so the
      // opening quote of the path is in column 67.
      EXPECT_EQ(o.start_column, 67);
    }
  }
}

TEST_F(FileElement, PresenceRulesFollowTheNature) {
  // The columns show three ways to place an error. A missing attribute spans the whole element
  // from column 1, a bad value spans the value with its quotes (25 to 32 for "Static"), and an
  // attribute that the nature refuses is a point at its name, with end 0. An empty dataref is
  // accepted for a dynamic file, but a blank one is looked up and not found.
  const struct {
    const char* name;
    const char* element;
    int32_t code;
    const char* attribute;
    const char* related_value;
    int32_t start_column;
    int32_t end_column;
  } cases[] = {
      {"fileid missing", "<file nature=\"static\" name=\"/a\"/>", 30017, "fileid", "", 1, 33},
      {"nature missing", "<file fileid=\"f\" name=\"/a\"/>", 30017, "nature", "", 1, 28},
      {"bad nature", "<file fileid=\"f\" nature=\"Static\" name=\"/a\"/>", 117, "nature", "", 25,
       32},
      {"embedded with a name", "<file fileid=\"f\" nature=\"embedded\" name=\"/a\">QQ==</file>",
       30019, "name", "embedded", 36, 0},
      {"static without a name", "<file fileid=\"f\" nature=\"static\"/>", 30018, "name", "static",
       1, 34},
      {"dynamic without a name", "<file fileid=\"f\" nature=\"dynamic\"/>", 30018, "name",
       "dynamic", 1, 35},
      {"cache with dynamic", "<file fileid=\"f\" nature=\"dynamic\" name=\"/a\" cache=\"on\"/>",
       30019, "cache", "dynamic", 45, 0},
      {"bad cache", "<file fileid=\"f\" nature=\"static\" name=\"/a\" cache=\"yes\"/>", 117,
       "cache", "", 50, 54},
      {"dataref with static", "<file fileid=\"f\" nature=\"static\" name=\"/a\" dataref=\"\"/>",
       30019, "dataref", "static", 44, 0},
      {"dataref naming nothing",
       "<file fileid=\"f\" nature=\"dynamic\" name=\"/a\" dataref=\"d\"/>", 9986, "dataref", "", 53,
       55},
      {"blank dataref", "<file fileid=\"f\" nature=\"dynamic\" name=\"/a\" dataref=\" \"/>", 9986,
       "dataref", "", 53, 55},
      {"bad dataref", "<file fileid=\"f\" nature=\"dynamic\" name=\"/a\" dataref=\"d-1\"/>", 103,
       "dataref", "", 53, 57},
      {"unknown attribute", "<file FileID=\"f\" nature=\"static\" name=\"/a\"/>", 9996, "FileID",
       "", 14, 16},
      {"empty reference", "<file fileid=\"f\" nature=\"dynamic\" name=\"/a\" dataref=\"\"/>",
       ksdlerr_code_none, "", "", 0, 0},
  };
  for (const auto& c : cases) {
    const outcome o =
        validate("<kestrin-ksdl version=\"3.0\">\n" + std::string(c.element) + "</kestrin-ksdl>");
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.attribute, c.attribute) << c.name;
    EXPECT_EQ(o.related_value, c.related_value) << c.name;
    // The nature is named as the related attribute exactly when its value is given too, so the
    // table needs no column for it.
    EXPECT_EQ(o.related_attribute, *c.related_value != '\0' ? "nature" : "") << c.name;
    EXPECT_EQ(o.start_column, c.start_column) << c.name;
    EXPECT_EQ(o.end_column, c.end_column) << c.name;
    if (o.code != ksdlerr_code_none) {
      EXPECT_EQ(o.element, "file") << c.name;
    }
  }
}

TEST_F(FileElement, RecordsHoldValuesAndDefaults) {
  ASSERT_EQ(validate("<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"static\" "
                     "name=\"/img/a.png\" cache=\"on\"/><file fileid=\"g\" nature=\"dynamic\" "
                     "name=\"/b\"/></kestrin-ksdl>")
                .ok,
            1);
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  const uint32_t f = ksdlelem_kestrin_ksdl_get_child(root, 0);
  const uint32_t g = ksdlelem_kestrin_ksdl_get_child(root, 1);
  // The getter fills strings and a stream that already exist, so each handle is made before the
  // call. dataref starts as "x" to prove that an absent attribute clears the string and does not
  // leave old text behind.
  ksdlelem_file_data data{text(""), 0, text(""), 0, text("x"), mstream_object_create()};
  ASSERT_EQ(ksdlelem_file_get_data(f, &data), 1);
  EXPECT_EQ(ascii_of(data.fileid), "f");
  EXPECT_EQ(data.nature, ksdlelem_nature_static);
  EXPECT_EQ(ascii_of(data.name), "/img/a.png");
  EXPECT_EQ(data.cache, 1);
  EXPECT_EQ(ascii_of(data.dataref), "");
  // A static file has no content, and its stream is read as empty.
  EXPECT_EQ(mstream_get_size(data.content), 0);
  // The same record is filled again, so cache must go from the 1 of the first file back to 0.
  ASSERT_EQ(ksdlelem_file_get_data(g, &data), 1);
  EXPECT_EQ(data.nature, ksdlelem_nature_dynamic);
  EXPECT_EQ(data.cache, 0) << "absent cache reads off";
  EXPECT_EQ(ustring_length(ksdlelem_file_get_att_dataref_ref(g)), 0);
  EXPECT_EQ(ascii_of(ksdlelem_file_get_att_name_ref(g)), "/b");
  // The strings made by text() are destroyed by the fixture, but this stream was made here and has
  // to be destroyed here.
  mstream_object_destroy(data.content);
}

TEST_F(FileElement, EmbeddedContentIsBase64OverAnyNumberOfLines) {
  // The pieces of 8, 8 and 4 characters join to 20 once line breaks and indents are dropped. That
  // is five groups of three bytes, less two for the padding: 13 bytes.
  ASSERT_EQ(validate("<kestrin-ksdl version=\"3.0\">\n"
                     "  <file fileid=\"e\" nature=\"embedded\">\n"
                     "    SGVsbG8s\n"
                     "    IHdvcmxk\n"
                     "    IQ==\n"
                     "  </file>\n"
                     "</kestrin-ksdl>")
                .ok,
            1);
  const uint32_t e = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
  // This handle is asked from the element and not created by the test, so it is not destroyed
  // here.
  const mstream_handle content = ksdlelem_file_get_freetext_content_ref(e);
  ASSERT_EQ(mstream_get_size(content), 13);
  uint8_t bytes[13] = {};
  buffer_record buffer{13, bytes};
  // Reading starts at the stream's current position, so it is set to the beginning first.
  ASSERT_EQ(mstream_set_position(content, 0), 1);
  uint32_t count = 0;
  ASSERT_EQ(mstream_read_to_buffer(content, &buffer, &count), 1);
  ASSERT_EQ(count, 13u);
  // The length is passed because the buffer has no closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 13), "Hello, world!");
}

TEST_F(FileElement, ContentErrorsArePlacedAtTheFirstTextPiece) {
  // A static file written with its end tag on the next line holds a line break: text.
  outcome o = validate(
      "<kestrin-ksdl version=\"3.0\">\n<file fileid=\"f\" nature=\"static\" name=\"/a\">\n"
      "</file></kestrin-ksdl>");
  // The start tag has 43 characters, so the line break behind it is column 44. It is the whole
  // text piece, which is why start and end are the same.
  EXPECT_EQ(o, error(9991, 2, 44, 2, 44, "file", "", "", "nature", "static"));
  // The joined text's length is not a multiple of 4: 201 at the first piece, whatever its lines.
  o = validate(
      "<kestrin-ksdl version=\"3.0\">\n<file fileid=\"f\" nature=\"embedded\">\n  QQ=\n"
      "<!-- c -->Q</file></kestrin-ksdl>");
  // The text on both sides of the comment joins to QQ=Q, with padding before a data character. The
  // span covers only the first piece, from the line break in column 36 to the one in column 6 of
  // the next line.
  EXPECT_EQ(o, error(201, 2, 36, 3, 6, "file"));
  // Characters outside the alphabet, padding inside, and unused bits that are not zero.
  for (const char* content : {"QQ=A", "Q===", "QQ==QQ==", "QR==", "QUF=", "QU!B"}) {
    // In QR== the R carries the bits 010001, of which the last four belong to no byte and must be
    // zero. In QUF= the last two bits of F, 01, are left over in the same way.
    o = validate("<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"embedded\">" +
                 std::string(content) + "</file></kestrin-ksdl>");
    EXPECT_EQ(o.code, 201) << content;
  }
  for (const char* content : {"QQ==", "QUE=", "QUFB", "+/+/"}) {
    // These decode to one, two, three and three bytes, so each legal amount of padding is covered,
    // and the last one uses the two signs of the alphabet.
    o = validate("<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"embedded\">" +
                 std::string(content) + "</file></kestrin-ksdl>");
    EXPECT_EQ(o.ok, 1) << content;
  }
  // No text at all where it is required.
  o = validate(
      "<kestrin-ksdl version=\"3.0\">\n<file fileid=\"f\" nature=\"embedded\"/></kestrin-ksdl>");
  // The element has no text piece to point at, so the span is the whole element of 36 characters.
  EXPECT_EQ(o, error(9990, 2, 1, 2, 36, "file", "", "", "nature", "embedded"));
  // Blank text is content, and decodes to nothing.
  o = validate(
      "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"embedded\"> </file>"
      "</kestrin-ksdl>");
  EXPECT_EQ(o.ok, 1);
  // Other children.
  o = validate(
      "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"embedded\">QQ==<![CDATA[x]]>"
      "</file></kestrin-ksdl>");
  // The content before the extra child is valid base64, so the child is the only fault. A node of
  // the wrong type gives 9984 and an element 9983.
  EXPECT_EQ(o.code, 9984);
  EXPECT_EQ(o.child, "CDATA section");
  o = validate(
      "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"embedded\">QQ==<b/>"
      "</file></kestrin-ksdl>");
  EXPECT_EQ(o.code, 9983);
  EXPECT_EQ(o.child, "b");
}

TEST_F(FileElement, IdentifiersAreSharedWithEveryKind) {
  // The resimage takes the identifier "g" first; the error is reported at the file that repeats
  // it.
  const outcome o = validate(
      "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"static\" name=\"/a\"/>"
      "<resimage resid=\"g\" size=\"1,1\" fileref=\"f\"/>"
      "<file fileid=\"g\" nature=\"static\" name=\"/b\"/></kestrin-ksdl>");
  EXPECT_EQ(o.code, 30014);
  EXPECT_EQ(o.element, "file");
  EXPECT_EQ(o.attribute, "fileid");
  EXPECT_EQ(o.value, "g");
}

}  // namespace
