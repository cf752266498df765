/*
 * Runs the network that serves files from a local folder, mostly through the manager and against a
 * real tree on disk. A fetch is a state machine that moves only when it is asked to proceed. It
 * stays at 101 while working, stops at 104 and 105 for the folder question of a relative path, and
 * reaches 103 when the block is ready. It finishes at 107 when done, 109 when cancelled or 110
 * when failed, and after that it must be ended to give its slot back. The fixture's helpers wrap
 * these steps and keep the last refusal code, so each test reads as a walk through the states.
 */
#include "manucsr4fr0/manucsr4fr0.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "ucsranswer/ucsranswer.h"
#include "ucsrva/ucsr_fixture.h"

namespace {

// A site tree in a temporary folder: index.ksdl (10 bytes), img/a.png (exactly 100 bytes),
// img/big.png (101 bytes), Up/a.png (names are exact-case).
class LocalFolder : public UcsrTest<unit_index_ucsranswer> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsranswer>::SetUp();
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kp-fs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(mkdir((root_ + "/img").c_str(), 0700), 0);
    write(root_ + "/index.ksdl", std::string(10, 'k'));
    write(root_ + "/img/a.png", std::string(100, 'p'));
    write(root_ + "/img/big.png", std::string(101, 'b'));
    ASSERT_EQ(mkdir((root_ + "/Up").c_str(), 0700), 0);
    write(root_ + "/Up/a.png", "case");
    manager_ = manucsr_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // Destroyed before the tree is deleted, so that no fetch still holds one of its files.
    manucsr_object_destroy(manager_);
    std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    UcsrTest<unit_index_ucsranswer>::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next step. An existing file is truncated and rewritten in place, not replaced by a new
  // one.
  static void write(const std::string& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::string path_of(const std::string& folder) {
    return "<ucsr-path network='FS'><folder>" + folder + "</folder></ucsr-path>";
  }
  uint32_t open(const std::string& folder, uint32_t count = 64) {
    uint32_t code = 0;
    const int32_t ok = manucsr_path_open(manager_, make(path_of(folder)), count, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }
  // Uses one limit for both members. A refusal returns 0, which cannot be mistaken for a fetch
  // because ids count from 1, and leaves its code in last_code_.
  uint32_t begin(const char* target, uint32_t limit = 100, uint32_t kind = 201) {
    const ucsr_fetch_limits limits{limit, limit};
    uint32_t id = 0;
    uint32_t code = 0;
    if (manucsr_fetch_begin(manager_, make(target), kind, &limits, &id, &code) != 1) {
      last_code_ = code;
      return 0;
    }
    return id;
  }
  // One proceed: the status, or 0 with the code in last_code_.
  uint32_t proceed(uint32_t id, ucsr_fetch_progress* progress = nullptr) {
    uint32_t status = 0;
    // Cleared before each call, so a code found afterwards was written by this call even when it
    // reported success.
    last_code_ = 0;
    if (manucsr_fetch_proceed(manager_, id, &status, progress, &last_code_) != 1) return 0;
    return status;
  }
  // Proceeds until the fetch leaves status 101.
  uint32_t run(uint32_t id) {
    uint32_t status = 101;
    // The cap turns a fetch that never leaves 101 into a failed expectation instead of an endless
    // loop.
    for (int i = 0; i < 10 && status == 101; ++i) status = proceed(id);
    return status;
  }
  // Answers the folder question through the answer builder with the folder F.
  void answer(uint32_t id, const std::string& folder) {
    const ustring question = make();
    uint32_t code = 0;
    ASSERT_EQ(manucsr_fetch_get_question(manager_, id, question, &code), 1);
    EXPECT_EQ(text(question), "<ucsr-question component='FS' subject='folder_path'/>");
    // The builder is initialised from the question text, so the reply is built for the question
    // that was really asked.
    const ucsranswer builder = ucsranswer_object_create();
    ASSERT_EQ(ucsranswer_init(builder, question), 1);
    ASSERT_EQ(ucsranswer_set_folder_path(builder, folder.c_str(), &code), 1);
    const ustring reply = make();
    ASSERT_EQ(ucsranswer_build_answer(builder, reply), 1);
    ucsranswer_object_destroy(builder);
    // Taking the question moved the fetch from 104 to 105. Proceeding there is allowed but changes
    // nothing until the answer is set.
    EXPECT_EQ(proceed(id), 105u) << "waiting for the answer";
    ASSERT_EQ(manucsr_fetch_set_answer(manager_, id, reply, &code), 1) << code;
  }
  // The class and issue of a failed fetch, as class * 10 + issue.
  uint32_t failure(uint32_t id) {
    uint32_t cls = 0;
    ucsr_fetch_error e{};
    uint32_t code = 0;
    EXPECT_EQ(manucsr_fetch_get_error(manager_, id, &cls, &e, &code), 1) << code;
    // Component and version are the same for every failure of this network, so they are checked
    // here once for all tests.
    EXPECT_EQ(e.component, 6u);
    EXPECT_EQ(e.component_version, 1u);
    // Class 4 with issue 2 becomes 42, which lets a table row hold both in one number. This works
    // as long as the issue stays below 10.
    return cls * 10 + e.component_issue;
  }
  // Takes the block of a fetch in status 103 and proceeds to 107; the block's bytes.
  std::string take(uint32_t id) {
    const mstream_handle stream = mstream_object_create();
    uint32_t code = 0;
    EXPECT_EQ(manucsr_fetch_get_block(manager_, id, stream, &code), 1) << code;
    std::string bytes(static_cast<size_t>(mstream_get_size(stream)), '\0');
    buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
    uint32_t count = 0;
    // An empty file gives a stream of size 0, and then there is nothing to read.
    if (!bytes.empty()) {
      EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &count), 1);
    }
    mstream_object_destroy(stream);
    // Only after the block has been taken may the fetch proceed from 103, and this step finishes
    // it.
    EXPECT_EQ(proceed(id), 107u);
    return bytes;
  }
  void end(uint32_t id) {
    uint32_t code = 0;
    EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1) << code;
  }

  std::string root_;
  manucsr manager_ = 0;
  // Set by begin() only when it is refused, but rewritten by every proceed(). Read it before the
  // next proceed.
  uint32_t last_code_ = 0;
};

