// The entry window, the source viewer and the external link in the manager, inside real cycles:
// binding the form and what update_entry carries, submit and cancel with their refusals, the
// reset that unbinds, filling the viewer and its refusals, closing it, and the way outs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/entry.h"
#include "mankprt/mankprt.h"
#include "mstring/mstring.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/units_fixture.h"
#include "text_utf8.h"
#include "xbutton/xbutton.h"

namespace {

mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf8); }

// One popped command: its id and what it handed out.
struct popped {
  // It is the id that was announced. pop() also checks it against the id that the command writes
  // into its own record.
  uint32_t id;
  // Texts and values stand in the order in which pop() lists them for each command. Both stay
  // empty for a show, a hide or a reset, which carry nothing but their id.
  std::vector<std::string> texts;
  std::vector<int32_t> values;
};

// The tests open no site under either key. Binding and filling accept them all the same, but a
// submit for the bound site_a stops when its slide is requested.
constexpr uint32_t site_a = 0x1205;
constexpr uint32_t site_b = 0x3407;

// Each test starts with the run event's cycle already closed and with empty queues, so the
// commands it collects are its own. The helpers all lead to cycle(), which leaves its results in
// two places: the popped commands are returned, and the answers and codes stay in the members
// below until the next cycle overwrites them.
class Forms : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    UnitsUpTo::SetUp();
    folders_.set_up();
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1) << code;
    cycle([&](uint32_t* c) {
      const mankprt_gui_information g = good_gui();
      // The answer is kept in ran because the queues have to be emptied after the report but
      // before cycle() starts popping. Otherwise the run's commands would reach pop(), which
      // handles only the form, viewer and link commands.
      const int32_t ran = mankprt_controller_event_run_report(manager_, &g, c);
      // The run's own commands are the road tests' matter: set aside here.
      internal_mankprt_command_queues_empty(manager_);
      return ran;
    });
  }
  void TearDown() override {
    // SetUp is undone in reverse: the handles and the manager go while the units are still up, and
    // the base fixture comes last.
    for (ustring s : texts_) ustring_object_destroy(s);
    for (uint32_t b : buttons_) xbutton_object_destroy(b);
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // The handle belongs to texts_ and lives until TearDown, so callers pass it on freely and must
  // not destroy it.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }

  // A goto-slide button with a text (or concealed) entry.
  uint32_t entry_button(const char* key, const char* preset, bool concealed, int32_t maximum) {
    const uint32_t entry = entry_object_create();
    if (concealed) {
      // A concealed entry takes no preset, so the preset argument is ignored on this path.
      EXPECT_EQ(entry_init_concealed_text(entry, text(key), maximum), 1);
    } else {
      EXPECT_EQ(entry_init_text(entry, text(key), maximum, text(preset)), 1);
    }
    const uint32_t button = xbutton_object_create();
    // The binding test reads two of these fields back through vuientry_get_file_info: next.ksdl as
    // file_name and 7 as cache.
    xbutton_data data{xbutton_kind_slide, text("next.ksdl"), xbutton_nature_dynamic, 7, 0, entry,
                      0, 0, xbutton_scheme_none};
    EXPECT_EQ(xbutton_set_data(button, &data), 1);
    // The local entry can go as soon as the button has its data. The tests bind the button later
    // and still get the key, the preset and the maximum from it.
    entry_object_destroy(entry);
    buttons_.push_back(button);
    return button;
  }

  // It works only for the command that get_next_command has just announced, since a pop takes the
  // announced entry and no other. The texts are turned into std::string at once, so a result can
  // be compared after the cycle is closed and the model has changed.
  popped pop(uint32_t id) {
    popped p{id, {}, {}};
    uint32_t record = 0, code = 0;
    int32_t ok = 0;
    switch (id) {
      case mankprt_command_entry_update_language: {
        ustring t[vuientry_label_count] = {};
        ok = mankprt_ui_entry_command_update_language_pop(manager_, &record, t, &code);
        for (ustring s : t) p.texts.push_back(utf8_of(s));
        break;
      }
      case mankprt_command_entry_update_entry: {
        mankprt_entry_field_out out{};
        ok = mankprt_ui_entry_command_update_entry_pop(manager_, &record, &out, &code);
        // A preset handle of 0 is read as an empty text. The concealed entry can therefore be
        // compared with "", but a test cannot tell a missing preset from an empty one.
        p.texts = {utf8_of(out.title), utf8_of(out.key), out.preset != 0 ? utf8_of(out.preset) : ""};
        // The site key is unsigned and is cast to fit the signed list, so expected values need the
        // same cast.
        p.values = {static_cast<int32_t>(out.handle_site), out.concealed, out.maximum_length};
        break;
      }
      case mankprt_command_entry_reset: ok = mankprt_ui_entry_command_reset_pop(manager_, &record, &code); break;
      case mankprt_command_entry_show: ok = mankprt_ui_entry_command_show_pop(manager_, &record, &code); break;
      case mankprt_command_entry_hide: ok = mankprt_ui_entry_command_hide_pop(manager_, &record, &code); break;
      case mankprt_command_viewsource_update_viewsource: {
        mankprt_viewsource_out out{};
        ok = mankprt_ui_viewsource_command_update_viewsource_pop(manager_, &record, &out, &code);
        p.texts = {utf8_of(out.address), utf8_of(out.file_name), utf8_of(out.content),
                   utf8_of(out.status_message)};
        p.values = {out.status, out.line, out.column};
        break;
      }
      case mankprt_command_viewsource_show: ok = mankprt_ui_viewsource_command_show_pop(manager_, &record, &code); break;
      case mankprt_command_viewsource_hide: ok = mankprt_ui_viewsource_command_hide_pop(manager_, &record, &code); break;
      case mankprt_command_extlink_launch_way_out: {
        ustring uri = 0;
        int32_t scheme = 0;
        ok = mankprt_ac_extlink_command_launch_way_out_pop(manager_, &record, &uri, &scheme, &code);
        p.texts = {utf8_of(uri)};
        p.values = {scheme};
        break;
      }
      default:
        // A command that ends here is not taken, so the next announcement gives the same id again
        // until the guard in cycle() stops the loop. A test that causes a new command needs a case
        // for it above.
        ADD_FAILURE() << "no pop for " << id;
        return p;
    }
    EXPECT_EQ(ok, 1) << id << " code " << code;
    EXPECT_EQ(record, id);
    return p;
  }

  // One cycle: sync_enter, before() (what a site event would do first), the report, every command
  // popped, sync_leave. A failed report is followed by a time-out report so the cycle can close.
  template <typename Report, typename Before>
  std::vector<popped> cycle(Report report, Before before) {
    uint32_t code = 0;
    // SetUp uses up the first cycle with its -1, so the cycles of the tests themselves enter with
    // 10.
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, first_ ? -1 : 10, &code), 1);
    first_ = false;
    // The answer of the work is kept apart from the report's answer. A bind can fail while the
    // time-out report that follows it succeeds, and a test must be able to see both.
    before_answer_ = before();
    last_code_ = 0;
    last_answer_ = report(&last_code_);
    // The entries are counted before the time-out report, which could queue commands of its own.
    // The sum over all the queues thus shows what the refused event itself left behind.
    if (last_answer_ == 0) {
      uint32_t total = 0;
      for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
        uint32_t count = 0;
        internal_mankprt_command_queue_state(manager_, q, &count, nullptr);
        total += count;
      }
      queued_after_failure_ = total;
      timeout(&code);
    }
    std::vector<popped> out;
    // An entry that is not taken is announced again and again, so the loop needs a bound. In a
    // normal cycle it ends earlier, at the announcement that no command is left, and only then is
    // sync_leave called.
    for (int guard = 0; guard < 100; ++guard) {
      int32_t has = 0;
      uint32_t id = 0;
      EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
      if (has == 0) break;
      out.push_back(pop(id));
    }
    int32_t delay = 0;
    EXPECT_EQ(mankprt_controller_sync_leave(manager_, &delay, &code), 1) << code;
    return out;
  }
  template <typename Report>
  std::vector<popped> cycle(Report report) {
    // With no work to do first, before_answer_ becomes 1.
    return cycle(report, [] { return 1; });
  }
  int32_t timeout(uint32_t* code) {
    const uint32_t id = mankprt_event_interactive_state_timeout;
    return mankprt_controller_event_interactive_state_timeout_report(manager_, &id, code);
  }
  // A time-out cycle after the given work, as a site event's own work would run.
  template <typename Before>
  std::vector<popped> after(Before before) {
    // The commands that the work queued come out of this same cycle. Afterwards last_answer_ and
    // last_code_ belong to the time-out report, so the result of the work has to be read from
    // before_answer_.
    return cycle([&](uint32_t* c) { return timeout(c); }, before);
  }

  std::vector<popped> submit(uint32_t site, const char* value) {
    return cycle([&](uint32_t* c) {
      // The key sent is "k" whatever the bound entry's key is. In SubmitRefusals the entry's key
      // is "name" and the typed value is still set.
      const mankprt_entry_submit_event e{mankprt_event_entry_submit, site, text("k"), text(value)};
      return mankprt_ui_entry_event_submit_report(manager_, &e, c);
    });
  }
  // This serves the events whose record is nothing but their id. The report function is passed as
  // a plain pointer, so a lambda with captures does not fit here.
  std::vector<popped> id_event(int32_t (*report)(mankprt, const uint32_t*, uint32_t*), uint32_t id) {
    return cycle([&](uint32_t* c) { return report(manager_, &id, c); });
  }

  // The order of the pops is kept, so a comparison with an expected list also checks which command
  // comes first.
  static std::vector<uint32_t> ids(const std::vector<popped>& commands) {
    std::vector<uint32_t> out;
    for (const popped& p : commands) out.push_back(p.id);
    return out;
  }
  // The holder keeps the first cause raised and refuses later ones until it is cleared. One
  // manager can therefore show one cause, and each binding failure has a test with its own
  // manager. The value stays 0 when nothing was raised.
  uint32_t cause() {
    uint32_t raised = 0, value = 0;
    mankprtinterr_get_error_info(mankprt_get_error_holder(manager_), &raised, &value);
    return value;
  }

  mankprt manager_ = 0;
  bool first_ = true;
  int32_t before_answer_ = 0;
  uint32_t last_code_ = 0;
  int32_t last_answer_ = 0;
  // It is written only when a report fails. After a successful one it still holds the count of an
  // earlier failure.
  uint32_t queued_after_failure_ = 0;
  std::vector<ustring> texts_;
  std::vector<uint32_t> buttons_;
};

