// The controller calls', the event reports' and the pops' own checks, before the manager is
// reached: each refusal's code, in the order the checks run.
#include <gtest/gtest.h>

#include <string>

#include "kprt-build-id.h"
#include "kprt/kprt.h"

namespace {

// A handle that no start in these tests handed out. It stands for the unknown context, which the
// calls and the pops refuse with 004 and the events with 005.
constexpr kprt_controller_handle not_a_context = 0x7fff1234;

// The controller group's code of a call (kind 0) or an event (kind 1).
constexpr int32_t controller_code(int32_t kind, int32_t index, int32_t nnn) {
  // The parts sit in separate decimal places as long as index stays below 100 and nnn below 1000.
  // Kind 0, index 3, nnn 1 adds 3001 to the group's millions; kind 1, index 2, nnn 5 adds 102005.
  return KPRT_GROUP_CONTROLLER * 1000000 + kind * 100000 + index * 1000 + nnn;
}

// Get next command (call 3), sync leave (4) and stop (5) on a handle, with or without their
// out-arguments; each gives its answer and writes the code.
struct call_case {
  const char* name;
  int32_t index;
  int32_t (*call)(kprt_controller_handle handle, bool arguments, kprt_result_code* code);
};

const call_case calls[] = {
    {"get_next_command", 3,
     [](kprt_controller_handle handle, bool arguments, kprt_result_code* code) {
       int32_t has = 7;
       kprt_command_id id = 7;
       // One flag drops both out-arguments together, so the refusal does not tell which of the two
       // was missing.
       return kprt_controller_get_next_command(handle, arguments ? &has : nullptr,
                                               arguments ? &id : nullptr, code);
     }},
    {"sync_leave", 4,
     [](kprt_controller_handle handle, bool arguments, kprt_result_code* code) {
       int32_t timeout = 7;
       return kprt_controller_sync_leave(handle, arguments ? &timeout : nullptr, code);
     }},
    {"stop", 5,
     [](kprt_controller_handle handle, bool, kprt_result_code* code) {
       // The flag is unnamed because the stop has no out-argument to leave out; it is taken so
       // that the lambda fits the table's function pointer.
       return kprt_controller_stop(handle, code);
     }},
};

int32_t initialize_library() {
  const kprt_text_argument id{static_cast<uint32_t>(std::string(KPRT_BUILD_IDENTIFIER).size()),
                              KPRT_BUILD_IDENTIFIER};
  return kprt_library_initialize(&id);
}

// The first loop needs a library that is not initialized, so it relies on the other tests
// finalizing what they initialize. The second loop repeats the same call after initializing, and
// the code moves from 003 to 004.
TEST(ControllerCalls, RefusalsBeforeTheManagerInTheirOrder) {
  for (const call_case& c : calls) {
    kprt_result_code code = 0;
    // A missing out-argument (the stop has none) comes first, then the library.
    if (c.index != 5) {
      // Three things are wrong at once here: the out-arguments, the library and the handle.
      // Getting 001 shows that the arguments are checked before the other two.
      EXPECT_EQ(c.call(not_a_context, false, &code), 0) << c.name;
      EXPECT_EQ(code, controller_code(0, c.index, 1)) << c.name;
    }
    EXPECT_EQ(c.call(not_a_context, true, &code), 0) << c.name;
    EXPECT_EQ(code, controller_code(0, c.index, 3)) << c.name;
    // With no place to write a code, the return value is the one thing left to check: the call
    // must still answer 0.
    EXPECT_EQ(c.call(not_a_context, true, nullptr), 0) << c.name;
  }
  ASSERT_EQ(initialize_library(), 1);
  for (const call_case& c : calls) {
    kprt_result_code code = 0;
    // The library is up now, so the handle is the remaining fault and the answer moves on to 004.
    EXPECT_EQ(c.call(not_a_context, true, &code), 0) << c.name;
    EXPECT_EQ(code, controller_code(0, c.index, 4)) << c.name;
  }
  EXPECT_EQ(kprt_library_finalize(), 1);
}

// The timeout (event 2), background (6) and quit (7) reports.
struct event_case {
  const char* name;
  int32_t index;
  int32_t id;
  // The exports of these three events share this signature, so the table can hold them directly,
  // without an adapter.
  int32_t (*report)(kprt_controller_handle, const kprt_event_record*, kprt_result_code*);
};

const event_case events[] = {
    {"interactive_state_timeout", 2, KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT,
     kprt_controller_event_interactive_state_timeout_report},
    {"enter_background", 6, KPRT_EVENT_CONTROLLER_ENTER_BACKGROUND,
     kprt_controller_event_enter_background_report},
    {"quit", 7, KPRT_EVENT_CONTROLLER_QUIT, kprt_controller_event_quit_report},
};

TEST(ControllerEvents, IdOnlyEventsCheckRecordContextAndIdInThatOrder) {
  ASSERT_EQ(initialize_library(), 1);
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  // A real controller is needed because the wrong id is looked at after the context: with an
  // unknown handle the 002 could not be reached.
  ASSERT_EQ(kprt_controller_start(&handle, &code), 1);
  for (const event_case& e : events) {
    const kprt_event_record right{e.id};
    // One more than the right id is enough to make the record belong to another event.
    const kprt_event_record wrong{e.id + 1};
    EXPECT_EQ(e.report(handle, nullptr, &code), 0) << e.name;
    EXPECT_EQ(code, controller_code(1, e.index, 1)) << e.name;
    // Both the handle and the id are wrong, and 005 wins over 002, which fixes the order of these
    // two checks. The next report repairs the handle alone and gets 002.
    EXPECT_EQ(e.report(not_a_context, &wrong, &code), 0) << e.name;
    EXPECT_EQ(code, controller_code(1, e.index, 5)) << e.name;
    EXPECT_EQ(e.report(handle, &wrong, &code), 0) << e.name;
    EXPECT_EQ(code, controller_code(1, e.index, 2)) << e.name;
    EXPECT_EQ(e.report(handle, &right, nullptr), 0) << e.name;
  }
  // Stopped before the library is finalized, with the handle that the start gave; the stop itself
  // must report success.
  EXPECT_EQ(kprt_controller_stop(handle, &code), 1);
  EXPECT_EQ(code, KPRT_RESULT_SUCCESS);
  EXPECT_EQ(kprt_library_finalize(), 1);
}

// One report of each window's exports; the record carries the given id, or is missing.
struct report_case {
  const char* name;
  int32_t group;
  int32_t index;
  int32_t id;
  int32_t (*report)(kprt_controller_handle handle, const int32_t* id, kprt_result_code* code);
};

// Turns an export into a plain function with one common signature. The export and its record type
// are template arguments, so events whose records differ in shape can stand in the same table.
template <typename Record, auto Report>
int32_t report_with(kprt_controller_handle handle, const int32_t* id, kprt_result_code* code) {
  // Value-initialized, so the fields besides the id, such as a text's size and pointer, are zero
  // or null.
  Record record{};
  if (id != nullptr) record.event_id = *id;
  // A missing id means a missing record: the export gets null instead of a record with id 0, which
  // would be refused for another reason.
  return Report(handle, id != nullptr ? &record : nullptr, code);
}

const report_case reports[] = {
    {"about close", KPRT_GROUP_ABOUT, 1, KPRT_EVENT_ABOUT_CLOSE,
     report_with<kprt_event_record, kprt_ui_about_event_close_report>},
    {"access ok", KPRT_GROUP_ACCESS, 1, KPRT_EVENT_ACCESS_OK,
     report_with<kprt_event_text_record, kprt_ui_access_event_ok_report>},
    {"site reload", KPRT_GROUP_SITES, 4, KPRT_EVENT_KSITES_SELECT_RELOAD,
     report_with<kprt_event_site_record, kprt_ui_ksites_event_select_reload_report>},
    {"pastille favourites", KPRT_GROUP_PASTILLE, 4, KPRT_EVENT_PASTILLE_SELECT_FAVORITES,
     report_with<kprt_event_record, kprt_ui_pastille_event_select_favorites_report>},
    {"entry submit", KPRT_GROUP_ENTRY, 1, KPRT_EVENT_ENTRY_SUBMIT,
     report_with<kprt_event_entry_submit_record, kprt_ui_entry_event_submit_report>},
    {"entry cancel", KPRT_GROUP_ENTRY, 2, KPRT_EVENT_ENTRY_CANCEL,
     report_with<kprt_event_record, kprt_ui_entry_event_cancel_report>},
    {"recents clear", KPRT_GROUP_RECENTS, 2, KPRT_EVENT_RECENTS_CLEAR,
     report_with<kprt_event_record, kprt_ui_recents_event_clear_report>},
};

TEST(WindowEvents, ReportsCheckRecordContextAndIdInThatOrder) {
  ASSERT_EQ(initialize_library(), 1);
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_start(&handle, &code), 1);
  for (const report_case& r : reports) {
    const int32_t wrong = r.id + 1;
    // The same layout as controller_code with kind 1, but with the row's own group. For index 4
    // and nnn 5 it adds 104005 to the group's millions.
    const auto event_code = [&](int32_t nnn) {
      return r.group * 1000000 + 100000 + r.index * 1000 + nnn;
    };
    EXPECT_EQ(r.report(handle, nullptr, &code), 0) << r.name;
    EXPECT_EQ(code, event_code(1)) << r.name;
    // The id is wrong too, so 005 shows that the context is checked first; the following report
    // uses the started handle and gets 002.
    EXPECT_EQ(r.report(not_a_context, &wrong, &code), 0) << r.name;
    EXPECT_EQ(code, event_code(5)) << r.name;
    EXPECT_EQ(r.report(handle, &wrong, &code), 0) << r.name;
    EXPECT_EQ(code, event_code(2)) << r.name;
    // The row's own id makes the record right; what is missing is the place for the code, and the
    // report still answers 0.
    EXPECT_EQ(r.report(handle, &r.id, nullptr), 0) << r.name;
  }
  EXPECT_EQ(kprt_controller_stop(handle, &code), 1);
  EXPECT_EQ(kprt_library_finalize(), 1);
}

