// The address-syntax unit's life cycle and its three object classes: Kestrin addresses, network
// names and site names. A parse reads the caller's list once, runs the rules over that array in a
// fixed order (the first failing rule decides the compliance code), and stores the forms only when
// every rule holds. The rules and the normalisation are in manikap-rules.cpp, the takeoff's table
// check in manikap-selfcheck.cpp.
#include "manikap/manikap.h"

#include "manikap/manikap-rules.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"

namespace {

// One name's forms, owned by its object: as entered, normalised, the normalised length and the
// base-36 form of the normalised name.
struct name_forms {
  // The four fields are handles or counts with no destructor behind them, so copying this struct
  // copies the handles and not the lists. A handle of 0 means that nothing is owned there, which
  // is what release_owned tests.
  uint32_t entered;
  uint32_t normalized;
  // Counted in code points of the normalised list, not of the entered one; 0 after a reset.
  int32_t length;
  mstring_handle base36;
};

// An object of one of the three classes; an address holds the forms of the whole address, of its
// network name and of its site name, a name object those of the name.
template <uint32_t Parts>
struct object_record {
  // 1 once a parse has passed its argument checks and the reset, even when that parse then fails;
  // the getters refuse an object in which it is still 0.
  int32_t parsed;
  // 1 only after every form was stored, so a reader that sees 1 can rely on the lists, lengths and
  // strings being filled.
  int32_t compliant;
  // Holds the class's reset code until a rule refuses the input, and then that rule's compliance
  // code.
  int32_t code;
  // Position in the caller's whole list, counted from 0. For a fault in the site part of an
  // address it is shifted past the asterisk.
  int32_t index;
  // List handle, filled by a parse only when a normalised name is too long; other refusals leave
  // it empty.
  uint32_t offending;
  // Stored only at the end of a compliant parse; otherwise 0 from the reset.
  int32_t direction;
  name_forms forms[Parts];
};
using address_record = object_record<3>;
using name_record = object_record<1>;

// Places in an address's forms array. The whole address must stay at 0, because check_identical
// compares forms[0] for addresses and names alike.
constexpr uint32_t whole = 0;
constexpr uint32_t network = 1;
constexpr uint32_t site = 2;

// One class unit for each kind of object. Network and site names share a record type but not a
// unit, so each lookup goes to the unit of its own kind. With constinit the units are set up at
// compile time and need no start-up order.
constinit rootclass_class_unit<address_record> address_class;
constinit rootclass_class_unit<name_record> network_class;
constinit rootclass_class_unit<name_record> site_class;

// The error codes of one class: the base (110000, 120000, 130000) plus the operation and reason.
struct object_kind {
  // Added to an operation's reason to give the public error code: a refused network name is 120000
  // + 104 = 120104.
  int32_t base;
  // The compliance code that an object of this class shows while no rule has refused it.
  int32_t reset_code;
};
constexpr object_kind address_kind{110000, manikap_address_reset_code};
constexpr object_kind network_kind{120000, manikap_network_name_reset_code};
constexpr object_kind site_kind{130000, manikap_site_name_reset_code};

// The hundreds digit gives the operation: 1 for parse, 2 for get_compliance_error, 3 for get_data,
// 4 for check_identical. Callers see these values added to a class base, so renumbering one
// changes the public codes of all three classes.
constexpr int32_t parse_no_object = 101;
constexpr int32_t parse_empty = 102;
constexpr int32_t parse_too_long = 103;
constexpr int32_t parse_not_compliant = 104;
constexpr int32_t parse_reason_base = 110;  // plus a normalisation reason: 111, 112, 114
// The same number as parse_reason_base plus normalisation reason 1, so both causes reach the
// caller as one code, such as 110111 for an address.
constexpr int32_t parse_memory = 111;
constexpr int32_t parse_base36 = 113;
constexpr int32_t parse_internal = 114;
constexpr int32_t get_error_no_object = 201;
constexpr int32_t get_error_no_record = 202;
constexpr int32_t get_error_not_parsed = 203;
constexpr int32_t get_error_compliant = 204;
constexpr int32_t get_error_copy = 211;
constexpr int32_t get_data_no_object = 301;
constexpr int32_t get_data_no_record = 302;
constexpr int32_t get_data_not_parsed = 303;
constexpr int32_t get_data_not_compliant = 304;
constexpr int32_t get_data_copy = 311;
constexpr int32_t identical_no_object = 401;
constexpr int32_t identical_no_result = 402;
constexpr int32_t identical_not_parsed = 403;
constexpr int32_t identical_not_compliant = 404;

// ---- Owned lists and strings ---------------------------------------------------------------------

template <uint32_t Parts>
void release_owned(object_record<Parts>& record) {
  // The handles are destroyed but not set to 0 here, so the caller must overwrite or drop the
  // record afterwards. Zero handles are skipped, which lets this run on a record that make_owned
  // filled only in part.
  if (record.offending != 0) nlist_int32_object_destroy(record.offending);
  for (name_forms& forms : record.forms) {
    if (forms.entered != 0) nlist_int32_object_destroy(forms.entered);
    if (forms.normalized != 0) nlist_int32_object_destroy(forms.normalized);
    if (forms.base36 != 0) mstring_object_destroy(forms.base36);
  }
}

// Creates every list and string of a record, in place of whatever handles it held (a copy of
// another record holds that record's); on failure the new ones go back and nothing else is touched.
template <uint32_t Parts>
bool make_owned(object_record<Parts>& record) {
  // Every handle goes to 0 before the first create. In a copied record they still name the
  // source's lists, and release_owned would destroy those if a create failed.
  record.offending = 0;
  for (name_forms& forms : record.forms) forms.entered = forms.normalized = forms.base36 = 0;
  bool made = (record.offending = nlist_int32_object_create()) != 0;
  for (name_forms& forms : record.forms) {
    // Once made is false, the && stops further creates and leaves the remaining handles at 0, so
    // the release below gives back just what was made here.
    made = made && (forms.entered = nlist_int32_object_create()) != 0;
    made = made && (forms.normalized = nlist_int32_object_create()) != 0;
    made = made && (forms.base36 = mstring_object_create()) != 0;
  }
  if (!made) release_owned(record);
  return made;
}

// The reset state: not parsed, not compliant, the reset code, every list and string empty.
template <uint32_t Parts>
bool reset(object_record<Parts>* record, int32_t reset_code) {
  // The plain fields are set first, so the object reads as not parsed even when clearing a list
  // fails.
  record->parsed = 0;
  record->compliant = 0;
  record->code = reset_code;
  record->index = 0;
  record->direction = 0;
  bool cleared = nlist_int32_clear(record->offending) == 1;
  for (name_forms& forms : record->forms) {
    forms.length = 0;
    // The clear stands before the && so that it runs even after an earlier one failed; the other
    // way round, one failure would leave the later lists with old contents.
    cleared = nlist_int32_clear(forms.entered) == 1 && cleared;
    cleared = nlist_int32_clear(forms.normalized) == 1 && cleared;
    cleared = mstring_clear(forms.base36) == 1 && cleared;
  }
  // False when any clear failed; begin_parse turns that into parse_internal and the public clear
  // functions into 0.
  return cleared;
}

// Builds the lists and strings in a local record before asking for a handle, so a shortage there
// never leaves a half-made object in the class unit. Returns 0 on failure.
template <uint32_t Parts>
uint32_t create_object(const rootclass_class_unit<object_record<Parts>>& own_class, int32_t reset_code) {
  // Checked first so that no list or string is made for a class that could not hold the object.
  if (own_class.is_cruising() == 0) return 0;
  object_record<Parts> fresh{};
  if (!make_owned(fresh)) return 0;
  const uint32_t handle = own_class.create();
  // A failed create shows up here as a record that cannot be found. The lists then still belong to
  // fresh and go back; once fresh is assigned to the record, the object owns them.
  object_record<Parts>* record = own_class.find(handle);
  if (record == nullptr) {
    release_owned(fresh);
    return 0;
  }
  *record = fresh;
  // fresh was zero-initialised, so parsed, compliant, index and direction are already in the reset
  // state and only the code is missing.
  record->code = reset_code;
  return handle;
}

// The record owns lists and strings in other units, so the class unit gets a callback that gives
// those back.
template <uint32_t Parts>
int32_t destroy_object(const rootclass_class_unit<object_record<Parts>>& own_class, uint32_t handle) {
  return own_class.destroy(handle, [](object_record<Parts>* record) { release_owned(*record); });
}

// Makes the target a copy of the source: the copy is built in new lists and strings, which replace
// the target's only when every part was copied.
template <uint32_t Parts>
int32_t copy_object(const rootclass_class_unit<object_record<Parts>>& own_class, uint32_t target,
                    uint32_t source) {
  // Both objects must be found before anything is created; the source may be in any state,
  // including not parsed or not compliant.
  object_record<Parts>* to = own_class.find(target);
  const object_record<Parts>* from = own_class.find(source);
  if (to == nullptr || from == nullptr) return 0;
  // An object copied onto itself is already equal, so it succeeds without building a second set of
  // lists.
  if (target == source) return 1;
  // Takes over the flags, codes and lengths, and for a moment the source's handles too; make_owned
  // replaces these at once with new ones.
  object_record<Parts> copy = *from;
  if (!make_owned(copy)) return 0;
  bool copied = nlist_int32_full_copy(copy.offending, from->offending) == 1;
  for (uint32_t i = 0; i < Parts; ++i) {
    // Stops at the first failed copy. The target has not been touched yet, so it keeps its former
    // contents when 0 is returned.
    copied = copied && nlist_int32_full_copy(copy.forms[i].entered, from->forms[i].entered) == 1 &&
             nlist_int32_full_copy(copy.forms[i].normalized, from->forms[i].normalized) == 1 &&
             mstring_full_copy(copy.forms[i].base36, from->forms[i].base36) == 1;
  }
  if (!copied) {
    release_owned(copy);
    return 0;
  }
  // The target's old lists go back just before its record is overwritten; after the assignment the
  // target owns the new handles, and copy must not be released as well.
  release_owned(*to);
  *to = copy;
  return 1;
}

// ---- Parsing -------------------------------------------------------------------------------------

// The end of a parse that passed its argument checks.
struct parse_end {
  int32_t error;  // 0 compliant, parse_not_compliant, or another parse reason
  int32_t code;   // the compliance code when not compliant
  int32_t index;
};

constexpr parse_end compliant_end{0, 0, 0};

// A rule said no: finish_parse keeps the code and index for get_compliance_error.
parse_end refused(int32_t code, int32_t index) { return {parse_not_compliant, code, index}; }
// The work itself could not be done, for instance for want of memory. No compliance code is set,
// as finish_parse resets the object for such an end.
parse_end failed(int32_t reason) { return {reason, 0, 0}; }

// A name's forms computed by a parse, stored only when every rule holds.
struct computed_forms {
  // Kept apart from the object while the rules run, so a refusal at any step leaves the object's
  // own lists empty. The length and base-36 form are derived later, in store_forms.
  manikap_code_points entered;
  manikap_code_points normalized;
};

// The argument checks and the reset that every parse starts with; 0 when the parse may go on.
template <uint32_t Parts>
int32_t begin_parse(object_record<Parts>* record, uint32_t code_points, const object_kind& kind,
                    bool direction_ok) {
  // A negative count marks a handle that gives no list; it shares code 101 with a missing object
  // and a bad direction.
  const int32_t count = nlist_int32_get_count(code_points);
  if (record == nullptr || count < 0 || !direction_ok) return parse_no_object;
  // This refusal and those around it come before the reset, so the object keeps its earlier
  // result: an empty list given to a compliant address returns 110102 and the old forms stay
  // readable. It also lets the rules count on at least one code point.
  if (count == 0) return parse_empty;
  // A list of exactly manikap_max_input_length code points is still accepted.
  if (count > manikap_max_input_length) return parse_too_long;
  // From here on the earlier result is gone, whatever the outcome. parsed is set only after the
  // reset, which would put it back to 0.
  if (!reset(record, kind.reset_code)) return parse_internal;
  record->parsed = 1;
  return 0;
}

// Normalises a name and applies the length rule; the first 28 code points of a name too long go to
// offending.
parse_end normalize_name(computed_forms* forms, int32_t length_code, manikap_code_points* offending) {
  int32_t reason = 0;
  // Works on forms->entered, so the caller must fill that first. A false return is a failure and
  // not a refusal: reason 2 becomes 110 + 2 = 112.
  if (!manikap_normalize_values(&forms->normalized, forms->entered.data(), forms->entered.size(), &reason)) {
    return failed(parse_reason_base + reason);
  }
  if (manikap_rule_length(forms->normalized.size()) != manikap_state_pass) {
    const uint32_t kept = forms->normalized.size() < static_cast<uint32_t>(manikap_max_name_length)
                              ? forms->normalized.size()
                              : static_cast<uint32_t>(manikap_max_name_length);
    // For a normalised name of 30 code points the first 28 are kept. A name that fails the length
    // rule without exceeding the maximum adds nothing, and offending stays empty.
    if (forms->normalized.size() > kept && !offending->append(forms->normalized.data(), kept)) {
      return failed(parse_memory);
    }
    // The index is 0 because the fault lies in the name as a whole and not at one position.
    return refused(length_code, 0);
  }
  return compliant_end;
}

// Stores one name's forms: the lists, the length and the base-36 form of the normalised name.
int32_t store_forms(name_forms* forms, const computed_forms& computed) {
  // The normalised list must be written before the base-36 call below, which reads it back through
  // its handle and not from computed.
  if (!computed.entered.write(forms->entered) || !computed.normalized.write(forms->normalized)) {
    return parse_memory;
  }
  forms->length = static_cast<int32_t>(computed.normalized.size());
  if (stringconv_mstring_base36_from_codepoints(forms->base36, forms->normalized) != 1) return parse_base36;
  return 0;
}

// Ends a parse: stores the outcome in the object and writes the error code.
template <uint32_t Parts>
int32_t finish_parse(object_record<Parts>* record, const object_kind& kind, parse_end end,
                     const manikap_code_points& offending, const computed_forms* computed,
                     int32_t direction, int32_t* error) {
  // end came by value, so the loop can use end.error for its own failures. If storing the second
  // of an address's three forms fails, control leaves this branch and reaches the reset at the
  // bottom, which also clears the first form.
  if (end.error == 0) {
    for (uint32_t i = 0; i < Parts && end.error == 0; ++i) {
      end.error = store_forms(&record->forms[i], computed[i]);
    }
    if (end.error == 0) {
      // Set after the last form is stored, so compliant never stands beside a partly filled
      // object. On success *error is not written.
      record->direction = direction;
      record->compliant = 1;
      return 1;
    }
  } else if (end.error == parse_not_compliant) {
    // The forms need no clearing here: begin_parse emptied them and nothing was stored since.
    record->code = end.code;
    record->index = end.index;
    if (offending.write(record->offending)) {
      *error = kind.base + parse_not_compliant;
      return 0;
    }
    // Without its offending list the refusal would be incomplete, so it is dropped and reported as
    // a memory failure, for example 110111 in place of 110104.
    end.error = parse_memory;
  }
  // Any other failure leaves the object parsed, not compliant, with the reset code.
  reset(record, kind.reset_code);
  // The reset put this back to 0. With 1, get_compliance_error answers with the reset code, index
  // 0 and an empty list instead of the not-parsed error.
  record->parsed = 1;
  *error = kind.base + end.error;
  return 0;
}

// The state of a check turned into a compliance code through a table of {state, code}; any state
// the table does not name gives the catch-all code.
struct state_code {
  // The state that a rule reports, shared by the three classes; the code beside it belongs to one
  // class.
  int32_t state;
  int32_t code;
};

// N is deduced from the array, so a table can grow without a count to keep in step. In
// network_rules state 33 gives 220032, while state 32 is not listed there and gives the catch-all
// 220100.
template <uint32_t N>
int32_t code_of(int32_t state, const state_code (&table)[N], int32_t other) {
  for (const state_code& entry : table) {
    if (entry.state == state) return entry.code;
  }
  return other;
}

// Catch-all codes, one per class, for a state that the table at hand does not name.
constexpr int32_t address_other = 210100;
constexpr int32_t network_other = 220100;
constexpr int32_t site_other = 230100;

// Character set, NFKC form with marks and joiners, eligibility: the first rules of every parse.
// base is 210000, 220000 or 230000.
parse_end common_rules(uint32_t list, const manikap_code_points& in, int32_t base) {
  // This order decides which code the caller sees: input that breaks both the character set and
  // the eligibility rule is refused with base + 1.
  manikap_verdict verdict = manikap_rule_character_set(in.data(), in.size());
  if (verdict.state != manikap_state_pass) return refused(base + 1, verdict.index);
  int32_t reason = 0;
  // Takes the caller's list handle as well as the array read from it, so both must hold the same
  // code points. False means that the check could not run; a broken rule comes back in verdict
  // instead.
  if (!manikap_rule_nfkc_marks_joiners(list, in.data(), in.size(), &verdict, &reason)) {
    return failed(parse_reason_base + reason);
  }
  if (verdict.state != manikap_state_pass) {
    // The codes follow the states: state 12 with base 220000 gives 220012.
    const state_code codes[] = {{10, base + 10}, {11, base + 11}, {12, base + 12}, {13, base + 13}};
    return refused(code_of(verdict.state, codes, base + 100), verdict.index);
  }
  verdict = manikap_rule_eligibility(in.data(), in.size());
  if (verdict.state != manikap_state_pass) return refused(base + 20, verdict.index);
  return compliant_end;
}

// Separates the network name from the site name in an address; inside either name alone it is
// refused.
constexpr int32_t asterisk = 0x002A;

// Judges the whole address first, then splits it at the asterisk and judges both names. It writes
// only to the arrays passed in, so the object is untouched until finish_parse. forms must have
// three places, laid out as whole, network and site.
parse_end address_rules(uint32_t list, const manikap_code_points& in, computed_forms* forms,
                        manikap_code_points* offending, int32_t* direction) {
  // 3. The whole address: the asterisk counts as an ordinary code point.
  parse_end end = common_rules(list, in, 210000);
  if (end.error != 0) return end;
  const int32_t* v = in.data();
  // At least 1, since begin_parse refuses an empty list; the n - 1 below therefore cannot wrap.
  const uint32_t n = in.size();
  manikap_verdict verdict = manikap_rule_direction(v, n, false, direction);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{30, 210030}, {31, 210031}, {32, 210032}, {33, 210033}, {34, 210034}};
    return refused(code_of(verdict.state, codes, address_other), verdict.index);
  }
  // 4. Exactly one asterisk, neither first nor last.
  uint32_t asterisks = 0;
  // After the loop this is the position of the split. In "ab*cd" it is 2: the network name is the
  // 2 code points before it, and the site name starts at 3 and has 5 - 3 = 2.
  uint32_t last_asterisk = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] != asterisk) continue;
    if (i == 0) return refused(210042, 0);
    // An asterisk at the end is reported before a surplus one is: "a*b*" gives 210043 at index 3,
    // while "a*b*c" passes through the loop and gives 210041, also at index 3.
    if (i == n - 1) return refused(210043, static_cast<int32_t>(i));
    ++asterisks;
    last_asterisk = i;
  }
  // With no asterisk there is no position to point at, so the index is that of the last code
  // point.
  if (asterisks == 0) return refused(210040, static_cast<int32_t>(n - 1));
  if (asterisks > 1) return refused(210041, static_cast<int32_t>(last_asterisk));
  // The checks above put the asterisk strictly inside the address, so neither name is empty and v
  // + site_start lies within the array.
  const uint32_t site_start = last_asterisk + 1;
  // Rules run on the site name count from its own start; this turns their index into one of the
  // caller's list. In "ab*cd" site index 1 becomes 3 + 1 = 4.
  const auto in_site = [&](int32_t index) { return static_cast<int32_t>(site_start) + index; };
  computed_forms& net = forms[network];
  computed_forms& sit = forms[site];
  // The whole address keeps its asterisk; the two names are stored without it.
  if (!forms[whole].entered.append(v, n) || !net.entered.append(v, last_asterisk) ||
      !sit.entered.append(v + site_start, n - site_start)) {
    return failed(parse_memory);
  }
  // 5. First characters.
  verdict = manikap_rule_first_character(net.entered.data(), net.entered.size(), true);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{50, 210050}, {51, 210051}, {52, 210052}};
    return refused(code_of(verdict.state, codes, address_other), verdict.index);
  }
  verdict = manikap_rule_first_character(sit.entered.data(), sit.entered.size(), false);
  if (verdict.state != manikap_state_pass) {
    // Any state other than 50 gives 210100 here.
    const state_code codes[] = {{50, 210053}};
    return refused(code_of(verdict.state, codes, address_other), in_site(verdict.index));
  }
  // 6. Connectors.
  verdict = manikap_rule_connectors(net.entered.data(), net.entered.size());
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{60, 210060}, {61, 210061}, {62, 210062}, {63, 210063}};
    return refused(code_of(verdict.state, codes, address_other), verdict.index);
  }
  verdict = manikap_rule_connectors(sit.entered.data(), sit.entered.size());
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{60, 210064}, {61, 210065}, {62, 210066}, {63, 210067}};
    return refused(code_of(verdict.state, codes, address_other), in_site(verdict.index));
  }
  // 7. Normalised names and their lengths.
  end = normalize_name(&net, 210070, offending);
  if (end.error != 0) return end;
  end = normalize_name(&sit, 210071, offending);
  if (end.error != 0) return end;
  // 8. The whole address normalised. The asterisk has no decomposition, no case folding, and
  // neither composes nor reorders with its neighbours, so the normalised address is the normalised
  // network name, the asterisk and the normalised site name, stable as they are.
  manikap_code_points& normalized = forms[whole].normalized;
  if (!normalized.append(net.normalized.data(), net.normalized.size()) || !normalized.push(asterisk) ||
      !normalized.append(sit.normalized.data(), sit.normalized.size())) {
    return failed(parse_memory);
  }
  return compliant_end;
}

