// The pastille in the manager, inside real cycles: its open, show, hide and close pops and the
// record of the open, the refusals of its events, the place events' ranges, the orders of show
// all and hide all, the menu choices that queue other windows, and the animation that a held
// lookup drives on a scripted clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "mankprt/mankprt.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/units_fixture.h"

namespace {

// The scripted clock: the tick is the counter in milliseconds.
int64_t clock_ms = 1000;
// With the frequency fixed at 1000, one count is one millisecond, so a test moves time only by
// adding to clock_ms. Nothing sets clock_ms back between tests, so only differences between
// readings mean anything.
int32_t scripted_counter(int64_t* counter, int64_t* frequency) {
  *counter = clock_ms;
  *frequency = 1000;
  return 1;
}

// The place tests rest on this information: after the run it leads to, screen 0 alone and desktops
// 0 and 1 are accepted.
mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf16le, 2); }

// The fixture starts one manager per test and drives it through whole cycles. What the last cycle
// answered, queued and asked for stays in the fields below, so a test reads them before it runs
// another cycle.
class PastilleManager : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    UnitsUpTo::SetUp();
    folders_.set_up();
    // Installed before the manager is created, so that any time read during creation, init or
    // start already comes from the script.
    calltime_set_counter_reader(scripted_counter);
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1);
    pastille_ = mankprt_get_pastille(manager_);
    ASSERT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_closed);
    // The run is reported inside the first cycle. Its queues are emptied within the report, before
    // cycle() starts draining, so no run command reaches pop() and every test begins with the
    // pastille still closed.
    cycle([&](uint32_t* c) {
      const mankprt_gui_information g = good_gui();
      const int32_t ran = mankprt_controller_event_run_report(manager_, &g, c);
      // The run's own commands are the road tests' matter: set aside here.
      internal_mankprt_command_queues_empty(manager_);
      return ran;
    });
  }
  void TearDown() override {
    // The manager goes first, while the scripted counter and the folders it was started with are
    // still in place; SetUp's steps are undone in reverse.
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    calltime_set_counter_reader(nullptr);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // Takes one announced command: the pastille's through its pops, every other one as it stands.
  void pop(uint32_t id) {
    // The simple pops write into this local record, which is dropped. The open pop alone fills a
    // field, because its content is checked after the cycle has ended.
    uint32_t record = 0, code = 0;
    int32_t ok = 1;
    switch (id) {
      case mankprt_command_pastille_open:
        ok = mankprt_ui_pastille_command_open_pop(manager_, &open_record_, &code);
        break;
      case mankprt_command_pastille_close:
        ok = mankprt_ui_pastille_command_close_pop(manager_, &record, &code);
        break;
      case mankprt_command_pastille_update_image: {
        bmp_handle picture = 0;
        ok = mankprt_ui_pastille_command_update_image_pop(manager_, &record, &picture, &code);
        // The handle handed out must be the image the pastille holds at the moment of the pop, not
        // an earlier picture.
        EXPECT_EQ(picture, vuipastille_get_image(pastille_));
        break;
      }
      case mankprt_command_pastille_show:
        ok = mankprt_ui_pastille_command_show_pop(manager_, &record, &code);
        break;
      case mankprt_command_pastille_hide:
        ok = mankprt_ui_pastille_command_hide_pop(manager_, &record, &code);
        break;
      default:
        // Taking a command only removes it from its queue. The models of the other windows are not
        // told that they were shown or hidden, so tests that need them visible set that
        // themselves.
        ok = internal_mankprt_command_take(manager_, id);
        break;
    }
    EXPECT_EQ(ok, 1) << id << " code " << code;
  }

  // One cycle `ms` after the last: sync_enter, the report (its answer and code kept), every
  // command popped, sync_leave (its time-out kept). Gives the popped ids in drain order.
  template <typename Report>
  std::vector<uint32_t> cycle(Report report, int64_t ms = 10) {
    // Time moves before sync_enter, so the whole cycle runs at one fixed tick: nothing changes
    // clock_ms until the next one.
    clock_ms += ms;
    uint32_t code = 0;
    // The first cycle of a manager enters with -1 and later ones with 10, whatever `ms` is. Each
    // test has a fresh fixture, so first_ is true again for its new manager.
    EXPECT_EQ(mankprt_controller_sync_enter(manager_, first_ ? -1 : 10, &code), 1);
    first_ = false;
    // Cleared first, so that a code left by an earlier refusal cannot be taken for this report's.
    last_code_ = 0;
    last_answer_ = report(&last_code_);
    // A refused report is followed by an ordinary time-out event, so that the cycle can still be
    // drained and left. The queues are counted before that event, since it could queue commands of
    // its own and hide whether the refusal emptied them.
    if (last_answer_ == 0) {
      uint32_t total = 0;
      for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
        uint32_t count = 0;
        internal_mankprt_command_queue_state(manager_, q, &count, nullptr);
        total += count;
      }
      queued_after_failure_ = total;
      const uint32_t id = mankprt_event_interactive_state_timeout;
      EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &id, &code), 1);
    }
    std::vector<uint32_t> out;
    // The guard stops the loop after 100 commands: one that its pop refuses stays queued and could
    // otherwise be announced again without end. The normal way out is the answer that no command
    // is left, which comes before sync_leave.
    for (int guard = 0; guard < 100; ++guard) {
      int32_t has = 0;
      uint32_t id = 0;
      EXPECT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
      if (has == 0) break;
      pop(id);
      out.push_back(id);
    }
    EXPECT_EQ(mankprt_controller_sync_leave(manager_, &timeout_, &code), 1) << code;
    return out;
  }

  // A time-out cycle that queues the commands after its report, as another event would, and
  // runs `step` (the tick's share under test) inside it.
  template <typename Step>
  std::vector<uint32_t> timeout_cycle(std::initializer_list<uint32_t> commands, Step step,
                                      int64_t ms = 10) {
    return cycle(
        [&](uint32_t* c) {
          const uint32_t id = mankprt_event_interactive_state_timeout;
          const int32_t ok =
              mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
          // Pushed in list order, but the drain goes queue by queue, so the ids returned can come
          // in another order when the commands belong to different queues.
          for (uint32_t command : commands) internal_mankprt_command_push(manager_, command, 0);
          step();
          return ok;
        },
        ms);
  }
  std::vector<uint32_t> timeout_cycle(std::initializer_list<uint32_t> commands) {
    // A separate overload is needed because C++ does not deduce a template parameter such as Step
    // from a default argument.
    return timeout_cycle(commands, [] {});
  }

  // The mode is set before the cycle because the open pop copies the place from the model. Open
  // takes the pastille from closed to hidden, and show from hidden to shown. A failed ASSERT here
  // leaves only this helper, and the test goes on.
  void open_and_show() {
    ASSERT_EQ(vuipastille_set_pos_mode(pastille_, vuipastille_pos_default), 1);
    timeout_cycle({mankprt_command_pastille_open, mankprt_command_pastille_update_image,
                   mankprt_command_pastille_show});
    ASSERT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_shown);
  }

  // Capturing `id` by reference is fine here, as cycle() calls the report before it returns.
  template <typename Report>
  std::vector<uint32_t> id_event(Report report, uint32_t id) {
    return cycle([&](uint32_t* c) { return report(manager_, &id, c); });
  }

  // The position is always (17, -4), so a test can look for those numbers in the model; the
  // negative y is a valid one. Any id other than the moved event goes to the reposed report.
  std::vector<uint32_t> place_event(uint32_t id, int32_t screen, int32_t desktop) {
    const mankprt_pastille_place_record record{id, screen, desktop, 17, -4};
    return cycle([&](uint32_t* c) {
      return id == mankprt_event_pastille_moved
                 ? mankprt_ui_pastille_event_moved_report(manager_, &record, c)
                 : mankprt_ui_pastille_event_reposed_report(manager_, &record, c);
    });
  }

  static uint32_t code_of(uint32_t operation, uint32_t nnn) {
    return mankprt_code_of(mankprt_group_pastille, operation, nnn);
  }

  // Created in SetUp and destroyed in TearDown. The pastille below is obtained from it and is not
  // destroyed separately.
  mankprt manager_ = 0;
  vuipastille pastille_ = 0;
  bool first_ = true;
  uint32_t last_code_ = 0;
  int32_t last_answer_ = 0;
  // Written only when a report is refused; an accepted report leaves the older count standing, so
  // read it right after a refusal.
  uint32_t queued_after_failure_ = 0;
  int32_t timeout_ = 0;
  // Holds the last open popped, and each later open overwrites it.
  mankprt_pastille_open_record open_record_{};
};

