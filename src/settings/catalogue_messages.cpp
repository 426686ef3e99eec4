// The settings of section [Messages]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bShowDamage = true;
bool bShowCasualties = true;
bool bShowShotDifficulty = true;
bool bShowExperienceGain = true;
bool bShowProficiencyGain = true;
bool bShowScreenshotPath = true;
bool bShowMultiplayerChat = true;
bool bShowMultiplayerTeamChat = true;
int32_t iMultiplayerKills = 2;
uint32_t uMultiplayerChatColor = 0xFFCCCCCC;
uint32_t uMultiplayerTeamChatColor = 0xFF8888CC;
int32_t iMaxNumNotificationMessages = 100;
bool bFixNotificationMessages = true;
ConfigVec2 vNotificationMessagesPosition = {0.0005f, 0.1f};

namespace {

constexpr SettingEntry kMessagesEntries[] = {
    boolSetting("bShowDamage", bShowDamage),
    boolSetting("bShowCasualties", bShowCasualties),
    boolSetting("bShowShotDifficulty", bShowShotDifficulty),
    boolSetting("bShowExperienceGain", bShowExperienceGain),
    boolSetting("bShowProficiencyGain", bShowProficiencyGain),
    boolSetting("bShowScreenshotPath", bShowScreenshotPath),
    boolSetting("bShowMultiplayerChat", bShowMultiplayerChat),
    boolSetting("bShowMultiplayerTeamChat", bShowMultiplayerTeamChat),
    intSetting("iMultiplayerKills", iMultiplayerKills, 0, 4),
    uintSetting("uMultiplayerChatColor", uMultiplayerChatColor),
    uintSetting("uMultiplayerTeamChatColor", uMultiplayerTeamChatColor),
    intSetting("iMaxNumNotificationMessages", iMaxNumNotificationMessages),
    boolSetting("bFixNotificationMessages", bFixNotificationMessages),
    vec2Setting("vNotificationMessagesPosition", vNotificationMessagesPosition),
};

}  // namespace

const SettingSection kMessagesSection = {"Messages", kMessagesEntries};