// The same order of rules as for an address, but the input is the name itself, so indexes need no
// shift and an asterisk is refused outright. The direction is worked out from the code points and
// handed back through the pointer.
parse_end network_rules(uint32_t list, const manikap_code_points& in, computed_forms* forms,
                        manikap_code_points* offending, int32_t* direction) {
  parse_end end = common_rules(list, in, 220000);
  if (end.error != 0) return end;
  const int32_t* v = in.data();
  const uint32_t n = in.size();
  manikap_verdict verdict = manikap_rule_direction(v, n, true, direction);
  if (verdict.state != manikap_state_pass) {
    // States and codes do not run in step here: state 33 gives 220032, and states 32 and 34 fall
    // to the catch-all.
    const state_code codes[] = {{30, 220030}, {31, 220031}, {33, 220032}};
    return refused(code_of(verdict.state, codes, network_other), verdict.index);
  }
  for (uint32_t i = 0; i < n; ++i) {
    // The first asterisk found decides the index.
    if (v[i] == asterisk) return refused(220040, static_cast<int32_t>(i));
  }
  verdict = manikap_rule_first_character(v, n, true);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{50, 220050}, {51, 220051}, {52, 220052}};
    return refused(code_of(verdict.state, codes, network_other), verdict.index);
  }
  verdict = manikap_rule_connectors(v, n);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{60, 220060}, {61, 220061}, {62, 220062}, {63, 220063}};
    return refused(code_of(verdict.state, codes, network_other), verdict.index);
  }
  // Copied only after the rules on the entered form have passed; normalize_name then reads it from
  // here.
  if (!forms[0].entered.append(v, n)) return failed(parse_memory);
  return normalize_name(&forms[0], 220070, offending);
}

