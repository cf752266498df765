/*
 * Feeds lookup answers to the manknsl parser and checks the code, the fault position and the data
 * that come back. One valid XML document is the base: changed() damages chosen pieces of it,
 * bytes() wraps the result, perform() clears the shared manager and parses, and the getters or
 * validation_error() read the outcome from that manager. The manager keeps the outcome of one
 * perform until it is cleared, so getters come after a perform and a clear comes before the next
 * one. Expected lines and columns follow from the layout of the valid document, so moving an
 * element there shifts the numbers in the case table. The last test repeats a parse with one
 * allocation after another failing and compares heap block counts.
 */
#include "manknsl/manknsl.h"

#include <string>
#include <string_view>
#include <vector>

#include "callmem/callmem.h"
#include "knslva/knslva.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrva/ucsr_fixture.h"
#include "ucsrva/ucsrva.h"
#include "xmlerr/xmlerr.h"

namespace {

// The lookup file name of an ASCII address: four base-36 digits per character.
std::string lookup_name(std::string_view network, std::string_view site) {
  // Digits are filled from the right, so small values are padded with zeros: 'k' is 107 = 2*36 +
  // 35 and becomes "002z". The unsigned char keeps bytes from 0x80 up from turning into huge
  // values when widened.
  const auto base36 = [](std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
      char digits[4];
      uint32_t v = c;
      for (int k = 3; k >= 0; --k, v /= 36)
        digits[k] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
      out.append(digits, 4);
    }
    return out;
  };
  // The '*' of the address is not encoded; the literal ".lookup." takes its place between the two
  // parts. For "kestrin" and "demo" the site part is "002s002t00310033".
  return base36(network) + ".lookup." + base36(site) + ".knsl";
}

// A valid answer for "kestrin*demo", indented so that every element starts at its own column.
const std::string valid_answer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"  // 1
    "<kestrin-knsl version=\"4.0\">\n"              // 2
    "  <udsm-protect key-name=\"\">\n"              // 3
    "    <!-- signed part -->\n"                    // 4
    "    <record type=\"kestrin-address-lookup\" name=\"" +
    lookup_name("kestrin", "demo") +
    "\" ttl=\"86400\" expiration=\"2027-06-30T00:00:00Z\">\n"                                  // 5
    "      <kestrin-address-lookup>\n"                                                         // 6
    "        <preferred-form-kestrin-address>kestrin*demo</preferred-form-kestrin-address>\n"  // 7
    "        <intended-audience>\n"                                                            // 8
    "          <age category=\"suitable-for-all\"/>\n"                                         // 9
    "          <location countries=\"all\"/>\n"                                                // 10
    "        </intended-audience>\n"                                                           // 11
    "        <registrant><name>Demo</name></registrant>\n"                                     // 12
    "        <kestrin-site online=\"yes\">\n"                                                  // 13
    "          <kestrin-site-root-directory>\n"                                                // 14
    "            <ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location>"
    "<domain-name>demo.example.org</domain-name><port>80</port>"
    "<directory>/sites/demo</directory></ucsr-path>\n"           // 15
    "          </kestrin-site-root-directory>\n"                 // 16
    "          <ksdl-documents>\n"                               // 17
    "            <version>3.0</version>\n"                       // 18
    "            <encoding>UTF-8</encoding>\n"                   // 19
    "          </ksdl-documents>\n"                              // 20
    "          <home-slide-file>/home.ksdl</home-slide-file>\n"  // 21
    "        </kestrin-site>\n"                                  // 22
    "      </kestrin-address-lookup>\n"                          // 23
    "    </record>\n"                                            // 24
    "    <udsm-signature/>\n"                                    // 25
    "    <!-- end of the signed part -->\n"                      // 26
    "  </udsm-protect>\n"                                        // 27
    "</kestrin-knsl>\n";                                         // 28

const std::string_view valid_root_directory =
    "<ucsr-path network='IP_DNS_TCP_HTTP'>\n\t<location>public</location>\n"
    "\t<domain-name>demo.example.org</domain-name>\n\t<port>80</port>\n"
    "\t<directory>/sites/demo</directory>\n</ucsr-path>\n";

const std::string site_part =
    "        <kestrin-site online=\"yes\">\n"
    "          <kestrin-site-root-directory>\n"
    "            <ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location>"
    "<domain-name>demo.example.org</domain-name><port>80</port>"
    "<directory>/sites/demo</directory></ucsr-path>\n"
    "          </kestrin-site-root-directory>\n"
    "          <ksdl-documents>\n"
    "            <version>3.0</version>\n"
    "            <encoding>UTF-8</encoding>\n"
    "          </ksdl-documents>\n"
    "          <home-slide-file>/home.ksdl</home-slide-file>\n"
    "        </kestrin-site>\n";

