/*
 * Keeps the state behind the address window: texts that follow the UI language, and content that
 * does not, namely the address and the suggestion. The error sits between the two, because its
 * label number is kept so that its text can be read again in another language. Init resets the
 * error label and loads the texts before it sets the initialised flag, which the setters, the
 * language update and the error functions require. The objects live from make to release; in
 * between only their content changes.
 */
#include "vuiaccess/vuiaccess.h"

#include "nlist/nlist.h"
#include "vuiabout/vuiabout-window.h"

namespace {

struct access_record {
  int32_t initialised;
  kpuit uit;
  int32_t visible;
  int32_t opened;
  ustring title;
  ustring text_information;
  ustring placeholder;
  uint32_t address;  // code points
  ustring suggestion;
  // 0 for no error, otherwise a number that vuiaccess_is_error_label accepted.
  uint32_t error_label;
  ustring error_information;
  ustring ok_button;
  ustring cancel_button;
};

constinit window_model_class<access_record> own_class;

access_record* record_of(vuiaccess access) { return own_class.find(access); }

access_record* initialised_record(vuiaccess access) { return own_class.initialised(access); }

// Leaves out the address and the suggestion, which load_texts does not write and which could not
// be read again from the labels.
void empty_loaded_texts(access_record* r) {
  ustring_clear(r->title);
  ustring_clear(r->text_information);
  ustring_clear(r->placeholder);
  ustring_clear(r->error_information);
  ustring_clear(r->ok_button);
  ustring_clear(r->cancel_button);
}

int32_t load_texts(access_record* r) {
  // With error_label 305 the labels read are 300, 301, 302, 305, 100 and 101. With 0 the fourth is
  // skipped, and the error text is left as it is.
  const bool ok =
      kpuit_get_label_text_value(r->uit, vuiaccess_label_title, r->title) != 0 &&
      kpuit_get_label_text_value(r->uit, vuiaccess_label_text_information, r->text_information) != 0 &&
      kpuit_get_label_text_value(r->uit, vuiaccess_label_placeholder, r->placeholder) != 0 &&
      (r->error_label == 0 ||
       kpuit_get_label_text_value(r->uit, r->error_label, r->error_information) != 0) &&
      kpuit_get_label_text_value(r->uit, vuiaccess_label_ok_button, r->ok_button) != 0 &&
      kpuit_get_label_text_value(r->uit, vuiaccess_label_cancel_button, r->cancel_button) != 0;
  // error_label survives the emptying, so a later load that succeeds brings the error text back.
  if (!ok) empty_loaded_texts(r);
  return ok ? 1 : 0;
}

void release(access_record* r) {
  own_class.release_strings(r->title, r->text_information, r->placeholder, r->suggestion,
                            r->error_information, r->ok_button, r->cancel_button);
  if (r->address != 0) nlist_int32_object_destroy(r->address);
  *r = {};
}

// The record's own objects: 1, or 0 when one could not be made.
int32_t make(access_record* r) {
  const bool made =
      own_class.make_strings(r->title, r->text_information, r->placeholder, r->suggestion,
                             r->error_information, r->ok_button, r->cancel_button);
  r->address = nlist_int32_object_create();
  return made && r->address != 0 ? 1 : 0;
}

}  // namespace

int32_t vuiaccess_unit_takeoff() { return own_class.takeoff("vuiaccess", vuiaccess_max_objects); }
int32_t vuiaccess_unit_landing() { return own_class.landing(); }
int32_t vuiaccess_unit_is_cruising() { return own_class.is_cruising(); }

// The ranges have gaps: 309 and 336 to 338 are refused, while 310 and 339 pass. 0 is refused as
// well, which keeps it free to mean no error.
int32_t vuiaccess_is_error_label(uint32_t label) {
  return label == 103 || (label >= 303 && label <= 308) || (label >= 310 && label <= 335) ||
                 label == 339
             ? 1
             : 0;
}

vuiaccess vuiaccess_object_create() { return own_class.create(make, release); }

int32_t vuiaccess_object_destroy(vuiaccess access) {
  return own_class.destroy(access, vuiaccess_clear, release);
}

int32_t vuiaccess_object_is(vuiaccess handle) { return own_class.is(handle); }

