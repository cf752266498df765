/*
 * Takes the data of one test site out of an XML configuration file, in four steps that work on the
 * same task. The read fills the configuration tree, the validation checks it, the search leaves
 * the matching site's node in chosen_site, and the last step copies that site's values into the
 * task and leads on to the picture in state 6. The order is fixed: later steps read the tree built
 * by the first, and chosen_site points into that tree, so it must not outlive it. A failure sends
 * the task to state 9, and each step releases its temporary objects on success and failure alike.
 */
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "c14n/c14n.h"
#include "genknsl/genknsl-task.h"
#include "genknsl/genknsl-va-common.h"
#include "idset/idset.h"
#include "kpuit/kpuit.h"
#include "manikap/manikap.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

constexpr const char* root_name = "kestrin-player-configuration-for-testing";
// The file's tree limits. The parse keeps no white-space-only text and collapses comments and
// attribute values; other texts stay as written, since the values of version, encoding and the
// home slide file are compared untrimmed (" 3.0" is not a version).
constexpr uint32_t max_nodes = 32768;
constexpr uint32_t max_depth = 32;
constexpr uint32_t encoding_utf8 = 2;
constexpr xml_whitespace_flags parse_flags = xml_whitespace_valid | xml_whitespace_comments |
                                             xml_whitespace_attributes | xml_whitespace_drop_blank;

// next_state stays 0 here, which keeps the task in its state and lets it go on with the given
// step.
genknsl_step_outcome next(uint32_t step, uint32_t sub_progress) {
  genknsl_step_outcome out{};
  out.next_step = step;
  out.sub_progress = sub_progress;
  return out;
}

// The outcome carries this failure's code even when an earlier error keeps its message, since
// recording then still answers 1. Only a message that cannot be built sets unrecordable.
genknsl_step_outcome technical(genknsl_task* task, int32_t code, uint32_t sub_progress) {
  genknsl_step_outcome out{};
  out.sub_progress = sub_progress;
  out.failed = 1;
  out.technical_code = code;
  out.next_state = 9;
  if (genknsl_record_technical(task, code) != 1) out.unrecordable = 1;
  return out;
}

genknsl_step_outcome label(genknsl_task* task, int32_t number, int32_t restore,
                           uint32_t sub_progress) {
  genknsl_step_outcome out{};
  out.sub_progress = sub_progress;
  out.failed = 1;
  out.label = number;
  out.next_state = 9;
  if (genknsl_record_label(task, static_cast<uint32_t>(number), restore) != 1) out.unrecordable = 1;
  return out;
}

// A message built from the file, recorded with title and restore flags 0.
bool record_message(genknsl_task* task, ustring message) {
  // An error recorded earlier stays and counts as success, the same rule the label and technical
  // recordings follow.
  if (task->error_set != 0) return true;
  if (ustring_full_copy(task->error_message, message) != 1) return false;
  task->error_title = 0;
  task->error_restore = 0;
  task->error_set = 1;
  return true;
}

// The label of a code of the validation error record.
uint32_t label_of(int32_t code) {
  if (code < 302) return 1350;
  // Codes 330 to 343 map by offset: 330 gives 1365 and 343 gives 1378. The labels below them
  // follow no such order and are listed one by one; a code without a row, such as 303 or 310,
  // falls to 1223.
  if (code >= 330 && code <= 343) return static_cast<uint32_t>(1365 + (code - 330));
  switch (code) {
    case 302: return 1202;
    case 304: return 1224;
    case 305: return 1203;
    case 306: return 1210;
    case 307: return 1228;
    case 308: return 1256;
    case 309: return 1219;
    case 312: return 1351;
    case 313: return 1295;
    case 316: return 1292;
    case 317: return 1352;
    case 318: return 1353;
    case 319: return 1354;
    case 320: return 1355;
    case 321: return 1356;
    case 322: return 1357;
    case 323: return 1359;
    case 324: return 1360;
    case 325: return 1358;
    case 326: return 1361;
    case 327: return 1362;
    case 328: return 1363;
    case 329: return 1364;
    default: return 1223;
  }
}

