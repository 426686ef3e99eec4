// The configuration loader: any file read as the engine configuration leaves
// every clamped setting inside its range (a NaN float passes a range
// unchanged), and the settings go back to their built-in values before the
// next input so that each input is judged alone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"
#include "settings/config_store.h"
#include "settings/ini_document.h"
#include "support/settings_snapshot.h"

namespace {

bool insideClamp(const SettingEntry& e) {
  switch (e.clamp) {
    case ClampKind::None:
      return true;
    case ClampKind::IntRange:
      return *e.value.i >= e.intLo && *e.value.i <= e.intHi;
    case ClampKind::IntChoice:
      return std::find(e.choices.begin(), e.choices.end(), *e.value.i) != e.choices.end();
    case ClampKind::FloatRange:
      return std::isnan(*e.value.f) || (*e.value.f >= e.floatLo && *e.value.f <= e.floatHi);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every setting as it was before the first input.
  static const SettingsSnapshot defaults;
  defaults.restore();
  gEngineConfig.clear();
  const std::string path = fuzz::writeInput("zvk_config.ini", fuzz::asText(data, size));
  readEngineConfig(EngineString(path.c_str()));
  for (const SettingSection* section : settingCatalogue())
    for (const SettingEntry& e : section->entries)
      fuzz::require(insideClamp(e), "a clamped setting lies in its range");
  fuzz::require(gNumGroups == iNumPlayersLimit + 1, "the group count follows the player limit");
  return 0;
}
