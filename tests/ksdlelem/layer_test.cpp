// The layer element at the root: its values and their codes, the required attributes in their
// order, the defaults, references to effect sets, content, and the document's layer limit.
#include <gtest/gtest.h>

#include "ksdlelem/structure_fixture.h"

namespace {

// Checks the layer element, first at the root of a document and at the end under a button record
// built by hand. Most tests start from the smallest valid attribute list and add, replace or
// remove one entry, so that each layer has a known fault. The resources go before the layer
// because its resref must find an earlier element. Expected positions are computed from the
// layer's own text, which is placed at the start of a line. Accepted layers are read back from the
// tree, together with the identifier set and the layer count that the document keeps.
const std::string& resources = shown_resources;

// These are the required attributes, in the order in which a missing one is reported. The value
// "r" has to match a resource identifier in resources.
const attributes minimal = {
    {"layerid", "l"}, {"leapout", "all"}, {"resref", "r"}, {"pos", "0,0"}, {"combine", "add"}};

class LayerElement : public Structure {
 protected:
  // The resources on line 1, the layer alone on line 2.
  outcome validate_layer(const std::string& layer) {
    return validate(in_root(resources + "\n" + layer));
  }
};

TEST_F(LayerElement, ValuesGiveTheirCodes) {
  // Must live as long as the table below, which keeps pointers into its text. With 25 characters
  // it is too long for an identifier and also for a reference.
  const std::string long_name(25, 'a');
  // Pairs of rows fix the order of the checks. "1281,x" gives 116 because X is refused before Y is
  // read, while "x,1281" stops at the form of X with 102. For reactivity the length comes first,
  // then the sign, then the digits: "ff" gives 109 though it lacks the sign, "x12" gives 103 and
  // "#g0" gives 106. An empty effect reference is allowed, but a blank one is looked up and fails
  // with 9986.
  const value_case cases[] = {
      // pos: X -640..1280, Y -480..960; X is tested before Y is read.
      {"pos", "1280,960", ksdlerr_code_none},
      {"pos", "-640,-480", ksdlerr_code_none},
      {"pos", "1281,0", 116},
      {"pos", "-641,0", 115},
      {"pos", "0,-481", 115},
      {"pos", "0,961", 116},
      {"pos", "1281,x", 116},
      {"pos", "x,1281", 102},
      {"pos", "10", 102},
      {"pos", "1,2,3", 102},
      {"pos", "01,0", 102},
      {"pos", "-0,0", 102},
      {"pos", "+1,0", 102},
      {"pos", "1, 2", 102},
      {"pos", ",1", 102},
      {"pos", "1,", 102},
      {"pos", "", 101},
      // reactivity: "#" and two hexadecimal digits.
      {"reactivity", "#ff", ksdlerr_code_none},
      {"reactivity", "#7F", ksdlerr_code_none},
      {"reactivity", "ff", 109},
      {"reactivity", "#", 109},
      {"reactivity", "#fff", 108},
      {"reactivity", "#g0", 106},
      {"reactivity", "#0 ", 106},
      {"reactivity", "x12", 103},
      {"reactivity", "", 101},
      // keywords
      {"leapout", "lead", ksdlerr_code_none},
      {"leapout", "vignette", ksdlerr_code_none},
      {"leapout", "Lead", 117},
      {"leapout", "", 101},
      {"flip", "xydir", ksdlerr_code_none},
      {"flip", "none ", 117},
      {"align", "right-bottom", ksdlerr_code_none},
      {"align", "middle", 117},
      {"combine", "inter", ksdlerr_code_none},
      {"combine", "over", 117},
      {"combine", "", 101},
      // integers and the blur pair
      {"opacity", "0", ksdlerr_code_none},
      {"opacity", "101", 116},
      {"opacity", "-1", 115},
      {"opacity", " ", 101},
      {"angle", "-180", ksdlerr_code_none},
      {"angle", "181", 116},
      {"angle", "-181", 115},
      {"angle", "090", 102},
      {"sharpness", "8", ksdlerr_code_none},
      {"sharpness", "9", 116},
      {"blur", "32,32", ksdlerr_code_none},
      {"blur", "33,0", 116},
      {"blur", "0,-1", 115},
      // identifiers and references
      {"layerid", "r", 30014},  // the resource's identifier
      {"layerid", "", 101},
      {"layerid", long_name.c_str(), 108},
      {"layerid", "a.b", 103},
      {"resref", "q", 9986},
      {"resref", "", 101},
      {"resref", "r ", 103},
      {"filterref", "", ksdlerr_code_none},
      {"filterref", " ", 9986},
      {"filterref", "s", 9986},
      {"filterref", "a-b", 103},
      {"filterref", long_name.c_str(), 108},
      {"reliefref", "", ksdlerr_code_none},
      {"reliefref", " ", 9986},
      {"reliefref", "s", 9986},
      {"shadowref", "", ksdlerr_code_none},
      {"shadowref", " ", 9986},
      {"shadowref", "s", 9986},
      {"shadowref", "a-b", 103},
  };
  // The first function validates the layer made for a row, and the second gives the outcome
  // expected when the row has an error code. Both get the same layer text, so the columns agree.
  expect_values(
      cases, "layer", minimal, [&](const std::string& layer) { return validate_layer(layer); },
      [](int32_t code, const std::string& layer, const char* name, const char* value) {
        return at_value(code, layer, "layer", name, value);
      });
}

TEST_F(LayerElement, AttributesOfNoLayerAreRefused) {
  // Names are compared exactly, so "Pos" is unknown although pos exists; resid and size are known
  // on resources but not here.
  for (const char* name : {"Pos", "visibility", "resid", "size"}) {
    // The unknown name is added to a complete list, so no missing attribute can be reported in its
    // place.
    const std::string layer = element("layer", with(minimal, name, "1"));
    EXPECT_EQ(validate_layer(layer), at_value(9996, layer, "layer", name, "1")) << name;
  }
}

TEST_F(LayerElement, RequiredAttributesInTheirOrder) {
  // Where a row lacks two attributes, the earlier one is expected: without leapout and combine the
  // report names leapout, and with no attributes at all it names layerid.
  const struct {
    attributes list;
    const char* missing;
  } cases[] = {
      {without(minimal, "layerid"), "layerid"},
      {without(without(minimal, "leapout"), "combine"), "leapout"},
      {without(without(minimal, "resref"), "pos"), "resref"},
      {without(without(minimal, "pos"), "combine"), "pos"},
      {without(minimal, "combine"), "combine"},
      {{}, "layerid"},
  };
  for (const auto& c : cases) {
    const std::string layer = element("layer", c.list);
    EXPECT_EQ(validate_layer(layer), missing(layer, "layer", c.missing)) << c.missing;
  }
}

TEST_F(LayerElement, VisibleBelongsToButtonsOnly) {
  const std::string layer = element("layer", with(minimal, "visible", "always"));
  // The value is a legal one, so the error is a point at the attribute's name, with no end.
  outcome expected =
      error(9989, 2, name_column(layer, "visible"), 0, 0, "layer", "visible", "always");
  EXPECT_EQ(validate_layer(layer), expected);
  // The outcome has no field for the element that the attribute belongs to, so it is read from the
  // error record separately, before the next validation.
  EXPECT_EQ(related_element(), "button");
  // A bad value is reported as such before the parent is considered.
  const std::string bad = element("layer", with(minimal, "visible", "never"));
  // Together with the next case this fixes the order: first the values, then the required
  // attributes, then whether the parent allows visible.
  EXPECT_EQ(validate_layer(bad), at_value(117, bad, "layer", "visible", "never"));
  // A missing required attribute comes first.
  const std::string incomplete =
      element("layer", with(without(minimal, "combine"), "visible", "always"));
  EXPECT_EQ(validate_layer(incomplete), missing(incomplete, "layer", "combine"));
}

TEST_F(LayerElement, DefaultsAndValuesReadBack) {
  // Nearly every optional attribute is set, and most values differ from their defaults, so a value
  // that was not stored would show. The position takes the lower end of the X range and the upper
  // end of the Y range.
  const std::string all = element("layer", {{"layerid", "m"},
                                            {"leapout", "vignette"},
                                            {"resref", "r"},
                                            {"flip", "ydir"},
                                            {"filterref", ""},
                                            {"blur", "3,4"},
                                            {"opacity", "50"},
                                            {"angle", "-90"},
                                            {"sharpness", "2"},
                                            {"pos", "-640,960"},
                                            {"align", "left-top"},
                                            {"combine", "cutout"},
                                            {"reactivity", "#ff"}});
  ASSERT_EQ(validate(in_root(resources + element("layer", minimal) + all)), valid());
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  // The resources give two children and the layers two more, so the layers are children 2 and 3.
  ASSERT_EQ(ksdlelem_kestrin_ksdl_get_child_count(root), 4);
  const uint32_t first = ksdlelem_kestrin_ksdl_get_child(root, 2);
  const uint32_t second = ksdlelem_kestrin_ksdl_get_child(root, 3);
  ASSERT_EQ(ksdlelem_layer_object_is(first), 1);
  ksdlelem_kestrin_ksdl_data counts{0, {}};
  ASSERT_EQ(ksdlelem_kestrin_ksdl_get_data(root, &counts), 1);
  // The number of layers is kept twice, in the root's counts by kind and in the tree's record, and
  // both have to agree here.
  EXPECT_EQ(counts.counts[ksdlelem_root_count_layer], 2);
  EXPECT_EQ(ksdlelem_tree_find(tree_)->layer_count, 2);
  // The identifier set leads from the name to the element's handle, which is the way a later
  // reference or a repeated name is found.
  EXPECT_EQ(idset_get_registered_object(ksdlelem_tree_get_layid_set_ref(tree_), text("l")), first);

  ksdlelem_layer_data d{};
  // The getter fills strings that exist already, so the record needs a handle here before the
  // call.
  d.layerid = text("");
  prepare_placement(&d);
  ASSERT_EQ(ksdlelem_layer_get_data(first, &d), 1);
  EXPECT_EQ(ascii_of(d.layerid), "l");
  EXPECT_EQ(d.leapout, ksdlelem_leapout_all);
  expect_minimal_placement(d);
  EXPECT_EQ(d.visible, 0);
  // The value used when reactivity is not written; the second layer's #ff reads back as 255.
  EXPECT_EQ(d.reactivity, 127);
  // The absent blur is held as given; the other defaults leave their slots absent.
  const auto* record =
      static_cast<const ksdlelem_layer_element*>(ksdlelem_element_find(first, ksdlelem_type_layer));
  // A layer without blur still has the slot marked as present, so this mark cannot be used to find
  // out whether the markup had the attribute.
  EXPECT_EQ(record->att[ksdlelem_layer_att_blur].presence, ksdlelem_att_present);
  EXPECT_EQ(record->att[ksdlelem_layer_att_opacity].presence, ksdlelem_att_absent);
  EXPECT_EQ(record->att[ksdlelem_layer_att_reactivity].presence, ksdlelem_att_absent);
  EXPECT_EQ(record->header.parent, root);
  // A reference that was not written reads as an empty string, the same as one written with an
  // empty value.
  EXPECT_EQ(ustring_length(ksdlelem_layer_get_att_filterref_ref(first)), 0);
  EXPECT_EQ(ustring_length(ksdlelem_layer_get_att_shadowref_ref(first)), 0);

  // The record of the first layer is used again, so the values expected below can only come from
  // this second call.
  ASSERT_EQ(ksdlelem_layer_get_data(second, &d), 1);
  EXPECT_EQ(ascii_of(d.layerid), "m");
  EXPECT_EQ(d.leapout, ksdlelem_leapout_vignette);
  EXPECT_EQ(d.flip, ksdlelem_flip_ydir);
  EXPECT_EQ(d.blur_x, 3);
  EXPECT_EQ(d.blur_y, 4);
  EXPECT_EQ(d.opacity, 50);
  EXPECT_EQ(d.angle, -90);
  EXPECT_EQ(d.sharpness, 2);
  EXPECT_EQ(d.pos_x, -640);
  EXPECT_EQ(d.pos_y, 960);
  EXPECT_EQ(d.align, ksdlelem_align_left_top);
  EXPECT_EQ(d.combine, ksdlelem_combine_cutout);
  EXPECT_EQ(d.reactivity, 255);
}

TEST_F(LayerElement, ReferencesResolveToEarlierElementsOnly) {
  // A layer before its resource.
  const std::string layer = element("layer", minimal);
  EXPECT_EQ(validate(in_root("\n" + layer + resources)),
            at_value(9986, layer, "layer", "resref", "r"));
  // A filter set that comes later is not yet known.
  const std::string filtered = element("layer", with(minimal, "filterref", "s"));
  // The set is valid and does exist in the document, only too late; the code is the same as for a
  // name that occurs nowhere.
  EXPECT_EQ(validate(in_root(resources + "\n" + filtered +
                             "<setfilter filterid=\"s\"><filter effect=\"negative\"/>"
                             "</setfilter>")),
            at_value(9986, filtered, "layer", "filterref", "s"));
  // Two layers with one identifier.
  const std::string again = element("layer", minimal);
  EXPECT_EQ(validate(in_root(resources + element("layer", minimal) + "\n" + again)),
            at_value(30014, again, "layer", "layerid", "l"));
}

TEST_F(LayerElement, ContentIsCommentsAndBlankTextOnly) {
  // Cuts off the closing "/>" so that each case can close the start tag itself and add content.
  const std::string open =
      element("layer", minimal).substr(0, element("layer", minimal).size() - 2);
  EXPECT_EQ(validate_layer(open + ">\n <!-- c -->\t</layer>"), valid());
  // If open has 70 characters, the ">" is column 71 and the content starts in column 72.
  const int32_t after = static_cast<int32_t>(open.size()) + 2;
  // The blanks around the x belong to the same text, so three characters are marked.
  EXPECT_EQ(validate_layer(open + "> x </layer>"),
            error(204, 2, after, 2, after + 2, "layer", "", "", "", "", "Text"));
  // The inner <layer/> has 8 characters and is refused as a child as such; its missing attributes
  // are not reported.
  EXPECT_EQ(validate_layer(open + "><layer/></layer>"),
            error(9983, 2, after, 2, after + 7, "layer", "", "", "", "", "layer"));
  EXPECT_EQ(validate_layer(open + "><?pi?></layer>"),
            error(9984, 2, after, 2, after + 5, "layer", "", "", "", "", "Processing instruction"));
}

TEST_F(LayerElement, The129thLayerIsOneTooMany) {
  const std::string layer =
      "<layer layerid=\"l#\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"add\"/>\n";
  ASSERT_EQ(validate(in_root(resources + "\n" + numbered(layer, 128))), valid());
  EXPECT_EQ(ksdlelem_tree_find(tree_)->layer_count, 128);
  const outcome o = validate(in_root(resources + "\n" + numbered(layer, 129)));
  outcome expected = error(217, 130, 1, 130, static_cast<int32_t>(layer.size()) + 1,  // "l128"
                           "layer", "", "", "", "", "layer");
  // The count is 128 and not 129: it is the number of layers accepted before this one.
  expected.count = 128;
  expected.limit = 128;
  EXPECT_EQ(o, expected);
  // An attribute error of the same element wins over the limit.
  const std::string bad =
      "<layer layerid=\"x\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"and\"/>";
  const columns c = value_columns(bad, "combine");
  EXPECT_EQ(validate(in_root(resources + "\n" + numbered(layer, 128) + bad)),
            error(117, 130, c.start, 130, c.end, "layer", "combine", "and"));
}

}  // namespace

