// The recently visited and favourites windows as the controller drives them: the state machine of
// their pops, the cancel and clear events, the argument pools of the list pop and the closing
// operations of the shutdown sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ctxlib/ctxlib.h"
#include "kprt/kprt-internal.h"
#include "mankprt/mankprt.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/units_fixture.h"

namespace {

namespace fs = std::filesystem;

// Builds the GUI information that SetUp reports in the run event; with it the report is expected
// to answer 1.
mankprt_gui_information good_gui() { return manager_run_gui(mankprt_encoding_utf8); }

// Brings a manager up to the point where its run event has been accepted and its queues are empty,
// inside an open cycle. A test then reports an event or calls an internal function, and drain()
// pops what was queued; each pop goes through pop_any(), which leaves the result code in codes_
// and the arguments in the last_ fields for the test to compare.
class ListWindows : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    UnitsUpTo::SetUp();
    folders_.set_up();
    // The lists' folder: the output folder's "config" folder, which the run event makes.
    folder_ = folders_.output + "/config";
    manager_ = mankprt_object_create();
    ASSERT_NE(manager_, 0u);
    ASSERT_EQ(mankprt_init(manager_), 1);
    uint32_t code = 0;
    ASSERT_EQ(mankprt_controller_start(manager_, &code), 1);
    // The context is created for a manager that is already initialised and started; every pop and
    // every window event of the tests goes through it. TearDown destroys it before the manager.
    ASSERT_EQ(ctxlib_context_create(manager_, buffer_record{0, nullptr}, &context_), 1);
    recents_ = mankprt_get_recents(manager_);
    favorites_ = mankprt_get_favorites(manager_);
    // The tests start from closed windows: the refusals they expect first depend on it.
    ASSERT_EQ(vuirecents_get_technical_state(recents_), vuirecents_state_closed);
    // The first cycle, with the run event.
    ASSERT_EQ(mankprt_controller_sync_enter(manager_, -1, &code), 1);
    const mankprt_gui_information g = good_gui();
    ASSERT_EQ(mankprt_controller_event_run_report(manager_, &g, &code), 1) << code;
    // The run's own commands are the road tests' matter: set aside here.
    internal_mankprt_command_queues_empty(manager_);
  }
  void TearDown() override {
    ctxlib_context_acquire(context_);
    ctxlib_context_destroy(context_);
    EXPECT_EQ(mankprt_object_destroy(manager_), 1);
    srvrootpaths_clear();
    fs::remove_all(folder_);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // Ends the cycle (popping nothing more) and opens the next one.
  void next_cycle() {
    int32_t has = 0, timeout = 0;
    uint32_t id = 0, code = 0;
    while (mankprt_controller_get_next_command(manager_, &has, &id, &code) == 1 && has == 1) {
      ASSERT_TRUE(pop_any(id)) << id;
    }
    ASSERT_EQ(mankprt_controller_sync_leave(manager_, &timeout, &code), 1) << code;
    // Each cycle takes one event report that succeeds in these tests, so a test that needs another
    // one calls next_cycle() first.
    ASSERT_EQ(mankprt_controller_sync_enter(manager_, 10, &code), 1);
  }
  // The commands an event left in the queues, in order, each popped through its export.
  std::vector<uint32_t> drain() {
    std::vector<uint32_t> ids;
    int32_t has = 0;
    uint32_t id = 0, code = 0;
    while (mankprt_controller_get_next_command(manager_, &has, &id, &code) == 1 && has == 1) {
      ids.push_back(id);
      if (!pop_any(id)) break;
    }
    return ids;
  }
  // Queues the commands after a time-out event and pops them in order: the result codes.
  std::vector<kprt_result_code> run(std::vector<uint32_t> commands) {
    next_cycle();
    const uint32_t timeout_id = mankprt_event_interactive_state_timeout;
    uint32_t code = 0;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a vector cannot do.
    EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout_id, &code),
              1);
    for (uint32_t command : commands) internal_mankprt_command_push(manager_, command, 0);
    // next_cycle() may have popped leftovers and recorded their codes; they are dropped so that
    // the result holds only the codes of the commands pushed here.
    codes_.clear();
    drain();
    return codes_;
  }

  // Tests that queue commands through internal functions call this before drain(). The tests of
  // the cancel and clear events do not need it, as the accepted report of the window event takes
  // its place in the cycle.
  void report_timeout() {
    const uint32_t timeout_id = mankprt_event_interactive_state_timeout;
    uint32_t code = 0;
    EXPECT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout_id, &code),
              1);
  }

  // Pops one command through the export that matches its id, with a record of the kind that export
  // fills. The answer is true only for code 200. An id outside the switch answers false and adds
  // nothing to codes_, so a missing entry there means an unknown command, not a refused one.
  bool pop_any(uint32_t id) {
    kprt_result_code code = 0;
    kprt_argument_pool pool = 0;
    kprt_command_record plain{};
    kprt_command_flag_record flag{};
    kprt_command_text_list_record list{};
    kprt_recents_update_language_record recents_labels{};
    kprt_favorites_update_language_record favorites_labels{};
    switch (id) {
      case mankprt_command_recents_open: kprt_ui_recents_command_open_pop(context_, &plain, &code); break;
      case mankprt_command_recents_close: kprt_ui_recents_command_close_pop(context_, &plain, &code); break;
      case mankprt_command_recents_show: kprt_ui_recents_command_show_pop(context_, &plain, &code); break;
      case mankprt_command_recents_hide: kprt_ui_recents_command_hide_pop(context_, &plain, &code); break;
      case mankprt_command_recents_update_menu:
        kprt_ui_recents_command_update_menu_pop(context_, &flag, &code);
        // Stored whatever the result code is: after a refused pop this is what the record holds,
        // so the code has to be checked as well.
        last_active_ = flag.active;
        break;
      case mankprt_command_recents_update_list:
        kprt_ui_recents_command_update_list_pop(context_, &list, &code, &pool);
        // Copying the record copies the pointer to the texts, not the texts. The pool is therefore
        // kept in last_pool_ and the test destroys it with free_last_pool() once it has read them.
        last_list_ = list;
        last_pool_ = pool;
        break;
      case mankprt_command_recents_update_language:
        kprt_ui_recents_command_update_language_pop(context_, &recents_labels, &code, &pool);
        // The texts are copied into strings by pointer and size, because their pool is destroyed
        // at the end of this function, before the test compares them.
        last_labels_ = {};
        for (const kprt_text_argument& t : recents_labels.texts) {
          last_labels_.emplace_back(static_cast<const char*>(t.pointer), t.size);
        }
        break;
      case mankprt_command_favorites_open: kprt_ui_favorites_command_open_pop(context_, &plain, &code); break;
      case mankprt_command_favorites_close: kprt_ui_favorites_command_close_pop(context_, &plain, &code); break;
      case mankprt_command_favorites_show: kprt_ui_favorites_command_show_pop(context_, &plain, &code); break;
      case mankprt_command_favorites_hide: kprt_ui_favorites_command_hide_pop(context_, &plain, &code); break;
      case mankprt_command_favorites_update_menu:
        kprt_ui_favorites_command_update_menu_pop(context_, &flag, &code);
        last_active_ = flag.active;
        break;
      case mankprt_command_favorites_update_list:
        kprt_ui_favorites_command_update_list_pop(context_, &list, &code, &pool);
        last_list_ = list;
        last_pool_ = pool;
        break;
      case mankprt_command_favorites_update_language:
        kprt_ui_favorites_command_update_language_pop(context_, &favorites_labels, &code, &pool);
        break;
      default:
        return false;
    }
    // A pop that hands out a pool leaves its destruction to the caller. The language pools end
    // here; those of the two list pops have to outlive the call, since last_list_ still points to
    // their texts.
    if (pool != 0 && id != mankprt_command_recents_update_list &&
        id != mankprt_command_favorites_update_list) {
      ctxlib_mempool_destroy(pool);
    }
    codes_.push_back(code);
    return code == 200;
  }

  // To be called after the last read of last_list_.texts and before another list pop, which would
  // overwrite the handle. Setting it to 0 makes a second call do nothing.
  void free_last_pool() {
    if (last_pool_ != 0) ctxlib_mempool_destroy(last_pool_);
    last_pool_ = 0;
  }

  std::string folder_;
  mankprt manager_ = 0;
  ctxlib_context context_ = 0;
  // Both models are obtained from the manager and are not destroyed by the fixture.
  vuirecents recents_ = 0;
  vuifavorites favorites_ = 0;
  // One code for each pop, in order, from next_cycle() as well as from drain(); only run() empties
  // it.
  std::vector<kprt_result_code> codes_;
  // Starts at -1 so that a flag of 0 taken from a menu command differs from no menu command at
  // all.
  int32_t last_active_ = -1;
  kprt_command_text_list_record last_list_{};
  kprt_argument_pool last_pool_ = 0;
  std::vector<std::string> last_labels_;
};

