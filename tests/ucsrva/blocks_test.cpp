/*
 * Tests the reading of ucsr path, question and answer blocks, from the raw parser up to the
 * functions built around it. The parser tests share one parser and error object per test and look
 * at the fields left in the parser. The validators, the normaliser and the field set loader take
 * plain strings and report through a code, an error record or an output string. Further tables pin
 * down the rules for network identifiers, target names and domain names. The last test repeats
 * normalisation under failing allocations and compares heap block counts.
 */
#include "ucsrva/ucsrva.h"

#include <string>

#include "ucsrva/ucsr_fixture.h"
#include "xmlerr/xmlerr.h"

namespace {

// Gives each test its own parser and error object. They are created after the base SetUp has run
// and destroyed before the base TearDown, because they belong to units that the base starts and
// stops.
class Blocks : public UcsrTest<unit_index_ucsrva> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsrva>::SetUp();
    parser_ = ucsrva_object_create();
    err_ = xmlerr_object_create();
    ASSERT_NE(parser_, 0u);
    ASSERT_NE(err_, 0u);
  }
  void TearDown() override {
    ucsrva_object_destroy(parser_);
    xmlerr_object_destroy(err_);
    UcsrTest<unit_index_ucsrva>::TearDown();
  }
  // The parse's code, 0 on success.
  uint32_t parse(uint32_t kind, std::string_view block, uint32_t max_fields = 16) {
    // Starting from 0 lets a success that writes nothing and a success that writes 0 look the
    // same. The check below ties the two results together: the call returns 1 exactly when the
    // code is 0.
    uint32_t code = 0;
    const int32_t ok = ucsrva_parse(parser_, kind, make(block), max_fields, err_, &code);
    EXPECT_EQ(ok == 1, code == 0) << block;
    return code;
  }
  // Numbers the keys so that they all differ; fields(2) gives <k0>v</k0><k1>v</k1>. Repeated keys
  // would run into the duplicate rule, 310021, instead of the field limit, 310017.
  static std::string fields(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<k" + std::to_string(i) + ">v</k" + std::to_string(i) + ">";
    return out;
  }

  ucsrva parser_ = 0;
  xmlerr err_ = 0;
};

TEST_F(Blocks, ParseTable) {
  struct row {
    uint32_t kind;
    std::string block;
    uint32_t code;
  };
  // Opening tags only; a row that uses one has to add the fields and the matching end tag.
  const std::string q = "<ucsr-question component='FS' subject='folder_path'>";
  const std::string a = "<ucsr-answer component='HTTP' subject='user_agent'>";
  // Kind 1 expects a path, 2 a question and 3 an answer; 0 and 4 give 310022 even with a valid
  // path. Attribute order counts: subject before component gives 310012. A comment may precede the
  // root but gives 310016 directly inside it. Within a field, a comment after text gives 310018,
  // while a comment alone leaves the value empty and gives 310020. Values may have 768 characters,
  // not 769, and may not start with a space or hold a double space or a tab.
  const row rows[] = {
      {1, std::string(fs_path_text), 0},
      {1, "<?xml version='1.0' encoding='UTF-8'?><ucsr-path network='FS'><folder>/</folder></ucsr-path>", 0},
      {1, "<!-- c --><ucsr-path network='FS'><folder>/a</folder></ucsr-path>", 0},
      {2, "<ucsr-question component='FS' subject='folder_path'/>", 0},
      {3, a + "<user-agent>Kestrin Player</user-agent></ucsr-answer>", 0},
      {1, "<ucsr-path network='fs'><folder>/a</folder></ucsr-path>", 310013},
      {1, "<ucsr-path network='FS' x='1'><folder>/a</folder></ucsr-path>", 310011},
      {2, "<ucsr-question component='FS'/>", 310011},
      {1, "<ucsr-path net='FS'/>", 310012},
      {2, "<ucsr-question subject='FS' component='x'/>", 310012},
      {3, "<ucsr-answer component='FS' subj='x'/>", 310012},
      {1, "<ucsr-question component='FS' subject='folder_path'/>", 310010},
      {2, "<ucsr-path network='FS'/>", 310010},
      {1, "<ucsr-path network='FS'><folder>/a<b/></folder></ucsr-path>", 310018},
      {1, "<ucsr-path network='FS'><folder>/a<!--c--></folder></ucsr-path>", 310018},
      {1, "<ucsr-path network='FS'><folder></folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder>  </folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder><!--c--></folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder>a  b</folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder> a</folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder>a&#9;b</folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder>" + std::string(769, 'x') + "</folder></ucsr-path>", 310020},
      {1, "<ucsr-path network='FS'><folder>" + std::string(768, 'x') + "</folder></ucsr-path>", 0},
      {1, "<ucsr-path network='FS'><Folder>a</Folder></ucsr-path>", 310019},
      {1, "<ucsr-path network='FS'><folder->a</folder-></ucsr-path>", 310019},
      {1, "<ucsr-path network='FS'><a--b>a</a--b></ucsr-path>", 310019},
      {1, "<ucsr-path network='FS'><a_b>a</a_b></ucsr-path>", 310019},
      {1, "<ucsr-path network='FS'><" + std::string(35, 'k') + ">a</" + std::string(35, 'k') + "></ucsr-path>", 310019},
      {1, "<ucsr-path network='FS'><folder>a</folder><folder>b</folder></ucsr-path>", 310021},
      {1, "<ucsr-path network='FS'>" + fields(16) + "</ucsr-path>", 0},
      {1, "<ucsr-path network='FS'>" + fields(17) + "</ucsr-path>", 310017},
      {1, "<ucsr-path network='FS'><!-- c --><folder>/a</folder></ucsr-path>", 310016},
      {1, "<ucsr-path network='FS'>text<folder>/a</folder></ucsr-path>", 310016},
      {1, "<ucsr-path network='FS'><?pi x?><folder>/a</folder></ucsr-path>", 310016},
      {1, "<ucsr-path network='FS'><![CDATA[x]]></ucsr-path>", 310016},
      {2, q + "<a>1</a></ucsr-question>", 0},
      {1, "<ucsr-path network='FS'><folder>/a</folder>", 310009},
      {1, "not xml", 310009},
      {4, std::string(fs_path_text), 310022},
      {0, std::string(fs_path_text), 310022},
  };
  for (const row& r : rows) {
    EXPECT_EQ(parse(r.kind, r.block), r.code) << r.block;
    // The parser is reused from row to row, so this also shows that fields from an earlier
    // successful row do not survive a failure.
    if (r.code != 0) {
      EXPECT_EQ(ucsrva_get_field_count(parser_), 0) << "fields dropped: " << r.block;
    }
  }
}

