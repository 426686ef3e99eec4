#include "module/module_files.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"

EngineString moduleFilePath(const char* fileName) {
  return EngineString::concatCString(gModulePath, fileName);
}

void openModuleFile(TextReader& reader, const char* fileName) {
  reader.openOrReport(moduleFilePath(fileName));
}

void openDataFile(TextReader& reader, const char* relativeName) {
  if (reader.open(moduleFilePath(relativeName))) return;
  reader.openOrReport(EngineString(relativeName));
}

int32_t readFileHeader(TextReader& reader) {
  EngineString ignored;
  reader.readString(ignored);
  reader.readString(ignored);
  int32_t version = 0;
  reader.readInt32(version);
  return version;
}

void refuseUnreadRecords(const Stream& reader, int32_t count) {
  if (count == 0) return;
  fatalError("Unable to load %d records from file %s: this server cannot read them yet", count,
             reader.fileName().c_str());
}

void setIndexedName(EngineString& name, std::string_view prefix, int32_t index, const EngineString& id,
                    std::string_view suffix) {
  // What appendFormat's 2048-byte buffer keeps.
  constexpr int32_t kLongest = 2047;
  char number[16];
  const auto digits = std::to_chars(number, number + sizeof number, index);
  const std::string_view idText(id.c_str());
  const size_t total =
      prefix.size() + 1 + static_cast<size_t>(digits.ptr - number) + 2 + idText.size() + suffix.size();
  name.clear();
  name.reserve(static_cast<int32_t>(std::min<size_t>(total, kLongest)));
  name.appendBytes(prefix.data(), static_cast<int32_t>(prefix.size()));
  name.appendChar('[');
  name.appendBytes(number, static_cast<int32_t>(digits.ptr - number));
  name.appendBytes("] ", 2);
  name.appendBytes(idText.data(), static_cast<int32_t>(idText.size()));
  name.appendBytes(suffix.data(), static_cast<int32_t>(suffix.size()));
  if (name.length() > kLongest) name.setLength(kLongest);
}

void underscoresToSpaces(EngineString& text) {
  char* bytes = text.data();
  for (int32_t i = 0; i < text.length(); ++i) {
    if (bytes[i] == '_') bytes[i] = ' ';
  }
}
