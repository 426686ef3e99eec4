// The settings of section [Http]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

EngineString sUserAgent = "Quellmark HTTP";
int32_t iMaxNumRetries = 3;
int32_t iResolveTimeout = 10000;
int32_t iConnectTimeout = 10000;
int32_t iSendTimeout = 10000;
int32_t iReceiveTimeout = 10000;

namespace {

constexpr SettingEntry kHttpEntries[] = {
    stringSetting("sUserAgent", sUserAgent),
    intSetting("iMaxNumRetries", iMaxNumRetries),
    intSetting("iResolveTimeout", iResolveTimeout),
    intSetting("iConnectTimeout", iConnectTimeout),
    intSetting("iSendTimeout", iSendTimeout),
    intSetting("iReceiveTimeout", iReceiveTimeout),
};

}  // namespace

const SettingSection kHttpSection = {"Http", kHttpEntries};
