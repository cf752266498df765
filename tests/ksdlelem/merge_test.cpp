// The merge resource and its merge children: size, the count of merges, the placement values that
// a merge shares with a layer, a merge that names its own resource, and the resource limit.
#include <gtest/gtest.h>

#include "blist/blist.h"
#include "ksdlelem/structure_fixture.h"
#include "support/allocation_failure.h"

namespace {

// Adds an element of its own to these resources in each document below. They fill two places under
// the root: a file with the identifier f and the image r that the merges refer to.
const std::string& resources = shown_resources;

// The three attributes a merge cannot do without, in the order in which their absence is reported.
// Tests change or drop one entry at a time, so the list itself has to stay valid.
const attributes minimal = {{"resref", "r"}, {"pos", "0,0"}, {"combine", "add"}};

class MergeElement : public Structure {
 protected:
  // The resources on line 1 and the merge resource on line 2, with its merges on line 3.
  outcome validate_resmerge(const std::string& resmerge_attributes, const std::string& merges) {
    return validate(
        in_root(resources + "\n<resmerge " + resmerge_attributes + ">\n" + merges + "</resmerge>"));
  }
  // One merge alone on line 2 of its own view: the merge resource's tag on line 2 ends before it,
  // so the merge stands at the start of line 3.
  outcome at_merge_value(int32_t code, const std::string& merge, const std::string& name,
                         const std::string& value) {
    // The merge begins at column 1, so a column within its string is also its column in the
    // document and needs no offset.
    const columns c = value_columns(merge, name);
    return error(code, 3, c.start, 3, c.end, "merge", name.c_str(), value.c_str());
  }
};

// Checks the range of the size first, then the number of merges. The widest size accepted is 640
// by 480, and one more in either direction gives 116. A zero gives 115, a lone number 102 and an
// empty value 101.
TEST_F(MergeElement, SizesAndCounts) {
  const std::string one = element("merge", minimal);
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"640,480\"", one), valid());
  const struct {
    const char* size;
    int32_t code;
  } sizes[] = {{"1,1", ksdlerr_code_none},
               {"641,10", 116},
               {"0,10", 115},
               {"10,481", 116},
               {"10,0", 115},
               {"10", 102},
               {"", 101}};
  for (const auto& c : sizes) {
    // The tag is kept apart from the document because the expected columns are computed from it
    // below.
    const std::string tag = "resid=\"m\" size=\"" + std::string(c.size) + "\"";
    const outcome o = validate_resmerge(tag, one);
    if (c.code == ksdlerr_code_none) {
      EXPECT_EQ(o, valid()) << c.size;
    } else {
      const columns v = value_columns(" " + tag, "size");
      EXPECT_EQ(o, error(c.code, 2, v.start + 9, 2, v.end + 9, "resmerge", "size", c.size))
          << c.size;
    }
  }
  // 1 to 16 merges, counted once all are validated, at the merge resource.
  const std::string open = "<resmerge resid=\"m\" size=\"1,1\">";
  // Each copy takes its number in place of the # and so has a position of its own. Sixteen is the
  // highest count accepted.
  const std::string sixteen = numbered(element("merge", with(minimal, "pos", "#,0")), 16);
  EXPECT_EQ(validate(in_root(resources + open + sixteen + "</resmerge>")), valid());
  // Child 2 of the root is the merge resource, as the two elements of the shared resources come
  // before it.
  EXPECT_EQ(ksdlelem_resmerge_get_child_count(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 2)),
            16);
  const std::string seventeen = numbered(element("merge", with(minimal, "pos", "#,0")), 17);
  const std::string too_many = open + seventeen + "</resmerge>";
  // The range covers the whole merge resource, not the seventeenth merge. It starts one column
  // after the 28 of the root's tag and the resources, and its last column is the final character
  // of the closing tag.
  outcome expected = error(9992, 1, static_cast<int32_t>(28 + resources.size() + 1), 1,
                           static_cast<int32_t>(28 + resources.size() + too_many.size()),
                           "resmerge", "", "", "", "", "merge");
  // The count is 17 and not 16: the merge over the limit is counted too, since the check comes
  // after all of them.
  expected.count = 17;
  expected.limit = 16;
  EXPECT_EQ(validate(in_root(resources + too_many)), expected);
  const std::string none = open + "\n<!-- none -->\n</resmerge>";
  expected = error(9993, 1, static_cast<int32_t>(28 + resources.size() + 1), 3, 11, "resmerge", "",
                   "", "", "", "merge");
  // For too few children the limit carried is the minimum, 1, where the case above carries the
  // maximum.
  expected.count = 0;
  expected.limit = 1;
  EXPECT_EQ(validate(in_root(resources + none)), expected);
}

