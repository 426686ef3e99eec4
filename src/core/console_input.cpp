#include "core/console_input.h"

#include "platform/terminal.h"

namespace {

// Lines longer than this are cut: a pipe without line breaks must not grow
// the buffer without bound.
constexpr size_t kMaxLineBytes = 64 * 1024;

}  // namespace

bool ConsoleInput::readLine(EngineString& line, bool mayRead) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      size_t length = end;
      if (length > 0 && pending_[length - 1] == '\r') --length;
      line.assignBytes(pending_.data(), static_cast<int32_t>(length));
      pending_.erase(0, end + 1);
      return true;
    }
    if (closed_ || !mayRead) return false;
    char buffer[4096];
    const int64_t n = platform::readAvailable(fd_, buffer, sizeof(buffer));
    if (n == 0) return false;
    if (n < 0) {
      // End of input: a last line without its line end still counts.
      closed_ = true;
      overlong_ = false;
      if (pending_.empty()) return false;
      pending_.push_back('\n');
      continue;
    }
    std::string_view piece(buffer, static_cast<size_t>(n));
    if (overlong_) {
      // The rest of an over-long line is dropped up to its line end.
      const size_t lineEnd = piece.find('\n');
      if (lineEnd == std::string_view::npos) continue;
      piece.remove_prefix(lineEnd);
      overlong_ = false;
    }
    pending_.append(piece);
    if (pending_.size() > kMaxLineBytes && pending_.find('\n') == std::string::npos) {
      pending_.resize(kMaxLineBytes);
      overlong_ = true;
    }
  }
}