// The valid answer with each (from, to) change applied; every from occurs exactly once.
std::string changed(std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
  // Changes apply in list order to the text as already changed, so a later search text must be
  // unique after the earlier replacements, not just in the valid answer.
  std::string text = valid_answer;
  for (const auto& [from, to] : changes) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The second search starts one character further on, so overlapping repeats count too. When
    // the first search found nothing, npos + 1 wraps to 0 and this search finds nothing either, so
    // a missing text is reported once, by the check above.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " occurs twice";
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Built during static initialisation, which runs in order of definition within a file. It
// therefore has to stay below valid_answer and site_part, which changed() and its argument read.
const std::string offline_answer =
    changed({{site_part, "        <kestrin-site online=\"no\"/>\n"}});

// A stand-in for the network "IP_DNS_TCP_HTTP" while its own unit is not in the table: it accepts
// the fields location, domain-name, port and directory in that order, with location "public",
// "private" or "loopback", and refuses anything else with 300007.
struct stand_in_network {
  // The functions that open, close or create report success and those that would transfer data
  // report failure, so a parse can use the network's validation but no fetch gets going. Only
  // validate does real work.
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
  // Parses the path into a temporary validator object and accepts it only with exactly four
  // fields. The four keys are then compared by position, so the right fields in another order are
  // refused as well.
  static int32_t validate(ustring path, ucsr_fields_error* error) {
    const ucsrva block = ucsrva_object_create();
    const xmlerr err = xmlerr_object_create();
    uint32_t code = 0;
    // Each later step runs only while ok holds, so fields are read only from a block that parsed
    // and has all four of them.
    bool ok = ucsrva_parse(block, ucsrva_kind_path, path, 16, err, &code) == 1 &&
              ucsrva_get_field_count(block) == 4;
    const char* keys[] = {"location", "domain-name", "port", "directory"};
    for (uint32_t k = 0; k < 4 && ok; ++k) {
      ok = ustring_same_string(ucsrva_get_field_key_ref(block, k), keys[k]) == 1;
    }
    // Field 0 is known to be the location here, since the key loop has passed. The values of the
    // other three fields are not looked at. "loopback" is accepted at this level, so when this
    // table is in use the 305007 expected for a loopback root directory has to come from the
    // caller, while "moon" is refused right here.
    if (ok) {
      const ustring location = ucsrva_get_field_value_ref(block, 0);
      ok = ustring_same_string(location, "public") == 1 ||
           ustring_same_string(location, "private") == 1 ||
           ustring_same_string(location, "loopback") == 1;
    }
    // Both temporaries are destroyed before the result is decided, so refused paths leave nothing
    // behind either. The leak test counts on that.
    ucsrva_object_destroy(block);
    xmlerr_object_destroy(err);
    // The error record is written only on refusal; on success the caller's record stays as it was.
    if (!ok) *error = {300007, 0};
    return ok ? 1 : 0;
  }
  static ucsr_network_functions table() {
    // Entries are matched to the members of ucsr_network_functions by position, so this order must
    // follow that struct. Functions with the same signature share a body: one fills three slots,
    // block two and fetch three.
    return {object_create, one,     one,     one,   path_open, close,     begin, proceed, block,
            block,         nullptr, nullptr, fetch, fetch,     get_error, fetch, validate};
  }
};

// Keeps one manager and one requested address, "kestrin*demo", for the length of a test. Handles
// made through address() and bytes() are collected and destroyed in TearDown, so tests can create
// them inline as arguments.
class LookupAnswer : public UcsrTest<unit_index_manknsl> {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below already create strings and call into the
    // units; TearDown mirrors this by calling the base last.
    UcsrTest<unit_index_manknsl>::SetUp();
    network_name_ = make("IP_DNS_TCP_HTTP");
    ucsr_network_functions found{};
    // The network is registered here only if no functions are found under that name, so a real
    // implementation takes precedence once one is present.
    if (ucsrswitch_get_network_functions(network_name_, &found) != 1) {
      const ucsr_network_functions table = stand_in_network::table();
      ASSERT_EQ(ucsrswitch_network_register(network_name_, &table), 1);
      // Set only after the registration has succeeded, since a failed ASSERT leaves SetUp.
      // TearDown then unregisters only what this fixture registered.
      registered_ = true;
    }
    requested_ = address("kestrin*demo");
    manager_ = manknsl_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // The manager goes first, before the addresses and documents that were handed to it, and the
    // network is unregistered only once the manager is gone.
    manknsl_object_destroy(manager_);
    for (uint32_t a : addresses_) manikap_kestrin_address_object_destroy(a);
    for (mstring_handle m : documents_) mstring_object_destroy(m);
    if (registered_) {
      EXPECT_EQ(ucsrswitch_network_unregister(network_name_), 1);
    }
    UcsrTest<unit_index_manknsl>::TearDown();
  }

  // A parsed address object of an ASCII address, destroyed at the end of the test.
  uint32_t address(std::string_view text) {
    // The ASCII text goes through a list of code points, because the address parser takes such a
    // list and not a string. The list is needed only for the parse and is destroyed straight after
    // it. The checks are EXPECT and not ASSERT because the function returns a value, and ASSERT
    // works only in functions returning void.
    const uint32_t a = manikap_kestrin_address_object_create();
    const uint32_t points = nlist_int32_object_create();
    EXPECT_EQ(stringconv_nlist_from_ustring(points, make(text)), 1);
    int32_t error = 0;
    EXPECT_EQ(manikap_kestrin_address_parse(a, points, &error), 1) << text;
    nlist_int32_object_destroy(points);
    addresses_.push_back(a);
    return a;
  }
  mstring_handle bytes(std::string_view text) {
    const mstring_handle m = mstring_object_create();
    // Recorded before loading, so the object is destroyed in TearDown even when the load below
    // fails its check.
    documents_.push_back(m);
    // An empty text skips the load and hands over the new, still empty object; the "empty" case
    // relies on this to reach code 100104.
    if (!text.empty()) {
      // buffer_record also serves for saving, so its pointer is not const; the cast is there
      // because the source text is.
      buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char*>(text.data())};
      EXPECT_EQ(mstring_load_from_buffer(m, &buffer), 1);
    }
    return m;
  }
  // Performs on a cleared manager; 0 on success, else the code.
  uint32_t perform(std::string_view text) {
    // A second perform without a clear is refused with 100106, so clearing here is what lets a
    // test call this helper repeatedly with independent results.
    EXPECT_EQ(manknsl_clear(manager_), 1);
    uint32_t code = 0;
    const int32_t result = manknsl_parse_lookup_perform(manager_, requested_, manknsl_kind_lookup,
                                                        manknsl_version_knsl4, bytes(text), &code);
    return result == 1 ? 0 : code;
  }
  manknsl_error_info validation_error() {
    // Folds two outcomes into one record: the validation error itself, or the getter's own refusal
    // code with line and column left at 0. The two can be told apart in the case table, as
    // refusals there are 100303 to 100305 and validation errors start at 301003.
    manknsl_error_info info{0, 0, 0};
    uint32_t code = 0;
    if (manknsl_parse_lookup_get_validation_error_info(manager_, &info, &code) != 1) {
      info.code = code;
    }
    return info;
  }

  manknsl manager_ = 0;
  uint32_t requested_ = 0;

 private:
  ustring network_name_ = 0;
  bool registered_ = false;
  std::vector<uint32_t> addresses_;
  std::vector<mstring_handle> documents_;
};

