/*
 * Keeps each pastille model as a record behind an integer handle and turns elapsed time into a
 * decoded picture. Init loads the labels and decodes the rest frame, and only then marks the
 * record initialised; the setters and getters refuse a record without that mark. An image update
 * moves the counter, derives a frame from it and decodes that frame's PNG into the one picture the
 * model owns, so the handle given out stays the same. Clear resets the values but keeps the owned
 * objects, which release frees when the model is destroyed.
 */
#include "vuipastille/vuipastille.h"

#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "rootclass/rootclass.h"
#include "vuipastille/vuipastille-pictures.h"

namespace {

struct pastille_record {
  int32_t initialised;
  int32_t visible;
  int32_t state;
  // Borrowed from init's caller: load_labels reads through it again at a language change, so it
  // must stay live while the model is in use. Release does not destroy it.
  kpuit uit;
  // Position in the animation, 0..767 between calls. Divided by 64 it gives the frame, so 130 is
  // frame 2; 0 is rest.
  uint32_t counter;
  bmp_handle picture;
  int32_t pos_mode;
  vuipastille_pos pos;
  int32_t screen_id;
  int32_t desktop_id;
  uint32_t label_count;
  ustring labels[vuipastille_label_count];
};

constinit rootclass_class_unit<pastille_record> own_class;

pastille_record* initialised_record(vuipastille pastille) {
  pastille_record* r = own_class.find(pastille);
  return r != nullptr && r->initialised != 0 ? r : nullptr;
}

// Leaves the picture and label handles alone, since clear has to keep those objects. Position mode
// 0 lies outside 301..303, so an initialised model that was never given a mode can be told from
// one that was.
void reset_fields(pastille_record* r) {
  r->initialised = 0;
  r->visible = 0;
  r->state = vuipastille_state_closed;
  r->uit = 0;
  r->counter = 0;
  r->pos_mode = 0;
  r->pos = {0, 0};
  r->screen_id = -1;
  r->desktop_id = -1;
  r->label_count = 0;
}

int32_t empty_labels(pastille_record* r) {
  int32_t ok = 1;
  for (ustring label : r->labels) {
    if (ustring_clear(label) == 0) ok = 0;
  }
  r->label_count = 0;
  return ok;
}

// Labels 600..608 in order; at the first that cannot be read the ones loaded are emptied.
int32_t load_labels(pastille_record* r) {
  r->label_count = 0;
  for (uint32_t i = 0; i < vuipastille_label_count; ++i) {
    if (kpuit_get_label_text_value(r->uit, vuipastille_first_label + i, r->labels[i]) == 0) {
      empty_labels(r);
      return 0;
    }
    ++r->label_count;
  }
  return 1;
}

// Scales must match exactly, no nearest row is chosen; update_picture fails on nullptr.
const vuipastille_picture_row* row_of(int32_t scale) {
  for (const vuipastille_picture_row& row : vuipastille_picture_rows) {
    if (row.scale == scale) return &row;
  }
  return nullptr;
}

// The frame's PNG bytes through a byte stream into the picture, at most the frame's size.
int32_t decode_frame(pastille_record* r, const vuipastille_picture& frame) {
  const mstream_handle stream = mstream_object_create();
  if (stream == 0) return 0;
  const buffer_record bytes{frame.length, const_cast<uint8_t*>(frame.png)};
  const bmp_size largest{frame.width, frame.height};
  int32_t status = 0;
  // The steps stop at the first failure. The stream goes back to 0 after the write so that the
  // decoder starts at the first PNG byte, and the result is held in ok so that the stream is
  // destroyed either way.
  const int32_t ok = mstream_write_from_buffer(stream, &bytes) != 0 &&
                             mstream_set_position(stream, 0) != 0 &&
                             decpng_to_rgba(r->picture, stream, &largest, &status) != 0
                         ? 1
                         : 0;
  mstream_object_destroy(stream);
  return ok;
}

int32_t update_picture(pastille_record* r, int32_t scale, int32_t elapsed, int32_t finish,
                       int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  const uint32_t old_counter = r->counter;
  // Unsigned on purpose: the counter never goes below rest, whatever the elapsed time.
  uint32_t counter = old_counter + (static_cast<uint32_t>(elapsed) * vuipastille_units_per_second) /
                                       1000u;
  r->counter = counter;
  // With 100 ms elapsed the counter gains 100 * 1152 / 1000 = 115 units. From 700 that makes 815,
  // past the cycle of 768: finish stops it at 0, otherwise it goes on at 815 - 768 = 47. Below 768
  // finish does not alter the counter, so a running lap is played to its end.
  if (counter >= vuipastille_cycle_units) {
    if (finish != 0) {
      counter = 0;
    } else {
      counter %= vuipastille_cycle_units;
    }
    r->counter = counter;
  }
  const uint32_t new_frame = counter / vuipastille_units_per_frame;
  const uint32_t old_frame = old_counter / vuipastille_units_per_frame;
  // Skips the decode while the counter stays inside one frame: 70 and 120 are both frame 1. Init
  // depends on the exceptions, as it moves the counter from 0 to 0 and still needs a picture.
  if (new_frame != 0 && new_frame == old_frame && finish == 0) return 1;
  const vuipastille_picture_row* row = row_of(scale);
  if (row == nullptr) return 0;
  if (decode_frame(r, row->frames[new_frame]) == 0) return 0;
  if (changed != nullptr) *changed = 1;
  return 1;
}

void release(pastille_record* r) {
  for (ustring label : r->labels) {
    if (label != 0) ustring_object_destroy(label);
  }
  if (r->picture != 0) bmp_rgba_object_destroy(r->picture);
  *r = {};
}

}  // namespace

