// The about, access and error windows in the manager, inside real cycles: the address check and its
// labels, the access window's refusals, resets and queues, the raising and closing of the error
// window, the about window's emblem and flags, and the closing operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "manikap/manikap.h"
#include "mankprt/mankprt.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/units_fixture.h"
#include "text_utf8.h"

namespace {

// The GUI information that SetUp hands to the run report; the helper fills it in and only the
// encoding is chosen here.
mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf16le); }

// A code-point list of UTF-8 text; the caller destroys it.
uint32_t list_of(const std::string& utf8) {
  // The list starts empty and stays so for empty text, because the conversion is skipped then.
  // Tests use that to send an empty address, which must reach the manager as a list with no code
  // points.
  const uint32_t list = nlist_int32_object_create();
  // The record borrows the string's bytes for the length of the conversion call. The const_cast is
  // needed because its pointer field is not const.
  const buffer_record buffer{static_cast<uint32_t>(utf8.size()), const_cast<char*>(utf8.data())};
  if (!utf8.empty()) {
    EXPECT_EQ(stringconv_nlist_from_buffer_utf8(list, &buffer), 1) << utf8;
  }
  return list;
}

// One popped command: its id and what it handed out.
struct popped {
  uint32_t id;
  // UTF-8 copies in the order the pop hands the texts out, so they can be compared after the cycle
  // is over. Show, hide and image commands leave it empty.
  std::vector<std::string> texts;
  // Width and height are filled by the about image command alone; for other commands they stay 0.
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(uint32_t other) const { return id == other; }
};

