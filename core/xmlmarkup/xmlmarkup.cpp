#include "xmlmarkup/xmlmarkup.h"

#include <initializer_list>

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "xmlmarkup/xmlmarkup-runs.h"

namespace {

// Codes of the tokenizer.
enum code : uint32_t {
  pi_space_after_open = 102001,
  decl_no_space = 103001,
  decl_attribute_count = 103002,
  decl_not_version = 103003,
  decl_version_value = 103004,
  decl_attribute_misplaced = 103005,
  decl_encoding_empty = 103006,
  decl_encoding_first = 103007,
  decl_encoding_char = 103008,
  decl_encoding_mismatch = 103009,
  decl_standalone_value = 103010,
  decl_no_close = 103011,
  decl_greater_early = 103012,
  decl_end_of_input = 103013,
  bang_unknown = 104001,
  bang_space = 104002,
  comment_end_of_input = 105001,
  comment_not_opened = 105002,
  comment_double_hyphen = 105003,
  comment_empty = 105004,
  cdata_end_of_input = 106001,
  tag_space_after_open = 107001,
  tag_end_of_input = 107002,
  name_char = 107003,
  tag_not_closed = 107004,
  name_first_char = 107005,
  name_xml_prefix = 107006,
  attribute_name_first = 109001,
  attribute_name_char = 109002,
  attribute_repeated = 109003,
  attribute_no_equals = 109004,
  attribute_no_quote = 109005,
  attribute_quote_missing = 109006,
  attribute_less_than = 109007,
  attribute_no_space = 109008,
  attribute_too_many = 109009,
  attribute_name_end_of_input = 109010,
  attribute_value_end_of_input = 109011,
  not_unicode = 110001,
  not_suitable = 110002,
  pi_end_of_input = 111001,
  pi_no_space = 111002,
  pi_target_xml = 111003,
  doctype_end_of_input = 112001,
  doctype_no_name = 112002,
  doctype_no_space = 112003,
  doctype_internal_subset = 112004,
  doctype_unexpected = 112005,
  doctype_keyword = 112006,
  doctype_no_quote = 112007,
  doctype_pubid_char = 112008,
  string_failed = 122002,
  not_initialised = 122003,
  source_failed = 122004,
  follow_up = 122005,
};

struct position {
  int32_t line;
  int32_t column;
};

// A string of the item: a run of the document read where it lies, until something is appended to
// it, or its own growable array on the heap, kept from item to item.
struct text {
  const uint32_t* items;  // the content: storage, or the run in the document
  uint32_t length;
  uint32_t* storage;
  uint32_t capacity;
};

void empty(text& t) {
  t.items = t.storage;
  t.length = 0;
}

struct attribute_slot {
  text name;
  text value;
  position name_at;
  position value_start;  // the opening quote
  position value_end;    // the closing quote
  position first_value;  // the first code point inside the quotes (the closing quote when empty)
};

struct record {
  uint32_t initialised;
  xmlsource source;
  xmlref resolver;
  uint32_t flags;
  // The document, read where it lies (null until the first item). The look-ahead is the code point
  // handed out at index (after line-end normalisation: a CR LF pair is handed out at its LF, as a
  // line feed); its line is line, which starts at line_start, so its column is
  // index - line_start + 1.
  const uint32_t* document;
  // The caller's string that an in-place source reads (0 when the source holds a copy), which no
  // read-out may write.
  ustring document_string;
  // The error record of the last item's parse, into which its read-outs raise.
  xmlerr item_err;
  uint32_t count;
  uint32_t index;
  uint32_t next;  // the index the next advance reads
  int32_t line;
  uint32_t line_start;
  uint32_t current;  // the look-ahead code point; 0 before the first read
  uint32_t at_end;   // the source had nothing left when the look-ahead was to move on
  uint32_t kind;
  position item_start;  // "<" or the first text code point
  position item_end;    // ">" or the last text code point
  text name;
  position name_start;
  position name_end;
  text field;
  position field_start;
  position field_end;
  uint32_t field_references;  // a text item held a character or entity reference
  uint32_t attribute_count;
  attribute_slot attributes[xmlmarkup_max_attributes];
  // One bit per attribute name read in the item, chosen by its length and its first and last code
  // points: a name whose bit is not set yet repeats none before it.
  uint64_t name_bits;
  // Positions of the code points of the declaration's attribute values, for its error positions.
  position* value_positions[3];
  uint32_t value_position_capacity[3];
};

constinit rootclass_class_unit<record> own_class;

// Without branches: the number of spaces between the parts of markup varies too much for them.
bool is_space(uint32_t c) {
  constexpr uint64_t spaces = uint64_t{1} << 0x20 | 1u << 0x0D | 1u << 0x0A | 1u << 0x09;
  return (c <= 0x20) & ((spaces >> (c & 63)) & 1);
}

// Printable ASCII (U+0020 to U+007E) is valid and suitable for markup, which spares the two class
// tests for nearly every code point of a document.
inline bool is_plain_ascii(uint32_t c) { return c - 0x20 < 0x5F; }

namespace runs = xmlmarkup_runs;

using runs::in_run;

// The tokenizer scans its runs in vectors wherever the processor has them.
#if defined(__SSE2__)
constexpr bool vector_scan = true;
#else
constexpr bool vector_scan = false;
#endif

// The name tests, with ASCII answered here.
inline bool is_name_first(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return xmlsource_is_xml_name_first_char(c) != 0;
}
inline bool is_name_char(uint32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-' || c == '.';
  }
  return xmlsource_is_xml_name_char(c) != 0;
}

// Makes the content the text's own, in its storage, with room for extra more code points; false
// (the text unchanged) when the heap refuses.
bool make_room(text& t, uint32_t extra) {
  const uint32_t length = t.length + extra;
  if (length > t.capacity) {
    if (length > static_cast<uint32_t>(ustring_max_length)) return false;
    uint32_t capacity = t.capacity < 64 ? 64 : t.capacity;
    while (capacity < length) capacity *= 2;
    const bool own = t.items == t.storage;
    void* grown = callmem_reallocate_func(t.storage, capacity, sizeof(uint32_t), "UNKNOWN");
    if (grown == nullptr) return false;
    t.storage = static_cast<uint32_t*>(grown);
    t.capacity = capacity;
    if (own) t.items = t.storage;
  }
  if (t.items != t.storage) {
    callmem_copy(t.storage, t.items, t.length * sizeof(uint32_t));
    t.items = t.storage;
  }
  return true;
}

