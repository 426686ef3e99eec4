#include "base/storage_files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

bool isPlainStorageName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The storage root in native form, and the file's path below it: the
// storage folder's name(s) and the file name.
struct StorageWalk {
  std::string root;
  std::string relative;
};

bool storageWalkOf(const EngineString& fileName, StorageWalk& walk) {
  if (!isPlainStorageName(fileName.view())) return false;
  makeStoragePath(EngineString());
  const EngineString folder = storageFolderPath();
  const EngineString root = storageRootPath();
  walk.root = platform::toNativePath(root.view());
  std::string below(folder.view().substr(static_cast<size_t>(root.length())));
  below.append(fileName.view());
  walk.relative = platform::toNativePath(below);
  return true;
}

bool walkStorageFile(const EngineString& fileName, bool followLast, platform::TreeEntry& entry) {
  StorageWalk walk;
  if (!storageWalkOf(fileName, walk)) return false;
  int error = 0;
  return platform::walkTree({walk.root}, 0, walk.relative, followLast, entry, error) ==
         platform::WalkResult::kInside;
}

}  // namespace

bool readStorageFile(const EngineString& fileName, StorageFileBytes& read) {
  std::string& bytes = read.bytes;
  bytes.clear();
  read.charge.settle(0);
  read.refused = false;
  StorageWalk walk;
  if (!storageWalkOf(fileName, walk)) return false;
  // A file larger than the scripts may still hold (a sparse file of
  // gigabytes costs its maker no disk) is refused before it is allocated.
  const platform::ReadableFile file = platform::openRegularFileInTree(walk.root, walk.relative);
  if (file.fd < 0) return false;
  const int64_t size = file.size < 0 ? 0 : file.size;
  if (!read.charge.add(static_cast<size_t>(size))) {
    read.refused = true;
    platform::closeDescriptor(file.fd);
    return false;
  }
  // No more than the size charged is read: a file that grew since it was
  // opened is refused as well.
  const int code = platform::readOpenedFile(file.fd, size, size, bytes);
  platform::closeDescriptor(file.fd);
  if (code == 0) return true;
  read.charge.settle(0);
  read.refused = code == platform::kFileTooLarge;
  return false;
}

bool writeStorageFile(const EngineString& fileName, std::string_view bytes) {
  platform::TreeEntry entry;
  return walkStorageFile(fileName, true, entry) && platform::writeFileAt(entry, bytes) == 0;
}

bool removeStorageFile(const EngineString& fileName) {
  platform::TreeEntry entry;
  return walkStorageFile(fileName, false, entry) && platform::removeFileAt(entry) == 0;
}
