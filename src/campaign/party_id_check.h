// The ids a party read from a file names, checked against what there is.
#pragma once

#include <cstdint>
#include <vector>

#include "base/pool_id.h"
#include "campaign/party.h"
#include "module/party_template.h"

// Party ids that name no party, and records of kinds the module lacks,
// become -1; an attached list loses the ids of missing parties (scanning
// from its end) and every entry that would close a cycle. The checks that
// need no other party run on each party as it is read; the parties with a
// host or attached parties are kept, in slot order, for the rest.
//
// Every party the game reads goes through it: a savegame's, and a parties
// file's at a new game and at a reload, so that the game never holds an id
// its own save would take out on loading.
class PartyIdCheck {
  // -1 <= value < end (end >= 0), in one comparison: -1 becomes 0, and
  // every other negative value more than any end.
  static bool isIdOrNone(int32_t value, int32_t end) {
    return static_cast<uint32_t>(value) + 1u <= static_cast<uint32_t>(end);
  }

 public:
  // The parties are read into `pool`; the game has `factionCount` factions
  // (the party templates are the module's).
  PartyIdCheck(IdPool<Party>& pool, int32_t factionCount)
      : pool_(pool), factionCount_(factionCount), templateCount_(static_cast<int32_t>(gPartyTemplates.size())) {}

  // On a party just read: the section's next id is the pool's already.
  void operator()(Party& p) {
    const int32_t idEnd = pool_.nextNewId();
    if (!isIdOrNone(p.faction, factionCount_)) p.faction = -1;
    if (!isIdOrNone(p.templateId, templateCount_)) p.templateId = -1;
    if (!isIdOrNone(p.object, idEnd)) p.object = -1;
    if (!isIdOrNone(p.defaultObject, idEnd)) p.defaultObject = -1;
    if (p.host != -1 || !p.attached.empty()) linked_.push_back(&p);
  }

  // Once every party is read.
  void finish();

 private:
  bool partyExists(int32_t id) const;
  void removeCycles();

  IdPool<Party>& pool_;
  const int32_t factionCount_;
  const int32_t templateCount_;
  std::vector<Party*> linked_;
};
