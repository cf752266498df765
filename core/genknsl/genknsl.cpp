/*
 * Runs lookup tasks as a state machine that does one step per genknsl_zone call. genknsl_start
 * copies the address and sets state 1; each step returns an outcome whose next step or state zone
 * writes into the task. States 1 and 2 lead either to the test configuration (3) or to the server
 * lookup (4 and 5), and state 6 makes the picture. Once the task is done or failed, one more zone
 * call stores the result or error that the getters read. Tasks are handles of own_class, so
 * genknsl_unit_takeoff has to come first.
 */
#include "genknsl/genknsl.h"

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "genknsl/genknsl-kal.h"
#include "genknsl/genknsl-task.h"
#include "kpuit/kpuit.h"
#include "libicuext/libicuext.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "xmltree/xmltree.h"

namespace {

// One lookup task: the task record its steps work on, the lookup's own parts, and what the task
// hands out at its end.
struct genknsl_object {
  genknsl_task task;
  genknsl_lookup lookup;
  // Filled by store_result with handles that still belong to the task, not with copies.
  genknsl_result result;
  // The stored error.
  uint32_t stored_message;
  int32_t stored_failed;
  int32_t stored_title;
  int32_t stored_restore;
  uint32_t stored_address;  // nlist, owned
};

constinit rootclass_class_unit<genknsl_object> own_class;
constinit gen_interface_functions own_interface{};

// States 1 to 6 run steps and have a record in steps[state - 1]; 7 to 9 have neither.
constexpr uint32_t state_count = 9;
// The progress a state ends at, for states 1 to 6.
constexpr uint32_t progress_end[6] = {30, 40, 90, 60, 90, 95};
// The progress the state's formula runs towards, for states 1 to 6.
constexpr uint32_t progress_goal[6] = {30, 40, 90, 60, 90, 90};
// The code of a step number a state does not know.
constexpr int32_t unknown_step_code[6] = {10093, 10028, 10130, 10096, 10083, 10021};

genknsl_result initial_result() {
  genknsl_result r{};
  r.network_kind = genknsl_network_unclassified;
  return r;
}

// Also takes back a half-built object from genknsl_object_create, so stored_address may still be
// 0.
void release_parts(genknsl_object* o) {
  genknsl_task_destroy_parts(&o->task);
  genknsl_lookup_destroy_parts(&o->lookup);
  if (o->stored_address != 0) nlist_int32_object_destroy(o->stored_address);
  o->stored_address = 0;
}

// Every field back to its initial value, every owned object emptied, handles kept.
int32_t clear_object(genknsl_object* o) {
  genknsl_task& t = o->task;
  bool ok = true;
  // The list holds only handles, so the strings are destroyed first; once it is cleared they could
  // no longer be reached.
  const int32_t strings = blist_get_count(t.text_strings);
  for (int32_t i = 0; i < strings; ++i)
    libicuext_string_object_destroy(blist_get_item(t.text_strings, static_cast<uint32_t>(i)));
  // The call stands left of "&& ok", so one failure does not keep the remaining parts from being
  // cleared.
  ok = blist_clear(t.text_strings) == 1 && ok;
  const int32_t paths = blist_get_count(t.server_paths);
  for (int32_t i = 0; i < paths; ++i)
    ustring_object_destroy(blist_get_item(t.server_paths, static_cast<uint32_t>(i)));
  ok = blist_clear(t.server_paths) == 1 && ok;
  ok = manikap_kestrin_address_clear(t.address) == 1 && ok;
  ok = ustring_clear(t.error_message) == 1 && ok;
  ok = ustring_clear(t.preferred_form) == 1 && ok;
  ok = ustring_clear(t.home_slide_file) == 1 && ok;
  for (uint32_t i = 0; i < genknsl_root_directory_slots; ++i)
    ok = ustring_clear(t.root_directories[i]) == 1 && ok;
  ok = bmp_rgba_clear(t.address_picture) == 1 && ok;
  ok = bmp_rgba_clear(t.cropped_text) == 1 && ok;
  ok = xmltree_clear(t.configuration_tree) == 1 && ok;
  ok = genknsl_lookup_clear(&o->lookup) == 1 && ok;
  ok = nlist_int32_clear(o->stored_address) == 1 && ok;

  // Resets all plain fields at once, then puts the owned handles back. A new owned handle in
  // genknsl_task needs its line here too, or each clear loses its object. ui_texts is not put
  // back, as it belongs to the caller. started returns to its initial value, which lets
  // genknsl_start run again.
  genknsl_task kept = t;
  t = genknsl_task{};
  t.address = kept.address;
  t.error_message = kept.error_message;
  t.server_paths = kept.server_paths;
  t.preferred_form = kept.preferred_form;
  t.home_slide_file = kept.home_slide_file;
  for (uint32_t i = 0; i < genknsl_root_directory_slots; ++i)
    t.root_directories[i] = kept.root_directories[i];
  t.address_picture = kept.address_picture;
  t.configuration_tree = kept.configuration_tree;
  t.text_strings = kept.text_strings;
  t.cropped_text = kept.cropped_text;
  t.spare_word = 300;
  t.network_kind = genknsl_network_unclassified;
  for (uint32_t s = 0; s < 6; ++s) {
    // Idle numbers, 100 for state 1 up to 600 for state 6. They lie just below the state's first
    // step, so that step is not taken for a repeat.
    const uint32_t none = (s + 1) * 100;
    t.steps[s] = {none, none, none, 0};
  }
  o->result = initial_result();
  o->stored_message = 0;
  o->stored_failed = 0;
  o->stored_title = 0;
  o->stored_restore = 0;
  return ok ? 1 : 0;
}

// Exact values only: 625 is accepted, 600 is not.
bool zoom_allowed(uint32_t zoom) {
  for (uint32_t z : {500u, 625u, 750u, 1000u, 1250u, 1500u, 2000u})
    if (zoom == z) return true;
  return false;
}

// Records the code in the task besides steering to state 9. When even the recording fails,
// unrecordable makes zone return 0 and keep the step due.
genknsl_step_outcome failure(genknsl_task* task, int32_t code, uint32_t sub) {
  genknsl_step_outcome out{};
  out.next_state = 9;
  out.sub_progress = sub;
  out.failed = 1;
  out.technical_code = code;
  if (genknsl_record_technical(task, code) != 1) out.unrecordable = 1;
  return out;
}

// next_state stays 0, which zone reads as remaining in the same state.
genknsl_step_outcome go(uint32_t step, uint32_t sub) {
  genknsl_step_outcome out{};
  out.next_step = step;
  out.sub_progress = sub;
  return out;
}

genknsl_step_outcome enter(uint32_t state, uint32_t step, uint32_t sub) {
  genknsl_step_outcome out = go(step, sub);
  out.next_state = state;
  return out;
}

// The guard code of a step found run twice in a row; 0 for the steps without a guard.
int32_t guard_code(uint32_t step) {
  switch (step) {
    case 101: return 10084;
    case 201: return 10022;
    case 202: return 10025;
    case 401: return 10094;
    case 402: return 10095;
    case 501: return 10029;
    case 502: return 10036;
    case 503: return 10039;
    case 504: return 10042;
    case 505: return 10043;
    case 508: return 10060;
    case 509: return 10065;
    case 510: return 10068;
    case 511: return 10071;
    case 512: return 10080;
    default: return 0;
  }
}

genknsl_step_outcome classify(genknsl_task* task) {
  const uint32_t name = nlist_int32_object_create();
  const ustring text = ustring_object_create();
  genknsl_step_outcome out = go(202, 50);
  if (name == 0 || text == 0) {
    out = failure(task, 10023, 50);
  } else {
    manikap_kestrin_address_data data{};
    data.normalized_network_name = name;
    int32_t error = 0;
    if (manikap_kestrin_address_get_data(task->address, &data, &error) != 1 ||
        stringconv_ustring_from_nlist(text, name) != 1) {
      // Written out instead of calling failure, because this code is recorded together with the
      // address service's own error.
      out.next_state = 9;
      out.failed = 1;
      out.technical_code = 10024;
      if (genknsl_record_technical_detail(task, 10024, genknsl_kind_ikap,
                                          static_cast<uint32_t>(error)) != 1)
        out.unrecordable = 1;
    } else {
      task->network_kind = ustring_same_string_lcase(text, "test") == 1 ? genknsl_network_test
                                                                          : genknsl_network_lookup;
    }
  }
  if (name != 0) nlist_int32_object_destroy(name);
  ustring_object_destroy(text);
  return out;
}

genknsl_step_outcome choose_road(genknsl_task* task) {
  // A kind that is neither of these two fails with 10027, so a new kind needs its own road here.
  if (task->network_kind == genknsl_network_lookup) return enter(4, 401, 100);
  if (task->network_kind == genknsl_network_test) return enter(3, 301, 100);
  return failure(task, 10027, 100);
}

// Runs the current step of state 1 to 6.
genknsl_step_outcome run_step(genknsl_object* o, uint32_t state, uint32_t step) {
  genknsl_task* task = &o->task;
  genknsl_step_record& record = task->steps[state - 1];
  // previous_step is the last step run in this state; finding it due again means that the step did
  // not move on, which fails with that step's own code. Only 102, 506 and 507 may follow
  // themselves. For example, 101 after 100 runs, while 101 after 101 gives 10084.
  if (step != 102 && step != 506 && step != 507 && record.previous_step == step) {
    if (step == 513) {
      // A repeated 513 goes to state 9 as well, but no new code is recorded.
      manucsr_clear(o->lookup.paths);
      return enter(9, 0, record.sub_progress);
    }
    int32_t code = guard_code(step);
    if (code == 0) {
      // The test configuration and picture steps.
      switch (step) {
        case 301: code = 10099; break;
        case 302: code = 10109; break;
        case 303: code = 10119; break;
        case 304: code = 10124; break;
        case 601: code = 10000; break;
        case 602: code = 10003; break;
        case 603: code = 10011; break;
        case 604: code = 10017; break;
        default: code = unknown_step_code[state - 1]; break;
      }
    }
    if (step == 503 || step == 509 || step == 512) manucsr_clear(o->lookup.paths);
    return failure(task, code, record.sub_progress);
  }
  switch (state) {
    case 1:
      if (step == 101) return go(102, 50);
      if (step == 102) return genknsl_kal_build_server_list(task);
      break;
    case 2:
      if (step == 201) return classify(task);
      if (step == 202) return choose_road(task);
      break;
    case 3:
      if (step == 301) return genknsl_testka_read(task);
      if (step == 302) return genknsl_testka_validate(task);
      if (step == 303) return genknsl_testka_find_site(task);
      if (step == 304) return genknsl_testka_take_data(task);
      break;
    case 4:
      // State 4 does no work of its own; leaving it only raises the base progress to 60 before the
      // lookup.
      if (step == 401) return go(402, 50);
      if (step == 402) return enter(5, 501, 100);
      break;
    case 5:
      return genknsl_kal_step(task, &o->lookup, step);
    case 6:
      if (step == 601) return genknsl_picture_font(task);
      if (step == 602) return genknsl_picture_text(task);
      if (step == 603) return genknsl_picture_crop(task);
      if (step == 604) return genknsl_picture_compose(task);
      break;
    default:
      break;
  }
  // Reached by a step that the state does not list, for example 203 in state 2, which gives 10028.
  return failure(task, unknown_step_code[state - 1], record.sub_progress);
}

// Whether the abort flag is looked at after this step.
bool abort_checkpoint(uint32_t state, uint32_t step) {
  // genknsl_abort only sets a flag, so it takes effect where this returns true. States 1 and 4
  // have no checkpoint; there the task runs on to the next one, or to the closing call in zone,
  // which looks at the flag too.
  if (state == 2 || state == 3 || state == 6) return true;
  return step == 501 || step == 502 || step == 504 || step == 510 || step == 511;
}

void store_result(genknsl_object* o) {
  const genknsl_task& t = o->task;
  genknsl_result& r = o->result;
  // Texts and picture are handed over as the task's own handles. A clear, stop or destroy empties
  // them, so the caller must have used them by then.
  r.preferred_form = t.preferred_form;
  r.ksdl_version = t.ksdl_version;
  r.ksdl_encoding = t.ksdl_encoding;
  r.home_slide_file = t.home_slide_file;
  r.root_directory_count = t.root_directory_count;
  for (uint32_t i = 0; i < genknsl_root_directory_slots; ++i)
    r.root_directories[i] = t.root_directories[i];
  r.network_kind = t.network_kind;
  for (uint32_t i = 0; i < 6; ++i) r.colours[i] = t.result_colours[i];
  r.address_picture = t.address_picture;
  r.network_script = t.network_script;
}

// 0 when the message of 10097 could not be built.
int32_t store_error(genknsl_object* o) {
  genknsl_task& t = o->task;
  o->stored_message = t.error_message;
  o->stored_failed = 1;
  o->stored_title = t.error_title;
  o->stored_restore = t.error_restore;
  manikap_kestrin_address_data data{};
  // The address service writes into this list, which is emptied first so that nothing from earlier
  // use remains.
  data.address = o->stored_address;
  int32_t error = 0;
  if (nlist_int32_clear(o->stored_address) != 1 ||
      manikap_kestrin_address_get_data(t.address, &data, &error) != 1) {
    // An error is recorded already, so this one leaves the message as it is.
    if (genknsl_record_technical(&t, 10097) != 1) return 0;
  }
  return 1;
}

int32_t zone(genknsl_object* o, int32_t* more) {
  genknsl_task& t = o->task;
  *more = 1;
  const uint32_t state = t.state;
  // The closing call. The step that reached the done or failed state still left more at 1; only
  // this call stores the outcome and sets it to 0. With the abort flag set nothing is stored and
  // the task becomes an aborted one. If store_error fails, the state is unchanged and the call can
  // be repeated.
  if (state == genknsl_state_done || state == genknsl_state_failed) {
    if (t.aborted == 0) {
      if (state == genknsl_state_done)
        store_result(o);
      else if (store_error(o) != 1)
        return 0;
    } else {
      t.state = genknsl_state_aborted;
    }
    t.base_progress = 100;
    *more = 0;
    return 1;
  }
  if (state == genknsl_state_aborted) {
    t.base_progress = 100;
    *more = 0;
    return 1;
  }
  // Must come before steps[state - 1] is touched. The task turns to failed, and the next call
  // stores the error.
  if (state < 1 || state > state_count) {
    if (genknsl_record_technical(&t, 10098) != 1) return 0;
    t.state = genknsl_state_failed;
    return 1;
  }
  genknsl_step_record& record = t.steps[state - 1];
  // Lets an unrecordable failure put the record back, so that the same step is due again.
  const genknsl_step_record before = record;
  // After genknsl_start the record of state 1 has next 101, current 100 and previous 100. The
  // first call makes current 101, the step returns next 102 with sub-progress 50, and previous
  // becomes 101 below; the second call then runs 102.
  record.current_step = record.next_step;
  const uint32_t step = record.current_step;
  genknsl_step_outcome out = run_step(o, state, step);
  if (out.unrecordable != 0) {
    record = before;
    return 0;
  }
  record.sub_progress = out.sub_progress;
  uint32_t next_state = out.next_state != 0 ? out.next_state : state;
  if (next_state == state) record.next_step = out.next_step;
  // At a checkpoint the abort wins over whatever the step returned, even a failure.
  if (t.aborted != 0 && abort_checkpoint(state, step) && next_state != genknsl_state_aborted)
    next_state = genknsl_state_aborted;
  if (next_state != state) {
    // The base jumps to the end of the state just left, also when it was left early: a failure in
    // state 1 shows 30 until the closing call sets 100.
    t.base_progress = progress_end[state - 1];
    if (next_state <= 6) {
      // Only states 1 to 6 have a record to prepare. An outcome without a step begins at the first
      // one, for example 601 in state 6.
      const uint32_t none = next_state * 100;
      t.steps[next_state - 1] = {out.next_step != 0 ? out.next_step : none + 1, none, none, 0};
    }
    t.state = next_state;
  }
  if (t.state >= 1 && t.state <= 6) {
    // This is the record of the state now in force. In a state just entered, current is still the
    // idle number, so its first step passes the repeat check.
    genknsl_step_record& now = t.steps[t.state - 1];
    now.previous_step = now.current_step;
  }
  // Only the two repeating lookup steps refresh the byte fraction; during 508 progress goes on
  // adding the last value.
  if (state == genknsl_state_lookup && (step == 506 || step == 507))
    o->lookup.byte_fraction = genknsl_lookup_byte_fraction(&o->lookup.progress, record.sub_progress);
  return 1;
}

int32_t progress(const genknsl_object* o, uint32_t* percent) {
  const genknsl_task& t = o->task;
  const uint32_t state = t.state;
  if (state < 1 || state > state_count) return 0;
  if (state >= 7) {
    *percent = t.base_progress;
    return 1;
  }
  const genknsl_step_record& record = t.steps[state - 1];
  uint32_t f = record.sub_progress;
  if (state == genknsl_state_lookup) {
    const uint32_t step = record.current_step;
    // current_step is 500 until the first lookup step has run, and that counts as no progress.
    if (step < 500 || step > 513) return 0;
    if (step == 500)
      f = 0;
    else if (step == 506 || step == 507 || step == 508)
      f += o->lookup.byte_fraction;
  }
  // Linear between base and goal: sub-progress 50 gives 0 + 30 * 50 / 100 = 15 in state 1 and 30 +
  // 10 * 50 / 100 = 35 in state 2. The values are unsigned, so the base must not exceed the goal.
  // State 6 entered at 90 also has the goal 90, so the value stands still until the state ends at
  // 95.
  const uint32_t base = t.base_progress;
  *percent = base + ((progress_goal[state - 1] - base) * f) / 100u;
  return 1;
}

// The interface's entries, with the records as untyped pointers.
uint32_t interface_create() { return genknsl_object_create(); }
// The cast checks nothing, so the caller must pass the record that belongs to the entry; a null
// pointer is refused by the function behind it.
int32_t interface_start(uint32_t h, void* input) {
  return genknsl_start(h, static_cast<const genknsl_input*>(input));
}
int32_t interface_progress(uint32_t h, void* percent) {
  return genknsl_get_progress(h, static_cast<uint32_t*>(percent));
}
int32_t interface_error(uint32_t h, void* error) {
  return genknsl_get_error(h, static_cast<gen_error_info*>(error));
}
int32_t interface_result(uint32_t h, void* result) {
  return genknsl_get_result(h, static_cast<genknsl_result*>(result));
}

}  // namespace