// Follows one fetch through all its states, then repeats the walk with files at the edges of the
// size range.
TEST_F(LocalFolder, ReadsAFileOfAnAbsoluteFolder) {
  ASSERT_EQ(open(root_), 0u);
  const uint32_t id = begin("/index.ksdl");
  ASSERT_EQ(id, 1u) << "slot numbers from 1";
  ucsr_fetch_progress progress{};
  EXPECT_EQ(proceed(id, &progress), 101u) << "no question for an absolute folder";
  // Before the file has been looked at, both sizes are unknown and reported as -1.
  EXPECT_EQ(progress.request_size, -1);
  EXPECT_EQ(progress.content_size, -1);
  EXPECT_EQ(run(id), 103u);
  EXPECT_EQ(proceed(id), 0u);
  EXPECT_EQ(last_code_, 210005u) << "the block waits to be taken";
  EXPECT_EQ(take(id), std::string(10, 'k'));
  EXPECT_EQ(proceed(id), 0u);
  EXPECT_EQ(last_code_, 210005u) << "ended";
  end(id);
  // A file exactly as large as the maximum is read.
  const uint32_t a = begin("/img/a.png", 100);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(run(a), 103u);
  EXPECT_EQ(take(a), std::string(100, 'p'));
  end(a);
  // An empty file is an empty block.
  write(root_ + "/empty.ksdl", "");
  const uint32_t e = begin("/empty.ksdl", 100);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(run(e), 103u);
  EXPECT_EQ(take(e), "");
  end(e);
  // A file as large as the largest maximum comes whole, every byte in its place.
  std::string large(ucsr_fetch_max_limit, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 and byte 256 is
  // 1792 + 1, which is 1 in a char, so a chunk put in the wrong place shows up.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  write(root_ + "/large.png", large);
  const uint32_t l = begin("/large.png", ucsr_fetch_max_limit);
  ASSERT_NE(l, 0u);
  EXPECT_EQ(run(l), 103u);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large strings on a mismatch.
  EXPECT_TRUE(take(l) == large);
  end(l);
  uint32_t code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
}

TEST_F(LocalFolder, RelativeFoldersAskWhatTheDotStandsFor) {
  ASSERT_EQ(mkdir((root_ + "/tail").c_str(), 0700), 0);
  write(root_ + "/tail/index.ksdl", "tail");
  // "./tail" answered with F reads from F/tail; "." reads from F.
  for (const auto& [folder, content] : {std::pair<std::string, std::string>{"./tail", "tail"},
                                        {".", std::string(10, 'k')}}) {
    ASSERT_EQ(open(folder), 0u) << folder;
    const uint32_t id = begin("/index.ksdl");
    EXPECT_EQ(proceed(id), 104u) << folder;
    answer(id, root_);
    EXPECT_EQ(run(id), 103u) << folder;
    EXPECT_EQ(take(id), content) << folder;
    end(id);
    uint32_t code = 0;
    EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
  }
  // ".x" is used unchanged, relative to the working folder.
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(mkdir((root_ + "/.x").c_str(), 0700), 0);
  write(root_ + "/.x/index.ksdl", "dotx");
  // The working folder belongs to the whole process, so it is saved above and put back at the end
  // for the tests that follow.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  ASSERT_EQ(open(".x"), 0u);
  const uint32_t id = begin("/index.ksdl");
  EXPECT_EQ(proceed(id), 104u);
  // The question is asked for this folder too, but the answer has no effect: the read succeeds
  // although /nowhere is not where the file lies.
  answer(id, "/nowhere");
  EXPECT_EQ(run(id), 103u);
  EXPECT_EQ(take(id), "dotx");
  end(id);
  ASSERT_EQ(chdir(previous), 0);
}

// The path stays open across all four fetches, so an answer remembered from an earlier fetch would
// show up as a wrong result in the third or fourth round.
TEST_F(LocalFolder, EachFetchOfAPathTakesItsOwnAnswer) {
  ASSERT_EQ(mkdir((root_ + "/tail").c_str(), 0700), 0);
  write(root_ + "/tail/index.ksdl", "tail");
  ASSERT_EQ(open("./tail"), 0u);
  // The same answer twice, another one, then the first again.
  for (const std::string& folder : {root_, root_, root_ + "/img", root_}) {
    const uint32_t id = begin("/index.ksdl");
    EXPECT_EQ(proceed(id), 104u) << "every fetch asks";
    answer(id, folder);
    if (folder == root_) {
      EXPECT_EQ(run(id), 103u) << folder;
      EXPECT_EQ(take(id), "tail");
    } else {
      EXPECT_EQ(run(id), 110u) << folder;
      // The answer root_/img leads to root_/img/tail, which does not exist. That is class 3, issue
      // 1, the same failure as a missing absolute folder.
      EXPECT_EQ(failure(id), 31u) << "no tail folder there";
    }
    end(id);
  }
}

TEST_F(LocalFolder, FailuresEndTheFetchWithClassAndIssue) {
  struct row {
    std::string folder;
    const char* target;
    uint32_t limit;
    uint32_t class_and_issue;
  };
  // The codes separate the stages: 31 for the path's own folder, 42 for a folder within the
  // target, 43 for the file, 55 for a file over the limit. "/up" fails as a folder because the
  // tree only has "Up", and big.png has 101 bytes against a limit of 100.
  const row rows[] = {
      {root_ + "/missing", "/index.ksdl", 100, 31},
      {root_, "/nodir/a.png", 100, 42},
      {root_, "/img/none.png", 100, 43},
      {root_, "/up/a.png", 100, 42},
      {root_, "/img/big.png", 100, 55},
  };
  for (const row& r : rows) {
    ASSERT_EQ(open(r.folder), 0u);
    const uint32_t id = begin(r.target, r.limit);
    ucsr_fetch_progress progress{};
    uint32_t status = 101;
    // The same loop as run(), written out because the progress record is needed as well.
    for (int i = 0; i < 10 && status == 101; ++i) status = proceed(id, &progress);
    EXPECT_EQ(status, 110u) << r.target;
    EXPECT_EQ(progress.content_received, 0) << "nothing read";
    EXPECT_EQ(failure(id), r.class_and_issue) << r.target;
    // A failed fetch cannot proceed any further. Its error stays readable until it is ended.
    EXPECT_EQ(proceed(id), 0u);
    EXPECT_EQ(last_code_, 210005u);
    end(id);
    uint32_t code = 0;
    EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
  }
}

// Every second until it is stopped, opens a FIFO for reading and writing, which never waits, and
// closes it again: an open of the FIFO that waits for a writer then ends, and is counted.
class FifoOpener {
 public:
  explicit FifoOpener(std::string path) : thread_([this, path] { run(path); }) {}
  FifoOpener(const FifoOpener&) = delete;
  FifoOpener& operator=(const FifoOpener&) = delete;
  // A std::thread that is still joinable when destroyed terminates the program, so the destructor
  // joins it even when a test leaves early.
  ~FifoOpener() { stop(); }
  // Stops the thread; how many times it opened the FIFO.
  int stop() {
    {
      // The lock has to be released before the join: run() needs the mutex to wake from its wait,
      // so holding it here would block both threads for good.
      const std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    stopped_.notify_one();
    // Allows a second call, since the destructor calls stop() again after a test has done so. Once
    // the thread is joined, opens_ can be read without the lock.
    if (thread_.joinable()) thread_.join();
    return opens_;
  }

 private:
  void run(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the value of the predicate: false after a full second without a stop, which
    // runs the body, and true once stop_ is set, which ends the loop. A stop within the first
    // second therefore leaves opens_ at 0.
    while (!stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (descriptor >= 0) ::close(descriptor);
      ++opens_;
    }
  }

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  int opens_ = 0;
  // Declared last so that it is constructed last: the thread starts at once and uses the mutex,
  // the condition and both values above.
  std::thread thread_;
};

TEST_F(LocalFolder, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo((root_ + "/pipe.ksdl").c_str(), 0600), 0);
  // The link targets are relative, so they resolve within the folder that holds the links.
  ASSERT_EQ(symlink("pipe.ksdl", (root_ + "/to-pipe.ksdl").c_str()), 0);
  ASSERT_EQ(symlink("index.ksdl", (root_ + "/to-index.ksdl").c_str()), 0);
  ASSERT_EQ(open(root_), 0u);
  // A FIFO, named or reached through a link, is missing: the fetch ends at once, without the
  // writer that the opener brings after a second.
  for (const char* target : {"/pipe.ksdl", "/to-pipe.ksdl"}) {
    FifoOpener opener(root_ + "/pipe.ksdl");
    const uint32_t id = begin(target);
    ASSERT_NE(id, 0u) << target;
    EXPECT_EQ(run(id), 110u) << target;
    // Zero opens means the fetch finished before the opener's first turn. Had it waited for a
    // writer, only the opener could have released it, and the count would be at least 1.
    EXPECT_EQ(opener.stop(), 0) << target << ": the open waited for a writer";
    EXPECT_EQ(failure(id), 43u) << target;
    end(id);
  }
  // A link to a regular file reads that file.
  const uint32_t id = begin("/to-index.ksdl");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(run(id), 103u);
  EXPECT_EQ(take(id), std::string(10, 'k'));
  end(id);
  uint32_t code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
}

// The size and the content are read in separate proceeds, so a test can change the file between
// them. The limit has to hold for what is read, not only for the size seen earlier.
TEST_F(LocalFolder, FileChangedOrCancelledBetweenItsSizeAndItsRead) {
  // Proceeds until the size of /img/a.png is known.
  auto sized = [this] {
    const uint32_t id = begin("/img/a.png");
    ucsr_fetch_progress progress{};
    // Stops at the first proceed that reports 100 as the content size. The status is still 101
    // there, so the content has not been delivered yet.
    for (int i = 0; i < 10 && progress.content_size != 100; ++i) {
      EXPECT_EQ(proceed(id, &progress), 101u);
    }
    EXPECT_EQ(progress.content_size, 100);
    return id;
  };
  ASSERT_EQ(open(root_), 0u);
  // Grown past the maximum after its size was read: too large, nothing received.
  uint32_t id = sized();
  // One byte over the limit of 100 that sized() passes by default.
  write(root_ + "/img/a.png", std::string(101, 'p'));
  EXPECT_EQ(run(id), 110u);
  EXPECT_EQ(failure(id), 55u);
  end(id);
  // Shrunk: the bytes it holds at the read.
  write(root_ + "/img/a.png", std::string(100, 'p'));
  id = sized();
  write(root_ + "/img/a.png", "short");
  EXPECT_EQ(run(id), 103u);
  EXPECT_EQ(take(id), "short");
  end(id);
  // Cancelled once its size is known: the file is let go and the path closes.
  write(root_ + "/img/a.png", std::string(100, 'p'));
  id = sized();
  uint32_t code = 0;
  EXPECT_EQ(manucsr_fetch_cancel(manager_, id, &code), 1);
  EXPECT_EQ(proceed(id), 109u);
  end(id);
  // Left without cancel or end on purpose, so that the close meets a fetch in the middle of its
  // work.
  id = sized();
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1) << "a fetch with its file open is freed";
}

