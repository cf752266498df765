/*
 * Checks the error record, single nodes, the tree builder and reading a finished tree. A node goes
 * through init, fill and stop before it can be explored, and may then be set aside and made into
 * another node. The builder tests drive a tree from start to stop through a small helper that
 * keeps the last code, and look at the order of calls, the limits and who owns the nodes. Several
 * build a second document in the same tree to see which old nodes and strings it takes over. The
 * last test reads one tree from eight threads.
 */
#include "xmltree/xmltree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "xml_fixture.h"
#include "xmlerr/xmlerr.h"
#include "xmlnode/xmlnode.h"

namespace {

// Serves as both start and end wherever a test does not care about the position.
constexpr int32_t at[2] = {1, 1};

// ---- Error record ----

TEST_F(Xml, ErrorRecordKeepsTheFirstAcceptedCode) {
  const xmlerr err = xmlerr_object_create();
  ASSERT_NE(err, 0u);
  // The four variables start with values other than the expected defaults, so a call that returned
  // 1 without writing them would be noticed.
  uint32_t raised = 9;
  uint32_t code = 0;
  int32_t line = -1;
  int32_t column = -1;
  ASSERT_EQ(xmlerr_get_error_info(err, &raised, &code, &line, &column), 1);
  EXPECT_EQ(raised, 0u);
  EXPECT_EQ(code, 100000u);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);

  EXPECT_EQ(xmlerr_raise_error(err, 555, 1, 1), 0) << "not an XML code";
  EXPECT_EQ(xmlerr_error_raised(err), 0);
  // Most of these codes lie one past the end of an accepted run: 101015 is accepted further down
  // and 101016 is refused here, and the same holds for 102001 and 102002 or 129998 and 129999.
  for (uint32_t refused : {101000u, 101016u, 102002u, 108011u, 112009u, 129999u, 130000u}) {
    EXPECT_EQ(xmlerr_raise_error(err, refused, 1, 1), 0) << refused;
  }

  EXPECT_EQ(xmlerr_raise_error(err, 107002, 3, 5), 1);
  EXPECT_EQ(xmlerr_raise_error(err, 101010, 7, 7), 0) << "the first error wins";
  ASSERT_EQ(xmlerr_get_error_info(err, &raised, &code, &line, &column), 1);
  EXPECT_EQ(raised, 1u);
  EXPECT_EQ(code, 107002u);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 5);
  // Every result is optional, so a caller may ask for just some of them.
  EXPECT_EQ(xmlerr_get_error_info(err, nullptr, nullptr, nullptr, nullptr), 1);

  EXPECT_EQ(xmlerr_clear(err), 1);
  EXPECT_EQ(xmlerr_error_raised(err), 0);
  for (uint32_t accepted : {100000u, 101015u, 102001u, 103013u, 104002u, 105004u, 106001u, 107006u,
                            108010u, 109011u, 110002u, 111003u, 112008u, 120001u, 129998u}) {
    EXPECT_EQ(xmlerr_raise_error(err, accepted, 1, 2), 1) << accepted;
    // Without this clear the next code in the list would be refused, since the record keeps the
    // first.
    EXPECT_EQ(xmlerr_clear(err), 1);
  }
  EXPECT_EQ(xmlerr_object_destroy(err), 1);
  // The handle is dead now, and calls on it return 0.
  EXPECT_EQ(xmlerr_error_raised(err), 0);
  EXPECT_EQ(xmlerr_raise_error(err, 107002, 1, 1), 0);
}

// ---- Nodes ----

TEST_F(Xml, NodeInitTakesTheAttributeCountsOfItsKind) {
  struct Case {
    uint32_t kind;
    uint32_t attributes;
    int32_t ok;
  };
  // A declaration takes 1 to 3 attributes, an element 0 to 64, and the other kinds none. The
  // values 0 and 8 are not node kinds.
  const Case cases[] = {
      {xml_node_xmldecl, 0, 0}, {xml_node_xmldecl, 1, 1}, {xml_node_xmldecl, 3, 1},
      {xml_node_xmldecl, 4, 0}, {xml_node_element, 0, 1}, {xml_node_element, 64, 1},
      {xml_node_element, 65, 0}, {xml_node_text, 0, 1},   {xml_node_text, 1, 0},
      {xml_node_comment, 1, 0}, {xml_node_pi, 1, 0},      {xml_node_doctype, 1, 0},
      {xml_node_cdata, 1, 0},   {0, 0, 0},                {8, 0, 0},
  };
  const xmlnode n = xmlnode_object_create();
  for (const Case& c : cases) {
    // One node serves all rows, so an init also has to work on a node that an earlier row
    // initialised or that refused an earlier row.
    EXPECT_EQ(xmlnode_init(n, c.kind, c.attributes, at, at), c.ok) << c.kind << " " << c.attributes;
  }
  EXPECT_EQ(xmlnode_init(n, xml_node_text, 0, nullptr, at), 0);
  EXPECT_EQ(xmlnode_object_destroy(n), 1);
}

