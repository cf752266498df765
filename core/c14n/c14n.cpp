#include "c14n/c14n.h"

#include "callmem/callmem.h"
#include "base/unit-flag.h"

namespace {

int32_t unit_up = 0;

enum class view { tree = 101, normalize = 102, request = 103, path = 104 };

constexpr uint32_t tab = 0x09;
constexpr uint32_t line_feed = 0x0A;
constexpr uint32_t space = 0x20;
// The reserve of the scratch strings, so that short names and values are copied without
// reallocating.
constexpr uint32_t scratch_reserve = 256;

// Which characters a value escapes.
struct escapes {
  bool greater;
  bool quote;
  bool apostrophe;
  // A ">" right after "]]" only, so that text never holds the end of a CDATA section.
  bool cdata_end = false;
};

// A growable array of code points with a sticky failure flag. A secure array zeroes every block it
// lets go of, for text that may hold a secret.
class code_points {
 public:
  code_points() = default;
  ~code_points() { release(items_, capacity_); }
  code_points(const code_points&) = delete;
  code_points& operator=(const code_points&) = delete;

  void make_secure() { secure_ = true; }

  bool reserve(uint32_t length) {
    if (length <= capacity_) return true;
    if (length > static_cast<uint32_t>(ustring_max_length)) return false;
    uint32_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity < length) capacity *= 2;
    if (capacity > static_cast<uint32_t>(ustring_max_length)) capacity = ustring_max_length;
    void* grown = nullptr;
    if (!secure_) {
      grown = callmem_reallocate_func(items_, capacity, sizeof(uint32_t), "UNKNOWN");
    } else {
      grown = callmem_allocate_func(capacity, sizeof(uint32_t), "UNKNOWN", 0);
      if (grown != nullptr && length_ > 0) {
        const uint32_t* from = items_;
        uint32_t* to = static_cast<uint32_t*>(grown);
        for (uint32_t i = 0; i < length_; ++i) to[i] = from[i];
      }
      if (grown != nullptr) release(items_, capacity_);
    }
    if (grown == nullptr) return false;
    items_ = static_cast<uint32_t*>(grown);
    capacity_ = capacity;
    return true;
  }
  // Room for count more code points.
  bool grow_by(uint32_t count) {
    if (failed_) return false;
    if (!reserve(length_ + count)) failed_ = true;
    return !failed_;
  }
  void put(uint32_t c) {
    if (grow_by(1)) items_[length_++] = c;
  }
  void put(const char* text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    if (!grow_by(n)) return;
    for (uint32_t i = 0; i < n; ++i) items_[length_++] = static_cast<unsigned char>(text[i]);
  }
  void put(const uint32_t* items, uint32_t count) {
    if (!grow_by(count)) return;
    // Names and values are mostly short: a plain loop beats a library call for them.
    uint32_t* to = items_ + length_;
    for (uint32_t i = 0; i < count; ++i) to[i] = items[i];
    length_ += count;
  }
  // Replaces the content with the string's code points. The copy is tried into the room at hand
  // first, so that a string that fits costs one handle call.
  bool load(ustring s) {
    length_ = 0;
    if (!reserve(256)) return false;
    buffer_record buffer{capacity_, items_};
    uint32_t count = 0;
    if (ustring_save_to_buffer(s, &buffer, &count) == 1) {
      length_ = count;
      return true;
    }
    const int32_t length = ustring_length(s);
    if (length < 0 || !reserve(static_cast<uint32_t>(length))) return false;
    buffer = buffer_record{capacity_, items_};
    if (ustring_save_to_buffer(s, &buffer, &count) != 1) return false;
    length_ = count;
    return true;
  }
  // Appends count code points that this array holds from the offset.
  void put_own(uint32_t offset, uint32_t count) {
    if (!grow_by(count)) return;
    for (uint32_t i = 0; i < count; ++i) items_[length_ + i] = items_[offset + i];
    length_ += count;
  }
  void truncate(uint32_t length) {
    if (length < length_) length_ = length;
  }
  uint32_t* data() { return items_; }
  // Where the next code point goes, and the count written there after a successful grow_by.
  uint32_t* end() { return items_ + length_; }
  void commit(uint32_t count) { length_ += count; }
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  const uint32_t* items() const { return items_; }
  uint32_t length() const { return length_; }