void free_text(text& t) {
  callmem_deallocate_func(t.storage, "UNKNOWN", nullptr);
  t = text{};
}

void free_storage(record* r) {
  free_text(r->name);
  free_text(r->field);
  for (attribute_slot& a : r->attributes) {
    free_text(a.name);
    free_text(a.value);
  }
  for (position*& p : r->value_positions) {
    callmem_deallocate_func(p, "UNKNOWN", nullptr);
    p = nullptr;
  }
}

// Empties the item and unbinds the tokenizer, keeping the storage.
void reset(record* r) {
  r->initialised = 0;
  r->source = 0;
  r->resolver = 0;
  r->flags = 0;
  r->document = nullptr;
  r->document_string = 0;
  r->item_err = 0;
  r->count = r->index = r->next = 0;
  r->line = 1;
  r->line_start = 0;
  r->current = 0;
  r->at_end = 0;
  r->kind = 0;
  r->item_start = r->item_end = {};
  empty(r->name);
  empty(r->field);
  r->name_start = r->name_end = r->field_start = r->field_end = {};
  r->field_references = 0;
  r->attribute_count = 0;
  r->name_bits = 0;
}

// The trimmed range of a text: [*first, *last) without U+0020 at both ends.
void trimmed(const text& t, bool trim, uint32_t* first, uint32_t* last) {
  uint32_t a = 0;
  uint32_t b = t.length;
  if (trim) {
    while (a < b && t.items[a] == 0x20) ++a;
    while (b > a && t.items[b - 1] == 0x20) --b;
  }
  *first = a;
  *last = b;
}

// Refuses a read-out into out, the document's own string (or 0, when the source holds a copy and
// out is no string at all, which fails as the write would): 0, after raising the source failure
// into the error record of the item's parse, at the item, for the document's string.
[[gnu::cold]] int32_t refuse_read_out(const record* r, ustring out) {
  if (out == 0) return 0;
  xmlerr_raise_error(r->item_err, source_failed, r->item_start.line, r->item_start.column);
  xmlerr_raise_error(r->item_err, follow_up, r->item_start.line, r->item_start.column);
  return 0;
}

[[gnu::always_inline]] inline int32_t save_text(const record* r, const text& t, bool trim,
                                                ustring out) {
  // A read-out into the document's own string would change the text that the items are read from,
  // and free the array they point into. One comparison serves: a document string of 0 (none) is
  // met only by out 0, which no write accepts.
  if (out == r->document_string) return refuse_read_out(r, out);
  uint32_t a = 0;
  uint32_t b = 0;
  trimmed(t, trim, &a, &b);
  // Every code point of a text is valid: it was read out of the document, itself a string, or
  // tested as it was appended. The string may be one of a reused node that still holds the last
  // document's content: any shrink of its array that the heap refuses is reported.
  return ustring_overwrite_tested(out, t.items + a, static_cast<int32_t>(b - a));
}

void put_position(const position& p, int32_t out[2]) {
  out[0] = p.line;
  out[1] = p.column;
}

// One item being read: the record, the caller's error record, and the steps of the reading. Every
// step gives false after raising its code.
class reader {
 public:
  reader(record* r, xmlerr err) : r_(r), err_(err) {}

  bool item(uint32_t* at_end);

 private:
  // ---- Errors ----
  bool fail(uint32_t code, position p) {
    xmlerr_raise_error(err_, code, p.line, p.column);
    xmlerr_raise_error(err_, follow_up, p.line, p.column);
    return false;
  }
  bool fail(uint32_t code) { return fail(code, here()); }

  // ---- Reading ahead ----
  position here() const {
    return {r_->line, static_cast<int32_t>(r_->index - r_->line_start + 1)};
  }
  // Moves the look-ahead to the next code point. At the end of input: with end_code 0 the
  // look-ahead stays and at_end is set (true); otherwise end_code is raised.
  bool advance(uint32_t end_code) {
    if (r_->document == nullptr) {
      if (xmlsource_get_text(r_->source, &r_->document, &r_->count) != 1) {
        r_->document = nullptr;
        return fail(source_failed);
      }
      r_->document_string = xmlsource_get_in_place_text(r_->source);
    }
    uint32_t i = r_->next;
    if (i >= r_->count) {
      r_->at_end = 1;
      return end_code == 0 ? true : fail(end_code);
    }
    if (r_->current == 0x0A) {
      // The look-ahead ends its line.
      ++r_->line;
      r_->line_start = i;
    }
    uint32_t c = r_->document[i];
    if (c == 0x0D) {
      // CR LF and a lone CR both become one line feed; the pair is handed out at its LF.
      if (i + 1 < r_->count && r_->document[i + 1] == 0x0A) ++i;
      c = 0x0A;
    }
    r_->index = i;
    r_->next = i + 1;
    r_->current = c;
    return true;
  }
  bool skip_spaces(uint32_t end_code) {
    while (is_space(r_->current)) {
      if (!advance(end_code)) return false;
      if (r_->at_end != 0) return true;
    }
    return true;
  }
  // Expects the look-ahead and the code points after it to spell word; the look-ahead then holds the
  // code point after the word.
  bool expect(const char* word, uint32_t mismatch_code, uint32_t end_code) {
    for (const char* p = word; *p != 0; ++p) {
      if (r_->current != static_cast<unsigned char>(*p)) return fail(mismatch_code);
      if (!advance(end_code)) return false;
    }
    return true;
  }

