// The settings of section [Campaign]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bSkipTutorial = false;
// Five healing factors start at the same 1.0 but are separate settings; a change to the hero
// factor does not reach the one for heroes of the main party.
float fPlayerHealingFactor = 1.0f;
float fMainPartyHeroHealingFactor = 1.0f;
float fMainPartyRegularHealingFactor = 1.0f;
float fHeroHealingFactor = 1.0f;
float fRegularHealingFactor = 1.0f;
// Player and heroes start at 2.0 and regulars at 3.0, one and a half times as much. These are
// three literals, so the ratio is not kept when one of them changes.
float fPlayerExperienceMultiplier = 2.0f;
float fHeroExperienceMultiplier = 2.0f;
float fRegularExperienceMultiplier = 3.0f;
float fPlayerWoundedThreshold = 5.0f;
float fHeroWoundedThreshold = 15.0f;
// By default the day lasts from 4 to 20, which is 16 hours; the night is the part that wraps
// around midnight, so a test for it needs an "or" of two comparisons.
float fDayStartHour = 4.0f;
float fDayEndHour = 20.0f;
// The two corners span a square of 100 by 100 centred on the origin. A larger map needs both
// corners moved.
ConfigVec2 vMapCameraMinPosition = {-50.0f, -50.0f};
ConfigVec2 vMapCameraMaxPosition = {50.0f, 50.0f};
float fMapCameraMinZoom = 3.5f;
float fMapCameraMaxZoom = 175.0f;
// Both components are twice those of vMapRiverSpeed, with the same signs, but the river values are
// written out and do not follow this one.
ConfigVec2 vMapSeaSpeed = {0.02f, -0.02f};
// The sea and river directions, -40 and 140, are exactly 180 apart by default.
float fMapSeaDirection = -40.0f;
float fMapSeaWaveRotation = 300.0f;
ConfigVec2 vMapRiverSpeed = {0.01f, -0.01f};
float fMapRiverDirection = 140.0f;
float fSpottingMultiplier = 6.5f;
float fTrackSpottingMultiplier = 0.8f;
int32_t iLeadershipSkillBonus = 3;
int32_t iPrisonerManagementSkillBonus = 5;
int32_t iBaseCompanionLimit = 20;
float fTimeMultiplier = 0.25f;
bool bShowPartyIdsInsteadOfNames = false;
bool bDontLoadRegularTroopInventories = false;
bool bShowFactionColor = false;
// The one flag of this group that starts as true.
bool bAutoCreateNoteIndices = true;
bool bShowTroopUpgradesButton = false;
// The points per level are floats, so a fraction such as 0.5, one point every two levels, can be
// stored; rounding is left to the code that reads them.
float fSkillPointsPerLevel = 1.0f;
float fAttributePointsPerLevel = 1.0f;
float fWeaponPointsPerLevel = 10.0f;
float fLevelBoundaryMultiplier = 1.0f;
int32_t iAttributeRequiredPerSkillLevel = 3;
// The default is negative, which works because the entry has no range: a lower bound of 0 in the
// table would turn -1 into 0, a different value.
int32_t iDisableDisbandOnTerrainType = -1;
bool bDisableForceLeavingConversations = false;
// The upper limit is pi/2 to float precision, and the lower one stays just above zero.
float fMapCameraMinElevation = 0.1f;
float fMapCameraMaxElevation = 1.5707964f;
bool bAutoComputePartyRadius = false;
// The limits are not symmetric, -32 against 6, so code must not derive one by negating the other.
int32_t iMinBattleAdvantage = -32;
int32_t iMaxBattleAdvantage = 6;

