// The shared valid documents of the resource kinds (also seeds of the validation fuzz target): each
// validates, and its root counts the elements of each kind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ksdlelem/validate_fixture.h"

namespace {

using ResourceDocuments = Validation;

std::string read_document(const std::string& name) {
  std::ifstream in(std::string(KPRT_SOURCE_DIR) + "/tests/ksdlelem/documents/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ResourceDocuments, EveryDocumentValidates) {
  const struct {
    const char* name;
    uint32_t count_index;
    int32_t count;
  } documents[] = {
      {"pixels.xml", ksdlelem_root_count_respixels, 5},
      {"figures.xml", ksdlelem_root_count_resdraw, 3},
      {"paths.xml", ksdlelem_root_count_respath, 3},
      {"fonts.xml", ksdlelem_root_count_setfont, 2},
      {"texts.xml", ksdlelem_root_count_restext, 2},
  };
  for (const auto& d : documents) {
    const std::string text = read_document(d.name);
    ASSERT_FALSE(text.empty()) << d.name;
    ASSERT_EQ(validate(text), valid()) << d.name;
    ksdlelem_kestrin_ksdl_data data{};
    ASSERT_EQ(ksdlelem_kestrin_ksdl_get_data(ksdlelem_tree_explore_root(tree_), &data), 1);
    EXPECT_EQ(data.counts[d.count_index], d.count) << d.name;
  }
  // The long path holds 512 segments and the grid 256 pixels.
  validate(read_document("paths.xml"));
  ksdlelem_respath_data path{};
  ASSERT_EQ(ksdlelem_respath_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 2), &path),
            1);
  EXPECT_EQ(path.segment_count, 512u);
  validate(read_document("pixels.xml"));
  ksdlelem_respixels_data pixels{};
  ASSERT_EQ(ksdlelem_respixels_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0), &pixels),
            1);
  EXPECT_EQ(pixels.pixel_count, 256u);
  EXPECT_EQ(pixels.pixels[255].red, 0xF0);
  EXPECT_EQ(pixels.pixels[255].green, 0xF0);
}

}  // namespace
