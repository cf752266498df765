// The slide document model: the element tree of one KSDL document and its 26 kinds of element
// record (the root and 25 others), one class per kind plus the class of the trees. A record is made
// of a header, one attribute slot per attribute of its kind (in the kind's fixed order) and the
// kind's extras: a child list with its count, free-text content with the segments that map it back
// to the document, a heap array of pixels or path segments, a decoded stream, an address object.
// The validators fill records; the renderer reads them through the access functions below, which
// accept only validated records (state 101).
//
// Every element of a document is listed exactly once in its tree's element list, which alone owns
// it: a parent's child list holds handles only, so destroying a parent leaves its children alive.
//
// Results: 1 success, 0 failure; counts -1 and handles 0 for a bad handle. Records and trees belong
// to the one thread that parses the document; only the class registry's own lock is taken.
//
// Attribute parsers take the output location, the value text as written and the document's error
// record; on failure they leave the output untouched and only set the error code, which the calling
// validator completes (element, attribute, value, positions) and raises.
#pragma once

#include <cstdint>

#include "elemva/elemva.h"
#include "idset/idset.h"
#include "ksdlerr/ksdlerr.h"
#include "mstream/mstream.h"
#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// ---- Kinds and classes
// ---------------------------------------------------------------------------

// The kind of a handle, from its class alone.
enum ksdlelem_type : int32_t {
  ksdlelem_type_none = 1,
  ksdlelem_type_kestrin_ksdl = 2,
  ksdlelem_type_resimage = 3,
  ksdlelem_type_respixels = 4,
  ksdlelem_type_resdraw = 5,
  ksdlelem_type_respath = 6,
  ksdlelem_type_setfont = 7,
  ksdlelem_type_font = 8,
  ksdlelem_type_restext = 9,
  ksdlelem_type_text = 10,
  ksdlelem_type_setfilter = 11,
  ksdlelem_type_filter = 12,
  ksdlelem_type_setrelief = 13,
  ksdlelem_type_relief = 14,
  ksdlelem_type_setshadow = 15,
  ksdlelem_type_shadow = 16,
  ksdlelem_type_resmerge = 17,
  ksdlelem_type_merge = 18,
  ksdlelem_type_layer = 19,
  ksdlelem_type_file = 20,
  ksdlelem_type_button = 21,
  ksdlelem_type_next = 22,
  ksdlelem_type_redirect = 23,
  ksdlelem_type_setdata = 24,
  ksdlelem_type_data = 25,
  ksdlelem_type_session = 26,
  ksdlelem_type_entry = 27,
};
constexpr int32_t ksdlelem_first_type = ksdlelem_type_kestrin_ksdl;
constexpr int32_t ksdlelem_last_type = ksdlelem_type_entry;

// Most live objects of each class: 20 documents at each kind's per-document maximum plus one.
constexpr uint32_t ksdlelem_tree_max_objects = 1024;
constexpr uint32_t ksdlelem_kestrin_ksdl_max_objects = 40;
constexpr uint32_t ksdlelem_resimage_max_objects = 2580;
constexpr uint32_t ksdlelem_respixels_max_objects = 2580;
constexpr uint32_t ksdlelem_resdraw_max_objects = 2580;
constexpr uint32_t ksdlelem_respath_max_objects = 2580;
constexpr uint32_t ksdlelem_setfont_max_objects = 660;
constexpr uint32_t ksdlelem_font_max_objects = 10260;
constexpr uint32_t ksdlelem_restext_max_objects = 2580;
constexpr uint32_t ksdlelem_text_max_objects = 40980;
constexpr uint32_t ksdlelem_setfilter_max_objects = 660;
constexpr uint32_t ksdlelem_filter_max_objects = 5140;
constexpr uint32_t ksdlelem_setrelief_max_objects = 660;
constexpr uint32_t ksdlelem_relief_max_objects = 2580;
constexpr uint32_t ksdlelem_setshadow_max_objects = 660;
constexpr uint32_t ksdlelem_shadow_max_objects = 2580;
constexpr uint32_t ksdlelem_resmerge_max_objects = 2580;
constexpr uint32_t ksdlelem_merge_max_objects = 40980;
constexpr uint32_t ksdlelem_layer_max_objects = 2580;
constexpr uint32_t ksdlelem_file_max_objects = 1300;
constexpr uint32_t ksdlelem_button_max_objects = 660;
constexpr uint32_t ksdlelem_next_max_objects = 40;
constexpr uint32_t ksdlelem_redirect_max_objects = 40;
constexpr uint32_t ksdlelem_setdata_max_objects = 660;
constexpr uint32_t ksdlelem_data_max_objects = 10260;
constexpr uint32_t ksdlelem_session_max_objects = 40;
constexpr uint32_t ksdlelem_entry_max_objects = 340;

// Registers the tree class and then the 26 element classes, root first and entry last; when one
// registration fails, those already made are undone last first and the takeoff fails. 0 when up.
int32_t ksdlelem_unit_takeoff();
// 0 when down; otherwise releases every class (tree first, entry last), marks the unit down and
// gives the result of the last release.
int32_t ksdlelem_unit_landing();
int32_t ksdlelem_unit_is_cruising();

// The kind of the handle's class: 2..27, or 1 when it is none of the element classes (a tree too).
int32_t ksdlelem_get_type(uint32_t handle);
// The class id kept for a kind (2..27), or for the tree class when type is 0; 0 for any other type
// or before the first takeoff.
uint32_t ksdlelem_get_classid(int32_t type);

// Class releases: unregister the class kept at takeoff; 0 when its id was never set or while one of
// its records is alive. The id is kept, so a second release gives 0.
int32_t ksdlelem_tree_classid_unregister();
int32_t ksdlelem_kestrin_ksdl_classid_unregister();
int32_t ksdlelem_resimage_classid_unregister();
int32_t ksdlelem_respixels_classid_unregister();
int32_t ksdlelem_resdraw_classid_unregister();
int32_t ksdlelem_respath_classid_unregister();
int32_t ksdlelem_setfont_classid_unregister();
int32_t ksdlelem_font_classid_unregister();
int32_t ksdlelem_restext_classid_unregister();
int32_t ksdlelem_text_classid_unregister();
int32_t ksdlelem_setfilter_classid_unregister();
int32_t ksdlelem_filter_classid_unregister();
int32_t ksdlelem_setrelief_classid_unregister();
int32_t ksdlelem_relief_classid_unregister();
int32_t ksdlelem_setshadow_classid_unregister();
int32_t ksdlelem_shadow_classid_unregister();
int32_t ksdlelem_resmerge_classid_unregister();
int32_t ksdlelem_merge_classid_unregister();
int32_t ksdlelem_layer_classid_unregister();
int32_t ksdlelem_file_classid_unregister();
int32_t ksdlelem_button_classid_unregister();
int32_t ksdlelem_next_classid_unregister();
int32_t ksdlelem_redirect_classid_unregister();
int32_t ksdlelem_setdata_classid_unregister();
int32_t ksdlelem_data_classid_unregister();
int32_t ksdlelem_session_classid_unregister();
int32_t ksdlelem_entry_classid_unregister();

// ---- Value codes
// -----------------------------------------------------------------------------------

constexpr int32_t ksdlelem_state_empty = 100;
constexpr int32_t ksdlelem_state_validated = 101;
constexpr int32_t ksdlelem_att_absent = 200;
constexpr int32_t ksdlelem_att_present = 201;
constexpr int32_t ksdlelem_content_none = 300;
constexpr int32_t ksdlelem_content_collected = 301;

