/*
 * Turns an error code into two markup documents, a short message and its details, each written to
 * a byte string as UTF-8 or UTF-16. The three build functions check their arguments, look up the
 * code's row in a fixed table and run one document_builder per document. The builder joins the
 * template, fills its placeholders with labels and fixed text, and puts the caller's texts in
 * last. A failure returns 0 with a number in the caller's code; by then the message document may
 * already be written, because it is built before the details.
 */
#include "errslide/errslide.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "kpuit/kpuit.h"
#include "stringconv/stringconv.h"

namespace {

#include "errslide/errslide-template.inc"

int32_t unit_up = 0;

// ---- What each code shows -------------------------------------------------------------------

constexpr uint32_t label_details = 1807;
constexpr uint32_t label_go_back = 1808;
// Text of the switch button in the details document, which leads back to the message;
// label_details is its counterpart in the message document.
constexpr uint32_t label_memo = 1809;
constexpr uint32_t label_try_again = 1810;
constexpr uint32_t label_enlarge = 1811;
constexpr uint32_t label_network = 1812;
constexpr uint32_t label_component = 1813;
constexpr uint32_t label_component_version = 1814;
constexpr uint32_t label_component_issue = 1815;
constexpr uint32_t label_cannot_display = 1816;
constexpr uint32_t label_cannot_connect = 1819;
constexpr uint32_t label_check_network = 1820;
constexpr uint32_t label_contact_support = 1821;
// Must hold the placeholder {%hints%}, which requester_details fills with one of the two hint
// labels below.
constexpr uint32_t label_hints = 1822;
constexpr uint32_t label_hint_local = 1823;
constexpr uint32_t label_hint_remote = 1824;
// The user action of a slide fault: 1817 without, 1818 with the go-back button.
constexpr uint32_t label_report_fault = 1817;
constexpr uint32_t label_report_fault_or_go_back = 1818;

// The details of a code: a label, the failure message of the caller, or the requester's details.
enum class details_kind { label, message, requester };

struct code_display {
  int32_t code;
  uint32_t user_error;
  uint32_t user_action;  // 0: 1817 or 1818 by the go-back flag
  details_kind details;
  // Read only for details_kind::label; the rows of the other two kinds carry 0.
  uint32_t details_label;
  // When true, details_message looks for {%auxiliary_file%} once the label is in place, so the
  // flag and the label's wording have to agree.
  bool auxiliary_file;  // the label names the auxiliary file
  bool ksdl_document;   // the details document shows the document's name
};

// The build functions use the row they look up directly, so each code they let through needs one
// here: 1001 to 1007, 2001 to 2009 and 3001 to 3007. A message row fits only a code of
// errslide_build_from_manksdl, the one function that passes a message on, and a requester row only
// a code of errslide_build_from_manucsr, the one that passes an issue.
constexpr code_display displays[] = {
    {1001, label_cannot_display, 0, details_kind::label, 913, true, true},
    {1002, label_cannot_display, 0, details_kind::label, 911, true, true},
    {1003, label_cannot_display, 0, details_kind::label, 906, false, true},
    {1004, label_cannot_display, 0, details_kind::label, 912, true, true},
    {1005, label_cannot_display, 0, details_kind::label, 903, false, true},
    {1006, label_cannot_connect, label_contact_support, details_kind::label, 909, false, false},
    {1007, label_cannot_connect, label_contact_support, details_kind::label, 910, false, true},
    {2001, label_cannot_display, 0, details_kind::label, 904, false, true},
    {2002, label_cannot_display, 0, details_kind::label, 905, false, true},
    {2003, label_cannot_display, 0, details_kind::label, 907, false, true},
    {2004, label_cannot_display, 0, details_kind::label, 908, false, true},
    {2005, label_cannot_display, 0, details_kind::message, 0, false, true},
    {2006, label_cannot_display, 0, details_kind::message, 0, false, true},
    {2007, label_cannot_display, 0, details_kind::message, 0, false, true},
    {2008, label_cannot_display, 0, details_kind::message, 0, false, true},
    {2009, label_cannot_display, 0, details_kind::message, 0, false, true},
    {3001, label_cannot_display, 0, details_kind::label, 911, true, true},
    {3002, label_cannot_display, 0, details_kind::label, 914, true, true},
    {3003, label_cannot_display, 0, details_kind::label, 902, false, true},
    {3004, label_cannot_display, 0, details_kind::label, 905, false, true},
    {3005, label_cannot_display, 0, details_kind::requester, 0, false, false},
    {3006, label_cannot_connect, label_check_network, details_kind::requester, 0, false, false},
    {3007, label_cannot_connect, label_contact_support, details_kind::requester, 0, false, false},
};

const code_display* display_of(int32_t code) {
  for (const code_display& d : displays) {
    if (d.code == code) return &d;
  }
  return nullptr;
}

// Font attributes of the site's script kind, for the address and for the vignette.
struct script_fonts {
  const char* address;
  const char* vignette;
};

// The position is the script kind less 1, so a new row goes at the end. Each value is a run of
// attributes that starts and ends inside a font element; where a script needs several elements, as
// for Japanese, the value closes the current one with "/>" and leaves its last one open for the
// template to close.
constexpr script_fonts fonts_by_kind[] = {
    {"scripts='Arabic' pfont='102-4-serif-r' height='10.0'",
     "scripts='Arabic' pfont='102-4-serif-r' height='21.0'"},
    {"scripts='Han:Chinese_Simplified' pfont='105-1-serif-r' height='13.5' xbold='50'",
     "scripts='Han:Chinese_Simplified' pfont='105-1-serif-r' height='28.0' xbold='50'"},
    {"scripts='Cyrillic' pfont='128-4-serif-r' height='12.7'",
     "scripts='Cyrillic' pfont='128-4-serif-r' height='30.0'"},
    {"scripts='Devanagari' pfont='104-2-serif-r' height='11.0'",
     "scripts='Devanagari' pfont='104-2-serif-r' height='24.0'"},
    {"scripts='Greek' pfont='106-1-serif-r' height='10.5' xbold='100'",
     "scripts='Greek' pfont='112-8-serif-r' height='30.0' xbold='50'"},
    {"scripts='Hebrew' pfont='106-1-serif-r' height='11.5'",
     "scripts='Hebrew' pfont='106-1-serif-r' height='24.0'"},
    {"scripts='Han:Japanese' pfont='105-1-serif-r' height='13.0' xbold='50' color='#001C46'/>"
     "<font scripts='Hiragana' pfont='105-1-serif-r' height='13.0' xbold='50' color='#001C46'/>"
     "<font scripts='Katakana' pfont='105-1-serif-r' height='13.0'",
     "scripts='Han:Japanese' pfont='105-1-serif-r' height='25.0' xbold='50' color='#001C46'/>"
     "<font scripts='Hiragana' pfont='105-1-serif-r' height='25.0' xbold='50' color='#001C46'/>"
     "<font scripts='Katakana' pfont='105-1-serif-r' height='25.0' xbold='50'"},
    {"scripts='Han:Korean' pfont='122-6-sans-r' height='11.5' color='#001C46'/>"
     "<font scripts='Hangul' pfont='122-6-sans-r' height='11.5'",
     "scripts='Han:Korean' pfont='122-6-sans-r' height='25.5' color='#001C46'/>"
     "<font scripts='Hangul' pfont='122-6-sans-r' height='25.5'"},
    {"scripts='Thai' pfont='106-1-serif-r' height='11.0'",
     "scripts='Thai' pfont='106-1-serif-r' height='24.5'"},
    {"scripts='Thai' pfont='106-1-serif-r' height='11.0'",
     "scripts='Thai' pfont='106-1-serif-r' height='24.5'"},
};

// The upper bound follows the table: with ten rows, kind 1 gives the first row, kind 10 the last,
// and 0 or 11 a null pointer, which build reports as a failure of the common part.
const script_fonts* fonts_of(int32_t kind) {
  if (kind < 1 || kind > static_cast<int32_t>(sizeof fonts_by_kind / sizeof fonts_by_kind[0])) {
    return nullptr;
  }
  return &fonts_by_kind[kind - 1];
}

// Requester components and their issues, each with its hint (0 none, 1 local, 2 remote).
struct issue_name {
  const char* name;
  int32_t hint;
};

// In these tables the position, counted from 1, is the issue number the caller passes: TCP issue 3
// is the row at index 2, TCP_SOCKS_CONNECTION_FAILED. Reordering or inserting rows changes which
// name is shown for a number.
constexpr issue_name ip_issues[] = {
    {"IP_ADDRESS_NOT_PUBLIC", 0}, {"IP_ADDRESS_NOT_PRIVATE", 0}, {"IP_ADDRESS_NOT_LOOPBACK", 0}};
constexpr issue_name dns_issues[] = {{"DNS_NOT_AVAILABLE", 1}, {"DNS_DOMAIN_NOT_FOUND", 1}};
constexpr issue_name tcp_issues[] = {
    {"TCP_CONNECTION_FAILED", 1},        {"TCP_CONNECTION_LOST", 1},
    {"TCP_SOCKS_CONNECTION_FAILED", 2},  {"TCP_SOCKS_CONNECTION_LOST", 1},
    {"TCP_SOCKS_DETECTED", 1},           {"TCP_SOCKS_VERSION_MISMATCH", 1},
    {"TCP_SOCKS_RESPONSE_INVALID", 1},   {"TCP_SOCKS_NO_COMPATIBLE_AUTH_METHOD", 1}};
constexpr issue_name tls_issues[] = {{"TLS_HANDSHAKE_FAILED", 0},
                                     {"TLS_DATA_INVALID", 0},
                                     {"TLS_CIPHERSUITE_INVALID", 0},
                                     {"TLS_CERTIFICATE_FINGERPRINT_INVALID", 0},
                                     {"TLS_CERTIFICATE_CURVE_INVALID", 0},
                                     {"TLS_CERTIFICATE_KEY_SIZE_INVALID", 0},
                                     {"TLS_CERTIFICATE_NOTAFTER_DATE_INVALID", 0},
                                     {"TLS_CERTIFICATE_NOTBEFORE_DATE_INVALID", 0}};
constexpr issue_name http_issues[] = {{"HTTP_PROXY_DETECTED", 0},
                                      {"HTTP_PROXY_NO_COMPATIBLE_AUTH_METHOD", 0},
                                      {"HTTP_PROXY_CREDENTIALS_REFUSED", 0},
                                      {"HTTP_PROXY_CONNEXION_FAILED", 0},
                                      {"HTTP_TARGET_NOT_FOUND", 0},
                                      {"HTTP_CONTENT_SIZE_EXCEEDED", 0},
                                      {"HTTP_RESPONSE_INVALID", 0}};
constexpr issue_name fs_issues[] = {{"FS_FOLDER_NOT_FOUND", 0},
                                    {"FS_TARGET_FOLDER_NOT_FOUND", 0},
                                    {"FS_TARGET_NAME_NOT_FOUND", 0},
                                    {"FS_READ_ERROR", 0},
                                    {"FS_CONTENT_SIZE_EXCEEDED", 0}};

struct component_names {
  const char* name;
  const issue_name* issues;
  int32_t issue_count;
};

// N is deduced from the array itself, so the issue count that bounds the caller's issue number
// cannot drift from the table.
template <int32_t N>
constexpr component_names component(const char* name, const issue_name (&issues)[N]) {
  return {name, issues, N};
}

// Indexed by the caller's component number less 1: 1 is IP, 6 is FS. The range check in
// errslide_build_from_manucsr repeats the 6 and has to change along with this table.
constexpr component_names components[] = {
    component("IP", ip_issues),     component("DNS", dns_issues),   component("TCP", tcp_issues),
    component("TLS", tls_issues),   component("HTTP", http_issues), component("FS", fs_issues),
};

// ---- Working strings --------------------------------------------------------------------------

// A string of the library created for one build and destroyed with it.
class work_string {
 public:
  // Creation may fail and leave 0, so ok() has to be asked before the string is used.
  work_string() : s_(ustring_object_create()) {}
  ~work_string() {
    if (s_ != 0) ustring_object_destroy(s_);
  }
  // A copy would hold the same handle, and the string would then be destroyed twice.
  work_string(const work_string&) = delete;
  work_string& operator=(const work_string&) = delete;
  bool ok() const { return s_ != 0; }
  operator ustring() const { return s_; }

