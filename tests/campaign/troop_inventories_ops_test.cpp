// The operations on troops' items and gold: slot numbering and ranges, the
// removal value in register 0, full inventories, the player's messages and
// the loot transfer worked step by step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/language_strings.h"
#include "base/random.h"
#include "base/screen_messages.h"
#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "platform/process.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;
using campaign_test::kFootman;
using campaign_test::kPlayer;

std::vector<std::string>& shownInventoryMessages() {
  static std::vector<std::string> shown;
  return shown;
}
void recordInventoryMessage(const EngineString& text, uint32_t colour) {
  shownInventoryMessages().push_back(std::to_string(colour) + " " + std::string(text.view()));
}

class TroopInventoryOps : public campaign_test::CampaignTest {
 protected:
  TroopInventoryOps() {
    gItemKinds.resize(4);
    gItemKinds[1].price = 100;
    gItemKinds[2].price = 7;
    gItemKinds[3].price = 2000000000;
    gItemKinds[2].flags = item_kind_flag::kAlwaysLooted;
    for (ItemKind& k : gItemKinds) k.name = "Thing";
    for (Troop& t : game_.troops) {
      for (ItemSlot& s : t.inventory) s = ItemSlot();
      for (ItemSlot& s : t.equipment) s = ItemSlot();
    }
    game_.showNotifications = 1;
    gLanguageStrings.clear();
    addLanguageLine("ui_got_number_value|You got %d x %s.");
    addLanguageLine("ui_lost_number_value|You lost %d x %s.");
    shownInventoryMessages().clear();
    previousObserver_ = setScreenMessageObserver(&recordInventoryMessage);
  }
  ~TroopInventoryOps() override {
    setScreenMessageObserver(previousObserver_);
    gLanguageStrings.clear();
  }
  std::string runInventoryOps(std::initializer_list<std::vector<int64_t>> statements, int64_t r0 = 0) {
    H h;
    installCampaignOperationFamilies();
    gRegisters[0] = r0;
    EXPECT_TRUE(h.runText(H::text(statements)));
    return h.console().substr(0, h.console().find('\n'));
  }
  ScreenMessageObserver previousObserver_ = nullptr;
};

struct InventorySlotReadCase {
  const char* name;
  std::vector<int64_t> statement;
  int64_t want;
};

TEST_F(TroopInventoryOps, SlotNumbering) {
  Troop& t = game_.troops[kFootman];
  t.equipment[8].reset(1);
  t.inventory[0].reset(2);
  t.inventory[89].reset(1);
  t.inventory[89].setModifier(5);
  const InventorySlotReadCase kInventorySlotReadRows[] = {
      {"slot 8 is equipment 8", {op::troop_get_inventory_slot, H::reg(1), kFootman, 8}, 1},
      {"slot 10 is inventory 0", {op::troop_get_inventory_slot, H::reg(1), kFootman, 10}, 2},
      {"slot 99 is inventory 89, the last of 90", {op::troop_get_inventory_slot, H::reg(1), kFootman, 99}, 1},
      {"slot 100 is past the capacity", {op::troop_get_inventory_slot, H::reg(1), kFootman, 100}, -1},
      {"slot 200", {op::troop_get_inventory_slot, H::reg(1), kFootman, 200}, -1},
      {"slot -1", {op::troop_get_inventory_slot, H::reg(1), kFootman, -1}, -1},
      {"modifier of slot 99", {op::troop_get_inventory_slot_modifier, H::reg(1), kFootman, 99}, 5},
      {"modifier past the capacity", {op::troop_get_inventory_slot_modifier, H::reg(1), kFootman, 100}, -1},
      {"capacity of a regular troop", {op::troop_get_inventory_capacity, H::reg(1), kFootman}, 100},
  };
  for (const InventorySlotReadCase& c : kInventorySlotReadRows) {
    H h;
    installCampaignOperationFamilies();
    gRegisters[1] = 55;
    EXPECT_TRUE(h.runText(H::text({c.statement})));
    EXPECT_EQ(gRegisters[1], c.want) << c.name;
    EXPECT_EQ(h.console(), "") << c.name;
  }
  H h;
  installCampaignOperationFamilies();
  EXPECT_TRUE(h.runText(H::text({{op::troop_get_inventory_slot, H::reg(1), 5, 0}})));
  EXPECT_EQ(gRegisters[1], -1);
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')), "SCRIPT ERROR: Invalid Troop ID: 5");
}

TEST_F(TroopInventoryOps, SetAmountZeroOrLessEmptiesTheSlot) {
  for (int64_t amount : {0, -3}) {
    game_.troops[kFootman].inventory[4].reset(1);
    EXPECT_EQ(runInventoryOps({{op::troop_inventory_slot_set_item_amount, kFootman, 14, amount}}), "");
    EXPECT_EQ(game_.troops[kFootman].inventory[4].kindId, -1) << amount;
  }
}

