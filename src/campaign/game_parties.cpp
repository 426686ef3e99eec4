// The game's parties: lookup, parties.txt, and the troop functions that the
// party record calls back into.
#include <algorithm>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/party_id_check.h"
#include "module/module_files.h"
#include "module/records.h"
#include "settings/config.h"

namespace {

template <typename Record>
Record* recordOf(std::vector<Record>& table, int32_t i, size_t size) {
  return i >= 0 && static_cast<size_t>(i) < size ? &table[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

Troop* Game::troop(int32_t i) { return recordOf(troops, i, troops.size()); }
// The scene table holds one default record past the module's scenes.
Scene* Game::scene(int32_t i) { return recordOf(scenes, i, std::min(scenes.size(), static_cast<size_t>(std::max(sceneCount, 0)))); }
Faction* Game::faction(int32_t i) { return recordOf(factions, i, factions.size()); }
Quest* Game::quest(int32_t i) { return recordOf(quests, i, quests.size()); }
InfoPage* Game::infoPage(int32_t i) { return recordOf(infoPages, i, infoPages.size()); }

float Game::partyRelation(int32_t a, int32_t b) const { return partyRelation(a, party(a), b, party(b)); }

float Game::partyRelation(int32_t a, const Party* pa, int32_t b, const Party* pb) const {
  if (pa == nullptr || pb == nullptr) return 0.0f;
  if (a == b) return 1.0f;
  if (pa->faction < 0 || pa->faction >= numFactions()) return 0.0f;
  const std::vector<float>& relations = factions[static_cast<size_t>(pa->faction)].relations;
  if (pb->faction < 0 || static_cast<size_t>(pb->faction) >= relations.size()) return 0.0f;
  return relations[static_cast<size_t>(pb->faction)];
}

bool Game::partyExists(int32_t id) const {
  if (id < 0 || id >= parties.nextNewId()) return false;
  const int32_t slot = parties.indexOf(id);
  return slot >= 0 && parties.recordAt(slot).state == PooledRecord::kUsed;
}

namespace {

// The party in use with the id, with one look-up of the id: the operation
// rows and the campaign tick ask for parties all the time.
template <typename G>
auto partyInUse(G& game, int32_t id) -> decltype(&game.parties.recordAt(0)) {
  if (id < 0 || id >= game.parties.nextNewId()) return nullptr;
  const int32_t slot = game.parties.indexOf(id);
  if (slot < 0) return nullptr;
  auto& p = game.parties.recordAt(slot);
  return p.state == PooledRecord::kUsed ? &p : nullptr;
}

}  // namespace

Party* Game::party(int32_t id) { return partyInUse(*this, id); }

const Party* Game::party(int32_t id) const { return partyInUse(*this, id); }

bool Game::isTroopWounded(int32_t troop) const {
  if (troop < 0 || troop >= numTroops()) return false;
  const float threshold = troop == playerTroop ? fPlayerWoundedThreshold : fHeroWoundedThreshold;
  return troops[static_cast<size_t>(troop)].hitPoints < threshold;
}

void Game::tidyPartyStacks(int32_t partyId) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  p->clampReadyToUpgrade();
  p->removeEmptyStacks(partyId == mainPartyId ? &mainPartySeeds : nullptr);
  p->clampWoundedRegulars();
}

void Game::loadParties() { readPartiesFile(parties); }

void Game::readPartiesFile(IdPool<Party>& pool) {
  TextReader reader;
  openModuleFile(reader, gPartiesFileName.c_str());
  readPartyList(reader, pool);
}

void Game::readPartyList(TextReader& reader, IdPool<Party>& pool) {
  readFileHeader(reader);
  // The pool's frame: the slot count and the next id, checked before the
  // pool reads (and allocates for) anything. Every slot takes at least one
  // token.
  const uint32_t start = reader.buffer().readPos();
  readRecordCount(reader, 1, sizeof(Party));
  int32_t nextId = 0;
  reader.readInt32(nextId);
  if (nextId < 0) fatalError("Invalid record count %d in file: %s", nextId, reader.fileName().c_str());
  reader.buffer().setReadPos(start);
  // A frame that the pool refuses (a slot stored out of place, an id at or
  // above the next id or given twice) is a damaged file too. Ids of records
  // the game lacks are taken out, as a savegame's are: what the game holds
  // then saves as it loads.
  PartyIdCheck idCheck(pool, gGame != nullptr ? gGame->numFactions() : 0);
  if (!pool.load(reader, kPartyReadModuleFile, idCheck)) {
    fatalError("Invalid party records in file: %s", reader.fileName().c_str());
  }
  // A parties file's record stops before the host and the attached list
  // and each slot is reset before it is read, so no party read here is
  // linked and finish has nothing to take out; it runs so that the check
  // stays whole for every reader (PartiesReadOverLinkedOnesHoldNoLink pins
  // that a file read over linked parties leaves no link).
  idCheck.finish();
  reader.close();
}
