// The slide task: object life cycle, the twelve operations, progress, failure recording and the
// error-slide builders' glue. The regions' steps are in genksdl-steps.cpp.
#include "genksdl/genksdl.h"

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "entry/entry.h"
#include "genksdl/genksdl-internal.h"
#include "genksdl/genksdl-steps.h"
#include "kpuit/kpuit.h"
#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ucsranswer/ucsranswer.h"
#include "ustring/ustring.h"
#include "xbutton/xbutton.h"

namespace {

// Holds the record behind each task handle. The operations look their handle up here first, and a
// null find makes them return 0.
constinit rootclass_class_unit<genksdl_task> own_class;
// Empty until genksdl_unit_takeoff has it filled, and finalized again by genksdl_unit_landing.
constinit gen_interface_functions interface_entries{};

// The owned handles, for the loops that create and destroy them.
template <typename F>
void for_each_string(genksdl_task* t, F f) {
  // Hands f the fields themselves, not copies, so that create_owned can store new handles through
  // a reference. A ustring field left out here would be neither created, cleared nor destroyed.
  f(t->network_id), f(t->in_file), f(t->address), f(t->network_name), f(t->site_name);
  f(t->question_text), f(t->answer_text), f(t->detail_text), f(t->target), f(t->document_text);
  f(t->next_file), f(t->message);
}
template <typename F>
void for_each_set(genksdl_task* t, F f) {
  f(t->in_file_fields), f(t->in_session), f(t->target_file_fields), f(t->target_session);
  f(t->new_session), f(t->next_file_fields);
}

// Sets the plain values only. The owned handles keep what they hold, so this serves both a new
// record, before create_owned, and a used one, after its contents were cleared. It drops the files
// pointer without freeing it, so genksdl_free_files must have run before on a used task.
void set_initial_values(genksdl_task* t) {
  t->started = 0;
  t->aborted = 0;
  t->path_manager = 0;
  t->ui_texts = 0;
  t->request_kind = 0;
  t->in_nature = genksdl_nature_none;
  t->in_cache = 0;
  t->encoding = genksdl_encoding_utf8;
  t->address_script = 0;
  t->version = genksdl_version_3_0;
  t->region = genksdl_region_none;
  t->base_progress = 0;
  t->start_tick = 0;
  t->total_bytes = 0;
  t->request_type = 0;
  t->target_nature = genksdl_nature_none;
  t->target_cache = 0;
  genksdl_reset_document_info(t);
  t->next_present = 0;
  t->next_delay = 0;
  t->next_nature = genksdl_nature_none;
  t->next_cache = 0;
  t->lead = 0;
  t->vignette = 0;
  t->details = 0;
  t->error_slide = 0;
  t->error_slide_prepared = 0;
  t->error_slide_code = 0;
  t->pending = genksdl_pending_failure{};
  t->message_set = 0;
  for (uint32_t r = 0; r < 5; ++r) {
    // A region's resting value is its number times 100, below its first real step: region 3 (index
    // 2) rests at 300. genksdl_get_progress accepts this value as the lowest one.
    const uint32_t none = (r + 1) * 100;
    t->steps[r] = {none, none, none, 0};
  }
  t->fetch_fraction = 0;
  t->fetch_progress = {-1, 0, -1, 0};
  t->fetch_id = 0;
  t->fetch_open = 0;
  t->redirect_seen = 0;
  t->file_fraction = 0;
  t->file_index = 0;
  t->file_count = 0;
  t->files = nullptr;
  t->first_pass = 0;
  t->result = genksdl_result{};
  t->error_flag = 0;
}

// Also takes apart a half-built task: handles that are 0 are skipped, so a handle that was never
// created must still be 0. It neither ends fetches nor frees file records; that is clear_task's
// work.
void destroy_owned(genksdl_task* t) {
  for_each_string(t, [](uint32_t h) { if (h != 0) ustring_object_destroy(h); });
  for_each_set(t, [](uint32_t h) { if (h != 0) setdata_object_destroy(h); });
  if (t->in_entry != 0) entry_object_destroy(t->in_entry);
  if (t->target_entry != 0) entry_object_destroy(t->target_entry);
  if (t->manager != 0) manksdl_object_destroy(t->manager);
  if (t->details_manager != 0) manksdl_object_destroy(t->details_manager);
  if (t->answer != 0) ucsranswer_object_destroy(t->answer);
  if (t->document != 0) mstring_object_destroy(t->document);
  if (t->details_document != 0) mstring_object_destroy(t->details_document);
  if (t->buttons != 0) {
    // The xbuttons have to go while the list that leads to them still exists.
    genksdl_destroy_buttons(t);
    blist_object_destroy(t->buttons);
  }
}

// Stops at the first failure, because ok stands before each create call. If the third ustring
// fails, its handle is 0 and no later create call is made; the caller then passes the record to
// destroy_owned.
int32_t create_owned(genksdl_task* t) {
  bool ok = true;
  for_each_string(t, [&ok](uint32_t& h) { ok = ok && (h = ustring_object_create()) != 0; });
  for_each_set(t, [&ok](uint32_t& h) { ok = ok && (h = setdata_object_create()) != 0; });
  ok = ok && (t->in_entry = entry_object_create()) != 0;
  ok = ok && (t->target_entry = entry_object_create()) != 0;
  ok = ok && (t->manager = manksdl_object_create()) != 0;
  ok = ok && (t->details_manager = manksdl_object_create()) != 0;
  ok = ok && (t->answer = ucsranswer_object_create()) != 0;
  ok = ok && (t->document = mstring_object_create()) != 0;
  ok = ok && (t->details_document = mstring_object_create()) != 0;
  ok = ok && (t->buttons = blist_object_create()) != 0;
  return ok ? 1 : 0;
}

// Returns the task to its state before genksdl_start, keeping the owned objects for reuse. Fetches
// are ended first, since that needs path_manager and the file records, which set_initial_values
// wipes at the end.
int32_t clear_task(genksdl_task* t) {
  genksdl_free_files(t);
  if (t->fetch_open != 0) {
    uint32_t code = 0;
    manucsr_fetch_end(t->path_manager, t->fetch_id, &code);
    t->fetch_open = 0;
  }
  bool ok = true;
  // Here the call stands before ok, the reverse of create_owned, so one failed clear doesn't keep
  // the remaining objects from being cleared.
  for_each_string(t, [&ok](uint32_t h) { ok = ustring_clear(h) != 0 && ok; });
  for_each_set(t, [&ok](uint32_t h) { ok = setdata_clear(h) != 0 && ok; });
  ok = entry_clear(t->in_entry) != 0 && ok;
  ok = entry_clear(t->target_entry) != 0 && ok;
  ok = manksdl_clear(t->manager) != 0 && ok;
  ok = manksdl_clear(t->details_manager) != 0 && ok;
  ok = ucsranswer_clear(t->answer) != 0 && ok;
  ok = mstring_clear(t->document) != 0 && ok;
  ok = mstring_clear(t->details_document) != 0 && ok;
  ok = genksdl_destroy_buttons(t) != 0 && ok;
  set_initial_values(t);
  return ok ? 1 : 0;
}

bool live_string(uint32_t h) { return ustring_object_is(h) != 0; }
bool filled_string(uint32_t h) { return live_string(h) && ustring_is_empty(h) == 0; }

// Runs before genksdl_start changes anything, so a refused input leaves the task untouched.
// file_fields, session_fields and entry may be 0, meaning none. network_id and slide_file must
// hold text, while address, network_name and site_name need only be live strings and may be empty.
bool input_is_valid(const genksdl_input& in) {
  return manucsr_object_is(in.path_manager) != 0 && kpuit_object_is(in.ui_texts) != 0 &&
         kpuit_get_current_language(in.ui_texts) >= 0 && filled_string(in.network_id) &&
         filled_string(in.slide_file) && in.nature >= genksdl_nature_static &&
         in.nature <= genksdl_nature_embedded &&
         (in.file_fields == 0 || setdata_object_is(in.file_fields) != 0) &&
         in.request_kind >= genksdl_request_open && in.request_kind <= genksdl_request_next &&
         (in.session_fields == 0 || setdata_object_is(in.session_fields) != 0) &&
         (in.entry == 0 || entry_object_is(in.entry) != 0) &&
         (in.encoding == genksdl_encoding_utf8 || in.encoding == genksdl_encoding_utf16) &&
         in.ksdl_version == genksdl_version_3_0 && live_string(in.address) &&
         live_string(in.network_name) && live_string(in.site_name) && in.address_script >= 1 &&
         in.address_script <= 10;
}

// A copy of a data set or entry of the input; 0 gives an empty one.
bool copy_set(uint32_t target, uint32_t source) {
  return source == 0 ? setdata_clear(target) != 0 : setdata_full_copy(target, source) != 0;
}
bool copy_entry(uint32_t target, uint32_t source) {
  return source == 0 ? entry_clear(target) != 0 : entry_full_copy(target, source) != 0;
}

// Thunks with the generic record's argument types.
int32_t thunk_start(uint32_t h, void* input) {
  // The cast checks nothing: whoever calls through the generic record must pass a pointer to
  // exactly this type, as with the other thunks.
  return genksdl_start(h, static_cast<const genksdl_input*>(input));
}
int32_t thunk_progress(uint32_t h, void* progress) {
  return genksdl_get_progress(h, static_cast<uint32_t*>(progress));
}
int32_t thunk_error(uint32_t h, void* error) {
  return genksdl_get_error(h, static_cast<gen_error_info*>(error));
}
int32_t thunk_result(uint32_t h, void* result) {
  return genksdl_get_result(h, static_cast<genksdl_result*>(result));
}

// The percentage at which each of regions 1 to 5 ends, indexed by region minus one. Regions 1 and
// 2 share 20, so going from 1 to 2 holds the progress at 20.
constexpr uint32_t region_limits[5] = {20, 20, 40, 60, 98};
// The highest step number of each region; genksdl_get_progress refuses a current step above it.
constexpr uint32_t region_last_step[5] = {103, 211, 306, 414, 502};

}  // namespace

