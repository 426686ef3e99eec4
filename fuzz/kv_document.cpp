// The key-value document in its four forms: the "key=value" text file, the
// binary "DTOY" file, the JSON file and the URL-escaped JSON text. The first
// byte picks the form, the rest is the file or the text. The text form is
// read from a file by name, as the module's game_variables.txt is; the
// others from the file's bytes, as the storage folder's files are.
//
// Property: a document that loads, written in the same form and read again
// into an empty document, gives the same dictionary. (The text form cannot
// keep a first key that begins with a UTF-8 byte order mark: a reader drops
// that mark from the first line. JSON carries Unicode text only, so the JSON
// forms are held to it for documents of valid UTF-8.)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "settings/script_dictionary.h"

namespace {

enum Form : uint8_t { kText, kBinary, kJsonFile, kJsonText, kFormCount };

bool validUtf8(const EngineString& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.length();
  while (p < end) {
    const unsigned char b = *p;
    int more = 0;
    uint32_t code = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      ++p;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, code = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

bool allValidUtf8(const ScriptDictionary& d) {
  for (const auto& [key, value] : d.entries()) {
    if (!validUtf8(key) || !validUtf8(value)) return false;
  }
  return true;
}

bool sameEntries(const ScriptDictionary& a, const ScriptDictionary& b) {
  if (a.size() != b.size()) return false;
  auto i = a.entries().begin();
  for (auto j = b.entries().begin(); j != b.entries().end(); ++i, ++j) {
    if (!i->first.equalsString(j->first) || !i->second.equalsString(j->second)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Form form = static_cast<Form>(data[0] % kFormCount);
  const std::filesystem::path file = fuzz::tempFolder() / "document";
  const EngineString path(file.string().c_str());

  ScriptDictionary first;
  bool loaded = false;
  if (form == kJsonText) {
    EngineString text;
    text.assignBytes(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    loaded = first.loadJsonText(text);
  } else if (form == kText) {
    fuzz::writeInput(file, data + 1, size - 1);
    loaded = first.loadText(path);
  } else {
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    loaded = form == kBinary ? first.readBinary(bytes) : first.readJsonFile(bytes);
  }
  if (!loaded) {
    if (first.size() != 0) fuzz::propertyFailed("a load that failed changed the document");
    return 0;
  }

  ScriptDictionary second;
  switch (form) {
    case kText:
      if (!first.empty() && first.entries().begin()->first.str().rfind("\xEF\xBB\xBF", 0) == 0) return 0;
      second.readText(first.textFileBytes());
      break;
    case kBinary:
      second.readBinary(first.binaryFileBytes());
      break;
    case kJsonFile:
      if (!allValidUtf8(first)) return 0;
      second.readJsonFile(first.jsonFileBytes());
      break;
    case kJsonText:
      if (!allValidUtf8(first)) return 0;
      second.loadJsonText(first.toJsonText());
      break;
    default:
      break;
  }
  if (!sameEntries(first, second)) fuzz::propertyFailed("a saved document read back differently");
  return 0;
}
