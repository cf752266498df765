#include "xmlsource/xmlsource.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// The code points are read where they lie: the private copy after xmlsource_init, the caller's
// text after xmlsource_init_in_place (looked up again at each call, so that a text that is gone or
// changed is refused instead of read).
struct record {
  uint32_t initialised;
  uint32_t encoding;
  uint32_t count;         // code points in the document
  const uint32_t* text;   // the document's code points; null when uninitialised
  uint32_t* copy;         // the private copy, or null
  ustring document;       // the caller's text read in place; 0 for a private copy
  uint32_t failed;        // in place: the caller's text could not be read again
  uint32_t position;      // index of the next code point to read
  uint32_t current;       // the last code point handed out
  int32_t line;           // of the last code point handed out (0 before the first read)
  int32_t column;
  uint32_t at_line_start;
  uint32_t at_end;
};

constinit rootclass_class_unit<record> own_class;

void release(record* r) {
  callmem_deallocate_func(r->copy, "UNKNOWN", nullptr);
  callmem_set(r, 0, sizeof(*r));
}

// Finds the caller's text of an in-place source again; false (and the source failed) when it is
// gone or its length has changed.
bool text_ready(record* r) {
  if (r->failed != 0) return false;
  if (r->document == 0) return true;
  const uint32_t* characters = nullptr;
  int32_t length = 0;
  if (ustring_get_characters(r->document, &characters, &length) != 1 ||
      length != static_cast<int32_t>(r->count)) {
    r->failed = 1;
    return false;
  }
  r->text = characters;
  return true;
}

bool in(uint32_t c, uint32_t first, uint32_t last) { return c >= first && c <= last; }

// Hands out the next code point; at the end, the at-end flag is set and false returned.
bool next(record* r) {
  if (r->position >= r->count) {
    r->at_end = 1;
    return false;
  }
  uint32_t c = r->text[r->position];
  if (r->at_line_start != 0) {
    ++r->line;
    r->column = 1;
  } else {
    ++r->column;
  }
  ++r->position;
  if (c == 0x0D) {
    // CR LF and a lone CR both become one line feed; the pair takes two columns.
    if (r->position < r->count && r->text[r->position] == 0x0A) {
      ++r->position;
      ++r->column;
    }
    c = 0x0A;
  }
  r->current = c;
  r->at_line_start = c == 0x0A ? 1 : 0;
  return true;
}

// The record of an initialised source whose text can be read.
record* readable(xmlsource source) {
  record* r = own_class.find(source);
  return r != nullptr && r->initialised != 0 && text_ready(r) ? r : nullptr;
}

}  // namespace

int32_t xmlsource_unit_takeoff() { return own_class.takeoff("xmlsource", xmlsource_max_objects); }
int32_t xmlsource_unit_landing() { return own_class.landing(); }
int32_t xmlsource_unit_is_cruising() { return own_class.is_cruising(); }

xmlsource xmlsource_object_create() { return own_class.create(); }

int32_t xmlsource_object_destroy(xmlsource source) { return own_class.destroy(source, release); }

int32_t xmlsource_object_is(xmlsource handle) { return own_class.is(handle); }

int32_t xmlsource_clear(xmlsource source) {
  record* r = own_class.find(source);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

namespace {

// The checks both inits make: the source emptied, then its record and the text's length, or null
// when the source, the encoding or the text is refused.
record* start_init(xmlsource source, ustring text, uint32_t encoding, int32_t* length) {
  record* r = own_class.find(source);
  if (r == nullptr) return nullptr;
  release(r);
  if (encoding < xmlsource_encoding_us_ascii || encoding > xmlsource_encoding_utf16) return nullptr;
  *length = ustring_length(text);
  return *length > 0 ? r : nullptr;
}

// Reading starts at the beginning.
void start_reading(record* r, uint32_t encoding, uint32_t count) {
  r->encoding = encoding;
  r->count = count;
  r->at_line_start = 1;
  r->initialised = 1;
}

}  // namespace

int32_t xmlsource_init(xmlsource source, ustring text, uint32_t encoding) {
  int32_t length = 0;
  record* r = start_init(source, text, encoding, &length);
  if (r == nullptr) return 0;
  auto* copy = static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(length), sizeof(uint32_t), "UNKNOWN", 0));
  if (copy == nullptr) return 0;
  buffer_record buffer{static_cast<uint32_t>(length), copy};
  uint32_t count = 0;
  if (ustring_save_to_buffer(text, &buffer, &count) != 1 || count != static_cast<uint32_t>(length)) {
    callmem_deallocate_func(copy, "UNKNOWN", nullptr);
    return 0;
  }
  r->copy = copy;
  r->text = copy;
  start_reading(r, encoding, count);
  return 1;
}

int32_t xmlsource_init_in_place(xmlsource source, ustring text, uint32_t encoding) {
  int32_t length = 0;
  record* r = start_init(source, text, encoding, &length);
  if (r == nullptr) return 0;
  r->document = text;
  r->count = static_cast<uint32_t>(length);
  if (!text_ready(r)) {
    release(r);
    return 0;
  }
  start_reading(r, encoding, r->count);
  return 1;
}

