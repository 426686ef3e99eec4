#include "base/paths.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "base/base_settings.h"
#include "base/log.h"
#include "base/version.h"
#include "platform/bounded_read.h"
#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/init_order.h"
#include "platform/paths.h"

// Ordered before the Lua host: its close at exit still names paths in the
// module's folders.
EngineString gModuleName TOLVARK_INIT_ORDER(kInitModulePaths);
EngineString gModulePath TOLVARK_INIT_ORDER(kInitModulePaths);

namespace {

// Room for a full platform path and its terminator before anything is added.
constexpr int32_t kPathRoom = 260;

// Creates the last folder of a logical path (one level; an existing folder is
// no error). The result is not checked: the file operation that follows
// reports a missing folder in its own words.
void makeFolder(const EngineString& logical) {
  platform::makeDirectory(logical.view());
}

// The per-user folder with the program's own folder in it.
EngineString programFolderIn(const std::string& base) {
  EngineString path;
  path.reserve(kPathRoom);
  path.appendBytes(base.data(), static_cast<int32_t>(base.size()));
  path.appendChar('\\');
  path.appendCString(kProgramTitle);
  path.appendChar('\\');
  return path;
}

// The same, created. The platform's per-user folder may itself be missing
// on a fresh account, so the whole chain is made here.
EngineString userFolderPath(const EngineString& folder) {
  EngineString path = EngineString::copy(folder);
  platform::makeDirectories(path.view());
  return path;
}

// A name that stays inside its folder: not absolute, no ".." component.
bool staysInFolder(const EngineString& fileName) {
  std::string_view name = fileName.view();
  if (!name.empty() && (name.front() == '\\' || name.front() == '/')) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool everyByteIn(const EngineString& text, std::string_view extra) {
  for (int32_t i = 0; i < text.length(); ++i) {
    // Compared as signed characters: no byte of 128 or above passes.
    signed char c = static_cast<signed char>(text.data()[i]);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              (c > 0 && extra.find(static_cast<char>(c)) != std::string_view::npos);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

EngineString userDataFolder() { return programFolderIn(platform::documentsFolder()); }

EngineString userConfigFolder() { return programFolderIn(platform::appDataFolder()); }

EngineString makeAppDataPath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path = userFolderPath(userConfigFolder());
  path.append(fileName);
  return path;
}

EngineString makeSavegamePath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path = userFolderPath(userDataFolder());
  path.append(gModuleName);
  path.appendChar('\\');
  makeFolder(path);
  path.appendCString("Savegames\\");
  makeFolder(path);
  path.append(fileName);
  return path;
}

EngineString makeEngineConfigPath() {
  EngineString path = userFolderPath(userDataFolder());
  path.appendCString("zvk_config.ini");
  return path;
}

EngineString makeModuleConfigPath() {
  EngineString path = userFolderPath(userDataFolder());
  path.append(gModuleName);
  path.appendChar('\\');
  makeFolder(path);
  path.appendCString("module_config.ini");
  return path;
}

namespace {

// The storage root as the start resolved it (pinStorageRoot): its real path
// with '/' at its end, and the start of the storage folder's name in it
// (sStoragePath's text after its last separator, "" for "YOT\\"); used for
// the rest of the run once pinned.
struct PinnedStorageRoot {
  bool pinned = false;
  std::string root;
  std::string nameStart;
};
// Never destroyed: a script's database closed while the program exits
// still asks for the root.
PinnedStorageRoot& pinnedStorageRoot() {
  static PinnedStorageRoot* const pinned = new PinnedStorageRoot();
  return *pinned;
}

// The module's storage folder as sStoragePath names it.
EngineString storageFolderAsSet() {
  EngineString path = EngineString::copy(sStoragePath);
  if (path.empty()) path.appendCString("YOT\\");
  path.append(gModuleName);
  path.appendChar('\\');
  return path;
}

// The storage root of a storage folder: the folder without its last name.
EngineString storageRootOf(const EngineString& folder) {
  std::string_view root = folder.view();
  if (!root.empty() && root.back() == '\\') root.remove_suffix(1);
  const size_t slash = root.find_last_of("\\/");
  return toEngineString(slash == std::string_view::npos ? std::string_view() : root.substr(0, slash + 1));
}

}  // namespace

EngineString storageFolderPath() {
  if (!pinnedStorageRoot().pinned) return storageFolderAsSet();
  EngineString path = toEngineString(pinnedStorageRoot().root);
  path.appendBytes(pinnedStorageRoot().nameStart.data(), static_cast<int32_t>(pinnedStorageRoot().nameStart.size()));
  path.append(gModuleName);
  path.appendChar('\\');
  return path;
}

EngineString storageRootPath() {
  if (pinnedStorageRoot().pinned) return toEngineString(pinnedStorageRoot().root);
  return storageRootOf(storageFolderAsSet());
}

EngineString storageRootAsSet() { return storageRootOf(storageFolderAsSet()); }

EngineString makeStoragePath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path;
  path.reserve(kPathRoom);
  if (pinnedStorageRoot().pinned) {
    path = storageFolderPath();
  } else {
    path = EngineString::copy(sStoragePath);
    if (path.empty()) path.appendCString("YOT\\");
    makeFolder(path);
    path.append(gModuleName);
    path.appendChar('\\');
  }
  makeFolder(path);
  path.append(fileName);
  return path;
}

std::string pinStorageRoot() {
  pinnedStorageRoot() = PinnedStorageRoot{};
  makeStoragePath(EngineString());
  const EngineString root = storageRootAsSet();
  std::string native = platform::toNativePath(root.view());
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) native = ".";
  const std::string real = platform::realPath(native);
  if (real.empty() || !platform::directoryExists(real)) {
    const std::string shown = root.empty() ? std::string(".") : platform::toNativePath(root.view());
    return "The storage root " + shown +
           " ([General] sStoragePath) cannot be made and resolved to a folder: the storage root, which every "
           "module's scripts read and write, is resolved once at the start and must be a folder";
  }
  const EngineString folder = storageFolderAsSet();
  std::string_view name = folder.view().substr(static_cast<size_t>(root.length()));
  name.remove_suffix(static_cast<size_t>(gModuleName.length()) + 1);
  pinnedStorageRoot().root = real.back() == '/' ? real : real + "/";
  pinnedStorageRoot().nameStart = std::string(name);
  pinnedStorageRoot().pinned = true;
  return std::string();
}

