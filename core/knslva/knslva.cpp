/*
 * Parses the XML text of a lookup answer into a short-lived tree, checks the tree element by
 * element against one fixed form, and copies what passes into a record reached by handle.
 * knslva_parse resets the record, builds the tree in a workspace, runs collapse_tree over it and
 * hands the root to validation::answer, whose checks stop at the first false. A broken rule is
 * raised in the caller's knslerr record; an internal failure raises nothing there. Fields are
 * stored as they are reached, so the getters describe an accepted answer only after knslva_parse
 * has returned 1.
 */
#include "knslva/knslva.h"

#include "c14n/c14n.h"
#include "callmem/callmem.h"
#include "manikap/manikap.h"
#include "manucsr/manucsr.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

// The five object handles are made with the record and stay the same until release; reset empties
// the objects and does not replace them. A handle got from a getter therefore survives a new
// parse, but its content changes.
struct va_record {
  int32_t parsed;
  int32_t record_type;
  mstring_handle record_name;
  uint32_t preferred_form;  // manikap-ka
  int32_t online;
  ustring root_directory;
  ustring version;
  int32_t encoding;
  ustring home_slide;
};

constinit rootclass_class_unit<va_record> own_class;

// Limits of the answer's XML tree.
constexpr uint32_t max_nodes = 32768;
constexpr uint32_t max_depth = 32;
// The parse drops text of white space only and keeps everything else as written; the collapse of
// white-space runs (without trimming) is done afterwards on the tree.
constexpr xml_whitespace_flags parse_flags = xml_whitespace_valid | xml_whitespace_drop_blank;
constexpr uint32_t encoding_utf8 = 2;

bool reset(va_record* r) {
  r->parsed = 0;
  r->record_type = knslva_record_type_none;
  r->online = knslva_online_none;
  r->encoding = knslva_encoding_none;
  // The clears run one by one, with their results combined only at the end, so that a failing one
  // does not keep the others from being emptied. A single && chain over the calls would stop early
  // and leave values of the former answer behind.
  const bool a = mstring_clear(r->record_name) == 1;
  const bool b = manikap_kestrin_address_clear(r->preferred_form) == 1;
  const bool c = ustring_clear(r->root_directory) == 1;
  const bool d = ustring_clear(r->version) == 1;
  const bool e = ustring_clear(r->home_slide) == 1;
  return a && b && c && d && e;
}

// Runs for a complete record and also for one that knslva_object_create gives up on, where some of
// the handles may still be 0.
void release(va_record* r) {
  mstring_object_destroy(r->record_name);
  manikap_kestrin_address_object_destroy(r->preferred_form);
  ustring_object_destroy(r->root_directory);
  ustring_object_destroy(r->version);
  ustring_object_destroy(r->home_slide);
  r->record_name = 0;
  r->preferred_form = 0;
  r->root_directory = r->version = r->home_slide = 0;
}

// Every run of XML white space (TAB, LF, CR, space) in s becomes one U+0020; nothing is trimmed.
bool collapse(ustring s) {
  // The three replacements come first so that a mixed run becomes a run of one character, which
  // the last call can then shorten: "a", TAB, LF, "b" turns into "a", two spaces, "b", and then
  // into "a b". A space at either end stays.
  return ustring_char_find_and_replace(s, 0x09, 0x20) == 1 &&
         ustring_char_find_and_replace(s, 0x0A, 0x20) == 1 &&
         ustring_char_find_and_replace(s, 0x0D, 0x20) == 1 && ustring_collapse_spaces(s, s) == 1;
}