TEST_F(Xml, NodesAreFilledThenExplored) {
  const xmlnode n = xmlnode_object_create();
  const int32_t start[2] = {2, 3};
  const int32_t end[2] = {4, 5};
  ASSERT_EQ(xmlnode_init(n, xml_node_element, 1, start, end), 1);
  // After init alone the node has no type and both counts are -1, which differs from the count 0
  // of an empty node that can be explored.
  EXPECT_EQ(xmlnode_explore_get_type(n), 0u) << "not explorable before a fill";
  EXPECT_EQ(xmlnode_explore_get_attribute_count(n), -1);
  EXPECT_EQ(xmlnode_explore_get_child_count(n), -1);
  xml_name_record* tag = nullptr;
  EXPECT_EQ(xmlnode_fill_ref_tag(n, &tag), 0) << "not filling";
  ASSERT_EQ(xmlnode_fill_start(n), 1);
  // A fill cannot be started again while one is running.
  EXPECT_EQ(xmlnode_fill_start(n), 0);
  xml_name_record* wrong = nullptr;
  EXPECT_EQ(xmlnode_fill_ref_text(n, &wrong), 0) << "an element has no text record";
  ASSERT_EQ(xmlnode_fill_ref_tag(n, &tag), 1);
  load(tag->text, U"élan");
  tag->start_line = 2;
  tag->start_column = 4;
  xml_attribute_record* a = nullptr;
  // The node was initialised with one attribute, so index 0 is the last valid one.
  EXPECT_EQ(xmlnode_fill_ref_attribute(n, 1, &a), 0);
  ASSERT_EQ(xmlnode_fill_ref_attribute(n, 0, &a), 1);
  load(a->name, U"k");
  load(a->value, U"v w");
  a->value_end_column = 9;
  // Replaces the end given at init, 4 and 5, by 6 and 7. The position read after the fill must
  // show the new one.
  const int32_t new_end[2] = {6, 7};
  EXPECT_EQ(xmlnode_fill_tag_pos_end(n, new_end), 1);
  const xmlnode child = text(U"t");
  EXPECT_EQ(xmlnode_link_child(n, child), 1);
  // The child is a finished text node, and a text takes no children.
  EXPECT_EQ(xmlnode_link_child(child, n), 0) << "only elements take children";
  ASSERT_EQ(xmlnode_fill_stop(n), 1);
  EXPECT_EQ(xmlnode_fill_stop(n), 0);

  EXPECT_EQ(xmlnode_explore_get_type(n), static_cast<uint32_t>(xml_node_element));
  int32_t got_start[2] = {};
  int32_t got_end[2] = {};
  ASSERT_EQ(xmlnode_explore_get_pos(n, got_start, got_end), 1);
  EXPECT_EQ(got_start[0], 2);
  EXPECT_EQ(got_start[1], 3);
  EXPECT_EQ(got_end[0], 6);
  EXPECT_EQ(got_end[1], 7);
  xml_name_record name{make(), 0, 0, 0, 0};
  ASSERT_EQ(xmlnode_explore_get_tag(n, &name), 1);
  EXPECT_EQ(text_of(name.text), U"élan");
  EXPECT_EQ(name.start_column, 4);
  // The getters check the kind: asking an element for its text fails, though the name record
  // passed is a valid one.
  EXPECT_EQ(xmlnode_explore_get_text(n, &name), 0);
  EXPECT_EQ(xmlnode_compare_tagname(n, make(U"élan")), 1);
  // The comparison distinguishes capitals, also outside ASCII.
  EXPECT_EQ(xmlnode_compare_tagname(n, make(U"Élan")), 0);
  EXPECT_EQ(xmlnode_compare_tagname(child, make(U"")), 0) << "text has no tag name";
  ASSERT_EQ(xmlnode_explore_get_attribute_count(n), 1);
  xml_attribute_record got{make(), make(), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(xmlnode_explore_get_attribute(n, 1, &got), 0);
  ASSERT_EQ(xmlnode_explore_get_attribute(n, 0, &got), 1);
  EXPECT_EQ(text_of(got.name), U"k");
  EXPECT_EQ(text_of(got.value), U"v w");
  EXPECT_EQ(got.value_end_column, 9);
  // The read by reference gives the node's own record: its strings, not copies.
  const xml_attribute_record* own = nullptr;
  EXPECT_EQ(xmlnode_explore_ref_attribute(n, 1, &own), 0);
  EXPECT_EQ(xmlnode_explore_ref_attribute(n, 0, nullptr), 0);
  ASSERT_EQ(xmlnode_explore_ref_attribute(n, 0, &own), 1);
  // Exploring by reference returns the very record that the fill handed out, so the caller must
  // not destroy its strings.
  EXPECT_EQ(own, a);
  EXPECT_EQ(text_of(own->name), U"k");
  EXPECT_EQ(text_of(own->value), U"v w");
  ASSERT_EQ(xmlnode_explore_get_child_count(n), 1);
  EXPECT_EQ(xmlnode_explore_get_child(n, 0), child);
  EXPECT_EQ(xmlnode_explore_get_child(n, 1), 0u);

  EXPECT_EQ(xmlnode_explore_get_child(child, 0), 0u);
  // A finished text reports 0 children, not -1: it can be explored and simply has none.
  EXPECT_EQ(xmlnode_explore_get_child_count(child), 0);
  EXPECT_EQ(xmlnode_explore_get_text(child, &name), 1);
  EXPECT_EQ(text_of(name.text), U"t");
  const xml_name_record* own_name = nullptr;
  EXPECT_EQ(xmlnode_explore_ref_text(n, &own_name), 0) << "an element has no text";
  EXPECT_EQ(xmlnode_explore_ref_tag(child, &own_name), 0) << "text has no tag";
  EXPECT_EQ(xmlnode_explore_ref_tag(n, nullptr), 0);
  ASSERT_EQ(xmlnode_explore_ref_tag(n, &own_name), 1);
  EXPECT_EQ(text_of(own_name->text), U"élan");
  EXPECT_EQ(own_name->start_column, 4);
  ASSERT_EQ(xmlnode_explore_ref_text(child, &own_name), 1);
  EXPECT_EQ(text_of(own_name->text), U"t");

  // Filling again hides the node until it is stopped; clearing makes it uninitialised.
  ASSERT_EQ(xmlnode_fill_start(n), 1);
  EXPECT_EQ(xmlnode_explore_get_type(n), 0u);
  // While the node is being filled again, exploring by reference is refused like the other reads.
  EXPECT_EQ(xmlnode_explore_ref_attribute(n, 0, &own), 0);
  EXPECT_EQ(xmlnode_explore_ref_tag(n, &own_name), 0);
  EXPECT_EQ(xmlnode_fill_stop(n), 1);
  EXPECT_EQ(xmlnode_clear(n), 1);
  EXPECT_EQ(xmlnode_explore_get_type(n), 0u);
  // After a clear the node needs a new init before it can be filled.
  EXPECT_EQ(xmlnode_fill_start(n), 0);
  EXPECT_EQ(xmlnode_object_destroy(n), 1);
  // The child belongs to the fixture's list, which destroys it at the end of the test.
  EXPECT_EQ(xmlnode_object_is(child), 1) << "destroying a node leaves its children";
}

// Strings a fill never asked for read as empty: an element or a processing instruction filled
// without its records, a text filled without its value.
TEST_F(Xml, StringsNeverFilledReadAsEmpty) {
  const int32_t origin[2] = {1, 1};
  struct Case {
    uint32_t kind;
    // Whether xmlnode_compare_tagname has a name to compare for this kind.
    bool compares_names;
  };
  for (const Case c : {Case{xml_node_element, true}, Case{xml_node_pi, true},
                       Case{xml_node_text, false}}) {
    const xmlnode n = xmlnode_object_create();
    ASSERT_EQ(xmlnode_init(n, c.kind, 0, origin, origin), 1);
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
    // The strings start with a text, so a getter that left them alone instead of emptying them
    // would be caught.
    xml_name_record name{make(U"old"), 0, 0, 0, 0};
    xml_name_record value{make(U"old"), 0, 0, 0, 0};
    const int32_t read = c.kind == xml_node_element ? xmlnode_explore_get_tag(n, &name)
                         : c.kind == xml_node_pi    ? xmlnode_explore_get_pi(n, &name, &value)
                                                    : xmlnode_explore_get_text(n, &value);
    EXPECT_EQ(read, 1) << c.kind;
    EXPECT_EQ(text_of(c.kind == xml_node_text ? value.text : name.text), U"") << c.kind;
    // A processing instruction takes part in the comparison as an element does, and its empty name
    // equals the empty string. A text has no name, so even the empty string does not match.
    EXPECT_EQ(xmlnode_compare_tagname(n, make(U"")), c.compares_names ? 1 : 0) << c.kind;
    EXPECT_EQ(xmlnode_compare_tagname(n, make(U"x")), 0) << c.kind;
    EXPECT_EQ(xmlnode_object_destroy(n), 1);
  }
}

// A node set aside is uninitialised but alive; reinitialised it is the node xmlnode_init makes, with
// empty strings, whatever it held before and however many attributes it had.
TEST_F(Xml, NodeSetAsideAndReinitialised) {
  const xmlnode child = text(U"c");
  // Long strings and three attributes give the node plenty of old content that must not show after
  // it is reinitialised.
  const xmlnode n = element(U"a-long-element-name-of-more-than-thirty-two-points",
                            {{U"x", U"1"}, {U"y", std::u32string(300, U'v')}, {U"z", U""}}, {child});
  ASSERT_EQ(xmlnode_set_aside(n), 1);
  EXPECT_EQ(xmlnode_object_is(n), 1);
  EXPECT_EQ(xmlnode_explore_get_type(n), 0u);
  EXPECT_EQ(xmlnode_fill_start(n), 0) << "uninitialised";
  EXPECT_EQ(xmlnode_set_aside(0), 0);

  const int32_t start[2] = {4, 5};
  const int32_t end[2] = {6, 7};
  // These three refusals leave the node usable, as the loop below reinitialises it with success.
  EXPECT_EQ(xmlnode_reinit(n, xml_node_text, 1, start, end), 0) << "text has no attributes";
  EXPECT_EQ(xmlnode_reinit(n, xml_node_element, 65, start, end), 0);
  EXPECT_EQ(xmlnode_reinit(n, xml_node_element, 2, nullptr, end), 0);
  xml_name_record name{make(), 0, 0, 0, 0};
  xml_attribute_record a{make(), make(), 0, 0, 0, 0, 0, 0};
  // The node starts with three attributes. Five makes it grow, one and zero make it shrink, and
  // four brings back records that were written in the round of five and must read as empty again.
  for (uint32_t count : {5u, 1u, 0u, 4u}) {
    // From the second round on, the node is reinitialised straight from its finished state,
    // without being set aside first.
    ASSERT_EQ(xmlnode_reinit(n, xml_node_element, count, start, end), 1) << count;
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
    int32_t s[2] = {};
    int32_t e[2] = {};
    ASSERT_EQ(xmlnode_explore_get_pos(n, s, e), 1);
    // Line and column are folded into one number: 4 and 5 become 45, and the end 6 and 7 becomes
    // 67.
    EXPECT_EQ(s[0] * 10 + s[1], 45);
    EXPECT_EQ(e[0] * 10 + e[1], 67);
    ASSERT_EQ(xmlnode_explore_get_tag(n, &name), 1);
    EXPECT_EQ(ustring_length(name.text), 0) << count;
    // The positions inside the records are reset too, not just the strings.
    EXPECT_EQ(name.start_line, 0);
    EXPECT_EQ(xmlnode_explore_get_child_count(n), 0);
    ASSERT_EQ(xmlnode_explore_get_attribute_count(n), static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(xmlnode_explore_get_attribute(n, i, &a), 1);
      EXPECT_EQ(ustring_length(a.name) + ustring_length(a.value), 0) << count << " " << i;
      EXPECT_EQ(a.value_end_column, 0);
    }
    // Filled again, as the parser fills it, before the next round.
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    for (uint32_t i = 0; i < count; ++i) {
      xml_attribute_record* slot = nullptr;
      ASSERT_EQ(xmlnode_fill_ref_attribute(n, i, &slot), 1);
      load(slot->name, U"n");
      // Written into all records of this round, so the next one finds text and a column it has to
      // reset.
      load(slot->value, std::u32string(40, U'w'));
      slot->value_end_column = 9;
    }
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
  }
  // A reinit that needs more attribute records than the node keeps, with the heap refusing: 0, and
  // the node is set aside with nothing lost.
  callmem_fail_allocations(0, 1);
  // Nine attributes are more than any earlier round used, so new records are needed while
  // allocation is made to fail.
  EXPECT_EQ(xmlnode_reinit(n, xml_node_element, 9, start, end), 0);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(xmlnode_explore_get_type(n), 0u);
  // After the failed attempt the node can still become another kind.
  ASSERT_EQ(xmlnode_reinit(n, xml_node_comment, 0, start, end), 1);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(n), -1) << "not explorable before fill_stop";
}

