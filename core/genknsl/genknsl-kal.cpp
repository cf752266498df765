/*
 * Runs the lookup of a task as a state machine, one step for each call of genknsl_kal_step. From
 * 501 on, the steps derive a target path, fetch that file from the servers in turn, answer
 * questions the fetch raises, parse what arrived and copy its data into the task. A handler
 * returns an outcome naming the following step or state, and whatever must outlive the call sits
 * in genknsl_lookup, so one fetch can span many polls of 506. Failed fetches are wound down
 * through 503, 507 and 513, aborted ones through 512. genknsl_kal_build_server_list has to fill
 * the task's server list beforehand.
 */
#include "genknsl/genknsl-kal.h"

#include "blist/blist.h"
#include "callstr/callstr.h"
#include "hash/hash.h"
#include "manikap/manikap.h"
#include "mstream/mstream.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"

namespace {

// The lookup servers, in the order they are tried. The null after the first name ends the list:
// the other names are kept for when more servers answer lookups.
constexpr const char* server_names[] = {
    "kns1.kestrin.example", nullptr,
    "kns2.kestrin.example", "kns3.kestrin.example", "kns4.kestrin.example",
    "kns5.kestrin.example", "kns6.kestrin.example", "kns7.kestrin.example", nullptr,
};

constexpr const char* server_template =
    "<ucsr-path network='IP_DNS_TCP_HTTP'><location>public</location>"
    "<domain-name>%KNS_DOMAIN_NAME%</domain-name><port>80</port><directory>/</directory>"
    "</ucsr-path>";
// Must stay spelled exactly as inside server_template, because the domain name gets into the path
// by a search for this text.
constexpr const char* placeholder = "%KNS_DOMAIN_NAME%";

constexpr uint32_t lookup_state = 5;
constexpr uint32_t open_count = 64;

// Steps are stored from index 0, so state 5 is steps[4]. The polling steps read this value and
// hand it back in their outcome, which keeps the progress where it was while a fetch runs.
uint32_t& sub_progress(genknsl_task* task) { return task->steps[lookup_state - 1].sub_progress; }

// Names a step only: next_state stays 0, as do the failure fields, so the callers that report a
// failure set those afterwards.
genknsl_step_outcome next(uint32_t step, uint32_t sub) {
  genknsl_step_outcome out{};
  out.next_step = step;
  out.sub_progress = sub;
  return out;
}

genknsl_step_outcome enter(uint32_t state, uint32_t step, uint32_t sub) {
  genknsl_step_outcome out{};
  out.next_state = state;
  out.next_step = step;
  out.sub_progress = sub;
  return out;
}

// A technical failure; the task goes on with the step given, or to state 9 when it is 0.
genknsl_step_outcome technical(genknsl_task* task, int32_t code, int32_t kind, uint32_t detail,
                               uint32_t step, uint32_t sub) {
  // Step 0 is used where no fetch is left to wind down. While one is still open, callers pass 507
  // or 513, and state 9 is then reached through 513.
  genknsl_step_outcome out = step != 0 ? next(step, sub) : enter(9, 0, sub);
  out.failed = 1;
  out.technical_code = code;
  // The outcome stays a failure when the recording itself fails; unrecordable only adds that the
  // detail could not be stored.
  if (genknsl_record_technical_detail(task, code, kind, detail) != 1) out.unrecordable = 1;
  return out;
}

// Works like technical, but the outcome carries a label number in place of a technical code, and
// restore is handed on to the record.
genknsl_step_outcome label(genknsl_task* task, uint32_t number, int32_t restore, uint32_t step,
                           uint32_t sub) {
  genknsl_step_outcome out = step != 0 ? next(step, sub) : enter(9, 0, sub);
  out.failed = 1;
  out.label = static_cast<int32_t>(number);
  if (genknsl_record_label(task, number, restore) != 1) out.unrecordable = 1;
  return out;
}

// The result and code are dropped because callers have a failure recorded by then. The code is a
// local one, so the code they reported is not overwritten.
void cancel(genknsl_lookup* lookup) {
  uint32_t code = 0;
  manucsr_fetch_cancel(lookup->paths, lookup->fetch_id, &code);
}

// Whichever of these values content_received takes, it is not above 0, so
// genknsl_lookup_byte_fraction gives 0 until a poll fills in real numbers.
void reset_progress(genknsl_lookup* lookup) { lookup->progress = {-1, 0, -1, 0}; }

// Ends the fetch and closes the path: 0 all done, 1 the end failed, 2 the close failed (with the
// requester's code). On failure the path manager is cleared.
int32_t end_and_close(genknsl_lookup* lookup, uint32_t* code) {
  int32_t failed = 0;
  // The close is tried only after the end succeeded, so code belongs to the one call that failed.
  // Callers turn 1 and 2 into two different technical codes.
  if (manucsr_fetch_end(lookup->paths, lookup->fetch_id, code) != 1)
    failed = 1;
  else if (manucsr_path_close(lookup->paths, code) != 1)
    failed = 2;
  if (failed != 0) manucsr_clear(lookup->paths);
  return failed;
}

// 501: the lookup file's target path.
genknsl_step_outcome lookup_file(genknsl_task* task, genknsl_lookup* lookup) {
  const mstring_handle name = mstring_object_create();
  if (name == 0) return technical(task, 10030, genknsl_kind_internal, 0, 0, 5);
  const mstring_handle site = mstring_object_create();
  if (site == 0) {
    mstring_object_destroy(name);
    return technical(task, 10031, genknsl_kind_internal, 0, 0, 5);
  }
  int32_t error = 0;
  genknsl_step_outcome out = next(502, 5);
  // The two handles in data receive the parts of the address. The site is then joined onto the
  // name, so parts abc and xy give the file name abc.lookup.xy.knsl.
  manikap_kestrin_address_data data{};
  data.network_name_base36 = name;
  data.site_name_base36 = site;
  if (manikap_kestrin_address_get_data(task->address, &data, &error) != 1) {
    out = technical(task, 10032, genknsl_kind_ikap, static_cast<uint32_t>(error), 0, 5);
  } else if (mstring_from_string(name, ".lookup.", 1) != 1 || mstring_concat(name, site) != 1 ||
             mstring_from_string(name, ".knsl", 1) != 1) {
    out = technical(task, 10033, genknsl_kind_internal, 0, 0, 5);
  } else {
    // Result 0 means the hash or the folders failed, 2 that the name could not be added after
    // them; they become 10034 and 10035.
    const int32_t made = genknsl_lookup_target_path(lookup->target_path, name);
    if (made != 1)
      out = technical(task, made == 0 ? 10034 : 10035, genknsl_kind_internal, 0, 0, 5);
  }
  // From the creation of both strings on, every branch sets out and falls through to here, so a
  // new early return above would leak them.
  mstring_object_destroy(name);
  mstring_object_destroy(site);
  return out;
}

// 502: the server slots from the server list.
genknsl_step_outcome server_slots(genknsl_task* task, genknsl_lookup* lookup) {
  const int32_t count = blist_get_count(task->server_paths);
  if (count < 0) return technical(task, 10037, genknsl_kind_internal, 0, 0, 10);
  // Paths beyond the number of slots are ignored. An empty list is no failure here: server_count
  // becomes 0 and step 504 then ends with label 957.
  const uint32_t n = static_cast<uint32_t>(count) < genknsl_server_slots
                         ? static_cast<uint32_t>(count)
                         : genknsl_server_slots;
  for (uint32_t i = 0; i < n; ++i) {
    // The slots hold handles from the task's list, and genknsl_lookup_destroy_parts does not
    // destroy them, so that list has to outlive the lookup.
    lookup->servers[i] = blist_get_item(task->server_paths, i);
    if (lookup->servers[i] == 0) return technical(task, 10038, genknsl_kind_internal, 0, 0, 10);
  }
  lookup->server_count = n;
  // server_tried is left alone. A repeated lookup needs genknsl_lookup_clear first, or
  // choose_server would move straight on to slot 1.
  lookup->server_index = 0;
  return next(504, 10);
}

// 503: the fetch of the last server failed in a way the next server may not: end it, close.
genknsl_step_outcome next_server(genknsl_task* task, genknsl_lookup* lookup) {
  uint32_t code = 0;
  const int32_t failed = end_and_close(lookup, &code);
  if (failed != 0)
    return technical(task, failed == 1 ? 10040 : 10041, genknsl_kind_ucsr, code, 0, 10);
  return next(504, 10);
}

// 504: the next server of the slots, or label 957 when every one was tried.
genknsl_step_outcome choose_server(genknsl_task* task, genknsl_lookup* lookup) {
  // The flag tells the first visit, which keeps index 0, from later ones, which advance. With two
  // slots the visits give index 0, then 1, then 2, and 2 is no longer below server_count, so label
  // 957 follows.
  if (lookup->server_tried == 0)
    lookup->server_tried = 1;
  else
    lookup->server_index += 1;
  if (lookup->server_index < lookup->server_count) return next(505, 15);
  return label(task, 957, 0, 0, 15);
}

// 505: opens the server's path and begins the fetch of the lookup file.
genknsl_step_outcome open_and_begin(genknsl_task* task, genknsl_lookup* lookup) {
  uint32_t code = 0;
  // A failure in this step ends the lookup in state 9; the following server is tried only for
  // certain fetch failures seen in poll.
  if (manucsr_path_open(lookup->paths, lookup->servers[lookup->server_index], open_count, &code) !=
      1)
    return technical(task, 10044, genknsl_kind_ucsr, code, 0, 20);
  const ucsr_fetch_limits limits{genknsl_lookup_max_bytes, genknsl_lookup_max_bytes};
  if (manucsr_fetch_begin(lookup->paths, lookup->target_path, ucsr_fetch_kind_get, &limits,
                          &lookup->fetch_id, &code) != 1) {
    // The path is open by now, so this failure and the one below clear the path manager before
    // leaving for state 9, where no later step of the lookup would close it.
    manucsr_clear(lookup->paths);
    return technical(task, 10045, genknsl_kind_ucsr, code, 0, 20);
  }
  // Taken anew for each server, so the time limit applies to one server's fetch and not to the
  // whole lookup.
  if (calltime_tick_now(&lookup->start_tick) != 1) {
    manucsr_clear(lookup->paths);
    return technical(task, 10046, genknsl_kind_internal, 0, 0, 20);
  }
  return next(506, 20);
}

// The time check of a poll: stays in 506 while the server has time left. A server out of time
// ends the lookup with label 968; the fetch is cancelled and drained so that it ends and its path
// closes.
genknsl_step_outcome time_check(genknsl_task* task, genknsl_lookup* lookup) {
  calltime_tick now = 0;
  const uint32_t sub = sub_progress(task);
  // A clock that cannot be read counts as time run out, so a fetch is not polled forever without a
  // working limit.
  if (calltime_tick_now(&now) == 1 &&
      static_cast<uint32_t>(now - lookup->start_tick) < genknsl_lookup_timeout_ms)
    return next(506, sub);
  // The label is recorded before the cancel. Step 507 then polls until the cancel is through, and
  // 513 leads to state 9, not to the aborted state 8.
  genknsl_step_outcome out = label(task, 968, 0, 507, sub);
  cancel(lookup);
  return out;
}

// 506: one poll of the fetch.
genknsl_step_outcome poll(genknsl_task* task, genknsl_lookup* lookup) {
  const uint32_t sub = sub_progress(task);
  // Old numbers are wiped before each poll, so a poll that reports no progress does not leave
  // those of the previous one standing.
  reset_progress(lookup);
  uint32_t status = 0;
  uint32_t code = 0;
  if (manucsr_fetch_proceed(lookup->paths, lookup->fetch_id, &status, &lookup->progress, &code) !=
      1)
    return technical(task, 10047, genknsl_kind_ucsr, code, 513, sub);
  switch (status) {
    case ucsr_status_working:
      // An abort only requests the cancel and stays in 506. Later polls see the cancel requested,
      // then cancelled, and that leads through 512 to state 8.
      if (task->aborted != 0) {
        if (manucsr_fetch_cancel(lookup->paths, lookup->fetch_id, &code) != 1)
          return technical(task, 10048, genknsl_kind_ucsr, code, 513, sub);
        return next(506, sub);
      }
      return time_check(task, lookup);
    // This fetch is a plain get with no body to send, so either body status is treated as an
    // internal error and the fetch is given up.
    case ucsr_status_body_wanted:
    case ucsr_status_body_declined: {
      genknsl_step_outcome out = technical(task, 10058, genknsl_kind_internal, 0, 507, sub);
      cancel(lookup);
      return out;
    }
    case ucsr_status_block_ready: {
      const mstream_handle stream = mstream_object_create();
      if (stream == 0) {
        genknsl_step_outcome out = technical(task, 10049, genknsl_kind_internal, 0, 507, sub);
        cancel(lookup);
        return out;
      }
      if (manucsr_fetch_get_block(lookup->paths, lookup->fetch_id, stream, &code) != 1) {
        mstream_object_destroy(stream);
        genknsl_step_outcome out = technical(task, 10050, genknsl_kind_ucsr, code, 507, sub);
        cancel(lookup);
        return out;
      }
      // The block goes from a temporary stream into content, which parse reads once the fetch has
      // completed. It is saved before the abort check, so an abort does not skip a block already
      // taken.
      const int32_t saved = mstream_save_to_mstring(lookup->content, 1, stream);
      mstream_object_destroy(stream);
      if (saved != 1) return technical(task, 10051, genknsl_kind_internal, 0, 513, sub);
      if (task->aborted != 0) {
        if (manucsr_fetch_cancel(lookup->paths, lookup->fetch_id, &code) != 1)
          return technical(task, 10052, genknsl_kind_ucsr, code, 507, sub);
        return next(506, sub);
      }
      return time_check(task, lookup);
    }
    case ucsr_status_question_ready:
      // Both are emptied so that nothing of an earlier question reaches step 508, which reads the
      // question and builds its answer from it.
      ustring_clear(lookup->question);
      ucsranswer_clear(lookup->answer_builder);
      if (manucsr_fetch_get_question(lookup->paths, lookup->fetch_id, lookup->question, &code) !=
          1) {
        genknsl_step_outcome out = technical(task, 10056, genknsl_kind_ucsr, code, 507, sub);
        cancel(lookup);
        return out;
      }
      return next(508, sub);
    // The second half of a question's round trip: 508 has filled lookup->answer and returned to
    // 506, and this poll hands it over. The answer text itself is emptied only when 508 builds the
    // following one.
    case ucsr_status_answer_wanted:
      if (manucsr_fetch_set_answer(lookup->paths, lookup->fetch_id, lookup->answer, &code) != 1) {
        genknsl_step_outcome out = technical(task, 10057, genknsl_kind_ucsr, code, 507, sub);
        cancel(lookup);
        return out;
      }
      ustring_clear(lookup->question);
      ucsranswer_clear(lookup->answer_builder);
      return next(506, sub);
    case ucsr_status_completed:
      return next(509, sub);
    case ucsr_status_cancel_requested:
      return next(506, sub);
    case ucsr_status_cancelled:
      return next(512, sub);
    case ucsr_status_failed: {
      uint32_t reason = 0;
      ucsr_fetch_error error{};
      if (manucsr_fetch_get_error(lookup->paths, lookup->fetch_id, &reason, &error, &code) != 1)
        return technical(task, 10053, genknsl_kind_ucsr, code, 513, sub);
      // The reason decides whether another server is worth a try. Reasons 3 and 6 go to 503 with
      // nothing recorded, so the outcome is not marked as failed; the others are recorded and end
      // the lookup through 513.
      switch (reason) {
        case 1:
        case 2:
          return label(task, 957, 0, 513, sub);
        case 3:
        case 6:
          return next(503, sub);
        case 4:
          return label(task, 958, 1, 513, sub);
        case 5:
          return label(task, 960, 0, 513, sub);
        case 7:
          return technical(task, 10054, genknsl_kind_ucsr, 7, 513, sub);
        default:
          return technical(task, 10055, genknsl_kind_ucsr, reason, 513, sub);
      }
    }
    // An unknown status is reported with its own value as the detail, and the fetch is given up as
    // for any other failure.
    default: {
      genknsl_step_outcome out = technical(task, 10059, genknsl_kind_ucsr, status, 507, sub);
      cancel(lookup);
      return out;
    }
  }
}

// 507: polls a fetch that is being given up until the requester lets it go.
genknsl_step_outcome drain(genknsl_task* task, genknsl_lookup* lookup) {
  const uint32_t sub = sub_progress(task);
  reset_progress(lookup);
  uint32_t status = 0;
  uint32_t code = 0;
  // Only a cancel still under way keeps the task here. Any other status, or a poll that fails,
  // moves on to 513. Nothing is recorded, since the step that sent the task here has done so.
  if (manucsr_fetch_proceed(lookup->paths, lookup->fetch_id, &status, &lookup->progress, &code) ==
          1 &&
      status == ucsr_status_cancel_requested)
    return next(507, sub);
  return next(513, sub);
}

// 508: builds the answer to the network's question.
genknsl_step_outcome answer_question(genknsl_task* task, genknsl_lookup* lookup) {
  const uint32_t sub = sub_progress(task);
  genknsl_step_outcome out{};
  // The builder has to take in the question first, because both the component id and the answer
  // come from it.
  if (ucsranswer_init(lookup->answer_builder, lookup->question) != 1) {
    out = technical(task, 10061, genknsl_kind_internal, 0, 507, sub);
  } else {
    // Questions from components other than these three are refused with 10063, and the fetch is
    // given up without an answer.
    const uint32_t component = ucsranswer_get_component_id(lookup->answer_builder);
    if (component != ucsranswer_component_tcp && component != ucsranswer_component_http &&
        component != ucsranswer_component_fs) {
      out = technical(task, 10063, genknsl_kind_internal, 0, 507, sub);
    } else if (ustring_clear(lookup->answer) != 1 ||
               ucsranswer_build_answer(lookup->answer_builder, lookup->answer) != 1) {
      out = technical(task, 10062, genknsl_kind_ucsr, 0, 507, sub);
    } else {
      if (task->aborted != 0) {
        uint32_t code = 0;
        // This return skips the cancel at the end of the function, as the same call has just
        // failed. The other failures fall through to it.
        if (manucsr_fetch_cancel(lookup->paths, lookup->fetch_id, &code) != 1)
          return technical(task, 10064, genknsl_kind_ucsr, code, 507, sub);
      }
      return next(506, sub);
    }
  }
  // Reached only with a failure in out; the success path has returned to 506 above.
  cancel(lookup);
  return out;
}

// 509: the fetch completed: end it and close the path.
genknsl_step_outcome end_fetch(genknsl_task* task, genknsl_lookup* lookup) {
  uint32_t code = 0;
  // The fetch and path are gone before the content is parsed, so failures in 510 and 511 can go
  // directly to state 9 without passing 513.
  const int32_t failed = end_and_close(lookup, &code);
  if (failed != 0)
    return technical(task, failed == 1 ? 10066 : 10067, genknsl_kind_ucsr, code, 0, 75);
  return next(510, 75);
}

// 510: validates the answer.
genknsl_step_outcome parse(genknsl_task* task, genknsl_lookup* lookup) {
  uint32_t code = 0;
  if (manknsl_parse_lookup_perform(lookup->answers, task->address, manknsl_kind_lookup,
                                   manknsl_version_knsl4, lookup->content, &code) == 1)
    return next(511, 90);
  // Faults in the received content become labels of their own. Codes that point to a wrong call
  // give 10070, and any code not listed gives 10069.
  switch (code) {
    case manknsl_code_empty: return label(task, 959, 0, 0, 90);
    case manknsl_code_too_long: return label(task, 960, 0, 0, 90);
    case manknsl_code_not_utf8: return label(task, 961, 0, 0, 90);
    case manknsl_code_xml: return label(task, 962, 0, 0, 90);
    case manknsl_code_envelope: return label(task, 965, 0, 0, 90);
    case manknsl_code_invalid: return label(task, 964, 0, 0, 90);
    case manknsl_code_other_address: return label(task, 966, 0, 0, 90);
    case manknsl_code_bad_argument:
    case manknsl_code_bad_kind:
    case manknsl_code_bad_version:
    case manknsl_code_performed:
      return technical(task, 10070, genknsl_kind_internal, 0, 0, 90);
    default:
      return technical(task, 10069, genknsl_kind_internal, 0, 0, 90);
  }
}

// 511: takes the answer's data into the task.
genknsl_step_outcome take_data(genknsl_task* task, genknsl_lookup* lookup) {
  const uint32_t sub = sub_progress(task);
  const uint32_t preferred = manikap_kestrin_address_object_create();
  if (preferred == 0) return technical(task, 10072, genknsl_kind_internal, 0, 0, sub);
  uint32_t code = 0;
  int32_t error = 0;
  // Starts as the success outcome, state 6 at step 601. Each part below runs only while out.failed
  // is 0, so the first failure is the one returned and the preferred address is still destroyed at
  // the end.
  genknsl_step_outcome out = enter(6, 601, sub);
  if (manknsl_parse_lookup_get_preferred_form(lookup->answers, preferred, &code) != 1) {
    out = technical(task, 10073, genknsl_kind_knsl, code, 0, sub);
  } else {
    // The answer's address as entered becomes the preferred form.
    const uint32_t points = nlist_int32_object_create();
    manikap_kestrin_address_data data{};
    data.address = points;
    if (points == 0 || manikap_kestrin_address_get_data(preferred, &data, &error) != 1 ||
        stringconv_ustring_from_nlist(task->preferred_form, points) != 1)
      out = technical(task, 10074, genknsl_kind_ikap, static_cast<uint32_t>(error), 0, sub);
    if (points != 0) nlist_int32_object_destroy(points);
  }
  int32_t online = 0;
  if (out.failed == 0 && manknsl_parse_lookup_get_site_is_online(lookup->answers, &online, &code) != 1)
    out = technical(task, 10075, genknsl_kind_knsl, code, 0, sub);
  // By now the preferred form is already in the task, so it remains available when the site turns
  // out not to be online.
  if (out.failed == 0 && online != 1) out = label(task, 967, 1, 0, sub);
  if (out.failed == 0 &&
      manknsl_parse_lookup_get_ksdl_documents_info(lookup->answers, &task->ksdl_version,
                                                   &task->ksdl_encoding, &code) != 1)
    out = technical(task, 10076, genknsl_kind_knsl, code, 0, sub);
  if (out.failed == 0 &&
      manknsl_parse_lookup_get_ksdl_home_slide(lookup->answers, task->home_slide_file, &code) != 1)
    out = technical(task, 10077, genknsl_kind_knsl, code, 0, sub);
  int32_t count = 0;
  // The range check protects the loop below: i stays under count, and count never exceeds the
  // slots of root_directories. A count of 0 is a failure too.
  if (out.failed == 0 &&
      (manknsl_parse_lookup_get_site_root_dir_count(lookup->answers, &count, &code) != 1 ||
       count < 1 || count > static_cast<int32_t>(genknsl_root_directory_slots))) {
    out = technical(task, 10078, genknsl_kind_knsl, code, 0, sub);
  }
  for (int32_t i = 0; out.failed == 0 && i < count; ++i) {
    if (manknsl_parse_lookup_get_site_root_dir(lookup->answers, i, task->root_directories[i],
                                               &code) != 1)
      out = technical(task, 10079, genknsl_kind_knsl, code, 0, sub);
  }
  // Set only after every directory was copied. When one fails, the count keeps its former value
  // although some slots have already been written.
  if (out.failed == 0) task->root_directory_count = static_cast<uint32_t>(count);
  manikap_kestrin_address_object_destroy(preferred);
  return out;
}

// 512: the cancelled fetch: end it, close the path, then the task is aborted.
genknsl_step_outcome cancelled(genknsl_task* task, genknsl_lookup* lookup) {
  uint32_t code = 0;
  const int32_t failed = end_and_close(lookup, &code);
  if (failed != 0)
    return technical(task, failed == 1 ? 10081 : 10082, genknsl_kind_ucsr, code, 0, 100);
  // No failure is flagged, because an abort is not an error; only a fetch or path that would not
  // end properly leads to state 9 instead.
  return enter(8, 0, 100);
}

// 513: the failed fetch (its failure is recorded): end it, close the path, then state 9.
genknsl_step_outcome failed(genknsl_lookup* lookup) {
  uint32_t code = 0;
  // The result is ignored on purpose: the failure that led here is the one to report, and
  // end_and_close clears the path manager if it fails itself.
  end_and_close(lookup, &code);
  return enter(9, 0, 100);
}

// A server path from the template: 0, or the code of what failed.
int32_t genknsl_lookup_server_path_code(ustring out, const char* domain_name) {
  const ustring pattern = ustring_object_create();
  if (pattern == 0) return 10085;
  const ustring name = ustring_object_create();
  int32_t code = 0;
  if (name == 0)
    code = 10086;
  else if (ustring_from_string(pattern, placeholder, 0) != 1)
    code = 10087;
  else if (domain_name == nullptr || ustring_from_string(name, domain_name, 0) != 1)
    code = 10089;
  else if (ustring_from_string(out, server_template, 0) != 1)
    code = 10090;
  else if (ustring_find_and_replace(out, pattern, name) != 1)
    code = 10091;
  ustring_object_destroy(pattern);
  ustring_object_destroy(name);
  return code;
}

}  // namespace

