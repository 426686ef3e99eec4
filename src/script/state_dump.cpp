/*
 * Renders the non-zero script state as lines of text. Each group is walked in index order and the
 * groups follow one another in a fixed order, so equal states give equal lines.
 */
#include "script/state_dump.h"

#include <cstdio>

#include "base/position.h"
#include "script/extension_context.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

std::string number(float v) {
  // Nine significant digits are enough to tell any two different floats apart, and the longest
  // such text fits well within 32 bytes.
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
  return text;
}

std::string triple(char name, const Vector3& v) {
  return std::string(1, name) + '(' + number(v.x) + ',' + number(v.y) + ',' + number(v.z) + ')';
}

// Negative zero compares equal to 0 and counts as zero; a NaN does not, so it is shown.
bool isZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test below 0x20,
    // and UTF-8 text would be escaped. A newline becomes the four characters \x0A.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02X", b);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> describeScriptState() {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < kRegisterCount; ++i) {
    if (gRegisters[i] != 0) lines.push_back('r' + std::to_string(i) + '=' + std::to_string(gRegisters[i]));
  }
  for (int32_t i = 0; i < gGlobalVariables.size(); ++i) {
    const int64_t v = gGlobalVariables.get(i);
    if (v != 0) lines.push_back('g' + std::to_string(i) + '=' + std::to_string(v));
  }
  for (int32_t i = 0; i < kFloatRegisterCount; ++i) {
    const float v = gExtensionContext.floatRegisters[i];
    if (v != 0.0f) lines.push_back("fp" + std::to_string(i) + '=' + number(v));
  }
  for (int32_t i = 0; i < kRegisterCount; ++i) {
    const Position& p = gPositionRegisters[i];
    // The rotation counts too: a position at the origin with unit axes is still listed.
    if (isZero(p.o) && isZero(p.rot.s) && isZero(p.rot.f) && isZero(p.rot.u)) continue;
    lines.push_back('p' + std::to_string(i) + '=' + triple('o', p.o) + ' ' + triple('s', p.rot.s) +
                    ' ' + triple('f', p.rot.f) + ' ' + triple('u', p.rot.u));
  }
  for (int32_t i = 0; i < kRegisterCount; ++i) {
    if (!gStringRegisters[i].empty()) {
      lines.push_back('s' + std::to_string(i) + "='" +
                      escapeControlBytes(gStringRegisters[i].view()) + '\'');
    }
  }
  return lines;
}
