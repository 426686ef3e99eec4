// The settings of section [Log]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Defined in base (base/base_settings.h): sStoredLogDirectory,
// iMaxNumStoredLogs, bBackupOnExit.

EngineString sLogPath = "zvk_log.txt";
bool bAutoFlushLog = true;

namespace {

constexpr SettingEntry kLogEntries[] = {
    stringSetting("sLogPath", sLogPath),
    boolSetting("bAutoFlushLog", bAutoFlushLog),
    stringSetting("sStoredLogDirectory", sStoredLogDirectory),
    intSetting("iMaxNumStoredLogs", iMaxNumStoredLogs),
    boolSetting("bBackupOnExit", bBackupOnExit),
};

}  // namespace

const SettingSection kLogSection = {"Log", kLogEntries};
