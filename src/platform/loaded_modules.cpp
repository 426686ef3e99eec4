/*
 * Turns the text of /proc/self/maps into a table of ELF modules, and finds the function that holds
 * an address in a module's file. listLoadedModules reads the maps line by line and checks each
 * candidate mapping through describeModule, which takes the extent from program headers copied out
 * of memory with readMemorySafely. ModuleSymbols works on the file instead: open must succeed
 * before lookup has tables to search. Lookup takes link-time addresses, so a running address needs
 * its module's bias subtracted first.
 */
#include "platform/loaded_modules.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// One line of /proc/self/maps at a time, read through a fixed buffer.
class MapsReader {
 public:
  MapsReader() : fd_(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
  ~MapsReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  MapsReader(const MapsReader&) = delete;
  MapsReader& operator=(const MapsReader&) = delete;

  // The next line without its '\n'; false at the end. A line longer than
  // the buffer is cut.
  bool next(std::string_view& line) {
    for (;;) {
      // The returned view points into buffer_, so it holds only until the following call, which
      // may move or overwrite those bytes.
      const char* newline = static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
      if (newline) {
        line = std::string_view(buffer_ + start_, static_cast<size_t>(newline - (buffer_ + start_)));
        start_ = static_cast<size_t>(newline - buffer_) + 1;
        return true;
      }
      if (start_ == 0 && end_ == sizeof(buffer_)) {  // no room: cut the line
        line = std::string_view(buffer_, end_);
        start_ = end_ = 0;
        skipRestOfLine_ = true;
        return true;
      }
      // Moving the unfinished line to the front makes room behind it. The full-buffer case has
      // already returned, so the read below asks for at least one byte and a result of 0 means the
      // end of the file.
      std::memmove(buffer_, buffer_ + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      ssize_t n = fd_ >= 0 ? ::read(fd_, buffer_ + end_, sizeof(buffer_) - end_) : 0;
      // A read error ends the text just as the end of the file does. A last line without '\n' is
      // still handed out once.
      if (n <= 0) {
        if (end_ == 0) return false;
        line = std::string_view(buffer_, end_);
        end_ = 0;
        return true;
      }
      end_ += static_cast<size_t>(n);
      // After a cut line, input is dropped up to and including the next '\n', so the tail is not
      // taken for a line of its own.
      if (skipRestOfLine_) {
        const char* nl = static_cast<const char*>(std::memchr(buffer_, '\n', end_));
        if (!nl) {
          end_ = 0;
          continue;
        }
        start_ = static_cast<size_t>(nl - buffer_) + 1;
        skipRestOfLine_ = false;
      }
    }
  }

 private:
  int fd_;
  char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
  bool skipRestOfLine_ = false;
};

// Stops at the first character that is no lower-case hex digit and leaves pos on it: "7f10-" gives
// 0x7f10 with pos at the '-'. Without digits the result is 0 and pos stays.
uint64_t parseHex(std::string_view text, size_t& pos) {
  uint64_t value = 0;
  while (pos < text.size()) {
    char c = text[pos];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
    ++pos;
  }
  return value;
}

void skipField(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] != ' ') ++pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// The extent and bias of the ELF module whose file starts at start: read
// from its program headers in memory. False when no ELF image is there.
bool describeModule(uint64_t start, LoadedModule& module) {
  Elf64_Ehdr header;
  if (!readMemorySafely(start, &header, sizeof(header))) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 64) {
    return false;
  }
  // Fixed storage on the stack; the limit of 64 on e_phnum above keeps the copy inside it.
  Elf64_Phdr headers[64];
  if (!readMemorySafely(start + header.e_phoff, headers, header.e_phnum * sizeof(Elf64_Phdr))) return false;
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  uint64_t firstOffsetVaddr = 0;
  bool haveFirst = false;
  for (int i = 0; i < header.e_phnum; ++i) {
    const Elf64_Phdr& ph = headers[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < low) low = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
    if (!haveFirst && ph.p_offset == 0) {
      firstOffsetVaddr = ph.p_vaddr;
      haveFirst = true;
    }
  }
  // Without a PT_LOAD segment low stays UINT64_MAX and high 0, which fails here. For a library
  // linked at 0, mapped at 0x7f0000000000 and ending at 0x5000, bias and base are both
  // 0x7f0000000000 and size is 0x5000.
  if (low >= high || !haveFirst) return false;
  // The segment with file offset 0 is the mapping at start.
  module.bias = start - firstOffsetVaddr;
  module.base = module.bias + low;
  module.size = high - low;
  return true;
}

}  // namespace

const LoadedModule* LoadedModuleList::find(uint64_t pc) const {
  for (int i = 0; i < count; ++i) {
    if (pc >= modules[i].base && pc < modules[i].base + modules[i].size) return &modules[i];
  }
  return nullptr;
}

