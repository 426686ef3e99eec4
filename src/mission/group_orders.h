// The announcement of an order: who gave it, whether it is an order or a
// call for attention, and whom it addresses. It is built on the stack for
// one announcement; only the issuing player hears it (message 40).
#pragma once

#include <array>
#include <cstdint>

#include "base/engine_string.h"

struct OrderAnnouncement {
  static constexpr int32_t kMaxEntries = 32;
  // Kinds.
  static constexpr int32_t kCallForAttention = 0;
  static constexpr int32_t kOrder = 1;
  // The entry that addresses everyone.
  static constexpr int32_t kEveryone = -1;

  // The issuing agent's player when that player is active, else -1.
  int32_t player = -1;
  int32_t agent = -1;
  int32_t kind = kOrder;
  // For an order: the order code, then the addressed divisions.
  std::array<int32_t, kMaxEntries> entries{};
  int32_t count = 0;

  // Appends an entry while the count is below 32.
  void add(int32_t entry);
  // -1 when the agent leads divisions 0, 1 and 2 of the group; otherwise
  // each of 0, 1 and 2 it leads, in that order.
  void addLedDivisions(int32_t group, int32_t agentId);
};

// The addressees named and joined ("ui_everyone", the game's division names,
// "ui_everyone_around_me"; joined by "ui_str_comma_str", the last by
// "ui_str_and_str").
EngineString buildOrderAddressees(const OrderAnnouncement& announcement);
// "[<player name>]: <phrase>", or empty (no addressees, or another kind).
EngineString buildOrderPhrase(const OrderAnnouncement& announcement);
// Message 40 to the issuing player (1 or more, connected and ready) when
// the phrase is not empty. The phrase itself is not sent.
void announceOrder(const OrderAnnouncement& announcement);
// The language key of an order code's phrase (null outside 0..26).
const char* orderPhraseKey(int32_t code);
