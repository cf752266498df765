/*
 * Keeps one list of favourite sites for each model handle and carries it to and from an XML file.
 * The window state and labels are delegated to own_class, while the functions below find the
 * record by handle and work on its list of favorite_record structs. A lookup by key comes before
 * an add, update or remove, and each of these marks the list changed when it alters it. Loading
 * appends records without setting that mark, and saving writes only when it is set and clears it
 * once the write succeeds. The display list borrows text handles from the records, so code that
 * destroys a record's text empties it too.
 */
#include "vuifavorites/vuifavorites.h"

#include "blist/blist.h"
#include "callfile/callfile.h"
#include "list/list.h"
#include "vuirecents/vuirecents-model.h"
#include "vuirecents/vuirecents.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

namespace {

constexpr const char* file_name = "favorites.xml";
constexpr const char* temp_name = "favorites.xml.saving";
constexpr const char* unreadable_name = "favorites.xml.unreadable";
constexpr const char* label_texts[vuifavorites_label_count] = {"Favorites", "Open", "Cancel"};

// The list stores this struct by its bytes, so the two handles in it are owned by the list entry.
// Both texts must be destroyed before the entry is removed or overwritten, or their handles are
// lost.
struct favorite_record {
  ustring key;
  ustring display_text;
  int32_t left;
  int32_t top;
  int32_t screen_id;
  int32_t user_size;
};

// Here folder stays null until the first load or save needs it, and is then kept for later calls.
// The favorites list owns its texts, while display_list only borrows them.
struct model_record {
  int32_t initialised;
  int32_t visible;
  int32_t technical_state;
  uint32_t label_count;
  ustring labels[vuifavorites_label_count];
  callfile_path folder;
  uint32_t favorites;
  uint32_t display_list;
  int32_t changed;
};

// Gives a pointer into the list's own storage, not a copy, so writing through it changes the
// record. Fetch it again after an add, remove or sort, since the entry at that index may then be
// another one. The index is not checked here: callers take it from count_of or find_key.
favorite_record* record_at(const model_record* r, int32_t index) {
  return static_cast<favorite_record*>(
      list_get_item_struct_by_ref(r->favorites, static_cast<uint32_t>(index)));
}

// A negative count, the list's way of reporting failure, is turned into 0 so that the loops over
// the records simply do not run.
int32_t count_of(const model_record* r) {
  const int32_t count = list_get_count(r->favorites);
  return count > 0 ? count : 0;
}

// Runs from the last record to the first, so that removing one never shifts the index of those
// still to be visited. The display list is emptied as well because it may still hold the handles
// of the texts just destroyed.
void drop_favorites(model_record* r) {
  for (int32_t i = count_of(r) - 1; i >= 0; --i) {
    favorite_record* f = record_at(r, i);
    ustring_object_destroy(f->key);
    ustring_object_destroy(f->display_text);
    list_remove_item(r->favorites, static_cast<uint32_t>(i));
  }
  blist_clear(r->display_list);
}

// A linear search that gives the index of the first record with an equal key, or -1. Any index it
// gives holds only until the list is next changed or sorted.
int32_t find_key(const model_record* r, ustring key) {
  const int32_t count = count_of(r);
  for (int32_t i = 0; i < count; ++i) {
    if (ustring_same_value(record_at(r, i)->key, key) == 1) return i;
  }
  return -1;
}

// Code-point order of the display texts, a text before the longer ones it starts. Both texts are
// read out in bulk; display texts are addresses, far below the room given here.
constexpr uint32_t compare_room = 2048;
// These two buffers are shared by every comparison, which keeps 16 KB (2 x 2048 x 4 bytes) off the
// stack. The price is that two sorts must never run at the same time.
uint32_t first_text[compare_room];
uint32_t second_text[compare_room];

// The order callback for list_sort_items. For "abc" and "abd" the first difference is at index 2,
// where 99 is less than 100, giving -1. For "ab" and "abc" the two shared code points match, so
// the lengths 2 and 3 decide and the result is again -1.
int32_t compare_display_texts(const void* a, const void* b) {
  const auto* fa = static_cast<const favorite_record*>(a);
  const auto* fb = static_cast<const favorite_record*>(b);
  buffer_record ba{compare_room, first_text};
  buffer_record bb{compare_room, second_text};
  uint32_t na = 0;
  uint32_t nb = 0;
  // An empty text is not read out at all: its length stays 0, so it sorts before any text that has
  // content.
  if (ustring_length(fa->display_text) > 0) ustring_save_to_buffer(fa->display_text, &ba, &na);
  if (ustring_length(fb->display_text) > 0) ustring_save_to_buffer(fb->display_text, &bb, &nb);
  const uint32_t shorter = na < nb ? na : nb;
  for (uint32_t i = 0; i < shorter; ++i) {
    if (first_text[i] != second_text[i]) return first_text[i] < second_text[i] ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

// Copies both texts into new objects and hands them to the list entry, so the caller keeps its
// own. Until list_add_struct has succeeded the new texts belong to this function, which is why the
// failure path destroys them. It does not touch the changed mark, so records read from the file do
// not cause it to be written again.
int32_t append_record(model_record* r, ustring key, ustring display_text, int32_t left, int32_t top,
                      int32_t screen_id, int32_t user_size) {
  favorite_record f{ustring_object_create(), ustring_object_create(), left, top, screen_id,
                    user_size};
  if (f.key != 0 && f.display_text != 0 && ustring_full_copy(f.key, key) == 1 &&
      ustring_full_copy(f.display_text, display_text) == 1 &&
      list_add_struct(r->favorites, &f) != list_no_index) {
    return 1;
  }
  ustring_object_destroy(f.key);
  ustring_object_destroy(f.display_text);
  return 0;
}

// A value of digits only (empty reads 0), at most 4294967295.
bool read_number(ustring value, uint32_t* out) {
  const int32_t length = ustring_length(value);
  if (length == 0) {
    *out = 0;
    return true;
  }
  // A negative length means the text could not be read and counts as failure, as does a value that
  // ustring_to_uint32 refuses.
  return length > 0 && ustring_to_uint32(value, out) == 1;
}

// Brings a size from the file into the allowed range: 0 gives 1000, 100 gives 250, 600 stays 600
// and 1500 gives 1000. The test for too large comes before any cast to a signed type, so
// 4294967295 also gives 1000 and not a negative size.
int32_t clamp_user_size(uint32_t size) {
  if (size == 0 || size > static_cast<uint32_t>(vuifavorites_user_size_max)) {
    return vuifavorites_user_size_max;
  }
  if (size < static_cast<uint32_t>(vuifavorites_user_size_min)) return vuifavorites_user_size_min;
  return static_cast<int32_t>(size);
}

// Appends a space, the name and the quoted value. A negative value is written as its unsigned
// 32-bit form: -10 becomes "4294967286", which read_number accepts and the cast in the load turns
// back into -10. A window left of or above the origin thus survives a save and a load.
int32_t append_number_attribute(ustring text, const char* name, int32_t value) {
  return ustring_from_string(text, " ", 1) == 1 && ustring_from_string(text, name, 1) == 1 &&
                 ustring_from_string(text, " = \"", 1) == 1 &&
                 ustring_from_uint32(text, static_cast<uint32_t>(value), 1) == 1 &&
                 ustring_from_string(text, "\"", 1) == 1
             ? 1
             : 0;
}

// Whether the site differs from its record in what the record keeps: the display text, the user
// size, and the screen and place when the site is on a screen (on none, -1, its place means
// nothing and the record keeps its own). The key is the same by the record's lookup.
bool brings_change(const favorite_record* f, const vuifavorites_site* site) {
  if (ustring_same_value(f->display_text, site->display_text) != 1 ||
      f->user_size != site->user_size) {
    return true;
  }
  return site->screen_id != -1 &&
         (f->screen_id != site->screen_id || f->left != site->left || f->top != site->top);
}

// When one of the steps fails, whatever was made stays in the record, and release_lists copes with
// such a half-made pair because it tests each handle.
int32_t make_lists(model_record* r) {
  r->favorites = list_object_create();
  r->display_list = blist_object_create();
  return r->favorites != 0 && r->display_list != 0 &&
                 list_init(r->favorites, list_type_struct, sizeof(favorite_record)) == 1
             ? 1
             : 0;
}

void release_lists(model_record* r) {
  if (r->favorites != 0) list_object_destroy(r->favorites);
  if (r->display_list != 0) blist_object_destroy(r->display_list);
  r->favorites = 0;
  r->display_list = 0;
}

// Counting or dropping needs both lists, so a record whose lists were not both made is passed
// over.
void drop_all_favorites(model_record* r) {
  if (r->favorites != 0 && r->display_list != 0) drop_favorites(r);
}

// The window side is the recents model's, with the same states and first label slot.
static_assert(vuifavorites_state_not_initialised == vuirecents_state_not_initialised &&
              vuifavorites_state_closed == vuirecents_state_closed &&
              vuifavorites_state_hidden == vuirecents_state_hidden &&
              vuifavorites_state_shown == vuirecents_state_shown &&
              vuifavorites_label_first == vuirecents_label_first);

// Joins the shared window behaviour to this model: the four functions tell the template how to
// make, free, empty and count what is special to favourites. Their order in the braces must match
// the hooks the template expects.
constinit list_window_class<model_record, vuifavorites_label_count> own_class(
    label_texts, {make_lists, release_lists, drop_all_favorites, count_of});

}  // namespace

int32_t vuifavorites_unit_takeoff() {
  return own_class.takeoff("vuifavorites", vuifavorites_max_objects);
}
int32_t vuifavorites_unit_landing() { return own_class.landing(); }
int32_t vuifavorites_unit_is_cruising() { return own_class.is_cruising(); }

vuifavorites vuifavorites_object_create() { return own_class.create(); }

int32_t vuifavorites_object_destroy(vuifavorites model) { return own_class.destroy(model); }

int32_t vuifavorites_object_is(vuifavorites handle) { return own_class.is(handle); }

int32_t vuifavorites_clear(vuifavorites model) { return own_class.clear(model); }

int32_t vuifavorites_init(vuifavorites model) { return own_class.init(model); }

int32_t vuifavorites_update_language(vuifavorites model) {
  return own_class.update_language(model);
}

int32_t vuifavorites_set_technical_state(vuifavorites model, int32_t state) {
  return own_class.set_technical_state(model, state);
}

int32_t vuifavorites_get_technical_state(vuifavorites model) {
  return own_class.get_technical_state(model);
}

int32_t vuifavorites_set_visibility(vuifavorites model, int32_t visible) {
  return own_class.set_visibility(model, visible);
}

int32_t vuifavorites_is_visible(vuifavorites model) { return own_class.is_visible(model); }

int32_t vuifavorites_is_active(vuifavorites model) { return own_class.is_active(model); }

ustring vuifavorites_get_label(vuifavorites model, uint32_t slot) {
  return own_class.get_label(model, slot);
}

// A site already listed by key is refused, not updated, so callers that want new values use
// vuifavorites_update_favorite. User size 0 is refused as well. The site's texts are copied, and
// the list is marked changed only after the sort has succeeded.
int32_t vuifavorites_add_favorite(vuifavorites model, const vuifavorites_site* site) {
  model_record* r = own_class.find(model);
  if (r == nullptr || site == nullptr || find_key(r, site->key) >= 0 || site->user_size == 0) {
    return 0;
  }
  if (append_record(r, site->key, site->display_text, site->left, site->top, site->screen_id,
                    site->user_size) == 0) {
    return 0;
  }
  // The new record was appended at the end, so when the sort fails it is the last one that is
  // taken back, texts first, and the call gives 0 with the changed mark as it was.
  if (list_sort_items(r->favorites, compare_display_texts) != 1) {
    const int32_t last = count_of(r) - 1;
    favorite_record* f = record_at(r, last);
    ustring_object_destroy(f->key);
    ustring_object_destroy(f->display_text);
    list_remove_item(r->favorites, static_cast<uint32_t>(last));
    return 0;
  }
  r->changed = 1;
  return 1;
}

int32_t vuifavorites_remove_favorite(vuifavorites model, ustring key) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  const int32_t index = find_key(r, key);
  if (index < 0) return 0;
  favorite_record* f = record_at(r, index);
  ustring_object_destroy(f->key);
  ustring_object_destroy(f->display_text);
  list_remove_item(r->favorites, static_cast<uint32_t>(index));
  // The display list may hold the destroyed texts: it is rebuilt on each request.
  blist_clear(r->display_list);
  r->changed = 1;
  return 1;
}

int32_t vuifavorites_update_favorite(vuifavorites model, const vuifavorites_site* site) {
  model_record* r = own_class.find(model);
  if (r == nullptr || site == nullptr) return 0;
  const int32_t index = find_key(r, site->key);
  if (index < 0 || site->user_size == 0) return 0;
  favorite_record* f = record_at(r, index);
  // A report of what the record already holds (a click that moved nothing, a resize to the same
  // size) leaves the list unchanged, so that the file is not written again.
  if (!brings_change(f, site)) return 1;
  // Both copies are made before the old texts are destroyed, so a failure leaves the record whole.
  // The order also matters when the site passes the record's own text handles: destroying first
  // would leave nothing to copy from.
  const ustring key = ustring_object_create();
  const ustring text = ustring_object_create();
  if (key == 0 || text == 0 || ustring_full_copy(key, site->key) != 1 ||
      ustring_full_copy(text, site->display_text) != 1) {
    ustring_object_destroy(key);
    ustring_object_destroy(text);
    return 0;
  }
  ustring_object_destroy(f->key);
  ustring_object_destroy(f->display_text);
  blist_clear(r->display_list);
  f->key = key;
  f->display_text = text;
  f->user_size = site->user_size;
  // A record at left 40 on screen 1 that gets a site with screen id -1 keeps 40 and 1, so the last
  // known place is there when the window is next opened.
  if (site->screen_id != -1) {
    f->screen_id = site->screen_id;
    f->left = site->left;
    f->top = site->top;
  }
  r->changed = 1;
  return 1;
}

int32_t vuifavorites_site_is_favorite(vuifavorites model, ustring key) {
  const model_record* r = own_class.find(model);
  return r != nullptr && find_key(r, key) >= 0 ? 1 : 0;
}

// The four outputs are written together and only when the key is found. On a 0 result they keep
// what the caller had in them.
int32_t vuifavorites_get_pos_size(vuifavorites model, ustring key, int32_t* left, int32_t* top,
                                  int32_t* screen_id, int32_t* user_size) {
  const model_record* r = own_class.find(model);
  if (r == nullptr || left == nullptr || top == nullptr || screen_id == nullptr ||
      user_size == nullptr) {
    return 0;
  }
  const int32_t index = find_key(r, key);
  if (index < 0) return 0;
  const favorite_record* f = record_at(r, index);
  *left = f->left;
  *top = f->top;
  *screen_id = f->screen_id;
  *user_size = f->user_size;
  return 1;
}

// The handle given is the model's own list and the same one on each call, so a new request
// replaces what an earlier caller sees. Its items stop being usable once their records go. If an
// item cannot be added the list is emptied, so that no partial list is left behind.
uint32_t vuifavorites_get_data(vuifavorites model) {
  model_record* r = own_class.find(model);
  if (r == nullptr || blist_clear(r->display_list) != 1) return 0;
  const int32_t count = count_of(r);
  for (int32_t i = 0; i < count; ++i) {
    if (blist_add(r->display_list, record_at(r, i)->display_text) < 0) {
      blist_clear(r->display_list);
      return 0;
    }
  }
  return r->display_list;
}

int32_t vuifavorites_get_count(vuifavorites model) {
  const model_record* r = own_class.find(model);
  return r != nullptr ? count_of(r) : -1;
}

int32_t vuifavorites_is_changed(vuifavorites model) {
  const model_record* r = own_class.find(model);
  return r != nullptr ? r->changed : 0;
}

// Gives 0 only for a bad handle or when no folder can be had. A file that cannot be read gives 1
// and adds nothing. Records are appended to what the list already holds, in file order, and the
// objects made for the parse are destroyed on the one way out.
int32_t vuifavorites_data_load(vuifavorites model) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  if (r->folder == nullptr) {
    r->folder = vuirecents_list_file_folder();
    if (r->folder == nullptr) return 0;
  }
  const xmltree tree = xmltree_object_create();
  const ustring text = ustring_object_create();
  const ustring key = ustring_object_create();
  const ustring ka_name = ustring_object_create();
  xml_attribute_record attribute{ustring_object_create(), ustring_object_create(), 0, 0, 0, 0, 0, 0};
  if (tree != 0 && text != 0 && key != 0 && ka_name != 0 && attribute.name != 0 &&
      attribute.value != 0 && ustring_from_string(ka_name, "ka", 0) == 1 &&
      vuirecents_list_file_read(r->folder, file_name, unreadable_name, "favorites", tree) == 1) {
    const xmlnode root = xmltree_explore_root(tree);
    const int32_t children = xmlnode_explore_get_child_count(root);
    for (int32_t i = 0; i < children; ++i) {
      const xmlnode element = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
      if (xmlnode_explore_get_type(element) != xml_node_element ||
          xmlnode_compare_tagname(element, ka_name) != 1) {
        continue;
      }
      uint32_t left = 0;
      uint32_t top = 0;
      // As a signed number this is -1, the mark for no screen, so an element without a screen_id
      // attribute loads as a site with no known place.
      uint32_t screen_id = 0xffffffffu;
      uint32_t user_size = 0;
      bool ok = true;
      const int32_t attributes = xmlnode_explore_get_attribute_count(element);
      for (int32_t k = 0; ok && k < attributes; ++k) {
        uint32_t value = 0;
        // The value is read before the name is looked at, so one attribute that is not a number
        // drops the whole element, even if its name is not one of the four below.
        ok = xmlnode_explore_get_attribute(element, static_cast<uint32_t>(k), &attribute) == 1 &&
             read_number(attribute.value, &value);
        if (!ok) break;
        if (ustring_same_string(attribute.name, "screen_id") == 1) screen_id = value;
        if (ustring_same_string(attribute.name, "pos_left") == 1) left = value;
        if (ustring_same_string(attribute.name, "pos_top") == 1) top = value;
        if (ustring_same_string(attribute.name, "user_size") == 1) user_size = value;
      }
      // The element must hold exactly one child, a text node with the address. Anything else is
      // skipped and the loop goes on with the next element, so one bad entry does not cost the
      // others.
      if (!ok || xmlnode_explore_get_child_count(element) != 1) continue;
      const xmlnode child = xmlnode_explore_get_child(element, 0);
      if (xmlnode_explore_get_type(child) != xml_node_text) continue;
      xml_name_record content{text, 0, 0, 0, 0};
      if (xmlnode_explore_get_text(child, &content) != 1) continue;
      if (vuirecents_list_file_key_of(text, key) != 1) continue;
      append_record(r, key, text, static_cast<int32_t>(left), static_cast<int32_t>(top),
                    static_cast<int32_t>(screen_id), clamp_user_size(user_size));
    }
  }
  xmltree_object_destroy(tree);
  ustring_object_destroy(text);
  ustring_object_destroy(key);
  ustring_object_destroy(ka_name);
  ustring_object_destroy(attribute.name);
  ustring_object_destroy(attribute.value);
  return 1;
}

