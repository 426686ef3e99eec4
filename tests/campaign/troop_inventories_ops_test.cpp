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

TEST_F(TroopInventoryOps, PlayerMessages) {
  runInventoryOps({{op::troop_add_items, kPlayer, 1, 3}, {op::troop_remove_items, kPlayer, 1, 2}});
  EXPECT_EQ(shownInventoryMessages(),
            (std::vector<std::string>{"4294967295 You got 3 x Thing.", "4294967295 You lost 2 x Thing."}));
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

TEST_F(TroopInventoryOps, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("troop inventories and item kinds"), 27);
}

}  // namespace