constexpr uint32_t update_entry = mankprt_command_entry_update_entry;
constexpr uint32_t entry_show = mankprt_command_entry_show;
constexpr uint32_t entry_hide = mankprt_command_entry_hide;
constexpr uint32_t entry_reset = mankprt_command_entry_reset;

TEST_F(Forms, TheManagerOwnsSixteenSitesAndAStartedMenu) {
  for (uint32_t slot = 0; slot < mankprt_site_slot_count; ++slot) {
    const vuiksite site = mankprt_get_site_model(manager_, slot);
    EXPECT_EQ(vuiksite_object_is(site), 1) << slot;
    EXPECT_EQ(vuiksite_get_technical_state(site), vuiksite_state_free);
    EXPECT_NE(vuiksite_get_manucsr_ref(site), 0u);
  }
  // The count is itself the first slot out of range, and asking for it gives handle 0.
  EXPECT_EQ(mankprt_get_site_model(manager_, mankprt_site_slot_count), 0u);
  EXPECT_EQ(utf8_of(vuiksite_menu_get_label(mankprt_get_site_menu(manager_), 115)), "Close");
  EXPECT_EQ(vuientry_is_visible(mankprt_get_entry(manager_)), 0);
  EXPECT_EQ(vuiviewsource_get_status_code(mankprt_get_viewsource(manager_)), vuiviewsource_status_none);
}