  // ---- Strings ----
  bool append(text& t, uint32_t c) {
    if (!is_plain_ascii(c) && !is_space(c)) {
      if (ustring_is_unicode_char(c) == 0) return fail(not_unicode);
      if (xmlsource_is_xml_nonsuitable_char(c) != 0) return fail(not_suitable);
    }
    if ((t.length == t.capacity || t.items != t.storage) && !make_room(t, 1)) {
      return fail(string_failed);
    }
    t.storage[t.length++] = c;
    return true;
  }
  // Appends the look-ahead, which the caller found in the run, and the code points after it while
  // they are in it too, in one step; the look-ahead is then the last one appended, as if they had
  // been appended and advanced over one by one: a carriage return goes in as a line feed, with the
  // line feed after it if any, and line ends inside the run move the line on. An empty text takes
  // a run without carriage returns where it lies in the document, unless the look-ahead is a
  // carriage return handed out as a line feed.
  bool append_run(text& t, uint16_t kind) {
    const uint32_t* doc = r_->document;
    const uint32_t first = r_->index;
    constexpr uint16_t long_runs =
        runs::text | runs::text_collapsed | runs::comment | runs::comment_collapsed;
    const runs::extent run =
        (kind & long_runs) != 0 ? runs::scan(doc, r_->next, r_->count, kind, vector_scan)
                                : runs::extent{
                                      runs::plain_end(doc, r_->next, r_->count, kind, vector_scan),
                                      0, 0};
    const uint32_t end = run.end;
    const uint32_t n = end - first;
    uint32_t lone_returns = 0;  // carriage returns without a line feed, before the last code point
    if (run.carriage_returns == 0) {
      if (t.length == 0 && doc[first] == r_->current) {
        t.items = doc + first;
      } else if (make_room(t, n)) {
        uint32_t* out = t.storage + t.length;
        out[0] = r_->current;
        callmem_copy(out + 1, doc + first + 1, (n - 1) * sizeof(uint32_t));
      } else {
        // As appending one at a time would: the first code point that finds no room fails.
        const uint32_t room = t.capacity > t.length ? t.capacity - t.length : 0;
        move_to(first + (room < n ? room : n - 1));
        return fail(string_failed);
      }
      t.length += n;
    } else if (make_room(t, n)) {
      uint32_t* out = t.storage + t.length;
      out[0] = r_->current;
      t.length += 1 + runs::copy_with_line_feeds(doc, r_->next, end, out + 1, &lone_returns,
                                                 vector_scan);
    } else {
      // As the runs that each carriage return ends would: the one before the first fails.
      uint32_t cr = r_->next;
      while (doc[cr] != 0x0D) ++cr;
      const uint32_t room = t.capacity > t.length ? t.capacity - t.length : 0;
      move_to(first + (room < cr - first ? room : cr - first - 1));
      return fail(string_failed);
    }
    if ((kind & long_runs) != 0) {
      move_over_run(end, run.line_feeds, lone_returns);
    } else {
      // Names and values hold no line ends.
      if (n > 1) r_->current = doc[end - 1];
      r_->index = end - 1;
      r_->next = end;
    }
    return true;
  }
  // After a run up to end of the look-ahead and the code points after it, with line_feeds line
  // feeds among those after it and lone_returns carriage returns without a line feed before the
  // last: the look-ahead moves to the last code point of the run, and the line ends before it
  // start lines.
  void move_over_run(uint32_t end, uint32_t line_feeds, uint32_t lone_returns) {
    const uint32_t* doc = r_->document;
    const uint32_t first = r_->index;
    const uint32_t last = end - 1;
    const bool ends_with_feed = last > first && doc[last] == 0x0A;
    const uint32_t line_ends = (r_->current == 0x0A && first < last ? 1 : 0) + line_feeds -
                               (ends_with_feed ? 1 : 0) + lone_returns;
    if (line_ends != 0) {
      // The last line end before the last code point; a carriage return just before a last line
      // feed belongs to it.
      uint32_t i = ends_with_feed && last - 1 > first && doc[last - 1] == 0x0D ? last - 2 : last - 1;
      while (i > first && doc[i] != 0x0A && doc[i] != 0x0D) --i;
      r_->line += static_cast<int32_t>(line_ends);
      r_->line_start = i + 1;
    }
    if (last != first) r_->current = doc[last] == 0x0D ? 0x0A : doc[last];
    r_->index = last;
    r_->next = end;
  }
  // Moves the look-ahead on to index, over code points of a run.
  void move_to(uint32_t index) {
    const uint32_t* doc = r_->document;
    for (uint32_t i = r_->index; i < index; ++i) {
      if (i == r_->index ? r_->current == 0x0A : doc[i] == 0x0A) {
        ++r_->line;
        r_->line_start = i + 1;
      }
    }
    if (index != r_->index) r_->current = doc[index];
    r_->index = index;
    r_->next = index + 1;
  }

  // Appends a white-space code point as U+0020 unless the text already ends in white space.
  bool append_collapsed(text& t, uint32_t c) {
    if (t.length > 0 && is_space(t.items[t.length - 1])) return true;
    return append(t, is_space(c) ? 0x20 : c);
  }

  // ---- Pieces ----
  bool read_name();
  enum class shape { other, read, repeated };
  shape read_plain_attribute(attribute_slot& a, bool collapse);
  bool repeats_earlier_name(const text& name);
  bool read_attribute(bool declaration, uint32_t end_code);
  bool resolve(uint32_t* c);

  // ---- Items ----
  bool end_tag();
  bool bang();
  bool comment();
  bool cdata();
  bool doctype();
  bool doctype_literal(bool public_id);
  bool question();
  bool declaration();
  bool check_declaration();
  bool processing_instruction();
  bool tag();
  bool text_item();
  // After an item that ends with ">": the look-ahead moves to the next item's first code point.
  bool finish(uint32_t kind) {
    r_->kind = kind;
    r_->item_end = here();
    return advance(0);
  }

  bool has_xml_prefix() const {
    const text& n = r_->name;
    auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return n.length >= 3 && lower(n.items[0]) == 'x' && lower(n.items[1]) == 'm' &&
           lower(n.items[2]) == 'l';
  }

  record* r_;
  xmlerr err_;
};