TEST_F(LocalFolder, KindsSlotsAndCancel) {
  // A count of 1 gives the path a single slot, so a second fetch has to be refused while the first
  // is alive.
  ASSERT_EQ(open(root_, 1), 0u);
  EXPECT_EQ(begin("/index.ksdl", 100, 202), 0u);
  EXPECT_EQ(last_code_, 200008u);
  EXPECT_EQ(begin("/index.ksdl", 100, 204), 0u);
  EXPECT_EQ(last_code_, 200008u);
  const uint32_t first = begin("/index.ksdl", 100, 205);
  ASSERT_EQ(first, 1u);
  EXPECT_EQ(begin("/index.ksdl"), 0u);
  EXPECT_EQ(last_code_, 200009u) << "count 1";
  uint32_t code = 0;
  // A fetch can be ended only after it has reached a final status. Cancel alone is not enough: the
  // next proceed is what moves it to 109.
  EXPECT_EQ(manucsr_fetch_end(manager_, first, &code), 0);
  EXPECT_EQ(code, 290004u) << "not ended yet";
  EXPECT_EQ(manucsr_fetch_cancel(manager_, first, &code), 1);
  EXPECT_EQ(proceed(first), 109u);
  // A fetch that is already cancelled cannot be cancelled again.
  EXPECT_EQ(manucsr_fetch_cancel(manager_, first, &code), 0);
  EXPECT_EQ(code, 270005u);
  end(first);
  EXPECT_EQ(begin("/index.ksdl"), 1u) << "the slot is taken again";
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1) << "a fetch under way is freed by the close";
  // Cancel while the question waits (104) and while the answer is wanted (105).
  ASSERT_EQ(open(".", 2), 0u);
  const uint32_t at_104 = begin("/index.ksdl");
  const uint32_t at_105 = begin("/index.ksdl");
  EXPECT_EQ(proceed(at_104), 104u);
  // At 104 the question has to be taken first. At 105, in contrast, a proceed succeeds and merely
  // repeats the status.
  EXPECT_EQ(proceed(at_104), 0u);
  EXPECT_EQ(last_code_, 210005u);
  EXPECT_EQ(proceed(at_105), 104u);
  const ustring question = make();
  EXPECT_EQ(manucsr_fetch_get_question(manager_, at_105, question, &code), 1);
  EXPECT_EQ(proceed(at_105), 105u) << "nothing happens while the answer is wanted";
  for (uint32_t id : {at_104, at_105}) {
    EXPECT_EQ(manucsr_fetch_cancel(manager_, id, &code), 1);
    EXPECT_EQ(proceed(id), 109u);
    end(id);
  }
  // Stop and set_block are never accepted: no body is ever asked for.
  const uint32_t id = begin("/index.ksdl");
  EXPECT_EQ(manucsr_fetch_stop(manager_, id, &code), 0);
  EXPECT_EQ(code, 260004u);
  const mstream_handle stream = mstream_object_create();
  EXPECT_EQ(manucsr_fetch_set_block(manager_, id, stream, &code), 0);
  EXPECT_EQ(code, 220005u);
  mstream_object_destroy(stream);
  // With a count of 2 there is no slot 99, so the id itself is refused, with a code other than the
  // one for a wrong state.
  EXPECT_EQ(proceed(99), 0u);
  EXPECT_EQ(last_code_, 210004u);
}