// Reads each piece of data back through the manager after one successful perform, then checks that
// both error getters refuse because there is no error to give.
TEST_F(LookupAnswer, TheValidAnswerGivesItsData) {
  ASSERT_EQ(perform(valid_answer), 0u);
  uint32_t code = 0;
  // Starts at a value that is neither 0 nor 1, so an output that was not written cannot pass for
  // an answer.
  int32_t online = -1;
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, &online, &code), 1);
  EXPECT_EQ(online, 1);
  int32_t version = 0;
  int32_t encoding = 0;
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_documents_info(manager_, &version, &encoding, &code), 1);
  // These are the manager's own numbers for "3.0" and "UTF-8". The validator uses another
  // numbering: in the next test it gives 301 for the encoding that reads as 401 here.
  EXPECT_EQ(version, 301);
  EXPECT_EQ(encoding, 401);
  const ustring slide = make();
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_home_slide(manager_, slide, &code), 1);
  EXPECT_EQ(text(slide), "/home.ksdl");
  int32_t count = 0;
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir_count(manager_, &count, &code), 1);
  EXPECT_EQ(count, 1);
  const ustring directory = make();
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir(manager_, 0, directory, &code), 1);
  EXPECT_EQ(text(directory), valid_root_directory);
  // Reset so that the code checked below must come from the refused call. Index 1 equals the
  // count, which makes it the first index out of range.
  code = 0;
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir(manager_, 1, directory, &code), 0);
  EXPECT_EQ(code, 100805u);
  const uint32_t preferred = manikap_kestrin_address_object_create();
  EXPECT_EQ(manknsl_parse_lookup_get_preferred_form(manager_, preferred, &code), 1);
  int32_t same = 0;
  int32_t error = 0;
  // The preferred form was read into a separate address object, so this compares the address
  // stored in the answer with the requested one, not an object with itself.
  EXPECT_EQ(manikap_kestrin_address_check_identical(preferred, requested_, &same, &error), 1);
  EXPECT_EQ(same, 3);
  manikap_kestrin_address_object_destroy(preferred);
  // No error to read after a success.
  manknsl_error_info info{};
  // A success gives the error getters nothing to return, so each refuses with its own code. 100304
  // is also what successful rows carry in the case table.
  EXPECT_EQ(manknsl_parse_lookup_get_xml_error_info(manager_, &info, &code), 0);
  EXPECT_EQ(code, 100204u);
  EXPECT_EQ(manknsl_parse_lookup_get_validation_error_info(manager_, &info, &code), 0);
  EXPECT_EQ(code, 100304u);
}

