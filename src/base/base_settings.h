// The configuration variables of base's own services: the task pool, the
// crash handler, the log entry points, the engine log and its archives, the
// storage files. They are defined here, in base, with their built-in
// defaults; the settings catalogue (src/settings/catalogue_*.cpp) lists each
// under its section and reads and writes it like every other key
// (settings/config.h includes this header).
#pragma once

#include <cstdint>

class EngineString;

// [Threads]
extern int32_t iNumTaskThreads;                // 0
extern int32_t iTaskCriticalSectionSpinCount;  // 0

// [DedicatedServer]
extern bool bAutoRestartOnCrash;                // true
extern int32_t iMaxNumFailedAutoRestarts;       // 5
extern float fMinTimeForSuccessfulAutoRestart;  // 120
extern bool bAdvancedLogFormat;                 // false

// [General]
extern bool bSuppressPerformanceWarnings;  // false
extern bool bSuppressScriptErrors;         // false
extern EngineString sStoragePath;          // ""
extern bool bEditMode;                     // false

// [Log]
extern EngineString sStoredLogDirectory;  // "Logs"
extern int32_t iMaxNumStoredLogs;         // 50
extern bool bBackupOnExit;                // true