TEST_F(Blocks, ParseKeepsFieldsInOrderAndRespectsTheCallersMaximum) {
  // The entity in the second value is stored decoded, so "x &amp; y" reads back as "x & y".
  ASSERT_EQ(parse(3, "<ucsr-answer component='TCP' subject='proxy_info'><proxy>DIRECT</proxy>"
                     "<b>x &amp; y</b></ucsr-answer>"),
            0u);
  EXPECT_EQ(text(ucsrva_get_network_id_ref(parser_)), "TCP");
  EXPECT_EQ(text(ucsrva_get_subject_ref(parser_)), "proxy_info");
  ASSERT_EQ(ucsrva_get_field_count(parser_), 2);
  EXPECT_EQ(text(ucsrva_get_field_key_ref(parser_, 0)), "proxy");
  EXPECT_EQ(text(ucsrva_get_field_value_ref(parser_, 1)), "x & y");
  // With two fields the valid indexes are 0 and 1; index 2 yields 0 instead of a string.
  EXPECT_EQ(ucsrva_get_field_key_ref(parser_, 2), 0u);
  // Two fields against a maximum of 1 fail, and the two fields kept from the previous parse are
  // gone as well.
  EXPECT_EQ(parse(3, "<ucsr-answer component='TCP' subject='proxy_info'><a>1</a><b>2</b></ucsr-answer>", 1),
            310017u);
  EXPECT_EQ(ucsrva_get_field_count(parser_), 0);
  // Attribute white space: each character becomes a space, runs stay.
  ASSERT_EQ(parse(2, "<ucsr-question component='A\tB' subject='x  \ny'/>"), 0u);
  EXPECT_EQ(text(ucsrva_get_network_id_ref(parser_)), "A B");
  // Two spaces and a line feed become three spaces. Field values are stricter: there a double
  // space is an error.
  EXPECT_EQ(text(ucsrva_get_subject_ref(parser_)), "x   y");
  // Argument checks.
  uint32_t code = 0;
  // "x" is not a valid block, so getting an argument code here shows that the arguments are
  // checked before the text is parsed.
  EXPECT_EQ(ucsrva_parse(0, 1, make("x"), 16, err_, &code), 0);
  EXPECT_EQ(code, 310005u);
  EXPECT_EQ(ucsrva_parse(parser_, 1, 0, 16, err_, &code), 0);
  EXPECT_EQ(code, 310006u);
  EXPECT_EQ(ucsrva_parse(parser_, 1, make("x"), 0, err_, &code), 0);
  EXPECT_EQ(code, 310007u);
  // The caller's maximum has an upper bound too: 65 is refused with the same code as 0.
  EXPECT_EQ(ucsrva_parse(parser_, 1, make("x"), 65, err_, &code), 0);
  EXPECT_EQ(code, 310007u);
  EXPECT_EQ(ucsrva_parse(parser_, 1, make("x"), 16, 0, &code), 0);
  EXPECT_EQ(code, 310008u);
  // The block itself is valid, so the missing code pointer alone makes the call fail.
  EXPECT_EQ(ucsrva_parse(parser_, 1, make(fs_path_text), 16, err_, nullptr), 0);
}