void unpinStorageRoot() { pinnedStorageRoot() = PinnedStorageRoot{}; }

bool isSingleFolderName(const EngineString& name) {
  std::string_view text = name.view();
  if (text.empty() || text == "." || text == "..") return false;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return false;
  }
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool isValidName(const EngineString& name) { return everyByteIn(name, "_-*[]~"); }

bool isValidPassword(const EngineString& password) { return everyByteIn(password, "_"); }

EngineString savegameFileName(int32_t slot) {
  EngineString name;
  name.appendFormat("sg%d%d.sav", slot / 10, slot % 10);
  return makeSavegamePath(name);
}

namespace {

// The refusal of the last open on this thread by a rule (empty: none), and
// whether it was said already (a size refusal outside a NeededFileOpen).
thread_local std::string tLastFileRefusal;
thread_local bool tLastFileRefusalSaid = false;
// The system's error code of the last open that failed (0: none).
thread_local int tLastOpenError = 0;
// Whether a file the start needs is being opened (NeededFileOpen).
thread_local bool tNeededFileOpen = false;

// The module folder's native path without its last '/'.
std::string moduleFolderNative() {
  std::string folder = platform::toNativePath(gModulePath.view());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string(".") : folder;
}

void recordRefusal(std::string text) {
  tLastFileRefusal = std::move(text);
  tLastFileRefusalSaid = false;
}

void recordLinkRefusal(const std::string& leavingLink) {
  recordRefusal(moduleFolderNative() + "/" + leavingLink +
                " is a link that leads out of the module folder: links inside a module may not lead out");
}

// The folder scripts write that holds the real path real, named from the
// server folder ('/' between names); empty when it lies in none. The
// folders: the module's Lua folder and the storage root (every module's
// storage folder lies in it, and a storage path may climb into it).
std::string scriptFolderHolding(const std::string& real) {
  const std::string lua = moduleFolderNative() + "/lua";
  if (pathLiesAtOrBelow(real, platform::realPath(lua))) return lua;
  std::string storage = platform::toNativePath(storageRootPath().view());
  while (storage.size() > 1 && storage.back() == '/') storage.pop_back();
  if (storage.empty()) storage = ".";
  if (pathLiesAtOrBelow(real, realOrPlannedPath(storage))) return storage;
  return std::string();
}

// Whether relative (native) names something in the module's lua/ folder:
// its first name is "lua".
bool namesLuaFolder(std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return relative.substr(0, relative.find('/')) == "lua";
}

enum class ModuleWalk { kInside, kRefused, kFailed };

// Walks relative from the module folder (links followed only while they stay
// inside) and applies the rules on where the file lies; records a refusal,
// and the error of a walk that failed.
ModuleWalk walkModuleFile(std::string_view relative, platform::TreeEntry& entry, int& error) {
  tLastFileRefusal.clear();
  tLastOpenError = 0;
  switch (platform::walkTree({moduleFolderNative()}, 0, relative, true, entry, error)) {
    case platform::WalkResult::kOutside:
      // A path whose own ".." leads out names no link: it is refused as a
      // file that is not there.
      if (!entry.leavingLink.empty()) recordLinkRefusal(entry.leavingLink);
      error = EXDEV;
      tLastOpenError = error;
      return ModuleWalk::kRefused;
    case platform::WalkResult::kFailed:
      tLastOpenError = error;
      return ModuleWalk::kFailed;
    case platform::WalkResult::kInside:
      break;
  }
  if (!namesLuaFolder(relative)) {
    const std::string folder = scriptFolderHolding(platform::realPathOfEntry(entry));
    if (!folder.empty()) {
      std::string named = moduleFolderNative() + "/" + std::string(relative);
      recordRefusal(named + " lies in " + folder +
                    ", a folder scripts write: a module file the start reads may not lie where a script can "
                    "change it");
      error = EXDEV;
      tLastOpenError = error;
      return ModuleWalk::kRefused;
    }
  }
  return ModuleWalk::kInside;
}

}  // namespace