// Creates the handles one after another and stops at the first failure. Expects a lookup that owns
// nothing yet, since handles already in it would be overwritten and lost.
int32_t genknsl_lookup_create_parts(genknsl_lookup* lookup) {
  if (lookup == nullptr) return 0;
  *lookup = genknsl_lookup{};
  reset_progress(lookup);
  bool ok = (lookup->target_path = ustring_object_create()) != 0;
  ok = ok && (lookup->content = mstring_object_create()) != 0;
  ok = ok && (lookup->answers = manknsl_object_create()) != 0;
  ok = ok && (lookup->paths = manucsr_object_create()) != 0;
  ok = ok && (lookup->answer_builder = ucsranswer_object_create()) != 0;
  ok = ok && (lookup->question = ustring_object_create()) != 0;
  ok = ok && (lookup->answer = ustring_object_create()) != 0;
  // The reset at the top left uncreated handles at 0, so this can release a partly built lookup
  // and leave it empty.
  if (!ok) genknsl_lookup_destroy_parts(lookup);
  return ok ? 1 : 0;
}

// Releases the owned handles and then resets the structure, so no stale handle stays behind. The
// server slots are dropped without being destroyed.
void genknsl_lookup_destroy_parts(genknsl_lookup* lookup) {
  if (lookup == nullptr) return;
  ustring_object_destroy(lookup->target_path);
  if (lookup->content != 0) mstring_object_destroy(lookup->content);
  if (lookup->answers != 0) manknsl_object_destroy(lookup->answers);
  if (lookup->paths != 0) manucsr_object_destroy(lookup->paths);
  if (lookup->answer_builder != 0) ucsranswer_object_destroy(lookup->answer_builder);
  ustring_object_destroy(lookup->question);
  ustring_object_destroy(lookup->answer);
  *lookup = genknsl_lookup{};
}

