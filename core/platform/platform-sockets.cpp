// Sockets on Linux: BSD sockets with poll() in place of select (any descriptor value works),
// MSG_NOSIGNAL on every send, getaddrinfo, gethostbyname_r and getifaddrs; every error translated
// into the socket-layer numbers the callers test.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

// The records and constants of the header are Linux's own, so that they pass through unchanged.
static_assert(platform_AF_UNSPEC == AF_UNSPEC && platform_AF_INET == AF_INET &&
              platform_AF_INET6 == AF_INET6);
// These values reach socket() and getsockopt() without any translation, so a mismatch has to stop
// the build.
static_assert(platform_SOCK_STREAM == SOCK_STREAM && platform_SOCK_DGRAM == SOCK_DGRAM &&
              platform_IPPROTO_TCP == IPPROTO_TCP);
static_assert(platform_SOL_SOCKET == SOL_SOCKET && platform_SO_ERROR == SO_ERROR &&
              platform_FIONBIO == FIONBIO);
static_assert(platform_MSG_OOB == MSG_OOB && platform_MSG_PEEK == MSG_PEEK &&
              platform_MSG_DONTROUTE == MSG_DONTROUTE);
static_assert(platform_AI_PASSIVE == AI_PASSIVE && platform_AI_CANONNAME == AI_CANONNAME &&
              platform_AI_NUMERICHOST == AI_NUMERICHOST);
// platform_connect casts the caller's address straight to sockaddr, so the sizes have to agree.
static_assert(sizeof(platform_sockaddr) == sizeof(sockaddr));
// Equal sizes alone would not reveal two swapped fields, so the offsets are compared as well.
static_assert(sizeof(platform_sockaddr_in) == sizeof(sockaddr_in) &&
              offsetof(platform_sockaddr_in, sin_port) == offsetof(sockaddr_in, sin_port) &&
              offsetof(platform_sockaddr_in, sin_addr) == offsetof(sockaddr_in, sin_addr));
static_assert(sizeof(platform_sockaddr_in6) == sizeof(sockaddr_in6) &&
              offsetof(platform_sockaddr_in6, sin6_port) == offsetof(sockaddr_in6, sin6_port) &&
              offsetof(platform_sockaddr_in6, sin6_flowinfo) ==
                  offsetof(sockaddr_in6, sin6_flowinfo) &&
              offsetof(platform_sockaddr_in6, sin6_addr) == offsetof(sockaddr_in6, sin6_addr) &&
              offsetof(platform_sockaddr_in6, sin6_scope_id) ==
                  offsetof(sockaddr_in6, sin6_scope_id));
// platform_getaddrinfo hands out the system's own list by a cast, and the hints go in the same
// way. Every field must therefore sit at the same offset, ai_next included, or callers would
// follow a wrong pointer.
static_assert(sizeof(platform_addrinfo) == sizeof(addrinfo) &&
              offsetof(platform_addrinfo, ai_flags) == offsetof(addrinfo, ai_flags) &&
              offsetof(platform_addrinfo, ai_family) == offsetof(addrinfo, ai_family) &&
              offsetof(platform_addrinfo, ai_socktype) == offsetof(addrinfo, ai_socktype) &&
              offsetof(platform_addrinfo, ai_protocol) == offsetof(addrinfo, ai_protocol) &&
              offsetof(platform_addrinfo, ai_addrlen) == offsetof(addrinfo, ai_addrlen) &&
              offsetof(platform_addrinfo, ai_addr) == offsetof(addrinfo, ai_addr) &&
              offsetof(platform_addrinfo, ai_canonname) == offsetof(addrinfo, ai_canonname) &&
              offsetof(platform_addrinfo, ai_next) == offsetof(addrinfo, ai_next));
// platform_gethostbyname returns the system's hostent by a cast, so this layout must match too.
static_assert(sizeof(platform_hostent) == sizeof(hostent) &&
              offsetof(platform_hostent, h_aliases) == offsetof(hostent, h_aliases) &&
              offsetof(platform_hostent, h_addrtype) == offsetof(hostent, h_addrtype) &&
              offsetof(platform_hostent, h_length) == offsetof(hostent, h_length) &&
              offsetof(platform_hostent, h_addr_list) == offsetof(hostent, h_addr_list));

// ---- Error numbers ------------------------------------------------------------------------------