// One pop of each window's exports, with its record (or none) and, for a pop that hands out an
// argument pool, the pool pointer (or none).
struct pop_case {
  const char* name;
  int32_t group;
  int32_t index;
  int32_t (*pop)(kprt_controller_handle handle, bool record, bool pool, kprt_result_code* code);
};

// For pops without an argument pool. The pool flag is accepted and ignored so that the signature
// matches pop_case.
template <typename Record, auto Pop>
int32_t pop_with(kprt_controller_handle handle, bool record, bool, kprt_result_code* code) {
  Record r{};
  return Pop(handle, record ? &r : nullptr, code);
}

// For pops whose last parameter, after the code, is the pool pointer. The record and the pool can
// be left out separately, so each refusal can be caused alone.
template <typename Record, auto Pop>
int32_t pool_pop_with(kprt_controller_handle handle, bool record, bool pool,
                      kprt_result_code* code) {
  Record r{};
  kprt_argument_pool p = 0;
  return Pop(handle, record ? &r : nullptr, code, pool ? &p : nullptr);
}

// The index counts commands, apart from the events of the same group: the sites have an event 4
// and a command 4, and the kind digit separates their codes, 104 thousand against 204 thousand.
const pop_case pops[] = {
    {"about show", KPRT_GROUP_ABOUT, 3,
     pop_with<kprt_command_record, kprt_ui_about_command_show_pop>},
    {"entry show", KPRT_GROUP_ENTRY, 4,
     pop_with<kprt_command_record, kprt_ui_entry_command_show_pop>},
    {"pastille show", KPRT_GROUP_PASTILLE, 5,
     pop_with<kprt_command_record, kprt_ui_pastille_command_show_pop>},
    {"site close", KPRT_GROUP_SITES, 4,
     pop_with<kprt_command_site_record, kprt_ui_ksites_command_site_close_pop>},
    {"recents open", KPRT_GROUP_RECENTS, 1,
     pop_with<kprt_command_record, kprt_ui_recents_command_open_pop>},
    {"recents menu", KPRT_GROUP_RECENTS, 5,
     pop_with<kprt_command_flag_record, kprt_ui_recents_command_update_menu_pop>},
    {"recents list", KPRT_GROUP_RECENTS, 4,
     pool_pop_with<kprt_command_text_list_record, kprt_ui_recents_command_update_list_pop>},
    {"favourites language", KPRT_GROUP_FAVORITES, 3,
     pool_pop_with<kprt_favorites_update_language_record,
                   kprt_ui_favorites_command_update_language_pop>},
};

