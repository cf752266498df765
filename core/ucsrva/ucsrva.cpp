/*
 * Reads XML blocks of three kinds (path, question, answer) into a record of an identifier, a
 * subject and ordered key/value fields, and checks network identifiers, target names and domain
 * names. ucsrva_parse clears the record, allocates the field array and lets read_block parse the
 * text into a tree and copy out what passes the rules. The block validators and the field set
 * conversion run that same parse on a temporary object and copy its results out. During a parse,
 * codes from 310000 blame the arguments or the text and codes from 315000 an internal failure;
 * block_check depends on that split.
 */
#include "ucsrva/ucsrva.h"

#include "c14n/c14n.h"
#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

constexpr uint32_t max_nodes = 449;
// Root, fields and their texts: an element inside a value is one level too deep.
constexpr uint32_t max_depth = 3;
constexpr uint32_t max_key_length = 34;
constexpr uint32_t max_value_length = 768;
// The XML parser's code for the depth limit.
constexpr uint32_t xml_code_too_deep = 101013;

// Entries below field_count own two live strings each; entries from field_count on are not
// initialised here and must not be read or destroyed. The id and subject strings live as long as
// the object and are only emptied between parses.
struct record {
  int32_t has_content;
  uint32_t field_count;
  uint32_t field_capacity;
  ucsrtoolbox_field* fields;
  ustring id;
  ustring subject;
  uint32_t kind;
};

constinit rootclass_class_unit<record> own_class;

// Leaves id and subject alone, so that after a failed parse the identifier read so far can still
// be reported.
void drop_fields(record* r) {
  for (uint32_t i = 0; i < r->field_count; ++i) {
    ustring_object_destroy(r->fields[i].key);
    ustring_object_destroy(r->fields[i].value);
  }
  callmem_deallocate_func(r->fields, "ucsrva", nullptr);
  r->fields = nullptr;
  r->field_count = 0;
  r->field_capacity = 0;
  r->has_content = 0;
}

bool clear_record(record* r) {
  drop_fields(r);
  r->kind = 0;
  // Both results are taken before they are combined; a direct && would skip the subject when
  // clearing the id fails.
  const bool a = ustring_clear(r->id) == 1;
  const bool b = ustring_clear(r->subject) == 1;
  return a && b;
}

// The code points of a string in a heap block of its own; empty when the string is empty.
class code_points {
 public:
  code_points() = default;
  // The object owns its heap block, so a copy would free the same block twice.
  code_points(const code_points&) = delete;
  code_points& operator=(const code_points&) = delete;
  ~code_points() { callmem_deallocate_func(items_, "ucsrva", nullptr); }

  // The block only grows, so one object can serve many strings in turn. The length drops to 0
  // before growing and copying, so a failure in either leaves an empty text and not a mix of old
  // and new.
  bool load(ustring s) {
    const int32_t length = ustring_length(s);
    if (length < 0) return false;
    length_ = 0;
    if (length == 0) return true;
    if (static_cast<uint32_t>(length) > capacity_) {
      void* grown =
          callmem_reallocate_func(items_, static_cast<uint32_t>(length), sizeof(uint32_t), "ucsrva");
      if (grown == nullptr) return false;
      items_ = static_cast<uint32_t*>(grown);
      capacity_ = static_cast<uint32_t>(length);
    }
    buffer_record buffer{static_cast<uint32_t>(length), items_};
    uint32_t count = 0;
    if (ustring_save_to_buffer(s, &buffer, &count) != 1) return false;
    length_ = count;
    return true;
  }
  uint32_t length() const { return length_; }
  uint32_t operator[](uint32_t i) const { return items_[i]; }

