// The legacy keys of module.ini: 150 keys that override engine settings
// while [General] bLoadModuleIniOptions is set. A key's value is read as the
// table says and written into the module options document under the
// setting's section and key; the configuration is read again from that
// document's file once all module.ini lines are applied, so every override
// passes the catalogue's clamps. Every setting the table names is the
// module's (settings/config_catalogue.h); one the catalogue marks the
// operator's (operatorsBecause, with its reason) would keep the operator's
// value (readModuleConfig, settings/config_store.h).
#pragma once

#include <span>

class EngineString;
class IniDocument;

enum class LegacyReading : unsigned char {
  Number,           // decimal number, single precision
  Integer,          // base-10 integer, saturating at the 32-bit limits
  Flag,             // base-10 integer, true when not 0 ("true" reads as false)
  InvertedFlag,     // base-10 integer, true when 0
  ClampedOneToTwo,  // number clamped to 1.0 .. 2.0
  FirstComponent,   // number into x of a two-number setting, also stored live
  SecondComponent,  // number into y of a two-number setting, also stored live
  Text,             // the value as it is
};

struct LegacyKey {
  const char* key;
  const char* section;
  LegacyReading reading;
  // The settings written, nullptr after the last.
  const char* settings[3];
};

// The whole table, in its fixed order.
std::span<const LegacyKey> legacyKeyTable();

// The row of a key (exact, case-sensitive match), or nullptr.
const LegacyKey* findLegacyKey(const char* key);

// Reads value as the row says and writes each of its settings into
// moduleOptions. The two-number rows first store their component into the
// live setting and then write the setting's whole value.
void applyLegacyKey(const LegacyKey& row, const EngineString& value, IniDocument& moduleOptions);

// The number reading of module.ini values and game variables: leading white
// space, an optional sign, digits, an optional fraction and exponent;
// reading stops at the first character that does not fit; text that does
// not start with a number gives 0. Rounded to the nearest float.
float readLegacyNumber(const char* text);
