// The player record: life cycle, queues, packing of queued messages into a
// packet, acknowledgements and the rate control. The connection-level
// packets (pings, pongs, keep-alives) are in player_pings.cpp.
#include "net/net_player.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <functional>

#include "base/clocks.h"
#include "net/network_services.h"
#include "platform/process.h"

// Moves a server slot between free, connecting and connected, and delivers queued messages to its
// client by repetition. A message waits in outgoingMessages, and packMessages may write it into
// packet after packet, noting its serial in that packet's SentPacketRecord. When processAcks finds
// the record's sequence among the client's acknowledgements, it removes those serials from the
// queue and recycles the record. That matching walks the history in order, so takePacketRecord
// must be called in the order of the packets' sequences. A new slot starts through reset, whose
// setState returns early because the state is already kFree, so the server's counts stay
// untouched.
NetPlayer::NetPlayer() { reset(); }

// Takes the old state out of the counts, then adds the new one. A connected slot is in both
// counts, so going from connecting to connected leaves numConnectingOrConnected as it was and
// raises numConnected by one. Writing `state` directly would make the counts drift.
void NetPlayer::setState(int32_t newState) {
  if (newState == state) return;
  if (state == kConnecting) --gNetServer.numConnectingOrConnected;
  if (state == kConnected) {
    --gNetServer.numConnectingOrConnected;
    --gNetServer.numConnected;
  }
  if (newState == kConnecting) ++gNetServer.numConnectingOrConnected;
  if (newState == kConnected) {
    ++gNetServer.numConnectingOrConnected;
    ++gNetServer.numConnected;
  }
  state = newState;
}

void NetPlayer::reset() {
  resetGameState();
  name.assignCString("UNASSIGNED");
  lowerCaseName.clear();
  skin = 0;
  banner = -1;
  // Goes through setState so that a slot in use leaves the server's counts.
  setState(kFree);
  disconnecting = 0;
  nameFlag = 0;
  storedName.clear();
  playerKey = 0;
  faceKeys = FaceKeys();
  clientOptionA = 0;
  clientOptionB = 0;
  lastReceiveTime = 0.0;
  lastSendTime = 0.0;
  ping = 0;
  pingSampleSum = 0;
  pingSampleCount = 0;
  pingReplyPending = 0;
  lastPingTime = -1000.0;
  lastPingReportTime = 0.0;
  uploadLimit = 100000;
  averagePacketSize = 200;
  // Needs the two values set just above. With 100000 bytes per second and an average of 200 bits
  // it gives a 1350-byte packet budget and an interval of 1/30 s.
  updateRate();
  bytesSent = 0;
  bytesPerSecond = 0;
  packetSends = 0;
  packetSendsLastPeriod = 0;
  packetSendsFailed = 0;
  totalPacketSendsFailed = 0;
  resetConnection();
  slotField = 0;
  connectionValue = 0;
  // Swapping with an empty temporary frees the storage, where clear() would keep the capacity.
  std::vector<BitStream>().swap(outgoingDatagrams);
  std::vector<BitStream>().swap(receivedPackets);
  for (std::vector<ReplicationCellState>& cells : cellStates) {
    std::vector<ReplicationCellState>().swap(cells);
  }
  std::vector<int32_t>().swap(pendingPartyCells);
  pendingPartySerial = 0;
  std::vector<QueuedMessage>().swap(outgoingMessages);
  std::vector<QueuedMessage>().swap(deferredMessages);
  // The two pointer lists go before packetRecordPool, which owns the records they point to.
  std::vector<SentPacketRecord*>().swap(unacknowledgedPackets);
  std::vector<SentPacketRecord*>().swap(freePacketRecords);
  std::vector<std::unique_ptr<SentPacketRecord>>().swap(packetRecordPool);
  std::vector<uint32_t>().swap(ackedSerials_);
  std::vector<uint8_t>().swap(ackedUsed_);
  // Also reached on the network thread, when it opens a slot for a new
  // connection: the stamp comes from the published server clock.
  freeSince.stamp = publishedServerClock();
  clientBuild = 0;
  slots.clear();
}