genksdl_task* genksdl_find(genksdl handle) { return own_class.find(handle); }

// A second call while the unit is cruising returns 0 and leaves the running unit as it is.
int32_t genksdl_unit_takeoff() {
  if (own_class.is_cruising() != 0) return 0;
  if (own_class.takeoff("genksdl", genksdl_max_objects) == 0) return 0;
  // Filled by position, so the order must match the members of gen_interface_functions.
  const gen_interface_functions source{
      genksdl_object_create, genksdl_object_destroy, genksdl_object_is,
      genksdl_clear,         thunk_start,            genksdl_abort,
      genksdl_zone,          thunk_progress,         genksdl_is_succeeded,
      thunk_error,           thunk_result,           genksdl_stop};
  if (gen_initialize_interface(&interface_entries, &source) == 0) {
    // Undoes the class takeoff, so that a failed call leaves the unit down and can be repeated.
    own_class.landing();
    return 0;
  }
  return 1;
}

int32_t genksdl_unit_landing() {
  gen_finalize_interface(&interface_entries);
  return own_class.landing();
}

int32_t genksdl_unit_is_cruising() { return own_class.is_cruising(); }

int32_t genksdl_get_interface_functions(gen_interface_functions* functions) {
  if (functions == nullptr) return 0;
  *functions = interface_entries;
  return 1;
}

