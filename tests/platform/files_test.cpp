// The platform's file operations and the absolute-deadline sleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Checks the file calls of the platform layer on real files, then its sleep against the monotonic
// clock. Each file test works in a scratch folder of its own. Paths come in two forms: slashes
// with the exact spelling, or a backslash after the scratch folder, where another letter case must
// still find the name. Files are set up and read back mostly through separate helpers and direct
// system calls, so the call under test does not vouch for itself.
TEST(PlatformFiles, FileExistsMeansARegularFileAndDirectoryExistsAFolder) {
  TempDir dir;
  writeFile(dir.path() + "/Scene.sco", "x");
  ASSERT_TRUE(platform::makeDirectories(dir.path() + "/Sub"));
  ASSERT_EQ(::symlink((dir.path() + "/Scene.sco").c_str(), (dir.path() + "/link.sco").c_str()), 0);
  const std::string logical = dir.path() + "\\";
  struct Case {
    std::string path;
    bool file;
    bool folder;
  };
  const Case cases[] = {
      {dir.path() + "/Scene.sco", true, false},
      {logical + "Scene.sco", true, false},
      {logical + "SCENE.SCO", true, false},  // matched as reads match
      {logical + "link.sco", true, false},   // a link to a file
      {dir.path() + "/Sub", false, true},
      {logical + "sub", false, true},
      {dir.path(), false, true},
      {dir.path() + "/missing", false, false},
      {logical + "missing\\Scene.sco", false, false},
      {"", false, false},
  };
  // Both questions are put to every path, so each row also checks a refusal: a folder must not
  // count as a file, and a missing or empty path must be neither.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fileExists(c.path), c.file) << c.path;
    EXPECT_EQ(platform::directoryExists(c.path), c.folder) << c.path;
  }
}