using ids = std::vector<uint32_t>;

constexpr uint32_t site_show = mankprt_command_site_show;
constexpr uint32_t site_hide = mankprt_command_site_hide;

TEST_F(PastilleManager, OpenWithTheDefaultModeCarriesNoPlaceThenShowAndHide) {
  open_and_show();
  EXPECT_EQ(open_record_.command_id, mankprt_command_pastille_open);
  // The default mode reaches the record as 3007000. With it, the screen and the desktop are -1 and
  // both coordinates 0, which is how a record says that it carries no place.
  EXPECT_EQ(open_record_.position_mode, 3007000);
  EXPECT_EQ(open_record_.screen_id, -1);
  EXPECT_EQ(open_record_.virtual_desktop_id, -1);
  EXPECT_EQ(open_record_.x, 0);
  EXPECT_EQ(open_record_.y, 0);
  EXPECT_EQ(vuipastille_is_visible(pastille_), 1);

  // The close is refused while the pastille is shown: the queue keeps it.
  clock_ms += 10;
  uint32_t code = 0, record = 0;
  // This cycle is written out by hand because pop() expects every command to succeed, while the
  // close here has to fail.
  ASSERT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
  const uint32_t timeout_id = mankprt_event_interactive_state_timeout;
  ASSERT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout_id, &code),
            1);
  internal_mankprt_command_push(manager_, mankprt_command_pastille_close, 0);
  int32_t has = 0;
  uint32_t id = 0;
  ASSERT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
  ASSERT_EQ(id, mankprt_command_pastille_close);
  EXPECT_EQ(mankprt_ui_pastille_command_close_pop(manager_, &record, &code), 0);
  EXPECT_EQ(code, code_of(13, 8 + 201));
  // That this take succeeds proves the refused pop left the close in its queue. It also clears the
  // queue, so that the next call finds nothing more and the cycle can be left.
  EXPECT_EQ(internal_mankprt_command_take(manager_, mankprt_command_pastille_close), 1);
  ASSERT_EQ(mankprt_controller_get_next_command(manager_, &has, &id, &code), 1);
  int32_t timeout = 0;
  ASSERT_EQ(mankprt_controller_sync_leave(manager_, &timeout, &code), 1);

  // The same close passes once a hide has been popped before it: within one cycle the pastille
  // goes from shown to hidden to closed.
  EXPECT_EQ(timeout_cycle({mankprt_command_pastille_hide, mankprt_command_pastille_close}),
            (ids{mankprt_command_pastille_hide, mankprt_command_pastille_close}));
  EXPECT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_closed);
  EXPECT_EQ(vuipastille_is_visible(pastille_), 0);
}

