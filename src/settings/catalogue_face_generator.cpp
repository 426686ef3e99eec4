// The settings of section [FaceGenerator]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bUseLowVariationCache = false;
bool bHasAccessoriesForFemale = false;
bool bMoreSkinsSupportForMultiplayerProfile = false;
int32_t iNumSkinsForMultiplayerProfile = 2;
bool bLimitHairColors = true;

namespace {

constexpr SettingEntry kFaceGeneratorEntries[] = {
    moduleSets(boolSetting("bUseLowVariationCache", bUseLowVariationCache)),
    moduleSets(boolSetting("bHasAccessoriesForFemale", bHasAccessoriesForFemale)),
    moduleSets(boolSetting("bMoreSkinsSupportForMultiplayerProfile", bMoreSkinsSupportForMultiplayerProfile)),
    moduleSets(intSetting("iNumSkinsForMultiplayerProfile", iNumSkinsForMultiplayerProfile)),
    moduleSets(boolSetting("bLimitHairColors", bLimitHairColors)),
};

}  // namespace

const SettingSection kFaceGeneratorSection = {"FaceGenerator", kFaceGeneratorEntries};
