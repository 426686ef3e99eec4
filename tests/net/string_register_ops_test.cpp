// String registers, record names and link tags: each operation's result on
// the small text world, the checks' messages, and what stays unchanged.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "module/strings.h"
#include "net/text_world.h"
#include "script/hook_scripts.h"
#include "script/script_hooks.h"
#include "script/text_limits.h"

namespace {

using H = ScriptHarness;

TEST(StringRegisterOps, EmptyTestAndClear) {
  TextWorld w;
  gStringRegisters[4].assign("x");
  EXPECT_FALSE(w.runFor({{op::str_is_empty, 4}}));
  EXPECT_TRUE(w.runFor({{op::str_clear, 4}, {op::str_is_empty, 4}}));
  gStringRegisters[4].assign(" ");
  EXPECT_FALSE(w.runFor({{op::str_is_empty, 4}}));
  // A refused register: reported, and the operation stays true.
  EXPECT_EQ(w.run({{op::str_is_empty, 128}}), "SCRIPT ERROR: Invalid Register ID: 128\n");
  EXPECT_TRUE(w.runFor({{op::str_is_empty, -1}}));
}

TEST(StringRegisterOps, NamesAndLinkTags) {
  struct Case {
    std::vector<int64_t> statement;
    const char* result;  // string register 0 afterwards
    const char* console;
  };
  const Case cases[] = {
      {{op::str_store_troop_name, 0, 12}, "Hill Archer", ""},
      {{op::str_store_troop_name, 0, 1}, "Bold {reg5}", ""},  // not expanded
      {{op::str_store_troop_name_plural, 0, 12}, "Hill Archers", ""},
      {{op::str_store_troop_name_by_count, 0, 12, 1}, "Hill Archer", ""},
      {{op::str_store_troop_name_by_count, 0, 12, 0}, "Hill Archer", ""},
      {{op::str_store_troop_name_by_count, 0, 12, -5}, "Hill Archer", ""},
      {{op::str_store_troop_name_by_count, 0, 12, 2}, "Hill Archers", ""},
      {{op::str_store_troop_name, 0, 13}, "kept", "SCRIPT ERROR: Invalid Troop ID: 13\n"},
      {{op::str_store_item_name, 0, 1}, "Cup {of} tea", ""},
      {{op::str_store_item_name_plural, 0, 0}, "Loaves", ""},
      {{op::str_store_item_name_by_count, 0, 0, 3}, "Loaves", ""},
      {{op::str_store_item_name_by_count, 0, 0, 1}, "Bread", ""},
      {{op::str_store_item_name, 0, 2}, "kept", "SCRIPT ERROR: Invalid Item Kind ID: 2\n"},
      {{op::str_store_faction_name, 0, 1}, "Hill Clans", ""},
      {{op::str_store_quest_name, 0, 0}, "Mend 12 roofs", ""},  // expanded
      {{op::str_store_info_page_name, 0, 0}, "The Valley 12", ""},
      {{op::str_store_info_page_name, 0, 1}, "kept", "SCRIPT ERROR: Invalid Info_page ID: 1\n"},
      {{op::str_store_troop_name_link, 0, 12}, "<trp=12>Hill Archer</>", ""},
      {{op::str_store_troop_name_link, 0, 0}, "<trp=0>Player</>", ""},
      {{op::str_store_troop_name_link, 0, 1}, "<trp=1>Bold {reg5}</>", ""},
      {{op::str_store_faction_name_link, 0, 0}, "<fac=0>Valley Folk</>", ""},
      {{op::str_store_quest_name_link, 0, 0}, "<qst=0>Mend roofs</>", ""},
      {{op::str_store_info_page_name_link, 0, 0}, "<ip=0>The Valley {reg5}</>", ""},
      {{op::str_store_faction_name_link, 0, 2}, "kept", "SCRIPT ERROR: Invalid Faction ID: 2\n"},
      {{op::str_store_quest_name_link, 0, -1}, "kept", "SCRIPT ERROR: Invalid Quest ID: -1\n"},
      // No party in this game; the agent pool is empty until agents exist.
      {{op::str_store_party_name, 0, 0}, "kept", "SCRIPT ERROR: Invalid Party ID: 0\n"},
      {{op::str_store_party_name_link, 0, 0}, "kept", "SCRIPT ERROR: Invalid Party ID: 0\n"},
      {{op::str_store_agent_name, 0, 0}, "kept", "SCRIPT ERROR: Invalid Agent ID: 0\n"},
      {{op::str_store_troop_name, 128, 12}, "kept", "SCRIPT ERROR: Invalid Register ID: 128\n"},
  };
  for (const Case& c : cases) {
    TextWorld w;
    gRegisters[5] = 12;
    gStringRegisters[0].assign("kept");
    EXPECT_TRUE(w.harness().runText(H::text({c.statement})));
    EXPECT_EQ(TextWorld::firstLines(w.harness().console()), c.console) << c.result;
    EXPECT_STREQ(gStringRegisters[0].c_str(), c.result) << c.statement[0];
  }
}

TEST(StringRegisterOps, GameTextsAreExpanded) {
  TextWorld w;
  gRegisters[5] = 12;
  gStrings.clear();
  gStrings.add("", "");
  gStrings.add("str_gold", "Gold: {reg5}");
  gStringRegisters[3].assign("{reg5}");
  w.run({{op::str_store_string, 0, 3}, {op::str_store_string, 1, H::str(1)}});
  EXPECT_EQ(gStringRegisters[0], "12");
  EXPECT_EQ(gStringRegisters[1], "Gold: 12");
  // A register expanded into itself.
  w.run({{op::str_store_string_reg, 3, 3}});
  EXPECT_EQ(gStringRegisters[3], "12");
  // Operand 2 is a register number whatever its tag.
  gStringRegisters[2].assign("two {reg5}");
  w.run({{op::str_store_string_reg, 4, H::str(2)}});
  EXPECT_EQ(gStringRegisters[4], "two 12");
  EXPECT_EQ(w.run({{op::str_store_string_reg, 4, 128}}), "SCRIPT ERROR: Invalid Register ID: 128\n");
  EXPECT_EQ(gStringRegisters[4], "two 12");
  EXPECT_EQ(w.run({{op::str_store_string, 4, H::str(7)}}), "SCRIPT ERROR: Invalid String ID: 7\n");
  EXPECT_EQ(gStringRegisters[4], "two 12");
}

// A hook that lets the operation run unchanged.
bool letOperationRun(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&, int64_t&) { return true; }

// str_store_string runs through its direct form in a block; with a hook on
// the opcode it runs through the frame. Both leave the same registers and
// reports.
TEST(StringRegisterOps, StoreStringTheSameThroughTheFrameAndTheDirectForm) {
  // Run in order, each statement a block of its own.
  const std::vector<int64_t> statements[] = {
      {op::str_store_string, 0, 3},      {op::str_store_string, 1, H::str(1)}, {op::str_store_string, 2, 2},
      {op::str_store_string, 2, 3},      {op::str_store_string, 4, 2},         {op::str_store_string, 4, H::str(7)},
      {op::str_store_string, 128, 1},    {op::str_store_string, -1, 1},        {op::str_store_string, 0},
      {op::str_store_string, 5, H::reg(5)},
  };
  const OperationHookCall savedCall = gOperationHookCall;
  std::string seen[2];
  for (int pass = 0; pass < 2; ++pass) {
    TextWorld w;
    gStrings.clear();
    gStrings.add("", "");
    gStrings.add("str_gold", "Gold: {reg5}");
    gRegisters[5] = 12;
    gStringRegisters[1].assign("plain text");
    gStringRegisters[2].assign("two {reg5}");
    gStringRegisters[3].assign("{reg5}");
    if (pass == 1) {
      gOperationHookCall = letOperationRun;
      gOperationHooks[op::str_store_string] = 1;
    }
    for (const std::vector<int64_t>& statement : statements) {
      seen[pass] += w.run({statement}) + H::state() + "\n";
    }
    gOperationHooks[op::str_store_string] = kNoOperationHook;
    gOperationHookCall = savedCall;
  }
  EXPECT_EQ(seen[0], seen[1]);
  // What the direct forms left, worked out by hand: the last statements.
  EXPECT_EQ(gStringRegisters[0], "12");
  EXPECT_EQ(gStringRegisters[1], "Gold: 12");
  EXPECT_EQ(gStringRegisters[2], "12");
  EXPECT_EQ(gStringRegisters[4], "12");
  EXPECT_NE(seen[0].find("SCRIPT ERROR: Invalid Register ID: 128\n"), std::string::npos);
  EXPECT_NE(seen[0].find("SCRIPT ERROR: Invalid String ID: 7\n"), std::string::npos);
}

// A copy marks its source and its target as holding no token, so that the
// next copy from either skips the scan; whatever changes a marked register
// afterwards (another operation, the engine) takes the mark away, so a token
// it brings is expanded by the next copy.
TEST(StringRegisterOps, ATokenBroughtIntoACopiedRegisterIsExpanded) {
  TextWorld w;
  gRegisters[5] = 12;
  gStringRegisters[1].assign("plain text");
  EXPECT_EQ(w.run({{op::str_store_string, 0, 1}, {op::str_store_string, 2, 0}}), "");
  EXPECT_TRUE(gStringRegisters[0].markedPlain());
  EXPECT_TRUE(gStringRegisters[1].markedPlain());
  EXPECT_EQ(gStringRegisters[2], "plain text");
  // A troop name is copied unexpanded into register 0.
  EXPECT_EQ(w.run({{op::str_store_troop_name, 0, 1}, {op::str_store_string, 2, 0}}), "");
  EXPECT_EQ(gStringRegisters[0], "Bold {reg5}");
  EXPECT_EQ(gStringRegisters[2], "Bold 12");
  // Changed in place by the engine, after a copy marked it.
  EXPECT_EQ(w.run({{op::str_store_string, 3, 1}, {op::str_store_string, 4, 3}}), "");
  gStringRegisters[3].data()[0] = '^';
  gStringRegisters[1].appendCString(" {reg5}");
  EXPECT_EQ(w.run({{op::str_store_string, 4, 3}, {op::str_store_string, 2, 1}}), "");
  EXPECT_EQ(gStringRegisters[4], "\nlain text");
  EXPECT_EQ(gStringRegisters[2], "plain text 12");
  // A plain module string marks its target; an expanded one does not.
  gStrings.add("str_plain", "From the module");
  gStrings.add("str_braces", "{reg5}{!}");
  const int64_t plainId = static_cast<int64_t>(gStrings.size()) - 2;
  EXPECT_EQ(w.run({{op::str_store_string, 6, H::str(plainId)}, {op::str_store_string, 7, H::str(plainId + 1)}}), "");
  EXPECT_EQ(gStringRegisters[6], "From the module");
  EXPECT_TRUE(gStringRegisters[6].markedPlain());
  EXPECT_EQ(gStringRegisters[7], "12");
  EXPECT_FALSE(gStringRegisters[7].markedPlain());
}

// A copy of a marked register goes into the storage the target has when
// the text fits there, and grows it once when it does not; either way the
// target holds the text and the mark.
TEST(StringRegisterOps, ACopyKeepsTheTargetsStorageWhenTheTextFits) {
  TextWorld w;
  const std::string text(64, 'k');
  gStringRegisters[1].assign(text.c_str());
  gStringRegisters[1].markPlain();
  gStringRegisters[2].assign("short");
  gStringRegisters[2].reserve(200);
  // Register 3 back in its inline buffer, which 64 bytes do not fit.
  EngineString fresh("short");
  std::swap(gStringRegisters[3], fresh);
  ASSERT_EQ(gStringRegisters[3].capacity(), EngineString::kInlineCapacity);
  const char* roomy = gStringRegisters[2].c_str();
  const char* small = gStringRegisters[3].c_str();
  EXPECT_EQ(w.run({{op::str_store_string, 2, 1}, {op::str_store_string, 3, 1}}), "");
  EXPECT_EQ(gStringRegisters[2].view(), text);
  EXPECT_EQ(gStringRegisters[3].view(), text);
  EXPECT_TRUE(gStringRegisters[2].markedPlain());
  EXPECT_TRUE(gStringRegisters[3].markedPlain());
  EXPECT_EQ(gStringRegisters[2].c_str(), roomy);
  EXPECT_NE(gStringRegisters[3].c_str(), small);
  // The grown block takes the next copy as it is.
  const char* grown = gStringRegisters[3].c_str();
  gStringRegisters[3].assign("x");
  EXPECT_EQ(w.run({{op::str_store_string, 3, 1}}), "");
  EXPECT_EQ(gStringRegisters[3].c_str(), grown);
  EXPECT_EQ(gStringRegisters[3].view(), text);
}

TEST(StringRegisterOps, AnExpansionPastTheTextCapStoresNothing) {
  TextWorld w;
  // Each {s1} brings 1 MiB: 17 of them pass the cap.
  gStringRegisters[1].assign(std::string(1 << 20, 'x').c_str());
  std::string many;
  for (int i = 0; i < 17; ++i) many += "{s1}";
  gStringRegisters[2].assign(many.c_str());
  gStringRegisters[0].assign("kept");
  const std::string console = w.run({{op::str_store_string, 0, 2}});
  EXPECT_NE(console.find("SCRIPT ERROR: Text longer than"), std::string::npos);
  EXPECT_EQ(gStringRegisters[0], "kept");
  w.run({{op::str_store_string_reg, 0, 2}});
  EXPECT_EQ(gStringRegisters[0], "kept");
}

// Party names come from the party's display name, copied unexpanded; the
// link tag names the party's id.
TEST(StringRegisterOps, PartyNamesAndLinks) {
  TextWorld w;
  const int32_t first = w.game().parties.allocate();
  const int32_t id = w.game().parties.allocate();
  Party& p = *w.game().party(id);
  p.reset();
  p.idString.assign("p_ulf");
  p.name.assign("Sir Ulf {reg5}");
  p.customName = 1;
  w.game().parties.remove(first);
  gStringRegisters[0].assign("kept");
  EXPECT_EQ(w.run({{op::str_store_party_name, 0, id}}), "");
  EXPECT_EQ(gStringRegisters[0], "Sir Ulf {reg5}");
  EXPECT_EQ(w.run({{op::str_store_party_name_link, 0, id}}), "");
  EXPECT_EQ(std::string(gStringRegisters[0].c_str()), "<p=" + std::to_string(id) + ">Sir Ulf {reg5}</>");
  gStringRegisters[0].assign("kept");
  EXPECT_EQ(w.run({{op::str_store_party_name, 0, first}}), "SCRIPT ERROR: Invalid Party ID: " + std::to_string(first) + "\n");
  EXPECT_EQ(gStringRegisters[0], "kept");
}

TEST(StringRegisterOps, GameTextSlotsAndDates) {
  TextWorld w;
  w.game().partyGroupNames[8].assign("eighth");
  gStringRegisters[0].assign("kept");
  EXPECT_EQ(w.run({{op::str_store_game_text_slot, 0, 9}, {op::str_store_game_text_slot, 0, -1}}), "");
  EXPECT_EQ(gStringRegisters[0], "kept");
  w.run({{op::str_store_game_text_slot, 0, 8}});
  EXPECT_EQ(gStringRegisters[0], "eighth");

  // The date text is what the module's date script leaves: here it puts
  // "{reg?}" answers of its two parameters into the result text.
  const int32_t script = w.harness().addScript(
      "game_get_date_text",
      H::text({{op::store_script_param_1, H::reg(1)},
               {op::store_script_param_2, H::reg(2)},
               {op::set_result_string, 9}}));
  gHookScripts[kHookGetDateText] = script;
  gStringRegisters[9].assign("day {reg1}, hour {reg2}");
  gStringRegisters[0].assign("kept");
  EXPECT_EQ(w.run({{op::str_store_date, 0, -1}}), "");
  EXPECT_EQ(gStringRegisters[0], "kept");
  w.run({{op::str_store_date, 0, 50}});
  EXPECT_EQ(gStringRegisters[0], "day 2, hour 50");
  gHookScripts[kHookGetDateText] = -1;
  w.run({{op::str_store_date, 0, 50}});
  EXPECT_EQ(gStringRegisters[0], "");
}

TEST(StringRegisterOps, PlayerNamesAndServerTexts) {
  TextWorld w;
  w.run({{op::str_store_player_name, 0, 1, 0}, {op::str_store_player_name, 1, 1, 1},
         {op::str_store_player_name, 2, 2, 0}});
  EXPECT_EQ(gStringRegisters[0], "Ada of Mill");
  EXPECT_EQ(gStringRegisters[1], "Ada");
  EXPECT_EQ(gStringRegisters[2], "Bo");
  EXPECT_EQ(w.run({{op::str_store_player_name, 0, 0, 0}}), "SCRIPT ERROR: Invalid Player ID: 0\n");

  gNetServer.gamePassword.assign("secret");
  gNetServer.serverName.assign("Valley");
  gNetServer.welcomeMessage.assign("Hello");
  gStringRegisters[0].assign("kept");
  w.run({{op::str_store_server_password, 0}, {op::str_store_server_name, 1},
         {op::str_store_welcome_message, 2}});
  // The game password is the operator's secret: a script reads the empty
  // text.
  EXPECT_EQ(gStringRegisters[0], "");
  EXPECT_EQ(gStringRegisters[1], "Valley");
  EXPECT_EQ(gStringRegisters[2], "Hello");
  gNetServer.gamePassword.clear();  // what the console's set_pass does with no password
  w.run({{op::str_store_server_password, 0}});
  EXPECT_EQ(gStringRegisters[0], "");
}

TEST(StringRegisterOps, UrlEscape) {
  TextWorld w;
  gStringRegisters[0].assign("a b");
  gStringRegisters[1].assign("x/y?z=1&w");
  w.run({{op::str_encode_url, 0}, {op::str_encode_url, 1}});
  EXPECT_EQ(gStringRegisters[0], "a%20b");
  EXPECT_EQ(gStringRegisters[1], "x%2Fy%3Fz%3D1%26w");
}

TEST(StringRegisterOps, DisplayNameOfAPlayer) {
  NetPlayer p;
  p.name.assign("sent");
  p.storedName.assign("stored");
  EXPECT_EQ(p.displayName(false), "sent");
  p.nameFlag = 1;
  EXPECT_EQ(p.displayName(false), "stored");
  EXPECT_EQ(p.displayName(true), "sent");
}

TEST(StringRegisterOps, SweepOfTheFamily) {
  TextWorld w;
  EXPECT_EQ(H::sweepFamily("string registers"), 27);
}

}  // namespace
