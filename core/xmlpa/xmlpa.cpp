/*
 * Builds an XML tree from the tokenizer's items and reports the first failure with its place.
 * xmlpa_parse checks arguments and parser state, starts the tree's build, binds source and
 * tokenizer to the document, then lets a run loop over the items and close the build. Each node is
 * made through the tree builder and filled straight from the tokenizer between fill_start and
 * fill_stop. The record's current_parent, root_element and doctype_node carry the structure from
 * one item to the next. A parser needs xmlpa_init and every announced entity before a parse, and a
 * successful parse uses it up until it is initialised again.
 */
#include "xmlpa/xmlpa.h"

#include "rootclass/rootclass.h"
#include "xmlnode/xmlnode.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"

namespace {

// 0 is not a member, which lets fail() and translated() use 0 for "no specific code".
enum code : uint32_t {
  too_long = 101001,
  empty_document = 101002,
  already_parsed = 101003,
  declaration_missing = 101004,
  second_declaration = 101005,
  doctype_after_root = 101006,
  second_doctype = 101007,
  content_before_root = 101008,
  no_root = 101009,
  end_tag_mismatch = 101010,
  root_not_doctype = 101011,
  element_open = 101012,
  too_deep = 101013,
  too_many_nodes = 101014,
  content_after_root = 101015,
  unreadable = 123001,
  not_initialised = 123003,
  entities_missing = 123004,
  bad_encoding = 123005,
  bad_flags = 123006,
  source_refused = 123008,
  readout_failed = 123009,
  fill_failed = 123010,
  tree_refused = 123011,
  follow_up = 123012,
};

// The source, resolver, tokenizer and end_name are made with the parser and live as long as it
// does. The tree and the node handles are borrowed: they belong to the caller's tree and mean
// something only during a parse.
struct record {
  uint32_t initialised;
  uint32_t flags;
  uint32_t declared;  // custom entities announced
  // Never above declared; a parse starts only when the two are equal.
  uint32_t added;
  xmlsource source;
  xmlref resolver;
  xmlmarkup tokenizer;
  ustring end_name;   // the name of the end tag being matched
  xmltree tree;
  xmlnode doctype_node;
  xmlnode root_element;
  // The innermost open element, or the tree's document node while none is open; content items are
  // built under it.
  xmlnode current_parent;
  // Set only by a successful parse; blocks another one until a reset.
  uint32_t parsed;
};

constinit rootclass_class_unit<record> own_class;

// Empties the four owned objects without destroying them, so they serve one document after
// another. The tree handle is merely forgotten, since the tree is the caller's.
void reset(record* r) {
  xmlsource_clear(r->source);
  xmlref_clear(r->resolver);
  xmlmarkup_clear(r->tokenizer);
  ustring_clear(r->end_name);
  r->initialised = 0;
  r->flags = 0;
  r->declared = 0;
  r->added = 0;
  r->tree = 0;
  r->doctype_node = 0;
  r->root_element = 0;
  r->current_parent = 0;
  r->parsed = 0;
}

// The parser code for a builder code; 0 when only the follow-up code is to be raised.
uint32_t translated(uint32_t builder_code) {
  switch (builder_code) {
    case xmltree_code_too_many_nodes: return too_many_nodes;
    case xmltree_code_too_deep: return too_deep;
    case xmltree_code_declaration_missing: return declaration_missing;
    case xmltree_code_second_declaration: return second_declaration;
    case xmltree_code_second_doctype: return second_doctype;
    case xmltree_code_doctype_after_root: return doctype_after_root;
    case xmltree_code_content_before_root: return content_before_root;
    case xmltree_code_content_after_root: return content_after_root;
    case xmltree_code_elements_open: return element_open;
    case xmltree_code_no_memory:
    case xmltree_code_bad_argument:
    case xmltree_code_not_initialised:
    case xmltree_code_bad_tree:
    case xmltree_code_inconsistent:
      return 0;
    default:
      return tree_refused;
  }
}

// One parse: the record, the caller's objects, and the item being turned into a node. Every step
// gives false after raising its code.
class run {
 public:
  run(record* r, xmlerr err) : r_(r), err_(err) {}

  bool fail(uint32_t code, const int32_t at[2]) {
    if (code != 0) xmlerr_raise_error(err_, code, at[0], at[1]);
    xmlerr_raise_error(err_, follow_up, at[0], at[1]);
    return false;
  }
  // Places the error at the start of the last item read, or at (0, 0) before the first one.
  bool fail(uint32_t code) { return fail(code, start_); }
  bool refused(uint32_t builder_code) { return fail(translated(builder_code)); }

