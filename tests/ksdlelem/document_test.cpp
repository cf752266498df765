// Validation of whole documents: the nodes around the root, the root, the dispatch of its children,
// identifiers and references across elements, presence rules, content, limits and the session.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"
#include "rootclass/rootclass.h"
#include "support/allocation_failure.h"

namespace {

// A file that image resources can name.
constexpr const char* file_f = "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>";

// Joins n copies of the pattern. When numbered, the first # of each copy becomes its index from 0,
// so "r#" with n = 3 gives "r0r1r2". The pattern must then hold a #: without one, find gives npos
// and replace throws. Later # signs in the same copy stay as they are.
std::string repeat(const std::string& pattern, int n, bool numbered) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string item = pattern;
    if (numbered) {
      const size_t at = item.find("#");
      item.replace(at, 1, std::to_string(i));
    }
    out += item;
  }
  return out;
}

// Attributes are judged in the order they are written, and the first bad one is reported: sise
// before a bad size gives 9996, the reverse order gives 102. In the same way, a session with
// remember="yes" gives 117 although its dataref is unknown too.
TEST_F(Validation, DocumentsGiveTheirExactErrors) {
  // Left open on purpose, so that each case can add attributes, content or the end of the tag. It
  // is 42 characters long.
  const std::string img = "<resimage resid=\"a\" size=\"1,1\" fileref=\"f\"";
  const struct {
    const char* name;
    std::string document;
    // Lines and columns count from 1 and both ends are included. Content of the root starts at
    // column 29; file_f takes 48 characters, so an element after it starts at column 77. A bad
    // value is marked from quote to quote, and a missing attribute by the whole tag: the resimage
    // without size has 33 characters and runs from 77 to 109.
    outcome expected;
  } cases[] = {
      {"empty root", "<kestrin-ksdl version=\"3.0\"/>", valid()},
      {"comment and instruction before the root",
       "<!-- c --><?pi x?>\n<kestrin-ksdl version=\"3.0\"/>", valid()},
      {"version with a blank", "<kestrin-ksdl version=\"3.0 \"/>",
       error(104, 1, 23, 1, 28, "kestrin_ksdl", "version", "3.0 ")},
      {"no version", "<kestrin-ksdl/>", error(30017, 1, 1, 1, 15, "kestrin_ksdl", "version")},
      {"another root attribute", "<kestrin-ksdl version=\"3.0\" lang=\"en\"/>",
       error(9996, 1, 34, 1, 37, "kestrin_ksdl", "lang", "en")},
      {"another attribute before the version", "<kestrin-ksdl lang=\"en\" version=\"3\"/>",
       error(9996, 1, 20, 1, 23, "kestrin_ksdl", "lang", "en")},
      {"root of another name", "<!-- c -->\n<kestrin version=\"3.0\"/>",
       error(9999, 2, 1, 2, 24, "")},
      {"instruction inside the root", in_root("\n  <?pi x?>"),
       error(9984, 2, 3, 2, 10, "kestrin_ksdl", "", "", "", "", "Processing instruction")},
      {"text inside the root", in_root("x"),
       error(204, 1, 29, 1, 29, "kestrin_ksdl", "", "", "", "", "Text")},
      {"unknown element", in_root("<image/>"),
       error(9983, 1, 29, 1, 36, "kestrin_ksdl", "", "", "", "", "image")},
      {"forward fileref", in_root(img + "/>" + file_f),
       error(9986, 1, 68, 1, 70, "resimage", "fileref", "f")},
      {"one identifier on two kinds",
       in_root(std::string(file_f) + "<resimage resid=\"f\" size=\"1,1\" fileref=\"f\"/>"),
       error(30014, 1, 93, 1, 95, "resimage", "resid", "f")},
      {"required attribute missing",
       in_root(std::string(file_f) + "<resimage resid=\"a\" fileref=\"f\"/>"),
       error(30017, 1, 77, 1, 109, "resimage", "size")},
      {"required by another attribute",
       in_root(std::string(file_f) + img + " selection=\"extract\"/>"),
       error(30018, 1, 77, 1, 140, "resimage", "bounds", "", "selection", "extract")},
      {"not applicable, at the attribute's name",
       in_root(std::string(file_f) + img + " selection=\"entire\" bounds=\"0,0,1,1\"/>"),
       error(30019, 1, 139, 0, 0, "resimage", "bounds", "0,0,1,1", "selection", "entire")},
      {"text in an element without content",
       in_root(std::string(file_f) + img + ">\n x</resimage>"),
       error(204, 1, 120, 2, 2, "resimage", "", "", "", "", "Text")},
      {"child element", in_root(std::string(file_f) + img + "><b/></resimage>"),
       error(9983, 1, 120, 1, 123, "resimage", "", "", "", "", "b")},
      {"CDATA section", in_root(std::string(file_f) + img + "><![CDATA[x]]></resimage>"),
       error(9984, 1, 120, 1, 132, "resimage", "", "", "", "", "CDATA section")},
      {"unknown attribute before a bad one",
       in_root(std::string(file_f) + "<resimage resid=\"a\" sise=\"1\" size=\"x\"/>"),
       error(9996, 1, 102, 1, 104, "resimage", "sise", "1")},
      {"bad attribute before an unknown one",
       in_root(std::string(file_f) + "<resimage resid=\"a\" size=\"x\" sise=\"1\"/>"),
       error(102, 1, 102, 1, 104, "resimage", "size", "x")},
      {"session remember yes", in_root("<session remember=\"yes\" dataref=\"d\"/>"),
       error(117, 1, 47, 1, 51, "session", "remember", "yes")},
      {"session dataref unknown", in_root("<session dataref=\"d\" remember=\"on\"/>"),
       error(9986, 1, 46, 1, 48, "session", "dataref", "d")},
      {"session without attributes", in_root("<session/>"),
       error(30017, 1, 29, 1, 38, "session", "dataref")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate(c.document), c.expected) << c.name;
    // A root handle must exist exactly when the document validated, so a failed document never
    // exposes a partly built tree.
    EXPECT_EQ(ksdlelem_tree_explore_root(tree_) != 0, c.expected.ok == 1) << c.name;
  }
}

