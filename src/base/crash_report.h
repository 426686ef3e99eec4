// The pieces of a crash report: the loaded modules, the stack walk with
// symbol names, the memory figures. Used by the crash handler (crash.cpp)
// and by its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
std::vector<uint64_t> walkCrashStack(const CrashRecord& record);

// One frame of the report.
struct FrameInfo {
  uint64_t pc = 0;
  std::string moduleName = "??";
  // pc minus the module's load bias: the link-time address, which is what
  // the module's symbol tables and addr2line use.
  uint64_t moduleOffset = 0;
  std::string symbol = "??";
  uint64_t symbolOffset = 0;
};

// Resolves frames to modules and symbols (from the modules' ELF symbol
// tables, demangled). Keeps the module files mapped while it lives.
class SymbolResolver {
 public:
  explicit SymbolResolver(const LoadedModuleList& modules);
  ~SymbolResolver();
  SymbolResolver(const SymbolResolver&) = delete;
  SymbolResolver& operator=(const SymbolResolver&) = delete;

  // returnAddress: pc is a return address; its call instruction (pc - 1)
  // is looked up.
  FrameInfo resolve(uint64_t pc, bool returnAddress);
  // The module holding pc, or null.
  const LoadedModule* moduleAt(uint64_t pc) const;

 private:
  const LoadedModuleList& modules_;
  std::vector<platform::ModuleSymbols*> files_;
};

// "- 0x%08llX %s+0x%llX (%s+0x%llX)"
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
MemoryStatus readMemoryStatus();

// The first line of text that starts with key and then separator ("VmRSS:"
// in /proc texts, "NAME=" in os-release): true, with value set to the rest
// of that line; false when no line does.
bool findKeyedLine(std::string_view text, std::string_view key, char separator, std::string_view& value);

// The value in kB of a "Key:   123 kB" line of a /proc text, in bytes; -1
// when the key is missing.
int64_t procFieldBytes(std::string_view text, std::string_view key);
