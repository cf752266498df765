// The ICU unit's life cycle and the script runs of a UTF-16 text.
#include "libicu/libicu.h"

#include <unicode/uclean.h>
#include <unicode/uversion.h>

#include "callmem/callmem.h"
#include "libicu/libicu-internal.h"

namespace {

int32_t unit_up = 0;
const char* expected_version = U_ICU_VERSION;

bool version_matches() {
  UVersionInfo running = {};
  UVersionInfo expected = {};
  u_getVersion(running);
  u_versionFromString(expected, expected_version);
  return callmem_compare(running, expected, U_MAX_VERSION_LENGTH) == 0;
}

// ---- Script runs ------------------------------------------------------------------------------------

constexpr int32_t bracket_depth = 32;

// Opening and closing brackets in pairs, in ascending order: an even index opens, the next one
// closes.
constexpr UChar32 brackets[] = {
    0x0028, 0x0029, 0x003C, 0x003E, 0x005B, 0x005D, 0x007B, 0x007D, 0x00AB, 0x00BB, 0x2018, 0x2019,
    0x201C, 0x201D, 0x2039, 0x203A, 0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F,
    0x3010, 0x3011, 0x3014, 0x3015, 0x3016, 0x3017, 0x3018, 0x3019, 0x301A, 0x301B};
constexpr int32_t bracket_count = static_cast<int32_t>(sizeof(brackets) / sizeof(brackets[0]));
static_assert(bracket_count == 34);

int32_t bracket_index(UChar32 c) {
  int32_t low = 0;
  int32_t high = bracket_count - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    if (brackets[middle] == c) return middle;
    if (brackets[middle] < c) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

bool joins(UScriptCode a, UScriptCode b) {
  return a <= USCRIPT_INHERITED || b <= USCRIPT_INHERITED || a == b;
}

}  // namespace

// The walk keeps a ring of the last 32 opening brackets. `pushed` counts the brackets on it (at most
// 32; older ones fall off), `unfixed` those pushed in the current run while its script was still
// Common, whose script is set once the run's script is known.
struct libicu_script_run {
  const UChar* text;
  int32_t length;
  int32_t start;
  int32_t limit;
  UScriptCode script;
  struct {
    int32_t bracket;
    UScriptCode script;
  } stack[bracket_depth];
  int32_t top;
  int32_t pushed;
  int32_t unfixed;
};

namespace {

void push(libicu_script_run* r, int32_t bracket, UScriptCode script) {
  if (r->pushed < bracket_depth) r->pushed += 1;
  if (r->unfixed < bracket_depth) r->unfixed += 1;
  r->top = (r->top + 1) % bracket_depth;
  r->stack[r->top].bracket = bracket;
  r->stack[r->top].script = script;
}

void pop(libicu_script_run* r) {
  if (r->pushed <= 0) return;
  if (r->unfixed > 0) r->unfixed -= 1;
  r->pushed -= 1;
  r->top = (r->top + bracket_depth - 1) % bracket_depth;
  if (r->pushed <= 0) r->top = -1;
}

// Gives the brackets pushed while the run was Common the script the run has now.
void fix_up(libicu_script_run* r, UScriptCode script) {
  int32_t at = (r->top + bracket_depth - r->unfixed) % bracket_depth;
  while (r->unfixed > 0) {
    r->unfixed -= 1;
    at = (at + 1) % bracket_depth;
    r->stack[at].script = script;
  }
}

bool text_valid(const UChar* text, int32_t length) {
  return length >= 0 && ((text == nullptr) == (length == 0));
}

}  // namespace

int32_t libicu_unit_takeoff() {
  if (unit_up != 0 || !version_matches()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  if (U_FAILURE(status)) return 0;
  if (libicu_internal::font_funcs_takeoff() == 0) return 0;
  // Probe the paragraph layout: a locale-run list with room for 1024 runs must open.
  libicu_pl_locale_runs* probe = libicu_pl_openEmptyLocaleRuns(1024);
  if (probe == nullptr) {
    libicu_internal::font_funcs_landing();
    return 0;
  }
  libicu_pl_closeLocaleRuns(probe);
  unit_up = 1;
  return 1;
}

void libicu_unit_landing() {
  if (unit_up == 0) return;
  libicu_internal::font_funcs_landing();
  unit_up = 0;
}

int32_t libicu_unit_is_cruising() { return unit_up; }

void libicu_set_expected_version(const char* version) {
  expected_version = version != nullptr ? version : U_ICU_VERSION;
}

libicu_script_run* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  if (!text_valid(text, length)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  auto* run = static_cast<libicu_script_run*>(
      callmem_allocate_func(1, sizeof(libicu_script_run), "UNKNOWN", 0));
  if (run == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  libicu_uscript_setRunText(run, text, length, status);
  return run;
}

void libicu_uscript_closeRun(libicu_script_run* run) {
  callmem_deallocate_func(run, "UNKNOWN", nullptr);
}

void libicu_uscript_resetRun(libicu_script_run* run) {
  if (run == nullptr) return;
  run->start = 0;
  run->limit = 0;
  run->script = USCRIPT_INVALID_CODE;
  run->top = -1;
  run->pushed = 0;
  run->unfixed = 0;
}

void libicu_uscript_setRunText(libicu_script_run* run, const UChar* text, int32_t length,
                               UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return;
  if (run == nullptr || !text_valid(text, length)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  run->text = text;
  run->length = length;
  libicu_uscript_resetRun(run);
}

UBool libicu_uscript_nextRun(libicu_script_run* r, int32_t* start, int32_t* limit,
                             UScriptCode* script) {
  if (r == nullptr || r->limit >= r->length) return false;
  r->unfixed = 0;
  r->script = USCRIPT_COMMON;
  for (r->start = r->limit; r->limit < r->length; r->limit += 1) {
    const UChar high = r->text[r->limit];
    UChar32 c = high;
    if (U16_IS_LEAD(high) && r->limit < r->length - 1 && U16_IS_TRAIL(r->text[r->limit + 1])) {
      c = U16_GET_SUPPLEMENTARY(high, r->text[r->limit + 1]);
      r->limit += 1;
    }
    UErrorCode error = U_ZERO_ERROR;
    UScriptCode found = uscript_getScript(c, &error);
    const int32_t bracket = bracket_index(c);
    if (bracket >= 0) {
      if ((bracket & 1) == 0) {
        push(r, bracket, r->script);
      } else {
        // A closing bracket drops every unmatched opener above its own, then takes its opener's
        // script.
        while (r->pushed > 0 && r->stack[r->top].bracket != (bracket & ~1)) pop(r);
        if (r->pushed > 0) found = r->stack[r->top].script;
      }
    }
    if (!joins(r->script, found)) {
      if (c >= 0x10000) r->limit -= 1;
      break;
    }
    if (r->script <= USCRIPT_INHERITED && found > USCRIPT_INHERITED) {
      r->script = found;
      fix_up(r, found);
    }
    if (bracket >= 0 && (bracket & 1) != 0) pop(r);
  }
  if (start != nullptr) *start = r->start;
  if (limit != nullptr) *limit = r->limit;
  if (script != nullptr) *script = r->script;
  return true;
}
