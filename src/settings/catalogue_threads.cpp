// The settings of section [Threads]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Defined in base (base/base_settings.h): iNumTaskThreads,
// iTaskCriticalSectionSpinCount.

bool bThreadedRenderer = true;
bool bThreadedNetwork = true;
bool bThreadedLogger = true;
// Off by default, as are the two buffer write switches below; the renderer, the network, the
// logger and physics start with their switches on.
bool bThreadedSkeletalAnimation = false;
bool bThreadedVertexBufferWrites = false;
bool bThreadedIndexBufferWrites = false;
bool bThreadedPhysics = true;
// A spin count is how often a thread retries a busy Windows critical section before it goes to
// sleep on it. With 0 it does not spin but waits at once, which costs no processor time but makes
// even a very short wait a full one.
int32_t iRenderBufferCriticalSectionSpinCount = 0;
int32_t iRenderThreadCriticalSectionSpinCount = 0;
int32_t iAsyncRenderCallsCriticalSectionSpinCount = 0;
int32_t iNetworkCriticalSectionSpinCount = 0;
int32_t iTextureLoadCriticalSectionSpinCount = 0;
int32_t iTextureCreateCriticalSectionSpinCount = 0;
int32_t iTextureUseCriticalSectionSpinCount = 0;

namespace {

// Has sixteen entries for the fourteen variables defined above: iNumTaskThreads and
// iTaskCriticalSectionSpinCount live in base and are visible here through config.h, which includes
// base/base_settings.h. None of the entries is wrapped in moduleSets, and none has bounds.
constexpr SettingEntry kThreadsEntries[] = {
    boolSetting("bThreadedRenderer", bThreadedRenderer),
    boolSetting("bThreadedNetwork", bThreadedNetwork),
    boolSetting("bThreadedLogger", bThreadedLogger),
    boolSetting("bThreadedSkeletalAnimation", bThreadedSkeletalAnimation),
    boolSetting("bThreadedVertexBufferWrites", bThreadedVertexBufferWrites),
    boolSetting("bThreadedIndexBufferWrites", bThreadedIndexBufferWrites),
    boolSetting("bThreadedPhysics", bThreadedPhysics),
    intSetting("iNumTaskThreads", iNumTaskThreads),
    intSetting("iTaskCriticalSectionSpinCount", iTaskCriticalSectionSpinCount),
    intSetting("iRenderBufferCriticalSectionSpinCount", iRenderBufferCriticalSectionSpinCount),
    intSetting("iRenderThreadCriticalSectionSpinCount", iRenderThreadCriticalSectionSpinCount),
    intSetting("iAsyncRenderCallsCriticalSectionSpinCount", iAsyncRenderCallsCriticalSectionSpinCount),
    intSetting("iNetworkCriticalSectionSpinCount", iNetworkCriticalSectionSpinCount),
    intSetting("iTextureLoadCriticalSectionSpinCount", iTextureLoadCriticalSectionSpinCount),
    intSetting("iTextureCreateCriticalSectionSpinCount", iTextureCreateCriticalSectionSpinCount),
    intSetting("iTextureUseCriticalSectionSpinCount", iTextureUseCriticalSectionSpinCount),
};

}  // namespace

// The section name is the text between the brackets in the configuration file, so renaming it
// would orphan the [Threads] values in existing files.
const SettingSection kThreadsSection = {"Threads", kThreadsEntries};
