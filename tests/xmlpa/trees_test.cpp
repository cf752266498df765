#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c14n/c14n.h"
#include "xmlpa_fixture.h"

namespace {

TEST_F(Parser, WhiteSpaceFlags) {
  const std::u32string document =
      U"<?xml version='1.0'?>\n<!--  a   b  -->\n<r k=' x  \n y '>  t1 \t t2  <e/>\n</r>\n";
  struct Case {
    uint32_t flags;
    std::u32string tree;
  };
  const Case cases[] = {
      {8,
       U"D[ version=\"1.0\"]T\"\n\"C\"  a   b  \"T\"\n\"<r k=\" x    y \">T\"  t1 \t t2  \"<e></e>"
       U"T\"\n\"</r>T\"\n\""},
      {136, U"D[ version=\"1.0\"]C\"  a   b  \"<r k=\" x    y \">T\"  t1 \t t2  \"<e></e></r>"},
      {168, U"D[ version=\"1.0\"]C\"  a   b  \"<r k=\"x y\">T\"  t1 \t t2  \"<e></e></r>"},
      {184, U"D[ version=\"1.0\"]C\"a b\"<r k=\"x y\">T\"  t1 \t t2  \"<e></e></r>"},
      {248, U"D[ version=\"1.0\"]C\"a b\"<r k=\"x y\">T\"t1 t2\"<e></e></r>"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse(document, c.flags).ok, 1) << c.flags;
    EXPECT_EQ(describe_document(), c.tree) << c.flags << ": " << show(describe_document());
  }
  // The positions are those of the text as written, also when it reads out trimmed.
  ASSERT_EQ(parse(document, 248).ok, 1);
  const xmlnode text = xmlnode_explore_get_child(xmltree_explore_root(tree_), 0);
  xml_name_record value{make(), 0, 0, 0, 0};
  ASSERT_EQ(xmlnode_explore_get_text(text, &value), 1);
  EXPECT_EQ(value.start_line, 4);
  EXPECT_EQ(value.start_column, 6);
  EXPECT_EQ(value.end_line, 4);
  EXPECT_EQ(value.end_column, 16);
  int32_t start[2] = {};
  int32_t end[2] = {};
  ASSERT_EQ(xmlnode_explore_get_pos(xmltree_explore_root(tree_), start, end), 1);
  EXPECT_EQ(start[0], 3);
  EXPECT_EQ(start[1], 1);
  EXPECT_EQ(end[0], 5);
  EXPECT_EQ(end[1], 4) << "an element ends at its end tag's \">\"";
}

TEST_F(Parser, ItemsAndTheirContent) {
  struct Case {
    std::u32string document;
    uint32_t flags;
    std::u32string tree;
  };
  const Case cases[] = {
      {U"<a b='x&#10;y\ty'/>", 8, U"<a b=\"x y y\"></a>"},
      {U"<a b = '1'/>", 8, U"<a b=\"1\"></a>"},
      {U"<a/ >", 8, U""},
      {U"<a><xm/></a>", 8, U"<a><xm></xm></a>"},
      {U"<a>a &lt; b</a>", 8, U"<a>T\"a < b\"</a>"},
      {U"<a>  a \n\t b  </a>", 248, U"<a>T\"a b\"</a>"},
      // Only white space as written collapses: references stand for their own code points.
      {U"<a>a&#32; &#x20;b</a>", 248, U"<a>T\"a  b\"</a>"},
      {U"<a>x</a>", 8, U"<a>T\"x\"</a>"},
      {U"<a><!--- a --></a>", 8, U"<a>C\"- a \"</a>"},
      {U"<a><!--   --></a>", 8, U"<a>C\"   \"</a>"},
      // With flag 16 a comment of white space only is a comment and reads out empty.
      {U"<a><!-- --></a>", 184, U"<a>C\"\"</a>"},
      {U"<a><!--  a   b  --></a>", 184, U"<a>C\"a b\"</a>"},
      {U"<a><![CDATA[]]></a>", 8, U"<a>X\"\"</a>"},
      {U"<a><![CDATA[a]]]></a>", 8, U"<a>X\"a]\"</a>"},
      {U"<a><![CDATA[a]]]]>]></a>", 8, U"<a>X\"a]]\"T\"]>\"</a>"},
      {U"<a><![CDATA[<&>]]></a>", 8, U"<a>X\"<&>\"</a>"},
      {U"<a><?xml-stylesheet href='a'?></a>", 8, U"<a>P(xml-stylesheet)\"href='a'\"</a>"},
      {U"<a><?pi?></a>", 8, U"<a>P(pi)\"\"</a>"},
      {U"<a><?pi a?b ?></a>", 8, U"<a>P(pi)\"a?b \"</a>"},
      {U"<a b=\"it's\" c='say \"x\"'/>", 8, U"<a b=\"it's\" c=\"say \"x\"\"></a>"},
  };
  for (const Case& c : cases) {
    const parse_result r = parse(c.document, c.flags, 0);
    if (c.tree.empty()) {
      EXPECT_EQ(r.ok, 0) << show(c.document);
      continue;
    }
    ASSERT_EQ(r.ok, 1) << show(c.document) << " code " << r.code;
    EXPECT_EQ(describe_document(), c.tree) << show(c.document);
  }
}

// A tree parses one document after another with the strings of the last one's nodes: each document
// reads out as it does from a tree that never held another, also after a failed parse.
TEST_F(Parser, TreeReusedForDocumentAfterDocument) {
  const std::u32string long_text(70, U'x');
  const std::u32string documents[] = {
      U"<?xml version='1.0'?><!DOCTYPE r SYSTEM 'r.dtd'><r a='1' b='" + long_text + U"'>" +
          long_text + U"<?p " + long_text + U"?><e c='' d='2'/><!--" + long_text + U"--></r>",
      U"<?xml version='1.0'?><r><e/>t<![CDATA[c]]></r>",
      U"<?xml version='1.0'?><r x='y'><e a='1' b='2' c='3' d='4'>" + long_text + U"</e></r>",
      U"<?xml version='1.0'?><s><e/></s>",
  };
  std::u32string fresh[4];
  for (int i = 0; i < 4; ++i) {
    const xmltree own = xmltree_object_create();
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmltree_init(own, 32768, 32, 1), 1);
    ASSERT_EQ(xmlpa_parse(parser_, make(documents[i]), 2, 8, own, err_), 1) << i;
    fresh[i] = describe_tree(own);
    xmltree_object_destroy(own);
  }
  for (int i : {0, 1, 2, 0, 3, 2, 1}) {
    ASSERT_EQ(parse(documents[i]).ok, 1) << i;
    EXPECT_EQ(describe_document(), fresh[i]) << i << ": " << show(describe_document());
    if (i == 2) {
      EXPECT_EQ(parse(U"<?xml version='1.0'?><r a='1'><e>x</f></r>").code, 101010u);
    }
  }
}

