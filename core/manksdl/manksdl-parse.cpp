// Parsing a slide document: decoding, the XML tree, validation, the tables of everything the slide
// declares, the use counts and the memory-usage rules.
#include <algorithm>

#include "callmem/callmem.h"
#include "entry/entry.h"
#include "ksdlelem/ksdlelem.h"
#include "manksdl/manksdl-internal.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

// Limits handed to xmltree_init at the start of each parse, so a document's element count and
// nesting are bounded before the parser fills the tree.
constexpr uint32_t xml_max_nodes = 32768;
constexpr uint32_t xml_max_depth = 32;
// The parser's own encoding numbers. They are passed along with text that is already decoded, so
// they follow the encoding argument of the parse and not the form of the string.
constexpr uint32_t xml_encoding_utf8 = 2;
constexpr uint32_t xml_encoding_utf16 = 3;

// The margin a blur of level 0..32 adds on each side.
constexpr int32_t blur_margin[33] = {0,  2,  5,  8,  11, 14, 18, 21, 24, 27, 30,
                                     33, 36, 39, 42, 45, 49, 52, 55, 58, 61, 64,
                                     67, 70, 73, 76, 79, 83, 86, 89, 92, 95, 98};

// A zero handle, a string that cannot be read and a string of length 0 all give false, so callers
// treat an absent reference and an empty one alike.
bool filled(ustring s) {
  const uint32_t* characters = nullptr;
  int32_t length = 0;
  return s != 0 && ustring_read_characters(s, &characters, &length) != 0 && length > 0;
}

// The clamp keeps the index inside the table: level 3 gives 8, level 40 gives 98 like level 32,
// and a negative level gives 0.
int32_t margin_of(int32_t level) { return blur_margin[std::clamp(level, 0, 32)]; }

// ---- Filing the root's children --------------------------------------------------------------

struct walk {
  // Both members lead to the same tables, since file_document stores the block in r->tables before
  // it builds the walk. The find functions need r, while the filing functions write through t.
  manksdl_record* r;
  manksdl_tables* t;
};