 private:
  uint32_t* items_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

// These tests cover ASCII only, so an accented letter counts as neither upper nor lower case.
bool is_upper(uint32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(uint32_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_white(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts names such as "IP_DNS_TCP_HTTP": upper-case components of 2 to 8 characters joined by
// single underscores, optionally ending in a revision such as "AB_REV12".
bool identifier_rule(const code_points& t) {
  const uint32_t n = t.length();
  if (n < 2 || n > 34) return false;
  // Refusing a leading underscore here also keeps the look back at t[i - 1] below from running at
  // index 0.
  if (t[0] == '_' || t[n - 1] == '_') return false;
  uint32_t underscores = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = t[i];
    if (!is_upper(c) && !is_digit(c) && c != '_') return false;
    if (c == '_') {
      ++underscores;
      if (t[i - 1] == '_') return false;
    }
  }
  if (underscores > 9) return false;
  // Components between the underscores: 2 to 8 characters, not all digits.
  uint32_t start = 0;
  uint32_t last_start = 0;
  // Running to i == n closes the last component in the same way as those followed by an
  // underscore.
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && t[i] != '_') continue;
    const uint32_t size = i - start;
    if (size < 2 || size > 8) return false;
    bool all_digits = true;
    for (uint32_t j = start; j < i; ++j) all_digits = all_digits && is_digit(t[j]);
    if (all_digits) return false;
    // Start moves past the end after the last component, so its beginning is kept separately for
    // the revision test.
    last_start = start;
    start = i + 1;
  }
  const uint32_t last_size = n - last_start;
  const bool rev = last_size >= 3 && t[last_start] == 'R' && t[last_start + 1] == 'E' &&
                   t[last_start + 2] == 'V';
  if (!rev) return true;
  uint32_t digits = 0;
  uint32_t value = 0;
  // A component has at most 8 characters, so at most five digits follow "REV" and the value cannot
  // overflow. After an underscore, a non-digit here refuses the name: "AB_REVIEW" fails although
  // "REVIEW" alone passes.
  for (uint32_t j = last_start + 3; j < n; ++j) {
    if (!is_digit(t[j])) {
      // A single component that merely begins with "REV" (such as "REVIEW") is an ordinary name.
      return underscores == 0 && last_size > 3;
    }
    ++digits;
    value = value * 10 + (t[j] - '0');
  }
  // "REV" alone, or "REV" with digits only: a revision component.
  if (underscores == 0) return false;
  // Testing the digit count first keeps t[last_start + 3] inside the text when nothing follows
  // "REV". "AB_REV10" to "AB_REV100" pass; "AB_REV5", "AB_REV05" and "AB_REV101" do not.
  if (digits < 2 || digits > 3 || t[last_start + 3] == '0') return false;
  return value >= 1 && value <= 100;
}

// Accepts keys such as "remote-dns" and refuses "a--b", "a-" and "1a". The first character must be
// a lower-case letter, so the look back at t[i - 1] never happens at index 0.
bool key_rule(const code_points& t) {
  const uint32_t n = t.length();
  if (n < 1 || n > max_key_length || !is_lower(t[0]) || t[n - 1] == '-') return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = t[i];
    if (!is_lower(c) && !is_digit(c) && c != '-') return false;
    if (c == '-' && t[i - 1] == '-') return false;
  }
  return true;
}

// Single spaces inside are allowed, as in "a b"; two in a row, tabs, line breaks and white space
// at either end are not. Other code points are not restricted here.
bool value_rule(const code_points& t) {
  const uint32_t n = t.length();
  if (n < 1 || n > max_value_length || is_white(t[0]) || is_white(t[n - 1])) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = t[i];
    if (c == '\t' || c == '\n' || c == '\r') return false;
    if (c == ' ' && i > 0 && t[i - 1] == ' ') return false;
  }
  return true;
}

// Target names start with a slash and do not end in one. A dot or slash may not follow another dot
// or slash, so "/a//b", "/a/../b" and "/.a" are all refused and no ".." step can occur.
bool target_rule(const code_points& t) {
  const uint32_t n = t.length();
  if (n < 2 || n > 1024 || t[0] != '/') return false;
  const uint32_t last = t[n - 1];
  if (last == '_' || last == '-' || last == '.' || last == '/') return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = t[i];
    if (!is_lower(c) && c != '_' && c > '9') return false;
    const bool dot_or_slash = c == '.' || c == '/';
    if (dot_or_slash && i > 0 && (t[i - 1] == '.' || t[i - 1] == '/')) return false;
  }
  return true;
}

