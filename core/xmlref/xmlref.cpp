#include "xmlref/xmlref.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

constexpr uint32_t predefined_count = 5;
constexpr uint32_t entry_count = predefined_count + xmlref_max_custom_entities;

// Each entry also keeps its name's code points, so that a reference is matched without a handle
// call per entry.
struct entry {
  ustring name;          // with its ampersand and semicolon; lives as long as the resolver
  uint32_t code_point;
  uint32_t length;       // code points in characters
  uint32_t* characters;  // null when the entry is free
};

struct record {
  uint32_t initialised;
  uint32_t capacity;  // 5 plus the custom entities declared
  uint32_t count;     // entities known
  entry entries[entry_count];
  int32_t reference_line;  // of the code point after the ampersand being read
  int32_t reference_column;
};

constinit rootclass_class_unit<record> own_class;

struct predefined {
  const char* name;
  uint32_t code_point;
};

constexpr predefined predefined_entities[predefined_count] = {
    {"&gt;", 0x3E}, {"&apos;", 0x27}, {"&lt;", 0x3C}, {"&amp;", 0x26}, {"&quot;", 0x22}};

// Codes of the resolver.
constexpr uint32_t entity_name_first = 108001;
constexpr uint32_t entity_unknown = 108002;
constexpr uint32_t entity_name_char = 108003;
constexpr uint32_t reference_empty = 108004;
constexpr uint32_t not_decimal = 108005;
constexpr uint32_t not_hexadecimal = 108006;
constexpr uint32_t value_too_large = 108007;
constexpr uint32_t end_inside_reference = 108008;
constexpr uint32_t not_unicode = 108009;
constexpr uint32_t not_suitable = 108010;
constexpr uint32_t source_unreadable = 121001;
constexpr uint32_t temporary_failed = 121002;
constexpr uint32_t not_initialised = 121003;
constexpr uint32_t follow_up = 121004;
constexpr uint32_t entities_missing = 121005;

void forget_entities(record* r) {
  for (entry& e : r->entries) {
    ustring_clear(e.name);
    callmem_deallocate_func(e.characters, "UNKNOWN", nullptr);
    e.characters = nullptr;
    e.length = 0;
    e.code_point = 0;
  }
  r->initialised = 0;
  r->capacity = 0;
  r->count = 0;
  r->reference_line = 0;
  r->reference_column = 0;
}

bool same(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length) {
  if (a_length != b_length) return false;
  for (uint32_t i = 0; i < a_length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Adds one entity after the checks every entity passes; the name is the caller's string.
bool add_entity(record* r, ustring name, uint32_t code_point) {
  if (r->count >= r->capacity) return false;
  const int32_t length = ustring_length(name);
  if (length < 3) return false;
  auto* characters = static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(length), sizeof(uint32_t), "UNKNOWN", 0));
  if (characters == nullptr) return false;
  buffer_record buffer{static_cast<uint32_t>(length), characters};
  uint32_t count = 0;
  bool ok = ustring_save_to_buffer(name, &buffer, &count) == 1;
  ok = ok && characters[0] == '&' && xmlsource_is_xml_name_first_char(characters[1]) != 0 &&
       characters[count - 1] == ';';
  for (uint32_t i = 2; ok && i + 1 < count; ++i) ok = xmlsource_is_xml_name_char(characters[i]) != 0;
  ok = ok && ustring_is_unicode_char(code_point) != 0 &&
       xmlsource_is_xml_nonsuitable_char(code_point) == 0;
  for (uint32_t i = 0; ok && i < r->count; ++i) {
    ok = !same(r->entries[i].characters, r->entries[i].length, characters, count);
  }
  entry& e = r->entries[r->count];
  ok = ok && ustring_full_copy(e.name, name) == 1;
  if (!ok) {
    callmem_deallocate_func(characters, "UNKNOWN", nullptr);
    return false;
  }
  e.code_point = code_point;
  e.length = count;
  e.characters = characters;
  ++r->count;
  return true;
}

// A growable array of code points for an entity name being read: names up to its own room, which
// covers the names of entities in use, are kept without an allocation.
class name_buffer {
 public:
  name_buffer() = default;
  ~name_buffer() {
    if (items_ != own_) callmem_deallocate_func(items_, "UNKNOWN", nullptr);
  }
  name_buffer(const name_buffer&) = delete;
  name_buffer& operator=(const name_buffer&) = delete;

