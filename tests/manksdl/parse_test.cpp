// Parsing slide documents: the argument checks, decoding, XML and validation errors, and the state
// a parse leaves.
#include "callmem/callmem.h"
#include "manksdl_fixture.h"
#include "xmltree/xmltree.h"

namespace {

// Drives the parse through refused arguments, decoding, XML and validation errors, repeated use
// and failing allocations, and checks the return code together with the manager's state. Refused
// arguments leave the state as it was, while an error in the document's content moves it to
// parse-failed. Either way out of a parse, a manksdl_clear makes the manager ready for the next
// one. This smallest useful slide, one box on one layer, is the base that several tests alter.
const std::string small = Manager::document(
    "<resdraw resid=\"box\" size=\"100,50\" figure=\"rect\" stroke=\"off\"/>\n"
    "<layer layerid=\"l\" leapout=\"all\" resref=\"box\" pos=\"0,0\" align=\"left-top\" "
    "combine=\"add\"/>\n");

TEST_F(Manager, ArgumentsAreCheckedInOrderAndLeaveTheManagerUntouched) {
  struct Case {
    uint32_t manager;
    int32_t encoding;
    int32_t version;
    int32_t kind;
    bool document;
    size_t length;
    int32_t code;
  };
  // Each row mends the fault of the row before and keeps the later ones, so the code shows which
  // check comes first. The first row has everything wrong and gives the manager's code. A missing
  // document shares that code, 101001. The last length, 65537, is one byte over the limit.
  const Case cases[] = {
      {0, 0, 0, 0, false, 10, 101001},       {1, 103, 0, 0, false, 10, 101002},
      {1, 101, 202, 0, false, 10, 101003},   {1, 101, 201, 3, false, 10, 101004},
      {1, 101, 201, 1, false, 10, 101001},   {1, 101, 201, 1, true, 0, 101005},
      {1, 102, 201, 2, true, 65537, 101006},
  };
  for (const Case& c : cases) {
    // Rows without a document pass the handle 0, and their length is not used.
    const mstring_handle document = c.document ? bytes(std::string(c.length, ' ')) : 0;
    int32_t code = 0;
    EXPECT_EQ(manksdl_parse_perform(c.manager != 0 ? manager_ : 0, c.encoding, c.version, c.kind,
                                    document, &code),
              0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(record()->state, manksdl_state_empty) << c.code;
  }
  // The document is good here; the missing place for the code is enough for a refusal.
  EXPECT_EQ(manksdl_parse_perform(manager_, 101, 201, 1, bytes(small), nullptr), 0);
  EXPECT_EQ(record()->state, manksdl_state_empty);
  // A second parse without a clear.
  ASSERT_EQ(parse(small), 0);
  // The refused second parse keeps the first document, so the state stays parsed.
  EXPECT_EQ(parse(small), 101007);
  EXPECT_EQ(record()->state, manksdl_state_parsed);
  ASSERT_EQ(manksdl_clear(manager_), 1);
  EXPECT_EQ(record()->state, manksdl_state_empty);
  EXPECT_EQ(parse(small), 0);
}

TEST_F(Manager, DocumentsOfTheLongestLengthParse) {
  std::string d = small;
  // The filler is an XML comment placed just before the closing tag. Its marks take 4 + 3 = 7
  // bytes, so small, the marks and the x's add up to exactly 65536.
  d.insert(d.size() - std::string("</kestrin-ksdl>\n").size(),
           "<!--" + std::string(65536 - small.size() - 7, 'x') + "-->");
  ASSERT_EQ(d.size(), 65536u);
  EXPECT_EQ(parse(d), 0);
  EXPECT_EQ(record()->document_size, 65536);
}

// Widens ASCII to UTF-16 by adding a zero byte to each character: '<' becomes 3C 00 in
// little-endian and 00 3C in big-endian order. Other characters would come out wrong.
std::string utf16(const std::string& ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom) out += big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

TEST_F(Manager, Decoding) {
  std::string as16 = small;
  // The XML declaration has to name the encoding that the bytes are really in.
  as16.replace(as16.find("UTF-8"), 5, "UTF-16");
  struct Case {
    const char* what;
    int32_t encoding;
    std::string bytes;
    int32_t code;
  };
  // C0 AF is an overlong form of a slash, which UTF-8 forbids. The added "x" in the last row
  // leaves half a UTF-16 unit at the end.
  const Case cases[] = {
      {"UTF-8 with a byte-order mark", 101, "\xEF\xBB\xBF" + small, 0},
      {"UTF-16 little-endian with a mark", 102, utf16(as16, false, true), 0},
      {"UTF-16 little-endian without a mark", 102, utf16(as16, false, false), 0},
      {"UTF-16 big-endian with a mark", 102, utf16(as16, true, true), 0},
      {"invalid UTF-8", 101, small + "\xC0\xAF", 101008},
      {"odd UTF-16", 102, utf16(as16, false, true) + "x", 101009},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(manksdl_clear(manager_), 1);
    int32_t code = 0;
    const int32_t ok = manksdl_parse_perform(manager_, c.encoding, 201, 1, bytes(c.bytes), &code);
    EXPECT_EQ(ok == 1 ? 0 : code, c.code) << c.what;
    EXPECT_EQ(record()->state, c.code == 0 ? manksdl_state_parsed : manksdl_state_parse_failed)
        << c.what;
  }
}

TEST_F(Manager, XmlAndValidationErrorsKeepTheirMessages) {
  ustring none = 0;
  int32_t code = 0;
  EXPECT_EQ(manksdl_parse_get_xml_error_info(manager_, &none, &code), 0);
  EXPECT_EQ(code, 101103);
  ASSERT_EQ(parse(document("<layer")), 101010);
  // With no string to fill, the call still succeeds, so a caller can ask whether there is an XML
  // error without taking its message.
  EXPECT_EQ(manksdl_parse_get_xml_error_info(manager_, &none, &code), 1);
  ustring message = text("");
  ASSERT_EQ(manksdl_parse_get_xml_error_info(manager_, &message, &code), 1);
  EXPECT_GT(ustring_length(message), 0);
  // The two kinds of error are kept apart: asking for the one that did not happen is refused with
  // its own code.
  EXPECT_EQ(manksdl_parse_get_validation_error_info(manager_, &message, &code), 0);
  EXPECT_EQ(code, 101205);
  ASSERT_EQ(manksdl_clear(manager_), 1);
  std::string v2 = small;
  // The quotes are part of the search, so it finds the version of the root element. The document
  // stays well formed and fails only in validation.
  v2.replace(v2.find("\"3.0\""), 5, "\"2.0\"");
  ASSERT_EQ(parse(v2), 101011);
  ustring validation = text("");
  ASSERT_EQ(manksdl_parse_get_validation_error_info(manager_, &validation, &code), 1);
  EXPECT_GT(ustring_length(validation), 0);
  EXPECT_EQ(manksdl_parse_get_xml_error_info(manager_, &none, &code), 0);
  EXPECT_EQ(code, 101105);
  ASSERT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(small), 0);
  EXPECT_EQ(manksdl_parse_get_validation_error_info(manager_, &validation, &code), 0);
  EXPECT_EQ(code, 101204);
}

TEST_F(Manager, ClearAndDestroyLeaveNoObjectBehind) {
  const uint32_t other = manksdl_object_create();
  ASSERT_NE(other, 0u);
  const mstring_handle form = bytes(sample("order-form.ksdl"));
  int32_t code = 0;
  // The records the manager keeps may hold on to room after their first use; a second parse and
  // clear must come back to the same blocks.
  ASSERT_EQ(manksdl_parse_perform(other, 101, 201, 1, form, &code), 1);
  ASSERT_EQ(manksdl_clear(other), 1);
  const uint64_t blocks = heap_blocks_in_use();
  ASSERT_EQ(manksdl_parse_perform(other, 101, 201, 1, form, &code), 1);
  ASSERT_EQ(manksdl_clear(other), 1);
  EXPECT_EQ(heap_blocks_in_use(), blocks);
  ASSERT_EQ(manksdl_parse_perform(other, 101, 201, 1, form, &code), 1);
  // Destroyed with a parsed document still inside, without a clear before it.
  EXPECT_EQ(manksdl_object_destroy(other), 1);
  EXPECT_EQ(manksdl_object_is(other), 0);
}

}  // namespace