TEST_F(PastilleManager, OpenAtTheStoredPlaceCarriesIt) {
  // The whole place is stored before the open is popped. Screen 0 and desktop 1 lie within the
  // ranges of the run, and all four values must come back unchanged in the record.
  ASSERT_EQ(vuipastille_set_pos_mode(pastille_, vuipastille_pos_stored), 1);
  const vuipastille_pos pos{300, 40};
  ASSERT_EQ(vuipastille_set_pos(pastille_, &pos), 1);
  ASSERT_EQ(vuipastille_set_screen_id(pastille_, 0), 1);
  ASSERT_EQ(vuipastille_set_virtual_desktop_id(pastille_, 1), 1);
  timeout_cycle({mankprt_command_pastille_open});
  EXPECT_EQ(open_record_.position_mode, 3007002);
  EXPECT_EQ(open_record_.screen_id, 0);
  EXPECT_EQ(open_record_.virtual_desktop_id, 1);
  EXPECT_EQ(open_record_.x, 300);
  EXPECT_EQ(open_record_.y, 40);
}

TEST_F(PastilleManager, EventsWhileHiddenAreRefusedAndEmptyTheQueues) {
  ASSERT_EQ(vuipastille_set_pos_mode(pastille_, vuipastille_pos_default), 1);
  // Open without show leaves the pastille hidden, the state in which its events are refused.
  timeout_cycle({mankprt_command_pastille_open});
  ASSERT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_hidden);
  const uint32_t events[] = {mankprt_event_pastille_open_site, mankprt_event_pastille_help,
                             mankprt_event_pastille_options, mankprt_event_pastille_show_all};
  for (uint32_t event : events) {
    cycle([&](uint32_t* c) {
      // Something must be queued before the report, or finding the queues empty after the refusal
      // would prove nothing.
      internal_mankprt_command_push(manager_, mankprt_command_about_show, 0);
      const uint32_t id = event;
      switch (event) {
        case mankprt_event_pastille_open_site:
          return mankprt_ui_pastille_event_select_open_kestrin_site_report(manager_, &id, c);
        case mankprt_event_pastille_help:
          return mankprt_ui_pastille_event_select_help_report(manager_, &id, c);
        case mankprt_event_pastille_options:
          return mankprt_ui_pastille_event_select_options_report(manager_, &id, c);
        default:
          return mankprt_ui_pastille_event_select_show_all_report(manager_, &id, c);
      }
    });
    EXPECT_EQ(last_answer_, 0) << event;
    // The operation part of the code changes with the event, while the last part, 5, is the same
    // for each of these refusals.
    EXPECT_EQ(last_code_, code_of(mankprt_op_pastille_event(event), 5)) << event;
    EXPECT_EQ(queued_after_failure_, 0u) << event;
  }
  // Screen 0 and desktop 0 are within range, so the refusal comes from the hidden state: it
  // carries 5, not the 6 or 7 of a bad screen or desktop.
  const mankprt_pastille_place_record place{mankprt_event_pastille_moved, 0, 0, 1, 1};
  cycle([&](uint32_t* c) { return mankprt_ui_pastille_event_moved_report(manager_, &place, c); });
  EXPECT_EQ(last_code_, code_of(11, 5));
}

