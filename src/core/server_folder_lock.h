// One server folder, one running server. Two servers in one folder would
// write into one engine log (the second start empties the first one's
// zvk_log.txt and both then write into it), one storage folder and one ban
// list. The server therefore holds a lock on its folder for as long as it
// runs: an exclusive lock on the file "tolvark-server.lock" in the folder,
// taken right after the process has changed into it and before anything is
// written there. The system lets go of the lock when the process ends or
// dies, and when it replaces itself (a restart, a module switch or a crash
// relaunch: the descriptor closes on exec), so the new image takes it again.
// The file stays in the folder; it holds the id of the process that holds
// the lock.
#pragma once

// The lock file's name in the server folder.
inline constexpr char kServerFolderLockName[] = "tolvark-server.lock";

// Takes the lock on the working folder (the server folder). False when
// another process holds it: the console then names that process and the
// folder, and the caller ends the start with kStartFailedExitStatus. When
// the lock cannot be made at all (a folder the server may not write), the
// console says so and the result is true: the server runs without it.
bool lockServerFolder();

// True while this process holds the lock on its server folder (never in a
// tool that loads a module without it, such as optest).
bool holdsServerFolderLock();