// ---- Entry window -------------------------------------------------------------------------------------

TEST_F(Forms, BindingATextEntryAndAConcealedOne) {
  const uint32_t text_button = entry_button("name", "Ada", false, 40);
  std::vector<popped> out = after([&] {
    return internal_mankprt_ui_entry_bind(manager_, site_a, 2, text("a*site"), text_button);
  });
  EXPECT_EQ(before_answer_, 1);
  // The update comes before the show, so the window has its new content by the time it appears.
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{update_entry, entry_show}));
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"a*site", "name", "Ada"}));
  EXPECT_EQ(out[0].values, (std::vector<int32_t>{static_cast<int32_t>(site_a), 0, 40}));
  EXPECT_EQ(mankprt_get_entry_site(manager_), site_a);
  EXPECT_EQ(mankprt_get_entry_button(manager_), 2);
  vuientry_file_info info{};
  ASSERT_EQ(vuientry_get_file_info(mankprt_get_entry(manager_), &info), 1);
  EXPECT_EQ(utf8_of(info.file_name), "next.ksdl");
  EXPECT_EQ(info.nature, vuientry_nature_dynamic);
  EXPECT_EQ(info.cache, 7);

  // The same site and button again: show only (the window is already shown, the text kept).
  out = after([&] {
    return internal_mankprt_ui_entry_bind(manager_, site_a, 2, text("a*site"), text_button);
  });
  EXPECT_EQ(ids(out), (std::vector<uint32_t>{entry_show}));

  // Another button rebinds.
  const uint32_t secret = entry_button("pin", "", true, 8);
  out = after([&] {
    return internal_mankprt_ui_entry_bind(manager_, site_a, 3, text("a*site"), secret);
  });
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{update_entry, entry_show}));
  EXPECT_EQ(out[0].texts, (std::vector<std::string>{"a*site", "pin", ""}));
  // The values are the site, 1 for concealed and the maximum of 8. Rebinding replaced all that the
  // first button had set, including its preset "Ada".
  EXPECT_EQ(out[0].values, (std::vector<int32_t>{static_cast<int32_t>(site_a), 1, 8}));
}