genksdl genksdl_object_create() {
  const genksdl handle = own_class.create();
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr) return 0;
  set_initial_values(t);
  if (create_owned(t) == 0) {
    own_class.destroy(handle, [](genksdl_task* r) { destroy_owned(r); });
    return 0;
  }
  return handle;
}

// Clears first because destroy_owned would leave fetches open and file records allocated. If
// clearing fails, the object is kept and its handle stays valid.
int32_t genksdl_object_destroy(genksdl handle) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || clear_task(t) == 0) return 0;
  return own_class.destroy(handle, [](genksdl_task* r) { destroy_owned(r); });
}

int32_t genksdl_object_is(genksdl handle) { return own_class.is(handle); }

int32_t genksdl_clear(genksdl handle) {
  genksdl_task* t = own_class.find(handle);
  return t == nullptr ? 0 : clear_task(t);
}

int32_t genksdl_start(genksdl handle, const genksdl_input* input) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || input == nullptr || t->started != 0 || !input_is_valid(*input)) return 0;
  const genksdl_input& in = *input;
  // The path manager and the UI texts are kept as handles, not copied, and the task doesn't
  // destroy them. The path manager must outlive the run, as clear_task may still end a fetch on
  // it.
  t->path_manager = in.path_manager;
  t->ui_texts = in.ui_texts;
  if (ustring_full_copy(t->network_id, in.network_id) == 0) return 0;
  if (ustring_full_copy(t->in_file, in.slide_file) == 0) return 0;
  t->request_kind = in.request_kind;
  t->in_nature = in.nature;
  t->in_cache = in.cache;
  if (!copy_set(t->in_file_fields, in.file_fields) || !copy_set(t->in_session, in.session_fields) ||
      !copy_entry(t->in_entry, in.entry)) {
    return 0;
  }
  t->encoding = in.encoding;
  t->version = in.ksdl_version;
  t->address_script = in.address_script;
  if (ustring_full_copy(t->address, in.address) == 0 ||
      ustring_full_copy(t->network_name, in.network_name) == 0 ||
      ustring_full_copy(t->site_name, in.site_name) == 0) {
    return 0;
  }
  t->region = genksdl_region_document;
  // Work begins in region 2, whose steps have index 1: 201 is the first step to run and 200 the
  // resting value.
  t->steps[1] = {201, 200, 200, 0};
  t->base_progress = 0;
  t->started = 1;
  t->request_type = in.request_kind;
  // The target fields start as copies of the input, so a step that changes the target leaves the
  // request as it came in.
  if (ustring_full_copy(t->target, t->in_file) == 0) return 0;
  t->target_nature = t->in_nature;
  t->target_cache = t->in_cache;
  if (setdata_full_copy(t->target_file_fields, t->in_file_fields) == 0 ||
      setdata_full_copy(t->target_session, t->in_session) == 0 ||
      entry_full_copy(t->target_entry, t->in_entry) == 0) {
    return 0;
  }
  return calltime_tick_now(&t->start_tick);
}

