#include "platform/loaded_modules.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace platform {
namespace {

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

}  // namespace

LoadedModuleList listLoadedModules() {
  LoadedModuleList list;
  dl_iterate_phdr(addLoadedModule, &list);
  return list;
}

bool readMemorySafely(uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

ModuleSymbols::ModuleSymbols(const std::string& path) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    size_ = static_cast<size_t>(st.st_size);
    map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (map == MAP_FAILED) return;
  map_ = map;
  const size_t size = size_;
  const auto* bytes = static_cast<const unsigned char*>(map_);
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
    Table& t = tables_[slot];
    t.symbols = bytes + s.sh_offset;
    t.count = s.sh_size / sizeof(Elf64_Sym);
    t.strings = reinterpret_cast<const char*>(bytes + str.sh_offset);
    t.stringsSize = str.sh_size;
  }
}

ModuleSymbols::~ModuleSymbols() {
  if (map_ != nullptr) ::munmap(map_, size_);
}

bool ModuleSymbols::lookup(uint64_t address, std::string& name, uint64_t& start) const {
  for (const Table& t : tables_) {
    const auto* symbols = static_cast<const Elf64_Sym*>(t.symbols);
    const Elf64_Sym* best = nullptr;
    for (size_t i = 0; i < t.count; ++i) {
      const Elf64_Sym& sym = symbols[i];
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

}  // namespace platform
