// Address objects under failing allocations: a parse that runs out of memory leaves its object
// parsed and not compliant with the reset code, a failed copy leaves its target as it was, and no
// heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "support/allocation_failure.h"

namespace {

class AddressesOutOfMemory : public UnitsUpTo<unit_index_manikap> {};

uint32_t list_of(const std::u32string& text) {
  const uint32_t list = nlist_int32_object_create();
  for (char32_t c : text) nlist_int32_add(list, static_cast<int32_t>(c));
  return list;
}

// The compliance record, or the getter's error code when there is none to read.
std::string state_of(uint32_t address) {
  manikap_kestrin_address_compliance_error record{};
  int32_t error = 0;
  if (manikap_kestrin_address_get_compliance_error(address, &record, &error) != 1) {
    return "error " + std::to_string(error);
  }
  return "code " + std::to_string(record.code) + " at " + std::to_string(record.index);
}

TEST_F(AddressesOutOfMemory, ParsesAndCopiesKeepTheirFailureRules) {
  const uint32_t text = list_of(U"Kestrin*Stra\u00dfe-Caf\u00e9");
  const uint32_t parsed = manikap_kestrin_address_object_create();
  int32_t error = 0;
  ASSERT_EQ(manikap_kestrin_address_parse(parsed, text, &error), 1) << error;
  const std::string reset = "code " + std::to_string(manikap_address_reset_code) + " at 0";

  const auto destroy = [](uint32_t address) { manikap_kestrin_address_object_destroy(address); };
  const allocation_failure_case cases[] = {
      {"object_create", [] { return 0u; },
       [](uint32_t) {
         const uint32_t address = manikap_kestrin_address_object_create();
         manikap_kestrin_address_object_destroy(address);
         return address != 0;
       },
       [](uint32_t) { return std::string(); }, [](uint32_t) {}},
      {"parse", [] { return manikap_kestrin_address_object_create(); },
       [&](uint32_t address) {
         int32_t parse_error = 0;
         return manikap_kestrin_address_parse(address, text, &parse_error) == 1;
       },
       state_of, destroy, reset},
      {"full_copy", [] { return manikap_kestrin_address_object_create(); },
       [&](uint32_t address) { return manikap_kestrin_address_full_copy(address, parsed) == 1; },
       state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  manikap_kestrin_address_object_destroy(parsed);
  nlist_int32_object_destroy(text);
}

}  // namespace