int32_t genknsl_unit_takeoff() {
  if (own_class.is_cruising() != 0) return 0;
  // The list is positional and must follow the member order of gen_interface_functions.
  const gen_interface_functions entries{
      interface_create, genknsl_object_destroy, genknsl_object_is, genknsl_clear,
      interface_start,  genknsl_abort,          genknsl_zone,      interface_progress,
      genknsl_is_succeeded, interface_error,    interface_result,  genknsl_stop};
  // The table is set up first and taken down again when the class cannot start, so a failed
  // takeoff can be tried anew.
  if (gen_initialize_interface(&own_interface, &entries) != 1) return 0;
  if (own_class.takeoff("genknsl", genknsl_max_objects) != 1) {
    gen_finalize_interface(&own_interface);
    return 0;
  }
  return 1;
}

int32_t genknsl_unit_landing() {
  if (own_class.is_cruising() == 0) return 0;
  gen_finalize_interface(&own_interface);
  return own_class.landing();
}

int32_t genknsl_unit_is_cruising() { return own_class.is_cruising(); }

genknsl genknsl_object_create() {
  const genknsl handle = own_class.create();
  genknsl_object* o = own_class.find(handle);
  if (o == nullptr) return 0;
  bool ok = genknsl_task_create_parts(&o->task) == 1;
  // Each part is tried only if those before it succeeded; otherwise release_parts takes back what
  // exists and the handle is given up.
  ok = ok && genknsl_lookup_create_parts(&o->lookup) == 1;
  ok = ok && (o->stored_address = nlist_int32_object_create()) != 0;
  o->result = initial_result();
  if (!ok) {
    own_class.destroy(handle, [](genknsl_object* r) { release_parts(r); });
    return 0;
  }
  return handle;
}

