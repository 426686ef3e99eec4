// The agent equipment and blow operations: wielded items, ammunition,
// equipping and unequipping, scripted blows and missile launches.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/ops/families.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/item_slot.h"
#include "module/mission_template.h"
#include "module/records.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "script/trigger.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Item kinds of the fixture (index = id).
enum EquipOpsKind : int32_t {
  // These ids must follow the push order in SetUp, because the tests index gItemKinds with them
  // and pass them to scripts as item kind ids.
  kEoGoods = 0,
  kEoSword = 1,
  kEoArrows = 2,
  kEoShield = 3,
  kEoBow = 4,
  kEoHelmet = 5,
  kEoMail = 6,
  kEoGloves = 7,
  // Has to stay directly before kEoSwitchedSword: this kind carries kAlternateModeNext, and
  // WieldedItemByHand expects its alternate mode to answer the next id, 9.
  kEoSwitchSword = 8,
  kEoSwitchedSword = 9,
  // Equals the number of kinds SetUp pushes, so it is the first id past the table. Tests use it as
  // an invalid kind and expect "10" in the error text, so a new kind changes those strings too.
  kEoKindCount = 10,
};

// A value the operations never store: "nothing stored".
constexpr int64_t kEoUntouched = 777;

// The recorder is a plain function without access to the fixture, so what it collects lives in a
// global that SetUp empties for each test.
std::vector<MissionMessageFields> gEquipOpsMessages;
void recordEquipOpsMessage(const MissionMessageFields& f) { gEquipOpsMessages.push_back(f); }
std::vector<MissionEventRecord> gEquipOpsEvents;
void recordEquipOpsEvent(const MissionEventRecord& e) { gEquipOpsEvents.push_back(e); }

// The item type and the flag bits share one word, so they are combined with OR.
ItemKind equipOpsKind(uint64_t type, uint64_t flags = 0) {
  ItemKind kind;
  kind.flags = type | flags;
  kind.speedRating = 100;
  return kind;
}

