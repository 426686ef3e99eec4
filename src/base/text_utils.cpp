/*
 * Formats text, reads console lines, opens and checksums files, parses numbers and keeps a table
 * of text resources, mostly as thin layers over a few shared cores. Formatting rests on vsnprintf
 * with its result clamped to the buffer. The console functions all start from
 * consoleLineCommandText, so word splitting, password detection and log masking agree on where a
 * command begins. The number parsers reject no byte and wrap in unsigned arithmetic. The resource
 * table is the only state kept between calls, and a mutex guards it.
 */
#include "base/text_utils.h"

#include "base/paths.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/paths.h"

// ---------------------------------------------------------------------------
// Formatting

EngineString formatStringV(const char* format, va_list args) {
  // 2048 bytes of text and the terminator.
  char buffer[2048 + 1];
  int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  EngineString s;
  // vsnprintf returns the length the whole text would have had, so 3000 is clamped to the 2048
  // bytes really in the buffer. A negative result (a formatting error) leaves s empty.
  if (n > 0) s.assignBytes(buffer, std::min(n, 2048));
  return s;
}

namespace {

// The bytes that separate the words of a console line: the blank and every
// other white-space byte (tab, line feed, vertical tab, form feed, carriage
// return), the bytes a line is trimmed of.
bool separatesWords(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The bytes a command word's name is made of: ASCII letters, digits and '_'.
bool isCommandNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The result is a view into the line's bytes, not a copy, so it must not outlive them. For example
// "  /kick 3 " gives "kick 3", and a line with no name byte gives an empty view.
std::string_view consoleLineCommandText(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && !isCommandNameByte(line[start])) ++start;
  std::string_view text = line.substr(start);
  while (!text.empty() && separatesWords(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<EngineString> consoleLineWords(const EngineString& line) {
  std::vector<EngineString> words;
  const std::string_view text = consoleLineCommandText(line.view());
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && separatesWords(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !separatesWords(text[end])) ++end;
    if (end > at) words.push_back(toEngineString(text.substr(at, end - at)));
    at = end;
  }
  // Only the command word is folded: arguments such as passwords keep their case, so "SET_PASS
  // Abc" gives "set_pass" and "Abc".
  if (!words.empty()) words[0].toLowerAscii();
  return words;
}

// The name ends at the first byte that is not a name byte, so "set_pass=abc" counts as a password
// line with "=abc" as its argument, while "set_password x" does not, because the whole name has to
// match.
bool isPasswordCommandLine(const EngineString& line, std::string_view* commandWord) {
  const std::string_view text = consoleLineCommandText(line.view());
  // The command word's name: its letters, digits and '_'. Whatever byte
  // ends it (a blank, a tab, or any other byte glued to it, such as a
  // non-breaking space), the name decides.
  size_t end = 0;
  while (end < text.size() && isCommandNameByte(text[end])) ++end;
  const std::string_view name = text.substr(0, end);
  bool password = false;
  for (const char* command : {"set_pass", "set_pass_admin", "set_pass_private"}) {
    const std::string_view wanted(command);
    password = password || (name.size() == wanted.size() &&
                            std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                              // Only the typed byte is folded; the names in the list must
                              // therefore stay lower-case.
                              return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                            }));
  }
  if (!password) return false;
  // Something besides white space after the name: an argument.
  std::string_view rest = text.substr(end);
  while (!rest.empty() && separatesWords(rest.front())) rest.remove_prefix(1);
  // A bare "set_pass" carries nothing to hide, and commandWord is left untouched here.
  if (rest.empty()) return false;
  if (commandWord != nullptr) *commandWord = name;
  return true;
}

// Everything after the name is dropped, not just the first argument: with mask "***", "Set_Pass a
// b" becomes "Set_Pass ***".
EngineString consoleLineForLog(const EngineString& line, const char* mask) {
  std::string_view word;
  if (!isPasswordCommandLine(line, &word)) return EngineString(line);
  EngineString masked = toEngineString(word);
  masked.appendChar(' ');
  masked.appendCString(mask);
  return masked;
}

EngineString formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineString s = formatStringV(format, args);
  va_end(args);
  return s;
}

int formatTextV(char* buffer, size_t size, const char* format, va_list args) {
  // A size of 0 has to stop here, since there would be no room even for the terminator and the
  // clamp below would return -1.
  if (buffer == nullptr || size == 0) return 0;
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  // With size 256 and a 300-byte text this returns 255, the bytes before the terminator.
  return std::min(n, static_cast<int>(size) - 1);
}

// The size is fixed by the function's name and the buffer's real length is not checked, so a
// caller must pass at least that many bytes.
#define TOLVARK_FORMAT_FIXED(name, size)                 \
  int name(char* buffer, const char* format, ...) {      \
    va_list args;                                        \
    va_start(args, format);                              \
    int n = formatTextV(buffer, size, format, args);     \
    va_end(args);                                        \
    return n;                                            \
  }

TOLVARK_FORMAT_FIXED(formatText256, 256)
TOLVARK_FORMAT_FIXED(formatText2100, 2100)
TOLVARK_FORMAT_FIXED(formatText8192, 8192)

#undef TOLVARK_FORMAT_FIXED

// ---------------------------------------------------------------------------
// Files

