// The run arrays of the paragraph layout: font, value and locale runs, each a list of limits with
// one value per run. Limits are checked as they come in, so that a paragraph never sees an empty
// run or limits out of order.
#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "libicu/libicu-internal.h"
#include "libicu/libicu.h"

namespace {

// A first add to an array opened without room makes room for 16 runs; later steps double the room,
// by at most 128 runs.
constexpr int32_t first_capacity = 16;
constexpr int32_t largest_step = 128;
// The division gives 268435455 runs; with eight-byte values that is 2147483640 bytes, just under 2
// GiB, so byte sizes stay within 31 bits.
constexpr int32_t largest_capacity = 0x1FFFFFFF / 2;

// Fonts and plain numbers are not owned by the list, so there is nothing to free. For char* values
// overload resolution prefers the plain function below, which is declared ahead of release and
// reset so that their calls find it.
template <typename T>
void free_values(libicu_pl_runs<T>*) {}

void free_values(libicu_pl_runs<char*>* runs) {
  // Stops at count, not capacity: slots past count have never been given a string or hold one
  // already freed.
  for (int32_t i = 0; i < runs->count; ++i) callmem_deallocate_func(runs->values[i], "UNKNOWN", nullptr);
}

template <typename T>
void release(libicu_pl_runs<T>* runs) {
  if (runs == nullptr) return;
  // The strings go first because their pointers live in the values array, and the struct goes last
  // because it holds both array pointers.
  free_values(runs);
  callmem_deallocate_func(runs->limits, "UNKNOWN", nullptr);
  callmem_deallocate_func(runs->values, "UNKNOWN", nullptr);
  callmem_deallocate_func(runs, "UNKNOWN", nullptr);
}

// Both arrays with room for capacity runs; false (the arrays as they were) when the heap refuses.
template <typename T>
bool resize(libicu_pl_runs<T>* runs, int32_t capacity) {
  const auto c = static_cast<uint32_t>(capacity);
  auto* limits = static_cast<int32_t*>(callmem_reallocate_func(runs->limits, c, sizeof(int32_t), "UNKNOWN"));
  if (limits == nullptr) return false;
  // Stored before the second array is tried, since the old block may have moved. If the values
  // then cannot grow, capacity still has its old figure, which both arrays can hold.
  runs->limits = limits;
  auto* values = static_cast<T*>(callmem_reallocate_func(runs->values, c, sizeof(T), "UNKNOWN"));
  if (values == nullptr) return false;
  runs->values = values;
  runs->capacity = capacity;
  return true;
}

template <typename R>
R* open_empty(int32_t capacity) {
  // The range is tested here because resize casts the capacity to unsigned, where a negative
  // number would turn into a huge one.
  if (capacity < 0 || capacity > largest_capacity) return nullptr;
  auto* runs = static_cast<R*>(callmem_allocate_func(1, sizeof(R), "UNKNOWN", 0));
  if (runs == nullptr) return nullptr;
  // Zeroing gives count 0, fixed 0 and null array pointers, the state that resize and release
  // start from. With capacity 0 the arrays stay null until the first add makes room.
  callmem_set(runs, 0, sizeof(R));
  if (capacity > 0 && !resize(runs, capacity)) {
    release(runs);
    return nullptr;
  }
  return runs;
}

template <typename T>
int32_t last_limit(const libicu_pl_runs<T>* runs) {
  // An empty list counts as ending at 0, so the first run must have a limit of at least 1.
  return runs->count > 0 ? runs->limits[runs->count - 1] : 0;
}

// Room for one more run; false when the array is full and cannot grow.
template <typename T>
bool make_room(libicu_pl_runs<T>* runs) {
  if (runs->count < runs->capacity) return true;
  if (runs->capacity >= largest_capacity) return false;
  // From 0 the room goes 16, 32, 64, 128, 256, 384 and on by 128; a list opened for 80 goes to
  // 160, then 288.
  const int32_t step = runs->capacity < largest_step ? runs->capacity : largest_step;
  const int32_t capacity = runs->capacity == 0 ? first_capacity : runs->capacity + step;
  return resize(runs, capacity);
}

// Appends a run whose value is already made; -1 when refused (the value stays the caller's).
template <typename T>
int32_t add(libicu_pl_runs<T>* runs, T value, int32_t limit) {
  // make_room comes last so that a refused run never grows the arrays. After a last limit of 10,
  // another 10 is refused and 11 is taken.
  if (runs == nullptr || runs->fixed != 0 || limit <= last_limit(runs) || !make_room(runs)) return -1;
  runs->limits[runs->count] = limit;
  runs->values[runs->count] = value;
  // Returns the new run's index, the count before the increment: the first add gives 0 and leaves
  // count at 1.
  return runs->count++;
}

bool limits_in_order(const int32_t* limits, int32_t count) {
  // Starting from 0 also rejects a first limit of 0 or below. {3, 7, 9} passes, {3, 7, 7} fails at
  // the third entry, and no limits at all pass.
  int32_t last = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (limits[i] <= last) return false;
    last = limits[i];
  }
  return true;
}