void listLoadedModules(LoadedModuleList& list) {
  list.count = 0;
  list.heapBytes = 0;
  char self[512];
  ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  MapsReader maps;
  std::string_view line;
  int executable = -1;
  while (maps.next(line)) {
    // "start-end perms offset dev inode   path"
    size_t pos = 0;
    uint64_t start = parseHex(line, pos);
    ++pos;
    uint64_t end = parseHex(line, pos);
    // pos stands on the space after the end address, so this call only steps over that space to
    // the permissions.
    skipField(line, pos);
    skipField(line, pos);  // permissions
    size_t offsetPos = pos;
    uint64_t offset = parseHex(line, offsetPos);
    skipField(line, pos);  // offset
    skipField(line, pos);  // device
    skipField(line, pos);  // inode
    std::string_view path = line.substr(pos < line.size() ? pos : line.size());
    if (path == "[heap]") {
      list.heapBytes += end - start;
      continue;
    }
    // The ELF header lies at file offset 0, so other mappings cannot start a module. A full list
    // skips the line but does not end the loop, as a heap line may still follow.
    if (offset != 0 || path.empty() || path[0] != '/' || list.count >= LoadedModuleList::kCapacity) continue;
    if (list.find(start)) continue;  // a second mapping inside a known module
    // The entry is filled in place and counts only once count is raised below, so a mapping that
    // fails describeModule leaves the slot for the next one.
    LoadedModule& module = list.modules[list.count];
    if (!describeModule(start, module)) continue;
    size_t length = path.size() < sizeof(module.path) - 1 ? path.size() : sizeof(module.path) - 1;
    std::memcpy(module.path, path.data(), length);
    module.path[length] = 0;
    const char* slash = std::strrchr(module.path, '/');
    module.nameOffset = slash ? static_cast<uint32_t>(slash + 1 - module.path) : 0;
    // readlink adds no terminating zero, so the lengths are compared before the bytes.
    if (executable < 0 && selfLength > 0 && static_cast<size_t>(selfLength) == length &&
        std::memcmp(self, module.path, length) == 0) {
      executable = list.count;
    }
    ++list.count;
  }
  // The executable comes first.
  if (executable > 0) {
    LoadedModule first = list.modules[executable];
    // Shifting the earlier entries up by one keeps their address order: a, b, exe, c becomes exe,
    // a, b, c.
    for (int i = executable; i > 0; --i) list.modules[i] = list.modules[i - 1];
    list.modules[0] = first;
  }
}

bool readMemorySafely(uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // The kernel does the copy, so an unmapped address gives an error or a short count where a plain
  // load would raise a signal. After false, out may be partly written.
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool ModuleSymbols::open(const char* path) {
  // An object stays with its first file: once mapped, a further call returns true without looking
  // at path.
  if (map_ || !path || !path[0]) return map_ != nullptr;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  void* map = MAP_FAILED;
  // The file must be larger than an ELF header, so the header fields read below lie inside the
  // mapping.
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    size_ = static_cast<size_t>(st.st_size);
    map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (map == MAP_FAILED) return false;
  map_ = map;
  const size_t size = size_;
  const auto* bytes = static_cast<const unsigned char*>(map_);
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return true;
  // Testing e_shoff against size first keeps the subtraction from wrapping, and dividing the
  // remaining bytes avoids a product that could overflow.
  if (header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shoff == 0 || header->e_shoff > size ||
      header->e_shnum > (size - header->e_shoff) / sizeof(Elf64_Shdr)) {
    return true;
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& s = sections[i];
    // The slot sets the search order of lookup: .symtab in 0 before .dynsym in 1. For both kinds
    // sh_link is the index of the string table with the names.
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
  return true;
}

bool ModuleSymbols::lookup(uint64_t address, std::string_view& name, uint64_t& start) const {
  for (const Table& t : tables_) {
    const auto* symbols = static_cast<const Elf64_Sym*>(t.symbols);
    const Elf64_Sym* best = nullptr;
    for (size_t i = 0; i < t.count; ++i) {
      const Elf64_Sym& sym = symbols[i];
      int type = ELF64_ST_TYPE(sym.st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_value > address) {
        continue;
      }
      // A symbol of size 0 has no known end and stays a candidate for every higher address. With A
      // at 0x1000 of size 0 and B at 0x1200 of size 0x40, address 0x1234 gives B, while 0x1250
      // lies past B and gives A.
      if (sym.st_size != 0 && address >= sym.st_value + sym.st_size) continue;
      if (!best || sym.st_value > best->st_value) best = &sym;
    }
    // A name offset outside the string table drops this match, and the search goes on in the next
    // table.
    if (best && best->st_name < t.stringsSize) {
      const char* raw = t.strings + best->st_name;
      // The length is bounded by what is left of the string table, so a name without a terminating
      // zero ends with the table.
      name = std::string_view(raw, ::strnlen(raw, t.stringsSize - best->st_name));
      start = best->st_value;
      return true;
    }
  }
  return false;
}

}  // namespace platform