namespace {

// Every allocation of a parse failing in turn: the parse fails in state 111 (or copes), and a
// clear gives back every block.
TEST_F(Manager, FailedAllocationsLeaveAClearableManager) {
  const mstring_handle form = bytes(sample("order-form.ksdl"));
  int32_t code = 0;
  // A full parse and clear come first, so that room the manager keeps for reuse is already in the
  // block count below.
  ASSERT_EQ(manksdl_parse_perform(manager_, 101, 201, 1, form, &code), 1);
  ASSERT_EQ(manksdl_clear(manager_), 1);
  const uint64_t blocks = heap_blocks_in_use();
  uint32_t n = 0;
  // n is the allocation that is made to fail. The loop ends at the first n that the parse never
  // reaches, where no allocation failed and the parse must succeed.
  for (; n < 20000; ++n) {
    callmem_fail_allocations(n, 0);
    const int32_t ok = manksdl_parse_perform(manager_, 101, 201, 1, form, &code);
    const bool failed_one = callmem_failed_allocations() != 0;
    // Disarmed before the clear and the repair parse, which must run with working allocations.
    callmem_fail_allocations_disarm();
    if (!failed_one) {
      EXPECT_EQ(ok, 1);
      break;
    }
    // A parse may succeed although an allocation failed; only a refused one must be in the failed
    // state.
    if (ok == 0) {
      EXPECT_EQ(record()->state, manksdl_state_parse_failed) << n;
    }
    ASSERT_EQ(manksdl_clear(manager_), 1) << n;
    if (xmltree_explore(record()->xml) == 0) {
      // A failed XML parse cleared the manager's XML tree: one parse gives it its nodes again.
      ASSERT_EQ(manksdl_parse_perform(manager_, 101, 201, 1, form, &code), 1) << n;
      ASSERT_EQ(manksdl_clear(manager_), 1) << n;
    }
    ASSERT_EQ(heap_blocks_in_use(), blocks) << "allocation " << n << " failed";
  }
  // Without this, a failure hook that did nothing would end the loop at n = 0 and the test would
  // pass without testing anything.
  EXPECT_GT(n, 80u) << "the walk went through the parse's allocations";
  ASSERT_EQ(manksdl_clear(manager_), 1);
}

}  // namespace