 private:
  void release(uint32_t* items, uint32_t capacity) const {
    if (items == nullptr) return;
    if (secure_) callmem_zero_secure(items, capacity * static_cast<uint32_t>(sizeof(uint32_t)));
    callmem_deallocate_func(items, "UNKNOWN", nullptr);
  }

  uint32_t* items_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  bool failed_ = false;
  bool secure_ = false;
};

// What a character becomes in an escaped value: itself (text null) or an entity of extra more code
// points.
struct escape {
  const char* text;
  uint32_t extra;
};

inline escape escape_of(uint32_t c, escapes e) {
  switch (c) {
    case '&':
      return {"&amp;", 4};
    case '<':
      return {"&lt;", 3};
    case '>':
      return e.greater ? escape{"&gt;", 3} : escape{nullptr, 0};
    case '"':
      return e.quote ? escape{"&quot;", 5} : escape{nullptr, 0};
    case '\'':
      return e.apostrophe ? escape{"&apos;", 5} : escape{nullptr, 0};
    default:
      return {nullptr, 0};
  }
}

// The escape of the code point at index i of items, which may depend on the two before it.
inline escape escape_at(const uint32_t* items, uint32_t i, escapes e) {
  if (e.cdata_end && items[i] == '>' && i >= 2 && items[i - 1] == ']' && items[i - 2] == ']') {
    return {"&gt;", 3};
  }
  return escape_of(items[i], e);
}

bool contains(const code_points& text, uint32_t c) {
  for (uint32_t i = 0; i < text.length(); ++i) {
    if (text.items()[i] == c) return true;
  }
  return false;
}

// Writes a node and everything under it into the output, reading the tree through the explore
// operations and their strings through scratch records of its own.
class serialiser {
 public:
  explicit serialiser(view v) : view_(v) {
    if (v == view::request) {
      value_buf_.make_secure();
      out_.make_secure();
    }
    name_.text = ustring_object_create();
    value_.text = ustring_object_create();
    attribute_.name = ustring_object_create();
    attribute_.value = ustring_object_create();
    ready_ = name_.text != 0 && value_.text != 0 && attribute_.name != 0 && attribute_.value != 0 &&
             ustring_set_min_capacity(name_.text, scratch_reserve) == 1 &&
             ustring_set_min_capacity(value_.text, scratch_reserve) == 1 &&
             ustring_set_min_capacity(attribute_.name, scratch_reserve) == 1 &&
             ustring_set_min_capacity(attribute_.value, scratch_reserve) == 1;
  }
  ~serialiser() {
    if (view_ == view::request) {
      // A request carries entered values, some of them concealed: no copy outlives the call.
      ustring_clear_secure(value_.text);
      ustring_clear_secure(attribute_.value);
    }
    ustring_object_destroy(name_.text);
    ustring_object_destroy(value_.text);
    ustring_object_destroy(attribute_.name);
    ustring_object_destroy(attribute_.value);
  }
  serialiser(const serialiser&) = delete;
  serialiser& operator=(const serialiser&) = delete;

  bool run(ustring output, xmlnode node, uint32_t children_only) {
    if (!ready_ || ustring_object_is(output) == 0) return false;
    if (children_only == 0) {
      write_node(node, 0);
    } else {
      const int32_t count = xmlnode_explore_get_child_count(node);
      if (count < 0) return false;
      for (int32_t i = 0; i < count && !out_.failed(); ++i) {
        write_node(xmlnode_explore_get_child(node, static_cast<uint32_t>(i)), 0);
      }
    }
    if (out_.failed()) return false;
    if (out_.length() == 0) return ustring_clear_keep_min_capacity(output) == 1;
    buffer_record buffer{out_.length(), const_cast<uint32_t*>(out_.items())};
    return ustring_load_from_buffer(output, &buffer, 0) == 1;
  }

 private:
  void tabs(uint32_t depth) {
    if (!out_.grow_by(depth)) return;
    uint32_t* to = out_.end();
    for (uint32_t i = 0; i < depth; ++i) to[i] = tab;
    out_.commit(depth);
  }

