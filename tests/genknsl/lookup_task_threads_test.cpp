// Ten lookup tasks at once, each on a worker thread of its own as a processor runs them: the
// worker runs the zone calls and publishes the progress under the thread's lock, which the main
// thread takes to read it. Built for ThreadSanitizer too.
#include <string>
#include <vector>

#include "callthrd/callthrd.h"
#include "genknsl/genknsl_run_fixture.h"

namespace {

using genknsl_test::LookupTaskTest;
using genknsl_test::utf8;

struct worker_data {
  genknsl task = 0;
  // Shared with the main thread under the thread's lock.
  uint32_t progress = 0;
  int32_t ended = 0;
  int32_t failed_call = 0;
};

struct worker {
  callthrd_thread thread = nullptr;
  worker_data data;
};

int32_t run_task(callthrd_thread thread, void* user_data) {
  auto* data = static_cast<worker_data*>(user_data);
  int32_t more = 1;
  while (more != 0) {
    callthrd_thread_sync_enter(thread);
    uint32_t percent = 0;
    const bool ok = genknsl_zone(data->task, &more) == 1 &&
                    genknsl_get_progress(data->task, &percent) == 1;
    data->progress = percent;
    if (!ok) data->failed_call = 1;
    if (more == 0 || !ok) data->ended = 1;
    callthrd_thread_sync_leave(thread);
    if (!ok) return 0;
  }
  return 1;
}

TEST_F(LookupTaskTest, TenTasksRunOnTenWorkers) {
  write_configuration(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kestrin-player-configuration-for-testing>\n"
      "  <test-kestrin-site address=\"test*local\">\n"
      "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./site</folder>"
      "</ucsr-path></kestrin-site-root-directory>\n"
      "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
      "    <home-slide-file>/home.ksdl</home-slide-file>\n"
      "  </test-kestrin-site>\n"
      "</kestrin-player-configuration-for-testing>\n");
  ASSERT_EQ(set_address("test*local"), 1);
  std::vector<worker> workers(10);
  const genknsl_input in = input();
  for (worker& w : workers) {
    w.data.task = genknsl_object_create();
    ASSERT_NE(w.data.task, 0u);
    ASSERT_EQ(genknsl_start(w.data.task, &in), 1);
    w.thread = callthrd_thread_create(run_task, &w.data);
    ASSERT_NE(w.thread, nullptr);
  }
  for (worker& w : workers) callthrd_thread_start(w.thread);
  // The main thread follows the progress until every worker has ended; it never goes back.
  std::vector<uint32_t> last(workers.size(), 0);
  for (bool all_ended = false; !all_ended;) {
    all_ended = true;
    for (size_t i = 0; i < workers.size(); ++i) {
      callthrd_thread_sync_enter(workers[i].thread);
      const uint32_t p = workers[i].data.progress;
      const int32_t ended = workers[i].data.ended;
      callthrd_thread_sync_leave(workers[i].thread);
      EXPECT_GE(p, last[i]);
      last[i] = p;
      if (ended == 0) all_ended = false;
    }
    callthrd_sleep(1);
  }
  for (worker& w : workers) {
    callthrd_thread_wait_for(w.thread);
    EXPECT_EQ(callthrd_thread_is_succeeded(w.thread), 1);
    callthrd_thread_destroy(w.thread);
    EXPECT_EQ(w.data.failed_call, 0);
    EXPECT_EQ(w.data.progress, 100u);
    EXPECT_EQ(genknsl_is_succeeded(w.data.task), 1);
    genknsl_result res{};
    EXPECT_EQ(genknsl_get_result(w.data.task, &res), 1);
    EXPECT_EQ(res.network_kind, 304);
    EXPECT_EQ(utf8(res.preferred_form), "test*local");
    EXPECT_EQ(genknsl_object_destroy(w.data.task), 1);
  }
}

}  // namespace