// The message of a filled error record; false when there is none (code 300) or it cannot be built.
bool error_message(genknsl_task* task, const genknsl_va_error& error, ustring out) {
  if (error.code == genknsl_va_none) return false;
  // Codes above the validation's own range are XML errors shifted by 343, so 350 stands for XML
  // error 7. The error is raised again on a temporary object, with the recorded line and column,
  // because the XML message is built from such an object.
  if (error.code > genknsl_va_obsolete_local) {
    const xmlerr err = xmlerr_object_create();
    const bool ok = err != 0 &&
                    xmlerr_raise_error(err, static_cast<uint32_t>(error.code - 343), error.line,
                                       error.column) == 1 &&
                    kpuit_get_xmlerr_message_value(task->ui_texts, err, out) == 1;
    xmlerr_object_destroy(err);
    return ok;
  }
  // The index is passed one higher than recorded, so 0 becomes 1 in the message data.
  kpuit_knsl_error_info info{error.index + 1, error.line, error.column, error.elem_name,
                             error.child_name, error.att_name, error.att_value};
  return kpuit_get_knsl_message_value(task->ui_texts, &info, label_of(error.code), out) == 1;
}

// The root element when its name is right: 0 with the failure code written otherwise.
xmlnode checked_root(genknsl_task* task, int32_t codes_from, int32_t* code) {
  // The failure codes count up from codes_from: with 10120, a missing root gives 10120, a failed
  // string 10121, an unreadable tag 10122 and a wrong name 10123. The comma expressions below
  // write the code first and then return 0.
  const xmlnode root = xmltree_explore_root(task->configuration_tree);
  if (root == 0) return *code = codes_from, 0;
  const ustring name = ustring_object_create();
  if (name == 0) return *code = codes_from + 1, 0;
  xml_name_record tag{name, 0, 0, 0, 0};
  int32_t failure = 0;
  if (xmlnode_explore_get_tag(root, &tag) != 1) failure = codes_from + 2;
  else if (ustring_same_string(name, root_name) != 1) failure = codes_from + 3;
  ustring_object_destroy(name);
  *code = failure;
  return failure == 0 ? root : 0;
}

// The first element child of the node with the name, or 0.
xmlnode first_child(xmlnode node, const char* name, ustring scratch) {
  // scratch receives the name of each element tried, so whatever the caller kept in it is lost. A
  // negative count skips the loop and ends as not found.
  const int32_t count = xmlnode_explore_get_child_count(node);
  xml_name_record tag{scratch, 0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(node, static_cast<uint32_t>(i));
    if (xmlnode_explore_get_type(child) == xml_node_element &&
        xmlnode_explore_get_tag(child, &tag) == 1 && ustring_same_string(scratch, name) == 1)
      return child;
  }
  return 0;
}

// The first text child of the node into out; false when there is none.
bool first_text(xmlnode node, ustring out) {
  const int32_t count = xmlnode_explore_get_child_count(node);
  xml_name_record text{out, 0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(node, static_cast<uint32_t>(i));
    // The first text child decides: if it cannot be read the answer is false, even when another
    // text follows.
    if (xmlnode_explore_get_type(child) == xml_node_text)
      return xmlnode_explore_get_text(child, &text) == 1;
  }
  return false;
}

// The value of the node's first attribute named address into out; false when there is none.
bool address_value(xmlnode site, ustring name, ustring out) {
  const int32_t count = xmlnode_explore_get_attribute_count(site);
  // One record serves all attributes, so name and out are overwritten on the way to the match.
  // What out holds has a meaning only when the answer is true.
  xml_attribute_record a{name, out, 0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    if (xmlnode_explore_get_attribute(site, static_cast<uint32_t>(i), &a) == 1 &&
        ustring_same_string(name, "address") == 1)
      return true;
  }
  return false;
}

}  // namespace