// Calls the validator directly, without the manager. It takes the document as a string, where a
// perform takes bytes, and it exposes values that the manager's getters do not, such as the record
// name.
TEST_F(LookupAnswer, TheValidatorKeepsTheValuesItMet) {
  const knslva va = knslva_object_create();
  const knslerr error = knslerr_object_create();
  const xmlerr xml = xmlerr_object_create();
  ASSERT_EQ(knslva_parse(va, make(valid_answer), error, xml), 1);
  EXPECT_EQ(knslva_get_record_type(va), 103);
  const mstring_handle name = knslva_get_record_name_ref(va);
  // Sized to the stored length beforehand, since the buffer record below points straight into this
  // string's storage. The string must not be resized between that line and the save.
  std::string name_bytes(static_cast<size_t>(mstring_length(name)), '\0');
  buffer_record buffer{static_cast<uint32_t>(name_bytes.size()), name_bytes.data()};
  uint32_t copied = 0;
  EXPECT_EQ(mstring_save_to_buffer(&buffer, name, &copied), 1);
  // Written out in full rather than built with lookup_name(), so it also checks that helper. The
  // 'i' of "kestrin", for example, is 105 = 2*36 + 33 and gives "002x".
  EXPECT_EQ(name_bytes, "002z002t003700380036002x0032.lookup.002s002t00310033.knsl");
  EXPECT_EQ(knslva_get_kestrin_site_online(va), 201);
  EXPECT_EQ(knslva_get_ucsr_path_count(va), 1);
  EXPECT_EQ(text(knslva_get_ucsr_path_ref(va, 0)), valid_root_directory);
  EXPECT_EQ(knslva_get_ucsr_path_ref(va, 1), 0u);
  EXPECT_EQ(text(knslva_get_ksdl_documents_version_ref(va)), "3.0");
  EXPECT_EQ(knslva_get_ksdl_documents_encoding(va), 301);
  EXPECT_EQ(text(knslva_get_home_slide_file_ref(va)), "/home.ksdl");

  // Offline: the online-only getters give none.
  ASSERT_EQ(knslva_parse(va, make(offline_answer), error, xml), 1);
  // The same validator is parsed into again without a clear, so these checks also show that
  // nothing from the online answer is left over.
  EXPECT_EQ(knslva_get_kestrin_site_online(va), 202);
  // Without a site the count is -1 and not 0, which keeps "no site data" apart from a count of
  // none. The references read as 0 and the encoding as 300.
  EXPECT_EQ(knslva_get_ucsr_path_count(va), -1);
  EXPECT_EQ(knslva_get_ucsr_path_ref(va, 0), 0u);
  EXPECT_EQ(knslva_get_ksdl_documents_version_ref(va), 0u);
  EXPECT_EQ(knslva_get_ksdl_documents_encoding(va), 300);
  EXPECT_EQ(knslva_get_home_slide_file_ref(va), 0u);

  // Arguments of the wrong type raise nothing; a bad handle reads as none.
  EXPECT_EQ(knslva_parse(va, error, error, xml), 0);
  EXPECT_EQ(knslva_parse(va, make(valid_answer), xml, xml), 0);
  EXPECT_EQ(knslerr_error_raised(error), 0);
  EXPECT_EQ(xmlerr_error_raised(xml), 0);
  EXPECT_EQ(knslva_get_record_type(0), 100);
  EXPECT_EQ(knslva_get_kestrin_site_online(0), 200);
  EXPECT_EQ(knslva_get_ucsr_path_count(0), -1);
  EXPECT_EQ(knslva_clear(va), 1);
  // After a clear the record type reads 100, the same value as for a bad handle.
  EXPECT_EQ(knslva_get_record_type(va), 100);
  EXPECT_EQ(mstring_length(knslva_get_record_name_ref(va)), 0);
  knslva_object_destroy(va);
  knslerr_object_destroy(error);
  xmlerr_object_destroy(xml);
}

// With the site offline, two getters still succeed: online reads 0, and the document information
// gives 300 and 400 as its "none" values. The count, directory and home slide getters fail
// instead, with codes ending in 10 that differ from those for a failed perform.
TEST_F(LookupAnswer, AnOfflineAnswerHasNoSiteData) {
  ASSERT_EQ(perform(offline_answer), 0u);
  uint32_t code = 0;
  int32_t online = -1;
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, &online, &code), 1);
  EXPECT_EQ(online, 0);
  int32_t version = 0;
  int32_t encoding = 0;
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_documents_info(manager_, &version, &encoding, &code), 1);
  EXPECT_EQ(version, 300);
  EXPECT_EQ(encoding, 400);
  int32_t count = 0;
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir_count(manager_, &count, &code), 0);
  // The variable started at 0, so the getter writes -1 even though it reports failure.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(code, 100710u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir(manager_, 0, make(), &code), 0);
  EXPECT_EQ(code, 100810u);
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_home_slide(manager_, make(), &code), 0);
  EXPECT_EQ(code, 100610u);
}