// Gives each test a manager that is created, initialised, started and through its run event, with
// empty queues and no cycle open. Tests then work through cycle() or one of the helpers built on
// it, and read the popped commands it returns together with the last_ fields it leaves behind.
class Dialogs : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    // The units come up before the folders and the manager, and TearDown takes them down in the
    // opposite order, so the manager is destroyed while the units it uses still exist.
    UnitsUpTo::SetUp();
    folders_.set_up();
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1);
    // The run event goes through the same cycle as the later events. This uses up the special
    // first sync_enter, so the cycles inside the tests are ordinary ones.
    const std::vector<popped> first = cycle([&](uint32_t* c) {
      const mankprt_gui_information g = good_gui();
      const int32_t ran = mankprt_controller_event_run_report(manager_, &g, c);
      // The run's own commands are the road tests' matter: set aside here.
      internal_mankprt_command_queues_empty(manager_);
      return ran;
    });
    ASSERT_TRUE(first.empty());
  }
  void TearDown() override {
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // Pops one announced command through its manager pop.
  popped pop(uint32_t id) {
    // Maps a command id to its own pop and gathers what that pop hands out. An id announced by
    // get_next_command has to be popped with the matching function, so a new command needs a case
    // here as well.
    popped p{id, {}};
    // Starting at 0 lets the check of record against id at the end show that the pop really wrote
    // the command's id.
    uint32_t record = 0, code = 0;
    int32_t ok = 0;
    auto texts = [&](std::initializer_list<ustring> list) {
      // The text is copied into a std::string at once, so the result does not depend on how long
      // the string handle stays valid.
      for (ustring t : list) p.texts.push_back(utf8_of(t));
    };
    switch (id) {
      case mankprt_command_about_update_language: {
        ustring a = 0, b = 0, c = 0;
        ok = mankprt_ui_about_command_update_language_pop(manager_, &record, &a, &b, &c, &code);
        texts({a, b, c});
        break;
      }
      case mankprt_command_about_update_image: {
        bmp_handle emblem = 0;
        ok = mankprt_ui_about_command_update_image_pop(manager_, &record, &emblem, &code);
        bmp_size size{};
        // Just the size is wanted, so the remaining arguments are null.
        bmp_rgba_get_data(emblem, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
        p.width = size.width;
        p.height = size.height;
        break;
      }
      case mankprt_command_about_show: ok = mankprt_ui_about_command_show_pop(manager_, &record, &code); break;
      case mankprt_command_about_hide: ok = mankprt_ui_about_command_hide_pop(manager_, &record, &code); break;
      case mankprt_command_access_update_language: {
        // Six texts, in this order: title, prompt, example address, error, OK and Cancel. The
        // tests read the error line as texts[3].
        ustring t[6] = {};
        ok = mankprt_ui_access_command_update_language_pop(manager_, &record, t, &code);
        texts({t[0], t[1], t[2], t[3], t[4], t[5]});
        break;
      }
      case mankprt_command_access_raise_error:
      case mankprt_command_access_reset_error:
      case mankprt_command_access_suggest: {
        ustring t = 0;
        // These three commands each hand out a single text, so they share one case and differ in
        // the function called.
        ok = id == mankprt_command_access_raise_error
                 ? mankprt_ui_access_command_raise_error_pop(manager_, &record, &t, &code)
             : id == mankprt_command_access_reset_error
                 ? mankprt_ui_access_command_reset_error_pop(manager_, &record, &t, &code)
                 : mankprt_ui_access_command_suggest_pop(manager_, &record, &t, &code);
        texts({t});
        break;
      }
      case mankprt_command_access_reset_address: {
        // Unlike the other text pops, this one fills a string supplied by the caller. The string
        // is therefore created here, copied into the result and then destroyed.
        const ustring out = ustring_object_create();
        ok = mankprt_ui_access_command_reset_address_pop(manager_, &record, out, &code);
        texts({out});
        ustring_object_destroy(out);
        break;
      }
      case mankprt_command_access_show: ok = mankprt_ui_access_command_show_pop(manager_, &record, &code); break;
      case mankprt_command_access_hide: ok = mankprt_ui_access_command_hide_pop(manager_, &record, &code); break;
      case mankprt_command_error_update_language: {
        // Four texts: title, raised message, link and Close. The two in the middle are empty until
        // an error has been raised.
        ustring t[4] = {};
        ok = mankprt_ui_error_command_update_language_pop(manager_, &record, t, &code);
        texts({t[0], t[1], t[2], t[3]});
        break;
      }
      case mankprt_command_error_raise_error: {
        // The message first, then the link text, which is empty when the raise did not ask for a
        // link.
        ustring a = 0, b = 0;
        ok = mankprt_ui_error_command_raise_error_pop(manager_, &record, &a, &b, &code);
        texts({a, b});
        break;
      }
      case mankprt_command_error_show: ok = mankprt_ui_error_command_show_pop(manager_, &record, &code); break;
      case mankprt_command_error_hide: ok = mankprt_ui_error_command_hide_pop(manager_, &record, &code); break;
      default:
        ADD_FAILURE() << "no pop for " << id;
        // Returns early because no pop ran: ok and record are still 0, and the checks below would
        // only add two misleading failures.
        return p;
    }
    // These are EXPECTs, so a failed pop is reported with its code while the cycle carries on to
    // its sync_leave.
    EXPECT_EQ(ok, 1) << id << " code " << code;
    EXPECT_EQ(record, id);
    return p;
  }

  // One cycle: sync_enter, the report (its result kept in last_code_), every command popped, then
  // sync_leave. Gives the popped commands in drain order.
  template <typename Report>
  std::vector<popped> cycle(Report report) {
    uint32_t code = 0;
    // The manager's very first sync_enter gets -1 and the later ones get 10; first_ remembers
    // which of them is due.
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, first_ ? -1 : 10, &code), 1);
    first_ = false;
    // Cleared so that a report that writes no code shows up as 0, not as the code of the cycle
    // before.
    last_code_ = 0;
    // The callback gets the address of last_code_ and returns the report's answer, 1 or 0.
    // Callbacks that push commands or raise errors do it in here, while the cycle is open and
    // before the drain.
    last_answer_ = report(&last_code_);
    if (last_answer_ == 0) {
      // A failed event empties the queues and leaves the cycle open for another report.
      uint32_t count = 0, total = 0;
      // The count is taken straight after the failure and before the time-out report below, so it
      // shows what the failed event itself left in the queues.
      for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
        internal_mankprt_command_queue_state(manager_, q, &count, nullptr);
        total += count;
      }
      last_queued_after_failure_ = total;
      const uint32_t id = mankprt_event_interactive_state_timeout;
      // A successful report is needed before the cycle can be drained and left. It writes to the
      // local code, so last_code_ and last_answer_ still describe the failed event when the test
      // reads them.
      EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &id, &code), 1);
    }
    std::vector<popped> out;
    // Bounds the drain at 100 commands, so a queue that never runs empty cannot hang the test.
    for (int guard = 0; guard < 100; ++guard) {
      int32_t has = 0;
      uint32_t id = 0;
      EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
      if (has == 0) break;
      // The announced command is popped before the next one is asked for, so out keeps the drain
      // order: lower queues first, and push order within one queue.
      out.push_back(pop(id));
    }
    int32_t timeout = 0;
    EXPECT_EQ(mankprt_controller_sync_leave(manager_, &timeout, &code), 1) << code;
    return out;
  }

  // A time-out cycle whose report queues the given commands after it, as another event would.
  std::vector<popped> queue_and_drain(std::initializer_list<uint32_t> commands) {
    // The time-out report queues nothing of its own in these tests, so the result holds just the
    // pushed commands. Pushing them directly skips the window operations that would normally queue
    // them.
    return cycle([&](uint32_t* c) {
      const uint32_t id = mankprt_event_interactive_state_timeout;
      const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
      for (uint32_t command : commands) internal_mankprt_command_push(manager_, command, 0);
      return ok;
    });
  }

  // Sends text to the access window as an OK when the event is the OK id, and as typed input for
  // any other id.
  std::vector<popped> access_text_event(uint32_t event, const std::string& text) {
    const uint32_t list = list_of(text);
    std::vector<popped> out = cycle([&](uint32_t* c) {
      const mankprt_access_text_event record{event, list};
      return event == mankprt_event_access_ok
                 ? mankprt_ui_access_event_ok_report(manager_, &record, c)
                 : mankprt_ui_access_event_input_text_report(manager_, &record, c);
    });
    // Destroyed after the whole cycle, as the record holds the list's handle while the report
    // runs. The window's input value can still be read afterwards, so it does not depend on this
    // list.
    nlist_int32_object_destroy(list);
    return out;
  }

  // For events whose record is nothing but the id. The address passed on is that of the parameter,
  // which lives until the cycle has returned.
  template <typename Report>
  std::vector<popped> id_event(Report report, uint32_t id) {
    return cycle([&](uint32_t* c) { return report(manager_, &id, c); });
  }

  // Reduces the commands to their ids in drain order, so a test can compare a whole sequence at
  // once and look at the texts separately.
  static std::vector<uint32_t> ids(const std::vector<popped>& commands) {
    std::vector<uint32_t> out;
    for (const popped& p : commands) out.push_back(p.id);
    return out;
  }

  // Reads a label from the manager's own label texts. Tests use it to build expected values
  // without repeating the wording; a number without a text fails the check on the call.
  std::string label(uint32_t number) {
    const ustring text = ustring_object_create();
    EXPECT_EQ(kpuit_get_label_text_value(mankprt_get_uit(manager_), number, text), 1) << number;
    std::string out = utf8_of(text);
    ustring_object_destroy(text);
    return out;
  }

  mankprt manager_ = 0;
  // True until the first sync_enter, which SetUp's run cycle makes.
  bool first_ = true;
  // The code of the last report: 200 for an accepted event, otherwise the failure's own code. A
  // refused address still counts as an accepted event.
  uint32_t last_code_ = 0;
  int32_t last_answer_ = 0;
  // Written only when a report fails, so it is meaningful right after a cycle whose last_answer_
  // is 0.
  uint32_t last_queued_after_failure_ = 0;
};

