// Sockets, name resolution and the machine's own addresses of the platform unit: the socket calls
// that the network layer was written against, over Linux's BSD sockets. Records and constants carry
// Linux's layouts and values; every error is reported as the socket-layer number the callers test
// (platform_WSAE..., through platform_WSAGetLastError or as a result), kept per thread.
#pragma once

#include <cstdint>

// ---- Descriptors, addresses and records ---------------------------------------------------------

using platform_SOCKET = int32_t;
constexpr platform_SOCKET platform_INVALID_SOCKET = -1;
constexpr int32_t platform_SOCKET_ERROR = -1;

constexpr int32_t platform_AF_UNSPEC = 0;
constexpr int32_t platform_AF_INET = 2;
constexpr int32_t platform_AF_INET6 = 10;
constexpr int32_t platform_SOCK_STREAM = 1;
constexpr int32_t platform_SOCK_DGRAM = 2;
constexpr int32_t platform_IPPROTO_TCP = 6;

constexpr int32_t platform_SOL_SOCKET = 1;
constexpr int32_t platform_SO_ERROR = 4;
constexpr uint32_t platform_FIONBIO = 0x5421;

constexpr int32_t platform_MSG_OOB = 0x1;
constexpr int32_t platform_MSG_PEEK = 0x2;
constexpr int32_t platform_MSG_DONTROUTE = 0x4;

constexpr int32_t platform_AI_PASSIVE = 0x1;
constexpr int32_t platform_AI_CANONNAME = 0x2;
constexpr int32_t platform_AI_NUMERICHOST = 0x4;

struct platform_sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct platform_in_addr {
  uint32_t s_addr;  // network byte order
};

struct platform_sockaddr_in {
  uint16_t sin_family;
  uint16_t sin_port;  // network byte order
  platform_in_addr sin_addr;
  uint8_t sin_zero[8];
};

struct platform_in6_addr {
  uint8_t bytes[16];
};

struct platform_sockaddr_in6 {
  uint16_t sin6_family;
  uint16_t sin6_port;  // network byte order
  uint32_t sin6_flowinfo;
  platform_in6_addr sin6_addr;
  uint32_t sin6_scope_id;
};

// One result of a name lookup; the list belongs to the resolver until platform_freeaddrinfo.
struct platform_addrinfo {
  int32_t ai_flags;
  int32_t ai_family;
  int32_t ai_socktype;
  int32_t ai_protocol;
  uint32_t ai_addrlen;
  platform_sockaddr* ai_addr;
  char* ai_canonname;
  platform_addrinfo* ai_next;
};

// The result of platform_gethostbyname: IPv4 addresses as 4-byte entries of a null-ended list.
struct platform_hostent {
  char* h_name;
  char** h_aliases;
  int32_t h_addrtype;
  int32_t h_length;
  char** h_addr_list;
};

struct platform_timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

// A set of up to 64 sockets for platform_select. Any descriptor value fits, however high.
constexpr uint32_t platform_FD_SETSIZE = 64;
struct platform_fd_set {
  uint32_t fd_count;
  platform_SOCKET fd_array[platform_FD_SETSIZE];
};

inline void platform_FD_ZERO(platform_fd_set* set) { set->fd_count = 0; }

// Adds the socket unless it is in the set already or the set is full.
inline void platform_FD_SET(platform_SOCKET socket, platform_fd_set* set) {
  for (uint32_t i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == socket) return;
  }
  if (set->fd_count < platform_FD_SETSIZE) set->fd_array[set->fd_count++] = socket;
}

struct platform_wsadata {
  uint16_t version;       // the version granted: low byte major, high byte minor
  uint16_t high_version;  // the highest version offered
};

// ---- Error numbers ------------------------------------------------------------------------------

