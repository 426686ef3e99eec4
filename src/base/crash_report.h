// The pieces of a crash report: the loaded modules, the stack walk with
// symbol names, the memory figures. Used by the crash handler (crash.cpp)
// and by its tests. Everything used during a crash works in a signal
// handler: fixed buffers, no allocation, no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"
#include "platform/loaded_modules.h"

// One crash as the handler sees it.
struct CrashRecord {
  uint32_t code = 0;
  uint64_t params[4] = {};
  int paramCount = 0;
  // Signals only: the signal, its si_code, the fault address and the
  // faulting context (a ucontext_t).
  int signal = 0;
  int signalCode = 0;
  uint64_t faultAddress = 0;
  const void* context = nullptr;
  // Where the report's stack starts: the faulting instruction for a signal,
  // the caller of raiseProgramException otherwise.
  uint64_t pc = 0;
  uint64_t sp = 0;
  uint64_t fp = 0;
  // The what() of an exception caught nowhere, when it has one.
  const char* uncaughtWhat = nullptr;
};

// The modules mapped into the process (platform/loaded_modules.h).
using LoadedModule = platform::LoadedModule;
using LoadedModuleList = platform::LoadedModuleList;
using platform::listLoadedModules;

// The frames of the crashing stack, innermost first: the program counter of
// each frame (return addresses after the first).
struct CrashFrames {
  static constexpr int kCapacity = 128;
  uint64_t pc[kCapacity];
  int count = 0;
};
void walkCrashStack(const CrashRecord& record, const LoadedModuleList& modules, CrashFrames& frames);

// Loads what the stack walk needs (the unwinder and its tables) by walking
// the calling thread's stack once; called when the handlers are installed,
// so that a crash never loads anything.
void warmUpStackWalk();

// One frame of the report. The texts point into the module list or the
// mapped symbol tables.
struct FrameInfo {
  uint64_t pc = 0;
  std::string_view moduleName = "??";
  // pc minus the module's load bias: the link-time address, which is what
  // the module's symbol tables and addr2line use.
  uint64_t moduleOffset = 0;
  // As the symbol table holds it (a C++ name stays mangled: demangling
  // allocates; c++filt reads it back).
  std::string_view symbol = "??";
  uint64_t symbolOffset = 0;
};

// Resolves frames to modules and symbols (from the modules' ELF symbol
// tables). Each module file is mapped once, on first use, and stays mapped.
class SymbolResolver {
 public:
  explicit SymbolResolver(const LoadedModuleList& modules);
  SymbolResolver(const SymbolResolver&) = delete;
  SymbolResolver& operator=(const SymbolResolver&) = delete;

  // returnAddress: pc is a return address; its call instruction (pc - 1)
  // is looked up.
  FrameInfo resolve(uint64_t pc, bool returnAddress);

 private:
  const LoadedModuleList& modules_;
  platform::ModuleSymbols files_[LoadedModuleList::kCapacity];
};

// "- 0x%08llX %s+0x%llX (%s+0x%llX)"
void formatFrameLine(const FrameInfo& frame, platform::FixedText& out);
std::string formatFrameLine(const FrameInfo& frame);

// The overlay product whose module file name contains a known pattern, or
// null.
const char* findOverlayName(std::string_view moduleFileName);

// Memory figures of the process and the machine, in bytes; -1 when unknown.
struct MemoryStatus {
  int64_t commitBytes = -1;      // private memory: resident anonymous + swapped
  int64_t workingSetBytes = -1;  // resident set
  int64_t availableBytes = -1;   // the machine's available memory
};
// Read from /proc through fixed buffers.
MemoryStatus readMemoryStatus();

// The first line of text that starts with key and then separator ("VmRSS:"
// in /proc texts, "NAME=" in os-release): true, with value set to the rest
// of that line; false when no line does.
bool findKeyedLine(std::string_view text, std::string_view key, char separator, std::string_view& value);

// The value in kB of a "Key:   123 kB" line of a /proc text, in bytes; -1
// when the key is missing.
int64_t procFieldBytes(std::string_view text, std::string_view key);