namespace {

// No entry in this section passes a range, so configured values arrive without limits from here,
// and pairs such as minimum and maximum zoom are not compared.
constexpr SettingEntry kCampaignEntries[] = {
    moduleSets(boolSetting("bSkipTutorial", bSkipTutorial)),
    moduleSets(floatSetting("fPlayerHealingFactor", fPlayerHealingFactor)),
    moduleSets(floatSetting("fMainPartyHeroHealingFactor", fMainPartyHeroHealingFactor)),
    moduleSets(floatSetting("fMainPartyRegularHealingFactor", fMainPartyRegularHealingFactor)),
    moduleSets(floatSetting("fHeroHealingFactor", fHeroHealingFactor)),
    moduleSets(floatSetting("fRegularHealingFactor", fRegularHealingFactor)),
    moduleSets(floatSetting("fPlayerExperienceMultiplier", fPlayerExperienceMultiplier)),
    moduleSets(floatSetting("fHeroExperienceMultiplier", fHeroExperienceMultiplier)),
    moduleSets(floatSetting("fRegularExperienceMultiplier", fRegularExperienceMultiplier)),
    moduleSets(floatSetting("fPlayerWoundedThreshold", fPlayerWoundedThreshold)),
    moduleSets(floatSetting("fHeroWoundedThreshold", fHeroWoundedThreshold)),
    moduleSets(floatSetting("fDayStartHour", fDayStartHour)),
    moduleSets(floatSetting("fDayEndHour", fDayEndHour)),
    moduleSets(vec2Setting("vMapCameraMinPosition", vMapCameraMinPosition)),
    moduleSets(vec2Setting("vMapCameraMaxPosition", vMapCameraMaxPosition)),
    moduleSets(floatSetting("fMapCameraMinZoom", fMapCameraMinZoom)),
    moduleSets(floatSetting("fMapCameraMaxZoom", fMapCameraMaxZoom)),
    moduleSets(vec2Setting("vMapSeaSpeed", vMapSeaSpeed)),
    moduleSets(floatSetting("fMapSeaDirection", fMapSeaDirection)),
    moduleSets(floatSetting("fMapSeaWaveRotation", fMapSeaWaveRotation)),
    moduleSets(vec2Setting("vMapRiverSpeed", vMapRiverSpeed)),
    moduleSets(floatSetting("fMapRiverDirection", fMapRiverDirection)),
    moduleSets(floatSetting("fSpottingMultiplier", fSpottingMultiplier)),
    moduleSets(floatSetting("fTrackSpottingMultiplier", fTrackSpottingMultiplier)),
    moduleSets(intSetting("iLeadershipSkillBonus", iLeadershipSkillBonus)),
    moduleSets(intSetting("iPrisonerManagementSkillBonus", iPrisonerManagementSkillBonus)),
    moduleSets(intSetting("iBaseCompanionLimit", iBaseCompanionLimit)),
    moduleSets(floatSetting("fTimeMultiplier", fTimeMultiplier)),
    moduleSets(boolSetting("bShowPartyIdsInsteadOfNames", bShowPartyIdsInsteadOfNames)),
    moduleSets(boolSetting("bDontLoadRegularTroopInventories", bDontLoadRegularTroopInventories)),
    moduleSets(boolSetting("bShowFactionColor", bShowFactionColor)),
    moduleSets(boolSetting("bAutoCreateNoteIndices", bAutoCreateNoteIndices)),
    moduleSets(boolSetting("bShowTroopUpgradesButton", bShowTroopUpgradesButton)),
    moduleSets(floatSetting("fSkillPointsPerLevel", fSkillPointsPerLevel)),
    moduleSets(floatSetting("fAttributePointsPerLevel", fAttributePointsPerLevel)),
    moduleSets(floatSetting("fWeaponPointsPerLevel", fWeaponPointsPerLevel)),
    moduleSets(floatSetting("fLevelBoundaryMultiplier", fLevelBoundaryMultiplier)),
    moduleSets(intSetting("iAttributeRequiredPerSkillLevel", iAttributeRequiredPerSkillLevel)),
    moduleSets(intSetting("iDisableDisbandOnTerrainType", iDisableDisbandOnTerrainType)),
    moduleSets(boolSetting("bDisableForceLeavingConversations", bDisableForceLeavingConversations)),
    moduleSets(floatSetting("fMapCameraMinElevation", fMapCameraMinElevation)),
    moduleSets(floatSetting("fMapCameraMaxElevation", fMapCameraMaxElevation)),
    moduleSets(boolSetting("bAutoComputePartyRadius", bAutoComputePartyRadius)),
    moduleSets(intSetting("iMinBattleAdvantage", iMinBattleAdvantage)),
    moduleSets(intSetting("iMaxBattleAdvantage", iMaxBattleAdvantage)),
};

}  // namespace

// Ties the section name to the table above, which has no other user in this file.
const SettingSection kCampaignSection = {"Campaign", kCampaignEntries};