// Each condition of the chain does the next piece of work, and its branch turns a failure into an
// outcome. The first failure therefore stops the rest, and control still reaches the common
// cleanup at the end. If no branch is taken, out keeps the success it starts with, step 302.
genknsl_step_outcome genknsl_testka_read(genknsl_task* task) {
  const mstring_handle bytes = mstring_object_create();
  const ustring text = ustring_object_create();
  const xmlpa parser = xmlpa_object_create();
  const xmlerr err = xmlerr_object_create();
  callfile_path path = nullptr;
  genknsl_step_outcome out = next(302, 70);
  const char* name = genknsl_test_configuration_file;
  srvrootpaths_paths folders{};
  int32_t size = 0;
  int32_t length = 0;
  if (bytes == 0) {
    out = technical(task, 10100, 70);
  } else if (text == 0) {
    out = technical(task, 10101, 70);
  } else if (parser == 0) {
    out = technical(task, 10102, 70);
  } else if (err == 0) {
    out = technical(task, 10103, 70);
  } else if (srvrootpaths_get_paths(&folders) != 1 || folders.path[1] == nullptr ||
             (path = [&] {
               // The path call takes a counted buffer, so the length is found by walking to the
               // terminating zero; the test for null before it must come first. The path is
               // assigned inside the condition so that the cleanup can destroy it.
               uint32_t n = 0;
               while (folders.path[1][n] != 0) ++n;
               const buffer_record folder{n, const_cast<char*>(folders.path[1])};
               return callfile_path_create_root_dir(&folder, 1);
             }()) == nullptr) {
    out = technical(task, 10104, 70);
  } else if ((size = callfile_get_size(path, name)) < 0) {
    out = label(task, 952, 0, 70);
  } else if (size > genknsl_test_configuration_max_bytes) {
    // Tested before the read: the whole-file reader refuses files above 4 MiB.
    out = label(task, 954, 0, 70);
  } else if (callfileext_read_mstring(bytes, path, name, 0) != 1) {
    out = technical(task, 10105, 70);
  } else if ((length = mstring_length(bytes)) < 0) {
    // The size was asked before the read, so the limits are tested again on the bytes that
    // arrived: a file that grew in between still ends in 954. Exactly 65536 bytes pass, 65537 do
    // not.
    out = technical(task, 10106, 70);
  } else if (length == 0) {
    out = label(task, 953, 0, 70);
  } else if (length > genknsl_test_configuration_max_bytes) {
    out = label(task, 954, 0, 70);
  } else if (stringconv_ustring_from_mstring_utf8(text, bytes) != 1) {
    // The file has to be UTF-8: a failed conversion ends here with 955, before the tree is
    // prepared or the parser sees the text.
    out = label(task, 955, 0, 70);
  } else if (xmltree_init(task->configuration_tree, max_nodes, max_depth, 1) != 1) {
    out = technical(task, 10107, 70);
  } else if (xmlpa_init(parser, 0) != 1) {
    out = technical(task, 10108, 70);
  } else if (xmlpa_parse(parser, text, encoding_utf8, parse_flags, task->configuration_tree, err) !=
             1) {
    // A parse failure is reported with the parser's own message instead of a technical code, so
    // the outcome is put together by hand. If no error was raised, or its message cannot be built,
    // nothing is recorded and only unrecordable is set.
    out = genknsl_step_outcome{};
    out.sub_progress = 70;
    out.failed = 1;
    out.next_state = 9;
    const ustring message = ustring_object_create();
    if (xmlerr_error_raised(err) != 1 || message == 0 ||
        kpuit_get_xmlerr_message_value(task->ui_texts, err, message) != 1 ||
        !record_message(task, message)) {
      out.unrecordable = 1;
    } else {
      uint32_t raised = 0;
      uint32_t code = 0;
      int32_t line = 0;
      int32_t column = 0;
      xmlerr_get_error_info(err, &raised, &code, &line, &column);
      // The shift keeps XML codes apart from validation codes: XML code 12 is reported as 355.
      out.validation_code = static_cast<int32_t>(343 + code);
    }
    ustring_object_destroy(message);
  }
  // The path is still null when the chain stopped before or at its creation.
  if (path != nullptr) callfile_path_destroy(path);
  mstring_object_destroy(bytes);
  ustring_object_destroy(text);
  xmlpa_object_destroy(parser);
  xmlerr_object_destroy(err);
  return out;
}

