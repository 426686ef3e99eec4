// The settings of section [TerrainGenerator]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

float fOuterTerrainMaxBlendDistance = 100.0f;
float fOuterTerrainHeightOffset = 1.5f;
int32_t iMaxNumGrassInstances = 262144;
int32_t iMaxNumGrassTypes = 32;
int32_t iMaxNumTreeInstances = 2048;
int32_t iMaxNumTreeTypes = 32;
int32_t iMaxNumFloraInstances = 4096;
int32_t iMaxNumFloraTypes = 32;

namespace {

constexpr SettingEntry kTerrainGeneratorEntries[] = {
    moduleSets(floatSetting("fOuterTerrainMaxBlendDistance", fOuterTerrainMaxBlendDistance)),
    moduleSets(floatSetting("fOuterTerrainHeightOffset", fOuterTerrainHeightOffset)),
    intSetting("iMaxNumGrassInstances", iMaxNumGrassInstances),
    intSetting("iMaxNumGrassTypes", iMaxNumGrassTypes),
    intSetting("iMaxNumTreeInstances", iMaxNumTreeInstances),
    intSetting("iMaxNumTreeTypes", iMaxNumTreeTypes),
    intSetting("iMaxNumFloraInstances", iMaxNumFloraInstances),
    intSetting("iMaxNumFloraTypes", iMaxNumFloraTypes),
};

}  // namespace

const SettingSection kTerrainGeneratorSection = {"TerrainGenerator", kTerrainGeneratorEntries};