class AgentEquipmentOps : public ::testing::Test {
 protected:
  // Builds a small module, game and mission and points the globals at them. The earlier pointers,
  // hooks and settings are kept so that TearDown can put them back.
  void SetUp() override {
    const uint64_t right = item_kind_flag::kHeldInRightHand;
    gItemKinds.clear();
    gItemKinds.push_back(equipOpsKind(item_type::kGoods));
    gItemKinds.push_back(equipOpsKind(item_type::kOneHanded, right));
    gItemKinds.push_back(equipOpsKind(item_type::kArrows));
    gItemKinds.push_back(equipOpsKind(item_type::kShield));
    gItemKinds.push_back(equipOpsKind(item_type::kBow, right));
    gItemKinds.push_back(equipOpsKind(item_type::kHeadArmor));
    gItemKinds.push_back(equipOpsKind(item_type::kBodyArmor));
    gItemKinds.push_back(equipOpsKind(item_type::kHandArmor));
    gItemKinds.push_back(equipOpsKind(item_type::kOneHanded, right | item_kind_flag::kAlternateModeNext));
    gItemKinds.push_back(equipOpsKind(item_type::kOneHanded, right));
    // Swing and thrust differ so that ScriptedBlows can tell which was taken: the larger one, 30.
    gItemKinds[kEoSword].swingDamageWord = 30;
    gItemKinds[kEoSword].thrustDamageWord = 22;
    // A slot's remaining ammunition is this maximum less the amount spent, so an amount of 5
    // leaves 25.
    gItemKinds[kEoArrows].maxAmmo = 30;
    gItemKinds[kEoShield].hitPoints = 60;
    gActions.assign(600, Action());
    for (Action& a : gActions) a.secondFlags = 1;
    // Swapping in a new vector leaves exactly one default template at index 0, with nothing
    // carried over from earlier contents. The mission below refers to that index.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    // One troop is enough, since spawn() gives its agents troop 0.
    game_.troops.resize(1);
    previousGame_ = gGame;
    gGame = &game_;
    mission_ = std::make_unique<Mission>();
    mission_->missionTemplate = 0;
    // A team has relation 1 with itself and -1 with the other, so agents of teams 0 and 1 are
    // enemies and two agents of team 1 are friends. The blow tests depend on this.
    for (int32_t t = 0; t < 2; ++t) {
      for (int32_t u = 0; u < 2; ++u) mission_->teams[static_cast<size_t>(t)].relations[static_cast<size_t>(u)] = t == u ? 1 : -1;
    }
    previousMission_ = gMission;
    gMission = mission_.get();
    gEquipOpsMessages.clear();
    gEquipOpsEvents.clear();
    // Each setter returns the hook it replaces, which TearDown installs again.
    previousSink_ = setMissionMessageSink(recordEquipOpsMessage);
    previousObserver_ = setMissionEventObserver(recordEquipOpsEvent);
    // Some tests change these two globals, so their values are saved here and do not leak into
    // later tests.
    savedMultiplier_ = gFixedPointMultiplier;
    savedReduceRandomness_ = bReduceDamageRandomness;
  }
  void TearDown() override {
    bReduceDamageRandomness = savedReduceRandomness_;
    gFixedPointMultiplier = savedMultiplier_;
    setMissionMessageSink(previousSink_);
    setMissionEventObserver(previousObserver_);
    // The global is pointed away before mission_ is destroyed, so gMission does not refer to a
    // dead object in between.
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    resetModuleData();
    gActions.clear();
    gMissionTemplates.clear();
  }
  // Adds a living agent with full health 100 and no items set here. Tests hold the returned
  // reference across later spawns, so they rely on the mission not moving its agents.
  Agent& spawn(int32_t team = 0) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.teamNumber = team;
    a.troop = 0;
    a.maxHealth = 100.0f;
    a.setHealth(100.0f);
    return a;
  }
  // Runs the statements with register 0 preset to kEoUntouched; the first
  // console line goes to console.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    // The preset makes "nothing stored" visible: a refused query leaves 777, while a real answer,
    // including -1 or 0, overwrites it.
    gRegisters[0] = kEoUntouched;
    const bool r = h_.runText(H::text(statements));
    gEquipOpsEvents.clear();
    // Without a newline find gives npos and substr takes the whole text, so a silent script yields
    // an empty string.
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }
  // A query of one agent into register 0.
  int64_t query(int32_t opcode, int32_t agent, int64_t operand3 = 0) {
    run({{opcode, H::reg(0), agent, operand3}});
    return gRegisters[0];
  }

  H h_;
  Game game_;
  Game* previousGame_ = nullptr;
  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  MissionEventObserver previousObserver_ = nullptr;
  int32_t savedMultiplier_ = 1;
  bool savedReduceRandomness_ = false;
};