bool reader::resolve(uint32_t* c) {
  // The resolver reads the reference from the source, which takes it up right after this ampersand;
  // the look-ahead stays at the ampersand, and the next advance reads after the reference.
  const position at = here();
  uint32_t kind = 0;
  if (xmlsource_seek(r_->source, r_->next, at.line, at.column) != 1) return fail(source_failed);
  if (xmlref_parse(r_->resolver, r_->source, c, &kind, err_) != 1) {
    xmlerr_raise_error(err_, follow_up, at.line, at.column);
    return false;
  }
  if (xmlsource_tell(r_->source, &r_->next) != 1) return fail(source_failed);
  return true;
}

// A name into the name field: the look-ahead is its first code point; it ends at white space, ">",
// "?", "/" or the end of input.
bool reader::read_name() {
  if (!is_name_first(r_->current)) return fail(name_first_char);
  r_->name_start = here();
  for (;;) {
    const bool ok = in_run(r_->current, runs::name) ? append_run(r_->name, runs::name)
                                                     : append(r_->name, r_->current);
    if (!ok) return false;
    r_->name_end = here();
    if (!advance(0)) return false;
    if (r_->at_end != 0) return true;
    const uint32_t c = r_->current;
    if (is_space(c) || c == '>' || c == '?' || c == '/') return true;
    if (!is_name_char(c)) return fail(name_char);
  }
}

// The run kind of an element's attribute value between the quotes, as the flags ask.
uint16_t value_run(uint32_t quote, bool collapse) {
  return quote == '"' ? (collapse ? runs::value_quote_collapsed : runs::value_quote)
                      : (collapse ? runs::value_apostrophe_collapsed : runs::value_apostrophe);
}

// True when the name equals the name of an attribute read before in the item; the name counts as
// read from now on.
bool reader::repeats_earlier_name(const text& name) {
  const uint64_t bit = uint64_t{1}
                       << ((name.length + name.items[0] * 7 + name.items[name.length - 1]) & 63);
  const bool seen = (r_->name_bits & bit) != 0;
  r_->name_bits |= bit;
  if (!seen) return false;
  for (uint32_t i = 0; i < r_->attribute_count; ++i) {
    const text& other = r_->attributes[i].name;
    // Names are short and mostly differ in length or first code point: those are tested first.
    if (other.length == name.length && other.items[0] == name.items[0] &&
        callmem_compare(other.items, name.items, name.length * 4) == 0) {
      return true;
    }
  }
  return false;
}

// The attribute as nearly every one is written: a name of ASCII name characters, "=", a quote, a
// value that is one run and the same quote, all on one line. Reads it where it lies, with the
// strings, positions and look-ahead (the closing quote) that reading it code point by code point
// gives, or reports a repeated name as that reading would; any other shape is left untouched
// (shape::other) for that reading.
reader::shape reader::read_plain_attribute(attribute_slot& a, bool collapse) {
  const uint32_t* doc = r_->document;
  const uint32_t count = r_->count;
  const uint32_t first = r_->index;
  if (!in_run(r_->current, runs::name)) return shape::other;
  const uint32_t equals = runs::plain_end(doc, r_->next, count, runs::name, vector_scan);
  if (count - equals < 3 || doc[equals] != '=') return shape::other;
  const uint32_t quote = doc[equals + 1];
  if (quote != '"' && quote != '\'') return shape::other;
  const uint32_t value_first = equals + 2;
  const uint32_t closing =
      runs::plain_end(doc, value_first, count, value_run(quote, collapse), vector_scan);
  if (closing == count || doc[closing] != quote) return shape::other;
  a.name.items = doc + first;
  a.name.length = equals - first;
  if (repeats_earlier_name(a.name)) return shape::repeated;
  if (closing > value_first) {
    a.value.items = doc + value_first;
    a.value.length = closing - value_first;
  }
  const int32_t line = r_->line;
  const auto column = [this](uint32_t index) {
    return static_cast<int32_t>(index - r_->line_start + 1);
  };
  a.value_start = {line, column(equals + 1)};
  a.first_value = {line, column(value_first)};
  a.value_end = {line, column(closing)};
  r_->index = closing;
  r_->next = closing + 1;
  r_->current = quote;
  return shape::read;
}

// An attribute: the look-ahead is the first code point of its name. end_code is what the end of
// input after the value raises.
bool reader::read_attribute(bool declaration, uint32_t end_code) {
  if (r_->attribute_count == xmlmarkup_max_attributes) return fail(attribute_too_many);
  attribute_slot& a = r_->attributes[r_->attribute_count];
  empty(a.name);
  empty(a.value);
  const uint32_t name_end_code = declaration ? decl_end_of_input : attribute_name_end_of_input;
  const uint32_t value_end_code = declaration ? decl_end_of_input : attribute_value_end_of_input;
  if (!is_name_first(r_->current)) return fail(attribute_name_first);
  a.name_at = here();
  const bool collapse = !declaration && (r_->flags & xml_whitespace_attributes) != 0;
  if (!declaration) {
    const shape plain = read_plain_attribute(a, collapse);
    if (plain == shape::repeated) return fail(attribute_repeated, a.name_at);
    if (plain == shape::read) {
      ++r_->attribute_count;
      return advance(end_code);
    }
  }
  for (;;) {
    const bool ok = in_run(r_->current, runs::name) ? append_run(a.name, runs::name)
                                                     : append(a.name, r_->current);
    if (!ok || !advance(name_end_code)) return false;
    const uint32_t c = r_->current;
    if (is_space(c) || c == '=') break;
    if (!is_name_char(c)) return fail(attribute_name_char);
  }
  if (!skip_spaces(name_end_code)) return false;
  if (r_->current != '=') return fail(attribute_no_equals);
  if (repeats_earlier_name(a.name)) return fail(attribute_repeated, a.name_at);
  if (!advance(value_end_code) || !skip_spaces(value_end_code)) return false;
  const uint32_t quote = r_->current;
  if (quote != '\'' && quote != '"') return fail(attribute_no_quote);
  a.value_start = here();
  const uint32_t index = r_->attribute_count;
  const uint16_t run = value_run(quote, collapse);
  bool first = true;
  for (;;) {
    if (!advance(0)) return false;
    if (r_->at_end != 0) {
      // A document that ends with ">" most likely lost a closing quote before it.
      return fail(declaration                  ? decl_end_of_input
                  : r_->current == '>'         ? attribute_quote_missing
                                               : attribute_value_end_of_input);
    }
    uint32_t c = r_->current;
    if (first) {
      a.first_value = here();
      first = false;
    }
    if (c == quote) break;
    if (c == '<') return fail(attribute_less_than);
    if (!declaration && in_run(c, run)) {
      if (!append_run(a.value, run)) return false;
      continue;
    }
    if (c == '&' && !declaration && !resolve(&c)) return false;
    if (is_space(c)) {
      if (collapse && a.value.length > 0 && a.value.items[a.value.length - 1] == 0x20) continue;
      c = 0x20;
    }
    if (!append(a.value, c)) return false;
    if (declaration && index < 3) {
      // The declaration's value positions, kept for its error positions.
      uint32_t& capacity = r_->value_position_capacity[index];
      if (a.value.length > capacity) {
        const uint32_t grown = capacity < 32 ? 32 : capacity * 2;
        void* p = callmem_reallocate_func(r_->value_positions[index], grown, sizeof(position),
                                          "UNKNOWN");
        if (p == nullptr) return fail(string_failed);
        r_->value_positions[index] = static_cast<position*>(p);
        capacity = grown;
      }
      r_->value_positions[index][a.value.length - 1] = here();
    }
  }
  a.value_end = here();
  ++r_->attribute_count;
  return advance(end_code);
}

