// The slide task's steps. Each region keeps {next, current, previous, sub-progress}; a step sets
// the next step (or leaves it, to run again: the polling steps), or enters another region. A
// failure is recorded once, as label 900's text with its code; while a fetch is open a failure
// first cancels and drains it.
#include "genksdl/genksdl-steps.h"

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "entry/entry.h"
#include "kpuit/kpuit.h"
#include "ksdlreq/ksdlreq.h"
#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "setdata/setdata.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "ucsranswer/ucsranswer.h"
#include "ustring/ustring.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// The kind given with a failure decides the tail of its message in genksdl_record: the requester,
// answer and manager kinds append a name and the detail number, while kind_internal appends
// nothing, so a detail passed with it does not reach the text.
constexpr uint32_t kind_internal = genksdl_kind_internal;
constexpr uint32_t kind_ucsr = genksdl_kind_requester;
constexpr uint32_t kind_answer = genksdl_kind_answer;
constexpr uint32_t kind_ksdl = genksdl_kind_manager;

// Regions count from 1 and the array from 0, so region 4 uses steps[3]. Only regions 1 to 5 have a
// record; regions 6, 7 and 8 must not be passed here.
genksdl_steps& steps_of(genksdl_task* t, uint32_t region) { return t->steps[region - 1]; }
// Resolves t->region at the moment of the call, and go and sub write through it. A step must
// therefore set its last sub-progress before genksdl_enter_region: afterwards the same call would
// change the record of the region just entered.
genksdl_steps& here(genksdl_task* t) { return steps_of(t, t->region); }
void go(genksdl_task* t, uint32_t step) { here(t).next = step; }
void sub(genksdl_task* t, uint32_t value) { here(t).sub_progress = value; }

// Ends the task: region 7 for a failure, region 8 once an abort was asked for.
void end_failed(genksdl_task* t) {
  genksdl_enter_region(t, t->aborted != 0 ? genksdl_region_aborted : genksdl_region_failed);
}

// Dynamic documents and dynamic images need a post, which the task does not attempt on this
// network: steps 201 and 404 show an error slide instead. Step 404 also uses the answer to choose
// the error it reports when the byte budget is spent.
bool on_local_network(const genksdl_task* t) {
  return ustring_same_string(t->network_id, genksdl_local_network) != 0;
}

// The two known encodings pass through unchanged; any other value becomes 100, so ksdlreq is not
// handed an arbitrary number from the input.
int32_t request_encoding(const genksdl_task* t) {
  return t->encoding == genksdl_encoding_utf8 || t->encoding == genksdl_encoding_utf16
             ? static_cast<int32_t>(t->encoding)
             : 100;
}

// ---- Error slides ----------------------------------------------------------------------------

errslide_settings settings_of(const genksdl_task* t, uint32_t auxiliary_file) {
  // The settings hold the task's own string handles, so they must be used before those strings
  // change. The document named is t->target, which after a redirect is the redirect's file and not
  // in_file. The go_back flag follows the request the task was started with, not the current
  // request type, so it survives a redirect.
  errslide_settings s{};
  s.encoding = static_cast<int32_t>(t->encoding);
  s.file_nature = static_cast<int32_t>(t->in_nature);
  s.mode = 1;
  s.script_kind = static_cast<int32_t>(t->address_script);
  s.lead_address = t->address;
  s.network_name = t->network_name;
  s.site_name = t->site_name;
  s.ksdl_document = t->target;
  s.auxiliary_file = auxiliary_file;
  s.uit = t->ui_texts;
  s.go_back = t->request_kind == genksdl_request_button ? 1 : 0;
  return s;
}

// The image file concerned while region 4 has its records, else none.
uint32_t current_file_name(const genksdl_task* t) {
  return t->files != nullptr && t->file_index < t->file_count ? t->files[t->file_index].info.name
                                                              : 0;
}

bool build_from_task(genksdl_task* t, uint32_t error_code, uint32_t auxiliary_file) {
  // Writes the message into t->document and the details into t->details_document, but does not
  // move the machine. The caller still has to bring the task to region 1, at once when no fetch is
  // open, otherwise through the steps that end the fetch. On false the caller records a failure
  // code of its own.
  const errslide_settings s = settings_of(t, auxiliary_file);
  int32_t code = 0;
  if (errslide_build_from_genksdl(t->document, t->details_document,
                                  static_cast<int32_t>(error_code), &s, &code) == 0) {
    return false;
  }
  t->error_slide_code = error_code;
  return true;
}

bool build_from_requester(genksdl_task* t, uint32_t error_code, uint32_t auxiliary_file,
                          const ucsr_fetch_error& error) {
  const errslide_settings s = settings_of(t, auxiliary_file);
  // Works like build_from_task, but also passes on which component of the requester failed, its
  // version and its issue, together with the network. Step 404 calls it with an error it makes up
  // itself, because there no fetch has run that could supply one.
  const errslide_ucsr_issue issue{t->network_id, static_cast<int32_t>(error.component),
                                  error.component_version,
                                  static_cast<int32_t>(error.component_issue)};
  int32_t code = 0;
  if (errslide_build_from_manucsr(t->document, t->details_document,
                                  static_cast<int32_t>(error_code), &s, &issue, &code) == 0) {
    return false;
  }
  t->error_slide_code = error_code;
  return true;
}

// The error slide of a manager failure: 1 built, 0 not built, -1 the code has none.
int32_t build_from_manager(genksdl_task* t, uint32_t manager, int32_t manager_code) {
  int32_t slide = 0;
  int32_t code = 0;
  // Emptied first because codes 2001 to 2004 have no detail of their own: without this they would
  // show the text left by an earlier failure. Codes 2005 to 2009 fill it from the manager that
  // failed, which is why the caller passes the manager along.
  ustring_clear(t->detail_text);
  switch (manager_code) {
    case manksdl_parse_empty_document: slide = 2001; break;
    case manksdl_parse_document_too_long: slide = 2002; break;
    case manksdl_parse_bad_utf8: slide = 2003; break;
    case manksdl_parse_bad_utf16: slide = 2004; break;
    case manksdl_parse_xml_error:
      slide = 2005;
      manksdl_parse_get_xml_error_info(manager, &t->detail_text, &code);
      break;
    case manksdl_parse_validation_error:
      slide = 2006;
      manksdl_parse_get_validation_error_info(manager, &t->detail_text, &code);
      break;
    case manksdl_parse_memory_rules_broken:
      slide = 2007;
      manksdl_parse_get_memory_usage_rules_error_info(manager, t->detail_text, nullptr, &code);
      break;
    case manksdl_render_images_rule_broken:
      slide = 2008;
      manksdl_render_get_pre_authored_images_error_info(manager, t->detail_text, nullptr, &code);
      break;
    case manksdl_render_usability_rules_broken:
      slide = 2009;
      manksdl_render_get_on_screen_usability_rules_error_info(manager, t->detail_text, nullptr,
                                                              &code);
      break;
    default: return -1;
  }
  const errslide_settings s = settings_of(t, current_file_name(t));
  if (errslide_build_from_manksdl(t->document, t->details_document, slide, &s, &t->detail_text,
                                  &code) == 0) {
    return 0;
  }
  t->error_slide_code = static_cast<uint32_t>(slide);
  return 1;
}

// A manager failure: its error slide and region 1, or the failure code with the manager's code.
int32_t manager_failure(genksdl_task* t, uint32_t manager, int32_t manager_code,
                        uint32_t failure) {
  // Results 0 and -1 are treated alike: without an error slide the task ends in a recorded
  // failure. A broken XML document in step 301, for example, gives slide 2005 and region 1; if
  // that slide cannot be built, the task fails with 10104 and the manager's code.
  const int32_t built = build_from_manager(t, manager, manager_code);
  if (built == 1) {
    // Nothing is recorded as the message here, since the error slide takes its place. When the
    // error slide itself fails to render, step 501 comes through here again and overwrites this
    // with the newer failure, and step 101 then names that one.
    t->pending = {1, failure, kind_ksdl, static_cast<uint32_t>(manager_code)};
    genksdl_enter_region(t, genksdl_region_error_slide);
    return 1;
  }
  return genksdl_fail(t, failure, kind_ksdl, static_cast<uint32_t>(manager_code));
}

// The requester's error slide code for a failure class, 0 for a class without one.
uint32_t requester_slide(uint32_t failure_class, bool document) {
  // The document flag matters for two classes only: a missing target gives 3003 for the slide
  // document and 3001 for an image, and content that is too large gives 3004 or 3002. The other
  // classes share one code for both.
  switch (failure_class) {
    case ucsr_failure_host_unreachable:
    case ucsr_failure_proxy: return 3006;
    case ucsr_failure_location: return 3007;
    case ucsr_failure_target_missing: return document ? 3003 : 3001;
    case ucsr_failure_content_too_large: return document ? 3004 : 3002;
    case ucsr_failure_content_unreadable: return 3005;
    default: return 0;
  }
}

// ---- Reading state ---------------------------------------------------------------------------