TEST_F(PastilleManager, PlaceEventsCheckTheirRangesThenStoreThePlace) {
  open_and_show();
  struct Case {
    uint32_t event;
    int32_t screen;
    int32_t desktop;
    uint32_t nnn;  // 0: accepted
  };
  // Indexes start at 0: with one screen only 0 passes, with two desktops 0 and 1. A bad screen
  // gives 6 and a bad desktop 7. The two accepted rows use desktop 1, then 0, so the second store
  // has to change what the first one left.
  const Case cases[] = {
      {mankprt_event_pastille_reposed, 1, 0, 6},   // one screen only
      {mankprt_event_pastille_reposed, -1, 0, 6},
      {mankprt_event_pastille_moved, 0, -1, 7},
      {mankprt_event_pastille_moved, 0, 2, 7},     // two desktops
      {mankprt_event_pastille_reposed, 0, 1, 0},
      {mankprt_event_pastille_moved, 0, 0, 0},
  };
  for (const Case& c : cases) {
    place_event(c.event, c.screen, c.desktop);
    if (c.nnn != 0) {
      EXPECT_EQ(last_answer_, 0);
      EXPECT_EQ(last_code_, code_of(mankprt_op_pastille_event(c.event), c.nnn))
          << c.screen << " " << c.desktop;
    } else {
      EXPECT_EQ(last_answer_, 1) << last_code_;
      EXPECT_EQ(vuipastille_get_screen_id(pastille_), c.screen);
      EXPECT_EQ(vuipastille_get_virtual_desktop_id(pastille_), c.desktop);
      vuipastille_pos pos{};
      ASSERT_EQ(vuipastille_get_pos(pastille_, &pos), 1);
      EXPECT_EQ(pos.x, 17);
      EXPECT_EQ(pos.y, -4);
    }
  }
}

