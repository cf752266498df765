/*
 * Drives the address filter through its two stages: a path block names a location, and a table of
 * up to 12 addresses is then reduced to those that fit it. The fixture holds one filter object and
 * one field reader, and validate() feeds the reader a fresh path block before the filter object
 * takes the location from it. The order matters: a filter call before a location is known, or
 * after a clear, is refused with its own code. When nothing fits, the location itself becomes the
 * issue number of the fetch error.
 */
#include "ucsrip/ucsrip.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "ucsrva/ucsr_fixture.h"

namespace {

// A colon selects family 2 (IPv6), otherwise family 1 (IPv4). The record starts zeroed because an
// IPv4 address fills only the first four bytes, and FilterTable compares whole records with
// memcmp, so stray bytes behind them would count as a difference.
callnet_address parse(const std::string& text) {
  callnet_address a{};
  if (text.find(':') != std::string::npos) {
    a.family = 2;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), a.bytes), 1) << text;
  } else {
    a.family = 1;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), a.bytes), 1) << text;
  }
  return a;
}

class Location : public UcsrTest<unit_index_ucsrip> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsrip>::SetUp();
    ip_ = ucsrip_object_create();
    reader_ = ucsrfields_object_create();
    ASSERT_NE(ip_, 0u);
    ASSERT_NE(reader_, 0u);
    ASSERT_EQ(ucsrip_init(ip_, 1), 1);
  }
  void TearDown() override {
    ucsrip_object_destroy(ip_);
    ucsrfields_object_destroy(reader_);
    UcsrTest<unit_index_ucsrip>::TearDown();
  }
  // The code of validating a path whose fields are the given XML.
  uint32_t validate(const std::string& fields, uint32_t* taken = nullptr) {
    // The block is wrapped here, so callers pass only the inner fields. A null taken means the
    // caller does not care how many fields were used.
    ucsr_block_error e{0, 0, 0};
    const std::string block = "<ucsr-path network='IP_DNS_TCP_HTTP'>" + fields + "</ucsr-path>";
    EXPECT_EQ(ucsrfields_init(reader_, 1, make(block), &e), 1) << e.code;
    // Both values start at 99 so that a call which leaves them unwritten shows up: success has to
    // put 0 into the first one.
    uint32_t pair[2] = {99, 99};
    const int32_t ok = ucsrip_validate_path_fields(ip_, reader_, pair);
    // The return value and the code must agree in both directions: 1 goes with code 0, anything
    // else with a nonzero code.
    EXPECT_EQ(ok == 1, pair[0] == 0);
    if (taken != nullptr) *taken = pair[1];
    return pair[0];
  }
  ucsrip ip_ = 0;
  ucsrfields reader_ = 0;
};

TEST_F(Location, FieldValues) {
  struct Case {
    const char* fields;
    uint32_t code;
    int32_t location;
  };
  // Words are matched with case: "public" gives location 1, while "Public" is refused with 300007
  // just like the unknown "any". A block without a location gives 300006 instead.
  const Case cases[] = {
      {"<location>public</location>", 0, 1},
      {"<location>private</location>", 0, 2},
      {"<location>loopback</location>", 0, 3},
      {"<location>Public</location>", 300007, 0},
      {"<location>any</location>", 300007, 0},
      {"<domain-name>example.org</domain-name>", 300006, 0},
  };
  for (const Case& c : cases) {
    // Each row starts from a new init, since the refused rows expect location 0 and would
    // otherwise follow the 3 of the loopback row.
    ASSERT_EQ(ucsrip_init(ip_, 1), 1);
    uint32_t taken = 0;
    EXPECT_EQ(validate(c.fields, &taken), c.code) << c.fields;
    EXPECT_EQ(taken, c.code == 0 ? 1u : 0u) << c.fields;
    EXPECT_EQ(ucsrip_get_location(ip_), c.location) << c.fields;
  }
  uint32_t pair[2];
  EXPECT_EQ(ucsrip_validate_path_fields(0, reader_, pair), 0);
  EXPECT_EQ(pair[0], 304999u);
  EXPECT_EQ(ucsrip_validate_path_fields(ip_, 0, pair), 0);
  EXPECT_EQ(pair[0], 304998u);
  // After a clear the object still exists but is no longer initialised, which has a code of its
  // own, apart from the one for a zero handle.
  ASSERT_EQ(ucsrip_clear(ip_), 1);
  EXPECT_EQ(ucsrip_validate_path_fields(ip_, reader_, pair), 0);
  EXPECT_EQ(pair[0], 304997u);
  EXPECT_EQ(ucsrip_init(ip_, 2), 0);
}

