#include "base/language_strings.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/paths.h"
#include "platform/file_gate.h"
#include "platform/init_order.h"
#include "platform/paths.h"

std::unordered_map<std::string, EngineString> gLanguageStrings
    TOLVARK_INIT_ORDER(kInitLanguageStrings);
EngineString gLanguageCode TOLVARK_INIT_ORDER(kInitLanguageStrings);
EngineString gLanguageMissText TOLVARK_INIT_ORDER(kInitLanguageStrings);

namespace {

// One read of a line takes at most this many bytes; a longer line is read in
// pieces, each of which counts as a line.
constexpr int kLineBufferSize = 5000;

void loadLanguageFile(const EngineString& logical) {
  // A module's language file is opened as the module's (the file gate).
  const platform::ReadableFile opened = openGameFile(logical.view());
  platform::GatedFile gated{opened.fd, opened.size, 0};
  std::FILE* file = platform::streamOfGated(gated, "rb");
  if (file == nullptr) {
    // Listed but unreadable: skipped (a link out of the module is said).
    warnModuleLinkRefusal();
    return;
  }
  char buffer[kLineBufferSize];
  bool first = true;
  while (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
    std::string_view line(buffer, std::strlen(buffer));
    if (first && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
      // A file written with CR LF line ends reads the same as one with LF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    addLanguageLine(line);
  }
  std::fclose(file);
}

}  // namespace

void addLanguageLine(std::string_view line) {
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos) return;
  size_t idEnd = bar;
  if (bar > 1 && line[bar - 1] == '"') --idEnd;
  const std::string id(line.substr(0, idEnd));
  size_t a = bar + 1;
  size_t b = line.size();
  if (b - a > 1 && line[a] == '"') ++a;
  if (b - a > 1 && line[b - 1] == '"') --b;
  EngineString text;
  text.assignBytes(line.data() + a, static_cast<int32_t>(b - a));
  if (gLanguageStrings.find(id) != gLanguageStrings.end()) {
    logWarningOnce("Duplicate language string %s", id.c_str());
  }
  text.replaceAll(EngineString("\\n"), EngineString("\n"));
  gLanguageStrings[id] = std::move(text);
}

void loadLanguageFiles(const EngineString& base) {
  // The code comes from a user file or the registry: it names a folder, so
  // only plain names are used.
  if (gLanguageCode.empty() || !isValidName(gLanguageCode)) return;
  EngineString folder(base);
  folder.appendFormat("languages\\%s", gLanguageCode.c_str());
  for (const std::string& name : platform::listDirectory(folder.view(), false)) {
    EngineString path(folder);
    path.appendFormat("\\%s", name.c_str());
    if (platform::directoryExists(path.view())) continue;
    loadLanguageFile(path);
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