// The codes of the two windows differ in their first three digits: a refused close is 412202201
// for the recents and 413202201 for the favourites.
TEST_F(ListWindows, TransitionsAndTheirRefusals) {
  // Recents: close, hide and show refused while closed; open, show, show again, hide, close.
  EXPECT_EQ(run({mankprt_command_recents_close}), (std::vector<kprt_result_code>{412202201}));
  EXPECT_EQ(run({mankprt_command_recents_hide}), (std::vector<kprt_result_code>{412207201}));
  EXPECT_EQ(run({mankprt_command_recents_show}), (std::vector<kprt_result_code>{412206201}));
  // Both commands are pushed before either is popped, so the show is judged by the state at its
  // pop, after the open has taken effect, and not by the state when it was queued.
  EXPECT_EQ(run({mankprt_command_recents_open, mankprt_command_recents_show}),
            (std::vector<kprt_result_code>{200, 200}));
  EXPECT_EQ(vuirecents_get_technical_state(recents_), vuirecents_state_shown);
  EXPECT_EQ(vuirecents_is_visible(recents_), 1);
  EXPECT_EQ(run({mankprt_command_recents_show}), (std::vector<kprt_result_code>{200}));
  EXPECT_EQ(run({mankprt_command_recents_open}), (std::vector<kprt_result_code>{412201201}));
  // A shown window cannot be closed directly. The refusal carries the same code as closing a
  // window that is already closed, so the code alone does not tell which state refused it.
  EXPECT_EQ(run({mankprt_command_recents_close}), (std::vector<kprt_result_code>{412202201}));
  EXPECT_EQ(run({mankprt_command_recents_hide, mankprt_command_recents_close}),
            (std::vector<kprt_result_code>{200, 200}));
  EXPECT_EQ(vuirecents_get_technical_state(recents_), vuirecents_state_closed);
  EXPECT_EQ(vuirecents_is_visible(recents_), 0);
  // Favourites share the machine, under their own group.
  EXPECT_EQ(run({mankprt_command_favorites_close}), (std::vector<kprt_result_code>{413202201}));
  // A hidden window is still open: after open, show and hide the state is hidden, and it would
  // take a close to reach closed.
  EXPECT_EQ(run({mankprt_command_favorites_open, mankprt_command_favorites_show,
                 mankprt_command_favorites_hide}),
            (std::vector<kprt_result_code>{200, 200, 200}));
  EXPECT_EQ(vuifavorites_get_technical_state(favorites_), vuifavorites_state_hidden);
}

