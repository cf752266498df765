#include "kpuit/kpuit.h"

#include "callmem/callmem.h"
#include "kpuit/kpuit-labels.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

struct uit_record {
  int32_t initialised;
  int32_t language;
  xmltree labels;
};

constinit rootclass_class_unit<uit_record> own_class;

// The bytes the parses read: the built-in file unless a test put others in its place.
const uint8_t* substitute_bytes = nullptr;
uint32_t substitute_size = 0;

// The label tree's limits and the reading of the file: one custom entity, "&brk;" for a line feed;
// white space of comments, attribute values and text collapsed and trimmed, blank text dropped.
constexpr uint32_t label_tree_nodes = 32768;
constexpr uint32_t label_tree_depth = 32;
constexpr uint32_t label_file_encoding_utf8 = 2;
constexpr xml_whitespace_flags label_file_flags = 248;
constexpr uint32_t line_feed = 0x0A;

// Values that hold more than this many characters are shortened to the first ones and "...".
constexpr int32_t shortened_limit = 16;
constexpr int32_t shortened_kept = 14;

bool valid_language(uint32_t language) {
  return language >= kpuit_language_first && language <= kpuit_language_last;
}

// 1 when every byte is a tab, a line end or a printable ASCII character.
bool is_plain_ascii(const buffer_record& file) {
  const auto* bytes = static_cast<const uint8_t*>(file.pointer);
  for (uint32_t i = 0; i < file.size; ++i) {
    const uint8_t b = bytes[i];
    if ((b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b > 0x7E) return false;
  }
  return true;
}

// The text of a plain ASCII file, whose strict UTF-8 decoding is each byte as its code point: the
// bytes go into the text a block at a time, without the byte string and the decoder's copies of
// them. The text's room is reserved first, as the decoder does.
int32_t text_of_plain_ascii(ustring text, const buffer_record& file) {
  if (file.size == 0) return 1;
  if (ustring_set_min_capacity(text, file.size) != 1) return 0;
  ustring_clear_keep_min_capacity(text);
  const auto* bytes = static_cast<const uint8_t*>(file.pointer);
  constexpr uint32_t block_size = 1024;
  uint32_t block[block_size];
  for (uint32_t done = 0; done < file.size;) {
    const uint32_t count = file.size - done < block_size ? file.size - done : block_size;
    for (uint32_t i = 0; i < count; ++i) block[i] = bytes[done + i];
    const buffer_record part{count, block};
    if (ustring_load_from_buffer(text, &part, 1) != 1) return 0;
    done += count;
  }
  return ustring_set_min_capacity(text, 0);
}

// Parses the label file into the tree; the bytes, the decoded text, the parser, its error record
// and the entity name live only for this call, the bytes only until they are decoded. On failure
// the tree is left empty.
int32_t load_label_file(xmltree tree) {
  const buffer_record file{
      substitute_bytes != nullptr ? substitute_size : kpuit_label_file_size,
      const_cast<uint8_t*>(substitute_bytes != nullptr ? substitute_bytes
                                                       : kpuit_label_file_bytes)};
  // The built-in file is plain ASCII; any other goes through the byte string and the decoder.
  const bool plain = is_plain_ascii(file);
  const mstring_handle bytes = plain ? 0 : mstring_object_create();
  const ustring text = ustring_object_create();
  const xmlpa parser = xmlpa_object_create();
  const xmlerr err = xmlerr_object_create();
  const ustring entity = ustring_object_create();
  int32_t result =
      (plain || bytes != 0) && text != 0 && parser != 0 && err != 0 && entity != 0 ? 1 : 0;
  if (result == 1 && plain) result = text_of_plain_ascii(text, file);
  if (result == 1 && !plain) result = mstring_load_from_buffer(bytes, &file);
  if (result == 1 && !plain) result = stringconv_ustring_from_mstring_utf8(text, bytes);
  // The bytes go before the parse, so that the tree's first nodes reuse their memory.
  if (bytes != 0) mstring_object_destroy(bytes);
  if (result == 1) result = xmlpa_init(parser, 1);
  if (result == 1) result = ustring_from_string(entity, "&brk;", 0);
  if (result == 1) result = xmlpa_add_entity_reference(parser, entity, line_feed);
  if (result == 1) result = xmltree_init(tree, label_tree_nodes, label_tree_depth, 1);
  if (result == 1) {
    result = xmlpa_parse(parser, text, label_file_encoding_utf8, label_file_flags, tree, err);
  }
  if (result != 1) xmltree_clear(tree);
  ustring_object_destroy(text);
  xmlpa_object_destroy(parser);
  xmlerr_object_destroy(err);
  ustring_object_destroy(entity);
  return result == 1 ? 1 : 0;
}

// The tree of a live, initialised object, or 0.
xmltree label_tree(kpuit uit) {
  const uit_record* r = own_class.find(uit);
  return r != nullptr && r->initialised == 1 ? r->labels : 0;
}

// Walks the root's children in document order and their attributes in order. The first attribute
// named "ref" whose number equals ref decides: its element must hold exactly one child, a text,
// which is copied into out. A "ref" value that is not a number ends the search with failure. The
// element's own name is not looked at.
int32_t find_label(xmltree tree, uint32_t ref, ustring out) {
  const xmlnode root = xmltree_explore_root(tree);
  if (root == 0 || ustring_object_is(out) != 1) return 0;
  xml_attribute_record attribute{
      ustring_object_create(), ustring_object_create(), 0, 0, 0, 0, 0, 0};
  int32_t result = 0;
  bool decided = attribute.name == 0 || attribute.value == 0;
  const int32_t children = xmlnode_explore_get_child_count(root);
  for (int32_t i = 0; i < children && !decided; ++i) {
    const xmlnode element = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
    const int32_t attributes = xmlnode_explore_get_attribute_count(element);
    for (int32_t k = 0; k < attributes && !decided; ++k) {
      if (xmlnode_explore_get_attribute(element, static_cast<uint32_t>(k), &attribute) != 1) {
        decided = true;
        break;
      }
      if (ustring_same_string(attribute.name, "ref") != 1) continue;
      uint32_t number = 0;
      if (ustring_to_uint32(attribute.value, &number) != 1) {
        decided = true;
        break;
      }
      if (number != ref) continue;
      decided = true;
      const xmlnode text = xmlnode_explore_get_child(element, 0);
      if (xmlnode_explore_get_child_count(element) == 1 &&
          xmlnode_explore_get_type(text) == xml_node_text) {
        xml_name_record record{out, 0, 0, 0, 0};
        result = xmlnode_explore_get_text(text, &record);
      }
    }
  }
  ustring_object_destroy(attribute.name);
  ustring_object_destroy(attribute.value);
  return result;
}

// ---- Filling placeholders -----------------------------------------------------------------------

// The value of one placeholder: a number, or a text (0 reads as empty).
struct fill_value {
  const char* placeholder;
  bool is_text;
  uint32_t number;
  ustring text;
};

fill_value number_value(const char* placeholder, uint32_t number) {
  return fill_value{placeholder, false, number, 0};
}

fill_value text_value(const char* placeholder, ustring text) {
  return fill_value{placeholder, true, 0, text};
}

// The length of the placeholder when it starts at text[at], else 0.
uint32_t placeholder_at(const uint32_t* text, uint32_t length, uint32_t at, const char* name) {
  uint32_t n = 0;
  for (; name[n] != '\0'; ++n) {
    if (at + n >= length || text[at + n] != static_cast<uint8_t>(name[n])) return 0;
  }
  return n;
}

int32_t append_run(ustring out, uint32_t* text, uint32_t from, uint32_t to) {
  if (to <= from) return 1;
  const buffer_record run{to - from, text + from};
  return ustring_load_from_buffer(out, &run, 1);
}

int32_t append_value(ustring out, const fill_value& v) {
  if (!v.is_text) return ustring_from_uint32(out, v.number, 1);
  return v.text == 0 ? 1 : ustring_concat(out, v.text);
}

// out holds the label's text; it is rebuilt in one pass from left to right, each placeholder of the
// list replaced by its value where it stands. The values are never searched, so a value that holds
// a placeholder's text stays as it is.
int32_t fill_placeholders(ustring out, const fill_value* values, uint32_t count) {
  const int32_t length = ustring_length(out);
  if (length < 0) return 0;
  if (length == 0) return 1;
  const uint32_t size = static_cast<uint32_t>(length);
  auto* text = static_cast<uint32_t*>(callmem_allocate_func(size, 4, "UNKNOWN", 0));
  if (text == nullptr) return 0;
  buffer_record buffer{size, text};
  uint32_t saved = 0;
  int32_t result = ustring_save_to_buffer(out, &buffer, &saved);
  if (result == 1) result = ustring_clear_keep_min_capacity(out);
  uint32_t run_start = 0;
  uint32_t at = 0;
  while (result == 1 && at < size) {
    uint32_t matched = 0;
    uint32_t which = 0;
    if (text[at] == '{' && at + 1 < size && text[at + 1] == '%') {
      for (; which < count && matched == 0; ++which) {
        matched = placeholder_at(text, size, at, values[which].placeholder);
      }
    }
    if (matched == 0) {
      ++at;
      continue;
    }
    result = append_run(out, text, run_start, at);
    if (result == 1) result = append_value(out, values[which - 1]);
    at += matched;
    run_start = at;
  }
  if (result == 1) result = append_run(out, text, run_start, size);
  callmem_deallocate_func(text, "UNKNOWN", nullptr);
  return result;
}

// The name rule in place: every "_" written as "-".
int32_t apply_name_rule(ustring s) { return ustring_char_find_and_replace(s, '_', '-'); }

// Shortening in place: more than 16 characters become the first 14 followed by "...".
int32_t apply_shortening(ustring s) {
  const int32_t length = ustring_length(s);
  if (length < 0) return 0;
  return length > shortened_limit ? ustring_trunc(s, shortened_kept, 1) : 1;
}

// Strings made for one message and destroyed with it.
class scratch_strings {
 public:
  static constexpr uint32_t capacity = 8;
  scratch_strings() = default;
  scratch_strings(const scratch_strings&) = delete;
  scratch_strings& operator=(const scratch_strings&) = delete;
  ~scratch_strings() {
    for (uint32_t i = 0; i < count_; ++i) ustring_object_destroy(strings_[i]);
  }
  // A new empty string, or 0.
  ustring make() {
    if (count_ == capacity) return 0;
    const ustring s = ustring_object_create();
    if (s != 0) strings_[count_++] = s;
    return s;
  }
  // A copy of the source written by the name rule, or 0.
  ustring name(ustring source) {
    const ustring s = make();
    return s != 0 && ustring_full_copy(s, source) == 1 && apply_name_rule(s) == 1 ? s : 0;
  }
  // A shortened copy of the source, or 0.
  ustring shortened(ustring source) {
    const ustring s = make();
    return s != 0 && ustring_full_copy(s, source) == 1 && apply_shortening(s) == 1 ? s : 0;
  }

 private:
  ustring strings_[capacity] = {};
  uint32_t count_ = 0;
};

// The label's text into out, filled with the values; the shared last steps of every builder.
int32_t build_message(kpuit uit, uint32_t label, const fill_value* values, uint32_t count,
                      ustring out) {
  const xmltree tree = label_tree(uit);
  if (tree == 0 || find_label(tree, label, out) != 1) return 0;
  return fill_placeholders(out, values, count);
}

// The checks that come before any value is prepared: a live, initialised object, a live out and
// the label in its family's ranges (first, last pairs).
bool builder_ready(kpuit uit, ustring out, uint32_t label, const uint32_t (*ranges)[2],
                   uint32_t range_count) {
  if (label_tree(uit) == 0 || ustring_object_is(out) != 1) return false;
  for (uint32_t i = 0; i < range_count; ++i) {
    if (label >= ranges[i][0] && label <= ranges[i][1]) return true;
  }
  return false;
}

// ---- Code to label tables -----------------------------------------------------------------------

// Codes first..last map to labels label, label + 1, ...
struct code_range {
  uint32_t first;
  uint32_t last;
  uint32_t label;
};

constexpr code_range xml_code_labels[] = {
    {101004, 101015, 1104}, {102001, 102001, 1116}, {103001, 103013, 1117}, {104001, 104002, 1130},
    {105001, 105004, 1132}, {106001, 106001, 1136}, {107001, 107006, 1137}, {108001, 108010, 1143},
    {109001, 109011, 1153}, {110001, 110002, 1164}, {111001, 111003, 1166}, {112001, 112008, 1169},
};
constexpr uint32_t xml_code_other_label = 1100;

// Single codes with their labels, then ranges in order.
struct code_label {
  int32_t code;
  uint32_t label;
};

constexpr code_label ksdl_code_labels[] = {
    {101, 1228},  {102, 1229},  {103, 1230},   {104, 1207},   {106, 1234},   {108, 1231},
    {109, 1232},  {115, 1241},  {116, 1242},   {117, 1208},   {118, 1209},   {119, 1246},
    {120, 1253},  {121, 1245},  {122, 1256},   {200, 1290},   {201, 1291},   {202, 1298},
    {203, 1297},  {204, 1292},  {207, 1293},   {210, 1300},   {211, 1301},   {212, 1299},
    {213, 1302},  {214, 1294},  {217, 1225},   {218, 1217},   {9983, 1219},  {9984, 1218},
    {9985, 1206}, {9986, 1205}, {9988, 1215},  {9989, 1214},  {9990, 1227},  {9991, 1226},
    {9992, 1224}, {9993, 1223}, {9994, 1222},  {9995, 1221},  {9996, 1203},  {9997, 1200},
    {9998, 1201}, {9999, 1202}, {30014, 1204}, {30017, 1210}, {30018, 1211}, {30019, 1212},
};
constexpr code_range ksdl_code_ranges[] = {{123, 155, 1257}, {219, 230, 1403}};
constexpr uint32_t ksdl_code_other_label = 1400;

uint32_t xml_label_of(uint32_t code) {
  for (const code_range& r : xml_code_labels) {
    if (code >= r.first && code <= r.last) return r.label + (code - r.first);
  }
  return xml_code_other_label;
}

uint32_t ksdl_label_of(int32_t code) {
  for (const code_label& c : ksdl_code_labels) {
    if (c.code == code) return c.label;
  }
  for (const code_range& r : ksdl_code_ranges) {
    const auto first = static_cast<int32_t>(r.first);
    const auto last = static_cast<int32_t>(r.last);
    if (code >= first && code <= last) return r.label + static_cast<uint32_t>(code - first);
  }
  return ksdl_code_other_label;
}

constexpr uint32_t genksdl_labels[][2] = {{900, 914}};
constexpr uint32_t genknsl_labels[][2] = {{950, 968}};
constexpr uint32_t knsl_labels[][2] = {{1200, 1302}, {1350, 1378}, {1401, 1414}};
constexpr uint32_t memory_labels[][2] = {{1500, 1501}};
constexpr uint32_t pre_authored_labels[][2] = {{1700, 1702}};
constexpr uint32_t usability_labels[][2] = {{1600, 1605}};

template <uint32_t N>
constexpr uint32_t count_of(const uint32_t (&)[N][2]) {
  return N;
}

uint32_t as_unsigned(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// ---- Unit and objects ---------------------------------------------------------------------------

int32_t kpuit_unit_takeoff() { return own_class.takeoff("kpuit", kpuit_max_objects); }

int32_t kpuit_unit_landing() { return own_class.landing(); }

int32_t kpuit_unit_is_cruising() { return own_class.is_cruising(); }

void kpuit_label_file_substitute(const uint8_t* bytes, uint32_t size) {
  substitute_bytes = bytes;
  substitute_size = bytes != nullptr ? size : 0;
}

kpuit kpuit_object_create() {
  const kpuit handle = own_class.create();
  uit_record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->labels = xmltree_object_create();
  if (r->labels == 0) {
    own_class.destroy(handle, [](uit_record*) {});
    return 0;
  }
  return handle;
}

int32_t kpuit_object_destroy(kpuit uit) {
  uit_record* r = own_class.find(uit);
  if (r == nullptr || xmltree_object_destroy(r->labels) != 1) return 0;
  r->labels = 0;
  return own_class.destroy(uit, [](uit_record*) {});
}

int32_t kpuit_object_is(kpuit handle) { return own_class.is(handle); }

int32_t kpuit_clear(kpuit uit) {
  uit_record* r = own_class.find(uit);
  if (r == nullptr || xmltree_clear(r->labels) != 1) return 0;
  r->initialised = 0;
  r->language = 0;
  return 1;
}

int32_t kpuit_init(kpuit uit, uint32_t language) {
  if (!valid_language(language) || kpuit_clear(uit) != 1) return 0;
  uit_record* r = own_class.find(uit);
  r->language = static_cast<int32_t>(language);
  r->initialised = 1;
  return load_label_file(r->labels);
}

int32_t kpuit_update_language(kpuit uit, uint32_t language) {
  uit_record* r = own_class.find(uit);
  if (r == nullptr || r->initialised != 1 || !valid_language(language)) return 0;
  r->language = static_cast<int32_t>(language);
  return load_label_file(r->labels);
}

int32_t kpuit_get_current_language(kpuit uit) {
  const uit_record* r = own_class.find(uit);
  return r != nullptr && r->initialised == 1 ? r->language : -1;
}

// ---- Labels and messages ------------------------------------------------------------------------

int32_t kpuit_get_label_text_value(kpuit uit, uint32_t ref, ustring out) {
  const xmltree tree = label_tree(uit);
  return tree != 0 ? find_label(tree, ref, out) : 0;
}

int32_t kpuit_get_xmlerr_message_value(kpuit uit, xmlerr err, ustring out) {
  uint32_t raised = 0;
  uint32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
  if (xmlerr_get_error_info(err, &raised, &code, &line, &column) != 1 || raised != 1) return 0;
  const fill_value values[] = {number_value("{%code%}", code),
                               number_value("{%line%}", as_unsigned(line)),
                               number_value("{%col%}", as_unsigned(column))};
  return build_message(uit, xml_label_of(code), values, 3, out);
}

int32_t kpuit_get_genksdl_message_value(kpuit uit, const kpuit_genksdl_error_info* info,
                                        uint32_t label, ustring out) {
  if (info == nullptr ||
      !builder_ready(uit, out, label, genksdl_labels, count_of(genksdl_labels))) {
    return 0;
  }
  if ((info->nature != 0 && ustring_object_is(info->nature) != 1) ||
      (info->file != 0 && ustring_object_is(info->file) != 1)) {
    return 0;
  }
  const fill_value values[] = {number_value("{%code%}", as_unsigned(info->code)),
                               text_value("{%nature%}", info->nature),
                               text_value("{%file%}", info->file)};
  return build_message(uit, label, values, 3, out);
}

int32_t kpuit_get_genknsl_message_value(kpuit uit, const kpuit_genknsl_error_info* info,
                                        uint32_t label, ustring out) {
  if (info == nullptr ||
      !builder_ready(uit, out, label, genknsl_labels, count_of(genknsl_labels))) {
    return 0;
  }
  scratch_strings scratch;
  const ustring address = scratch.name(info->address);
  if (address == 0) return 0;
  const fill_value values[] = {number_value("{%code%}", as_unsigned(info->code)),
                               text_value("{%kestrin_address%}", address)};
  return build_message(uit, label, values, 2, out);
}

int32_t kpuit_get_ksdlerr_message_value(kpuit uit, ksdlerr record, ustring out) {
  if (ksdlerr_error_raised(record) != 1 || label_tree(uit) == 0 || ustring_object_is(out) != 1) {
    return 0;
  }
  scratch_strings scratch;
  ustring strings[7] = {};
  for (ustring& s : strings) {
    s = scratch.make();
    if (s == 0) return 0;
  }
  int32_t raised = 0;
  int32_t code = 0;
  int32_t position[4] = {};
  int32_t child_count = 0;
  int32_t child_count_limit = 0;
  int32_t index = 0;
  if (ksdlerr_get_error_info(record, &raised, &code, &position[0], &position[1], &position[2],
                             &position[3], strings[0], strings[1], strings[2], strings[3],
                             strings[4], strings[5], strings[6], &child_count, &child_count_limit,
                             &index) != 1) {
    return 0;
  }
  // The copies are the record's own: names and values are prepared in place.
  constexpr int32_t names[] = {0, 2, 4, 5, 6};
  constexpr int32_t values_shortened[] = {1, 3};
  for (const int32_t name : names) {
    if (apply_name_rule(strings[name]) != 1) return 0;
  }
  for (const int32_t value : values_shortened) {
    if (apply_shortening(strings[value]) != 1) return 0;
  }
  const fill_value values[] = {
      number_value("{%code%}", as_unsigned(code)),
      number_value("{%line_start%}", as_unsigned(position[0])),
      number_value("{%col_start%}", as_unsigned(position[1])),
      number_value("{%line_end%}", as_unsigned(position[2])),
      number_value("{%col_end%}", as_unsigned(position[3])),
      text_value("{%att_name%}", strings[0]),
      text_value("{%att_value%}", strings[1]),
      text_value("{%rel_att_name%}", strings[2]),
      text_value("{%rel_att_value%}", strings[3]),
      text_value("{%elem_name%}", strings[4]),
      text_value("{%rel_elem_name%}", strings[5]),
      text_value("{%child_name%}", strings[6]),
      number_value("{%child_count_min_or_max%}", as_unsigned(child_count_limit)),
      number_value("{%child_count%}", as_unsigned(child_count)),
      number_value("{%index%}", as_unsigned(index)),
  };
  return build_message(uit, ksdl_label_of(code), values, 15, out);
}

int32_t kpuit_get_knsl_message_value(kpuit uit, const kpuit_knsl_error_info* info, uint32_t label,
                                     ustring out) {
  if (info == nullptr || !builder_ready(uit, out, label, knsl_labels, count_of(knsl_labels))) {
    return 0;
  }
  scratch_strings scratch;
  const ustring elem_name = scratch.name(info->elem_name);
  const ustring child_name = elem_name != 0 ? scratch.name(info->child_name) : 0;
  const ustring att_name = child_name != 0 ? scratch.name(info->att_name) : 0;
  const ustring att_value = att_name != 0 ? scratch.shortened(info->att_value) : 0;
  if (att_value == 0) return 0;
  const fill_value values[] = {
      number_value("{%child_rank%}", as_unsigned(info->child_rank)),
      number_value("{%line_start%}", as_unsigned(info->line_start)),
      number_value("{%col_start%}", as_unsigned(info->column_start)),
      text_value("{%elem_name%}", elem_name),
      text_value("{%child_name%}", child_name),
      text_value("{%att_name%}", att_name),
      text_value("{%att_value%}", att_value),
  };
  return build_message(uit, label, values, 7, out);
}

int32_t kpuit_get_memory_usage_rules_message_value(kpuit uit,
                                                   const kpuit_memory_usage_rules_info* info,
                                                   uint32_t label, ustring out) {
  if (info == nullptr || !builder_ready(uit, out, label, memory_labels, count_of(memory_labels))) {
    return 0;
  }
  const fill_value values[] = {
      number_value("{%total_res_cost%}", info->total_resource_cost),
      number_value("{%total_merge_cost%}", info->total_merge_cost),
      number_value("{%total_out_layers_cost%}", info->total_out_layers_cost),
      number_value("{%total_not_in_button_cost%}", info->total_not_in_button_cost),
      number_value("{%max_not_in_button_cost%}", info->max_not_in_button_cost),
      number_value("{%total_in_button_cost%}", info->total_in_button_cost),
      number_value("{%max_in_button_cost%}", info->max_in_button_cost),
  };
  return build_message(uit, label, values, 7, out);
}

int32_t kpuit_get_pre_authored_images_message_value(kpuit uit,
                                                    const kpuit_pre_authored_images_info* info,
                                                    uint32_t label, ustring out) {
  if (info == nullptr ||
      !builder_ready(uit, out, label, pre_authored_labels, count_of(pre_authored_labels))) {
    return 0;
  }
  scratch_strings scratch;
  const ustring name = scratch.shortened(info->name_invalid_pre_authored_image);
  if (name == 0) return 0;
  const fill_value values[] = {
      number_value("{%dimension_pre_authored_image_max%}", info->dimension_pre_authored_image_max),
      number_value("{%total_surface%}", info->total_surface),
      number_value("{%surface_threshold_max%}", info->surface_threshold_max),
      text_value("{%name_invalid_pre_authored_image%}", name),
  };
  return build_message(uit, label, values, 4, out);
}

int32_t kpuit_get_on_screen_usability_rules_message_value(
    kpuit uit, const kpuit_on_screen_usability_rules_info* info, uint32_t label, ustring out) {
  if (info == nullptr ||
      !builder_ready(uit, out, label, usability_labels, count_of(usability_labels))) {
    return 0;
  }
  scratch_strings scratch;
  const ustring button = scratch.shortened(info->lead_first_invalid_buttonid);
  if (button == 0) return 0;
  const fill_value values[] = {
      number_value("{%lead_total_pixel_visible%}", info->lead_total_pixel_visible),
      number_value("{%lead_pixel_visible_threshold_min%}", info->lead_pixel_visible_threshold_min),
      number_value("{%vignette_total_pixel_visible%}", info->vignette_total_pixel_visible),
      number_value("{%vignette_pixel_visible_threshold_min%}",
                   info->vignette_pixel_visible_threshold_min),
      number_value("{%lead_rollover_collective_power_threshold_min%}",
                   info->lead_rollover_collective_power_threshold_min),
      number_value("{%lead_move_area_edge_size_threshold_min%}",
                   info->lead_move_area_edge_size_threshold_min),
      number_value("{%vignette_move_area_edge_size_threshold_min%}",
                   info->vignette_move_area_edge_size_threshold_min),
      number_value("{%lead_rollover_area_edge_size_threshold_min%}",
                   info->lead_rollover_area_edge_size_threshold_min),
      number_value("{%lead_first_invalid_rollover_index%}",
                   info->lead_first_invalid_rollover_index),
      number_value("{%lead_first_invalid_rollover_collective_power%}",
                   info->lead_first_invalid_rollover_collective_power),
      text_value("{%lead_first_invalid_buttonid%}", button),
  };
  return build_message(uit, label, values, 11, out);
}