bool reader::item(uint32_t* at_end) {
  empty(r_->name);
  empty(r_->field);
  r_->name_start = r_->name_end = r_->field_start = r_->field_end = {};
  r_->field_references = 0;
  r_->kind = xmlmarkup_none;
  r_->attribute_count = 0;
  r_->name_bits = 0;
  if (r_->current == 0 && r_->at_end == 0 && !advance(0)) return false;
  if (r_->at_end != 0) {
    *at_end = 1;
    return true;
  }
  *at_end = 0;
  r_->item_start = here();
  if (r_->current != '<') return text_item();
  if (!advance(tag_end_of_input)) return false;
  const uint32_t c = r_->current;
  if (is_space(c)) return fail(tag_space_after_open);
  if (c == '/') return end_tag();
  if (c == '!') return bang();
  if (c == '?') return question();
  return tag();
}

bool reader::end_tag() {
  if (!advance(tag_end_of_input) || !read_name()) return false;
  if (has_xml_prefix()) return fail(name_xml_prefix, r_->name_start);
  if (r_->at_end != 0) return fail(tag_end_of_input);
  if (!skip_spaces(tag_end_of_input)) return false;
  if (r_->current != '>') return fail(tag_not_closed);
  return finish(xmlmarkup_end_tag);
}

bool reader::bang() {
  if (!advance(tag_end_of_input)) return false;
  const uint32_t c = r_->current;
  if (is_space(c)) return fail(bang_space);
  if (c == '-') return comment();
  if (c == '[') return cdata();
  if (c == 'D') return doctype();
  return fail(bang_unknown);
}

bool reader::comment() {
  if (!advance(comment_end_of_input)) return false;
  if (r_->current != '-') return fail(comment_not_opened);
  if (!advance(comment_end_of_input)) return false;
  r_->field_start = here();
  const bool collapse = (r_->flags & xml_whitespace_comments) != 0;
  const uint16_t run = collapse ? runs::comment_collapsed : runs::comment;
  bool written = false;  // any code point between "<!--" and "--"
  for (;;) {
    uint32_t c = r_->current;
    const position at = here();
    if (c == '-') {
      if (!advance(comment_end_of_input)) return false;
      if (r_->current == '-') {
        if (!advance(comment_end_of_input)) return false;
        if (r_->current != '>') {
          return fail(comment_double_hyphen, {here().line, here().column - 2});
        }
        break;
      }
      // A single hyphen belongs to the text; the look-ahead is the code point after it.
      if (!append(r_->field, '-')) return false;
      r_->field_end = at;
      written = true;
      continue;
    }
    if (in_run(c, run)) {
      if (!append_run(r_->field, run)) return false;
      r_->field_end = here();
      written = true;
      if (!advance(comment_end_of_input)) return false;
      continue;
    }
    if (!(collapse && is_space(c) ? append_collapsed(r_->field, c) : append(r_->field, c))) {
      return false;
    }
    r_->field_end = at;
    written = true;
    if (!advance(comment_end_of_input)) return false;
  }
  // A comment of white space only is not empty, whatever the flags: with flag 16 it reads out as
  // an empty text.
  if (!written) return fail(comment_empty);
  return finish(xmlmarkup_comment);
}

bool reader::cdata() {
  if (!expect("[CDATA", bang_unknown, cdata_end_of_input)) return false;
  if (r_->current != '[') return fail(bang_unknown);
  if (!advance(cdata_end_of_input)) return false;
  r_->field_start = r_->field_end = here();
  // Brackets are held back until it is known whether they open "]]>".
  uint32_t brackets = 0;
  position bracket_at[2] = {};
  for (;;) {
    const uint32_t c = r_->current;
    if (c == ']') {
      if (brackets >= 2) {
        if (!append(r_->field, ']')) return false;
        r_->field_end = bracket_at[0];
        bracket_at[0] = bracket_at[1];
        bracket_at[1] = here();
      } else {
        bracket_at[brackets++] = here();
      }
    } else if (c == '>' && brackets == 2) {
      break;
    } else {
      for (uint32_t i = 0; i < brackets; ++i) {
        if (!append(r_->field, ']')) return false;
        r_->field_end = bracket_at[i];
      }
      brackets = 0;
      if (!append(r_->field, c)) return false;
      r_->field_end = here();
    }
    if (!advance(cdata_end_of_input)) return false;
  }
  return finish(xmlmarkup_cdata);
}

