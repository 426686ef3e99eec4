#include "base/base_settings.h"

#include "base/engine_string.h"
#include "platform/init_order.h"

// [Threads]
int32_t iNumTaskThreads = 0;
int32_t iTaskCriticalSectionSpinCount = 0;

// [DedicatedServer]
bool bAutoRestartOnCrash = true;
int32_t iMaxNumFailedAutoRestarts = 5;
float fMinTimeForSuccessfulAutoRestart = 120.0f;
bool bAdvancedLogFormat = false;

// [General]
bool bSuppressPerformanceWarnings = false;
bool bSuppressScriptErrors = false;
// Built before every object without an order, as when they were defined
// beside the catalogue tables: nothing may see them unconstructed.
EngineString sStoragePath TOLVARK_INIT_ORDER(kInitConfigStrings) = "";
bool bEditMode = false;

// [Log]
EngineString sStoredLogDirectory TOLVARK_INIT_ORDER(kInitConfigStrings) = "Logs";
int32_t iMaxNumStoredLogs = 50;
bool bBackupOnExit = true;
