// The rotation commands: the next mission template, the map list, the two
// faction lists and the shuffling switches, all kept in the network server
// object; the module reads them through its own operations.
#include <vector>

#include "campaign/game.h"
#include "core/command_handlers.h"
#include "mission/mission.h"
#include "module/records.h"
#include "net/network_services.h"

namespace {

// The text that a word is compared with, and the reply prints, for each
// kind of record: the template's name, the scene's name, the faction's id.
struct RecordTable {
  int32_t count = 0;
  // Does not check its index, and is null in an empty table. Callers either stay below count or go
  // through text().
  const EngineString* (*textOf)(int32_t index) = nullptr;

  // An index outside the table gives the empty text, so a list entry that no longer fits the
  // loaded records, or the -1 of a missing faction, can still be printed.
  const char* text(int32_t index) const {
    if (index < 0 || index >= count) return "";
    return textOf(index)->c_str();
  }
};

const EngineString* missionTemplateName(int32_t i) {
  return &gMissionTemplates[static_cast<size_t>(i)].name;
}
// sceneName and factionId use gGame unchecked. They are reached through scenes() and factions(),
// which hand out an empty table while there is no game.
const EngineString* sceneName(int32_t i) { return &gGame->scenes[static_cast<size_t>(i)].name; }
const EngineString* factionId(int32_t i) { return &gGame->factions[static_cast<size_t>(i)].id; }

// The count is taken when the table is made, so each command builds its own table and does not
// keep it.
RecordTable missionTemplates() {
  return RecordTable{static_cast<int32_t>(gMissionTemplates.size()), missionTemplateName};
}

RecordTable scenes() {
  if (gGame == nullptr) return RecordTable{};
  return RecordTable{gGame->numScenes(), sceneName};
}

RecordTable factions() {
  if (gGame == nullptr) return RecordTable{};
  return RecordTable{gGame->numFactions(), factionId};
}

// A record from a word: the number it reads as, clamped into the table;
// while that is 0, the first record whose text equals the word; else
// record 0. -1 for an empty table.
int32_t selectRecord(const RecordTable& table, const EngineString& word) {
  if (table.count <= 0) return -1;
  // With 10 records, "7" selects 7, "25" is cut to 9, and "-3" becomes 0 and goes on to the text
  // search. A name that begins with digits is taken as a number: "3rd" selects record 3 and no
  // text is compared.
  int32_t index = word.toInt();
  if (index < 0) index = 0;
  if (index >= table.count) index = table.count - 1;
  // The search runs only while the index is 0, so a typed "0" is compared with the texts too. A
  // misspelled name ends at record 0 without an error; the name in the reply shows what was
  // chosen.
  for (int32_t i = 0; index == 0 && i < table.count; ++i) {
    if (table.textOf(i)->equalsString(word)) {
      index = i;
      if (i != 0) break;
    }
  }
  return index;
}

// Sets a 0/1 switch from word 2.
void setSwitch(CommandCall& call, int32_t& flag) { flag = call.intArg(1) != 0 ? 1 : 0; }

const char* randomizeFactionsText() {
  return gNetServer.randomizeFactions != 0 ? "Randomize factions is enabled" : "Randomize factions is disabled";
}

// The position alone is not enough: with no mission loaded, no entry is marked as running. Both
// numbers count from 0, while the lists print from 1.
bool isRunning(int32_t entry, int32_t position) { return entry == position && gMission != nullptr; }

}  // namespace

void commandSetMission(CommandCall& call) {
  const RecordTable table = missionTemplates();
  const int32_t index = selectRecord(table, call.words[1]);
  // The index is negative only when the table is empty; otherwise every word selects some record.
  if (index < 0) return call.inputError();
  // Sets only the next template. commandGetMission reads the current one, so it does not show this
  // choice yet.
  gNetServer.nextMissionTemplate = index;
  call.replyFormat("Next mission template is set to: %s - %d", table.text(index), index);
}

void commandGetMission(CommandCall& call) {
  const int32_t index = gNetServer.currentMissionTemplate;
  if (index < 0) return call.reply.assignCString("Current mission: none");
  call.replyFormat("Current mission: %s - %d", missionTemplates().text(index), index);
}

void commandSetMap(CommandCall& call) {
  const RecordTable table = scenes();
  const int32_t index = selectRecord(table, call.words[1]);
  if (index < 0) return call.inputError();
  // Replaces the whole list by one entry, and commandAddMap appends to it. Setting map 4 and then
  // adding map 7 leaves the list 4, 7.
  gNetServer.mapList.assign(1, index);
  call.replyFormat("Next map is set to: %s - %d", table.text(index), index);
}

void commandGetMap(CommandCall& call) {
  const int32_t index = gNetServer.currentMap;
  if (index < 0) return call.reply.assignCString("Current map: none");
  call.replyFormat("Current map: %s - %d", scenes().text(index), index);
}

void commandAddMap(CommandCall& call) {
  const RecordTable table = scenes();
  const int32_t index = selectRecord(table, call.words[1]);
  if (index < 0) return call.inputError();
  // A full list is refused unchanged. commandSetMap makes room again by cutting the list to one
  // entry.
  if (gNetServer.mapList.size() >= NetServer::kMaxMapListEntries) {
    return call.replyFormat("Map list is full (%zu maps)", NetServer::kMaxMapListEntries);
  }
  gNetServer.mapList.push_back(index);
  call.replyFormat("Added new map to list: %s - %d", table.text(index), index);
}

