// The scene prop messages as the mission hands them over (fields) and as
// the network layer builds them: each message's bits against its layout,
// written here field by field (value, width), least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/position.h"
#include "mission/mission_messages.h"
#include "mission/prop_messages.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/wire_bits.h"

namespace {

std::vector<MissionMessageFields> gPropWireFields;
void recordPropWireFields(const MissionMessageFields& f) { gPropWireFields.push_back(f); }

// The frame (identity rotation, origin (10, 20, 0.5)): the origin as 3 x 17
// bits of trunc((v + 50) / 0.01), then the quaternion w, x, y, z as 12 bits
// of trunc((q + 1.01) / 0.0005) each.
std::vector<WireField> propFrameFields() {
  const float step = 0.0005f;
  const auto one = static_cast<uint64_t>((1.0f - -1.01f) / step);
  const auto zero = static_cast<uint64_t>((0.0f - -1.01f) / step);
  return {{6000, 17}, {7000, 17}, {5050, 17}, {one, 12}, {zero, 12}, {zero, 12}, {zero, 12}};
}

std::vector<WireField> joinPropFields(std::vector<WireField> head, const std::vector<WireField>& frame,
                                          const std::vector<WireField>& tail) {
  head.insert(head.end(), frame.begin(), frame.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct PropWireCase {
  const char* name;
  void (*queue)(const Position&);
  int32_t kind;
  std::vector<WireField> head;
  bool withFrame;
  std::vector<WireField> tail;
};

TEST(PropMessages, FieldsBuildTheCataloguedBits) {
  resetNetworkState();
  MissionMessageSink previous = setMissionMessageSink(recordPropWireFields);
  const PropWireCase kPropWireRows[] = {
      {"position", [](const Position& p) { queuePropPosition(5, p); }, 46, {{5, 14}}, true, {}},
      // r(2.5, 0.01, 17) = 250, no start.
      {"animate", [](const Position& p) { queuePropAnimate(5, p, 2.5f, false, 0.0f); }, 43, {{5, 14}}, true,
       {{250, 17}, {0, 1}}},
      // r(90 + 3000, 0.01, 20) = 309000.
      {"animate with a turn", [](const Position& p) { queuePropAnimate(16383, p, 1.0f, true, 90.0f); }, 43,
       {{16383, 14}}, true, {{100, 17}, {1, 1}, {309000, 20}}},
      {"stop", [](const Position&) { queuePropStopAnimating(78); }, 45, {{78, 14}}, false, {}},
      // No agent: 0; 400 hit points + 1000; the closing bit 1.
      {"agent update without an agent", [](const Position& p) { queuePropAgentUpdate(5, -1, p, 400.9f); }, 48,
       {{5, 14}, {0, 10}}, true, {{1400, 14}, {1, 1}}},
      {"agent update from agent 3", [](const Position& p) { queuePropAgentUpdate(5, 3, p, -20.0f); }, 48,
       {{5, 14}, {4, 10}}, true, {{980, 14}, {1, 1}}},
  };
  Position at = gIdentityFrame;
  at.o.set(10.0f, 20.0f, 0.5f);
  for (const PropWireCase& c : kPropWireRows) {
    gPropWireFields.clear();
    c.queue(at);
    ASSERT_EQ(gPropWireFields.size(), 1u) << c.name;
    EXPECT_EQ(gPropWireFields[0].audience, MissionAudience::kAll) << c.name;
    NetMessage message;
    ASSERT_TRUE(buildMissionMessage(gPropWireFields[0], message)) << c.name;
    EXPECT_EQ(message.kind, c.kind) << c.name;
    const std::vector<WireField> frame = c.withFrame ? propFrameFields() : std::vector<WireField>{};
    EXPECT_EQ(wireMessageBits(message), packWireFields(joinPropFields(c.head, frame, c.tail))) << c.name;
    EXPECT_EQ(message.expiryClass, 0u) << c.name;
  }
  // Fields cut short build nothing.
  MissionMessageFields shortFields;
  shortFields.kind = 46;
  shortFields.intCount = 1;
  NetMessage unused;
  EXPECT_FALSE(buildMissionMessage(shortFields, unused));
  setMissionMessageSink(previous);
}

}  // namespace
