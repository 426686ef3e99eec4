// One server folder, one running server. Two servers in one folder would
// write into one engine log (the second start empties the first one's
// zvk_log.txt and both then write into it), one storage folder and one ban
// list. The server therefore holds a lock on its folder for as long as it
// runs: an exclusive lock on the file "tolvark-server.lock" in the folder,
// taken right after the process has changed into it and before anything is
// written there. The file is made readable and writable by its owner only
// (no other user can open it and so hold the lock), and is never reached
// through a link. The system lets go of the lock when the process ends or
// dies; a process that replaces itself (a restart, a module switch or a
// crash relaunch) passes the lock's descriptor on, and the new image keeps
// the lock without a gap. The file holds the id of the process that holds
// the lock while it runs, and is emptied at a clean stop.
#pragma once

#include <cstdint>
#include <string>

// The lock file's name in the server folder.
inline constexpr char kServerFolderLockName[] = "tolvark-server.lock";

// Takes the lock on the working folder (the server folder), or keeps the one
// the image before this one held. False when another process holds it, or
// when something at the name cannot be locked (a link, a folder, a file this
// user may not open): the console then says which (naming the holding
// process when the system tells it) and the caller ends the start with
// kStartFailedExitStatus. When there is no lock file and none can be made
// (a folder the server may not write), the console says so and the result
// is true: the server runs without it. A relaunched image whose lock file
// was removed (or replaced) while the image before it ran takes the lock
// anew on the file at the name, as a first start does.
bool lockServerFolder();

// The process that holds the lock on the server folder at folder (a native
// path), as the system names it; 0 when none does or it cannot be told.
int64_t serverFolderLockHolder(const std::string& folder);

// True while this process holds the lock on its server folder (never in a
// tool that loads a module without it, such as optest).
bool holdsServerFolderLock();