constexpr int32_t ksdlelem_off = 0;
constexpr int32_t ksdlelem_on = 1;
// align
constexpr int32_t ksdlelem_align_left_top = 100;
constexpr int32_t ksdlelem_align_left_middle = 101;
constexpr int32_t ksdlelem_align_left_bottom = 102;
constexpr int32_t ksdlelem_align_center_top = 103;
constexpr int32_t ksdlelem_align_center_middle = 104;
constexpr int32_t ksdlelem_align_center_bottom = 105;
constexpr int32_t ksdlelem_align_right_top = 106;
constexpr int32_t ksdlelem_align_right_middle = 107;
constexpr int32_t ksdlelem_align_right_bottom = 108;
// aspect (resimage)
constexpr int32_t ksdlelem_aspect_base = 200;
constexpr int32_t ksdlelem_aspect_spread = 201;
constexpr int32_t ksdlelem_aspect_zoom = 202;
constexpr int32_t ksdlelem_aspect_echo = 203;
constexpr int32_t ksdlelem_aspect_tile = 204;
// combine (layer, merge)
constexpr int32_t ksdlelem_combine_add = 300;
constexpr int32_t ksdlelem_combine_clip = 301;
constexpr int32_t ksdlelem_combine_cutout = 302;
constexpr int32_t ksdlelem_combine_inter = 303;
// crop (respath)
constexpr int32_t ksdlelem_crop_none = 400;
constexpr int32_t ksdlelem_crop_auto = 401;
constexpr int32_t ksdlelem_crop_custom = 402;
// effect (filter): 500..511
constexpr int32_t ksdlelem_effect_first = 500;
constexpr int32_t ksdlelem_effect_last = 511;
// figure (resdraw)
constexpr int32_t ksdlelem_figure_rect = 600;
constexpr int32_t ksdlelem_figure_roundrect = 601;
constexpr int32_t ksdlelem_figure_ellipse = 602;
// fill (respath)
constexpr int32_t ksdlelem_fill_non_zero = 700;
constexpr int32_t ksdlelem_fill_even_odd = 701;
// flip (layer, merge)
constexpr int32_t ksdlelem_flip_none = 800;
constexpr int32_t ksdlelem_flip_xdir = 801;
constexpr int32_t ksdlelem_flip_ydir = 802;
constexpr int32_t ksdlelem_flip_xydir = 803;
// goto (button)
constexpr int32_t ksdlelem_goto_slide = 900;
constexpr int32_t ksdlelem_goto_kestrin_site = 901;
constexpr int32_t ksdlelem_goto_way_out = 902;
// input (entry)
constexpr int32_t ksdlelem_input_text = 1000;
constexpr int32_t ksdlelem_input_concealed_text = 1001;
// join (text)
constexpr int32_t ksdlelem_join_none = 1100;
constexpr int32_t ksdlelem_join_space = 1101;
constexpr int32_t ksdlelem_join_nospace = 1102;
// leapout (layer)
constexpr int32_t ksdlelem_leapout_all = 1200;
constexpr int32_t ksdlelem_leapout_lead = 1201;
constexpr int32_t ksdlelem_leapout_vignette = 1202;
// nature (file)
constexpr int32_t ksdlelem_nature_static = 1300;
constexpr int32_t ksdlelem_nature_dynamic = 1301;
constexpr int32_t ksdlelem_nature_embedded = 1302;
// pfont (font): 1400 plus the index of the name in ksdlelem_pfont_names
constexpr int32_t ksdlelem_pfont_first = 1400;
// orientation (restext)
constexpr int32_t ksdlelem_orientation_h_ttb_ltr = 1500;
constexpr int32_t ksdlelem_orientation_h_ttb_rtl = 1501;
constexpr int32_t ksdlelem_orientation_h_btt_ltr = 1502;
constexpr int32_t ksdlelem_orientation_h_btt_rtl = 1503;
constexpr int32_t ksdlelem_orientation_v_ltr_ttb = 1504;
constexpr int32_t ksdlelem_orientation_v_ltr_btt = 1505;
constexpr int32_t ksdlelem_orientation_v_rtl_ttb = 1506;
constexpr int32_t ksdlelem_orientation_v_rtl_btt = 1507;
// pix (respixels)
constexpr int32_t ksdlelem_pix_rgba = 1600;
constexpr int32_t ksdlelem_pix_rgb = 1601;
constexpr int32_t ksdlelem_pix_a = 1602;
constexpr int32_t ksdlelem_pix_y = 1603;
constexpr int32_t ksdlelem_pix_ya = 1604;
// selection (resimage)
constexpr int32_t ksdlelem_selection_entire = 1700;
constexpr int32_t ksdlelem_selection_extract = 1701;
// talign (restext, text)
constexpr int32_t ksdlelem_talign_begin = 1800;
constexpr int32_t ksdlelem_talign_end = 1801;
constexpr int32_t ksdlelem_talign_center = 1802;
constexpr int32_t ksdlelem_talign_justify = 1803;
// URI kind (button)
constexpr int32_t ksdlelem_uri_none = 400;
constexpr int32_t ksdlelem_uri_http = 1900;
constexpr int32_t ksdlelem_uri_https = 1901;
constexpr int32_t ksdlelem_uri_mailto = 1902;
// visible (layer)
constexpr int32_t ksdlelem_visible_always = 2000;
constexpr int32_t ksdlelem_visible_not_selected = 2001;
constexpr int32_t ksdlelem_visible_selected = 2002;
// vstyle (restext, text)
constexpr int32_t ksdlelem_vstyle_natural = 2100;
constexpr int32_t ksdlelem_vstyle_opposite = 2101;
constexpr int32_t ksdlelem_vstyle_upright = 2102;

// Script codes of a font's scripts list: the position of the name here, from 1 ("default").
constexpr int32_t ksdlelem_script_count = 53;
constexpr int32_t ksdlelem_script_default = 1;
inline constexpr const char* ksdlelem_script_names[ksdlelem_script_count] = {
    "default",
    "Common",
    "Latin",
    "Greek",
    "Cyrillic",
    "Cyrillic:Macedonian",
    "Cyrillic:Serbian",
    "Armenian",
    "Hebrew",
    "Arabic",
    "Arabic:Kurdish",
    "Arabic:Sindhi",
    "Arabic:Urdu",
    "Syriac",
    "Thaana",
    "Devanagari",
    "Bengali",
    "Gurmukhi",
    "Gujarati",
    "Oriya",
    "Tamil",
    "Telugu",
    "Kannada",
    "Malayalam",
    "Thai",
    "Lao",
    "Tibetan",
    "Myanmar",
    "Georgian",
    "Hangul",
    "Ethiopic",
    "Cherokee",
    "Canadian_Aboriginal",
    "Ogham",
    "Runic",
    "Khmer",
    "Mongolian",
    "Hiragana",
    "Katakana",
    "Bopomofo",
    "Han:Chinese_Simplified",
    "Han:Chinese_Traditional",
    "Han:Japanese",
    "Han:Korean",
    "Yi",
    "Buhid",
    "Limbu",
    "Braille",
    "Buginese",
    "Coptic",
    "Tifinagh",
    "Phags_Pa",
    "Nko"};

// Physical font names of the pfont attribute; the code is 1400 plus the index.
constexpr int32_t ksdlelem_pfont_count = 91;
inline constexpr const char* ksdlelem_pfont_names[ksdlelem_pfont_count] = {
    "101-1-serif-r", "102-1-serif-r",  "102-2-serif-b",   "102-3-serif-bi", "102-4-serif-r",
    "102-5-serif-i", "103-1-sans-r",   "104-1-serif-b",   "104-2-serif-r",  "105-1-serif-r",
    "105-2-serif-r", "105-3-serif-r",  "105-4-serif-r",   "106-1-serif-r",  "107-1-serif-r",
    "108-1-sans-r",  "109-1-mono-r",   "109-2-mono-b",    "110-1-mono-r",   "110-2-mono-b",
    "111-1-sans-r",  "111-2-sans-b",   "112-1-mono-r",    "112-2-sans-r",   "112-3-sans-r",
    "112-4-sans-r",  "112-5-serif-b",  "112-6-serif-bi",  "112-7-serif-i",  "112-8-serif-r",
    "112-9-serif-r", "112-10-serif-b", "112-11-serif-bi", "112-12-serif-i", "112-13-mono-b",
    "112-14-sans-b", "113-1-serif-i",  "113-2-serif-r",   "114-1-sans-r",   "115-1-serif-r",
    "116-1-serif-r", "117-1-serif-r",  "118-1-serif-r",   "119-1-serif-r",  "120-1-serif-r",
    "121-1-sans-r",  "121-2-sans-r",   "122-1-sans-b",    "122-2-sans-r",   "122-3-sans-b",
    "122-4-sans-r",  "122-5-serif-r",  "122-6-sans-r",    "122-7-sans-r",   "122-8-sans-r",
    "122-9-sans-r",  "122-10-sans-r",  "122-11-sans-b",   "122-12-sans-r",  "122-13-sans-b",
    "122-14-sans-r", "122-15-sans-b",  "122-16-sans-r",   "122-17-sans-b",  "122-18-sans-r",
    "122-19-sans-b", "122-20-sans-r",  "122-21-sans-b",   "122-22-sans-r",  "122-23-sans-b",
    "122-24-sans-r", "122-25-sans-b",  "122-26-sans-r",   "122-27-serif-b", "122-28-serif-r",
    "122-29-sans-b", "122-30-sans-b",  "122-31-sans-b",   "122-32-sans-b",  "122-33-sans-b",
    "123-1-sans-b",  "123-2-sans-r",   "124-1-sans-r",    "125-1-serif-b",  "125-2-serif-r",
    "126-1-serif-r", "127-1-sans-r",   "128-1-serif-b",   "128-2-serif-bi", "128-3-serif-i",
    "128-4-serif-r"};

// ---- Record layout (shared by the validators that fill records and the readers) ----------------

// Colour bytes.
struct ksdlelem_color {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t unused;
};

// Common start of every element record.
struct ksdlelem_record_header {
  int32_t initialised;   // 1 once a validator set the record up, 0 after a clear
  int32_t state;         // 100 empty, 101 validated
  ustring element_name;  // owned: the name under which errors report the element
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
  uint32_t parent;  // 0 for the root
};

// A slot's parsed value. Identifiers and references (and the button's uri) keep their string in
// text, which is then the very handle of the slot's value_text; codes and integers use number[0],
// pairs number[0..1], rectangles number[0..3] (x1, y1, x2, y2, right and bottom exclusive).
struct ksdlelem_att_value {
  ustring text;
  int32_t number[4];
  double real;
  ksdlelem_color color;
};

// One attribute of an element.
struct ksdlelem_att_slot {
  // The attribute's name as written: the static name of the rule that matched it exactly, null
  // while the slot is absent. Not owned.
  const char* name;
  int32_t presence;  // 200 absent, 201 present
  int32_t name_line;
  int32_t name_column;
  // The value as written: owned by the slot (the same handle as value.text for strings), or, where
  // value_text_borrowed is 1, the XML node's own value string, which the slot only reads and never
  // empties or destroys (valid while the node is unchanged).
  ustring value_text;
  int32_t value_text_borrowed;
  ksdlelem_att_value value;
  int32_t value_start_line;
  int32_t value_start_column;
  int32_t value_end_line;
  int32_t value_end_column;
};