// The document may be one of the tree's own strings, a text of the last document whose nodes the
// build reuses. Whether or not the build comes to the node that holds it, the tree is the
// document's.
TEST_F(Parser, DocumentThatIsAStringOfTheTreeItBuilds) {
  const std::u32string comment = U"&lt;!--" + std::u32string(300, U'x') + U"--&gt;";
  struct Case {
    const char* what;
    std::u32string first;  // its last text is the second document
    std::u32string tree;
  };
  const Case cases[] = {
      {"the text node takes the document's text", U"<r>&lt;q&gt;aaaaaaaaaa&lt;/q&gt;" + comment +
                                                      U"</r>",
       U"<q>T\"aaaaaaaaaa\"</q>C\"" + std::u32string(300, U'x') + U"\""},
      {"the text node becomes an element", U"<r>&lt;q&gt;&lt;p/&gt;&lt;/q&gt;" + comment + U"</r>",
       U"<q><p></p></q>C\"" + std::u32string(300, U'x') + U"\""},
      {"the text node is not reused", U"<r><e/><e/>&lt;s a='1'/&gt;</r>", U"<s a=\"1\"></s>"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse(c.first, 8, 0).ok, 1) << c.what;
    const xmlnode root = xmltree_explore_root(tree_);
    const xmlnode text = xmlnode_explore_get_child(
        root, static_cast<uint32_t>(xmlnode_explore_get_child_count(root) - 1));
    const xml_name_record* value = nullptr;
    ASSERT_EQ(xmlnode_explore_ref_text(text, &value), 1) << c.what;

    ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    EXPECT_EQ(xmlpa_parse(parser_, value->text, 2, 8, tree_, err_), 1) << c.what;
    EXPECT_EQ(describe_document(), c.tree) << c.what;
  }
}

