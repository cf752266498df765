// Button records: the nine fields in the record, each named object a copy owned by it.
#include "xbutton/xbutton.h"

#include "entry/entry.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"

namespace {

constinit rootclass_class_unit<xbutton_data> own_class;

// The empty values are not all zero: kind 100, nature 200 and scheme 300. An empty button is
// recognised by its kind, so a merely zeroed record would not pass for one.
constexpr xbutton_data empty_button{xbutton_kind_none,  0, xbutton_nature_none, 0, 0, 0, 0, 0,
                                    xbutton_scheme_none};

// These four tests accept a handle only when it is not 0 and its class still knows it.
bool live_text(ustring s) { return s != 0 && ustring_object_is(s) != 0; }
bool live_set(uint32_t s) { return s != 0 && setdata_object_is(s) != 0; }
bool live_entry(uint32_t e) { return e != 0 && entry_object_is(e) != 0; }
bool live_address(uint32_t a) { return a != 0 && manikap_kestrin_address_object_is(a) != 0; }

// Also serves a record that copy_into left half filled, since a handle there is either 0 or owned
// by the record. The reset at the end keeps a second call from destroying the same objects again.
void clear_record(xbutton_data* r) {
  if (r->file_name != 0) ustring_object_destroy(r->file_name);
  if (r->file_fields != 0) setdata_object_destroy(r->file_fields);
  if (r->entry != 0) entry_object_destroy(r->entry);
  if (r->address != 0) manikap_kestrin_address_object_destroy(r->address);
  if (r->uri != 0) ustring_object_destroy(r->uri);
  *r = empty_button;
}

// Data that a button of its kind may hold.
bool fits_kind(const xbutton_data* d) {
  // Fields of the other kinds must hold their neutral values, which are 200 and 300 for nature and
  // scheme. Site data with nature 0, for example, is refused.
  switch (d->kind) {
    case xbutton_kind_slide:
      // The data set and the entry may be 0, but a handle that is given must be live; a dead one
      // refuses the whole data instead of being dropped.
      return d->nature >= xbutton_nature_static && d->nature <= xbutton_nature_embedded &&
             live_text(d->file_name) && (d->file_fields == 0 || live_set(d->file_fields)) &&
             (d->entry == 0 || live_entry(d->entry)) && d->address == 0 && d->uri == 0 &&
             d->scheme == xbutton_scheme_none;
    case xbutton_kind_site:
      return live_address(d->address) && d->nature == xbutton_nature_none && d->file_name == 0 &&
             d->file_fields == 0 && d->entry == 0 && d->uri == 0 &&
             d->scheme == xbutton_scheme_none;
    case xbutton_kind_way_out:
      return live_text(d->uri) && d->scheme != xbutton_scheme_none &&
             d->nature == xbutton_nature_none && d->file_name == 0 && d->file_fields == 0 &&
             d->entry == 0 && d->address == 0;
    // Kind 100 ends here too, so a button is emptied with xbutton_clear, not by setting empty
    // data.
    default:
      return false;
  }
}

// The record, empty on entry, takes the source's plain fields and copies of its live objects.
int32_t copy_into(xbutton_data* r, const xbutton_data* d) {
  // The kind is written before the objects are copied, so a copy that fails midway leaves a record
  // that no longer counts as empty. Both callers therefore run clear_record on failure.
  r->kind = d->kind;
  r->nature = d->nature;
  r->cache = d->cache;
  r->scheme = d->scheme;
  if (live_text(d->file_name)) {
    // The new handle goes into the record before the content is copied, so that clear_record finds
    // and destroys it if the copy fails. The objects below follow the same pattern.
    if ((r->file_name = ustring_object_create()) == 0 ||
        ustring_full_copy(r->file_name, d->file_name) == 0) {
      return 0;
    }
  }
  if (live_set(d->file_fields)) {
    if ((r->file_fields = setdata_object_create()) == 0 ||
        setdata_full_copy(r->file_fields, d->file_fields) == 0) {
      return 0;
    }
  }
  if (live_entry(d->entry)) {
    if ((r->entry = entry_object_create()) == 0 || entry_full_copy(r->entry, d->entry) == 0) {
      return 0;
    }
  }
  if (live_address(d->address)) {
    if ((r->address = manikap_kestrin_address_object_create()) == 0 ||
        manikap_kestrin_address_full_copy(r->address, d->address) == 0) {
      return 0;
    }
  }
  if (live_text(d->uri)) {
    if ((r->uri = ustring_object_create()) == 0 || ustring_full_copy(r->uri, d->uri) == 0) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

int32_t xbutton_unit_takeoff() { return own_class.takeoff("xbutton", xbutton_max_objects); }

int32_t xbutton_unit_landing() { return own_class.landing(); }

int32_t xbutton_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t xbutton_object_create() {
  const uint32_t handle = own_class.create();
  if (handle != 0) *own_class.find(handle) = empty_button;
  return handle;
}

int32_t xbutton_object_destroy(uint32_t button) { return own_class.destroy(button, clear_record); }

int32_t xbutton_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t xbutton_clear(uint32_t button) {
  xbutton_data* r = own_class.find(button);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t xbutton_set_data(uint32_t button, const xbutton_data* data) {
  xbutton_data* r = own_class.find(button);
  // A filled button refuses new data until it is cleared; otherwise copy_into would overwrite
  // handles it still owns.
  if (r == nullptr || data == nullptr || r->kind != xbutton_kind_none || !fits_kind(data)) return 0;
  if (copy_into(r, data) == 0) {
    clear_record(r);
    return 0;
  }
  return 1;
}

// The handles given out are the button's own, not copies: the caller must not destroy them, and
// they end when the button is cleared, destroyed or made the target of a copy.
int32_t xbutton_get_data(uint32_t button, xbutton_data* data) {
  const xbutton_data* r = own_class.find(button);
  if (r == nullptr || data == nullptr) return 0;
  *data = *r;
  return 1;
}

int32_t xbutton_full_copy(uint32_t target, uint32_t source) {
  xbutton_data* t = own_class.find(target);
  const xbutton_data* s = own_class.find(source);
  if (t == nullptr || s == nullptr) return 0;
  // Must come before the clearing below, which would otherwise destroy the source's objects before
  // they are copied.
  if (t == s) return 1;
  // The target may be filled; its old content is gone even when the copy then fails. An empty
  // source gives an empty target and a result of 1.
  clear_record(t);
  if (copy_into(t, s) == 0) {
    clear_record(t);
    return 0;
  }
  return 1;
}
