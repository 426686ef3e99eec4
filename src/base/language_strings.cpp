#include "base/language_strings.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/paths.h"
#include "platform/bounded_read.h"
#include "platform/init_order.h"
#include "platform/paths.h"

std::unordered_map<std::string, EngineString> gLanguageStrings
    TOLVARK_INIT_ORDER(kInitLanguageStrings);
EngineString gLanguageCode TOLVARK_INIT_ORDER(kInitLanguageStrings);
EngineString gLanguageMissText TOLVARK_INIT_ORDER(kInitLanguageStrings);

namespace {

// One read of a line takes at most this many bytes; a longer line is read in
// pieces, each of which counts as a line.
constexpr size_t kLineBufferSize = 5000;

// One language file, read whole when it fits in kMaxLanguageFileBytes and in
// bytesLeft (what its folder may still read), which it then lowers.
void loadLanguageFile(const EngineString& logical, int64_t& bytesLeft) {
  // A module's language file is read as the module's (the file gate).
  std::string bytes;
  const int64_t limit = std::min(kMaxLanguageFileBytes, bytesLeft);
  const int code = readGameFile(logical.view(), limit, bytes);
  if (code == platform::kFileTooLarge) {
    if (limit < kMaxLanguageFileBytes)
      logWarningOnConsole("%s skipped: the language files of a folder are limited to %lld bytes in all",
                          logical.c_str(), static_cast<long long>(kMaxLanguageFolderBytes));
    return;
  }
  if (code != 0) {
    // Listed but unreadable: skipped (a link out of the module is said).
    warnFileRefusal();
    return;
  }
  bytesLeft -= static_cast<int64_t>(bytes.size());
  std::string_view rest(bytes);
  bool first = true;
  bool warned = false;
  while (!rest.empty()) {
    // As a line read of kLineBufferSize bytes takes it: up to and with the
    // line feed, at most kLineBufferSize - 1 bytes, ending at a zero byte.
    size_t take = std::min(rest.find('\n'), rest.size() - 1) + 1;
    take = std::min(take, kLineBufferSize - 1);
    std::string_view line = rest.substr(0, take);
    rest.remove_prefix(take);
    line = line.substr(0, line.find('\0'));
    if (first && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
      // A file written with CR LF line ends reads the same as one with LF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (!addLanguageLine(line) && !warned) {
      warned = true;
      logWarningOnConsole("%s: more than %zu language strings, the new ones skipped", logical.c_str(),
                          kMaxLanguageStrings);
    }
  }
}

}  // namespace

bool addLanguageLine(std::string_view line) {
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos) return true;
  size_t idEnd = bar;
  if (bar > 1 && line[bar - 1] == '"') --idEnd;
  const std::string id(line.substr(0, idEnd));
  const bool known = gLanguageStrings.find(id) != gLanguageStrings.end();
  if (!known && gLanguageStrings.size() >= kMaxLanguageStrings) return false;
  size_t a = bar + 1;
  size_t b = line.size();
  if (b - a > 1 && line[a] == '"') ++a;
  if (b - a > 1 && line[b - 1] == '"') --b;
  EngineString text;
  text.assignBytes(line.data() + a, static_cast<int32_t>(b - a));
  if (known) {
    logWarningOnce("Duplicate language string %s", id.c_str());
  }
  text.replaceAll(EngineString("\\n"), EngineString("\n"));
  gLanguageStrings[id] = std::move(text);
  return true;
}

void loadLanguageFiles(const EngineString& base) {
  // The code comes from a user file or the registry: it names a folder, so
  // only plain names are used.
  if (gLanguageCode.empty() || !isValidName(gLanguageCode)) return;
  EngineString folder(base);
  folder.appendFormat("%s\\%s", kLanguagesFolder, gLanguageCode.c_str());
  int64_t bytesLeft = kMaxLanguageFolderBytes;
  for (const std::string& name : platform::listDirectory(folder.view(), false)) {
    EngineString path(folder);
    path.appendFormat("\\%s", name.c_str());
    if (platform::directoryExists(path.view())) continue;
    loadLanguageFile(path, bytesLeft);
  }
}

const EngineString* findLanguageString(const EngineString& id) {
  auto it = gLanguageStrings.find(id.str());
  return it == gLanguageStrings.end() ? nullptr : &it->second;
}

const EngineString& lookupLanguageString(const EngineString& id) {
  if (const EngineString* text = findLanguageString(id)) return *text;
  gLanguageMissText.assignCString("STR NOT FOUND: ");
  gLanguageMissText.append(id);
  return gLanguageMissText;
}

int32_t indexOfString(const std::vector<EngineString>& array, const EngineString& text) {
  for (size_t i = 0; i < array.size(); ++i) {
    if (array[i].length() == text.length() &&
        std::memcmp(array[i].data(), text.data(), static_cast<size_t>(text.length())) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}
