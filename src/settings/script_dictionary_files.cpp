// The "key=value" text form and the binary "DTOY" form of ScriptDictionary.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/engine_string.h"
#include "platform/paths.h"
#include "settings/ini_document.h"
#include "settings/script_dictionary.h"
#include "settings/script_dictionary_io.h"

namespace {

constexpr char kBinaryMagic[4] = {'D', 'T', 'O', 'Y'};
constexpr int32_t kBinaryVersion = 2;

// The text before the first NUL byte.
std::string_view beforeNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// One line of the text form: stores key and value when the line holds '='.
// The line has already lost its line end. False when the script memory
// account refuses the entry.
bool readTextLine(std::string_view line, bool firstLine, ScriptDictionary& out) {
  line = trimmedView(beforeNul(line));
  if (firstLine && line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) {
    line.remove_prefix(3);
  }
  line = cutIniComment(line);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return true;
  return out.setString(toEngineString(trimmedView(line.substr(0, eq))), toEngineString(trimmedView(line.substr(eq + 1))));
}

bool readInt32(std::string_view data, size_t& pos, int32_t& value) {
  if (data.size() - pos < 4) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(data.data() + pos);
  value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 |
                               static_cast<uint32_t>(b[3]) << 24);
  pos += 4;
  return true;
}

void appendInt32(std::string& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

}  // namespace

namespace script_dictionary_io {

bool readWholeFile(const EngineString& path, std::string& out) {
  std::FILE* f = std::fopen(platform::resolvePath(path.view()).c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  // A folder opens on this platform but cannot be read: not a file.
  const bool readFailed = std::ferror(f) != 0 && out.empty();
  std::fclose(f);
  return !readFailed;
}

std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace script_dictionary_io

bool ScriptDictionary::readText(std::string_view bytes) {
  std::string_view rest(bytes);
  bool firstLine = true;
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (!readTextLine(line, firstLine, *this)) return false;
    firstLine = false;
  }
  return true;
}

std::string ScriptDictionary::textFileBytes(std::vector<EngineString>* skippedKeys) const {
  auto breaksLine = [](std::string_view text) {
    return text.find('\n') != std::string_view::npos;
  };
  std::string out;
  for (const auto& [key, value] : entries()) {
    if (breaksLine(key.view()) || breaksLine(value.view()) ||
        key.view().find('=') != std::string_view::npos) {
      if (skippedKeys != nullptr) skippedKeys->push_back(key);
      continue;
    }
    out.append(key.view());
    out.push_back('=');
    out.append(value.view());
    out.append("\r\n");
  }
  return out;
}

// Every count and length is checked against the bytes left in the file; a
// damaged file (cut short, a negative or oversized length) is refused as a
// whole, so nothing past the file is read and no length read from it sizes
// an allocation.
bool ScriptDictionary::readBinary(std::string_view bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kBinaryMagic, 4) != 0) return false;
  size_t pos = 4;
  int32_t version = 0;
  int32_t count = 0;
  if (!readInt32(bytes, pos, version) || version > kBinaryVersion) return false;
  if (!readInt32(bytes, pos, count)) return false;
  ScriptDictionary read;
  for (int32_t i = 0; i < count; ++i) {
    int32_t keyLength = 0;
    int32_t valueLength = 0;
    if (!readInt32(bytes, pos, keyLength) || !readInt32(bytes, pos, valueLength)) return false;
    if (keyLength < 0 || valueLength < 0) return false;
    const size_t left = bytes.size() - pos;
    if (static_cast<size_t>(keyLength) > left ||
        static_cast<size_t>(valueLength) > left - static_cast<size_t>(keyLength)) {
      return false;
    }
    std::string_view key = bytes.substr(pos, static_cast<size_t>(keyLength));
    pos += static_cast<size_t>(keyLength);
    std::string_view value = bytes.substr(pos, static_cast<size_t>(valueLength));
    pos += static_cast<size_t>(valueLength);
    if (!read.setString(toEngineString(beforeNul(key)), toEngineString(beforeNul(value)))) {
      refused_ = true;
      return false;
    }
  }
  copyFrom(read, 1);
  return !refused_;
}

std::string ScriptDictionary::binaryFileBytes() const {
  std::string out(kBinaryMagic, 4);
  appendInt32(out, kBinaryVersion);
  appendInt32(out, size());
  for (const auto& [key, value] : entries()) {
    appendInt32(out, key.length());
    appendInt32(out, value.length());
    out.append(key.view());
    out.append(value.view());
  }
  return out;
}

bool ScriptDictionary::loadText(const EngineString& path) {
  std::string data;
  return script_dictionary_io::readWholeFile(path, data) && readText(data);
}
