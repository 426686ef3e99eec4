// The mission's view of the player slots (mission/mission_players.h) over
// gNetServer.players, installed at start-up.
#pragma once

void installMissionPlayerTable();
