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
    intSetting("iReduceBattleAi", iReduceBattleAi, 0, 2),
    intSetting("iMinNumAgentsForNavMeshReuse", iMinNumAgentsForNavMeshReuse),
    boolSetting("bUseAdvancedFormation", bUseAdvancedFormation),
    boolSetting("bAiDecideDirectionAccordingToDamage", bAiDecideDirectionAccordingToDamage),
    boolSetting("bConsiderWeaponLengthForWeaponQuality", bConsiderWeaponLengthForWeaponQuality),
    boolSetting("bDisableDivisionReset", bDisableDivisionReset),
};

}  // namespace

const SettingSection kBattleAiSection = {"BattleAi", kBattleAiEntries};