// A document type literal, written into the field with the white space before and after it.
bool reader::doctype_literal(bool public_id) {
  auto take = [this](bool test_pubid) {
    if (test_pubid && xmlsource_is_xml_pubid_char(r_->current) == 0) {
      return fail(doctype_pubid_char);
    }
    if (!append(r_->field, r_->current)) return false;
    r_->field_end = here();
    return advance(doctype_end_of_input);
  };
  while (is_space(r_->current)) {
    if (!take(false)) return false;
  }
  const uint32_t quote = r_->current;
  if (quote != '\'' && quote != '"') return fail(doctype_no_quote);
  if (!take(public_id)) return false;
  while (r_->current != quote) {
    if (!take(public_id)) return false;
  }
  if (!take(public_id)) return false;
  while (is_space(r_->current)) {
    if (!take(false)) return false;
  }
  return true;
}

bool reader::doctype() {
  if (!expect("DOCTYPE", bang_unknown, doctype_end_of_input)) return false;
  if (!is_space(r_->current)) return fail(doctype_no_space);
  if (!skip_spaces(doctype_end_of_input)) return false;
  if (r_->current == '>') return fail(doctype_no_name);
  if (!read_name()) return false;
  if (r_->at_end != 0) return fail(doctype_end_of_input);
  if (r_->current == '>') {
    r_->field_start = r_->field_end = here();
    return finish(xmlmarkup_doctype);
  }
  if (!is_space(r_->current)) return fail(doctype_no_space);
  if (!skip_spaces(doctype_end_of_input)) return false;
  if (r_->current == '[') return fail(doctype_internal_subset);
  r_->field_start = here();
  const bool is_public = r_->current == 'P';
  const char* keyword = is_public ? "PUBLIC" : "SYSTEM";
  for (const char* p = keyword; *p != 0; ++p) {
    if (r_->current != static_cast<unsigned char>(*p)) return fail(doctype_keyword);
    if (!append(r_->field, r_->current)) return false;
    r_->field_end = here();
    if (!advance(doctype_end_of_input)) return false;
  }
  if (!is_space(r_->current)) return fail(doctype_keyword);
  if (is_public && !doctype_literal(true)) return false;
  if (!doctype_literal(false)) return false;
  if (r_->current == '[') return fail(doctype_internal_subset);
  if (r_->current != '>') return fail(doctype_unexpected);
  return finish(xmlmarkup_doctype);
}

bool reader::question() {
  if (!advance(pi_end_of_input)) return false;
  if (is_space(r_->current)) return fail(pi_space_after_open);
  if (!read_name()) return false;
  const text& n = r_->name;
  const bool xml_any_case = n.length == 3 && has_xml_prefix();
  if (xml_any_case && n.items[0] == 'x' && n.items[1] == 'm' && n.items[2] == 'l') {
    return declaration();
  }
  if (xml_any_case) return fail(pi_target_xml, r_->name_start);
  return processing_instruction();
}

bool reader::processing_instruction() {
  if (r_->at_end != 0) return fail(pi_end_of_input);
  if (!is_space(r_->current) && r_->current != '?') return fail(pi_no_space);
  if (!skip_spaces(pi_end_of_input)) return false;
  r_->field_start = r_->field_end = here();
  for (;;) {
    const uint32_t c = r_->current;
    const position at = here();
    if (c == '?') {
      if (!advance(pi_end_of_input)) return false;
      if (r_->current == '>') break;
      if (!append(r_->field, '?')) return false;
      r_->field_end = at;
      continue;
    }
    if (!append(r_->field, c)) return false;
    r_->field_end = at;
    if (!advance(pi_end_of_input)) return false;
  }
  return finish(xmlmarkup_pi);
}

bool reader::declaration() {
  if (r_->at_end != 0) return fail(decl_end_of_input);
  if (!is_space(r_->current)) return fail(decl_no_space);
  for (;;) {
    bool spaced = false;
    while (is_space(r_->current)) {
      spaced = true;
      if (!advance(decl_end_of_input)) return false;
    }
    if (r_->current == '?') break;
    if (r_->current == '>') return fail(decl_greater_early);
    if (!spaced) return fail(attribute_no_space);
    if (r_->attribute_count == 3) return fail(decl_attribute_count);
    if (!read_attribute(true, decl_end_of_input)) return false;
  }
  if (r_->attribute_count == 0) return fail(decl_attribute_count);
  if (!check_declaration()) return false;
  if (!advance(decl_end_of_input)) return false;
  if (r_->current != '>') return fail(decl_no_close);
  return finish(xmlmarkup_declaration);
}

bool same_word(const text& t, const char* word, bool ignore_case) {
  uint32_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= t.length) return false;
    uint32_t c = t.items[i];
    uint32_t w = static_cast<unsigned char>(word[i]);
    if (ignore_case) {
      if (c >= 'A' && c <= 'Z') c += 32;
      if (w >= 'A' && w <= 'Z') w += 32;
    }
    if (c != w) return false;
  }
  return i == t.length;
}

bool reader::check_declaration() {
  const attribute_slot* a = r_->attributes;
  if (!same_word(a[0].name, "version", false)) return fail(decl_not_version, a[0].name_at);
  if (!same_word(a[0].value, "1.0", false)) return fail(decl_version_value, a[0].first_value);
  uint32_t next = 1;
  if (next < r_->attribute_count && same_word(a[next].name, "encoding", false)) {
    const text& v = a[next].value;
    if (v.length == 0) return fail(decl_encoding_empty, a[next].value_start);
    if (xmlsource_is_xml_encoding_first_char(v.items[0]) == 0) {
      return fail(decl_encoding_first, a[next].first_value);
    }
    for (uint32_t i = 1; i < v.length; ++i) {
      if (xmlsource_is_xml_encoding_char(v.items[i]) == 0) {
        return fail(decl_encoding_char, r_->value_positions[next][i]);
      }
    }
    uint32_t encoding = 0;
    xmlsource_get_encoding(r_->source, &encoding);
    const bool matches =
        (encoding == xmlsource_encoding_us_ascii && same_word(v, "US-ASCII", true)) ||
        (encoding == xmlsource_encoding_utf8 && same_word(v, "UTF-8", true)) ||
        (encoding == xmlsource_encoding_utf16 &&
         (same_word(v, "UTF-16", true) || same_word(v, "UTF-16LE", true) ||
          same_word(v, "UTF-16BE", true)));
    if (!matches) return fail(decl_encoding_mismatch, a[next].first_value);
    ++next;
  }
  if (next < r_->attribute_count && same_word(a[next].name, "standalone", false)) {
    if (!same_word(a[next].value, "yes", false) && !same_word(a[next].value, "no", false)) {
      return fail(decl_standalone_value, a[next].first_value);
    }
    ++next;
  }
  if (next < r_->attribute_count) return fail(decl_attribute_misplaced, a[next].name_at);
  return true;
}