// The document held by a text node or an attribute of the last document, after some elements, is
// parsed into the same tree whatever the number of nodes it needs, and gives what a copy gives in a
// fresh tree: the same tree, or the same error when it is not well formed. The string is destroyed
// with its node when the node is not reused, and stays only where a reused node keeps it as an
// attribute record beyond its new count.
TEST_F(Parser, DocumentHeldByTheTreeParsesAsACopyWhereverItLies) {
  struct Case {
    int32_t holder;     // -1 a text node, else the index of the attribute among ten
    uint32_t before;    // elements before the holder
    uint32_t elements;  // of the held document
    uint32_t attributes;  // of each of its elements but the root
    int32_t alive;      // the string lives on after the parse
    bool closed = true;  // false: the root element is left open
  };
  const Case cases[] = {
      {-1, 0, 3, 0, 0},     {-1, 200, 3, 0, 0},  {-1, 200, 500, 0, 0}, {-1, 3000, 9000, 0, 0},
      {0, 200, 500, 1, 0},  {5, 200, 500, 6, 0}, {5, 3000, 3500, 0, 1}, {9, 0, 3, 10, 0},
      {9, 200, 500, 3, 1},  {9, 3000, 2000, 0, 0}, {-1, 200, 500, 0, 0, false},
  };
  for (const Case& c : cases) {
    const std::string what = "holder " + std::to_string(c.holder) + " after " +
                             std::to_string(c.before) + ", " + std::to_string(c.elements) +
                             " elements of " + std::to_string(c.attributes) + " attributes" +
                             (c.closed ? "" : ", open");
    std::u32string held = U"<d>";
    for (uint32_t i = 1; i < c.elements; ++i) {
      held += U"<x";
      for (uint32_t a = 0; a < c.attributes; ++a) held += U" " + std::u32string(1, U'a' + a) + U"=''";
      held += U"/>";
    }
    if (c.closed) held += U"</d>";
    std::u32string escaped;
    for (const char32_t ch : held) escaped += ch == U'<' ? U"&lt;" : std::u32string(1, ch);
    std::u32string first = U"<r>";
    for (uint32_t i = 0; i < c.before; ++i) first += U"<e/>";
    if (c.holder < 0) {
      first += escaped;
    } else {
      first += U"<h";
      for (int32_t a = 0; a < 10; ++a) {
        first += U" a" + std::u32string(1, U'0' + a) + U"=\"" + (a == c.holder ? escaped : U"") +
                 U"\"";
      }
      first += U"/>";
    }
    first += U"</r>";

    struct outcome {
      std::vector<int64_t> result;  // result, code, line, column
      int32_t alive;                // the document string, before anything else is made
      std::u32string tree;
    };
    const auto parsed = [&](ustring document, xmltree tree) {
      EXPECT_EQ(xmltree_init(tree, 32768, 32, 0), 1);
      EXPECT_EQ(xmlpa_init(parser_, 0), 1);
      EXPECT_EQ(xmlerr_clear(err_), 1);
      parse_result r{};
      r.ok = xmlpa_parse(parser_, document, 2, 8, tree, err_);
      const int32_t alive = ustring_object_is(document);
      xmlerr_get_error_info(err_, nullptr, &r.code, &r.line, &r.column);
      return outcome{{r.ok, r.code, r.line, r.column}, alive, describe_tree(tree)};
    };
    const xmltree fresh = xmltree_object_create();
    const outcome expected = parsed(make(held), fresh);
    xmltree_object_destroy(fresh);
    ASSERT_EQ(expected.result[0], c.closed ? 1 : 0) << what;

    ASSERT_EQ(parse(first, 8, 0).ok, 1) << what;
    const xmlnode holder = xmlnode_explore_get_child(xmltree_explore_root(tree_), c.before);
    ustring document = 0;
    if (c.holder < 0) {
      const xml_name_record* value = nullptr;
      ASSERT_EQ(xmlnode_explore_ref_text(holder, &value), 1) << what;
      document = value->text;
    } else {
      const xml_attribute_record* attribute = nullptr;
      ASSERT_EQ(xmlnode_explore_ref_attribute(holder, static_cast<uint32_t>(c.holder), &attribute),
                1) << what;
      document = attribute->value;
    }
    const outcome got = parsed(document, tree_);
    EXPECT_EQ(got.alive, c.alive) << what;
    EXPECT_EQ(got.result, expected.result) << what << ": result, code, line, column";
    // Compared whole, shown short: the trees run to thousands of elements.
    EXPECT_TRUE(got.tree == expected.tree) << what << ": not the copy's tree";
  }
}