 private:
  ustring s_;
};

// Caller's texts stand in the document as one private-use code point each until the very end, so
// that no later replacement looks inside them.
constexpr uint32_t marker_message = 0xE000;
// The markers run without a gap from marker_message, because insert_callers_texts takes the
// distance from it as an index into its sources array. A new marker needs the next number, a
// source at the same place and a higher marker_count.
constexpr uint32_t marker_ksdl_document = 0xE001;
constexpr uint32_t marker_auxiliary_file = 0xE002;
constexpr uint32_t marker_network_id = 0xE003;
constexpr uint32_t marker_lead_address = 0xE004;
constexpr uint32_t marker_network_name = 0xE005;
constexpr uint32_t marker_site_name = 0xE006;
constexpr int32_t marker_count = 7;

// A failure message is cut to what a text element of a slide holds.
constexpr int32_t longest_message = 768;

// Everything one build reads: the settings, the code's display and the caller's texts.
struct build_input {
  const errslide_settings* settings;
  const code_display* display;
  ustring message;                    // 2005..2009, already escaped; else 0
  const errslide_ucsr_issue* issue;   // requester details; else null
};

// Makes one document and is then discarded. text_ holds the growing document and piece_ the lead
// message; pattern_, value_ and escaped_ are scratch strings that the helpers overwrite on each
// call.
class document_builder {
 public:
  // Only a reference is kept, so the build_input has to outlive the builder.
  explicit document_builder(const build_input& in) : in_(in) {}