TEST_F(ListWindows, LabelsGoOutInSlotOrder) {
  EXPECT_EQ(run({mankprt_command_recents_update_language}), (std::vector<kprt_result_code>{200}));
  // Comparing whole vectors checks the number of texts and their order together: the title comes
  // first, then the three button texts.
  EXPECT_EQ(last_labels_, (std::vector<std::string>{"Recents visited", "Open", "Cancel", "Clear"}));
}

TEST_F(ListWindows, CancelAndClearNeedTheWindowShown) {
  next_cycle();
  kprt_result_code code = 0;
  const kprt_event_record cancel{KPRT_EVENT_RECENTS_CANCEL};
  const kprt_event_record clear{KPRT_EVENT_RECENTS_CLEAR};
  const kprt_event_record favorites_cancel{KPRT_EVENT_FAVORITES_CANCEL};
  // The window has been closed since SetUp, so the reports answer 0 with a code ending in 009.
  EXPECT_EQ(kprt_ui_recents_event_cancel_report(context_, &cancel, &code), 0);
  EXPECT_EQ(code, 412101009);
  EXPECT_EQ(kprt_ui_recents_event_clear_report(context_, &clear, &code), 0);
  EXPECT_EQ(code, 412102009);
  // A cancel record given to the clear report. The window is closed too, yet the code ends in 002
  // and not in 009, so the event's id is checked before the window's state.
  EXPECT_EQ(kprt_ui_recents_event_clear_report(context_, &cancel, &code), 0);
  EXPECT_EQ(code, 412102002);
  EXPECT_EQ(kprt_ui_favorites_event_cancel_report(context_, &favorites_cancel, &code), 0);
  EXPECT_EQ(code, 413101009);

  // Shown: clear empties the list and queues update_list (count 0, no texts, a pool) then
  // update_menu (0).
  const ustring key = ustring_object_create();
  ustring_from_string(key, "a*b", 0);
  // Goes straight to the model and queues nothing: the drain below finds only the two commands of
  // the clear event.
  ASSERT_EQ(vuirecents_ka_visited(recents_, key, key), 1);
  ustring_object_destroy(key);
  ASSERT_EQ(vuirecents_set_technical_state(recents_, vuirecents_state_shown), 1);
  // Accepted in the same cycle as the refused reports above: a refusal does not use up the cycle's
  // event.
  ASSERT_EQ(kprt_ui_recents_event_clear_report(context_, &clear, &code), 1);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(drain(), (std::vector<uint32_t>{mankprt_command_recents_update_list,
                                            mankprt_command_recents_update_menu}));
  EXPECT_EQ(last_list_.command_id, KPRT_COMMAND_RECENTS_UPDATE_LIST);
  EXPECT_EQ(last_list_.count, 0u);
  EXPECT_EQ(last_list_.texts, nullptr);
  EXPECT_NE(last_pool_, 0u);
  // Even an empty list comes with a pool, so it has to be destroyed although there are no texts.
  free_last_pool();
  EXPECT_EQ(last_active_, 0);
  // The emptied list is written at once.
  EXPECT_EQ(vuirecents_is_changed(recents_), 0);
  // Read in binary, so the comparison covers the exact bytes, the final line break included.
  std::ifstream file(folder_ + "/recents.xml", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
            "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<recents/>\n");

  // Cancel queues hide then close.
  next_cycle();
  // Accepted without showing the window again, so the clear event left it shown. The drain that
  // follows moves it from shown to hidden to closed.
  ASSERT_EQ(kprt_ui_recents_event_cancel_report(context_, &cancel, &code), 1);
  EXPECT_EQ(drain(), (std::vector<uint32_t>{mankprt_command_recents_hide,
                                            mankprt_command_recents_close}));
  EXPECT_EQ(vuirecents_get_technical_state(recents_), vuirecents_state_closed);
}

