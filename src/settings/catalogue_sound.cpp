// The settings of section [Sound]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

float fSoundVolume = 1.0f;
// Both volumes are fractions of full level, limited to 0.0 to 1.0 in the table; this default sits
// at two fifths of that range.
float fMusicVolume = 0.4f;
bool bSound = true;
bool bMusic = true;
bool bUseWinmm = false;
bool bDisableFrequencyVariation = false;
int32_t iMaxNumChannels = 64;
int32_t iMaxNumVirtualChannels = 100;
bool bOcclusion = false;
bool bOcclusionFilter = false;
bool bHrtfFilter = true;
bool bDistanceFilter = true;
bool bWasapiExclusive = false;
float fDistancePriorityFactor = 0.47f;

namespace {

// The entries inside moduleSets concern how sounds are varied, filtered and ranked: frequency
// variation, occlusion, the filters and the distance priority. The volumes, the sound and music
// switches, the channel counts and the output choices bUseWinmm and bWasapiExclusive stay outside
// it. A new key has to be placed in one group or the other.
constexpr SettingEntry kSoundEntries[] = {
    floatSetting("fSoundVolume", fSoundVolume, 0.0f, 1.0f),
    floatSetting("fMusicVolume", fMusicVolume, 0.0f, 1.0f),
    boolSetting("bSound", bSound),
    boolSetting("bMusic", bMusic),
    boolSetting("bUseWinmm", bUseWinmm),
    moduleSets(boolSetting("bDisableFrequencyVariation", bDisableFrequencyVariation)),
    intSetting("iMaxNumChannels", iMaxNumChannels),
    intSetting("iMaxNumVirtualChannels", iMaxNumVirtualChannels),
    moduleSets(boolSetting("bOcclusion", bOcclusion)),
    moduleSets(boolSetting("bOcclusionFilter", bOcclusionFilter)),
    moduleSets(boolSetting("bHrtfFilter", bHrtfFilter)),
    moduleSets(boolSetting("bDistanceFilter", bDistanceFilter)),
    boolSetting("bWasapiExclusive", bWasapiExclusive),
    moduleSets(floatSetting("fDistancePriorityFactor", fDistancePriorityFactor)),
};

}  // namespace

const SettingSection kSoundSection = {"Sound", kSoundEntries};
