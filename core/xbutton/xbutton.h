// What a button of a rendered slide does: go to a slide of the site (with the file's data set and
// the entry whose text is sent), go to another site, or leave by a way-out link. The record owns
// every object its data names; copies are deep. Functions return 1 or 0; bad handles and null
// records give 0.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

constexpr uint32_t xbutton_max_objects = 1024;

constexpr int32_t xbutton_kind_none = 100;
constexpr int32_t xbutton_kind_slide = 101;
constexpr int32_t xbutton_kind_site = 102;
constexpr int32_t xbutton_kind_way_out = 103;

constexpr int32_t xbutton_nature_none = 200;
constexpr int32_t xbutton_nature_static = 201;
constexpr int32_t xbutton_nature_dynamic = 202;
constexpr int32_t xbutton_nature_embedded = 203;

constexpr int32_t xbutton_scheme_none = 300;
constexpr int32_t xbutton_scheme_http = 301;
constexpr int32_t xbutton_scheme_https = 302;
constexpr int32_t xbutton_scheme_mailto = 303;

struct xbutton_data {
  int32_t kind;
  ustring file_name;     // kind 101, else 0
  int32_t nature;        // kind 101: 201..203, else 200
  int32_t cache;         // the file's cache value (kind 101)
  uint32_t file_fields;  // setdata, or 0
  uint32_t entry;        // entry, or 0
  uint32_t address;      // Kestrin address (kind 102), or 0
  ustring uri;           // way-out target (kind 103), or 0
  int32_t scheme;        // kind 103: not 300, else 300
};

int32_t xbutton_unit_takeoff();
int32_t xbutton_unit_landing();
int32_t xbutton_unit_is_cruising();

// An empty button (kind 100, nature 200, scheme 300, every other field 0), or 0.
uint32_t xbutton_object_create();
int32_t xbutton_object_destroy(uint32_t button);
int32_t xbutton_object_is(uint32_t handle);
// Destroys the owned objects; the button is empty again.
int32_t xbutton_clear(uint32_t button);

// Only an empty button takes data, and only data that fits its kind: a slide names a file (live
// name, nature 201..203, optional live data set and entry) and nothing else; a site names a live
// address only; a way-out link a live uri and a scheme other than 300 only. Kind, nature, cache
// and scheme are kept, the live objects deep-copied; a failed copy leaves the button empty.
int32_t xbutton_set_data(uint32_t button, const xbutton_data* data);
// The nine fields; the handles stay owned by the button.
int32_t xbutton_get_data(uint32_t button, xbutton_data* data);
// The target becomes a deep copy of the source (no kind rules); onto itself it succeeds at once. A
// failure leaves the target empty.
int32_t xbutton_full_copy(uint32_t target, uint32_t source);
