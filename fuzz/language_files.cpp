// The language files: any file in the language folder loads without harm,
// and every plain line "id|text" (no quotes, no "\n" escape, no CR, an id
// not repeated later) is found under its id with its text. Lines longer than
// the reader's line buffer are read in pieces, so they are left out of the
// check.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/language_strings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file = fuzz::asText(data, size);
  fuzz::writeInput("languages/en/strings.csv", file);
  gLanguageStrings.clear();
  gLanguageCode = "en";
  EngineString base(fuzz::scratchFolder().c_str());
  base.appendChar('\\');
  loadLanguageFiles(base);

  // The last plain line of every id, by the file's rules.
  std::map<std::string, std::string> plain;
  size_t start = 0;
  bool first = true;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    start = end + 1;
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    // The id as the reader takes it: a closing quote before the bar is not
    // part of it, so `id"|...` and `id|...` name the same string.
    const size_t idEnd = bar > 1 && line[bar - 1] == '"' ? bar - 1 : bar;
    const std::string id(line.substr(0, idEnd));
    const bool isPlain = line.size() < 1000 && line.find_first_of(std::string_view("\"\r\0", 3)) == std::string_view::npos &&
                         line.find("\\n") == std::string_view::npos;
    if (isPlain) {
      plain[id] = std::string(line.substr(bar + 1));
    } else {
      plain.erase(id);
    }
  }
  for (const auto& [id, text] : plain) {
    const EngineString* found = findLanguageString(EngineString(id.c_str()));
    fuzz::require(found != nullptr && found->view() == text, "a plain line is found under its id");
  }
  return 0;
}
