#include "support/peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace peers {

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool make_folders_for(const std::string& dir, const std::string& relative) {
  size_t slash = relative.find('/');
  while (slash != std::string::npos) {
    const std::string folder = dir + "/" + relative.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    slash = relative.find('/', slash + 1);
  }
  return true;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

std::string tail_of(const std::string& text) {
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The inodes of the TCP sockets (IPv4 and IPv6) listening on the port, from the kernel's tables:
// "sl local_address rem_address st ... inode" a line, the port in hexadecimal after the address,
// state 0A for a listening socket.
std::vector<std::string> listening_sockets(uint16_t port) {
  char suffix[8];
  std::snprintf(suffix, sizeof(suffix), ":%04X", port);
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0) {
        inodes.push_back(inode);
      }
    }
  }
  return inodes;
}

// Whether one of the process's descriptors is one of the sockets.
bool holds_any(pid_t pid, const std::vector<std::string>& inodes) {
  if (inodes.empty()) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64];
    const ssize_t length =
        ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (length <= 0) continue;
    const std::string link(target, static_cast<size_t>(length));
    for (const std::string& inode : inodes) {
      if (link == "socket:[" + inode + "]") found = true;
    }
    if (found) break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(a);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool wait_for_port(uint16_t port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool Peer::start(const PeerSetup& setup, std::string* error) {
  stop();
  if (::access(setup.program.c_str(), X_OK) != 0) {
    *error = "the peer program " + setup.program + " is missing (tools/install-deps.sh installs it)";
    return false;
  }
  // The port is free when it is picked but only reserved once the program binds it: another
  // process (a peer of a test running at the same time, or a connection given that port as its
  // own) can take it in between. The program then cannot listen, and a new port is tried.
  for (int attempt = 1;; ++attempt) {
    const Launch outcome = launch(setup, error);
    if (outcome == Launch::started) return true;
    if (outcome == Launch::failed) return false;
    if (attempt == port_attempts) {
      *error += " (on " + std::to_string(port_attempts) + " different ports)";
      return false;
    }
  }
}

Peer::Launch Peer::launch(const PeerSetup& setup, std::string* error) {
  stop();
  char folder[] = "/tmp/kprt-peer-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    *error = "no temporary folder";
    return Launch::failed;
  }
  dir_ = folder;
  port_ = free_loopback_port();
  if (port_ == 0) {
    *error = "no free loopback port";
    stop();
    return Launch::failed;
  }
  const std::string port_text = std::to_string(port_);
  for (const auto& [name, content] : setup.files) {
    if (!make_folders_for(dir_, name)) {
      *error = "cannot make the folders of " + name;
      stop();
      return Launch::failed;
    }
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out << replace_all(replace_all(content, "{dir}", dir_), "{port}", port_text);
    if (!out) {
      *error = "cannot write " + name;
      stop();
      return Launch::failed;
    }
  }
  std::vector<std::string> arguments{setup.program};
  for (const std::string& argument : setup.arguments) {
    arguments.push_back(replace_all(replace_all(argument, "{dir}", dir_), "{port}", port_text));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/peer.log";
  const pid_t child = ::fork();
  if (child < 0) {
    *error = "fork failed";
    stop();
    return Launch::failed;
  }
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = child;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(setup.start_timeout_ms);
  while (!wait_for_port(port_, 50)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The program may have found its port taken: it is tried again on a new one. A program that
      // fails for another reason fails on every port, and the last attempt's log is reported.
      *error = setup.program + " ended before accepting connections: " + tail_of(read_file("peer.log")) +
               tail_of(read_file("error.log"));
      stop();
      return Launch::port_lost;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = setup.program + " does not accept connections: " + tail_of(read_file("peer.log"));
      stop();
      return Launch::failed;
    }
  }
  // A connection was accepted on the port: by the program only when the program holds the socket
  // that listens there. Otherwise another process listens on it (the program could not bind it, and
  // ends or waits), and its server must not stand in for the peer.
  if (!holds_any(pid_, listening_sockets(port_))) {
    *error = "port " + port_text + " was taken by another process before " + setup.program +
             " listened on it: " + tail_of(read_file("peer.log"));
    stop();
    return Launch::port_lost;
  }
  return Launch::started;
}

void Peer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    ::nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    dir_.clear();
  }
  port_ = 0;
}

std::string Peer::read_file(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tests_dir() { return KPRT_TESTS_DIR; }

PeerSetup nginx_setup(const std::vector<std::pair<std::string, std::string>>& www_files) {
  PeerSetup setup;
  setup.program = "/usr/sbin/nginx";
  setup.arguments = {"-e", "{dir}/error.log", "-p", "{dir}", "-c", "{dir}/nginx.conf", "-g", "daemon off;"};
  setup.files.emplace_back("nginx.conf",
                          "user root root;\n"
                          "worker_processes 1;\n"
                          "pid {dir}/nginx.pid;\n"
                          "error_log {dir}/error.log;\n"
                          "events { worker_connections 64; }\n"
                          "http {\n"
                          "  client_body_temp_path {dir}/client_body;\n"
                          "  proxy_temp_path {dir}/proxy;\n"
                          "  fastcgi_temp_path {dir}/fastcgi;\n"
                          "  uwsgi_temp_path {dir}/uwsgi;\n"
                          "  scgi_temp_path {dir}/scgi;\n"
                          "  log_format peer '$connection $connection_requests \"$request\" $status';\n"
                          "  access_log {dir}/access.log peer;\n"
                          "  gzip off;\n"
                          "  default_type application/octet-stream;\n"
                          "  server {\n"
                          "    listen 127.0.0.1:{port};\n"
                          "    root {dir}/www;\n"
                          "    location /chunked/ {\n"
                          "      sub_filter_types *;\n"
                          "      sub_filter \"@@\" \"@@\";\n"
                          "    }\n"
                          "  }\n"
                          "}\n");
  for (const auto& [name, content] : www_files) setup.files.emplace_back("www/" + name, content);
  return setup;
}

PeerSetup rawhttp_setup() {
  PeerSetup setup;
  setup.program = "/usr/bin/python3";
  setup.arguments = {tests_dir() + "/support/fixtures/rawhttp.py", "{port}", "{dir}"};
  return setup;
}

}  // namespace peers
