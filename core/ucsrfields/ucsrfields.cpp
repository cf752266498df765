/*
 * Hands out the fields of one requester block in strict order, keeping the progress in a record
 * behind each handle. ucsrfields_init empties the record, has the block validated and loads the
 * field set; every later read compares the wanted key with the one at the cursor and copies the
 * value out. Since the cursor and state outlive a call, several components can take their own
 * fields from one reader in turn, each starting where the last one stopped. Reads need a
 * successful ucsrfields_init first.
 */
#include "ucsrfields/ucsrfields.h"

#include "rootclass/rootclass.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"

namespace {

enum reader_state : uint32_t { state_empty = 0, state_reading = 1, state_stopped = 2, state_exhausted = 3 };

struct record {
  uint32_t state;
  uint32_t cursor;
  ucsrtoolbox_fieldset* fields;
  // The network identifier for a path, the component for a question or answer; the three ref
  // functions look at kind to tell which.
  ustring id;
  ustring subject;
  uint32_t kind;
};

constinit rootclass_class_unit<record> own_class;

bool reset(record* r) {
  r->state = state_empty;
  r->cursor = 0;
  r->kind = 0;
  // Each clear has its own variable so that one failing does not keep the next from running, as a
  // chained && would.
  const bool a = ucsrtoolbox_fieldset_clear(r->fields) == 1;
  const bool b = ustring_clear(r->id) == 1;
  const bool c = ustring_clear(r->subject) == 1;
  return a && b && c;
}

}  // namespace

int32_t ucsrfields_unit_takeoff() { return own_class.takeoff("ucsrfields", ucsrfields_max_objects); }
int32_t ucsrfields_unit_landing() { return own_class.landing(); }
int32_t ucsrfields_unit_is_cruising() { return own_class.is_cruising(); }

ucsrfields ucsrfields_object_create() {
  const ucsrfields handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->fields = ucsrtoolbox_fieldset_create(ucsrtoolbox_max_fields);
  r->id = ustring_object_create();
  r->subject = ustring_object_create();
  // A partly built record goes through the ordinary destroy, which gives back whatever was
  // created.
  if (r->fields == nullptr || r->id == 0 || r->subject == 0) {
    ucsrfields_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t ucsrfields_object_destroy(ucsrfields handle) {
  return own_class.destroy(handle, [](record* r) {
    ucsrtoolbox_fieldset_destroy(r->fields);
    ustring_object_destroy(r->id);
    ustring_object_destroy(r->subject);
  });
}

int32_t ucsrfields_object_is(ucsrfields handle) { return own_class.is(handle); }

int32_t ucsrfields_clear(ucsrfields handle) {
  record* r = own_class.find(handle);
  return r != nullptr && reset(r) ? 1 : 0;
}

int32_t ucsrfields_init(ucsrfields handle, uint32_t kind, ustring block, ucsr_block_error* error) {
  if (error == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) {
    error->code = 310001;
    return 0;
  }
  if (kind < 1 || kind > 3) {
    error->code = 310022;
    return 0;
  }
  if (ustring_object_is(block) != 1) {
    error->code = 310002;
    return 0;
  }
  // Emptying comes before validation, so a block refused below leaves the state at empty and later
  // reads give 5 instead of fields of the previous block.
  if (!reset(r)) {
    error->code = 305001;
    return 0;
  }
  // A path has no subject, so the validator gets 0 in its place.
  const ustring subject = kind == ucsrva_kind_path ? 0 : r->subject;
  if (ucsrva_validate_ucsr_block(kind, block, r->id, subject, error) != 1) return 0;
  uint32_t code = 0;
  if (ucsrva_fieldset_from_ucsr_block(r->fields, kind, block, &code) != 1) {
    // The validator may already have filled the strings, so they are emptied again.
    reset(r);
    error->code = 305002;
    return 0;
  }
  r->kind = kind;
  r->state = state_reading;
  return 1;
}

int32_t ucsrfields_get_fields_value(ucsrfields handle, const char* key, ustring value,
                                    int32_t mandatory, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  uint32_t failure = 0;
  if (r == nullptr) {
    failure = 1;
  } else if (key == nullptr) {
    failure = 2;
  } else if (ustring_object_is(value) != 1) {
    failure = 3;
  } else if (r->state == state_empty) {
    failure = 5;
  } else if (r->state == state_stopped) {
    failure = 6;
  } else if (r->state == state_exhausted) {
    failure = 8;
  } else if (r->state != state_reading) {
    failure = 5011;
  } else if (r->cursor >= r->fields->filled) {
    r->state = state_exhausted;
    failure = 8;
  } else if (ustring_same_string(r->fields->items[r->cursor].key, key) != 1) {
    // With mandatory 0 the state stays at reading, and the caller can try the next key on the same
    // field.
    if (mandatory != 0) r->state = state_stopped;
    failure = 7;
  } else if (ustring_full_copy(value, r->fields->items[r->cursor].value) != 1) {
    // The cursor has not moved, so the same field can be asked for again.
    failure = 5012;
  } else {
    ++r->cursor;
    // Success leaves *code as it was; callers must go by the result.
    return 1;
  }
  *code = failure;
  return 0;
}

int32_t ucsrfields_get_current_index(ucsrfields handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->cursor) : -1;
}

int32_t ucsrfields_get_remaining_field_count(ucsrfields handle) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return -1;
  // The comparison keeps the unsigned subtraction from going below zero.
  return r->cursor < r->fields->filled ? static_cast<int32_t>(r->fields->filled - r->cursor) : 0;
}

ustring ucsrfields_get_path_network_ref(ucsrfields handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && r->kind == ucsrva_kind_path ? r->id : 0;
}

ustring ucsrfields_get_qa_component_ref(ucsrfields handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && (r->kind == ucsrva_kind_question || r->kind == ucsrva_kind_answer) ? r->id
                                                                                             : 0;
}

ustring ucsrfields_get_qa_subject_ref(ucsrfields handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && (r->kind == ucsrva_kind_question || r->kind == ucsrva_kind_answer)
             ? r->subject
             : 0;
}
