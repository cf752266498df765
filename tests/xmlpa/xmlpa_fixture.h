// A parser, a tree and an error record for each test, with a compact text of a parsed tree.
#pragma once

#include <string>
#include <vector>

#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xml_fixture.h"
#include "xmltree/xmltree.h"

// Holds the return value of xmlpa_parse beside the code and position read back from the error
// record. A test checks ok first, since code, line and column matter to it when the parse failed.
struct parse_result {
  int32_t ok;
  uint32_t code;
  int32_t line;
  int32_t column;
};

class Parser : public Xml {
 protected:
  void SetUp() override {
    // The base must run first: it starts the units that the three create calls rely on, and it
    // counts the heap blocks before these objects take any.
    Xml::SetUp();
    parser_ = xmlpa_object_create();
    tree_ = xmltree_object_create();
    err_ = xmlerr_object_create();
    ASSERT_NE(parser_, 0u);
    ASSERT_NE(tree_, 0u);
    ASSERT_NE(err_, 0u);
  }
  void TearDown() override {
    // These objects were made after the base took its block count, so they have to go before
    // Xml::TearDown compares that count and shuts the units down.
    xmlpa_object_destroy(parser_);
    xmltree_object_destroy(tree_);
    xmlerr_object_destroy(err_);
    Xml::TearDown();
  }

  // Parses the document into a fresh tree of the limits.
  parse_result parse(std::u32string_view document, uint32_t flags = 8, uint32_t full = 1,
                     uint32_t max_nodes = 32768, uint32_t max_depth = 32, uint32_t encoding = 2) {
    // Starting all three afresh lets one test call parse several times. The clear matters most: an
    // error record keeps its first code, so an old failure would hide the new one.
    EXPECT_EQ(xmlpa_init(parser_, 0), 1);
    EXPECT_EQ(xmltree_init(tree_, max_nodes, max_depth, full), 1);
    EXPECT_EQ(xmlerr_clear(err_), 1);
    parse_result r{};
    r.ok = xmlpa_parse(parser_, make(document), encoding, flags, tree_, err_);
    uint32_t raised = 0;
    xmlerr_get_error_info(err_, &raised, &r.code, &r.line, &r.column);
    // A parse that succeeds must leave the record unraised. On failure the caller compares the
    // code and position itself.
    if (r.ok == 1) {
      EXPECT_EQ(raised, 0u);
    }
    return r;
  }

  // Text of a node and everything under it: D[attrs] declaration, <name attrs>...</name>,
  // T"text", C"comment", P(target)"content", X"cdata", Y(name)"id".
  std::u32string describe(xmlnode node) {
    // The strings come from make and so live until the end of the test. One set serves the whole
    // subtree instead of new strings for each node.
    xml_name_record name{make(), 0, 0, 0, 0};
    xml_name_record value{make(), 0, 0, 0, 0};
    xml_attribute_record a{make(), make(), 0, 0, 0, 0, 0, 0};
    return describe(node, name, value, a);
  }

  std::u32string describe(xmlnode node, xml_name_record& name, xml_name_record& value,
                          xml_attribute_record& a) {
    std::u32string out;
    auto attributes = [&] {
      // The count is -1 for a node that cannot be explored, and the loop then adds nothing.
      const int32_t count = xmlnode_explore_get_attribute_count(node);
      for (int32_t i = 0; i < count; ++i) {
        xmlnode_explore_get_attribute(node, static_cast<uint32_t>(i), &a);
        out += U" " + text_of(a.name) + U"=\"" + text_of(a.value) + U"\"";
      }
    };
    switch (xmlnode_explore_get_type(node)) {
      case xml_node_xmldecl:
        out += U"D[";
        attributes();
        out += U"]";
        break;
      case xml_node_element: {
        xmlnode_explore_get_tag(node, &name);
        // The tag is copied out before the children are described, because the nested calls write
        // into the same name record. Without the copy, an element a around an element b would
        // close as b.
        const std::u32string tag = text_of(name.text);
        out += U"<" + tag;
        attributes();
        out += U">";
        const int32_t count = xmlnode_explore_get_child_count(node);
        for (int32_t i = 0; i < count; ++i) {
          out += describe(xmlnode_explore_get_child(node, static_cast<uint32_t>(i)), name, value, a);
        }
        out += U"</" + tag + U">";
        break;
      }
      case xml_node_text:
        xmlnode_explore_get_text(node, &value);
        out += U"T\"" + text_of(value.text) + U"\"";
        break;
      case xml_node_comment:
        xmlnode_explore_get_comment(node, &value);
        out += U"C\"" + text_of(value.text) + U"\"";
        break;
      case xml_node_cdata:
        xmlnode_explore_get_cdata(node, &value);
        out += U"X\"" + text_of(value.text) + U"\"";
        break;
      case xml_node_pi:
        xmlnode_explore_get_pi(node, &name, &value);
        out += U"P(" + text_of(name.text) + U")\"" + text_of(value.text) + U"\"";
        break;
      case xml_node_doctype:
        xmlnode_explore_get_doctype(node, &name, &value);
        out += U"Y(" + text_of(name.text) + U")\"" + text_of(value.text) + U"\"";
        break;
      // A node still being filled, or not initialised, reports type 0 and ends up here.
      default:
        out += U"?";
    }
    return out;
  }

  // The document's children, described one after the other.
  std::u32string describe_document() { return describe_tree(tree_); }

  std::u32string describe_tree(xmltree tree) {
    const xmlnode doc = xmltree_explore(tree);
    std::u32string out;
    const int32_t count = xmlnode_explore_get_child_count(doc);
    for (int32_t i = 0; i < count; ++i) {
      out += describe(xmlnode_explore_get_child(doc, static_cast<uint32_t>(i)));
    }
    return out;
  }

  xmlpa parser_ = 0;
  xmltree tree_ = 0;
  xmlerr err_ = 0;
};

// The 1-based column of the needle's first occurrence in a one-line text, plus offset.
inline int32_t column_of(std::u32string_view text, std::u32string_view needle, int32_t offset = 0) {
  // In the text <a b> the needle b has index 3, which gives column 4, or 5 with an offset of 1. A
  // needle that does not occur gives the offset alone, since npos becomes -1 in the cast.
  return static_cast<int32_t>(text.find(needle)) + 1 + offset;
}
