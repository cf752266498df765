#include "ksdlreq/ksdlreq.h"

#include "base/unit-flag.h"
#include "c14n/c14n.h"
#include "callmem/callmem.h"
#include "entry/entry.h"
#include "setdata/setdata.h"
#include "xmlnode/xmlnode.h"

namespace {

int32_t unit_up = 0;

// The first two attributes of the request element.
struct request_kind {
  const char* wanted;
  const char* second_name;
  const char* second_value;
};

constexpr request_kind request_open{"ksdl-document", "navigation", "open"};
constexpr request_kind request_button{"ksdl-document", "navigation", "button"};
constexpr request_kind request_next{"ksdl-document", "navigation", "next"};
constexpr request_kind request_redirect{"ksdl-document", "navigation", "redirect"};
constexpr request_kind request_image{"auxiliary-file", "kind", "image"};

// Document node, declaration, root, request, three lists, and a field with its text per pair of
// both sets and for the entry.
constexpr int32_t max_nodes = 7 + 2 * (2 * ksdlreq_max_fields + 1);

// The number of pairs a set contributes: 0 for an uninitialised set, -1 for a dead, empty,
// overfull or incomplete one.
int32_t pairs_of(uint32_t set) {
  if (set == 0 || setdata_object_is(set) != 1) return -1;
  if (setdata_is_initialized(set) != 1) return 0;
  const int32_t count = setdata_get_count(set);
  if (count < 1 || count > ksdlreq_max_fields) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // The pairs of an incomplete set cannot be read.
    if (setdata_get_data_key_ref(set, i) == 0 || setdata_get_data_value_ref(set, i) == 0) return -1;
  }
  return count;
}

// The nodes of one request, built by hand and destroyed one by one. The text node that holds a
// concealed value is wiped before it goes.
class request_tree {
 public:
  request_tree() = default;
  request_tree(const request_tree&) = delete;
  request_tree& operator=(const request_tree&) = delete;
  ~request_tree() {
    if (secret_ != 0) ustring_clear_secure(secret_);
    for (int32_t i = 0; i < count_; ++i) xmlnode_object_destroy(nodes_[i]);
  }

  // The document node, with the declaration and the root under it; the root (still filling), or 0.
  xmlnode begin(int32_t encoding) {
    document_ = add(xml_node_element, 0);
    const xmlnode declaration = add(xml_node_xmldecl, 2);
    const xmlnode root = add(xml_node_element, 1);
    if (root == 0) return 0;
    const bool done =
        attribute(declaration, 0, "version", "1.0") &&
        attribute(declaration, 1, "encoding", encoding == ksdlreq_encoding_utf8 ? "utf-8" : "utf-16") &&
        tag(root, "kestrin-ksdl-request") && attribute(root, 0, "version", "3.0") &&
        finish(document_, declaration) && link(document_, root);
    return done ? root : 0;
  }

  bool request(xmlnode root, const request_kind& kind) {
    const xmlnode n = add(xml_node_element, 2);
    return n != 0 && tag(n, "request") && attribute(n, 0, "wanted", kind.wanted) &&
           attribute(n, 1, kind.second_name, kind.second_value) && finish(root, n);
  }

  // A list element; its fields follow with field().
  xmlnode list(xmlnode root, const char* name) {
    const xmlnode n = add(xml_node_element, 0);
    return n != 0 && tag(n, name) && link(root, n) ? n : 0;
  }

  bool end_list(xmlnode list) { return xmlnode_fill_stop(list) == 1; }

  // <field key='key'>value</field>; secret marks a value to wipe.
  bool field(xmlnode list, ustring key, ustring value, bool secret) {
    const xmlnode n = add(xml_node_element, 1);
    const xmlnode text = add(xml_node_text, 0);
    if (text == 0) return false;
    xml_attribute_record* a = nullptr;
    xml_name_record* content = nullptr;
    if (!tag(n, "field") || xmlnode_fill_ref_attribute(n, 0, &a) != 1 ||
        ustring_from_string(a->name, "key", 0) != 1 || ustring_full_copy(a->value, key) != 1 ||
        xmlnode_fill_ref_text(text, &content) != 1) {
      return false;
    }
    if (secret) secret_ = content->text;
    return ustring_full_copy(content->text, value) == 1 && finish(n, text) && finish(list, n);
  }

  xmlnode document() { return document_ != 0 && xmlnode_fill_stop(document_) == 1 ? document_ : 0; }

