/*
 * Settles the links between parties once the pool is filled, since a host or attached id may name
 * a party read later. Missing ids go first, because removeCycles() turns each remaining entry into
 * a slot and indexes its marks without a check.
 */
#include "campaign/party_id_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

bool PartyIdCheck::partyExists(int32_t id) const {
  if (id < 0 || id >= pool_.nextNewId()) return false;
  const int32_t slot = pool_.indexOf(id);
  return slot >= 0 && pool_.recordAt(slot).state == PooledRecord::kUsed;
}

void PartyIdCheck::finish() {
  if (linked_.empty()) return;
  bool anyAttached = false;
  for (Party* p : linked_) {
    if (p->host != -1 && !partyExists(p->host)) p->host = -1;
    for (int32_t k = static_cast<int32_t>(p->attached.size()) - 1; k >= 0; --k) {
      if (!partyExists(p->attached[static_cast<size_t>(k)])) p->attached.erase(p->attached.begin() + k);
    }
    anyAttached = anyAttached || !p->attached.empty();
  }
  if (anyAttached) removeCycles();
}

// Depth first over the attached lists, starting from the parties in slot
// order; an entry that leads back to a party on the current path is
// removed. A party with nothing attached closes no cycle.
void PartyIdCheck::removeCycles() {
  enum : uint8_t { kUnseen, kOnPath, kDone };
  std::vector<uint8_t> mark(static_cast<size_t>(pool_.slotCount()), kUnseen);
  struct Frame {
    int32_t slot;
    size_t next;
  };
  std::vector<Frame> path;
  for (Party* startParty : linked_) {
    if (startParty->attached.empty()) continue;
    const int32_t start = pool_.indexOf(startParty->id);
    if (mark[static_cast<size_t>(start)] != kUnseen) continue;
    path.push_back({start, 0});
    mark[static_cast<size_t>(start)] = kOnPath;
    while (!path.empty()) {
      // Fetched anew each round, because push_back may move the frames; nothing uses top after the
      // push.
      Frame& top = path.back();
      Party& p = pool_.recordAt(top.slot);
      if (top.next >= p.attached.size()) {
        mark[static_cast<size_t>(top.slot)] = kDone;
        path.pop_back();
        continue;
      }
      const int32_t child = pool_.indexOf(p.attached[top.next]);
      if (mark[static_cast<size_t>(child)] == kOnPath) {
        // next stays put: the erase moves the following entry into this place.
        p.attached.erase(p.attached.begin() + static_cast<std::ptrdiff_t>(top.next));
        continue;
      }
      ++top.next;
      // A child marked kDone is stepped over but keeps its entry, since reaching a party by two
      // paths closes no cycle.
      if (mark[static_cast<size_t>(child)] == kUnseen) {
        mark[static_cast<size_t>(child)] = kOnPath;
        path.push_back({child, 0});
      }
    }
  }
}