// Returns 0 for a valid name or a code from 2 to 8; code 1 is left to ucsrva_is_domain_name for
// text it cannot read. The length limits count a trailing full stop, which is then ignored.
uint32_t domain_rule(const code_points& t) {
  uint32_t n = t.length();
  if (n < 6) return 2;
  if (n > 254) return 3;
  if (t[n - 1] == '.') --n;  // one trailing full stop
  uint32_t label_start = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && t[i] != '.') {
      const uint32_t c = t[i];
      if (!is_upper(c) && !is_lower(c) && !is_digit(c) && c != '-') return 5;
      // The sum counts the current character too, so a label of 63 passes and its 64th character
      // is refused.
      if (i - label_start + 1 > 63) return 6;
      continue;
    }
    // An empty label covers a leading full stop, two in a row and, as the loop runs to i == n, a
    // second one at the end.
    if (i == label_start) return 4;
    // Not moved at i == n, so label_start still points at the last label for the final test.
    if (i < n) label_start = i + 1;
  }
  if (t[n - 1] == '-') return 7;
  if (!is_upper(t[label_start]) && !is_lower(t[label_start])) return 8;
  return 0;
}

// Working strings for reading nodes, and the parser objects of one parse.
struct parse_work {
  xml_name_record name{};
  xml_attribute_record attribute{};
  xmlpa parser = 0;
  xmltree tree = 0;
  code_points points;

  // Releasing everything here is what lets read_block and read_field return a code from any step
  // without cleaning up.
  ~parse_work() {
    ustring_object_destroy(name.text);
    ustring_object_destroy(attribute.name);
    ustring_object_destroy(attribute.value);
    xmlpa_object_destroy(parser);
    xmltree_object_destroy(tree);
  }
  // Needed only where nodes are read; ucsrva_normalize_path_generic just parses and leaves these
  // strings uncreated.
  bool make_strings() {
    name.text = ustring_object_create();
    attribute.name = ustring_object_create();
    attribute.value = ustring_object_create();
    return name.text != 0 && attribute.name != 0 && attribute.value != 0;
  }
};

bool begins_with_declaration(ustring text) {
  // Positions count from 1. The white space at position 6 tells the declaration from another
  // instruction whose name merely begins with "xml", such as "xml-stylesheet".
  return ustring_length(text) >= 6 && ustring_char(text, 1) == '<' && ustring_char(text, 2) == '?' &&
         ustring_char(text, 3) == 'x' && ustring_char(text, 4) == 'm' &&
         ustring_char(text, 5) == 'l' && is_white(ustring_char(text, 6));
}

// Parses text into w.tree with the block limits; 0 or the failure code.
uint32_t parse_xml(parse_work& w, ustring text, xml_whitespace_flags flags, xmlerr err) {
  w.parser = xmlpa_object_create();
  if (w.parser == 0) return 315003;
  w.tree = xmltree_object_create();
  if (w.tree == 0) return 315004;
  if (xmlpa_init(w.parser, 0) != 1) return 315005;
  // The declaration is optional: a tree that takes one is used only when the text opens with it.
  const uint32_t full = begins_with_declaration(text) ? 1 : 0;
  if (xmltree_init(w.tree, max_nodes, max_depth, full) != 1) return 315006;
  // An error left from earlier use would otherwise be taken for the result of this parse.
  if (xmlerr_clear(err) != 1) return 315007;
  if (xmlpa_parse(w.parser, text, 2, flags, w.tree, err) == 1) return 0;
  uint32_t raised = 0;
  uint32_t code = 0;
  xmlerr_get_error_info(err, &raised, &code, nullptr, nullptr);
  // A refusal without a recorded error says nothing about the text, so it counts as an internal
  // failure.
  if (raised == 0) return 315007;
  // Too much nesting shares its code with the field check for more than one child. For 310009 the
  // details stay in err, where block_check picks them up.
  return code == xml_code_too_deep ? 310018 : 310009;
}

