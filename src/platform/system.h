// Facts about the machine and the running process: the kernel, the
// processors, the heap, thread ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The kernel's own description (uname); ok is false when it cannot be read.
struct KernelInfo {
  bool ok = false;
  std::string name;     // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string machine;  // "x86_64"
};
KernelInfo kernelInfo();

// Processors online; at least 1.
int32_t onlineProcessorCount();

// The processor's vendor text, its brand text (when it has one) and the
// hyper-threading flag, as the processor reports them.
struct ProcessorIdentity {
  std::string vendor;
  std::string brand;
  bool hasBrand = false;
  bool hyperThreading = false;
};
ProcessorIdentity processorIdentity();

// The kernel's id of the calling thread (the process id on the main thread).
int32_t currentThreadId();

// Bytes of the calling thread's stack left below the caller's frame (the
// stack grows down to the limit the system set for this thread: its
// attributes, for the main thread the stack size limit). Large when the
// bounds cannot be read.
size_t remainingStackBytes();

}  // namespace platform