// Differs from network_rules in that the direction is an input: the same code points may pass in
// one direction and be refused in the other.
parse_end site_rules(uint32_t list, const manikap_code_points& in, computed_forms* forms,
                     manikap_code_points* offending, int32_t direction) {
  parse_end end = common_rules(list, in, 230000);
  if (end.error != 0) return end;
  const int32_t* v = in.data();
  const uint32_t n = in.size();
  // The address's direction is given: no strong-first-character rule.
  manikap_verdict verdict = direction == manikap_direction_ltr ? manikap_rule_ltr(v, n, false)
                                                               : manikap_rule_rtl(v, n, false);
  if (verdict.state != manikap_state_pass) {
    // The codes lie one below the states: state 31 gives 230030 and state 34 gives 230033.
    const state_code codes[] = {{31, 230030}, {32, 230031}, {33, 230032}, {34, 230033}};
    return refused(code_of(verdict.state, codes, site_other), verdict.index);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] == asterisk) return refused(230040, static_cast<int32_t>(i));
  }
  verdict = manikap_rule_first_character(v, n, false);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{50, 230050}};
    return refused(code_of(verdict.state, codes, site_other), verdict.index);
  }
  verdict = manikap_rule_connectors(v, n);
  if (verdict.state != manikap_state_pass) {
    const state_code codes[] = {{60, 230060}, {61, 230061}, {62, 230062}, {63, 230063}};
    return refused(code_of(verdict.state, codes, site_other), verdict.index);
  }
  // As for a network name, the entered form is filled before normalize_name reads it.
  if (!forms[0].entered.append(v, n)) return failed(parse_memory);
  return normalize_name(&forms[0], 230070, offending);
}

