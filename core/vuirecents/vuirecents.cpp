/*
 * Keeps the recently visited entries, newest first, in two parallel lists and stores them as an
 * XML file. The shared template handles the model's life, labels and state and reaches the lists
 * through four hooks; the code here adds the entries and the file. A load appends the file's
 * entries and derives their keys anew, a visit moves or adds an entry at the front and marks the
 * model changed, and a save writes the display texts only when that mark is set. The list file
 * functions at the end take folder and names as arguments and need no model.
 */
#include "vuirecents/vuirecents.h"

#include "blist/blist.h"
#include "callfileext/callfileext.h"
#include "callout/callout.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "vuirecents/vuirecents-model.h"
#include "xmlerr/xmlerr.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"

namespace {

constexpr const char* file_name = "recents.xml";
constexpr const char* temp_name = "recents.xml.saving";
constexpr const char* unreadable_name = "recents.xml.unreadable";
constexpr const char* label_texts[vuirecents_label_count] = {"Recents visited", "Open", "Cancel",
                                                             "Clear"};

// The template reaches the fields it shares by name, so they cannot be renamed here alone. Index i
// of keys and of display_texts is one entry, and both lists hold ustring handles owned by the
// model, so a change to one list has to be made in the other.
struct model_record {
  int32_t initialised;
  int32_t visible;
  int32_t technical_state;
  uint32_t label_count;
  ustring labels[vuirecents_label_count];
  callfile_path folder;
  uint32_t keys;
  uint32_t display_texts;
  int32_t changed;
};

void trace_line(const char* text) { callout_string(text, 1); }

void drop_entry(model_record* r, uint32_t index) {
  ustring_object_destroy(blist_get_item(r->keys, index));
  ustring_object_destroy(blist_get_item(r->display_texts, index));
  blist_delete(r->keys, index);
  blist_delete(r->display_texts, index);
}

void drop_entries(model_record* r) {
  // Runs from the last index down so that a deletion does not shift the entries still to be
  // dropped. An empty list starts at -1 and ends at once.
  for (int32_t i = blist_get_count(r->keys) - 1; i >= 0; --i) {
    drop_entry(r, static_cast<uint32_t>(i));
  }
}

// Appends copies of key and display text at the given index of both lists.
int32_t insert_entry(model_record* r, uint32_t index, ustring key, ustring display_text) {
  // The lists need copies of their own, because data_load refills the same two strings for each
  // element it reads.
  const ustring key_copy = ustring_object_create();
  const ustring text_copy = ustring_object_create();
  bool ok = key_copy != 0 && text_copy != 0 && ustring_full_copy(key_copy, key) == 1 &&
            ustring_full_copy(text_copy, display_text) == 1;
  if (ok && blist_insert(r->keys, index, key_copy) != 1) ok = false;
  if (ok && blist_insert(r->display_texts, index, text_copy) != 1) {
    // Takes the key out again, before its string is destroyed below, so that both lists keep the
    // same length.
    blist_delete(r->keys, index);
    ok = false;
  }
  if (!ok) {
    ustring_object_destroy(key_copy);
    ustring_object_destroy(text_copy);
    return 0;
  }
  return 1;
}

int32_t ensure_folder(model_record* r) {
  if (r->folder != nullptr) {
    trace_line("vuirecents_data_load() - folder object kept");
    return 1;
  }
  r->folder = vuirecents_list_file_folder();
  return r->folder != nullptr ? 1 : 0;
}

// On failure a list already made stays in the record: the template's create then calls destroy,
// which frees it through release_lists.
int32_t make_lists(model_record* r) {
  r->keys = blist_object_create();
  r->display_texts = blist_object_create();
  return r->keys != 0 && r->display_texts != 0 ? 1 : 0;
}

// Frees the lists but not the strings in them. The template's destroy runs clear first, which
// empties the lists through drop_all_entries.
void release_lists(model_record* r) {
  if (r->keys != 0) blist_object_destroy(r->keys);
  if (r->display_texts != 0) blist_object_destroy(r->display_texts);
  r->keys = 0;
  r->display_texts = 0;
}

void drop_all_entries(model_record* r) {
  if (r->keys != 0 && r->display_texts != 0) drop_entries(r);
}

int32_t entry_count(const model_record* r) { return blist_get_count(r->keys); }

// The hooks are matched by position. Release and drop have the same signature, so swapping them
// would still compile.
constinit list_window_class<model_record, vuirecents_label_count> own_class(
    label_texts, {make_lists, release_lists, drop_all_entries, entry_count});

}  // namespace

