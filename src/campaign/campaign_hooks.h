// What the campaign asks of the layers above it, through functions those
// layers install at start-up: the Lua host's world callback, run once per
// campaign frame, and the mission's encounter state, whose side tells which
// side of a battle the player fought on, and the network's player records,
// whose campaign party a removed party clears. Without an installed function the
// callback does nothing and the side is -1 (no encounter).
#pragma once

#include <cstdint>

using WorldTriggerCallback = void (*)();
// Runs last in Game::loadModuleRecords (the Lua host's OnGameLoad).
using GameLoadCallback = void (*)();
using EncounterSideSource = int32_t (*)();
// Clears the campaign party of the player in that slot (a removed party).
using PlayerPartyRelease = void (*)(int32_t player);

// True while the mission has agents or mission objects (they name troops
// and item kinds, whose tables a script reload must then leave alone).
using MissionRecordsCheck = bool (*)();

// Each returns the previous function.
MissionRecordsCheck setMissionRecordsCheck(MissionRecordsCheck check);
WorldTriggerCallback setWorldTriggerCallback(WorldTriggerCallback callback);
EncounterSideSource setEncounterSideSource(EncounterSideSource source);
GameLoadCallback setGameLoadCallback(GameLoadCallback callback);
PlayerPartyRelease setPlayerPartyRelease(PlayerPartyRelease release);

// Runs the Lua host's OnWorldTrigger when it is installed.
void runWorldTrigger();
// Runs the game-load callback when it is installed.
void runGameLoadCallback();
// The player's side in the current encounter (0 attacker, 1 defender), -1.
int32_t encounterPlayerSide();
// The player of the slot no longer has a campaign party.
void releasePlayerParty(int32_t player);
// True when the installed check says the mission has agents or objects;
// false without one.
bool missionHoldsRecords();
