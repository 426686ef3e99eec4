// The one whole-file read: a file past its reader's limit is refused before
// its bytes are allocated (even a sparse file of gigabytes), a file whose
// size its status gives is read into one buffer of that size and one byte,
// a file that grew after it was opened is read at most one byte past the
// limit (the kernel's file position says how far), and the refusal names
// the file and the limit. Each read runs in a child process under an alarm:
// a read that does not end fails its test instead of holding the run.
#include "platform/bounded_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_gate.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What one read did, seen from outside it: its result, the bytes it gave,
// every buffer size it asked its target for, the string's capacity after it
// (the string form) and where the kernel's file position stood after it.
struct ReadOutcome {
  bool ended = false;  // false: the read had not ended at its deadline
  int code = -1;
  std::string bytes;
  std::vector<uint64_t> rooms;
  uint64_t roomsAsked = 0;  // all of them; rooms keeps the first thousand
  uint64_t capacity = 0;
  int64_t position = -1;
  int64_t readCalls = -1;  // the read calls the kernel counted; -1 unknown
};

// The read calls the kernel has counted for this process (syscr of
// /proc/self/io), by one read of that file; -1 when it cannot be read.
int64_t kernelReadCalls() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  const char* at = std::strstr(text, "syscr:");
  return at == nullptr ? -1 : std::strtoll(at + 6, nullptr, 10);
}

// The read calls that call made, as the kernel counts them (less the
// counting's own); -1 when the kernel does not say.
int64_t readCallsOf(const std::function<void()>& call) {
  const int64_t a = kernelReadCalls();
  const int64_t b = kernelReadCalls();
  call();
  const int64_t c = kernelReadCalls();
  if (a < 0 || b < 0 || c < 0) return -1;
  return (c - b) - (b - a);
}

// A target that keeps the bytes in a buffer of its own and notes what the
// read asks of it.
class RecordingTarget final : public platform::ReadTarget {
 public:
  explicit RecordingTarget(ReadOutcome& outcome) : outcome_(outcome) {}
  char* room(size_t bytes) override {
    if (outcome_.rooms.size() < 1000) outcome_.rooms.push_back(bytes);
    ++outcome_.roomsAsked;
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    return buffer_.data();
  }
  std::string bytes(size_t length) const { return buffer_.substr(0, length); }

 private:
  ReadOutcome& outcome_;
  std::string buffer_;
};

void putWord(std::string& out, uint64_t word) { out.append(reinterpret_cast<const char*>(&word), sizeof(word)); }

bool takeWord(const std::string& in, size_t& at, uint64_t& word) {
  if (in.size() - at < sizeof(word)) return false;
  std::memcpy(&word, in.data() + at, sizeof(word));
  at += sizeof(word);
  return true;
}

