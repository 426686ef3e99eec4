/* A library that a whole-server test preloads into the server program
 * (LD_PRELOAD): its initializer raises the signal whose number
 * TOLVARK_TEST_SIGNAL_AT_LOAD holds. A preloaded library's initializers run
 * after the program's pre-initialization functions and before every static
 * initializer of the program itself, so the signal comes at the first
 * instant the program's own code could run: a handler that the program
 * installs any later (in a static initializer, in main) is not there yet,
 * and the signal's default action ends the process. */
#include <signal.h>
#include <stdlib.h>

__attribute__((constructor)) static void raiseSignalAtLoad(void) {
  const char* number = getenv("TOLVARK_TEST_SIGNAL_AT_LOAD");
  if (number != NULL) raise(atoi(number));
}