TEST_F(Forms, BindingFailuresRaiseTheirCauseThen500) {
  const uint32_t no_entry = xbutton_object_create();
  buttons_.push_back(no_entry);
  // Two things are wrong here, the address of 0 and the button without an entry. As the first
  // cause wins, the result shows that the address is checked before the entry.
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site_a, 0, 0, no_entry); });
  EXPECT_EQ(before_answer_, 0);
  EXPECT_EQ(cause(), mankprt_cause_entry_no_address);
}

TEST_F(Forms, ButtonWithoutEntryButNoSiteAddressRaises331) {
  const uint32_t no_entry = xbutton_object_create();
  buttons_.push_back(no_entry);
  // With an address given, the missing entry is the only thing left to refuse.
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site_a, 0, text("a*b"), no_entry); });
  EXPECT_EQ(before_answer_, 0);
  EXPECT_EQ(cause(), mankprt_cause_entry_no_entry);
}

TEST_F(Forms, CancelRefusedWhileHiddenThenHidesAndResets) {
  id_event(mankprt_ui_entry_event_cancel_report, mankprt_event_entry_cancel);
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, mankprt_code_of(8, 2, 5));

  const uint32_t button = entry_button("name", "", false, 10);
  // A bind also shows the window, which is what makes the next cancel acceptable.
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site_a, 0, text("a*b"), button); });
  const std::vector<popped> out =
      id_event(mankprt_ui_entry_event_cancel_report, mankprt_event_entry_cancel);
  EXPECT_EQ(last_answer_, 1);
  EXPECT_EQ(ids(out), (std::vector<uint32_t>{entry_hide, entry_reset}));
  // The reset unbinds and empties the model.
  EXPECT_EQ(mankprt_get_entry_site(manager_), 0u);
  // No button is -1 because 0 is a valid index, the one bound above. For the site, 0 means that
  // none is bound.
  EXPECT_EQ(mankprt_get_entry_button(manager_), -1);
  EXPECT_EQ(ustring_is_empty(vuientry_get_title(mankprt_get_entry(manager_))), 1);
  EXPECT_EQ(entry_is_initialized(vuientry_get_entry_read_only(mankprt_get_entry(manager_))), 0);
  EXPECT_EQ(vuientry_is_visible(mankprt_get_entry(manager_)), 0);
}

TEST_F(Forms, SubmitRefusals) {
  const uint32_t button = entry_button("name", "", false, 10);
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site_a, 0, text("a*b"), button); });
  // Another site: 010 in the export, the queues emptied.
  submit(site_b, "x");
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, mankprt_code_of(8, 1, 5));
  EXPECT_EQ(queued_after_failure_, 0u);
  // The bound site: the value is set; no site is open under that key, so no slide is requested
  // and the code says that no cause was raised.
  submit(site_a, "typed");
  // A refused submit is not without effect: the answer is 0, yet "typed" is in the entry
  // afterwards. The 301 added to the code is what the manager composes when its error holder has
  // no cause.
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, mankprt_code_of(8, 1, 6) + 301);
  EXPECT_EQ(utf8_of(entry_get_text_data_value_ref(
                vuientry_get_entry_read_only(mankprt_get_entry(manager_)))),
            "typed");
  // After the reset: bound site 0, and a submit for site 0 cannot set a value (203).
  id_event(mankprt_ui_entry_event_cancel_report, mankprt_event_entry_cancel);
  ASSERT_EQ(last_answer_, 1);
  // Site 0 now equals the bound site, so the submit passes the site check that stopped site_b and
  // fails one step later. Without the reset it would end with the code of (8, 1, 5) instead.
  submit(0, "late");
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, mankprt_code_of(8, 1, 6) + 203);
}

