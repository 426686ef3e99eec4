// Writing a savegame: the header, the game state in its section order (see
// savegame.h), and the save procedure with its checksum control and backup.
#include <algorithm>
#include <cstdint>

#include "base/byte_stream.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "module/skill.h"
#include "platform/files.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"
#include "settings/module_ini.h"

// Saves the campaign by writing a complete new file and then renaming it over the chosen slot.
// saveGame picks the slot, has the header and then the state written through a stream that sums
// the bytes, and runs the callbacks at the end. The written file is read back and its sum compared
// before the slot is touched. State values carry no tags, so their order and widths are the
// format: loadGameState reads them in the same sequence, and a change on one side needs the same
// change on the other.
SaveHook gOnSaveHook = nullptr;
// The result of the file sync decides whether the save goes on, while that of the folder sync is
// not looked at.
SaveDiskSync gSaveDiskSync = {&platform::syncFile, &platform::syncParentFolder};

namespace {

void writeSlots(ByteWriter& out, const SlotVector& slots) { slots.save(out); }

// Blanks become '_'; an empty text is written as "-1".
EngineString menuTextForSave(const EngineString& text) {
  // The reader turns "-1" back into an empty text, so a menu text that is itself "-1" also loads
  // as empty.
  if (text.empty()) return EngineString("-1");
  EngineString saved = text;
  for (int32_t i = 0; i < saved.length(); ++i) {
    if (saved.data()[i] == ' ') saved.data()[i] = '_';
  }
  return saved;
}

// The reader turns levels 0, 1 and 2 into 0.25, 0.5 and 1.0, and these cuts lead each of them back
// to its own level.
int32_t damageToSelfLevel(float v) { return v >= 0.75f ? 2 : (v >= 0.5f ? 1 : 0); }
// The reader's factors here are 0.5, 0.75 and 1.0, so the comparisons must be strict: 0.75 has to
// give level 1, and with >= it would give 2 and load as 1.0.
int32_t damageToFriendsLevel(float v) { return v > 0.75f ? 2 : (v > 0.5f ? 1 : 0); }

void writeGameValues(ByteWriter& out, const Game& g) {
  out.writeInt64(g.calendarTimer.stamp);
  out.writeInt32(g.hoursPassed);
  out.writeInt32(g.daysPassed);
  out.writeInt32(g.weeksPassed);
  out.writeInt32(g.monthsPassed);
  out.writeInt32(g.yearsPassed);
  // Holds a place in the format: the reader takes this value and drops it, as it does the empty
  // string, the false and the six zeros below.
  out.writeInt32(0);
  out.writeFloat(g.cloudAmount);
  out.writeFloat(g.hazeAmount);
  out.writeFloat(g.weatherScale);
  out.writeFloat(g.weatherOffset);
  out.writeString(EngineString());
  out.writeBool(false);
  out.writeUInt32(g.scriptFlags);
  out.writeInt32(g.nextScene);
  out.writeInt32(g.encounterPartyIds[0]);
  out.writeInt32(g.encounterPartyIds[1]);
  for (int32_t v : g.campaignOptions) out.writeInt32(v);
  out.writeInt32(g.templateShareMin);
  out.writeInt32(g.templateShareMax);
  out.writeString(menuTextForSave(g.menuText));
  for (int32_t i = 0; i < 6; ++i) out.writeInt32(0);
  // The reader discards this copy of the clock; the one it restores is the first value of the game
  // state.
  out.writeInt64(gGameClocks[kCampaignClock]);
  out.writeFloat(g.waitHours);
  out.writeInt32(g.waitTimeFactor);
  out.writeInt32(g.waitInteractive);
  out.writeInt32(g.waitHeld);
  // No count is written, so the number of group names is itself part of the format.
  for (const EngineString& name : g.partyGroupNames) out.writeString(name);
}

void writeQuests(ByteWriter& out, const Game& g) {
  out.writeInt32(static_cast<int32_t>(g.quests.size()));
  for (const Quest& q : g.quests) {
    // Flags and status share one word, which the reader splits by kQuestStatusBits; a flag on one
    // of those bits would load as status.
    out.writeUInt32(q.flags | q.status);
    out.writeInt32(q.giver);
    out.writeInt32(q.storedValues[2]);
    out.writeFloat(q.startTime);
    out.writeString(q.name);
    out.writeString(q.text);
    out.writeString(q.note);
    q.notes.write(out);
    writeSlots(out, q.slots);
  }
}

void writeParties(ByteWriter& out, const Game& g) {
  g.parties.save(out);
  const Party* main = g.party(g.mainPartyId);
  // The reader looks up the main party too and expects no extra values when there is none.
  if (main == nullptr) return;
  for (int32_t i = 0; i < main->stackCount; ++i) {
    const PartyStack& s = main->stack(i);
    // The range test must come before the index into troops. Hero stacks get no values here, and
    // the reader skips them by the same hero test.
    if (s.troop < 0 || s.troop >= g.numTroops() || g.troops[static_cast<size_t>(s.troop)].isHero()) continue;
    out.writeFloat(s.xp);
    out.writeInt32(s.readyToUpgrade);
    // Only the first kSeedRowLength stacks have a row of seeds. The row follows the stack's index,
    // not the number of regular stacks so far, so a hero stack's row is left out and not closed
    // up.
    if (i < Party::kSeedRowLength) {
      for (int32_t k = 0; k < Party::kSeedRowLength; ++k) {
        out.writeInt32(g.mainPartySeeds[static_cast<size_t>(i * Party::kSeedRowLength + k)]);
      }
    }
  }
}

void writeItemSlot(ByteWriter& out, const ItemSlot& slot) {
  // The reader copies whole runs of slots straight into memory, so kind first, then the packed
  // word, 4 bytes each, must match the layout of ItemSlot.
  out.writeInt32(slot.kindId);
  out.writeUInt32(slot.packed);
}

void writeTroops(ByteWriter& out, const Game& g) {
  out.writeInt32(g.numTroops());
  for (const Troop& t : g.troops) {
    writeSlots(out, t.slots);
    for (int32_t v : t.attributes) out.writeInt32(v);
    for (float v : t.proficiencies) out.writeFloat(v);
    for (uint32_t v : t.skills) out.writeUInt32(v);
    t.notes.write(out);
    out.writeUInt64(t.flags);
    // Entry goes in the high 16 bits and scene in the low 16: entry 3 and scene 5 give 0x00030005.
    // The mask keeps a negative scene from overwriting the entry.
    out.writeInt32(static_cast<int32_t>((static_cast<uint32_t>(t.entry) << 16) | (static_cast<uint32_t>(t.scene) & 0xFFFFu)));
    out.writeInt32(t.freeAttributePoints);
    out.writeInt32(t.freeSkillPoints);
    out.writeInt32(t.freeWeaponPoints);
    out.writeInt32(t.level);
    // The reader decides by the saved hero flag and its own value of the setting, so the setting
    // must be the same at load for the following values to line up.
    if (t.isHero() || !bDontLoadRegularTroopInventories) {
      out.writeInt32(t.gold);
      out.writeInt32(t.experience);
      out.writeFloat(t.hitPoints);
      out.writeInt32(t.scriptValue);
      for (const ItemSlot& slot : t.inventory) writeItemSlot(out, slot);
      for (const ItemSlot& slot : t.equipment) writeItemSlot(out, slot);
      for (uint64_t key : t.faceKeys1.words) out.writeUInt64(key);
      out.writeBool(t.customName != 0);
      // Without a custom name neither text is written, and the reader leaves the troop's names as
      // they are.
      if (t.customName != 0) {
        out.writeString(t.name);
        out.writeString(t.pluralName);
      }
    }
    out.writeInt32(t.classValue);
  }
  for (const Skill& skill : gSkills) out.writeInt32(skill.maxLevel);
}

// Adds every byte of the file; false when it cannot be read.
bool sumFileBytes(const EngineString& path, uint64_t& sum) {
  BinaryReader reader;
  if (!reader.open(path)) return false;
  // Read as unsigned, so that a byte of 0xFF adds 255 and not -1.
  const auto* bytes = reinterpret_cast<const uint8_t*>(reader.buffer().data());
  const int32_t n = reader.buffer().length();
  uint64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += bytes[i];
  // The caller's sum is set only once the whole file has been added up.
  sum = total;
  return true;
}

// The save itself, steps 1-6; the caller runs the callbacks.
bool writeAndReplace(int32_t slot) {
  logInfo("Saving game...");
  const EngineString target = savegameFileName(slot);
  const EngineString fresh = makeSavegamePath(EngineString("new_game.sav"));
  const EngineString backup = makeSavegamePath(EngineString("last_savegame_backup.sav"));
  logInfo("Creating new savegame file...");
  ChecksumWriter writer;
  if (!writer.open(fresh)) return false;
  const SaveHeader header = currentSaveHeader();
  logInfo("Saving header...");
  writeSaveHeader(writer, header);
  logInfo("Saving game state...");
  writeGameState(writer);
  logInfo("Closing new save game file...");
  // Closed before the sync and the read-back, which both work on the finished file by its path.
  writer.close();
  // The new file must be on the disk before it can replace the slot.
  if (!gSaveDiskSync.file(fresh.str())) return false;

  logInfo("Starting checksum control...");
  uint64_t fileSum = 0;
  if (!sumFileBytes(fresh, fileSum)) return false;
  logInfo("Performing checksum control...");
  if (fileSum != writer.byteSum()) {
    logInfo("Savegame checksum control failed!");
    return false;
  }
  logInfo("Savegame checksum control succeeded!");
  logInfo("Backing up old file name...");
  logInfo("Removing old backup file...");
  platform::removeFile(backup.str());
  // The old slot keeps its name until the new file replaces it, so a failure
  // from here on never leaves the slot missing.
  logInfo("Renaming old savegame to backup file...");
  // The copy is tried only when the link fails. Neither outcome stops the save, so a slot with no
  // earlier file can still be written.
  if (!platform::linkFile(target.str(), backup.str())) platform::copyFile(target.str(), backup.str(), true);
  logInfo("Renaming new savegame file...");
  if (!platform::renameFile(fresh.str(), target.str())) return false;
  // Comes after the rename because it is the folder's new entry that has to reach the disk. The
  // slot is already replaced, so the save counts as done either way.
  gSaveDiskSync.folder(target.str());
  logInfo("Savegame succeded!");
  return true;
}

}  // namespace