// Free-text content of respixels, respath, text, file and data.
struct ksdlelem_freetext {
  int32_t state;    // 300 nothing collected, 301 collected
  ustring content;  // owned
  uint32_t segment_count;
  uint32_t segment_capacity;
  ksdlelem_freetext_segment* segments;  // owned heap array
};

// A child list (handles only; the tree owns the children) and its count.
struct ksdlelem_children {
  uint32_t list;  // owned blist
  int32_t count;
};

// One pixel of a respixels element.
struct ksdlelem_pixel {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
  uint8_t grey;
};

// One segment of a respath element: 1 jump, 2 line, 3 conic, 4 cubic; only its kind's points are
// set.
struct ksdlelem_path_segment {
  int32_t kind;
  int16_t jump[2];
  int16_t line[2];
  int16_t conic[4];
  int16_t cubic[6];
};
constexpr uint32_t ksdlelem_path_max_segments = 512;

// Slot indexes of each kind, in record order.
enum : uint32_t { ksdlelem_kestrin_ksdl_att_version, ksdlelem_kestrin_ksdl_att_count };
enum : uint32_t {
  ksdlelem_resimage_att_resid,
  ksdlelem_resimage_att_size,
  ksdlelem_resimage_att_fileref,
  ksdlelem_resimage_att_selection,
  ksdlelem_resimage_att_bounds,
  ksdlelem_resimage_att_aspect,
  ksdlelem_resimage_att_origin,
  ksdlelem_resimage_att_adjust,
  ksdlelem_resimage_att_count
};
enum : uint32_t {
  ksdlelem_respixels_att_resid,
  ksdlelem_respixels_att_size,
  ksdlelem_respixels_att_columns,
  ksdlelem_respixels_att_rows,
  ksdlelem_respixels_att_pix,
  ksdlelem_respixels_att_color,
  ksdlelem_respixels_att_alpha,
  ksdlelem_respixels_att_count
};
enum : uint32_t {
  ksdlelem_resdraw_att_resid,
  ksdlelem_resdraw_att_size,
  ksdlelem_resdraw_att_figure,
  ksdlelem_resdraw_att_stroke,
  ksdlelem_resdraw_att_thick,
  ksdlelem_resdraw_att_round,
  ksdlelem_resdraw_att_color,
  ksdlelem_resdraw_att_count
};
enum : uint32_t {
  ksdlelem_respath_att_resid,
  ksdlelem_respath_att_size,
  ksdlelem_respath_att_crop,
  ksdlelem_respath_att_corners,
  ksdlelem_respath_att_stroke,
  ksdlelem_respath_att_thick,
  ksdlelem_respath_att_close,
  ksdlelem_respath_att_fill,
  ksdlelem_respath_att_spread,
  ksdlelem_respath_att_adjust,
  ksdlelem_respath_att_color,
  ksdlelem_respath_att_count
};
// setfont, setfilter, setrelief, setshadow, setdata: fontid, filterid, reliefid, shadowid, dataid.
enum : uint32_t { ksdlelem_set_att_id, ksdlelem_set_att_count };
enum : uint32_t {
  ksdlelem_font_att_scripts,
  ksdlelem_font_att_pfont,
  ksdlelem_font_att_height,
  ksdlelem_font_att_spacing,
  ksdlelem_font_att_stretching,
  ksdlelem_font_att_xbold,
  ksdlelem_font_att_xitalic,
  ksdlelem_font_att_underline,
  ksdlelem_font_att_strikeout,
  ksdlelem_font_att_opacity,
  ksdlelem_font_att_color,
  ksdlelem_font_att_count
};
enum : uint32_t {
  ksdlelem_restext_att_resid,
  ksdlelem_restext_att_size,
  ksdlelem_restext_att_orientation,
  ksdlelem_restext_att_fontref,
  ksdlelem_restext_att_talign,
  ksdlelem_restext_att_linespace,
  ksdlelem_restext_att_vstyle,
  ksdlelem_restext_att_count
};
enum : uint32_t {
  ksdlelem_text_att_fontref,
  ksdlelem_text_att_talign,
  ksdlelem_text_att_linespace,
  ksdlelem_text_att_vstyle,
  ksdlelem_text_att_join,
  ksdlelem_text_att_count
};
enum : uint32_t {
  ksdlelem_filter_att_effect,
  ksdlelem_filter_att_level,
  ksdlelem_filter_att_angle,
  ksdlelem_filter_att_tolerance,
  ksdlelem_filter_att_color,
  ksdlelem_filter_att_count
};
// relief and shadow
enum : uint32_t {
  ksdlelem_effect_att_rpos,
  ksdlelem_effect_att_color,
  ksdlelem_effect_att_blur,
  ksdlelem_effect_att_opacity,
  ksdlelem_effect_att_count
};
enum : uint32_t {
  ksdlelem_resmerge_att_resid,
  ksdlelem_resmerge_att_size,
  ksdlelem_resmerge_att_count
};
enum : uint32_t {
  ksdlelem_merge_att_resref,
  ksdlelem_merge_att_flip,
  ksdlelem_merge_att_filterref,
  ksdlelem_merge_att_reliefref,
  ksdlelem_merge_att_blur,
  ksdlelem_merge_att_opacity,
  ksdlelem_merge_att_angle,
  ksdlelem_merge_att_sharpness,
  ksdlelem_merge_att_pos,
  ksdlelem_merge_att_align,
  ksdlelem_merge_att_combine,
  ksdlelem_merge_att_shadowref,
  ksdlelem_merge_att_count
};
enum : uint32_t {
  ksdlelem_layer_att_layerid,
  ksdlelem_layer_att_leapout,
  ksdlelem_layer_att_resref,
  ksdlelem_layer_att_flip,
  ksdlelem_layer_att_filterref,
  ksdlelem_layer_att_reliefref,
  ksdlelem_layer_att_blur,
  ksdlelem_layer_att_opacity,
  ksdlelem_layer_att_angle,
  ksdlelem_layer_att_sharpness,
  ksdlelem_layer_att_pos,
  ksdlelem_layer_att_align,
  ksdlelem_layer_att_combine,
  ksdlelem_layer_att_shadowref,
  ksdlelem_layer_att_visible,
  ksdlelem_layer_att_reactivity,
  ksdlelem_layer_att_count
};
enum : uint32_t {
  ksdlelem_file_att_fileid,
  ksdlelem_file_att_nature,
  ksdlelem_file_att_name,
  ksdlelem_file_att_cache,
  ksdlelem_file_att_dataref,
  ksdlelem_file_att_count
};
enum : uint32_t {
  ksdlelem_button_att_buttonid,
  ksdlelem_button_att_goto,
  ksdlelem_button_att_fileref,
  ksdlelem_button_att_entryref,
  ksdlelem_button_att_address,
  ksdlelem_button_att_uri,
  ksdlelem_button_att_count
};
enum : uint32_t { ksdlelem_next_att_delay, ksdlelem_next_att_fileref, ksdlelem_next_att_count };
enum : uint32_t { ksdlelem_redirect_att_fileref, ksdlelem_redirect_att_count };
enum : uint32_t { ksdlelem_data_att_key, ksdlelem_data_att_count };
enum : uint32_t {
  ksdlelem_session_att_dataref,
  ksdlelem_session_att_remember,
  ksdlelem_session_att_count
};
enum : uint32_t {
  ksdlelem_entry_att_entryid,
  ksdlelem_entry_att_key,
  ksdlelem_entry_att_input,
  ksdlelem_entry_att_max,
  ksdlelem_entry_att_preset,
  ksdlelem_entry_att_count
};

// Child counts of the root, one per top-level kind, in this order.
enum : uint32_t {
  ksdlelem_root_count_resimage,
  ksdlelem_root_count_respixels,
  ksdlelem_root_count_resdraw,
  ksdlelem_root_count_respath,
  ksdlelem_root_count_setfont,
  ksdlelem_root_count_restext,
  ksdlelem_root_count_setfilter,
  ksdlelem_root_count_setrelief,
  ksdlelem_root_count_setshadow,
  ksdlelem_root_count_resmerge,
  ksdlelem_root_count_layer,
  ksdlelem_root_count_file,
  ksdlelem_root_count_button,
  ksdlelem_root_count_next,
  ksdlelem_root_count_redirect,
  ksdlelem_root_count_setdata,
  ksdlelem_root_count_session,
  ksdlelem_root_count_entry,
  ksdlelem_root_count_kinds
};

