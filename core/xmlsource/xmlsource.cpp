#include "xmlsource/xmlsource.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// The code points the reader sees come from a window onto the document: the whole private copy
// after xmlsource_init, or a slice of the caller's text after xmlsource_init_in_place, loaded again
// from that text whenever the reading passes the slice.
struct record {
  uint32_t initialised;
  uint32_t encoding;
  uint32_t count;         // code points in the document
  uint32_t* window;       // null when uninitialised
  uint32_t window_start;  // index in the document of window[0]
  uint32_t window_count;  // code points loaded in the window
  uint32_t window_room;
  ustring document;       // the caller's text read in place; 0 for a private copy
  ustring slice;          // in place: the next slice on its way into the window
  uint32_t failed;        // in place: the caller's text could not be read again
  uint32_t position;      // index of the next code point to read
  uint32_t current;       // the last code point handed out
  int32_t line;           // of the last code point handed out (0 before the first read)
  int32_t column;
  uint32_t at_line_start;
  uint32_t at_end;
};

// The code points an in-place source loads at a time: small enough that its two buffers stay a
// few pages, large enough that a reload (three handle calls) is rare.
constexpr uint32_t in_place_window = 2048;

constinit rootclass_class_unit<record> own_class;

void release(record* r) {
  callmem_deallocate_func(r->window, "UNKNOWN", nullptr);
  if (r->slice != 0) ustring_object_destroy(r->slice);
  callmem_set(r, 0, sizeof(*r));
}

// Loads the window of an in-place source with the code points from index on; false (and the
// source failed) when the caller's text is gone, has changed length or cannot be copied.
bool load_window(record* r, uint32_t index) {
  if (r->document == 0 || r->failed != 0) return false;
  const uint32_t wanted = r->count - index < r->window_room ? r->count - index : r->window_room;
  buffer_record buffer{wanted, r->window};
  uint32_t loaded = 0;
  if (ustring_length(r->document) != static_cast<int32_t>(r->count) ||
      ustring_copy(r->slice, r->document, static_cast<int32_t>(index) + 1,
                   static_cast<int32_t>(wanted)) != 1 ||
      ustring_save_to_buffer(r->slice, &buffer, &loaded) != 1 || loaded != wanted) {
    r->failed = 1;
    return false;
  }
  r->window_start = index;
  r->window_count = wanted;
  return true;
}

// The code point at index (below the count), from the window, loaded anew when the index lies
// outside it; false when that load fails.
bool code_point_at(record* r, uint32_t index, uint32_t* c) {
  if (index - r->window_start >= r->window_count && !load_window(r, index)) return false;
  *c = r->window[index - r->window_start];
  return true;
}

bool in(uint32_t c, uint32_t first, uint32_t last) { return c >= first && c <= last; }

// The outcome of a read.
enum class step { read, end, failed };

// Hands out the next code point; at the end, the at-end flag is set.
step next(record* r) {
  if (r->failed != 0) return step::failed;
  if (r->position >= r->count) {
    r->at_end = 1;
    return step::end;
  }
  uint32_t c = 0;
  if (!code_point_at(r, r->position, &c)) return step::failed;
  if (r->at_line_start != 0) {
    ++r->line;
    r->column = 1;
  } else {
    ++r->column;
  }
  ++r->position;
  if (c == 0x0D) {
    // CR LF and a lone CR both become one line feed; the pair takes two columns.
    uint32_t following = 0;
    if (r->position < r->count) {
      if (!code_point_at(r, r->position, &following)) return step::failed;
      if (following == 0x0A) {
        ++r->position;
        ++r->column;
      }
    }
    c = 0x0A;
  }
  r->current = c;
  r->at_line_start = c == 0x0A ? 1 : 0;
  return step::read;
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
  r->encoding = encoding;
  r->count = count;
  r->window = copy;
  r->window_count = count;
  r->window_room = count;
  r->at_line_start = 1;
  r->initialised = 1;
  return 1;
}