struct answer_case {
  const char* name;
  std::string document;
  uint32_t code;       // of perform, 0 for success
  uint32_t knsl_code;  // of the validation error, or the error getter's code when none was raised
  // Where the start tag of the element at fault begins, not where the wrong character stands. A
  // bad attribute value points to its own element, a misplaced comment to the element containing
  // it: a comment inside the version text gives 18, 13. Both are 0 when no validation error was
  // raised.
  int32_t line;
  int32_t column;
};

// Runs each damaged document through the shared manager and compares the perform code with the
// validation error. Renaming or removing an element takes two changes, one per tag, so that the
// XML stays well-formed and the fault is found by the validator. Some rows carry two faults to fix
// the order of checks: with both a wrong record name and a filled signature, the name is reported.
TEST_F(LookupAnswer, EachFaultHasItsCodeAndPlace) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string longest = valid_answer;
  // Pads with spaces up to exactly the limit. White space after the root element is allowed in
  // XML, so this document still succeeds, and one more space is enough for 100105.
  longest.resize(manknsl_max_document_bytes, ' ');
  // The row using this also changes the record name to match. With only the preferred form
  // changed, name and form would disagree inside the answer, and the row would not reach the
  // comparison with the requested address that gives 100111.
  const std::string other_form = "kestrin*other";
  // The fourth value separates three situations without a validation error. 100303 goes with
  // documents refused for size, emptiness or encoding, 100304 with success, and 100305 with a
  // failure past those checks that raised no validation error: broken XML, a valid answer for
  // another address, or the KSDL version 3.1.
  const answer_case cases[] = {
      {"5,120 bytes", longest, 0, 100304, 0, 0},
      {"5,121 bytes", longest + " ", 100105, 100303, 0, 0},
      {"empty", "", 100104, 100303, 0, 0},
      {"byte-order mark skipped", bom + valid_answer, 0, 100304, 0, 0},
      {"not UTF-8", changed({{"<!-- signed part -->", "<!-- signed \xFF part -->"}}), 100107,
       100303, 0, 0},
      {"no XML declaration", changed({{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", ""}}),
       100108, 100305, 0, 0},
      {"root udsm-protect",
       changed({{"<kestrin-knsl version=\"4.0\">\n", ""}, {"</kestrin-knsl>\n", ""}}), 100109,
       301004, 2, 3},
      {"other root",
       changed({{"<kestrin-knsl version", "<kestrin-ksdl version"},
                {"</kestrin-knsl>", "</kestrin-ksdl>"}}),
       100110, 301003, 2, 1},
      {"version 4.1", changed({{"version=\"4.0\"", "version=\"4.1\""}}), 100110, 303007, 2, 1},
      {"second root attribute", changed({{"version=\"4.0\"", "version=\"4.0\" x=\"1\""}}), 100110,
       303001, 2, 1},
      {"key name k", changed({{"key-name=\"\"", "key-name=\"k\""}}), 100110, 303007, 3, 3},
      {"key name misnamed", changed({{"key-name=\"\"", "key=\"\""}}), 100110, 303002, 3, 3},
      {"comment inside record",
       changed({{"<kestrin-address-lookup>\n", "<!-- moved --><kestrin-address-lookup>\n"}}),
       100110, 305004, 5, 5},
      {"comment after udsm-signature",
       changed({{"<udsm-signature/>\n", "<udsm-signature/><!-- moved -->\n"}}), 100110, 305004, 3,
       3},
      {"comment in a text",
       changed({{"<version>3.0</version>", "<version>3.0<!-- c --></version>"}}), 100110, 305002,
       18, 13},
      {"opening comment after udsm-signature",
       changed({{"<!-- signed part -->\n", ""},
                {"<udsm-signature/>\n", "<udsm-signature/><!-- x -->\n"}}),
       100110, 306002, 3, 3},
      {"closing comment missing", changed({{"<!-- end of the signed part -->\n", ""}}), 100110,
       305003, 3, 3},
      {"record type", changed({{"type=\"kestrin-address-lookup\"", "type=\"other\""}}), 100110,
       303007, 5, 5},
      {"record without ttl", changed({{" ttl=\"86400\"", ""}}), 100110, 303002, 5, 5},
      {"empty expiration", changed({{"2027-06-30T00:00:00Z", ""}}), 100110, 303007, 5, 5},
      {"record name not ASCII", changed({{".knsl\"", ".kn\xC3\xA9l\""}}), 100110, 303007, 5, 5},
      {"record name off by one character", changed({{"00310033.knsl", "00310034.knsl"}}), 100110,
       307001, 5, 5},
      {"record name checked before udsm-signature",
       changed({{"00310033.knsl", "00310034.knsl"},
                {"<udsm-signature/>", "<udsm-signature>s</udsm-signature>"}}),
       100110, 307001, 5, 5},
      {"udsm-signature with content",
       changed({{"<udsm-signature/>", "<udsm-signature>c2lnbmF0dXJl</udsm-signature>"}}), 100110,
       305004, 25, 5},
      {"udsm-signature with an attribute",
       changed({{"<udsm-signature/>", "<udsm-signature key=\"\"/>"}}), 100110, 303001, 25, 5},
      {"preferred form not an address", changed({{">kestrin*demo<", ">kestrin demo<"}}), 100110,
       304014, 7, 9},
      {"preferred form missing",
       changed({{">kestrin*demo</preferred-form-kestrin-address>", "/>"}}), 100110, 304003, 7, 9},
      {"another valid address",
       changed({{">kestrin*demo<", ">" + other_form + "<"},
                {lookup_name("kestrin", "demo"), lookup_name("kestrin", "other")}}),
       100111, 100305, 0, 0},
      {"the same address once normalised", changed({{">kestrin*demo<", ">Kestrin*Demo<"}}), 0,
       100304, 0, 0},
      {"age word", changed({{"suitable-for-all", "for-all"}}), 100110, 303007, 9, 11},
      {"age with a child",
       changed({{"<age category=\"suitable-for-all\"/>",
                 "<age category=\"suitable-for-all\">x</age>"}}),
       100110, 305004, 9, 11},
      {"country list",
       changed({{"<location countries=\"all\"/>",
                 "<location countries=\"include-list\">fr de</location>"}}),
       0, 100304, 0, 0},
      {"country list missing",
       changed({{"<location countries=\"all\"/>", "<location countries=\"exclude-list\"/>"}}),
       100110, 305003, 10, 11},
      {"country list not a text",
       changed({{"<location countries=\"all\"/>",
                 "<location countries=\"include-list\"><c/></location>"}}),
       100110, 305002, 10, 11},
      {"third element not examined",
       changed({{"<registrant><name>Demo</name></registrant>", "<x a=\"1\"><!-- y --></x>"}}), 0,
       100304, 0, 0},
      {"third node a comment",
       changed({{"<registrant><name>Demo</name></registrant>", "<!-- r -->"}}), 100110, 305002, 6,
       7},
      {"element misnamed",
       changed({{"<intended-audience>", "<audience>"}, {"</intended-audience>", "</audience>"}}),
       100110, 305001, 8, 9},
      {"online no with a child", changed({{"online=\"yes\"", "online=\"no\""}}), 100110, 305004, 13,
       9},
      {"online word", changed({{"online=\"yes\"", "online=\"maybe\""}}), 100110, 303007, 13, 9},
      {"encoding utf-8", changed({{">UTF-8<", ">utf-8<"}}), 0, 100304, 0, 0},
      {"encoding UTF-16", changed({{">UTF-8<", ">UTF-16<"}}), 0, 100304, 0, 0},
      {"encoding UTF8", changed({{">UTF-8<", ">UTF8<"}}), 100110, 304014, 19, 13},
      {"KSDL version 3.1", changed({{"<version>3.0</version>", "<version>3.1</version>"}}), 100110,
       100305, 0, 0},
      {"home slide home.ksdl", changed({{">/home.ksdl<", ">home.ksdl<"}}), 100110, 304005, 21, 11},
      {"home slide /Home.ksdl", changed({{">/home.ksdl<", ">/Home.ksdl<"}}), 100110, 304006, 21,
       11},
      {"home slide ends with a dot", changed({{">/home.ksdl<", ">/home.<"}}), 100110, 304005, 21,
       11},
      {"home slide with //", changed({{">/home.ksdl<", ">/a//home.ksdl<"}}), 100110, 304005, 21,
       11},
      {"home slide with ./", changed({{">/home.ksdl<", ">/a./home.ksdl<"}}), 100110, 304005, 21,
       11},
      {"home slide in a folder", changed({{">/home.ksdl<", ">/a/b_c-d/home.ksdl<"}}), 0, 100304, 0,
       0},
      {"white space before the home slide is kept", changed({{">/home.ksdl<", ">\n  /home.ksdl<"}}),
       100110, 304005, 21, 11},
      {"white space inside attribute values collapses",
       changed({{"expiration=\"2027-06-30T00:00:00Z\"", "expiration=\"2027-06-30\n\t 00:00\""}}), 0,
       100304, 0, 0},
      {"root directory on FS",
       changed({{"<ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location>"
                 "<domain-name>demo.example.org</domain-name><port>80</port>"
                 "<directory>/sites/demo</directory></ucsr-path>",
                 "<ucsr-path network=\"FS\"><folder>/srv/demo</folder></ucsr-path>"}}),
       100110, 305007, 15, 13},
      {"root directory of an unknown network",
       changed({{"network=\"IP_DNS_TCP_HTTP\"", "network=\"XY_NET\""}}), 100110, 305007, 15, 13},
      {"root directory with a bad field",
       changed({{"<location>public</location>", "<location>moon</location>"}}), 100110, 305007, 15,
       13},
      {"root directory with a comment", changed({{"<port>80</port>", "<port>80</port><!-- c -->"}}),
       100110, 305007, 15, 13},
      {"root directory with a loopback location",
       changed({{"<location>public</location>", "<location>loopback</location>"}}), 100110, 305007,
       15, 13},
      {"root directory with a loopback location by a character reference",
       changed({{"<location>public</location>", "<location>loop&#x62;ack</location>"}}), 100110,
       305007, 15, 13},
      {"root directory with a private location",
       changed({{"<location>public</location>", "<location>private</location>"}}), 0, 100304, 0,
       0},
      {"root directory not an element",
       changed({{"<ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location>"
                 "<domain-name>demo.example.org</domain-name><port>80</port>"
                 "<directory>/sites/demo</directory></ucsr-path>",
                 "path"}}),
       100110, 305002, 14, 11},
  };
  for (const answer_case& c : cases) {
    // Adds the row's name to each failure message; without it a mismatch in the loop would not
    // show which document caused it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(perform(c.document), c.code);
    // Must follow the perform, as it reads the state that call left in the manager; the next
    // round's clear discards it.
    const manknsl_error_info info = validation_error();
    EXPECT_EQ(info.code, c.knsl_code);
    EXPECT_EQ(info.line, c.line);
    EXPECT_EQ(info.column, c.column);
  }
}

// A misspelt end tag breaks the XML itself, so the fault is read through the XML error getter and
// the validation getter refuses with 100305.
TEST_F(LookupAnswer, AnXmlFaultIsReadWithItsPlace) {
  ASSERT_EQ(perform(changed({{"</version>", "</versio>"}})), 100108u);
  manknsl_error_info info{};
  uint32_t code = 0;
  ASSERT_EQ(manknsl_parse_lookup_get_xml_error_info(manager_, &info, &code), 1);
  EXPECT_NE(info.code, 0u);
  EXPECT_EQ(info.line, 18);
  // Only a lower bound: the version element starts at column 13 and the bad end tag lies after it.
  // The exact column and code are left to the XML parser.
  EXPECT_GT(info.column, 13);
  EXPECT_EQ(manknsl_parse_lookup_get_validation_error_info(manager_, &info, &code), 0);
  EXPECT_EQ(code, 100305u);
}

// Goes through the refusals of perform and of the getters. Getter codes share their endings: 01
// for a bad manager, 02 for a bad output, 03 before any perform, 04 when the perform left nothing
// for that getter.
TEST_F(LookupAnswer, PerformChecksItsArgumentsAndRunsOncePerClear) {
  const mstring_handle document = bytes(valid_answer);
  uint32_t code = 0;
  const auto run = [&](manknsl m, uint32_t address, uint32_t kind, uint32_t version,
                       mstring_handle d) {
    // Reset on each call, so an expected code cannot be left over from the refusal before it.
    code = 0;
    return manknsl_parse_lookup_perform(m, address, kind, version, d, &code);
  };
  // Called directly because run() passes a code pointer every time. With no place for the code,
  // only the return value tells of the refusal.
  EXPECT_EQ(manknsl_parse_lookup_perform(manager_, requested_, 101, 201, document, nullptr), 0);
  EXPECT_EQ(run(0, requested_, 101, 201, document), 0);
  EXPECT_EQ(code, 100101u);
  // A live handle of the wrong kind, a document in place of the address, gets the same code as a
  // bad manager. The last of these calls does the reverse, with an address in place of the
  // document.
  EXPECT_EQ(run(manager_, document, 101, 201, document), 0);
  EXPECT_EQ(code, 100101u);
  EXPECT_EQ(run(manager_, requested_, 102, 201, document), 0);
  EXPECT_EQ(code, 100102u);
  EXPECT_EQ(run(manager_, requested_, 101, 202, document), 0);
  EXPECT_EQ(code, 100103u);
  EXPECT_EQ(run(manager_, requested_, 101, 201, requested_), 0);
  EXPECT_EQ(code, 100101u);

  // Succeeds without a clear in between, which shows that the refused calls above did not use up
  // the manager's single run. The identical call right after it is the one that fails.
  EXPECT_EQ(run(manager_, requested_, 101, 201, document), 1);
  EXPECT_EQ(run(manager_, requested_, 101, 201, document), 0);
  EXPECT_EQ(code, 100106u);
  EXPECT_EQ(manknsl_clear(manager_), 1);
  EXPECT_EQ(run(manager_, requested_, 101, 201, document), 1);

  // After a failed perform only the error getters answer, and a second perform needs a clear.
  EXPECT_EQ(manknsl_clear(manager_), 1);
  // A perform that gets as far as the document does use up the run, even when it fails: the valid
  // document that follows is refused with 100106 until the next clear.
  EXPECT_EQ(run(manager_, requested_, 101, 201, bytes(changed({{"4.0", "4.1"}}))), 0);
  EXPECT_EQ(code, 100110u);
  EXPECT_EQ(run(manager_, requested_, 101, 201, document), 0);
  EXPECT_EQ(code, 100106u);
  int32_t value = 0;
  const ustring out = make();
  // Serves as a valid output for the preferred form here, and further down as an output of the
  // wrong kind where a string is expected.
  const uint32_t address_out = address("kestrin*other");
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, &value, &code), 0);
  EXPECT_EQ(code, 100404u);
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_documents_info(manager_, &value, &value, &code), 0);
  EXPECT_EQ(code, 100504u);
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_home_slide(manager_, out, &code), 0);
  EXPECT_EQ(code, 100604u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir_count(manager_, &value, &code), 0);
  EXPECT_EQ(code, 100704u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir(manager_, 0, out, &code), 0);
  EXPECT_EQ(code, 100804u);
  EXPECT_EQ(manknsl_parse_lookup_get_preferred_form(manager_, address_out, &code), 0);
  EXPECT_EQ(code, 100904u);
  manknsl_error_info info{};
  EXPECT_EQ(manknsl_parse_lookup_get_validation_error_info(manager_, &info, &code), 1);
  EXPECT_EQ(info.code, 303007u);

  // Getters before any perform, with a bad handle and with outputs of the wrong kind.
  EXPECT_EQ(manknsl_clear(manager_), 1);
  // The clear has also dropped the failed result, so the ending is now 03 where the same getter
  // gave 04 above.
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, &value, &code), 0);
  EXPECT_EQ(code, 100403u);
  EXPECT_EQ(manknsl_parse_lookup_get_xml_error_info(manager_, &info, &code), 0);
  EXPECT_EQ(code, 100203u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(0, &value, &code), 0);
  EXPECT_EQ(code, 100401u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, nullptr, &code), 0);
  EXPECT_EQ(code, 100402u);
  // No perform has run since the clear, yet the code ends in 02 and not 03: the output is checked
  // before the manager's state.
  EXPECT_EQ(manknsl_parse_lookup_get_ksdl_home_slide(manager_, address_out, &code), 0);
  EXPECT_EQ(code, 100602u);
  EXPECT_EQ(manknsl_parse_lookup_get_preferred_form(manager_, out, &code), 0);
  EXPECT_EQ(code, 100902u);
  EXPECT_EQ(manknsl_parse_lookup_get_validation_error_info(manager_, nullptr, &code), 0);
  EXPECT_EQ(code, 100302u);
  EXPECT_EQ(manknsl_parse_lookup_get_site_is_online(manager_, &value, nullptr), 0);
}