TEST_F(PastilleManager, MenuChoicesQueueTheirWindows) {
  open_and_show();
  // The site choice queues the show of the access window, not of a site, and help queues the about
  // window.
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_open_kestrin_site_report,
                     mankprt_event_pastille_open_site),
            (ids{mankprt_command_access_show}));
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_help_report, mankprt_event_pastille_help),
            (ids{mankprt_command_about_show}));
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_options_report,
                     mankprt_event_pastille_options),
            ids{});
  // A closed list window is opened and filled before it is shown; an opened one is only shown.
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_recently_visited_report,
                     mankprt_event_pastille_recents),
            (ids{mankprt_command_recents_open, mankprt_command_recents_update_list,
                 mankprt_command_recents_show}));
  // Setting the state by hand makes the favorites window count as opened, so the open and the list
  // update that recents needed just before are left out.
  ASSERT_EQ(vuifavorites_set_technical_state(mankprt_get_favorites(manager_),
                                             vuifavorites_state_hidden),
            1);
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_favorites_report,
                     mankprt_event_pastille_favorites),
            (ids{mankprt_command_favorites_show}));
}

TEST_F(PastilleManager, ShowAllAndHideAllFollowTheWindowOrder) {
  open_and_show();
  const mankprt_dialog_models* dialogs = internal_mankprt_dialogs_of(manager_);
  mankprt_site_models* sites = internal_mankprt_sites_of(manager_);
  mankprt_form_models* forms = internal_mankprt_forms_of(manager_);
  // Everything opened and hidden: about, access, error, sites 3 and 9 displayed (site 5 still
  // opening), an active entry, both lists.
  ASSERT_EQ(vuiabout_open(dialogs->about), 1);
  ASSERT_EQ(vuiaccess_open(dialogs->access), 1);
  ASSERT_EQ(vuierror_open(dialogs->error), 1);
  for (uint32_t slot : {3u, 9u}) {
    // The handles are 0x103 and 0x109. The first is used again below as the entry's site, which
    // makes the entry active and ties it to slot 3.
    sites->slots[slot].handle_site = 0x100 + slot;
    ASSERT_EQ(vuiksite_set_technical_state(sites->slots[slot].model, vuiksite_state_displayed), 1);
  }
  ASSERT_EQ(vuiksite_set_technical_state(sites->slots[5].model, vuiksite_state_opening), 1);
  forms->entry_site = 0x103;
  ASSERT_EQ(vuirecents_set_technical_state(mankprt_get_recents(manager_), vuirecents_state_hidden),
            1);
  ASSERT_EQ(vuifavorites_set_technical_state(mankprt_get_favorites(manager_),
                                             vuifavorites_state_hidden),
            1);

  // Only slots 3 and 9 give a site show, hence two of them in the list; slot 5 is still opening
  // and is passed over. The pastille, already shown, is not queued either.
  const ids shown = cycle([&](uint32_t* c) {
    const uint32_t id = mankprt_event_pastille_show_all;
    const int32_t ok = mankprt_ui_pastille_event_select_show_all_report(manager_, &id, c);
    return ok;
  });
  // Queued in the window order; drained queue by queue (the error window's show waits in the
  // third queue).
  EXPECT_EQ(shown, (ids{mankprt_command_about_show, mankprt_command_access_show, site_show,
                        site_show, mankprt_command_entry_show, mankprt_command_recents_show,
                        mankprt_command_favorites_show, mankprt_command_error_show}));

  // Now everything visible: show all queues nothing, hide all hides all but the pastille.
  ASSERT_EQ(vuiabout_set_visibility(dialogs->about, 1), 1);
  // The shows drained above were only taken, so these models still count as hidden until their
  // visibility is set here.
  ASSERT_EQ(vuiaccess_set_visibility(dialogs->access, 1), 1);
  ASSERT_EQ(vuierror_set_visibility(dialogs->error, 1), 1);
  for (uint32_t slot : {3u, 9u}) {
    ASSERT_EQ(vuiksite_set_visibility(sites->slots[slot].model, 1), 1);
  }
  ASSERT_EQ(vuientry_set_visibility(forms->entry, 1), 1);
  ASSERT_EQ(vuirecents_set_visibility(mankprt_get_recents(manager_), 1), 1);
  ASSERT_EQ(vuifavorites_set_visibility(mankprt_get_favorites(manager_), 1), 1);
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_show_all_report,
                     mankprt_event_pastille_show_all),
            ids{});
  // The list is in drain order, so it does not by itself tell in which order the hides were queued
  // across the queues.
  EXPECT_EQ(id_event(mankprt_ui_pastille_event_select_hide_all_report,
                     mankprt_event_pastille_hide_all),
            (ids{mankprt_command_error_hide, mankprt_command_entry_hide,
                 mankprt_command_recents_hide, mankprt_command_favorites_hide,
                 mankprt_command_about_hide, mankprt_command_access_hide, site_hide, site_hide}));
  EXPECT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_shown);
  // The made-up site is detached from the entry again before TearDown destroys the manager.
  forms->entry_site = 0;
}

