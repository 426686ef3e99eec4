// The game's parties: lookup, parties.txt, and the troop functions that the
// party record calls back into.
#include <algorithm>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "module/module_files.h"
#include "module/records.h"
#include "settings/config.h"

bool Game::partyExists(int32_t id) const {
  if (id < 0 || id >= parties.nextNewId()) return false;
  const int32_t slot = parties.indexOf(id);
  return slot >= 0 && parties.recordAt(slot).state == PooledRecord::kUsed;
}

Party* Game::party(int32_t id) { return partyExists(id) ? &parties.recordAt(parties.indexOf(id)) : nullptr; }

const Party* Game::party(int32_t id) const {
  return partyExists(id) ? &parties.recordAt(parties.indexOf(id)) : nullptr;
}

bool Game::isTroopWounded(int32_t troop) const {
  if (troop < 0 || troop >= numTroops()) return false;
  const float threshold = troop == playerTroop ? fPlayerWoundedThreshold : fHeroWoundedThreshold;
  return troops[static_cast<size_t>(troop)].hitPoints < threshold;
}

int32_t Game::removeTroopsFromParty(int32_t partyId, int32_t troop, int32_t count, bool asPrisoner,
                                    bool woundedFirst) {
  Party* p = party(partyId);
  if (p == nullptr) return 0;
  int32_t index = -1;
  for (int32_t i = p->stackCount - 1; i >= 0; --i) {
    if (p->stack(i).troop == troop && p->stack(i).isPrisoner() == asPrisoner) {
      index = i;
      break;
    }
  }
  if (index < 0) return 0;
  const int32_t n = std::min(count, p->stack(index).count);
  p->removeTroopsFromStack(index, n, partyId == mainPartyId ? &mainPartySeeds : nullptr, woundedFirst);
  return n;
}

void Game::tidyPartyStacks(int32_t partyId) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  p->clampReadyToUpgrade();
  p->removeEmptyStacks(partyId == mainPartyId ? &mainPartySeeds : nullptr);
  p->clampWoundedRegulars();
}

void Game::loadParties() {
  TextReader reader;
  openModuleFile(reader, gPartiesFileName.c_str());
  readFileHeader(reader);
  // The pool's frame: the slot count and the next id, checked before the
  // pool reads (and allocates for) anything. Every slot takes at least one
  // token.
  const uint32_t start = reader.buffer().readPos();
  readRecordCount(reader, 1);
  int32_t nextId = 0;
  reader.readInt32(nextId);
  if (nextId < 0) fatalError("Invalid record count %d in file: %s", nextId, reader.fileName().c_str());
  reader.buffer().setReadPos(start);
  // A frame that the pool refuses (a slot stored out of place, an id at or
  // above the next id or given twice) is a damaged file too.
  if (!parties.load(reader, kPartyReadModuleFile)) {
    fatalError("Invalid party records in file: %s", reader.fileName().c_str());
  }
  reader.close();
}