  bool ok() const { return missing_string() == 0; }
  // 0, or the rank (from 1) of the first working string that could not be created.
  int32_t missing_string() const {
    // The order matters: errslide_build_from_manucsr turns the rank into its error code.
    const work_string* strings[] = {&text_, &pattern_, &value_, &piece_, &escaped_};
    for (int32_t i = 0; i < 5; ++i) {
      if (!strings[i]->ok()) return i + 1;
    }
    return 0;
  }

  // The whole document, message (is_details false) or details, into the byte string: 0 when done,
  // 1 when the part every error slide shares failed (the template and the replacements that do not
  // depend on the failure), 2 for a later failure.
  int32_t build(bool is_details, mstring_handle out) {
    const errslide_settings& s = *in_.settings;
    const script_fonts* fonts = fonts_of(s.script_kind);
    if (fonts == nullptr) return 1;
    // The first call replaces what text_ holds and the next two append, which gives head, logo and
    // tail in that order.
    if (ustring_from_string(text_, errslide_template_head, 0) != 1 ||
        ustring_from_string(text_, errslide_logo_base64, 1) != 1 ||
        ustring_from_string(text_, errslide_template_tail, 1) != 1) {
      return 1;
    }
    const bool go_back = s.go_back == 1;
    // The chain stops at the first replacement that fails. The go-back fragment goes in before its
    // label, because @GO_BACK@ is looked for only after the fragment is part of the text. Each
    // document's switch button names the other one: the details point to "message", the message to
    // "details".
    const bool common =
        replace_text("@ENCODING@", s.encoding == errslide_encoding_utf8 ? "utf-8" : "utf-16") &&
        replace_text("@ADDRESS_FONT@", fonts->address) &&
        replace_marker("@LEAD_ADDRESS@", marker_lead_address) &&
        (go_back ? replace_text("@GO_BACK_BUTTON@", errslide_go_back_fragment) &&
                       replace_label("@GO_BACK@", label_go_back)
                 : replace_text("@GO_BACK_BUTTON@", " ")) &&
        replace_text("@SWITCH_FILE@", is_details ? "message" : "details") &&
        replace_label("@TRY_AGAIN@", label_try_again) &&
        replace_label("@SWITCH_TEXT@", is_details ? label_memo : label_details) &&
        replace_text("@VIGNETTE_FONT@", fonts->vignette) &&
        replace_marker("@VIGNETTE_NETWORK@", marker_network_name) &&
        replace_marker("@VIGNETTE_SITE@", marker_site_name) &&
        replace_label("@ENLARGE@", label_enlarge);
    if (!common) return 1;
    // The lead message comes after the common part, so a failure from here on returns 2 instead of
    // 1.
    if (!(is_details ? details_message() : user_message())) return 2;
    // The document's name is shown in the details only; the message document gets a blank there
    // whatever the row says.
    const bool with_document = is_details && in_.display->ksdl_document;
    if (with_document) {
      if (!replace_text("@KSDL_DOCUMENT@", errslide_ksdl_document_fragment) ||
          !replace_marker("{%ksdl_document%}", marker_ksdl_document)) {
        return 2;
      }
    } else if (!replace_text("@KSDL_DOCUMENT@", " ")) {
      return 2;
    }
    // Has to stay the last change to text_: a replacement made after it would also search the
    // caller's texts and could alter a file name that happens to contain a placeholder.
    if (!insert_callers_texts()) return 2;
    const bool encoded = s.encoding == errslide_encoding_utf8
                             ? stringconv_mstring_utf8_from_ustring(out, text_, 0) == 1
                             : stringconv_mstring_utf16_from_ustring(out, text_, 0, 1) == 1;
    return encoded ? 0 : 2;
  }

