// The settings of section [Network]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// None of these variables is const: each holds its default until the configuration is read and may
// be overwritten then. 262144 is 256 * 1024.
int32_t iUdpReceiveBufferSize = 262144;
int32_t iUdpSendBufferSize = 262144;
int32_t iMaxNumServerSearchConnections = 16;
bool bSecureMasterServerConnection = false;
bool bLoopbackServer = false;
EngineString sServerAddress = "";
int32_t iServerPort = 7240;
EngineString sClientAddress = "";
// Port 0 goes with bAutoSelectClientPort, which is on by default; in a socket bind, 0 asks the
// system for a free port.
int32_t iClientPort = 0;
bool bAutoSelectClientPort = true;
float fServerActivityTimeout = 20.0f;
float fClientActivityTimeout = 20.0f;
float fServerInfoRequestActivityTimeout = 3.0f;
float fPlayerInfoRequestActivityTimeout = 3.0f;
bool bHttpServerQueries = false;
bool bBreakTolvarkCompatibility = false;
bool bOGPServer = false;
int32_t iOGPServerPort = 22222;
bool bRCONServer = false;
int32_t iRCONServerPort = 22222;
// Takes the constant from config.h instead of repeating the literal, because the server's warning
// about the built-in password relies on both being the same text.
EngineString sRCONServerPassword = kDefaultRconPassword;
int32_t iNumPlayersLimit = 250;
// A new default has to stay within the 0 to 127 given in the table.
int32_t iMultiplayerEventForAnnounce = 111;
bool bServerLockFov = false;
bool bFastDL = false;
EngineString sFastDLUrl = "";
// The master server's base address (ends with '/'); one that never resolves
// by default, so that nothing is announced until an operator sets it.
EngineString sMasterServerUrl = "https://master.tolvark.invalid/";

namespace {

// The table can be constexpr because each entry is tied to a variable's address, which is a
// constant, and not to its current value, which is not. The quoted text is the configuration key,
// so it has to match the variable beside it; a mix-up between two variables of the same type would
// still compile.
constexpr SettingEntry kNetworkEntries[] = {
    intSetting("iUdpReceiveBufferSize", iUdpReceiveBufferSize),
    intSetting("iUdpSendBufferSize", iUdpSendBufferSize),
    intSetting("iMaxNumServerSearchConnections", iMaxNumServerSearchConnections),
    boolSetting("bSecureMasterServerConnection", bSecureMasterServerConnection),
    boolSetting("bLoopbackServer", bLoopbackServer),
    stringSetting("sServerAddress", sServerAddress),
    intSetting("iServerPort", iServerPort),
    stringSetting("sClientAddress", sClientAddress),
    intSetting("iClientPort", iClientPort),
    boolSetting("bAutoSelectClientPort", bAutoSelectClientPort),
    floatSetting("fServerActivityTimeout", fServerActivityTimeout),
    floatSetting("fClientActivityTimeout", fClientActivityTimeout),
    floatSetting("fServerInfoRequestActivityTimeout", fServerInfoRequestActivityTimeout),
    floatSetting("fPlayerInfoRequestActivityTimeout", fPlayerInfoRequestActivityTimeout),
    boolSetting("bHttpServerQueries", bHttpServerQueries),
    moduleSets(boolSetting("bBreakTolvarkCompatibility", bBreakTolvarkCompatibility)),
    boolSetting("bOGPServer", bOGPServer),
    intSetting("iOGPServerPort", iOGPServerPort),
    boolSetting("bRCONServer", bRCONServer),
    intSetting("iRCONServerPort", iRCONServerPort),
    secret(stringSetting("sRCONServerPassword", sRCONServerPassword)),
    intSetting("iNumPlayersLimit", iNumPlayersLimit, 2, 1000),
    moduleSets(intSetting("iMultiplayerEventForAnnounce", iMultiplayerEventForAnnounce, 0, 127)),
    moduleSets(boolSetting("bServerLockFov", bServerLockFov)),
    boolSetting("bFastDL", bFastDL),
    stringSetting("sFastDLUrl", sFastDLUrl),
    stringSetting("sMasterServerUrl", sMasterServerUrl),
};

}  // namespace

// The table has internal linkage, so other files reach it through this section. A const object is
// itself local to its file unless an extern declaration comes first, so the headers included above
// matter here.
const SettingSection kNetworkSection = {"Network", kNetworkEntries};
