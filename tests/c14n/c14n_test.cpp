/*
 * Checks the four text views of an XML tree against exact expected strings. The tests build small
 * trees with the fixture's node helpers and pass them through view(), which runs one conversion
 * and also checks that a failed one leaves its output alone. Layout, quoting, escaping and the
 * node kinds are compared view by view, white space included. The last test writes three of the
 * views to temporary files and has xmllint parse them, so it needs that program on the path.
 */
#include "c14n/c14n.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xmltree/xml_fixture.h"

namespace {

using view_function = int32_t (*)(ustring, xmlnode, uint32_t);

constexpr view_function tree_view = c14n_xmlnode_to_tree_view;
constexpr view_function normalize_view = c14n_xmlnode_to_normalize_view;
constexpr view_function request_view = c14n_xmlnode_to_ksdl_request_view;
constexpr view_function path_view = c14n_xmlnode_to_ucsr_path_view;

class Views : public Xml {
 protected:
  // The view of the node, or "!" when the operation fails.
  std::u32string view(view_function f, xmlnode node, uint32_t children_only = 0) {
    // The output starts with known text, so a failing conversion that has already cleared or
    // partly written it is noticed.
    const ustring out = make(U"previous");
    if (f(out, node, children_only) != 1) {
      EXPECT_EQ(text_of(out), U"previous") << "a failed view leaves the output as it was";
      return U"!";
    }
    return text_of(out);
  }