// Builds the whole document in memory first, so a failure while composing it never touches the
// existing file. An unchanged list gives 1 at once without any file access.
int32_t vuifavorites_data_save(vuifavorites model) {
  model_record* r = own_class.find(model);
  if (r == nullptr) return 0;
  if (r->changed == 0) return 1;
  if (r->folder == nullptr) {
    r->folder = vuirecents_list_file_folder();
    if (r->folder == nullptr) return 0;
  }
  const ustring text = ustring_object_create();
  bool ok = text != 0 &&
            ustring_from_string(text, "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n", 0) == 1;
  const int32_t count = count_of(r);
  if (ok && count == 0) ok = ustring_from_string(text, "<favorites/>\n", 1) == 1;
  if (ok && count > 0) {
    ok = ustring_from_string(text, "<favorites>\n", 1) == 1;
    for (int32_t i = 0; ok && i < count; ++i) {
      const favorite_record* f = record_at(r, i);
      ok = ustring_from_string(text, "\t<ka", 1) == 1;
      // A site on no screen is written without screen and place. The load then falls back on its
      // defaults, which give -1 again.
      if (ok && f->screen_id != -1) {
        ok = append_number_attribute(text, "screen_id", f->screen_id) == 1 &&
             append_number_attribute(text, "pos_left", f->left) == 1 &&
             append_number_attribute(text, "pos_top", f->top) == 1;
      }
      ok = ok && append_number_attribute(text, "user_size", f->user_size) == 1 &&
           ustring_from_string(text, ">\n\t\t", 1) == 1 &&
           vuirecents_list_file_append_escaped(text, f->display_text) == 1 &&
           ustring_from_string(text, "\n\t</ka>\n", 1) == 1;
    }
    if (ok) ok = ustring_from_string(text, "</favorites>\n", 1) == 1;
  }
  if (ok) ok = vuirecents_list_file_write(r->folder, file_name, temp_name, text) == 1;
  ustring_object_destroy(text);
  if (!ok) return 0;
  // Reached only after a successful write. After a failure the mark stays set, so the next save
  // tries again.
  r->changed = 0;
  return 1;
}
