// A faction: a side of the module's world with its name, colour, relation
// to every other faction, rank titles, script slots and notes. The game
// object owns the table, read from factions.txt; troops, parties and agents
// name a faction by its index.
//
// File form of one faction (after the header and the count n):
//   string id | string name ('_' read as ' ') | u32 flags | u32 colour |
//   n floats: relations to factions 0..n-1 | int rank count | that many
//   strings (rank titles, kept as they are)
//
// Savegame form (Faction::save/load, given the faction count n):
//   u32 slot count | that many i64 slots | n f32 relations | string name |
//   bool custom name | u32 colour | i32 written 0, ignored on reading |
//   the note block
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/note_block.h"
#include "script/slot_vector.h"

class ByteReader;
class Stream;

struct Faction {
  EngineString name;
  // Set once a script has given the faction a name of its own.
  uint8_t customName = 0;
  EngineString id;
  uint32_t flags = 0;
  // ARGB; the alpha byte is always 0xFF.
  uint32_t colour = 0xFF000000u;
  // One value per faction of the module, by the other faction's index.
  std::vector<float> relations;
  int32_t rankCount = 0;
  std::vector<EngineString> ranks;
  SlotVector slots;
  NoteBlock notes;

  // One record of factions.txt, from a file of factionCount factions.
  void read(Stream& stream, int32_t factionCount);

  // The stored name when the custom-name flag is set, else the language
  // string of the id when there is one, else the stored name.
  EngineString displayName() const;
  uint32_t color() const { return colour; }
  // Stores the colour with its alpha byte forced to 0xFF.
  void setColor(uint32_t argb);
  // Stores the name and sets the custom-name flag.
  void rename(const EngineString& text);

  void save(Stream& out, int32_t factionCount) const;
  void load(Stream& in, int32_t factionCount);
  // The same from a savegame's bytes in place.
  void load(ByteReader& in, int32_t factionCount);

 private:
  template <class In>
  void loadFrom(In& in, int32_t factionCount);
};

// Replaces the table with the factions of factions.txt. n factions need at
// least n x (n + 5) tokens, so a count the file cannot hold is refused before
// anything is allocated.
void loadFactions(std::vector<Faction>& factions);
