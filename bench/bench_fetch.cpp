// Fetches through the IP_DNS_TCP_HTTP network against libcurl on the same nginx in the same run:
// a 262,144-byte file over a kept connection and over a new connection per fetch (HTTP/1.0, which
// nginx closes after each response), and 10 threads each making 100 fetches of 64 KiB over their own
// kept connection; then the big file through microsocks (SOCKS5, the proxy resolving the name).
// Our side polls manucsr_fetch_proceed as a worker does and answers the questions
// as the tasks do; curl's side uses one easy handle per thread. Compare the times of each pair.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "support/peers.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

// The same number as both limits in fetcher::get, so a larger big.bin means revisiting those
// limits too.
constexpr size_t big_size = 262144;
constexpr size_t medium_size = 65536;
constexpr int thread_count = 10;
constexpr int fetches_per_thread = 100;

// Byte i is (i * 131 + 7) % 251, so the content starts 7, 138, 18 and repeats after 251 bytes. The
// benchmarks compare only sizes with what was served, never these bytes.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// Hands back a new ustring that the caller owns and must release with ustring_object_destroy.
ustring ascii(const std::string& text) {
  const ustring s = ustring_object_create();
  ustring_from_string(s, text.c_str(), 0);
  return s;
}

// The units, and nginx serving the two files, for the whole run.
struct world {
  peers::Peer nginx;
  peers::Peer socks;
  world() {
    // Each benchmark calls the_world() before it makes curl handles or threads, so this global
    // set-up runs first and on a single thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (units_start_up(units_table(), units_table_size) != 1) std::abort();
    std::string error;
    if (!nginx.start(peers::nginx_setup({{"big.bin", pattern(big_size)},
                                         {"medium.bin", pattern(medium_size)}}),
                     &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    peers::PeerSetup microsocks;
    microsocks.program = "/usr/bin/microsocks";
    microsocks.arguments = {"-i", "127.0.0.1", "-p", "{port}"};
    if (!socks.start(microsocks, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }
  // Takes things down in reverse order of the constructor. Fetchers are locals of the benchmarks
  // and their threads, so they are gone before the units shut down.
  ~world() {
    socks.stop();
    nginx.stop();
    units_shut_down(units_table(), units_table_size);
    curl_global_cleanup();
  }
};

// Built on the first call and kept until the program exits. The benchmarks call it ahead of their
// timing loop, which keeps the start of the units and both servers out of the measured time.
world& the_world() {
  static world w;
  return w;
}

// With an empty version the http-version element is left out altogether; "1.0" adds it, which
// gives the new-connection case.
std::string path_text(const std::string& version) {
  return "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>localhost"
         "</domain-name><port>" +
         std::to_string(the_world().nginx.port()) + "</port><directory>/</directory>" +
         (version.empty() ? "" : "<http-version>" + version + "</http-version>") + "</ucsr-path>";
}

// A path manager with its strings and the content stream.
struct fetcher {
  manucsr manager = manucsr_object_create();
  ustring question = ustring_object_create();
  ustring direct = ascii(
      "<ucsr-answer component='TCP' subject='proxy_info'><proxy>DIRECT</proxy></ucsr-answer>");
  ustring agent = ascii(
      "<ucsr-answer component='HTTP' subject='user_agent'><user-agent>bench/1</user-agent>"
      "</ucsr-answer>");
  mstream_handle content = mstream_object_create();

  // The member initialisers have already filled direct with the DIRECT answer, so a caller's own
  // proxy answer replaces it and the old string is freed first. A path that does not open aborts
  // the run, so get() can count on an open one.
  explicit fetcher(const std::string& version, const std::string& proxy_answer = "") {
    if (!proxy_answer.empty()) {
      ustring_object_destroy(direct);
      direct = ascii(proxy_answer);
    }
    const ustring path = ascii(path_text(version));
    uint32_t code = 0;
    if (manucsr_path_open(manager, path, 1, &code) != 1) std::abort();
    ustring_object_destroy(path);
  }
  // Releases every handle by hand, so a fetcher must not be copied: two destructors would free the
  // same objects.
  ~fetcher() {
    manucsr_object_destroy(manager);
    ustring_object_destroy(question);
    ustring_object_destroy(direct);
    ustring_object_destroy(agent);
    mstream_object_destroy(content);
  }

  // One fetch; the size of the content (0 on failure).
  size_t get(ustring target) {
    const ucsr_fetch_limits limits{262144, 262144};
    uint32_t id = 0;
    uint32_t code = 0;
    // Nothing has begun when this fails, so it returns without the manucsr_fetch_end that closes
    // the other exits.
    if (manucsr_fetch_begin(manager, target, ucsr_fetch_kind_get, &limits, &id, &code) != 1) return 0;
    size_t size = 0;
    for (;;) {
      uint32_t status = 0;
      if (manucsr_fetch_proceed(manager, id, &status, nullptr, &code) != 1) break;
      if (status == ucsr_status_question_ready) {
        manucsr_fetch_get_question(manager, id, question, &code);
        // A question whose text contains proxy_info gets the proxy answer; any other question is
        // answered with the user agent.
        const bool proxy = ustring_pos_string("proxy_info", question) > 0;
        manucsr_fetch_set_answer(manager, id, proxy ? direct : agent, &code);
      } else if (status == ucsr_status_block_ready) {
        // Emptied first so that the size taken below covers this block alone. That size replaces
        // the earlier one instead of adding to it, so the callers' check passes only if the last
        // block holds the whole file.
        mstream_clear(content);
        manucsr_fetch_get_block(manager, id, content, &code);
        size = static_cast<size_t>(mstream_get_size(content));
      } else if (status != ucsr_status_working) {
        // Any status other than question, block or working ends the loop, and only completed keeps
        // the size.
        if (status != ucsr_status_completed) size = 0;
        break;
      }
    }
    manucsr_fetch_end(manager, id, &code);
    return size;
  }
};

// libcurl treats a return value other than the number of bytes offered as a write error and stops
// the transfer. The data has no terminating zero, hence the explicit length.
size_t curl_append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct curl_fetcher {
  CURL* easy = curl_easy_init();
  std::string content;
  explicit curl_fetcher(bool http10) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, curl_append);
    // The handle keeps this pointer to the member, so the object must stay at its address while
    // the handle is in use.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &content);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "bench/1");
    // The star matches every host, so proxy settings from the environment cannot divert the direct
    // fetches.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (http10) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  }
  ~curl_fetcher() { curl_easy_cleanup(easy); }
  size_t get(const std::string& url) {
    content.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // CURLE_OK means the transfer finished, even if the server answered with an HTTP error; the
    // callers' size comparison catches an error page.
    return curl_easy_perform(easy) == CURLE_OK ? content.size() : 0;
  }
};

std::string url(const char* file) {
  return "http://localhost:" + std::to_string(the_world().nginx.port()) + "/" + file;
}

void ours_single(benchmark::State& state, const std::string& version) {
  the_world();
  fetcher f(version);
  const ustring target = ascii("/big.bin");
  for (auto _ : state) {
    if (f.get(target) != big_size) state.SkipWithError("fetch failed");
  }
  ustring_object_destroy(target);
  // Lets the report show throughput: 10 iterations count as 2,621,440 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_size));
}

void curl_single(benchmark::State& state, bool http10) {
  the_world();
  curl_fetcher c(http10);
  const std::string u = url("big.bin");
  for (auto _ : state) {
    if (c.get(u) != big_size) state.SkipWithError("fetch failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_size));
}

void BM_Ours_Socks5(benchmark::State& state) {
  the_world();
  fetcher f("", "<ucsr-answer component='TCP' subject='proxy_info'><proxy>SOCKS5</proxy><host>"
                "127.0.0.1</host><port>" + std::to_string(the_world().socks.port()) +
                    "</port><remote-dns>yes</remote-dns></ucsr-answer>");
  const ustring target = ascii("/big.bin");
  for (auto _ : state) {
    if (f.get(target) != big_size) state.SkipWithError("fetch failed");
  }
  ustring_object_destroy(target);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_size));
}

void BM_Curl_Socks5(benchmark::State& state) {
  the_world();
  curl_fetcher c(false);
  // The h in socks5h leaves resolving localhost to the proxy, matching remote-dns yes on our side.
  const std::string proxy = "socks5h://127.0.0.1:" + std::to_string(the_world().socks.port());
  // Overrides the star set by the constructor, which would otherwise make curl bypass the proxy
  // given next.
  curl_easy_setopt(c.easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c.easy, CURLOPT_PROXY, proxy.c_str());
  const std::string u = url("big.bin");
  for (auto _ : state) {
    if (c.get(u) != big_size) state.SkipWithError("fetch failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_size));
}

void BM_Ours_Kept(benchmark::State& state) { ours_single(state, ""); }
void BM_Curl_Kept(benchmark::State& state) { curl_single(state, false); }
void BM_Ours_NewConnection(benchmark::State& state) { ours_single(state, "1.0"); }
void BM_Curl_NewConnection(benchmark::State& state) { curl_single(state, true); }

// One iteration is 1,000 fetches, or 65,536,000 bytes, and its time includes starting the threads,
// setting up their fetchers and connecting.
void BM_Ours_Threads(benchmark::State& state) {
  the_world();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed; the counts are read after the joins.
    std::vector<int> good(thread_count, 0);
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([&good, t] {
        fetcher f("");
        const ustring target = ascii("/medium.bin");
        for (int i = 0; i < fetches_per_thread; ++i) good[t] += f.get(target) == medium_size;
        ustring_object_destroy(target);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int g : good) {
      if (g != fetches_per_thread) state.SkipWithError("fetch failed");
    }
  }
}

void BM_Curl_Threads(benchmark::State& state) {
  the_world();
  // Shared by reference and only read; the joins in each iteration end every thread before it goes
  // out of scope.
  const std::string u = url("medium.bin");
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<int> good(thread_count, 0);
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([&good, &u, t] {
        curl_fetcher c(false);
        for (int i = 0; i < fetches_per_thread; ++i) good[t] += c.get(u) == medium_size;
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int g : good) {
      if (g != fetches_per_thread) state.SkipWithError("fetch failed");
    }
  }
}

}  // namespace

// Wall time is what counts here, since processor time would miss the waiting on sockets and
// servers.
BENCHMARK(BM_Ours_Kept)->UseRealTime();
BENCHMARK(BM_Curl_Kept)->UseRealTime();
BENCHMARK(BM_Ours_NewConnection)->UseRealTime();
BENCHMARK(BM_Curl_NewConnection)->UseRealTime();
// The benchmark's own thread mostly waits in join, so its processor time would say little about
// the work of the ten threads.
BENCHMARK(BM_Ours_Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl_Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Socks5)->UseRealTime();
BENCHMARK(BM_Curl_Socks5)->UseRealTime();
