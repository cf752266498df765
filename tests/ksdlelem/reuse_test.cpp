// A tree validates one document after another and takes the records of the previous document
// again: every record it builds then reads as the same document gives in a tree used for the first
// time, whatever the tree validated (or failed to validate) before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "blist/blist.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/validate_fixture.h"

namespace {

class Reuse : public Validation {
 protected:
  // Parses a document, as a whole document when it starts with its XML declaration.
  bool parse_whole(const std::string& text) {
    EXPECT_EQ(xmlpa_init(parser_, 0), 1);
    EXPECT_EQ(xmltree_init(xml_, 32768, 32, text.rfind("<?xml", 0) == 0 ? 1 : 0), 1);
    xmlerr_clear(xml_error_);
    ustring_from_string(document_, text.c_str(), 0);
    return xmlpa_parse(parser_, document_, 2, 8, xml_, xml_error_) == 1;
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(std::string(KPRT_SOURCE_DIR) + "/tests/ksdlelem/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string text_or_none(ustring s) { return s != 0 ? ascii_of(s) : std::string(); }
std::string text_or_none(const char* s) { return s != nullptr ? s : std::string(); }

// What one record holds, handles replaced by the text of their strings.
std::string describe(uint32_t element) {
  int32_t type = 0;
  const ksdlelem_record_header* header = ksdlelem_element_find_any(element, &type);
  if (header == nullptr) return "none";
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  std::ostringstream o;
  o << type << " " << header->initialised << " " << header->state << " "
    << text_or_none(header->element_name) << " " << header->start_line << ":"
    << header->start_column << "-" << header->end_line << ":" << header->end_column << " "
    << ksdlelem_get_type(header->parent);
  void* record = const_cast<ksdlelem_record_header*>(header);
  const ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
  for (uint32_t i = 0; i < kind->slot_count; ++i) {
    const ksdlelem_att_slot& s = slots[i];
    o << " [" << s.presence;
    if (s.presence == ksdlelem_att_present) {
      o << " " << text_or_none(s.name) << "@" << s.name_line << ":" << s.name_column << " '"
        << text_or_none(s.value_text) << "'@" << s.value_start_line << ":" << s.value_start_column
        << "-" << s.value_end_line << ":" << s.value_end_column;
    }
    o << " " << (s.value.text != 0 ? "'" + ascii_of(s.value.text) + "'" : "-");
    for (int32_t n : s.value.number) o << " " << n;
    o << " " << s.value.real << " " << int{s.value.color.red} << "," << int{s.value.color.green}
      << "," << int{s.value.color.blue} << "]";
  }
  if (const auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    o << " text " << text->state << " '" << text_or_none(text->content) << "' "
      << text->segment_count;
  }
  if (const auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list)) {
    o << " children";
    const int32_t n = blist_get_count(*list);
    for (int32_t i = 0; i < n; ++i)
      o << " " << ksdlelem_get_type(blist_get_item(*list, static_cast<uint32_t>(i)));
  }
  return o.str();
}

std::vector<std::string> describe_tree(uint32_t tree) {
  std::vector<std::string> out;
  const ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  if (record == nullptr) return out;
  const int32_t n = blist_get_count(record->element_list);
  for (int32_t i = 0; i < n; ++i)
    out.push_back(describe(blist_get_item(record->element_list, static_cast<uint32_t>(i))));
  return out;
}

// Every slot's name and value text, present or not, element by element.
std::vector<std::string> slot_strings(uint32_t tree) {
  std::vector<std::string> out;
  const ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  const int32_t n = record != nullptr ? blist_get_count(record->element_list) : 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t type = 0;
    ksdlelem_record_header* header = ksdlelem_element_find_any(
        blist_get_item(record->element_list, static_cast<uint32_t>(i)), &type);
    if (header == nullptr) continue;
    const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
    std::string line = text_or_none(header->element_name);
    const ksdlelem_att_slot* slots = ksdlelem_slots_of(header, kind);
    for (uint32_t k = 0; k < kind->slot_count; ++k)
      line += " [" + text_or_none(slots[k].name) + "=" + text_or_none(slots[k].value_text) + "]";
    out.push_back(line);
  }
  return out;
}

// A record taken again holds no text of its last element in the slots that its new element leaves
// out, and the names and values of those it fills, in either order of the two documents.
TEST_F(Reuse, SlotsLeftOutHoldNoTextOfTheLastElement) {
  const std::string full = in_root(
      "<file fileid=\"f\" nature=\"static\" name=\"/a.png\" cache=\"on\"/>"
      "<resimage resid=\"a\" size=\"10,10\" fileref=\"f\" selection=\"extract\" "
      "bounds=\"1,2,3,4\" aspect=\"zoom\" adjust=\"5\"/>"
      "<layer layerid=\"l\" leapout=\"all\" resref=\"a\" pos=\"1,2\" combine=\"add\" "
      "flip=\"xdir\" angle=\"-30\" blur=\"2,2\" opacity=\"50\" reactivity=\"#80\"/>");
  const std::string sparse = in_root(
      "<file fileid=\"g\" nature=\"static\" name=\"/b.png\"/>"
      "<resimage resid=\"b\" size=\"10,10\" fileref=\"g\"/>"
      "<layer layerid=\"m\" leapout=\"all\" resref=\"b\" pos=\"3,4\" combine=\"clip\"/>");
  const auto fresh_strings = [&](const std::string& d) {
    const uint32_t tree = ksdlelem_tree_object_create();
    EXPECT_TRUE(parse_whole(d));
    ksdlerr_clear(error_);
    EXPECT_EQ(ksdlelem_tree_validate(tree, xml_, error_), 1);
    std::vector<std::string> out = slot_strings(tree);
    EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
    return out;
  };
  const std::vector<std::string> full_fresh = fresh_strings(full);
  const std::vector<std::string> sparse_fresh = fresh_strings(sparse);
  ASSERT_EQ(validate(full), valid());
  ASSERT_EQ(validate(sparse), valid());
  EXPECT_EQ(slot_strings(tree_), sparse_fresh);
  ASSERT_EQ(validate(full), valid());
  EXPECT_EQ(slot_strings(tree_), full_fresh);
}

TEST_F(Reuse, EveryDocumentReadsAsInAFreshTree) {
  const std::vector<std::string> documents = {
      read_file("samples/order-form.ksdl"), read_file("documents/pixels.xml"),
      read_file("documents/figures.xml"),   read_file("documents/paths.xml"),
      read_file("documents/fonts.xml"),     read_file("documents/texts.xml"),
  };
  // A document whose second resimage fails after the first was linked, and one
  // that holds the attributes the sample leaves out.
  const std::string failing = in_root(
      "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>"
      "<resimage resid=\"a\" size=\"10,10\" fileref=\"f\" "
      "selection=\"extract\" "
      "bounds=\"1,2,3,4\" adjust=\"5\"/>"
      "<resimage resid=\"b\" size=\"10,10\" fileref=\"g\"/>");
  const std::string other = in_root(
      "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>"
      "<resimage resid=\"a\" size=\"10,10\" fileref=\"f\"/>");
  std::vector<std::vector<std::string>> fresh;
  for (const std::string& d : documents) {
    ASSERT_FALSE(d.empty());
    const uint32_t tree = ksdlelem_tree_object_create();
    ASSERT_NE(tree, 0u);
    ASSERT_TRUE(parse_whole(d)) << d.substr(0, 80);
    ksdlerr_clear(error_);
    ASSERT_EQ(ksdlelem_tree_validate(tree, xml_, error_), 1);
    fresh.push_back(describe_tree(tree));
    ASSERT_EQ(ksdlelem_tree_object_destroy(tree), 1);
  }
  for (size_t round = 0; round < 2; ++round) {
    for (size_t i = 0; i < documents.size(); ++i) {
      EXPECT_NE(validate(failing).code, ksdlerr_code_none);
      ASSERT_TRUE(parse_whole(documents[i]));
      ASSERT_EQ(validate_xml(xml_), valid()) << i;
      EXPECT_EQ(describe_tree(tree_), fresh[i]) << i;
    }
  }
  // A record that held the extract selection, its bounds and adjust reads its defaults again.
  ASSERT_EQ(validate(failing).code, ksdlelem_code_unknown_reference);
  ASSERT_EQ(validate(other), valid());
  ksdlelem_resimage_data image{};
  ASSERT_EQ(ksdlelem_resimage_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 1), &image),
            1);
  const uint32_t fresh_tree = ksdlelem_tree_object_create();
  ksdlerr_clear(error_);
  ASSERT_EQ(ksdlelem_tree_validate(fresh_tree, xml_, error_), 1);
  EXPECT_EQ(describe_tree(tree_), describe_tree(fresh_tree));
  ksdlelem_resimage_data expected{};
  ASSERT_EQ(
      ksdlelem_resimage_get_data(
          ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(fresh_tree), 1), &expected),
      1);
  EXPECT_EQ(image.selection, expected.selection);
  EXPECT_EQ(image.adjust, expected.adjust);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(image.bounds[k], expected.bounds[k]);
  ASSERT_EQ(ksdlelem_tree_object_destroy(fresh_tree), 1);
}

}  // namespace