// The records of the kinds. Kinds that share a layout share a record: the five sets, relief and
// shadow, next and session.
struct ksdlelem_kestrin_ksdl_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_kestrin_ksdl_att_count];
  uint32_t child_list;  // owned blist of the top-level elements in document order
  int32_t counts[ksdlelem_root_count_kinds];
};
struct ksdlelem_resimage_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_resimage_att_count];
};
struct ksdlelem_respixels_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_respixels_att_count];
  ksdlelem_freetext freetext;
  uint32_t pixel_count;
  uint32_t pixel_capacity;  // the expected count, columns times rows
  ksdlelem_pixel* pixels;   // owned heap array
};
struct ksdlelem_resdraw_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_resdraw_att_count];
};
struct ksdlelem_respath_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_respath_att_count];
  ksdlelem_freetext freetext;
  uint32_t segment_count;
  uint32_t segment_capacity;
  ksdlelem_path_segment* segments;  // owned heap array
};
struct ksdlelem_set_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_set_att_count];
  ksdlelem_children children;
};
struct ksdlelem_font_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_font_att_count];
  int32_t scripts[16];  // script codes, 0 after the last
};
struct ksdlelem_restext_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_restext_att_count];
  ksdlelem_children children;
};
struct ksdlelem_text_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_text_att_count];
  ksdlelem_freetext freetext;
};
struct ksdlelem_filter_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_filter_att_count];
};
struct ksdlelem_effect_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_effect_att_count];
};
struct ksdlelem_resmerge_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_resmerge_att_count];
  ksdlelem_children children;
};
struct ksdlelem_merge_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_merge_att_count];
};
struct ksdlelem_layer_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_layer_att_count];
};
struct ksdlelem_file_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_file_att_count];
  ksdlelem_freetext freetext;
  mstream_handle stream;  // owned: the decoded embedded content
};
struct ksdlelem_button_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_button_att_count];
  ksdlelem_children children;  // its layers
  uint32_t address;            // owned manikap-ka address object
  int32_t uri_kind;            // 400 without uri, else 1900..1902
};
struct ksdlelem_pair_element {  // next and session
  ksdlelem_record_header header;
  ksdlelem_att_slot att[2];
};
struct ksdlelem_redirect_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_redirect_att_count];
};
struct ksdlelem_data_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_data_att_count];
  ksdlelem_freetext freetext;
};
struct ksdlelem_entry_element {
  ksdlelem_record_header header;
  ksdlelem_att_slot att[ksdlelem_entry_att_count];
};

// A new zero-filled record of the kind (2..27), or 0 when the class is full or the kind unknown.
uint32_t ksdlelem_element_create(int32_t type);
// The storage of a live element of the kind, or null; the record starts with its header.
void* ksdlelem_element_find(uint32_t handle, int32_t type);
// The storage of a live element of any kind, or null; the kind goes to type when not null.
ksdlelem_record_header* ksdlelem_element_find_any(uint32_t handle, int32_t* type);

// ---- Clear and destroy -------------------------------------------------------------------------

// Clear: empties a record in place. Every owned handle stays in the record (emptied), the heap
// arrays are freed, every slot becomes absent, the state 100, the content state 300, the button's
// URI kind 400. 0 when emptying one of the owned objects fails; the record then still holds every
// handle, so that a destroy can free them. The argument is the record's storage.
int32_t ksdlelem_kestrin_ksdl_clear(ksdlelem_kestrin_ksdl_element* record);
int32_t ksdlelem_resimage_clear(ksdlelem_resimage_element* record);
int32_t ksdlelem_respixels_clear(ksdlelem_respixels_element* record);
int32_t ksdlelem_resdraw_clear(ksdlelem_resdraw_element* record);
int32_t ksdlelem_respath_clear(ksdlelem_respath_element* record);
int32_t ksdlelem_setfont_clear(ksdlelem_set_element* record);
int32_t ksdlelem_font_clear(ksdlelem_font_element* record);
int32_t ksdlelem_restext_clear(ksdlelem_restext_element* record);
int32_t ksdlelem_text_clear(ksdlelem_text_element* record);
int32_t ksdlelem_setfilter_clear(ksdlelem_set_element* record);
int32_t ksdlelem_filter_clear(ksdlelem_filter_element* record);
int32_t ksdlelem_setrelief_clear(ksdlelem_set_element* record);
int32_t ksdlelem_relief_clear(ksdlelem_effect_element* record);
int32_t ksdlelem_setshadow_clear(ksdlelem_set_element* record);
int32_t ksdlelem_shadow_clear(ksdlelem_effect_element* record);
int32_t ksdlelem_resmerge_clear(ksdlelem_resmerge_element* record);
int32_t ksdlelem_merge_clear(ksdlelem_merge_element* record);
int32_t ksdlelem_layer_clear(ksdlelem_layer_element* record);
int32_t ksdlelem_file_clear(ksdlelem_file_element* record);
int32_t ksdlelem_button_clear(ksdlelem_button_element* record);
int32_t ksdlelem_next_clear(ksdlelem_pair_element* record);
int32_t ksdlelem_redirect_clear(ksdlelem_redirect_element* record);
int32_t ksdlelem_setdata_clear(ksdlelem_set_element* record);
int32_t ksdlelem_data_clear(ksdlelem_data_element* record);
int32_t ksdlelem_session_clear(ksdlelem_pair_element* record);
int32_t ksdlelem_entry_clear(ksdlelem_entry_element* record);

// Destroy: clears the record (0, record alive, when that fails), destroys everything it owns (not
// its children) and frees the handle. 0 for a handle that is not a live record of the kind.
int32_t ksdlelem_kestrin_ksdl_object_destroy(uint32_t element);
int32_t ksdlelem_resimage_object_destroy(uint32_t element);
int32_t ksdlelem_respixels_object_destroy(uint32_t element);
int32_t ksdlelem_resdraw_object_destroy(uint32_t element);
int32_t ksdlelem_respath_object_destroy(uint32_t element);
int32_t ksdlelem_setfont_object_destroy(uint32_t element);
int32_t ksdlelem_font_object_destroy(uint32_t element);
int32_t ksdlelem_restext_object_destroy(uint32_t element);
int32_t ksdlelem_text_object_destroy(uint32_t element);
int32_t ksdlelem_setfilter_object_destroy(uint32_t element);
int32_t ksdlelem_filter_object_destroy(uint32_t element);
int32_t ksdlelem_setrelief_object_destroy(uint32_t element);
int32_t ksdlelem_relief_object_destroy(uint32_t element);
int32_t ksdlelem_setshadow_object_destroy(uint32_t element);
int32_t ksdlelem_shadow_object_destroy(uint32_t element);
int32_t ksdlelem_resmerge_object_destroy(uint32_t element);
int32_t ksdlelem_merge_object_destroy(uint32_t element);
int32_t ksdlelem_layer_object_destroy(uint32_t element);
int32_t ksdlelem_file_object_destroy(uint32_t element);
int32_t ksdlelem_button_object_destroy(uint32_t element);
int32_t ksdlelem_next_object_destroy(uint32_t element);
int32_t ksdlelem_redirect_object_destroy(uint32_t element);
int32_t ksdlelem_setdata_object_destroy(uint32_t element);
int32_t ksdlelem_data_object_destroy(uint32_t element);
int32_t ksdlelem_session_object_destroy(uint32_t element);
int32_t ksdlelem_entry_object_destroy(uint32_t element);

// The same two operations for the kind given by its type (2..27).
int32_t ksdlelem_element_clear(void* record, int32_t type);
int32_t ksdlelem_element_object_destroy(uint32_t element, int32_t type);

// ---- Trees --------------------------------------------------------------------------------------

// Identifier sets of a tree, in record order.
enum : uint32_t {
  ksdlelem_ids_button,
  ksdlelem_ids_global,
  ksdlelem_ids_data,
  ksdlelem_ids_entry,
  ksdlelem_ids_file,
  ksdlelem_ids_filter,
  ksdlelem_ids_font,
  ksdlelem_ids_layer,
  ksdlelem_ids_relief,
  ksdlelem_ids_resource,
  ksdlelem_ids_shadow,
  ksdlelem_ids_count
};

// The tree of one document.
struct ksdlelem_tree_record {
  uint32_t validated;
  uint32_t element_list;  // owned blist: every element of the document exactly once
  uint32_t root;
  int32_t resource_count;
  int32_t layer_count;
  uint32_t ids[ksdlelem_ids_count];  // owned idsets
  // Owned working strings of the child walks (a text child and an element's tag), made at their
  // first use and kept: a nested walk may overwrite them, since each child is read afresh.
  ustring child_text;
  ustring child_tag;
  // The owned empty string that the slots of absent optional references borrow, made at its first
  // use and never written.
  ustring empty_text;
  // The records of the previous document while a validation runs, set aside by kind instead of
  // destroyed: a validator takes one of its kind, with the strings and lists it owns, before it
  // creates a new record. Those left over are destroyed when the validation succeeds; a failed
  // validation or a set-aside keeps them until the next validation or the tree's emptying. spares
  // is an owned heap array (else null); the records of kind t stand from spare_next[t] to
  // spare_end[t].
  uint32_t* spares;
  uint32_t spare_next[ksdlelem_last_type + 1];
  uint32_t spare_end[ksdlelem_last_type + 1];
  // By kind and attribute position (the first 32), the number + 1 of the rule that the attribute
  // there had in the last element of the kind (0 for none): elements of a kind mostly write their
  // attributes in the same order, so the attribute rule search tries that rule first.
  uint8_t rule_guess[ksdlelem_last_type + 1][32];
};