genknsl_step_outcome genknsl_testka_validate(genknsl_task* task) {
  genknsl_va_error error{genknsl_va_none, 0, 0, 0, 0, 0, 0, 0};
  genknsl_va_context va{};
  va.error = &error;
  const ustring name = ustring_object_create();
  const ustring scratch[4] = {ustring_object_create(), ustring_object_create(),
                              ustring_object_create(), ustring_object_create()};
  const ustring tag = ustring_object_create();
  const ustring text = ustring_object_create();
  const ustring att_name = ustring_object_create();
  const ustring att_value = ustring_object_create();
  const ustring message = ustring_object_create();
  va.addresses = idset_object_create();
  error.elem_name = scratch[0];
  error.child_name = scratch[1];
  error.att_name = scratch[2];
  error.att_value = scratch[3];
  // The rules share these strings through the context. Each tag, text or attribute read replaces
  // the one before, so a rule must copy what it still needs before it reads on.
  va.tag.text = tag;
  va.text.text = text;
  va.attribute.name = att_name;
  va.attribute.value = att_value;
  genknsl_step_outcome out = next(303, 80);
  xml_name_record root_tag{name, 0, 0, 0, 0};
  xmlnode root = 0;
  if (name == 0) {
    out = technical(task, 10110, 80);
  } else if (va.addresses == 0) {
    out = technical(task, 10111, 80);
  } else if (scratch[0] == 0 || scratch[1] == 0 || scratch[2] == 0 || scratch[3] == 0 ||
             tag == 0 || text == 0 || att_name == 0 || att_value == 0 || message == 0) {
    // The first three scratch strings have codes of their own; 10115 covers the fourth and all the
    // other strings of this test.
    out = technical(task, scratch[0] == 0   ? 10112
                          : scratch[1] == 0 ? 10113
                          : scratch[2] == 0 ? 10114
                                            : 10115,
                    80);
  } else if ((root = xmltree_explore_root(task->configuration_tree)) == 0) {
    out = technical(task, 10116, 80);
  } else if (xmlnode_explore_get_tag(root, &root_tag) != 1) {
    out = technical(task, 10117, 80);
  } else if (ustring_same_string(name, root_name) != 1) {
    // The root's name is tested here, ahead of the rules. genknsl_va_fail_at fills only the code
    // and the position, so the message data has no element name.
    genknsl_va_fail_at(&va, genknsl_va_root_name, root);
    out = genknsl_step_outcome{};
    out.sub_progress = 80;
    out.failed = 1;
    out.next_state = 9;
    out.validation_code = error.code;
    if (!error_message(task, error, message) || !record_message(task, message))
      out.unrecordable = 1;
  } else if (!genknsl_va_configuration_root(&va, root)) {
    // The rules can also stop without setting a code, for example when a node cannot be read.
    // error_message then answers false, and the failure becomes the technical code 10118.
    if (error_message(task, error, message) && record_message(task, message)) {
      out = genknsl_step_outcome{};
      out.sub_progress = 80;
      out.failed = 1;
      out.next_state = 9;
      out.validation_code = error.code;
    } else {
      out = technical(task, 10118, 80);
    }
  }
  ustring_object_destroy(name);
  for (ustring s : scratch) ustring_object_destroy(s);
  ustring_object_destroy(tag);
  ustring_object_destroy(text);
  ustring_object_destroy(att_name);
  ustring_object_destroy(att_value);
  ustring_object_destroy(message);
  idset_object_destroy(va.addresses);
  return out;
}

