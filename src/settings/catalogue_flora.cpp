// The settings of section [Flora]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iGrassMinFilter = 3;
int32_t iGrassMagFilter = 2;
int32_t iGrassMipFilter = 2;
int32_t iGrassMaxAnisotropy = 4;
float fGrassDensity = 0.5f;
float fFloraDegradeDistance = 100.0f;
int32_t iFloraShadows = 2;
int32_t iFloraLod = 0;

namespace {

constexpr SettingEntry kFloraEntries[] = {
    moduleSets(intSetting("iGrassMinFilter", iGrassMinFilter, 0, 3)),
    moduleSets(intSetting("iGrassMagFilter", iGrassMagFilter, 0, 3)),
    moduleSets(intSetting("iGrassMipFilter", iGrassMipFilter, 0, 2)),
    moduleSets(intSetting("iGrassMaxAnisotropy", iGrassMaxAnisotropy)),
    moduleSets(floatSetting("fGrassDensity", fGrassDensity)),
    moduleSets(floatSetting("fFloraDegradeDistance", fFloraDegradeDistance)),
    moduleSets(intSetting("iFloraShadows", iFloraShadows, 0, 2)),
    moduleSets(intSetting("iFloraLod", iFloraLod, 0, 3)),
};

}  // namespace

const SettingSection kFloraSection = {"Flora", kFloraEntries};