// A fixed array with copies of the caller's arrays (values copied by copy_value, which may fail).
template <typename R, typename V, typename C>
R* open_whole(const V* values, const int32_t* limits, int32_t count, C copy_value) {
  // Null arrays are accepted only with count 0, which opens an empty fixed list. The pointer tests
  // must precede limits_in_order, which reads the limits.
  if (count < 0 || (count > 0 && (values == nullptr || limits == nullptr)) ||
      !limits_in_order(limits, count)) {
    return nullptr;
  }
  R* runs = open_empty<R>(count);
  if (runs == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (!copy_value(values[i], &runs->values[i])) {
      release(runs);
      return nullptr;
    }
    runs->limits[i] = limits[i];
    // count rises with each finished run so that release frees just the values made so far: if the
    // copy for run 2 fails, count is 2 and runs 0 and 1 are freed.
    runs->count = i + 1;
  }
  // Set last; from here on add refuses the list, which was given room for exactly count runs.
  runs->fixed = 1;
  return runs;
}

template <typename T>
int32_t count_of(const libicu_pl_runs<T>* runs) {
  return runs != nullptr ? runs->count : -1;
}

template <typename T>
int32_t limit_of(const libicu_pl_runs<T>* runs, int32_t run) {
  // Stored limits are at least 1, so -1 can only mean a missing list or run. The getters below use
  // this as their index check.
  if (runs == nullptr || run < 0 || run >= runs->count) return -1;
  return runs->limits[run];
}

template <typename T>
void reset(libicu_pl_runs<T>* runs) {
  if (runs == nullptr) return;
  // Must come before count is cleared, because count tells free_values how many strings there are.
  // The arrays and their capacity stay for reuse.
  free_values(runs);
  runs->count = 0;
}

char* copy_locale(const char* locale) {
  const char* text = locale != nullptr ? locale : libicu_internal::default_locale;
  // One more byte for the terminating zero, which is copied along with the text.
  const uint32_t size = callstr_len(text) + 1;
  auto* copy = static_cast<char*>(callmem_allocate_func(size, 1, "UNKNOWN", 0));
  if (copy != nullptr) callmem_copy(copy, text, size);
  return copy;
}

}  // namespace

// ---- Font runs ----

libicu_pl_font_runs* libicu_pl_openFontRuns(const ExternalFontInstance* const* fonts,
                                            const int32_t* limits, int32_t count) {
  // Only the font pointer is stored, so the caller has to keep each font alive for as long as the
  // list is used.
  return open_whole<libicu_pl_font_runs>(
      fonts, limits, count, [](const ExternalFontInstance* f, const ExternalFontInstance** out) {
        *out = f;
        return true;
      });
}

libicu_pl_font_runs* libicu_pl_openEmptyFontRuns(int32_t initial_capacity) {
  return open_empty<libicu_pl_font_runs>(initial_capacity);
}

void libicu_pl_closeFontRuns(libicu_pl_font_runs* runs) { release(runs); }
int32_t libicu_pl_getFontRunCount(const libicu_pl_font_runs* runs) { return count_of(runs); }
void libicu_pl_resetFontRuns(libicu_pl_font_runs* runs) { reset(runs); }

int32_t libicu_pl_getFontRunLastLimit(const libicu_pl_font_runs* runs) {
  // For an empty list the index is -1, which limit_of answers with -1.
  return runs != nullptr ? limit_of(runs, runs->count - 1) : -1;
}

int32_t libicu_pl_getFontRunLimit(const libicu_pl_font_runs* runs, int32_t run) {
  return limit_of(runs, run);
}