// Collapses the white space of every comment, text and element attribute value under node (itself
// included). Depth is bounded by the tree's limit.
bool collapse_tree(xmlnode node) {
  const uint32_t kind = xmlnode_explore_get_type(node);
  if (kind == xml_node_element || kind == xml_node_text || kind == xml_node_comment) {
    const int32_t attributes =
        kind == xml_node_element ? xmlnode_explore_get_attribute_count(node) : 0;
    // The count is tested before the fill is opened, so this return leaves no fill open. Once
    // xmlnode_fill_start has succeeded, no path may leave before xmlnode_fill_stop; that is why
    // the steps below note a failure in ok and do not return.
    if (attributes < 0 || xmlnode_fill_start(node) != 1) return false;
    bool ok = true;
    if (kind == xml_node_element) {
      for (int32_t i = 0; i < attributes && ok; ++i) {
        xml_attribute_record* a = nullptr;
        ok = xmlnode_fill_ref_attribute(node, static_cast<uint32_t>(i), &a) == 1 &&
             collapse(a->value);
      }
    } else {
      xml_name_record* v = nullptr;
      ok = (kind == xml_node_text ? xmlnode_fill_ref_text(node, &v)
                                  : xmlnode_fill_ref_comment(node, &v)) == 1 &&
           collapse(v->text);
    }
    // The stop is called first and ok is tested second. The other way round, || would skip the
    // stop after a failed collapse and leave the node being filled.
    if (xmlnode_fill_stop(node) != 1 || !ok) return false;
  }
  if (kind != xml_node_element) return true;
  const int32_t children = xmlnode_explore_get_child_count(node);
  if (children < 0) return false;
  for (int32_t i = 0; i < children; ++i) {
    if (!collapse_tree(xmlnode_explore_get_child(node, static_cast<uint32_t>(i)))) return false;
  }
  return true;
}

// The code points of a string in a heap block of its own.
class code_points {
 public:
  code_points() = default;
  code_points(const code_points&) = delete;
  code_points& operator=(const code_points&) = delete;
  ~code_points() { callmem_deallocate_func(items_, "knslva", nullptr); }

  // An empty string succeeds without a block: items_ stays null and the length 0, so a reader must
  // look at length() before it indexes. Call it once per object, as it sets items_ without freeing
  // an earlier block.
  bool load(ustring s) {
    const int32_t length = ustring_length(s);
    if (length <= 0) return length == 0;
    items_ = static_cast<uint32_t*>(
        callmem_allocate_func(static_cast<uint32_t>(length), sizeof(uint32_t), "knslva", 0));
    if (items_ == nullptr) return false;
    buffer_record buffer{static_cast<uint32_t>(length), items_};
    return ustring_save_to_buffer(s, &buffer, &length_) == 1;
  }
  uint32_t length() const { return length_; }
  uint32_t operator[](uint32_t i) const { return items_[i]; }

 private:
  uint32_t* items_ = nullptr;
  uint32_t length_ = 0;
};

// The home slide file rule: 0 when the name passes, else 304005 or 304006.
int32_t home_slide_fault(const code_points& name) {
  const uint32_t n = name.length();
  // The start is judged before the characters, which decides the code raised: "Index" has no
  // leading slash and fails for its form, while "/Index" gets past this line and fails for the
  // character 'I'.
  if (n == 0 || name[0] != '/') return knslva_code_slide_form;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = name[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                         c == '.' || c == '/';
    if (!allowed) return knslva_code_slide_character;
  }
  // With the character set already checked, this leaves only a letter or a digit at the end. It
  // also refuses "/" alone, so the shortest name that passes has two characters, such as "/a".
  const uint32_t last = name[n - 1];
  if (last == '-' || last == '.' || last == '/' || last == '_') return knslva_code_slide_form;
  // Looks at each pair of neighbours. "/a/../b" fails at i = 3, where '.' follows '/';
  // "/a-b/c_d.x" passes, since '-' and '_' are not part of this rule.
  for (uint32_t i = 1; i < n; ++i) {
    const bool a = name[i - 1] == '.' || name[i - 1] == '/';
    const bool b = name[i] == '.' || name[i] == '/';
    if (a && b) return knslva_code_slide_form;  // "..", "./", "/." or "//"
  }
  return 0;
}

