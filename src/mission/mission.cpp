// Empty-world forms of the mission services.
#include "mission/mission.h"

Mission* gMission = nullptr;
EncounterState gEncounterState;

Mission::Mission() = default;
Mission::~Mission() = default;

bool Mission::isInsideSceneBounds(const Vector3&) const { return false; }

float Mission::groundQueryAt(const Vector3&) const { return 0.0f; }

void resetEncounterState() { gEncounterState = EncounterState(); }
