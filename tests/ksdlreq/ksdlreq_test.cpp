/*
 * Checks the request documents that the ksdlreq writers put into a stream. A test builds sets of
 * key and value pairs and perhaps an entry through the fixture, calls a writer, and compares the
 * stream's bytes with the expected document. Other tests cover the UTF-16 form, refused arguments,
 * well-formedness as xmllint sees it, and copies of a concealed value left in freed memory. The
 * fixture keeps the handles it creates and destroys them after the test.
 */
#include "ksdlreq/ksdlreq.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "entry/entry.h"
#include "mstring/mstring.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "support/heap_hooks.h"
#include "support/units_fixture.h"
#include "support/xmllint.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

// The UTF-8 byte order mark, three bytes that come before the XML declaration.
const std::string bom = "\xEF\xBB\xBF";
// The tests compare whole documents, so the single quotes, blank lines and tabs here and in the
// expected bodies are part of what is checked.
const std::string head = "<?xml version='1.0' encoding='utf-8'?>\n\n<kestrin-ksdl-request version='3.0'>\n\n";
const std::string tail = "</kestrin-ksdl-request>\n";

// The helpers record each handle they return in one of the vectors below, so a test can create
// objects inside a call's arguments without keeping them.
class Requests : public UnitsUpTo<unit_index_ksdlreq> {
 protected:
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    for (uint32_t set : sets_) setdata_object_destroy(set);
    for (uint32_t e : entries_) entry_object_destroy(e);
    for (mstream_handle m : streams_) mstream_object_destroy(m);
    // Comes last, because the destroy calls above still need the units running.
    UnitsUpTo<unit_index_ksdlreq>::TearDown();
  }

  // UTF-8 text into a new string.
  ustring text(const std::string& value) {
    const ustring s = ustring_object_create();
    const mstring_handle bytes = mstring_object_create();
    // The buffer record takes a pointer to non-const characters, hence the cast; here it serves as
    // the source of the load.
    const buffer_record buffer{static_cast<uint32_t>(value.size()),
                               const_cast<char*>(value.data())};
    EXPECT_EQ(mstring_load_from_buffer(bytes, &buffer), 1);
    // An empty value skips the conversion, and the new string is returned as it was created.
    if (!value.empty()) {
      EXPECT_EQ(stringconv_ustring_from_mstring_utf8(s, bytes), 1);
    }
    mstring_object_destroy(bytes);
    strings_.push_back(s);
    return s;
  }

  // A set with room for capacity pairs (0: left uninitialised) holding the pairs given.
  uint32_t set(const pairs& content, int32_t capacity = -1) {
    const uint32_t s = setdata_object_create();
    sets_.push_back(s);
    // By default the capacity is the number of pairs, which gives a full set. A larger one leaves
    // the set incomplete: one pair with capacity 2 is what the failure test uses.
    if (capacity < 0) capacity = static_cast<int32_t>(content.size());
    if (capacity > 0) {
      EXPECT_EQ(setdata_init(s, capacity), 1);
    }
    for (const auto& [key, value] : content) EXPECT_EQ(setdata_add_data(s, text(key), text(value)), 1);
    return s;
  }

  // An empty value is not set at all, so the entry stays as if nothing had been typed. With
  // concealed set, the entry is initialised as concealed text instead of plain text.
  uint32_t text_entry(const std::string& key, const std::string& value, bool concealed = false) {
    const uint32_t e = entry_object_create();
    entries_.push_back(e);
    if (concealed) {
      EXPECT_EQ(entry_init_concealed_text(e, text(key), 256), 1);
    } else {
      EXPECT_EQ(entry_init_text(e, text(key), 256, text("")), 1);
    }
    if (!value.empty()) {
      EXPECT_EQ(entry_set_text_value(e, text(value)), 1);
    }
    return e;
  }

  // An entry that exists but was never initialised. The button writer accepts it, whereas it
  // refuses the handle of a destroyed entry.
  uint32_t no_entry() {
    const uint32_t e = entry_object_create();
    entries_.push_back(e);
    return e;
  }

  mstream_handle stream(const std::string& content = "") {
    const mstream_handle m = mstream_object_create();
    streams_.push_back(m);
    const buffer_record buffer{static_cast<uint32_t>(content.size()),
                               const_cast<char*>(content.data())};
    mstream_write_from_buffer(m, &buffer);
    return m;
  }

  // Rewinds first, so the whole content is returned wherever the position stood. The call moves
  // the position of the stream it reads.
  static std::string bytes(mstream_handle m) {
    std::string out(static_cast<size_t>(mstream_get_size(m)), '\0');
    mstream_set_position(m, 0);
    const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    mstream_read_to_buffer(m, &buffer, &count);
    return out;
  }

  std::vector<ustring> strings_;
  std::vector<uint32_t> sets_;
  std::vector<uint32_t> entries_;
  std::vector<mstream_handle> streams_;
};