// The objects of one validation, released when it ends.
struct workspace {
  workspace() = default;
  workspace(const workspace&) = delete;
  workspace& operator=(const workspace&) = delete;
  ~workspace() {
    xmlpa_object_destroy(parser);
    xmltree_object_destroy(tree);
    for (ustring s : strings) ustring_object_destroy(s);
    nlist_int32_object_destroy(points);
    mstring_object_destroy(a);
    mstring_object_destroy(b);
    ucsrfields_object_destroy(fields);
  }
  // Must succeed before a validation is built on the workspace, because that constructor copies
  // the string handles, which are 0 until here. A failure does not return early; the destructor
  // releases whatever was made.
  bool create() {
    parser = xmlpa_object_create();
    tree = xmltree_object_create();
    points = nlist_int32_object_create();
    a = mstring_object_create();
    b = mstring_object_create();
    fields = ucsrfields_object_create();
    bool ok = parser != 0 && tree != 0 && points != 0 && a != 0 && b != 0 && fields != 0;
    for (ustring& s : strings) {
      s = ustring_object_create();
      ok = ok && s != 0;
    }
    return ok;
  }

  xmlpa parser = 0;
  xmltree tree = 0;
  uint32_t points = 0;
  mstring_handle a = 0;
  mstring_handle b = 0;
  ucsrfields fields = 0;
  // tag name, attribute name and value, text, canonical path, network identifier, path field value
  ustring strings[7] = {};
};

// One validation of a parsed answer. Every check gives false once it has raised its code, or
// after an internal failure (nothing raised, internal_ set).
class validation {
 public:
  // tag_, attribute_ and text_ are bound to workspace strings once and filled anew by every read.
  // A value read through them lasts only until the next read of its kind, so a check must use it
  // or copy it into the record before going on.
  validation(va_record* r, knslerr error, workspace* w)
      : r_(r),
        error_(error),
        w_(w),
        tag_{w->strings[0], 0, 0, 0, 0},
        attribute_{w->strings[1], w->strings[2], 0, 0, 0, 0, 0, 0},
        text_{w->strings[3], 0, 0, 0, 0} {}

  bool answer(xmlnode root);

 private:
  // Code and position are set before the raise, because a raised record refuses its setters. For
  // the same reason, a record that comes in already raised keeps its older error. The false result
  // lets a check be written as "condition || fail(...)".
  bool fail(int32_t code, xmlnode at) {
    int32_t start[2] = {0, 0};
    int32_t end[2] = {0, 0};
    xmlnode_explore_get_pos(at, start, end);
    knslerr_set_error_code(error_, code);
    knslerr_set_error_pos(error_, start, end);
    knslerr_raise_error(error_);
    return false;
  }
  // Gives the same false as fail but leaves the error record alone, which is how a caller can tell
  // a failure of the machinery from a fault of the document.
  bool internal() { return false; }