// A whole parse of one class: argument checks, reset, the class's rules, then the outcome stored.
template <uint32_t Parts, typename Rules>
int32_t parse_object(const rootclass_class_unit<object_record<Parts>>& own_class, const object_kind& kind,
                     uint32_t handle, uint32_t code_points, bool direction_ok, int32_t* error,
                     Rules rules) {
  // Without a place for the error code nothing is done, and the object keeps its earlier result.
  if (error == nullptr) return 0;
  // May be null; begin_parse reports that as code 101 before anything uses the record.
  object_record<Parts>* record = own_class.find(handle);
  const int32_t refusal = begin_parse(record, code_points, kind, direction_ok);
  if (refusal != 0) {
    *error = kind.base + refusal;
    return 0;
  }
  // The rules work on these locals, and finish_parse moves the outcome into the object. The
  // caller's list is read into in only after its count has been checked.
  manikap_code_points in;
  manikap_code_points offending;
  computed_forms computed[Parts];
  int32_t direction = 0;
  // A list that cannot be read ends as reason 114. That end still goes through finish_parse, so
  // the object is left parsed and not compliant.
  parse_end end = in.read(code_points) ? rules(code_points, in, computed, &offending, &direction)
                                       : failed(parse_internal);
  return finish_parse(record, kind, end, offending, computed, direction, error);
}

