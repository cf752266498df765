// The road through a site window on the loaded library: test*local opened directly, each of its
// buttons (a slide of the site, the way out, the site test*other, the entry whose dynamic file
// answers with an error slide, and that slide's own buttons), reload, source, favourite, moved,
// resized, and the close of the second site.
#include "road_fixture.h"

namespace {

using kprt_host::Road;

// What the site pops handed out along the road, copied before their pools are freed.
struct seen_site {
  kprt_handle_site site = 0;
  int32_t user_size = 0;
  int32_t position_mode = 0;
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  uint32_t picture_size = 0;
};
// The kinds, schemes and targets lists run in parallel, one entry per button in the record's
// order. An entry's position is also the index that activate() sends.
struct seen_slide {
  kprt_handle_site site = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t picture_size = 0;
  uint32_t rollovers = 0;
  std::vector<int32_t> kinds;
  std::vector<int32_t> schemes;
  std::vector<std::string> targets;
};

// Gathers what the library pops into vectors that only grow during a test. A test acts through the
// event helpers, follows the pops, then reads the newest entry with back() or checks a size.
class SiteRoad : public Road {
 protected:
  void SetUp() override {
    Road::SetUp();
    // The second slide: its button's id differs from the id of the file it leads to.
    write("local/two.ksdl", site_files::document(
        "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
        "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
        "<file fileid=\"home\" nature=\"static\" name=\"/home.ksdl\"/>\n"
        "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
        "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
        "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
        "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" "
        "align=\"left-top\" combine=\"add\"/>\n" +
        kprt_host::road_sites::button("go_home", "goto=\"slide\" fileref=\"home\"", 40, 40)));
    // The id decides the type behind the untyped record, so each cast must stay under its own id.
    // Ids without a branch are not copied here; the test checks those through ids_since and
    // popped_since.
    on_pop_ = [this](int32_t id, const void* record) {
      if (id == KPRT_COMMAND_KSITES_SITE_OPEN) {
        const auto* r = static_cast<const kprt_ksites_site_open_record*>(record);
        // The values are matched to seen_site by position. Several neighbours share the type
        // int32_t, so reordering the fields would swap values without a compile error.
        opened_.push_back({r->site, r->user_size, r->position_mode, r->address_picture.width,
                           r->address_picture.height, r->address_picture.size});
        // Pushed together with opened_, so the same index in both vectors means the same site.
        opened_addresses_.push_back(decoded(r->address));
      } else if (id == KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE) {
        const auto* r = static_cast<const kprt_ksites_site_update_slide_record*>(record);
        // The three empty lists are filled by the loop below; a slide with no buttons keeps them
        // empty.
        seen_slide s{r->site, r->lead.canvas_width, r->lead.canvas_height, r->lead.picture.size,
                     r->lead.rollover_count, {}, {}, {}};
        for (uint32_t i = 0; i < r->button_count; ++i) {
          s.kinds.push_back(r->buttons[i].kind);
          s.schemes.push_back(r->buttons[i].scheme);
          s.targets.push_back(decoded(r->buttons[i].target));
        }
        slides_.push_back(s);
      } else if (id == KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES) {
        const auto* r = static_cast<const kprt_ksites_site_update_properties_record*>(record);
        lcs_.push_back(r->lc);
        favourites_.push_back(r->favorite);
      } else if (id == KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE) {
        const auto* r = static_cast<const kprt_viewsource_update_viewsource_record*>(record);
        // Kept as status, line, column, the order in which the test compares them.
        source_status_.push_back({r->status, r->line, r->column});
      }
    };
  }

  // Sends an event that carries nothing but a site; the caller passes the matching report
  // function, so reload, source, favourite and close share this path. The report's own return
  // value is dropped: what counts is the code it writes, which goes both to step and to the
  // caller. The code starts at 0, so a report that writes nothing cannot pass for 200.
  int32_t site_event(kprt_controller_handle handle, int32_t id, kprt_handle_site site,
                     int32_t (*report)(kprt_controller_handle, const kprt_event_site_record*,
                                       kprt_result_code*)) {
    int32_t code = 0;
    step(handle, [&] {
      const kprt_event_site_record r{id, site};
      report(handle, &r, &code);
      return code;
    });
    return code;
  }
  // Same path as site_event for events with one extra number: the button index for an activation,
  // the new size for a resize.
  int32_t value_event(kprt_controller_handle handle, int32_t id, kprt_handle_site site,
                      int32_t value,
                      int32_t (*report)(kprt_controller_handle, const kprt_event_site_value_record*,
                                        kprt_result_code*)) {
    int32_t code = 0;
    step(handle, [&] {
      const kprt_event_site_value_record r{id, site, value};
      report(handle, &r, &code);
      return code;
    });
    return code;
  }
  // The index counts from 0 on the slide the site shows at that moment, so its meaning changes
  // along the road: 2 opens the other site from the home slide but switches views on the error
  // slide.
  int32_t activate(kprt_controller_handle handle, kprt_handle_site site, int32_t index) {
    return value_event(handle, KPRT_EVENT_KSITES_ACTIVATE_BUTTON, site, index,
                       lib_.kprt_ui_ksites_event_activate_button_report);
  }