// ---- Address check ------------------------------------------------------------------------------------

struct refusal_case {
  const char* address;  // UTF-8
  // Not produced by the check, which gives back a label number. It is fed to the code-to-label
  // table, so each row ties an address, a code, a label and a text together.
  int32_t compliance;
  uint32_t label;
  const char* text;
};

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each row is tested from two sides: the address must lead the check to the label, and the
// compliance code must lead the table to the same label. Its text must then match word for word. A
// rule or label that changes on one side alone fails here.
TEST_F(Dialogs, EveryComplianceCodeGivesItsLabelAndText) {
  // One letter followed by 31 successive combining marks. It is a named string because the table
  // keeps only a pointer to its characters, which must stay valid while the rows are checked.
  const std::string marks31 = "x" + repeated("\xCC\x81", 31) + "*b";
  // Some literals are split in two because a hex escape takes in every hex digit after it: written
  // in one piece, \x01 followed by b would be read as a single longer escape. Each address must
  // also meet its own rule before any other. For example "abc*" is refused for its ending
  // character (315), not for the asterisk at its end (321).
  const refusal_case cases[] = {
      {"a\x01" "b*c", 210001, 307, "Error: A character does not belong to the string character set."},
      {"\xEF\xAC\x81x*c", 210010, 308, "Error: The candidate string is not in NFKC form."},
      {marks31.c_str(), 210011, 319, "Error: Too many successive combining characters found."},
      {"a\xE2\x80\x8C" "b*c", 210012, 310, "Error: The U+200C ZERO WIDTH NON JOINER character is not authorized here."},
      {"a\xE2\x80\x8D" "b*c", 210013, 311, "Error: The U+200D ZERO WIDTH JOINER character is not authorized here."},
      {"a b*c", 210020, 312, "Error: A character is not eligible."},
      {"1abc*d", 210030, 313, "Error: The first character must have a strong directionality."},
      {"a\xD7\x90*b", 210031, 314, "Error: Right-to-left character found in a left-to-right candidate string."},
      {"abc*", 210032, 315, "Error: The ending character is not compatible with a left-to-right candidate string."},
      {"\xD7\x90" "b*c", 210033, 316, "Error: Left-to-right character found in a right-to-left candidate string."},
      {"\xD7\x90*\xD7\x91-", 210034, 317, "Error: The ending character is not compatible with a right-to-left candidate string."},
      {"abcde", 210040, 318, "Error: The Kestrin address does not contain an asterisk character."},
      {"a*b*c", 210041, 329, "Error: More than one asterisk character found."},
      {"\xE0\xA5\xA6" "a*b", 210051, 323, "Error: Decimal number found at the beginning of the network name part."},
      {"\xD7\xB3\xD7\x90*\xD7\x91", 210052, 324, "Error: Unauthorized character found at the beginning of the network name part."},
      {"ab*\xCC\x81" "c", 210053, 325, "Error: Combining character found at the beginning of the site name part."},
      {"\xE0\xBC\x8B" "abc*x", 210060, 326, "Error: Connector character found at the beginning of the network name part."},
      {"abc-*x", 210061, 327, "Error: Connector character found at the end of the network name part."},
      {"a--b*x", 210062, 328, "Error: Two successive connector characters found in the network name part."},
      {"a-\xCC\x81" "b*x", 210063, 339, "Error: Combining character found after a connector character in the network name part."},
      {"ab*-c", 210064, 330, "Error: Connector character found at the beginning of the site name part."},
      {"ab*c\xE0\xBC\x8B", 210065, 331, "Error: Connector character found at the end of the site name part."},
      {"ab*c--d", 210066, 332, "Error: Two successive connector characters found in the site name part."},
      {"ab*c-\xCC\x81" "d", 210067, 333, "Error: Combining character found after a connector character in the site name part."},
  };
  // 29 letters, an asterisk and one more letter make 31 code points, far below the limit on the
  // whole address, so it is the length of one part that is refused. The second string does the
  // same for the site name.
  const std::string long_network = repeated("a", 29) + "*b";
  const std::string long_site = "b*" + repeated("a", 29);
  const refusal_case lengths[] = {
      {long_network.c_str(), 210070, 334, "Error: The length of the network name part is not valid."},
      {long_site.c_str(), 210071, 335, "Error: The length of the site name part is not valid."},
  };
  // One address object serves all the rows, so the check also has to cope with an object left over
  // from an earlier refusal.
  const uint32_t address = manikap_kestrin_address_object_create();
  auto check = [&](const refusal_case& c) {
    const uint32_t list = list_of(c.address);
    const ustring preferred = ustring_object_create();
    const ustring reference = ustring_object_create();
    // Starts at a value that is no label, so a check that returned 0 without setting the number
    // would be noticed.
    int32_t label_number = -1;
    EXPECT_EQ(internal_mankprt_kestrin_address_is_valid(list, address, preferred, reference,
                                                        &label_number), 0) << c.compliance;
    EXPECT_EQ(label_number, static_cast<int32_t>(c.label)) << c.compliance;
    EXPECT_EQ(internal_mankprt_compliance_label(c.compliance), c.label);
    EXPECT_EQ(label(c.label), c.text) << c.compliance;
    ustring_object_destroy(reference);
    ustring_object_destroy(preferred);
    nlist_int32_object_destroy(list);
  };
  for (const refusal_case& c : cases) check(c);
  for (const refusal_case& c : lengths) check(c);
  // The rows that the syntax reports before these rules can be reached: the table alone.
  const refusal_case table_only[] = {
      {"", 210042, 320, "Error: Asterisk character found at the beginning of the candidate string."},
      {"", 210043, 321, "Error: Asterisk character found at the end of the candidate string."},
      {"", 210050, 322, "Error: Combining character found at the beginning of the network name part."},
  };
  // The address is left empty in these rows because it is not used; the code, label and text are
  // still compared.
  for (const refusal_case& c : table_only) {
    EXPECT_EQ(internal_mankprt_compliance_label(c.compliance), c.label);
    EXPECT_EQ(label(c.label), c.text);
  }
  // Codes outside the table.
  for (int32_t other : {210000, 210002, 210100, 0, -1}) {
    EXPECT_EQ(internal_mankprt_compliance_label(other), 304u) << other;
  }
  EXPECT_EQ(label(304), "Error: The Kestrin Address is invalid.");
  manikap_kestrin_address_object_destroy(address);
}

