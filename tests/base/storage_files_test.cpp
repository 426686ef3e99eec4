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
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace
