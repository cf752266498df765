// How often threads of this process wake up, read from /proc by their system ids (gettid): for the
// tests that tell a worker asleep in a wait from one that looks from time to time.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "callthrd/callthrd.h"

namespace thread_wakeups {

inline std::string task_path(int64_t system_id) { return "/proc/self/task/" + std::to_string(system_id); }

// How often the system has switched the thread out: each time it went to sleep or was pre-empted.
// A thread asleep in a wait keeps its count.
inline int64_t context_switches(int64_t system_id) {
  std::ifstream status(task_path(system_id) + "/status");
  int64_t total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// The thread's scheduling state: 'S' asleep, 'R' running or ready to, '?' once it has ended.
inline char state(int64_t system_id) {
  std::ifstream stat(task_path(system_id) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return '?';
  const size_t at = line.rfind(')') + 2;  // the name in parentheses may hold anything
  return at < line.size() ? line[at] : '?';
}

// Polls (with a generous safety bound) until the thread is in the state ('?': has ended).
inline bool wait_for_state(int64_t system_id, char wanted) {
  for (int i = 0; i < 5000; ++i) {
    if (state(system_id) == wanted) return true;
    callthrd_sleep(1);
  }
  return false;
}

// A thread that never went to sleep counts as waking without end.
inline constexpr int64_t never_asleep = std::numeric_limits<int64_t>::max();

// Waits until every thread has gone to sleep, then counts each one's wake-ups while the caller
// sleeps for the given time and asks nothing of them.
inline std::vector<int64_t> wake_ups_while_asleep(const std::vector<int64_t>& system_ids, uint32_t milliseconds) {
  std::vector<int64_t> before;
  for (int64_t id : system_ids) before.push_back(wait_for_state(id, 'S') ? context_switches(id) : -1);
  callthrd_sleep(milliseconds);
  std::vector<int64_t> wake_ups;
  for (size_t i = 0; i < system_ids.size(); ++i) {
    wake_ups.push_back(before[i] < 0 ? never_asleep : context_switches(system_ids[i]) - before[i]);
  }
  return wake_ups;
}

}  // namespace thread_wakeups
