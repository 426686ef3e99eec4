// The settings of section [Log]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

EngineString sLogPath = "zvk_log.txt";
bool bAutoFlushLog = true;
EngineString sStoredLogDirectory = "Logs";
int32_t iMaxNumStoredLogs = 50;
bool bBackupOnExit = true;

namespace {

constexpr SettingEntry kEntries[] = {
    stringSetting("sLogPath", sLogPath),
    boolSetting("bAutoFlushLog", bAutoFlushLog),
    stringSetting("sStoredLogDirectory", sStoredLogDirectory),
    intSetting("iMaxNumStoredLogs", iMaxNumStoredLogs),
    boolSetting("bBackupOnExit", bBackupOnExit),
};

}  // namespace

const SettingSection kLogSection = {"Log", kEntries};
