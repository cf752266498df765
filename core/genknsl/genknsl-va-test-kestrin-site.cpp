/*
 * Checks one test site element of the configuration file and the name of its home slide file. The
 * attributes come first: address_fault parses the address and sorts what is wrong with it into
 * codes of the error record. The children then go to genknsl_va_children, with one validator for
 * each allowed name. Addresses collect in the shared set va->addresses, which is how a second site
 * with the same address is found. When a service fails, the result is false as well, but no code
 * is set here.
 */
#include "genknsl/genknsl-va-common.h"
#include "idset/idset.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"

namespace {

// Takes the character unsigned, so a negative list item cast by the caller becomes a huge value
// and is refused.
bool site_name_character(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Compliance faults that a hyphen at the wrong place of the site name raises.
bool hyphen_fault(int32_t code) {
  return code == 210032 || code == 210064 || code == 210065 || code == 210066;
}

// The address value: a fault code of the record, 0 when it is a valid test address, or -1 when a
// service failed.
int32_t address_fault(ustring value) {
  const uint32_t list = nlist_int32_object_create();
  const uint32_t address = manikap_kestrin_address_object_create();
  // Stays -1 when an object or the conversion fails, which the caller tells apart from 0 and the
  // positive codes.
  int32_t fault = -1;
  if (list != 0 && address != 0 && stringconv_nlist_from_ustring(list, value) == 1) {
    int32_t error = 0;
    if (manikap_kestrin_address_parse(address, list, &error) != 1) {
      manikap_kestrin_address_compliance_error compliance{0, -1, 0};
      // The general code stands unless the parser blames a hyphen: its fault code must be one of
      // hyphen_fault and the character at the reported index must really be '-'. If those details
      // cannot be read, 308 remains.
      fault = genknsl_va_not_compliant;
      int32_t at = 0;
      if (manikap_kestrin_address_get_compliance_error(address, &compliance, &error) == 1 &&
          hyphen_fault(compliance.code) && compliance.index >= 0 &&
          nlist_int32_get_item(list, static_cast<uint32_t>(compliance.index), &at) == 1 &&
          at == '-') {
        fault = genknsl_va_bad_site_name;
      }
    } else {
      // The network name as written must be "test" in lower case; the site name is checked in its
      // normalised form.
      const int32_t count = nlist_int32_get_count(list);
      // Compared with the text as written: "test*abc" passes the loop, "Test*abc" fails at i = 0,
      // and a text shorter than five characters fails where it ends.
      const char* prefix = "test*";
      fault = 0;
      for (int32_t i = 0; i < 5 && fault == 0; ++i) {
        int32_t c = 0;
        if (i >= count || nlist_int32_get_item(list, static_cast<uint32_t>(i), &c) != 1 ||
            c != prefix[i])
          fault = genknsl_va_not_test_network;
      }
      const uint32_t site = nlist_int32_object_create();
      manikap_kestrin_address_data data{};
      data.normalized_site_name = site;
      if (fault == 0 && (site == 0 || manikap_kestrin_address_get_data(address, &data, &error) != 1))
        fault = -1;
      // The site list is read only while fault is 0, since otherwise it may be missing or
      // unfilled.
      const int32_t length = fault == 0 ? nlist_int32_get_count(site) : 0;
      if (fault == 0 && length < 1) fault = genknsl_va_bad_site_name;
      for (int32_t i = 0; i < length && fault == 0; ++i) {
        int32_t c = 0;
        if (nlist_int32_get_item(site, static_cast<uint32_t>(i), &c) != 1) fault = -1;
        else if (!site_name_character(static_cast<uint32_t>(c))) fault = genknsl_va_bad_site_name;
      }
      nlist_int32_object_destroy(site);
    }
  }
  nlist_int32_object_destroy(list);
  manikap_kestrin_address_object_destroy(address);
  return fault;
}

// Faults of the address attribute carry its name and value.
bool address_failure(genknsl_va_context* va, int32_t code, xmlnode site) {
  // va->attribute must still hold the address attribute, because its value is copied below.
  ustring_from_string(va->error->att_name, "address", 0);
  ustring_full_copy(va->error->att_value, va->attribute.value);
  genknsl_va_fail_at(va, code, site);
  return genknsl_va_leave(va, site);
}

// The home slide file: its first text must name a valid path.
bool home_slide_file(genknsl_va_context* va, xmlnode element) {
  const int32_t found = genknsl_va_first_text(va, element);
  if (found < 0) return false;
  if (found == 0) {
    ustring_from_string(va->error->child_name, "home-slide-file", 0);
    genknsl_va_fail_at(va, genknsl_va_no_text, element);
    return genknsl_va_leave(va, element);
  }
  if (genknsl_va_home_slide_name_valid(va->text.text)) return true;
  // Set before genknsl_va_leave, which fills the element name only where it is still empty.
  ustring_from_string(va->error->elem_name, "home-slide-file", 0);
  genknsl_va_fail_at(va, genknsl_va_bad_value, element);
  return genknsl_va_leave(va, element);
}

}  // namespace

// Accepts 2 to 128 characters that start with '/', do not end in '.' or '/', and never have two of
// '.' and '/' side by side. So "/a/b.c" passes, while "/a//b", "/a/.b" and "/a." fail.
bool genknsl_va_home_slide_name_valid(ustring name) {
  const int32_t length = ustring_length(name);
  if (length < 2 || length > 128) return false;
  uint32_t c[128];
  uint32_t n = 0;
  buffer_record buffer{128, c};
  // The saved count must equal the length, since c[n - 1] and the loop rely on n.
  if (ustring_save_to_buffer(name, &buffer, &n) != 1 || n != static_cast<uint32_t>(length))
    return false;
  if (c[0] != '/' || c[n - 1] == '.' || c[n - 1] == '/') return false;
  for (uint32_t i = 0; i < n; ++i) {
    const bool allowed = (c[i] >= 'a' && c[i] <= 'z') || (c[i] >= '0' && c[i] <= '9') ||
                         c[i] == '-' || c[i] == '.' || c[i] == '/' || c[i] == '_';
    if (!allowed) return false;
    if (i > 0 && (c[i - 1] == '.' || c[i - 1] == '/') && (c[i] == '.' || c[i] == '/')) return false;
  }
  return true;
}

// A test site: the one attribute address, then its three children once each.
bool genknsl_va_test_site(genknsl_va_context* va, xmlnode site) {
  const int32_t attributes = xmlnode_explore_get_attribute_count(site);
  if (attributes < 0) return genknsl_va_leave(va, site);
  int32_t seen = 0;
  for (int32_t i = 0; i < attributes; ++i) {
    if (xmlnode_explore_get_attribute(site, static_cast<uint32_t>(i), &va->attribute) != 1)
      return genknsl_va_leave(va, site);
    // The first attribute with another name ends the check, even when address came before it.
    if (ustring_same_string(va->attribute.name, "address") != 1) {
      ustring_full_copy(va->error->att_name, va->attribute.name);
      genknsl_va_fail_at(va, genknsl_va_attribute_not_allowed, site);
      return genknsl_va_leave(va, site);
    }
    seen = 1;
    if (ustring_is_empty(va->attribute.value) == 1)
      return address_failure(va, genknsl_va_attribute_empty, site);
    // A refused registration has two meanings. If the value is in the set, it was met before and
    // is a duplicate; if it is not, the set itself failed and no code is given.
    if (idset_register(va->addresses, va->attribute.value, 0) != 1) {
      if (idset_is_registered(va->addresses, va->attribute.value) != 1)
        return genknsl_va_leave(va, site);
      return address_failure(va, genknsl_va_duplicate_address, site);
    }
    const int32_t fault = address_fault(va->attribute.value);
    if (fault < 0) return genknsl_va_leave(va, site);
    if (fault > 0) return address_failure(va, fault, site);
  }
  // Also reached when the element has no attributes, as the loop then does not run.
  if (seen == 0) {
    ustring_from_string(va->error->att_name, "address", 0);
    genknsl_va_fail_at(va, genknsl_va_attribute_required, site);
    return genknsl_va_leave(va, site);
  }
  static const genknsl_va_child_rule rules[] = {
      {"kestrin-site-root-directory", 0, 1, genknsl_va_site_root_directory},
      {"ksdl-documents", 0, 1, genknsl_va_ksdl_documents},
      {"home-slide-file", 0, 1, home_slide_file},
  };
  return genknsl_va_children(va, site, rules, 3);
}