int32_t vuirecents_unit_takeoff() { return own_class.takeoff("vuirecents", vuirecents_max_objects); }
int32_t vuirecents_unit_landing() { return own_class.landing(); }
int32_t vuirecents_unit_is_cruising() { return own_class.is_cruising(); }

vuirecents vuirecents_object_create() { return own_class.create(); }

// Writes nothing to the file: a change not yet saved is lost with the entries, so data_save has to
// come first.
int32_t vuirecents_object_destroy(vuirecents model) { return own_class.destroy(model); }

int32_t vuirecents_object_is(vuirecents handle) { return own_class.is(handle); }

int32_t vuirecents_clear(vuirecents model) { return own_class.clear(model); }

// Loads the labels, not the entries. On an initialised model it clears first, entries included, so
// data_load has to come after it.
int32_t vuirecents_init(vuirecents model) { return own_class.init(model); }

int32_t vuirecents_update_language(vuirecents model) { return own_class.update_language(model); }

int32_t vuirecents_set_technical_state(vuirecents model, int32_t state) {
  return own_class.set_technical_state(model, state);
}

int32_t vuirecents_get_technical_state(vuirecents model) {
  return own_class.get_technical_state(model);
}

int32_t vuirecents_set_visibility(vuirecents model, int32_t visible) {
  return own_class.set_visibility(model, visible);
}

int32_t vuirecents_is_visible(vuirecents model) { return own_class.is_visible(model); }

int32_t vuirecents_is_active(vuirecents model) { return own_class.is_active(model); }

ustring vuirecents_get_label(vuirecents model, uint32_t slot) {
  return own_class.get_label(model, slot);
}

// Unlike vuirecents_clear, which resets the changed flag, this sets it, so the next save writes an
// empty recents element over the old entries.
int32_t vuirecents_clear_data(vuirecents model) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  drop_entries(r);
  r->changed = 1;
  return 1;
}

// Entries are compared by key alone, so a known one keeps its old display text. With A, B, C
// stored, a visit to C gives C, A, B, while a visit to A returns without setting changed. Loaded
// keys come from vuirecents_list_file_key_of, so a key given here must have the same form to match
// them.
int32_t vuirecents_ka_visited(vuirecents model, ustring key, ustring display_text) {
  model_record* r = own_class.find(model);
  if (r == nullptr || ustring_object_is(key) != 1 || ustring_object_is(display_text) != 1) return 0;
  const int32_t count = blist_get_count(r->keys);
  for (int32_t i = 0; i < count; ++i) {
    if (ustring_same_value(blist_get_item(r->keys, static_cast<uint32_t>(i)), key) != 1) continue;
    if (i == 0) return 1;
    if (blist_move(r->keys, static_cast<uint32_t>(i), 0) != 1) return 0;
    if (blist_move(r->display_texts, static_cast<uint32_t>(i), 0) != 1) {
      // Moves the key back so that index i still means the same entry in both lists.
      blist_move(r->keys, 0, static_cast<uint32_t>(i));
      return 0;
    }
    r->changed = 1;
    return 1;
  }
  // The insert comes before the trimming, so a failed insert costs no old entry.
  if (insert_entry(r, 0, key, display_text) == 0) return 0;
  // A full list gives up its oldest entry.
  while (blist_get_count(r->keys) > static_cast<int32_t>(vuirecents_max_entries)) {
    drop_entry(r, static_cast<uint32_t>(blist_get_count(r->keys) - 1));
  }
  r->changed = 1;
  return 1;
}

uint32_t vuirecents_get_data(vuirecents model) {
  const model_record* r = own_class.find(model);
  return r != nullptr ? r->display_texts : 0;
}

uint32_t vuirecents_get_keys(vuirecents model) {
  const model_record* r = own_class.find(model);
  return r != nullptr ? r->keys : 0;
}

int32_t vuirecents_is_changed(vuirecents model) {
  const model_record* r = own_class.find(model);
  return r != nullptr ? r->changed : 0;
}

