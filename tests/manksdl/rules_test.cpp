// Memory-usage rules: the costs, the two limits and what the getter reports.
#include "manksdl_fixture.h"

namespace {

std::string draw(const std::string& id, int w, int h) {
  return "<resdraw resid=\"" + id + "\" size=\"" + std::to_string(w) + "," + std::to_string(h) +
         "\" figure=\"rect\" stroke=\"off\"/>\n";
}

std::string shadows(int n, const std::string& id = "s") {
  std::string s = "<setshadow shadowid=\"" + id + "\">";
  for (int i = 0; i < n; ++i) s += "<shadow rpos=\"1,1\"/>";
  return s + "</setshadow>\n";
}

std::string layer(const std::string& id, const std::string& res, const std::string& extra = "",
                  const std::string& leapout = "all") {
  return "<layer layerid=\"" + id + "\" leapout=\"" + leapout + "\" resref=\"" + res +
         "\" pos=\"0,0\" align=\"left-top\" combine=\"add\"" + extra + "/>\n";
}

TEST_F(Manager, ShadowedLayerCost) {
  ASSERT_EQ(parse(Manager::document(draw("r", 100, 50) + shadows(2) +
                                    layer("l", "r", " shadowref=\"s\""))),
            0);
  const manksdl_memory_usage_rules_info& m = record()->memory_rules;
  EXPECT_EQ(m.layer_cost, 30000u);
  EXPECT_EQ(m.resource_cost, 20000u);
  EXPECT_EQ(m.total_not_in_button, 50000u);
  EXPECT_EQ(m.max_not_in_button, 18432000u);
  EXPECT_EQ(m.max_in_button, 6144000u);
}

// 14 full pictures, 639 x 480 and 476 x 1 come to 18,431,984 bytes; a 1 x 1 resource and two
// layers on it add 12, the four plain shadows of the first layer 4, and one more shadow on the
// second layer 1.
std::string at_the_limit(bool over) {
  std::string c;
  for (int i = 0; i < 14; ++i) c += draw("full" + std::to_string(i), 640, 480);
  c += draw("part", 639, 480) + draw("line", 476, 1) + draw("dot", 1, 1) + shadows(4) +
       shadows(1, "t");
  return Manager::document(c + layer("l", "dot", " shadowref=\"s\"") +
                           layer("m", "dot", over ? " shadowref=\"t\"" : ""));
}

TEST_F(Manager, TheFirstLimitHoldsUpToItsValue) {
  ASSERT_EQ(parse(at_the_limit(false)), 0);
  EXPECT_EQ(record()->memory_rules.total_not_in_button, 18432000u);
  EXPECT_EQ(record()->memory_rules.verdict, 400u);
  ASSERT_EQ(manksdl_clear(manager_), 1);
  EXPECT_EQ(parse(at_the_limit(true)), 101012);
  EXPECT_EQ(record()->state, manksdl_state_parse_failed);
  manksdl_memory_usage_rules_info info{};
  ustring message = text("");
  int32_t code = 0;
  ASSERT_EQ(manksdl_parse_get_memory_usage_rules_error_info(manager_, message, &info, &code), 1);
  EXPECT_EQ(info.total_not_in_button, 18432001u);
  EXPECT_EQ(info.verdict, 401u);
  EXPECT_EQ(info.respected, 0u);
  EXPECT_GT(ustring_length(message), 0);
  // Reported only: the same document parses and still shows the verdict.
  ASSERT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(at_the_limit(true), 2), 0);
  EXPECT_EQ(record()->state, manksdl_state_parsed);
  EXPECT_EQ(record()->memory_rules.verdict, 401u);
  EXPECT_EQ(manksdl_parse_get_memory_usage_rules_error_info(manager_, 0, &info, &code), 0);
  EXPECT_EQ(code, 101304);
}

