// The one way to open a file that a module ships or a script names: a file
// in the module's folder or its Lua folder, the storage folder, the log
// folder, the ban list file, a command file a script names.
//
// The file is opened relative to an open folder handle and never through a
// symbolic link in any part of the relative path (the kernel's openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; a walk with O_NOFOLLOW on each name
// where the kernel lacks it). The open never waits (O_NONBLOCK, cleared once
// the file is known to be regular), and only a regular file is taken: a
// FIFO, a device, a socket or a folder is refused with kNotRegularFile (a
// folder opened to write, or named "." as the last name, with the kernel's
// EISDIR, which gateRuleText words the same). The
// folder handle itself may have been reached through links (the operator's
// module folder may be one); the folder walks of platform/folders.h resolve
// a script's path to the folder and give the last name to the gate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// The error code of a file that is there but is not a regular file;
// systemErrorText words it "not a regular file".
inline constexpr int kNotRegularFile = 0x4E52;
// The error code of a file larger than its reader takes (a bounded read).
inline constexpr int kFileTooLarge = 0x4E4C;
// The error code of a file a script would write in place that has other
// names (hard links): what it wrote would change the file at those names
// too, one of which may be a module file the start reads.
inline constexpr int kHasOtherNames = 0x4E4D;

enum class GateAccess {
  kRead,       // reading
  kReadWhole,  // reading the whole file by the bounded read, which closes it
               // at once (platform/bounded_read.h): the descriptor keeps the
               // open's O_NONBLOCK, which a regular file's read does not heed
               // (open(2)), and so the open costs one system call fewer (each
               // savegame load); never handed to any other reader
  kReadWrite,  // reading and writing, the file must exist
  kWrite,      // writing; created when missing, emptied when there
  kAppend,     // appending; created when missing
  kAppendRead, // appending and reading; created when missing
  kWriteRead,  // reading and writing; created when missing, emptied when there
  kOwnerOnly,  // reading and writing; created when missing with mode 0600
               // (only its owner may open it), never emptied: a lock file
};

// An opened file: fd (closed on exec, blocking but for kReadWhole) and its size, or fd -1 with
// the system error code (kNotRegularFile for what is not a regular file).
struct GatedFile {
  int fd = -1;
  int64_t size = -1;
  int error = 0;
};

// Opens relative (names between '/') beneath the folder descriptor folder:
// an absolute path, or a ".." that leads above the folder, is refused with
// EXDEV (the walk refuses every ".."). New files get mode 0666 less the
// umask (0600 for kOwnerOnly).
GatedFile openGated(int folder, std::string_view relative, GateAccess access);

// openGated for a file a script names (its files in the Lua and storage
// folders, its databases): an access that writes (every one but kRead)
// refuses a regular file that has other names with kHasOtherNames, before
// anything of it is changed. A script never changes a file through a name
// it holds that another name leads to.
GatedFile openGatedForScript(int folder, std::string_view relative, GateAccess access);

// Opens the last name of the native path through the gate, beneath the
// folder that holds it: one open of the whole path, whose folder part is
// trusted and resolved as it is (the operator's ban list folder, the log
// folder a checked command set, the savegame folder), the last name with
// O_NOFOLLOW (ELOOP for a link); a last name ".." is refused with EXDEV, a
// path that ends in '/' with kNotRegularFile.
GatedFile openGatedPath(std::string_view native, GateAccess access);
// openGatedPath for a file the server writes by name for a script (the ban
// list file a script named, the day's log in a log folder a script chose):
// an access that writes also refuses a file that has other names, as
// openGatedForScript does. A module may ship, in a folder a script may
// name, a second name of a file every start reads (scripts.txt): the server
// never appends to it.
GatedFile openGatedPathForScript(std::string_view native, GateAccess access);

// The access of a C library mode ("r", "w", "a", each followed by any of
// '+', 'b' and 'e'); false for any other mode.
bool gateAccessOfMode(const char* mode, GateAccess& access);

// The opened file as a C library stream with mode; nullptr (fd closed, error
// set) when that fails or the file was not opened.
std::FILE* streamOfGated(GatedFile& file, const char* mode);

// The words of a refusal by one of the gate's rules, said after the name of
// what was refused: ELOOP "is a symbolic link", EXDEV "leads out of
// <folder>", kNotRegularFile (or EISDIR) "is not a regular file",
// kFileTooLarge (or EFBIG) "is larger than <limit> bytes", kHasOtherNames
// "has other names: a script may not write a file another name leads to".
// Any other code is no rule: the system's text for it.
std::string gateRuleText(int error, std::string_view folder, int64_t limit = 0);

// A whole refusal: "<path> <rule words>" for a rule, "<path>: <system
// text>" for any other code.
std::string gateRefusalText(int error, std::string_view path, std::string_view folder, int64_t limit = 0);

// Whether the kernel's openat2 is used (false: the walk of each name).
bool gateUsesOpenat2();

// Test seam: forces the walk in place of openat2 (false restores the
// kernel's choice).
void forceGateWalkForTests(bool walk);

// Test seam: the system call that stands for openat2 (the arguments of the
// kernel's: folder, path, its open_how and that struct's size; -1 with errno
// set on failure), so that a test can play a kernel without it (ENOSYS).
// nullptr restores the kernel's; either way the choice is made anew at the
// next open.
using GateOpenat2Call = long (*)(int folder, const char* path, const void* how, size_t size);
void setGateOpenat2ForTests(GateOpenat2Call call);

// A record of the paths the gate opened, for the fuzz target that checks no
// file outside its scratch folder is reached: each open that succeeds calls
// observer with the real path of what it opened. nullptr turns it off.
using GateObserver = void (*)(const std::string& realPath);
void setGateObserver(GateObserver observer);

// SQLite's own opens and removals for the sandbox's databases (its file
// layer's open and unlink replaced): flags and mode as open() takes them,
// -1 with errno set on failure (ENXIO for what is not a regular file).
//
// Opens relative beneath the trusted folder path root through the gate (no
// link on the way, no wait, regular files only; created when O_CREAT is
// given, never emptied), as openGatedForScript takes it: opened to write,
// a file with other names is refused (EMLINK; SQLite then opens it to read
// only).
int openGatedForDatabase(const std::string& root, std::string_view relative, int flags, int mode);
// Removes the file (a link itself, never a folder) at relative beneath root,
// no link on the way to it. 0 or -1.
int removeGatedForDatabase(const std::string& root, std::string_view relative);

}  // namespace platform