int32_t genknsl_object_destroy(genknsl handle) {
  genknsl_object* o = own_class.find(handle);
  // Clearing destroys the strings held in the two lists before the lists themselves go. If it
  // fails, the handle stays alive and 0 is returned.
  if (o == nullptr || clear_object(o) != 1) return 0;
  return own_class.destroy(handle, [](genknsl_object* r) { release_parts(r); });
}

int32_t genknsl_object_is(genknsl handle) { return own_class.is(handle); }

int32_t genknsl_clear(genknsl handle) {
  genknsl_object* o = own_class.find(handle);
  return o != nullptr ? clear_object(o) : 0;
}

int32_t genknsl_start(genknsl handle, const genknsl_input* input) {
  genknsl_object* o = own_class.find(handle);
  // A started task is refused until genknsl_clear or genknsl_stop has reset it.
  if (o == nullptr || input == nullptr || o->task.started != 0) return 0;
  if (manikap_kestrin_address_object_is(input->address) != 1 ||
      kpuit_object_is(input->ui_texts) != 1 || kpuit_get_current_language(input->ui_texts) < 0 ||
      !zoom_allowed(input->zoom) ||
      (input->width_mode != genknsl_width_fixed && input->width_mode != genknsl_width_text))
    return 0;
  genknsl_task& t = o->task;
  if (manikap_kestrin_address_full_copy(t.address, input->address) != 1) return 0;
  // Only the handle is kept, unlike the address, which was copied: the caller's texts must outlive
  // the run.
  t.ui_texts = input->ui_texts;
  t.spare_word = input->spare_word;
  t.zoom = input->zoom;
  t.width_mode = input->width_mode;
  t.state = genknsl_state_server_list;
  t.steps[0] = {101, 100, 100, 0};
  t.base_progress = 0;
  t.started = 1;
  return 1;
}

