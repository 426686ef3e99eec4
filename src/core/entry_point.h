// The server program's entry point: start-up in its fixed order, the run,
// the shutdown that follows it, and the relaunch when one is asked for.
#pragma once

// Returns the process's exit status (0 for every ordinary stop).
int serverMain(int argc, char** argv);