std::string realOrPlannedPath(const std::string& native) {
  const std::string real = platform::realPath(native);
  if (!real.empty()) return real;
  const size_t slash = native.find_last_of('/');
  const std::string parent = slash == std::string::npos ? std::string(".") : native.substr(0, slash);
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || parent == native) return std::string();
  const std::string base = slash == 0 ? std::string("/") : realOrPlannedPath(parent.empty() ? "." : parent);
  if (base.empty()) return std::string();
  return base.back() == '/' ? base + name : base + "/" + name;
}

bool pathLiesAtOrBelow(const std::string& real, const std::string& folder) {
  if (real.empty() || folder.empty()) return false;
  if (real == folder || folder == "/") return true;
  return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/';
}

const std::string& lastFileRefusal() { return tLastFileRefusal; }

void clearFileRefusal() {
  tLastFileRefusal.clear();
  tLastOpenError = 0;
}

NeededFileOpen::NeededFileOpen() : outer_(tNeededFileOpen) { tNeededFileOpen = true; }
NeededFileOpen::~NeededFileOpen() { tNeededFileOpen = outer_; }

platform::ReadableFile openModuleTreeFile(std::string_view relative) {
  platform::TreeEntry entry;
  int error = 0;
  if (walkModuleFile(relative, entry, error) != ModuleWalk::kInside) return {};
  const platform::GatedFile file = platform::openGated(entry.folder.descriptor(), entry.name, platform::GateAccess::kRead);
  if (file.fd < 0) tLastOpenError = file.error;
  return {file.fd, file.fd < 0 ? -1 : file.size};
}