// Callers refuse kinds outside 1 to 3 beforehand, so the default is not reached by an arbitrary
// number.
const char* root_name(uint32_t kind) {
  switch (kind) {
    case ucsrva_kind_path: return "ucsr-path";
    case ucsrva_kind_question: return "ucsr-question";
    default: return "ucsr-answer";
  }
}

// Reads one field element into the record; 0 or the failure code.
uint32_t read_field(record* r, parse_work& w, xmlnode element, uint32_t most_fields) {
  // Tested before anything is stored, since field_count is the index of the next free entry in an
  // array that never grows.
  if (r->field_count >= most_fields) return 310017;
  const int32_t children = xmlnode_explore_get_child_count(element);
  if (children < 0) return 315015;
  // An element without content is reported like a bad value, so a field can never be present but
  // empty.
  if (children == 0) return 310020;
  if (children > 1) return 310018;
  if (xmlnode_explore_get_tag(element, &w.name) != 1) return 315016;
  if (!w.points.load(w.name.text)) return 315016;
  if (!key_rule(w.points)) return 310019;
  const xmlnode child = xmlnode_explore_get_child(element, 0);
  if (child == 0) return 315017;
  if (xmlnode_explore_get_type(child) != xml_node_text) return 310020;
  // Borrows the attribute value string as working space; read_block has already copied the block's
  // attributes into the record by the time fields are read.
  xml_name_record text{w.attribute.value, 0, 0, 0, 0};
  if (xmlnode_explore_get_text(child, &text) != 1) return 315018;
  if (!w.points.load(text.text)) return 315018;
  if (!value_rule(w.points)) return 310020;
  // A repeated key refuses the whole block instead of replacing the earlier value. With at most 16
  // fields a linear search is enough.
  for (uint32_t i = 0; i < r->field_count; ++i) {
    if (ustring_same_value(r->fields[i].key, w.name.text) == 1) return 310021;
  }
  ucsrtoolbox_field& field = r->fields[r->field_count];
  field.key = ustring_object_create();
  if (field.key == 0) return 315022;
  field.value = ustring_object_create();
  if (field.value == 0) {
    // The entry is not counted yet, so drop_fields would not free this key.
    ustring_object_destroy(field.key);
    return 315023;
  }
  // Counted as soon as both strings exist and before they are filled: if a copy below fails,
  // drop_fields still frees them.
  ++r->field_count;
  if (ustring_full_copy(field.key, w.name.text) != 1) return 315024;
  if (ustring_full_copy(field.value, text.text) != 1) return 315025;
  return 0;
}

