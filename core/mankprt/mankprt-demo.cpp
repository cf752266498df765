// The demo address list: "configuration-for-demo.xml" in the config folder names addresses whose
// sites are shown as secure, adult or country sites, with a notification to confirm before the site
// appears and a description. Read by the run event; a site's first slide takes its entry.
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "callmem/callmem.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt-frame.h"
#include "mankprt/mankprt.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

using internal_mankprt_frame::raise_cause;

// The same name serves twice: internal_mankprt_demo_read probes the file's size with it, and
// parse_file reads the bytes with it.
constexpr const char* file_name = "configuration-for-demo.xml";
// Raised when the config folder cannot be had or when a reading ends with its failed flag set.
// Faults in the file's content go to the error window instead.
constexpr uint32_t cause_demo = 353;
constexpr uint32_t encoding_utf8 = 2;
constexpr uint32_t whitespace_flags = 184;

// This message and the next three stop the reading before any entry is made; the later ones
// concern a single node or attribute.
constexpr const char* message_unreadable = "Could not read configuration-for-demo.xml file.";
constexpr const char* message_not_utf8 = "configuration-for-demo.xml cannot be decoded as UTF-8.";
constexpr const char* message_not_xml = "configuration-for-demo.xml is not XML file.";
constexpr const char* message_root =
    "configuration-for-demo.xml does not have a 'kestrin-addresses' root element.";
constexpr const char* message_root_child_not_element =
    "configuration-for-demo.xml: only TAG element are allowed in 'kestrin-addresses' element.";
constexpr const char* message_root_child_name =
    "configuration-for-demo.xml: only 'kestrin-address' element are allowed in "
    "'kestrin-addresses' element.";
// This message and the next two are shown when yes_no returns -1, so a value such as "true" is
// refused.
constexpr const char* message_secure =
    "configuration-for-demo.xml: unexpected attribute value for 'secure' (only 'yes' or 'no' are "
    "valid).";
constexpr const char* message_adult =
    "configuration-for-demo.xml: unexpected attribute value for 'adult' (only 'yes' or 'no' are "
    "valid).";
constexpr const char* message_country =
    "configuration-for-demo.xml: unexpected attribute value for 'country' (only 'yes' or 'no' are "
    "valid).";
constexpr const char* message_address =
    "configuration-for-demo.xml: a Kestrin Address is not IKAP compliant.";
constexpr const char* message_attribute =
    "configuration-for-demo.xml: unexpected attribute found for a 'kestrin-address' element.";
constexpr const char* message_child_not_element =
    "configuration-for-demo.xml: TAG node child expected for 'kestrin-address' element.";
constexpr const char* message_child_not_text =
    "configuration-for-demo.xml: TEXT node child expected for 'kestrin-address' sub-element.";
// Shown only when the unknown element holds a text node directly, as has_text_child finds; other
// unknown elements are passed over without a message.
constexpr const char* message_child_unknown =
    "configuration-for-demo.xml: unknown TAG node child expected for 'kestrin-address' element.";

// Each handle is tested because read_entry also comes here when one of its creations gave 0.
// Zeroing the entry afterwards makes a second call on it do nothing.
void destroy_texts(mankprt_demo_entry* entry) {
  if (entry->address != 0) ustring_object_destroy(entry->address);
  if (entry->notification != 0) ustring_object_destroy(entry->notification);
  if (entry->description != 0) ustring_object_destroy(entry->description);
  *entry = {};
}

// The objects one reading of the file works with.
struct reading {
  mankprt manager;
  // Shared by attribute names and tag names: tag_is overwrites it, so a name must be compared
  // before the next tag_is call.
  ustring name;
  ustring value;
  ustring text;
  // Gathers the texts of one element, so that a fault halfway leaves the entry's own string
  // untouched.
  ustring scratch;
  // The address check must write the entered form somewhere; the entry itself keeps only the
  // normalized form.
  ustring preferred;
  uint32_t points;
  uint32_t address;
  bool failed;  // an internal failure: the reading stops with cause 353

  // One handle of 0 is enough to refuse the reading. The handles that were created are still
  // destroyed at the end of internal_mankprt_demo_read.
  bool ready() const {
    return name != 0 && value != 0 && text != 0 && scratch != 0 && preferred != 0 && points != 0 &&
           address != 0;
  }
  // Shows a fault of the file; an error window that cannot be raised fails the reading.
  void fault(const char* message) {
    // The message is raised with the shutdown flag set, so a single fault makes
    // internal_mankprt_demo_read empty the whole list at the end. Until then the reading goes on
    // and may show further faults.
    if (internal_mankprt_ui_error_raise_message(manager, message) == 0) failed = true;
  }
  // A tag that cannot be read counts as a different tag, so it does not set the failed flag.
  bool tag_is(xmlnode node, const char* tag) const {
    xml_name_record record{name, 0, 0, 0, 0};
    return xmlnode_explore_get_tag(node, &record) == 1 && ustring_same_string(name, tag) == 1;
  }
};