// ---- Reading an object ---------------------------------------------------------------------------

template <uint32_t Parts>
int32_t get_compliance_error(const rootclass_class_unit<object_record<Parts>>& own_class,
                             const object_kind& kind, uint32_t handle,
                             manikap_kestrin_address_compliance_error* record, int32_t* error) {
  if (error == nullptr) return 0;
  // The tests run from the handle outwards, and the first that fails gives the reason; the object
  // is not read before it is known to exist.
  const object_record<Parts>* object = own_class.find(handle);
  int32_t reason = 0;
  if (object == nullptr) {
    reason = get_error_no_object;
  } else if (record == nullptr) {
    reason = get_error_no_record;
  } else if (object->parsed == 0) {
    reason = get_error_not_parsed;
  } else if (object->compliant != 0) {
    reason = get_error_compliant;
  } else {
    record->code = object->code;
    record->index = object->index;
    // A handle of 0 means that the caller does not want the list. When the copy fails, code and
    // index have already been written to the caller's record.
    if (record->offending == 0 || nlist_int32_full_copy(record->offending, object->offending) == 1) return 1;
    reason = get_error_copy;
  }
  *error = kind.base + reason;
  return 0;
}

// The checks that every get_data makes; 0 when the forms may be copied.
template <uint32_t Parts>
int32_t data_refusal(const object_record<Parts>* object, const void* record) {
  // The object is tested before the record, so a call with neither reports the missing object.
  if (object == nullptr) return get_data_no_object;
  if (record == nullptr) return get_data_no_record;
  if (object->parsed == 0) return get_data_not_parsed;
  if (object->compliant == 0) return get_data_not_compliant;
  return 0;
}

