// Slide managers: life cycle, the error getters and the image-file contents.
#include "manksdl/manksdl.h"

#include "callmem/callmem.h"
#include "entry/entry.h"
#include "idset/idset.h"
#include "kpuit/kpuit.h"
#include "ksdlelem/ksdlelem.h"
#include "ksdlerr/ksdlerr.h"
#include "manksdl/manksdl-internal.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "xlayer/xlayer.h"
#include "xmlerr/xmlerr.h"
#include "xmltree/xmltree.h"

namespace {

// Every handle passed to the functions below is resolved through this one class unit, which also
// runs destroy_records when a handle goes.
constinit rootclass_class_unit<manksdl_record> own_class;

// The assignment below drops every pointer and handle in the record without freeing anything, so
// whatever the record owns has to be released first. Only the four handles saved here survive,
// because the next parse builds on them.
void reset_record(manksdl_record* r) {
  const uint32_t xml_error = r->xml_error;
  const uint32_t ksdl_error = r->ksdl_error;
  const uint32_t tree = r->tree;
  const uint32_t xml = r->xml;
  *r = manksdl_record{};
  // Zeroing is not enough for these three fields: their neutral values are 100, 300 and 400, and a
  // state of 0 would match none of the state tests.
  r->state = manksdl_state_empty;
  r->slide_kind = manksdl_slide_unknown;
  r->memory_rules.verdict = manksdl_rules_not_broken;
  r->xml_error = xml_error;
  r->ksdl_error = ksdl_error;
  r->tree = tree;
  r->xml = xml;
}

// Destroys every object the tables own and the tables themselves.
void release_tables(manksdl_record* r) {
  // Safe to call on a record without tables, and a second call finds the null left by the first.
  // The objects go before the block, because their handles are read out of it.
  manksdl_tables* t = r->tables;
  if (t == nullptr) return;
  // Starts at 0 although the lookups by identifier start at 1: slot 0 of the data sets and of the
  // entries is owned as well.
  for (int32_t i = 0; i < t->data_set_count; ++i) setdata_object_destroy(t->data_sets[i].set);
  for (int32_t i = 0; i < t->entry_count; ++i) entry_object_destroy(t->entries[i].entry);
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    if (t->image_files[i].stream != 0) mstream_object_destroy(t->image_files[i].stream);
    if (t->image_files[i].picture != 0) bmp_rgba_object_destroy(t->image_files[i].picture);
  }
  for (int32_t i = 0; i < t->resource_count; ++i) {
    if (t->resources[i].picture != 0) bmp_rgba_object_destroy(t->resources[i].picture);
  }
  for (int32_t i = 0; i < t->layer_count; ++i) {
    if (t->layers[i].xlayer != 0) xlayer_object_destroy(t->layers[i].xlayer);
  }
  callmem_deallocate_func(t, "manksdl", nullptr);
  r->tables = nullptr;
}

// Empties the record for the next parse: the tree's elements are set aside as spares. For a
// destroy (keep_spares false) they are left where they are: the tree's destroy destroys them all.
int32_t clear_record(manksdl_record* r, bool keep_spares = true) {
  // The three releases read their pointers from the record, so they must all run before
  // reset_record wipes it. The tree handle is still good afterwards because reset_record carries
  // it over.
  manksdl_render_release(r);
  release_tables(r);
  manksdl_rules_release(r);
  reset_record(r);
  ksdlelem_tree_record* tree = ksdlelem_tree_find(r->tree);
  // The tests short-circuit: the first one that fails skips the rest and gives 0, by which time
  // the tables and outcomes are already gone. Without spares, the tree only has to exist.
  return xmlerr_clear(r->xml_error) != 0 && ksdlerr_clear(r->ksdl_error) != 0 &&
                 (keep_spares ? ksdlelem_tree_set_aside(tree) != 0 : tree != nullptr)
             ? 1
             : 0;
}

// Each handle is tested because manksdl_object_create also comes here with a half-built record,
// where the handles after the failed step are still 0.
void destroy_records(manksdl_record* r) {
  if (r->tree != 0) ksdlelem_tree_object_destroy(r->tree);
  if (r->ksdl_error != 0) ksdlerr_object_destroy(r->ksdl_error);
  if (r->xml_error != 0) xmlerr_object_destroy(r->xml_error);
  if (r->xml != 0) xmltree_object_destroy(r->xml);
  r->xml = 0;
  r->tree = 0;
  r->ksdl_error = 0;
  r->xml_error = 0;
}

