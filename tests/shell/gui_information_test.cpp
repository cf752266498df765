// The GUI information that the screen model fills, handed to the real runtime library: the run
// report and a later change report are both taken (neither answers one of the library's
// GUI-check codes), in real cycles whose commands are all popped.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "binding.h"
#include "screens.h"

namespace {

// Zero until StartController fills it in the test. Both Pop overloads and PopAllAndLeave read it,
// so none of them may run before that.
kprt_controller_handle handle = 0;
// Every non-zero pool that a pop handed out. They are held through both cycles and freed together,
// before the library is finalized.
std::vector<kprt_argument_pool> pools;

// For exports without an argument pool. Record is deduced from the export's own signature, so
// PopCommand can pass any export by name; the record popped is dropped, as only the result counts
// here.
template <typename Record>
int32_t Pop(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*), kprt_result_code* code) {
  Record record{};
  return pop(handle, &record, code);
}

// Overload resolution picks this one for exports whose pointer has a fourth, pool parameter.
template <typename Record>
int32_t Pop(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*, kprt_argument_pool*),
            kprt_result_code* code) {
  Record record{};
  kprt_argument_pool pool = 0;
  const int32_t ok = pop(handle, &record, code, &pool);
  // The pool is kept before the result is looked at, so one handed out by a failing pop is freed
  // too. Zero stands for no pool.
  if (pool != 0) pools.push_back(pool);
  return ok;
}

// Pops the announced command through its own export.
int32_t PopCommand(kprt_command_id id, kprt_result_code* code) {
  // The command numbers have gaps: 2201037 to 2201040 and 2201048 to 2201053 have no case. An id
  // such as 2201037 therefore ends in the default branch.
  switch (id) {
// Each line pairs a command number with its member of kprt_table; the member's type then selects
// the Pop overload, so a wrong pairing still compiles as long as the export has either shape.
#define KP_POP(command, name) \
  case command:               \
    return Pop(kprt_table.name, code);
    KP_POP(2201001, kprt_controller_command_shutdown_pop)
    KP_POP(2201002, kprt_ui_about_command_update_language_pop)
    KP_POP(2201003, kprt_ui_about_command_update_image_pop)
    KP_POP(2201004, kprt_ui_about_command_show_pop)
    KP_POP(2201005, kprt_ui_about_command_hide_pop)
    KP_POP(2201006, kprt_ui_access_command_update_language_pop)
    KP_POP(2201007, kprt_ui_access_command_raise_error_pop)
    KP_POP(2201008, kprt_ui_access_command_reset_error_pop)
    KP_POP(2201009, kprt_ui_access_command_reset_address_pop)
    KP_POP(2201010, kprt_ui_access_command_show_pop)
    KP_POP(2201011, kprt_ui_access_command_hide_pop)
    KP_POP(2201012, kprt_ui_access_command_suggest_pop)
    KP_POP(2201013, kprt_ui_ksites_command_update_language_pop)
    KP_POP(2201014, kprt_ui_ksites_command_update_resource_images_pop)
    KP_POP(2201015, kprt_ui_ksites_command_site_open_pop)
    KP_POP(2201016, kprt_ui_ksites_command_site_close_pop)
    KP_POP(2201017, kprt_ui_ksites_command_site_show_pop)
    KP_POP(2201018, kprt_ui_ksites_command_site_hide_pop)
    KP_POP(2201019, kprt_ui_ksites_command_site_update_slide_pop)
    KP_POP(2201020, kprt_ui_ksites_command_update_progress_pop)
    KP_POP(2201021, kprt_ui_ksites_command_site_update_properties_pop)
    KP_POP(2201022, kprt_ui_error_command_update_language_pop)
    KP_POP(2201023, kprt_ui_error_command_raise_error_pop)
    KP_POP(2201024, kprt_ui_error_command_show_pop)
    KP_POP(2201025, kprt_ui_error_command_hide_pop)
    KP_POP(2201026, kprt_ui_pastille_command_open_pop)
    KP_POP(2201027, kprt_ui_pastille_command_close_pop)
    KP_POP(2201028, kprt_ui_pastille_command_update_language_pop)
    KP_POP(2201029, kprt_ui_pastille_command_update_image_pop)
    KP_POP(2201030, kprt_ui_pastille_command_show_pop)
    KP_POP(2201031, kprt_ui_pastille_command_hide_pop)
    KP_POP(2201032, kprt_ui_entry_command_update_language_pop)
    KP_POP(2201033, kprt_ui_entry_command_update_entry_pop)
    KP_POP(2201034, kprt_ui_entry_command_reset_pop)
    KP_POP(2201035, kprt_ui_entry_command_show_pop)
    KP_POP(2201036, kprt_ui_entry_command_hide_pop)
    KP_POP(2201041, kprt_ui_favorites_command_update_language_pop)
    KP_POP(2201042, kprt_ui_favorites_command_update_list_pop)
    KP_POP(2201043, kprt_ui_favorites_command_update_menu_pop)
    KP_POP(2201044, kprt_ui_favorites_command_open_pop)
    KP_POP(2201045, kprt_ui_favorites_command_close_pop)
    KP_POP(2201046, kprt_ui_favorites_command_show_pop)
    KP_POP(2201047, kprt_ui_favorites_command_hide_pop)
    KP_POP(2201054, kprt_ui_viewsource_command_update_language_pop)
    KP_POP(2201055, kprt_ui_viewsource_command_update_viewsource_pop)
    KP_POP(2201056, kprt_ui_viewsource_command_show_pop)
    KP_POP(2201057, kprt_ui_viewsource_command_hide_pop)
    KP_POP(2201058, kprt_ac_extlink_command_launch_way_out_pop)
    KP_POP(2201059, kprt_ui_recents_command_open_pop)
    KP_POP(2201060, kprt_ui_recents_command_update_language_pop)
    KP_POP(2201061, kprt_ui_recents_command_update_list_pop)
    KP_POP(2201062, kprt_ui_recents_command_update_menu_pop)
    KP_POP(2201063, kprt_ui_recents_command_close_pop)
    KP_POP(2201064, kprt_ui_recents_command_show_pop)
    KP_POP(2201065, kprt_ui_recents_command_hide_pop)
#undef KP_POP
    default:
      // Zero reads as a failed pop, so PopAllAndLeave stops the cycle's check and prints the id
      // that has no case here.
      return 0;
  }
}