// A reinit that must leave a string alone is refused by a node that holds it among the strings the
// reinit would keep or empty, and the string keeps its text; a string the node keeps only as room
// beyond the attribute count does not stand in the way.
TEST_F(Xml, NodeHoldingTheKeptStringIsNotReused) {
  const xmlnode n = element(U"e", {{U"k", U"v"}, {U"l", U"w"}}, {});
  const xml_name_record* tag = nullptr;
  const xml_attribute_record* first = nullptr;
  const xml_attribute_record* second = nullptr;
  ASSERT_EQ(xmlnode_explore_ref_tag(n, &tag), 1);
  ASSERT_EQ(xmlnode_explore_ref_attribute(n, 0, &first), 1);
  ASSERT_EQ(xmlnode_explore_ref_attribute(n, 1, &second), 1);
  // The handles are copied out of the records, so the test can name the same strings after the
  // node has been reinitialised.
  const ustring name = tag->text;
  const ustring in_room = second->value;
  const int32_t at[2] = {1, 1};
  // With one attribute kept, the node holds its tag name and the name and value of the first
  // attribute. Naming any of these as the string to spare makes the reinit fail.
  for (const ustring s : {name, first->name, first->value}) {
    EXPECT_EQ(xmlnode_holds_string(n, s, 1), 1);
    EXPECT_EQ(xmlnode_reinit_to_overwrite(n, xml_node_element, 1, at, at, s), 0);
  }
  // The refusals must not have emptied anything on the way.
  EXPECT_EQ(text_of(name), U"e");
  EXPECT_EQ(text_of(first->value), U"v");
  // The value of the second attribute lies beyond a count of 1, so it does not count as held; with
  // a count of 2 it does.
  EXPECT_EQ(xmlnode_holds_string(n, in_room, 1), 0);
  EXPECT_EQ(xmlnode_holds_string(n, in_room, 2), 1);
  EXPECT_EQ(xmlnode_reinit_to_overwrite(n, xml_node_element, 2, at, at, in_room), 0);
  // Strings are compared by handle: another string with the same text v is not held.
  EXPECT_EQ(xmlnode_holds_string(n, make(U"v"), 2), 0);
  EXPECT_EQ(xmlnode_holds_string(n, 0, 2), 0);
  EXPECT_EQ(xmlnode_holds_string(0, name, 2), 0);
  // One attribute is enough here, so the spared string stays in the unused second record and keeps
  // its w.
  EXPECT_EQ(xmlnode_reinit_to_overwrite(n, xml_node_element, 1, at, at, in_room), 1);
  EXPECT_EQ(text_of(in_room), U"w");
  // A string handle of 0 means there is nothing to spare, and the count of 2 that was refused
  // above now works.
  EXPECT_EQ(xmlnode_reinit_to_overwrite(n, xml_node_element, 2, at, at, 0), 1);
}

