#include "base/crash_report.h"

#include <unwind.h>

#include <cinttypes>
#include <cstdio>

#include "platform/files.h"

namespace {

struct UnwindState {
  static constexpr int kMaxFrames = 128;
  uint64_t frames[kMaxFrames];
  int count = 0;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* arg) {
  auto* state = static_cast<UnwindState*>(arg);
  int beforeInstruction = 0;
  uint64_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (ip == 0) return _URC_END_OF_STACK;
  state->frames[state->count++] = ip;
  return state->count >= UnwindState::kMaxFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

bool inSomeModule(const LoadedModuleList& modules, uint64_t pc) {
  for (const LoadedModule& m : modules) {
    if (pc >= m.base && pc < m.base + m.size) return true;
  }
  return false;
}

}  // namespace

std::vector<uint64_t> walkCrashStack(const CrashRecord& record) {
  UnwindState state;
  _Unwind_Backtrace(collectFrame, &state);
  std::vector<uint64_t> frames;
  for (int i = 0; i < state.count; ++i) {
    if (state.frames[i] == record.pc) {
      frames.assign(state.frames + i, state.frames + state.count);
      return frames;
    }
  }
  if (!record.context) {
    // Raised by the program: the walk holds the caller somewhere; when the
    // unwinder lost it, the whole walk is better than nothing.
    frames.assign(state.frames, state.frames + state.count);
    return frames;
  }
  // The unwinder could not cross the faulting frame (a jump to a bad
  // address, code without unwind tables): start at the faulting address and
  // follow the frame-pointer chain.
  frames.push_back(record.pc);
  LoadedModuleList modules = listLoadedModules();
  uint64_t top = 0;
  if (!inSomeModule(modules, record.pc) && platform::readMemorySafely(record.sp, &top, sizeof(top)) &&
      inSomeModule(modules, top)) {
    frames.push_back(top);  // a call to a bad address left its return address on top
  }
  uint64_t fp = record.fp;
  for (int i = 0; i < 64 && fp != 0; ++i) {
    uint64_t pair[2];
    if ((fp & 7) != 0 || !platform::readMemorySafely(fp, pair, sizeof(pair)) || pair[1] == 0) break;
    frames.push_back(pair[1]);
    if (pair[0] <= fp || pair[0] - fp > (64u << 20)) break;
    fp = pair[0];
  }
  return frames;
}

SymbolResolver::SymbolResolver(const LoadedModuleList& modules) : modules_(modules) {
  files_.resize(modules.size(), nullptr);
}

SymbolResolver::~SymbolResolver() {
  for (platform::ModuleSymbols* f : files_) delete f;
}

const LoadedModule* SymbolResolver::moduleAt(uint64_t pc) const {
  for (const LoadedModule& m : modules_) {
    if (pc >= m.base && pc < m.base + m.size) return &m;
  }
  return nullptr;
}

FrameInfo SymbolResolver::resolve(uint64_t pc, bool returnAddress) {
  FrameInfo frame;
  frame.pc = pc;
  frame.moduleOffset = pc;
  const LoadedModule* module = moduleAt(returnAddress && pc > 0 ? pc - 1 : pc);
  if (!module) return frame;
  size_t index = static_cast<size_t>(module - modules_.data());
  frame.moduleName = module->name;
  frame.moduleOffset = pc - module->bias;
  if (!files_[index]) files_[index] = new platform::ModuleSymbols(module->path);
  std::string name;
  uint64_t start = 0;
  uint64_t lookupAddress = frame.moduleOffset - (returnAddress && frame.moduleOffset > 0 ? 1 : 0);
  if (files_[index]->lookup(lookupAddress, name, start)) {
    frame.symbol = name;
    frame.symbolOffset = frame.moduleOffset - start;
  }
  return frame;
}

std::string formatFrameLine(const FrameInfo& frame) {
  char head[64];
  std::snprintf(head, sizeof(head), "- 0x%08" PRIX64 " ", frame.pc);
  char offset[32];
  std::string line = head;
  line += frame.moduleName;
  std::snprintf(offset, sizeof(offset), "+0x%" PRIX64 " (", frame.moduleOffset);
  line += offset;
  line += frame.symbol;
  std::snprintf(offset, sizeof(offset), "+0x%" PRIX64 ")", frame.symbolOffset);
  line += offset;
  return line;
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
  MemoryStatus status;
  std::string self;
  platform::readWholeFile("/proc/self/status", self);
  std::string meminfo;
  platform::readWholeFile("/proc/meminfo", meminfo);
  int64_t anonymous = procFieldBytes(self, "RssAnon");
  int64_t swapped = procFieldBytes(self, "VmSwap");
  if (anonymous >= 0) status.commitBytes = anonymous + (swapped > 0 ? swapped : 0);
  status.workingSetBytes = procFieldBytes(self, "VmRSS");
  status.availableBytes = procFieldBytes(meminfo, "MemAvailable");
  return status;
}