// The folder name in the target has 130 characters. The fetch is accepted and the trouble appears
// only while it is under way, spread over two proceeds: the first writes a code but returns 1, the
// second returns 0.
TEST_F(LocalFolder, InternalStepFailureSurfacesOnTheNextProceed) {
  const std::string directory(130, 'd');
  ASSERT_EQ(open(root_), 0u);
  const std::string target = "/" + directory + "/a.png";
  const uint32_t id = begin(target.c_str());
  ASSERT_NE(id, 0u);
  EXPECT_EQ(proceed(id), 101u);
  EXPECT_EQ(proceed(id), 101u);
  EXPECT_EQ(proceed(id), 101u) << "the failing step still reports success";
  EXPECT_EQ(last_code_, 215012u) << "with its code written";
  EXPECT_EQ(proceed(id), 0u);
  EXPECT_EQ(last_code_, 215000u);
}

TEST_F(LocalFolder, AnswersThatAreRefused) {
  ASSERT_EQ(open("./tail"), 0u);
  const uint32_t id = begin("/index.ksdl");
  EXPECT_EQ(proceed(id), 104u);
  uint32_t code = 0;
  // The fetch is at 104 here. An answer is accepted only after the question has been taken.
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, make("x"), &code), 0);
  EXPECT_EQ(code, 250005u) << "question not taken yet";
  const ustring question = make();
  ASSERT_EQ(manucsr_fetch_get_question(manager_, id, question, &code), 1);
  struct row {
    std::string answer;
    uint32_t code;
  };
  const row rows[] = {
      {"", 250002},
      {"<ucsr-answer component='FS' subject='user_agent'><folder-path>/a</folder-path></ucsr-answer>", 250002},
      {"<ucsr-answer component='FS' subject=''><folder-path>/a</folder-path></ucsr-answer>", 255004},
      {"<ucsr-answer component='FS' subject='folder_path'><folder>/a</folder></ucsr-answer>", 255005},
      {"<ucsr-answer component='FS' subject='folder_path'/>", 255005},
      {"not xml", 250002},
  };
  // All rows go to the same fetch, so each refusal must leave it waiting for an answer. The
  // accepted answer at the end proves that it still was.
  for (const row& r : rows) {
    code = 0;
    EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, make(r.answer), &code), 0) << r.answer;
    EXPECT_EQ(code, r.code) << r.answer;
  }
  EXPECT_EQ(manucsr_fetch_set_answer(
                manager_, id,
                make("<ucsr-answer component='X' subject='folder_path'><folder-path>/a</folder-path>"
                     "</ucsr-answer>"),
                &code),
            1)
      << "the component is not looked at";
}

