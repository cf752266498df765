/*
 * Keeps the state behind the form that asks for one value: nine labels that follow the UI
 * language, and the content of the current binding, which is the title, the entry, the file name,
 * the data set, the nature and the cache. Init loads only the labels; the binding is filled
 * afterwards through the title and file information setters and the entry handle. Resetting the
 * value empties the binding and keeps labels and flags, so the model can be bound again without
 * another init.
 */
#include "vuientry/vuientry.h"

#include "entry/entry.h"
#include "setdata/setdata.h"
#include "vuiabout/vuiabout-window.h"

namespace {

struct entry_model_record {
  int32_t initialised;
  kpuit uit;
  int32_t visible;
  ustring labels[vuientry_label_count];
  ustring title;
  uint32_t entry;
  ustring file_name;
  int32_t nature;
  int32_t cache;
  uint32_t data_set;
};

constinit window_model_class<entry_model_record> own_class;

entry_model_record* record_of(vuientry model) { return own_class.find(model); }

entry_model_record* initialised_record(vuientry model) { return own_class.initialised(model); }

int32_t load_labels(entry_model_record* r) {
  return own_class.load_labels(r->uit, vuientry_labels, r->labels);
}

// Shared by clear and by the reset operation. The numbers are set first and so hold their empty
// values even when an object fails to clear; the first failure ends the chain and leaves the later
// objects untouched.
int32_t reset_value(entry_model_record* r) {
  r->nature = vuientry_nature_none;
  r->cache = 0;
  if (ustring_clear(r->title) == 0 || entry_clear(r->entry) == 0 ||
      ustring_clear(r->file_name) == 0 || setdata_clear(r->data_set) == 0) {
    return 0;
  }
  return 1;
}

void release(entry_model_record* r) {
  own_class.release_strings(r->labels, r->title);
  // The entry and the data set have their own destroy functions and may be 0 after a partly failed
  // make, hence the tests.
  if (r->entry != 0) entry_object_destroy(r->entry);
  own_class.release_strings(r->file_name);
  if (r->data_set != 0) setdata_object_destroy(r->data_set);
  *r = {};
}

// The record's own objects: 1, or 0 when one could not be made.
int32_t make(entry_model_record* r) {
  // The empty nature is 400, not 0, so a zeroed record is not yet a valid empty model.
  r->nature = vuientry_nature_none;
  const bool made = own_class.make_strings(r->labels, r->title);
  r->entry = entry_object_create();
  const bool named = own_class.make_strings(r->file_name);
  r->data_set = setdata_object_create();
  return made && r->entry != 0 && named && r->data_set != 0 ? 1 : 0;
}

// The order is the position in vuientry_labels, not the label number: 5 stands for label 101 and 6
// for 705.
ustring label_of(vuientry model, uint32_t order) { return own_class.label(model, order); }

}  // namespace

int32_t vuientry_unit_takeoff() { return own_class.takeoff("vuientry", vuientry_max_objects); }
int32_t vuientry_unit_landing() { return own_class.landing(); }
int32_t vuientry_unit_is_cruising() { return own_class.is_cruising(); }

vuientry vuientry_object_create() { return own_class.create(make, release); }

int32_t vuientry_object_destroy(vuientry model) {
  return own_class.destroy(model, vuientry_clear, release);
}

int32_t vuientry_object_is(vuientry handle) { return own_class.is(handle); }

int32_t vuientry_clear(vuientry model) {
  // Works without the initialised flag, as destroy needs, and drops the flags before the objects,
  // so even a failed clear leaves the model counted as not initialised.
  entry_model_record* r = record_of(model);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->uit = 0;
  r->visible = 0;
  if (!own_class.clear_strings(r->labels)) return 0;
  return reset_value(r);
}

int32_t vuientry_init(vuientry model, kpuit uit) {
  entry_model_record* r = own_class.start_init(model, uit, vuientry_clear);
  if (r == nullptr) return 0;
  if (load_labels(r) == 0) return 0;
  r->initialised = 1;
  return 1;
}

int32_t vuientry_update_language(vuientry model) {
  entry_model_record* r = initialised_record(model);
  return r != nullptr ? load_labels(r) : 0;
}

int32_t vuientry_set_visibility(vuientry model, int32_t visible) {
  return own_class.set_visibility(model, visible);
}

int32_t vuientry_is_visible(vuientry model) { return own_class.is_visible(model); }

ustring vuientry_get_previous_label(vuientry model) { return label_of(model, 0); }
ustring vuientry_get_next_label(vuientry model) { return label_of(model, 1); }
ustring vuientry_get_reset_label(vuientry model) { return label_of(model, 2); }
ustring vuientry_get_continue_label(vuientry model) { return label_of(model, 3); }
ustring vuientry_get_submit_button_label(vuientry model) { return label_of(model, 4); }
ustring vuientry_get_cancel_button_label(vuientry model) { return label_of(model, 5); }
ustring vuientry_get_notice_mandatory_label(vuientry model) { return label_of(model, 6); }
ustring vuientry_get_notice_optional_label(vuientry model) { return label_of(model, 7); }
ustring vuientry_get_notice_none_label(vuientry model) { return label_of(model, 8); }

int32_t vuientry_set_title(vuientry model, ustring title) {
  entry_model_record* r = initialised_record(model);
  // Because an empty text is refused here, an empty title in the model means that none is set.
  if (r == nullptr || ustring_object_is(title) == 0 || ustring_is_empty(title) != 0) return 0;
  return ustring_full_copy(r->title, title);
}

ustring vuientry_get_title(vuientry model) {
  const entry_model_record* r = initialised_record(model);
  return r != nullptr ? r->title : 0;
}

uint32_t vuientry_get_entry_read_write(vuientry model) {
  const entry_model_record* r = initialised_record(model);
  return r != nullptr ? r->entry : 0;
}

// Same handle as above: read-only is a promise of the caller, since a plain number cannot enforce
// it.
uint32_t vuientry_get_entry_read_only(vuientry model) { return vuientry_get_entry_read_write(model); }

int32_t vuientry_set_file_info(vuientry model, const vuientry_file_info* info) {
  entry_model_record* r = initialised_record(model);
  if (r == nullptr || info == nullptr || ustring_object_is(info->file_name) == 0 ||
      ustring_is_empty(info->file_name) != 0 || setdata_object_is(info->data_set) == 0) {
    return 0;
  }
  // The name goes first: if its copy fails, nature and cache still hold their old values.
  if (ustring_full_copy(r->file_name, info->file_name) == 0) return 0;
  r->nature = info->nature;
  r->cache = info->cache;
  // A 0 from this last copy comes after the name, nature and cache were replaced;
  // vuientry_reset_entry_value empties the whole binding.
  return setdata_full_copy(r->data_set, info->data_set);
}

int32_t vuientry_get_file_info(vuientry model, vuientry_file_info* out) {
  const entry_model_record* r = initialised_record(model);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->file_name, r->nature, r->cache, r->data_set};
  return 1;
}

int32_t vuientry_reset_entry_value(vuientry model) {
  entry_model_record* r = initialised_record(model);
  return r != nullptr ? reset_value(r) : 0;
}