// "yes" 1, "no" 0, anything else -1.
int32_t yes_no(ustring value) {
  if (ustring_same_string(value, "yes") == 1) return 1;
  if (ustring_same_string(value, "no") == 1) return 0;
  return -1;
}

// The attributes of a "kestrin-address" element into the entry; false (after showing the fault)
// abandons the element.
bool read_attributes(reading* r, xmlnode element, mankprt_demo_entry* entry) {
  const int32_t count = xmlnode_explore_get_attribute_count(element);
  for (int32_t k = 0; k < count; ++k) {
    xml_attribute_record attribute{r->name, r->value, 0, 0, 0, 0, 0, 0};
    if (xmlnode_explore_get_attribute(element, static_cast<uint32_t>(k), &attribute) != 1) {
      r->failed = true;
      return false;
    }
    struct flag_attribute {
      const char* name;
      uint32_t* flag;
      const char* message;
    };
    // The rows point into this very entry, which is why the table is built here and not as a
    // constant. Another yes/no attribute needs one more row.
    const flag_attribute flags[] = {{"secure", &entry->secure, message_secure},
                                    {"adult", &entry->adult, message_adult},
                                    {"country", &entry->country, message_country}};
    bool known = false;
    for (const flag_attribute& f : flags) {
      if (ustring_same_string(r->name, f.name) != 1) continue;
      known = true;
      const int32_t flag = yes_no(r->value);
      // Tested before the cast below, which would turn -1 into 4294967295.
      if (flag < 0) {
        r->fault(f.message);
        return false;
      }
      *f.flag = static_cast<uint32_t>(flag);
    }
    if (known) continue;
    // With the three flags ruled out, "address" is the only name left; any other one abandons the
    // element.
    if (ustring_same_string(r->name, "address") != 1) {
      r->fault(message_attribute);
      return false;
    }
    int32_t label = 0;
    // The number list and the preferred string serve every entry of the file, so they are cleared
    // before the check uses them again.
    if (nlist_int32_clear(r->points) != 1 || ustring_clear(r->preferred) != 1 ||
        ustring_clear(entry->address) != 1 ||
        stringconv_nlist_from_ustring(r->points, r->value) != 1) {
      r->failed = true;
      return false;
    }
    // The entry's address receives the normalized form, the fourth argument.
    // internal_mankprt_demo_apply compares against it, so its caller has to pass a normalized
    // address too.
    if (internal_mankprt_kestrin_address_is_valid(r->points, r->address, r->preferred,
                                                  entry->address, &label) != 1) {
      // A label of 0 means the check itself broke down, which fails the reading; a label above 0
      // means the address was refused, which is a fault of the file.
      if (label == 0) {
        r->failed = true;
      } else {
        r->fault(message_address);
      }
      return false;
    }
  }
  return true;
}

// The texts of a "notification" or "description" element appended to the target; a child that is
// neither comment nor text skips the element (after showing the fault).
void read_texts(reading* r, xmlnode element, ustring target) {
  if (ustring_clear(r->scratch) != 1) {
    r->failed = true;
    return;
  }
  const int32_t count = xmlnode_explore_get_child_count(element);
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(element, static_cast<uint32_t>(i));
    const uint32_t type = xmlnode_explore_get_type(child);
    // Skipped before the type test, so a comment may split a text: "ab", a comment and "cd" give
    // "abcd".
    if (type == xml_node_comment) continue;
    if (type != xml_node_text) {
      r->fault(message_child_not_text);
      return;
    }
    xml_name_record record{r->text, 0, 0, 0, 0};
    if (xmlnode_explore_get_text(child, &record) != 1 || ustring_concat(r->scratch, r->text) != 1) {
      r->failed = true;
      return;
    }
  }
  // Reached only when each child was a comment or a text. The target is not cleared, so a second
  // "notification" element adds its text to the first one's.
  if (ustring_concat(target, r->scratch) != 1) r->failed = true;
}

// Looks at direct children only; text nested deeper in an unknown element does not count.
bool has_text_child(xmlnode element) {
  const int32_t count = xmlnode_explore_get_child_count(element);
  for (int32_t i = 0; i < count; ++i) {
    if (xmlnode_explore_get_type(xmlnode_explore_get_child(element, static_cast<uint32_t>(i))) ==
        xml_node_text) {
      return true;
    }
  }
  return false;
}

