// The settings of section [FakeCharacterShadows]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Holds the startup values of the character shadow options and binds each one to a text key, so
// catalogue code can load or store them without knowing the variables by name. The variables are
// ordinary mutable globals, and the table refers to them instead of holding their values. Only the
// detail and the texture size carry limits, the first a range and the second a fixed list. Every
// row goes through moduleSets.
bool bFakeCharacterShadows = true;
bool bFakeCharacterShadowsHighQuality = false;
float fFakeCharacterShadowDetail = 0.5f;
int32_t iFakeCharacterShadowTextureSize = 256;
EngineString sFakeCharacterShadowShader = "shadow_shader";
EngineString sFakeCharacterShadowShaderHighQuality = "shadow_shader_new";
// Needs the unsigned type and uintSetting: 0xFF000915 is 4278192405, above the int32_t maximum of
// 2147483647.
uint32_t uFakeCharacterShadowColor = 0xFF000915;
float fFakeCharacterShadowDepthBias = 0.0002f;
float fFakeCharacterShadowSlopeScaledDepthBias = 2.0f;

namespace {

// Sizes double from 64 to 2048. The default of 256 is a member, and a new default should be one
// too; 300 would lie inside the span but not in the list.
constexpr int32_t kFakeCharacterShadowTextureSizeChoices[] = {64, 128, 256, 512, 1024, 2048};

constexpr SettingEntry kFakeCharacterShadowsEntries[] = {
    moduleSets(boolSetting("bFakeCharacterShadows", bFakeCharacterShadows)),
    moduleSets(boolSetting("bFakeCharacterShadowsHighQuality", bFakeCharacterShadowsHighQuality)),
    moduleSets(floatSetting("fFakeCharacterShadowDetail", fFakeCharacterShadowDetail, 0.0f, 1.0f)),
    moduleSets(intChoiceSetting("iFakeCharacterShadowTextureSize",
                                iFakeCharacterShadowTextureSize, kFakeCharacterShadowTextureSizeChoices)),
    moduleSets(stringSetting("sFakeCharacterShadowShader", sFakeCharacterShadowShader)),
    moduleSets(stringSetting("sFakeCharacterShadowShaderHighQuality", sFakeCharacterShadowShaderHighQuality)),
    moduleSets(uintSetting("uFakeCharacterShadowColor", uFakeCharacterShadowColor)),
    moduleSets(floatSetting("fFakeCharacterShadowDepthBias", fFakeCharacterShadowDepthBias)),
    moduleSets(floatSetting("fFakeCharacterShadowSlopeScaledDepthBias", fFakeCharacterShadowSlopeScaledDepthBias)),
};

}  // namespace

const SettingSection kFakeCharacterShadowsSection = {"FakeCharacterShadows", kFakeCharacterShadowsEntries};
