/*
 * Sends console text to the sink if one is set, else to stdout, and notes whether the last
 * non-empty text ended a line. consoleLine uses that note to decide on a leading break.
 */
#include "platform/console_output.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace {

std::mutex gSinkMutex;
std::function<void(std::string_view)> gSink;
std::atomic<bool> gAtLineStart{true};

}  // namespace

void consoleWrite(std::string_view text) {
  if (!text.empty()) gAtLineStart.store(text.back() == '\n', std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    if (gSink) {
      // Runs with gSinkMutex held, so the sink must not write to the console or replace itself.
      gSink(text);
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void consolePrint(const char* text) { consoleWrite(text); }

void consoleLine(std::string_view text) {
  std::string line;
  if (!consoleAtLineStart()) line.push_back('\n');
  line.append(text);
  line.push_back('\n');
  consoleWrite(line);
}

bool consoleAtLineStart() { return gAtLineStart.load(std::memory_order_relaxed); }

void setConsoleSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

}  // namespace platform
