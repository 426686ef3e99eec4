#include "base/crash_report.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string executablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

// The enumeration callback: appends one module and asks for the next.
int addLoadedModule(dl_phdr_info* info, size_t, void* data) {
  auto* list = static_cast<LoadedModuleList*>(data);
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < low) low = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
  }
  if (low >= high) return 0;
  LoadedModule module;
  module.bias = info->dlpi_addr;
  module.base = info->dlpi_addr + low;
  module.size = high - low;
  if (info->dlpi_name && info->dlpi_name[0]) {
    module.path = info->dlpi_name;
  } else if (list->empty()) {
    module.path = executablePath();  // the executable comes first, unnamed
  }
  size_t slash = module.path.rfind('/');
  module.name = slash == std::string::npos ? module.path : module.path.substr(slash + 1);
  list->push_back(std::move(module));
  return 0;
}

// Reads memory that may not be mapped, without faulting.
bool safeRead(uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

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

LoadedModuleList listLoadedModules() {
  LoadedModuleList list;
  dl_iterate_phdr(addLoadedModule, &list);
  return list;
}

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
  if (!inSomeModule(modules, record.pc) && safeRead(record.sp, &top, sizeof(top)) && inSomeModule(modules, top)) {
    frames.push_back(top);  // a call to a bad address left its return address on top
  }
  uint64_t fp = record.fp;
  for (int i = 0; i < 64 && fp != 0; ++i) {
    uint64_t pair[2];
    if ((fp & 7) != 0 || !safeRead(fp, pair, sizeof(pair)) || pair[1] == 0) break;
    frames.push_back(pair[1]);
    if (pair[0] <= fp || pair[0] - fp > (64u << 20)) break;
    fp = pair[0];
  }
  return frames;
}

// A module file mapped for its symbol tables.
struct SymbolResolver::MappedFile {
  void* map = MAP_FAILED;
  size_t size = 0;
  struct Table {
    const Elf64_Sym* symbols = nullptr;
    size_t count = 0;
    const char* strings = nullptr;
    size_t stringsSize = 0;
  };
  Table tables[2];  // .symtab, then .dynsym

  explicit MappedFile(const std::string& path) {
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      size = static_cast<size_t>(st.st_size);
      map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (map == MAP_FAILED) return;
    const auto* bytes = static_cast<const unsigned char*>(map);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return;
    if (header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shoff == 0 || header->e_shoff > size ||
        header->e_shnum > (size - header->e_shoff) / sizeof(Elf64_Shdr)) {
      return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
      const Elf64_Shdr& s = sections[i];
      int slot = s.sh_type == SHT_SYMTAB ? 0 : s.sh_type == SHT_DYNSYM ? 1 : -1;
      if (slot < 0 || s.sh_link >= header->e_shnum) continue;
      const Elf64_Shdr& str = sections[s.sh_link];
      if (s.sh_offset > size || s.sh_size > size - s.sh_offset || str.sh_offset > size ||
          str.sh_size > size - str.sh_offset || str.sh_size == 0) {
        continue;
      }
      Table& t = tables[slot];
      t.symbols = reinterpret_cast<const Elf64_Sym*>(bytes + s.sh_offset);
      t.count = s.sh_size / sizeof(Elf64_Sym);
      t.strings = reinterpret_cast<const char*>(bytes + str.sh_offset);
      t.stringsSize = str.sh_size;
    }
  }

  ~MappedFile() {
    if (map != MAP_FAILED) ::munmap(map, size);
  }

  // The function symbol holding the link-time address: its name and start.
  bool lookup(uint64_t address, std::string& name, uint64_t& start) const {
    for (const Table& t : tables) {
      const Elf64_Sym* best = nullptr;
      for (size_t i = 0; i < t.count; ++i) {
        const Elf64_Sym& sym = t.symbols[i];
        int type = ELF64_ST_TYPE(sym.st_info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_value > address) {
          continue;
        }
        if (sym.st_size != 0 && address >= sym.st_value + sym.st_size) continue;
        if (!best || sym.st_value > best->st_value) best = &sym;
      }
      if (best && best->st_name < t.stringsSize) {
        const char* raw = t.strings + best->st_name;
        size_t length = strnlen(raw, t.stringsSize - best->st_name);
        name.assign(raw, length);
        int status = 0;
        char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        if (demangled && status == 0) name = demangled;
        std::free(demangled);
        start = best->st_value;
        return true;
      }
    }
    return false;
  }
};

SymbolResolver::SymbolResolver(const LoadedModuleList& modules) : modules_(modules) {
  files_.resize(modules.size(), nullptr);
}

SymbolResolver::~SymbolResolver() {
  for (MappedFile* f : files_) delete f;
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
  if (!files_[index]) files_[index] = new MappedFile(module->path);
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

std::string readWholeFile(const char* path) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  // Read straight into the string: the crash handler may run on a small
  // signal stack.
  size_t used = 0;
  for (;;) {
    if (text.size() - used < 4096) text.resize(text.size() + 16384);
    ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  text.resize(used);
  ::close(fd);
  return text;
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
  std::string self = readWholeFile("/proc/self/status");
  int64_t anonymous = procFieldBytes(self, "RssAnon");
  int64_t swapped = procFieldBytes(self, "VmSwap");
  if (anonymous >= 0) status.commitBytes = anonymous + (swapped > 0 ? swapped : 0);
  status.workingSetBytes = procFieldBytes(self, "VmRSS");
  status.availableBytes = procFieldBytes(readWholeFile("/proc/meminfo"), "MemAvailable");
  return status;
}