// Clears what a slide document left: the first manager, the document info, the current request,
// the new session fields, the next info, the representations and the buttons; the byte count
// starts again.
bool reset_reading(genksdl_task* t) {
  // The fetched or built documents are left alone on purpose: step 101 calls this when t->document
  // and t->details_document already hold the error slide that step 102 will parse. The document
  // text, the redirect flag and the start tick stay as well.
  bool ok = manksdl_clear(t->manager) != 0;
  genksdl_reset_document_info(t);
  t->request_type = 0;
  // The call stands to the left of "&& ok" here and below, so each clear still runs after an
  // earlier one has failed; with the operands swapped, the first failure would skip the rest.
  ok = ustring_clear(t->target) != 0 && ok;
  t->target_nature = genksdl_nature_none;
  t->target_cache = 0;
  ok = setdata_clear(t->target_file_fields) != 0 && ok;
  ok = setdata_clear(t->target_session) != 0 && ok;
  ok = entry_clear(t->target_entry) != 0 && ok;
  ok = setdata_clear(t->new_session) != 0 && ok;
  t->next_present = 0;
  t->next_delay = 0;
  ok = ustring_clear(t->next_file) != 0 && ok;
  t->next_nature = genksdl_nature_none;
  t->next_cache = 0;
  ok = setdata_clear(t->next_file_fields) != 0 && ok;
  t->lead = 0;
  t->vignette = 0;
  t->details = 0;
  ok = genksdl_destroy_buttons(t) != 0 && ok;
  // A redirect's target starts with the whole byte budget again, while the time limit keeps
  // running from the same start tick.
  t->total_bytes = 0;
  return ok;
}

// One xbutton per button of the slide, filled by the manager; every one is destroyed on failure.
// 0 ok, else the failing part: 1 creation, 2 the manager's list (code in *code).
int32_t read_buttons(genksdl_task* t, uint32_t manager, int32_t* code) {
  // Needs t->info from the same manager, because button_count decides how many objects are made
  // before the manager fills them. The old buttons go first, so the list never mixes two slides.
  genksdl_destroy_buttons(t);
  for (int32_t i = 0; i < t->info.button_count; ++i) {
    const uint32_t button = xbutton_object_create();
    if (button == 0 || blist_add(t->buttons, button) < 0) {
      // A button that could not be added is not in the list, so genksdl_destroy_buttons would miss
      // it; it has to be destroyed on its own.
      if (button != 0) xbutton_object_destroy(button);
      genksdl_destroy_buttons(t);
      return 1;
    }
  }
  if (manksdl_helper_get_button_list(manager, t->buttons, code) == 0) {
    genksdl_destroy_buttons(t);
    return 2;
  }
  return 0;
}

// ---- Guards ----------------------------------------------------------------------------------

bool run_twice(genksdl_task* t) { return here(t).previous == here(t).current; }

// The guard of a step that may hold an open fetch: the fetch is ended first; first_code (kind
// "UCSR") when that end fails, second_code otherwise.
int32_t guard_with_fetch(genksdl_task* t, uint32_t* fetch_id, int32_t* open, uint32_t first_code,
                         uint32_t second_code) {
  uint32_t code = 0;
  // The open flag drops before the end is tried, so that a refused end is not attempted a second
  // time by genksdl_free_files when the failure below leaves region 4.
  if (*open != 0) {
    *open = 0;
    if (manucsr_fetch_end(t->path_manager, *fetch_id, &code) == 0) {
      return genksdl_fail(t, first_code, kind_ucsr, code);
    }
  }
  return genksdl_fail(t, second_code, kind_internal, 0);
}

// ---- Fetch helpers ---------------------------------------------------------------------------

// Cancels a fetch; a refused cancel records its code (kind "UCSR").
bool cancel_fetch(genksdl_task* t, uint32_t fetch_id, uint32_t failure) {
  uint32_t code = 0;
  // An accepted cancel is only a request: the fetch must still be polled until it reports a final
  // status, and then ended. If a failure was already recorded, the code of a refused cancel does
  // not replace it.
  if (manucsr_fetch_cancel(t->path_manager, fetch_id, &code) != 0) return true;
  genksdl_record(t, failure, kind_ucsr, code);
  return false;
}

bool timed_out(const genksdl_task* t) {
  calltime_tick now = 0;
  // When the clock cannot be read the limit counts as not reached, so the fetch goes on.
  if (calltime_tick_now(&now) == 0) return false;
  // The difference is cut to 32 bits, so a tick counter that wrapped since the start still gives
  // the elapsed time: a start of 4294967290 and a present tick of 5 give 11. Reaching the limit
  // exactly already counts as expired.
  return static_cast<uint32_t>(now - t->start_tick) >= genksdl_time_limit_ms;
}

// ((span - s) x received x 64 / total) >> 6, 0 while nothing was received.
uint32_t fraction(uint32_t span, uint32_t s, const ucsr_fetch_progress& p, uint32_t fallback) {
  // Gives the part of the way from s to span that the received bytes stand for. With span 85, s 10
  // and 32768 of 65536 bytes: 75 x 32768 x 64 / 65536 = 2400, and 2400 >> 6 = 37. When the size is
  // unknown the fallback stands in for it, and received is capped at the total, so the value never
  // exceeds span - s.
  if (p.content_received <= 0 || span <= s) return 0;
  const uint32_t total = p.content_size > 0 ? static_cast<uint32_t>(p.content_size) : fallback;
  uint32_t received = static_cast<uint32_t>(p.content_received);
  if (received > total) received = total;
  return static_cast<uint32_t>(
      (static_cast<uint64_t>(span - s) * received * 64 / total) >> 6);
}

// The answer to a question of the fetch: 0 success, else the failure recorded.
int32_t answer_question(genksdl_task* t, uint32_t first_code) {
  // first_code: reading the question; +1 folder path; +2 building; +3 unknown component.
  if (ucsranswer_init(t->answer, t->question_text) == 0) {
    // The four failures take consecutive codes from first_code: step 205 passes 10083 and can
    // record 10083 to 10086, step 408 passes 10039 and can record 10039 to 10042. A new failure
    // added here would need free codes in both ranges.
    genksdl_record(t, first_code, kind_internal, 0);
    return 1;
  }
  const uint32_t component = ucsranswer_get_component_id(t->answer);
  // The file system component is answered for one subject only, a folder path, and the answer is
  // the third server root path. Another subject, a failed read of the paths or a missing third
  // entry ends in the same failure code.
  if (component == ucsranswer_component_fs) {
    srvrootpaths_paths paths{};
    uint32_t code = 0;
    if (ucsranswer_get_subject_id(t->answer) != ucsranswer_subject_folder_path ||
        srvrootpaths_get_paths(&paths) == 0 || paths.path[2] == nullptr) {
      genksdl_record(t, first_code + 1, kind_answer, 0);
      return 1;
    }
    if (ucsranswer_set_folder_path(t->answer, paths.path[2], &code) == 0) {
      genksdl_record(t, first_code + 1, kind_answer, code);
      return 1;
    }
  }
  // Questions of the tcp and http components need nothing set before the answer is built. A
  // component that is none of the three is refused here instead of being given an empty answer.
  if (component != ucsranswer_component_tcp && component != ucsranswer_component_http &&
      component != ucsranswer_component_fs) {
    genksdl_record(t, first_code + 3, kind_internal, 0);
    return 1;
  }
  // The text built here waits in the task until the fetch reports that it wants the answer; step
  // 202 or 405 hands it over then and clears it.
  ustring_clear(t->answer_text);
  if (ucsranswer_build_answer(t->answer, t->answer_text) == 0) {
    genksdl_record(t, first_code + 2, kind_ucsr, 0);
    return 1;
  }
  return 0;
}

// Writes the request document of the current request into a new stream and hands it over. 0 ok;
// else the failure recorded with failure_code.
int32_t send_request(genksdl_task* t, uint32_t fetch_id, bool image, uint32_t file_fields,
                     uint32_t failure_code) {
  const mstream_handle stream = mstream_object_create();
  if (stream == 0) {
    genksdl_record(t, failure_code, kind_internal, 0);
    return 1;
  }
  const int32_t encoding = request_encoding(t);
  int32_t written = 0;
  if (image) {
    // An image is requested with the session fields of the slide just read, whereas a document is
    // requested with those of the current request. That is why step 303 must have filled
    // new_session before region 4 starts.
    written = ksdlreq_forge_request_image_file(stream, t->new_session, file_fields, encoding);
  } else {
    // What is sent grows with the request type: an open request sends the session alone, next and
    // redirect add the file fields, and a button request also adds the entry.
    switch (t->request_type) {
      case genksdl_request_open:
        written = ksdlreq_forge_request_document_open(stream, t->target_session, encoding);
        break;
      case genksdl_request_button:
        written = ksdlreq_forge_request_document_button(stream, t->target_session,
                                                        t->target_file_fields, t->target_entry,
                                                        encoding);
        break;
      case genksdl_request_next:
        written = ksdlreq_forge_request_document_next(stream, t->target_session,
                                                      t->target_file_fields, encoding);
        break;
      case genksdl_request_redirect:
        written = ksdlreq_forge_request_document_redirect(stream, t->target_session,
                                                          t->target_file_fields, encoding);
        break;
      // A type outside the four, such as the 0 left by reset_reading, leaves written at 0 and is
      // recorded as a failure below.
      default: break;
    }
  }
  int32_t failed = 0;
  if (written == 0) {
    genksdl_record(t, failure_code, kind_internal, 0);
    failed = 1;
  } else {
    uint32_t code = 0;
    if (manucsr_fetch_set_block(t->path_manager, fetch_id, stream, &code) == 0) {
      genksdl_record(t, failure_code, kind_ucsr, code);
      failed = 1;
    }
  }
  // The stream belongs to this function, so it is destroyed on both outcomes, whether or not the
  // requester accepted it.
  mstream_object_destroy(stream);
  return failed;
}