  bool items();
  bool finish();

 private:
  // The tokenizer writes into the node's own string, so no intermediate string is needed. The
  // record must come from a fill_ref operation on a node that is still being filled.
  bool read_name(xml_name_record* into) {
    int32_t s[2];
    int32_t e[2];
    if (xmlmarkup_name_save(r_->tokenizer, into->text, s, e) != 1) return fail(readout_failed);
    set_positions(into, s, e);
    return true;
  }
  bool read_field(xml_name_record* into) {
    int32_t s[2];
    int32_t e[2];
    if (xmlmarkup_field_save(r_->tokenizer, into->text, s, e) != 1) return fail(readout_failed);
    set_positions(into, s, e);
    return true;
  }
  static void set_positions(xml_name_record* into, const int32_t s[2], const int32_t e[2]) {
    into->start_line = s[0];
    into->start_column = s[1];
    into->end_line = e[0];
    into->end_column = e[1];
  }
  // Relies on the node having been created with attribute_count_ attributes, so that every index
  // has a record. A count of 0 succeeds without touching the node.
  bool read_attributes(xmlnode node) {
    for (uint32_t i = 0; i < attribute_count_; ++i) {
      xml_attribute_record* a = nullptr;
      if (xmlnode_fill_ref_attribute(node, i, &a) != 1) return fail(fill_failed);
      int32_t name_at[2];
      int32_t value_start[2];
      int32_t value_end[2];
      if (xmlmarkup_attribute_save(r_->tokenizer, i, a->name, a->value, name_at, value_start,
                                   value_end) != 1) {
        return fail(readout_failed);
      }
      a->name_line = name_at[0];
      a->name_column = name_at[1];
      a->value_start_line = value_start[0];
      a->value_start_column = value_start[1];
      a->value_end_line = value_end[0];
      a->value_end_column = value_end[1];
    }
    return true;
  }
  // A step that fails after begin_fill leaves the node unexplorable and skips end_fill; the failed
  // parse then clears the whole tree.
  bool begin_fill(xmlnode node) { return xmlnode_fill_start(node) == 1 ? true : fail(fill_failed); }
  bool end_fill(xmlnode node) { return xmlnode_fill_stop(node) == 1 ? true : fail(fill_failed); }

  bool declaration();
  bool element(bool empty);
  bool end_tag();
  bool text();
  bool valued(uint32_t kind);
  bool named(uint32_t kind);