// The index of the table entry whose element declared id in the given identifier set, or -1.
template <typename Entry>
int32_t index_of_declared(idset ids, ustring id, const Entry* entries, int32_t from,
                          int32_t count) {
  // The identifier string is looked up once in the set; after that only element handles are
  // compared. A result of 0 means that no element declared the identifier.
  if (ids == 0 || id == 0) return -1;
  const uint32_t element = idset_get_registered_object(ids, id);
  if (element == 0) return -1;
  for (int32_t i = from; i < count; ++i) {
    if (entries[i].element == element) return i;
  }
  return -1;
}

// Common checks of the error getters: 1 with the record when the manager is live, the pointer
// given and the state one that has an error to report.
manksdl_record* getter_record(uint32_t manager, bool pointer_given, int32_t base, int32_t* code) {
  // The codes follow the base: with 101100, a dead handle gives 101101, a missing pointer 101102,
  // state 100 gives 101103 and state 110 gives 101104. States 111, 120 and 121 pass, so the caller
  // still has to test its own raised flag.
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) {
    *code = base + 1;
  } else if (!pointer_given) {
    *code = base + 2;
  } else if (r->state == manksdl_state_empty) {
    *code = base + 3;
  } else if (r->state == manksdl_state_parsed) {
    *code = base + 4;
  } else {
    return r;
  }
  return nullptr;
}

}  // namespace

manksdl_record* manksdl_find(uint32_t manager) { return own_class.find(manager); }

namespace {

// Twice the largest number of resources keeps at least half the places empty, and a power of two
// lets a mask replace the modulo when a search wraps round.
constexpr uint32_t resource_place_count = 2 * manksdl_max_resources;
static_assert(manksdl_max_resources < 256, "a place holds an index + 1 in one byte");
static_assert((resource_place_count & (resource_place_count - 1)) == 0);

// The first place an element's resource is looked for.
uint32_t first_place(uint32_t element) {
  // The product wraps at 32 bits and its top 8 bits are kept, which spreads neighbouring handles:
  // before the mask, element 1 gives 158 and element 2 gives 60.
  return ((element * 2654435761u) >> 24) & (resource_place_count - 1);
}

}  // namespace

// The entry's element must be set before this call, since it picks the place. A taken place sends
// the search to the next one, wrapping at the end. Index 0 is stored as 1, because 0 marks an
// empty place.
void manksdl_place_resource(manksdl_tables* t, int32_t index) {
  uint32_t place = first_place(t->resources[index].element);
  while (t->resource_places[place] != 0) place = (place + 1) & (resource_place_count - 1);
  t->resource_places[place] = static_cast<uint8_t>(index + 1);
}

// Works in two steps: the resid set turns the identifier into an element, then the places turn the
// element into a table index. The probing must follow the same path as manksdl_place_resource, or
// placed resources would not be found.
int32_t manksdl_find_resource(const manksdl_record* r, ustring id) {
  if (r == nullptr || r->tables == nullptr || id == 0) return -1;
  const idset ids = ksdlelem_tree_get_resid_set_ref(r->tree);
  if (ids == 0) return -1;
  const uint32_t element = idset_get_registered_object(ids, id);
  if (element == 0) return -1;
  const manksdl_tables* t = r->tables;
  // At most half the places are taken, so an empty one ends every search.
  for (uint32_t place = first_place(element); t->resource_places[place] != 0;
       place = (place + 1) & (resource_place_count - 1)) {
    const int32_t index = t->resource_places[place] - 1;
    // Different elements can share a first place, so the full handle is compared. An index not yet
    // below resource_count is passed over and the search goes on.
    if (index < t->resource_count && t->resources[index].element == element) return index;
  }
  return -1;
}

int32_t manksdl_find_set(const manksdl_record* r, manksdl_set_kind kind, ustring id) {
  // The range test must come first, because kind indexes the sets and set_count arrays below.
  if (r == nullptr || r->tables == nullptr || kind < 0 || kind >= manksdl_set_kinds) return -1;
  idset ids = 0;
  switch (kind) {
    case manksdl_set_font:
      ids = ksdlelem_tree_get_fontid_set_ref(r->tree);
      break;
    case manksdl_set_filter:
      ids = ksdlelem_tree_get_filterid_set_ref(r->tree);
      break;
    case manksdl_set_relief:
      ids = ksdlelem_tree_get_reliefid_set_ref(r->tree);
      break;
    // Any kind in range that has no case of its own is looked up among the shadow identifiers.
    default:
      ids = ksdlelem_tree_get_shadowid_set_ref(r->tree);
      break;
  }
  return index_of_declared(ids, id, r->tables->sets[kind], 0, r->tables->set_count[kind]);
}