// ---- Region 2: the slide document ------------------------------------------------------------

// Cancels after a failure and drains in 203.
void document_failed(genksdl_task* t) {
  // The caller has recorded its failure before this call, so 10069 appears only if that message
  // could not be built. The step moves to 203 even when the cancel is refused, because the fetch
  // must still be ended.
  cancel_fetch(t, t->fetch_id, 10069);
  go(t, 203);
}

// Stays polling, or on expiry shows error slide 1007 once the cancel is acknowledged.
void document_time_check(genksdl_task* t) {
  if (!timed_out(t)) return;
  // The error slide is written before the cancel is sent. Step 204 reads no more blocks, so the
  // slide stays intact in t->document while the fetch drains.
  if (build_from_task(t, genksdl_errslide_time_out, 0)) {
    go(t, 204);
  } else {
    genksdl_record(t, 10081, kind_internal, 0);
    go(t, 203);
  }
  // Comes last so that a refused cancel overrides the 204 chosen above: the task then drains
  // through 203 and ends as a failure instead of showing the time-out slide.
  if (!cancel_fetch(t, t->fetch_id, 10069)) go(t, 203);
}

// Begins the fetch of the current request, which may be the first one or a redirect's. A static
// target is fetched with get and a dynamic one with post; any other nature fails with 10062 before
// a fetch exists.
int32_t step_201(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10060, kind_internal, 0);
  if (ustring_clear(t->document_text) == 0) return genksdl_fail(t, 10061, kind_internal, 0);
  uint32_t kind = 0;
  if (t->target_nature == genksdl_nature_static) {
    kind = ucsr_fetch_kind_get;
  } else if (t->target_nature == genksdl_nature_dynamic) {
    if (on_local_network(t)) {
      if (!build_from_task(t, genksdl_errslide_dynamic_document_local, 0)) {
        return genksdl_fail(t, 10063, kind_internal, 0);
      }
      // No fetch is open yet, so region 1 can be entered directly, without the detour through 211
      // that step 202 needs.
      genksdl_enter_region(t, genksdl_region_error_slide);
      return 1;
    }
    kind = ucsr_fetch_kind_post;
  } else {
    return genksdl_fail(t, 10062, kind_internal, t->target_nature);
  }
  const ucsr_fetch_limits limits{genksdl_document_limit, genksdl_document_limit};
  uint32_t code = 0;
  if (manucsr_fetch_begin(t->path_manager, t->target, kind, &limits, &t->fetch_id, &code) == 0) {
    return genksdl_fail(t, 10064, kind_ucsr, code);
  }
  // Set only once the begin has succeeded. From here on the fetch has to be closed by 206, 209,
  // 210 or 211, so later steps that meet a failure record it and move to one of the draining or
  // ending steps.
  t->fetch_open = 1;
  t->fetch_fraction = 0;
  go(t, 202);
  sub(t, 10);
  return 1;
}

// Makes one call to the requester per run and acts on the status it reports. As long as next is
// left at 202 the step runs again, which is how the transfer advances without blocking the caller.
// Failures here are recorded and routed with go, never with genksdl_fail, because the fetch is
// still open.
int32_t step_202(genksdl_task* t) {
  // Reset before each call, so that a call which reports no progress yields a fraction of 0 and
  // not the previous value.
  t->fetch_progress = {-1, 0, -1, 0};
  uint32_t status = 0;
  uint32_t code = 0;
  if (manucsr_fetch_proceed(t->path_manager, t->fetch_id, &status, &t->fetch_progress, &code) ==
      0) {
    genksdl_record(t, 10065, kind_ucsr, code);
    document_failed(t);
    return 1;
  }
  switch (status) {
    case ucsr_status_working:
      // After an abort the cancel is sent and the step keeps polling; the cancelled status then
      // leads to 209 and region 8. The time limit is not looked at any more, so no time-out slide
      // is built for an aborted task.
      if (t->aborted != 0) {
        if (!cancel_fetch(t, t->fetch_id, 10069)) go(t, 203);
      } else {
        document_time_check(t);
      }
      break;
    case ucsr_status_body_wanted:
      if (send_request(t, t->fetch_id, false, 0, 10068) != 0) {
        document_failed(t);
      } else if (t->aborted == 0) {
        // The request body is sent even when an abort is pending; the abort is acted on at the
        // next status that handles it, such as working or block ready.
        document_time_check(t);
      }
      break;
    case ucsr_status_block_ready: {
      const mstream_handle block = mstream_object_create();
      int32_t ok = block != 0 ? 1 : 0;
      // The second branch covers two cases: the stream could not be created, or the block was read
      // and still has to be saved into the document. All three possible failures use code 10070,
      // but only a refusal by the requester adds its code to the message.
      if (ok != 0 && manucsr_fetch_get_block(t->path_manager, t->fetch_id, block, &code) == 0) {
        genksdl_record(t, 10070, kind_ucsr, code);
        ok = 0;
      } else if (ok == 0 || mstream_save_to_mstring(t->document, 0, block) == 0) {
        genksdl_record(t, 10070, kind_internal, 0);
        ok = 0;
      }
      if (block != 0) mstream_object_destroy(block);
      if (ok == 0) {
        document_failed(t);
      } else if (t->aborted != 0) {
        if (!cancel_fetch(t, t->fetch_id, 10071)) go(t, 203);
      } else {
        document_time_check(t);
      }
      break;
    }
    case ucsr_status_question_ready:
      // Question and answer are emptied before the new question is read, so that step 205 starts
      // from this question alone.
      ustring_clear(t->question_text);
      ucsranswer_clear(t->answer);
      if (manucsr_fetch_get_question(t->path_manager, t->fetch_id, t->question_text, &code) == 0) {
        genksdl_record(t, 10066, kind_ucsr, code);
        document_failed(t);
      } else {
        go(t, 205);
      }
      break;
    case ucsr_status_answer_wanted:
      // Hands over the text that step 205 built. The order is question ready, 205, back to 202,
      // then this status; the text is cleared only after it has been accepted.
      if (manucsr_fetch_set_answer(t->path_manager, t->fetch_id, t->answer_text, &code) == 0) {
        genksdl_record(t, 10067, kind_ucsr, code);
        document_failed(t);
        break;
      }
      ustring_clear(t->answer_text);
      ucsranswer_clear(t->answer);
      if (t->aborted == 0) document_time_check(t);
      break;
    case ucsr_status_body_declined:
      genksdl_record(t, 10079, kind_ucsr, status);
      document_failed(t);
      break;
    case ucsr_status_completed:
      go(t, 206);
      sub(t, 85);
      break;
    case ucsr_status_cancel_requested:
      if (t->aborted == 0) document_time_check(t);
      break;
    case ucsr_status_cancelled:
      go(t, 209);
      sub(t, 85);
      break;
    case ucsr_status_failed: {
      // A failed fetch needs no cancel or drain, but it still has to be ended: 210 does so before
      // the task fails, 211 before the error slide is shown.
      sub(t, 85);
      uint32_t failure_class = 0;
      ucsr_fetch_error error{};
      if (manucsr_fetch_get_error(t->path_manager, t->fetch_id, &failure_class, &error, &code) ==
          0) {
        genksdl_record(t, 10072, kind_ucsr, code);
        go(t, 210);
        break;
      }
      const uint32_t slide = requester_slide(failure_class, true);
      if (slide == 0) {
        genksdl_record(t, failure_class == 7 ? 10077 : 10078, kind_ucsr, failure_class);
        go(t, 210);
        break;
      }
      // Slides 3003 and 3004 are about the slide document itself, which settings_of already names,
      // so they get no auxiliary file. The other slides are given the target as the file
      // concerned.
      const bool named = slide != 3003 && slide != 3004;
      if (build_from_requester(t, slide, named ? t->target : 0, error)) {
        go(t, 211);
      } else {
        // Reached only when the error slide could not be built: 3003 becomes 10073, 3004 becomes
        // 10074, 3006 becomes 10075, and both 3005 and 3007 become 10076.
        const uint32_t failure = slide == 3003 ? 10073 : slide == 3004 ? 10074 : slide == 3006 ? 10075 : 10076;
        genksdl_record(t, failure, kind_internal, 0);
        go(t, 210);
      }
      break;
    }
    default:
      genksdl_record(t, 10080, kind_ucsr, status);
      document_failed(t);
      break;
  }
  // The fraction counts only while the fetch is still being worked on. This line relies on the
  // region still being 2, which holds because no branch above enters another region.
  t->fetch_fraction = here(t).next >= 202 && here(t).next <= 205
                         ? fraction(85, here(t).sub_progress, t->fetch_progress, 65536)
                         : 0;
  return 1;
}