namespace {

// One row of a translation table: a number the system reports and the number the callers see for
// it.
struct error_pair {
  int system;
  int32_t socket_layer;
};

// Several system numbers may share one result, as EBADF and ENOTSOCK do. EAGAIN needs no row of
// its own, because on Linux it has the same value as EWOULDBLOCK.
constexpr error_pair errno_table[] = {
    {EINTR, platform_WSAEINTR},
    {EBADF, platform_WSAENOTSOCK},
    {EACCES, platform_WSAEACCES},
    {EPERM, platform_WSAEACCES},
    {EFAULT, platform_WSAEFAULT},
    {EINVAL, platform_WSAEINVAL},
    {EMFILE, platform_WSAEMFILE},
    {ENFILE, platform_WSAEMFILE},
    {EWOULDBLOCK, platform_WSAEWOULDBLOCK},
    {EINPROGRESS, platform_WSAEINPROGRESS},
    {EALREADY, platform_WSAEALREADY},
    {ENOTSOCK, platform_WSAENOTSOCK},
    {EDESTADDRREQ, platform_WSAEDESTADDRREQ},
    {EMSGSIZE, platform_WSAEMSGSIZE},
    {EPROTOTYPE, platform_WSAEPROTOTYPE},
    {ENOPROTOOPT, platform_WSAENOPROTOOPT},
    {EPROTONOSUPPORT, platform_WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, platform_WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, platform_WSAEOPNOTSUPP},
    {EPFNOSUPPORT, platform_WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, platform_WSAEAFNOSUPPORT},
    {EADDRINUSE, platform_WSAEADDRINUSE},
    {EADDRNOTAVAIL, platform_WSAEADDRNOTAVAIL},
    {ENETDOWN, platform_WSAENETDOWN},
    {ENETUNREACH, platform_WSAENETUNREACH},
    {ENETRESET, platform_WSAENETRESET},
    {ECONNABORTED, platform_WSAECONNABORTED},
    {ECONNRESET, platform_WSAECONNRESET},
    // Linux reports a send on a connection the peer has closed as EPIPE; the callers know it as a
    // reset connection. (The local shutdown that also gives EPIPE is not offered here.)
    {EPIPE, platform_WSAECONNRESET},
    {ENOBUFS, platform_WSAENOBUFS},
    {ENOMEM, platform_WSAENOBUFS},
    {EISCONN, platform_WSAEISCONN},
    {ENOTCONN, platform_WSAENOTCONN},
    {ESHUTDOWN, platform_WSAESHUTDOWN},
    {ETOOMANYREFS, platform_WSAETOOMANYREFS},
    {ETIMEDOUT, platform_WSAETIMEDOUT},
    {ECONNREFUSED, platform_WSAECONNREFUSED},
    {ELOOP, platform_WSAELOOP},
    {ENAMETOOLONG, platform_WSAENAMETOOLONG},
    {EHOSTDOWN, platform_WSAEHOSTDOWN},
    {EHOSTUNREACH, platform_WSAEHOSTUNREACH},
};

// Statuses that getaddrinfo returns. EAI_SYSTEM has no row because its real cause is in errno;
// platform_getaddrinfo handles it before it comes here.
constexpr error_pair eai_table[] = {
    {EAI_NONAME, platform_WSAHOST_NOT_FOUND},
    {EAI_AGAIN, platform_WSATRY_AGAIN},
    {EAI_FAIL, platform_WSANO_RECOVERY},
    {EAI_NODATA, platform_WSANO_DATA},
    {EAI_ADDRFAMILY, platform_WSANO_DATA},
    {EAI_FAMILY, platform_WSAEAFNOSUPPORT},
    {EAI_SOCKTYPE, platform_WSAESOCKTNOSUPPORT},
    {EAI_SERVICE, platform_WSATYPE_NOT_FOUND},
    {EAI_BADFLAGS, platform_WSAEINVAL},
    {EAI_MEMORY, platform_WSA_NOT_ENOUGH_MEMORY},
    {EAI_OVERFLOW, platform_WSAEFAULT},
};

// The separate numbering that gethostbyname_r reports through its last argument.
constexpr error_pair h_errno_table[] = {
    {HOST_NOT_FOUND, platform_WSAHOST_NOT_FOUND},
    {TRY_AGAIN, platform_WSATRY_AGAIN},
    {NO_RECOVERY, platform_WSANO_RECOVERY},
    {NO_DATA, platform_WSANO_DATA},
};

// Searches the table from the top and returns the first match. Zero means no error and stays zero
// without a search; a number without a row gives the fallback that the caller passes as unknown.
template <size_t count>
int32_t translate(const error_pair (&table)[count], int error, int32_t unknown) {
  if (error == 0) return 0;
  for (const error_pair& pair : table) {
    if (pair.system == error) return pair.socket_layer;
  }
  return unknown;
}

// Each thread has its own value, so a failure on one thread cannot overwrite another's. Successful
// calls do not reset it: it is meaningful only right after a call that reported failure.
thread_local int32_t last_socket_error = 0;

// Records the code for platform_WSAGetLastError and returns the failure value, so that a caller
// can fail in a single return statement.
int32_t fail_with(int32_t code) {
  last_socket_error = code;
  return platform_SOCKET_ERROR;
}

// Must run directly after the failed system call, since any call in between could change errno.
int32_t fail_with_errno() { return fail_with(platform_socket_error_from_errno(errno)); }

}  // namespace