namespace {

// Layers validated one by one under a button record made by hand, since buttons have no validator
// of their own here: what a button changes in its layers.
TEST_F(LayerElement, InAButtonOnlyTheLeadTakesPartAndStatesClip) {
  // Builds the tree that the layers are added to later. Without the resource "r" in it each of
  // them would fail on its resref.
  ASSERT_EQ(validate(in_root(resources)), valid());
  // Under a button a layer needs leapout "lead", a visible attribute, and combine "clip" when
  // visible is "selected" or "not-selected". Each refused row breaks one of these rules, with 118,
  // 9988 or 222.
  const struct {
    std::string layer;
    int32_t code;
    const char* attribute;
    const char* value;
  } cases[] = {
      {"<layer layerid=\"a\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"add\" "
       "visible=\"always\"/>",
       ksdlerr_code_none, "", ""},
      {"<layer layerid=\"b\" leapout=\"all\" resref=\"r\" pos=\"0,0\" combine=\"add\" "
       "visible=\"always\"/>",
       118, "leapout", "all"},
      {"<layer layerid=\"c\" leapout=\"vignette\" resref=\"r\" pos=\"0,0\" combine=\"add\" "
       "visible=\"always\"/>",
       118, "leapout", "vignette"},
      {"<layer layerid=\"d\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"add\"/>", 9988,
       "visible", ""},
      {"<layer layerid=\"e\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"add\" "
       "visible=\"selected\"/>",
       222, "combine", "add"},
      {"<layer layerid=\"k\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"inter\" "
       "visible=\"not-selected\"/>",
       222, "combine", "inter"},
      {"<layer layerid=\"g\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"clip\" "
       "visible=\"selected\"/>",
       ksdlerr_code_none, "", ""},
      {"<layer layerid=\"h\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"clip\" "
       "visible=\"not-selected\"/>",
       ksdlerr_code_none, "", ""},
  };
  std::string document = "<button>";
  for (const auto& c : cases) document += "\n" + c.layer;
  // Only the markup is parsed anew; the tree still holds the root and the resources from the
  // validation above.
  ASSERT_TRUE(parse(document + "</button>"));
  const xmlnode button_node = xmlnode_explore_get_child(xmltree_explore(xml_), 0);
  ksdlelem_tree_record* tree = ksdlelem_tree_find(tree_);
  ksdlelem_build button;
  // Makes the button a child of the existing root, so that the layers have a parent of the right
  // type to be checked against.
  ASSERT_EQ(ksdlelem_build_begin(&button, tree, ksdlelem_tree_explore_root(tree_), button_node,
                                 error_, ksdlelem_type_button, "button"),
            1);
  // Gives access to the child count of the button while it is still being built.
  const auto* record = reinterpret_cast<const ksdlelem_button_element*>(button.header);
  int32_t line = 1;
  int32_t linked = 0;
  for (const auto& c : cases) {
    ++line;
    // The record is used for all rows, so the error of one layer must be removed before the next
    // is judged.
    ksdlerr_clear(error_);
    const xmlnode layer =
        xmlnode_explore_get_child(button_node, static_cast<uint32_t>(2 * line - 3));
    const int32_t ok = ksdlelem_validate_layer(tree, button.element, layer, error_);
    const outcome o = read_error(ok);
    // Used only for codes 118 and 222, where the error marks a value; the other rows do not look
    // at it.
    const columns v = value_columns(c.layer, c.attribute);
    switch (c.code) {
      case ksdlerr_code_none:
        EXPECT_EQ(o, valid()) << c.layer;
        break;
      case 118:
        EXPECT_EQ(o, error(118, line, v.start, line, v.end, "layer", c.attribute, c.value));
        break;
      case 9988:
        // The attribute is missing, so the whole layer is marked, and the button is the related
        // element because it is what requires visible.
        EXPECT_EQ(o, error(9988, line, 1, line, static_cast<int32_t>(c.layer.size()), "layer",
                           "visible"));
        EXPECT_EQ(related_element(), "button");
        break;
      default:  // named at the combine value, with no element
        EXPECT_EQ(o, error(222, line, v.start, line, v.end, "", c.attribute, c.value));
    }
    // A layer linked under the button stays there even when a later check refuses it.
    if (c.code == ksdlerr_code_none || c.code == 222) ++linked;
    // After the eight rows the count is 5: the three valid layers and the two refused with 222.
    // Those refused with 118 or 9988 were not linked.
    EXPECT_EQ(record->children.count, linked) << c.layer;
    EXPECT_EQ(tree->layer_count, linked) << "layers in buttons count for the document";
  }
  // The build was begun by hand and is ended as failed, since the button is never completed.
  ksdlelem_build_fail(&button);
}

}  // namespace
