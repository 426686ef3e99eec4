// The server program's entry point: start-up in its fixed order, the run,
// the shutdown that follows it, and the relaunch when one is asked for.
#pragma once

// Returns the process's exit status (0 for every ordinary stop).
int serverMain(int argc, char** argv);

// Catches the stop signals (SIGTERM, SIGHUP) before anything else of the
// program runs, even its static initializers (main.cpp runs it from the
// executable's pre-initialization array): one that comes before serverMain
// has installed its handlers is kept and handled then. The arguments are
// those of a pre-initialization function and are not used.
void catchStopSignalsFirst(int argc, char** argv, char** environment);

// The exit status of a start that could not go on: the game port could not
// be opened, or another server runs in the server folder.
inline constexpr int kStartFailedExitStatus = 1;

class EngineString;
// The start-up steps of serverMain between the process set-up (working
// folder, crash handlers, operation families, signals) and the run: command
// line, module option, configuration, the log and its first lines, timer,
// system information, language, network manager, task pool, physics and the
// mission object. (The optest tool runs it too.)
void startServer(const EngineString& commandLine);

struct SystemInfo;
// First run: the thread settings from the processor count (renderer from 2,
// skeletal animation from 3, physics from 4 processors, one task thread per
// processor but one), on-demand textures only on an old or small 32-bit
// system; clears bFirstRun.
void deriveFirstRunSettings(const SystemInfo& info);
