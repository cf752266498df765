/*
 * Checks the DNS component along two routes. In one, a field reader is loaded with a path block
 * and the component validates and stores the domain name it finds; in the other, a name handle is
 * resolved into a table of addresses. Both routes need ucsrdns_init first, and the tests clear the
 * object to see the codes for an uninitialised one. The helpers check on each call that the return
 * value and the reported code agree.
 */
#include "ucsrdns/ucsrdns.h"

#include <string>

#include "ucsrva/ucsr_fixture.h"

namespace {

class DomainName : public UcsrTest<unit_index_ucsrdns> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsrdns>::SetUp();
    dns_ = ucsrdns_object_create();
    reader_ = ucsrfields_object_create();
    name_ = mstring_object_create();
    ASSERT_NE(dns_, 0u);
    ASSERT_NE(reader_, 0u);
    ASSERT_NE(name_, 0u);
    ASSERT_EQ(ucsrdns_init(dns_, 1), 1);
  }
  void TearDown() override {
    ucsrdns_object_destroy(dns_);
    ucsrfields_object_destroy(reader_);
    mstring_object_destroy(name_);
    UcsrTest<unit_index_ucsrdns>::TearDown();
  }
  // Returns the validation code; *taken receives the second number of the pair, 1 for an accepted
  // domain name and 0 for a refused one. The block itself must parse, so that a bad value is
  // judged by the DNS component and not by the reader.
  uint32_t validate(const std::string& fields, uint32_t* taken = nullptr) {
    ucsr_block_error e{0, 0, 0};
    const std::string block = "<ucsr-path network='IP_DNS_TCP_HTTP'>" + fields + "</ucsr-path>";
    EXPECT_EQ(ucsrfields_init(reader_, 1, make(block), &e), 1) << e.code;
    // 99 is no expected result, so a call that leaves the pair unwritten shows up in the checks.
    uint32_t pair[2] = {99, 99};
    const int32_t ok = ucsrdns_validate_path_fields(dns_, reader_, pair);
    EXPECT_EQ(ok == 1, pair[0] == 0);
    if (taken != nullptr) *taken = pair[1];
    return pair[0];
  }
  std::string stored() const {
    const mstring_handle s = ucsrdns_get_domain_name_ref(dns_);
    // After a refused value the length is 0, and saving into the empty buffer must still return 1.
    std::string out(static_cast<size_t>(mstring_length(s)), '\0');
    uint32_t count = 0;
    const buffer_record b{static_cast<uint32_t>(out.size()), out.data()};
    EXPECT_EQ(mstring_save_to_buffer(&b, s, &count), 1);
    return out;
  }
  uint32_t resolve(const std::string& name, callnet_address* table, uint32_t* count) {
    // The text is passed as a C string, so a name with an embedded NUL would be cut there.
    EXPECT_EQ(mstring_from_string(name_, name.c_str(), 0), 1);
    uint32_t code = 0;
    const int32_t ok = ucsrdns_resolve_domain_name(dns_, name_, table, count, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }
  ucsrdns dns_ = 0;
  ucsrfields reader_ = 0;
  mstring_handle name_ = 0;
};