// 203 and 204: the drains after a failure and after a time-out.
int32_t step_drain_document(genksdl_task* t, bool after_time_out) {
  uint32_t status = 0;
  uint32_t code = 0;
  if (manucsr_fetch_proceed(t->path_manager, t->fetch_id, &status, nullptr, &code) == 0) {
    // Step 203 is reached after a failure has been recorded, so only the time-out drain needs a
    // code of its own here.
    if (after_time_out) genksdl_record(t, 10065, kind_ucsr, code);
    go(t, 210);
    return 1;
  }
  // Leaves next unchanged, so the same drain step runs again until the cancel has taken effect.
  if (status == ucsr_status_cancel_requested) return 1;
  if (after_time_out) {
    // A fetch that completed or failed before the cancel took effect still ends in the error slide
    // of the time-out, which is already written.
    if (status == ucsr_status_cancelled || status == ucsr_status_completed ||
        status == ucsr_status_failed) {
      go(t, 211);
      sub(t, 85);
      return 1;
    }
    genksdl_record(t, 10080, kind_ucsr, status);
    go(t, 210);
    return 1;
  }
  // In the failure drain it no longer matters how the fetch finished: any status other than a
  // pending cancel leads to 210, since the task is going to fail anyway.
  if (status == ucsr_status_cancelled) sub(t, 85);
  go(t, 210);
  return 1;
}

int32_t step_205(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10082, kind_internal, 0);
  sub(t, 85);
  if (answer_question(t, 10083) != 0) {
    document_failed(t);
    return 1;
  }
  // The step goes back to polling even after an abort, because the cancel is acknowledged there;
  // only a refused cancel changes the route to 203.
  go(t, 202);
  if (t->aborted != 0 && !cancel_fetch(t, t->fetch_id, 10087)) go(t, 203);
  return 1;
}

int32_t step_206(genksdl_task* t) {
  if (run_twice(t)) return guard_with_fetch(t, &t->fetch_id, &t->fetch_open, 10088, 10089);
  uint32_t code = 0;
  // Cleared before the end call, so that a refused end leaves nothing marked open and is not tried
  // again.
  t->fetch_open = 0;
  if (manucsr_fetch_end(t->path_manager, t->fetch_id, &code) == 0) {
    return genksdl_fail(t, 10090, kind_ucsr, code);
  }
  go(t, 207);
  sub(t, 90);
  return 1;
}

int32_t step_207(genksdl_task* t) {
  const int32_t length = mstring_length(t->document);
  if (length < 0) return genksdl_fail(t, 10091, kind_internal, 0);
  // The document counts against the same byte budget as the images: step 404 allows each image
  // only what is left, so a document of 5000 bytes lowers the limit of the first image by 5000.
  t->total_bytes += static_cast<uint32_t>(length);
  go(t, 208);
  sub(t, 95);
  return 1;
}

int32_t step_208(genksdl_task* t) {
  // The text made here is for the result; step 301 parses the bytes in t->document and not this
  // text. Since reset_reading leaves it in place, a slide that cannot be parsed still returns its
  // fetched text along with the error slide.
  if (t->encoding == genksdl_encoding_utf8) {
    if (stringconv_ustring_from_mstring_utf8_protected(t->document_text, t->document) == 0) {
      return genksdl_fail(t, 10092, kind_internal, 0);
    }
  } else if (t->encoding == genksdl_encoding_utf16) {
    if (stringconv_ustring_from_mstring_utf16_protected(t->document_text, t->document) == 0) {
      return genksdl_fail(t, 10093, kind_internal, 0);
    }
  } else {
    return genksdl_fail(t, 10094, kind_internal, 0);
  }
  sub(t, 100);
  genksdl_enter_region(t, genksdl_region_reading);
  return 1;
}

// 209, 210, 211: the fetch ends, then region 8, 7 or 1. A refused end in 210 and 211 makes the
// zone call answer 0.
int32_t step_end_document(genksdl_task* t, uint32_t guard_first, uint32_t end_failure,
                          uint32_t region) {
  // Each caller reserves two codes for this guard: step 209 passes 10095 and so uses 10096 as
  // well, step 210 uses 10098 and 10099, and step 211 uses 10100 and 10101.
  if (run_twice(t)) return guard_with_fetch(t, &t->fetch_id, &t->fetch_open, guard_first, guard_first + 1);
  uint32_t code = 0;
  t->fetch_open = 0;
  const int32_t ended = manucsr_fetch_end(t->path_manager, t->fetch_id, &code);
  sub(t, 100);
  // Only 209 passes a code for a refused end. For 210 and 211 the outcome is already settled, by a
  // recorded failure or a written error slide, so the region is entered all the same.
  if (ended == 0 && end_failure != 0) return genksdl_fail(t, end_failure, kind_ucsr, code);
  if (region == genksdl_region_failed) {
    // Goes through end_failed and not straight to region 7, so that an abort asked for during the
    // drain still ends in region 8.
    end_failed(t);
  } else {
    genksdl_enter_region(t, region);
  }
  return ended;
}

// ---- Region 3: reading the document --------------------------------------------------------

int32_t step_301(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10103, kind_internal, 0);
  int32_t code = 0;
  if (manksdl_parse_perform(t->manager, static_cast<int32_t>(t->encoding),
                            static_cast<int32_t>(t->version), manksdl_kind_enforce_rules,
                            t->document, &code) == 0) {
    return manager_failure(t, t->manager, code, 10104);
  }
  go(t, 302);
  sub(t, 80);
  return 1;
}

// Fills t->info, on which the later steps rely: 303 for the session, 304 for the number of
// buttons, 305 for the next file and 401 for the number of images. A redirection skips 303 to 305
// and region 4, because it shows nothing itself.
int32_t step_302(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10105, kind_internal, 0);
  int32_t code = 0;
  if (manksdl_helper_get_document_info(t->manager, &t->info, &code) == 0) {
    return genksdl_fail(t, 10106, kind_ksdl, static_cast<uint32_t>(code));
  }
  if (t->info.slide_kind == manksdl_slide_ordinary) {
    go(t, 303);
  } else if (t->info.slide_kind == manksdl_slide_redirection) {
    go(t, 306);
  } else {
    return genksdl_fail(t, 10107, kind_internal, 0);
  }
  sub(t, 85);
  return 1;
}

// Copies the session fields out of the manager, as they must outlast it in the result and are sent
// with each image request. A slide without a session clears the copy, so fields from an earlier
// document are not sent.
int32_t step_303(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10109, kind_internal, 0);
  if (t->info.session_present != 0) {
    manksdl_session_info session{};
    int32_t code = 0;
    if (manksdl_helper_get_session_info(t->manager, &session, &code) == 0) {
      return genksdl_fail(t, 10110, kind_ksdl, static_cast<uint32_t>(code));
    }
    if (setdata_full_copy(t->new_session, session.data_set) == 0) {
      return genksdl_fail(t, 10111, kind_internal, 0);
    }
  } else if (setdata_clear(t->new_session) == 0) {
    return genksdl_fail(t, 10112, kind_internal, 0);
  }
  go(t, 304);
  sub(t, 90);
  return 1;
}

int32_t step_304(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10113, kind_internal, 0);
  int32_t code = 0;
  const int32_t failed = read_buttons(t, t->manager, &code);
  if (failed == 1) return genksdl_fail(t, 10114, kind_internal, 0);
  if (failed == 2) return genksdl_fail(t, 10115, kind_ksdl, static_cast<uint32_t>(code));
  go(t, 305);
  sub(t, 95);
  return 1;
}

// Copies the next file's data, or writes explicit empty values when the slide names none. Both
// branches set the same six fields, so the result never mixes old and new values.
int32_t step_305(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10116, kind_internal, 0);
  if (t->info.next_present != 0) {
    manksdl_next_info next{};
    int32_t code = 0;
    if (manksdl_helper_get_next_info(t->manager, &next, &code) == 0) {
      return genksdl_fail(t, 10117, kind_ksdl, static_cast<uint32_t>(code));
    }
    t->next_present = next.present != 0 ? 1 : 0;
    t->next_delay = static_cast<uint32_t>(next.delay);
    if (ustring_full_copy(t->next_file, next.file_name) == 0) {
      return genksdl_fail(t, 10118, kind_internal, 0);
    }
    t->next_nature = static_cast<uint32_t>(next.nature);
    t->next_cache = static_cast<uint32_t>(next.cache);
    if (setdata_full_copy(t->next_file_fields, next.data_set) == 0) {
      return genksdl_fail(t, 10119, kind_internal, 0);
    }
  } else {
    t->next_present = 0;
    t->next_delay = 0;
    if (ustring_clear(t->next_file) == 0) return genksdl_fail(t, 10120, kind_internal, 0);
    t->next_nature = genksdl_nature_none;
    t->next_cache = 0;
    if (setdata_clear(t->next_file_fields) == 0) return genksdl_fail(t, 10121, kind_internal, 0);
  }
  sub(t, 100);
  genksdl_enter_region(t, genksdl_region_files);
  return 1;
}