TEST_F(AgentEquipmentOps, WieldedItemByHand) {
  Agent& a = spawn();
  a.items[0] = ItemSlot(kEoSword);
  a.items[1] = ItemSlot(kEoShield);
  a.items[2] = ItemSlot(kEoSwitchSword);
  struct WieldedCase {
    const char* what;
    // right and left are indices into the agent's items, not kinds; -1 is an empty hand.
    int32_t right;
    int32_t left;
    uint8_t blocked;
    int32_t alternate;
    int64_t hand;
    int64_t want;
  };
  // Two kinds of "no item" are kept apart: an empty or blocked hand stores -1, while a hand number
  // other than 0 or 1 stores nothing. In the alternate row, slot 2 holds kind 8 and its mode is
  // on, so the answer is 9.
  const WieldedCase kWieldedRows[] = {
      {"right hand", 0, 1, 0, 0, 0, kEoSword},
      {"left hand", 0, 1, 0, 0, 1, kEoShield},
      {"left hand while blocked", 0, 1, 1, 0, 1, -1},
      {"empty right hand", -1, 1, 0, 0, 0, -1},
      {"alternate mode of a switching kind", 2, -1, 0, 1, 0, kEoSwitchedSword},
      {"alternate mode off", 2, -1, 0, 0, 0, kEoSwitchSword},
      {"hand 2", 0, 1, 0, 0, 2, kEoUntouched},
      {"hand -1", 0, 1, 0, 0, -1, kEoUntouched},
  };
  for (const WieldedCase& c : kWieldedRows) {
    // One agent serves all rows, so each row sets both hands, the block and the mode again. The
    // mode belongs to slot 2 and matters only where the right hand holds that slot.
    a.wieldedSlots = {c.right, c.left};
    a.handBlocked = c.blocked;
    a.alternateMode[2] = c.alternate;
    EXPECT_EQ(query(op::agent_get_wielded_item, a.id, c.hand), c.want) << c.what;
  }
  std::string console;
  run({{op::agent_get_wielded_item, H::reg(0), 300, 0}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 300");
  EXPECT_EQ(gRegisters[0], kEoUntouched);
}

TEST_F(AgentEquipmentOps, AmmunitionCountsAndRefills) {
  Agent& a = spawn();
  a.items[0] = ItemSlot(kEoBow);
  a.items[1] = ItemSlot(kEoArrows);
  // The amount counts arrows spent, not left: 30 - 5 = 25 here and 30 - 28 = 2 in slot 2, 27
  // together.
  a.items[1].setAmount(5);
  a.items[2] = ItemSlot(kEoArrows);
  a.items[2].setAmount(28);
  struct AmmoCase {
    const char* what;
    int32_t right;
    int64_t aSwitch;
    int64_t want;
  };
  // With the switch at 0 the hands do not matter and both stacks add up to 27. With it set, the
  // answer depends on the right hand: the bow finds the arrows, an empty hand gives -1.
  const AmmoCase kAmmoRows[] = {
      {"all ammunition", -1, 0, 25 + 2},
      {"the bow's ammunition", 0, 1, 27},
      {"a switch only in the high word", 0, int64_t{1} << 32, 27},
      {"an empty right hand", -1, 1, -1},
  };
  for (const AmmoCase& c : kAmmoRows) {
    a.wieldedSlots = {c.right, -1};
    EXPECT_EQ(query(op::agent_get_ammo, a.id, c.aSwitch), c.want) << c.what;
  }
  // The slot rows: 1825 and 1977 answer alike.
  struct SlotAmmoCase {
    int64_t slot;
    int64_t want;
  };
  // Slots here count from 0 to 9. The bow in slot 0 and the empty slot 9 both answer 0, while 10
  // and -1 lie outside the range and leave the register alone.
  for (const SlotAmmoCase& c : {SlotAmmoCase{1, 25}, SlotAmmoCase{2, 2}, SlotAmmoCase{0, 0}, SlotAmmoCase{9, 0},
                                SlotAmmoCase{10, kEoUntouched}, SlotAmmoCase{-1, kEoUntouched}}) {
    EXPECT_EQ(query(op::agent_get_ammo_for_slot, a.id, c.slot), c.want) << c.slot;
    EXPECT_EQ(query(op::agent_get_item_slot_ammo, a.id, c.slot), c.want) << c.slot;
  }
  EXPECT_TRUE(run({{op::agent_set_ammo, a.id, kEoArrows, -1}}));
  EXPECT_EQ(a.items[1].ammoLeft() + a.items[2].ammoLeft(), 27) << "a negative amount changes nothing";
  // The amount is a total for the kind, not per stack: afterwards the two stacks together hold 12.
  // The split between them is not checked.
  run({{op::agent_set_ammo, a.id, kEoArrows, 12}});
  EXPECT_EQ(query(op::agent_get_ammo, a.id, 0), 12);
  EXPECT_TRUE(run({{op::agent_refill_ammo, a.id}}));
  EXPECT_EQ(a.items[1].ammoLeft(), 30);
  EXPECT_EQ(a.items[2].ammoLeft(), 30);
  std::string console;
  // A refused agent id writes an error line, yet the script still succeeds, so the return value
  // alone does not reveal the refusal.
  EXPECT_TRUE(run({{op::agent_refill_ammo, -1}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: -1");
}

TEST_F(AgentEquipmentOps, ASlotEmptiedByUnequipHasNoAmmunition) {
  // Emptying keeps the packed word: 23 arrows spent stay in the empty slot,
  // which still reads 0 through both slot rows.
  Agent& a = spawn();
  a.items[1] = ItemSlot(kEoArrows);
  a.items[1].setAmount(23);
  // The slot number of this operation counts from 1, so 2 means items[1]. The ammunition queries
  // below count from 0 and name the same slot as 1.
  EXPECT_TRUE(run({{op::agent_unequip_item, a.id, kEoArrows, 2}}));
  ASSERT_EQ(a.items[1].kindId, -1);
  EXPECT_EQ(query(op::agent_get_ammo_for_slot, a.id, 1), 0);
  EXPECT_EQ(query(op::agent_get_item_slot_ammo, a.id, 1), 0);
}

TEST_F(AgentEquipmentOps, HasItemEquippedLooksAtEveryTenSlots) {
  Agent& a = spawn();
  a.items[2] = ItemSlot(kEoSword);
  a.items[4] = ItemSlot(kEoHelmet);
  // want is the result of the condition. An invalid agent or kind prints an error and still leaves
  // the condition true; only a valid kind the agent lacks makes it false.
  struct HasItemCase {
    int32_t agent;
    int64_t kind;
    bool want;
    const char* console;
  };
  const HasItemCase kHasItemRows[] = {
      {a.id, kEoSword, true, ""},
      {a.id, kEoHelmet, true, ""},
      {a.id, kEoShield, false, ""},
      {a.id, -1, true, "SCRIPT ERROR: Invalid Item Kind ID: -1"},
      {a.id, kEoKindCount, true, "SCRIPT ERROR: Invalid Item Kind ID: 10"},
      {900, kEoSword, true, "SCRIPT ERROR: Invalid Agent ID: 900"},
  };
  for (const HasItemCase& c : kHasItemRows) {
    std::string console;
    EXPECT_EQ(run({{op::agent_has_item_equipped, c.agent, c.kind}}, &console), c.want) << c.kind;
    EXPECT_EQ(console, c.console) << c.kind;
  }
}

TEST_F(AgentEquipmentOps, WieldAndUnwield) {
  Agent& a = spawn();
  a.items[0] = ItemSlot(kEoShield);
  a.items[2] = ItemSlot(kEoSword);
  a.items[5] = ItemSlot(kEoBow);
  // -1 with empty hands changes nothing and raises no event.
  installMissionOperationFamilies();
  gEquipOpsEvents.clear();
  // Runs the script directly, because run() would clear the recorded events before they could be
  // checked.
  EXPECT_TRUE(h_.runText(H::text({{op::agent_set_wielded_item, a.id, -1}})));
  EXPECT_TRUE(gEquipOpsEvents.empty());
  EXPECT_EQ(a.inputFlags, 0u);
  // A kind held only outside the weapon slots is not wielded.
  run({{op::agent_set_wielded_item, a.id, kEoBow}});
  EXPECT_EQ(a.wieldedSlots[0], -1);
  EXPECT_EQ(a.scriptWieldSlot, -1);
  run({{op::agent_set_wielded_item, a.id, kEoSword}});
  EXPECT_EQ(a.wieldedSlots[0], 2);
  EXPECT_EQ(a.scriptWieldSlot, 2);
  // Putting away: both sheath bits, the unwield event, both hands empty.
  EXPECT_TRUE(h_.runText(H::text({{op::agent_set_wielded_item, a.id, -1}})));
  EXPECT_EQ(a.inputFlags, Agent::kInputSheathRight | Agent::kInputSheathLeft);
  EXPECT_EQ(a.wieldedSlots[0], -1);
  EXPECT_EQ(a.wieldedSlots[1], -1);
  EXPECT_EQ(a.scriptWieldSlot, -1);
  // Stops the test here if the list is empty, since the next lines index its first entry.
  ASSERT_FALSE(gEquipOpsEvents.empty());
  EXPECT_EQ(gEquipOpsEvents[0].code, kEventItemUnwielded);
  EXPECT_EQ(gEquipOpsEvents[0].params[1], kEoSword);
  std::string console;
  // Among the negative kinds tried here, -1 is the request to put items away, while -2 is reported
  // as an invalid kind.
  run({{op::agent_set_wielded_item, a.id, -2}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Item Kind ID: -2");
}

// Slot numbers count from 1. If the named slot holds the kind, just that slot is emptied;
// otherwise all slots holding the kind are. For example, number 2 clears items[1] alone, but
// number 3 points at the shield in items[2], so the swords in 0, 1 and 8 all go and the shield
// stays.
TEST_F(AgentEquipmentOps, UnequipTheNamedSlotOrEverySlot) {
  struct UnequipCase {
    const char* what;
    int64_t slotNumber;
    std::array<int32_t, 3> after;  // slots 0, 1, 8
  };
  const UnequipCase kUnequipRows[] = {
      {"the named slot holds it", 2, {kEoSword, -1, kEoSword}},
      {"slot number 0", 0, {-1, -1, -1}},
      {"slot number 5", 5, {-1, -1, -1}},
      {"the named slot holds another kind", 3, {-1, -1, -1}},
  };
  for (const UnequipCase& c : kUnequipRows) {
    Agent& a = spawn();
    a.items[0] = ItemSlot(kEoSword);
    a.items[1] = ItemSlot(kEoSword);
    a.items[2] = ItemSlot(kEoShield);
    a.items[8] = ItemSlot(kEoSword);
    EXPECT_TRUE(run({{op::agent_unequip_item, a.id, kEoSword, c.slotNumber}})) << c.what;
    EXPECT_EQ(a.items[0].kindId, c.after[0]) << c.what;
    EXPECT_EQ(a.items[1].kindId, c.after[1]) << c.what;
    EXPECT_EQ(a.items[8].kindId, c.after[2]) << c.what;
    EXPECT_EQ(a.items[2].kindId, kEoShield) << c.what;
  }
}

TEST_F(AgentEquipmentOps, EquipByItemType) {
  struct EquipCase {
    const char* what;
    std::array<int32_t, 4> before;
    int64_t kind;
    int64_t slotNumber;
    int64_t modifier;
    // The index where the item should land, counted from 0, unlike slotNumber, which counts from
    // 1.
    int32_t slot;
    int32_t modifierAfter;
  };
  // A usable slot number is a preference: if its slot is full or the number is out of range, the
  // first empty weapon slot is taken. Number 9 with slot 0 occupied therefore ends in slot 1.
  // Modifiers up to 42 are kept and 43 becomes 0, while -2 is stored as its low byte, 0xFE or 254.
  const EquipCase kEquipRows[] = {
      {"arrows into the named empty slot", {-1, -1, -1, -1}, kEoArrows, 2, 0, 1, 0},
      {"the named slot is full", {-1, kEoSword, -1, -1}, kEoArrows, 2, 0, 0, 0},
      {"slot number out of range", {kEoSword, -1, -1, -1}, kEoShield, 9, 7, 1, 7},
      {"modifier 42 is set", {-1, -1, -1, -1}, kEoSword, 1, 42, 0, 42},
      {"modifier 43 is not", {-1, -1, -1, -1}, kEoSword, 1, 43, 0, 0},
      {"a negative modifier keeps its low byte", {-1, -1, -1, -1}, kEoSword, 1, -2, 0, 254},
  };
  for (const EquipCase& c : kEquipRows) {
    Agent& a = spawn();
    for (int32_t s = 0; s < 4; ++s) a.items[static_cast<size_t>(s)] = ItemSlot(c.before[static_cast<size_t>(s)]);
    // Plants a leftover word in the target slot. The full 30 arrows, 60 hit points and exact
    // modifiers expected below show that equipping a weapon slot writes the word anew.
    a.items[static_cast<size_t>(c.slot)].packed = 0x7;
    run({{op::agent_equip_item, a.id, c.kind, c.slotNumber, c.modifier}});
    const ItemSlot& got = a.items[static_cast<size_t>(c.slot)];
    EXPECT_EQ(got.kindId, c.kind) << c.what;
    EXPECT_EQ(got.modifier(), c.modifierAfter) << c.what;
    if (c.kind == kEoArrows) {
      EXPECT_EQ(got.ammoLeft(), 30) << c.what;
    }
    if (c.kind == kEoShield) {
      EXPECT_EQ(got.hitPoints(), 60) << c.what;
    }
  }
  // Armour by type into slots 4-7, whatever the slot number, the old item
  // replaced and its word kept.
  Agent& b = spawn();
  b.items[4] = ItemSlot(kEoMail);
  b.items[4].packed = 0x05000000;
  // Asks for slot number 1 and modifier 9, and neither has an effect: the helmet goes to slot 4
  // and the old word 0x05000000 remains.
  run({{op::agent_equip_item, b.id, kEoHelmet, 1, 9}});
  EXPECT_EQ(b.items[4].kindId, kEoHelmet);
  EXPECT_EQ(b.items[4].packed, 0x05000000u);
  run({{op::agent_equip_item, b.id, kEoMail, 1, 9}, {op::agent_equip_item, b.id, kEoGloves, 1, 9}});
  EXPECT_EQ(b.items[5].kindId, kEoMail);
  EXPECT_EQ(b.items[7].kindId, kEoGloves);
  EXPECT_EQ(query(op::agent_get_item_slot, b.id, 4), kEoHelmet);
  EXPECT_EQ(query(op::agent_get_item_slot, b.id, 7), kEoGloves);
  // Slot 8 is refused by this query although the agent has ten slots; the ammunition queries
  // accept indices up to 9.
  EXPECT_EQ(query(op::agent_get_item_slot, b.id, 8), kEoUntouched);
  // A sword into four full weapon slots, and goods: nothing.
  Agent& full = spawn();
  // All four weapon slots are taken, so the sword has no place to go. The loop below covers all
  // slots to show that neither item spills into the armour or the remaining ones.
  for (int32_t s = 0; s < 4; ++s) full.items[static_cast<size_t>(s)] = ItemSlot(kEoShield);
  run({{op::agent_equip_item, full.id, kEoSword, 1, 0}, {op::agent_equip_item, full.id, kEoGoods, 1, 0}});
  for (int32_t s = 0; s < Agent::kItemSlotCount; ++s) {
    EXPECT_NE(full.items[static_cast<size_t>(s)].kindId, kEoSword) << s;
    EXPECT_NE(full.items[static_cast<size_t>(s)].kindId, kEoGoods) << s;
  }
}

TEST_F(AgentEquipmentOps, ScriptedBlows) {
  // Narrows the random part of the damage, so that a row such as 60 against 50 health has a fixed
  // outcome.
  bReduceDamageRandomness = true;
  struct StrikeCase {
    const char* what;
    int64_t damage;
    // 0 means "no weapon" here although it is also the id of kEoGoods, whereas -1 is refused as an
    // invalid kind and no blow lands.
    int64_t weapon;
    float victimHealth;
    float damageFactor;
    int32_t lifeAfter;
    const char* console;
  };
  // A damage of 0 asks for the attacker's best wielded damage, and with empty hands there is none,
  // so the last row leaves health unchanged. A factor of 0 likewise cancels the full 1000.
  const StrikeCase kStrikeRows[] = {
      {"weapon -1 is refused", 5000, -1, 100.0f, 1.0f, Agent::kAlive, "SCRIPT ERROR: Invalid Item Kind ID: -1"},
      {"5000 with weapon 0 kills", 5000, 0, 100.0f, 1.0f, Agent::kKilled, ""},
      {"the sword's blow", 60, kEoSword, 50.0f, 1.0f, Agent::kKilled, ""},
      {"a damage factor of 0", 1000, 0, 100.0f, 0.0f, Agent::kAlive, ""},
      {"0 with empty hands", 0, 0, 100.0f, 1.0f, Agent::kAlive, ""},
  };
  for (const StrikeCase& c : kStrikeRows) {
    Agent& attacker = spawn(1);
    Agent& victim = spawn(0);
    victim.maxHealth = c.victimHealth;
    victim.setHealth(c.victimHealth);
    attacker.damageFactor = c.damageFactor;
    std::string console;
    EXPECT_TRUE(run({{op::agent_deliver_damage_to_agent, attacker.id, victim.id, c.damage, c.weapon}}, &console))
        << c.what;
    EXPECT_EQ(console, c.console) << c.what;
    EXPECT_EQ(victim.lifeState, c.lifeAfter) << c.what;
    // Nothing may be left waiting for a later tick: the blow is applied within the statement
    // itself.
    EXPECT_EQ(victim.pendingBlow, 0) << c.what;
    if (c.damage == 0 || c.damageFactor == 0.0f) {
      EXPECT_EQ(victim.health, c.victimHealth) << c.what;
    }
  }
  // The raw damage asked is capped at 1000: the hit event sees it.
  Agent& attacker = spawn(1);
  Agent& victim = spawn(0);
  // Keeps the victim alive through the blow of 1000, so that it can be struck again below.
  victim.noDeath = 1;
  run({{op::agent_deliver_damage_to_agent, attacker.id, victim.id, 5000, 0}});
  EXPECT_EQ(gTriggerParams[5], 1000);
  // Without a damage operand: the best wielded damage (swing 30 over thrust 22).
  attacker.items[0] = ItemSlot(kEoSword);
  attacker.wieldedSlots = {0, -1};
  victim.noDeath = 0;
  // The sword supplies the damage, 30, but the weapon operand is still 0, so the hit event reports
  // no weapon. run() had set register 0 to 777, hence the -1 can only come from the script.
  run({{op::agent_deliver_damage_to_agent, attacker.id, victim.id, 0, 0}});
  EXPECT_EQ(gTriggerParams[5], 30);
  EXPECT_EQ(gRegisters[0], -1) << "the hit event's weapon register: no weapon";
  // A positive damage is taken as given, 3 instead of the sword's 30, and the named weapon reaches
  // register 0.
  run({{op::agent_deliver_damage_to_agent, attacker.id, victim.id, 3, kEoSword}});
  EXPECT_EQ(gRegisters[0], kEoSword);
  EXPECT_EQ(gTriggerParams[5], 3);
}

TEST_F(AgentEquipmentOps, BlowsUnderTheFriendlyFireRules) {
  // The destination is not register 0, which the hit event sets.
  bReduceDamageRandomness = true;
  Agent& attacker = spawn(1);
  Agent& enemy = spawn(0);
  Agent& friendOf = spawn(1);
  struct DeliverCase {
    const char* what;
    int32_t victim;
    int64_t damage;
    int64_t lo;
    int64_t hi;
    // What the attacker loses from its self-blow (self ratio 100 by default).
    float selfLo;
    float selfHi;
  };
  // With reduced randomness 40 gives between 0.9 * 40 = 36 and 40. Striking the friend stores 0 in
  // the register, and the same 36 to 40 comes off the attacker's health instead.
  const DeliverCase kDeliverRows[] = {
      {"an enemy takes 90-100 % of 40", enemy.id, 40, 36, 40, 0.0f, 0.0f},
      {"a friend takes nothing, the attacker all of it", friendOf.id, 40, 0, 0, 36.0f, 40.0f},
  };
  for (const DeliverCase& c : kDeliverRows) {
    // Starts each row from full health, since the loss is measured as 100 less what remains.
    attacker.setHealth(100.0f);
    run({{op::agent_deliver_damage_to_agent_advanced, H::reg(5), attacker.id, c.victim, c.damage, 0}});
    EXPECT_GE(gRegisters[5], c.lo) << c.what;
    EXPECT_LE(gRegisters[5], c.hi) << c.what;
    EXPECT_EQ(attacker.pendingBlow, 0) << c.what << ": the self-blow is applied at once";
    EXPECT_GE(100.0f - attacker.health, c.selfLo) << c.what;
    EXPECT_LE(100.0f - attacker.health, c.selfHi) << c.what;
  }
  enemy.lifeState = Agent::kKilled;
  // run() presets register 0 only, so the destination register needs its own marker.
  gRegisters[5] = kEoUntouched;
  run({{op::agent_deliver_damage_to_agent_advanced, H::reg(5), attacker.id, enemy.id, 40, 0}});
  EXPECT_EQ(gRegisters[5], kEoUntouched) << "a dead victim: nothing stored";
  std::string console;
  // The victim is still dead here, yet the bad weapon kind is reported, so a dead victim does not
  // hide an invalid operand.
  run({{op::agent_deliver_damage_to_agent_advanced, H::reg(5), attacker.id, enemy.id, 40, kEoKindCount}}, &console);
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Item Kind ID: 10");
}

TEST_F(AgentEquipmentOps, MissileFromARegister) {
  // The speed operand is divided by this: 4000 / 100 = 40.0, checked in floats[6]. The position
  // and direction come from the register unscaled.
  gFixedPointMultiplier = 100;
  Agent& shooter = spawn();
  gPositionRegisters[3] = gIdentityFrame;
  gPositionRegisters[3].o = PaddedVector3{{150.0f, 120.0f, 1.5f}, 0.0f};
  // The direction has length 1, as 0.36 + 0.64 = 1, and arrives unchanged in floats[3] and
  // floats[4].
  gPositionRegisters[3].rot.f = PaddedVector3{{0.6f, 0.8f, 0.0f}, 0.0f};
  // After the shooter and the position register come the speed, the weapon with its modifier 3,
  // then the missile with its modifier 42.
  EXPECT_TRUE(run({{op::add_missile, shooter.id, 3, 4000, kEoBow, 3, kEoArrows, 42}}));
  ASSERT_EQ(gEquipOpsMessages.size(), 1u);
  // This reference points into the recorded list and must not be used after the clear() further
  // down; later checks index the list again.
  const MissionMessageFields& m = gEquipOpsMessages[0];
  EXPECT_EQ(m.kind, 6);
  EXPECT_EQ(m.audience, MissionAudience::kAll);
  ASSERT_TRUE(mission_->isValidMissileId(static_cast<int32_t>(m.ints[0])));
  EXPECT_EQ(m.ints[1], shooter.id);
  EXPECT_EQ(m.ints[2], kEoArrows);
  // The item word carries its modifier in the top byte, so the shift by 24 extracts it.
  EXPECT_EQ(m.ints[3] >> 24, 42) << "the missile's modifier";
  EXPECT_EQ(m.ints[4], kEoBow);
  EXPECT_EQ(m.ints[5] >> 24, 3) << "the weapon's modifier";
  EXPECT_EQ(m.floats[0], 150.0f);
  EXPECT_EQ(m.floats[1], 120.0f);
  EXPECT_EQ(m.floats[2], 1.5f);
  EXPECT_EQ(m.floats[3], 0.6f);
  EXPECT_EQ(m.floats[4], 0.8f);
  EXPECT_EQ(m.floats[6], 40.0f);

  // Missing operands read 0 (a modifier of 0); refused operands launch
  // nothing.
  gEquipOpsMessages.clear();
  // The missile kind is left out and reads 0, which is the valid id of kEoGoods, so the launch
  // still goes ahead.
  run({{op::add_missile, shooter.id, 3, 4000, kEoBow}});
  ASSERT_EQ(gEquipOpsMessages.size(), 1u);
  EXPECT_EQ(gEquipOpsMessages[0].ints[2], kEoGoods);
  EXPECT_EQ(gEquipOpsMessages[0].ints[3], 0);
  struct LaunchRefusal {
    std::vector<int64_t> statement;
    const char* console;
  };
  // Each row spoils one operand and leaves the others valid, so the error text can be tied to that
  // operand.
  const LaunchRefusal kLaunchRefusals[] = {
      {{op::add_missile, 400, 3, 4000, kEoBow, 0, kEoArrows, 0}, "SCRIPT ERROR: Invalid Agent ID: 400"},
      {{op::add_missile, shooter.id, 300, 4000, kEoBow, 0, kEoArrows, 0}, "SCRIPT ERROR: Invalid Register ID: 300"},
      {{op::add_missile, shooter.id, 3, 4000, -1, 0, kEoArrows, 0}, "SCRIPT ERROR: Invalid Item Kind ID: -1"},
      {{op::add_missile, shooter.id, 3, 4000, kEoBow, 0, 99, 0}, "SCRIPT ERROR: Invalid Item Kind ID: 99"},
  };
  for (const LaunchRefusal& c : kLaunchRefusals) {
    gEquipOpsMessages.clear();
    installMissionOperationFamilies();
    EXPECT_TRUE(h_.runText(H::text({c.statement})));
    EXPECT_EQ(h_.console().substr(0, h_.console().find('\n')), c.console);
    EXPECT_TRUE(gEquipOpsMessages.empty()) << c.console;
  }
}

TEST_F(AgentEquipmentOps, SweepEmptyAndWithThreeAgents) {
  // This test does not go through run(), so it has to install the operations before sweeping them.
  installMissionOperationFamilies();
  EXPECT_GT(H::sweepFamily("agent equipment and blows"), 0);
  // Teams alternate 0, 1, 0, so the second sweep meets both friends and enemies, each wielding a
  // sword and carrying arrows.
  for (int32_t i = 0; i < 3; ++i) {
    Agent& a = spawn(i % 2);
    a.items[0] = ItemSlot(kEoSword);
    a.items[1] = ItemSlot(kEoArrows);
    a.wieldedSlots = {0, -1};
  }
  EXPECT_GT(H::sweepFamily("agent equipment and blows"), 0);
}

}  // namespace