// Covers the answers of the check that do not come from a compliance code: empty (305), too long
// (306), valid (0) and failed (also 0). Since 0 stands for both of the last two, a caller has to
// look at the return value before the label number.
TEST_F(Dialogs, EmptyTooLongValidAndFailedChecks) {
  const uint32_t address = manikap_kestrin_address_object_create();
  const ustring preferred = ustring_object_create();
  const ustring reference = ustring_object_create();
  auto check = [&](const std::string& text, int32_t* label_number) {
    // Both strings are reused from call to call. Clearing them first means that what they hold
    // afterwards comes from this check.
    ustring_clear(preferred);
    ustring_clear(reference);
    const uint32_t list = list_of(text);
    const int32_t valid =
        internal_mankprt_kestrin_address_is_valid(list, address, preferred, reference, label_number);
    nlist_int32_object_destroy(list);
    return valid;
  };
  int32_t number = -1;
  EXPECT_EQ(check("", &number), 0);
  EXPECT_EQ(number, 305);
  EXPECT_EQ(label(305), "Error: The Kestrin Address is empty.");
  // 64 + 1 + 64 = 129 code points, one more than the whole address may have. The next case drops
  // one letter and gets past this limit.
  EXPECT_EQ(check(repeated("a", 64) + "*" + repeated("b", 64), &number), 0);
  EXPECT_EQ(number, 306);
  EXPECT_EQ(label(306), "Error: The Kestrin Address is too long.");
  // 128 code points pass the length check (the network name's own length is refused next).
  EXPECT_EQ(check(repeated("a", 64) + "*" + repeated("b", 63), &number), 0);
  EXPECT_EQ(number, 334);
  // A valid address: the form as entered and the normalised form.
  EXPECT_EQ(check("Ab*CD", &number), 1);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(utf8_of(preferred), "Ab*CD");
  EXPECT_EQ(utf8_of(reference), "ab*cd");
  // The check itself fails: label 0, which a refusal shows as label 303.
  number = -1;
  ustring_clear(preferred);
  ustring_clear(reference);
  const uint32_t list = list_of("ab*cd");
  // Armed after the list has been created, so the first allocation to fail is inside the check,
  // and disarmed before anything else runs.
  callmem_fail_allocations(0, 0);
  EXPECT_EQ(internal_mankprt_kestrin_address_is_valid(list, address, preferred, reference, &number),
            0);
  callmem_fail_allocations_disarm();
  nlist_int32_object_destroy(list);
  EXPECT_EQ(number, 0);
  // A label of 0 would show no error at all, so a refusal turns it into 303. Other numbers pass
  // unchanged, as 318 does below.
  EXPECT_EQ(internal_mankprt_refusal_label(number), 303u);
  EXPECT_EQ(internal_mankprt_refusal_label(318), 318u);
  EXPECT_EQ(label(303), "Error: An unexpected error occurred.");
  ustring_object_destroy(reference);
  ustring_object_destroy(preferred);
  manikap_kestrin_address_object_destroy(address);
}