TEST_F(Blocks, ValidatorsMapCodesAndCopyTheIdentifierOut) {
  // Old content shows that a successful call replaces the identifier and does not append to it.
  const ustring id = make("old");
  ucsr_block_error e{0, 0, 0};
  EXPECT_EQ(ucsrva_validate_path_generic(make(fs_path_text), id, &e), 1);
  EXPECT_EQ(text(id), "FS");
  // 1,536 characters pass the length check, 1,537 do not.
  const std::string head = "<ucsr-path network='FS'><folder>/a</folder></ucsr-path>";
  // Spaces after the root element are accepted, so the padding changes the length and nothing
  // else.
  const std::string at_limit = head + std::string(1536 - head.size(), ' ');
  e = {};
  EXPECT_EQ(ucsrva_validate_path_generic(make(at_limit), id, &e), 1);
  // The record is cleared between calls so that a code left by an earlier one cannot satisfy the
  // next check.
  e = {};
  EXPECT_EQ(ucsrva_validate_path_generic(make(at_limit + " "), id, &e), 0);
  EXPECT_EQ(e.code, 310004u);
  e = {};
  // Empty text shares its code with text that is too long.
  EXPECT_EQ(ucsrva_validate_path_generic(make(""), id, &e), 0);
  EXPECT_EQ(e.code, 310004u);
  // An XML failure: the XML code plus 1,000,000 with its line and column.
  e = {};
  EXPECT_EQ(ucsrva_validate_path_generic(make("<ucsr-path network='FS'>\n<folder>/a</fold>"), id, &e),
            0);
  EXPECT_GT(e.code, 1000000u);
  EXPECT_LT(e.code, 1200000u);
  EXPECT_EQ(e.line, 2);
  EXPECT_GT(e.column, 0);
  // The depth limit is not a syntax failure.
  e = {};
  EXPECT_EQ(ucsrva_validate_path_generic(
                make("<ucsr-path network='FS'><folder><x/></folder></ucsr-path>"), id, &e),
            0);
  EXPECT_EQ(e.code, 310018u);
  // A rule failure keeps its code; the identifier read so far is copied out.
  e = {};
  // The network attribute is read before the second folder breaks the duplicate rule, so "LOCAL"
  // has already replaced "FS".
  EXPECT_EQ(ucsrva_validate_path_generic(
                make("<ucsr-path network='LOCAL'><folder>a</folder><folder>b</folder></ucsr-path>"),
                id, &e),
            0);
  EXPECT_EQ(e.code, 310021u);
  EXPECT_EQ(text(id), "LOCAL");
  e = {};
  EXPECT_EQ(ucsrva_validate_path_generic(0, id, &e), 0);
  EXPECT_EQ(e.code, 310002u);
  EXPECT_EQ(ucsrva_validate_path_generic(make(fs_path_text), 0, &e), 0);
  EXPECT_EQ(e.code, 310003u);
  EXPECT_EQ(ucsrva_validate_path_generic(make(fs_path_text), id, nullptr), 0);
  // Questions and answers give component and subject.
  const ustring subject = make();
  e = {};
  EXPECT_EQ(ucsrva_validate_ucsr_block(2, make("<ucsr-question component='FS' subject='folder_path'/>"),
                                       id, subject, &e),
            1);
  EXPECT_EQ(text(id), "FS");
  EXPECT_EQ(text(subject), "folder_path");
  // The kind is refused although the text is a valid path; a path is no use to kind 5.
  EXPECT_EQ(ucsrva_validate_ucsr_block(5, make(fs_path_text), id, subject, &e), 0);
  EXPECT_EQ(e.code, 310022u);
}

