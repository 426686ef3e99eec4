// The settings of section [PostFx]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iFxaa = 0;
int32_t iPostProcess = 0;
int32_t iHighDynamicRange = 0;
bool bDepthEffects = false;
bool bAutoExposure = false;
bool bDisableHighHDR = false;

namespace {

constexpr SettingEntry kPostFxEntries[] = {
    moduleSets(intSetting("iFxaa", iFxaa, 0, 3)),
    moduleSets(intSetting("iPostProcess", iPostProcess)),
    moduleSets(intSetting("iHighDynamicRange", iHighDynamicRange, 0, 2)),
    moduleSets(boolSetting("bDepthEffects", bDepthEffects)),
    moduleSets(boolSetting("bAutoExposure", bAutoExposure)),
    moduleSets(boolSetting("bDisableHighHDR", bDisableHighHDR)),
};

}  // namespace

const SettingSection kPostFxSection = {"PostFx", kPostFxEntries};