  bool read_tag(xmlnode node) { return xmlnode_explore_get_tag(node, &tag_) == 1 || internal(); }
  bool named(xmlnode node, const char* name) {
    if (!read_tag(node)) return false;
    return ustring_same_string(tag_.text, name) == 1 || fail(knslva_code_element_name, node);
  }
  bool attribute_count(xmlnode node, int32_t expected) {
    const int32_t count = xmlnode_explore_get_attribute_count(node);
    if (count < 0) return internal();
    if (count > expected) return fail(knslva_code_attribute_extra, node);
    if (count < expected) return fail(knslva_code_attribute_missing, node);
    return true;
  }
  // Reads the attribute at the index into attribute_ and checks its name.
  bool attribute(xmlnode node, uint32_t index, const char* name) {
    // Attributes are taken by index, not searched by name, so their order is part of the form. A
    // record element whose "name" stands at index 0, where "type" belongs, is reported as lacking
    // an attribute although the count has already agreed.
    if (xmlnode_explore_get_attribute(node, index, &attribute_) != 1) return internal();
    return ustring_same_string(attribute_.name, name) == 1 ||
           fail(knslva_code_attribute_missing, node);
  }
  // The attribute's value is one of the words; writes its index.
  bool value_one_of(xmlnode node, const char* const* words, int32_t count, int32_t* which) {
    // The index is written only on a match, and the callers give it its meaning through the order
    // of their words: in site, 0 is "yes" and 1 is "no". Reordering such a list changes what is
    // stored or which branch is taken.
    for (int32_t k = 0; k < count; ++k) {
      if (ustring_same_string(attribute_.value, words[k]) == 1) {
        *which = k;
        return true;
      }
    }
    return fail(knslva_code_attribute_value, node);
  }
  bool value_not_empty(xmlnode node) {
    return ustring_length(attribute_.value) > 0 || fail(knslva_code_attribute_value, node);
  }
  // Equal bounds demand an exact number, and 0, 0 an element without content. Comments are
  // children too: the 4 that protect asks for are two elements and two comments.
  bool child_count(xmlnode node, int32_t minimum, int32_t maximum, int32_t* count = nullptr) {
    const int32_t n = xmlnode_explore_get_child_count(node);
    if (n < 0) return internal();
    if (n < minimum) return fail(knslva_code_children_few, node);
    if (n > maximum) return fail(knslva_code_children_many, node);
    if (count != nullptr) *count = n;
    return true;
  }
  // The child at the index when it is of the kind; else the fault is raised at the parent.
  xmlnode child_of_kind(xmlnode parent, uint32_t index, uint32_t kind, int32_t code) {
    const xmlnode child = xmlnode_explore_get_child(parent, index);
    // The comma runs the call for its effect and yields 0 as the node. A caller that receives 0
    // just returns false, since any fault has already been raised here; raising again would be
    // refused.
    if (child == 0) return internal(), 0;
    if (xmlnode_explore_get_type(child) != kind) return fail(code, parent), 0;
    return child;
  }
  xmlnode child_element(xmlnode parent, uint32_t index) {
    return child_of_kind(parent, index, xml_node_element, knslva_code_child_kind);
  }
  bool child_comment(xmlnode parent, uint32_t index) {
    return child_of_kind(parent, index, xml_node_comment, knslva_code_comment_expected) != 0;
  }
  // The one text child of a text holder into text_, after its name and its lack of attributes.
  bool text_child(xmlnode node) {
    // No child and an empty text both count as missing text; more than one child is a fault of
    // kind. As the parse drops text of white space only, an element holding nothing but spaces
    // arrives here with n == 0 and is reported as missing its text.
    const int32_t n = xmlnode_explore_get_child_count(node);
    if (n < 0) return internal();
    if (n == 0) return fail(knslva_code_text_missing, node);
    if (n > 1) return fail(knslva_code_child_kind, node);
    const xmlnode child = child_of_kind(node, 0, xml_node_text, knslva_code_child_kind);
    if (child == 0) return false;
    if (xmlnode_explore_get_text(child, &text_) != 1) return internal();
    return ustring_length(text_.text) > 0 || fail(knslva_code_text_missing, node);
  }
  bool text_holder(xmlnode node, const char* name) {
    return named(node, name) && attribute_count(node, 0) && text_child(node);
  }

  bool protect(xmlnode node);
  bool record(xmlnode node);
  bool record_name_matches(xmlnode node);
  bool address_lookup(xmlnode node);
  bool preferred_form(xmlnode node);
  bool audience(xmlnode node);
  bool age(xmlnode node);
  bool location(xmlnode node);
  bool site(xmlnode node);
  bool root_directory(xmlnode node);
  bool ucsr_path(xmlnode node);
  bool public_or_private(ustring path);
  bool documents(xmlnode node);
  bool home_slide(xmlnode node);
  bool signature(xmlnode node);

  va_record* r_;
  knslerr error_;
  workspace* w_;
  xml_name_record tag_;
  xml_attribute_record attribute_;
  xml_name_record text_;
};

bool validation::answer(xmlnode root) {
  if (!read_tag(root)) return false;
  // An answer that starts directly with the inner envelope, without the element that should
  // enclose it, gets a code of its own; any other root name gets the general one.
  if (ustring_same_string(tag_.text, "kestrin-knsl") != 1) {
    return fail(ustring_same_string(tag_.text, "udsm-protect") == 1 ? knslva_code_root_envelope
                                                                    : knslva_code_root,
                root);
  }
  if (!attribute_count(root, 1) || !attribute(root, 0, "version")) return false;
  if (ustring_same_string(attribute_.value, "4.0") != 1) {
    return fail(knslva_code_attribute_value, root);
  }
  if (!child_count(root, 1, 1)) return false;
  const xmlnode envelope = child_element(root, 0);
  return envelope != 0 && protect(envelope);
}