// The declared size of a resource element of the given kind.
bool resource_size(int32_t type, uint32_t element, int32_t* width, int32_t* height) {
  // Each kind has its own data struct and getter, hence one case per kind. The outputs are written
  // only when the getter succeeds.
  switch (type) {
    case ksdlelem_type_resimage: {
      ksdlelem_resimage_data d{};
      if (ksdlelem_resimage_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    case ksdlelem_type_respixels: {
      ksdlelem_respixels_data d{};
      if (ksdlelem_respixels_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    case ksdlelem_type_resdraw: {
      ksdlelem_resdraw_data d{};
      if (ksdlelem_resdraw_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    case ksdlelem_type_respath: {
      ksdlelem_respath_data d{};
      if (ksdlelem_respath_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    case ksdlelem_type_restext: {
      ksdlelem_restext_data d{};
      if (ksdlelem_restext_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    case ksdlelem_type_resmerge: {
      ksdlelem_resmerge_data d{};
      if (ksdlelem_resmerge_get_data(element, &d) == 0) return false;
      *width = d.width;
      *height = d.height;
      return true;
    }
    default:
      return false;
  }
}

// Turns an element type into the table's kind, which count_resource and compute_rules later switch
// on without asking the element again.
int32_t resource_kind(int32_t type) {
  switch (type) {
    case ksdlelem_type_resimage:
      return manksdl_resource_image;
    case ksdlelem_type_respixels:
      return manksdl_resource_pixels;
    case ksdlelem_type_resdraw:
      return manksdl_resource_draw;
    case ksdlelem_type_respath:
      return manksdl_resource_path;
    case ksdlelem_type_restext:
      return manksdl_resource_text;
    case ksdlelem_type_resmerge:
      return manksdl_resource_merge;
    default:
      return manksdl_resource_none;
  }
}

// The image-file entry of a file element, or -1.
int32_t image_file_index(const manksdl_tables* t, uint32_t file) {
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    if (t->image_files[i].file == file) return i;
  }
  return -1;
}

// Files one resource element, and for an image also the file it refers to. Use counts stay 0 here;
// count_resource raises them when a layer or a merge part refers to the resource.
int32_t file_resource(walk& w, int32_t type, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->resource_count >= manksdl_max_resources) return manksdl_parse_internal;
  manksdl_resource_entry& e = t->resources[t->resource_count];
  e = manksdl_resource_entry{resource_kind(type), element, 0, 0, 0, 0, 0, 0};
  // The entry lies past the counted ones until the size is known, so a failure here leaves no
  // half-filled resource in the table's count.
  if (!resource_size(type, element, &e.width, &e.height)) return manksdl_parse_internal;
  // Must come after the element is set, because the place is chosen from it. From here on
  // references can find the resource. With at most 128 resources, index + 1 still fits the
  // one-byte places.
  manksdl_place_resource(t, t->resource_count);
  ++t->resource_count;
  if (type != ksdlelem_type_resimage) return 0;
  const uint32_t file = idset_get_registered_object(ksdlelem_tree_get_fileid_set_ref(w.r->tree),
                                                    ksdlelem_resimage_get_att_fileref_ref(element));
  if (file == 0) return manksdl_parse_internal;
  // Several images may share one file. The first one enters it, and the others stop here, so the
  // file has one stream and its content is copied once.
  if (image_file_index(t, file) >= 0) return 0;
  if (t->image_file_count >= manksdl_max_image_files) return manksdl_parse_internal;
  manksdl_image_file_entry& f = t->image_files[t->image_file_count];
  f = manksdl_image_file_entry{0, file, mstream_object_create(), 0, 0, 0, 0};
  if (f.stream == 0) return manksdl_parse_no_object;
  // The count goes up as soon as the stream exists, so the stream can be reached from the table
  // even if one of the steps below fails.
  ++t->image_file_count;
  ksdlelem_file_data d{};
  if (ksdlelem_file_get_data(file, &d) == 0) return manksdl_parse_internal;
  // Only an embedded file has its content in the document. For another nature the stream stays as
  // created and content_held stays 0.
  if (d.nature == ksdlelem_nature_embedded) {
    if (mstream_full_copy(f.stream, ksdlelem_file_get_freetext_content_ref(file)) == 0) {
      return manksdl_parse_internal;
    }
    f.content_held = 1;
  }
  return 0;
}

// Appends a set to the table of its kind. The place in the table is the index that count_set
// returns and that layers and merge parts keep for shadows.
int32_t file_set(walk& w, manksdl_set_kind kind, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->set_count[kind] >= manksdl_max_sets) return manksdl_parse_internal;
  t->sets[kind][t->set_count[kind]++] = manksdl_set_entry{element, 0, 0, 0, 0};
  return 0;
}

// Counts one reference to a set, whose index goes to found (when not null); an empty reference
// counts nothing and finds -1.
int32_t count_set(walk& w, manksdl_set_kind kind, ustring id, int32_t* found = nullptr) {
  // Set before the early return, so a caller that passes found reads -1 for an empty reference and
  // never an old value.
  if (found != nullptr) *found = -1;
  if (!filled(id)) return 0;
  const int32_t i = manksdl_find_set(w.r, kind, id);
  // A reference that is present but names no filed set is an error, unlike an empty one.
  if (i < 0) return manksdl_parse_internal;
  ++w.t->sets[kind][i].uses;
  if (found != nullptr) *found = i;
  return 0;
}

// Counts one reference to a resource. What the resource itself depends on (its image file, the
// font sets of its texts, the parts of a merge) is counted once, at its first reference: the
// render prepares each resource once, and counting merge parts again at every reference would
// grow with the number of paths through nested merges. The resource's index goes to found.
int32_t count_resource(walk& w, ustring id, int32_t* found = nullptr) {
  // Unlike the set references, a resource reference is required, so an empty one fails the parse.
  if (!filled(id)) return manksdl_parse_internal;
  const int32_t i = manksdl_find_resource(w.r, id);
  if (i < 0) return manksdl_parse_internal;
  if (found != nullptr) *found = i;
  manksdl_resource_entry& e = w.t->resources[i];
  // The count goes up before the dependencies are visited. Take a merge used by two layers with
  // one image part: the first layer brings the merge to 1 and the image and its file to 1; the
  // second brings the merge to 2 and returns here. A merge met again inside its own parts also
  // returns here, which ends the recursion.
  if (e.uses++ > 0) return 0;
  const uint32_t element = e.element;
  switch (e.kind) {
    case manksdl_resource_image: {
      const uint32_t file =
          idset_get_registered_object(ksdlelem_tree_get_fileid_set_ref(w.r->tree),
                                      ksdlelem_resimage_get_att_fileref_ref(element));
      const int32_t f = file != 0 ? image_file_index(w.t, file) : -1;
      if (f < 0) return manksdl_parse_internal;
      // Reached once per image that is used, so two used images on the same file give that file 2
      // uses, however many layers show them.
      ++w.t->image_files[f].uses;
      return 0;
    }
    case manksdl_resource_text: {
      const int32_t n = ksdlelem_restext_get_child_count(element);
      for (int32_t k = 0; k < n; ++k) {
        const ustring font = ksdlelem_text_get_att_fontref_ref(
            ksdlelem_restext_get_child(element, static_cast<uint32_t>(k)));
        // count_set would accept an empty reference, so the rule that each text names a font has
        // to be checked here. Two texts in the same font count two uses of it.
        if (!filled(font)) return manksdl_parse_internal;
        if (const int32_t c = count_set(w, manksdl_set_font, font); c != 0) return c;
      }
      return 0;
    }
    case manksdl_resource_merge: {
      const int32_t n = ksdlelem_resmerge_get_child_count(element);
      for (int32_t k = 0; k < n; ++k) {
        const uint32_t part = ksdlelem_resmerge_get_child(element, static_cast<uint32_t>(k));
        int32_t resource = -1;
        int32_t shadow = -1;
        // The resource of a part is counted by recursion, so a nested merge has its own parts
        // counted before this one goes on. The first non-zero code skips the remaining references
        // and ends the walk.
        int32_t c = count_resource(w, ksdlelem_merge_get_att_resref_ref(part), &resource);
        if (c == 0)
          c = count_set(w, manksdl_set_filter, ksdlelem_merge_get_att_filterref_ref(part));
        if (c == 0)
          c = count_set(w, manksdl_set_relief, ksdlelem_merge_get_att_reliefref_ref(part));
        if (c == 0)
          c = count_set(w, manksdl_set_shadow, ksdlelem_merge_get_att_shadowref_ref(part), &shadow);
        if (c != 0) return c;
        if (k < manksdl_merge_parts_kept) {
          // The narrowing loses nothing: resource indexes stay below 128, shadow-set indexes stay
          // below 32, and -1 fits as well.
          e.part_resource[k] = static_cast<int16_t>(resource);
          e.part_shadow[k] = static_cast<int16_t>(shadow);
        }
      }
      // Set only after all parts were counted. With 17 parts it stays 0, and compute_rules then
      // looks up every part by name, including the 16 stored above.
      e.parts_kept = n <= manksdl_merge_parts_kept ? 1 : 0;
      return 0;
    }
    default:
      return 0;
  }
}

// Files a layer and counts what it refers to. For a layer directly under the root, button is -1
// and the three button fields are 0; otherwise button is the index that its button will have in
// the table.
int32_t file_layer(walk& w, uint32_t element, int32_t button, int32_t index_in_button) {
  manksdl_tables* t = w.t;
  if (t->layer_count >= manksdl_max_layers) return manksdl_parse_internal;
  ksdlelem_layer_data d{};
  if (ksdlelem_layer_get_data(element, &d) == 0) return manksdl_parse_internal;
  manksdl_layer_entry& e = t->layers[t->layer_count++];
  // The initialiser stops at xlayer, so resource and shadow_set take their defaults of -1 until
  // the counts below fill them in.
  e = manksdl_layer_entry{element,
                          0,
                          0,
                          button >= 0 ? 1 : 0,
                          button >= 0 ? button : 0,
                          button >= 0 ? index_in_button : 0,
                          0};
  // A leapout of all passes both tests, so such a layer is counted in the lead and in the
  // vignette.
  if (d.leapout == ksdlelem_leapout_all || d.leapout == ksdlelem_leapout_lead) {
    e.in_lead = 1;
    ++w.r->lead_layer_count;
  }
  if (d.leapout == ksdlelem_leapout_all || d.leapout == ksdlelem_leapout_vignette) {
    e.in_vignette = 1;
    ++w.r->vignette_layer_count;
  }
  // The index found is kept in the entry because compute_rules takes the layer's resource from
  // there and does not resolve the reference again.
  int32_t c = count_resource(w, ksdlelem_layer_get_att_resref_ref(element), &e.resource);
  if (c == 0) c = count_set(w, manksdl_set_filter, ksdlelem_layer_get_att_filterref_ref(element));
  if (c == 0) c = count_set(w, manksdl_set_relief, ksdlelem_layer_get_att_reliefref_ref(element));
  if (c == 0) {
    c = count_set(w, manksdl_set_shadow, ksdlelem_layer_get_att_shadowref_ref(element),
                  &e.shadow_set);
  }
  return c;
}

int32_t file_file(walk& w, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->file_count >= manksdl_max_files) return manksdl_parse_internal;
  const ustring dataref = ksdlelem_file_get_att_dataref_ref(element);
  // Index 0 is the default data set, which file_document creates before any child is filed. It
  // serves a file without a data reference; a reference that cannot be found is an error and does
  // not fall back to it.
  uint32_t set = t->data_sets[0].set;
  if (filled(dataref)) {
    const int32_t i = manksdl_find_data_set(w.r, dataref);
    if (i < 0) return manksdl_parse_internal;
    set = t->data_sets[i].set;
  }
  t->files[t->file_count++] = manksdl_file_entry{element, set};
  return 0;
}

// The file element and data set that a non-empty file reference names.
int32_t target_of(walk& w, ustring fileref, uint32_t* file, uint32_t* set) {
  // The outputs are written only once the file is found. They repeat the handles in the file
  // table, so the file must have been filed before whatever refers to it.
  if (!filled(fileref)) return manksdl_parse_internal;
  const int32_t i = manksdl_find_file(w.r, fileref);
  if (i < 0) return manksdl_parse_internal;
  *file = w.t->files[i].element;
  *set = w.t->files[i].set;
  return 0;
}

int32_t file_button(walk& w, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->button_count >= manksdl_max_buttons) return manksdl_parse_internal;
  ksdlelem_button_data d{};
  if (ksdlelem_button_get_data(element, &d) == 0) return manksdl_parse_internal;
  // Built aside and stored only after its layers are filed. The target and entry stay 0 unless the
  // button goes to a slide.
  manksdl_button_entry b{element, 0, 0, 0, 0};
  if (d.goto_code == ksdlelem_goto_slide) {
    if (const int32_t c = target_of(w, ksdlelem_button_get_att_fileref_ref(element), &b.target_file,
                                    &b.target_set);
        c != 0) {
      return c;
    }
    const ustring entryref = ksdlelem_button_get_att_entryref_ref(element);
    // The default entry from index 0 stands unless the button names another one.
    b.entry = t->entries[0].entry;
    if (filled(entryref)) {
      const int32_t i = manksdl_find_entry(w.r, entryref);
      if (i < 0) return manksdl_parse_internal;
      b.entry = t->entries[i].entry;
    }
  }
  const int32_t n = ksdlelem_button_get_child_count(element);
  for (int32_t k = 0; k < n; ++k) {
    // The button is not in the table yet, but button_count is already the index it will get, since
    // file_layer does not change that count. For the second button filed, its layers carry button
    // index 1 and positions 0, 1 and so on.
    const int32_t c = file_layer(w, ksdlelem_button_get_child(element, static_cast<uint32_t>(k)),
                                 t->button_count, k);
    if (c != 0) return c;
  }
  // A negative child count runs no loop turn above and is stored as 0.
  b.layer_count = std::max(n, 0);
  t->buttons[t->button_count++] = b;
  return 0;
}

int32_t file_data_set(walk& w, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->data_set_count >= manksdl_max_data_sets) return manksdl_parse_internal;
  const uint32_t set = setdata_object_create();
  if (set == 0) return manksdl_parse_no_object;
  // Entered before it is initialised, so the new object can be reached from the table even if the
  // initialisation or one of the additions fails.
  t->data_sets[t->data_set_count++] = manksdl_data_set_entry{element, set};
  const int32_t n = ksdlelem_setdata_get_child_count(element);
  // The set is initialised for exactly the number of children, so this has to come before the
  // first addition.
  if (setdata_init(set, n) == 0) return manksdl_parse_data_set_failed;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t data = ksdlelem_setdata_get_child(element, static_cast<uint32_t>(k));
    const ustring key = ksdlelem_data_get_att_key_ref(data);
    const ustring content = ksdlelem_data_get_freetext_content_ref(data);
    // A datum with an empty key or empty content fails the whole parse; it is not skipped.
    if (!filled(key) || !filled(content) || setdata_add_data(set, key, content) == 0) {
      return manksdl_parse_internal;
    }
  }
  return 0;
}

int32_t file_entry(walk& w, uint32_t element) {
  manksdl_tables* t = w.t;
  if (t->entry_count >= manksdl_max_entries) return manksdl_parse_internal;
  const uint32_t entry = entry_object_create();
  if (entry == 0) return manksdl_parse_no_object;
  // As with data sets, the object goes into the table first, so a failure further down does not
  // lose its handle.
  t->entries[t->entry_count++] = manksdl_entry_entry{element, entry};
  ksdlelem_entry_data d{};
  const ustring key = ksdlelem_entry_get_att_key_ref(element);
  if (ksdlelem_entry_get_data(element, &d) == 0 || !filled(key)) return manksdl_parse_internal;
  // Stays 0 for an input kind that neither branch below handles, which then ends as an internal
  // error.
  int32_t ok = 0;
  if (d.input == ksdlelem_input_text) {
    // An entry without a preset starts empty.
    const ustring preset = ksdlelem_entry_get_att_preset_ref(element);
    // A handle that is not a live string is treated like an absent preset, and the entry then
    // starts from the temporary empty string made below.
    if (preset != 0 && ustring_object_is(preset) != 0) {
      ok = entry_init_text(entry, key, d.max, preset);
    } else {
      const ustring empty = ustring_object_create();
      if (empty == 0) return manksdl_parse_no_object;
      ok = entry_init_text(entry, key, d.max, empty);
      ustring_object_destroy(empty);
    }
  } else if (d.input == ksdlelem_input_concealed_text) {
    // A concealed text is initialised from its key and maximum alone; a preset is not read for it.
    ok = entry_init_concealed_text(entry, key, d.max);
  }
  return ok != 0 ? 0 : manksdl_parse_internal;
}

// Files one child of the root and returns 0 or the code that stops the parse. Children arrive in
// document order and references are resolved against what is already in the tables, so a resource,
// set, file, data set or entry has to stand before the elements that refer to it.
int32_t file_child(walk& w, uint32_t element) {
  const int32_t type = ksdlelem_get_type(element);
  switch (type) {
    case ksdlelem_type_resimage:
    case ksdlelem_type_respixels:
    case ksdlelem_type_resdraw:
    case ksdlelem_type_respath:
    case ksdlelem_type_restext:
    case ksdlelem_type_resmerge:
      return file_resource(w, type, element);
    case ksdlelem_type_setfont:
      return file_set(w, manksdl_set_font, element);
    case ksdlelem_type_setfilter:
      return file_set(w, manksdl_set_filter, element);
    case ksdlelem_type_setrelief:
      return file_set(w, manksdl_set_relief, element);
    case ksdlelem_type_setshadow:
      return file_set(w, manksdl_set_shadow, element);
    case ksdlelem_type_layer:
      return file_layer(w, element, -1, 0);
    case ksdlelem_type_file:
      return file_file(w, element);
    case ksdlelem_type_button:
      return file_button(w, element);
    case ksdlelem_type_next: {
      // A slide has at most one next element. The present flag is set only after the target
      // resolves, so a next whose file is not found is never marked present.
      if (w.r->next.present != 0) return manksdl_parse_internal;
      const int32_t c = target_of(w, ksdlelem_next_get_att_fileref_ref(element),
                                  &w.r->next.target_file, &w.r->next.target_set);
      if (c != 0) return c;
      w.r->next.present = 1;
      w.r->next.element = element;
      return 0;
    }
    case ksdlelem_type_redirect: {
      const int32_t c = target_of(w, ksdlelem_redirect_get_att_fileref_ref(element),
                                  &w.r->redirect.target_file, &w.r->redirect.target_set);
      if (c != 0) return c;
      // file_document leaves this kind in place after the last child, and manksdl_parse_perform
      // does not enforce the memory-usage rules on a slide of this kind.
      w.r->slide_kind = manksdl_slide_redirection;
      return 0;
    }
    case ksdlelem_type_setdata:
      return file_data_set(w, element);
    case ksdlelem_type_session: {
      const ustring dataref = ksdlelem_session_get_att_dataref_ref(element);
      if (w.r->session.present != 0 || !filled(dataref)) return manksdl_parse_internal;
      const int32_t i = manksdl_find_data_set(w.r, dataref);
      if (i < 0) return manksdl_parse_internal;
      // The handle is the one that the data-set table already holds, not a second set made for the
      // session.
      w.r->session = {1, element, w.t->data_sets[i].set};
      return 0;
    }
    case ksdlelem_type_entry:
      return file_entry(w, element);
    default:
      return manksdl_parse_internal;
  }
}

// ---- Memory-usage rules ----------------------------------------------------------------------

// The resource that a reference names, or -1.
int32_t resource_named(const manksdl_record* r, ustring resref) {
  // An empty reference and one that names nothing both give -1, which placed_size answers with
  // false.
  return filled(resref) ? manksdl_find_resource(r, resref) : -1;
}

// The shadow set that a reference names, or -1 (an empty reference names none).
int32_t shadow_set_named(const manksdl_record* r, ustring shadowref) {
  return filled(shadowref) ? manksdl_find_set(r, manksdl_set_shadow, shadowref) : -1;
}

// The last turn that placed_size asked the bitmap unit for, and its answer: the layers and merge
// parts of a slide mostly place resources of a few sizes at the same angle and anchor, and the
// answer depends on nothing else.
struct turn_memo {
  // False until the first turn is asked for, so the zero fields are not mistaken for a remembered
  // answer.
  bool known = false;
  bmp_size size{};
  bmp_anchor anchor{};
  int32_t angle = 0;
  bool ok = false;
  bmp_size turned{};
};

// The placed size of a merge part or layer: the resource's size (resource i, false when -1)
// widened by its blur margins, then the bounding size of that area turned by its angle about its
// anchor.
bool placed_size(const manksdl_record* r, int32_t i, int32_t blur_x, int32_t blur_y, int32_t angle,
                 int32_t align, turn_memo* memo, uint64_t* width, uint64_t* height) {
  if (i < 0) return false;
  const manksdl_resource_entry& e = r->tables->resources[i];
  // The margin lies on both sides, hence twice: a width of 100 with a blur level of 3 becomes 100
  // + 2 * 8 = 116.
  const bmp_size size{e.width + 2 * margin_of(blur_x), e.height + 2 * margin_of(blur_y)};
  // The range is checked before the cast because the align values map one to one onto the anchors,
  // the first of which is 1.
  if (align < ksdlelem_align_left_top || align > ksdlelem_align_right_bottom) return false;
  const bmp_anchor anchor = static_cast<bmp_anchor>(align - ksdlelem_align_left_top + 1);
  if (!memo->known || memo->size.width != size.width || memo->size.height != size.height ||
      memo->anchor != anchor || memo->angle != angle) {
    bmp_rotation_center center{};
    memo->known = true;
    memo->size = size;
    memo->anchor = anchor;
    memo->angle = angle;
    // A failure is remembered as well, so asking again for the same turn fails without another
    // call. The two null outputs are results that the size does not need.
    memo->ok = bmp_rotate_get_source_rotation_center(&size, anchor, &center) != 0 &&
               bmp_rotate_get_target_dim(&size, &center, angle, &memo->turned, nullptr, nullptr) != 0;
  }
  // The dimensions are held at 0 or more before they become unsigned; a negative one would
  // otherwise turn into a huge cost.
  if (!memo->ok) return false;
  *width = static_cast<uint64_t>(std::max(memo->turned.width, 0));
  *height = static_cast<uint64_t>(std::max(memo->turned.height, 0));
  return true;
}

// Calls each(x, y) with the widening (twice the blur margin) of each shadow of the set whose data
// can be had, in order.
template <typename Each>
void for_each_shadow(uint32_t set, Each each) {
  const int32_t n = ksdlelem_setshadow_get_child_count(set);
  for (int32_t k = 0; k < n; ++k) {
    ksdlelem_effect_data d{};
    if (ksdlelem_shadow_get_data(ksdlelem_setshadow_get_child(set, static_cast<uint32_t>(k)), &d) ==
        0) {
      // A shadow without data is passed over and adds no cost, and the ones after it are still
      // visited.
      continue;
    }
    each(2 * static_cast<uint64_t>(margin_of(d.blur_x)),
         2 * static_cast<uint64_t>(margin_of(d.blur_y)));
  }
}

// The widenings of a shadow set's shadows, read once for all the layers and merge parts that use
// the set (a set holds at most four shadows): count -1 until read, -2 for a set with more.
constexpr int32_t shadows_kept = 4;
struct shadow_margins {
  int32_t count = -1;
  // Only the first count places of x and y hold values; the rest are left unset.
  uint64_t x[shadows_kept];
  uint64_t y[shadows_kept];
};

// One byte a pixel for each shadow of the set (shadow set i, none when -1), on the placed size
// widened by the shadow's blur; margins holds what each set's shadows were read to be.
uint64_t shadow_cost(const manksdl_record* r, int32_t i, uint64_t width, uint64_t height,
                     shadow_margins* margins) {
  // Most of the work is saved by index: margins runs parallel to the shadow-set table, so the
  // caller must pass an array of manksdl_max_sets elements that starts out unread.
  if (i < 0) return 0;
  const uint32_t set = r->tables->sets[manksdl_set_shadow][i].element;
  shadow_margins& m = margins[i];
  uint64_t cost = 0;
  if (m.count == -1) {
    // The arrays have four places, so a larger set is marked -2 and not stored. Otherwise count
    // starts at 0 and serves as the next free place while the shadows are read. A set that ends at
    // 0 is still known as read, because unread is -1.
    m.count = ksdlelem_setshadow_get_child_count(set) > shadows_kept ? -2 : 0;
    if (m.count == 0) {
      for_each_shadow(set, [&m](uint64_t x, uint64_t y) {
        m.x[m.count] = x;
        m.y[m.count] = y;
        ++m.count;
      });
    }
  }
  if (m.count == -2) {
    // A set too large to keep is read again at each use, with the same sum as below.
    for_each_shadow(set, [&](uint64_t x, uint64_t y) { cost += (width + x) * (height + y); });
    return cost;
  }
  // For a placed size of 100 by 50 and a shadow with blur level 1 both ways, the margin is 2 and
  // the widening 4, which gives 104 * 54 = 5616 bytes.
  for (int32_t k = 0; k < m.count; ++k) cost += (width + m.x[k]) * (height + m.y[k]);
  return cost;
}

// The sums are 64 bits wide and the information's fields 32, so a larger cost is reported as the
// greatest 32-bit value and does not wrap round.
uint32_t saturated(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// The costs into the record's information; false when a size cannot be had.
bool compute_rules(manksdl_record* r) {
  const manksdl_tables* t = r->tables;
  uint64_t resources = 0;
  uint64_t merges = 0;
  uint64_t layers = 0;
  uint64_t button_layers = 0;
  // Both caches live for one computation only, so nothing read from one document is used for the
  // next.
  shadow_margins margins[manksdl_max_sets];
  turn_memo turn;
  for (int32_t i = 0; i < t->resource_count; ++i) {
    const manksdl_resource_entry& e = t->resources[i];
    // Each filed resource counts at four bytes a pixel of its declared size, whether or not a
    // layer uses it: 200 by 100 costs 80000.
    resources += static_cast<uint64_t>(std::max(e.width, 0)) *
                 static_cast<uint64_t>(std::max(e.height, 0)) * 4;
    if (e.kind != manksdl_resource_merge) continue;
    const int32_t n = ksdlelem_resmerge_get_child_count(e.element);
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t part = ksdlelem_resmerge_get_child(e.element, static_cast<uint32_t>(k));
      ksdlelem_merge_data d{};
      if (ksdlelem_merge_get_data(part, &d) == 0) return false;
      // A merge that no layer uses was never counted: its parts are looked up here.
      const bool kept = e.parts_kept != 0 && k < manksdl_merge_parts_kept;
      // The stored indexes come from count_resource. Without them the reference is resolved by
      // name, and one that finds nothing makes placed_size, and with it the whole computation,
      // fail.
      const int32_t resource =
          kept ? e.part_resource[k] : resource_named(r, ksdlelem_merge_get_att_resref_ref(part));
      uint64_t w = 0;
      uint64_t h = 0;
      if (!placed_size(r, resource, d.blur_x, d.blur_y, d.angle, d.align, &turn, &w, &h))
        return false;
      // A part costs four bytes a pixel of its area after blur and turning, on top of the merge
      // resource's own size added above.
      merges += w * h * 4;
      merges += shadow_cost(
          r,
          kept ? e.part_shadow[k] : shadow_set_named(r, ksdlelem_merge_get_att_shadowref_ref(part)),
          w, h, margins);
    }
  }
  for (int32_t i = 0; i < t->layer_count; ++i) {
    const manksdl_layer_entry& e = t->layers[i];
    ksdlelem_layer_data d{};
    uint64_t w = 0;
    uint64_t h = 0;
    if (ksdlelem_layer_get_data(e.element, &d) == 0 ||
        !placed_size(r, e.resource, d.blur_x, d.blur_y, d.angle, d.align, &turn, &w, &h)) {
      return false;
    }
    // Layers in buttons are summed apart from the others, because each sum is held against its own
    // maximum.
    const uint64_t cost = w * h * 4 + shadow_cost(r, e.shadow_set, w, h, margins);
    (e.in_button != 0 ? button_layers : layers) += cost;
  }
  // Button layers are left out of this total, though the resources they show are in it.
  const uint64_t total = resources + merges + layers;
  manksdl_memory_usage_rules_info& m = r->memory_rules;
  m.resource_cost = saturated(resources);
  m.merge_cost = saturated(merges);
  m.layer_cost = saturated(layers);
  m.total_not_in_button = saturated(total);
  m.max_not_in_button = manksdl_max_not_in_button;
  m.button_layer_cost = saturated(button_layers);
  m.max_in_button = manksdl_max_in_button;
  m.respected = 0;
  // The full 64-bit sums are compared, so the saturation above cannot change the verdict. A sum
  // equal to its maximum passes. When both limits are exceeded, the verdict names the total, which
  // is tested first.
  if (total > manksdl_max_not_in_button) {
    m.verdict = manksdl_rules_total_too_large;
  } else if (button_layers > manksdl_max_in_button) {
    m.verdict = manksdl_rules_button_layers_too_large;
  } else {
    m.verdict = manksdl_rules_not_broken;
    m.respected = 1;
  }
  // Broken rules still return true; the verdict tells about them. False means that the costs could
  // not be worked out.
  return true;
}

// ---- The parse's steps -----------------------------------------------------------------------

int32_t check_arguments(uint32_t manager, int32_t encoding, int32_t version, int32_t kind,
                        mstring_handle document) {
  // Checks without changing the record. The order decides which code a call with several bad
  // arguments gets: the manager first, its state last.
  const manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) return manksdl_parse_bad_handle;
  if (encoding != manksdl_encoding_utf8 && encoding != manksdl_encoding_utf16) {
    return manksdl_parse_bad_encoding;
  }
  if (version != manksdl_version_3_0) return manksdl_parse_bad_version;
  if (kind != manksdl_kind_enforce_rules && kind != manksdl_kind_report_rules) {
    return manksdl_parse_bad_kind;
  }
  if (mstring_object_is(document) == 0) return manksdl_parse_bad_handle;
  const int32_t length = mstring_length(document);
  if (length <= 0) return manksdl_parse_empty_document;
  if (length > manksdl_longest_document) return manksdl_parse_document_too_long;
  // A manager that holds a parsed slide or a failed parse is turned away as well, since both leave
  // a state other than empty.
  if (r->state != manksdl_state_empty) return manksdl_parse_not_empty;
  return 0;
}

// Decoding and the XML tree into a validated element tree; the decoded text and the parser are gone
// on every path, and the manager's XML tree keeps its nodes for the next parse.
int32_t validate_document(manksdl_record* r, int32_t encoding, mstring_handle document) {
  const ustring text = ustring_object_create();
  if (text == 0) return manksdl_parse_no_object;
  // Holds the first failure. Each later step runs only while it is 0, so every path after the text
  // is created reaches the single exit that destroys it.
  int32_t code = 0;
  if (encoding == manksdl_encoding_utf8) {
    if (stringconv_ustring_from_mstring_utf8(text, document) == 0) code = manksdl_parse_bad_utf8;
  } else if (stringconv_ustring_from_mstring_utf16(text, document) == 0) {
    code = manksdl_parse_bad_utf16;
  }
  // The tree is created at the first parse that gets this far and then stays in the record; later
  // parses only initialise it again.
  if (code == 0 && r->xml == 0 && (r->xml = xmltree_object_create()) == 0) {
    code = manksdl_parse_no_object;
  }
  const xmltree xml = code == 0 ? r->xml : 0;
  if (code == 0 && xmltree_init(xml, xml_max_nodes, xml_max_depth, 1) == 0) {
    code = manksdl_parse_no_xml_tree;
  }
  if (code == 0) {
    const xmlpa parser = xmlpa_object_create();
    if (parser == 0) {
      code = manksdl_parse_no_object;
    } else if (xmlpa_init(parser, 0) == 0) {
      code = manksdl_parse_no_parser;
    } else if (xmlpa_parse(
                   parser, text,
                   encoding == manksdl_encoding_utf8 ? xml_encoding_utf8 : xml_encoding_utf16,
                   xml_whitespace_valid, xml, r->xml_error) == 0) {
      code = manksdl_parse_xml_error;
    }
    // The parser is destroyed whether the parse succeeded or not; its result is already in xml and
    // r->xml_error.
    if (parser != 0) xmlpa_object_destroy(parser);
  }
  // Validation reads the XML tree and fills the element tree from which file_document then works,
  // so it has to be the last step.
  if (code == 0 && ksdlelem_tree_validate(r->tree, xml, r->ksdl_error) == 0) {
    code = manksdl_parse_validation_error;
  }
  ustring_object_destroy(text);
  return code;
}

int32_t file_document(manksdl_record* r) {
  auto* t =
      static_cast<manksdl_tables*>(callmem_allocate_func(1, sizeof(manksdl_tables), "manksdl", 0));
  if (t == nullptr) return manksdl_parse_no_object;
  callmem_set(t, 0, sizeof(manksdl_tables));
  // The zero fill gives empty counts and empty places, but the kind for no resource is 500 and not
  // 0, so it is set separately.
  for (auto& e : t->resources) e.kind = manksdl_resource_none;
  // The record takes the block before anything else can fail, so whatever is created below stays
  // reachable from the record on an early return.
  r->tables = t;
  const uint32_t set = setdata_object_create();
  if (set == 0) return manksdl_parse_no_object;
  // The default data set and the default entry must take index 0 before any child is filed:
  // file_file and file_button read them there, and named ones are searched from index 1.
  t->data_sets[t->data_set_count++] = manksdl_data_set_entry{0, set};
  const uint32_t entry = entry_object_create();
  if (entry == 0) return manksdl_parse_no_object;
  t->entries[t->entry_count++] = manksdl_entry_entry{0, entry};
  const uint32_t root = ksdlelem_tree_explore_root(r->tree);
  if (root == 0 || ksdlelem_get_type(root) != ksdlelem_type_kestrin_ksdl) {
    return manksdl_parse_no_root;
  }
  walk w{r, t};
  const int32_t n = ksdlelem_kestrin_ksdl_get_child_count(root);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c =
        file_child(w, ksdlelem_kestrin_ksdl_get_child(root, static_cast<uint32_t>(i)));
    if (c != 0) return c;
  }
  // Can be decided only after all children, since a redirect may stand anywhere among them.
  if (r->slide_kind != manksdl_slide_redirection) r->slide_kind = manksdl_slide_ordinary;
  return 0;
}

}  // namespace

