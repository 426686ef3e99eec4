/*
 * Parses ini text into an ordered map of sections and keys, converts the stored texts to and from
 * typed values, and turns the map back into files. Bytes flow from parseFile through parseLine
 * into IniValue entries, whose fileIndex later tells writeFile and extractFile which values belong
 * to which path. The typed getters read gEngineConfig alone, while the typed setters change the
 * document they are handed. A path has to be parsed before it can be written, even if the file
 * does not exist yet, because parseFile is what registers it.
 */
#include "settings/ini_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/files.h"
#include "platform/paths.h"

IniDocument gEngineConfig;

std::string_view cutIniComment(std::string_view line) {
  size_t semicolon = line.find(';');
  size_t hash = line.find('#');
  size_t slashes = line.find("//");
  if (semicolon != std::string_view::npos && hash != std::string_view::npos &&
      slashes != std::string_view::npos) {
    line = line.substr(0, std::min({semicolon, hash, slashes}));
  }
  return line;
}

bool IniNameLess::operator()(const EngineString& a, const EngineString& b) const {
  // The three overloads must agree on one order, or lookups in the maps would miss entries. The
  // char pointer forms let find search without building an EngineString first.
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}
bool IniNameLess::operator()(const EngineString& a, const char* b) const {
  return std::strcmp(a.c_str(), b) < 0;
}
bool IniNameLess::operator()(const char* a, const EngineString& b) const {
  return std::strcmp(a, b.c_str()) < 0;
}

namespace {

// The section that "key=value" lines go to: its name, and its key map once
// a key has been read (looked up once per section line, not per key, so a
// long section name costs its length once).
struct CurrentSection {
  EngineString name;
  IniKeyMap* keys = nullptr;
};

// Line handling of one parsed line (without its LF). False when the line's
// key is refused: one that begins with '[' would be written back as a
// section line (a first line of a byte order mark, blanks and "[key=value",
// which is not trimmed again after the mark, is the only line that gives
// one).
bool parseLine(IniDocument& doc, std::string_view line, bool firstLine, int32_t fileIndex,
               CurrentSection& current) {
  size_t nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);
  line = trimmedView(line);
  if (firstLine && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);

  if (!line.empty() && line.front() == '[') {
    // A line that opens with '[' but does not end in ']', such as "[a] x" or "[a]=1", is ignored.
    // The section before it stays current and receives the keys that follow.
    if (line.size() >= 2 && line.back() == ']') {
      current.name = toEngineString(trimmedView(line.substr(1, line.size() - 2)));
      // Forgets the old section's map but creates nothing yet, so a section without keys leaves no
      // entry in the document.
      current.keys = nullptr;
    }
    return true;
  }

  line = cutIniComment(line);

  size_t eq = line.find('=');
  // A line without '=' is dropped quietly: the result is still true, since false is kept for the
  // refused key that parseFile warns about.
  if (eq == std::string_view::npos) return true;
  const std::string_view keyText = trimmedView(line.substr(0, eq));
  if (keyText.starts_with('[')) return false;
  EngineString key = toEngineString(keyText);
  // Keys before the first section line go to the section with the empty name, which writeFile
  // writes as "[]" and which reads back the same way. The pointer stays good while other sections
  // are added, because std::map does not move its elements.
  if (current.keys == nullptr) current.keys = &doc.sections[current.name];
  // A repeated key reuses its entry, so the last text wins and the value changes owner. If file 0
  // gives "a=1" and file 1 then gives "a=2", the value is "2" with index 1, and writing file 0
  // leaves the key out.
  IniValue& value = (*current.keys)[key];
  value.text = toEngineString(trimmedView(line.substr(eq + 1)));
  value.fileIndex = fileIndex;
  return true;
}

// ---- Text conversions (the C library's rules, 32-bit results) ----