// Copies one name's forms into the caller's lists and string (a handle of 0 is skipped).
bool copy_forms(const name_forms& forms, uint32_t entered, uint32_t normalized, int32_t* length,
                mstring_handle base36) {
  *length = forms.length;
  // Stops at the first copy that fails; the length and the copies made before it remain with the
  // caller.
  return (entered == 0 || nlist_int32_full_copy(entered, forms.entered) == 1) &&
         (normalized == 0 || nlist_int32_full_copy(normalized, forms.normalized) == 1) &&
         (base36 == 0 || mstring_full_copy(base36, forms.base36) == 1);
}

// Compares two compliant objects of one class. The result is 1 for different normalised forms, 2
// for the same normalised form entered differently, and 3 when the entered forms match as well.
// The direction takes no part.
template <uint32_t Parts>
int32_t check_identical(const rootclass_class_unit<object_record<Parts>>& own_class, const object_kind& kind,
                        uint32_t a, uint32_t b, int32_t* result, int32_t* error) {
  if (error == nullptr) return 0;
  const object_record<Parts>* first = own_class.find(a);
  const object_record<Parts>* second = own_class.find(b);
  int32_t reason = 0;
  if (first == nullptr || second == nullptr) {
    reason = identical_no_object;
  } else if (result == nullptr) {
    reason = identical_no_result;
  } else if (first->parsed == 0 || second->parsed == 0) {
    reason = identical_not_parsed;
  } else if (first->compliant == 0 || second->compliant == 0) {
    reason = identical_not_compliant;
  } else {
    // Place 0 is the whole address in an address object and the name itself in a name object, so
    // one function serves the three classes.
    const name_forms& x = first->forms[0];
    const name_forms& y = second->forms[0];
    if (nlist_int32_same_value(x.normalized, y.normalized) != 1) {
      *result = 1;
    } else {
      *result = nlist_int32_same_value(x.entered, y.entered) == 1 ? 3 : 2;
    }
    return 1;
  }
  *error = kind.base + reason;
  return 0;
}

