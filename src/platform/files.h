// Whole-file operations on logical paths ('\\' between components, see
// platform/paths.h): read a file into a byte string, replace a file
// atomically, copy, create and remove files, and the raw descriptor writes
// the crash report uses. Reads resolve the path case-insensitively as
// resolvePath does; writes use the exact path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// A file that reads as empty and swallows what is written to it.
inline constexpr const char kNullDevicePath[] = "/dev/null";

// The whole file into out (bytes as they are). False when it cannot be
// opened or read; out then holds nothing. Safe on a small stack (the crash
// handler reads /proc files with it).
bool readWholeFile(std::string_view logical, std::string& out);

// The permission bits of a file that replaceFile or copyFile makes where
// none was: kShared, 0666 less the process's umask; kOwnerOnly, 0600 (the
// configuration files, where the operator keeps passwords). A file that is
// there keeps its own bits either way: the operator's choice stands.
enum class NewFileMode : unsigned char { kShared, kOwnerOnly };

// Replaces the file's contents with bytes: writes a temporary file in the
// same folder, flushes it to the disk and renames it over the target, so the
// old file stays whole if anything fails. Keeps the permission bits of an
// existing file (a new one gets mode's) and writes through a symbolic link
// to its target. False when nothing was replaced.
bool replaceFile(std::string_view logical, std::string_view bytes, NewFileMode mode = NewFileMode::kShared);

// Copies from to to, the same way (temporary file, rename). With overwrite
// false an existing target is left alone and the result is false.
bool copyFile(std::string_view from, std::string_view to, bool overwrite,
              NewFileMode mode = NewFileMode::kShared);

// Deletes the file; false when there was nothing to delete or it failed.
bool removeFile(std::string_view logical);

// Flushes the file's contents to the disk; false when it cannot be opened or
// the flush fails.
bool syncFile(std::string_view logical);

// Flushes the folder that holds the file, so that a rename or link in it
// survives a power loss; false when that fails.
bool syncParentFolder(std::string_view logical);

// Makes to a second name of the file from (a hard link); an existing to is
// replaced first. False when there is no from or the link fails.
bool linkFile(std::string_view from, std::string_view to);

// Renames from to to in one step, replacing an existing to; false on failure.
bool renameFile(std::string_view from, std::string_view to);

// Creates a file holding bytes (empty by default) when none exists at the
// path, with mode's bits (kShared: 0644 less the umask; kOwnerOnly: 0600);
// true when it did. A file that is there is left as it is.
bool createFileIfMissing(std::string_view logical, NewFileMode mode = NewFileMode::kShared,
                         std::string_view bytes = {});

// Creates the folder itself (its parent must exist); an existing folder is
// no error. True when the folder exists afterwards.
bool makeDirectory(std::string_view logical);

// Creation time of a file in nanoseconds since the epoch (its modification
// time where the file system keeps no creation time); -1 when unknown.
int64_t fileCreationNanos(std::string_view logical);

// Modification time of a file in seconds since the epoch; -1 when unknown.
int64_t fileModificationSeconds(std::string_view logical);

// The last maxBytes bytes of a regular file (all of it when it is shorter)
// into out. False when it cannot be read; out then holds nothing.
bool readFileTail(std::string_view logical, size_t maxBytes, std::string& out);

// The size of an open file when it is a regular file; -1 otherwise.
int64_t regularFileSize(std::FILE* file);

// A regular file opened for reading (closed on exec) and its size, found as
// reads find a path: the exact spelling is opened straight, and only when
// that fails is the path resolved case-insensitively (resolvePath), so a
// file that exists as named costs an open and one status call. fd is -1
// (size -1) when no regular file could be opened; the caller closes fd with
// closeDescriptor.
struct ReadableFile {
  int fd = -1;
  int64_t size = -1;
};
ReadableFile openRegularFile(std::string_view logical);
// fd (already open, -1 allowed) with its size when it is a regular file;
// otherwise fd is closed and the result is {-1, -1}.
ReadableFile regularFileOf(int fd);

// Why the file at the exact path cannot be opened for reading, as the
// system words it ("No such file or directory", "Permission denied", "Is a
// directory"); empty when it can.
std::string unreadableFileReason(std::string_view logical);

// Reads up to size bytes from fd's position into out, going on after a short
// read or an interruption; the number of bytes read, fewer at the end of the
// file or after an error.
size_t readUpTo(int fd, void* out, size_t size);

// Raw descriptors, for the crash report, which must not depend on the C
// library's buffered streams. openForWriting creates or truncates the file
// (mode 0644, closed on exec) and returns -1 on failure; writes to -1 do
// nothing. writeAll goes on after short writes and interruptions and tells
// whether every byte was written.
int openForWriting(std::string_view logical);
bool writeAll(int fd, std::string_view bytes);
void writeFormat(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void closeDescriptor(int fd);

}  // namespace platform
