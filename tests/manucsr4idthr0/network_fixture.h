// The IP_DNS_TCP_HTTP network driven through a path manager as the tasks drive it: every question
// answered (DIRECT for `proxy_info`, a fixed user agent), the body given when asked, the content
// taken when ready, proceed polled until the fetch ends or its budget runs out.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manucsr/manucsr.h"
#include "manucsr4idthr0/manucsr4idthr0.h"
#include "support/peers.h"
#include "ucsrva/ucsr_fixture.h"

struct FetchRun {
  uint32_t status = 0;                 // 107, 109 or 110; 0 when a call failed or time ran out
  uint32_t failed_code = 0;            // the code of a failed call
  std::vector<std::string> subjects;   // the questions asked, in order
  std::vector<std::string> questions;  // their whole texts
  std::vector<uint32_t> statuses;      // every status reported, repeats dropped
  uint32_t body_wait_code = 0;         // the code of a proceed while the body is wanted
  std::string content;
  uint32_t failure_class = 0;
  ucsr_fetch_error error{0, 0, 0};
};

struct FetchPlan {
  uint32_t kind = ucsr_fetch_kind_get;
  std::string body;                    // given at status 102
  bool proceed_at_body = false;        // one proceed at 102 before the body is given
  bool stop_at_body = false;           // fetch_stop at 102 instead
  bool cancel_at_question = false;     // fetch_cancel at the first 104
  int cancel_after_working = -1;       // fetch_cancel after this many proceeds reporting 101
  int budget_ms = 10000;
  std::string proxy_answer;            // the answer to `proxy_info`; DIRECT when empty
  std::vector<std::string> credential_answers;  // answers to the proxy credential questions, in order
};

constexpr const char* direct_answer =
    "<ucsr-answer component='TCP' subject='proxy_info'><proxy>DIRECT</proxy></ucsr-answer>";
constexpr const char* user_agent_answer =
    "<ucsr-answer component='HTTP' subject='user_agent'><user-agent>kestrin-test/1</user-agent>"
    "</ucsr-answer>";

