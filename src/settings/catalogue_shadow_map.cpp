// The settings of section [ShadowMap]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bShadowMap = true;
int32_t iShadowMapTextureSize = 1024;
float fShadowMapDepthBias = 0.0002f;
float fShadowMapSlopeScaledDepthBias = 2.0f;
EngineString sShadowMapShader = "shadow_shader";
int32_t iShadowMapNumPasses = 4;

namespace {

constexpr int32_t kShadowMapTextureSizeChoices[] = {256, 512, 1024, 2048, 4096, 8192};

constexpr SettingEntry kShadowMapEntries[] = {
    moduleSets(boolSetting("bShadowMap", bShadowMap)),
    moduleSets(intChoiceSetting("iShadowMapTextureSize", iShadowMapTextureSize, kShadowMapTextureSizeChoices)),
    moduleSets(floatSetting("fShadowMapDepthBias", fShadowMapDepthBias)),
    moduleSets(floatSetting("fShadowMapSlopeScaledDepthBias", fShadowMapSlopeScaledDepthBias)),
    moduleSets(stringSetting("sShadowMapShader", sShadowMapShader)),
    moduleSets(intSetting("iShadowMapNumPasses", iShadowMapNumPasses)),
};

}  // namespace

const SettingSection kShadowMapSection = {"ShadowMap", kShadowMapEntries};