TEST_F(Validation, KindsNotBuiltYetAreRefusedWithAnInternalCode) {
  const char* pending[] = {"respixels", "resdraw",   "respath",   "setfont",  "restext",
                           "setfilter", "setrelief", "setshadow", "resmerge", "layer",
                           "button",    "next",      "redirect",  "setdata",  "entry"};
  for (const char* name : pending) {
    const outcome o = validate(in_root(std::string("<") + name + "/>"));
    EXPECT_EQ(o.code, ksdlelem_code_kind_not_built) << name;
    EXPECT_EQ(o.child, name);
    EXPECT_EQ(o.element, "kestrin_ksdl");
  }
  int32_t known = 0;
  EXPECT_EQ(ksdlelem_dispatch_find(text("file"), &known), ksdlelem_validate_file);
  EXPECT_EQ(known, 1);
  // Names match by case. known still holds 1 from the call before, so reading 0 afterwards shows
  // that a miss writes the flag too and does not just return null.
  EXPECT_EQ(ksdlelem_dispatch_find(text("File"), &known), nullptr);
  EXPECT_EQ(known, 0);
}

TEST_F(Validation, TheResourceLimitStopsThe129thResource) {
  const std::string images =
      repeat("<resimage resid=\"r#\" size=\"1,1\" fileref=\"f\"/>\n", 129, true);
  const outcome o = validate(in_root(std::string(file_f) + "\n" + images));
  EXPECT_EQ(o.code, 217);
  EXPECT_EQ(o.element, "resimage");
  EXPECT_EQ(o.child, "resimage");
  // The count is that of the resources before the refused one, so it equals the limit. The file
  // maximum differs: its error counts all 65 files.
  EXPECT_EQ(o.count, 128);
  EXPECT_EQ(o.limit, 128);
  EXPECT_EQ(o.start_line, 130);
  EXPECT_EQ(o.start_column, 1);
  // 128 validate.
  const std::string fewer =
      repeat("<resimage resid=\"r#\" size=\"1,1\" fileref=\"f\"/>", 128, true);
  // The file in front does not count as a resource, since it stands here with 128 images and the
  // document is valid.
  EXPECT_EQ(validate(in_root(std::string(file_f) + fewer)).ok, 1);
}

