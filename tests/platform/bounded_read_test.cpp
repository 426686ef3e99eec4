// The one whole-file read: a file past its reader's limit is refused before
// its bytes are allocated (even a sparse file of gigabytes), a file that grew
// after it was opened is read at most one byte past the limit, and the
// refusal names the file and the limit.
#include "platform/bounded_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_gate.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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
    std::string out = "stale";
    EXPECT_EQ(platform::readGatedPathFile(path("f.txt"), c.limit, out), c.code) << c.bytes << " " << c.limit;
    EXPECT_EQ(out, c.code == 0 ? std::string(c.bytes) : std::string()) << c.bytes << " " << c.limit;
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
// a pipe that has no size). At most limit + 1 bytes are read: past the limit
// the read is refused, within it the whole file is read.
TEST_F(BoundedReadTest, AFileThatGrewAfterItsStatusIsStillBounded) {
  const struct {
    int64_t limit;
    int code;
    size_t bytes;
  } cases[] = {
      {8, platform::kFileTooLarge, 0},
      {14, platform::kFileTooLarge, 0},
      {15, 0, 15},
      {100000, 0, 15},
  };
  for (const auto& c : cases) {
    writeFile(path("grows.txt"), "12345");
    const int fd = ::open(path("grows.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    writeFile(path("grows.txt"), "123456789012345");  // same file, rewritten longer
    std::string out;
    EXPECT_EQ(platform::readOpenedFile(fd, 5, c.limit, out), c.code) << c.limit;
    EXPECT_EQ(out.size(), c.bytes) << c.limit;
    ::close(fd);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
  ::close(ends[1]);
  std::string out;
  EXPECT_EQ(platform::readOpenedFile(ends[0], -1, 9, out), platform::kFileTooLarge);
  ::close(ends[0]);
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