genknsl_step_outcome genknsl_testka_find_site(genknsl_task* task) {
  int32_t code = 0;
  const xmlnode root = checked_root(task, 10120, &code);
  if (root == 0) return technical(task, code, 90);
  const ustring name = ustring_object_create();
  const ustring value = ustring_object_create();
  const uint32_t wanted_points = nlist_int32_object_create();
  const uint32_t points = nlist_int32_object_create();
  const uint32_t wanted = manikap_kestrin_address_object_create();
  const uint32_t candidate = manikap_kestrin_address_object_create();
  int32_t error = 0;
  bool ready = name != 0 && value != 0 && wanted_points != 0 && points != 0 && wanted != 0 &&
               candidate != 0;
  if (ready) {
    // The requested address, parsed again from its form as entered.
    manikap_kestrin_address_data data{};
    data.address = wanted_points;
    ready = manikap_kestrin_address_get_data(task->address, &data, &error) == 1 &&
            manikap_kestrin_address_parse(wanted, wanted_points, &error) == 1;
  }
  // Cleared first, so that a node from an earlier search cannot remain. The loop also ends on this
  // field, which makes the first matching site in file order win.
  task->chosen_site = 0;
  // When an object or the requested address could not be made, the count is 0 and the step ends in
  // label 956, as after a search without a match.
  const int32_t count = ready ? xmlnode_explore_get_child_count(root) : 0;
  for (int32_t i = 0; i < count && task->chosen_site == 0; ++i) {
    const xmlnode child = xmlnode_explore_get_child(root, static_cast<uint32_t>(i));
    xml_name_record tag{name, 0, 0, 0, 0};
    // The order of these tests matters: name holds the child's tag until it is compared, and
    // address_value then reuses it for attribute names. points is emptied before each conversion
    // because all children share it. A child that fails a test is passed over without an error.
    if (xmlnode_explore_get_type(child) != xml_node_element ||
        xmlnode_explore_get_tag(child, &tag) != 1 ||
        ustring_same_string(name, "test-kestrin-site") != 1 ||
        !address_value(child, name, value) || nlist_int32_clear(points) != 1 ||
        stringconv_nlist_from_ustring(points, value) != 1 ||
        manikap_kestrin_address_parse(candidate, points, &error) != 1)
      continue;
    int32_t same = 0;
    // Only the answers 2 and 3 count as a match; a comparison that fails counts as none.
    if (manikap_kestrin_address_check_identical(candidate, wanted, &same, &error) == 1 &&
        (same == 2 || same == 3))
      task->chosen_site = child;
  }
  ustring_object_destroy(name);
  ustring_object_destroy(value);
  nlist_int32_object_destroy(wanted_points);
  nlist_int32_object_destroy(points);
  manikap_kestrin_address_object_destroy(wanted);
  manikap_kestrin_address_object_destroy(candidate);
  // This label is recorded with restore flag 1, while the labels of the read step use 0.
  if (task->chosen_site == 0) return label(task, 956, 1, 90);
  return next(304, 90);
}

genknsl_step_outcome genknsl_testka_take_data(genknsl_task* task) {
  const xmlnode site = task->chosen_site;
  if (site == 0) return technical(task, 10125, 100);
  const ustring scratch = ustring_object_create();
  const ustring value = ustring_object_create();
  // The code tells which group was at fault: 10126 the strings or the address, 10127 the root
  // directory, 10128 version or encoding, 10129 the home slide file. Values go into the task as
  // they are found, so after a failure some fields may already be filled.
  int32_t code = 0;
  if (scratch == 0 || value == 0) {
    code = 10126;
  } else if (!address_value(site, scratch, task->preferred_form)) {
    code = 10126;
  } else {
    const xmlnode directory = first_child(site, "kestrin-site-root-directory", scratch);
    // A missing parent is passed on as 0 without searching it, so a missing directory and a
    // missing path end in the same code.
    const xmlnode path = directory == 0 ? 0 : first_child(directory, "ucsr-path", scratch);
    if (path == 0 || c14n_xmlnode_to_ucsr_path_view(task->root_directories[0], path, 0) != 1) {
      code = 10127;
    } else {
      task->root_directory_count = 1;
      const xmlnode documents = first_child(site, "ksdl-documents", scratch);
      const xmlnode version = documents == 0 ? 0 : first_child(documents, "version", scratch);
      const xmlnode encoding = documents == 0 ? 0 : first_child(documents, "encoding", scratch);
      // The version goes into value and the encoding into scratch, which is free again once both
      // elements are found. The search for the home slide file reuses scratch, so it must come
      // after the encoding comparisons.
      if (version == 0 || encoding == 0 || !first_text(version, value) ||
          ustring_same_string(value, "3.0") != 1 || !first_text(encoding, scratch)) {
        code = 10128;
      } else if (ustring_same_string(scratch, "UTF-8") == 1) {
        task->ksdl_encoding = genknsl_ksdl_encoding_utf8;
      } else if (ustring_same_string(scratch, "UTF-16") == 1) {
        task->ksdl_encoding = genknsl_ksdl_encoding_utf16;
      } else {
        code = 10128;
      }
      if (code == 0) {
        task->ksdl_version = genknsl_ksdl_version_3_0;
        const xmlnode home = first_child(site, "home-slide-file", scratch);
        if (home == 0 || !first_text(home, task->home_slide_file)) code = 10129;
      }
    }
  }
  ustring_object_destroy(scratch);
  ustring_object_destroy(value);
  if (code != 0) return technical(task, code, 100);
  genknsl_step_outcome out{};
  // Step 601 belongs to state 6, so the outcome names the state as well, which next does not do.
  out.next_step = 601;
  out.next_state = 6;
  out.sub_progress = 100;
  return out;
}
