// The campaign's books that scripts keep beside the parties: a troop's gold,
// the money and date texts, wages and join costs, experience rewards, the
// item kinds' weights, and random picks of troops and items. The quests,
// the string slots, the random quest and party and the difficulty rating
// are the game's (game.h). No notice of a change is shown, logged or sent.
#pragma once

#include <cstdint>

#include "base/engine_string.h"

// The troop's gold changes by the amount, never below 0.
void addGoldToTroop(int32_t amount, int32_t troop);
void removeGoldFromTroop(int32_t amount, int32_t troop);

// The text of an amount of money: hook 20 (amount, 0) decides when bound,
// else the language string "ui_value_denars" with the amount for its "%d".
// The text stays in the result text register as well.
EngineString moneyText(int32_t amount);
// The date text is gameDateText (campaign/game_queries.h).

// A troop along the upgrade chain that starts at the troop: further along
// the higher the player's level. The troop itself when it has no upgrade.
int32_t randomTroopOfUpgradeChain(int32_t troop, int32_t ignored);
// A random merchandise kind of type t1 (not unique), or a kind of type t2,
// t3 or t4, more likely the cheaper it is for the player's level; armour
// and weapons too weak to be worth carrying never. -1 when 100000 draws
// find none.
int32_t randomItemForPlayerLevel(int32_t t1, int32_t t2, int32_t t3, int32_t t4);

// Hook 11 (troop, main party) decides when bound; else 0 for a hero and
// 25 + level x level div 20 for a regular.
int32_t troopWage(int32_t troop);
// 0 for a negative troop; hook 13 (troop, main party) decides when bound;
// else troopWage x 5 + 2.
int32_t troopJoinCost(int32_t troop);

// Item kind weights (the first factor): all 1.0, or w for every kind of a
// type.
void resetItemKindWeights();
void setItemKindWeightForType(int32_t type, float w);

// Experience for the player troop worth gold x (1 .. 1.5).
void addGoldAsXp(int32_t gold);
// The player troop gets xp; every hero of the main party after its first
// stack gets xp shared among the party's heroes.
void addXpAsReward(int32_t xp);
