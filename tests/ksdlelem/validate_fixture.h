// Parses small KSDL documents and validates them into a tree, with the error record read back.
#pragma once

#include <ostream>
#include <string>

#include "ksdlelem/ksdlelem_fixture.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

// The error record as the message builder reads it.
struct outcome {
  // Everything starts at 0 or empty, so an expected outcome needs just the fields that differ from
  // that.
  int32_t ok = 0;
  int32_t code = 0;
  int32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
  std::string attribute, value, related_attribute, related_value, element, child;
  int32_t count = 0, limit = 0;
};

// GoogleTest finds this by its name and argument type and prints both outcomes when a comparison
// fails. It has to stay in the namespace of outcome.
inline void PrintTo(const outcome& o, std::ostream* os) {
  *os << "ok " << o.ok << " code " << o.code << " at " << o.start_line << ":" << o.start_column
      << "-" << o.end_line << ":" << o.end_column << " att '" << o.attribute << "'='" << o.value
      << "' rel '" << o.related_attribute << "'='" << o.related_value << "' elem '" << o.element
      << "' child '" << o.child << "' " << o.count << "/" << o.limit;
}

// Compares every field. A field added to outcome has to be added here and in PrintTo as well, or a
// difference in it would pass unnoticed.
inline bool operator==(const outcome& a, const outcome& b) {
  return a.ok == b.ok && a.code == b.code && a.start_line == b.start_line &&
         a.start_column == b.start_column && a.end_line == b.end_line &&
         a.end_column == b.end_column && a.attribute == b.attribute && a.value == b.value &&
         a.related_attribute == b.related_attribute && a.related_value == b.related_value &&
         a.element == b.element && a.child == b.child && a.count == b.count && a.limit == b.limit;
}

// An error with its code, positions and names (the counts 0).
inline outcome error(int32_t code, int32_t sl, int32_t sc, int32_t el, int32_t ec,
                     const char* element, const char* attribute = "", const char* value = "",
                     const char* related = "", const char* related_value = "",
                     const char* child = "") {
  // ok stays 0, the result of a refused validation.
  outcome o;
  o.code = code;
  o.start_line = sl;
  o.start_column = sc;
  o.end_line = el;
  o.end_column = ec;
  o.element = element;
  o.attribute = attribute;
  o.value = value;
  o.related_attribute = related;
  o.related_value = related_value;
  o.child = child;
  return o;
}

// Equality with this also demands zero positions and counts and empty names, so a valid document
// must leave the cleared record untouched.
inline outcome valid() {
  outcome o;
  o.ok = 1;
  o.code = ksdlerr_code_none;
  return o;
}

// Owns one parser, XML tree, error record for the parser, element tree and document string per
// test. Text goes through parse() into xml_, and validate_xml() turns that into tree_ and an
// outcome.
class Validation : public Elements {
 protected:
  void SetUp() override {
    // The base comes up first and, in TearDown(), goes down last, so that the objects made here
    // live within its lifetime.
    Elements::SetUp();
    parser_ = xmlpa_object_create();
    xml_ = xmltree_object_create();
    xml_error_ = xmlerr_object_create();
    tree_ = ksdlelem_tree_object_create();
    document_ = ustring_object_create();
    ASSERT_NE(parser_, 0u);
    ASSERT_NE(xml_, 0u);
    ASSERT_NE(xml_error_, 0u);
    ASSERT_NE(tree_, 0u);
    ASSERT_NE(document_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(ksdlelem_tree_object_destroy(tree_), 1);
    ustring_object_destroy(document_);
    xmlpa_object_destroy(parser_);
    xmltree_object_destroy(xml_);
    xmlerr_object_destroy(xml_error_);
    Elements::TearDown();
  }

  // Parses the text (white space kept, flags 8) into the XML tree; false when the parser refuses.
  bool parse(const std::string& text) {
    // The parser and the XML tree are set up again on each call, which lets one test parse several
    // documents in turn.
    EXPECT_EQ(xmlpa_init(parser_, 0), 1);
    EXPECT_EQ(xmltree_init(xml_, 32768, 32, 0), 1);
    xmlerr_clear(xml_error_);
    ustring_from_string(document_, text.c_str(), 0);
    return xmlpa_parse(parser_, document_, 2, 8, xml_, xml_error_) == 1;
  }

  // Validates the XML tree with a cleared error record and reads the record back.
  outcome validate_xml(xmltree xml) {
    // Without this, an error from an earlier call in the same test could be read back as the
    // result of this one.
    ksdlerr_clear(error_);
    outcome o;
    o.ok = ksdlelem_tree_validate(tree_, xml, error_);
    // The strings are filled in the order of the record. The sixth, the name of the related
    // element, is left out of the outcome, so tests that need it ask the record again.
    const ustring s[7] = {text(""), text(""), text(""), text(""), text(""), text(""), text("")};
    int32_t raised = 0;
    int32_t index = 0;
    ksdlerr_get_error_info(error_, &raised, &o.code, &o.start_line, &o.start_column, &o.end_line,
                           &o.end_column, s[0], s[1], s[2], s[3], s[4], s[5], s[6], &o.count,
                           &o.limit, &index);
    // The return value and the record must agree: an error is raised exactly when the result is
    // not 1.
    EXPECT_EQ(raised, o.ok == 1 ? 0 : 1);
    o.attribute = ascii_of(s[0]);
    o.value = ascii_of(s[1]);
    o.related_attribute = ascii_of(s[2]);
    o.related_value = ascii_of(s[3]);
    o.element = ascii_of(s[4]);
    o.child = ascii_of(s[6]);
    return o;
  }

  // Parses and validates a document; a refused parse fails the test.
  outcome validate(const std::string& text) {
    // An ASSERT cannot be used in a function that returns a value, so after a refused parse the
    // validation still runs and its outcome is returned.
    EXPECT_TRUE(parse(text)) << text;
    return validate_xml(xml_);
  }

  // The document inside a root element.
  static std::string in_root(const std::string& children) {
    return "<kestrin-ksdl version=\"3.0\">" + children + "</kestrin-ksdl>";
  }

  xmlpa parser_ = 0;
  xmltree xml_ = 0;
  xmlerr xml_error_ = 0;
  uint32_t tree_ = 0;
  ustring document_ = 0;
};
