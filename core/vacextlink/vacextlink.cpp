#include "vacextlink/vacextlink.h"

#include "rootclass/rootclass.h"

namespace {

struct extlink_record {
  ustring uri;
  int32_t scheme;
};

constinit rootclass_class_unit<extlink_record> own_class;

extlink_record* record_of(vacextlink model) { return own_class.find(model); }

// The text that a URI of the scheme begins with, or null for a scheme the model refuses.
const char* prefix_of(int32_t scheme) {
  switch (scheme) {
    case vacextlink_scheme_http: return "http:";
    case vacextlink_scheme_https: return "https:";
    case vacextlink_scheme_mailto: return "mailto:";
    default: return nullptr;
  }
}

int32_t text_length(const char* text) {
  int32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// 1 when the URI begins with the prefix, letters compared without case (one bulk copy of the
// prefix's length, then one comparison).
int32_t begins_with(ustring uri, const char* prefix) {
  const int32_t n = text_length(prefix);
  if (ustring_length(uri) < n) return 0;
  const ustring head = ustring_object_create();
  if (head == 0) return 0;
  const int32_t same = ustring_copy(head, uri, 1, n) != 0 && ustring_same_string_lcase(head, prefix) != 0;
  ustring_object_destroy(head);
  return same;
}

void release(extlink_record* r) {
  if (r->uri != 0) ustring_object_destroy(r->uri);
  *r = {};
}

}  // namespace

int32_t vacextlink_unit_takeoff() { return own_class.takeoff("vacextlink", vacextlink_max_objects); }
int32_t vacextlink_unit_landing() { return own_class.landing(); }
int32_t vacextlink_unit_is_cruising() { return own_class.is_cruising(); }

vacextlink vacextlink_object_create() {
  const vacextlink model = own_class.create();
  if (model == 0) return 0;
  extlink_record* r = record_of(model);
  r->scheme = vacextlink_scheme_none;
  r->uri = ustring_object_create();
  if (r->uri == 0) {
    own_class.destroy(model, release);
    return 0;
  }
  return model;
}

int32_t vacextlink_object_destroy(vacextlink model) {
  if (vacextlink_clear(model) == 0) return 0;
  return own_class.destroy(model, release);
}

int32_t vacextlink_object_is(vacextlink handle) { return own_class.is(handle); }

int32_t vacextlink_clear(vacextlink model) {
  extlink_record* r = record_of(model);
  if (r == nullptr) return 0;
  r->scheme = vacextlink_scheme_none;
  return ustring_clear(r->uri);
}

int32_t vacextlink_set_way_out(vacextlink model, ustring uri, int32_t scheme) {
  extlink_record* r = record_of(model);
  const char* prefix = prefix_of(scheme);
  if (r == nullptr || prefix == nullptr || ustring_object_is(uri) == 0 || ustring_is_empty(uri) != 0) {
    return 0;
  }
  // The declared scheme must be the one the URI names: a button never launches a URI of another
  // scheme than the one it announced.
  if (begins_with(uri, prefix) == 0) return 0;
  if (ustring_full_copy(r->uri, uri) == 0) return 0;
  r->scheme = scheme;
  return 1;
}

ustring vacextlink_get_uri(vacextlink model) {
  const extlink_record* r = record_of(model);
  return r != nullptr ? r->uri : 0;
}

int32_t vacextlink_get_uri_scheme(vacextlink model) {
  const extlink_record* r = record_of(model);
  return r != nullptr ? r->scheme : vacextlink_scheme_none;
}
