/*
 * Runs one lookup answer through a fixed sequence of steps and keeps the outcome for later
 * reading. Perform checks its arguments, decodes the bytes to text, hands the text to the object's
 * validator, then compares the validated result with what this player and the requested address
 * need. Two flags in the record, performed and failed, decide which getters answer: the error
 * getters after a failure, the data getters after a success. Most data stays in the validator and
 * is fetched from it on demand, so it lasts until the object is cleared or destroyed. A new
 * object, or one just cleared, can take a perform.
 */
#include "manknsl/manknsl.h"

#include "knslerr/knslerr.h"
#include "knslva/knslva.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"

namespace {

// State of one manager. The flags take three combinations: 0/0 before a perform has decoded its
// bytes, 1/1 from then until every check has passed, and 1/0 after success. The three handles are
// created with the object and released with it; a clear empties them but keeps them.
struct manager_record {
  int32_t performed;
  int32_t failed;
  xmlerr xml_error;
  knslerr error;
  knslva validator;
  // Both KSDL fields leave their "none" values only in check_answer, and only for an online site.
  int32_t ksdl_version;
  int32_t ksdl_encoding;
};

constinit rootclass_class_unit<manager_record> own_class;

// Each clear runs before the results are combined, so a failing one does not keep the others from
// being tried. The flags and KSDL fields are reset even when the function returns false.
bool reset(manager_record* r) {
  r->performed = 0;
  r->failed = 0;
  r->ksdl_version = manknsl_ksdl_version_none;
  r->ksdl_encoding = manknsl_ksdl_encoding_none;
  const bool a = xmlerr_clear(r->xml_error) == 1;
  const bool b = knslerr_clear(r->error) == 1;
  const bool c = knslva_clear(r->validator) == 1;
  return a && b && c;
}

// Also reached from a create that failed halfway, when some of the handles may still be 0.
void release(manager_record* r) {
  xmlerr_object_destroy(r->xml_error);
  knslerr_object_destroy(r->error);
  knslva_object_destroy(r->validator);
  r->xml_error = r->error = r->validator = 0;
}

// Returns 0 so that callers can write the code and leave in one statement. The pointer is not
// tested here; each public operation that takes one tests it first.
int32_t failure(uint32_t* code, uint32_t value) {
  *code = value;
  return 0;
}

// The common checks of the getters of a successful perform: base is the getter's code group
// (100400, 100500, ...); output_ok tells whether its outputs are usable.
manager_record* checked(manknsl handle, bool output_ok, uint32_t base, uint32_t* code) {
  manager_record* r = own_class.find(handle);
  // The comma operator writes the code, then yields the null pointer. With base 100500, a bad
  // handle gives 100501 and a failed perform 100504.
  if (r == nullptr) return failure(code, base + 1), nullptr;
  if (!output_ok) return failure(code, base + 2), nullptr;
  if (r->performed == 0) return failure(code, base + 3), nullptr;
  if (r->failed != 0) return failure(code, base + 4), nullptr;
  return r;
}

// The common checks of the two error getters.
manager_record* checked_failed(manknsl handle, bool output_ok, uint32_t base, uint32_t* code) {
  manager_record* r = own_class.find(handle);
  if (r == nullptr) return failure(code, base + 1), nullptr;
  if (!output_ok) return failure(code, base + 2), nullptr;
  if (r->performed == 0) return failure(code, base + 3), nullptr;
  // The mirror image of the test in checked: here a perform that succeeded is the refusal, with
  // base + 4.
  if (r->failed == 0) return failure(code, base + 4), nullptr;
  return r;
}

// Steps after a passed validation: the KSDL documents of an online site, then the address. 0 with
// the code written on failure.
int32_t check_answer(manager_record* r, uint32_t address, uint32_t* code) {
  // An offline site skips this block and keeps codes 300 and 400, which the reset before this
  // perform put there.
  if (knslva_get_kestrin_site_online(r->validator) == knslva_online_yes) {
    const ustring version = knslva_get_ksdl_documents_version_ref(r->validator);
    if (ustring_object_is(version) != 1) return failure(code, manknsl_code_internal);
    // This player reads KSDL documents of version 3.0 only.
    if (ustring_same_string(version, "3.0") != 1) return failure(code, manknsl_code_invalid);
    const int32_t encoding = knslva_get_ksdl_documents_encoding(r->validator);
    if (encoding != knslva_encoding_utf8 && encoding != knslva_encoding_utf16) {
      return failure(code, manknsl_code_internal);
    }
    // Stored only after version and encoding have both been accepted, so the two fields change
    // together. If the address check below then fails, they stay set, but the failed flag keeps
    // the getter from showing them.
    r->ksdl_version = manknsl_ksdl_version_3_0;
    r->ksdl_encoding =
        encoding == knslva_encoding_utf8 ? manknsl_ksdl_encoding_utf8 : manknsl_ksdl_encoding_utf16;
  }
  int32_t result = 0;
  int32_t error = 0;
  const uint32_t preferred = knslva_get_preferred_form_kestrin_address_ref(r->validator);
  if (manikap_kestrin_address_check_identical(address, preferred, &result, &error) != 1) {
    return failure(code, manknsl_code_internal);
  }
  // 1: the normalised forms differ; 2 and 3: the same address, however it was entered.
  if (result == 1) return failure(code, manknsl_code_other_address);
  return 1;
}

}  // namespace