TEST_F(DomainName, FieldValues) {
  const std::string label63(63, 'a');
  // Each label has the longest length allowed, 63, so only the total can be at fault: 4 * 63 + 4
  // dots + 3 letters = 259 characters.
  const std::string long_name = label63 + "." + label63 + "." + label63 + "." + label63 + ".org";
  struct Case {
    std::string value;
    uint32_t code;
  };
  // The code tells the kinds of refusal apart: 300012 for the whole name's length, 300013 for a
  // malformed label, such as one of 64 characters, an empty one between two dots, or a last one
  // that starts with a digit.
  const Case cases[] = {
      {"example.org", 0},
      {"a-b.example.org", 0},
      {"a.bcd", 300011},
      {long_name, 300012},
      {std::string(64, 'a') + ".org", 300013},
      {"exa_mple.org", 300013},
      {"example.org-", 300013},
      {"example..org", 300013},
      {"example.4rg", 300013},
  };
  for (const Case& c : cases) {
    // Every row starts from a fresh init. "a.bcd" comes after an accepted name, and the stored
    // name must then be empty.
    ASSERT_EQ(ucsrdns_init(dns_, 1), 1);
    uint32_t taken = 9;
    EXPECT_EQ(validate("<domain-name>" + c.value + "</domain-name>", &taken), c.code) << c.value;
    EXPECT_EQ(taken, c.code == 0 ? 1u : 0u);
    EXPECT_EQ(stored(), c.code == 0 ? c.value : "") << c.value;
  }
  // A block whose field is not a domain name has a code of its own, apart from those for bad
  // values.
  EXPECT_EQ(validate("<location>public</location>"), 300006u);
  ASSERT_EQ(ucsrdns_clear(dns_), 1);
  EXPECT_EQ(validate("<domain-name>example.org</domain-name>"), 304997u);
}

TEST_F(DomainName, ResolveNumericAndLocalNames) {
  // The call takes no capacity, so the caller must provide a table large enough for whatever the
  // component writes.
  callnet_address table[12];
  uint32_t count = 0;
  ASSERT_EQ(resolve("127.0.0.1", table, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(table[0].family, 1u);
  EXPECT_EQ(table[0].bytes[0], 127);
  ASSERT_EQ(resolve("localhost", table, &count), 0u);
  // The number of addresses for localhost depends on the host's set-up, for instance IPv4 alone or
  // IPv6 as well.
  EXPECT_GE(count, 1u);
  uint32_t failure_class = 0;
  ucsr_fetch_error error{};
  uint32_t code = 0;
  // After successful lookups there is no error to fetch, which is itself reported as code 23.
  EXPECT_EQ(ucsrdns_get_error(dns_, &failure_class, &error, &code), 0);
  EXPECT_EQ(code, 23u);
}

TEST_F(DomainName, ResolveLengthLimitAndNotFound) {
  callnet_address table[12];
  uint32_t count = 0;
  EXPECT_EQ(resolve(std::string(255, 'a'), table, &count), 6u);
  // 254 bytes are handed to the resolver, which refuses the over-long label without asking a server.
  const uint32_t code = resolve(std::string(254, 'a'), table, &count);
  // Which of the two codes comes back depends on how the host's resolver words its refusal, so
  // both are accepted.
  EXPECT_TRUE(code == 7 || code == 8) << code;
  uint32_t failure_class = 0;
  ucsr_fetch_error error{};
  uint32_t error_code = 0;
  ASSERT_EQ(ucsrdns_get_error(dns_, &failure_class, &error, &error_code), 1);
  EXPECT_EQ(failure_class, 1u);
  EXPECT_EQ(error.component, 2u);
  EXPECT_EQ(error.component_version, 1u);
  // The issue number follows the resolve code: 7 gives 1 and 8 gives 2.
  EXPECT_EQ(error.component_issue, code == 7 ? 1u : 2u);
}

TEST_F(DomainName, ResolveArguments) {
  callnet_address table[12];
  uint32_t count = 0;
  uint32_t code = 0;
  // Each of these four calls has one bad argument, and the codes 1 to 4 follow the parameter
  // order.
  EXPECT_EQ(ucsrdns_resolve_domain_name(0, name_, table, &count, &code), 0);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(ucsrdns_resolve_domain_name(dns_, 0, table, &count, &code), 0);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(ucsrdns_resolve_domain_name(dns_, name_, nullptr, &count, &code), 0);
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(ucsrdns_resolve_domain_name(dns_, name_, table, nullptr, &code), 0);
  EXPECT_EQ(code, 4u);
  ASSERT_EQ(ucsrdns_clear(dns_), 1);
  // All arguments are valid now, so code 5 can only come from the cleared object.
  EXPECT_EQ(ucsrdns_resolve_domain_name(dns_, name_, table, &count, &code), 0);
  EXPECT_EQ(code, 5u);
}

}  // namespace