const char* skipBlanks(const char* p) {
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  return p;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtol base 10, saturating at the 32-bit limits.
int32_t toInt32(const char* text) {
  const char* p = skipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The negative limit is one larger, so "-2147483648" converts exactly, while "2147483648"
  // saturates to 2147483647.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Pinning the magnitude just above the limit keeps the next multiplication by ten far inside
    // 64 bits, however many digits follow.
    if (magnitude > limit) magnitude = limit + 1;  // stays saturated
  }
  if (magnitude > limit) return negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// strtoul base 16 with a 32-bit unsigned long: optional sign, optional "0x"
// before hex digits; '-' negates modulo 2^32; overflow gives all bits set.
uint32_t toUInt32Hex(const char* text) {
  const char* p = skipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Without this skip "0x1F" would stop at the 'x' and give 0; with it the result is 31.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) p += 2;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (int d; (d = hexDigit(*p)) >= 0; ++p) {
    magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    if (magnitude > 0xFFFFFFFFull) {
      overflow = true;
      // The flag remembers the overflow, and restarting from zero keeps a long run of digits from
      // overflowing the 64-bit magnitude. The sign is not applied to an overflowed number, whereas
      // "-1" gives 0xFFFFFFFF by negation.
      magnitude = 0;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

float toFloat(const char* text) {
  // strtod with the "C" numeric locale, which the process keeps.
  return static_cast<float>(std::strtod(text, nullptr));
}

}  // namespace

int boolWord(const EngineString& word) {
  for (const char* yes : {"true", "yes", "on"}) {
    if (word.equalsIgnoreCase(yes)) return 1;
  }
  for (const char* no : {"false", "no", "off"}) {
    if (word.equalsIgnoreCase(no)) return 0;
  }
  return -1;
}

namespace {

bool toBool(const char* text) {
  const int word = boolWord(EngineString(text));
  // Words are tried first, since toInt32 would read "true" as 0. Other text counts as a whole
  // number: "2" is true, but "0.5" stops at the point and is false, as is "maybe".
  if (word >= 0) return word == 1;
  return toInt32(text) != 0;
}

// The pieces of a "a,b" text: both from the whole text unless the first
// comma has text on both sides.
template <typename T, typename Convert>
void splitPair(const EngineString& text, T& a, T& b, Convert convert) {
  std::string s(text.c_str());
  size_t comma = s.find(',');
  // "3,4" gives 3 and 4. "3," fails the test and the conversion of the whole text stops at the
  // comma, so both become 3; ",4" gives 0 twice. In "1,2,3" the second piece is "2,3", which
  // converts to 2.
  if (comma != std::string::npos && comma > 0 && comma + 1 < s.size()) {
    a = convert(s.substr(0, comma).c_str());
    b = convert(s.c_str() + comma + 1);
  } else {
    a = b = convert(s.c_str());
  }
}

ConfigVec3 splitTriple(const EngineString& text) {
  std::string s(text.c_str());
  size_t c1 = s.find(',');
  size_t c2 = c1 == std::string::npos ? std::string::npos : s.find(',', c1 + 1);
  ConfigVec3 v;
  // Only the last piece must have text: ",2,3" gives 0, 2 and 3, while "1,2" and "1,2," give 1
  // three times.
  if (c2 != std::string::npos && c2 + 1 < s.size()) {
    v.x = toFloat(s.substr(0, c1).c_str());
    v.y = toFloat(s.substr(c1 + 1, c2 - c1 - 1).c_str());
    v.z = toFloat(s.c_str() + c2 + 1);
  } else {
    v.x = v.y = v.z = toFloat(s.c_str());
  }
  return v;
}

void appendFloat(std::string& out, float value) {
  // The largest finite float needs 39 digits, a point, six decimals and perhaps a sign, which fits
  // in 64 bytes. Six decimals also mean that 0.0000001 is stored as "0.000000".
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
  out += buffer;
}

void store(IniDocument& doc, const char* section, const char* key, std::string_view text) {
  doc.value(section, key).text = toEngineString(text);
}

}  // namespace

// ---- IniDocument ----

IniDocument::IniDocument(const EngineString& path) { parseFile(path); }

bool IniDocument::parseFile(const EngineString& path) {
  // Registering before the open lets writeFile create a file that was missing here. Parsing the
  // same path again reuses its index, and keys the file no longer names stay in the document.
  auto [entry, added] = files.try_emplace(path, nextFileIndex);
  if (added) ++nextFileIndex;
  const int32_t fileIndex = entry->second;

  std::string native = platform::toNativePath(path.view());
  std::FILE* file = std::fopen(native.c_str(), "rb");
  if (file == nullptr) return false;

  CurrentSection current;
  std::string line;
  bool firstLine = true;
  // A line longer than kMaxIniLineBytes is skipped to its end: no more of it
  // is kept than the limit, and a warning names the file and the line.
  int64_t lineNumber = 1;
  bool overLong = false;
  // Gathers one line from pieces, since a line may span several reads of the buffer. Once the
  // limit is passed the memory is released and further pieces are ignored until endLine resets the
  // flag.
  const auto take = [&](std::string_view piece) {
    if (overLong) return;
    if (line.size() + piece.size() > kMaxIniLineBytes) {
      overLong = true;
      line.clear();
      line.shrink_to_fit();
      return;
    }
    line.append(piece);
  };
  const auto endLine = [&] {
    if (overLong) {
      logWarningOnConsole("%s, line %lld: longer than %zu bytes, skipped", path.c_str(),
                          static_cast<long long>(lineNumber), kMaxIniLineBytes);
    } else if (!parseLine(*this, line, firstLine, fileIndex, current)) {
      logWarningOnConsole("%s, line %lld: a key that begins with '[' would be written back as a section, skipped",
                          path.c_str(), static_cast<long long>(lineNumber));
    }
    firstLine = false;
    overLong = false;
    line.clear();
    ++lineNumber;
  };
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    std::string_view chunk(buffer, n);
    size_t lf;
    while ((lf = chunk.find('\n')) != std::string_view::npos) {
      take(chunk.substr(0, lf));
      endLine();
      chunk.remove_prefix(lf + 1);
    }
    // The rest of the chunk has no line feed yet; it waits in the line buffer for the next read.
    take(chunk);
  }
  // A read error ends the file where it happened; the caller learns of it.
  bool ok = std::ferror(file) == 0;
  // The last line may lack a line feed and still counts. After a read error, the part of a line
  // read so far is parsed too.
  if (!line.empty() || overLong) endLine();
  std::fclose(file);
  return ok;
}

bool IniDocument::writeFile(const EngineString& path) const {
  auto entry = files.find(path);
  if (entry == files.end()) return false;
  const int32_t fileIndex = entry->second;

  std::string out;
  for (const auto& [section, keys] : sections) {
    bool headerWritten = false;
    for (const auto& [key, value] : keys) {
      if (value.fileIndex != fileIndex) continue;
      // The section line is held back until a key of this file turns up, so sections filled only
      // by other files leave no empty heading.
      if (!headerWritten) {
        out += '[';
        out += section.c_str();
        out += "]\r\n";
        headerWritten = true;
      }
      out += key.c_str();
      out += '=';
      out += value.text.c_str();
      out += "\r\n";
    }
  }
  return platform::replaceFile(path.view(), out, platform::NewFileMode::kOwnerOnly);
}

void IniDocument::merge(const IniDocument& other) {
  for (const auto& [section, keys] : other.sections) {
    IniKeyMap& mine = sections[section];
    // Only the text is copied, so a key already here keeps its owner and writeFile puts the merged
    // text into that owner's file.
    for (const auto& [key, value] : keys) mine[key].text = value.text;
  }
}

IniDocument IniDocument::extractFile(const EngineString& path) const {
  // The result has no registered path, so writeFile on it returns false at first. The first path
  // then parsed into it takes index 0 and so becomes the owner of the extracted values as well.
  IniDocument result;
  auto entry = files.find(path);
  if (entry == files.end()) return result;
  const int32_t fileIndex = entry->second;
  for (const auto& [section, keys] : sections) {
    for (const auto& [key, value] : keys) {
      if (value.fileIndex == fileIndex) result.sections[section][key].text = value.text;
    }
  }
  return result;
}

void IniDocument::clear() {
  sections.clear();
  files.clear();
  // Restarting the numbering gives the next parsed file index 0, the index that values created
  // without parsing also carry.
  nextFileIndex = 0;
}

const IniValue* IniDocument::find(const char* section, const char* key) const {
  auto s = sections.find(section);
  if (s == sections.end()) return nullptr;
  auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

IniValue* IniDocument::find(const char* section, const char* key) {
  return const_cast<IniValue*>(static_cast<const IniDocument*>(this)->find(section, key));
}

// Looks up by char pointer first and builds EngineString names only for what is missing. The
// reference stays valid while other entries are added, but not after clear.
IniValue& IniDocument::value(const char* section, const char* key) {
  auto s = sections.find(section);
  if (s == sections.end()) s = sections.try_emplace(EngineString(section)).first;
  auto k = s->second.find(key);
  if (k == s->second.end()) k = s->second.try_emplace(EngineString(key)).first;
  return k->second;
}

// ---- Getters ----

EngineString getConfigString(const char* section, const char* key, const EngineString& def) {
  const IniValue* v = gEngineConfig.find(section, key);
  return v != nullptr ? v->text : def;
}

int32_t getConfigInt(const char* section, const char* key, int32_t def) {
  const IniValue* v = gEngineConfig.find(section, key);
  // The default covers a missing key only: "a=" or "a=abc" gives 0, not the default.
  return v != nullptr ? toInt32(v->text.c_str()) : def;
}

uint32_t getConfigUInt(const char* section, const char* key, uint32_t def) {
  const IniValue* v = gEngineConfig.find(section, key);
  // The text is read as hexadecimal even without a prefix, so "10" gives 16.
  return v != nullptr ? toUInt32Hex(v->text.c_str()) : def;
}

float getConfigFloat(const char* section, const char* key, float def) {
  const IniValue* v = gEngineConfig.find(section, key);
  return v != nullptr ? toFloat(v->text.c_str()) : def;
}

ConfigVec2 getConfigVec2(const char* section, const char* key, ConfigVec2 def) {
  const IniValue* v = gEngineConfig.find(section, key);
  if (v == nullptr) return def;
  ConfigVec2 out;
  splitPair(v->text, out.x, out.y, toFloat);
  return out;
}

ConfigVec3 getConfigVec3(const char* section, const char* key, ConfigVec3 def) {
  const IniValue* v = gEngineConfig.find(section, key);
  return v != nullptr ? splitTriple(v->text) : def;
}

ConfigIntVec2 getConfigIntVec2(const char* section, const char* key, ConfigIntVec2 def) {
  const IniValue* v = gEngineConfig.find(section, key);
  if (v == nullptr) return def;
  ConfigIntVec2 out;
  splitPair(v->text, out.x, out.y, toInt32);
  return out;
}

bool getConfigBool(const char* section, const char* key, bool def) {
  const IniValue* v = gEngineConfig.find(section, key);
  return v != nullptr ? toBool(v->text.c_str()) : def;
}

char getConfigChar(const char* section, const char* key, char def) {
  const IniValue* v = gEngineConfig.find(section, key);
  // An empty text gives the terminating NUL character rather than the default.
  return v != nullptr ? v->text.c_str()[0] : def;
}

// ---- Setters ----

void setConfigString(IniDocument& doc, const char* section, const char* key,
                     const EngineString& value) {
  doc.value(section, key).text = value;
}

void setConfigInt(IniDocument& doc, const char* section, const char* key, int32_t value) {
  store(doc, section, key, std::to_string(value));
}

void setConfigUInt(IniDocument& doc, const char* section, const char* key, uint32_t value) {
  // The longest form, "0x" with eight digits and the NUL, takes 11 bytes. The prefix is one that
  // toUInt32Hex skips on reading: 255 becomes "0xff" and reads back as 255.
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%x", value);
  store(doc, section, key, buffer);
}

void setConfigFloat(IniDocument& doc, const char* section, const char* key, float value) {
  std::string text;
  appendFloat(text, value);
  store(doc, section, key, text);
}

void setConfigVec2(IniDocument& doc, const char* section, const char* key, ConfigVec2 value) {
  std::string text;
  appendFloat(text, value.x);
  // The comma can separate the parts because the "C" locale writes a point in each number: 1 and
  // 2.5 give "1.000000,2.500000", which splitPair takes apart again.
  text += ',';
  appendFloat(text, value.y);
  store(doc, section, key, text);
}

void setConfigVec3(IniDocument& doc, const char* section, const char* key, ConfigVec3 value) {
  std::string text;
  appendFloat(text, value.x);
  text += ',';
  appendFloat(text, value.y);
  text += ',';
  appendFloat(text, value.z);
  store(doc, section, key, text);
}

void setConfigIntVec2(IniDocument& doc, const char* section, const char* key,
                      ConfigIntVec2 value) {
  store(doc, section, key, std::to_string(value.x) + "," + std::to_string(value.y));
}

void setConfigBool(IniDocument& doc, const char* section, const char* key, bool value) {
  store(doc, section, key, value ? "true" : "false");
}

void setConfigChar(IniDocument& doc, const char* section, const char* key, char value) {
  // The length is passed explicitly because a single char has no terminating NUL after it.
  store(doc, section, key, std::string_view(&value, 1));
}
