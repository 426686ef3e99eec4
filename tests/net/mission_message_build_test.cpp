// The mission's messages that the network layer builds from the fields the
// mission queues.
#include <gtest/gtest.h>

#include "mission/mission_messages.h"
#include "net/mission_messages.h"
#include "net/net_message.h"

namespace {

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
    if (!c.built) continue;
    EXPECT_EQ(message.kind, 59) << c.what;
    EXPECT_EQ(message.bitLength, c.bitLength) << c.what;
    EXPECT_EQ(message.payload[0], c.firstByte) << c.what;
  }
}

}  // namespace
