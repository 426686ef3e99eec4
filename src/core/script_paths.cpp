#include "core/script_paths.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "lua/lua_sandbox.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

// The walk's one tree: the server's folder, the working folder.
const std::vector<std::string>& serverFolderTree() {
  static const std::vector<std::string> trees{std::string()};
  return trees;
}

// The path in native form ('/' between names), or nothing when it is
// absolute, longer than a script path may be or holds a NUL byte.
std::optional<std::string> scriptServerPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxScriptPathBytes || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (path[0] == '/' || path[0] == '\\') return std::nullopt;
  return platform::toNativePath(path);
}

bool walkServerFolder(std::string_view native, platform::TreeEntry& entry) {
  int error = 0;
  return platform::walkTree(serverFolderTree(), 0, native, true, entry, error) == platform::WalkResult::kInside;
}

// The real path of entry when it lies where no script can rename a link
// into its place; empty otherwise.
std::string realPathBeyondScripts(const platform::TreeEntry& entry) {
  std::string real = platform::realPathOfEntry(entry);
  if (real.empty() || liesInSandboxTrees(real)) return std::string();
  return real;
}

// True when real is folder or lies below it (both real paths).
bool liesAtOrBelow(const std::string& real, const std::string& folder) {
  if (real.empty() || folder.empty()) return false;
  if (real == folder) return true;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

// The folders of a module that a start reads, as a start finds them (the
// exact name, else one that differs only in case), besides the files
// directly in the module folder.
constexpr const char* kStartReadFolders[] = {"lua", "Resource", "Data", "SceneObj", "languages"};

// True when the real folder is the module folder (real path module) or lies
// at or below a folder of it that a start reads: a file the server writes
// there by name for a script would be read by every later start (a ban line
// appended to scripts.txt ends each of them).
bool liesWhereStartsRead(const std::string& folder, const std::string& module) {
  if (folder == module) return true;
  for (const char* name : kStartReadFolders) {
    platform::TreeEntry entry;
    int error = 0;
    if (platform::walkTree({module}, 0, name, true, entry, error) != platform::WalkResult::kInside) continue;
    if (liesAtOrBelow(folder, platform::realPathOfEntry(entry))) return true;
  }
  return false;
}

// The real path of the running module's folder; empty when it cannot be
// walked from the server's folder.
std::string runningModuleRealPath() {
  const std::optional<std::string> native = scriptServerPath(gModulePath.view());
  platform::TreeEntry entry;
  if (!native || !walkServerFolder(*native, entry)) return std::string();
  return platform::realPathOfEntry(entry);
}

}  // namespace

ScriptCommandFileRead readScriptCommandFile(std::string_view path, std::vector<EngineString>& lines,
                                            std::vector<size_t>& lineEnds) {
  lines.clear();
  lineEnds.clear();
  const std::optional<std::string> native = scriptServerPath(path);
  platform::TreeEntry entry;
  if (!native || !walkServerFolder(*native, entry)) return ScriptCommandFileRead::kUnreadable;
  int error = 0;
  std::FILE* file = platform::openFileAt(entry, "rb", error);
  if (file == nullptr) return ScriptCommandFileRead::kUnreadable;
  // The size of what was opened decides before anything is read: a folder
  // (which opens but cannot be read) is refused, and so is a file past the
  // cap, such as a sparse file of gigabytes that costs its maker nothing.
  const int64_t size = platform::regularFileSize(file);
  if (size < 0 || static_cast<uint64_t>(size) > kMaxScriptCommandFileBytes) {
    std::fclose(file);
    return size < 0 ? ScriptCommandFileRead::kUnreadable : ScriptCommandFileRead::kTooLarge;
  }
  // Room for the size and one byte more; a file that grew since shows
  // itself by filling it, and is then read on only up to one byte past the
  // cap, so more than the cap is never held.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    const size_t n = std::fread(text.data() + got, 1, text.size() - got, file);
    got += n;
    if (n == 0 || got < text.size() || text.size() > kMaxScriptCommandFileBytes) break;
    text.resize(std::min(text.size() * 2, kMaxScriptCommandFileBytes + 1));
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return ScriptCommandFileRead::kUnreadable;
  if (got > kMaxScriptCommandFileBytes) return ScriptCommandFileRead::kTooLarge;
  text.resize(got);
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    lines.push_back(toEngineString(line.substr(0, line.find('\0'))));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    lineEnds.push_back(got - rest.size());
  }
  if (lineEnds.size() < lines.size()) lineEnds.push_back(got);
  return ScriptCommandFileRead::kRead;
}

bool resolveScriptWritePath(std::string_view path, bool lastIsFolder, std::string_view defaultPath,
                            EngineString& resolved) {
  const std::optional<std::string> native = scriptServerPath(path);
  if (!native) return false;
  std::string_view text(*native);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return false;
  // The storage root must exist for its real place to be known: a folder
  // made before it, where it would be, would pass and then lie in it.
  makeStoragePath(EngineString());
  const std::string module = runningModuleRealPath();
  // The folders to make: the whole path, or everything before its last name.
  size_t foldersEnd = text.size();
  if (!lastIsFolder) {
    const size_t slash = text.rfind('/');
    foldersEnd = slash == std::string_view::npos ? 0 : slash;
  }
  // Each folder from the outermost is walked and checked before it is made,
  // so nothing is made inside a script's folders or outside the server's.
  platform::TreeEntry entry;
  for (size_t end = text.find('/'); foldersEnd > 0; end = text.find('/', end + 1)) {
    const size_t stop = end == std::string_view::npos || end > foldersEnd ? foldersEnd : end;
    if (stop > 0) {
      if (!walkServerFolder(text.substr(0, stop), entry)) return false;
      const std::string folder = realPathBeyondScripts(entry);
      if (folder.empty()) return false;
      // Folders are made only in the module's own folder; one on the way
      // there (or the default's) must exist already. A folder that exists
      // already, or one that cannot be made, shows itself at the walk of
      // the next name or the file's open.
      if (liesAtOrBelow(folder, module)) platform::createFolderAt(entry);
    }
    if (stop == foldersEnd) break;
  }
  if (!walkServerFolder(text, entry)) return false;
  const std::string real = realPathBeyondScripts(entry);
  const std::string server = platform::realPath(".");
  if (real.empty() || server.empty()) return false;
  std::string inside;
  if (real != server) {
    const std::string prefix = server.back() == '/' ? server : server + "/";
    if (real.compare(0, prefix.size(), prefix) != 0) return false;
    inside = real.substr(prefix.size());
  }
  // '\\' separates names in the stored path: a name that holds one would
  // split in two.
  if (inside.find('\\') != std::string::npos) return false;
  std::string logical = inside.empty() ? std::string(".") : inside;
  for (char& c : logical) {
    if (c == '/') c = '\\';
  }
  if (lastIsFolder) logical.push_back('\\');
  // The script's own module folder, in a folder of it no start reads, or
  // back to the default.
  if (logical != defaultPath) {
    if (!liesAtOrBelow(real, module)) return false;
    const std::string folder = lastIsFolder ? real : real.substr(0, real.rfind('/'));
    if (liesWhereStartsRead(folder, module)) return false;
  }
  resolved.assignStdString(logical);
  return true;
}