  record* r_;
  xmlerr err_;
  uint32_t kind_ = 0;
  uint32_t attribute_count_ = 0;
  int32_t start_[2] = {0, 0};
  int32_t end_[2] = {0, 0};
  // The builder's latest code, which refused() translates right after a failed build call.
  uint32_t code_ = 0;
};

bool run::declaration() {
  const xmlnode node = xmltree_build_new_xmldecl(r_->tree, attribute_count_, start_, end_, &code_);
  if (node == 0) return refused(code_);
  return begin_fill(node) && read_attributes(node) && end_fill(node);
}

// A start tag becomes current_parent; an empty tag is closed at once. In <a><b/></a>, a becomes
// the parent, b is built under it and popped, current_parent stays a, and the end tag returns it
// to the document node.
bool run::element(bool empty) {
  const xmlnode node = xmltree_build_new_tag(r_->tree, r_->current_parent, attribute_count_, start_,
                                             end_, &code_);
  if (node == 0) return refused(code_);
  xml_name_record* tag = nullptr;
  if (!begin_fill(node)) return false;
  if (xmlnode_fill_ref_tag(node, &tag) != 1) return fail(fill_failed);
  if (!read_name(tag) || !read_attributes(node) || !end_fill(node)) return false;
  // True for the first element only, since root_element stays set for the rest of the parse.
  if (r_->root_element == 0) {
    r_->root_element = node;
    // The comparison goes code point by code point, so a document type named note does not accept
    // a root named Note. The error points at the root's name, not at the start of its tag.
    if (r_->doctype_node != 0 && xmlnode_compare_tagname(r_->doctype_node, tag->text) != 1) {
      const int32_t at[2] = {tag->start_line, tag->start_column};
      return fail(root_not_doctype, at);
    }
  }
  if (!empty) {
    r_->current_parent = node;
    return true;
  }
  // current_parent was never moved to an empty element, so the parent returned here is only tested
  // for failure.
  if (xmltree_build_pop_parent(r_->tree, node, &code_) == 0) return refused(code_);
  return true;
}

// Extends the open element to the end of its end tag, checks that the names match, then closes it.
bool run::end_tag() {
  if (r_->root_element == 0) return fail(content_before_root);
  uint32_t code = 0;
  const xmlnode document = xmltree_build_get_document_node(r_->tree, &code);
  // A root exists but no element is open, so the root has already been closed and this end tag
  // comes after it.
  if (r_->current_parent == document) return fail(content_after_root);
  const xmlnode open = r_->current_parent;
  // The start tag's step already finished this node, so it is reopened to change its end position.
  // It must be finished again before the name check below, because xmlnode_compare_tagname gives 0
  // for a node that is not explorable.
  if (!begin_fill(open)) return false;
  if (xmlnode_fill_tag_pos_end(open, end_) != 1) return fail(fill_failed);
  if (!end_fill(open)) return false;
  // One string of the parser serves every end tag, which avoids making a string for each.
  if (xmlmarkup_name_save_to_ustring(r_->tokenizer, r_->end_name) != 1) {
    return fail(readout_failed);
  }
  if (xmlnode_compare_tagname(open, r_->end_name) != 1) return fail(end_tag_mismatch);
  const xmlnode parent = xmltree_build_pop_parent(r_->tree, open, &code_);
  if (parent == 0) return refused(code_);
  r_->current_parent = parent;
  return true;
}

// With the drop flag, the white space in <a> </a> gives no node; without it, a text node is built
// and the builder is told through blank that it is white space only.
bool run::text() {
  uint32_t blank = static_cast<uint32_t>(xmlmarkup_field_is_empty(r_->tokenizer));
  // References belong inside the root element: outside it a text that holds one is content, even
  // when it stands for white space, and the tree refuses it as such.
  if (blank != 0 && xmlmarkup_field_has_reference(r_->tokenizer) == 1 &&
      r_->current_parent == xmltree_build_get_document_node(r_->tree, &code_)) {
    blank = 0;
  }
  // The flag first: it stays the same through the parse, while blank and other texts take turns.
  if ((r_->flags & xml_whitespace_drop_blank) != 0 && blank != 0) {
    // No node, but the tree still checks that a required declaration came first.
    if (xmltree_check_xmldecl_already_exists(r_->tree, r_->current_parent, start_, end_, &code_) !=
        1) {
      return refused(code_);
    }
    return true;
  }
  const xmlnode node =
      xmltree_build_new_text(r_->tree, r_->current_parent, start_, end_, blank, &code_);
  if (node == 0) return refused(code_);
  xml_name_record* value = nullptr;
  if (!begin_fill(node)) return false;
  if (xmlnode_fill_ref_text(node, &value) != 1) return fail(fill_failed);
  return read_field(value) && end_fill(node);
}

// A comment or CDATA section.
bool run::valued(uint32_t kind) {
  const xmlnode node = kind == xml_node_comment
                           ? xmltree_build_new_comment(r_->tree, r_->current_parent, start_, end_,
                                                       &code_)
                           : xmltree_build_new_cdata(r_->tree, r_->current_parent, start_, end_,
                                                     &code_);
  if (node == 0) return refused(code_);
  xml_name_record* value = nullptr;
  if (!begin_fill(node)) return false;
  // The fill_ref operations accept only a node of their own kind, so this choice must match the
  // one that built the node.
  const int32_t ref = kind == xml_node_comment ? xmlnode_fill_ref_comment(node, &value)
                                               : xmlnode_fill_ref_cdata(node, &value);
  if (ref != 1) return fail(fill_failed);
  return read_field(value) && end_fill(node);
}

// A processing instruction or document type declaration.
bool run::named(uint32_t kind) {
  const xmlnode node =
      kind == xml_node_pi
          ? xmltree_build_new_pi(r_->tree, r_->current_parent, start_, end_, &code_)
          : xmltree_build_new_doctype(r_->tree, start_, end_, &code_);
  if (node == 0) return refused(code_);
  xml_name_record* name = nullptr;
  xml_name_record* value = nullptr;
  if (!begin_fill(node)) return false;
  const int32_t ref = kind == xml_node_pi ? xmlnode_fill_ref_pi(node, &name, &value)
                                          : xmlnode_fill_ref_doctype(node, &name, &value);
  if (ref != 1) return fail(fill_failed);
  if (!read_name(name) || !read_field(value) || !end_fill(node)) return false;
  // Remembered only once filled and explorable, as element() needs it for comparing the root's
  // name.
  if (kind == xml_node_doctype) r_->doctype_node = node;
  return true;
}

// Runs until the tokenizer reports the end of the document or a step fails. Each step raises its
// own codes, so a false result is passed on without raising more.
bool run::items() {
  for (;;) {
    uint32_t at_end = 0;
    int32_t start[2] = {0, 0};
    int32_t end[2] = {0, 0};
    uint32_t kind = 0;
    uint32_t count = 0;
    if (xmlmarkup_parse_markup(r_->tokenizer, &kind, &count, start, end, &at_end, err_) != 1) {
      // The tokenizer raised its code; the follow-up goes where it stopped.
      return fail(0, start_);
    }
    if (at_end != 0) return true;
    // The members change only after an item was read successfully, so they always describe the
    // last item read.
    kind_ = kind;
    attribute_count_ = count;
    start_[0] = start[0];
    start_[1] = start[1];
    end_[0] = end[0];
    end_[1] = end[1];
    bool ok = false;
    switch (kind) {
      case xmlmarkup_declaration: ok = declaration(); break;
      case xmlmarkup_comment: ok = valued(xml_node_comment); break;
      case xmlmarkup_start_tag: ok = element(false); break;
      case xmlmarkup_empty_tag: ok = element(true); break;
      case xmlmarkup_end_tag: ok = end_tag(); break;
      case xmlmarkup_text: ok = text(); break;
      case xmlmarkup_cdata: ok = valued(xml_node_cdata); break;
      case xmlmarkup_pi: ok = named(xml_node_pi); break;
      case xmlmarkup_doctype: ok = named(xml_node_doctype); break;
      default: {
        const int32_t origin[2] = {0, 0};
        ok = fail(unreadable, origin);
      }
    }
    if (!ok) return false;
  }
}

// Closes the build and makes the checks that are possible only once the last item is in.
bool run::finish() {
  if (xmltree_build_stop(r_->tree, &code_) != 1) {
    if (code_ == xmltree_code_elements_open) {
      // The error goes to the start of the innermost element still open, not to the last item: for
      // <a><b> it points at b, which is still current_parent.
      int32_t s[2] = {0, 0};
      int32_t e[2] = {0, 0};
      xmlnode_explore_get_pos(r_->current_parent, s, e);
      return fail(element_open, s);
    }
    return refused(code_);
  }
  // Reached, for instance, when the document holds only comments.
  if (r_->root_element == 0) return fail(no_root);
  return true;
}

}  // namespace

