// The settings of section [BattleAi]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iReduceBattleAi = 2;
int32_t iMinNumAgentsForNavMeshReuse = 12;
bool bUseAdvancedFormation = false;
bool bAiDecideDirectionAccordingToDamage = false;
bool bConsiderWeaponLengthForWeaponQuality = false;
bool bDisableDivisionReset = false;

namespace {

constexpr SettingEntry kBattleAiEntries[] = {
    moduleSets(intSetting("iReduceBattleAi", iReduceBattleAi, 0, 2)),
    moduleSets(intSetting("iMinNumAgentsForNavMeshReuse", iMinNumAgentsForNavMeshReuse)),
    moduleSets(boolSetting("bUseAdvancedFormation", bUseAdvancedFormation)),
    moduleSets(boolSetting("bAiDecideDirectionAccordingToDamage", bAiDecideDirectionAccordingToDamage)),
    moduleSets(boolSetting("bConsiderWeaponLengthForWeaponQuality", bConsiderWeaponLengthForWeaponQuality)),
    moduleSets(boolSetting("bDisableDivisionReset", bDisableDivisionReset)),
};

}  // namespace

const SettingSection kBattleAiSection = {"BattleAi", kBattleAiEntries};
