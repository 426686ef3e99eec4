/*
 * Moves datagrams from a socket to their handler through two buffers: fill packs records into one
 * under lock_, and next reads the other without locking, swapping the two only once its own is
 * used up. A record is a Head followed by the payload and starts at a multiple of eight, so both
 * sides step through a buffer with the same rounding. Since next and empty read drained_ and
 * draining_ outside lock_, just one thread at a time may hand out.
 */
#include "net/datagram_inbox.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "settings/config.h"

namespace {

// Adding 7 and clearing the low three bits rounds up: 25 becomes 32, 32 stays 32.
constexpr size_t alignedToEight(size_t n) { return (n + 7) & ~size_t{7}; }

// Consecutive refused-port reports (ICMP answers to earlier sends) one fill
// reads past before it leaves the rest for the next one.
constexpr int32_t kMostRefusalsPerFill = 16;

}  // namespace

size_t DatagramInbox::bytesFor(int32_t slots) {
  // A negative slot count is taken as 0, so the cast cannot wrap to a huge size. 64 slots give
  // exactly the least size, 262144 bytes; 100 give 409600.
  return std::max(kLeastHalfBytes, static_cast<size_t>(std::max(slots, 0)) * kBytesPerSlot);
}

void DatagramInbox::reserve(size_t halfBytes) {
  std::lock_guard<std::mutex> guard(lock_);
  halfBytes_ = std::max(halfBytes, kWholeDatagramRoom);
  filling_.bytes.reset(new uint8_t[halfBytes_]);
  filling_.used = 0;
  draining_.bytes.reset(new uint8_t[halfBytes_]);
  draining_.used = 0;
  drained_ = 0;
}

int32_t DatagramInbox::fill(platform::SocketHandle socket, double now) {
  if (socket == platform::kInvalidSocket) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (halfBytes_ == 0) {
    halfBytes_ = bytesFor(iNumPlayersLimit);
    filling_.bytes.reset(new uint8_t[halfBytes_]);
    draining_.bytes.reset(new uint8_t[halfBytes_]);
  }
  int32_t taken = 0;
  int32_t refusals = 0;
  platform::ReceivedDatagram batch[platform::kMaxDatagramBatch];
  while (true) {
    // Each datagram of the batch is given room for a whole one; they are
    // then moved together.
    const size_t room = halfBytes_ - filling_.used;
    const int32_t count = static_cast<int32_t>(
        std::min<size_t>(room / kWholeDatagramRoom, platform::kMaxDatagramBatch));
    if (count == 0) break;
    uint8_t* base = filling_.bytes.get() + filling_.used;
    for (int32_t i = 0; i < count; ++i) {
      batch[i].buffer = base + static_cast<size_t>(i) * kWholeDatagramRoom + sizeof(Head);
      batch[i].size = kMaxDatagramBytes;
    }
    const int32_t n = platform::receiveDatagramBatch(socket, batch, count);
    if (n < 0) {
      const int32_t error = platform::lastSocketError();
      // A refused port is reported once and cleared: what follows it is
      // read.
      if ((error == platform::kSocketConnectionRefused || error == platform::kSocketConnectionReset) &&
          ++refusals <= kMostRefusalsPerFill) {
        continue;
      }
      // Once something was taken, an error just ends the fill, so the caller still learns the
      // count.
      if (error == platform::kSocketWouldBlock || error == platform::kSocketConnectionRefused ||
          error == platform::kSocketConnectionReset || taken > 0) {
        break;
      }
      return -1;
    }
    size_t at = filling_.used;
    for (int32_t i = 0; i < n; ++i) {
      const platform::ReceivedDatagram& d = batch[i];
      // An empty datagram holds no packet: nothing to hand out.
      if (d.length == 0 && !d.truncated) continue;
      Head head{};
      head.arrival = now;
      head.length = d.truncated ? -1 : d.length;
      std::memcpy(head.ip, d.from.ip, 4);
      head.port = d.from.port;
      // Never past where its own bytes lie: the move goes down.
      uint8_t* record = filling_.bytes.get() + at;
      // A packed record takes at most 4120 bytes against 4128 of room, so payloads not yet moved
      // are never overwritten. Source and target may overlap, hence memmove.
      if (head.length > 0) std::memmove(record + sizeof(Head), d.buffer, static_cast<size_t>(head.length));
      std::memcpy(record, &head, sizeof head);
      at = alignedToEight(at + sizeof(Head) + static_cast<size_t>(std::max(head.length, 0)));
    }
    filling_.used = at;
    taken += n;
    if (n < count) break;
  }
  return taken;
}

bool DatagramInbox::next(Datagram& out) {
  if (drained_ >= draining_.used) {
    std::lock_guard<std::mutex> guard(lock_);
    if (filling_.used == 0) return false;
    // Only the buffer pointers change places; bytes handed out earlier now lie in the half that
    // fill overwrites.
    std::swap(filling_, draining_);
    filling_.used = 0;
    drained_ = 0;
  }
  Head head;
  std::memcpy(&head, draining_.bytes.get() + drained_, sizeof head);
  out.bytes = draining_.bytes.get() + drained_ + sizeof(Head);
  out.length = head.length;
  std::memcpy(out.source.ip, head.ip, 4);
  out.source.port = head.port;
  out.arrival = head.arrival;
  // Length -1 counts as 0, as in fill, so a datagram that did not fit advances by its head alone.
  drained_ = alignedToEight(drained_ + sizeof(Head) + static_cast<size_t>(std::max(head.length, 0)));
  return true;
}

bool DatagramInbox::full() {
  std::lock_guard<std::mutex> guard(lock_);
  // Size 0 means the halves are not made yet; the first fill makes them, so that is not full.
  return halfBytes_ != 0 && halfBytes_ - filling_.used < kWholeDatagramRoom;
}

bool DatagramInbox::empty() {
  if (drained_ < draining_.used) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return filling_.used == 0;
}
