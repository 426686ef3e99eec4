// A base file that includes a POSIX header: only src/platform/ may.
#include <unistd.h>