constexpr int32_t platform_WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int32_t platform_WSAEINTR = 10004;
constexpr int32_t platform_WSAEACCES = 10013;
constexpr int32_t platform_WSAEFAULT = 10014;
constexpr int32_t platform_WSAEINVAL = 10022;
constexpr int32_t platform_WSAEMFILE = 10024;
constexpr int32_t platform_WSAEWOULDBLOCK = 10035;
constexpr int32_t platform_WSAEINPROGRESS = 10036;
constexpr int32_t platform_WSAEALREADY = 10037;
constexpr int32_t platform_WSAENOTSOCK = 10038;
constexpr int32_t platform_WSAEDESTADDRREQ = 10039;
constexpr int32_t platform_WSAEMSGSIZE = 10040;
constexpr int32_t platform_WSAEPROTOTYPE = 10041;
constexpr int32_t platform_WSAENOPROTOOPT = 10042;
constexpr int32_t platform_WSAEPROTONOSUPPORT = 10043;
constexpr int32_t platform_WSAESOCKTNOSUPPORT = 10044;
constexpr int32_t platform_WSAEOPNOTSUPP = 10045;
constexpr int32_t platform_WSAEPFNOSUPPORT = 10046;
constexpr int32_t platform_WSAEAFNOSUPPORT = 10047;
constexpr int32_t platform_WSAEADDRINUSE = 10048;
constexpr int32_t platform_WSAEADDRNOTAVAIL = 10049;
constexpr int32_t platform_WSAENETDOWN = 10050;
constexpr int32_t platform_WSAENETUNREACH = 10051;
constexpr int32_t platform_WSAENETRESET = 10052;
constexpr int32_t platform_WSAECONNABORTED = 10053;
constexpr int32_t platform_WSAECONNRESET = 10054;
constexpr int32_t platform_WSAENOBUFS = 10055;
constexpr int32_t platform_WSAEISCONN = 10056;
constexpr int32_t platform_WSAENOTCONN = 10057;
constexpr int32_t platform_WSAESHUTDOWN = 10058;
constexpr int32_t platform_WSAETOOMANYREFS = 10059;
constexpr int32_t platform_WSAETIMEDOUT = 10060;
constexpr int32_t platform_WSAECONNREFUSED = 10061;
constexpr int32_t platform_WSAELOOP = 10062;
constexpr int32_t platform_WSAENAMETOOLONG = 10063;
constexpr int32_t platform_WSAEHOSTDOWN = 10064;
constexpr int32_t platform_WSAEHOSTUNREACH = 10065;
constexpr int32_t platform_WSAVERNOTSUPPORTED = 10092;
constexpr int32_t platform_WSANOTINITIALISED = 10093;
constexpr int32_t platform_WSASYSCALLFAILURE = 10107;
constexpr int32_t platform_WSATYPE_NOT_FOUND = 10109;
constexpr int32_t platform_WSAHOST_NOT_FOUND = 11001;
constexpr int32_t platform_WSATRY_AGAIN = 11002;
constexpr int32_t platform_WSANO_RECOVERY = 11003;
constexpr int32_t platform_WSANO_DATA = 11004;

// The socket-layer numbers of a system error number (errno), of a name-lookup result (EAI_...) and
// of a host-lookup error (h_errno). 0 stays 0; numbers without an equivalent become
// platform_WSASYSCALLFAILURE (errno) or platform_WSANO_RECOVERY (lookups).
int32_t platform_socket_error_from_errno(int error);
int32_t platform_socket_error_from_eai(int error);
int32_t platform_socket_error_from_h_errno(int error);

// ---- Start and stop -----------------------------------------------------------------------------

// Starts the socket layer; 0, or platform_WSAVERNOTSUPPORTED for a version below 1.0 and
// platform_WSAEFAULT for a null record. Starts are counted.
int32_t platform_WSAStartup(uint16_t version, platform_wsadata* data);
// Undoes one start; 0, or platform_SOCKET_ERROR (platform_WSANOTINITIALISED) without a start.
int32_t platform_WSACleanup();
// The last error of a socket call on the calling thread.
int32_t platform_WSAGetLastError();

// ---- Sockets ------------------------------------------------------------------------------------
// Failures return platform_INVALID_SOCKET or platform_SOCKET_ERROR and set the last error.

platform_SOCKET platform_socket(int32_t family, int32_t type, int32_t protocol);
// 0 when connected. A non-blocking socket whose connection is under way fails with
// platform_WSAEWOULDBLOCK; it becomes writable when the attempt ends, and platform_getsockopt with
// platform_SO_ERROR then tells the outcome (0 connected, platform_WSAECONNREFUSED, ...).
int32_t platform_connect(platform_SOCKET socket, const platform_sockaddr* address, int32_t length);
int32_t platform_closesocket(platform_SOCKET socket);
// platform_FIONBIO with *argument not 0 makes the socket non-blocking, with 0 blocking again; other
// commands fail with platform_WSAEINVAL.
int32_t platform_ioctlsocket(platform_SOCKET socket, uint32_t command, uint32_t* argument);
// Reads a socket option; platform_SO_ERROR gives (and clears) the pending error as a socket-layer
// number.
int32_t platform_getsockopt(platform_SOCKET socket, int32_t level, int32_t name, char* value,
                            int32_t* length);
