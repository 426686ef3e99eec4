// The settings of section [Messages]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Holds the switches, colors and layout values for on-screen messages and binds each to a key that
// goes through moduleSets. The flags are independent of one another, and only iMultiplayerKills
// has a limited range.
bool bShowDamage = true;
bool bShowCasualties = true;
bool bShowShotDifficulty = true;
bool bShowExperienceGain = true;
bool bShowProficiencyGain = true;
bool bShowScreenshotPath = true;
bool bShowMultiplayerChat = true;
bool bShowMultiplayerTeamChat = true;
// The row permits 0 through 4, so this is a mode number and not a flag; the default of 2 is the
// middle value.
int32_t iMultiplayerKills = 2;
// Unsigned because 0xFFCCCCCC is 4291611852, too large for int32_t.
uint32_t uMultiplayerChatColor = 0xFFCCCCCC;
uint32_t uMultiplayerTeamChatColor = 0xFF8888CC;
int32_t iMaxNumNotificationMessages = 100;
bool bFixNotificationMessages = true;
// Two floats under a single key, so both components are bound by one vec2Setting row.
ConfigVec2 vNotificationMessagesPosition = {0.0005f, 0.1f};

namespace {

// The helper has to match the variable's type, so changing a type above means changing its row
// too.
constexpr SettingEntry kMessagesEntries[] = {
    moduleSets(boolSetting("bShowDamage", bShowDamage)),
    moduleSets(boolSetting("bShowCasualties", bShowCasualties)),
    moduleSets(boolSetting("bShowShotDifficulty", bShowShotDifficulty)),
    moduleSets(boolSetting("bShowExperienceGain", bShowExperienceGain)),
    moduleSets(boolSetting("bShowProficiencyGain", bShowProficiencyGain)),
    moduleSets(boolSetting("bShowScreenshotPath", bShowScreenshotPath)),
    moduleSets(boolSetting("bShowMultiplayerChat", bShowMultiplayerChat)),
    moduleSets(boolSetting("bShowMultiplayerTeamChat", bShowMultiplayerTeamChat)),
    moduleSets(intSetting("iMultiplayerKills", iMultiplayerKills, 0, 4)),
    moduleSets(uintSetting("uMultiplayerChatColor", uMultiplayerChatColor)),
    moduleSets(uintSetting("uMultiplayerTeamChatColor", uMultiplayerTeamChatColor)),
    moduleSets(intSetting("iMaxNumNotificationMessages", iMaxNumNotificationMessages)),
    moduleSets(boolSetting("bFixNotificationMessages", bFixNotificationMessages)),
    moduleSets(vec2Setting("vNotificationMessagesPosition", vNotificationMessagesPosition)),
};

}  // namespace

const SettingSection kMessagesSection = {"Messages", kMessagesEntries};
