/*
 * Keeps the state behind the About window in records found by an integer handle, and fills them
 * from the UI texts and the emblem table. Creation makes empty texts and an empty bitmap; init
 * then loads the labels, decodes the emblem and sets the initialised flag last. The language and
 * image updates need that flag and refill the same objects, so a handle from a getter keeps its
 * value while the content behind it changes.
 */
#include "vuiabout/vuiabout.h"

#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "vuiabout/vuiabout-window.h"

namespace {

struct about_record {
  int32_t initialised;
  // Kept after init because a language update reads the labels from it again; release does not
  // destroy it.
  kpuit uit;
  int32_t visible;
  int32_t opened;
  ustring title;
  bmp_handle emblem;
  ustring information;
  ustring close_button;
};

// constinit has the table ready before any dynamic initialisation runs, so no other static object
// can meet it half built.
constinit window_model_class<about_record> own_class;

about_record* record_of(vuiabout about) { return own_class.find(about); }

about_record* initialised_record(vuiabout about) { return own_class.initialised(about); }

void empty_texts(about_record* r) {
  ustring_clear(r->title);
  ustring_clear(r->information);
  ustring_clear(r->close_button);
}

// Labels 200, 201 and 102 into the title, information and close-button texts, in that order.
int32_t load_texts(about_record* r) {
  // The reads stop at the first failure. If 201 cannot be read, the title may already be in the
  // new language and the close button still in the old one, so all three are emptied rather than
  // left mixed.
  if (kpuit_get_label_text_value(r->uit, vuiabout_label_title, r->title) == 0 ||
      kpuit_get_label_text_value(r->uit, vuiabout_label_information, r->information) == 0 ||
      kpuit_get_label_text_value(r->uit, vuiabout_label_close_button, r->close_button) == 0) {
    empty_texts(r);
    return 0;
  }
  return 1;
}

// Decodes the emblem of the scale into a new bitmap, which the model's emblem copies only when the
// whole decoding succeeded: a failure leaves the emblem as it was.
int32_t decode_emblem(about_record* r, int32_t scale) {
  const vuiabout_emblem_row* row = vuiabout_emblem_row_of(scale);
  if (row == nullptr) return 0;
  const mstream_handle stream = mstream_object_create();
  const bmp_handle decoded = bmp_rgba_object_create();
  int32_t ok = 0;
  if (stream != 0 && decoded != 0) {
    const buffer_record bytes{row->length, const_cast<uint8_t*>(row->png)};
    const bmp_size largest{row->width, row->height};
    int32_t status = 0;
    // Writing moves the stream position forward, so it goes back to 0 before the decoder reads the
    // picture from its first byte.
    ok = mstream_write_from_buffer(stream, &bytes) != 0 && mstream_set_position(stream, 0) != 0 &&
                 decpng_to_rgba(decoded, stream, &largest, &status) != 0 &&
                 bmp_rgba_full_copy(r->emblem, decoded) != 0
             ? 1
             : 0;
  }
  // Success frees the decoded bitmap too, since the emblem received a copy and keeps its own
  // handle.
  if (decoded != 0) bmp_rgba_object_destroy(decoded);
  if (stream != 0) mstream_object_destroy(stream);
  return ok;
}

// Passed to create as well as to destroy, so it has to accept a record that make filled only in
// part.
void release(about_record* r) {
  own_class.release_strings(r->title, r->information, r->close_button);
  if (r->emblem != 0) bmp_rgba_object_destroy(r->emblem);
  *r = {};
}

// The record's own objects: 1, or 0 when one could not be made.
int32_t make(about_record* r) {
  const bool made = own_class.make_strings(r->title, r->information, r->close_button);
  r->emblem = bmp_rgba_object_create();
  return made && r->emblem != 0 ? 1 : 0;
}

}  // namespace

int32_t vuiabout_unit_takeoff() { return own_class.takeoff("vuiabout", vuiabout_max_objects); }
int32_t vuiabout_unit_landing() { return own_class.landing(); }
int32_t vuiabout_unit_is_cruising() { return own_class.is_cruising(); }

// Exact match only: a scale lying between two rows gives null, not the nearest picture, and
// vuiabout_update_image then fails.
const vuiabout_emblem_row* vuiabout_emblem_row_of(int32_t scale) {
  for (const vuiabout_emblem_row& row : vuiabout_emblem_rows) {
    if (row.scale == scale) return &row;
  }
  return nullptr;
}

vuiabout vuiabout_object_create() { return own_class.create(make, release); }

int32_t vuiabout_object_destroy(vuiabout about) {
  return own_class.destroy(about, vuiabout_clear, release);
}

int32_t vuiabout_object_is(vuiabout handle) { return own_class.is(handle); }

int32_t vuiabout_clear(vuiabout about) {
  // Looked up without asking for the initialised flag, because destroy also clears models whose
  // init failed or never ran.
  about_record* r = record_of(about);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->uit = 0;
  r->visible = 0;
  r->opened = 0;
  return own_class.clear_strings(r->title, r->information, r->close_button) &&
                 bmp_rgba_clear(r->emblem) != 0
             ? 1
             : 0;
}

int32_t vuiabout_init(vuiabout about, kpuit uit) {
  about_record* r = own_class.start_init(about, uit, vuiabout_clear);
  if (r == nullptr) return 0;
  r->visible = 0;
  // If the texts load but the emblem does not decode, the texts stay filled while initialised
  // stays 0, so the getters still give 0.
  if (load_texts(r) == 0 || decode_emblem(r, vuiabout_initial_scale) == 0) return 0;
  r->initialised = 1;
  return 1;
}

int32_t vuiabout_update_language(vuiabout about) {
  about_record* r = initialised_record(about);
  return r != nullptr ? load_texts(r) : 0;
}

int32_t vuiabout_update_image(vuiabout about, int32_t scale) {
  about_record* r = initialised_record(about);
  return r != nullptr ? decode_emblem(r, scale) : 0;
}

int32_t vuiabout_set_visibility(vuiabout about, int32_t visible) {
  return own_class.set_visibility(about, visible);
}

int32_t vuiabout_is_visible(vuiabout about) { return own_class.is_visible(about); }

int32_t vuiabout_open(vuiabout about) { return own_class.set_opened(about, 1); }

int32_t vuiabout_close(vuiabout about) { return own_class.set_opened(about, 0); }

int32_t vuiabout_is_opened(vuiabout about) { return own_class.is_opened(about); }

ustring vuiabout_get_title_label(vuiabout about) {
  return own_class.get<&about_record::title>(about);
}

ustring vuiabout_get_text_information_label(vuiabout about) {
  return own_class.get<&about_record::information>(about);
}

ustring vuiabout_get_close_button_label(vuiabout about) {
  return own_class.get<&about_record::close_button>(about);
}

bmp_handle vuiabout_get_image_information(vuiabout about) {
  return own_class.get<&about_record::emblem>(about);
}
