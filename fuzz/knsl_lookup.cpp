// Fuzz target of the lookup answers: the input is the answer's bytes, validated for the fixed
// address "kestrin*demo" on one manager that is cleared between runs. While the network
// "IP_DNS_TCP_HTTP" is not registered by its own unit, a stand-in that accepts every path passes
// its network check, so that answers reach the checks after the root directory. Every input must
// end without a memory fault, a leak or a hang, and a successful answer must give its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "manikap/manikap.h"
#include "manknsl/manknsl.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "ucsrswitch/ucsrswitch.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

struct stand_in_network {
  static uint32_t object_create() { return 1; }
  static int32_t one(uint32_t) { return 1; }
  static int32_t path_open(uint32_t, ustring, uint32_t, uint32_t*) { return 1; }
  static int32_t close(uint32_t, uint32_t*) { return 1; }
  static int32_t begin(uint32_t, ustring, uint32_t, const ucsr_fetch_limits*, uint32_t*,
                       uint32_t*) {
    return 0;
  }
  static int32_t proceed(uint32_t, uint32_t, uint32_t*, ucsr_fetch_progress*, uint32_t*) {
    return 0;
  }
  static int32_t block(uint32_t, uint32_t, mstream_handle, uint32_t*) { return 0; }
  static int32_t fetch(uint32_t, uint32_t, uint32_t*) { return 0; }
  static int32_t get_error(uint32_t, uint32_t, uint32_t*, ucsr_fetch_error*, uint32_t*) {
    return 0;
  }
  static int32_t validate(ustring, ucsr_fields_error*) { return 1; }
};

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_manknsl)) != 1) std::abort();
    const ustring name = ustring_object_create();
    if (name == 0 || ustring_from_string(name, "IP_DNS_TCP_HTTP", 0) != 1) std::abort();
    ucsr_network_functions found{};
    if (ucsrswitch_get_network_functions(name, &found) != 1) {
      using s = stand_in_network;
      const ucsr_network_functions table = {
          s::object_create, s::one,     s::one,       s::one,   s::path_open, s::close,
          s::begin,         s::proceed, s::block,     s::block, nullptr,      nullptr,
          s::fetch,         s::fetch,   s::get_error, s::fetch, s::validate};
      if (ucsrswitch_network_register(name, &table) != 1) std::abort();
    }
    ustring_object_destroy(name);

    address = manikap_kestrin_address_object_create();
    const ustring text = ustring_object_create();
    const uint32_t points = nlist_int32_object_create();
    int32_t error = 0;
    if (address == 0 || text == 0 || points == 0 ||
        ustring_from_string(text, "kestrin*demo", 0) != 1 ||
        stringconv_nlist_from_ustring(points, text) != 1 ||
        manikap_kestrin_address_parse(address, points, &error) != 1) {
      std::abort();
    }
    ustring_object_destroy(text);
    nlist_int32_object_destroy(points);
    manager = manknsl_object_create();
    document = mstring_object_create();
    out = ustring_object_create();
    if (manager == 0 || document == 0 || out == 0) std::abort();
  }
  uint32_t address = 0;
  manknsl manager = 0;
  mstring_handle document = 0;
  ustring out = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size > 8192) return 0;
  if (manknsl_clear(o.manager) != 1 || mstring_clear(o.document) != 1) std::abort();
  if (size > 0) {
    buffer_record buffer{static_cast<uint32_t>(size), const_cast<uint8_t*>(data)};
    if (mstring_load_from_buffer(o.document, &buffer) != 1) std::abort();
  }
  uint32_t code = 0;
  if (manknsl_parse_lookup_perform(o.manager, o.address, manknsl_kind_lookup, manknsl_version_knsl4,
                                   o.document, &code) != 1) {
    manknsl_error_info info{};
    manknsl_parse_lookup_get_xml_error_info(o.manager, &info, &code);
    manknsl_parse_lookup_get_validation_error_info(o.manager, &info, &code);
    return 0;
  }
  int32_t online = 0;
  int32_t count = 0;
  if (manknsl_parse_lookup_get_site_is_online(o.manager, &online, &code) != 1) std::abort();
  const int32_t counted = manknsl_parse_lookup_get_site_root_dir_count(o.manager, &count, &code);
  if (online == 1) {
    // An online answer gives its root directory and home slide.
    if (counted != 1 || count != 1 ||
        manknsl_parse_lookup_get_site_root_dir(o.manager, 0, o.out, &code) != 1 ||
        ustring_is_empty(o.out) != 0 ||
        manknsl_parse_lookup_get_ksdl_home_slide(o.manager, o.out, &code) != 1) {
      std::abort();
    }
  } else if (counted != 0 || count != -1) {
    std::abort();
  }
  return 0;
}