int32_t manknsl_unit_takeoff() { return own_class.takeoff("manknsl", manknsl_max_objects); }

int32_t manknsl_unit_landing() { return own_class.landing(); }

int32_t manknsl_unit_is_cruising() { return own_class.is_cruising(); }

manknsl manknsl_object_create() {
  const manknsl handle = own_class.create();
  manager_record* r = own_class.find(handle);
  // Covers a failed create as well, since its handle finds no record.
  if (r == nullptr) return 0;
  r->xml_error = xmlerr_object_create();
  r->error = knslerr_object_create();
  r->validator = knslva_object_create();
  // The record is already registered at this point, so a partial failure goes through the normal
  // destroy, which releases whatever was made.
  if (r->xml_error == 0 || r->error == 0 || r->validator == 0 || !reset(r)) {
    manknsl_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t manknsl_object_destroy(manknsl handle) { return own_class.destroy(handle, release); }

int32_t manknsl_object_is(manknsl handle) { return own_class.is(handle); }

int32_t manknsl_clear(manknsl handle) {
  manager_record* r = own_class.find(handle);
  // Returns 0 for an unknown handle and also when one of the owned objects could not be cleared.
  return r != nullptr && reset(r) ? 1 : 0;
}

int32_t manknsl_parse_lookup_perform(manknsl handle, uint32_t address, uint32_t kind,
                                     uint32_t version, mstring_handle document, uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = own_class.find(handle);
  if (r == nullptr || manikap_kestrin_address_object_is(address) != 1) {
    return failure(code, manknsl_code_bad_argument);
  }
  if (kind != manknsl_kind_lookup) return failure(code, manknsl_code_bad_kind);
  if (version != manknsl_version_knsl4) return failure(code, manknsl_code_bad_version);
  // A negative length marks a document that cannot be read, as distinct from an empty one. This
  // comes after the kind and version tests, so a bad document sent with a wrong kind reports
  // 100102. A length of 5120 passes and 5121 gives 100105.
  const int32_t length = mstring_length(document);
  if (length < 0) return failure(code, manknsl_code_bad_argument);
  if (length == 0) return failure(code, manknsl_code_empty);
  if (length > manknsl_max_document_bytes) return failure(code, manknsl_code_too_long);
  if (r->performed != 0) return failure(code, manknsl_code_performed);

  const ustring text = ustring_object_create();
  if (text == 0) return failure(code, manknsl_code_internal);
  // Strict UTF-8; a leading byte-order mark is skipped.
  if (stringconv_ustring_from_mstring_utf8(text, document) != 1) {
    ustring_object_destroy(text);
    return failure(code, manknsl_code_not_utf8);
  }
  // Failure is assumed from here on, so every early return below leaves the object failed without
  // setting anything. Returns above this point leave the flags alone; bytes that do not decode can
  // therefore be followed by another perform without a clear.
  r->performed = 1;
  r->failed = 1;
  const int32_t valid = knslva_parse(r->validator, text, r->error, r->xml_error);
  // The text serves the validation only and is released before the result is looked at, so no
  // return below has to free it.
  ustring_object_destroy(text);
  if (valid != 1) {
    // An XML error takes precedence over the validation code, which is read only when none was
    // raised.
    if (xmlerr_error_raised(r->xml_error) == 1) return failure(code, manknsl_code_xml);
    int32_t knsl_code = 0;
    knslerr_get_error_info(r->error, nullptr, &knsl_code, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    return failure(code, knsl_code == knslva_code_root_envelope ? manknsl_code_envelope
                                                                : manknsl_code_invalid);
  }
  if (check_answer(r, address, code) != 1) return 0;
  // The one place where failed is lifted, which opens the data getters and closes the error
  // getters.
  r->failed = 0;
  return 1;
}

int32_t manknsl_parse_lookup_get_xml_error_info(manknsl handle, manknsl_error_info* record,
                                                uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = checked_failed(handle, record != nullptr, 100200, code);
  if (r == nullptr) return 0;
  if (xmlerr_error_raised(r->xml_error) != 1) return failure(code, 100205);
  uint32_t raised = 0;
  uint32_t xml_code = 0;
  int32_t line = 0;
  int32_t column = 0;
  if (xmlerr_get_error_info(r->xml_error, &raised, &xml_code, &line, &column) != 1) {
    return failure(code, 100210);
  }
  *record = {xml_code, line, column};
  return 1;
}

int32_t manknsl_parse_lookup_get_validation_error_info(manknsl handle, manknsl_error_info* record,
                                                       uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = checked_failed(handle, record != nullptr, 100300, code);
  if (r == nullptr) return 0;
  // A failed perform need not have a validation error, so this is tested separately from the
  // failed flag.
  if (knslerr_error_raised(r->error) != 1) return failure(code, 100305);
  int32_t knsl_code = 0;
  int32_t line = 0;
  int32_t column = 0;
  if (knslerr_get_error_info(r->error, nullptr, &knsl_code, &line, &column, nullptr, nullptr, 0, 0,
                             0, 0, 0, 0, 0, nullptr, nullptr, nullptr) != 1) {
    return failure(code, 100310);
  }
  *record = {static_cast<uint32_t>(knsl_code), line, column};
  return 1;
}

int32_t manknsl_parse_lookup_get_site_is_online(manknsl handle, int32_t* flag, uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r = checked(handle, flag != nullptr, 100400, code);
  if (r == nullptr) return 0;
  *flag = knslva_get_kestrin_site_online(r->validator) == knslva_online_yes ? 1 : 0;
  return 1;
}

int32_t manknsl_parse_lookup_get_ksdl_documents_info(manknsl handle, int32_t* version,
                                                     int32_t* encoding, uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r =
      checked(handle, version != nullptr && encoding != nullptr, 100500, code);
  // Read from the record rather than the validator, because check_answer has already translated
  // the values into this unit's codes.
  if (r == nullptr) return 0;
  *version = r->ksdl_version;
  *encoding = r->ksdl_encoding;
  return 1;
}

int32_t manknsl_parse_lookup_get_ksdl_home_slide(manknsl handle, ustring text, uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r = checked(handle, ustring_object_is(text) == 1, 100600, code);
  if (r == nullptr) return 0;
  const ustring slide = knslva_get_home_slide_file_ref(r->validator);
  if (slide == 0 || ustring_full_copy(text, slide) != 1) return failure(code, 100610);
  return 1;
}

int32_t manknsl_parse_lookup_get_site_root_dir_count(manknsl handle, int32_t* count,
                                                     uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r = checked(handle, count != nullptr, 100700, code);
  if (r == nullptr) return 0;
  *count = knslva_get_ucsr_path_count(r->validator);
  // The output is written before this test, so on 100710 the caller's count holds the negative
  // value.
  if (*count < 0) return failure(code, 100710);
  return 1;
}

int32_t manknsl_parse_lookup_get_site_root_dir(manknsl handle, int32_t index, ustring text,
                                               uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r = checked(handle, ustring_object_is(text) == 1, 100800, code);
  if (r == nullptr) return 0;
  const int32_t count = knslva_get_ucsr_path_count(r->validator);
  // Tested before the index, so without a path list any index gives 100810 rather than 100805.
  // With a count of 2, indexes 0 and 1 are accepted and 2 gives 100805.
  if (count < 0) return failure(code, 100810);
  if (index < 0 || index >= count) return failure(code, 100805);
  const ustring path = knslva_get_ucsr_path_ref(r->validator, index);
  if (path == 0 || ustring_full_copy(text, path) != 1) return failure(code, 100810);
  return 1;
}

// Here the address is the output: its former content is replaced by the preferred form. It may be
// the object that was passed to perform, since the record keeps no reference to that one.
int32_t manknsl_parse_lookup_get_preferred_form(manknsl handle, uint32_t address, uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r =
      checked(handle, manikap_kestrin_address_object_is(address) == 1, 100900, code);
  if (r == nullptr) return 0;
  const uint32_t preferred = knslva_get_preferred_form_kestrin_address_ref(r->validator);
  if (manikap_kestrin_address_full_copy(address, preferred) != 1) return failure(code, 100910);
  return 1;
}
