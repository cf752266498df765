// Fuzz target of the XML parser. The first byte picks the white-space flags and whether the tree
// is a full document; the rest is read as UTF-8 (bytes that do not decode to a character the
// strings take are skipped) and parsed, into a tree that reuses the nodes of earlier documents and
// into a fresh one, which must agree. A refused document must leave an error with its position
// and a cleared tree; an accepted one is written back out in two views, and its tree view must
// parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "c14n/c14n.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

constexpr uint32_t flag_values[] = {248, 184, 168, 136, 8};

// The code points of the bytes, read as UTF-8 without checking for overlong forms.
std::vector<uint32_t> code_points(const uint8_t* data, size_t size) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < size && out.size() < 262200;) {
    const uint8_t b = data[i];
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0 && i + 3 < size) {
      c = ((b & 0x07u) << 18) | ((data[i + 1] & 0x3Fu) << 12) | ((data[i + 2] & 0x3Fu) << 6) |
          (data[i + 3] & 0x3Fu);
      n = 4;
    } else if (b >= 0xE0 && i + 2 < size) {
      c = ((b & 0x0Fu) << 12) | ((data[i + 1] & 0x3Fu) << 6) | (data[i + 2] & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < size) {
      c = ((b & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    if (ustring_is_unicode_char(c) != 0) out.push_back(c);
  }
  return out;
}

bool set_text(ustring s, const std::vector<uint32_t>& text) {
  if (text.empty()) return ustring_clear(s) == 1;
  buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<uint32_t*>(text.data())};
  return ustring_load_from_buffer(s, &buffer, 0) == 1;
}

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_c14n)) != 1) std::abort();
    parser = xmlpa_object_create();
    tree = xmltree_object_create();
    err = xmlerr_object_create();
    document = ustring_object_create();
    view = ustring_object_create();
    if (parser == 0 || tree == 0 || err == 0 || document == 0 || view == 0) std::abort();
  }
  xmlpa parser;
  xmltree tree;
  xmlerr err;
  ustring document;
  ustring view;
};

// Parses the document; aborts when a refusal leaves no error position or a tree behind.
bool parse(objects& o, ustring document, uint32_t flags, uint32_t full) {
  if (xmlpa_init(o.parser, 1) != 1) std::abort();
  const ustring brk = ustring_object_create();
  ustring_from_string(brk, "&brk;", 0);
  if (xmlpa_add_entity_reference(o.parser, brk, 0x0A) != 1) std::abort();
  ustring_object_destroy(brk);
  if (xmltree_init(o.tree, 32768, 32, full) != 1) std::abort();
  xmlerr_clear(o.err);
  if (xmlpa_parse(o.parser, document, 2, flags, o.tree, o.err) == 1) {
    if (xmlerr_error_raised(o.err) != 0 || xmltree_explore_root(o.tree) == 0) std::abort();
    return true;
  }
  uint32_t raised = 0;
  uint32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
  xmlerr_get_error_info(o.err, &raised, &code, &line, &column);
  if (raised != 1 || code == 123012 || code == 122005 || code == 121004) std::abort();
  if (xmltree_explore(o.tree) != 0) std::abort();
  if (line < 0 || column < 0) std::abort();
  return false;
}

// The tree of the objects is built out of the nodes of the documents parsed before; the same
// document parsed into a tree that never held another must give the same tree, or the same error.
void compare_with_a_fresh_tree(objects& o, ustring document, uint32_t flags, uint32_t full,
                               bool accepted) {
  const xmltree fresh = xmltree_object_create();
  const xmlerr err = xmlerr_object_create();
  const ustring brk = ustring_object_create();
  const ustring reused_view = ustring_object_create();
  const ustring fresh_view = ustring_object_create();
  if (fresh == 0 || err == 0 || brk == 0 || reused_view == 0 || fresh_view == 0) std::abort();
  ustring_from_string(brk, "&brk;", 0);
  if (xmlpa_init(o.parser, 1) != 1 || xmlpa_add_entity_reference(o.parser, brk, 0x0A) != 1 ||
      xmltree_init(fresh, 32768, 32, full) != 1) {
    std::abort();
  }
  const int32_t fresh_ok = xmlpa_parse(o.parser, document, 2, flags, fresh, err);
  if ((fresh_ok == 1) != accepted) std::abort();
  if (accepted) {
    if (c14n_xmlnode_to_tree_view(reused_view, xmltree_explore(o.tree), 1) != 1 ||
        c14n_xmlnode_to_tree_view(fresh_view, xmltree_explore(fresh), 1) != 1 ||
        ustring_same_value(reused_view, fresh_view) != 1) {
      std::abort();
    }
  } else {
    uint32_t codes[2] = {};
    int32_t lines[2] = {};
    int32_t columns[2] = {};
    xmlerr_get_error_info(o.err, nullptr, &codes[0], &lines[0], &columns[0]);
    xmlerr_get_error_info(err, nullptr, &codes[1], &lines[1], &columns[1]);
    if (codes[0] != codes[1] || lines[0] != lines[1] || columns[0] != columns[1]) std::abort();
  }
  ustring_object_destroy(fresh_view);
  ustring_object_destroy(reused_view);
  ustring_object_destroy(brk);
  xmlerr_object_destroy(err);
  xmltree_object_destroy(fresh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size == 0) return 0;
  const uint32_t flags = flag_values[data[0] % 5];
  const uint32_t full = (data[0] / 5) % 2;
  if (!set_text(o.document, code_points(data + 1, size - 1))) return 0;
  const bool accepted = parse(o, o.document, flags, full);
  compare_with_a_fresh_tree(o, o.document, flags, full, accepted);
  if (!accepted) return 0;
  const xmlnode doc = xmltree_explore(o.tree);
  if (c14n_xmlnode_to_normalize_view(o.view, doc, 1) != 1) std::abort();
  if (c14n_xmlnode_to_ksdl_request_view(o.view, doc, 1) != 1) std::abort();
  if (c14n_xmlnode_to_tree_view(o.view, doc, 1) != 1) std::abort();
  // The tree view of an accepted document parses again, unless it grew past the length limit or
  // holds what the view writes as it stands: "]]>" or "--" kept in text and comments.
  const int32_t length = ustring_length(o.view);
  const ustring cdata_end = ustring_object_create();
  const ustring hyphens = ustring_object_create();
  ustring_from_string(cdata_end, "]]>", 0);
  ustring_from_string(hyphens, "--", 0);
  const bool awkward = ustring_pos(cdata_end, o.view) > 0 || ustring_pos(hyphens, o.view) > 0;
  ustring_object_destroy(cdata_end);
  ustring_object_destroy(hyphens);
  if (length <= 262144 && !awkward && !parse(o, o.view, 8, full)) std::abort();
  return 0;
}