  // Appends text with the view's escapes; & is always escaped and always first (done here in one
  // pass, which gives the same text as one replacement pass per character in that order). The
  // room is counted first, so that the text is written in one go.
  void put_escaped(const code_points& text, escapes e) {
    const uint32_t* items = text.items();
    uint32_t extra = 0;
    for (uint32_t i = 0; i < text.length(); ++i) extra += escape_at(items, i, e).extra;
    if (!out_.grow_by(text.length() + extra)) return;
    uint32_t* to = out_.end();
    for (uint32_t i = 0; i < text.length(); ++i) {
      const escape x = escape_at(items, i, e);
      if (x.text == nullptr) {
        *to++ = items[i];
      } else {
        for (const char* p = x.text; *p != 0; ++p) *to++ = static_cast<unsigned char>(*p);
      }
    }
    out_.commit(static_cast<uint32_t>(to - out_.end()));
  }

  // Line feeds and tabs become spaces, runs of spaces collapse to one, spaces at both ends go.
  static void normalise(code_points& text) {
    uint32_t* items = text.data();
    uint32_t kept = 0;
    bool pending_space = false;
    for (uint32_t i = 0; i < text.length(); ++i) {
      uint32_t c = items[i];
      if (c == line_feed || c == tab) c = space;
      if (c == space) {
        pending_space = kept > 0;
        continue;
      }
      if (pending_space) items[kept++] = space;
      pending_space = false;
      items[kept++] = c;
    }
    text.truncate(kept);
  }

  void put_attribute() {
    if (!name_buf_.load(attribute_.name) || !value_buf_.load(attribute_.value)) {
      out_.fail();
      return;
    }
    out_.put(name_buf_.items(), name_buf_.length());
    switch (view_) {
      case view::tree: {
        const bool apostrophes = contains(value_buf_, '"');
        out_.put(apostrophes ? " = '" : " = \"");
        put_escaped(value_buf_, {false, false, apostrophes});
        out_.put(apostrophes ? '\'' : '"');
        break;
      }
      case view::normalize:
        normalise(value_buf_);
        out_.put("=\"");
        put_escaped(value_buf_, {false, true, true});
        out_.put('"');
        break;
      case view::request:
      case view::path:
        out_.put("='");
        put_escaped(value_buf_, {false, false, true});
        out_.put('\'');
        break;
    }
  }

  void put_attributes(xmlnode node) {
    const int32_t count = xmlnode_explore_get_attribute_count(node);
    if (count < 0) {
      out_.fail();
      return;
    }
    for (int32_t i = 0; i < count && !out_.failed(); ++i) {
      if (xmlnode_explore_get_attribute(node, static_cast<uint32_t>(i), &attribute_) != 1) {
        out_.fail();
        return;
      }
      out_.put(space);
      put_attribute();
    }
  }

  bool load(code_points& into, const xml_name_record& from) {
    if (into.load(from.text)) return true;
    out_.fail();
    return false;
  }

  void write_element(xmlnode node, uint32_t depth) {
    if (xmlnode_explore_get_tag(node, &name_) != 1) return out_.fail();
    const int32_t children = xmlnode_explore_get_child_count(node);
    if (children < 0) return out_.fail();
    if (!load(name_buf_, name_)) return;
    const bool has_children = children > 0;
    if (view_ != view::normalize) tabs(depth);
    out_.put('<');
    // The end tag copies the name from the start tag, as the children reuse the scratch buffers.
    const uint32_t name_offset = out_.length();
    const uint32_t name_length = name_buf_.length();
    out_.put(name_buf_.items(), name_length);
    put_attributes(node);
    switch (view_) {
      case view::tree:
        out_.put(has_children ? ">\n" : "/>\n");
        break;
      case view::normalize:
        out_.put('>');
        break;
      case view::request:
        out_.put(has_children ? ">" : "/>\n");
        if (depth != 2) out_.put(line_feed);
        if (depth == 0) out_.put(line_feed);
        break;
      case view::path:
        out_.put(has_children ? ">" : "/>");
        if (!(has_children && depth > 0)) out_.put(line_feed);
        break;
    }
    for (int32_t i = 0; i < children && !out_.failed(); ++i) {
      write_node(xmlnode_explore_get_child(node, static_cast<uint32_t>(i)), depth + 1);
    }
    if (!has_children && view_ != view::normalize) return;
    if (view_ == view::tree || (view_ == view::request && depth != 2)) tabs(depth);
    out_.put("</");
    out_.put_own(name_offset, name_length);
    out_.put('>');
    if (view_ != view::normalize) out_.put(line_feed);
    if (view_ == view::request && depth == 1) out_.put(line_feed);
  }

