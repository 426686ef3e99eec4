// The settings of section [Font]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bFontAnisotropicFiltering = true;
float fScale = 1.0f;
float fMessagesScale = 1.0f;

namespace {

constexpr SettingEntry kFontEntries[] = {
    moduleSets(boolSetting("bFontAnisotropicFiltering", bFontAnisotropicFiltering)),
    moduleSets(floatSetting("fScale", fScale, 0.5f, 1.5f)),
    moduleSets(floatSetting("fMessagesScale", fMessagesScale, 0.5f, 1.5f)),
};

}  // namespace

const SettingSection kFontSection = {"Font", kFontEntries};