bool validation::protect(xmlnode node) {
  if (!named(node, "udsm-protect") || !attribute_count(node, 1) ||
      !attribute(node, 0, "key-name")) {
    return false;
  }
  // No key is known: the key name must be empty.
  if (ustring_length(attribute_.value) != 0) return fail(knslva_code_attribute_value, node);
  // The four children have fixed places: comment, record, signature, comment. The record is
  // checked in full before the signature, so when both are at fault the record's error is the one
  // reported. Of the comments only the kind is checked, not the text.
  if (!child_count(node, 4, 4) || !child_comment(node, 0)) return false;
  const xmlnode rec = child_element(node, 1);
  if (rec == 0 || !record(rec)) return false;
  const xmlnode sig = child_element(node, 2);
  if (sig == 0 || !signature(sig)) return false;
  return child_comment(node, 3);
}

bool validation::record(xmlnode node) {
  if (!named(node, "record") || !attribute_count(node, 4)) return false;
  static constexpr const char* types[] = {"kestrin-address-lookup"};
  int32_t which = 0;
  if (!attribute(node, 0, "type") || !value_one_of(node, types, 1, &which)) return false;
  r_->record_type = knslva_record_type_address_lookup;
  if (!attribute(node, 1, "name") || !value_not_empty(node)) return false;
  // The ASCII test comes before the conversion so that a name with other characters is raised as a
  // fault of the document, with its position. A conversion that still fails after it counts as
  // internal.
  if (ustring_is_ascii(attribute_.value, nullptr) != 1) {
    return fail(knslva_code_attribute_value, node);
  }
  if (stringconv_mstring_ascii_from_ustring(r_->record_name, attribute_.value) != 1) {
    return internal();
  }
  // Of the lifetime and the expiration only the presence of a value is checked; neither is
  // interpreted or stored.
  if (!attribute(node, 2, "ttl") || !value_not_empty(node)) return false;
  if (!attribute(node, 3, "expiration") || !value_not_empty(node)) return false;
  if (!child_count(node, 1, 1)) return false;
  const xmlnode lookup = child_element(node, 0);
  // The name comparison must come last: it reads r_->preferred_form, which is empty after reset
  // and is filled only by address_lookup.
  return lookup != 0 && address_lookup(lookup) && record_name_matches(node);
}

// The record name is the lookup file name of the preferred form: the base-36 form of its network
// name, ".lookup.", the base-36 form of its site name, ".knsl".
bool validation::record_name_matches(xmlnode node) {
  const mstring_handle network = w_->a;
  const mstring_handle site = w_->b;
  manikap_kestrin_address_data data{};
  data.network_name_base36 = network;
  data.site_name_base36 = site;
  int32_t code = 0;
  // The two base-36 names are written into the workspace strings that data refers to, and network
  // then serves as the buffer for the whole name. With "abc" and "xyz" it grows to "abc.lookup.",
  // "abc.lookup.xyz" and "abc.lookup.xyz.knsl", so the order of the calls in this chain is the
  // order of the parts.
  if (manikap_kestrin_address_get_data(r_->preferred_form, &data, &code) != 1 ||
      mstring_from_string(network, ".lookup.", 1) != 1 || mstring_concat(network, site) != 1 ||
      mstring_from_string(network, ".knsl", 1) != 1) {
    return internal();
  }
  return mstring_same_value(network, r_->record_name) == 1 || fail(knslva_code_record_name, node);
}

bool validation::address_lookup(xmlnode node) {
  if (!named(node, "kestrin-address-lookup") || !attribute_count(node, 0) ||
      !child_count(node, 4, 4)) {
    return false;
  }
  const xmlnode form = child_element(node, 0);
  if (form == 0 || !preferred_form(form)) return false;
  const xmlnode audience_node = child_element(node, 1);
  if (audience_node == 0 || !audience(audience_node)) return false;
  // The third element is not examined.
  if (child_element(node, 2) == 0) return false;
  const xmlnode site_node = child_element(node, 3);
  return site_node != 0 && site(site_node);
}