// A new empty tree with its element list and identifier sets, or 0 (nothing left behind).
uint32_t ksdlelem_tree_object_create();
// Empties the tree (0, nothing freed, when that fails), destroys its list and sets, frees it.
int32_t ksdlelem_tree_object_destroy(uint32_t tree);
int32_t ksdlelem_tree_object_is(uint32_t handle);
// Destroys every element of the tree and empties it, keeping its list and sets.
int32_t ksdlelem_tree_clear(uint32_t tree);
// The storage of a live tree, or null.
ksdlelem_tree_record* ksdlelem_tree_find(uint32_t tree);
// Destroys every element of the element list by its kind's destroy (a failing destroy does not stop
// the loop), then resets the tree and empties its list and sets. Stops with 0 at a handle of no
// element class, leaving the elements after it alive.
int32_t ksdlelem_tree_destroy_ksdlelem(ksdlelem_tree_record* tree);
// Empties the tree as ksdlelem_tree_destroy_ksdlelem does, but keeps its elements alive as spares
// for the validation that follows, together with the spares still untaken (the plain emptying when
// the spare array cannot be had). 1 or 0.
int32_t ksdlelem_tree_set_aside(ksdlelem_tree_record* tree);
// A record of the kind for a validator: a spare of the tree when one is left (its contents still
// to be cleared), else a new one as ksdlelem_element_create makes it; 0 when none can be had.
uint32_t ksdlelem_tree_take_element(ksdlelem_tree_record* tree, int32_t type);
// Destroys the spares that no validator took and frees their array.
void ksdlelem_tree_release_spares(ksdlelem_tree_record* tree);

// ---- Access interface (validated records only) ------------------------------------------------

// Data records: the values of the slots in slot order, then the kind's extras. String fields
// (ustring, mstream, address object) are inputs: the caller's own object to copy into, or 0 to
// skip the field. Pairs and rectangles as in the slots.
struct ksdlelem_kestrin_ksdl_data {
  ustring version;
  int32_t counts[ksdlelem_root_count_kinds];
};
struct ksdlelem_resimage_data {
  ustring resid;
  int32_t width, height;
  ustring fileref;
  int32_t selection;
  int32_t bounds[4];  // x1, y1, x2, y2
  int32_t aspect;
  int32_t adjust;
  int32_t origin_x, origin_y;
};
struct ksdlelem_respixels_data {
  ustring resid;
  int32_t width, height;
  int32_t columns, rows;
  int32_t pix;
  ksdlelem_color color;
  uint8_t alpha;
  ustring content;
  uint32_t pixel_count;
  uint32_t pixel_capacity;
  const ksdlelem_pixel* pixels;  // the element's own array
};
struct ksdlelem_resdraw_data {
  ustring resid;
  int32_t width, height;
  int32_t figure;
  int32_t stroke;
  int32_t thick;
  int32_t round_x, round_y;
  ksdlelem_color color;
};
struct ksdlelem_respath_data {
  ustring resid;
  int32_t width, height;
  int32_t crop;
  int32_t corners[4];  // x1, y1, x2, y2
  int32_t stroke;
  int32_t thick;
  int32_t close;
  int32_t fill;
  int32_t spread;
  int32_t adjust;
  ksdlelem_color color;
  ustring content;
  uint32_t segment_count;
  uint32_t segment_capacity;
  const ksdlelem_path_segment* segments;  // the element's own array
};
// setfont, setfilter, setrelief, setshadow, setdata
struct ksdlelem_set_data {
  ustring id;
  int32_t child_count;
};
struct ksdlelem_font_data {
  int32_t scripts[16];
  int32_t pfont;
  double height;
  int32_t spacing;
  int32_t stretching;
  int32_t xbold;
  int32_t xitalic;
  int32_t underline;
  int32_t strikeout;
  int32_t opacity;
  ksdlelem_color color;
};
struct ksdlelem_restext_data {
  ustring resid;
  int32_t width, height;
  int32_t orientation;
  ustring fontref;
  int32_t talign;
  int32_t linespace;
  int32_t vstyle;
  int32_t text_count;
};
struct ksdlelem_text_data {
  ustring fontref;
  int32_t talign;
  int32_t linespace;
  int32_t vstyle;
  int32_t join;
  ustring content;
};
struct ksdlelem_filter_data {
  int32_t effect;
  int32_t level;
  int32_t angle;
  int32_t tolerance;
  ksdlelem_color color;
};
// relief and shadow
struct ksdlelem_effect_data {
  int32_t rpos_x, rpos_y;
  ksdlelem_color color;
  int32_t blur_x, blur_y;
  int32_t opacity;
};
struct ksdlelem_resmerge_data {
  ustring resid;
  int32_t width, height;
  int32_t merge_count;
};
struct ksdlelem_merge_data {
  ustring resref;
  int32_t flip;
  ustring filterref;
  ustring reliefref;
  int32_t blur_x, blur_y;
  int32_t opacity;
  int32_t angle;
  int32_t sharpness;
  int32_t pos_x, pos_y;
  int32_t align;
  int32_t combine;
  ustring shadowref;
};
struct ksdlelem_layer_data {
  ustring layerid;
  int32_t leapout;
  ustring resref;
  int32_t flip;
  ustring filterref;
  ustring reliefref;
  int32_t blur_x, blur_y;
  int32_t opacity;
  int32_t angle;
  int32_t sharpness;
  int32_t pos_x, pos_y;
  int32_t align;
  int32_t combine;
  ustring shadowref;
  int32_t visible;
  uint8_t reactivity;
};
struct ksdlelem_file_data {
  ustring fileid;
  int32_t nature;
  ustring name;
  int32_t cache;
  ustring dataref;
  mstream_handle content;
};
struct ksdlelem_button_data {
  ustring buttonid;
  int32_t goto_code;
  ustring fileref;
  ustring entryref;
  uint32_t address;  // manikap-ka
  ustring uri;
  int32_t uri_kind;
  int32_t layer_count;
};
struct ksdlelem_next_data {
  int32_t delay;
  ustring fileref;
};
struct ksdlelem_redirect_data {
  ustring fileref;
};
struct ksdlelem_data_data {
  ustring key;
  ustring content;
};
struct ksdlelem_session_data {
  ustring dataref;
  int32_t remember;
};
struct ksdlelem_entry_data {
  ustring entryid;
  ustring key;
  int32_t input;
  int32_t max;
  ustring preset;
};

// Kind tests: 1 for a live element of the kind.
int32_t ksdlelem_kestrin_ksdl_object_is(uint32_t handle);
int32_t ksdlelem_resimage_object_is(uint32_t handle);
int32_t ksdlelem_respixels_object_is(uint32_t handle);
int32_t ksdlelem_resdraw_object_is(uint32_t handle);
int32_t ksdlelem_respath_object_is(uint32_t handle);
int32_t ksdlelem_setfont_object_is(uint32_t handle);
int32_t ksdlelem_font_object_is(uint32_t handle);
int32_t ksdlelem_restext_object_is(uint32_t handle);
int32_t ksdlelem_text_object_is(uint32_t handle);
int32_t ksdlelem_setfilter_object_is(uint32_t handle);
int32_t ksdlelem_filter_object_is(uint32_t handle);
int32_t ksdlelem_setrelief_object_is(uint32_t handle);
int32_t ksdlelem_relief_object_is(uint32_t handle);
int32_t ksdlelem_setshadow_object_is(uint32_t handle);
int32_t ksdlelem_shadow_object_is(uint32_t handle);
int32_t ksdlelem_resmerge_object_is(uint32_t handle);
int32_t ksdlelem_merge_object_is(uint32_t handle);
int32_t ksdlelem_layer_object_is(uint32_t handle);
int32_t ksdlelem_file_object_is(uint32_t handle);
int32_t ksdlelem_button_object_is(uint32_t handle);
int32_t ksdlelem_next_object_is(uint32_t handle);
int32_t ksdlelem_redirect_object_is(uint32_t handle);
int32_t ksdlelem_setdata_object_is(uint32_t handle);
int32_t ksdlelem_data_object_is(uint32_t handle);
int32_t ksdlelem_session_object_is(uint32_t handle);
int32_t ksdlelem_entry_object_is(uint32_t handle);

