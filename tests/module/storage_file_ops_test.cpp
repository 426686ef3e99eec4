// The storage operations of dictionaries and arrays reach their files only
// inside the storage root, links resolved: for each way a storage file can
// lie (a plain file, none, a link staying inside, a link leading out, a link
// through a folder link leading out, the storage folder itself a link
// leading out) every load, save and delete either works on the file inside
// or fails as it does for a missing file, and nothing outside is read,
// written or removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "module/script_ops_fixture.h"
#include "settings/script_dictionary.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using StorageHarness = ModuleOpsHarness;

enum class StorageLayout {
  kPlain,
  kMissing,
  kLinkInside,
  kLinkOut,
  kLinkThroughFolderLinkOut,
  kStorageFolderLinkOut,
};

struct StorageLayoutRow {
  const char* what;
  StorageLayout layout;
  bool reachable;  // an existing file the operations may work on
};

const StorageLayoutRow kStorageLayoutRows[] = {
    {"a plain file", StorageLayout::kPlain, true},
    {"a missing file", StorageLayout::kMissing, false},
    {"a link staying inside", StorageLayout::kLinkInside, true},
    {"a link leading out", StorageLayout::kLinkOut, false},
    {"a link through a folder link leading out", StorageLayout::kLinkThroughFolderLinkOut, false},
    {"the storage folder a link leading out", StorageLayout::kStorageFolderLinkOut, false},
};

// One storage operation on a file of the storage folder.
struct StorageOpRow {
  const char* what;
  const char* fileName;  // the file the operation names, with its extension
  const char* operand;   // the name the script gives
};

// A storage folder laid out as a row says, and a folder outside the storage
// root that links lead to.
class StorageLayoutFixture {
 public:
  StorageLayoutFixture(StorageHarness& h, StorageLayout layout) : h_(h), layout_(layout) {}

  // Lays out fileName holding bytes; where the file lies is kept for
  // insidePath and outsidePath.
  void place(const std::string& fileName, const std::string& bytes) {
    const std::string storage = h_.storageFolder();
    const std::string away = outside_.path() + "/" + fileName;
    switch (layout_) {
      case StorageLayout::kPlain:
        writeFile(storage + "/" + fileName, bytes);
        break;
      case StorageLayout::kMissing:
        break;
      case StorageLayout::kLinkInside:
        fs::create_directories(storage + "/kept");
        writeFile(storage + "/kept/" + fileName, bytes);
        fs::create_symlink("kept/" + fileName, storage + "/" + fileName);
        break;
      case StorageLayout::kLinkOut:
        writeFile(away, bytes);
        fs::create_symlink(away, storage + "/" + fileName);
        break;
      case StorageLayout::kLinkThroughFolderLinkOut:
        writeFile(away, bytes);
        if (!fs::is_symlink(storage + "/away")) fs::create_directory_symlink(outside_.path(), storage + "/away");
        fs::create_symlink("away/" + fileName, storage + "/" + fileName);
        break;
      case StorageLayout::kStorageFolderLinkOut:
        writeFile(away, bytes);
        if (!fs::is_symlink(storage)) {
          fs::remove_all(storage);
          fs::create_directory_symlink(outside_.path(), storage);
        }
        break;
    }
  }

  // The file the operations may work on, inside the storage folder.
  std::string insidePath(const std::string& fileName) const {
    const std::string storage = h_.storageFolder();
    return layout_ == StorageLayout::kLinkInside ? storage + "/kept/" + fileName : storage + "/" + fileName;
  }
  // The files outside with their contents.
  std::vector<std::string> outsideFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(outside_.path()))
      files.push_back(entry.path().filename().string() + "=" + readFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  StorageHarness& h_;
  StorageLayout layout_;
  TempDir outside_;
};

std::string storageLe32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// An int array of one element, 7, in the file form.
const std::string kSevenArrayFile = "ATOY" + storageLe32(1) + storageLe32(0) + storageLe32(1) + storageLe32(1) +
                                    storageLe32(4) + storageLe32(7);
// The binary dictionary form of k=found.
const std::string kFoundDictionaryFile = "DTOY" + storageLe32(2) + storageLe32(1) + storageLe32(1) +
                                         storageLe32(5) + "kfound";

TEST(StorageFileOps, LoadsReadOnlyFilesInsideTheStorageRoot) {
  const struct {
    StorageOpRow op;
    std::string bytes;
  } loads[] = {
      {{"dict_load_file, key=value", "loaded.ini", "loaded"}, "k=found\r\n"},
      {{"dict_load_file, binary", "loaded.yotdict", "loaded"}, kFoundDictionaryFile},
      {{"dict_load_json", "loaded.json", "loaded"}, "{\"k\": \"found\"}"},
      {{"array_load_file", "loaded.yotarray", "loaded"}, kSevenArrayFile},
  };
  for (const StorageLayoutRow& row : kStorageLayoutRows) {
    for (const auto& load : loads) {
      SCOPED_TRACE(std::string(row.what) + ", " + load.op.what);
      StorageHarness h;
      StorageLayoutFixture layout(h, row.layout);
      layout.place(load.op.fileName, load.bytes);
      const std::vector<std::string> before = layout.outsideFiles();
      const int64_t name = StorageHarness::quick(load.op.operand);
      const std::string op = load.op.what;
      if (op == "array_load_file") {
        gRegisters[1] = 99;
        EXPECT_TRUE(h.runText(StorageHarness::text({{op::array_load_file, StorageHarness::reg(1), name}})));
        if (row.reachable) {
          EXPECT_EQ(h.errors(), "");
          ASSERT_NE(gRegisters[1], 0);
          EXPECT_TRUE(h.runText(StorageHarness::text({{op::array_get_val, StorageHarness::reg(2), gRegisters[1], 0}})));
          EXPECT_EQ(gRegisters[2], 7);
        } else {
          // The text a missing file gives, whatever lies behind the name.
          EXPECT_EQ(h.errors(), "could not open as array file: " + sStoragePath.str() + "Heartland\\loaded.yotarray\n");
          EXPECT_EQ(gRegisters[1], 0);
        }
      } else {
        const int64_t loadStatement = op == "dict_load_json" ? op::dict_load_json : op::dict_load_file;
        std::vector<int64_t> statement = {loadStatement, StorageHarness::reg(0), name, 1};
        if (op != "dict_load_json") statement.push_back(op == "dict_load_file, key=value" ? 1 : 0);
        EXPECT_TRUE(h.runText(StorageHarness::text({
            {op::dict_create, StorageHarness::reg(0)},
            statement,
            {op::dict_get_str, 1, StorageHarness::reg(0), StorageHarness::quick("k")},
        })));
        EXPECT_EQ(h.errors(), "");
        EXPECT_STREQ(gStringRegisters[1].c_str(), row.reachable ? "found" : "");
      }
      EXPECT_EQ(layout.outsideFiles(), before);
    }
  }
}

