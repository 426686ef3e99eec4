// The settings of section [Scene]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bSunFlare = true;
EngineString sSunFlareMesh = "sample_flare";
EngineString sSunFlareMaterial = "flare";
float fCharacterDetail = 0.5f;
bool bUseSceneUnloading = false;

namespace {

constexpr SettingEntry kSceneEntries[] = {
    moduleSets(boolSetting("bSunFlare", bSunFlare)),
    moduleSets(stringSetting("sSunFlareMesh", sSunFlareMesh)),
    moduleSets(stringSetting("sSunFlareMaterial", sSunFlareMaterial)),
    moduleSets(floatSetting("fCharacterDetail", fCharacterDetail, 0.0f, 1.0f)),
    moduleSets(boolSetting("bUseSceneUnloading", bUseSceneUnloading)),
};

}  // namespace

const SettingSection kSceneSection = {"Scene", kSceneEntries};