TEST_F(Requests, AnOpenRequestWithNothingSetIsByteExact) {
  // The stream starts with other content, and the exact comparison below shows that the writer
  // replaces it and does not append.
  const mstream_handle out = stream("old content that goes");
  ASSERT_EQ(ksdlreq_forge_request_document_open(out, set({}, 0), ksdlreq_encoding_utf8), 1);
  EXPECT_EQ(bytes(out), bom + head +
                            "\t<request wanted='ksdl-document' navigation='open'/>\n\n"
                            "\t<session-fields/>\n\n\t<file-fields/>\n\n\t<entry-fields/>\n\n" +
                            tail);
  EXPECT_EQ(mstream_get_position(out), static_cast<uint32_t>(mstream_get_size(out)));
}

// Values are escaped ("&" and "<" only), an apostrophe in a text stays, and an entry with nothing
// typed keeps its empty field.
TEST_F(Requests, AButtonRequestCarriesTheSessionPairsAndTheEntry) {
  const mstream_handle out = stream();
  ASSERT_EQ(ksdlreq_forge_request_document_button(out, set({{"sid", "a&b<c'"}}), set({}, 0),
                                                  text_entry("user-name", ""),
                                                  ksdlreq_encoding_utf8),
            1);
  EXPECT_EQ(bytes(out), bom + head +
                            "\t<request wanted='ksdl-document' navigation='button'/>\n\n"
                            "\t<session-fields>\n"
                            "\t\t<field key='sid'>a&amp;b&lt;c'</field>\n"
                            "\t</session-fields>\n\n"
                            "\t<file-fields/>\n\n"
                            "\t<entry-fields>\n"
                            "\t\t<field key='user-name'></field>\n"
                            "\t</entry-fields>\n\n" +
                            tail);
}

// These three writers share one signature: stream, session set, file set, encoding. The open
// writer takes no file set and the button writer also takes an entry, so those two have tests of
// their own.
TEST_F(Requests, EveryWriterNamesItsRequestAndKeepsThePairsInOrder) {
  using writer = int32_t (*)(mstream_handle, uint32_t, uint32_t, int32_t);
  struct Case {
    writer forge;
    std::string request;
  };
  const Case cases[] = {
      {ksdlreq_forge_request_document_next, "wanted='ksdl-document' navigation='next'"},
      {ksdlreq_forge_request_document_redirect, "wanted='ksdl-document' navigation='redirect'"},
      {ksdlreq_forge_request_image_file, "wanted='auxiliary-file' kind='image'"},
  };
  for (const Case& c : cases) {
    const mstream_handle out = stream();
    // Key b is added before a, so a writer that sorted the keys would fail. The value ending in
    // two brackets and a greater-than sign covers the one sequence in which XML text must escape
    // that sign.
    ASSERT_EQ(c.forge(out, set({{"s", "1"}}), set({{"b", "2"}, {"a", "é]]>"}}),
                      ksdlreq_encoding_utf8),
              1)
        << c.request;
    const std::string document = bytes(out);
    EXPECT_EQ(document, bom + head + "\t<request " + c.request + "/>\n\n" +
                            "\t<session-fields>\n\t\t<field key='s'>1</field>\n\t</session-fields>\n\n"
                            "\t<file-fields>\n\t\t<field key='b'>2</field>\n"
                            "\t\t<field key='a'>é]]&gt;</field>\n\t</file-fields>\n\n"
                            "\t<entry-fields/>\n\n" +
                            tail);
  }
}