int32_t manksdl_find_file(const manksdl_record* r, ustring id) {
  if (r == nullptr || r->tables == nullptr) return -1;
  return index_of_declared(ksdlelem_tree_get_fileid_set_ref(r->tree), id, r->tables->files, 0,
                           r->tables->file_count);
}

int32_t manksdl_find_data_set(const manksdl_record* r, ustring id) {
  if (r == nullptr || r->tables == nullptr) return -1;
  // The search starts at 1, so data set 0 is never found by identifier.
  return index_of_declared(ksdlelem_tree_get_dataid_set_ref(r->tree), id, r->tables->data_sets, 1,
                           r->tables->data_set_count);
}

int32_t manksdl_find_entry(const manksdl_record* r, ustring id) {
  if (r == nullptr || r->tables == nullptr) return -1;
  // As with the data sets, entry 0 is out of reach of a search by identifier.
  return index_of_declared(ksdlelem_tree_get_entryid_set_ref(r->tree), id, r->tables->entries, 1,
                           r->tables->entry_count);
}

int32_t manksdl_unit_takeoff() { return own_class.takeoff("manksdl", manksdl_max_objects); }

int32_t manksdl_unit_landing() { return own_class.landing(); }

int32_t manksdl_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t manksdl_object_create() {
  const uint32_t handle = own_class.create();
  if (handle == 0) return 0;
  manksdl_record* r = own_class.find(handle);
  r->xml_error = xmlerr_object_create();
  // Each step runs only if the one before gave a handle, so a failure anywhere leaves tree at 0
  // and the single test below covers all three.
  if (r->xml_error != 0) r->ksdl_error = ksdlerr_object_create();
  if (r->ksdl_error != 0) r->tree = ksdlelem_tree_object_create();
  if (r->tree == 0) {
    own_class.destroy(handle, destroy_records);
    return 0;
  }
  // Gives the new record its starting state while keeping the handles just created.
  reset_record(r);
  return handle;
}

int32_t manksdl_object_destroy(uint32_t manager) {
  manksdl_record* r = own_class.find(manager);
  // The contents are released before the handle. If the clear reports 0, the handle is not
  // destroyed and still counts as live.
  if (r == nullptr || clear_record(r, false) == 0) return 0;
  return own_class.destroy(manager, destroy_records);
}

int32_t manksdl_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t manksdl_clear(uint32_t manager) {
  manksdl_record* r = own_class.find(manager);
  if (r == nullptr) return 0;
  return clear_record(r);
}

int32_t manksdl_parse_get_xml_error_info(uint32_t manager, ustring* message, int32_t* code) {
  if (code == nullptr) return 0;
  const manksdl_record* r = getter_record(manager, message != nullptr, 101100, code);
  if (r == nullptr) return 0;
  if (xmlerr_error_raised(r->xml_error) == 0) {
    *code = 101105;
    return 0;
  }
  // A zero string handle turns the call into a plain question whether an error was raised, so no
  // message is built.
  if (*message == 0) return 1;
  const kpuit uit = kpuit_object_create();
  if (uit == 0) {
    *code = 101021;
    return 0;
  }
  const int32_t ok =
      kpuit_init(uit, 1) != 0 && kpuit_get_xmlerr_message_value(uit, r->xml_error, *message) != 0;
  // The temporary object is destroyed before the result is looked at, so success and failure both
  // release it.
  kpuit_object_destroy(uit);
  if (ok == 0) *code = 101038;
  return ok;
}

int32_t manksdl_parse_get_validation_error_info(uint32_t manager, ustring* message, int32_t* code) {
  if (code == nullptr) return 0;
  // Follows the same steps as the XML getter, but reads the KSDL error record and has its own
  // codes, 101201 to 101205 for the refusals.
  const manksdl_record* r = getter_record(manager, message != nullptr, 101200, code);
  if (r == nullptr) return 0;
  if (ksdlerr_error_raised(r->ksdl_error) == 0) {
    *code = 101205;
    return 0;
  }
  if (*message == 0) return 1;
  const kpuit uit = kpuit_object_create();
  if (uit == 0) {
    *code = 101211;
    return 0;
  }
  const int32_t ok =
      kpuit_init(uit, 1) != 0 && kpuit_get_ksdlerr_message_value(uit, r->ksdl_error, *message) != 0;
  kpuit_object_destroy(uit);
  if (ok == 0) *code = 101228;
  return ok;
}

