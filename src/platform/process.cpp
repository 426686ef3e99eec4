#include "platform/process.h"

#include <pthread.h>

#include <atomic>
#include <clocale>
#include <cstring>

namespace platform {
namespace {
std::atomic<uint32_t> gRandState{1};
}

void initProcessLocale() {
  std::setlocale(LC_ALL, "C");
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
}

void setCurrentThreadName(const char* name) {
  char buf[16];
  std::strncpy(buf, name, 15);
  buf[15] = 0;
  pthread_setname_np(pthread_self(), buf);
}

int cRand() {
  uint32_t s = gRandState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = s * 214013u + 2531011u;
  } while (!gRandState.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

void cSrand(uint32_t seed) { gRandState.store(seed, std::memory_order_relaxed); }

}  // namespace platform