// Runs the whole parse and returns 1 with code 0, or 0 with the reason in code. The steps depend
// on each other: validation builds the element tree, filing makes tables from it, and the rules
// are computed from the indexes and sizes in those tables.
int32_t manksdl_parse_perform(uint32_t manager, int32_t encoding, int32_t version, int32_t kind,
                              mstring_handle document, int32_t* code) {
  if (code == nullptr) return 0;
  // Done before the clear, so a call with bad arguments leaves the manager as it was.
  if ((*code = check_arguments(manager, encoding, version, kind, document)) != 0) return 0;
  if (manksdl_clear(manager) == 0) {
    *code = manksdl_parse_internal;
    return 0;
  }
  manksdl_record* r = manksdl_find(manager);
  r->parse_kind = kind;
  r->document_size = mstring_length(document);
  // Set in advance, so each early return below leaves the manager marked as failed; only the end
  // of the function changes it to parsed.
  r->state = manksdl_state_parse_failed;
  if ((*code = validate_document(r, encoding, document)) != 0) return 0;
  if ((*code = file_document(r)) != 0) return 0;
  if (!compute_rules(r)) {
    *code = manksdl_parse_rules_internal;
    return 0;
  }
  // With the reporting kind the parse succeeds even when the rules are broken, and the caller
  // finds the verdict in memory_rules. A redirection passes under either kind.
  if (kind == manksdl_kind_enforce_rules && r->slide_kind == manksdl_slide_ordinary &&
      r->memory_rules.respected == 0) {
    r->memory_rules_raised = 1;
    *code = manksdl_parse_memory_rules_broken;
    return 0;
  }
  r->state = manksdl_state_parsed;
  *code = 0;
  return 1;
}