// Shared by network and site names, whose records have the same shape; own_class and kind must
// belong together, or the error codes would name the wrong class.
int32_t name_get_data(const rootclass_class_unit<name_record>& own_class, const object_kind& kind,
                      uint32_t handle, manikap_name_data* record, int32_t* error) {
  if (error == nullptr) return 0;
  const name_record* object = own_class.find(handle);
  int32_t reason = data_refusal(object, record);
  if (reason == 0) {
    record->direction = object->direction;
    if (copy_forms(object->forms[0], record->name, record->normalized_name, &record->normalized_length,
                   record->base36)) {
      return 1;
    }
    // Reached when one of the copies failed; the direction and length are already in the caller's
    // record by then.
    reason = get_data_copy;
  }
  *error = kind.base + reason;
  return 0;
}

// Converts the entered form, not the normalised one. It does not look at parsed or compliant,
// since an address that is not compliant has empty lists. There is no error code, just 0 when the
// address is not found.
int32_t get_part(ustring text, uint32_t address, uint32_t part) {
  const address_record* record = address_class.find(address);
  if (record == nullptr) return 0;
  return stringconv_ustring_from_nlist(text, record->forms[part].entered);
}

}  // namespace

// ---- Life cycle ----------------------------------------------------------------------------------

int32_t manikap_unit_takeoff() {
  // One class already cruising is enough to refuse, and the return comes before the landings
  // below, so a second takeoff does not bring down a running unit.
  if (address_class.is_cruising() != 0 || network_class.is_cruising() != 0 || site_class.is_cruising() != 0) {
    return 0;
  }
  // The && makes the table check the last step, run only once the three classes are up.
  if (address_class.takeoff("manikap-ka", manikap_max_objects) == 1 &&
      network_class.takeoff("manikap-nn", manikap_max_objects) == 1 &&
      site_class.takeoff("manikap-sn", manikap_max_objects) == 1 && manikap_tables_match()) {
    return 1;
  }
  // Undoes whatever part of the takeoff succeeded, so a failed table check or a failed class
  // leaves no class behind. The results are not looked at, as some of the classes may not have
  // taken off.
  address_class.landing();
  network_class.landing();
  site_class.landing();
  return 0;
}

int32_t manikap_unit_landing() {
  // The three results are taken before they are combined; joined directly with &&, one failed
  // landing would skip the rest.
  const int32_t address = address_class.landing();
  const int32_t network_name = network_class.landing();
  const int32_t site_name = site_class.landing();
  return address == 1 && network_name == 1 && site_name == 1 ? 1 : 0;
}

// One class can answer for the unit because takeoff returns 1 only with all three up and lands
// them otherwise.
int32_t manikap_unit_is_cruising() { return address_class.is_cruising(); }

// ---- Addresses -----------------------------------------------------------------------------------

uint32_t manikap_kestrin_address_object_create() {
  return create_object(address_class, manikap_address_reset_code);
}

int32_t manikap_kestrin_address_object_destroy(uint32_t address) {
  return destroy_object(address_class, address);
}

int32_t manikap_kestrin_address_object_is(uint32_t handle) { return address_class.is(handle); }

int32_t manikap_kestrin_address_clear(uint32_t address) {
  address_record* record = address_class.find(address);
  // Empties the lists but keeps them and the handle, so the object can be parsed into again. Gives
  // 0 for an unknown handle or when a list could not be cleared.
  return record != nullptr && reset(record, manikap_address_reset_code) ? 1 : 0;
}

int32_t manikap_kestrin_address_parse(uint32_t address, uint32_t code_points, int32_t* error) {
  // direction_ok is true because an address gets its direction from its own code points, through
  // address_rules.
  return parse_object(address_class, address_kind, address, code_points, true, error, address_rules);
}

int32_t manikap_kestrin_address_get_compliance_error(
    uint32_t address, manikap_kestrin_address_compliance_error* record, int32_t* error) {
  return get_compliance_error(address_class, address_kind, address, record, error);
}

int32_t manikap_kestrin_address_get_data(uint32_t address, manikap_kestrin_address_data* record,
                                         int32_t* error) {
  if (error == nullptr) return 0;
  const address_record* object = address_class.find(address);
  // A null object or record is refused here, so both can be read below once the reason is 0.
  int32_t reason = data_refusal(object, record);
  if (reason == 0) {
    record->direction = object->direction;
    const name_forms* f = object->forms;
    // Filled in the order whole, network, site. If a copy fails, the error is 110311 and the parts
    // copied before it stay in the caller's lists, so the record counts only when 1 is returned.
    if (copy_forms(f[whole], record->address, record->normalized_address, &record->normalized_address_length,
                   record->address_base36) &&
        copy_forms(f[network], record->network_name, record->normalized_network_name,
                   &record->normalized_network_name_length, record->network_name_base36) &&
        copy_forms(f[site], record->site_name, record->normalized_site_name,
                   &record->normalized_site_name_length, record->site_name_base36)) {
      return 1;
    }
    reason = get_data_copy;
  }
  *error = address_kind.base + reason;
  return 0;
}

