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
    intSetting("iGrassMinFilter", iGrassMinFilter, 0, 3),
    intSetting("iGrassMagFilter", iGrassMagFilter, 0, 3),
    intSetting("iGrassMipFilter", iGrassMipFilter, 0, 2),
    intSetting("iGrassMaxAnisotropy", iGrassMaxAnisotropy),
    floatSetting("fGrassDensity", fGrassDensity),
    floatSetting("fFloraDegradeDistance", fFloraDegradeDistance),
    intSetting("iFloraShadows", iFloraShadows, 0, 2),
    intSetting("iFloraLod", iFloraLod, 0, 3),
};

}  // namespace

const SettingSection kFloraSection = {"Flora", kFloraEntries};
