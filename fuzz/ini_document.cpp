// Ini documents: any file parses without harm, and a document written back
// and read again is the same document (same sections, keys and texts).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "settings/ini_document.h"

namespace {

bool sameDocument(const IniDocument& a, const IniDocument& b) {
  if (a.sections.size() != b.sections.size()) return false;
  auto bs = b.sections.begin();
  for (const auto& [name, keys] : a.sections) {
    if (!(name == bs->first) || keys.size() != bs->second.size()) return false;
    auto bk = bs->second.begin();
    for (const auto& [key, value] : keys) {
      if (!(key == bk->first) || !(value.text == bk->second.text)) return false;
      ++bk;
    }
    ++bs;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeInput("document.ini", fuzz::asText(data, size));
  const EngineString file(path.c_str());
  IniDocument doc;
  fuzz::require(doc.parseFile(file), "a readable file parses");
  fuzz::require(doc.writeFile(file), "a parsed document can be written back");
  IniDocument again;
  fuzz::require(again.parseFile(file), "the written file parses");
  fuzz::require(sameDocument(doc, again), "write-back then read gives the same document");
  return 0;
}