int32_t manikap_kestrin_address_check_identical(uint32_t a, uint32_t b, int32_t* result,
                                                int32_t* error) {
  return check_identical(address_class, address_kind, a, b, result, error);
}

int32_t manikap_kestrin_address_full_copy(uint32_t target, uint32_t source) {
  return copy_object(address_class, target, source);
}

// The entered network name comes without the asterisk, since address_rules cut it off at that
// place.
int32_t manikap_get_network_name(ustring text, uint32_t address) { return get_part(text, address, network); }

int32_t manikap_get_site_name(ustring text, uint32_t address) { return get_part(text, address, site); }

// ---- Network names -------------------------------------------------------------------------------

uint32_t manikap_network_name_object_create() {
  return create_object(network_class, manikap_network_name_reset_code);
}

int32_t manikap_network_name_object_destroy(uint32_t name) { return destroy_object(network_class, name); }

int32_t manikap_network_name_object_is(uint32_t handle) { return network_class.is(handle); }

int32_t manikap_network_name_clear(uint32_t name) {
  name_record* record = network_class.find(name);
  // Puts back the network class's own reset code; the record type is shared with site names, so
  // the code must be passed in.
  return record != nullptr && reset(record, manikap_network_name_reset_code) ? 1 : 0;
}

int32_t manikap_network_name_parse(uint32_t name, uint32_t code_points, int32_t* error) {
  // As with addresses, the direction is found by the rules and not given by the caller.
  return parse_object(network_class, network_kind, name, code_points, true, error, network_rules);
}

int32_t manikap_network_name_get_compliance_error(
    uint32_t name, manikap_kestrin_address_compliance_error* record, int32_t* error) {
  return get_compliance_error(network_class, network_kind, name, record, error);
}

int32_t manikap_network_name_get_data(uint32_t name, manikap_name_data* record, int32_t* error) {
  return name_get_data(network_class, network_kind, name, record, error);
}

int32_t manikap_network_name_check_identical(uint32_t a, uint32_t b, int32_t* result,
                                             int32_t* error) {
  return check_identical(network_class, network_kind, a, b, result, error);
}

int32_t manikap_network_name_full_copy(uint32_t target, uint32_t source) {
  return copy_object(network_class, target, source);
}

// ---- Site names ----------------------------------------------------------------------------------

uint32_t manikap_site_name_object_create() {
  return create_object(site_class, manikap_site_name_reset_code);
}

int32_t manikap_site_name_object_destroy(uint32_t name) { return destroy_object(site_class, name); }

int32_t manikap_site_name_object_is(uint32_t handle) { return site_class.is(handle); }

int32_t manikap_site_name_clear(uint32_t name) {
  name_record* record = site_class.find(name);
  return record != nullptr && reset(record, manikap_site_name_reset_code) ? 1 : 0;
}

int32_t manikap_site_name_parse(uint32_t name, uint32_t code_points,
                                manikap_name_direction direction, int32_t* error) {
  // The enum parameter can still carry another value, so it is checked here. begin_parse reports a
  // bad one as 130101, before the reset, and the object keeps its earlier result.
  const bool direction_ok = direction == manikap_direction_ltr || direction == manikap_direction_rtl;
  // site_rules takes the direction by value, so the lambda fits it to the shape that parse_object
  // calls and also passes the given direction on, to be stored with a compliant name.
  return parse_object(site_class, site_kind, name, code_points, direction_ok, error,
                      [direction](uint32_t list, const manikap_code_points& in, computed_forms* forms,
                                  manikap_code_points* offending, int32_t* found) {
                        *found = direction;
                        return site_rules(list, in, forms, offending, direction);
                      });
}

int32_t manikap_site_name_get_compliance_error(
    uint32_t name, manikap_kestrin_address_compliance_error* record, int32_t* error) {
  return get_compliance_error(site_class, site_kind, name, record, error);
}

int32_t manikap_site_name_get_data(uint32_t name, manikap_name_data* record, int32_t* error) {
  // The direction returned is the one given to the parse, not one derived from the name.
  return name_get_data(site_class, site_kind, name, record, error);
}

int32_t manikap_site_name_check_identical(uint32_t a, uint32_t b, int32_t* result, int32_t* error) {
  // Names parsed with different directions can still compare as identical, since only the lists
  // are compared.
  return check_identical(site_class, site_kind, a, b, result, error);
}

int32_t manikap_site_name_full_copy(uint32_t target, uint32_t source) {
  // Both handles are looked up in the site class, and on failure the target keeps what it held.
  return copy_object(site_class, target, source);
}
