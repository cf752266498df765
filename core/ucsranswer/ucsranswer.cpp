/*
 * Turns one question text into one answer text and keeps the state between the two in a record
 * behind a handle. ucsranswer_init matches the question's component and subject against a fixed
 * table and stores their names and ids; ucsranswer_build_answer picks a key and a value by the
 * subject id and lets answer_tree build and serialise the nodes. A folder-path question needs
 * ucsranswer_set_folder_path between the two calls, because init empties the folder path. The last
 * recognised question text outlives init and clear, so the same text is not parsed twice in a row.
 */
#include "ucsranswer/ucsranswer.h"

#include "c14n/c14n.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrva/ucsrva.h"
#include "xmlnode/xmlnode.h"

namespace {

struct record {
  int32_t initialised;
  ustring component;
  ustring subject;
  uint32_t component_id;
  uint32_t subject_id;
  ustring folder_path;
  // The text of the last question read and the kind it was: a requester asks the same question
  // for every fetch, and a repeated question is not read again. Empty while none.
  ustring known_question;
  // An index into known_questions, meaningful only while known_question is not empty.
  uint32_t known_kind;
};

constinit rootclass_class_unit<record> own_class;

struct question_kind {
  const char* component;
  uint32_t component_id;
  const char* subject;
  uint32_t subject_id;
};

// The position in this table is what read_kind answers and known_kind stores. An entry only makes
// a question recognised: its subject also needs a case in ucsranswer_build_answer to get an
// answer.
constexpr question_kind known_questions[] = {
    {"FS", ucsranswer_component_fs, "folder_path", ucsranswer_subject_folder_path},
    {"TCP", ucsranswer_component_tcp, "proxy_info", ucsranswer_subject_proxy_info},
    {"TCP", ucsranswer_component_tcp, "proxy_auth_socks4_cleartext",
     ucsranswer_subject_proxy_auth_socks4_cleartext},
    {"TCP", ucsranswer_component_tcp, "proxy_auth_socks5_cleartext",
     ucsranswer_subject_proxy_auth_socks5_cleartext},
    {"HTTP", ucsranswer_component_http, "user_agent", ucsranswer_subject_user_agent},
    {"HTTP", ucsranswer_component_http, "proxy_auth_basic", ucsranswer_subject_proxy_auth_basic},
};

// Leaves known_question and known_kind alone, so that the remembered question survives. All three
// clears run before their results are combined, so a failure of one does not keep the others from
// being tried.
bool reset(record* r) {
  r->initialised = 0;
  r->component_id = 0;
  r->subject_id = 0;
  const bool a = ustring_clear(r->component) == 1;
  const bool b = ustring_clear(r->subject) == 1;
  const bool c = ustring_clear(r->folder_path) == 1;
  return a && b && c;
}

// The nodes of one answer: the root element and its one field with the field's text.
class answer_tree {
 public:
  answer_tree() = default;
  answer_tree(const answer_tree&) = delete;
  answer_tree& operator=(const answer_tree&) = delete;
  ~answer_tree() {
    // Each node is destroyed through its own handle, linked or not. An entry is 0 when its
    // creation failed or write never ran.
    for (xmlnode n : nodes_) xmlnode_object_destroy(n);
  }

  // Writes the answer {component, subject; key = value} in canonical text into out.
  bool write(ustring out, ustring component, ustring subject, const char* key, ustring value) {
    // The root gets two attribute slots, 0 for component and 1 for subject; the field element and
    // its text get none. Whatever was created before a failure is left to the destructor.
    nodes_[0] = new_node(xml_node_element, 2);
    nodes_[1] = new_node(xml_node_element, 0);
    nodes_[2] = new_node(xml_node_text, 0);
    if (nodes_[0] == 0 || nodes_[1] == 0 || nodes_[2] == 0) return false;
    xml_name_record* name = nullptr;
    xml_attribute_record* attribute = nullptr;
    if (xmlnode_fill_ref_tag(nodes_[0], &name) != 1 ||
        ustring_from_string(name->text, "ucsr-answer", 0) != 1 ||
        xmlnode_fill_ref_attribute(nodes_[0], 0, &attribute) != 1 ||
        ustring_from_string(attribute->name, "component", 0) != 1 ||
        ustring_full_copy(attribute->value, component) != 1 ||
        xmlnode_fill_ref_attribute(nodes_[0], 1, &attribute) != 1 ||
        ustring_from_string(attribute->name, "subject", 0) != 1 ||
        ustring_full_copy(attribute->value, subject) != 1 ||
        xmlnode_fill_ref_tag(nodes_[1], &name) != 1 ||
        ustring_from_string(name->text, key, 0) != 1 ||
        xmlnode_fill_ref_text(nodes_[2], &name) != 1 ||
        ustring_full_copy(name->text, value) != 1) {
      return false;
    }
    // Works from the inside out: a child is stopped before it is linked, and its parent is stopped
    // only after the link.
    if (xmlnode_fill_stop(nodes_[2]) != 1 || xmlnode_link_child(nodes_[1], nodes_[2]) != 1 ||
        xmlnode_fill_stop(nodes_[1]) != 1 || xmlnode_link_child(nodes_[0], nodes_[1]) != 1 ||
        xmlnode_fill_stop(nodes_[0]) != 1) {
      return false;
    }
    return c14n_xmlnode_to_ucsr_path_view(out, nodes_[0], 0) == 1;
  }