 private:
  // ---- replacements in the document text ----
  bool replace(const char* pattern, ustring replacement) {
    // The pattern needs a string apart from value_, because the helpers below pass value_ as the
    // replacement.
    return ustring_from_string(pattern_, pattern, 0) == 1 &&
           ustring_find_and_replace(text_, pattern_, replacement) == 1;
  }
  bool replace_text(const char* pattern, const char* replacement) {
    return ustring_from_string(value_, replacement, 0) == 1 && replace(pattern, value_);
  }
  bool replace_label(const char* pattern, uint32_t label) {
    return kpuit_get_label_text_value(in_.settings->uit, label, value_) == 1 &&
           replace(pattern, value_);
  }
  // Puts a single code point where the caller's text will stand; insert_callers_texts exchanges it
  // at the end.
  bool replace_marker(const char* pattern, uint32_t marker) {
    return ustring_clear(value_) == 1 && ustring_char_extend(value_, marker) == 1 &&
           replace(pattern, value_);
  }

  // ---- the same in the lead message before it goes in ----
  bool piece_replace(const char* pattern, ustring replacement) {
    // The lead message is completed in piece_ before it enters text_, so these searches cannot
    // touch the rest of the document.
    return ustring_from_string(pattern_, pattern, 0) == 1 &&
           ustring_find_and_replace(piece_, pattern_, replacement) == 1;
  }
  bool piece_label(const char* pattern, uint32_t label) {
    return kpuit_get_label_text_value(in_.settings->uit, label, value_) == 1 &&
           piece_replace(pattern, value_);
  }
  bool piece_text(const char* pattern, const char* replacement) {
    return ustring_from_string(value_, replacement, 0) == 1 && piece_replace(pattern, value_);
  }
  bool piece_marker(const char* pattern, uint32_t marker) {
    return ustring_clear(value_) == 1 && ustring_char_extend(value_, marker) == 1 &&
           piece_replace(pattern, value_);
  }
  bool lead_message_in() {
    return ustring_from_string(pattern_, "@LEAD_MESSAGE@", 0) == 1 &&
           ustring_find_and_replace(text_, pattern_, piece_) == 1;
  }