uint32_t read_block(record* r, uint32_t kind, ustring text, uint32_t max_fields, xmlerr err) {
  parse_work w;
  if (!w.make_strings()) return 315008;
  const uint32_t parsed = parse_xml(w, text, xml_whitespace_valid | xml_whitespace_drop_blank, err);
  if (parsed != 0) return parsed;
  const xmlnode root = xmltree_explore_root(w.tree);
  if (root == 0) return 315009;
  if (xmlnode_explore_get_tag(root, &w.name) != 1) return 315010;
  if (ustring_same_string(w.name.text, root_name(kind)) != 1) return 310010;
  const int32_t attributes = xmlnode_explore_get_attribute_count(root);
  if (attributes < 0) return 315011;
  // A path carries one attribute, `network`; questions and answers carry two, `component` and
  // `subject`.
  if (attributes != (kind == ucsrva_kind_path ? 1 : 2)) return 310011;
  // Attributes are fetched by index, so their order matters: `subject` at index 0 and `component`
  // at index 1 is refused with 310012.
  if (xmlnode_explore_get_attribute(root, 0, &w.attribute) != 1) return 315012;
  if (ustring_same_string(w.attribute.name, kind == ucsrva_kind_path ? "network" : "component") !=
      1) {
    return 310012;
  }
  // Copied before the identifier rule runs, so a refused name is still in the record for the
  // caller's error report. The copy must also precede the next attribute read, which reuses
  // w.attribute.
  if (ustring_full_copy(r->id, w.attribute.value) != 1) return 315013;
  if (kind == ucsrva_kind_path) {
    if (!w.points.load(r->id)) return 315013;
    if (!identifier_rule(w.points)) return 310013;
  } else {
    if (xmlnode_explore_get_attribute(root, 1, &w.attribute) != 1) return 315012;
    if (ustring_same_string(w.attribute.name, "subject") != 1) return 310012;
    if (ustring_full_copy(r->subject, w.attribute.value) != 1) return 315014;
  }
  const int32_t children = xmlnode_explore_get_child_count(root);
  if (children < 0) return 315019;
  // Matches the capacity allocated in ucsrva_parse; the two limits must stay equal, or read_field
  // could write past the array.
  const uint32_t most_fields = max_fields < ucsrtoolbox_max_fields ? max_fields
                                                                    : ucsrtoolbox_max_fields;
  for (int32_t i = 0; i < children; ++i) {
    const xmlnode child = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
    const uint32_t type = xmlnode_explore_get_type(child);
    switch (type) {
      case xml_node_element: {
        const uint32_t code = read_field(r, w, child, most_fields);
        if (code != 0) return code;
        break;
      }
      case xml_node_text: {
        xml_name_record t{w.attribute.value, 0, 0, 0, 0};
        if (xmlnode_explore_get_text(child, &t) != 1 || !w.points.load(t.text)) return 315026;
        // Text between the fields may only be white space, so indentation passes and a stray word
        // gives 310016.
        for (uint32_t j = 0; j < w.points.length(); ++j) {
          if (!is_white(w.points[j])) return 310016;
        }
        break;
      }
      case xml_node_none:
        return 315020;
      case xml_node_xmldecl:
      // Directly under the root only elements and blank text are accepted, so even a comment
      // between two fields refuses the block.
      case xml_node_comment:
      case xml_node_pi:
      case xml_node_doctype:
      case xml_node_cdata:
        return 310016;
      default:
        return 315021;
    }
  }
  return 0;
}

// The check behind the validators: parses text as a block of the kind and copies out what it read.
int32_t block_check(uint32_t kind, ustring text, ustring first_out, ustring subject_out,
                    ucsr_block_error* error) {
  const ucsrva parser = ucsrva_object_create();
  if (parser == 0) {
    error->code = 305001;
    return 0;
  }
  const xmlerr err = xmlerr_object_create();
  if (err == 0) {
    ucsrva_object_destroy(parser);
    error->code = 305002;
    return 0;
  }
  uint32_t code = 0;
  const int32_t ok = ucsrva_parse(parser, kind, text, ucsrtoolbox_max_fields, err, &code);
  // The record is borrowed from the temporary object and must not be used after the destroy call
  // at the end.
  const record* r = own_class.find(parser);
  int32_t result = 1;
  if (ok == 1) {
    if (ustring_full_copy(first_out, r->id) != 1) {
      error->code = 305005;
      result = 0;
    } else if (subject_out != 0 && ustring_full_copy(subject_out, r->subject) != 1) {
      error->code = 305006;
      result = 0;
    }
  } else {
    result = 0;
    if (code == 310009) {
      uint32_t xml_code = 0;
      int32_t line = 0;
      int32_t column = 0;
      xmlerr_get_error_info(err, nullptr, &xml_code, &line, &column);
      // The offset keeps XML codes apart from the block's own: XML code 5 would be reported as
      // 1000005. Line and column are filled in only for these errors.
      error->code = xml_code + 1000000;
      error->line = line;
      error->column = column;
    } else {
      // Internal codes are folded into one: 310012 passes through unchanged, 315009 becomes
      // 305003.
      error->code = code < 315000 ? code : 305003;
    }
    // On failure the caller still gets the identifier if it was read, even one that broke the
    // rule; it gets an empty string if the parse stopped earlier.
    if (ustring_full_copy(first_out, r->id) != 1) error->code = 305004;
  }
  xmlerr_object_destroy(err);
  ucsrva_object_destroy(parser);
  return result;
}