int32_t xmlpa_unit_takeoff() { return own_class.takeoff("xmlpa", xmlpa_max_objects); }
int32_t xmlpa_unit_landing() { return own_class.landing(); }
int32_t xmlpa_unit_is_cruising() { return own_class.is_cruising(); }

// All or nothing: if one of the four owned objects cannot be made, the others are destroyed and
// the parser's handle is given back.
xmlpa xmlpa_object_create() {
  const xmlpa parser = own_class.create();
  if (parser == 0) return 0;
  record* r = own_class.find(parser);
  r->source = xmlsource_object_create();
  r->resolver = xmlref_object_create();
  r->tokenizer = xmlmarkup_object_create();
  r->end_name = ustring_object_create();
  if (r->source == 0 || r->resolver == 0 || r->tokenizer == 0 || r->end_name == 0) {
    xmlsource_object_destroy(r->source);
    xmlref_object_destroy(r->resolver);
    xmlmarkup_object_destroy(r->tokenizer);
    ustring_object_destroy(r->end_name);
    // The callback is empty because the owned objects were destroyed just above.
    own_class.destroy(parser, [](record*) {});
    return 0;
  }
  return parser;
}

int32_t xmlpa_object_destroy(xmlpa parser) {
  return own_class.destroy(parser, [](record* r) {
    reset(r);
    xmlsource_object_destroy(r->source);
    xmlref_object_destroy(r->resolver);
    xmlmarkup_object_destroy(r->tokenizer);
    ustring_object_destroy(r->end_name);
  });
}

int32_t xmlpa_object_is(xmlpa handle) { return own_class.is(handle); }