  void write_declaration(xmlnode node, uint32_t depth) {
    if (view_ != view::normalize) tabs(depth);
    out_.put("<?xml");
    put_attributes(node);
    out_.put("?>");
    if (view_ != view::normalize) out_.put(line_feed);
    if (view_ == view::request) out_.put(line_feed);
  }

  void write_text(bool cdata, uint32_t depth) {
    if (!load(value_buf_, value_)) return;
    if (view_ == view::normalize) {
      normalise(value_buf_);
      put_escaped(value_buf_, {true, false, false});
    } else if (cdata) {
      tabs(depth);
      out_.put("<![CDATA[");
      out_.put(value_buf_.items(), value_buf_.length());
      out_.put("]]>\n");
    } else if (view_ == view::tree) {
      tabs(depth);
      put_escaped(value_buf_, {false, false, false});
      out_.put(line_feed);
    } else {
      put_escaped(value_buf_, {false, false, false, view_ == view::request});
    }
  }

  void write_node(xmlnode node, uint32_t depth) {
    if (out_.failed()) return;
    switch (xmlnode_explore_get_type(node)) {
      case xml_node_element:
        return write_element(node, depth);
      case xml_node_xmldecl:
        return write_declaration(node, depth);
      case xml_node_text:
        if (xmlnode_explore_get_text(node, &value_) != 1) return out_.fail();
        return write_text(false, depth);
      case xml_node_cdata:
        if (xmlnode_explore_get_cdata(node, &value_) != 1) return out_.fail();
        return write_text(true, depth);
      case xml_node_comment:
        if (xmlnode_explore_get_comment(node, &value_) != 1) return out_.fail();
        if (view_ == view::normalize || !load(value_buf_, value_)) return;
        tabs(depth);
        out_.put("<!-- ");
        out_.put(value_buf_.items(), value_buf_.length());
        out_.put(" -->\n");
        return;
      case xml_node_pi:
        if (xmlnode_explore_get_pi(node, &name_, &value_) != 1) return out_.fail();
        if (!load(name_buf_, name_) || !load(value_buf_, value_)) return;
        if (view_ != view::normalize) tabs(depth);
        out_.put("<?");
        out_.put(name_buf_.items(), name_buf_.length());
        if (view_ != view::normalize || value_buf_.length() > 0) {
          out_.put(space);
          out_.put(value_buf_.items(), value_buf_.length());
        }
        out_.put(view_ != view::normalize ? "?>\n" : "?>");
        return;
      case xml_node_doctype:
        if (xmlnode_explore_get_doctype(node, &name_, &value_) != 1) return out_.fail();
        if (view_ == view::normalize || !load(name_buf_, name_) || !load(value_buf_, value_)) {
          return;
        }
        tabs(depth);
        out_.put("<!DOCTYPE ");
        out_.put(name_buf_.items(), name_buf_.length());
        if (value_buf_.length() > 0) {
          out_.put(space);
          out_.put(value_buf_.items(), value_buf_.length());
        }
        out_.put(">\n");
        return;
      default:
        return out_.fail();  // not explorable
    }
  }

  view view_;
  bool ready_ = false;
  xml_name_record name_{};
  xml_name_record value_{};
  xml_attribute_record attribute_{};
  code_points name_buf_;
  code_points value_buf_;
  code_points out_;
};

int32_t serialise(view v, ustring output, xmlnode node, uint32_t children_only) {
  serialiser s(v);
  return s.run(output, node, children_only) ? 1 : 0;
}

}  // namespace

int32_t c14n_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t c14n_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t c14n_unit_is_cruising() { return unit_up; }

int32_t c14n_xmlnode_to_tree_view(ustring output, xmlnode node, uint32_t children_only) {
  return serialise(view::tree, output, node, children_only);
}

int32_t c14n_xmlnode_to_normalize_view(ustring output, xmlnode node, uint32_t children_only) {
  return serialise(view::normalize, output, node, children_only);
}

int32_t c14n_xmlnode_to_ksdl_request_view(ustring output, xmlnode node, uint32_t children_only) {
  return serialise(view::request, output, node, children_only);
}

int32_t c14n_xmlnode_to_ucsr_path_view(ustring output, xmlnode node, uint32_t children_only) {
  return serialise(view::path, output, node, children_only);
}