  // A document node over a declaration (version 1.0, encoding UTF-8) and the root.
  xmlnode document(xmlnode root) {
    // An element with an empty name stands for the document. The tests pass children_only as 1
    // with it, so the declaration and the root are written at depth 0.
    return element(U"", {}, {declaration({{U"version", U"1.0"}, {U"encoding", U"UTF-8"}}), root});
  }
};

// Blank lines surround the children of the root, but one level deeper, inside a, the lines follow
// each other directly. An element that holds only text stays on one line.
TEST_F(Views, RequestViewOfADocument) {
  const xmlnode doc = document(element(
      U"r", {},
      {element(U"a", {}, {element(U"b", {}, {text(U"x")})}), element(U"c")}));
  EXPECT_EQ(view(request_view, doc, 1),
            U"<?xml version='1.0' encoding='UTF-8'?>\n\n<r>\n\n\t<a>\n\t\t<b>x</b>\n\t</a>\n\n"
            U"\t<c/>\n\n</r>\n");
}

// The layout depends on depth, so the same p is viewed both on its own and inside w. In the path
// view its text starts a new line at depth 0 but not at depth 1, and children_only makes p count
// as depth 0 again.
TEST_F(Views, ElementsInEachView) {
  // An element p with one text child v, at depth 0 and inside an element w.
  const xmlnode p = element(U"p", {}, {text(U"v")});
  const xmlnode w = element(U"w", {}, {element(U"p", {}, {text(U"v")})});
  EXPECT_EQ(view(path_view, p), U"<p>\nv</p>\n");
  EXPECT_EQ(view(path_view, w), U"<w>\n\t<p>v</p>\n</w>\n");
  EXPECT_EQ(view(path_view, w, 1), U"<p>\nv</p>\n") << "each child at depth 0";
  EXPECT_EQ(view(tree_view, w), U"<w>\n\t<p>\n\t\tv\n\t</p>\n</w>\n");
  EXPECT_EQ(view(normalize_view, w), U"<w><p>v</p></w>");
  // Depth 2 for the request view: the document's blank-line rules, the empty element included.
  const xmlnode r = element(U"r", {}, {element(U"a", {}, {element(U"e"), element(U"p", {}, {text(U"v")})}),
                                       element(U"c")});
  EXPECT_EQ(view(request_view, r),
            U"<r>\n\n\t<a>\n\t\t<e/>\n\t\t<p>v</p>\n\t</a>\n\n\t<c/>\n\n</r>\n");
  // In the path view an element at depth 1 with element children has no line break after its start
  // tag and no tab before its end tag; the string fixes this byte for byte.
  EXPECT_EQ(view(path_view, r),
            U"<r>\n\t<a>\t\t<e/>\n\t\t<p>v</p>\n</a>\n\t<c/>\n</r>\n");
  EXPECT_EQ(view(tree_view, r),
            U"<r>\n\t<a>\n\t\t<e/>\n\t\t<p>\n\t\t\tv\n\t\t</p>\n\t</a>\n\t<c/>\n</r>\n");
  // The normalised form adds no white space and writes an empty element as a start and an end tag.
  EXPECT_EQ(view(normalize_view, r), U"<r><a><e></e><p>v</p></a><c></c></r>");
}

TEST_F(Views, AttributesAndDeclarations) {
  const xmlnode decl = declaration({{U"version", U"1.0"}, {U"encoding", U"UTF-8"}});
  EXPECT_EQ(view(tree_view, decl), U"<?xml version = \"1.0\" encoding = \"UTF-8\"?>\n");
  EXPECT_EQ(view(normalize_view, decl), U"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(view(path_view, decl), U"<?xml version='1.0' encoding='UTF-8'?>\n");

  // The value holds double quotes, so the tree view turns to apostrophes as delimiters. The
  // normalised view keeps double quotes and escapes those inside.
  const xmlnode quoted = element(U"a", {{U"b", U"say \"<&>\""}});
  EXPECT_EQ(view(tree_view, quoted), U"<a b = 'say \"&lt;&amp;>\"'/>\n");
  EXPECT_EQ(view(request_view, quoted), U"<a b='say \"&lt;&amp;>\"'/>\n\n\n");
  EXPECT_EQ(view(normalize_view, quoted), U"<a b=\"say &quot;&lt;&amp;>&quot;\"></a>");

  // The normalised view trims the value and folds each run of white space into one space; the tree
  // view writes the line break and the tab as they are.
  const xmlnode spaced = element(U"a", {{U"b", U"\nx  y\t"}});
  EXPECT_EQ(view(normalize_view, spaced), U"<a b=\"x y\"></a>");
  EXPECT_EQ(view(tree_view, spaced), U"<a b = \"\nx  y\t\"/>\n");
}

TEST_F(Views, ApostrophesInsideApostrophesAreEscaped) {
  // Both quote kinds in the tree view, an apostrophe in the request and path views: the value's
  // delimiter is escaped, everything else is written as before.
  const xmlnode both = element(U"a", {{U"b", U"it's \"x\""}});
  EXPECT_EQ(view(tree_view, both), U"<a b = 'it&apos;s \"x\"'/>\n");
  const xmlnode apostrophe = element(U"a", {{U"b", U"it's"}});
  // Without a double quote in the value the tree view delimits with double quotes, and the
  // apostrophe needs no escape.
  EXPECT_EQ(view(tree_view, apostrophe), U"<a b = \"it's\"/>\n");
  EXPECT_EQ(view(path_view, apostrophe), U"<a b='it&apos;s'/>\n");
  EXPECT_EQ(view(request_view, apostrophe), U"<a b='it&apos;s'/>\n\n\n");
}

TEST_F(Views, OtherNodeKinds) {
  const xmlnode comment = valued(xml_node_comment, U"a<b");
  const xmlnode cdata = valued(xml_node_cdata, U"a<b");
  const xmlnode pi = named(xml_node_pi, U"go", U"");
  const xmlnode pi_content = named(xml_node_pi, U"go", U"x y");
  const xmlnode doctype = named(xml_node_doctype, U"d", U"");
  const xmlnode doctype_id = named(xml_node_doctype, U"d", U"SYSTEM 'x'");
  const xmlnode t = text(U" a\t<b>&\n c ");
  // Three cases in one text: two brackets before ">", one bracket, and three. The request view
  // escapes the ">" after two or more brackets and leaves the one after a single bracket and the
  // one at the end.
  const xmlnode brackets = text(U"a]]>b]>c]]]>d>");
  struct Case {
    xmlnode node;
    view_function f;
    std::u32string expected;
  };
  const Case cases[] = {
      {comment, tree_view, U"<!-- a<b -->\n"},
      {comment, request_view, U"<!-- a<b -->\n"},
      {comment, normalize_view, U""},
      {cdata, path_view, U"<![CDATA[a<b]]>\n"},
      {cdata, normalize_view, U"a&lt;b"},
      {pi, tree_view, U"<?go ?>\n"},
      {pi, normalize_view, U"<?go?>"},
      {pi_content, normalize_view, U"<?go x y?>"},
      {doctype, tree_view, U"<!DOCTYPE d>\n"},
      {doctype_id, path_view, U"<!DOCTYPE d SYSTEM 'x'>\n"},
      {doctype_id, normalize_view, U""},
      {t, tree_view, U" a\t&lt;b>&amp;\n c \n"},
      {t, request_view, U" a\t&lt;b>&amp;\n c "},
      {t, normalize_view, U"a &lt;b&gt;&amp; c"},
      // Text never ends a CDATA section in the request view; the path view keeps ">" as is.
      {brackets, request_view, U"a]]&gt;b]>c]]]&gt;d>"},
      {brackets, path_view, U"a]]>b]>c]]]>d>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view(c.f, c.node), c.expected) << show(c.expected);
  }
  const xmlnode wrapper = element(U"w", {}, {comment, t});
  EXPECT_EQ(view(tree_view, wrapper, 1), U"<!-- a<b -->\n a\t&lt;b>&amp;\n c \n");
  // This is a success with an empty result; a failure would have come back as "!".
  EXPECT_EQ(view(tree_view, t, 1), U"") << "a text has no children";
}

TEST_F(Views, ANodeWhoseFillWasNotStoppedFails) {
  // A node created without the call that ends its fill. The loop places it as the node itself, as
  // a later sibling of finished text, and as a child viewed through children_only; each must fail
  // the whole view, with no partial output.
  const xmlnode open = new_node(xml_node_text, 0);
  const view_function views[] = {tree_view, normalize_view, request_view, path_view};
  for (view_function f : views) {
    EXPECT_EQ(view(f, open), U"!");
    EXPECT_EQ(view(f, element(U"a", {}, {text(U"x"), open})), U"!");
    EXPECT_EQ(view(f, element(U"a", {}, {open}), 1), U"!");
  }
  EXPECT_EQ(c14n_xmlnode_to_tree_view(0, element(U"a"), 0), 0);
}

TEST_F(Views, ViewsOfAwkwardContentAreWellFormed) {
  ASSERT_EQ(std::system("command -v xmllint >/dev/null 2>&1"), 0)
      << "xmllint (Debian package libxml2-utils) is needed: run tools/install-deps.sh";
  // Markup characters, both quote kinds, accented and Chinese letters and a character beyond 16
  // bits, used as text and as attribute values.
  const std::u32string awkward = U"& < > \" ' ünïcødé 中文 \U0001F600";
  const xmlnode root = element(
      U"wurzel-ü",
      {{U"a", awkward}, {U"naïve", U"ça 'x'"}, {U"q", U"say \"hi\""}, {U"é", U"it's"}},
      {text(awkward),
       element(U"kind", {{U"b", U"<&>"}}, {text(U"x < y & z > w")}),
       valued(xml_node_comment, U"a comment"),
       valued(xml_node_cdata, U"x<y&z"),
       element(U"leer"),
       named(xml_node_pi, U"target", U"data"),
       element(U"tief", {}, {element(U"tiefer", {{U"c", awkward}}, {text(awkward)})})});
  const xmlnode doc = document(root);
  const view_function views[] = {tree_view, request_view, path_view};
  const char* names[] = {"tree", "request", "path"};
  for (int i = 0; i < 3; ++i) {
    const std::u32string out = view(views[i], doc, 1);
    ASSERT_NE(out, U"!") << names[i];
    // mkstemp overwrites the X's with the name it picks, so this must be a writable array set up
    // anew for each view.
    char file_name[] = "/tmp/c14n-view-XXXXXX";
    const int fd = mkstemp(file_name);
    ASSERT_GE(fd, 0);
    const std::string bytes = utf8(out);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // popen reads only standard output, so the error stream is joined to it to get xmllint's
    // messages.
    const std::string command = std::string("xmllint --noout ") + file_name + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string messages;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) messages += chunk;
    // The output has been read to its end by now, so xmllint is not left writing to a closed pipe.
    // The status is 0 only when it exited with 0, that is when it could parse the file.
    const int status = pclose(pipe);
    unlink(file_name);
    EXPECT_EQ(status, 0) << names[i] << " view:\n" << bytes << "\n" << messages;
  }
}

}  // namespace