SaveHeader currentSaveHeader() {
  const Game& g = *gGame;
  SaveHeader h;
  h.magic = kSavegameMagic;
  h.version = kSavegameVersion;
  h.compatibility = gModuleVersion;
  EngineString playerName;
  int32_t level = 0;
  // Without a valid player troop the header gets an empty player name and level 0.
  if (g.playerTroop >= 0 && g.playerTroop < g.numTroops()) {
    const Troop& player = g.troops[static_cast<size_t>(g.playerTroop)];
    playerName = player.displayName();
    level = player.level;
  }
  h.saveName = g.savegameName.empty() ? playerName : g.savegameName;
  h.playerName = playerName;
  h.playerLevel = level;
  h.playTime = g.calendarTimer.elapsedSeconds();
  return h;
}

void writeSaveHeader(Stream& out, const SaveHeader& h) {
  out.writeUInt32(h.magic);
  out.writeInt32(h.version);
  out.writeInt32(h.compatibility);
  out.writeString(h.saveName);
  out.writeString(h.playerName);
  out.writeInt32(h.playerLevel);
  out.writeFloat(h.playTime);
}

namespace {

// Sections 1-20 through the ByteWriter; the triggers and factions through
// its sink, in their place.
void writeGameStateBytes(ByteWriter& out) {
  const Game& g = *gGame;
  out.writeInt64(gGameClocks[kCampaignClock]);
  out.writeInt32(g.campaignSeed);
  out.writeInt32(g.operationGroup[2]);
  // The damage factors are saved as levels 0 to 2. The reader takes these and the next three
  // values only from saves with a version above 1136.
  out.writeInt32(damageToSelfLevel(fDamageToSelf));
  out.writeInt32(damageToFriendsLevel(fDamageToFriends));
  out.writeInt32(iReduceBattleAi);
  out.writeInt32(iReduceCampaignAi);
  out.writeInt32(iCombatSpeed);
  writeGameValues(out, g);

  writeSlots(out, gGlobalVariables);
  // The triggers write to the sink directly, so the sink is fetched anew for each section, after
  // the bytes gathered so far have gone out.
  g.triggers.saveState(out.sinkAfterFlush());
  g.simpleTriggers.saveState(out.sinkAfterFlush());
  writeQuests(out, g);
  out.writeInt32(static_cast<int32_t>(g.infoPages.size()));
  for (const InfoPage& page : g.infoPages) page.notes.write(out);
  out.writeInt32(static_cast<int32_t>(g.scenes.size()));
  for (const Scene& scene : g.scenes) writeSlots(out, scene.slots);
  out.writeInt32(g.numFactions());
  for (const Faction& faction : g.factions) faction.save(out.sinkAfterFlush(), g.numFactions());
  // The tracks still within their lifetime (those past it are dropped at
  // the next track laid).
  const size_t expiredTracks = g.mapTracks.laidBefore(mapTrackKeptFrom(gGameClocks[kCampaignClock]));
  // The expired count doubles as the index of the first track kept, which relies on the oldest
  // lying first: with 10 tracks and 3 expired, 7 is written, then tracks 3 to 9.
  out.writeUInt32(static_cast<uint32_t>(g.mapTracks.size() - expiredTracks));
  for (size_t k = expiredTracks; k < g.mapTracks.size(); ++k) writeMapTrack(out, g.mapTracks[k]);
  out.writeInt32(static_cast<int32_t>(gPartyTemplates.size()));
  for (const PartyTemplate& t : gPartyTemplates) {
    for (int32_t v : t.counters) out.writeInt32(v);
    writeSlots(out, t.slots);
  }
  writeParties(out, g);
  g.mapEvents.save(out);
  writeTroops(out, g);
  out.writeInt32(static_cast<int32_t>(gItemKinds.size()));
  for (const ItemKind& kind : gItemKinds) writeSlots(out, kind.slots);
  const bool hasPlayer = g.playerTroop >= 0 && g.playerTroop < g.numTroops();
  for (int32_t k = 0; k < 2; ++k) {
    // Two words are written even without a player, since the reader takes both before it checks
    // for one.
    out.writeUInt64(hasPlayer ? g.troops[static_cast<size_t>(g.playerTroop)].faceKeys1.words[static_cast<size_t>(k)] : 0);
  }
  out.writeInt32(g.playerBattleCounters[0]);
  // Counter 2 goes before counter 1, as the reader expects.
  out.writeInt32(g.playerBattleCounters[2]);
  out.writeInt32(g.playerBattleCounters[1]);
  out.writeInt32(g.playerBattleCounters[3]);
}

}  // namespace

void writeGameState(Stream& out) {
  ByteWriter bytes(out);
  writeGameStateBytes(bytes);
}

bool saveGame() {
  if (gGame == nullptr) return false;
  // Brings the slot into 0 to 99, so -5 saves to 0 and 120 to 99. The game's own saveSlot is
  // unchanged, and the script below gets that value.
  const int32_t slot = std::clamp(gGame->saveSlot, 0, 99);
  const bool saved = writeAndReplace(slot);
  if (!saved) logInfo("Savegame failed!");
  // The hook and the script run after a failed save too, and neither is passed the result.
  if (gOnSaveHook != nullptr) gOnSaveHook();
  runHookScript(kHookGameSaved, gGame->saveSlot, 0);
  return saved;
}
