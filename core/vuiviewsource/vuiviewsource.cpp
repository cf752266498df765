/*
 * Keeps the texts, position and status of the source viewer in one record per model and hands them
 * out while the model is initialised. Creation makes the strings once; init loads the labels and
 * opens the model to the setters and getters, and clear closes it again but keeps the strings. The
 * private helpers do the shared work: set_text and text_of serve the four source texts, label_of
 * the six labels. The class object own_class holds the records and does the handle work, so unit
 * takeoff has to come before the first create.
 */
#include "vuiviewsource/vuiviewsource.h"

#include "vuiabout/vuiabout-window.h"

namespace {

// The four texts of the shown source, in the order of the fields below.
enum source_text : uint32_t { text_address, text_file_name, text_content, text_message, text_count };

// The string handles in labels and texts stay the same from creation to release; only their
// content changes. The plain fields go back to their starting values on each clear.
struct viewsource_record {
  int32_t initialised;
  kpuit uit;
  int32_t visible;
  ustring labels[vuiviewsource_label_count];
  ustring texts[text_count];
  int32_t line;
  int32_t column;
  // 100 until a code from 101 to 106 is set.
  int32_t status;
};

constinit window_model_class<viewsource_record> own_class;

viewsource_record* record_of(vuiviewsource model) { return own_class.find(model); }

viewsource_record* initialised_record(vuiviewsource model) { return own_class.initialised(model); }

int32_t load_labels(viewsource_record* r) {
  return own_class.load_labels(r->uit, vuiviewsource_labels, r->labels);
}

// The strings go first, because the reset of the record below wipes the only handles to them.
void release(viewsource_record* r) {
  own_class.release_strings(r->labels, r->texts);
  *r = {};
}

// The record's own objects: 1, or 0 when one could not be made.
int32_t make(viewsource_record* r) {
  // Set by hand because the neutral status is 100, not 0.
  r->status = vuiviewsource_status_none;
  return own_class.make_strings(r->labels, r->texts) ? 1 : 0;
}

ustring label_of(vuiviewsource model, uint32_t order) { return own_class.label(model, order); }

// Fails on a model that is not initialised and on a dead text, in both cases before the stored
// text is touched.
int32_t set_text(vuiviewsource model, source_text which, ustring text) {
  viewsource_record* r = initialised_record(model);
  if (r == nullptr || ustring_object_is(text) == 0) return 0;
  // The content is copied into the model's own string, so the caller keeps its text, and a handle
  // given out earlier by text_of stays the right one and shows the new content.
  return ustring_full_copy(r->texts[which], text);
}

// A result of 0 means no initialised model; a text that was never set still gives its live, empty
// string.
ustring text_of(vuiviewsource model, source_text which) {
  const viewsource_record* r = initialised_record(model);
  return r != nullptr ? r->texts[which] : 0;
}

}  // namespace

int32_t vuiviewsource_unit_takeoff() {
  return own_class.takeoff("vuiviewsource", vuiviewsource_max_objects);
}
int32_t vuiviewsource_unit_landing() { return own_class.landing(); }
int32_t vuiviewsource_unit_is_cruising() { return own_class.is_cruising(); }

vuiviewsource vuiviewsource_object_create() { return own_class.create(make, release); }

int32_t vuiviewsource_object_destroy(vuiviewsource model) {
  return own_class.destroy(model, vuiviewsource_clear, release);
}

int32_t vuiviewsource_object_is(vuiviewsource handle) { return own_class.is(handle); }

// Takes the record through record_of, so it also works on a model that is not initialised yet.
int32_t vuiviewsource_clear(vuiviewsource model) {
  viewsource_record* r = record_of(model);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->uit = 0;
  r->visible = 0;
  r->line = 0;
  r->column = 0;
  r->status = vuiviewsource_status_none;
  // The plain fields are already reset here, so a result of 0 speaks only of the strings.
  return own_class.clear_strings(r->labels, r->texts) ? 1 : 0;
}

