#include "base/storage_files.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/script_memory.h"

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
  std::string().swap(bytes);
  read.refused = false;
  // The walk's own texts, taken while a script runs, may be refused too.
  platform::ReadableFile file;
  try {
    StorageWalk walk;
    if (!storageWalkOf(fileName, walk)) return false;
    file = platform::openRegularFileInTree(walk.root, walk.relative);
  } catch (const std::bad_alloc&) {
    read.refused = true;
    return false;
  }
  if (file.fd < 0) return false;
  // A file larger than the scripts may still hold (a sparse file of
  // gigabytes costs its maker no disk) is refused before it is allocated.
  const int64_t size = file.size < 0 ? 0 : file.size;
  if (chargingScriptMemory() && static_cast<uint64_t>(size) > scriptMemoryLeft()) {
    read.refused = true;
    platform::closeDescriptor(file.fd);
    return false;
  }
  // No more than the size taken is read: a file that grew since it was
  // opened is refused as well.
  int code = 0;
  try {
    code = platform::readOpenedFile(file.fd, size, size, bytes);
  } catch (const std::bad_alloc&) {
    code = platform::kFileTooLarge;
  }
  platform::closeDescriptor(file.fd);
  if (code == 0) return true;
  std::string().swap(bytes);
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
