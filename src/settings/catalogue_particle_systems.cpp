// The settings of section [ParticleSystems]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bParticleSystems = true;
int32_t iParticleSystemMaxNumMeshVertices = 32000;
int32_t iParticleSystemMaxNumRenderedParticles = 5000;
float fParticleSystemDegradeDistance = 50.0f;
float fParticleSystemUpdateInterval = 0.02f;
bool bHasForcedParticles = false;

namespace {

constexpr SettingEntry kParticleSystemsEntries[] = {
    moduleSets(boolSetting("bParticleSystems", bParticleSystems)),
    moduleSets(intSetting("iParticleSystemMaxNumMeshVertices", iParticleSystemMaxNumMeshVertices, 0, 65536)),
    moduleSets(intSetting("iParticleSystemMaxNumRenderedParticles", iParticleSystemMaxNumRenderedParticles)),
    moduleSets(floatSetting("fParticleSystemDegradeDistance", fParticleSystemDegradeDistance, 10.0f, 60.0f)),
    moduleSets(floatSetting("fParticleSystemUpdateInterval", fParticleSystemUpdateInterval)),
    moduleSets(boolSetting("bHasForcedParticles", bHasForcedParticles)),
};

}  // namespace

const SettingSection kParticleSystemsSection = {"ParticleSystems", kParticleSystemsEntries};