// ---- Access window -------------------------------------------------------------------------------------

TEST_F(Dialogs, ShowSetsVisibleThenOpenedAndHideKeepsOpened) {
  const vuiaccess access = mankprt_get_access(manager_);
  EXPECT_EQ(ids(queue_and_drain({mankprt_command_access_show})),
            std::vector<uint32_t>{mankprt_command_access_show});
  EXPECT_EQ(vuiaccess_is_visible(access), 1);
  EXPECT_EQ(vuiaccess_is_opened(access), 1);
  EXPECT_EQ(internal_mankprt_command_queue_of(mankprt_command_access_hide), 2u);
  queue_and_drain({mankprt_command_access_hide});
  EXPECT_EQ(vuiaccess_is_visible(access), 0);
  EXPECT_EQ(vuiaccess_is_opened(access), 1);
}

// Follows one error through its life: raised by a refused OK, repeated by the language command,
// cleared by the first input and absent after that.
TEST_F(Dialogs, ARefusedOkRaisesTheErrorAndTheFirstInputClearsIt) {
  const vuiaccess access = mankprt_get_access(manager_);
  queue_and_drain({mankprt_command_access_show});
  const std::string no_asterisk = label(318);
  // Five letters without an asterisk: compliance code 210040, label 318.
  std::vector<popped> out = access_text_event(mankprt_event_access_ok, "abcde");
  EXPECT_EQ(last_code_, 200u);
  ASSERT_EQ(ids(out), std::vector<uint32_t>{mankprt_command_access_raise_error});
  EXPECT_EQ(out[0].texts, std::vector<std::string>{no_asterisk});
  EXPECT_EQ(vuiaccess_is_visible(access), 1);
  EXPECT_EQ(vuiaccess_is_opened(access), 1);
  // The refused text is kept as the window's input, all five code points of it.
  EXPECT_EQ(nlist_int32_get_count(vuiaccess_get_input_address_value(access)), 5);

  // The language command after the refusal carries the error text.
  out = queue_and_drain({mankprt_command_access_update_language});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"Open a Kestrin site", "Enter a Kestrin address:",
                                                     "Network-Name*Site-Name", no_asterisk, "OK",
                                                     "Cancel"}));

  // The first input: reset error (third queue) with an empty text after the suggestion (second).
  out = access_text_event(mankprt_event_access_input_text, "abcdef");
  EXPECT_EQ(last_code_, 200u);
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_access_suggest,
                                             mankprt_command_access_reset_error}));
  EXPECT_EQ(out[0].texts, std::vector<std::string>{""});
  EXPECT_EQ(out[1].texts, std::vector<std::string>{""});
  EXPECT_EQ(vuiaccess_get_error_label(access), 0u);
  // A second input: the suggestion only.
  out = access_text_event(mankprt_event_access_input_text, "abcdefg");
  EXPECT_EQ(ids(out), std::vector<uint32_t>{mankprt_command_access_suggest});

  // A language command with no error carries an empty error text.
  out = queue_and_drain({mankprt_command_access_update_language});
  EXPECT_EQ(out[0].texts[3], "");
}

// Uses a valid address, so an error raised here can come only from the failed allocation and not
// from the address.
TEST_F(Dialogs, AnOkWhoseCheckFailsShowsTheUnexpectedError) {
  queue_and_drain({mankprt_command_access_show});
  const std::string unexpected = label(303);
  const uint32_t list = list_of("ab*cd");
  bool shown = false;
  // Fail each allocation of the OK in turn: the event either fails as a whole, or the refusal it
  // shows is never the empty label 0; the failed address check shows label 303.
  for (uint32_t n = 0; n < 40 && !shown; ++n) {
    const std::vector<popped> out = cycle([&](uint32_t* c) {
      const mankprt_access_text_event record{mankprt_event_access_ok, list};
      // Armed around the report alone, so sync_enter, the pops and sync_leave keep their
      // allocations.
      callmem_fail_allocations(n, 0);
      const int32_t ok = mankprt_ui_access_event_ok_report(manager_, &record, c);
      callmem_fail_allocations_disarm();
      return ok;
    });
    // The event failed as a whole and cycle() has already recovered from it, so the next
    // allocation is tried.
    if (last_answer_ == 0) continue;
    ASSERT_EQ(ids(out), std::vector<uint32_t>{mankprt_command_access_raise_error}) << n;
    if (out[0].texts[0] == unexpected) shown = true;
  }
  EXPECT_TRUE(shown);
  // The window keeps 303 as well, not 0. Later language commands therefore repeat the error, and
  // the next input knows that there is one to reset.
  EXPECT_EQ(vuiaccess_get_error_label(mankprt_get_access(manager_)), 303u);
  nlist_int32_object_destroy(list);
}