// The UTF-16 form is the same text, every character in two bytes, low byte first, after FF FE.
TEST_F(Requests, TheUtf16FormIsLittleEndianAfterItsMark) {
  const mstream_handle utf8 = stream();
  const mstream_handle utf16 = stream();
  // The value has characters of two, three and four bytes in UTF-8. The last, U+1F600, lies beyond
  // the 16-bit range and is the surrogate pair D83D DE00 in UTF-16.
  ASSERT_EQ(ksdlreq_forge_request_document_button(utf8, set({{"k", "ü中\xF0\x9F\x98\x80"}}),
                                                  set({}, 0), no_entry(), ksdlreq_encoding_utf8),
            1);
  ASSERT_EQ(ksdlreq_forge_request_document_button(utf16, set({{"k", "ü中\xF0\x9F\x98\x80"}}),
                                                  set({}, 0), no_entry(), ksdlreq_encoding_utf16),
            1);
  // The expected form is derived from the UTF-8 document: its three-byte mark is cut off and the
  // encoding name in the declaration is changed, then the text is converted.
  std::string expected_text = bytes(utf8).substr(3);
  expected_text.replace(expected_text.find("utf-8"), 5, "utf-16");
  const ustring as_text = text(expected_text);
  const mstring_handle expected = mstring_object_create();
  // The converted text has to start with the mark FF FE too, since it is compared with the whole
  // stream below.
  ASSERT_EQ(stringconv_mstring_utf16_from_ustring(expected, as_text, 0, 1), 1);
  std::string expected_bytes(static_cast<size_t>(mstring_length(expected)), '\0');
  const buffer_record buffer{static_cast<uint32_t>(expected_bytes.size()), expected_bytes.data()};
  uint32_t count = 0;
  ASSERT_EQ(mstring_save_to_buffer(&buffer, expected, &count), 1);
  mstring_object_destroy(expected);
  const std::string got = bytes(utf16);
  ASSERT_GE(got.size(), 4u);
  // The length is given because the fourth byte is zero, and a plain C string would end before it.
  EXPECT_EQ(got.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(got, expected_bytes);
}

// Every failure leaves the stream as it was.
TEST_F(Requests, BadArgumentsAndIncompleteSetsFailWithoutTouchingTheStream) {
  const mstream_handle out = stream("kept");
  const uint32_t good = set({{"k", "v"}});
  // Room for two pairs but only one added, which the writers refuse both as a session set and as a
  // file set.
  const uint32_t incomplete = set({{"k", "v"}}, 2);
  pairs seventeen;
  // Adds k0 to k15, sixteen pairs, for the call at the end that must succeed.
  for (int i = 0; i < 16; ++i) seventeen.push_back({"k" + std::to_string(i), "v"});
  const uint32_t dead_set = set({}, 0);
  setdata_object_destroy(dead_set);
  // set() has just put this handle last in sets_. Taking it out keeps TearDown() from destroying
  // it a second time.
  sets_.pop_back();
  // Created directly and not through no_entry(), so it is not in entries_ and needs no removal.
  const uint32_t dead_entry = entry_object_create();
  entry_object_destroy(dead_entry);
  struct Case {
    const char* what;
    int32_t result;
  };
  // The calls run while the array is being built, so when the loop starts the stream has already
  // been through each call that was given it.
  const Case cases[] = {
      {"dead stream", ksdlreq_forge_request_document_open(0, good, ksdlreq_encoding_utf8)},
      {"encoding 103", ksdlreq_forge_request_document_open(out, good, 103)},
      {"encoding 100", ksdlreq_forge_request_document_next(out, good, good, 100)},
      {"dead session set", ksdlreq_forge_request_document_open(out, dead_set, ksdlreq_encoding_utf8)},
      {"dead file set",
       ksdlreq_forge_request_image_file(out, good, dead_set, ksdlreq_encoding_utf8)},
      {"incomplete session set",
       ksdlreq_forge_request_document_redirect(out, incomplete, good, ksdlreq_encoding_utf8)},
      {"incomplete file set",
       ksdlreq_forge_request_document_next(out, good, incomplete, ksdlreq_encoding_utf8)},
      {"dead entry", ksdlreq_forge_request_document_button(out, good, good, dead_entry,
                                                           ksdlreq_encoding_utf8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_EQ(bytes(out), "kept") << c.what;
  }
  // Sixteen pairs are the most a set holds.
  EXPECT_EQ(ksdlreq_forge_request_document_open(out, set(seventeen), ksdlreq_encoding_utf8), 1);
}

TEST_F(Requests, XmllintAcceptsEveryRequest) {
  ASSERT_TRUE(xmllint_is_installed())
      << "xmllint (Debian package libxml2-utils) is needed: run tools/install-deps.sh";
  // Holds the characters with a meaning in XML, the sequence that may not stand in text, and two
  // characters outside ASCII.
  const std::string awkward = "&<>'\"]]>ü中";
  for (int32_t encoding : {ksdlreq_encoding_utf8, ksdlreq_encoding_utf16}) {
    // The key needs care as well: it is written into an attribute in single quotes, so an
    // apostrophe in it would end the value early if left as it is.
    const uint32_t session = set({{"s&<'", awkward}, {"t", "x"}});
    const uint32_t file = set({{"f", awkward}});
    const mstream_handle documents[] = {stream(), stream(), stream(), stream(), stream()};
    ASSERT_EQ(ksdlreq_forge_request_document_open(documents[0], session, encoding), 1);
    ASSERT_EQ(ksdlreq_forge_request_document_button(documents[1], session, file,
                                                    text_entry("e", awkward), encoding),
              1);
    ASSERT_EQ(ksdlreq_forge_request_document_next(documents[2], session, file, encoding), 1);
    // This request has an empty session set and the next an empty file set, so empty sections go
    // through xmllint too.
    ASSERT_EQ(ksdlreq_forge_request_document_redirect(documents[3], set({}, 0), file, encoding), 1);
    ASSERT_EQ(ksdlreq_forge_request_image_file(documents[4], session, set({}, 0), encoding), 1);
    for (mstream_handle d : documents) {
      const std::string document = bytes(d);
      EXPECT_EQ(xmllint_complaints(document), "") << document;
    }
  }
}

// A concealed value travels in the body and nowhere else: no block the writer allocates and frees
// still holds it, in code points or in either encoding.
TEST_F(Requests, AConcealedValueLeavesNoCopyInTheHeap) {
  ASSERT_TRUE(heap_hooks::install());
  const std::string secret = "Zq7-secret-pin";
  // Each ASCII character is widened to one element, giving the secret as 4-byte code points and as
  // 2-byte units. The needles are the raw bytes of these forms and of the plain string.
  std::u32string as_points(secret.begin(), secret.end());
  std::u16string as_units(secret.begin(), secret.end());
  const std::string needles[] = {
      std::string(reinterpret_cast<const char*>(as_points.data()), as_points.size() * 4),
      secret,
      std::string(reinterpret_cast<const char*>(as_units.data()), as_units.size() * 2),
  };
  // Enough fields that the working text grows after the secret is in.
  pairs many;
  // Sixteen values of 250 characters are 4000 per set, and the session and file sets both carry
  // them.
  for (int i = 0; i < 16; ++i) many.push_back({"key" + std::to_string(i), std::string(250, 'v')});
  const uint32_t session = set(many);
  const uint32_t file = set(many);
  for (int32_t encoding : {ksdlreq_encoding_utf8, ksdlreq_encoding_utf16}) {
    // The entry and its value are made before the search is switched on, so blocks freed while
    // building them are not counted.
    const uint32_t e = text_entry("pin", secret, true);
    for (int n = 0; n < 3; ++n) {
      const std::string& needle = needles[n];
      const mstream_handle out = stream();
      // The search is on just for the writer's call. It is switched off before anything else runs,
      // because the test itself handles copies of the secret, for example when bytes() reads the
      // body.
      heap_hooks::search(needle.data(), static_cast<uint32_t>(needle.size()));
      const int32_t done = ksdlreq_forge_request_document_button(out, session, file, e, encoding);
      heap_hooks::search(nullptr, 0);
      ASSERT_EQ(done, 1);
      EXPECT_EQ(heap_hooks::needle_found, 0) << encoding << " " << n;
      // Shows that the hooks really looked at freed blocks; without it, a search that saw nothing
      // would also report no needle.
      EXPECT_GT(heap_hooks::needle_blocks_searched, 100);
      // The body holds the secret in the encoding of the request: needle 1 for UTF-8 and needle 2
      // for UTF-16. This proves that the needle is the right byte pattern, so not finding it in
      // the heap means something.
      if (n == (encoding == ksdlreq_encoding_utf8 ? 1 : 2)) {
        EXPECT_NE(bytes(out).find(needle), std::string::npos) << "the body holds it";
      }
    }
  }
}

TEST_F(Requests, TheUnitTakesOffOnce) {
  // The fixture has already started the unit, so it reports that it is running and a second
  // takeoff is refused with 0.
  EXPECT_EQ(ksdlreq_unit_is_cruising(), 1);
  EXPECT_EQ(ksdlreq_unit_takeoff(), 0);
}

}  // namespace
