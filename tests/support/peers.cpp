#include "support/peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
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

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Whether a socket can bind the port of 127.0.0.1 without SO_REUSEADDR: not while another socket is
// bound to it, listens on it, or a closed connection of it waits out TIME_WAIT.
bool can_bind(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in a = loopback(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return bound;
}

// Whether the port lies inside the current ephemeral range, where the kernel may give it to an
// outgoing connection at any moment.
bool in_ephemeral_range(uint16_t port) {
  unsigned low = 0, high = 0;
  return read_ephemeral_range(&low, &high) && port >= low && port <= high;
}

// The user's id outside the user namespace that a test may run in (tests/support/netns-run.sh maps
// the user to root in one of its own), so that its folder is the one its runs outside take:
// /proc/self/uid_map holds "first-inside first-outside count" lines.
uid_t outer_user() {
  const unsigned long inner = ::geteuid();
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 0, outside = 0, count = 0;
  while (map >> inside >> outside >> count) {
    if (inner >= inside && inner - inside < count) return static_cast<uid_t>(outside + (inner - inside));
  }
  return static_cast<uid_t>(inner);
}

std::string lock_name(uint16_t port) { return std::to_string(port) + ".lock"; }

// The folder of this test program, which only the user's own runs of this build reach.
std::string program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : program.parent_path().string();
}

}  // namespace

PortPool port_pool_for(unsigned low, unsigned high) {
  const PortPool below{1024, low > 1024 ? low - 1 : 0};
  const PortPool above{std::max(high + 1, 1024u), 65535};
  const PortPool& larger = below.size() >= above.size() ? below : above;
  if (larger.size() >= 100) return larger;
  return {1024, 65535};
}

bool read_ephemeral_range(unsigned* low, unsigned* high) {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  return static_cast<bool>(in >> *low >> *high);
}

std::string PortReservation::default_lock_folder() {
  return lock_folder_of("/tmp/kprt-ports-" + std::to_string(outer_user()),
                        program_folder() + "/port-locks");
}

std::string PortReservation::lock_folder_of(const std::string& shared, const std::string& own) {
  struct stat info {};
  // Missing: made at the first reservation, for the user alone.
  if (::lstat(shared.c_str(), &info) != 0) return shared;
  if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) return shared;
  return own;
}

PortReservation::PortReservation(std::string lock_folder) : folder_(std::move(lock_folder)) {}

PortReservation::~PortReservation() {
  release();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

int PortReservation::open_folder(std::string* error) {
  if (folder_fd_ >= 0) return folder_fd_;
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make the lock folder " + folder_ + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    *error = "cannot open the lock folder " + folder_ + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Another user could lock its files, or replace them, under the tests of this one.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    *error = "the lock folder " + folder_ + " is not the user's own (owner " +
             std::to_string(info.st_uid) + ", open to others: " +
             ((info.st_mode & 077) != 0 ? "yes" : "no") + ")";
    ::close(fd);
    return -1;
  }
  folder_fd_ = fd;
  return fd;
}

bool PortReservation::reserve(std::string* error) {
  release();
  if (open_folder(error) < 0) return false;
  unsigned low = 0, high = 0;
  if (!read_ephemeral_range(&low, &high)) {
    *error = "cannot read the ephemeral range of /proc/sys/net/ipv4/ip_local_port_range";
    return false;
  }
  const PortPool pool = port_pool_for(low, high);
  // A random start spreads the programs that reserve at the same time over the pool.
  const unsigned size = pool.size();
  const unsigned start = std::random_device{}() % size;
  for (unsigned i = 0; i < size; ++i) {
    if (reserve_port(static_cast<uint16_t>(pool.first + (start + i) % size))) return true;
  }
  *error = "every port from " + std::to_string(pool.first) + " to " + std::to_string(pool.last) +
           " is taken";
  return false;
}

bool PortReservation::reserve_port(uint16_t port) {
  release();
  std::string error;
  const int folder = open_folder(&error);
  if (folder < 0) return false;
  const std::string name = lock_name(port);
  const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Its last holder may have removed the file between the open and the lock: a file of that name
  // that is not the locked one is someone else's now.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    return false;
  }
  lock_fd_ = fd;
  port_ = port;
  // A service of the machine, or another user's test, may hold the port outside the locks.
  if (!can_bind(port)) {
    release();
    return false;
  }
  return true;
}

void PortReservation::release() {
  if (lock_fd_ < 0) return;
  ::unlinkat(folder_fd_, lock_name(port_).c_str(), 0);
  ::close(lock_fd_);
  lock_fd_ = -1;
  port_ = 0;
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof(a);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port_ = ntohs(a.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool wait_for_port(uint16_t port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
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
  std::string why;
  if (!reservation_.reserve(&why)) {
    *error = "no port for " + setup.program + ": " + why;
    return false;
  }
  if (!launch(setup, error)) {
    stop();
    return false;
  }
  return true;
}

bool Peer::launch(const PeerSetup& setup, std::string* error) {
  char folder[] = "/tmp/kprt-peer-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    *error = "no temporary folder";
    return false;
  }
  dir_ = folder;
  const std::string port_text = std::to_string(port());
  for (const auto& [name, content] : setup.files) {
    if (!make_folders_for(dir_, name)) {
      *error = "cannot make the folders of " + name;
      return false;
    }
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out << replace_all(replace_all(content, "{dir}", dir_), "{port}", port_text);
    if (!out) {
      *error = "cannot write " + name;
      return false;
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
    return false;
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
  // No other process takes a reserved port outside the ephemeral range: a program that ends before it
  // listens failed on its own (a bad configuration, a missing file, a right it lacks), and its log
  // says why. Inside the range, the kernel may have given the port to an outgoing connection between
  // the reservation and the program's bind; the program's own "address in use" then says so, and
  // the program is not started again.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(setup.start_timeout_ms);
  while (!wait_for_port(port(), 50)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = setup.program + " ended before accepting connections on port " + port_text +
               (in_ephemeral_range(port()) ? " (inside the ephemeral range)" : "") + ": " + logs();
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = setup.program + " does not accept connections: " + logs();
      return false;
    }
  }
  return true;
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
  reservation_.release();
}

std::string Peer::logs() const {
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(dir_.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) names.push_back(name);
    }
    ::closedir(folder);
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) {
    const std::string content = read_file(name);
    if (!content.empty()) text += "\n[" + name + "]\n" + tail_of(content);
  }
  return text;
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
