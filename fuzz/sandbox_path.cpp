// The Lua sandbox's path walk on arbitrary paths. Property: a path it
// accepts is at most kMaxScriptPathBytes long and, read with every ".." (and
// every longer run of dots) as a step up, lies under the Lua folder or under
// the storage root, and holds no ':' or '!'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/lua_sandbox.h"

namespace {

const std::string kLua = "Modules\\T\\lua\\";
const std::string kStorage = "YOT\\T\\";

// The folders of a logical path after walking it; nothing when it climbs
// above its start.
std::optional<std::vector<std::string>> walk(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    const bool dotsOnly = !part.empty() && part.find_first_not_of('.') == std::string::npos;
    if (dotsOnly && part.size() >= 2) {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

bool beginsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  if (parts.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (parts[i] != prefix[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> mapped = mapSandboxPath(path, kLua, kStorage);
  if (!mapped) return 0;
  if (size > kMaxScriptPathBytes) std::abort();
  if (mapped->find(':') != std::string::npos || mapped->find('!') != std::string::npos) std::abort();
  const auto parts = walk(*mapped);
  if (!parts) std::abort();
  if (!beginsWith(*parts, {"Modules", "T", "lua"}) && !beginsWith(*parts, {"YOT"})) std::abort();
  if (!hasStoragePrefix(path) && !beginsWith(*parts, {"Modules", "T", "lua"})) std::abort();
  return 0;
}