TEST_F(PastilleManager, AHeldLookupAnimatesThenTheCycleRunsOutToRest) {
  open_and_show();
  // A time-out cycle of 20 ms whose tick animates the pastille; a running lookup is stood in for
  // by the hold taken before the report.
  const auto animated_cycle = [&](bool hold) {
    return cycle(
        [&](uint32_t* c) {
          // The hold comes before the report because the animation step runs inside it. It is
          // taken anew in each cycle that stands for a running lookup; cycles without it let the
          // animation run out.
          if (hold) internal_mankprt_lookup_animation_hold(manager_);
          const uint32_t id = mankprt_event_interactive_state_timeout;
          return mankprt_controller_event_interactive_state_timeout_report(manager_, &id, c);
        },
        20);
  };
  // At rest without a lookup: nothing happens.
  EXPECT_EQ(animated_cycle(false), ids{});
  // At rest the animation does not ask to be woken after 20 ms.
  EXPECT_NE(timeout_, 20);
  // 20 ms cycles with a lookup: 23 units each, frame 1 at the third; the picture is queued only
  // when a frame is decoded, and the cycle comes back within 20 ms.
  const ids image{mankprt_command_pastille_update_image};
  EXPECT_EQ(animated_cycle(true), image);  // frame 0 decoded
  EXPECT_LE(timeout_, 20);
  EXPECT_EQ(animated_cycle(true), image);  // still frame 0
  EXPECT_EQ(animated_cycle(true), image);  // frame 1
  // Three held cycles of 23 units make 69. After the second the counter stood at 46, still in
  // frame 0. The next cycle goes on to 92, which stays in frame 1, so no picture is queued.
  EXPECT_EQ(vuipastille_get_animation_counter(pastille_), 69u);
  EXPECT_EQ(animated_cycle(true), ids{});  // frame 1 again: nothing decoded
  EXPECT_LE(timeout_, 20);
  // The lookup ends mid-cycle: the pastille keeps moving without the hold, then rests at frame 0.
  int cycles = 0;
  // The limit of 100 cycles, two scripted seconds, turns an animation that never rests into a
  // failed check instead of a hang. The time-out is checked in each pass, including the one that
  // brings the pastille to rest.
  while (vuipastille_is_update_image_in_motion(pastille_) != 0 && cycles < 100) {
    animated_cycle(false);
    EXPECT_LE(timeout_, 20);
    ++cycles;
  }
  EXPECT_LT(cycles, 100);
  EXPECT_EQ(vuipastille_get_animation_counter(pastille_), 0u);
  EXPECT_EQ(animated_cycle(false), ids{});
}

