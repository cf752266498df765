/*
 * Tests the reader that walks the fields of a block in order. ucsrfields_init takes a block and
 * its kind, and reads by key then move a cursor forward when the key matches the current field. A
 * missing optional key leaves the cursor alone, while a missing mandatory key stops the reader
 * until it is set up again. The codes also separate an exhausted reader from one that is not
 * initialised.
 */
#include "ucsrfields/ucsrfields.h"

#include "ucsrva/ucsr_fixture.h"

namespace {

class Fields : public UcsrTest<unit_index_ucsrfields> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsrfields>::SetUp();
    reader_ = ucsrfields_object_create();
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    ucsrfields_object_destroy(reader_);
    UcsrTest<unit_index_ucsrfields>::TearDown();
  }
  // The read's code, 0 on success.
  uint32_t read(const char* key, ustring value, int32_t mandatory) {
    uint32_t code = 0;
    const int32_t ok = ucsrfields_get_fields_value(reader_, key, value, mandatory, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }
  // The assertion is fatal only inside this helper: on failure it returns, and the calling test
  // goes on.
  void init(std::string_view block, uint32_t kind = 1) {
    ucsr_block_error e{0, 0, 0};
    ASSERT_EQ(ucsrfields_init(reader_, kind, make(block), &e), 1) << e.code;
  }

  ucsrfields reader_ = 0;
};

// Three fields in the order location, domain-name, port; the cursor checks below count on it.
constexpr std::string_view ip_path =
    "<ucsr-path network='IP_DNS_TCP_HTTP'><location>ANY</location><domain-name>example.org"
    "</domain-name><port>80</port></ucsr-path>";

TEST_F(Fields, AbsentOptionalKeyKeepsTheCursor) {
  init(ip_path);
  const ustring v = make();
  EXPECT_EQ(text(ucsrfields_get_path_network_ref(reader_)), "IP_DNS_TCP_HTTP");
  EXPECT_EQ(ucsrfields_get_qa_component_ref(reader_), 0u);
  EXPECT_EQ(read("location", v, 1), 0u);
  EXPECT_EQ(text(v), "ANY");
  // The cursor stands on domain-name, index 1 with 2 fields remaining, and must still be there
  // after the miss.
  EXPECT_EQ(read("proxy", v, 0), 7u);
  EXPECT_EQ(ucsrfields_get_current_index(reader_), 1);
  EXPECT_EQ(ucsrfields_get_remaining_field_count(reader_), 2);
  EXPECT_EQ(read("domain-name", v, 1), 0u);
  EXPECT_EQ(text(v), "example.org");
  EXPECT_EQ(read("port", v, 1), 0u);
  EXPECT_EQ(ucsrfields_get_remaining_field_count(reader_), 0);
  // With no field left the code is 8 instead of 7, even though the key is absent in both cases.
  EXPECT_EQ(read("directory", v, 0), 8u) << "past the end";
  EXPECT_EQ(read("directory", v, 0), 8u) << "exhausted";
}

TEST_F(Fields, AbsentMandatoryKeyStopsTheReader) {
  init(ip_path);
  const ustring v = make();
  // The code is 7 as for an optional key, but the reader is now stopped: location is the first
  // field and would have matched, yet the next reads return 6.
  EXPECT_EQ(read("domain-name", v, 1), 7u);
  EXPECT_EQ(read("location", v, 1), 6u);
  EXPECT_EQ(read("location", v, 0), 6u);
  EXPECT_EQ(ucsrfields_clear(reader_), 1);
  EXPECT_EQ(read("location", v, 0), 5u) << "cleared: not initialised";
}

TEST_F(Fields, InitCodesAndQuestionRefs) {
  const ustring v = make();
  ucsr_block_error e{0, 0, 0};
  EXPECT_EQ(ucsrfields_init(0, 1, make(ip_path), &e), 0);
  EXPECT_EQ(e.code, 310001u);
  // Kind 4 is refused although the block is a good path.
  EXPECT_EQ(ucsrfields_init(reader_, 4, make(ip_path), &e), 0);
  EXPECT_EQ(e.code, 310022u);
  EXPECT_EQ(ucsrfields_init(reader_, 1, 0, &e), 0);
  EXPECT_EQ(e.code, 310002u);
  EXPECT_EQ(ucsrfields_init(reader_, 1, make("<ucsr-path network='fs'/>"), &e), 0);
  EXPECT_EQ(e.code, 310013u);
  // Failed inits leave the reader uninitialised, hence 5 and not 8.
  EXPECT_EQ(read("folder", v, 0), 5u);
  init("<ucsr-question component='HTTP' subject='user_agent'/>", 2);
  EXPECT_EQ(text(ucsrfields_get_qa_component_ref(reader_)), "HTTP");
  EXPECT_EQ(text(ucsrfields_get_qa_subject_ref(reader_)), "user_agent");
  EXPECT_EQ(ucsrfields_get_path_network_ref(reader_), 0u);
  // The question has attributes but no fields, so it is exhausted from the start.
  EXPECT_EQ(read("x", v, 0), 8u);
  uint32_t code = 0;
  // The arguments are checked before the reader's state: it is exhausted here, yet the codes are
  // 1, 2 and 3 instead of 8.
  EXPECT_EQ(ucsrfields_get_fields_value(0, "x", v, 0, &code), 0);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(ucsrfields_get_fields_value(reader_, nullptr, v, 0, &code), 0);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(ucsrfields_get_fields_value(reader_, "x", 0, 0, &code), 0);
  EXPECT_EQ(code, 3u);
  // -1 marks the bad handle, since 0 is a valid index and a valid count.
  EXPECT_EQ(ucsrfields_get_current_index(0), -1);
  EXPECT_EQ(ucsrfields_get_remaining_field_count(0), -1);
}

}  // namespace