void read_children(reading* r, xmlnode element, mankprt_demo_entry* entry) {
  const int32_t count = xmlnode_explore_get_child_count(element);
  // A fault does not end this loop, so the remaining children are still read and the entry is
  // still appended. Only an internal failure stops it.
  for (int32_t i = 0; i < count && !r->failed; ++i) {
    const xmlnode child = xmlnode_explore_get_child(element, static_cast<uint32_t>(i));
    const uint32_t type = xmlnode_explore_get_type(child);
    if (type == xml_node_comment) continue;
    if (type != xml_node_element) {
      r->fault(message_child_not_element);
    } else if (r->tag_is(child, "notification")) {
      read_texts(r, child, entry->notification);
    } else if (r->tag_is(child, "description")) {
      read_texts(r, child, entry->description);
    } else if (has_text_child(child)) {
      r->fault(message_child_unknown);
    }
  }
}

bool append(mankprt_demo_list* list, const mankprt_demo_entry& entry) {
  if (list->count == list->capacity) {
    // Room grows from 8 to 16 to 32 entries and so on, so most appends need no allocation.
    const uint32_t capacity = list->capacity == 0 ? 8 : list->capacity * 2;
    void* grown = callmem_reallocate_func(list->entries, capacity, sizeof(mankprt_demo_entry),
                                          "mankprt demo list");
    // The list's own fields are not yet changed here, and the caller still owns the entry's
    // strings.
    if (grown == nullptr) return false;
    list->entries = static_cast<mankprt_demo_entry*>(grown);
    list->capacity = capacity;
  }
  // The struct is copied with its handles, so from here on the list owns the three strings and the
  // caller must not destroy them.
  list->entries[list->count++] = entry;
  return true;
}

// One "kestrin-address" element: its attributes, then its children, then the entry is appended.
void read_entry(reading* r, mankprt_demo_list* list, xmlnode element) {
  mankprt_demo_entry entry{};
  // An element without an "address" attribute still becomes an entry; its address then stays as
  // created.
  entry.address = ustring_object_create();
  entry.notification = ustring_object_create();
  entry.description = ustring_object_create();
  if (entry.address == 0 || entry.notification == 0 || entry.description == 0) {
    r->failed = true;
  } else if (read_attributes(r, element, &entry)) {
    read_children(r, element, &entry);
    // Returning here skips destroy_texts, since the list now owns the strings. On the other paths
    // the entry is dropped and its strings are released below.
    if (!r->failed && append(list, entry)) return;
    r->failed = true;
  }
  destroy_texts(&entry);
}

// The whole file into the tree; the message of its fault, or null when it parsed.
const char* parse_file(reading* r, callfile_path folder, xmltree tree) {
  const mstring_handle bytes = mstring_object_create();
  const ustring document = ustring_object_create();
  const xmlpa parser = xmlpa_object_create();
  const xmlerr err = xmlerr_object_create();
  const char* message = nullptr;
  // Each step of this chain runs only if the ones before it succeeded. A null message therefore
  // also comes back after an internal failure, and the caller has to look at the failed flag as
  // well.
  if (bytes == 0 || document == 0 || parser == 0 || err == 0) {
    r->failed = true;
  } else if (callfileext_read_mstring(bytes, folder, file_name, 0) != 1) {
    message = message_unreadable;
  } else if (stringconv_ustring_from_mstring_utf8(document, bytes) != 1) {
    message = message_not_utf8;
  } else if (xmlpa_init(parser, 0) != 1 || xmltree_init(tree, 32768, 32, 1) != 1) {
    r->failed = true;
  } else if (xmlpa_parse(parser, document, encoding_utf8, whitespace_flags, tree, err) != 1) {
    message = message_not_xml;
  }
  // Released on every path. The tree belongs to read_file and outlives the parser and the
  // document.
  if (bytes != 0) mstring_object_destroy(bytes);
  if (document != 0) ustring_object_destroy(document);
  if (parser != 0) xmlpa_object_destroy(parser);
  if (err != 0) xmlerr_object_destroy(err);
  return message;
}

void read_file(reading* r, mankprt_demo_list* list, callfile_path folder) {
  const xmltree tree = xmltree_object_create();
  if (tree == 0) {
    r->failed = true;
    return;
  }
  // The nodes used below are reached through the tree, so it is destroyed only after the last
  // entry has been read into strings of its own.
  const char* message = parse_file(r, folder, tree);
  if (message != nullptr) {
    r->fault(message);
  } else if (!r->failed) {
    const xmlnode root = xmltree_explore_root(tree);
    if (!r->tag_is(root, "kestrin-addresses")) {
      r->fault(message_root);
    } else {
      const int32_t count = xmlnode_explore_get_child_count(root);
      // A fault in one child leaves its siblings to be read; only an internal failure ends the
      // loop early.
      for (int32_t i = 0; i < count && !r->failed; ++i) {
        const xmlnode child = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
        const uint32_t type = xmlnode_explore_get_type(child);
        if (type == xml_node_comment) continue;
        if (type != xml_node_element) {
          r->fault(message_root_child_not_element);
        } else if (!r->tag_is(child, "kestrin-address")) {
          r->fault(message_root_child_name);
        } else {
          read_entry(r, list, child);
        }
      }
    }
  }
  xmltree_object_destroy(tree);
}

