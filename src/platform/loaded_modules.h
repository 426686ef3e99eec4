// The modules (the executable and its shared libraries) mapped into the
// process, their ELF symbol tables, and a read of memory that may not be
// mapped. Used by the crash report's stack dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A module mapped into the process.
struct LoadedModule {
  std::string path;  // as the loader reports it (the executable's real path)
  std::string name;  // the file name, without the folder
  uint64_t base = 0;  // lowest mapped address
  uint64_t size = 0;  // bytes up to the end of the highest segment
  uint64_t bias = 0;  // load bias: mapped address minus link-time address
};
using LoadedModuleList = std::vector<LoadedModule>;

// The executable first, then the shared libraries in load order.
LoadedModuleList listLoadedModules();

// Copies size bytes at address into out without faulting; false when any
// of them is not readable.
bool readMemorySafely(uint64_t address, void* out, size_t size);

// The function symbols of one module file (.symtab, then .dynsym), read from
// the file mapped into memory while the object lives.
class ModuleSymbols {
 public:
  explicit ModuleSymbols(const std::string& path);
  ~ModuleSymbols();
  ModuleSymbols(const ModuleSymbols&) = delete;
  ModuleSymbols& operator=(const ModuleSymbols&) = delete;

  // The function symbol holding the link-time address: its demangled name
  // and its start. False when none does.
  bool lookup(uint64_t address, std::string& name, uint64_t& start) const;

 private:
  struct Table {
    const void* symbols = nullptr;
    size_t count = 0;
    const char* strings = nullptr;
    size_t stringsSize = 0;
  };
  void* map_ = nullptr;
  size_t size_ = 0;
  Table tables_[2];
};

}  // namespace platform
