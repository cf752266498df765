// Real peers for the network tests, on loopback only: a program started as a child process on a free
// port of 127.0.0.1, from configuration files written into a fresh temporary folder, waited for
// until the port accepts connections on a socket that the program itself holds, and stopped by its
// process id (SIGTERM, then SIGKILL after 5 s). A missing program is a failure for the caller to
// report, never a reason to skip.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace peers {

// A port of 127.0.0.1 that nothing listened on a moment ago; 0 when none could be found.
uint16_t free_loopback_port();
// 1 when a connection to 127.0.0.1:port is accepted within timeout_ms.
bool wait_for_port(uint16_t port, int timeout_ms);

// What to start. In the arguments and in the files' contents, "{dir}" stands for the temporary
// folder and "{port}" for the port.
struct PeerSetup {
  std::string program;                                      // absolute path
  std::vector<std::string> arguments;                       // after the program name
  std::vector<std::pair<std::string, std::string>> files;   // relative name, content
  int start_timeout_ms = 10000;
};

class Peer {
 public:
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { stop(); }

  // Writes the files, starts the program (its output goes to {dir}/peer.log) and waits until its
  // port accepts. When another process took the port first (the program ends before listening, or
  // the connection is not the program's), it starts again on a new port, up to port_attempts times.
  // On failure, *error says why (the log's end included) and nothing is left running.
  bool start(const PeerSetup& setup, std::string* error);
  // SIGTERM, SIGKILL after 5 s, then the folder is removed. Nothing when not running.
  void stop();

  uint16_t port() const { return port_; }
  const std::string& dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  // The content of a file of the folder ("" when missing).
  std::string read_file(const std::string& name) const;

 private:
  static constexpr int port_attempts = 5;
  enum class Launch { started, failed, port_lost };
  // One start on a newly picked port and folder.
  Launch launch(const PeerSetup& setup, std::string* error);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string dir_;
};

// The tests' folder (for the fixtures' scripts).
std::string tests_dir();

// nginx on a free port serving {dir}/www: files with their length, and under /chunked/ (a
// substitution filter that drops the length) chunked bodies to HTTP/1.1 and close-delimited ones to
// HTTP/1.0. The access log {dir}/access.log holds "$connection $connection_requests $request
// $status" a line.
PeerSetup nginx_setup(const std::vector<std::pair<std::string, std::string>>& www_files);

// The fixture tests/support/fixtures/rawhttp.py: replies to "GET /<case>" with the exact bytes of the
// named case and records each request as "<connection> <request line>" in {dir}/requests.log.
PeerSetup rawhttp_setup();

}  // namespace peers