bool validation::preferred_form(xmlnode node) {
  if (!text_holder(node, "preferred-form-kestrin-address")) return false;
  if (nlist_int32_clear(w_->points) != 1 ||
      stringconv_nlist_from_ustring(w_->points, text_.text) != 1) {
    return internal();
  }
  int32_t code = 0;
  // The address is parsed straight into the record, where record_name_matches picks it up. The
  // parser's own code is not passed on: every refused address is raised as a bad text value.
  return manikap_kestrin_address_parse(r_->preferred_form, w_->points, &code) == 1 ||
         fail(knslva_code_text_value, node);
}

bool validation::audience(xmlnode node) {
  if (!named(node, "intended-audience") || !attribute_count(node, 0) || !child_count(node, 2, 2)) {
    return false;
  }
  const xmlnode age_node = child_element(node, 0);
  if (age_node == 0 || !age(age_node)) return false;
  const xmlnode location_node = child_element(node, 1);
  return location_node != 0 && location(location_node);
}

bool validation::age(xmlnode node) {
  // The category must be one of these words but is not kept: which is dropped, and no field of the
  // record tells the two apart.
  static constexpr const char* categories[] = {"suitable-for-all", "for-adults-only"};
  int32_t which = 0;
  return named(node, "age") && attribute_count(node, 1) && attribute(node, 0, "category") &&
         value_one_of(node, categories, 2, &which) && child_count(node, 0, 0);
}

bool validation::location(xmlnode node) {
  static constexpr const char* words[] = {"all", "include-list", "exclude-list"};
  int32_t which = 0;
  if (!named(node, "location") || !attribute_count(node, 1) || !attribute(node, 0, "countries") ||
      !value_one_of(node, words, 3, &which)) {
    return false;
  }
  // "all" must stand alone, while either list needs exactly one child. So "all" with a text fails
  // for too many children, and "include-list" without one fails for too few. Neither the choice
  // nor the list is stored.
  if (which == 0) return child_count(node, 0, 0);
  // A list of countries: one non-empty text, not examined further.
  if (!child_count(node, 1, 1)) return false;
  const xmlnode list = child_of_kind(node, 0, xml_node_text, knslva_code_child_kind);
  if (list == 0) return false;
  if (xmlnode_explore_get_text(list, &text_) != 1) return internal();
  return ustring_length(text_.text) > 0 || fail(knslva_code_text_missing, node);
}

bool validation::site(xmlnode node) {
  static constexpr const char* words[] = {"yes", "no"};
  int32_t which = 0;
  if (!named(node, "kestrin-site") || !attribute_count(node, 1) || !attribute(node, 0, "online") ||
      !value_one_of(node, words, 2, &which)) {
    return false;
  }
  // This value is the gate of the getters for the path, version, encoding and home slide. An
  // offline site must have no children, and those four fields stay as reset left them.
  r_->online = which == 0 ? knslva_online_yes : knslva_online_no;
  if (which == 1) return child_count(node, 0, 0);
  if (!child_count(node, 3, 3)) return false;
  const xmlnode directory = child_element(node, 0);
  if (directory == 0 || !root_directory(directory)) return false;
  const xmlnode docs = child_element(node, 1);
  if (docs == 0 || !documents(docs)) return false;
  const xmlnode slide = child_element(node, 2);
  return slide != 0 && home_slide(slide);
}

bool validation::root_directory(xmlnode node) {
  if (!named(node, "kestrin-site-root-directory") || !attribute_count(node, 0) ||
      !child_count(node, 1, 1)) {
    return false;
  }
  const xmlnode path = child_element(node, 0);
  return path != 0 && ucsr_path(path);
}