TEST_F(Validation, TheFileMaximumIsTestedAtTheRootAfterAllChildren) {
  const std::string files =
      repeat("<file fileid=\"f#\" nature=\"static\" name=\"/a.png\"/>", 65, true);
  const outcome o = validate(in_root(files + "\n<!-- end -->\n"));
  // The lambda runs in place to set count and limit, which error() takes no arguments for.
  EXPECT_EQ(o, [] {
    outcome e = error(9992, 1, 1, 3, 15, "kestrin_ksdl", "", "", "", "", "file");
    e.count = 65;
    e.limit = 64;
    return e;
  }());
  const std::string sixty_four =
      repeat("<file fileid=\"f#\" nature=\"static\" name=\"/a.png\"/>", 64, true);
  EXPECT_EQ(validate(in_root(sixty_four)).ok, 1);
}

TEST_F(Validation, TextBeforeTheRootIsRefused) {
  // The parser refuses such a document; a tree built by hand can hold it.
  const xmltree xml = xmltree_object_create();
  uint32_t code = 0;
  // Three columns for the three characters of "abc". The validator can only report what is stored
  // here, so the expected error repeats these positions.
  const int32_t at[2] = {1, 1};
  const int32_t end[2] = {1, 3};
  ASSERT_EQ(xmltree_init(xml, 8, 4, 0), 1);
  ASSERT_EQ(xmltree_build_start(xml, &code), 1);
  // The document node is the parent of both the text and the root, which makes them siblings in
  // this order.
  const xmlnode doc = xmltree_build_get_document_node(xml, &code);
  const xmlnode t = xmltree_build_new_text(xml, doc, at, end, 1, &code);
  ASSERT_NE(t, 0u);
  xml_name_record* value = nullptr;
  // The text is written through the record pointer, between the start and the stop of the fill.
  // The tag name below follows the same steps.
  ASSERT_EQ(xmlnode_fill_start(t), 1);
  ASSERT_EQ(xmlnode_fill_ref_text(t, &value), 1);
  ustring_from_string(value->text, "abc", 0);
  ASSERT_EQ(xmlnode_fill_stop(t), 1);
  const int32_t root_at[2] = {1, 4};
  const xmlnode root = xmltree_build_new_tag(xml, doc, 0, root_at, root_at, &code);
  ASSERT_NE(root, 0u);
  xml_name_record* name = nullptr;
  ASSERT_EQ(xmlnode_fill_start(root), 1);
  ASSERT_EQ(xmlnode_fill_ref_tag(root, &name), 1);
  ustring_from_string(name->text, "kestrin-ksdl", 0);
  ASSERT_EQ(xmlnode_fill_stop(root), 1);
  // Popping the root has to give back the document node, which shows that the nesting is closed
  // before the build stops.
  ASSERT_EQ(xmltree_build_pop_parent(xml, root, &code), doc);
  ASSERT_EQ(xmltree_build_stop(xml, &code), 1);
  // The root made here has no version either, but the text in front of it is reported first. The
  // element name is empty because the text lies outside any element.
  EXPECT_EQ(validate_xml(xml), error(9997, 1, 1, 1, 3, ""));
  // This tree is separate from the fixture's xml_, so the test destroys it itself.
  xmltree_object_destroy(xml);
}

TEST_F(Validation, BadHandlesLeaveTheErrorRecordAlone) {
  // A real document is parsed first so that in each call below just one handle is bad.
  ASSERT_TRUE(parse("<kestrin-ksdl version=\"3.0\"/>"));
  EXPECT_EQ(ksdlelem_tree_validate(0, xml_, error_), 0);
  EXPECT_EQ(ksdlelem_tree_validate(tree_, 0, error_), 0);
  // Without an error record the return value is the only sign of the failure.
  EXPECT_EQ(ksdlelem_tree_validate(tree_, xml_, 0), 0);
  EXPECT_EQ(error_raised(), 0);
  // None of the calls validated the tree, so its getters still answer 0.
  EXPECT_EQ(ksdlelem_tree_explore_root(tree_), 0u);
  EXPECT_EQ(ksdlelem_tree_get_fileid_set_ref(tree_), 0u);
}