bool length_fits(ustring text) {
  const int32_t length = ustring_length(text);
  // A negative length, which ustring_length gives on failure, is refused by the same test as an
  // empty text.
  return length >= 1 && length <= ucsrva_max_block_length;
}

}  // namespace

int32_t ucsrva_unit_takeoff() { return own_class.takeoff("ucsrva", ucsrva_max_objects); }
int32_t ucsrva_unit_landing() { return own_class.landing(); }
int32_t ucsrva_unit_is_cruising() { return own_class.is_cruising(); }

ucsrva ucsrva_object_create() {
  const ucsrva handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->id = ustring_object_create();
  r->subject = ustring_object_create();
  if (r->id == 0 || r->subject == 0) {
    // Destroying the whole object releases whichever of the two strings was created.
    ucsrva_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t ucsrva_object_destroy(ucsrva handle) {
  return own_class.destroy(handle, [](record* r) {
    // Fields go first because drop_fields needs the record's array and count; the two strings
    // owned directly by the record follow.
    drop_fields(r);
    ustring_object_destroy(r->id);
    ustring_object_destroy(r->subject);
  });
}

int32_t ucsrva_object_is(ucsrva handle) { return own_class.is(handle); }

int32_t ucsrva_clear(ucsrva handle) {
  record* r = own_class.find(handle);
  return r != nullptr && clear_record(r) ? 1 : 0;
}

// An object can be parsed into repeatedly, each valid call replacing the previous content. The
// code is written only on failure, so callers should set it beforehand if they read it afterwards.
int32_t ucsrva_parse(ucsrva handle, uint32_t kind, ustring text, uint32_t max_fields, xmlerr err,
                     uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  uint32_t failure = 0;
  if (r == nullptr) {
    failure = 310005;
  } else if (kind < 1 || kind > 3) {
    failure = 310022;
  } else if (ustring_object_is(text) != 1) {
    failure = 310006;
  } else if (max_fields < 1 || max_fields > 64) {
    failure = 310007;
  } else if (xmlerr_object_is(err) != 1) {
    failure = 310008;
  } else if (!clear_record(r)) {
    failure = 315001;
  } else {
    // Up to 64 fields may be asked for, but 16 is the effective limit: a request for 40 gets 16
    // entries, a request for 5 gets 5. The array is allocated once at full size.
    const uint32_t capacity =
        max_fields < ucsrtoolbox_max_fields ? max_fields : ucsrtoolbox_max_fields;
    r->fields = static_cast<ucsrtoolbox_field*>(
        callmem_allocate_func(capacity, sizeof(ucsrtoolbox_field), "ucsrva", 0));
    if (r->fields == nullptr) {
      failure = 315002;
    } else {
      r->field_capacity = capacity;
      failure = read_block(r, kind, text, max_fields, err);
    }
  }
  if (failure != 0) {
    // A failed parse leaves no fields behind, while id and subject keep what had been read.
    if (r != nullptr && failure != 310005) drop_fields(r);
    *code = failure;
    return 0;
  }
  r->kind = kind;
  r->has_content = 1;
  return 1;
}

// The string still belongs to the object: the next parse empties and refills it, and destroying
// the object ends it. Callers who need it longer must copy it, as block_check does.
ustring ucsrva_get_network_id_ref(ucsrva handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->id : 0;
}

ustring ucsrva_get_subject_ref(ucsrva handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->subject : 0;
}

// A failed parse gives 0 and only a bad handle gives -1, so the count alone does not tell failure
// from a block without fields.
int32_t ucsrva_get_field_count(ucsrva handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->field_count) : -1;
}

// Field strings are destroyed by the next parse or clear, so this handle has a shorter life than
// those of the identifier and the subject.
ustring ucsrva_get_field_key_ref(ucsrva handle, uint32_t index) {
  const record* r = own_class.find(handle);
  return r != nullptr && index < r->field_count ? r->fields[index].key : 0;
}

ustring ucsrva_get_field_value_ref(ucsrva handle, uint32_t index) {
  const record* r = own_class.find(handle);
  return r != nullptr && index < r->field_count ? r->fields[index].value : 0;
}

// On success network_id holds the path's identifier. The error record is written only on failure,
// and its line and column only for XML errors, so callers should zero it first.
int32_t ucsrva_validate_path_generic(ustring path, ustring network_id, ucsr_block_error* error) {
  if (error == nullptr) return 0;
  if (ustring_object_is(path) != 1) {
    error->code = 310002;
    return 0;
  }
  if (ustring_object_is(network_id) != 1) {
    error->code = 310003;
    return 0;
  }
  if (!length_fits(path)) {
    error->code = 310004;
    return 0;
  }
  return block_check(ucsrva_kind_path, path, network_id, 0, error);
}

// The subject output is optional: 0 skips it. For a path block the subject is copied as an empty
// string, since that kind has no such attribute.
int32_t ucsrva_validate_ucsr_block(uint32_t kind, ustring text, ustring first_out,
                                   ustring subject_out, ucsr_block_error* error) {
  if (error == nullptr) return 0;
  uint32_t failure = 0;
  if (kind < 1 || kind > 3) {
    failure = 310022;
  } else if (ustring_object_is(text) != 1) {
    failure = 310002;
  } else if (ustring_object_is(first_out) != 1 ||
             (subject_out != 0 && ustring_object_is(subject_out) != 1)) {
    failure = 310003;
  } else if (!length_fits(text)) {
    failure = 310004;
  }
  if (failure != 0) {
    error->code = failure;
    return 0;
  }
  return block_check(kind, text, first_out, subject_out, error);
}

// Applies the rule of a path's `network` attribute to a bare name, without any XML around it.
int32_t ucsrva_validate_network_identifier_generic(ustring text) {
  code_points t;
  return ustring_object_is(text) == 1 && t.load(text) && identifier_rule(t) ? 1 : 0;
}

int32_t ucsrva_validate_target_name(ustring text) {
  code_points t;
  return ustring_object_is(text) == 1 && t.load(text) && target_rule(t) ? 1 : 0;
}

// Returns 0 or the code of the first argument that fails, in parameter order. The kind is tested
// as a range, so new kinds must keep their values between the two bounds.
uint32_t ucsrva_check_fetch_begin_arguments(ustring target, uint32_t kind,
                                            const ucsr_fetch_limits* limits,
                                            const uint32_t* fetch_id) {
  if (ucsrva_validate_target_name(target) != 1) return 200002;
  if (kind < ucsr_fetch_kind_get || kind > ucsr_fetch_kind_post_optional) return 200003;
  if (limits == nullptr) return 200004;
  if (limits->maximum_block_size > ucsr_fetch_max_limit ||
      limits->maximum_content_size > ucsr_fetch_max_limit) {
    return 200005;
  }
  if (fetch_id == nullptr) return 200006;
  return 0;
}

// The code is 1 for text that cannot be read, otherwise the result of domain_rule, and is left
// unwritten on success.
int32_t ucsrva_is_domain_name(ustring text, uint32_t* code) {
  if (code == nullptr) return 0;
  code_points t;
  if (ustring_object_is(text) != 1 || !t.load(text)) {
    *code = 1;
    return 0;
  }
  const uint32_t failure = domain_rule(t);
  if (failure != 0) {
    *code = failure;
    return 0;
  }
  return 1;
}

// Works in two passes: the first applies all the block rules and discards the identifier, the
// second builds the tree that is written out. This function does not write to the output before
// both have succeeded.
int32_t ucsrva_normalize_path_generic(ustring path, ustring out) {
  if (ustring_object_is(out) != 1) return 0;
  const ustring id = ustring_object_create();
  if (id == 0) return 0;
  ucsr_block_error error{0, 0, 0};
  const int32_t valid = ucsrva_validate_path_generic(path, id, &error);
  ustring_object_destroy(id);
  if (valid != 1) return 0;
  // Parsed again with attribute values and comments collapsed, so that writing the result and
  // normalising that again gives the same text.
  parse_work w;
  const xmlerr err = xmlerr_object_create();
  if (err == 0) return 0;
  const uint32_t parsed =
      parse_xml(w, path,
                xml_whitespace_valid | xml_whitespace_comments | xml_whitespace_attributes |
                    xml_whitespace_drop_blank,
                err);
  // Only the parse result matters here, so the error object can go before that result is tested.
  xmlerr_object_destroy(err);
  if (parsed != 0) return 0;
  // The tree belongs to w, which is destroyed only after this call has returned, so the writer
  // still has its nodes.
  return c14n_xmlnode_to_ucsr_path_view(out, xmltree_explore(w.tree), 1);
}

int32_t ucsrva_fieldset_from_ucsr_block(ucsrtoolbox_fieldset* set, uint32_t kind, ustring text,
                                        uint32_t* code) {
  if (code == nullptr) return 0;
  // The set must come in cleared. A set refused here keeps its contents, whereas any later failure
  // empties it.
  if (set == nullptr || set->filled != 0 || set->capacity == 0 || set->items == nullptr) {
    *code = 1;
    return 0;
  }
  uint32_t failure = 0;
  ucsrva parser = 0;
  xmlerr err = 0;
  if (kind < 1 || kind > 3) {
    failure = 2;
  } else if (ustring_object_is(text) != 1) {
    failure = 3;
  } else if (set->capacity > ucsrtoolbox_max_fields) {
    // The two creations sit inside the condition chain so that the first failure skips the rest;
    // both handles start at 0 and are released together below.
    failure = 4;
  } else if ((parser = ucsrva_object_create()) == 0) {
    failure = 5001;
  } else if ((err = xmlerr_object_create()) == 0) {
    failure = 5002;
  } else {
    uint32_t parse_code = 0;
    // Parsed with the general limit and not the set's capacity, to tell two cases apart: with a
    // capacity of 2, a block of 3 fields gives 8, while one of 17 fields fails the parse and gives
    // 5.
    if (ucsrva_parse(parser, kind, text, ucsrtoolbox_max_fields, err, &parse_code) != 1) {
      failure = 5;
    } else {
      const int32_t count = ucsrva_get_field_count(parser);
      if (count < 0) {
        failure = 5003;
      } else if (static_cast<uint32_t>(count) > set->capacity) {
        failure = 8;
      }
      // The failure test comes first, so a count of -1 is never used as a huge unsigned limit.
      for (uint32_t i = 0; failure == 0 && i < static_cast<uint32_t>(count); ++i) {
        const ustring key = ucsrva_get_field_key_ref(parser, i);
        const ustring value = ucsrva_get_field_value_ref(parser, i);
        if (key == 0) {
          failure = 5004;
        } else if (value == 0) {
          failure = 5005;
        } else if (ustring_object_is(set->items[i].key) != 1) {
          failure = 6;
        } else if (ustring_object_is(set->items[i].value) != 1) {
          failure = 7;
        } else if (ustring_full_copy(set->items[i].key, key) != 1) {
          failure = 5006;
        } else if (ustring_full_copy(set->items[i].value, value) != 1) {
          failure = 5007;
        } else {
          // Advanced only once both copies are done, so filled counts complete pairs only.
          set->filled = i + 1;
        }
      }
    }
  }
  xmlerr_object_destroy(err);
  ucsrva_object_destroy(parser);
  if (failure != 0) {
    // Clearing covers the whole capacity, so a value copied just before the failure is overwritten
    // too and the caller gets back an empty set.
    ucsrtoolbox_fieldset_clear(set);
    *code = failure;
    return 0;
  }
  return 1;
}