bool reader::tag() {
  if (!read_name()) return false;
  if (has_xml_prefix()) return fail(name_xml_prefix, r_->name_start);
  if (r_->at_end != 0) return fail(tag_end_of_input);
  for (;;) {
    bool spaced = false;
    while (is_space(r_->current)) {
      spaced = true;
      if (!advance(tag_end_of_input)) return false;
    }
    if (r_->current == '/') {
      if (!advance(tag_end_of_input)) return false;
      if (r_->current != '>') return fail(tag_not_closed);
      return finish(xmlmarkup_empty_tag);
    }
    if (r_->current == '>') return finish(xmlmarkup_start_tag);
    if (!spaced) return fail(attribute_no_space);
    if (!read_attribute(false, tag_end_of_input)) return false;
  }
}

bool reader::text_item() {
  r_->field_start = here();
  const bool collapse = (r_->flags & xml_whitespace_text) != 0;
  const uint16_t run = collapse ? runs::text_collapsed : runs::text;
  for (;;) {
    uint32_t c = r_->current;
    if (c == '<') break;
    if (in_run(c, run)) {
      if (!append_run(r_->field, run)) return false;
      r_->field_end = here();
      if (!advance(0)) return false;
      if (r_->at_end != 0) break;
      continue;
    }
    const bool written = c != '&';
    if (!written) {
      if (!resolve(&c)) return false;
      r_->field_references = 1;
    }
    // Only white space as written collapses: a character reference or entity (such as a line feed
    // declared for the label file) stands for exactly the code point it names.
    const bool ok = collapse && written && is_space(c) ? append_collapsed(r_->field, c)
                                                       : append(r_->field, c);
    if (!ok) return false;
    r_->field_end = here();
    if (!advance(0)) return false;
    if (r_->at_end != 0) break;
  }
  r_->kind = xmlmarkup_text;
  r_->item_end = r_->field_end;
  return true;
}

// The record of an initialised tokenizer whose last item is of one of the kinds.
template <uint32_t Kinds>
const record* item_of(xmlmarkup markup) {
  const record* r = own_class.find(markup);
  if (r == nullptr || r->initialised == 0) return nullptr;
  return ((Kinds >> r->kind) & 1) != 0 ? r : nullptr;
}

// The set of kinds that item_of takes, one bit per kind.
constexpr uint32_t kinds(std::initializer_list<uint32_t> list) {
  uint32_t set = 0;
  for (uint32_t k : list) set |= uint32_t{1} << k;
  return set;
}

}  // namespace

int32_t xmlmarkup_flags_are_valid(xml_whitespace_flags flags) {
  return (flags & xml_whitespace_valid) != 0 && (flags & ~uint32_t{248}) == 0 ? 1 : 0;
}

int32_t xmlmarkup_unit_takeoff() { return own_class.takeoff("xmlmarkup", xmlmarkup_max_objects); }
int32_t xmlmarkup_unit_landing() { return own_class.landing(); }
int32_t xmlmarkup_unit_is_cruising() { return own_class.is_cruising(); }

xmlmarkup xmlmarkup_object_create() { return own_class.create(); }

int32_t xmlmarkup_object_destroy(xmlmarkup markup) {
  return own_class.destroy(markup, free_storage);
}

int32_t xmlmarkup_object_is(xmlmarkup handle) { return own_class.is(handle); }