TEST_F(TroopInventoryOps, RemoveItemsValueInRegisterZero) {
  Troop& t = game_.troops[kFootman];
  t.inventory[0].reset(1);
  t.inventory[1].reset(1);
  // A count of 0 leaves register 0; a kind not carried sets it to 0.
  runInventoryOps({{op::troop_remove_items, kFootman, 1, 0}}, 77);
  EXPECT_EQ(gRegisters[0], 77);
  runInventoryOps({{op::troop_remove_items, kFootman, 2, 3}}, 77);
  EXPECT_EQ(gRegisters[0], 0);
  runInventoryOps({{op::troop_remove_items, kFootman, 1, 5}}, 77);
  EXPECT_EQ(gRegisters[0], 200);
  EXPECT_TRUE(shownInventoryMessages().empty());  // not the player troop
  // Dear items sum beyond 32 bits.
  for (int i = 0; i < 3; ++i) t.inventory[static_cast<size_t>(i)].reset(3);
  runInventoryOps({{op::troop_remove_items, kFootman, 3, 3}});
  EXPECT_EQ(gRegisters[0], 6000000000);
}

TEST_F(TroopInventoryOps, AFullInventoryTakesNothing) {
  Troop& t = game_.troops[kFootman];
  for (int i = 0; i < 90; ++i) t.inventory[static_cast<size_t>(i)].reset(2);
  EXPECT_EQ(runInventoryOps({{op::troop_add_item, kFootman, 1, 0}}), "");
  for (int i = 0; i < Troop::kInventorySlots; ++i) EXPECT_NE(t.inventory[static_cast<size_t>(i)].kindId, 1) << i;
  t.inventory[40] = ItemSlot();
  runInventoryOps({{op::troop_add_item, kFootman, 1, 0}});
  EXPECT_EQ(t.inventory[40].kindId, 1);
}

// A kind the module lacks never reaches a slot: the script error names it
// and the inventory stays as it was; the last kind there is goes in.
TEST_F(TroopInventoryOps, AddItemTakesOnlyKindsTheModuleHas) {
  const struct {
    int64_t kind;
    const char* error;
    int32_t slotKind;
  } kAddItemRows[] = {
      {4, "SCRIPT ERROR: Invalid Item Kind ID: 4", -1},
      {-1, "SCRIPT ERROR: Invalid Item Kind ID: -1", -1},
      {3, "", 3},
  };
  Troop& t = game_.troops[kFootman];
  for (const auto& c : kAddItemRows) {
    for (ItemSlot& s : t.inventory) s = ItemSlot();
    EXPECT_EQ(runInventoryOps({{op::troop_add_item, kFootman, c.kind, 0}}).substr(0, std::string(c.error).size()),
              c.error);
    std::vector<int32_t> kinds;
    for (const ItemSlot& s : t.inventory) {
      if (s.kindId != -1) kinds.push_back(s.kindId);
    }
    EXPECT_EQ(kinds, c.slotKind == -1 ? std::vector<int32_t>{} : std::vector<int32_t>{c.slotKind}) << c.kind;
  }
}

TEST_F(TroopInventoryOps, PlayerMessages) {
  runInventoryOps({{op::troop_add_items, kPlayer, 1, 3}, {op::troop_remove_items, kPlayer, 1, 2}});
  EXPECT_EQ(shownInventoryMessages(),
            (std::vector<std::string>{"4294967295 You got 3 x Thing.", "4294967295 You lost 2 x Thing."}));
}

// 700 experience lifts a troop of level 1 to level 2: the player sees their
// own line, other troops are named.
TEST_F(TroopInventoryOps, LevelMessages) {
  addLanguageLine("ui_you_have_advanced_to_level_number|You reached level %d.");
  addLanguageLine("ui_value_has_advanced_to_level_number|%s reached level %d.");
  game_.troops[kFootman].name = "Footman";
  runInventoryOps({{op::add_xp_to_troop, 700, kPlayer}, {op::add_xp_to_troop, 700, kFootman},
                   {op::add_xp_to_troop, 10, kFootman}});
  EXPECT_EQ(shownInventoryMessages(),
            (std::vector<std::string>{"4294967295 You reached level 2.", "4294967295 Footman reached level 2."}));
}

TEST_F(TroopInventoryOps, LootAlwaysLootedFirstThenNothingAtZeroChance) {
  Troop& source = game_.troops[kFootman];
  Troop& receiver = game_.troops[campaign_test::kArcher];
  source.equipment[3].reset(2);   // always looted
  source.inventory[5].reset(2);   // always looted
  source.inventory[6].reset(1);   // random pass only
  source.inventory[45].reset(2);  // source slot 55: past the fifty looked at
  receiver.inventory[0].reset(1);
  runInventoryOps({{op::troop_loot_troop, campaign_test::kArcher, kFootman, 0}});
  EXPECT_EQ(receiver.inventory[1].kindId, -1);  // chance 0: no effect at all
  runInventoryOps({{op::troop_loot_troop, campaign_test::kArcher, kFootman, 1}});
  EXPECT_EQ(receiver.inventory[1].kindId, 2);
  EXPECT_EQ(receiver.inventory[2].kindId, 2);
  // The source keeps its items.
  EXPECT_EQ(source.equipment[3].kindId, 2);
  EXPECT_EQ(source.inventory[5].kindId, 2);
}