TEST(StorageFileOps, SavesWriteOnlyInsideTheStorageRoot) {
  const struct {
    StorageOpRow op;
    std::string written;  // the file the operation writes, by hand
  } saves[] = {
      {{"dict_save, key=value", "saved.ini", "saved"}, "k=found\r\n"},
      {{"dict_save, binary", "saved.yotdict", "saved"}, kFoundDictionaryFile},
      {{"dict_save_json", "saved.json", "saved"}, "{\r\n\t\"k\" : \"found\"\r\n}\r\n"},
      {{"array_save_file", "saved.yotarray", "saved"}, kSevenArrayFile},
  };
  for (const StorageLayoutRow& row : kStorageLayoutRows) {
    for (const auto& save : saves) {
      SCOPED_TRACE(std::string(row.what) + ", " + save.op.what);
      StorageHarness h;
      StorageLayoutFixture layout(h, row.layout);
      layout.place(save.op.fileName, "old");
      const std::vector<std::string> before = layout.outsideFiles();
      const int64_t name = StorageHarness::quick(save.op.operand);
      const std::string op = save.op.what;
      // A file can be made where none is; behind a link that leads out, it
      // cannot, as in a folder that cannot be written.
      const bool writes = row.reachable || row.layout == StorageLayout::kMissing;
      if (op == "array_save_file") {
        EXPECT_TRUE(h.runText(StorageHarness::text({
            {op::array_create, StorageHarness::reg(0), 0, 1},
            {op::array_set_val, StorageHarness::reg(0), 7, 0},
            {op::array_save_file, StorageHarness::reg(0), name},
        })));
        EXPECT_EQ(h.errors(), writes ? "" : "failed to save array\n");
      } else {
        std::vector<int64_t> statement = {op == "dict_save_json" ? op::dict_save_json : op::dict_save, StorageHarness::reg(0), name};
        if (op != "dict_save_json") statement.push_back(op == "dict_save, key=value" ? 1 : 0);
        EXPECT_TRUE(h.runText(StorageHarness::text({
            {op::dict_create, StorageHarness::reg(0)},
            {op::dict_set_str, StorageHarness::reg(0), StorageHarness::quick("k"), StorageHarness::quick("found")},
            statement,
        })));
        EXPECT_EQ(h.errors(), "");
      }
      if (writes) {
        EXPECT_EQ(readFile(layout.insidePath(save.op.fileName)), save.written);
      } else if (row.layout != StorageLayout::kStorageFolderLinkOut) {
        EXPECT_TRUE(fs::is_symlink(h.storageFolder() + "/" + save.op.fileName)) << "the link stays as it was";
      }
      EXPECT_EQ(layout.outsideFiles(), before);
    }
  }
}

TEST(StorageFileOps, DeletesRemoveNothingOutside) {
  const StorageOpRow deletes[] = {
      {"dict_delete_file, key=value", "gone.ini", "gone"},
      {"dict_delete_file, binary", "gone.yotdict", "gone"},
      {"dict_delete_json_file", "gone.json", "gone"},
      {"array_delete_file", "gone.yotarray", "gone"},
  };
  for (const StorageLayoutRow& row : kStorageLayoutRows) {
    for (const StorageOpRow& del : deletes) {
      SCOPED_TRACE(std::string(row.what) + ", " + del.what);
      StorageHarness h;
      StorageLayoutFixture layout(h, row.layout);
      layout.place(del.fileName, "old");
      const std::vector<std::string> before = layout.outsideFiles();
      const int64_t name = StorageHarness::quick(del.operand);
      const std::string op = del.what;
      std::vector<int64_t> statement;
      if (op == "array_delete_file") {
        statement = {op::array_delete_file, name};
      } else if (op == "dict_delete_json_file") {
        statement = {op::dict_delete_json_file, name};
      } else {
        statement = {op::dict_delete_file, name, op == "dict_delete_file, key=value" ? 1 : 0};
      }
      EXPECT_TRUE(h.runText(StorageHarness::text({statement})));
      EXPECT_EQ(h.errors(), "");
      // A link in the storage folder goes itself, never what it names.
      if (row.layout != StorageLayout::kStorageFolderLinkOut) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(h.storageFolder() + "/" + del.fileName)));
      }
      if (row.layout == StorageLayout::kLinkInside) {
        EXPECT_EQ(readFile(layout.insidePath(del.fileName)), "old");
      }
      EXPECT_EQ(layout.outsideFiles(), before);
    }
  }
}

}  // namespace