int32_t manksdl_parse_get_memory_usage_rules_error_info(uint32_t manager, ustring message,
                                                        manksdl_memory_usage_rules_info* info,
                                                        int32_t* code) {
  if (code == nullptr) return 0;
  // Here the message is a handle, not a pointer: 0 means that no text is wanted, while a nonzero
  // value that is not a ustring is refused with 101302.
  const bool message_ok = message == 0 || ustring_object_is(message) != 0;
  const manksdl_record* r = getter_record(manager, message_ok, 101300, code);
  if (r == nullptr) return 0;
  // The raised flag, not the verdict, decides whether there is an error to report.
  if (r->memory_rules_raised == 0) {
    *code = 101305;
    return 0;
  }
  if (message != 0) {
    const kpuit uit = kpuit_object_create();
    if (uit == 0) {
      *code = 101311;
      return 0;
    }
    const manksdl_memory_usage_rules_info& m = r->memory_rules;
    // The fields are filled by position, so their order must match the kpuit structure. The
    // respected and verdict fields are not passed on; the verdict only picks the label.
    const kpuit_memory_usage_rules_info fields{
        m.resource_cost,     m.merge_cost,        m.layer_cost,   m.total_not_in_button,
        m.max_not_in_button, m.button_layer_cost, m.max_in_button};
    // Verdict 401 picks label 1500; any other verdict, such as 402, picks 1501.
    const uint32_t label = m.verdict == manksdl_rules_total_too_large ? 1500 : 1501;
    const int32_t ok = kpuit_init(uit, 1) != 0 && kpuit_get_memory_usage_rules_message_value(
                                                      uit, &fields, label, message) != 0;
    kpuit_object_destroy(uit);
    if (ok == 0) {
      *code = 101328;
      return 0;
    }
  }
  // Copied last, so a message that could not be made leaves the caller's info untouched.
  if (info != nullptr) *info = r->memory_rules;
  return 1;
}

int32_t manksdl_hold_auxiliary_file_content(uint32_t manager, ustring file_id,
                                            mstream_handle content, int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = own_class.find(manager);
  if (r == nullptr || file_id == 0 || mstream_object_is(content) == 0) {
    *code = 102001;
    return 0;
  }
  // States 100 and 111 are refused here and below, which leaves 110, 120 and 121: contents can be
  // supplied before a first render or between renders.
  if (r->state == manksdl_state_empty) {
    *code = 102002;
    return 0;
  }
  if (r->state == manksdl_state_parse_failed) {
    *code = 102003;
    return 0;
  }
  if (r->slide_kind != manksdl_slide_ordinary) {
    *code = 102004;
    return 0;
  }
  if (mstream_get_size(content) <= 0) {
    *code = 102005;
    return 0;
  }
  const idset files = ksdlelem_tree_get_fileid_set_ref(r->tree);
  if (files == 0) {
    *code = 102040;
    return 0;
  }
  // The identifier must be one the slide declares; an undeclared one is an error, unlike a
  // declared file that has no image-file entry.
  const uint32_t file = idset_get_registered_object(files, file_id);
  if (file == 0) {
    *code = 102006;
    return 0;
  }
  manksdl_tables* t = r->tables;
  // The null test sits in the loop condition, so a record without tables falls through to the
  // success below.
  for (int32_t i = 0; t != nullptr && i < t->image_file_count; ++i) {
    if (t->image_files[i].file != file) continue;
    // The bytes go into the stream the entry already owns, which release_tables destroys later;
    // the caller's stream is not taken over.
    if (mstream_full_copy(t->image_files[i].stream, content) == 0) {
      *code = 102011;
      return 0;
    }
    return 1;
  }
  return 1;
}

// The kind says which type of element the handle refers to, so it selects the matching getter. The
// string still belongs to the element tree and must not be destroyed by the caller; an unknown
// kind gives 0.
ustring manksdl_resource_identifier(const manksdl_resource_entry& e) {
  switch (e.kind) {
    case manksdl_resource_image:
      return ksdlelem_resimage_get_att_resid_ref(e.element);
    case manksdl_resource_pixels:
      return ksdlelem_respixels_get_att_resid_ref(e.element);
    case manksdl_resource_draw:
      return ksdlelem_resdraw_get_att_resid_ref(e.element);
    case manksdl_resource_path:
      return ksdlelem_respath_get_att_resid_ref(e.element);
    case manksdl_resource_text:
      return ksdlelem_restext_get_att_resid_ref(e.element);
    case manksdl_resource_merge:
      return ksdlelem_resmerge_get_att_resid_ref(e.element);
    default:
      return 0;
  }
}