 private:
  xmlnode add(uint32_t kind, uint32_t attributes) {
    if (count_ == max_nodes) return 0;
    const xmlnode n = xmlnode_object_create();
    if (n == 0) return 0;
    nodes_[count_++] = n;
    const int32_t start[2] = {1, 1};
    const int32_t end[2] = {1, 1};
    if (xmlnode_init(n, kind, attributes, start, end) != 1 || xmlnode_fill_start(n) != 1) return 0;
    return n;
  }

  static bool tag(xmlnode n, const char* name) {
    xml_name_record* record = nullptr;
    return n != 0 && xmlnode_fill_ref_tag(n, &record) == 1 &&
           ustring_from_string(record->text, name, 0) == 1;
  }

  static bool attribute(xmlnode n, uint32_t index, const char* name, const char* value) {
    xml_attribute_record* a = nullptr;
    return n != 0 && xmlnode_fill_ref_attribute(n, index, &a) == 1 &&
           ustring_from_string(a->name, name, 0) == 1 && ustring_from_string(a->value, value, 0) == 1;
  }

  static bool link(xmlnode parent, xmlnode child) { return xmlnode_link_child(parent, child) == 1; }

  // Closes the child's filling and puts it under the parent.
  static bool finish(xmlnode parent, xmlnode child) {
    return xmlnode_fill_stop(child) == 1 && link(parent, child);
  }

  xmlnode nodes_[max_nodes] = {};
  int32_t count_ = 0;
  xmlnode document_ = 0;
  ustring secret_ = 0;
};

// One list with a field per pair of the set (pairs as counted by pairs_of).
bool add_set(request_tree& tree, xmlnode root, const char* name, uint32_t set, int32_t pairs) {
  const xmlnode list = tree.list(root, name);
  if (list == 0) return false;
  for (int32_t i = 0; i < pairs; ++i) {
    if (!tree.field(list, setdata_get_data_key_ref(set, i), setdata_get_data_value_ref(set, i),
                    false)) {
      return false;
    }
  }
  return tree.end_list(list);
}

// Code points to bytes with the byte-order mark, in a block of the library heap that is wiped
// before it goes back, then into the stream in one write.
class encoded_bytes {
 public:
  encoded_bytes() = default;
  encoded_bytes(const encoded_bytes&) = delete;
  encoded_bytes& operator=(const encoded_bytes&) = delete;
  ~encoded_bytes() {
    wipe(points_, points_size_);
    wipe(bytes_, bytes_size_);
  }

  bool encode(ustring text, int32_t encoding) {
    const int32_t length = ustring_length(text);
    if (length < 1) return false;
    points_size_ = static_cast<uint32_t>(length) * 4;
    points_ = static_cast<uint32_t*>(callmem_allocate_func(static_cast<uint32_t>(length), 4, "UNKNOWN", 0));
    // At most four bytes a code point in either form, and three for the mark.
    bytes_size_ = points_size_ + 3;
    bytes_ = static_cast<uint8_t*>(callmem_allocate_func(bytes_size_, 1, "UNKNOWN", 0));
    if (points_ == nullptr || bytes_ == nullptr) return false;
    buffer_record buffer{static_cast<uint32_t>(length), points_};
    uint32_t count = 0;
    if (ustring_save_to_buffer(text, &buffer, &count) != 1) return false;
    uint8_t* to = bytes_;
    if (encoding == ksdlreq_encoding_utf8) {
      *to++ = 0xEF;
      *to++ = 0xBB;
      *to++ = 0xBF;
      for (uint32_t i = 0; i < count; ++i) to = put_utf8(to, points_[i]);
    } else {
      *to++ = 0xFF;
      *to++ = 0xFE;
      for (uint32_t i = 0; i < count; ++i) to = put_utf16(to, points_[i]);
    }
    used_ = static_cast<uint32_t>(to - bytes_);
    return true;
  }

  // The stream's whole content := the bytes, position at the end; unchanged on failure.
  bool store(mstream_handle stream) const {
    const buffer_record buffer{used_, bytes_};
    return mstream_set_size(stream, used_) == 1 && mstream_set_position(stream, 0) == 1 &&
           mstream_write_from_buffer(stream, &buffer) == 1;
  }

 private:
  static void wipe(void* block, uint32_t size) {
    if (block == nullptr) return;
    callmem_zero_secure(block, size);
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }

