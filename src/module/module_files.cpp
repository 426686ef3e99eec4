#include "module/module_files.h"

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

int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord) {
  int32_t count = 0;
  reader.readInt32(count);
  const EngineString& data = reader.buffer();
  int64_t left = static_cast<int64_t>(data.length()) - static_cast<int64_t>(data.readPos());
  if (left < 0) left = 0;
  // n tokens need at least n bytes and n - 1 separators after the count.
  int64_t perRecord = 2 * static_cast<int64_t>(minTokensPerRecord < 1 ? 1 : minTokensPerRecord);
  int64_t fits = (left + 1) / perRecord;
  if (count < 0 || count > fits) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  return count;
}

void refuseUnreadRecords(const Stream& reader, int32_t count) {
  if (count == 0) return;
  fatalError("Unable to load %d records from file %s: this server cannot read them yet", count,
             reader.fileName().c_str());
}

void underscoresToSpaces(EngineString& text) {
  char* bytes = text.data();
  for (int32_t i = 0; i < text.length(); ++i) {
    if (bytes[i] == '_') bytes[i] = ' ';
  }
}