int readModuleTreeFile(std::string_view relative, int64_t limit, std::string& out) {
  out.clear();
  platform::TreeEntry entry;
  int error = 0;
  const ModuleWalk walked = walkModuleFile(relative, entry, error);
  if (walked == ModuleWalk::kRefused) return EXDEV;
  if (walked == ModuleWalk::kFailed) return error != 0 ? error : ENOENT;
  const int code = platform::readAndClose(
      platform::openGated(entry.folder.descriptor(), entry.name, platform::GateAccess::kRead), limit, out);
  if (code != 0 && code != platform::kFileTooLarge) tLastOpenError = code;
  return code;
}

bool moduleTreePathStaysInside(std::string_view relative) {
  platform::TreeEntry entry;
  int error = 0;
  const bool outside =
      platform::walkTree({moduleFolderNative()}, 0, relative, true, entry, error) == platform::WalkResult::kOutside;
  tLastFileRefusal.clear();
  if (outside && !entry.leavingLink.empty()) recordLinkRefusal(entry.leavingLink);
  return !outside;
}

std::string unreadableGameFileReason() {
  if (tLastOpenError == 0 || tLastOpenError == ENOENT) return std::string();
  // The gate refuses a link at the last name by its own rule: said so, not
  // as the kernel's "Too many levels of symbolic links".
  if (tLastOpenError == ELOOP) return "a symbolic link";
  return platform::systemErrorText(tLastOpenError);
}

void fatalErrorOpening(const EngineString& path) {
  if (!tLastFileRefusal.empty()) fatalStartError("%s", tLastFileRefusal.c_str());
  // A file that is there but cannot be opened says why (too many open
  // files, no permission, not a regular file); a missing one keeps the
  // plain line.
  const std::string reason = unreadableGameFileReason();
  if (!reason.empty()) fatalError("Unable to open file %s: %s", path.c_str(), reason.c_str());
  fatalError("Unable to open file %s", path.c_str());
}

void warnFileRefusal() {
  if (tLastFileRefusal.empty() || tLastFileRefusalSaid) return;
  tLastFileRefusalSaid = true;
  logWarningOnceOnConsole("%s", tLastFileRefusal.c_str());
}

void refuseFileTooLarge(std::string_view logical, int64_t limit) {
  recordRefusal(platform::readRefusal(logical, limit, platform::kFileTooLarge));
  if (tNeededFileOpen) return;
  tLastFileRefusalSaid = true;
  logWarningOnConsole("%s", tLastFileRefusal.c_str());
}

platform::ReadableFile openGameFile(std::string_view logical, bool readWhole) {
  const std::string_view module = gModulePath.view();
  if (!module.empty() && logical.size() > module.size() && logical.substr(0, module.size()) == module)
    return openModuleTreeFile(platform::toNativePath(logical.substr(module.size())));
  tLastFileRefusal.clear();
  // Any other path: its folder as it is spelled (or as the case-blind
  // resolution finds it), the last name through the gate.
  const std::string exact = platform::toNativePath(logical);
  const platform::GateAccess access = readWhole ? platform::GateAccess::kReadWhole : platform::GateAccess::kRead;
  platform::GatedFile file;
  if (!exact.empty()) file = platform::openGatedPath(exact, access);
  if (file.fd < 0 && (exact.empty() || file.error == ENOENT || file.error == ENOTDIR)) {
    const std::string resolved = platform::resolvePath(logical);
    if (!resolved.empty() && resolved != exact) file = platform::openGatedPath(resolved, access);
  }
  tLastOpenError = file.fd < 0 ? file.error : 0;
  return {file.fd, file.fd < 0 ? -1 : file.size};
}

int readGameFile(std::string_view logical, int64_t limit, std::string& out) {
  const platform::ReadableFile file = openGameFile(logical, true);
  out.clear();
  if (file.fd < 0) return ENOENT;
  const int code = platform::readOpenedFile(file.fd, file.size, limit, out);
  platform::closeDescriptor(file.fd);
  if (code == platform::kFileTooLarge) refuseFileTooLarge(logical, limit);
  else if (code != 0) tLastOpenError = code;
  return code;
}