int32_t xmlpa_clear(xmlpa parser) {
  record* r = own_class.find(parser);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

// The reset comes first and initialised is set last, so a refused call leaves the parser
// uninitialised, not in its former state.
int32_t xmlpa_init(xmlpa parser, uint32_t custom_entities) {
  record* r = own_class.find(parser);
  if (r == nullptr) return 0;
  reset(r);
  if (custom_entities > xmlref_max_custom_entities) return 0;
  if (xmlref_init(r->resolver, custom_entities) != 1) return 0;
  r->declared = custom_entities;
  r->initialised = 1;
  return 1;
}

// Only names the resolver accepts are counted, so a refused one uses up no place. With 2
// announced, a third addition fails, and so does a parse after only one.
int32_t xmlpa_add_entity_reference(xmlpa parser, ustring name, uint32_t code_point) {
  record* r = own_class.find(parser);
  if (r == nullptr || r->initialised == 0 || r->added >= r->declared) return 0;
  if (xmlref_add_entity_reference(r->resolver, name, code_point) != 1) return 0;
  ++r->added;
  return 1;
}

// Works in three stages: checks that return before the tree is touched, set-up steps where the
// first failure skips the rest through ok, and a common clean-up that every path past the start of
// the build goes through.
int32_t xmlpa_parse(xmlpa parser, ustring document, uint32_t encoding, xml_whitespace_flags flags,
                    xmltree tree, xmlerr err) {
  record* r = own_class.find(parser);
  if (r == nullptr || ustring_object_is(document) == 0 || xmltree_object_is(tree) == 0 ||
      xmlerr_object_is(err) == 0) {
    return 0;
  }
  run parse(r, err);
  const int32_t origin[2] = {0, 0};
  // Checks that leave the tree untouched.
  if (encoding < xmlsource_encoding_us_ascii || encoding > xmlsource_encoding_utf16) {
    return parse.fail(bad_encoding, origin);
  }
  if (xmlmarkup_flags_are_valid(flags) == 0) return parse.fail(bad_flags, origin);
  if (r->initialised == 0) return parse.fail(not_initialised, origin);
  if (r->added != r->declared) return parse.fail(entities_missing, origin);
  if (r->parsed != 0) return parse.fail(already_parsed, origin);

  uint32_t code = 0;
  // Only an uninitialised tree returns here, silently. Any other refusal is raised below through
  // ok, so that it also reaches the clean-up that clears the tree.
  if (xmltree_build_start(tree, &code) != 1 && code == xmltree_code_not_initialised) return 0;
  r->flags = flags;
  r->tree = tree;
  r->doctype_node = 0;
  r->root_element = 0;
  bool ok = code == xmltree_code_none || parse.refused(code);
  if (ok) {
    // A negative length means the string could not be read, so it is tested before the empty case.
    // The upper limit is inclusive: 262144 code points pass, 262145 give too_long.
    const int32_t length = ustring_length(document);
    if (length < 0) {
      ok = parse.fail(unreadable, origin);
    } else if (length == 0) {
      ok = parse.fail(empty_document, origin);
    } else if (length > xmlpa_max_document_length) {
      ok = parse.fail(too_long, origin);
    } else if (xmlsource_init_in_place(r->source, document, encoding) != 1) {
      // The caller holds the document for the whole parse: the source reads it where it lies.
      ok = parse.fail(source_refused, origin);
    } else if (xmlmarkup_init(r->tokenizer, r->source, r->resolver, flags) != 1) {
      ok = parse.fail(fill_failed, origin);
    }
  }
  if (ok) {
    // Every string the parser is handed it writes: reused nodes need not be emptied first. The
    // document may be one of the tree's strings: the node that holds it is set apart, not reused.
    xmltree_build_overwrite_strings(tree, document, &code);
    r->current_parent = xmltree_build_get_document_node(tree, &code);
    // finish() runs only when items() reached the end of the document, so a failed item is not
    // followed by a second error about open elements.
    ok = parse.items() && parse.finish();
  }
  // Done after success and failure alike: the source reads the caller's document in place and must
  // not refer to it once the parse returns.
  xmlsource_clear(r->source);
  xmlmarkup_clear(r->tokenizer);
  r->tree = 0;
  r->current_parent = 0;
  if (!ok) {
    // Nothing of the document stays: its nodes go back to the node class for any tree to use.
    xmltree_clear(tree);
    return 0;
  }
  // A failed parse leaves this at 0, so the parser passes the state checks again without a new
  // xmlpa_init, its entities still counted.
  r->parsed = 1;
  return 1;
}