// A read-only path on the config folder (root folder slot 3), or null.
callfile_path config_folder() {
  srvrootpaths_paths paths{};
  if (srvrootpaths_get_paths(&paths) != 1 || paths.path[3] == nullptr) return nullptr;
  // The path is a null-terminated string but the record needs its length, so the characters are
  // counted. The caller destroys the returned path.
  uint32_t length = 0;
  while (paths.path[3][length] != 0) ++length;
  const buffer_record folder{length, const_cast<char*>(paths.path[3])};
  return callfile_path_create_root_dir(&folder, 1);
}

}  // namespace

// Destroys the strings but keeps the array and its capacity, so the list can be filled again
// without allocating.
void internal_mankprt_demo_empty(mankprt_demo_list* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) destroy_texts(&list->entries[i]);
  list->count = 0;
}

// The strings go first, because their handles are stored in the array that is then freed. The list
// ends zeroed and can be used again.
void internal_mankprt_demo_release(mankprt_demo_list* list) {
  if (list == nullptr) return;
  internal_mankprt_demo_empty(list);
  callmem_deallocate_func(list->entries, "mankprt demo list", nullptr);
  *list = {};
}

int32_t internal_mankprt_demo_read(mankprt manager) {
  // The list is not emptied before reading, so new entries come after the ones already in it.
  mankprt_demo_list* list = internal_mankprt_demo_of(manager);
  if (list == nullptr) return 0;
  const callfile_path folder = config_folder();
  if (folder == nullptr) return raise_cause(manager, cause_demo);
  // A negative size is taken as "no file", which is a normal case. An existing file that cannot be
  // read gets a message from parse_file instead.
  if (callfile_get_size(folder, file_name) < 0) {
    // No demo file: the list stays as it is and nothing is shown.
    callfile_path_destroy(folder);
    return 1;
  }
  reading r{manager,
            ustring_object_create(),
            ustring_object_create(),
            ustring_object_create(),
            ustring_object_create(),
            ustring_object_create(),
            nlist_int32_object_create(),
            manikap_kestrin_address_object_create(),
            false};
  if (r.ready()) {
    read_file(&r, list, folder);
  } else {
    r.failed = true;
  }
  callfile_path_destroy(folder);
  const ustring texts[] = {r.name, r.value, r.text, r.scratch, r.preferred};
  // Runs whether or not the reading succeeded, and skips the handles that were never created.
  for (const ustring s : texts) {
    if (s != 0) ustring_object_destroy(s);
  }
  if (r.points != 0) nlist_int32_object_destroy(r.points);
  if (r.address != 0) manikap_kestrin_address_object_destroy(r.address);
  // A shutdown error, from this file or from the font pack, leaves no demo address.
  if (vuierror_is_shutdown_error(mankprt_get_error(manager)) == 1) internal_mankprt_demo_empty(list);
  // Raised after the clean-up. Entries read before an internal failure stay in the list unless a
  // shutdown error has emptied it.
  if (r.failed) return raise_cause(manager, cause_demo);
  return 1;
}

int32_t internal_mankprt_demo_apply(mankprt manager, vuiksite site, ustring reference) {
  const mankprt_demo_list* list = internal_mankprt_demo_of(manager);
  if (list == nullptr) return 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const mankprt_demo_entry& entry = list->entries[i];
    // The first matching entry decides; a later entry with the same address has no effect.
    if (ustring_same_value(entry.address, reference) != 1) continue;
    // The setters run in this order and stop at the first failure, so a result of 0 can leave the
    // site with some values already set.
    return vuiksite_set_secure(site, static_cast<int32_t>(entry.secure)) == 1 &&
                   vuiksite_set_adult(site, static_cast<int32_t>(entry.adult)) == 1 &&
                   vuiksite_set_country(site, static_cast<int32_t>(entry.country)) == 1 &&
                   vuiksite_set_notification(site, entry.notification) == 1 &&
                   vuiksite_set_description(site, entry.description) == 1
               ? 1
               : 0;
  }
  // No entry for this address is a success, and the site is left as it was.
  return 1;
}