FILE* openFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  // The C library's mode letters, without the text-mode 't' and the
  // ",ccs=" encoding suffix, and with close-on-exec.
  std::string m;
  // "rt,ccs=UTF-8" is thus opened as "re".
  for (const char* p = mode; *p != 0 && *p != ','; ++p)
    if (*p != 't') m.push_back(*p);
  m.push_back('e');
  return std::fopen(platform::resolvePath(path).c_str(), m.c_str());
}

uint32_t computeFileCrc32(const char* path) {
  if (path == nullptr) return 0;
  const platform::ReadableFile file = openGameFile(path);
  if (file.fd < 0) return 0;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  unsigned char block[4096];
  for (;;) {
    const size_t got = platform::readUpTo(file.fd, block, sizeof(block));
    if (got == 0) break;
    crc = ::crc32(crc, block, static_cast<uInt>(got));
    // A block that is not full is taken as the end of the file, which saves another read; both
    // ways out of the loop reach the close below.
    if (got < sizeof(block)) break;
  }
  platform::closeDescriptor(file.fd);
  return static_cast<uint32_t>(crc);
}

// ---------------------------------------------------------------------------
// Numbers and small text helpers

int32_t nearestValueOf(int32_t target, const int32_t* values, int32_t count) {
  if (count < 1 || values == nullptr) return 0;
  // Differences are exact (64-bit), so far-apart values cannot wrap into
  // looking near.
  int64_t bestDiff = INT64_MAX;
  int32_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] == target) return target;
    int64_t d = static_cast<int64_t>(values[i]) - target;
    if (d < 0) d = -d;
    // The strict comparison keeps the first of two equally near values: target 5 with values 3 and
    // 7 gives 3.
    if (d < bestDiff) {
      bestDiff = d;
      best = values[i];
    }
  }
  return best;
}

int32_t parseDecimalInt(const char* text) {
  if (text == nullptr) return 0;
  // strnlen stops after 15 bytes, so no byte past the limit is read even when no terminator comes
  // before it.
  return parseDecimalInt(std::string_view(text, strnlen(text, 15)));
}

int32_t parseDecimalInt(std::string_view text) {
  uint32_t value = 0;
  bool negative = false;
  // The limit includes the sign, leaving at most 14 bytes after a '-'.
  const size_t n = std::min<size_t>(text.size(), 15);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0 || b >= 128) break;
    if (i == 0 && b == '-') {
      negative = true;
      continue;
    }
    // A byte that is no digit still shifts and adds: "1a" gives 10 + (97 - 48) = 59. Bytes below
    // '0' subtract, through unsigned wrap-around.
    value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(b) - 48);
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

uint64_t parseUInt64Digits(std::string_view text) {
  uint64_t value = 0;
  uint64_t scale = 1;
  // Runs from the last byte, whose place value is 1: "305" sums 5, 0 and 300. An empty text gives
  // 0.
  for (size_t i = text.size(); i-- > 0;) {
    value += static_cast<uint64_t>(static_cast<int64_t>(static_cast<unsigned char>(text[i])) - 48) * scale;
    scale *= 10;
  }
  return value;
}

int64_t parseInt64Digits(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t value = parseUInt64Digits(negative ? text.substr(1) : text);
  // Negating in unsigned arithmetic lets the most negative 64-bit value come out without signed
  // overflow.
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

float parseHexFloat(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const float sign = negative ? -1.0f : 1.0f;
  // The "0x" is skipped by length without being checked.
  const size_t skip = negative ? 3 : 2;
  if (text.size() <= skip) return sign * 0.0f;
  float sum = 0.0f;
  uint32_t multiplier = 1;
  for (size_t i = text.size(); i-- > skip;) {
    char c = text[i];
    uint32_t d = 0;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    // "0x1F" adds 15 and then 16, giving 31. A character that is no hex digit adds 0 but still
    // takes up a place.
    sum += static_cast<float>(d * multiplier);
    multiplier *= 16u;  // 0 from the ninth digit from the right on
  }
  return sign * sum;
}

std::vector<std::string> splitStdString(const std::string& text) {
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) items.emplace_back(text, begin, end - begin);
    // When no comma is left, end is the text's size, so begin passes it and the loop ends.
    begin = end + 1;
  }
  return items;
}

std::string& removeChar(std::string& text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

EngineString formatIntsBracketed(const std::vector<int32_t>& values) {
  EngineString s;
  for (int32_t v : values) s.appendFormat("[%d]", v);
  return s;
}

// ---------------------------------------------------------------------------
// Embedded text resources and the last error

namespace {

struct ResourceTable {
  std::mutex lock;
  std::map<int32_t, std::string> texts;
};

ResourceTable& resourceTable() {
  // Built on first use, so static initialisers in other translation units can register texts
  // whatever order they run in.
  static ResourceTable table;
  return table;
}

}  // namespace

void registerTextResource(int32_t id, std::string_view text) {
  ResourceTable& table = resourceTable();
  std::lock_guard<std::mutex> guard(table.lock);
  // Registering an id again replaces its text.
  table.texts[id] = std::string(text);
}

std::string loadTextResource(int32_t id) {
  ResourceTable& table = resourceTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.texts.find(id);
  // The text is copied out while the lock is still held, so a later replacement cannot affect the
  // caller's string.
  return it == table.texts.end() ? std::string() : it->second;
}

std::string lastErrorText() {
  // errno is read before anything else, because later library calls may change it.
  int code = errno;
  if (code == 0) return std::string();
  char buffer[256];
  // This form of strerror_r returns the text's address, which need not be buffer, so only the
  // returned pointer is used.
  const char* text = ::strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string();
}