TEST(PlatformFiles, ReadWholeFileReadsEveryByte) {
  TempDir dir;
  std::string bytes;
  // The cast keeps the low eight bits, and as 7 is odd the pattern runs through all 256 byte
  // values, zero and newline included. The length is no whole number of 4096 byte blocks: 24
  // blocks make 98304, which leaves 1696.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 7));
  writeFile(dir.path() + "/Data.bin", bytes);
  // Old text in the output shows that a read replaces it and does not append.
  std::string out = "old";
  ASSERT_TRUE(platform::readWholeFile(dir.path() + "\\data.bin", out));
  EXPECT_EQ(out, bytes);
  writeFile(dir.path() + "/empty", "");
  ASSERT_TRUE(platform::readWholeFile(dir.path() + "/empty", out));
  EXPECT_EQ(out, "");
  // Filled again because the empty file has just left it blank; otherwise the check that a failed
  // read clears the output would pass by itself.
  out = "old";
  EXPECT_FALSE(platform::readWholeFile(dir.path() + "/missing", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(platform::readWholeFile(dir.path(), out));  // a folder reads nothing
  EXPECT_EQ(out, "");
}

TEST(PlatformFiles, OpenRegularFileFindsFilesAsReadsDoAndReadUpToReadsThemWhole) {
  TempDir dir;
  std::string bytes;
  // 70000 lies above 65536, so a size cut to 16 bits would come back as 4464.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 13));
  writeFile(dir.path() + "/Save.BIN", bytes);
  writeFile(dir.path() + "/empty", "");
  ASSERT_TRUE(platform::makeDirectories(dir.path() + "/Sub"));
  ASSERT_EQ(::symlink((dir.path() + "/Save.BIN").c_str(), (dir.path() + "/link.bin").c_str()), 0);
  const std::string logical = dir.path() + "\\";
  struct Case {
    std::string path;
    int64_t size;  // -1: nothing opened
  };
  const Case cases[] = {
      {dir.path() + "/Save.BIN", 70000},
      {logical + "Save.BIN", 70000},
      {logical + "save.bin", 70000},  // found case-insensitively
      {logical + "SUB\\..\\Save.BIN", 70000},
      {logical + "link.bin", 70000},
      {dir.path() + "/empty", 0},
      {dir.path() + "/Sub", -1},  // a folder is no regular file
      {logical + "sub", -1},
      {dir.path() + "/missing", -1},
      {logical + "missing\\Save.BIN", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const platform::ReadableFile file = platform::openRegularFile(c.path);
    EXPECT_EQ(file.size, c.size) << c.path;
    // Descriptor and size must agree: -1 goes with a negative descriptor, while an empty file
    // opens and has size 0.
    EXPECT_EQ(file.fd >= 0, c.size >= 0) << c.path;
    if (file.fd < 0) continue;
    // Asked for more than the file holds, the read stops at its end.
    std::string out(static_cast<size_t>(c.size) + 100, '?');
    EXPECT_EQ(platform::readUpTo(file.fd, out.data(), out.size()), static_cast<size_t>(c.size)) << c.path;
    out.resize(static_cast<size_t>(c.size));
    // For the empty file the expected part is zero bytes long, and for the others it is the whole
    // pattern, so one check serves both.
    EXPECT_EQ(out, bytes.substr(0, out.size())) << c.path;
    // The descriptor belongs to the caller, who has to close it.
    platform::closeDescriptor(file.fd);
  }
}

TEST(PlatformFiles, ReplaceFileWritesTheNewContentsAndKeepsModeAndLinks) {
  TempDir dir;
  const std::string target = dir.path() + "/config.ini";
  // The target does not exist yet, so this covers creating it.
  ASSERT_TRUE(platform::replaceFile(target, "first"));
  EXPECT_EQ(readFile(target), "first");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/link.ini").c_str()), 0);
  // Writing through the link has to change the file it points at. A plain rename onto the link's
  // name would destroy the link and leave "first" in config.ini.
  ASSERT_TRUE(platform::replaceFile(dir.path() + "\\link.ini", "second"));
  EXPECT_EQ(readFile(target), "second");
  struct stat st;
  // lstat describes the link itself; stat would follow it and could not tell whether the link
  // survived.
  ASSERT_EQ(::lstat((dir.path() + "/link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps just the permission, set-id and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(platform::listDirectory(dir.path(), false), (std::vector<std::string>{"config.ini", "link.ini"}));
  // A folder that does not exist: nothing is written.
  EXPECT_FALSE(platform::replaceFile(dir.path() + "/none/config.ini", "x"));
}

TEST(PlatformFiles, ReplaceFileThatFailsLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string target = dir.path() + "/config.ini";
  writeFile(target, "old contents");
  // A file size limit makes the write of the temporary file fail midway.
  struct rlimit saved;
  // The limit applies to the whole process, so it is saved here and put back before the checks.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Crossing the limit raises SIGXFSZ, which ends the process by default. While it is ignored, the
  // write fails with EFBIG instead and replaceFile can report it.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  // Just the soft limit is lowered; an unprivileged process could not raise the hard one again. Of
  // the 100000 bytes, 4096 fit, so the failure comes after a part is written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept until limit and signal action are restored, so that no check runs under
  // them.
  const bool replaced = platform::replaceFile(target, std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_EQ(platform::listDirectory(dir.path(), false), (std::vector<std::string>{"config.ini"}));
}

TEST(PlatformFiles, CopyFileReplacesOrKeepsTheTarget) {
  TempDir dir;
  const std::string from = dir.path() + "/Template.ini";
  const std::string to = dir.path() + "/copy.ini";
  std::string bytes(200000, 'a');
  // A copy that treated the contents as a C string would stop here, after 12345 bytes.
  bytes[12345] = '\0';
  writeFile(from, bytes);
  ASSERT_TRUE(platform::copyFile(dir.path() + "\\template.ini", to, false));  // the source is read as reads are
  EXPECT_EQ(readFile(to), bytes);
  writeFile(to, "mine");
  EXPECT_FALSE(platform::copyFile(from, to, false));  // an existing target stays
  EXPECT_EQ(readFile(to), "mine");
  ASSERT_TRUE(platform::copyFile(from, to, true));
  EXPECT_EQ(readFile(to), bytes);
  // Even when replacing is allowed, a missing source must leave the target as it was.
  EXPECT_FALSE(platform::copyFile(dir.path() + "/missing", to, true));
  EXPECT_EQ(readFile(to), bytes);
  // The names are compared in order: 'T' (84) comes before 'c' (99). An extra name would mean a
  // leftover temporary file.
  EXPECT_EQ(platform::listDirectory(dir.path(), false), (std::vector<std::string>{"Template.ini", "copy.ini"}));
}

TEST(PlatformFiles, RemoveAndCreateFiles) {
  TempDir dir;
  const std::string path = dir.path() + "/registry.ini";
  EXPECT_TRUE(platform::createFileIfMissing(path));
  EXPECT_EQ(readFile(path), "");
  writeFile(path, "kept");
  // False means that the file was there already, and its contents must not be emptied.
  EXPECT_FALSE(platform::createFileIfMissing(path));
  EXPECT_EQ(readFile(path), "kept");
  EXPECT_TRUE(platform::removeFile(path));
  EXPECT_FALSE(platform::removeFile(path));
  EXPECT_FALSE(platform::fileExists(path));
  // The closing backslash must not be taken for an empty last name.
  EXPECT_TRUE(platform::makeDirectory(dir.path() + "\\Logs\\"));
  EXPECT_TRUE(platform::makeDirectory(dir.path() + "\\Logs"));  // already there
  EXPECT_TRUE(platform::directoryExists(dir.path() + "/Logs"));
  EXPECT_FALSE(platform::makeDirectory(dir.path() + "/a/b"));  // one level only
}

TEST(PlatformFiles, UnreadableFileReasonIsTheSystemsWordsAndEmptyForAReadableFile) {
  TempDir dir;
  writeFile(dir.path() + "/op.ini", "[Network]\n");
  writeFile(dir.path() + "/empty.ini", "");
  ASSERT_TRUE(platform::makeDirectories(dir.path() + "/folder.ini"));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.path() + "/op.ini", ""},
      {dir.path() + "/empty.ini", ""},
      {dir.path() + "/missing.ini", "No such file or directory"},
      {dir.path() + "/op.ini/below", "Not a directory"},
      {dir.path() + "/folder.ini", "Is a directory"},
      // The exact spelling: the configuration reader does not match case.
      {dir.path() + "/OP.INI", "No such file or directory"},
  };
  // On Linux a folder can be opened for reading and only the read fails with EISDIR, so opening
  // alone would not bring out that reason.
  for (const auto& c : cases) EXPECT_EQ(platform::unreadableFileReason(c.path), c.reason) << c.path;
}

TEST(PlatformClock, SleepUntilNeverReturnsBeforeTheDeadline) {
  // Nanoseconds, from a deadline 1 ms in the past to about 11 ms ahead. 11111111 is no whole
  // number of microseconds, so a sleep that rounds down would wake too early.
  const int64_t offsets[] = {-1000000, 0, 1, 1000, 50000, 100000, 1000000, 2000000, 11111111};
  for (int round = 0; round < 3; ++round) {
    for (int64_t offset : offsets) {
      const int64_t deadline = platform::monotonicNanos() + offset;
      platform::sleepUntilMonotonic(deadline);
      // Only the early side is checked, because the scheduler may wake a thread late by any
      // amount.
      EXPECT_GE(platform::monotonicNanos(), deadline) << offset;
    }
  }
}

}  // namespace