// Cancel goes further than the hide command: it also clears opened, takes the error away and
// empties the address, so nothing of the refused attempt is left.
TEST_F(Dialogs, CancelHidesAndResets) {
  const vuiaccess access = mankprt_get_access(manager_);
  queue_and_drain({mankprt_command_access_show});
  // An empty OK is the shortest way to get an error (label 305) for the cancel to clear.
  access_text_event(mankprt_event_access_ok, "");
  EXPECT_EQ(vuiaccess_get_error_label(access), 305u);
  const std::vector<popped> out =
      id_event(mankprt_ui_access_event_cancel_report, mankprt_event_access_cancel);
  EXPECT_EQ(last_code_, 200u);
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_access_hide,
                                             mankprt_command_access_reset_error,
                                             mankprt_command_access_reset_address}));
  EXPECT_EQ(out[1].texts, std::vector<std::string>{""});
  EXPECT_EQ(out[2].texts, std::vector<std::string>{""});
  EXPECT_EQ(vuiaccess_is_visible(access), 0);
  EXPECT_EQ(vuiaccess_is_opened(access), 0);
}

// An address handed in after a refused OK takes the error away first (the shell lays the window
// out again without the line), whether the window is shown or hidden; without an error, only the
// address.
TEST_F(Dialogs, AnAddressHandedInClearsTheErrorOfARefusedOk) {
  const vuiaccess access = mankprt_get_access(manager_);
  // Refused puts an error in place first; hidden then hides the window before the address arrives.
  // The expected ids are in drain order, and the hidden case starts with a show because the event
  // brings the window back.
  const struct {
    const char* what;
    bool refused, hidden;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"an error shown", true, false,
       {mankprt_command_access_reset_error, mankprt_command_access_reset_address}},
      {"an error in the hidden window", true, true,
       {mankprt_command_access_show, mankprt_command_access_reset_error,
        mankprt_command_access_reset_address}},
      {"no error", false, false, {mankprt_command_access_reset_address}},
  };
  const uint32_t list = list_of("test*local");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one manager, so each begins by showing the window, whatever state the one
    // before left it in.
    queue_and_drain({mankprt_command_access_show});
    if (c.refused) {
      // Has to come before the hide below, because an OK sent to a hidden window fails and would
      // set no error.
      access_text_event(mankprt_event_access_ok, "");
      ASSERT_EQ(vuiaccess_get_error_label(access), 305u);
    }
    if (c.hidden) queue_and_drain({mankprt_command_access_hide});
    const std::vector<popped> out = cycle([&](uint32_t* code) {
      const mankprt_address_event record{mankprt_event_open_ltk, list};
      return mankprt_controller_event_open_ltk_report(manager_, &record, code);
    });
    EXPECT_EQ(last_code_, 200u);
    ASSERT_EQ(ids(out), c.expected);
    if (c.refused) {
      // The reset of the error comes just before the address, which is last: index 0 of 2 commands
      // when the window is shown, index 1 of 3 when it was hidden.
      EXPECT_EQ(out[out.size() - 2].texts, std::vector<std::string>{""});
    }
    EXPECT_EQ(out.back().texts, std::vector<std::string>{"test*local"});
    EXPECT_EQ(vuiaccess_get_error_label(access), 0u);
    // The next language command carries no error either.
    EXPECT_EQ(queue_and_drain({mankprt_command_access_update_language})[0].texts[3], "");
  }
  nlist_int32_object_destroy(list);
}

// The access window is not shown at any point here, so all three events must be refused, each with
// its own code.
TEST_F(Dialogs, AccessEventsWhileHiddenFailAndEmptyTheQueues) {
  const uint32_t list = list_of("ab*cd");
  const mankprt_access_text_event text_record_ok{mankprt_event_access_ok, list};
  const mankprt_access_text_event text_record_input{mankprt_event_access_input_text, list};
  const uint32_t cancel = mankprt_event_access_cancel;
  // std::function lets reports with different record types sit in one table under one signature.
  struct event_case {
    const char* what;
    std::function<int32_t(uint32_t*)> report;
    uint32_t expected;
  };
  const event_case cases[] = {
      {"ok", [&](uint32_t* c) { return mankprt_ui_access_event_ok_report(manager_, &text_record_ok, c); }, 4001005},
      {"cancel", [&](uint32_t* c) { return mankprt_ui_access_event_cancel_report(manager_, &cancel, c); }, 4002005},
      {"input", [&](uint32_t* c) { return mankprt_ui_access_event_input_text_report(manager_, &text_record_input, c); }, 4003005},
  };
  for (const event_case& e : cases) {
    const std::vector<popped> out = cycle([&](uint32_t* c) {
      // Two commands of different windows are queued before the failing event, to show that a
      // failure empties the queues of earlier work too and not just the access window's commands.
      internal_mankprt_command_push(manager_, mankprt_command_access_update_language, 0);
      internal_mankprt_command_push(manager_, mankprt_command_error_show, 0);
      return e.report(c);
    });
    EXPECT_EQ(last_answer_, 0) << e.what;
    EXPECT_EQ(last_code_, e.expected) << e.what;
    EXPECT_EQ(last_queued_after_failure_, 0u) << e.what;
    // Also shows that the time-out report, which cycle() sends to recover, queued nothing.
    EXPECT_TRUE(out.empty()) << e.what;
  }
  nlist_int32_object_destroy(list);
}

// ---- Error window -------------------------------------------------------------------------------------