// Also used for the pending error of a socket, where 0 means none and stays 0. A number without a
// row becomes platform_WSASYSCALLFAILURE.
int32_t platform_socket_error_from_errno(int error) {
  return translate(errno_table, error, platform_WSASYSCALLFAILURE);
}

// Expects a status other than EAI_SYSTEM, which would end up as platform_WSANO_RECOVERY and lose
// the cause held in errno.
int32_t platform_socket_error_from_eai(int error) {
  return translate(eai_table, error, platform_WSANO_RECOVERY);
}

int32_t platform_socket_error_from_h_errno(int error) {
  return translate(h_errno_table, error, platform_WSANO_RECOVERY);
}

// ---- Start and stop -----------------------------------------------------------------------------

namespace {

// Successful starts that have not yet been matched by a cleanup. It is atomic because any thread
// may start or stop the layer.
std::atomic<int32_t> socket_layer_starts{0};
// The major number is in the low byte and the minor in the high byte, so this is 2.2.
constexpr uint16_t highest_version = 0x0202;

}  // namespace

// Returns its error code directly and leaves the thread's last error alone. A refused call changes
// neither the caller's record nor the count, so it must not be paired with a cleanup.
int32_t platform_WSAStartup(uint16_t version, platform_wsadata* data) {
  if (data == nullptr) return platform_WSAEFAULT;
  const uint32_t major = version & 0xFF;
  const uint32_t minor = version >> 8;
  if (major == 0) return platform_WSAVERNOTSUPPORTED;
  // The major number decides first and the minor counts only for major 2. For example 0x0302 is
  // 2.3 and is answered with 2.2, while 0x0101 is 1.1 and is granted as asked.
  const bool above_highest = major > 2 || (major == 2 && minor > 2);
  data->version = above_highest ? highest_version : version;
  data->high_version = highest_version;
  socket_layer_starts.fetch_add(1);
  return 0;
}

// Takes back one start; without an outstanding start it fails with platform_WSANOTINITIALISED.
int32_t platform_WSACleanup() {
  int32_t starts = socket_layer_starts.load();
  // A plain decrement could go below zero when two threads stop at once. A failed exchange reloads
  // starts, so the test against zero is repeated on the current value.
  while (starts > 0) {
    if (socket_layer_starts.compare_exchange_weak(starts, starts - 1)) return 0;
  }
  return fail_with(platform_WSANOTINITIALISED);
}

// Reading does not clear the value, so repeated calls give the same answer until the next failure
// on this thread.
int32_t platform_WSAGetLastError() { return last_socket_error; }

// ---- Sockets ------------------------------------------------------------------------------------

platform_SOCKET platform_socket(int32_t family, int32_t type, int32_t protocol) {
  // SOCK_CLOEXEC closes the descriptor in any program this process executes. Setting it in the
  // same call leaves no gap in which another thread could fork and exec.
  const int descriptor = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (descriptor < 0) return fail_with_errno();
  return descriptor;
}

// On a non-blocking socket the usual result is platform_WSAEWOULDBLOCK. The caller then waits for
// the socket to become writable in platform_select and reads platform_SO_ERROR for the outcome. An
// interrupted connect is not repeated here but reported as platform_WSAEINTR.
int32_t platform_connect(platform_SOCKET socket, const platform_sockaddr* address,
                         int32_t length) {
  if (address == nullptr || length <= 0) return fail_with(platform_WSAEFAULT);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(address),
                static_cast<socklen_t>(length)) == 0) {
    return 0;
  }
  // A non-blocking connect that is under way is a would-block for the callers.
  if (errno == EINPROGRESS) return fail_with(platform_WSAEWOULDBLOCK);
  return fail_with_errno();
}

int32_t platform_closesocket(platform_SOCKET socket) {
  // On Linux the descriptor is released even when close reports EINTR: never retry.
  if (close(socket) == 0 || errno == EINTR) return 0;
  return fail_with_errno();
}

// Supports one command, switching non-blocking mode: a nonzero argument turns it on and zero turns
// it off.
int32_t platform_ioctlsocket(platform_SOCKET socket, uint32_t command, uint32_t* argument) {
  if (command != platform_FIONBIO) return fail_with(platform_WSAEINVAL);
  if (argument == nullptr) return fail_with(platform_WSAEFAULT);
  // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
  // alone would drop others such as O_APPEND.
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return fail_with_errno();
  const int wanted = *argument != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(socket, F_SETFL, wanted) != 0) return fail_with_errno();
  return 0;
}