void commandSetFactions(CommandCall& call) {
  const RecordTable table = factions();
  const int32_t first = selectRecord(table, call.words[1]);
  const int32_t second = selectRecord(table, call.words[2]);
  // Both words are resolved before either list changes, so a refusal leaves the two lists as they
  // were.
  if (first < 0 || second < 0) return call.inputError();
  gNetServer.factionLists[0].assign(1, first);
  gNetServer.factionLists[1].assign(1, second);
  call.replyFormat("Next faction for team 1 is set to: %s - %d\nNext faction for team 2 is set to: %s - %d",
                   table.text(first), first, table.text(second), second);
}

void commandAddFactions(CommandCall& call) {
  const RecordTable table = factions();
  const int32_t first = selectRecord(table, call.words[1]);
  const int32_t second = selectRecord(table, call.words[2]);
  if (first < 0 || second < 0) return call.inputError();
  // Each call adds one entry to both lists. Entries with the same index form a pair, and
  // commandGetFactionsList prints them as such, so the lists must grow together.
  gNetServer.factionLists[0].push_back(first);
  gNetServer.factionLists[1].push_back(second);
  call.replyFormat("Added new faction for team 1: %s - %d\nAdded new faction for team 2: %s - %d",
                   table.text(first), first, table.text(second), second);
}

void commandSetRandomizeFactions(CommandCall& call) {
  setSwitch(call, gNetServer.randomizeFactions);
  call.reply.assignCString(randomizeFactionsText());
}

void commandGetRandomizeFactions(CommandCall& call) {
  call.reply.assignCString(randomizeFactionsText());
}

void commandShuffleMaps(CommandCall& call) {
  gNetServer.shuffleMaps();
  // After the shuffle the old position would point at some other map, so the rotation restarts at
  // the first entry. The faction position restarts only when factions are shuffled along with the
  // maps; otherwise it stays where it was.
  gNetServer.mapListPosition = 0;
  if (gNetServer.shuffleFactionsWithMaps != 0) gNetServer.factionListPosition = 0;
  call.reply.assignCString("Maps shuffled");
}

void commandSetAutoShuffleMaps(CommandCall& call) {
  // The word is read as a number and stored as 0 or 1: "5" and "-1" both enable, while "on" or
  // "yes" reads as 0 and disables.
  setSwitch(call, gNetServer.autoMapShuffling);
  call.reply.assignCString(gNetServer.autoMapShuffling != 0 ? "Automatic map shuffling enabled"
                                                            : "Automatic map shuffling disabled");
}

void commandGetAutoShuffleMaps(CommandCall& call) {
  call.reply.assignCString(gNetServer.autoMapShuffling != 0 ? "Automatic map shuffling is enabled"
                                                            : "Automatic map shuffling is disabled");
}

void commandSetShuffleFactionsWithMaps(CommandCall& call) {
  // Only stores the switch; the lists keep their order until a shuffle. commandShuffleMaps reads
  // it to decide about the faction position.
  setSwitch(call, gNetServer.shuffleFactionsWithMaps);
  call.reply.assignCString(gNetServer.shuffleFactionsWithMaps != 0 ? "Shuffling factions with maps enabled"
                                                                   : "Shuffling factions with maps disabled");
}

void commandGetShuffleFactionsWithMaps(CommandCall& call) {
  call.reply.assignCString(gNetServer.shuffleFactionsWithMaps != 0
                               ? "Shuffling factions with maps is enabled"
                               : "Shuffling factions with maps is disabled");
}

void commandGetMapsList(CommandCall& call) {
  const RecordTable table = scenes();
  EngineString& reply = call.reply;
  reply.assignCString("Maps list:\n");
  const std::vector<int32_t>& list = gNetServer.mapList;
  // The reply grows line by line, because replyFormat cuts its text at 2048 bytes and a long list
  // would not fit. With the list 4, 7, position 1 and a mission loaded, scene 4 is printed as 1
  // and scene 7 as 2, marked as running.
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t entry = static_cast<int32_t>(i);
    reply.appendFormat("%d- %s%s", entry + 1, table.text(list[i]),
                       isRunning(entry, gNetServer.mapListPosition) ? " (currently running)\n" : "\n");
  }
}

void commandGetFactionsList(CommandCall& call) {
  const RecordTable table = factions();
  EngineString& reply = call.reply;
  reply.assignCString("Factions list:\n");
  const std::vector<int32_t>& team1 = gNetServer.factionLists[0];
  const std::vector<int32_t>& team2 = gNetServer.factionLists[1];
  // The first list sets the number of lines, so extra entries in a longer second list are not
  // shown.
  for (size_t i = 0; i < team1.size(); ++i) {
    const int32_t entry = static_cast<int32_t>(i);
    // The lists are kept the same length; a shorter second list (changed by
    // other code) shows an empty id.
    const int32_t second = i < team2.size() ? team2[i] : -1;
    // Factions have a position of their own, so the entry marked here can have another number than
    // the one marked in the maps list.
    reply.appendFormat("%d- Team 1: %s, Team 2: %s%s", entry + 1, table.text(team1[i]), table.text(second),
                       isRunning(entry, gNetServer.factionListPosition) ? " (currently running)\n" : "\n");
  }
}