inline std::string ip_path(const std::string& location, const std::string& name, uint32_t port,
                           const std::string& directory, const std::string& version = "") {
  std::string text = "<ucsr-path network='IP_DNS_TCP_HTTP'><location>" + location +
                     "</location><domain-name>" + name + "</domain-name><port>" +
                     std::to_string(port) + "</port><directory>" + directory + "</directory>";
  if (!version.empty()) text += "<http-version>" + version + "</http-version>";
  return text + "</ucsr-path>";
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class NetworkTest : public UcsrTest<unit_index_manucsr4idthr0> {
 protected:
  // A string of the text, destroyed by the caller.
  static ustring owned(const std::string& utf8) {
    const ustring s = ustring_object_create();
    set(s, utf8);
    return s;
  }

  static std::string subject_of(const std::string& question) {
    const auto at = question.find("subject='");
    if (at == std::string::npos) return {};
    const auto end = question.find('\'', at + 9);
    return question.substr(at + 9, end - at - 9);
  }

  // One fetch of the target through the manager; a fetch that ended is also ended with fetch_end.
  static FetchRun fetch(manucsr m, const std::string& target, const FetchPlan& plan = {}) {
    FetchRun run;
    const ustring t = owned(target);
    const ucsr_fetch_limits limits{262144, 262144};
    uint32_t id = 0;
    uint32_t code = 0;
    if (manucsr_fetch_begin(m, t, plan.kind, &limits, &id, &code) != 1) {
      ustring_object_destroy(t);
      run.failed_code = code;
      return run;
    }
    ustring_object_destroy(t);
    const mstream_handle stream = mstream_object_create();
    const ustring text = ustring_object_create();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.budget_ms);
    int working = 0;
    bool asked = false;
    while (std::chrono::steady_clock::now() < deadline) {
      uint32_t status = 0;
      ucsr_fetch_progress progress{};
      if (manucsr_fetch_proceed(m, id, &status, &progress, &code) != 1) {
        run.failed_code = code;
        break;
      }
      if (run.statuses.empty() || run.statuses.back() != status) run.statuses.push_back(status);
      bool ok = true;
      if (status == ucsr_status_working) {
        ++working;
        if (plan.cancel_after_working >= 0 && working > plan.cancel_after_working) {
          ok = manucsr_fetch_cancel(m, id, &code) == 1;
        }
      } else if (status == ucsr_status_body_wanted) {
        if (plan.proceed_at_body && run.body_wait_code == 0) {
          uint32_t again = 0;
          ok = manucsr_fetch_proceed(m, id, &again, nullptr, &run.body_wait_code) == 0;
        }
        if (plan.stop_at_body) {
          ok = manucsr_fetch_stop(m, id, &code) == 1;
        } else {
          const std::string& b = plan.body;
          buffer_record buffer{static_cast<uint32_t>(b.size()), const_cast<char*>(b.data())};
          ok = mstream_clear(stream) == 1 && mstream_write_from_buffer(stream, &buffer) == 1 &&
               manucsr_fetch_set_block(m, id, stream, &code) == 1;
        }
      } else if (status == ucsr_status_block_ready) {
        ok = mstream_clear(stream) == 1 && manucsr_fetch_get_block(m, id, stream, &code) == 1;
        const int32_t size = mstream_get_size(stream);
        run.content.assign(static_cast<size_t>(size), '\0');
        uint32_t count = 0;
        buffer_record buffer{static_cast<uint32_t>(size), run.content.data()};
        mstream_set_position(stream, 0);
        if (size > 0) ok = ok && mstream_read_to_buffer(stream, &buffer, &count) == 1;
      } else if (status == ucsr_status_question_ready) {
        if (plan.cancel_at_question && !asked) {
          asked = true;
          ok = manucsr_fetch_cancel(m, id, &code) == 1;
        } else {
          ok = manucsr_fetch_get_question(m, id, text, &code) == 1;
          const std::string subject = subject_of(UcsrTest::text(text));
          run.subjects.push_back(subject);
          run.questions.push_back(UcsrTest::text(text));
          std::string answer = user_agent_answer;
          if (subject == "proxy_info") {
            answer = plan.proxy_answer.empty() ? direct_answer : plan.proxy_answer;
          } else if (subject != "user_agent") {
            const size_t n = run.subjects.size();
            size_t asked_before = 0;
            for (size_t i = 0; i + 1 < n; ++i) {
              if (run.subjects[i] != "proxy_info" && run.subjects[i] != "user_agent") ++asked_before;
            }
            answer = asked_before < plan.credential_answers.size()
                         ? plan.credential_answers[asked_before]
                         : std::string("<ucsr-answer component='TCP' subject='none'/>");
          }
          set(text, answer);
          ok = ok && manucsr_fetch_set_answer(m, id, text, &code) == 1;
        }
      } else if (status == ucsr_status_completed || status == ucsr_status_cancelled ||
                 status == ucsr_status_failed) {
        run.status = status;
        if (status == ucsr_status_failed) {
          manucsr_fetch_get_error(m, id, &run.failure_class, &run.error, &code);
        }
        manucsr_fetch_end(m, id, &code);
        break;
      }
      if (!ok) {
        run.failed_code = code;
        break;
      }
    }
    mstream_object_destroy(stream);
    ustring_object_destroy(text);
    return run;
  }

  // A manager with the path open; 0 (and a test failure) otherwise.
  static manucsr open_manager(const std::string& path) {
    const manucsr m = manucsr_object_create();
    const ustring p = owned(path);
    uint32_t code = 0;
    EXPECT_EQ(manucsr_path_open(m, p, 1, &code), 1) << code;
    ustring_object_destroy(p);
    return m;
  }
};