  bool user_message() {
    const code_display& d = *in_.display;
    // A row's own action wins, and only a 0 leaves the choice to the go-back flag. Code 1006 shows
    // label 1821 either way, while code 2001 shows 1818 with go_back 1 and 1817 otherwise.
    const uint32_t action = d.user_action != 0 ? d.user_action
                            : in_.settings->go_back == 1 ? label_report_fault_or_go_back
                                                         : label_report_fault;
    return ustring_from_string(piece_,
                               "<text fontref='fnt_err_msg_bold_l'>@USER_ERROR@</text>"
                               "<text linespace='-80'/><text>@USER_ACTION@</text>",
                               0) == 1 &&
           piece_label("@USER_ERROR@", d.user_error) && piece_label("@USER_ACTION@", action) &&
           lead_message_in();
  }

  bool details_message() {
    const code_display& d = *in_.display;
    if (d.details == details_kind::requester) return requester_details() && lead_message_in();
    if (ustring_from_string(piece_, "<text>@TEXT@</text>", 0) != 1) return false;
    // The caller's message goes in as a marker only, whereas a label is text of the library and
    // can be placed at once.
    const bool text_in = d.details == details_kind::message
                             ? piece_marker("@TEXT@", marker_message)
                             : piece_label("@TEXT@", d.details_label);
    if (!text_in) return false;
    // Possible only after the label is in piece_, since the label brings the placeholder with it.
    if (d.auxiliary_file && !piece_marker("{%auxiliary_file%}", marker_auxiliary_file)) return false;
    return lead_message_in();
  }