TEST_F(Forms, LeavingTheSlideHidesWhenShownAndAlwaysResets) {
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_hide_and_reset(manager_); })),
            (std::vector<uint32_t>{entry_reset}));
  const uint32_t button = entry_button("name", "", false, 10);
  after([&] { return internal_mankprt_ui_entry_bind(manager_, site_a, 0, text("a*b"), button); });
  // Unlike the reset, hide_all keeps the binding. The show_all that follows needs only a show
  // command, with no new update_entry.
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_hide_all(manager_); })),
            (std::vector<uint32_t>{entry_hide}));
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_show_all(manager_); })),
            (std::vector<uint32_t>{entry_show}));
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_hide(manager_); })),
            (std::vector<uint32_t>{entry_hide}));
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_hide(manager_); })),
            (std::vector<uint32_t>{}));
  // The window was hidden by the calls above, so no second hide is queued, but the binding still
  // existed until this reset.
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_entry_hide_and_reset(manager_); })),
            (std::vector<uint32_t>{entry_reset}));
  EXPECT_EQ(mankprt_get_entry_site(manager_), 0u);
}

// ---- Source viewer ------------------------------------------------------------------------------------

constexpr uint32_t vs_update = mankprt_command_viewsource_update_viewsource;
constexpr uint32_t vs_show = mankprt_command_viewsource_show;
constexpr uint32_t vs_hide = mankprt_command_viewsource_hide;

TEST_F(Forms, FillingTheViewerForASecondSiteHidesUpdatesAndShows) {
  mankprt_viewsource_source a{text("a*one"), text("home.ksdl"), text("<kestrin-ksdl/>"), 6,
                              text(""), 0, 0};
  std::vector<popped> out = after([&] { return internal_mankprt_ui_viewsource_fill(manager_, site_a, &a); });
  EXPECT_EQ(ids(out), (std::vector<uint32_t>{vs_update, vs_show}));
  // The copy shares the string handles of a, and only the address is replaced. Each handle is
  // still destroyed once, because texts_ owns them and not the record.
  mankprt_viewsource_source b = a;
  b.address = text("b*two");
  out = after([&] { return internal_mankprt_ui_viewsource_fill(manager_, site_b, &b); });
  // The first fill found the viewer hidden and queued two commands. This one finds it shown for
  // another site, so a hide goes ahead of the update.
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{vs_hide, vs_update, vs_show}));
  EXPECT_EQ(out[1].texts, (std::vector<std::string>{"b*two", "home.ksdl", "<kestrin-ksdl/>", ""}));
  // The status goes in as 6 and comes out of the pop as 106. Line and column pass through as 0.
  EXPECT_EQ(out[1].values, (std::vector<int32_t>{106, 0, 0}));
  EXPECT_EQ(mankprt_get_viewsource_site(manager_), site_b);
  // The queue entries carry the site as their key: the same command for two sites stays twice.
  EXPECT_EQ(internal_mankprt_ui_viewsource_site_closing(manager_, site_a), 1);
}

TEST_F(Forms, ASiteWithoutStatusRaises519AndEmptiesTheQueue) {
  mankprt_viewsource_source a{text("a*one"), text("home.ksdl"), text("x"), 6, text(""), 0, 0};
  after([&] { return internal_mankprt_ui_viewsource_fill(manager_, site_a, &a); });
  a.status = 0;
  // As the site event would: the fill fails, the event empties the queues (the hide included).
  const std::vector<popped> out = cycle(
      [&](uint32_t* c) {
        // The fill runs inside the report and not in the before step, so that its failure becomes
        // the event's answer. The queues are emptied before 0 is returned, so the time-out report
        // that cycle() adds meets no leftover hide and the popped list is empty.
        if (internal_mankprt_ui_viewsource_fill(manager_, site_b, &a) == 0) {
          internal_mankprt_command_queues_empty(manager_);
          *c = 1;
          return 0;
        }
        return timeout(c);
      },
      [] { return 1; });
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(cause(), mankprt_cause_viewsource_status);
  EXPECT_TRUE(out.empty());
}