int32_t step_306(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10122, kind_internal, 0);
  sub(t, 100);
  // One redirect is followed per task. The flag is set on the first and not cleared by
  // reset_reading, so if the document fetched next is a redirection too, it gets the error slide
  // instead of another fetch.
  if (t->redirect_seen != 0) {
    if (!build_from_task(t, genksdl_errslide_redirect_loop, 0)) {
      return genksdl_fail(t, 10123, kind_internal, 0);
    }
    genksdl_enter_region(t, genksdl_region_error_slide);
    return 1;
  }
  t->redirect_seen = 1;
  manksdl_redirect_info redirect{0, manksdl_nature_none, 0, 0};
  int32_t code = 0;
  if (manksdl_helper_get_redirect_info(t->manager, &redirect, &code) == 0) {
    return genksdl_fail(t, 10124, kind_ksdl, static_cast<uint32_t>(code));
  }
  // The redirect's target and data live in the manager, which the reset clears: copy them first.
  const uint32_t session = setdata_object_create();
  // Each object is created only if the one before it exists, so a 0 spreads to the rest. The
  // checks below report the first failure in order, and the clean-up destroys just those that were
  // made.
  const uint32_t name = session != 0 ? ustring_object_create() : 0;
  const uint32_t fields = name != 0 ? setdata_object_create() : 0;
  uint32_t failure = 0;
  uint32_t failure_kind = kind_internal;
  if (session == 0) {
    failure = 10125;
  } else if (t->info.session_present != 0) {
    manksdl_session_info info{};
    if (manksdl_helper_get_session_info(t->manager, &info, &code) == 0) {
      failure = 10126;
      failure_kind = kind_ksdl;
    } else if (setdata_full_copy(session, info.data_set) == 0) {
      failure = 10127;
    }
  }
  if (failure == 0 && name == 0) failure = 10129;
  if (failure == 0 && fields == 0) failure = 10130;
  if (failure == 0 && ustring_full_copy(name, redirect.file_name) == 0) failure = 10131;
  if (failure == 0 && setdata_full_copy(fields, redirect.data_set) == 0) failure = 10132;
  // The reset must come after the copies and after session_present was read, since it empties both
  // the manager and t->info. It must also come before the new request is written, since it clears
  // the request fields too.
  if (failure == 0 && !reset_reading(t)) failure = 10134;
  if (failure == 0) {
    t->request_type = genksdl_request_redirect;
    t->target_nature = static_cast<uint32_t>(redirect.nature);
    t->target_cache = static_cast<uint32_t>(redirect.cache);
    // The session fields of the redirecting slide become the session of the new request, and the
    // entry is cleared because a redirect request sends none.
    if (ustring_full_copy(t->target, name) == 0 ||
        setdata_full_copy(t->target_file_fields, fields) == 0 ||
        setdata_full_copy(t->target_session, session) == 0 || entry_clear(t->target_entry) == 0) {
      failure = 10135;
    }
  }
  if (fields != 0) setdata_object_destroy(fields);
  if (name != 0) ustring_object_destroy(name);
  if (session != 0) setdata_object_destroy(session);
  if (failure != 0) {
    return genksdl_fail(t, failure, failure_kind,
                        failure_kind == kind_ksdl ? static_cast<uint32_t>(code) : 0);
  }
  genksdl_enter_region(t, genksdl_region_document);
  return 1;
}

// ---- Region 4: the image files -------------------------------------------------------------

uint32_t file_sub(const genksdl_task* t, uint32_t x) {
  // Maps x percent of the current file to a percentage over all files. With four files, index 1
  // and x = 50: 64 x (100 + 50) / 4 = 2400, and 2400 >> 6 = 37. No files counts as 100, which also
  // avoids a division by zero.
  if (t->file_count == 0) return 100;
  return (64 * (100 * t->file_index + x) / t->file_count) >> 6;
}

// Valid only while file_index is below file_count; run_region_4 checks this before steps 403 to
// 412. The reference must not be used after genksdl_free_files, which releases the array.
genksdl_file& current_file(genksdl_task* t) { return t->files[t->file_index]; }

// The image counterpart of document_failed: the caller has recorded the failure, and 406 drains
// the fetch before the files are released.
void file_failed(genksdl_task* t) {
  cancel_fetch(t, current_file(t).fetch_id, 10030);
  go(t, 406);
}

void file_time_check(genksdl_task* t) {
  if (!timed_out(t)) return;
  if (build_from_task(t, genksdl_errslide_time_out, current_file(t).info.name)) {
    go(t, 407);
  } else {
    genksdl_record(t, 10037, kind_internal, 0);
    go(t, 411);
  }
  // As with the document, a refused cancel overrides the step chosen above, so 407 and its error
  // slide are reached only when the requester has accepted the cancel.
  if (!cancel_fetch(t, current_file(t).fetch_id, 10030)) go(t, 406);
}

int32_t step_401(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10016, kind_internal, 0);
  // A negative count from the manager is treated as no files, and the task goes straight to
  // rendering.
  const uint32_t n = t->info.files_to_fetch > 0 ? static_cast<uint32_t>(t->info.files_to_fetch) : 0;
  if (n == 0) {
    sub(t, 100);
    genksdl_enter_region(t, genksdl_region_render);
    return 1;
  }
  auto* files = static_cast<genksdl_file*>(
      callmem_allocate_func(n, sizeof(genksdl_file), "genksdl", 0));
  if (files == nullptr) return genksdl_fail(t, 10017, kind_internal, 0);
  bool ok = true;
  for (uint32_t i = 0; i < n; ++i) {
    // The array comes as plain memory, so each record is given its starting values here before
    // anything reads it.
    files[i] = genksdl_file{};
    files[i].info.nature = manksdl_nature_none;
    files[i].progress = {-1, 0, -1, 0};
    // After the first failed creation the remaining records keep content 0, which
    // genksdl_free_files skips.
    ok = ok && (files[i].content = mstream_object_create()) != 0;
  }
  // The array is attached to the task before the check, so that genksdl_free_files can release the
  // streams already made when one of them failed.
  t->files = files;
  t->file_count = n;
  if (!ok) {
    genksdl_free_files(t);
    return genksdl_fail(t, 10017, kind_internal, 0);
  }
  t->file_index = 0;
  t->first_pass = 1;
  go(t, 402);
  return 1;
}

int32_t step_402(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10018, kind_internal, 0);
  // This step is the head of the file loop: step 409 returns here after each image, and the first
  // pass must not advance. With two files the index runs 0, 1, 2, and 2 equals the count, so the
  // records are released and rendering begins.
  if (t->first_pass == 0) ++t->file_index;
  t->first_pass = 0;
  // Tested before the next file is looked at, when the previous fetch has already been ended; 413
  // therefore only has to release the records.
  if (t->aborted != 0) {
    go(t, 413);
  } else if (t->file_index < t->file_count) {
    t->file_fraction = 0;
    sub(t, file_sub(t, 0));
    go(t, 403);
  } else {
    genksdl_free_files(t);
    sub(t, 100);
    genksdl_enter_region(t, genksdl_region_render);
  }
  return 1;
}

int32_t step_403(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10019, kind_internal, 0);
  genksdl_file& f = current_file(t);
  int32_t code = 0;
  if (manksdl_helper_get_auxiliary_file_identifier(t->manager, static_cast<int32_t>(t->file_index),
                                                   &f.identifier, &code) == 0) {
    genksdl_record(t, 10020, kind_ksdl, static_cast<uint32_t>(code));
    go(t, 414);
    return 1;
  }
  if (manksdl_helper_get_file_info(t->manager, f.identifier, &f.info, &code) == 0) {
    genksdl_record(t, 10021, kind_ksdl, static_cast<uint32_t>(code));
    go(t, 414);
    return 1;
  }
  // From here f.info holds the image's name, nature and request fields, which step 404 and the
  // error slides use.
  sub(t, file_sub(t, 5));
  go(t, 404);
  return 1;
}

