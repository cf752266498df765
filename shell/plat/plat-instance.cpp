// The single-instance rule: a lock file held by the first instance, and a Unix socket beside it on
// which the first instance takes the link that a second start hands over.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "plat/plat.h"

namespace plat {

namespace {

// The time a second instance waits for the first one's answer.
constexpr int kAnswerWaitMs = 5000;
// The header is two 32-bit numbers, four bytes each: the kind of data, then the payload's length
// in bytes.
constexpr int kHeaderBytes = 8;

// True when the path is a folder (not a link) of our user that no one else may enter.
bool IsPrivateFolder(const QByteArray& path) {
  // lstat reports a link as itself, so S_ISDIR fails for a link to a folder. The mask 077 covers
  // the group's and the others' bits: mode 0700 passes, 0750 leaves 050 and fails.
  struct stat status;
  if (lstat(path.constData(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

// The monotonic clock keeps a deadline where it is when the system's wall clock is set.
int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for the events or the deadline passes.
bool WaitFor(int fd, short events, int64_t deadline_ms) {
  // The time left is worked out anew on each turn, so a signal that interrupts poll does not
  // lengthen the wait. An error or a hang-up on the descriptor counts as ready too; the caller's
  // next read or send reports it.
  for (;;) {
    const int64_t left = deadline_ms - NowMs();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Reads exactly size bytes before the deadline from a non-blocking descriptor.
bool ReadExactly(int fd, char* bytes, size_t size, int64_t deadline_ms) {
  // Reads first and waits only when nothing is there; one deadline spans all the pieces. A size of
  // 0 succeeds without a read.
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, bytes + done, size - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    // The other side closed before the full size came.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitFor(fd, POLLIN, deadline_ms)) return false;
  }
  return true;
}

// The counterpart of ReadExactly for sending. MSG_NOSIGNAL turns a peer that has gone into an
// EPIPE error, where the default SIGPIPE would end the player.
bool WriteAll(int fd, const char* bytes, size_t size, int64_t deadline_ms) {
  size_t done = 0;
  while (done < size) {
    const ssize_t sent = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline_ms)) {
      continue;
    }
    return false;
  }
  return true;
}

// The path must leave room for a closing zero, which the memset supplies and the unlink in Listen
// relies on: with a sun_path of 108 bytes, 107 fit and 108 are refused.
bool SocketAddress(const QString& path, sockaddr_un* address) {
  const QByteArray bytes = QFile::encodeName(path);
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 00 00.
void PutUint32(QByteArray* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Undoes PutUint32 from the highest byte down. The cast to uint8_t matters where char is signed: a
// byte of 0x80 or more would otherwise spread ones over the bits above it.
uint32_t GetUint32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace

// An empty string means that neither folder passed; Acquire then answers kUnknown and SendHandOver
// false.
QString RuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && IsPrivateFolder(runtime)) return QFile::decodeName(runtime);
  const QByteArray fallback = "/tmp/KestrinPlayer-" + QByteArray::number(static_cast<qulonglong>(getuid()));
  // A folder that exists already may be anyone's, so the check on the next line decides for it as
  // well.
  if (mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return QString();
  return IsPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

QString InstanceLockPath(const QString& folder) {
  return folder + QLatin1Char('/') + QLatin1String(kInstanceName) + QStringLiteral(".lock");
}

QString HandOverSocketPath(const QString& folder) {
  return folder + QLatin1Char('/') + QLatin1String(kInstanceName) + QStringLiteral(".sock");
}

cInstanceLock::~cInstanceLock() { Release(); }

eInstance cInstanceLock::Acquire(const QString& folder) {
  Release();
  if (folder.isEmpty()) return eInstance::kUnknown;
  const QByteArray path = QFile::encodeName(InstanceLockPath(folder));
  // O_CLOEXEC keeps the descriptor out of programs the player starts, which would otherwise hold
  // the lock on after it ends.
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return eInstance::kUnknown;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return eInstance::kFirst;
    }
    if (errno == EINTR) continue;
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? eInstance::kSecond : eInstance::kUnknown;
  }
}

// The lock file stays on disk: were it removed, one start could lock the old file and another a
// new one under the same name, and both would be first.
void cInstanceLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor of the open file releases the lock
  fd_ = -1;
}

// UTF-16 units, low byte first, behind the header: "ab" gives a length of 4, the payload 61 00 62
// 00 and a frame of 12 bytes.
QByteArray HandOverFrame(const QString& text) {
  QByteArray frame;
  const uint32_t bytes = static_cast<uint32_t>(text.size()) * 2;
  frame.reserve(static_cast<int>(kHeaderBytes + bytes));
  PutUint32(&frame, kHandOverData);
  PutUint32(&frame, bytes);
  for (QChar unit : text) {
    frame.append(static_cast<char>(unit.unicode() & 0xFF));
    frame.append(static_cast<char>(unit.unicode() >> 8));
  }
  return frame;
}

// True only when the first instance answered 1; a refusal, a timeout and a missing socket all give
// false.
bool SendHandOver(const QString& folder, const QString& text) {
  sockaddr_un address;
  if (folder.isEmpty() || !SocketAddress(HandOverSocketPath(folder), &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    // ReadExactly and WriteAll look at the deadline only on EAGAIN, which a blocking descriptor
    // would not give them.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int64_t deadline = NowMs() + kAnswerWaitMs;
    const QByteArray frame = HandOverFrame(text);
    char answer = 0;
    taken = WriteAll(fd, frame.constData(), static_cast<size_t>(frame.size()), deadline) &&
            ReadExactly(fd, &answer, 1, deadline) && answer == 1;
  }
  close(fd);
  return taken;
}

// The kernel fills in these credentials for the connection; they are not taken from the bytes
// sent.
bool ReadPeerUid(int socket_fd, uid_t* uid) {
  ucred credentials;
  socklen_t size = sizeof(credentials);
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof(credentials)) {
    return false;
  }
  *uid = credentials.uid;
  return true;
}

cHandOverServer::~cHandOverServer() { Close(); }

bool cHandOverServer::Listen(const QString& folder, const cInstanceLock& lock) {
  Close();
  sockaddr_un address;
  const QString path = HandOverSocketPath(folder);
  if (!lock.IsHeld() || !SocketAddress(path, &address)) return false;
  // Only the holder of the lock gets here, so a socket left on disk belongs to a dead instance.
  unlink(address.sun_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  // Set only once the socket listens, so Close finds either a complete server or nothing to undo.
  fd_ = fd;
  path_ = path;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Serve(); });
  return true;
}

// The notifier goes before its descriptor is closed, as it must not watch a number that the system
// may hand out again. Without an open socket nothing is unlinked.
void cHandOverServer::Close() {
  if (fd_ < 0) return;
  delete notifier_;
  notifier_ = nullptr;
  close(fd_);
  unlink(QFile::encodeName(path_).constData());
  fd_ = -1;
  path_.clear();
}

bool cHandOverServer::ReadFrame(int connection, QString* text) {
  const int64_t deadline = NowMs() + kHandOverReadLimitMs;
  char header[kHeaderBytes];
  if (!ReadExactly(connection, header, sizeof(header), deadline)) return false;
  const uint32_t data = GetUint32(header);
  const uint32_t bytes = GetUint32(header + 4);
  // Checked before the payload is read: the limit keeps it within the buffer below, and an odd
  // length would cut a unit in half. A length of 0 is accepted and gives an empty text.
  if (data != kHandOverData || bytes > kHandOverMaxBytes || bytes % 2 != 0) return false;
  char payload[kHandOverMaxBytes];
  if (!ReadExactly(connection, payload, bytes, deadline)) return false;
  text->clear();
  text->reserve(static_cast<int>(bytes / 2));
  for (uint32_t i = 0; i < bytes; i += 2) {
    text->append(QChar(static_cast<char16_t>(static_cast<uint8_t>(payload[i]) |
                                             (static_cast<uint8_t>(payload[i + 1]) << 8))));
  }
  return true;
}

// One activation takes every connection that waits, one after another.
void cHandOverServer::Serve() {
  for (;;) {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waits
    }
    uid_t peer = 0;
    QString text;
    bool taken = false;
    // The order counts: the peer's user is checked before a byte is read, and the receiver sees
    // only a complete frame.
    if (peer_uid_ != nullptr && peer_uid_(connection, &peer) && peer == getuid() &&
        ReadFrame(connection, &text) && receiver_) {
      taken = receiver_(text);
    }
    if (taken) {
      ++delivered_;
    } else {
      ++refused_;
    }
    // A refusal is answered too, so the sender need not wait out its time limit.
    const char answer = taken ? 1 : 0;
    WriteAll(connection, &answer, 1, NowMs() + kHandOverReadLimitMs);
    close(connection);
  }
}

}  // namespace plat
