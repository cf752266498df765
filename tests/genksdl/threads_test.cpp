// Slide tasks on worker threads, each with its own path manager, as a task manager's processors run
// them: the objects are made and read on the main thread, the zone calls run on the workers.
#include "callthrd/callthrd.h"
#include "genksdl_fixture.h"
#include "rootclass/rootclass.h"

namespace {

int32_t live_objects() {
  int32_t total = 0;
  for (uint32_t id = 1; id < 1024; ++id) {
    const int32_t n = rootclass_get_instance_count(id);
    if (n > 0) total += n;
  }
  return total;
}

struct Work {
  genksdl task = 0;
  int32_t zone_ok = 1;
  uint32_t calls = 0;
};

int32_t drive(callthrd_thread, void* data) {
  Work* w = static_cast<Work*>(data);
  int32_t more = 1;
  while (more != 0 && w->calls < 100000) {
    ++w->calls;
    if (genksdl_zone(w->task, &more) == 0) {
      w->zone_ok = 0;
      break;
    }
    uint32_t percent = 0;
    genksdl_get_progress(w->task, &percent);
  }
  return 1;
}

TEST_F(SlideTask, TenTasksOnTenWorkers) {
  write("/home.ksdl", genksdl_test::home_slide());
  write("/bg.png", genksdl_test::png(640, 480, 10, 20, 90));
  write("/hi.png", genksdl_test::png(160, 120, 250, 240, 20));
  const int32_t before = live_objects();
  constexpr int count = 10;
  Work work[count];
  callthrd_thread threads[count] = {};
  for (int i = 0; i < count; ++i) {
    work[i].task = genksdl_object_create();
    ASSERT_NE(work[i].task, 0u);
    // Every other task fails its document, so that error slides render side by side with slides.
    const genksdl_input in = input(local_site(), i % 2 == 0 ? "/home.ksdl" : "/missing.ksdl");
    ASSERT_EQ(genksdl_start(work[i].task, &in), 1);
  }
  for (int i = 0; i < count; ++i) {
    threads[i] = callthrd_thread_create(drive, &work[i]);
    ASSERT_NE(threads[i], nullptr);
    callthrd_thread_start(threads[i]);
  }
  for (int i = 0; i < count; ++i) {
    callthrd_thread_wait_for(threads[i]);
    callthrd_thread_destroy(threads[i]);
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(work[i].zone_ok, 1);
    EXPECT_EQ(genksdl_is_succeeded(work[i].task), 1);
    genksdl_result result{};
    ASSERT_EQ(genksdl_get_result(work[i].task, &result), 1);
    EXPECT_EQ(result.error_slide, i % 2 == 0 ? 0u : 1u);
    EXPECT_NE(result.lead, 0u);
    EXPECT_EQ(genksdl_stop(work[i].task), 1);
    EXPECT_EQ(genksdl_object_destroy(work[i].task), 1);
  }
  for (manucsr m : managers_) EXPECT_EQ(manucsr_object_destroy(m), 1);
  managers_.clear();
  for (ustring s : strings_) ustring_object_destroy(s);
  strings_.clear();
  EXPECT_EQ(live_objects(), before);
}

}  // namespace
