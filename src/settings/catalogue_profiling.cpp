// The settings of section [Profiling]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bEnabled = false;
int32_t iFlushInterval = 60;

namespace {

constexpr SettingEntry kProfilingEntries[] = {
    boolSetting("bEnabled", bEnabled),
    intSetting("iFlushInterval", iFlushInterval),
};

}  // namespace

const SettingSection kProfilingSection = {"Profiling", kProfilingEntries};