// Data copies: 0 for another kind, a record not validated or a null data pointer (nothing written),
// or when a string copy fails (the fields after it are left as they were). A slot's text may be the
// XML tree's own value string (see ksdlelem_tree_validate): the copies read it there.
int32_t ksdlelem_kestrin_ksdl_get_data(uint32_t element, ksdlelem_kestrin_ksdl_data* data);
int32_t ksdlelem_resimage_get_data(uint32_t element, ksdlelem_resimage_data* data);
int32_t ksdlelem_respixels_get_data(uint32_t element, ksdlelem_respixels_data* data);
int32_t ksdlelem_resdraw_get_data(uint32_t element, ksdlelem_resdraw_data* data);
int32_t ksdlelem_respath_get_data(uint32_t element, ksdlelem_respath_data* data);
int32_t ksdlelem_setfont_get_data(uint32_t element, ksdlelem_set_data* data);
int32_t ksdlelem_font_get_data(uint32_t element, ksdlelem_font_data* data);
int32_t ksdlelem_restext_get_data(uint32_t element, ksdlelem_restext_data* data);
int32_t ksdlelem_text_get_data(uint32_t element, ksdlelem_text_data* data);
int32_t ksdlelem_setfilter_get_data(uint32_t element, ksdlelem_set_data* data);
int32_t ksdlelem_filter_get_data(uint32_t element, ksdlelem_filter_data* data);
int32_t ksdlelem_setrelief_get_data(uint32_t element, ksdlelem_set_data* data);
int32_t ksdlelem_relief_get_data(uint32_t element, ksdlelem_effect_data* data);
int32_t ksdlelem_setshadow_get_data(uint32_t element, ksdlelem_set_data* data);
int32_t ksdlelem_shadow_get_data(uint32_t element, ksdlelem_effect_data* data);
int32_t ksdlelem_resmerge_get_data(uint32_t element, ksdlelem_resmerge_data* data);
int32_t ksdlelem_merge_get_data(uint32_t element, ksdlelem_merge_data* data);
int32_t ksdlelem_layer_get_data(uint32_t element, ksdlelem_layer_data* data);
int32_t ksdlelem_file_get_data(uint32_t element, ksdlelem_file_data* data);
int32_t ksdlelem_button_get_data(uint32_t element, ksdlelem_button_data* data);
int32_t ksdlelem_next_get_data(uint32_t element, ksdlelem_next_data* data);
int32_t ksdlelem_redirect_get_data(uint32_t element, ksdlelem_redirect_data* data);
int32_t ksdlelem_setdata_get_data(uint32_t element, ksdlelem_set_data* data);
int32_t ksdlelem_data_get_data(uint32_t element, ksdlelem_data_data* data);
int32_t ksdlelem_session_get_data(uint32_t element, ksdlelem_session_data* data);
int32_t ksdlelem_entry_get_data(uint32_t element, ksdlelem_entry_data* data);

// Attribute and content references: the element's own object (not a copy), valid while the tree
// holds the element; 0 for another kind or a record not validated. An attribute's string may be the
// XML tree's own value string, which the element only borrows: valid and unchanged only while that
// XML tree is (see ksdlelem_tree_validate). The caller must not change it.
ustring ksdlelem_kestrin_ksdl_get_att_version_ref(uint32_t element);
ustring ksdlelem_resimage_get_att_resid_ref(uint32_t element);
ustring ksdlelem_resimage_get_att_fileref_ref(uint32_t element);
ustring ksdlelem_respixels_get_att_resid_ref(uint32_t element);
ustring ksdlelem_respixels_get_freetext_content_ref(uint32_t element);
ustring ksdlelem_resdraw_get_att_resid_ref(uint32_t element);
ustring ksdlelem_respath_get_att_resid_ref(uint32_t element);
ustring ksdlelem_respath_get_freetext_content_ref(uint32_t element);
ustring ksdlelem_setfont_get_att_fontid_ref(uint32_t element);
ustring ksdlelem_restext_get_att_resid_ref(uint32_t element);
ustring ksdlelem_restext_get_att_fontref_ref(uint32_t element);
ustring ksdlelem_text_get_att_fontref_ref(uint32_t element);
ustring ksdlelem_text_get_freetext_content_ref(uint32_t element);
ustring ksdlelem_setfilter_get_att_filterid_ref(uint32_t element);
ustring ksdlelem_setrelief_get_att_reliefid_ref(uint32_t element);
ustring ksdlelem_setshadow_get_att_shadowid_ref(uint32_t element);
ustring ksdlelem_resmerge_get_att_resid_ref(uint32_t element);
ustring ksdlelem_merge_get_att_resref_ref(uint32_t element);
ustring ksdlelem_merge_get_att_filterref_ref(uint32_t element);
ustring ksdlelem_merge_get_att_reliefref_ref(uint32_t element);
ustring ksdlelem_merge_get_att_shadowref_ref(uint32_t element);
ustring ksdlelem_layer_get_att_layerid_ref(uint32_t element);
ustring ksdlelem_layer_get_att_resref_ref(uint32_t element);
ustring ksdlelem_layer_get_att_filterref_ref(uint32_t element);
ustring ksdlelem_layer_get_att_reliefref_ref(uint32_t element);
ustring ksdlelem_layer_get_att_shadowref_ref(uint32_t element);
ustring ksdlelem_file_get_att_fileid_ref(uint32_t element);
ustring ksdlelem_file_get_att_name_ref(uint32_t element);
ustring ksdlelem_file_get_att_dataref_ref(uint32_t element);
mstream_handle ksdlelem_file_get_freetext_content_ref(uint32_t element);
ustring ksdlelem_button_get_att_buttonid_ref(uint32_t element);
ustring ksdlelem_button_get_att_fileref_ref(uint32_t element);
ustring ksdlelem_button_get_att_entryref_ref(uint32_t element);
// The button's address object (manikap-ka).
uint32_t ksdlelem_button_get_att_address_ref(uint32_t element);
// The uri string, with the URI kind written through uri_kind; 0 when uri_kind is null.
ustring ksdlelem_button_get_att_uri_ref(uint32_t element, int32_t* uri_kind);
ustring ksdlelem_next_get_att_fileref_ref(uint32_t element);
ustring ksdlelem_redirect_get_att_fileref_ref(uint32_t element);
ustring ksdlelem_setdata_get_att_dataid_ref(uint32_t element);
ustring ksdlelem_data_get_att_key_ref(uint32_t element);
ustring ksdlelem_data_get_freetext_content_ref(uint32_t element);
ustring ksdlelem_session_get_att_dataref_ref(uint32_t element);
ustring ksdlelem_entry_get_att_entryid_ref(uint32_t element);
ustring ksdlelem_entry_get_att_key_ref(uint32_t element);
ustring ksdlelem_entry_get_att_preset_ref(uint32_t element);

// Children in document order: the count (-1 for another kind or a record not validated; the root's
// is the sum of its counts) and the child at an index from 0 (0 when the index is not below it).
int32_t ksdlelem_kestrin_ksdl_get_child_count(uint32_t element);
uint32_t ksdlelem_kestrin_ksdl_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_setfont_get_child_count(uint32_t element);
uint32_t ksdlelem_setfont_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_restext_get_child_count(uint32_t element);
uint32_t ksdlelem_restext_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_setfilter_get_child_count(uint32_t element);
uint32_t ksdlelem_setfilter_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_setrelief_get_child_count(uint32_t element);
uint32_t ksdlelem_setrelief_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_setshadow_get_child_count(uint32_t element);
uint32_t ksdlelem_setshadow_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_resmerge_get_child_count(uint32_t element);
uint32_t ksdlelem_resmerge_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_button_get_child_count(uint32_t element);
uint32_t ksdlelem_button_get_child(uint32_t element, uint32_t index);
int32_t ksdlelem_setdata_get_child_count(uint32_t element);
uint32_t ksdlelem_setdata_get_child(uint32_t element, uint32_t index);

// ---- Attribute parsers
// ---------------------------------------------------------------------------