TEST_F(LocalFolder, PathValidation) {
  // The code and index are what the validators report; index -1 means that no single field is to
  // blame. open_code is what opening the same path through the manager gives.
  struct row {
    std::string path;
    uint32_t code;
    int32_t index;
    uint32_t open_code;
  };
  const row rows[] = {
      {path_of("/"), 0, -1, 0},
      {path_of("/srv/site/"), 300013, 0, 100004},
      {path_of("C:\\site\\"), 300013, 0, 100004},
      {path_of("/srv/../etc"), 300008, 0, 100004},
      {path_of(std::string(256, 'a')), 300012, 0, 100004},
      {"<ucsr-path network='FS'><folder>/a</folder><x>1</x></ucsr-path>", 300004, 1, 100004},
      {"<ucsr-path network='FS'><dir>/a</dir></ucsr-path>", 300005, 0, 100004},
      {"<ucsr-path network='FS'/>", 300005, 0, 100004},
      {"<ucsr-path network='OTHER'><folder>/a</folder></ucsr-path>", 300003, -1, 100003},
      {"<ucsr-path network='fs'><folder>/a</folder></ucsr-path>", 300002, -1, 105002},
  };
  for (const row& r : rows) {
    ucsr_fields_error e{0, -1};
    EXPECT_EQ(manucsr4fr0_validate_path(make(r.path), &e), r.code == 0 ? 1 : 0) << r.path;
    EXPECT_EQ(e.code, r.code) << r.path;
    EXPECT_EQ(e.field_index, r.index) << r.path;
    e = {0, -1};
    // The manager's check for FS must agree with the network's own check, row by row.
    EXPECT_EQ(manucsr_validate_path_for_network(make(r.path), make("FS"), &e), r.code == 0 ? 1 : 0);
    EXPECT_EQ(e.code, r.code) << r.path;
  }
  // Through the manager: its own codes for generic faults, the network's for the rest.
  for (const row& r : rows) {
    if (r.code == 300003) continue;  // another network's path never reaches this one
    uint32_t code = 0;
    const int32_t ok = manucsr_path_open(manager_, make(r.path), 64, &code);
    // The specific validation code is lost on opening: most bad folders and fields all end as
    // 100004, while a lower-case network name stops in the manager with 105002.
    EXPECT_EQ(code, r.open_code) << r.path;
    if (ok == 1) {
      EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
    }
  }
  // Directly on the network object: another network's path and a path that is not a string.
  const uint32_t object = manucsr4fr0_object_create();
  uint32_t code = 0;
  // Index 8 is the row with network OTHER. Keep the index in step when rows are added or moved.
  EXPECT_EQ(manucsr4fr0_path_open(object, make(rows[8].path), 64, &code), 0);
  EXPECT_EQ(code, 100003u);
  EXPECT_EQ(manucsr4fr0_path_open(object, 0, 64, &code), 0);
  EXPECT_EQ(code, 100002u);
  EXPECT_EQ(manucsr4fr0_path_open(object, make(path_of("/")), 65, &code), 0);
  EXPECT_EQ(code, 100005u);
  EXPECT_EQ(manucsr4fr0_path_open(object, make("<ucsr-path"), 64, &code), 0);
  // Opened directly, the network gives one fixed code for broken XML. The validator below passes
  // on the detailed one, above 1,000,000.
  EXPECT_EQ(code, 105001u) << "XML syntax codes";
  EXPECT_EQ(manucsr4fr0_object_destroy(object), 1);
  ucsr_fields_error e{0, -1};
  EXPECT_EQ(manucsr4fr0_validate_path(make("<ucsr-path"), &e), 0);
  EXPECT_GT(e.code, 1000000u) << "XML syntax failures are passed on";
}

