// The extension band's agent operations: item-slot details, the horse link,
// AI state, pushes, action and sound overrides, animation factors, prune
// times, kicks and attack angle limits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/item_slot.h"
#include "module/mission_template.h"
#include "module/records.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// The values are indices into gItemKinds, so SetUp must push the kinds in this same order.
enum ExtAgentKind : int32_t {
  kXaGoods = 0,
  kXaArrows = 1,
  kXaShield = 2,
  kXaHorse = 3,
  kXaKindCount = 4,
};

// A marker for register 0: if it is still there after a call, the operation stored nothing. No row
// expects it as a real result.
constexpr int64_t kXaUntouched = 555;

// The sink is a free function without access to the fixture, so the messages it receives are kept
// at namespace level and cleared by SetUp.
std::vector<MissionMessageFields> gExtAgentMessages;
void recordExtAgentMessage(const MissionMessageFields& f) { gExtAgentMessages.push_back(f); }

ItemKind extAgentKind(uint64_t type) {
  ItemKind kind;
  kind.flags = type;
  return kind;
}

// Every test gets its own mission, game and module tables behind the globals that the operations
// read. The script runs through run or query, and the tests then compare agent fields, register 0,
// the console or the recorded messages.
class ExtensionAgentOps : public ::testing::Test {
 protected:
  void SetUp() override {
    gItemKinds.clear();
    gItemKinds.push_back(extAgentKind(item_type::kGoods));
    gItemKinds.push_back(extAgentKind(item_type::kArrows));
    gItemKinds.push_back(extAgentKind(item_type::kShield));
    gItemKinds.push_back(extAgentKind(item_type::kHorse));
    gItemKinds[kXaArrows].maxAmmo = 30;
    gItemKinds[kXaShield].hitPoints = 60;
    gActions.assign(20, Action());
    // Each action gets flags that differ from those of its neighbours: action 5 has second flags
    // 6, action 9 has 10. A test can thus tell whose data a channel has taken over.
    for (int32_t i = 0; i < 20; ++i) {
      gActions[static_cast<size_t>(i)].secondFlags = static_cast<uint32_t>(i + 1);
      gActions[static_cast<size_t>(i)].flags = static_cast<uint32_t>(i);
    }
    // The swap replaces the whole table with one default record without copying or moving an
    // element.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    resetSoundTable();
    gSounds.assign(4, SoundRecord());
    // One troop is enough, because spawn gives troop 0 to its agents.
    game_.troops.resize(1);
    previousGame_ = gGame;
    gGame = &game_;
    mission_ = std::make_unique<Mission>();
    mission_->missionTemplate = 0;
    previousMission_ = gMission;
    gMission = mission_.get();
    gExtAgentMessages.clear();
    // Setting the sink hands back the one in place before, which TearDown must reinstall.
    previousSink_ = setMissionMessageSink(recordExtAgentMessage);
    savedMultiplier_ = gFixedPointMultiplier;
    // With a multiplier of 100 the script sees hundredths: a scale of 1.25 reads as 125, and a
    // speed of 250 stands for 2.5.
    gFixedPointMultiplier = 100;
  }
  // gMission is put back before the mission is destroyed, so the global does not point to a dead
  // object. The mission goes while gGame still names game_, and the game pointer is restored after
  // it.
  void TearDown() override {
    gFixedPointMultiplier = savedMultiplier_;
    setMissionMessageSink(previousSink_);
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    resetModuleData();
    resetSoundTable();
    gActions.clear();
    gMissionTemplates.clear();
  }
  // The reference points into the mission's own storage, and tests hold several of them across
  // further spawns. They depend on allocateAgent not moving existing records.
  Agent& spawn(int32_t creatureKind = Agent::kHuman) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.creatureKind = creatureKind;
    a.teamNumber = 0;
    a.troop = 0;
    a.maxHealth = 100.0f;
    a.setHealth(100.0f);
    return a;
  }
  // Register 0 preset to kXaUntouched; the first console line to console.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    // The marker is written before each run, so a result left by an earlier run cannot pass for a
    // new one.
    gRegisters[0] = kXaUntouched;
    const bool r = h_.runText(H::text(statements));
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }
  // The statement has four operands whatever the operation needs; the unused ones are 0. The
  // operation must take register 0 as its first operand, because that is what is returned.
  int64_t query(int32_t opcode, int32_t agent, int64_t operand3 = 0, int64_t operand4 = 0) {
    run({{opcode, H::reg(0), agent, operand3, operand4}});
    return gRegisters[0];
  }

  H h_;
  Game game_;
  Game* previousGame_ = nullptr;
  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  int32_t savedMultiplier_ = 1;
};