TEST_F(ListWindows, ListPopCarriesTheDisplayTexts) {
  // The two strings are created in place and the site holds their only handles, so they are
  // destroyed through it after the add.
  const vuifavorites_site site{ustring_object_create(), ustring_object_create(), 0, 0, -1, 1000};
  ustring_from_string(site.key, "a*b", 0);
  // The display text differs from the key only in its first letter, so the comparison below fails
  // if the pop sends the key instead.
  ustring_from_string(site.display_text, "A*b", 0);
  ASSERT_EQ(vuifavorites_add_favorite(favorites_, &site), 1);
  ustring_object_destroy(site.key);
  ustring_object_destroy(site.display_text);
  // The favourites window has not been opened: unlike show and hide, the list pop is not refused
  // in the closed state.
  EXPECT_EQ(run({mankprt_command_favorites_update_list}), (std::vector<kprt_result_code>{200}));
  ASSERT_EQ(last_list_.count, 1u);
  EXPECT_EQ(std::string(static_cast<const char*>(last_list_.texts[0].pointer),
                        last_list_.texts[0].size),
            "A*b");
  free_last_pool();
}

TEST_F(ListWindows, SaveCloseQueuesHideAndCloseThenSaves) {
  // The starting states decide what is queued: a shown window needs hide and close, a hidden one
  // only close.
  ASSERT_EQ(vuirecents_set_technical_state(recents_, vuirecents_state_shown), 1);
  ASSERT_EQ(vuifavorites_set_technical_state(favorites_, vuifavorites_state_hidden), 1);
  // Clearing marks the recents as changed even though they were already empty; without that there
  // would be nothing to save.
  vuirecents_clear_data(recents_);
  next_cycle();
  const uint32_t timeout_id = mankprt_event_interactive_state_timeout;
  uint32_t code = 0;
  ASSERT_EQ(mankprt_controller_event_interactive_state_timeout_report(manager_, &timeout_id, &code),
            1);
  ASSERT_EQ(internal_mankprt_ui_recents_save_close(manager_), 1);
  ASSERT_EQ(internal_mankprt_ui_favorites_save_close(manager_), 1);
  // Checked before the drain: the file is written while the hide and close commands are still
  // waiting in the queue.
  EXPECT_TRUE(fs::exists(folder_ + "/recents.xml"));
  // Nothing changed in the favourites: nothing written.
  EXPECT_FALSE(fs::exists(folder_ + "/favorites.xml"));
  EXPECT_EQ(drain(), (std::vector<uint32_t>{mankprt_command_recents_hide,
                                            mankprt_command_recents_close,
                                            mankprt_command_favorites_close}));
}