std::string in_buttons(int layers_per_button) {
  std::string c =
      draw("full", 640, 480) + "<file fileid=\"f\" nature=\"static\" name=\"/n.ksdl\"/>\n";
  for (int b = 0; b < 2; ++b) {
    c += "<button buttonid=\"b" + std::to_string(b) + "\" goto=\"slide\" fileref=\"f\">";
    for (int k = 0; k < layers_per_button; ++k) {
      c += layer("l" + std::to_string(b) + "_" + std::to_string(k), "full", " visible=\"always\"",
                 "lead");
    }
    c += "</button>\n";
  }
  return c;
}

TEST_F(Manager, ButtonLayersHaveTheirOwnLimit) {
  ASSERT_EQ(parse(Manager::document(in_buttons(3))), 101012);
  EXPECT_EQ(record()->memory_rules.verdict, 402u);
  EXPECT_EQ(record()->memory_rules.button_layer_cost, 6u * 1228800u);
  ustring message = text("");
  int32_t code = 0;
  EXPECT_EQ(manksdl_parse_get_memory_usage_rules_error_info(manager_, message, nullptr, &code), 1);
  // Both too large: the first rule decides.
  ASSERT_EQ(manksdl_clear(manager_), 1);
  std::string both = in_buttons(3);
  for (int i = 0; i < 15; ++i) both += draw("more" + std::to_string(i), 640, 480);
  EXPECT_EQ(parse(Manager::document(both)), 101012);
  EXPECT_EQ(record()->memory_rules.verdict, 401u);
}

// A redirection document holds only files, data sets and a session: the rules find no cost, and a
// redirection slide is not refused whatever they find.
TEST_F(Manager, RedirectionSlidesAreNeverRefused) {
  ASSERT_EQ(parse(Manager::document("<file fileid=\"f\" nature=\"static\" name=\"/b.ksdl\"/>\n"
                                    "<redirect fileref=\"f\"/>\n")),
            0);
  EXPECT_EQ(record()->slide_kind, manksdl_slide_redirection);
  EXPECT_EQ(record()->state, manksdl_state_parsed);
}

// A merge part costs its placed size and its shadows, whether a layer uses the merge (its parts
// counted while the document is filed) or not: 10 x 10 x 4 for each part, and 10 x 10 for each of
// the two shadows of the first.
TEST_F(Manager, MergePartsCostTheSameUsedOrNot) {
  const std::string merge =
      "<resmerge resid=\"m\" size=\"10,10\"><merge resref=\"r\" pos=\"0,0\" shadowref=\"s\" "
      "combine=\"add\"/><merge resref=\"r\" pos=\"0,0\" combine=\"add\"/></resmerge>\n";
  for (const std::string& use : {std::string(), layer("l", "m")}) {
    SCOPED_TRACE(use);
    ASSERT_EQ(manksdl_clear(manager_), 1);
    ASSERT_EQ(parse(Manager::document(draw("r", 10, 10) + shadows(2) + merge + use)), 0);
    EXPECT_EQ(record()->memory_rules.merge_cost, 1000u);
  }
}

// Turned, blurred and shadowed merge parts cost more than 32 bits can count: the sums stay exact
// and the fields read their largest value.
TEST_F(Manager, CostsBeyondThirtyTwoBits) {
  std::string c = draw("b", 640, 480) + "<setshadow shadowid=\"s\">";
  for (int i = 0; i < 4; ++i) c += "<shadow rpos=\"1,1\" blur=\"32,32\"/>";
  c += "</setshadow>\n";
  for (int m = 0; m < 30; ++m) {
    c += "<resmerge resid=\"m" + std::to_string(m) + "\" size=\"1,1\">";
    for (int k = 0; k < 16; ++k) {
      c += "<merge resref=\"b\" pos=\"0,0\" angle=\"45\" blur=\"32,32\" shadowref=\"s\" "
           "combine=\"add\"/>";
    }
    c += "</resmerge>\n";
  }
  ASSERT_LE(c.size(), 65000u);
  EXPECT_EQ(parse(Manager::document(c)), 101012);
  EXPECT_EQ(record()->memory_rules.verdict, 401u);
  EXPECT_EQ(record()->memory_rules.merge_cost, 4294967295u);
  EXPECT_EQ(record()->memory_rules.total_not_in_button, 4294967295u);
}

}  // namespace