int32_t vuiviewsource_init(vuiviewsource model, kpuit uit) {
  viewsource_record* r = own_class.start_init(model, uit, vuiviewsource_clear);
  if (r == nullptr) return 0;
  r->visible = 0;
  if (load_labels(r) == 0) return 0;
  // Set last: when the labels cannot be loaded, init returns before the model is marked as ready.
  r->initialised = 1;
  return 1;
}

// Uses the UI texts kept in the record since init, so the caller passes none.
int32_t vuiviewsource_update_language(vuiviewsource model) {
  viewsource_record* r = initialised_record(model);
  return r != nullptr ? load_labels(r) : 0;
}

int32_t vuiviewsource_set_visibility(vuiviewsource model, int32_t visible) {
  return own_class.set_visibility(model, visible);
}

int32_t vuiviewsource_is_visible(vuiviewsource model) { return own_class.is_visible(model); }

// The number is the position in vuiviewsource_labels, not the label's id: 0 stands for id 800 and
// 5, the close button, for id 102.
ustring vuiviewsource_get_title_label(vuiviewsource model) { return label_of(model, 0); }
ustring vuiviewsource_get_kestrin_address_label(vuiviewsource model) { return label_of(model, 1); }
ustring vuiviewsource_get_source_filename_label(vuiviewsource model) { return label_of(model, 2); }
ustring vuiviewsource_get_line_label(vuiviewsource model) { return label_of(model, 3); }
ustring vuiviewsource_get_column_label(vuiviewsource model) { return label_of(model, 4); }
ustring vuiviewsource_get_close_button_label(vuiviewsource model) { return label_of(model, 5); }

int32_t vuiviewsource_set_kestrin_address_value(vuiviewsource model, ustring text) {
  return set_text(model, text_address, text);
}
ustring vuiviewsource_get_kestrin_address_value(vuiviewsource model) {
  return text_of(model, text_address);
}
int32_t vuiviewsource_set_source_filename_value(vuiviewsource model, ustring text) {
  return set_text(model, text_file_name, text);
}
ustring vuiviewsource_get_source_filename_value(vuiviewsource model) {
  return text_of(model, text_file_name);
}
int32_t vuiviewsource_set_source_content(vuiviewsource model, ustring text) {
  return set_text(model, text_content, text);
}
ustring vuiviewsource_get_source_content(vuiviewsource model) { return text_of(model, text_content); }
int32_t vuiviewsource_set_status_message(vuiviewsource model, ustring text) {
  return set_text(model, text_message, text);
}
ustring vuiviewsource_get_status_message(vuiviewsource model) { return text_of(model, text_message); }

int32_t vuiviewsource_set_line_col_values(vuiviewsource model, int32_t line, int32_t column) {
  viewsource_record* r = initialised_record(model);
  if (r == nullptr) return 0;
  r->line = line;
  r->column = column;
  return 1;
}

int32_t vuiviewsource_get_line_value(vuiviewsource model) {
  const viewsource_record* r = initialised_record(model);
  // The failure value is -1 because 0 is a real value here, the one a fresh or cleared model
  // holds.
  return r != nullptr ? r->line : -1;
}

int32_t vuiviewsource_get_column_value(vuiviewsource model) {
  const viewsource_record* r = initialised_record(model);
  return r != nullptr ? r->column : -1;
}

int32_t vuiviewsource_set_status_code(vuiviewsource model, int32_t code) {
  viewsource_record* r = initialised_record(model);
  // The range starts above the neutral value: 101 and 106 are stored, 100 and 107 refused. A model
  // gets back to 100 through clear, not through this setter.
  if (r == nullptr || code < vuiviewsource_status_first || code > vuiviewsource_status_last) return 0;
  r->status = code;
  return 1;
}

int32_t vuiviewsource_get_status_code(vuiviewsource model) {
  const viewsource_record* r = initialised_record(model);
  return r != nullptr ? r->status : -1;
}
