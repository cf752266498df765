/*
 * Feeds faulty documents, and good ones at the size limits, to the xmlpa parser and checks the
 * code, line and column it reports and what becomes of the tree. Where only the outcome matters, a
 * test uses the fixture's parse, which prepares the parser and tree_ for one document. Tests about
 * call order, bad arguments or further trees call xmlpa_parse themselves. Those calls rest on two
 * state rules: a parser that has succeeded needs xmlpa_init before its next parse, and a tree
 * needs xmltree_init after a failed one.
 */
#include <gtest/gtest.h>

#include <string>

#include "xmlpa_fixture.h"

namespace {

struct CodeCase {
  std::u32string document;
  uint32_t code;
  std::u32string at;  // the code's position: the first occurrence of this text (line 1)
  int32_t offset;     // added to that column
};

// Documents without a declaration go into trees that do not require one; those that start with
// one into full-document trees.
TEST_F(Parser, LexicalAndStructuralCodes) {
  const std::u32string decl = U"<?xml version='1.0'?>";
  std::u32string many_attributes = U"<a";
  // Gives 65 attributes distinct names, so that their number is the only fault. The letter runs
  // from A to Z and one more x is added every 26 names: i = 64 gives 64 % 26 = 12, the letter M,
  // and 64 / 26 + 1 = 3 x, so the last name is aMxxx. The case for 109009 expects the error there,
  // after 64 accepted attributes.
  for (int i = 0; i < 65; ++i) many_attributes += U" a" + std::u32string(1, U'A' + i % 26) +
                                                 std::u32string(static_cast<size_t>(i / 26 + 1), U'x') + U"='v'";
  many_attributes += U"/>";
  // Markup cut off by the end of the document is expected at the last character present, while
  // elements merely left open (101012) are expected at the start tag of the innermost one. After a
  // declaration, at often includes the character before the wanted one, because x alone would be
  // found in xml at column 3. A stray x behind the 21 characters of decl and an empty element of 4
  // is thus found from column 25, and offset 1 gives 26.
  const CodeCase cases[] = {
      // Tags and names.
      {U"< a>", 107001, U" ", 0},
      {U"<", 107002, U"<", 0},
      {U"<a", 107002, U"a", 0},
      {U"<a b='1'", 107002, U"'1'", 2},
      {U"<a/", 107002, U"/", 0},
      {U"<a%>", 107003, U"%", 0},
      {U"<a/ >", 107004, U" ", 0},
      {U"<a>x</a x>", 107004, U"x>", 0},
      {U"<%a>", 107005, U"%", 0},
      {U"<xmlns/>", 107006, U"xmlns", 0},
      {U"<XMLfoo/>", 107006, U"XMLfoo", 0},
      {U"<a></Xml>", 107006, U"Xml", 0},
      {U"<a></a", 107002, U"</a", 2},
      // Attributes.
      {U"<a 1='x'/>", 109001, U"1", 0},
      {U"<a b!='x'/>", 109002, U"!", 0},
      {U"<a b='1' b='2'/>", 109003, U"b='2'", 0},
      {U"<a b 'x'/>", 109004, U"'", 0},
      {U"<a b=x/>", 109005, U"x", 0},
      {U"<a b='x>", 109006, U">", 0},
      {U"<a b='<'/>", 109007, U"<'", 0},
      {U"<a b='1'c='2'/>", 109008, U"c", 0},
      {many_attributes, 109009, U"aMxxx", 0},
      {U"<a b", 109010, U"b", 0},
      {U"<a b='x", 109011, U"x", 0},
      {U"<a b='&bogus;'/>", 108002, U"bogus", 0},
      {U"<a b='&#0;'/>", 108004, U";", 0},
      // Characters.
      {U"<a>\u0085</a>", 110002, U"\u0085", 0},
      {U"<a b='\u2028'/>", 110002, U"\u2028", 0},
      {U"<a>&#x10000000000000041;</a>", 108007, U"#", 0},
      {U"<a>&lt</a>", 108003, U"</", 0},
      // Comments, CDATA and the other "<!" forms.
      {U"<! x>", 104002, U" ", 0},
      {U"<!x>", 104001, U"x", 0},
      {U"<![CDAT x", 104001, U" ", 0},
      {U"<!- x -->", 105002, U" ", 0},
      {U"<!-- a -- b -->", 105003, U"-- b", 0},
      {U"<!---->", 105004, U">", 0},
      {U"<!-- a", 105001, U"a", 0},
      {U"<!--", 105001, U"<!--", 3},
      {U"<a><![CDATA[x", 106001, U"x", 0},
      {U"<a><![CDATA[x]]", 106001, U"]]", 1},
      // Processing instructions and the declaration.
      {U"<?", 111001, U"?", 0},
      {U"<? x?>", 102001, U" ", 0},
      {U"<?pi", 111001, U"i", 0},
      {U"<?pi>", 111002, U">", 0},
      {U"<?pi x", 111001, U"x", 0},
      {U"<?XML x?>", 111003, U"XML", 0},
      {U"<?xml?>", 103001, U"?>", 0},
      {U"<?xml version='1.0' encoding='UTF-8' standalone='yes' x='1'?>", 103002, U"x=", 0},
      {U"<?xml ?>", 103002, U"?>", 0},
      {U"<?xml encoding='UTF-8' version='1.0'?>", 103003, U"encoding", 0},
      {U"<?xml version='1.1'?>", 103004, U"1.1", 0},
      {U"<?xml version='1.0' standalone='yes' encoding='UTF-8'?>", 103005, U"encoding", 0},
      {U"<?xml version='1.0' encoding=''?>", 103006, U"''", 0},
      {U"<?xml version='1.0' encoding='8'?>", 103007, U"8'", 0},
      {U"<?xml version='1.0' encoding='UT F'?>", 103008, U" F", 0},
      {U"<?xml version='1.0' encoding='UTF-16'?>", 103009, U"UTF-16", 0},
      {U"<?xml version='1.0' standalone='maybe'?>", 103010, U"maybe", 0},
      {U"<?xml version='1.0'? >", 103011, U"? >", 1},
      {U"<?xml version='1.0'>", 103012, U">", 0},
      {U"<?xml version='1.0'", 103013, U"0'", 1},
      {U"<?xml version='1.0'?", 103013, U"'?", 1},
      {U"<?xml version", 103013, U"version", 6},
      {U"<?xml version='1.0'x='y'?>", 109008, U"x=", 0},
      // Document type declarations.
      {U"<!DOCTYPE", 112001, U"E", 0},
      {U"<!DOCTYPE>", 112003, U">", 0},
      {U"<!DOCTYPE >", 112002, U">", 0},
      {U"<!DOCTYPE a [ ]>", 112004, U"[", 0},
      {U"<!DOCTYPE a SYSTEM 'x' [ ]>", 112004, U"[", 0},
      {U"<!DOCTYPE a PUBLIC 'x'>", 112007, U">", 0},
      {U"<!DOCTYPE a PUBLIC 'a{b' 'c'>", 112008, U"{", 0},
      {U"<!DOCTYPE a SYSTEM 'x' y>", 112005, U"y", 0},
      {U"<!DOCTYPE a SYSTEMX 'x'>", 112006, U"X ", 0},
      {U"<!DOCTYPE a FOO>", 112006, U"F", 0},
      {U"<!DOCTYPE a SYSTEM 'x", 112001, U"x", 0},
      {U"<!DOCTYPEa>", 112003, U"a>", 0},
      // Structure.
      {U"x", 101008, U"x", 0},
      {U"</a>", 101008, U"<", 0},
      {U"<a>x</b>", 101010, U"</b>", 0},
      {U"<a><b></a>", 101010, U"</a>", 0},
      {U"<a>", 101012, U"<a>", 0},
      {U"<a><b>", 101012, U"<b>", 0},
      {U"<a/><b/>", 101015, U"<b/>", 0},
      {U"<a/>x", 101015, U"x", 0},
      {U"<a/></a>", 101015, U"</a>", 0},
      {U"<!-- c -->", 101009, U"<", 0},
      {U" ", 101009, U" ", 0},
      {U"<?xml version='1.0'?><a/>", 123011, U"<", 0},
      {U"<!DOCTYPE a><a/>", 123011, U"<", 0},
      {decl + U"<a></b>", 101010, U"</b>", 0},
      {decl + U"<a><b></a>", 101010, U"</a>", 0},
      {decl + U"<a>", 101012, U"<a>", 0},
      {U" " + decl + U"<a/>", 101004, U" ", 0},
      {decl + U"<!DOCTYPE b><a/>", 101011, U"a/>", 0},
      {decl + U"<a/><!DOCTYPE a>", 101006, U"<!DOCTYPE", 0},
      {decl + U"<!DOCTYPE a><!DOCTYPE a><a/>", 101007, U"<!DOCTYPE a><a", 0},
      {decl + decl + U"<a/>", 101005, U"?><", 2},
      {decl + U"<!-- c -->", 101009, U"<!--", 0},
      {decl + U"<a/>x", 101015, U">x", 1},
      {decl + U"x<a/>", 101008, U">x", 1},
  };
  for (const CodeCase& c : cases) {
    // The blank at the end of the first prefix matters: the declaration without any attribute
    // (103001) has a question mark there and so goes into a tree that requires no declaration. The
    // second prefix makes the document with a blank before its declaration (101004) count as a
    // full one.
    const bool full = c.document.starts_with(U"<?xml ") || c.document.starts_with(U" <?xml");
    // 123011 is expected for a declaration or document type in a tree for fragments, so these
    // cases must go there even when they start with a declaration. In a full-document tree the
    // first of them would parse without an error.
    const bool declaration_in_fragment = c.code == 123011;
    const parse_result r = parse(c.document, 8, full && !declaration_in_fragment ? 1 : 0);
    const std::string name = show(c.document);
    EXPECT_EQ(r.ok, 0) << name;
    EXPECT_EQ(r.code, c.code) << name;
    EXPECT_EQ(r.line, 1) << name;
    EXPECT_EQ(r.column, column_of(c.document, c.at, c.offset)) << name;
    EXPECT_EQ(xmltree_explore(tree_), 0u) << name << ": the tree is cleared";
  }
}

// References are content: outside the root element even one that stands for white space is
// refused like other text, at the start of its text item, whether blank text is kept or dropped.
TEST_F(Parser, ReferencesOutsideTheRootAreRefused) {
  const std::u32string decl = U"<?xml version='1.0'?>";
  const CodeCase cases[] = {
      {decl + U"\r\n&#32;\r\n<doc/>", 101008, U"\r", 1},  // where CR LF is handed out
      {decl + U"&#9;<a/>", 101008, U"&", 0},
      {decl + U"<a/>\n&#10;", 101015, U"\n", 0},
  };
  // 8 is the bit that every valid flag set needs; 248 adds all the optional ones, 16 + 32 + 64 +
  // 128.
  for (const uint32_t flags : {8u, 248u}) {
    for (const CodeCase& c : cases) {
      const parse_result r = parse(c.document, flags);
      EXPECT_EQ(r.ok, 0) << show(c.document) << " " << flags;
      EXPECT_EQ(r.code, c.code) << show(c.document) << " " << flags;
      EXPECT_EQ(r.line, 1) << show(c.document);
      EXPECT_EQ(r.column, column_of(c.document, c.at, c.offset)) << show(c.document);
    }
    // The counterpart: literal white space around the root passes with both flag sets, and so does
    // a reference to a space inside it. The refusals above therefore come from the reference
    // standing outside the root.
    EXPECT_EQ(parse(decl + U"\r\n \t\r\n<doc>&#32;</doc>\n\t", flags).ok, 1) << flags;
  }
}

// A failed parse clears the tree: the nodes it made are destroyed, and the tree is uninitialised.
TEST_F(Parser, FailedParseClearsTheTree) {
  ASSERT_EQ(parse(U"<?xml version='1.0'?><a><b/><c/></a>").ok, 1);
  const xmlnode a = xmltree_explore_root(tree_);
  ASSERT_NE(a, 0u);
  // The wrong end tag comes last, so that a, b and c have already been read when the parse fails.
  EXPECT_EQ(parse(U"<?xml version='1.0'?><a><b/><c/></x>").ok, 0);
  EXPECT_EQ(xmltree_explore(tree_), 0u);
  // The handle is from the earlier, successful parse: one kept across a later parse into the same
  // tree no longer names a node.
  EXPECT_EQ(xmlnode_object_is(a), 0);
  ASSERT_EQ(parse(U"<?xml version='1.0'?><a/>").ok, 1);
  EXPECT_EQ(describe(xmltree_explore_root(tree_)), U"<a></a>");
}

// The nodes of failed parses stay with no tree: after two trees failed at the last end tag of a
// document of 20,000 elements, a third tree still has the nodes of a document of 32,768.
TEST_F(Parser, FailedParsesLeaveTheNodesToOtherTrees) {
  std::u32string failing = U"<r>";
  // Counting starts at 1 because r is an element too: 1 + 19,999 makes 20,000, and in the loop
  // below 1 + 32,767 makes 32,768.
  for (int i = 1; i < 20000; ++i) failing += U"<e/>";
  failing += U"</x>";
  std::u32string largest = U"<r>";
  for (int i = 1; i < 32768; ++i) largest += U"<e/>";
  largest += U"</r>";
  // Both trees must live until the third parse is done. Destroying them earlier could release
  // nodes that a failed parse had kept, up to 40,000 for the two, and the test would no longer
  // notice.
  const xmltree trees[] = {xmltree_object_create(), xmltree_object_create()};
  for (const xmltree tree : trees) {
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmltree_init(tree, 32768, 32, 0), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    EXPECT_EQ(xmlpa_parse(parser_, make(failing), 2, 8, tree, err_), 0);
    uint32_t code = 0;
    xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
    EXPECT_EQ(code, 101010u);
  }
  const parse_result r = parse(largest, 8, 0);
  EXPECT_EQ(r.ok, 1) << r.code;
  for (const xmltree tree : trees) xmltree_object_destroy(tree);
}

TEST_F(Parser, PositionsCountLinesAndColumns) {
  const std::u32string document = U"<?xml version='1.0'?>\r\n<a>\n  <b c='1'\r d='2'>x</b>\n</a  x>";
  const parse_result r = parse(document);
  EXPECT_EQ(r.code, 107004u);
  EXPECT_EQ(r.line, 5);
  EXPECT_EQ(r.column, 6);
}

// Lines and columns stay right across runs of text and attribute values that hold line ends of
// every form, and references read on later lines.
TEST_F(Parser, PositionsAfterRunsAndReferences) {
  const std::u32string document =
      U"<?xml version='1.0'?>\r\n<a>\n  t\r\n  u &amp;\r v\n  <b c='1\n2'>x &#xZZ;</b></a>";
  const parse_result r = parse(document);
  EXPECT_EQ(r.code, 108006u);
  EXPECT_EQ(r.line, 7);
  EXPECT_EQ(r.column, 9);
  const std::u32string text = U"<?xml version='1.0'?><a>\r\n\r\n\n x\r\r\n</a>\n\n <b/>";
  const parse_result after = parse(text, 136);
  EXPECT_EQ(after.code, 101015u);
  EXPECT_EQ(after.line, 8);
  EXPECT_EQ(after.column, 2);
}

// The codes also show the order of the checks. The parser has already succeeded once, yet a bad
// encoding or flag set is reported first; only the valid flags 248 get as far as 101003, the
// refusal of a used parser. 9 is refused for its bit 1, 16 for the missing 8.
TEST_F(Parser, ArgumentChecksLeaveTheTreeUntouched) {
  ASSERT_EQ(parse(U"<?xml version='1.0'?><a/>").ok, 1);
  struct Case {
    uint32_t encoding;
    uint32_t flags;
    uint32_t code;
  };
  const Case cases[] = {{0, 8, 123005}, {4, 8, 123005}, {2, 0, 123006}, {2, 16, 123006},
                        {2, 9, 123006}, {2, 256, 123006}, {2, 248, 101003}};
  for (const Case& c : cases) {
    xmlerr_clear(err_);
    EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), c.encoding, c.flags, tree_, err_), 0);
    uint32_t code = 0;
    xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
    EXPECT_EQ(code, c.code) << c.encoding << " " << c.flags;
    EXPECT_NE(xmltree_explore(tree_), 0u) << "the built tree stays";
  }
  xmlerr_clear(err_);
  EXPECT_EQ(xmlpa_clear(parser_), 1);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, tree_, err_), 0);
  uint32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 123003u);

  // Bad handles and an uninitialised tree fail without raising anything.
  xmlerr_clear(err_);
  // With the parser initialised again, each call below has a single thing wrong: one handle is 0,
  // or, after xmltree_clear, the tree is uninitialised. The return value is then the only sign of
  // the failure.
  ASSERT_EQ(xmlpa_init(parser_, 0), 1);
  EXPECT_EQ(xmlpa_parse(parser_, 0, 2, 8, tree_, err_), 0);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, 0, err_), 0);
  EXPECT_EQ(xmlpa_parse(0, make(U"<a/>"), 2, 8, tree_, err_), 0);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, tree_, 0), 0);
  EXPECT_EQ(xmltree_clear(tree_), 1);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, tree_, err_), 0);
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
}

