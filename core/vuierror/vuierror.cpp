/*
 * Keeps the state behind the error window. Title and close button come from the UI texts and
 * follow the language; the message and its link are supplied by whoever raises the error and are
 * copied as they stand. There is no separate raised flag: an error counts as raised while the
 * message is non-empty. Init has to succeed before an error can be raised, and clear removes the
 * error along with the loaded texts.
 */
#include "vuierror/vuierror.h"

#include "vuiabout/vuiabout-window.h"

namespace {

struct error_record {
  int32_t initialised;
  kpuit uit;
  int32_t visible;
  int32_t opened;
  int32_t shutdown_error;
  ustring title;
  ustring information;
  ustring link;
  ustring close_button;
};

constinit window_model_class<error_record> own_class;

error_record* record_of(vuierror error) { return own_class.find(error); }

error_record* initialised_record(vuierror error) { return own_class.initialised(error); }

int32_t load_texts(error_record* r) {
  if (kpuit_get_label_text_value(r->uit, vuierror_label_title, r->title) == 0 ||
      kpuit_get_label_text_value(r->uit, vuierror_label_close_button, r->close_button) == 0) {
    // Only the two texts loaded here are emptied, so a raised message and its link outlive a
    // failed language update.
    ustring_clear(r->title);
    ustring_clear(r->close_button);
    return 0;
  }
  return 1;
}

void release(error_record* r) {
  // Frees the four texts only; the UI texts behind uit are not the record's own and are merely
  // forgotten.
  own_class.release_strings(r->title, r->information, r->link, r->close_button);
  *r = {};
}

// The record's own objects: 1, or 0 when one could not be made.
int32_t make(error_record* r) {
  return own_class.make_strings(r->title, r->information, r->link, r->close_button) ? 1 : 0;
}

}  // namespace

int32_t vuierror_unit_takeoff() { return own_class.takeoff("vuierror", vuierror_max_objects); }
int32_t vuierror_unit_landing() { return own_class.landing(); }
int32_t vuierror_unit_is_cruising() { return own_class.is_cruising(); }

vuierror vuierror_object_create() { return own_class.create(make, release); }

int32_t vuierror_object_destroy(vuierror error) {
  return own_class.destroy(error, vuierror_clear, release);
}

int32_t vuierror_object_is(vuierror handle) { return own_class.is(handle); }

int32_t vuierror_clear(vuierror error) {
  // Asks for a live handle, not for the initialised flag, because destroy runs this on models that
  // never got through init.
  error_record* r = record_of(error);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->uit = 0;
  r->visible = 0;
  r->opened = 0;
  r->shutdown_error = 0;
  return own_class.clear_strings(r->title, r->information, r->link, r->close_button) ? 1 : 0;
}

int32_t vuierror_init(vuierror error, kpuit uit) {
  error_record* r = own_class.start_init(error, uit, vuierror_clear);
  if (r == nullptr) return 0;
  r->visible = 0;
  if (load_texts(r) == 0) return 0;
  r->initialised = 1;
  return 1;
}

int32_t vuierror_update_language(vuierror error) {
  error_record* r = initialised_record(error);
  return r != nullptr ? load_texts(r) : 0;
}

int32_t vuierror_set_visibility(vuierror error, int32_t visible) {
  return own_class.set_visibility(error, visible);
}

int32_t vuierror_is_visible(vuierror error) { return own_class.is_visible(error); }

int32_t vuierror_open(vuierror error) { return own_class.set_opened(error, 1); }

int32_t vuierror_close(vuierror error) { return own_class.set_opened(error, 0); }

int32_t vuierror_is_opened(vuierror error) { return own_class.is_opened(error); }

ustring vuierror_get_title_label(vuierror error) {
  return own_class.get<&error_record::title>(error);
}

ustring vuierror_get_text_information_label(vuierror error) {
  return own_class.get<&error_record::information>(error);
}

ustring vuierror_get_error_link_label(vuierror error) {
  return own_class.get<&error_record::link>(error);
}

ustring vuierror_get_close_button_label(vuierror error) {
  return own_class.get<&error_record::close_button>(error);
}

int32_t vuierror_raise_error(vuierror error, ustring text, ustring link, int32_t shutdown_error) {
  error_record* r = initialised_record(error);
  // Both handles must be live, but either text may be empty: an error without a link passes an
  // empty text here, not 0.
  if (r == nullptr || ustring_object_is(text) == 0 || ustring_object_is(link) == 0) return 0;
  if (ustring_full_copy(r->information, text) == 0 || ustring_full_copy(r->link, link) == 0) return 0;
  // A non-zero value is stored as 1, so -1 and 5 both read back as 1.
  r->shutdown_error = shutdown_error != 0 ? 1 : 0;
  return 1;
}

int32_t vuierror_error_raised(vuierror error) {
  const error_record* r = initialised_record(error);
  // Read from the message itself: raising with an empty text returns 1 there, yet this still gives
  // 0.
  return r != nullptr && ustring_is_empty(r->information) == 0 ? 1 : 0;
}

int32_t vuierror_is_shutdown_error(vuierror error) {
  return own_class.get<&error_record::shutdown_error>(error);
}

// Changes the flag alone; the message and link stay as they are, and no error need be raised.
int32_t vuierror_set_shutdown_error(vuierror error, int32_t shutdown_error) {
  error_record* r = initialised_record(error);
  if (r == nullptr) return 0;
  r->shutdown_error = shutdown_error != 0 ? 1 : 0;
  return 1;
}
