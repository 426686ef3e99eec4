// The settings of section [General]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"
#include "platform/init_order.h"

// Defined in base (base/base_settings.h): bSuppressPerformanceWarnings,
// bSuppressScriptErrors, sStoragePath, bEditMode.

bool bFirstRun = true;
// Six names in one string, separated by commas without spaces. The row binds the string as a
// whole, so the splitting happens in the code that uses it, and an edit should keep the same form.
EngineString sCoreResources = "core_shaders,core_textures,core_materials,core_ui_meshes,core_pictures,core_physics_materials";
// Uses the same comma form as sCoreResources, here with two file names.
EngineString sIntroVideos = "oxbrook.bik,maravent_intro.bik";
// The row passes no minimum or maximum, unlike the one for iScreenshotFormat, so a reader of this
// value should not assume from the table that it is positive.
int32_t iMaxFrameRate = 90;
bool bShowFrameRate = false;
bool bPauseWhenMinimized = false;
bool bSuppressWarnings = false;
// The row limits this to 0 through 3, so a new format number also needs a higher upper limit
// there.
int32_t iScreenshotFormat = 1;
bool bHasTutorial = true;
bool bHasSingleplayer = true;
bool bHasMultiplayer = true;
bool bHasCustomBattle = true;
bool bHasMultiplayerCampaign = false;
int32_t iNumHints = 0;
bool bHasOneHanded = true;
bool bHasTwoHanded = true;
bool bHasPolearms = true;
bool bHasArchery = true;
bool bHasCrossbows = true;
bool bHasThrowing = true;
bool bHasFirearms = true;
bool bEnableAltF4 = false;
bool bEnableLogWindowBackground = true;
// Built before the extension context, which copies it.
EngineString sModuleDownloadUrl TOLVARK_INIT_ORDER(kInitConfigStrings) = "https://modules.quellmark.example/tolvark/";
bool bUseCaseInsensitiveMeshSearches = false;
bool bLuaDisableGameConstWarnings = true;
bool bCheatMode = false;
bool bMainMenuScene = false;
int32_t iAttributeLimit = 64;
bool bAllowDuplicateMeshes = true;
// Its row is one of the plain ones, although the rows on both sides of it go through moduleSets.
// Keep that difference when moving or copying rows.
bool bLoadModuleIniOptions = true;
bool bLocalVariablesZeroInitialization = true;

namespace {

// Row order is set here and not by the definitions above: bEditMode, which lives in base, sits
// between bCheatMode and bMainMenuScene. A constexpr row cannot copy the value of a mutable
// global, so it can only refer to it. The table is therefore ready before dynamic initialization
// starts, while a string it refers to may still be waiting for its constructor. Code that runs
// during static initialization must not read strings through these rows unless their order is
// fixed, as it is for sModuleDownloadUrl.
constexpr SettingEntry kGeneralEntries[] = {
    boolSetting("bFirstRun", bFirstRun),
    stringSetting("sCoreResources", sCoreResources),
    stringSetting("sIntroVideos", sIntroVideos),
    intSetting("iMaxFrameRate", iMaxFrameRate),
    boolSetting("bShowFrameRate", bShowFrameRate),
    boolSetting("bPauseWhenMinimized", bPauseWhenMinimized),
    boolSetting("bSuppressPerformanceWarnings", bSuppressPerformanceWarnings),
    boolSetting("bSuppressWarnings", bSuppressWarnings),
    boolSetting("bSuppressScriptErrors", bSuppressScriptErrors),
    moduleSets(intSetting("iScreenshotFormat", iScreenshotFormat, 0, 3)),
    moduleSets(boolSetting("bHasTutorial", bHasTutorial)),
    moduleSets(boolSetting("bHasSingleplayer", bHasSingleplayer)),
    moduleSets(boolSetting("bHasMultiplayer", bHasMultiplayer)),
    moduleSets(boolSetting("bHasCustomBattle", bHasCustomBattle)),
    moduleSets(boolSetting("bHasMultiplayerCampaign", bHasMultiplayerCampaign)),
    moduleSets(intSetting("iNumHints", iNumHints)),
    moduleSets(boolSetting("bHasOneHanded", bHasOneHanded)),
    moduleSets(boolSetting("bHasTwoHanded", bHasTwoHanded)),
    moduleSets(boolSetting("bHasPolearms", bHasPolearms)),
    moduleSets(boolSetting("bHasArchery", bHasArchery)),
    moduleSets(boolSetting("bHasCrossbows", bHasCrossbows)),
    moduleSets(boolSetting("bHasThrowing", bHasThrowing)),
    moduleSets(boolSetting("bHasFirearms", bHasFirearms)),
    boolSetting("bEnableAltF4", bEnableAltF4),
    boolSetting("bEnableLogWindowBackground", bEnableLogWindowBackground),
    moduleSets(stringSetting("sModuleDownloadUrl", sModuleDownloadUrl)),
    moduleSets(boolSetting("bUseCaseInsensitiveMeshSearches", bUseCaseInsensitiveMeshSearches)),
    stringSetting("sStoragePath", sStoragePath),
    moduleSets(boolSetting("bLuaDisableGameConstWarnings", bLuaDisableGameConstWarnings)),
    moduleSets(boolSetting("bCheatMode", bCheatMode)),
    moduleSets(boolSetting("bEditMode", bEditMode)),
    moduleSets(boolSetting("bMainMenuScene", bMainMenuScene)),
    moduleSets(intSetting("iAttributeLimit", iAttributeLimit)),
    moduleSets(boolSetting("bAllowDuplicateMeshes", bAllowDuplicateMeshes)),
    boolSetting("bLoadModuleIniOptions", bLoadModuleIniOptions),
    moduleSets(boolSetting("bLocalVariablesZeroInitialization", bLocalVariablesZeroInitialization)),
};

}  // namespace

// A const at namespace scope has internal linkage unless an earlier declaration says extern. Other
// source files can link to this object only while such a declaration is visible here.
const SettingSection kGeneralSection = {"General", kGeneralEntries};
