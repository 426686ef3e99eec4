/*
 * Gathers the evidence for a crash report: the call stack as addresses, the module and symbol
 * behind an address, and the process's memory figures from /proc. A walk fills the frame list, the
 * resolver then turns each address into a FrameInfo, and the formatter appends it as text. The raw
 * walk and the /proc texts live in static buffers, so the crash-time functions are not reentrant
 * and serve one report. Lookups that fail leave defaults or -1 behind, so that a partial report
 * can still be written.
 */
#include "base/crash_report.h"

#include <unwind.h>


#include "platform/crash_io.h"

namespace {

struct UnwindState {
  uint64_t* frames;
  int capacity;
  int count = 0;
};

// Called by the unwinder once per frame, innermost first. The capacity is checked after storing,
// so it must be at least 1.
_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* arg) {
  auto* state = static_cast<UnwindState*>(arg);
  int beforeInstruction = 0;
  uint64_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (ip == 0) return _URC_END_OF_STACK;
  state->frames[state->count++] = ip;
  return state->count >= state->capacity ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// The raw walk: static, as the handler runs once and its stack may be small.
uint64_t gWalk[CrashFrames::kCapacity];

}  // namespace

// The addresses are discarded; the walk runs only so that the unwinder's first-use work is done
// before a signal handler needs it.
void warmUpStackWalk() {
  uint64_t frames[8];
  UnwindState state{frames, 8};
  _Unwind_Backtrace(collectFrame, &state);
}

// Drops the handler's own frames by starting at the one equal to record.pc: a walk of {handler,
// trampoline, pc, main} yields {pc, main}.
void walkCrashStack(const CrashRecord& record, const LoadedModuleList& modules, CrashFrames& frames) {
  frames.count = 0;
  UnwindState state{gWalk, CrashFrames::kCapacity};
  _Unwind_Backtrace(collectFrame, &state);
  auto take = [&](int from) {
    for (int i = from; i < state.count && frames.count < CrashFrames::kCapacity; ++i) {
      frames.pc[frames.count++] = gWalk[i];
    }
  };
  for (int i = 0; i < state.count; ++i) {
    if (gWalk[i] == record.pc) {
      take(i);
      return;
    }
  }
  if (!record.context) {
    // Raised by the program: the walk holds the caller somewhere; when the
    // unwinder lost it, the whole walk is better than nothing.
    take(0);
    return;
  }
  // The unwinder could not cross the faulting frame (a jump to a bad
  // address, code without unwind tables): start at the faulting address and
  // follow the frame-pointer chain.
  frames.pc[frames.count++] = record.pc;
  uint64_t top = 0;
  // Only a pc outside every module suggests a bad jump, and the word at sp counts only if it
  // points into a module.
  if (!modules.find(record.pc) && platform::readMemorySafely(record.sp, &top, sizeof(top)) && modules.find(top)) {
    frames.pc[frames.count++] = top;  // a call to a bad address left its return address on top
  }
  uint64_t fp = record.fp;
  for (int i = 0; i < 64 && fp != 0 && frames.count < CrashFrames::kCapacity; ++i) {
    uint64_t pair[2];
    // pair[0] is the caller's saved frame pointer and pair[1] the return address; the pointer may
    // be garbage, hence the checked read.
    if ((fp & 7) != 0 || !platform::readMemorySafely(fp, pair, sizeof(pair)) || pair[1] == 0) break;
    frames.pc[frames.count++] = pair[1];
    // Callers' frames lie higher on the stack, so demanding growth rules out loops; a gap above 64
    // MiB also ends the chain, with the address just read kept.
    if (pair[0] <= fp || pair[0] - fp > (64u << 20)) break;
    fp = pair[0];
  }
}

SymbolResolver::SymbolResolver(const LoadedModuleList& modules) : modules_(modules) {}

