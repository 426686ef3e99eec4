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
#include "platform/paths.h"

EngineString gModuleName;
EngineString gModulePath;

namespace {

// Room for a full platform path and its terminator before anything is added.
constexpr int32_t kPathRoom = 260;

// Creates the last folder of a logical path (one level; an existing folder is
// no error). The result is not checked: the file operation that follows
// reports a missing folder in its own words.
void makeFolder(const EngineString& logical) {
  platform::makeDirectory(logical.view());
}

// The per-user folder with the program's own folder in it, created. The
// platform's per-user folder may itself be missing on a fresh account, so
// the whole chain is made here.
EngineString userFolderPath(const std::string& base) {
  EngineString path;
  path.reserve(kPathRoom);
  path.appendBytes(base.data(), static_cast<int32_t>(base.size()));
  path.appendChar('\\');
  path.appendCString(kProgramTitle);
  path.appendChar('\\');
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

EngineString makeAppDataPath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path = userFolderPath(platform::appDataFolder());
  path.append(fileName);
  return path;
}

EngineString makeSavegamePath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path = userFolderPath(platform::documentsFolder());
  path.append(gModuleName);
  path.appendChar('\\');
  makeFolder(path);
  path.appendCString("Savegames\\");
  makeFolder(path);
  path.append(fileName);
  return path;
}

EngineString makeEngineConfigPath() {
  EngineString path = userFolderPath(platform::documentsFolder());
  path.appendCString("zvk_config.ini");
  return path;
}

EngineString makeModuleConfigPath() {
  EngineString path = userFolderPath(platform::documentsFolder());
  path.append(gModuleName);
  path.appendChar('\\');
  makeFolder(path);
  path.appendCString("module_config.ini");
  return path;
}

EngineString storageFolderPath() {
  EngineString path = EngineString::copy(sStoragePath);
  if (path.empty()) path.appendCString("YOT\\");
  path.append(gModuleName);
  path.appendChar('\\');
  return path;
}

EngineString storageRootPath() {
  const EngineString folder = storageFolderPath();
  std::string_view root = folder.view();
  if (!root.empty() && root.back() == '\\') root.remove_suffix(1);
  const size_t slash = root.find_last_of("\\/");
  return toEngineString(slash == std::string_view::npos ? std::string_view() : root.substr(0, slash + 1));
}

EngineString makeStoragePath(const EngineString& fileName) {
  if (!staysInFolder(fileName)) return EngineString();
  EngineString path = EngineString::copy(sStoragePath);
  path.reserve(kPathRoom);
  if (path.empty()) path.appendCString("YOT\\");
  makeFolder(path);
  path.append(gModuleName);
  path.appendChar('\\');
  makeFolder(path);
  path.append(fileName);
  return path;
}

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

thread_local std::string tLastModuleLinkRefusal;

// The module folder's native path without its last '/'.
std::string moduleFolderNative() {
  std::string folder = platform::toNativePath(gModulePath.view());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string(".") : folder;
}

void recordModuleLinkRefusal(const std::string& leavingLink, bool refused) {
  tLastModuleLinkRefusal.clear();
  if (!refused || leavingLink.empty()) return;
  tLastModuleLinkRefusal = moduleFolderNative() + "/" + leavingLink +
                           " is a link that leads out of the module folder: links inside a module may not lead out";
}

}  // namespace

const std::string& lastModuleLinkRefusal() { return tLastModuleLinkRefusal; }

void clearModuleLinkRefusal() { tLastModuleLinkRefusal.clear(); }

platform::ReadableFile openModuleTreeFile(std::string_view relative) {
  std::string leavingLink;
  const platform::ReadableFile file = platform::openRegularFileInTree(moduleFolderNative(), relative, &leavingLink);
  recordModuleLinkRefusal(leavingLink, file.fd < 0);
  return file;
}

int readModuleTreeFile(std::string_view relative, int64_t limit, std::string& out) {
  std::string leavingLink;
  const int code = platform::readFileInTree(moduleFolderNative(), relative, limit, out, &leavingLink);
  recordModuleLinkRefusal(leavingLink, code == EXDEV);
  return code;
}

bool moduleTreePathStaysInside(std::string_view relative) {
  platform::TreeEntry entry;
  int error = 0;
  const bool outside =
      platform::walkTree({moduleFolderNative()}, 0, relative, true, entry, error) == platform::WalkResult::kOutside;
  recordModuleLinkRefusal(entry.leavingLink, outside);
  return !outside;
}

void fatalErrorOpening(const EngineString& path) {
  if (!tLastModuleLinkRefusal.empty()) fatalStartError("%s", tLastModuleLinkRefusal.c_str());
  fatalError("Unable to open file %s", path.c_str());
}

void warnModuleLinkRefusal() {
  if (!tLastModuleLinkRefusal.empty()) logWarningOnceOnConsole("%s", tLastModuleLinkRefusal.c_str());
}

platform::ReadableFile openGameFile(std::string_view logical) {
  const std::string_view module = gModulePath.view();
  if (!module.empty() && logical.size() > module.size() && logical.substr(0, module.size()) == module)
    return openModuleTreeFile(platform::toNativePath(logical.substr(module.size())));
  tLastModuleLinkRefusal.clear();
  // Any other path: its folder as it is spelled (or as the case-blind
  // resolution finds it), the last name through the gate.
  const std::string exact = platform::toNativePath(logical);
  platform::GatedFile file;
  if (!exact.empty()) file = platform::openGatedPath(exact, platform::GateAccess::kRead);
  if (file.fd < 0 && (exact.empty() || file.error == ENOENT || file.error == ENOTDIR)) {
    const std::string resolved = platform::resolvePath(logical);
    if (!resolved.empty() && resolved != exact) file = platform::openGatedPath(resolved, platform::GateAccess::kRead);
  }
  return {file.fd, file.fd < 0 ? -1 : file.size};
}

int readGameFile(std::string_view logical, int64_t limit, std::string& out) {
  const platform::ReadableFile file = openGameFile(logical);
  out.clear();
  if (file.fd < 0) return ENOENT;
  const int code = platform::readOpenedFile(file.fd, file.size, limit, out);
  platform::closeDescriptor(file.fd);
  if (code == platform::kFileTooLarge) logWarningOnConsole("%s", platform::readRefusal(logical, limit, code).c_str());
  return code;
}
