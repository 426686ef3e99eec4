#include "platform/folders.h"
#include "platform/file_gate.h"
#include "platform/folder_stream.h"
#include "platform/paths.h"
#include "platform/script_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

FolderHandle::~FolderHandle() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

namespace {

// Links followed by one walk before it gives up, as the system does.
constexpr int kMaxLinks = 40;
// The longest link target read.
constexpr size_t kLinkRoom = 4096;


// Puts the names of path on the pending stack so that its first name is on
// top; empty and "." names are dropped. Linear in the path's length.
void pushNames(std::string_view path, std::vector<std::string>& pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") pending.emplace_back(name);
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

// The entry of the folder whose name equals name without regard to ASCII
// case, the first in byte order; empty when there is none.
std::string matchIgnoringCase(int folder, const std::string& name) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const OpenFolderStream dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return std::string();
  }
  std::string best;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (asciiEqualsIgnoreCase(entry->d_name, name) && (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0))
      best = entry->d_name;
  }
  return best;
}

std::string rootPath(const std::string& tree) { return tree.empty() ? std::string(".") : tree; }

// The path of a tree's root as named, made absolute from the working folder
// and without a trailing '/' (links on it not resolved: the operator's).
std::string namedRootPath(const std::string& tree) {
  std::string path = rootPath(tree);
  if (path.front() != '/') {
    char* here = ::getcwd(nullptr, 0);
    if (!here) return std::string();
    std::string absolute(here);
    std::free(here);
    path = path == "." ? absolute : absolute + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The tree whose real path, or whose path as named (the operator may have
// made the root a link, and a link inside may name a place through it),
// begins the absolute path text (the longest such), and the length of that
// beginning; false when none does.
bool findTree(const std::vector<std::string>& trees, std::string_view text, size_t& tree, size_t& prefix) {
  bool found = false;
  for (size_t i = 0; i < trees.size() * 2; ++i) {
    const std::string& named = trees[i / 2];
    std::string real;
    if (i % 2 == 0) {
      char* resolved = ::realpath(rootPath(named).c_str(), nullptr);
      if (!resolved) continue;
      real = resolved;
      std::free(resolved);
    } else {
      real = namedRootPath(named);
      if (real.empty()) continue;
    }
    size_t length = 0;
    if (real == "/") {
      length = 1;
    } else if (text == real) {
      length = real.size();
    } else if (text.size() > real.size() && text.compare(0, real.size(), real) == 0 && text[real.size()] == '/') {
      length = real.size() + 1;
    } else {
      continue;
    }
    if (!found || length > prefix) {
      found = true;
      tree = i / 2;
      prefix = length;
    }
  }
  return found;
}

}  // namespace

WalkResult walkTree(const std::vector<std::string>& trees, size_t start, std::string_view relative,
                    bool followLast, TreeEntry& out, int& error) {
  error = 0;
  if (start >= trees.size()) {
    error = EINVAL;
    return WalkResult::kFailed;
  }
  // The folders the walk is in, each with its name in the one before (the
  // root's name is not used).
  struct Level {
    FolderHandle handle;
    std::string name;
  };
  std::vector<Level> levels;
  auto enterRoot = [&](size_t tree) {
    levels.clear();
    const int fd = ::open(rootPath(trees[tree]).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return false;
    }
    levels.push_back({FolderHandle(fd), std::string()});
    return true;
  };
  if (!enterRoot(start)) return WalkResult::kFailed;

  std::vector<std::string> pending;
  pushNames(relative, pending);
  int links = 0;
  out.leavingLink.clear();
  std::string lastLink;
  auto leaveTree = [&] {
    out.leavingLink = std::move(lastLink);
    return WalkResult::kOutside;
  };
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      if (levels.size() == 1) return leaveTree();
      levels.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const int folder = levels.back().handle.descriptor();
    int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      std::string match = matchIgnoringCase(folder, name);
      if (!match.empty()) {
        name = std::move(match);
        fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      } else {
        errno = ENOENT;
      }
    }
    if (fd < 0) {
      // A missing last name is for the operation to create or report.
      if (last && errno == ENOENT) {
        pending.push_back(std::move(name));
        break;
      }
      error = errno;
      return WalkResult::kFailed;
    }
    FolderHandle opened(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      error = errno;
      return WalkResult::kFailed;
    }
    if (S_ISLNK(info.st_mode) && (!last || followLast)) {
      if (++links > kMaxLinks) {
        error = ELOOP;
        return WalkResult::kFailed;
      }
      // The link that was opened is read, not its name again.
      char target[kLinkRoom];
      const ssize_t length = ::readlinkat(fd, "", target, sizeof(target));
      if (length < 0) {
        error = errno;
        return WalkResult::kFailed;
      }
      if (static_cast<size_t>(length) == sizeof(target)) {
        error = ENAMETOOLONG;
        return WalkResult::kFailed;
      }
      lastLink.clear();
      for (size_t i = 1; i < levels.size(); ++i) lastLink.append(levels[i].name).push_back('/');
      lastLink.append(name);
      std::string_view text(target, static_cast<size_t>(length));
      if (!text.empty() && text[0] == '/') {
        size_t tree = 0;
        size_t prefix = 0;
        if (!findTree(trees, text, tree, prefix)) return leaveTree();
        if (!enterRoot(tree)) return WalkResult::kFailed;
        text.remove_prefix(prefix);
      }
      pushNames(text, pending);
      continue;
    }
    if (last) {
      pending.push_back(std::move(name));
      break;
    }
    if (!S_ISDIR(info.st_mode)) {
      error = ENOTDIR;
      return WalkResult::kFailed;
    }
    levels.push_back({std::move(opened), std::move(name)});
  }
  if (!pending.empty()) {
    // Stopped at the last name: it lies in the folder the walk is in.
    out.name = std::move(pending.back());
    out.folder = std::move(levels.back().handle);
  } else if (levels.size() == 1) {
    // The path names the root itself.
    out.name = ".";
    out.folder = std::move(levels.back().handle);
  } else {
    // The path names a folder the walk went into: its name in the folder
    // before it.
    out.name = std::move(levels.back().name);
    out.folder = std::move(levels[levels.size() - 2].handle);
  }
  return WalkResult::kInside;
}