// Waits up to timeout (null: without limit) until a socket of the sets is readable (data, a peer
// close or an error), writable (room to send, a finished connect or an error) or has urgent data.
// The sets are reduced to the ready sockets; returns how many memberships remain, 0 when the time
// ran out. The count of descriptors is not read.
int32_t platform_select(int32_t count, platform_fd_set* read_set, platform_fd_set* write_set,
                        platform_fd_set* except_set, const platform_timeval* timeout);
// 1 when the socket is in the set.
int32_t platform___WSAFDIsSet(platform_SOCKET socket, platform_fd_set* set);
// Sends up to length bytes; the count sent or platform_SOCKET_ERROR. Never raises SIGPIPE: a send
// to a closed connection fails with platform_WSAECONNRESET.
int32_t platform_send(platform_SOCKET socket, const char* buffer, int32_t length, int32_t flags);
// Receives up to length bytes; the count, 0 when the peer has closed, or platform_SOCKET_ERROR.
int32_t platform_recv(platform_SOCKET socket, char* buffer, int32_t length, int32_t flags);
uint16_t platform_htons(uint16_t value);

// ---- Name resolution ----------------------------------------------------------------------------

// Always bound on Linux.
int32_t platform_getaddrinfo_is_available();
// 0 with the result list in *result, or the socket-layer number of the failure (platform_WSAHOST_-
// NOT_FOUND, platform_WSATRY_AGAIN, platform_WSANO_DATA, platform_WSATYPE_NOT_FOUND, ...).
int32_t platform_getaddrinfo(const char* node, const char* service, const platform_addrinfo* hints,
                             platform_addrinfo** result);
void platform_freeaddrinfo(platform_addrinfo* list);
// The IPv4 addresses of a name, in storage of the calling thread that the next call reuses; null
// on failure.
platform_hostent* platform_gethostbyname(const char* name);

// ---- The machine's own addresses ----------------------------------------------------------------

constexpr uint32_t platform_ERROR_SUCCESS = 0;
constexpr uint32_t platform_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t platform_ERROR_GEN_FAILURE = 31;
constexpr uint32_t platform_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t platform_ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t platform_ERROR_NO_DATA = 232;

struct platform_socket_address {
  platform_sockaddr* sockaddr_pointer;
  int32_t sockaddr_length;
};

struct platform_unicast_address {
  platform_unicast_address* next;
  platform_socket_address address;
};

// One network interface and its unicast addresses.
struct platform_adapter_addresses {
  platform_adapter_addresses* next;
  uint32_t interface_index;
  char* adapter_name;
  platform_unicast_address* first_unicast_address;
};

// Always bound on Linux.
int32_t platform_GetAdaptersAddresses_is_available();
// Lists the interfaces that have addresses of the family (platform_AF_UNSPEC, platform_AF_INET or
// platform_AF_INET6), loopback included, into the caller's buffer of *size bytes. When the buffer
// is null or too small, writes the size needed to *size and returns platform_ERROR_BUFFER_OVERFLOW;
// platform_ERROR_NO_DATA when there is no address, platform_ERROR_INVALID_PARAMETER for a null
// size, a reserved pointer or another family. The flags are not read: only unicast addresses are
// listed.
uint32_t platform_GetAdaptersAddresses(uint32_t family, uint32_t flags, void* reserved,
                                       platform_adapter_addresses* buffer, uint32_t* size);

struct platform_ip_addr_string {
  platform_ip_addr_string* next;
  char ip_address[16];  // dotted text, zero-terminated
  char ip_mask[16];
  uint32_t context;
};

// One interface with IPv4 addresses; the first address is held in the record, further ones chained.
struct platform_ip_adapter_info {
  platform_ip_adapter_info* next;
  uint32_t index;
  char adapter_name[260];
  platform_ip_addr_string* current_ip_address;
  platform_ip_addr_string ip_address_list;
};

// The interfaces with IPv4 addresses, loopback excluded, with the same buffer protocol as
// platform_GetAdaptersAddresses.
uint32_t platform_GetAdaptersInfo(platform_ip_adapter_info* buffer, uint32_t* size);