  bool append(uint32_t c) {
    if (length_ == capacity_) {
      const uint32_t capacity = capacity_ * 2;
      void* grown = items_ == own_
                        ? callmem_allocate_func(capacity, sizeof(uint32_t), "UNKNOWN", 0)
                        : callmem_reallocate_func(items_, capacity, sizeof(uint32_t), "UNKNOWN");
      if (grown == nullptr) return false;
      if (items_ == own_) callmem_copy(grown, own_, own_room * sizeof(uint32_t));
      items_ = static_cast<uint32_t*>(grown);
      capacity_ = capacity;
    }
    items_[length_++] = c;
    return true;
  }
  const uint32_t* items() const { return items_; }
  uint32_t length() const { return length_; }

 private:
  static constexpr uint32_t own_room = 32;
  uint32_t own_[own_room];
  uint32_t* items_ = own_;
  uint32_t length_ = 0;
  uint32_t capacity_ = own_room;
};

// One reading of a reference: the source's next code point with its position, and the code to
// raise when the reading fails.
struct reader {
  xmlsource source;
  uint32_t c = 0;
  int32_t line = 0;
  int32_t column = 0;
  uint32_t failure = 0;  // the code to raise after a failed next()
  int32_t failure_line = 0;
  int32_t failure_column = 0;

  bool next() {
    uint32_t at_end = 0;
    if (xmlsource_pop_char(source, &at_end, &c, &line, &column) != 1) {
      failure = source_unreadable;
      failure_line = line;
      failure_column = column;
      return false;
    }
    if (at_end != 0) {
      failure = end_inside_reference;
      failure_line = line;
      failure_column = column;
      return false;
    }
    return true;
  }
};

uint32_t parse_character_reference(record* r, reader& in, uint32_t* code_point, int32_t* line,
                                   int32_t* column) {
  uint64_t value = 0;
  uint32_t digits = 0;
  bool hexadecimal = false;
  bool first = true;
  for (;;) {
    if (!in.next()) {
      *line = in.failure_line;
      *column = in.failure_column;
      return in.failure;
    }
    *line = in.line;
    *column = in.column;
    if (in.c == ';') break;
    if (first && in.c == 'x') {
      hexadecimal = true;
      first = false;
      continue;
    }
    first = false;
    if (hexadecimal) {
      if (ustring_is_hexadecimal_char(in.c) == 0) return not_hexadecimal;
      value = value * 16 + static_cast<uint32_t>(ustring_hexadecimal_char_to_int(in.c));
    } else {
      if (ustring_is_decimal_char(in.c) == 0) return not_decimal;
      value = value * 10 + static_cast<uint32_t>(ustring_decimal_char_to_int(in.c));
    }
    ++digits;
    // Tested after every digit: a value tested only at the end could pass 2^64 and wrap round to
    // a small, valid code point.
    if (value > 0xFFFFFFFFu) {
      *line = r->reference_line;
      *column = r->reference_column;
      return value_too_large;
    }
  }
  if (digits == 0 || value == 0) return reference_empty;
  *line = r->reference_line;
  *column = r->reference_column;
  const auto c = static_cast<uint32_t>(value);
  if (ustring_is_unicode_char(c) == 0) return not_unicode;
  if (xmlsource_is_xml_nonsuitable_char(c) != 0) return not_suitable;
  *code_point = c;
  return 0;
}

uint32_t parse_entity_reference(record* r, reader& in, uint32_t* code_point, int32_t* line,
                                int32_t* column) {
  *line = in.line;
  *column = in.column;
  if (xmlsource_is_xml_name_first_char(in.c) == 0) return entity_name_first;
  name_buffer name;
  if (!name.append('&') || !name.append(in.c)) {
    *line = r->reference_line;
    *column = r->reference_column;
    return temporary_failed;
  }
  for (;;) {
    if (!in.next()) {
      *line = in.failure_line;
      *column = in.failure_column;
      return in.failure;
    }
    *line = in.line;
    *column = in.column;
    if (in.c != ';' && xmlsource_is_xml_name_char(in.c) == 0) return entity_name_char;
    if (!name.append(in.c)) {
      *line = r->reference_line;
      *column = r->reference_column;
      return temporary_failed;
    }
    if (in.c == ';') break;
  }
  for (uint32_t i = 0; i < r->count; ++i) {
    const entry& e = r->entries[i];
    if (same(e.characters, e.length, name.items(), name.length())) {
      *code_point = e.code_point;
      return 0;
    }
  }
  *line = r->reference_line;
  *column = r->reference_column;
  return entity_unknown;
}

}  // namespace