// Expects an empty list, as it appends without comparing keys. A file that is missing or
// unreadable still gives 1 with nothing added; 0 means no model or no folder. The changed flag is
// left alone, since the entries came from the file.
int32_t vuirecents_data_load(vuirecents model) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  if (ensure_folder(r) == 0) return 0;
  const xmltree tree = xmltree_object_create();
  const ustring text = ustring_object_create();
  const ustring key = ustring_object_create();
  const ustring ka_name = ustring_object_create();
  if (tree != 0 && text != 0 && key != 0 && ka_name != 0 &&
      ustring_from_string(ka_name, "ka", 0) == 1 &&
      vuirecents_list_file_read(r->folder, file_name, unreadable_name, "recents", tree) == 1) {
    const xmlnode root = xmltree_explore_root(tree);
    const int32_t children = xmlnode_explore_get_child_count(root);
    for (int32_t i = 0; i < children; ++i) {
      if (blist_get_count(r->keys) >= static_cast<int32_t>(vuirecents_max_entries)) break;
      const xmlnode element = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
      // Takes only ka elements whose single child is text and passes over the rest, so one odd
      // element does not stop the load.
      if (xmlnode_explore_get_type(element) != xml_node_element) continue;
      if (xmlnode_compare_tagname(element, ka_name) != 1) continue;
      if (xmlnode_explore_get_child_count(element) != 1) continue;
      const xmlnode child = xmlnode_explore_get_child(element, 0);
      if (xmlnode_explore_get_type(child) != xml_node_text) continue;
      xml_name_record content{text, 0, 0, 0, 0};
      if (xmlnode_explore_get_text(child, &content) != 1) continue;
      // The file holds display texts only, so the key is worked out here; a text that gives no key
      // is dropped.
      if (vuirecents_list_file_key_of(text, key) != 1) continue;
      insert_entry(r, static_cast<uint32_t>(blist_get_count(r->keys)), key, text);
    }
  }
  xmltree_object_destroy(tree);
  ustring_object_destroy(text);
  ustring_object_destroy(key);
  ustring_object_destroy(ka_name);
  return 1;
}

int32_t vuirecents_data_save(vuirecents model) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  if (r->changed == 0) {
    trace_line("vuirecents_data_save() - nothing changed, nothing written");
    return 1;
  }
  if (r->folder == nullptr) {
    r->folder = vuirecents_list_file_folder();
    if (r->folder == nullptr) return 0;
  }
  const ustring text = ustring_object_create();
  bool ok = text != 0 &&
            ustring_from_string(text, "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n", 0) == 1;
  const int32_t count = blist_get_count(r->display_texts);
  if (ok && count == 0) ok = ustring_from_string(text, "<recents/>\n", 1) == 1;
  if (ok && count > 0) {
    ok = ustring_from_string(text, "<recents>\n", 1) == 1;
    // One element for each entry from index 0 up, the order in which data_load appends them again.
    // A failure ends the loop, and the file is then not written.
    for (int32_t i = 0; ok && i < count; ++i) {
      ok = ustring_from_string(text, "\t<ka>\n\t\t", 1) == 1 &&
           vuirecents_list_file_append_escaped(
               text, blist_get_item(r->display_texts, static_cast<uint32_t>(i))) == 1 &&
           ustring_from_string(text, "\n\t</ka>\n", 1) == 1;
    }
    if (ok) ok = ustring_from_string(text, "</recents>\n", 1) == 1;
  }
  if (ok) ok = vuirecents_list_file_write(r->folder, file_name, temp_name, text) == 1;
  ustring_object_destroy(text);
  if (!ok) return 0;
  // Reached only after a successful write, so after a failed save the next call tries again.
  r->changed = 0;
  return 1;
}

// ---- List files ------------------------------------------------------------------------------------

callfile_path vuirecents_list_file_folder() {
  srvrootpaths_paths paths{};
  if (srvrootpaths_get_paths(&paths) != 1 || paths.path[3] == nullptr) return nullptr;
  // The buffer takes an explicit length, counted without the closing zero. The path returned
  // belongs to the caller; the template's clear destroys the one kept in a record.
  uint32_t length = 0;
  while (paths.path[3][length] != 0) ++length;
  const buffer_record folder_text{length, const_cast<char*>(paths.path[3])};
  return callfile_path_create_root_dir(&folder_text, 0);
}

