// The single-instance lock and the hand-over socket, in this process: a sender on another thread
// and the receiving server on the test's event loop.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <cstring>
#include <thread>

#include "plat/plat.h"

namespace {

// Runs the work on another thread while the event loop turns; answers what it returned.
template <typename Work>
auto WhileServing(Work work) {
  // Atomic because the sender sets it while this thread polls it.
  std::atomic<bool> done{false};
  // Needs no lock: the sender writes it before setting done, and it is read only after the join.
  // The work's result type must be default constructible.
  decltype(work()) result{};
  std::thread sender([&] {
    result = work();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  sender.join();
  return result;
}

// Sends raw bytes to the socket and reads the answer byte; -1 when none came.
int SendRaw(const QString& folder, const QByteArray& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, because the copy below brings no terminator: the byte after the path has to be zero
  // already. The path must be shorter than sun_path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(plat::HandOverSocketPath(folder));
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  int answer = -1;
  // The frame has to go out in a single send. MSG_NOSIGNAL turns a peer that has closed into an
  // error instead of a SIGPIPE that would end the test program.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size()) {
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    // Waits up to five seconds. A peer that closes without answering makes read return 0, so the
    // answer stays -1, apart from the 0 of a refusal and the 1 of a text taken.
    if (poll(&entry, 1, 5000) == 1 && read(fd, &byte, 1) == 1) answer = byte;
  }
  close(fd);
  return answer;
}

// Two 32-bit numbers, low byte first, then the payload: a declared length of 513 (0x201) becomes
// 01 02 00 00. The length is passed separately so that a test can declare more than it sends.
QByteArray Frame(uint32_t data, const QByteArray& payload, uint32_t declared) {
  QByteArray frame;
  for (int i = 0; i < 4; ++i) frame.append(static_cast<char>((data >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) frame.append(static_cast<char>((declared >> (8 * i)) & 0xFF));
  return frame + payload;
}

// Holds the lock and a listening server for each test. The server is declared after the lock and
// so destroyed before it, while the lock is still held.
class cHandOver : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = plat::RuntimeFolder();
    // The tests need an XDG_RUNTIME_DIR that RuntimeFolder accepts; with a fallback folder the
    // fixture stops here. The lock comes next, since Listen takes only its holder.
    ASSERT_EQ(folder_, QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    ASSERT_EQ(lock_.Acquire(folder_), plat::eInstance::kFirst);
    ASSERT_TRUE(server_.Listen(folder_, lock_));
  }
  // Not part of SetUp, so that a test can also run the server without a receiver. Returning true
  // is what tells the sender that the text was taken.
  void Receive() {
    server_.SetReceiver([this](const QString& text) {
      received_.append(text);
      return true;
    });
  }

  QString folder_;
  plat::cInstanceLock lock_;
  plat::cHandOverServer server_;
  QStringList received_;
};

TEST_F(cHandOver, TheReceiverGetsTheText) {
  Receive();
  EXPECT_TRUE(WhileServing([this] { return plat::SendHandOver(folder_, QStringLiteral("é/ab")); }));
  EXPECT_EQ(received_, QStringList({QStringLiteral("é/ab")}));
  // The length field counts bytes, not characters: é is one UTF-16 unit, E9 00, so it reads 2. The
  // size 10 is given because the literal holds zero bytes.
  EXPECT_EQ(plat::HandOverFrame(QStringLiteral("é")), QByteArray("\x6B\x0A\xB8\x00\x02\x00\x00\x00\xE9\x00", 10));
}

TEST_F(cHandOver, RefusedFrames) {
  Receive();
  const QByteArray full(512, 'a');
  const uint32_t data = plat::kHandOverData;
  // 512 bytes is the largest payload taken. The next one, 514, is still a whole number of UTF-16
  // units, so its size alone gets it refused.
  EXPECT_EQ(WhileServing([&] { return SendRaw(folder_, Frame(data, full, 512)); }), 1);
  EXPECT_EQ(WhileServing([&] { return SendRaw(folder_, Frame(data, full + "aa", 514)); }), 0);
  EXPECT_EQ(WhileServing([&] { return SendRaw(folder_, Frame(data, full + "a", 513)); }), 0);
  EXPECT_EQ(WhileServing([&] { return SendRaw(folder_, Frame(data + 1, "a\0", 2)); }), 0);
  // SendRaw keeps its end open while it waits, so the server has to give up on the missing byte
  // and answer within the five seconds of the poll.
  EXPECT_EQ(WhileServing([&] { return SendRaw(folder_, Frame(data, "a", 2)); }), 0);  // cut short
  EXPECT_EQ(received_.size(), 1);
  EXPECT_EQ(server_.Delivered(), 1);
  EXPECT_EQ(server_.Refused(), 4);
}

TEST_F(cHandOver, WithoutAReceiverTheTextIsRefused) {
  EXPECT_FALSE(WhileServing([this] { return plat::SendHandOver(folder_, QStringLiteral("abc")); }));
  EXPECT_EQ(server_.Refused(), 1);
}

// Reads credentials successfully but reports a uid that differs from ours; NoCredentials stands
// for the case where they can't be read at all.
bool ForeignUid(int, uid_t* uid) {
  *uid = getuid() + 1;
  return true;
}
bool NoCredentials(int, uid_t*) { return false; }

// The check is swapped on a running server. The last send, with the real function back, shows that
// the two refusals came from the uid and left the server usable; only that text is received.
TEST_F(cHandOver, AnotherUsersTextIsRefused) {
  Receive();
  server_.SetPeerUidFunction(&ForeignUid);
  EXPECT_FALSE(WhileServing([this] { return plat::SendHandOver(folder_, QStringLiteral("abc")); }));
  server_.SetPeerUidFunction(&NoCredentials);
  EXPECT_FALSE(WhileServing([this] { return plat::SendHandOver(folder_, QStringLiteral("abc")); }));
  server_.SetPeerUidFunction(&plat::ReadPeerUid);
  EXPECT_TRUE(WhileServing([this] { return plat::SendHandOver(folder_, QStringLiteral("abc")); }));
  EXPECT_EQ(received_, QStringList({QStringLiteral("abc")}));
}

TEST(HandOverLock, OneHolderAtATimeAndAStaleSocketIsReplaced) {
  const QString folder = plat::RuntimeFolder();
  plat::cInstanceLock first;
  plat::cInstanceLock second;
  ASSERT_EQ(first.Acquire(folder), plat::eInstance::kFirst);
  // The lock excludes a second holder within the same process too, which lets one test play both
  // instances.
  EXPECT_EQ(second.Acquire(folder), plat::eInstance::kSecond);
  plat::cHandOverServer refused;
  EXPECT_FALSE(refused.Listen(folder, second));  // only the holder listens
  // A file left where the socket goes, as a dead instance leaves it.
  QFile stale(plat::HandOverSocketPath(folder));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  plat::cHandOverServer server;
  EXPECT_TRUE(server.Listen(folder, first));
  // Close removes the socket file while the lock is still held, so the next holder finds the path
  // free.
  server.Close();
  EXPECT_FALSE(QFile::exists(plat::HandOverSocketPath(folder)));
  first.Release();
  EXPECT_EQ(second.Acquire(folder), plat::eInstance::kFirst);
  EXPECT_FALSE(plat::SendHandOver(folder, QStringLiteral("abc")));  // nobody listens
}

TEST(HandOverLock, AnOpenRuntimeFolderIsNotUsed) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // Gives the folder mode 0705: others may read and enter it. RuntimeFolder must then pass it over
  // and answer a folder of its own under /tmp.
  ASSERT_TRUE(QFile::setPermissions(QString::fromLocal8Bit(runtime),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther));
  const QString folder = plat::RuntimeFolder();
  EXPECT_NE(folder, QString::fromLocal8Bit(runtime));
  EXPECT_TRUE(folder.startsWith(QStringLiteral("/tmp/KestrinPlayer-")));
}

}  // namespace
