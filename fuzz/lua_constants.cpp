// The module-system readers on arbitrary text: header_operations.py-style
// operation names with their lists, a constants file and variables.txt.
// Property: whatever the text, every name kept is a word (letters, digits,
// '_'), flags hold only the two known bits, and every global-variable index
// is a line of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lua/module_names.h"

namespace {

bool isWord(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ModuleNames names;
  readOperationNamesText(names, text, "fuzz.py");
  for (const auto& [name, record] : names.operations) {
    if (!isWord(name) || record == nullptr) std::abort();
    if ((record->flags & ~(OperationRecord::kDestination | OperationRecord::kCanFail)) != 0) std::abort();
  }

  readConstantText(names.constants, text, "fuzz.txt", "fuzz", true);
  if (names.constants.size() != 1) std::abort();
  for (const ConstantEntry& entry : names.constants[0].entries)
    if (!isWord(entry.name)) std::abort();

  readGlobalVariableNamesText(names.globalVariables, text);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  for (const auto& [name, index] : names.globalVariables) {
    if (name.empty() || name.find('\n') != std::string::npos) std::abort();
    if (index < 0 || static_cast<size_t>(index) > lines) std::abort();
  }
  return 0;
}
