#include "core/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ConsoleInput::readLine(EngineString& line) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      size_t length = end;
      if (length > 0 && pending_[length - 1] == '\r') --length;
      line.assignBytes(pending_.data(), static_cast<int32_t>(length));
      pending_.erase(0, end + 1);
      return true;
    }
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return false;
      closed_ = true;
      return false;
    }
    if (n == 0) {
      // End of input: a last line without its line end still counts.
      closed_ = true;
      if (pending_.empty()) return false;
      pending_.push_back('\n');
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

void restoreTerminal() {
  // The line reader leaves the terminal in its normal mode; nothing to undo.
}

void consolePrint(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}