TEST_F(Validation, ATreeIsValidatedClearedAndValidatedAgain) {
  ASSERT_EQ(validate("<kestrin-ksdl version=\"3.0\"/>").ok, 1);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child_count(ksdlelem_tree_explore_root(tree_)), 0);
  EXPECT_EQ(idset_get_count(ksdlelem_tree_get_global_ids_ref(tree_)), 0);
  ASSERT_EQ(
      validate(in_root(std::string(file_f) + "<resimage resid=\"a\" size=\"1,1\" fileref=\"f\"/>"))
          .ok,
      1);
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child_count(root), 2);
  EXPECT_EQ(ksdlelem_get_type(ksdlelem_kestrin_ksdl_get_child(root, 0)), ksdlelem_type_file);
  EXPECT_EQ(ksdlelem_get_type(ksdlelem_kestrin_ksdl_get_child(root, 1)), ksdlelem_type_resimage);
  // Children are numbered from 0, so the index equal to the count is the first one out of range
  // and gives 0.
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child(root, 2), 0u);
  // The getter writes into the string it is handed, so this handle has to exist before the call
  // and can be read directly after it.
  const ustring version = text("");
  ksdlelem_kestrin_ksdl_data data{version, {}};
  ASSERT_EQ(ksdlelem_kestrin_ksdl_get_data(root, &data), 1);
  EXPECT_EQ(ascii_of(version), "3.0");
  EXPECT_EQ(data.counts[ksdlelem_root_count_file], 1);
  EXPECT_EQ(data.counts[ksdlelem_root_count_resimage], 1);
  // The sets map identifiers to the elements that declared them; all share the global set.
  const idset files = ksdlelem_tree_get_fileid_set_ref(tree_);
  EXPECT_EQ(idset_get_registered_object(files, text("f")),
            ksdlelem_kestrin_ksdl_get_child(root, 0));
  EXPECT_EQ(idset_get_registered_object(ksdlelem_tree_get_resid_set_ref(tree_), text("a")),
            ksdlelem_kestrin_ksdl_get_child(root, 1));
  // Both f and a are registered a second time in the global set. That is how one identifier used
  // on two kinds is found, although each kind has a set of its own.
  EXPECT_EQ(idset_get_count(ksdlelem_tree_get_global_ids_ref(tree_)), 2);
  const uint32_t sets[] = {
      ksdlelem_tree_get_butid_set_ref(tree_),    ksdlelem_tree_get_dataid_set_ref(tree_),
      ksdlelem_tree_get_entryid_set_ref(tree_),  ksdlelem_tree_get_filterid_set_ref(tree_),
      ksdlelem_tree_get_fontid_set_ref(tree_),   ksdlelem_tree_get_layid_set_ref(tree_),
      ksdlelem_tree_get_reliefid_set_ref(tree_), ksdlelem_tree_get_shadowid_set_ref(tree_)};
  for (uint32_t set : sets) EXPECT_EQ(idset_get_count(set), 0);

  // A failed document leaves the tree not validated; its getters refuse it.
  EXPECT_EQ(validate(in_root(std::string(file_f) + "<bad/>")).code, 9983);
  EXPECT_EQ(ksdlelem_tree_explore_root(tree_), 0u);
  EXPECT_EQ(ksdlelem_tree_get_global_ids_ref(tree_), 0u);

  EXPECT_EQ(ksdlelem_tree_clear(tree_), 1);
  // The failed document had already declared f. Declaring it again gives no duplicate, and one
  // child is counted, so nothing of that document is left.
  EXPECT_EQ(validate(in_root(std::string(file_f))).ok, 1);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child_count(ksdlelem_tree_explore_root(tree_)), 1);

  // Destroying the tree frees every element of every kind.
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree_), 1);
  // The fixture's handle is replaced because the old tree is gone. The new tree is the one
  // instance that the loop has to find.
  tree_ = ksdlelem_tree_object_create();
  // Type 0 is the tree's own type, so the loop starts there, and the value for no type is skipped.
  // Instances are counted by class and not by tree, so an element that outlived its tree would
  // show up here.
  for (int32_t type = 0; type <= ksdlelem_last_type; ++type) {
    if (type == ksdlelem_type_none) continue;
    const int32_t expected = type == 0 ? 1 : 0;  // the new tree
    EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(type)), expected) << type;
  }
}