// Only sets a flag; genksdl_zone acts on it after its next step. Repeated calls change nothing
// more.
int32_t genksdl_abort(genksdl handle) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || t->started == 0) return 0;
  t->aborted = 1;
  return 1;
}

// Does one step per call; the caller repeats it while more_work is 1. A failure of the slide
// itself is read through genksdl_get_error, whereas a 0 from here after valid arguments means that
// even recording it failed.
int32_t genksdl_zone(genksdl handle, int32_t* more_work) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || more_work == nullptr || t->started == 0) return 0;
  const uint32_t before = t->region;
  // Makes the step chosen earlier the current one, which genksdl_run_step then runs.
  if (before >= 1 && before <= 5) t->steps[before - 1].current = t->steps[before - 1].next;
  *more_work = 1;
  int32_t ok = 1;
  if (before == 0 || before > 8) {
    ok = genksdl_fail(t, 10000, genksdl_kind_internal, 0);
  } else {
    ok = genksdl_run_step(t);
  }
  // An abort seen after a step that left no fetch open ends the task there.
  if (t->aborted != 0 && t->region >= 1 && t->region <= 5 && !genksdl_fetch_is_open(t)) {
    // With a fetch still open the region stays, and later calls go on with its steps until the
    // fetch is closed.
    genksdl_enter_region(t, genksdl_region_aborted);
  }
  const uint32_t after = t->region;
  if (after != before) {
    // Going back to an earlier region restarts the progress at 0. Going forward takes the limit of
    // the region just left: from 2 to 5 the base becomes 20, and region 5 then covers 20 to 98.
    if (after < before) {
      t->base_progress = 0;
    } else if (before >= 1 && before <= 5) {
      t->base_progress = region_limits[before - 1];
    }
  }
  if (after >= 1 && after <= 5) t->steps[after - 1].previous = t->steps[after - 1].current;
  // Needs the call to have begun in an end region too. The call that enters region 6, 7 or 8 thus
  // still reports more work, and that region's step runs at least once.
  if (after >= 6 && before >= 6) *more_work = 0;
  return ok;
}

