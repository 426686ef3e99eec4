// The settings of section [Graphics]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Gives the renderer options their startup values and ties each to a key, a type and, for some, a
// limit. Limits come in two forms: a minimum and maximum passed in the row, or a list of permitted
// values defined above the table. Rows without either leave the number to the code that uses it.
// Display, buffer size and batching rows are plain, while the quality and texture filter rows go
// through moduleSets. Nothing here checks one setting against another, so related values must be
// kept consistent by hand.
bool bUseDirect3D9ExIfAvailable = true;
int32_t iMaximumFrameLatency = 0;
// The row permits 0 through 4, so adding a preset beyond 4 means raising that limit as well.
int32_t iPreset = 0;
// The window and fullscreen values below all start at 0 and their rows pass no limits, so the
// table keeps 0 as a legal value for a width or height. Code that creates the display must handle
// it before using it as a real size.
int32_t iWindowedDisplayX = 0;
int32_t iWindowedDisplayY = 0;
int32_t iWindowedDisplayWidth = 0;
int32_t iWindowedDisplayHeight = 0;
int32_t iFullscreenDisplayWidth = 0;
int32_t iFullscreenDisplayHeight = 0;
int32_t iFullscreenDisplayDepth = 0;
int32_t iFullscreenDisplayRefreshRate = 0;
bool bWindowed = true;
bool bMaximized = false;
int32_t iGraphicsBufferLockFailThreshold = 100;
bool bAutoAdjustAspectRatio = true;
bool bForceVSync = false;
// Must be a member of kAnisotropicFilteringChoices, which 4 is. The per-map MaxAnisotropy settings
// further down are separate variables and their rows have no such list.
int32_t iAnisotropicFiltering = 4;
bool bInstancing = false;
int32_t iMultisampleType = 0;
bool bAlphaToCoverage = false;
int32_t iShaderQuality = 2;
bool bDynamicLighting = true;
bool bDynamicMeshBatching = true;
int32_t iMaxNumBatchedMeshVertices = 1000;
int32_t iMaxNumAutoBatchMeshVertices = 30;
bool bOnDemandTextures = false;
int32_t iOnDemandTextureCheckThreshold = 100;
float fOnDemandTextureCheckPeriod = 10.0f;
float fOnDemandTextureForceCheckPeriod = 60.0f;
int32_t iOnDemandTextureTimeout = 12000000;
// The row limits this to 1.5 through 2.5. The default of 2.2 lies inside, while a stored 3.0 would
// be above the top limit.
float fGamma = 2.2f;
int32_t iTextureQuality = 2;
// The starting count and the maximum below have independent rows, so the table does not enforce
// that the first stays at or below the second. With the defaults, 1024 reaches 32768 after five
// doublings.
int32_t iInitialNumBufferedInstances = 1024;
int32_t iMaxNumBufferedInstances = 32768;
// For indices the dynamic size is twice the static one, 262144 against 131072. The vertex buffer
// pairs below go the other way, with the dynamic size half the static one, for example 65536
// against 131072.
int32_t iIndexBufferSizeStatic = 131072;
int32_t iIndexBufferSizeDynamic = 262144;
int32_t iVertexBufferSizeRegularStatic = 131072;
int32_t iVertexBufferSizeRegularDynamic = 65536;
int32_t iVertexBufferSizeNormalMapStatic = 131072;
int32_t iVertexBufferSizeNormalMapDynamic = 65536;
int32_t iVertexBufferSizeSkinningStatic = 131072;
int32_t iVertexBufferSizeSkinningDynamic = 65536;
int32_t iVertexBufferSizeNormalMapSkinningStatic = 131072;
int32_t iVertexBufferSizeNormalMapSkinningDynamic = 65536;
int32_t iVertexBufferSizeSpecialStatic = 65536;
int32_t iVertexBufferSizeSpecialDynamic = 32768;
// Each map kind has the same four settings. The min and mag rows accept 0 through 3 but the mip
// rows stop at 2, so a 3 that is valid here would be out of range for iDiffuseMapMipFilter.
int32_t iDiffuseMapMinFilter = 3;
int32_t iDiffuseMapMagFilter = 3;
int32_t iDiffuseMapMipFilter = 2;
int32_t iDiffuseMapMaxAnisotropy = 16;
int32_t iNormalMapMinFilter = 3;
int32_t iNormalMapMagFilter = 3;
int32_t iNormalMapMipFilter = 2;
int32_t iNormalMapMaxAnisotropy = 4;
// The specular, environment and cube maps pair filter value 2 with an anisotropy of 0, whereas the
// diffuse and normal maps pair min and mag value 3 with a nonzero anisotropy. Change the two
// together to keep that pattern.
int32_t iSpecularMapMinFilter = 2;
int32_t iSpecularMapMagFilter = 2;
int32_t iSpecularMapMipFilter = 2;
int32_t iSpecularMapMaxAnisotropy = 0;
int32_t iEnvironmentMapMinFilter = 2;
int32_t iEnvironmentMapMagFilter = 2;
int32_t iEnvironmentMapMipFilter = 2;
int32_t iEnvironmentMapMaxAnisotropy = 0;
int32_t iCubeMapMinFilter = 2;
int32_t iCubeMapMagFilter = 2;
int32_t iCubeMapMipFilter = 2;
int32_t iCubeMapMaxAnisotropy = 0;
bool bUseBorderedShadowSampler = false;