std::FILE* openFileAt(const TreeEntry& entry, const char* mode, int& error) {
  GateAccess access = GateAccess::kRead;
  if (!gateAccessOfMode(mode, access)) {
    error = EINVAL;
    return nullptr;
  }
  GatedFile file = openGated(entry.folder.descriptor(), entry.name, access);
  std::FILE* stream = streamOfGated(file, mode);
  error = file.error;
  return stream;
}

ReadableFile openRegularFileAt(const TreeEntry& entry) {
  const GatedFile file = openGated(entry.folder.descriptor(), entry.name, GateAccess::kRead);
  return {file.fd, file.size};
}

ReadableFile openRegularFileInTree(const std::string& root, std::string_view relative, std::string* leavingLink) {
  TreeEntry entry;
  int error = 0;
  const WalkResult walked = walkTree({root}, 0, relative, true, entry, error);
  if (leavingLink != nullptr) *leavingLink = std::move(entry.leavingLink);
  if (walked != WalkResult::kInside) return {};
  return openRegularFileAt(entry);
}

int writeFileAt(const TreeEntry& entry, std::string_view bytes) {
  const GatedFile file = openGatedForScript(entry.folder.descriptor(), entry.name, GateAccess::kWrite);
  if (file.fd < 0) return file.error;
  int code = 0;
  errno = 0;
  if (!writeAll(file.fd, bytes)) code = errno != 0 ? errno : EIO;
  if (::close(file.fd) != 0 && code == 0) code = errno;
  return code;
}

int removeAt(const TreeEntry& entry) {
  const int folder = entry.folder.descriptor();
  if (::unlinkat(folder, entry.name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR) return errno;
  return ::unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int removeFileAt(const TreeEntry& entry) {
  return ::unlinkat(entry.folder.descriptor(), entry.name.c_str(), 0) == 0 ? 0 : errno;
}

int renameAt(const TreeEntry& from, const TreeEntry& to) {
  return ::renameat(from.folder.descriptor(), from.name.c_str(), to.folder.descriptor(), to.name.c_str()) == 0
             ? 0
             : errno;
}

int createFolderAt(const TreeEntry& entry) {
  return ::mkdirat(entry.folder.descriptor(), entry.name.c_str(), 0755) == 0 ? 0 : errno;
}

int removeFolderAt(const TreeEntry& entry) {
  return ::unlinkat(entry.folder.descriptor(), entry.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int listFolderAt(const TreeEntry& entry, std::vector<FolderEntry>& out) {
  out.clear();
  const int fd =
      ::openat(entry.folder.descriptor(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  std::vector<FolderEntry> entries;
  {
    const OpenFolderStream dir(::fdopendir(fd));
    if (!dir) {
      const int code = errno;
      ::close(fd);
      return code;
    }
    while (const dirent* item = ::readdir(dir.get())) {
      FolderEntry listed;
      listed.name = item->d_name;
      struct stat info;
      const bool isFolder = ::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
      listed.attributes = isFolder ? kEntryFolder : kEntryFile;
      entries.push_back(std::move(listed));
    }
  }
  // "." and ".." sort before every other name that starts with a printable
  // byte above '.', but not before names such as "-x": put them first.
  auto rank = [](const std::string& name) { return name == "." ? 0 : (name == ".." ? 1 : 2); };
  std::sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
    const int ra = rank(a.name);
    const int rb = rank(b.name);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  out = std::move(entries);
  return 0;
}

int scriptErrorNumber(const TreeEntry& entry, int error) {
  if (error == kScriptDescriptorsFull) return EMFILE;
  if (error == kHasOtherNames) return EMLINK;
  if (error != kNotRegularFile) return error;
  struct stat info;
  const bool folder = ::fstatat(entry.folder.descriptor(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
  return folder ? EISDIR : ENXIO;
}

std::string systemErrorText(int code) {
  if (code == kNotRegularFile) return "not a regular file";
  if (code == kFileTooLarge) return "too large to read";
  if (code == kHasOtherNames) return "has other names";
  if (code == kScriptDescriptorsFull)
    return "scripts hold " + std::to_string(scriptDescriptorCap()) + " open files, the most they may";
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string();
}

std::string realPathOfEntry(const TreeEntry& entry) {
  if (!entry.folder.valid()) return std::string();
  const std::string link = "/proc/self/fd/" + std::to_string(entry.folder.descriptor());
  char buffer[4096];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer) - 1) return std::string();
  std::string path(buffer, static_cast<size_t>(length));
  if (entry.name.empty() || entry.name == ".") return path;
  if (path.back() != '/') path.push_back('/');
  return path + entry.name;
}

std::string realPath(const std::string& native) {
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace platform
