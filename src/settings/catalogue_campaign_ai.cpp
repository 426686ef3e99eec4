// The settings of section [CampaignAi]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iReduceCampaignAi = 2;
bool bUseStrictPathfindingForShips = false;

namespace {

constexpr SettingEntry kCampaignAiEntries[] = {
    moduleSets(intSetting("iReduceCampaignAi", iReduceCampaignAi, 0, 2)),
    moduleSets(boolSetting("bUseStrictPathfindingForShips", bUseStrictPathfindingForShips)),
};

}  // namespace

const SettingSection kCampaignAiSection = {"CampaignAi", kCampaignAiEntries};
