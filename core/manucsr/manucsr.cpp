/*
 * Keeps a table of managers, each a thin layer between the caller and one network. Opening a path
 * turns it into a network identifier, that into a function table and that into a network object,
 * and the record stores table and object once the network's own open has succeeded. A fetch call
 * finds the record, checks what it can itself and jumps through the stored table, handing back the
 * network's result unchanged. Close, clear and destroy share reset, which destroys the network
 * object and blanks the record. The validation calls take no manager.
 */
#include "manucsr/manucsr.h"

#include "rootclass/rootclass.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrva/ucsrva.h"

namespace {

// object and operations are usable only while open is 1: path_open fills the three together as its
// last act and reset blanks them together. Test open before calling through operations, whose
// pointers are null in a blanked record.
struct record {
  int32_t open;
  uint32_t object;
  ucsr_network_functions operations;
};

constinit rootclass_class_unit<record> own_class;

// Destroys the network object of an open path; the manager is closed and its table empty.
void reset(record* r) {
  // open is tested first because a closed record has no function to call. Blanking the record
  // afterwards means that a second reset, as in clear followed by destroy, finds nothing left to
  // destroy.
  if (r->open != 0) r->operations.object_destroy(r->object);
  *r = record{};
}

// The false becomes the 0 that the public functions return on failure, so a check can write its
// code and leave in one statement.
bool fail(uint32_t* code, uint32_t value) {
  *code = value;
  return false;
}

// The record of an open manager, or null with the bad-handle or closed code written.
record* open_record(manucsr handle, uint32_t* code, uint32_t bad_handle, uint32_t closed) {
  // Suits the calls whose other arguments the manager does not check. Where it does check them,
  // their codes rank between bad handle and nothing open, so those functions look the record up
  // themselves.
  record* r = own_class.find(handle);
  if (r == nullptr) {
    *code = bad_handle;
    return nullptr;
  }
  if (r->open == 0) {
    *code = closed;
    return nullptr;
  }
  return r;
}

}  // namespace

int32_t manucsr_unit_takeoff() { return own_class.takeoff("manucsr", manucsr_max_objects); }
int32_t manucsr_unit_landing() { return own_class.landing(); }
int32_t manucsr_unit_is_cruising() { return own_class.is_cruising(); }

manucsr manucsr_object_create() { return own_class.create(); }

int32_t manucsr_object_destroy(manucsr handle) { return own_class.destroy(handle, reset); }

int32_t manucsr_object_is(manucsr handle) { return own_class.is(handle); }

int32_t manucsr_clear(manucsr handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

int32_t manucsr_path_open(manucsr handle, ustring path, uint32_t count, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 100001);
  if (ustring_object_is(path) != 1) return fail(code, 100002);
  if (count < 1 || count > manucsr_max_concurrent_fetches) return fail(code, 100005);
  if (r->open != 0) return fail(code, 100006);
  // A scratch string that receives the network identifier found in the path; it is needed only
  // until the registry has been asked.
  const ustring id = ustring_object_create();
  if (id == 0) return fail(code, 105001);
  ucsr_block_error error{0, 0, 0};
  ucsr_network_functions table{};
  uint32_t failure = 0;
  if (ucsrva_validate_path_generic(path, id, &error) != 1) {
    // Three cases: 310004 becomes 100002, a code above 999999 passes unchanged (1000004 stays
    // 1000004), and anything else, such as 310010, becomes 105002.
    failure = error.code == 310004 ? 100002 : error.code > 999999 ? error.code : 105002;
  } else if (ucsrswitch_get_network_functions(id, &table) != 1) {
    failure = 100003;
  }
  // Destroyed before failure is looked at, so that success and both kinds of failure free it.
  ustring_object_destroy(id);
  if (failure != 0) return fail(code, failure);
  const uint32_t object = table.object_create();
  if (object == 0) return fail(code, 105003);
  // The network has written its own code here, so none is added. The record does not know the new
  // object yet, so it must be destroyed on the spot or nothing would ever release it.
  if (table.path_open(object, path, count, code) != 1) {
    table.object_destroy(object);
    return 0;
  }
  // The record is first touched here; a failed open therefore leaves the manager closed and ready
  // for another try.
  r->operations = table;
  r->object = object;
  r->open = 1;
  return 1;
}

int32_t manucsr_path_is_open(manucsr handle) {
  const record* r = own_class.find(handle);
  // A bad handle and a closed manager both give 0; this call cannot tell them apart.
  return r != nullptr ? r->open : 0;
}

int32_t manucsr_path_close(manucsr handle, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = open_record(handle, code, 110001, 110002);
  if (r == nullptr) return 0;
  if (r->operations.path_close(r->object, code) != 1) return 0;
  // The network object goes with the path, so the next open creates a fresh one, possibly of
  // another network.
  reset(r);
  return 1;
}