// A node reused as one kind after another: the strings a kind leaves unused keep what an earlier
// kind wrote into them until a kind that uses them comes back, and then they read out empty.
TEST_F(Xml, NodeReusedAcrossKindsReadsOutEmpty) {
  const xmlnode n = element(U"e", {{U"k", U"v"}}, {});
  const int32_t at[2] = {1, 1};
  xml_name_record name{make(), 0, 0, 0, 0};
  xml_name_record value{make(), 0, 0, 0, 0};
  xml_attribute_record a{make(), make(), 0, 0, 0, 0, 0, 0};
  // The element comes back after a text, a comment and a CDATA node. Its name and attribute
  // strings, written earlier, must then read as empty although other kinds used the node in
  // between.
  const uint32_t kinds[] = {xml_node_text, xml_node_element, xml_node_pi,   xml_node_comment,
                            xml_node_element, xml_node_doctype, xml_node_cdata, xml_node_element};
  for (const uint32_t kind : kinds) {
    const uint32_t count = kind == xml_node_element ? 1 : 0;
    ASSERT_EQ(xmlnode_set_aside(n), 1);
    ASSERT_EQ(xmlnode_reinit(n, kind, count, at, at), 1) << kind;
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
    switch (kind) {
      case xml_node_element:
        ASSERT_EQ(xmlnode_explore_get_tag(n, &name), 1);
        ASSERT_EQ(xmlnode_explore_get_attribute(n, 0, &a), 1);
        // The sum is 0 only if all three strings are empty.
        EXPECT_EQ(ustring_length(name.text) + ustring_length(a.name) + ustring_length(a.value), 0);
        break;
      case xml_node_pi:
      case xml_node_doctype:
        ASSERT_EQ(kind == xml_node_pi ? xmlnode_explore_get_pi(n, &name, &value)
                                      : xmlnode_explore_get_doctype(n, &name, &value),
                  1);
        EXPECT_EQ(ustring_length(name.text) + ustring_length(value.text), 0) << kind;
        break;
      default:
        ASSERT_EQ(kind == xml_node_text      ? xmlnode_explore_get_text(n, &value)
                  : kind == xml_node_comment ? xmlnode_explore_get_comment(n, &value)
                                             : xmlnode_explore_get_cdata(n, &value),
                  1);
        EXPECT_EQ(ustring_length(value.text), 0) << kind;
    }
    // Every string the kind has is written, as the parser writes it.
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    // The pointers stay null where the kind has no such string: an element sets the first, a
    // processing instruction or document type sets both, and the rest set the second.
    xml_name_record* first = nullptr;
    xml_name_record* second = nullptr;
    xml_attribute_record* slot = nullptr;
    switch (kind) {
      case xml_node_element:
        ASSERT_EQ(xmlnode_fill_ref_tag(n, &first), 1);
        ASSERT_EQ(xmlnode_fill_ref_attribute(n, 0, &slot), 1);
        load(slot->name, U"name");
        load(slot->value, U"value");
        break;
      case xml_node_pi: ASSERT_EQ(xmlnode_fill_ref_pi(n, &first, &second), 1); break;
      case xml_node_doctype: ASSERT_EQ(xmlnode_fill_ref_doctype(n, &first, &second), 1); break;
      case xml_node_text: ASSERT_EQ(xmlnode_fill_ref_text(n, &second), 1); break;
      case xml_node_comment: ASSERT_EQ(xmlnode_fill_ref_comment(n, &second), 1); break;
      default: ASSERT_EQ(xmlnode_fill_ref_cdata(n, &second), 1);
    }
    if (first != nullptr) load(first->text, U"first");
    // Leaves text behind for the next kind in the list to find.
    if (second != nullptr) load(second->text, U"second");
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
  }
}

// ---- Tree builder ----

// A tree being built, with short forms of the builder steps that keep the last code.
struct builder {
  xmltree tree = 0;
  uint32_t code = 0;
  xmlnode doc = 0;

  // Afterwards the tree is being built and doc is its open document node. EXPECT is used because
  // ASSERT returns from the function, which a constructor does not allow.
  builder(uint32_t max_nodes, uint32_t max_depth, uint32_t full) {
    tree = xmltree_object_create();
    EXPECT_EQ(xmltree_init(tree, max_nodes, max_depth, full), 1);
    EXPECT_EQ(xmltree_build_start(tree, &code), 1);
    doc = xmltree_build_get_document_node(tree, &code);
    EXPECT_NE(doc, 0u);
  }
  // The tree owns the nodes built in it, so they need no destroying by the test.
  ~builder() { xmltree_object_destroy(tree); }
  // A copy would destroy the same tree a second time.
  builder(const builder&) = delete;
  builder& operator=(const builder&) = delete;

  xmlnode decl() { return xmltree_build_new_xmldecl(tree, 1, at, at, &code); }
  xmlnode doctype() { return xmltree_build_new_doctype(tree, at, at, &code); }
  xmlnode comment(xmlnode parent) { return xmltree_build_new_comment(tree, parent, at, at, &code); }
  // With blank set to 1 the text may stand before the root; with 0 the builder refuses it there
  // with code 9.
  xmlnode text(xmlnode parent, uint32_t blank) {
    return xmltree_build_new_text(tree, parent, at, at, blank, &code);
  }
  xmlnode cdata(xmlnode parent) { return xmltree_build_new_cdata(tree, parent, at, at, &code); }
  // The new element becomes the innermost open one, and further nodes must name it as their parent
  // until it is popped.
  xmlnode tag(xmlnode parent) { return xmltree_build_new_tag(tree, parent, 0, at, at, &code); }
  // Closes the element and returns the one around it, so popping the root gives the document node.
  xmlnode pop(xmlnode node) { return xmltree_build_pop_parent(tree, node, &code); }
  int32_t stop() { return xmltree_build_stop(tree, &code); }
};