TEST_F(Location, FilterTable) {
  struct Case {
    const char* location;
    std::vector<std::string> in;
    std::vector<std::string> kept;  // empty: nothing fits (code 17, cause = location)
  };
  // Rows sit on both sides of range ends: 172.31 is dropped and 172.32 kept, 198.19 dropped and
  // 198.20 kept, 3fff:: kept and 4000:: dropped. The last row fills all 12 records, alternating
  // dropped and kept, to show that the survivors close up in their old order.
  const Case cases[] = {
      {"public", {"192.168.1.1", "8.8.8.8"}, {"8.8.8.8"}},
      {"public", {"100.64.0.1"}, {}},
      {"public", {"172.31.0.1"}, {}},
      {"public", {"198.19.0.1"}, {}},
      {"public", {"100.128.0.1", "172.32.0.1", "198.20.0.1"}, {"100.128.0.1", "172.32.0.1", "198.20.0.1"}},
      {"public",
       {"0.1.2.3", "10.0.0.1", "127.0.0.1", "169.254.1.1", "192.0.2.1", "192.88.99.1", "198.51.100.1",
        "203.0.113.1", "224.0.0.1", "255.255.255.255"},
       {}},
      {"public", {"192.0.3.1", "192.88.98.1", "223.255.255.255"}, {"192.0.3.1", "192.88.98.1", "223.255.255.255"}},
      {"public", {"fe80::1", "fc00::1"}, {}},
      {"public", {"fe80::1", "2001:db8::1", "3fff::1", "4000::1"}, {"2001:db8::1", "3fff::1"}},
      {"loopback", {"127.0.0.1", "::1"}, {"127.0.0.1", "::1"}},
      {"loopback", {"::2"}, {}},
      {"loopback", {"127.255.0.9", "10.0.0.1"}, {"127.255.0.9"}},
      {"private", {"10.1.2.3", "fd00::1"}, {"10.1.2.3", "fd00::1"}},
      {"private", {"8.8.8.8"}, {}},
      {"private", {"172.16.0.1", "172.32.0.1", "192.168.0.1", "fc00::5", "fe00::1"}, {"172.16.0.1", "192.168.0.1", "fc00::5"}},
      {"public",
       {"10.0.0.1", "1.1.1.1", "10.0.0.2", "2.2.2.2", "10.0.0.3", "3.3.3.3", "10.0.0.4", "4.4.4.4",
        "10.0.0.5", "5.5.5.5", "10.0.0.6", "6.6.6.6"},
       {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5", "6.6.6.6"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ucsrip_init(ip_, 1), 1);
    ASSERT_EQ(validate(std::string("<location>") + c.location + "</location>"), 0u);
    callnet_address table[12];
    // The filler makes unused records nonzero. In the first row two addresses go in and one stays,
    // so record 1 and the untouched records 2 to 11 must all read as zero afterwards.
    std::memset(table, 0xAB, sizeof(table));
    for (size_t i = 0; i < c.in.size(); ++i) table[i] = parse(c.in[i]);
    uint32_t count = static_cast<uint32_t>(c.in.size());
    uint32_t code = 0;
    const int32_t ok = ucsrip_filter_address_table(ip_, table, &count, &code);
    const std::string label = std::string(c.location) + " " + c.in[0];
    uint32_t failure_class = 0;
    ucsr_fetch_error error{};
    uint32_t error_code = 0;
    if (c.kept.empty()) {
      EXPECT_EQ(ok, 0) << label;
      EXPECT_EQ(code, 17u) << label;
      ASSERT_EQ(ucsrip_get_error(ip_, &failure_class, &error, &error_code), 1) << label;
      EXPECT_EQ(failure_class, 3u);
      EXPECT_EQ(error.component, 1u);
      EXPECT_EQ(error.component_version, 1u);
      // The issue repeats the location number: 1 for public, 2 for private, 3 for loopback.
      EXPECT_EQ(error.component_issue, static_cast<uint32_t>(ucsrip_get_location(ip_))) << label;
      continue;
    }
    ASSERT_EQ(ok, 1) << label << " code " << code;
    ASSERT_EQ(count, c.kept.size()) << label;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const callnet_address want = parse(c.kept[i]);
      EXPECT_EQ(std::memcmp(&table[i], &want, sizeof(want)), 0) << label << " record " << i;
    }
    const callnet_address zero{};
    for (size_t i = c.kept.size(); i < 12; ++i) {
      EXPECT_EQ(std::memcmp(&table[i], &zero, sizeof(zero)), 0) << label << " zeroed " << i;
    }
    EXPECT_EQ(ucsrip_get_error(ip_, &failure_class, &error, &error_code), 0);
    EXPECT_EQ(error_code, 23u) << "no cause after a filter that kept something";
  }
}

TEST_F(Location, FilterArguments) {
  callnet_address table[12] = {};
  table[0] = parse("8.8.8.8");
  uint32_t count = 1;
  uint32_t code = 0;
  // The object is initialised but has seen no path, which yields 14; the same call after the clear
  // at the end yields 13. The location is set next so that the later calls reach the checks of
  // their arguments.
  EXPECT_EQ(ucsrip_filter_address_table(ip_, table, &count, &code), 0);
  EXPECT_EQ(code, 14u) << "no location yet";
  ASSERT_EQ(validate("<location>public</location>"), 0u);
  EXPECT_EQ(ucsrip_filter_address_table(0, table, &count, &code), 0);
  EXPECT_EQ(code, 10u);
  EXPECT_EQ(ucsrip_filter_address_table(ip_, nullptr, &count, &code), 0);
  EXPECT_EQ(code, 11u);
  EXPECT_EQ(ucsrip_filter_address_table(ip_, table, nullptr, &code), 0);
  EXPECT_EQ(code, 12u);
  count = 0;
  EXPECT_EQ(ucsrip_filter_address_table(ip_, table, &count, &code), 0);
  EXPECT_EQ(code, 15u);
  // The accepted range is 1 to 12. With 13 the count alone has to cause the refusal, because the
  // array behind it has only 12 records.
  count = 13;
  EXPECT_EQ(ucsrip_filter_address_table(ip_, table, &count, &code), 0);
  EXPECT_EQ(code, 16u);
  uint32_t failure_class = 0;
  ucsr_fetch_error error{};
  EXPECT_EQ(ucsrip_get_error(ip_, nullptr, &error, &code), 0);
  EXPECT_EQ(code, 21u);
  EXPECT_EQ(ucsrip_get_error(ip_, &failure_class, nullptr, &code), 0);
  EXPECT_EQ(code, 22u);
  ASSERT_EQ(ucsrip_clear(ip_), 1);
  count = 1;
  EXPECT_EQ(ucsrip_filter_address_table(ip_, table, &count, &code), 0);
  EXPECT_EQ(code, 13u);
}

}  // namespace