TEST_F(ListWindows, AFailedSaveRaisesItsTwoCauses) {
  vuirecents_clear_data(recents_);
  // Takes away both the root paths and the folder, so the save has nowhere to write. TearDown
  // repeats the two calls, and remove_all does not fail on a missing folder.
  srvrootpaths_clear();
  fs::remove_all(folder_);
  EXPECT_EQ(internal_mankprt_ui_recents_save_close(manager_), 0);
  uint32_t code = 0;
  internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager_), 2012005, &code);
  // The causes kept in the error holder are added to the base code: 2012005 + 525 = 2012530.
  EXPECT_EQ(code, 2012005u + 525u);
  // The list stays marked as changed after the failure, so its content still counts as unsaved.
  EXPECT_EQ(vuirecents_is_changed(recents_), 1);
}

}  // namespace

namespace {

TEST_F(ListWindows, VisitsQueueTheListAndTheFirstOneTheMenu) {
  next_cycle();
  const ustring a = ustring_object_create();
  const ustring b = ustring_object_create();
  ustring_from_string(a, "a*b", 0);
  ustring_from_string(b, "c*d", 0);
  // The first visit fills an empty list and queues update_menu; the second finds it filled and
  // queues nothing more.
  ASSERT_EQ(internal_mankprt_ui_recents_visited(manager_, a, a), 1);
  ASSERT_EQ(internal_mankprt_ui_recents_visited(manager_, b, b), 1);
  uint32_t count = 0;
  internal_mankprt_command_queue_state(manager_, 1, &count, nullptr);
  EXPECT_EQ(count, 1u);  // update_menu alone: the window is closed
  // Hidden is enough for visits to send the list; the window need not be shown.
  ASSERT_EQ(vuirecents_set_technical_state(recents_, vuirecents_state_hidden), 1);
  // Saving resets the changed mark, so the check after the next visit concerns that visit alone.
  ASSERT_EQ(vuirecents_data_save(recents_), 1);
  // The head again: nothing changes, yet the list is sent.
  ASSERT_EQ(internal_mankprt_ui_recents_visited(manager_, b, b), 1);
  EXPECT_EQ(vuirecents_is_changed(recents_), 0);
  internal_mankprt_command_queue_state(manager_, 1, &count, nullptr);
  // Nothing has been popped since the first count: the update_menu from before plus one
  // update_list.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(internal_mankprt_ui_recents_visited(manager_, 0, b), 0);
  uint32_t code = 0;
  internal_mankprt_compose_failure_code(mankprt_get_error_holder(manager_), 0, &code);
  // With a base of 0 the composed code is the cause alone.
  EXPECT_EQ(code, 526u);
  ustring_object_destroy(a);
  ustring_object_destroy(b);
}

TEST_F(ListWindows, RemovingTheLastFavouriteQueuesTheMenu) {
  next_cycle();
  const ustring a = ustring_object_create();
  const ustring b = ustring_object_create();
  ustring_from_string(a, "a*b", 0);
  ustring_from_string(b, "c*d", 0);
  // Each string serves as both key and display text, so there are two handles to destroy at the
  // end, not four.
  const vuifavorites_site first{a, a, 0, 0, -1, 1000};
  const vuifavorites_site second{b, b, 0, 0, -1, 1000};
  ASSERT_EQ(internal_mankprt_ui_favorites_add(manager_, &first, 7), 1);
  ASSERT_EQ(internal_mankprt_ui_favorites_add(manager_, &second, 8), 1);
  // The same site with the same number is refused the second time, and the count below shows that
  // the refusal queued nothing.
  EXPECT_EQ(internal_mankprt_ui_favorites_add(manager_, &second, 8), 0);
  // One favourite remains, so the menu stays active and no command is added.
  ASSERT_EQ(internal_mankprt_ui_favorites_remove(manager_, a, 7), 1);
  uint32_t count = 0;
  internal_mankprt_command_queue_state(manager_, 1, &count, nullptr);
  EXPECT_EQ(count, 1u);  // the menu once, when the first one came
  report_timeout();
  // Takes the first menu command out of the queue; otherwise the last drain would return two of
  // them.
  drain();
  next_cycle();
  // The list becomes empty here, which queues the menu command again, this time with the flag at
  // 0.
  ASSERT_EQ(internal_mankprt_ui_favorites_remove(manager_, b, 8), 1);
  report_timeout();
  EXPECT_EQ(drain(), (std::vector<uint32_t>{mankprt_command_favorites_update_menu}));
  EXPECT_EQ(last_active_, 0);
  ustring_object_destroy(a);
  ustring_object_destroy(b);
}

TEST_F(ListWindows, TheRunPartLoadsBothListsAndQueuesTheirCommands) {
  next_cycle();
  // SetUp emptied the queues after the run event, so the four commands below come from this direct
  // call alone. The recents go before the favourites, and for each the language before the menu;
  // no list command is among them while the windows are closed.
  ASSERT_EQ(internal_mankprt_ui_lists_run(manager_), 1);
  report_timeout();
  EXPECT_EQ(drain(), (std::vector<uint32_t>{mankprt_command_recents_update_language,
                                            mankprt_command_recents_update_menu,
                                            mankprt_command_favorites_update_language,
                                            mankprt_command_favorites_update_menu}));
}

}  // namespace
