// The server message builders: each message's bits against the catalogue's
// layout, written here field by field (value, width) and packed by the
// test's own packer, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/position.h"
#include "campaign/game.h"
#include "net/bit_stream.h"
#include "net/messages_agents.h"
#include "net/messages_objects.h"
#include "net/messages_players.h"
#include "net/messages_script.h"
#include "net/messages_session.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "base/stream.h"
#include "script/dispatch.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_state.h"
#include "script/scripts_table.h"
#include "settings/config.h"
#include "support/temp_dir.h"

namespace {

// Checks that server message builders write exact bit sequences. Each test lists the expected
// fields as value and width pairs, which pack turns into a string of '0' and '1', while bitsOf
// turns the payload of the built NetMessage into the same form, so a mismatch shows as two
// comparable strings. The Messages fixture fixes the id widths that the expected lists repeat as
// literals, and ServerOptions adds a one-statement script that feeds options to the server info
// builders. Later tests go through buildMissionMessage, which builds from generic integer and
// float arrays, and one runs deliverScriptMessage on a hand-written stream.
struct MessageField {
  uint64_t value;
  // Width in the stream, at most 64, because pack shifts a 64-bit value by up to bits - 1. Value
  // bits above the width are dropped: {5, 2} packs as "10".
  int32_t bits;
};

// '0'/'1' in stream order for fields written least significant bit first.
std::string pack(const std::vector<MessageField>& fields) {
  // Fields follow each other with no padding or byte alignment. For example {{1, 1}, {2, 2}, {3,
  // 3}} gives "1", "01" and "110", so "101110".
  std::string out;
  for (const MessageField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

// A string on the wire is its byte count followed by the bytes at 8 bits each, with no terminator,
// so the empty string is just a zero count. "hi" gives {2, 16}, {104, 8}, {105, 8}.
std::vector<MessageField> text(const std::string& s, int32_t lengthBits = 16) {
  std::vector<MessageField> fields = {{s.size(), lengthBits}};
  for (char c : s) fields.push_back({static_cast<uint8_t>(c), 8});
  return fields;
}

// Concatenates field lists, so that text() and shared heads or tails can stand between literal
// fields. Each part needs its own braces, even when it holds one field.
std::vector<MessageField> join(std::initializer_list<std::vector<MessageField>> parts) {
  std::vector<MessageField> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Reads exactly bitLength bits, bit k being bit k % 8 of byte k / 8, which is the order pack uses.
// Because the length is part of the comparison, a builder that writes one bit too many or too few
// fails even when the extra bits are zero.
std::string bitsOf(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

class Messages : public testing::Test {
 protected:
  // The reset comes first so that the widths set below are the ones in force while the test runs.
  // The expected lists spell these widths as plain numbers, such as 8 for a player and 9 for a
  // sound, so changing a width here means changing the lists too.
  void SetUp() override {
    resetNetworkState();
    bBreakTolvarkCompatibility = false;
    bCanObjectsMakeSound = false;
    NetworkManager& m = gNetworkManager;
    m.playerBits = 8;
    m.teamBits = 3;
    m.factionBits = 2;
    m.troopBits = 5;
    m.itemKindBits = 6;
    m.scenePropBits = 7;
    m.soundBits = 9;
    m.skinBits = 2;
  }
  // The two switches and the network mode are globals that single tests change. They are put back
  // here so that the next test again starts from the short layouts.
  void TearDown() override {
    gNetworkMode = 0;
    bBreakTolvarkCompatibility = false;
    bCanObjectsMakeSound = false;
    resetNetworkState();
  }
};

TEST_F(Messages, GameRules) {
  NetMessage plain;
  // With compatibility kept, the last two arguments are left out: both are 1 here, and yet the
  // message ends after 6 bits.
  buildGameRules(plain, 1, 2, 3, 1, 1);
  EXPECT_EQ(plain.kind, 1);
  EXPECT_EQ(bitsOf(plain), pack({{1, 1}, {2, 2}, {3, 3}}));

  bBreakTolvarkCompatibility = true;
  NetMessage extended;
  buildGameRules(extended, 1, 2, 3, 0, 1);
  // The extended form adds a leading 0 bit and the last two arguments as one bit each. The other
  // kind 1 messages, such as playerSkin and the script message, begin with a 1 bit followed by a
  // 4-bit sub-kind, so that first bit tells them apart.
  EXPECT_EQ(bitsOf(extended), pack({{0, 1}, {1, 1}, {2, 2}, {3, 3}, {0, 1}, {1, 1}}));
}

TEST_F(Messages, ChatIsCutTo299Bytes) {
  const std::string long300(300, 'q');
  NetMessage chat;
  buildChat(chat, 4, EngineString(long300.c_str()));
  EXPECT_EQ(chat.kind, 33);
  EXPECT_EQ(chat.deliveryClass, 1u);
  // The length field must say 299 as well: a count of 300 before 299 bytes would make a reader
  // take the next bits as text. Player 4 goes out as 5, because player ids are sent plus one.
  EXPECT_EQ(bitsOf(chat), pack(join({{{5, 8}}, text(std::string(299, 'q'))})));

  NetMessage team;
  buildTeamChat(team, -1, EngineString("hi"));
  EXPECT_EQ(team.kind, 32);
  // With ids sent plus one, -1 for no player becomes 0 and still fits an unsigned field.
  EXPECT_EQ(bitsOf(team), pack(join({{{0, 8}}, text("hi")})));
}

TEST_F(Messages, FixedLayouts) {
  struct Case {
    const char* name;
    NetMessage message;
    int32_t kind;
    std::vector<MessageField> fields;
    uint32_t expiry;
  };
  std::vector<Case> cases;
  // Builds the message inside its case and then moves the case into the list, so that one loop can
  // check kind, bits and expiry class for all of them. The expiry class is expected to be 0 unless
  // it is given as the last argument.
  auto add = [&](const char* name, int32_t kind, std::vector<MessageField> fields, auto build,
                 uint32_t expiry = 0) {
    Case c{name, NetMessage(), kind, std::move(fields), expiry};
    build(c.message);
    cases.push_back(std::move(c));
  };
  add("connectionAccepted", 54, {{8, 8}}, [](NetMessage& m) { buildConnectionAccepted(m, 7); });
  add("serverShutdown", 55, {}, [](NetMessage& m) { buildServerShutdown(m); });
  add("kicked", 61, {}, [](NetMessage& m) { buildKicked(m); });
  // Kind 63 serves both answers to a join: the first bit is 0 for a refusal, followed by the
  // reason in 32 bits, and 1 for an acceptance, as the JoinAccepted test shows.
  add("joinRefused", 63, {{0, 1}, {6, 32}}, [](NetMessage& m) { buildJoinRefused(m, 6); });
  // With null data only the header is written: the chunk index plus one (3 gives 4) and the size.
  // The size field still says 900 although no bytes follow it, so here it can't be the number of
  // bytes that come next.
  add("sceneObjectChunk without data", 62, {{4, 16}, {900, 10}},
      [](NetMessage& m) { buildSceneObjectChunk(m, 3, nullptr, 900); }, 4);
  add("sceneObjectChunk with data", 62, {{1, 16}, {2, 10}, {0xAA, 8}, {0xBB, 8}},
      [](NetMessage& m) {
        const uint8_t data[2] = {0xAA, 0xBB};
        buildSceneObjectChunk(m, 0, data, 2);
      },
      4);
  // Player, team and troop ids are sent plus one, so player 2 gives 3 and team -1 gives 0. Amounts
  // such as the balance, and the skin number below, go out unshifted.
  add("playerTeamChanged", 14, {{3, 8}, {0, 3}},
      [](NetMessage& m) { buildPlayerTeamChanged(m, 2, -1); });
  add("playerTroopChanged", 15, {{3, 8}, {10, 5}},
      [](NetMessage& m) { buildPlayerTroopChanged(m, 2, 9); });
  add("playerLeft", 16, {{10, 8}}, [](NetMessage& m) { buildPlayerLeft(m, 9); });
  add("playerBalance", 31, {{1234, 17}}, [](NetMessage& m) { buildPlayerBalance(m, 1234); });
  add("playerAgentSet", 50, {{2, 8}, {0, 10}},
      [](NetMessage& m) { buildPlayerAgentSet(m, 1, -1); });
  add("playerSkin", 1, {{1, 1}, {1, 4}, {2, 8}, {3, 2}},
      [](NetMessage& m) { buildPlayerSkin(m, 1, 3); });
  add("playerAgentDetached", 1, {{1, 1}, {3, 4}, {2, 8}},
      [](NetMessage& m) { buildPlayerAgentDetached(m, 1); });
  add("scriptEvent", 34, {{99, 7}}, [](NetMessage& m) { buildScriptEvent(m, 99); });
  // Script integers are sent as raw 32-bit values without the plus one, so -1 appears as
  // 0xFFFFFFFF. Two values give kind 36, and the count isn't written in the message.
  add("scriptEventInts2", 36, {{5, 7}, {0xFFFFFFFF, 32}, {8, 32}}, [](NetMessage& m) {
    const int32_t values[2] = {-1, 8};
    buildScriptEventInts(m, 5, values, 2);
  });
  add("scriptEventString", 39, join({{{111, 7}}, text("Sent")}),
      [](NetMessage& m) { buildScriptEventString(m, 111, EngineString("Sent")); });
  // Unlike the script integers, the entries here are preceded by their count, the {2, 5} field.
  // Player 3 is sent as 4, while the second argument and the entries are sent unshifted.
  add("orderAnnounced", 40, {{4, 8}, {1, 5}, {2, 5}, {7, 32}, {0xFFFFFFFF, 32}},
      [](NetMessage& m) {
        const int32_t entries[2] = {7, -1};
        buildOrderAnnounced(m, 3, 1, entries, 2);
      });
  add("clearMissilesAndItems", 41, {}, [](NetMessage& m) { buildClearMissilesAndItems(m); });
  add("propUseReply", 42, {{77, 14}}, [](NetMessage& m) { buildPropUseReply(m, 77); });
  add("propStopAnimating", 45, {{78, 14}}, [](NetMessage& m) { buildPropStopAnimating(m, 78); });
  add("itemRemoved", 17, {{300, 14}}, [](NetMessage& m) { buildItemRemoved(m, 300); });
  // The leading 1 marks the form that names a prop, here 12. The PlaySound test covers the form
  // with a 0 in that place.
  add("propPlaySound", 20, {{1, 1}, {12, 14}, {40, 9}, {5, 12}},
      [](NetMessage& m) { buildPropPlaySound(m, 12, 40, 5); });
  add("blowLanded", 49, {}, [](NetMessage& m) { buildBlowLanded(m); });
  // r(0.5, 0.01, 10) = 50; r(1.25, 0.01, 8) = 125.
  add("agentValue", 51, {{6, 10}, {2, 2}, {50, 10}},
      [](NetMessage& m) { buildAgentValue(m, 5, 2, 0.5f); });
  // The division goes out unshifted while the agent is sent plus one, so 8 stays 8 and agent -1
  // becomes 0.
  add("divisionAgent", 57, {{8, 7}, {0, 10}}, [](NetMessage& m) { buildDivisionAgent(m, 8, -1); });
  add("agentKick", 58, {{1, 10}}, [](NetMessage& m) { buildAgentKick(m, 0); });
  add("agentTimer", 59, {{125, 8}}, [](NetMessage& m) { buildAgentTimer(m, 1.25f); });
  // (v + 100) / 0.05 in 12 bits: 0 -> 2000, 2.5 -> 2050.
  add("agentImpulse", 22, {{2000, 12}, {2050, 12}, {2000, 12}},
      [](NetMessage& m) { buildAgentImpulse(m, Vector3{0.0f, 2.5f, 0.0f}); }, 1);
  // Sub-kind 8 of kind 24, followed by one bit for each of the five flags in array order.
  add("extensionFlags", 24, {{1, 1}, {8, 4}, {1, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}},
      [](NetMessage& m) {
        const uint8_t flags[5] = {1, 0, 0, 1, 0};
        buildExtensionFlags(m, flags);
      });

  for (const Case& c : cases) {
    EXPECT_EQ(c.message.kind, c.kind) << c.name;
    EXPECT_EQ(bitsOf(c.message), pack(c.fields)) << c.name;
    EXPECT_EQ(c.message.expiryClass, c.expiry) << c.name;
  }
}

TEST_F(Messages, ItemSpawnedCarriesItsParentOnlyWhenAttached) {
  MissionObjectBlock block;
  block.objectKind = 1;
  block.kindId = 5;
  block.variation = 9;
  block.prunable = true;
  block.frame = gIdentityFrame;
  // The identity frame: origin (0, 0, 0) -> 5000 each; quaternion (1, 0, 0, 0)
  // -> (1 + 1.01) / 0.0005 and 1.01 / 0.0005, truncated.
  const float step = 0.0005f;
  // Computed with the same float arithmetic instead of written as 4020 and 2020, because 0.0005
  // and 1.01 are not exact in float and truncation can then land one lower. Both values fit the
  // 12-bit fields, whose limit is 4095.
  const auto w = static_cast<uint64_t>((1.0f - -1.01f) / step);
  const auto zero = static_cast<uint64_t>((0.0f - -1.01f) / step);
  const std::vector<MessageField> blockFields = {{2, 4},     {5, 7},     {9, 32},    {1, 32},
                                          {5000, 17}, {5000, 17}, {5000, 17}, {w, 12},
                                          {zero, 12}, {zero, 12}, {zero, 12}};

  NetMessage loose;
  // Parent -1 clears the one-bit flag, and the 14-bit parent field is then missing altogether, not
  // sent as zero, so the block starts 14 bits earlier than in the attached message. In the block
  // the object kind is sent plus one (1 gives 2) and the kind id unshifted.
  buildItemSpawned(loose, 40, -1, block);
  EXPECT_EQ(loose.kind, 7);
  EXPECT_EQ(bitsOf(loose), pack(join({{{40, 14}, {0, 10}, {0, 1}}, blockFields})));

  NetMessage attached;
  buildItemSpawned(attached, 40, 12, block);
  EXPECT_EQ(bitsOf(attached), pack(join({{{40, 14}, {0, 10}, {1, 1}, {12, 14}}, blockFields})));
}

TEST_F(Messages, PlaySoundHasItsVariantBitOnlyWhenObjectsMakeSound) {
  SoundFields sound;
  sound.sound = 3;
  sound.listenerMadeIt = true;
  sound.position = Vector3{0.0f, 0.0f, 0.0f};
  sound.pitch = 1.0f;  // r(1.1, 0.08, 5) = 14
  // Each coordinate is (0 + 50) / 0.05 = 1000 in 15 bits. The pitch is 1.0 + 0.1 over 0.08 =
  // 13.75, which rounds to 14. The {1, 12} field is listenerMadeIt, a flag that takes 12 bits.
  const std::vector<MessageField> tail = {{3, 9}, {1, 12}, {1000, 15}, {1000, 15}, {1000, 15}, {14, 5}};

  NetMessage off;
  buildPlaySound(off, sound);
  EXPECT_EQ(bitsOf(off), pack(tail));

  bCanObjectsMakeSound = true;
  NetMessage on;
  buildPlaySound(on, sound);
  // The switch only puts a 0 bit in front, and the rest stays the same. Sender and receiver must
  // agree on the switch, since otherwise the fields after it are read one bit off.
  EXPECT_EQ(bitsOf(on), pack(join({{{0, 1}}, tail})));
}

TEST_F(Messages, AgentKilledByBlowKind) {
  AgentKilledFields f;
  f.agent = 4;
  f.killer = -1;
  f.killFeedClass = 7;
  f.value = 20;
  f.smallValue = 33;
  const std::vector<MessageField> head = {{5, 10}, {0, 10}, {7, 5}};
  const std::vector<MessageField> origin = {{1000, 11}, {1000, 11}, {1000, 11}};

  struct Case {
    int32_t blowKind;
    bool detail;
    std::vector<MessageField> rest;
  };
  // The blow kind decides what follows the flag: 0 nothing, 1 the vector, 2 the value, 3 the small
  // value, the vector and the value. The detail flag adds three cells before that, each sent plus
  // three, so 1, 0, 2 become 4, 3, 5. The value 20 is sent plus one as 21.
  const Case cases[] = {
      {0, false, {}},
      {1, false, origin},
      {2, true, {{4, 7}, {3, 7}, {5, 7}, {21, 9}}},
      {3, false, join({{{33, 6}}, origin, {{21, 9}}})},
  };
  for (const Case& c : cases) {
    f.blowKind = c.blowKind;
    f.detail = c.detail;
    f.details[0] = 1;
    f.details[1] = 0;
    f.details[2] = 2;
    NetMessage m;
    buildAgentKilled(m, f);
    const std::vector<MessageField> kindAndFlag = {{static_cast<uint64_t>(c.blowKind), 2},
                                            {c.detail ? 1u : 0u, 1}};
    EXPECT_EQ(bitsOf(m), pack(join({head, kindAndFlag, c.rest}))) << c.blowKind;
  }
}

TEST_F(Messages, JoinAccepted) {
  JoinAcceptedFields f;
  f.player = 2;
  f.accessLevel = 1;
  f.scene = 7;
  f.missionSeed = 1234;
  f.missionTemplate = 3;
  f.faction1 = 1;
  f.faction2 = 2;
  f.clientValue = 99;
  f.welcomeMessage = "Hi";
  NetMessage m;
  buildJoinAccepted(m, f);
  EXPECT_EQ(m.kind, 63);
  // The leading 1 marks acceptance. Only the player is shifted here (2 gives 3); access level,
  // scene, seed, template and factions go out as they are. The two 64-bit zeros and the empty
  // string are expected although the test sets no fields for them.
  EXPECT_EQ(bitsOf(m), pack(join({{{1, 1}, {3, 8}, {1, 2}, {7, 16}, {1234, 32}, {3, 16},
                                   {1, 2}, {2, 2}, {99, 32}, {0, 64}, {0, 64}},
                                  text(""), text("Hi")})));
}

TEST_F(Messages, ServerInfoWithoutModuleOptionsHasTheFixedEntries) {
  gNetworkMode = 5;
  ServerInfoFields f;
  f.serverName = "S";
  f.multiplayerVersion = 1;
  f.moduleVersion = 2;
  f.moduleName = "M";
  f.scene = 3;
  f.sceneName = "c";
  f.gameType = 4;
  f.gameTypeName = "g";
  f.connectedPlayers = 5;
  f.maxPrivatePlayers = 20;
  f.passwordSet = true;
  f.requestTime = 10.0;
  f.now = 10.25;  // r(0.25, 0.001) = 250
  // The player counts are sent plus one, so 5 and 20 become 6 and 21. The last bit of this head is
  // 1 here and also in the options test, where no password is set.
  const std::vector<MessageField> head =
      join({text("S"), {{1, 14}, {2, 14}}, text("M"), {{3, 16}}, text("c"), {{4, 16}},
            text("g"), {{6, 8}, {21, 8}, {1, 1}, {1, 1}}});

  NetMessage full;
  buildServerInfo(full, f);
  EXPECT_EQ(full.kind, 53);
  EXPECT_EQ(full.expiryClass, 2u);
  // Each option is a 1 bit and a 32-bit value, and a 0 bit ends the list. After it come the answer
  // time in 10 bits and 64 zero bits.
  EXPECT_EQ(bitsOf(full), pack(join({head,
                                     {{1, 1}, {1, 32}, {1, 1}, {1146, 32}, {1, 1},
                                      {0xBEEFCAFE, 32}, {0, 1}, {250, 10}, {0, 64}}})));

  NetMessage brief;
  // Now the request is 20 s old. At one step per millisecond a 10-bit field holds at most 1023, so
  // the clamp to 1000 keeps the time from wrapping. The brief form carries no fixed entries, only
  // the end bit and the time.
  f.now = 30.0;  // clamped to 1 s
  buildServerInfoBrief(brief, f);
  EXPECT_EQ(brief.kind, 56);
  EXPECT_EQ(bitsOf(brief), pack(join({head, {{0, 1}, {1000, 10}}})));

  NetMessage noRequest;
  // A request time of 0 stands for no request, and the answer time is then 0, not the clamped 1000
  // that a difference of 30 s would give.
  f.requestTime = 0.0;
  buildServerInfoBrief(noRequest, f);
  EXPECT_EQ(bitsOf(noRequest), pack(join({head, {{0, 1}, {0, 10}}})));
}

TEST_F(Messages, ScriptMessagesThatDoNotFitAreRefused) {
  BitStream fields;
  fields.writeInt(0x2A, 6);
  NetMessage m;
  ASSERT_TRUE(buildScriptMessage(m, 9, fields));
  EXPECT_EQ(m.kind, 1);
  // The length counts the sub-kind, the length field itself, the id and the fields, 30 bits here,
  // but not the leading 1 bit.
  EXPECT_EQ(bitsOf(m), pack({{1, 1}, {0, 4}, {4 + 12 + 8 + 6, 12}, {9, 8}, {0x2A, 6}}));

  BitStream tooLong;
  // 4080 bits of fields would make a length of 4 + 12 + 8 + 4080 = 4104, more than the 4095 a
  // 12-bit length can hold. The builder must report this and leave the message empty, not send a
  // cut one.
  for (int i = 0; i < 4080 / 8; ++i) tooLong.writeInt(0, 8);
  NetMessage refused;
  EXPECT_FALSE(buildScriptMessage(refused, 9, tooLong));
  EXPECT_EQ(refused.bitLength, 0);
}

TEST_F(Messages, DeliveringAScriptMessageEndsOnItsLastBit) {
  // Sub-kind, length 4 + 12 + 8 + 6 = 30, id 9, six bits of fields, then a
  // marker of 3 bits after the message.
  BitStream s;
  s.writeInt(0, 4);
  s.writeInt(30, 12);
  s.writeInt(9, 8);
  s.writeInt(0x2A, 6);
  s.writeInt(5, 3);
  // Delivery expects the sub-kind to be read already, so the cursor starts at the length field.
  // The length still counts from the sub-kind, which is why the message ends at bit 30 and not at
  // 34.
  s.setCursor(4);
  deliverScriptMessage(s, 1, 1, 0);
  EXPECT_EQ(s.cursor(), 30);
  // Reading the marker shows that the next message in the same packet would be read from its first
  // bit, however much of the fields a script took.
  EXPECT_EQ(s.readInt(3), 5);
  // The global stream pointer must not outlive the delivery, because the stream belongs to the
  // caller.
  EXPECT_EQ(gCurrentScriptMessageStream, nullptr);

  // A length beyond the stream stops at its end.
  BitStream lying;
  lying.writeInt(0, 4);
  lying.writeInt(4000, 12);
  lying.setCursor(4);
  deliverScriptMessage(lying, 1, 0, 0);
  // The stream holds only 16 bits while its length field claims 4000, so the cursor must stop at
  // 16.
  EXPECT_EQ(lying.cursor(), lying.length());
}

// A module whose server option script (hook 40) answers gOptionsToAnswer
// options, the i-th call with the value 1000 + i.
int32_t gOptionsToAnswer = 0;
// The count runs on across builds, so a test that builds twice must set it back to 0 before the
// second one.
int32_t gOptionCalls = 0;

void answerServerOption(OperationFrame&) {
  const int32_t index = gOptionCalls++;
  // Past the last option the operation leaves gTriggerResult and the register alone, and the
  // builder takes that as the end of the options. With gOptionsToAnswer at 2, the calls with index
  // 0 and 1 answer 1000 and 1001.
  if (index < gOptionsToAnswer) {
    gTriggerResult = 1;
    gRegisters[0] = 1000 + index;
  }
}

class ServerOptions : public Messages {
 protected:
  // Installs the test operation, writes a script body that calls it, loads this as script 0 and
  // points the option hook at it. The base setup and the script reset come first, so that they
  // can't undo what is installed here.
  void SetUp() override {
    Messages::SetUp();
    resetScriptState();
    static constexpr OperationRow kRows[] = {{op::test_trace, answerServerOption}};
    installOperationFamily("test operations", kRows);
    gOptionCalls = 0;
    // One statement: the test operation, without operands.
    const std::string path = dir_.path() + "/script.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path) << "1 " << op::test_trace << " 0\n";
    gScripts.emplace_back();
    gScripts.back().name = "game_get_multiplayer_server_option_for_mission_template";
    TextReader reader;
    ASSERT_TRUE(reader.open(EngineString(path.c_str())));
    gScripts.back().body.read(reader);
    gHookScripts[kHookGetServerOption] = 0;
  }
  void TearDown() override {
    // The hook holds an index into gScripts, so it is unset before the table is emptied. Otherwise
    // a later server info test would still ask a script that is gone.
    gHookScripts[kHookGetServerOption] = -1;
    gScripts.clear();
    Messages::TearDown();
  }
  TempDir dir_;
};

TEST_F(ServerOptions, OptionsFromTheModuleScriptPrecedeTheFixedEntries) {
  gOptionsToAnswer = 2;
  ServerInfoFields f;
  f.gameType = 4;
  NetMessage m;
  buildServerInfo(m, f);
  // Fields the test leaves alone show their defaults: the scene goes out as 0xFFFF, and the player
  // counts of 0 go out as 1.
  const std::vector<MessageField> head =
      join({text(""), {{0, 14}, {0, 14}}, text(""), {{0xFFFF, 16}}, text(""), {{4, 16}},
            text(""), {{1, 8}, {1, 8}, {0, 1}, {1, 1}}});
  EXPECT_EQ(bitsOf(m), pack(join({head,
                                  {{1, 1}, {1000, 32}, {1, 1}, {1001, 32},
                                   {1, 1}, {0, 32}, {1, 1}, {1146, 32}, {1, 1},
                                   {0xBEEFCAFE, 32}, {0, 1}, {0, 10}, {0, 64}}})));
}

TEST_F(ServerOptions, ManyOptionsNeverOverflowThePayload) {
  gOptionsToAnswer = 70;
  ServerInfoFields f;
  // Four names of 49 bytes: room for about 66 options.
  const std::string name(49, 'n');
  f.serverName = name.c_str();
  f.moduleName = name.c_str();
  f.sceneName = name.c_str();
  f.gameTypeName = name.c_str();
  for (int brief = 0; brief < 2; ++brief) {
    // Without this the brief build would continue the count of the full one and get only the few
    // options left of the 70, or none.
    gOptionCalls = 0;
    NetMessage m;
    if (brief == 0) {
      buildServerInfo(m, f);
    } else {
      buildServerInfoBrief(m, f);
    }
    EXPECT_LE(m.bitLength, NetMessage::kPayloadBits) << brief;
    // The full kind stops at 66 options (1710 bits of head, 174 of tail);
    // the brief one, with an 11-bit tail, carries all 70.
    EXPECT_EQ(m.bitLength, brief == 0 ? 1710 + 66 * 33 + 174 : 1710 + 70 * 33 + 11) << brief;
    // The message still ends with its fixed tail: for the full kind the
    // marker, the end bit, the answer time and 64 zero bits.
    BitStream s = m.payloadStream();
    if (brief == 0) {
      s.setCursor(m.bitLength - 64 - 10 - 1 - 32);
      EXPECT_EQ(static_cast<uint32_t>(s.readInt(32)), 0xBEEFCAFEu);
    }
  }
}

TEST_F(Messages, MissionSoundsBuildKinds20_21And52) {
  // Agent 9 makes sound 0 at (190, 200, 0) heard by another player at
  // pitch 0.938727 (its skin-0 pitch for troop 3), expiry class 4.
  // pos15: trunc((v + 50) / 0.05): 4800, 5000, 1000; pitch5: r(1.038727 /
  // 0.08) = r(12.98) = 13.
  MissionMessageFields fields;
  fields.audience = MissionAudience::kOneIfReady;
  fields.slot = 1;
  fields.intCount = 4;
  // The integers are agent, sound, the flag for the listener's own sound and the expiry class; the
  // floats are the position and the pitch.
  fields.ints[0] = 9;
  fields.ints[1] = 0;
  fields.ints[2] = 0;
  fields.ints[3] = 4;
  fields.floatCount = 4;
  fields.floats[0] = 190.0f;
  fields.floats[1] = 200.0f;
  fields.floats[2] = 0.0f;
  fields.floats[3] = 0.938727f;
  const std::vector<MessageField> tail = {{0, 9}, {0, 12}, {4800, 15}, {5000, 15}, {1000, 15}, {13, 5}};
  struct Case {
    int32_t kind;
    std::vector<MessageField> bits;
  };
  // Kinds 21 and 52 put the agent, sent plus one, before the common tail. Kind 20 drops it, so the
  // same fields build a message 10 bits shorter.
  const Case cases[] = {
      {21, join({{{10, 10}}, tail})},
      {52, join({{{10, 10}}, tail})},
      {20, tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fields.kind = c.kind;
    NetMessage m;
    ASSERT_TRUE(buildMissionMessage(fields, m));
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.expiryClass, 4u);
    EXPECT_EQ(bitsOf(m), pack(c.bits));
  }
  // The listener's own sound carries the flag; too few fields build nothing.
  fields.kind = 21;
  fields.ints[2] = 1;
  NetMessage own;
  ASSERT_TRUE(buildMissionMessage(fields, own));
  EXPECT_EQ(bitsOf(own), pack({{10, 10}, {0, 9}, {1, 12}, {4800, 15}, {5000, 15}, {1000, 15}, {13, 5}}));
  // The fourth integer is still in the array, so the refusal must come from the count, not from
  // the contents.
  fields.intCount = 3;
  NetMessage shortFields;
  EXPECT_FALSE(buildMissionMessage(fields, shortFields));
}

TEST_F(Messages, BlowMessagesFromMissionFields) {
  struct BlowMessageCase {
    const char* name;
    std::vector<int64_t> ints;
    std::vector<MessageField> bits;
  };
  // Kind 13: agent 15, killer -1, class 2, then mode, detail and cells
  // (1, 0, 2), death action 433 (sent + 1), no headshot part; the vector is
  // the origin (1000 in each pos11 field).
  const std::vector<MessageField> head = {{16, 10}, {0, 10}, {2, 5}};
  // The integers are agent, killer, class, mode, detail flag, three cells, death action and
  // headshot part. A builder takes only what the mode needs: the human case sends the action but
  // not the cells, the slow horse neither. The cells go out plus three, as in
  // AgentKilledByBlowKind.
  const BlowMessageCase cases[] = {
      {"human", {15, -1, 2, 2, 0, 1, 0, 2, 433, -1}, join({head, {{2, 2}, {0, 1}, {434, 9}}})},
      {"fast horse with rider",
       {15, -1, 2, 1, 1, 1, 0, 2, -1, -1},
       join({head, {{1, 2}, {1, 1}, {4, 7}, {3, 7}, {5, 7}, {1000, 11}, {1000, 11}, {1000, 11}}})},
      {"slow horse", {15, -1, 2, 0, 0, 1, 0, 2, -1, -1}, join({head, {{0, 2}, {0, 1}}})},
  };
  for (const BlowMessageCase& c : cases) {
    MissionMessageFields fields;
    fields.kind = 13;
    fields.intCount = static_cast<int32_t>(c.ints.size());
    for (size_t i = 0; i < c.ints.size(); ++i) fields.ints[i] = c.ints[i];
    // The floats keep their defaults, which stand for the origin that the fast horse case expects.
    fields.floatCount = 3;
    NetMessage m;
    ASSERT_TRUE(buildMissionMessage(fields, m)) << c.name;
    EXPECT_EQ(m.kind, 13) << c.name;
    EXPECT_EQ(bitsOf(m), pack(c.bits)) << c.name;
  }
  MissionMessageFields landed;
  landed.kind = 49;
  NetMessage l;
  ASSERT_TRUE(buildMissionMessage(landed, l));
  EXPECT_EQ(l.kind, 49);
  EXPECT_EQ(bitsOf(l), pack({}));
  // Impulse and blood carry their fields to the builders pinned above.
  MissionMessageFields impulse;
  impulse.kind = 22;
  impulse.floatCount = 3;
  impulse.floats[0] = 1.0f;
  impulse.floats[1] = -2.0f;
  impulse.floats[2] = 0.5f;
  NetMessage viaFields;
  ASSERT_TRUE(buildMissionMessage(impulse, viaFields));
  NetMessage direct;
  buildAgentImpulse(direct, Vector3{1.0f, -2.0f, 0.5f});
  // Compares the two ways of building the message. Three different values, one of them negative,
  // make a swapped axis or a lost sign show up.
  EXPECT_EQ(bitsOf(viaFields), bitsOf(direct));
  MissionMessageFields blood;
  blood.kind = 28;
  blood.intCount = 3;
  blood.ints[0] = 3;
  blood.ints[1] = -1;
  blood.ints[2] = 1;
  blood.floatCount = 10;
  // The ten floats are the first position, the second position, the push and last the damage. In
  // the integers above, the damage type follows attacker and victim.
  blood.floats = {1.0f, 0.0f, 2.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 12.5f};
  NetMessage bloodFields;
  ASSERT_TRUE(buildMissionMessage(blood, bloodFields));
  BloodEffectFields b;
  b.attacker = 3;
  b.victim = -1;
  b.positions[0] = Vector3{1.0f, 0.0f, 2.0f};
  b.positions[1] = Vector3{0.0f, -1.0f, 0.0f};
  b.push = Vector3{0.0f, 1.0f, 0.0f};
  b.damage = 12.5f;
  b.damageType = 1;
  NetMessage bloodDirect;
  buildBloodEffect(bloodDirect, b);
  EXPECT_EQ(bitsOf(bloodFields), bitsOf(bloodDirect));
  // One float short means the damage is missing, so nothing may be built, although the array still
  // holds ten values.
  blood.floatCount = 9;
  NetMessage tooFew;
  EXPECT_FALSE(buildMissionMessage(blood, tooFew));
}

}  // namespace
