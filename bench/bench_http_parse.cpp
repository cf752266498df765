// The HTTP response parser against http-parser in the same run: a response with a 262,144-byte body,
// once with a Content-Length and once chunked by 4 KiB, arriving in pieces of 15,360 bytes (the
// network's transfer size). Ours appends each piece to the received stream and parses it; http-parser
// is given each piece and its body callback appends into one contiguous buffer, which is what our
// parser hands over. Compare the times of each pair. Both sides run with the C library's heap told to
// keep freed memory (no trimming, no mapping of big blocks), so that neither pays the system's page
// faults for memory it gave back in the previous iteration.
#include <benchmark/benchmark.h>
#include <http_parser.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "mstream/mstream.h"
#include "ucsrhttp/ucsrhttp.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

constexpr size_t body_size = 262144;
constexpr size_t piece_size = 15360;

std::string body() {
  std::string out(body_size, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

std::string with_length() {
  return "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body_size) + "\r\nConnection: keep-alive\r\n\r\n" + body();
}

std::string chunked() {
  std::string out =
      "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: application/octet-stream\r\n"
      "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
  const std::string b = body();
  for (size_t at = 0; at < b.size(); at += 4096) out += "1000\r\n" + b.substr(at, 4096) + "\r\n";
  return out + "0\r\n\r\n";
}

struct heap_kept {
  heap_kept() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
};

struct units_up {
  units_up() {
    static heap_kept heap;
    if (units_start_up(units_table(), units_up_to(unit_index_ucsrhttp)) != 1) std::abort();
  }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_ucsrhttp)); }
};

void run_ours(benchmark::State& state, const std::string& response) {
  static units_up up;
  const ucsrhttp http = ucsrhttp_object_create();
  const mstream_handle received = mstream_object_create();
  const ustring target = ustring_object_create();
  ustring_from_string(target, "/a.ksdl", 0);
  for (auto _ : state) {
    ucsrhttp_init(http, 1);
    ucsrhttp_request_set_target_infos(http, target, 201);
    ucsrhttp_request_set_proxy_infos(http, 421);
    ucsrhttp_response_set_maximal_size(http, 262144);
    mstream_clear(received);
    uint32_t code = 35;
    for (size_t at = 0; at < response.size() && code == 35; at += piece_size) {
      const size_t n = std::min(piece_size, response.size() - at);
      const buffer_record b{static_cast<uint32_t>(n), const_cast<char*>(response.data() + at)};
      mstream_write_from_buffer(received, &b);
      ucsrhttp_response_parse(http, received, 1, &code);
    }
    if (code != 0 || ucsrhttp_response_get_body_length(http) != static_cast<int32_t>(body_size)) {
      state.SkipWithError("not parsed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * response.size()));
  ustring_object_destroy(target);
  mstream_object_destroy(received);
  ucsrhttp_object_destroy(http);
}

struct peer_context {
  std::string content;
  bool complete = false;
};

int on_body(http_parser* parser, const char* at, size_t length) {
  static_cast<peer_context*>(parser->data)->content.append(at, length);
  return 0;
}

int on_complete(http_parser* parser) {
  static_cast<peer_context*>(parser->data)->complete = true;
  return 0;
}

void run_peer(benchmark::State& state, const std::string& response) {
  static heap_kept heap;
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_body = on_body;
  settings.on_message_complete = on_complete;
  for (auto _ : state) {
    peer_context context;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &context;
    for (size_t at = 0; at < response.size(); at += piece_size) {
      const size_t n = std::min(piece_size, response.size() - at);
      if (http_parser_execute(&parser, &settings, response.data() + at, n) != n) break;
    }
    if (!context.complete || context.content.size() != body_size) {
      state.SkipWithError("not parsed");
      break;
    }
    benchmark::DoNotOptimize(context.content.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * response.size()));
}

void BM_Ours_Length(benchmark::State& state) { run_ours(state, with_length()); }
void BM_HttpParser_Length(benchmark::State& state) { run_peer(state, with_length()); }
void BM_Ours_Chunked(benchmark::State& state) { run_ours(state, chunked()); }
void BM_HttpParser_Chunked(benchmark::State& state) { run_peer(state, chunked()); }

BENCHMARK(BM_Ours_Length);
BENCHMARK(BM_HttpParser_Length);
BENCHMARK(BM_Ours_Chunked);
BENCHMARK(BM_HttpParser_Chunked);

}  // namespace