  static uint8_t* put_utf8(uint8_t* to, uint32_t c) {
    if (c < 0x80) {
      *to++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *to++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *to++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *to++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *to++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *to++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      *to++ = static_cast<uint8_t>(0xF0 | (c >> 18));
      *to++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *to++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *to++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    return to;
  }

  static uint8_t* put_unit(uint8_t* to, uint32_t unit) {
    *to++ = static_cast<uint8_t>(unit & 0xFF);
    *to++ = static_cast<uint8_t>(unit >> 8);
    return to;
  }

  static uint8_t* put_utf16(uint8_t* to, uint32_t c) {
    if (c < 0x10000) return put_unit(to, c);
    const uint32_t v = c - 0x10000;
    to = put_unit(to, 0xD800 | (v >> 10));
    return put_unit(to, 0xDC00 | (v & 0x3FF));
  }

  uint32_t* points_ = nullptr;
  uint32_t points_size_ = 0;
  uint8_t* bytes_ = nullptr;
  uint32_t bytes_size_ = 0;
  uint32_t used_ = 0;
};

// The common road of the five writers. file_set and entry are 0 where the request has none.
int32_t forge(mstream_handle stream, const request_kind& kind, uint32_t session_set,
              bool with_file_set, uint32_t file_set, bool with_entry, uint32_t entry,
              int32_t encoding) {
  if (mstream_object_is(stream) != 1) return 0;
  if (encoding != ksdlreq_encoding_utf8 && encoding != ksdlreq_encoding_utf16) return 0;
  const int32_t session_pairs = pairs_of(session_set);
  const int32_t file_pairs = with_file_set ? pairs_of(file_set) : 0;
  if (session_pairs < 0 || file_pairs < 0) return 0;
  ustring entry_value = 0;
  bool concealed = false;
  if (with_entry) {
    if (entry == 0 || entry_object_is(entry) != 1) return 0;
    if (entry_is_initialized(entry) == 1) {
      int32_t entry_kind = 0;
      if (entry_get_common_data(entry, 0, &entry_kind) != 1) return 0;
      entry_value = entry_get_text_data_value_ref(entry);
      if (entry_value == 0 || entry_get_common_data_key_ref(entry) == 0) return 0;
      concealed = entry_kind == entry_kind_concealed_text;
    }
  }

  request_tree tree;
  const xmlnode root = tree.begin(encoding);
  if (root == 0 || !tree.request(root, kind) ||
      !add_set(tree, root, "session-fields", session_set, session_pairs) ||
      !add_set(tree, root, "file-fields", file_set, file_pairs)) {
    return 0;
  }
  const xmlnode entries = tree.list(root, "entry-fields");
  if (entries == 0 ||
      (entry_value != 0 &&
       !tree.field(entries, entry_get_common_data_key_ref(entry), entry_value, concealed)) ||
      !tree.end_list(entries) || xmlnode_fill_stop(root) != 1) {
    return 0;
  }
  const xmlnode document = tree.document();
  if (document == 0) return 0;

  // The text holds the concealed value too: it is wiped before it is freed.
  const ustring text = ustring_object_create();
  if (text == 0) return 0;
  encoded_bytes bytes;
  const bool done = c14n_xmlnode_to_ksdl_request_view(text, document, 1) == 1 &&
                    bytes.encode(text, encoding) && bytes.store(stream);
  ustring_clear_secure(text);
  ustring_object_destroy(text);
  return done ? 1 : 0;
}

}  // namespace

int32_t ksdlreq_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t ksdlreq_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t ksdlreq_unit_is_cruising() { return unit_up; }

int32_t ksdlreq_forge_request_document_open(mstream_handle stream, uint32_t session_set,
                                            int32_t encoding) {
  return forge(stream, request_open, session_set, false, 0, false, 0, encoding);
}

int32_t ksdlreq_forge_request_document_button(mstream_handle stream, uint32_t session_set,
                                              uint32_t file_set, uint32_t entry, int32_t encoding) {
  return forge(stream, request_button, session_set, true, file_set, true, entry, encoding);
}

int32_t ksdlreq_forge_request_document_next(mstream_handle stream, uint32_t session_set,
                                            uint32_t file_set, int32_t encoding) {
  return forge(stream, request_next, session_set, true, file_set, false, 0, encoding);
}

int32_t ksdlreq_forge_request_document_redirect(mstream_handle stream, uint32_t session_set,
                                                uint32_t file_set, int32_t encoding) {
  return forge(stream, request_redirect, session_set, true, file_set, false, 0, encoding);
}

int32_t ksdlreq_forge_request_image_file(mstream_handle stream, uint32_t session_set,
                                         uint32_t file_set, int32_t encoding) {
  return forge(stream, request_image, session_set, true, file_set, false, 0, encoding);
}