TEST_F(MergeElement, PlacementValuesAsInALayer) {
  // Of two faults in a pair the first number's wins: "1281,x" gives 116 for the 1281, although x
  // is no number. The references differ as well: an empty filterref or shadowref is accepted, an
  // empty resref gives 101, and a single blank counts as an unknown identifier, 9986.
  const value_case cases[] = {
      {"pos", "1280,960", ksdlerr_code_none},
      {"pos", "1281,x", 116},
      {"pos", "0,-481", 115},
      {"pos", "10", 102},
      {"flip", "xdir", ksdlerr_code_none},
      {"flip", "x", 117},
      {"blur", "0,33", 116},
      {"opacity", "101", 116},
      {"angle", "-181", 115},
      {"sharpness", "-1", 115},
      {"align", "center-top", ksdlerr_code_none},
      {"align", "top", 117},
      {"combine", "clip", ksdlerr_code_none},
      {"combine", "Clip", 117},
      {"resref", "q", 9986},
      {"resref", "", 101},
      {"filterref", "", ksdlerr_code_none},
      {"filterref", " ", 9986},
      {"reliefref", "s", 9986},
      {"shadowref", " ", 9986},
      {"shadowref", "", ksdlerr_code_none},
      // The layer's own attributes are not a merge's.
      {"layerid", "l", 9996},
      {"leapout", "all", 9996},
      {"visible", "always", 9996},
      {"reactivity", "#ff", 9996},
  };
  expect_values(
      cases, "merge", minimal,
      [&](const std::string& merge) {
        // The merge resource is just 1 by 1, yet the position 1280,960 is valid in it, so the
        // bounds of a position do not depend on the size of the resource around it.
        return validate_resmerge("resid=\"m\" size=\"1,1\"", merge);
      },
      [&](int32_t code, const std::string& merge, const char* name, const char* value) {
        return at_merge_value(code, merge, name, value);
      });
}

TEST_F(MergeElement, RequiredAttributesInTheirOrder) {
  // Each list lacks the named attribute and those that follow it in the order, so the code has to
  // report the first one missing. The empty list lacks all three and names resref; with resref
  // alone, pos is named.
  const struct {
    attributes list;
    const char* missing;
  } cases[] = {
      {{}, "resref"},
      {without(without(minimal, "pos"), "combine"), "pos"},
      {without(minimal, "combine"), "combine"},
  };
  for (const auto& c : cases) {
    const std::string merge = element("merge", c.list);
    // With no value to point at, the range is the whole tag, from column 1 to the length of the
    // merge.
    EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"", merge),
              error(30017, 3, 1, 3, static_cast<int32_t>(merge.size()), "merge", c.missing))
        << c.missing;
  }
  const int32_t at = static_cast<int32_t>(28 + resources.size() + 1);
  // The tag is 22 characters long, hence at + 21 for its last column. It also holds no merge, but
  // the missing attribute is reported and not the count.
  EXPECT_EQ(validate(in_root(resources + "<resmerge size=\"1,1\"/>")),
            error(30017, 1, at, 1, at + 21, "resmerge", "resid"));
  EXPECT_EQ(validate(in_root(resources + "<resmerge resid=\"m\"/>")),
            error(30017, 1, at, 1, at + 20, "resmerge", "size"));
  // Position belongs to the merges and not to their resource, so here it is an unknown attribute.
  // That too is reported ahead of the missing merges.
  EXPECT_EQ(validate(in_root(resources + "<resmerge resid=\"m\" size=\"1,1\" pos=\"0,0\"/>")).code,
            9996);
}