size_t NetPlayer::heldBytes() const {
  // sizeof does not evaluate v[0], so an empty vector is fine here.
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  size_t held = bytes(outgoingDatagrams) + bytes(receivedPackets) + bytes(outgoingMessages) +
                bytes(deferredMessages) + bytes(unacknowledgedPackets) +
                bytes(freePacketRecords) + bytes(packetRecordPool) + bytes(ackedSerials_) +
                bytes(ackedUsed_);
  // Every queued message keeps its shared record alive; each is counted in
  // full, whoever else shares it.
  held += (outgoingMessages.size() + deferredMessages.size()) * sizeof(SharedNetMessage);
  for (const std::vector<ReplicationCellState>& cells : cellStates) held += bytes(cells);
  held += bytes(pendingPartyCells);
  for (const std::unique_ptr<SentPacketRecord>& record : packetRecordPool) {
    held += sizeof(SentPacketRecord) + bytes(record->serials) + bytes(record->cells);
  }
  return held;
}

void NetPlayer::resetGameState() {
  agent = -1;
  troop = -1;
  party = -1;
  hasAgent = 0;
  privilegeLevel = 0;
  team = 2;
  ready = 0;
  chatMuted = 0;
  std::fill(std::begin(storedItems), std::end(storedItems), -1);
  std::fill(std::begin(storedItemFlags), std::end(storedItemFlags), 0);
  // The cells keep their number and lastSentFrame; with acknowledgedFrame at 0 they count as never
  // acknowledged.
  for (std::vector<ReplicationCellState>& cells : cellStates) {
    for (ReplicationCellState& cell : cells) cell.acknowledgedFrame = 0;
  }
  pendingPartySerial = 0;
  relevanceValid = 0;
  worldUpdateCursors[0] = 0;
  worldUpdateCursors[1] = 0;
  score = 0;
  kills = 0;
  deaths = 0;
  balance = 0;
  chosenSkin = 0;
  chosenSkinFlag = 0;
  muteFlag = 0;
}

void NetPlayer::resetConnection() {
  for (std::vector<ReplicationCellState>& cells : cellStates) cells.clear();
  pendingPartySerial = 0;
  outgoingMessages.clear();
  deferredMessages.clear();
  deferredDeadline = 0.0;
  // The pool still owns these records, so they move to the free list for reuse before the history
  // is cleared.
  for (SentPacketRecord* record : unacknowledgedPackets) freePacketRecords.push_back(record);
  unacknowledgedPackets.clear();
  sendMark = 0.0;
  clientClock = 0;
  clientClockReceivedAt = 0;
  highestReceivedPacket = 0;
  highestConfirmedSentPacket = 0;
  backlog = 0;
}

void NetPlayer::openConnection(int32_t connection, const uint8_t ip[4], uint16_t peerPort,
                               double now) {
  // Must come first: reset zeroes the two times and the connection value that are set below.
  reset();
  lastReceiveTime = now;
  lastSendTime = now;
  setState(kConnecting);
  disconnecting = 0;
  connectionValue = connection;
  std::copy(ip, ip + 4, address);
  port = peerPort;
}

void NetPlayer::connect(int32_t accessLevel, uint64_t key, const EngineString& sentName,
                        int32_t skinId, int32_t bannerId, const FaceKeys& face, int32_t optionA,
                        uint8_t optionB, double now) {
  // Unlike openConnection this does not call reset, so messages queued while connecting stay in
  // the queue.
  setState(kConnected);
  joinTime = now;
  disconnecting = 0;
  privilegeLevel = accessLevel;
  playerKey = key;
  name.assign(sentName);
  lowerCaseName.assign(sentName);
  lowerCaseName.toLowerAscii();
  skin = skinId;
  banner = bannerId;
  faceKeys = face;
  clientOptionA = optionA;
  clientOptionB = optionB;
  clientValue = platform::cRand() % 1024;
  chatAllowance = 10.0f;
  chatAllowanceTime = -1.0;
  chatWarnedSecond = -1;
  for (std::vector<ReplicationCellState>& cells : cellStates) cells.clear();
}

const EngineString& NetPlayer::displayName(bool preferSentName) const {
  return nameFlag != 0 && !preferSentName ? storedName : name;
}

// --- Queues -----------------------------------------------------------------

void NetPlayer::queueMessage(const NetMessage& message) {
  // The copy is made before the push, so a message read out of this very
  // queue may be queued again.
  outgoingMessages.emplace_back(message);
}

void NetPlayer::queueUnlessDisconnecting(const NetMessage& message) {
  // A slot that is still connecting is accepted here, whereas queueIfReady wants a connected and
  // ready one.
  if (disconnecting == 0 && state != kFree) queueMessage(message);
}

