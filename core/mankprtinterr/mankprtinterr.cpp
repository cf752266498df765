/*
 * Keeps a raised flag and a cause for each holder in one shared table, own_class, and finds the
 * record again from its handle on every call. Takeoff gives that table its name and its limit of
 * 1024 objects. A raise fills a record once, the reading functions leave it unchanged, and
 * composing adds the stored cause to a caller's base. Clearing opens the record for another raise.
 */
#include "mankprtinterr/mankprtinterr.h"

#include "rootclass/rootclass.h"

namespace {

struct holder_record {
  uint32_t raised;
  uint32_t cause;
};

constinit rootclass_class_unit<holder_record> own_class;

}  // namespace

int32_t mankprtinterr_unit_takeoff() {
  return own_class.takeoff("mankprtinterr", mankprtinterr_max_objects);
}
int32_t mankprtinterr_unit_landing() { return own_class.landing(); }
int32_t mankprtinterr_unit_is_cruising() { return own_class.is_cruising(); }

mankprtinterr mankprtinterr_object_create() {
  const mankprtinterr holder = own_class.create();
  if (holder == 0) return 0;
  own_class.find(holder)->cause = mankprtinterr_cause_none;
  return holder;
}

int32_t mankprtinterr_object_destroy(mankprtinterr holder) {
  // A record holds two plain numbers, so the callback has nothing to release.
  return own_class.destroy(holder, [](holder_record*) {});
}

int32_t mankprtinterr_object_is(mankprtinterr handle) { return own_class.is(handle); }

int32_t mankprtinterr_clear(mankprtinterr holder) {
  holder_record* r = own_class.find(holder);
  if (r == nullptr) return 0;
  r->raised = 0;
  r->cause = mankprtinterr_cause_none;
  return 1;
}

int32_t mankprtinterr_raise_error(mankprtinterr holder, uint32_t cause) {
  holder_record* r = own_class.find(holder);
  // After a raise of 310, a raise of 320 returns 0 here and 310 stays.
  if (r == nullptr || r->raised != 0) return 0;
  if (cause < mankprtinterr_cause_first || cause > mankprtinterr_cause_last) return 0;
  r->raised = 1;
  r->cause = cause;
  return 1;
}

int32_t mankprtinterr_error_raised(mankprtinterr holder) {
  const holder_record* r = own_class.find(holder);
  return r != nullptr ? static_cast<int32_t>(r->raised) : 0;
}

int32_t mankprtinterr_get_error_info(mankprtinterr holder, uint32_t* raised, uint32_t* cause) {
  const holder_record* r = own_class.find(holder);
  if (r == nullptr) return 0;
  if (raised != nullptr) *raised = r->raised;
  if (cause != nullptr) *cause = r->cause;
  return 1;
}

int32_t internal_mankprt_compose_failure_code(mankprtinterr holder, uint32_t base, uint32_t* code) {
  if (code == nullptr) return 0;
  const holder_record* r = own_class.find(holder);
  // An unreadable holder still yields a code: with base 1000 the caller gets 1302 along with the
  // return value 0.
  if (r == nullptr) {
    *code = base + mankprtinterr_cause_unreadable;
    return 0;
  }
  if (r->raised == 0) {
    *code = base + mankprtinterr_cause_none;
    return 0;
  }
  *code = base + r->cause;
  return 1;
}