TEST_F(Forms, UpdateViewsourceWithoutStatusFails204) {
  uint32_t code = 0;
  // The cycle is driven by hand because pop() expects every pop to succeed, and this one must
  // fail.
  ASSERT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
  ASSERT_EQ(timeout(&code), 1);
  // The command is pushed directly, past the fill that would have refused a missing status. That
  // is the way to reach the pop with a viewer that was never filled.
  internal_mankprt_command_push(manager_, vs_update, 0);
  int32_t has = 0;
  uint32_t id = 0;
  ASSERT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
  ASSERT_EQ(id, vs_update);
  uint32_t record = 0;
  mankprt_viewsource_out out{};
  EXPECT_EQ(mankprt_ui_viewsource_command_update_viewsource_pop(manager_, &record, &out, &code), 0);
  EXPECT_EQ(code, mankprt_code_of(9, 3, 6) + 204);
  // A failed form pop takes nothing: its id is not written.
  EXPECT_EQ(record, 0u);
}

TEST_F(Forms, ClosingTheViewer) {
  // Nothing has been shown yet, so the close is refused, just as a cancel is for a hidden entry
  // window.
  id_event(mankprt_ui_viewsource_event_close_report, mankprt_event_viewsource_close);
  EXPECT_EQ(last_answer_, 0);
  EXPECT_EQ(last_code_, mankprt_code_of(9, 1, 5));
  mankprt_viewsource_source a{text("a*one"), text("home.ksdl"), text("x"), 6, text(""), 0, 0};
  after([&] { return internal_mankprt_ui_viewsource_fill(manager_, site_a, &a); });
  // Closing another site leaves the viewer; the shutdown's hide queues it while shown.
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_viewsource_site_closing(manager_, site_b); })),
            (std::vector<uint32_t>{}));
  const std::vector<popped> out =
      id_event(mankprt_ui_viewsource_event_close_report, mankprt_event_viewsource_close);
  EXPECT_EQ(last_answer_, 1);
  EXPECT_EQ(ids(out), (std::vector<uint32_t>{vs_hide}));
  EXPECT_EQ(mankprt_get_viewsource_site(manager_), 0u);
  // The close already hid the viewer, so a further hide succeeds in queuing nothing.
  EXPECT_EQ(ids(after([&] { return internal_mankprt_ui_viewsource_hide(manager_); })),
            (std::vector<uint32_t>{}));
}

// ---- External link ------------------------------------------------------------------------------------

TEST_F(Forms, TwoWayOutsInOneCycleLaunchTheSecond) {
  const std::vector<popped> out = after([&] {
    return internal_mankprt_ac_extlink_set_way_out(manager_, text("http://a.example/"), 301) &
           internal_mankprt_ac_extlink_set_way_out(manager_, text("mailto:x@example.org"), 303);
  });
  EXPECT_EQ(before_answer_, 1);
  // The command is queued once for both calls, since a duplicate is dropped. The address is read
  // from the model at the pop, so it is the later one that goes out.
  ASSERT_EQ(ids(out), (std::vector<uint32_t>{mankprt_command_extlink_launch_way_out}));
  EXPECT_EQ(out[0].texts[0], "mailto:x@example.org");
  EXPECT_EQ(out[0].values[0], 4003);
  // The pop leaves the model as it was.
  EXPECT_EQ(vacextlink_get_uri_scheme(mankprt_get_extlink(manager_)), vacextlink_scheme_mailto);
}

TEST_F(Forms, ARefusedWayOutRaises303) {
  after([&] { return internal_mankprt_ac_extlink_set_way_out(manager_, text("ftp://x/"), 300); });
  // The refusal shows in before_answer_ and in the error holder. The time-out report that closes
  // the cycle has its own answer in last_answer_.
  EXPECT_EQ(before_answer_, 0);
  EXPECT_EQ(cause(), mankprt_cause_extlink_way_out);
}

}  // namespace