  // Needs an issue whose component and issue numbers lie within the tables;
  // errslide_build_from_manucsr checks both before it builds the details of such a code.
  bool requester_details() {
    const errslide_ucsr_issue& issue = *in_.issue;
    // Both numbers count from 1. Component 3 with issue 3 gives "TCP" and
    // TCP_SOCKS_CONNECTION_FAILED, whose hint 2 selects label 1824 further down.
    const component_names& c = components[issue.component - 1];
    const issue_name& named = c.issues[issue.issue - 1];
    // The labels go in first because they carry the {%...%} placeholders that the later calls
    // fill.
    if (ustring_from_string(piece_,
                            "<text></text><text>@UCSR_NETWORK@</text><text>@UCSR_COMPONENT@</text>"
                            "<text>@UCSR_COMP_VERSION@</text><text>@UCSR_COMP_ISSUE@</text>"
                            "<text></text><text>@UCSR_HINTS@</text>",
                            0) != 1 ||
        !piece_label("@UCSR_NETWORK@", label_network) ||
        !piece_marker("{%network_id%}", marker_network_id) ||
        !piece_label("@UCSR_COMPONENT@", label_component) ||
        !piece_label("@UCSR_COMP_VERSION@", label_component_version) ||
        !piece_label("@UCSR_COMP_ISSUE@", label_component_issue) ||
        ustring_from_uint32(value_, issue.component_version, 0) != 1 ||
        !piece_replace("{%component_version%}", value_) || !piece_text("{%component%}", c.name) ||
        !piece_text("{%component_issue%}", named.name)) {
      return false;
    }
    if (named.hint == 0) return piece_text("@UCSR_HINTS@", " ");
    // The hints label with its placeholder filled, then into the details.
    work_string hints;
    // The hints label needs a string of its own: value_ holds the chosen hint and pattern_ the
    // placeholder while the two are joined.
    return hints.ok() && kpuit_get_label_text_value(in_.settings->uit, label_hints, hints) == 1 &&
           kpuit_get_label_text_value(in_.settings->uit,
                                      named.hint == 1 ? label_hint_local : label_hint_remote,
                                      value_) == 1 &&
           ustring_from_string(pattern_, "{%hints%}", 0) == 1 &&
           ustring_find_and_replace(hints, pattern_, value_) == 1 &&
           piece_replace("@UCSR_HINTS@", hints);
  }

  // ---- the caller's texts, last ----

  // escaped_ := the text with "&" and "<" escaped (empty for a text that is not there).
  bool escape(ustring from) {
    // Emptied first, so that a missing text does not repeat the one escaped before it.
    if (ustring_clear(escaped_) != 1) return false;
    // settings_valid does not ask for ksdl_document or auxiliary_file, so either may be missing
    // here; it then shows as nothing and the build goes on.
    if (from == 0 || ustring_object_is(from) != 1) return true;
    return ustring_full_copy(escaped_, from) == 1 && escape_in_place(escaped_);
  }

 public:
  // Static and public because errslide_build_from_manksdl escapes the message before any builder
  // exists. A failure halfway can leave the string partly escaped.
  static bool escape_in_place(ustring s) {
    work_string pattern;
    work_string replacement;
    // "&" has to be replaced before "<", or the "&" of each new "&lt;" would be escaped again.
    // "a<b&c" becomes "a<b&amp;c" and then "a&lt;b&amp;c".
    return pattern.ok() && replacement.ok() && ustring_from_string(pattern, "&", 0) == 1 &&
           ustring_from_string(replacement, "&amp;", 0) == 1 &&
           ustring_find_and_replace(s, pattern, replacement) == 1 &&
           ustring_from_string(pattern, "<", 0) == 1 &&
           ustring_from_string(replacement, "&lt;", 0) == 1 &&
           ustring_find_and_replace(s, pattern, replacement) == 1;
  }