int32_t vuiaccess_clear(vuiaccess access) {
  access_record* r = record_of(access);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->uit = 0;
  r->visible = 0;
  r->opened = 0;
  r->error_label = 0;
  // A failure is remembered instead of ending the function, so the remaining objects are still
  // tried and the result is 1 only when all of them were emptied.
  int32_t ok = nlist_int32_clear(r->address) != 0 ? 1 : 0;
  const ustring texts[] = {r->title,      r->text_information,  r->placeholder, r->suggestion,
                           r->error_information, r->ok_button, r->cancel_button};
  for (ustring text : texts) {
    if (ustring_clear(text) == 0) ok = 0;
  }
  return ok;
}

int32_t vuiaccess_init(vuiaccess access, kpuit uit) {
  access_record* r = own_class.start_init(access, uit, vuiaccess_clear);
  if (r == nullptr) return 0;
  r->visible = 0;
  // Must come before load_texts, which would otherwise read the text of an earlier error.
  r->error_label = 0;
  if (load_texts(r) == 0) return 0;
  r->initialised = 1;
  return 1;
}

int32_t vuiaccess_update_language(vuiaccess access) {
  access_record* r = initialised_record(access);
  return r != nullptr ? load_texts(r) : 0;
}

int32_t vuiaccess_set_visibility(vuiaccess access, int32_t visible) {
  return own_class.set_visibility(access, visible);
}

int32_t vuiaccess_is_visible(vuiaccess access) { return own_class.is_visible(access); }

int32_t vuiaccess_open(vuiaccess access) { return own_class.set_opened(access, 1); }

int32_t vuiaccess_close(vuiaccess access) { return own_class.set_opened(access, 0); }

int32_t vuiaccess_is_opened(vuiaccess access) { return own_class.is_opened(access); }

// Each use below expands to one getter. The address getter hands out the handle of the list, the
// error label getter the number itself.
#define VUIACCESS_GETTER(name, type, field) \
  type name(vuiaccess access) { return own_class.get<&access_record::field>(access); }
VUIACCESS_GETTER(vuiaccess_get_title_label, ustring, title)
VUIACCESS_GETTER(vuiaccess_get_text_information_label, ustring, text_information)
VUIACCESS_GETTER(vuiaccess_get_input_address_placeholder, ustring, placeholder)
VUIACCESS_GETTER(vuiaccess_get_error_information_label, ustring, error_information)
VUIACCESS_GETTER(vuiaccess_get_ok_button_label, ustring, ok_button)
VUIACCESS_GETTER(vuiaccess_get_cancel_button_label, ustring, cancel_button)
VUIACCESS_GETTER(vuiaccess_get_input_address_value, uint32_t, address)
VUIACCESS_GETTER(vuiaccess_get_address_suggestion, ustring, suggestion)
VUIACCESS_GETTER(vuiaccess_get_error_label, uint32_t, error_label)
#undef VUIACCESS_GETTER

int32_t vuiaccess_set_input_address_value(vuiaccess access, uint32_t code_points) {
  access_record* r = initialised_record(access);
  // The caller's list is checked for being live and then copied, so it remains the caller's to
  // destroy.
  if (r == nullptr || nlist_int32_object_is(code_points) == 0) return 0;
  return nlist_int32_full_copy(r->address, code_points);
}

int32_t vuiaccess_set_address_suggestion(vuiaccess access, ustring text) {
  access_record* r = initialised_record(access);
  if (r == nullptr || ustring_object_is(text) == 0) return 0;
  return ustring_full_copy(r->suggestion, text);
}

int32_t vuiaccess_raise_error(vuiaccess access, uint32_t label) {
  access_record* r = initialised_record(access);
  if (r == nullptr || vuiaccess_is_error_label(label) == 0) return 0;
  // Read into a new text first, so that a label that cannot be read leaves the error as it was.
  const ustring text = ustring_object_create();
  if (text == 0) return 0;
  int32_t ok = kpuit_get_label_text_value(r->uit, label, text) != 0 &&
                       ustring_full_copy(r->error_information, text) != 0
                   ? 1
                   : 0;
  ustring_object_destroy(text);
  // The number changes only after its text is in place, so a failed copy cannot pair the new label
  // with the old text.
  if (ok != 0) r->error_label = label;
  return ok;
}

int32_t vuiaccess_reset_input_address_value(vuiaccess access) {
  access_record* r = initialised_record(access);
  if (r == nullptr) return 0;
  // The label is zeroed only when both the list and the text were emptied. The suggestion is not
  // touched.
  if (nlist_int32_clear(r->address) == 0 || ustring_clear(r->error_information) == 0) return 0;
  r->error_label = 0;
  return 1;
}
