/*
 * Drives the platform layer's file, folder, attribute and move calls against real entries on disk
 * and checks the return values, the output arguments and the bytes that end up in the files. The
 * fixture makes a folder before a test and removes it with its contents afterwards; its helpers
 * open, write and read through the platform calls, while plain system calls set up pipes, links,
 * modes and sparse sizes. A handle carries its position from one call to the next, so the order of
 * reads, writes and seeks within a test decides the expected values.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/file_modes.h"

namespace {

// Each test works in a fresh temporary folder.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/kprt-files-XXXXXX";
    // A failed ASSERT here makes gtest skip the test body but still run TearDown; folder_ is then
    // empty and remove_all finds nothing to remove.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // remove_all deletes symbolic links themselves and does not follow them, so links left by a test
  // cannot lead it out of the folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The name may hold further slashes, as in "missing/deeper"; only text is joined and nothing is
  // created.
  std::string in_folder(const std::string& name) const { return folder_ + "/" + name; }

  // The disposition alone decides whether the file may be made, must exist or is emptied. The
  // handle comes back unchecked, so callers test for the invalid value, and a valid one is theirs
  // to close.
  static platform_handle open_read_write(const std::string& path, uint32_t disposition) {
    return platform_CreateFileW(path.c_str(), platform_GENERIC_READ | platform_GENERIC_WRITE,
                                platform_FILE_SHARE_READ | platform_FILE_SHARE_WRITE, nullptr,
                                disposition, platform_FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Never creates a file: a missing path gives the invalid value, which several tests rely on as
  // their expected result.
  static platform_handle open_read_only(const std::string& path) {
    return platform_CreateFileW(path.c_str(), platform_GENERIC_READ,
                                platform_FILE_SHARE_READ | platform_FILE_SHARE_WRITE, nullptr,
                                platform_OPEN_EXISTING, platform_FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Returns void because the ASSERT macros need that. A failure in here ends only this helper, and
  // the calling test goes on.
  static void write_text(platform_handle file, const char* text) {
    uint32_t written = 0;
    // The length comes from strlen, so the terminating zero is not written: "z" adds one byte to
    // the file.
    ASSERT_EQ(platform_WriteFile(file, text, static_cast<uint32_t>(std::strlen(text)), &written,
                                 nullptr),
              1);
    ASSERT_EQ(written, std::strlen(text));
  }
  // Returns what was really read, at most count bytes. It uses EXPECT, since a function with a
  // return value cannot hold an ASSERT.
  static std::string read_all(platform_handle file, uint32_t count) {
    std::string bytes(count, '\0');
    // The odd start value shows that the call sets the count even when nothing is read: left
    // alone, it would stretch the string to 12345 characters and fail the caller's comparison.
    uint32_t read = 12345;
    EXPECT_EQ(platform_ReadFile(file, bytes.data(), count, &read, nullptr), 1);
    bytes.resize(read);
    return bytes;
  }

  // Holds no trailing slash; in_folder adds it.
  std::string folder_;
};

// One handle is used throughout, so each expected position follows from the call before it.
TEST_F(PlatformFiles, WriteSeekReadAndSizeRoundTrip) {
  const std::string path = in_folder("data.bin");
  platform_handle file = open_read_write(path, platform_OPEN_ALWAYS);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  write_text(file, "0123456789");
  // The count-written argument may be null.
  ASSERT_EQ(platform_WriteFile(file, "ab", 2, nullptr, nullptr), 1);
  // 10 bytes from the first write and 2 from the second, which continued where the first had
  // stopped.
  EXPECT_EQ(platform_GetFileSize(file, nullptr), 12u);

  // The writes left the position at 12, the end; without going back the next read would return
  // nothing.
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, platform_FILE_BEGIN), 0u);
  EXPECT_EQ(read_all(file, 100), "0123456789ab");
  EXPECT_EQ(read_all(file, 10), "");  // at the end: success, nothing read
  // 12 - 4 = 8, so the following read takes the bytes at 8 and 9 and stops at 10.
  EXPECT_EQ(platform_SetFilePointer(file, -4, nullptr, platform_FILE_END), 8u);
  EXPECT_EQ(read_all(file, 2), "89");
  // 10 - 5 = 5; reading three bytes then leaves the position at 8, and the next target, 8 - 9 =
  // -1, lies before the start.
  EXPECT_EQ(platform_SetFilePointer(file, -5, nullptr, platform_FILE_CURRENT), 5u);
  EXPECT_EQ(read_all(file, 3), "567");
  // A target before the start fails and leaves the position alone.
  EXPECT_EQ(platform_SetFilePointer(file, -9, nullptr, platform_FILE_CURRENT),
            platform_INVALID_SET_FILE_POINTER);
  // A move by 0 from the current position changes nothing and so serves to ask for the position.
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, platform_FILE_CURRENT), 8u);
  // A pointer for the high half is refused even though it holds 0 and the target is the start of
  // the file; callers have to pass null.
  int32_t high = 0;
  EXPECT_EQ(platform_SetFilePointer(file, 0, &high, platform_FILE_BEGIN),
            platform_INVALID_SET_FILE_POINTER);
  // An unknown origin gives the same failure value as an unreachable target.
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, 3), platform_INVALID_SET_FILE_POINTER);
  // Writing past the end grows the file.
  EXPECT_EQ(platform_SetFilePointer(file, 20, nullptr, platform_FILE_BEGIN), 20u);
  // The file ended at 12 and the byte lands at offset 20, so the size becomes 21, with a gap from
  // 12 to 19.
  write_text(file, "z");
  // Preset to 99 to show that the high half is written even when it is 0.
  uint32_t size_high = 99;
  EXPECT_EQ(platform_GetFileSize(file, &size_high), 21u);
  EXPECT_EQ(size_high, 0u);
  EXPECT_EQ(platform_CloseHandle(file), 1);
}

// Follows one path from missing, through created and partly overwritten, to emptied; each step
// needs the state left by the one before.
TEST_F(PlatformFiles, OpeningNeverTruncatesUnlessAsked) {
  const std::string path = in_folder("keep.txt");
  EXPECT_EQ(open_read_only(path), platform_INVALID_HANDLE_VALUE);  // missing
  // Neither failed open may leave a file behind, or the CREATE_NEW that follows would fail.
  EXPECT_EQ(open_read_write(path, platform_OPEN_EXISTING), platform_INVALID_HANDLE_VALUE);

  platform_handle file = open_read_write(path, platform_CREATE_NEW);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  write_text(file, "twenty bytes of text");
  ASSERT_EQ(platform_CloseHandle(file), 1);
  // The name is taken now, so CREATE_NEW fails although no handle to the file is open.
  EXPECT_EQ(open_read_write(path, platform_CREATE_NEW), platform_INVALID_HANDLE_VALUE);

  // Opening again for writing and writing less leaves the old tail in place.
  file = open_read_write(path, platform_OPEN_ALWAYS);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform_GetFileSize(file, nullptr), 20u);
  // A fresh handle starts at 0, so these 10 bytes cover "twenty byt" and the other 10, "es of
  // text", stay.
  write_text(file, "TEN BYTES.");
  ASSERT_EQ(platform_CloseHandle(file), 1);

  file = open_read_only(path);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_all(file, 64), "TEN BYTES.es of text");
  // A read-only handle refuses writes.
  uint32_t written = 7;
  // A refused write also has to clear the count, which is why it starts at 7.
  EXPECT_EQ(platform_WriteFile(file, "x", 1, &written, nullptr), 0);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(platform_CloseHandle(file), 1);

  // Emptying happens only when the disposition asks for it, and only with write access.
  EXPECT_EQ(platform_CreateFileW(path.c_str(), platform_GENERIC_READ, 0, nullptr,
                                 platform_TRUNCATE_EXISTING, 0, nullptr),
            platform_INVALID_HANDLE_VALUE);
  file = open_read_write(path, platform_TRUNCATE_EXISTING);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  // The file held 20 bytes before this open, so a size of 0 can only come from the disposition.
  EXPECT_EQ(platform_GetFileSize(file, nullptr), 0u);
  ASSERT_EQ(platform_CloseHandle(file), 1);
}

// The result tells whether the path could be used, and the file's content has to read the same
// afterwards.
TEST_F(PlatformFiles, ReadingAheadIsOnlyAHint) {
  const std::string path = in_folder("pack.dat");
  const platform_handle file = open_read_write(path, platform_CREATE_NEW);
  write_text(file, "some bytes");
  ASSERT_EQ(platform_CloseHandle(file), 1);
  EXPECT_EQ(platform_read_ahead_file(path.c_str()), 1);
  // The hint takes a path and not a handle, so the content is checked through a handle opened
  // afterwards.
  const platform_handle again = open_read_only(path);
  EXPECT_EQ(read_all(again, 64), "some bytes");
  platform_CloseHandle(again);
  EXPECT_EQ(platform_read_ahead_file(in_folder("missing").c_str()), 0);
  EXPECT_EQ(platform_read_ahead_file(nullptr), 0);
}

TEST_F(PlatformFiles, BadHandlesAndArgumentsFail) {
  // Callers may meet both null and the invalid value as "no handle"; closing either reports
  // failure instead of success.
  EXPECT_EQ(platform_CloseHandle(platform_INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(platform_CloseHandle(nullptr), 0);
  // A non-zero start shows that a failed read sets the count to 0, so a caller that looks only at
  // the count sees no data.
  uint32_t count = 5;
  char byte = 0;
  EXPECT_EQ(platform_ReadFile(platform_INVALID_HANDLE_VALUE, &byte, 1, &count, nullptr), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(platform_GetFileSize(platform_INVALID_HANDLE_VALUE, nullptr),
            platform_INVALID_FILE_SIZE);
  EXPECT_EQ(platform_CreateFileW(nullptr, platform_GENERIC_READ, 0, nullptr,
                                 platform_OPEN_EXISTING, 0, nullptr),
            platform_INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform_CreateFileW("", platform_GENERIC_READ, 0, nullptr, platform_OPEN_EXISTING, 0,
                                 nullptr),
            platform_INVALID_HANDLE_VALUE);
  // A folder is not a file, even for reading.
  EXPECT_EQ(open_read_only(folder_), platform_INVALID_HANDLE_VALUE);
  // A disposition of 0 is refused, even though the path itself is free and its folder exists.
  EXPECT_EQ(open_read_write(in_folder("x"), 0), platform_INVALID_HANDLE_VALUE);
  // Without read or write access the open fails, although this disposition could otherwise create
  // the file.
  EXPECT_EQ(platform_CreateFileW(in_folder("x").c_str(), 0, 0, nullptr, platform_OPEN_ALWAYS, 0,
                                 nullptr),
            platform_INVALID_HANDLE_VALUE);
}

// Close-on-exec makes the system drop the descriptor when another program is started, so that
// program cannot keep the file open.
TEST_F(PlatformFiles, HandlesAreNotInheritedByChildPrograms) {
  platform_handle file = open_read_write(in_folder("f"), platform_OPEN_ALWAYS);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  // The descriptor sits in the handle's upper bits.
  const int descriptor = static_cast<int>(reinterpret_cast<uintptr_t>(file) >> 1);
  // The shift above drops the handle's lowest bit; a handle value of 11, for example, gives
  // descriptor 5.
  EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(platform_CloseHandle(file), 1);
}

TEST_F(PlatformFiles, ShortReadsAndWritesAreCompleted) {
  // A pipe hands out what has arrived; the read must go on until the count is reached.
  const std::string path = in_folder("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Asking for both directions matters: on Linux such an open of a pipe does not wait for a
  // partner, and the handle then holds a reading and a writing end, so the threads' own opens
  // return at once.
  platform_handle pipe = open_read_write(path, platform_OPEN_EXISTING);
  ASSERT_NE(pipe, platform_INVALID_HANDLE_VALUE);
  std::thread writer([&] {
    const int descriptor = open(path.c_str(), O_WRONLY);
    (void)!write(descriptor, "first", 5);
    // The pause lets the first 5 bytes arrive alone, so a read that stopped at the first delivery
    // would return just "first".
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)!write(descriptor, "second", 6);
    close(descriptor);
  });
  // Exactly 5 + 6 = 11 bytes are asked for. The handle's own writing end keeps the pipe from
  // reporting its end, so a larger count would wait for ever.
  EXPECT_EQ(read_all(pipe, 11), "firstsecond");
  writer.join();

  // A write larger than the pipe's buffer completes while the reader drains it.
  std::string large(256 * 1024, 'q');
  // The reader needs a thread of its own: 256 KiB is more than a pipe's usual 64 KiB buffer, so
  // the write cannot finish until someone drains it.
  std::thread reader([&] {
    const int descriptor = open(path.c_str(), O_RDONLY);
    std::string got;
    char chunk[4096];
    // The loop counts bytes rather than waiting for the end of the pipe, which cannot come while
    // the platform handle is open.
    while (got.size() < large.size()) {
      const ssize_t n = read(descriptor, chunk, sizeof(chunk));
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    close(descriptor);
    EXPECT_EQ(got, large);
  });
  uint32_t written = 0;
  EXPECT_EQ(platform_WriteFile(pipe, large.data(), static_cast<uint32_t>(large.size()), &written,
                               nullptr),
            1);
  // The count has to cover the whole request and not just the last part that was passed on.
  EXPECT_EQ(written, large.size());
  // Joined before the handle is closed and the strings go away, since the thread uses both by
  // reference or through the pipe.
  reader.join();
  EXPECT_EQ(platform_CloseHandle(pipe), 1);
}

TEST_F(PlatformFiles, RegularOnlyOpensRefuseEveryOtherKindWithoutWaiting) {
  // The access right varies because a plain read-only open of a pipe waits for a writer. None
  // exists here, so an open that waited would hang the test.
  const auto open_regular = [](const std::string& path, uint32_t access) {
    return platform_CreateFileW(path.c_str(), access, 0, nullptr, platform_OPEN_EXISTING,
                                platform_FILE_FLAG_REGULAR_ONLY, nullptr);
  };
  const std::string pipe = in_folder("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  constexpr uint32_t both = platform_GENERIC_READ | platform_GENERIC_WRITE;
  // A pipe, a character device and a folder stand for the kinds that are not regular files.
  for (const std::string& path : {pipe, std::string("/dev/null"), folder_}) {
    EXPECT_EQ(open_regular(path, platform_GENERIC_READ), platform_INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(open_regular(path, both), platform_INVALID_HANDLE_VALUE) << path;
  }
  // A regular file, also through a link, reads and writes as it does without the flag.
  const std::string path = in_folder("data.bin");
  platform_handle file = open_read_write(path, platform_CREATE_NEW);
  write_text(file, "regular");
  EXPECT_EQ(platform_CloseHandle(file), 1);
  // A relative link target is resolved from the link's own folder, so the bare name finds the file
  // whatever the working folder is.
  ASSERT_EQ(symlink("data.bin", in_folder("link").c_str()), 0);
  file = open_regular(in_folder("link"), both);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_all(file, 100), "regular");
  // Reading "regular" left the position at 7, so the mark is appended and the size becomes 8.
  write_text(file, "!");
  EXPECT_EQ(platform_GetFileSize(file, nullptr), 8u);
  EXPECT_EQ(platform_CloseHandle(file), 1);
}

// truncate only sets the length, so the huge files are sparse and take up almost no disk space.
TEST_F(PlatformFiles, SizesAndPositionsBeyond32BitsAreRefused) {
  const std::string path = in_folder("sparse");
  platform_handle file = open_read_write(path, platform_CREATE_NEW);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);

  // 4294967294 bytes: the largest size and end position that can be told from the failure value.
  ASSERT_EQ(truncate(path.c_str(), 0xFFFFFFFEll), 0);
  EXPECT_EQ(platform_GetFileSize(file, nullptr), 0xFFFFFFFEu);
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, platform_FILE_END), 0xFFFFFFFEu);
  // One byte further is 4294967295, the same number as the failure value, so the move is refused;
  // the next check shows that the position stayed.
  EXPECT_EQ(platform_SetFilePointer(file, 1, nullptr, platform_FILE_END),
            platform_INVALID_SET_FILE_POINTER);
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, platform_FILE_CURRENT), 0xFFFFFFFEu);

  // 4 GiB and 10 bytes: reported whole with the high half, refused without it.
  ASSERT_EQ(truncate(path.c_str(), 0x10000000All), 0);
  // Without a place for the high half the low half alone would read as a 10-byte file, so the call
  // fails instead.
  EXPECT_EQ(platform_GetFileSize(file, nullptr), platform_INVALID_FILE_SIZE);
  uint32_t high = 0;
  // 0x10000000A is 1 times 4294967296 plus 10: the low half is 10 and the high half 1.
  EXPECT_EQ(platform_GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(platform_SetFilePointer(file, 0, nullptr, platform_FILE_END),
            platform_INVALID_SET_FILE_POINTER);
  EXPECT_EQ(platform_CloseHandle(file), 1);
}

TEST_F(PlatformFiles, AttributesOfFilesFoldersAndMissingPaths) {
  EXPECT_EQ(platform_GetFileAttributesW(in_folder("missing").c_str()),
            platform_INVALID_FILE_ATTRIBUTES);
  // A missing parent folder gives the same answer as a missing last name.
  EXPECT_EQ(platform_GetFileAttributesW(in_folder("missing/deeper").c_str()),
            platform_INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform_GetFileAttributesW(nullptr), platform_INVALID_FILE_ATTRIBUTES);
  // Only the folder bit is checked; other bits may be set beside it.
  EXPECT_NE(platform_GetFileAttributesW(folder_.c_str()) & platform_FILE_ATTRIBUTE_DIRECTORY, 0u);

  const std::string path = in_folder("plain");
  platform_handle file = open_read_write(path, platform_CREATE_NEW);
  ASSERT_EQ(platform_CloseHandle(file), 1);
  EXPECT_EQ(platform_GetFileAttributesW(path.c_str()), platform_FILE_ATTRIBUTE_NORMAL);
  // Taking away the write permission replaces the normal attribute: the result is the read-only
  // bit alone, not both together.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(platform_GetFileAttributesW(path.c_str()), platform_FILE_ATTRIBUTE_READONLY);
}

TEST_F(PlatformFiles, FoldersAreCreatedAndRemovedOnlyWhenThatIsSound) {
  const std::string sub = in_folder("config");
  EXPECT_EQ(platform_CreateDirectoryW(sub.c_str(), nullptr), 1);
  EXPECT_EQ(platform_CreateDirectoryW(sub.c_str(), nullptr), 0);  // exists
  // Only the last part of a path is made; the missing parent "no" is not created on the way.
  EXPECT_EQ(platform_CreateDirectoryW(in_folder("no/such").c_str(), nullptr), 0);
  EXPECT_EQ(platform_CreateDirectoryW("", nullptr), 0);

  const std::string inner = sub + "/recents.xml";
  // Opening and closing in one step checks both, as closing the invalid value returns 0.
  ASSERT_EQ(platform_CloseHandle(open_read_write(inner, platform_CREATE_NEW)), 1);
  EXPECT_EQ(platform_CreateDirectoryW(inner.c_str(), nullptr), 0);  // a file holds the name
  EXPECT_EQ(platform_RemoveDirectoryW(sub.c_str()), 0);             // not empty
  EXPECT_EQ(platform_RemoveDirectoryW(inner.c_str()), 0);           // not a folder
  EXPECT_EQ(platform_DeleteFileW(sub.c_str()), 0);                  // not a file
  EXPECT_EQ(platform_DeleteFileW(inner.c_str()), 1);
  EXPECT_EQ(platform_DeleteFileW(inner.c_str()), 0);  // gone
  // Works now because the only entry was deleted two steps earlier; the same call failed while it
  // was there.
  EXPECT_EQ(platform_RemoveDirectoryW(sub.c_str()), 1);
  EXPECT_EQ(platform_GetFileAttributesW(sub.c_str()), platform_INVALID_FILE_ATTRIBUTES);
}

TEST_F(PlatformFiles, ANameWithoutFolderIsLookedForInTheWorkingFolder) {
  ASSERT_EQ(platform_CloseHandle(open_read_write(in_folder("here.txt"), platform_CREATE_NEW)), 1);
  // The working folder belongs to the whole process. It is put back before the results are checked
  // and before TearDown removes the folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const int32_t here = platform_folder_lists_name("here.txt");
  const int32_t elsewhere = platform_folder_lists_name("there.txt");
  std::filesystem::current_path(previous);
  EXPECT_EQ(here, 1);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(PlatformFiles, AFolderListsANameOnlyInItsStoredSpelling) {
  ASSERT_EQ(platform_CloseHandle(open_read_write(in_folder("recents.xml"), platform_CREATE_NEW)), 1);
  ASSERT_EQ(platform_CreateDirectoryW(in_folder("Config").c_str(), nullptr), 1);
  // The target never exists, so a lookup that followed the link would miss this entry.
  ASSERT_EQ(symlink("nowhere", in_folder("dangling.txt").c_str()), 0);
  struct row {
    std::string path;
    int32_t listed;
  };
  // The near misses differ in case, lack the last letter or have one more, so neither a case-blind
  // nor a prefix comparison passes. A path that ends in a slash names no entry.
  const row rows[] = {
      {in_folder("recents.xml"), 1},  {in_folder("Recents.xml"), 0},
      {in_folder("recents.XML"), 0},  {in_folder("recents.xm"), 0},
      {in_folder("recents.xml2"), 0}, {in_folder("Config"), 1},
      {in_folder("config"), 0},       {in_folder("dangling.txt"), 1},  // the link, not its target
      {in_folder("none/recents.xml"), 0}, {in_folder("recents.xml/x"), 0},
      {folder_ + "/", 0},             {"", 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(platform_folder_lists_name(r.path.c_str()), r.listed) << r.path;
  }
  EXPECT_EQ(platform_folder_lists_name(nullptr), 0);
  // A folder whose names take several reads of its entries: each name is found.
  const std::string many = in_folder("many");
  ASSERT_EQ(platform_CreateDirectoryW(many.c_str(), nullptr), 1);
  std::vector<std::string> names;
  // 1000 names of 49 to 51 characters make about 50 KB of text, too much for one small buffer.
  for (int i = 0; i < 1000; ++i) {
    names.push_back("entry-with-a-name-long-enough-to-fill-the-reads-" + std::to_string(i));
    ASSERT_EQ(platform_CreateDirectoryW((many + "/" + names.back()).c_str(), nullptr), 1);
  }
  for (const std::string& name : names) {
    ASSERT_EQ(platform_folder_lists_name((many + "/" + name).c_str()), 1) << name;
  }
  // The start of every name in the folder, but no whole name, so the search has to go through all
  // the entries and still answer 0.
  EXPECT_EQ(platform_folder_lists_name((many + "/entry").c_str()), 0);
}

// An entry's own attributes: a link reads as a link whatever it names, and nothing is made through
// one; new private entries get only their owner's bits of the umask's.
TEST_F(PlatformFiles, EntriesAreSeenAndMadeWithoutFollowingLinks) {
  // A fixed mask makes the mode checks independent of the caller's. Ordinary creation would give
  // 0666 less 022, which is 0644, so 0600 shows that the call itself asks for less.
  const scoped_umask mask(022);
  const std::string file = in_folder("file.txt");
  const std::string dangling = in_folder("dangling.txt");
  const std::string linked = in_folder("linked.txt");
  platform_handle handle = platform_CreatePrivateFile(file.c_str());
  ASSERT_NE(handle, platform_INVALID_HANDLE_VALUE);
  write_text(handle, "bytes");
  ASSERT_EQ(platform_CloseHandle(handle), 1);
  ASSERT_EQ(platform_CreatePrivateDirectory(in_folder("folder").c_str()), 1);
  // Its target is left missing on purpose: a creation that followed the link would make made.txt,
  // and its absence is checked further down.
  std::filesystem::create_symlink(in_folder("made.txt"), dangling);
  std::filesystem::create_symlink(file, linked);
  EXPECT_EQ(permissions_of(file), 0600);
  EXPECT_EQ(permissions_of(in_folder("folder")), 0700);
  EXPECT_EQ(platform_GetEntryAttributes(file.c_str()), platform_FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(platform_GetEntryAttributes(in_folder("folder").c_str()),
            platform_FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(platform_GetEntryAttributes(dangling.c_str()), platform_FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(platform_GetEntryAttributes(linked.c_str()), platform_FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(platform_GetEntryAttributes(in_folder("missing").c_str()),
            platform_INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform_GetEntryAttributes(""), platform_INVALID_FILE_ATTRIBUTES);
  // A file, a link to nothing and a link to a file all count as taken names.
  for (const std::string* taken : {&file, &dangling, &linked}) {
    EXPECT_EQ(platform_CreatePrivateFile(taken->c_str()), platform_INVALID_HANDLE_VALUE) << *taken;
  }
  EXPECT_EQ(platform_CreatePrivateFile(""), platform_INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform_CreatePrivateDirectory(in_folder("folder").c_str()), 0);
  EXPECT_EQ(platform_CreatePrivateDirectory(dangling.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(in_folder("made.txt")));
  // The original bytes show that the refused creations, one of them through the link to this file,
  // did not empty it.
  handle = open_read_only(file);
  EXPECT_EQ(read_all(handle, 16), "bytes");
  EXPECT_EQ(platform_CloseHandle(handle), 1);
}

TEST_F(PlatformFiles, MovesReplaceOnlyWhenAskedTo) {
  const std::string old_file = in_folder("list.xml");
  const std::string new_file = in_folder("list.tmp");
  const std::string other = in_folder("other.tmp");
  for (const std::string* path : {&old_file, &new_file, &other}) {
    platform_handle file = open_read_write(*path, platform_CREATE_NEW);
    ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
    // Each file holds its own path as text, so the content tells later which file ended up under a
    // name.
    write_text(file, path->c_str());
    // Flushing needs the open handle, so it comes before the close.
    EXPECT_EQ(platform_FlushFileBuffers(file), 1);
    ASSERT_EQ(platform_CloseHandle(file), 1);
  }
  // Without the flag an existing target stays; with it the target takes the moved file's content.
  EXPECT_EQ(platform_MoveFileExW(new_file.c_str(), old_file.c_str(), 0), 0);
  // A flag value other than the replace flag does not permit replacing either.
  EXPECT_EQ(platform_MoveFileExW(new_file.c_str(), old_file.c_str(), 0x2), 0);
  ASSERT_EQ(platform_MoveFileExW(new_file.c_str(), old_file.c_str(),
                                 platform_MOVEFILE_REPLACE_EXISTING),
            1);
  // The source name is gone after the move, which also frees it as the target of the move from
  // other below.
  EXPECT_EQ(platform_GetFileAttributesW(new_file.c_str()), platform_INVALID_FILE_ATTRIBUTES);
  platform_handle file = open_read_only(old_file);
  ASSERT_NE(file, platform_INVALID_HANDLE_VALUE);
  // The old name now gives the text that was written to list.tmp.
  EXPECT_EQ(read_all(file, 200), new_file);
  ASSERT_EQ(platform_CloseHandle(file), 1);
  // To a free name without the flag; a missing source or an empty path fails.
  ASSERT_EQ(platform_MoveFileExW(other.c_str(), new_file.c_str(), 0), 1);
  // The source was moved away one step earlier, so even with the replace flag there is nothing to
  // move.
  EXPECT_EQ(platform_MoveFileExW(other.c_str(), old_file.c_str(),
                                 platform_MOVEFILE_REPLACE_EXISTING),
            0);
  EXPECT_EQ(platform_MoveFileExW("", old_file.c_str(), platform_MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(platform_MoveFileExW(new_file.c_str(), nullptr, platform_MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(platform_FlushFileBuffers(platform_INVALID_HANDLE_VALUE), 0);
}

}  // namespace
