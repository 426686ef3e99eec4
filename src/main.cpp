// The server's entry point. Everything it does lives in the core subsystem.
#include "core/entry_point.h"

// The executable's pre-initialization array runs before the initializers of
// the libraries and of the program itself: from there on a stop signal is
// caught, never the end of the process.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const kCatchStopSignalsFirst)(int, char**, char**) =
    &catchStopSignalsFirst;

int main(int argc, char** argv) { return serverMain(argc, argv); }
