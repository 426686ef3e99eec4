#include "platform/system.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstring>

namespace platform {

KernelInfo kernelInfo() {
  KernelInfo info;
  utsname uts{};
  if (::uname(&uts) != 0) return info;
  info.ok = true;
  info.name = uts.sysname;
  info.release = uts.release;
  info.machine = uts.machine;
  return info;
}

int32_t onlineProcessorCount() {
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return processors > 0 ? static_cast<int32_t>(processors) : 1;
}

ProcessorIdentity processorIdentity() {
  ProcessorIdentity id;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  unsigned int maxBasic = eax;
  char vendorText[13] = {};
  std::memcpy(vendorText, &ebx, 4);
  std::memcpy(vendorText + 4, &edx, 4);
  std::memcpy(vendorText + 8, &ecx, 4);
  id.vendor = vendorText;
  __cpuid(0x80000000, eax, ebx, ecx, edx);
  if (eax >= 0x80000004) {
    char brandText[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
      __cpuid(0x80000002 + leaf, eax, ebx, ecx, edx);
      std::memcpy(brandText + leaf * 16, &eax, 4);
      std::memcpy(brandText + leaf * 16 + 4, &ebx, 4);
      std::memcpy(brandText + leaf * 16 + 8, &ecx, 4);
      std::memcpy(brandText + leaf * 16 + 12, &edx, 4);
    }
    id.brand = brandText;
    id.hasBrand = true;
  }
  if (maxBasic >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    id.hyperThreading = (edx >> 28) & 1;
  }
#endif
  return id;
}

namespace {

// Bumped in the child of every fork: the child's one thread has a new id,
// but inherits the forking thread's cached one.
std::atomic<uint32_t> gForkGeneration{0};
const int kForkHandlerInstalled = ::pthread_atfork(nullptr, nullptr, [] {
  gForkGeneration.fetch_add(1, std::memory_order_relaxed);
});

}  // namespace

int32_t currentThreadId() {
  thread_local int32_t id = -1;
  thread_local uint32_t generation = 0;
  const uint32_t now = gForkGeneration.load(std::memory_order_relaxed);
  if (id < 0 || generation != now) {
    id = static_cast<int32_t>(::syscall(SYS_gettid));
    generation = now;
  }
  return id;
}

namespace {

// The lowest address of the calling thread's stack, read once per thread;
// 0 when the bounds cannot be read.
uintptr_t stackLowOfThisThread() {
  thread_local uintptr_t low = [] {
    uintptr_t value = 0;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return value;
    void* base = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &base, &size) == 0) value = reinterpret_cast<uintptr_t>(base);
    ::pthread_attr_destroy(&attr);
    return value;
  }();
  return low;
}

}  // namespace

size_t remainingStackBytes() {
  const uintptr_t low = stackLowOfThisThread();
  // The frame address is on the real stack also when the sanitizer keeps
  // locals on a separate one.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0) return SIZE_MAX;
  return here > low ? here - low : 0;
}

}  // namespace platform