// Runs read in a child process that an alarm ends after 20 s, and gives back
// what it saw; ended is false when the read did not end (the alarm, or any
// other end of the child before its report).
ReadOutcome inChild(const std::function<ReadOutcome()>& read) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::alarm(20);
    const ReadOutcome outcome = read();
    std::string report;
    putWord(report, static_cast<uint64_t>(static_cast<int64_t>(outcome.code)));
    putWord(report, static_cast<uint64_t>(outcome.position));
    putWord(report, static_cast<uint64_t>(outcome.readCalls));
    putWord(report, outcome.capacity);
    putWord(report, outcome.roomsAsked);
    putWord(report, outcome.rooms.size());
    for (uint64_t room : outcome.rooms) putWord(report, room);
    putWord(report, outcome.bytes.size());
    report += outcome.bytes;
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = ::write(ends[1], report.data() + done, report.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string report;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(ends[0], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(chunk, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  ReadOutcome outcome;
  size_t at = 0;
  uint64_t code = 0, position = 0, calls = 0, kept = 0, length = 0;
  if (!takeWord(report, at, code) || !takeWord(report, at, position) || !takeWord(report, at, calls) ||
      !takeWord(report, at, outcome.capacity) ||
      !takeWord(report, at, outcome.roomsAsked) || !takeWord(report, at, kept))
    return {};
  outcome.rooms.resize(kept);
  for (uint64_t& room : outcome.rooms)
    if (!takeWord(report, at, room)) return {};
  if (!takeWord(report, at, length) || report.size() - at != length) return {};
  outcome.code = static_cast<int>(static_cast<int64_t>(code));
  outcome.position = static_cast<int64_t>(position);
  outcome.readCalls = static_cast<int64_t>(calls);
  outcome.bytes = report.substr(at);
  outcome.ended = true;
  return outcome;
}

// The read of the open file fd into a target that records it.
ReadOutcome recordedRead(int fd, int64_t size, int64_t limit) {
  ReadOutcome outcome;
  RecordingTarget target(outcome);
  size_t length = 0;
  outcome.readCalls = readCallsOf([&] { outcome.code = platform::readOpenedFile(fd, size, limit, target, length); });
  outcome.bytes = target.bytes(length);
  outcome.position = ::lseek(fd, 0, SEEK_CUR);
  return outcome;
}

// The read of the open file fd into a string.
ReadOutcome stringRead(int fd, int64_t size, int64_t limit) {
  ReadOutcome outcome;
  std::string out = "stale";
  outcome.readCalls = readCallsOf([&] { outcome.code = platform::readOpenedFile(fd, size, limit, out); });
  outcome.bytes = out;
  outcome.capacity = out.capacity();
  outcome.position = ::lseek(fd, 0, SEEK_CUR);
  return outcome;
}

// The file's size as its status gives it.
int64_t statusSize(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

class BoundedReadTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  TempDir dir_;
};

// Sizes around the limit, as the status gives them: the file is read whole
// up to its limit, one byte more is refused and nothing is kept.
TEST_F(BoundedReadTest, AFileIsReadWholeUpToItsLimitAndRefusedPastIt) {
  const struct {
    const char* bytes;
    int64_t limit;
    int code;
  } cases[] = {
      {"", 0, 0},
      {"", 5, 0},
      {"hello", 5, 0},
      {"hello", 6, 0},
      {"hello!", 5, platform::kFileTooLarge},
      {"h", 0, platform::kFileTooLarge},
      {"hello", -1, platform::kFileTooLarge},
  };
  for (const auto& c : cases) {
    writeFile(path("f.txt"), c.bytes);
    const ReadOutcome read = inChild([&] {
      ReadOutcome outcome;
      std::string out = "stale";
      outcome.code = platform::readGatedPathFile(path("f.txt"), c.limit, out);
      outcome.bytes = out;
      return outcome;
    });
    ASSERT_TRUE(read.ended) << "the read of " << c.bytes << " within " << c.limit << " did not end";
    EXPECT_EQ(read.code, c.code) << c.bytes << " " << c.limit;
    EXPECT_EQ(read.bytes, c.code == 0 ? std::string(c.bytes) : std::string()) << c.bytes << " " << c.limit;
  }
}

// A file whose status gives its size, at its limit or within it, is read
// into one buffer of its size and one byte (the byte that finds its end):
// the read asks its target once, a string holds no more than that, the
// kernel counts one read call and its position is at the file's end.
TEST_F(BoundedReadTest, AFileWhoseSizeIsKnownIsReadIntoOneBufferOfItsSizeAndOneByte) {
  const size_t sizes[] = {0, 1, 5, 65535, 65536, 65537, size_t{3} << 20};
  for (const size_t size : sizes) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    writeFile(path("known.bin"), bytes);
    const int64_t limits[] = {static_cast<int64_t>(size), static_cast<int64_t>(size) + 1, int64_t{1} << 30};
    for (const int64_t limit : limits) {
      for (const bool intoString : {false, true}) {
        const ReadOutcome read = inChild([&] {
          const int fd = ::open(path("known.bin").c_str(), O_RDONLY | O_CLOEXEC);
          return intoString ? stringRead(fd, statusSize(fd), limit) : recordedRead(fd, statusSize(fd), limit);
        });
        ASSERT_TRUE(read.ended) << size << " within " << limit << " did not end";
        EXPECT_EQ(read.code, 0) << size << " " << limit;
        EXPECT_TRUE(read.bytes == bytes) << size << " " << limit;
        EXPECT_EQ(read.position, static_cast<int64_t>(size)) << size << " " << limit;
        if (read.readCalls >= 0) {
          EXPECT_EQ(read.readCalls, 1) << size << " " << limit;
        }
        if (intoString) {
          // The string's own block: the size, the probe byte and its
          // terminator (a short string keeps its inline buffer).
          EXPECT_LE(read.capacity, std::max<uint64_t>(size + 1, 15)) << size << " " << limit;
        } else {
          EXPECT_EQ(read.rooms, std::vector<uint64_t>{size + 1}) << size << " " << limit;
        }
      }
    }
  }
}

// A sparse file of 64 GiB: its size alone refuses it (a read that sized its
// buffer by the file would ask for 64 GiB).
TEST_F(BoundedReadTest, ASparseFileOfGigabytesIsRefusedByItsSize) {
  writeFile(path("big.py"), "");
  fs::resize_file(path("big.py"), uintmax_t{64} << 30);
  std::string out;
  EXPECT_EQ(platform::readGatedPathFile(path("big.py"), int64_t{8} << 20, out), platform::kFileTooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(platform::readFileInTree(dir_.path(), "big.py", int64_t{8} << 20, out), platform::kFileTooLarge);
  EXPECT_EQ(out.capacity() < (size_t{1} << 20), true);
}

// The size the status gave is stale: the file grew after it was opened (or
// a pipe that has no size). At most limit + 1 bytes are read (the kernel's
// position after the read says how many) and no buffer past that is asked
// for: past the limit the read is refused, within it the whole file is read.
TEST_F(BoundedReadTest, AFileThatGrewAfterItsStatusIsReadAtMostOneBytePastItsLimit) {
  const std::string grown = "123456789012345";
  const struct {
    int64_t limit;
    int code;
    int64_t position;  // the bytes read
  } cases[] = {
      {0, platform::kFileTooLarge, 1},   {4, platform::kFileTooLarge, 5},   {5, platform::kFileTooLarge, 6},
      {8, platform::kFileTooLarge, 9},   {14, platform::kFileTooLarge, 15}, {15, 0, 15},
      {16, 0, 15},                       {100000, 0, 15},
  };
  for (const auto& c : cases) {
    for (const bool intoString : {false, true}) {
      const ReadOutcome read = inChild([&] {
        writeFile(path("grows.txt"), "12345");
        const int fd = ::open(path("grows.txt").c_str(), O_RDONLY | O_CLOEXEC);
        writeFile(path("grows.txt"), grown);  // the same file, rewritten longer
        // The status said 5 bytes, the file's size when it was opened (or
        // the limit, when that is less, so that the read starts).
        return intoString ? stringRead(fd, std::min<int64_t>(5, c.limit), c.limit)
                          : recordedRead(fd, std::min<int64_t>(5, c.limit), c.limit);
      });
      ASSERT_TRUE(read.ended) << "the read within " << c.limit << " did not end";
      EXPECT_EQ(read.code, c.code) << c.limit;
      // A refused string is emptied; a target keeps what was read.
      if (c.code == 0 || intoString) {
        EXPECT_EQ(read.bytes, c.code == 0 ? grown : std::string()) << c.limit;
      }
      EXPECT_EQ(read.position, c.position) << c.limit;
      for (const uint64_t room : read.rooms) EXPECT_LE(room, static_cast<uint64_t>(c.limit) + 1) << c.limit;
    }
  }
  // A pipe has no size: ten bytes within 9 are refused after the tenth, and
  // within 10 and more are read whole (the pipe's end tells).
  for (const int64_t limit : {int64_t{0}, int64_t{9}, int64_t{10}, int64_t{100000}}) {
    const ReadOutcome read = inChild([&] {
      int ends[2];
      if (::pipe(ends) != 0 || ::write(ends[1], "0123456789", 10) != 10) return ReadOutcome{};
      ::close(ends[1]);
      ReadOutcome outcome = recordedRead(ends[0], -1, limit);
      char left[16];
      outcome.position = static_cast<int64_t>(10 - ::read(ends[0], left, sizeof(left)));
      return outcome;
    });
    ASSERT_TRUE(read.ended) << "the pipe's read within " << limit << " did not end";
    EXPECT_EQ(read.code, limit < 10 ? platform::kFileTooLarge : 0) << limit;
    if (limit >= 10) {
      EXPECT_EQ(read.bytes, "0123456789") << limit;
    }
    EXPECT_EQ(read.position, std::min<int64_t>(limit + 1, 10)) << limit;
  }
}

// A file that goes on far past the size its status gave, within the limit:
// read whole, its buffer grown in a few steps (never one a byte), each step
// at most one byte past the limit and half as large again as the bytes
// read (a string's block too, not the doubling of its own growth).
TEST_F(BoundedReadTest, AFileFarLongerThanItsStatusIsReadInAFewGrowingSteps) {
  std::string bytes(size_t{1} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeFile(path("long.bin"), bytes);
  const uint64_t grownBound = bytes.size() + bytes.size() / 2 + 1;
  for (const int64_t limit : {int64_t{1} << 20, int64_t{1} << 30}) {
    for (const bool intoString : {false, true}) {
      const ReadOutcome read = inChild([&] {
        const int fd = ::open(path("long.bin").c_str(), O_RDONLY | O_CLOEXEC);
        return intoString ? stringRead(fd, 10, limit) : recordedRead(fd, 10, limit);
      });
      ASSERT_TRUE(read.ended) << limit;
      EXPECT_EQ(read.code, 0) << limit;
      EXPECT_TRUE(read.bytes == bytes) << limit;
      if (intoString) {
        EXPECT_LE(read.capacity, grownBound) << limit;
        continue;
      }
      EXPECT_LE(read.roomsAsked, 12u) << limit;
      for (size_t i = 1; i < read.rooms.size(); ++i) EXPECT_GT(read.rooms[i], read.rooms[i - 1]) << limit;
      ASSERT_FALSE(read.rooms.empty());
      EXPECT_LE(read.rooms.back(), std::min(static_cast<uint64_t>(limit) + 1, grownBound)) << limit;
    }
  }
}

// A first read that gives fewer bytes than asked, but not the size the
// status gave, is not the end: a pipe whose writer sends 200,000 bytes gives
// at most its buffer at a time; the read goes on to the pipe's end and has
// every byte (and refuses past a limit between).
TEST_F(BoundedReadTest, AShortFirstReadOtherThanTheStatusSizeReadsOnToTheEnd) {
  std::string sent(200000, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 13 + 1);
  for (const int64_t limit : {int64_t{150000}, int64_t{200000}, int64_t{1} << 20}) {
    const ReadOutcome read = inChild([&] {
      int ends[2];
      if (::pipe(ends) != 0) return ReadOutcome{};
      const pid_t writer = ::fork();
      if (writer == 0) {
        ::close(ends[0]);
        size_t done = 0;
        while (done < sent.size()) {
          const ssize_t n = ::write(ends[1], sent.data() + done, sent.size() - done);
          if (n <= 0) ::_exit(1);
          done += static_cast<size_t>(n);
        }
        ::_exit(0);
      }
      ::close(ends[1]);
      // The status (as a caller may have it) says the whole size.
      ReadOutcome outcome = recordedRead(ends[0], static_cast<int64_t>(sent.size()), limit);
      ::close(ends[0]);
      ::waitpid(writer, nullptr, 0);
      return outcome;
    });
    ASSERT_TRUE(read.ended) << limit;
    EXPECT_EQ(read.code, limit < 200000 ? platform::kFileTooLarge : 0) << limit;
    if (limit >= 200000) {
      EXPECT_TRUE(read.bytes == sent) << read.bytes.size() << " bytes within " << limit;
    }
  }
}

// The gate's rules hold for the bounded read: a link is not followed, a
// path that leads out of the tree is refused, a folder is not a file.
TEST_F(BoundedReadTest, TheGateRulesHold) {
  fs::create_directories(path("tree/lua"));
  writeFile(path("tree/lua/tmpl.ini"), "[a]\nb=1\n");
  writeFile(path("outside.txt"), "secret");
  fs::create_symlink("lua/tmpl.ini", path("tree/template.ini"));
  std::string out;
  EXPECT_NE(platform::readGatedPathFile(path("tree/template.ini"), 100, out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(platform::readGatedPathFile(path("tree/lua/tmpl.ini"), 100, out), 0);
  EXPECT_EQ(out, "[a]\nb=1\n");
  EXPECT_EQ(platform::readFileInTree(path("tree"), "../outside.txt", 100, out), EXDEV);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(platform::readFileInTree(path("tree"), "lua", 100, out), platform::kNotRegularFile);
  EXPECT_EQ(platform::readFileInTree(path("tree"), "missing.txt", 100, out), ENOENT);
}

TEST(BoundedReadRefusal, NamesTheFileAndTheLimit) {
  EXPECT_EQ(platform::readRefusal("Modules\\M\\lua\\main.lua", 67108864, platform::kFileTooLarge),
            "Modules\\M\\lua\\main.lua is larger than 67108864 bytes");
  EXPECT_EQ(platform::readRefusal("a/b.txt", 10, ENOENT), "a/b.txt: No such file or directory");
}

}  // namespace
