/*
 * Stores the functions that higher layers install and forwards the campaign's calls to them. Each
 * setter swaps in the new pointer and returns the old one, so a caller can put the earlier
 * function back. The forwarding functions test their pointer on each call, so they work before
 * anything is installed.
 */
#include "campaign/campaign_hooks.h"

namespace {
// Null means not installed, so passing null to a setter removes its function.
WorldTriggerCallback gWorldTrigger = nullptr;
EncounterSideSource gEncounterSide = nullptr;
PlayerPartyRelease gPlayerPartyRelease = nullptr;
GameLoadCallback gGameLoad = nullptr;
MissionRecordsCheck gMissionRecordsCheck = nullptr;
}  // namespace

WorldTriggerCallback setWorldTriggerCallback(WorldTriggerCallback callback) {
  WorldTriggerCallback previous = gWorldTrigger;
  gWorldTrigger = callback;
  return previous;
}

EncounterSideSource setEncounterSideSource(EncounterSideSource source) {
  EncounterSideSource previous = gEncounterSide;
  gEncounterSide = source;
  return previous;
}

void runWorldTrigger() {
  if (gWorldTrigger != nullptr) gWorldTrigger();
}

int32_t encounterPlayerSide() { return gEncounterSide != nullptr ? gEncounterSide() : -1; }

PlayerPartyRelease setPlayerPartyRelease(PlayerPartyRelease release) {
  PlayerPartyRelease previous = gPlayerPartyRelease;
  gPlayerPartyRelease = release;
  return previous;
}

void releasePlayerParty(int32_t player) {
  if (gPlayerPartyRelease != nullptr) gPlayerPartyRelease(player);
}

GameLoadCallback setGameLoadCallback(GameLoadCallback callback) {
  GameLoadCallback previous = gGameLoad;
  gGameLoad = callback;
  return previous;
}

void runGameLoadCallback() {
  if (gGameLoad != nullptr) gGameLoad();
}

MissionRecordsCheck setMissionRecordsCheck(MissionRecordsCheck check) {
  MissionRecordsCheck previous = gMissionRecordsCheck;
  gMissionRecordsCheck = check;
  return previous;
}

// The null test must stay first, as it keeps the call from going through a null pointer.
bool missionHoldsRecords() { return gMissionRecordsCheck != nullptr && gMissionRecordsCheck(); }