TEST_F(PastilleManager, AFailingAnimationRaisesItsCausesInOrder) {
  open_and_show();
  // The animation step is called directly rather than through cycle(), so that the failing
  // allocation is armed around that one call and hits nothing else.
  clock_ms += 20;
  uint32_t code = 0;
  ASSERT_EQ(mankprt_controller_sync_enter(manager_, 20, &code), 1);
  internal_mankprt_lookup_animation_hold(manager_);
  // The decode of the frame cannot allocate.
  callmem_fail_allocations(0, 1);
  const int32_t ok = internal_mankprt_ui_pastille_animate(manager_);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(ok, 0);
  uint32_t raised = 0, cause = 0;
  ASSERT_EQ(mankprtinterr_get_error_info(mankprt_get_error_holder(manager_), &raised, &cause), 1);
  EXPECT_EQ(raised, 1u);
  // The error holder gives the cause of the animation step itself, which is how a caller learns
  // where the failed decode came from.
  EXPECT_EQ(cause, mankprt_cause_pastille_animation);
  // A closed pastille is not animated, whatever holds it.
  ASSERT_EQ(vuipastille_set_technical_state(pastille_, vuipastille_state_closed), 1);
  // A closed pastille counts as success, not as an error. Queue 0 is still empty afterwards, so
  // neither the failed step nor the skipped one left a command there.
  EXPECT_EQ(internal_mankprt_ui_pastille_animate(manager_), 1);
  uint32_t count = 0;
  internal_mankprt_command_queue_state(manager_, 0, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(PastilleManager, TheShutdownHidesAShownPastille) {
  // The pastille is still closed here, so the hide succeeds without queuing anything; only a shown
  // pastille gets the command.
  EXPECT_EQ(internal_mankprt_ui_pastille_hide(manager_), 1);
  uint32_t count = 0;
  internal_mankprt_command_queue_state(manager_, 2, &count, nullptr);
  EXPECT_EQ(count, 0u);
  open_and_show();
  EXPECT_EQ(timeout_cycle({}, [&] { internal_mankprt_ui_pastille_hide(manager_); }),
            (ids{mankprt_command_pastille_hide}));
}

}  // namespace

namespace {

TEST_F(PastilleManager, CloseAllClosesTheDisplayedSites) {
  open_and_show();
  mankprt_site_models* sites = internal_mankprt_sites_of(manager_);
  sites->slots[2].handle_site = 0x102;
  // Kept in step with the single slot filled by hand, so that the manager's count agrees with its
  // slots.
  sites->open_count = 1;
  ASSERT_EQ(vuiksite_set_technical_state(sites->slots[2].model, vuiksite_state_displayed), 1);
  ASSERT_EQ(vuiksite_set_visibility(sites->slots[2].model, 1), 1);
  const ids drained = id_event(mankprt_ui_pastille_event_select_close_all_report,
                               mankprt_event_pastille_close_all);
  EXPECT_EQ(last_answer_, 1) << last_code_;
  // The close may drain other commands as well, so only the presence of the site's hide is
  // checked, not the whole list.
  EXPECT_NE(std::find(drained.begin(), drained.end(), site_hide), drained.end());
  // Both states are accepted: the site may still be closing at the end of the cycle or have given
  // its slot back already.
  const int32_t state = vuiksite_get_technical_state(sites->slots[2].model);
  EXPECT_TRUE(state == vuiksite_state_closing || state == vuiksite_state_free) << state;
  EXPECT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_shown);
}

TEST_F(PastilleManager, ExitStartsTheShutdownAndASecondExitDoesNothing) {
  open_and_show();
  const ids first =
      id_event(mankprt_ui_pastille_event_select_exit_report, mankprt_event_pastille_exit);
  EXPECT_EQ(last_answer_, 1) << last_code_;
  EXPECT_EQ(mankprt_controller_get_state(manager_), mankprt_state_shutting_down);
  // No site is open: the pastille is hidden, then closed, then the shutdown is asked for, last.
  ASSERT_GE(first.size(), 3u);
  // Other commands may come first, so only the last three are compared. The size check above must
  // stay ahead of this line, since end() - 3 is not valid on a shorter list.
  EXPECT_EQ(ids(first.end() - 3, first.end()),
            (ids{mankprt_command_pastille_hide, mankprt_command_pastille_close,
                 mankprt_command_shutdown}));
  // The cycle popped the hide and then the close; in the other order the close would have been
  // refused, as the pastille was shown.
  EXPECT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_closed);
  // While shutting down the event is accepted whatever the pastille's state and does nothing of
  // its own: the lists are not saved again.
  const ids second =
      id_event(mankprt_ui_pastille_event_select_exit_report, mankprt_event_pastille_exit);
  EXPECT_EQ(last_answer_, 1) << last_code_;
  // The close commands of the two list windows serve as the sign of a second save: none may be
  // queued by the repeated exit.
  EXPECT_EQ(std::count(second.begin(), second.end(), mankprt_command_recents_close), 0);
  EXPECT_EQ(std::count(second.begin(), second.end(), mankprt_command_favorites_close), 0);
}

}  // namespace