TEST(WindowPops, PopsCheckRecordAndPoolThenTheContext) {
  ASSERT_EQ(initialize_library(), 1);
  kprt_controller_handle handle = 0;
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_start(&handle, &code), 1);
  for (const pop_case& p : pops) {
    // Pops are kind 2. Index 3 gives the group's millions plus 203001 for a missing record, and
    // adding 3 below gives 203004 for an unknown context.
    const int32_t refused_record = p.group * 1000000 + 200000 + p.index * 1000 + 1;
    // The pool pointer is present, so the missing record is the only fault among the arguments.
    EXPECT_EQ(p.pop(handle, false, true, &code), 0) << p.name;
    EXPECT_EQ(code, refused_record) << p.name;
    EXPECT_EQ(p.pop(not_a_context, true, true, &code), 0) << p.name;
    EXPECT_EQ(code, refused_record + 3) << p.name;
    EXPECT_EQ(p.pop(handle, true, true, nullptr), 0) << p.name;
  }
  // A pop that hands out a pool refuses a missing pool pointer as a missing record.
  kprt_command_text_list_record list{};
  EXPECT_EQ(kprt_ui_recents_command_update_list_pop(handle, &list, &code, nullptr), 0);
  EXPECT_EQ(code, KPRT_GROUP_RECENTS * 1000000 + 200000 + 4 * 1000 + 1);
  // Nothing was announced or entered in this test, so the controller is stopped directly, without
  // leaving a cycle.
  EXPECT_EQ(kprt_controller_stop(handle, &code), 1);
  EXPECT_EQ(kprt_library_finalize(), 1);
}

}  // namespace
