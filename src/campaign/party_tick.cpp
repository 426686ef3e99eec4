// A party's movement on the map: its frame step and its hourly update.
// Party movement and AI are not built yet: parties stand where they are.
#include "campaign/party.h"

void Party::tick(float) {}

void Party::hourlyUpdate() {}