int32_t step_404(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10022, kind_internal, 0);
  genksdl_file& f = current_file(t);
  uint32_t kind = 0;
  if (f.info.nature == manksdl_nature_static) {
    kind = ucsr_fetch_kind_get;
  } else if (f.info.nature == manksdl_nature_dynamic) {
    if (on_local_network(t)) {
      if (!build_from_task(t, genksdl_errslide_dynamic_image_local, f.info.name)) {
        genksdl_record(t, 10024, kind_internal, 0);
        go(t, 414);
        return 1;
      }
      // Step 412 also serves a file whose fetch was never begun: it finds fetch_open at 0, skips
      // the end and goes on to the error slide.
      go(t, 412);
      return 1;
    }
    kind = ucsr_fetch_kind_post;
  } else {
    genksdl_record(t, 10023, kind_internal, static_cast<uint32_t>(f.info.nature));
    go(t, 414);
    return 1;
  }
  // Compares before subtracting, because the total may already have reached or passed the budget
  // and the unsigned difference would then wrap to a huge limit.
  const uint32_t left =
      t->total_bytes < genksdl_byte_budget ? genksdl_byte_budget - t->total_bytes : 0;
  if (left == 0) {
    // Nothing is left of the slide's byte budget: the file is too large whatever it holds.
    const ucsr_fetch_error error = on_local_network(t) ? ucsr_fetch_error{6, 1, 5}
                                                       : ucsr_fetch_error{5, 1, 6};
    if (!build_from_requester(t, 3002, f.info.name, error)) {
      genksdl_record(t, 10034, kind_internal, 0);
      go(t, 414);
      return 1;
    }
    go(t, 412);
    return 1;
  }
  const ucsr_fetch_limits limits{left, left};
  uint32_t code = 0;
  if (manucsr_fetch_begin(t->path_manager, f.info.name, kind, &limits, &f.fetch_id, &code) == 0) {
    // Fails directly, since no fetch was opened for this file; leaving region 4 releases the
    // records.
    return genksdl_fail(t, 10025, kind_ucsr, code);
  }
  f.fetch_open = 1;
  sub(t, file_sub(t, 10));
  go(t, 405);
  return 1;
}

// Polls one image fetch the way step 202 polls the document, with file steps in place of document
// steps: 406 and 407 drain, 408 answers a question, and 409 to 412 end the fetch.
int32_t step_405(genksdl_task* t) {
  genksdl_file& f = current_file(t);
  f.progress = {-1, 0, -1, 0};
  uint32_t status = 0;
  uint32_t code = 0;
  if (manucsr_fetch_proceed(t->path_manager, f.fetch_id, &status, &f.progress, &code) == 0) {
    genksdl_record(t, 10026, kind_ucsr, code);
    file_failed(t);
    return 1;
  }
  switch (status) {
    case ucsr_status_working:
      if (t->aborted != 0) {
        if (!cancel_fetch(t, f.fetch_id, 10030)) go(t, 406);
      } else {
        file_time_check(t);
      }
      break;
    case ucsr_status_cancel_requested:
      if (t->aborted == 0) file_time_check(t);
      break;
    case ucsr_status_body_wanted:
      if (send_request(t, f.fetch_id, true, f.info.data_set, 10029) != 0) {
        file_failed(t);
      } else if (t->aborted == 0) {
        file_time_check(t);
      }
      break;
    case ucsr_status_block_ready:
      // The block goes straight into the file's own stream, which step 409 measures and hands to
      // the manager, so no temporary stream is needed as in step 202.
      if (manucsr_fetch_get_block(t->path_manager, f.fetch_id, f.content, &code) == 0) {
        genksdl_record(t, 10031, kind_ucsr, code);
        file_failed(t);
      } else if (t->aborted != 0) {
        if (!cancel_fetch(t, f.fetch_id, 10032)) go(t, 406);
      } else {
        file_time_check(t);
      }
      break;
    case ucsr_status_question_ready:
      ustring_clear(t->question_text);
      ucsranswer_clear(t->answer);
      if (manucsr_fetch_get_question(t->path_manager, f.fetch_id, t->question_text, &code) == 0) {
        genksdl_record(t, 10027, kind_ucsr, code);
        go(t, 406);
      } else {
        go(t, 408);
      }
      break;
    case ucsr_status_answer_wanted:
      if (manucsr_fetch_set_answer(t->path_manager, f.fetch_id, t->answer_text, &code) == 0) {
        genksdl_record(t, 10028, kind_ucsr, code);
        file_failed(t);
        break;
      }
      ustring_clear(t->answer_text);
      ucsranswer_clear(t->answer);
      if (t->aborted == 0) file_time_check(t);
      break;
    case ucsr_status_body_declined:
      genksdl_record(t, 10035, kind_ucsr, status);
      file_failed(t);
      break;
    case ucsr_status_completed:
      sub(t, file_sub(t, 90));
      go(t, 409);
      break;
    case ucsr_status_cancelled:
      sub(t, file_sub(t, 90));
      go(t, 410);
      break;
    case ucsr_status_failed: {
      sub(t, file_sub(t, 90));
      uint32_t failure_class = 0;
      ucsr_fetch_error error{};
      if (manucsr_fetch_get_error(t->path_manager, f.fetch_id, &failure_class, &error, &code) ==
          0) {
        genksdl_record(t, 10033, kind_ucsr, code);
        go(t, 411);
        break;
      }
      const uint32_t slide = requester_slide(failure_class, false);
      // A failure class without a slide and a slide that cannot be built end in the same way, with
      // 10034 and step 411.
      if (slide != 0 && build_from_requester(t, slide, f.info.name, error)) {
        go(t, 412);
      } else {
        genksdl_record(t, 10034, kind_internal, 0);
        go(t, 411);
      }
      break;
    }
    default:
      genksdl_record(t, 10036, kind_ucsr, status);
      file_failed(t);
      break;
  }
  if (here(t).next >= 405 && here(t).next <= 408) {
    // For the first of two files, sub-progress is file_sub(10) = 5 and the span is file_sub(90) =
    // 45; with half of a known size received the fraction is 20. An unknown size is taken as
    // 262144 bytes.
    t->file_fraction = fraction(file_sub(t, 90), here(t).sub_progress, f.progress, 262144);
  } else {
    t->file_fraction = 0;
  }
  return 1;
}

// 406 and 407: the drains after a failure and after a time-out.
int32_t step_drain_file(genksdl_task* t, bool after_time_out) {
  genksdl_file& f = current_file(t);
  uint32_t status = 0;
  uint32_t code = 0;
  if (manucsr_fetch_proceed(t->path_manager, f.fetch_id, &status, nullptr, &code) == 0) {
    // Only the time-out drain needs this code; the steps that lead to 406 have recorded their
    // failure already.
    if (after_time_out) genksdl_record(t, 10026, kind_ucsr, code);
    go(t, 411);
    return 1;
  }
  if (status == ucsr_status_cancel_requested) return 1;
  sub(t, file_sub(t, 90));
  // Step 405 may have left a fraction for the unfinished transfer; without the reset it would
  // remain beside the new sub-progress.
  t->file_fraction = 0;
  if (after_time_out) {
    // The time-out's error slide is written: a fetch that completed or failed before the cancel
    // took effect ends in it too.
    if (status == ucsr_status_cancelled || status == ucsr_status_completed ||
        status == ucsr_status_failed) {
      go(t, 412);
      return 1;
    }
    genksdl_record(t, 10036, kind_ucsr, status);
  }
  go(t, 411);
  return 1;
}

int32_t step_408(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10038, kind_internal, 0);
  if (answer_question(t, 10039) != 0) {
    file_failed(t);
    return 1;
  }
  // Returns to polling, where the answer is handed over; after an abort the cancelled status is
  // awaited there too, unless the cancel is refused.
  go(t, 405);
  if (t->aborted != 0 && !cancel_fetch(t, current_file(t).fetch_id, 10043)) go(t, 406);
  return 1;
}

int32_t step_409(genksdl_task* t) {
  genksdl_file& f = current_file(t);
  if (run_twice(t)) return guard_with_fetch(t, &f.fetch_id, &f.fetch_open, 10044, 10045);
  uint32_t code = 0;
  f.fetch_open = 0;
  // The fetch is ended before its content is judged, so the exits below can release the records
  // with no fetch left open.
  if (manucsr_fetch_end(t->path_manager, f.fetch_id, &code) == 0) {
    genksdl_record(t, 10046, kind_ucsr, code);
    go(t, 414);
    return 1;
  }
  const int32_t size = mstream_get_size(f.content);
  if (size < 0) {
    genksdl_record(t, 10047, kind_internal, 0);
    go(t, 414);
    return 1;
  }
  // An empty image is fetched without error but cannot be shown, so it gets an error slide naming
  // the file.
  if (size == 0) {
    if (!build_from_task(t, genksdl_errslide_image_empty, f.info.name)) {
      genksdl_record(t, 10048, kind_internal, 0);
      go(t, 414);
      return 1;
    }
    genksdl_free_files(t);
    genksdl_enter_region(t, genksdl_region_error_slide);
    return 1;
  }
  // Each image lowers what step 404 allows the next one, so the budget covers the slide as a whole
  // and not each file.
  t->total_bytes += static_cast<uint32_t>(size);
  int32_t manager_code = 0;
  if (manksdl_hold_auxiliary_file_content(t->manager, f.identifier, f.content, &manager_code) ==
      0) {
    genksdl_record(t, 10049, kind_ksdl, static_cast<uint32_t>(manager_code));
    go(t, 414);
    return 1;
  }
  sub(t, file_sub(t, 95));
  go(t, 402);
  return 1;
}