int32_t xmlmarkup_clear(xmlmarkup markup) {
  record* r = own_class.find(markup);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

int32_t xmlmarkup_init(xmlmarkup markup, xmlsource source, xmlref ref, xml_whitespace_flags flags) {
  record* r = own_class.find(markup);
  if (r == nullptr || xmlsource_object_is(source) == 0 || xmlref_object_is(ref) == 0 ||
      xmlmarkup_flags_are_valid(flags) == 0) {
    return 0;
  }
  reset(r);
  r->source = source;
  r->resolver = ref;
  r->flags = flags;
  r->initialised = 1;
  return 1;
}

int32_t xmlmarkup_parse_markup(xmlmarkup markup, uint32_t* kind, uint32_t* attribute_count,
                               int32_t start[2], int32_t end[2], uint32_t* at_end, xmlerr err) {
  record* r = own_class.find(markup);
  if (r == nullptr || kind == nullptr || attribute_count == nullptr || start == nullptr ||
      end == nullptr || at_end == nullptr || xmlerr_object_is(err) == 0) {
    return 0;
  }
  *kind = 0;
  *attribute_count = 0;
  start[0] = start[1] = end[0] = end[1] = 0;
  *at_end = 0;
  if (r->initialised == 0) {
    xmlerr_raise_error(err, not_initialised, 0, 0);
    xmlerr_raise_error(err, follow_up, 0, 0);
    return 0;
  }
  r->item_err = err;
  reader in(r, err);
  uint32_t ended = 0;
  if (!in.item(&ended)) return 0;
  if (ended != 0) {
    *at_end = 1;
    return 1;
  }
  *kind = r->kind;
  *attribute_count = r->attribute_count;
  put_position(r->item_start, start);
  put_position(r->item_end, end);
  return 1;
}

int32_t xmlmarkup_name_save_to_ustring(xmlmarkup markup, ustring out) {
  const record* r = item_of<kinds({xmlmarkup_start_tag, xmlmarkup_end_tag, xmlmarkup_empty_tag,
                                     xmlmarkup_pi, xmlmarkup_doctype})>(markup);
  return r != nullptr ? save_text(r, r->name, false, out) : 0;
}

int32_t xmlmarkup_name_save(xmlmarkup markup, ustring out, int32_t start[2], int32_t end[2]) {
  const record* r = item_of<kinds({xmlmarkup_start_tag, xmlmarkup_end_tag, xmlmarkup_empty_tag,
                                     xmlmarkup_pi, xmlmarkup_doctype})>(markup);
  if (r == nullptr || start == nullptr || end == nullptr ||
      save_text(r, r->name, false, out) != 1) {
    return 0;
  }
  put_position(r->name_start, start);
  put_position(r->name_end, end);
  return 1;
}

int32_t xmlmarkup_name_save_to_pos(xmlmarkup markup, int32_t start[2], int32_t end[2]) {
  const record* r = item_of<kinds({xmlmarkup_start_tag, xmlmarkup_end_tag, xmlmarkup_empty_tag,
                                     xmlmarkup_pi, xmlmarkup_doctype})>(markup);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  put_position(r->name_start, start);
  put_position(r->name_end, end);
  return 1;
}

namespace {

const record* field_item(xmlmarkup markup) {
  return item_of<kinds({xmlmarkup_comment, xmlmarkup_text, xmlmarkup_cdata, xmlmarkup_pi,
                          xmlmarkup_doctype})>(markup);
}

// The field read out, trimmed where the flags ask.
[[gnu::always_inline]] inline int32_t save_field(const record* r, ustring out) {
  // The flags first: they stay the same through the parse, while the kinds take turns.
  const bool trim =
      ((r->flags & xml_whitespace_text) != 0 && r->kind == xmlmarkup_text) ||
      ((r->flags & xml_whitespace_comments) != 0 && r->kind == xmlmarkup_comment);
  return save_text(r, r->field, trim, out);
}

}  // namespace

int32_t xmlmarkup_field_save_to_ustring(xmlmarkup markup, ustring out) {
  const record* r = field_item(markup);
  return r != nullptr ? save_field(r, out) : 0;
}

int32_t xmlmarkup_field_save(xmlmarkup markup, ustring out, int32_t start[2], int32_t end[2]) {
  const record* r = field_item(markup);
  if (r == nullptr || start == nullptr || end == nullptr || save_field(r, out) != 1) return 0;
  put_position(r->field_start, start);
  put_position(r->field_end, end);
  return 1;
}

int32_t xmlmarkup_field_save_to_pos(xmlmarkup markup, int32_t start[2], int32_t end[2]) {
  const record* r = field_item(markup);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  put_position(r->field_start, start);
  put_position(r->field_end, end);
  return 1;
}

int32_t xmlmarkup_field_has_reference(xmlmarkup markup) {
  const record* r = item_of<kinds({xmlmarkup_text})>(markup);
  return r != nullptr && r->field_references != 0 ? 1 : 0;
}

int32_t xmlmarkup_field_is_empty(xmlmarkup markup) {
  const record* r = field_item(markup);
  if (r == nullptr) return 0;
  for (uint32_t i = 0; i < r->field.length; ++i) {
    if (!is_space(r->field.items[i])) return 0;
  }
  return 1;
}

namespace {

const attribute_slot* attribute_of(xmlmarkup markup, uint32_t index) {
  const record* r =
      item_of<kinds({xmlmarkup_declaration, xmlmarkup_start_tag, xmlmarkup_empty_tag})>(markup);
  if (r == nullptr || index >= r->attribute_count) return nullptr;
  return &r->attributes[index];
}

}  // namespace

int32_t xmlmarkup_attname_save_to_ustring(xmlmarkup markup, uint32_t index, ustring out) {
  const record* r =
      item_of<kinds({xmlmarkup_declaration, xmlmarkup_start_tag, xmlmarkup_empty_tag})>(markup);
  if (r == nullptr || index >= r->attribute_count) return 0;
  return save_text(r, r->attributes[index].name, false, out);
}

int32_t xmlmarkup_attname_save_to_pos(xmlmarkup markup, uint32_t index, int32_t position_out[2]) {
  const attribute_slot* a = attribute_of(markup, index);
  if (a == nullptr || position_out == nullptr) return 0;
  put_position(a->name_at, position_out);
  return 1;
}

int32_t xmlmarkup_attvalue_save_to_ustring(xmlmarkup markup, uint32_t index, ustring out) {
  const record* r =
      item_of<kinds({xmlmarkup_declaration, xmlmarkup_start_tag, xmlmarkup_empty_tag})>(markup);
  if (r == nullptr || index >= r->attribute_count) return 0;
  return save_text(r, r->attributes[index].value, (r->flags & xml_whitespace_attributes) != 0,
                   out);
}

int32_t xmlmarkup_attvalue_save_to_pos(xmlmarkup markup, uint32_t index, int32_t start[2],
                                       int32_t end[2]) {
  const attribute_slot* a = attribute_of(markup, index);
  if (a == nullptr || start == nullptr || end == nullptr) return 0;
  put_position(a->value_start, start);
  put_position(a->value_end, end);
  return 1;
}

int32_t xmlmarkup_attribute_save(xmlmarkup markup, uint32_t index, ustring name, ustring value,
                                 int32_t name_at[2], int32_t value_start[2], int32_t value_end[2]) {
  const record* r =
      item_of<kinds({xmlmarkup_declaration, xmlmarkup_start_tag, xmlmarkup_empty_tag})>(markup);
  if (r == nullptr || index >= r->attribute_count || name_at == nullptr || value_start == nullptr ||
      value_end == nullptr) {
    return 0;
  }
  const attribute_slot& a = r->attributes[index];
  if (save_text(r, a.name, false, name) != 1 ||
      save_text(r, a.value, (r->flags & xml_whitespace_attributes) != 0, value) != 1) {
    return 0;
  }
  put_position(a.name_at, name_at);
  put_position(a.value_start, value_start);
  put_position(a.value_end, value_end);
  return 1;
}