int32_t xmlsource_init_in_place(xmlsource source, ustring text, uint32_t encoding) {
  int32_t length = 0;
  record* r = start_init(source, text, encoding, &length);
  if (r == nullptr) return 0;
  const uint32_t count = static_cast<uint32_t>(length);
  const uint32_t room = count < in_place_window ? count : in_place_window;
  r->window = static_cast<uint32_t*>(callmem_allocate_func(room, sizeof(uint32_t), "UNKNOWN", 0));
  r->slice = r->window != nullptr ? ustring_object_create() : 0;
  if (r->slice == 0 || ustring_set_min_capacity(r->slice, room) != 1) {
    release(r);
    return 0;
  }
  r->encoding = encoding;
  r->count = count;
  r->window_room = room;
  r->document = text;
  if (!load_window(r, 0)) {
    release(r);
    return 0;
  }
  r->at_line_start = 1;
  r->initialised = 1;
  return 1;
}

int32_t xmlsource_get_encoding(xmlsource source, uint32_t* encoding) {
  const record* r = own_class.find(source);
  if (r == nullptr || r->initialised == 0 || encoding == nullptr) return 0;
  *encoding = r->encoding;
  return 1;
}


int32_t xmlsource_pop_char(xmlsource source, uint32_t* at_end, uint32_t* code_point, int32_t* line,
                           int32_t* column) {
  record* r = own_class.find(source);
  if (r == nullptr || r->initialised == 0 || at_end == nullptr || code_point == nullptr ||
      line == nullptr || column == nullptr) {
    return 0;
  }
  const step read = next(r);
  if (read == step::failed) return 0;
  *at_end = read == step::read ? 0 : 1;
  *code_point = r->current;
  *line = r->line;
  *column = r->column;
  return 1;
}

int32_t xmlsource_pop_chars(xmlsource source, uint32_t max, uint32_t* code_points, int32_t* lines,
                            int32_t* columns, uint32_t* count) {
  record* r = own_class.find(source);
  if (r == nullptr || r->initialised == 0 || max == 0 || code_points == nullptr ||
      lines == nullptr || columns == nullptr || count == nullptr) {
    return 0;
  }
  if (r->failed != 0) return 0;
  // The reading of next(), with the record's fields held in locals for the loop.
  const uint32_t length = r->count;
  uint32_t position = r->position;
  uint32_t current = r->current;
  int32_t line = r->line;
  int32_t column = r->column;
  uint32_t at_line_start = r->at_line_start;
  uint32_t n = 0;
  bool failed = false;
  for (;;) {
    if (n == max) break;
    if (position >= length) {
      r->at_end = 1;
      break;
    }
    if (position - r->window_start >= r->window_count && !load_window(r, position)) {
      failed = true;
      break;
    }
    if (at_line_start != 0) {
      ++line;
      column = 0;
      at_line_start = 0;
    }
    // Code points other than line ends and ampersands, as far as the room, the window and the
    // text go.
    const uint32_t* text = r->window;
    const uint32_t offset = r->window_start;
    const uint32_t window_end = offset + r->window_count;
    const uint32_t room = max - n;
    const uint32_t stop = window_end - position > room ? position + room : window_end;
    while (position < stop) {
      const uint32_t c = text[position - offset];
      if (c == 0x0D || c == 0x0A || c == '&') break;
      ++position;
      ++column;
      code_points[n] = c;
      lines[n] = line;
      columns[n] = column;
      ++n;
      current = c;
    }
    if (position == stop) continue;
    // A line end (CR LF and a lone CR become one line feed; the pair takes two columns) or an
    // ampersand, after which the batch stops.
    uint32_t c = text[position++ - offset];
    ++column;
    if (c == 0x0D) {
      uint32_t following = 0;
      if (position < length) {
        if (!code_point_at(r, position, &following)) {
          failed = true;
          break;
        }
        if (following == 0x0A) {
          ++position;
          ++column;
        }
      }
      c = 0x0A;
    }
    current = c;
    at_line_start = c == 0x0A ? 1 : 0;
    code_points[n] = c;
    lines[n] = line;
    columns[n] = column;
    ++n;
    if (c == '&') break;
  }
  if (failed) return 0;
  r->position = position;
  r->current = current;
  r->line = line;
  r->column = column;
  r->at_line_start = at_line_start;
  *count = n;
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