// The path in canonical text must pass the generic path rules and its network's own rules, and
// may not lead to the user's own machine: a path on the local-folder network is refused whatever
// its folder, and so is an IP network path whose location is the loopback one.
bool validation::ucsr_path(xmlnode node) {
  // Strings 4 and 5 are free for this method; 0 to 3 back tag_, attribute_ and text_, and
  // public_or_private uses 6 while canonical is still needed.
  const ustring canonical = w_->strings[4];
  const ustring network = w_->strings[5];
  if (c14n_xmlnode_to_ucsr_path_view(canonical, node, 0) != 1) {
    return fail(knslva_code_root_directory, node);
  }
  ucsr_block_error block{0, 0, 0};
  // The generic check must come first, as it is what writes the network identifier that the
  // comparison with "FS" reads.
  if (manucsr_validate_path_generic(canonical, network, &block) != 1 ||
      ustring_same_string(network, "FS") == 1) {
    return fail(knslva_code_root_directory, node);
  }
  ucsr_fields_error fields{0, -1};
  // Runs the network's own rules before public_or_private, which expects a valid path. The details
  // in block and fields are not passed on: each refusal in this method raises the same code at the
  // path's node.
  if (manucsr_validate_path_for_network(canonical, network, &fields) != 1 ||
      (ustring_same_string(network, "IP_DNS_TCP_HTTP") == 1 && !public_or_private(canonical))) {
    return fail(knslva_code_root_directory, node);
  }
  return ustring_full_copy(r_->root_directory, canonical) == 1 || internal();
}

// Whether the location field of a valid IP network path, read as the network reads it, is
// "public" or "private".
bool validation::public_or_private(ustring path) {
  const ustring location = w_->strings[6];
  ucsr_block_error block{0, 0, 0};
  uint32_t code = 0;
  // Accepts two named words and refuses everything else. A path that cannot be split into fields,
  // or whose location cannot be read, also gives false, and ucsr_path then raises it as a root
  // directory fault, not as an internal failure.
  return ucsrfields_init(w_->fields, 1, path, &block) == 1 &&
         ucsrfields_get_fields_value(w_->fields, "location", location, 1, &code) == 1 &&
         (ustring_same_string(location, "public") == 1 ||
          ustring_same_string(location, "private") == 1);
}

bool validation::documents(xmlnode node) {
  if (!named(node, "ksdl-documents") || !attribute_count(node, 0) || !child_count(node, 2, 2)) {
    return false;
  }
  const xmlnode version = child_element(node, 0);
  if (version == 0 || !text_holder(version, "version")) return false;
  // Has to be copied before the encoding is read, because text_holder reuses text_. Moved below
  // that call, it would store the encoding's name, such as "UTF-8", as the version. The version
  // may be any text that is not empty.
  if (ustring_full_copy(r_->version, text_.text) != 1) return internal();
  const xmlnode encoding = child_element(node, 1);
  if (encoding == 0 || !text_holder(encoding, "encoding")) return false;
  if (ustring_same_string_lcase(text_.text, "UTF-8") == 1) {
    r_->encoding = knslva_encoding_utf8;
  } else if (ustring_same_string_lcase(text_.text, "UTF-16") == 1) {
    r_->encoding = knslva_encoding_utf16;
  } else {
    return fail(knslva_code_text_value, encoding);
  }
  return true;
}

bool validation::home_slide(xmlnode node) {
  if (!text_holder(node, "home-slide-file")) return false;
  code_points name;
  // Loading fails only for internal reasons; an empty text cannot get here, as text_holder has
  // refused it. The rule's result is itself the code to raise, and the record is written only once
  // the rule has passed.
  if (!name.load(text_.text)) return internal();
  const int32_t fault = home_slide_fault(name);
  if (fault != 0) return fail(fault, node);
  return ustring_full_copy(r_->home_slide, text_.text) == 1 || internal();
}

bool validation::signature(xmlnode node) {
  // No signature is verified: the element must be empty.
  return named(node, "udsm-signature") && attribute_count(node, 0) && child_count(node, 0, 0);
}

}  // namespace

int32_t knslva_unit_takeoff() { return own_class.takeoff("knslva", knslva_max_objects); }

int32_t knslva_unit_landing() { return own_class.landing(); }

int32_t knslva_unit_is_cruising() { return own_class.is_cruising(); }

