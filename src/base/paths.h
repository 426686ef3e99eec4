// The running module's name and folder, the per-user path builders and the
// character rules for names and passwords.
//
// Paths are logical, with '\\' between components. The per-user folders are
// the platform's documents and application-data folders
// (platform/paths.h); beneath them every builder keeps the program's layout:
//
//   makeAppDataPath(n)      <app data>\Quellmark Tolvark YOT2\n
//   makeSavegamePath(n)     <documents>\Quellmark Tolvark YOT2\<module>\Savegames\n
//   makeEngineConfigPath()  <documents>\Quellmark Tolvark YOT2\zvk_config.ini
//   makeModuleConfigPath()  <documents>\Quellmark Tolvark YOT2\<module>\module_config.ini
//   makeStoragePath(n)      <sStoragePath, or "YOT\" when empty><module>\n
//
// Each builder creates the folders of the path it returns (not the file) and
// reports nothing; a folder that cannot be made shows up when the file is
// opened. sStoragePath is used exactly as written: without a trailing '\\' it
// runs straight into the module name.
//
// A file name that would leave its folder (an absolute name or a ".."
// component) gives an empty path, which no file operation opens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/engine_string.h"
#include "platform/files.h"

// The running module's name and its folder "Modules\<name>\"; set by the
// start-up code.
extern EngineString gModuleName;
extern EngineString gModulePath;

// A file the server reads, opened for reading as a regular file (no wait on a
// pipe or a device; the caller closes fd with platform::closeDescriptor). A
// path inside the running module's folder (it begins with gModulePath) is a
// file the module ships: it is walked from the module folder, a link
// followed only while it stays inside, and opened through the file gate
// (platform/file_gate.h), so nothing outside the module is read as its file.
// Any other path (the server's own CommonRes, Data and languages folders,
// savegames, profiles) is found as reads find a path (the exact spelling,
// then the case-blind resolution) and its last name opened through the gate
// beneath its folder: no link, no wait, regular files only. readWhole: the
// caller reads the whole file with platform::readOpenedFile and closes it
// at once; such a path's descriptor then keeps O_NONBLOCK
// (platform::GateAccess::kReadWhole: one system call fewer, for each
// savegame load) and goes to no other reader.
platform::ReadableFile openGameFile(std::string_view logical, bool readWhole = false);

// The rules for where a module's files may lie, for every file and folder
// of it (data files, Resource, Data, SceneObj, languages, lua and its files,
// module.ini, module_config_template.ini):
// - the link rule: a link is followed while it leads to a place inside the
//   module folder; a link that leads out is refused ("<link> is a link that
//   leads out of the module folder: links inside a module may not lead
//   out", the link named from the server folder, '/' between names). The
//   module folder itself may be a link the operator made.
// - the script folder rule: a file of the module outside its lua/ folder
//   may not lie (through links inside the module, or because the storage
//   folders lie in the module) in a folder scripts write, the module's Lua
//   folder or the storage root with every module's storage folder ("<path>
//   lies in <folder>, a folder scripts write: a module file the start reads
//   may not lie where a script can change it"). What lies in lua/ is the
//   scripts' own: main.lua and the name files are skipped when refused.
// And one rule for every file read whole: its limit (readGameFile).
//
// The refusal of the last open of a file on this thread by one of these
// rules (the line above, or "<path> is larger than <limit> bytes"); empty
// when the last open was not refused by one. Set by openGameFile,
// readGameFile, the stream readers and every other open of a module file
// (openModuleTreeFile).
const std::string& lastFileRefusal();
// Forgets it, before an open that may not go through openGameFile.
void clearFileRefusal();

// While one lives on this thread, the file being opened is one the start
// needs: a file refused for its size is not warned about where it is read,
// as fatalErrorOpening then ends the start with that refusal as its one
// error line. Outside one, the size refusal is a console warning at once.
class NeededFileOpen {
 public:
  NeededFileOpen();
  ~NeededFileOpen();
  NeededFileOpen(const NeededFileOpen&) = delete;
  NeededFileOpen& operator=(const NeededFileOpen&) = delete;

 private:
  bool outer_;
};

// Opens relative (native, '/' between names) beneath the running module's
// folder as openGameFile opens a module's file, and records the refusal
// lastFileRefusal words.
platform::ReadableFile openModuleTreeFile(std::string_view relative);
// The same for a whole read of at most limit bytes (platform::readFileInTree):
// 0, platform::kFileTooLarge or the system error code (EXDEV when a rule
// refuses where it lies); out is empty unless the result is 0.
int readModuleTreeFile(std::string_view relative, int64_t limit, std::string& out);

// Whether relative (native) walked from the module folder, links followed,
// stays inside it; false records the refusal as above.
bool moduleTreePathStaysInside(std::string_view relative);