const ExternalFontInstance* libicu_pl_getFontRunFont(const libicu_pl_font_runs* runs, int32_t run) {
  return limit_of(runs, run) >= 0 ? runs->values[run] : nullptr;
}

int32_t libicu_pl_addFontRun(libicu_pl_font_runs* runs, const ExternalFontInstance* font,
                             int32_t limit) {
  return add(runs, font, limit);
}

// ---- Value runs ----

libicu_pl_value_runs* libicu_pl_openValueRuns(const int32_t* values, const int32_t* limits,
                                              int32_t count) {
  return open_whole<libicu_pl_value_runs>(values, limits, count, [](int32_t v, int32_t* out) {
    *out = v;
    return true;
  });
}

libicu_pl_value_runs* libicu_pl_openEmptyValueRuns(int32_t initial_capacity) {
  return open_empty<libicu_pl_value_runs>(initial_capacity);
}

void libicu_pl_closeValueRuns(libicu_pl_value_runs* runs) { release(runs); }
int32_t libicu_pl_getValueRunCount(const libicu_pl_value_runs* runs) { return count_of(runs); }
void libicu_pl_resetValueRuns(libicu_pl_value_runs* runs) { reset(runs); }

int32_t libicu_pl_getValueRunLastLimit(const libicu_pl_value_runs* runs) {
  return runs != nullptr ? limit_of(runs, runs->count - 1) : -1;
}

int32_t libicu_pl_getValueRunLimit(const libicu_pl_value_runs* runs, int32_t run) {
  return limit_of(runs, run);
}

int32_t libicu_pl_getValueRunValue(const libicu_pl_value_runs* runs, int32_t run) {
  // Values are not restricted, so -1 may also be a stored value; the run's limit tells the two
  // cases apart.
  return limit_of(runs, run) >= 0 ? runs->values[run] : -1;
}

int32_t libicu_pl_addValueRun(libicu_pl_value_runs* runs, int32_t value, int32_t limit) {
  return add(runs, value, limit);
}

// ---- Locale runs ----

libicu_pl_locale_runs* libicu_pl_openLocaleRuns(const char* const* locales, const int32_t* limits,
                                                int32_t count) {
  // The list owns copies, so the caller's strings may go away afterwards. A failed copy returns
  // false, and open_whole then drops the whole list.
  return open_whole<libicu_pl_locale_runs>(locales, limits, count, [](const char* l, char** out) {
    *out = copy_locale(l);
    return *out != nullptr;
  });
}

libicu_pl_locale_runs* libicu_pl_openEmptyLocaleRuns(int32_t initial_capacity) {
  return open_empty<libicu_pl_locale_runs>(initial_capacity);
}

void libicu_pl_closeLocaleRuns(libicu_pl_locale_runs* runs) { release(runs); }
int32_t libicu_pl_getLocaleRunCount(const libicu_pl_locale_runs* runs) { return count_of(runs); }
void libicu_pl_resetLocaleRuns(libicu_pl_locale_runs* runs) { reset(runs); }

int32_t libicu_pl_getLocaleRunLastLimit(const libicu_pl_locale_runs* runs) {
  return runs != nullptr ? limit_of(runs, runs->count - 1) : -1;
}

int32_t libicu_pl_getLocaleRunLimit(const libicu_pl_locale_runs* runs, int32_t run) {
  return limit_of(runs, run);
}

const char* libicu_pl_getLocaleRunLocale(const libicu_pl_locale_runs* runs, int32_t run) {
  // The string belongs to the list and is gone after a reset or close.
  return limit_of(runs, run) >= 0 ? runs->values[run] : nullptr;
}

int32_t libicu_pl_addLocaleRun(libicu_pl_locale_runs* runs, const char* locale, int32_t limit) {
  // The same tests as in add, made before the copy so that a refused run costs no allocation. Past
  // them, add can fail only for lack of room.
  if (runs == nullptr || runs->fixed != 0 || limit <= last_limit(runs)) return -1;
  char* copy = copy_locale(locale);
  if (copy == nullptr) return -1;
  const int32_t index = add<char*>(runs, copy, limit);
  // A refused add leaves the copy with this function, which must free it.
  if (index < 0) callmem_deallocate_func(copy, "UNKNOWN", nullptr);
  return index;
}