TEST_F(MergeElement, DefaultsAndValuesReadBack) {
  // Sets values that differ from the defaults, several at the edge of their range, such as an
  // opacity of 0 and an angle of 180. The empty shadowref has to pass as a value that is given but
  // names nothing.
  const std::string given = element("merge", {{"resref", "r"},
                                              {"flip", "xydir"},
                                              {"blur", "1,2"},
                                              {"opacity", "0"},
                                              {"angle", "180"},
                                              {"sharpness", "8"},
                                              {"pos", "-5,7"},
                                              {"align", "right-middle"},
                                              {"combine", "inter"},
                                              {"shadowref", ""}});
  // Size stands before resid to show that the order of the attributes is free. The minimal merge
  // comes first, so child 0 shows the defaults and child 1 the given values.
  ASSERT_EQ(validate_resmerge("size=\"20,30\" resid=\"m\"", element("merge", minimal) + given),
            valid());
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  const uint32_t m = ksdlelem_kestrin_ksdl_get_child(root, 2);
  ksdlelem_resmerge_data r{text(""), 0, 0, 0};
  ASSERT_EQ(ksdlelem_resmerge_get_data(m, &r), 1);
  EXPECT_EQ(ascii_of(r.resid), "m");
  EXPECT_EQ(r.width, 20);
  EXPECT_EQ(r.height, 30);
  EXPECT_EQ(r.merge_count, 2);
  EXPECT_EQ(ascii_of(ksdlelem_resmerge_get_att_resid_ref(m)), "m");
  // The identifier leads back to the merge resource's own handle, which is how later elements find
  // it.
  EXPECT_EQ(idset_get_registered_object(ksdlelem_tree_get_resid_set_ref(tree_), text("m")), m);
  ksdlelem_kestrin_ksdl_data counts{0, {}};
  ASSERT_EQ(ksdlelem_kestrin_ksdl_get_data(root, &counts), 1);
  EXPECT_EQ(counts.counts[ksdlelem_root_count_resmerge], 1);
  // The two are the image r and the merge resource m. Counting merges as well would give 4 and use
  // up the limit on resources too early.
  EXPECT_EQ(ksdlelem_tree_find(tree_)->resource_count, 2) << "merges count as no resource";
  EXPECT_EQ(ksdlelem_tree_find(tree_)->layer_count, 0);

  const uint32_t first = ksdlelem_resmerge_get_child(m, 0);
  const uint32_t second = ksdlelem_resmerge_get_child(m, 1);
  ASSERT_EQ(ksdlelem_merge_object_is(first), 1);
  ksdlelem_merge_data d{};
  prepare_placement(&d);
  ASSERT_EQ(ksdlelem_merge_get_data(first, &d), 1);
  expect_minimal_placement(d);
  const auto* record =
      static_cast<const ksdlelem_merge_element*>(ksdlelem_element_find(first, ksdlelem_type_merge));
  // Blur is not in the minimal list, yet its record is marked present: the default is stored like
  // a given value. The reliefref left out reads as an empty string.
  EXPECT_EQ(record->att[ksdlelem_merge_att_blur].presence, ksdlelem_att_present);
  EXPECT_EQ(record->header.parent, m);
  EXPECT_EQ(ustring_length(ksdlelem_merge_get_att_reliefref_ref(first)), 0);

  // The same structure is read into again, so every value checked below must replace the one left
  // by the first merge.
  ASSERT_EQ(ksdlelem_merge_get_data(second, &d), 1);
  EXPECT_EQ(d.flip, ksdlelem_flip_xydir);
  EXPECT_EQ(d.blur_x, 1);
  EXPECT_EQ(d.blur_y, 2);
  EXPECT_EQ(d.opacity, 0);
  EXPECT_EQ(d.angle, 180);
  EXPECT_EQ(d.sharpness, 8);
  EXPECT_EQ(d.pos_x, -5);
  EXPECT_EQ(d.pos_y, 7);
  EXPECT_EQ(d.align, ksdlelem_align_right_middle);
  EXPECT_EQ(d.combine, ksdlelem_combine_inter);
  // The children stand before their parent in the tree's element list.
  const ksdlelem_tree_record* tree = ksdlelem_tree_find(tree_);
  // Places 0 and 1 belong to the shared resources. The merges take 2 and 3 and their resource 4,
  // because an element joins the list once its children are in it.
  EXPECT_EQ(blist_get_item(tree->element_list, 2), first);
  EXPECT_EQ(blist_get_item(tree->element_list, 3), second);
  EXPECT_EQ(blist_get_item(tree->element_list, 4), m);
}

