// The tree view (one node a line, tab-indented) of a 20,000-node document and of one element whose
// 200,000-code-point attribute value is all "&", against libxml2's xmlDocDumpFormatMemory of the
// same documents in the same run. The escaping case also runs at several lengths, so that its time
// shows it is linear in the value's length.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "c14n/c14n.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmltree/xmltree.h"

namespace {

constexpr int item_count = 4000;  // five nodes each, with the root 20,001 nodes
// Every node is built with this one pair, passed for both array arguments of the build calls.
constexpr int32_t at[2] = {1, 1};

// Brings the units up for the scope of one benchmark. A benchmark declares it before its tree and
// destroys the tree by hand, so the tree is gone before the destructor shuts the units down.
struct units_up {
  units_up() { units_start_up(units_table(), units_up_to(unit_index_c14n)); }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_c14n)); }
};

std::string item_id(int i) { return "item-" + std::to_string(i); }
// The ampersand and angle brackets make both serialisers escape something in each item's text.
std::string item_text(int i) { return "Entry number " + std::to_string(i) + " & more <text>"; }

void set(ustring s, const std::string& text) { ustring_from_string(s, text.c_str(), 0); }

// Builds an element (with attributes) or a text node under parent through the tree builder.
xmlnode add_element(xmltree tree, xmlnode parent, const char* name,
                    const std::vector<std::pair<std::string, std::string>>& attributes) {
  uint32_t code = 0;
  // The attribute count is fixed here, before any attribute has a name or value; the loop below
  // then fills exactly that many slots by index.
  const xmlnode n = xmltree_build_new_tag(tree, parent, static_cast<uint32_t>(attributes.size()),
                                          at, at, &code);
  // The references to the tag and attributes are fetched and written only between fill_start and
  // fill_stop.
  xmlnode_fill_start(n);
  xml_name_record* tag = nullptr;
  xmlnode_fill_ref_tag(n, &tag);
  set(tag->text, name);
  for (uint32_t i = 0; i < attributes.size(); ++i) {
    xml_attribute_record* a = nullptr;
    xmlnode_fill_ref_attribute(n, i, &a);
    set(a->name, attributes[i].first);
    set(a->value, attributes[i].second);
  }
  xmlnode_fill_stop(n);
  return n;
}

void add_text(xmltree tree, xmlnode parent, const std::string& text) {
  uint32_t code = 0;
  const xmlnode n = xmltree_build_new_text(tree, parent, at, at, 0, &code);
  xmlnode_fill_start(n);
  xml_name_record* value = nullptr;
  xmlnode_fill_ref_text(n, &value);
  set(value->text, text);
  xmlnode_fill_stop(n);
}

// Ends an element opened by add_element, so that the builder leaves it as the current parent.
// Elements close innermost first; text nodes are not closed.
void close(xmltree tree, xmlnode node) {
  uint32_t code = 0;
  xmltree_build_pop_parent(tree, node, &code);
}

// Builds the whole document between build_start and build_stop; the caller destroys the tree. Item
// 7, for example, has id "item-7", the text "Entry number 7 & more <text>" and a child "sub"
// holding "x".
xmltree our_large_document() {
  const xmltree tree = xmltree_object_create();
  xmltree_init(tree, 32768, 32, 0);
  uint32_t code = 0;
  xmltree_build_start(tree, &code);
  const xmlnode root = add_element(tree, xmltree_build_get_document_node(tree, &code), "list", {});
  for (int i = 0; i < item_count; ++i) {
    const xmlnode item =
        add_element(tree, root, "item", {{"id", item_id(i)}, {"kind", "plain \"quoted\""}});
    add_text(tree, item, item_text(i));
    const xmlnode sub = add_element(tree, item, "sub", {});
    add_text(tree, sub, "x");
    close(tree, sub);
    close(tree, item);
  }
  close(tree, root);
  xmltree_build_stop(tree, &code);
  return tree;
}