TEST_F(Blocks, NetworkIdentifierRule) {
  struct row {
    const char* text;
    int32_t ok;
  };
  // Parts of 2 to 8 characters are joined by single underscores, ten parts at most, and a part may
  // not start with a digit. A later part starting with REV needs a number from 10 to 100: AB_REV10
  // and AB_REV100 pass, AB_REV05 and AB_REV101 do not. REVIEW passes alone but not as AB_REVIEW.
  const row rows[] = {
      {"FS", 1},         {"IP_DNS_TCP_HTTP", 1}, {"A", 0},           {"AB_C", 0},
      {"_AB", 0},        {"AB_", 0},             {"AB__CD", 0},      {"REV", 0},
      {"REV12", 0},      {"REVIEW", 1},          {"AB_REV", 0},      {"AB_REV05", 0},
      {"AB_REV10", 1},   {"AB_REV99", 1},        {"AB_REV100", 1},   {"AB_REV101", 0},
      {"AB_REV1", 0},    {"AB_REVIEW", 0},       {"AB_12", 0},       {"12", 0},
      {"A1", 1},         {"ABCDEFGHI", 0},       {"ABCDEFGH", 1},    {"fs", 0},
      {"F-S", 0},        {"AA_BB_CC_DD_EE_FF_GG_HH_II_JJ", 1},  {"AA_BB_CC_DD_EE_FF_GG_HH_II_JJ_KK", 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(ucsrva_validate_network_identifier_generic(make(r.text)), r.ok) << r.text;
  }
  EXPECT_EQ(ucsrva_validate_network_identifier_generic(0), 0);
}

TEST_F(Blocks, TargetNameRule) {
  struct row {
    const char* text;
    int32_t ok;
  };
  // A name starts with a slash and ends in a lower-case letter or digit, so "/a." and "/a/" fail.
  // A space inside is allowed; empty, "." and ".." segments are not.
  const row rows[] = {
      {"/index.ksdl", 1}, {"/a/b-c/d_e.png", 1}, {"/a", 1},      {"/", 0},
      {"index.ksdl", 0},  {"/a/", 0},            {"/a.", 0},     {"/a_", 0},
      {"/a-", 0},         {"/a//b", 0},          {"/a/../b", 0}, {"/a/./b", 0},
      {"/Index", 0},      {"/a b", 1},           {"/a~", 0},     {"/9", 1},
  };
  for (const row& r : rows) EXPECT_EQ(ucsrva_validate_target_name(make(r.text)), r.ok) << r.text;
  // The slash counts towards the length: 1 + 1023 = 1024 characters pass and 1025 do not.
  EXPECT_EQ(ucsrva_validate_target_name(make("/" + std::string(1023, 'a'))), 1);
  EXPECT_EQ(ucsrva_validate_target_name(make("/" + std::string(1024, 'a'))), 0);
}

TEST_F(Blocks, DomainNameCodes) {
  struct row {
    std::string text;
    uint32_t code;
  };
  // The 255-letter row also breaks the 63-character label limit, yet it gives 3 and not 6, so the
  // total length is tested first. One trailing dot is accepted, while a leading or doubled dot
  // gives 4.
  const row rows[] = {
      {"example.org", 0},
      {"example.org.", 0},
      {"a.b.c", 2},
      {std::string(255, 'a'), 3},
      {"example..org", 4},
      {".example.org", 4},
      {"exa_mple.org", 5},
      {std::string(64, 'a') + ".org", 6},
      {std::string(63, 'a') + ".org", 0},
      {"example.org-", 7},
      {"example.9org", 8},
  };
  for (const row& r : rows) {
    uint32_t code = 0;
    EXPECT_EQ(ucsrva_is_domain_name(make(r.text), &code), r.code == 0 ? 1 : 0) << r.text;
    EXPECT_EQ(code, r.code) << r.text;
  }
  uint32_t code = 0;
  EXPECT_EQ(ucsrva_is_domain_name(0, &code), 0);
  EXPECT_EQ(code, 1u);
}

TEST_F(Blocks, CanonicalTextOfPaths) {
  const ustring out = make();
  ASSERT_EQ(ucsrva_normalize_path_generic(
                make("<ucsr-path  network = \"FS\" >  <folder>/srv/a&amp;b</folder> </ucsr-path>"), out),
            1);
  // Double quotes become single, spare spaces go, and each field gets its own line with a tab. The
  // ampersand has to be escaped again on output, or the result would no longer be valid XML.
  EXPECT_EQ(text(out), "<ucsr-path network='FS'>\n\t<folder>/srv/a&amp;b</folder>\n</ucsr-path>\n");
  // The declaration and the leading comment are kept, but the runs of spaces inside the comment
  // shrink to one.
  const std::string ip =
      "<?xml version='1.0' encoding='UTF-8'?>\n<!--  site  -->\n"
      "<ucsr-path network='IP_DNS_TCP_HTTP'><location>ANY</location>"
      "<domain-name>www.example.org</domain-name><port>80</port><directory>/</directory>"
      "</ucsr-path>";
  ASSERT_EQ(ucsrva_normalize_path_generic(make(ip), out), 1);
  const std::string expected =
      "<?xml version='1.0' encoding='UTF-8'?>\n<!-- site -->\n"
      "<ucsr-path network='IP_DNS_TCP_HTTP'>\n\t<location>ANY</location>\n"
      "\t<domain-name>www.example.org</domain-name>\n\t<port>80</port>\n"
      "\t<directory>/</directory>\n</ucsr-path>\n";
  EXPECT_EQ(text(out), expected);
  // Normalising the canonical text gives the same bytes.
  const ustring again = make();
  ASSERT_EQ(ucsrva_normalize_path_generic(out, again), 1);
  EXPECT_EQ(text(again), expected);
  // An invalid path leaves the output alone.
  EXPECT_EQ(ucsrva_normalize_path_generic(make("<ucsr-path network='fs'/>"), again), 0);
  EXPECT_EQ(text(again), expected);
}

TEST_F(Blocks, FieldSetFromBlock) {
  // Capacity 2 is filled exactly by the first block and exceeded by the three-field block further
  // down.
  ucsrtoolbox_fieldset* set = ucsrtoolbox_fieldset_create(2);
  ASSERT_NE(set, nullptr);
  uint32_t code = 0;
  ASSERT_EQ(ucsrva_fieldset_from_ucsr_block(
                set, 1, make("<ucsr-path network='FS'><a>1</a><b>2</b></ucsr-path>"), &code),
            1);
  EXPECT_EQ(set->filled, 2u);
  EXPECT_EQ(text(set->items[1].key), "b");
  EXPECT_EQ(text(set->items[1].value), "2");
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, make(fs_path_text), &code), 0);
  EXPECT_EQ(code, 1u) << "not empty";
  // The set must be emptied before it can be loaded again; otherwise the next call would stop at
  // code 1.
  ucsrtoolbox_fieldset_clear(set);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(
                set, 1, make("<ucsr-path network='FS'><a>1</a><b>2</b><c>3</c></ucsr-path>"), &code),
            0);
  EXPECT_EQ(code, 8u);
  // No partial load remains: the first two fields would have fitted, but the set ends up empty.
  // That also lets the calls below reach their own checks.
  EXPECT_EQ(set->filled, 0u);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, make("<x/>"), &code), 0);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 7, make(fs_path_text), &code), 0);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, 0, &code), 0);
  EXPECT_EQ(code, 3u);
  ucsrtoolbox_fieldset_destroy(set);
}

