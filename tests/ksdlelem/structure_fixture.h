// Elements written from attribute lists, the positions of their values, and the related element of
// an error, for the tests of the structure elements.
#pragma once

#include <string>
#include <vector>

#include "ksdlelem/validate_fixture.h"

struct attribute {
  std::string name;
  std::string value;
};
using attributes = std::vector<attribute>;

// The attributes with name set to value: in its place when it is there, else appended.
inline attributes with(attributes list, const std::string& name, const std::string& value) {
  for (attribute& a : list) {
    if (a.name == name) {
      a.value = value;
      return list;
    }
  }
  list.push_back({name, value});
  return list;
}

inline attributes without(attributes list, const std::string& name) {
  attributes out;
  for (const attribute& a : list) {
    if (a.name != name) out.push_back(a);
  }
  return out;
}

// An empty element, or one with the content when it is not empty.
inline std::string element(const std::string& tag, const attributes& list,
                           const std::string& content = "") {
  std::string s = "<" + tag;
  for (const attribute& a : list) s += " " + a.name + "=\"" + a.value + "\"";
  return content.empty() ? s + "/>" : s + ">" + content + "</" + tag + ">";
}

// The columns of the quotes around the value of the attribute in a line of the document.
struct columns {
  int32_t start;
  int32_t end;
};
inline columns value_columns(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=\"");
  if (at == std::string::npos) return {0, 0};
  const size_t open = at + name.size() + 2;
  const size_t close = line.find('"', open + 1);
  return {static_cast<int32_t>(open + 1), static_cast<int32_t>(close + 1)};
}
// The column of the attribute's name.
inline int32_t name_column(const std::string& line, const std::string& name) {
  return static_cast<int32_t>(line.find(" " + name + "=\"") + 2);
}

// A file and an image resource "r" that layers and merges can show.
inline const std::string shown_resources =
    "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>"
    "<resimage resid=\"r\" size=\"10,10\" fileref=\"f\"/>";

// One value of an attribute and the code it gives (ksdlerr_code_none when it is valid).
struct value_case {
  const char* name;
  const char* value;
  int32_t code;
};

class Structure : public Validation {
 protected:
  // The related element that the error names.
  std::string related_element() {
    const ustring name = text("");
    ksdlerr_get_error_info(error_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                           0, name, 0, nullptr, nullptr, nullptr);
    return ascii_of(name);
  }
  // The error record after a validator's result, as the message builder reads it.
  outcome read_error(int32_t ok) {
    outcome o;
    o.ok = ok;
    const ustring s[7] = {text(""), text(""), text(""), text(""), text(""), text(""), text("")};
    int32_t index = 0;
    ksdlerr_get_error_info(error_, nullptr, &o.code, &o.start_line, &o.start_column, &o.end_line,
                           &o.end_column, s[0], s[1], s[2], s[3], s[4], s[5], s[6], &o.count,
                           &o.limit, &index);
    o.attribute = ascii_of(s[0]);
    o.value = ascii_of(s[1]);
    o.related_attribute = ascii_of(s[2]);
    o.related_value = ascii_of(s[3]);
    o.element = ascii_of(s[4]);
    o.child = ascii_of(s[6]);
    return o;
  }
  // An error about an attribute of the element that stands alone on line 2.
  static outcome at_value(int32_t code, const std::string& line, const char* tag,
                          const std::string& name, const std::string& value) {
    const columns c = value_columns(line, name);
    return error(code, 2, c.start, 2, c.end, tag, name.c_str(), value.c_str());
  }
  // Each case's value set on the element `tag` with the base attributes: validate(element) gives
  // valid() for a valid value, else refused(code, element, name, value).
  template <size_t Count, typename Validate, typename Refused>
  static void expect_values(const value_case (&cases)[Count], const char* tag,
                            const attributes& base, Validate validate, Refused refused) {
    for (const value_case& c : cases) {
      const std::string line = element(tag, with(base, c.name, c.value));
      const outcome o = validate(line);
      if (c.code == ksdlerr_code_none) {
        EXPECT_EQ(o, valid()) << c.name << "='" << c.value << "'";
      } else {
        EXPECT_EQ(o, refused(c.code, line, c.name, c.value)) << c.name << "='" << c.value << "'";
      }
    }
  }
  // A missing attribute of the element that stands alone on line 2.
  static outcome missing(const std::string& line, const char* tag, const char* name) {
    return error(30017, 2, 1, 2, static_cast<int32_t>(line.size()), tag, name);
  }
  // Gives the placement's references strings to be read into; the filter, relief and shadow
  // references start non-empty, so that reading them back empty shows.
  template <typename Placement>
  void prepare_placement(Placement* d) {
    d->resref = text("");
    d->filterref = text("x");
    d->reliefref = text("x");
    d->shadowref = text("x");
  }
  // The placement that a layer and a merge share, read back from an element with the resource
  // reference "r", the position 0,0 and the combination "add", every other value left out.
  template <typename Placement>
  static void expect_minimal_placement(const Placement& d) {
    EXPECT_EQ(ascii_of(d.resref), "r");
    EXPECT_EQ(d.flip, ksdlelem_flip_none);
    EXPECT_EQ(ascii_of(d.filterref), "");
    EXPECT_EQ(ascii_of(d.reliefref), "");
    EXPECT_EQ(ascii_of(d.shadowref), "");
    EXPECT_EQ(d.blur_x, 0);
    EXPECT_EQ(d.blur_y, 0);
    EXPECT_EQ(d.opacity, 100);
    EXPECT_EQ(d.angle, 0);
    EXPECT_EQ(d.sharpness, 0);
    EXPECT_EQ(d.pos_x, 0);
    EXPECT_EQ(d.pos_y, 0);
    EXPECT_EQ(d.align, ksdlelem_align_center_middle);
    EXPECT_EQ(d.combine, ksdlelem_combine_add);
  }
};

// n copies of the pattern with its "#" replaced by the copy's number.
inline std::string numbered(const std::string& pattern, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string item = pattern;
    item.replace(item.find('#'), 1, std::to_string(i));
    out += item;
  }
  return out;
}