int32_t genknsl_lookup_clear(genknsl_lookup* lookup) {
  if (lookup == nullptr) return 0;
  // The call stands before ok in the lines that follow, so every part is cleared even after one
  // has failed; the reverse order would skip the rest.
  bool ok = ustring_clear(lookup->target_path) == 1;
  ok = mstring_clear(lookup->content) == 1 && ok;
  ok = manknsl_clear(lookup->answers) == 1 && ok;
  ok = manucsr_clear(lookup->paths) == 1 && ok;
  ok = ucsranswer_clear(lookup->answer_builder) == 1 && ok;
  ok = ustring_clear(lookup->question) == 1 && ok;
  ok = ustring_clear(lookup->answer) == 1 && ok;
  // Resets the plain fields, such as the server index and the tried flag, by replacing the whole
  // structure and putting the owned handles back. A handle added to genknsl_lookup must be
  // restored here as well, or it would leak on each clear.
  genknsl_lookup kept = *lookup;
  *lookup = genknsl_lookup{};
  lookup->target_path = kept.target_path;
  lookup->content = kept.content;
  lookup->answers = kept.answers;
  lookup->paths = kept.paths;
  lookup->answer_builder = kept.answer_builder;
  lookup->question = kept.question;
  lookup->answer = kept.answer;
  reset_progress(lookup);
  return ok ? 1 : 0;
}

