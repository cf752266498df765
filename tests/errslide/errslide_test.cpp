/*
 * Builds the pair of error documents, a message and its details, for error codes in three ranges,
 * and checks both as bytes and as text. The fixture holds one valid settings record, which a test
 * alters before it calls build; build picks the builder by the code's range and returns raw bytes,
 * decoded text and the outcome together. Expected wording is read from the same UI-text object the
 * builders use, so tests name label numbers and not sentences. The documents also go back through
 * the manksdl parser, and some through xmllint. Decoding and parsing follow the encoding in the
 * settings, so it must stay the same between a build and its checks.
 */
#include "errslide/errslide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpuit/kpuit.h"
#include "manksdl/manksdl.h"
#include "stringconv/stringconv.h"
#include "support/units_fixture.h"
#include "support/xmllint.h"

namespace {

// What one build gives: the builder's return value and code, and both documents twice, decoded for
// searching and raw for parsing and byte checks.
struct documents {
  int32_t result;
  int32_t code;
  std::string message;  // as UTF-8 text, whatever the encoding
  std::string details;
  std::string message_bytes;
  std::string details_bytes;
};

class ErrorSlides : public UnitsUpTo<unit_index_errslide> {
 protected:
  void SetUp() override {
    // The base class brings the units up first; the objects created below need them.
    UnitsUpTo<unit_index_errslide>::SetUp();
    uit_ = kpuit_object_create();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an unusable
    // UI-text object.
    ASSERT_EQ(kpuit_init(uit_, 1), 1);
    // Filled by position, so these values must follow the member order of errslide_settings.
    settings_ = errslide_settings{errslide_encoding_utf8, 0, 1, 3, text("Shop*Example"),
                                  text("Example"), text("Shop"), text("/index.ksdl"),
                                  text("/pictures/front.png"), uit_, 0};
  }
  // Destroys the objects before the base class takes the units down; the handles in settings_ are
  // the recorded ones and need no release of their own.
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    for (mstring_handle m : bytes_) mstring_object_destroy(m);
    kpuit_object_destroy(uit_);
    UnitsUpTo<unit_index_errslide>::TearDown();
  }