TEST_F(Parser, AParseAfterAFailureRunsAndOneAfterASuccessIsRefused) {
  ASSERT_EQ(xmlpa_init(parser_, 0), 1);
  ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a>"), 2, 8, tree_, err_), 0);
  // The failed parse cleared the tree, so it needs a new init; the parser deliberately gets none,
  // here or below.
  ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
  xmlerr_clear(err_);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, tree_, err_), 1);
  // A fresh tree rules the tree out as the cause, so 101003 can only come from the parser's
  // earlier success.
  ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 8, tree_, err_), 0);
  uint32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 101003u);
}

TEST_F(Parser, LengthDepthAndNodeLimits) {
  const std::u32string longest = U"<a>" + std::u32string(262144 - 7, U'x') + U"</a>";
  EXPECT_EQ(parse(longest, 8, 0).ok, 1);
  const parse_result too_long = parse(longest + U" ", 8, 0);
  EXPECT_EQ(too_long.code, 101001u);
  EXPECT_EQ(too_long.line, 0);
  EXPECT_EQ(parse(U"", 8, 0).code, 101002u);

  std::u32string nodes = U"<r>";
  for (int i = 1; i < 32768; ++i) nodes += U"<e/>";
  nodes += U"</r>";
  EXPECT_EQ(parse(nodes, 8, 0).ok, 1);
  // With room for 3 nodes, a, b and c fit and d is refused at its own start: 3 + 4 + 4 = 11
  // characters come before it, hence column 12.
  const parse_result too_many = parse(U"<a><b/><c/><d/></a>", 8, 0, 3);
  EXPECT_EQ(too_many.code, 101014u);
  EXPECT_EQ(too_many.column, 12);

  auto nested = [](int depth) {
    std::u32string open;
    std::u32string close;
    for (int i = 0; i < depth; ++i) {
      open += U"<e>";
      close += U"</e>";
    }
    return open + close;
  };
  EXPECT_EQ(parse(nested(31), 8, 0).ok, 1);
  const parse_result too_deep = parse(nested(32), 8, 0);
  EXPECT_EQ(too_deep.code, 101013u);
  // The 31 start tags that fit take 3 characters each, columns 1 to 93, so the 32nd element starts
  // at column 94.
  EXPECT_EQ(too_deep.column, 31 * 3 + 1);
}

}  // namespace
