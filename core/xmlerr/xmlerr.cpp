/*
 * Keeps error records behind integer handles, each a flag, a code and a position. A raise checks
 * the code against a table of ranges and fills an empty record, which then refuses further raises
 * until a clear empties it. Reading copies the fields out and changes nothing.
 */
#include "xmlerr/xmlerr.h"

#include "rootclass/rootclass.h"

namespace {

struct record {
  // Alone decides whether a raise is refused; the code cannot, as 100000 is both the empty code
  // and an accepted one.
  uint32_t raised;
  uint32_t code;
  int32_t line;
  int32_t column;
};

constinit rootclass_class_unit<record> own_class;

void set_empty(record* r) {
  r->raised = 0;
  r->code = xmlerr_no_error;
  r->line = 0;
  r->column = 0;
}

struct code_range {
  uint32_t first;
  uint32_t last;
};

// Both ends belong to a range: 101015 passes, while 101016 lies in no range and is refused.
constexpr code_range accepted_codes[] = {
    {100000, 100000}, {101001, 101015}, {102001, 102001}, {103001, 103013}, {104001, 104002},
    {105001, 105004}, {106001, 106001}, {107001, 107006}, {108001, 108010}, {109001, 109011},
    {110001, 110002}, {111001, 111003}, {112001, 112008}, {120001, 129998},
};

bool is_accepted(uint32_t code) {
  for (const code_range& range : accepted_codes) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

}  // namespace

int32_t xmlerr_unit_takeoff() { return own_class.takeoff("xmlerr", xmlerr_max_objects); }
int32_t xmlerr_unit_landing() { return own_class.landing(); }
int32_t xmlerr_unit_is_cruising() { return own_class.is_cruising(); }

xmlerr xmlerr_object_create() {
  const xmlerr err = own_class.create();
  // An empty record has code 100000, so zeroed fields would not do.
  if (err != 0) set_empty(own_class.find(err));
  return err;
}

int32_t xmlerr_object_destroy(xmlerr err) {
  // The record holds only plain integers, so nothing needs releasing.
  return own_class.destroy(err, [](record*) {});
}

int32_t xmlerr_object_is(xmlerr handle) { return own_class.is(handle); }

int32_t xmlerr_clear(xmlerr err) {
  record* r = own_class.find(err);
  if (r == nullptr) return 0;
  set_empty(r);
  return 1;
}

int32_t xmlerr_raise_error(xmlerr err, uint32_t code, int32_t line, int32_t column) {
  record* r = own_class.find(err);
  if (r == nullptr || r->raised != 0 || !is_accepted(code)) return 0;
  r->raised = 1;
  r->code = code;
  r->line = line;
  r->column = column;
  return 1;
}

int32_t xmlerr_error_raised(xmlerr err) {
  const record* r = own_class.find(err);
  return r != nullptr ? static_cast<int32_t>(r->raised) : 0;
}

int32_t xmlerr_get_error_info(xmlerr err, uint32_t* raised, uint32_t* code, int32_t* line,
                              int32_t* column) {
  const record* r = own_class.find(err);
  // A bad handle leaves the caller's variables unwritten.
  if (r == nullptr) return 0;
  if (raised != nullptr) *raised = r->raised;
  if (code != nullptr) *code = r->code;
  if (line != nullptr) *line = r->line;
  if (column != nullptr) *column = r->column;
  return 1;
}
