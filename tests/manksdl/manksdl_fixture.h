// A slide manager, documents as bytes, and the manager's tables for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manksdl/manksdl-internal.h"
#include "rootclass/rootclass.h"
#include "support/units_fixture.h"

// Gives each test a running library and one manager, and turns plain strings into the handles that
// the manager's functions take. The helpers bytes, text and stream record what they create, so a
// test can pass their results straight into a call and leave the destroying to TearDown. Tests
// parse through parse and then look at the outcome through record and tables, which need manager_
// to be live.
class Manager : public UnitsUpTo<unit_index_manksdl> {
 public:
  static std::string document(const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n" +
           children + "</kestrin-ksdl>\n";
  }

 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_manksdl>::SetUp();
    manager_ = manksdl_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // The manager goes first, while every handle that a test gave it is still live; the units go
    // down last, after the objects that need them.
    EXPECT_EQ(manksdl_object_destroy(manager_), 1);
    for (mstring_handle m : bytes_) mstring_object_destroy(m);
    for (ustring s : strings_) ustring_object_destroy(s);
    for (mstream_handle s : streams_) mstream_object_destroy(s);
    UnitsUpTo<unit_index_manksdl>::TearDown();
  }
  mstring_handle bytes(const std::string& b) {
    const mstring_handle m = mstring_object_create();
    buffer_record buffer{static_cast<uint32_t>(b.size()), const_cast<char*>(b.data())};
    // An empty string is not loaded; the new object is simply left empty.
    if (!b.empty()) {
      EXPECT_EQ(mstring_load_from_buffer(m, &buffer), 1);
    }
    bytes_.push_back(m);
    return m;
  }
  ustring text(const std::string& value) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, value.c_str(), 0);
    strings_.push_back(s);
    return s;
  }
  mstream_handle stream(const std::string& b) {
    const mstream_handle s = mstream_object_create();
    buffer_record buffer{static_cast<uint32_t>(b.size()), const_cast<char*>(b.data())};
    if (!b.empty()) {
      EXPECT_EQ(mstream_write_from_buffer(s, &buffer), 1);
    }
    streams_.push_back(s);
    return s;
  }
  static std::string sample(const char* name) {
    // Binary mode keeps the file's bytes unchanged. A sample that cannot be opened gives an empty
    // string, which parse then refuses.
    std::ifstream in(std::string(KPRT_SOURCE_DIR "/tests/ksdlelem/samples/") + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Parses UTF-8 bytes with the given kind; the failure code, 0 on success.
  int32_t parse(const std::string& document_bytes, int32_t kind = 1) {
    // Starts at -1 so that a failure that sets no code is not taken for the 0 of success.
    int32_t code = -1;
    const int32_t ok = manksdl_parse_perform(manager_, manksdl_encoding_utf8, manksdl_version_3_0,
                                             kind, bytes(document_bytes), &code);
    if (ok == 0 && code == manksdl_parse_validation_error) {
      // Shown with the failure, so that a document the validator refuses says why.
      ustring message = text("");
      int32_t ignored = 0;
      manksdl_parse_get_validation_error_info(manager_, &message, &ignored);
      std::string shown;
      for (int32_t i = 1; i <= ustring_length(message); ++i) {
        // Characters from 128 up are printed as question marks.
        shown += static_cast<char>(ustring_char(message, i) < 128 ? ustring_char(message, i) : '?');
      }
      std::printf("validation: %s\n", shown.c_str());
    }
    return ok == 1 ? 0 : code;
  }
  manksdl_record* record() const { return manksdl_find(manager_); }
  manksdl_tables* tables() const { return record()->tables; }
  // The uses of the resource whose element declared this identifier.
  int32_t resource_uses(const char* id) {
    const int32_t i = manksdl_find_resource(record(), text(id));
    // -1 marks an identifier that was not declared, apart from a declared resource with 0 uses.
    return i < 0 ? -1 : tables()->resources[i].uses;
  }
  uint32_t manager_ = 0;
  std::vector<mstring_handle> bytes_;
  std::vector<ustring> strings_;
  std::vector<mstream_handle> streams_;
};