// With the heap refusing any one allocation, a parse into a tree that reuses the nodes of the last
// document fails (no refused allocation goes unreported) and nothing is left behind.
TEST_F(Parser, ReusedTreeReportsEveryRefusedAllocation) {
  const std::u32string long_text(300, U'x');
  const std::u32string middle_text(50, U'y');
  const std::u32string first = U"<?xml version='1.0'?><r a='" + long_text + U"' b='" + middle_text +
                               U"'>" + middle_text + U"<e c='1'/>" + long_text + U"<!--" +
                               middle_text + U"--><e/></r>";
  const std::u32string second = U"<?xml version='1.0'?><r a='1' b='" + long_text + U"' c='" +
                                middle_text + U"'>t<e c='" + middle_text + U"' d='2'>" +
                                std::u32string(40, U'z') + U"</e><e/>" + long_text + U"<f/></r>";
  const ustring first_document = make(first);
  const ustring second_document = make(second);
  // The parser keeps the storage its tokenizer grew: grown once here, it stays as it is below.
  for (const ustring document : {first_document, second_document}) {
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmltree_init(tree_, 32768, 32, 1), 1);
    ASSERT_EQ(xmlpa_parse(parser_, document, 2, 8, tree_, err_), 1);
  }
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 400u) << "more allocations than expected";
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);  // which lets go of the last end tag's name
    const uint64_t before = blocks_in_use();
    const xmltree tree = xmltree_object_create();
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmltree_init(tree, 32768, 32, 1), 1);
    ASSERT_EQ(xmlpa_parse(parser_, first_document, 2, 8, tree, err_), 1);
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    ASSERT_EQ(xmltree_init(tree, 32768, 32, 1), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    callmem_fail_allocations(n, 0);
    const int32_t ok = xmlpa_parse(parser_, second_document, 2, 8, tree, err_);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    EXPECT_EQ(ok == 1, !failed) << n;
    EXPECT_EQ(xmltree_explore(tree) != 0, ok == 1) << n;
    xmltree_object_destroy(tree);
    ASSERT_EQ(xmlpa_init(parser_, 0), 1);
    EXPECT_EQ(blocks_in_use(), before) << n;
    if (!failed) break;
  }
}

TEST_F(Parser, DeclarationsAndDocumentTypes) {
  struct Case {
    std::u32string document;
    uint32_t encoding;
    std::u32string tree;  // empty: refused
  };
  const Case cases[] = {
      {U"<?xml version='1.0' encoding='UTF-8'?><a/>", 2,
       U"D[ version=\"1.0\" encoding=\"UTF-8\"]<a></a>"},
      {U"<?xml version='1.0' encoding='utf-16le'?><a/>", 3,
       U"D[ version=\"1.0\" encoding=\"utf-16le\"]<a></a>"},
      {U"<?xml version='1.0' encoding='utf-16le'?><a/>", 2, U""},
      {U"<?xml version='1.0' encoding='us-ascii' standalone='no'?><a/>", 1,
       U"D[ version=\"1.0\" encoding=\"us-ascii\" standalone=\"no\"]<a></a>"},
      {U"<?xml version=\"1.0\"  standalone = 'yes' ?><a/>", 2,
       U"D[ version=\"1.0\" standalone=\"yes\"]<a></a>"},
      {U"<?xml version='1.0'?><!DOCTYPE a><a/>", 2, U"D[ version=\"1.0\"]Y(a)\"\"<a></a>"},
      {U"<?xml version='1.0'?><!DOCTYPE a SYSTEM 'a.dtd'><a/>", 2,
       U"D[ version=\"1.0\"]Y(a)\"SYSTEM 'a.dtd'\"<a></a>"},
      {U"<?xml version='1.0'?><!DOCTYPE a PUBLIC '-//X//Y' \"a.dtd\" ><a/>", 2,
       U"D[ version=\"1.0\"]Y(a)\"PUBLIC '-//X//Y' \"a.dtd\" \"<a></a>"},
  };
  for (const Case& c : cases) {
    const parse_result r = parse(c.document, 8, 1, 32768, 32, c.encoding);
    if (c.tree.empty()) {
      EXPECT_EQ(r.ok, 0) << show(c.document);
      EXPECT_EQ(r.code, 103009u) << show(c.document);
      continue;
    }
    ASSERT_EQ(r.ok, 1) << show(c.document) << " code " << r.code;
    EXPECT_EQ(describe_document(), c.tree) << show(c.document);
  }
  // The declaration takes "&" literally.
  EXPECT_EQ(parse(U"<?xml version='1.0' encoding='a&b'?><a/>").code, 103008u);
}

