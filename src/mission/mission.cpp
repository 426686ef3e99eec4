// Empty-world forms of the mission services.
#include "mission/mission.h"

Mission* gMission = nullptr;
EncounterState gEncounterState;

Mission::Mission() = default;
Mission::~Mission() = default;

void resetEncounterState() { gEncounterState = EncounterState(); }