TEST_F(MergeElement, AMergeCannotTakeInItsOwnResource) {
  // The merge names m, the identifier of the resource it stands in. That is not the unknown
  // reference of a later resource, 9986, but has a code of its own, 228.
  const std::string self = element("merge", with(minimal, "resref", "m"));
  const columns c = value_columns(self, "resref");
  // Caught after the link, with no element named.
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"", self),
            error(228, 3, c.start, 3, c.end, "", "resref", "m"));
  // An attribute error of the same merge wins.
  const std::string bad = element("merge", with(with(minimal, "resref", "m"), "pos", "0,961"));
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"", bad),
            at_merge_value(116, bad, "pos", "0,961"));
  // An earlier merge resource can be merged; a later one is not yet known.
  const std::string earlier = element("merge", with(minimal, "resref", "m"));
  // The text of this merge is the same as the one refused above. It passes because it now stands
  // in n, and m is already complete.
  EXPECT_EQ(validate(in_root(resources + "<resmerge resid=\"m\" size=\"1,1\">" +
                             element("merge", minimal) +
                             "</resmerge>\n<resmerge resid=\"n\" "
                             "size=\"1,1\">\n" +
                             earlier + "</resmerge>")),
            valid());
  const std::string later = element("merge", with(minimal, "resref", "n"));
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"",
                              later + "</resmerge><resmerge resid=\"n\" size=\"1,1\">" +
                                  element("merge", minimal)),
            at_merge_value(9986, later, "resref", "n"));
  // A merge resource's identifier is shared with every kind.
  EXPECT_EQ(validate_resmerge("resid=\"f\" size=\"1,1\"", element("merge", minimal)).code, 30014);
}

TEST_F(MergeElement, ChildrenAreMergesOnly) {
  const std::string open = "<resmerge resid=\"m\" size=\"1,1\">";
  // First column after the merge resource's opening tag, where each misplaced child below begins.
  const int32_t after = static_cast<int32_t>(28 + resources.size() + open.size() + 1);
  const std::string layer =
      "<layer layerid=\"l\" leapout=\"all\" resref=\"r\" pos=\"0,0\" combine=\"add\"/>";
  // The layer is complete in itself, so its kind is the one thing to refuse. The error names the
  // parent as element and the layer as child, but its range is that of the child.
  EXPECT_EQ(validate(in_root(resources + open + layer + "</resmerge>")),
            error(9983, 1, after, 1, after + static_cast<int32_t>(layer.size()) - 1, "resmerge", "",
                  "", "", "", "layer"));
  EXPECT_EQ(validate(in_root(resources + open + "x" + element("merge", minimal) + "</resmerge>")),
            error(204, 1, after, 1, after, "resmerge", "", "", "", "", "Text"));
  // The section holds just a blank and is refused all the same, whereas plain blank text is
  // accepted.
  EXPECT_EQ(validate(in_root(resources + open + "<![CDATA[ ]]></resmerge>")).child,
            "CDATA section");
  // A merge's own content.
  const std::string merge = element("merge", minimal);
  // Cutting the last two characters removes the "/>" of the empty tag, so that content and a
  // closing tag can follow.
  const std::string with_text = merge.substr(0, merge.size() - 2) + ">x</merge>";
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"", with_text).code, 204);
  EXPECT_EQ(validate_resmerge("resid=\"m\" size=\"1,1\"",
                              merge.substr(0, merge.size() - 2) + "> <!-- c --> </merge>"),
            valid());
  // A merge outside a merge resource is no top-level element.
  EXPECT_EQ(validate(in_root(resources + merge)).code, 9983);
}

