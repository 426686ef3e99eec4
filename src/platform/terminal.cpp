#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

struct termios gSavedMode;
int gSavedFd = -1;
// Set once gSavedMode holds a mode to go back to; read by signal handlers.
std::atomic<bool> gKeyModeActive{false};
bool gAtExitRegistered = false;

void restoreAtExit() { restoreTerminalMode(); }

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool enterTerminalKeyMode(int fd) {
  if (!isTerminal(fd)) return false;
  if (gKeyModeActive.load()) return true;
  struct termios mode;
  if (::tcgetattr(fd, &mode) != 0) return false;
  gSavedMode = mode;
  gSavedFd = fd;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // Ctrl+Z and Ctrl+\ reach the editor as characters (which it drops): a
  // stopped server would leave the shell with a terminal in key mode.
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  gKeyModeActive.store(true);
  if (!gAtExitRegistered) {
    gAtExitRegistered = true;
    std::atexit(restoreAtExit);
  }
  return true;
}

void restoreTerminalMode() {
  if (!gKeyModeActive.exchange(false)) return;
  ::tcsetattr(gSavedFd, TCSANOW, &gSavedMode);
}

bool terminalKeyModeActive() { return gKeyModeActive.load(); }

int64_t readAvailable(int fd, char* buffer, size_t size) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, 0);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return n;
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace platform