 private:
  // Answers a node that is started but not stopped, so that write can still fill its tag,
  // attributes or text; on failure it destroys the node and answers 0. The positions are all 1, 1
  // because the node comes from no parsed text.
  static xmlnode new_node(uint32_t kind, uint32_t attributes) {
    const xmlnode n = xmlnode_object_create();
    if (n == 0) return 0;
    const int32_t start[2] = {1, 1};
    const int32_t end[2] = {1, 1};
    if (xmlnode_init(n, kind, attributes, start, end) != 1 || xmlnode_fill_start(n) != 1) {
      xmlnode_object_destroy(n);
      return 0;
    }
    return n;
  }

  xmlnode nodes_[3] = {0, 0, 0};
};

}  // namespace

int32_t ucsranswer_unit_takeoff() { return own_class.takeoff("ucsranswer", ucsranswer_max_objects); }
int32_t ucsranswer_unit_landing() { return own_class.landing(); }
int32_t ucsranswer_unit_is_cruising() { return own_class.is_cruising(); }

ucsranswer ucsranswer_object_create() {
  const ucsranswer handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->component = ustring_object_create();
  r->subject = ustring_object_create();
  r->folder_path = ustring_object_create();
  r->known_question = ustring_object_create();
  // One missing string gives up the whole object, so a caller gets either a builder with all four
  // strings or 0.
  if (r->component == 0 || r->subject == 0 || r->folder_path == 0 || r->known_question == 0) {
    ucsranswer_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t ucsranswer_object_destroy(ucsranswer handle) {
  return own_class.destroy(handle, [](record* r) {
    ustring_object_destroy(r->component);
    ustring_object_destroy(r->subject);
    ustring_object_destroy(r->folder_path);
    ustring_object_destroy(r->known_question);
  });
}

int32_t ucsranswer_object_is(ucsranswer handle) { return own_class.is(handle); }

int32_t ucsranswer_clear(ucsranswer handle) {
  record* r = own_class.find(handle);
  return r != nullptr && reset(r) ? 1 : 0;
}

namespace {

// Takes the question kind k: its component and subject.
bool take_kind(record* r, uint32_t k) {
  // A failure here can leave the component already overwritten; ucsranswer_init then resets the
  // record. The ids are set only once both names are stored.
  if (ustring_from_string(r->component, known_questions[k].component, 0) != 1 ||
      ustring_from_string(r->subject, known_questions[k].subject, 0) != 1) {
    return false;
  }
  r->component_id = known_questions[k].component_id;
  r->subject_id = known_questions[k].subject_id;
  return true;
}

// The kind of question the text asks, read from the text; -1 when it is no known question.
int32_t read_kind(ustring question) {
  // A missing reader, a text refused as a question block and an unknown pair all give -1; the
  // details in error are dropped.
  const ucsrfields reader = ucsrfields_object_create();
  if (reader == 0) return -1;
  ucsr_block_error error{0, 0, 0};
  int32_t kind = -1;
  if (ucsrfields_init(reader, ucsrva_kind_question, question, &error) == 1) {
    const ustring component = ucsrfields_get_qa_component_ref(reader);
    const ustring subject = ucsrfields_get_qa_subject_ref(reader);
    // Both names must match in the same entry: TCP with user_agent finds nothing, although each
    // name occurs in the table. The comparison is done while the reader still exists, since both
    // strings are references obtained from it.
    for (uint32_t k = 0; k < sizeof known_questions / sizeof known_questions[0]; ++k) {
      if (ustring_same_string(component, known_questions[k].component) == 1 &&
          ustring_same_string(subject, known_questions[k].subject) == 1) {
        kind = static_cast<int32_t>(k);
        break;
      }
    }
  }
  ucsrfields_object_destroy(reader);
  return kind;
}

}  // namespace

int32_t ucsranswer_init(ucsranswer handle, ustring question) {
  record* r = own_class.find(handle);
  // The reset comes before the check of the question, so a bad question handle also leaves the
  // builder uninitialised instead of keeping the ids of an earlier question.
  if (r == nullptr || !reset(r) || ustring_object_is(question) != 1) return 0;
  bool ok = false;
  // The emptiness test is needed because an empty known_question means that nothing is remembered:
  // an empty question would equal it and wrongly take the kind in known_kind.
  if (ustring_is_empty(question) != 1 && ustring_same_value(question, r->known_question) == 1) {
    ok = take_kind(r, r->known_kind);
  } else {
    const int32_t kind = read_kind(question);
    ok = kind >= 0 && take_kind(r, static_cast<uint32_t>(kind));
    if (ok) {
      // Reached only for a recognised question, so a refused text leaves the earlier text and its
      // kind in place as a matching pair.
      r->known_kind = static_cast<uint32_t>(kind);
      // Without room to remember the text, the next question is read again.
      if (ustring_full_copy(r->known_question, question) != 1) ustring_clear(r->known_question);
    }
  }
  if (!ok) {
    reset(r);
    return 0;
  }
  r->initialised = 1;
  return 1;
}

uint32_t ucsranswer_get_component_id(ucsranswer handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->component_id : 0;
}

uint32_t ucsranswer_get_subject_id(ucsranswer handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->subject_id : 0;
}

// On success code is left as it was, so the return value has to be checked first.
int32_t ucsranswer_set_folder_path(ucsranswer handle, const char* path, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(handle);
  if (r == nullptr) {
    *code = 200;
    return 0;
  }
  if (path == nullptr) {
    *code = 201;
    return 0;
  }
  if (r->initialised == 0 || r->subject_id != ucsranswer_subject_folder_path) {
    *code = 202;
    return 0;
  }
  uint32_t size = 0;
  while (path[size] != '\0') ++size;
  // An empty path counts as no folder: the call can succeed, but ucsranswer_build_answer then
  // fails until a path with text is set.
  if (size == 0) return ustring_clear(r->folder_path);
  // The folder is UTF-8 (an output folder may hold any letters); the strict decoder refuses
  // malformed sequences and every code point that is no valid character, control bytes among them.
  const mstring_handle bytes = mstring_object_create();
  // Decoding goes into a scratch string, so a path that does not decode leaves the earlier folder
  // path unchanged.
  const ustring decoded = ustring_object_create();
  buffer_record buffer{size, const_cast<char*>(path)};
  const bool ok = bytes != 0 && decoded != 0 && mstring_load_from_buffer(bytes, &buffer) == 1 &&
                  stringconv_ustring_from_mstring_utf8(decoded, bytes) == 1 &&
       ustring_length(decoded) > 0 && ustring_full_copy(r->folder_path, decoded) == 1;
  mstring_object_destroy(bytes);
  ustring_object_destroy(decoded);
  if (!ok) {
    *code = 251;
    return 0;
  }
  return 1;
}

// Does not change the record, so one init can serve several builds. For example, TCP with
// proxy_info selects the key proxy and the value DIRECT; the result is a ucsr-answer element with
// the attributes component TCP and subject proxy_info around a proxy element whose text is DIRECT.
int32_t ucsranswer_build_answer(ucsranswer handle, ustring out) {
  const record* r = own_class.find(handle);
  if (r == nullptr || r->initialised == 0 || ustring_object_is(out) != 1) return 0;
  const ustring value = ustring_object_create();
  if (value == 0) return 0;
  const char* key = nullptr;
  bool ok = true;
  switch (r->subject_id) {
    case ucsranswer_subject_folder_path:
      key = "folder-path";
      ok = ustring_length(r->folder_path) > 0 && ustring_full_copy(value, r->folder_path) == 1;
      break;
    case ucsranswer_subject_proxy_info:
      key = "proxy";
      ok = ustring_from_string(value, "DIRECT", 0) == 1;
      break;
    case ucsranswer_subject_user_agent:
      key = "user-agent";
      ok = ustring_from_string(value, "Kestrin Player", 0) == 1;
      break;
    // key is still null here; ok being false keeps it from reaching answer_tree.
    default:
      ok = false;
      break;
  }
  if (ok) {
    answer_tree tree;
    ok = tree.write(out, r->component, r->subject, key, value);
  }
  ustring_object_destroy(value);
  return ok ? 1 : 0;
}
