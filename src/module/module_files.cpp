/*
 * Finds and opens the module's text files and offers small helpers that their loaders share.
 * Opening goes through tryOpenModuleFile(), which reports failure to its caller; openModuleFile()
 * turns that into a fatal error, and openDataFile() may fall back to the game folder's own file. A
 * script-named file is opened directly instead, because its size has to be checked before the
 * reader takes it.
 */
#include "module/module_files.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

EngineString moduleFilePath(const char* fileName) {
  return EngineString::concatCString(gModulePath, fileName);
}

bool tryOpenModuleFile(TextReader& reader, const char* fileName) {
  const EngineString path = moduleFilePath(fileName);
  const platform::ReadableFile file = openModuleTreeFile(platform::toNativePath(fileName));
  return reader.openFile(path, file);
}

void openModuleFile(TextReader& reader, const char* fileName) {
  const NeededFileOpen needed;
  if (!tryOpenModuleFile(reader, fileName)) fatalErrorOpening(moduleFilePath(fileName));
}

void openScriptNamedModuleFile(TextReader& reader, const EngineString& fileName) {
  const EngineString path = moduleFilePath(fileName.c_str());
  const platform::ReadableFile file = openModuleTreeFile(platform::toNativePath(fileName.view()));
  if (file.size > kMaxScriptNamedModuleFileBytes) {
    // The reader has not been given the file yet, so its descriptor is closed here.
    platform::closeDescriptor(file.fd);
    fatalError("File is too large to read (more than %d bytes): %s", static_cast<int>(kMaxScriptNamedModuleFileBytes),
               path.c_str());
  }
  // The path is used for messages and the reader's file name; the handle is what gets read.
  if (!reader.openFile(path, file)) fatalErrorOpening(path);
}

void openDataFile(TextReader& reader, const char* relativeName) {
  const NeededFileOpen needed;
  if (tryOpenModuleFile(reader, relativeName)) return;
  // The module's copy is there but refused by a rule (a link that leads
  // out, a place scripts write, its size): refused, not replaced by the
  // server's own copy.
  if (!lastFileRefusal().empty()) fatalErrorOpening(moduleFilePath(relativeName));
  reader.openOrReport(EngineString(relativeName));
}

int32_t readFileHeader(TextReader& reader) {
  // Both tokens must be consumed to reach the version; the reader then stands at whatever follows
  // the header.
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
  // What appendFormat's 2048-byte buffer keeps. The name is put together
  // here and copied into the block's text once.
  constexpr size_t kLongest = 2047;
  char text[kLongest];
  size_t length = 0;
  const auto put = [&](const char* bytes, size_t count) {
    // Cuts each piece to the room left, so length cannot pass kLongest and pieces after a full
    // buffer add nothing.
    count = std::min(count, kLongest - length);
    std::memcpy(text + length, bytes, count);
    length += count;
  };
  // The longest int32_t, -2147483648, takes 11 characters, so the conversion always fits.
  char number[16];
  const auto digits = std::to_chars(number, number + sizeof number, index);
  put(prefix.data(), prefix.size());
  put("[", 1);
  put(number, static_cast<size_t>(digits.ptr - number));
  put("] ", 2);
  const std::string_view idText(id.c_str());
  put(idText.data(), idText.size());
  put(suffix.data(), suffix.size());
  // The old text is dropped after all pieces are in the buffer. Prefix "Menu ", index 3, id
  // "start" and suffix " A" give "Menu [3] start A".
  name.clear();
  name.reserve(static_cast<int32_t>(length));
  name.appendBytes(text, static_cast<int32_t>(length));
}

void underscoresToSpaces(EngineString& text) {
  // Replaces bytes in place, so the length stays the same; each search resumes just after the last
  // hit.
  char* at = text.data();
  char* const end = at + text.length();
  while ((at = static_cast<char*>(std::memchr(at, '_', static_cast<size_t>(end - at)))) != nullptr) *at++ = ' ';
}
