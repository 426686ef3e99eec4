// Script network messages: buffers composed by scripts, sent to a player as
// kind 1 with the variant bit 1 or delivered to the module's hook 58 script,
// which reads the fields back from the message being delivered only. The
// message bits are spelled out by hand from the layout:
//   sub-kind (4) | length from the sub-kind on (12) | id (8) | fields
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "net/bit_stream.h"
#include "net/messages_script.h"
#include "net/network_buffers.h"
#include "net/player_profiles.h"
#include "player_states_world.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Compared with the whole first console line, so the wording must match exactly.
constexpr const char* kNeedsCompatibility =
    "SCRIPT ERROR: Operation requires bBreakTolvarkCompatibility=true in config";
constexpr const char* kNoNetworkBuffer =
    "SCRIPT ERROR: attempting to get data from uninitialized network buffer";

// The module text of a block of statements held in a vector (as
// ScriptHarness::text writes a braced list).
std::string scriptMessageBlockText(const std::vector<std::vector<int64_t>>& statements) {
  // The layout is the statement count, then for each statement its operation, its operand count
  // and its operands; one statement with operands 0, 5 and 3 becomes "1 <operation> 3 0 5 3".
  std::string out = std::to_string(statements.size());
  for (const std::vector<int64_t>& s : statements) {
    // The operation is printed unsigned, so one with its top bit set does not turn into a negative
    // number; at(0) throws on an empty statement instead of reading past it.
    out += ' ' + std::to_string(static_cast<uint32_t>(s.at(0))) + ' ' + std::to_string(s.size() - 1);
    for (size_t k = 1; k < s.size(); ++k) out += ' ' + std::to_string(s[k]);
  }
  return out;
}

// The player states with bBreakTolvarkCompatibility as asked; every buffer
// starts empty and the flag and network mode are put back afterwards.
class ScriptMessageWorld : public PlayerStatesWorld {
 public:
  // The flag and the mode are saved in the initializers, before the body changes the flag. The
  // buffers are global, so they are emptied here and again in the destructor to keep one case's
  // bits out of the next.
  explicit ScriptMessageWorld(bool compatibilityBreak = true)
      : savedFlag_(bBreakTolvarkCompatibility), savedMode_(gNetworkMode) {
    bBreakTolvarkCompatibility = compatibilityBreak;
    clearNetMessageBuffers();
  }
  ~ScriptMessageWorld() {
    clearNetMessageBuffers();
    bBreakTolvarkCompatibility = savedFlag_;
    gNetworkMode = savedMode_;
  }

  // Binds a hook 58 script: globals 0 and 1 get the player and the id, then
  // the given statements run.
  void bindMessageHook(std::vector<std::vector<int64_t>> reads) {
    // The two parameters are stored ahead of the given statements, so these can already branch on
    // the message id in global 1.
    std::vector<std::vector<int64_t>> body = {{op::store_script_param, H::global(0), 1},
                                              {op::store_script_param, H::global(1), 2}};
    body.insert(body.end(), reads.begin(), reads.end());
    gHookScripts[kHookMultiplayerMessageReceived] =
        h.addScript("yot_multiplayer_message_received", scriptMessageBlockText(body));
    // -99 marks a global the hook never wrote, which keeps it apart from the 0 a failed read
    // stores. A test that needs another starting value has to set it after this call.
    for (int32_t g = 0; g < 8; ++g) gGlobalVariables.set(g, -99);
  }

 private:
  bool savedFlag_;
  int32_t savedMode_;
};