int32_t genksdl_get_progress(genksdl handle, uint32_t* percent) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || percent == nullptr || t->started == 0 || t->region == 0) return 0;
  // The end regions have no sub-progress, so the base stays as the final figure: leaving region 3
  // by an abort reports 40.
  if (t->region >= 6) {
    *percent = t->base_progress;
    return 1;
  }
  const genksdl_steps& s = t->steps[t->region - 1];
  const uint32_t none = t->region * 100;
  if (s.current < none || s.current > region_last_step[t->region - 1]) return 0;
  uint32_t sub = s.sub_progress;
  // During these steps the fraction of the running fetch is added to the step's own sub-progress;
  // the files region does the same below with its file fraction. The sum is capped at 100.
  if (t->region == genksdl_region_document && s.current >= 202 && s.current <= 205) {
    sub += t->fetch_fraction;
  } else if (t->region == genksdl_region_files && s.current >= 405 && s.current <= 408) {
    sub += t->file_fraction;
  }
  if (sub > 100) sub = 100;
  const uint32_t limit = region_limits[t->region - 1];
  // Capping the base keeps the unsigned limit - base from wrapping round. In region 5 with base 60
  // and sub 33 the result is 60 + 38 * 33 * 64 / 6400 = 72, rounded down.
  const uint32_t base = t->base_progress <= limit ? t->base_progress : limit;
  *percent = base + ((limit - base) * sub * 64) / 6400;
  return 1;
}

// Also 1 while the task is still running without a failure, so it tells the outcome only once
// genksdl_zone has reported no more work.
int32_t genksdl_is_succeeded(genksdl handle) {
  genksdl_task* t = own_class.find(handle);
  return t != nullptr && t->started != 0 && t->error_flag == 0 ? 1 : 0;
}

int32_t genksdl_get_error(genksdl handle, gen_error_info* error) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || error == nullptr || t->started == 0) return 0;
  // Gives the task's own string, not a copy: genksdl_stop and genksdl_clear empty it, so the text
  // must be taken before. A message of 0 with result 1 means that no failure is flagged.
  error->message = t->error_flag != 0 ? t->message : 0;
  return 1;
}

// May be called at any time after the start; before the task has ended it gives the values held so
// far.
int32_t genksdl_get_result(genksdl handle, genksdl_result* result) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || result == nullptr || t->started == 0) return 0;
  *result = t->result;
  return 1;
}

// Unlike genksdl_clear, refuses a task that isn't started. Afterwards progress, error and result
// can't be read any more, and the task can be started again.
int32_t genksdl_stop(genksdl handle) {
  genksdl_task* t = own_class.find(handle);
  if (t == nullptr || t->started == 0) return 0;
  return clear_task(t);
}
