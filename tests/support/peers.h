// Real peers for the network tests, on loopback only: a program started as a child process on a
// reserved port of 127.0.0.1, from configuration files written into a fresh temporary folder,
// waited for until the port accepts connections, and stopped by its process id (SIGTERM, then
// SIGKILL after 5 s). A missing program is a failure for the caller to report, never a reason to skip.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace peers {

// 1 when a connection to 127.0.0.1:port is accepted within timeout_ms.
bool wait_for_port(uint16_t port, int timeout_ms);

// The ports that peers take, first to last; empty when first > last.
struct PortPool {
  unsigned first = 1;
  unsigned last = 0;
  unsigned size() const { return last >= first ? last - first + 1 : 0; }
  bool contains(unsigned port) const { return port >= first && port <= last; }
};

// The pool for the kernel's ephemeral range low..high: the larger of the two bands outside it, from
// 1024 up to its start or above its end, when that holds 100 ports or more; else every port from 1024
// to 65535, those inside the range too (a test program holds a few ports at once, and several
// programs run at the same time).
PortPool port_pool_for(unsigned low, unsigned high);

// The ephemeral range of /proc/sys/net/ipv4/ip_local_port_range; false when it cannot be read.
bool read_ephemeral_range(unsigned* low, unsigned* high);

// A port of 127.0.0.1 kept for one peer while the object holds it, from port_pool_for() of the
// current range. Outside the range, no socket bound to port 0 and no outgoing connection is given
// it; a lock on a file of its own (flock, in a folder of the user's own) keeps it from the other
// test programs of the user; and it was bound once without SO_REUSEADDR while locked, so no other
// socket held it then. Nothing here needs a right over other processes.
class PortReservation {
 public:
  // The folder of the lock files (default_lock_folder()).
  explicit PortReservation(std::string lock_folder = default_lock_folder());
  PortReservation(const PortReservation&) = delete;
  PortReservation& operator=(const PortReservation&) = delete;
  ~PortReservation();

  // Reserves a port of the pool, tried from a random one on; on failure *error says why.
  bool reserve(std::string* error);
  // Reserves that port; false when it is taken (locked, its lock file cannot be opened, or a socket
  // holds it) or the folder is not the user's own.
  bool reserve_port(uint16_t port);
  // Gives the port up: the lock file is removed while still locked, then unlocked.
  void release();

  uint16_t port() const { return port_; }
  // /tmp/kprt-ports-<user id>, which every run of the user shares, unless something that is not a
  // folder of the user's alone stands there (another user may have made it first): then the folder
  // "port-locks" beside the test program.
  static std::string default_lock_folder();
  // The shared folder, or the own one when the shared name is taken as above.
  static std::string lock_folder_of(const std::string& shared, const std::string& own);

 private:
  // The lock folder, opened once it proved to be the user's own; -1 when it is not.
  int open_folder(std::string* error);

  std::string folder_;
  int folder_fd_ = -1;
  int lock_fd_ = -1;
  uint16_t port_ = 0;
};

// A port of 127.0.0.1 bound by a socket that never listens, for as long as the object lives: a
// connection to it is refused, and no other socket can bind it.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();
  uint16_t port() const { return port_; }  // 0 when no socket could be bound

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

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
  // The port is locked in that folder (see PortReservation).
  explicit Peer(std::string lock_folder = PortReservation::default_lock_folder())
      : reservation_(std::move(lock_folder)) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { stop(); }

  // Reserves a port, writes the files, starts the program (its output goes to {dir}/peer.log) and
  // waits until the port accepts. On failure, *error says why (with the end of each log file of the
  // folder when the program ended or did not listen) and nothing is left running.
  bool start(const PeerSetup& setup, std::string* error);
  // SIGTERM, SIGKILL after 5 s, then the folder is removed and the port given up. Nothing when not
  // running.
  void stop();

  uint16_t port() const { return reservation_.port(); }
  const std::string& dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  // The content of a file of the folder ("" when missing).
  std::string read_file(const std::string& name) const;

 private:
  // Starts the program in the folder, on the reserved port.
  bool launch(const PeerSetup& setup, std::string* error);
  // The end of each non-empty "*.log" file of the folder, under its name.
  std::string logs() const;

  pid_t pid_ = -1;
  PortReservation reservation_;
  std::string dir_;
};

// The tests' folder (for the fixtures' scripts).
std::string tests_dir();

// nginx on a reserved port serving {dir}/www: files with their length, and under /chunked/ (a
// substitution filter that drops the length) chunked bodies to HTTP/1.1 and close-delimited ones to
// HTTP/1.0. The access log {dir}/access.log holds "$connection $connection_requests $request
// $status" a line.
PeerSetup nginx_setup(const std::vector<std::pair<std::string, std::string>>& www_files);

// The fixture tests/support/fixtures/rawhttp.py: replies to "GET /<case>" with the exact bytes of the
// named case and records each request as "<connection> <request line>" in {dir}/requests.log.
PeerSetup rawhttp_setup();

}  // namespace peers
