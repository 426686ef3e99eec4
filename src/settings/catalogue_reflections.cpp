// The settings of section [Reflections]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iReflectionsMode = 2;
int32_t iReflectionsTextureSize = 256;
int32_t iReflectionsMinFilter = 2;
int32_t iReflectionsMagFilter = 2;
int32_t iReflectionsMipFilter = 2;
int32_t iReflectionsMaxAnisotropy = 0;

namespace {

constexpr int32_t kReflectionsTextureSizeChoices[] = {128, 256, 512, 1024, 2048, 4096};

constexpr SettingEntry kReflectionsEntries[] = {
    moduleSets(intSetting("iReflectionsMode", iReflectionsMode, 0, 3)),
    moduleSets(intChoiceSetting("iReflectionsTextureSize", iReflectionsTextureSize, kReflectionsTextureSizeChoices)),
    moduleSets(intSetting("iReflectionsMinFilter", iReflectionsMinFilter, 0, 3)),
    moduleSets(intSetting("iReflectionsMagFilter", iReflectionsMagFilter, 0, 3)),
    moduleSets(intSetting("iReflectionsMipFilter", iReflectionsMipFilter, 0, 2)),
    moduleSets(intSetting("iReflectionsMaxAnisotropy", iReflectionsMaxAnisotropy)),
};

}  // namespace

const SettingSection kReflectionsSection = {"Reflections", kReflectionsEntries};