// Pops every command of the open cycle and leaves it.
void PopAllAndLeave() {
  kprt_result_code code = 0;
  // The bound keeps a library that announces commands without end from hanging the test. Normally
  // the loop ends earlier, when no command is left.
  for (int guard = 0; guard < 200; ++guard) {
    int32_t has = 1;
    kprt_command_id id = 0;
    // A failed ASSERT returns from this helper only, which is why it returns void; the test body
    // goes on after it.
    ASSERT_EQ(kprt_table.kprt_controller_get_next_command(handle, &has, &id, &code), 1) << code;
    if (has != 1) break;
    ASSERT_EQ(PopCommand(id, &code), 1) << id << " " << code;
  }
  int32_t delay = 0;
  ASSERT_EQ(kprt_table.kprt_controller_sync_leave(handle, &delay, &code), 1) << code;
}

// The second screen starts at x 1920, just where the first one ends, so they touch without
// overlapping. Its 144 dpi is one and a half times the usual 96, so the record covers screens of
// unlike scale.
std::vector<cScreenDescription> TwoScreens() {
  cScreenDescription first, second;
  first.monitor = first.work = cRect{0, 0, 1920, 1080};
  first.primary = true;
  second.monitor = second.work = cRect{1920, 0, 2560, 1440};
  second.dpi = 144;
  return {first, second};
}

TEST(GuiInformation, TheLibraryTakesTheRunAndTheChangeRecords) {
  QTemporaryDir output;
  // The variables belong to the whole process, so their values are kept for the end of the test.
  // The new ones are set before the library is bound and initialized.
  const QByteArray old_out = qgetenv("KESTRIN_OUTDIR"), old_res = qgetenv("KESTRIN_RESDIR");
  qputenv("KESTRIN_OUTDIR", output.path().toUtf8());
  qputenv("KESTRIN_RESDIR", QByteArray(KP_LIBRARY_FOLDER));
  // The source is static and outlives the model. It must be set before Rebuild, so that the model
  // is built from the two made-up screens, and is taken back at the end.
  cScreenModel::SetSource(&TwoScreens);
  cScreenModel model;
  model.Rebuild();

  // Binding, initializing and starting the controller build on each other, so each is an ASSERT.
  // The end of the test undoes them in reverse: finalize, then unbind.
  ASSERT_TRUE(Bind(QStringLiteral(KP_LIBRARY_FOLDER)));
  int32_t status = KPRT_RESULT_SUCCESS;
  ASSERT_TRUE(InitializeLibrary(&status)) << status;
  ASSERT_TRUE(StartController(&handle, &status)) << status;

  kprt_result_code code = 0;
  kprt_gui_information record;
  model.FillGuiInformation(&record, KPRT_EVENT_CONTROLLER_RUN);
  // A report belongs between sync_enter and sync_leave. Both cycles follow the same order: enter,
  // report, pop everything, leave.
  ASSERT_EQ(kprt_table.kprt_controller_sync_enter(handle, -1, &code), 1) << code;
  // EXPECT rather than ASSERT: even when the report is refused, the commands are still popped and
  // the cycle is left.
  EXPECT_EQ(kprt_table.kprt_controller_event_run_report(handle, &record, &code), 1);
  EXPECT_EQ(code, KPRT_RESULT_SUCCESS);
  PopAllAndLeave();

  model.CheckDisplayChange();  // the same screens: the record is filled afresh all the same
  model.FillGuiInformation(&record, KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  ASSERT_EQ(kprt_table.kprt_controller_sync_enter(handle, 10, &code), 1) << code;
  EXPECT_EQ(kprt_table.kprt_controller_event_gui_information_change_report(handle, &record, &code), 1);
  EXPECT_EQ(code, KPRT_RESULT_SUCCESS);
  PopAllAndLeave();

  // The pools go back while the library is still initialized and bound, as the call goes through
  // kprt_table. Clearing the list afterwards keeps any pool from being freed twice.
  for (kprt_argument_pool pool : pools) EXPECT_EQ(kprt_table.kprt_library_free_allocated_arguments(pool), 1);
  pools.clear();
  EXPECT_TRUE(FinalizeLibrary(&status)) << status;  // ends the controller that was never shut down
  handle = 0;
  EXPECT_TRUE(Unbind());
  cScreenModel::SetSource(nullptr);
  qputenv("KESTRIN_OUTDIR", old_out);
  qputenv("KESTRIN_RESDIR", old_res);
}

}  // namespace
