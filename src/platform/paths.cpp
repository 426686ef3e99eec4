#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/folder_stream.h"

namespace platform {
namespace {

// The names in the folders the case-insensitive walk has read, kept while a
// folder is unchanged. A file looked for again and again while it is
// missing (the ban list, tried every frame until it exists) then costs a
// stat of its folder instead of a read of the whole folder.
struct FolderListing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::vector<std::string> names;
};

// A listing is kept only when the folder's last change (its modification or
// status change time) is this far behind the moment it was read, so that
// any later change gives the folder a later time: file systems keep these
// times in steps of up to 2 s, taken from a clock that may lag by a tick.
constexpr int64_t kSettledNanos = 2100000000;
// More folders than this and the listings start over.
constexpr size_t kMostListings = 64;

std::mutex sListingsLock;
std::unordered_map<std::string, FolderListing> sListings;

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t nanosOf(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The names of folder's entries that equal component without regard to
// ASCII case, in no set order; read through the kept listing when the folder
// is unchanged since it was read.
std::vector<std::string> caseInsensitiveMatches(const std::string& folder, const std::string& component) {
  std::vector<std::string> matches;
  struct stat st;
  const bool known = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (known) {
    std::lock_guard<std::mutex> lock(sListingsLock);
    const auto it = sListings.find(folder);
    if (it != sListings.end()) {
      const FolderListing& listing = it->second;
      if (listing.device == st.st_dev && listing.inode == st.st_ino && sameTime(listing.modified, st.st_mtim) &&
          sameTime(listing.changed, st.st_ctim)) {
        for (const std::string& name : listing.names) {
          if (asciiEqualsIgnoreCase(name, component)) matches.push_back(name);
        }
        return matches;
      }
      sListings.erase(it);
    }
  }
  struct timespec readAt {};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  std::vector<std::string> names;
  {
    const OpenFolderStream dir(::opendir(folder.c_str()));
    if (dir == nullptr) return matches;
    while (dirent* e = ::readdir(dir.get())) {
      names.emplace_back(e->d_name);
      if (asciiEqualsIgnoreCase(e->d_name, component)) matches.push_back(names.back());
    }
  }
  if (known && nanosOf(readAt) - std::max(nanosOf(st.st_mtim), nanosOf(st.st_ctim)) >= kSettledNanos) {
    std::lock_guard<std::mutex> lock(sListingsLock);
    if (sListings.size() >= kMostListings) sListings.clear();
    FolderListing& listing = sListings[folder];
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    listing.changed = st.st_ctim;
    listing.names = std::move(names);
  }
  return matches;
}

bool pathExists(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  return ".";
}

std::string envFolder(const char* var, const char* fallbackUnderHome) {
  const char* v = std::getenv(var);
  if (v && *v) return v;
  return homeFolder() + "/" + fallbackUnderHome;
}

}  // namespace

std::string toNativePath(std::string_view logical) {
  std::string out(logical);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string resolvePath(std::string_view logical) {
  std::string exact = toNativePath(logical);
  if (exact.empty() || pathExists(exact)) return exact;

  // Walk the components, matching each one case-insensitively when the exact
  // spelling is missing.
  std::string resolved;
  size_t pos = 0;
  if (exact[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= exact.size()) {
    size_t slash = exact.find('/', pos);
    if (slash == std::string::npos) slash = exact.size();
    std::string component = exact.substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty()) continue;
    std::string candidate = resolved + component;
    // The whole exact path was looked for above.
    if ((candidate == exact || !pathExists(candidate)) && component != "." && component != "..") {
      std::vector<std::string> matches = caseInsensitiveMatches(resolved.empty() ? "." : resolved, component);
      if (matches.empty()) return exact;
      std::sort(matches.begin(), matches.end());
      candidate = resolved + matches.front();
    }
    resolved = candidate;
    if (slash < exact.size()) resolved += '/';
  }
  return resolved;
}

bool fileExists(std::string_view logical) {
  struct stat st;
  return ::stat(resolvePath(logical).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(std::string_view logical) {
  struct stat st;
  return ::stat(resolvePath(logical).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool folderIdentity(std::string_view logical, FolderIdentity& out) {
  struct stat st;
  if (::stat(resolvePath(logical).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.number = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool makeDirectories(std::string_view logical) {
  std::string native = toNativePath(logical);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return true;
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      std::string part = native.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> listDirectory(std::string_view logical, bool directoriesOnly) {
  std::vector<std::string> names;
  std::string resolved = resolvePath(logical);
  const std::string native = resolved.empty() ? std::string(".") : std::move(resolved);
  const OpenFolderStream dir(::opendir(native.c_str()));
  if (!dir) return names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (directoriesOnly) {
      struct stat st;
      std::string full = native + (native.back() == '/' ? "" : "/") + name;
      if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string documentsFolder() { return envFolder("XDG_DATA_HOME", ".local/share"); }

std::string appDataFolder() { return envFolder("XDG_CONFIG_HOME", ".config"); }

std::string executableFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace platform