TEST_F(Xml, BuilderCodes) {
  struct Case {
    const char* name;
    uint32_t max_nodes;
    uint32_t max_depth;
    uint32_t full;
    std::function<uint32_t(builder&)> steps;  // gives the last step's result (0 on failure)
    uint32_t code;
  };
  // All steps but the last must work, and the last must return 0 with the given code. In the row
  // for depth, the document node counts as a level: with a depth of 3, two nested elements fit and
  // the third is refused with code 2. The row for a bad handle passes a node where a tree is
  // expected.
  const Case cases[] = {
      {"too many nodes", 3, 3, 0,
       [](builder& b) {
         // The limit of 3 leaves the document node out: the root, the text and the first comment
         // fill it, and the second comment is refused.
         const xmlnode root = b.tag(b.doc);
         b.text(root, 0);
         b.comment(root);
         return b.comment(root);
       },
       1},
      {"too deep", 32, 3, 0,
       [](builder& b) { return b.tag(b.tag(b.tag(b.doc))); }, 2},
      {"declaration missing", 32, 32, 1, [](builder& b) { return b.comment(b.doc); }, 3},
      {"declaration missing at the end", 32, 32, 1,
       [](builder& b) { return static_cast<uint32_t>(b.stop()); }, 3},
      {"blank text dropped before the declaration", 32, 32, 1,
       [](builder& b) {
         // This check looks for the declaration without adding a node, so blank text that is
         // dropped can still be reported as coming too early.
         return static_cast<uint32_t>(
             xmltree_check_xmldecl_already_exists(b.tree, b.doc, at, at, &b.code));
       },
       3},
      {"second declaration", 32, 32, 1,
       [](builder& b) {
         b.decl();
         return b.decl();
       },
       4},
      {"declaration in a fragment", 32, 32, 0, [](builder& b) { return b.decl(); }, 5},
      {"second document type", 32, 32, 1,
       [](builder& b) {
         b.decl();
         b.doctype();
         return b.doctype();
       },
       6},
      {"document type after the root", 32, 32, 1,
       [](builder& b) {
         b.decl();
         // The root is still open here; that it has been added is enough to refuse the document
         // type.
         b.tag(b.doc);
         return b.doctype();
       },
       7},
      {"document type in a fragment", 32, 32, 0, [](builder& b) { return b.doctype(); }, 8},
      {"text before the root", 32, 32, 0, [](builder& b) { return b.text(b.doc, 0); }, 9},
      {"CDATA before the root", 32, 32, 0, [](builder& b) { return b.cdata(b.doc); }, 9},
      {"second root", 32, 32, 0,
       [](builder& b) {
         // The root is closed first, so the parent is right and the refusal comes from there being
         // a root already.
         b.pop(b.tag(b.doc));
         return b.tag(b.doc);
       },
       10},
      {"text after the root", 32, 32, 0,
       [](builder& b) {
         b.pop(b.tag(b.doc));
         return b.text(b.doc, 0);
       },
       10},
      {"element open at the end", 32, 32, 0,
       [](builder& b) {
         b.tag(b.doc);
         return static_cast<uint32_t>(b.stop());
       },
       11},
      {"started twice", 32, 32, 0,
       [](builder& b) { return static_cast<uint32_t>(xmltree_build_start(b.tree, &b.code)); }, 12},
      {"not building", 32, 32, 0,
       [](builder& b) {
         b.stop();
         // The build has been stopped, so the node handle is still good but the tree takes no more
         // nodes.
         return b.comment(b.doc);
       },
       13},
      {"stopped twice", 32, 32, 0,
       [](builder& b) {
         b.stop();
         return static_cast<uint32_t>(b.stop());
       },
       13},
      {"started after the build", 32, 32, 0,
       [](builder& b) {
         b.stop();
         return static_cast<uint32_t>(xmltree_build_start(b.tree, &b.code));
       },
       14},
      {"missing position", 32, 32, 0,
       [](builder& b) { return xmltree_build_new_comment(b.tree, b.doc, nullptr, at, &b.code); },
       102},
      {"missing parent", 32, 32, 0, [](builder& b) { return b.tag(0); }, 102},
      {"bad tree handle", 32, 32, 0,
       [](builder& b) { return xmltree_build_new_comment(b.doc, b.doc, at, at, &b.code); }, 104},
      {"uninitialised tree", 32, 32, 0,
       [](builder& b) {
         // The clear takes the tree back to uninitialised, which has a code of its own, 103, apart
         // from 13 for a tree that is not building.
         xmltree_clear(b.tree);
         return b.comment(b.doc);
       },
       103},
      {"parent not the innermost element", 32, 32, 0,
       [](builder& b) {
         const xmlnode root = b.tag(b.doc);
         // This child is now the innermost open element, so naming the root as parent again is
         // refused.
         b.tag(root);
         return b.tag(root);
       },
       105},
      {"parent not open", 32, 32, 0,
       [](builder& b) {
         const xmlnode root = b.tag(b.doc);
         const xmlnode child = b.tag(root);
         // Once popped, the child can no longer take a text, although the root around it is still
         // open.
         b.pop(child);
         return b.text(child, 0);
       },
       105},
      {"document node popped", 32, 32, 0, [](builder& b) { return b.pop(b.doc); }, 105},
  };
  for (const Case& c : cases) {
    builder b(c.max_nodes, c.max_depth, c.full);
    // Set back after the constructor's calls, so the code compared below comes from the steps.
    b.code = 0;
    // The expected 0 covers both kinds of step, those that return a node and those that return a
    // success flag.
    EXPECT_EQ(c.steps(b), 0u) << c.name;
    EXPECT_EQ(b.code, c.code) << c.name;
  }
  builder b(32, 32, 0);
  EXPECT_EQ(xmltree_build_new_comment(b.tree, b.doc, at, at, nullptr), 0u) << "no code pointer";
}

TEST_F(Xml, BuilderReportsANodeThatCannotBeAllocated) {
  // The tree has to exist before the loop takes all remaining nodes, because it needs its document
  // node.
  builder b(32, 32, 0);
  std::vector<xmlnode> filler;
  for (;;) {
    const xmlnode n = xmlnode_object_create();
    // Creation returns 0 when no more node handles can be had, and that ends the loop.
    if (n == 0) break;
    filler.push_back(n);
  }
  EXPECT_EQ(b.tag(b.doc), 0u);
  EXPECT_EQ(b.code, 101u);
  // The filler nodes are not in the fixture's list, so they are destroyed here. This also makes
  // room for the next attempt.
  for (xmlnode n : filler) xmlnode_object_destroy(n);
  EXPECT_NE(b.tag(b.doc), 0u);
  // A step that succeeds sets the code back to 0, so the old 101 does not linger. The failed step
  // has left the tree fit for use.
  EXPECT_EQ(b.code, 0u);
}

