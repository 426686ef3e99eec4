// The join state: what a player that has just loaded the mission is sent,
// on its own queue, to show the shared campaign as it is now:
//   1. the campaign time (clock 1);
//   2. playerJoined for every connected, ready slot from 0 (the server's
//      own player and the joiner included);
//   3. every party in ascending id: its state, then, unless it is not
//      replicated, one add-members message per stack in order;
//   4. every map event in use, in slot order;
//   5. every party in ascending id: one attached message per party in its
//      attached list, in list order.
// Each message is queued only while the joiner is in use, not disconnecting,
// connected and ready (NetPlayer::queueIfReady); a joiner that drops out
// meanwhile gets the rest built but not queued.
#include <algorithm>
#include <mutex>
#include <vector>

#include "base/clocks.h"
#include "campaign/game.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "net/join_handshake.h"
#include "net/messages_campaign.h"
#include "net/messages_players.h"
#include "net/network_services.h"
#include "settings/config.h"

namespace {

// Where the join state's messages go: each is built in a scratch message
// and, while the joiner may receive (the test of NetPlayer::queueIfReady),
// copied into a compact record of a block (just the room its bits need)
// that joins the joiner's queue; else it is thrown away. A message is
// queued when the next one is asked for, or when the state is complete.
// The blocks are taken a chunk at a time, so that a joiner's state is freed
// chunk by chunk as the joiner acknowledges it, and so that the many join
// states that wait at once while players arrive hold only their bits (the
// whole records took 640 bytes a message: some 10 MB a joiner in a world
// of 3,000 parties, a gigabyte while 250 players joined).
class JoinStateQueue {
 public:
  // Room of a chunk, in whole records (some 256 KB).
  static constexpr size_t kChunkRecords = 400;

  explicit JoinStateQueue(NetPlayer& joiner) : joiner_(joiner) {}
  JoinStateQueue(const JoinStateQueue&) = delete;
  JoinStateQueue& operator=(const JoinStateQueue&) = delete;
  ~JoinStateQueue() {
    flush();
    if (block_ != nullptr) block_->close();
  }
  NetMessage& next() {
    flush();
    scratch_ = NetMessage();
    pending_ = true;
    return scratch_;
  }

 private:
  void flush() {
    if (!pending_) return;
    pending_ = false;
    if (!joiner_.readyToReceive()) return;
    SharedNetMessage* record = block_ != nullptr ? block_->add(scratch_) : nullptr;
    if (record == nullptr) {
      if (block_ != nullptr) block_->close();
      block_ = SharedNetMessageBlock::take(kChunkRecords);
      record = block_->add(scratch_);
    }
    joiner_.outgoingMessages.push_back(QueuedMessage::adopt(record));
  }

  NetPlayer& joiner_;
  SharedNetMessageBlock* block_ = nullptr;
  NetMessage scratch_;
  bool pending_ = false;
};

struct JoinStateParty {
  int32_t id;
  const Party* party;
};

// Every party in use with its record, looked up once, in ascending id.
std::vector<JoinStateParty> partiesAscending(const Game& game) {
  std::vector<JoinStateParty> parties;
  for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
    parties.push_back({id, game.parties.find(id)});
  }
  std::sort(parties.begin(), parties.end(),
            [](const JoinStateParty& a, const JoinStateParty& b) { return a.id < b.id; });
  return parties;
}

}  // namespace

void sendJoinState(int32_t slot) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& joiner = gNetServer.players[static_cast<size_t>(slot)];
  JoinStateQueue queue(joiner);
  const size_t limit = std::min(gNetServer.players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
  std::vector<JoinStateParty> parties;
  if (gGame != nullptr) {
    // One reservation for the whole state: the queue never grows while it
    // is being built.
    parties = partiesAscending(*gGame);
    size_t total = 1 + limit + static_cast<size_t>(gGame->mapEvents.usedEnd());
    for (const JoinStateParty& p : parties) {
      total += 1 + static_cast<size_t>(std::max(p.party->stackCount.get(), 0)) + p.party->attached.size();
    }
    joiner.outgoingMessages.reserve(joiner.outgoingMessages.size() + total);
  }
  buildCampaignTime(queue.next(), static_cast<uint64_t>(gGameClocks[kCampaignClock]));

  for (size_t i = 0; i < limit; ++i) {
    const NetPlayer& player = gNetServer.players[i];
    if (player.state != NetPlayer::kConnected || player.ready == 0) continue;
    PlayerJoinedFields joined;
    joined.player = static_cast<int32_t>(i);
    joined.displayName = player.displayName(false);
    joined.skin = player.skin;
    joined.banner = player.banner;
    for (size_t k = 0; k < 4; ++k) joined.faceKeys[k] = player.faceKeys.words[k];
    joined.team = player.team;
    joined.troop = player.troop;
    buildPlayerJoined(queue.next(), joined);
  }

  if (gGame == nullptr) return;
  Game& game = *gGame;
  for (const auto& [id, party] : parties) {
    buildPartyState(queue.next(), id, *party);
    if (party->isNotReplicated()) continue;
    for (int32_t s = 0; s < party->stackCount; ++s) {
      const PartyStack& stack = party->stack(s);
      buildPartyAddMembers(queue.next(), id, stack.troop, stack.count, stack.isPrisoner(), stack.wounded);
    }
  }
  for (int32_t s = game.mapEvents.firstUsed(); s < game.mapEvents.usedEnd(); game.mapEvents.nextUsed(s)) {
    buildMapEventState(queue.next(), s, game.mapEvents.recordAt(s));
  }
  for (const auto& [id, party] : parties) {
    for (int32_t attached : party->attached) buildPartyAttached(queue.next(), attached, id);
  }
}
