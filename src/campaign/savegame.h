// The savegame: one campaign in a binary file, written by saveGame and read
// back at start-up by loadGameState (game.h) after the header check.
//
// Files lie in the module's savegame folder: "sg%d%d.sav" for slot 0..99
// (savegameFileName), and the save's own "new_game.sav" and
// "last_savegame_backup.sav". Little-endian; a string is an i32 length and
// its bytes; bool is one byte.
//
// Header (SaveHeader, game.h): u32 magic "TVRK", i32 version (1174 written,
// 802..1174 read), i32 compatibility (module_version), string savegame name
// (the player's name when the game has none), string player troop name,
// i32 player level, f32 play time in game hours.
//
// Game state, in order:
//   1  i64 clock 1
//   2  i32 campaignSeed
//   3  i32 operationGroup[2]
//   4  (versions above 1136) i32 damage-to-self level, damage-to-friends
//      level, iReduceBattleAi, iReduceCampaignAi, iCombatSpeed
//   5  i64 calendar stamp; i32 hours, days, weeks, months, years passed;
//      i32 0; f32 cloudAmount, hazeAmount, weatherScale, weatherOffset;
//      string ""; bool false; u32 scriptFlags; i32 nextScene, the two
//      encounterPartyIds, the four campaignOptions, templateShareMin,
//      templateShareMax; string menuText (blanks as '_', "-1" when empty);
//      six i32 0; i64 clock 1; f32 waitHours; i32
//      waitTimeFactor, waitInteractive, waitHeld; 9 strings partyGroupNames
//   6  u32 n, n i64 global variables
//   7  triggers (TriggerList::saveState); 8 simple triggers
//   9  i32 n quests: u32 flags with the status bits, i32 giver, i32
//      storedValues[2], f32 startTime, strings name, text, note, note block,
//      slots (u32 n, n i64)
//  10  i32 n info pages: note block each
//  11  i32 n scenes: slots each
//  12  i32 n factions: Faction::save
//  13  u32 n map tracks: f32 x, y, z, angle, fourth component; u32 trackInfo
//  14  i32 n party templates: i32 counters[3], slots
//  15  the party pool (IdPool form, Party::write); then for each stack of the
//      main party whose troop is no hero: f32 xp, i32 readyToUpgrade and,
//      for stack index below 32, row i of mainPartySeeds (32 i32)
//  16  the map-event pool (SlotPool form, MapEvent::write)
//  17  i32 n troops: slots; 4 i32 attributes; 7 f32 proficiencies; 6 u32
//      skill words; note block; u64 flags; i32 (entry << 16 | scene & 0xFFFF);
//      i32 free attribute, skill, weapon points, level; then for a hero, or
//      every troop while bDontLoadRegularTroopInventories is off: i32 gold,
//      i32 experience, f32 hitPoints, i32 scriptValue, 96 inventory and 10
//      equipment entries (i32 kind, u32 packed), 4 u64 face keys, bool
//      renamed and, when renamed, name and plural name; then i32 classValue.
//      After the troops the 42 skill maxima (i32). A load keeps each troop's
//      hero bit from the module, by which it read the stacks of 15.
//  18  i32 n item kinds: slots each
//  19  u64 the player troop's first two face keys
//  20  i32 playerBattleCounters[0], [2], [1], [3]
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "campaign/campaign_ids.h"
#include "campaign/party.h"
#include "script/slot_vector.h"

class ByteReader;
class ByteWriter;
class Stream;
struct MapTrack;
class MapTrackList;
struct SaveHeader;

inline constexpr int32_t kSavegameVersion = 1174;
inline constexpr int32_t kOldestSavegameVersion = 802;

// The most of each count and id a savegame may hold: what the running game
// can reach itself, so that every save it writes loads again and nothing a
// load takes is more than its tables and arithmetic hold. A value past its
// bound is damage ("Load error: damaged savegame %s at byte %d", the byte
// where the value starts); every count is also bounded by the bytes left
// (its records' smallest saved form each). Counts of module records (quests,
// info pages, scenes, factions, party templates, troops, item kinds, the
// trigger lists) are bounded by the module's own counts with their own
// errors; ids of records the module lacks are taken out, not refused.
struct SavegameBounds {
  // Slots of a record or the global variables (u32 count): what a slot
  // write can reach.
  int32_t slots;
  // The party pool's next id (its section's second i32): the pool hands
  // out no id at or past kCampaignIdEnd. Its entries (the section's first
  // i32): every used one holds its own id below the next id, and there are
  // at most IdPool<Party>::kSlotEnd of them, the slots the running pool
  // reaches (kCampaignIdEnd rounded up to whole pages: a pool that spawned
  // and removed many parties keeps their slots free).
  int32_t partyNextId;
  // Stacks of a party: below Party::kMaxStacks members and as many
  // prisoners, each added only while its kind has fewer.
  int32_t partyStacks;
  // Parties attached to one: distinct parties, so fewer than the ids.
  int32_t attachedParties;
  // The map-event pool's entries (one past its highest used slot): a
  // battle takes a slot below kCampaignIdEnd.
  int32_t mapEventSlots;
  // A troop's level: on the level table (0..63), or at most the module's
  // own level for the troop, which the module reader bounds.
  int32_t troopLevel;
};
inline constexpr SavegameBounds kSavegameBounds{
    .slots = SlotVector::kMaxSlots,
    .partyNextId = kCampaignIdEnd,
    .partyStacks = 2 * Party::kMaxStacks,
    .attachedParties = kCampaignIdEnd,
    .mapEventSlots = kCampaignIdEnd,
    .troopLevel = 63,
};

// Called after every save, successful or not, before hook 57: the Lua
// side's OnSave once the Lua game API installs it. Null: nothing is called.
using SaveHook = void (*)();
extern SaveHook gOnSaveHook;

// The header of the running game: magic, kSavegameVersion, gModuleVersion,
// the names, the player troop's level and the play time.
SaveHeader currentSaveHeader();
void writeSaveHeader(Stream& out, const SaveHeader& header);
// Sections 1-20 of the running game.
void writeGameState(Stream& out);

// Section 13's record, written and read in this one place
// (savegame_map_track.cpp): the count before the records is checked against
// kSavedMapTrackBytes a record, so the reader reads the count's records as
// one run and makes tracks the size of the count, at most the list's bound
// (MapTrackList::kMostTracks: of more, the last ones written, the newest,
// are kept), each laid at `laidAt` (the file holds no times: the loaded
// game's clock, so that a loaded track lives a whole lifetime from the
// load). Those the reader cannot read are all defaults, with the reader
// failed.
inline constexpr int64_t kSavedMapTrackBytes = 6 * 4;
void writeMapTrack(ByteWriter& out, const MapTrack& track);
void readMapTracks(ByteReader& in, MapTrackList& tracks, uint32_t count, int64_t laidAt);

// The two flushes to the disk of a save, in order: the new file before it
// replaces the slot, then the slot's folder after the rename
// (platform::syncFile and platform::syncParentFolder). The savegame
// benchmark wraps them to time them apart from the rest of the save.
struct SaveDiskSync {
  bool (*file)(std::string_view logicalPath);
  bool (*folder)(std::string_view logicalPath);
};
extern SaveDiskSync gSaveDiskSync;

// Saves the game into the slot gGame->saveSlot (clamped to 0..99): the new
// file is written, checked against the sum of its bytes and flushed to the
// disk, the old slot file becomes the backup by a second name, and the new
// file replaces the slot in one rename. Logs each step; a failure leaves the
// slot file as it was. Then OnSave and hook 57 (slot, 0). True on success.
bool saveGame();