namespace {

// The handles of the tree's element list, sorted.
std::vector<uint32_t> handles_of(uint32_t tree) {
  std::vector<uint32_t> out;
  const ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  const int32_t n = record != nullptr ? blist_get_count(record->element_list) : 0;
  for (int32_t i = 0; i < n; ++i)
    out.push_back(blist_get_item(record->element_list, static_cast<uint32_t>(i)));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Reuse, TheSameDocumentTakesTheSameRecords) {
  const std::string document = read_file("samples/order-form.ksdl");
  ASSERT_TRUE(parse_whole(document));
  ASSERT_EQ(validate_xml(xml_), valid());
  const std::vector<uint32_t> first = handles_of(tree_);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(validate_xml(xml_), valid());
  EXPECT_EQ(handles_of(tree_), first);
}

// Whether every handle names a live element.
bool all_alive(const std::vector<uint32_t>& handles) {
  int32_t type = 0;
  for (uint32_t h : handles) {
    if (ksdlelem_element_find_any(h, &type) == nullptr) return false;
  }
  return true;
}

// A tree set aside keeps its records as spares, through a second set-aside and a validation that
// fails; the next validation takes them all again, and the tree's emptying destroys them.
TEST_F(Reuse, RecordsSetAsideOutliveAFailedValidation) {
  const std::string document = read_file("samples/order-form.ksdl");
  ASSERT_TRUE(parse_whole(document));
  ASSERT_EQ(validate_xml(xml_), valid());
  const std::vector<uint32_t> first = handles_of(tree_);
  ASSERT_FALSE(first.empty());
  ksdlelem_tree_record* record = ksdlelem_tree_find(tree_);
  ASSERT_EQ(ksdlelem_tree_set_aside(record), 1);
  EXPECT_EQ(ksdlelem_tree_explore_root(tree_), 0u);
  EXPECT_TRUE(handles_of(tree_).empty());
  ASSERT_EQ(ksdlelem_tree_set_aside(record), 1);
  EXPECT_TRUE(all_alive(first));
  EXPECT_NE(validate(in_root("<resdraw resid=\"d\" size=\"0,1\"/>")).code, ksdlerr_code_none);
  EXPECT_TRUE(all_alive(first)) << "taken, given back or kept";
  ASSERT_TRUE(parse_whole(document));
  ASSERT_EQ(validate_xml(xml_), valid());
  EXPECT_EQ(handles_of(tree_), first);
  ASSERT_EQ(ksdlelem_tree_clear(tree_), 1);
  int32_t type = 0;
  for (uint32_t h : first) EXPECT_EQ(ksdlelem_element_find_any(h, &type), nullptr);
}

}  // namespace