int32_t xmlref_unit_takeoff() { return own_class.takeoff("xmlref", xmlref_max_objects); }
int32_t xmlref_unit_landing() { return own_class.landing(); }
int32_t xmlref_unit_is_cruising() { return own_class.is_cruising(); }

xmlref xmlref_object_create() {
  const xmlref ref = own_class.create();
  if (ref == 0) return 0;
  record* r = own_class.find(ref);
  for (entry& e : r->entries) {
    e.name = ustring_object_create();
    if (e.name == 0) {
      for (entry& made : r->entries) ustring_object_destroy(made.name);
      own_class.destroy(ref, [](record*) {});
      return 0;
    }
  }
  return ref;
}

int32_t xmlref_object_destroy(xmlref ref) {
  return own_class.destroy(ref, [](record* r) {
    forget_entities(r);
    for (entry& e : r->entries) ustring_object_destroy(e.name);
  });
}

int32_t xmlref_object_is(xmlref handle) { return own_class.is(handle); }

int32_t xmlref_clear(xmlref ref) {
  record* r = own_class.find(ref);
  if (r == nullptr) return 0;
  forget_entities(r);
  return 1;
}

int32_t xmlref_init(xmlref ref, uint32_t custom_count) {
  record* r = own_class.find(ref);
  if (r == nullptr) return 0;
  forget_entities(r);
  if (custom_count > xmlref_max_custom_entities) return 0;
  r->capacity = custom_count + predefined_count;
  const ustring name = ustring_object_create();
  bool ok = name != 0;
  for (const predefined& p : predefined_entities) {
    ok = ok && ustring_from_string(name, p.name, 0) == 1 && add_entity(r, name, p.code_point);
  }
  ustring_object_destroy(name);
  if (!ok) {
    forget_entities(r);
    return 0;
  }
  r->initialised = 1;
  return 1;
}

int32_t xmlref_add_entity_reference(xmlref ref, ustring name, uint32_t code_point) {
  record* r = own_class.find(ref);
  if (r == nullptr || r->initialised == 0) return 0;
  return add_entity(r, name, code_point) ? 1 : 0;
}

int32_t xmlref_parse(xmlref ref, xmlsource source, uint32_t* code_point, uint32_t* kind, xmlerr err) {
  record* r = own_class.find(ref);
  if (r == nullptr || xmlsource_object_is(source) == 0 || code_point == nullptr ||
      kind == nullptr || xmlerr_object_is(err) == 0) {
    return 0;
  }
  r->reference_line = 0;
  r->reference_column = 0;
  uint32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
  uint32_t value = 0;
  uint32_t value_kind = 0;
  reader in{source};
  if (r->initialised == 0) {
    code = not_initialised;
  } else if (r->count != r->capacity) {
    code = entities_missing;
  } else if (xmlsource_is_eof(source) != 0) {
    // The position of the current code point: a read at the end repeats it.
    in.next();
    code = source_unreadable;
    line = in.line;
    column = in.column;
  } else if (!in.next()) {
    code = in.failure;
    line = in.failure_line;
    column = in.failure_column;
  } else {
    r->reference_line = in.line;
    r->reference_column = in.column;
    if (in.c == '#') {
      code = parse_character_reference(r, in, &value, &line, &column);
      value_kind = xmlref_kind_character;
    } else {
      code = parse_entity_reference(r, in, &value, &line, &column);
      value_kind = xmlref_kind_entity;
    }
  }
  if (code != 0) {
    xmlerr_raise_error(err, code, line, column);
    xmlerr_raise_error(err, follow_up, r->reference_line, r->reference_column);
    return 0;
  }
  *code_point = value;
  *kind = value_kind;
  return 1;
}