namespace {

TEST_F(PastilleManager, TheRunSharesQueueTheLanguageThenOpenPictureAndShow) {
  // Both calls share one step, so the list shows the language first and the three commands of the
  // open after it. The language command is just taken by pop().
  EXPECT_EQ(timeout_cycle({},
                          [&] {
                            EXPECT_EQ(internal_mankprt_ui_pastille_relabel(manager_), 1);
                            EXPECT_EQ(internal_mankprt_ui_pastille_open_at_run(manager_), 1);
                          }),
            (ids{mankprt_command_pastille_update_language, mankprt_command_pastille_open,
                 mankprt_command_pastille_update_image, mankprt_command_pastille_show}));
  EXPECT_EQ(vuipastille_get_technical_state(pastille_), vuipastille_state_shown);
  // No mode is set in this test, so this is the one the pastille had after the run.
  EXPECT_EQ(open_record_.position_mode, 3007000);
}

TEST_F(PastilleManager, ANewScaleRedrawsThePictureAtRestOnly) {
  open_and_show();
  // Reads the width from the image the pastille holds at the time of the call; the null arguments
  // skip the other values.
  const auto width = [&] {
    bmp_size size{};
    bmp_rgba_get_data(vuipastille_get_image(pastille_), &size, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    return size.width;
  };
  EXPECT_EQ(timeout_cycle({}, [&] { internal_mankprt_ui_pastille_apply_scale(manager_, 2000); }),
            (ids{mankprt_command_pastille_update_image}));
  EXPECT_EQ(width(), 128);
  // In the middle of the animation the frame stays until the next frame change.
  ASSERT_EQ(vuipastille_update_image(pastille_, 2000, 100, 0, nullptr), 1);
  // (Outside a cycle, so that no tick moves the animation on.)
  EXPECT_EQ(internal_mankprt_ui_pastille_apply_scale(manager_, 500), 1);
  // The scale was accepted without a redraw: no picture is queued and the width is still the 128
  // of scale 2000.
  uint32_t queued = 0;
  internal_mankprt_command_queue_state(manager_, 0, &queued, nullptr);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(width(), 128);
  // Back at rest, a scale without pictures raises 510 first.
  ASSERT_EQ(vuipastille_update_image(pastille_, 2000, 1000, 1, nullptr), 1);
  // Confirms that the direct update ended the motion; while it lasted, a new scale would not have
  // led to a redraw and the failure below could not be reached.
  ASSERT_EQ(vuipastille_is_update_image_in_motion(pastille_), 0);
  // At rest the picture has to be redrawn at once, so the scale 800, for which there are no
  // pictures, fails here and leaves its cause in the error holder.
  EXPECT_EQ(internal_mankprt_ui_pastille_apply_scale(manager_, 800), 0);
  uint32_t cause = 0;
  ASSERT_EQ(mankprtinterr_get_error_info(mankprt_get_error_holder(manager_), nullptr, &cause), 1);
  EXPECT_EQ(cause, mankprt_cause_pastille_scale);
}

}  // namespace
