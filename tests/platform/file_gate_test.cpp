// The gate every file a module ships or a script names goes through: opened
// beneath a folder handle, no link anywhere on the relative path, never
// waiting, regular files only. Each row runs through the kernel's openat2,
// through the walk forced, and through a kernel that answers openat2 with
// ENOSYS (the way the walk is reached on a kernel without it).
#include "platform/file_gate.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/bounded_read.h"
#include "platform/folders.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct GateCase {
  const char* relative;
  platform::GateAccess access;
  int error;  // 0: opened
  const char* bytes;  // what a read gives, when opened for reading
};

enum class GateWay { kOpenat2, kForcedWalk, kKernelWithoutOpenat2 };

// A kernel without openat2: every call answers ENOSYS, and is counted.
std::atomic<int> gMissingOpenat2Calls{0};
long missingOpenat2(int, const char*, const void*, size_t) {
  ++gMissingOpenat2Calls;
  errno = ENOSYS;
  return -1;
}

class FileGateTest : public ::testing::TestWithParam<GateWay> {
 protected:
  // folder/ with in.txt, sub/deep.txt, a FIFO, a socket, links in and out;
  // outside/secret.txt beside it.
  void SetUp() override {
    platform::forceGateWalkForTests(GetParam() == GateWay::kForcedWalk);
    gMissingOpenat2Calls = 0;
    if (GetParam() == GateWay::kKernelWithoutOpenat2) platform::setGateOpenat2ForTests(missingOpenat2);
    root_ = dir_.path();
    fs::create_directories(root_ + "/folder/sub");
    fs::create_directories(root_ + "/outside");
    writeFile(root_ + "/folder/in.txt", "inside");
    writeFile(root_ + "/folder/sub/deep.txt", "deep");
    writeFile(root_ + "/outside/secret.txt", "secret");
    fs::create_symlink("in.txt", root_ + "/folder/link_in");
    fs::create_symlink(root_ + "/outside/secret.txt", root_ + "/folder/link_out");
    fs::create_directory_symlink("sub", root_ + "/folder/sub_link");
    fs::create_directory_symlink(root_ + "/outside", root_ + "/folder/out");
    ASSERT_EQ(::mkfifo((root_ + "/folder/fifo").c_str(), 0644), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root_ + "/folder/sock";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    folder_ = ::open((root_ + "/folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_, 0);
  }
  void TearDown() override {
    if (GetParam() == GateWay::kKernelWithoutOpenat2) {
      // The first open beneath a folder asked the kernel once; every later
      // one walked at once (the path form asks nothing: it opens the path).
      EXPECT_LE(gMissingOpenat2Calls.load(), 1);
      EXPECT_FALSE(platform::gateUsesOpenat2());
    }
    platform::setGateOpenat2ForTests(nullptr);
    platform::forceGateWalkForTests(false);
    if (folder_ >= 0) ::close(folder_);
    if (socket_ >= 0) ::close(socket_);
  }

  TempDir dir_;
  std::string root_;
  int folder_ = -1;
  int socket_ = -1;
};

std::string readGatedBytes(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

TEST_P(FileGateTest, OpensOnlyRegularFilesBeneathTheFolderWithNoLinkAndNoWait) {
  using platform::GateAccess;
  const GateCase cases[] = {
      {"in.txt", GateAccess::kRead, 0, "inside"},
      {"sub/deep.txt", GateAccess::kRead, 0, "deep"},
      {"./sub//deep.txt", GateAccess::kRead, 0, "deep"},
      {"missing.txt", GateAccess::kRead, ENOENT, nullptr},
      // A link is refused wherever it is, even one that stays inside.
      {"link_in", GateAccess::kRead, ELOOP, nullptr},
      {"link_out", GateAccess::kRead, ELOOP, nullptr},
      {"link_out", GateAccess::kAppend, ELOOP, nullptr},
      {"link_out", GateAccess::kWrite, ELOOP, nullptr},
      {"sub_link/deep.txt", GateAccess::kRead, ELOOP, nullptr},
      {"out/secret.txt", GateAccess::kRead, ELOOP, nullptr},
      {"out/new.txt", GateAccess::kWrite, ELOOP, nullptr},
      // Never above the folder, never an absolute path.
      {"../outside/secret.txt", GateAccess::kRead, EXDEV, nullptr},
      {"sub/../../outside/secret.txt", GateAccess::kRead, EXDEV, nullptr},
      {"/etc/hostname", GateAccess::kRead, EXDEV, nullptr},
      // What is not a regular file, at once: no reader or writer waited for.
      {"fifo", GateAccess::kRead, platform::kNotRegularFile, nullptr},
      {"fifo", GateAccess::kAppend, platform::kNotRegularFile, nullptr},
      {"fifo", GateAccess::kWrite, platform::kNotRegularFile, nullptr},
      {"fifo", GateAccess::kReadWrite, platform::kNotRegularFile, nullptr},
      {"sock", GateAccess::kRead, platform::kNotRegularFile, nullptr},
      {"sub", GateAccess::kRead, platform::kNotRegularFile, nullptr},
      // Writing creates and empties regular files only.
      {"made.txt", GateAccess::kAppend, 0, nullptr},
      {"sub/deep.txt", GateAccess::kWrite, 0, nullptr},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto before = std::chrono::steady_clock::now();
    platform::GatedFile file = platform::openGated(folder_, c.relative, c.access);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(file.error, c.error) << platform::systemErrorText(file.error);
    EXPECT_EQ(file.fd >= 0, c.error == 0);
    if (file.fd < 0) continue;
    EXPECT_EQ(::fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0) << "left blocking for its reader";
    EXPECT_EQ((::fcntl(file.fd, F_GETFL) & O_APPEND) != 0,
              c.access == GateAccess::kAppend || c.access == GateAccess::kAppendRead)
        << "appends as its access says";
    if (c.bytes != nullptr) {
      EXPECT_EQ(file.size, static_cast<int64_t>(std::strlen(c.bytes)));
      EXPECT_EQ(readGatedBytes(file.fd), c.bytes);
    }
    ::close(file.fd);
  }
  EXPECT_EQ(readFile(root_ + "/outside/secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(root_ + "/outside/new.txt"));
  EXPECT_EQ(fs::file_size(root_ + "/folder/sub/deep.txt"), 0u) << "emptied by the write";
  EXPECT_TRUE(fs::is_regular_file(root_ + "/folder/made.txt"));
  EXPECT_EQ(platform::systemErrorText(platform::kNotRegularFile), "not a regular file");
}

// The path form trusts the folder's own path (an operator's link) and gates
// only the last name.
// A whole read (kReadWhole) keeps the open's O_NONBLOCK, which a regular
// file's read does not heed: the bounded read takes the file whole. What is
// not a regular file, a link or a way out is refused as for any read (the
// FIFO, which has no writer, without waiting for one).
TEST_P(FileGateTest, AWholeReadKeepsTheOpenNonBlockingAndTakesTheFileWhole) {
  using platform::GateAccess;
  const struct {
    const char* form;
    platform::GatedFile file;
  } opened[] = {
      {"beneath the folder", platform::openGated(folder_, "sub/deep.txt", GateAccess::kReadWhole)},
      {"by path", platform::openGatedPath(root_ + "/folder/sub/deep.txt", GateAccess::kReadWhole)},
  };
  for (const auto& o : opened) {
    SCOPED_TRACE(o.form);
    ASSERT_GE(o.file.fd, 0) << platform::systemErrorText(o.file.error);
    const int status = ::fcntl(o.file.fd, F_GETFL);
    EXPECT_NE(status & O_NONBLOCK, 0) << "no call made to clear it";
    EXPECT_EQ(status & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(o.file.size, 4);
    std::string bytes;
    EXPECT_EQ(platform::readOpenedFile(o.file.fd, o.file.size, 1024, bytes), 0);
    EXPECT_EQ(bytes, "deep");
    ::close(o.file.fd);
  }
  const struct {
    std::string relative;
    int error;
  } refused[] = {
      {"fifo", platform::kNotRegularFile},
      {"sock", platform::kNotRegularFile},
      {"sub", platform::kNotRegularFile},
      {"link_in", ELOOP},
      {"out/secret.txt", ELOOP},
      {"../outside/secret.txt", EXDEV},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.relative);
    const platform::GatedFile file = platform::openGated(folder_, r.relative, GateAccess::kReadWhole);
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.error, r.error) << platform::systemErrorText(file.error);
    if (file.fd >= 0) ::close(file.fd);
  }
  EXPECT_EQ(platform::openGatedPath(root_ + "/folder/fifo", GateAccess::kReadWhole).error, platform::kNotRegularFile);
  EXPECT_EQ(platform::openGatedPath(root_ + "/folder/link_out", GateAccess::kReadWhole).error, ELOOP);
}

TEST_P(FileGateTest, PathFormTrustsTheFolderAndGatesTheLastName) {
  const std::string viaLink = root_ + "/folder/out/secret.txt";
  platform::GatedFile file = platform::openGatedPath(viaLink, platform::GateAccess::kRead);
  ASSERT_GE(file.fd, 0) << platform::systemErrorText(file.error);
  EXPECT_EQ(readGatedBytes(file.fd), "secret");
  ::close(file.fd);
  EXPECT_EQ(platform::openGatedPath(root_ + "/folder/link_out", platform::GateAccess::kAppend).error, ELOOP);
  EXPECT_EQ(platform::openGatedPath(root_ + "/folder/fifo", platform::GateAccess::kAppend).error,
            platform::kNotRegularFile);
  EXPECT_EQ(readFile(root_ + "/outside/secret.txt"), "secret");
  // The last name is one name of the folder: ".." leads out, a trailing
  // '/' names a folder, and what is not there is not made through a link.
  const struct {
    std::string path;
    platform::GateAccess access;
    int error;
  } refused[] = {
      {root_ + "/folder/sub/..", platform::GateAccess::kRead, EXDEV},
      {root_ + "/folder/sub/", platform::GateAccess::kRead, platform::kNotRegularFile},
      {root_ + "/folder/sub", platform::GateAccess::kRead, platform::kNotRegularFile},
      {root_ + "/folder/sub", platform::GateAccess::kAppend, EISDIR},
      {root_ + "/folder/missing/x.txt", platform::GateAccess::kWrite, ENOENT},
      {root_ + "/folder/in.txt/x.txt", platform::GateAccess::kRead, ENOTDIR},
      {root_ + "/folder/link_in", platform::GateAccess::kOwnerOnly, ELOOP},
      {"", platform::GateAccess::kRead, ENOENT},
  };
  for (const auto& r : refused) {
    const platform::GatedFile file = platform::openGatedPath(r.path, r.access);
    EXPECT_EQ(file.fd, -1) << r.path;
    EXPECT_EQ(file.error, r.error) << r.path << ": " << platform::systemErrorText(file.error);
    if (file.fd >= 0) ::close(file.fd);
  }
  EXPECT_EQ(readFile(root_ + "/folder/in.txt"), "inside");
  // Through the folder's own link the file is reached and made.
  platform::GatedFile made = platform::openGatedPath(root_ + "/folder/sub_link/made.txt", platform::GateAccess::kWrite);
  ASSERT_GE(made.fd, 0) << platform::systemErrorText(made.error);
  ::close(made.fd);
  EXPECT_TRUE(fs::is_regular_file(root_ + "/folder/sub/made.txt"));
}

// The path form for a file the server writes by name for a script (the ban
// list a script named, the day's log in its folder) refuses every access
// that writes a file with other names, before anything of it changes, and
// reads it; the operator's path form writes it as before.
TEST_P(FileGateTest, ThePathFormForAScriptNeverWritesAFileWithOtherNames) {
  const std::string kept = root_ + "/folder/kept.txt";
  writeFile(kept, "read by every start\n");
  const std::string second = root_ + "/folder/second_name.txt";
  fs::create_hard_link(kept, second);
  for (const platform::GateAccess access :
       {platform::GateAccess::kAppend, platform::GateAccess::kWrite, platform::GateAccess::kReadWrite,
        platform::GateAccess::kWriteRead, platform::GateAccess::kAppendRead}) {
    const platform::GatedFile file = platform::openGatedPathForScript(second, access);
    EXPECT_EQ(file.fd, -1) << static_cast<int>(access);
    EXPECT_EQ(file.error, platform::kHasOtherNames) << static_cast<int>(access);
    if (file.fd >= 0) ::close(file.fd);
  }
  EXPECT_EQ(readFile(kept), "read by every start\n");
  platform::GatedFile read = platform::openGatedPathForScript(second, platform::GateAccess::kRead);
  ASSERT_GE(read.fd, 0) << platform::systemErrorText(read.error);
  EXPECT_EQ(readGatedBytes(read.fd), "read by every start\n");
  ::close(read.fd);
  // A file with one name is appended to; the operator's form appends to
  // one with two.
  platform::GatedFile alone = platform::openGatedPathForScript(root_ + "/folder/alone.txt", platform::GateAccess::kAppend);
  ASSERT_GE(alone.fd, 0) << platform::systemErrorText(alone.error);
  ::close(alone.fd);
  platform::GatedFile operators = platform::openGatedPath(second, platform::GateAccess::kAppend);
  EXPECT_GE(operators.fd, 0) << platform::systemErrorText(operators.error);
  if (operators.fd >= 0) ::close(operators.fd);
}

// Each refusal of the gate worded by its rule, from what the gate answered.
TEST_P(FileGateTest, EachRefusalIsWordedByItsRule) {
  const struct {
    const char* relative;
    const char* text;
  } cases[] = {
      {"link_in", "folder/link_in is a symbolic link"},
      {"out/secret.txt", "folder/out/secret.txt is a symbolic link"},
      {"../outside/secret.txt", "folder/../outside/secret.txt leads out of folder"},
      {"/etc/hostname", "folder//etc/hostname leads out of folder"},
      {"fifo", "folder/fifo is not a regular file"},
      {"sock", "folder/sock is not a regular file"},
      {"sub", "folder/sub is not a regular file"},
      {"missing.txt", "folder/missing.txt: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const platform::GatedFile file = platform::openGated(folder_, c.relative, platform::GateAccess::kRead);
    ASSERT_LT(file.fd, 0);
    EXPECT_EQ(platform::gateRefusalText(file.error, std::string("folder/") + c.relative, "folder"), c.text);
  }
  // The bounded read's refusal, and the rule's words alone.
  EXPECT_EQ(platform::gateRefusalText(platform::kFileTooLarge, "folder/big.txt", "folder", 16777216),
            "folder/big.txt is larger than 16777216 bytes");
  EXPECT_EQ(platform::gateRuleText(EXDEV, "Modules/L3/lua"), "leads out of Modules/L3/lua");
  EXPECT_EQ(platform::gateRuleText(platform::kNotRegularFile, "folder"), "is not a regular file");
}

// A lock file made through the gate is its owner's only from the moment it
// exists, whatever the process's umask lets through; one that is there
// keeps its bytes.
TEST_P(FileGateTest, AnOwnerOnlyFileIsMade0600AndNeverEmptied) {
  const mode_t before = ::umask(0);
  platform::GatedFile made = platform::openGated(folder_, "fresh.lock", platform::GateAccess::kOwnerOnly);
  ::umask(before);
  ASSERT_GE(made.fd, 0) << platform::systemErrorText(made.error);
  struct stat info {};
  ASSERT_EQ(::fstat(made.fd, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ::close(made.fd);

  platform::GatedFile there = platform::openGatedPath(root_ + "/folder/in.txt", platform::GateAccess::kOwnerOnly);
  ASSERT_GE(there.fd, 0) << platform::systemErrorText(there.error);
  EXPECT_EQ(readGatedBytes(there.fd), "inside");
  ::close(there.fd);
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, FileGateTest,
                         ::testing::Values(GateWay::kOpenat2, GateWay::kForcedWalk, GateWay::kKernelWithoutOpenat2),
                         [](const ::testing::TestParamInfo<GateWay>& info) {
                           switch (info.param) {
                             case GateWay::kOpenat2: return std::string("Openat2");
                             case GateWay::kForcedWalk: return std::string("Walk");
                             default: return std::string("KernelWithoutOpenat2");
                           }
                         });

TEST(FileGateKernel, ThisKernelOffersOpenat2) { EXPECT_TRUE(platform::gateUsesOpenat2()); }

}  // namespace
