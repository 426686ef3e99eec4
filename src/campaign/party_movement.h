// Small helpers that the party movement files share: terrain classes of map
// faces, distances between parties, the speed-multiplier hook and the ship
// landing event a boarding party heads for.
#pragma once

#include <cstdint>

#include "base/vector.h"

class Game;
class MapEvent;
class Party;

// A face kind that ships treat like water: they do not land on it.
inline constexpr int32_t kShallowsFaceKind = 15;

// The kind of the face (0 for none).
int32_t faceKind(int32_t face);
// Water: terrain class 0.
inline bool isWaterKind(int32_t kind) { return (kind & 7) == 0; }
// Kinds 10-13 slow land parties.
inline bool isRoughTerrain(int32_t kind) { return kind >= 10 && kind <= 13; }
// Land a party may choose to walk to: class 2..6, or a connector.
inline bool isPassableLand(int32_t kind) { return ((kind & 7) >= 2 && (kind & 7) <= 6) || kind == 7; }
// Whether a new point on a face of the kind suits the party (ships: water or
// a connector; land parties: passable land).
bool kindSuitsParty(const Party& p, int32_t kind);

// findMapFace(point, p.currentFace) and mapFacesCompatible(face,
// p.currentFace), reading the party's own face from its copy in the game's
// face table (party_faces.h) rather than from the map's.
int32_t findMapFaceFrom(const Party& p, Vector2 point);
bool facesCompatibleWith(const Party& p, int32_t face);

float distance2(const Party& a, const Party& b);
float distance3(const Party& a, const Party& b);
Vector2 rotated(Vector2 v, float angle);

// The speed-multiplier hook's result / 100 (100 when the module has none).
float hookSpeedMultiplier(int32_t partyId);
// The ship landing event in use at the slot, else nullptr.
MapEvent* landingEvent(int32_t slot);

// The party pass of the campaign frame. Between the two calls the parties
// others see are looked up in a uniform grid of cells (built on first use,
// kept exact while parties step by widening each look-up by the farthest
// short step since the build and filing again a party that went farther),
// so one decision costs what the parties near it cost, and at most a
// bounded number of them however many crowd there. Outside a pass every
// decision walks all parties.
void beginPartyPass();
void endPartyPass();
// A party of the pass stepped or was moved to its new position.
void notePartyStep(const Party& p);
// Whether the looks of the pass keep the visibility figures they work out
// and leave out, without reading its record, a candidate that its kept
// figure puts out of sight (on by default; tests turn it off to compare
// with looks that read every candidate's record). Turning it off and on
// again keeps the figures that still hold.
void setSightVisibilityMemo(bool on);
// How many candidates the looks have left out by a kept figure (a count for
// tests).
uint64_t sightCandidatesRejectedByKeptFigures();
// Whether a look at a crowd (more parties filed in the cells its reach
// touches than it gathers at once) reads the cells' entries merged in slot
// order and stops at the last party it keeps (on by default), or gathers
// and sorts every entry as a look at fewer does (tests turn it off to
// compare the two).
void setSightCrowdMerge(bool on);
// The party in use with the id, looked for first in the slot where the
// sight grid filed it: the same record Game::party finds, without the id
// look-up while the party is still in that slot.
const Party* sightCandidateParty(const Game& g, int32_t slot, int32_t id);
// One frame of the party pass, between the two calls above: every party's
// tick in slot order. Returns the last party that asked to be removed once
// idle (behaviour 8 with the remove-when-idle flag), or -1.
int32_t tickParties(Game& g, float gameHours);
// The leading line of the record at the slot, which holds its position.
void prefetchPartyPosition(const Game& g, int32_t slot);
