// The settings of section [ServerList]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iDeadFavoritesPurgeTime = 604800;
int32_t iDeadFavoritesPurgeTries = 7;
bool bHideOtherModServers = false;

namespace {

constexpr SettingEntry kServerListEntries[] = {
    intSetting("iDeadFavoritesPurgeTime", iDeadFavoritesPurgeTime),
    intSetting("iDeadFavoritesPurgeTries", iDeadFavoritesPurgeTries),
    moduleSets(boolSetting("bHideOtherModServers", bHideOtherModServers)),
};

}  // namespace

const SettingSection kServerListSection = {"ServerList", kServerListEntries};