  std::vector<seen_site> opened_;
  std::vector<std::string> opened_addresses_;
  std::vector<seen_slide> slides_;
  std::vector<int32_t> lcs_;
  std::vector<int32_t> favourites_;
  std::vector<std::vector<int32_t>> source_status_;
};

// One long road in which each step starts from the slide and sites the step before left behind, so
// steps cannot be reordered or removed alone.
TEST_F(SiteRoad, OpenedDirectlyThenEveryButtonAndMenuEntry) {
  const kprt_controller_handle handle = start_road();
  // The mark is the number of pops so far, and later checks look only past it. It has to be taken
  // before the action, or pops from an earlier step could satisfy the check.
  size_t mark = popped_.size();
  ASSERT_EQ(step(handle, [&] { return open_directly(handle, "TEST*Local"); }), delay_);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_SHOW, mark));
  // Open, slide, properties, show, in that order.
  std::vector<int32_t> site_ids;
  for (int32_t id : ids_since(mark)) {
    // Relies on the site commands having neighbouring ids, with SHOW between OPEN and
    // UPDATE_PROPERTIES. Progress updates fall in the same range and are dropped, so they may come
    // at any point without upsetting the order check.
    if (id >= KPRT_COMMAND_KSITES_SITE_OPEN && id <= KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES &&
        id != KPRT_COMMAND_KSITES_UPDATE_PROGRESS) {
      site_ids.push_back(id);
    }
  }
  EXPECT_EQ(site_ids, (std::vector<int32_t>{KPRT_COMMAND_KSITES_SITE_OPEN,
                                            KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE,
                                            KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES,
                                            KPRT_COMMAND_KSITES_SITE_SHOW}));
  ASSERT_EQ(opened_.size(), 1u);
  // A copy, not a reference: opening the second site pushes into opened_, which may move its
  // elements.
  const seen_site local = opened_[0];
  // The address was typed as "TEST*Local" and comes back in lower case.
  EXPECT_EQ(opened_addresses_[0], "test*local");
  EXPECT_EQ(local.user_size, 1000);
  EXPECT_EQ(local.position_mode, 3007000);
  // Four bytes per pixel with no padding between rows: a picture of 100 by 20 would have to report
  // 8000.
  EXPECT_EQ(local.picture_size,
            static_cast<uint32_t>(local.picture_width) * static_cast<uint32_t>(local.picture_height) * 4);
  ASSERT_EQ(slides_.size(), 1u);
  EXPECT_EQ(slides_[0].width, 640);
  EXPECT_EQ(slides_[0].height, 480);
  // By index: 0 leads to the second slide, 1 is the way out, 2 opens test*other, 3 opens the entry
  // form. Kind 3001 stands at both 0 and 3, so the kind alone does not tell where a button leads.
  EXPECT_EQ(slides_[0].kinds, (std::vector<int32_t>{3001, 3003, 3002, 3001}));
  EXPECT_EQ(slides_[0].rollovers, 4u);
  EXPECT_EQ(slides_[0].schemes[1], 4002);
  EXPECT_EQ(slides_[0].targets[1], "https://www.example.org/kestrin");
  EXPECT_EQ(slides_[0].targets[2], "test*other");
  ASSERT_FALSE(lcs_.empty());
  EXPECT_EQ(lcs_[0], 4001);

  // A slide of the same site: the entry form is reset, the slide follows.
  mark = popped_.size();
  EXPECT_EQ(activate(handle, local.site, 0), 200);
  // Checked without following: the reset must already have been popped when the activation
  // returns, while the slide is waited for.
  EXPECT_TRUE(popped_since(mark, KPRT_COMMAND_ENTRY_RESET));
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  EXPECT_EQ(slides_.back().kinds, (std::vector<int32_t>{3001}));
  // Back home on the second slide's button.
  mark = popped_.size();
  // Index 0 again, but now it is the only button of the second slide.
  EXPECT_EQ(activate(handle, local.site, 0), 200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  ASSERT_EQ(slides_.back().kinds.size(), 4u);

  // The way out.
  mark = popped_.size();
  // Leaves the home slide in place, which is why index 2 below still means the link to the other
  // site.
  EXPECT_EQ(activate(handle, local.site, 1), 200);
  EXPECT_TRUE(popped_since(mark, KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT));

  // Another site.
  mark = popped_.size();
  EXPECT_EQ(activate(handle, local.site, 2), 200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_SHOW, mark));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_addresses_[1], "test*other");
  const seen_site other = opened_[1];
  // Both sites are open from here on. The steps below keep using local, and other stays untouched
  // until the close at the end.
  EXPECT_NE(other.site, local.site);

  // The entry form, then its submit: the dynamic file gives an error slide.
  mark = popped_.size();
  EXPECT_EQ(activate(handle, local.site, 3), 200);
  std::vector<int32_t> entry_ids = ids_since(mark);
  // Keeps only the ids of the entry form, so pops of other parts during this step do not matter.
  std::erase_if(entry_ids, [](int32_t id) { return id < KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE ||
                                                   id > KPRT_COMMAND_ENTRY_HIDE; });
  EXPECT_EQ(entry_ids, (std::vector<int32_t>{KPRT_COMMAND_ENTRY_UPDATE_ENTRY,
                                             KPRT_COMMAND_ENTRY_SHOW}));
  mark = popped_.size();
  int32_t code = 0;
  step(handle, [&] {
    // The submit record points at this value, so both are built inside the lambda and stay alive
    // until the report call has returned.
    const kprt_entry_value value{text("customer-name"), 408002001, text("Ada")};
    // The site handle travels in the submit record as a signed number; it ties the answer to the
    // local site, whose slide then changes.
    const kprt_event_entry_submit_record r{KPRT_EVENT_ENTRY_SUBMIT, static_cast<int32_t>(local.site),
                                           1, &value};
    lib_.kprt_ui_entry_event_submit_report(handle, &r, &code);
    return code;
  });
  EXPECT_EQ(code, 200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  // Copied because the activations below push more slides, which may move the elements of slides_.
  const seen_slide error = slides_.back();
  // Try again, go back, and the switch between the two views.
  ASSERT_EQ(error.kinds, (std::vector<int32_t>{3001, 3001, 3001}));
  const uint32_t first_view = error.picture_size;
  mark = popped_.size();
  // The switch is its own inverse: one press must pop a new slide within the step, and a second
  // press must bring back a picture of the first view's size. Only the byte count is compared, not
  // the pixels.
  EXPECT_EQ(activate(handle, local.site, 2), 200);
  EXPECT_TRUE(popped_since(mark, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE));
  EXPECT_EQ(activate(handle, local.site, 2), 200);
  EXPECT_EQ(slides_.back().picture_size, first_view);
  // Try again: the same error slide comes back; go back: home again.
  mark = popped_.size();
  EXPECT_EQ(activate(handle, local.site, 0), 200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  EXPECT_EQ(slides_.back().kinds.size(), 3u);
  mark = popped_.size();
  // The four kinds of the home slide, rather than the three of the error slide, prove that going
  // back left the error.
  EXPECT_EQ(activate(handle, local.site, 1), 200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));
  EXPECT_EQ(slides_.back().kinds, (std::vector<int32_t>{3001, 3003, 3002, 3001}));

  // Reload: the home slide again.
  mark = popped_.size();
  EXPECT_EQ(site_event(handle, KPRT_EVENT_KSITES_SELECT_RELOAD, local.site,
                       lib_.kprt_ui_ksites_event_select_reload_report),
            200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, mark));

  // The slide's source in the viewer.
  mark = popped_.size();
  EXPECT_EQ(site_event(handle, KPRT_EVENT_KSITES_SELECT_SOURCE, local.site,
                       lib_.kprt_ui_ksites_event_select_source_report),
            200);
  // The whole list of pops is compared, so any further command in this step fails the test, as
  // does showing the viewer before its content is updated.
  EXPECT_EQ(ids_since(mark), (std::vector<int32_t>{KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE,
                                                   KPRT_COMMAND_VIEWSOURCE_SHOW}));
  ASSERT_EQ(source_status_.size(), 1u);
  EXPECT_EQ(source_status_[0], (std::vector<int32_t>{106, 0, 0}));

  // A favourite, moved to the second screen and resized.
  mark = popped_.size();
  EXPECT_EQ(site_event(handle, KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, local.site,
                       lib_.kprt_ui_ksites_event_select_favorite_add_report),
            200);
  EXPECT_TRUE(popped_since(mark, KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES));
  EXPECT_EQ(favourites_.back(), 1);
  // Built by hand because the moved record holds more numbers than value_event can pass.
  step(handle, [&] {
    const kprt_event_site_moved_record r{KPRT_EVENT_KSITES_MOVED, local.site, 1, 0, -100, 40};
    lib_.kprt_ui_ksites_event_moved_report(handle, &r, &code);
    return code;
  });
  EXPECT_EQ(code, 200);
  EXPECT_EQ(value_event(handle, KPRT_EVENT_KSITES_RESIZED, local.site, 750,
                        lib_.kprt_ui_ksites_event_resized_report),
            200);

  // The second site closes: hidden, no progress, closed.
  mark = popped_.size();
  EXPECT_EQ(site_event(handle, KPRT_EVENT_KSITES_SELECT_CLOSE, other.site,
                       lib_.kprt_ui_ksites_event_select_close_report),
            200);
  ASSERT_TRUE(follow_until_popped(handle, KPRT_COMMAND_KSITES_SITE_CLOSE, mark));
  // An exact list again: the entry form is reset before the window goes, and the site is hidden
  // before it is closed.
  EXPECT_EQ(ids_since(mark), (std::vector<int32_t>{KPRT_COMMAND_ENTRY_RESET,
                                                   KPRT_COMMAND_KSITES_UPDATE_PROGRESS,
                                                   KPRT_COMMAND_KSITES_SITE_HIDE,
                                                   KPRT_COMMAND_KSITES_SITE_CLOSE}));
}

}  // namespace