TEST_F(ExtensionAgentOps, SimpleQueries) {
  Agent& a = spawn();
  Agent& horse = spawn(Agent::kHorse);
  horse.horseItem = ItemSlot(kXaHorse);
  // The top byte of the packed word is the modifier, here 7. The word is written after the slot is
  // assigned, since the assignment replaces the whole slot.
  horse.horseItem.packed = 0x07000000;
  a.items[1] = ItemSlot(kXaArrows);
  // The top byte 0xC8 is modifier 200. It also sets the highest bit, so the whole word would come
  // out negative if it were read as a signed 32-bit number.
  a.items[1].packed = 0xC8000004;
  a.items[9] = ItemSlot(kXaShield);
  // The top byte gives modifier 3, and the low part 0x2D gives the 45 hit points expected below.
  a.items[9].packed = 0x0300002D;
  // Times 100 these are 25.7 and -25.7. Truncation gives 25 and -25, where rounding down would
  // give -26 for the second.
  a.channelValue = {0.257f, -0.257f};
  a.seed = 4242;
  a.wieldedSlots = {1, 9};
  a.scale = 1.25f;
  a.storedFactor = 0.7f;
  a.motionValue = 0.5f;
  a.animationTimeScale = 1.5f;
  a.speedFactors[Agent::kAnimationSpeedFactor] = 0.25f;
  struct XaQueryCase {
    const char* what;
    int32_t opcode;
    int32_t agent;
    int64_t operand3;
    int64_t want;
  };
  // Two kinds of failure are told apart. An index out of range, such as slot 10, slot -1, channel
  // 2 or hand 2, leaves the marker in the register. A valid question without an answer, such as
  // the horse modifier of a human, stores -1.
  const XaQueryCase kXaQueryRows[] = {
      {"horse modifier", op::agent_get_horse_modifier, horse.id, 0, 7},
      {"horse modifier of a human", op::agent_get_horse_modifier, a.id, 0, -1},
      {"slot modifier", op::agent_get_item_slot_modifier, a.id, 1, 200},
      {"slot modifier of slot 10", op::agent_get_item_slot_modifier, a.id, 10, kXaUntouched},
      {"channel 0", op::agent_get_channel_value, a.id, 0, 25},
      {"channel 1 truncates toward zero", op::agent_get_channel_value, a.id, 1, -25},
      {"channel 2", op::agent_get_channel_value, a.id, 2, kXaUntouched},
      {"face seed", op::agent_get_face_seed, a.id, 0, 4242},
      {"no ground: no prop", op::agent_get_prop_under, a.id, 0, -1},
      {"hit points", op::agent_get_item_slot_hit_points, a.id, 9, 45},
      {"hit points of slot -1", op::agent_get_item_slot_hit_points, a.id, -1, kXaUntouched},
      {"right hand's slot", op::agent_get_wielded_item_slot, a.id, 0, 1},
      {"left hand's slot", op::agent_get_wielded_item_slot, a.id, 1, 9},
      {"hand 2", op::agent_get_wielded_item_slot, a.id, 2, kXaUntouched},
      {"scale", op::agent_get_scale, a.id, 0, 125},
      {"whole word, unsigned", op::agent_get_item_slot_word, a.id, 1, 0xC8000004},
      {"stored factor", op::agent_get_stored_factor, a.id, 0, 70},
      {"motion value", op::agent_get_motion_value, a.id, 0, 50},
      {"animation time scale", op::agent_get_animation_time_scale, a.id, 0, 150},
      {"animation speed factor", op::agent_get_animation_speed_factor, a.id, 0, 25},
      {"no navigation face", op::agent_get_nav_face, a.id, 0, -1},
  };
  for (const XaQueryCase& c : kXaQueryRows) EXPECT_EQ(query(c.opcode, c.agent, c.operand3), c.want) << c.what;
  std::string console;
  // An unknown agent is reported on the console and, as with a bad index, nothing is stored.
  run({{op::agent_get_face_seed, H::reg(0), 999}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 999");
  EXPECT_EQ(gRegisters[0], kXaUntouched);
}

TEST_F(ExtensionAgentOps, ItemSlotChanges) {
  Agent& a = spawn();
  a.items[1] = ItemSlot(kXaArrows);
  a.items[3] = ItemSlot(kXaShield);
  a.items[3].setHitPoints(60);
  run({{op::agent_set_item_slot_ammo, a.id, 1, 7}});
  EXPECT_EQ(a.items[1].ammoLeft(), 7);
  // 2^32 + 12 has 12 in its low 32 bits. A clamp of the full number would give another amount.
  run({{op::agent_set_item_slot_ammo, a.id, 1, (int64_t{1} << 32) + 12}});
  EXPECT_EQ(a.items[1].ammoLeft(), 12) << "the amount's low 32 bits";
  run({{op::agent_set_item_slot_hit_points, a.id, 3, 45}});
  EXPECT_EQ(query(op::agent_get_item_slot_hit_points, a.id, 3), 45);
  run({{op::agent_set_item_slot_modifier, a.id, 3, 5}});
  EXPECT_EQ(a.items[3].modifier(), 5);
  const int32_t hitPoints = a.items[3].hitPoints();
  std::string console;
  // Setting a modifier checks the id and refuses 43, so 5 stays. Reading does not check: the
  // queries above return 200 from a packed word.
  run({{op::agent_set_item_slot_modifier, a.id, 3, 43}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Item Modifier ID: 43");
  EXPECT_EQ(a.items[3].modifier(), 5);
  run({{op::agent_set_item_slot_hit_points, a.id, 10, 1}});
  EXPECT_EQ(a.items[3].hitPoints(), hitPoints) << "slot 10 is out of range";
}

TEST_F(ExtensionAgentOps, RiderAndHorseLinks) {
  Agent& rider = spawn();
  Agent& first = spawn(Agent::kHorse);
  Agent& second = spawn(Agent::kHorse);
  // One call writes both ends of the link, the rider's horse and the horse's rider.
  run({{op::agent_set_horse, rider.id, first.id}});
  EXPECT_EQ(rider.horse, first.id);
  EXPECT_EQ(first.rider, rider.id);
  // A new horse: the old one is left riderless, AI state 0, value 10.
  first.ai.state = 7;
  // The AI state was set to 7 just before, so the 0 expected below shows a real reset of the horse
  // that is left behind.
  run({{op::agent_set_horse, rider.id, second.id}});
  EXPECT_EQ(rider.horse, second.id);
  EXPECT_EQ(second.rider, rider.id);
  EXPECT_EQ(first.rider, -1);
  EXPECT_EQ(first.ai.state, 0);
  EXPECT_EQ(first.ai.decisionPeriod, 10.0f);
  // A dead agent is not linked: the rider keeps the old id.
  first.lifeState = Agent::kKilled;
  // The old horse is released before the new one is looked at. The refused link therefore leaves a
  // one-sided state: second has no rider, yet the rider still names second.
  run({{op::agent_set_horse, rider.id, first.id}});
  EXPECT_EQ(second.rider, -1);
  EXPECT_EQ(rider.horse, second.id);
  // -1 unmounts.
  run({{op::agent_set_horse, rider.id, second.id}, {op::agent_set_horse, rider.id, -1}});
  // The first statement of that run links second again at both ends, so the unmount has two links
  // to clear.
  EXPECT_EQ(rider.horse, -1);
  EXPECT_EQ(second.rider, -1);
  // A removed horse leaves no stale link behind.
  run({{op::agent_set_horse, rider.id, second.id}});
  // The removal itself clears the rider's link; no script statement does it here.
  mission_->removeAgent(second.id);
  EXPECT_EQ(rider.horse, -1);
  Agent& other = spawn();
  // This rider starts without a horse, so no older id can remain and the refusal shows as -1.
  run({{op::agent_set_horse, other.id, first.id}});
  EXPECT_EQ(other.horse, -1) << "a dead horse is never linked";
}

// Several riders may name one horse; a removal clears every horse and
// rider link that names the removed agent, and no other.
TEST_F(ExtensionAgentOps, RemovalClearsEveryMountLinkToTheAgent) {
  Agent& a = spawn();
  Agent& b = spawn();
  Agent& horse = spawn(Agent::kHorse);
  Agent& spare = spawn(Agent::kHorse);
  run({{op::agent_set_horse, a.id, horse.id}, {op::agent_set_horse, b.id, horse.id}});
  ASSERT_EQ(a.horse, horse.id);
  ASSERT_EQ(b.horse, horse.id);
  // A horse holds one rider link, and the latest rider takes it. The earlier rider a keeps its own
  // link to the same horse.
  ASSERT_EQ(horse.rider, b.id);
  // After changing away and back, a is the horse's rider again while b still names the horse.
  // Clearing only the rider that the horse names would leave b with a stale link, so a removal has
  // to look at all agents.
  run({{op::agent_set_horse, a.id, spare.id}, {op::agent_set_horse, a.id, horse.id}});
  mission_->removeAgent(horse.id);
  EXPECT_EQ(a.horse, -1);
  EXPECT_EQ(b.horse, -1);
  // The spare horse was left riderless when a changed horses; linked again
  // to b, it loses its rider link only when b goes.
  run({{op::agent_set_horse, b.id, spare.id}});
  // By now a has no mount link, and its removal must leave the pair of b and the spare horse
  // alone.
  mission_->removeAgent(a.id);
  EXPECT_EQ(spare.rider, b.id);
  EXPECT_EQ(b.horse, spare.id);
  mission_->removeAgent(b.id);
  EXPECT_EQ(spare.rider, -1);
}

TEST_F(ExtensionAgentOps, AiStateAndPush) {
  Agent& a = spawn();
  struct XaStateCase {
    int64_t state;
    int64_t value;
    int32_t stateAfter;
    float valueAfter;
  };
  // The rows share one agent, so their order matters. A period of 0 or less becomes 10000000, and
  // 30 is taken as it is. The states 16 and -1 are refused together with their period, which is
  // why the last two rows repeat what the row with 15 left.
  const XaStateCase kXaStateRows[] = {
      {5, 0, 5, 10000000.0f}, {4, 30, 4, 30.0f}, {15, -3, 15, 10000000.0f}, {16, 30, 15, 10000000.0f},
      {-1, 30, 15, 10000000.0f},
  };
  for (const XaStateCase& c : kXaStateRows) {
    run({{op::agent_set_ai_state, a.id, c.state, c.value}});
    EXPECT_EQ(a.ai.state, c.stateAfter) << c.state;
    EXPECT_EQ(a.ai.decisionPeriod, c.valueAfter) << c.state;
  }
  gPositionRegisters[4] = gIdentityFrame;
  gPositionRegisters[4].o = PaddedVector3{{1.0f, 2.0f, 3.0f}, 0.0f};
  // The flag starts at 1 so that its clearing by the push can be seen.
  a.pushFlag = 1;
  // Pushes add up: the offset (1, 2, 3) given twice makes (2, 4, 6). The last operand, 0 and then
  // 250, does not scale the vector.
  run({{op::agent_add_push, a.id, 4, 0}, {op::agent_add_push, a.id, 4, 250}});
  EXPECT_EQ(a.pushFlag, 0);
  EXPECT_EQ(a.pushVector.x, 2.0f);
  EXPECT_EQ(a.pushVector.y, 4.0f);
  EXPECT_EQ(a.pushVector.z, 6.0f);
  std::string console;
  run({{op::agent_add_push, a.id, -4, 0}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: -4");
}

TEST_F(ExtensionAgentOps, MoveTargetIntoARegister) {
  Agent& a = spawn();
  a.ai.moveTarget = PaddedVector3{{10.0f, 20.0f, 1.0f}, 0.0f};
  // The direction points along +y, so the half turn expected below can be told from a plain copy
  // of it.
  a.moveTargetDirection = PaddedVector3{{0.0f, 1.0f, 0.0f}, 0.0f};
  run({{op::agent_get_move_target, 6, a.id}});
  const Position& p = gPositionRegisters[6];
  EXPECT_EQ(p.o.x, 10.0f);
  EXPECT_EQ(p.o.y, 20.0f);
  EXPECT_EQ(p.o.z, 1.0f);
  // Turned half a circle about the up axis: facing -y.
  EXPECT_NEAR(p.rot.f.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.rot.f.y, -1.0f, 1e-6f);
  EXPECT_NEAR(p.rot.u.z, 1.0f, 1e-6f);
  std::string console;
  // 300 is outside the position registers. The operation must refuse it before writing, as the
  // index would lead past the array.
  run({{op::agent_get_move_target, 300, a.id}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 300");
}

TEST_F(ExtensionAgentOps, ActionOverrides) {
  Agent& a = spawn();
  // Without a table of its own the agent reports the action asked for, which means no override.
  EXPECT_EQ(query(op::agent_get_action_override, a.id, 5), 5) << "no own table";
  run({{op::agent_clear_action_overrides, a.id}});
  EXPECT_EQ(a.ownActions, nullptr) << "clearing without an own table makes none";
  // The first override gives the agent its own table. Only action 5 is redirected in it; the query
  // for 6 still returns 6.
  run({{op::agent_set_action_override, a.id, 5, 9}});
  EXPECT_EQ(query(op::agent_get_action_override, a.id, 5), 9);
  EXPECT_EQ(query(op::agent_get_action_override, a.id, 6), 6);
  // The agent plays action 9's data where action 5 starts.
  EXPECT_TRUE(a.setAnimation(0, 5));
  // The channel keeps the number that was asked for, 5, while its flags come from action 9: 10
  // instead of 6. Code that compares currentAction thus does not notice the override.
  EXPECT_EQ(a.channels[0].currentAction, 5);
  EXPECT_EQ(a.channels[0].actionFlags, gActions[9].secondFlags);
  run({{op::agent_clear_action_overrides, a.id}});
  EXPECT_EQ(query(op::agent_get_action_override, a.id, 5), 5);
  // Clearing restores the entries but keeps the table, so the pointer can still be followed here.
  EXPECT_EQ((*a.ownActions)[5].secondFlags, gActions[5].secondFlags);
  std::string console;
  // There are 20 actions, numbered 0 to 19, so 20 is the first invalid id. The message for it
  // names the animation, not the agent.
  run({{op::agent_set_action_override, a.id, 20, 1}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Animation ID: 20");
  run({{op::agent_get_action_override, H::reg(0), a.id, -1}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Animation ID: -1");
  // The copy goes with the record.
  mission_->removeAgent(a.id);
  // The reference is read after the removal, which works because the mission keeps the record's
  // storage.
  EXPECT_EQ(a.ownActions, nullptr);
}

TEST_F(ExtensionAgentOps, ChannelsSoundsAndFactors) {
  Agent& a = spawn();
  Agent& horse = spawn(Agent::kHorse);
  a.channels[1].currentAction = 12;
  a.channels[1].queuedAction = 13;
  // Clearing a channel drops the running action and the queued one together; otherwise the queued
  // one could still follow.
  run({{op::agent_clear_channel_action, a.id, 1}, {op::agent_clear_channel_action, a.id, 2}});
  EXPECT_EQ(a.channels[1].currentAction, -1);
  EXPECT_EQ(a.channels[1].queuedAction, -1);

  struct XaSoundCase {
    int32_t opcode;
    int64_t index;
    int64_t sound;
    bool stored;
    const char* console;
  };
  // Sound overrides take the indices 0 to 4 and voice overrides 0 to 7; an index beyond that is
  // ignored silently. With four sounds loaded, -1 to 3 are accepted and stored as given, while 4
  // and -2 are refused with a message.
  const XaSoundCase kXaSoundRows[] = {
      {op::agent_set_sound_override, 4, 3, true, ""},
      {op::agent_set_sound_override, 0, -1, true, ""},
      {op::agent_set_sound_override, 5, 3, false, ""},
      {op::agent_set_sound_override, 1, 4, false, "SCRIPT ERROR: Invalid Sound ID: 4"},
      {op::agent_set_voice_override, 7, 2, true, ""},
      {op::agent_set_voice_override, 8, 2, false, ""},
      {op::agent_set_voice_override, 2, -2, false, "SCRIPT ERROR: Invalid Sound ID: -2"},
  };
  const bool savedSound = bSound;
  // This setting is global, so it is fixed for the rows and put back after them.
  bSound = true;
  for (const XaSoundCase& c : kXaSoundRows) {
    // No accepted sound is -2, so an entry that differs from -2 was written by the operation.
    // Counting over both tables also catches a write to the wrong table or a second entry.
    a.soundOverrides.fill(-2);
    a.voiceOverrides.fill(-2);
    std::string console;
    run({{c.opcode, a.id, c.index, c.sound}}, &console);
    EXPECT_EQ(console, c.console) << c.index;
    const bool voice = c.opcode == op::agent_set_voice_override;
    int32_t stored = 0;
    for (int32_t v : a.soundOverrides) stored += v != -2 ? 1 : 0;
    for (int32_t v : a.voiceOverrides) stored += v != -2 ? 1 : 0;
    EXPECT_EQ(stored, c.stored ? 1 : 0) << c.index;
    if (c.stored) {
      EXPECT_EQ(voice ? a.voiceOverrides[static_cast<size_t>(c.index)] : a.soundOverrides[static_cast<size_t>(c.index)],
                c.sound);
    }
  }
  bSound = savedSound;

  // Speed: a horse shows its direction in the movement flags.
  struct XaSpeedCase {
    bool onHorse;
    int64_t speed;
    uint32_t flags;
  };
  // Each row starts with the flags 0x30. On a horse they are replaced by exactly the direction of
  // the speed, or by 0 when it stands still. On a human they stay as they were, although the speed
  // itself is stored for both.
  const XaSpeedCase kXaSpeedRows[] = {
      {true, 250, Agent::kMovingForward}, {true, -100, Agent::kMovingBackward}, {true, 0, 0}, {false, 250, 0x30},
  };
  for (const XaSpeedCase& c : kXaSpeedRows) {
    Agent& who = c.onHorse ? horse : a;
    who.movementFlags = 0x30;
    run({{op::agent_set_speed, who.id, c.speed}});
    EXPECT_EQ(who.movementFlags, c.flags) << c.speed;
    EXPECT_EQ(query(op::agent_get_speed, who.id), c.speed);
  }

  run({{op::agent_set_animation_time_scale, a.id, 150}});
  EXPECT_EQ(a.animationTimeScale, 1.5f);
  EXPECT_EQ(query(op::agent_get_animation_time_scale, a.id), 150);
  // A scale too large for the read-back's integer reads as the defined
  // out-of-range value of the conversion.
  run({{op::agent_set_animation_time_scale, a.id, INT64_MAX}});
  EXPECT_EQ(query(op::agent_get_animation_time_scale, a.id), INT32_MIN);

  struct XaPercentCase {
    int64_t percent;
    int64_t after;
  };
  // The accepted range is 0 to 1000, and a refused value keeps the one before, so the rows depend
  // on their order: 1001 and -1 both leave the 1000 of the first row. In the last row only the low
  // 32 bits count, which gives 50.
  for (const XaPercentCase& c : {XaPercentCase{1000, 1000}, XaPercentCase{1001, 1000}, XaPercentCase{-1, 1000},
                                 XaPercentCase{0, 0}, XaPercentCase{(int64_t{1} << 32) + 50, 50}}) {
    run({{op::agent_set_animation_speed_factor, a.id, c.percent}});
    EXPECT_EQ(query(op::agent_get_animation_speed_factor, a.id), c.after) << c.percent;
  }

  struct XaPruneCase {
    int64_t seconds;
    float after;
  };
  // A negative time is refused and the 60 of the first row stays, whereas 0 is a valid time. Both
  // operations follow the same rule.
  for (const XaPruneCase& c : {XaPruneCase{60, 60.0f}, XaPruneCase{-1, 60.0f}, XaPruneCase{0, 0.0f}}) {
    run({{op::agent_set_dropped_item_prune_time, a.id, c.seconds}, {op::agent_set_missile_prune_time, a.id, c.seconds}});
    EXPECT_EQ(a.droppedItemPruneTime, c.after) << c.seconds;
    EXPECT_EQ(a.missileItemPruneTime, c.after) << c.seconds;
  }

  // The pointer to member lets one loop check several operations, each against the field it has to
  // write.
  struct XaByteCase {
    int32_t opcode;
    uint8_t Agent::*field;
  };
  const XaByteCase kXaByteRows[] = {
      {op::agent_set_script_byte_a, &Agent::scriptByteA},   {op::agent_set_path_reset_flag, &Agent::pathResetFlag},
      {op::agent_set_script_byte_b, &Agent::scriptByteB},   {op::agent_set_frame_roll_flag, &Agent::frameRollFlag},
      {op::agent_set_script_byte_c, &Agent::scriptByteC},
  };
  for (const XaByteCase& c : kXaByteRows) {
    // 2^32 is not zero as a 64-bit number, but its low half is. A test of the full operand would
    // store 1 here.
    run({{c.opcode, a.id, int64_t{1} << 32}});
    EXPECT_EQ(a.*c.field, 0) << c.opcode << ": only the low 32 bits count";
    // Any value other than zero is stored as 1, not as its low byte.
    run({{c.opcode, a.id, -7}});
    EXPECT_EQ(a.*c.field, 1) << c.opcode;
  }

  // Lock timer: milliseconds not above 0 change nothing.
  const int64_t before = a.lockDeadline.stamp;
  run({{op::agent_extend_lock_timer, a.id, 0}, {op::agent_extend_lock_timer, a.id, -5}});
  EXPECT_EQ(a.lockDeadline.stamp, before);
  run({{op::agent_extend_lock_timer, a.id, 1500}});
  EXPECT_GT(a.lockDeadline.stamp, before);
}

TEST_F(ExtensionAgentOps, AngleLimits) {
  Agent& a = spawn();
  // The limits are given in hundredths of a degree because of the multiplier 100: 9000 is 90
  // degrees, stored as 1.5707964 radians.
  run({{op::agent_set_angle_limits, a.id, 2, -9000, 9000}});
  EXPECT_EQ(a.attackSectors[2][0], -1.5707964f);
  EXPECT_EQ(a.attackSectors[2][1], 1.5707964f);
  struct XaAngleCase {
    int64_t cls;
    int64_t bound;
    int64_t want;
  };
  // Only class 2 was changed, so the rows for 0 and 1 read the limits an agent starts with. Class
  // 12 and bound 2 are out of range and leave the marker.
  const XaAngleCase kXaAngleRows[] = {
      {2, 0, -9000}, {2, 1, 9000}, {1, 1, 18000}, {1, 0, -2864}, {0, 0, 0}, {12, 0, kXaUntouched},
      {2, 2, kXaUntouched},
  };
  for (const XaAngleCase& c : kXaAngleRows) {
    EXPECT_EQ(query(op::agent_get_angle_limit, a.id, c.cls, c.bound), c.want) << c.cls << "/" << c.bound;
  }
  run({{op::agent_set_angle_limits, a.id, 12, 1, 1}});
  run({{op::agent_reset_angle_limits, a.id}});
  // The reset copies the whole mounted table, although this agent has no horse.
  EXPECT_EQ(a.attackSectors, kMountedAttackSectors);
  // Class 2 now reads 160.42 degrees from that table instead of the 90 set above.
  EXPECT_EQ(query(op::agent_get_angle_limit, a.id, 2, 1), 16042);
  // Huge limits stay defined.
  run({{op::agent_set_angle_limits, a.id, 3, INT64_MIN, INT64_MAX}});
  // The value is not compared: the point is that storing and converting such limits completes.
  query(op::agent_get_angle_limit, a.id, 3, 0);
}

TEST_F(ExtensionAgentOps, KickNeedsAnAiHumanOnFootThatMayAct) {
  struct XaKickCase {
    const char* what;
    int32_t controller;
    uint8_t flagB;
    int32_t creatureKind;
    bool mounted;
    bool kicks;
  };
  // The first row meets all the conditions; each other row breaks exactly one, so a kick that gets
  // through points to the condition that was not tested.
  const XaKickCase kXaKickRows[] = {
      {"an AI human on foot", Agent::kAiController, 1, Agent::kHuman, false, true},
      {"a client's agent", Agent::kClientController, 1, Agent::kHuman, false, false},
      {"flag B cleared", Agent::kAiController, 0, Agent::kHuman, false, false},
      {"a horse", Agent::kAiController, 1, Agent::kHorse, false, false},
      {"mounted", Agent::kAiController, 1, Agent::kHuman, true, false},
  };
  for (const XaKickCase& c : kXaKickRows) {
    Agent& a = spawn(c.creatureKind);
    // An attack may start once the attack timer has run.
    advanceMissionTestClock(1.0f);
    a.controller = c.controller;
    a.scriptFlagB = c.flagB;
    // Only the rider's side of the link is set, and that alone must stop the kick.
    if (c.mounted) a.horse = spawn(Agent::kHorse).id;
    // Earlier rows leave their agents in the mission and their messages in the list, so the list
    // is emptied to count this row alone.
    gExtAgentMessages.clear();
    run({{op::agent_kick, a.id}});
    EXPECT_EQ(a.kickState, c.kicks ? 1 : 0) << c.what;
    // The assertion is fatal because the lines below read the first message, which would not exist
    // if the kick had failed.
    ASSERT_EQ(gExtAgentMessages.size(), c.kicks ? 1u : 0u) << c.what;
    if (!c.kicks) continue;
    EXPECT_EQ(gExtAgentMessages[0].kind, 58);
    EXPECT_EQ(gExtAgentMessages[0].audience, MissionAudience::kAll);
    EXPECT_EQ(gExtAgentMessages[0].intCount, 1);
    EXPECT_EQ(gExtAgentMessages[0].ints[0], a.id);
    // The timer is set ahead of the present, so its elapsed time is negative and counts up to
    // zero. Right after the kick it stands at nine tenths of fKickCooldown below zero.
    EXPECT_NEAR(-a.kickTimer.elapsedSeconds(), fKickCooldown * 0.9f, 1e-3f) << c.what;
  }
}

// A kick starts the kick's cooldown, and no kick (no action) starts while it
// runs: two kicks in a row send one message; the next one goes out once the
// cooldown has passed.
TEST_F(ExtensionAgentOps, KickCooldownHoldsTheNextKick) {
  const float savedCooldown = fKickCooldown;
  fKickCooldown = 2.0f;  // 1.8 s of cooldown
  Agent& a = spawn();
  a.controller = Agent::kAiController;
  // A new agent cannot attack at once; without this second the first step would send no message.
  advanceMissionTestClock(1.0f);
  struct XaKickStep {
    float wait;
    size_t messages;
  };
  // The waits add up. The first kick goes out at once, the second tries at 0 s and the third at 1
  // s, both within the 1.8 s. The fourth comes at 2 s and sends the second message.
  const XaKickStep kXaKickSteps[] = {{0.0f, 1}, {0.0f, 1}, {1.0f, 1}, {1.0f, 2}};
  gExtAgentMessages.clear();
  for (const XaKickStep& step : kXaKickSteps) {
    advanceMissionTestClock(step.wait);
    run({{op::agent_kick, a.id}});
    EXPECT_EQ(gExtAgentMessages.size(), step.messages) << "after " << step.wait << " s";
  }
  // The checks in the loop are not fatal, so this line is reached after a failure too and the
  // global does not leak into other tests.
  fKickCooldown = savedCooldown;
}

// With the path reset flag, a change of AI state between the melee states
// (4, 7, 8) and the ranged ones (5, 6) drops the agent's path; other changes,
// or any change without the flag, keep it.
TEST_F(ExtensionAgentOps, PathResetFlagDropsThePathBetweenMeleeAndRanged) {
  struct XaPathResetCase {
    int64_t flag;
    int32_t from;
    int64_t to;
    bool reset;
  };
  // The rows cross between the two groups in both directions, then stay within the melee group,
  // leave it for a state in neither, and enter from such a state. The last row repeats the first
  // without the flag.
  const XaPathResetCase kXaPathResetRows[] = {
      {1, AgentAi::kMelee, AgentAi::kRanged, true},        {1, AgentAi::kRangedSecond, AgentAi::kCharge, true},
      {1, AgentAi::kMeleeVariant, AgentAi::kRangedSecond, true}, {1, AgentAi::kMelee, AgentAi::kMeleeVariant, false},
      {1, AgentAi::kRanged, AgentAi::kIdle, false},        {1, AgentAi::kMoveToPosition, AgentAi::kRanged, false},
      {0, AgentAi::kMelee, AgentAi::kRanged, false},
  };
  for (const XaPathResetCase& c : kXaPathResetRows) {
    Agent& a = spawn();
    a.controller = Agent::kAiController;
    // The starting state is written directly, so the operation sees a single change, from this
    // state to the one in the row.
    a.ai.state = c.from;
    a.ai.waypoints = {Vector3{1.0f, 2.0f, 0.0f}, Vector3{3.0f, 4.0f, 0.0f}};
    a.ai.pathValid = 1;
    a.ai.pathNeeded = 0;
    // The flag has to be set first, because the change of state in the second statement looks at
    // it.
    run({{op::agent_set_path_reset_flag, a.id, c.flag}, {op::agent_set_ai_state, a.id, c.to, 0}});
    EXPECT_EQ(a.ai.state, c.to);
    const std::string what = std::to_string(c.from) + " -> " + std::to_string(c.to) + " flag " + std::to_string(c.flag);
    // A reset has three parts that belong together: the waypoints are emptied, the path is marked
    // invalid and a new one is asked for.
    EXPECT_EQ(a.ai.waypoints.size(), c.reset ? 0u : 2u) << what;
    EXPECT_EQ(a.ai.pathValid, c.reset ? 0 : 1) << what;
    EXPECT_EQ(a.ai.pathNeeded, c.reset ? 1 : 0) << what;
  }
}

// The animation speed factor is the speed factor of every action outside
// the listed attack actions (those keep the listed-action factor).
TEST_F(ExtensionAgentOps, AnimationSpeedFactorScalesTheUnlistedActions) {
  // The fixture makes only 20 actions, and the listed action 184 needs a record before it can be
  // played.
  gActions.resize(200);
  struct XaSpeedFactorCase {
    int64_t percent;
    int32_t action;
    float speed;
  };
  // A percentage becomes a factor by division by 100: 50 gives 0.5 and 1000 gives 10. The 5 would
  // give 0.05 and is raised to 0.1, while the listed action ignores the percentage.
  const XaSpeedFactorCase kXaSpeedFactorRows[] = {
      {50, 184, 1.0f},   // listed: the listed-action factor
      {50, 3, 0.5f},
      {1000, 4, 10.0f},
      {5, 5, 0.1f},      // clamped
  };
  for (const XaSpeedFactorCase& c : kXaSpeedFactorRows) {
    Agent& a = spawn();
    run({{op::agent_set_animation_speed_factor, a.id, c.percent}, {op::agent_set_animation, a.id, c.action, 1}});
    EXPECT_EQ(a.channels[1].currentAction, c.action);
    EXPECT_FLOAT_EQ(a.channels[1].speedFactor, c.speed) << c.percent << "% on action " << c.action;
  }
}

TEST_F(ExtensionAgentOps, NoOpsAreTrueAndChangeNothing) {
  for (int32_t opcode : {op::no_effect_3310, op::no_effect_3317, op::no_effect_3318, op::no_effect_3325,
                         op::no_effect_3326, op::no_effect_3327, op::no_effect_3328, op::no_effect_3345,
                         op::no_effect_3346}) {
    // Register 0 is passed as the first operand, where the queries store their result, so an
    // opcode that did store something would overwrite the marker.
    EXPECT_TRUE(run({{opcode, H::reg(0), 1, 2, 3}})) << opcode;
    EXPECT_EQ(gRegisters[0], kXaUntouched) << opcode;
    EXPECT_EQ(h_.console(), "") << opcode;
  }
}

TEST_F(ExtensionAgentOps, NavigationFaceOfTheFlatScene) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  Agent& a = spawn();
  // The two positions lie on opposite sides of the line x = y. They must fall into different
  // faces, but which face has which number is left open, so the check accepts both orders.
  a.position = PaddedVector3{{100.0f, 300.0f, 0.0f}, 0.0f};
  const int64_t first = query(op::agent_get_nav_face, a.id);
  a.position = PaddedVector3{{300.0f, 100.0f, 0.0f}, 0.0f};
  const int64_t second = query(op::agent_get_nav_face, a.id);
  EXPECT_TRUE((first == 0 && second == 1) || (first == 1 && second == 0)) << first << " " << second;
}

TEST_F(ExtensionAgentOps, PropUnderTheAgent) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  // The prop added below is of kind 0, so the table needs that one record.
  std::vector<ScenePropKind>(1).swap(gScenePropKinds);
  Position at = gIdentityFrame;
  at.o.set(150.0f, 150.0f, 0.0f);
  // Prop and item stand at the same spot, so the position cannot tell them apart; only the owner
  // of the ground face can.
  const int32_t prop = mission_->addMissionObject(mission_object_kind::kSceneProp, 0, 0, at);
  const int32_t item = mission_->addMissionObject(mission_object_kind::kItem, kXaArrows, 0, at);
  ASSERT_GE(prop, 0);
  ASSERT_GE(item, 0);
  // The rows read the ids through these entity pointers, hence the fatal assertions.
  ASSERT_NE(mission_->missionObject(prop).entity, nullptr);
  ASSERT_NE(mission_->missionObject(item).entity, nullptr);
  Agent& a = spawn();
  FaceBodyPart ground;
  // The agent keeps a bare pointer to this local face. It has to be cleared at the end of the
  // test, since the mission lives on until TearDown.
  a.groundFace = &ground;
  struct XaGroundCase {
    const char* what;
    int32_t owner;
    int64_t want;
  };
  // The face names its owner by entity id, but the result is the index of the mission object. An
  // owner of another kind, or an id that belongs to no object such as -5, gives -1.
  const XaGroundCase kXaGroundRows[] = {
      {"a scene prop", mission_->missionObject(prop).entity->id, prop},
      {"an item on the ground", mission_->missionObject(item).entity->id, -1},
      {"no scene object", -5, -1},
  };
  for (const XaGroundCase& c : kXaGroundRows) {
    ground.ownerIndex = c.owner;
    EXPECT_EQ(query(op::agent_get_prop_under, a.id), c.want) << c.what;
  }
  a.groundFace = nullptr;
}

TEST_F(ExtensionAgentOps, SweepEmptyAndWithThreeAgents) {
  installMissionOperationFamilies();
  // The first sweep runs with no agents at all, so the operations must cope with ids that find
  // nothing.
  EXPECT_GT(H::sweepFamily("extension agent operations"), 0);
  for (int32_t i = 0; i < 3; ++i) {
    Agent& a = spawn(i == 2 ? Agent::kHorse : Agent::kHuman);
    // With AI control, an item in slot 1 and a horse among the three, the second sweep gets past
    // checks that an empty mission stops at.
    a.controller = Agent::kAiController;
    a.items[1] = ItemSlot(kXaArrows);
  }
  EXPECT_GT(H::sweepFamily("extension agent operations"), 0);
}

}  // namespace