int32_t vuirecents_list_file_read(callfile_path folder, const char* name,
                                  const char* unreadable, const char* root_name, xmltree tree) {
  // A negative size returns here, before the move at the end, which is for a file that is there
  // but cannot be used.
  if (callfile_get_size(folder, name) < 0) return 0;
  const mstring_handle bytes = mstring_object_create();
  const ustring document = ustring_object_create();
  const xmlpa parser = xmlpa_object_create();
  const xmlerr err = xmlerr_object_create();
  constexpr uint32_t encoding_utf8 = 2;
  constexpr uint32_t whitespace_flags = 248;
  bool ok = bytes != 0 && document != 0 && parser != 0 && err != 0 &&
            callfileext_read_mstring(bytes, folder, name, 0) == 1 &&
            stringconv_ustring_from_mstring_utf8(document, bytes) == 1 &&
            xmlpa_init(parser, 0) == 1 && xmltree_init(tree, 32768, 32, 1) == 1 &&
            xmlpa_parse(parser, document, encoding_utf8, whitespace_flags, tree, err) == 1;
  // A file that parses but has another root element counts as unreadable too. The tree is meant
  // for use only after a result of 1.
  if (ok) {
    const ustring root_text = ustring_object_create();
    ok = root_text != 0 && ustring_from_string(root_text, root_name, 0) == 1 &&
         xmlnode_compare_tagname(xmltree_explore_root(tree), root_text) == 1;
    ustring_object_destroy(root_text);
  }
  mstring_object_destroy(bytes);
  ustring_object_destroy(document);
  xmlpa_object_destroy(parser);
  xmlerr_object_destroy(err);
  if (ok) return 1;
  // The next save would write over the file with only what is added from now on: it is kept
  // under another name instead.
  if (callfile_replace(folder, name, unreadable) == 1) {
    callout_string("vuirecents_list_file_read() - unreadable list file moved aside: ", 0);
    callout_string(unreadable, 1);
  } else {
    trace_line("vuirecents_list_file_read() - ERROR 1");
  }
  return 0;
}

int32_t vuirecents_list_file_key_of(ustring text, ustring key) {
  const int32_t length = ustring_length(text);
  // The upper limit equals the size of points, which has to take the whole text.
  if (length <= 0 || length > 1024 || ustring_object_is(key) != 1) return 0;
  uint32_t points[1024];
  buffer_record buffer{1024, points};
  uint32_t count = 0;
  if (ustring_save_to_buffer(text, &buffer, &count) != 1) return 0;
  const uint32_t list = nlist_int32_object_create();
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t ok = 0;
  int32_t error = 0;
  if (list != 0 && address != 0) {
    const buffer_record input{count, points};
    manikap_kestrin_address_data data{};
    data.normalized_address = nlist_int32_object_create();
    uint32_t normalized = 0;
    if (data.normalized_address != 0 && nlist_int32_load_from_buffer(list, &input, 0) == 1 &&
        manikap_kestrin_address_parse(address, list, &error) == 1 &&
        manikap_kestrin_address_get_data(address, &data, &error) == 1 &&
        nlist_int32_save_to_buffer(data.normalized_address, &buffer, &normalized) == 1 &&
        normalized > 0) {
      // The array is reused: the input was loaded into list and parsed before the normalised form
      // was written over it. The key is written in this last step, so an earlier failure leaves it
      // as it was.
      const buffer_record output{normalized, points};
      ok = ustring_load_from_buffer(key, &output, 0);
    }
    nlist_int32_object_destroy(data.normalized_address);
  }
  nlist_int32_object_destroy(list);
  manikap_kestrin_address_object_destroy(address);
  return ok == 1 ? 1 : 0;
}

int32_t vuirecents_list_file_append_escaped(ustring out, ustring text) {
  const ustring escaped = ustring_object_create();
  const ustring pattern = ustring_object_create();
  const ustring replacement = ustring_object_create();
  // The ampersand has to go first: R&D<1 becomes R&amp;D<1 and then R&amp;D&lt;1, while the other
  // order would turn the new &lt; into &amp;lt;. The work is done on a copy because data_save
  // passes in the list's own string.
  const int32_t ok =
      escaped != 0 && pattern != 0 && replacement != 0 && ustring_full_copy(escaped, text) == 1 &&
      ustring_from_string(pattern, "&", 0) == 1 &&
      ustring_from_string(replacement, "&amp;", 0) == 1 &&
      ustring_find_and_replace(escaped, pattern, replacement) == 1 &&
      ustring_from_string(pattern, "<", 0) == 1 && ustring_from_string(replacement, "&lt;", 0) == 1 &&
      ustring_find_and_replace(escaped, pattern, replacement) == 1 &&
      ustring_concat(out, escaped) == 1;
  ustring_object_destroy(escaped);
  ustring_object_destroy(pattern);
  ustring_object_destroy(replacement);
  return ok ? 1 : 0;
}

int32_t vuirecents_list_file_write(callfile_path folder, const char* name, const char* temp,
                                   ustring text) {
  const mstring_handle bytes = mstring_object_create();
  // The whole text is converted before the save is called, so a failed conversion leaves the old
  // file as it was. UTF-8 is the encoding data_save declares and the one the read function
  // decodes.
  const int32_t ok = bytes != 0 && stringconv_mstring_utf8_from_ustring(bytes, text, 0) == 1 &&
                     callfileext_save_mstring_safely(folder, name, temp, bytes) == 1;
  mstring_object_destroy(bytes);
  return ok;
}
