// The settings of section [DedicatedServer]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Defined in base (base/base_settings.h): bAutoRestartOnCrash,
// iMaxNumFailedAutoRestarts, fMinTimeForSuccessfulAutoRestart,
// bAdvancedLogFormat.

bool bLogConnects = true;
// Nothing here ties the seven bLog flags together. Each has its own key and row, so switching one
// off leaves the rest as they were.
bool bLogDisconnects = true;
bool bLogKills = true;
bool bLogChat = true;
bool bLogTeamChat = true;
bool bLogBans = true;
bool bLogIPs = true;
// Bound through charSetting, so the separator is one character and cannot hold a longer string.
char cLogSeparatorChar = ',';
bool bStoreConsolePlacement = false;
// Both components start at -1. The row passes no limits to intVec2Setting, so the default stays
// distinct from a position of 0, 0.
ConfigIntVec2 vConsoleWindowPosition = {-1, -1};
ConfigIntVec2 vConsoleWindowSize = {-1, -1};
bool bAutoSplitModuleConsoleCommands = false;

namespace {

// The first three rows and the last bind variables defined in base, so their defaults must be
// changed there. Only bAutoSplitModuleConsoleCommands goes through moduleSets; the other rows are
// plain.
constexpr SettingEntry kDedicatedServerEntries[] = {
    boolSetting("bAutoRestartOnCrash", bAutoRestartOnCrash),
    intSetting("iMaxNumFailedAutoRestarts", iMaxNumFailedAutoRestarts),
    floatSetting("fMinTimeForSuccessfulAutoRestart", fMinTimeForSuccessfulAutoRestart),
    boolSetting("bLogConnects", bLogConnects),
    boolSetting("bLogDisconnects", bLogDisconnects),
    boolSetting("bLogKills", bLogKills),
    boolSetting("bLogChat", bLogChat),
    boolSetting("bLogTeamChat", bLogTeamChat),
    boolSetting("bLogBans", bLogBans),
    boolSetting("bLogIPs", bLogIPs),
    charSetting("cLogSeparatorChar", cLogSeparatorChar),
    boolSetting("bStoreConsolePlacement", bStoreConsolePlacement),
    intVec2Setting("vConsoleWindowPosition", vConsoleWindowPosition),
    intVec2Setting("vConsoleWindowSize", vConsoleWindowSize),
    moduleSets(boolSetting("bAutoSplitModuleConsoleCommands", bAutoSplitModuleConsoleCommands)),
    boolSetting("bAdvancedLogFormat", bAdvancedLogFormat),
};

}  // namespace

// The array is passed whole with no separate count, so a new row needs no edit here.
const SettingSection kDedicatedServerSection = {"DedicatedServer", kDedicatedServerEntries};