TEST_F(TroopInventoryOps, LootIntoAFullInventoryCopiesNothing) {
  Troop& receiver = game_.troops[campaign_test::kArcher];
  for (int i = 0; i < 90; ++i) receiver.inventory[static_cast<size_t>(i)].reset(1);
  game_.troops[kFootman].inventory[0].reset(2);
  runInventoryOps({{op::troop_loot_troop, campaign_test::kArcher, kFootman, 100}});
  for (int i = 0; i < 90; ++i) EXPECT_EQ(receiver.inventory[static_cast<size_t>(i)].kindId, 1) << i;
  EXPECT_EQ(receiver.inventory[90].kindId, -1);
}

// The random pass worked by hand. Source slots 0-24 hold kind 1 (price 100)
// with modifier = slot number, slots 25-49 kind 4 (price 0, unique); kind 1
// has no modifiers to pick, so a copy keeps its modifier. Chance 100:
//   kind 1: p = 20 / (100^0.8 + 20) = 20 / 59.8107 = 0.33439
//   kind 4: p = 20 / 20 = 1, but unique: never copied.
// The generator from seed 2026 (s = s x 214013 + 2531011, draw = bits 16-30),
// each draw: r = draw mod 50, then u = (draw mod 15817) / 15817, and for a
// copy the modifier pick's u1 (and a second draw when u1 >= 0.1):
//   1: r = 4  (6654),  u = 0.6462 (26038)  not below p
//   2: r = 9  (5409),  u = 0.8141 (28694)  no
//   3: r = 49 (199),   u = 0.2989 (4728)   unique
//   4: r = 35 (22735), u = 0.0632 (32634)  unique
//   5: r = 4  (6804),  u = 0.6733 (26467)  no
//   6: r = 7  (1107),  u = 0.2035 (19035)  copy slot 7; u1 = 0.7627 (27880), then 1473
//   7: r = 12 (24162), u = 0.9861 (15597)  no
//   8: r = 5  (12855), u = 0.0169 (268)    copy slot 5; u1 = 0.5848 (9250), then 30989
//   9: r = 31 (14581), u = 0.2862 (4527)   unique
//  10: r = 23 (223),   u = 0.0222 (16168)  copy slot 23; u1 = 0.9217 (14579), then 25869
// So the receiver gets slots 7, 5 and 23 (equipment 7 and 5, inventory 13),
// in that order; with two free slots only 7 and 5, and the pass stops.
TEST_F(TroopInventoryOps, LootRandomPassSeeded) {
  gItemKinds.resize(5);
  gItemKinds[4].price = 0;
  gItemKinds[4].flags = item_kind_flag::kUnique;
  Troop& source = game_.troops[kFootman];
  for (int32_t i = 0; i < 50; ++i) {
    ItemSlot& slot = i < 10 ? source.equipment[static_cast<size_t>(i)] : source.inventory[static_cast<size_t>(i - 10)];
    slot.reset(i < 25 ? 1 : 4);
    if (i < 25) slot.setModifier(i);
  }
  struct LootSeededCase {
    int32_t firstFree;  // receiver slots below it are full
    std::vector<int32_t> modifiers;  // what lands from firstFree on
    int32_t nextDraw;  // the generator's next draw afterwards
  };
  // All ten draws with three copies use 26 numbers, the next is the 27th
  // from the seed (11775); with two free slots the pass stops before its
  // ninth draw, after 20 numbers: the next is the 21st (14581).
  const LootSeededCase kLootSeededRows[] = {{0, {7, 5, 23}, 11775}, {88, {7, 5}, 14581}};
  for (const LootSeededCase& c : kLootSeededRows) {
    Troop& receiver = game_.troops[campaign_test::kArcher];
    for (int32_t i = 0; i < Troop::kInventorySlots; ++i) {
      receiver.inventory[static_cast<size_t>(i)] = i < c.firstFree ? ItemSlot(2) : ItemSlot();
    }
    H h;
    installCampaignOperationFamilies();
    platform::cSrand(2026);
    EXPECT_TRUE(h.runText(H::text({{op::troop_loot_troop, campaign_test::kArcher, kFootman, 100}})));
    EXPECT_EQ(platform::cRand(), c.nextDraw) << c.firstFree;
    for (size_t k = 0; k < c.modifiers.size(); ++k) {
      const ItemSlot& got = receiver.inventory[static_cast<size_t>(c.firstFree) + k];
      EXPECT_EQ(got.kindId, 1) << c.firstFree << " copy " << k;
      EXPECT_EQ(got.modifier(), c.modifiers[k]) << c.firstFree << " copy " << k;
    }
    const size_t end = static_cast<size_t>(c.firstFree) + c.modifiers.size();
    if (end < receiver.inventory.size()) {
      EXPECT_EQ(receiver.inventory[end].kindId, -1) << c.firstFree;
    }
    // The source keeps its items.
    EXPECT_EQ(source.equipment[7].kindId, 1);
    EXPECT_EQ(source.inventory[13].modifier(), 23);
  }
}

TEST_F(TroopInventoryOps, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("troop inventories and item kinds"), 27);
}

}  // namespace