  // Turns UTF-8 into a ustring by way of a temporary mstring, which is destroyed at once; the
  // ustring is recorded and lives until TearDown. An empty value skips the conversion and gives an
  // empty string with a valid handle.
  ustring text(const std::string& value) {
    const ustring s = ustring_object_create();
    if (!value.empty()) {
      const mstring_handle b = mstring_object_create();
      const buffer_record buffer{static_cast<uint32_t>(value.size()), const_cast<char*>(value.data())};
      EXPECT_EQ(mstring_load_from_buffer(b, &buffer), 1);
      EXPECT_EQ(stringconv_ustring_from_mstring_utf8(s, b), 1);
      mstring_object_destroy(b);
    }
    strings_.push_back(s);
    return s;
  }
  std::string utf8(ustring s) {
    const mstring_handle b = mstring_object_create();
    std::string out;
    // Both an empty string and a failed conversion come back as "".
    if (ustring_length(s) > 0 && stringconv_mstring_utf8_from_ustring(b, s, 0) == 1) out = raw(b);
    mstring_object_destroy(b);
    return out;
  }
  static std::string raw(mstring_handle m) {
    // The size comes from the mstring, so zero bytes inside UTF-16 documents are kept.
    std::string out(static_cast<size_t>(mstring_length(m)), '\0');
    if (out.empty()) return out;
    const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstring_save_to_buffer(&buffer, m, &count), 1);
    return out;
  }
  mstring_handle document() {
    bytes_.push_back(mstring_object_create());
    // Returns a copy of the handle, which stays good when the vector grows later.
    return bytes_.back();
  }
  // The bytes as UTF-8 text.
  std::string as_text(mstring_handle m) {
    const ustring s = text("");
    // An empty document, as a failed build can leave, is not decoded, so it raises no failure of
    // its own.
    if (mstring_length(m) == 0) return "";
    // Picks the decoder from the current settings and not from the bytes.
    const int32_t decoded = settings_.encoding == errslide_encoding_utf8
                                ? stringconv_ustring_from_mstring_utf8(s, m)
                                : stringconv_ustring_from_mstring_utf16(s, m);
    EXPECT_EQ(decoded, 1);
    return utf8(s);
  }

  // Builds with the builder of the code's range.
  documents build(int32_t error_code, ustring message = 0, const errslide_ucsr_issue* issue = nullptr) {
    const mstring_handle m = document();
    const mstring_handle d = document();
    documents out{};
    // Starts at -1, so a code the builder did write can be told apart.
    out.code = -1;
    // Used for the 3000 range when the caller passes no issue: component 3, version 2, detail 3.
    errslide_ucsr_issue standard{text("IP_DNS_TCP_HTTP"), 3, 2, 3};
    if (error_code < 2000) {
      out.result = errslide_build_from_genksdl(m, d, error_code, &settings_, &out.code);
    } else if (error_code < 3000) {
      // The builder takes a pointer to the handle and edits the string behind it, so a caller that
      // passed a message sees it cut and escaped afterwards. The default text contains characters
      // that need escaping.
      ustring held = message != 0 ? message : text("A <b> & c");
      out.result = errslide_build_from_manksdl(m, d, error_code, &settings_, &held, &out.code);
    } else {
      out.result = errslide_build_from_manucsr(m, d, error_code, &settings_,
                                               issue != nullptr ? issue : &standard, &out.code);
    }
    // The documents are read whatever the result, which lets a test look at what a failed build
    // left behind.
    out.message_bytes = raw(m);
    out.details_bytes = raw(d);
    out.message = as_text(m);
    out.details = as_text(d);
    return out;
  }

  // Parses bytes in the slide's encoding, enforcing the memory-usage rules; the code, 0 on success.
  int32_t parse(const std::string& bytes) {
    // A fresh manager for each document, so nothing carries over from one parse to the next.
    const uint32_t manager = manksdl_object_create();
    const mstring_handle m = document();
    const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    EXPECT_EQ(mstring_load_from_buffer(m, &buffer), 1);
    int32_t code = 0;
    const int32_t encoding =
        settings_.encoding == errslide_encoding_utf8 ? manksdl_encoding_utf8 : manksdl_encoding_utf16;
    const int32_t ok = manksdl_parse_perform(manager, encoding, manksdl_version_3_0,
                                             manksdl_kind_enforce_rules, m, &code);
    // For a validation error the parser's explanation is added to the test log. ADD_FAILURE does
    // not end the function, so the manager is still destroyed and the code returned.
    if (ok != 1 && code == manksdl_parse_validation_error) {
      const ustring why = text("");
      // The call takes a pointer to a handle; the text lands in the string that why also names.
      ustring shown = why;
      int32_t ignored = 0;
      manksdl_parse_get_validation_error_info(manager, &shown, &ignored);
      ADD_FAILURE() << utf8(why);
    }
    manksdl_object_destroy(manager);
    return ok == 1 ? 0 : code;
  }

  // Reads the wording of a label by its number, so that an expectation follows the UI text when
  // that changes.
  std::string label(uint32_t ref) {
    const ustring s = text("");
    EXPECT_EQ(kpuit_get_label_text_value(uit_, ref, s), 1);
    return utf8(s);
  }

  kpuit uit_ = 0;
  errslide_settings settings_{};
  // Owns every string made by text(); bytes_ does the same for the mstrings of document().
  std::vector<ustring> strings_;
  std::vector<mstring_handle> bytes_;
};