// Keywords (exact, case-sensitive): 101 for an empty value, 117 for any other word (blanks too).
int32_t ksdlelem_att_parse_onoff(int32_t* output, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_talign(int32_t* output, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_vstyle(int32_t* output, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_flip(int32_t* output, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_align(int32_t* output, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_combine(int32_t* output, ustring value, ksdlerr error);

// Identifiers (1 to 24 of A-Z, a-z, 0-9, "_"; keys allow "-" too) copied into the destination
// string: 101 empty (109 for filterref, reliefref and dataref), 108 longer than 24, 103 another
// character, 220051 when the copy fails.
int32_t ksdlelem_att_copy_resid(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_fileref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_fontref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_resref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_filterref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_reliefref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_dataref(ustring destination, ustring value, ksdlerr error);
int32_t ksdlelem_att_copy_key(ustring destination, ustring value, ksdlerr error);
// An empty or blank value succeeds and stores nothing; otherwise as the identifier copies.
int32_t ksdlelem_att_parse_shadowref(ustring destination, ustring value, ksdlerr error);

// Integers: 101 empty or blank, 102 not a decimal integer, 115 below, 116 above the range.
int32_t ksdlelem_att_parse_adjust(int32_t* output, ustring value, ksdlerr error);     // -100..100
int32_t ksdlelem_att_parse_thick(int32_t* output, ustring value, ksdlerr error);      // 1..64
int32_t ksdlelem_att_parse_opacity(int32_t* output, ustring value, ksdlerr error);    // 0..100
int32_t ksdlelem_att_parse_linespace(int32_t* output, ustring value, ksdlerr error);  // -100..100
int32_t ksdlelem_att_parse_angle(int32_t* output, ustring value, ksdlerr error);      // -180..180
int32_t ksdlelem_att_parse_sharpness(int32_t* output, ustring value, ksdlerr error);  // 0..8

// Pairs "X,Y" without spaces: 101 empty, 102 any other form, 115/116 for X, then for Y; 220050 and
// 220051 when a working string cannot be made or filled.
int32_t ksdlelem_att_parse_size(int32_t* width, int32_t* height, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_rpos(int32_t* x, int32_t* y, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_blur(int32_t* x, int32_t* y, ustring value, ksdlerr error);
int32_t ksdlelem_att_parse_pos(int32_t* x, int32_t* y, ustring value, ksdlerr error);

// "#RRGGBB" (hexadecimal digits in either case): 101 empty, 102 any other form; 220050, 220051.
int32_t ksdlelem_att_parse_color(ksdlelem_color* output, ustring value, ksdlerr error);

// An element that allows no content: comments and empty or blank text pass; other text raises 204,
// a child element 9983, any other node 9984, each with the element's name and the child's name and
// positions; 220072..220082 for internal failures. The record gives the element's name and
// position.
int32_t ksdlelem_check_empty_content(xmlnode node, const ksdlelem_record_header* record,
                                     ksdlerr error);

// The scripts of the fonts of one setfont: the first font must begin with "default" (226); no
// script may repeat, nor two of one variant group (227). Sets the code, the font's scripts
// attribute as the relative attribute and the start of its value as the position; the setfont's
// validator raises it. 220102, 220103 when a font cannot be had; 220105 past 63 distinct scripts.
int32_t ksdlelem_att_check_font_scripts(uint32_t child_list, int32_t child_count, ksdlerr error);

// ---- Document validation ------------------------------------------------------------------------

// Validates one parsed document into the tree. The tree is emptied first (0, error untouched, when
// a handle is bad or the emptying fails). The document node's children are walked in order: the XML
// declaration, comments, processing instructions and document types are skipped, blank text too;
// other text is 9997, an element not named "kestrin-ksdl" 9999, any other node 9998. The root takes
// only "version", exactly "3.0" (104; 9996 for another attribute; 30017 when missing); its children
// go, in document order, to the validator of their kind (ksdlelem_dispatch_find); then the per-kind
// maxima of the document (9992 at the root) and the redirect rule (221). 1 with the tree validated;
// 0 with the first error raised in the error record and the tree not validated: the elements that
// were complete stay in its element list, and the spares not taken (a failing spare among them)
// stay spares, until it is emptied, and no child list of a tree that is not validated may be read.
// A document node without an element validates with no root.
// The elements read many attribute values where the XML tree holds them, without a copy: the XML
// tree must stay alive and unchanged (not cleared, initialised again, parsed into or destroyed)
// for as long as the element tree is read, until the element tree is emptied or validated again.
int32_t ksdlelem_tree_validate(uint32_t tree, xmltree xml, ksdlerr error);
// The root element of a validated tree, else 0.
uint32_t ksdlelem_tree_explore_root(uint32_t tree);
// The tree's own identifier sets (not copies); 0 when the tree is not validated. Each maps an
// identifier to the element that declared it; the global set holds every identifier of every kind.
idset ksdlelem_tree_get_butid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_global_ids_ref(uint32_t tree);
idset ksdlelem_tree_get_dataid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_entryid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_fileid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_filterid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_fontid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_layid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_reliefid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_resid_set_ref(uint32_t tree);
idset ksdlelem_tree_get_shadowid_set_ref(uint32_t tree);

// Per-document maxima of the root's counts, tested after all children (9992); 0 where the kind is
// limited otherwise (the resources and layers by the tree's counters, 217).
constexpr int32_t ksdlelem_document_resource_limit = 128;
constexpr int32_t ksdlelem_document_layer_limit = 128;
inline constexpr int32_t ksdlelem_root_count_maxima[ksdlelem_root_count_kinds] = {
    0, 0, 0, 0, 32, 0, 32, 32, 32, 0, 0, 64, 32, 1, 1, 32, 1, 16};
// The element names of the root's counts, in count order.
inline constexpr const char* ksdlelem_root_count_names[ksdlelem_root_count_kinds] = {
    "resimage",  "respixels", "resdraw",   "respath",  "setfont", "restext",
    "setfilter", "setrelief", "setshadow", "resmerge", "layer",   "file",
    "button",    "next",      "redirect",  "setdata",  "session", "entry"};

// Codes of the validation raised by more than one kind (the value parsers' own codes are above).
constexpr int32_t ksdlelem_code_bad_value = 104;
constexpr int32_t ksdlelem_code_text = 204;
constexpr int32_t ksdlelem_code_too_many_resources = 217;
constexpr int32_t ksdlelem_code_redirect_not_alone = 221;
constexpr int32_t ksdlelem_code_child_element = 9983;
constexpr int32_t ksdlelem_code_child_node = 9984;
constexpr int32_t ksdlelem_code_unknown_reference = 9986;
constexpr int32_t ksdlelem_code_text_required = 9990;
constexpr int32_t ksdlelem_code_text_not_applicable = 9991;
constexpr int32_t ksdlelem_code_too_many_children = 9992;
constexpr int32_t ksdlelem_code_too_few_children = 9993;
constexpr int32_t ksdlelem_code_unknown_attribute = 9996;
constexpr int32_t ksdlelem_code_text_outside_root = 9997;
constexpr int32_t ksdlelem_code_node_outside_root = 9998;
constexpr int32_t ksdlelem_code_not_root = 9999;
constexpr int32_t ksdlelem_code_identifier_used = 30014;
constexpr int32_t ksdlelem_code_missing = 30017;
constexpr int32_t ksdlelem_code_required_by = 30018;
constexpr int32_t ksdlelem_code_not_applicable = 30019;
// A top-level element whose kind has no validator in this build yet.
constexpr int32_t ksdlelem_code_kind_not_built = 220099;

// ---- Element validators -------------------------------------------------------------------------
//
// Every element kind has one validator of this type: the tree being filled, the parent element's
// handle, the element's XML node and the document's error record. 1: the record is complete (state
// 101), its identifier registered, linked under its parent (child list and the parent's count of
// the kind) and appended to the tree's element list. 0: the first error is raised in the error
// record and the new record destroyed; identifiers that it registered stay registered, and a
// handle already linked under the parent stays there (the document is refused as a whole).
using ksdlelem_validator = int32_t (*)(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                       ksdlerr error);

// The validator of a root child named name (code points compared exactly), or null with *known 0
// for a name that is no top-level kind, or null with *known 1 for a kind whose validator is not in
// this build. To add a kind's validator, fill its entry of the table in ksdlelem-dispatch.cpp.
ksdlelem_validator ksdlelem_dispatch_find(ustring name, int32_t* known);

int32_t ksdlelem_resimage_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error);
// Literal pixels: the attributes, then every text child joined (comments left out) and read as
// columns times rows pixels of the pix format into the record's pixel array.
int32_t ksdlelem_respixels_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error);
// Writes the value of one pixel's hexadecimal digits into the bytes of its format: the most
// significant byte into the first byte named (rgba: red, green, blue, alpha; rgb: red, green, blue;
// a: alpha; y: grey; ya: grey, alpha). Other bytes are left as they are.
using ksdlelem_pixel_store = void (*)(ksdlelem_pixel* pixel, uint32_t value);
void ksdlelem_pixel_store_rgba(ksdlelem_pixel* pixel, uint32_t value);
void ksdlelem_pixel_store_rgb(ksdlelem_pixel* pixel, uint32_t value);
void ksdlelem_pixel_store_a(ksdlelem_pixel* pixel, uint32_t value);
void ksdlelem_pixel_store_y(ksdlelem_pixel* pixel, uint32_t value);
void ksdlelem_pixel_store_ya(ksdlelem_pixel* pixel, uint32_t value);
// Pixel text: optional blanks, then pixels "#" and digits hexadecimal digits (either case),
// separated by ";" with optional blanks around it and none after the last, exactly the record's
// pixel capacity of them, stored in text order into its pixel array through store. 1 with the
// pixel count set; 0 with the code and the offending character's line and column (start and end)
// set but not raised: 202 a character out of place, 210 too few digits left, 211 not a
// hexadecimal digit, 213 too few pixels (just after the text), 214 one pixel too many (its first
// digit); 220092, 220093 when the text cannot be read.
int32_t ksdlelem_respixels_parse_pixels(ksdlelem_respixels_element* record, ustring content,
                                        int32_t digits, ksdlelem_pixel_store store, ksdlerr error);
// Drawn figure: a rectangle, rounded rectangle or ellipse, stroked or filled; no content.
int32_t ksdlelem_resdraw_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);
// Path: the attributes, then every text child joined (comments left out) and read as 2 to 512
// segments into the record's segment array.
int32_t ksdlelem_respath_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);
// The numbers of one path segment: count (at most 6, else 220094) numbers 0..2048 separated by
// ",", read from *position (from 1) of the text's code points and written to numbers; the last
// ends at ";" (consumed) or at the end of the text, and blanks may follow it (a blank ends the
// number). 1 with *position past what was read; 0 with the code and position set but not raised:
// 202 a character out of place (a leading zero too), 212 a number above 2048.
int32_t ksdlelem_respath_parse_numbers(const ksdlelem_respath_element* record,
                                       const uint32_t* points, uint16_t* numbers, int32_t count,
                                       int32_t* position, int32_t length, ksdlerr error);
// Font set: its fontid, then its font children, validated one by one and linked under it, 1 to 16
// of them; then the scripts of the whole set (226, 227).
int32_t ksdlelem_setfont_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);
// One font of a set, linked under the set (parent) when valid.
int32_t ksdlelem_font_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error);
// Text resource: its attributes, then its text children (ksdlelem_restext_validate_texts), 1 to 16.
int32_t ksdlelem_restext_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);
// The children of a text resource: blank text and comments pass; each text element is validated,
// taking the values it lacks from the resource, and linked under it.
int32_t ksdlelem_restext_validate_texts(ksdlelem_tree_record* tree,
                                        const ksdlelem_restext_element* restext, uint32_t element,
                                        xmlnode node, ksdlerr error);
int32_t ksdlelem_validate_file(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error);
int32_t ksdlelem_validate_session(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);

// A layer under the root or in a button, and the merge resource with its merge children (the
// placement attributes are read alike by layer and merge); the timed next slide and the redirect.
int32_t ksdlelem_validate_layer(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error);
int32_t ksdlelem_validate_resmerge(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error);
int32_t ksdlelem_validate_merge(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error);
int32_t ksdlelem_validate_next(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error);
int32_t ksdlelem_validate_redirect(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error);

// The data set with its data children, the data-entry field, the button with its layers, and the
// three effect sets with their operations.
int32_t ksdlelem_validate_setdata(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error);
int32_t ksdlelem_validate_entry(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error);
int32_t ksdlelem_validate_button(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                 ksdlerr error);
int32_t ksdlelem_validate_setfilter(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error);
int32_t ksdlelem_validate_setrelief(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error);
int32_t ksdlelem_validate_setshadow(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error);

// ---- The validator skeleton ---------------------------------------------------------------------
//
// Validators are written as the same sequence of steps over one ksdlelem_build; each step returns
// 1, or 0 with the error raised (then the validator calls ksdlelem_build_fail and returns 0):
//
//   ksdlelem_build b;
//   if (!ksdlelem_build_begin(&b, tree, parent, node, error, type, "name")) return 0;
//   if (!ksdlelem_build_walk_attributes(&b, rules, rule_count)) return ksdlelem_build_fail(&b);
//   ... presence rules and defaults (ksdlelem_build_raise_missing and its siblings) ...
//   if (!ksdlelem_build_walk_children(&b, &child_rules)) return ksdlelem_build_fail(&b);
//   ... child counts ...
//   if (!ksdlelem_build_link(&b, parent_kinds, root_count, counter))
//     return ksdlelem_build_fail(&b);
//   ... cross-element checks ...
//   return ksdlelem_build_finish(&b);
//
// Errors: attribute errors carry the element name, the attribute's name and value as written and
// the value's positions; missing attributes (30017, 30018) the element's positions; an inapplicable
// one (30019) its name position; content errors the child's name and positions; internal failures
// (2200xx) the element's name and positions.

struct ksdlelem_build {
  ksdlelem_tree_record* tree;
  ksdlerr error;
  xmlnode node;
  uint32_t parent;
  int32_t type;
  uint32_t element;                // the new record
  ksdlelem_record_header* header;  // its storage
  ksdlelem_att_slot* slots;        // its attribute slots
  uint32_t slot_count;
  // Slots of a record taken again that may still hold the text of its last element: the attribute
  // walk, which comes right after ksdlelem_build_begin, empties those it does not fill (bit i for
  // slot i).
  uint32_t text_slots;
};

// Steps 1 to 3: the node's position (220025), the record in the kind's class with its element name,
// child list, content string, stream and address object as the kind has them (220024), every slot
// absent and state 100; the name, positions, parent and initialised flag (220026, 220027). On
// failure nothing is left behind.
int32_t ksdlelem_build_begin(ksdlelem_build* build, ksdlelem_tree_record* tree, uint32_t parent,
                             xmlnode node, ksdlerr error, int32_t type, const char* element_name);

// One attribute a kind knows and the rule that reads its value into its slot. The rule returns 1,
// or 0 with only the error code set (the walk adds the element, the attribute and the positions,
// and raises). A rule that keeps_text writes a string value into slot->value_text, a string of the
// slot's own that the walk has made, and then sets slot->value.text to that same handle; for any
// other rule the slot's value text is the XML node's own value string, which the slot borrows.
struct ksdlelem_att_rule {
  const char* name;
  uint32_t slot;
  int32_t (*read)(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value);
  bool keeps_text = false;
};
// Step 4: the attributes in document order (220042, 220045 to 220047), read where the XML tree
// holds them: a rule reads the tree's own value string and must not change it. A name that no rule
// has (compared exactly) is 9996. A filled slot is present (201) with its name, name position,
// value text and value positions; the value text is copied only into the string of a slot whose
// rule keeps its text (or that owns one already).
int32_t ksdlelem_build_walk_attributes(ksdlelem_build* build, const ksdlelem_att_rule* rules,
                                       uint32_t rule_count);

// Helpers of the rules, code only (not raised). An identifier goes into the set (ksdlelem_ids_*)
// and then into the global set, each refusing a value it holds (30014; 220048 when registering
// fails).
int32_t ksdlelem_build_declare_identifier(ksdlelem_build* build, uint32_t set, ustring identifier);
// A reference must be registered in the set: 9986.
int32_t ksdlelem_build_check_reference(ksdlelem_build* build, uint32_t set, ustring reference);
// Takes the string value: slot->value.text becomes slot->value_text.
void ksdlelem_build_keep_text(ksdlelem_att_slot* slot);
// A keyword of a list (exact case): 101 for an empty value, 117 for any other text.
struct ksdlelem_keyword {
  const char* word;
  int32_t code;
};
int32_t ksdlelem_build_parse_keyword(int32_t* output, ustring value, ksdlerr error,
                                     const ksdlelem_keyword* words, uint32_t word_count);
// An identifier declared in the set: the copy (101, 103, 108) into the slot, then the declaration.
int32_t ksdlelem_build_read_identifier(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                       ustring value, uint32_t set);
// An optional reference: "" is no reference (accepted, the slot's string empty); a blank value is
// not parsed and is looked up as it stands (9986); any other value goes through copy (108, 103)
// and must be registered in the set (9986).
int32_t ksdlelem_build_read_optional_reference(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                               ustring value, uint32_t set,
                                               int32_t (*copy)(ustring destination, ustring value,
                                                               ksdlerr error));

// Presence rules, raised; each returns 0. A required attribute missing: 30017 with its name and the
// element's positions.
int32_t ksdlelem_build_raise_missing(ksdlelem_build* build, const char* attribute_name);
// Missing although the related attribute's value demands it: 30018 with the element's positions
// and the related attribute's name and value.
int32_t ksdlelem_build_raise_required_by(ksdlelem_build* build, const char* attribute_name,
                                         uint32_t related_slot);
// Present although the related attribute's value excludes it: 30019 at the attribute's name (start
// only), with its value. When the related slot is absent, its name and default word are given by
// related_name and related_default.
int32_t ksdlelem_build_raise_not_applicable(ksdlelem_build* build, uint32_t slot,
                                            uint32_t related_slot, const char* related_name,
                                            const char* related_default);
// An error about one present attribute (code, element, attribute name and value, value positions).
int32_t ksdlelem_build_raise_attribute(ksdlelem_build* build, int32_t code, uint32_t slot);
// Sets the error's attribute (or, when related, its related attribute) to a slot's name and value
// text as written; not raised.
int32_t ksdlelem_error_set_slot_attribute(ksdlerr error, const ksdlelem_att_slot& slot,
                                          bool related);
// An internal failure: the code with the element's name and positions.
int32_t ksdlelem_build_raise(ksdlelem_build* build, int32_t code);
// A content error about one child node: the code, the element's name, the child's name (child_word
// when not null, else child_name) and the child's positions.
int32_t ksdlelem_build_raise_child(ksdlelem_build* build, int32_t code, xmlnode child,
                                   ustring child_name, const char* child_word);
// A child count out of bounds (9992, 9993): the element's name and positions, the child name, the
// count and the limit.
int32_t ksdlelem_build_raise_child_count(ksdlelem_build* build, int32_t code,
                                         const char* child_name, int32_t count, int32_t limit);

// Step 7 or 8: the children in document order (220072 to 220076, 220082). Comments are skipped.
// Text goes to the text rule when there is one (every text child, blank included); without one,
// blank text is skipped and other text is 204 ("Text"). An element goes to the element rule with
// its tag, or is 9983 without one. Any other node is 9984 ("XML declaration", "Processing
// instruction", "Doctype declaration", "CDATA section"). Rules return 1, or 0 with the error
// raised.
struct ksdlelem_child_rules {
  int32_t (*text)(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void* context);
  int32_t (*element)(ksdlelem_build* build, xmlnode child, const xml_name_record* tag,
                     void* context);
  void* context;
};
int32_t ksdlelem_build_walk_children(ksdlelem_build* build, const ksdlelem_child_rules* rules);
// Appends one text child to the record's free-text content and records its segment; trimmed: every
// XML white-space character left out. The segment table has room for one row per child node
// (220079 when it cannot be had; 220081 when the text cannot be appended).
int32_t ksdlelem_build_collect_text(ksdlelem_build* build, xmlnode child,
                                    const xml_name_record* text, int32_t trimmed);

// Counters of the document that a link tests.
enum : uint32_t { ksdlelem_counter_none, ksdlelem_counter_resources, ksdlelem_counter_layers };
// Step 10: the parent must be of a kind in parent_kinds (a mask of 1 << type; 220114) and live
// (220112); the element is appended to its child list (220113) and the parent's count raised (the
// root's count root_count, another kind's child count). Then the document counter: 217 when 128
// are already linked, else it grows by one.
int32_t ksdlelem_build_link(ksdlelem_build* build, uint32_t parent_kinds, uint32_t root_count,
                            uint32_t counter);
// Step 12: appended to the tree's element list (220034) and state 101; returns 1.
int32_t ksdlelem_build_finish(ksdlelem_build* build);
// The end of a failed validation: the record and what it owns are destroyed; returns 0.
int32_t ksdlelem_build_fail(ksdlelem_build* build);