TEST_F(MergeElement, The129thResourceMayBeAMergeResource) {
  const std::string images = numbered("<resimage resid=\"i#\" size=\"1,1\" fileref=\"f\"/>\n", 127);
  const std::string merge_resource =
      "<resmerge resid=\"m\" size=\"1,1\"><merge resref=\"r\" pos=\"0,0\" combine=\"add\"/>"
      "</resmerge>";
  // The image r and 127 more make 128 with no room left.
  ASSERT_EQ(validate(in_root(resources + "\n" + images)), valid());
  // The merge resource is valid in itself, which leaves the limit as the sole reason to refuse it.
  const outcome o = validate(in_root(resources + "\n" + images + merge_resource));
  outcome expected = error(217, 129, 1, 129, static_cast<int32_t>(merge_resource.size()),
                           "resmerge", "", "", "", "", "resmerge");
  // The count is the 128 resources already held, without the refused one. The limit on merges
  // differs here: it reports 17 against 16.
  expected.count = 128;
  expected.limit = 128;
  EXPECT_EQ(o, expected);
  // 127 resources and the merge resource make 128.
  const std::string fewer = numbered("<resimage resid=\"i#\" size=\"1,1\" fileref=\"f\"/>\n", 126);
  EXPECT_EQ(validate(in_root(resources + "\n" + fewer + merge_resource)), valid());
}

}  // namespace

namespace {

// Every allocation of the validation of layers, merges and the next or redirect slide fails in
// turn: the error is internal, and every element made so far is released with the tree.
TEST_F(Validation, FailedAllocationsInStructureElementsLeaveNothingBehind) {
  const char* documents[] = {
      "<kestrin-ksdl version=\"3.0\">\n"
      "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>\n"
      "<resimage resid=\"r\" size=\"2,2\" fileref=\"f\"/>\n"
      "<resmerge resid=\"m\" size=\"4,4\"> <merge resref=\"r\" pos=\"0,0\" combine=\"add\"/>\n"
      "<merge resref=\"r\" pos=\"2,2\" combine=\"clip\" filterref=\"\" blur=\"1,1\"/></resmerge>\n"
      "<layer layerid=\"l\" leapout=\"all\" resref=\"m\" pos=\"1,1\" combine=\"add\" "
      "reactivity=\"#80\"/>\n"
      "<next delay=\"5\" fileref=\"f\"/>\n"
      "</kestrin-ksdl>",
      "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"static\" name=\"/a.ksdl\"/>"
      "<redirect fileref=\"f\"> </redirect></kestrin-ksdl>"};
  for (const char* document : documents) {
    // Parsing happens once, outside the failure case, so the failing allocations are those of the
    // tree and its validation, not of the parser.
    ASSERT_TRUE(parse(document));
    const allocation_failure_case c{
        "validate",
        [] { return ksdlelem_tree_object_create(); },
        [this](uint32_t tree) {
          // The error object is shared by all runs, so it is cleared first; otherwise a code from
          // an earlier run could pass for this one's.
          ksdlerr_clear(error_);
          return ksdlelem_tree_validate(tree, xml_, error_) == 1;
        },
        [this](uint32_t) {
          // A validation that fails without raising an error yields "none", which does not match
          // the expected "internal".
          if (error_raised() == 0) return std::string("none");
          // An identifier set answers "not registered" when its lookup cannot allocate.
          const int32_t code = error_code();
          // Codes from 220000 up count as internal. Any other code is returned as its number, so a
          // mismatch shows which one came up.
          return code >= 220000 || code == ksdlelem_code_unknown_reference ? std::string("internal")
                                                                           : std::to_string(code);
        },
        [this](uint32_t tree) {
          // The tree is destroyed after a failed validation too, as it owns the elements made up
          // to that point.
          ksdlelem_tree_object_destroy(tree);
          ksdlerr_clear(error_);
        },
        std::string("internal")};
    // The bound guards against a case that ends early and passes without having tried many
    // allocations.
    EXPECT_GT(run_allocation_failure_case(c), 10u) << document;
  }
}

}  // namespace
