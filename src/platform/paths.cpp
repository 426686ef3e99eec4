#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {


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
    if (!pathExists(candidate) && component != "." && component != "..") {
      std::string folder = resolved.empty() ? "." : resolved;
      bool found = false;
      if (DIR* dir = ::opendir(folder.c_str())) {
        std::vector<std::string> matches;
        while (dirent* e = ::readdir(dir)) {
          if (asciiEqualsIgnoreCase(e->d_name, component)) matches.emplace_back(e->d_name);
        }
        ::closedir(dir);
        if (!matches.empty()) {
          std::sort(matches.begin(), matches.end());
          candidate = resolved + matches.front();
          found = true;
        }
      }
      if (!found) return exact;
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
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (directoriesOnly) {
      struct stat st;
      std::string full = native + (native.back() == '/' ? "" : "/") + name;
      if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    names.push_back(std::move(name));
  }
  ::closedir(dir);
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