int32_t genknsl_abort(genknsl handle) {
  genknsl_object* o = own_class.find(handle);
  if (o == nullptr) return 0;
  // Works on a task that is not started too. genknsl_start does not reset the flag, so an earlier
  // abort still stops the run.
  o->task.aborted = 1;
  return 1;
}

int32_t genknsl_zone(genknsl handle, int32_t* more) {
  genknsl_object* o = own_class.find(handle);
  if (o == nullptr || more == nullptr || o->task.started == 0) return 0;
  return zone(o, more);
}

int32_t genknsl_get_progress(genknsl handle, uint32_t* percent) {
  const genknsl_object* o = own_class.find(handle);
  if (o == nullptr || percent == nullptr || o->task.started == 0) return 0;
  return progress(o, percent);
}

int32_t genknsl_is_succeeded(genknsl handle) {
  const genknsl_object* o = own_class.find(handle);
  if (o == nullptr || o->task.started == 0) return 0;
  // stored_failed is set only by the closing zone call, so the answer counts once more has come
  // back as 0. An aborted task stores no error and also gives 1.
  return o->stored_failed != 0 ? 0 : 1;
}

int32_t genknsl_get_error(genknsl handle, gen_error_info* error) {
  const genknsl_object* o = own_class.find(handle);
  if (o == nullptr || error == nullptr || o->task.started == 0) return 0;
  // Message and address list remain the object's own; the caller must not destroy them and must
  // read them before the next clear.
  error->message = o->stored_message;
  error->title = o->stored_title;
  error->restore = o->stored_restore;
  error->address = o->stored_address;
  return 1;
}

int32_t genknsl_get_result(genknsl handle, genknsl_result* result) {
  const genknsl_object* o = own_class.find(handle);
  if (o == nullptr || result == nullptr || o->task.started == 0) return 0;
  *result = o->result;
  return 1;
}

int32_t genknsl_stop(genknsl handle) {
  genknsl_object* o = own_class.find(handle);
  if (o == nullptr || o->task.started == 0) return 0;
  // Unlike genknsl_clear, this answers 1 even when a part could not be emptied; the plain fields
  // are reset either way.
  clear_object(o);
  return 1;
}

int32_t genknsl_get_interface_functions(gen_interface_functions* record) {
  // The caller gets a copy of the table, so it should be fetched after takeoff, when the entries
  // are filled.
  if (record == nullptr) return 0;
  *record = own_interface;
  return 1;
}