int32_t manucsr_fetch_begin(manucsr handle, ustring target, uint32_t kind,
                            const ucsr_fetch_limits* limits, uint32_t* fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 200001);
  // The check returns 0 or the very code to report, which is why it is passed on as it is.
  const uint32_t refused = ucsrva_check_fetch_begin_arguments(target, kind, limits, fetch_id);
  if (refused != 0) return fail(code, refused);
  if (r->open == 0) return fail(code, 200007);
  return r->operations.fetch_begin(r->object, target, kind, limits, fetch_id, code);
}

int32_t manucsr_fetch_proceed(manucsr handle, uint32_t fetch_id, uint32_t* status,
                              ucsr_fetch_progress* progress, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 210001);
  if (status == nullptr) return fail(code, 210002);
  if (r->open == 0) return fail(code, 210003);
  return r->operations.fetch_proceed(r->object, fetch_id, status, progress, code);
}

int32_t manucsr_fetch_set_block(manucsr handle, uint32_t fetch_id, mstream_handle stream,
                                uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 220001);
  if (mstream_object_is(stream) != 1) return fail(code, 220002);
  if (r->open == 0) return fail(code, 220003);
  return r->operations.fetch_set_block(r->object, fetch_id, stream, code);
}

int32_t manucsr_fetch_get_block(manucsr handle, uint32_t fetch_id, mstream_handle stream,
                                uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 230001);
  if (mstream_object_is(stream) != 1) return fail(code, 230002);
  if (r->open == 0) return fail(code, 230003);
  return r->operations.fetch_get_block(r->object, fetch_id, stream, code);
}

int32_t manucsr_fetch_get_question(manucsr handle, uint32_t fetch_id, ustring text,
                                   uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 240001);
  if (ustring_object_is(text) != 1) return fail(code, 240002);
  if (r->open == 0) return fail(code, 240003);
  // Must follow the open test: a closed record has a null pointer here too, and would otherwise
  // report 245000 instead of 240003.
  if (r->operations.fetch_get_question == nullptr) return fail(code, 245000);
  return r->operations.fetch_get_question(r->object, fetch_id, text, code);
}

int32_t manucsr_fetch_set_answer(manucsr handle, uint32_t fetch_id, ustring text, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 250001);
  if (ustring_object_is(text) != 1) return fail(code, 250002);
  if (r->open == 0) return fail(code, 250003);
  // Tested after open for the same reason as in get_question.
  if (r->operations.fetch_set_answer == nullptr) return fail(code, 255000);
  return r->operations.fetch_set_answer(r->object, fetch_id, text, code);
}

int32_t manucsr_fetch_stop(manucsr handle, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = open_record(handle, code, 260001, 260002);
  return r != nullptr ? r->operations.fetch_stop(r->object, fetch_id, code) : 0;
}

int32_t manucsr_fetch_cancel(manucsr handle, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = open_record(handle, code, 270001, 270003);
  return r != nullptr ? r->operations.fetch_cancel(r->object, fetch_id, code) : 0;
}

int32_t manucsr_fetch_get_error(manucsr handle, uint32_t fetch_id, uint32_t* failure_class,
                                ucsr_fetch_error* error, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 280001);
  if (failure_class == nullptr) return fail(code, 280002);
  if (r->open == 0) return fail(code, 280004);
  // error is forwarded without a check, so the answer to a null one is left to the network.
  return r->operations.fetch_get_error(r->object, fetch_id, failure_class, error, code);
}

int32_t manucsr_fetch_end(manucsr handle, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = open_record(handle, code, 290001, 290002);
  return r != nullptr ? r->operations.fetch_end(r->object, fetch_id, code) : 0;
}

int32_t manucsr_validate_path_generic(ustring path, ustring network_id, ucsr_block_error* error) {
  return ucsrva_validate_path_generic(path, network_id, error);
}

int32_t manucsr_validate_path_for_network(ustring path, ustring network_id,
                                          ucsr_fields_error* error) {
  if (error == nullptr || ustring_object_is(path) != 1 || ustring_object_is(network_id) != 1) {
    return 0;
  }
  // The table is looked up afresh for this one call, and no network object is created:
  // validate_path takes just the path and the error.
  ucsr_network_functions table{};
  if (ucsrswitch_get_network_functions(network_id, &table) != 1) {
    error->code = 300003;
    return 0;
  }
  if (table.validate_path == nullptr) {
    error->code = 305000;
    return 0;
  }
  return table.validate_path(path, error);
}

int32_t manucsr_validate_network_identifier_generic(ustring text) {
  return ucsrva_validate_network_identifier_generic(text);
}

int32_t manucsr_validate_target_name(ustring text) { return ucsrva_validate_target_name(text); }

int32_t manucsr_normalize_path_generic(ustring path, ustring out) {
  return ucsrva_normalize_path_generic(path, out);
}