// Mirrors our_large_document node for node. Linked nodes belong to the document, so the caller's
// xmlFreeDoc releases them all.
xmlDocPtr their_large_document() {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "list");
  xmlDocSetRootElement(doc, root);
  for (int i = 0; i < item_count; ++i) {
    xmlNodePtr item = xmlNewChild(root, nullptr, BAD_CAST "item", nullptr);
    // The temporary string lives until the end of this statement, which is enough because libxml2
    // copies the value.
    xmlNewProp(item, BAD_CAST "id", BAD_CAST item_id(i).c_str());
    xmlNewProp(item, BAD_CAST "kind", BAD_CAST "plain \"quoted\"");
    // xmlNewText takes raw text, whereas the content argument of xmlNewChild would have its
    // ampersand read as the start of an entity reference.
    xmlAddChild(item, xmlNewText(BAD_CAST item_text(i).c_str()));
    xmlNewTextChild(item, nullptr, BAD_CAST "sub", BAD_CAST "x");
  }
  return doc;
}

xmltree our_escaping_document(int length) {
  const xmltree tree = xmltree_object_create();
  xmltree_init(tree, 32768, 32, 0);
  uint32_t code = 0;
  xmltree_build_start(tree, &code);
  const xmlnode root = add_element(tree, xmltree_build_get_document_node(tree, &code), "v",
                                   {{"a", std::string(static_cast<size_t>(length), '&')}});
  close(tree, root);
  xmltree_build_stop(tree, &code);
  return tree;
}

xmlDocPtr their_escaping_document(int length) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "v");
  xmlDocSetRootElement(doc, root);
  xmlNewProp(root, BAD_CAST "a", BAD_CAST std::string(static_cast<size_t>(length), '&').c_str());
  return doc;
}

// Times only the view: the tree is built beforehand and stays the caller's to destroy. One output
// string serves all iterations.
void run_ours(benchmark::State& state, xmltree tree) {
  const ustring out = ustring_object_create();
  for (auto _ : state) {
    if (c14n_xmlnode_to_tree_view(out, xmltree_explore(tree), 1) != 1) {
      state.SkipWithError("tree view failed");
      // The library requires leaving the loop after SkipWithError.
      break;
    }
    benchmark::DoNotOptimize(ustring_length(out));
  }
  state.counters["chars"] = ustring_length(out);
  ustring_object_destroy(out);
}

// Each iteration gets a new buffer from libxml2 and must free it, so allocation and release are
// part of the measured time.
void run_theirs(benchmark::State& state, xmlDocPtr doc) {
  int size = 0;
  for (auto _ : state) {
    xmlChar* text = nullptr;
    xmlDocDumpFormatMemory(doc, &text, &size, 1);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
  }
  // This counts bytes of escaped output: 200,000 ampersands become "&amp;" five bytes each, so the
  // value alone takes 1,000,000.
  state.counters["bytes"] = size;
}

void BM_TreeView_20000Nodes(benchmark::State& state) {
  const units_up units;
  const xmltree tree = our_large_document();
  run_ours(state, tree);
  xmltree_object_destroy(tree);
}
BENCHMARK(BM_TreeView_20000Nodes)->Unit(benchmark::kMillisecond);

void BM_Libxml2Dump_20000Nodes(benchmark::State& state) {
  xmlDocPtr doc = their_large_document();
  run_theirs(state, doc);
  xmlFreeDoc(doc);
}
BENCHMARK(BM_Libxml2Dump_20000Nodes)->Unit(benchmark::kMillisecond);

void BM_TreeView_Ampersands(benchmark::State& state) {
  const units_up units;
  const xmltree tree = our_escaping_document(static_cast<int>(state.range(0)));
  run_ours(state, tree);
  xmltree_object_destroy(tree);
  // Gives the fit its N, the attribute's length, for this run.
  state.SetComplexityN(state.range(0));
}
// The lengths double from 25,000 to 200,000, so linear escaping should take about eight times as
// long at the last as at the first; the fit to N reports how far the times stray from that.
BENCHMARK(BM_TreeView_Ampersands)
    ->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_Libxml2Dump_Ampersands(benchmark::State& state) {
  xmlDocPtr doc = their_escaping_document(static_cast<int>(state.range(0)));
  run_theirs(state, doc);
  xmlFreeDoc(doc);
}
// Only the longest value is run here, to pair with the last row of BM_TreeView_Ampersands.
BENCHMARK(BM_Libxml2Dump_Ampersands)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
