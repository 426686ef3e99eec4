// The modules (the executable and its shared libraries) mapped into the
// process, their ELF symbol tables, and a read of memory that may not be
// mapped. Used by the crash report's stack dump, so everything here works
// in a signal handler: fixed tables, files read with plain system calls,
// no allocation and no lock (the module list comes from /proc/self/maps,
// not from the dynamic loader, whose lock the crashed code may hold).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// A module mapped into the process.
struct LoadedModule {
  char path[512] = {};       // as /proc/self/maps names the file
  uint32_t nameOffset = 0;   // where the file name starts in path
  uint64_t base = 0;         // lowest mapped address
  uint64_t size = 0;         // bytes up to the end of the highest segment
  uint64_t bias = 0;         // load bias: mapped address minus link-time address

  // The file name, without the folder.
  const char* name() const { return path + nameOffset; }
};

// The executable first, then the shared libraries in address order of their
// first mapping, at most kCapacity of them; and the extent of the program's
// heap (the "[heap]" mapping, 0 when there is none).
struct LoadedModuleList {
  static constexpr int kCapacity = 192;
  LoadedModule modules[kCapacity];
  int count = 0;
  uint64_t heapBytes = 0;

  // The module whose range holds pc, or null.
  const LoadedModule* find(uint64_t pc) const;
};

// Fills list from /proc/self/maps.
void listLoadedModules(LoadedModuleList& list);

// Copies size bytes at address into out without faulting; false when any
// of them is not readable.
bool readMemorySafely(uint64_t address, void* out, size_t size);

// The function symbols of one module file (.symtab, then .dynsym), read from
// the file mapped into memory. The mapping stays for the life of the process
// (the crash handler ends it); names point into it.
class ModuleSymbols {
 public:
  // Maps the file; false when it cannot be read or is no 64-bit ELF file.
  bool open(const char* path);
  bool isOpen() const { return map_ != nullptr; }

  // The function symbol holding the link-time address: its (mangled) name
  // and its start. False when none does.
  bool lookup(uint64_t address, std::string_view& name, uint64_t& start) const;

 private:
  struct Table {
    const void* symbols = nullptr;
    size_t count = 0;
    const char* strings = nullptr;
    size_t stringsSize = 0;
  };
  const void* map_ = nullptr;
  size_t size_ = 0;
  Table tables_[2];
};

}  // namespace platform