// The order of the attributes matters here: resid and fileref are read before size fails with 115,
// so the identifier is registered by then.
TEST_F(Validation, IdentifiersStayRegisteredAfterTheirElementFails) {
  // The resid registers when read; the element then fails on its size.
  ASSERT_EQ(
      validate(in_root(std::string(file_f) + "<resimage resid=\"a\" fileref=\"f\" size=\"0,1\"/>"))
          .code,
      115);
  // The record is read directly because the public getters answer 0 for a tree that did not
  // validate.
  const ksdlelem_tree_record* record = ksdlelem_tree_find(tree_);
  EXPECT_EQ(idset_is_registered(record->ids[ksdlelem_ids_resource], text("a")), 1);
  EXPECT_EQ(idset_is_registered(record->ids[ksdlelem_ids_global], text("a")), 1);
  // The element that failed is freed at once, while its identifier stays in both sets. Until the
  // tree is emptied, a registered identifier is therefore no proof that its element exists.
  EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(ksdlelem_type_resimage)), 0);
  EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(ksdlelem_type_file)), 1)
      << "the file stays in the element list until the tree is emptied";
}

}  // namespace

namespace {

TEST_F(Validation, FailedAllocationsGiveAnInternalErrorAndLeaveNothingBehind) {
  // The XML is parsed once, ahead of the case, so only creating the tree and validating it belong
  // to the case. The document has a comment, embedded content with a line break in it, and a
  // resimage with a reference and bounds, which takes the validator through several kinds of work.
  ASSERT_TRUE(
      parse("<kestrin-ksdl version=\"3.0\"><!-- c -->\n"
            "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>\n"
            "<file fileid=\"e\" nature=\"embedded\">SGVs\n bG8=</file>\n"
            "<resimage resid=\"r\" size=\"2,2\" fileref=\"f\" selection=\"extract\" "
            "bounds=\"0,0,1,1\"/>\n"
            "</kestrin-ksdl>"));
  const allocation_failure_case c{"validate",
                                  [] { return ksdlelem_tree_object_create(); },
                                  [this](uint32_t tree) {
                                    // The record is shared by the runs, so it is cleared first, or
                                    // an error from an earlier run could be taken for this one.
                                    ksdlerr_clear(error_);
                                    return ksdlelem_tree_validate(tree, xml_, error_) == 1;
                                  },
                                  [this](uint32_t) {
                                    // A failure that raised no error reads as "none", which
                                    // differs from the expected "internal" and so fails the test.
                                    if (error_raised() == 0) return std::string("none");
                                    // An identifier set answers "not registered" when its lookup
                                    // cannot allocate, so a reference may then read as unresolved.
                                    const int32_t code = error_code();
                                    // Codes from 220000 up are treated as internal. Any other code
                                    // comes back as its number, so the failure message shows which
                                    // one it was.
                                    return code >= 220000 || code == ksdlelem_code_unknown_reference
                                               ? std::string("internal")
                                               : std::to_string(code);
                                  },
                                  [this](uint32_t tree) {
                                    // The tree goes after a failed validation too, since elements
                                    // finished before the failure stay in it until then.
                                    ksdlelem_tree_object_destroy(tree);
                                    ksdlerr_clear(error_);
                                  },
                                  std::string("internal")};
  EXPECT_GT(run_allocation_failure_case(c), 20u);
}

}  // namespace
