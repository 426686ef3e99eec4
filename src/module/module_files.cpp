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

void refuseUnreadRecords(const Stream& reader, int32_t count) {
  if (count == 0) return;
  fatalError("Unable to load %d records from file %s: this server cannot read them yet", count,
             reader.fileName().c_str());
}

int32_t readNestedCount(Stream& reader, int32_t minTokensPerRecord) {
  int32_t count = 0;
  reader.readInt32(count);
  const int64_t bytesLeft = static_cast<int64_t>(reader.buffer().length()) - reader.buffer().readPos();
  const int64_t perRecord = minTokensPerRecord < 1 ? 1 : minTokensPerRecord;
  if (count < 0 || count > bytesLeft / perRecord) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  return count;
}

void underscoresToSpaces(EngineString& text) {
  char* bytes = text.data();
  for (int32_t i = 0; i < text.length(); ++i) {
    if (bytes[i] == '_') bytes[i] = ' ';
  }
}
