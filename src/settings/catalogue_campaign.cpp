// The settings of section [Campaign]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bSkipTutorial = false;
float fPlayerHealingFactor = 1.0f;
float fMainPartyHeroHealingFactor = 1.0f;
float fMainPartyRegularHealingFactor = 1.0f;
float fHeroHealingFactor = 1.0f;
float fRegularHealingFactor = 1.0f;
float fPlayerExperienceMultiplier = 2.0f;
float fHeroExperienceMultiplier = 2.0f;
float fRegularExperienceMultiplier = 3.0f;
float fPlayerWoundedThreshold = 5.0f;
float fHeroWoundedThreshold = 15.0f;
float fDayStartHour = 4.0f;
float fDayEndHour = 20.0f;
ConfigVec2 vMapCameraMinPosition = {-50.0f, -50.0f};
ConfigVec2 vMapCameraMaxPosition = {50.0f, 50.0f};
float fMapCameraMinZoom = 3.5f;
float fMapCameraMaxZoom = 175.0f;
ConfigVec2 vMapSeaSpeed = {0.02f, -0.02f};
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
bool bAutoCreateNoteIndices = true;
bool bShowTroopUpgradesButton = false;
float fSkillPointsPerLevel = 1.0f;
float fAttributePointsPerLevel = 1.0f;
float fWeaponPointsPerLevel = 10.0f;
float fLevelBoundaryMultiplier = 1.0f;
int32_t iAttributeRequiredPerSkillLevel = 3;
int32_t iDisableDisbandOnTerrainType = -1;
bool bDisableForceLeavingConversations = false;
float fMapCameraMinElevation = 0.1f;
float fMapCameraMaxElevation = 1.5707964f;
bool bAutoComputePartyRadius = false;
int32_t iMinBattleAdvantage = -32;
int32_t iMaxBattleAdvantage = 6;

namespace {

constexpr SettingEntry kCampaignEntries[] = {
    boolSetting("bSkipTutorial", bSkipTutorial),
    floatSetting("fPlayerHealingFactor", fPlayerHealingFactor),
    floatSetting("fMainPartyHeroHealingFactor", fMainPartyHeroHealingFactor),
    floatSetting("fMainPartyRegularHealingFactor", fMainPartyRegularHealingFactor),
    floatSetting("fHeroHealingFactor", fHeroHealingFactor),
    floatSetting("fRegularHealingFactor", fRegularHealingFactor),
    floatSetting("fPlayerExperienceMultiplier", fPlayerExperienceMultiplier),
    floatSetting("fHeroExperienceMultiplier", fHeroExperienceMultiplier),
    floatSetting("fRegularExperienceMultiplier", fRegularExperienceMultiplier),
    floatSetting("fPlayerWoundedThreshold", fPlayerWoundedThreshold),
    floatSetting("fHeroWoundedThreshold", fHeroWoundedThreshold),
    floatSetting("fDayStartHour", fDayStartHour),
    floatSetting("fDayEndHour", fDayEndHour),
    vec2Setting("vMapCameraMinPosition", vMapCameraMinPosition),
    vec2Setting("vMapCameraMaxPosition", vMapCameraMaxPosition),
    floatSetting("fMapCameraMinZoom", fMapCameraMinZoom),
    floatSetting("fMapCameraMaxZoom", fMapCameraMaxZoom),
    vec2Setting("vMapSeaSpeed", vMapSeaSpeed),
    floatSetting("fMapSeaDirection", fMapSeaDirection),
    floatSetting("fMapSeaWaveRotation", fMapSeaWaveRotation),
    vec2Setting("vMapRiverSpeed", vMapRiverSpeed),
    floatSetting("fMapRiverDirection", fMapRiverDirection),
    floatSetting("fSpottingMultiplier", fSpottingMultiplier),
    floatSetting("fTrackSpottingMultiplier", fTrackSpottingMultiplier),
    intSetting("iLeadershipSkillBonus", iLeadershipSkillBonus),
    intSetting("iPrisonerManagementSkillBonus", iPrisonerManagementSkillBonus),
    intSetting("iBaseCompanionLimit", iBaseCompanionLimit),
    floatSetting("fTimeMultiplier", fTimeMultiplier),
    boolSetting("bShowPartyIdsInsteadOfNames", bShowPartyIdsInsteadOfNames),
    boolSetting("bDontLoadRegularTroopInventories", bDontLoadRegularTroopInventories),
    boolSetting("bShowFactionColor", bShowFactionColor),
    boolSetting("bAutoCreateNoteIndices", bAutoCreateNoteIndices),
    boolSetting("bShowTroopUpgradesButton", bShowTroopUpgradesButton),
    floatSetting("fSkillPointsPerLevel", fSkillPointsPerLevel),
    floatSetting("fAttributePointsPerLevel", fAttributePointsPerLevel),
    floatSetting("fWeaponPointsPerLevel", fWeaponPointsPerLevel),
    floatSetting("fLevelBoundaryMultiplier", fLevelBoundaryMultiplier),
    intSetting("iAttributeRequiredPerSkillLevel", iAttributeRequiredPerSkillLevel),
    intSetting("iDisableDisbandOnTerrainType", iDisableDisbandOnTerrainType),
    boolSetting("bDisableForceLeavingConversations", bDisableForceLeavingConversations),
    floatSetting("fMapCameraMinElevation", fMapCameraMinElevation),
    floatSetting("fMapCameraMaxElevation", fMapCameraMaxElevation),
    boolSetting("bAutoComputePartyRadius", bAutoComputePartyRadius),
    intSetting("iMinBattleAdvantage", iMinBattleAdvantage),
    intSetting("iMaxBattleAdvantage", iMaxBattleAdvantage),
};

}  // namespace

const SettingSection kCampaignSection = {"Campaign", kCampaignEntries};
