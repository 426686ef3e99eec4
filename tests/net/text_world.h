// A small world for the string and text operations' tests: a game with
// named troops, factions, quests and info pages, named item kinds and
// skills, two connected players and the script harness with every family up
// to the network layer installed. Everything is put back on destruction.
//
// Troops:     0 "Player"/"Players", 12 "Hill Archer"/"Hill Archers"
//             (the others "Troop N"), 1 renamed at run time "Bold {reg5}".
// Item kinds: 0 "Bread"/"Loaves" (mesh "bread_loaf"), 1 "Cup {of} tea"
//             with id "itm_cup".
// Factions:   0 "Valley Folk", 1 "fac_hill" translated "Hill Clans".
// Quests:     0 "Mend {reg5} roofs" (loaded name "Mend roofs").
// Info pages: 0 "The Valley {reg5}".
// Skills:     0 "Trade" ("skl_trade", description "Buy low"), 1 translated.
// Players:    1 "Ada" (stored name "Ada of Mill", name flag set), 2 "Bo".
#pragma once

#include <memory>
#include <string>

#include "base/language_strings.h"
#include "campaign/game.h"
#include "module/item_kind.h"
#include "module/records.h"
#include "module/skill.h"
#include "module/ops/families.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "platform/process.h"
#include "script/script_harness.h"

class TextWorld {
 public:
  TextWorld() {
    platform::initProcessLocale();
    installModuleOperationFamilies();
    installNetOperationFamilies();
    game_ = std::make_unique<Game>();
    gGame = game_.get();
    game_->troops.resize(13);
    for (size_t i = 0; i < game_->troops.size(); ++i) {
      Troop& t = game_->troops[i];
      t.id.assignStdString("trp_" + std::to_string(i));
      t.name.assignStdString("Troop " + std::to_string(i));
      t.pluralName.assignStdString("Troops " + std::to_string(i));
    }
    game_->troops[0].name.assign("Player");
    game_->troops[0].pluralName.assign("Players");
    game_->troops[12].name.assign("Hill Archer");
    game_->troops[12].pluralName.assign("Hill Archers");
    game_->troops[1].rename(EngineString("Bold {reg5}"));

    gItemKinds.resize(2);
    gItemKinds[0].id.assign("itm_bread");
    gItemKinds[0].name.assign("Bread");
    gItemKinds[0].pluralName.assign("Loaves");
    gItemKinds[0].meshCount = 1;
    gItemKinds[0].meshes[0].name.assign("bread_loaf");
    gItemKinds[1].id.assign("itm_cup");
    gItemKinds[1].name.assign("Cup {of} tea");
    gItemKinds[1].pluralName.assign("Cups {of} tea");

    game_->factions.resize(2);
    game_->factions[0].id.assign("fac_valley");
    game_->factions[0].name.assign("Valley Folk");
    game_->factions[1].id.assign("fac_hill");
    game_->factions[1].name.assign("Hill");
    gLanguageStrings["fac_hill"] = EngineString("Hill Clans");

    game_->quests.resize(1);
    game_->quests[0].id.assign("qst_roofs");
    game_->quests[0].name.assign("Mend {reg5} roofs");
    game_->quests[0].shownName.assign("Mend roofs");
    game_->infoPages.resize(1);
    game_->infoPages[0].id.assign("ip_valley");
    game_->infoPages[0].name.assign("The Valley {reg5}");

    gSkills[0].id.assign("skl_trade");
    gSkills[0].name.assign("Trade");
    gSkills[0].description.assign("Buy low");
    gSkills[1].id.assign("skl_ride");
    gSkills[1].name.assign("Ride");
    gSkills[1].description.assign("Sit up");
    gLanguageStrings["skl_ride"] = EngineString("Riding");
    gLanguageStrings["skl_ride_desc"] = EngineString("Sit up straight");

    gNetServer.players.resize(3);
    NetPlayer& ada = gNetServer.players[1];
    ada.state = NetPlayer::kConnected;
    ada.name.assign("Ada");
    ada.storedName.assign("Ada of Mill");
    ada.nameFlag = 1;
    ada.address[0] = 10;
    ada.address[3] = 7;
    NetPlayer& bo = gNetServer.players[2];
    bo.state = NetPlayer::kConnected;
    bo.name.assign("Bo");
  }
  ~TextWorld() {
    gGame = nullptr;
    gSkills[0] = Skill();
    gSkills[1] = Skill();
    gLanguageStrings.clear();
    resetModuleData();
    resetNetworkState();
  }
  TextWorld(const TextWorld&) = delete;
  TextWorld& operator=(const TextWorld&) = delete;

  ScriptHarness& harness() { return h_; }
  Game& game() { return *game_; }

  // The console output of running one statement, with the call stack lines
  // dropped (only the first line of each report is kept).
  std::string run(std::initializer_list<std::vector<int64_t>> statements) {
    h_.runText(ScriptHarness::text(statements));
    return firstLines(h_.console());
  }
  bool runFor(std::initializer_list<std::vector<int64_t>> statements) {
    return h_.runText(ScriptHarness::text(statements));
  }

  static std::string firstLines(const std::string& console) {
    std::string out;
    size_t p = 0;
    while (p < console.size()) {
      size_t e = console.find('\n', p);
      if (e == std::string::npos) e = console.size();
      const std::string line = console.substr(p, e - p);
      if (line.rfind("- ", 0) != 0) out += line + "\n";
      p = e + 1;
    }
    return out;
  }

 private:
  ScriptHarness h_;
  std::unique_ptr<Game> game_;
};