// On entry *length is the room in value, on success it becomes the number of bytes written.
// platform_SO_ERROR is treated apart because its value is itself an error number that needs
// translating.
int32_t platform_getsockopt(platform_SOCKET socket, int32_t level, int32_t name, char* value,
                            int32_t* length) {
  if (value == nullptr || length == nullptr || *length < 0) return fail_with(platform_WSAEFAULT);
  if (level == platform_SOL_SOCKET && name == platform_SO_ERROR) {
    if (*length < static_cast<int32_t>(sizeof(int32_t))) return fail_with(platform_WSAEFAULT);
    // Fetching the pending error also clears it in the system, so a second query normally gives 0.
    // That is why the length is checked beforehand: a refused call must not use the error up.
    int pending = 0;
    socklen_t size = sizeof(pending);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return fail_with_errno();
    // A refused connect leaves ECONNREFUSED here and the caller reads platform_WSAECONNREFUSED;
    // without a pending error 0 passes through.
    const int32_t translated = platform_socket_error_from_errno(pending);
    // Copied bytewise because value is a char pointer and need not be aligned for an int32_t.
    std::memcpy(value, &translated, sizeof(translated));
    *length = sizeof(translated);
    return 0;
  }
  // Other options go to the system with level and name unchanged, and their values come back
  // untranslated.
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockopt(socket, level, name, value, &size) != 0) return fail_with_errno();
  *length = static_cast<int32_t>(size);
  return 0;
}

namespace {

// The monotonic clock does not jump when the time of day is set, so a deadline built on it holds.
// Fractions of a millisecond are cut off.
int64_t monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits on the entries; the time limit in milliseconds, -1 for none. The wait goes on after a
// signal with the time that is left. Returns poll's result.
int wait_for_entries(pollfd* entries, nfds_t count, int64_t limit) {
  // Fixing the end once keeps repeated signals from stretching the wait; each round computes what
  // is left of it.
  const int64_t deadline = limit < 0 ? -1 : monotonic_milliseconds() + limit;
  for (;;) {
    int64_t left = deadline < 0 ? -1 : deadline - monotonic_milliseconds();
    // The deadline may pass between two rounds. poll takes a negative time as no limit, so an
    // overdue wait must become 0 or it might never return.
    if (deadline >= 0 && left < 0) left = 0;
    // poll takes an int, which holds about 24.8 days of milliseconds; longer waits are split into
    // slices.
    const int slice = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
    const int ready = poll(entries, count, slice);
    // Going round again recomputes the time left. With a limit of 100 and a signal after 30, the
    // next poll gets about 70.
    if (ready < 0 && errno == EINTR) continue;
    // A wait longer than one slice goes on until its deadline.
    if (ready == 0 && left > INT32_MAX) continue;
    return ready;
  }
}

}  // namespace