TEST_F(Dialogs, EachRaiseQueuesItsTextsThenTheShow) {
  const std::string link = label(501);
  // The raise is made inside the report callback, after an accepted event, as manager code would
  // make it during a cycle.
  std::vector<popped> out = cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
    EXPECT_EQ(internal_mankprt_ui_error_raise_label(manager_, 103, 0), 1);
    return ok;
  });
  EXPECT_EQ(internal_mankprt_command_queue_of(mankprt_command_error_raise_error), 1u);
  EXPECT_EQ(internal_mankprt_command_queue_of(mankprt_command_error_show), 2u);
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_error_raise_error,
                                             mankprt_command_error_show}));
  // The last argument of the raise was 0, so no link text comes with the message.
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"Error: Too many Kestrin sites are open.", ""}));
  const vuierror error = mankprt_get_error(manager_);
  EXPECT_EQ(vuierror_is_visible(error), 1);
  EXPECT_EQ(vuierror_is_opened(error), 1);
  EXPECT_EQ(vuierror_is_shutdown_error(error), 0);

  // A text with the link and the shutdown flag, then a message; in one cycle the second wins.
  out = cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
    const ustring text = ustring_object_create();
    ustring_from_string(text, "first", 0);
    EXPECT_EQ(internal_mankprt_ui_error_raise_text(manager_, text, 1, 0), 1);
    ustring_object_destroy(text);
    EXPECT_EQ(internal_mankprt_ui_error_raise_message(manager_, "Could not read configuration-for-demo.xml file."), 1);
    return ok;
  });
  // Two raises in one cycle still give one raise command and one show. The popped pair is the
  // message with an empty link, so nothing of "first" is left over.
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_error_raise_error,
                                             mankprt_command_error_show}));
  EXPECT_EQ(out[0].texts,
            (std::vector<std::string>{"Could not read configuration-for-demo.xml file.", ""}));
  EXPECT_EQ(vuierror_is_shutdown_error(error), 1);

  // The link only when asked; a later raise without the flag takes the shutdown back.
  out = cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
    // The final 1 asks for the link, so label 501 arrives as the second text.
    EXPECT_EQ(internal_mankprt_ui_error_raise_label(manager_, 504, 1), 1);
    return ok;
  });
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{label(504), link}));
  EXPECT_EQ(vuierror_is_shutdown_error(error), 0);

  // The language command keeps the raised texts as they are.
  out = queue_and_drain({mankprt_command_error_update_language});
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"ERROR", label(504), link, "Close"}));
}

// Title and Close are labels and are there from the start, while the two raised texts stay empty
// until a raise.
TEST_F(Dialogs, TheErrorLanguageBeforeAnyRaiseIsEmpty) {
  const std::vector<popped> out = queue_and_drain({mankprt_command_error_update_language});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"ERROR", "", "", "Close"}));
  EXPECT_EQ(vuierror_error_raised(mankprt_get_error(manager_)), 0);
}

TEST_F(Dialogs, ClosingTheErrorWindow) {
  const vuierror error = mankprt_get_error(manager_);
  // Hidden: refused, queues emptied.
  std::vector<popped> out = cycle([&](uint32_t* c) {
    internal_mankprt_command_push(manager_, mankprt_command_about_show, 0);
    const uint32_t id = mankprt_event_error_close;
    return mankprt_ui_error_event_close_report(manager_, &id, c);
  });
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, 6001005u);
  EXPECT_EQ(last_queued_after_failure_, 0u);
  EXPECT_TRUE(out.empty());
  // Raised and shown, closed without the shutdown flag: hidden, no longer opened, text kept.
  cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
    internal_mankprt_ui_error_raise_label(manager_, 103, 0);
    return ok;
  });
  out = id_event(mankprt_ui_error_event_close_report, mankprt_event_error_close);
  EXPECT_EQ(last_code_, 200u);
  EXPECT_EQ(ids(out), std::vector<uint32_t>{mankprt_command_error_hide});
  EXPECT_EQ(vuierror_is_opened(error), 0);
  EXPECT_EQ(vuierror_is_visible(error), 0);
  // Closing does not forget the error, so its text stays available after the window is gone.
  EXPECT_EQ(vuierror_error_raised(error), 1);
}

// ---- About window -------------------------------------------------------------------------------------

TEST_F(Dialogs, AboutPopsAndFlags) {
  const vuiabout about = mankprt_get_about(manager_);
  // All three come back in the order pushed, so out[0] is the language and out[1] the image.
  std::vector<popped> out = queue_and_drain(
      {mankprt_command_about_update_language, mankprt_command_about_update_image,
       mankprt_command_about_show});
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[0].texts.size(), 3u);
  EXPECT_EQ(out[0].texts[0], "About Kestrin Player for Developers");
  // The pop hands out the text with the {%VERSION%} placeholder still in it.
  EXPECT_NE(out[0].texts[1].find("{%VERSION%}"), std::string::npos);
  EXPECT_EQ(out[0].texts[2], "Close");
  // Drawn by the run at the first screen's scale 1000.
  EXPECT_EQ(out[1].width, 64);
  EXPECT_EQ(out[1].height, 64);
  EXPECT_EQ(vuiabout_is_visible(about), 1);
  EXPECT_EQ(vuiabout_is_opened(about), 1);
  // Hidden (as by hide all) it stays opened, so show all can bring it back.
  queue_and_drain({mankprt_command_about_hide});
  EXPECT_EQ(vuiabout_is_visible(about), 0);
  EXPECT_EQ(vuiabout_is_opened(about), 1);
  // Closing while hidden is refused.
  out = id_event(mankprt_ui_about_event_close_report, mankprt_event_about_close);
  EXPECT_EQ(last_code_, 3001005u);
  queue_and_drain({mankprt_command_about_show});
  out = id_event(mankprt_ui_about_event_close_report, mankprt_event_about_close);
  EXPECT_EQ(last_code_, 200u);
  EXPECT_EQ(ids(out), std::vector<uint32_t>{mankprt_command_about_hide});
  // The close event clears opened as well, so unlike after a plain hide there is nothing left to
  // bring back.
  EXPECT_EQ(vuiabout_is_opened(about), 0);
}

