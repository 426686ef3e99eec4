/*
 * Turns the text of one legacy key into engine settings. applyLegacyKey lets the row's reading
 * choose the conversion and writes the result under the row's section for each setting the row
 * names. Fractional values go through readLegacyNumber, which marks off the decimal prefix itself
 * before converting it. The two-number readings also change the live setting, since each such row
 * carries just one half of the pair.
 */
#include "settings/legacy_keys.h"

#include <string>

#include "base/engine_string.h"
#include "settings/config_catalogue.h"
#include "settings/ini_document.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpaceByte(unsigned char b) { return b == 32 || (b >= 9 && b <= 13); }

size_t skipDigits(const char* text, size_t i) {
  while (isDigit(text[i])) ++i;
  return i;
}

}  // namespace

float readLegacyNumber(const char* text) {
  size_t i = 0;
  while (isSpaceByte(static_cast<unsigned char>(text[i]))) ++i;
  const size_t begin = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  const size_t intStart = i;
  i = skipDigits(text, i);
  // Digits on both sides of the point count together, so "5." and ".5" are numbers, while "." and
  // "-" leave 0 and return early.
  size_t digits = i - intStart;
  if (text[i] == '.') {
    const size_t fracStart = i + 1;
    const size_t fracEnd = skipDigits(text, fracStart);
    digits += fracEnd - fracStart;
    if (digits > 0) i = fracEnd;
  }
  if (digits == 0) return 0.0f;
  if (text[i] == 'e' || text[i] == 'E') {
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    const size_t expEnd = skipDigits(text, j);
    // An exponent counts only with a digit: "2e3" is taken whole, while "2e+" leaves i after the 2
    // and reads as 2.
    if (expEnd > j) i = expEnd;
  }
  // Only the decimal prefix goes to the C library's conversion, so hex
  // numbers, "inf" and "nan" read as their leading digits or 0.
  EngineString number;
  number.assignBytes(text + begin, static_cast<int32_t>(i - begin));
  return number.toFloat();
}

void applyLegacyKey(const LegacyKey& row, const EngineString& value, IniDocument& moduleOptions) {
  const char* section = row.section;
  for (const char* setting : row.settings) {
    if (setting == nullptr) break;
    switch (row.reading) {
      case LegacyReading::Number:
        setConfigFloat(moduleOptions, section, setting, readLegacyNumber(value.c_str()));
        break;
      case LegacyReading::Integer:
        setConfigInt(moduleOptions, section, setting, value.toInt());
        break;
      case LegacyReading::Flag:
        setConfigBool(moduleOptions, section, setting, value.toInt() != 0);
        break;
      case LegacyReading::InvertedFlag:
        // Text without a number converts to 0, so here it turns the setting on.
        setConfigBool(moduleOptions, section, setting, value.toInt() == 0);
        break;
      case LegacyReading::ClampedOneToTwo: {
        float v = readLegacyNumber(value.c_str());
        if (v < 1.0f) v = 1.0f;
        if (v > 2.0f) v = 2.0f;
        setConfigFloat(moduleOptions, section, setting, v);
        break;
      }
      case LegacyReading::FirstComponent:
      case LegacyReading::SecondComponent: {
        const SettingEntry* entry = findSetting(section, setting);
        // The live store goes around the module's file: only a module's
        // setting takes it (an operator's one keeps its value, and the file
        // read refuses the text).
        if (entry == nullptr || entry->type != SettingType::Vec2 || isOperatorsSetting(*entry)) break;
        ConfigVec2& live = *entry->value.v2;
        float v = readLegacyNumber(value.c_str());
        if (row.reading == LegacyReading::FirstComponent) {
          live.x = v;
        } else {
          live.y = v;
        }
        // The pair is written whole, so the half this row lacks comes from the live value: with
        // live (1, 2), an x row of 5 writes (5, 2), and a y row of 7 after it writes (5, 7).
        setConfigVec2(moduleOptions, section, setting, live);
        break;
      }
      case LegacyReading::Text:
        setConfigString(moduleOptions, section, setting, value);
        break;
    }
  }
}
