// The server's entry point. Everything it does lives in the core subsystem.
#include "core/entry_point.h"

int main(int argc, char** argv) { return serverMain(argc, argv); }