ustring xmlsource_get_in_place_text(xmlsource source) {
  const record* r = own_class.find(source);
  return r != nullptr && r->initialised != 0 ? r->document : 0;
}

int32_t xmlsource_get_encoding(xmlsource source, uint32_t* encoding) {
  const record* r = own_class.find(source);
  if (r == nullptr || r->initialised == 0 || encoding == nullptr) return 0;
  *encoding = r->encoding;
  return 1;
}

int32_t xmlsource_get_text(xmlsource source, const uint32_t** code_points, uint32_t* count) {
  if (code_points == nullptr || count == nullptr) return 0;
  const record* r = readable(source);
  if (r == nullptr) return 0;
  *code_points = r->text;
  *count = r->count;
  return 1;
}

int32_t xmlsource_seek(xmlsource source, uint32_t position, int32_t line, int32_t column) {
  record* r = readable(source);
  if (r == nullptr || position == 0 || position > r->count) return 0;
  const uint32_t before = r->text[position - 1];
  if (before == 0x0A || before == 0x0D) return 0;
  r->position = position;
  r->current = before;
  r->line = line;
  r->column = column;
  r->at_line_start = 0;
  r->at_end = 0;
  return 1;
}

int32_t xmlsource_tell(xmlsource source, uint32_t* position) {
  const record* r = own_class.find(source);
  if (r == nullptr || r->initialised == 0 || position == nullptr) return 0;
  *position = r->position;
  return 1;
}

int32_t xmlsource_pop_char(xmlsource source, uint32_t* at_end, uint32_t* code_point, int32_t* line,
                           int32_t* column) {
  if (at_end == nullptr || code_point == nullptr || line == nullptr || column == nullptr) return 0;
  record* r = readable(source);
  if (r == nullptr) return 0;
  *at_end = next(r) ? 0 : 1;
  *code_point = r->current;
  *line = r->line;
  *column = r->column;
  return 1;
}

int32_t xmlsource_is_eof(xmlsource source) {
  const record* r = own_class.find(source);
  return r != nullptr ? static_cast<int32_t>(r->at_end) : 0;
}

int32_t xmlsource_is_xml_space_char(uint32_t c) {
  return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D ? 1 : 0;
}

int32_t xmlsource_is_xml_name_first_char(uint32_t c) {
  if (c < 0x80) return c == ':' || c == '_' || in(c, 'A', 'Z') || in(c, 'a', 'z') ? 1 : 0;
  return in(c, 0xC0, 0xD6) || in(c, 0xD8, 0xF6) || in(c, 0xF8, 0x2FF) || in(c, 0x370, 0x37D) ||
                 in(c, 0x37F, 0x1FFF) || in(c, 0x200C, 0x200D) || in(c, 0x2070, 0x218F) ||
                 in(c, 0x2C00, 0x2FEF) || in(c, 0x3001, 0xD7FF) || in(c, 0xF900, 0xFDCF) ||
                 in(c, 0xFDF0, 0xFFFD) || in(c, 0x10000, 0xEFFFF)
             ? 1
             : 0;
}

int32_t xmlsource_is_xml_name_char(uint32_t c) {
  if (xmlsource_is_xml_name_first_char(c) != 0) return 1;
  return c == '-' || c == '.' || in(c, '0', '9') || c == 0xB7 || in(c, 0x300, 0x36F) ||
                 in(c, 0x203F, 0x2040)
             ? 1
             : 0;
}

int32_t xmlsource_is_xml_encoding_first_char(uint32_t c) {
  return in(c, 'A', 'Z') || in(c, 'a', 'z') ? 1 : 0;
}

int32_t xmlsource_is_xml_encoding_char(uint32_t c) {
  return xmlsource_is_xml_encoding_first_char(c) != 0 || in(c, '0', '9') || c == '_' || c == '-' ||
                 c == '.'
             ? 1
             : 0;
}

int32_t xmlsource_is_xml_pubid_char(uint32_t c) {
  return in(c, 0x61, 0x7A) || in(c, 0x20, 0x25) || c == 0x09 || c == 0x0A || in(c, 0x27, 0x3B) ||
                 c == 0x3D || in(c, 0x3F, 0x5A) || c == 0x5F
             ? 1
             : 0;
}

int32_t xmlsource_is_xml_nonsuitable_char(uint32_t c) {
  return in(c, 0x7F, 0x9F) || c == 0x340 || c == 0x341 || c == 0x17A3 || c == 0x17D3 ||
                 in(c, 0x2028, 0x202E) || in(c, 0x206A, 0x206F) || c == 0xFEFF ||
                 in(c, 0xFFF9, 0xFFFC) || in(c, 0x1D173, 0x1D17A) || in(c, 0xE0000, 0xE007F)
             ? 1
             : 0;
}