// Walks from the start instead of indexing, so a null entry ends the list for every later index.
// As the array stands, index 0 gives a name and index 1 already gives null.
const char* genknsl_lookup_server_name(uint32_t index) {
  constexpr uint32_t count = sizeof(server_names) / sizeof(server_names[0]);
  for (uint32_t i = 0; i < count; ++i) {
    if (server_names[i] == nullptr) return nullptr;
    if (i == index) return server_names[i];
  }
  return nullptr;
}

int32_t genknsl_lookup_server_path(ustring out, const char* domain_name) {
  return genknsl_lookup_server_path_code(out, domain_name) == 0 ? 1 : 0;
}

// Builds the path from a SHA-1 hash of the file name, not of any content. A digest starting with
// the bytes a9 4f 0c gives /a9/4f/0c/ followed by the name. Returns 1 when done, 2 when only the
// name at the end failed, and 0 for anything earlier, including an empty name.
int32_t genknsl_lookup_target_path(ustring out, mstring_handle file_name) {
  hash_sha1_context context{};
  uint8_t digest[hash_sha1_digest_size] = {};
  const int32_t length = mstring_length(file_name);
  if (length <= 0 || hash_sha1_from_buffer_start(&context) != 1) return 0;
  uint8_t chunk[256];
  for (uint32_t offset = 0; offset < static_cast<uint32_t>(length);) {
    const buffer_record buffer{sizeof(chunk), chunk};
    int32_t count = 0;
    // A part of no length counts as a failure; otherwise offset would not advance and the loop
    // would never end.
    if (mstring_save_to_buffer_part(&buffer, file_name, offset, &count) != 1 || count <= 0)
      return 0;
    const buffer_record piece{static_cast<uint32_t>(count), chunk};
    if (hash_sha1_from_buffer_step(&context, &piece) != 1) return 0;
    // Advances by what was really read, so the last, shorter part and any short read are hashed
    // without gaps.
    offset += static_cast<uint32_t>(count);
  }
  // Until the hash is complete, out is untouched; a failure after this point leaves a partial path
  // in it.
  if (hash_sha1_from_buffer_stop(&context, digest) != 1 || ustring_clear(out) != 1) return 0;
  // "/" and one folder per byte of the first three, as two lower-case hexadecimal digits.
  for (uint32_t i = 0; i < 3; ++i) {
    char hex[callstr_format_byte_size] = {};
    uint32_t written = 0;
    if (callstr_format_byte(digest[i], hex, sizeof(hex), &written) == nullptr || written != 2)
      return 0;
    hex[0] = static_cast<char>(callstr_tolower(hex[0]));
    hex[1] = static_cast<char>(callstr_tolower(hex[1]));
    if (ustring_from_string(out, "/", 1) != 1 || ustring_from_string(out, hex, 1) != 1) return 0;
  }
  if (ustring_from_string(out, "/", 1) != 1) return 0;
  const ustring name = ustring_object_create();
  const int32_t ok = name != 0 && stringconv_ustring_from_mstring_ascii(name, file_name) == 1 &&
                     ustring_concat(out, name) == 1;
  ustring_object_destroy(name);
  return ok ? 1 : 2;
}