TEST_F(LocalFolder, NothingLeaksWhenMemoryRunsOut) {
  // Each allocation of an open, a whole fetch and a close fails in turn; every block comes back.
  for (uint32_t n = 0; n < 2000; ++n) {
    const uint64_t before = heap_blocks_in_use();
    // Created directly and destroyed within the round, so that the block count at its end can
    // equal the one at its start. They and the manager exist before failures are armed, so n
    // counts only the allocations of the work being tested.
    const ustring path = ustring_object_create();
    const ustring target = ustring_object_create();
    const mstream_handle block = mstream_object_create();
    set(path, path_of(root_));
    set(target, "/img/a.png");
    const manucsr m = manucsr_object_create();
    callmem_fail_allocations(n, 0);
    uint32_t code = 0;
    uint32_t id = 0;
    uint32_t status = 101;
    const ucsr_fetch_limits limits{100, 100};
    // If the open succeeds but the begin fails, the path stays open and destroying the manager has
    // to free what it holds.
    if (manucsr_path_open(m, path, 64, &code) == 1 &&
        manucsr_fetch_begin(m, target, 201, &limits, &id, &code) == 1) {
      for (int i = 0; i < 8 && status == 101; ++i) {
        if (manucsr_fetch_proceed(m, id, &status, nullptr, &code) != 1) break;
        // Taking the block resets the local status to 101, which keeps the loop going for the last
        // proceed to 107. If taking it fails, the status stays 103 and the loop ends.
        if (status == 103 && manucsr_fetch_get_block(m, id, block, &code) == 1) status = 101;
      }
      // The result is not checked: after a failed allocation the fetch may not be in a final
      // status, the end is then refused, and the close has to free it.
      manucsr_fetch_end(m, id, &code);
      manucsr_path_close(m, &code);
    }
    // Read before disarming, so that it tells whether this round really hit a failure.
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed) {
      EXPECT_EQ(status, 107u);
      EXPECT_EQ(mstream_get_size(block), 100);
    }
    manucsr_object_destroy(m);
    mstream_object_destroy(block);
    ustring_object_destroy(path);
    ustring_object_destroy(target);
    EXPECT_EQ(heap_blocks_in_use(), before) << "allocation " << n;
    // No allocation failed, so n has passed the last one and every earlier one has been tried.
    if (!failed) return;
  }
  ADD_FAILURE() << "more allocations than expected";
}

}  // namespace