// What a file the start needs that could not be opened ends the start with:
// a rule's refusal when that is why (fatalStartError: one error line, no
// crash report, no relaunch, as a relaunch meets the same file), else the
// fatal error "Unable to open file <path>", followed by ": <reason>" when
// the file is there but could not be opened (the system's words: "Too many
// open files", "Permission denied").
[[noreturn]] void fatalErrorOpening(const EngineString& path);
// The reason the last open on this thread failed when the file was there
// (the system's words), empty when it opened or was missing.
std::string unreadableGameFileReason();
// A file read only when it is there (languages, info pages, scene objects,
// name files, the module's template): a refusal by a placement rule is a
// warning on the console, once for each; a size refusal was warned about
// where it was read. Nothing else is said.
void warnFileRefusal();

// The most bytes of one data file read whole (a module's text and resource
// files, savegames): the largest a real module ships is some tens of
// megabytes, and no count in them can ask for more.
inline constexpr int64_t kMaxGameFileBytes = int64_t{256} << 20;

// The whole file openGameFile opens, read as platform::readOpenedFile reads
// (platform/bounded_read.h): at most limit bytes, a larger file refused
// before anything is allocated, recorded as lastFileRefusal words it
// ("<logical> is larger than <limit> bytes") and, outside a NeededFileOpen,
// a console warning. 0, platform::kFileTooLarge or the system error code
// (ENOENT as well for a file that cannot be opened); out is empty unless the
// result is 0.
int readGameFile(std::string_view logical, int64_t limit, std::string& out);
// Records the size refusal of a file read whole as readGameFile does (and
// warns outside a NeededFileOpen): for the readers that read an opened file
// themselves.
void refuseFileTooLarge(std::string_view logical, int64_t limit);

// The server folder's layout: the folders the program keeps in the server
// folder (named from it). The code that uses one takes its name from here,
// and the operator's places (core/operator_files.h) list every one, so that
// the storage root may lie in none of them.
inline constexpr char kCommonResFolder[] = "CommonRes";
inline constexpr char kDataFolder[] = "Data";
inline constexpr char kLanguagesFolder[] = "languages";
inline constexpr char kModulesFolder[] = "Modules";
inline constexpr char kDumpsFolder[] = "Dumps";
inline constexpr const char* kServerFolderEntries[] = {kCommonResFolder, kDataFolder, kLanguagesFolder,
                                                       kModulesFolder, kDumpsFolder};

// The program's folder in each per-user folder, not created: the data
// folder's (<data>\Quellmark Tolvark YOT2\: the engine and module
// configuration files, savegames) and the configuration folder's
// (<config>\Quellmark Tolvark YOT2\: the registry). Every per-user path of
// the server is built on one of the two; nothing else asks the platform for
// its per-user folders (a test of the sources holds it), so that the list
// of the operator's places (core/operator_files.h) holds every one.
EngineString userDataFolder();
EngineString userConfigFolder();

// The real path of a file or folder (native), or where it will be when it
// is not there yet (its nearest folder that is, resolved, and the names
// after it); empty when nothing of it can be resolved.
std::string realOrPlannedPath(const std::string& native);
// True when real is folder or lies below it (both real paths).
bool pathLiesAtOrBelow(const std::string& real, const std::string& folder);

EngineString makeAppDataPath(const EngineString& fileName);
EngineString makeSavegamePath(const EngineString& fileName);
// The full path of the savegame of a slot: "sg%d%d.sav" (tens digit, units
// digit) in the module's savegame folder (created on the way).
EngineString savegameFileName(int32_t slot);
EngineString makeEngineConfigPath();
EngineString makeModuleConfigPath();
EngineString makeStoragePath(const EngineString& fileName);
// The module's storage folder as makeStoragePath("") names it, without
// creating it (for path checks that must leave the disk as it is).
EngineString storageFolderPath();
// The storage root, shared by all modules: the storage folder without its
// last name (up to and with the '\\' or '/' before it); empty when the
// folder has no earlier name (it then lies in the server's folder).
// Once the start pinned it (pinStorageRoot), both name the root the start
// resolved (its real path, '/' at its end), whatever sStoragePath or the
// disk say later: the root cannot move while the server runs.
EngineString storageRootPath();
// The storage root as sStoragePath names it (storageRootPath before the
// pin), for the texts that show the operator's setting.
EngineString storageRootAsSet();
// Resolves the storage root once, at the start: makes the module's storage
// folder, takes the root's real path and uses it for the rest of the run
// (storageFolderPath, storageRootPath, makeStoragePath). Empty when done;
// else the refusal ("The storage root <root> ([General] sStoragePath)
// cannot be made and resolved to a folder: ..."), the root not pinned.
std::string pinStorageRoot();
// Forgets the pinned root (tests).
void unpinStorageRoot();

// A name from outside that names one folder directly inside another: not
// empty, not "." or "..", no '/' or '\\', no drive letter ("C:..."), no
// control byte. Blanks and every other printable byte are allowed.
bool isSingleFolderName(const EngineString& name);

// Every byte an ASCII letter, a digit or one of _ - * [ ] ~; "" is valid.
bool isValidName(const EngineString& name);
// Every byte an ASCII letter, a digit or _; "" is valid.
bool isValidPassword(const EngineString& password);