// Merges the three sets into one poll array, waits, then cuts each set down to its ready members.
// The count argument is ignored because the sets carry their own counts. Returns the ready members
// over all sets, 0 on timeout. Failures leave the sets as they were.
int32_t platform_select(int32_t /*count*/, platform_fd_set* read_set, platform_fd_set* write_set,
                        platform_fd_set* except_set, const platform_timeval* timeout) {
  platform_fd_set* const sets[3] = {read_set, write_set, except_set};
  // What each set asks for, and the events that make a member ready. As with the system's own
  // select, an error makes a socket readable and writable (a failed connect shows as writable,
  // its error in platform_SO_ERROR), and a hang-up makes it readable (recv gives 0) and writable
  // (send fails at once).
  constexpr short asked[3] = {POLLIN, POLLOUT, POLLPRI};
  // poll reports POLLHUP and POLLERR without being asked, so they appear only here and not among
  // the events requested.
  constexpr short ready_when[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR,
                                   POLLPRI | POLLERR};

  // Large enough even if no socket is in two sets, provided each count passes the check against
  // platform_FD_SETSIZE below.
  pollfd entries[3 * platform_FD_SETSIZE];
  nfds_t used = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    if (sets[k]->fd_count > platform_FD_SETSIZE) return fail_with(platform_WSAEINVAL);
    for (uint32_t i = 0; i < sets[k]->fd_count; ++i) {
      const platform_SOCKET socket = sets[k]->fd_array[i];
      // A socket in several sets gets a single entry whose events are combined: one in both the
      // read and write sets asks for POLLIN and POLLOUT. The search is linear, so the cost grows
      // with the square of the number of sockets.
      nfds_t slot = 0;
      while (slot < used && entries[slot].fd != socket) ++slot;
      if (slot == used) entries[used++] = pollfd{socket, 0, 0};
      entries[slot].events = static_cast<short>(entries[slot].events | asked[k]);
    }
  }
  // With nothing to watch the call fails, even with a timeout, so it cannot serve as a sleep.
  if (used == 0) return fail_with(platform_WSAEINVAL);

  // A null timeout waits without limit; a timeout of zero seconds and microseconds only looks and
  // returns at once.
  int64_t limit = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return fail_with(platform_WSAEINVAL);
    // Microseconds are rounded up so that a short wait does not turn into a busy loop: 1 gives (1
    // + 999) / 1000 = 1 ms, 1500 gives 2 ms and 0 stays 0. The 64-bit arithmetic keeps the product
    // from overflowing.
    limit = int64_t{timeout->tv_sec} * 1000 + (int64_t{timeout->tv_usec} + 999) / 1000;
  }
  if (wait_for_entries(entries, used, limit) < 0) return fail_with_errno();
  // poll marks a descriptor that is not open with POLLNVAL instead of failing. This pass comes
  // before the sets are rewritten, so that one bad member fails the whole call with all sets
  // intact.
  for (nfds_t slot = 0; slot < used; ++slot) {
    if ((entries[slot].revents & POLLNVAL) != 0) return fail_with(platform_WSAENOTSOCK);
  }

  // A socket that is ready in two sets counts twice.
  int32_t ready = 0;
  for (int k = 0; k < 3; ++k) {
    platform_fd_set* set = sets[k];
    if (set == nullptr) continue;
    // Ready members move to the front in place; kept never exceeds i, so no unread member is
    // overwritten. With {5, 7, 9} and only 7 and 9 ready, the array starts with 7, 9 and the count
    // becomes 2. After a timeout each set ends up empty.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < set->fd_count; ++i) {
      // This search needs no bound, because the first pass gave every member an entry.
      nfds_t slot = 0;
      while (entries[slot].fd != set->fd_array[i]) ++slot;
      if ((entries[slot].revents & ready_when[k]) != 0) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    ready += static_cast<int32_t>(kept);
  }
  return ready;
}

// After platform_select a set holds only its ready members, so being in the set means being ready.
// The second bound keeps the loop inside the array if fd_count is too large.
int32_t platform___WSAFDIsSet(platform_SOCKET socket, platform_fd_set* set) {
  if (set == nullptr) return 0;
  for (uint32_t i = 0; i < set->fd_count && i < platform_FD_SETSIZE; ++i) {
    if (set->fd_array[i] == socket) return 1;
  }
  return 0;
}