TEST_F(Blocks, NothingLeaksWhenMemoryRunsOut) {
  const std::string ip =
      "<!-- c --><ucsr-path network='IP_DNS_TCP_HTTP'><location>ANY</location>"
      "<domain-name>www.example.org</domain-name><port>80</port></ucsr-path>";
  // Raising n moves the failure further into the call, until one round finishes with no failed
  // allocation.
  for (uint32_t n = 0; n < 2000; ++n) {
    const uint64_t before = heap_blocks_in_use();
    // These strings are created directly because make() would hold them until TearDown and upset
    // the block count of each round.
    const ustring path = ustring_object_create();
    const ustring out = ustring_object_create();
    set(path, ip);
    // Armed after the input is loaded, so that failures hit normalisation and not the setup.
    callmem_fail_allocations(n, 0);
    const int32_t ok = ucsrva_normalize_path_generic(path, out);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    // Success is allowed only if no allocation failed, so a failure that the call swallowed would
    // show up here.
    EXPECT_EQ(ok == 1, !failed) << n;
    ustring_object_destroy(path);
    ustring_object_destroy(out);
    EXPECT_EQ(heap_blocks_in_use(), before) << "allocation " << n;
    // A round without failures means every allocation point has been tried; this is the test's
    // passing exit.
    if (!failed) return;
  }
  ADD_FAILURE() << "more allocations than expected";
}

}  // namespace