 private:
  // Each marker becomes its caller's text, escaped, in one pass from left to right, so that text
  // that goes in is never searched again (it may hold anything, markers included). The message is
  // the caller's own string, escaped already.
  bool insert_callers_texts() {
    const errslide_settings& s = *in_.settings;
    // Same order as the markers: index 0 is the message, 4 the lead address, 6 the site name.
    const ustring sources[marker_count] = {
        in_.message,    s.ksdl_document, s.auxiliary_file, in_.issue != nullptr ? in_.issue->network_id : 0,
        s.lead_address, s.network_name,  s.site_name};
    const int32_t length = ustring_length(text_);
    if (length <= 0) return false;
    uint32_t* points = static_cast<uint32_t*>(
        callmem_allocate_func(static_cast<uint32_t>(length), sizeof(uint32_t), "errslide", 0));
    if (points == nullptr) return false;
    buffer_record all{static_cast<uint32_t>(length), points};
    uint32_t count = 0;
    // text_ is emptied only once its code points are saved in the array, and is then rebuilt from
    // them. If saving fails, the loop does not run and the array is still released below.
    bool done = ustring_save_to_buffer(text_, &all, &count) == 1 && ustring_clear(text_) == 1;
    uint32_t from = 0;
    // Runs one step past the last code point so that the text after the final marker is appended
    // too. With "ab", marker 0xE004 and "c", i = 2 appends "ab" and the lead address, and i = 4
    // appends "c".
    for (uint32_t i = 0; done && i <= count; ++i) {
      const bool end = i == count;
      // The subtraction is unsigned, so a code point below 0xE000 wraps to a huge number and the
      // single comparison below rejects both sides of the range. 0xE004 gives 4; "A" (0x41) gives
      // 0xFFFF2041 and is kept as ordinary text.
      const uint32_t m = end ? 0 : points[i] - marker_message;
      if (!end && m >= static_cast<uint32_t>(marker_count)) continue;
      // False when a marker starts the text or directly follows another, as there is no run to
      // append then.
      if (i > from) {
        const buffer_record run{i - from, points + from};
        done = ustring_load_from_buffer(text_, &run, 1) == 1;
      }
      from = i + 1;
      if (end || !done) break;
      // The message is copied as it is, since escaping it twice would turn "&lt;" into "&amp;lt;".
      // The other texts are escaped here for the first time.
      done = (m == 0 ? ustring_full_copy(escaped_, in_.message) == 1 : escape(sources[m])) &&
             ustring_concat(text_, escaped_) == 1;
    }
    callmem_deallocate_func(points, "errslide", nullptr);
    return done;
  }