// xmltree_init sets the last document's nodes aside; the next build makes its nodes out of them and
// destroys those it leaves when it stops; xmltree_clear destroys them all.
TEST_F(Xml, TreeBuildsTheNextDocumentOutOfTheLastOnesNodes) {
  builder b(32, 32, 0);
  const xmlnode root = b.tag(b.doc);
  // Five nodes in all: the root and its four texts.
  std::vector<xmlnode> old = {root};
  for (int i = 0; i < 4; ++i) old.push_back(b.text(root, 0));
  EXPECT_EQ(b.pop(root), b.doc);
  ASSERT_EQ(b.stop(), 1);

  // Init does not destroy the old nodes. They stay alive but uninitialised, ready for the next
  // build.
  ASSERT_EQ(xmltree_init(b.tree, 32, 32, 0), 1);
  for (xmlnode n : old) EXPECT_EQ(xmlnode_explore_get_type(n), 0u) << "set aside";
  ASSERT_EQ(xmltree_build_start(b.tree, &b.code), 1);
  b.doc = xmltree_build_get_document_node(b.tree, &b.code);
  // Takes over one of the five old nodes, and the element below takes another. The three left are
  // destroyed at the stop.
  const xmlnode decl_like = b.comment(b.doc);
  const xmlnode new_root = xmltree_build_new_tag(b.tree, b.doc, 2, at, at, &b.code);
  ASSERT_NE(decl_like, 0u);
  ASSERT_NE(new_root, 0u);
  // The builder returns a node that has been initialised but not filled, so its count of 2 cannot
  // be read yet.
  EXPECT_EQ(xmlnode_explore_get_attribute_count(new_root), -1) << "filling is the caller's";
  ASSERT_EQ(xmlnode_fill_start(new_root), 1);
  ASSERT_EQ(xmlnode_fill_stop(new_root), 1);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(new_root), 2);
  EXPECT_EQ(b.pop(new_root), b.doc);
  ASSERT_EQ(b.stop(), 1);
  EXPECT_EQ(xmltree_explore_root(b.tree), new_root);
  ASSERT_EQ(xmlnode_explore_get_child_count(b.doc), 2);
  // The old root had four texts as children; a node that is reused must have lost them.
  EXPECT_EQ(xmlnode_explore_get_child_count(new_root), 0) << "no child of the old root is left";
  int alive = 0;
  for (xmlnode n : old) alive += xmlnode_object_is(n);
  EXPECT_EQ(alive, 2) << "the two nodes taken over stay, the three left are destroyed";

  // The second init sets the two nodes aside again, so the clear is tested on nodes in that state.
  ASSERT_EQ(xmltree_init(b.tree, 32, 32, 0), 1);
  EXPECT_EQ(xmltree_clear(b.tree), 1);
  EXPECT_EQ(xmlnode_object_is(decl_like), 0);
  EXPECT_EQ(xmlnode_object_is(new_root), 0);
}

