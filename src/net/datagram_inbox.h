// The game socket's inbox: the datagrams taken from the socket and not yet
// handled, each with its sender and the time it was taken.
//
// The network thread takes what waits on the game socket whether or not it
// holds gNetworkLock: while the main thread holds the lock through a slow
// frame step (the send pass to every client), the socket's receive buffer
// would otherwise fill and the system drop what the clients send. Handling
// a datagram (its slot, its packets) still happens only under gNetworkLock,
// by whichever thread holds it, oldest first.
//
// Memory: two halves of a fixed size (bytesFor: the configured player
// slots times kBytesPerSlot, at least kLeastHalfBytes), allocated once; the
// network thread fills one while the lock's holder hands out the other.
// While the filling half has no room for a whole datagram the inbox takes
// nothing more and what comes waits in the socket, whose own buffer the
// system bounds. A datagram takes its bytes and a 24-byte head, rounded up
// to 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sockets.h"

class DatagramInbox {
 public:
  // The largest datagram taken whole; a longer one is handed out as one
  // that did not fit (the receive buffer of the game socket's Part).
  static constexpr int32_t kMaxDatagramBytes = 4096;
  static constexpr size_t kBytesPerSlot = 4096;
  static constexpr size_t kLeastHalfBytes = 256 * 1024;

  // One datagram handed out: its bytes (valid until the next call of next)
  // and length, or length -1 for one that did not fit; its sender; the time
  // it was taken (the application clock).
  struct Datagram {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    platform::SocketAddress source;
    double arrival = 0.0;
  };

  DatagramInbox() = default;
  DatagramInbox(const DatagramInbox&) = delete;
  DatagramInbox& operator=(const DatagramInbox&) = delete;

  // The size of each half for a server of `slots` player slots.
  static size_t bytesFor(int32_t slots);
  // Makes the halves `halfBytes` each (at least room for one datagram);
  // what waits is dropped. Not while another thread fills or hands out.
  void reserve(size_t halfBytes);

  // Takes the datagrams waiting on `socket` while the filling half has room
  // for a whole one, stamped `now`: any thread, with or without
  // gNetworkLock. The number taken, or -1 when the socket reported an error
  // (other than nothing waiting, or a refused port of an earlier send)
  // before any came. Halves of the default size are made at the first fill
  // of an inbox never reserved.
  int32_t fill(platform::SocketHandle socket, double now);
  // The oldest datagram not yet handed out; false when none waits. Only the
  // holder of gNetworkLock calls it.
  bool next(Datagram& out);
  // Whether the filling half has no room for another whole datagram.
  bool full();
  // Whether no datagram waits to be handed out.
  bool empty();
  // The bytes the two halves hold, allocated (for tests of the bound).
  size_t capacityBytes() const { return 2 * halfBytes_; }

 private:
  struct Head {
    double arrival;
    // -1: did not fit.
    int32_t length;
    uint8_t ip[4];
    uint16_t port;
  };
  struct Half {
    std::unique_ptr<uint8_t[]> bytes;
    size_t used = 0;
  };
  // The room one datagram of the batch may need before it is taken.
  static constexpr size_t kWholeDatagramRoom = sizeof(Head) + 8 + kMaxDatagramBytes;

  // Guards filling_ and the swap of the halves.
  std::mutex lock_;
  size_t halfBytes_ = 0;
  Half filling_;
  // The half handed out, and how far (the lock's holder's alone).
  Half draining_;
  size_t drained_ = 0;
};