knslva knslva_object_create() {
  const knslva handle = own_class.create();
  va_record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->record_name = mstring_object_create();
  r->preferred_form = manikap_kestrin_address_object_create();
  r->root_directory = ustring_object_create();
  r->version = ustring_object_create();
  r->home_slide = ustring_object_create();
  if (r->record_name == 0 || r->preferred_form == 0 || r->root_directory == 0 || r->version == 0 ||
      r->home_slide == 0 || !reset(r)) {
    // Goes through the ordinary destroy so that release frees the objects that were made and the
    // class gets its entry back.
    knslva_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t knslva_object_destroy(knslva handle) { return own_class.destroy(handle, release); }

int32_t knslva_object_is(knslva handle) { return own_class.is(handle); }

int32_t knslva_clear(knslva handle) {
  va_record* r = own_class.find(handle);
  return r != nullptr && reset(r) ? 1 : 0;
}

int32_t knslva_parse(knslva handle, ustring text, knslerr error, xmlerr xml_error) {
  va_record* r = own_class.find(handle);
  // reset stands last in the chain on purpose: a call with a dead text or error handle is refused
  // before the record is touched, so the former answer remains.
  if (r == nullptr || ustring_object_is(text) != 1 || knslerr_object_is(error) != 1 ||
      xmlerr_object_is(xml_error) != 1 || !reset(r)) {
    return 0;
  }
  r->parsed = 1;
  // Owns the parser, the tree and all scratch strings, and frees them on every return below. What
  // must outlive the call is therefore copied into the record's own objects.
  workspace w;
  if (!w.create() || xmltree_init(w.tree, max_nodes, max_depth, 1) != 1 ||
      xmlpa_init(w.parser, 0) != 1) {
    return 0;
  }
  // Faults of the XML itself go to xml_error, and faults of the answer's form go to error. On a 0
  // result the caller has to look at both; if neither is raised, the arguments were bad or
  // something internal failed.
  if (xmlpa_parse(w.parser, text, encoding_utf8, parse_flags, w.tree, xml_error) != 1) return 0;
  const xmlnode document = xmltree_explore(w.tree);
  const xmlnode root = xmltree_explore_root(w.tree);
  // collapse_tree edits the tree's strings in place, so it must run before the validation, which
  // compares and stores them as it finds them.
  if (document == 0 || root == 0 || !collapse_tree(document)) return 0;
  validation v(r, error, &w);
  return v.answer(root) ? 1 : 0;
}

int32_t knslva_get_record_type(knslva handle) {
  const va_record* r = own_class.find(handle);
  return r != nullptr ? r->record_type : knslva_record_type_none;
}

// The result is the record's own object, not a copy. The caller must not destroy it and should
// copy the content if it is needed after the next parse, clear or destroy.
mstring_handle knslva_get_record_name_ref(knslva handle) {
  const va_record* r = own_class.find(handle);
  return r != nullptr ? r->record_name : 0;
}

uint32_t knslva_get_preferred_form_kestrin_address_ref(knslva handle) {
  const va_record* r = own_class.find(handle);
  return r != nullptr ? r->preferred_form : 0;
}

int32_t knslva_get_kestrin_site_online(knslva handle) {
  const va_record* r = own_class.find(handle);
  return r != nullptr ? r->online : knslva_online_none;
}

namespace {

// The common gate of the getters below: a dead handle, a site that is offline and a record without
// an answer all give null, which each getter turns into its own "nothing" value.
const va_record* online_record(knslva handle) {
  const va_record* r = own_class.find(handle);
  return r != nullptr && r->online == knslva_online_yes ? r : nullptr;
}

}  // namespace

// Gives 1 or -1, not 0: an online site has exactly one root directory, so 0 is the only index that
// knslva_get_ucsr_path_ref answers.
int32_t knslva_get_ucsr_path_count(knslva handle) {
  return online_record(handle) != nullptr ? 1 : -1;
}

ustring knslva_get_ucsr_path_ref(knslva handle, int32_t index) {
  const va_record* r = online_record(handle);
  return r != nullptr && index == 0 ? r->root_directory : 0;
}

ustring knslva_get_ksdl_documents_version_ref(knslva handle) {
  const va_record* r = online_record(handle);
  return r != nullptr ? r->version : 0;
}

int32_t knslva_get_ksdl_documents_encoding(knslva handle) {
  const va_record* r = online_record(handle);
  return r != nullptr ? r->encoding : knslva_encoding_none;
}

ustring knslva_get_home_slide_file_ref(knslva handle) {
  const va_record* r = online_record(handle);
  return r != nullptr ? r->home_slide : 0;
}