// A buffer's bits in stream order, '0'/'1'.
std::string bufferBits(const BitStream& s) {
  std::string out;
  // Bit k is bit k % 8 of byte k / 8, counted from the low end, so a number appears with its
  // lowest bit first: 6 in 3 bits reads "011".
  for (int32_t k = 0; k < s.length(); ++k) out += ((s.data()[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

TEST(ScriptMessageOps, AComposedMessageGoesToThePlayerWithItsHeaderFilledIn) {
  struct ScriptComposeCase {
    const char* name;
    std::vector<std::vector<int64_t>> statements;
    std::string bits;
  };
  // Each pair given to statesPack is a value and its width. The leading {1, 1} is the variant bit,
  // which the length leaves out; the length is the 24 header bits plus the fields, so 3 payload
  // bits give 27 and the text gives 24 + 16 + 4 * 8 = 72.
  const ScriptComposeCase kComposeRows[] = {
      {"5 in 3 bits, id 7",
       {{op::network_buffer_clear, 0}, {op::network_buffer_write_int, 0, 5, 3},
        {op::network_buffer_send_to_player, 1, 7, 0}},
       statesPack({{1, 1}, {0, 4}, {27, 12}, {7, 8}, {5, 3}})},
      {"-1 in 4 bits, 32 bits without a count, id 255",
       {{op::network_buffer_clear, 3}, {op::network_buffer_write_int, 3, -1, 4},
        {op::network_buffer_write_int, 3, 0x12345678}, {op::network_buffer_send_to_player, 2, 255, 3}},
       statesPack({{1, 1}, {0, 4}, {60, 12}, {255, 8}, {15, 4}, {0x12345678, 32}})},
      // Register 1 holds "Hi {reg2}" with reg2 = 7.
      {"a text",
       {{op::network_buffer_clear, 0}, {op::network_buffer_write_string, 0, 1},
        {op::network_buffer_send_to_player, 1, 0, 0}},
       statesPack({{1, 1}, {0, 4}, {72, 12}, {0, 8}, {4, 16}, {'H', 8}, {'i', 8}, {' ', 8}, {'7', 8}})},
      // Position register 4's origin (0.019, -10, 10.5) with the local
      // preset: trunc(10.019 / 0.02) = 500, 0, trunc(20.5 / 0.02) = 1025,
      // of which only the low 10 bits (1) go out.
      {"a local position",
       {{op::network_buffer_clear, 0}, {op::network_buffer_write_position, 0, 4, 1},
        {op::network_buffer_send_to_player, 1, 9, 0}},
       statesPack({{1, 1}, {0, 4}, {54, 12}, {9, 8}, {500, 10}, {0, 10}, {1, 10}})},
      // The same origin with the wide preset: trunc(50.019 / 0.01) = 5001,
      // trunc(40 / 0.01) = 4000, trunc(60.5 / 0.01) = 6050.
      {"a wide position",
       {{op::network_buffer_clear, 0}, {op::network_buffer_write_position, 0, 4, 0},
        {op::network_buffer_send_to_player, 1, 9, 0}},
       statesPack({{1, 1}, {0, 4}, {75, 12}, {9, 8}, {5001, 17}, {4000, 17}, {6050, 17}})},
      // A buffer never started with the header goes out as it is, its bits
      // 4-23 taken by the length and the id.
      {"no header",
       {{op::network_buffer_write_int, 5, -1, 32}, {op::network_buffer_send_to_player, 1, 2, 5}},
       statesPack({{1, 1}, {15, 4}, {32, 12}, {2, 8}, {255, 8}})},
  };
  for (const ScriptComposeCase& c : kComposeRows) {
    // A fresh world per row empties the buffers, so no row sees the bits composed by the one
    // before.
    ScriptMessageWorld w;
    gRegisters[2] = 7;
    gStringRegisters[1].assignCString("Hi {reg2}");
    gPositionRegisters[4].o.x = 0.019f;
    gPositionRegisters[4].o.y = -10.0f;
    gPositionRegisters[4].o.z = 10.5f;
    // The rows hold vectors, not braced lists, so they go through scriptMessageBlockText and are
    // parsed and run by hand.
    StatementBlock block = w.h.parse(scriptMessageBlockText(c.statements));
    EXPECT_TRUE(w.h.run(block)) << c.name;
    EXPECT_EQ(w.h.console(), "") << c.name;
    // The send is the last statement of every row, and its first operand is the receiving player.
    const int32_t slot = c.statements.back()[1];
    std::vector<QueuedMessage>& queue = PlayerStatesWorld::player(slot).outgoingMessages;
    // An assertion that stops the test, because the lines below index the queue's first message.
    ASSERT_EQ(queue.size(), 1u) << c.name;
    EXPECT_EQ(queue[0]->kind, 1) << c.name;
    EXPECT_EQ(PlayerStatesWorld::payloadBits(queue[0]), c.bits) << c.name;
    // With the expected message removed, whatever takeQueued still finds would have been queued by
    // mistake, perhaps on another player.
    queue.clear();
    EXPECT_TRUE(PlayerStatesWorld::takeQueued().empty()) << c.name;
  }
}

// A text of 300 bytes or more keeps its first 299; a buffer takes at most
// 4096 bits, past which nothing is appended.
TEST(ScriptMessageOps, TextsAreCutAndBuffersAreCapped) {
  ScriptMessageWorld w;
  // One byte over the longest text that is kept, so exactly one is cut.
  gStringRegisters[1].assignStdString(std::string(300, 'a'));
  EXPECT_TRUE(w.run({{op::network_buffer_clear, 0}, {op::network_buffer_write_string, 0, 1}}));
  EXPECT_EQ(w.h.console(), "");
  // The 24 header bits, a 16-bit byte count and 299 bytes make 2432 bits, well under the cap, so
  // the cut comes from the text limit alone.
  EXPECT_EQ(gNetMessageBuffers[0].length(), 24 + 16 + 299 * 8);
  // The stored count is the cut length 299, not the register's 300, so a reader takes just the
  // bytes that were written.
  EXPECT_EQ(bufferBits(gNetMessageBuffers[0]).substr(24, 16), statesPack({{299, 16}}));

  struct BufferCapCase {
    std::vector<int64_t> statement;
    int32_t lengthBefore;
    std::string message;
  };
  // The rows stand on both sides of the cap, which is inclusive: 4095 + 1 fits, 4065 + 32 = 4097
  // does not. "abc" needs 16 + 24 = 40 bits, a position 30 with the local preset or 51 with the
  // wide one, and a frame 48 more than its position, 78 or 99.
  const BufferCapCase kCapRows[] = {
      {{op::network_buffer_write_int, 0, 1, 1}, 4096, "SCRIPT ERROR: Network buffer 0 cannot hold 1 more bits (at most 4096)"},
      {{op::network_buffer_write_int, 0, 1, 1}, 4095, ""},
      {{op::network_buffer_write_int, 0, 1, 32}, 4065, "SCRIPT ERROR: Network buffer 0 cannot hold 32 more bits (at most 4096)"},
      {{op::network_buffer_write_string, 0, 2}, 4096 - 24, "SCRIPT ERROR: Network buffer 0 cannot hold 40 more bits (at most 4096)"},
      {{op::network_buffer_write_string, 0, 2}, 4096 - 40, ""},
      {{op::network_buffer_write_position, 0, 0, 1}, 4096 - 29, "SCRIPT ERROR: Network buffer 0 cannot hold 30 more bits (at most 4096)"},
      {{op::network_buffer_write_position, 0, 0, 0}, 4096 - 51, ""},
      {{op::network_buffer_write_frame, 0, 0, 1}, 4096 - 77, "SCRIPT ERROR: Network buffer 0 cannot hold 78 more bits (at most 4096)"},
      {{op::network_buffer_write_frame, 0, 0, 0}, 4096 - 99, ""},
  };
  for (const BufferCapCase& c : kCapRows) {
    // This world lives inside the lifetime of w; it is destroyed first and puts back the flag that
    // w had set, so the nesting unwinds in order.
    ScriptMessageWorld capped;
    gStringRegisters[2].assignCString("abc");
    BitStream& buffer = gNetMessageBuffers[0];
    // Filled directly on the stream, without the header that network_buffer_clear writes, so the
    // starting length is exactly the row's number.
    for (int32_t k = 0; k < c.lengthBefore; ++k) buffer.writeInt(0, 1);
    // A refused write reports its error, but the run still returns true.
    EXPECT_TRUE(capped.run({c.statement})) << c.lengthBefore;
    EXPECT_EQ(capped.firstLine(), c.message) << c.lengthBefore;
    // The length stays the same exactly when an error is expected, so a field that does not fit is
    // left out whole and never cut to the room that remains.
    EXPECT_EQ(buffer.length() == c.lengthBefore, !c.message.empty()) << c.lengthBefore;
    EXPECT_LE(buffer.length(), kNetBufferMaxBits);
  }
}

// 3407's bit count: 32 without a third operand, nothing outside 1..32.
TEST(ScriptMessageOps, IntegerWidthsOutsideOneToThirtyTwoAppendNothing) {
  struct BufferWidthCase {
    std::vector<int64_t> statement;
    std::string bits;
  };
  // The lowest bits go first: 6 is 110 in binary, so one bit gives "0" and three give "011". A
  // count of 0 written out appends nothing, while leaving the operand off means 32; the reading
  // row differs, as it takes 0 for 32.
  const BufferWidthCase kWidthRows[] = {
      {{op::network_buffer_write_int, 0, 6, 1}, "0"},
      {{op::network_buffer_write_int, 0, 6, 3}, "011"},
      {{op::network_buffer_write_int, 0, 1}, statesPack({{1, 32}})},
      {{op::network_buffer_write_int, 0, 6, 0}, ""},
      {{op::network_buffer_write_int, 0, 6, 33}, ""},
      {{op::network_buffer_write_int, 0, 6, -1}, ""},
      // The value's low 32 bits only.
      {{op::network_buffer_write_int, 0, (int64_t{1} << 32) | 3, 2}, "11"},
  };
  for (const BufferWidthCase& c : kWidthRows) {
    ScriptMessageWorld w;
    EXPECT_TRUE(w.run({{op::network_buffer_clear, 0}, c.statement}));
    EXPECT_EQ(w.h.console(), "");
    // The 24 zeros are the blank header from the clear; the length and id are not filled in until
    // a send.
    EXPECT_EQ(bufferBits(gNetMessageBuffers[0]), std::string(24, '0') + c.bits) << c.statement.size();
  }
}

// Without bBreakTolvarkCompatibility the buffer rows write, read and send
// nothing; the other rows of the band run.
TEST(ScriptMessageOps, BufferRowsNeedTheCompatibilityBreak) {
  struct CompatibilityFlagCase {
    std::vector<int64_t> statement;
    bool needsFlag;
  };
  // The second member tells whether the row is refused without the flag. Chat, the profile rows
  // and no_effect_3415 do not depend on it.
  const CompatibilityFlagCase kFlagRows[] = {
      {{op::player_send_chat_message, 1, 2, 3, 1}, false},
      {{op::network_buffer_send_to_player, 1, 7, 0}, true},
      {{op::network_buffer_send_to_server, 7, 0}, true},
      {{op::profile_get_current_index, H::reg(5)}, false},
      {{op::profile_get_count, H::reg(5)}, false},
      {{op::network_buffer_clear, 0}, true},
      {{op::network_buffer_write_string, 0, 3}, true},
      {{op::network_buffer_write_int, 0, 5, 3}, true},
      {{op::network_buffer_write_frame, 0, 1, 1}, true},
      {{op::network_buffer_write_position, 0, 1, 1}, true},
      {{op::network_buffer_read_string, 3}, true},
      {{op::network_buffer_read_int, H::reg(5), 8}, true},
      {{op::network_buffer_read_frame, 1, 1}, true},
      {{op::network_buffer_read_position, 1, 1}, true},
      {{op::profile_get_skin, H::reg(5)}, false},
      {{op::no_effect_3415}, false},
  };
  for (const CompatibilityFlagCase& c : kFlagRows) {
    ScriptMessageWorld w(false);
    // Seeded through the stream because a scripted write would be refused here; the value 5 in 3
    // bits is the "101" checked below.
    gNetMessageBuffers[0].writeInt(5, 3);
    gRegisters[5] = 77;
    gStringRegisters[3].assignCString("kept");
    // The hook has no reads of its own, but it would still store the sender in global 0, so the
    // -99 found there later proves that no row delivered a message.
    w.bindMessageHook({});
    EXPECT_TRUE(w.run({c.statement})) << c.statement[0];
    EXPECT_EQ(w.firstLine(), c.needsFlag ? kNeedsCompatibility : "") << c.statement[0];
    EXPECT_EQ(bufferBits(gNetMessageBuffers[0]), "101") << c.statement[0];
    EXPECT_EQ(std::string(gStringRegisters[3].c_str()), "kept") << c.statement[0];
    EXPECT_EQ(gGlobalVariables.get(0), -99) << c.statement[0];
    // The other rows may rightly change these: the profile rows write register 5 and the chat row
    // queues a message. For the refused rows the register keeps 77, even for the integer read,
    // which stores 0 when it fails for want of a delivery.
    if (c.needsFlag) {
      EXPECT_EQ(gRegisters[5], 77) << c.statement[0];
      EXPECT_TRUE(PlayerStatesWorld::takeQueued().empty()) << c.statement[0];
    }
  }
}

// 3400: chat (o4 not 0) or team chat from o2 to o1, queued only on a
// ready player; the server's own player is sent nothing.
TEST(ScriptMessageOps, ChatLinesGoToOneReadyPlayer) {
  struct PlayerChatCase {
    std::vector<int64_t> statement;
    std::string message;
    std::vector<std::string> queued;
  };
  // Queued entries read as player:kind, with 33 for chat and 32 for team chat; a missing fourth
  // operand counts as 0 and gives team chat. Loading and leaving players are skipped without an
  // error, while free and connecting slots are reported as invalid. The text register is checked
  // even when the receiver is the server's own player, who is sent nothing.
  const PlayerChatCase kChatRows[] = {
      {{op::player_send_chat_message, 1, 2, 3, 1}, "", {"1:33"}},
      {{op::player_send_chat_message, 1, 2, 3, 0}, "", {"1:32"}},
      {{op::player_send_chat_message, 1, 2, 3}, "", {"1:32"}},
      {{op::player_send_chat_message, 0, 2, 3, 1}, "", {}},
      {{op::player_send_chat_message, kStatesLoadingSlot, 2, 3, 1}, "", {}},
      {{op::player_send_chat_message, kStatesLeavingSlot, 2, 3, 1}, "", {}},
      {{op::player_send_chat_message, kStatesFreeSlot, 2, 3, 1}, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {{op::player_send_chat_message, 1, kStatesConnectingSlot, 3, 1}, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      {{op::player_send_chat_message, 1, 2, 200, 1}, "SCRIPT ERROR: Invalid String Register ID: 200", {}},
      {{op::player_send_chat_message, 0, 2, 200, 1}, "SCRIPT ERROR: Invalid String Register ID: 200", {}},
  };
  for (const PlayerChatCase& c : kChatRows) {
    // The flag is off on purpose, as chat has to work without it.
    ScriptMessageWorld w(false);
    // The text is expanded when it is sent, so "Hey {reg1}" goes out as the six characters "Hey
    // 41".
    gRegisters[1] = 41;
    gStringRegisters[3].assignCString("Hey {reg1}");
    EXPECT_TRUE(w.run({c.statement})) << c.statement[1] << " " << c.statement.size();
    EXPECT_EQ(w.firstLine(), c.message) << c.statement[1];
    // The rows that queue something all send to player 1, so its queue is the one to inspect. The
    // payload is the same for both kinds of chat, since the kind is kept outside it.
    if (c.queued.size() == 1) {
      // Sender 2 + 1 in playerBits, then str(300).
      EXPECT_EQ(PlayerStatesWorld::payloadBits(PlayerStatesWorld::player(1).outgoingMessages.at(0)),
                statesPack({{3, gNetworkManager.playerBits}, {6, 16}, {'H', 8}, {'e', 8}, {'y', 8}, {' ', 8}, {'4', 8}, {'1', 8}}));
    }
    EXPECT_EQ(PlayerStatesWorld::takeQueued(), c.queued) << c.statement[1];
  }
}

// 3401 to each kind of slot, with ids and buffers in and out of range.
TEST(ScriptMessageOps, SendingToAPlayerChecksItsOperands) {
  struct BufferSendCase {
    std::vector<int64_t> statement;
    std::string message;
    std::vector<std::string> queued;
  };
  // The id field has 8 bits, so 0 and 255 are sent while 256 and -1 are dropped without an error.
  // A bad player or buffer number does report one, and so does a player who is still connecting,
  // unlike one who is loading or leaving.
  const BufferSendCase kSendRows[] = {
      {{op::network_buffer_send_to_player, 1, 0, 0}, "", {"1:1"}},
      {{op::network_buffer_send_to_player, 2, 255, 0}, "", {"2:1"}},
      {{op::network_buffer_send_to_player, 1, 256, 0}, "", {}},
      {{op::network_buffer_send_to_player, 1, -1, 0}, "", {}},
      {{op::network_buffer_send_to_player, kStatesLoadingSlot, 1, 0}, "", {}},
      {{op::network_buffer_send_to_player, kStatesLeavingSlot, 1, 0}, "", {}},
      {{op::network_buffer_send_to_player, kStatesConnectingSlot, 1, 0}, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      {{op::network_buffer_send_to_player, -1, 1, 0}, "SCRIPT ERROR: Invalid Player ID: -1", {}},
      {{op::network_buffer_send_to_player, 1, 1, 128}, "SCRIPT ERROR: Invalid Register ID: 128", {}},
      {{op::network_buffer_send_to_player, 1, 1, -1}, "SCRIPT ERROR: Invalid Register ID: -1", {}},
      // The server's own player gets it delivered, not queued.
      {{op::network_buffer_send_to_player, 0, 1, 0}, "", {}},
  };
  for (const BufferSendCase& c : kSendRows) {
    ScriptMessageWorld w;
    // The clear leaves a buffer of just the 24-bit header, which is enough for a message without
    // fields.
    EXPECT_TRUE(w.run({{op::network_buffer_clear, 0}, c.statement})) << c.statement[1] << " " << c.statement[2];
    EXPECT_EQ(w.firstLine(), c.message) << c.statement[1] << " " << c.statement[2];
    EXPECT_EQ(PlayerStatesWorld::takeQueued(), c.queued) << c.statement[1] << " " << c.statement[2];
  }
}

// The buffer keeps its bits and cursor, so it can be sent again; one the
// 12-bit length cannot describe, or too long for the payload, is refused.
TEST(ScriptMessageOps, BuffersStayAndOversizedOnesAreRefused) {
  {
    ScriptMessageWorld w;
    // Two sends of one buffer and then another write: the second send replaces the first one's id
    // in place, and the late bit lands behind the payload.
    EXPECT_TRUE(w.run({{op::network_buffer_clear, 0},
                       {op::network_buffer_write_int, 0, 5, 3},
                       {op::network_buffer_send_to_player, 1, 7, 0},
                       {op::network_buffer_send_to_player, 2, 8, 0},
                       {op::network_buffer_write_int, 0, 1, 1}}));
    EXPECT_EQ(PlayerStatesWorld::takeQueued(), (std::vector<std::string>{"1:1", "2:1"}));
    // The buffer now holds 28 bits, but its header still says 27 and id 8. The length is filled in
    // at the send and is not kept up to date by later writes.
    EXPECT_EQ(bufferBits(gNetMessageBuffers[0]), statesPack({{0, 4}, {27, 12}, {8, 8}, {5, 3}, {1, 1}}));
  }
  struct BufferSizeCase {
    int32_t bits;
    std::string message;
    bool queued;
    bool warned;
  };
  // Two limits apply in turn. The 12-bit length ends at 4095, so 4096 bits give a script error;
  // below that, the variant bit and the buffer must fit in 510 * 8 = 4080 bits, so 4079 is the
  // longest buffer that is queued.
  const BufferSizeCase kSizeRows[] = {
      {4079, "", true, false},
      // The variant bit and 4080 bits overflow the 510-byte payload.
      {4080, "", false, true},
      {4095, "", false, true},
      {4096, "SCRIPT ERROR: Network buffer 0 holds 4096 bits; a message carries at most 4095", false, false},
  };
  for (const BufferSizeCase& c : kSizeRows) {
    ScriptMessageWorld w;
    BitStream& buffer = gNetMessageBuffers[0];
    for (int32_t k = 0; k < c.bits; ++k) buffer.writeInt(0, 1);
    EXPECT_TRUE(w.run({{op::network_buffer_send_to_player, 1, 3, 0}}));
    // The payload overflow leaves the console empty and shows up in the log alone, so the two
    // refusals are checked in different places.
    EXPECT_EQ(w.firstLine(), c.message) << c.bits;
    EXPECT_EQ(PlayerStatesWorld::takeQueued().size(), c.queued ? 1u : 0u) << c.bits;
    const std::string warning = "Script message 3 of " + std::to_string(c.bits) +
                                " bits does not fit in a network message; not sent";
    EXPECT_EQ(w.h.log().find(warning) != std::string::npos, c.warned) << c.bits;
  }
}

// Inside hook 58 the reads return what was written; the script gets the
// sender and the id.
TEST(ScriptMessageOps, TheHookReadsTheFieldsBack) {
  struct BufferReadBackCase {
    const char* name;
    std::vector<std::vector<int64_t>> writes;
    std::vector<std::vector<int64_t>> reads;
    std::vector<int64_t> globals;  // globals 2.. after the hook
  };
  // A read that fails stores 0 and leaves the cursor where it was. In the last row the message
  // holds two bits, so the 3-bit read gives 0 and the 2-bit read after it still gets 3. Bits are
  // sign-extended at the full width alone: 32 ones read as -1, 31 ones as 2147483647.
  const BufferReadBackCase kReadBackRows[] = {
      {"-1 in 4 bits reads as 15",
       {{op::network_buffer_write_int, 0, -1, 4}},
       {{op::network_buffer_read_int, H::global(2), 4}},
       {15}},
      {"-1 in 32 bits reads as -1, also with a count of 0",
       {{op::network_buffer_write_int, 0, -1, 32}, {op::network_buffer_write_int, 0, -2}},
       {{op::network_buffer_read_int, H::global(2), 32}, {op::network_buffer_read_int, H::global(3), 0}},
       {-1, -2}},
      {"31 bits stay unsigned",
       {{op::network_buffer_write_int, 0, -1, 31}},
       {{op::network_buffer_read_int, H::global(2), 31}},
       {2147483647}},
      {"a count outside 1..32 reads nothing",
       {{op::network_buffer_write_int, 0, 9, 4}},
       {{op::network_buffer_read_int, H::global(2), 33}, {op::network_buffer_read_int, H::global(3), -1},
        {op::network_buffer_read_int, H::global(4), 4}},
       {0, 0, 9}},
      {"past the message's end reads 0",
       {{op::network_buffer_write_int, 0, 3, 2}},
       {{op::network_buffer_read_int, H::global(2), 3}, {op::network_buffer_read_int, H::global(3), 2}},
       {0, 3}},
  };
  for (const BufferReadBackCase& c : kReadBackRows) {
    ScriptMessageWorld w;
    // The hook has to be bound before the block runs, because the send inside the block delivers
    // the message at once.
    w.bindMessageHook(c.reads);
    std::vector<std::vector<int64_t>> all = {{op::network_buffer_clear, 0}};
    all.insert(all.end(), c.writes.begin(), c.writes.end());
    all.push_back({op::network_buffer_send_to_server, 42, 0});
    StatementBlock block = w.h.parse(scriptMessageBlockText(all));
    EXPECT_TRUE(w.h.run(block)) << c.name;
    EXPECT_EQ(w.h.console(), "") << c.name;
    // The message came from the server itself, so the sender is player 0.
    EXPECT_EQ(gGlobalVariables.get(0), 0) << c.name;
    EXPECT_EQ(gGlobalVariables.get(1), 42) << c.name;
    // Every global started at -99, so an expected 0 shows that the failed read really stored it.
    // Rows list their results from global 2 on, as 0 and 1 hold the sender and the id.
    for (size_t k = 0; k < c.globals.size(); ++k) {
      EXPECT_EQ(gGlobalVariables.get(static_cast<int32_t>(k + 2)), c.globals[k]) << c.name << " g" << k + 2;
    }
    EXPECT_TRUE(PlayerStatesWorld::takeQueued().empty()) << c.name;
  }
}

// Texts, positions and frames read back through the hook.
TEST(ScriptMessageOps, TextsPositionsAndFramesReadBack) {
  ScriptMessageWorld w;
  // The stream carries no field types, so the reads must come in the order of the writes and with
  // the same presets and widths; otherwise the later fields would be taken from the wrong bits.
  w.bindMessageHook({{op::network_buffer_read_string, 5},
                     {op::network_buffer_read_position, 6, 1},
                     {op::network_buffer_read_position, 7, 0},
                     {op::network_buffer_read_frame, 8, 0},
                     {op::network_buffer_read_int, H::global(2), 8}});
  gStringRegisters[1].assignCString("hello");
  gPositionRegisters[1].o.x = 0.019f;
  gPositionRegisters[1].o.y = 1.0f;
  gPositionRegisters[1].o.z = -3.0f;
  // A quarter turn about the vertical axis, origin (12.5, -7.25, 100).
  Position& turned = gPositionRegisters[2];
  turned.rot.s.set(0.0f, 1.0f, 0.0f);
  turned.rot.f.set(-1.0f, 0.0f, 0.0f);
  turned.rot.u.set(0.0f, 0.0f, 1.0f);
  turned.o.set(12.5f, -7.25f, 100.0f);
  // A recognizable rotation set beforehand, so the check below can tell a register whose origin
  // alone was replaced from one that was overwritten whole.
  gPositionRegisters[7].rot.s.set(0.0f, 0.0f, 1.0f);
  // Player 0 is the server's own, so the last statement runs the hook before run() returns and the
  // registers can be checked right away.
  EXPECT_TRUE(w.run({{op::network_buffer_clear, 0},
                     {op::network_buffer_write_string, 0, 1},
                     {op::network_buffer_write_position, 0, 1, 1},
                     {op::network_buffer_write_position, 0, 1, 0},
                     {op::network_buffer_write_frame, 0, 2, 0},
                     {op::network_buffer_write_int, 0, 200, 8},
                     {op::network_buffer_send_to_player, 0, 3, 0}}));
  EXPECT_EQ(w.h.console(), "");
  EXPECT_EQ(gGlobalVariables.get(1), 3);
  // The integer is the last field, so getting 200 back shows that the reads before it used up
  // exactly as many bits as were written.
  EXPECT_EQ(gGlobalVariables.get(2), 200);
  EXPECT_EQ(std::string(gStringRegisters[5].c_str()), "hello");
  // Local: 0.019 comes back as 0.0 (cut toward the minimum).
  EXPECT_FLOAT_EQ(gPositionRegisters[6].o.x, 0.0f);
  // The tolerance is one step of the local preset, since the fraction of a step is cut off when
  // writing.
  EXPECT_NEAR(gPositionRegisters[6].o.y, 1.0f, 0.02f);
  EXPECT_NEAR(gPositionRegisters[6].o.z, -3.0f, 0.02f);
  // The wide preset has steps of 0.01, so 0.019 comes back near 0.01; the tolerance is a little
  // over one step to leave room for float rounding.
  EXPECT_NEAR(gPositionRegisters[7].o.x, 0.01f, 0.0101f);
  EXPECT_NEAR(gPositionRegisters[7].o.y, 1.0f, 0.0101f);
  // The position row keeps the register's rotation.
  EXPECT_EQ(gPositionRegisters[7].rot.s.z, 1.0f);
  const Position& read = gPositionRegisters[8];
  EXPECT_NEAR(read.o.x, 12.5f, 0.0101f);
  EXPECT_NEAR(read.o.y, -7.25f, 0.0101f);
  EXPECT_NEAR(read.o.z, 100.0f, 0.0101f);
  // The axes travel in fewer bits than floats, so they come back close to the originals and not
  // equal to them.
  EXPECT_NEAR(read.rot.s.y, 1.0f, 0.005f);
  EXPECT_NEAR(read.rot.f.x, -1.0f, 0.005f);
  EXPECT_NEAR(read.rot.u.z, 1.0f, 0.005f);
  EXPECT_NEAR(read.rot.s.x, 0.0f, 0.005f);
}

// Outside a delivery the reading rows report and change nothing (3411
// stores 0); ids are checked first.
TEST(ScriptMessageOps, ReadingOutsideADeliveryReports) {
  struct BufferOutsideCase {
    std::vector<int64_t> statement;
    std::string message;
  };
  // The order of the checks shows in the rows: a bad register number is reported before the lack
  // of a delivery, and that in turn before the width, as the count of 40 gets the same message as
  // 8.
  const BufferOutsideCase kOutsideRows[] = {
      {{op::network_buffer_read_int, H::reg(5), 8}, kNoNetworkBuffer},
      {{op::network_buffer_read_int, H::reg(5), 40}, kNoNetworkBuffer},
      {{op::network_buffer_read_string, 3}, kNoNetworkBuffer},
      {{op::network_buffer_read_string, 128}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::network_buffer_read_frame, 1, 1}, kNoNetworkBuffer},
      {{op::network_buffer_read_frame, 128, 1}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::network_buffer_read_position, 1, 0}, kNoNetworkBuffer},
      {{op::network_buffer_read_position, -5, 0}, "SCRIPT ERROR: Invalid Register ID: -5"},
  };
  for (const BufferOutsideCase& c : kOutsideRows) {
    ScriptMessageWorld w;
    gRegisters[5] = 77;
    gStringRegisters[3].assignCString("kept");
    gPositionRegisters[1].o.x = 4.0f;
    EXPECT_TRUE(w.run({c.statement})) << c.statement[0];
    EXPECT_EQ(w.firstLine(), c.message) << c.statement[0];
    // The integer read overwrites its target with 0 even when it fails, so a script cannot take a
    // leftover value for a result; the text and position registers stay as they were.
    EXPECT_EQ(gRegisters[5], c.statement[0] == op::network_buffer_read_int ? 0 : 77) << c.statement[0];
    EXPECT_EQ(std::string(gStringRegisters[3].c_str()), "kept") << c.statement[0];
    EXPECT_EQ(gPositionRegisters[1].o.x, 4.0f) << c.statement[0];
  }
}

// A client's message inside a longer packet: the reads stop at the
// message's own length, and the cursor ends at the message's end whatever
// the hook read. Fields by hand: sub-kind 0, length, id, payload, then the
// packet's next bits (all ones).
TEST(ScriptMessageOps, ReadsStopAtTheMessagesEnd) {
  struct MessageEndCase {
    const char* name;
    std::string message;
    std::vector<std::vector<int64_t>> reads;
    std::vector<int64_t> globals;
    const char* text;
  };
  // The lengths again include the 24 header bits. A text whose bytes are missing becomes empty but
  // has used up its 16-bit count, so the next read gets 'o'; with just 8 bits left the count
  // itself cannot be read and nothing is used up, so 0xAB follows. The position has 29 of its 30
  // bits and takes none, so the 9-bit read starts at its first value, 500.
  const MessageEndCase kEndRows[] = {
      {"an integer past the end", statesPack({{0, 4}, {28, 12}, {4, 8}, {9, 4}}),
       {{op::network_buffer_read_int, H::global(2), 8}, {op::network_buffer_read_int, H::global(3), 4}},
       {0, 9}, ""},
      {"a text with its bytes", statesPack({{0, 4}, {56, 12}, {4, 8}, {2, 16}, {'o', 8}, {'k', 8}}),
       {{op::network_buffer_read_string, 4}}, {}, "ok"},
      {"a text whose bytes run past the end", statesPack({{0, 4}, {48, 12}, {4, 8}, {2, 16}, {'o', 8}}),
       {{op::network_buffer_read_string, 4}, {op::network_buffer_read_int, H::global(2), 8}}, {'o'}, ""},
      {"a text of 300 bytes", statesPack({{0, 4}, {48, 12}, {4, 8}, {300, 16}, {'o', 8}}),
       {{op::network_buffer_read_string, 4}, {op::network_buffer_read_int, H::global(2), 8}}, {'o'}, ""},
      {"a text without its length", statesPack({{0, 4}, {32, 12}, {4, 8}, {0xAB, 8}}),
       {{op::network_buffer_read_string, 4}, {op::network_buffer_read_int, H::global(2), 8}}, {0xAB}, ""},
      {"a position past the end", statesPack({{0, 4}, {53, 12}, {4, 8}, {500, 10}, {500, 10}, {500, 9}}),
       {{op::network_buffer_read_position, 4, 1}, {op::network_buffer_read_int, H::global(2), 9}}, {500}, ""},
      {"a length shorter than the header", statesPack({{0, 4}, {10, 12}, {4, 8}}),
       {{op::network_buffer_read_int, H::global(2), 1}}, {0}, ""},
  };
  for (const MessageEndCase& c : kEndRows) {
    ScriptMessageWorld w;
    w.bindMessageHook(c.reads);
    gStringRegisters[4].assignCString("before");
    gPositionRegisters[4].o.x = 4.0f;
    // Two bits in front put the message off a byte boundary, and the ones behind it would show up
    // in the results if a read ran past the message's end.
    const std::string packetBits = "11" + c.message + std::string(40, '1');
    BitStream packet;
    for (char b : packetBits) packet.writeInt(b == '1' ? 1 : 0, 1);
    // Delivery starts behind the sub-kind, so the cursor skips the two leading bits and those
    // four.
    packet.setCursor(2 + 4);
    deliverScriptMessage(packet, 3, 1, 0);
    EXPECT_EQ(gGlobalVariables.get(0), 3) << c.name;
    EXPECT_EQ(gGlobalVariables.get(1), 4) << c.name;
    for (size_t k = 0; k < c.globals.size(); ++k) {
      EXPECT_EQ(gGlobalVariables.get(static_cast<int32_t>(k + 2)), c.globals[k]) << c.name;
    }
    // The first read of a row tells which register it targets, so the text and position checks
    // apply to the rows that use them.
    if (c.reads[0][0] == op::network_buffer_read_string) {
      EXPECT_EQ(std::string(gStringRegisters[4].c_str()), c.text) << c.name;
    }
    if (c.reads[0][0] == op::network_buffer_read_position) {
      // Inside a delivery a position that does not fit sets the origin to 0, unlike a read outside
      // one, which leaves the register alone.
      EXPECT_EQ(gPositionRegisters[4].o.x, 0.0f) << c.name;
    }
    // The declared length, counted from the sub-kind's first bit.
    int32_t declared = 0;
    // Rebuilds the length from bits 4 to 15 of the message, lowest bit first, so the expected
    // cursor follows from the row's own bits.
    for (int32_t b = 0; b < 12; ++b) declared |= (c.message[static_cast<size_t>(4 + b)] == '1' ? 1 : 0) << b;
    // For a length of 28 the cursor must stand at 30. The row with length 10 ends at 12, inside
    // its own header, because the declared length decides even when it is too short.
    EXPECT_EQ(packet.cursor(), 2 + declared) << c.name;
    // The stream pointer must be cleared after the hook, or later reads would go to a packet that
    // no longer exists.
    EXPECT_EQ(gCurrentScriptMessageStream, nullptr) << c.name;
    EXPECT_EQ(w.h.console(), "") << c.name;
  }
}

// A message sent from inside the hook to the server's own handler runs the
// hook again; afterwards the outer message's reads go on where they stood.
TEST(ScriptMessageOps, ANestedDeliveryGivesTheOuterMessageBack) {
  ScriptMessageWorld w;
  // Message 1 (buffer 0) sends message 2 (buffer 1) before reading; the
  // reads of each run land in globals 2 and 3 (the last run's win), the
  // outer one's second read in global 4.
  w.bindMessageHook({{op::val_add, H::global(5), 1},
                     {op::try_begin},
                     {op::eq, H::global(1), 1},
                     {op::network_buffer_send_to_server, 2, 1},
                     {op::network_buffer_read_int, H::global(2), 8},
                     {op::network_buffer_read_int, H::global(4), 8},
                     {op::else_try},
                     {op::network_buffer_read_int, H::global(3), 8},
                     {op::try_end}});
  // Set after binding, because bindMessageHook fills the first eight globals with -99.
  gGlobalVariables.set(5, 0);
  // Buffer 1 has to be composed before buffer 0 is sent, since the hook sends it during that last
  // statement.
  EXPECT_TRUE(w.run({{op::network_buffer_clear, 0},
                     {op::network_buffer_write_int, 0, 11, 8},
                     {op::network_buffer_write_int, 0, 12, 8},
                     {op::network_buffer_clear, 1},
                     {op::network_buffer_write_int, 1, 66, 8},
                     {op::network_buffer_send_to_server, 1, 0}}));
  EXPECT_EQ(w.h.console(), "");
  EXPECT_EQ(gGlobalVariables.get(5), 2);
  EXPECT_EQ(gGlobalVariables.get(3), 66);
  // The outer read comes after the nested delivery and still gets its own first field, 11, so both
  // the stream and its cursor were given back.
  EXPECT_EQ(gGlobalVariables.get(2), 11);
  EXPECT_EQ(gGlobalVariables.get(4), 12);
  EXPECT_EQ(gCurrentScriptMessageStream, nullptr);
}

TEST(ScriptMessageOps, ProfilesAndTheNetworkMode) {
  struct ScriptProfileCase {
    int32_t current;
    int32_t count;
    std::vector<int64_t> stored;  // 3403, 3404, 3414
  };
  // The skins are 20 + k, so index 1 gives 21. The current index is returned as stored, even 5 in
  // a list of two; it is the skin that falls back to 0.
  const ScriptProfileCase kProfileRows[] = {
      {-1, 0, {-1, 0, 0}},
      {1, 2, {1, 2, 21}},
      {0, 2, {0, 2, 20}},
      // An index outside the list reads no profile.
      {5, 2, {5, 2, 0}},
  };
  for (const ScriptProfileCase& c : kProfileRows) {
    ScriptMessageWorld w(false);
    // The profiles are appended, so the expected counts rely on the list being empty when the
    // world is built.
    for (int32_t k = 0; k < c.count; ++k) {
      gProfileList.profiles.emplace_back();
      gProfileList.profiles.back().skin = 20 + k;
    }
    gProfileList.currentIndex = c.current;
    EXPECT_TRUE(w.run({{op::profile_get_current_index, H::reg(1)},
                       {op::profile_get_count, H::reg(2)},
                       {op::profile_get_skin, H::reg(3)},
                       {op::no_effect_3415}}));
    EXPECT_EQ((std::vector<int64_t>{gRegisters[1], gRegisters[2], gRegisters[3]}), c.stored) << c.current;
    EXPECT_EQ(w.h.console(), "");
  }
  // Modes 4 and 5 count as a network game, and the neighbours 3 and 6 fix both ends of that range.
  const struct {
    int32_t mode;
    bool network;
  } kModeRows[] = {{0, false}, {3, false}, {4, true}, {5, true}, {6, false}};
  for (const auto& c : kModeRows) {
    ScriptMessageWorld w(false);
    gNetworkMode = c.mode;
    // The row is a condition, so its outcome is the return value of run().
    EXPECT_EQ(w.run({{op::is_network_game}}), c.network) << c.mode;
  }
}

TEST(ScriptMessageOps, SweepOfTheFamily) {
  ScriptMessageWorld w;
  // With a hook that reads a field of each type, messages delivered during the sweep also pass
  // through the reading rows.
  w.bindMessageHook({{op::network_buffer_read_string, 1},
                     {op::network_buffer_read_int, H::global(2), 32},
                     {op::network_buffer_read_frame, 1, 0},
                     {op::network_buffer_read_position, 2, 1}});
  // An exact count, so adding a row to the family or removing one has to be matched here.
  EXPECT_EQ(H::sweepFamily("script_messages"), 17);
  // Whatever operands the sweep used, no buffer may have grown past the cap.
  for (const BitStream& buffer : gNetMessageBuffers) EXPECT_LE(buffer.length(), kNetBufferMaxBits);
  EXPECT_EQ(gCurrentScriptMessageStream, nullptr);
}

}  // namespace