// 410, 411 and 412: the fetch ends, then 413, 414 or region 1.
int32_t step_end_file(genksdl_task* t, uint32_t guard_first, uint32_t end_failure) {
  genksdl_file& f = current_file(t);
  // The three ending steps share this code and differ by number: 410 follows an abort, 411 a
  // failure and 412 a written error slide.
  const uint32_t step = here(t).current;
  if (run_twice(t)) return guard_with_fetch(t, &f.fetch_id, &f.fetch_open, guard_first, guard_first + 1);
  uint32_t code = 0;
  int32_t ended = 1;
  // Step 404 can arrive here without having begun a fetch, and then there is nothing to end.
  if (f.fetch_open != 0) {
    f.fetch_open = 0;
    ended = manucsr_fetch_end(t->path_manager, f.fetch_id, &code);
  }
  sub(t, step == 412 ? 100 : 95);
  if (ended == 0) {
    // In 411 the failure has been recorded earlier, so a refused end does not change the outcome,
    // and 414 finishes as usual. In 410 and 412 the refusal is itself the failure that ends the
    // task.
    if (step == 411) {
      genksdl_record(t, end_failure, kind_ucsr, code);
      go(t, 414);
      return 1;
    }
    return genksdl_fail(t, end_failure, kind_ucsr, code);
  }
  if (step == 410) {
    go(t, 413);
  } else if (step == 411) {
    go(t, 414);
  } else {
    genksdl_free_files(t);
    genksdl_enter_region(t, genksdl_region_error_slide);
  }
  return 1;
}

// ---- Region 5: rendering -------------------------------------------------------------------

int32_t step_501(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10137, kind_internal, 0);
  int32_t code = 0;
  // Rendering can still refuse a slide that parsed well, for instance when the images or the
  // usability rules are broken, and manager_failure then turns it into an error slide. If the
  // slide rendered here already is the error slide, the task goes back to region 1, where step 101
  // sees that one was prepared and ends the task with a message.
  if (manksdl_render_perform(t->manager, manksdl_render_release_enforce, &code) == 0) {
    return manager_failure(t, t->manager, code, 10138);
  }
  // Only an error slide has a second document; for an ordinary slide the details manager is not
  // touched.
  if (t->error_slide != 0 &&
      manksdl_render_perform(t->details_manager, manksdl_render_release_enforce, &code) == 0) {
    return manager_failure(t, t->details_manager, code, 10139);
  }
  go(t, 502);
  sub(t, 90);
  return 1;
}

int32_t step_502(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10140, kind_internal, 0);
  int32_t code = 0;
  uint32_t lead = 0;
  uint32_t vignette = 0;
  if (manksdl_render_get_rendered_slide(t->manager, &lead, &vignette, &code) == 0) {
    return genksdl_fail(t, 10141, kind_ksdl, static_cast<uint32_t>(code));
  }
  t->lead = lead;
  if (t->error_slide != 0) {
    // An error slide takes its lead picture from the message document but its vignette from the
    // details document. The first vignette is cleared because the handle is about to be replaced
    // by that of the second manager.
    if (xrepresentation_clear(vignette) == 0) return genksdl_fail(t, 10142, kind_ksdl, 0);
    uint32_t details = 0;
    if (manksdl_render_get_rendered_slide(t->details_manager, &details, &vignette, &code) == 0) {
      return genksdl_fail(t, 10143, kind_ksdl, static_cast<uint32_t>(code));
    }
    t->details = details;
  }
  t->vignette = vignette;
  sub(t, 100);
  genksdl_enter_region(t, genksdl_region_done);
  return 1;
}

// ---- Region 1: the error slide -------------------------------------------------------------

int32_t step_101(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10001, kind_internal, 0);
  // True on the second entry to region 1, which means the error slide could not be shown. Building
  // another could go round for ever, so the task ends with a text message instead.
  if (t->error_slide_prepared != 0) {
    // The error slide itself failed: label 901, a line feed, then the message of the failure
    // that made it fail, so that the report names its cause.
    const uint32_t line = ustring_object_create();
    if (line == 0) return genksdl_fail(t, 10002, kind_internal, 0);
    int32_t ok = kpuit_get_label_text_value(t->ui_texts, genksdl_label_error_slide_failed, line);
    uint32_t failure = ok != 0 ? 0 : 10003;
    if (failure == 0 && ustring_from_string(line, "\n", 1) == 0) failure = 10004;
    if (failure == 0 && t->pending.set != 0) {
      const uint32_t cause = ustring_object_create();
      // Rebuilds the message of the failure kept by manager_failure, with the manager's code after
      // it: a pending failure 10138 with detail 7 gives the label's text for 10138 followed by "
      // KSDL:7".
      kpuit_genksdl_error_info info{static_cast<int32_t>(t->pending.code), 0, 0};
      ok = cause != 0 &&
           kpuit_get_genksdl_message_value(t->ui_texts, &info, genksdl_label_failure, cause) != 0;
      ok = ok && ustring_from_string(cause, " KSDL:", 1) != 0 &&
           ustring_from_uint32(cause, t->pending.detail, 1) != 0 &&
           ustring_concat_copy(line, cause, 1, ustring_length(cause)) != 0;
      if (cause != 0) ustring_object_destroy(cause);
      if (ok == 0) failure = 10004;
    }
    if (failure == 0 && ustring_full_copy(t->message, line) == 0) failure = 10005;
    ustring_object_destroy(line);
    if (failure != 0) return genksdl_fail(t, failure, kind_internal, 0);
    // The message was written without genksdl_record, so the flag is set by hand; otherwise a
    // later failure would replace it.
    t->message_set = 1;
    end_failed(t);
    return 1;
  }
  // Set before anything can fail, so that any later entry to region 1 takes the branch above.
  t->error_slide_prepared = 1;
  // The reset clears the request; its file name stays, for an error slide built later.
  const uint32_t name = ustring_object_create();
  if (name == 0) return genksdl_fail(t, 10002, kind_internal, 0);
  if (ustring_full_copy(name, t->target) == 0) {
    ustring_object_destroy(name);
    return genksdl_fail(t, 10006, kind_internal, 0);
  }
  // reset_reading clears the first manager only, so the details manager is cleared here as well.
  // Both must be empty before step 102 parses the two documents.
  const bool reset = reset_reading(t) && manksdl_clear(t->details_manager) != 0;
  const bool kept = reset && ustring_full_copy(t->target, name) != 0;
  ustring_object_destroy(name);
  // Tested before kept, because kept is also false when the reset failed; in the other order a
  // failed reset would be reported as 10006.
  if (!reset) return genksdl_fail(t, 10007, kind_internal, 0);
  if (!kept) return genksdl_fail(t, 10006, kind_internal, 0);
  go(t, 102);
  sub(t, 10);
  return 1;
}

// Parses the two documents that the error slide was built into. A refusal here ends the task
// directly and does not go through manager_failure, which would try to build yet another error
// slide.
int32_t step_102(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10008, kind_internal, 0);
  int32_t code = 0;
  if (manksdl_parse_perform(t->manager, static_cast<int32_t>(t->encoding),
                            static_cast<int32_t>(t->version), manksdl_kind_enforce_rules,
                            t->document, &code) == 0) {
    return genksdl_fail(t, 10009, kind_internal, 0);
  }
  if (manksdl_parse_perform(t->details_manager, static_cast<int32_t>(t->encoding),
                            static_cast<int32_t>(t->version), manksdl_kind_enforce_rules,
                            t->details_document, &code) == 0) {
    return genksdl_fail(t, 10010, kind_internal, 0);
  }
  go(t, 103);
  sub(t, 90);
  return 1;
}

int32_t step_103(genksdl_task* t) {
  if (run_twice(t)) return genksdl_fail(t, 10011, kind_internal, 0);
  int32_t code = 0;
  if (manksdl_helper_get_document_info(t->manager, &t->info, &code) == 0) {
    return genksdl_fail(t, 10012, kind_ksdl, static_cast<uint32_t>(code));
  }
  const int32_t failed = read_buttons(t, t->manager, &code);
  if (failed == 1) return genksdl_fail(t, 10013, kind_internal, 0);
  if (failed == 2) return genksdl_fail(t, 10014, kind_ksdl, static_cast<uint32_t>(code));
  // Tells steps 501 and 502 to handle the details document too, and marks the result as an error
  // slide. It must be set before region 5 starts. Region 4 is passed over, so no images are
  // fetched for an error slide.
  t->error_slide = 1;
  sub(t, 100);
  genksdl_enter_region(t, genksdl_region_render);
  return 1;
}

// ---- Regions 6, 7 and 8 --------------------------------------------------------------------

void step_aborted(genksdl_task* t) {
  // Step functions 6 and 7 call this directly when an abort was asked for, so the region is moved
  // here to make the task count as aborted. Neither the result nor the error flag is written.
  t->region = genksdl_region_aborted;
  t->base_progress = 100;
}