int32_t vuipastille_unit_takeoff() {
  return own_class.takeoff("vuipastille", vuipastille_max_objects);
}
int32_t vuipastille_unit_landing() { return own_class.landing(); }
int32_t vuipastille_unit_is_cruising() { return own_class.is_cruising(); }

vuipastille vuipastille_object_create() {
  const vuipastille handle = own_class.create();
  if (handle == 0) return 0;
  pastille_record* r = own_class.find(handle);
  reset_fields(r);
  r->picture = bmp_rgba_object_create();
  bool made = r->picture != 0;
  // After the first failure the remaining labels become 0 without another attempt, so release can
  // tell what exists and skip the rest. The loop variable is a reference because it stores the
  // handles in the record.
  for (ustring& label : r->labels) {
    label = made ? ustring_object_create() : 0;
    if (label == 0) made = false;
  }
  if (made) return handle;
  own_class.destroy(handle, release);
  return 0;
}

int32_t vuipastille_object_destroy(vuipastille pastille) {
  if (vuipastille_clear(pastille) == 0) return 0;
  return own_class.destroy(pastille, release);
}

int32_t vuipastille_object_is(vuipastille handle) { return own_class.is(handle); }

int32_t vuipastille_clear(vuipastille pastille) {
  pastille_record* r = own_class.find(pastille);
  if (r == nullptr) return 0;
  reset_fields(r);
  const int32_t texts = empty_labels(r);
  return texts != 0 && bmp_rgba_clear(r->picture) != 0 ? 1 : 0;
}

// The arguments are checked before the record is touched. A second init clears first, so if it
// then fails the model is left not initialised instead of keeping its old contents. The UI texts
// must be stored before load_labels, which reads through them.
int32_t vuipastille_init(vuipastille pastille, kpuit uit) {
  pastille_record* r = own_class.find(pastille);
  if (r == nullptr || kpuit_object_is(uit) == 0 || kpuit_get_current_language(uit) < 0) return 0;
  if (r->initialised != 0 && vuipastille_clear(pastille) == 0) return 0;
  r->uit = uit;
  int32_t changed = 0;
  if (load_labels(r) == 0 || update_picture(r, vuipastille_initial_scale, 0, 1, &changed) == 0) {
    return 0;
  }
  r->initialised = 1;
  return 1;
}

// A failure leaves the model initialised with emptied texts, so get_label still hands out handles
// and the call can be repeated.
int32_t vuipastille_update_language(vuipastille pastille) {
  pastille_record* r = initialised_record(pastille);
  return r != nullptr ? load_labels(r) : 0;
}

int32_t vuipastille_update_image(vuipastille pastille, int32_t scale, int32_t elapsed,
                                 int32_t finish, int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  pastille_record* r = initialised_record(pastille);
  return r != nullptr ? update_picture(r, scale, elapsed, finish, changed) : 0;
}

// Tells a caller when a lap has played out: from 500, with finish and steps of 100 ms, the counter
// goes 615, 730, 0. Another finish call with time elapsed would start a new lap from rest.
int32_t vuipastille_is_update_image_in_motion(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr && r->counter != 0 ? 1 : 0;
}

uint32_t vuipastille_get_animation_counter(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->counter : 0;
}

int32_t vuipastille_set_visibility(vuipastille pastille, int32_t visible) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr) return 0;
  r->visible = visible != 0 ? 1 : 0;
  return 1;
}

int32_t vuipastille_is_visible(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->visible : 0;
}

// The range test relies on states 2, 3 and 4 being consecutive. State 1 is refused, so reading 1
// back means there is no initialised model.
int32_t vuipastille_set_technical_state(vuipastille pastille, int32_t state) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr || state < vuipastille_state_closed || state > vuipastille_state_shown) return 0;
  r->state = state;
  return 1;
}

int32_t vuipastille_get_technical_state(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->state : vuipastille_state_unset;
}

bmp_handle vuipastille_get_image(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->picture : 0;
}

int32_t vuipastille_set_pos_mode(vuipastille pastille, int32_t mode) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr || mode < vuipastille_pos_default || mode > vuipastille_pos_stored) return 0;
  r->pos_mode = mode;
  return 1;
}

int32_t vuipastille_get_pos_mode(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->pos_mode : vuipastille_pos_unset;
}

int32_t vuipastille_set_pos(vuipastille pastille, const vuipastille_pos* pos) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr || pos == nullptr) return 0;
  r->pos = *pos;
  return 1;
}

int32_t vuipastille_get_pos(vuipastille pastille, vuipastille_pos* pos) {
  const pastille_record* r = initialised_record(pastille);
  if (r == nullptr || pos == nullptr) return 0;
  *pos = r->pos;
  return 1;
}

int32_t vuipastille_set_screen_id(vuipastille pastille, int32_t screen_id) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr) return 0;
  r->screen_id = screen_id;
  return 1;
}

int32_t vuipastille_get_screen_id(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->screen_id : -1;
}

int32_t vuipastille_set_virtual_desktop_id(vuipastille pastille, int32_t desktop_id) {
  pastille_record* r = initialised_record(pastille);
  if (r == nullptr) return 0;
  r->desktop_id = desktop_id;
  return 1;
}

int32_t vuipastille_get_virtual_desktop_id(vuipastille pastille) {
  const pastille_record* r = initialised_record(pastille);
  return r != nullptr ? r->desktop_id : -1;
}

// The lower bound matters because the subtraction is unsigned and would wrap below 100. Slot 104
// gives index 4, which holds label 604.
ustring vuipastille_get_label(vuipastille pastille, uint32_t slot) {
  const pastille_record* r = initialised_record(pastille);
  if (r == nullptr || slot < vuipastille_first_slot ||
      slot >= vuipastille_first_slot + vuipastille_label_count) {
    return 0;
  }
  return r->labels[slot - vuipastille_first_slot];
}
