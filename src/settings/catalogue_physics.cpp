// The settings of section [Physics]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

bool bAllBodiesAreMoveable = false;
bool bRagdollHeadshots = false;
// The three purge defaults step down from 30 to 10 to 1. They are independent keys, so changing
// one leaves the other two as they are.
float fRagdollPurgeTime = 30.0f;
float fRagdollOnGroundPurgeTime = 10.0f;
float fRagdollInactivePurgeTime = 1.0f;
float fMaxDeltaTimeStep = 0.025f;
// A fifth of fMaxDeltaTimeStep: covering 0.025 in steps of at most 0.005 takes five steps.
float fMaxSlowMotionDeltaTimeStep = 0.005f;
bool bRagdollSoak = false;
bool bRagdollSoakApplyForce = false;

namespace {

// All nine entries go through moduleSets and none passes bounds. A limit would be added as two
// more arguments after the variable, the minimum first, as the volume entries of [Sound] do.
constexpr SettingEntry kPhysicsEntries[] = {
    moduleSets(boolSetting("bAllBodiesAreMoveable", bAllBodiesAreMoveable)),
    moduleSets(boolSetting("bRagdollHeadshots", bRagdollHeadshots)),
    moduleSets(floatSetting("fRagdollPurgeTime", fRagdollPurgeTime)),
    moduleSets(floatSetting("fRagdollOnGroundPurgeTime", fRagdollOnGroundPurgeTime)),
    moduleSets(floatSetting("fRagdollInactivePurgeTime", fRagdollInactivePurgeTime)),
    moduleSets(floatSetting("fMaxDeltaTimeStep", fMaxDeltaTimeStep)),
    moduleSets(floatSetting("fMaxSlowMotionDeltaTimeStep", fMaxSlowMotionDeltaTimeStep)),
    moduleSets(boolSetting("bRagdollSoak", bRagdollSoak)),
    moduleSets(boolSetting("bRagdollSoakApplyForce", bRagdollSoakApplyForce)),
};

}  // namespace

const SettingSection kPhysicsSection = {"Physics", kPhysicsEntries};
