#include "platform/console_output.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex gSinkMutex;
std::function<void(std::string_view)> gSink;

}  // namespace

void consoleWrite(std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    if (gSink) {
      gSink(text);
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void consolePrint(const char* text) { consoleWrite(text); }

void setConsoleSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

}  // namespace platform
