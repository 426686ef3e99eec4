// The descriptors that scripts hold open, counted together against one cap:
// the files a script opens (io.open, io.lines, io.input, io.output, the
// chunks it loads) and the files SQLite opens for a script's databases
// (each database file, journal, write-ahead log and temporary file). The
// cap leaves a reserve of the process's descriptors to the server's own
// files and connections (its logs, module files, savegames, the game port,
// the remote console, the status answer, the URL requests), however many
// files a script keeps open.
//
// The cap is the smaller of kMaxScriptDescriptors and the process's soft
// descriptor limit (RLIMIT_NOFILE) less kHostDescriptorReserve, never below
// 0; the limit is read at every take, so a limit lowered while the server
// runs lowers the cap at once. Scripts have no other way to hold a
// descriptor: the socket library stays private to the debugger stub, and
// lanes and lindas hold none.
#pragma once

#include <cstdio>

#include "platform/file_gate.h"
#include "platform/folders.h"

namespace platform {

// The descriptors the server keeps for itself below the process's limit.
inline constexpr int kHostDescriptorReserve = 256;
// The most descriptors all scripts hold together, however high the limit.
inline constexpr int kMaxScriptDescriptors = 1024;

// The error code of an open refused because scripts hold as many
// descriptors as they may; systemErrorText words it with the cap, and a
// script sees the number EMFILE for it (scriptErrorNumber).
inline constexpr int kScriptDescriptorsFull = 0x4E46;

// The cap as it stands now (the limit read now).
int scriptDescriptorCap();
// The descriptors scripts hold now.
int scriptDescriptorsHeld();

// Counts one more descriptor for the scripts; false (nothing counted) when
// they hold the cap already.
bool takeScriptDescriptor();
// Gives one back.
void releaseScriptDescriptor();

// openFileAt (the gate's rules as openGatedForScript applies them, the same
// modes) for a file a script holds, counted on the account: the stream's close gives the descriptor back.
// nullptr with error set when it cannot be opened (kScriptDescriptorsFull
// when the scripts hold the cap already).
std::FILE* openScriptFileAt(const TreeEntry& entry, const char* mode, int& error);

// A new temporary file for a script (io.tmpfile): made without a name in
// the folder at entry (O_TMPFILE, never through a link; it can never be
// given a name, and its space is given back at its close), counted as
// openScriptFileAt counts, as a stream for reading and writing. nullptr
// with error set when it cannot be made.
std::FILE* openScriptTemporaryFileAt(const TreeEntry& folder, int& error);

// The descriptors SQLite opens for the scripts' databases (its file layer's
// open and close replaced): adopt takes fd, just opened after a take that
// succeeded, as counted until closeScriptDescriptor closes it; fd < 0 (the
// open failed) gives the take back, errno kept. Returns fd.
int adoptScriptDescriptor(int fd);
// Closes fd, giving it back to the account when it was adopted. 0, or -1
// with errno set.
int closeScriptDescriptor(int fd);

}  // namespace platform