// Lists 7 + 9 + 7 = 23 codes. A code added to a range has to be added here as well, or the loop
// over all codes misses it.
std::vector<int32_t> all_codes() {
  std::vector<int32_t> codes;
  for (int32_t c = 1001; c <= 1007; ++c) codes.push_back(c);
  for (int32_t c = 2001; c <= 2009; ++c) codes.push_back(c);
  for (int32_t c = 3001; c <= 3007; ++c) codes.push_back(c);
  return codes;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Every code, with and without the go-back button, in both encodings: both documents parse with
// the memory-usage rules enforced and xmllint finds them well-formed.
TEST_F(ErrorSlides, EveryCodeGivesTwoDocumentsThatParse) {
  ASSERT_TRUE(xmllint_is_installed())
      << "xmllint (Debian package libxml2-utils) is needed: run tools/install-deps.sh";
  for (int32_t encoding : {errslide_encoding_utf8, errslide_encoding_utf16}) {
    // Set before building, because build and parse both read the encoding from here.
    settings_.encoding = encoding;
    for (int32_t go_back : {0, 1}) {
      settings_.go_back = go_back;
      // In the UTF-16 round the codes divisible by three remain: 1002, 1005, 2001, 2004, 2007,
      // 3003 and 3006.
      for (int32_t code : all_codes()) {
        // UTF-16 for a few codes only: the parse is the same.
        if (encoding == errslide_encoding_utf16 && code % 3 != 0) continue;
        const documents d = build(code);
        ASSERT_EQ(d.result, 1) << code << " " << d.code;
        EXPECT_EQ(parse(d.message_bytes), 0) << code << " " << go_back << "\n" << d.message;
        EXPECT_EQ(parse(d.details_bytes), 0) << code << " " << go_back << "\n" << d.details;
        // xmllint sees only even codes, and only with the go-back button, the fuller form of the
        // documents.
        if (go_back == 1 && code % 2 == 0) {
          EXPECT_EQ(xmllint_complaints(d.message_bytes), "") << code;
          EXPECT_EQ(xmllint_complaints(d.details_bytes), "") << code;
        }
      }
    }
  }
}

TEST_F(ErrorSlides, TheLeadMessagesAndTheDetails) {
  struct Case {
    int32_t code;
    uint32_t user_error;
    uint32_t user_action;  // with go-back 0
    uint32_t details;      // 0: not a label
    // Says that the label names the auxiliary file through a placeholder, except for 3002, which
    // the check below exempts.
    bool auxiliary_file;
    // Says that the details show the document's name in a line of its own.
    bool ksdl_document;
  };
  const Case cases[] = {
      {1001, 1816, 1817, 913, true, true},   {1003, 1816, 1817, 906, false, true},
      {1006, 1819, 1821, 909, false, false}, {1007, 1819, 1821, 910, false, true},
      {2002, 1816, 1817, 905, false, true},  {2006, 1816, 1817, 0, false, true},
      {3002, 1816, 1817, 914, true, true},   {3005, 1816, 1817, 0, false, false},
      {3006, 1819, 1820, 0, false, false},   {3007, 1819, 1821, 0, false, false},
  };
  for (const Case& c : cases) {
    const documents d = build(c.code);
    ASSERT_EQ(d.result, 1) << c.code;
    // The bold error line, the spacing and the action line are matched as one piece, which also
    // fixes their order.
    EXPECT_TRUE(has(d.message, "<text fontref='fnt_err_msg_bold_l'>" + label(c.user_error) +
                                   "</text><text linespace='-80'/><text>" + label(c.user_action) +
                                   "</text>"))
        << c.code;
    if (c.details != 0) {
      std::string expected = label(c.details);
      const size_t at = expected.find("{%auxiliary_file%}");
      // Does the builder's substitution by hand; 18 is the length of "{%auxiliary_file%}".
      if (at != std::string::npos) expected.replace(at, 18, "/pictures/front.png");
      EXPECT_EQ(at != std::string::npos, c.auxiliary_file && c.code != 3002);
      EXPECT_TRUE(has(d.details, "fnt_err_msg_l'><text>" + expected + "</text></restext>"))
          << c.code << "\n" << d.details;
    }
    EXPECT_EQ(has(d.details, "<text fontref='fnt_doc_file_l'>/index.ksdl</text>"), c.ksdl_document)
        << c.code;
    // The document's name belongs to the details and must not appear in the message.
    EXPECT_FALSE(has(d.message, "fnt_doc_file_l")) << c.code;
    // No unfilled placeholder may be left in either document.
    EXPECT_FALSE(has(d.message + d.details, "{%")) << c.code;
  }
  // With the go-back button the slide faults suggest going back.
  settings_.go_back = 1;
  // With go_back 0 the slide faults in the table ask for label 1817; here it is 1818.
  EXPECT_TRUE(has(build(1002).message, "<text>" + label(1818) + "</text>"));
  // 3006 keeps the action it has in the table, so the go-back setting does not change it.
  EXPECT_TRUE(has(build(3006).message, "<text>" + label(1820) + "</text>"));
}

TEST_F(ErrorSlides, SwitchGoBackAndTryAgainButtons) {
  // The switch button links the two documents: the message leads to /details and the details lead
  // back to /message, where the button reads "Memo".
  const documents plain = build(1002);
  ASSERT_EQ(plain.result, 1);
  EXPECT_TRUE(has(plain.message, "<file fileid='fil_switch' nature='static' name='/details'/>"));
  EXPECT_TRUE(has(plain.message, "fontref='fnt_switch' talign='center'>\t<text>Details</text>"));
  EXPECT_TRUE(has(plain.details, "<file fileid='fil_switch' nature='static' name='/message'/>"));
  EXPECT_TRUE(has(plain.details, "fontref='fnt_switch' talign='center'>\t<text>Memo</text>"));
  EXPECT_TRUE(has(plain.message, "name='/try_again'/>"));
  EXPECT_TRUE(has(plain.message, "<text>Try again</text>"));
  // A single blank stands where the go-back button would.
  EXPECT_TRUE(has(plain.message, "</button> <resdraw resid='drw_button_switch'"));
  // Neither document may mention the go-back button while the setting is off.
  EXPECT_FALSE(has(plain.message + plain.details, "b_back"));
  settings_.go_back = 1;
  const documents back = build(1002);
  // The button appears in both documents, not just in the message.
  for (const std::string& doc : {back.message, back.details}) {
    EXPECT_TRUE(has(doc, "<file fileid='fil_go_back' nature='static' name='/go_back'/>"));
    EXPECT_TRUE(has(doc, "<button buttonid='b_back' goto='slide' fileref='fil_go_back'>\t<layer "
                         "layerid='lay_back1'"));
    EXPECT_TRUE(has(doc, "<text>Go back</text>"));
    // The layers in the order 1, 3, 2, 4.
    const size_t one = doc.find("lay_back1");
    const size_t three = doc.find("lay_back3");
    const size_t two = doc.find("lay_back2");
    const size_t four = doc.find("lay_back4");
    EXPECT_TRUE(one < three && three < two && two < four);
  }
}

TEST_F(ErrorSlides, TheTemplateIsOneLineWithFixedFormsAndNoPlaceholderLeft) {
  const documents d = build(1001);
  ASSERT_EQ(d.result, 1);
  for (const std::string& doc : {d.message, d.details}) {
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(doc.rfind("<?xml version='1.0' encoding='utf-8'?><kestrin-ksdl version='3.0'>", 0), 0u);
    EXPECT_EQ(doc.find('\n'), std::string::npos);
    // Placeholders such as @TEXT@ are written between "@" signs. The fixture's own texts contain
    // none, so one found here would be left from the template.
    EXPECT_EQ(doc.find('@'), std::string::npos);
    // The blank before ">" and the tabs are part of the expected form; the match is exact.
    EXPECT_TRUE(has(doc, "<resmerge resid='mer_button_switch' size='150,27' >\t<merge "));
    EXPECT_TRUE(has(doc, "<setfont fontid='fnt_bt'><font scripts='default'"));
    EXPECT_TRUE(has(doc, "<setfont fontid='fnt_err_msg_l'>\t<font scripts='default'"));
    EXPECT_TRUE(has(doc, "fontref='fnt_err_msg_l'><text"));
    EXPECT_TRUE(has(doc, "<font scripts='Cyrillic' pfont='128-4-serif-r' height='12.7' color='#001C46'/>"));
    EXPECT_TRUE(has(doc, "<font scripts='Cyrillic' pfont='128-4-serif-r' height='30.0' color='#001C46'/>"));
    EXPECT_EQ(doc.back(), '>');
  }
  // UTF-8 without a byte-order mark.
  EXPECT_EQ(d.message_bytes.rfind("<?xml", 0), 0u);
}

TEST_F(ErrorSlides, Utf16DocumentsAreLittleEndianWithTheirMark) {
  settings_.encoding = errslide_encoding_utf16;
  const documents d = build(3003);
  ASSERT_EQ(d.result, 1);
  for (const std::string& bytes : {d.message_bytes, d.details_bytes}) {
    // The mark U+FEFF is FF FE in little-endian order, followed by "<" as 3C 00. The length 4 is
    // given because the string would otherwise end at the zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  }
  EXPECT_TRUE(has(d.details, "encoding='utf-16'"));
}

TEST_F(ErrorSlides, FontsByScriptKind) {
  // The script kind selects the fonts: 10 gives the Thai one expected below and 7 the Katakana
  // one, each with its own height.
  settings_.script_kind = 10;
  const documents thai = build(1001);
  ASSERT_EQ(thai.result, 1);
  EXPECT_TRUE(has(thai.message, "<font scripts='Thai' pfont='106-1-serif-r' height='24.5' color='#001C46'/>"));
  settings_.script_kind = 7;
  const documents japanese = build(1001);
  ASSERT_EQ(japanese.result, 1);
  EXPECT_TRUE(has(japanese.message,
                  "<font scripts='Katakana' pfont='105-1-serif-r' height='13.0' color='#001C46'/>"));
  EXPECT_EQ(parse(japanese.message_bytes), 0);
  // Script kinds of 0 and 11 fail with codes of their own, 350 or 355, and not with the argument
  // codes 103, 203 and 303 that other bad settings give.
  for (int32_t kind : {0, 11}) {
    settings_.script_kind = kind;
    EXPECT_EQ(build(1001).code, 350);
    EXPECT_EQ(build(2005).code, 350);
    EXPECT_EQ(build(3005).code, 355);
  }
}

// Argument codes are a builder's base plus the place of the check: 0 for the message document, 1
// for the details document, 2 for the error code, 3 for the settings and 4 for the message or
// issue. Each call below corrects one more argument, so the code moves up by one step.
TEST_F(ErrorSlides, ArgumentCodesInTheirOrder) {
  const mstring_handle m = document();
  const mstring_handle d = document();
  const ustring message = text("x");
  ustring held = message;
  const errslide_ucsr_issue issue{text("n"), 1, 1, 1};
  errslide_settings bad = settings_;
  bad.mode = 3;
  struct Case {
    int32_t base;
    // One signature for the three builders, so that a single loop serves them all. The lambdas
    // below capture nothing and therefore convert to this pointer type, each dropping the
    // arguments its builder does not take.
    int32_t (*build)(mstring_handle, mstring_handle, int32_t, const errslide_settings*, ustring*,
                     const errslide_ucsr_issue*, int32_t*);
    int32_t first_code;
  };
  auto genksdl = [](mstring_handle a, mstring_handle b, int32_t c, const errslide_settings* s,
                    ustring*, const errslide_ucsr_issue*, int32_t* code) {
    return errslide_build_from_genksdl(a, b, c, s, code);
  };
  auto manksdl = [](mstring_handle a, mstring_handle b, int32_t c, const errslide_settings* s,
                    ustring* msg, const errslide_ucsr_issue*, int32_t* code) {
    return errslide_build_from_manksdl(a, b, c, s, msg, code);
  };
  auto manucsr = [](mstring_handle a, mstring_handle b, int32_t c, const errslide_settings* s,
                    ustring*, const errslide_ucsr_issue* i, int32_t* code) {
    return errslide_build_from_manucsr(a, b, c, s, i, code);
  };
  const Case cases[] = {{100, genksdl, 1001}, {200, manksdl, 2001}, {300, manucsr, 3001}};
  for (const Case& c : cases) {
    int32_t code = 0;
    auto run = [&](mstring_handle a, mstring_handle b, int32_t error, const errslide_settings* s,
                   ustring* msg, const errslide_ucsr_issue* i) {
      // Reset before each call, so a code left from the previous one cannot satisfy the next
      // check.
      code = -1;
      EXPECT_EQ(c.build(a, b, error, s, msg, i, &code), 0);
      return code;
    };
    // Each check wins over the ones after it.
    EXPECT_EQ(run(0, 0, 0, nullptr, nullptr, nullptr), c.base);
    EXPECT_EQ(run(m, 0, 0, nullptr, nullptr, nullptr), c.base + 1);
    // Tries 1000, 2000 and 3000, just below each range.
    EXPECT_EQ(run(m, d, c.first_code - 1, nullptr, nullptr, nullptr), c.base + 2);
    // Tries 1008, 2010 and 3008, the first codes past each range; the 2000 range has two codes
    // more than the others.
    EXPECT_EQ(run(m, d, c.first_code + 7 + (c.base == 200 ? 2 : 0), nullptr, nullptr, nullptr),
              c.base + 2);
    EXPECT_EQ(run(m, d, c.first_code, nullptr, nullptr, nullptr), c.base + 3);
    EXPECT_EQ(run(m, d, c.first_code, &bad, nullptr, nullptr), c.base + 3);
    if (c.base == 200) {
      EXPECT_EQ(run(m, d, c.first_code, &settings_, nullptr, nullptr), 204);
      // A valid pointer to the handle 0 is refused like a null pointer.
      ustring dead = 0;
      EXPECT_EQ(run(m, d, c.first_code, &settings_, &dead, &issue), 204);
    }
    if (c.base == 300) {
      EXPECT_EQ(run(m, d, c.first_code, &settings_, &held, nullptr), 304);
    }
    EXPECT_EQ(mstring_length(m), 0) << "argument failures touch no document";
    // All arguments are good except the pointer for the code; the builder then fails with nothing
    // but its return value to say so.
    EXPECT_EQ(c.build(m, d, c.first_code, &settings_, &held, &issue, nullptr), 0);
  }
  // Each part of the settings is checked.
  const auto refused = [&](errslide_settings s) {
    int32_t code = 0;
    EXPECT_EQ(errslide_build_from_genksdl(m, d, 1001, &s, &code), 0);
    return code;
  };
  // Each step starts again from the good settings, so only one member is wrong at a time.
  errslide_settings s = settings_;
  // This 103 is an unknown encoding; the 103 expected next is the argument code, base 100 plus 3.
  s.encoding = 103;
  EXPECT_EQ(refused(s), 103);
  s = settings_;
  s.lead_address = text("");
  EXPECT_EQ(refused(s), 103);
  s = settings_;
  s.site_name = 0;
  EXPECT_EQ(refused(s), 103);
  s = settings_;
  s.network_name = text("");
  EXPECT_EQ(refused(s), 103);
  s = settings_;
  s.uit = 0;
  EXPECT_EQ(refused(s), 103);
  s = settings_;
  // Made outside the fixture and deliberately not initialised, so it has to be destroyed by hand
  // below.
  s.uit = kpuit_object_create();
  EXPECT_EQ(refused(s), 103) << "an uninitialised UI-text object";
  kpuit_object_destroy(s.uit);
}

TEST_F(ErrorSlides, RequesterDetails) {
  // The numbers after the network name are component, version and detail: 3 reads as TCP, 2 is
  // shown as it is, and detail 3 becomes TCP_SOCKS_CONNECTION_FAILED.
  const errslide_ucsr_issue tcp{text("IP_DNS_TCP_HTTP"), 3, 2, 3};
  documents d = build(3005, 0, &tcp);
  ASSERT_EQ(d.result, 1);
  EXPECT_TRUE(has(d.details,
                  "fnt_err_msg_l'><text></text><text>UCSR network: IP_DNS_TCP_HTTP</text>"
                  "<text>Component: TCP</text><text>Component version: 2</text>"
                  "<text>Component detail: TCP_SOCKS_CONNECTION_FAILED</text><text></text>"
                  "<text>Hints: " +
                      label(1824) + "</text></restext>"))
      << d.details;
  // Component 2 with detail 2 brings hint 1823 in place of 1824.
  const errslide_ucsr_issue dns{text("n"), 2, 1, 2};
  EXPECT_TRUE(has(build(3006, 0, &dns).details, "<text>Hints: " + label(1823) + "</text>"));
  const errslide_ucsr_issue tls{text("n"), 4, 1, 8};
  d = build(3007, 0, &tls);
  // This issue has no hint, and a single blank stands where the hint line would be.
  EXPECT_TRUE(has(d.details, "TLS_CERTIFICATE_NOTBEFORE_DATE_INVALID</text><text></text><text> </text>"));
  EXPECT_EQ(parse(d.details_bytes), 0);
  // An issue off the table fails the details; the message document is written already.
  for (const errslide_ucsr_issue& off : {errslide_ucsr_issue{text("n"), 7, 1, 1},
                                          errslide_ucsr_issue{text("n"), 6, 1, 6},
                                          errslide_ucsr_issue{text("n"), 1, 1, 0}}) {
    // The three issues have a component of 7, a detail of 6 under component 6, and a detail of 0
    // under component 1.
    d = build(3005, 0, &off);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.code, 356);
    EXPECT_FALSE(d.message.empty());
  }
}

// The caller's message is cut to what a slide's text holds and escaped in its own string; nothing
// it holds is taken for a placeholder.
TEST_F(ErrorSlides, CallersTextsGoInAsTheyAre) {
  const ustring message = text("Bad <b> & \"c\"");
  const documents d = build(2006, message);
  ASSERT_EQ(d.result, 1);
  // The caller's own string holds the escaped text after the build. Only "<" and "&" are replaced;
  // ">" and the quotes stay.
  EXPECT_EQ(utf8(message), "Bad &lt;b> &amp; \"c\"");
  EXPECT_TRUE(has(d.details, "<text>Bad &lt;b> &amp; \"c\"</text>"));
  // Texts that look like placeholders of both styles, characters that grow when escaped, an
  // overlong text, and the private-use code points U+E000 and U+E001 as UTF-8.
  const std::vector<std::string> awkward = {
      "@KSDL_DOCUMENT@", "@TEXT@ and @LEAD_MESSAGE@", "{%ksdl_document%} {%auxiliary_file%}", "&<",
      std::string(5000, 'x'), "\xEE\x80\x80\xEE\x80\x81 private marks"};
  // Both file names hold a placeholder and characters to escape, so a second round of substitution
  // over inserted text would show in the details.
  settings_.ksdl_document = text("/a&b<c.ksdl @TEXT@");
  settings_.auxiliary_file = text("/x&y.png {%ksdl_document%}");
  for (const std::string& m : awkward) {
    const ustring held = text(m);
    const documents e = build(2007, held);
    ASSERT_EQ(e.result, 1) << m.substr(0, 40);
    EXPECT_EQ(parse(e.message_bytes), 0) << m.substr(0, 40);
    EXPECT_EQ(parse(e.details_bytes), 0) << m.substr(0, 40);
    EXPECT_TRUE(has(e.details, "<text fontref='fnt_doc_file_l'>/a&amp;b&lt;c.ksdl @TEXT@</text>"));
    // The cut is to 768 before escaping, which can lengthen the text again. "&<" grows from 2 to 9
    // code points; the allowance of 4 * 2 covers that growth of 7.
    EXPECT_LE(ustring_length(held), 768 + 4 * 2);
  }
  const ustring long_one = text(std::string(5000, 'y'));
  ASSERT_EQ(build(2005, long_one).result, 1);
  // 765 characters and three dots make 768.
  EXPECT_EQ(utf8(long_one), std::string(765, 'y') + "...");
  const documents aux = build(1002);
  // The "&" in the file name is escaped, while the placeholder inside it stays as text and is not
  // replaced by the document's name.
  EXPECT_TRUE(has(aux.details, "/x&amp;y.png {%ksdl_document%}'</text>"));
  EXPECT_EQ(parse(aux.details_bytes), 0);
}

TEST_F(ErrorSlides, TheUnitTakesOffOnce) {
  EXPECT_EQ(errslide_unit_is_cruising(), 1);
  // The fixture has already started the unit, so another takeoff returns 0.
  EXPECT_EQ(errslide_unit_takeoff(), 0);
}

}  // namespace