// May send less than asked, so the caller must go on from the returned count. Length 0 is allowed
// with a null buffer.
int32_t platform_send(platform_SOCKET socket, const char* buffer, int32_t length, int32_t flags) {
  if (length < 0 || (buffer == nullptr && length > 0)) return fail_with(platform_WSAEFAULT);
  // Only these two flags are passed on; others are refused rather than silently dropped.
  if ((flags & ~(platform_MSG_OOB | platform_MSG_DONTROUTE)) != 0) {
    return fail_with(platform_WSAEOPNOTSUPP);
  }
  ssize_t sent;
  // EINTR is reported only when nothing was transferred, so repeating the call cannot send bytes
  // twice.
  do {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process. With it the call fails with EPIPE, which becomes
    // platform_WSAECONNRESET.
    sent = ::send(socket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail_with_errno();
  return static_cast<int32_t>(sent);
}

// On a stream socket, 0 for a nonzero length means the peer has finished sending; it is not an
// error and sets no last error. Fewer bytes than asked are normal.
int32_t platform_recv(platform_SOCKET socket, char* buffer, int32_t length, int32_t flags) {
  if (length < 0 || (buffer == nullptr && length > 0)) return fail_with(platform_WSAEFAULT);
  // The accepted flags differ from those of platform_send: peeking makes sense only here, and
  // bypassing routing only there.
  if ((flags & ~(platform_MSG_OOB | platform_MSG_PEEK)) != 0) {
    return fail_with(platform_WSAEOPNOTSUPP);
  }
  ssize_t received;
  do {
    received = ::recv(socket, buffer, static_cast<size_t>(length), flags);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return fail_with_errno();
  return static_cast<int32_t>(received);
}

// On a little-endian machine port 80, 0x0050, becomes 0x5000.
uint16_t platform_htons(uint16_t value) { return htons(value); }

// ---- Name resolution ----------------------------------------------------------------------------

int32_t platform_getaddrinfo_is_available() { return 1; }

// Returns 0 or the translated error code itself, not platform_SOCKET_ERROR, and stores the same
// code as the thread's last error. On success the caller owns the list and must release it with
// platform_freeaddrinfo; on failure *result is null, unless result itself was.
int32_t platform_getaddrinfo(const char* node, const char* service, const platform_addrinfo* hints,
                             platform_addrinfo** result) {
  if (result == nullptr) {
    last_socket_error = platform_WSAEFAULT;
    return platform_WSAEFAULT;
  }
  *result = nullptr;
  addrinfo* list = nullptr;
  const int status =
      ::getaddrinfo(node, service, reinterpret_cast<const addrinfo*>(hints), &list);
  if (status != 0) {
    // EAI_SYSTEM only says that a system call failed, so errno is read at once, before anything
    // can change it.
    const int32_t code = status == EAI_SYSTEM ? platform_socket_error_from_errno(errno)
                                              : platform_socket_error_from_eai(status);
    last_socket_error = code;
    return code;
  }
  *result = reinterpret_cast<platform_addrinfo*>(list);
  return 0;
}

void platform_freeaddrinfo(platform_addrinfo* list) {
  if (list != nullptr) ::freeaddrinfo(reinterpret_cast<addrinfo*>(list));
}

namespace {

// The record handed out by platform_gethostbyname. A later call on the same thread overwrites it,
// so callers copy what they want to keep and never free it.
thread_local hostent host_record;
// Holds the names and addresses that host_record points to, so the two must live equally long and
// belong to the same thread.
thread_local char host_storage[4096];

}  // namespace

platform_hostent* platform_gethostbyname(const char* name) {
  if (name == nullptr) {
    last_socket_error = platform_WSAEFAULT;
    return nullptr;
  }
  hostent* found = nullptr;
  int host_error = 0;
  const int status =
      gethostbyname_r(name, &host_record, host_storage, sizeof(host_storage), &found, &host_error);
  // ERANGE means the answer did not fit in host_storage. The lookup is not repeated with a larger
  // buffer; the caller gets platform_WSAENOBUFS.
  if (status == ERANGE) {
    last_socket_error = platform_WSAENOBUFS;
    return nullptr;
  }
  // A name that was not found can come back with status 0 and a null record, so the status alone
  // does not prove success.
  if (status != 0 || found == nullptr) {
    // The resolver's own error says more than the status and is preferred; the status is used as
    // an errno value only when the resolver set none.
    last_socket_error = host_error != 0 ? platform_socket_error_from_h_errno(host_error)
                                        : platform_socket_error_from_errno(status);
    return nullptr;
  }
  return reinterpret_cast<platform_hostent*>(found);
}

// ---- The machine's own addresses ----------------------------------------------------------------

namespace {

// Whether an interface entry carries an address of the family (AF_UNSPEC: IPv4 or IPv6).
bool is_listed(const ifaddrs* entry, int family, bool skip_loopback) {
  // getifaddrs also lists interfaces without an address, with a null pointer here, so this test
  // has to come before the family is read.
  if (entry->ifa_addr == nullptr) return false;
  const int own = entry->ifa_addr->sa_family;
  // Linux adds link-level entries (AF_PACKET) for the interfaces; these are dropped even when the
  // caller asks for AF_UNSPEC.
  if (own != AF_INET && own != AF_INET6) return false;
  if (skip_loopback && (entry->ifa_flags & IFF_LOOPBACK) != 0) return false;
  return family == AF_UNSPEC || family == own;
}

// The system's interface list with the addresses of one family, counted, and freed on leaving.
struct interface_list {
  // Owned by this object. The entries passed to the callbacks of walk, with their names and
  // addresses, die with it, so results must copy them.
  ifaddrs* list = nullptr;
  int family;
  bool skip_loopback;
  uint64_t adapters = 0;    // interfaces with at least one listed address
  uint64_t addresses = 0;   // listed addresses
  uint64_t name_bytes = 0;  // the interfaces' names with their terminating zeros

  // Only stores the filter. read has to be called, once, before the counts or walk mean anything.
  interface_list(int wanted, bool without_loopback)
      : family(wanted), skip_loopback(without_loopback) {}
  ~interface_list() {
    if (list != nullptr) freeifaddrs(list);
  }

  bool listed(const ifaddrs* entry) const { return is_listed(entry, family, skip_loopback); }

  // Whether the entry is the first listed one of its interface: that one makes the adapter record.
  bool opens_interface(const ifaddrs* entry) const {
    if (!listed(entry)) return false;
    // getifaddrs gives one entry per address, so an interface can occur several times and is
    // recognised by its name. With eth0 (IPv4), lo (IPv4), eth0 (IPv6) listed, the first two open
    // an interface and the third does not.
    for (const ifaddrs* earlier = list; earlier != entry; earlier = earlier->ifa_next) {
      if (listed(earlier) && std::strcmp(earlier->ifa_name, entry->ifa_name) == 0) return false;
    }
    return true;
  }

  // Reads and counts the list; platform_ERROR_SUCCESS, platform_ERROR_NO_DATA without any listed
  // address, or the failure of the system call.
  uint32_t read() {
    if (getifaddrs(&list) != 0) {
      // After a failure the pointer has no defined value; null keeps the destructor from freeing
      // it.
      list = nullptr;
      return errno == ENOMEM ? platform_ERROR_NOT_ENOUGH_MEMORY : platform_ERROR_GEN_FAILURE;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (!listed(entry)) continue;
      ++addresses;
      if (opens_interface(entry)) {
        ++adapters;
        // Each name is counted once per interface, as it is stored: lo and eth0 take 3 + 5 = 8
        // bytes.
        name_bytes += std::strlen(entry->ifa_name) + 1;
      }
    }
    return addresses == 0 ? platform_ERROR_NO_DATA : platform_ERROR_SUCCESS;
  }

  // Calls open_adapter(entry) for each interface in list order, then add_address(entry) for each
  // of its listed addresses in list order.
  template <typename OpenAdapter, typename AddAddress>
  void walk(OpenAdapter open_adapter, AddAddress add_address) const {
    // Uses the same tests as read, so the callbacks run exactly adapters and addresses times. The
    // callers rely on this: they size the buffer from the counts and then advance through it
    // without further checks.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (!opens_interface(entry)) continue;
      open_adapter(entry);
      // Starting at the entry itself is enough, since no earlier listed one has the same name.
      // Addresses of an interface that lie apart in the list are brought together here.
      for (const ifaddrs* own = entry; own != nullptr; own = own->ifa_next) {
        if (listed(own) && std::strcmp(own->ifa_name, entry->ifa_name) == 0) add_address(own);
      }
    }
  }
};

// Checks the caller's buffer against the size needed: platform_ERROR_BUFFER_OVERFLOW, with the size
// needed written, for a null or short buffer; platform_ERROR_INVALID_PARAMETER for a buffer that
// cannot hold the records (they start at the buffer itself). Otherwise zero-fills the bytes needed.
uint32_t check_buffer(void* buffer, uint32_t* size, uint64_t needed) {
  // The size is reported in 32 bits, so a larger need could not be expressed.
  if (needed > UINT32_MAX) return platform_ERROR_NOT_ENOUGH_MEMORY;
  // Lets the caller ask for the size with a null buffer, allocate it and call again. Interfaces
  // can change in between, so the second call may also report an overflow with a new size.
  if (buffer == nullptr || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return platform_ERROR_BUFFER_OVERFLOW;
  }
  if (reinterpret_cast<uintptr_t>(buffer) % alignof(void*) != 0) {
    return platform_ERROR_INVALID_PARAMETER;
  }
  // The callers build on these zeros: the last record of each list keeps a null next pointer, and
  // fields they do not fill read as zero.
  std::memset(buffer, 0, needed);
  return platform_ERROR_SUCCESS;
}

void dotted_text(const sockaddr* address, char* text) {
  if (address == nullptr || address->sa_family != AF_INET ||
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, 16) ==
          nullptr) {
    std::memcpy(text, "0.0.0.0", 8);
  }
}

}  // namespace

int32_t platform_GetAdaptersAddresses_is_available() { return 1; }

// Fills one caller-provided block with linked records that point into that same block, so the
// caller frees only the block and must not move it while using the pointers. Loopback interfaces
// are included and the flags are ignored.
uint32_t platform_GetAdaptersAddresses(uint32_t family, uint32_t /*flags*/, void* reserved,
                                       platform_adapter_addresses* buffer, uint32_t* size) {
  if (size == nullptr || reserved != nullptr ||
      (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)) {
    return platform_ERROR_INVALID_PARAMETER;
  }
  interface_list interfaces(static_cast<int>(family), false);
  uint32_t status = interfaces.read();
  if (status != platform_ERROR_SUCCESS) return status;
  // Adapter records, then unicast records, then the socket addresses, then the names.
  const uint64_t needed = interfaces.adapters * sizeof(platform_adapter_addresses) +
                          interfaces.addresses * sizeof(platform_unicast_address) +
                          interfaces.addresses * sizeof(platform_sockaddr_in6) +
                          interfaces.name_bytes;
  status = check_buffer(buffer, size, needed);
  if (status != platform_ERROR_SUCCESS) return status;

  // The regions follow each other in the order in which needed was summed. Names come last because
  // their lengths vary and characters need no alignment; placed earlier they could misalign the
  // records.
  platform_adapter_addresses* next_adapter = buffer;
  auto* next_unicast =
      reinterpret_cast<platform_unicast_address*>(next_adapter + interfaces.adapters);
  auto* next_sockaddr =
      reinterpret_cast<platform_sockaddr_in6*>(next_unicast + interfaces.addresses);
  auto* next_name = reinterpret_cast<char*>(next_sockaddr + interfaces.addresses);
  platform_adapter_addresses* adapter = nullptr;
  // Points to the link that the next address has to fill: first the adapter's head pointer, then
  // the next field of the record added last. This appends in order without a special case for the
  // first address.
  platform_unicast_address** unicast_link = nullptr;
  interfaces.walk(
      [&](const ifaddrs* entry) {
        if (adapter != nullptr) adapter->next = next_adapter;
        adapter = next_adapter++;
        adapter->interface_index = if_nametoindex(entry->ifa_name);
        const size_t name_size = std::strlen(entry->ifa_name) + 1;
        // The name is copied because the interface list it comes from is freed when this function
        // returns.
        std::memcpy(next_name, entry->ifa_name, name_size);
        adapter->adapter_name = next_name;
        next_name += name_size;
        unicast_link = &adapter->first_unicast_address;
      },
      [&](const ifaddrs* entry) {
        platform_unicast_address* unicast = next_unicast++;
        *unicast_link = unicast;
        unicast_link = &unicast->next;
        // Each address gets a slot of sockaddr_in6 size, but only the bytes of its own family are
        // copied and reported. An IPv4 address fills 16 of the 28 bytes and the rest stays zero.
        const size_t length =
            entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        platform_sockaddr_in6* storage = next_sockaddr++;
        std::memcpy(storage, entry->ifa_addr, length);
        unicast->address.sockaddr_pointer = reinterpret_cast<platform_sockaddr*>(storage);
        unicast->address.sockaddr_length = static_cast<int32_t>(length);
      });
  return platform_ERROR_SUCCESS;
}

// Lists IPv4 only and leaves loopback out, so a machine with nothing but loopback gives
// platform_ERROR_NO_DATA. The size protocol is that of platform_GetAdaptersAddresses.
uint32_t platform_GetAdaptersInfo(platform_ip_adapter_info* buffer, uint32_t* size) {
  if (size == nullptr) return platform_ERROR_INVALID_PARAMETER;
  interface_list interfaces(AF_INET, true);
  uint32_t status = interfaces.read();
  if (status != platform_ERROR_SUCCESS) return status;
  // Adapter records (each holding its first address), then the further addresses.
  const uint64_t needed = interfaces.adapters * sizeof(platform_ip_adapter_info) +
                          (interfaces.addresses - interfaces.adapters) *
                              sizeof(platform_ip_addr_string);
  status = check_buffer(buffer, size, needed);
  if (status != platform_ERROR_SUCCESS) return status;

  platform_ip_adapter_info* next_adapter = buffer;
  // Every adapter holds its first address inside its own record, so only the others need space
  // here: 2 adapters with 3 addresses use one extra record.
  auto* next_extra =
      reinterpret_cast<platform_ip_addr_string*>(next_adapter + interfaces.adapters);
  platform_ip_adapter_info* adapter = nullptr;
  platform_ip_addr_string* address = nullptr;
  interfaces.walk(
      [&](const ifaddrs* entry) {
        if (adapter != nullptr) adapter->next = next_adapter;
        adapter = next_adapter++;
        adapter->index = if_nametoindex(entry->ifa_name);
        // Copies at most one byte less than the field holds; the last byte is still zero from
        // check_buffer, so a cut name stays terminated.
        std::strncpy(adapter->adapter_name, entry->ifa_name, sizeof(adapter->adapter_name) - 1);
        adapter->current_ip_address = &adapter->ip_address_list;
        // Null tells the other callback that this adapter's embedded record is still free. Without
        // the reset, its first address would be chained to the previous adapter.
        address = nullptr;
      },
      [&](const ifaddrs* entry) {
        // The first address goes into the embedded record; each further one takes the next extra
        // record and is linked behind the one before it.
        if (address == nullptr) {
          address = &adapter->ip_address_list;
        } else {
          address->next = next_extra;
          address = next_extra++;
        }
        dotted_text(entry->ifa_addr, address->ip_address);
        dotted_text(entry->ifa_netmask, address->ip_mask);
      });
  return platform_ERROR_SUCCESS;
}
