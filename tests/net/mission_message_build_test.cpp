// The mission's messages that the network layer builds from the fields the
// mission queues.
#include <gtest/gtest.h>

#include "mission/mission_messages.h"
#include "net/mission_messages.h"
#include "net/net_message.h"

namespace {

// Feeds hand-filled field sets to buildMissionMessage and checks what it returns, then the kind,
// the bit length and the packed bytes of the message. Kinds 51 and 59 build when their values are
// counted in; kind 60, or a missing float, must be refused. Each row starts from fresh fields and
// a fresh message, so no bits carry over from one row to the next.
struct MissionBuildCase {
  const char* what;
  int32_t kind;
  int32_t floatCount;
  float seconds;
  bool built;
  int32_t bitLength;
  uint8_t firstByte;
};

TEST(MissionMessageBuild, AgentTimerCarriesItsSecondsInHundredths) {
  // 2 s = 200 hundredths = 0xc8 in 8 bits; 1.25 s = 125 = 0x7d.
  const MissionBuildCase kMissionBuildRows[] = {
      {"2 s", 59, 1, 2.0f, true, 8, 0xc8},
      {"1.25 s", 59, 1, 1.25f, true, 8, 0x7d},
      {"no value", 59, 0, 0.0f, false, 0, 0},
      {"a kind without a builder", 60, 1, 2.0f, false, 0, 0},
  };
  for (const MissionBuildCase& c : kMissionBuildRows) {
    MissionMessageFields fields;
    fields.kind = c.kind;
    fields.floatCount = c.floatCount;
    fields.floats[0] = c.seconds;
    NetMessage message;
    EXPECT_EQ(buildMissionMessage(fields, message), c.built) << c.what;
    // A refused row promises nothing about the message's contents, so only the return value is
    // checked for it.
    if (!c.built) continue;
    EXPECT_EQ(message.kind, 59) << c.what;
    EXPECT_EQ(message.bitLength, c.bitLength) << c.what;
    EXPECT_EQ(message.payload[0], c.firstByte) << c.what;
  }
}

TEST(MissionMessageBuild, AgentValueCarriesAgentKindAndFactorInHundredths) {
  // agent + 1 in 10 bits, the value kind in 2, the factor in hundredths in
  // 10, first bit lowest: 22 bits in three bytes.
  struct AgentValueRow {
    int32_t agent;
    int32_t valueKind;
    float factor;
    uint8_t bytes[3];
  };
  const AgentValueRow kAgentValueRows[] = {
      // 16 | 2 << 10 | 50 << 12 = 0x032810
      {15, 2, 0.5f, {0x10, 0x28, 0x03}},
      // 1 | 0 << 10 | 1000 << 12 = 0x3e8001
      {0, 0, 10.0f, {0x01, 0x80, 0x3e}},
      // 1023 | 3 << 10 | 100 << 12 = 0x064fff
      {1022, 3, 1.0f, {0xff, 0x4f, 0x06}},
  };
  for (const AgentValueRow& r : kAgentValueRows) {
    MissionMessageFields fields;
    fields.kind = 51;
    fields.intCount = 2;
    fields.ints[0] = r.agent;
    fields.ints[1] = r.valueKind;
    fields.floatCount = 1;
    fields.floats[0] = r.factor;
    NetMessage message;
    ASSERT_TRUE(buildMissionMessage(fields, message)) << r.agent;
    EXPECT_EQ(message.kind, 51);
    EXPECT_EQ(message.bitLength, 22);
    // The packed value goes out low byte first: 0x032810 becomes 0x10, 0x28, 0x03. The top two
    // bits of the third byte lie past the 22 and are expected to be 0.
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(message.payload[k], r.bytes[k]) << r.agent << " byte " << k;
  }
  // The two ints are counted in but no float is, so the build must fail rather than send a factor
  // of 0.
  MissionMessageFields noFactor;
  noFactor.kind = 51;
  noFactor.intCount = 2;
  NetMessage none;
  EXPECT_FALSE(buildMissionMessage(noFactor, none));
}

}  // namespace