TEST_F(Parser, CustomEntity) {
  const ustring brk = make(U"&brk;");
  ASSERT_EQ(xmlpa_init(parser_, 1), 1);
  ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
  EXPECT_EQ(xmlpa_parse(parser_, make(U"<a/>"), 2, 248, tree_, err_), 0);
  uint32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 123004u);
  EXPECT_EQ(xmlpa_add_entity_reference(parser_, brk, 0x0A), 1);
  EXPECT_EQ(xmlpa_add_entity_reference(parser_, make(U"&more;"), 0x0A), 0);
  // With every flag, as the label file is read: a line feed in text, a space in attribute values.
  xmlerr_clear(err_);
  ASSERT_EQ(xmltree_init(tree_, 32768, 32, 0), 1);
  ASSERT_EQ(xmlpa_parse(parser_, make(U"<a b='x&brk;y'>Version&brk;&brk;  1</a>"), 2, 248, tree_,
                        err_),
            1);
  EXPECT_EQ(describe_document(), U"<a b=\"x y\">T\"Version\n\n1\"</a>");
}

// Documents that go round: parsed, written in the tree view, parsed again into an equal tree. Each
// is also well-formed for xmllint.
TEST_F(Parser, RoundTripThroughTheTreeView) {
  ASSERT_EQ(std::system("command -v xmllint >/dev/null 2>&1"), 0)
      << "xmllint (Debian package libxml2-utils) is needed: run tools/install-deps.sh";
  const std::u32string decl = U"<?xml version='1.0' encoding='UTF-8'?>";
  const std::u32string documents[] = {
      U"<a/>",
      U"<a>x</a>",
      U"<a b='1' c=\"2\"/>",
      U"<a><b/><c/></a>",
      U"<a><b>text</b><b>more text</b></a>",
      U"<a>&amp;&lt;&gt;&quot;&apos;</a>",
      U"<a b='&amp;&lt;&gt;&quot;&apos;'/>",
      U"<a b=\"say 'x'\" c='say \"y\"'/>",
      U"<a b=\"it's &quot;x&quot;\"/>",
      U"<a><!-- a comment --></a>",
      U"<!-- before --><a/><!-- after -->",
      U"<a><![CDATA[x < y & z]]></a>",
      U"<a><?pi content?></a>",
      U"<?pi content?><a/>",
      U"<!DOCTYPE a SYSTEM 'a.dtd'><a/>",
      U"<!DOCTYPE a PUBLIC '-//X//Y' 'a.dtd'><a/>",
      U"<élément attribut='valeur'>texte</élément>",
      U"<中文 属性='值'>文字</中文>",
      U"<a>&#x1F600;&#233;</a>",
      U"<a:b xmlns:a='urn:x' a:c='1'/>",
      U"<a-b.c_d e-f='g'/>",
      U"<a><b><c><d><e>deep</e></d></c></b></a>",
      U"<a>line one\nline two</a>",
      U"<a b='x\ty'/>",
      U"<kestrin-ksdl><resimage resid='r1' fileref='f1'/><restext resid='t'><text>Hi</text></restext></kestrin-ksdl>",
      U"<list><item id='1'>one</item><item id='2'>two</item><item id='3'/></list>",
      U"<a>x<b/>y<c/>z</a>",
      U"<a b=''/>",
      U"<a>]</a>",
      U"<a>&#10;</a>",
  };
  int checked = 0;
  for (const std::u32string& body : documents) {
    const std::u32string document = decl + body;
    const parse_result first = parse(document, 136);
    ASSERT_EQ(first.ok, 1) << show(document) << " code " << first.code;
    const ustring view = make();
    ASSERT_EQ(c14n_xmlnode_to_tree_view(view, xmltree_explore(tree_), 1), 1) << show(document);
    const std::u32string written = text_of(view);
    const parse_result second = parse(written, 136);
    ASSERT_EQ(second.ok, 1) << show(written) << " code " << second.code;
    // The tree view indents text on a line of its own; compare with text trimmed both times.
    ASSERT_EQ(parse(document, 248).ok, 1);
    const std::u32string trimmed_first = describe_document();
    ASSERT_EQ(parse(written, 248).ok, 1);
    EXPECT_EQ(describe_document(), trimmed_first) << show(document) << "\n" << show(written);

    char file_name[] = "/tmp/xmlpa-round-XXXXXX";
    const int fd = mkstemp(file_name);
    ASSERT_GE(fd, 0);
    const std::string bytes = utf8(document);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const std::string command = std::string("xmllint --noout ") + file_name + " 2>&1";
    const int status = std::system(command.c_str());
    unlink(file_name);
    EXPECT_EQ(status, 0) << bytes;
    ++checked;
  }
  EXPECT_EQ(checked, 30);
}

}  // namespace