void step_done(genksdl_task* t) {
  // The abort flag is tested once more at the end, because the steps of regions 3 and 5 look at it
  // only when they fail. An abort asked for during rendering thus still wins over a finished
  // slide.
  if (t->aborted != 0) return step_aborted(t);
  genksdl_result& r = t->result;
  r.request_kind = t->request_kind;
  // The request fields come from the input and not from the current request, so after a redirect
  // or an error slide the result still names what the caller asked for. The handles are the task's
  // own, not copies, and stay valid only as long as the task keeps them.
  r.slide_file = t->in_file;
  r.nature = t->in_nature;
  r.cache = t->in_cache;
  r.file_fields = t->in_file_fields;
  r.entry = t->in_entry;
  r.session_fields = t->in_session;
  r.new_session_fields = t->new_session;
  r.document_text = t->document_text;
  r.next_present = t->next_present;
  r.next_delay = t->next_delay;
  r.next_file = t->next_file;
  r.next_nature = t->next_nature;
  r.next_cache = t->next_cache;
  r.next_file_fields = t->next_file_fields;
  r.buttons = t->buttons;
  r.lead = t->lead;
  r.vignette = t->vignette;
  r.details = t->details;
  r.error_slide = t->error_slide;
  t->base_progress = 100;
}

void step_failed(genksdl_task* t) {
  if (t->aborted != 0) return step_aborted(t);
  t->error_flag = 1;
  t->base_progress = 100;
}

int32_t run_region_1(genksdl_task* t) {
  switch (here(t).current) {
    case 101: return step_101(t);
    case 102: return step_102(t);
    case 103: return step_103(t);
    default: return genksdl_fail(t, 10015, kind_internal, here(t).current);
  }
}

int32_t run_region_2(genksdl_task* t) {
  switch (here(t).current) {
    case 201: return step_201(t);
    case 202: return step_202(t);
    case 203: return step_drain_document(t, false);
    case 204: return step_drain_document(t, true);
    case 205: return step_205(t);
    case 206: return step_206(t);
    case 207: return step_207(t);
    case 208: return step_208(t);
    // The three ends differ in the region that follows: an abort, a failure or the error slide.
    case 209: return step_end_document(t, 10095, 10097, genksdl_region_aborted);
    case 210: return step_end_document(t, 10098, 0, genksdl_region_failed);
    case 211: return step_end_document(t, 10100, 0, genksdl_region_error_slide);
    default: return genksdl_fail(t, 10102, kind_internal, here(t).current);
  }
}

int32_t run_region_3(genksdl_task* t) {
  switch (here(t).current) {
    case 301: return step_301(t);
    case 302: return step_302(t);
    case 303: return step_303(t);
    case 304: return step_304(t);
    case 305: return step_305(t);
    case 306: return step_306(t);
    default: return genksdl_fail(t, 10136, kind_internal, here(t).current);
  }
}

int32_t run_region_4(genksdl_task* t) {
  const uint32_t step = here(t).current;
  // Steps 403 to 412 work on the current file, so a bad index is stopped here before current_file
  // can use it. Steps 401, 402, 413 and 414 are left out because they run without one: when an
  // abort is seen after the last image, 413 runs with the index equal to the count.
  if (step >= 403 && step <= 412 && t->file_index >= t->file_count) {
    return genksdl_fail(t, 10059, kind_internal, step);
  }
  switch (step) {
    case 401: return step_401(t);
    case 402: return step_402(t);
    case 403: return step_403(t);
    case 404: return step_404(t);
    case 405: return step_405(t);
    case 406: return step_drain_file(t, false);
    case 407: return step_drain_file(t, true);
    case 408: return step_408(t);
    case 409: return step_409(t);
    case 410: return step_end_file(t, 10050, 10052);
    case 411: return step_end_file(t, 10053, 10055);
    case 412: return step_end_file(t, 10056, 10058);
    case 413:
      sub(t, 100);
      genksdl_free_files(t);
      genksdl_enter_region(t, genksdl_region_aborted);
      return 1;
    case 414:
      sub(t, 100);
      genksdl_free_files(t);
      end_failed(t);
      return 1;
    default: return genksdl_fail(t, 10059, kind_internal, step);
  }
}

int32_t run_region_5(genksdl_task* t) {
  switch (here(t).current) {
    case 501: return step_501(t);
    case 502: return step_502(t);
    default: return genksdl_fail(t, 10144, kind_internal, here(t).current);
  }
}

}  // namespace

// Runs one step of the current region. The usual path is 2, 3, 4, 5, 6; a redirect goes from 3
// back to 2, and an error slide goes from 2, 3, 4 or 5 to 1 and from there to 5. The step to run
// must already stand in current, since a region just entered holds x00 there, which its runner
// rejects. Regions 6, 7 and 8 can be run again without harm to the outcome.
int32_t genksdl_run_step(genksdl_task* t) {
  switch (t->region) {
    case 1: return run_region_1(t);
    case 2: return run_region_2(t);
    case 3: return run_region_3(t);
    case 4: return run_region_4(t);
    case 5: return run_region_5(t);
    case 6: step_done(t); return 1;
    case 7: step_failed(t); return 1;
    case 8: step_aborted(t); return 1;
    default: return genksdl_fail(t, 10000, kind_internal, 0);
  }
}

int32_t genksdl_record(genksdl_task* t, uint32_t code, uint32_t kind, uint32_t detail) {
  // The first failure is the one reported: later ones, such as a refused cancel during the
  // clean-up, are accepted and dropped. This is why callers can record freely while they drain a
  // fetch.
  if (t->message_set != 0) return 1;
  kpuit_genksdl_error_info info{static_cast<int32_t>(code), 0, 0};
  if (kpuit_get_genksdl_message_value(t->ui_texts, &info, genksdl_label_failure, t->message) ==
      0) {
    return 0;
  }
  // Code 10064 with the requester kind and detail 12 gives the label's text for 10064 followed by
  // " UCSR:12".
  if (kind != kind_internal) {
    const char* name = kind == kind_ucsr     ? " UCSR:"
                       : kind == kind_answer ? " UCSRANSWER:"
                       : kind == kind_ksdl   ? " KSDL:"
                                             : " IKAP:";
    if (ustring_from_string(t->message, name, 1) == 0 ||
        ustring_from_uint32(t->message, detail, 1) == 0) {
      // A message without its tail is discarded and message_set stays 0, so that a later failure
      // can still be recorded in full.
      ustring_clear(t->message);
      return 0;
    }
  }
  t->message_set = 1;
  return 1;
}

int32_t genksdl_fail(genksdl_task* t, uint32_t code, uint32_t kind, uint32_t detail) {
  // The task ends whether or not the message could be built; the answer 0 only tells the caller
  // that there is none. This does not cancel the document fetch, so a step that holds one open
  // must drain and end it first.
  const int32_t recorded = genksdl_record(t, code, kind, detail);
  end_failed(t);
  return recorded;
}

void genksdl_enter_region(genksdl_task* t, uint32_t region) {
  // Any way out of region 4 releases the file records and ends their open fetches. Steps that have
  // already done so lose nothing, since the second call finds no array.
  if (t->region == genksdl_region_files && region != genksdl_region_files) genksdl_free_files(t);
  t->region = region;
  if (region >= 1 && region <= 5) {
    const uint32_t none = region * 100;
    // Region 2, for example, starts as next 201, current 200, previous 200. Entering a region
    // again, as a redirect or an error slide does, restarts it from its first step and forgets the
    // old previous step, so the guards do not fire.
    t->steps[region - 1] = {none + 1, none, none, 0};
  }
}

bool genksdl_fetch_is_open(const genksdl_task* t) {
  if (t->fetch_open != 0) return true;
  // Checks all files and not just the current one; the null test covers the time outside region 4,
  // when there are no records.
  for (uint32_t i = 0; t->files != nullptr && i < t->file_count; ++i) {
    if (t->files[i].fetch_open != 0) return true;
  }
  return false;
}

void genksdl_reset_document_info(genksdl_task* t) {
  t->info = manksdl_document_info{manksdl_slide_unknown, 0, 0, 0, 0, 0, 0};
}

int32_t genksdl_destroy_buttons(genksdl_task* t) {
  // The list holds plain handles, so the buttons are destroyed before it is cleared. One failed
  // destroy is remembered but does not stop the others, and an empty list answers 1.
  const int32_t count = blist_get_count(t->buttons);
  int32_t ok = 1;
  for (int32_t i = 0; i < count; ++i) {
    if (xbutton_object_destroy(blist_get_item(t->buttons, static_cast<uint32_t>(i))) == 0) ok = 0;
  }
  if (count > 0 && blist_clear(t->buttons) == 0) ok = 0;
  return ok;
}

void genksdl_free_files(genksdl_task* t) {
  if (t->files == nullptr) return;
  for (uint32_t i = 0; i < t->file_count; ++i) {
    genksdl_file& f = t->files[i];
    // A fetch still open is ended here as a last resort, and a refusal is ignored because the
    // records go either way. The identifier is not destroyed, since it belongs to the slide
    // manager.
    if (f.fetch_open != 0) {
      uint32_t code = 0;
      manucsr_fetch_end(t->path_manager, f.fetch_id, &code);
    }
    if (f.content != 0) mstream_object_destroy(f.content);
  }
  callmem_deallocate_func(t->files, "genksdl", nullptr);
  // The pointer and both counters are reset together, so a second call returns at once and
  // current_file_name finds no file.
  t->files = nullptr;
  t->file_count = 0;
  t->file_index = 0;
}