// Gives the points to add to sub_progress for the bytes received, with 60 as the ceiling at full
// size. At sub_progress 20 with 500 of 1000 bytes, 40 * 500 * 64 / 1000 is 1280, and shifted right
// by 6 that is 20, so the sum is 40.
uint32_t genknsl_lookup_byte_fraction(const ucsr_fetch_progress* progress, uint32_t sub_progress) {
  // Refusing 60 and above also keeps the unsigned subtraction below from wrapping round.
  if (progress == nullptr || progress->content_received <= 0 || sub_progress >= 60) return 0;
  const uint32_t received = static_cast<uint32_t>(progress->content_received);
  // Without a known size the byte limit of the fetch stands in for it, so the fraction grows
  // slowly and may jump when the fetch completes.
  const uint32_t total = progress->content_size > 0 ? static_cast<uint32_t>(progress->content_size)
                                                    : genknsl_lookup_max_bytes;
  return ((60u - sub_progress) * received * 64u / total) >> 6;
}

genknsl_step_outcome genknsl_kal_build_server_list(genknsl_task* task) {
  int32_t code = 0;
  // Stops at the first failure; paths added before it remain in the task's list.
  for (uint32_t i = 0; code == 0 && genknsl_lookup_server_name(i) != nullptr; ++i) {
    const ustring path = ustring_object_create();
    if (path == 0) {
      code = 10088;
    } else if ((code = genknsl_lookup_server_path_code(path, genknsl_lookup_server_name(i))) == 0 &&
               blist_add(task->server_paths, path) < 0) {
      code = 10092;
    }
    // A path that was added belongs to the list from then on, so it is destroyed here only when
    // building or adding it failed.
    if (code != 0) ustring_object_destroy(path);
  }
  if (code == 0) return enter(2, 201, 100);
  genknsl_step_outcome out = enter(9, 0, 100);
  out.failed = 1;
  out.technical_code = code;
  if (genknsl_record_technical(task, code) != 1) out.unrecordable = 1;
  return out;
}

genknsl_step_outcome genknsl_kal_step(genknsl_task* task, genknsl_lookup* lookup, uint32_t step) {
  switch (step) {
    case 501: return lookup_file(task, lookup);
    case 502: return server_slots(task, lookup);
    case 503: return next_server(task, lookup);
    case 504: return choose_server(task, lookup);
    case 505: return open_and_begin(task, lookup);
    case 506: return poll(task, lookup);
    case 507: return drain(task, lookup);
    case 508: return answer_question(task, lookup);
    case 509: return end_fetch(task, lookup);
    case 510: return parse(task, lookup);
    case 511: return take_data(task, lookup);
    case 512: return cancelled(task, lookup);
    case 513: return failed(lookup);
    // An unknown step number becomes failure 10083 and state 9, so a wrong number ends the task
    // instead of leaving it stuck.
    default: return technical(task, 10083, genknsl_kind_internal, 0, 0, sub_progress(task));
  }
}