namespace {

// A list is needed because the permitted values have gaps: a range of 0 to 16 would also admit 1,
// 3 or 12.
constexpr int32_t kAnisotropicFilteringChoices[] = {0, 2, 4, 8, 16};
// Holds the same values as a range of 0 to 3 would. The texture quality list below is equal today
// but separate, so either can grow without affecting the other.
constexpr int32_t kShaderQualityChoices[] = {0, 1, 2, 3};
constexpr int32_t kTextureQualityChoices[] = {0, 1, 2, 3};

// The key text and the variable are separate arguments, so renaming a variable does not rename its
// key, and changing the key text means settings stored under the old one no longer match. The
// helper must also suit the variable: choice rows take the list as a third argument, and range
// rows take two bounds.
constexpr SettingEntry kGraphicsEntries[] = {
    boolSetting("bUseDirect3D9ExIfAvailable", bUseDirect3D9ExIfAvailable),
    intSetting("iMaximumFrameLatency", iMaximumFrameLatency),
    moduleSets(intSetting("iPreset", iPreset, 0, 4)),
    intSetting("iWindowedDisplayX", iWindowedDisplayX),
    intSetting("iWindowedDisplayY", iWindowedDisplayY),
    intSetting("iWindowedDisplayWidth", iWindowedDisplayWidth),
    intSetting("iWindowedDisplayHeight", iWindowedDisplayHeight),
    intSetting("iFullscreenDisplayWidth", iFullscreenDisplayWidth),
    intSetting("iFullscreenDisplayHeight", iFullscreenDisplayHeight),
    intSetting("iFullscreenDisplayDepth", iFullscreenDisplayDepth),
    intSetting("iFullscreenDisplayRefreshRate", iFullscreenDisplayRefreshRate),
    boolSetting("bWindowed", bWindowed),
    boolSetting("bMaximized", bMaximized),
    intSetting("iGraphicsBufferLockFailThreshold", iGraphicsBufferLockFailThreshold),
    boolSetting("bAutoAdjustAspectRatio", bAutoAdjustAspectRatio),
    boolSetting("bForceVSync", bForceVSync),
    moduleSets(intChoiceSetting("iAnisotropicFiltering", iAnisotropicFiltering, kAnisotropicFilteringChoices)),
    boolSetting("bInstancing", bInstancing),
    moduleSets(intSetting("iMultisampleType", iMultisampleType)),
    moduleSets(boolSetting("bAlphaToCoverage", bAlphaToCoverage)),
    moduleSets(intChoiceSetting("iShaderQuality", iShaderQuality, kShaderQualityChoices)),
    moduleSets(boolSetting("bDynamicLighting", bDynamicLighting)),
    boolSetting("bDynamicMeshBatching", bDynamicMeshBatching),
    intSetting("iMaxNumBatchedMeshVertices", iMaxNumBatchedMeshVertices),
    intSetting("iMaxNumAutoBatchMeshVertices", iMaxNumAutoBatchMeshVertices),
    boolSetting("bOnDemandTextures", bOnDemandTextures),
    intSetting("iOnDemandTextureCheckThreshold", iOnDemandTextureCheckThreshold),
    floatSetting("fOnDemandTextureCheckPeriod", fOnDemandTextureCheckPeriod),
    floatSetting("fOnDemandTextureForceCheckPeriod", fOnDemandTextureForceCheckPeriod),
    intSetting("iOnDemandTextureTimeout", iOnDemandTextureTimeout),
    floatSetting("fGamma", fGamma, 1.5f, 2.5f),
    moduleSets(intChoiceSetting("iTextureQuality", iTextureQuality, kTextureQualityChoices)),
    intSetting("iInitialNumBufferedInstances", iInitialNumBufferedInstances),
    intSetting("iMaxNumBufferedInstances", iMaxNumBufferedInstances),
    intSetting("iIndexBufferSizeStatic", iIndexBufferSizeStatic),
    intSetting("iIndexBufferSizeDynamic", iIndexBufferSizeDynamic),
    intSetting("iVertexBufferSizeRegularStatic", iVertexBufferSizeRegularStatic),
    intSetting("iVertexBufferSizeRegularDynamic", iVertexBufferSizeRegularDynamic),
    intSetting("iVertexBufferSizeNormalMapStatic", iVertexBufferSizeNormalMapStatic),
    intSetting("iVertexBufferSizeNormalMapDynamic", iVertexBufferSizeNormalMapDynamic),
    intSetting("iVertexBufferSizeSkinningStatic", iVertexBufferSizeSkinningStatic),
    intSetting("iVertexBufferSizeSkinningDynamic", iVertexBufferSizeSkinningDynamic),
    intSetting("iVertexBufferSizeNormalMapSkinningStatic", iVertexBufferSizeNormalMapSkinningStatic),
    intSetting("iVertexBufferSizeNormalMapSkinningDynamic", iVertexBufferSizeNormalMapSkinningDynamic),
    intSetting("iVertexBufferSizeSpecialStatic", iVertexBufferSizeSpecialStatic),
    intSetting("iVertexBufferSizeSpecialDynamic", iVertexBufferSizeSpecialDynamic),
    moduleSets(intSetting("iDiffuseMapMinFilter", iDiffuseMapMinFilter, 0, 3)),
    moduleSets(intSetting("iDiffuseMapMagFilter", iDiffuseMapMagFilter, 0, 3)),
    moduleSets(intSetting("iDiffuseMapMipFilter", iDiffuseMapMipFilter, 0, 2)),
    moduleSets(intSetting("iDiffuseMapMaxAnisotropy", iDiffuseMapMaxAnisotropy)),
    moduleSets(intSetting("iNormalMapMinFilter", iNormalMapMinFilter, 0, 3)),
    moduleSets(intSetting("iNormalMapMagFilter", iNormalMapMagFilter, 0, 3)),
    moduleSets(intSetting("iNormalMapMipFilter", iNormalMapMipFilter, 0, 2)),
    moduleSets(intSetting("iNormalMapMaxAnisotropy", iNormalMapMaxAnisotropy)),
    moduleSets(intSetting("iSpecularMapMinFilter", iSpecularMapMinFilter, 0, 3)),
    moduleSets(intSetting("iSpecularMapMagFilter", iSpecularMapMagFilter, 0, 3)),
    moduleSets(intSetting("iSpecularMapMipFilter", iSpecularMapMipFilter, 0, 2)),
    moduleSets(intSetting("iSpecularMapMaxAnisotropy", iSpecularMapMaxAnisotropy)),
    moduleSets(intSetting("iEnvironmentMapMinFilter", iEnvironmentMapMinFilter, 0, 3)),
    moduleSets(intSetting("iEnvironmentMapMagFilter", iEnvironmentMapMagFilter, 0, 3)),
    moduleSets(intSetting("iEnvironmentMapMipFilter", iEnvironmentMapMipFilter, 0, 2)),
    moduleSets(intSetting("iEnvironmentMapMaxAnisotropy", iEnvironmentMapMaxAnisotropy)),
    moduleSets(intSetting("iCubeMapMinFilter", iCubeMapMinFilter, 0, 3)),
    moduleSets(intSetting("iCubeMapMagFilter", iCubeMapMagFilter, 0, 3)),
    moduleSets(intSetting("iCubeMapMipFilter", iCubeMapMipFilter, 0, 2)),
    moduleSets(intSetting("iCubeMapMaxAnisotropy", iCubeMapMaxAnisotropy)),
    moduleSets(boolSetting("bUseBorderedShadowSampler", bUseBorderedShadowSampler)),
};

}  // namespace

// Limits and moduleSets marks travel inside the rows, so the section adds only its name.
const SettingSection kGraphicsSection = {"Graphics", kGraphicsEntries};
