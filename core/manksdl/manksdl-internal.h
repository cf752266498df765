// The slide manager's record and tables, shared by its parse side, its render side and its
// slide-information functions. The tables live in one heap block reached from the record.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "manksdl/manksdl.h"
#include "manksdl/manksdl-rules.h"

constexpr int32_t manksdl_max_data_sets = 33;  // the default one, then one per setdata
constexpr int32_t manksdl_max_entries = 17;    // the default one, then one per entry
constexpr int32_t manksdl_max_image_files = 64;
constexpr int32_t manksdl_max_files = 64;
constexpr int32_t manksdl_max_resources = 128;
constexpr int32_t manksdl_max_sets = 32;
constexpr int32_t manksdl_max_layers = 128;
constexpr int32_t manksdl_max_buttons = 32;

// Resource kinds.
constexpr int32_t manksdl_resource_none = 500;
constexpr int32_t manksdl_resource_image = 501;
constexpr int32_t manksdl_resource_pixels = 502;
constexpr int32_t manksdl_resource_draw = 503;
constexpr int32_t manksdl_resource_path = 504;
constexpr int32_t manksdl_resource_text = 505;
constexpr int32_t manksdl_resource_merge = 506;

struct manksdl_data_set_entry {
  uint32_t element;  // 0 for the default set
  uint32_t set;      // setdata
};

struct manksdl_entry_entry {
  uint32_t element;  // 0 for the default entry
  uint32_t entry;
};

struct manksdl_image_file_entry {
  int32_t content_held;
  uint32_t file;  // file element
  mstream_handle stream;
  int32_t uses;
  int32_t decoded;
  int32_t remaining_uses;
  bmp_handle picture;  // decoded bmp-rgba
};

struct manksdl_file_entry {
  uint32_t element;
  uint32_t set;  // the file's data set, from the data-set table
};

// The parts of a merge resource whose lookups its first count keeps (a merge has at most 16).
constexpr int32_t manksdl_merge_parts_kept = 16;

struct manksdl_resource_entry {
  int32_t kind;
  uint32_t element;
  int32_t width;  // the declared size
  int32_t height;
  int32_t uses;
  int32_t prepared;
  int32_t remaining_uses;
  bmp_handle picture;  // prepared bmp-rgba
  // A merge's parts as its first count found them, when parts_kept is 1: each part's resource
  // index and shadow-set index (-1 for none), so that the memory-usage rules need not look them up
  // again.
  int32_t parts_kept = 0;
  int16_t part_resource[manksdl_merge_parts_kept] = {};
  int16_t part_shadow[manksdl_merge_parts_kept] = {};
};

struct manksdl_set_entry {
  uint32_t element;
  int32_t uses;
  int32_t built;
  int32_t remaining_uses;
  uint32_t object;  // the built set
};

struct manksdl_layer_entry {
  uint32_t element;
  int32_t in_lead;
  int32_t in_vignette;
  int32_t in_button;
  int32_t button_index;
  int32_t index_in_button;
  uint32_t xlayer;
  // The resource and shadow set (-1 for none) that its filing found.
  int32_t resource = -1;
  int32_t shadow_set = -1;
};

struct manksdl_button_entry {
  uint32_t element;
  int32_t layer_count;
  uint32_t target_file;  // file element (go to a slide)
  uint32_t target_set;
  uint32_t entry;
};

// The four set tables, in this order.
enum manksdl_set_kind : int32_t {
  manksdl_set_font,
  manksdl_set_filter,
  manksdl_set_relief,
  manksdl_set_shadow,
  manksdl_set_kinds
};

struct manksdl_tables {
  int32_t data_set_count;
  manksdl_data_set_entry data_sets[manksdl_max_data_sets];
  int32_t entry_count;
  manksdl_entry_entry entries[manksdl_max_entries];
  int32_t image_file_count;
  manksdl_image_file_entry image_files[manksdl_max_image_files];
  int32_t file_count;
  manksdl_file_entry files[manksdl_max_files];
  int32_t resource_count;
  manksdl_resource_entry resources[manksdl_max_resources];
  // The resources by element handle, open addressed: index + 1, 0 for an empty place.
  uint8_t resource_places[2 * manksdl_max_resources];
  int32_t set_count[manksdl_set_kinds];
  manksdl_set_entry sets[manksdl_set_kinds][manksdl_max_sets];
  int32_t layer_count;
  manksdl_layer_entry layers[manksdl_max_layers];
  int32_t button_count;
  manksdl_button_entry buttons[manksdl_max_buttons];
};

struct manksdl_record {
  int32_t state;
  int32_t document_size;
  uint32_t xml_error;   // xmlerr
  uint32_t ksdl_error;  // ksdlerr
  uint32_t tree;        // ksdlelem tree
  // The XML tree the parse builds, kept from the first parse until the manager is destroyed: a
  // parse reinitialises it, which sets the nodes of the last document aside and makes the new
  // document's nodes out of them, instead of creating and destroying every node and string anew.
  uint32_t xml;  // xmltree, 0 before the first parse
  int32_t slide_kind;
  int32_t parse_kind;
  int32_t lead_layer_count;
  int32_t vignette_layer_count;
  manksdl_tables* tables;  // owned; null while empty
  struct {
    int32_t present;
    uint32_t element;
    uint32_t target_file;
    uint32_t target_set;
  } next;
  struct {
    int32_t present;
    uint32_t element;
    uint32_t set;
  } session;
  struct {
    uint32_t target_file;
    uint32_t target_set;
  } redirect;
  int32_t memory_rules_raised;
  manksdl_memory_usage_rules_info memory_rules;
  // The render side.
  int32_t images_raised;
  manksdl_pre_authored_images_info images;  // the image name string is owned by the manager
  manksdl_usability_fields usability;
  int32_t render_mode;
  uint32_t lead;      // xrepresentation, owned
  uint32_t vignette;  // xrepresentation, owned
};

// The live manager's record, or null.
manksdl_record* manksdl_find(uint32_t manager);

// Identifier resolution, exact, through the tree's identifier sets: the index in the table of the
// element that declared the identifier, or -1.
int32_t manksdl_find_resource(const manksdl_record* r, ustring id);
// Enters resources[index] (its element set) in the table's places, which find_resource searches.
void manksdl_place_resource(manksdl_tables* t, int32_t index);
int32_t manksdl_find_set(const manksdl_record* r, manksdl_set_kind kind, ustring id);
int32_t manksdl_find_file(const manksdl_record* r, ustring id);
// Data sets and entries are searched from index 1 (0 is the default one).
int32_t manksdl_find_data_set(const manksdl_record* r, ustring id);
int32_t manksdl_find_entry(const manksdl_record* r, ustring id);
// The identifier (resid) of a resource element of any kind; 0 for an unknown kind.
ustring manksdl_resource_identifier(const manksdl_resource_entry& e);

// Destroys what a render made (representations, layer copies, prepared and decoded pictures, built
// sets, the image-name string) and zeroes the render information; the tables stay.
void manksdl_render_release(manksdl_record* r);