TEST_F(LookupAnswer, FailedAllocationsLeakNothing) {
  // A failed allocation fails the perform, except where the string routines tolerate it (a shrink
  // that keeps the larger array); a perform that still succeeds gives the full data.
  const mstring_handle document = bytes(valid_answer);
  // Created before the first block count and kept for all rounds, so the object itself does not
  // show up as a difference; only its text has to be cleared each time.
  const ustring directory = make();
  // Each round moves the failure to a later allocation, and the loop ends with the first round in
  // which no allocation failed. The limit of 4000 turns a loop that would not end into a test
  // failure.
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 4000u) << "more allocations than expected";
    ASSERT_EQ(manknsl_clear(manager_), 1);
    // Counted on a cleared manager, which is the state restored before the second count, so the
    // two numbers can be compared directly.
    const uint64_t blocks = heap_blocks_in_use();
    uint32_t code = 0;
    callmem_fail_allocations(n, 0);
    const int32_t result =
        manknsl_parse_lookup_perform(manager_, requested_, 101, 201, document, &code);
    // Read before disarming and before the getter below runs, so it tells only of the perform.
    // Disarming follows at once, because the getter and the checks may allocate memory themselves.
    const bool failed_one = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    // Success despite a failed allocation is allowed, but only with complete data; a directory
    // that is cut short or missing fails here.
    if (result == 1) {
      EXPECT_EQ(manknsl_parse_lookup_get_site_root_dir(manager_, 0, directory, &code), 1);
      EXPECT_EQ(text(directory), valid_root_directory) << "allocation " << n;
    }
    ASSERT_EQ(manknsl_clear(manager_), 1);
    ASSERT_EQ(ustring_clear(directory), 1);
    // EXPECT rather than ASSERT, so a leak at one allocation is reported with its number and the
    // later ones are still tried.
    EXPECT_EQ(heap_blocks_in_use(), blocks) << "allocation " << n;
    // Nothing failed in this round, so the perform ran undisturbed and has to succeed; larger
    // values of n would only repeat it.
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
  }
}

}  // namespace