// A return address may already belong to the next function when the call was the last instruction,
// so lookups use one byte less. For a function at 0x1000 whose final call ends at 0x1020, 0x101f
// is looked up but +0x20 is reported.
FrameInfo SymbolResolver::resolve(uint64_t pc, bool returnAddress) {
  FrameInfo frame;
  frame.pc = pc;
  frame.moduleOffset = pc;
  const LoadedModule* module = modules_.find(returnAddress && pc > 0 ? pc - 1 : pc);
  if (!module) return frame;
  // Files are indexed by the module's position in the list and stay open for later frames.
  platform::ModuleSymbols& file = files_[module - modules_.modules];
  frame.moduleName = module->name();
  frame.moduleOffset = pc - module->bias;
  if (!file.isOpen() && !file.open(module->path)) return frame;
  std::string_view name;
  uint64_t start = 0;
  uint64_t lookupAddress = frame.moduleOffset - (returnAddress && frame.moduleOffset > 0 ? 1 : 0);
  if (file.lookup(lookupAddress, name, start)) {
    frame.symbol = name;
    frame.symbolOffset = frame.moduleOffset - start;
  }
  return frame;
}

// Appends without clearing, so a reused buffer must be cleared first.
void formatFrameLine(const FrameInfo& frame, platform::FixedText& out) {
  out.add("- 0x").addHex(frame.pc, 8).add(' ').add(frame.moduleName).add("+0x").addHex(frame.moduleOffset);
  out.add(" (").add(frame.symbol).add("+0x").addHex(frame.symbolOffset).add(')');
}

std::string formatFrameLine(const FrameInfo& frame) {
  platform::FixedTextBuffer<1024> line;
  formatFrameLine(frame, line);
  return std::string(line.view());
}

const char* findOverlayName(std::string_view moduleFileName) {
  static constexpr struct {
    const char* pattern;
    const char* product;
  } kOverlays[] = {
      {"ts3overlay_hook", "TeamSpeak 3 Overlay"},
      {"DxtoryCore", "Dxtory"},
      {"BfLLR", "Bigfoot Networks/Killer Gaming Device Driver"},
      {"gameoverlayrenderer", "Steam Overlay"},
      {"RTSSHooks", "MSI Afterburner"},
      {"AppProfiles", "RadeonPro"},
  };
  for (const auto& overlay : kOverlays) {
    if (moduleFileName.find(overlay.pattern) != std::string_view::npos) return overlay.product;
  }
  return nullptr;
}

// The separator must follow the key directly, so a longer key with the same beginning does not
// match. The value is a view into text, leading blanks included, and is untouched when nothing is
// found.
bool findKeyedLine(std::string_view text, std::string_view key, char separator, std::string_view& value) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == separator) {
      value = line.substr(key.size() + 1);
      return true;
    }
  }
  return false;
}

// Takes the first run of digits as kibibytes: "  1234 kB" gives 1263616. A missing key, no digits
// or an overflow gives -1.
int64_t procFieldBytes(std::string_view text, std::string_view key) {
  std::string_view field;
  if (!findKeyedLine(text, key, ':', field)) return -1;
  int64_t value = 0;
  bool digits = false;
  for (char c : field) {
    if (c >= '0' && c <= '9') {
      if (value > (INT64_MAX - 9) / 10) return -1;
      value = value * 10 + (c - '0');
      digits = true;
    } else if (digits) {
      break;
    }
  }
  if (!digits || value > INT64_MAX / 1024) return -1;
  return value * 1024;
}

MemoryStatus readMemoryStatus() {
  // Static: called once, by the crash handler, whose stack may be small.
  static char self[8192];
  static char meminfo[8192];
  MemoryStatus status;
  size_t selfSize = platform::crashReadFile("/proc/self/status", self, sizeof(self));
  size_t meminfoSize = platform::crashReadFile("/proc/meminfo", meminfo, sizeof(meminfo));
  std::string_view selfText(self, selfSize);
  int64_t anonymous = procFieldBytes(selfText, "RssAnon");
  int64_t swapped = procFieldBytes(selfText, "VmSwap");
  // A missing swap figure counts as zero, but without the anonymous figure commitBytes keeps its
  // default.
  if (anonymous >= 0) status.commitBytes = anonymous + (swapped > 0 ? swapped : 0);
  status.workingSetBytes = procFieldBytes(selfText, "VmRSS");
  status.availableBytes = procFieldBytes(std::string_view(meminfo, meminfoSize), "MemAvailable");
  return status;
}