// The closing operations can be called without knowing which windows are open. About and access
// are shown and get a hide each; the error window was not raised, yet its close still returns 1
// and queues nothing.
TEST_F(Dialogs, ClosingOperationsHideWhatIsShown) {
  queue_and_drain({mankprt_command_about_show, mankprt_command_access_show});
  const std::vector<popped> out = cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    const int32_t ok = mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
    EXPECT_EQ(internal_mankprt_ui_about_close(manager_), 1);
    EXPECT_EQ(internal_mankprt_ui_access_close(manager_), 1);
    EXPECT_EQ(internal_mankprt_ui_error_close(manager_), 1);
    return ok;
  });
  EXPECT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_about_hide, mankprt_command_access_hide}));
  EXPECT_EQ(vuiabout_is_opened(mankprt_get_about(manager_)), 0);
  EXPECT_EQ(vuiaccess_is_opened(mankprt_get_access(manager_)), 0);
  EXPECT_EQ(vuierror_is_opened(mankprt_get_error(manager_)), 0);
}

// Both windows are hidden, so these closes would normally fail with 6001005 and 3001005. Once the
// shutdown has begun they are accepted with 200 and queue nothing.
TEST_F(Dialogs, WhileShuttingDownTheEventsDoNothingOfTheirOwn) {
  ASSERT_EQ(internal_mankprt_controller_begin_shutdown(manager_), 1);
  const std::vector<popped> out =
      id_event(mankprt_ui_error_event_close_report, mankprt_event_error_close);
  EXPECT_EQ(last_code_, 200u);
  EXPECT_TRUE(out.empty());
  id_event(mankprt_ui_about_event_close_report, mankprt_event_about_close);
  EXPECT_EQ(last_code_, 200u);
}

}  // namespace

namespace {

// Brings up the units but no manager, since the test below creates and starts its own, one for
// each failed allocation.
class DialogsStart : public UnitsUpTo<unit_index_mankprt> {};

TEST_F(DialogsStart, AFailedModelInitFailsTheStartWithItsCause) {
  // Each allocation of the start failed in turn: the start fails with the cause of the model whose
  // init failed (about 317, access 320, site menu 348, error 334; then entry 323 and source viewer
  // 513; after them the lists, recents 521 and favourites 530, and the pastille 508), and each
  // window model's cause is met.
  bool about = false, access = false, error = false, entry = false, viewsource = false;
  bool menu = false;
  for (uint32_t n = 0; n < 200; ++n) {
    // A new manager for each pass, created and initialised before the failure is armed, so that n
    // counts the allocations of the start alone.
    const mankprt manager = mankprt_object_create();
    ASSERT_NE(manager, 0u);
    ASSERT_EQ(mankprt_init(manager), 1);
    uint32_t code = 0;
    callmem_fail_allocations(n, 0);
    const int32_t ok = mankprt_controller_start(manager, &code);
    // Read before the disarm, while the count still belongs to this start.
    const bool failed_allocation = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    // A manager whose start failed halfway must still be destroyed cleanly, whichever models had
    // been initialised by then.
    EXPECT_EQ(mankprt_object_destroy(manager), 1);
    // No allocation failed, so n has gone past the last one the start makes. That start must
    // succeed, and the search is over.
    if (!failed_allocation) {
      EXPECT_EQ(ok, 1);
      break;
    }
    ASSERT_EQ(ok, 0) << n;
    // The code is a base of 2001001 plus the cause of the failed model: an about model that could
    // not be set up gives 2001001 + 317 = 2001318.
    EXPECT_TRUE(code == 2001001 + 317 || code == 2001001 + 320 || code == 2001001 + 334 ||
                code == 2001001 + 348 || code == 2001001 + 323 || code == 2001001 + 513 ||
                code == 2001001 + 521 || code == 2001001 + 508 ||
                code == 2001001 + 530)
        << code;
    // Remembers each cause across the passes, since one failed start reports a single model.
    about = about || code == 2001001 + 317;
    access = access || code == 2001001 + 320;
    error = error || code == 2001001 + 334;
    entry = entry || code == 2001001 + 323;
    viewsource = viewsource || code == 2001001 + 513;
    menu = menu || code == 2001001 + 348;
  }
  // Six causes must have been met at least once. Those of the lists and the pastille are accepted
  // above but not required here.
  EXPECT_TRUE(about && access && error && entry && viewsource && menu);
}

}  // namespace