  const build_input& in_;
  work_string text_;
  work_string pattern_;
  work_string value_;
  work_string piece_;
  work_string escaped_;
};

bool live_text(ustring s) { return s != 0 && ustring_object_is(s) == 1 && ustring_is_empty(s) == 0; }

// The script kind is not checked here: a bad one shows up in build, and the caller gets 350 or 355
// instead of the code for bad settings. A current language is required because the documents take
// their texts from the labels of uit.
bool settings_valid(const errslide_settings* s) {
  return s != nullptr &&
         (s->encoding == errslide_encoding_utf8 || s->encoding == errslide_encoding_utf16) &&
         (s->mode == 1 || s->mode == 2) && live_text(s->lead_address) &&
         live_text(s->network_name) && live_text(s->site_name) && s->uit != 0 &&
         kpuit_object_is(s->uit) == 1 && kpuit_get_current_language(s->uit) > 0;
}

// The two documents, the message first; the code of a failure of either is building_failed.
bool build_both(mstring_handle message_document, mstring_handle details_document,
                const build_input& in) {
  // Each round has a fresh builder, so no text of the message document carries over into the
  // details, and the working strings of the first are destroyed before the second are created.
  for (int32_t details = 0; details < 2; ++details) {
    document_builder builder(in);
    if (!builder.ok()) return false;
    if (builder.build(details == 1, details == 1 ? details_document : message_document) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t errslide_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t errslide_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t errslide_unit_is_cruising() { return unit_up; }

int32_t errslide_build_from_genksdl(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    int32_t* code) {
  // Checked first because each later failure is written through this pointer. On success the
  // caller's value stays untouched.
  if (code == nullptr) return 0;
  if (mstring_object_is(message_document) != 1) {
    *code = 100;
  } else if (mstring_object_is(details_document) != 1) {
    *code = 101;
  } else if (error_code < 1001 || error_code > 1007) {
    *code = 102;
  } else if (!settings_valid(settings)) {
    *code = 103;
  } else {
    // None of the codes 1001 to 1007 has a message or requester row, so neither text is needed.
    const build_input in{settings, display_of(error_code), 0, nullptr};
    if (build_both(message_document, details_document, in)) return 1;
    *code = 350;
  }
  return 0;
}

// For codes 2005 to 2009 the caller's own message string is shortened and escaped in place, so
// passing the same string a second time would escape it twice. For 2001 to 2004 it must still be a
// live string but is neither read nor changed.
int32_t errslide_build_from_manksdl(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    ustring* message, int32_t* code) {
  if (code == nullptr) return 0;
  if (mstring_object_is(message_document) != 1) {
    *code = 200;
  } else if (mstring_object_is(details_document) != 1) {
    *code = 201;
  } else if (error_code < 2001 || error_code > 2009) {
    *code = 202;
  } else if (!settings_valid(settings)) {
    *code = 203;
  } else if (message == nullptr || ustring_object_is(*message) != 1) {
    *code = 204;
  } else {
    const code_display* d = display_of(error_code);
    // Cutting after escaping could split an "&amp;" and leave broken markup. A message of 768
    // characters stays whole; one of 769 is cut with a limit of 765.
    if (d->details == details_kind::message) {
      // Cut to what a text of a slide holds before it is escaped: a message that echoes long names
      // would otherwise fail the details document's own validation.
      if (ustring_length(*message) > longest_message &&
          ustring_trunc(*message, longest_message - 3, 1) != 1) {
        *code = 350;
        return 0;
      }
      if (!document_builder::escape_in_place(*message)) {
        *code = 350;
        return 0;
      }
    }
    const build_input in{settings, d, d->details == details_kind::message ? *message : 0, nullptr};
    if (build_both(message_document, details_document, in)) return 1;
    *code = 350;
  }
  return 0;
}

int32_t errslide_build_from_manucsr(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    const errslide_ucsr_issue* issue, int32_t* code) {
  if (code == nullptr) return 0;
  if (mstring_object_is(message_document) != 1) {
    *code = 300;
    return 0;
  }
  if (mstring_object_is(details_document) != 1) {
    *code = 301;
    return 0;
  }
  if (error_code < 3001 || error_code > 3007) {
    *code = 302;
    return 0;
  }
  if (!settings_valid(settings)) {
    *code = 303;
    return 0;
  }
  if (issue == nullptr) {
    *code = 304;
    return 0;
  }
  const build_input in{settings, display_of(error_code), 0, issue};
  // The component is tested before it serves as an index, so a number outside 1 to 6 never reaches
  // the table. The result is used only for codes whose details name the issue; for 3001 to 3004
  // the two numbers may hold anything.
  const bool known = issue->component >= 1 && issue->component <= 6 && issue->issue >= 1 &&
                     issue->issue <= components[issue->component - 1].issue_count;
  for (int32_t details = 0; details < 2; ++details) {
    // The working strings of one document: the first that cannot be had gives 351 to 354.
    document_builder builder(in);
    // Ranks 1 to 3 give 351 to 353; ranks 4 and 5 share 354.
    if (const int32_t missing = builder.missing_string(); missing != 0) {
      *code = 350 + (missing < 4 ? missing : 4);
      return 0;
    }
    // Only the details of 3005 to 3007 name the component and the issue.
    if (details == 1 && in.display->details == details_kind::requester && !known) {
      *code = 356;
      return 0;
    }
    // 1 means the template or the common replacements failed, which is reported as 355; a later
    // failure gives 356, the same code as an unknown component or issue.
    const int32_t failed = builder.build(details == 1, details == 1 ? details_document : message_document);
    if (failed != 0) {
      *code = failed == 1 ? 355 : 356;
      return 0;
    }
  }
  return 1;
}
