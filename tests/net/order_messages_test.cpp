// The messages of orders, leaders, player agents, the clear and the prop
// sound (kinds 40, 41, 50, 57 and 20's prop form) from the fields the
// mission queues to the bits on the wire (and the prop use reply, 42). The
// expected bits are written here field by field from the message layouts
// and packed least significant bit first by the test's own packer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mission/mission_messages.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"

namespace {

struct OrderWireField {
  uint64_t value;
  int32_t bits;
};

std::string packOrderBits(const std::vector<OrderWireField>& fields) {
  std::string out;
  for (const OrderWireField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

std::string orderMessageBits(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

struct OrderWireCase {
  const char* what;
  int32_t kind;
  std::vector<int64_t> ints;
  std::vector<OrderWireField> want;
};

TEST(OrderMessages, FieldsToBits) {
  resetNetworkState();
  gNetworkManager.playerBits = 8;
  gNetworkManager.soundBits = 9;
  const OrderWireCase kOrderWireRows[] = {
      // player + 1 (8) | kind (5) | count (5) | entries (32 each)
      {"hold, division 0", 40, {1, 1, 2, 0, 0}, {{2, 8}, {1, 5}, {2, 5}, {0, 32}, {0, 32}}},
      {"charge, everyone", 40, {3, 1, 2, 2, -1}, {{4, 8}, {1, 5}, {2, 5}, {2, 32}, {0xFFFFFFFFu, 32}}},
      {"call for attention", 40, {1, 0, 1, 5}, {{2, 8}, {0, 5}, {1, 5}, {5, 32}}},
      {"clear: no payload", 41, {}, {}},
      // object (14)
      {"prop use reply", 42, {9000}, {{9000, 14}}},
      // variant 1 (1) | object (14) | sound (9 sound bits) | flags (12)
      {"prop sound", 20, {300, 257, 0x803}, {{1, 1}, {300, 14}, {257, 9}, {0x803, 12}}},
      // player + 1 (8) | agent + 1 (10)
      {"player 2 takes agent 14", 50, {2, 14}, {{3, 8}, {15, 10}}},
      // division (7) | leader + 1 (10)
      {"division 2 led by 15", 57, {2, 15}, {{2, 7}, {16, 10}}},
      {"division 1 without a leader", 57, {1, -1}, {{1, 7}, {0, 10}}},
  };
  for (const OrderWireCase& c : kOrderWireRows) {
    MissionMessageFields fields;
    fields.kind = c.kind;
    fields.intCount = static_cast<int32_t>(c.ints.size());
    for (size_t i = 0; i < c.ints.size(); ++i) fields.ints[i] = c.ints[i];
    NetMessage message;
    ASSERT_TRUE(buildMissionMessage(fields, message)) << c.what;
    EXPECT_EQ(message.kind, c.kind) << c.what;
    EXPECT_EQ(orderMessageBits(message), packOrderBits(c.want)) << c.what;
  }
  // An order announcement is sent once in flight; a count beyond the values
  // given is cut to them.
  MissionMessageFields order;
  order.kind = 40;
  order.intCount = 4;
  order.ints = {1, 1, 9, 7};
  NetMessage message;
  ASSERT_TRUE(buildMissionMessage(order, message));
  EXPECT_EQ(message.deliveryClass, NetMessage::kDeliveryOnceInFlight);
  EXPECT_EQ(orderMessageBits(message), packOrderBits({{2, 8}, {1, 5}, {1, 5}, {7, 32}}));
}

}  // namespace
