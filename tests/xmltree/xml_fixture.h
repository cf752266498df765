// The units the XML tests need, strings made from and read back into std::u32string, nodes built by
// hand, and a check that every test gives back all the heap blocks it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callmem/callmem.h"
#include "support/ustring_text.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"

// Strings and nodes made through the helpers go into lists and are destroyed in TearDown. A
// fixture built on this one must release its own objects before it calls the base TearDown,
// because the heap is compared there.
class Xml : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_c14n)), 1);
    // Counted once the units are running, so blocks they may hold from their start are not charged
    // to the test.
    blocks_at_start_ = blocks_in_use();
  }

  void TearDown() override {
    // All objects go before the comparison, and the units are shut down last because the destroy
    // calls and the block count still need them.
    for (xmlnode n : nodes_) xmlnode_object_destroy(n);
    for (ustring s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(blocks_in_use(), blocks_at_start_) << "heap blocks left behind";
    units_shut_down(units_table(), units_up_to(unit_index_c14n));
  }

  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }

  // A new string holding text (valid code points only); destroyed at the end of the test.
  ustring make(std::u32string_view text = U"") {
    const ustring s = ustring_object_create();
    EXPECT_NE(s, 0u);
    // Recorded before the load, so the string is destroyed at the end even if loading its text
    // fails.
    strings_.push_back(s);
    load(s, text);
    return s;
  }

public:
  static void load(ustring s, std::u32string_view text) {
    // An empty text is set by clearing the string, so the buffer call below gets at least one code
    // point.
    if (text.empty()) {
      EXPECT_EQ(ustring_clear(s), 1);
      return;
    }
    // The record takes a pointer to non-const data, hence the cast. It points straight at the
    // caller's text, which must stay valid during the call.
    buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
    EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  }

  static std::u32string text_of(ustring s) { return code_points_of(s); }

  static std::string utf8(std::u32string_view text) { return utf8_of(text); }

  // Readable form for failure messages: control characters and non-ASCII as <hex>.
  static std::string show(std::u32string_view text) { return shown(text); }

protected:
  // ---- Nodes built by hand (destroyed one by one at the end of the test) ----

  using attributes = std::initializer_list<std::pair<std::u32string_view, std::u32string_view>>;

  // Returns a node that is still being filled. The caller has to call xmlnode_fill_stop before the
  // node can be explored.
  xmlnode new_node(uint32_t kind, uint32_t attribute_count) {
    const xmlnode n = xmlnode_object_create();
    EXPECT_NE(n, 0u);
    nodes_.push_back(n);
    const int32_t start[2] = {1, 1};
    const int32_t end[2] = {1, 2};
    EXPECT_EQ(xmlnode_init(n, kind, attribute_count, start, end), 1);
    EXPECT_EQ(xmlnode_fill_start(n), 1);
    return n;
  }

  static void fill_attributes(xmlnode n, attributes list) {
    uint32_t i = 0;
    for (const auto& [name, value] : list) {
      xml_attribute_record* a = nullptr;
      // A refused record leaves a null pointer. The assertion returns from this function before
      // the loads below would use it.
      ASSERT_EQ(xmlnode_fill_ref_attribute(n, i++, &a), 1);
      load(a->name, name);
      load(a->value, value);
    }
  }

  // Children are linked while the element is being filled. The element does not destroy them, so
  // each node is freed once, through the list of nodes.
  xmlnode element(std::u32string_view name, attributes list = {},
                  std::initializer_list<xmlnode> children = {}) {
    const xmlnode n = new_node(xml_node_element, static_cast<uint32_t>(list.size()));
    xml_name_record* tag = nullptr;
    EXPECT_EQ(xmlnode_fill_ref_tag(n, &tag), 1);
    load(tag->text, name);
    fill_attributes(n, list);
    for (xmlnode child : children) EXPECT_EQ(xmlnode_link_child(n, child), 1);
    EXPECT_EQ(xmlnode_fill_stop(n), 1);
    return n;
  }

  // A declaration needs one to three attributes; xmlnode_init refuses zero or four.
  xmlnode declaration(attributes list) {
    const xmlnode n = new_node(xml_node_xmldecl, static_cast<uint32_t>(list.size()));
    fill_attributes(n, list);
    EXPECT_EQ(xmlnode_fill_stop(n), 1);
    return n;
  }

  // A comment, text or CDATA node.
  xmlnode valued(uint32_t kind, std::u32string_view value) {
    const xmlnode n = new_node(kind, 0);
    // Stays null for a kind that none of the branches knows, and the value is then not loaded.
    xml_name_record* record = nullptr;
    if (kind == xml_node_comment) {
      EXPECT_EQ(xmlnode_fill_ref_comment(n, &record), 1);
    }
    if (kind == xml_node_text) {
      EXPECT_EQ(xmlnode_fill_ref_text(n, &record), 1);
    }
    if (kind == xml_node_cdata) {
      EXPECT_EQ(xmlnode_fill_ref_cdata(n, &record), 1);
    }
    if (record != nullptr) load(record->text, value);
    EXPECT_EQ(xmlnode_fill_stop(n), 1);
    return n;
  }
  xmlnode text(std::u32string_view value) { return valued(xml_node_text, value); }

  // A processing instruction or document type declaration.
  xmlnode named(uint32_t kind, std::u32string_view name, std::u32string_view value) {
    const xmlnode n = new_node(kind, 0);
    // As in valued, a kind other than the two below leaves both pointers null and the node without
    // name or value.
    xml_name_record* name_record = nullptr;
    xml_name_record* value_record = nullptr;
    if (kind == xml_node_pi) {
      EXPECT_EQ(xmlnode_fill_ref_pi(n, &name_record, &value_record), 1);
    }
    if (kind == xml_node_doctype) {
      EXPECT_EQ(xmlnode_fill_ref_doctype(n, &name_record, &value_record), 1);
    }
    if (name_record != nullptr) load(name_record->text, name);
    if (value_record != nullptr) load(value_record->text, value);
    EXPECT_EQ(xmlnode_fill_stop(n), 1);
    return n;
  }

 private:
  std::vector<ustring> strings_;
  std::vector<xmlnode> nodes_;
  uint64_t blocks_at_start_ = 0;
};
