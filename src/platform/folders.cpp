#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// realpath(3) of an existing path; empty when it cannot be resolved.
std::string realPathOf(const std::string& native) {
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool isBeneath(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

bool pathLiesUnder(const std::string& native, const std::string& folderNative) {
  if (native.empty()) return false;
  const std::string folder = realPathOf(folderNative);
  if (folder.empty()) return false;
  struct stat info;
  if (::lstat(native.c_str(), &info) == 0) {
    // Exists (possibly as a link): where it really is, or nothing when a
    // link dangles.
    const std::string real = realPathOf(native);
    return !real.empty() && isBeneath(real, folder);
  }
  if (errno != ENOENT && errno != ENOTDIR) return false;
  // Missing: the nearest folder above it that exists, resolved, plus the
  // missing names (which cannot be links, as they do not exist). A ".." among
  // them is refused rather than read.
  std::string path = native;
  std::string missing;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    missing = missing.empty() ? name : name + "/" + missing;
    path = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    if (::lstat(path.c_str(), &info) == 0) break;
    if (path == "." || path == "/") return false;
  }
  const std::string real = realPathOf(path);
  if (real.empty()) return false;
  return isBeneath(real == "/" ? "/" + missing : real + "/" + missing, folder);
}

bool listFolderEntries(const std::string& native, std::vector<FolderEntry>& out) {
  out.clear();
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return false;
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    FolderEntry item;
    item.name = entry->d_name;
    struct stat info;
    const std::string full = native + "/" + item.name;
    const bool isFolder = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    item.attributes = isFolder ? kEntryFolder : kEntryFile;
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  // "." and ".." sort before every other name that starts with a printable
  // byte above '.', but not before names such as "-x": put them first.
  auto rank = [](const std::string& name) { return name == "." ? 0 : (name == ".." ? 1 : 2); };
  std::sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
    const int ra = rank(a.name);
    const int rb = rank(b.name);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  out = std::move(entries);
  return true;
}

int createFolder(const std::string& native) {
  return ::mkdir(native.c_str(), 0755) == 0 ? 0 : errno;
}

int removeFolder(const std::string& native) { return ::rmdir(native.c_str()) == 0 ? 0 : errno; }

std::string systemErrorText(int code) {
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string();
}

}  // namespace platform