// A build whose builder overwrites every string it is handed: the reused nodes keep the strings of
// their kind for it (a string handed out and not written reads as it was, here a processing
// instruction's content as a text's), and the next build without the mode empties them again.
TEST_F(Xml, TreeBuildsOutOfTheLastNodesForABuilderThatOverwrites) {
  builder b(32, 32, 0);
  uint32_t code = 0;
  // A tree outside a build refuses the mode: before init with one code, and after init but before
  // the start with another.
  const xmltree idle = xmltree_object_create();
  EXPECT_EQ(xmltree_build_overwrite_strings(idle, 0, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_initialised);
  ASSERT_EQ(xmltree_init(idle, 32, 32, 0), 1);
  EXPECT_EQ(xmltree_build_overwrite_strings(idle, 0, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_building);
  // The code pointer is required, as in the other builder steps.
  EXPECT_EQ(xmltree_build_overwrite_strings(idle, 0, nullptr), 0);
  xmltree_object_destroy(idle);

  // The last document: an element with a name and an attribute, and a processing instruction.
  const xmlnode root = xmltree_build_new_tag(b.tree, b.doc, 1, at, at, &b.code);
  ASSERT_EQ(xmlnode_fill_start(root), 1);
  xml_name_record* tag = nullptr;
  xml_attribute_record* a = nullptr;
  ASSERT_EQ(xmlnode_fill_ref_tag(root, &tag), 1);
  ASSERT_EQ(xmlnode_fill_ref_attribute(root, 0, &a), 1);
  load(tag->text, U"old-name");
  load(a->name, U"k");
  load(a->value, U"old-value");
  ASSERT_EQ(xmlnode_fill_stop(root), 1);
  // The second node of this document. The later builds turn it into a text, so its content string
  // becomes the text's string.
  const xmlnode pi = xmltree_build_new_pi(b.tree, root, at, at, &b.code);
  xml_name_record* target = nullptr;
  xml_name_record* content = nullptr;
  ASSERT_EQ(xmlnode_fill_start(pi), 1);
  ASSERT_EQ(xmlnode_fill_ref_pi(pi, &target, &content), 1);
  load(target->text, U"old-target");
  load(content->text, U"old-content");
  ASSERT_EQ(xmlnode_fill_stop(pi), 1);
  EXPECT_EQ(b.pop(root), b.doc);
  // Both nodes are finished and the build is stopped, so the init in the loop sets them aside.
  ASSERT_EQ(b.stop(), 1);

  xml_name_record name{make(), 0, 0, 0, 0};
  xml_name_record value{make(), 0, 0, 0, 0};
  xml_attribute_record read{make(), make(), 0, 0, 0, 0, 0, 0};
  // The round with the mode comes first: it leaves old-value and old-content in place, so the
  // round without it has something to empty.
  for (const bool overwrite : {true, false}) {
    ASSERT_EQ(xmltree_init(b.tree, 32, 32, 0), 1);
    ASSERT_EQ(xmltree_build_start(b.tree, &b.code), 1);
    if (overwrite) {
      // Called after the start and before any node is made, so it holds for all nodes of this
      // build. The 0 means that no string has to be spared.
      ASSERT_EQ(xmltree_build_overwrite_strings(b.tree, 0, &b.code), 1);
      EXPECT_EQ(b.code, xmltree_code_none);
    }
    b.doc = xmltree_build_get_document_node(b.tree, &b.code);
    // The element again, its name handed out and overwritten, its attribute handed out only; then
    // a text where the processing instruction was.
    const xmlnode element = xmltree_build_new_tag(b.tree, b.doc, 1, at, at, &b.code);
    // The old nodes are handed out again in an order the test relies on: the element gets the old
    // root.
    ASSERT_EQ(element, root);
    ASSERT_EQ(xmlnode_fill_start(element), 1);
    ASSERT_EQ(xmlnode_fill_ref_tag(element, &tag), 1);
    ASSERT_EQ(xmlnode_fill_ref_attribute(element, 0, &a), 1);
    // The attribute was handed out as well but is left unwritten on purpose, to see what it still
    // holds.
    load(tag->text, U"new");
    ASSERT_EQ(xmlnode_fill_stop(element), 1);
    const xmlnode text = b.text(element, 0);
    // The text gets the node that was the processing instruction.
    ASSERT_EQ(text, pi);
    ASSERT_EQ(xmlnode_fill_start(text), 1);
    ASSERT_EQ(xmlnode_fill_ref_text(text, &content), 1);
    ASSERT_EQ(xmlnode_fill_stop(text), 1);
    EXPECT_EQ(b.pop(element), b.doc);
    ASSERT_EQ(b.stop(), 1);
    ASSERT_EQ(xmlnode_explore_get_tag(element, &name), 1);
    EXPECT_EQ(text_of(name.text), U"new");
    ASSERT_EQ(xmlnode_explore_get_attribute(element, 0, &read), 1);
    // With the mode the unwritten value still reads as before; without it the reinit has emptied
    // the string.
    EXPECT_EQ(text_of(read.value), overwrite ? U"old-value" : U"") << overwrite;
    ASSERT_EQ(xmlnode_explore_get_text(text, &value), 1);
    EXPECT_EQ(text_of(value.text), overwrite ? U"old-content" : U"") << overwrite;
  }
}

// A builder driven by hand that names a second kept string after the node holding the first was
// set apart: the call is refused, the first string still reads as it was, and once the tree goes
// no heap block is left.
TEST_F(Xml, SecondKeptStringIsRefusedOnceANodeIsSetApart) {
  // Counted before the builder exists and compared after its scope ends, so a lost node shows up
  // here rather than at the end of the test.
  const uint64_t blocks_before = blocks_in_use();
  {
    builder b(32, 32, 0);
    const xmlnode root = b.tag(b.doc);
    // Both lists are in the order the texts were made: index 0 is the first text, index 2 the
    // third.
    std::vector<ustring> texts;
    std::vector<xmlnode> old;
    for (const std::u32string_view value : {U"first", U"second", U"third"}) {
      const xmlnode n = b.text(root, 0);
      xml_name_record* record = nullptr;
      ASSERT_EQ(xmlnode_fill_start(n), 1);
      ASSERT_EQ(xmlnode_fill_ref_text(n, &record), 1);
      load(record->text, value);
      ASSERT_EQ(xmlnode_fill_stop(n), 1);
      old.push_back(n);
      // These handles belong to the nodes' own records and stay good only as long as the nodes do.
      texts.push_back(record->text);
    }
    EXPECT_EQ(b.pop(root), b.doc);
    ASSERT_EQ(b.stop(), 1);

    ASSERT_EQ(xmltree_init(b.tree, 32, 32, 0), 1);
    ASSERT_EQ(xmltree_build_start(b.tree, &b.code), 1);
    // The first text's string is to be spared, so the node that holds it cannot be reused in this
    // build.
    ASSERT_EQ(xmltree_build_overwrite_strings(b.tree, texts[0], &b.code), 1);
    b.doc = xmltree_build_get_document_node(b.tree, &b.code);
    // The old root comes first in the order of reuse and does not hold the spared string.
    ASSERT_EQ(b.tag(b.doc), root);
    EXPECT_EQ(b.text(root, 0), old[2]) << "the first text is set apart, the last takes its place";
    // The string to spare was settled when the first node was set apart. Naming another one now is
    // inconsistent and is refused.
    EXPECT_EQ(xmltree_build_overwrite_strings(b.tree, texts[1], &b.code), 0);
    EXPECT_EQ(b.code, xmltree_code_inconsistent);
    // What is left of the old nodes is the second text. The refused call has not protected its
    // string, so it is handed out.
    EXPECT_EQ(b.text(root, 0), old[1]) << "reused: its string is not kept";
    EXPECT_EQ(text_of(texts[0]), U"first");
    EXPECT_EQ(b.pop(root), b.doc);
    ASSERT_EQ(b.stop(), 1);
    // The builder is still alive at this point, so it is the stop, not the end of the tree, that
    // destroyed the node.
    EXPECT_EQ(xmlnode_object_is(old[0]), 0) << "the node set apart goes when the build stops";
  }
  EXPECT_EQ(blocks_in_use(), blocks_before) << "heap blocks left after the tree went";
}

TEST_F(Xml, TreeLimits) {
  const xmltree tree = xmltree_object_create();
  // A tree takes 3 to 32768 nodes and a depth of 2 to 32. The four refused calls lie one step
  // outside these bounds, and the last call uses both lower ones.
  EXPECT_EQ(xmltree_init(tree, 2, 32, 1), 0);
  EXPECT_EQ(xmltree_init(tree, 32769, 32, 1), 0);
  EXPECT_EQ(xmltree_init(tree, 3, 1, 1), 0);
  EXPECT_EQ(xmltree_init(tree, 3, 33, 1), 0);
  EXPECT_EQ(xmltree_init(tree, 3, 2, 0), 1);
  xmltree_object_destroy(tree);

  {  // The requester's limits: 449 nodes besides the document node.
    builder b(449, 3, 0);
    const xmlnode root = b.tag(b.doc);
    // The root and 448 comments make 449 nodes, so the next one is refused with code 1.
    for (int i = 1; i < 449; ++i) ASSERT_NE(b.comment(root), 0u) << i;
    EXPECT_EQ(b.comment(root), 0u);
    EXPECT_EQ(b.code, 1u);
    // The limit on nodes also stops an element here, although the depth of 3 would still allow one
    // under the root.
    EXPECT_EQ(b.tag(root), 0u);
    EXPECT_EQ(b.code, 1u);
  }
  {  // Depth 2: a root without child elements.
    builder b(3, 2, 0);
    const xmlnode root = b.tag(b.doc);
    ASSERT_NE(root, 0u);
    // The document node is level 1 and the root level 2, so no element fits below the root.
    EXPECT_EQ(b.tag(root), 0u);
    EXPECT_EQ(b.code, 2u);
  }
  {  // Depth 32: 31 nested elements, never a 32nd.
    builder b(32768, 32, 0);
    xmlnode parent = b.doc;
    // Together with the document node, 31 elements reach the depth of 32.
    for (int depth = 1; depth <= 31; ++depth) {
      parent = b.tag(parent);
      ASSERT_NE(parent, 0u) << depth;
    }
    EXPECT_EQ(b.tag(parent), 0u);
    EXPECT_EQ(b.code, 2u);
    EXPECT_EQ(b.tag(parent), 0u) << "a refused element leaves the stack as it was";
    EXPECT_EQ(b.code, 2u);
    // One pop for each element leads back to the document node. This would fail if a refused
    // element had been put on the stack.
    for (int depth = 31; depth >= 1; --depth) parent = b.pop(parent);
    EXPECT_EQ(parent, b.doc);
    EXPECT_EQ(b.stop(), 1);
  }
}

TEST_F(Xml, BuiltTreeIsExploredAndClearedByItsOwner) {
  builder b(32, 32, 1);
  EXPECT_EQ(xmltree_explore(b.tree), 0u) << "not built yet";
  // The tree was made as a full document, so the declaration has to come before any other node.
  const xmlnode decl = b.decl();
  ASSERT_NE(decl, 0u);
  // Blank text is kept as a node of its own, which makes the root the third child, with index 2.
  ASSERT_NE(b.text(b.doc, 1), 0u) << "blank text before the root";
  const xmlnode root = b.tag(b.doc);
  ASSERT_NE(root, 0u);
  // The builder does not fill nodes. The root must be filled and stopped before its child can be
  // read below.
  ASSERT_EQ(xmlnode_fill_start(root), 1);
  ASSERT_EQ(xmlnode_fill_stop(root), 1);
  const xmlnode t = b.text(root, 0);
  ASSERT_NE(t, 0u);
  ASSERT_EQ(xmlnode_fill_start(t), 1);
  ASSERT_EQ(xmlnode_fill_stop(t), 1);
  EXPECT_EQ(b.pop(root), b.doc);
  ASSERT_EQ(b.stop(), 1);
  EXPECT_EQ(xmltree_explore(b.tree), b.doc);
  EXPECT_EQ(xmltree_explore_root(b.tree), root);
  ASSERT_EQ(xmlnode_explore_get_child_count(b.doc), 3);
  EXPECT_EQ(xmlnode_explore_get_child(b.doc, 0), decl);
  EXPECT_EQ(xmlnode_explore_get_child(b.doc, 2), root);
  EXPECT_EQ(xmlnode_explore_get_child(root, 0), t);

  // From here on the handles root and t are dead, while b.doc stays in use.
  EXPECT_EQ(xmltree_clear(b.tree), 1);
  EXPECT_EQ(xmlnode_object_is(root), 0) << "the tree owns its nodes";
  EXPECT_EQ(xmlnode_object_is(t), 0);
  EXPECT_EQ(xmltree_explore(b.tree), 0u);
  EXPECT_EQ(xmltree_init(b.tree, 3, 2, 0), 1);
  // The tree has been initialised but not started, so there is no document node to get and the
  // count is -1.
  EXPECT_EQ(xmlnode_explore_get_child_count(xmltree_build_get_document_node(b.tree, &b.code)), -1)
      << "not building";
  // The document node outlives the clear and the init. It has lost its three children but can be
  // explored.
  EXPECT_EQ(xmlnode_explore_get_child_count(b.doc), 0) << "the document node starts empty";
}

// ---- Concurrent exploring ----

// Everything explore gives of a node and its subtree, in one text.
std::u32string walk(xmlnode node, xml_name_record& name, xml_attribute_record& attribute) {
  std::u32string out;
  const uint32_t kind = xmlnode_explore_get_type(node);
  // The kind goes in as one character, counted up from the character 0.
  out += static_cast<char32_t>(U'0' + kind);
  int32_t start[2] = {};
  int32_t end[2] = {};
  // A failed read puts a mark into the text that a good walk of this tree does not have, so the
  // comparison with the expected text fails.
  if (xmlnode_explore_get_pos(node, start, end) != 1) return U"!";
  // The line is added as a bare code point; it only has to be the same in all walks, not readable.
  out += static_cast<char32_t>(start[0]);
  if (kind == xml_node_element) {
    if (xmlnode_explore_get_tag(node, &name) != 1) return U"!";
    // The name is copied into the result before the children are walked, because they reuse the
    // same records.
    out += Xml::text_of(name.text);
    const int32_t attributes = xmlnode_explore_get_attribute_count(node);
    for (int32_t i = 0; i < attributes; ++i) {
      if (xmlnode_explore_get_attribute(node, static_cast<uint32_t>(i), &attribute) != 1) return U"!";
      out += U" " + Xml::text_of(attribute.name) + U"=" + Xml::text_of(attribute.value);
    }
    out += U"{";
    const int32_t children = xmlnode_explore_get_child_count(node);
    for (int32_t i = 0; i < children; ++i) {
      out += walk(xmlnode_explore_get_child(node, static_cast<uint32_t>(i)), name, attribute);
    }
    out += U"}";
  } else if (kind == xml_node_text) {
    if (xmlnode_explore_get_text(node, &name) != 1) return U"!";
    out += Xml::text_of(name.text);
  }
  return out;
}

TEST_F(Xml, EightThreadsExploreOneBuiltTree) {
  builder b(32768, 32, 0);
  // Serves both kinds of node. Asking for the tag record works for an element and fails for a
  // text, and that answer picks the branch.
  auto fill = [this](xmlnode n, std::u32string_view name, std::u32string_view value) {
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    xml_name_record* record = nullptr;
    if (xmlnode_fill_ref_tag(n, &record) == 1) {
      load(record->text, name);
      xml_attribute_record* a = nullptr;
      ASSERT_EQ(xmlnode_fill_ref_attribute(n, 0, &a), 1);
      load(a->name, U"id");
      load(a->value, value);
    } else {
      ASSERT_EQ(xmlnode_fill_ref_text(n, &record), 1);
      load(record->text, value);
    }
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
  };
  const xmlnode root = xmltree_build_new_tag(b.tree, b.doc, 1, at, at, &b.code);
  fill(root, U"labels", U"all");
  for (int i = 0; i < 200; ++i) {
    // A single letter that runs through the alphabet, so neighbouring labels differ and a mix-up
    // between them would change the text.
    const std::u32string number(1, static_cast<char32_t>(U'A' + i % 26));
    const xmlnode label = xmltree_build_new_tag(b.tree, root, 1, at, at, &b.code);
    ASSERT_NE(label, 0u);
    fill(label, U"label", number);
    const xmlnode t = b.text(label, 0);
    ASSERT_NE(t, 0u);
    fill(t, U"", U"text " + number);
    // Each label is closed before the next one is opened, as the root must be the innermost
    // element to take another child.
    ASSERT_EQ(b.pop(label), root);
  }
  ASSERT_EQ(b.pop(root), b.doc);
  ASSERT_EQ(b.stop(), 1);

  xml_name_record name{make(), 0, 0, 0, 0};
  xml_attribute_record attribute{make(), make(), 0, 0, 0, 0, 0, 0};
  // Taken before any thread starts, so all threads are held against one walk made alone.
  const std::u32string expected = walk(xmltree_explore(b.tree), name, attribute);
  // Makes sure the walk went down into the labels. One label gives 22 characters: 2 for kind and
  // line, 5 for the name, 5 for the attribute, 2 braces and 8 for its text. The 200 labels give
  // 4400.
  ASSERT_GT(expected.size(), 2000u);

  // One counter for each thread. The threads write different elements and the main thread reads
  // them after the joins, so no lock is needed.
  std::vector<int> matches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it. All else is captured by
    // reference and stays alive until the threads are joined.
    threads.emplace_back([&, t] {
      // Each reader has its own records; the tree is only read.
      xml_name_record own_name{ustring_object_create(), 0, 0, 0, 0};
      // The strings are created directly, not with make, which would add to the fixture's list
      // from several threads at once.
      xml_attribute_record own_attribute{ustring_object_create(), ustring_object_create(),
                                         0, 0, 0, 0, 0, 0};
      for (int round = 0; round < 10; ++round) {
        if (walk(xmltree_explore(b.tree), own_name, own_attribute) == expected) ++matches[t];
      }
      // The fixture does not know these strings, so the thread that made them must destroy them or
      // the heap check at the end fails.
      ustring_object_destroy(own_name.text);
      ustring_object_destroy(own_attribute.name);
      ustring_object_destroy(own_attribute.value);
    });
  }
  // All threads must be finished before the counters are read and before the builder destroys the
  // tree they explore.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(matches[t], 10) << "thread " << t;
}

}  // namespace
