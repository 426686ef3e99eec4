// Free text and file helpers shared by several subsystems: printf-style
// formatting into fixed buffers, small file functions, the number parsers of
// module text files and module-system files, the CRC-32 of a file, embedded
// text resources and the text of the last system error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"

// printf-style into a buffer of 2048 bytes: a longer text is cut to its
// first 2048 bytes. Never fails.
EngineString formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
EngineString formatStringV(const char* format, va_list args);

// printf-style into the caller's buffer of 256, 2100 or 8192 bytes. A text
// that does not fit is cut so that it and its terminator fit. Returns the
// number of bytes written, the terminator not counted.
int formatText256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int formatText2100(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int formatText8192(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int formatTextV(char* buffer, size_t size, const char* format, va_list args);

// The text of a console line from its command word on: whatever bytes
// come before the first byte a command word's name may begin with (an ASCII
// letter, digit or '_') are no part of the command (white space, a UTF-8
// byte-order mark, a non-breaking space, DEL, control bytes, punctuation)
// and are skipped; trailing white space is cut. Every reader of a line's
// command word (the words below, the password test, the module's hook)
// starts here, so that no byte before a password command hides it from the
// mask or from the dispatcher.
std::string_view consoleLineCommandText(std::string_view line);

// The words of a console line as the console dispatcher reads them: the
// line from its command word on (consoleLineCommandText) cut at its white
// space (blanks, tabs and the other white-space bytes; a run of them cuts
// once), the command word (word 0) lower-cased; none for a line without a
// command word. A tab separates words as a blank does, so that a password
// command typed with a tab is the password command (and masked), never an
// unknown word handed to the module with its password. Whatever decides by
// a line's command word (the dispatcher, the log's password mask) reads it
// here, so that the mask covers exactly the lines that set a password.
std::vector<EngineString> consoleLineWords(const EngineString& line);

// Whether the line is a password command with an argument: its command
// word's name (consoleLineCommandText; the letters, digits and '_' it begins with, whatever byte
// ends them: white space, or another byte glued to it) is set_pass,
// set_pass_admin or set_pass_private in any case, and something besides
// white space follows the name. commandWord, when given, gets the name as
// written. The log's mask and the dispatcher (which never hands such a
// line to the module) decide here.
bool isPasswordCommandLine(const EngineString& line, std::string_view* commandWord = nullptr);

// The line as a log may show it: a password command with an argument
// (isPasswordCommandLine) is its command word's name as written and then
// mask; every other line unchanged.
EngineString consoleLineForLog(const EngineString& line, const char* mask);

// Opens a file (logical path, '\\' between components) with a C mode string;
// nullptr when that fails. Reads fall back to a case-insensitive match of the
// path. The descriptor is closed on exec.
FILE* openFile(const char* path, const char* mode);

// The value nearest to target (the first of equally near values); a value
// equal to target is returned at once; 0 when count is below 1.
int32_t nearestValueOf(int32_t target, const int32_t* values, int32_t count);
// nearestValue(target, count, v1, v2, ...): the same over the listed values
// (at most count of them).
template <typename... Values>
int32_t nearestValue(int32_t target, int32_t count, Values... values) {
  if constexpr (sizeof...(Values) == 0) {
    return 0;
  } else {
    const int32_t list[] = {static_cast<int32_t>(values)...};
    int32_t n = count < static_cast<int32_t>(sizeof...(Values)) ? count : static_cast<int32_t>(sizeof...(Values));
    return nearestValueOf(target, list, n);
  }
}

// The standard CRC-32 (gzip, PNG) of a whole file; 0 for a missing or
// empty file.
uint32_t computeFileCrc32(const char* path);

// Decimal integer of a module text file token: at most 15 bytes, a '-' at
// the start negates, no byte is rejected (each adds byte - '0'), stops at a
// zero byte or a byte of 128 or above; 32-bit arithmetic that wraps.
int32_t parseDecimalInt(const char* text);
// The same for a token given by its bytes: what the zero-terminated copy of
// text gives.
int32_t parseDecimalInt(std::string_view text);

// The 64-bit numbers of EngineString::toInt64 and toUInt64 (each byte adds
// byte - '0' at its decimal place, a leading '-' negates, wrapping) for a
// token given by its bytes.
int64_t parseInt64Digits(std::string_view text);
uint64_t parseUInt64Digits(std::string_view text);

// A "0x..." or "-0x..." hexadecimal number of the module-system files; only
// the last eight digits count, the sum is taken in single precision.
float parseHexFloat(const std::string& text);

// Splits at every ',', drops empty items, trims nothing.
std::vector<std::string> splitStdString(const std::string& text);

// Removes every occurrence of c; returns text.
std::string& removeChar(std::string& text, char c);

// "[1][2][3]" for the values 1, 2, 3; "" for none.
EngineString formatIntsBracketed(const std::vector<int32_t>& values);

// The program's embedded text resources (the console help text, the Lua
// host's scripts). The owner of each text registers it once, at static
// initialisation through a TextResource object in the translation unit that
// uses it, or by calling registerTextResource before the first load.
// loadTextResource gives "" for an id that nobody registered.
void registerTextResource(int32_t id, std::string_view text);
std::string loadTextResource(int32_t id);
struct TextResource {
  TextResource(int32_t id, std::string_view text) { registerTextResource(id, text); }
};

// The system's message text for the calling thread's last error (errno);
// "" when it is 0.
std::string lastErrorText();