void NetPlayer::queueIfReady(const NetMessage& message) {
  if (readyToReceive()) queueMessage(message);
}

void NetPlayer::queueDeferred(const NetMessage& message, double now) {
  if (disconnecting != 0 || state == kFree) return;
  deferredMessages.emplace_back(message);
  // One deadline serves the whole deferred queue, and each new message pushes it back: messages
  // deferred at 10.0 and 10.1 are both due at 10.3.
  deferredDeadline = now + 0.2;
}

namespace {

// Seconds a sent message of each expiry class stays queued unacknowledged.
double expiryDelay(uint32_t expiryClass) {
  switch (expiryClass) {
    case NetMessage::kExpire600ms: return 0.6;
    case NetMessage::kExpire300ms: return 0.3;
    case NetMessage::kExpire150ms: return 0.15;
    // For kExpireAfterFirstSend a delay of 0 means the message is dropped at the next packing with
    // a later time. kUntilAcknowledged would land here too, so the caller must rule it out first.
    default: return 0.0;
  }
}

}  // namespace

// Works in two passes because the count is written ahead of the messages: the first drops expired
// messages and measures how many fit, the second writes that many. Both passes must skip the same
// messages, or the count in the packet would not match what follows it.
bool NetPlayer::packMessages(BitStream& packet, uint32_t base, SentPacketRecord& record,
                             double now, int32_t& outCount) {
  const uint32_t frame = packet.tag;
  // The delta field's width; W - 1 travels in 4 bits.
  const int32_t w = std::min(bitsFor(frame - base), 16);
  // Bits already in the packet count against the budget: 400 bits written leave 10000. If nothing
  // is left, no message fits.
  const int64_t budget = kMessageBudgetBits - packet.length();
  // Widened to 64 bits so that comparing it with the unsigned frame numbers involves no sign
  // conversion.
  const int64_t acknowledged = highestConfirmedSentPacket;

  bool allFit = true;
  int32_t count = 0;
  int64_t cost = 0;
  for (size_t i = 0; i < outgoingMessages.size();) {
    const QueuedMessage& q = outgoingMessages[i];
    const NetMessage& m = q.message();
    const bool sent = q.firstSentFrame != 0;
    // The clock starts at the first send, so a message that was never sent does not expire. One of
    // the 600 ms class first sent at 10.0 goes at the first packing after 10.6.
    if (sent && m.expiryClass != NetMessage::kUntilAcknowledged &&
        now > q.firstSendTime + expiryDelay(m.expiryClass)) {
      // The erase ends the life of q and perhaps of the message behind m, so neither may be used
      // afterwards. i stays, since the next entry has moved into its place.
      outgoingMessages.erase(outgoingMessages.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Held back while no packet as recent as its last carrier is confirmed. Last carried in frame
    // 120, it is passed over while the highest confirmed frame is 118 and may go again once that
    // is 121.
    if (sent && m.deliveryClass == NetMessage::kDeliveryOnceInFlight &&
        acknowledged < int64_t{q.lastSentFrame}) {
      ++i;
      continue;
    }
    const int64_t c = int64_t{m.bitLength} + 19;
    // Stops at the first message that does not fit instead of trying smaller ones behind it, so
    // the queue's order holds. With 10400 bits free, full messages of 4080 + 19 = 4099 bits fit
    // twice (8198); a third would make 12297.
    if (count >= kMaxMessagesPerPacket || cost + c >= budget) {
      allFit = false;
      break;
    }
    ++count;
    cost += c;
    ++i;
  }

  outCount = count;
  const int32_t countBits = gNetworkManager.messageCountBits;
  // The count travels as count + 1, which is at least 1, so a leading 0 can mark that due messages
  // were left behind. Three messages with more waiting are written as 0, then 4; an empty queue as
  // 1.
  if (!allFit) packet.writeInt(0, countBits);
  packet.writeInt(count + 1, countBits);
  // The cap of 16 on w keeps this value within 15, the most that 4 bits hold.
  packet.writeInt(w - 1, 4);

  int32_t remaining = count;
  for (size_t i = 0; i < outgoingMessages.size() && remaining > 0; ++i) {
    QueuedMessage& m = outgoingMessages[i];
    // 0 stands for never sent, so the frame number stored here must not be 0.
    if (m.firstSentFrame == 0) {
      m.firstSentFrame = frame;
      m.firstSendTime = now;
    } else if (m->deliveryClass == NetMessage::kDeliveryOnceInFlight) {
      // Repeats the first pass's test with the same `acknowledged`; the expired entries ahead of
      // the stopping point are already gone.
      if (acknowledged < int64_t{m.lastSentFrame}) continue;
      // A repeat counts as first sent in this frame, but firstSendTime stays, so expiry still runs
      // from the original send.
      m.firstSentFrame = frame;
    }
    m.lastSentFrame = frame;
    packet.writeMessage(m.message(), m.firstSentFrame, frame, w, &record.serials);
    --remaining;
  }
  record.messageCount = count;
  return allFit;
}

uint32_t NetPlayer::oldestQueuedFrame(uint32_t networkFrame) const {
  uint32_t oldest = 0;
  for (const QueuedMessage& m : outgoingMessages) {
    // Unsent messages carry 0 and must not win the minimum: frames 0, 45 and 42 give 42.
    if (m.firstSentFrame != 0 && (oldest == 0 || m.firstSentFrame < oldest)) {
      oldest = m.firstSentFrame;
    }
  }
  return oldest != 0 ? oldest : networkFrame;
}

SentPacketRecord& NetPlayer::takePacketRecord() {
  SentPacketRecord* record = nullptr;
  if (!freePacketRecords.empty()) {
    record = freePacketRecords.back();
    freePacketRecords.pop_back();
  } else {
    // Each record is allocated on its own, so the pointers in the two lists stay valid when the
    // pool's vector grows.
    packetRecordPool.push_back(std::make_unique<SentPacketRecord>());
    record = packetRecordPool.back().get();
  }
  record->clear();
  // Appending keeps the history oldest first, as processAcks needs. The record's sequence is 0
  // until the caller fills it in.
  unacknowledgedPackets.push_back(record);
  return *record;
}

// Call it once per record taken: the record goes onto the free list whether or not the history
// still held it.
void NetPlayer::releasePacketRecord(SentPacketRecord* record) {
  const auto it =
      std::find(unacknowledgedPackets.begin(), unacknowledgedPackets.end(), record);
  if (it != unacknowledgedPackets.end()) unacknowledgedPackets.erase(it);
  freePacketRecords.push_back(record);
}

// Walks the acknowledgements and the history side by side, both ascending, and advances whichever
// is behind. Acknowledgements 5 and 7 against records 4, 5, 6 and 7 retire 5 and 7 and leave 4 and
// 6 waiting. An acknowledgement without a record, such as a repeated one, is passed over.
void NetPlayer::processAcks(const int64_t* acks, int32_t count) {
  ackedSerials_.clear();
  size_t r = 0;
  int32_t a = 0;
  bool retired = false;
  while (a < count && r < unacknowledgedPackets.size()) {
    SentPacketRecord* record = unacknowledgedPackets[r];
    const int64_t sequence = record->sequence;
    if (acks[a] < sequence) {
      ++a;
    } else if (acks[a] > sequence) {
      ++r;
    } else {
      for (const auto& [table, cell] : record->cells) {
        if (table < 0 || table >= 3 || cell < 0) continue;
        std::vector<ReplicationCellState>& cells = cellStates[table];
        // The cell states may have been cleared since the packet was built (connect does so and
        // keeps the history), so the index can lie past their end.
        if (static_cast<size_t>(cell) >= cells.size()) continue;
        // The maximum keeps a late acknowledgement of an older packet from lowering the frame.
        cells[static_cast<size_t>(cell)].acknowledgedFrame =
            std::max(cells[static_cast<size_t>(cell)].acknowledgedFrame, record->sequence);
      }
      ackedSerials_.insert(ackedSerials_.end(), record->serials.begin(), record->serials.end());
      freePacketRecords.push_back(record);
      // Only marked here, so that r stays a valid index during the walk; the marked entries are
      // removed together afterwards.
      unacknowledgedPackets[r] = nullptr;
      retired = true;
      ++r;
      ++a;
    }
  }
  if (!retired) return;
  unacknowledgedPackets.erase(
      std::remove(unacknowledgedPackets.begin(), unacknowledgedPackets.end(), nullptr),
      unacknowledgedPackets.end());
  // The retired packets may have carried no messages, and then the queue needs no pass.
  if (ackedSerials_.empty()) return;

  // One pass over the queue instead of a search per serial: each serial
  // removes the first queued message that carries it (as many as it was
  // listed), the rest keeps its order.
  std::sort(ackedSerials_.begin(), ackedSerials_.end());
  const size_t n = ackedSerials_.size();
  size_t kept = 0;
  const std::vector<uint32_t>& serials = ackedSerials_;
  std::vector<uint8_t>& used = ackedUsed_;
  // One flag per listed serial, so that each listing removes at most one entry. With serials 7 and
  // 9 listed, a queue of 7, 8, 7, 9 keeps 8 and the second 7. Listings without a queued match, as
  // when two acknowledged packets carried the same message, do nothing.
  used.assign(n, 0);
  for (size_t i = 0; i < outgoingMessages.size(); ++i) {
    const uint32_t serial = outgoingMessages[i].serial();
    auto it = std::lower_bound(serials.begin(), serials.end(), serial);
    bool remove = false;
    for (; it != serials.end() && *it == serial; ++it) {
      const size_t k = static_cast<size_t>(it - serials.begin());
      if (used[k] == 0) {
        used[k] = 1;
        remove = true;
        break;
      }
    }
    if (remove) continue;
    // Closes the gap left by removed entries. The move assignment releases the reference of the
    // entry it overwrites, and the entry moved from holds none.
    if (kept != i) outgoingMessages[kept] = std::move(outgoingMessages[i]);
    ++kept;
  }
  outgoingMessages.erase(outgoingMessages.begin() + static_cast<std::ptrdiff_t>(kept),
                         outgoingMessages.end());
  // A join state reserves the queue's room for all its messages at once
  // (thousands in a large world); once the queue holds under a quarter of
  // its room, the room is given back down to twice what it holds, so that
  // each player does not keep its join state's room while connected (some
  // 200 KB a player in a world of 3,000 parties).
  if (outgoingMessages.capacity() > kKeptQueueRoom && outgoingMessages.size() * 4 < outgoingMessages.capacity()) {
    std::vector<QueuedMessage> smaller;
    // A queue of 900 entries with room for 4000 moves to room for 1800; one of 300 gets the
    // minimum of 1024. Being at most half full afterwards, the queue can grow again without an
    // immediate reallocation.
    smaller.reserve(std::max(outgoingMessages.size() * 2, kKeptQueueRoom));
    std::move(outgoingMessages.begin(), outgoingMessages.end(), std::back_inserter(smaller));
    outgoingMessages.swap(smaller);
  }
}

// --- Rate and records -------------------------------------------------------

void NetPlayer::updateRate() {
  const float size = static_cast<float>(averagePacketSize);
  // At least 1, because the rate is a divisor below.
  const float rate = static_cast<float>(std::max(uploadLimit, 1));
  // The average is in bits, so `a` is its bytes plus 300 and `b` twice its bytes; `b` becomes the
  // larger above 2400 bits.
  const float a = size * 0.125f + 300.0f;
  const float b = size * 0.25f;
  const float t = std::clamp(std::max(a, b) / rate, 1.0f / 30.0f, 0.1f);
  // What the rate allows in one interval, but no less than the average message section plus a
  // fifth: 8000 bits are 1000 bytes and ask for 1200.
  const int32_t budget =
      std::max(static_cast<int32_t>(rate * t), static_cast<int32_t>(size * 0.125f * 1.2f));
  maxPacketSize = std::clamp(budget, 300, 1350);
  const float bytes = static_cast<float>(maxPacketSize);
  // The 300-byte minimum can exceed what a slow rate allows, and then the interval is stretched
  // past 0.1 s. At 2000 bytes per second t is 0.1 and the budget 200 is raised to 300, so the
  // interval becomes 300 / 2000 = 0.15 s.
  packetSendPeriod = bytes / t > rate ? bytes / rate : t;
}

void NetPlayer::storeAgentEquipment() {
  // Without an agent record nothing is stored: the slots are only cleared.
  std::fill(std::begin(storedItems), std::end(storedItems), -1);
  std::fill(std::begin(storedItemFlags), std::end(storedItemFlags), 0);
}

int32_t NetPlayer::equipmentValue() const { return 0; }

// Judged by the slot's flag, not by the item number; an index out of range gives false.
bool NetPlayer::hasStoredItem(int32_t i) const {
  return i >= 0 && i < kStoredItemSlots && storedItemFlags[i] > 0;
}

// An index out of range is ignored. The slot's flag is left alone, so hasStoredItem answers as
// before.
void NetPlayer::setStoredItem(int32_t i, int32_t item) {
  if (i < 0 || i >= kStoredItemSlots) return;
  storedItems[i] = item;
}
