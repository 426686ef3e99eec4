// Files of the storage folder named by a script, in the server folder's
// default storage root and with the storage setting run into the module
// name: plain files are read, written and removed; names with a folder part
// fail at once; a pipe is neither read nor written, and nothing waits on it.
#include "base/storage_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/base_settings.h"
#include "base/paths.h"
#include "platform/script_memory.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes alone.
bool readStorageFile(const EngineString& fileName, std::string& bytes) {
  StorageFileBytes file;
  const bool read = ::readStorageFile(fileName, file);
  bytes = file.bytes;
  return read;
}

// The working folder (the server folder) in a temporary folder for the
// length of one test.
class StorageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path().string();
    fs::current_path(dir_.path());
    savedModule_ = gModuleName;
    savedStorage_ = sStoragePath;
    gModuleName = "Heartland";
    sStoragePath = "";
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    gModuleName = savedModule_;
    sStoragePath = savedStorage_;
  }

  TempDir dir_;
  std::string oldCwd_;
  EngineString savedModule_;
  EngineString savedStorage_;
};

TEST_F(StorageFilesTest, PlainFilesInEitherStorageRoot) {
  for (const char* setting : {"", "store"}) {
    SCOPED_TRACE(setting);
    sStoragePath = setting;
    const std::string folder = std::string(dir_.path()) + (*setting ? "/storeHeartland" : "/YOT/Heartland");
    ASSERT_TRUE(writeStorageFile("a.ini", "k=v\r\n"));
    EXPECT_EQ(readFile(folder + "/a.ini"), "k=v\r\n");
    std::string bytes = "stale";
    ASSERT_TRUE(readStorageFile("A.INI", bytes));  // matched without regard to case, as reads were
    EXPECT_EQ(bytes, "k=v\r\n");
    EXPECT_TRUE(removeStorageFile("a.ini"));
    EXPECT_FALSE(removeStorageFile("a.ini"));
    EXPECT_FALSE(readStorageFile("a.ini", bytes));
    EXPECT_EQ(bytes, "");
  }
}

TEST_F(StorageFilesTest, NamesWithAFolderPartAndPipesFail) {
  std::string bytes;
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    const EngineString fileName = toEngineString(name);
    EXPECT_FALSE(readStorageFile(fileName, bytes));
    EXPECT_FALSE(writeStorageFile(fileName, "x"));
    EXPECT_FALSE(removeStorageFile(fileName));
  }
  ASSERT_TRUE(writeStorageFile("keep.ini", "kept"));
  const std::string folder = dir_.path() + "/YOT/Heartland";
  ASSERT_EQ(::mkfifo((folder + "/pipe.ini").c_str(), 0600), 0);
  EXPECT_FALSE(readStorageFile("pipe.ini", bytes));
  EXPECT_FALSE(writeStorageFile("pipe.ini", "x"));
  fs::create_directory(folder + "/sub.ini");
  EXPECT_FALSE(readStorageFile("sub.ini", bytes));
  EXPECT_FALSE(writeStorageFile("sub.ini", "x"));
  EXPECT_FALSE(removeStorageFile("sub.ini"));  // only files are removed
  EXPECT_TRUE(fs::is_directory(folder + "/sub.ini"));
  EXPECT_EQ(readFile(folder + "/keep.ini"), "kept");
}

// A script's read takes no more than what the script memory account has
// left, decided on the file's size before anything is allocated, and its
// bytes are on the account while they are held; a sparse file of gigabytes
// is refused all the same under the whole budget.
TEST_F(StorageFilesTest, ReadsTakeNoMoreThanTheAccountHasLeft) {
  constexpr size_t kSize = 100000;
  ASSERT_TRUE(writeStorageFile("big.ini", std::string(kSize, 'b')));
  const struct {
    size_t left;
    bool read;
  } rows[] = {{4 * kSize, true}, {kSize - 1, false}, {0, false}, {8 * kSize, true}};
  settleScriptMemoryCredit();
  const size_t inUse = scriptMemoryInUse();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.left);
    setScriptMemoryBudget(inUse + kHostMemoryReserve + row.left);
    StorageFileBytes file;
    file.bytes = "stale";
    {
      const ScriptMemoryScope script;
      EXPECT_EQ(readStorageFile("big.ini", file), row.read);
    }
    EXPECT_EQ(file.bytes.size(), row.read ? kSize : 0);
    EXPECT_EQ(file.refused, !row.read);
    settleScriptMemoryCredit();
    if (row.read) {
      // What the bytes' block holds, as the heap has it.
      EXPECT_GE(scriptMemoryInUse(), inUse + kSize);
      EXPECT_LE(scriptMemoryInUse(), inUse + file.bytes.capacity() + 4096);
    } else {
      EXPECT_EQ(scriptMemoryInUse(), inUse);
    }
  }
  settleScriptMemoryCredit();
  EXPECT_EQ(scriptMemoryInUse(), inUse) << "a read's charge outlived its bytes";
  setScriptMemoryBudget(kScriptMemoryBudget);
  ASSERT_TRUE(writeStorageFile("sparse.ini", ""));
  fs::resize_file(dir_.path() + "/YOT/Heartland/sparse.ini", kScriptMemoryBudget + 1);
  std::string bytes;
  {
    const ScriptMemoryScope script;
    EXPECT_FALSE(readStorageFile("sparse.ini", bytes));
  }
  EXPECT_LE(bytes.capacity(), size_t{4096}) << "allocated before the size was checked";
}

}  // namespace
